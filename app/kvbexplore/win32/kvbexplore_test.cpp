// kvbexplore.exe run as a user runs it.
#include "app/common/Win32Api.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/kvbexplore/win32/ExplorerWindow.h"
#include "testing/testing.h"
#include "testing/win32_testing.h"

namespace kvb::win32 {
namespace {

using testing::Finished;
using testing::U32Be;

// Starts the built program as a process of its own and judges it from outside, by its exit code,
// its output and error text and the picture it saves. Each test makes a temporary folder and hands
// it to every run. Where the system can make no window, the picture tests are skipped and only the
// command line is checked.
Finished RunProgram(const std::vector<std::string>& args, const testutil::TempDir& io) {
  return testing::RunWindowProgram(KVBEXPLORE_PATH, args, io);
}

TEST(KvbexploreProgram, HelpAndUsageErrorsNeedNoWindow) {
  testutil::TempDir io;
  const Finished help = RunProgram({"--help"}, io);
  EXPECT_EQ(help.exitCode, 0u);
  // Searching backwards from position 0 can match only at the start, so this tests a prefix and
  // leaves the rest of the help free to change.
  EXPECT_EQ(help.out.rfind("Usage: kvbexplore [options] [CATALOGUE... | FOLDER]", 0), 0u)
      << help.out;

  const struct {
    std::vector<std::string> Args;
    // Only the start of the message: main adds "(see --help)" after it.
    const char* Error;
  } cases[] = {
      {{"--tab", "charts"}, "kvbexplore: option --tab takes"},
      {{"--size", "wide"}, "kvbexplore: option --size takes WIDTHxHEIGHT, not 'wide'"},
      {{"--screenshot"}, "kvbexplore: option --screenshot needs a value"},
  };
  for (const auto& c : cases) {
    const Finished run = RunProgram(c.Args, io);
    EXPECT_EQ(run.exitCode, 2u) << c.Args[0];
    EXPECT_EQ(run.err.rfind(c.Error, 0), 0u) << run.err;
  }
}

TEST(KvbexploreProgram, ScreenshotOfEachTabIsAPngOfTheWholeWindow) {
  if (!testing::CanMakeWindows()) GTEST_SKIP() << "no display: the system makes no window";
  testutil::TempDir io;
  for (const char* tab : {"tree", "overview", "treemap", "find"}) {
    const std::string shot = io.File(std::string(tab) + ".png");
    std::vector<std::string> args{"--tab",
                                  tab,
                                  "--size",
                                  "640x480",
                                  "--screenshot",
                                  shot,
                                  std::string(KVB_EXAMPLES) + "/01-home-discs.kvb"};
    if (std::string(tab) == "find") args.insert(args.begin(), {"--find", "IMG_*.jpg"});
    const Finished run = RunProgram(args, io);
    ASSERT_EQ(run.exitCode, 0u) << tab << ": " << run.err;
    const std::vector<std::uint8_t> png = testutil::ReadAll(shot);
    // A PNG opens with an 8-byte signature and a 25-byte header chunk, 33 bytes together. The
    // check must stop the test, as the reads below use fixed offsets: the chunk type at 12, the
    // width at 16, the height at 20.
    ASSERT_GT(png.size(), 33u) << tab;
    EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
    // The size asked for is the client area. The call grows it by frame, caption and menu bar,
    // moving left and top below zero, so only the differences give the window's size.
    RECT frame{0, 0, 640, 480};
    ::AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, TRUE, 0);
    const HDC screen = ::GetDC(nullptr);
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    // At another screen scaling the sizes are not compared; the other checks still hold.
    if (dpi == 96) {
      EXPECT_EQ(U32Be(png, 16), static_cast<std::uint32_t>(frame.right - frame.left)) << tab;
      EXPECT_EQ(U32Be(png, 20), static_cast<std::uint32_t>(frame.bottom - frame.top)) << tab;
    }
  }
  // The folder was never made, so drawing succeeds and only saving fails: status 1, not the 2 of a
  // usage error.
  const Finished unwritable = RunProgram({"--screenshot", io.File("no\\such\\shot.png")}, io);
  EXPECT_EQ(unwritable.exitCode, 1u);
  EXPECT_NE(unwritable.err.find("cannot save"), std::string::npos) << unwritable.err;
}

TEST(KvbexploreProgram, RecataloguePreviewIsThePictureAndWritesNothing) {
  if (!testing::CanMakeWindows()) GTEST_SKIP() << "no display: the system makes no window";
  testutil::TempDir io;
  const std::string catalogue = io.File("home.kvb");
  ASSERT_TRUE(::CopyFileW(Wide(std::string(KVB_EXAMPLES) + "/01-home-discs.kvb").c_str(),
                          Wide(catalogue).c_str(), FALSE));
  const std::vector<std::uint8_t> before = testutil::ReadAll(catalogue);
  const std::string folder = io.File("disc");
  ASSERT_TRUE(::CreateDirectoryW(Wide(folder).c_str(), nullptr));
  io.Write("disc\\a.txt", {'a'});
  const std::string shot = io.File("preview.png");
  const Finished run =
      RunProgram({"--recatalogue", "#1", folder, "--screenshot", shot, catalogue}, io);
  ASSERT_EQ(run.exitCode, 0u) << run.err;
  // A failed preview is reported on standard error while the exit status can still be 0, so both
  // are checked.
  EXPECT_EQ(run.err, "");
  const std::vector<std::uint8_t> png = testutil::ReadAll(shot);
  ASSERT_GT(png.size(), 33u);
  // The preview's own window, smaller than the explorer's.
  EXPECT_LT(U32Be(png, 20), 600u);
  EXPECT_EQ(testutil::ReadAll(catalogue), before);

  const Finished unknown =
      RunProgram({"--recatalogue", "no such disc", folder, "--screenshot", shot, catalogue}, io);
  // Only the message is checked: main reports the unknown disc, then goes on to the picture.
  EXPECT_EQ(unknown.err.rfind("kvbexplore: the first catalogue has no one disc 'no such disc'", 0),
            0u)
      << unknown.err;
}

}  // namespace
}  // namespace kvb::win32
