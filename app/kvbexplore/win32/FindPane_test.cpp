// The explorer's Find tab on Win32 over real catalogues: it finds what
// explore's find finds (as the Linux tab does), shows the hits' texts
// decoded, exports the same bytes, stops when cancelled and reveals a hit in
// the tree. The window needs a display; without one these tests skip.
#include "app/kvbexplore/win32/FindPane.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/kvbexplore/win32/ExplorerWindow.h"
#include "stats/sizetext.h"
#include "testing/synth.h"
#include "testing/testing.h"
#include "testing/win32_testing.h"
#include "writer/kvbwriter.h"

namespace kvb::win32 {
namespace {

using explore::FindFields;
using explore::FindHit;
using explore::HitColumn;

// Comes from a macro that the build must define. It serves both as a folder to open whole and as
// the start of a single file's path, so the file names below add their own slash.
const std::string kExamples = KVB_EXAMPLES;

// Each test drives a real ExplorerWindow through its Find pane: Open loads catalogues, Run fills
// in the fields and waits for the worker, then the tests compare hits, cells and status text with
// what the explore functions give when called directly. Everything runs on the test's own thread,
// which also has to handle the window's messages; the two waits do that.
class FindPaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so no test has to check window_ for null.
    if (!testing::CanMakeWindows()) GTEST_SKIP() << "no display: the system makes no window";
    SetDecimalSeparator('.');
    window_ = std::make_unique<ExplorerWindow>(900, 600);
    window_->ShowTab(ExplorerWindow::kFind);
  }

  FindPane& Find() { return window_->Find(); }
  // Opens as the window does, and waits for it: what could not be opened.
  std::vector<std::string> Open(const std::vector<std::wstring>& paths) {
    window_->Open(paths);
    // EXPECT, not ASSERT: GoogleTest's ASSERT macros return without a value, which a function
    // returning a vector cannot do.
    EXPECT_TRUE(window_->WaitUntilIdle(60000)) << "still reading after a minute";
    return window_->TakeProblems();
  }
  // In the window's order, so that a hit's Catalogue number indexes this list too. The pointers
  // are borrowed from the window and must not outlive its open catalogues.
  std::vector<const explore::Catalogue*> Catalogues() {
    std::vector<const explore::Catalogue*> open;
    for (std::size_t i = 0; i < window_->Rows().CatalogueCount(); ++i)
      open.push_back(&window_->Rows().CatalogueAt(static_cast<int>(i)));
    return open;
  }
  // The search run to its end.
  void Run(const FindFields& fields) {
    // The ASSERTs below leave only Run, not the test that called it: after a failed or timed-out
    // search the caller goes on with whatever hits the pane holds.
    Find().SetFields(fields);
    ASSERT_TRUE(Find().Start()) << Utf8Of(Find().StatusText());
    ASSERT_TRUE(Find().WaitUntilDone(60000));
  }
  std::wstring Cell(int row, HitColumn column) const {
    // Zeroed, so a cell the list does not fill in reads as empty. Texts longer than 511 characters
    // are cut.
    wchar_t text[512] = {};
    LVITEMW item{};
    item.iSubItem = static_cast<int>(column);
    item.pszText = text;
    item.cchTextMax = 512;
    ::SendMessageW(window_->Find().List(), LVM_GETITEMTEXTW, static_cast<WPARAM>(row),
                   reinterpret_cast<LPARAM>(&item));
    return text;
  }

  std::unique_ptr<ExplorerWindow> window_;
};

// The other fields keep their defaults. An empty name sets no condition on names.
FindFields Named(std::string name) {
  FindFields fields;
  fields.Name = std::move(name);
  return fields;
}

// Order counts: the same hits in another order are not the same. The size test comes first so that
// b[i] stays within range.
bool SameHits(const std::vector<FindHit>& a, const std::vector<FindHit>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].Catalogue != b[i].Catalogue || a[i].Node != b[i].Node || a[i].Offset != b[i].Offset ||
        a[i].Kind != b[i].Kind || a[i].Name != b[i].Name)
      return false;
  }
  return true;
}

