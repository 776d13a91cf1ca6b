#include "app/kvbfind/kvbfind.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "app/common/ConsoleProgram.h"
#include "app/common/InOrder.h"
#include "app/common/ProgramVersion.h"
#include "app/common/platform_programs.h"
#include "catalogue/disc.h"
#include "catalogue/walk.h"
#include "store/kvb_discfacts.h"
#include "store/kvb_io.h"
#include "store/platform_folders.h"
#include "text/ConsoleText.h"
#include "text/Cp1252.h"

namespace kvb::find {

namespace {

constexpr const char* kUsage =
    "Usage: kvbfind [options] DATASET...\n"
    "\n"
    "Finds discs, folders and files in catalogue data sets and says where each\n"
    "lies: the data set, the disc (numbered from 1 in the order of the data set),\n"
    "the record's offset and the folders from the disc down.\n"
    "\n"
    "What to match (files must pass every condition given):\n"
    "  --name PATTERN  the name. Words separated by spaces must all occur in it\n"
    "                  (holiday 2004 jpg). A word with * (any characters),\n"
    "                  ? (one character) or [...] (one of the characters: [abc],\n"
    "                  [a-z], [!0-9] or [^0-9] for none of them) must match the\n"
    "                  whole name: IMG_*.jpg, *.jp?g, [0-9]*. So x and *x* contain\n"
    "                  x, x* begins and *x ends with x. \"two words\" keeps a space\n"
    "                  in one word; a backslash makes the next character ordinary\n"
    "                  (\\*); a [ without its ] is ordinary. Letter case is\n"
    "                  ignored, also of accented letters (\xC3\xBC = \xC3\x9C). Folders\n"
    "                  are matched by name too.\n"
    "  --path PATTERN  the folders the hit lies in, from the disc down, written\n"
    "                  with a slash before and after each one (/Photos/DCIM/; /\n"
    "                  for the top of a disc), matched as --name is: */DCIM/*\n"
    "                  for anything inside a folder named DCIM, /DCIM/ too\n"
    "  --regex         --name and --path are regular expressions (ECMAScript, as\n"
    "                  in JavaScript) found anywhere in the text: anchor them with\n"
    "                  ^ and $ (--name '^IMG_[0-9]{4}\\.jpg$')\n"
    "  --exact         the whole name must equal --name's text, taken as it is\n"
    "  --case          letter case matters (--name and --path)\n"
    "  --size N        exactly N bytes      N: digits with an optional K, M or G\n"
    "  --larger N      more than N bytes       (1K = 1024 bytes), at most 4G\n"
    "  --smaller N     fewer than N bytes      (4294967296)\n"
    "                  A file of 4 GiB or more is recorded as 4294967295 bytes:\n"
    "                  --size 4294967295 and --larger 4294967294 find it, and\n"
    "                  --larger 4G or --size 4G find nothing.\n"
    "  --on DATE       stamped on that day, or at that time (2-second steps)\n"
    "  --after DATE    stamped after it; a day alone means after that day\n"
    "  --before DATE   stamped before it; a day alone means before that day\n"
    "                  DATE: 2004-06-15, 2004-06-15T13:45 or 2004-06-15T13:45:30;\n"
    "                  --after and --before take days up to 2043-12-31\n"
    "Only one size and one date option can be given. A size or date option\n"
    "lists files only (folders have no size or date).\n"
    "\n"
    "What to list (default: folders and files):\n"
    "  --files         files only\n"
    "  --folders       folders only\n"
    "  --discs         the discs only (no other condition applies to discs),\n"
    "                  each followed by what it remembers of its cataloguing:\n"
    "                  when, from which folder, the volume label, its capacity\n"
    "                  and free bytes (empty where it does not remember them)\n"
    "\n"
    "How:\n"
    "  (default)       one line per hit, tab-separated, no header: data set, disc,\n"
    "                  disc name, disc offset, offset, kind (disc, folder, file),\n"
    "                  path within the disc, size in bytes, size text, time\n"
    "                  (2004-06-15T13:45:30; empty for a stamp that is no valid\n"
    "                  time). Names are decoded from code page 1252 into UTF-8;\n"
    "                  control characters as \\xNN when writing to a terminal.\n"
    "  --json          JSON Lines: one object per hit, UTF-8\n"
    "  --csv           CSV with a header row, UTF-8\n"
    "                  Names are decoded from code page 1252 for both.\n"
    "  -h, --help      print this help\n"
    "  --version       print the version\n"
    "  --              every later argument is a DATASET\n"
    "\n"
    "Data sets are opened for reading only: read-only catalogues and catalogues\n"
    "that another program has open can be searched.\n"
    "\n"
    "Exit status: 0 when anything was found (even if a data set could not be\n"
    "searched), 1 when nothing was found, 2 for a usage error or when a data set\n"
    "could not be opened or searched and nothing was found. Such a data set is\n"
    "named on standard error and the search goes on with the next one. A data\n"
    "set that changed while it was searched gives 1 (2 when nothing was found).\n";

// What the command line gave, checked as a whole once it is read, so that
// combinations the filter cannot hold are refused rather than half applied.
struct Given {
  std::optional<std::string> Name, Path;
  bool Exact = false, Case = false, Regex = false;
  std::vector<std::string> SizeOptions, DateOptions;  // in the order given
  std::optional<std::uint64_t> Size;
  std::uint32_t SizeFlag = 0;
  std::string DateText;
  bool Files = false, Folders = false, Discs = false;
  bool Json = false, Csv = false;
};

bool SizeOrDate(const Given& given) { return given.Size.has_value() || !given.DateOptions.empty(); }

bool Fail(std::string& error, std::string message) {
  error = std::move(message);
  return false;
}

}  // namespace

// ---- Command line ------------------------------------------------------------------

namespace {

// Reads every argument into `given` (options) and `options` (help, data sets).
bool ReadArguments(const std::vector<std::string>& args, Options& options, Given& given,
                   std::string& error) {
  ArgScanner scan(args);
  while (scan.Next()) {
    if (scan.IsOperand()) {
      options.DataSets.push_back(scan.Arg());
      continue;
    }
    const std::string name = scan.Name() == "-h" ? std::string("--help") : scan.Name();
    const bool takesValue = name == "--name" || name == "--path" || name == "--size" ||
                            name == "--larger" || name == "--smaller" || name == "--on" ||
                            name == "--after" || name == "--before";
    if (!takesValue) {
      bool* flag = name == "--help"      ? &options.Help
                   : name == "--version" ? &options.Version
                   : name == "--exact"   ? &given.Exact
                   : name == "--case"    ? &given.Case
                   : name == "--regex"   ? &given.Regex
                   : name == "--files"   ? &given.Files
                   : name == "--folders" ? &given.Folders
                   : name == "--discs"   ? &given.Discs
                   : name == "--json"    ? &given.Json
                   : name == "--csv"     ? &given.Csv
                                         : nullptr;
      if (flag == nullptr) return Fail(error, "unknown option " + scan.Arg());
      if (scan.HasInlineValue()) return Fail(error, "option " + name + " takes no value");
      *flag = true;
      continue;
    }
    std::string value;
    if (!scan.TakeValue(value)) return Fail(error, "option " + name + " needs a value");
    if (name == "--name") {
      if (given.Name) return Fail(error, "option --name given twice");
      given.Name = value;
    } else if (name == "--path") {
      if (given.Path) return Fail(error, "option --path given twice");
      given.Path = value;
    } else if (name == "--size" || name == "--larger" || name == "--smaller") {
      given.SizeOptions.push_back(name);
      std::uint64_t size = 0;
      if (!ParseSize(value, size)) {
        return Fail(error, "option " + name + " needs a byte count such as 4096, 64K or 4G " +
                               "(at most 4294967296), not '" + value + "'");
      }
      given.Size = size;
      given.SizeFlag = name == "--size"     ? MF_SIZE_EQ
                       : name == "--larger" ? MF_SIZE_ABOVE
                                            : MF_SIZE_BELOW;
    } else {
      given.DateOptions.push_back(name);
      given.DateText = value;
    }
  }
  return true;
}

// Refuses the combinations the filter cannot hold, rather than half applying them.
bool CheckCombinations(const Given& given, std::string& error) {
  // The filter holds one size and one date condition; a second would be ignored.
  if (given.SizeOptions.size() > 1) {
    return Fail(error, given.SizeOptions[0] + " and " + given.SizeOptions[1] +
                           " cannot be combined: the filter takes one size condition");
  }
  if (given.DateOptions.size() > 1) {
    return Fail(error, given.DateOptions[0] + " and " + given.DateOptions[1] +
                           " cannot be combined: the filter takes one date condition");
  }
  const bool sizeOrDate = SizeOrDate(given);
  if (given.Discs && (given.Files || given.Folders || given.Name || given.Path || sizeOrDate)) {
    return Fail(error,
                "--discs lists discs only; no name, path, size, date, --files or --folders "
                "applies to discs");
  }
  if (sizeOrDate && given.Folders) {
    return Fail(error,
                "--folders cannot be combined with a size or date option: folders have "
                "no size or date");
  }
  if (given.Exact && !given.Name) return Fail(error, "--exact needs --name");
  if ((given.Case || given.Regex) && !given.Name && !given.Path) {
    return Fail(error, std::string(given.Case ? "--case" : "--regex") + " needs --name or --path");
  }
  if (given.Exact && given.Regex) {
    return Fail(error, "--exact and --regex exclude each other: --exact takes the name as it is");
  }

  return true;
}

// The search for what was given, as every search is built; the problems in
// the command line's words.
bool BuildQuery(const Given& given, Query& query, std::string& error) {
  catalogue::SearchTerms terms;
  // Typed in the user's encoding; the catalogues hold names in code page 1252.
  if (given.Name) terms.Name = UserTextToCp1252(*given.Name, &terms.NameUnheld);
  if (given.Path) terms.Path = UserTextToCp1252(*given.Path, &terms.PathUnheld);
  terms.Exact = given.Exact;
  terms.Regex = given.Regex;
  terms.Case = given.Case;
  if (given.Size) {
    terms.Size = given.SizeFlag == MF_SIZE_EQ      ? catalogue::SizeTest::Equal
                 : given.SizeFlag == MF_SIZE_ABOVE ? catalogue::SizeTest::Larger
                                                   : catalogue::SizeTest::Smaller;
    terms.SizeValue = *given.Size;
  }
  const std::string date = given.DateOptions.empty() ? std::string() : given.DateOptions[0];
  if (!date.empty()) {
    terms.Date = date == "--on"      ? catalogue::DateTest::On
                 : date == "--after" ? catalogue::DateTest::After
                                     : catalogue::DateTest::Before;
    terms.DateText = given.DateText;
  }
  // --files and --folders each ask for one kind only; neither, for both.
  terms.Files = given.Files || !given.Folders;
  terms.Folders = given.Folders || !given.Files;
  terms.Discs = given.Discs ? catalogue::DiscRecords::List : catalogue::DiscRecords::Walk;
  catalogue::SearchProblem problem;
  if (catalogue::BuildSearchQuery(terms, query, problem)) return true;
  using P = catalogue::SearchProblem;
  const auto pattern = [&](const char* option, const std::string& typed) {
    switch (problem.What) {
      case P::kEmptyName:
      case P::kEmptyPath:
        return "option " + std::string(option) + " needs a pattern; leave it out to match anything";
      case P::kUnheldName:
      case P::kUnheldPath:
        return "option " + std::string(option) + " '" + typed +
               "' holds a character that no catalogue name can hold (names are in code page "
               "1252)";
      default:
        return "option " + std::string(option) + " '" + typed + "': " + problem.Detail;
    }
  };
  switch (problem.What) {
    case P::kEmptyName:
    case P::kUnheldName:
    case P::kNamePattern:
      return Fail(error, pattern("--name", *given.Name));
    case P::kEmptyPath:
    case P::kUnheldPath:
    case P::kPathPattern:
      return Fail(error, pattern("--path", *given.Path));
    case P::kNoDate:
      return Fail(error, "option " + date + " needs a date such as 2004-06-15 or " +
                             "2004-06-15T13:45:30 (1980 to 2107), not '" + given.DateText + "'");
    case P::kDateTooLate:
      return Fail(error,
                  "option " + date + " takes dates up to 2043-12-31, not '" + given.DateText + "'");
    default:
      // The rest is refused with the combinations, before the query is built.
      return Fail(error, "the options ask for no search");
  }
}

}  // namespace

bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error) {
  options = Options{};
  Given given;
  if (!ReadArguments(args, options, given, error)) return false;
  if (options.Help || options.Version) return true;
  if (given.Json && given.Csv) return Fail(error, "--json and --csv exclude each other");
  options.Output = given.Json ? Format::Json : given.Csv ? Format::Csv : Format::Text;
  if (!CheckCombinations(given, error) || !BuildQuery(given, options.Find, error)) return false;
  if (options.DataSets.empty()) return Fail(error, "no DATASET given");
  return true;
}

