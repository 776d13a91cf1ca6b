/*
 * Turns finished search results into listings in one of three forms: text for people, JSON Lines
 * or CSV. Each public function sets up a Printer, runs one listing through it and flushes. A
 * listing writes the CSV header where there is one, then its groups or files, then a closing line
 * of totals, which CSV goes without. The row kinds name the fields and the forms they appear in;
 * the listings fill rows by position in that same order, so the two must be changed together.
 */
#include "across/copies_report.h"

#include <algorithm>

#include "across/textout.h"
#include "catalogue/path.h"
#include "stats/sizetext.h"
#include "stats/stamptext.h"
#include "text/Counted.h"

namespace kvb::across {

namespace {

std::string Num(std::uint64_t value) { return std::to_string(value); }

// ---- Rows -------------------------------------------------------------------------------

// Where a copy lies: its catalogue and disc. A place before any disc has
// neither number nor name (shown as disc 0 to people).
const RowKind& DiscPlace() {
  // A function-local static is built once on first use, even if both formatting threads arrive
  // together, and lets other kinds build on this one whatever the initialization order.
  static const RowKind kind{{"catalogue", FieldKind::Path},
                            {"disc", FieldKind::Count, kInAll, "0"},
                            {"disc_name", FieldKind::Text}};
  return kind;
}

// A file: its disc, then its folder (for scripts) and its path within the disc.
const RowKind& FileLocation() {
  static const RowKind kind = DiscPlace().Then({{"folder", FieldKind::Text, kInScripts},
                                                {"path", FieldKind::Text},
                                                {"stamp", FieldKind::Count, kInScripts},
                                                {"time", FieldKind::Time, kInScripts}});
  return kind;
}

// A folder: its disc and its path within the disc.
const RowKind& FolderLocation() {
  static const RowKind kind = DiscPlace().Then({{"path", FieldKind::Text}});
  return kind;
}

// A group of copies (JSON; people read a sentence, CSV a row per copy).
const RowKind& CopyGroupRow() {
  static const RowKind kind{{"type", FieldKind::Own},      {"group", FieldKind::Count},
                            {"name", FieldKind::Text},     {"size", FieldKind::Count},
                            {"stamp", FieldKind::Count},   {"time", FieldKind::Time},
                            {"copies", FieldKind::Count},  {"extra_bytes", FieldKind::Count},
                            {"locations", FieldKind::Json}};
  return kind;
}

// One copy with its group, as CSV has it.
const RowKind& CopyRow() {
  static const RowKind kind = RowKind{
      {"group", FieldKind::Count},
      {"name", FieldKind::Text},
      {"size", FieldKind::Count},
      {"copies", FieldKind::Count},
      {"extra_bytes",
       FieldKind::Count}}.Then(FileLocation());
  return kind;
}

// One group of identical folders in JSON. It has no name field, since the copies may be called
// differently; each location carries its own path.
const RowKind& FolderGroupRow() {
  static const RowKind kind{{"type", FieldKind::Own},      {"group", FieldKind::Count},
                            {"files", FieldKind::Count},   {"bytes", FieldKind::Count},
                            {"copies", FieldKind::Count},  {"extra_bytes", FieldKind::Count},
                            {"locations", FieldKind::Json}};
  return kind;
}

// The CSV counterpart: the group's totals are repeated before each copy.
const RowKind& FolderCopyRow() {
  static const RowKind kind = RowKind{
      {"group", FieldKind::Count},
      {"files", FieldKind::Count},
      {"bytes", FieldKind::Count},
      {"copies", FieldKind::Count},
      {"extra_bytes",
       FieldKind::Count}}.Then(FolderLocation());
  return kind;
}

// A file without a second copy, and the files and bytes held only on one disc:
// the two share CSV's columns.
const RowKind& SingleRow() {
  // CSV counts a file as one file of its own size, so 10 bytes give files 1 and bytes 10, where
  // JSON has size 10. That lets disc totals use the same columns.
  static const RowKind kind =
      RowKind{{"type", FieldKind::Own, kInJson}, {"kind", FieldKind::Own, kInCsv}}
          .Then(DiscPlace())
          .Then({{"folder", FieldKind::Text, kInScripts},
                 {"path", FieldKind::Text},
                 {"size", FieldKind::Count, kInText | kInJson},
                 {"files", FieldKind::Count, kInCsv},
                 {"bytes", FieldKind::Count, kInCsv},
                 {"size_text", FieldKind::Size, kInText},
                 {"stamp", FieldKind::Count, kInScripts},
                 {"time", FieldKind::Time}});
  return kind;
}

// What one disc alone holds. ListSingles writes only SingleRow's header, so the CSV columns here
// must match it in name and order; folder, path, stamp and time are present for that reason and
// get no value.
const RowKind& DiscTotalRow() {
  static const RowKind kind =
      RowKind{{"type", FieldKind::Own, kInJson}, {"kind", FieldKind::Own, kInCsv}}
          .Then(DiscPlace())
          .Then({{"folder", FieldKind::Text, kInCsv},
                 {"path", FieldKind::Text, kInCsv},
                 {"files", FieldKind::Count, kInScripts},
                 {"bytes", FieldKind::Count, kInScripts},
                 {"stamp", FieldKind::Count, kInCsv},
                 {"time", FieldKind::Time, kInCsv},
                 {"held", FieldKind::Own, kInText}});
  return kind;
}

// The last JSON line of a listing of groups.
const RowKind& GroupSummaryRow() {
  static const RowKind kind{{"type", FieldKind::Own},
                            {"groups", FieldKind::Count},
                            {"copies", FieldKind::Count},
                            {"extra_bytes", FieldKind::Count},
                            {"shown", FieldKind::Count}};
  return kind;
}

// The last JSON line of the singles, without a shown field because that listing has no limit.
const RowKind& SingleSummaryRow() {
  static const RowKind kind{
      {"type", FieldKind::Own}, {"files", FieldKind::Count}, {"bytes", FieldKind::Count}};
  return kind;
}

// Writes the listings in the chosen form.
class Printer {
 public:
  Printer(std::FILE* out, RowForm format, bool terminal)
      : writer_(out),
        format_(format),
        rows_{RowWriter(format, terminal), RowWriter(format, terminal)} {}

