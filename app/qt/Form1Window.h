// The statistics window: Qt widgets at the form's fixed layout, TForm1's
// handlers wired to their events, and the toolkit's default error report.
// Building the widgets, wiring the events and running the handlers are kept
// apart; the logic itself lives in TForm1 (app/Unit1.h).
#pragma once

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

#include "app/Unit1.h"
#include "app/qt/QtControls.h"

class QComboBox;
class QMessageBox;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;

namespace kvb::qt {

// The layout in pixels at 96 dots per inch; Qt scales them for the screen.
// The window's position is its frame's; every control is placed in the client area.
inline constexpr char kCaption[] = "KVB Stats";
inline constexpr QPoint kWindowPosition{239, 107};
inline constexpr QSize kClientSize{524, 395};
inline constexpr QRect kComboBox1Rect{8, 8, 433, 21};
inline constexpr QRect kMemo1Rect{8, 32, 505, 329};
inline constexpr QRect kButton1Rect{440, 8, 75, 25};
inline constexpr int kStatusBar1Height = 19;
inline constexpr char kButton1Caption[] = "Button1";

// Where each control goes in a client area of size `client`: the memo keeps
// its distance to all four edges, the list and the button keep place and size,
// and the status bar lies along the bottom over the full width.
struct Form1Layout {
  QRect ComboBox1;
  QRect Memo1;
  QRect StatusBar1;
  QRect Button1;
};
Form1Layout LayoutFor(QSize client);

// The shown text of an error that is no std::exception.
inline constexpr char kUnknownErrorText[] = "Unknown error.";

class Form1Window final : public QWidget {
 public:
  // Builds the controls, wires the events and runs FormCreate as the last
  // step. An error in FormCreate is reported like any other, and the window
  // is still made. `meters` lets tests drive the run's two counters.
  explicit Form1Window(RunMeters meters = {});
  ~Form1Window() override;
  Form1Window(const Form1Window&) = delete;
  Form1Window& operator=(const Form1Window&) = delete;

  // The widgets, for tests; each object is named after its TForm1 control.
  QPlainTextEdit* Memo1() const { return memo1_; }
  QComboBox* ComboBox1() const { return comboBox1_; }
  QStatusBar* StatusBar1() const { return statusBar1_; }
  QPushButton* Button1() const { return button1_; }
  TForm1& Form() const { return *form_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void BuildControls();
  void WireEvents();
  void LayOut(QSize client);
  // Runs one handler; an error it raises is reported and goes no further,
  // since nothing may unwind through Qt's event loop.
  void RunHandler(void (TForm1::*handler)());
  // The default error report: the error's text in a message box over the
  // window, which stays usable once the box is closed.
  void ReportError(const QString& text);

  // Children of this window; Qt deletes them with it.
  QPlainTextEdit* memo1_ = nullptr;
  QComboBox* comboBox1_ = nullptr;
  QStatusBar* statusBar1_ = nullptr;
  QPushButton* button1_ = nullptr;

  std::unique_ptr<QtTextBox> memoControl_;
  std::unique_ptr<QtList> listControl_;
  std::unique_ptr<QtStatusBar> statusControl_;
  std::unique_ptr<QtButton> buttonControl_;
  std::unique_ptr<TForm1> form_;

  // Reports raised before the window was first shown; opened when it is.
  std::vector<QPointer<QMessageBox>> pendingReports_;
};

}  // namespace kvb::qt
