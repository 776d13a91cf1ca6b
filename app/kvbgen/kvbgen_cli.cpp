/*
 * Turns a kvbgen command line into a new data set, or into help, the version or a list of
 * examples. RunKvbgen takes the first argument as the command, ParseOptions gathers the rest into
 * one Options, and Check decides whether they suit that command. The Run functions rely on that
 * order: they dereference optional values and index operands without testing them again. Catalogue
 * and synth also test the output path before the work starts and hand it a callback into Progress.
 * Faults in the arguments end in Usage and failures of the work in Failed, each with its own exit
 * status.
 */
#include "app/kvbgen/kvbgen_cli.h"

#include <charconv>
#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <set>

#include "app/common/ProgramVersion.h"
#include "app/kvbgen/kvbgen_examples.h"
#include "cataloguer/catalogue_folder.h"
#include "maintain/change.h"
#include "stats/sizetext.h"
#include "store/kvb_io.h"
#include "testing/synth.h"
#include "text/Counted.h"
#include "writer/kvbwriter.h"

namespace kvb::gen {

using cataloguer::CatalogueCounts;
using cataloguer::CatalogueRun;

namespace {

// Printed alone after a fault in the arguments, and ahead of kHelp when help is asked for.
constexpr const char* kUsage =
    "Usage: kvbgen catalogue -o OUT.kvb [-q] [--follow-links] [--name NAME] DIR...\n"
    "  or:  kvbgen synth -o OUT.kvb --files N [--discs D] [--seed S] [-q]\n"
    "  or:  kvbgen example NAME -o OUT.kvb\n"
    "  or:  kvbgen example --list\n"
    "  or:  kvbgen --help | --version\n";

// Starts with an empty line because it is written straight after kUsage. The limits and defaults
// are spelled out as text, so a change to kMaxSynthFiles, or to the defaults in RunSynth, has to
// be repeated here.
constexpr const char* kHelp =
    "\n"
    "Writes a new data set file. An existing OUT.kvb is never overwritten.\n"
    "\n"
    "  catalogue   one disc per DIR, holding its folders and files as found,\n"
    "              sorted by name, with modification times in local time.\n"
    "              Names are stored in code page 1252, the data sets' code\n"
    "              page: a character it cannot hold becomes ?, and a warning\n"
    "              names such files. Each disc is named after its DIR's base\n"
    "              name, or by --name. Symbolic links are not followed (as du\n"
    "              and find do): they are counted, not recorded. Sizes of\n"
    "              4 GiB or more are recorded as 4294967295 (the field's\n"
    "              limit). A time before 1980 or after 2107 cannot be\n"
    "              stored: such a file is recorded without a time (shown\n"
    "              empty, null in JSON), and a warning counts them. What\n"
    "              cannot be read is left out; warnings are grouped by kind\n"
    "              at the end, with the first few paths.\n"
    "  synth       a synthetic catalogue of exactly N files (nested folders,\n"
    "              a realistic mix of names, extensions and sizes) over D discs\n"
    "              (default: one disc per 10000 files). The same N, D and seed S\n"
    "              (default 1) give the same bytes.\n"
    "  example     one of the bundled example data sets (examples/), byte for\n"
    "              byte; --list names them, one per line.\n"
    "\n"
    "  -o, --output FILE  the data set to create, in a folder that exists; name\n"
    "                     it *.kvb, the files kvbstats -kvbdir lists\n"
    "      --name NAME    catalogue: the name of the disc of the DIR that\n"
    "                     follows: 1 to 159 characters, no control character\n"
    "                     such as a tab (a DIR whose base name is not such a\n"
    "                     name needs one)\n"
    "      --follow-links catalogue: record a link to a file as that file and\n"
    "                     a link to a folder as that folder, except one that\n"
    "                     leads back into a folder above it\n"
    "      --files N      synth: file records to make (at most 50000000)\n"
    "      --discs D      synth: discs to spread them over\n"
    "      --seed S       synth: seed of the generator\n"
    "      --list         example: name the examples instead of writing one\n"
    "  -q, --quiet        no progress, warnings or summary on standard error;\n"
    "                     errors are always shown\n"
    "  -h, --help         print this help\n"
    "      --version      print the version\n"
    "\n"
    "Exit status: 0 written, 1 failed, 2 bad arguments.\n";

// The optional fields stay empty until their option is given, so --seed 0 or --discs 0 can be told
// from no option at all. When an option that sets one of them is repeated, the last value wins.
struct Options {
  std::string Command;
  std::optional<std::string> Output;
  std::optional<std::uint64_t> Files;
  std::optional<std::uint64_t> Discs;
  std::optional<std::uint64_t> Seed;
  bool Quiet = false;
  bool Help = false;
  bool Version = false;
  bool List = false;
  bool FollowLinks = false;
  std::vector<std::string> Operands;
  std::vector<std::string> DiscNames;  // one per operand: its --name, or ""
  std::set<std::string> Seen;          // long names of the options given
};

// A plain decimal number: digits only, no sign, no overflow.
bool ParseNumber(const std::string& text, std::uint64_t& value) {
  // The digit test comes first because from_chars alone would stop at the first other character
  // and still report success: "12x" would give 12. Overflow is left to from_chars, so
  // 18446744073709551615 passes and 18446744073709551616 is refused.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// Fills `options` from the arguments after the command; false with `problem` set on a fault.
bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& problem) {
  // Set by "--": from then on each argument is an operand, even one that starts with a dash or is
  // another "--".
  bool operandsOnly = false;
  std::optional<std::string> discName;  // a --name waiting for its DIR
  // Starts at 1 because args[0] is the command, already taken by RunKvbgen.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // The size test makes an empty argument and a lone "-" operands, and it also keeps arg[0] from
    // being read on an empty string.
    if (operandsOnly || arg.size() < 2 || arg[0] != '-') {
      options.Operands.push_back(arg);
      // Pushed together with the operand so that both vectors keep the same length and index. For
      // "A --name X B" the operands are A and B and the names are "" and "X"; the reset stops X
      // from carrying over to a later DIR.
      options.DiscNames.push_back(discName.value_or(""));
      discName.reset();
      continue;
    }
    if (arg == "--") {
      operandsOnly = true;
      continue;
    }
    std::string name = arg;
    std::optional<std::string> inlineValue;
    // Only long options may carry a value after "=", and the split is at the first one:
    // "--output=a=b" gives the value "a=b". A short form such as "-o=x" stays whole and is refused
    // below as unknown.
    if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      inlineValue = arg.substr(eq + 1);
    }
    // Short forms are mapped to long ones before anything compares or records the name, so the
    // code below and Check need to know only the long names.
    if (name == "-o") name = "--output";
    if (name == "-q") name = "--quiet";
    if (name == "-h") name = "--help";

