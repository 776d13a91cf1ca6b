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
#include "store/platform_folders.h"

namespace kvb::win32 {

using explore::Column;
using explore::kNoNode;
using explore::SeriesPoint;

namespace {

const wchar_t kWindowClass[] = L"KvbExplorerWindow";
const wchar_t kCanvasClass[] = L"KvbExplorerCanvas";
const wchar_t* const kTabTitles[ExplorerWindow::kTabCount] = {L"Tree", L"Overview", L"Treemap",
                                                              L"Find", L"Copies",   L"Changes"};

// Sizes at 96 pixels per inch, scaled to the monitor's.
constexpr int kLegendHeight = 22;
constexpr int kTrailHeight = 22;
constexpr double kFrameHeader = 14;  // room for a folder's name in its frame
const int kColumnWidths[explore::kColumnCount] = {320, 90, 70, 90, 80, 90};

// Where the recent files are kept, as the Linux explorer's settings are named.
const wchar_t kSettingsKey[] = L"Software\\KVBstats\\kvbexplore";
const wchar_t kRecentValue[] = L"Recent";

// The monitor's pixels per inch for `window`: the per-monitor call where the
// system has it (Windows 10), else the screen's.
UINT DpiOf(HWND window) {
  using DpiForWindow = UINT(WINAPI*)(HWND);
  static const auto call = reinterpret_cast<DpiForWindow>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (call != nullptr && window != nullptr) {
    if (const UINT dpi = call(window); dpi != 0) return dpi;
  }
  const HDC screen = ::GetDC(nullptr);
  const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
  ::ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

COLORREF ColourOf(const explore::Rgb& c) { return RGB(c.R, c.G, c.B); }

// The pixels of a 32-bit top-down DIB, blue-green-red-unused.
struct Pixels {
  std::uint32_t* Bits;
  int Width, Height;
  void Fill(double x, double y, double w, double h, std::uint32_t bgr) const {
    const int x0 = std::max(0, static_cast<int>(std::lround(x)));
    const int y0 = std::max(0, static_cast<int>(std::lround(y)));
    const int x1 = std::min(Width, static_cast<int>(std::lround(x + w)));
    const int y1 = std::min(Height, static_cast<int>(std::lround(y + h)));
    for (int row = y0; row < y1; ++row)
      std::fill(Bits + row * Width + x0, Bits + row * Width + x1, bgr);
  }
};

std::uint32_t Bgr(int r, int g, int b) {
  const auto clamp = [](int v) { return static_cast<std::uint32_t>(std::clamp(v, 0, 255)); };
  return (clamp(r) << 16) | (clamp(g) << 8) | clamp(b);
}

// Whether a control is shown in its window (whether or not the window is).
bool Shown(HWND control) { return (::GetWindowLongPtrW(control, GWL_STYLE) & WS_VISIBLE) != 0; }

// Gives a control the font `font` (an HFONT), for EnumChildWindows.
BOOL CALLBACK SetFontOf(HWND control, LPARAM font) {
  ::SendMessageW(control, WM_SETFONT, static_cast<WPARAM>(font), TRUE);
  return TRUE;
}

// What tells one version of a file from the next: its size and times; ""
// when there is no such file.
std::string SignatureOf(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return {};
  const auto number = [](DWORD high, DWORD low) {
    return std::to_string((std::uint64_t{high} << 32) | low);
  };
  return number(data.nFileSizeHigh, data.nFileSizeLow) + " " +
         number(data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime) + " " +
         number(data.ftCreationTime.dwHighDateTime, data.ftCreationTime.dwLowDateTime);
}

// The folder of a file's path.
std::wstring FolderOf(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash + 1);
}

// The name of a file from its path.
std::wstring FileNameOf(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

void Text(HDC dc, int x, int y, const std::wstring& text) {
  ::TextOutW(dc, x, y, text.c_str(), static_cast<int>(text.size()));
}

void TextIn(HDC dc, RECT box, const std::wstring& text, UINT format) {
  ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box,
              format | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
}

// One chart: its title at the top, then a bar per point, across (labels at
// the left) or upright (labels below); values by `bytes` as sizes.
void DrawBars(HDC dc, const RECT& box, const std::wstring& title,
              const std::vector<SeriesPoint>& points, bool across, bool bytes, int dpi) {
  const auto scaled = [dpi](int pixels) { return ::MulDiv(pixels, dpi, 96); };
  ::SetTextColor(dc, RGB(0x20, 0x20, 0x20));
  TextIn(dc, {box.left, box.top, box.right, box.top + scaled(18)}, title, DT_LEFT);
  if (points.empty()) return;
  std::uint64_t most = 1;
  for (const SeriesPoint& p : points) most = std::max(most, p.Value);
  const auto valueText = [bytes](std::uint64_t v) {
    return Wide(bytes ? SizeToText(static_cast<std::int64_t>(v)) : explore::CountText(v));
  };
  const HBRUSH bar = ::CreateSolidBrush(RGB(0x1f, 0x77, 0xb4));
  const int top = box.top + scaled(20);
  const int n = static_cast<int>(points.size());
  if (across) {
    const int labelWidth = (box.right - box.left) / 4;
    const int valueWidth = scaled(70);
    const int room = std::max<LONG>(1, box.right - box.left - labelWidth - valueWidth - 8);
    const int step = std::max<LONG>(1, (box.bottom - top) / n);
    // Texts where there is room for them: every k-th bar when the bars are
    // thinner than a line (many discs), centred on their bar.
    TEXTMETRICW metrics{};
    ::GetTextMetricsW(dc, &metrics);
    const int line = std::max<int>(1, metrics.tmHeight);
    const int every = (line + step - 1) / step;
    for (int i = 0; i < n; ++i) {
      const int y = top + i * step;
      const SeriesPoint& point = points[static_cast<std::size_t>(i)];
      const int length =
          static_cast<int>(static_cast<double>(point.Value) * room / static_cast<double>(most));
      RECT r{box.left + labelWidth, y + 2, box.left + labelWidth + std::max(1, length),
             y + std::max(3, step - 2)};
      ::FillRect(dc, &r, bar);
      if (i % every != 0) continue;
      const int middle = y + step / 2, textTop = middle - line / 2;
      TextIn(dc, {box.left, textTop, box.left + labelWidth - 4, textTop + line}, Wide(point.Label),
             DT_RIGHT | DT_VCENTER);
      TextIn(dc, {r.right + 4, textTop, box.right, textTop + line}, valueText(point.Value),
             DT_LEFT | DT_VCENTER);
    }
  } else {
    const int labelHeight = scaled(16);
    const int bottom = box.bottom - labelHeight;
    const int step = std::max<LONG>(1, (box.right - box.left) / n);
    // Labels where there is room for them: every k-th.
    const int every = std::max(1, scaled(48) / step);
    for (int i = 0; i < n; ++i) {
      const int x = box.left + i * step;
      const SeriesPoint& point = points[static_cast<std::size_t>(i)];
      const int height = static_cast<int>(static_cast<double>(point.Value) * (bottom - top) /
                                          static_cast<double>(most));
      RECT r{x + 1, bottom - height, x + std::max(2, step - 1), bottom};
      ::FillRect(dc, &r, bar);
      if (i % every == 0) {
        TextIn(dc, {x, bottom, x + step * every, box.bottom}, Wide(point.Label), DT_LEFT | DT_TOP);
      }
    }
  }
  ::DeleteObject(bar);
}

}  // namespace

// ---- Texts ------------------------------------------------------------------

std::wstring Wide(const std::string& utf8) { return platform::WideOfUtf8(utf8); }

std::string Utf8Of(const std::wstring& wide) { return platform::Utf8OfWide(wide); }

// ---- The window -------------------------------------------------------------

ExplorerWindow::ExplorerWindow(int width, int height) {
  // UTF-8 spells every name the wide calls give; the store opens it by the wide call.
  platform::SetDataFilePathEncoding(platform::PathEncoding::Utf8);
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
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(1));
  windowClass.lpszClassName = kWindowClass;
  ::RegisterClassExW(&windowClass);  // fails harmlessly when already registered
  WNDCLASSEXW canvasClass = windowClass;
  canvasClass.style = CS_DBLCLKS;
  canvasClass.lpfnWndProc = CanvasProc;
  canvasClass.hbrBackground = nullptr;  // painted whole, without flicker
  canvasClass.lpszClassName = kCanvasClass;
  ::RegisterClassExW(&canvasClass);

