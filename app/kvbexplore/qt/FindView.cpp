/*
 * Turns the form's fields into a compiled query, runs it on a worker thread and shows the hits as
 * they come in. Start checks the fields, empties the table and launches the search; batches of
 * hits are posted back to the model's thread and appended there, and Finished takes the summary
 * and frees the view for the next search. The catalogue list handed to the model at the start also
 * serves the cells, the summary and the export, since hits refer to catalogues by their place in
 * it. A flag shared with the worker stops a search.
 */
#include "app/kvbexplore/qt/FindView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "app/kvbexplore/qt/ExportPath.h"
#include "explore/find_form.h"

namespace kvb::explore::qt {

// Swaps the list and drops the hits within one reset, so no old hit is described against the new
// list.
void HitModel::Reset(std::vector<const Catalogue*> catalogues) {
  beginResetModel();
  catalogues_ = std::move(catalogues);
  hits_.clear();
  endResetModel();
}

void HitModel::Append(std::vector<FindHit>&& hits) {
  // Qt wants the last row inclusive: 3 hits after 10 rows are rows 10 to 12. An empty batch would
  // put the last row before the first, so it stops here.
  if (hits.empty()) return;
  const int first = rowCount();
  beginInsertRows({}, first, first + static_cast<int>(hits.size()) - 1);
  for (auto& hit : hits) hits_.push_back(std::move(hit));
  endInsertRows();
}

int HitModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(hits_.size());
}
int HitModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant HitModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return QString::fromLatin1(HitColumnTitle(static_cast<HitColumn>(section)));
}

// Sorting differs from display for size and time only: they give numbers, so 900 comes before
// 1000, which as text it would not.
QVariant HitModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const FindHit& hit = hits_[static_cast<std::size_t>(index.row())];
  if (role == Qt::TextAlignmentRole) {
    return index.column() == kSize ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
  }
  if (role != Qt::DisplayRole && role != CatalogueModel::kSortRole) return {};
  const bool sort = role == CatalogueModel::kSortRole;
  if (index.column() == kSize) {
    // Anything but a file shows a blank size and sorts as 0, level with empty files.
    if (hit.Kind != RT_FILE) return sort ? QVariant(0ull) : QVariant();
    if (sort) return static_cast<qulonglong>(hit.Size);
  }
  if (index.column() == kTime && sort) return hit.Kind == RT_FILE ? hit.Stamp : 0u;
  return QString::fromStdString(
      HitCellText(DescribeHit(catalogues_, hit), hit, static_cast<HitColumn>(index.column())));
}

