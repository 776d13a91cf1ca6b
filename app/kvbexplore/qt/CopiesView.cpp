/*
 * Shows copies across the open catalogues as a tree of two levels, and runs the question behind
 * them off the window's thread. Start gathers options and paths and hands copies of them to a
 * worker; Finished, back on the window's thread, puts the answer into the model, and a timer reads
 * the progress object shared with the worker in between. A Start while a question runs only
 * cancels it and leaves the repeat to Finished. The list that maps the answer's catalogues to tree
 * rows stays pending until its answer is shown, so lookups use the list that belongs to the rows
 * on screen.
 */
#include "app/kvbexplore/qt/CopiesView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/kvbexplore/qt/ExportPath.h"
#include "catalogue/path.h"
#include "store/kvb_query.h"

namespace kvb::explore::qt {

namespace {

// Takes the path's bytes in the local 8-bit encoding and keeps the last part: /a/home.kvb gives
// home.kvb.
QString FileName(const std::string& path) {
  return QFileInfo(QString::fromLocal8Bit(path.c_str())).fileName();
}

// A row's place in the rows: its top row, and its own row below it or kTopRow.
std::pair<std::size_t, std::size_t> RowsIndex(const QModelIndex& index) {
  // The internal id tells the level: 0 marks a top row, g + 1 a row below top row g. Row 3 with id
  // 6 gives {5, 3}; row 3 with id 0 gives {3, kTopRow}. The index must be valid.
  const auto row = static_cast<std::size_t>(index.row());
  if (index.internalId() == 0) return {row, kTopRow};
  return {static_cast<std::size_t>(index.internalId() - 1), row};
}

}  // namespace

// ---- CopiesModel -----------------------------------------------------------------

void CopiesModel::Reset(std::shared_ptr<const CopiesAnswer> answer) {
  // The ids handed out for the old answer mean nothing for the new one, so views must drop their
  // indexes between the begin and end calls.
  beginResetModel();
  // One name per catalogue, in the answer's order. They are gathered before the answer is moved
  // away below; a null answer passes on with no names.
  std::vector<std::string> names;
  if (answer != nullptr) {
    for (const auto& c : answer->Catalogues) names.push_back(FileName(c->Path()).toStdString());
  }
  rows_.Reset(std::move(answer), std::move(names));
  endResetModel();
}

QModelIndex CopiesModel::index(int row, int column, const QModelIndex& parent) const {
  // Checks row and column against rowCount and columnCount, so nothing can be made below a
  // location, whose rowCount is 0.
  if (!hasIndex(row, column, parent)) return {};
  // Top rows carry 0; a location carries its group's row plus one.
  return createIndex(row, column, parent.isValid() ? quintptr(parent.row()) + 1 : quintptr{0});
}

QModelIndex CopiesModel::parent(const QModelIndex& child) const {
  // Undoes the coding of index: id 6 leads to top row 5. Column 0 is given because rowCount grants
  // children to that column only.
  if (!child.isValid() || child.internalId() == 0) return {};
  return createIndex(static_cast<int>(child.internalId() - 1), 0, quintptr{0});
}

int CopiesModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return static_cast<int>(rows_.TopCount());
  // Locations have no children, and by Qt's convention only the first column of a top row carries
  // them.
  if (parent.internalId() != 0 || parent.column() != 0) return 0;
  return static_cast<int>(rows_.ChildCount(static_cast<std::size_t>(parent.row())));
}

int CopiesModel::columnCount(const QModelIndex&) const { return kColumns; }

QVariant CopiesModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return QString::fromLatin1(rows_.Title(section));
}

QVariant CopiesModel::data(const QModelIndex& index, int role) const {
  // Without an answer there are no texts to ask for, so every role stays empty.
  if (!index.isValid() || rows_.Answer() == nullptr) return {};
  if (role == Qt::TextAlignmentRole) {
    return CopiesRows::RightAligned(index.column()) ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                                    : QVariant();
  }
  // The tool tip repeats the cell's text, so that a name cut off by its column can still be read.
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  const auto [top, child] = RowsIndex(index);
  const std::string text = rows_.Text(top, child, index.column());
  if (text.empty()) return {};
  return QString::fromStdString(text);
}

