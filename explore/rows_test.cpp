/*
 * Checks the explorer's tree rows, and the texts of their cells, against a small sample catalogue
 * and hand-made figures. The TreeRowsTest cases start from one closed catalogue row; after
 * opening, closing, replacing or sorting they compare the whole list from Shown, so order, depth
 * and open state are checked together. Row finds rows by name among the visible ones, so a test
 * has to open rows from the top down. The RowTexts cases need no tree: they hand figures, walk
 * results or disc data straight to the functions that make texts, widths and sort order.
 */
#include "explore/rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "explore/explore_testing.h"
#include "explore/warning.h"
#include "stats/sizetext.h"
#include "store/kvb_discfacts.h"
#include "store/kvbdef.h"
#include "writer/kvbwriter.h"

namespace kvb::explore {
namespace {

using testing::CatalogueFixture;
using testing::Day;
using testing::MakeSample;

// The visible rows as "depth name" lines, with '+' before an open row.
std::vector<std::string> Shown(const TreeRows& rows) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < rows.Size(); ++i) {
    out.push_back(std::to_string(rows.At(i).Depth) + (rows.At(i).Expanded ? "+" : " ") +
                  rows.Facts(i).Name);
  }
  return out;
}

class TreeRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sample_ = MakeSample();
    catalogue_ = fixture_.Load(sample_.Bytes);
    // A fatal failure in SetUp keeps the test body from running, so no test goes on with an empty
    // tree.
    ASSERT_NE(catalogue_, nullptr);
    rows_.AddCatalogue(catalogue_, "c.kvb");
  }
  // The first visible row of that name. Where several catalogues hold the same discs, a test uses
  // Find with a RowRef instead, since a name would lead to the topmost one.
  std::size_t Row(const std::string& name) const {
    for (std::size_t i = 0; i < rows_.Size(); ++i) {
      if (rows_.Facts(i).Name == name) return i;
    }
    // ADD_FAILURE marks the test failed but lets it run on; the fatal macros cannot be used in a
    // function that returns a value.
    ADD_FAILURE() << "no row " << name;
    return rows_.Size();
  }

  CatalogueFixture fixture_;
  testing::Sample sample_;
  std::shared_ptr<Catalogue> catalogue_;
  TreeRows rows_;
};

TEST_F(TreeRowsTest, OpensOnDemandLargestFirst) {
  ASSERT_EQ(Shown(rows_), std::vector<std::string>({"0 c.kvb"}));
  EXPECT_TRUE(rows_.Expand(0));
  EXPECT_FALSE(rows_.Expand(0));
  // Read from the row rather than written out, because the catalogue supplies the name shown for a
  // nameless disc.
  const std::string third = rows_.Facts(1).Name;  // the disc without a name
  EXPECT_EQ(Shown(rows_),
            std::vector<std::string>({"0+c.kvb", "1 " + third, "1 Music", "1 Photos"}));

  // A disc's folders and files mixed, by size; files are read only now.
  EXPECT_TRUE(rows_.Expand(Row("Photos")));
  // Photos holds 457 bytes, 7 of them in notes.txt, so DCIM comes first and the empty folder, with
  // nothing to add up, comes last.
  EXPECT_EQ(Shown(rows_), std::vector<std::string>({"0+c.kvb", "1 " + third, "1 Music", "1+Photos",
                                                    "2 DCIM", "2 notes.txt", "2 Empty"}));
  EXPECT_TRUE(rows_.At(Row("notes.txt")).Ref.IsFile());
  EXPECT_EQ(rows_.At(Row("notes.txt")).Ref.File, sample_.Notes);
  // Nothing to open below an empty folder or a file.
  EXPECT_FALSE(rows_.At(Row("Empty")).Expandable);
  EXPECT_FALSE(rows_.Expand(Row("Empty")));
  EXPECT_FALSE(rows_.Expand(Row("notes.txt")));
}

