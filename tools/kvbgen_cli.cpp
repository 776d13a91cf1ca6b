/*
 * Turns a command line into one of three runs that each write a data set. RunKvbgen takes the
 * command from the first argument, ParseOptions fills an Options, Check applies the rules of that
 * command, and only then does a Run function start. The Run functions use the optional values
 * without testing them, so they depend on Check having passed. Each data set is built whole in
 * memory and saved at the end, so a run that fails earlier creates no file. Standard output gets
 * only help and the example list; everything else goes to the error stream.
 */
#include "tools/kvbgen_cli.h"

#include <charconv>
#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <set>

#include "store/kvb_io.h"
#include "tools/kvbgen_catalogue.h"
#include "tools/kvbgen_examples.h"
#include "tools/kvbwriter.h"
#include "tools/synth.h"

namespace kvb::gen {

namespace {

constexpr const char* kUsage =
    "usage: kvbgen catalogue -o OUT.kvb [-q] DIR...\n"
    "       kvbgen synth -o OUT.kvb --files N [--discs D] [--seed S] [-q]\n"
    "       kvbgen example NAME -o OUT.kvb\n"
    "       kvbgen example --list\n"
    "       kvbgen --help\n";

// Starts with an empty line because it is printed straight after kUsage.
constexpr const char* kHelp =
    "\n"
    "Writes a new data set file. An existing OUT.kvb is never overwritten.\n"
    "\n"
    "  catalogue   one disc per DIR, holding its folders and files as found:\n"
    "              names as they are, sorted by name; sizes of 4 GiB or more\n"
    "              recorded as 4294967295; modification times in local time.\n"
    "              Links to folders are not followed; what cannot be read is\n"
    "              left out with a warning.\n"
    "  synth       a synthetic catalogue of exactly N files (nested folders,\n"
    "              a realistic mix of names, extensions and sizes) over D discs\n"
    "              (default: one disc per 10000 files). The same N, D and seed S\n"
    "              (default 1) give the same bytes.\n"
    "  example     one of the bundled example data sets (examples/), byte for\n"
    "              byte; --list names them, one per line.\n"
    "\n"
    "  -o, --output FILE  the data set to create\n"
    "      --files N      synth: file records to make (at most 50000000)\n"
    "      --discs D      synth: discs to spread them over\n"
    "      --seed S       synth: seed of the generator\n"
    "      --list         example: name the examples instead of writing one\n"
    "  -q, --quiet        no progress or summary on standard error\n"
    "  -h, --help         this text\n"
    "\n"
    "Exit status: 0 written, 1 failed, 2 bad arguments.\n";

// The optionals tell "not given" from a given zero: "--files 0" is accepted, a missing --files is
// not. When an option is repeated, the last value wins.
struct Options {
  std::string Command;
  std::optional<std::string> Output;
  std::optional<std::uint64_t> Files;
  std::optional<std::uint64_t> Discs;
  std::optional<std::uint64_t> Seed;
  bool Quiet = false;
  bool Help = false;
  bool List = false;
  std::vector<std::string> Operands;
  std::set<std::string> Seen;  // long names of the options given
};

// A plain decimal number: digits only, no sign, no overflow.
bool ParseNumber(const std::string& text, std::uint64_t& value) {
  // With only digits left, from_chars can fail only on overflow: 18446744073709551615 is accepted
  // and 18446744073709551616 refused. Leading zeros are fine, so "007" is 7.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// Fills `options` from the arguments after the command; false with `problem` set on a fault.
bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& problem) {
  bool operandsOnly = false;
  // Starts at 1 because args[0] is the command.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" and an empty argument count as operands, as does everything after "--".
    if (operandsOnly || arg.size() < 2 || arg[0] != '-') {
      options.Operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      operandsOnly = true;
      continue;
    }
    std::string name = arg;
    std::optional<std::string> inlineValue;
    // Only long options are split, at the first "=": "--output=a=b" gives the value "a=b", while
    // "-o=a" stays whole and is refused as unknown.
    if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      inlineValue = arg.substr(eq + 1);
    }
    if (name == "-o") name = "--output";
    if (name == "-q") name = "--quiet";
    if (name == "-h") name = "--help";

