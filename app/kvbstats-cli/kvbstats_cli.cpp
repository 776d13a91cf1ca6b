/*
 * Parses the command line, then reports or exports the statistics of a list of data sets. A report
 * drives TForm1, the form of the window program, through console versions of its list, text box
 * and status bar, one entry after another. An export uses the form just to list a folder and then
 * reads the data sets in parallel, writing the results in list order. In both modes a problem with
 * one data set goes to standard error, sets the exit status to 1 and lets the rest continue.
 * RunCli is the way in, once ParseOptions has filled the Options.
 */
#include "app/kvbstats-cli/kvbstats_cli.h"

#include <cstdint>
#include <exception>

#include "app/Controls.h"
#include "app/Unit1.h"
#include "app/common/ConsoleProgram.h"
#include "app/common/InOrder.h"
#include "app/common/ProgramVersion.h"
#include "app/common/platform_programs.h"
#include "app/kvbstats-cli/export.h"
#include "catalogue/walk.h"
#include "store/AsciiCase.h"
#include "store/kvb32.h"
#include "store/kvbdef.h"
#include "store/platform.h"
#include "store/platform_folders.h"
#include "text/ConsoleText.h"
#include "text/Cp1252.h"

namespace kvb::cli {

namespace {

// The field and section names listed here are the ones that scripts read from StatsJson and
// StatsCsvRows, so a renamed or added field has to be changed here as well.
constexpr const char* kUsage =
    "Usage: kvbstats-cli [-kvbdir DIR] [DATASET ...]\n"
    "  or:  kvbstats-cli [-kvbdir DIR] --json | --csv [DATASET ...]\n"
    "\n"
    "Reports the statistics of data sets: the DATASET files in the order given,\n"
    "or else every *.kvb file in DIR (default: the folder of this program).\n"
    "For each it prints \"== \" and the path, the report and the status line.\n"
    "\n"
    "  -kvbdir DIR  the folder to list when no DATASET is given\n"
    "  --json       export instead: JSON Lines, one object per data set\n"
    "  --csv        export instead: CSV, one figure per row\n"
    "  -h, --help   print this help\n"
    "  --version    print the version\n"
    "  --           every later argument is a DATASET\n"
    "\n"
    "An export holds, per data set: the open outcome; every field of the\n"
    "statistics; the whole extension table in the report's order with files\n"
    "and bytes per key; how the walk ended; the oldest and newest valid file\n"
    "stamp; file sizes by powers of two; and per disc its number, name, offset,\n"
    "folders, files, bytes and what it remembers of its cataloguing. It is\n"
    "UTF-8 (names decoded from code page 1252) and has no status line: the\n"
    "data set is opened, walked twice and closed outside any window run.\n"
    "  JSON: {\"dataset\", \"open\": {code, name, text}, \"stats\" (null when\n"
    "    unavailable), \"walk\": {code, name, bad_offset, bad_byte},\n"
    "    \"extensions\": [{ext, files, bytes}], \"stamps\": {dated_files,\n"
    "    undated_files, oldest, newest, oldest_stamp, newest_stamp},\n"
    "    \"size_histogram\": [{from, to, files, bytes}], \"discs\": [{disc, name,\n"
    "    offset, folders, files, bytes, catalogued, from, label, capacity, free}]}\n"
    "    (a disc's name and label are null when it has none; catalogued to free\n"
    "    appear where the disc remembers its cataloguing)\n"
    "  CSV: header dataset,section,item,field,value; sections open, stats, walk,\n"
    "    extension (item: the key), stamps, size (item: the bucket's lower\n"
    "    bound), disc (item: its number).\n"
    "\n"
    "Data sets are opened for reading only, so read-only catalogues and\n"
    "catalogues that another program has open are reported too (the window\n"
    "kvbstats opens them for reading and writing and refuses such files).\n"
    "\n"
    "Exit status: 0 when every data set opened and was read to its end, 1 when\n"
    "any did not open, held a damaged record or changed while it was read (the\n"
    "figures then cover the records before), ends inside a record (cut short:\n"
    "the figures count that record as far as the file goes), or none was\n"
    "found; 2 for a usage error. Each such problem is named on standard error,\n"
    "after the data set's output.\n";

// Keeps the entries in memory for the form. An index outside the list is harmless: selecting it
// leaves nothing selected (-1), and asking for its text gives an empty string.
class ConsoleList final : public ListControl {
 public:
  void AddEntry(const std::string& text) override { entries_.push_back(text); }
  void Select(std::int32_t index) override { selected_ = Holds(index) ? index : -1; }
  std::int32_t SelectedIndex() const override { return selected_; }
  std::string EntryText(std::int32_t index) const override {
    return Holds(index) ? entries_[static_cast<std::size_t>(index)] : std::string();
  }
  std::int32_t Count() const { return static_cast<std::int32_t>(entries_.size()); }

