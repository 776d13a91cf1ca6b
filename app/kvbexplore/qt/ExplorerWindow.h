// The explorer's main window: the tree of open catalogues on the left, the
// overview, treemap, find, copies and changes tabs on the right, a warning bar for damaged
// catalogues and the selected node's location in the status bar. Catalogues
// are opened read-only and indexed off the user-interface thread, by the
// session this window shows (explore/session.h).
#pragma once

#include <QHash>
#include <QMainWindow>
#include <QStringList>
#include <memory>

#include "app/kvbexplore/qt/CatalogueModel.h"
#include "explore/across.h"
#include "explore/session.h"

class QAction;
class QLabel;
class QMenu;
class QMessageBox;
class QDialog;
class QProgressBar;
class QPushButton;
class QSortFilterProxyModel;
class QSplitter;
class QTabWidget;
class QTreeView;

namespace kvb::explore::qt {

class ChangesModel;
class ChangesView;
class CopiesView;
class ChangeRunner;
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

  // Changes of the catalogue at `row` of the tree, off the user-interface
  // thread through the maintenance library (ChangeRunner); the catalogue is
  // read again when its file changes. False when refused at once (the
  // reason is in the change bar). The menus ask for what these take.
  bool NewCatalogue(const QString& path, const QString& folder, const QString& name = {});
  bool AddDisc(int row, const QString& folder, const QString& name = {});
  // Re-catalogues in two steps: the preview of what would change (as
  // kvbdiff says it), then ApplyPreview.
  bool PreviewRecatalogue(int row, std::uint32_t disc, const QString& folder);
  QString PreviewText() const;
  bool ApplyPreview();
  QDialog* PreviewDialog() const { return previewDialog_; }
  ChangesModel* PreviewChanges() const { return previewChanges_; }
  QPushButton* PreviewApplyButton() const { return previewApply_; }
  // The number of the disc of catalogue `row` that `reference` names ("#N",
  // or its name); 0 when none or several do.
  std::uint32_t DiscNumberOf(int row, const QString& reference) const;
  bool RenameDisc(int row, std::uint32_t disc, const QString& name);
  bool RemoveDisc(int row, std::uint32_t disc);
  bool Undo(int row);
  void CloseCatalogue(int row);
  void ReopenCatalogue(int row);
  // Why the catalogue at `row` cannot be changed; empty when it can.
  QString ReadOnlyReason(int row) const;
  ChangeRunner* Runner() const { return runner_; }
  QAction* Action(const QString& name) const;
  // The question being asked (a change's confirmation), while it is open.
  QMessageBox* Question() const { return question_; }

 signals:
  void IdleChanged();

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildMenus();
  void BuildHelpMenu();
  // The manual (docs/kvbexplore.md) where it is installed or built; "" when not found.
  static QString ManualPath();
  // The tree's columns: Name takes the room the others leave, give or take
  // what the user dragged it by; the widths are kept in the settings.
  void BuildColumns();
  void FitNameColumn();
  int OtherColumnsWidth() const;
  // The session woke the window: what it did is drawn.
  void SessionWoke();
  void Apply(const std::vector<SessionEvent>& events);
  // The status and progress of the reading under way, or the selection's location.
  void ShowReading();
  void SelectionChanged();
  void ShowSelection();
  void UpdateRecent();
  void UpdateWarning();
  void Failed(const QString& message);
  void BuildAcrossTabs();
  // The change commands (ExplorerCommands.cpp).
  void BuildChangeMenus();
  void UpdateActions();
  void Reloaded(int row, const SessionEvent& event);
  void ChangeFinished(const QString& catalogue, const QString& error, const QString& detail);
  int RowOf(const QString& path) const;
  void ShowPreview();
  // Whether a disc's row is selected; else the bar says only discs can be `done`.
  bool OnDiscRow(const QString& done);
  // Asks before a change; the safe answer (Cancel) is the default and focused.
  bool Confirm(const QString& title, const QString& question, const QString& yes);
  bool DropFolders(QDropEvent* event);
  struct TreeState {
    QList<QStringList> Expanded;
    QStringList Selected;
  };
  TreeState SaveState(int row) const;
  void RestoreState(int row, const TreeState& state);

  CatalogueModel* model_;
  QSortFilterProxyModel* sorted_;
  QTreeView* tree_;
  QTabWidget* tabs_;
  QSplitter* splitter_;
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
  QStringList errors_;
  std::unique_ptr<RecentStore> recentStore_;
  std::unique_ptr<ExploreSession> session_;
  RowRef shown_;
  bool selectedOnce_ = false;
  bool readSince_ = false;  // a catalogue was opened or refused since the reading was last done
  bool keepTreemap_ = false;
  int nameSlack_ = 0;
  bool fitting_ = false;  // a click in the treemap selects without changing what it shows

  ChangeRunner* runner_ = nullptr;
  QHash<QString, QAction*> actions_;
  // Readings replaced by newer ones: the views and a running find may still use them.
  std::vector<std::shared_ptr<Catalogue>> retired_;
  struct Preview {
    int Row = -1;
    std::uint32_t Disc = 0;
    QString Catalogue, Folder, Text;
    // The changes as rows, set by the preview's work; and the disc's name.
    std::shared_ptr<std::shared_ptr<const ChangesAnswer>> Answer;
    QString DiscName;
  } preview_;
  QDialog* previewDialog_ = nullptr;
  QMessageBox* question_ = nullptr;
  QLabel* previewTitle_ = nullptr;
  QLabel* previewTotal_ = nullptr;
  QTreeView* previewTree_ = nullptr;
  ChangesModel* previewChanges_ = nullptr;
  QPushButton* previewApply_ = nullptr;
  QPushButton* previewClose_ = nullptr;
};

}  // namespace kvb::explore::qt
