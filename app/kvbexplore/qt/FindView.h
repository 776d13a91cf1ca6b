// The find tab: name and folder path patterns, size and date conditions as kvbfind has them,
// across every open catalogue; hits arrive in a sortable table while the
// search runs off the user-interface thread. Double-click reveals a hit in
// the tree; "Export..." writes the hits as CSV or JSON Lines.
#pragma once

#include <QAbstractTableModel>
#include <QFutureWatcher>
#include <QWidget>
#include <atomic>
#include <memory>
#include <vector>

#include "app/kvbexplore/qt/CatalogueModel.h"
#include "explore/find.h"
#include "explore/find_export.h"
#include "explore/find_form.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;

namespace kvb::explore::qt {

class HitModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { kCatalogue, kDisc, kFolder, kName, kSize, kTime, kColumns };
  using QAbstractTableModel::QAbstractTableModel;
  void Reset(std::vector<const Catalogue*> catalogues);
  void Append(std::vector<FindHit>&& hits);
  const std::vector<FindHit>& Hits() const { return hits_; }
  const std::vector<const Catalogue*>& Catalogues() const { return catalogues_; }
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

 private:
  std::vector<const Catalogue*> catalogues_;
  std::vector<FindHit> hits_;
};

class FindView : public QWidget {
  Q_OBJECT
 public:
  FindView(CatalogueModel* catalogues, QWidget* parent = nullptr);
  ~FindView() override;

  // Starts a search with the conditions in the fields; false (with the
  // reason shown) when they cannot be run.
  bool Start();
  void Cancel();
  bool Busy() const;
  bool Export(const QString& path, ExportFormat format);
  QLineEdit* MaskEdit() const { return mask_; }
  QLineEdit* PathEdit() const { return path_; }
  QCheckBox* RegexBox() const { return regex_; }
  QTableView* Table() const { return table_; }
  HitModel* Hits() const { return hits_; }
  QString StatusText() const;

 signals:
  void Reveal(const RowRef& ref);
  void BusyChanged();

 private:
  FindFields Fields() const;
  void Finished();
  void ExportDialog();

  CatalogueModel* catalogues_;
  QLineEdit* mask_;
  QCheckBox* exact_;
  QCheckBox* case_;
  QLineEdit* path_;
  QCheckBox* regex_;
  QComboBox* sizeKind_;
  QLineEdit* size_;
  QComboBox* dateKind_;
  QLineEdit* date_;
  QCheckBox* files_;
  QCheckBox* folders_;
  QPushButton* find_;
  QPushButton* export_;
  QLabel* status_;
  QTableView* table_;
  HitModel* hits_;
  QSortFilterProxyModel* sorted_;
  std::shared_ptr<std::atomic<bool>> cancel_;
  QFutureWatcher<FindSummary>* watcher_;
  FindSummary summary_;
  bool busy_ = false;  // from the start of a search until its summary is taken
};

}  // namespace kvb::explore::qt
