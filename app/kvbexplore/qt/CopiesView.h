// The copies tab: over every open catalogue, the groups of copies (most bytes
// to win back first), what only one disc holds (the discs least affordable
// to lose first) and identical folders, with kvbdups' key rules as options.
// The answer is made off the user-interface thread by explore/across.h;
// double-click reveals a location in the tree; "Export..." writes kvbdups'
// listing of the answer as CSV or JSON Lines.
#pragma once

#include <QAbstractItemModel>
#include <QFutureWatcher>
#include <QWidget>
#include <memory>
#include <vector>

#include "app/kvbexplore/qt/CatalogueModel.h"
#include "explore/across.h"
#include "explore/across_rows.h"
#include "explore/find_export.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTreeView;

namespace kvb::explore::qt {

// Groups (or discs) as top rows, their locations (or files) below them.
class CopiesModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  enum Column {
    kName = CopiesRows::kName,
    kCatalogue = CopiesRows::kCatalogue,
    kDisc = CopiesRows::kDisc,
    kCount = CopiesRows::kCount,
    kSize = CopiesRows::kSize,
    kExtra = CopiesRows::kExtra,
    kColumns = CopiesRows::kColumns
  };
  using QAbstractItemModel::QAbstractItemModel;

  void Reset(std::shared_ptr<const CopiesAnswer> answer);
  const CopiesAnswer* Answer() const { return rows_.Answer(); }
  const CopiesRows& Rows() const { return rows_; }

  // Where a row lies; false for a group row, which has no one place.
  using Location = AcrossPlace;
  bool LocationAt(const QModelIndex& index, Location& location) const;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

 private:
  CopiesRows rows_;
};

class CopiesView : public QWidget {
  Q_OBJECT
 public:
  CopiesView(CatalogueModel* catalogues, QWidget* parent = nullptr);
  ~CopiesView() override;

  // Asks the question with the options shown, over every open catalogue;
  // false (with the reason shown) when the options cannot be used.
  bool Start();
  // Starts when the open catalogues changed since the last answer.
  void Refresh();
  void Cancel();
  bool Busy() const { return busy_; }
  bool Export(const QString& path, ExportFormat format);
  QString StatusText() const;

  QComboBox* QuestionBox() const { return question_; }
  QCheckBox* CaseBox() const { return case_; }
  QCheckBox* StampBox() const { return stamp_; }
  QCheckBox* SizeOnlyBox() const { return sizeOnly_; }
  QLineEdit* MinSizeEdit() const { return minSize_; }
  QCheckBox* EmptyBox() const { return empty_; }
  QTreeView* Tree() const { return tree_; }
  CopiesModel* Groups() const { return groups_; }
  // The tree row of a location row; invalid when the catalogue changed since.
  RowRef RowOf(const QModelIndex& index) const;

 signals:
  void Reveal(const RowRef& ref);
  void BusyChanged();

 private:
  void Finished();
  void ExportDialog();
  void ShowProgress();
  void OptionsChanged();

  CatalogueModel* catalogues_;
  QComboBox* question_;
  QCheckBox* case_;
  QCheckBox* stamp_;
  QCheckBox* sizeOnly_;
  QLineEdit* minSize_;
  QCheckBox* empty_;
  QPushButton* run_;
  QPushButton* export_;
  QProgressBar* progress_;
  QLabel* status_;
  QTreeView* tree_;
  CopiesModel* groups_;
  QFutureWatcher<std::shared_ptr<CopiesAnswer>>* watcher_;
  std::shared_ptr<AcrossProgress> running_;
  std::vector<int> shown_;  // per catalogue of the answer: its row in the tree
  std::vector<int> pendingShown_;
  int catalogueCount_ = 0;  // the open catalogues the answer covers
  int pendingCount_ = 0;
  bool stale_ = true;  // catalogues opened since the last answer
  bool busy_ = false;
  bool cancelled_ = false;
  bool restart_ = false;  // other options were chosen while a question ran
};

}  // namespace kvb::explore::qt