 private:
  bool Holds(std::int32_t index) const { return index >= 0 && index < Count(); }

  std::vector<std::string> entries_;
  std::int32_t selected_ = -1;
};

// Lines go straight out as they are written: nothing is kept, so a run's heap
// count sees no copy of its report, however long.
class ConsoleTextBox final : public TextBoxControl {
 public:
  explicit ConsoleTextBox(LineWriter& out) : out_(out) {}
  // Nothing is kept, and lines already printed cannot be taken back, so there is nothing to clear.
  // For the same reason SetText prints its text as a further line instead of replacing the earlier
  // ones.
  void Clear() override {}
  void AppendLine(const std::string& line) override { out_.Cp1252Line(line); }
  void SetText(const std::string& text) override { out_.Cp1252Line(text); }

 private:
  LineWriter& out_;
};

// Holds the status line until the driver prints it, after any problem of the
// run, so that a problem follows the "== PATH" line (or the report) it
// belongs to. The text is made before it is handed over, so holding it
// changes no figure in it.
class ConsoleStatusBar final : public StatusBarControl {
 public:
  explicit ConsoleStatusBar(LineWriter& out) : out_(out) {}
  // A later text replaces an earlier one that was not printed yet, so each Print shows at most the
  // last status of the run.
  void SetSimpleText(const std::string& text) override {
    text_ = text;
    held_ = true;
  }
  void Print() {
    if (held_) out_.Line(text_);
    // Without this, a run that ends before it sets a status would print the status line of the
    // data set before it.
    held_ = false;
  }

