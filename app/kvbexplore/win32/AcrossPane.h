// What the Windows explorer's tabs over several catalogues (copies, changes)
// share: a child window with a line of controls, a status line with a
// progress bar, and a virtual list view of top rows (groups, discs) that
// open on the rows below them. The answer is made on a worker thread, which
// posts a message to the pane when it is done.
#pragma once

#include "app/common/Win32Api.h"

#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace kvb::win32 {

class ExplorerWindow;

class AcrossPane {
 public:
  AcrossPane(const AcrossPane&) = delete;
  AcrossPane& operator=(const AcrossPane&) = delete;
  virtual ~AcrossPane();

  HWND Window() const { return window_; }
  HWND List() const { return list_; }
  HWND Progress() const { return progress_; }
  bool Busy() const { return worker_.joinable(); }
  // Handles messages until the worker is done; false when it still runs
  // after `milliseconds`.
  bool WaitUntilIdle(DWORD milliseconds);
  // The status line's text, in UTF-8.
  std::string StatusText() const;

  // The list's lines: a top row (Child kTopRow) or a row below one.
  struct Line {
    std::size_t Top;
    std::size_t Child;
  };
  std::size_t LineCount() const { return lines_.size(); }
  const Line& LineAt(std::size_t line) const { return lines_[line]; }
  // A cell as the list shows it (a top row's name with + or - before it).
  std::wstring Cell(std::size_t line, int column) const;
  // Opens or closes a top row; on a row below one, reveals it in the tree.
  void Activate(std::size_t line);

 protected:
  AcrossPane(ExplorerWindow& owner, HWND parent);
  // Makes the window and the list; the subclass then adds its controls.
  void Make(HWND parent, int columns);

  virtual std::string Title(int column) const = 0;
  virtual int ColumnWidth(int column) const = 0;  // at 96 pixels per inch
  virtual bool RightAligned(int column) const = 0;
  virtual std::size_t TopCount() const = 0;
  virtual std::size_t ChildCount(std::size_t top) const = 0;
  virtual std::string Text(std::size_t top, std::size_t child, int column) const = 0;
  // Double-click on a row below a top row (or a top row with a place).
  virtual void Reveal(std::size_t top, std::size_t child) = 0;
  virtual void Command(int id, int code, HWND control) = 0;
  // On the window's thread once the worker is done (and joined).
  virtual void Finished() = 0;
  // On the window's thread while the worker runs, a few times a second.
  virtual void Poll() {}

  // Runs `work` on the worker thread; Finished follows.
  void Run(std::function<void()> work);
  // Waits for the worker to end, its answer dropped: a subclass's destructor
  // calls it before the members the work writes go.
  void JoinWorker();
  // Adds a control to the line at the top, `width` pixels at 96 per inch.
  HWND AddControl(const wchar_t* type, const wchar_t* text, DWORD style, int id, int width);
  void ShowStatus(const std::string& utf8);
  // Shows the progress bar at `done` of `total` (total 0: hides it).
  void ShowProgress(int done, int total);
  // Shows the rows anew, the first `open` top rows opened.
  void ShowRows(std::size_t open);
  int Scaled(int pixels) const;

  ExplorerWindow& owner_;

 private:
  static LRESULT CALLBACK PaneProc(HWND window, UINT message, WPARAM w, LPARAM l);
  LRESULT Handle(UINT message, WPARAM w, LPARAM l);
  LRESULT HandleNotify(const NMHDR& header);
  void Layout();

  HWND window_ = nullptr;
  HWND list_ = nullptr;
  HWND status_ = nullptr;
  HWND progress_ = nullptr;
  std::vector<std::pair<HWND, int>> controls_;  // with their widths at 96 per inch
  int columns_ = 0;
  std::vector<Line> lines_;
  std::vector<bool> open_;  // per top row
  std::thread worker_;
};

}  // namespace kvb::win32