// ---- Search ---------------------------------------------------------------------------

namespace {

// The names of the folders that enclose the current record, read from their
// records by offset. The chain of the previous hit is kept, so each folder is
// read once for a run of hits inside it.
class FolderChain {
 public:
  explicit FolderChain(const catalogue::Mapping& mapping) : mapping_(mapping) {}

  // The names for the offsets Stack[from..to).
  const std::vector<std::string>& Names(const TKvbSearch& search, std::uint32_t from,
                                        std::uint32_t to) {
    const std::size_t count = to > from ? to - from : 0;
    std::size_t same = 0;
    while (same < count && same < offsets_.size() && offsets_[same] == search.Stack[from + same]) {
      ++same;
    }
    if (same != offsets_.size() || same != count) pathKnown_ = false;
    offsets_.resize(same);
    names_.resize(same);
    for (std::size_t i = same; i < count; ++i) {
      offsets_.push_back(search.Stack[from + i]);
      names_.emplace_back(mapping_.NameAt(offsets_.back()));
    }
    return names_;
  }

  // The names of the last Names() as a path pattern sees them (FolderPathText).
  const std::string& PathText() {
    if (!pathKnown_) path_ = FolderPathText(names_);
    pathKnown_ = true;
    return path_;
  }

 private:
  const catalogue::Mapping& mapping_;
  std::vector<std::uint32_t> offsets_;
  std::vector<std::string> names_;
  std::string path_;
  bool pathKnown_ = false;
};

}  // namespace

