// The built program, run as a user runs it.
#include "app/common/Win32Api.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/common/PngFile.h"
#include "testing/testing.h"
#include "testing/win32_testing.h"
#include "writer/kvbwriter.h"

namespace kvb::win32 {
namespace {

using testing::Finished;
using testing::RunWindowProgram;
using testing::U32Be;

// `io` is the folder handed to RunWindowProgram for the run; the callers keep it alive until they
// have read the results.
Finished RunProgram(const std::vector<std::string>& args, const testutil::TempDir& io) {
  return RunWindowProgram(KVBSTATS_PATH, args, io);
}

TEST(KvbstatsProgram, HelpAndUsageErrorsNeedNoWindow) {
  testutil::TempDir io;
  const Finished help = RunProgram({"--help"}, io);
  EXPECT_EQ(help.exitCode, 0u);
  // rfind with position 0 matches at the very start or not at all, so nothing may be printed
  // before the usage line.
  EXPECT_EQ(help.out.rfind("Usage: kvbstats [-kvbdir DIR]", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("--screenshot FILE"), std::string::npos);

  const Finished missing = RunProgram({"--screenshot"}, io);
  EXPECT_EQ(missing.exitCode, 2u);
  EXPECT_NE(missing.err.find("--screenshot needs a file name"), std::string::npos) << missing.err;
}

TEST(KvbstatsProgram, ScreenshotSavesTheWholeWindowAndQuits) {
  // Tries out whether a window can be made here; without one the test is skipped instead of
  // failing.
  const HWND probe = ::CreateWindowExA(0, "STATIC", "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                                       nullptr, nullptr, nullptr);
  if (probe == nullptr) GTEST_SKIP() << "no display: the system makes no window";
  ::DestroyWindow(probe);

  testutil::TempDir data;
  writer::DataSetBuilder b;
  b.Disc();
  b.File("photo.jpg", 5);
  b.EndDisc();
  ASSERT_TRUE(writer::SaveNewFile(data.File("a.kvb"), b.Bytes()));
  testutil::TempDir io;
  const std::string shot = io.File("shot.png");

  // The switch is in capitals here and in small letters in the last run below, so both spellings
  // are covered.
  const Finished run = RunProgram({"-KVBDIR", data.Path().string(), "--screenshot", shot}, io);
  ASSERT_EQ(run.exitCode, 0u) << run.err;
  const std::vector<std::uint8_t> png = testutil::ReadAll(shot);
  // 8 bytes of signature and 25 of the IHDR chunk make 33. The chunk's type stands at byte 12, the
  // width at 16 and the height at 20, both big-endian.
  ASSERT_GT(png.size(), 33u);
  EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
  // The frame's size: the layout's client area and the system's frame around it.
  RECT frame{0, 0, 524, 395};
  ::AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
  const HDC screen = ::GetDC(nullptr);
  const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
  ::ReleaseDC(nullptr, screen);
  // The expected size is in pixels for 96 dots per inch, so at another scale the comparison is
  // left out.
  if (dpi == 96) {
    EXPECT_EQ(U32Be(png, 16), static_cast<std::uint32_t>(frame.right - frame.left));
    EXPECT_EQ(U32Be(png, 20), static_cast<std::uint32_t>(frame.bottom - frame.top));
  }

  // The folder in this path does not exist, so the picture is taken but cannot be written: exit
  // status 1, with a message.
  const Finished unwritable = RunProgram(
      {"-kvbdir", data.Path().string(), "--screenshot", io.File("no\\such\\shot.png")}, io);
  EXPECT_EQ(unwritable.exitCode, 1u);
  EXPECT_NE(unwritable.err.find("cannot save"), std::string::npos) << unwritable.err;
}

}  // namespace
}  // namespace kvb::win32
