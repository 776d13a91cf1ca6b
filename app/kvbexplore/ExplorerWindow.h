// The explorer's main window: the tree of open catalogues on the left, the
// overview, treemap, find, copies and changes tabs on the right, a warning bar for damaged
// catalogues and the selected node's location in the status bar. Catalogues
// are opened read-only and indexed off the user-interface thread.
#pragma once

#include <QFutureWatcher>
#include <QMainWindow>
#include <QStringList>
#include <atomic>
#include <memory>

#include "app/kvbexplore/CatalogueModel.h"

class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QSortFilterProxyModel;
class QTabWidget;
class QTreeView;

namespace kvb::explore::qt {

class ChangesView;
class CopiesView;
class FindView;
class OverviewView;
class TreemapView;

class ExplorerWindow : public QMainWindow {
  Q_OBJECT
 public:
  enum Tab { kOverview, kTreemap, kFind, kCopies, kChanges };

  ExplorerWindow();
  ~ExplorerWindow() override;

  // Opens catalogues (a folder: its *.kvb files) one after the other, off the
  // user-interface thread. Failures are shown with their reason.
  void Open(const QStringList& paths);
  // Nothing is being opened, laid out, gathered or searched.
  bool Idle() const;
  void ShowTab(Tab tab);
  // Selects a row in the tree (expanding its parents) and shows it.
  bool Select(const RowRef& ref);
  RowRef Selected() const;
  // Shows the changes tab and compares the selected catalogue (else the
  // first) with the older catalogue at `oldPath`.
  void CompareWith(const QString& oldPath);

  QTreeView* Tree() const { return tree_; }
  CatalogueModel* Model() const { return model_; }
  QSortFilterProxyModel* Sorted() const { return sorted_; }
  OverviewView* Overview() const { return overview_; }
  TreemapView* Treemap() const { return treemap_; }
  FindView* Find() const { return find_; }
  CopiesView* Copies() const { return copies_; }
  ChangesView* Changes() const { return changes_; }
  QString Warning() const;
  QStringList Errors() const { return errors_; }

 signals:
  void IdleChanged();

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildMenus();
  void OpenNext();
  void Opened();
  void SelectionChanged();
  void ShowSelection();
  void Remember(const QString& path);
  void UpdateRecent();
  void UpdateWarning();
  void Failed(const QString& message);
  void BuildAcrossTabs();

  CatalogueModel* model_;
  QSortFilterProxyModel* sorted_;
  QTreeView* tree_;
  QTabWidget* tabs_;
  OverviewView* overview_;
  TreemapView* treemap_;
  FindView* find_;
  CopiesView* copies_;
  ChangesView* changes_;
  QLabel* warning_;
  QLabel* location_;
  QProgressBar* progress_;
  QPushButton* cancelButton_;
  QMenu* recent_;
  QStringList queue_;
  QStringList errors_;
  QString opening_;
  std::shared_ptr<std::atomic<bool>> cancel_;
  std::shared_ptr<std::atomic<int>> progressValue_;
  struct OpenResult {
    std::shared_ptr<explore::Catalogue> Opened;
    QString Error;
  };
  QFutureWatcher<OpenResult>* watcher_;
  RowRef shown_;
  bool selectedOnce_ = false;
  bool keepTreemap_ = false;  // a click in the treemap selects without changing what it shows
};

}  // namespace kvb::explore::qt
