/*
 * Builds the program's main window and keeps its parts in step: a sorted tree of catalogues on the
 * left, tabs of views on the right, and a warning, menus and status bar around them. Opening files
 * only starts work in the session; its wake-up is queued to the window's thread, where the waiting
 * events are applied to the model, tree and messages. A change of the tree's current row then
 * drives the title, the location and the views, and a view that reveals something goes through the
 * tree too. The tree works on a sorting proxy, so indexes must be mapped before they reach the
 * model.
 */
#include "app/kvbexplore/qt/ExplorerWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPersistentModelIndex>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

#include "app/common/ProgramVersion.h"
#include "app/kvbexplore/qt/ChangeRunner.h"
#include "app/kvbexplore/qt/ChangesView.h"
#include "app/kvbexplore/qt/CopiesView.h"
#include "app/kvbexplore/qt/DialogFolders.h"
#include "app/kvbexplore/qt/FindView.h"
#include "app/kvbexplore/qt/OverviewView.h"
#include "app/kvbexplore/qt/TreemapView.h"
#include "explore/rows.h"
#include "explore/warning.h"

namespace kvb::explore::qt {

namespace {

// Both directions use the local 8-bit encoding, so characters it lacks do not survive the trip.
// The way back reads a C string and ends at the first null byte.
std::string Local(const QString& text) { return text.toLocal8Bit().toStdString(); }
QString Local(const std::string& text) { return QString::fromLocal8Bit(text.c_str()); }

// The recent list in the window's settings.
class RecentSettings : public RecentStore {
 public:
  // With nothing stored yet, the setting reads as an empty list and no paths are returned.
  std::vector<std::string> Load() override {
    std::vector<std::string> paths;
    for (const QString& path : QSettings().value(QStringLiteral("recent")).toStringList())
      paths.push_back(Local(path));
    return paths;
  }
  // Replaces the whole stored list, in the order given.
  void Save(const std::vector<std::string>& paths) override {
    QStringList recent;
    for (const std::string& path : paths) recent << Local(path);
    QSettings().setValue(QStringLiteral("recent"), recent);
  }
};

// The share column: a bar as long as the share, with the percentage on it.
class ShareDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Draws in two layers: first the ordinary cell without its text, so that selection and hover
  // colours still appear, then the bar and the percentage. The share must be a fraction from 0 to
  // 1: 0.25 in a box 80 pixels wide fills 20.
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem plain = option;
    initStyleOption(&plain, index);
    // Otherwise the style would draw the percentage too, and it would show around the edges of the
    // bar.
    plain.text.clear();
    QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &plain, painter);
    const double share = index.data(CatalogueModel::kShareRole).toDouble();
    const QRect box = option.rect.adjusted(2, 3, -2, -3);
    // The view paints its other cells with the same painter, so the pen set below must not outlast
    // this one.
    painter->save();
    painter->fillRect(box, QColor(0xe8, 0xe8, 0xe8));
    painter->fillRect(
        QRect(box.topLeft(), QSize(static_cast<int>(box.width() * share), box.height())),
        QColor(0x5b, 0x9b, 0xd5));
    painter->setPen(Qt::black);
    painter->drawText(box, Qt::AlignCenter, index.data().toString());
    painter->restore();
  }
};

// Rows tall enough for what stands above a capital (Ö, Ü, É) in every font.
class RowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Takes the largest of three heights. With a normal hint of 17, a font height of 15 and ink 18
  // pixels tall, the row becomes max(17, 21, 24) = 24.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    const QFontMetrics metrics(option.font);
    // The drawn ink of accented capitals can be taller than the height the font reports, so it is
    // measured from sample letters with marks above and tails below.
    const int ink = metrics.boundingRect(QStringLiteral("\u00c5\u00d6\u00dc\u00c9gjy")).height();
    size.setHeight(std::max({size.height(), metrics.height() + 6, ink + 6}));
    return size;
  }
};

