// The explorer's main window on the Win32 calls: a tab control over the tree
// of the open catalogues (a virtual list view whose rows explore/rows.h
// gives: TreeView.cpp), the overview's figures and charts and the treemap,
// both painted with GDI from explore/ (OverviewView.cpp, TreemapView.cpp).
// Texts reach the controls through the wide (W) calls, decoded from the
// catalogues' code page 1252. The window shows a session (explore/session.h):
// catalogues are read on its worker thread, with progress and Cancel in the
// status bar; what could not be read whole is named in a warning bar above
// the tabs. This file is the frame that makes the controls and wires them.
#pragma once

#include "app/common/Win32Api.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/kvbexplore/win32/RecentFiles.h"
#include "explore/disc_commands.h"
#include "explore/figures.h"
#include "explore/rows.h"
#include "explore/session.h"
#include "explore/treemap.h"

namespace kvb::win32 {

class FindPane;
class CopiesPane;
class ChangesPane;
class PreviewBox;

class ExplorerWindow {
 public:
  enum Tab { kTree, kOverview, kTreemap, kFind, kCopies, kChanges, kTabCount };

  // Makes the window (not yet shown) with a client area of about
  // `width` x `height` pixels. Throws std::runtime_error when the system
  // makes no window.
  ExplorerWindow(int width, int height);
  ~ExplorerWindow();
  ExplorerWindow(const ExplorerWindow&) = delete;
  ExplorerWindow& operator=(const ExplorerWindow&) = delete;

  HWND Window() const { return window_; }
  HWND List() const { return list_; }
  HWND Tabs() const { return tabs_; }
  HWND Canvas() const { return canvas_; }
  HWND StatusBar() const { return status_; }
  FindPane& Find() const { return *find_; }
  CopiesPane& Copies() const { return *copies_; }
  ChangesPane& Changes() const { return *changes_; }
  // Closing the window then ends the message loop.
  void QuitWhenClosed() { quitWhenClosed_ = true; }

  // Opens catalogues (a folder: every *.kvb in it) and indexes them, one
  // after another on a worker thread; returns at once. What could not be
  // opened is named in the warning bar and kept for TakeProblems.
  void Open(const std::vector<std::wstring>& paths);
  bool Busy() const { return session_ != nullptr && session_->Busy(); }
  // Stops reading the catalogue being read and drops the ones waiting.
  void Cancel();
  // Handles the thread's messages until nothing is being opened; false when
  // that is still so after `milliseconds`.
  bool WaitUntilIdle(DWORD milliseconds);
  // "cannot open X: reason" for each catalogue that could not be opened since
  // the last call.
  std::vector<std::string> TakeProblems();
  // The warning bar's text; empty while it is hidden.
  std::wstring Warning() const;
  // The catalogues opened last, newest first (File > Open recent).
  static std::vector<std::wstring> RecentFiles();

  // File > Close catalogue: lets go of catalogue `i` (so that other programs
  // can replace its file); File > Reopen: reads it again, or says in the change
  // bar why not (its file is gone).
  void CloseCatalogue(int i);
  void ReopenCatalogue(int i);

  // File > Open: the system's dialog, then Open.
  void ChooseFiles();
  // The window's keys (Ctrl+O, Ctrl+Tab, Tab between the controls, ...),
  // for the message loop; true when `message` was one of them.
  bool HandleKey(const MSG& message);

  void ShowTab(Tab tab);
  Tab ShownTab() const { return tab_; }

  explore::TreeRows& Rows() { return rows_; }
  // Opens or closes a tree row and updates the list.
  void Toggle(std::size_t row);
  // Selects a tree row: the overview and the treemap show its disc or folder.
  void SelectRow(std::size_t row);
  // Shows `ref` in the tree (opening what stands above it) and selects it.
  bool Reveal(const explore::RowRef& ref);
  // Reveal from another tab (Find, Copies, Changes): the tree is shown with
  // the row selected, its place in the status bar and the keyboard in the
  // list; false, leaving the tab as it is, when the row is not there.
  bool RevealInTree(const explore::RowRef& ref);
  // The selected tree row, or Rows().Size().
  std::size_t SelectedRow() const;