// Child widgets and models belong to this view through their Qt parent; the catalogue model is
// borrowed and read afresh at each Start.
FindView::FindView(CatalogueModel* catalogues, QWidget* parent)
    : QWidget(parent), catalogues_(catalogues) {
  auto* layout = new QVBoxLayout(this);
  auto* form = new QGridLayout;
  mask_ = new QLineEdit(this);
  mask_->setPlaceholderText(QStringLiteral("IMG_*.jpg, *.iso, holiday 2004 (empty: any name)"));
  mask_->setToolTip(QStringLiteral(
      "Words separated by spaces must all occur in the name. A word with * (any characters), "
      "? (one character) or [abc], [a-z], [!a-z] must match the whole name. \"Quotes\" keep "
      "a space in a word; a backslash makes the next character ordinary."));
  exact_ = new QCheckBox(QStringLiteral("Whole name"), this);
  case_ = new QCheckBox(QStringLiteral("Match case"), this);
  path_ = new QLineEdit(this);
  path_->setPlaceholderText(QStringLiteral("*/DCIM/*, /Music/ (empty: anywhere)"));
  path_->setToolTip(QStringLiteral(
      "The folders a hit lies in, from the disc down, with a slash before and after each "
      "one (/Photos/DCIM/; / for the top of a disc), matched as the name is."));
  regex_ = new QCheckBox(QStringLiteral("Regular expression"), this);
  regex_->setToolTip(
      QStringLiteral("Name and folders are regular expressions (as in JavaScript), found "
                     "anywhere in the text: anchor them with ^ and $."));
  sizeKind_ = new QComboBox(this);
  // The order of these entries matters, as does that of the dates below: Fields casts the chosen
  // index straight to the condition's enum.
  sizeKind_->addItems({QStringLiteral("Any size"), QStringLiteral("Exactly"),
                       QStringLiteral("Larger than"), QStringLiteral("Smaller than")});
  size_ = new QLineEdit(this);
  size_->setPlaceholderText(QStringLiteral("600M"));
  dateKind_ = new QComboBox(this);
  dateKind_->addItems({QStringLiteral("Any date"), QStringLiteral("On"), QStringLiteral("After"),
                       QStringLiteral("Before")});
  date_ = new QLineEdit(this);
  date_->setPlaceholderText(QStringLiteral("2004-06-15"));
  date_->setToolTip(QStringLiteral("A day (2004-06-15) or a moment of it (2004-06-15T13:45:30)"));
  files_ = new QCheckBox(QStringLiteral("Files"), this);
  files_->setChecked(true);
  folders_ = new QCheckBox(QStringLiteral("Folders"), this);
  folders_->setChecked(true);
  find_ = new QPushButton(QStringLiteral("Find"), this);
  find_->setDefault(true);
  export_ = new QPushButton(QStringLiteral("Export..."), this);
  export_->setEnabled(false);
  form->addWidget(new QLabel(QStringLiteral("Name:"), this), 0, 0);
  form->addWidget(mask_, 0, 1, 1, 3);
  form->addWidget(exact_, 0, 4);
  form->addWidget(case_, 0, 5);
  form->addWidget(new QLabel(QStringLiteral("Folders:"), this), 1, 0);
  form->addWidget(path_, 1, 1, 1, 3);
  form->addWidget(regex_, 1, 4, 1, 2);
  form->addWidget(sizeKind_, 2, 0);
  form->addWidget(size_, 2, 1);
  form->addWidget(dateKind_, 2, 2);
  form->addWidget(date_, 2, 3);
  form->addWidget(files_, 2, 4);
  form->addWidget(folders_, 2, 5);
  form->addWidget(find_, 0, 6);
  form->addWidget(export_, 2, 6);
  form->setColumnStretch(1, 1);
  form->setColumnStretch(3, 1);
  layout->addLayout(form);
  status_ = new QLabel(this);
  layout->addWidget(status_);
  hits_ = new HitModel(this);
  sorted_ = new QSortFilterProxyModel(this);
  sorted_->setSourceModel(hits_);
  sorted_->setSortRole(CatalogueModel::kSortRole);
  table_ = new QTableView(this);
  table_->setModel(sorted_);
  table_->setSortingEnabled(true);
  table_->sortByColumn(-1, Qt::AscendingOrder);  // file order until a header is clicked
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 4);
  // Columns fit the first hits of each search; later batches leave them be.
  connect(hits_, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first) {
    // Batches are appended, so only the first after a reset starts at row 0. The proxy connected
    // to the model earlier and already has the rows when the columns are measured.
    if (first != 0) return;
    table_->resizeColumnsToContents();
    // A long folder path must not push the name and size out of sight.
    for (int column = 0; column < HitModel::kColumns; ++column) {
      table_->setColumnWidth(column, std::min(table_->columnWidth(column), 150));
    }
  });
  layout->addWidget(table_, 1);
  watcher_ = new QFutureWatcher<FindSummary>(this);
  connect(watcher_, &QFutureWatcher<FindSummary>::finished, this, &FindView::Finished);
  // Start returns a bool, so the cast makes both branches void, as the conditional operator needs.
  connect(find_, &QPushButton::clicked, this, [this] { Busy() ? Cancel() : void(Start()); });
  connect(mask_, &QLineEdit::returnPressed, this, [this] { Start(); });
  connect(path_, &QLineEdit::returnPressed, this, [this] { Start(); });
  connect(export_, &QPushButton::clicked, this, &FindView::ExportDialog);
  connect(table_, &QTableView::activated, this, [this](const QModelIndex& index) {
    // The index is the proxy's: once sorted, the top row may be hit 57, so it is mapped back
    // before the hits are indexed.
    const FindHit& hit = hits_->Hits()[static_cast<std::size_t>(sorted_->mapToSource(index).row())];
    RowRef ref;
    ref.Catalogue = static_cast<int>(hit.Catalogue);
    ref.Node = hit.Node;
    ref.File = hit.Kind == RT_FILE ? hit.Offset : 0;
    emit Reveal(ref);
  });
}

// The worker uses raw catalogue pointers and posts to the model, so it is told to stop and waited
// for before the children are destroyed.
FindView::~FindView() {
  Cancel();
  watcher_->waitForFinished();
}

FindFields FindView::Fields() const {
  FindFields fields;
  fields.Name = mask_->text().toStdString();
  fields.Folders = path_->text().toStdString();
  fields.WholeName = exact_->isChecked();
  fields.Regex = regex_->isChecked();
  fields.MatchCase = case_->isChecked();
  fields.Size = static_cast<SizeCondition>(sizeKind_->currentIndex());
  fields.SizeText = size_->text().toStdString();
  fields.Date = static_cast<DateCondition>(dateKind_->currentIndex());
  fields.DateText = date_->text().toStdString();
  fields.Files = files_->isChecked();
  fields.FolderHits = folders_->isChecked();
  return fields;
}

