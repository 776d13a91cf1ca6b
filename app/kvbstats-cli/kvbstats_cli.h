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
// (app/kvbstats-cli/export.h) instead of reported.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace kvb::cli {

inline constexpr const char* kProgramName = "kvbstats-cli";

enum class Format { Report, Json, Csv };

// The command line, parsed. New options add a field here and a case in ParseOptions.
struct Options {
  bool Help = false;
  bool Version = false;
  Format Output = Format::Report;
  std::vector<std::string> DataSets;  // in the order given
};

// Parses the arguments (parameter 0 not included). "-kvbdir" is matched in any
// letter case and takes the next argument, whatever it looks like; the data
// folder itself is read by TForm1 through Paramutils. "--" ends the options.
// False with `error` set on a usage error.
bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error);

// `text` with every byte below 0x20 and 0x7F written as \xNN, so that what a
// data set holds cannot send control sequences to a terminal.
std::string EscapeControlBytes(std::string_view text);

// The whole program over the parameters captured by SetParams/StartProgram.
// The report's lines are decoded from code page 1252 into the user's
// encoding; paths and messages go out as they are; control characters are
// escaped only where the stream is a terminal. Returns the exit status: 0 when every entry opened,
// 1 when any did not or there was none, 2 for a usage error.
int RunCli(std::FILE* out, std::FILE* err);

}  // namespace kvb::cli
