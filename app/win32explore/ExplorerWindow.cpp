/*
 * Shows catalogues in a window with three tabs: a virtual list of rows, and one canvas that paints
 * either the overview or the treemap. Window messages reach Handle through WindowProc, and the
 * controls' notifications go on to HandleNotify. Open fills rows_, which the list asks for each
 * cell's text, and SelectRow picks the catalogue and folder that the canvas shows. The figures and
 * the treemap are worked out when first needed and dropped when the selection changes. After a
 * change to rows_, RefreshList must run so that the list's item count matches it.
 */
#include "app/win32explore/ExplorerWindow.h"

#include <commdlg.h>
#include <windowsx.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "stats/sizetext.h"
#include "store/platform_programs.h"

namespace kvb::win32 {

using explore::Column;
using explore::kNoNode;
using explore::SeriesPoint;

namespace {

const wchar_t kWindowClass[] = L"KvbExplorerWindow";
const wchar_t kCanvasClass[] = L"KvbExplorerCanvas";
// In the order of the Tab values: ShowTab hands the value to the tab control as an index, and
// HandleNotify turns the selected index back into a Tab.
const wchar_t* const kTabTitles[ExplorerWindow::kTabCount] = {L"Tree", L"Overview", L"Treemap"};

// WM_COMMAND brings these identifiers back in the low word of its wParam, where Handle compares
// them.
constexpr int kMenuOpen = 101;
constexpr int kMenuExit = 102;
// In pixels. TreemapArea keeps this strip out of the layout and PaintTreemap fills it, so both
// must use the same height.
constexpr int kLegendHeight = 22;
constexpr double kFrameHeader = 14;  // room for a folder's name in its frame

// Pixels, indexed by the Column value. A column added without an entry here would get width 0.
const int kColumnWidths[explore::kColumnCount] = {320, 90, 70, 90, 80, 90};

COLORREF ColourOf(const explore::Rgb& c) { return RGB(c.R, c.G, c.B); }

// The pixels of a 32-bit top-down DIB, blue-green-red-unused.
struct Pixels {
  // Not owned: the memory belongs to the DIB section, which must outlive this view. A row is
  // exactly Width values long, as 32-bit rows need no padding.
  std::uint32_t* Bits;
  int Width, Height;
  // Rounds the edges, not the width, so boxes that touch stay touching: x 2.4 with w 3.2 fills
  // columns 2 to 5, and a neighbour starting at 5.6 begins at column 6. What lies outside the
  // picture is cut off.
  void Fill(double x, double y, double w, double h, std::uint32_t bgr) const {
    const int x0 = std::max(0, static_cast<int>(std::lround(x)));
    const int y0 = std::max(0, static_cast<int>(std::lround(y)));
    const int x1 = std::min(Width, static_cast<int>(std::lround(x + w)));
    const int y1 = std::min(Height, static_cast<int>(std::lround(y + h)));
    for (int row = y0; row < y1; ++row)
      std::fill(Bits + row * Width + x0, Bits + row * Width + x1, bgr);
  }
};

// Clamps each part first, so callers may pass brightened values: 331 becomes 255 instead of
// spilling into the next colour's bits.
std::uint32_t Bgr(int r, int g, int b) {
  const auto clamp = [](int v) { return static_cast<std::uint32_t>(std::clamp(v, 0, 255)); };
  return (clamp(r) << 16) | (clamp(g) << 8) | clamp(b);
}

// A font of the system's message font at `weight`.
HFONT MessageFont(LONG weight) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  ::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  metrics.lfMessageFont.lfWeight = weight;
  // The caller owns the font; the window's destructor deletes the two that MakeControls asks for.
  return ::CreateFontIndirectW(&metrics.lfMessageFont);
}

void Text(HDC dc, int x, int y, const std::wstring& text) {
  ::TextOutW(dc, x, y, text.c_str(), static_cast<int>(text.size()));
}

// `box` is a copy, so callers can pass a temporary. DT_NOPREFIX keeps an ampersand in a name as it
// is, and DT_SINGLELINE is what makes DT_VCENTER work.
void TextIn(HDC dc, RECT box, const std::wstring& text, UINT format) {
  ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box,
              format | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
}

// One chart: its title at the top, then a bar per point, across (labels at
// the left) or upright (labels below); values by `bytes` as sizes.
void DrawBars(HDC dc, const RECT& box, const std::wstring& title,
              const std::vector<SeriesPoint>& points, bool across, bool bytes) {
  ::SetTextColor(dc, RGB(0x20, 0x20, 0x20));
  TextIn(dc, {box.left, box.top, box.right, box.top + 18}, title, DT_LEFT);
  if (points.empty()) return;
  // Starts at 1, so a series of zeros does not divide by zero below.
  std::uint64_t most = 1;
  for (const SeriesPoint& p : points) most = std::max(most, p.Value);
  const auto valueText = [bytes](std::uint64_t v) {
    return Wide(bytes ? SizeToText(static_cast<std::int64_t>(v)) : explore::CountText(v));
  };
  const HBRUSH bar = ::CreateSolidBrush(RGB(0x1f, 0x77, 0xb4));
  const int top = box.top + 20;
  const int n = static_cast<int>(points.size());
  if (across) {
    // A box 400 pixels wide gives 100 to the labels and 70 to the values, which leaves 400 - 100 -
    // 70 - 8 = 222 for the longest bar.
    const int labelWidth = (box.right - box.left) / 4;
    const int valueWidth = 70;
    const int room = std::max<LONG>(1, box.right - box.left - labelWidth - valueWidth - 8);
    const int step = std::max<LONG>(1, (box.bottom - top) / n);
    for (int i = 0; i < n; ++i) {
      const int y = top + i * step;
      // Multiplied as a double, since a large byte count times the room could overflow 64 bits.
      // Half of the largest value gets 111 of 222 pixels.
      const int length = static_cast<int>(static_cast<double>(points[i].Value) * room / most);
      TextIn(dc, {box.left, y, box.left + labelWidth - 4, y + step}, Wide(points[i].Label),
             DT_RIGHT | DT_VCENTER);
      // At least one pixel long, so a point of value 0 still shows where its bar starts.
      RECT r{box.left + labelWidth, y + 2, box.left + labelWidth + std::max(1, length),
             y + std::max(3, step - 2)};
      ::FillRect(dc, &r, bar);
      TextIn(dc, {r.right + 4, y, box.right, y + step}, valueText(points[i].Value),
             DT_LEFT | DT_VCENTER);
    }
  } else {
    const int labelHeight = 16;
    const int bottom = box.bottom - labelHeight;
    // With 400 pixels and 40 points a step is 10 pixels, and 48 / 10 = 4: every fourth point is
    // labelled, in a box 40 pixels wide.
    const int step = std::max<LONG>(1, (box.right - box.left) / n);
    // Labels where there is room for them: every k-th.
    const int every = std::max(1, 48 / step);
    for (int i = 0; i < n; ++i) {
      const int x = box.left + i * step;
      const int height =
          static_cast<int>(static_cast<double>(points[i].Value) * (bottom - top) / most);
      RECT r{x + 1, bottom - height, x + std::max(2, step - 1), bottom};
      ::FillRect(dc, &r, bar);
      if (i % every == 0) {
        TextIn(dc, {x, bottom, x + step * every, box.bottom}, Wide(points[i].Label),
               DT_LEFT | DT_TOP);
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
  // The list, tab and status bar classes must be registered before MakeControls creates such
  // controls, which happens inside CreateWindowExW below.
  INITCOMMONCONTROLSEX controls{sizeof controls,
                                ICC_LISTVIEW_CLASSES | ICC_TAB_CLASSES | ICC_BAR_CLASSES};
  ::InitCommonControlsEx(&controls);
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  // A system colour stands in for a brush when 1 is added to its number; there is then no brush to
  // delete.
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(1));
  windowClass.lpszClassName = kWindowClass;
  ::RegisterClassExW(&windowClass);  // fails harmlessly when already registered
  WNDCLASSEXW canvasClass = windowClass;
  canvasClass.lpfnWndProc = CanvasProc;
  canvasClass.hbrBackground = nullptr;  // painted whole, without flicker
  canvasClass.lpszClassName = kCanvasClass;
  ::RegisterClassExW(&canvasClass);

  // The popup belongs to the menu bar once it is appended, and the bar to the window once that is
  // made, so neither is destroyed separately later.
  const HMENU file = ::CreatePopupMenu();
  ::AppendMenuW(file, MF_STRING, kMenuOpen, L"&Open...\tCtrl+O");
  ::AppendMenuW(file, MF_SEPARATOR, 0, nullptr);
  ::AppendMenuW(file, MF_STRING, kMenuExit, L"E&xit");
  const HMENU menu = ::CreateMenu();
  ::AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(file), L"&File");

  // `width` and `height` are the client area; the frame, the caption and the menu bar (TRUE) are
  // added around it.
  RECT frame{0, 0, width, height};
  ::AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, TRUE, 0);
  // `this` travels as the creation parameter, from which WindowProc takes it at WM_NCCREATE. When
  // the call returns, WM_CREATE has already run and the controls exist.
  window_ = ::CreateWindowExW(0, kWindowClass, L"kvbexplore", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                              CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top,
                              nullptr, menu, instance, this);
  if (window_ == nullptr) {
    ::DestroyMenu(menu);
    throw std::runtime_error("cannot make the explorer's window: the system made none");
  }
}

ExplorerWindow::~ExplorerWindow() {
  // window_ is null when the user has already closed the window. Otherwise the pointer to this
  // object is cleared first, so WM_DESTROY goes to the default procedure and posts no quit
  // message.
  if (window_ != nullptr) {
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    ::DestroyWindow(window_);
  }
  // Deleted after the window, whose controls were given font_ by WM_SETFONT.
  if (font_ != nullptr) ::DeleteObject(font_);
  if (bold_ != nullptr) ::DeleteObject(bold_);
}

// Runs during WM_CREATE, when window_ is already set from WM_NCCREATE. The controls are made with
// no size; Layout at the end places them.
void ExplorerWindow::MakeControls() {
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  font_ = MessageFont(FW_NORMAL);
  bold_ = MessageFont(FW_BOLD);
  tabs_ = ::CreateWindowExW(0, WC_TABCONTROLW, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0,
                            0, 0, window_, nullptr, instance, nullptr);
  for (int i = 0; i < kTabCount; ++i) {
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<wchar_t*>(kTabTitles[i]);
    ::SendMessageW(tabs_, TCM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
  }
  // LVS_OWNERDATA: the list stores no texts but asks for them with LVN_GETDISPINFOW, so it needs
  // just a row count from RefreshList. It starts hidden, and ShowTab decides whether it or the
  // canvas is seen.
  list_ = ::CreateWindowExW(
      WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
      WS_CHILD | WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA | LVS_SINGLESEL | LVS_SHOWSELALWAYS, 0, 0,
      0, 0, window_, nullptr, instance, nullptr);
  ListView_SetExtendedListViewStyle(list_, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
  for (int i = 0; i < explore::kColumnCount; ++i) {
    const auto column = static_cast<Column>(i);
    const std::wstring title = Wide(explore::ColumnTitle(column));
    LVCOLUMNW c{};
    c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    // The first column stays left-aligned whatever ColumnRightAligned says, as the list view
    // requires of column 0.
    c.fmt = explore::ColumnRightAligned(column) && i > 0 ? LVCFMT_RIGHT : LVCFMT_LEFT;
    c.cx = kColumnWidths[i];
    c.pszText = const_cast<wchar_t*>(title.c_str());
    ::SendMessageW(list_, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&c));
  }
  // Passes `this` as well, since CanvasProc finds the object through the canvas's own user data,
  // not the parent's.
  canvas_ = ::CreateWindowExW(0, kCanvasClass, L"", WS_CHILD, 0, 0, 0, 0, window_, nullptr,
                              instance, this);
  status_ = ::CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP, 0,
                              0, 0, 0, window_, nullptr, instance, nullptr);
  ::SendMessageW(status_, SB_SIMPLE, TRUE, 0);
  for (HWND control : {tabs_, list_, status_}) {
    ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  }
  ShowStatus(L"Open a catalogue with File > Open");
  ShowTab(kTree);
  Layout();
}

// Works from the bottom up: the status bar places itself on WM_SIZE, its height is taken off the
// client area, and the tab control fills the rest.
void ExplorerWindow::Layout() {
  RECT client{};
  ::GetClientRect(window_, &client);
  ::SendMessageW(status_, WM_SIZE, 0, 0);
  RECT bar{};
  ::GetWindowRect(status_, &bar);
  client.bottom -= bar.bottom - bar.top;
  ::MoveWindow(tabs_, client.left, client.top, client.right, client.bottom, TRUE);
  // Turned from the tab control's whole rectangle into the area below its tabs, which the list and
  // the canvas share.
  RECT page = client;
  TabCtrl_AdjustRect(tabs_, FALSE, &page);
  // Both views are siblings of the tab control, not its children. They are therefore placed in the
  // window's coordinates and then raised above it, or it could cover them.
  for (HWND view : {list_, canvas_}) {
    ::MoveWindow(view, page.left, page.top, page.right - page.left, page.bottom - page.top, TRUE);
  }
  ::SetWindowPos(list_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  ::SetWindowPos(canvas_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

// The overview and the treemap share the canvas, so tab_ must be set before the repaint asked for
// here: PaintCanvas reads it to choose. Selecting the tab from code sends no TCN_SELCHANGE, so
// this does not call itself again.
void ExplorerWindow::ShowTab(Tab tab) {
  tab_ = tab;
  TabCtrl_SetCurSel(tabs_, tab);
  ::ShowWindow(list_, tab == kTree ? SW_SHOW : SW_HIDE);
  ::ShowWindow(canvas_, tab == kTree ? SW_HIDE : SW_SHOW);
  ::InvalidateRect(canvas_, nullptr, FALSE);
}

void ExplorerWindow::ShowStatus(const std::wstring& text) {
  ::SendMessageW(status_, SB_SETTEXTW, SB_SIMPLEID, reinterpret_cast<LPARAM>(text.c_str()));
}

// Adds catalogues to those already open. First every folder is replaced by the catalogues in it,
// then each file is opened on its own, so one that fails does not stop the others. Returns one
// text per problem, empty when all went well.
std::vector<std::string> ExplorerWindow::Open(const std::vector<std::wstring>& paths) {
  std::vector<std::wstring> files;
  for (const std::wstring& path : paths) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    // A path whose attributes cannot be read is passed on to Catalogue::Open instead of being
    // dropped silently here.
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      files.push_back(path);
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
    // The search promises no order. Sorting each folder by itself keeps the order of the given
    // paths; it compares character codes, so "B.kvb" comes before "a.kvb".
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
  }

  std::vector<std::string> problems;
  // Also the index that the first newly added catalogue will get.
  const std::size_t before = rows_.CatalogueCount();
  // UTF-8 spells every name the wide calls give; the store opens it by the wide call.
  platform::SetDataFilePathEncoding(platform::PathEncoding::Utf8);
  for (const std::wstring& file : files) {
    std::string error;
    std::unique_ptr<explore::Catalogue> catalogue = explore::Catalogue::Open(Utf8Of(file), &error);
    if (catalogue == nullptr) {
      problems.push_back(error);
      continue;
    }
    catalogue->BuildIndex();
    const std::size_t slash = file.find_last_of(L"\\/");
    const std::string name = Utf8Of(slash == std::wstring::npos ? file : file.substr(slash + 1));
    // Damage at the end does not reject a catalogue: it is reported and still added. End is read
    // before the catalogue is moved into rows_.
    if (!catalogue->End().Clean()) {
      problems.push_back(name + ": " + kvb::catalogue::WalkProblem(catalogue->End()) +
                         "; what stands before it is shown");
    }
    rows_.AddCatalogue(std::move(catalogue), name);
  }
  // When nothing could be added, the list and its selection stay as they were.
  if (rows_.CatalogueCount() > before) {
    // A single catalogue opens at its discs.
    if (rows_.CatalogueCount() == 1) rows_.Expand(0);
    RefreshList(rows_.Find({static_cast<int>(before), kNoNode, 0}));
    // Called directly too, because the list reports a selection only when a row changes from
    // unselected to selected. If the notification has already done the work, this returns at once.
    SelectRow(rows_.Find({static_cast<int>(before), kNoNode, 0}));
  }
  std::wstring status;
  for (const std::string& problem : problems)
    status += (status.empty() ? L"" : L"; ") + Wide(problem);
  // Problems take the place of the totals. The totals cover all open catalogues, not just those of
  // this call; with none open and no problem, the old text stays.
  if (status.empty() && rows_.CatalogueCount() > 0) {
    std::uint64_t filesTotal = 0, bytes = 0;
    for (std::size_t i = 0; i < rows_.CatalogueCount(); ++i) {
      filesTotal += rows_.CatalogueAt(static_cast<int>(i)).Total().Files;
      bytes += rows_.CatalogueAt(static_cast<int>(i)).Total().Bytes;
    }
    const std::size_t count = rows_.CatalogueCount();
    status = Wide(explore::CountText(count) + (count == 1 ? " catalogue, " : " catalogues, ") +
                  explore::CountText(filesTotal) + " files, " +
                  SizeToText(static_cast<std::int64_t>(bytes)));
  }
  if (!status.empty()) ShowStatus(status);
  return problems;
}

// Brings the list in line with rows_ after rows were added, opened, closed or sorted. An index
// past the end, as for a row that was not found, leaves the selection alone.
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
  // A copy, not a reference: opening or closing changes the rows, and the copy is needed
  // afterwards to find the same entry again.
  const explore::RowRef ref = rows_.At(row).Ref;
  // Expand is tried only when Collapse returns false, so one call serves both directions.
  if (!rows_.Collapse(row)) rows_.Expand(row);
  RefreshList(rows_.Find(ref));
}

void ExplorerWindow::SelectRow(std::size_t row) {
  if (row >= rows_.Size()) return;
  const explore::RowRef& ref = rows_.At(row).Ref;
  // The choice is by catalogue and folder: moving between files of one folder keeps the figures
  // and the treemap already worked out.
  if (ref.Catalogue == shownCatalogue_ && ref.Node == shownNode_) return;
  shownCatalogue_ = ref.Catalogue;
  shownNode_ = ref.Node;  // a file: its folder
  figures_.reset();
  treemap_.reset();
  // The canvas is hidden on the tree tab, and ShowTab invalidates it when it is next shown.
  if (tab_ != kTree) ::InvalidateRect(canvas_, nullptr, FALSE);
}

// Gathers the figures at the first call after a selection and keeps them. The pointer is null when
// no catalogue is shown, and it must not be kept past the next SelectRow, which frees the figures.
const explore::Figures* ExplorerWindow::ShownFigures() {
  if (shownCatalogue_ < 0) return nullptr;
  if (figures_ == nullptr) {
    figures_ = std::make_unique<explore::Figures>(
        explore::GatherFigures(rows_.CatalogueAt(shownCatalogue_), shownNode_));
  }
  return figures_.get();
}

// A canvas of 600 by 400 pixels leaves 600 by 378 for the map. A canvas lower than the legend
// gives height 0, not a negative one.
explore::Rect ExplorerWindow::TreemapArea() const {
  RECT client{};
  ::GetClientRect(canvas_, &client);
  return {0, 0, static_cast<double>(client.right),
          static_cast<double>(std::max(0L, client.bottom - kLegendHeight))};
}

const explore::Treemap& ExplorerWindow::ShownTreemap() {
  const explore::Rect area = TreemapArea();
  const int w = static_cast<int>(area.W), h = static_cast<int>(area.H);
  // Laid out again after a selection, which empties treemap_, or after a change of size. A plain
  // repaint uses the kept layout.
  if (treemap_ == nullptr || w != treemapWidth_ || h != treemapHeight_) {
    treemap_ = std::make_unique<explore::Treemap>();
    // With no catalogue the map stays empty, so the caller gets a valid reference in that case
    // too.
    if (shownCatalogue_ >= 0) {
      explore::TreemapOptions options;
      options.Header = kFrameHeader;
      *treemap_ =
          explore::LayoutTreemap(rows_.CatalogueAt(shownCatalogue_), shownNode_, area, options);
    }
    treemapWidth_ = w;
    treemapHeight_ = h;
  }
  return *treemap_;
}

void ExplorerWindow::ChooseFiles() {
  // Large, because a multiple selection returns all its names in this one buffer. The zeros also
  // mean that no file name is suggested at the start.
  std::wstring names(32 * 1024, L'\0');
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = window_;
  // Pairs of description and pattern, each ended by a null; the literal's own closing null ends
  // the list.
  dialog.lpstrFilter = L"Catalogues (*.kvb)\0*.kvb\0All files\0*.*\0";
  dialog.lpstrFile = names.data();
  dialog.nMaxFile = static_cast<DWORD>(names.size());
  dialog.Flags = OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
  // Cancelling ends here and changes nothing.
  if (!::GetOpenFileNameW(&dialog)) return;
  // One file: its path. Several: the folder, then each name, ending in an empty one.
  std::vector<std::wstring> parts;
  // For two files picked in C:\data the buffer holds "C:\data", "a.kvb", "b.kvb" and an empty
  // text. That gives three parts, and below the two paths C:\data\a.kvb and C:\data\b.kvb.
  for (const wchar_t* p = names.c_str(); *p != L'\0'; p += std::wcslen(p) + 1)
    parts.emplace_back(p);
  std::vector<std::wstring> paths;
  if (parts.size() == 1) {
    paths = parts;
  } else {
    for (std::size_t i = 1; i < parts.size(); ++i) paths.push_back(parts[0] + L"\\" + parts[i]);
  }
  const std::vector<std::string> problems = Open(paths);
  if (!problems.empty()) {
    std::wstring text;
    for (const std::string& problem : problems) text += Wide(problem) + L"\n";
    ::MessageBoxW(window_, text.c_str(), L"kvbexplore", MB_OK | MB_ICONWARNING);
  }
}

// Some notifications are answered by writing into the structure that the header begins, which is
// why the const is cast away for those.
LRESULT ExplorerWindow::HandleNotify(const NMHDR& header) {
  if (header.hwndFrom == tabs_ && header.code == TCN_SELCHANGE) {
    ShowTab(static_cast<Tab>(TabCtrl_GetCurSel(tabs_)));
    return 0;
  }
  if (header.hwndFrom != list_) return 0;
  switch (header.code) {
    case LVN_GETDISPINFOW: {
      LVITEMW& item = reinterpret_cast<NMLVDISPINFOW&>(const_cast<NMHDR&>(header)).item;
      const auto row = static_cast<std::size_t>(item.iItem);
      // The list can ask for things other than text, and for a row that rows_ does not have; both
      // are left unanswered.
      if (!(item.mask & LVIF_TEXT) || row >= rows_.Size() || item.cchTextMax <= 0) return 0;
      const explore::TreeRows::Line& line = rows_.At(row);
      const auto column = static_cast<Column>(item.iSubItem);
      std::string text = explore::CellText(rows_.Facts(row), column);
      if (column == Column::Name) {
        // The tree's shape in the text: indent by depth, and + or - before what opens.
        const char* mark = line.Expanded ? "- " : line.Expandable ? "+ " : "   ";
        text = std::string(4u * line.Depth, ' ') + mark + text;
      }
      cell_ = Wide(text);
      // The buffer is the list's own: with room for 260 characters, at most 259 are copied and the
      // null follows.
      const std::size_t n = std::min(cell_.size(), static_cast<std::size_t>(item.cchTextMax - 1));
      std::copy_n(cell_.c_str(), n, item.pszText);
      item.pszText[n] = L'\0';
      return 0;
    }
    case NM_CUSTOMDRAW:
      return DrawListCell(reinterpret_cast<NMLVCUSTOMDRAW&>(const_cast<NMHDR&>(header)));
    case LVN_ITEMCHANGED: {
      const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
      // The same notification reports focus and deselection as well; only the change from
      // unselected to selected counts. An index of -1 speaks of all rows at once.
      if (change.iItem >= 0 && (change.uNewState & LVIS_SELECTED) &&
          !(change.uOldState & LVIS_SELECTED)) {
        SelectRow(static_cast<std::size_t>(change.iItem));
      }
      return 0;
    }
    case NM_DBLCLK: {
      const auto& activate = reinterpret_cast<const NMITEMACTIVATE&>(header);
      // The index is -1 for a double click beside the rows.
      if (activate.iItem >= 0) Toggle(static_cast<std::size_t>(activate.iItem));
      return 0;
    }
    case LVN_KEYDOWN: {
      const auto& key = reinterpret_cast<const NMLVKEYDOWN&>(header);
      const int focused = ListView_GetNextItem(list_, -1, LVNI_FOCUSED);
      if (focused < 0) return 0;
      const auto row = static_cast<std::size_t>(focused);
      // Return works both ways; the right arrow only opens a closed row and the left arrow only
      // closes an open one, so holding an arrow down does not flip the row to and fro.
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
      // Sorting moves rows to other indexes, so the focused one is remembered by its reference,
      // copied before SortBy, and looked up afterwards.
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

// Custom drawing goes in stages: the answers to the first two ask for a call per row and then per
// cell. Only the Share cell is drawn here; the others get the default drawing.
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
  // Without the focus a selected row is shown in the paler button colour, and its text keeps the
  // normal colour.
  const bool focused = ::GetFocus() == list_;
  ::FillRect(draw.nmcd.hdc, &cell,
             ::GetSysColorBrush(selected && focused ? COLOR_HIGHLIGHT
                                : selected          ? COLOR_BTNFACE
                                                    : COLOR_WINDOW));
  const explore::RowFacts facts = rows_.Facts(row);
  // The bar starts with no width and grows by the share of the inner width: in a cell 90 pixels
  // wide, a share of 0.5 gives 0.5 * 86 = 43 pixels.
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
  // Keeps the list from drawing its own text over the finished cell.
  return CDRF_SKIPDEFAULT;
}

LRESULT ExplorerWindow::Handle(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_CREATE:
      MakeControls();
      return 0;
    case WM_SIZE:
      Layout();
      return 0;
    case WM_NOTIFY:
      return HandleNotify(*reinterpret_cast<const NMHDR*>(l));
    case WM_COMMAND:
      if (LOWORD(w) == kMenuOpen) ChooseFiles();
      // Sends WM_DESTROY before it returns, so window_ is null after this line.
      if (LOWORD(w) == kMenuExit) ::DestroyWindow(window_);
      return 0;
    case WM_DESTROY:
      if (quitWhenClosed_) ::PostQuitMessage(0);
      // The system has begun to destroy the window: the destructor must not do it again, and
      // WindowProc passes the messages that still follow to the default procedure.
      window_ = nullptr;
      return 0;
  }
  return ::DefWindowProcW(window_, message, w, l);
}

// Connects the system's window handle to the object. Messages that arrive before WM_NCCREATE find
// no pointer and get the default treatment.
LRESULT CALLBACK ExplorerWindow::WindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<ExplorerWindow*>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams);
    // Set this early because the constructor's assignment comes only after WM_CREATE, and
    // MakeControls and Layout already need the handle.
    self->window_ = window;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<ExplorerWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr || self->window_ != window) return ::DefWindowProcW(window, message, w, l);
  return self->Handle(message, w, l);
}

