// kvbstats.exe: the statistics window on Windows. Start-up: the program's own
// start-up, then the window (whose creation ends with FormCreate), then the
// message loop until the window is closed.
#include "app/common/Win32Api.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "app/Paramutils.h"
#include "app/Unit1.h"
#include "app/WindowOptions.h"
#include "app/common/ProgramVersion.h"
#include "app/common/Screenshot.h"
#include "app/win32/Form1Window.h"
#include "store/platform_folders.h"

namespace {

constexpr const char* kUsage =
    "Usage: kvbstats [-kvbdir DIR]\n"
    "\n"
    "Shows in a window the statistics of the data sets (*.kvb) in DIR, by\n"
    "default the folder of this program: the first one at start, then the one\n"
    "picked in the list, and again when the button is pressed.\n"
    "\n"
    "  -kvbdir DIR        the folder whose data sets are listed\n"
    "  --screenshot FILE  save a PNG image of the window, frame included, to\n"
    "                     FILE once it is shown, and quit (exit status 1 when\n"
    "                     the image cannot be saved)\n"
    "  -h, --help         print this help\n"
    "  --version          print the version\n";

// Lets the window paint itself, and the screen show it, before its picture
// is taken: messages are handled for a short while.
void HandleMessagesFor(DWORD milliseconds) {
  const DWORD start = ::GetTickCount();
  while (::GetTickCount() - start < milliseconds) {
    MSG message;
    while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessageA(&message);
    }
    ::Sleep(20);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const kvb::WindowOptions options =
      kvb::ReadWindowOptions(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  if (!options.Error.empty()) {
    std::fprintf(stderr, "kvbstats: %s (see --help)\n", options.Error.c_str());
    return 2;
  }
  if (options.Help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (options.Version) {
    std::printf("%s\n", kvb::VersionLine("kvbstats").c_str());
    return 0;
  }

  kvb::StartProgram(argc, argv);
  try {
    kvb::win32::Form1Window window;
    window.QuitWhenClosed();
    ::ShowWindow(window.Window(), SW_SHOWNORMAL);
    ::UpdateWindow(window.Window());

    if (!options.Screenshot.empty()) {
      ::SetForegroundWindow(window.Window());
      HandleMessagesFor(500);
      // The argument is in the ANSI code page; the path object is made from
      // its wide text, not by the runtime's own guess.
      const std::filesystem::path path =
          kvb::platform::WideOfUtf8(kvb::platform::WalkPathOf(options.Screenshot));
      const bool saved = kvb::win32::SaveWindowPicture(window.Window(), path);
      if (!saved) std::fprintf(stderr, "kvbstats: cannot save %s\n", options.Screenshot.c_str());
      return saved ? 0 : 1;
    }

    MSG message;
    while (::GetMessageA(&message, nullptr, 0, 0) > 0) {
      if (window.HandleDialogKey(message)) continue;
      ::TranslateMessage(&message);
      ::DispatchMessageA(&message);
    }
    return static_cast<int>(message.wParam);
  } catch (const std::exception& e) {
    // No window could be made: nothing else can show the error.
    ::MessageBoxA(nullptr, e.what(), "kvbstats", MB_OK | MB_ICONERROR);
    return 1;
  }
}
