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

#include "app/kvbexplore/ExplorerWindow.h"
#include "app/kvbexplore/FindView.h"
#include "app/version/ProgramVersion.h"

namespace {

constexpr const char* kUsage =
    "Usage: kvbexplore [options] [CATALOGUE... | FOLDER]\n"
    "\n"
    "Opens catalogues (*.kvb; a folder: every catalogue in it) read-only in a\n"
    "window: a tree of discs, folders and files with their sizes, an overview\n"
    "with charts, a treemap, a find, copies and single copies across every\n"
    "open catalogue, and what changed since an older catalogue.\n"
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

// What the command line asked for, with the defaults. A non-empty Error makes main stop with
// status 2. HasFind and HasRecatalogue record that the option was given, so a find for an empty
// pattern still counts as asked for.
struct Options {
  bool Help = false;
  bool Version = false;
  std::string Screenshot;
  std::string Tab = "overview";
  std::string Find;
  bool HasFind = false;
  std::string Compare;
  std::string RecatalogueDisc, RecatalogueFolder;
  bool HasRecatalogue = false;
  int Width = 1200, Height = 760;
  QStringList Paths;
  std::string Error;
};

// Reads the arguments from left to right and stops at the first error. It works on plain argv,
// before there is a QApplication, and so has to step over Qt's own options itself.
Options ReadOptions(int argc, char** argv) {
  Options options;
  bool paths = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument as the value and moves i past it, whatever it looks like: "--find
    // --tab" looks for "--tab". At the end of the line it sets Error and returns false.
    const auto value = [&](std::string& into) {
      if (i + 1 == argc) {
        options.Error = "option " + arg + " needs a value";
        return false;
      }
      into = argv[++i];
      return true;
    };
    if (arg == "--") {
      paths = false;
      // Everything after "--" is a path, even with a leading dash. The inner loop uses up i, which
      // ends the outer one too.
      for (++i; i < argc; ++i) options.Paths << QString::fromLocal8Bit(argv[i]);
    } else if (arg == "--help" || arg == "-h") {
      options.Help = true;
    } else if (arg == "--version") {
      options.Version = true;
    } else if (arg == "--screenshot") {
      value(options.Screenshot);
    } else if (arg == "--tab") {
      // The name is checked only when a value was read, so the message about a missing value is
      // not overwritten.
      if (value(options.Tab) && options.Tab != "overview" && options.Tab != "treemap" &&
          options.Tab != "find" && options.Tab != "copies" && options.Tab != "changes") {
        options.Error = "option --tab takes overview, treemap, find, copies or changes, not '" +
                        options.Tab + "'";
      }
    } else if (arg == "--find") {
      options.HasFind = value(options.Find);
    } else if (arg == "--compare") {
      value(options.Compare);
    } else if (arg == "--recatalogue") {
      // Takes two values in order: "--recatalogue Photos /mnt/cd" gives disc Photos and folder
      // /mnt/cd. If the first is missing, the second is not tried.
      options.HasRecatalogue = value(options.RecatalogueDisc) && value(options.RecatalogueFolder);
    } else if (arg == "--size") {
      std::string size;
      // Both numbers have to be read: "800x600" gives 2 and sets 800 and 600, while "800" gives 1
      // and is refused.
      if (value(size) && std::sscanf(size.c_str(), "%dx%d", &options.Width, &options.Height) != 2) {
        options.Error = "option --size takes WIDTHxHEIGHT, not '" + size + "'";
      }
    } else if (arg.rfind("--", 0) == 0) {
      options.Error = "unknown option '" + arg + "'";
    } else if (arg.size() > 1 && arg[0] == '-') {
      // Qt's own options (-platform xcb) with their values are Qt's.
      if (arg == "-platform" || arg == "-style" || arg == "-display" || arg == "-geometry") ++i;
    } else if (paths) {
      options.Paths << QString::fromLocal8Bit(argv[i]);
    }
    if (!options.Error.empty()) break;
  }
  return options;
}

}  // namespace

