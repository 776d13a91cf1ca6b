// The statistics window on the Win32 API: the controls at the form's fixed
// layout, TForm1's handlers wired to their notifications, and the default
// error report. Building the controls, wiring the events and running the
// handlers are kept apart; the logic itself lives in TForm1 (app/Unit1.h).
#pragma once

#include "app/common/Win32Api.h"

#include <functional>
#include <memory>
#include <string>

#include "app/Unit1.h"
#include "app/win32/Win32Controls.h"

namespace kvb::win32 {

// A rectangle in the form's design pixels (96 dots per inch).
struct DesignRect {
  int Left;
  int Top;
  int Width;
  int Height;
  bool operator==(const DesignRect&) const = default;
};

// The layout at 96 dots per inch; everything is scaled for other screens.
// The window is placed by its frame; the controls lie in the client area,
// whose size is fixed here, so the frame's size follows from the system's metrics.
inline constexpr char kCaption[] = "KVB Stats";
inline constexpr int kWindowLeft = 239;
inline constexpr int kWindowTop = 107;
inline constexpr int kClientWidth = 524;
inline constexpr int kClientHeight = 395;
inline constexpr DesignRect kComboBox1Rect{8, 8, 433, 21};
inline constexpr DesignRect kMemo1Rect{8, 32, 505, 329};
inline constexpr DesignRect kButton1Rect{440, 8, 75, 25};
inline constexpr int kComboBox1ItemHeight = 13;
inline constexpr int kComboBox1DropDownCount = 8;
inline constexpr char kButton1Caption[] = "Button1";

// Control identifiers, in tab order.
inline constexpr int kComboBox1Id = 101;
inline constexpr int kMemo1Id = 102;
inline constexpr int kStatusBar1Id = 103;
inline constexpr int kButton1Id = 104;

// `value` design pixels at `dpi` dots per inch.
int Scaled(int value, int dpi);

// Where the controls go in a client area of `width` x `height` pixels at
// `dpi`: the memo keeps its distance to all four edges (never below zero
// size), the list and the button keep place and size. The status bar places
// itself along the bottom edge.
struct Form1Layout {
  RECT ComboBox1;
  RECT Memo1;
  RECT Button1;
};
Form1Layout LayoutFor(int width, int height, int dpi);

// The shown text of an error that is no std::exception.
inline constexpr char kUnknownErrorText[] = "Unknown error.";

class Form1Window {
 public:
  // Shows an error's text; by default a message box over `owner` with the
  // program's name as its title.
  using ErrorReport = std::function<void(HWND owner, const std::string& text)>;

  // Builds the window and its controls (not shown yet), wires the events and
  // runs FormCreate as the last step. An error in FormCreate is reported like
  // any other, and the window is still made. `meters` lets tests drive the
  // run's two counters, `report` catch the error reports. Throws
  // std::runtime_error when the system makes no window (no display).
  explicit Form1Window(RunMeters meters = {}, ErrorReport report = {});
  ~Form1Window();
  Form1Window(const Form1Window&) = delete;
  Form1Window& operator=(const Form1Window&) = delete;

  // Ends the message loop (PostQuitMessage) once the window is destroyed.
  void QuitWhenClosed() { quitWhenClosed_ = true; }

  // Tab and Shift+Tab move the focus round the controls in tab order, as in
  // a dialog; true when `message` was such a key and has been dealt with. The
  // message loop calls this before it translates and dispatches a message.
  bool HandleDialogKey(const MSG& message);

  HWND Window() const { return window_; }
  HWND ComboBox1() const { return comboBox1_; }
  HWND Memo1() const { return memo1_; }
  HWND StatusBar1() const { return statusBar1_; }
  HWND Button1() const { return button1_; }
  TForm1& Form() const { return *form_; }
  int Dpi() const { return dpi_; }

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void BuildControls();
  void LayOut(int width, int height);
  // Runs one handler. No error may unwind through the system's window
  // procedure, so an error it raises is reported here and goes no further.
  void RunHandler(void (TForm1::*handler)());

  HWND window_ = nullptr;
  HWND comboBox1_ = nullptr;
  HWND memo1_ = nullptr;
  HWND statusBar1_ = nullptr;
  HWND button1_ = nullptr;
  HWND lastFocus_ = nullptr;
  int dpi_ = 96;
  bool quitWhenClosed_ = false;
  ErrorReport report_;

  std::unique_ptr<Win32TextBox> memoControl_;
  std::unique_ptr<Win32List> listControl_;
  std::unique_ptr<Win32StatusBar> statusControl_;
  std::unique_ptr<Win32Button> buttonControl_;
  std::unique_ptr<TForm1> form_;
};

}  // namespace kvb::win32
