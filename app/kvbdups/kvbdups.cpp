/*
 * Searches one or more catalogues together for files stored more than once, files stored once, or
 * folders with the same content. ParseOptions fills Options and refuses combinations that
 * contradict each other; Run then wraps RunUnguarded. That drops repeated catalogues, loads the
 * rest, picks one of three searches, lets its writer print the result and derives the exit status
 * from whether anything was found. Search and writing share the loaded catalogues, whose mappings
 * stay guarded through both.
 */
#include "app/kvbdups/kvbdups.h"

#include <algorithm>
#include <exception>

#include "across/copies_report.h"
#include "app/common/ConsoleProgram.h"
#include "app/common/InOrder.h"
#include "app/common/platform_programs.h"
#include "rows/Rows.h"
#include "store/kvb_query.h"
#include "store/platform_folders.h"
#include "text/ConsoleText.h"

namespace kvb::dups {

// The escapes are the UTF-8 bytes of an accented letter in lower and upper case. A hex escape
// takes in every hex digit that follows, so the character after one must not be a digit or a
// letter from A to F.
const char* const kUsage =
    "Usage: kvbdups [options] CATALOGUE...\n"
    "\n"
    "Finds the files stored more than once across all given catalogues (and\n"
    "within one), or with --single the files stored only once.\n"
    "\n"
    "What makes two files copies (default: the same name, letter case ignored\n"
    "(also of accented letters: \xC3\xA9 = \xC3\x89), and the same size):\n"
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

}  // namespace

// Collects the options in one pass and checks combinations afterwards, so --json before --csv
// fails just as the reverse does. After a failure the options are left partly filled.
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
    // These two take a value, so they are handled before the flag table, which refuses one.
    if (name == "--min-size" || name == "--top") {
      std::string value;
      if (!scan.TakeValue(value)) return Fail(error, "option " + name + " needs a value");
      std::uint32_t number = 0;
      if (name == "--min-size") {
        // The number is 32 bits wide: 4294967295 is the largest, so 4G, which is one more, does
        // not fit.
        if (!ParseRecordSize(value, number)) {
          return Fail(error, "option --min-size needs a byte count such as 4096, 64K or 2G " +
                                 std::string("(at most 4294967295), not '") + value + "'");
        }
        options.Rules.MinSize = number;
        // Remembered apart from the number, because --min-size 1M equals the default and still has
        // to be refused without --size-only.
        minSizeGiven = true;
      } else {
        // Read with the same number syntax as --min-size, so --top 1K asks for 1024 groups.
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
  // Help and version need no catalogue and skip the checks below, but an unknown option beside
  // them has already failed.
  if (options.Help || options.Version) return true;
  const across::KeyRules& rules = options.Rules;
  if (json && csv) return Fail(error, "--json and --csv exclude each other");
  options.Output = json ? Format::Json : csv ? Format::Csv : Format::Text;
  if (minSizeGiven && !rules.SizeOnly) return Fail(error, "--min-size needs --size-only");
  // With both --case and --stamp the message names only --case; once that is removed, the next run
  // names the other.
  if (rules.SizeOnly && (rules.Case || rules.Stamp)) {
    return Fail(error, std::string(rules.Case ? "--case" : "--stamp") +
                           " cannot be combined with --size-only, which compares sizes alone");
  }
  // A --top beside --folders passes, since the folder search lists groups too.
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
  // An entry equal to its own index marks the first mention of a file. For a, b, a the entries are
  // 0, 1, 0: a and b are loaded, and the third is reported as read once. That is a notice and
  // leaves the exit status alone.
  for (std::size_t i = 0; i < first.size(); ++i) {
    if (first[i] == i) {
      paths.push_back(options.Catalogues[i]);
      continue;
    }
    errors.Line(std::string(kProgramName) + ": " + options.Catalogues[i] +
                ": the same catalogue as " + options.Catalogues[first[i]] + ": read once");
  }
  const across::Catalogues catalogues = across::LoadForKeys(paths, options.Rules);
  // A catalogue that fails to load does not end the run; the others are still searched, and the
  // flag counts only if nothing is found.
  bool failed = false;
  for (const auto& catalogue : catalogues) {
    const std::string problem = across::LoadProblem(*catalogue);
    if (problem.empty()) continue;
    failed = true;
    errors.Line(std::string(kProgramName) + ": " + catalogue->Path() + ": " + problem);
  }
  const RowForm form = options.Output == Format::Json  ? RowForm::Json
                       : options.Output == Format::Csv ? RowForm::Csv
                                                       : RowForm::Text;
  // Output and errors can go to different places, so each stream is tested for itself.
  const bool terminal = platform::IsTerminal(out);
  bool found = false;
  {
    // Names are read back from the mappings and used after: every use is guarded.
    std::vector<const catalogue::Mapping*> mappings;
    for (const auto& catalogue : catalogues) mappings.push_back(&catalogue->Map());
    const catalogue::ReadGuards guards(mappings);
    // Each branch calls its writer even for an empty result; only found tells the difference
    // afterwards.
    if (options.Single) {
      const across::SingleResult result = across::FindSingles(catalogues, options.Rules);
      across::WriteSingles(catalogues, result, form, out, terminal);
      found = result.Files > 0;
    } else if (options.Rules.Folders) {
      const std::vector<across::FolderGroup> groups = across::FindSameFolders(catalogues);
      // The limit goes to the writer, not to the search, so found is judged on all groups.
      across::WriteSameFolders(catalogues, groups, options.Top, form, out, terminal);
      found = !groups.empty();
    } else {
      const across::CopyResult result = across::FindCopies(catalogues, options.Rules);
      across::WriteCopies(catalogues, result, options.Rules, options.Top, form, out, terminal);
      found = !result.Groups.empty();
    }
  }
  // Asked after the block because names are read back during the search and the writing.
  for (const auto& catalogue : catalogues) {
    const std::string problem = across::ReadBackProblem(*catalogue);
    if (!problem.empty())
      errors.Line(std::string(kProgramName) + ": " + catalogue->Path() + ": " + problem);
  }
  // Unlike in kvbdiff, a find outranks a catalogue that failed to load. With one of two catalogues
  // missing, copies within the other give 0 and no copies give 2; with both loaded and no copies
  // the status is 1.
  if (found) return 0;
  return failed ? 2 : 1;
}

}  // namespace

// The search and its writing are over before CheckedOutput is entered with the resulting status.
int Run(const Options& options, std::FILE* out, std::FILE* err) {
  return CheckedOutput(kProgramName, out, err, RunGuarded(kProgramName, err, [&] {
                         return RunUnguarded(options, out, err);
                       }));
}

}  // namespace kvb::dups
