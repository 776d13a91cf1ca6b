// Statistics and search results for scripts and spreadsheets: JSON and CSV
// text (always UTF-8, names decoded from code page 1252), DOS stamps as
// ISO 8601 times, and the figures beyond the report (file stamps, a size
// histogram, totals per disc, bytes per extension key), gathered in one extra
// pass over a data set.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "stats/kvb_stats.h"
#include "store/kvb32.h"
#include "store/platform.h"

namespace kvb::cli {

// ---- Texts ------------------------------------------------------------------------

// A path from the command line as UTF-8: unchanged when it is UTF-8 already,
// else decoded from code page 1252, the code page of the data sets' own texts.
std::string PathUtf8(std::string_view path);

// `utf8` as a JSON string, quotes included. Every control character (C0, DEL
// and C1) is written as \uXXXX, so a line never carries one raw.
std::string JsonString(std::string_view utf8);

// `utf8` as one CSV field (RFC 4180): in double quotes, with inner quotes
// doubled, when it holds a comma, a quote, CR or LF; else as it is.
std::string CsvField(std::string_view utf8);
// The fields through CsvField, joined by commas.
std::string CsvRow(std::initializer_list<std::string_view> fields);

// Builds one JSON object, member by member, in the order added. Names are
// plain ASCII; values are given as JSON text or through the typed helpers.
class JsonObject {
 public:
  JsonObject& Json(std::string_view name, std::string_view json);
  JsonObject& Text(std::string_view name, std::string_view utf8);
  template <typename Integer>
  JsonObject& Number(std::string_view name, Integer value) {
    return Json(name, std::to_string(value));
  }
  JsonObject& Null(std::string_view name);
  // The object's text; the builder is spent afterwards.
  std::string Close();

 private:
  std::string text_ = "{";
};

// JSON texts of values, joined as an array.
std::string JsonArray(const std::vector<std::string>& values);

// The calendar time a DOS stamp stands for. False when it names no valid date
// and time by the store's calendar rules (stamp 0, month 13, 25 o'clock, ...).
bool DecodeDosStamp(std::uint32_t stamp, platform::CalendarTime& time);
// "2004-06-15T13:45:30", or "" when the stamp names no valid time.
std::string StampText(std::uint32_t stamp);

// ---- Figures beyond the report ----------------------------------------------------

// File sizes by powers of two: bucket 0 holds empty files, bucket k (1..32)
// the sizes from 2^(k-1) to 2^k - 1.
inline constexpr std::size_t kSizeBuckets = 33;
std::size_t SizeBucket(std::uint32_t size);
std::uint32_t SizeBucketFrom(std::size_t bucket);
std::uint32_t SizeBucketTo(std::size_t bucket);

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
};

// An extension key (what TExtCount::Ext holds) packed into one word.
using PackedExtKey = std::uint64_t;
PackedExtKey PackExtKey(std::string_view key);

struct ExtraFigures {
  // How the pass ended: KVB_NO_MORE after the last record, KVB_BAD_RECORD at
  // a byte that is no record tag (BadOffset, BadByte). The statistics end
  // at the same place, so they describe the same records.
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
  // When the data set opened and the report would not say "Stats unavailable":
  // the statistics record (ExtTable null; its entries are in Extensions, in the
  // report's order) and the figures of the extra pass.
  bool HasStats = false;
  TKvbStats Stats{};
  std::vector<ExtensionRow> Extensions;
  ExtraFigures Extra;  // also when HasStats is false, for how the walk ended
};

// Opens the data set, takes its statistics as the report does (KvbGetStats,
// SortExtCounts), makes the extra pass and closes it again. Runs outside any
// window run, so no status line counts it.
DataSetExport ExportDataSet(const std::string& path);

// One JSON object on one line (JSON Lines).
std::string StatsJson(const DataSetExport& data);

// The rows of one data set, one figure per row, under kStatsCsvHeader.
inline constexpr const char* kStatsCsvHeader = "dataset,section,item,field,value";
std::vector<std::string> StatsCsvRows(const DataSetExport& data);

}  // namespace kvb::cli