  LineWriter& Out() { return writer_; }
  RowForm Form() const { return format_; }
  // Row writers and path caches for the two formatting threads, and for
  // single-threaded listings (0).
  RowWriter& Rows(int worker) { return rows_[worker]; }
  PathCache& Paths(int worker) { return paths_[worker]; }

  // The CSV header of `kind`, when writing CSV.
  void Header(const RowKind& kind) {
    if (format_ == RowForm::Csv) writer_.Line(kind.CsvHeader());
  }

  // The disc of `place` in `catalogue`: the catalogue, disc number and name.
  static Row& Disc(Row& row, const Catalogue& c, std::uint32_t place) {
    row.Path(c.Path());
    const std::uint32_t disc = c.DiscNumber(place);
    // Both fields must be passed over, or the values that follow would land in the wrong ones.
    if (disc == 0) return row.Absent().Absent();
    return row.Count(disc).Text(c.DiscName(c.DiscOf(place)));
  }

  // A file's disc, folder and path.
  Row& File(Row& row, const Catalogue& c, const FileRecord& file, int worker) {
    // One lookup serves two fields: the folder by itself and the leading part of the path. Both
    // are given in every form, since values are matched to fields by position.
    const std::string& folder = paths_[worker].Folder(c, file.Place);
    return Disc(row, c, file.Place).Text(folder).Text({&folder, 1}, c.FileName(file));
  }

  // A folder's disc and path.
  Row& Folder(Row& row, const Catalogue& c, std::uint32_t place) {
    // Uses slot 0, so this is for single-threaded listings such as ListFolders.
    return Disc(row, c, place).Text(paths_[0].Folder(c, place));
  }

