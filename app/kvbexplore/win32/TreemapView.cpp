// The explorer's treemap on Windows: explore/treemap.h's layout of the
// selected disc or folder painted in its colours, with the trail of names it
// climbs back by and the legend; clicks select, double-clicks descend. The
// canvas it is painted on shows the overview too.
#include "app/kvbexplore/win32/ExplorerWindow.h"

#include <windowsx.h>

#include <algorithm>
#include <cmath>

#include "app/kvbexplore/win32/Painting.h"
#include "stats/sizetext.h"

namespace kvb::win32 {

using explore::kNoNode;

namespace {

// Sizes at 96 pixels per inch, scaled to the monitor's.
constexpr int kLegendHeight = 22;
// Painting, layout and clicks all use this height; a click above it goes to the trail, not the
// map.
constexpr int kTrailHeight = 22;
constexpr double kFrameHeader = 14;  // room for a folder's name in its frame

// RGB puts red in the lowest byte, while the pixels below want blue there, so the two forms must
// not be mixed.
COLORREF ColourOf(const explore::Rgb& c) { return RGB(c.R, c.G, c.B); }

// The pixels of a 32-bit top-down DIB, blue-green-red-unused.
struct Pixels {
  // Borrowed from the bitmap and valid only as long as it exists. Rows follow each other without
  // padding, as 32-bit pixels need none.
  std::uint32_t* Bits;
  int Width, Height;
  // Rounds the edges, not the width, so boxes that touch leave neither gap nor overlap: one from 0
  // to 10.4 and the next from 10.4 to 20 meet at pixel 10. Parts beyond the picture's edges are
  // cut off.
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
  // Lightened colours can pass 255: 220 * 13 / 10 is 286, which would spill into the next byte.
  const auto clamp = [](int v) { return static_cast<std::uint32_t>(std::clamp(v, 0, 255)); };
  return (clamp(r) << 16) | (clamp(g) << 8) | clamp(b);
}

}  // namespace

// Chooses what the map shows and drops the old layout; ShownTreemap makes the new one at the next
// paint. treemapRoot_ is left alone, so the trail can lead back.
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
  // The layout is missing between a change of node and the next paint, and there is then no cell
  // to hit.
  if (treemap_ == nullptr || shownCatalogue_ < 0) return;
  const std::ptrdiff_t at = explore::CellAt(*treemap_, x, y);
  if (at < 0) return;
  const explore::TreemapCell& cell = treemap_->Cells[static_cast<std::size_t>(at)];
  // The tree, the overview and the status follow; the map stays.
  keepTreemap_ = true;
  // A frame stands for its folder and has no file offset. SelectRow runs inside this call and
  // reads keepTreemap_, so the flag must be set around it and cleared after it, or later
  // selections in the tree would no longer move the map.
  Reveal({shownCatalogue_, cell.Node, cell.Frame ? 0 : cell.Offset});
  keepTreemap_ = false;
}

// Goes from the shown node one step toward the cell under the pointer, however deep that cell
// lies. On kNoNode the map stays as it is.
void ExplorerWindow::DescendTreemap(int x, int y) {
  if (treemap_ == nullptr || shownCatalogue_ < 0) return;
  const std::ptrdiff_t at = explore::CellAt(*treemap_, x, y);
  if (at < 0) return;
  const std::uint32_t node =
      explore::ChildToward(rows_.CatalogueAt(shownCatalogue_), treemapNode_,
                           treemap_->Cells[static_cast<std::size_t>(at)].Node);
  if (node != kNoNode) ShowTreemapOf(node);
}

// Takes only the root the tree chose or a node on the trail from it to the shown one; any other
// node is ignored.
void ExplorerWindow::ClimbTreemap(std::uint32_t node) {
  if (shownCatalogue_ < 0 || node == treemapNode_) return;
  // Never above what the tree chose.
  const std::vector<std::uint32_t> trail =
      explore::TrailTo(rows_.CatalogueAt(shownCatalogue_), treemapRoot_, treemapNode_);
  if (node == treemapRoot_ || std::find(trail.begin(), trail.end(), node) != trail.end())
    ShowTreemapOf(node);
}

// Tests the boxes the last PaintTrail stored. A hit only marks the canvas for repainting, so
// trail_ is not rebuilt while this loop runs over it.
void ExplorerWindow::ClickTrail(int x, int y) {
  for (const auto& [box, node] : trail_) {
    if (x >= box.left && x < box.right && y >= box.top && y < box.bottom) ClimbTreemap(node);
  }
}

