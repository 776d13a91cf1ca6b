/*
 * Runs the kvbcat command line on disc catalogues: it reads the arguments into an Options, carries
 * out the one verb they name and turns the outcome into an exit status. ParseOptions must come
 * first, as the code behind Run indexes operands and disc names without testing their number. Run
 * then sends listing, checking, verifying and checksum lists to functions that only read, and
 * everything else to Change, which hands the work to the maintain functions and words the summary
 * from what they report back. Results go to the output stream, messages to the error stream, and
 * Run looks last at whether the output arrived.
 */
#include "app/kvbcat/kvbcat.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>

#include "across/changes.h"
#include "across/changes_report.h"
#include "app/common/ConsoleProgram.h"
#include "app/common/ProgramVersion.h"
#include "app/common/platform_programs.h"
#include "catalogue/disc.h"
#include "catalogue/index.h"
#include "catalogue/walk.h"
#include "maintain/change.h"
#include "maintain/verify.h"
#include "rows/Rows.h"
#include "stats/sizetext.h"
#include "store/kvb_discfacts.h"
#include "store/kvb_io.h"
#include "store/platform_folders.h"
#include "text/ConsoleText.h"
#include "text/Counted.h"
#include "text/Cp1252.h"

namespace kvb::cat {

const char* const kUsage =
    "Usage: kvbcat create -o OUT.kvb [--hash[=ALGO]] [--name NAME] DIR...\n"
    "  or:  kvbcat add CAT.kvb [--hash[=ALGO]] [--same-name] [--name NAME] DIR...\n"
    "  or:  kvbcat update CAT.kvb DISC DIR [--hash[=ALGO]] [--dry-run] [--json | --csv]\n"
    "  or:  kvbcat hash CAT.kvb DISC DIR [--hash=ALGO] [--json | --csv]\n"
    "  or:  kvbcat verify CAT.kvb DISC DIR [--json | --csv]\n"
    "  or:  kvbcat sums CAT.kvb DISC [--hash=ALGO] [--bagit]\n"
    "  or:  kvbcat remove CAT.kvb DISC...\n"
    "  or:  kvbcat rename CAT.kvb DISC NEWNAME\n"
    "  or:  kvbcat merge -o OUT.kvb CAT.kvb...\n"
    "  or:  kvbcat extract -o OUT.kvb CAT.kvb DISC...\n"
    "  or:  kvbcat discs [--json | --csv] CAT.kvb...\n"
    "  or:  kvbcat check CAT.kvb...\n"
    "  or:  kvbcat --help | --version\n"
    "\n"
    "Keeps disc catalogues current, a disc at a time. DISC is a disc's name, or\n"
    "#N for the N-th disc (kvbcat discs lists them).\n"
    "\n"
    "  create   a new catalogue with one disc per DIR, as found on disk\n"
    "  add      appends one disc per DIR; a disc whose name the catalogue holds\n"
    "           already is refused (update re-catalogues it; --same-name adds it)\n"
    "  update   re-catalogues DISC from DIR, in its place and with its name and\n"
    "           number, and prints what changed as kvbdiff does\n"
    "  remove   drops the discs named\n"
    "  rename   gives DISC the name NEWNAME\n"
    "  merge    a new catalogue with every disc of the given ones, in order;\n"
    "           discs of one name are all kept, and named in a warning\n"
    "  extract  a new catalogue of the discs named, in the catalogue's order\n"
    "  discs    one line per disc: number, name, files, folders, bytes, newest\n"
    "           file, and when, from which folder and volume it was catalogued\n"
    "  check    reads every record: whole, or the first damage and its offset\n"
    "  hash     re-catalogues DISC from DIR with fingerprints (as update\n"
    "           --hash), printing what changed as update does\n"
    "  verify   reads every file of DIR and compares it with DISC's records:\n"
    "           whole, damaged (content changed, size and stamp the same:\n"
    "           damaged or edited in place), changed, missing, new or\n"
    "           unreadable; a summary, then one line per file not whole.\n"
    "           Files recorded without a fingerprint are checked by size and\n"
    "           stamp and counted apart. Ctrl+C stops it with what it found\n"
    "  sums     DISC's fingerprints as a checksum list that sha256sum -c or\n"
    "           xxhsum -c accept when run from the disc's root folder\n"
    "\n"
    "A change never writes into the catalogue: the new one is written beside\n"
    "it, flushed to the disk and put in its place in one step, keeping its\n"
    "owner, permissions, access lists and extended attributes, so the catalogue\n"
    "is whole whenever the change stops. Discs a change does not touch are\n"
    "copied byte for byte. Programs reading the catalogue meanwhile keep\n"
    "reading the old version. A second change of the same catalogue waits for\n"
    "the first (or, with --no-wait, is refused). A catalogue reached through a\n"
    "symbolic link is changed where the link leads, in its own folder. A\n"
    "catalogue with several names (hard links) is refused: the new version\n"
    "would have this name only (--break-links changes it all the same). The\n"
    "temporary file of a change that was killed is removed by the next change.\n"
    "The report of update is printed once the change is made.\n"
    "\n"
    "  -o, --output FILE  create, merge, extract: the catalogue to make; an\n"
    "                     existing file is never overwritten\n"
    "      --name NAME    create, add: the name of the disc of the DIR that\n"
    "                     follows (default: the DIR's base name); a disc's\n"
    "                     name (also rename's NEWNAME) is 1 to 159 characters\n"
    "                     without a control character such as a tab\n"
    "      --same-name    add: add a disc whose name the catalogue holds already\n"
    "      --dry-run      update: print what would change, change nothing\n"
    "      --json         discs, update, hash, verify: JSON Lines\n"
    "      --csv          discs, update, hash, verify: CSV with a header row\n"
    "      --backup       keep the catalogue as it was in CAT.kvb~ (replaced only\n"
    "                     once the change is made)\n"
    "      --break-links  change a catalogue that has other names (hard links):\n"
    "                     they keep the old version\n"
    "      --salvage      change a damaged catalogue: keep its whole discs before\n"
    "                     the damage and leave out the rest (said on stderr)\n"
    "      --no-wait      refuse at once when another program changes the\n"
    "                     catalogue, instead of waiting for it (up to 30 s)\n"
    "      --follow-links create, add, update: follow symbolic links (as kvbgen)\n"
    "      --hash         create, add, update, hash: read every file once and\n"
    "                     record its fingerprint; --hash=ALGO names its kind,\n"
    "                     xxh128 (the default) or sha256; sums: the kind to list\n"
    "      --bagit        sums: a BagIt payload manifest (data/ before each path)\n"
    "  -q, --quiet        no summary or warnings on standard error\n"
    "  -h, --help         print this help\n"
    "      --version      print the version\n"
    "\n"
    "A file time before 1980 or after 2107 cannot be stored: such files are\n"
    "recorded without a time (shown as -, null in JSON), and a warning counts\n"
    "them. A disc without a name is listed as \"Disc N\" (null in JSON), and\n"
    "DISC may name it so.\n"
    "\n"
    "A file of 4 GiB or more keeps 4294967295 in its record's size, as the\n"
    "format requires, and its true size after a zero byte in its second text,\n"
    "where its fingerprint goes too; readers that know nothing of them see\n"
    "the record as before.\n"
    "\n"
    "Output is UTF-8, names decoded from code page 1252. Exit status: 0 done\n"
    "(check: every catalogue whole), 1 failed (check: a catalogue damaged or\n"
    "unreadable; also a change that was made but whose output or last step\n"
    "failed, as its message says), 2 for a usage error. verify, as diff: 0\n"
    "every file whole, 1 something differs, 2 trouble (a usage error, a\n"
    "catalogue, disc or folder that cannot be read). verify and sums never\n"
    "change the catalogue.\n";

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;

// Gives a refusal in one statement: it stores the message and returns false, so ParseOptions can
// write `return Fail(...)` at each check.
bool Fail(std::string& error, std::string message) {
  error = std::move(message);
  return false;
}

// The gate for verbs. A new verb has to be added here, in ShapeOf, in ParseOptions' error text and
// in RunUnchecked or Change: ShapeOf gives a verb it does not know the shape of check, and Change
// would match no branch for it and end with status 0 and no summary.
bool IsVerb(const std::string& word) {
  for (const char* verb : {"create", "add", "update", "hash", "remove", "rename", "merge",
                           "extract", "discs", "check", "verify", "sums"}) {
    if (word == verb) return true;
  }
  return false;
}

// How many operands a verb takes (at least, at most; 0 for no limit), and
// the options it understands.
struct VerbShape {
  std::size_t Least, Most;
  // Output means -o is required, and without it -o is refused. Names allows --name, and Form
  // allows --json and --csv. Change allows --backup, --salvage, --no-wait and --break-links.
  // Cataloguing allows --follow-links and --hash, except that ParseOptions still refuses --hash
  // for verify, which has the flag for the sake of --follow-links.
  bool Output, Names, Form, Change, Cataloguing;
};
// The values stand in the order of VerbShape's fields, so a field added in the middle shifts every
// row. For example, add is {2, 0, ...}: the catalogue and at least one folder, with no upper
// limit, while rename is {3, 3, ...}: exactly the catalogue, the disc and its new name.
VerbShape ShapeOf(const std::string& verb) {
  if (verb == "create") return {1, 0, true, true, false, true, true};
  if (verb == "add") return {2, 0, false, true, false, true, true};
  if (verb == "update" || verb == "hash") return {3, 3, false, false, true, true, true};
  if (verb == "verify") return {3, 3, false, false, true, false, true};
  if (verb == "sums") return {2, 2, false, false, false, false, false};
  if (verb == "remove") return {2, 0, false, false, false, true, false};
  if (verb == "rename") return {3, 3, false, false, false, true, false};
  if (verb == "merge") return {1, 0, true, false, false, true, false};
  if (verb == "extract") return {2, 0, true, false, false, true, false};
  if (verb == "discs") return {1, 0, false, false, true, false, false};
  return {1, 0, false, false, false, false, false};  // check
}

std::string SizeText(std::uint64_t bytes) { return SizeToText(static_cast<std::int64_t>(bytes)); }

RowForm FormOf(Format format) {
  return format == Format::Json  ? RowForm::Json
         : format == Format::Csv ? RowForm::Csv
                                 : RowForm::Text;
}

// ---- discs ------------------------------------------------------------------------

const RowKind& DiscRow() {
  // Built once, on the first call, and shared by the rows of a run. The columns stand in the order
  // in which ListDiscs adds its cells, and ListDiscs adds a cell for each column in every form. A
  // kInScripts column is still filled for text and a kInText one for JSON and CSV, so a column
  // added here needs its cell there, in the same place.
  static const RowKind kind{
      {"catalogue", FieldKind::Path, kInScripts},
      {"disc", FieldKind::Count},
      {"name", FieldKind::Text},
      {"files", FieldKind::Count},
      {"folders", FieldKind::Count},
      {"bytes", FieldKind::Count, kInScripts},
      {"size", FieldKind::Size, kInText},
      {"newest", FieldKind::Time, kInAll, "-"},
      {"catalogued", FieldKind::Time, kInAll, "-"},
      {"folder", FieldKind::Text, kInAll, "-"},
      {"label", FieldKind::Text, kInAll, "-"},
      {"capacity", FieldKind::Count, kInScripts},
      {"free", FieldKind::Count, kInScripts},
      {"volume", FieldKind::Own, kInText, "-"},
  };
  return kind;
}

// Lists the discs of one catalogue after another, gathering the rows in `text` and writing them
// out once per catalogue. A catalogue that does not open is reported and passed over, and the
// status stays failed even when later ones are fine.
int ListDiscs(const Options& options, std::FILE* out, LineWriter& errors) {
  RowWriter rows(FormOf(options.Form), platform::IsTerminal(out));
  std::string text;
  // The CSV header goes into `text` once, before the loop, so several catalogues share one header.
  // It waits there until the first catalogue that opens writes it out along with its rows.
  if (options.Form == Format::Csv) text = DiscRow().CsvHeader() + "\n";
  int status = kExitOk;
  for (const std::string& path : options.Operands) {
    Status opened;
    std::unique_ptr<catalogue::Catalogue> c = catalogue::Catalogue::Open(path, &opened);
    if (c == nullptr) {
      errors.Line(std::string(kProgramName) + ": " + opened.Text());
      status = kExitFailed;
      continue;
    }
    c->BuildIndex();
    if (options.Form == Format::Text) {
      text += "== ";
      rows.AppendOwn(path, text);
      text += '\n';
    }
    for (const std::uint32_t node : c->Discs()) {
      if (c->IsOrphan(node)) continue;
      const catalogue::IndexNode& n = c->Node(node);
      // The facts about a disc, such as when and from where it was catalogued, come from the map
      // at the offset of the disc's record, whereas its totals come from the index node. The index
      // therefore has to be built before this loop.
      const catalogue::DiscAbout about = c->Map().DiscAt(n.Offset);
      const TKvbDiscFacts& facts = about.Facts;
      const bool known = about.HasFacts;
      const std::uint32_t number = c->DiscNumber(node);
      Row row = rows.Begin(DiscRow(), text);
      row.Path(path).Count(number);
      // People read the stand-in ("Disc 3"); scripts get null, as from every program.
      if (!about.Name.empty()) {
        row.Text(about.Name);
      } else if (options.Form == Format::Text) {
        row.Text(catalogue::DiscStandIn(number));
      } else {
        row.Absent();
      }
      row.Count(n.Files).Count(n.Folders).Count(n.Bytes).Size(n.Bytes).Time(n.Newest);
      if (!known) {
        // Six absent cells stand for catalogued, folder, label, capacity, free and volume. The
        // branch for known facts must fill the same six, or the cells after a gap would slide into
        // the wrong columns.
        row.Absent().Absent().Absent().Absent().Absent().Absent();
      } else {
        row.Time(facts.Catalogued);
        if (facts.Folder.empty()) {
          row.Absent();
        } else {
          // A folder kept only in part gets "..." in front, so that it is not mistaken for a whole
          // path.
          row.Text(facts.FolderCut ? "..." + facts.Folder : facts.Folder);
        }
        if (facts.Label.empty()) {
          row.Absent();
        } else {
          row.Text(facts.Label);
        }
        // A capacity of 0 counts as not known. All three volume cells are then absent, so no row
        // claims "0 free of 0".
        if (facts.Capacity == 0) {
          row.Absent().Absent().Absent();
        } else {
          row.Count(facts.Capacity).Count(facts.Free);
          row.Own(SizeText(facts.Free) + " free of " + SizeText(facts.Capacity));
        }
      }
      row.EndLine();
    }
    // The rows are written and flushed before a problem in the same catalogue is reported, as that
    // message speaks of the discs before it as listed. Clearing `text` keeps the next catalogue
    // from printing them again.
    std::fwrite(text.data(), 1, text.size(), out);
    text.clear();
    FlushOutput(out);
    // A walk that ended early still leaves the discs it reached, and those have been printed by
    // now. The problem only adds a message and makes the status failed, and the loop goes on to
    // the next catalogue.
    if (const std::string problem = catalogue::WalkProblem(c->End()); !problem.empty()) {
      errors.Line(std::string(kProgramName) + ": " + path + ": " + problem +
                  ": the discs before it are listed");
      status = kExitFailed;
    }
  }
  return status;
}

// ---- check ------------------------------------------------------------------------

int Check(const Options& options, std::FILE* out, LineWriter& errors) {
  LineWriter lines(out, platform::IsTerminal(out));
  int status = kExitOk;
  for (const std::string& path : options.Operands) {
    catalogue::Mapping mapping;
    if (mapping.Open(path) != KVB_OK) {
      errors.Line(std::string(kProgramName) + ": " + path + ": " + mapping.OpenProblem());
      status = kExitFailed;
      continue;
    }
    std::uint64_t discs = 0, folders = 0, files = 0;
    // The callback returns true for every record, so it never ends the walk itself, and `end`
    // tells how far the reading came. The counts are kept outside the walk so that they can still
    // be told after damage, as what was read before it.
    const catalogue::WalkEnd end = catalogue::Walk(
        mapping, 0, 0, nullptr, [&](const kvb::detail::StepRecord& last, auto&, auto&) {
          discs += last.Kind == RT_DISC ? 1 : 0;
          folders += last.Kind == RT_FOLDER ? 1 : 0;
          files += last.Kind == RT_FILE ? 1 : 0;
          return true;
        });
    if (end.Clean()) {
      lines.Line(path + ": whole: " + Counted(discs, "disc", "discs") + ", " +
                 Counted(folders, "folder", "folders") + ", " + Counted(files, "file", "files"));
    } else {
      errors.Line(std::string(kProgramName) + ": " + path + ": " + catalogue::WalkProblem(end) +
                  " (" + Counted(discs, "disc", "discs") + " and " +
                  Counted(files, "file", "files") + " before it)");
      status = kExitFailed;
    }
  }
  return status;
}

// ---- verify and sums ---------------------------------------------------------------

constexpr int kExitDiffers = 1;
// Kept apart from kExitDiffers so that a script can tell a file that differs (1) from a comparison
// that could not be made or finished (2). Verify returns it when VerifyDisc fails and also when
// Ctrl+C stopped the reading.
constexpr int kExitTrouble = 2;

// At namespace scope because a signal handler is passed nothing but the signal number. The handler
// only stores to this atomic. Verify hands its address to VerifyDisc as Cancel, so the stop takes
// place in ordinary code and what was found so far can still be printed.
std::atomic<bool> interrupted{false};
extern "C" void OnInterrupt(int) { interrupted.store(true); }

// Verify adds its seven cells in this order for each finding, in every form. In text only result,
// path and detail are shown, as the sizes and times are meant for scripts.
const RowKind& VerifyRow() {
  static const RowKind kind{
      {"result", FieldKind::Own},
      {"path", FieldKind::Text},
      {"recorded_bytes", FieldKind::Count, kInScripts},
      {"found_bytes", FieldKind::Count, kInScripts},
      {"recorded_time", FieldKind::Time, kInScripts},
      {"found_time", FieldKind::Time, kInScripts},
      {"detail", FieldKind::Own, kInAll, ""},
  };
  return kind;
}

// "12.0 Mb/s" of `bytes` read in `seconds`.
std::string RateText(std::uint64_t bytes, double seconds) {
  // Without the test, a time of zero would divide by zero, and turning the resulting infinity into
  // an integer is undefined in C++. A run too short for the clock to measure therefore shows "-".
  return seconds <= 0
             ? std::string("-")
             : SizeText(static_cast<std::uint64_t>(static_cast<double>(bytes) / seconds)) + "/s";
}

// What verify found, zeros left out: "7 whole, 1 damaged".
std::string VerifyCountsText(const maintain::VerifyCounts& c) {
  // A count of zero becomes an empty string, which JoinParts leaves out. With Whole 3 and
  // Unreadable 1 and the rest 0 the result is "3 whole, 1 unreadable". With all seven at zero
  // nothing is left to join, and the text below says so.
  const auto part = [](std::uint64_t n, const char* what) {
    return n == 0 ? std::string() : std::to_string(n) + " " + what;
  };
  const std::string parts =
      JoinParts({part(c.Whole, "whole"), part(c.Damaged, "damaged"), part(c.Changed, "changed"),
                 part(c.Missing, "missing"), part(c.New, "new"), part(c.Unreadable, "unreadable"),
                 part(c.Unprinted, "not fingerprinted")},
                ", ");
  return parts.empty() ? "nothing to compare" : parts;
}

// Compares a disc's records with a folder in three steps: VerifyDisc reads and collects, then the
// findings are printed as rows, then a summary goes to the error stream. The rows are printed only
// after the reading has ended, so the progress line and the results do not mix on a terminal.
int Verify(const Options& options, std::FILE* out, std::FILE* err, LineWriter& errors) {
  const std::string prefix = std::string(kProgramName) + ": ";
  maintain::VerifyOptions verify;
  verify.FollowLinks = options.FollowLinks;
  verify.Cancel = &interrupted;
  const bool showProgress = !options.Quiet && platform::IsTerminal(err);
  const auto start = std::chrono::steady_clock::now();
  auto last = start;
  bool shown = false;
  if (showProgress) {
    verify.Progress = [&](const std::string& path, std::uint64_t files, std::uint64_t bytes) {
      const auto now = std::chrono::steady_clock::now();
      // At most four updates a second. As `last` starts out equal to `start`, nothing is drawn in
      // the first 250 ms, and `shown` stays false for a quick run, which then has no progress line
      // to wipe.
      if (now - last < std::chrono::milliseconds(250)) return;
      last = now;
      const double seconds = std::chrono::duration<double>(now - start).count();
      std::string line = Counted(files, "file", "files") + ", " + SizeText(bytes) + ", " +
                         RateText(bytes, seconds) + ": " + path;
      // Keeps the line within 78 bytes: a longer one is cut to 75 and given "...". Padded to 79
      // below, it covers what a longer line left behind, and the carriage return at the start of
      // the next update goes back over it. A line that wrapped could not be overwritten that way.
      if (line.size() > 78) line = line.substr(0, 75) + "...";
      std::fprintf(err, "\r%-79s", line.c_str());
      std::fflush(err);
      shown = true;
    };
  }
  // The flag outlives the call, so a stop left from an earlier run in the same process would end
  // this one at once. It is cleared before the handler is installed, since clearing it afterwards
  // could lose a Ctrl+C that had just come in.
  interrupted.store(false);
  const auto previous = std::signal(SIGINT, OnInterrupt);
  maintain::VerifyResult result;
  const Status status =
      maintain::VerifyDisc(options.Operands[0], platform::ArgumentText(options.Operands[1]),
                           options.Operands[2], verify, result);
  // The former handler returns as soon as the reading is over, before any return below, so Ctrl+C
  // has its earlier effect again while the results are printed. Blanking the progress line next
  // gives the messages that follow a clean line to start on.
  std::signal(SIGINT, previous);
  if (shown) std::fprintf(err, "\r%-79s\r", "");
  if (!status.Ok()) {
    errors.Line(prefix + status.Text());
    return kExitTrouble;
  }
  RowWriter rows(FormOf(options.Form), platform::IsTerminal(out));
  std::string text;
  if (options.Form == Format::Csv) text = VerifyRow().CsvHeader() + "\n";
  for (const maintain::VerifyFinding& f : result.Findings) {
    Row row = rows.Begin(VerifyRow(), text);
    row.Own(maintain::VerifyKindName(f.Kind)).Text(f.Path);
    // A new file has no record and a missing one has nothing on disk, so that half of the row is
    // absent. Every other kind, unreadable included, shows both sides. Sizes come before times to
    // match VerifyRow, which is why the two conditions are each tested twice.
    const bool recorded = f.Kind != maintain::VerifyKind::New;
    const bool found = f.Kind != maintain::VerifyKind::Missing;
    if (recorded) {
      row.Count(f.RecordedSize);
    } else {
      row.Absent();
    }
    if (found) {
      row.Count(f.FoundSize);
    } else {
      row.Absent();
    }
    if (recorded) {
      row.Time(f.RecordedStamp);
    } else {
      row.Absent();
    }
    if (found) {
      row.Time(f.FoundStamp);
    } else {
      row.Absent();
    }
    switch (f.Kind) {
      case maintain::VerifyKind::Damaged:
        row.Own("content differs, size and stamp the same: damaged or edited in place");
        break;
      case maintain::VerifyKind::Changed:
        // The size is looked at first, as it tells more than the time. Recorded and found sizes
        // that differ give a "then ... now" text, and equal sizes leave the time as the reason
        // shown.
        row.Own(f.RecordedSize != f.FoundSize
                    ? SizeText(f.RecordedSize) + " then, " + SizeText(f.FoundSize) + " now"
                    : std::string("its time changed"));
        break;
      case maintain::VerifyKind::Unreadable:
        row.Own(f.Why);
        break;
      default:
        // Missing and new files need no detail, but the cell has to be filled all the same so that
        // the row has its full seven.
        row.Absent();
        break;
    }
    row.EndLine();
  }
  std::fwrite(text.data(), 1, text.size(), out);
  FlushOutput(out);
  if (!options.Quiet) {
    const maintain::VerifyCounts& c = result.Counts;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The time is taken anew here, so the rate covers the whole run, including the printing of the
    // rows. After Ctrl+C the line starts with "stopped: ", which marks the counts as covering only
    // part of the disc.
    errors.Line(prefix + (result.Stopped ? "stopped: " : "") + "disc " + result.Disc + ": " +
                Counted(c.FilesRead, "file", "files") + " read (" + SizeText(c.BytesRead) + ", " +
                RateText(c.BytesRead, seconds) + "): " + VerifyCountsText(c));
    if (result.Hash == catalogue::HashKind::None) {
      errors.Line(prefix + "disc " + result.Disc +
                  " has no fingerprints: its files were checked by size and stamp only "
                  "(kvbcat hash adds them)");
    }
  }
  // Being stopped outranks the findings. A partial reading cannot show that the disc is whole, so
  // it gives 2 even when nothing found so far differs.
  if (result.Stopped) return kExitTrouble;
  return result.Differs() ? kExitDiffers : kExitOk;
}

// A path as the checksum tools read it: a backslash or a newline is escaped,
// and the line then starts with a backslash.
std::string SumsLine(const std::string& hex, const std::string& path) {
  // Most paths need no escaping and are returned here unchanged. In the others the backslash has
  // to be doubled as well as the newline replaced, or a name holding a real backslash followed by
  // n would read the same as one holding a newline. The path a\b gives a line that starts with a
  // backslash and ends in a\\b.
  if (path.find_first_of("\\\n") == std::string::npos) return hex + "  " + path + "\n";
  std::string escaped;
  for (const char c : path) {
    if (c == '\\') {
      escaped += "\\\\";
    } else if (c == '\n') {
      escaped += "\\n";
    } else {
      escaped += c;
    }
  }
  return "\\" + hex + "  " + escaped + "\n";
}

// Prints the fingerprints recorded for a disc without reading the files themselves. A list holds
// one kind of fingerprint only, because a checksum tool is run for one kind at a time.
int Sums(const Options& options, std::FILE* out, LineWriter& errors) {
  const std::string prefix = std::string(kProgramName) + ": ";
  std::vector<maintain::DiscFile> files;
  std::string label;
  catalogue::HashKind hash = catalogue::HashKind::None;
  const Status status = maintain::ReadDiscFiles(
      options.Operands[0], platform::ArgumentText(options.Operands[1]), files, label, hash);
  if (!status.Ok()) {
    errors.Line(prefix + status.Text());
    return kExitFailed;
  }
  // The kind is settled in three steps: the one asked for with --hash, else the one ReadDiscFiles
  // gave for the disc, else that of the first file that has a fingerprint. The loop's condition
  // ends it at that first file. If the kind is still None after that, there is nothing to list.
  if (options.Hash != catalogue::HashKind::None) hash = options.Hash;
  for (std::size_t i = 0; i < files.size() && hash == catalogue::HashKind::None; ++i) {
    hash = files[i].Print.Kind;
  }
  if (hash == catalogue::HashKind::None) {
    errors.Line(prefix + "disc " + label + " of " + options.Operands[0] +
                " has no fingerprints (kvbcat hash adds them)");
    return kExitFailed;
  }
  std::string text;
  std::uint64_t without = 0;
  for (const maintain::DiscFile& file : files) {
    // A file with a fingerprint of another kind is left out just like one with none, and both go
    // into the count for the warning. With --quiet the files are left out without a word, and the
    // status is 0 either way.
    if (file.Print.Kind != hash) {
      ++without;
      continue;
    }
    // Stored paths are in code page 1252 and become UTF-8 before they are escaped. The "data/"
    // prefix is added first too, so SumsLine sees the path exactly as it will be printed.
    text += SumsLine(file.Print.Hex(), (options.Bagit ? "data/" : "") + Cp1252ToUtf8(file.Path));
    // Writes the text out whenever it passes 64 KiB, so a disc with very many files does not build
    // its whole list in memory. The remainder is written after the loop.
    if (text.size() > (1u << 16)) {
      std::fwrite(text.data(), 1, text.size(), out);
      text.clear();
    }
  }
  std::fwrite(text.data(), 1, text.size(), out);
  FlushOutput(out);
  if (without > 0 && !options.Quiet) {
    errors.Line(prefix + "warning: " + Counted(without, "file", "files") + " of disc " + label +
                " without a " + catalogue::HashKindName(hash) + " fingerprint, left out");
  }
  return kExitOk;
}

// ---- changes ----------------------------------------------------------------------

// Says how a change went: its warnings, then a summary, or why it failed.
int Finish(const Options& options, const std::string& error, const maintain::ChangeReport& report,
           const cataloguer::CatalogueRun& run, const std::string& done, LineWriter& errors) {
  const std::string prefix = std::string(kProgramName) + ": ";
  // Warnings are printed ahead of the error and also for a failed change, as they may help explain
  // it. --quiet drops the warnings and the summary but not the error. `done` is built by Change
  // even when the change failed, and the return below keeps it from being shown then.
  if (!options.Quiet) {
    for (const std::string& note : report.Notes) errors.Line(prefix + "warning: " + note);
    for (const std::string& line : run.Problems.Lines()) errors.Line(prefix + "warning: " + line);
  }
  if (!error.empty()) {
    errors.Line(prefix + error);
    return kExitFailed;
  }
  if (!options.Quiet && !done.empty()) errors.Line(prefix + done);
  return kExitOk;
}

// Pairs each folder operand with the name given for it. ParseOptions fills Operands and DiscNames
// together, so one index serves both. `first` is 0 for create and 1 for add, whose operand 0 is
// the catalogue. A folder without --name is passed on with an empty name.
std::vector<maintain::DiscSource> Folders(const Options& options, std::size_t first) {
  std::vector<maintain::DiscSource> discs;
  for (std::size_t i = first; i < options.Operands.size(); ++i) {
    discs.push_back({options.Operands[i], platform::ArgumentText(options.DiscNames[i])});
  }
  return discs;
}

// The disc names and references among the operands, from `first` on, in UTF-8.
std::vector<std::string> Names(const Options& options, std::size_t first) {
  std::vector<std::string> names;
  for (std::size_t i = first; i < options.Operands.size(); ++i) {
    names.push_back(platform::ArgumentText(options.Operands[i]));
  }
  return names;
}

// Reads the counts of `run`, so it tells something only after the maintain call that fills them.
// That is why Change sets `done` after `error` in each branch.
std::string CatalogueCounts(const cataloguer::CatalogueRun& run) {
  const cataloguer::CatalogueCounts& c = run.Counts;
  return Counted(c.Files, "file", "files") + " (" + SizeText(c.Bytes) + ") in " +
         Counted(c.Discs, "disc", "discs");
}

// Copies what was written to `from` (a temporary file) to `to`.
void CopyStream(std::FILE* from, std::FILE* to) {
  // The flush and rewind come first so that the reading starts at the beginning with all that was
  // written. A write that falls short ends the copy, since the rest would fail as well. Nothing is
  // returned, and Run asks about the state of the output at the end.
  std::fflush(from);
  std::rewind(from);
  char buffer[1 << 16];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, from)) > 0;) {
    if (std::fwrite(buffer, 1, n, to) != n) break;
  }
}

