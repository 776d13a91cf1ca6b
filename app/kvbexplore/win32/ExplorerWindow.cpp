/*
 * Makes the explorer's main window with its menus, controls and tabs, and keeps them in step with
 * the open catalogues. Open hands paths to the session, which reads them on its own threads and
 * posts kSessionWoke; SessionWoke then takes the events and brings rows, list, warning bar and
 * status bar up to date. Changes of a catalogue run in a separate worker that reports with
 * kChangeDone and shows in the change bar. The workers' callbacks only post messages, so the
 * window's state is touched on its own thread, and a caller waiting for a result must handle
 * messages. Handle is where messages and commands come together, and Layout must follow whatever
 * shows, hides or resizes a bar.
 */
#include "app/kvbexplore/win32/ExplorerWindow.h"

#include <commdlg.h>
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "app/kvbexplore/win32/ChangesPane.h"
#include "app/kvbexplore/win32/CopiesPane.h"
#include "app/kvbexplore/win32/Dialogs.h"
#include "app/kvbexplore/win32/ExplorerIds.h"
#include "app/kvbexplore/win32/FindPane.h"
#include "app/kvbexplore/win32/ListText.h"
#include "app/kvbexplore/win32/OwnedWindow.h"
#include "explore/warning.h"
#include "stats/sizetext.h"
#include "store/platform_change.h"
#include "store/platform_folders.h"

namespace kvb::win32 {

using explore::Column;
using explore::kNoNode;

namespace {

const wchar_t kWindowClass[] = L"KvbExplorerWindow";
const wchar_t kCanvasClass[] = L"KvbExplorerCanvas";
// In the order of Tab's values: a tab's position in the control is cast to Tab, and the other way
// round.
const wchar_t* const kTabTitles[ExplorerWindow::kTabCount] = {L"Tree", L"Overview", L"Treemap",
                                                              L"Find", L"Copies",   L"Changes"};

// Sizes at 96 pixels per inch, scaled to the monitor's.
const int kColumnWidths[explore::kColumnCount] = {320, 90, 70, 90, 80, 90};

// The monitor's pixels per inch for `window`: the per-monitor call where the
// system has it (Windows 10), else the screen's.
UINT DpiOf(HWND window) {
  using DpiForWindow = UINT(WINAPI*)(HWND);
  // Looked up while running, and only once, so that the program also starts on a system whose
  // user32.dll lacks the function.
  static const auto call = reinterpret_cast<DpiForWindow>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  // Without a window, or if the call gives 0 for it, the screen's density is used instead.
  if (call != nullptr && window != nullptr) {
    if (const UINT dpi = call(window); dpi != 0) return dpi;
  }
  const HDC screen = ::GetDC(nullptr);
  const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
  ::ReleaseDC(nullptr, screen);
  // 96 is the density at which Scaled changes nothing, so it is the fallback.
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

// Whether a control is shown in its window (whether or not the window is).
bool Shown(HWND control) { return (::GetWindowLongPtrW(control, GWL_STYLE) & WS_VISIBLE) != 0; }

// Gives a control the font `font` (an HFONT), for EnumChildWindows.
BOOL CALLBACK SetFontOf(HWND control, LPARAM font) {
  ::SendMessageW(control, WM_SETFONT, static_cast<WPARAM>(font), TRUE);
  // TRUE goes on to the next child; FALSE would end the enumeration after the first.
  return TRUE;
}

}  // namespace

// ---- Texts ------------------------------------------------------------------

std::wstring Wide(const std::string& utf8) { return platform::WideOfUtf8(utf8); }

std::string Utf8Of(const std::wstring& wide) { return platform::Utf8OfWide(wide); }

// ---- The window -------------------------------------------------------------

ExplorerWindow::ExplorerWindow(int width, int height) {
  // UTF-8 spells every name the wide calls give; the store opens it by the wide call.
  platform::SetDataFilePathEncoding(platform::PathEncoding::Utf8);
  // These classes must be registered before MakeControls asks for controls of them, which happens
  // inside CreateWindowExW below.
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_TAB_CLASSES |
                                                     ICC_BAR_CLASSES | ICC_PROGRESS_CLASS |
                                                     ICC_STANDARD_CLASSES};
  ::InitCommonControlsEx(&controls);
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  // A system colour given as a brush must have one added, so that colour 0 is not taken for no
  // brush.
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(1));
  windowClass.lpszClassName = kWindowClass;
  ::RegisterClassExW(&windowClass);  // fails harmlessly when already registered
  // Starts as a copy, so it shares the instance, cursor and icon; what differs is set below.
  WNDCLASSEXW canvasClass = windowClass;
  // Painted anew whole when resized: the treemap and the charts fill it.
  canvasClass.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
  canvasClass.lpfnWndProc = CanvasProc;
  canvasClass.hbrBackground = nullptr;  // painted whole, without flicker
  canvasClass.lpszClassName = kCanvasClass;
  ::RegisterClassExW(&canvasClass);