SearchEnd SearchDataSet(const catalogue::Mapping& mapping, Query& query,
                        const std::function<void(const Hit&)>& onHit) {
  SearchEnd end;
  FolderChain chain(mapping);
  std::string_view discName;  // of the disc met last
  const catalogue::WalkEnd walked = catalogue::Walk(
      mapping, query.SearchFlags, 0, &query.Filter,
      [&](const detail::StepRecord& last, const detail::ViewReader& reader, const TKvbSearch& s) {
        const detail::ItemBody body = reader.Body(last.Kind);
        Hit hit;
        hit.Kind = last.Kind;
        hit.Offset = last.Offset;
        hit.Disc = s.Discs;
        if (s.Discs > 0 && s.StackDepth > 0) hit.DiscOffset = s.Stack[0];
        // Stack: the disc (once one was met), then the open folders; a delivered
        // folder is itself on top.
        const std::uint32_t from = s.Discs > 0 ? 1 : 0;
        bool wanted = true;
        switch (last.Kind) {
          case RT_DISC:
            // The record lies whole in the view: the walk stops before a cut one.
            discName = body.Disc != nullptr ? KvbDiscName(body.Disc) : std::string_view();
            hit.DiscData = body.Disc;
            wanted = query.ListDiscs;
            break;
          case RT_FOLDER:
            hit.Name = catalogue::CutAtZero(body.Name);
            wanted = query.Name.Matches(hit.Name);
            if (wanted)
              hit.Folders = &chain.Names(s, from, s.StackDepth > 0 ? s.StackDepth - 1 : 0);
            break;
          case RT_FILE: {
            const auto stamp = static_cast<std::uint32_t>(body.Stamp);
            hit.Name = catalogue::CutAtZero(body.Name);
            wanted = (!query.OnDay || (stamp >> 16) == query.Day) && query.Name.Matches(hit.Name);
            hit.Size = body.Size;
            hit.Stamp = stamp;
            if (wanted) hit.Folders = &chain.Names(s, from, s.StackDepth);
            break;
          }
          default:
            wanted = false;  // end marks are not asked for
            break;
        }
        if (wanted && last.Kind != RT_DISC && !query.Path.Any()) {
          wanted = query.Path.Matches(chain.PathText());
        }
        hit.DiscName = discName;
        if (mapping.ReadFault()) return false;  // a name read from a page the file lost
        if (wanted) {
          ++end.Hits;
          onHit(hit);
        }
        return true;
      });
  // A folder name read under its own guard may have met a page the file no
  // longer holds.
  end.Result = mapping.ReadFault() ? KVB_CHANGED : walked.Result;
  end.BadOffset = walked.BadOffset;
  end.BadByte = walked.BadByte;
  end.Cut = walked.Cut;
  return end;
}

