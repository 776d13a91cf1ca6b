/*
 * Opens one data set, collects its figures in a DataSetExport, and writes them either as a single
 * JSON object or as a list of CSV rows. ExportDataSet opens the store, takes the library's
 * statistics, has GatherExtraFigures walk the records for per-disc, per-size, per-extension and
 * date figures, and joins the two by packed extension key. StatsJson and StatsCsvRows work from
 * the finished DataSetExport alone and need no open handle. Results of the store calls come
 * through shared last-error state, so each must be read before the next call into the store.
 */
#include "app/kvbstats-cli/export.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>

#include "catalogue/disc.h"
#include "rows/Rows.h"
#include "stats/ptrArray.h"
#include "store/kvb_io.h"
#include "store/kvb_walk.h"

namespace kvb::cli {

namespace {

// Used for the ratio in both output forms, so JSON and CSV show the same digits: 0.1f gives "0.1",
// not the longer decimal expansion of the float.
std::string FloatText(float value) {
  // The shortest text that reads back as the same float.
  char text[32];
  // to_chars writes no terminating zero, so the string is built from the range up to `end`.
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  return ec == std::errc() ? std::string(text, end) : std::string("0");
}

// ---- Stamps --------------------------------------------------------------------------

// Whether stamps name valid times, by the store's calendar rules, remembered
// per date half and per time half: a walk meets the same few thousand days
// again and again.
class StampCheck {
 public:
  // Splits the stamp into date and time halves and accepts it only if both pass. For 0x00210000
  // the date half is 0x0021 and the time half 0, and each is looked up in its own table. Two
  // tables of 65,536 entries thus cover all 32-bit stamps.
  bool Valid(std::uint32_t stamp) {
    const std::uint32_t date = stamp >> 16;
    const std::uint32_t time = stamp & 0xFFFF;
    // Each half is checked with the other one set to a valid value.
    return Check(dates_[date], date << 16) && Check(times_[time], kFirstDay | time);
  }

 private:
  enum : std::uint8_t { kUnknown, kValid, kInvalid };
  // In the DOS date layout, 0x0021 is year 0 (1980), month 1, day 1. A zero time half is midnight,
  // which is why the date check can simply leave the low half at 0.
  static constexpr std::uint32_t kFirstDay = 0x0021u << 16;  // 1980-01-01 00:00:00

  // `state` refers to the table entry itself, so the verdict is stored there and each half value
  // is decoded at most once per StampCheck.
  static bool Check(std::uint8_t& state, std::uint32_t stamp) {
    if (state == kUnknown) {
      platform::CalendarTime time{};
      state = DecodeDosStamp(stamp, time) ? kValid : kInvalid;
    }
    return state == kValid;
  }