// Carries out the verbs that make or replace a catalogue. The flags are copied into ChangeOptions
// and CatalogueRun, one branch makes the maintain call, and Finish reports the outcome. In each
// branch `error` is empty on success, and `done` takes its figures from `run` and `report`.
int Change(const Options& options, std::FILE* out, LineWriter& errors, bool& changed) {
  const std::vector<std::string>& ops = options.Operands;
  const std::string& verb = options.Verb;
  maintain::ChangeOptions change;
  change.BreakLinks = options.BreakLinks;
  change.Salvage = options.Salvage;
  change.Wait = !options.NoWait;
  change.Backup = options.Backup;
  change.DryRun = options.DryRun;
  change.SameName = options.SameName;
  cataloguer::CatalogueRun run;
  run.FollowLinks = options.FollowLinks;
  run.Hash = options.Hash;
  // The hash verb is an update that must record fingerprints, so it falls back on xxh128 when
  // --hash did not name a kind. A plain update leaves the kind at None here, and a disc that has
  // fingerprints still keeps their kind.
  if (verb == "hash" && run.Hash == catalogue::HashKind::None)
    run.Hash = catalogue::HashKind::Xxh128;
  auto last = std::chrono::steady_clock::now();
  run.Progress = [&](std::uint64_t files) {
    const auto now = std::chrono::steady_clock::now();
    // At most one message a second, and none in the first, because `last` starts at the present
    // time. The lambda refers to locals of this function, which is sound as `run` ends with them.
    if (options.Quiet || now - last < std::chrono::seconds(1)) return;
    last = now;
    errors.Line(std::string(kProgramName) + ": " + std::to_string(files) + " files so far");
  };
  // Only a pointer is stored, so `run` has to outlive the maintain call. The same object then
  // supplies the counts for the summary and the problems that Finish prints.
  change.Cataloguing = &run;
  maintain::ChangeReport report;
  std::string error, done;
  if (verb == "create") {
    error = maintain::CreateCatalogue(options.Output, Folders(options, 0), change, report).Text();
    done = "catalogued " + CatalogueCounts(run) + " into " + options.Output + " (" +
           SizeText(report.Size) + ")";
  } else if (verb == "add") {
    error = maintain::AddDiscs(ops[0], Folders(options, 1), change, report).Text();
    done = "added " + CatalogueCounts(run) + " to " + ops[0] + ", which holds " +
           Counted(report.Discs, "disc", "discs") + " now (" + SizeText(report.Size) + ")";
  } else if (verb == "update" || verb == "hash") {
    // The report is printed once the change is made: a reader that goes
    // away (a pager quit) must not stop the change half way.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> held(std::tmpfile(), &std::fclose);
    // When no temporary file can be made, the report goes straight to the output instead of being
    // dropped. The copying further down is then skipped, as `held` is null.
    std::FILE* reportTo = held != nullptr ? held.get() : out;
    error = maintain::UpdateDisc(
                ops[0], platform::ArgumentText(ops[1]), ops[2], change, report,
                [&](const std::string& oldPath, const std::string& newPath) {
                  std::unique_ptr<across::Catalogue> before, after;
                  across::LoadForDiff(oldPath, newPath, before, after);
                  // The report needs both versions readable. If either one is not, it is left out
                  // and the callback simply returns, so the comparison does not decide the fate of
                  // the change.
                  if (!before->End().Usable() || !after->End().Usable()) return;
                  const catalogue::ReadGuards guards({&before->Map(), &after->Map()});
                  const across::DiffResult result = across::Diff(*before, *after, false);
                  // Asks about `out` and not `reportTo`: the text may pass through a temporary
                  // file, but it has to be formed for the place where it ends up.
                  across::WriteChanges(*before, *after, result, FormOf(options.Form), reportTo,
                                       platform::IsTerminal(out));
                })
                .Text();
    // Copies whatever the callback wrote, for a dry run as well, before Finish prints the summary.
    // The report therefore comes ahead of the line that sums it up.
    if (held != nullptr) CopyStream(held.get(), out);
    done = options.DryRun ? "dry run: " + ops[0] + " was not changed"
                          : "re-catalogued disc " + ops[1] + " of " + ops[0] + " from " + ops[2] +
                                ": " + CatalogueCounts(run);
    // `run.Hash` is looked at after the call, together with the number of files hashed. A dry run
    // leaves this part out, as its message says only that nothing was changed.
    if (!options.DryRun && run.Hash != catalogue::HashKind::None) {
      done += ", " + Counted(run.Counts.Hashed, "file", "files") + " fingerprinted (" +
              catalogue::HashKindName(run.Hash) + ")";
    }
  } else if (verb == "remove") {
    error = maintain::RemoveDiscs(ops[0], Names(options, 1), change, report).Text();
    // Operand 0 is the catalogue, so the number of discs named is one less than the operands:
    // `remove CAT.kvb A B` has three and says 2 discs.
    done = "removed " + Counted(ops.size() - 1, "disc", "discs") + " from " + ops[0] +
           ", which holds " + Counted(report.Discs, "disc", "discs") + " now";
  } else if (verb == "rename") {
    error = maintain::RenameDisc(ops[0], platform::ArgumentText(ops[1]),
                                 platform::ArgumentText(ops[2]), change, report)
                .Text();
    done = "renamed disc " + ops[1] + " of " + ops[0] + " to " + ops[2];
  } else if (verb == "merge") {
    error = maintain::MergeCatalogues(options.Output, ops, change, report).Text();
    done = "merged " + Counted(ops.size(), "catalogue", "catalogues") + " into " + options.Output +
           ": " + Counted(report.Discs, "disc", "discs") + " (" + SizeText(report.Size) + ")";
  } else if (verb == "extract") {
    error =
        maintain::ExtractDiscs(options.Output, ops[0], Names(options, 1), change, report).Text();
    done = "extracted " + Counted(report.Discs, "disc", "discs") + " of " + ops[0] + " into " +
           options.Output;
  }
  // Set before Finish runs, so that Run knows of the change even if printing the messages goes
  // wrong. It comes from the report and not from `error`, because a catalogue can have been
  // replaced although a later step failed.
  changed = report.Replaced;
  return Finish(options, error, report, run, done, errors);
}