TEST_F(TreeRowsTest, ClosingHidesTheSubtreeAndReopeningRestoresIt) {
  rows_.Expand(0);
  rows_.Expand(Row("Photos"));
  rows_.Expand(Row("DCIM"));
  const std::vector<std::string> open = Shown(rows_);
  EXPECT_EQ(open.size(), 10u);  // 3 discs, DCIM's 2004, a.jpg, b.JPG, notes.txt, Empty

  EXPECT_TRUE(rows_.Collapse(Row("Photos")));
  EXPECT_FALSE(rows_.Collapse(Row("Photos")));
  // What is left is the catalogue and its three discs; the six rows below Photos went together,
  // DCIM's own children included.
  EXPECT_EQ(rows_.Size(), 4u);
  const RowRef dcim{0, catalogue_->NodeAt(sample_.Dcim), 0};
  // Find sees visible rows only, so a folder under a closed disc gives Size() although the
  // catalogue still holds it.
  EXPECT_EQ(rows_.Find(dcim), rows_.Size());
  // DCIM was left open: it opens again with Photos.
  rows_.Expand(Row("Photos"));
  EXPECT_EQ(Shown(rows_), open);
  EXPECT_TRUE(rows_.Collapse(0));
  EXPECT_EQ(rows_.Size(), 1u);
}

TEST_F(TreeRowsTest, RevealOpensWhatStandsAbove) {
  const Catalogue& c = *catalogue_;
  const std::uint32_t y2004 = c.NodeAt(sample_.Y2004);
  const std::uint32_t setup = c.NodeAt(sample_.Setup);
  // A file deep down: the catalogue, its disc and both folders open.
  const RowRef file{0, c.NodeAt(sample_.Dcim), 0};
  std::size_t row = rows_.Reveal({0, setup, sample_.Iso});
  ASSERT_LT(row, rows_.Size());
  EXPECT_EQ(rows_.Facts(row).Name, "disk1.iso");
  row = rows_.Reveal({0, y2004, 0});
  ASSERT_LT(row, rows_.Size());
  EXPECT_EQ(rows_.Facts(row).Name, "2004");
  EXPECT_FALSE(rows_.At(row).Expanded) << "the row itself stays as it was";
  EXPECT_TRUE(rows_.At(rows_.Find(file)).Expanded);
  // Revealing what shows already changes nothing.
  const std::vector<std::string> before = Shown(rows_);
  // A catalogue's row has nothing above it to open, and the only catalogue stands at row 0.
  EXPECT_EQ(rows_.Reveal({0, kNoNode, 0}), 0u);
  EXPECT_EQ(Shown(rows_), before);
  // Rows that are not there.
  EXPECT_EQ(rows_.Reveal({1, kNoNode, 0}), rows_.Size());
  // One past the last node, the smallest number that no node of this catalogue has.
  EXPECT_EQ(rows_.Reveal({0, static_cast<std::uint32_t>(c.Nodes().size()), 0}), rows_.Size());
}

TEST_F(TreeRowsTest, ANewReadingKeepsWhatWasOpenByName) {
  rows_.Expand(0);
  rows_.Expand(Row("Photos"));
  rows_.Expand(Row("DCIM"));
  rows_.Expand(Row("Music"));
  // The file changed: a disc before Photos, so every node's number moves;
  // Music is gone.
  writer::DataSetBuilder b;
  b.Disc(true, 0, testing::NameData("New"));
  b.File("n.txt", 1);
  b.EndDisc();
  b.Disc(true, 0, testing::NameData("Photos"));
  b.Folder("DCIM");
  b.File("a.jpg", 100);
  b.EndFolder();
  b.Folder("Other");
  b.File("o.txt", 1);
  b.EndFolder();
  b.EndDisc();
  // The row keeps the name c.kvb although the new reading comes from d.kvb: ReplaceCatalogue takes
  // no name. Photos now has 101 bytes and New has 1, so Photos stands first even though New was
  // written before it; Other was not there before and starts closed.
  rows_.ReplaceCatalogue(0, fixture_.Load(b.Take(), "d.kvb"));
  EXPECT_EQ(Shown(rows_), std::vector<std::string>(
                              {"0+c.kvb", "1+Photos", "2+DCIM", "3 a.jpg", "2 Other", "1 New"}));
}