  // One entry for every possible 16-bit value, so a masked or shifted half is a valid index
  // without a bounds check.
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
  // Records arrive in walk order, and a folder or file is credited to the disc seen last. Those
  // met before any disc have no entry in Discs to go to; such files still count in the overall
  // totals.
  detail::WalkRecords(*search, [&](std::uint8_t kind, const detail::ViewReader& record) {
    switch (kind) {
      case RT_DISC: {
        const std::uint8_t* disc = record.Body(RT_DISC).Disc;  // null: an all-zero body
        DiscFigures& added = figures.Discs.emplace_back();
        // The number and the offset are read from the walk's running state, so they must be taken
        // here, while this disc is the current record.
        added.Number = search->Discs;
        added.Offset = search->Stack[0];
        catalogue::DiscAbout about = catalogue::AboutDisc(disc);
        added.Name = std::move(about.Name);
        added.HasFacts = about.HasFacts;
        added.Facts = std::move(about.Facts);
        break;
      }
      case RT_FOLDER:
        // back() on an empty vector is undefined, hence the check before crediting the current
        // disc.
        if (!figures.Discs.empty()) ++figures.Discs.back().Folders;
        break;
      case RT_FILE: {
        const std::uint32_t size = record.FileSize();
        // Unsigned, so that the comparisons below order late dates correctly: a DOS date from 2044
        // on sets the top bit, which would be negative in a signed value.
        const auto stamp = static_cast<std::uint32_t>(record.FileStamp());
        if (stamps.Valid(stamp)) {
          // With the date in the high half, plain integer order is time order: 0x0021BF7D (1
          // January 1980, 23:59:58) is below 0x00220000 (midnight of the next day). The first
          // valid stamp sets both Oldest and Newest, so DatedFiles may be raised only after both
          // tests.
          if (figures.DatedFiles == 0 || stamp < figures.Oldest) figures.Oldest = stamp;
          if (figures.DatedFiles == 0 || stamp > figures.Newest) figures.Newest = stamp;
          ++figures.DatedFiles;
        } else {
          ++figures.UndatedFiles;
        }
        // The same file is added to three totals: its size bucket, its extension and its disc.
        const auto add = [size](FileTotals& totals) {
          ++totals.Files;
          totals.Bytes += size;
        };
        add(figures.Sizes[SizeBucket(size)]);
        // operator[] creates a zeroed total when an extension is first met. ExportDataSet finds it
        // again through PackExtKey, so both places must pack the key in the same way.
        add(figures.ByExtKey[PackExtKey(NameExtKey(record.FileName()).View())]);
        if (!figures.Discs.empty()) add(figures.Discs.back().Files);
        break;
      }
      default:
        break;
    }
  });
  // The walk's outcome is read once it has finished. Figures gathered before a failure are kept,
  // and WalkResult tells the reader that they may be partial.
  figures.WalkResult = KvbLastError();
  // The position and byte are copied only for a bad record; for other results both writers leave
  // them out or mark them absent.
  if (figures.WalkResult == KVB_BAD_RECORD && KvbErrorInfo != nullptr) {
    figures.BadOffset = KvbErrorInfo->TagOffset;
    figures.BadByte = KvbErrorInfo->TagValue;
  }
  return figures;
}

// ---- Export of one data set ----------------------------------------------------------

DataSetExport ExportDataSet(const std::string& path) {
  // Returns a DataSetExport in every case. After a failed open only Path, OpenResult and
  // OpenReason are filled in, and callers must check OpenResult before using the rest.
  DataSetExport data;
  data.Path = path;
  TKvbHandle* opened = nullptr;
  data.OpenResult = KvbOpen(opened, path.c_str(), OF_READ_ONLY);
  data.OpenReason = KvbLastReason();
  if (data.OpenResult != KVB_OK) return data;
  // Declared before `stats`, so on return the statistics are freed first and the handle is closed
  // last.
  const std::unique_ptr<TKvbHandle, HandleCloser> handle(opened);

  const std::unique_ptr<TKvbStats, StatsDeleter> stats(KvbGetStats(handle.get()));
  // Must be read before GatherExtraFigures, whose own walk leaves a new last error behind.
  const bool changedUnderStats = KvbLastError() == KVB_CHANGED;
  data.Extra = GatherExtraFigures(handle.get());
  // A change noticed while the statistics were taken outranks the later walk's result. Even if
  // that walk ends in KVB_OK, the export reports KVB_CHANGED, since the two sets of figures may
  // not describe the same state.
  if (changedUnderStats) data.Extra.WalkResult = KVB_CHANGED;
  // Without statistics the extra figures are still returned; HasStats stays unset and Extensions
  // stays empty.
  if (stats == nullptr) return data;

  // Sorted before the copy loop, because the order of Extensions is the order in the JSON list and
  // gives the rank in the CSV.
  SortExtCounts(stats->ExtTable);
  data.HasStats = true;
  data.Stats = *stats;
  // The struct copy above also copied its pointers. They are cleared so that the returned value
  // never refers to memory that goes away with `stats`.
  data.Stats.ExtTable = nullptr;
  data.Stats.ExtPool = nullptr;  // released with the record below
  for (std::int32_t i = 0; i < stats->ExtTable->Count; ++i) {
    const auto* entry = static_cast<const TExtCount*>(PtrArrayGet(stats->ExtTable, i));
    // The key is copied into a string of its own, since the entry belongs to the table freed on
    // return. File counts come from the statistics and bytes from the walk; the bytes stay 0 if
    // the walk did not meet this extension, for instance because it stopped early.
    ExtensionRow row{std::string(StoredExtKey(*entry)), entry->Count, 0};
    const auto found = data.Extra.ByExtKey.find(PackExtKey(row.Key));
    if (found != data.Extra.ByExtKey.end()) row.Bytes = found->second.Bytes;
    data.Extensions.push_back(std::move(row));
  }
  return data;
}

namespace {

// ---- Rows -------------------------------------------------------------------------------

// One data set for JSON: its figures as objects and lists of rows of their own.
const RowKind& DataSetRow() {
  // This list fixes the order of the members: StatsJson hands over values by position, so a field
  // added or moved here needs the same change in both of its branches. The other row kinds below
  // are tied to their writers in the same way.
  static const RowKind kind{{"dataset", FieldKind::Path},        {"open", FieldKind::Json},
                            {"stats", FieldKind::Json},          {"walk", FieldKind::Json},
                            {"extensions", FieldKind::Json},     {"stamps", FieldKind::Json},
                            {"size_histogram", FieldKind::Json}, {"discs", FieldKind::Json}};
  return kind;
}

const RowKind& OpenRow() {
  static const RowKind kind{
      {"code", FieldKind::Count}, {"name", FieldKind::Own}, {"text", FieldKind::Own}};
  return kind;
}

const RowKind& StatsRow() {
  static const RowKind kind{{"files", FieldKind::Count},   {"folders", FieldKind::Count},
                            {"discs", FieldKind::Count},   {"total_size", FieldKind::Count},
                            {"largest", FieldKind::Count}, {"smallest", FieldKind::Count},
                            {"average", FieldKind::Count}, {"ratio", FieldKind::Count}};
  return kind;
}

const RowKind& WalkRow() {
  static const RowKind kind{{"code", FieldKind::Count},
                            {"name", FieldKind::Own},
                            {"bad_offset", FieldKind::Count},
                            {"bad_byte", FieldKind::Count}};
  return kind;
}

const RowKind& ExtensionKeyRow() {
  static const RowKind kind{
      {"ext", FieldKind::Text}, {"files", FieldKind::Count}, {"bytes", FieldKind::Count}};
  return kind;
}

const RowKind& StampsRow() {
  // Each end of the range appears twice, as readable time and as the raw 32-bit stamp.
  static const RowKind kind{{"dated_files", FieldKind::Count},  {"undated_files", FieldKind::Count},
                            {"oldest", FieldKind::Time},        {"newest", FieldKind::Time},
                            {"oldest_stamp", FieldKind::Count}, {"newest_stamp", FieldKind::Count}};
  return kind;
}

const RowKind& SizeBucketRow() {
  static const RowKind kind{{"from", FieldKind::Count},
                            {"to", FieldKind::Count},
                            {"files", FieldKind::Count},
                            {"bytes", FieldKind::Count}};
  return kind;
}

const RowKind& DiscRow() {
  static const RowKind kind{
      {"disc", FieldKind::Count},      {"name", FieldKind::Text},   {"offset", FieldKind::Count},
      {"folders", FieldKind::Count},   {"files", FieldKind::Count}, {"bytes", FieldKind::Count},
      {"catalogued", FieldKind::Time}, {"from", FieldKind::Text},   {"label", FieldKind::Text},
      {"capacity", FieldKind::Count},  {"free", FieldKind::Count}};
  return kind;
}

// One figure per CSV row.
const RowKind& FigureRow() {
  // Item and value are of kind Value because their type differs from row to row; Put picks the
  // matching call for each cell.
  static const RowKind kind{{"dataset", FieldKind::Path},
                            {"section", FieldKind::Own},
                            {"item", FieldKind::Value},
                            {"field", FieldKind::Own},
                            {"value", FieldKind::Value}};
  return kind;
}

// `count` rows made by `row(i, writer, out)`, as a JSON array.
template <typename Each>
std::string JsonList(std::size_t count, Each&& row) {
  // One writer serves the whole list, and each row is appended straight to `list`. A count of 0
  // gives "[]", two rows give "[a,b]".
  RowWriter writer(RowForm::Json, false);
  std::string list = "[";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) list += ',';
    row(i, writer, list);
  }
  list += ']';
  return list;
}

std::string OpenObject(const DataSetExport& data) {
  std::string object;
  // The writer is a temporary that lives until the end of this statement, so the chain up to End()
  // has to stay one statement.
  RowWriter(RowForm::Json, false)
      .Begin(OpenRow(), object)
      .Count(data.OpenResult)
      .Own(KvbResultName(data.OpenResult))
      .Own(KvbResultMessage(data.OpenResult, data.OpenReason))
      .End();
  return object;
}

std::string StatsObject(const TKvbStats& s) {
  std::string object;
  RowWriter(RowForm::Json, false)
      .Begin(StatsRow(), object)
      .Count(static_cast<std::uint64_t>(s.Files))
      .Count(static_cast<std::uint64_t>(s.Folders))
      .Count(static_cast<std::uint64_t>(s.Discs))
      .Count(static_cast<std::uint64_t>(s.TotalSize))
      .Count(static_cast<std::uint64_t>(s.Largest))
      .Count(static_cast<std::uint64_t>(s.Smallest))
      .Count(static_cast<std::uint64_t>(s.Average))
      .Figure(FloatText(s.Ratio))
      .End();
  return object;
}

std::string WalkObject(const ExtraFigures& x) {
  std::string object;
  RowWriter writer(RowForm::Json, false);
  // The row is filled over several statements here, so the writer needs a name to outlive it.
  Row row = writer.Begin(WalkRow(), object);
  row.Count(x.WalkResult).Own(KvbResultName(x.WalkResult));
  if (x.WalkResult == KVB_BAD_RECORD) {
    row.Count(x.BadOffset).Count(x.BadByte);
  } else {
    // Absent() still takes up a field, which keeps the later values in step with WalkRow.
    row.Absent().Absent();
  }
  row.End();
  return object;
}

std::string ExtensionsArray(const std::vector<ExtensionRow>& extensions) {
  return JsonList(extensions.size(), [&](std::size_t i, RowWriter& writer, std::string& out) {
    const ExtensionRow& ext = extensions[i];
    writer.Begin(ExtensionKeyRow(), out)
        .Text(ext.Key)
        .Count(static_cast<std::uint64_t>(ext.Files))
        .Count(ext.Bytes)
        .End();
  });
}

std::string StampsObject(const ExtraFigures& x) {
  std::string object;
  RowWriter writer(RowForm::Json, false);
  Row row = writer.Begin(StampsRow(), object);
  row.Count(x.DatedFiles).Count(x.UndatedFiles);
  // Oldest and Newest mean something only once a dated file was counted; otherwise four absent
  // fields stand in for them.
  if (x.DatedFiles > 0) {
    row.Time(x.Oldest).Time(x.Newest).Count(x.Oldest).Count(x.Newest);
  } else {
    row.Absent().Absent().Absent().Absent();
  }
  row.End();
  return object;
}

std::string SizeHistogramArray(const ExtraFigures& x) {
  return JsonList(kSizeBuckets, [&](std::size_t k, RowWriter& writer, std::string& out) {
    writer.Begin(SizeBucketRow(), out)
        .Count(SizeBucketFrom(k))
        .Count(SizeBucketTo(k))
        .Count(x.Sizes[k].Files)
        .Count(x.Sizes[k].Bytes)
        .End();
  });
}

std::string DiscsArray(const ExtraFigures& x) {
  return JsonList(x.Discs.size(), [&](std::size_t i, RowWriter& writer, std::string& out) {
    const DiscFigures& disc = x.Discs[i];
    Row row = writer.Begin(DiscRow(), out);
    row.Count(disc.Number);
    if (disc.Name.empty()) {
      row.Absent();
    } else {
      row.Text(disc.Name);
    }
    row.Count(disc.Offset).Count(disc.Folders).Count(disc.Files.Files).Count(disc.Files.Bytes);
    // What the disc remembers, as members only where it remembers anything.
    const TKvbDiscFacts& f = disc.Facts;
    if (!disc.HasFacts) {
      // Five omissions for the five last fields of DiscRow, from "catalogued" to "free".
      row.Omit().Omit().Omit().Omit().Omit();
    } else {
      // A folder text that was cut is marked by leading dots.
      row.Time(f.Catalogued).Text(f.FolderCut ? "..." + f.Folder : f.Folder);
      if (f.Label.empty()) {
        row.Absent();
      } else {
        row.Text(f.Label);
      }
      // A capacity of 0 is taken as not known, and the free space is then dropped with it.
      if (f.Capacity == 0) {
        row.Omit().Omit();
      } else {
        row.Count(f.Capacity).Count(f.Free);
      }
    }
    row.End();
  });
}

}  // namespace

