#include "app/ConsoleProgram.h"
#include "app/kvbstats-cli/kvbstats_cli.h"
#include "stats/sizetext.h"

int main(int argc, char** argv) {
  kvb::UseUserDecimalSeparator();
  kvb::cli::Options options;
  std::string error;
  if (!kvb::cli::ParseOptions(kvb::ProgramArgs(argc, argv), options, error)) {
    return kvb::UsageError(kvb::cli::kProgramName, error, stderr);
  }
  return kvb::cli::RunCli(options, stdout, stderr);
}