TEST_F(FindPaneTest, FindsWhatExploresFindFindsOverTheExamples) {
  Open({Wide(kExamples)});  // 06 is no catalogue: the rest open
  ASSERT_GE(window_->Rows().CatalogueCount(), 5u);
  FindFields larger;
  larger.Size = explore::SizeCondition::Larger;
  larger.SizeText = "100K";
  FindFields inFolders = Named("");
  inFolders.Folders = "*/*/";
  // With files off, only folders can be hits.
  inFolders.Files = false;
  FindFields regex = Named("^[a-m].*\\.(txt|jpg)$");
  regex.Regex = true;
  FindFields after;
  after.Date = explore::DateCondition::After;
  after.DateText = "2010-01-01";
  const struct {
    const char* What;
    FindFields Fields;
  } cases[] = {
      {"everything", Named("")}, {"globs", Named("*.jpg")},         {"words", Named("a e")},
      {"a size", larger},        {"folders in folders", inFolders}, {"a regular expression", regex},
      {"a date", after},
  };
  for (const auto& c : cases) {
    Run(c.Fields);
    explore::CompiledQuery compiled;
    std::string error;
    // The assignment inside the condition keeps the text for the failure message; an empty text
    // means the fields compiled.
    ASSERT_TRUE((error = explore::CompileFields(c.Fields, compiled).Text()).empty())
        << c.What << ": " << error;
    std::vector<FindHit> expected;
    // The same search without the pane: RunFind hands over its hits in batches, which are joined
    // here in the order found.
    const explore::FindSummary summary =
        explore::RunFind(Catalogues(), compiled, [&](std::vector<FindHit>&& hits) {
          for (FindHit& hit : hits) expected.push_back(std::move(hit));
        });
    EXPECT_FALSE(expected.empty()) << c.What;  // a case that finds nothing shows nothing
    EXPECT_TRUE(SameHits(Find().Hits(), expected))
        << c.What << ": " << Find().Hits().size() << " shown, " << expected.size() << " expected";
    EXPECT_EQ(Find().StatusText(),
              Wide(explore::FindSummaryText(summary, expected.size(), Catalogues())))
        << c.What;
    ASSERT_EQ(ListView_GetItemCount(Find().List()), static_cast<int>(expected.size())) << c.What;
    // Every cell as explore words it, for a few rows.
    for (std::size_t row = 0; row < expected.size(); row += 1 + expected.size() / 5) {
      const explore::HitTexts texts = explore::DescribeHit(Catalogues(), expected[row]);
      for (int column = 0; column < explore::kHitColumnCount; ++column) {
        const auto col = static_cast<HitColumn>(column);
        EXPECT_EQ(Cell(static_cast<int>(row), col),
                  Wide(explore::HitCellText(texts, expected[row], col)))
            << c.What << " row " << row << " column " << column;
      }
    }
  }
  // The damaged example is searched up to its damage, and said so.
  Run(Named(""));
  // Only the text up to the offset is compared, so the number itself may change with the example.
  EXPECT_NE(Find().StatusText().find(L"05-damaged-record.kvb is damaged at offset "),
            std::wstring::npos)
      << Utf8Of(Find().StatusText());
}

TEST_F(FindPaneTest, ConditionsThatAskForNoSearchSayWhy) {
  Open({Wide(kExamples + "/01-home-discs.kvb")});
  FindFields size = Named("");
  size.Size = explore::SizeCondition::Equal;
  size.SizeText = "lots";
  const struct {
    FindFields Fields;
    const wchar_t* Says;
  } cases[] = {
      {Named("[z-a]*"), L"runs backwards"},
      {size, L"the size 'lots' is none"},
      {Named("\u0416"), L"the name holds a character that no catalogue name can hold"},
  };
  for (const auto& c : cases) {
    Find().SetFields(c.Fields);
    EXPECT_FALSE(Find().Start());
    // A refused search must not leave the pane busy, or the next case could not start.
    EXPECT_FALSE(Find().Busy());
    // rfind from position 0 can match only at the start, so this is a test for the prefix.
    EXPECT_EQ(Find().StatusText().rfind(L"Cannot search: ", 0), 0u) << Utf8Of(Find().StatusText());
    EXPECT_NE(Find().StatusText().find(c.Says), std::wstring::npos) << Utf8Of(Find().StatusText());
  }
}

