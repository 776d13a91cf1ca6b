// The listings of copies, single copies and identical folders, as kvbdups
// writes them and the explorer exports them: text for people, JSON Lines or
// CSV, one row per copy (or file, or disc) with its catalogue, disc and path.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "across/copies.h"
#include "rows/Rows.h"

namespace kvb::across {

// The first `top` groups of `result` (0: all), then the totals. `rules` are
// those the groups were made with: size-only groups have no name.
void WriteCopies(const Catalogues& catalogues, const CopyResult& result, const KeyRules& rules,
                 std::uint64_t top, RowForm form, std::FILE* out, bool terminal);

// Every file FindSingles marked, then per disc what it alone holds (in
// result.Discs' order), then the totals.
void WriteSingles(const Catalogues& catalogues, const SingleResult& result, RowForm form,
                  std::FILE* out, bool terminal);

// The first `top` groups of identical folders (0: all), then the totals.
void WriteSameFolders(const Catalogues& catalogues, const std::vector<FolderGroup>& groups,
                      std::uint64_t top, RowForm form, std::FILE* out, bool terminal);

}  // namespace kvb::across
