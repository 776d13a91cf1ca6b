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
#include "text/Cp1252.h"
#include "text/Csv.h"
#include "text/Json.h"
#include "text/PathText.h"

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

// Writes the listings in the chosen form.
class Printer {
 public:
  Printer(std::FILE* out, Format format, bool terminal)
      : writer_(out), format_(format), escape_(terminal) {}

  across::LineWriter& Out() { return writer_; }
  Format Form() const { return format_; }
  // Path caches for the two formatting threads, and for single-threaded listings (0).
  across::PathCache& Paths(int worker) { return paths_[worker]; }

  // Text for people: as recorded, control bytes escaped on a terminal.
  std::string Shown(std::string_view text) const {
    return escape_ ? EscapeControlBytes(text) : std::string(text);
  }
  // A recorded (1252) text for a person: in the user's encoding.
  std::string ShownRecorded(std::string_view recorded) const {
    return Cp1252ToUserText(recorded, escape_);
  }
  void PutRecorded(std::string& out, std::string_view recorded) const {
    // Most names are printable ASCII, which every encoding writes as it is.
    for (const char c : recorded) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte >= 0x7F) {
        AppendCp1252AsUserText(recorded, escape_, out);
        return;
      }
    }
    out += recorded;
  }
  void Put(std::string& out, std::string_view text) const {
    if (escape_) {
      out += EscapeControlBytes(text);
    } else {
      out += text;
    }
  }
  // A CSV field from recorded (1252) bytes; escaped on a terminal as the text form is.
  std::string Cell(std::string_view recorded) const { return Utf8Cell(Cp1252ToUtf8(recorded)); }
  std::string Utf8Cell(const std::string& utf8) const {
    return escape_ ? EscapeControlBytes(utf8) : utf8;
  }

  // A location: catalogue, disc, folder and (for a file) name.
  struct Where {
    const across::Catalogue* Catalogue;
    std::uint32_t Place;
    std::string_view Name;  // a file's name (it may be empty)
    bool File;              // false: a folder, whose path is its folder path
  };

  // Appends catalogue TAB disc TAB disc name TAB path.
  void Text(std::string& out, const Where& w, int worker) {
    const across::Catalogue& c = *w.Catalogue;
    Put(out, c.Path());
    out += '\t';
    out += Num(c.DiscNumber(w.Place));
    out += '\t';
    PutRecorded(out, c.DiscName(c.DiscOf(w.Place)));
    out += '\t';
    const std::string& folder = paths_[worker].Folder(c, w.Place);
    PutRecorded(out, folder);
    if (!w.File) return;
    if (!folder.empty()) out += '/';  // as catalogue::AppendFilePath joins them
    PutRecorded(out, w.Name);
  }

  // The members catalogue, disc, disc_name, folder (files only) and path.
  void Json(JsonObject& object, const Where& w, int worker) {
    const across::Catalogue& c = *w.Catalogue;
    object.Text("catalogue", PathUtf8(c.Path()));
    const std::uint32_t disc = c.DiscNumber(w.Place);
    if (disc == 0) {
      object.Null("disc").Null("disc_name");
    } else {
      object.Number("disc", disc).Text("disc_name", Cp1252ToUtf8(c.DiscName(c.DiscOf(w.Place))));
    }
    const std::string& folder = paths_[worker].Folder(c, w.Place);
    if (w.File) object.Text("folder", Cp1252ToUtf8(folder));
    object.Text("path", Cp1252ToUtf8(w.File ? catalogue::FilePath(folder, w.Name) : folder));
  }

  // Cells catalogue, disc, disc_name, then folder (files only) and path.
  std::vector<std::string> Csv(const Where& w, int worker) {
    const across::Catalogue& c = *w.Catalogue;
    const std::uint32_t disc = c.DiscNumber(w.Place);
    std::vector<std::string> cells{Utf8Cell(PathUtf8(c.Path())), disc == 0 ? "" : Num(disc),
                                   Cell(c.DiscName(c.DiscOf(w.Place)))};
    const std::string& folder = paths_[worker].Folder(c, w.Place);
    if (w.File) cells.push_back(Cell(folder));
    cells.push_back(Cell(w.File ? catalogue::FilePath(folder, w.Name) : folder));
    return cells;
  }

 private:
  across::LineWriter writer_;
  Format format_;
  bool escape_;
  across::PathCache paths_[2];
};

std::string Bytes(std::uint64_t bytes) {
  return Num(bytes) + " bytes (" + SizeToText(static_cast<std::int64_t>(bytes)) + ")";
}

void StampMembers(JsonObject& object, std::uint32_t stamp) {
  object.Number("stamp", stamp);
  const std::string time = StampText(stamp);
  if (time.empty()) {
    object.Null("time");
  } else {
    object.Text("time", time);
  }
}

