#include "explore/options.h"

#include <algorithm>
#include <charconv>

namespace kvb::explore {

namespace {

// "1200x760" into its two positive numbers.
bool ReadSize(const std::string& text, int& width, int& height) {
  const std::size_t x = text.find('x');
  if (x == std::string::npos) return false;
  const char* end = text.data() + text.size();
  int w = 0, h = 0;
  const auto first = std::from_chars(text.data(), text.data() + x, w);
  const auto second = std::from_chars(text.data() + x + 1, end, h);
  if (first.ptr != text.data() + x || first.ec != std::errc() || second.ptr != end ||
      second.ec != std::errc() || w <= 0 || h <= 0) {
    return false;
  }
  width = w;
  height = h;
  return true;
}

}  // namespace

ExploreOptions ReadExploreOptions(const std::vector<std::string>& args,
                                  const std::vector<std::string>& toolkitOptions,
                                  const std::vector<std::string>& tabs) {
  ExploreOptions options;
  for (std::size_t i = 0; i < args.size() && options.Error.empty(); ++i) {
    const std::string& arg = args[i];
    const auto value = [&](std::string& into) {
      if (i + 1 == args.size()) {
        options.Error = "option " + arg + " needs a value";
        return false;
      }
      into = args[++i];
      return true;
    };
    if (arg == "--") {
      options.Paths.insert(options.Paths.end(), args.begin() + static_cast<std::ptrdiff_t>(i + 1),
                           args.end());
      break;
    } else if (arg == "--help" || arg == "-h") {
      options.Help = true;
    } else if (arg == "--version") {
      options.Version = true;
    } else if (arg == "--screenshot") {
      value(options.Screenshot);
    } else if (arg == "--tab") {
      if (value(options.Tab) && std::find(tabs.begin(), tabs.end(), options.Tab) == tabs.end()) {
        std::string names;
        for (std::size_t t = 0; t < tabs.size(); ++t) {
          names += (t == 0 ? "" : t + 1 == tabs.size() ? " or " : ", ") + tabs[t];
        }
        options.Error = "option --tab takes " + names + ", not '" + options.Tab + "'";
      }
    } else if (arg == "--find") {
      options.HasFind = value(options.Find);
    } else if (arg == "--compare") {
      value(options.Compare);
    } else if (arg == "--recatalogue") {
      options.HasRecatalogue = value(options.RecatalogueDisc) && value(options.RecatalogueFolder);
    } else if (arg == "--size") {
      std::string size;
      if (value(size) && !ReadSize(size, options.Width, options.Height)) {
        options.Error = "option --size takes WIDTHxHEIGHT, not '" + size + "'";
      }
    } else if (arg.rfind("--", 0) == 0) {
      options.Error = "unknown option '" + arg + "'";
    } else if (arg.size() > 1 && arg[0] == '-') {
      if (std::find(toolkitOptions.begin(), toolkitOptions.end(), arg) != toolkitOptions.end()) ++i;
    } else {
      options.Paths.push_back(arg);
    }
  }
  return options;
}

}  // namespace kvb::explore
