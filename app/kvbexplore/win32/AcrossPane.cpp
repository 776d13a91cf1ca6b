/*
 * Shows two levels of rows in a virtual list view, under a line of controls, a status text and a
 * progress bar, while a subclass supplies the rows and the work. Run starts the work on a thread
 * that ends by posting a message, on which the window's thread joins it and calls Finished.
 * ShowRows flattens the subclass's rows into lines_, the list fetches its cell texts through
 * HandleNotify and Cell, and Activate edits lines_ in place. Make has to come before the calls
 * that use the windows, and Run needs the previous worker joined.
 */
#include "app/kvbexplore/win32/AcrossPane.h"

#include <algorithm>

#include "app/kvbexplore/win32/ExplorerWindow.h"
#include "app/kvbexplore/win32/ListText.h"
#include "app/kvbexplore/win32/OwnedWindow.h"
#include "explore/across_rows.h"

namespace kvb::win32 {

namespace {

const wchar_t kPaneClass[] = L"KvbExplorerAcrossPane";
// Messages from WM_APP upwards are the application's own, so this one cannot clash with a system
// message.
constexpr UINT kWorkDone = WM_APP + 2;
constexpr UINT_PTR kPollTimer = 1;
constexpr int kLineHeight = 26;  // the controls' line, at 96 pixels per inch
constexpr int kMargin = 6;

}  // namespace

// The windows are not made here: Make calls Title, RightAligned and ColumnWidth, which are pure
// virtual until the subclass's constructor runs.
AcrossPane::AcrossPane(ExplorerWindow& owner, HWND) : owner_(owner) {}

AcrossPane::~AcrossPane() {
  JoinWorker();
  // The subclass part is already gone, so a message that reached Handle now could end in a pure
  // virtual call. The stored pointer is therefore cleared before DestroyWindow, which sends
  // messages while it runs.
  if (window_ != nullptr) {
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    ::DestroyWindow(window_);
  }
}

void AcrossPane::Make(HWND parent, int columns) {
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  // A static initialiser runs once, so later panes reuse the window class instead of registering
  // it again.
  static const bool registered = [instance] {
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = PaneProc;
    type.hInstance = instance;
    type.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    type.lpszClassName = kPaneClass;
    return ::RegisterClassExW(&type) != 0;
  }();
  (void)registered;
  // The pane passes itself as the creation parameter. It starts hidden and without a size, and
  // Layout places its children once WM_SIZE arrives.
  window_ = ::CreateWindowExW(WS_EX_CONTROLPARENT, kPaneClass, L"", WS_CHILD | WS_CLIPCHILDREN, 0,
                              0, 0, 0, parent, nullptr, instance, this);
  columns_ = columns;
  // With LVS_OWNERDATA the list stores a line count but no texts, and asks for them by
  // notification.
  list_ = ::CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                            WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA |
                                LVS_SINGLESEL | LVS_SHOWSELALWAYS,
                            0, 0, 0, 0, window_, nullptr, instance, nullptr);
  ListView_SetExtendedListViewStyle(list_, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
  for (int i = 0; i < columns; ++i) {
    const std::wstring title = Wide(Title(i));
    LVCOLUMNW c{};
    c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    // A list view keeps its first column left-aligned, whatever format is asked for.
    c.fmt = RightAligned(i) && i > 0 ? LVCFMT_RIGHT : LVCFMT_LEFT;
    c.cx = Scaled(ColumnWidth(i));
    c.pszText = const_cast<wchar_t*>(title.c_str());
    ::SendMessageW(list_, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&c));
  }
  status_ = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0,
                              0, 0, 0, window_, nullptr, instance, nullptr);
  progress_ = ::CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD, 0, 0, 0, 0, window_, nullptr,
                                instance, nullptr);
}

// MulDiv rounds to the nearest pixel: 26 becomes 39 at 144 dots per inch, and 33 at 120 (from
// 32.5).
int AcrossPane::Scaled(int pixels) const { return ::MulDiv(pixels, owner_.Dpi(), 96); }

// Controls line up from left to right in the order of the calls, at the size Layout gives them.
// For a child window the menu argument carries the id, which comes back in WM_COMMAND and reaches
// Command.
HWND AcrossPane::AddControl(const wchar_t* type, const wchar_t* text, DWORD style, int id,
                            int width) {
  const HWND control = ::CreateWindowExW(
      0, type, text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, 0, 0, 0, 0, window_,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ::GetModuleHandleW(nullptr), nullptr);
  controls_.emplace_back(control, width);
  return control;
}