// What the widest cell of a column says, to size it to its contents.
QString WidestText(int column) {
  // The default case serves the columns not named above, which get room for a ten-character date.
  // The name column is never asked for, as its width comes from the room left over.
  switch (column) {
    case CatalogueModel::kSize:
      return QStringLiteral("1023.99 Gb");
    case CatalogueModel::kShare:
      return QStringLiteral("100.0%");
    case CatalogueModel::kFiles:
      return QStringLiteral("9,999,999");
    case CatalogueModel::kFolders:
      return QStringLiteral("99,999");
    default:
      return QStringLiteral("2026-12-31");
  }
}

}  // namespace

// Sets the starting widths, then listens for the user's changes. The model must be on the tree
// already, since widths belong to existing columns, and the indentation must be set, since the
// name column's minimum is derived from it.
void ExplorerWindow::BuildColumns() {
  QHeaderView* header = tree_->header();
  header->setStretchLastSection(false);
  header->setSectionResizeMode(QHeaderView::Interactive);
  header->setSectionsMovable(false);
  // Fixed columns as wide as their widest text or title (with the sort arrow).
  const QFontMetrics cells(tree_->font());
  const QFontMetrics titles(header->font());
  const QList<QVariant> kept = QSettings().value(QStringLiteral("tree/widths")).toList();
  // The saved list leaves out the name column, so entry 0 belongs to kSize; the slot below writes
  // it in the same order. Indexing with column - 1 depends on kSize being 1.
  for (int column = CatalogueModel::kSize; column < CatalogueModel::kColumns; ++column) {
    // The title's height stands in for the sort arrow's width. Cells of 70 pixels against a title
    // of 40 with height 15 give max(70, 55) + 16 = 86.
    int width =
        std::max(cells.horizontalAdvance(WidestText(column)),
                 titles.horizontalAdvance(model_->headerData(column, Qt::Horizontal).toString()) +
                     titles.height()) +
        16;
    // A saved width wins over the computed one only from 16 pixels up, so a missing entry, or one
    // that reads as 0, cannot make a column vanish.
    if (column - 1 < kept.size() && kept[column - 1].toInt() >= 16)
      width = kept[column - 1].toInt();
    tree_->setColumnWidth(column, width);
  }
  nameSlack_ = QSettings().value(QStringLiteral("tree/nameSlack"), 0).toInt();
  tree_->viewport()->installEventFilter(this);
  // Connected after the loop above, so the starting widths are not taken for the user's and saved.
  // Dragging the name column changes its slack: with a viewport of 600 and other columns of 350,
  // the room is 250, and a drag to 270 stores 20. Dragging another column refits the name column
  // around it.
  connect(header, &QHeaderView::sectionResized, this, [this](int column, int, int width) {
    if (fitting_) return;
    if (column == CatalogueModel::kName) {
      // Dragged by the user: the column keeps that difference from the room.
      nameSlack_ = width - (tree_->viewport()->width() - OtherColumnsWidth());
    } else {
      FitNameColumn();
    }
    QList<QVariant> widths;
    for (int c = CatalogueModel::kSize; c < CatalogueModel::kColumns; ++c)
      widths << tree_->columnWidth(c);
    QSettings settings;
    settings.setValue(QStringLiteral("tree/widths"), widths);
    settings.setValue(QStringLiteral("tree/nameSlack"), nameSlack_);
  });
  FitNameColumn();
}

int ExplorerWindow::OtherColumnsWidth() const {
  int others = 0;
  for (int c = CatalogueModel::kSize; c < CatalogueModel::kColumns; ++c)
    others += tree_->columnWidth(c);
  return others;
}

