#include "app/kvbdups/kvbdups.h"

#include <algorithm>
#include <exception>

#include "across/textout.h"
#include "app/ConsoleProgram.h"
#include "app/InOrder.h"
#include "catalogue/path.h"
#include "stats/sizetext.h"
#include "stats/stamptext.h"
#include "store/kvb_query.h"
#include "store/platform_programs.h"
#include "text/ConsoleText.h"
#include "text/Rows.h"

namespace kvb::dups {

const char* const kUsage =
    "Usage: kvbdups [options] CATALOGUE...\n"
    "\n"
    "Finds the files stored more than once across all given catalogues (and\n"
    "within one), or with --single the files stored only once.\n"
    "\n"
    "What makes two files copies (default: the same name, ASCII letter case\n"
    "ignored, and the same size):\n"
    "  --case          letter case of names matters\n"
    "  --stamp         the stamps must be the same too\n"
    "  --size-only     the size alone, for files of at least --min-size\n"
    "  --min-size N    with --size-only: N bytes, digits with an optional K, M or\n"
    "                  G (1K = 1024 bytes); default 1M\n"
    "  --empty         zero-byte files take part (left out by default)\n"
    "\n"
    "What to list (default: groups of copies, most bytes to win back first,\n"
    "each copy with its catalogue, disc number, disc name and path):\n"
    "  --top N         only the N groups with most bytes to win back\n"
    "  --single        the files without a second copy, and per disc the files\n"
    "                  and bytes held only there\n"
    "  --folders       folders whose whole content (names and sizes below them)\n"
    "                  is the same, shown once at the highest such folder\n"
    "\n"
    "How:\n"
    "  (default)       text for people; control characters as \\xNN on a terminal\n"
    "  --json          JSON Lines, one object per group (or file) and a summary\n"
    "  --csv           CSV with a header row, one row per copy (or file, or disc)\n"
    "                  Output is UTF-8, names decoded from code page 1252.\n"
    "  -h, --help      this text\n"
    "  --version       print the version\n"
    "  --              every later argument is a CATALOGUE\n"
    "\n"
    "Exit status: 0 when anything was found (even if a catalogue could not be\n"
    "read), 1 when nothing was found, 2 for a usage error or when a catalogue\n"
    "could not be read and nothing was found. Such a catalogue is named on\n"
    "standard error; of a damaged one, the files before the damage take part.\n";

namespace {

bool Fail(std::string& error, std::string message) {
  error = std::move(message);
  return false;
}

std::string Num(std::uint64_t value) { return std::to_string(value); }

// ---- Rows -------------------------------------------------------------------------------

// Where a copy lies: its catalogue and disc. A place before any disc has
// neither number nor name (shown as disc 0 to people).
const RowKind& DiscPlace() {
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

const RowKind& FolderGroupRow() {
  static const RowKind kind{{"type", FieldKind::Own},      {"group", FieldKind::Count},
                            {"files", FieldKind::Count},   {"bytes", FieldKind::Count},
                            {"copies", FieldKind::Count},  {"extra_bytes", FieldKind::Count},
                            {"locations", FieldKind::Json}};
  return kind;
}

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

const RowKind& SingleSummaryRow() {
  static const RowKind kind{
      {"type", FieldKind::Own}, {"files", FieldKind::Count}, {"bytes", FieldKind::Count}};
  return kind;
}

RowForm FormOf(Format format) {
  return format == Format::Json  ? RowForm::Json
         : format == Format::Csv ? RowForm::Csv
                                 : RowForm::Text;
}

// Writes the listings in the chosen form.
class Printer {
 public:
  Printer(std::FILE* out, Format format, bool terminal)
      : writer_(out),
        format_(format),
        rows_{RowWriter(FormOf(format), terminal), RowWriter(FormOf(format), terminal)} {}

  across::LineWriter& Out() { return writer_; }
  Format Form() const { return format_; }
  // Row writers and path caches for the two formatting threads, and for
  // single-threaded listings (0).
  RowWriter& Rows(int worker) { return rows_[worker]; }
  across::PathCache& Paths(int worker) { return paths_[worker]; }

  // The CSV header of `kind`, when writing CSV.
  void Header(const RowKind& kind) {
    if (format_ == Format::Csv) writer_.Line(kind.CsvHeader());
  }

  // The disc of `place` in `catalogue`: the catalogue, disc number and name.
  static Row& Disc(Row& row, const across::Catalogue& c, std::uint32_t place) {
    row.Path(c.Path());
    const std::uint32_t disc = c.DiscNumber(place);
    if (disc == 0) return row.Absent().Absent();
    return row.Count(disc).Text(c.DiscName(c.DiscOf(place)));
  }

  // A file's disc, folder and path.
  Row& File(Row& row, const across::Catalogue& c, const across::FileRecord& file, int worker) {
    const std::string& folder = paths_[worker].Folder(c, file.Place);
    return Disc(row, c, file.Place).Text(folder).Text({&folder, 1}, c.FileName(file));
  }

  // A folder's disc and path.
  Row& Folder(Row& row, const across::Catalogue& c, std::uint32_t place) {
    return Disc(row, c, place).Text(paths_[0].Folder(c, place));
  }

 private:
  across::LineWriter writer_;
  Format format_;
  RowWriter rows_[2];
  across::PathCache paths_[2];
};

std::string Bytes(std::uint64_t bytes) {
  return Num(bytes) + " bytes (" + SizeToText(static_cast<std::int64_t>(bytes)) + ")";
}

// ---- The three listings --------------------------------------------------------------

bool ListCopies(const Options& options, const across::Catalogues& catalogues, Printer& p) {
  const across::CopyResult result = across::FindCopies(catalogues, options.Rules);
  const std::uint64_t shown = options.Top == 0
                                  ? result.Groups.size()
                                  : std::min<std::uint64_t>(options.Top, result.Groups.size());
  const bool named = !options.Rules.SizeOnly;
  p.Header(CopyRow());
  across::WriteInOrder(shown, p.Out(), [&](std::size_t g, int worker, std::string& out) {
    const across::CopyGroup& group = result.Groups[g];
    const across::Ref first = result.Unpack(result.Refs[group.First]);
    const across::Catalogue& fc = *catalogues[first.Catalogue];
    const across::FileRecord& key = fc.Files[first.File];
    const std::string_view name = fc.FileName(key);
    RowWriter& rows = p.Rows(worker);

    std::string locations;
    if (p.Form() == Format::Text) {
      out += Num(group.Count);
      if (named) {
        out += " copies of ";
        rows.AppendText(name, out);
      } else {
        out += " files";
      }
      out += ", " + Bytes(key.Size) + " each";
      if (options.Rules.Stamp) out += ", stamped " + StampText(key.Stamp);
      out += ": " + Bytes(group.ExtraBytes) + " to win back\n";
    } else if (p.Form() == Format::Json) {
      locations += '[';
    }
    for (std::uint32_t i = 0; i < group.Count; ++i) {
      const across::Ref ref = result.Unpack(result.Refs[group.First + i]);
      const across::Catalogue& c = *catalogues[ref.Catalogue];
      const across::FileRecord& file = c.Files[ref.File];
      if (p.Form() == Format::Text) {
        out += '\t';
        Row row = rows.Begin(FileLocation(), out);
        p.File(row, c, file, worker).Count(file.Stamp).Time(file.Stamp).EndLine();
      } else if (p.Form() == Format::Json) {
        if (i > 0) locations += ',';
        Row row = rows.Begin(FileLocation(), locations);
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
    if (p.Form() == Format::Json) {
      locations += ']';
      Row row = rows.Begin(CopyGroupRow(), out);
      row.Own("group").Count(g + 1);
      if (named) {
        row.Text(name);
      } else {
        row.Absent();
      }
      row.Count(key.Size);
      if (options.Rules.Stamp) {
        row.Count(key.Stamp).Time(key.Stamp);
      } else {
        row.Omit().Omit();
      }
      row.Count(group.Count).Count(group.ExtraBytes).Json(locations).EndLine();
    }
  });
  if (p.Form() == Format::Text) {
    p.Out().Line(Num(result.Groups.size()) + " groups, " + Num(result.Copies) + " copies, " +
                 Bytes(result.ExtraBytes) + " to win back" +
                 (shown < result.Groups.size() ? " (" + Num(shown) + " groups shown)" : ""));
  } else if (p.Form() == Format::Json) {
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
  return !result.Groups.empty();
}

bool ListSingles(const Options& options, const across::Catalogues& catalogues, Printer& p) {
  const across::SingleResult result = across::FindSingles(catalogues, options.Rules);
  p.Header(SingleRow());
  // Every file of every catalogue in order; the marked ones are listed.
  std::vector<std::uint64_t> bases;
  std::uint64_t total = 0;
  for (const auto& catalogue : catalogues) {
    bases.push_back(total);
    total += catalogue->Files.size();
  }
  across::WriteInOrder(total, p.Out(), [&](std::size_t i, int worker, std::string& out) {
    const auto at = std::upper_bound(bases.begin(), bases.end(), i) - bases.begin() - 1;
    const across::Catalogue& c = *catalogues[static_cast<std::size_t>(at)];
    const across::FileRecord& file = c.Files[i - bases[static_cast<std::size_t>(at)]];
    if (!across::IsSingle(file)) return;
    Row row = p.Rows(worker).Begin(SingleRow(), out);
    p.File(row.Own("file").Own("file"), c, file, worker)
        .Count(file.Size)
        .Count(1)
        .Count(file.Size)
        .Size(file.Size)
        .Count(file.Stamp)
        .Time(file.Stamp)
        .EndLine();
  });
  if (p.Form() == Format::Text && !result.Discs.empty()) p.Out().Line("Held only there:");
  std::string line;
  for (const across::DiscTotal& disc : result.Discs) {
    const across::Catalogue& c = *catalogues[disc.Catalogue];
    const bool inDisc = disc.Disc != across::kNoPlace;
    line.clear();
    Row row = p.Rows(0).Begin(DiscTotalRow(), line);
    row.Own("disc").Own("disc").Path(c.Path());
    if (inDisc) {
      row.Count(c.Discs[disc.Disc].Number).Text(c.DiscName(disc.Disc));
    } else {
      row.Absent().Absent();
    }
    row.Absent().Absent().Count(disc.Files).Count(disc.Bytes).Absent().Absent();
    row.Own(Num(disc.Files) + " files, " + Bytes(disc.Bytes)).EndLine();
    p.Out().Lines(line);
  }
  if (p.Form() == Format::Text) {
    p.Out().Line(Num(result.Files) + " files, " + Bytes(result.Bytes) + " without a second copy");
  } else if (p.Form() == Format::Json) {
    line.clear();
    p.Rows(0)
        .Begin(SingleSummaryRow(), line)
        .Own("summary")
        .Count(result.Files)
        .Count(result.Bytes)
        .EndLine();
    p.Out().Lines(line);
  }
  return result.Files > 0;
}

bool ListFolders(const Options& options, const across::Catalogues& catalogues, Printer& p) {
  const std::vector<across::FolderGroup> groups = across::FindSameFolders(catalogues);
  const std::uint64_t shown =
      options.Top == 0 ? groups.size() : std::min<std::uint64_t>(options.Top, groups.size());
  std::uint64_t copies = 0, extra = 0;
  for (const across::FolderGroup& group : groups) {
    copies += group.Copies.size();
    extra += group.ExtraBytes;
  }
  p.Header(FolderCopyRow());
  RowWriter& rows = p.Rows(0);
  std::string line, locations;
  for (std::uint64_t g = 0; g < shown; ++g) {
    const across::FolderGroup& group = groups[g];
    line.clear();
    locations.assign(1, '[');
    if (p.Form() == Format::Text) {
      line += Num(group.Copies.size()) + " copies of a folder of " + Num(group.Files) + " files, " +
              Bytes(group.Bytes) + ": " + Bytes(group.ExtraBytes) + " to win back\n";
    }
    for (const across::FolderRef& copy : group.Copies) {
      const across::Catalogue& c = *catalogues[copy.Catalogue];
      if (p.Form() == Format::Text) {
        line += '\t';
        Row row = rows.Begin(FolderLocation(), line);
        p.Folder(row, c, copy.Place).EndLine();
      } else if (p.Form() == Format::Json) {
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
    if (p.Form() == Format::Json) {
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
  if (p.Form() == Format::Text) {
    p.Out().Line(Num(groups.size()) + " groups of folders, " + Num(copies) + " copies, " +
                 Bytes(extra) + " to win back" +
                 (shown < groups.size() ? " (" + Num(shown) + " groups shown)" : ""));
  } else if (p.Form() == Format::Json) {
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
  return !groups.empty();
}

}  // namespace

bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error) {
  options = Options{};
  bool json = false, csv = false, minSizeGiven = false, topGiven = false;
  ArgScanner scan(args);
  while (scan.Next()) {
    if (scan.IsOperand()) {
      options.Catalogues.push_back(scan.Arg());
      continue;
    }
    const std::string name = scan.Name() == "-h" ? std::string("--help") : scan.Name();
    if (name == "--min-size" || name == "--top") {
      std::string value;
      if (!scan.TakeValue(value)) return Fail(error, "option " + name + " needs a value");
      std::uint32_t number = 0;
      if (name == "--min-size") {
        if (!ParseRecordSize(value, number)) {
          return Fail(error, "option --min-size needs a byte count such as 4096, 64K or 2G " +
                                 std::string("(at most 4294967295), not '") + value + "'");
        }
        options.Rules.MinSize = number;
        minSizeGiven = true;
      } else {
        if (!ParseRecordSize(value, number) || number == 0) {
          return Fail(error,
                      "option --top needs a number of groups of at least 1, not '" + value + "'");
        }
        options.Top = number;
        topGiven = true;
      }
      continue;
    }
    bool* flag = name == "--help"        ? &options.Help
                 : name == "--version"   ? &options.Version
                 : name == "--case"      ? &options.Rules.Case
                 : name == "--stamp"     ? &options.Rules.Stamp
                 : name == "--size-only" ? &options.Rules.SizeOnly
                 : name == "--empty"     ? &options.Rules.Empty
                 : name == "--single"    ? &options.Single
                 : name == "--folders"   ? &options.Rules.Folders
                 : name == "--json"      ? &json
                 : name == "--csv"       ? &csv
                                         : nullptr;
    if (flag == nullptr) return Fail(error, "unknown option " + scan.Arg());
    if (scan.HasInlineValue()) return Fail(error, "option " + name + " takes no value");
    *flag = true;
  }
  if (options.Help || options.Version) return true;
  const across::KeyRules& rules = options.Rules;
  if (json && csv) return Fail(error, "--json and --csv exclude each other");
  options.Output = json ? Format::Json : csv ? Format::Csv : Format::Text;
  if (minSizeGiven && !rules.SizeOnly) return Fail(error, "--min-size needs --size-only");
  if (rules.SizeOnly && (rules.Case || rules.Stamp)) {
    return Fail(error, std::string(rules.Case ? "--case" : "--stamp") +
                           " cannot be combined with --size-only, which compares sizes alone");
  }
  if (rules.Folders && (options.Single || rules.SizeOnly)) {
    return Fail(error, std::string("--folders cannot be combined with ") +
                           (options.Single ? "--single" : "--size-only"));
  }
  if (topGiven && options.Single) {
    return Fail(error, "--top cannot be combined with --single, which lists every such file");
  }
  if (options.Catalogues.empty()) return Fail(error, "no CATALOGUE given");
  return true;
}

namespace {

int RunUnguarded(const Options& options, std::FILE* out, std::FILE* err) {
  LineWriter errors(err, platform::IsTerminal(err));
  // A catalogue named twice (also through another path or a link) is read
  // once: its files are no copies of themselves.
  const std::vector<std::size_t> first = FirstOfSameFile(options.Catalogues);
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < first.size(); ++i) {
    if (first[i] == i) {
      paths.push_back(options.Catalogues[i]);
      continue;
    }
    errors.Line(std::string(kProgramName) + ": " + options.Catalogues[i] +
                ": the same catalogue as " + options.Catalogues[first[i]] + ": read once");
  }
  const across::Catalogues catalogues = across::LoadForKeys(paths, options.Rules);
  bool failed = false;
  for (const auto& catalogue : catalogues) {
    const std::string problem = across::LoadProblem(*catalogue);
    if (problem.empty()) continue;
    failed = true;
    errors.Line(std::string(kProgramName) + ": " + catalogue->Path() + ": " + problem);
  }
  Printer printer(out, options.Output, platform::IsTerminal(out));
  bool found = false;
  {
    // Names are read back from the mappings and used after: every use is guarded.
    std::vector<const catalogue::Mapping*> mappings;
    for (const auto& catalogue : catalogues) mappings.push_back(&catalogue->Map());
    const catalogue::ReadGuards guards(mappings);
    found = options.Single          ? ListSingles(options, catalogues, printer)
            : options.Rules.Folders ? ListFolders(options, catalogues, printer)
                                    : ListCopies(options, catalogues, printer);
    printer.Out().Flush();
  }
  for (const auto& catalogue : catalogues) {
    const std::string problem = across::ReadBackProblem(*catalogue);
    if (!problem.empty())
      errors.Line(std::string(kProgramName) + ": " + catalogue->Path() + ": " + problem);
  }
  if (found) return 0;
  return failed ? 2 : 1;
}

}  // namespace

int Run(const Options& options, std::FILE* out, std::FILE* err) {
  return CheckedOutput(kProgramName, out, err, RunGuarded(kProgramName, err, [&] {
                         return RunUnguarded(options, out, err);
                       }));
}

}  // namespace kvb::dups