  const HMENU file = ::CreatePopupMenu();
  ::AppendMenuW(file, MF_STRING, kMenuNew, L"&New catalogue...\tCtrl+N");
  ::AppendMenuW(file, MF_STRING, kMenuOpen, L"&Open...\tCtrl+O");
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
  ::AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(editMenu_), L"&Edit");
  // F2 and Delete act in the tree only: in a text field they are the field's.
  catalogueMenu_ = ::CreatePopupMenu();
  ::AppendMenuW(catalogueMenu_, MF_STRING, kMenuAddDisc, L"&Add disc...");
  ::AppendMenuW(catalogueMenu_, MF_STRING, kMenuRecatalogue, L"Re-&catalogue disc...");
  ::AppendMenuW(catalogueMenu_, MF_STRING, kMenuRename, L"Re&name disc\tF2");
  ::AppendMenuW(catalogueMenu_, MF_STRING, kMenuRemove, L"&Remove disc...\tDel");
  ::AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(catalogueMenu_), L"&Catalogue");

  ACCEL keys[] = {
      {FCONTROL | FVIRTKEY, 'O', kMenuOpen},
      {FCONTROL | FVIRTKEY, 'N', kMenuNew},
      {FCONTROL | FVIRTKEY, 'Z', kMenuUndo},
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
  RECT frame{0, 0, Scaled(width), Scaled(height)};
  ::AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, TRUE, WS_EX_ACCEPTFILES);
  window_ = ::CreateWindowExW(WS_EX_ACCEPTFILES, kWindowClass, L"kvbexplore", WS_OVERLAPPEDWINDOW,
                              CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left,
                              frame.bottom - frame.top, nullptr, menu, instance, this);
  if (window_ == nullptr) {
    ::DestroyMenu(menu);
    ::DestroyAcceleratorTable(keys_);
    throw std::runtime_error("cannot make the explorer's window: the system made none");
  }
}

ExplorerWindow::~ExplorerWindow() {
  // A change ends first: it may post to the window, and removes its kept versions.
  changing_.reset();
  preview_.reset();
  copies_.reset();
  changes_.reset();
  queue_.clear();
  stop_ = true;
  if (worker_.joinable()) worker_.join();
  StopWatching();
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

int ExplorerWindow::Scaled(int pixels) const { return ::MulDiv(pixels, dpi_, 96); }

void ExplorerWindow::MakeFonts() {
  for (HFONT* font : {&font_, &bold_}) {
    if (*font != nullptr) ::DeleteObject(*font);
  }
  font_ = MessageFont(FW_NORMAL, static_cast<UINT>(dpi_));
  bold_ = MessageFont(FW_BOLD, static_cast<UINT>(dpi_));
  for (HWND control : {tabs_, list_, status_, warning_, changeBar_, cancel_}) {
    if (control != nullptr)
      ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
  }
  // The tabs' panes, once they are made.
  if (find_ != nullptr) find_->SetFont(font_, dpi_);
  for (HWND pane : {copies_ != nullptr ? copies_->Window() : nullptr,
                    changes_ != nullptr ? changes_->Window() : nullptr}) {
    if (pane == nullptr) continue;
    ::EnumChildWindows(pane, SetFontOf, reinterpret_cast<LPARAM>(font_));
  }
  if (list_ != nullptr) {
    for (int i = 0; i < explore::kColumnCount; ++i)
      ListView_SetColumnWidth(list_, i, Scaled(kColumnWidths[i]));
  }
}

void ExplorerWindow::MakeControls() {
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  dpi_ = static_cast<int>(DpiOf(window_));
  warningBrush_ = ::CreateSolidBrush(RGB(0xff, 0xf3, 0xcd));
  warning_ = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | SS_LEFT | SS_NOPREFIX, 0, 0, 0, 0,
                               window_, nullptr, instance, nullptr);
  // How a change of a catalogue goes and ended; a click puts it away.
  changeBar_ = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | SS_LEFT | SS_NOPREFIX | SS_NOTIFY, 0,
                                 0, 0, 0, window_, nullptr, instance, nullptr);
  tabs_ = ::CreateWindowExW(0, WC_TABCONTROLW, L"",
                            WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP, 0, 0, 0, 0,
                            window_, nullptr, instance, nullptr);
  for (int i = 0; i < kTabCount; ++i) {
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<wchar_t*>(kTabTitles[i]);
    ::SendMessageW(tabs_, TCM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
  }
  list_ = ::CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                            WS_CHILD | WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA | LVS_SINGLESEL |
                                LVS_SHOWSELALWAYS | LVS_EDITLABELS,
                            0, 0, 0, 0, window_, nullptr, instance, nullptr);
  ListView_SetExtendedListViewStyle(list_,
                                    LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER | LVS_EX_INFOTIP);
  for (int i = 0; i < explore::kColumnCount; ++i) {
    const auto column = static_cast<Column>(i);
    const std::wstring title = Wide(explore::ColumnTitle(column));
    LVCOLUMNW c{};
    c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    c.fmt = explore::ColumnRightAligned(column) && i > 0 ? LVCFMT_RIGHT : LVCFMT_LEFT;
    c.cx = Scaled(kColumnWidths[i]);
    c.pszText = const_cast<wchar_t*>(title.c_str());
    ::SendMessageW(list_, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&c));
  }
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
  cancel_ =
      ::CreateWindowExW(0, L"BUTTON", L"Cancel", WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0, 0,
                        window_, reinterpret_cast<HMENU>(kMenuCancel), instance, nullptr);
  changing_ = std::make_unique<explore::ChangeWork>(
      [window = window_] { ::PostMessageW(window, kChangeDone, 0, 0); },
      [](const std::string& path) { return SignatureOf(Wide(path)); });
  preview_ = std::make_unique<PreviewBox>(
      window_, [this] { ApplyPreview(); },
      [this] {
        previewed_ = {};
        preview_->Hide();
        ShowChange(ChangeState::kHidden, {});
      });
  copies_ = std::make_unique<CopiesPane>(*this, window_);
  changes_ = std::make_unique<ChangesPane>(*this, window_);
  MakeFonts();
  find_ = std::make_unique<FindPane>(
      window_, font_,
      [this] {
        std::vector<std::shared_ptr<explore::Catalogue>> open;
        for (std::size_t i = 0; i < rows_.CatalogueCount(); ++i)
          open.push_back(rows_.SharedCatalogue(static_cast<int>(i)));
        return open;
      },
      [this](const explore::RowRef& ref) {
        ShowTab(kTree);
        if (Reveal(ref)) ::SetFocus(list_);
      });
  find_->SetFont(font_, dpi_);
  UpdateRecentMenu();
  ShowStatus(L"Open a catalogue with File > Open, or drop one on the window");
  ShowTab(kTree);
  Layout();
}

void ExplorerWindow::Layout() {
  RECT client{};
  ::GetClientRect(window_, &client);
  ::SendMessageW(status_, WM_SIZE, 0, 0);
  RECT statusRect{};
  ::GetWindowRect(status_, &statusRect);
  const int barHeight = statusRect.bottom - statusRect.top;
  client.bottom -= barHeight;
  // The progress bar and Cancel at the status bar's right, left of its grip.
  const int button = Scaled(80), meter = Scaled(160), grip = Scaled(20);
  const int barTop = client.bottom + 2, innerHeight = std::max(4, barHeight - 4);
  ::MoveWindow(cancel_, client.right - grip - button, barTop, button, innerHeight, TRUE);
  ::MoveWindow(progress_, client.right - grip - button - 6 - meter, barTop + 2, meter,
               std::max(2, innerHeight - 4), TRUE);
  ::SetWindowPos(progress_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  ::SetWindowPos(cancel_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // The warning bar, then the change bar: as many lines as each has, above the tabs.
  for (const auto& [bar, strip] :
       {std::pair{warning_, &warningStrip_}, {changeBar_, &changeStrip_}}) {
    if (!Shown(bar)) continue;
    const int n = ::GetWindowTextLengthW(bar);
    std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextW(bar, text.data(), n + 1)));
    RECT box{0, 0, client.right - Scaled(12), 0};
    const HDC dc = ::GetDC(bar);
    const HGDIOBJ previous = ::SelectObject(dc, font_);
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box,
                DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    ::SelectObject(dc, previous);
    ::ReleaseDC(bar, dc);
    const int height = std::min<LONG>(box.bottom + Scaled(8), client.bottom / 3);
    *strip = {client.left, client.top, client.right, client.top + height};
    ::MoveWindow(bar, client.left + Scaled(6), client.top + Scaled(4), client.right - Scaled(12),
                 height - Scaled(8), TRUE);
    ::InvalidateRect(window_, strip, TRUE);
    client.top += height;
  }
  ::MoveWindow(tabs_, client.left, client.top, client.right, client.bottom - client.top, TRUE);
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
  for (HWND pane : {copies_->Window(), changes_->Window()}) {
    ::SetWindowPos(pane, HWND_TOP, page.left, page.top, page.right - page.left,
                   page.bottom - page.top, 0);
  }
}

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

