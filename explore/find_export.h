// Writes find results as CSV (RFC 4180, rows end in LF, cells that start like
// a formula guarded) or JSON Lines, UTF-8.
#pragma once

#include <ostream>
#include <vector>

#include "explore/find.h"

namespace kvb::explore {

enum class ExportFormat { Csv, Json };

inline constexpr const char* kFindCsvHeader = "catalogue,disc,folder,name,kind,size,stamp,time";

void WriteFindResults(std::ostream& out, ExportFormat format,
                      const std::vector<const Catalogue*>& catalogues,
                      const std::vector<FindHit>& hits);

}  // namespace kvb::explore