bool FindView::Start() {
  // A cancelled search counts as busy until Finished has run, so pressing Return meanwhile does
  // nothing.
  if (Busy()) return false;
  CompiledQuery compiled;
  // Compiled before anything is touched, so a condition that cannot be run leaves the previous
  // hits on show.
  if (const Status asked = CompileFields(Fields(), compiled); !asked.Ok()) {
    status_->setText(QStringLiteral("Cannot search: ") + QString::fromStdString(asked.Text()));
    return false;
  }
  std::vector<const Catalogue*> catalogues;
  // Kept in the model's order, because a revealed hit passes its place in this list as the
  // catalogue's row. The raw pointers keep nothing alive: replaced catalogues must outlive the
  // search and the hits shown, which is what ExplorerWindow's retired_ is for.
  for (int i = 0; i < catalogues_->CatalogueCount(); ++i) {
    catalogues.push_back(catalogues_->CatalogueAt(i).get());
  }
  hits_->Reset(catalogues);
  summary_ = FindSummary{};
  // Each search gets a new flag instead of clearing the old one. Late batches of a cancelled
  // search still see theirs set, so they cannot land in the next search's table.
  cancel_ = std::make_shared<std::atomic<bool>>(false);
  auto cancel = cancel_;
  status_->setText(QStringLiteral("Searching..."));
  find_->setText(QStringLiteral("Cancel"));
  export_->setEnabled(false);
  QPointer<HitModel> model = hits_;
  // Cleared only in Finished, so Busy also covers the gap between the worker's return and the
  // taking of its summary.
  busy_ = true;
  watcher_->setFuture(QtConcurrent::run([catalogues, compiled, cancel, model] {
    return RunFind(
        catalogues, compiled,
        [&](std::vector<FindHit>&& hits) {
          // Shared storage lets the queued call own the hits after this callback has returned,
          // without copying them.
          auto batch = std::make_shared<std::vector<FindHit>>(std::move(hits));
          QMetaObject::invokeMethod(
              model.data(),
              [model, batch, cancel] {
                // Runs on the model's thread. The flag is tested here because Cancel may come
                // after the batch was posted.
                if (model && !cancel->load()) model->Append(std::move(*batch));
              },
              Qt::QueuedConnection);
        },
        cancel.get());
  }));
  emit BusyChanged();
  return true;
}

// Only raises the flag and returns at once; the button goes back to Find when Finished runs.
// Before the first search there is no flag to raise.
void FindView::Cancel() {
  if (cancel_) *cancel_ = true;
}

bool FindView::Busy() const { return busy_; }

QString FindView::StatusText() const { return status_->text(); }

// Runs after a cancelled search too. The count given to the summary text is that of the rows in
// the table, which then may lack batches dropped on arrival.
void FindView::Finished() {
  summary_ = watcher_->result();
  busy_ = false;
  find_->setText(QStringLiteral("Find"));
  // Batches queued by the search arrive before this (same queue, posted earlier).
  status_->setText(QString::fromStdString(
      FindSummaryText(summary_, static_cast<std::size_t>(hits_->rowCount()), hits_->Catalogues())));
  export_->setEnabled(hits_->rowCount() > 0);
  emit BusyChanged();
}

// Writes the hits in the order they arrived, whatever the table is sorted by, and replaces the
// content of an existing file.
bool FindView::Export(const QString& path, ExportFormat format) {
  std::ofstream out(path.toLocal8Bit().toStdString(), std::ios::binary | std::ios::trunc);
  if (out) WriteFindResults(out, format, hits_->Catalogues(), hits_->Hits());
  // Output may still sit in the stream's buffer; flushing before the test lets a full disk be
  // reported here.
  out.flush();
  if (!out) {
    status_->setText(QStringLiteral("Cannot write %1: %2")
                         .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    return false;
  }
  status_->setText(QStringLiteral("%1 hits written to %2").arg(hits_->rowCount()).arg(path));
  return true;
}

void FindView::ExportDialog() {
  ExportFormat format = ExportFormat::Csv;
  const QString path =
      AskExportPath(this, QStringLiteral("Export the hits"), QStringLiteral("hits.csv"), format);
  if (path.isEmpty()) return;
  // Export has already put the reason in the status line, so the message box repeats that text.
  if (!Export(path, format)) {
    QMessageBox::warning(this, QStringLiteral("Export"), status_->text());
  }
}

}  // namespace kvb::explore::qt
