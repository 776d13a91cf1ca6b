/*
 * Passes the handlers' reads and writes on to Win32 controls by window messages. The list and the
 * status bar are changed at once, while the text box gathers its text in memory until Flush sets
 * it in one call. The list relies on entries_ and the combo box having the same order, so entries
 * must be added through AddEntry.
 */
#include "app/win32/Win32Controls.h"

namespace kvb::win32 {

namespace {

// Room for a long report, so that runs after the first allocate nothing here.
constexpr std::size_t kTextReserve = 16 * 1024;

}  // namespace

void Win32List::AddEntry(const std::string& text) {
  // Not sorted (no CBS_SORT), so the entry lands at the end, at entries_'s index.
  ::SendMessageA(combo_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  entries_.push_back(text);
}

// An index outside the list becomes -1, which clears the selection.
void Win32List::Select(std::int32_t index) {
  ::SendMessageA(combo_, CB_SETCURSEL, static_cast<WPARAM>(Holds(index) ? index : -1), 0);
}

std::int32_t Win32List::SelectedIndex() const {
  const LRESULT index = ::SendMessageA(combo_, CB_GETCURSEL, 0, 0);
  return index == CB_ERR ? -1 : static_cast<std::int32_t>(index);
}

std::string Win32List::EntryText(std::int32_t index) const {
  return Holds(index) ? entries_[static_cast<std::size_t>(index)] : std::string();
}

bool Win32List::Holds(std::int32_t index) const {
  return index >= 0 && static_cast<std::size_t>(index) < entries_.size();
}

Win32TextBox::Win32TextBox(HWND edit) : edit_(edit) { pending_.reserve(kTextReserve); }

void Win32TextBox::Clear() {
  pending_.clear();
  pendingLines_ = 0;
  written_ = true;
}

void Win32TextBox::AppendLine(const std::string& line) {
  // The break goes before each line but the first, so the text does not end in one.
  if (pendingLines_ > 0) pending_ += "\r\n";
  pending_ += line;
  ++pendingLines_;
  written_ = true;
}

void Win32TextBox::SetText(const std::string& text) {
  pending_.assign(text);
  pendingLines_ = 1;
  written_ = true;
}

void Win32TextBox::Flush() {
  if (!written_) return;
  // Reset first, so a second Flush without new writes leaves the control alone.
  written_ = false;
  ::SetWindowTextA(edit_, pending_.c_str());
}

void Win32StatusBar::SetSimpleText(const std::string& text) {
  ::SendMessageA(bar_, SB_SETTEXTA, SB_SIMPLEID, reinterpret_cast<LPARAM>(text.c_str()));
}

}  // namespace kvb::win32
