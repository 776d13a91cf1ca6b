// The window programs' own options, beside "-kvbdir" (which the window reads
// through Paramutils) and the toolkit's own (which are passed over).
#pragma once

#include <string>
#include <vector>

namespace kvb {

struct WindowOptions {
  bool Help = false;
  bool Version = false;
  std::string Platform;    // the toolkit's -platform, when given
  std::string Screenshot;  // --screenshot FILE
  std::string Error;       // a usage error; "" when none
};

// `args`: the arguments after the program's name.
WindowOptions ReadWindowOptions(const std::vector<std::string>& args);

}  // namespace kvb
