#include "app/kvbstats-cli/kvbstats_cli.h"

#include <unistd.h>

#include <cstdint>
#include <exception>

#include "app/Controls.h"
#include "app/Paramutils.h"
#include "app/Unit1.h"
#include "app/kvbstats-cli/export.h"
#include "app/version/ProgramVersion.h"
#include "store/kvbdef.h"
#include "text/Cp1252.h"

namespace kvb::cli {

namespace {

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
    "stamp; file sizes by powers of two; and per disc its number, offset,\n"
    "folders, files and bytes. It is UTF-8 (names decoded from code page 1252)\n"
    "and has no status line: the data set is opened, walked twice and closed\n"
    "outside any window run.\n"
    "  JSON: {\"dataset\", \"open\": {code, name, text}, \"stats\" (null when\n"
    "    unavailable), \"walk\": {code, name, bad_offset, bad_byte},\n"
    "    \"extensions\": [{ext, files, bytes}], \"stamps\": {dated_files,\n"
    "    undated_files, oldest, newest, oldest_stamp, newest_stamp},\n"
    "    \"size_histogram\": [{from, to, files, bytes}], \"discs\": [{disc, offset,\n"
    "    folders, files, bytes}]}\n"
    "  CSV: header dataset,section,item,field,value; sections open, stats, walk,\n"
    "    extension (item: the key), stamps, size (item: the bucket's lower\n"
    "    bound), disc (item: its number).\n"
    "\n"
    "Exit status: 0 when every data set opened, 1 when any did not (or a run\n"
    "failed, or none was found), 2 for a usage error.\n";

// Whole lines to one stream, escaped when the stream is a terminal.
class LineWriter {
 public:
  explicit LineWriter(std::FILE* stream)
      : stream_(stream), escape_(::isatty(::fileno(stream)) == 1) {
    decoded_.reserve(1024);  // before any run, so a run's heap count does not see it
  }

  // A line of a data set's texts (the report): decoded from code page 1252
  // into the user's encoding.
  void Cp1252Line(std::string_view text) {
    decoded_.clear();
    AppendCp1252AsUserText(text, escape_, decoded_);
    Put(decoded_);
    std::fputc('\n', stream_);
  }

  void Line(std::string_view text) {
    if (escape_) {
      Put(EscapeControlBytes(text));
    } else {
      Put(text);
    }
    std::fputc('\n', stream_);
  }

 private:
  void Put(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stream_); }

  std::FILE* stream_;
  bool escape_;
  std::string decoded_;
};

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
  void Clear() override {}
  void AppendLine(const std::string& line) override { out_.Cp1252Line(line); }
  void SetText(const std::string& text) override { out_.Cp1252Line(text); }

 private:
  LineWriter& out_;
};

class ConsoleStatusBar final : public StatusBarControl {
 public:
  explicit ConsoleStatusBar(LineWriter& out) : out_(out) {}
  void SetSimpleText(const std::string& text) override { out_.Line(text); }

 private:
  LineWriter& out_;
};

std::string Prefixed(const std::string& text) { return std::string(kProgramName) + ": " + text; }

std::string OpenFailure(const std::string& path, std::uint8_t rc) {
  return Prefixed(path + ": " + KvbResultText(rc) + " (" + KvbResultName(rc) + ")");
}

// The export of every entry; the same exit status as the reports.
int ExportAll(const ConsoleList& list, Format format, LineWriter& output, LineWriter& errors) {
  if (format == Format::Csv) output.Line(kStatsCsvHeader);
  int exitStatus = 0;
  for (std::int32_t i = 0; i < list.Count(); ++i) {
    const std::string path = list.EntryText(i);
    try {
      const DataSetExport data = ExportDataSet(path);
      if (format == Format::Json) {
        output.Line(StatsJson(data));
      } else {
        for (const std::string& row : StatsCsvRows(data)) output.Line(row);
      }
      if (data.OpenResult != KVB_OK) {
        errors.Line(OpenFailure(path, data.OpenResult));
        exitStatus = 1;
      }
    } catch (const std::exception& e) {
      errors.Line(Prefixed(path + ": " + e.what()));
      exitStatus = 1;
    }
  }
  return exitStatus;
}

}  // namespace

bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error) {
  options = Options{};
  const std::string dataDirOption = ParamLowerCase(kDataDirOption);
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      options.DataSets.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--help" || arg == "-h") {
      options.Help = true;
    } else if (arg == "--version") {
      options.Version = true;
    } else if (arg == "--json" || arg == "--csv") {
      const Format format = arg == "--json" ? Format::Json : Format::Csv;
      if (options.Output != Format::Report && options.Output != format) {
        error = "--json and --csv exclude each other";
        return false;
      }
      options.Output = format;
    } else if (ParamLowerCase(arg) == dataDirOption) {
      if (i + 1 == args.size()) {
        error = "option " + arg + " needs a folder";
        return false;
      }
      ++i;  // its value; TForm1 takes it through GetParamValue, as the window does
    } else {
      error = "unknown option " + arg;
      return false;
    }
  }
  return true;
}

std::string EscapeControlBytes(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0x0F];
    } else {
      shown += c;
    }
  }
  return shown;
}

int RunCli(std::FILE* out, std::FILE* err) {
  LineWriter output(out);
  LineWriter errors(err);

  std::vector<std::string> args;
  for (std::int32_t i = 1; i <= ParamCount(); ++i) args.push_back(ParamStr(i));
  Options options;
  std::string error;
  if (!ParseOptions(args, options, error)) {
    errors.Line(Prefixed(error + " (see --help)"));
    return 2;
  }
  if (options.Help) {
    std::fputs(kUsage, out);
    return 0;
  }
  if (options.Version) {
    std::fprintf(out, "%s\n", VersionLine(kProgramName).c_str());
    return 0;
  }

  ConsoleList list;
  ConsoleTextBox memo(output);
  ConsoleStatusBar status(output);
  TForm1 form(memo, list, status);
  if (options.DataSets.empty()) {
    form.ListDataSets();
  } else {
    for (const std::string& path : options.DataSets) list.AddEntry(path);
  }
  if (list.Count() == 0) {
    errors.Line(Prefixed("no data sets (" + std::string(kDataSetMask) + ") in " + form.DataDir()));
    return 1;
  }

  if (options.Output != Format::Report) {
    const int exitStatus = ExportAll(list, options.Output, output, errors);
    std::fflush(out);
    return exitStatus;
  }

  int exitStatus = 0;
  for (std::int32_t i = 0; i < list.Count(); ++i) {
    // Printed before the run, so the run's heap count does not see this line.
    const std::string path = list.EntryText(i);
    output.Line("== " + path);
    try {
      if (i == 0) {
        form.RunFirstEntry();
      } else {
        list.Select(i);
        form.ComboBox1Change();
      }
      const std::uint8_t rc = form.LastOpenResult();
      if (rc != KVB_OK) {
        errors.Line(OpenFailure(path, rc));
        exitStatus = 1;
      }
    } catch (const std::exception& e) {
      // As the window does: report the error and go on with the next entry.
      errors.Line(Prefixed(path + ": " + e.what()));
      exitStatus = 1;
    }
  }
  std::fflush(out);
  return exitStatus;
}

}  // namespace kvb::cli