LRESULT CALLBACK ExplorerWindow::CanvasProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCCREATE) {
    ::SetWindowLongPtrW(
        window, GWLP_USERDATA,
        reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams));
  }
  auto* self = reinterpret_cast<ExplorerWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  // Says the background is done: PaintCanvas covers the whole area, and erasing first would
  // flicker.
  if (message == WM_ERASEBKGND) return 1;
  if (message == WM_MOUSEMOVE && self != nullptr) {
    self->HoverTreemap(GET_X_LPARAM(l), GET_Y_LPARAM(l));
    return 0;
  }
  // Paints into the device context that the sender supplies in wParam, without BeginPaint.
  if (message == WM_PRINTCLIENT && self != nullptr) {
    self->PaintCanvas(reinterpret_cast<HDC>(w));
    return 0;
  }
  if (message == WM_PAINT && self != nullptr) {
    PAINTSTRUCT paint;
    // BeginPaint also marks the area as painted; without it the system would keep sending
    // WM_PAINT.
    const HDC dc = ::BeginPaint(window, &paint);
    self->PaintCanvas(dc);
    ::EndPaint(window, &paint);
    return 0;
  }
  return ::DefWindowProcW(window, message, w, l);
}

// Names the folder or file under the mouse in the status bar. The position is in canvas pixels,
// which are also the map's, as the map starts at 0, 0.
void ExplorerWindow::HoverTreemap(int x, int y) {
  // treemap_ is empty between a new selection and the next paint. The mouse does not cause a
  // layout; it waits for that paint.
  if (tab_ != kTreemap || shownCatalogue_ < 0 || treemap_ == nullptr) return;
  const std::ptrdiff_t at = explore::CellAt(*treemap_, x, y);
  if (at < 0) return;
  const explore::TreemapCell& cell = treemap_->Cells[static_cast<std::size_t>(at)];
  const explore::Catalogue& c = rows_.CatalogueAt(shownCatalogue_);
  // A frame stands for its folder: offset 0 and the folder's total bytes. Any other cell stands
  // for a file, with its own offset and size.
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
  // Made to match `dc`, not `memory`: a new memory context holds a monochrome bitmap, and the
  // picture would lose its colours.
  const HBITMAP bitmap = ::CreateCompatibleBitmap(dc, area.right, area.bottom);
  // The earlier objects are kept to be selected back before the clean-up, as a bitmap must not be
  // deleted while a context still holds it.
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

// Draws from the top down: the title, the report lines, then three rows of charts in what remains.
// `y` carries the position on, so a longer report pushes the charts down.
void ExplorerWindow::PaintOverview(HDC dc, const RECT& area) {
  ::FillRect(dc, &area, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
  const explore::Figures* figures = ShownFigures();
  ::SetTextColor(dc, RGB(0x20, 0x20, 0x20));
  if (figures == nullptr) {
    Text(dc, 12, 12, L"No catalogue is open.");
    return;
  }
  const explore::Catalogue& catalogue = rows_.CatalogueAt(shownCatalogue_);
  // A whole catalogue has no folder name, so its title is the name on its row in the tree.
  const std::string title = shownNode_ == kNoNode
                                ? rows_.Facts(rows_.Find({shownCatalogue_, kNoNode, 0})).Name
                                : explore::Utf8(catalogue.NodeName(shownNode_));
  const HGDIOBJ normal = ::SelectObject(dc, bold_);
  Text(dc, 12, 8, Wide(title));
  ::SelectObject(dc, normal);
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(dc, &metrics);
  const int line = metrics.tmHeight + 2;
  int y = 12 + line;
  for (const auto& [name, value] : explore::ReportLines(*figures)) {
    Text(dc, 12, y, Wide(name));
    Text(dc, 130, y, Wide(value));
    y += line;
  }
  // Without files the charts would have nothing to show, so the report stands alone.
  if (figures->Files == 0) return;
  // Below the report: extensions by bytes and by files; the sizes; the years
  // and the bytes per disc.
  const int top = y + 8, gap = 16;
  // For an area 800 pixels wide, width is 776 and half is 380; the second column starts at 12 +
  // 396 = 408 and ends at 788, level with a box that spans both.
  const int width = area.right - 24, height = std::max<LONG>(60, area.bottom - top - 8);
  const int half = (width - gap) / 2, third = (height - 2 * gap) / 3;
  const auto box = [&](int column, int row, int span) {
    const int left = 12 + column * (half + gap);
    const int upper = top + row * (third + gap);
    return RECT{left, upper, left + (span == 2 ? width : half), upper + third};
  };
  DrawBars(dc, box(0, 0, 1), L"Extensions by bytes",
           explore::ExtensionSeries(*figures, explore::ExtensionMeasure::Bytes), true, true);
  DrawBars(dc, box(1, 0, 1), L"Extensions by files",
           explore::ExtensionSeries(*figures, explore::ExtensionMeasure::Files), true, false);
  std::vector<SeriesPoint> sizes = explore::SizeSeries(*figures);
  // Keeps the lower bound of a range, which fits under a narrow bar; a label without a dash stays
  // whole.
  for (SeriesPoint& point : sizes) point.Label = point.Label.substr(0, point.Label.find('-'));
  DrawBars(dc, box(0, 1, 2), L"Files by size (bytes, from each label up to the next)", sizes, false,
           false);
  // With no figures per disc, the years take the full width of the last row.
  const bool discs = !figures->PerDisc.empty();
  DrawBars(dc, box(0, 2, discs ? 1 : 2), L"Files by year of their stamp",
           explore::YearSeries(*figures), false, false);
  if (discs) {
    DrawBars(dc, box(1, 2, 1), L"Bytes per disc", explore::DiscSeries(catalogue, *figures), true,
             true);
  }
}

// Sets the boxes and the legend's strip directly in a bitmap's memory, copies it to `dc` in one
// go, and then writes the texts on top. The texts must come after the copy, which would cover
// them.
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
  // Painted in order, later cells over earlier ones, so a frame has to stand before the cells
  // inside it.
  for (const explore::TreemapCell& cell : map.Cells) {
    const explore::Rect& b = cell.Box;
    if (cell.Frame) {
      // Deeper frames are darker: depth 0 gives 0x70, depth 4 gives 0x30, and from depth 5 on the
      // shade stays at 0x28.
      const int shade = std::max(0x28, 0x70 - 0x10 * cell.Depth);
      pixels.Fill(b.X, b.Y, b.W, b.H, Bgr(shade, shade, shade + 8));
      continue;
    }
    const explore::Rgb c = explore::KeyColour(cell.Key);
    pixels.Fill(b.X, b.Y, b.W, b.H, Bgr(c.R, c.G, c.B));
    if (b.W >= 4 && b.H >= 4) {
      // A light and a dark edge, so neighbours of one colour stay apart.
      const std::uint32_t light = Bgr(c.R * 13 / 10, c.G * 13 / 10, c.B * 13 / 10);
      // A part of 200 becomes 260 for the light edge, which Bgr clamps to 255, and 125 for the
      // dark one. Cells under 4 pixels either way get no edges, which would hide most of their
      // colour.
      const std::uint32_t dark = Bgr(c.R * 10 / 16, c.G * 10 / 16, c.B * 10 / 16);
      pixels.Fill(b.X, b.Y, b.W, 1, light);
      pixels.Fill(b.X, b.Y, 1, b.H, light);
      pixels.Fill(b.X, b.Y + b.H - 1, b.W, 1, dark);
      pixels.Fill(b.X + b.W - 1, b.Y, 1, b.H, dark);
    }
  }
  // The legend's strip below the map.
  pixels.Fill(0, area.bottom - kLegendHeight, area.right, kLegendHeight, Bgr(0xf0, 0xf0, 0xf0));
  const HDC source = ::CreateCompatibleDC(dc);
  const HGDIOBJ previous = ::SelectObject(source, picture);
  ::BitBlt(dc, 0, 0, area.right, area.bottom, source, 0, 0, SRCCOPY);
  ::SelectObject(source, previous);
  ::DeleteDC(source);
  ::DeleteObject(picture);

  // Folder names where their frames have room.
  ::SetTextColor(dc, RGB(0xff, 0xff, 0xff));
  if (shownCatalogue_ >= 0) {
    const explore::Catalogue& catalogue = rows_.CatalogueAt(shownCatalogue_);
    for (const explore::TreemapCell& cell : map.Cells) {
      const explore::Rect& b = cell.Box;
      // The name needs a frame more than 40 pixels wide and more than 28 high, twice the header in
      // which it is written.
      if (!cell.Frame || b.W <= 40 || b.H <= 2 * kFrameHeader) continue;
      const int x = static_cast<int>(b.X), y = static_cast<int>(b.Y);
      TextIn(dc, {x + 3, y, x + static_cast<int>(b.W) - 3, y + static_cast<int>(kFrameHeader)},
             Wide(explore::Utf8(catalogue.NodeName(cell.Node))), DT_LEFT | DT_TOP);
    }
  }
  // Legend: the colour of each key with the most bytes, then "other".
  ::SetTextColor(dc, RGB(0x20, 0x20, 0x20));
  int x = 6;
  const int y = area.bottom - kLegendHeight;
  // One place more than there are key colours: that last place stands for all the remaining keys
  // together.
  const std::size_t keys = std::min(map.Keys.size(), explore::kKeyColours + 1);
  // Stops when fewer than about 40 pixels are left, so a narrow window shows fewer keys.
  for (std::size_t k = 0; k < keys && x < area.right - 40; ++k) {
    const bool other = k == explore::kKeyColours;
    const HBRUSH brush = ::CreateSolidBrush(ColourOf(explore::KeyColour(k)));
    RECT swatch{x, y + 5, x + 12, y + 17};
    ::FillRect(dc, &swatch, brush);
    ::DeleteObject(brush);
    const std::wstring label = other                 ? L"other"
                               : map.Keys[k].empty() ? L"(none)"
                                                     : Wide(explore::Utf8(map.Keys[k]));
    SIZE extent{};
    ::GetTextExtentPoint32W(dc, label.c_str(), static_cast<int>(label.size()), &extent);
    Text(dc, x + 16, y + 4, label);
    x += 16 + extent.cx + 12;
  }
}

}  // namespace kvb::win32
