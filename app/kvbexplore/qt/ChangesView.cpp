/*
 * Compares an older catalogue file with an open one on a worker thread and shows the differences
 * as a two-level tree, discs above their changes. Compare starts the work from two paths, and
 * Finished hands the answer to ChangesModel, which takes its rows and texts from rows_. Activating
 * a change looks up its row in the catalogue shown now and emits Reveal, or says in the status
 * line why there is none. One comparison runs at a time.
 */
#include "app/kvbexplore/qt/ChangesView.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "app/kvbexplore/qt/DialogFolders.h"

namespace kvb::explore::qt {

namespace {

QString FileName(const std::string& path) {
  return QFileInfo(QString::fromLocal8Bit(path.c_str())).fileName();
}

// A row's place in the rows: its disc, and its own row below it or kTopRow.
std::pair<std::size_t, std::size_t> RowsIndex(const QModelIndex& index) {
  const auto row = static_cast<std::size_t>(index.row());
  // Undoes the numbering of ChangesModel::index: id 0 is a disc row, otherwise the id is the
  // disc's row plus one. Row 5 with id 3 is child 5 of disc row 2 and gives {2, 5}.
  if (index.internalId() == 0) return {row, kTopRow};
  return {static_cast<std::size_t>(index.internalId() - 1), row};
}

}  // namespace

// ---- ChangesModel ----------------------------------------------------------------

void ChangesModel::Reset(std::shared_ptr<const ChangesAnswer> answer) {
  beginResetModel();
  rows_.Reset(std::move(answer));
  endResetModel();
}

// The parent's row plus one is stored as the id, which keeps 0 free for disc rows. hasIndex checks
// the range through rowCount and columnCount.
QModelIndex ChangesModel::index(int row, int column, const QModelIndex& parent) const {
  if (!hasIndex(row, column, parent)) return {};
  return createIndex(row, column, parent.isValid() ? quintptr(parent.row()) + 1 : quintptr{0});
}

QModelIndex ChangesModel::parent(const QModelIndex& child) const {
  if (!child.isValid() || child.internalId() == 0) return {};
  return createIndex(static_cast<int>(child.internalId() - 1), 0, quintptr{0});
}

// A nonzero id is a change below a disc, and nothing lies below that, so the tree ends at two
// levels.
int ChangesModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return static_cast<int>(rows_.TopCount());
  if (parent.internalId() != 0 || parent.column() != 0) return 0;
  return static_cast<int>(rows_.ChildCount(static_cast<std::size_t>(parent.row())));
}

int ChangesModel::columnCount(const QModelIndex&) const { return kColumns; }

QVariant ChangesModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return QString::fromLatin1(ChangesRows::Title(section));
}

const across::Change* ChangesModel::ChangeAt(const QModelIndex& index) const {
  if (!index.isValid()) return nullptr;
  const auto [top, child] = RowsIndex(index);
  return rows_.ChangeAt(top, child);
}

bool ChangesModel::PlaceAt(const QModelIndex& index, AcrossPlace& place) const {
  if (!index.isValid()) return false;
  const auto [top, child] = RowsIndex(index);
  return rows_.PlaceOf(top, child, place);
}

QVariant ChangesModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || rows_.Answer() == nullptr) return {};
  // The tip repeats the cell's text, which lets a text elided in the middle be read in full.
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  const auto [top, child] = RowsIndex(index);
  const std::string text = rows_.Text(top, child, index.column());
  if (text.empty()) return {};
  return QString::fromStdString(text);
}