 private:
  LineWriter writer_;
  RowForm format_;
  // Each formatting thread has its own slot here and in paths_, so neither waits for the other.
  // The worker number must be 0 or 1.
  RowWriter rows_[2];
  PathCache paths_[2];
};

std::string Bytes(std::uint64_t bytes) {
  return Counted(bytes, "byte") + " (" + SizeToText(static_cast<std::int64_t>(bytes)) + ")";
}

// ---- The three listings --------------------------------------------------------------

void ListCopies(const Catalogues& catalogues, const CopyResult& result, const KeyRules& rules,
                std::uint64_t top, Printer& p) {
  // A top of 0 means all groups. Otherwise it is capped at what there is: top 10 with 3 groups
  // shows 3.
  const auto shown = static_cast<std::size_t>(
      top == 0 ? result.Groups.size() : std::min<std::uint64_t>(top, result.Groups.size()));
  const bool named = !rules.SizeOnly;
  p.Header(CopyRow());
  // Each call builds the whole text of group g in `out`. Calls run on two threads, so they may
  // read the shared results but write only to `out` and their own worker's slot.
  WriteInOrder(shown, p.Out(), [&](std::size_t g, int worker, std::string& out) {
    const CopyGroup& group = result.Groups[g];
    // The first copy speaks for the group. Names may differ in letter case, so IMG.jpg and img.JPG
    // are headed IMG.jpg, while each location keeps its own spelling.
    const Ref first = result.Unpack(result.Refs[group.First]);
    const Catalogue& fc = *catalogues[first.Catalogue];
    const FileRecord& key = fc.Files[first.File];
    const std::string_view name = fc.FileName(key);
    RowWriter& rows = p.Rows(worker);

    // In JSON the copies are the last field of the group's row, so they are gathered here and that
    // row is written after the loop.
    std::string locations;
    if (p.Form() == RowForm::Text) {
      out += Num(group.Count);
      if (named) {
        out += " copies of ";
        rows.AppendText(name, out);
      } else {
        out += " files";
      }
      out += ", " + Bytes(key.Size) + " each";
      if (rules.Stamp) out += ", stamped " + StampText(key.Stamp);
      out += ": " + Bytes(group.ExtraBytes) + " to win back\n";
    } else if (p.Form() == RowForm::Json) {
      locations += '[';
    }
    // A group's copies lie side by side in Refs, from First to First + Count - 1.
    for (std::uint32_t i = 0; i < group.Count; ++i) {
      const Ref ref = result.Unpack(result.Refs[group.First + i]);
      const Catalogue& c = *catalogues[ref.Catalogue];
      const FileRecord& file = c.Files[ref.File];
      if (p.Form() == RowForm::Text) {
        out += '\t';
        Row row = rows.Begin(FileLocation(), out);
        p.File(row, c, file, worker).Count(file.Stamp).Time(file.Stamp).EndLine();
      } else if (p.Form() == RowForm::Json) {
        if (i > 0) locations += ',';
        Row row = rows.Begin(FileLocation(), locations);
        // End rather than EndLine, because this row is an array element inside a longer line.
        p.File(row, c, file, worker).Count(file.Stamp).Time(file.Stamp).End();
      } else {
        Row row = rows.Begin(CopyRow(), out);
        row.Count(g + 1);
        if (named) {
          row.Text(name);
        } else {
          row.Absent();
        }
        row.Count(key.Size).Count(group.Count).Count(group.ExtraBytes);
        p.File(row, c, file, worker).Count(file.Stamp).Time(file.Stamp).EndLine();
      }
    }
    if (p.Form() == RowForm::Json) {
      locations += ']';
      Row row = rows.Begin(CopyGroupRow(), out);
      row.Own("group").Count(g + 1);
      if (named) {
        row.Text(name);
      } else {
        row.Absent();
      }
      row.Count(key.Size);
      if (rules.Stamp) {
        row.Count(key.Stamp).Time(key.Stamp);
      } else {
        // When the stamp is not part of the key, the copies may differ in it, so the group has
        // none to show. Both fields still have to be passed over.
        row.Omit().Omit();
      }
      row.Count(group.Count).Count(group.ExtraBytes).Json(locations).EndLine();
    }
  });
  // The totals cover all groups, including those past `top`. With 12 groups and top 5 the text
  // ends in "(5 shown)".
  if (p.Form() == RowForm::Text) {
    p.Out().Line(Counted(result.Groups.size(), "group") + ", " +
                 Counted(result.Copies, "copy", "copies") + ", " + Bytes(result.ExtraBytes) +
                 " to win back" +
                 (shown < result.Groups.size() ? " (" + Num(shown) + " shown)" : ""));
  } else if (p.Form() == RowForm::Json) {
    std::string line;
    p.Rows(0)
        .Begin(GroupSummaryRow(), line)
        .Own("summary")
        .Count(result.Groups.size())
        .Count(result.Copies)
        .Count(result.ExtraBytes)
        .Count(shown)
        .EndLine();
    p.Out().Lines(line);
  }
}

// The files come from the marks in the catalogues and the totals from `result`, so FindSingles
// must have run on these same catalogues. Disc totals appear in all three forms.
void ListSingles(const Catalogues& catalogues, const SingleResult& result, Printer& p) {
  p.Header(SingleRow());
  // Every file of every catalogue in order; the marked ones are listed.
  std::vector<std::size_t> bases;
  std::size_t total = 0;
  for (const auto& catalogue : catalogues) {
    // The running number of each catalogue's first file: sizes 5, 0 and 3 give bases 0, 5, 5 and a
    // total of 8.
    bases.push_back(total);
    total += catalogue->Files.size();
  }
  WriteInOrder(total, p.Out(), [&](std::size_t i, int worker, std::string& out) {
    // Finds the last base not above i, which also steps over empty catalogues: with bases 0, 5, 5,
    // number 4 is file 4 of catalogue 0 and number 5 is file 0 of catalogue 2.
    const auto at = std::upper_bound(bases.begin(), bases.end(), i) - bases.begin() - 1;
    const Catalogue& c = *catalogues[static_cast<std::size_t>(at)];
    const FileRecord& file = c.Files[i - bases[static_cast<std::size_t>(at)]];
    if (!IsSingle(file)) return;
    Row row = p.Rows(worker).Begin(SingleRow(), out);
    // The two Own values fill type and kind, one for JSON and one for CSV. The size then serves as
    // size, bytes and size_text.
    p.File(row.Own("file").Own("file"), c, file, worker)
        .Count(file.Size)
        .Count(1)
        .Count(file.Size)
        .Size(file.Size)
        .Count(file.Stamp)
        .Time(file.Stamp)
        .EndLine();
  });
  if (p.Form() == RowForm::Text && !result.Discs.empty()) p.Out().Line("Held only there:");
  std::string line;
  // In CSV these rows follow the files under the same header and are told apart by kind. They
  // total files already listed, so summing bytes over both kinds counts them twice.
  for (const DiscTotal& disc : result.Discs) {
    const Catalogue& c = *catalogues[disc.Catalogue];
    // kNoPlace stands for files before any disc. Otherwise disc.Disc is an index into c.Discs, not
    // the number shown to people.
    const bool inDisc = disc.Disc != kNoPlace;
    line.clear();
    Row row = p.Rows(0).Begin(DiscTotalRow(), line);
    row.Own("disc").Own("disc").Path(c.Path());
    if (inDisc) {
      row.Count(c.Discs[disc.Disc].Number).Text(c.DiscName(disc.Disc));
    } else {
      row.Absent().Absent();
    }
    row.Absent().Absent().Count(disc.Files).Count(disc.Bytes).Absent().Absent();
    row.Own(Counted(disc.Files, "file") + ", " + Bytes(disc.Bytes)).EndLine();
    p.Out().Lines(line);
  }
  if (p.Form() == RowForm::Text) {
    p.Out().Line(Counted(result.Files, "file") + ", " + Bytes(result.Bytes) +
                 " without a second copy");
  } else if (p.Form() == RowForm::Json) {
    line.clear();
    p.Rows(0)
        .Begin(SingleSummaryRow(), line)
        .Own("summary")
        .Count(result.Files)
        .Count(result.Bytes)
        .EndLine();
    p.Out().Lines(line);
  }
}

// Works like ListCopies, but on the calling thread alone, reusing the two strings from group to
// group.
void ListFolders(const Catalogues& catalogues, const std::vector<FolderGroup>& groups,
                 std::uint64_t top, Printer& p) {
  const auto shown = static_cast<std::size_t>(
      top == 0 ? groups.size() : std::min<std::uint64_t>(top, groups.size()));
  // The groups come without totals, so these are added up over all of them, whatever `top` is.
  std::uint64_t copies = 0, extra = 0;
  for (const FolderGroup& group : groups) {
    copies += group.Copies.size();
    extra += group.ExtraBytes;
  }
  p.Header(FolderCopyRow());
  RowWriter& rows = p.Rows(0);
  std::string line, locations;
  for (std::size_t g = 0; g < shown; ++g) {
    const FolderGroup& group = groups[g];
    line.clear();
    locations.assign(1, '[');
    if (p.Form() == RowForm::Text) {
      line += Num(group.Copies.size()) + " copies of a folder of " + Counted(group.Files, "file") +
              ", " + Bytes(group.Bytes) + ": " + Bytes(group.ExtraBytes) + " to win back\n";
    }
    for (const FolderRef& copy : group.Copies) {
      const Catalogue& c = *catalogues[copy.Catalogue];
      if (p.Form() == RowForm::Text) {
        line += '\t';
        Row row = rows.Begin(FolderLocation(), line);
        p.Folder(row, c, copy.Place).EndLine();
      } else if (p.Form() == RowForm::Json) {
        // The string starts as a lone bracket, so a length above 1 means a location precedes this
        // one.
        if (locations.size() > 1) locations += ',';
        Row row = rows.Begin(FolderLocation(), locations);
        p.Folder(row, c, copy.Place).End();
      } else {
        Row row = rows.Begin(FolderCopyRow(), line);
        row.Count(g + 1)
            .Count(group.Files)
            .Count(group.Bytes)
            .Count(group.Copies.size())
            .Count(group.ExtraBytes);
        p.Folder(row, c, copy.Place).EndLine();
      }
    }
    if (p.Form() == RowForm::Json) {
      locations += ']';
      rows.Begin(FolderGroupRow(), line)
          .Own("folders")
          .Count(g + 1)
          .Count(group.Files)
          .Count(group.Bytes)
          .Count(group.Copies.size())
          .Count(group.ExtraBytes)
          .Json(locations)
          .EndLine();
    }
    p.Out().Lines(line);
  }
  if (p.Form() == RowForm::Text) {
    p.Out().Line(Counted(groups.size(), "group") + " of folders, " +
                 Counted(copies, "copy", "copies") + ", " + Bytes(extra) + " to win back" +
                 (shown < groups.size() ? " (" + Num(shown) + " shown)" : ""));
  } else if (p.Form() == RowForm::Json) {
    line.clear();
    rows.Begin(GroupSummaryRow(), line)
        .Own("summary")
        .Count(groups.size())
        .Count(copies)
        .Count(extra)
        .Count(shown)
        .EndLine();
    p.Out().Lines(line);
  }
}

}  // namespace

// The result refers to catalogues and files by index, so `catalogues` must be the list it was made
// from, in the same order and with its files unchanged.
void WriteCopies(const Catalogues& catalogues, const CopyResult& result, const KeyRules& rules,
                 std::uint64_t top, RowForm form, std::FILE* out, bool terminal) {
  Printer printer(out, form, terminal);
  ListCopies(catalogues, result, rules, top, printer);
  printer.Out().Flush();
}

// Needs the marks as well as the result, so the catalogues must not be loaded again between
// FindSingles and this call.
void WriteSingles(const Catalogues& catalogues, const SingleResult& result, RowForm form,
                  std::FILE* out, bool terminal) {
  Printer printer(out, form, terminal);
  ListSingles(catalogues, result, printer);
  printer.Out().Flush();
}

// Copies are held as catalogue index and place, so this too needs the list the groups were found
// in.
void WriteSameFolders(const Catalogues& catalogues, const std::vector<FolderGroup>& groups,
                      std::uint64_t top, RowForm form, std::FILE* out, bool terminal) {
  Printer printer(out, form, terminal);
  ListFolders(catalogues, groups, top, printer);
  printer.Out().Flush();
}

}  // namespace kvb::across