void AcrossPane::Layout() {
  const auto font = ::SendMessageW(owner_.Tabs(), WM_GETFONT, 0, 0);
  RECT client{};
  ::GetClientRect(window_, &client);
  const int margin = Scaled(kMargin), line = Scaled(kLineHeight);
  int x = margin;
  // The style bits alone do not tell a drop-down list, since a check box can carry the same ones.
  // The item count is asked as well, and other controls answer it with 0.
  for (const auto& [control, width] : controls_) {
    ::SendMessageW(control, WM_SETFONT, static_cast<WPARAM>(font), FALSE);
    // A drop-down list is as tall as its open list.
    const bool combo = (::GetWindowLongPtrW(control, GWL_STYLE) & CBS_DROPDOWNLIST) != 0 &&
                       ::SendMessageW(control, CB_GETCOUNT, 0, 0) > 0;
    ::MoveWindow(control, x, margin, Scaled(width), combo ? line * 6 : line - 2, TRUE);
    x += Scaled(width) + margin;
  }
  const int top = margin + line + margin / 2;
  const int meter = Scaled(160);
  // The style bit is read because IsWindowVisible would also say no while the pane itself is
  // hidden.
  const bool busy = (::GetWindowLongPtrW(progress_, GWL_STYLE) & WS_VISIBLE) != 0;
  const int width = client.right - 2 * margin - (busy ? meter + margin : 0);
  // The status takes as many lines as its text needs.
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(status_)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(
      ::GetWindowTextW(status_, text.data(), static_cast<int>(text.size()))));
  RECT box{0, 0, std::max(width, 1), 0};
  const HDC dc = ::GetDC(status_);
  // Without the control's font the text would be measured in the device context's default one and
  // the height would come out wrong. DT_CALCRECT draws nothing and only extends box.bottom.
  const HGDIOBJ previous = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(font));
  ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box,
              DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  ::SelectObject(dc, previous);
  ::ReleaseDC(status_, dc);
  const int height = std::max<int>(line - 4, box.bottom + 2);
  ::MoveWindow(status_, margin, top, width, height, TRUE);
  ::MoveWindow(progress_, client.right - margin - meter, top, meter, line - 8, TRUE);
  const int listTop = top + height + margin;
  ::MoveWindow(list_, 0, listTop, client.right, std::max<int>(0, client.bottom - listTop), TRUE);
  for (HWND control : {list_, status_}) {
    ::SendMessageW(control, WM_SETFONT, static_cast<WPARAM>(font), TRUE);
  }
}

void AcrossPane::ShowStatus(const std::string& utf8) {
  ::SetWindowTextW(status_, Wide(utf8).c_str());
  // A longer text may wrap onto more lines and push the list down.
  Layout();
}

std::string AcrossPane::StatusText() const {
  // The extra character is room for the terminator; the copied length then trims it off again.
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(status_)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(
      ::GetWindowTextW(status_, text.data(), static_cast<int>(text.size()))));
  return Utf8Of(text);
}

void AcrossPane::ShowProgress(int done, int total) {
  const bool show = total > 0;
  if (show) {
    ::SendMessageW(progress_, PBM_SETRANGE32, 0, total);
    ::SendMessageW(progress_, PBM_SETPOS, static_cast<WPARAM>(done), 0);
  }
  // The layout is redone only when the bar appears or goes, as that changes the status line's
  // width. Other calls just move the bar.
  if (show != ((::GetWindowLongPtrW(progress_, GWL_STYLE) & WS_VISIBLE) != 0)) {
    ::ShowWindow(progress_, show ? SW_SHOW : SW_HIDE);
    Layout();
  }
}

// Call it on the window's thread and only when Busy() is false, since assigning to a joinable
// std::thread ends the program. The thread captures the window handle by value and touches the
// pane only through what `work` does.
void AcrossPane::Run(std::function<void()> work) {
  const HWND window = window_;
  worker_ = std::thread([window, work = std::move(work)] {
    work();
    ::PostMessageW(window, kWorkDone, 0, 0);
  });
  ::SetTimer(window_, kPollTimer, 100, nullptr);
}

void AcrossPane::JoinWorker() {
  // A reading cannot be cut short: the worker ends after it.
  if (worker_.joinable()) worker_.join();
}

bool AcrossPane::WaitUntilIdle(DWORD milliseconds) {
  const DWORD start = ::GetTickCount();
  // Busy() turns false when the kWorkDone message is handled, not when the thread ends, so
  // sleeping alone would never finish the wait.
  while (Busy()) {
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 gives 32
    // milliseconds.
    if (::GetTickCount() - start >= milliseconds) return false;
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    // Wakes early for a new message, and after 20 milliseconds at the latest so that the deadline
    // is checked again.
    if (Busy()) ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
  return true;
}

// With two top rows of 2 and 3 children and `open` 1, lines_ becomes top 0, its children 0 and 1,
// then top 1: four lines. It is filled before the count is set, because the list may then ask for
// cells.
void AcrossPane::ShowRows(std::size_t open) {
  const std::size_t tops = TopCount();
  open_.assign(tops, false);
  for (std::size_t i = 0; i < std::min(open, tops); ++i) open_[i] = true;
  lines_.clear();
  for (std::size_t top = 0; top < tops; ++top) {
    lines_.push_back({top, explore::kTopRow});
    if (!open_[top]) continue;
    for (std::size_t child = 0; child < ChildCount(top); ++child) lines_.push_back({top, child});
  }
  ListView_SetItemCountEx(list_, static_cast<int>(lines_.size()), 0);
  // The titles follow the answer (the discs at risk have their own).
  for (int i = 0; i < columns_; ++i) {
    const std::wstring title = Wide(Title(i));
    LVCOLUMNW c{};
    c.mask = LVCF_TEXT;
    c.pszText = const_cast<wchar_t*>(title.c_str());
    ::SendMessageW(list_, LVM_SETCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&c));
  }
  ::InvalidateRect(list_, nullptr, TRUE);
}

