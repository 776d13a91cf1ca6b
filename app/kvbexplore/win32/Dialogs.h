// The small windows the disc commands ask through: a folder, a line of
// text, and the preview of a re-cataloguing with Apply and Cancel.
#pragma once

#include "app/common/Win32Api.h"

#include <functional>
#include <string>

namespace kvb::win32 {

// The system's message font at `weight`, for a monitor of `dpi`.
HFONT MessageFont(LONG weight, UINT dpi);

// The system's file dialog picking a folder (the old folder picker where
// there is none), starting at `start` (may be empty); false when the user
// cancelled.
bool ChooseFolder(HWND owner, const std::wstring& title, const std::wstring& start,
                  std::wstring& folder);

// A modal box asking for one line of text, `text` given first; false when
// the user cancelled.
// With `note`, a line below the field says what it gives for the text as
// typed (empty: nothing to say).
bool AskText(HWND owner, HFONT font, const std::wstring& title, const std::wstring& prompt,
             std::wstring& text,
             const std::function<std::wstring(const std::wstring&)>& note = nullptr);

// What Add disc's name box says below the name while it is typed: that code
// page 1252, in which catalogues keep names, cannot hold some of its letters,
// and what will be stored (with ? in their place); empty when it holds them all.
std::wstring AddDiscNote(const std::wstring& name);

// What re-cataloguing a disc would change, shown before it is written: a
// window of its own beside the explorer (not modal), with Apply and Cancel.
class PreviewBox {
 public:
  PreviewBox(HWND owner, std::function<void()> apply, std::function<void()> cancel);
  ~PreviewBox();
  PreviewBox(const PreviewBox&) = delete;
  PreviewBox& operator=(const PreviewBox&) = delete;

  void Show(const std::wstring& text, int dpi);
  void Hide();
  HWND Window() const { return window_; }
  bool Shown() const;
  std::wstring Text() const;
  // Tab, Enter and Esc in the box; true when `message` was one of them.
  bool HandleKey(MSG& message);

 private:
  LRESULT Handle(UINT message, WPARAM w, LPARAM l);
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM w, LPARAM l);
  void Layout();

  HWND owner_ = nullptr;
  HWND window_ = nullptr;
  HWND text_ = nullptr;
  HWND apply_ = nullptr;
  HWND cancel_ = nullptr;
  HFONT font_ = nullptr;
  HFONT fixed_ = nullptr;
  int dpi_ = 96;
  std::function<void()> onApply_, onCancel_;
};

}  // namespace kvb::win32
