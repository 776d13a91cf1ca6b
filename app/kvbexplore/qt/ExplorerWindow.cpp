#include "app/kvbexplore/qt/ExplorerWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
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
#include <QtConcurrent/QtConcurrentRun>

#include "app/kvbexplore/qt/ChangeRunner.h"
#include "app/kvbexplore/qt/ChangesView.h"
#include "app/kvbexplore/qt/CopiesView.h"
#include "app/kvbexplore/qt/FindView.h"
#include "app/kvbexplore/qt/OverviewView.h"
#include "app/kvbexplore/qt/TreemapView.h"
#include "explore/warning.h"

namespace kvb::explore::qt {

namespace {

constexpr int kRecentFiles = 8;

// The share column: a bar as long as the share, with the percentage on it.
class ShareDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem plain = option;
    initStyleOption(&plain, index);
    plain.text.clear();
    QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &plain, painter);
    const double share = index.data(CatalogueModel::kShareRole).toDouble();
    const QRect box = option.rect.adjusted(2, 3, -2, -3);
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

}  // namespace

ExplorerWindow::ExplorerWindow() {
  setWindowTitle(QStringLiteral("kvbexplore"));
  setAcceptDrops(true);
  model_ = new CatalogueModel(this);
  sorted_ = new QSortFilterProxyModel(this);
  sorted_->setSourceModel(model_);
  sorted_->setSortRole(CatalogueModel::kSortRole);
  tree_ = new QTreeView(this);
  tree_->setModel(sorted_);
  tree_->setSortingEnabled(true);
  tree_->sortByColumn(CatalogueModel::kSize, Qt::DescendingOrder);
  tree_->setUniformRowHeights(true);
  tree_->setAlternatingRowColors(true);
  tree_->setItemDelegateForColumn(CatalogueModel::kShare, new ShareDelegate(tree_));
  tree_->header()->setStretchLastSection(false);
  tree_->header()->setSectionResizeMode(CatalogueModel::kName, QHeaderView::Stretch);
  tree_->setColumnWidth(CatalogueModel::kSize, 92);
  tree_->setColumnWidth(CatalogueModel::kShare, 62);
  tree_->setColumnWidth(CatalogueModel::kFiles, 62);
  tree_->setColumnWidth(CatalogueModel::kFolders, 56);
  tree_->setColumnWidth(CatalogueModel::kNewest, 80);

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

  auto* splitter = new QSplitter(this);
  splitter->addWidget(tree_);
  splitter->addWidget(tabs_);
  splitter->setStretchFactor(0, 2);
  splitter->setStretchFactor(1, 3);
  splitter->setSizes({520, 680});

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
  connect(cancelButton_, &QPushButton::clicked, this, [this] {
    queue_.clear();
    if (cancel_) *cancel_ = true;
  });
  auto* poll = new QTimer(this);
  poll->setInterval(100);
  connect(poll, &QTimer::timeout, this, [this] {
    if (progressValue_) progress_->setValue(progressValue_->load());
  });
  poll->start();

  BuildMenus();
  BuildChangeMenus();
  BuildAcrossTabs();
  watcher_ = new QFutureWatcher<OpenResult>(this);
  connect(watcher_, &QFutureWatcher<OpenResult>::finished, this, &ExplorerWindow::Opened);
  connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &ExplorerWindow::SelectionChanged);
  connect(tabs_, &QTabWidget::currentChanged, this, [this] { emit IdleChanged(); });
  connect(treemap_, &TreemapView::FileClicked, this, [this](const RowRef& ref) {
    // The treemap keeps what it shows; the tree, overview and status follow.
    keepTreemap_ = true;
    Select(ref);
    keepTreemap_ = false;
  });
  connect(find_, &FindView::Reveal, this, [this](const RowRef& ref) { Select(ref); });
  for (QObject* view : {static_cast<QObject*>(overview_), static_cast<QObject*>(treemap_),
                        static_cast<QObject*>(find_)}) {
    connect(view, SIGNAL(BusyChanged()), this, SIGNAL(IdleChanged()));
  }
  resize(1200, 760);
}