// Recomputes the name column from the current viewport, the other columns and the user's slack.
// With an "n" 8 pixels wide and an indentation of 16, the minimum is 12 * 8 + 2 * 16 = 128.
void ExplorerWindow::FitNameColumn() {
  // Room for a dozen letters below two levels of folders, however narrow the tree.
  const int minimum = tree_->fontMetrics().horizontalAdvance(QString(12, QLatin1Char('n'))) +
                      2 * tree_->indentation();
  // Setting the width emits sectionResized before the call returns. The flag makes that slot
  // ignore it; otherwise each fit would be recorded as a drag by the user.
  fitting_ = true;
  tree_->setColumnWidth(
      CatalogueModel::kName,
      NameColumnWidth(tree_->viewport()->width(), OtherColumnsWidth(), nameSlack_, minimum));
  fitting_ = false;
}

// The order matters: the session needs the recent store, the views need the model, and the menus
// and connections need the widgets they refer to. Row changes are connected near the end, when
// every view that SelectionChanged reaches exists.
ExplorerWindow::ExplorerWindow() {
  setWindowTitle(QStringLiteral("kvbexplore"));
  setAcceptDrops(true);
  // The session gets only a plain pointer to this store, so the window must keep it for as long as
  // the session lives.
  recentStore_ = std::make_unique<RecentSettings>();
  ExploreSession::Options options;
  options.Recent = recentStore_.get();
  // The wake-up can come from a session thread, where widgets must not be touched. The queued call
  // moves the work to the window's own thread and returns at once.
  session_ = std::make_unique<ExploreSession>(
      [this] {
        QMetaObject::invokeMethod(this, &ExplorerWindow::SessionWoke, Qt::QueuedConnection);
      },
      options);
  model_ = new CatalogueModel(this);
  sorted_ = new QSortFilterProxyModel(this);
  sorted_->setSourceModel(model_);
  // Sorts by the model's sort values rather than the displayed text, since as text "10" would come
  // before "9".
  sorted_->setSortRole(CatalogueModel::kSortRole);
  tree_ = new QTreeView(this);
  tree_->setModel(sorted_);
  tree_->setSortingEnabled(true);
  tree_->sortByColumn(CatalogueModel::kSize, Qt::DescendingOrder);
  // The tree measures one row and uses its height for all, which spares it measuring large
  // folders. The name column's delegate must therefore ask for enough height whatever letters a
  // row holds.
  tree_->setUniformRowHeights(true);
  tree_->setAlternatingRowColors(true);
  tree_->setItemDelegateForColumn(CatalogueModel::kShare, new ShareDelegate(tree_));
  tree_->setItemDelegateForColumn(CatalogueModel::kName, new RowDelegate(tree_));
  tree_->setTextElideMode(Qt::ElideRight);
  // Deep folders keep more of their names.
  tree_->setIndentation(16);
  BuildColumns();

  tabs_ = new QTabWidget(this);
  overview_ = new OverviewView(tabs_);
  treemap_ = new TreemapView(tabs_);
  find_ = new FindView(model_, tabs_);
  tabs_->addTab(overview_, QStringLiteral("Overview"));
  tabs_->addTab(treemap_, QStringLiteral("Treemap"));
  tabs_->addTab(find_, QStringLiteral("Find"));
  copies_ = new CopiesView(model_, tabs_);
  changes_ = new ChangesView(model_, tabs_);
  tabs_->addTab(copies_, QStringLiteral("Copies"));
  tabs_->addTab(changes_, QStringLiteral("Changes"));

  splitter_ = new QSplitter(this);
  auto* splitter = splitter_;
  splitter->addWidget(tree_);
  splitter->addWidget(tabs_);
  splitter->setChildrenCollapsible(false);
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({600, 600});
  // With no saved state this fails without effect, and the equal halves set above remain.
  splitter->restoreState(QSettings().value(QStringLiteral("window/splitter")).toByteArray());

  warning_ = new QLabel(this);
  warning_->setWordWrap(true);
  warning_->setStyleSheet(QStringLiteral(
      "QLabel { background: #fff3cd; color: #664d03; border: 1px solid #e0c060; padding: 4px; }"));
  warning_->hide();

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(warning_);
  runner_ = new ChangeRunner(central);
  layout->addWidget(runner_);
  layout->addWidget(splitter, 1);
  setCentralWidget(central);

  location_ = new QLabel(this);
  progress_ = new QProgressBar(this);
  progress_->setMaximumWidth(160);
  progress_->setRange(0, 100);
  progress_->hide();
  cancelButton_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancelButton_->hide();
  statusBar()->addWidget(location_, 1);
  statusBar()->addPermanentWidget(progress_);
  statusBar()->addPermanentWidget(cancelButton_);
  connect(cancelButton_, &QPushButton::clicked, this, [this] { session_->Cancel(); });
  // Progress is fetched ten times a second rather than announced. The session counts in
  // thousandths and the bar in hundredths, so 437 shows as 43.
  auto* poll = new QTimer(this);
  poll->setInterval(100);
  connect(poll, &QTimer::timeout, this, [this] { progress_->setValue(session_->Permille() / 10); });
  poll->start();

  // Menus appear in the bar in the order they are added, which puts Help after the others.
  BuildMenus();
  BuildChangeMenus();
  BuildAcrossTabs();
  BuildHelpMenu();
  // Setting a model gives the tree a new selection model, so this connection has to come after
  // setModel.
  connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &ExplorerWindow::SelectionChanged);
  connect(tabs_, &QTabWidget::currentChanged, this, [this] { emit IdleChanged(); });
  // Select changes the current row, and SelectionChanged and ShowSelection run before it returns.
  // The flag therefore covers just this one click.
  connect(treemap_, &TreemapView::FileClicked, this, [this](const RowRef& ref) {
    // The treemap keeps what it shows; the tree, overview and status follow.
    keepTreemap_ = true;
    Select(ref);
    keepTreemap_ = false;
  });
  connect(find_, &FindView::Reveal, this, [this](const RowRef& ref) { Select(ref); });
  // The views are handled here as plain QObjects, so the signal is connected by name. A misspelt
  // name would compile and only give a warning at run time.
  for (QObject* view : {static_cast<QObject*>(overview_), static_cast<QObject*>(treemap_),
                        static_cast<QObject*>(find_)}) {
    connect(view, SIGNAL(BusyChanged()), this, SIGNAL(IdleChanged()));
  }
  resize(1200, 760);
}

