// The built program, run as a user runs it.
#include "app/win32/Win32Api.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/win32/PngFile.h"
#include "tools/kvbwriter.h"
#include "tools/testing.h"

namespace kvb::win32 {
namespace {

struct Finished {
  DWORD exitCode = 0xFFFFFFFF;
  std::string out;
  std::string err;
};

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

HANDLE InheritableFile(const std::string& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return ::CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Runs kvbstats.exe with `args` and waits for it; its standard output and
// error go to files in `io`.
Finished RunProgram(const std::vector<std::string>& args, const testing::TempDir& io) {
  std::string command = Quoted(KVBSTATS_PATH);
  for (const std::string& arg : args) command += " " + Quoted(arg);
  const std::string outPath = io.File("out.txt"), errPath = io.File("err.txt");
  const HANDLE in = InheritableFile("NUL", GENERIC_READ, OPEN_EXISTING);
  const HANDLE out = InheritableFile(outPath, GENERIC_WRITE, CREATE_ALWAYS);
  const HANDLE err = InheritableFile(errPath, GENERIC_WRITE, CREATE_ALWAYS);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  Finished finished;
  if (::CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                       &startup, &process)) {
    if (::WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0) {
      ::GetExitCodeProcess(process.hProcess, &finished.exitCode);
    } else {
      ::TerminateProcess(process.hProcess, 1);
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
  }
  for (HANDLE handle : {in, out, err}) ::CloseHandle(handle);
  const auto text = [](const std::string& path) {
    const std::vector<std::uint8_t> bytes = testing::ReadAll(path);
    return std::string(bytes.begin(), bytes.end());
  };
  finished.out = text(outPath);
  finished.err = text(errPath);
  return finished;
}

std::uint32_t U32Be(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
         (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
}

TEST(KvbstatsProgram, HelpAndUsageErrorsNeedNoWindow) {
  testing::TempDir io;
  const Finished help = RunProgram({"--help"}, io);
  EXPECT_EQ(help.exitCode, 0u);
  EXPECT_EQ(help.out.rfind("Usage: kvbstats [-kvbdir DIR]", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("--screenshot FILE"), std::string::npos);

  const Finished missing = RunProgram({"--screenshot"}, io);
  EXPECT_EQ(missing.exitCode, 2u);
  EXPECT_NE(missing.err.find("--screenshot needs a file name"), std::string::npos) << missing.err;
}

TEST(KvbstatsProgram, ScreenshotSavesTheWholeWindowAndQuits) {
  const HWND probe = ::CreateWindowExA(0, "STATIC", "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                                       nullptr, nullptr, nullptr);
  if (probe == nullptr) GTEST_SKIP() << "no display: the system makes no window";
  ::DestroyWindow(probe);

  testing::TempDir data;
  writer::DataSetBuilder b;
  b.Disc();
  b.File("photo.jpg", 5);
  b.EndDisc();
  ASSERT_TRUE(writer::SaveNewFile(data.File("a.kvb"), b.Bytes()));
  testing::TempDir io;
  const std::string shot = io.File("shot.png");

  const Finished run = RunProgram({"-KVBDIR", data.Path().string(), "--screenshot", shot}, io);
  ASSERT_EQ(run.exitCode, 0u) << run.err;
  const std::vector<std::uint8_t> png = testing::ReadAll(shot);
  ASSERT_GT(png.size(), 33u);
  EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
  // The frame's size: the layout's client area and the system's frame around it.
  RECT frame{0, 0, 524, 395};
  ::AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
  const HDC screen = ::GetDC(nullptr);
  const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
  ::ReleaseDC(nullptr, screen);
  if (dpi == 96) {
    EXPECT_EQ(U32Be(png, 16), static_cast<std::uint32_t>(frame.right - frame.left));
    EXPECT_EQ(U32Be(png, 20), static_cast<std::uint32_t>(frame.bottom - frame.top));
  }

  const Finished unwritable = RunProgram(
      {"-kvbdir", data.Path().string(), "--screenshot", io.File("no\\such\\shot.png")}, io);
  EXPECT_EQ(unwritable.exitCode, 1u);
  EXPECT_NE(unwritable.err.find("cannot save"), std::string::npos) << unwritable.err;
}

}  // namespace
}  // namespace kvb::win32