ExplorerWindow::~ExplorerWindow() {
  queue_.clear();
  if (cancel_) *cancel_ = true;
  watcher_->waitForFinished();
  reloader_->waitForFinished();
}

void ExplorerWindow::BuildMenus() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  QAction* open = file->addAction(QStringLiteral("&Open..."));
  open->setShortcut(QKeySequence::Open);
  connect(open, &QAction::triggered, this, [this] {
    const QStringList paths =
        QFileDialog::getOpenFileNames(this, QStringLiteral("Open catalogues"), QString(),
                                      QStringLiteral("Catalogues (*.kvb);;All files (*)"));
    if (!paths.isEmpty()) Open(paths);
  });
  recent_ = file->addMenu(QStringLiteral("Open &recent"));
  UpdateRecent();
  file->addSeparator();
  QAction* quit = file->addAction(QStringLiteral("&Quit"));
  quit->setShortcut(QKeySequence::Quit);
  connect(quit, &QAction::triggered, this, &QWidget::close);
}

void ExplorerWindow::BuildAcrossTabs() {
  // One Catalogue menu, whichever part of the window makes it first.
  QMenu* menu = nullptr;
  for (QAction* action : menuBar()->actions()) {
    if (action->menu() != nullptr && action->text() == QStringLiteral("&Catalogue")) {
      menu = action->menu();
    }
  }
  if (menu == nullptr) menu = menuBar()->addMenu(QStringLiteral("&Catalogue"));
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
  connect(tabs_, &QTabWidget::currentChanged, this, [this] {
    if (tabs_->currentWidget() == copies_ && opening_.isEmpty()) copies_->Refresh();
  });
}

void ExplorerWindow::CompareWith(const QString& oldPath) {
  tabs_->setCurrentWidget(changes_);
  changes_->Compare(oldPath, Selected().Catalogue >= 0 ? Selected().Catalogue : 0);
}

void ExplorerWindow::Open(const QStringList& paths) {
  for (const QString& path : paths) {
    const QFileInfo info(path);
    if (info.isDir()) {
      const QStringList names =
          QDir(path).entryList({QStringLiteral("*.kvb")}, QDir::Files, QDir::Name);
      if (names.isEmpty()) Failed(QStringLiteral("%1 holds no catalogue (*.kvb)").arg(path));
      for (const QString& name : names) queue_ << QDir(path).filePath(name);
    } else {
      queue_ << path;
    }
  }
  if (opening_.isEmpty()) OpenNext();
}

void ExplorerWindow::OpenNext() {
  if (queue_.isEmpty()) {
    opening_.clear();
    if (tabs_->currentWidget() == copies_) copies_->Refresh();
    progress_->hide();
    cancelButton_->hide();
    emit IdleChanged();
    return;
  }
  opening_ = queue_.takeFirst();
  cancel_ = std::make_shared<std::atomic<bool>>(false);
  progressValue_ = std::make_shared<std::atomic<int>>(0);
  progress_->setValue(0);
  progress_->show();
  cancelButton_->show();
  location_->setText(QStringLiteral("Reading %1...").arg(opening_));
  auto cancel = cancel_;
  auto progress = progressValue_;
  const std::string path = opening_.toLocal8Bit().toStdString();
  watcher_->setFuture(QtConcurrent::run([path, cancel, progress] {
    OpenResult result;
    Status opened;
    std::unique_ptr<Catalogue> catalogue = Catalogue::Open(path, &opened);
    if (catalogue == nullptr) {
      result.Error = QString::fromLocal8Bit(opened.Text().c_str());
      return result;
    }
    if (!catalogue->BuildIndex([&](double share) { *progress = static_cast<int>(share * 100); },
                               cancel.get())) {
      result.Error =
          QStringLiteral("opening %1 was cancelled").arg(QString::fromLocal8Bit(path.c_str()));
      return result;
    }
    result.Opened = std::move(catalogue);
    return result;
  }));
  emit IdleChanged();
}

