#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "app/kvbdups/kvbdups.h"
#include "app/version/ProgramVersion.h"
#include "stats/sizetext.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  kvb::ReadDecimalSeparatorFromLocale();
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  kvb::dups::Options options;
  std::string error;
  if (!kvb::dups::ParseOptions(args, options, error)) {
    std::fprintf(stderr, "%s: %s (see --help)\n", kvb::dups::kProgramName, error.c_str());
    return 2;
  }
  if (options.Version) {
    std::printf("%s\n", kvb::VersionLine(kvb::dups::kProgramName).c_str());
    return 0;
  }
  if (options.Help) {
    std::fputs(kvb::dups::kUsage, stdout);
    return 0;
  }
  return kvb::dups::Run(options, stdout, stderr);
}