TEST_F(TreeRowsTest, RemovingACatalogueKeepsTheOthersAsTheyWere) {
  rows_.AddCatalogue(fixture_.Load(sample_.Bytes, "b.kvb"), "b.kvb");
  rows_.AddCatalogue(fixture_.Load(sample_.Bytes, "c2.kvb"), "c2.kvb");
  rows_.Expand(rows_.Find({2, kNoNode, 0}));
  // All three catalogues are loaded from the same bytes, so a node number taken from the first one
  // also fits the third. Its first disc is Photos.
  rows_.Expand(rows_.Find({2, catalogue_->Discs()[0], 0}));
  rows_.Expand(0);
  rows_.RemoveCatalogue(1);
  ASSERT_EQ(rows_.CatalogueCount(), 2u);
  const std::vector<std::string> shown = Shown(rows_);
  const std::string third = rows_.Facts(1).Name;
  EXPECT_EQ(shown, std::vector<std::string>({"0+c.kvb", "1 " + third, "1 Music", "1 Photos",
                                             "0+c2.kvb", "1 " + third, "1 Music", "1+Photos",
                                             "2 DCIM", "2 notes.txt", "2 Empty"}));
  // The open state is kept by catalogue number, so what was open under 2 has to move to 1 together
  // with the catalogue.
  EXPECT_EQ(rows_.At(rows_.Find({1, kNoNode, 0})).Ref.Catalogue, 1);
  rows_.RemoveCatalogue(0);
  // Zero again, because the remaining catalogue moved up when the first was taken away.
  rows_.RemoveCatalogue(0);
  EXPECT_EQ(rows_.Size(), 0u);
}

TEST_F(TreeRowsTest, SortingReordersSiblingsAndKeepsWhatIsOpen) {
  rows_.Expand(0);
  rows_.Expand(Row("Photos"));
  rows_.SortBy(Column::Name, false);
  // Row 1 after the sort as well: the name shown for the nameless disc comes before Music by
  // letters.
  const std::string third = rows_.Facts(1).Name;
  EXPECT_EQ(Shown(rows_), std::vector<std::string>({"0+c.kvb", "1 " + third, "1 Music", "1+Photos",
                                                    "2 DCIM", "2 Empty", "2 notes.txt"}));
  rows_.SortBy(Column::Size, false);
  // Smallest first at each level: Photos with 457 bytes leads the discs, and inside it come Empty,
  // notes.txt with 7 bytes, then DCIM. Rows below an open one move along with it.
  EXPECT_EQ(Shown(rows_), std::vector<std::string>({"0+c.kvb", "1+Photos", "2 Empty", "2 notes.txt",
                                                    "2 DCIM", "1 Music", "1 " + third}));
  EXPECT_EQ(rows_.SortColumn(), Column::Size);
  EXPECT_FALSE(rows_.Descending());
}

TEST_F(TreeRowsTest, FactsOfEachKindOfRow) {
  rows_.Expand(0);
  rows_.Expand(Row("Photos"));
  const RowFacts catalogue = rows_.Facts(0);
  EXPECT_EQ(catalogue.Bytes, 9457u);
  EXPECT_EQ(catalogue.Files, 8u);
  // DCIM, 2004, Empty and Setup; the three discs are not counted as folders.
  EXPECT_EQ(catalogue.Folders, 4u);
  EXPECT_EQ(catalogue.Newest, static_cast<std::uint32_t>(Day(2005, 1, 2)));
  // A catalogue has no row around it, so its own 9457 bytes serve as ParentBytes and its share is
  // the whole.
  EXPECT_DOUBLE_EQ(catalogue.Share(), 1.0);

  const RowFacts photos = rows_.Facts(Row("Photos"));
  EXPECT_EQ(photos.Bytes, 457u);
  EXPECT_EQ(photos.ParentBytes, 9457u);
  const RowFacts notes = rows_.Facts(Row("notes.txt"));
  EXPECT_TRUE(notes.IsFile);
  EXPECT_EQ(notes.Bytes, 7u);
  EXPECT_EQ(notes.ParentBytes, 457u);
  EXPECT_EQ(notes.Newest, static_cast<std::uint32_t>(Day(2003, 3, 3)));
}