std::wstring AcrossPane::Cell(std::size_t line, int column) const {
  // Guards against a request for a line that a shorter answer no longer has.
  if (line >= lines_.size()) return {};
  const Line& at = lines_[line];
  std::string text = Text(at.Top, at.Child, column);
  if (column == 0) {
    if (at.Child == explore::kTopRow) {
      const bool opens = ChildCount(at.Top) > 0;
      text = (open_[at.Top] ? "- " : opens ? "+ " : "   ") + text;
    } else {
      text = "        " + text;
    }
  }
  return Wide(text);
}

void AcrossPane::Activate(std::size_t line) {
  if (line >= lines_.size()) return;
  // A copy, because inserting into lines_ below may move its storage while at.Top is still needed.
  const Line at = lines_[line];
  if (at.Child != explore::kTopRow) {
    Reveal(at.Top, at.Child);
    return;
  }
  // A top row opens or closes in place.
  auto first = lines_.begin() + static_cast<std::ptrdiff_t>(line) + 1;
  if (open_[at.Top]) {
    const auto end = std::find_if(first, lines_.end(),
                                  [](const Line& l) { return l.Child == explore::kTopRow; });
    lines_.erase(first, end);
  } else {
    std::vector<Line> children;
    for (std::size_t child = 0; child < ChildCount(at.Top); ++child)
      children.push_back({at.Top, child});
    lines_.insert(first, children.begin(), children.end());
  }
  open_[at.Top] = !open_[at.Top];
  // LVSICF_NOSCROLL keeps the scroll position, so the row just activated stays where it was.
  ListView_SetItemCountEx(list_, static_cast<int>(lines_.size()), LVSICF_NOSCROLL);
  ::InvalidateRect(list_, nullptr, TRUE);
}

LRESULT AcrossPane::HandleNotify(const NMHDR& header) {
  if (header.hwndFrom != list_) return 0;
  switch (header.code) {
    case LVN_GETDISPINFOW: {
      LVITEMW& item = reinterpret_cast<NMLVDISPINFOW&>(const_cast<NMHDR&>(header)).item;
      // The list may ask for parts other than the text, and those are left as they are.
      if (!(item.mask & LVIF_TEXT) || item.cchTextMax <= 0) return 0;
      SetListText(item, Cell(static_cast<std::size_t>(item.iItem), item.iSubItem));
      return 0;
    }
    case NM_DBLCLK: {
      const auto& activate = reinterpret_cast<const NMITEMACTIVATE&>(header);
      // The index is -1 when the double-click hits no row.
      if (activate.iItem >= 0) Activate(static_cast<std::size_t>(activate.iItem));
      return 0;
    }
    case LVN_KEYDOWN: {
      const auto& key = reinterpret_cast<const NMLVKEYDOWN&>(header);
      // The key notification names no row, so the focused one is looked up; -1 means there is
      // none.
      const int focused = ListView_GetNextItem(list_, -1, LVNI_FOCUSED);
      if (focused >= 0 && key.wVKey == VK_RETURN) Activate(static_cast<std::size_t>(focused));
      return 0;
    }
  }
  return 0;
}

LRESULT AcrossPane::Handle(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_SIZE:
      Layout();
      return 0;
    case WM_NOTIFY:
      return HandleNotify(*reinterpret_cast<const NMHDR*>(l));
    case WM_COMMAND:
      Command(LOWORD(w), HIWORD(w), reinterpret_cast<HWND>(l));
      return 0;
    case WM_TIMER:
      if (w == kPollTimer) Poll();
      return 0;
    case kWorkDone:
      // The join comes first so that Busy() is false and the worker's results are complete when
      // Finished reads them. The timer is stopped before Finished too, so a new Run started from
      // there keeps its own timer.
      if (worker_.joinable()) worker_.join();
      ::KillTimer(window_, kPollTimer);
      Finished();
      return 0;
  }
  return ::DefWindowProcW(window_, message, w, l);
}

LRESULT CALLBACK AcrossPane::PaneProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  return OwnedWindowProc<AcrossPane, &AcrossPane::window_, &AcrossPane::Handle>(window, message, w,
                                                                                l);
}

}  // namespace kvb::win32
