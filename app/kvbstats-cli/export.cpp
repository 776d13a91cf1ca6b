#include "app/kvbstats-cli/export.h"

#include <bit>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>

#include "text/Cp1252.h"
#include "stats/ptrArray.h"
#include "store/kvb_io.h"
#include "store/kvb_walk.h"

namespace kvb::cli {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void AppendUnicodeEscape(unsigned code, std::string& out) {
  out += "\\u00";
  out += kHex[(code >> 4) & 0x0F];
  out += kHex[code & 0x0F];
}

std::string FloatText(float value) {
  // The shortest text that reads back as the same float.
  char text[32];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  return ec == std::errc() ? std::string(text, end) : std::string("0");
}

// ---- The statistics' extension key of a file name --------------------------------

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The statistics' key: the extension with its ASCII letters upper-cased, cut
// to the key's 5 characters.
PackedExtKey NameExtKey(std::string_view name) {
  const std::string_view ext = NameExtension(name);
  char key[sizeof(TExtCount::Ext) - 1];
  const std::size_t length = std::min(ext.size(), sizeof key);
  for (std::size_t i = 0; i < length; ++i) key[i] = UpperAscii(ext[i]);
  return PackExtKey(std::string_view(key, length));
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

std::string ExtText(const TExtCount& entry) {
  const void* zero = std::memchr(entry.Ext, 0, sizeof entry.Ext);
  const std::size_t length =
      zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - entry.Ext)
                      : sizeof entry.Ext;
  return std::string(entry.Ext, length);
}

}  // namespace

// ---- Texts ------------------------------------------------------------------------------

std::string PathUtf8(std::string_view path) {
  return IsValidUtf8(path) ? std::string(path) : Cp1252ToUtf8(path);
}

std::string JsonString(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    switch (byte) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      default:
        break;
    }
    if (byte < 0x20 || byte == 0x7F) {
      AppendUnicodeEscape(byte, out);
    } else if (byte == 0xC2 && i + 1 < utf8.size() &&
               static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
      // U+0080..U+009F: C1 controls, which some terminals act on.
      AppendUnicodeEscape(static_cast<unsigned char>(utf8[++i]), out);
    } else {
      out += static_cast<char>(byte);
    }
  }
  out += '"';
  return out;
}

std::string CsvField(std::string_view utf8) {
  if (utf8.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(utf8);
  std::string out = "\"";
  for (const char c : utf8) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string CsvRow(std::initializer_list<std::string_view> fields) {
  std::string row;
  bool first = true;
  for (const std::string_view field : fields) {
    if (!first) row += ',';
    first = false;
    row += CsvField(field);
  }
  return row;
}

JsonObject& JsonObject::Json(std::string_view name, std::string_view json) {
  if (text_.size() > 1) text_ += ',';
  text_ += JsonString(name);
  text_ += ':';
  text_ += json;
  return *this;
}

JsonObject& JsonObject::Text(std::string_view name, std::string_view utf8) {
  return Json(name, JsonString(utf8));
}

JsonObject& JsonObject::Null(std::string_view name) { return Json(name, "null"); }

std::string JsonObject::Close() {
  text_ += '}';
  return std::move(text_);
}

std::string JsonArray(const std::vector<std::string>& values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ',';
    out += values[i];
  }
  out += ']';
  return out;
}

bool DecodeDosStamp(std::uint32_t stamp, platform::CalendarTime& time) {
  time = platform::CalendarTime{};
  time.Year = static_cast<std::uint16_t>(1980 + (stamp >> 25));
  time.Month = static_cast<std::uint16_t>((stamp >> 21) & 0x0F);
  time.Day = static_cast<std::uint16_t>((stamp >> 16) & 0x1F);
  time.Hour = static_cast<std::uint16_t>((stamp >> 11) & 0x1F);
  time.Minute = static_cast<std::uint16_t>((stamp >> 5) & 0x3F);
  time.Second = static_cast<std::uint16_t>((stamp & 0x1F) * 2);
  // The store's own conversion decides: a valid time gives its stamp back.
  const std::uint32_t again = SystemTimeToDosStamp(time);
  return again != 0 && again == stamp;
}

std::string StampText(std::uint32_t stamp) {
  platform::CalendarTime time{};
  if (!DecodeDosStamp(stamp, time)) return {};
  char text[64];  // room for any 16-bit fields, though valid ones take 19
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u", unsigned{time.Year},
                unsigned{time.Month}, unsigned{time.Day}, unsigned{time.Hour},
                unsigned{time.Minute}, unsigned{time.Second});
  return text;
}

// ---- Figures beyond the report -----------------------------------------------------

std::size_t SizeBucket(std::uint32_t size) {
  return static_cast<std::size_t>(std::bit_width(size));
}

std::uint32_t SizeBucketFrom(std::size_t bucket) {
  return bucket == 0 ? 0 : std::uint32_t{1} << (bucket - 1);
}