    const bool takesValue = name == "--output" || name == "--files" || name == "--discs" ||
                            name == "--seed" || name == "--name";
    const bool isFlag = name == "--quiet" || name == "--help" || name == "--version" ||
                        name == "--list" || name == "--follow-links";
    if (!takesValue && !isFlag) {
      problem = "unknown option '" + arg + "'";
      return false;
    }
    // Recorded for flags and value options alike, before the value is looked at; Check later
    // compares these names with what the command accepts.
    options.Seen.insert(name);
    if (isFlag) {
      if (inlineValue) {
        problem = "option " + name + " takes no value";
        return false;
      }
      if (name == "--quiet") options.Quiet = true;
      if (name == "--help") options.Help = true;
      if (name == "--version") options.Version = true;
      if (name == "--list") options.List = true;
      if (name == "--follow-links") options.FollowLinks = true;
      continue;
    }
    std::string value;
    if (inlineValue) {
      value = *inlineValue;
    } else if (i + 1 < args.size()) {
      // The next argument is taken as it stands, even if it starts with a dash, and the index
      // moves on so that the loop does not read it again.
      value = args[++i];
    } else {
      problem = "option " + name + " needs a value";
      return false;
    }
    if (name == "--output") {
      // Reached by "--output=" or by an empty argument after -o.
      if (value.empty()) {
        problem = "option --output needs a file name";
        return false;
      }
      options.Output = value;
      continue;
    }
    if (name == "--name") {
      if (value.empty()) {
        problem = "option --name needs a disc name";
        return false;
      }
      // A name waits for exactly one DIR, so a second one before that DIR is a fault rather than a
      // replacement.
      if (discName) {
        problem = "two --name options before one DIR ('" + *discName + "', '" + value + "')";
        return false;
      }
      discName = value;
      continue;
    }
    // Only --files, --discs and --seed get this far, since the other value options have already
    // continued the loop. Ranges are left to Check.
    std::uint64_t number = 0;
    if (!ParseNumber(value, number)) {
      problem = "option " + name + " needs a whole number, not '" + value + "'";
      return false;
    }
    if (name == "--files") options.Files = number;
    if (name == "--discs") options.Discs = number;
    if (name == "--seed") options.Seed = number;
  }
  // A name still waiting after the last argument has no DIR to belong to.
  if (discName) {
    problem = "--name '" + *discName + "' names the disc of the DIR after it, but none follows";
    return false;
  }
  return true;
}