// Errors, help and version are answered before QApplication is created, so they work without a
// display. Otherwise the window is opened and the steps asked for run one by one as it falls idle.
int main(int argc, char** argv) {
  const Options options = ReadOptions(argc, argv);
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
  QApplication app(argc, argv);
  // Set before the window is built, as Qt derives the default place of an application's settings
  // from these names.
  QCoreApplication::setOrganizationName(QStringLiteral("KVBstats"));
  QCoreApplication::setApplicationName(QStringLiteral("kvbexplore"));
  using kvb::explore::qt::ExplorerWindow;
  ExplorerWindow window;
  window.resize(options.Width, options.Height);
  // ReadOptions has refused unknown names, so the last case is the overview alone.
  window.ShowTab(options.Tab == "treemap"   ? ExplorerWindow::kTreemap
                 : options.Tab == "find"    ? ExplorerWindow::kFind
                 : options.Tab == "copies"  ? ExplorerWindow::kCopies
                 : options.Tab == "changes" ? ExplorerWindow::kChanges
                                            : ExplorerWindow::kOverview);
  window.show();
  window.Open(options.Paths);

  // Once everything asked for is read and drawn: the find, then the picture.
  bool findStarted = !options.HasFind;
  bool compareStarted = options.Compare.empty();
  bool previewStarted = !options.HasRecatalogue;
  int failures = 0;
  const QString shot = QString::fromLocal8Bit(options.Screenshot.c_str());
  // Entered again at each IdleChanged, it takes up the next step not yet started. It captures
  // locals of main by reference, which live until exec returns.
  QObject::connect(&window, &ExplorerWindow::IdleChanged, &window, [&] {
    if (!window.Idle()) return;
    if (!findStarted) {
      // Marked before the step starts, here and below, so that an IdleChanged sent by the step
      // itself does not start it twice.
      findStarted = true;
      window.Find()->MaskEdit()->setText(QString::fromLocal8Bit(options.Find.c_str()));
      // A find that started will bring another IdleChanged, and the rest waits for it. If none
      // started, the next step follows in the same pass.
      if (window.Find()->Start()) return;
    }
    if (!compareStarted) {
      compareStarted = true;
      window.CompareWith(QString::fromLocal8Bit(options.Compare.c_str()));
      // If the comparison keeps the window busy, the later steps wait for the next signal.
      if (!window.Idle()) return;
    }
    if (!previewStarted) {
      previewStarted = true;
      const QString disc = QString::fromLocal8Bit(options.RecatalogueDisc.c_str());
      const std::uint32_t number = window.DiscNumberOf(0, disc);
      // 0 stands for no single match. The message goes to stderr and the run carries on, so a
      // screenshot is still taken, without a preview.
      if (number == 0) {
        std::fprintf(stderr, "kvbexplore: the first catalogue has no one disc '%s'\n",
                     options.RecatalogueDisc.c_str());
      } else if (window.PreviewRecatalogue(
                     0, number, QString::fromLocal8Bit(options.RecatalogueFolder.c_str()))) {
        return;
      }
    }
    // Without --screenshot the window simply stays open for the user.
    if (shot.isEmpty()) return;
    // Let the last results reach the widgets and the layouts settle before
    // the picture is taken.
    QTimer::singleShot(0, &window, [&] {
      // Checked again, because new work may have begun before the timer fired.
      if (!window.Idle()) return;
      for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
      QWidget* shown = &window;
      // An open preview is a window of its own and would not be in a picture of the main window.
      if (window.PreviewDialog() != nullptr && window.PreviewDialog()->isVisible()) {
        shown = window.PreviewDialog();
      }
      const bool saved = shown->grab().save(shot, "PNG");
      if (!saved) std::fprintf(stderr, "kvbexplore: cannot save %s\n", qPrintable(shot));
      // Ends exec with this status. The timer fires inside the running event loop, which exit
      // needs to have any effect.
      QApplication::exit(saved ? 0 : 1);
    });
  });
  (void)failures;
  // With no catalogue to read, the signal is sent by hand so that a find or screenshot still gets
  // its turn. The handler has to be connected by now.
  if (options.Paths.isEmpty()) emit window.IdleChanged();
  return app.exec();
}