  // What the overview and the treemap show: a catalogue (-1: none) and a node.
  int ShownCatalogue() const { return shownCatalogue_; }
  std::uint32_t ShownNode() const { return shownNode_; }
  // Where the treemap is laid out in the canvas (below the trail of names
  // it can climb back by), and the layout shown there (laid out now when the
  // node or the canvas' size changed).
  explore::Rect TreemapArea() const;
  const explore::Treemap& ShownTreemap();
  const explore::Figures* ShownFigures();
  // The treemap shows a disc or folder at or below the selected one: a click
  // selects the file or folder in the tree and leaves the map as it is; a
  // double-click goes down toward it; the trail (or Backspace) climbs back.
  std::uint32_t TreemapNode() const { return treemapNode_; }
  void ClickTreemap(int x, int y);
  void DescendTreemap(int x, int y);
  void ClimbTreemap(std::uint32_t node);
  // Pixels per inch of the monitor the window is on.
  int Dpi() const { return dpi_; }

  // ---- Changing catalogues (DiscCommands.cpp) ----
  // Catalogue > New, Add disc, Re-catalogue, Rename (F2), Remove (Delete) and
  // Edit > Undo, each on the worker of explore/change_work.h, one at a time.
  // Each returns false, saying why in the change bar above the tabs, when
  // the catalogue cannot be changed now; else the change runs, its progress
  // in that bar, and the catalogue is read again once it is done.
  bool NewCatalogue(const std::wstring& path, const std::wstring& folder,
                    const std::wstring& name = {});
  bool AddDisc(int i, const std::wstring& folder, const std::wstring& name = {});
  // Re-cataloguing is written only after its preview: PreviewRecatalogue
  // reads the folder and shows what would change; ApplyPreview writes it.
  bool PreviewRecatalogue(int i, std::uint32_t disc, const std::wstring& folder);
  bool ApplyPreview();
  PreviewBox* Preview() const { return preview_.get(); }
  bool RenameDisc(int i, std::uint32_t disc, const std::wstring& name);
  bool RemoveDisc(int i, std::uint32_t disc);
  // Undo goes back a change at a time, Redo forward again.
  bool Undo(int i);
  bool CanUndo(int i) const;
  bool Redo(int i);
  bool CanRedo(int i) const;
  // Why Undo (`redo`: Redo) of catalogue `i` cannot be done now; "" when it can.
  std::string WhyNot(bool redo, int i) const;
  bool Changing() const { return changing_ != nullptr && changing_->Busy(); }
  void CancelChange();
  // Handles messages until no change runs and nothing is being read; false
  // when that is still so after `milliseconds`.
  bool WaitForChange(DWORD milliseconds);
  // The change bar's text (empty while it is hidden) and whether it tells of a failure.
  std::wstring ChangeMessage() const;
  bool ChangeFailed() const { return changeState_ == ChangeState::kFailed; }
  // The disc of catalogue `i` that `reference` names ("#2", or a name only one disc has); 0: none.
  std::uint32_t DiscNumberOf(int i, const std::string& reference) const;
  // The selected row's catalogue and disc number (0 when no disc is selected).
  int SelectedCatalogue() const;
  std::uint32_t SelectedDisc() const;
  // The commands as the menus and keys start them, asking through dialogs.
  void AskNewCatalogue();
  void AskAddDisc();
  void AskRecatalogue();
  void AskRemoveDisc();
  // F2: the selected disc's name becomes editable in the tree; Enter renames it.
  bool StartRename();

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM w, LPARAM l);
  static LRESULT CALLBACK CanvasProc(HWND window, UINT message, WPARAM w, LPARAM l);
  LRESULT Handle(UINT message, WPARAM w, LPARAM l);
  LRESULT HandleNotify(const NMHDR& header);
  // The tree's rows: texts, tips, the share bars, keys, sorting (TreeView.cpp).
  LRESULT HandleListNotify(const NMHDR& header);
  LRESULT DrawListCell(NMLVCUSTOMDRAW& draw);
  void MakeControls();
  void MakeFonts();
  int Scaled(int pixels) const;
  void Layout();
  // The session woke the window: what it read, found changed or lost is shown.
  void SessionWoke();
  // The status and progress of the reading under way; the totals once all is read.
  void ShowReading();
  void ShowProgress(bool working);
  // Changing: the bar above the tabs, the menus, a change's end.
  enum class ChangeState { kHidden, kRunning, kDone, kFailed };
  void ShowChange(ChangeState state, const std::string& text);
  void ChangeEnded();
  void UpdateCommandMenus();
  // Says in the change bar why catalogue `i` cannot be changed (and, for a
  // command on a disc, that none is selected); false when it can.
  bool Refuse(const std::string& verb, int i);
  bool RefuseDisc(const std::string& verb, int i, std::uint32_t disc);
  // Handles the window's messages while `working` holds, for at most
  // `milliseconds`; false when it still holds then, or the window was closed.
  bool HandleMessagesWhile(const std::function<bool()>& working, DWORD milliseconds);
  bool StartChange(const std::string& catalogue, const explore::DiscChange& change);
  // Shows a change as running, or, when it was `refused`, why not.
  bool Started(const std::string& refused);
  std::string CataloguePath(int i) const;
  bool HandleRenameNotify(const NMHDR& header, LRESULT& result);
  // A folder dropped on a catalogue's rows in the tree becomes a disc of it;
  // false for anything else, which opens.
  bool DropFolder(const std::vector<std::wstring>& paths, POINT at);
  void UpdateRecentMenu();
  void UpdateWarning();
  void ShowTotals();
  void ShowTreemapOf(std::uint32_t node);
  void ClickTrail(int x, int y);
  void RefreshList(std::size_t keepSelected);
  void ShowStatus(const std::wstring& text);
  // Gives the keyboard back to the control that had it before the window was
  // left (a dialog, the preview), else to the shown tab's control.
  void RestoreFocus();
  // The status bar names the row's place (a catalogue: its path).
  void ShowLocation(std::size_t row);
  // The status bar names the file or folder under the pointer.
  void HoverTreemap(int x, int y);
  void PaintCanvas(HDC dc);
  void PaintOverview(HDC dc, const RECT& area);
  void PaintTreemap(HDC dc, const RECT& area);
  void PaintTrail(HDC dc, const RECT& area);

