// The console driver: runs TForm1's handlers without a window and prints what
// each run writes into the text box and the status bar.
//
//   kvbstats-cli [-kvbdir DIR] [DATASET ...]
//   kvbstats-cli [-kvbdir DIR] --json | --csv [DATASET ...]
//
// The list holds the DATASET arguments in the order given, or else the
// "*.kvb" files of the data folder, as FormCreate finds them. The first entry
// is run as FormCreate runs it, then every further one as if the user picked it.
// With --json or --csv no window run takes place: each entry is exported
// (export.h) instead of reported.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace kvb::cli {

inline constexpr const char* kProgramName = "kvbstats-cli";

enum class Format { Report, Json, Csv };

// The command line, parsed. New options add a field here and a case in ParseOptions.
struct Options {
  bool Help = false;
  bool Version = false;
  Format Output = Format::Report;
  // The value of the first "-kvbdir" (matched in any letter case); "" when
  // absent, which lists the program's own folder.
  std::string DataDir;
  std::vector<std::string> DataSets;  // in the order given
};

// Parses the arguments (the program's name not included) in the style of
// ArgScanner (app/ConsoleProgram.h). "-kvbdir" takes the next argument,
// whatever it looks like. False with `error` set on a usage error.
bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error);

// The whole program. The report's lines are decoded from code page 1252 into
// the user's encoding; paths and messages go out as they are; control
// characters are escaped only where the stream is a terminal. Data sets are
// opened with OF_READ_ONLY. Each problem goes to `err` with its reason after
// the entry's output (and before its status line), `out` flushed first.
// Returns the exit status: 0 when every entry opened and was read to its end,
// 1 when any did not open, held a damaged record or changed while it was
// read, or there was none.
int RunCli(const Options& options, std::FILE* out, std::FILE* err);

}  // namespace kvb::cli