QTreeView* ChangesTree(ChangesModel* changes, QWidget* parent) {
  auto* tree = new QTreeView(parent);
  tree->setModel(changes);
  tree->setUniformRowHeights(true);
  tree->setAlternatingRowColors(true);
  tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Every column as wide as its usual texts; Time, last, takes what is left,
  // and a narrow tab scrolls rather than cutting them.
  const QFontMetrics metrics(tree->font());
  const auto width = [&](const char* text) {
    return metrics.horizontalAdvance(QLatin1String(text)) + 24;
  };
  tree->header()->setStretchLastSection(true);
  // This column also holds the tree's indentation, which comes off the room its texts have.
  tree->setColumnWidth(ChangesModel::kWhat, width("removed folder") + tree->indentation());
  tree->setColumnWidth(ChangesModel::kPath, width("Documents/Letters/taxes-2022.pdf"));
  tree->setColumnWidth(ChangesModel::kSize, width("4294967295 -> 4294967295"));
  tree->setColumnWidth(ChangesModel::kTime, width("2026-12-18T01:26:24 -> 2026-12-18T01:26:24"));
  tree->setTextElideMode(Qt::ElideMiddle);
  // Spans are lost when the view resets, so they are set again after each model reset. The
  // connection is made after setModel, so the view's own reset slot runs before this one. Disc
  // rows then use the full width for their text.
  QObject::connect(changes, &QAbstractItemModel::modelReset, tree, [tree, changes] {
    for (int row = 0; row < changes->rowCount(); ++row) tree->setFirstColumnSpanned(row, {}, true);
  });
  return tree;
}

// ---- ChangesView -----------------------------------------------------------------

ChangesView::ChangesView(CatalogueModel* catalogues, QWidget* parent)
    : QWidget(parent), catalogues_(catalogues) {
  auto* layout = new QVBoxLayout(this);
  auto* line = new QHBoxLayout;
  status_ = new QLabel(
      QStringLiteral("Catalogue > Compare with... shows what changed since an older catalogue."),
      this);
  status_->setWordWrap(true);
  compare_ = new QPushButton(QStringLiteral("Compare with..."), this);
  line->addWidget(status_, 1);
  line->addWidget(compare_);
  layout->addLayout(line);
  total_ = new QLabel(this);
  total_->setWordWrap(true);
  total_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(total_);
  changes_ = new ChangesModel(this);
  tree_ = ChangesTree(changes_, this);
  layout->addWidget(tree_, 1);
  watcher_ = new QFutureWatcher<std::shared_ptr<ChangesAnswer>>(this);
  connect(watcher_, &QFutureWatcher<std::shared_ptr<ChangesAnswer>>::finished, this,
          &ChangesView::Finished);
  connect(compare_, &QPushButton::clicked, this, &ChangesView::CompareAsked);
  // A change that cannot be shown is told apart by its New place: kNoPlace means that the newer
  // catalogue no longer has it, and anything else that the row was not found in the catalogue as
  // it is now open.
  connect(tree_, &QTreeView::activated, this, [this](const QModelIndex& index) {
    const across::Change* change = changes_->ChangeAt(index);
    if (change == nullptr) return;
    const RowRef ref = RowOf(index);
    if (ref.Catalogue >= 0) {
      emit Reveal(ref);
    } else if (change->New == across::kNoPlace) {
      status_->setText(QStringLiteral("That was removed: only %1 holds it.")
                           .arg(FileName(changes_->Answer()->Before->Path())));
    } else {
      status_->setText(QStringLiteral("%1 changed since it was compared: compare again.")
                           .arg(FileName(changes_->Answer()->After->Path())));
    }
  });
}

// The worker cannot be stopped halfway, so closing the view waits until a running comparison is
// done.
ChangesView::~ChangesView() { watcher_->waitForFinished(); }

// Returns false with the reason in the status line when a comparison is under way or the catalogue
// number is out of range. True means only that the work has started; its result arrives in
// Finished.
bool ChangesView::Compare(const QString& oldPath, int newCatalogue) {
  if (Busy()) {
    status_->setText(
        QStringLiteral("Cannot compare %1 yet: the comparison under way must end first.")
            .arg(QFileInfo(oldPath).fileName()));
    return false;
  }
  if (newCatalogue < 0 || newCatalogue >= catalogues_->CatalogueCount()) {
    status_->setText(
        QStringLiteral("Open the newer catalogue first, then compare it with an older one."));
    return false;
  }
  const std::string before = oldPath.toLocal8Bit().toStdString();
  const std::string after = catalogues_->CatalogueAt(newCatalogue)->Path();
  // Kept apart from newCatalogue_, which belongs to the answer on show. If this comparison fails,
  // the old rows stay and still lead to their own catalogue.
  pendingCatalogue_ = newCatalogue;
  oldPath_ = oldPath;
  busy_ = true;
  compare_->setEnabled(false);
  status_->setText(QStringLiteral("Comparing %1 with %2...")
                       .arg(QFileInfo(oldPath).fileName(), FileName(after)));
  // The lambda holds copies of both paths and nothing of the view or the open catalogues, so those
  // may change on the GUI thread while it runs.
  watcher_->setFuture(QtConcurrent::run(
      [before, after] { return std::shared_ptr<ChangesAnswer>(AnswerChanges(before, after)); }));
  emit BusyChanged();
  return true;
}