void ExplorerWindow::ShowStatus(const std::wstring& text) {
  ::SendMessageW(status_, SB_SETTEXTW, SB_SIMPLEID, reinterpret_cast<LPARAM>(text.c_str()));
}

void ExplorerWindow::Open(const std::vector<std::wstring>& paths) {
  // A new request clears what the last one could not open.
  problems_.clear();
  for (const std::wstring& path : paths) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      queue_.push_back({path});
      continue;
    }
    // A folder: its catalogues, by name.
    std::wstring folder = path;
    if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
    std::vector<std::wstring> found;
    WIN32_FIND_DATAW entry;
    const HANDLE search = ::FindFirstFileW((folder + L"*.kvb").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
          found.push_back(folder + entry.cFileName);
      } while (::FindNextFileW(search, &entry));
      ::FindClose(search);
    }
    if (found.empty()) {
      problems_.push_back(Utf8Of(path) + " holds no catalogue (*.kvb)");
      newProblems_.push_back(problems_.back());
    }
    std::sort(found.begin(), found.end());
    for (const std::wstring& file : found) queue_.push_back({file});
  }
  UpdateWarning();
  if (!worker_.joinable()) OpenNext();
}

void ExplorerWindow::OpenNext() {
  if (queue_.empty()) {
    ShowProgress(false);
    if (openedNew_) ShowTotals();
    openedNew_ = false;
    return;
  }
  reading_ = queue_.front();
  queue_.pop_front();
  stop_ = false;
  permille_ = 0;
  ShowProgress(true);
  ShowStatus(L"Reading " + reading_.Path + L"...");
  const HWND window = window_;
  worker_ = std::thread([this, window, asked = reading_] {
    auto read = std::make_unique<Reading>();
    read->Asked = asked;
    read->Signature = SignatureOf(asked.Path);
    // A copy: a mapped file could not be replaced by the programs that change
    // catalogues while the window shows it.
    read->Catalogue = explore::Catalogue::Open(Utf8Of(asked.Path), &read->Error, nullptr,
                                               explore::Catalogue::kCopy);
    if (read->Catalogue != nullptr &&
        !read->Catalogue->BuildIndex(
            [this](double share) { permille_ = static_cast<int>(share * 1000); }, &stop_)) {
      read->Catalogue.reset();
      read->Error = "opening " + Utf8Of(asked.Path) + " was cancelled";
    }
    {
      const std::lock_guard<std::mutex> lock(readMutex_);
      read_ = std::move(read);
    }
    ::PostMessageW(window, kReadDone, 0, 0);
  });
}

void ExplorerWindow::Opened() {
  std::unique_ptr<Reading> read;
  {
    const std::lock_guard<std::mutex> lock(readMutex_);
    read = std::move(read_);
  }
  if (read == nullptr) return;
  if (worker_.joinable()) worker_.join();
  const std::string name = Utf8Of(FileNameOf(read->Asked.Path));
  const int replace = read->Asked.Replace;
  if (replace >= 0 && (static_cast<std::size_t>(replace) >= sources_.size() ||
                       sources_[static_cast<std::size_t>(replace)].Path != read->Asked.Path)) {
    // Closed while it was read.
  } else if (replace >= 0) {
    // Read again: in the place of what was shown, what was open kept open.
    Source& source = sources_[static_cast<std::size_t>(replace)];
    if (read->Catalogue == nullptr) {
      source.Lost = explore::UnreadableWarning(name, read->Error);
    } else {
      source.Lost.clear();
      source.Signature = read->Signature;
      const bool shown = shownCatalogue_ == replace;
      rows_.ReplaceCatalogue(replace, std::move(read->Catalogue));
      if (shown) {
        // Node numbers of the old reading mean nothing in the new one.
        shownCatalogue_ = -1;
        shownNode_ = treemapRoot_ = treemapNode_ = kNoNode;
        figures_.reset();
        treemap_.reset();
      }
      const std::size_t row = rows_.Find({replace, kNoNode, 0});
      RefreshList(shown ? row : SelectedRow());
      if (shown) SelectRow(row);
      // The window's own change has said what it did in its bar.
      if (Utf8Of(read->Asked.Path) != ownChange_) {
        ShowStatus(Wide(name + " changed on disk and was read again."));
      } else {
        ShowTotals();
      }
      ownChange_.clear();
    }
    // It may have changed again while it was read.
    ::SetTimer(window_, kCheckTimer, 250, nullptr);
  } else if (read->Catalogue == nullptr) {
    problems_.push_back(read->Error);
    newProblems_.push_back(read->Error);
  } else {
    const std::size_t before = rows_.CatalogueCount();
    if (!read->Catalogue->End().Clean()) {
      // The warning bar says so while it is open; this is for the one who asked.
      newProblems_.push_back(name + ": " + kvb::catalogue::WalkProblem(read->Catalogue->End()) +
                             "; what stands before it is shown");
    }
    rows_.AddCatalogue(std::move(read->Catalogue), name);
    openedNew_ = true;
    sources_.push_back({read->Asked.Path, read->Signature, {}});
    Remember(read->Asked.Path);
    Watch();
    // A single catalogue opens at its discs; the first one opened is selected.
    if (before == 0) rows_.Expand(0);
    const std::size_t row = rows_.Find({static_cast<int>(before), kNoNode, 0});
    RefreshList(before == 0 ? row : SelectedRow());
    if (before == 0) SelectRow(row);
  }
  UpdateWarning();
  OpenNext();
}

void ExplorerWindow::Watch() {
  StopWatching();
  std::vector<std::wstring> folders;
  for (const Source& source : sources_) {
    const std::wstring folder = FolderOf(source.Path);
    const bool known = std::any_of(folders.begin(), folders.end(), [&](const std::wstring& f) {
      return ::CompareStringOrdinal(f.c_str(), -1, folder.c_str(), -1, TRUE) == CSTR_EQUAL;
    });
    if (!known) folders.push_back(folder);
  }
  if (folders.empty()) return;
  watchStop_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (watchStop_ == nullptr) return;
  // A replaced catalogue is a new file in its folder: the folder is watched.
  watcher_ = std::thread([window = window_, stop = watchStop_, folders] {
    std::vector<HANDLE> waits{stop};
    for (const std::wstring& folder : folders) {
      if (waits.size() == MAXIMUM_WAIT_OBJECTS) break;
      const HANDLE change = ::FindFirstChangeNotificationW(
          folder.c_str(), FALSE,
          FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE);
      if (change != INVALID_HANDLE_VALUE) waits.push_back(change);
    }
    for (;;) {
      const DWORD at =
          ::WaitForMultipleObjects(static_cast<DWORD>(waits.size()), waits.data(), FALSE, INFINITE);
      if (at == WAIT_OBJECT_0 || at >= WAIT_OBJECT_0 + waits.size()) break;
      ::PostMessageW(window, kFilesChanged, 0, 0);
      ::FindNextChangeNotification(waits[at - WAIT_OBJECT_0]);
    }
    for (std::size_t i = 1; i < waits.size(); ++i) ::FindCloseChangeNotification(waits[i]);
  });
}