bool CopiesModel::LocationAt(const QModelIndex& index, Location& location) const {
  // An invalid index has row -1, which the cast in RowsIndex would turn into a huge row number.
  if (!index.isValid()) return false;
  const auto [top, child] = RowsIndex(index);
  return rows_.PlaceOf(top, child, location);
}

// ---- CopiesView ------------------------------------------------------------------

CopiesView::CopiesView(CatalogueModel* catalogues, QWidget* parent)
    : QWidget(parent), catalogues_(catalogues) {
  auto* layout = new QVBoxLayout(this);
  auto* form = new QGridLayout;
  question_ = new QComboBox(this);
  // Start casts the box's index straight to CopiesQuestion, so these entries must keep the order
  // of that enum.
  question_->addItems(
      {QStringLiteral("Copies"), QStringLiteral("Only here"), QStringLiteral("Identical folders")});
  question_->setToolTip(
      QStringLiteral("Copies: files stored more than once. Only here: per disc, the files "
                     "found on no other disc. Identical folders: folders whose whole content "
                     "is stored more than once."));
  case_ = new QCheckBox(QStringLiteral("Letter case matters"), this);
  stamp_ = new QCheckBox(QStringLiteral("Same stamps"), this);
  sizeOnly_ = new QCheckBox(QStringLiteral("Size only, from"), this);
  minSize_ = new QLineEdit(QStringLiteral("1M"), this);
  minSize_->setMaximumWidth(70);
  // Matches the unticked "Size only" box; the handler of that box below keeps the two in step.
  minSize_->setEnabled(false);
  empty_ = new QCheckBox(QStringLiteral("Empty files"), this);
  run_ = new QPushButton(QStringLiteral("Find"), this);
  export_ = new QPushButton(QStringLiteral("Export..."), this);
  export_->setEnabled(false);
  case_->setToolTip(QStringLiteral(
      "Copies have the same name, letter case included (else \"a.jpg\" and \"A.JPG\" are copies)"));
  stamp_->setToolTip(QStringLiteral("Copies have the same stamp (date and time) too"));
  sizeOnly_->setToolTip(QStringLiteral(
      "Files of the same size are copies, whatever their names, from the size given on"));
  minSize_->setToolTip(QStringLiteral(
      "The smallest file compared by size alone: 1M by default; K, M, G are units of 1024"));
  empty_->setToolTip(QStringLiteral("Files of no bytes take part too"));
  // Two lines, so that the tab leaves the tree its room.
  form->addWidget(new QLabel(QStringLiteral("Show:"), this), 0, 0);
  form->addWidget(question_, 0, 1);
  form->addWidget(run_, 0, 3);
  form->addWidget(export_, 0, 4);
  auto* options = new QHBoxLayout;
  options->addWidget(case_);
  options->addWidget(stamp_);
  options->addWidget(sizeOnly_);
  options->addWidget(minSize_);
  options->addWidget(empty_);
  options->addStretch(1);
  form->addLayout(options, 1, 0, 1, 5);
  // Column 2 holds no widget: it takes the spare width and pushes Find and Export to the right
  // edge.
  form->setColumnStretch(2, 1);
  layout->addLayout(form);
  auto* line = new QHBoxLayout;
  status_ = new QLabel(QStringLiteral("Copies across every open catalogue: shown when the tab "
                                      "is opened, or press Find."),
                       this);
  status_->setWordWrap(true);
  progress_ = new QProgressBar(this);
  progress_->setMaximumWidth(160);
  progress_->hide();
  line->addWidget(status_, 1);
  line->addWidget(progress_);
  layout->addLayout(line);
  groups_ = new CopiesModel(this);
  tree_ = new QTreeView(this);
  tree_->setModel(groups_);
  // Lets the view measure one row instead of each, which counts with long lists of groups.
  tree_->setUniformRowHeights(true);
  tree_->setAlternatingRowColors(true);
  tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tree_->header()->setStretchLastSection(false);
  tree_->header()->setSectionResizeMode(CopiesModel::kName, QHeaderView::Stretch);
  // The figures whole ("59,517 files" under Only here); Name takes the rest.
  const QFontMetrics metrics(tree_->font());
  // Measured in the tree's own font, so the columns fit their figures whatever font is set.
  const auto width = [&](const char* text) {
    return metrics.horizontalAdvance(QLatin1String(text)) + 24;
  };
  tree_->setColumnWidth(CopiesModel::kCatalogue, width("home-2024.kvb"));
  tree_->setColumnWidth(CopiesModel::kDisc, width("1 Backup"));
  tree_->setColumnWidth(CopiesModel::kCount, width("99,999 files"));
  tree_->setColumnWidth(CopiesModel::kSize, width("1023.99 Gb"));
  tree_->setColumnWidth(CopiesModel::kExtra, width("To win back"));
  layout->addWidget(tree_, 1);

  // The watcher lives on the window's thread, so its finished signal arrives there and Finished
  // may touch widgets.
  watcher_ = new QFutureWatcher<std::shared_ptr<CopiesAnswer>>(this);
  connect(watcher_, &QFutureWatcher<std::shared_ptr<CopiesAnswer>>::finished, this,
          &CopiesView::Finished);
  // One button does both jobs, following the label set by Start and Finished. The void cast gives
  // both branches the same type, as Start returns a bool and Cancel nothing.
  connect(run_, &QPushButton::clicked, this, [this] { Busy() ? Cancel() : void(Start()); });
  connect(export_, &QPushButton::clicked, this, &CopiesView::ExportDialog);
  // Connected only after the box was filled: adding the entries makes the first one current, and
  // that signal would reach OptionsChanged before groups_ exists.
  connect(question_, &QComboBox::currentIndexChanged, this, &CopiesView::OptionsChanged);
  for (QCheckBox* box : {case_, stamp_, sizeOnly_, empty_}) {
    connect(box, &QCheckBox::toggled, this, &CopiesView::OptionsChanged);
  }
  // The two boxes keep their ticks while disabled; Start ignores them as long as size alone
  // counts.
  connect(sizeOnly_, &QCheckBox::toggled, this, [this](bool on) {
    minSize_->setEnabled(on);
    // Size alone leaves names and stamps out.
    case_->setEnabled(!on);
    stamp_->setEnabled(!on);
  });
  // Only Return asks again, not each keystroke, since every new question reads the catalogues
  // anew.
  connect(minSize_, &QLineEdit::returnPressed, this, &CopiesView::OptionsChanged);
  connect(tree_, &QTreeView::activated, this, [this](const QModelIndex& index) {
    CopiesModel::Location location;
    if (!groups_->LocationAt(index, location)) return;
    const RowRef ref = RowOf(index);
    if (ref.Catalogue < 0) {
      status_->setText(
          QStringLiteral("%1 changed since the copies were found: press Find to look again.")
              .arg(FileName(groups_->Answer()->Catalogues[location.Catalogue]->Path())));
      return;
    }
    emit Reveal(ref);
  });
  // A catalogue opened later is not in the answer.
  connect(catalogues_, &QAbstractItemModel::rowsInserted, this, [this] { stale_ = true; });
  connect(catalogues_, &QAbstractItemModel::modelReset, this, [this] { stale_ = true; });
  auto* poll = new QTimer(this);
  // The worker may not touch widgets, so the view looks at its counters ten times a second. The
  // timer runs on while nothing is asked; ShowProgress then returns at once.
  poll->setInterval(100);
  connect(poll, &QTimer::timeout, this, &CopiesView::ShowProgress);
  poll->start();
}