// The session's threads end while the window still stands.
ExplorerWindow::~ExplorerWindow() { session_.reset(); }

void ExplorerWindow::BuildMenus() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  QAction* open = file->addAction(QStringLiteral("&Open..."));
  open->setShortcut(QKeySequence::Open);
  connect(open, &QAction::triggered, this, [this] {
    const QStringList paths = QFileDialog::getOpenFileNames(
        this, QStringLiteral("Open catalogues"), DialogFolder(DialogKind::Catalogues),
        QStringLiteral("Catalogues (*.kvb);;All files (*)"));
    // A cancelled dialog returns an empty list, which leaves both the remembered folder and the
    // open catalogues as they were.
    if (!paths.isEmpty()) RememberDialogFolder(DialogKind::Catalogues, paths.front());
    if (!paths.isEmpty()) Open(paths);
  });
  recent_ = file->addMenu(QStringLiteral("Open &recent"));
  UpdateRecent();
  file->addSeparator();
  QAction* quit = file->addAction(QStringLiteral("&Quit"));
  quit->setShortcut(QKeySequence::Quit);
  // Quitting goes through close, so closeEvent still saves the splitter and cancels running work.
  connect(quit, &QAction::triggered, this, &QWidget::close);
}

// Returns the first candidate that is an existing file, as an absolute path with links resolved,
// or an empty string if there is none.
QString ExplorerWindow::ManualPath() {
  // Installed beside the program's share/doc, or in the source tree of a build.
  const QDir bin(QCoreApplication::applicationDirPath());
  for (const QString& candidate :
       {QStringLiteral("../share/doc/kvbstats/docs/kvbexplore.md"),
        QStringLiteral("../../../docs/kvbexplore.md"), QStringLiteral("../../docs/kvbexplore.md"),
        QStringLiteral("/usr/share/doc/kvbstats/docs/kvbexplore.md")}) {
    // Relative candidates are resolved against the program's folder, not the working directory;
    // filePath leaves the absolute one unchanged.
    const QFileInfo file(bin.filePath(candidate));
    if (file.isFile()) return file.canonicalFilePath();
  }
  return {};
}