TEST_F(TreeRowsTest, LocationsFromTheDiscDown) {
  const Catalogue& c = *catalogue_;
  const std::uint32_t y2004 = c.NodeAt(sample_.Y2004);
  const std::uint32_t setup = c.NodeAt(sample_.Setup);
  EXPECT_EQ(LocationText(c, {0, kNoNode, 0}), "");
  EXPECT_EQ(LocationText(c, {0, c.Discs()[0], 0}), "Photos");
  EXPECT_EQ(LocationText(c, {0, y2004, 0}), "Photos / DCIM / 2004");
  // The nameless disc again: its shown name is asked of the catalogue and turned into UTF-8, as
  // LocationText has to give it.
  EXPECT_EQ(LocationText(c, {0, setup, sample_.Iso}),
            Utf8(c.NodeName(c.DiscOf(setup))) + " / Setup / disk1.iso");
}

TEST(RowTexts, CellsOfFoldersAndFiles) {
  // The texts below are written with a point; setting the separator here keeps them from hanging
  // on what was set before.
  SetDecimalSeparator('.');
  RowFacts folder;
  folder.Name = "Caf\xC3\xA9";
  folder.Bytes = 1536;
  // 12288 bytes, of which 1536 are one eighth: 12.5%. The size itself is 1536 / 1024 = 1.50 Kb.
  folder.ParentBytes = 3072 * 4;
  folder.Files = 1234567;
  folder.Folders = 999;
  folder.Newest = static_cast<std::uint32_t>(Day(2004, 6, 15));
  // The file keeps the folder's counts, so its blank Files and Folders cells come from IsFile and
  // not from zeros. With ParentBytes 0, Share gives 0.0 instead of dividing.
  RowFacts file = folder;
  file.IsFile = true;
  file.Newest = 0;
  file.ParentBytes = 0;
  struct Case {
    const RowFacts* Facts;
    Column Col;
    const char* Text;
  } cases[] = {
      {&folder, Column::Name, "Caf\xC3\xA9"}, {&folder, Column::Size, "1.50 Kb"},
      {&folder, Column::Share, "12.5%"},      {&folder, Column::Files, "1,234,567"},
      {&folder, Column::Folders, "999"},      {&folder, Column::Newest, "2004-06-15"},
      {&file, Column::Share, "0.0%"},         {&file, Column::Files, ""},
      {&file, Column::Folders, ""},           {&file, Column::Newest, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CellText(*c.Facts, c.Col), c.Text) << ColumnTitle(c.Col);
  }
  EXPECT_EQ(CountText(0), "0");
  EXPECT_EQ(CountText(1000), "1,000");
  // The largest 64-bit value, the longest text CountText has to make: seven groups.
  EXPECT_EQ(CountText(18446744073709551615u), "18,446,744,073,709,551,615");
}

TEST(RowTexts, NameColumnTakesTheRoom) {
  // Each width is room less others plus slack, raised to the minimum: 600 - 350 + 80 = 330, while
  // 300 - 350 = -50 becomes 120.
  struct Case {
    int Room, Others, Slack, Minimum, Width;
  } cases[] = {
      {600, 350, 0, 120, 250},    // the room left
      {600, 350, 80, 120, 330},   // dragged wider: the tree scrolls
      {600, 350, -60, 120, 190},  // dragged narrower
      {300, 350, 0, 120, 120},    // a narrow tree keeps names readable
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NameColumnWidth(c.Room, c.Others, c.Slack, c.Minimum), c.Width)
        << c.Room << " " << c.Slack;
  }
}

