// Counts in words for people: "1 file", "3 files", and lists of them that
// leave out what is zero. One place, so that no program says "1 discs".
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace kvb {

// The noun for `count` things: `one` for exactly one, else `many` (or, when
// `many` is not given, `one` with an "s").
std::string Noun(std::uint64_t count, std::string_view one, std::string_view many = {});

// "1 file", "0 files", "2 files": `one` for exactly one, else `many`.
std::string Counted(std::uint64_t count, std::string_view one, std::string_view many = {});

// Parts joined by `separator`, leaving out the empty ones: a summary whose
// zero counts were made empty. Empty when every part is.
std::string JoinParts(std::initializer_list<std::string> parts, std::string_view separator);

}  // namespace kvb
