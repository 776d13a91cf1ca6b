/*
 * Parses the arguments, then answers a usage error, --version or --help itself, or hands over to
 * Run, whose result becomes the exit status.
 */
#include <cstdio>

#include "app/common/ConsoleProgram.h"
#include "app/common/ProgramVersion.h"
#include "app/kvbdiff/kvbdiff.h"
#include "stats/sizetext.h"

int main(int argc, char** argv) {
  kvb::UseUserDecimalSeparator();
  kvb::diff::Options options;
  std::string error;
  if (!kvb::diff::ParseOptions(kvb::ProgramArgs(argc, argv), options, error)) {
    return kvb::UsageError(kvb::diff::kProgramName, error, stderr);
  }
  // Tested before Help, so --version wins when both are given.
  if (options.Version) {
    std::printf("%s\n", kvb::VersionLine(kvb::diff::kProgramName).c_str());
    return kvb::CheckedOutput(kvb::diff::kProgramName, stdout, stderr, 0);
  }
  if (options.Help) {
    std::fputs(kvb::diff::kUsage, stdout);
    return kvb::CheckedOutput(kvb::diff::kProgramName, stdout, stderr, 0);
  }
  return kvb::diff::Run(options, stdout, stderr);
}