// The canvas less the two strips: 600 pixels high at 96 dots per inch leave 556, starting at 22. A
// canvas lower than both strips gives a height of 0, not a negative one.
explore::Rect ExplorerWindow::TreemapArea() const {
  RECT client{};
  ::GetClientRect(canvas_, &client);
  const double top = Scaled(kTrailHeight);
  return {0, top, static_cast<double>(client.right),
          std::max(0.0, static_cast<double>(client.bottom - Scaled(kLegendHeight)) - top)};
}

// Gives the kept layout, made again only after a reset or when the area's whole pixel size has
// changed. Without a catalogue it is an empty map. The reference holds until treemap_ is next
// reset or replaced.
const explore::Treemap& ExplorerWindow::ShownTreemap() {
  const explore::Rect area = TreemapArea();
  const int w = static_cast<int>(area.W), h = static_cast<int>(area.H);
  if (treemap_ == nullptr || w != treemapWidth_ || h != treemapHeight_) {
    treemap_ = std::make_unique<explore::Treemap>();
    if (shownCatalogue_ >= 0) {
      explore::TreemapOptions options;
      // The frame header scales with the monitor: 14 becomes 21 at 144 dots per inch. PaintTreemap
      // computes the same height for the names, so both must change together.
      options.Header = std::round(kFrameHeader * dpi_ / 96);
      *treemap_ =
          explore::LayoutTreemap(rows_.CatalogueAt(shownCatalogue_), treemapNode_, area, options);
    }
    treemapWidth_ = w;
    treemapHeight_ = h;
  }
  return *treemap_;
}

// Turns the canvas's messages into calls on the ExplorerWindow passed as the last argument of
// CreateWindowEx. Until WM_NCCREATE has stored that pointer, messages get the default handling.
LRESULT CALLBACK ExplorerWindow::CanvasProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCCREATE) {
    ::SetWindowLongPtrW(
        window, GWLP_USERDATA,
        reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams));
  }
  auto* self = reinterpret_cast<ExplorerWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  // Claims the background as erased: PaintCanvas covers the whole area, and clearing it first
  // would flicker.
  if (message == WM_ERASEBKGND) return 1;
  if (self != nullptr) {
    // Meaningful for the mouse messages only; signed, as the pointer can have negative
    // coordinates.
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
        // The first press of a double-click has already come as WM_LBUTTONDOWN and selected the
        // cell with the map kept, so the cell is still there to descend into. On the trail that
        // press has done the work.
        if (self->tab_ == kTreemap && y >= self->Scaled(kTrailHeight)) self->DescendTreemap(x, y);
        return 0;
      case WM_GETDLGCODE:
        // Asks dialog keyboard handling to leave the arrow keys to the canvas.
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
  // Here the device context comes in w, and the caller owns it, so BeginPaint and EndPaint are not
  // used.
  if (message == WM_PRINTCLIENT && self != nullptr) {
    self->PaintCanvas(reinterpret_cast<HDC>(w));
    return 0;
  }
  if (message == WM_PAINT && self != nullptr) {
    PAINTSTRUCT paint;
    // Also marks the area as painted; without it WM_PAINT would keep coming.
    const HDC dc = ::BeginPaint(window, &paint);
    self->PaintCanvas(dc);
    ::EndPaint(window, &paint);
    return 0;
  }
  return ::DefWindowProcW(window, message, w, l);
}