// Reports the files made so far, at most once a second, and only once a run takes that long.
class Progress {
 public:
  // The clock starts at construction, so the first progress line comes at least a second later.
  // The stream is held by reference and must outlive this object.
  Progress(std::ostream& err, bool quiet)
      : err_(err), quiet_(quiet), last_(std::chrono::steady_clock::now()) {}

  void Files(std::uint64_t files) {
    if (quiet_) return;
    const auto now = std::chrono::steady_clock::now();
    // A steady clock keeps the interval right when the system time is changed during a run. Calls
    // that come too early return without touching last_, so the second is counted from the last
    // line written.
    if (now - last_ < std::chrono::seconds(1)) return;
    last_ = now;
    err_ << "kvbgen: " << files << " files so far\n" << std::flush;
  }

  void Summary(const std::string& path, std::uint64_t discs, std::uint64_t folders,
               std::uint64_t files, std::size_t bytes) {
    if (quiet_) return;
    err_ << "kvbgen: wrote " << path << ": " << Counted(discs, "disc") << ", "
         << Counted(folders, "folder") << ", " << Counted(files, "file") << ", "
         << Counted(bytes, "byte") << "\n";
  }

  // The grouped warnings, then what the data set holds.
  void CatalogueSummary(const std::string& path, const CatalogueRun& run, std::size_t bytes) {
    // Quiet drops the warnings along with the summary; errors go through Failed, which does not
    // look at this flag.
    if (quiet_) return;
    for (const std::string& line : run.Problems.Lines()) Warning(line);
    const CatalogueCounts& c = run.Counts;
    err_ << "kvbgen: catalogued " << Counted(c.Files, "file", "files") << " ("
         << SizeToText(static_cast<std::int64_t>(c.Bytes)) << ") in "
         << Counted(c.Discs, "disc", "discs") << " into " << path << " ("
         << SizeToText(static_cast<std::int64_t>(bytes)) << ")";
    if (c.LinksSkipped > 0) {
      err_ << "; " << Counted(c.LinksSkipped, "symbolic link", "symbolic links")
           << " not followed (--follow-links follows them)";
    }
    err_ << "\n";
  }

  void Warning(const std::string& message) {
    if (!quiet_) err_ << "kvbgen: warning: " << message << "\n";
  }

 private:
  std::ostream& err_;
  bool quiet_;
  std::chrono::steady_clock::time_point last_;
};

// Returns the exit status so that a caller can report and leave in one statement.
int Failed(std::ostream& err, const std::string& message) {
  err << "kvbgen: " << message << "\n";
  return kExitFailed;
}

// Refuses early, before a long walk, an output that is there already or whose
// folder is not: "" when it can be written, else why not.
std::string OutputProblem(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // symlink_status looks at the link itself, so a link whose target is missing still counts as an
  // existing output.
  if (fs::exists(fs::symlink_status(path, ec))) return path + ": exists already, not overwritten";
  const fs::path folder = fs::path(path).parent_path();
  // A bare name such as "out.kvb" has no parent part and goes into the current folder, which needs
  // no test.
  if (folder.empty()) return "";
  // Unlike the test above, status follows links, so a link to a folder is accepted as the output
  // folder.
  const fs::file_status status = fs::status(folder, ec);
  if (!fs::exists(status))
    return path + ": cannot write: folder " + folder.string() + " does not exist";
  if (!fs::is_directory(status)) {
    return path + ": cannot write: " + folder.string() + " is not a folder";
  }
  return "";
}