void ExplorerWindow::BuildHelpMenu() {
  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  QAction* manual = help->addAction(QStringLiteral("&Manual"));
  manual->setShortcut(QKeySequence::HelpContents);
  connect(manual, &QAction::triggered, this, [this] {
    const QString path = ManualPath();
    // Two failures end in the message below: no manual found, which leaves the path empty, or a
    // manual that the desktop could not open, in which case its path is shown.
    if (!path.isEmpty() && QDesktopServices::openUrl(QUrl::fromLocalFile(path))) return;
    QMessageBox::information(
        this, QStringLiteral("Manual"),
        path.isEmpty()
            ? QStringLiteral("The manual was not found beside the program. It is "
                             "docs/kvbexplore.md in the KVBstats sources, and "
                             "share/doc/kvbstats/docs/kvbexplore.md where KVBstats is installed.")
            : QStringLiteral("The manual is %1 (no program to show it was found).").arg(path));
  });
  connect(help->addAction(QStringLiteral("&About kvbexplore")), &QAction::triggered, this, [this] {
    QMessageBox::about(
        this, QStringLiteral("About kvbexplore"),
        QString::fromStdString(VersionLine("kvbexplore")) +
            QStringLiteral("\n\nBrowse, chart and search disc catalogues, and change them a disc "
                           "at a time."));
  });
}

void ExplorerWindow::BuildAcrossTabs() {
  // One Catalogue menu, whichever part of the window makes it first.
  QMenu* menu = nullptr;
  // The menu is recognised by its exact text, ampersand included. A different spelling elsewhere
  // would lead to a second Catalogue menu.
  for (QAction* action : menuBar()->actions()) {
    if (action->menu() != nullptr && action->text() == QStringLiteral("&Catalogue")) {
      menu = action->menu();
    }
  }
  if (menu == nullptr) menu = menuBar()->addMenu(QStringLiteral("&Catalogue"));
  // Proposes the selected catalogue, else the first one, else -1 when none is open. The menu entry
  // and the button signal from the changes view share this.
  const auto compare = [this] {
    tabs_->setCurrentWidget(changes_);
    changes_->CompareDialog(Selected().Catalogue >= 0      ? Selected().Catalogue
                            : model_->CatalogueCount() > 0 ? 0
                                                           : -1);
  };
  connect(menu->addAction(QStringLiteral("Compare &with...")), &QAction::triggered, this, compare);
  connect(changes_, &ChangesView::CompareAsked, this, compare);
  for (QObject* view : {static_cast<QObject*>(copies_), static_cast<QObject*>(changes_)}) {
    connect(view, SIGNAL(BusyChanged()), this, SIGNAL(IdleChanged()));
  }
  connect(copies_, &CopiesView::Reveal, this, [this](const RowRef& ref) { Select(ref); });
  connect(changes_, &ChangesView::Reveal, this, [this](const RowRef& ref) { Select(ref); });
  // The copies are refreshed on entering their tab. If the session is still busy, that is left to
  // ShowReading, which does it once the reading ends.
  connect(tabs_, &QTabWidget::currentChanged, this, [this] {
    if (tabs_->currentWidget() == copies_ && !session_->Busy()) copies_->Refresh();
  });
}

void ExplorerWindow::CompareWith(const QString& oldPath) {
  tabs_->setCurrentWidget(changes_);
  changes_->Compare(oldPath, Selected().Catalogue >= 0 ? Selected().Catalogue : 0);
}

