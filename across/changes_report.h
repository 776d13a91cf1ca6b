// The report of what changed between two catalogues, as kvbdiff gives it
// and kvbcat update shows it: per changed disc its changes and a summary,
// then the total; text for people, JSON Lines or CSV.
#pragma once

#include <cstdio>

#include "across/changes.h"
#include "text/Rows.h"

namespace kvb::across {

// Writes the report of `result` (Diff(before, after)) to `out`; `terminal`
// escapes control bytes in names.
void WriteChanges(const Catalogue& before, const Catalogue& after, const DiffResult& result,
                  RowForm form, std::FILE* out, bool terminal);

}  // namespace kvb::across
