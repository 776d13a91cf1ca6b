// The Win32 controls behind the interfaces that TForm1's handlers use. Texts
// go in and come out as 8-bit bytes of the ANSI code page, through the
// controls' "A" messages; the list hands back exactly the bytes it was given.
#pragma once

#include "app/common/Win32Api.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/Controls.h"

namespace kvb::win32 {

// A CBS_DROPDOWNLIST combo box. Each entry's original bytes are kept beside
// it, as the code page's round trip through the control need not give them back.
class Win32List final : public ListControl {
 public:
  explicit Win32List(HWND combo) : combo_(combo) {}
  void AddEntry(const std::string& text) override;
  // CB_SETCURSEL sends no CBN_SELCHANGE: selecting from code raises no run.
  void Select(std::int32_t index) override;
  std::int32_t SelectedIndex() const override;
  std::string EntryText(std::int32_t index) const override;

 private:
  bool Holds(std::int32_t index) const;

  HWND combo_;
  std::vector<std::string> entries_;
};

// A multi-line edit control. A handler's writes are collected and reach the
// control only when Flush is called after the handler returns, as with the
// other window program; the buffer keeps its capacity, so a run allocates
// nothing here once it is large enough.
class Win32TextBox final : public TextBoxControl {
 public:
  explicit Win32TextBox(HWND edit);
  void Clear() override;
  void AppendLine(const std::string& line) override;
  void SetText(const std::string& text) override;
  // Puts what the handler wrote into the control (lines joined by "\r\n");
  // leaves the control, and a user's edits in it, alone when nothing was written.
  void Flush();

 private:
  HWND edit_;
  std::string pending_;
  std::size_t pendingLines_ = 0;
  bool written_ = false;
};

// A status bar in simple mode, showing one text.
class Win32StatusBar final : public StatusBarControl {
 public:
  explicit Win32StatusBar(HWND bar) : bar_(bar) {}
  void SetSimpleText(const std::string& text) override;

 private:
  HWND bar_;
};

// The push button; the handlers ask nothing of it.
class Win32Button final : public ButtonControl {
 public:
  explicit Win32Button(HWND button) : button_(button) {}
  HWND Handle() const { return button_; }

 private:
  HWND button_;
};

}  // namespace kvb::win32