void ExplorerWindow::StopWatching() {
  if (watcher_.joinable()) {
    ::SetEvent(watchStop_);
    watcher_.join();
  }
  if (watchStop_ != nullptr) ::CloseHandle(watchStop_);
  watchStop_ = nullptr;
}

void ExplorerWindow::CheckFiles() {
  for (std::size_t i = 0; i < sources_.size(); ++i) {
    Source& source = sources_[i];
    const std::string now = SignatureOf(source.Path);
    if (now == source.Signature) continue;
    source.Signature = now;
    if (now.empty()) {
      source.Lost = explore::LostWarning(Utf8Of(FileNameOf(source.Path)));
      continue;
    }
    const bool asked = reading_.Replace == static_cast<int>(i) && worker_.joinable();
    const bool waiting = std::any_of(queue_.begin(), queue_.end(), [&](const Request& r) {
      return r.Replace == static_cast<int>(i);
    });
    if (!asked && !waiting) queue_.push_back({source.Path, static_cast<int>(i)});
  }
  UpdateWarning();
  if (!worker_.joinable()) OpenNext();
}

void ExplorerWindow::CloseCatalogue(int i) {
  if (i < 0 || static_cast<std::size_t>(i) >= rows_.CatalogueCount()) return;
  // Readings of it and of the ones after it are asked again by place.
  queue_.erase(std::remove_if(queue_.begin(), queue_.end(),
                              [i](const Request& r) { return r.Replace == i; }),
               queue_.end());
  for (Request& r : queue_) {
    if (r.Replace > i) --r.Replace;
  }
  rows_.RemoveCatalogue(i);
  sources_.erase(sources_.begin() + i);
  if (shownCatalogue_ == i) {
    shownCatalogue_ = -1;
    shownNode_ = treemapRoot_ = treemapNode_ = kNoNode;
    figures_.reset();
    treemap_.reset();
  } else if (shownCatalogue_ > i) {
    --shownCatalogue_;
  }
  const int next = std::min(i, static_cast<int>(rows_.CatalogueCount()) - 1);
  const std::size_t row = next < 0 ? rows_.Size() : rows_.Find({next, kNoNode, 0});
  ListView_SetItemState(list_, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
  RefreshList(row);
  if (shownCatalogue_ < 0) SelectRow(row);
  Watch();
  UpdateWarning();
  ShowTotals();
  ::InvalidateRect(canvas_, nullptr, FALSE);
}

void ExplorerWindow::ReopenCatalogue(int i) {
  if (i < 0 || static_cast<std::size_t>(i) >= sources_.size()) return;
  queue_.push_back({sources_[static_cast<std::size_t>(i)].Path, i});
  if (!worker_.joinable()) OpenNext();
}

void ExplorerWindow::Cancel() {
  queue_.clear();
  stop_ = true;
}

bool ExplorerWindow::WaitUntilIdle(DWORD milliseconds) {
  return HandleMessagesWhile([this] { return Busy(); }, milliseconds);
}

bool ExplorerWindow::HandleMessagesWhile(const std::function<bool()>& working, DWORD milliseconds) {
  const DWORD start = ::GetTickCount();
  while (working()) {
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
    if (working()) ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
  return true;
}

std::vector<std::string> ExplorerWindow::TakeProblems() {
  std::vector<std::string> taken;
  taken.swap(newProblems_);
  return taken;
}

void ExplorerWindow::ShowProgress(bool working) {
  if (working) {
    ::SendMessageW(progress_, PBM_SETPOS, 0, 0);
    ::SetTimer(window_, kProgressTimer, 100, nullptr);
  } else {
    ::KillTimer(window_, kProgressTimer);
  }
  // A change has no fraction to show: the bar runs while it works.
  const bool changing = Changing();
  const bool marquee = changing && !working;
  const LONG_PTR style = ::GetWindowLongPtrW(progress_, GWL_STYLE);
  ::SetWindowLongPtrW(progress_, GWL_STYLE, marquee ? style | PBS_MARQUEE : style & ~PBS_MARQUEE);
  ::SendMessageW(progress_, PBM_SETMARQUEE, marquee ? TRUE : FALSE, 30);
  ::ShowWindow(progress_, working || changing ? SW_SHOWNA : SW_HIDE);
  ::ShowWindow(cancel_, working || changing ? SW_SHOWNA : SW_HIDE);
}

void ExplorerWindow::ShowChange(ChangeState state, const std::string& text) {
  changeState_ = state;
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
  std::uint64_t files = 0, bytes = 0;
  for (std::size_t i = 0; i < rows_.CatalogueCount(); ++i) {
    files += rows_.CatalogueAt(static_cast<int>(i)).Total().Files;
    bytes += rows_.CatalogueAt(static_cast<int>(i)).Total().Bytes;
  }
  const std::size_t count = rows_.CatalogueCount();
  ShowStatus(Wide(explore::CountText(count) + (count == 1 ? " catalogue, " : " catalogues, ") +
                  explore::CountText(files) + " files, " +
                  SizeToText(static_cast<std::int64_t>(bytes))));
}

void ExplorerWindow::UpdateWarning() {
  std::wstring text;
  const auto add = [&text](const std::string& line) {
    text += (text.empty() ? L"" : L"\r\n") + Wide(line);
  };
  for (const std::string& problem : problems_) add(problem);
  for (const Source& source : sources_) {
    if (!source.Lost.empty()) add(source.Lost);
  }
  for (std::size_t i = 0; i < rows_.CatalogueCount(); ++i) {
    const explore::Catalogue& c = rows_.CatalogueAt(static_cast<int>(i));
    const std::string line = explore::CatalogueWarning(
        c.End(), rows_.Facts(rows_.Find({static_cast<int>(i), kNoNode, 0})).Name);
    if (!line.empty()) add(line);
  }
  ::SetWindowTextW(warning_, text.c_str());
  ::ShowWindow(warning_, text.empty() ? SW_HIDE : SW_SHOWNA);
  Layout();
}

std::wstring ExplorerWindow::Warning() const {
  if (!Shown(warning_)) return {};
  const int n = ::GetWindowTextLengthW(warning_);
  std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
  ::GetWindowTextW(warning_, text.data(), n + 1);
  text.resize(static_cast<std::size_t>(n));
  return text;
}

// ---- Recent files -----------------------------------------------------------

std::vector<std::wstring> ExplorerWindow::RecentFiles() {
  std::vector<std::wstring> recent;
  DWORD type = 0, size = 0;
  if (::RegGetValueW(HKEY_CURRENT_USER, kSettingsKey, kRecentValue, RRF_RT_REG_MULTI_SZ, &type,
                     nullptr, &size) != ERROR_SUCCESS) {
    return recent;
  }
  std::wstring data(size / sizeof(wchar_t) + 2, L'\0');
  size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
  if (::RegGetValueW(HKEY_CURRENT_USER, kSettingsKey, kRecentValue, RRF_RT_REG_MULTI_SZ, &type,
                     data.data(), &size) != ERROR_SUCCESS) {
    return recent;
  }
  for (const wchar_t* p = data.c_str(); *p != L'\0' && recent.size() < kRecentFiles;
       p += std::wcslen(p) + 1) {
    recent.emplace_back(p);
  }
  return recent;
}

void ExplorerWindow::Remember(const std::wstring& path) {
  wchar_t full[32768];
  const DWORD n = ::GetFullPathNameW(path.c_str(), 32768, full, nullptr);
  const std::wstring absolute = n > 0 && n < 32768 ? std::wstring(full, n) : path;
  std::vector<std::wstring> recent = RecentFiles();
  // Windows' names ignore letter case.
  recent.erase(std::remove_if(recent.begin(), recent.end(),
                              [&](const std::wstring& p) {
                                return ::CompareStringOrdinal(p.c_str(), -1, absolute.c_str(), -1,
                                                              TRUE) == CSTR_EQUAL;
                              }),
               recent.end());
  recent.insert(recent.begin(), absolute);
  if (recent.size() > kRecentFiles) recent.resize(kRecentFiles);
  std::wstring data;
  for (const std::wstring& p : recent) data += p + L'\0';
  data += L'\0';
  HKEY key = nullptr;
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        &key, nullptr) == ERROR_SUCCESS) {
    ::RegSetValueExW(key, kRecentValue, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(data.data()),
                     static_cast<DWORD>(data.size() * sizeof(wchar_t)));
    ::RegCloseKey(key);
  }
  UpdateRecentMenu();
}

