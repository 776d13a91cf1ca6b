/*
 * Turns the command line into a run of the finder: a usage error, --version and --help are
 * answered here, and otherwise the status of Run becomes the exit status.
 */
#include <cstdio>

#include "app/common/ConsoleProgram.h"
#include "app/common/ProgramVersion.h"
#include "app/kvbdups/kvbdups.h"
#include "stats/sizetext.h"

int main(int argc, char** argv) {
  kvb::UseUserDecimalSeparator();
  kvb::dups::Options options;
  std::string error;
  if (!kvb::dups::ParseOptions(kvb::ProgramArgs(argc, argv), options, error)) {
    return kvb::UsageError(kvb::dups::kProgramName, error, stderr);
  }
  // Tested before Help, so giving both prints the version line alone.
  if (options.Version) {
    std::printf("%s\n", kvb::VersionLine(kvb::dups::kProgramName).c_str());
    return kvb::CheckedOutput(kvb::dups::kProgramName, stdout, stderr, 0);
  }
  if (options.Help) {
    std::fputs(kvb::dups::kUsage, stdout);
    return kvb::CheckedOutput(kvb::dups::kProgramName, stdout, stderr, 0);
  }
  return kvb::dups::Run(options, stdout, stderr);
}