CopiesView::~CopiesView() {
  // Cancel only raises a flag, so the wait below can last until the reading under way has ended.
  // Without it the worker would run on after the view is gone.
  Cancel();
  watcher_->waitForFinished();
}

void CopiesView::OptionsChanged() {
  if (groups_->Answer() == nullptr && !Busy()) return;  // nothing asked yet
  // While a question runs this only cancels it and notes a restart.
  Start();
}

bool CopiesView::Start() {
  if (Busy()) {
    // The running question stops after its reading (which cannot be cut
    // short); the new one follows.
    Cancel();
    // Set after Cancel, which clears it. Finished calls Start again with the options as they stand
    // then, so several changes during one run lead to one new question.
    restart_ = true;
    return true;
  }
  across::KeyRules rules;
  rules.Case = case_->isChecked();
  rules.Stamp = stamp_->isChecked();
  rules.SizeOnly = sizeOnly_->isChecked();
  rules.Empty = empty_->isChecked();
  if (rules.SizeOnly) {
    rules.Case = rules.Stamp = false;
    const std::string text = minSize_->text().trimmed().toStdString();
    // K, M and G count in units of 1024, so 1M means 1048576 bytes. A text that cannot be read
    // ends here, before any pending state is touched: the answer shown keeps its row list.
    if (!ParseRecordSize(text, rules.MinSize)) {
      status_->setText(QStringLiteral("Cannot look for copies: the size '%1' is none: give digits "
                                      "with an optional K, M or G, up to 4G - 1")
                           .arg(minSize_->text().trimmed()));
      return false;
    }
  }
  const auto question = static_cast<CopiesQuestion>(question_->currentIndex());
  // Each catalogue once: the same file opened twice holds no copies of itself.
  std::vector<std::string> paths;
  // Holds the tree row of each path kept. With a.kvb, a.kvb and b.kvb open, paths becomes {a, b}
  // and this list {0, 2}, so catalogue 1 of the answer is found in tree row 2.
  pendingShown_.clear();
  pendingCount_ = catalogues_->CatalogueCount();
  for (int i = 0; i < pendingCount_; ++i) {
    const std::string& path = catalogues_->CatalogueAt(i)->Path();
    if (std::find(paths.begin(), paths.end(), path) != paths.end()) continue;
    paths.push_back(path);
    pendingShown_.push_back(i);
  }
  if (paths.empty()) {
    status_->setText(QStringLiteral("Open catalogues to look for copies across them."));
    return false;
  }
  // Cleared at the start and not at the end: a catalogue opened during the run sets it again, and
  // Finished then asks anew.
  stale_ = false;
  cancelled_ = false;
  busy_ = true;
  // Each run gets its own progress object. The worker holds a share of it, so it stays alive after
  // running_ is reset, and a Cancel flag from an earlier run cannot stop this one.
  running_ = std::make_shared<AcrossProgress>();
  auto progress = running_;
  progress_->setRange(0, static_cast<int>(paths.size()));
  progress_->setValue(0);
  progress_->show();
  run_->setText(QStringLiteral("Cancel"));
  export_->setEnabled(false);
  status_->setText(QStringLiteral("Reading %1 catalogues...").arg(paths.size()));
  // The worker gets copies of all it needs and does not use the view's members, which may change
  // while it runs.
  watcher_->setFuture(QtConcurrent::run([paths, question, rules, progress] {
    return std::shared_ptr<CopiesAnswer>(AnswerCopies(paths, question, rules, progress.get()));
  }));
  emit BusyChanged();
  return true;
}

