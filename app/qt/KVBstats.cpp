// kvbstats: the statistics window. Start-up: Qt's application object, then the
// program's own start-up, then the window (whose creation ends with
// FormCreate), then the event loop until the window is closed.
#include <QApplication>
#include <QPixmap>
#include <QString>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/Paramutils.h"
#include "app/Unit1.h"
#include "app/WindowOptions.h"
#include "app/common/Display.h"
#include "app/common/ProgramVersion.h"
#include "app/qt/Form1Window.h"

namespace {

constexpr const char* kUsage =
    "Usage: kvbstats [-kvbdir DIR]\n"
    "\n"
    "Shows in a window the statistics of the data sets (*.kvb) in DIR, by\n"
    "default the folder of this program: the first one at start, then the one\n"
    "picked in the list, and again when the button is pressed.\n"
    "\n"
    "  -kvbdir DIR        the folder whose data sets are listed\n"
    "  --screenshot FILE  save a PNG image of the window's client area to FILE,\n"
    "                     once it is made, and quit (exit status 1 when the\n"
    "                     image cannot be saved)\n"
    "  -h, --help         print this help\n"
    "  --version          print the version\n"
    "\n"
    "Qt's own options, such as -platform NAME, are understood as well.\n"
    "\n"
    "The window needs a display. Without one, kvbstats-cli prints the same\n"
    "report in a terminal (and reads catalogues the window cannot open for\n"
    "writing, such as read-only ones).\n";

}  // namespace

int main(int argc, char** argv) {
  // Before Qt starts, so that help needs no display.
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
  if (!kvb::HaveDisplay(options.Platform)) {
    std::fputs(
        "kvbstats: no display to open the window on; kvbstats-cli prints the same report in a "
        "terminal\n",
        stderr);
    return 1;
  }

  // QApplication takes its own options out of argv; the program's parameters
  // are the command line as the system handed it over.
  const std::vector<std::string> params(argv, argv + argc);
  QApplication app(argc, argv);
  std::vector<const char*> paramTexts;
  for (const std::string& param : params) paramTexts.push_back(param.c_str());
  kvb::StartProgram(static_cast<int>(paramTexts.size()), paramTexts.data());

  kvb::qt::Form1Window window;
  if (!options.Screenshot.empty()) {
    const QString file = QString::fromLocal8Bit(options.Screenshot.c_str());
    QTimer::singleShot(0, &window, [&window, file] {
      const bool saved = window.grab().save(file, "PNG");
      if (!saved) std::fprintf(stderr, "kvbstats: cannot save %s\n", qPrintable(file));
      QApplication::exit(saved ? 0 : 1);
    });
  }
  window.show();
  return app.exec();
}