// Shows in the status line the place and size of what is under the pointer, without selecting it.
void ExplorerWindow::HoverTreemap(int x, int y) {
  if (tab_ != kTreemap || shownCatalogue_ < 0 || treemap_ == nullptr) return;
  const std::ptrdiff_t at = explore::CellAt(*treemap_, x, y);
  if (at < 0) return;
  const explore::TreemapCell& cell = treemap_->Cells[static_cast<std::size_t>(at)];
  const explore::Catalogue& c = rows_.CatalogueAt(shownCatalogue_);
  const explore::RowRef ref{shownCatalogue_, cell.Node, cell.Frame ? 0 : cell.Offset};
  // A frame shows all bytes of its folder, any other cell its own size.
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
  // Made from the window's context, since a new memory context holds a monochrome bitmap and would
  // give a picture without colours.
  const HBITMAP bitmap = ::CreateCompatibleBitmap(dc, area.right, area.bottom);
  // The earlier objects are put back at the end, because a bitmap still selected into a context
  // can't be deleted.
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

// Fills the cells straight into a bitmap's memory, which spares a GDI call for each rectangle,
// copies that to dc, and then draws the texts on top with GDI.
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
  // The pixel memory belongs to this bitmap and goes with it, so nothing may write through bits
  // after DeleteObject.
  const HBITMAP picture = ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (picture == nullptr) return;
  const Pixels pixels{static_cast<std::uint32_t*>(bits), area.right, area.bottom};
  pixels.Fill(0, 0, area.right, area.bottom, Bgr(0x30, 0x30, 0x30));
  // Cells are painted in their order and a frame fills its whole box, so a frame has to come
  // before what lies inside it.
  for (const explore::TreemapCell& cell : map.Cells) {
    const explore::Rect& b = cell.Box;
    if (cell.Frame) {
      // Each level is darker than the one around it: depth 0 gives 0x70 and depth 4 0x30; from
      // depth 5 on it stays at 0x28.
      const int shade = std::max(0x28, 0x70 - 0x10 * cell.Depth);
      pixels.Fill(b.X, b.Y, b.W, b.H, Bgr(shade, shade, shade + 8));
      continue;
    }
    const explore::Rgb c = explore::KeyColour(cell.Key);
    pixels.Fill(b.X, b.Y, b.W, b.H, Bgr(c.R, c.G, c.B));
    // In a smaller cell the edges would leave little or nothing of its colour.
    if (b.W >= 4 && b.H >= 4) {
      // A light and a dark edge, so neighbours of one colour stay apart.
      const std::uint32_t light = Bgr(c.R * 13 / 10, c.G * 13 / 10, c.B * 13 / 10);
      // A component of 100 gives 130 in the light edge and 62 in the dark one.
      const std::uint32_t dark = Bgr(c.R * 10 / 16, c.G * 10 / 16, c.B * 10 / 16);
      pixels.Fill(b.X, b.Y, b.W, 1, light);
      pixels.Fill(b.X, b.Y, 1, b.H, light);
      pixels.Fill(b.X, b.Y + b.H - 1, b.W, 1, dark);
      pixels.Fill(b.X + b.W - 1, b.Y, 1, b.H, dark);
    }
  }
  // The trail's strip above the map and the legend's below it.
  const int legend = Scaled(kLegendHeight);
  // Drawn after the cells, so that whatever rounding pushed into the strips is covered.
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
      // A name needs a frame wider than 40 scaled pixels and higher than two headers, so that some
      // of the contents still shows below it.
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
  // At most one entry more than there are key colours; that last one stands for "other". Swatches
  // use the same KeyColour as the cells, which keeps the two in step.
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
    // The next entry starts after the swatch, the measured text and a space, so entries are as
    // wide as their names; the loop stops when too little width is left.
    x += Scaled(16) + extent.cx + Scaled(12);
  }
}

// Draws the names and stores their boxes in trail_ for ClickTrail. The off-screen picture has the
// canvas's origin, so the boxes can be compared with mouse positions directly.
void ExplorerWindow::PaintTrail(HDC dc, const RECT& area) {
  // "catalogue / disc / folder": each name climbs back to it when clicked.
  trail_.clear();
  if (shownCatalogue_ < 0) return;
  const explore::Catalogue& catalogue = rows_.CatalogueAt(shownCatalogue_);
  std::vector<std::pair<std::wstring, std::uint32_t>> names;
  // The catalogue's name leads only when the tree chose the catalogue itself; below a disc or
  // folder chosen there, the map can't climb that far.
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
    // Cut at the canvas's edge, where a long name gets an ellipsis.
    const RECT box{x, 0, std::min<LONG>(area.right, x + extent.cx + 1), height};
    // Names to climb to look like links; the shown one does not.
    ::SetTextColor(dc, last ? RGB(0x20, 0x20, 0x20) : RGB(0x06, 0x45, 0xad));
    TextIn(dc, box, names[i].first, DT_LEFT | DT_VCENTER);
    // The last name is what the map shows already, so it gets no box to click.
    if (!last) trail_.emplace_back(box, names[i].second);
    x = box.right;
  }
}

}  // namespace kvb::win32