void ExplorerWindow::UpdateRecentMenu() {
  while (::GetMenuItemCount(recentMenu_) > 0) ::DeleteMenu(recentMenu_, 0, MF_BYPOSITION);
  const std::vector<std::wstring> recent = RecentFiles();
  for (std::size_t i = 0; i < recent.size(); ++i) {
    // "&1 C:\path": a key for each, and an & in a name is no key.
    std::wstring label = L"&" + std::to_wstring(i + 1) + L" ";
    for (wchar_t c : recent[i]) label += c == L'&' ? std::wstring(L"&&") : std::wstring(1, c);
    ::AppendMenuW(recentMenu_, MF_STRING, kMenuRecent + static_cast<UINT_PTR>(i), label.c_str());
  }
  if (recent.empty()) ::AppendMenuW(recentMenu_, MF_STRING | MF_GRAYED, 0, L"(none)");
}

void ExplorerWindow::RefreshList(std::size_t keepSelected) {
  ListView_SetItemCountEx(list_, static_cast<int>(rows_.Size()), LVSICF_NOSCROLL);
  if (keepSelected < rows_.Size()) {
    const int row = static_cast<int>(keepSelected);
    ListView_SetItemState(list_, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ListView_EnsureVisible(list_, row, FALSE);
  }
  ::InvalidateRect(list_, nullptr, FALSE);
}

void ExplorerWindow::Toggle(std::size_t row) {
  if (row >= rows_.Size()) return;
  const explore::RowRef ref = rows_.At(row).Ref;
  if (!rows_.Collapse(row)) rows_.Expand(row);
  RefreshList(rows_.Find(ref));
}

void ExplorerWindow::SelectRow(std::size_t row) {
  if (row >= rows_.Size()) return;
  const explore::RowRef& ref = rows_.At(row).Ref;
  if (tab_ == kTreemap || tab_ == kTree) {
    // Where it stands, as the pointer over the treemap says it.
    const explore::Catalogue& c = rows_.CatalogueAt(ref.Catalogue);
    if (ref.Node != kNoNode) ShowStatus(Wide(explore::LocationText(c, ref)));
  }
  if (ref.Catalogue == shownCatalogue_ && ref.Node == shownNode_) return;
  const bool otherCatalogue = ref.Catalogue != shownCatalogue_;
  shownCatalogue_ = ref.Catalogue;
  shownNode_ = ref.Node;  // a file: its folder
  figures_.reset();
  if (!keepTreemap_ || otherCatalogue) {
    treemapRoot_ = shownNode_;
    ShowTreemapOf(shownNode_);
  }
  if (tab_ != kTree) ::InvalidateRect(canvas_, nullptr, FALSE);
}

std::size_t ExplorerWindow::SelectedRow() const {
  const int selected = ListView_GetNextItem(list_, -1, LVNI_SELECTED);
  return selected < 0 ? rows_.Size() : static_cast<std::size_t>(selected);
}

bool ExplorerWindow::Reveal(const explore::RowRef& ref) {
  const std::size_t row = rows_.Reveal(ref);
  if (row >= rows_.Size()) return false;
  RefreshList(row);
  SelectRow(row);
  return true;
}

void ExplorerWindow::ShowTreemapOf(std::uint32_t node) {
  treemapNode_ = node;
  treemap_.reset();
  if (tab_ == kTreemap) ::InvalidateRect(canvas_, nullptr, FALSE);
}

void ExplorerWindow::ClickTreemap(int x, int y) {
  if (y < Scaled(kTrailHeight)) {
    ClickTrail(x, y);
    return;
  }
  if (treemap_ == nullptr || shownCatalogue_ < 0) return;
  const std::ptrdiff_t at = explore::CellAt(*treemap_, x, y);
  if (at < 0) return;
  const explore::TreemapCell& cell = treemap_->Cells[static_cast<std::size_t>(at)];
  // The tree, the overview and the status follow; the map stays.
  keepTreemap_ = true;
  Reveal({shownCatalogue_, cell.Node, cell.Frame ? 0 : cell.Offset});
  keepTreemap_ = false;
}

void ExplorerWindow::DescendTreemap(int x, int y) {
  if (treemap_ == nullptr || shownCatalogue_ < 0) return;
  const std::ptrdiff_t at = explore::CellAt(*treemap_, x, y);
  if (at < 0) return;
  const std::uint32_t node =
      explore::ChildToward(rows_.CatalogueAt(shownCatalogue_), treemapNode_,
                           treemap_->Cells[static_cast<std::size_t>(at)].Node);
  if (node != kNoNode) ShowTreemapOf(node);
}

void ExplorerWindow::ClimbTreemap(std::uint32_t node) {
  if (shownCatalogue_ < 0 || node == treemapNode_) return;
  // Never above what the tree chose.
  const std::vector<std::uint32_t> trail =
      explore::TrailTo(rows_.CatalogueAt(shownCatalogue_), treemapRoot_, treemapNode_);
  if (node == treemapRoot_ || std::find(trail.begin(), trail.end(), node) != trail.end())
    ShowTreemapOf(node);
}

void ExplorerWindow::ClickTrail(int x, int y) {
  for (const auto& [box, node] : trail_) {
    if (x >= box.left && x < box.right && y >= box.top && y < box.bottom) ClimbTreemap(node);
  }
}

const explore::Figures* ExplorerWindow::ShownFigures() {
  if (shownCatalogue_ < 0) return nullptr;
  if (figures_ == nullptr) {
    figures_ = std::make_unique<explore::Figures>(
        explore::GatherFigures(rows_.CatalogueAt(shownCatalogue_), shownNode_));
  }
  return figures_.get();
}

explore::Rect ExplorerWindow::TreemapArea() const {
  RECT client{};
  ::GetClientRect(canvas_, &client);
  const double top = Scaled(kTrailHeight);
  return {0, top, static_cast<double>(client.right),
          std::max(0.0, static_cast<double>(client.bottom - Scaled(kLegendHeight)) - top)};
}

const explore::Treemap& ExplorerWindow::ShownTreemap() {
  const explore::Rect area = TreemapArea();
  const int w = static_cast<int>(area.W), h = static_cast<int>(area.H);
  if (treemap_ == nullptr || w != treemapWidth_ || h != treemapHeight_) {
    treemap_ = std::make_unique<explore::Treemap>();
    if (shownCatalogue_ >= 0) {
      explore::TreemapOptions options;
      options.Header = std::round(kFrameHeader * dpi_ / 96);
      *treemap_ =
          explore::LayoutTreemap(rows_.CatalogueAt(shownCatalogue_), treemapNode_, area, options);
    }
    treemapWidth_ = w;
    treemapHeight_ = h;
  }
  return *treemap_;
}

void ExplorerWindow::ChooseFiles() {
  std::wstring names(32 * 1024, L'\0');
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = window_;
  dialog.lpstrFilter = L"Catalogues (*.kvb)\0*.kvb\0All files\0*.*\0";
  dialog.lpstrFile = names.data();
  dialog.nMaxFile = static_cast<DWORD>(names.size());
  dialog.Flags = OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
  if (!::GetOpenFileNameW(&dialog)) return;
  // One file: its path. Several: the folder, then each name, ending in an empty one.
  std::vector<std::wstring> parts;
  for (const wchar_t* p = names.c_str(); *p != L'\0'; p += std::wcslen(p) + 1)
    parts.emplace_back(p);
  std::vector<std::wstring> paths;
  if (parts.size() == 1) {
    paths = parts;
  } else {
    for (std::size_t i = 1; i < parts.size(); ++i) paths.push_back(parts[0] + L"\\" + parts[i]);
  }
  Open(paths);
}

bool ExplorerWindow::HandleKey(const MSG& message) {
  if (window_ == nullptr) return false;
  if (preview_ != nullptr && preview_->HandleKey(const_cast<MSG&>(message))) return true;
  // Ctrl+Z in a text field undoes the typing there, not a change of a catalogue.
  wchar_t focused[16] = {};
  if (message.message == WM_KEYDOWN && message.wParam == 'Z' &&
      ::GetClassNameW(::GetFocus(), focused, 16) > 0 && ::lstrcmpiW(focused, L"Edit") == 0) {
    return false;
  }
  if (keys_ != nullptr && ::TranslateAcceleratorW(window_, keys_, const_cast<MSG*>(&message)))
    return true;
  if (message.message != WM_KEYDOWN || message.wParam != VK_TAB ||
      (::GetKeyState(VK_CONTROL) & 0x8000) || !::IsChild(window_, message.hwnd)) {
    return false;
  }
  // Tab and Shift+Tab: to the next control that takes the keyboard.
  const HWND next =
      ::GetNextDlgTabItem(window_, ::GetFocus(), (::GetKeyState(VK_SHIFT) & 0x8000) != 0);
  if (next != nullptr) ::SetFocus(next);
  return true;
}

LRESULT ExplorerWindow::HandleNotify(const NMHDR& header) {
  if (header.hwndFrom == tabs_ && header.code == TCN_SELCHANGE) {
    ShowTab(static_cast<Tab>(TabCtrl_GetCurSel(tabs_)));
    return 0;
  }
  if (header.hwndFrom != list_) return 0;
  if (LRESULT result = 0; HandleRenameNotify(header, result)) return result;
  switch (header.code) {
    case LVN_GETDISPINFOW: {
      LVITEMW& item = reinterpret_cast<NMLVDISPINFOW&>(const_cast<NMHDR&>(header)).item;
      const auto row = static_cast<std::size_t>(item.iItem);
      if (!(item.mask & LVIF_TEXT) || row >= rows_.Size() || item.cchTextMax <= 0) return 0;
      const explore::TreeRows::Line& line = rows_.At(row);
      const auto column = static_cast<Column>(item.iSubItem);
      std::string text = explore::CellText(rows_.Facts(row), column);
      if (column == Column::Name) {
        // The tree's shape in the text: indent by depth, and + or - before what opens.
        const char* mark = line.Expanded ? "- " : line.Expandable ? "+ " : "   ";
        text = std::string(4u * line.Depth, ' ') + mark + text;
        // A disc says when and from what volume it was catalogued.
        if (!line.Ref.IsFile()) {
          const std::string facts =
              explore::DiscFactsText(rows_.CatalogueAt(line.Ref.Catalogue), line.Ref.Node);
          if (!facts.empty()) text += "  \u2014 " + facts;
        }
      }
      SetListText(item, Wide(text));
      return 0;
    }
    case LVN_GETINFOTIPW: {
      // A disc's facts one a line, or why a catalogue is no longer what is shown.
      auto& tip = reinterpret_cast<NMLVGETINFOTIPW&>(const_cast<NMHDR&>(header));
      const auto row = static_cast<std::size_t>(tip.iItem);
      if (row >= rows_.Size() || tip.cchTextMax <= 0) return 0;
      const explore::RowRef& ref = rows_.At(row).Ref;
      std::string text;
      if (ref.IsCatalogue()) {
        text = sources_[static_cast<std::size_t>(ref.Catalogue)].Lost;
      } else if (!ref.IsFile()) {
        const std::string facts = explore::DiscFactsTip(rows_.CatalogueAt(ref.Catalogue), ref.Node);
        if (!facts.empty()) text = rows_.Facts(row).Name + "\n" + facts;
      }
      if (text.empty()) return 0;
      LVITEMW item{};
      item.pszText = tip.pszText;
      item.cchTextMax = tip.cchTextMax;
      SetListText(item, Wide(text));
      return 0;
    }
    case NM_CUSTOMDRAW:
      return DrawListCell(reinterpret_cast<NMLVCUSTOMDRAW&>(const_cast<NMHDR&>(header)));
    case LVN_ITEMCHANGED: {
      const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
      if (change.iItem >= 0 && (change.uNewState & LVIS_SELECTED) &&
          !(change.uOldState & LVIS_SELECTED)) {
        SelectRow(static_cast<std::size_t>(change.iItem));
      }
      return 0;
    }
    case NM_DBLCLK: {
      const auto& activate = reinterpret_cast<const NMITEMACTIVATE&>(header);
      if (activate.iItem >= 0) Toggle(static_cast<std::size_t>(activate.iItem));
      return 0;
    }
    case LVN_KEYDOWN: {
      const auto& key = reinterpret_cast<const NMLVKEYDOWN&>(header);
      const int focused = ListView_GetNextItem(list_, -1, LVNI_FOCUSED);
      if (focused < 0) return 0;
      const auto row = static_cast<std::size_t>(focused);
      if (key.wVKey == VK_F2) StartRename();
      if (key.wVKey == VK_DELETE) AskRemoveDisc();
      if (key.wVKey == VK_RETURN || (key.wVKey == VK_RIGHT && !rows_.At(row).Expanded) ||
          (key.wVKey == VK_LEFT && rows_.At(row).Expanded)) {
        Toggle(row);
      }
      return 0;
    }
    case LVN_COLUMNCLICK: {
      const auto column = static_cast<Column>(reinterpret_cast<const NMLISTVIEW&>(header).iSubItem);
      // Again on the same column turns the order round; a new one starts with
      // names from A and numbers from the largest.
      const bool descending =
          column == rows_.SortColumn() ? !rows_.Descending() : column != Column::Name;
      const int focused = ListView_GetNextItem(list_, -1, LVNI_FOCUSED);
      const explore::RowRef keep =
          focused >= 0 ? rows_.At(static_cast<std::size_t>(focused)).Ref : explore::RowRef{};
      rows_.SortBy(column, descending);
      RefreshList(rows_.Find(keep));
      return 0;
    }
  }
  return 0;
}

LRESULT ExplorerWindow::DrawListCell(NMLVCUSTOMDRAW& draw) {
  const DWORD stage = draw.nmcd.dwDrawStage;
  if (stage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
  if (stage == CDDS_ITEMPREPAINT) return CDRF_NOTIFYSUBITEMDRAW;
  const auto row = static_cast<std::size_t>(draw.nmcd.dwItemSpec);
  if (stage != (CDDS_ITEMPREPAINT | CDDS_SUBITEM) ||
      draw.iSubItem != static_cast<int>(Column::Share) || row >= rows_.Size()) {
    return CDRF_DODEFAULT;
  }
  // The share as a bar behind its number, as the Linux tree shows it.
  const int item = static_cast<int>(row);
  RECT cell{};
  ListView_GetSubItemRect(list_, item, draw.iSubItem, LVIR_BOUNDS, &cell);
  const bool selected = ListView_GetItemState(list_, item, LVIS_SELECTED) & LVIS_SELECTED;
  const bool focused = ::GetFocus() == list_;
  ::FillRect(draw.nmcd.hdc, &cell,
             ::GetSysColorBrush(selected && focused ? COLOR_HIGHLIGHT
                                : selected          ? COLOR_BTNFACE
                                                    : COLOR_WINDOW));
  const explore::RowFacts facts = rows_.Facts(row);
  RECT bar{cell.left + 2, cell.top + 2, cell.left + 2, cell.bottom - 2};
  bar.right += static_cast<LONG>(std::lround(facts.Share() * (cell.right - cell.left - 4)));
  const HBRUSH brush = ::CreateSolidBrush(RGB(0x9c, 0xc3, 0xe6));
  ::FillRect(draw.nmcd.hdc, &bar, brush);
  ::DeleteObject(brush);
  ::SetBkMode(draw.nmcd.hdc, TRANSPARENT);
  ::SetTextColor(draw.nmcd.hdc,
                 ::GetSysColor(selected && focused ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  RECT text{cell.left + 2, cell.top, cell.right - 6, cell.bottom};
  TextIn(draw.nmcd.hdc, text, Wide(explore::CellText(facts, Column::Share)), DT_RIGHT | DT_VCENTER);
  return CDRF_SKIPDEFAULT;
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
    case WM_NOTIFY:
      return HandleNotify(*reinterpret_cast<const NMHDR*>(l));
    case WM_COMMAND: {
      const int command = LOWORD(w);
      if (command == kMenuOpen) ChooseFiles();
      if (command == kMenuExit) ::DestroyWindow(window_);
      if (command == kMenuCancel) {
        if (Changing()) {
          CancelChange();
        } else {
          Cancel();
        }
      }
      if (command == kMenuNew) AskNewCatalogue();
      if (command == kMenuUndo) Undo(SelectedCatalogue());
      if (command == kMenuAddDisc) AskAddDisc();
      if (command == kMenuRecatalogue) AskRecatalogue();
      if (command == kMenuRename) StartRename();
      if (command == kMenuRemove) AskRemoveDisc();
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
        const int i = row < rows_.Size() ? rows_.At(row).Ref.Catalogue : shownCatalogue_;
        if (command == kMenuClose) CloseCatalogue(i);
        if (command == kMenuReopen) ReopenCatalogue(i);
      }
      if (command == kMenuNextTab) ShowTab(static_cast<Tab>((tab_ + 1) % kTabCount));
      if (command == kMenuPreviousTab)
        ShowTab(static_cast<Tab>((tab_ + kTabCount - 1) % kTabCount));
      if (command >= kMenuRecent && command < kMenuRecent + kRecentFiles) {
        const std::vector<std::wstring> recent = RecentFiles();
        const auto i = static_cast<std::size_t>(command - kMenuRecent);
        if (i < recent.size()) Open({recent[i]});
      }
      return 0;
    }
    case WM_DROPFILES: {
      const auto drop = reinterpret_cast<HDROP>(w);
      std::vector<std::wstring> paths;
      const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
      for (UINT i = 0; i < count; ++i) {
        std::wstring path(::DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
        path.resize(::DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size())));
        paths.push_back(path);
      }
      POINT at{};
      ::DragQueryPoint(drop, &at);
      ::DragFinish(drop);
      if (!DropFolder(paths, at)) Open(paths);
      return 0;
    }
    case kReadDone:
      Opened();
      return 0;
    case kChangeDone:
      ChangeEnded();
      return 0;
    case WM_INITMENUPOPUP:
      UpdateCommandMenus();
      return 0;
    case kFilesChanged:
      // Restarted by each change: the files are looked at once they settle.
      ::SetTimer(window_, kCheckTimer, 250, nullptr);
      return 0;
    case WM_TIMER:
      if (w == kProgressTimer)
        ::SendMessageW(progress_, PBM_SETPOS, static_cast<WPARAM>(permille_.load()), 0);
      if (w == kChangeTimer && Changing())
        ShowChange(ChangeState::kRunning, changing_->ProgressText());
      if (w == kCheckTimer) {
        ::KillTimer(window_, kCheckTimer);
        CheckFiles();
      }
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
        return reinterpret_cast<LRESULT>(warningBrush_);
      }
      if (reinterpret_cast<HWND>(l) == changeBar_) {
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
      const RECT* suggested = reinterpret_cast<const RECT*>(l);
      MakeFonts();
      treemap_.reset();
      ::SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      Layout();
      return 0;
    }
    case WM_DESTROY:
      Cancel();
      if (changing_ != nullptr) changing_->Cancel();
      StopWatching();
      if (quitWhenClosed_) ::PostQuitMessage(0);
      window_ = nullptr;
      return 0;
  }
  return ::DefWindowProcW(window_, message, w, l);
}