// ---- The three listings --------------------------------------------------------------

bool ListCopies(const Options& options, const across::Catalogues& catalogues, Printer& p) {
  const across::CopyResult result = across::FindCopies(catalogues, options.Rules);
  const std::uint64_t shown = options.Top == 0
                                  ? result.Groups.size()
                                  : std::min<std::uint64_t>(options.Top, result.Groups.size());
  const bool named = !options.Rules.SizeOnly;
  if (p.Form() == Format::Csv) p.Out().Line(kCopiesCsvHeader);
  across::WriteInOrder(shown, p.Out(), [&](std::size_t g, int worker, std::string& out) {
    const across::CopyGroup& group = result.Groups[g];
    const across::Ref first = result.Unpack(result.Refs[group.First]);
    const across::Catalogue& fc = *catalogues[first.Catalogue];
    const across::FileRecord& key = fc.Files[first.File];
    const std::string_view name = fc.FileName(key);

    std::vector<std::string> locations;
    if (p.Form() == Format::Text) {
      out += Num(group.Count);
      if (named) {
        out += " copies of ";
        p.PutRecorded(out, name);
      } else {
        out += " files";
      }
      out += ", " + Bytes(key.Size) + " each";
      if (options.Rules.Stamp) out += ", stamped " + StampText(key.Stamp);
      out += ": " + Bytes(group.ExtraBytes) + " to win back\n";
    }
    for (std::uint32_t i = 0; i < group.Count; ++i) {
      const across::Ref ref = result.Unpack(result.Refs[group.First + i]);
      const across::Catalogue& c = *catalogues[ref.Catalogue];
      const across::FileRecord& file = c.Files[ref.File];
      const Printer::Where where{&c, file.Place, c.FileName(file), true};
      if (p.Form() == Format::Text) {
        out += '\t';
        p.Text(out, where, worker);
        out += '\n';
      } else if (p.Form() == Format::Json) {
        JsonObject object;
        p.Json(object, where, worker);
        StampMembers(object, file.Stamp);
        locations.push_back(object.Close());
      } else {
        std::vector<std::string> cells{Num(g + 1), named ? p.Cell(name) : "", Num(key.Size),
                                       Num(group.Count), Num(group.ExtraBytes)};
        for (std::string& cell : p.Csv(where, worker)) cells.push_back(std::move(cell));
        cells.push_back(Num(file.Stamp));
        cells.push_back(p.Utf8Cell(StampText(file.Stamp)));
        out += CsvRow(cells) + '\n';
      }
    }
    if (p.Form() == Format::Json) {
      JsonObject object;
      object.Text("type", "group").Number("group", g + 1);
      if (named) {
        object.Text("name", Cp1252ToUtf8(name));
      } else {
        object.Null("name");
      }
      object.Number("size", key.Size);
      if (options.Rules.Stamp) StampMembers(object, key.Stamp);
      object.Number("copies", group.Count).Number("extra_bytes", group.ExtraBytes);
      std::string list = "[";
      for (std::size_t i = 0; i < locations.size(); ++i) list += (i > 0 ? "," : "") + locations[i];
      object.Json("locations", list + "]");
      out += object.Close() + '\n';
    }
  });
  if (p.Form() == Format::Text) {
    p.Out().Line(Num(result.Groups.size()) + " groups, " + Num(result.Copies) + " copies, " +
                 Bytes(result.ExtraBytes) + " to win back" +
                 (shown < result.Groups.size() ? " (" + Num(shown) + " groups shown)" : ""));
  } else if (p.Form() == Format::Json) {
    p.Out().Line(JsonObject()
                     .Text("type", "summary")
                     .Number("groups", result.Groups.size())
                     .Number("copies", result.Copies)
                     .Number("extra_bytes", result.ExtraBytes)
                     .Number("shown", shown)
                     .Close());
  }
  return !result.Groups.empty();
}

