// The explorer's main window on the Win32 calls: a tab control over the tree
// of the open catalogues (a virtual list view whose rows explore/rows.h
// gives), the overview's figures and charts and the treemap, both painted
// with GDI from explore/. Texts reach the controls through the wide (W)
// calls, decoded from the catalogues' code page 1252.
#pragma once

#include "app/win32/Win32Api.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "explore/figures.h"
#include "explore/rows.h"
#include "explore/treemap.h"

namespace kvb::win32 {

class ExplorerWindow {
 public:
  enum Tab { kTree, kOverview, kTreemap, kTabCount };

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
  // Closing the window then ends the message loop.
  void QuitWhenClosed() { quitWhenClosed_ = true; }

  // Opens catalogues (a folder: every *.kvb in it) read-only and indexes
  // them; returns a text for each that could not be opened, and shows the
  // problems in the status bar.
  std::vector<std::string> Open(const std::vector<std::wstring>& paths);

  // File > Open: the system's dialog, then Open; problems in a message box.
  void ChooseFiles();

  void ShowTab(Tab tab);
  Tab ShownTab() const { return tab_; }

  explore::TreeRows& Rows() { return rows_; }
  // Opens or closes a tree row and updates the list.
  void Toggle(std::size_t row);
  // Selects a tree row: the overview and the treemap show its disc or folder.
  void SelectRow(std::size_t row);

  // What the overview and the treemap show: a catalogue (-1: none) and a node.
  int ShownCatalogue() const { return shownCatalogue_; }
  std::uint32_t ShownNode() const { return shownNode_; }
  // Where the treemap is laid out in the canvas, and the layout shown there
  // (laid out now when the node or the canvas' size changed).
  explore::Rect TreemapArea() const;
  const explore::Treemap& ShownTreemap();
  const explore::Figures* ShownFigures();

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM w, LPARAM l);
  static LRESULT CALLBACK CanvasProc(HWND window, UINT message, WPARAM w, LPARAM l);
  LRESULT Handle(UINT message, WPARAM w, LPARAM l);
  LRESULT HandleNotify(const NMHDR& header);
  LRESULT DrawListCell(NMLVCUSTOMDRAW& draw);
  void MakeControls();
  void Layout();
  void RefreshList(std::size_t keepSelected);
  void ShowStatus(const std::wstring& text);
  // The status bar names the file or folder under the pointer.
  void HoverTreemap(int x, int y);
  void PaintCanvas(HDC dc);
  void PaintOverview(HDC dc, const RECT& area);
  void PaintTreemap(HDC dc, const RECT& area);

  HWND window_ = nullptr;
  HWND tabs_ = nullptr;
  HWND list_ = nullptr;
  HWND canvas_ = nullptr;
  HWND status_ = nullptr;
  HFONT font_ = nullptr;
  HFONT bold_ = nullptr;
  bool quitWhenClosed_ = false;
  Tab tab_ = kTree;

  explore::TreeRows rows_;
  std::wstring cell_;  // the text last handed to the list
  int shownCatalogue_ = -1;
  std::uint32_t shownNode_ = explore::kNoNode;

  // Computed for what is shown, kept until it changes.
  std::unique_ptr<explore::Figures> figures_;
  std::unique_ptr<explore::Treemap> treemap_;
  int treemapWidth_ = 0, treemapHeight_ = 0;
};

// Texts for the wide calls: UTF-8 to UTF-16 and back.
std::wstring Wide(const std::string& utf8);
std::string Utf8Of(const std::wstring& wide);

}  // namespace kvb::win32
