// The explorer's command line, the same for the window on every system:
// catalogues to open and how to show them, read into a plain struct.
#pragma once

#include <string>
#include <vector>

namespace kvb::explore {

struct ExploreOptions {
  bool Help = false;
  bool Version = false;
  std::string Screenshot;        // --screenshot FILE
  std::string Tab = "overview";  // --tab: overview, tree, treemap or find
  std::string Find;              // --find MASK
  bool HasFind = false;
  int Width = 1200, Height = 760;  // --size WxH
  std::vector<std::string> Paths;  // catalogues and folders, as given
  std::string Error;               // a usage error; "" when none
};

// `args`: the arguments after the program's name. `toolkitOptions` are a
// window toolkit's own single-dash options that take a value ("-platform");
// they are passed over with their values, as is every other single-dash word.
ExploreOptions ReadExploreOptions(const std::vector<std::string>& args,
                                  const std::vector<std::string>& toolkitOptions = {});

}  // namespace kvb::explore
