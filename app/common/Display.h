// Whether a window program has a display to open its window on, asked before
// the window toolkit starts: without one Qt gives up with an abort and a hint
// to reinstall it, where our programs say so and exit with status 1.
#pragma once

#include <string>
#include <vector>

namespace kvb {

// Whether the window system Qt will try has a display. `platforms` is the
// -platform option's value ("xcb", "wayland;xcb", "offscreen"), or empty for
// QT_QPA_PLATFORM, else the usual DISPLAY or WAYLAND_DISPLAY.
bool HaveDisplay(std::string platforms);

// The value of Qt's -platform (or --platform) option among `args`; empty
// when it is not given.
std::string PlatformOption(const std::vector<std::string>& args);

}  // namespace kvb