  const HMENU file = ::CreatePopupMenu();
  ::AppendMenuW(file, MF_STRING, kMenuNew, L"&New catalogue...\tCtrl+N");
  ::AppendMenuW(file, MF_STRING, kMenuOpen, L"&Open...\tCtrl+O");
  // Kept in a member because UpdateRecentMenu fills it again as catalogues are opened. Once
  // attached it belongs to the menu above it and is destroyed with it.
  recentMenu_ = ::CreatePopupMenu();
  ::AppendMenuW(file, MF_POPUP, reinterpret_cast<UINT_PTR>(recentMenu_), L"Open &recent");
  ::AppendMenuW(file, MF_STRING, kMenuClose, L"&Close catalogue\tCtrl+W");
  ::AppendMenuW(file, MF_STRING, kMenuReopen, L"R&eopen catalogue");
  ::AppendMenuW(file, MF_SEPARATOR, 0, nullptr);
  ::AppendMenuW(file, MF_STRING, kMenuExit, L"E&xit");
  const HMENU menu = ::CreateMenu();
  ::AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(file), L"&File");
  editMenu_ = ::CreatePopupMenu();
  ::AppendMenuW(editMenu_, MF_STRING, kMenuUndo, L"&Undo\tCtrl+Z");
  ::AppendMenuW(editMenu_, MF_STRING, kMenuRedo, L"&Redo\tCtrl+Y");
  ::AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(editMenu_), L"&Edit");
  // F2 and Delete act in the tree only: in a text field they are the field's.
  catalogueMenu_ = ::CreatePopupMenu();
  ::AppendMenuW(catalogueMenu_, MF_STRING, kMenuAddDisc, L"&Add disc...");
  ::AppendMenuW(catalogueMenu_, MF_STRING, kMenuRecatalogue, L"Re-&catalogue disc...");
  ::AppendMenuW(catalogueMenu_, MF_STRING, kMenuRename, L"Re&name disc\tF2");
  ::AppendMenuW(catalogueMenu_, MF_STRING, kMenuRemove, L"&Remove disc...\tDel");
  ::AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(catalogueMenu_), L"&Catalogue");

  // The key names after the tabs in the menu texts are only shown; this table is what makes the
  // keys work. Two pairs of keys step through the tabs, with Tab and with Page Up and Page Down.
  ACCEL keys[] = {
      {FCONTROL | FVIRTKEY, 'O', kMenuOpen},
      {FCONTROL | FVIRTKEY, 'N', kMenuNew},
      {FCONTROL | FVIRTKEY, 'Z', kMenuUndo},
      {FCONTROL | FVIRTKEY, 'Y', kMenuRedo},
      {FCONTROL | FVIRTKEY, 'W', kMenuClose},
      {FCONTROL | FVIRTKEY, 'F', kMenuFind},
      {FCONTROL | FVIRTKEY, VK_TAB, kMenuNextTab},
      {FCONTROL | FVIRTKEY, VK_NEXT, kMenuNextTab},
      {FCONTROL | FSHIFT | FVIRTKEY, VK_TAB, kMenuPreviousTab},
      {FCONTROL | FVIRTKEY, VK_PRIOR, kMenuPreviousTab},
  };
  keys_ = ::CreateAcceleratorTableW(keys, static_cast<int>(std::size(keys)));

  // The size asked for is at 96 pixels per inch; the window is made on the
  // main screen and grows with its density.
  dpi_ = static_cast<int>(DpiOf(nullptr));
  // The size asked for is that of the inside, so the frame and the menu (TRUE) are added to it:
  // 800 wide at 144 per inch becomes 1200, plus the borders.
  RECT frame{0, 0, Scaled(width), Scaled(height)};
  ::AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, TRUE, WS_EX_ACCEPTFILES);
  // The frame's background is not painted over its controls (the status bar
  // stayed blank after a resize).
  window_ = ::CreateWindowExW(WS_EX_ACCEPTFILES, kWindowClass, L"kvbexplore",
                              WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT,
                              frame.right - frame.left, frame.bottom - frame.top, nullptr, menu,
                              instance, this);
  // The destructor does not run when a constructor throws, so what was made so far is freed here.
  // The menu would have belonged to the window, but there is none.
  if (window_ == nullptr) {
    ::DestroyMenu(menu);
    ::DestroyAcceleratorTable(keys_);
    throw std::runtime_error("cannot make the explorer's window: the system made none");
  }
}

// The order matters: the workers hold the window's handle for their posts and the panes hold
// references to this object, so they go first, then the window, and last the fonts and brushes it
// drew with.
ExplorerWindow::~ExplorerWindow() {
  // A change ends first: it may post to the window, and removes its kept versions.
  changing_.reset();
  preview_.reset();
  copies_.reset();
  changes_.reset();
  // The session's threads end while the window still stands.
  session_.reset();
  // Null when the window was closed before, since WM_DESTROY clears it. The pointer kept with the
  // window is cleared before destroying it, so that its last messages do not reach an object being
  // taken down.
  if (window_ != nullptr) {
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    ::DestroyWindow(window_);
  }
  for (HGDIOBJ object : {static_cast<HGDIOBJ>(font_), static_cast<HGDIOBJ>(bold_),
                         static_cast<HGDIOBJ>(warningBrush_), static_cast<HGDIOBJ>(changeBrush_)}) {
    if (object != nullptr) ::DeleteObject(object);
  }
  if (keys_ != nullptr) ::DestroyAcceleratorTable(keys_);
}

// From pixels at 96 per inch to the window's density: 320 at 144 gives 480.
int ExplorerWindow::Scaled(int pixels) const { return ::MulDiv(pixels, dpi_, 96); }

// Runs once when the controls are made and again when the density changes. Children are told of
// the new fonts explicitly, since they do not take over their parent's.
void ExplorerWindow::MakeFonts() {
  for (HFONT* font : {&font_, &bold_}) {
    if (*font != nullptr) ::DeleteObject(*font);
  }
  font_ = MessageFont(FW_NORMAL, static_cast<UINT>(dpi_));
  bold_ = MessageFont(FW_BOLD, static_cast<UINT>(dpi_));
  // Passes over controls that do not exist, so the order in which they are made is free.
  for (HWND control : {tabs_, list_, status_, warning_, changeBar_, cancel_}) {
    if (control != nullptr)
      ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
  }
  // The tabs' panes, once they are made.
  if (find_ != nullptr) find_->SetFont(font_, dpi_);
  // The fonts go to the controls inside these panes, through SetFontOf; the panes themselves are
  // only their parents.
  for (HWND pane : {copies_ != nullptr ? copies_->Window() : nullptr,
                    changes_ != nullptr ? changes_->Window() : nullptr}) {
    if (pane == nullptr) continue;
    ::EnumChildWindows(pane, SetFontOf, reinterpret_cast<LPARAM>(font_));
  }
  if (list_ != nullptr) {
    // Sets the standard widths for the present density, also over widths changed by dragging.
    for (int i = 0; i < explore::kColumnCount; ++i)
      ListView_SetColumnWidth(list_, i, Scaled(kColumnWidths[i]));
  }
}

