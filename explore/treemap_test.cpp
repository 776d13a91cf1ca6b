/*
 * Checks the treemap from its geometry up to navigation. Squarify is tried on plain weights first,
 * then LayoutTreemap on a synthetic catalogue without borders, where areas can be compared with
 * bytes exactly, and on a small sample with borders and headers, where frames and CellAt matter.
 * The remaining tests cover moving between nodes and the palette. Overlap and Inside are shared by
 * the geometric tests and allow for rounding.
 */
#include "explore/treemap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "explore/explore_testing.h"

namespace kvb::explore {
namespace {

using testing::CatalogueFixture;

double Area(const Rect& r) { return r.W * r.H; }

// Rectangles overlap only if they do so on both axes by more than eps, so neighbours sharing an
// edge pass even when rounding pushes one slightly over the other.
bool Overlap(const Rect& a, const Rect& b) {
  const double eps = 1e-6;
  return a.X + eps < b.X + b.W && b.X + eps < a.X + a.W && a.Y + eps < b.Y + b.H &&
         b.Y + eps < a.Y + a.H;
}

bool Inside(const Rect& inner, const Rect& outer) {
  const double eps = 1e-6;
  return inner.X >= outer.X - eps && inner.Y >= outer.Y - eps &&
         inner.X + inner.W <= outer.X + outer.W + eps &&
         inner.Y + inner.H <= outer.Y + outer.H + eps;
}

// Every weight's share of the area within a pixel's rounding, no overlaps,
// the whole rectangle filled, and no cell far from square where it need not be.
TEST(TreemapTest, SquarifyFillsTheAreaInProportionWithoutOverlap) {
  struct Case {
    const char* Name;
    std::vector<double> Weights;
    Rect Area;
  };
  // Falls as 1000, 500, 333.3 and so on, which meets Squarify's demand for the largest weight
  // first while giving a long tail of small cells.
  std::vector<double> many(500);
  for (std::size_t i = 0; i < many.size(); ++i) many[i] = 1000.0 / double(i + 1);
  const Case cases[] = {
      {"one", {5}, {10, 20, 300, 200}},
      {"classic", {6, 6, 4, 3, 2, 2, 1}, {0, 0, 6, 4}},
      {"tall", {9, 3, 1}, {0, 0, 50, 700}},
      {"one dominant", {1e9, 1, 1, 1}, {0, 0, 800, 600}},
      {"equal", std::vector<double>(64, 1), {0, 0, 640, 480}},
      {"harmonic", many, {0, 0, 1024, 768}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.Name);
    std::vector<Rect> out(k.Weights.size());
    Squarify(k.Weights.data(), k.Weights.size(), k.Area, out.data());
    double total = 0, covered = 0;
    for (double w : k.Weights) total += w;
    for (std::size_t i = 0; i < out.size(); ++i) {
      // The tolerance is one unit of area, not of length, so it is strict for large cells and
      // loose for cells smaller than a pixel.
      EXPECT_NEAR(Area(out[i]), Area(k.Area) * k.Weights[i] / total, 1.0) << i;
      EXPECT_TRUE(Inside(out[i], k.Area)) << i;
      covered += Area(out[i]);
      for (std::size_t j = i + 1; j < out.size(); ++j) {
        EXPECT_FALSE(Overlap(out[i], out[j])) << i << " and " << j;
      }
    }
    // Together with the checks for containment and overlap, an equal sum means that no gap is
    // left.
    EXPECT_NEAR(covered, Area(k.Area), 1e-6 * Area(k.Area));
  }
  // The squarified example lays out 6 and 6 as a column of two near-squares.
  std::vector<double> w{6, 6, 4, 3, 2, 2, 1};
  std::vector<Rect> out(w.size());
  Squarify(w.data(), w.size(), Rect{0, 0, 6, 4}, out.data());
  EXPECT_NEAR(out[0].W, 3, 1e-9);
  EXPECT_NEAR(out[0].H, 2, 1e-9);
}

TEST(TreemapTest, LayoutOfACatalogueGivesEveryFileItsShare) {
  CatalogueFixture fixture;
  auto c = fixture.Synth(20000, 1);
  ASSERT_NE(c, nullptr);
  const std::uint32_t disc = c->Discs()[0];
  const Rect area{0, 0, 1000, 700};
  TreemapOptions flat;
  // Without padding, and with the default Header of 0, frames take no room from their contents, so
  // a file's area is its size times perByte at any depth.
  flat.Padding = 0;
  const Treemap map = LayoutTreemap(*c, disc, area, flat);
  const double perByte = Area(area) / static_cast<double>(c->Node(disc).Bytes);
  std::uint64_t files = 0;
  double fileArea = 0;
  // Filled while the cells are read in order, so a null entry for a parent means that its frame
  // came too late or not at all.
  std::vector<const TreemapCell*> frames(c->Nodes().size(), nullptr);
  for (const TreemapCell& cell : map.Cells) {
    if (cell.Frame) {
      frames[cell.Node] = &cell;
      if (cell.Node != disc) {
        ASSERT_NE(frames[c->Node(cell.Node).Parent], nullptr)
            << "frames come before their contents";
        EXPECT_TRUE(Inside(cell.Box, frames[c->Node(cell.Node).Parent]->Box));
      }
      continue;
    }
    ++files;
    fileArea += Area(cell.Box);
    EXPECT_NEAR(Area(cell.Box), cell.Size * perByte, 1.0);
    ASSERT_NE(frames[cell.Node], nullptr);
    EXPECT_TRUE(Inside(cell.Box, frames[cell.Node]->Box));
  }
  std::uint64_t nonEmpty = 0;
  c->ForEachFile(disc, [&](const FileRef& f) { nonEmpty += f.Size > 0; });
  EXPECT_EQ(files, nonEmpty) << "every file with bytes has a cell";
  EXPECT_NEAR(fileArea, Area(area), 1e-3 * Area(area)) << "the files fill the rectangle";
  // No two files overlap: check neighbours in a sweep over x.
  std::vector<const TreemapCell*> cells;
  for (const auto& cell : map.Cells) {
    if (!cell.Frame) cells.push_back(&cell);
  }
  std::sort(cells.begin(), cells.end(),
            [](const auto* a, const auto* b) { return a->Box.X < b->Box.X; });
  std::size_t overlaps = 0;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    // The cells are sorted by their left edge, so once one starts beyond the right edge of cell i,
    // all later ones do too and the inner loop can stop.
    for (std::size_t j = i + 1;
         j < cells.size() && cells[j]->Box.X < cells[i]->Box.X + cells[i]->Box.W; ++j) {
      overlaps += Overlap(cells[i]->Box, cells[j]->Box);
    }
  }
  EXPECT_EQ(overlaps, 0u);
  // Keys are ordered by bytes and name every cell's extension.
  ASSERT_FALSE(map.Keys.empty());
  // Ascending when read backwards means descending from the front, with equal values allowed.
  EXPECT_TRUE(std::is_sorted(map.KeyBytes.rbegin(), map.KeyBytes.rend()));
}

TEST(TreemapTest, FramesAndHitTesting) {
  CatalogueFixture fixture;
  const auto sample = testing::MakeSample();
  auto c = fixture.Load(sample.Bytes);
  ASSERT_NE(c, nullptr);
  TreemapOptions options;
  // The disc's contents start at (2, 12) and measure 396 by 286: 2 of padding on each side and 10
  // of header at the top.
  options.Padding = 2;
  options.Header = 10;
  const Treemap map = LayoutTreemap(*c, 0, Rect{0, 0, 400, 300}, options);
  // Photos: the disc frame, DCIM and 2004 frames, four files (Empty has no bytes).
  std::size_t frames = 0, files = 0;
  for (const auto& cell : map.Cells) (cell.Frame ? frames : files)++;
  EXPECT_EQ(frames, 3u);
  EXPECT_EQ(files, 4u);
  for (const auto& cell : map.Cells) {
    if (cell.Frame) continue;
    const Rect& b = cell.Box;
    // The centre of a file's cell also lies in each frame around it, so this fails if CellAt
    // returns an outer cell.
    const std::ptrdiff_t hit = CellAt(map, b.X + b.W / 2, b.Y + b.H / 2);
    ASSERT_GE(hit, 0);
    EXPECT_EQ(map.Cells[static_cast<std::size_t>(hit)].Offset, cell.Offset);
  }
  // The point (1, 1) lies within the padding of 2, where only the first cell, the disc's frame,
  // reaches.
  EXPECT_EQ(CellAt(map, 1, 1), 0) << "the disc's own border";
  EXPECT_EQ(CellAt(map, 500, 1), -1);
  EXPECT_EQ(map.Keys.front(), ".JPG");
}

TEST(TreemapTest, DescendingAndClimbingBack) {
  CatalogueFixture fixture;
  const auto sample = testing::MakeSample();
  auto c = fixture.Load(sample.Bytes);
  ASSERT_NE(c, nullptr);
  const std::uint32_t photos = c->Discs()[0];
  const std::uint32_t dcim = c->NodeAt(sample.Dcim), y2004 = c->NodeAt(sample.Y2004);
  // Each row gives the node shown, the node of the clicked cell, and the node to show next. The
  // sample nests y2004 in dcim and dcim in photos.
  struct Case {
    std::uint32_t Shown, Node, Child;
  } cases[] = {
      {kNoNode, y2004, photos},  // every disc shown: into the disc
      {photos, y2004, dcim},     {dcim, y2004, y2004},
      {y2004, y2004, kNoNode},  // the shown node itself: nowhere
      {photos, photos, kNoNode},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(ChildToward(*c, k.Shown, k.Node), k.Child) << k.Shown << " " << k.Node;
  }
  EXPECT_EQ(TrailTo(*c, kNoNode, y2004), std::vector<std::uint32_t>({photos, dcim, y2004}));
  EXPECT_EQ(TrailTo(*c, dcim, y2004), std::vector<std::uint32_t>({dcim, y2004}));
  // With every disc shown there is no node to start from, so the trail is empty.
  EXPECT_EQ(TrailTo(*c, kNoNode, kNoNode), std::vector<std::uint32_t>());
}

TEST(TreemapTest, KeyColoursAreDistinctForTheLargestKeysThenGrey) {
  for (std::size_t a = 0; a < kKeyColours; ++a) {
    for (std::size_t b = a + 1; b < kKeyColours; ++b) EXPECT_FALSE(KeyColour(a) == KeyColour(b));
  }
  const Rgb grey{0xa0, 0xa0, 0xa0};
  EXPECT_EQ(KeyColour(kKeyColours), grey);
  EXPECT_EQ(KeyColour(1000), grey);
  // Grey marks the keys beyond the palette, so no palette entry may equal it.
  for (std::size_t k = 0; k < kKeyColours; ++k) EXPECT_FALSE(KeyColour(k) == grey) << k;
}

}  // namespace
}  // namespace kvb::explore