// ---- Output ---------------------------------------------------------------------------

namespace {

const char* KindText(std::uint8_t kind) {
  return kind == RT_DISC ? "disc" : kind == RT_FOLDER ? "folder" : "file";
}

RowForm FormOf(Format format) {
  return format == Format::Json  ? RowForm::Json
         : format == Format::Csv ? RowForm::Csv
                                 : RowForm::Text;
}

// A hit for people (tab-separated, the path within the disc whole) and for
// scripts (JSON with the folders as a list, CSV with folder and name apart).
// Listing discs only (`discs`), what they remember of their cataloguing is
// in every form; among other hits, only JSON has it, where a disc remembers
// it (the text and CSV forms keep the columns every hit has).
const RowKind& HitRow(bool discs) {
  const std::uint8_t facts = discs ? kInAll : kInJson;
  static const auto make = [](std::uint8_t factsIn) {
    return RowKind{
        {"dataset", FieldKind::Path},
        {"disc", FieldKind::Count},
        {"disc_name", FieldKind::Text},
        {"disc_offset", FieldKind::Count},
        {"offset", FieldKind::Count},
        {"kind", FieldKind::Own},
        {"folders", FieldKind::TextList, kInJson},
        {"folder", FieldKind::Text, kInCsv},
        {"name", FieldKind::Text, kInScripts},
        {"path", FieldKind::Text, kInText | kInJson},
        {"size", FieldKind::Count},
        {"size_text", FieldKind::Size},
        {"stamp", FieldKind::Count, kInScripts},
        {"time", FieldKind::Time},
        {"catalogued", FieldKind::Time, factsIn},
        {"from", FieldKind::Text, factsIn},
        {"label", FieldKind::Text, factsIn},
        {"capacity", FieldKind::Count, factsIn},
        {"free", FieldKind::Count, factsIn},
    };
  };
  static const RowKind hits = make(kInJson), discList = make(kInAll);
  return facts == kInAll ? discList : hits;
}

// A disc's facts; false when there are none to write. Apart from AppendHit, whose files need none.
bool AppendDiscFacts(Row& row, const Hit& hit) {
  const catalogue::DiscAbout about = catalogue::AboutDisc(hit.DiscData);
  if (!about.HasFacts) return false;
  const TKvbDiscFacts& facts = about.Facts;
  row.Time(facts.Catalogued).Text(facts.FolderCut ? "..." + facts.Folder : facts.Folder);
  if (facts.Label.empty()) {
    row.Absent();
  } else {
    row.Text(facts.Label);
  }
  if (facts.Capacity == 0) {
    row.Omit().Omit();
  } else {
    row.Count(facts.Capacity).Count(facts.Free);
  }
  return true;
}

void AppendHit(RowWriter& rows, bool discs, std::string_view dataSet, const Hit& hit,
               std::string& out) {
  const std::span<const std::string> folders = hit.Folders != nullptr
                                                   ? std::span<const std::string>(*hit.Folders)
                                                   : std::span<const std::string>();
  const bool isDisc = hit.Kind == RT_DISC, isFile = hit.Kind == RT_FILE;
  Row row = rows.Begin(HitRow(discs), out);
  row.Path(dataSet).Count(hit.Disc);
  if (hit.DiscName.empty()) {
    row.Absent();
  } else {
    row.Text(hit.DiscName);
  }
  if (hit.Disc > 0) {
    row.Count(hit.DiscOffset);
  } else {
    row.Absent();
  }
  row.Count(hit.Offset).Own(KindText(hit.Kind)).Texts(folders).Text(folders);
  if (isDisc) {
    row.Absent().Text(folders);
  } else {
    row.Text(hit.Name).Text(folders, hit.Name);
  }
  if (isFile) {
    row.Count(hit.Size).Size(hit.Size).Count(hit.Stamp).Time(hit.Stamp);
  } else {
    row.Absent().Absent().Absent().Absent();
  }
  if (!isDisc || !AppendDiscFacts(row, hit)) row.Omit().Omit().Omit().Omit().Omit();
  row.EndLine();
}

}  // namespace