// Runs inside CreateWindowExW, on WM_CREATE, so the window is complete when the constructor ends.
// Things are made in the order they need each other: the panes before the fonts are handed out,
// the fonts before the Find pane, and all of them before the first ShowTab and Layout.
void ExplorerWindow::MakeControls() {
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  // The window now stands on a monitor, whose density may differ from the one the constructor
  // used.
  dpi_ = static_cast<int>(DpiOf(window_));
  // The same colour as the text background in WM_CTLCOLORSTATIC; if one changes, so must the
  // other, or the text stands in a patch of its own.
  warningBrush_ = ::CreateSolidBrush(RGB(0xff, 0xf3, 0xcd));
  // Made hidden and without a size; UpdateWarning shows it when there is something to say.
  // SS_NOPREFIX keeps an & in a file's name from turning into an underline.
  warning_ = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | SS_LEFT | SS_NOPREFIX, 0, 0, 0, 0,
                               window_, nullptr, instance, nullptr);
  // How a change of a catalogue goes and ended; a click puts it away.
  changeBar_ = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | SS_LEFT | SS_NOPREFIX | SS_NOTIFY, 0,
                                 0, 0, 0, window_, nullptr, instance, nullptr);
  // The views are siblings lying over the tab control, not its children; WS_CLIPSIBLINGS keeps it
  // from painting across them.
  tabs_ = ::CreateWindowExW(0, WC_TABCONTROLW, L"",
                            WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP, 0, 0, 0, 0,
                            window_, nullptr, instance, nullptr);
  for (int i = 0; i < kTabCount; ++i) {
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<wchar_t*>(kTabTitles[i]);
    ::SendMessageW(tabs_, TCM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
  }
  // LVS_OWNERDATA means the list holds no rows: it is told how many there are and asks for their
  // texts by notices. LVS_EDITLABELS lets a disc be renamed in place.
  list_ = ::CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                            WS_CHILD | WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA | LVS_SINGLESEL |
                                LVS_SHOWSELALWAYS | LVS_EDITLABELS,
                            0, 0, 0, 0, window_, nullptr, instance, nullptr);
  ListView_SetExtendedListViewStyle(list_,
                                    LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER | LVS_EX_INFOTIP);
  for (int i = 0; i < explore::kColumnCount; ++i) {
    const auto column = static_cast<Column>(i);
    // Must outlive the message below, which is handed a pointer into it.
    const std::wstring title = Wide(explore::ColumnTitle(column));
    LVCOLUMNW c{};
    c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    // The first column is kept at the left whatever its kind, as list views require.
    c.fmt = explore::ColumnRightAligned(column) && i > 0 ? LVCFMT_RIGHT : LVCFMT_LEFT;
    c.cx = Scaled(kColumnWidths[i]);
    c.pszText = const_cast<wchar_t*>(title.c_str());
    ::SendMessageW(list_, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&c));
  }
  // Gets this object as its creation parameter, as the main window does, for its own procedure.
  canvas_ = ::CreateWindowExW(0, kCanvasClass, L"", WS_CHILD | WS_TABSTOP, 0, 0, 0, 0, window_,
                              nullptr, instance, this);
  status_ = ::CreateWindowExW(0, STATUSCLASSNAMEW, L"",
                              WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | SBARS_SIZEGRIP, 0, 0, 0, 0,
                              window_, nullptr, instance, nullptr);
  ::SendMessageW(status_, SB_SIMPLE, TRUE, 0);
  // Progress and Cancel stand over the status bar's right end while reading.
  progress_ = ::CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD, 0, 0, 0, 0, window_, nullptr,
                                instance, nullptr);
  ::SendMessageW(progress_, PBM_SETRANGE32, 0, 1000);
  // For a child window the menu argument is its number, so a click arrives as WM_COMMAND with
  // kMenuCancel, like a menu command.
  cancel_ =
      ::CreateWindowExW(0, L"BUTTON", L"Cancel", WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0, 0,
                        window_, reinterpret_cast<HMENU>(kMenuCancel), instance, nullptr);
  explore::ExploreSession::Options options;
  options.Hold = explore::Catalogue::kCopy;  // others may replace a file the window shows
  options.Recent = &recent_;
  // The callback is called from the session's threads, so it copies the handle and only posts; it
  // touches neither this object nor its controls.
  session_ = std::make_unique<explore::ExploreSession>(
      [window = window_] { ::PostMessageW(window, kSessionWoke, 0, 0); }, options);
  // Same rule as for the session: the change's end is posted and then handled by ChangeEnded on
  // the window's thread.
  changing_ = std::make_unique<explore::ChangeWork>(
      [window = window_] { ::PostMessageW(window, kChangeDone, 0, 0); }, platform::FileVersion);
  preview_ = std::make_unique<PreviewBox>(
      window_, [this] { ApplyPreview(); },
      [this] {
        // Emptied first, so that a later ApplyPreview finds nothing to apply.
        previewed_ = {};
        preview_->Hide();
        ShowChange(ChangeState::kHidden, {});
      });
  copies_ = std::make_unique<CopiesPane>(*this, window_);
  changes_ = std::make_unique<ChangesPane>(*this, window_);
  MakeFonts();
  // Takes font_ in its constructor, so MakeFonts must have run by now.
  find_ = std::make_unique<FindPane>(
      window_, font_,
      [this] {
        // Shared pointers, so a search keeps the catalogues it works on alive even if one is
        // closed or read again meanwhile.
        std::vector<std::shared_ptr<explore::Catalogue>> open;
        for (std::size_t i = 0; i < rows_.CatalogueCount(); ++i)
          open.push_back(rows_.SharedCatalogue(static_cast<int>(i)));
        return open;
      },
      [this](const explore::RowRef& ref) { RevealInTree(ref); });
  find_->SetFont(font_, dpi_);
  UpdateRecentMenu();
  ShowStatus(L"Open a catalogue with File > Open, or drop one on the window");
  // Shows and hides the panes, so they must all exist by now.
  ShowTab(kTree);
  Layout();
}

