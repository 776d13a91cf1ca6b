/*
 * Decides from a platform list and the environment whether a window could open, and finds the
 * -platform value that can serve as that list.
 */
#include "app/common/Display.h"

#include <cstdlib>
#include <string_view>

namespace kvb {

namespace {

// A variable set to an empty string counts as not set.
bool IsSet(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

}  // namespace

bool HaveDisplay(std::string platforms) {
  if (platforms.empty()) {
    const char* fromEnvironment = std::getenv("QT_QPA_PLATFORM");
    platforms = fromEnvironment != nullptr ? fromEnvironment : "";
  }
  if (platforms.empty()) return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY");
  // "wayland;xcb" tries each in turn; "xcb:option" carries options.
  std::string_view rest = platforms;
  while (!rest.empty()) {
    const std::string_view entry = rest.substr(0, rest.find(';'));
    // From "wayland;xcb" this leaves "xcb"; the last entry is as long as `rest`, which then
    // becomes empty and ends the loop.
    rest = entry.size() < rest.size() ? rest.substr(entry.size() + 1) : std::string_view();
    const std::string_view name = entry.substr(0, entry.find(':'));
    if (name == "xcb") {
      if (IsSet("DISPLAY")) return true;
    } else if (name.substr(0, 7) == "wayland") {
      if (IsSet("WAYLAND_DISPLAY")) return true;
    } else {
      return true;  // offscreen, vnc, eglfs...: Qt's own business
    }
  }
  return false;
}

std::string PlatformOption(const std::vector<std::string>& args) {
  // Stops one short of the end, so args[i + 1] exists and an option without a value is not found.
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--") break;
    if (args[i] == "-platform" || args[i] == "--platform") return args[i + 1];
  }
  return {};
}

}  // namespace kvb
