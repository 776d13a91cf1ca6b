// The Qt widgets behind the control interfaces that TForm1's handlers use.
// The report and status texts go in as 8-bit code page 1252 bytes and are
// shown decoded; the list's paths are shown in the file system's encoding and
// handed back as exactly the bytes they were given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/Controls.h"

class QComboBox;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;

namespace kvb::qt {

// A pick-only QComboBox of paths. Each entry keeps its original bytes beside
// the text it shows, decoded as the file system's (QFile::decodeName).
class QtList final : public ListControl {
 public:
  explicit QtList(QComboBox& box) : box_(box) {}
  void AddEntry(const std::string& text) override;
  // Selecting from code raises no run: the window runs ComboBox1Change on the
  // combo's activated signal, which only the user's picks emit.
  void Select(std::int32_t index) override;
  std::int32_t SelectedIndex() const override;
  std::string EntryText(std::int32_t index) const override;

 private:
  bool Holds(std::int32_t index) const;

  QComboBox& box_;
};

// A QPlainTextEdit. A handler's writes are collected in a buffer and reach the
// widget only when Flush is called after the handler returns: the widget's
// own copies of the text are then made after the run's second heap reading,
// so the status line counts the run's blocks and not the toolkit's. The
// buffer keeps its capacity from run to run and so allocates nothing in a run
// once it is large enough. Nothing can repaint during a handler, so the user
// sees no difference.
class QtTextBox final : public TextBoxControl {
 public:
  explicit QtTextBox(QPlainTextEdit& edit);
  void Clear() override;
  void AppendLine(const std::string& line) override;
  void SetText(const std::string& text) override;
  // Puts what the handler wrote into the widget; leaves the widget, and a
  // user's edits in it, alone when nothing was written.
  void Flush();

 private:
  QPlainTextEdit& edit_;
  std::string pending_;
  std::size_t pendingLines_ = 0;
  bool written_ = false;
};

// A QStatusBar showing one simple text.
class QtStatusBar final : public StatusBarControl {
 public:
  explicit QtStatusBar(QStatusBar& bar) : bar_(bar) {}
  void SetSimpleText(const std::string& text) override;

 private:
  QStatusBar& bar_;
};

// The push button; the handlers ask nothing of it.
class QtButton final : public ButtonControl {
 public:
  explicit QtButton(QPushButton& button) : button_(button) {}
  QPushButton& Widget() const { return button_; }

 private:
  QPushButton& button_;
};

}  // namespace kvb::qt
