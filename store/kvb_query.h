// The find conditions as people type them: a byte count, a date or a date and
// time, and the match filter's date bound each date stands for. kvbfind's
// options and the explorer's Find read them alike.
#pragma once

#include <cstdint>
#include <string_view>

#include "store/kvb_comp.h"

namespace kvb {

// A date or date and time as typed.
struct DateValue {
  std::uint32_t Stamp = 0;  // the DOS stamp; odd seconds fall to the even step below
  bool DateOnly = false;    // no time was given
  bool OddSecond = false;   // the seconds given were odd, so Stamp lies 1 second early
};

// "2004-06-15", "2004-06-15T13:45", "2004-06-15T13:45:30" (or a blank for the
// "T"). False for any other form and for times outside 1980-01-01 .. 2107-12-31.
bool ParseDateTime(std::string_view text, DateValue& value);

// The largest byte count ParseSize takes: 4G. The records hold at most 4294967295.
inline constexpr std::uint64_t kSizeTextLimit = std::uint64_t{1} << 32;

// A byte count: decimal digits with an optional K, M or G (units of 1024), at
// most kSizeTextLimit. False for anything else.
bool ParseSize(std::string_view text, std::uint64_t& size);

// A byte count as ParseSize reads it, at most 4294967295, the most a record
// holds (a count of things, too, for options that take one).
bool ParseRecordSize(std::string_view text, std::uint32_t& size);

enum class DateBound { On, After, Before };

// The filter compares stamps as signed numbers: after and before take days up
// to this date half (2043-12-31), as a later bound would be negative.
inline constexpr std::uint32_t kMaxBoundDay = 0x7FFF;

// Sets `filter`'s date condition for `bound` and `date`. On a whole day the
// filter holds the day's start and the caller keeps only the files whose date
// half is `day` (`onDay` set). False, with nothing set, for after or before a
// day past kMaxBoundDay.
bool SetDateBound(DateBound bound, const DateValue& date, TKvbFilter& filter, bool& onDay,
                  std::uint16_t& day);

}  // namespace kvb
