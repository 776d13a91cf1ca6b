// kvbexplore.exe: the explorer on Windows. The command line is read in wide
// characters, so catalogues in folders named outside the ANSI code page open.
#include "app/common/Win32Api.h"

#include <shellapi.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "app/common/ProgramVersion.h"
#include "app/common/Screenshot.h"
#include "app/kvbexplore/win32/ChangesPane.h"
#include "app/kvbexplore/win32/CopiesPane.h"
#include "app/kvbexplore/win32/Dialogs.h"
#include "app/kvbexplore/win32/ExplorerWindow.h"
#include "app/kvbexplore/win32/FindPane.h"
#include "explore/options.h"

namespace {

constexpr const char* kUsage =
    "Usage: kvbexplore [options] [CATALOGUE... | FOLDER]\n"
    "\n"
    "Opens catalogues (*.kvb; a folder: every catalogue in it) read-only in a\n"
    "window: a tree of discs, folders and files with their sizes, an overview\n"
    "with charts, a treemap, a find across every open catalogue, the copies\n"
    "across them and what changed.\n"
    "\n"
    "  --screenshot FILE  save a PNG image of the window to FILE once the\n"
    "                     catalogues are read and the shown tab is drawn, and\n"
    "                     quit (exit status 1 when the image cannot be saved)\n"
    "  --tab NAME         show the tab tree, overview (default), treemap, find,\n"
    "                     copies or changes\n"
    "  --find PATTERN     run a find for PATTERN (as the Find tab's Name takes it:\n"
    "                     words, globs such as IMG_*.jpg) once the catalogues are read\n"
    "  --compare OLD.kvb  show what changed from OLD.kvb to the first catalogue\n"
    "                     (the changes tab)\n"
    "  --recatalogue DISC FOLDER\n"
    "                     show what re-cataloguing disc DISC (its name, or #N)\n"
    "                     of the first catalogue from FOLDER would change, to\n"
    "                     apply it or not (with --screenshot: the picture is of\n"
    "                     that preview)\n"
    "  --size WxH         the window's size (default 1200x760)\n"
    "  -h, --help         print this help\n"
    "      --version      print the version\n";

// The arguments after the program's name, in UTF-8.
std::vector<std::string> Arguments() {
  int count = 0;
  LPWSTR* words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) args.push_back(kvb::win32::Utf8Of(words[i]));
  ::LocalFree(words);
  return args;
}

// A window program started from a console has no standard output or error
// of its own: what it prints (--help, --version, errors) goes to the console
// it was started from, as other window programs that take options do. Output
// sent to a file or pipe stays there.
void UseParentConsole() {
  const auto missing = [](DWORD which) {
    const HANDLE handle = ::GetStdHandle(which);
    return handle == nullptr || handle == INVALID_HANDLE_VALUE;
  };
  const bool noOut = missing(STD_OUTPUT_HANDLE), noErr = missing(STD_ERROR_HANDLE);
  if ((!noOut && !noErr) || !::AttachConsole(ATTACH_PARENT_PROCESS)) return;
  if (noOut) std::freopen("CONOUT$", "w", stdout);
  if (noErr) std::freopen("CONOUT$", "w", stderr);
}

// Lets the window paint itself, and the screen show it, before its picture
// is taken: messages are handled until none has come for `quiet`
// milliseconds (the system puts what was drawn on the screen while the
// thread waits), for at most `most` milliseconds.
void HandleMessagesUntilQuiet(DWORD quiet, DWORD most) {
  const DWORD start = ::GetTickCount();
  while (::GetTickCount() - start < most) {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    if (::MsgWaitForMultipleObjects(0, nullptr, FALSE, quiet, QS_ALLINPUT) == WAIT_TIMEOUT) return;
  }
}

}  // namespace