TEST_F(FindPaneTest, NamesShowDecodedFromTheCataloguesCodePage) {
  testutil::TempDir dir;
  writer::DataSetBuilder b;
  b.Disc(true, 0, {'C', 'a', 'f', 0xE9, 0});
  b.Folder("\xC9t\xE9");
  // A \x escape takes in every hex digit that follows. Here u, t and the full stop end it, so each
  // stands for one byte; a name with a to f or a digit next would need its literal split.
  b.File("\x80uro \xFC.txt", 5);
  b.File("plain.txt", 5);
  b.EndFolder();
  b.EndDisc();
  const std::string path = dir.File("names.kvb");
  ASSERT_TRUE(writer::SaveNewFile(path, b.Bytes()));
  ASSERT_EQ(Open({Wide(path)}), std::vector<std::string>());
  // Typed as a person types it: UTF-16 in the field.
  Run(Named(Utf8Of(L"\u20acuro")));
  ASSERT_EQ(ListView_GetItemCount(Find().List()), 1);
  EXPECT_EQ(Cell(0, HitColumn::Catalogue), L"names.kvb");
  EXPECT_EQ(Cell(0, HitColumn::Disc), L"Caf\u00e9");
  EXPECT_EQ(Cell(0, HitColumn::Folder), L"\u00c9t\u00e9");
  EXPECT_EQ(Cell(0, HitColumn::Name), L"\u20acuro \u00fc.txt");
  EXPECT_EQ(Find().StatusText(), L"1 found");
}

TEST_F(FindPaneTest, ExportWritesWhatTheLinuxTabWrites) {
  Open({Wide(kExamples + "/01-home-discs.kvb"), Wide(kExamples + "/07-code-page.kvb")});
  Run(Named(""));
  ASSERT_GT(Find().Hits().size(), 10u);
  Find().SortBy(HitColumn::Name);  // the list's order is the list's own
  testutil::TempDir dir;
  for (const auto format : {explore::ExportFormat::Csv, explore::ExportFormat::Json}) {
    const std::string path = dir.File(format == explore::ExportFormat::Csv ? "h.csv" : "h.jsonl");
    ASSERT_TRUE(Find().Export(Wide(path), format)) << Utf8Of(Find().StatusText());
    std::ostringstream expected;
    explore::WriteFindResults(expected, format, Catalogues(), Find().Hits());
    const std::vector<std::uint8_t> bytes = testutil::ReadAll(path);
    // Compared as raw bytes, so changed line ends or an added byte order mark would show.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected.str());
    EXPECT_EQ(Find().StatusText(),
              Wide(std::to_string(Find().Hits().size())) + L" hits written to " + Wide(path));
  }
  const std::wstring nowhere = Wide(dir.File("no\\such\\folder.csv"));
  EXPECT_FALSE(Find().Export(nowhere, explore::ExportFormat::Csv));
  // The reason after the colon is not compared.
  EXPECT_EQ(Find().StatusText().rfind(L"Cannot write " + nowhere + L": ", 0), 0u)
      << Utf8Of(Find().StatusText());
}

