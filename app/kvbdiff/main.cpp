#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "app/kvbdiff/kvbdiff.h"
#include "app/version/ProgramVersion.h"
#include "stats/sizetext.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  kvb::ReadDecimalSeparatorFromLocale();
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  kvb::diff::Options options;
  std::string error;
  if (!kvb::diff::ParseOptions(args, options, error)) {
    std::fprintf(stderr, "%s: %s (see --help)\n", kvb::diff::kProgramName, error.c_str());
    return 2;
  }
  if (options.Version) {
    std::printf("%s\n", kvb::VersionLine(kvb::diff::kProgramName).c_str());
    return 0;
  }
  if (options.Help) {
    std::fputs(kvb::diff::kUsage, stdout);
    return 0;
  }
  return kvb::diff::Run(options, stdout, stderr);
}