void ExplorerWindow::Opened() {
  OpenResult result = watcher_->result();
  if (result.Opened == nullptr) {
    Failed(result.Error);
  } else {
    model_->AddCatalogue(result.Opened);
    Watch(opening_);
    Remember(opening_);
    UpdateWarning();
    const int row = model_->CatalogueCount() - 1;
    tree_->expand(sorted_->mapFromSource(model_->index(row, 0)));
    if (!selectedOnce_) {
      selectedOnce_ = true;
      RowRef ref;
      ref.Catalogue = row;
      Select(ref);
    }
  }
  location_->setText(Selected().Catalogue >= 0 ? model_->Location(Selected()) : QString());
  OpenNext();
}

void ExplorerWindow::Failed(const QString& message) {
  errors_ << message;
  // Not modal to the program: a failed file never stops the others.
  auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("kvbexplore"), message,
                              QMessageBox::Ok, this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::NonModal);
  box->show();
  statusBar()->showMessage(message, 10000);
}

void ExplorerWindow::UpdateWarning() {
  QStringList lines;
  for (int i = 0; i < model_->CatalogueCount(); ++i) {
    const Catalogue& c = *model_->CatalogueAt(i);
    const std::string name = QFileInfo(QString::fromStdString(c.Path())).fileName().toStdString();
    const std::string line = CatalogueWarning(c.End(), name);
    if (!line.empty()) lines << QString::fromStdString(line);
  }
  warning_->setText(lines.join(QLatin1Char('\n')));
  warning_->setVisible(!lines.isEmpty());
}

QString ExplorerWindow::Warning() const {
  return warning_->isVisible() ? warning_->text() : QString();
}

bool ExplorerWindow::Idle() const {
  return opening_.isEmpty() && queue_.isEmpty() && !overview_->Busy() && !treemap_->Busy() &&
         !find_->Busy() && !copies_->Busy() && !changes_->Busy() && !runner_->Busy() &&
         reloading_.isEmpty();
}

void ExplorerWindow::ShowTab(Tab tab) { tabs_->setCurrentIndex(tab); }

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

RowRef ExplorerWindow::Selected() const {
  return model_->Ref(sorted_->mapToSource(tree_->currentIndex()));
}

void ExplorerWindow::SelectionChanged() {
  const RowRef ref = Selected();
  location_->setText(model_->Location(ref));
  // A file shows its folder; the views only change when the folder does.
  RowRef node = ref;
  node.File = 0;
  if (node.Catalogue == shown_.Catalogue && node.Node == shown_.Node) return;
  shown_ = node;
  ShowSelection();
}

void ExplorerWindow::ShowSelection() {
  if (shown_.Catalogue < 0) return;
  const auto& catalogue = model_->CatalogueAt(shown_.Catalogue);
  overview_->Show(catalogue, shown_.Node, model_->Location(shown_));
  if (!keepTreemap_) treemap_->Show(catalogue, shown_.Catalogue, shown_.Node);
  emit IdleChanged();
}

void ExplorerWindow::Remember(const QString& path) {
  QSettings settings;
  QStringList recent = settings.value(QStringLiteral("recent")).toStringList();
  const QString absolute = QFileInfo(path).absoluteFilePath();
  recent.removeAll(absolute);
  recent.prepend(absolute);
  while (recent.size() > kRecentFiles) recent.removeLast();
  settings.setValue(QStringLiteral("recent"), recent);
  UpdateRecent();
}

void ExplorerWindow::UpdateRecent() {
  recent_->clear();
  const QStringList recent = QSettings().value(QStringLiteral("recent")).toStringList();
  for (const QString& path : recent) {
    connect(recent_->addAction(path), &QAction::triggered, this, [this, path] { Open({path}); });
  }
  recent_->setEnabled(!recent.isEmpty());
}

void ExplorerWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void ExplorerWindow::dropEvent(QDropEvent* event) {
  if (DropFolders(event)) return;
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls()) {
    if (url.isLocalFile()) paths << url.toLocalFile();
  }
  if (!paths.isEmpty()) Open(paths);
  event->acceptProposedAction();
}

void ExplorerWindow::closeEvent(QCloseEvent* event) {
  queue_.clear();
  if (cancel_) *cancel_ = true;
  find_->Cancel();
  copies_->Cancel();
  runner_->Cancel();
  event->accept();
}

}  // namespace kvb::explore::qt
