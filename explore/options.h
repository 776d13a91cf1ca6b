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
  std::string Tab = "overview";  // --tab: one of the window's tabs
  std::string Find;              // --find PATTERN
  bool HasFind = false;
  std::string Compare;                             // --compare OLD.kvb
  std::string RecatalogueDisc, RecatalogueFolder;  // --recatalogue DISC FOLDER
  bool HasRecatalogue = false;
  int Width = 1200, Height = 760;  // --size WxH
  std::vector<std::string> Paths;  // catalogues and folders, as given
  std::string Error;               // a usage error; "" when none
};

// `args`: the arguments after the program's name. `toolkitOptions` are a
// window toolkit's own single-dash options that take a value ("-platform");
// they are passed over with their values, as is every other single-dash word.
// `tabs`: the names --tab takes, in the order a usage error lists them.
ExploreOptions ReadExploreOptions(const std::vector<std::string>& args,
                                  const std::vector<std::string>& toolkitOptions = {},
                                  const std::vector<std::string>& tabs = {"tree", "overview",
                                                                          "treemap", "find"});

}  // namespace kvb::explore