int main() {
  using kvb::win32::ExplorerWindow;
  const kvb::explore::ExploreOptions options = kvb::explore::ReadExploreOptions(
      Arguments(), {}, {"tree", "overview", "treemap", "find", "copies", "changes"});
  if (options.Help || options.Version || !options.Error.empty() || !options.Screenshot.empty() ||
      options.HasRecatalogue) {
    UseParentConsole();
  }
  if (!options.Error.empty()) {
    std::fprintf(stderr, "kvbexplore: %s (see --help)\n", options.Error.c_str());
    return 2;
  }
  if (options.Help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (options.Version) {
    std::printf("%s\n", kvb::VersionLine("kvbexplore").c_str());
    return 0;
  }
  try {
    ExplorerWindow window(options.Width, options.Height);
    window.QuitWhenClosed();
    const bool compare = !options.Compare.empty();
    const ExplorerWindow::Tab tab = options.Tab == "tree"      ? ExplorerWindow::kTree
                                    : options.Tab == "treemap" ? ExplorerWindow::kTreemap
                                    : options.Tab == "find"    ? ExplorerWindow::kFind
                                    : options.Tab == "copies"  ? ExplorerWindow::kCopies
                                    : options.Tab == "changes" || compare
                                        ? ExplorerWindow::kChanges
                                        : ExplorerWindow::kOverview;
    window.ShowTab(tab);
    ::ShowWindow(window.Window(), SW_SHOWNORMAL);
    ::UpdateWindow(window.Window());
    std::vector<std::wstring> paths;
    for (const std::string& path : options.Paths) paths.push_back(kvb::win32::Wide(path));
    window.Open(paths);
    if (options.HasFind) {
      // The find goes over the catalogues once they are read; the window
      // answers meanwhile.
      window.WaitUntilIdle(INFINITE);
      kvb::explore::FindFields fields;
      fields.Name = options.Find;
      window.Find().SetFields(fields);
      // A picture shows the hits: it waits for the search, up to a minute.
      if (window.Find().Start() && !options.Screenshot.empty() &&
          !window.Find().WaitUntilDone(60000)) {
        std::fprintf(stderr,
                     "kvbexplore: the find took over a minute; the picture shows it running\n");
      }
    }
    if (compare || tab == ExplorerWindow::kCopies) {
      // Both tabs work on what is open: the catalogues are read first.
      window.WaitUntilIdle(INFINITE);
      if (compare) window.Changes().Compare(kvb::win32::Wide(options.Compare), 0);
      window.ShowTab(tab);  // the copies tab looks for copies when shown
    }

    if (options.HasRecatalogue) {
      window.WaitUntilIdle(INFINITE);
      const std::uint32_t disc = window.DiscNumberOf(0, options.RecatalogueDisc);
      if (disc == 0) {
        std::fprintf(stderr, "kvbexplore: the first catalogue has no one disc '%s'\n",
                     options.RecatalogueDisc.c_str());
      } else if (window.PreviewRecatalogue(0, disc, kvb::win32::Wide(options.RecatalogueFolder))) {
        window.WaitForChange(INFINITE);
      }
      if (window.ChangeFailed())
        std::fprintf(stderr, "kvbexplore: %s\n",
                     kvb::win32::Utf8Of(window.ChangeMessage()).c_str());
    }
    if (!options.Screenshot.empty()) {
      // The picture shows the catalogues read whole.
      window.WaitUntilIdle(INFINITE);
      window.Copies().WaitUntilIdle(INFINITE);
      window.Changes().WaitUntilIdle(INFINITE);
      for (const std::string& problem : window.TakeProblems())
        std::fprintf(stderr, "kvbexplore: %s\n", problem.c_str());
      // The preview, when one is shown, is the picture.
      const HWND shown = window.Preview()->Shown() ? window.Preview()->Window() : window.Window();
      ::SetForegroundWindow(shown);
      ::RedrawWindow(shown, nullptr, nullptr,
                     RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
      HandleMessagesUntilQuiet(50, 300);
      const bool saved = kvb::win32::SaveWindowPicture(
          shown, std::filesystem::path(kvb::win32::Wide(options.Screenshot)));
      if (!saved) std::fprintf(stderr, "kvbexplore: cannot save %s\n", options.Screenshot.c_str());
      return saved ? 0 : 1;
    }

    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
      if (window.HandleKey(message)) continue;
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
  } catch (const std::exception& e) {
    // No window could be made: nothing else can show the error.
    ::MessageBoxA(nullptr, e.what(), "kvbexplore", MB_OK | MB_ICONERROR);
    return 1;
  }
}