// The inner objects and lists are built as finished JSON text first and then placed into the outer
// row as they are.
std::string StatsJson(const DataSetExport& data) {
  std::string line;
  RowWriter writer(RowForm::Json, false);
  Row row = writer.Begin(DataSetRow(), line);
  row.Path(data.Path).Json(OpenObject(data));
  // Lists become empty and objects absent, so a reader finds the same member names whether or not
  // the open succeeded.
  if (data.OpenResult != KVB_OK) {
    // The same members as below, in the same order.
    row.Absent().Absent().Json("[]").Absent().Json("[]").Json("[]").End();
    return line;
  }
  if (data.HasStats) {
    row.Json(StatsObject(data.Stats));
  } else {
    row.Absent();
  }
  row.Json(WalkObject(data.Extra)).Json(ExtensionsArray(data.Extensions));
  row.Json(StampsObject(data.Extra)).Json(SizeHistogramArray(data.Extra));
  row.Json(DiscsArray(data.Extra)).End();
  return line;
}

namespace {

// An item or a value of a CSV row: nothing, a text from the data set, a text
// of our own, a number, or a number's text.
struct Cell {
  // Text is only a view: the string behind it must live until Put has written the cell. The kind
  // decides which of Text and Number is read.
  enum Kind { kNone, kRecorded, kOwn, kNumber, kFigure } Is = kNone;
  std::string_view Text;
  std::uint64_t Number = 0;
};
Cell Recorded(std::string_view text) { return {Cell::kRecorded, text}; }
Cell Own(std::string_view text) { return {Cell::kOwn, text}; }
Cell Number(std::uint64_t value) { return {Cell::kNumber, {}, value}; }
Cell Figure(std::string_view text) { return {Cell::kFigure, text}; }

void Put(Row& row, const Cell& cell) {
  switch (cell.Is) {
    case Cell::kNone:
      row.Absent();
      break;
    case Cell::kRecorded:
      row.Text(cell.Text);
      break;
    case Cell::kOwn:
      row.Own(cell.Text);
      break;
    case Cell::kNumber:
      row.Count(cell.Number);
      break;
    case Cell::kFigure:
      row.Figure(cell.Text);
      break;
  }
}

}  // namespace

