/*
 * Parses the command line and hands it to Run, whose result becomes the exit status.
 */
#include "app/common/ConsoleProgram.h"
#include "app/kvbcat/kvbcat.h"
#include "stats/sizetext.h"

int main(int argc, char** argv) {
  kvb::UseUserDecimalSeparator();
  kvb::cat::Options options;
  std::string error;
  if (!kvb::cat::ParseOptions(kvb::ProgramArgs(argc, argv), options, error)) {
    // Options may be only partly filled here, so Run must not see them.
    return kvb::UsageError(kvb::cat::kProgramName, error, stderr);
  }
  return kvb::cat::Run(options, stdout, stderr);
}