  HWND window_ = nullptr;
  HWND tabs_ = nullptr;
  HWND list_ = nullptr;
  HWND canvas_ = nullptr;
  HWND status_ = nullptr;
  HWND warning_ = nullptr;
  RECT warningStrip_{};
  HWND progress_ = nullptr;
  HWND cancel_ = nullptr;
  HMENU recentMenu_ = nullptr;
  HMENU editMenu_ = nullptr;
  HMENU catalogueMenu_ = nullptr;
  HWND changeBar_ = nullptr;
  RECT changeStrip_{};
  HBRUSH changeBrush_ = nullptr;
  ChangeState changeState_ = ChangeState::kHidden;
  std::unique_ptr<explore::ChangeWork> changing_;
  std::unique_ptr<PreviewBox> preview_;
  struct Previewed {
    std::string Catalogue;  // its path; empty: no preview is shown
    std::uint32_t Disc = 0;
    std::string Folder;
  } previewed_;
  // The disc being renamed in the tree.
  int renameCatalogue_ = -1;
  std::uint32_t renameDisc_ = 0;
  std::unique_ptr<FindPane> find_;
  HFONT font_ = nullptr;
  HFONT bold_ = nullptr;
  HBRUSH warningBrush_ = nullptr;
  HACCEL keys_ = nullptr;
  HWND lastFocus_ = nullptr;  // the control that had the keyboard when the window was left
  int dpi_ = 96;
  bool quitWhenClosed_ = false;
  Tab tab_ = kTree;

  // The open catalogues (as Rows()' catalogues), their reading and watching.
  RegistryRecent recent_;
  std::unique_ptr<explore::ExploreSession> session_;
  bool openedNew_ = false;                // the totals are shown once the reading is done
  std::vector<std::string> newProblems_;  // for TakeProblems

  explore::TreeRows rows_;
  int shownCatalogue_ = -1;
  std::uint32_t shownNode_ = explore::kNoNode;
  // The treemap: the node chosen in the tree, and the one shown below it.
  std::uint32_t treemapRoot_ = explore::kNoNode;
  std::uint32_t treemapNode_ = explore::kNoNode;
  bool keepTreemap_ = false;
  std::vector<std::pair<RECT, std::uint32_t>> trail_;  // its names' boxes

  // Computed for what is shown, kept until it changes.
  std::unique_ptr<explore::Figures> figures_;
  std::unique_ptr<explore::Treemap> treemap_;
  int treemapWidth_ = 0, treemapHeight_ = 0;

  // The tabs over several catalogues.
  std::unique_ptr<CopiesPane> copies_;
  std::unique_ptr<ChangesPane> changes_;
};

// Texts for the wide calls: UTF-8 to UTF-16 and back.
std::wstring Wide(const std::string& utf8);
std::string Utf8Of(const std::wstring& wide);

}  // namespace kvb::win32