LRESULT CALLBACK ExplorerWindow::WindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  return OwnedWindowProc<ExplorerWindow, &ExplorerWindow::window_, &ExplorerWindow::Handle>(
      window, message, w, l);
}

LRESULT CALLBACK ExplorerWindow::CanvasProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCCREATE) {
    ::SetWindowLongPtrW(
        window, GWLP_USERDATA,
        reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams));
  }
  auto* self = reinterpret_cast<ExplorerWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_ERASEBKGND) return 1;
  if (self != nullptr) {
    const int x = GET_X_LPARAM(l), y = GET_Y_LPARAM(l);
    switch (message) {
      case WM_MOUSEMOVE:
        self->HoverTreemap(x, y);
        return 0;
      case WM_LBUTTONDOWN:
        ::SetFocus(window);
        if (self->tab_ == kTreemap) self->ClickTreemap(x, y);
        return 0;
      case WM_LBUTTONDBLCLK:
        if (self->tab_ == kTreemap && y >= self->Scaled(kTrailHeight)) self->DescendTreemap(x, y);
        return 0;
      case WM_GETDLGCODE:
        return DLGC_WANTARROWS;
      case WM_KEYDOWN:
        // Backspace: the treemap one level up.
        if (w == VK_BACK && self->tab_ == kTreemap && self->shownCatalogue_ >= 0 &&
            self->treemapNode_ != self->treemapRoot_ && self->treemapNode_ != kNoNode) {
          self->ClimbTreemap(
              self->rows_.CatalogueAt(self->shownCatalogue_).Node(self->treemapNode_).Parent);
        }
        return 0;
    }
  }
  if (message == WM_PRINTCLIENT && self != nullptr) {
    self->PaintCanvas(reinterpret_cast<HDC>(w));
    return 0;
  }
  if (message == WM_PAINT && self != nullptr) {
    PAINTSTRUCT paint;
    const HDC dc = ::BeginPaint(window, &paint);
    self->PaintCanvas(dc);
    ::EndPaint(window, &paint);
    return 0;
  }
  return ::DefWindowProcW(window, message, w, l);
}