TEST_F(FindPaneTest, SortsByAColumnAndRevealsAHitInTheTree) {
  Open({Wide(kExamples + "/01-home-discs.kvb")});
  Run(Named("*.*"));
  const std::size_t n = Find().Hits().size();
  ASSERT_GT(n, 3u);
  // Folders count as 0, whatever their Size holds, so they sort below any file that has bytes.
  const auto size = [&](std::size_t row) {
    const FindHit& hit = Find().ShownHit(row);
    return hit.Kind == RT_FILE ? hit.Size : 0u;
  };
  // Sizes start from the largest, as the tree's do; again: the smallest first.
  const auto arrow = [&](HitColumn column) {
    HDITEMW item{};
    item.mask = HDI_FORMAT;
    Header_GetItem(ListView_GetHeader(Find().List()), static_cast<int>(column), &item);
    return item.fmt & (HDF_SORTUP | HDF_SORTDOWN);
  };
  Find().SortBy(HitColumn::Size);
  // Neighbours may be equal: files of one size can stand in either order.
  for (std::size_t row = 1; row < n; ++row) EXPECT_GE(size(row - 1), size(row)) << row;
  EXPECT_EQ(arrow(HitColumn::Size), HDF_SORTDOWN);
  Find().SortBy(HitColumn::Size);
  for (std::size_t row = 1; row < n; ++row) EXPECT_LE(size(row - 1), size(row)) << row;
  EXPECT_EQ(arrow(HitColumn::Size), HDF_SORTUP);
  Find().SortBy(HitColumn::Name);  // texts from A; the arrow moves with the order
  EXPECT_EQ(arrow(HitColumn::Name), HDF_SORTUP);
  EXPECT_EQ(arrow(HitColumn::Size), 0);
  // Name was the sort column in between, so this counts as a first sort by Size and starts from
  // the largest; straight after another Size sort it would turn the order round.
  Find().SortBy(HitColumn::Size);
  EXPECT_EQ(Cell(0, HitColumn::Name), Wide(explore::Utf8(Find().ShownHit(0).Name)));

  // The largest file, activated as a double-click does: the tree opens to it.
  const FindHit hit = Find().ShownHit(0);
  ASSERT_EQ(hit.Kind, RT_FILE);
  NMITEMACTIVATE activate{};
  activate.hdr.hwndFrom = Find().List();
  activate.hdr.code = LVN_ITEMACTIVATE;
  // A list row, not a position in Hits(): row 0 is ShownHit(0), the largest.
  activate.iItem = 0;
  ::SendMessageW(Find().Pane(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&activate));
  EXPECT_EQ(window_->ShownTab(), ExplorerWindow::kTree);
  const int selected = ListView_GetNextItem(window_->List(), -1, LVNI_SELECTED);
  // The list gives -1 when nothing is selected, which as an unsigned index would lie far outside
  // the rows.
  ASSERT_GE(selected, 0);
  const explore::RowRef ref = window_->Rows().At(static_cast<std::size_t>(selected)).Ref;
  EXPECT_EQ(ref, (explore::RowRef{0, hit.Node, hit.Offset}));
  EXPECT_EQ(window_->ShownNode(), hit.Node);

  // A folder hit: its own row.
  FindFields folders = Named("");
  folders.Files = false;
  // Revealing the file switched to the tree, so the Find tab is brought back first.
  window_->ShowTab(ExplorerWindow::kFind);
  Run(folders);
  ASSERT_FALSE(Find().Hits().empty());
  const FindHit folder = Find().Hits().back();
  // Takes the last row for the last hit found, which holds only while the list's order and the
  // order found end alike.
  activate.iItem = static_cast<int>(Find().Hits().size() - 1);
  ::SendMessageW(Find().Pane(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&activate));
  const int row = ListView_GetNextItem(window_->List(), -1, LVNI_SELECTED);
  ASSERT_GE(row, 0);
  // A folder's row is named by its node with offset 0, whereas the file above needed its own
  // offset within the node.
  EXPECT_EQ(window_->Rows().At(static_cast<std::size_t>(row)).Ref,
            (explore::RowRef{0, folder.Node, 0}));
}

TEST_F(FindPaneTest, CancelStopsTheSearchAndTheWindowStaysUsable) {
  testutil::TempDir dir;
  synth::SynthOptions options;
  // Large enough that the search should still be running when Cancel is called just after Start.
  options.Files = 400000;
  options.Discs = 4;
  const std::string path = dir.File("large.kvb");
  ASSERT_TRUE(writer::SaveNewFile(path, synth::SynthCatalogue(options)));
  ASSERT_EQ(Open({Wide(path)}), std::vector<std::string>());
  const std::uint64_t files = window_->Rows().CatalogueAt(0).Total().Files;
  FindFields all = Named("");
  // Without folder hits, a complete search finds exactly as many hits as the catalogue has files,
  // so the two counts can be compared.
  all.FolderHits = false;
  Find().SetFields(all);
  ASSERT_TRUE(Find().Start());
  EXPECT_TRUE(Find().Busy());
  EXPECT_FALSE(Find().Start());  // one search at a time
  Find().Cancel();
  ASSERT_TRUE(Find().WaitUntilDone(60000));
  // Strictly fewer shows that the search stopped early. Hits found before that are kept, and the
  // status and the list must agree on their number.
  EXPECT_LT(Find().Hits().size(), files);
  EXPECT_EQ(Find().StatusText(),
            Wide(std::to_string(Find().Hits().size())) + L" found (cancelled)");
  EXPECT_EQ(ListView_GetItemCount(Find().List()), static_cast<int>(Find().Hits().size()));

  // The next search runs to its end; a pane closed mid-search lets its worker go.
  Run(all);
  EXPECT_EQ(Find().Hits().size(), files);
  // The fields still hold the conditions of the run before.
  ASSERT_TRUE(Find().Start());
  window_.reset();
}

}  // namespace
}  // namespace kvb::win32