 private:
  LineWriter& out_;
  std::string text_;
  bool held_ = false;
};

std::string Prefixed(const std::string& text) { return std::string(kProgramName) + ": " + text; }

// For a file that is no data set this gives "kvbstats-cli: PATH: not a data set
// (KVB_NOT_DATASET)", a line the tests compare word for word.
std::string OpenFailure(const std::string& path, std::uint8_t rc, const TKvbReason& reason) {
  return Prefixed(path + ": " + KvbResultMessage(rc, reason) + " (" + KvbResultName(rc) + ")");
}

// Why a walk did not reach the end of the data set; "" when it did.
std::string WalkEndProblem(const std::string& path, std::uint8_t walk, const TKvbErrorInfo& bad) {
  // Every other result counts as a walk that reached the end. A new result that means failure must
  // be added here, or the program would exit with 0 for it.
  if (walk != KVB_BAD_RECORD && walk != KVB_CHANGED) return {};
  return Prefixed(path + ": " + KvbResultMessage(walk, {}, &bad) +
                  ": the figures cover the records before it");
}

// The statistics read a record the file ends inside as far as the file goes
// and count it, as the window always has; the catalogue model's walk tells
// the cut, so that the console says it as the other programs do. "" when the
// file is not cut inside a record.
std::string CutProblem(const std::string& path) {
  // Opens the file a second time, independently of the form or the export. Both callers come here
  // after their own open succeeded and their walk ended well, so a failure to open is not reported
  // again.
  catalogue::Mapping mapping;
  if (mapping.Open(path) != KVB_OK) return {};
  // The callback returns true for each record so that the walk goes on to the end; the records
  // themselves are not needed, just how the walk ended.
  const catalogue::WalkEnd end =
      catalogue::Walk(mapping, 0, 0, nullptr, [](const auto&, auto&, auto&) { return true; });
  // KVB_BAD_RECORD alone is not enough, as it also stands for a byte that is no record tag. Cut
  // picks out the case in which the file ends inside a record.
  if (end.Result != KVB_BAD_RECORD || !end.Cut) return {};
  return Prefixed(path + ": " + catalogue::WalkProblem(end) +
                  " (cut short): the figures count that record as far as the file goes");
}

// Why no data set was listed in the data folder.
std::string NoDataSets(const std::string& folder) {
  // Called when the list came out empty. Probing the folder tells apart a folder that can be read
  // but has no matching file, one that does not exist and one that cannot be listed, which all
  // look the same from an empty list.
  const platform::FailureReason why = platform::ProbeFolder(folder);
  switch (why.Kind) {
    case platform::Failure::None:
      return "no data sets (" + std::string(kDataSetMask) + ") in " + folder;
    case platform::Failure::NoSuchFile:
      return "the folder " + folder + " does not exist";
    default:
      return "cannot list the folder " + folder + ": " + KvbReasonText(why);
  }
}

// The export of every entry; the same exit status as the reports. Data sets
// are exported on every processor at once and written in the order given.
int ExportAll(const ConsoleList& list, Format format, LineWriter& output, LineWriter& errors) {
  // The whole output of one data set is collected here first, so the workers never touch the two
  // writers and the lines of different data sets cannot mix.
  struct Exported {
    std::vector<std::string> Lines;
    std::string Error;  // empty: none
  };
  std::vector<std::string> paths;
  for (std::int32_t i = 0; i < list.Count(); ++i) paths.push_back(list.EntryText(i));
  // Runs on several threads at once. It reads paths and format, which no longer change, and
  // returns its result by value, so it needs no lock; keep it free of writes to shared data.
  auto exportOne = [&](std::size_t i) {
    const std::string& path = paths[i];
    Exported done;
    try {
      const DataSetExport data = ExportDataSet(path);
      if (format == Format::Json) {
        done.Lines.push_back(StatsJson(data));
      } else {
        done.Lines = StatsCsvRows(data);
      }
      // At most one problem is named per data set, the most basic first. The cut is looked for
      // last because it costs another walk through the file. The lines stay in place beside an
      // error, so a data set that did not open still has its object or rows.
      if (data.OpenResult != KVB_OK) {
        done.Error = OpenFailure(path, data.OpenResult, data.OpenReason);
      } else if (const std::string walkEnd =
                     WalkEndProblem(path, data.Extra.WalkResult,
                                    TKvbErrorInfo{data.Extra.BadOffset, data.Extra.BadByte});
                 !walkEnd.empty()) {
        done.Error = walkEnd;
      } else {
        done.Error = CutProblem(path);
      }
    } catch (const std::exception& e) {
      // An exception may come after the lines were filled, for instance from the search for a cut.
      // They are dropped, so such a data set leaves an error and no output.
      done.Lines.clear();
      done.Error = Prefixed(path + ": " + e.what());
    }
    return done;
  };

  // Printed once, before any rows. An empty list returns before ExportAll is called, so a run that
  // finds no data set prints no header.
  if (format == Format::Csv) output.Line(kStatsCsvHeader);
  int exitStatus = 0;
  // When the list names the same file more than once, a single thread exports the entries one
  // after another, so that file is not read by two exports at the same time.
  const unsigned threads = DistinctFiles(paths) ? ProcessorCount() : 1;
  // The second function writes the lines and sets exitStatus without a lock, so it depends on
  // RunInOrder calling it for one data set at a time, in list order.
  RunInOrder<Exported>(paths.size(), threads, exportOne, [&](std::size_t, Exported done) {
    for (const std::string& line : done.Lines) output.Line(line);
    if (!done.Error.empty()) {
      errors.Line(done.Error);
      exitStatus = 1;
    }
  });
  return exitStatus;
}

}  // namespace

// Returns false at the first bad argument, with the reason in error; options may then be partly
// filled and must not be used. Parsing goes on after --help or --version, so a later unknown
// option is still an error.
bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error) {
  options = Options{};
  // Lowered once for a comparison that ignores case, so "-KVBDIR" works too. The other options are
  // compared exactly.
  const std::string dataDirOption = LowerAscii(kDataDirOption);
  bool dataDirGiven = false;
  ArgScanner scan(args);
  while (scan.Next()) {
    const std::string& name = scan.Name();
    if (scan.IsOperand()) {
      options.DataSets.push_back(scan.Arg());
    } else if (scan.HasInlineValue()) {
      // Only "-kvbdir" takes a value, and it is never written with "=".
      const bool known =
          name == "--help" || name == "--version" || name == "--json" || name == "--csv";
      // "--json=1" gives "option --json takes no value", while "--other=1" is named in full as an
      // unknown option.
      error = known ? "option " + name + " takes no value" : "unknown option " + scan.Arg();
      return false;
    } else if (name == "--help" || name == "-h") {
      options.Help = true;
    } else if (name == "--version") {
      options.Version = true;
    } else if (name == "--json" || name == "--csv") {
      const Format format = name == "--json" ? Format::Json : Format::Csv;
      // Report is the default and means that no format was chosen yet. Repeating the same option
      // is accepted; a different second one is refused.
      if (options.Output != Format::Report && options.Output != format) {
        error = "--json and --csv exclude each other";
        return false;
      }
      options.Output = format;
    } else if (LowerAscii(name) == dataDirOption) {
      std::string folder;
      if (!scan.TakeValue(folder)) {
        error = "option " + name + " needs a folder";
        return false;
      }
      // The first one counts, as for the window.
      if (!dataDirGiven) options.DataDir = folder;
      // A separate flag instead of a look at DataDir, so that the first folder counts whatever its
      // text is. A later -kvbdir still uses up its value, which would otherwise be taken for a
      // data set.
      dataDirGiven = true;
    } else {
      error = "unknown option " + name;
      return false;
    }
  }
  return true;
}