// Whether kvbstats -kvbdir will list the file: its mask "*.kvb" ignores ASCII letter case.
bool HasKvbExtension(const std::string& path) {
  // Without this test size() - 4 would wrap round for a shorter path and substr would throw.
  if (path.size() < 4) return false;
  std::string ext = path.substr(path.size() - 4);
  // Folds only A to Z, independent of the locale: "Data.KVB" yields ".kvb" and matches.
  for (char& c : ext) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return ext == ".kvb";
}

bool Save(const std::string& path, const std::vector<std::uint8_t>& bytes, std::ostream& err) {
  std::string error;
  if (writer::SaveNewFile(path, bytes, &error)) return true;
  // The status from Failed is dropped here; callers turn the false into kExitFailed themselves.
  Failed(err, error);
  return false;
}

// Every command that writes a catalogue warns alike about its name.
void WarnOfTheName(const std::string& path, Progress& progress) {
  if (!HasKvbExtension(path)) {
    progress.Warning(path + " does not end in .kvb: kvbstats -kvbdir lists only *.kvb files");
  }
}

int RunCatalogue(const Options& options, std::ostream& err) {
  const std::string& path = *options.Output;
  if (const std::string problem = OutputProblem(path); !problem.empty()) {
    return Failed(err, problem);
  }
  Progress progress(err, options.Quiet);
  WarnOfTheName(path, progress);

  // The callback refers to progress and change will point at run, so both must live until
  // CreateCatalogue returns. The summary afterwards reads its counts and problems from this same
  // run.
  CatalogueRun run;
  run.FollowLinks = options.FollowLinks;
  run.Progress = [&progress](std::uint64_t files) { progress.Files(files); };
  // The same code as kvbcat create: written beside, put in place whole.
  std::vector<maintain::DiscSource> discs;
  for (std::size_t i = 0; i < options.Operands.size(); ++i) {
    // Pairs each DIR with the name at the same index, "" where no --name preceded it.
    discs.push_back({options.Operands[i], options.DiscNames[i]});
  }
  maintain::ChangeOptions change;
  change.Cataloguing = &run;
  maintain::ChangeReport report;
  // An empty text means success; anything else is the message to show.
  if (const std::string error = maintain::CreateCatalogue(path, discs, change, report).Text();
      !error.empty()) {
    return Failed(err, error);
  }
  progress.CatalogueSummary(path, run, report.Size);
  return kExitOk;
}

int RunSynth(const Options& options, std::ostream& err) {
  const std::string& path = *options.Output;
  if (const std::string problem = OutputProblem(path); !problem.empty()) {
    return Failed(err, problem);
  }

  Progress progress(err, options.Quiet);
  WarnOfTheName(path, progress);
  synth::SynthOptions synthOptions;
  synthOptions.Files = *options.Files;
  // Without --discs the file count is divided by 10000 and rounded up, with at least one disc:
  // 10000 files give 1, 10001 give 2, and 0 files still give 1. A given --discs has passed the
  // range test in Check before it is narrowed to 32 bits.
  synthOptions.Discs = static_cast<std::uint32_t>(
      options.Discs ? *options.Discs : std::max<std::uint64_t>(1, (*options.Files + 9999) / 10000));
  synthOptions.Seed = options.Seed.value_or(1);
  synthOptions.Progress = [&progress](std::uint64_t files) { progress.Files(files); };
  synth::SynthCounts counts;
  // The whole data set is built in memory first, so the output file is not touched until
  // generation has finished.
  const std::vector<std::uint8_t> bytes = synth::SynthCatalogue(synthOptions, &counts);
  if (!Save(path, bytes, err)) return kExitFailed;
  progress.Summary(path, counts.Discs, counts.Folders, counts.Files, bytes.size());
  return kExitOk;
}