void ExplorerWindow::HoverTreemap(int x, int y) {
  if (tab_ != kTreemap || shownCatalogue_ < 0 || treemap_ == nullptr) return;
  const std::ptrdiff_t at = explore::CellAt(*treemap_, x, y);
  if (at < 0) return;
  const explore::TreemapCell& cell = treemap_->Cells[static_cast<std::size_t>(at)];
  const explore::Catalogue& c = rows_.CatalogueAt(shownCatalogue_);
  const explore::RowRef ref{shownCatalogue_, cell.Node, cell.Frame ? 0 : cell.Offset};
  const std::uint64_t bytes = cell.Frame ? c.Node(cell.Node).Bytes : cell.Size;
  ShowStatus(
      Wide(explore::LocationText(c, ref) + "  " + SizeToText(static_cast<std::int64_t>(bytes))));
}

// ---- Painting ---------------------------------------------------------------

void ExplorerWindow::PaintCanvas(HDC dc) {
  RECT area{};
  ::GetClientRect(canvas_, &area);
  if (area.right <= 0 || area.bottom <= 0) return;
  // Drawn off screen, then shown at once.
  const HDC memory = ::CreateCompatibleDC(dc);
  const HBITMAP bitmap = ::CreateCompatibleBitmap(dc, area.right, area.bottom);
  const HGDIOBJ previousBitmap = ::SelectObject(memory, bitmap);
  const HGDIOBJ previousFont = ::SelectObject(memory, font_);
  ::SetBkMode(memory, TRANSPARENT);
  if (tab_ == kTreemap) {
    PaintTreemap(memory, area);
  } else {
    PaintOverview(memory, area);
  }
  ::BitBlt(dc, 0, 0, area.right, area.bottom, memory, 0, 0, SRCCOPY);
  ::SelectObject(memory, previousFont);
  ::SelectObject(memory, previousBitmap);
  ::DeleteObject(bitmap);
  ::DeleteDC(memory);
}