namespace {

int RunCliUnchecked(const Options& options, std::FILE* out, std::FILE* err) {
  // Help comes before version when both are given, and both return before any folder is listed or
  // data set opened.
  if (options.Help) {
    std::fputs(kUsage, out);
    return 0;
  }
  if (options.Version) {
    std::fprintf(out, "%s\n", VersionLine(kProgramName).c_str());
    return 0;
  }
  LineWriter output(out, platform::IsTerminal(out));
  LineWriter errors(err, platform::IsTerminal(err), out);

  ConsoleList list;
  ConsoleTextBox memo(output);
  ConsoleStatusBar status(output);
  // The form works on the three controls declared above it. Locals are destroyed in reverse order,
  // so the form goes first and the controls outlive it; keep the declarations in this order.
  TForm1 form(memo, list, status);
  // Has to be set before the first entry runs, since the form opens the data sets itself. It is
  // what lets read-only catalogues be reported.
  form.SetOpenFlags(OF_READ_ONLY);
  // Data sets named on the command line take precedence: a folder given with -kvbdir is then not
  // listed.
  if (options.DataSets.empty()) {
    form.ListDataSetsIn(options.DataDir);
  } else {
    for (const std::string& path : options.DataSets) list.AddEntry(path);
  }
  if (list.Count() == 0) {
    errors.Line(Prefixed(NoDataSets(form.DataDir())));
    return 1;
  }

  if (options.Output != Format::Report) {
    const int exitStatus = ExportAll(list, options.Output, output, errors);
    FlushOutput(out);
    return exitStatus;
  }

  int exitStatus = 0;
  for (std::int32_t i = 0; i < list.Count(); ++i) {
    // Printed before the run, so the run's heap count does not see this line.
    const std::string path = list.EntryText(i);
    output.Line("== " + path);
    try {
      // The first entry has its own start in the form. The others are run like a choice in the
      // window: the entry is selected first, because the change handler takes no argument and has
      // to find it through the list.
      if (i == 0) {
        form.RunFirstEntry();
      } else {
        list.Select(i);
        form.ComboBox1Change();
      }
      // The form returns nothing from a run, so the outcome is read from it afterwards. The checks
      // follow the same order as in ExportAll, which keeps the exit status of reports and exports
      // alike.
      const std::uint8_t rc = form.LastOpenResult();
      if (rc != KVB_OK) {
        errors.Line(OpenFailure(path, rc, form.LastOpenReason()));
        exitStatus = 1;
      } else if (const std::string walkEnd =
                     WalkEndProblem(path, form.LastWalkResult(), form.LastBadRecord());
                 !walkEnd.empty()) {
        errors.Line(walkEnd);
        exitStatus = 1;
      } else if (const std::string cut = CutProblem(path); !cut.empty()) {
        errors.Line(cut);
        exitStatus = 1;
      }
    } catch (const std::exception& e) {
      // As the window does: report the error and go on with the next entry.
      errors.Line(Prefixed(path + ": " + e.what()));
      exitStatus = 1;
    }
    // Stands outside the try block, so a status set before an exception is still printed, after
    // the error line. If none was set, nothing is printed.
    status.Print();
  }
  FlushOutput(out);
  return exitStatus;
}

}  // namespace

int RunCli(const Options& options, std::FILE* out, std::FILE* err) {
  // The run is an argument of the call, so it has finished and written its output before
  // CheckedOutput starts with the resulting exit status.
  return CheckedOutput(kProgramName, out, err, RunCliUnchecked(options, out, err));
}

}  // namespace kvb::cli
