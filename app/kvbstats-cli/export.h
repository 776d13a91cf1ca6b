// Statistics and search results for scripts and spreadsheets: JSON and CSV
// text (always UTF-8, names decoded from code page 1252), DOS stamps as
// ISO 8601 times, and the figures beyond the report (file stamps, a size
// histogram, totals per disc, bytes per extension key), gathered in one extra
// pass over a data set.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "stats/kvb_stats.h"
#include "stats/sizebuckets.h"
#include "stats/stamptext.h"
#include "store/kvb32.h"
#include "store/kvb_discfacts.h"
#include "store/platform.h"

namespace kvb::cli {

// ---- Figures beyond the report ----------------------------------------------------

struct FileTotals {
  std::uint64_t Files = 0;
  std::uint64_t Bytes = 0;  // sum of their sizes
};

struct DiscFigures {
  std::uint32_t Number = 0;  // 1-based, in the order the discs are met
  std::uint32_t Offset = 0;  // of the disc record
  std::string Name;          // KvbDiscName: code page 1252; empty when it has none
  std::uint64_t Folders = 0;
  FileTotals Files;
  bool HasFacts = false;  // what the disc remembers of its cataloguing, when it does
  TKvbDiscFacts Facts;
};

struct ExtraFigures {
  // How the pass ended: KVB_NO_MORE after the last record, KVB_BAD_RECORD at
  // a byte that is no record tag (BadOffset, BadByte), KVB_CHANGED when the
  // file shrank or grew under the pass. The statistics end at the same place,
  // so they describe the same records.
  std::uint8_t WalkResult = KVB_NO_MORE;
  std::uint32_t BadOffset = 0;
  std::uint8_t BadByte = 0;
  // Oldest and newest stamp among the files whose stamp is a valid time
  // (DecodeDosStamp); meaningful when DatedFiles > 0.
  std::uint64_t DatedFiles = 0;
  std::uint64_t UndatedFiles = 0;
  std::uint32_t Oldest = 0;
  std::uint32_t Newest = 0;
  std::array<FileTotals, kSizeBuckets> Sizes{};
  // Files met before any disc count in the totals above but in no disc.
  std::vector<DiscFigures> Discs;
  std::unordered_map<PackedExtKey, FileTotals> ByExtKey;
};

// One pass of the record search's machine over the open data set (no flags,
// no filter, no items built): the same records the statistics count.
ExtraFigures GatherExtraFigures(TKvbHandle* handle);

// ---- Export of one data set --------------------------------------------------------

struct ExtensionRow {
  std::string Key;  // bytes of TExtCount::Ext before its zero byte
  std::int64_t Files = 0;
  std::uint64_t Bytes = 0;
};

struct DataSetExport {
  std::string Path;
  std::uint8_t OpenResult = KVB_OK;
  TKvbReason OpenReason;  // the system's reason when the open failed
  // When the data set opened and the report would not say "Stats unavailable":
  // the statistics record (ExtTable null; its entries are in Extensions, in the
  // report's order) and the figures of the extra pass.
  bool HasStats = false;
  TKvbStats Stats{};
  std::vector<ExtensionRow> Extensions;
  ExtraFigures Extra;  // also when HasStats is false, for how the walk ended
};

// Opens the data set for reading only, takes its statistics as the report
// does (KvbGetStats, SortExtCounts), makes the extra pass and closes it again.
// Runs outside any window run, so no status line counts it. A data set that
// changed during either pass has KVB_CHANGED as its walk result.
DataSetExport ExportDataSet(const std::string& path);

// One JSON object on one line (JSON Lines).
std::string StatsJson(const DataSetExport& data);

// The rows of one data set, one figure per row, under kStatsCsvHeader.
inline constexpr const char* kStatsCsvHeader = "dataset,section,item,field,value";
std::vector<std::string> StatsCsvRows(const DataSetExport& data);

}  // namespace kvb::cli
