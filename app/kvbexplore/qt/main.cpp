// kvbexplore: browse, see and search disc catalogues in one window.
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/common/Display.h"
#include "app/common/ProgramVersion.h"
#include "app/kvbexplore/qt/ExplorerWindow.h"
#include "app/kvbexplore/qt/FindView.h"
#include "explore/options.h"

namespace {

constexpr const char* kUsage =
    "Usage: kvbexplore [options] [CATALOGUE... | FOLDER]\n"
    "\n"
    "Opens catalogues (*.kvb; a folder: every catalogue in it) in a window: a\n"
    "tree of discs, folders and files with their sizes, an overview with\n"
    "charts, a treemap, a find, copies and single copies across every open\n"
    "catalogue, and what changed since an older catalogue. Discs are added,\n"
    "re-catalogued, renamed and removed from the Catalogue menu.\n"
    "\n"
    "  --screenshot FILE  save a PNG image of the window to FILE once the\n"
    "                     catalogues are read and the shown tab is drawn, and\n"
    "                     quit (exit status 1 when the image cannot be saved)\n"
    "  --tab NAME         show the tab overview (default), treemap, find, copies\n"
    "                     or changes\n"
    "  --find PATTERN     run a find for PATTERN (as the Find tab's Name takes it:\n"
    "                     words, globs such as IMG_*.jpg) once the catalogues are read\n"
    "  --compare OLD      once the catalogues are read, show what changed from the\n"
    "                     older catalogue OLD to the first one (Changes tab)\n"
    "  --recatalogue DISC FOLDER\n"
    "                     show what re-cataloguing disc DISC (its name, or #N)\n"
    "                     of the first catalogue from FOLDER would change, to\n"
    "                     apply it or not (with --screenshot: the picture is of\n"
    "                     that preview)\n"
    "  --size WxH         the window's size (default 1200x760)\n"
    "  -h, --help         print this help\n"
    "      --version      print the version\n"
    "\n"
    "Qt's own options, such as -platform NAME, are understood as well.\n";

// The catalogue's file type (app/kvbexplore/kvbstats-mime.xml).
constexpr const char* kCatalogueType = "application/x-kvb-catalogue";

// The tabs --tab takes here, in the order a usage error names them.
const std::vector<std::string> kTabs = {"overview", "treemap", "find", "copies", "changes"};

}  // namespace

// Whatever needs no window is settled first, from copies of the arguments: a usage error ends with
// status 2, help and version with 0, a missing display with 1. After that the application object
// is built, the window filled and the event loop entered, and the loop's exit code becomes the
// status of the process.
int main(int argc, char** argv) {
  // Qt's own options (-platform xcb) with their values are Qt's.
  const kvb::explore::ExploreOptions options =
      kvb::explore::ReadExploreOptions(std::vector<std::string>(argv + 1, argv + argc),
                                       {"-platform", "-style", "-display", "-geometry"}, kTabs);
  // An error is reported ahead of help and version, so when several are set the exit status is 2.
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
    // The package installs this file type and names the explorer as its application.
    std::printf("opens %s (*.kvb) from the file manager\n", kCatalogueType);
    return 0;
  }
  // Qt aborts the process when QApplication cannot start its platform, so the display is asked
  // about before one is built. The platform comes from the raw arguments because Qt has not parsed
  // them yet.
  if (!kvb::HaveDisplay(kvb::PlatformOption(std::vector<std::string>(argv + 1, argv + argc)))) {
    std::fputs("kvbexplore: no display to open the window on\n", stderr);
    return 1;
  }
  // QApplication takes the options it knows out of argc and argv. The readers above see the full
  // list, which is why the first of them is given the names of Qt's options.
  QApplication app(argc, argv);
  // QSettings and QStandardPaths build their locations from these names, so they are set before
  // the window exists.
  QCoreApplication::setOrganizationName(QStringLiteral("KVBstats"));
  QCoreApplication::setApplicationName(QStringLiteral("kvbexplore"));
  using kvb::explore::qt::ExplorerWindow;
  ExplorerWindow window;
  window.resize(options.Width, options.Height);
  // An empty or unmatched name falls through to the overview.
  window.ShowTab(options.Tab == "treemap"   ? ExplorerWindow::kTreemap
                 : options.Tab == "find"    ? ExplorerWindow::kFind
                 : options.Tab == "copies"  ? ExplorerWindow::kCopies
                 : options.Tab == "changes" ? ExplorerWindow::kChanges
                                            : ExplorerWindow::kOverview);
  window.show();
  QStringList paths;
  for (const std::string& path : options.Paths) paths << QString::fromLocal8Bit(path.c_str());
  window.Open(paths);

  // Once everything asked for is read and drawn: the find, then the picture.
  bool findStarted = !options.HasFind;
  // Each flag starts true when its step was not asked for, so the handler passes over it. With
  // --compare alone, only compareStarted begins as false.
  bool compareStarted = options.Compare.empty();
  bool previewStarted = !options.HasRecatalogue;
  int failures = 0;
  const QString shot = QString::fromLocal8Bit(options.Screenshot.c_str());
  // Runs at each change of idleness and resumes at the first step not yet started. A flag is set
  // before its step begins, so a signal raised from inside that step cannot start it twice. The
  // locals are captured by reference, which holds because main stays in exec() while the handler
  // is in use.
  QObject::connect(&window, &ExplorerWindow::IdleChanged, &window, [&] {
    if (!window.Idle()) return;
    if (!findStarted) {
      findStarted = true;
      window.Find()->MaskEdit()->setText(QString::fromLocal8Bit(options.Find.c_str()));
      // True leaves the remaining steps to a later signal; on false the next one follows at once.
      if (window.Find()->Start()) return;
    }
    if (!compareStarted) {
      compareStarted = true;
      window.CompareWith(QString::fromLocal8Bit(options.Compare.c_str()));
      // CompareWith gives no result to test, so the window is asked whether it became busy.
      if (!window.Idle()) return;
    }
    if (!previewStarted) {
      previewStarted = true;
      const QString disc = QString::fromLocal8Bit(options.RecatalogueDisc.c_str());
      // Zero stands for no single match. The message is then printed and the handler goes on to
      // the picture, which shows the window without a preview.
      const std::uint32_t number = window.DiscNumberOf(0, disc);
      if (number == 0) {
        std::fprintf(stderr, "kvbexplore: the first catalogue has no one disc '%s'\n",
                     options.RecatalogueDisc.c_str());
      } else if (window.PreviewRecatalogue(
                     0, number, QString::fromLocal8Bit(options.RecatalogueFolder.c_str()))) {
        return;
      }
    }
    if (shot.isEmpty()) return;
    // Let the last results reach the widgets and the layouts settle before
    // the picture is taken.
    QTimer::singleShot(0, &window, [&] {
      // Something may have begun between the signal and this timer. The picture is then left to
      // the next idle signal.
      if (!window.Idle()) return;
      for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
      QWidget* shown = &window;
      if (window.PreviewDialog() != nullptr && window.PreviewDialog()->isVisible()) {
        shown = window.PreviewDialog();
      }
      const bool saved = shown->grab().save(shot, "PNG");
      if (!saved) std::fprintf(stderr, "kvbexplore: cannot save %s\n", qPrintable(shot));
      // This code is what exec() returns below, and so the exit status of the process.
      QApplication::exit(saved ? 0 : 1);
    });
  });
  (void)failures;
  // Without paths there is nothing to read whose end would raise the signal, so it is raised by
  // hand. A find or a screenshot of the empty window still gets its turn this way.
  if (options.Paths.empty()) emit window.IdleChanged();
  return app.exec();
}