HitWriter::HitWriter(std::FILE* out, Format format, bool escape, bool discs)
    : out_(out), format_(format), rows_(FormOf(format), escape), discs_(discs) {}

void HitWriter::Begin() {
  if (format_ == Format::Csv) {
    const std::string header = HitRow(discs_).CsvHeader();
    std::fwrite(header.data(), 1, header.size(), out_);
    std::fputc('\n', out_);
  }
}

void HitWriter::Write(std::string_view dataSet, const Hit& hit) {
  line_.clear();
  Append(dataSet, hit, line_);
  std::fwrite(line_.data(), 1, line_.size(), out_);
}

std::string HitWriter::Line(std::string_view dataSet, const Hit& hit) const {
  RowWriter rows(FormOf(format_), rows_.Escapes());
  std::string line;
  AppendHit(rows, discs_, dataSet, hit, line);
  line.pop_back();
  return line;
}

void HitWriter::Append(std::string_view dataSet, const Hit& hit, std::string& out) {
  AppendHit(rows_, discs_, dataSet, hit, out);
}

// ---- The program ---------------------------------------------------------------------

namespace {

// What searching one data set gave: its hits and what went wrong, in order.
struct DataSetOutcome {
  std::uint64_t Hits = 0;
  bool Changed = false;  // the file changed while it was searched
  std::vector<std::string> Problems;
};

// Opens (for reading only), searches and closes one data set, handing each
// hit's line to `emit`. A line is handed on once the step after its hit has
// been read: a file cut inside a page reads as zeros past its new end without
// any fault, and only that next step shows that the file changed under the hit.
DataSetOutcome SearchOnePath(const std::string& path, Query& query, HitWriter& writer,
                             const std::function<void(const std::string&)>& emit) {
  DataSetOutcome outcome;
  try {
    catalogue::Mapping mapping;
    if (mapping.Open(path) != KVB_OK) {
      outcome.Problems.push_back(path + ": " + mapping.OpenProblem());
      return outcome;
    }
    std::string pending;
    bool hasPending = false;
    const SearchEnd end = SearchDataSet(mapping, query, [&](const Hit& hit) {
      if (hasPending) emit(pending);
      pending.clear();
      writer.Append(path, hit, pending);
      hasPending = true;
    });
    outcome.Changed = end.Result == KVB_CHANGED;
    if (hasPending && !outcome.Changed) emit(pending);
    outcome.Hits = end.Hits - (hasPending && outcome.Changed ? 1 : 0);
    if (end.Result == KVB_BAD_RECORD && end.Cut) {
      outcome.Problems.push_back(
          path + ": ends inside a record at offset " + std::to_string(end.BadOffset) +
          " (cut short): the search stopped there (" + KvbResultName(end.Result) + ")");
    } else if (end.Result == KVB_BAD_RECORD || outcome.Changed) {
      const TKvbErrorInfo bad{end.BadOffset, end.BadByte};
      outcome.Problems.push_back(path + ": " + KvbResultMessage(end.Result, {}, &bad) +
                                 ": the search stopped there (" + KvbResultName(end.Result) + ")");
    }
  } catch (const std::exception& e) {
    outcome.Problems.push_back(path + ": " + e.what());
  }
  return outcome;
}

void Problems(LineWriter& errors, const DataSetOutcome& outcome) {
  for (const std::string& problem : outcome.Problems) {
    errors.Line(std::string(kProgramName) + ": " + problem);
  }
}

}  // namespace