bool ListSingles(const Options& options, const across::Catalogues& catalogues, Printer& p) {
  const across::SingleResult result = across::FindSingles(catalogues, options.Rules);
  if (p.Form() == Format::Csv) p.Out().Line(kSingleCsvHeader);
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
    const Printer::Where where{&c, file.Place, c.FileName(file), true};
    if (p.Form() == Format::Text) {
      p.Text(out, where, worker);
      out += '\t';
      out += Num(file.Size);
      out += '\t';
      out += SizeToText(static_cast<std::int64_t>(file.Size));
      out += '\t';
      out += StampText(file.Stamp);
      out += '\n';
    } else if (p.Form() == Format::Json) {
      JsonObject object;
      object.Text("type", "file");
      p.Json(object, where, worker);
      object.Number("size", file.Size);
      StampMembers(object, file.Stamp);
      out += object.Close() + '\n';
    } else {
      std::vector<std::string> cells{"file"};
      for (std::string& cell : p.Csv(where, worker)) cells.push_back(std::move(cell));
      for (std::string cell :
           {Num(1), Num(file.Size), Num(file.Stamp), p.Utf8Cell(StampText(file.Stamp))}) {
        cells.push_back(std::move(cell));
      }
      out += CsvRow(cells) + '\n';
    }
  });
  if (p.Form() == Format::Text && !result.Discs.empty()) p.Out().Line("Held only there:");
  for (const across::DiscTotal& disc : result.Discs) {
    const across::Catalogue& c = *catalogues[disc.Catalogue];
    const bool inDisc = disc.Disc != across::kNoPlace;
    const std::uint32_t number = inDisc ? c.Discs[disc.Disc].Number : 0;
    const std::string_view discName = inDisc ? c.DiscName(disc.Disc) : std::string_view();
    if (p.Form() == Format::Text) {
      p.Out().Line(p.Shown(c.Path()) + '\t' + Num(number) + '\t' + p.ShownRecorded(discName) +
                   '\t' + Num(disc.Files) + " files, " + Bytes(disc.Bytes));
    } else if (p.Form() == Format::Json) {
      JsonObject object;
      object.Text("type", "disc").Text("catalogue", PathUtf8(c.Path()));
      if (inDisc) {
        object.Number("disc", number).Text("disc_name", Cp1252ToUtf8(discName));
      } else {
        object.Null("disc").Null("disc_name");
      }
      p.Out().Line(object.Number("files", disc.Files).Number("bytes", disc.Bytes).Close());
    } else {
      p.Out().Line(CsvRow({"disc", p.Utf8Cell(PathUtf8(c.Path())), inDisc ? Num(number) : "",
                           p.Cell(discName), "", "", Num(disc.Files), Num(disc.Bytes), "", ""}));
    }
  }
  if (p.Form() == Format::Text) {
    p.Out().Line(Num(result.Files) + " files, " + Bytes(result.Bytes) + " without a second copy");
  } else if (p.Form() == Format::Json) {
    p.Out().Line(JsonObject()
                     .Text("type", "summary")
                     .Number("files", result.Files)
                     .Number("bytes", result.Bytes)
                     .Close());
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
  if (p.Form() == Format::Csv) p.Out().Line(kFoldersCsvHeader);
  for (std::uint64_t g = 0; g < shown; ++g) {
    const across::FolderGroup& group = groups[g];
    if (p.Form() == Format::Text) {
      p.Out().Line(Num(group.Copies.size()) + " copies of a folder of " + Num(group.Files) +
                   " files, " + Bytes(group.Bytes) + ": " + Bytes(group.ExtraBytes) +
                   " to win back");
    }
    std::string list = "[";
    for (const across::FolderRef& copy : group.Copies) {
      const Printer::Where where{catalogues[copy.Catalogue].get(), copy.Place, {}, false};
      if (p.Form() == Format::Text) {
        std::string line = "\t";
        p.Text(line, where, 0);
        p.Out().Line(line);
      } else if (p.Form() == Format::Json) {
        JsonObject object;
        p.Json(object, where, 0);
        list += (list.size() > 1 ? "," : "") + object.Close();
      } else {
        std::vector<std::string> cells{Num(g + 1), Num(group.Files), Num(group.Bytes),
                                       Num(group.Copies.size()), Num(group.ExtraBytes)};
        for (std::string& cell : p.Csv(where, 0)) cells.push_back(std::move(cell));
        p.Out().Line(CsvRow(cells));
      }
    }
    if (p.Form() == Format::Json) {
      p.Out().Line(JsonObject()
                       .Text("type", "folders")
                       .Number("group", g + 1)
                       .Number("files", group.Files)
                       .Number("bytes", group.Bytes)
                       .Number("copies", group.Copies.size())
                       .Number("extra_bytes", group.ExtraBytes)
                       .Json("locations", list + "]")
                       .Close());
    }
  }
  if (p.Form() == Format::Text) {
    p.Out().Line(Num(groups.size()) + " groups of folders, " + Num(copies) + " copies, " +
                 Bytes(extra) + " to win back" +
                 (shown < groups.size() ? " (" + Num(shown) + " groups shown)" : ""));
  } else if (p.Form() == Format::Json) {
    p.Out().Line(JsonObject()
                     .Text("type", "summary")
                     .Number("groups", groups.size())
                     .Number("copies", copies)
                     .Number("extra_bytes", extra)
                     .Number("shown", shown)
                     .Close());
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
  const bool found = options.Single          ? ListSingles(options, catalogues, printer)
                     : options.Rules.Folders ? ListFolders(options, catalogues, printer)
                                             : ListCopies(options, catalogues, printer);
  printer.Out().Flush();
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
