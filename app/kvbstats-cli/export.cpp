#include "app/kvbstats-cli/export.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>

#include "stats/ptrArray.h"
#include "store/kvb_io.h"
#include "store/kvb_walk.h"
#include "text/Cp1252.h"
#include "text/Csv.h"
#include "text/Json.h"
#include "text/PathText.h"

namespace kvb::cli {

namespace {

std::string FloatText(float value) {
  // The shortest text that reads back as the same float.
  char text[32];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  return ec == std::errc() ? std::string(text, end) : std::string("0");
}

// ---- Stamps --------------------------------------------------------------------------

// Whether stamps name valid times, by the store's calendar rules, remembered
// per date half and per time half: a walk meets the same few thousand days
// again and again.
class StampCheck {
 public:
  bool Valid(std::uint32_t stamp) {
    const std::uint32_t date = stamp >> 16;
    const std::uint32_t time = stamp & 0xFFFF;
    // Each half is checked with the other one set to a valid value.
    return Check(dates_[date], date << 16) && Check(times_[time], kFirstDay | time);
  }

 private:
  enum : std::uint8_t { kUnknown, kValid, kInvalid };
  static constexpr std::uint32_t kFirstDay = 0x0021u << 16;  // 1980-01-01 00:00:00

  static bool Check(std::uint8_t& state, std::uint32_t stamp) {
    if (state == kUnknown) {
      platform::CalendarTime time{};
      state = DecodeDosStamp(stamp, time) ? kValid : kInvalid;
    }
    return state == kValid;
  }