// Help and version are answered before anything else, as ParseOptions lets them through without a
// verb or operands. Help wins when both are given. A verb not picked out below goes to Change, so
// a new verb that only reads needs its own line here.
int RunUnchecked(const Options& options, std::FILE* out, std::FILE* err, bool& changed) {
  if (options.Help) {
    std::fputs(kUsage, out);
    return kExitOk;
  }
  if (options.Version) {
    std::fprintf(out, "%s\n", VersionLine(kProgramName).c_str());
    return kExitOk;
  }
  LineWriter errors(err, platform::IsTerminal(err), out);
  if (options.Verb == "discs") return ListDiscs(options, out, errors);
  if (options.Verb == "check") return Check(options, out, errors);
  if (options.Verb == "verify") return Verify(options, out, err, errors);
  if (options.Verb == "sums") return Sums(options, out, errors);
  // Whoever stops reading, a change goes on to its end and says how it went.
  platform::KeepRunningWhenOutputCloses();
  return Change(options, out, errors, changed);
}

}  // namespace

// Works in two passes. The scan stores what each argument says and refuses what is wrong by
// itself, and the checks after it compare the whole with the verb's shape, so options may stand
// before or after the verb. On false, `error` holds the message and `options` may be half filled.
bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error) {
  options = Options{};
  ArgScanner scan(args);
  std::string pendingName;
  bool named = false, json = false, csv = false, output = false;
  while (scan.Next()) {
    if (scan.IsOperand()) {
      if (options.Verb.empty() && !options.Help && !options.Version) {
        if (!IsVerb(scan.Arg())) {
          return Fail(error, "unknown verb " + scan.Arg() +
                                 " (create, add, update, hash, remove, rename, merge, extract, "
                                 "discs, check, verify or sums)");
        }
        options.Verb = scan.Arg();
        continue;
      }
      options.Operands.push_back(scan.Arg());
      // Every operand gets an entry here, empty when no --name came before it, which keeps the two
      // lists the same length. `create -o X.kvb --name T a b` gives the operands a and b and the
      // names "T" and "". Clearing `named` lets a name serve one operand only.
      options.DiscNames.push_back(named ? pendingName : std::string());
      named = false;
      continue;
    }
    // Short options are turned into their long names at once, so the code below compares one
    // spelling. The messages use it too: a bare -o at the end is told that --output needs a value.
    const std::string name = scan.Name() == "-h"   ? std::string("--help")
                             : scan.Name() == "-o" ? std::string("--output")
                             : scan.Name() == "-q" ? std::string("--quiet")
                                                   : scan.Name();
    if (name == "--hash") {
      std::string algorithm = "xxh128";
      // Takes a value only when it is attached with "=". In `update --hash CAT.kvb T dir` the word
      // after --hash thus stays an operand and the kind is xxh128, while `--hash=sha256` selects
      // the other.
      if (scan.HasInlineValue()) scan.TakeValue(algorithm);
      if (!catalogue::HashKindOf(algorithm, options.Hash)) {
        return Fail(error, "unknown fingerprint " + algorithm + " (xxh128 or sha256)");
      }
      continue;
    }
    if (name == "--output" || name == "--name") {
      std::string value;
      if (!scan.TakeValue(value)) return Fail(error, "option " + name + " needs a value");
      if (name == "--output") {
        if (value.empty()) return Fail(error, "option --output needs a file name");
        options.Output = value;
        output = true;
      } else {
        if (value.empty()) return Fail(error, "option --name needs a name");
        // A second --name before any operand would silently replace the first, so it is refused,
        // and the message quotes the first name. One left over when the arguments end is caught
        // after the scan.
        if (named) return Fail(error, "--name " + pendingName + " names no DIR");
        pendingName = value;
        named = true;
      }
      continue;
    }
    // Maps each plain switch to the bool it sets, so a new one needs a single line here and, if it
    // suits only some verbs, a check below. --json and --csv go to locals first, because whether
    // both were given can only be judged once the scan is done.
    bool* flag = name == "--help"           ? &options.Help
                 : name == "--version"      ? &options.Version
                 : name == "--json"         ? &json
                 : name == "--csv"          ? &csv
                 : name == "--dry-run"      ? &options.DryRun
                 : name == "--same-name"    ? &options.SameName
                 : name == "--backup"       ? &options.Backup
                 : name == "--salvage"      ? &options.Salvage
                 : name == "--no-wait"      ? &options.NoWait
                 : name == "--break-links"  ? &options.BreakLinks
                 : name == "--follow-links" ? &options.FollowLinks
                 : name == "--bagit"        ? &options.Bagit
                 : name == "--quiet"        ? &options.Quiet
                                            : nullptr;
    if (flag == nullptr) return Fail(error, "unknown option " + scan.Arg());
    // A switch written with a value, such as --backup=no, is refused, as it would otherwise be
    // switched on whatever the value says.
    if (scan.HasInlineValue()) return Fail(error, "option " + name + " takes no value");
    *flag = true;
  }
  // Skips the checks below, so `kvbcat --help` passes without a verb. Errors met during the scan,
  // such as an unknown option, have been returned by now even when --help was given too.
  if (options.Help || options.Version) return true;
  if (options.Verb.empty()) return Fail(error, "a verb is needed");
  const VerbShape shape = ShapeOf(options.Verb);
  const std::string verb = options.Verb;
  if (named) return Fail(error, "--name " + pendingName + " names no DIR");
  if (json && csv) return Fail(error, "--json and --csv exclude each other");
  if ((json || csv) && !shape.Form) return Fail(error, verb + " takes no --json or --csv");
  options.Form = json ? Format::Json : csv ? Format::Csv : Format::Text;
  // One comparison covers both faults: create without -o, and add with it. The verb's shape then
  // tells which message fits.
  if (shape.Output != output) {
    return Fail(error, shape.Output ? verb + " needs -o OUT.kvb" : verb + " takes no -o");
  }
  if (options.DryRun && verb != "update") return Fail(error, "only update takes --dry-run");
  if (options.SameName && verb != "add") return Fail(error, "only add takes --same-name");
  if (!shape.Change &&
      (options.Backup || options.Salvage || options.NoWait || options.BreakLinks)) {
    return Fail(error, verb +
                           " changes nothing: it takes no --backup, --salvage, --no-wait or "
                           "--break-links");
  }
  // Allows --hash for the verbs that record fingerprints and for sums, where it selects the kind
  // to list. verify is shut out by name although its shape has Cataloguing, since it compares by
  // what the disc's records hold.
  if (options.Hash != catalogue::HashKind::None && !(shape.Cataloguing && verb != "verify") &&
      verb != "sums") {
    return Fail(error, verb + " takes no --hash");
  }
  if (options.Bagit && verb != "sums") return Fail(error, "only sums takes --bagit");
  if (!shape.Cataloguing && options.FollowLinks) {
    return Fail(error, verb + " catalogues no folder: it takes no --follow-links");
  }
  const std::size_t count = options.Operands.size();
  // A Most of 0 switches off the upper test. `rename CAT.kvb A` has 2 operands where 3 are needed
  // and is told "takes 3", while `extract -o X.kvb CAT.kvb` has 1 and is told "takes at least 2".
  if (count < shape.Least || (shape.Most != 0 && count > shape.Most)) {
    return Fail(error, verb + " takes " +
                           (shape.Most == shape.Least ? std::to_string(shape.Least)
                            : shape.Most == 0         ? "at least " + std::to_string(shape.Least)
                                                      : std::to_string(shape.Least)) +
                           " " + Noun(shape.Least, "operand") + "; " + std::to_string(count) +
                           " given");
  }
  for (std::size_t i = 0; i < count; ++i) {
    // Tells whether operand i is a folder that makes a disc: any operand for create, but for add
    // only those after the catalogue. `add --name T CAT.kvb dir` is therefore refused, because the
    // name fell to the catalogue.
    const bool folder = shape.Names && (verb == "create" || i > 0);
    if (!options.DiscNames[i].empty() && !folder) {
      return Fail(error, "--name names the disc of the DIR that follows it");
    }
  }
  return true;
}

// Runs the parsed options inside RunGuarded and then checks the output stream, whose failure
// overrides the status of the verb. `changed` lives out here and is passed by reference, so what
// Change stored in it is still known if the call ends early.
int Run(const Options& options, std::FILE* out, std::FILE* err) {
  bool changed = false;
  const int status =
      RunGuarded(kProgramName, err, [&] { return RunUnchecked(options, out, err, changed); });
  const std::string problem = OutputProblem(out);
  if (problem.empty()) return status;
  // Output that did not arrive is a failure (1), never a usage error (2);
  // and a change that was made is said to be made.
  const std::string catalogue =
      !options.Output.empty() ? options.Output
                              : (options.Operands.empty() ? std::string() : options.Operands[0]);
  // Says what became of the catalogue before naming the problem. With -o the file is new and "was
  // written", otherwise operand 0 "was changed". When nothing was replaced, only the problem
  // itself is printed.
  std::fprintf(
      err, "%s: %s%s\n", kProgramName,
      changed ? (catalogue + (options.Output.empty() ? " was changed, but " : " was written, but "))
                    .c_str()
              : "",
      problem.c_str());
  return kExitFailed;
}

}  // namespace kvb::cat