    const bool takesValue =
        name == "--output" || name == "--files" || name == "--discs" || name == "--seed";
    const bool isFlag = name == "--quiet" || name == "--help" || name == "--list";
    if (!takesValue && !isFlag) {
      problem = "unknown option '" + arg + "'";
      return false;
    }
    // Recorded after the short forms are mapped to the long ones, so Check needs to know only the
    // long names.
    options.Seen.insert(name);
    if (isFlag) {
      if (inlineValue) {
        problem = "option " + name + " takes no value";
        return false;
      }
      if (name == "--quiet") options.Quiet = true;
      if (name == "--help") options.Help = true;
      if (name == "--list") options.List = true;
      continue;
    }
    std::string value;
    if (inlineValue) {
      value = *inlineValue;
    } else if (i + 1 < args.size()) {
      // Takes the next argument whatever it looks like, and the increment keeps the loop from
      // reading it again. In "--files -5" the "-5" is therefore a bad number, not an unknown
      // option.
      value = args[++i];
    } else {
      problem = "option " + name + " needs a value";
      return false;
    }
    if (name == "--output") {
      if (value.empty()) {
        problem = "option --output needs a file name";
        return false;
      }
      options.Output = value;
      continue;
    }
    std::uint64_t number = 0;
    if (!ParseNumber(value, number)) {
      problem = "option " + name + " needs a whole number, not '" + value + "'";
      return false;
    }
    if (name == "--files") options.Files = number;
    if (name == "--discs") options.Discs = number;
    if (name == "--seed") options.Seed = number;
  }
  return true;
}

// Reports the files made so far, at most once a second, and only once a run takes that long.
class Progress {
 public:
  Progress(std::ostream& err, bool quiet)
      : err_(err), quiet_(quiet), last_(std::chrono::steady_clock::now()) {}

  void Files(std::uint64_t files) {
    if (quiet_) return;
    // A steady clock, so setting the system time during a run neither floods nor silences the
    // reports.
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < std::chrono::seconds(1)) return;
    // Counted from this report, not from when it was due, so a slow stretch is not followed by a
    // burst of late reports.
    last_ = now;
    err_ << "kvbgen: " << files << " files so far\n" << std::flush;
  }

  void Summary(const std::string& path, std::uint64_t discs, std::uint64_t folders,
               std::uint64_t files, std::size_t bytes) {
    if (quiet_) return;
    err_ << "kvbgen: wrote " << path << ": " << discs << " discs, " << folders << " folders, "
         << files << " files, " << bytes << " bytes\n";
  }

 private:
  std::ostream& err_;
  bool quiet_;
  std::chrono::steady_clock::time_point last_;
};

// Returns the exit status so that a caller can report and leave in one statement; Save needs only
// the message and drops it.
int Failed(std::ostream& err, const std::string& message) {
  err << "kvbgen: " << message << "\n";
  return kExitFailed;
}

