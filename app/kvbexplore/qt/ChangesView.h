// The changes tab: what changed from an older catalogue to one open in the
// window, per disc (added, removed, changed, moved, with the disc's summary)
// and in total, by the same code as kvbdiff (explore/across.h), worked out
// off the user-interface thread. Double-click reveals a change in the tree.
#pragma once

#include <QAbstractItemModel>
#include <QFutureWatcher>
#include <QWidget>
#include <memory>

#include "app/kvbexplore/qt/CatalogueModel.h"
#include "explore/across.h"
#include "explore/across_rows.h"

class QLabel;
class QPushButton;
class QTreeView;

namespace kvb::explore::qt {

// Changed discs as top rows (the disc and its summary), their changes below them.
class ChangesModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  enum Column {
    kWhat = ChangesRows::kWhat,
    kPath = ChangesRows::kPath,
    kSize = ChangesRows::kSize,
    kTime = ChangesRows::kTime,
    kColumns = ChangesRows::kColumns
  };
  using QAbstractItemModel::QAbstractItemModel;

  void Reset(std::shared_ptr<const ChangesAnswer> answer);
  const ChangesAnswer* Answer() const { return rows_.Answer(); }
  const ChangesRows& Rows() const { return rows_; }
  // The change a row below a disc stands for; null for a disc row.
  const across::Change* ChangeAt(const QModelIndex& index) const;
  // Where a change lies in the newer catalogue; false for what only the older holds.
  bool PlaceAt(const QModelIndex& index, AcrossPlace& place) const;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

 private:
  ChangesRows rows_;
};

// A tree over `changes` as the tab shows it: a row per changed disc across
// the table, its changes below in columns.
QTreeView* ChangesTree(ChangesModel* changes, QWidget* parent);

class ChangesView : public QWidget {
  Q_OBJECT
 public:
  ChangesView(CatalogueModel* catalogues, QWidget* parent = nullptr);
  ~ChangesView() override;

  // Compares `oldPath` with the open catalogue in tree row `newCatalogue`.
  bool Compare(const QString& oldPath, int newCatalogue);
  // Asks for the older catalogue, then compares.
  void CompareDialog(int newCatalogue);
  bool Busy() const { return busy_; }
  QString StatusText() const;
  QString TotalText() const;
  QTreeView* Tree() const { return tree_; }
  ChangesModel* Changes() const { return changes_; }
  // The tree row of a change; invalid for what only the older catalogue holds.
  RowRef RowOf(const QModelIndex& index) const;

 signals:
  void Reveal(const RowRef& ref);
  void BusyChanged();
  // The tab's own button asks the window which catalogue to compare.
  void CompareAsked();

 private:
  void Finished();

  CatalogueModel* catalogues_;
  QLabel* status_;
  QLabel* total_;
  QPushButton* compare_;
  QTreeView* tree_;
  ChangesModel* changes_;
  QFutureWatcher<std::shared_ptr<ChangesAnswer>>* watcher_;
  int newCatalogue_ = -1;
  int pendingCatalogue_ = -1;
  QString oldPath_;
  bool busy_ = false;
};

}  // namespace kvb::explore::qt
