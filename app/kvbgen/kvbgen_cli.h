// The command line of kvbgen, apart from main() so that tests can run it in
// the same process and read what it says.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace kvb::gen {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// Runs kvbgen with `args` (the program name left out). Help goes to `out`;
// progress, warnings, errors and usage hints go to `err`. Returns the exit
// status: kExitOk, kExitFailed, or kExitUsage for bad arguments.
int RunKvbgen(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace kvb::gen
