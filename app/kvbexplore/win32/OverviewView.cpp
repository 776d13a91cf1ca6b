// The explorer's overview on Windows: the report's figures of the selected
// catalogue, disc or folder (explore/figures.h) and its charts, painted with
// GDI on the canvas it shares with the treemap.
#include "app/kvbexplore/win32/ExplorerWindow.h"

#include <algorithm>

#include "app/kvbexplore/win32/Painting.h"
#include "stats/sizetext.h"

namespace kvb::win32 {

using explore::kNoNode;
using explore::SeriesPoint;

namespace {

// One chart: its title at the top, then a bar per point, across (labels at
// the left) or upright (labels below); values by `bytes` as sizes.
void DrawBars(HDC dc, const RECT& box, const std::wstring& title,
              const std::vector<SeriesPoint>& points, bool across, bool bytes, int dpi) {
  // Chart sizes are given for 96 dots per inch: 18 becomes 27 at 144.
  const auto scaled = [dpi](int pixels) { return ::MulDiv(pixels, dpi, 96); };
  ::SetTextColor(dc, RGB(0x20, 0x20, 0x20));
  // The title is drawn before the check for points, so a chart without data still says what it
  // would show.
  TextIn(dc, {box.left, box.top, box.right, box.top + scaled(18)}, title, DT_LEFT);
  if (points.empty()) return;
  // Starting at 1 keeps the divisions below from dividing by zero when every value is 0.
  std::uint64_t most = 1;
  for (const SeriesPoint& p : points) most = std::max(most, p.Value);
  const auto valueText = [bytes](std::uint64_t v) {
    return Wide(bytes ? SizeToText(static_cast<std::int64_t>(v)) : explore::CountText(v));
  };
  const HBRUSH bar = ::CreateSolidBrush(RGB(0x1f, 0x77, 0xb4));
  const int top = box.top + scaled(20);
  const int n = static_cast<int>(points.size());
  if (across) {
    // The width is shared between label, bar and number: a box 600 wide at 96 dots per inch gives
    // 150 to labels, 70 to values, 8 to spacing and leaves 372 for the longest bar.
    const int labelWidth = (box.right - box.left) / 4;
    const int valueWidth = scaled(70);
    const int room = std::max<LONG>(1, box.right - box.left - labelWidth - valueWidth - 8);
    // Whole pixels per bar: 200 pixels for 12 points give 16 each, and the last 8 stay empty.
    const int step = std::max<LONG>(1, (box.bottom - top) / n);
    // Texts where there is room for them: every k-th bar when the bars are
    // thinner than a line (many discs), centred on their bar.
    TEXTMETRICW metrics{};
    ::GetTextMetricsW(dc, &metrics);
    const int line = std::max<int>(1, metrics.tmHeight);
    // Rounded up, so that labelled bars lie at least one text line apart: a line of 16 with a step
    // of 5 gives 4, and texts stand at bars 0, 4, 8 and so on.
    const int every = (line + step - 1) / step;
    for (int i = 0; i < n; ++i) {
      const int y = top + i * step;
      const SeriesPoint& point = points[static_cast<std::size_t>(i)];
      // Multiplied as doubles, because a byte count times the width could overflow an integer; the
      // largest value gets the full room.
      const int length =
          static_cast<int>(static_cast<double>(point.Value) * room / static_cast<double>(most));
      // At least one pixel wide, so even a value of 0 leaves a mark.
      RECT r{box.left + labelWidth, y + 2, box.left + labelWidth + std::max(1, length),
             y + std::max(3, step - 2)};
      ::FillRect(dc, &r, bar);
      if (i % every != 0) continue;
      // The text box may be taller than its bar; the bars skipped above leave the room for it.
      const int middle = y + step / 2, textTop = middle - line / 2;
      TextIn(dc, {box.left, textTop, box.left + labelWidth - 4, textTop + line}, Wide(point.Label),
             DT_RIGHT | DT_VCENTER);
      TextIn(dc, {r.right + 4, textTop, box.right, textTop + line}, valueText(point.Value),
             DT_LEFT | DT_VCENTER);
    }
  } else {
    const int labelHeight = scaled(16);
    // Upright bars stand on this line and grow towards the top, with their labels below it.
    const int bottom = box.bottom - labelHeight;
    const int step = std::max<LONG>(1, (box.right - box.left) / n);
    // Labels where there is room for them: every k-th.
    const int every = std::max(1, scaled(48) / step);
    for (int i = 0; i < n; ++i) {
      const int x = box.left + i * step;
      const SeriesPoint& point = points[static_cast<std::size_t>(i)];
      // There is no minimum here, unlike the bars across: a value of 0 gives an empty rectangle
      // and no bar.
      const int height = static_cast<int>(static_cast<double>(point.Value) * (bottom - top) /
                                          static_cast<double>(most));
      RECT r{x + 1, bottom - height, x + std::max(2, step - 1), bottom};
      ::FillRect(dc, &r, bar);
      if (i % every == 0) {
        // The box ends where the next labelled bar begins, so a long label is cut there instead of
        // running into its neighbour.
        TextIn(dc, {x, bottom, x + step * every, box.bottom}, Wide(point.Label), DT_LEFT | DT_TOP);
      }
    }
  }
  ::DeleteObject(bar);
}

}  // namespace

// Gathers the figures on first use and keeps them until SelectRow drops them for another
// selection, so repainting does not count again. The result is null while no catalogue is shown;
// otherwise it belongs to figures_ and must not be held past its reset.
const explore::Figures* ExplorerWindow::ShownFigures() {
  if (shownCatalogue_ < 0) return nullptr;
  if (figures_ == nullptr) {
    figures_ = std::make_unique<explore::Figures>(
        explore::GatherFigures(rows_.CatalogueAt(shownCatalogue_), shownNode_));
  }
  return figures_.get();
}

// Works from the top down: the title, one line per report entry, then three rows of charts in
// whatever height is left, so a longer report makes the charts lower.
void ExplorerWindow::PaintOverview(HDC dc, const RECT& area) {
  ::FillRect(dc, &area, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
  const explore::Figures* figures = ShownFigures();
  ::SetTextColor(dc, RGB(0x20, 0x20, 0x20));
  if (figures == nullptr) {
    Text(dc, Scaled(12), Scaled(12), L"No catalogue is open.");
    return;
  }
  const explore::Catalogue& catalogue = rows_.CatalogueAt(shownCatalogue_);
  // kNoNode stands for the catalogue itself, which has no node to take a name from; its row in the
  // tree gives it.
  const std::string title = shownNode_ == kNoNode
                                ? rows_.Facts(rows_.Find({shownCatalogue_, kNoNode, 0})).Name
                                : explore::Utf8(catalogue.NodeName(shownNode_));
  // The bold font serves the title alone. It is put back before the metrics are read, so the line
  // height below is that of the report's font.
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
  // Without files there is nothing to chart, and only the report is shown.
  if (figures->Files == 0) return;
  // Below the report: extensions by bytes and by files; the sizes; the years
  // and the bytes per disc.
  const int top = y + Scaled(8), gap = Scaled(16);
  const int width = area.right - Scaled(24);
  // The minimum keeps the chart boxes from getting a negative height when the report takes up the
  // canvas.
  const int height = std::max<LONG>(Scaled(60), area.bottom - top - Scaled(8));
  // With a height of 632 and a gap of 16 each row is 200 high, and the rows start 0, 216 and 432
  // below the top.
  const int half = (width - gap) / 2, third = (height - 2 * gap) / 3;
  // Gives the box at a column (0 or 1) and row (0 to 2); a span of 2 takes the full width, the gap
  // between the columns included.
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
  // Only the lower bound is kept, to fit under narrow bars: "10-19" becomes "10". A label without
  // a hyphen stays whole, since find then gives npos.
  for (SeriesPoint& point : sizes) point.Label = point.Label.substr(0, point.Label.find('-'));
  DrawBars(dc, box(0, 1, 2), L"Files by size (bytes, from each label up to the next)", sizes, false,
           false, dpi_);
  // Without figures per disc the years take the whole bottom row.
  const bool discs = !figures->PerDisc.empty();
  DrawBars(dc, box(0, 2, discs ? 1 : 2), L"Files by year of their stamp",
           explore::YearSeries(*figures), false, false, dpi_);
  if (discs) {
    DrawBars(dc, box(1, 2, 1), L"Bytes per disc", explore::DiscSeries(catalogue, *figures), true,
             true, dpi_);
  }
}

}  // namespace kvb::win32