// Refuses early, before a long walk, when the output is already there.
bool OutputExists(const std::string& path) {
  std::error_code ec;
  // The link itself is looked at, so even a dangling link at this path counts as existing. If the
  // path cannot be examined the answer is false, and the fault is left for Save to meet.
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

bool Save(const std::string& path, const std::vector<std::uint8_t>& bytes, std::ostream& err) {
  std::string error;
  if (writer::SaveNewFile(path, bytes, &error)) return true;
  Failed(err, error);
  return false;
}

// One folder that cannot be catalogued ends the run. The discs already appended exist only in the
// builder and are dropped with it.
int RunCatalogue(const Options& options, std::ostream& err) {
  const std::string& path = *options.Output;
  if (OutputExists(path)) return Failed(err, path + ": exists already, not overwritten");

  // Stamped now, in UTC, as a data set the store creates.
  writer::HeaderSpec header;
  header.Created = header.Modified = SystemTimeToDosStamp(platform::UtcNow());
  writer::DataSetBuilder builder(header);

  Progress progress(err, options.Quiet);
  CatalogueHooks hooks;
  // Warnings do not look at Quiet: -q holds back progress and the summary, but not news of what
  // was left out.
  hooks.Warn = [&err](const std::string& message) {
    err << "kvbgen: warning: " << message << "\n";
  };
  hooks.Progress = [&progress](std::uint64_t files) { progress.Files(files); };
  CatalogueCounts counts;
  // Discs follow the order of the operands, and a folder named twice gives two discs. The counts
  // run on across folders, so progress shows the total for the whole run.
  for (const std::string& folder : options.Operands) {
    std::string error;
    if (!CatalogueDisc(builder, folder, hooks, counts, &error)) return Failed(err, error);
  }
  if (!Save(path, builder.Bytes(), err)) return kExitFailed;
  progress.Summary(path, counts.Discs, counts.Folders, counts.Files, builder.Bytes().size());
  return kExitOk;
}

int RunSynth(const Options& options, std::ostream& err) {
  const std::string& path = *options.Output;
  if (OutputExists(path)) return Failed(err, path + ": exists already, not overwritten");

  Progress progress(err, options.Quiet);
  synth::SynthOptions synthOptions;
  synthOptions.Files = *options.Files;
  // Without --discs the files are divided by 10000, rounded up: 10000 files give 1 disc, 10001
  // give 2 and 25000 give 3. The max turns the 0 that results from no files into 1. A given
  // --discs has already been held to its limit by Check, before the cast to 32 bits.
  synthOptions.Discs = static_cast<std::uint32_t>(
      options.Discs ? *options.Discs : std::max<std::uint64_t>(1, (*options.Files + 9999) / 10000));
  synthOptions.Seed = options.Seed.value_or(1);
  synthOptions.Progress = [&progress](std::uint64_t files) { progress.Files(files); };
  synth::SynthCounts counts;
  const std::vector<std::uint8_t> bytes = synth::SynthCatalogue(synthOptions, &counts);
  if (!Save(path, bytes, err)) return kExitFailed;
  progress.Summary(path, counts.Discs, counts.Folders, counts.Files, bytes.size());
  return kExitOk;
}

int RunExample(const Options& options, std::ostream& out, std::ostream& err) {
  // Listing comes first, so a name or an output file given along with --list is ignored.
  if (options.List) {
    for (const std::string& name : ExampleNames()) out << name << "\n";
    return kExitOk;
  }
  std::vector<std::uint8_t> bytes;
  if (!ExampleBytes(options.Operands[0], bytes)) {
    return Failed(err,
                  "no example named '" + options.Operands[0] + "' (see kvbgen example --list)");
  }
  // There is no early look for an existing file here, as no long work precedes this; the refusal
  // comes from Save.
  return Save(*options.Output, bytes, err) ? kExitOk : kExitFailed;
}

int Usage(std::ostream& err, const std::string& problem) {
  err << "kvbgen: " << problem << "\n" << kUsage << "Try 'kvbgen --help' for more.\n";
  return kExitUsage;
}

// The fault in `options` for their command, or "" when there is none.
std::string Check(const Options& options) {
  // Options each command accepts besides --quiet and --help.
  const std::set<std::string> allowed =
      options.Command == "synth" ? std::set<std::string>{"--output", "--files", "--discs", "--seed"}
      : options.Command == "catalogue" ? std::set<std::string>{"--output"}
                                       : std::set<std::string>{"--output", "--list"};
  // Seen is sorted, so of several misplaced options the first by name is reported: --discs before
  // --files.
  for (const std::string& name : options.Seen) {
    if (name != "--quiet" && name != "--help" && allowed.count(name) == 0) {
      return "option " + name + " does not apply to '" + options.Command + "'";
    }
  }
  // Must come before the output test, since listing writes no file.
  if (options.Command == "example" && options.List) return "";
  if (!options.Output) return "no output file given (-o OUT.kvb)";
  if (options.Command == "catalogue") {
    return options.Operands.empty() ? "no folder to catalogue given" : "";
  }
  if (options.Command == "example") {
    return options.Operands.size() == 1 ? "" : "give exactly one example name";
  }
  // Only synth gets this far; the other two commands have returned above.
  if (!options.Operands.empty()) return "synth takes no operand '" + options.Operands[0] + "'";
  if (!options.Files) return "synth needs --files N";
  if (*options.Files > synth::kMaxSynthFiles) {
    return "--files is at most " + std::to_string(synth::kMaxSynthFiles);
  }
  // An absent --discs is fine, as RunSynth works out a number, but an explicit 0 is refused.
  if (options.Discs && (*options.Discs < 1 || *options.Discs > synth::kMaxSynthDiscs)) {
    return "--discs must be from 1 to " + std::to_string(synth::kMaxSynthDiscs);
  }
  return "";
}

}  // namespace

// Takes the arguments without the program name and returns the exit status, printing only to the
// two streams it is given.
int RunKvbgen(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) return Usage(err, "no command given");
  Options options;
  options.Command = args[0];
  if (options.Command == "--help" || options.Command == "-h" || options.Command == "help") {
    out << kUsage << kHelp;
    return kExitOk;
  }
  if (options.Command != "catalogue" && options.Command != "synth" &&
      options.Command != "example") {
    return Usage(err, "unknown command '" + options.Command + "'");
  }
  std::string problem;
  if (!ParseOptions(args, options, problem)) return Usage(err, problem);
  // Looked at before Check, so "synth --help" works without --output or --files. A fault in the
  // options themselves still comes first: "synth --bogus --help" is a usage error.
  if (options.Help) {
    out << kUsage << kHelp;
    return kExitOk;
  }
  problem = Check(options);
  if (!problem.empty()) return Usage(err, problem);

  if (options.Command == "catalogue") return RunCatalogue(options, err);
  if (options.Command == "synth") return RunSynth(options, err);
  return RunExample(options, out, err);
}

}  // namespace kvb::gen