void CopiesView::Refresh() {
  if (stale_ && !Busy() && catalogues_->CatalogueCount() > 0) Start();
}

void CopiesView::Cancel() {
  // Comes before the check for a running question, so a plain Cancel also withdraws a restart that
  // was waiting.
  restart_ = false;
  if (!running_) return;
  running_->Cancel = true;
  // The worker may finish before it sees the flag; this makes Finished drop the answer even then.
  // busy_ stays set until Finished has run.
  cancelled_ = true;
}

void CopiesView::ShowProgress() {
  if (!busy_ || !running_) return;
  if (running_->Grouping.load()) {
    // A range of 0 to 0 shows a bar without a count and also marks the switch as done, so the text
    // is set once. Start restores a maximum of at least 1.
    if (progress_->maximum() != 0) {
      progress_->setRange(0, 0);  // merging has no count to show
      status_->setText(QStringLiteral("Grouping..."));
    }
    return;
  }
  const int loaded = running_->Loaded.load();
  progress_->setValue(loaded);
  status_->setText(
      QStringLiteral("Reading catalogues: %1 of %2...").arg(loaded).arg(progress_->maximum()));
}

void CopiesView::Finished() {
  std::shared_ptr<CopiesAnswer> answer = watcher_->result();
  busy_ = false;
  running_.reset();
  progress_->hide();
  run_->setText(QStringLiteral("Find"));
  // The answer to the old options is dropped unseen.
  if (restart_) {
    restart_ = false;
    Start();
    return;
  }
  if (cancelled_ || answer == nullptr) {
    status_->setText(QStringLiteral("Cancelled."));
    // The rows of the earlier answer stay in the tree; the mark makes the next Refresh ask again.
    stale_ = true;
    emit BusyChanged();
    return;
  }
  // Taken over together with the answer, because RowOf looks up shown_ by the answer's catalogue
  // numbers. Replaced alone, it would lead to rows of other catalogues.
  shown_ = pendingShown_;
  catalogueCount_ = pendingCount_;
  groups_->Reset(answer);
  QString text = QString::fromStdString(groups_->Rows().Summary());
  for (const std::string& problem : answer->Problems) {
    text += QStringLiteral("; ") + QString::fromLocal8Bit(problem.c_str()) +
            QStringLiteral(" (the part before it is included)");
  }
  status_->setText(text);
  export_->setEnabled(groups_->rowCount() > 0);
  // The first groups open, so their locations show at once.
  for (int row = 0; row < std::min(groups_->rowCount(), 5); ++row) {
    tree_->expand(groups_->index(row, 0));
  }
  // Queued, so that this call has ended and BusyChanged has gone out before the next question
  // begins.
  if (stale_)
    QMetaObject::invokeMethod(
        this, [this] { Refresh(); }, Qt::QueuedConnection);
  emit BusyChanged();
}

