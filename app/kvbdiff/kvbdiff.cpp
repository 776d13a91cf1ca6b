/*
 * Checks a command line that names two catalogues, then compares them and turns the result into an
 * exit status. ParseOptions fills Options, which Run takes afterwards. Run wraps RunUnguarded,
 * which loads both catalogues, names load problems on the error stream, compares and writes the
 * changes, and then asks for problems met while names were read back. A problem at either point
 * makes the status 2, whatever the comparison found.
 */
#include "app/kvbdiff/kvbdiff.h"

#include <exception>
#include <memory>
#include <optional>

#include "across/changes.h"
#include "across/changes_report.h"
#include "across/textout.h"
#include "app/common/ConsoleProgram.h"
#include "app/common/platform_programs.h"
#include "catalogue/path.h"
#include "rows/Rows.h"
#include "stats/sizetext.h"
#include "stats/stamptext.h"
#include "store/platform_folders.h"
#include "text/ConsoleText.h"

namespace kvb::diff {

// A const at namespace scope has internal linkage by default; the extern declaration in kvbdiff.h,
// included above, makes this one visible to main.cpp. The exit statuses described here have to
// stay in step with RunUnguarded.
const char* const kUsage =
    "Usage: kvbdiff [options] OLD NEW\n"
    "\n"
    "Says what changed from the catalogue OLD to the catalogue NEW of the same\n"
    "discs. Discs are matched by name (the k-th disc of a name in OLD with the\n"
    "k-th of that name in NEW), then folders and files by their path within the\n"
    "disc (byte for byte). Reported: discs, folders and files added and removed,\n"
    "files changed (size or stamp) and files moved (same name, size and stamp,\n"
    "another folder), with a summary per disc.\n"
    "\n"
    "  --by-number     match discs by their number instead of their name\n"
    "  --json          JSON Lines: one object per change, per disc and in total\n"
    "  --csv           CSV with a header row, one row per change\n"
    "                  Output is UTF-8, names decoded from code page 1252.\n"
    "  -h, --help      this text\n"
    "  --version       print the version\n"
    "  --              every later argument is a catalogue\n"
    "\n"
    "Exit status, as diff's: 0 when nothing changed, 1 when anything did, 2 for\n"
    "trouble: a usage error, or a catalogue that could not be read whole (it is\n"
    "named on standard error; of a damaged one, what comes before the damage is\n"
    "compared and reported).\n";

namespace {

bool Fail(std::string& error, std::string message) {
  error = std::move(message);
  return false;
}

}  // namespace

bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error) {
  options = Options{};
  bool json = false, csv = false;
  std::vector<std::string> catalogues;
  ArgScanner scan(args);
  while (scan.Next()) {
    if (scan.IsOperand()) {
      catalogues.push_back(scan.Arg());
      continue;
    }
    const std::string name = scan.Name() == "-h" ? std::string("--help") : scan.Name();
    bool* flag = name == "--help"        ? &options.Help
                 : name == "--version"   ? &options.Version
                 : name == "--by-number" ? &options.ByNumber
                 : name == "--json"      ? &json
                 : name == "--csv"       ? &csv
                                         : nullptr;
    // The name is tested before the value, so --bogus=1 is reported as unknown, with its value,
    // and --by-number=1 as taking none.
    if (flag == nullptr) return Fail(error, "unknown option " + scan.Arg());
    if (scan.HasInlineValue()) return Fail(error, "option " + name + " takes no value");
    *flag = true;
  }
  // Help and version need no catalogues, so they skip the remaining checks; an unknown option
  // beside them has already failed above.
  if (options.Help || options.Version) return true;
  if (json && csv) return Fail(error, "--json and --csv exclude each other");
  options.Output = json ? Format::Json : csv ? Format::Csv : Format::Text;
  if (catalogues.size() != 2) {
    return Fail(error, "two catalogues are needed, OLD and NEW; " +
                           std::to_string(catalogues.size()) + " given");
  }
  options.Old = catalogues[0];
  options.New = catalogues[1];
  return true;
}

namespace {

int RunUnguarded(const Options& options, std::FILE* out, std::FILE* err) {
  std::unique_ptr<across::Catalogue> before, after;
  // Both pointers are dereferenced below without a test, so they have to be set even when a file
  // could not be opened; the problem is then held by the catalogue itself.
  across::LoadForDiff(options.Old, options.New, before, after);
  bool failed = false, unusable = false;
  LineWriter errors(err, platform::IsTerminal(err));
  for (const across::Catalogue* catalogue : {before.get(), after.get()}) {
    const std::string problem = across::LoadProblem(*catalogue);
    if (problem.empty()) continue;
    failed = true;
    // A damaged catalogue sets only failed and is still compared up to the damage; one without
    // usable content sets unusable as well. The loop goes on either way, so problems of both
    // catalogues are named.
    unusable = unusable || !catalogue->End().Usable();
    errors.Line(std::string(kProgramName) + ": " + catalogue->Path() + ": " + problem);
  }
  // Against a catalogue that could not be read every disc would look added or removed.
  if (unusable) return 2;
  // Declared outside the block because the exit status needs it after the guards are gone.
  across::DiffResult result;
  {
    // Names read from the mappings are compared and written after: every use is guarded.
    const catalogue::ReadGuards guards({&before->Map(), &after->Map()});
    result = across::Diff(*before, *after, options.ByNumber);
    const RowForm form = options.Output == Format::Json  ? RowForm::Json
                         : options.Output == Format::Csv ? RowForm::Csv
                                                         : RowForm::Text;
    across::WriteChanges(*before, *after, result, form, out, platform::IsTerminal(out));
  }
  // Asked only now because names are read while comparing and writing; changes may already be
  // written when a problem shows here.
  for (const across::Catalogue* catalogue : {before.get(), after.get()}) {
    const std::string problem = across::ReadBackProblem(*catalogue);
    if (problem.empty()) continue;
    failed = true;
    errors.Line(std::string(kProgramName) + ": " + catalogue->Path() + ": " + problem);
  }
  // As diff and cmp: trouble outranks a difference, so scripts never take a
  // partial comparison for a whole one.
  if (failed) return 2;
  return result.Changes.empty() ? 0 : 1;
}

}  // namespace

// The guarded run is an argument, so it is finished before CheckedOutput is entered with its
// status.
int Run(const Options& options, std::FILE* out, std::FILE* err) {
  return CheckedOutput(kProgramName, out, err, RunGuarded(kProgramName, err, [&] {
                         return RunUnguarded(options, out, err);
                       }));
}

}  // namespace kvb::diff
