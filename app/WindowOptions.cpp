/*
 * Picks the window programs' own options out of the arguments in one pass, stepping over each
 * value together with its option and ignoring arguments it does not know.
 */
#include "app/WindowOptions.h"

#include "app/Paramutils.h"
#include "app/Unit1.h"

namespace kvb {

WindowOptions ReadWindowOptions(const std::vector<std::string>& args) {
  WindowOptions options;
  // Both sides are lower-cased, so -KvbDir matches too; the other options are compared exactly.
  const std::string dataDirOption = ParamLowerCase(kDataDirOption);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (ParamLowerCase(arg) == dataDirOption) {
      ++i;  // the folder, whatever it looks like
    } else if ((arg == "-platform" || arg == "--platform") && i + 1 < args.size()) {
      options.Platform = args[++i];
    } else if (arg == "--help" || arg == "-h") {
      options.Help = true;
    } else if (arg == "--version") {
      options.Version = true;
    } else if (arg == "--screenshot") {
      if (i + 1 == args.size()) {
        options.Error = "option --screenshot needs a file name";
      } else {
        options.Screenshot = args[++i];
      }
    }
  }
  return options;
}

}  // namespace kvb
