// The treemap tab: the selected disc or folder as a squarified treemap of its
// files, coloured by extension with a legend, folders as nested frames.
// Hover shows path and size, a click selects the file in the tree, a
// double-click descends into the folder under the pointer, and the breadcrumb
// above climbs back. The layout runs off the user-interface thread.
#pragma once

#include <QFutureWatcher>
#include <QImage>
#include <QWidget>
#include <atomic>
#include <memory>

#include "app/kvbexplore/qt/CatalogueModel.h"
#include "explore/treemap.h"

class QHBoxLayout;
class QLabel;

namespace kvb::explore::qt {

class TreemapCanvas;

class TreemapView : public QWidget {
  Q_OBJECT
 public:
  explicit TreemapView(QWidget* parent = nullptr);
  ~TreemapView() override;

  // Shows `node` (kNoNode: every disc) of `catalogue`; nothing for null.
  void Show(std::shared_ptr<Catalogue> catalogue, int catalogueRow, std::uint32_t node);
  bool Busy() const;
  const Treemap* Map() const;
  // The centre of the cell of file record `offset`, in the canvas; for tests.
  QPoint CellCentre(std::uint32_t offset) const;
  QWidget* Canvas() const;

 signals:
  void FileClicked(const RowRef& ref);
  void BusyChanged();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  friend class TreemapCanvas;
  void Relayout();
  void Climb(std::uint32_t node);
  void Descend(QPoint at);
  void Clicked(QPoint at);
  void Hovered(QPoint at);
  void UpdateBreadcrumb();
  void UpdateLegend();

  std::shared_ptr<Catalogue> catalogue_;
  int catalogueRow_ = -1;
  std::uint32_t root_ = kNoNode;   // what the breadcrumb starts at
  std::uint32_t shown_ = kNoNode;  // what is laid out
  std::shared_ptr<Treemap> map_;
  QImage image_;
  std::shared_ptr<std::atomic<bool>> cancel_;
  QFutureWatcher<std::shared_ptr<Treemap>>* watcher_;
  QWidget* breadcrumb_;
  QHBoxLayout* breadcrumbLayout_;
  TreemapCanvas* canvas_;
  QLabel* legend_;
  bool pending_ = false;
  bool running_ = false;  // from the start of a layout until its result is taken
};

}  // namespace kvb::explore::qt