// Returns before the files are read. Showing the progress here gives an immediate response; the
// results arrive later through SessionWoke.
void ExplorerWindow::Open(const QStringList& paths) {
  std::vector<std::string> local;
  for (const QString& path : paths) local.push_back(Local(path));
  session_->Open(local);
  ShowReading();
  emit IdleChanged();
}

void ExplorerWindow::SessionWoke() { Apply(session_->Update()); }

// An event's catalogue number serves both as the session's number and as the model's top-level
// row, so the two must keep the same order. The warning, actions and status are brought up to date
// once, after the whole batch.
void ExplorerWindow::Apply(const std::vector<SessionEvent>& events) {
  for (const SessionEvent& event : events) {
    const int row = event.Catalogue;
    switch (event.What) {
      case SessionEvent::kOpened:
        model_->AddCatalogue(session_->Shared(row));
        tree_->expand(sorted_->mapFromSource(model_->index(row, 0)));
        // Only the first catalogue ever opened is selected by itself. Later ones must not pull the
        // user away from the row being looked at.
        if (!selectedOnce_) {
          selectedOnce_ = true;
          RowRef ref;
          ref.Catalogue = row;
          Select(ref);
        }
        UpdateRecent();
        readSince_ = true;
        break;
      // A failure counts as a finished read as well, so the copies are still refreshed if it is
      // the last event of a batch.
      case SessionEvent::kFailed:
        Failed(Local(event.Message));
        readSince_ = true;
        break;
      case SessionEvent::kReloaded:
        Reloaded(row, event);
        break;
      case SessionEvent::kLost:
        model_->SetLost(row, Local(session_->Lost(row)));
        runner_->ShowMessage(model_->Lost(row), true);
        break;
      case SessionEvent::kShown: {
        // Open already: shown, not opened twice.
        RowRef ref;
        ref.Catalogue = row;
        Select(ref);
        statusBar()->showMessage(Local(event.Message), 5000);
        break;
      }
    }
  }
  UpdateWarning();
  UpdateActions();
  ShowReading();
  emit IdleChanged();
}

// An empty reading text means that nothing is being read: the bar and button go, and the selected
// row's location returns to the status bar.
void ExplorerWindow::ShowReading() {
  const std::string reading = session_->ReadingText();
  progress_->setVisible(!reading.empty());
  cancelButton_->setVisible(!reading.empty());
  if (!reading.empty()) {
    progress_->setValue(session_->Permille() / 10);
    location_->setText(Local(reading));
    return;
  }
  location_->setText(Selected().Catalogue >= 0 ? model_->Location(Selected()) : QString());
  // What was asked for is read: the copies across it, if they are shown.
  if (readSince_ && !session_->Busy() && tabs_->currentWidget() == copies_) copies_->Refresh();
  // Cleared even if the copies tab is not shown, because entering that tab refreshes it anyway.
  if (!session_->Busy()) readSince_ = false;
}

void ExplorerWindow::Failed(const QString& message) {
  errors_ << message;
  // Not modal to the program: a failed file never stops the others.
  auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("kvbexplore"), message,
                              QMessageBox::Ok, this);
  // Nothing waits for the box or keeps a pointer to it, so it frees itself when closed.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::NonModal);
  box->show();
  statusBar()->showMessage(message, 10000);
}

void ExplorerWindow::UpdateWarning() {
  QStringList lines;
  for (const std::string& line : session_->Warnings()) lines << Local(line);
  warning_->setText(lines.join(QLatin1Char('\n')));
  warning_->setVisible(!lines.isEmpty());
}

// A label counts as visible only while its window is shown too, so this is empty before the window
// appears, even if there are warnings.
QString ExplorerWindow::Warning() const {
  return warning_->isVisible() ? warning_->text() : QString();
}