namespace {

// Thrown by the writing side to stop the other data sets' work once the
// output is gone (a closed pipe when SIGPIPE is ignored, a full disk).
struct OutputFailed {};

int RunFindUnchecked(const Options& options, std::FILE* out, std::FILE* err) {
  if (options.Help) {
    std::fputs(kUsage, out);
    return 0;
  }
  if (options.Version) {
    std::fprintf(out, "%s\n", VersionLine(kProgramName).c_str());
    return 0;
  }

  LineWriter errors(err, platform::IsTerminal(err), out);
  HitWriter writer(out, options.Output, platform::IsTerminal(out), options.Find.ListDiscs);
  writer.Begin();
  Query query = options.Find;  // the search upper-cases its mask
  std::uint64_t found = 0;
  bool failed = false;
  bool changed = false;
  const std::vector<std::string>& paths = options.DataSets;
  const unsigned threads = DistinctFiles(paths) ? ProcessorCount() : 1;
  if (threads <= 1 || paths.size() <= 1) {
    // One at a time: the hits go out as they are found.
    for (const std::string& path : paths) {
      const DataSetOutcome outcome = SearchOnePath(
          path, query, writer,
          [&](const std::string& line) { std::fwrite(line.data(), 1, line.size(), out); });
      found += outcome.Hits;
      FlushOutput(out);
      Problems(errors, outcome);
      failed = failed || !outcome.Problems.empty();
      changed = changed || outcome.Changed;
      if (std::ferror(out) != 0) break;
    }
  } else {
    // Every processor searches a data set of its own (with its own copy of the
    // query, whose mask the search upper-cases); each one's hits are kept and
    // written when the data sets before it are out.
    struct Searched {
      DataSetOutcome Outcome;
      std::string Text;
    };
    auto searchOne = [&](std::size_t i) {
      Searched done;
      Query ownQuery = options.Find;
      HitWriter own(out, options.Output, platform::IsTerminal(out), options.Find.ListDiscs);
      done.Outcome = SearchOnePath(paths[i], ownQuery, own,
                                   [&](const std::string& lines) { done.Text += lines; });
      return done;
    };
    try {
      RunInOrder<Searched>(paths.size(), threads, searchOne, [&](std::size_t, Searched done) {
        std::fwrite(done.Text.data(), 1, done.Text.size(), out);
        found += done.Outcome.Hits;
        FlushOutput(out);
        Problems(errors, done.Outcome);
        failed = failed || !done.Outcome.Problems.empty();
        changed = changed || done.Outcome.Changed;
        if (std::ferror(out) != 0) throw OutputFailed{};
      });
    } catch (const OutputFailed&) {
      // Named by the caller's output check.
    }
  }
  FlushOutput(out);
  if (found > 0) return changed ? 1 : 0;
  return failed ? 2 : 1;
}

}  // namespace

int RunFind(const Options& options, std::FILE* out, std::FILE* err) {
  return CheckedOutput(kProgramName, out, err, RunFindUnchecked(options, out, err));
}

}  // namespace kvb::find