RowRef CopiesView::RowOf(const QModelIndex& index) const {
  CopiesModel::Location location;
  if (!groups_->LocationAt(index, location)) return {};
  // The tree may have lost rows since the answer was made, hence the range check. ShownRow gets
  // both the catalogue now in that row and the answer's own reading, to which the location's
  // numbers belong.
  const int row = shown_[location.Catalogue];
  if (row >= catalogues_->CatalogueCount()) return {};
  return ShownRow(*catalogues_->CatalogueAt(row), row,
                  *groups_->Answer()->Catalogues[location.Catalogue], location);
}

QString CopiesView::StatusText() const { return status_->text(); }

bool CopiesView::Export(const QString& path, ExportFormat format) {
  const CopiesAnswer* answer = groups_->Answer();
  if (answer == nullptr) return false;
  std::FILE* out = std::fopen(path.toLocal8Bit().constData(), "wb");
  bool ok = out != nullptr;
  // Kept at once, as later calls may overwrite errno.
  int error = errno;
  if (ok) {
    const RowForm form = format == ExportFormat::Json ? RowForm::Json : RowForm::Csv;
    WriteCopiesAnswer(*answer, form, out);
    ok = std::ferror(out) == 0;
    error = errno;
    // fclose stands first so that the file is closed even after a failed write. Its result counts
    // too: buffered bytes are written only then, and a full disc may show up here.
    ok = std::fclose(out) == 0 && ok;
    if (ok) error = 0;
  }
  if (!ok) {
    status_->setText(QStringLiteral("Cannot write %1: %2")
                         .arg(path, QString::fromLocal8Bit(std::strerror(error))));
    return false;
  }
  status_->setText(QStringLiteral("%1 rows written to %2").arg(groups_->rowCount()).arg(path));
  return true;
}

void CopiesView::ExportDialog() {
  ExportFormat format = ExportFormat::Csv;
  const QString path =
      AskExportPath(this, QStringLiteral("Export"), QStringLiteral("copies.csv"), format);
  if (path.isEmpty()) return;
  // Export has already put the reason into the status line; the box repeats it.
  if (!Export(path, format)) {
    QMessageBox::warning(this, QStringLiteral("Export"), status_->text());
  }
}

}  // namespace kvb::explore::qt