std::uint32_t SizeBucketTo(std::size_t bucket) {
  if (bucket == 0) return 0;
  return bucket >= 32 ? 0xFFFFFFFFu : (std::uint32_t{1} << bucket) - 1;
}

PackedExtKey PackExtKey(std::string_view key) {
  const std::size_t length = std::min(key.size(), sizeof(TExtCount::Ext));
  PackedExtKey word = PackedExtKey{length} << 48;
  for (std::size_t i = 0; i < length; ++i) {
    word |= PackedExtKey{static_cast<unsigned char>(key[i])} << (8 * i);
  }
  return word;
}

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
        add(figures.ByExtKey[NameExtKey(record.FileName())]);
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
  data.OpenResult = KvbOpen(opened, path.c_str(), 0);
  if (data.OpenResult != KVB_OK) return data;
  const std::unique_ptr<TKvbHandle, HandleCloser> handle(opened);

  const std::unique_ptr<TKvbStats, StatsDeleter> stats(KvbGetStats(handle.get()));
  data.Extra = GatherExtraFigures(handle.get());
  if (stats == nullptr) return data;

  SortExtCounts(stats->ExtTable);
  data.HasStats = true;
  data.Stats = *stats;
  data.Stats.ExtTable = nullptr;
  for (std::int32_t i = 0; i < stats->ExtTable->Count; ++i) {
    const auto* entry = static_cast<const TExtCount*>(PtrArrayGet(stats->ExtTable, i));
    ExtensionRow row{ExtText(*entry), entry->Count, 0};
    const auto found = data.Extra.ByExtKey.find(PackExtKey(row.Key));
    if (found != data.Extra.ByExtKey.end()) row.Bytes = found->second.Bytes;
    data.Extensions.push_back(std::move(row));
  }
  return data;
}

std::string StatsJson(const DataSetExport& data) {
  JsonObject line;
  line.Text("dataset", PathUtf8(data.Path));
  line.Json("open", JsonObject()
                        .Number("code", unsigned{data.OpenResult})
                        .Text("name", KvbResultName(data.OpenResult))
                        .Text("text", KvbResultText(data.OpenResult))
                        .Close());
  if (data.OpenResult != KVB_OK) {
    // The same members as below, in the same order.
    line.Null("stats").Null("walk").Json("extensions", "[]").Null("stamps");
    line.Json("size_histogram", "[]").Json("discs", "[]");
    return line.Close();
  }

  if (data.HasStats) {
    const TKvbStats& s = data.Stats;
    line.Json("stats", JsonObject()
                           .Number("files", s.Files)
                           .Number("folders", s.Folders)
                           .Number("discs", s.Discs)
                           .Number("total_size", s.TotalSize)
                           .Number("largest", s.Largest)
                           .Number("smallest", s.Smallest)
                           .Number("average", s.Average)
                           .Json("ratio", FloatText(s.Ratio))
                           .Close());
  } else {
    line.Null("stats");
  }

  const ExtraFigures& x = data.Extra;
  JsonObject walk;
  walk.Number("code", unsigned{x.WalkResult}).Text("name", KvbResultName(x.WalkResult));
  if (x.WalkResult == KVB_BAD_RECORD) {
    walk.Number("bad_offset", x.BadOffset).Number("bad_byte", unsigned{x.BadByte});
  } else {
    walk.Null("bad_offset").Null("bad_byte");
  }
  line.Json("walk", walk.Close());

  std::vector<std::string> items;
  for (const ExtensionRow& row : data.Extensions) {
    items.push_back(JsonObject()
                        .Text("ext", Cp1252ToUtf8(row.Key))
                        .Number("files", row.Files)
                        .Number("bytes", row.Bytes)
                        .Close());
  }
  line.Json("extensions", JsonArray(items));

  JsonObject stamps;
  stamps.Number("dated_files", x.DatedFiles).Number("undated_files", x.UndatedFiles);
  if (x.DatedFiles > 0) {
    stamps.Text("oldest", StampText(x.Oldest)).Text("newest", StampText(x.Newest));
    stamps.Number("oldest_stamp", x.Oldest).Number("newest_stamp", x.Newest);
  } else {
    stamps.Null("oldest").Null("newest").Null("oldest_stamp").Null("newest_stamp");
  }
  line.Json("stamps", stamps.Close());

  items.clear();
  for (std::size_t k = 0; k < kSizeBuckets; ++k) {
    items.push_back(JsonObject()
                        .Number("from", SizeBucketFrom(k))
                        .Number("to", SizeBucketTo(k))
                        .Number("files", x.Sizes[k].Files)
                        .Number("bytes", x.Sizes[k].Bytes)
                        .Close());
  }
  line.Json("size_histogram", JsonArray(items));

  items.clear();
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
  line.Json("discs", JsonArray(items));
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
  row("open", "", "text", KvbResultText(data.OpenResult));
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