int RunExample(const Options& options, std::ostream& out, std::ostream& err) {
  if (options.List) {
    // The names go to standard output, not to the error stream, so they can be piped.
    for (const std::string& name : ExampleNames()) out << name << "\n";
    return kExitOk;
  }
  std::vector<std::uint8_t> bytes;
  // Check has counted the operands but not looked the name up, so an unknown example counts as a
  // failed run, not as a usage error.
  if (!ExampleBytes(options.Operands[0], bytes)) {
    return Failed(err,
                  "no example named '" + options.Operands[0] + "' (see kvbgen example --list)");
  }
  Progress progress(err, options.Quiet);
  WarnOfTheName(*options.Output, progress);
  return Save(*options.Output, bytes, err) ? kExitOk : kExitFailed;
}

int Usage(std::ostream& err, const std::string& problem) {
  err << "kvbgen: " << problem << "\n" << kUsage << "Try 'kvbgen --help' for more.\n";
  return kExitUsage;
}

// The fault in `options` for their command, or "" when there is none.
std::string Check(const Options& options) {
  // Options each command accepts besides --quiet, --help and --version.
  const std::set<std::string> allowed =
      options.Command == "synth" ? std::set<std::string>{"--output", "--files", "--discs", "--seed"}
      : options.Command == "catalogue"
          ? std::set<std::string>{"--output", "--name", "--follow-links"}
          : std::set<std::string>{"--output", "--list"};
  for (const std::string& name : options.Seen) {
    if (name != "--quiet" && name != "--help" && name != "--version" && allowed.count(name) == 0) {
      return "option " + name + " does not apply to '" + options.Command + "'";
    }
  }
  // Must come before the output test, because listing the examples needs neither -o nor a name.
  if (options.Command == "example" && options.List) return "";
  if (!options.Output) return "no output file given (-o OUT.kvb)";
  if (options.Command == "catalogue") {
    return options.Operands.empty() ? "no folder to catalogue given" : "";
  }
  if (options.Command == "example") {
    return options.Operands.size() == 1 ? "" : "give exactly one example name";
  }
  // Only synth is left from here on.
  if (!options.Operands.empty()) return "synth takes no operand '" + options.Operands[0] + "'";
  if (!options.Files) return "synth needs --files N";
  // Tested before RunSynth uses the count to work out the default number of discs.
  if (*options.Files > synth::kMaxSynthFiles) {
    return "--files is at most " + std::to_string(synth::kMaxSynthFiles);
  }
  if (options.Discs && (*options.Discs < 1 || *options.Discs > synth::kMaxSynthDiscs)) {
    return "--discs must be from 1 to " + std::to_string(synth::kMaxSynthDiscs);
  }
  return "";
}

}  // namespace

int RunKvbgen(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) return Usage(err, "no command given");
  Options options;
  options.Command = args[0];
  // The command is compared as typed because ParseOptions never sees args[0] and so cannot map
  // "-h" to its long form.
  if (options.Command == "--help" || options.Command == "-h" || options.Command == "help") {
    out << kUsage << kHelp;
    return kExitOk;
  }
  if (options.Command == "--version") {
    out << VersionLine("kvbgen") << "\n";
    return kExitOk;
  }
  if (options.Command != "catalogue" && options.Command != "synth" &&
      options.Command != "example") {
    return Usage(err, "unknown command '" + options.Command + "'");
  }
  std::string problem;
  if (!ParseOptions(args, options, problem)) return Usage(err, problem);
  // Help and version are answered after parsing but before Check, so "kvbgen synth --help" works
  // without -o or --files, while an unknown option beside --help is still a usage error. If both
  // are given, help wins.
  if (options.Help) {
    out << kUsage << kHelp;
    return kExitOk;
  }
  if (options.Version) {
    out << VersionLine("kvbgen") << "\n";
    return kExitOk;
  }
  problem = Check(options);
  if (!problem.empty()) return Usage(err, problem);

  if (options.Command == "catalogue") return RunCatalogue(options, err);
  if (options.Command == "synth") return RunSynth(options, err);
  return RunExample(options, out, err);
}

}  // namespace kvb::gen