void ExplorerWindow::PaintOverview(HDC dc, const RECT& area) {
  ::FillRect(dc, &area, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
  const explore::Figures* figures = ShownFigures();
  ::SetTextColor(dc, RGB(0x20, 0x20, 0x20));
  if (figures == nullptr) {
    Text(dc, Scaled(12), Scaled(12), L"No catalogue is open.");
    return;
  }
  const explore::Catalogue& catalogue = rows_.CatalogueAt(shownCatalogue_);
  const std::string title = shownNode_ == kNoNode
                                ? rows_.Facts(rows_.Find({shownCatalogue_, kNoNode, 0})).Name
                                : explore::Utf8(catalogue.NodeName(shownNode_));
  const HGDIOBJ normal = ::SelectObject(dc, bold_);
  Text(dc, Scaled(12), Scaled(8), Wide(title));
  ::SelectObject(dc, normal);
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(dc, &metrics);
  const int line = metrics.tmHeight + 2;
  int y = Scaled(12) + line;
  for (const auto& [name, value] : explore::ReportLines(*figures)) {
    Text(dc, Scaled(12), y, Wide(name));
    Text(dc, Scaled(130), y, Wide(value));
    y += line;
  }
  if (figures->Files == 0) return;
  // Below the report: extensions by bytes and by files; the sizes; the years
  // and the bytes per disc.
  const int top = y + Scaled(8), gap = Scaled(16);
  const int width = area.right - Scaled(24);
  const int height = std::max<LONG>(Scaled(60), area.bottom - top - Scaled(8));
  const int half = (width - gap) / 2, third = (height - 2 * gap) / 3;
  const auto box = [&](int column, int row, int span) {
    const int left = Scaled(12) + column * (half + gap);
    const int upper = top + row * (third + gap);
    return RECT{left, upper, left + (span == 2 ? width : half), upper + third};
  };
  DrawBars(dc, box(0, 0, 1), L"Extensions by bytes",
           explore::ExtensionSeries(*figures, explore::ExtensionMeasure::Bytes), true, true, dpi_);
  DrawBars(dc, box(1, 0, 1), L"Extensions by files",
           explore::ExtensionSeries(*figures, explore::ExtensionMeasure::Files), true, false, dpi_);
  std::vector<SeriesPoint> sizes = explore::SizeSeries(*figures);
  for (SeriesPoint& point : sizes) point.Label = point.Label.substr(0, point.Label.find('-'));
  DrawBars(dc, box(0, 1, 2), L"Files by size (bytes, from each label up to the next)", sizes, false,
           false, dpi_);
  const bool discs = !figures->PerDisc.empty();
  DrawBars(dc, box(0, 2, discs ? 1 : 2), L"Files by year of their stamp",
           explore::YearSeries(*figures), false, false, dpi_);
  if (discs) {
    DrawBars(dc, box(1, 2, 1), L"Bytes per disc", explore::DiscSeries(catalogue, *figures), true,
             true, dpi_);
  }
}

void ExplorerWindow::PaintTreemap(HDC dc, const RECT& area) {
  const explore::Treemap& map = ShownTreemap();
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = area.right;
  info.bmiHeader.biHeight = -area.bottom;  // rows from the top
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const HBITMAP picture = ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (picture == nullptr) return;
  const Pixels pixels{static_cast<std::uint32_t*>(bits), area.right, area.bottom};
  pixels.Fill(0, 0, area.right, area.bottom, Bgr(0x30, 0x30, 0x30));
  for (const explore::TreemapCell& cell : map.Cells) {
    const explore::Rect& b = cell.Box;
    if (cell.Frame) {
      const int shade = std::max(0x28, 0x70 - 0x10 * cell.Depth);
      pixels.Fill(b.X, b.Y, b.W, b.H, Bgr(shade, shade, shade + 8));
      continue;
    }
    const explore::Rgb c = explore::KeyColour(cell.Key);
    pixels.Fill(b.X, b.Y, b.W, b.H, Bgr(c.R, c.G, c.B));
    if (b.W >= 4 && b.H >= 4) {
      // A light and a dark edge, so neighbours of one colour stay apart.
      const std::uint32_t light = Bgr(c.R * 13 / 10, c.G * 13 / 10, c.B * 13 / 10);
      const std::uint32_t dark = Bgr(c.R * 10 / 16, c.G * 10 / 16, c.B * 10 / 16);
      pixels.Fill(b.X, b.Y, b.W, 1, light);
      pixels.Fill(b.X, b.Y, 1, b.H, light);
      pixels.Fill(b.X, b.Y + b.H - 1, b.W, 1, dark);
      pixels.Fill(b.X + b.W - 1, b.Y, 1, b.H, dark);
    }
  }
  // The trail's strip above the map and the legend's below it.
  const int legend = Scaled(kLegendHeight);
  pixels.Fill(0, 0, area.right, Scaled(kTrailHeight), Bgr(0xf0, 0xf0, 0xf0));
  pixels.Fill(0, area.bottom - legend, area.right, legend, Bgr(0xf0, 0xf0, 0xf0));
  const HDC source = ::CreateCompatibleDC(dc);
  const HGDIOBJ previous = ::SelectObject(source, picture);
  ::BitBlt(dc, 0, 0, area.right, area.bottom, source, 0, 0, SRCCOPY);
  ::SelectObject(source, previous);
  ::DeleteDC(source);
  ::DeleteObject(picture);

  PaintTrail(dc, area);
  // Folder names where their frames have room.
  const double header = std::round(kFrameHeader * dpi_ / 96);
  ::SetTextColor(dc, RGB(0xff, 0xff, 0xff));
  if (shownCatalogue_ >= 0) {
    const explore::Catalogue& catalogue = rows_.CatalogueAt(shownCatalogue_);
    for (const explore::TreemapCell& cell : map.Cells) {
      const explore::Rect& b = cell.Box;
      if (!cell.Frame || b.W <= Scaled(40) || b.H <= 2 * header) continue;
      const int x = static_cast<int>(b.X), y = static_cast<int>(b.Y);
      TextIn(dc, {x + 3, y, x + static_cast<int>(b.W) - 3, y + static_cast<int>(header)},
             Wide(explore::Utf8(catalogue.NodeName(cell.Node))), DT_LEFT | DT_TOP);
    }
  }
  // Legend: the colour of each key with the most bytes, then "other".
  ::SetTextColor(dc, RGB(0x20, 0x20, 0x20));
  int x = Scaled(6);
  const int y = area.bottom - legend;
  const std::size_t keys = std::min(map.Keys.size(), explore::kKeyColours + 1);
  for (std::size_t k = 0; k < keys && x < area.right - Scaled(40); ++k) {
    const bool other = k == explore::kKeyColours;
    const HBRUSH brush = ::CreateSolidBrush(ColourOf(explore::KeyColour(k)));
    const int swatchTop = y + (legend - Scaled(12)) / 2;
    RECT swatch{x, swatchTop, x + Scaled(12), swatchTop + Scaled(12)};
    ::FillRect(dc, &swatch, brush);
    ::DeleteObject(brush);
    const std::wstring label = other                 ? L"other"
                               : map.Keys[k].empty() ? L"(none)"
                                                     : Wide(explore::Utf8(map.Keys[k]));
    SIZE extent{};
    ::GetTextExtentPoint32W(dc, label.c_str(), static_cast<int>(label.size()), &extent);
    TextIn(dc, {x + Scaled(16), y, x + Scaled(16) + extent.cx + 1, y + legend}, label,
           DT_LEFT | DT_VCENTER);
    x += Scaled(16) + extent.cx + Scaled(12);
  }
}

void ExplorerWindow::PaintTrail(HDC dc, const RECT& area) {
  // "catalogue / disc / folder": each name climbs back to it when clicked.
  trail_.clear();
  if (shownCatalogue_ < 0) return;
  const explore::Catalogue& catalogue = rows_.CatalogueAt(shownCatalogue_);
  std::vector<std::pair<std::wstring, std::uint32_t>> names;
  if (treemapRoot_ == kNoNode)
    names.emplace_back(Wide(rows_.Facts(rows_.Find({shownCatalogue_, kNoNode, 0})).Name), kNoNode);
  for (std::uint32_t node : explore::TrailTo(catalogue, treemapRoot_, treemapNode_))
    names.emplace_back(Wide(explore::Utf8(catalogue.NodeName(node))), node);
  const int height = Scaled(kTrailHeight);
  int x = Scaled(6);
  for (std::size_t i = 0; i < names.size() && x < area.right; ++i) {
    const bool last = i + 1 == names.size();
    if (i > 0) {
      TextIn(dc, {x, 0, x + Scaled(14), height}, L"/", DT_CENTER | DT_VCENTER);
      x += Scaled(14);
    }
    SIZE extent{};
    ::GetTextExtentPoint32W(dc, names[i].first.c_str(), static_cast<int>(names[i].first.size()),
                            &extent);
    const RECT box{x, 0, std::min<LONG>(area.right, x + extent.cx + 1), height};
    // Names to climb to look like links; the shown one does not.
    ::SetTextColor(dc, last ? RGB(0x20, 0x20, 0x20) : RGB(0x06, 0x45, 0xad));
    TextIn(dc, box, names[i].first, DT_LEFT | DT_VCENTER);
    if (!last) trail_.emplace_back(box, names[i].second);
    x = box.right;
  }
}

}  // namespace kvb::win32
