/*
 * Checks the display decision with a table whose rows each set three environment variables anew,
 * and the search for the -platform value with short argument lists.
 */
#include "app/common/Display.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace kvb {
namespace {

#ifndef _WIN32
// Sets the display variables for one case and restores them after it.
class DisplayEnvironment {
 public:
  DisplayEnvironment(const char* platform, const char* x11, const char* wayland) {
    for (std::size_t i = 0; i < 3; ++i) {
      const char* now = std::getenv(kNames[i]);
      // Copied into a string, because the pointer from getenv may not survive the changes made
      // below.
      saved_[i] = now != nullptr ? std::optional<std::string>(now) : std::nullopt;
    }
    Set(0, platform);
    Set(1, x11);
    Set(2, wayland);
  }
  ~DisplayEnvironment() {
    // A variable that was not set before is unset again, not left as an empty string.
    for (std::size_t i = 0; i < 3; ++i) Set(i, saved_[i] ? saved_[i]->c_str() : nullptr);
  }

 private:
  static constexpr const char* kNames[3] = {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"};
  static void Set(std::size_t i, const char* value) {
    if (value == nullptr) {
      unsetenv(kNames[i]);
    } else {
      setenv(kNames[i], value, 1);
    }
  }
  std::optional<std::string> saved_[3];
};

// The check both Qt windows make before Qt starts.
TEST(HaveDisplayTest, ByPlatformAndVariables) {
  // A null pointer unsets the variable. With "wayland;xcb" and only DISPLAY set, the first entry
  // fails and the second succeeds; "xcb" with only WAYLAND_DISPLAY has nothing to fall back on.
  const struct {
    const char *Option, *Platform, *X11, *Wayland;
    bool Expected;
  } cases[] = {
      {"", nullptr, nullptr, nullptr, false},         {"", nullptr, ":0", nullptr, true},
      {"", nullptr, nullptr, "wayland-0", true},      {"", "offscreen", nullptr, nullptr, true},
      {"", "xcb", nullptr, "wayland-0", false},       {"", "wayland;xcb", ":0", nullptr, true},
      {"xcb", "offscreen", nullptr, nullptr, false},  // the option wins over the variable
      {"offscreen", nullptr, nullptr, nullptr, true}, {"xcb:dpi=96", nullptr, ":1", nullptr, true},
  };
  for (const auto& c : cases) {
    // Named so that it lives to the end of the loop body; an unnamed temporary would restore the
    // variables before HaveDisplay is called.
    const DisplayEnvironment environment(c.Platform, c.X11, c.Wayland);
    EXPECT_EQ(HaveDisplay(c.Option), c.Expected)
        << c.Option << " / " << (c.Platform ? c.Platform : "-") << " / " << (c.X11 ? c.X11 : "-");
  }
}
#endif

TEST(PlatformOptionTest, TakesTheValueBeforeTheEndOfOptions) {
  using Args = std::vector<std::string>;
  EXPECT_EQ(PlatformOption(Args{"a.kvb", "-platform", "offscreen"}), "offscreen");
  EXPECT_EQ(PlatformOption(Args{"--platform", "xcb"}), "xcb");
  EXPECT_EQ(PlatformOption(Args{"-platform"}), "");
  EXPECT_EQ(PlatformOption(Args{"--", "-platform", "xcb"}), "");
}

}  // namespace
}  // namespace kvb
