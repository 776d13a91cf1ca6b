#include "app/Paramutils.h"
#include "app/common/ConsoleProgram.h"
#include "app/kvbstats-cli/kvbstats_cli.h"

int main(int argc, char** argv) {
  // It runs the window's handlers, so it starts as the window does. Without
  // the parameters' copies on the heap beforehand, the first run's DeltaMem
  // (Windows build, under Wine) counts the heap's own bookkeeping for the
  // first blocks of their sizes.
  kvb::StartProgram(argc, argv);
  kvb::cli::Options options;
  std::string error;
  if (!kvb::cli::ParseOptions(kvb::ProgramArgs(argc, argv), options, error)) {
    return kvb::UsageError(kvb::cli::kProgramName, error, stderr);
  }
  return kvb::cli::RunCli(options, stdout, stderr);
}