// IdleChanged carries no value and may be emitted while work goes on, so a listener has to ask
// here each time.
bool ExplorerWindow::Idle() const {
  return !session_->Busy() && !overview_->Busy() && !treemap_->Busy() && !find_->Busy() &&
         !copies_->Busy() && !changes_->Busy() && !runner_->Busy();
}

// The Tab values are used directly as tab positions, so they must follow the order of the addTab
// calls in the constructor.
void ExplorerWindow::ShowTab(Tab tab) { tabs_->setCurrentIndex(tab); }

// Returns false and leaves the current row alone if the model has no index for the reference.
bool ExplorerWindow::Select(const RowRef& ref) {
  const QModelIndex source = model_->IndexOf(ref);
  if (!source.isValid()) return false;
  // Expanding a parent reads its files, which the sorting may put before this
  // row: the index must follow it.
  const QPersistentModelIndex index = sorted_->mapFromSource(source);
  for (QModelIndex up = index.parent(); up.isValid(); up = up.parent()) tree_->expand(up);
  tree_->setCurrentIndex(index);
  tree_->scrollTo(index);
  return true;
}

// With no current row, an invalid index goes to the model; callers take a negative Catalogue to
// mean that nothing is selected.
RowRef ExplorerWindow::Selected() const {
  return model_->Ref(sorted_->mapToSource(tree_->currentIndex()));
}

void ExplorerWindow::SelectionChanged() {
  const RowRef ref = Selected();
  location_->setText(model_->Location(ref));
  // As editors do: the window is named after the catalogue it shows.
  setWindowTitle(ref.Catalogue < 0
                     ? QStringLiteral("kvbexplore")
                     : QFileInfo(QString::fromStdString(model_->CatalogueAt(ref.Catalogue)->Path()))
                               .fileName() +
                           QStringLiteral(" \u2014 kvbexplore"));
  // A file shows its folder; the views only change when the folder does.
  RowRef node = ref;
  node.File = 0;
  // Moving from file 3 to file 7 of one folder gives the same node twice, so the title and
  // location change but the views are not rebuilt.
  if (node.Catalogue == shown_.Catalogue && node.Node == shown_.Node) return;
  shown_ = node;
  ShowSelection();
}

void ExplorerWindow::ShowSelection() {
  // With nothing selected, the views keep what they last showed.
  if (shown_.Catalogue < 0) return;
  const auto& catalogue = model_->CatalogueAt(shown_.Catalogue);
  overview_->Show(catalogue, shown_.Node, model_->Location(shown_));
  if (!keepTreemap_) treemap_->Show(catalogue, shown_.Catalogue, shown_.Node);
  emit IdleChanged();
}

void ExplorerWindow::UpdateRecent() {
  // Clearing deletes the old entries along with their connections. Each new entry captures its own
  // copy of the path, since the list read here is gone when it is clicked.
  recent_->clear();
  const std::vector<std::string> recent = session_->Recent();
  for (const std::string& name : recent) {
    const QString path = Local(name);
    connect(recent_->addAction(path), &QAction::triggered, this, [this, path] { Open({path}); });
  }
  recent_->setEnabled(!recent.empty());
}

void ExplorerWindow::dragEnterEvent(QDragEnterEvent* event) {
  // Links to anything are accepted at this point; the drop itself sorts out which are local files.
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void ExplorerWindow::dropEvent(QDropEvent* event) {
  // Folder drops are tried first. Once that call has taken the event, it must not be opened as
  // catalogues as well.
  if (DropFolders(event)) return;
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls()) {
    if (url.isLocalFile()) paths << url.toLocalFile();
  }
  if (!paths.isEmpty()) Open(paths);
  event->acceptProposedAction();
}

void ExplorerWindow::closeEvent(QCloseEvent* event) {
  // The constructor restores this state under the same key at the next start.
  QSettings().setValue(QStringLiteral("window/splitter"), splitter_->saveState());
  session_->Cancel();
  find_->Cancel();
  copies_->Cancel();
  runner_->Cancel();
  event->accept();
}

}  // namespace kvb::explore::qt