// Cuts the client area down step by step: the status bar from the bottom, then each shown bar from
// the top; the tabs get the rest and the views the inside of the tabs. Needed after a change of
// size, density or bar text.
void ExplorerWindow::Layout() {
  RECT client{};
  ::GetClientRect(window_, &client);
  ::SendMessageW(status_, WM_SIZE, 0, 0);
  RECT statusRect{};
  ::GetWindowRect(status_, &statusRect);
  // Measured after WM_SIZE has let the status bar place itself, since it chooses its own height.
  const int barHeight = statusRect.bottom - statusRect.top;
  client.bottom -= barHeight;
  // The progress bar and Cancel at the status bar's right, left of its grip.
  const int button = Scaled(80), meter = Scaled(160), grip = Scaled(20);
  // The lower limits keep both controls from getting a negative height under a very low status
  // bar.
  const int barTop = client.bottom + 2, innerHeight = std::max(4, barHeight - 4);
  ::MoveWindow(cancel_, client.right - grip - button, barTop, button, innerHeight, TRUE);
  ::MoveWindow(progress_, client.right - grip - button - 6 - meter, barTop + 2, meter,
               std::max(2, innerHeight - 4), TRUE);
  ::SetWindowPos(progress_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  ::SetWindowPos(cancel_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // The warning bar, then the change bar: as many lines as each has, above the tabs.
  for (const auto& [bar, strip] :
       {std::pair{warning_, &warningStrip_}, {changeBar_, &changeStrip_}}) {
    // Asks for the bar's own style, not whether it can be seen, so the places are also right
    // before the window is first shown.
    if (!Shown(bar)) continue;
    const int n = ::GetWindowTextLengthW(bar);
    // One more than the length for the closing zero; then cut to what was really copied, because
    // the length reported may be too large.
    std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextW(bar, text.data(), n + 1)));
    // As wide as the bar is made below, so the lines are broken here just as they will be when
    // drawn.
    RECT box{0, 0, client.right - Scaled(12), 0};
    const HDC dc = ::GetDC(bar);
    // A fresh device context has the system's font; measured with that, the height would not fit
    // the text. The old font is put back before the context is released.
    const HGDIOBJ previous = ::SelectObject(dc, font_);
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box,
                DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    ::SelectObject(dc, previous);
    ::ReleaseDC(bar, dc);
    // The text's height plus a margin, but at most a third of the height above the status bar, so
    // a long list of warnings leaves room for the tabs. At 96 per inch, text 40 high gives a strip
    // of 48 with the bar 4 below its top.
    const int height = std::min<LONG>(box.bottom + Scaled(8), client.bottom / 3);
    *strip = {client.left, client.top, client.right, client.top + height};
    ::MoveWindow(bar, client.left + Scaled(6), client.top + Scaled(4), client.right - Scaled(12),
                 height - Scaled(8), TRUE);
    ::InvalidateRect(window_, strip, TRUE);
    // The next bar, and in the end the tabs, begin below this one.
    client.top += height;
  }
  ::MoveWindow(tabs_, client.left, client.top, client.right, client.bottom - client.top, TRUE);
  // The views share this one rectangle inside the tab control; ShowTab decides which of them is
  // seen.
  RECT page = client;
  TabCtrl_AdjustRect(tabs_, FALSE, &page);
  for (HWND view : {list_, canvas_}) {
    ::MoveWindow(view, page.left, page.top, page.right - page.left, page.bottom - page.top, TRUE);
  }
  ::SetWindowPos(list_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  ::SetWindowPos(canvas_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  if (find_ != nullptr) {
    find_->Move(page);
    ::SetWindowPos(find_->Pane(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  }
  // Not checked for null, so Layout must not run before MakeControls has made these two.
  for (HWND pane : {copies_->Window(), changes_->Window()}) {
    ::SetWindowPos(pane, HWND_TOP, page.left, page.top, page.right - page.left,
                   page.bottom - page.top, 0);
  }
}

// Both the tab control's own notice and commands such as Ctrl+Tab come here. Setting the selection
// by message sends no TCN_SELCHANGE, so this does not call itself again.
void ExplorerWindow::ShowTab(Tab tab) {
  tab_ = tab;
  TabCtrl_SetCurSel(tabs_, tab);
  ::ShowWindow(list_, tab == kTree ? SW_SHOW : SW_HIDE);
  ::ShowWindow(canvas_, tab == kOverview || tab == kTreemap ? SW_SHOW : SW_HIDE);
  if (find_ != nullptr) find_->Show(tab == kFind);
  ::ShowWindow(copies_->Window(), tab == kCopies ? SW_SHOW : SW_HIDE);
  ::ShowWindow(changes_->Window(), tab == kChanges ? SW_SHOW : SW_HIDE);
  ::InvalidateRect(canvas_, nullptr, FALSE);
  // The copies are looked for when their tab is opened.
  if (tab == kCopies) copies_->Refresh();
}

// Gives the keyboard back to the control that had it when the window was last left, or else to the
// shown tab's main control.
void ExplorerWindow::RestoreFocus() {
  HWND target = lastFocus_;
  // The remembered control may have been destroyed, its handle given to a window elsewhere, or it
  // may be hidden on another tab or disabled; in each case focus set there would be lost.
  if (target == nullptr || !::IsWindow(target) || !::IsChild(window_, target) ||
      !::IsWindowVisible(target) || !::IsWindowEnabled(target)) {
    // The shown tab's own control.
    target = tab_ == kTree                           ? list_
             : tab_ == kOverview || tab_ == kTreemap ? canvas_
             : tab_ == kFind && find_ != nullptr
                 ? ::GetNextDlgTabItem(find_->Pane(), nullptr, FALSE)
                 : tabs_;
  }
  // Skipped when the focus is right already, which spares the control a needless loss and return
  // of it.
  if (target != nullptr && ::GetFocus() != target) ::SetFocus(target);
}

void ExplorerWindow::ShowStatus(const std::wstring& text) {
  ::SendMessageW(status_, SB_SETTEXTW, SB_SIMPLEID, reinterpret_cast<LPARAM>(text.c_str()));
}

// Only asks: the files are read by the session, and their rows appear in SessionWoke.
void ExplorerWindow::Open(const std::vector<std::wstring>& paths) {
  std::vector<std::string> asked;
  for (const std::wstring& path : paths) asked.push_back(Utf8Of(path));
  session_->Open(asked);
  UpdateWarning();
  ShowReading();
}

// Takes what the session has to tell and applies it in order. A catalogue's number in an event is
// also its number in rows_, so both lists must gain and lose catalogues together.
void ExplorerWindow::SessionWoke() {
  if (session_ == nullptr) return;  // the window is going
  for (const explore::SessionEvent& event : session_->Update()) {
    const int i = event.Catalogue;
    switch (event.What) {
      case explore::SessionEvent::kOpened: {
        // The warning bar says what was not read whole; this is for the one who asked.
        if (!event.Message.empty()) newProblems_.push_back(event.Message);
        // Must come before the lookups below, which find the new catalogue's row by its number.
        rows_.AddCatalogue(session_->Shared(i), session_->Name(i));
        openedNew_ = true;
        UpdateRecentMenu();
        // A single catalogue opens at its discs; the first one opened is selected.
        if (i == 0) rows_.Expand(0);
        const std::size_t row = rows_.Find({i, kNoNode, 0});
        // For a later catalogue the present selection is kept, so opening more files does not take
        // the user away from what is being looked at.
        RefreshList(i == 0 ? row : SelectedRow());
        if (i == 0) SelectRow(row);
        break;
      }
      case explore::SessionEvent::kFailed:
        newProblems_.push_back(event.Message);
        break;
      case explore::SessionEvent::kReloaded: {
        // Read again: in the place of what was shown, what was open kept open.
        const bool shown = shownCatalogue_ == i;
        rows_.ReplaceCatalogue(i, session_->Shared(i));
        if (shown) {
          // Node numbers of the old reading mean nothing in the new one.
          shownCatalogue_ = -1;
          shownNode_ = treemapRoot_ = treemapNode_ = kNoNode;
          // Both were worked out from the old reading and would refer to its nodes.
          figures_.reset();
          treemap_.reset();
        }
        const std::size_t row = rows_.Find({i, kNoNode, 0});
        // If the catalogue was shown, its own row is selected, since the node shown before cannot
        // be looked up by its number any more; otherwise the selection stays.
        RefreshList(shown ? row : SelectedRow());
        if (shown) SelectRow(row);
        // The window's own change has said what it did in its bar.
        if (event.Own) {
          // A change can alter the number of files and bytes, so the totals are counted again.
          ShowTotals();
        } else {
          ShowStatus(Wide(event.Message));
        }
        break;
      }
      case explore::SessionEvent::kLost:
        break;  // the warning bar and the row's tip say why
      case explore::SessionEvent::kShown:
        // Open already: shown, not opened twice.
        SelectRow(rows_.Find({i, kNoNode, 0}));
        ShowStatus(Wide(event.Message));
        break;
    }
  }
  // Done once after all events, so several catalogues opened together cost one update of bars and
  // menus.
  UpdateWarning();
  UpdateCommandMenus();
  ShowReading();
}

// Shows what is being read and how far it is, and once the session is idle the totals. An empty
// text means nothing is being read.
void ExplorerWindow::ShowReading() {
  const std::string reading = session_->ReadingText();
  if (!reading.empty()) ShowStatus(Wide(reading));
  ShowProgress(!reading.empty());
  if (session_->Busy()) return;
  // The totals once everything asked for is read.
  if (openedNew_) ShowTotals();
  // Cleared so that the totals come once for each round of opening and do not later write over
  // another message in the status bar.
  openedNew_ = false;
}

void ExplorerWindow::CloseCatalogue(int i) {
  // Callers may pass -1 when nothing is selected or shown; that does nothing.
  if (i < 0 || static_cast<std::size_t>(i) >= rows_.CatalogueCount()) return;
  session_->Close(i);
  rows_.RemoveCatalogue(i);
  if (shownCatalogue_ == i) {
    shownCatalogue_ = -1;
    shownNode_ = treemapRoot_ = treemapNode_ = kNoNode;
    figures_.reset();
    treemap_.reset();
  } else if (shownCatalogue_ > i) {
    // The catalogues after the closed one move up: with 2 shown, closing 0 makes it 1.
    --shownCatalogue_;
  }
  // The catalogue that took the closed one's place, or the last one if that was at the end:
  // closing 2 of three gives 1, closing the only one gives -1.
  const int next = std::min(i, static_cast<int>(rows_.CatalogueCount()) - 1);
  const std::size_t row = next < 0 ? rows_.Size() : rows_.Find({next, kNoNode, 0});
  // Item -1 means every row. The list keeps its selection by position, which would now mark a row
  // of another catalogue.
  ListView_SetItemState(list_, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
  RefreshList(row);
  // Only when the shown catalogue was closed, or none was shown; otherwise the views stay on what
  // they show.
  if (shownCatalogue_ < 0) SelectRow(row);
  UpdateWarning();
  ShowTotals();
  ::InvalidateRect(canvas_, nullptr, FALSE);
}

void ExplorerWindow::ReopenCatalogue(int i) {
  if (i < 0 || static_cast<std::size_t>(i) >= rows_.CatalogueCount()) return;
  // The session answers with a reason when it will not read the file again; empty means that
  // reading has begun.
  if (const std::string refused = session_->Reopen(i); !refused.empty()) {
    ShowChange(ChangeState::kFailed, refused);
    return;
  }
  ShowReading();
}

void ExplorerWindow::Cancel() {
  if (session_ != nullptr) session_->Cancel();
}

bool ExplorerWindow::WaitUntilIdle(DWORD milliseconds) {
  return HandleMessagesWhile([this] { return Busy(); }, milliseconds);
}

// Keeps the window working while the caller waits; the posted results could not arrive otherwise.
// True when the work ended, false when the time ran out or the program is closing.
bool ExplorerWindow::HandleMessagesWhile(const std::function<bool()>& working, DWORD milliseconds) {
  const DWORD start = ::GetTickCount();
  while (working()) {
    // The unsigned difference of tick counts stays right when the count wraps to 0.
    if (::GetTickCount() - start >= milliseconds) return false;
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        // The window was closed: the program's own loop must see it too.
        ::PostQuitMessage(static_cast<int>(message.wParam));
        return false;
      }
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    // Asked again because a message just handled may have ended the work. The 20 ms limit lets an
    // end that brings no message be noticed too.
    if (working()) ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
  return true;
}

// Hands over the problems and empties the list in one step, so each is reported once.
std::vector<std::string> ExplorerWindow::TakeProblems() {
  std::vector<std::string> taken;
  taken.swap(newProblems_);
  return taken;
}

// The argument tells of reading only; a running change is asked for here. Reading goes first: it
// shows its fraction even while a change is under way.
void ExplorerWindow::ShowProgress(bool working) {
  if (working) {
    ::SendMessageW(progress_, PBM_SETPOS, static_cast<WPARAM>(session_->Permille()), 0);
    ::SetTimer(window_, kProgressTimer, 100, nullptr);
  } else {
    ::KillTimer(window_, kProgressTimer);
  }
  // A change has no fraction to show: the bar runs while it works.
  const bool changing = Changing();
  const bool marquee = changing && !working;
  // The bar runs by itself only with PBS_MARQUEE in its style, so the bit is set before the
  // message that starts it, and taken away again for showing a fraction.
  const LONG_PTR style = ::GetWindowLongPtrW(progress_, GWL_STYLE);
  ::SetWindowLongPtrW(progress_, GWL_STYLE, marquee ? style | PBS_MARQUEE : style & ~PBS_MARQUEE);
  ::SendMessageW(progress_, PBM_SETMARQUEE, marquee ? TRUE : FALSE, 30);
  ::ShowWindow(progress_, working || changing ? SW_SHOWNA : SW_HIDE);
  ::ShowWindow(cancel_, working || changing ? SW_SHOWNA : SW_HIDE);
}

// Shows, recolours or hides the change bar. It is called again with each tick of a running change,
// because new text may need another number of lines and so a new layout.
void ExplorerWindow::ShowChange(ChangeState state, const std::string& text) {
  changeState_ = state;
  // The brush of the state before; it is replaced at each call and would pile up otherwise.
  if (changeBrush_ != nullptr) ::DeleteObject(changeBrush_);
  changeBrush_ = ::CreateSolidBrush(state == ChangeState::kFailed ? RGB(0xf8, 0xd7, 0xda)
                                    : state == ChangeState::kDone ? RGB(0xd1, 0xe7, 0xdd)
                                                                  : RGB(0xe7, 0xf1, 0xff));
  ::SetWindowTextW(changeBar_, Wide(text).c_str());
  ::ShowWindow(changeBar_, state == ChangeState::kHidden ? SW_HIDE : SW_SHOWNA);
  Layout();
  ::InvalidateRect(changeBar_, nullptr, TRUE);
}

void ExplorerWindow::ShowTotals() {
  if (rows_.CatalogueCount() == 0) {
    ShowStatus(L"");
    return;
  }
  // Summed over the open catalogues in 64 bits, since the bytes of a few discs pass 4 GB.
  std::uint64_t files = 0, bytes = 0;
  for (std::size_t i = 0; i < rows_.CatalogueCount(); ++i) {
    files += rows_.CatalogueAt(static_cast<int>(i)).Total().Files;
    bytes += rows_.CatalogueAt(static_cast<int>(i)).Total().Bytes;
  }
  const std::size_t count = rows_.CatalogueCount();
  // For instance "1 catalogue, 5 files, 23 b"; the singular is used for exactly one, so none gives
  // "0 files".
  ShowStatus(Wide(explore::CountText(count) + (count == 1 ? " catalogue, " : " catalogues, ") +
                  explore::CountText(files) + (files == 1 ? " file, " : " files, ") +
                  SizeToText(static_cast<std::int64_t>(bytes))));
}

void ExplorerWindow::UpdateWarning() {
  std::wstring text;
  const auto add = [&text](const std::string& line) {
    // The line break goes before each line but the first, so the text does not end in an empty
    // line that Layout would make room for.
    text += (text.empty() ? L"" : L"\r\n") + Wide(line);
  };
  for (const std::string& line : session_->Warnings()) add(line);
  ::SetWindowTextW(warning_, text.c_str());
  ::ShowWindow(warning_, text.empty() ? SW_HIDE : SW_SHOWNA);
  // After showing or hiding, because only a shown bar is given a strip.
  Layout();
}

std::wstring ExplorerWindow::Warning() const {
  // The bar's own style is asked, so a warning is also found while the window itself is hidden.
  if (!Shown(warning_)) return {};
  const int n = ::GetWindowTextLengthW(warning_);
  std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
  ::GetWindowTextW(warning_, text.data(), n + 1);
  text.resize(static_cast<std::size_t>(n));
  return text;
}

void ExplorerWindow::ChooseFiles() {
  // Room for many names chosen at once. It must start with a zero, because the dialog reads it as
  // the name to begin with.
  std::wstring names(32 * 1024, L'\0');
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = window_;
  // Pairs of a text and a pattern, ended by an empty string: the literal's own closing zero adds
  // the second one needed.
  dialog.lpstrFilter = L"Catalogues (*.kvb)\0*.kvb\0All files\0*.*\0";
  dialog.lpstrFile = names.data();
  dialog.nMaxFile = static_cast<DWORD>(names.size());
  dialog.Flags = OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
  if (!::GetOpenFileNameW(&dialog)) return;
  // One file: its path. Several: the folder, then each name, ending in an empty one.
  std::vector<std::wstring> parts;
  // Each name ends in a zero and the list in an empty name, so stepping past each zero stops at
  // the second in a row.
  for (const wchar_t* p = names.c_str(); *p != L'\0'; p += std::wcslen(p) + 1)
    parts.emplace_back(p);
  std::vector<std::wstring> paths;
  if (parts.size() == 1) {
    paths = parts;
  } else {
    // From 1, as part 0 is the folder: D:\a, x.kvb, y.kvb gives D:\a\x.kvb and D:\a\y.kvb.
    for (std::size_t i = 1; i < parts.size(); ++i) paths.push_back(parts[0] + L"\\" + parts[i]);
  }
  Open(paths);
}

// For the program's loop before a message is translated and dispatched; true means it has been
// dealt with. The order decides who gets a key: the preview, a text field's own undo, the window's
// shortcuts, then Tab.
bool ExplorerWindow::HandleKey(const MSG& message) {
  if (window_ == nullptr) return false;
  if (preview_ != nullptr && preview_->HandleKey(const_cast<MSG&>(message))) return true;
  // Ctrl+Z in a text field undoes the typing there, not a change of a catalogue.
  wchar_t focused[16] = {};
  // A class name longer than the buffer is cut, which still cannot equal "Edit". The test covers
  // the field for a disc's name in the tree as well.
  if (message.message == WM_KEYDOWN && message.wParam == 'Z' &&
      ::GetClassNameW(::GetFocus(), focused, 16) > 0 && ::lstrcmpiW(focused, L"Edit") == 0) {
    return false;
  }
  if (keys_ != nullptr && ::TranslateAcceleratorW(window_, keys_, const_cast<MSG*>(&message)))
    return true;
  // Ctrl+Tab belongs to the shortcuts above, and a Tab pressed in a window that is no child of
  // this one is left to that window.
  if (message.message != WM_KEYDOWN || message.wParam != VK_TAB ||
      (::GetKeyState(VK_CONTROL) & 0x8000) || !::IsChild(window_, message.hwnd)) {
    return false;
  }
  // Tab and Shift+Tab: to the next control that takes the keyboard.
  const HWND next =
      ::GetNextDlgTabItem(window_, ::GetFocus(), (::GetKeyState(VK_SHIFT) & 0x8000) != 0);
  // If no control takes the keyboard the focus stays, but the key is still used up.
  if (next != nullptr) ::SetFocus(next);
  return true;
}

LRESULT ExplorerWindow::HandleNotify(const NMHDR& header) {
  if (header.hwndFrom == tabs_ && header.code == TCN_SELCHANGE) {
    // The control has already moved its selection when it sends this, so asking it gives the new
    // tab.
    ShowTab(static_cast<Tab>(TabCtrl_GetCurSel(tabs_)));
    return 0;
  }
  if (header.hwndFrom != list_) return 0;
  return HandleListNotify(header);
}

LRESULT ExplorerWindow::Handle(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_CREATE:
      MakeControls();
      ::DragAcceptFiles(window_, TRUE);
      return 0;
    case WM_SIZE:
      Layout();
      return 0;
    case WM_ACTIVATE:
      // A dialog or the preview takes the keyboard; when the window is
      // active again it goes back to the control it came from.
      if (LOWORD(w) == WA_INACTIVE) {
        const HWND focused = ::GetFocus();
        // Remembered only if it lies in this window, so focus that is already elsewhere does not
        // replace a good value.
        if (focused != nullptr && ::IsChild(window_, focused)) lastFocus_ = focused;
      } else if (HIWORD(w) == 0) {
        // A high word other than 0 means the window is minimised, where no control could use the
        // keyboard.
        RestoreFocus();
      }
      return 0;
    // The frame itself has no use for keys, so focus given to it is passed on to a control.
    case WM_SETFOCUS:
      RestoreFocus();
      return 0;
    case WM_NOTIFY:
      return HandleNotify(*reinterpret_cast<const NMHDR*>(l));
    case WM_COMMAND: {
      // Menu items, shortcuts and the Cancel button all arrive here with their number in the low
      // word.
      const int command = LOWORD(w);
      if (command == kMenuOpen) ChooseFiles();
      if (command == kMenuExit) ::DestroyWindow(window_);
      if (command == kMenuCancel) {
        // One button serves both kinds of work; while a change runs it stops the change, not the
        // reading.
        if (Changing()) {
          CancelChange();
        } else {
          Cancel();
        }
      }
      if (command == kMenuNew) AskNewCatalogue();
      if (command == kMenuUndo) Undo(SelectedCatalogue());
      if (command == kMenuRedo) Redo(SelectedCatalogue());
      if (command == kMenuAddDisc) AskAddDisc();
      if (command == kMenuRecatalogue) AskRecatalogue();
      if (command == kMenuRename) StartRename();
      if (command == kMenuRemove) AskRemoveDisc();
      // The bar was made without a number of its own, so it is known by its handle. While a change
      // runs a click does not put it away.
      if (reinterpret_cast<HWND>(l) == changeBar_ && HIWORD(w) == STN_CLICKED &&
          changeState_ != ChangeState::kRunning) {
        ShowChange(ChangeState::kHidden, {});
      }
      if (command == kMenuFind) {
        // To the Find tab, its first field ready for typing.
        ShowTab(kFind);
        if (const HWND first = ::GetNextDlgTabItem(find_->Pane(), nullptr, FALSE))
          ::SetFocus(first);
      }
      if (command == kMenuClose || command == kMenuReopen) {
        const std::size_t row = SelectedRow();
        // The selected row's catalogue, else the one shown. This may be -1, which both functions
        // below turn down.
        const int i = row < rows_.Size() ? rows_.At(row).Ref.Catalogue : shownCatalogue_;
        if (command == kMenuClose) CloseCatalogue(i);
        if (command == kMenuReopen) ReopenCatalogue(i);
      }
      // Wraps at either end: with six tabs, 5 goes on to 0, and 0 goes back to 5, since the count
      // is added before the remainder to keep it from going negative.
      if (command == kMenuNextTab) ShowTab(static_cast<Tab>((tab_ + 1) % kTabCount));
      if (command == kMenuPreviousTab)
        ShowTab(static_cast<Tab>((tab_ + kTabCount - 1) % kTabCount));
      if (command >= kMenuRecent && command < kMenuRecent + kRecentFiles) {
        const std::vector<std::string> recent = session_->Recent();
        // The numbers 200 to 207 stand for places in the list, which may hold fewer files than
        // that, hence the check.
        const auto i = static_cast<std::size_t>(command - kMenuRecent);
        if (i < recent.size()) Open({Wide(recent[i])});
      }
      return 0;
    }
    case WM_DROPFILES: {
      const auto drop = reinterpret_cast<HDROP>(w);
      std::vector<std::wstring> paths;
      // 0xFFFFFFFF in place of a file's number asks how many there are.
      const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
      for (UINT i = 0; i < count; ++i) {
        // The length is given without the closing zero, so one is added for it and cut off again
        // after copying.
        std::wstring path(::DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
        path.resize(::DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size())));
        paths.push_back(path);
      }
      // Read before DragFinish, which frees the drop.
      POINT at{};
      ::DragQueryPoint(drop, &at);
      ::DragFinish(drop);
      // A folder dropped on a catalogue's rows becomes a disc; what DropFolder does not take is
      // opened as catalogues.
      if (!DropFolder(paths, at)) Open(paths);
      return 0;
    }
    case kSessionWoke:
      SessionWoke();
      return 0;
    case kChangeDone:
      ChangeEnded();
      return 0;
    case WM_INITMENUPOPUP:
      UpdateCommandMenus();
      return 0;
    case WM_MENUSELECT:
      // A greyed Undo or Redo says why in the status bar while it is highlighted.
      if ((HIWORD(w) & MF_GRAYED) && !(HIWORD(w) & MF_POPUP) &&
          (LOWORD(w) == kMenuUndo || LOWORD(w) == kMenuRedo)) {
        // Popup entries were left out above because for them the low word is a position, not a
        // command.
        ShowStatus(Wide(WhyNot(LOWORD(w) == kMenuRedo, SelectedCatalogue())));
      }
      break;
    case WM_TIMER:
      if (w == kProgressTimer)
        ::SendMessageW(progress_, PBM_SETPOS, static_cast<WPARAM>(session_->Permille()), 0);
      // A tick may still be waiting when the change has ended; without the check it would put the
      // bar back to running over the final message.
      if (w == kChangeTimer && Changing())
        ShowChange(ChangeState::kRunning, changing_->ProgressText());
      return 0;
    case WM_ERASEBKGND:
      if (Shown(warning_) || Shown(changeBar_)) {
        // The bars' colours around their texts.
        const LRESULT erased = ::DefWindowProcW(window_, message, w, l);
        if (Shown(warning_)) ::FillRect(reinterpret_cast<HDC>(w), &warningStrip_, warningBrush_);
        if (Shown(changeBar_)) ::FillRect(reinterpret_cast<HDC>(w), &changeStrip_, changeBrush_);
        return erased;
      }
      break;
    case WM_CTLCOLORSTATIC:
      if (reinterpret_cast<HWND>(l) == warning_) {
        const auto dc = reinterpret_cast<HDC>(w);
        ::SetBkColor(dc, RGB(0xff, 0xf3, 0xcd));
        ::SetTextColor(dc, RGB(0x66, 0x4d, 0x03));
        // Windows fills the bar's background with this brush and does not free it; it stays the
        // window's own.
        return reinterpret_cast<LRESULT>(warningBrush_);
      }
      if (reinterpret_cast<HWND>(l) == changeBar_) {
        // These three colours match those of changeBrush_ in ShowChange, so the bar and the strip
        // around it look like one.
        const auto dc = reinterpret_cast<HDC>(w);
        ::SetBkColor(dc, changeState_ == ChangeState::kFailed ? RGB(0xf8, 0xd7, 0xda)
                         : changeState_ == ChangeState::kDone ? RGB(0xd1, 0xe7, 0xdd)
                                                              : RGB(0xe7, 0xf1, 0xff));
        ::SetTextColor(dc, changeState_ == ChangeState::kFailed ? RGB(0x58, 0x15, 0x1c)
                           : changeState_ == ChangeState::kDone ? RGB(0x0a, 0x36, 0x22)
                                                                : RGB(0x05, 0x2c, 0x65));
        return reinterpret_cast<LRESULT>(changeBrush_);
      }
      break;
    case WM_DPICHANGED: {
      // Moved to a monitor of another density: the system's size for it,
      // and fonts and fixed sizes scaled anew.
      dpi_ = HIWORD(w);
      // The system's proposed place keeps the window's apparent size on the new monitor.
      const RECT* suggested = reinterpret_cast<const RECT*>(l);
      // Before the window is resized, because the resize runs Layout, which measures the bars'
      // texts with font_.
      MakeFonts();
      treemap_.reset();
      ::SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      // Called here as well, because a rectangle of unchanged size brings no WM_SIZE while the
      // fonts have still changed.
      Layout();
      return 0;
    }
    // Asks both workers to stop but does not wait for them; the destructor ends them.
    case WM_DESTROY:
      Cancel();
      if (changing_ != nullptr) changing_->Cancel();
      if (quitWhenClosed_) ::PostQuitMessage(0);
      // Tells HandleKey and the destructor that there is no window any more. It comes last, since
      // the lines above may still need it.
      window_ = nullptr;
      return 0;
  }
  return ::DefWindowProcW(window_, message, w, l);
}

LRESULT CALLBACK ExplorerWindow::WindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  // Finds the object that belongs to the window and passes the message to Handle. window_ must be
  // set before CreateWindowExW returns, because WM_CREATE already makes children of it.
  return OwnedWindowProc<ExplorerWindow, &ExplorerWindow::window_, &ExplorerWindow::Handle>(
      window, message, w, l);
}

}  // namespace kvb::win32