TEST(RowTexts, SortKeys) {
  RowFacts a, b;
  a.Name = "b.JPG";
  b.Name = "a.jpg";
  EXPECT_TRUE(SortsBefore(b, a, Column::Name));
  EXPECT_FALSE(SortsBefore(a, b, Column::Name));
  a.Name = "README";
  b.Name = "notes.txt";
  // By plain byte values the capital R would come before the small n and README would be first.
  EXPECT_TRUE(SortsBefore(b, a, Column::Name));  // letter case ignored
  // The share sorts by bytes, whatever the parents.
  a.Bytes = 10;
  a.ParentBytes = 10;
  b.Bytes = 20;
  b.ParentBytes = 1000;
  EXPECT_TRUE(SortsBefore(a, b, Column::Share));
  EXPECT_TRUE(SortsBefore(a, b, Column::Size));
  a.Newest = 5;
  // b has no stamp; its 0 sorts before any real one.
  EXPECT_TRUE(SortsBefore(b, a, Column::Newest));
}

TEST(RowTexts, WarningsOfCataloguesNotReadWhole) {
  WalkEnd whole, changed, cut, damaged;
  changed.Result = KVB_CHANGED;
  // Both end with the same result code; Cut alone decides between the wording for a file cut short
  // and the one that names the bad byte.
  cut.Result = damaged.Result = KVB_BAD_RECORD;
  cut.Cut = true;
  cut.BadOffset = 300;
  damaged.BadOffset = 4096;
  damaged.BadByte = 0x0b;
  const struct {
    const WalkEnd* End;
    const char* Text;
  } cases[] = {
      {&whole, ""},
      {&changed, "a.kvb changed while it was read: it shows what was read before."},
      {&cut,
       "a.kvb ends inside a record at offset 300 (it was cut short): it shows what was read "
       "before that point."},
      {&damaged,
       "a.kvb is damaged at offset 4096 (byte 0x0b is no record): it shows what was read before "
       "that point."},
  };
  for (const auto& c : cases) EXPECT_EQ(CatalogueWarning(*c.End, "a.kvb"), c.Text);
}

TEST(RowTexts, DiscFactsBesideTheNameAndInTheTip) {
  TKvbDiscFacts facts;
  // A DOS stamp: years from 1980 (46 is 2026), month 12, day 17, then 21:42 and the seconds in
  // steps of two, so 7 stands for 14.
  facts.Catalogued = (46u << 25) | (12u << 21) | (17u << 16) | (21u << 11) | (42u << 5) | 7u;
  facts.Capacity = 4'700'000'000;
  facts.Free = 1'024;
  // One byte per accented letter here; the expected texts hold the same letter as two bytes of
  // UTF-8.
  facts.Label = "FOTOS \xe9t\xe9";  // code page 1252
  facts.Folder = "/media/fotos";
  std::vector<std::uint8_t> data(kDiscDataSize);
  ASSERT_TRUE(KvbPutDiscData(data.data(), "Fotos", &facts));
  writer::DataSetBuilder b;
  b.Disc(true, 0, data);
  b.File("a.jpg", 5);
  b.EndDisc();
  b.Disc(true, 0, {'P', 'l', 'a', 'i', 'n', 0});  // no facts
  b.EndDisc();
  testing::CatalogueFixture fixture;
  const auto c = fixture.Load(b.Take());
  ASSERT_NE(c, nullptr);
  const std::uint32_t withFacts = c->Discs()[0], without = c->Discs()[1];
  // The capacity is expected through SizeToText, so this test holds whatever decimal separator is
  // set.
  EXPECT_EQ(DiscFactsText(*c, withFacts),
            "2026-12-17, FOTOS \xc3\xa9t\xc3\xa9, 1024 b free of " + SizeToText(4'700'000'000));
  EXPECT_EQ(DiscFactsTip(*c, withFacts),
            "Catalogued: 2026-12-17 21:42:14\nFrom: /media/fotos\nVolume label: FOTOS "
            "\xc3\xa9t\xc3\xa9\nCapacity: " +
                SizeToText(4'700'000'000) +
                " (4,700,000,000 bytes)\nFree then: 1024 b (1,024 bytes)");
  EXPECT_EQ(DiscFactsText(*c, without), "");
  EXPECT_EQ(DiscFactsTip(*c, without), "");
  // A disc stands at the top, so its Parent leads to no disc and the text has to be empty rather
  // than fail.
  EXPECT_EQ(DiscFactsText(*c, c->Node(withFacts).Parent), "") << "no node";
}

}  // namespace
}  // namespace kvb::explore
