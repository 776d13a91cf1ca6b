/*
 * Turns the command line into find options and returns RunFind's result as exit status, or a usage
 * error if parsing fails.
 */
#include "app/common/ConsoleProgram.h"
#include "app/kvbfind/kvbfind.h"
#include "stats/sizetext.h"

int main(int argc, char** argv) {
  kvb::UseUserDecimalSeparator();
  kvb::find::Options options;
  std::string error;
  if (!kvb::find::ParseOptions(kvb::ProgramArgs(argc, argv), options, error)) {
    return kvb::UsageError(kvb::find::kProgramName, error, stderr);
  }
  return kvb::find::RunFind(options, stdout, stderr);
}