  std::vector<std::uint8_t> dates_ = std::vector<std::uint8_t>(0x10000, kUnknown);
  std::vector<std::uint8_t> times_ = std::vector<std::uint8_t>(0x10000, kUnknown);
};

// ---- Rows --------------------------------------------------------------------------------

struct StatsDeleter {
  void operator()(TKvbStats* stats) const { KvbFreeStats(stats); }
};
struct HandleCloser {
  void operator()(TKvbHandle* handle) const { KvbClose(handle); }
};

}  // namespace

// ---- Figures beyond the report -----------------------------------------------------

ExtraFigures GatherExtraFigures(TKvbHandle* handle) {
  ExtraFigures figures;
  StampCheck stamps;
  detail::LocalSearch search(handle, 0, 0, nullptr);
  detail::WalkRecords(*search, [&](std::uint8_t kind, const detail::ViewReader& record) {
    switch (kind) {
      case RT_DISC: {
        const std::uint8_t* disc = record.Body(RT_DISC).Disc;  // null: an all-zero body
        figures.Discs.push_back(DiscFigures{search->Discs,
                                            search->Stack[0],
                                            disc != nullptr ? std::string(KvbDiscName(disc)) : "",
                                            0,
                                            {}});
        break;
      }
      case RT_FOLDER:
        if (!figures.Discs.empty()) ++figures.Discs.back().Folders;
        break;
      case RT_FILE: {
        const std::uint32_t size = record.FileSize();
        const auto stamp = static_cast<std::uint32_t>(record.FileStamp());
        if (stamps.Valid(stamp)) {
          if (figures.DatedFiles == 0 || stamp < figures.Oldest) figures.Oldest = stamp;
          if (figures.DatedFiles == 0 || stamp > figures.Newest) figures.Newest = stamp;
          ++figures.DatedFiles;
        } else {
          ++figures.UndatedFiles;
        }
        const auto add = [size](FileTotals& totals) {
          ++totals.Files;
          totals.Bytes += size;
        };
        add(figures.Sizes[SizeBucket(size)]);
        add(figures.ByExtKey[PackExtKey(NameExtKey(record.FileName()).View())]);
        if (!figures.Discs.empty()) add(figures.Discs.back().Files);
        break;
      }
      default:
        break;
    }
  });
  figures.WalkResult = KvbLastError();
  if (figures.WalkResult == KVB_BAD_RECORD && KvbErrorInfo != nullptr) {
    figures.BadOffset = KvbErrorInfo->TagOffset;
    figures.BadByte = KvbErrorInfo->TagValue;
  }
  return figures;
}

// ---- Export of one data set ----------------------------------------------------------

DataSetExport ExportDataSet(const std::string& path) {
  DataSetExport data;
  data.Path = path;
  TKvbHandle* opened = nullptr;
  data.OpenResult = KvbOpen(opened, path.c_str(), OF_READ_ONLY);
  data.OpenReason = KvbLastReason();
  if (data.OpenResult != KVB_OK) return data;
  const std::unique_ptr<TKvbHandle, HandleCloser> handle(opened);

  const std::unique_ptr<TKvbStats, StatsDeleter> stats(KvbGetStats(handle.get()));
  const bool changedUnderStats = KvbLastError() == KVB_CHANGED;
  data.Extra = GatherExtraFigures(handle.get());
  if (changedUnderStats) data.Extra.WalkResult = KVB_CHANGED;
  if (stats == nullptr) return data;

  SortExtCounts(stats->ExtTable);
  data.HasStats = true;
  data.Stats = *stats;
  data.Stats.ExtTable = nullptr;
  data.Stats.ExtPool = nullptr;  // released with the record below
  for (std::int32_t i = 0; i < stats->ExtTable->Count; ++i) {
    const auto* entry = static_cast<const TExtCount*>(PtrArrayGet(stats->ExtTable, i));
    ExtensionRow row{std::string(StoredExtKey(*entry)), entry->Count, 0};
    const auto found = data.Extra.ByExtKey.find(PackExtKey(row.Key));
    if (found != data.Extra.ByExtKey.end()) row.Bytes = found->second.Bytes;
    data.Extensions.push_back(std::move(row));
  }
  return data;
}

namespace {

std::string StatsObject(const TKvbStats& s) {
  return JsonObject()
      .Number("files", s.Files)
      .Number("folders", s.Folders)
      .Number("discs", s.Discs)
      .Number("total_size", s.TotalSize)
      .Number("largest", s.Largest)
      .Number("smallest", s.Smallest)
      .Number("average", s.Average)
      .Json("ratio", FloatText(s.Ratio))
      .Close();
}

std::string WalkObject(const ExtraFigures& x) {
  JsonObject walk;
  walk.Number("code", unsigned{x.WalkResult}).Text("name", KvbResultName(x.WalkResult));
  if (x.WalkResult == KVB_BAD_RECORD) {
    walk.Number("bad_offset", x.BadOffset).Number("bad_byte", unsigned{x.BadByte});
  } else {
    walk.Null("bad_offset").Null("bad_byte");
  }
  return walk.Close();
}

std::string ExtensionsArray(const std::vector<ExtensionRow>& extensions) {
  std::vector<std::string> items;
  for (const ExtensionRow& row : extensions) {
    items.push_back(JsonObject()
                        .Text("ext", Cp1252ToUtf8(row.Key))
                        .Number("files", row.Files)
                        .Number("bytes", row.Bytes)
                        .Close());
  }
  return JsonArray(items);
}

std::string StampsObject(const ExtraFigures& x) {
  JsonObject stamps;
  stamps.Number("dated_files", x.DatedFiles).Number("undated_files", x.UndatedFiles);
  if (x.DatedFiles > 0) {
    stamps.Text("oldest", StampText(x.Oldest)).Text("newest", StampText(x.Newest));
    stamps.Number("oldest_stamp", x.Oldest).Number("newest_stamp", x.Newest);
  } else {
    stamps.Null("oldest").Null("newest").Null("oldest_stamp").Null("newest_stamp");
  }
  return stamps.Close();
}

std::string SizeHistogramArray(const ExtraFigures& x) {
  std::vector<std::string> items;
  for (std::size_t k = 0; k < kSizeBuckets; ++k) {
    items.push_back(JsonObject()
                        .Number("from", SizeBucketFrom(k))
                        .Number("to", SizeBucketTo(k))
                        .Number("files", x.Sizes[k].Files)
                        .Number("bytes", x.Sizes[k].Bytes)
                        .Close());
  }
  return JsonArray(items);
}

std::string DiscsArray(const ExtraFigures& x) {
  std::vector<std::string> items;
  for (const DiscFigures& disc : x.Discs) {
    items.push_back(JsonObject()
                        .Number("disc", disc.Number)
                        .Json("name", disc.Name.empty() ? std::string("null")
                                                        : JsonString(Cp1252ToUtf8(disc.Name)))
                        .Number("offset", disc.Offset)
                        .Number("folders", disc.Folders)
                        .Number("files", disc.Files.Files)
                        .Number("bytes", disc.Files.Bytes)
                        .Close());
  }
  return JsonArray(items);
}

}  // namespace

std::string StatsJson(const DataSetExport& data) {
  JsonObject line;
  line.Text("dataset", PathUtf8(data.Path));
  line.Json("open", JsonObject()
                        .Number("code", unsigned{data.OpenResult})
                        .Text("name", KvbResultName(data.OpenResult))
                        .Text("text", KvbResultMessage(data.OpenResult, data.OpenReason))
                        .Close());
  if (data.OpenResult != KVB_OK) {
    // The same members as below, in the same order.
    line.Null("stats").Null("walk").Json("extensions", "[]").Null("stamps");
    line.Json("size_histogram", "[]").Json("discs", "[]");
    return line.Close();
  }
  if (data.HasStats) {
    line.Json("stats", StatsObject(data.Stats));
  } else {
    line.Null("stats");
  }
  line.Json("walk", WalkObject(data.Extra));
  line.Json("extensions", ExtensionsArray(data.Extensions));
  line.Json("stamps", StampsObject(data.Extra));
  line.Json("size_histogram", SizeHistogramArray(data.Extra));
  line.Json("discs", DiscsArray(data.Extra));
  return line.Close();
}

std::vector<std::string> StatsCsvRows(const DataSetExport& data) {
  std::vector<std::string> rows;
  const std::string dataset = PathUtf8(data.Path);
  const auto row = [&](std::string_view section, std::string_view item, std::string_view field,
                       const std::string& value) {
    rows.push_back(CsvRow({dataset, section, item, field, value}));
  };
  const auto number = [](auto value) { return std::to_string(value); };

  row("open", "", "code", number(unsigned{data.OpenResult}));
  row("open", "", "name", KvbResultName(data.OpenResult));
  row("open", "", "text", KvbResultMessage(data.OpenResult, data.OpenReason));
  if (data.OpenResult != KVB_OK) return rows;

  if (data.HasStats) {
    const TKvbStats& s = data.Stats;
    row("stats", "", "files", number(s.Files));
    row("stats", "", "folders", number(s.Folders));
    row("stats", "", "discs", number(s.Discs));
    row("stats", "", "total_size", number(s.TotalSize));
    row("stats", "", "largest", number(s.Largest));
    row("stats", "", "smallest", number(s.Smallest));
    row("stats", "", "average", number(s.Average));
    row("stats", "", "ratio", FloatText(s.Ratio));
  }

  const ExtraFigures& x = data.Extra;
  row("walk", "", "code", number(unsigned{x.WalkResult}));
  row("walk", "", "name", KvbResultName(x.WalkResult));
  if (x.WalkResult == KVB_BAD_RECORD) {
    row("walk", "", "bad_offset", number(x.BadOffset));
    row("walk", "", "bad_byte", number(unsigned{x.BadByte}));
  }

  for (std::size_t i = 0; i < data.Extensions.size(); ++i) {
    const ExtensionRow& ext = data.Extensions[i];
    const std::string key = Cp1252ToUtf8(ext.Key);
    row("extension", key, "rank", number(i + 1));
    row("extension", key, "files", number(ext.Files));
    row("extension", key, "bytes", number(ext.Bytes));
  }

  row("stamps", "", "dated_files", number(x.DatedFiles));
  row("stamps", "", "undated_files", number(x.UndatedFiles));
  if (x.DatedFiles > 0) {
    row("stamps", "", "oldest", StampText(x.Oldest));
    row("stamps", "", "newest", StampText(x.Newest));
    row("stamps", "", "oldest_stamp", number(x.Oldest));
    row("stamps", "", "newest_stamp", number(x.Newest));
  }

  for (std::size_t k = 0; k < kSizeBuckets; ++k) {
    const std::string from = number(SizeBucketFrom(k));
    row("size", from, "to", number(SizeBucketTo(k)));
    row("size", from, "files", number(x.Sizes[k].Files));
    row("size", from, "bytes", number(x.Sizes[k].Bytes));
  }

  for (const DiscFigures& disc : x.Discs) {
    const std::string item = number(disc.Number);
    if (!disc.Name.empty()) row("disc", item, "name", Cp1252ToUtf8(disc.Name));
    row("disc", item, "offset", number(disc.Offset));
    row("disc", item, "folders", number(disc.Folders));
    row("disc", item, "files", number(disc.Files.Files));
    row("disc", item, "bytes", number(disc.Files.Bytes));
  }
  return rows;
}

}  // namespace kvb::cli