std::vector<std::string> StatsCsvRows(const DataSetExport& data) {
  std::vector<std::string> rows;
  RowWriter writer(RowForm::Csv, false);
  // Builds one full CSV line per figure and appends it to `rows`. An empty `{}` as item gives a
  // cell of kind kNone, for figures that belong to the data set as a whole.
  const auto row = [&](std::string_view section, const Cell& item, std::string_view field,
                       const Cell& value) {
    std::string line;
    Row r = writer.Begin(FigureRow(), line);
    r.Path(data.Path).Own(section);
    Put(r, item);
    r.Own(field);
    Put(r, value);
    // The row must be ended before `line` is moved away, as it writes into that string.
    r.End();
    rows.push_back(std::move(line));
  };
  const auto u64 = [](auto value) { return Number(static_cast<std::uint64_t>(value)); };

  row("open", {}, "code", u64(data.OpenResult));
  row("open", {}, "name", Own(KvbResultName(data.OpenResult)));
  const std::string openText = KvbResultMessage(data.OpenResult, data.OpenReason);
  row("open", {}, "text", Own(openText));
  // A data set that could not be opened gives just the three "open" rows.
  if (data.OpenResult != KVB_OK) return rows;

  if (data.HasStats) {
    const TKvbStats& s = data.Stats;
    row("stats", {}, "files", u64(s.Files));
    row("stats", {}, "folders", u64(s.Folders));
    row("stats", {}, "discs", u64(s.Discs));
    row("stats", {}, "total_size", u64(s.TotalSize));
    row("stats", {}, "largest", u64(s.Largest));
    row("stats", {}, "smallest", u64(s.Smallest));
    row("stats", {}, "average", u64(s.Average));
    // The Cell views a temporary string, which is fine because it lives until this call has
    // returned. Storing the Cell in a variable first would leave it dangling. The StampText and
    // folder cells below depend on the same rule.
    row("stats", {}, "ratio", Figure(FloatText(s.Ratio)));
  }

  const ExtraFigures& x = data.Extra;
  row("walk", {}, "code", u64(x.WalkResult));
  row("walk", {}, "name", Own(KvbResultName(x.WalkResult)));
  if (x.WalkResult == KVB_BAD_RECORD) {
    row("walk", {}, "bad_offset", u64(x.BadOffset));
    row("walk", {}, "bad_byte", u64(x.BadByte));
  }

  for (std::size_t i = 0; i < data.Extensions.size(); ++i) {
    const ExtensionRow& ext = data.Extensions[i];
    // Ranks start at 1, so the first entry in the sorted order, i = 0, gets rank 1.
    row("extension", Recorded(ext.Key), "rank", u64(i + 1));
    row("extension", Recorded(ext.Key), "files", u64(ext.Files));
    row("extension", Recorded(ext.Key), "bytes", u64(ext.Bytes));
  }

  row("stamps", {}, "dated_files", u64(x.DatedFiles));
  row("stamps", {}, "undated_files", u64(x.UndatedFiles));
  if (x.DatedFiles > 0) {
    row("stamps", {}, "oldest", Own(StampText(x.Oldest)));
    row("stamps", {}, "newest", Own(StampText(x.Newest)));
    row("stamps", {}, "oldest_stamp", u64(x.Oldest));
    row("stamps", {}, "newest_stamp", u64(x.Newest));
  }

  // Every bucket is written, including those without files, and is identified by its lower bound
  // in the item column.
  for (std::size_t k = 0; k < kSizeBuckets; ++k) {
    const Cell from = u64(SizeBucketFrom(k));
    row("size", from, "to", u64(SizeBucketTo(k)));
    row("size", from, "files", u64(x.Sizes[k].Files));
    row("size", from, "bytes", u64(x.Sizes[k].Bytes));
  }

  for (const DiscFigures& disc : x.Discs) {
    const Cell item = u64(disc.Number);
    // Where JSON marks a missing name or label as absent, the CSV leaves out the whole row.
    if (!disc.Name.empty()) row("disc", item, "name", Recorded(disc.Name));
    row("disc", item, "offset", u64(disc.Offset));
    row("disc", item, "folders", u64(disc.Folders));
    row("disc", item, "files", u64(disc.Files.Files));
    row("disc", item, "bytes", u64(disc.Files.Bytes));
    // A disc without remembered facts ends here, with its name, offset and totals as its only
    // rows.
    if (!disc.HasFacts) continue;
    const TKvbDiscFacts& f = disc.Facts;
    row("disc", item, "catalogued", Own(StampText(f.Catalogued)));
    row("disc", item, "from", Recorded(f.FolderCut ? "..." + f.Folder : f.Folder));
    if (!f.Label.empty()) row("disc", item, "label", Recorded(f.Label));
    if (f.Capacity != 0) {
      row("disc", item, "capacity", u64(f.Capacity));
      row("disc", item, "free", u64(f.Free));
    }
  }
  return rows;
}

}  // namespace kvb::cli