// The check comes before the file dialog, so the user does not pick a file in vain. A cancelled
// dialog gives an empty path and changes neither the status nor the remembered folder.
void ChangesView::CompareDialog(int newCatalogue) {
  if (newCatalogue < 0) {
    status_->setText(
        QStringLiteral("Open the newer catalogue first, then compare it with an older one."));
    return;
  }
  const QString path = QFileDialog::getOpenFileName(
      this,
      QStringLiteral("Compare %1 with an older catalogue")
          .arg(FileName(catalogues_->CatalogueAt(newCatalogue)->Path())),
      DialogFolder(DialogKind::Catalogues), QStringLiteral("Catalogues (*.kvb);;All files (*)"));
  if (path.isEmpty()) return;
  RememberDialogFolder(DialogKind::Catalogues, path);
  Compare(path, newCatalogue);
}

void ChangesView::Finished() {
  std::shared_ptr<ChangesAnswer> answer = watcher_->result();
  busy_ = false;
  compare_->setEnabled(true);
  // Each problem brings its own separator, so the list can follow either status text: two problems
  // a and b read "Cannot compare; a; b".
  QString problems;
  for (const std::string& problem : answer->Problems) {
    problems += QStringLiteral("; ") + QString::fromLocal8Bit(problem.c_str());
  }
  // An unusable answer changes the status only; the tree and the total keep the last good
  // comparison. BusyChanged must go out on this path as well.
  if (!answer->Usable) {
    status_->setText(QStringLiteral("Cannot compare") + problems);
    emit BusyChanged();
    return;
  }
  newCatalogue_ = pendingCatalogue_;
  changes_->Reset(answer);
  status_->setText(
      QStringLiteral("%1 -> %2: %3 of %4 discs changed")
          .arg(QFileInfo(oldPath_).fileName(), FileName(answer->After->Path()))
          .arg(answer->Changed.size())
          .arg(answer->Result.Discs.size()) +
      (problems.isEmpty() ? QString() : problems + QStringLiteral(" (compared up to there)")));
  total_->setText(QString::fromStdString(changes_->Rows().Total()));
  // The reset has collapsed the tree. Up to 20 changed discs are opened at once; from 21 on they
  // stay closed and are left for the user to expand.
  if (answer->Changed.size() <= 20) tree_->expandAll();
  emit BusyChanged();
}

QString ChangesView::StatusText() const { return status_->text(); }
QString ChangesView::TotalText() const { return total_->text(); }

// newCatalogue_ is a number from the time of comparing, and catalogues may have been closed since:
// if 0 was removed, 1 is now 0. The range and then the path are checked, so another catalogue in
// that place gives no row.
RowRef ChangesView::RowOf(const QModelIndex& index) const {
  AcrossPlace place;
  const ChangesAnswer* answer = changes_->Answer();
  if (!changes_->PlaceAt(index, place)) return {};
  if (newCatalogue_ < 0 || newCatalogue_ >= catalogues_->CatalogueCount()) return {};
  const Catalogue& shown = *catalogues_->CatalogueAt(newCatalogue_);
  if (shown.Path() != answer->After->Path()) return {};
  // The place was found in the reading made for the comparison, while the tree may show another
  // reading of the same path. ShownRow gets both to find the row.
  return ShownRow(shown, newCatalogue_, *answer->After, place);
}

}  // namespace kvb::explore::qt
