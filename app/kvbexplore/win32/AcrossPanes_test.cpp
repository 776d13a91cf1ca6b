// The Windows explorer's copies and changes tabs over catalogues made by our
// writer: the list shows what across/ (kvbdups' and kvbdiff's engine) finds,
// export writes kvbdups' bytes, double-click reveals in the tree, Cancel
// stops. Like ExplorerWindow_test, these need a display and skip without one.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "across/changes_report.h"
#include "across/copies.h"
#include "across/copies_report.h"
#include "app/kvbexplore/win32/ChangesPane.h"
#include "app/kvbexplore/win32/CopiesPane.h"
#include "app/kvbexplore/win32/ExplorerWindow.h"
#include "explore/explore_testing.h"
#include "stats/sizetext.h"
#include "testing/testing.h"
#include "testing/win32_testing.h"
#include "writer/kvbwriter.h"

namespace kvb::win32 {
namespace {

using explore::testing::Day;
using explore::testing::NameData;

// Reads in binary mode, so line ends are compared as they were written. A file that cannot be
// opened gives an empty string, which is why the export test also checks that its bytes are not
// empty.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each test gets its own folder and its own window. Catalogues are written into the folder, opened
// through the window, and the panes are then driven by the window messages that a person's clicks
// would cause.
class AcrossPanesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test's body from running, so no test meets a null window_.
    if (!testing::CanMakeWindows()) GTEST_SKIP() << "no display: the system makes no window";
    window_ = std::make_unique<ExplorerWindow>(900, 600);
  }

  void Open(const std::vector<std::string>& paths) {
    std::vector<std::wstring> wide;
    for (const std::string& path : paths) wide.push_back(Wide(path));
    window_->Open(wide);
    // Opening goes on after Open returns, so the wait has to come before the problems are taken.
    // Any problem at all fails the test, since these catalogues are meant to be read whole.
    ASSERT_TRUE(window_->WaitUntilIdle(60000)) << "still reading after a minute";
    ASSERT_EQ(window_->TakeProblems(), std::vector<std::string>());
  }

  // The list's cell, as a person reads it.
  static std::string Cell(HWND list, int row, int column) {
    // The zeroed buffer reads as an empty cell if the list writes nothing. It holds 1023
    // characters and the closing zero, and longer text would be cut.
    wchar_t text[1024] = {};
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = 1024;
    ::SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row),
                   reinterpret_cast<LPARAM>(&item));
    return Utf8Of(text);
  }
  // Hands the pane the notification that the list would send it, without moving the mouse.
  // SendMessage returns only after the pane has handled it, so a test can check the outcome on its
  // next line.
  static void DoubleClick(AcrossPane& pane, int row) {
    NMITEMACTIVATE click{};
    click.hdr.hwndFrom = pane.List();
    click.hdr.code = NM_DBLCLK;
    click.iItem = row;
    ::SendMessageW(pane.Window(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&click));
  }

  // a.kvb: Old (Keep/shared.bin 500, lone 100); b.kvb: Copy (SHARED.bin 500,
  // shared.bin 500 in Again/), New (lone 100, other 7).
  std::vector<std::string> TwoCatalogues() {
    // Three files of 500 bytes share a name but for its case, and one of them has a stamp a year
    // later. With case and stamps left out of the key, as they are by default, they form one
    // group, and the two files named lone form the other.
    writer::DataSetBuilder a;
    a.Disc(true, 0, NameData(std::string("Old") + '\0'));
    a.Folder("Keep");
    a.File("shared.bin", 500, Day(2004, 1, 1));
    a.EndFolder();
    a.File("lone", 100, Day(2004, 1, 1));
    a.EndDisc();
    writer::DataSetBuilder b;
    b.Disc(true, 0, NameData(std::string("Copy") + '\0'));
    b.File("SHARED.bin", 500, Day(2005, 1, 1));
    b.Folder("Again");
    b.File("shared.bin", 500, Day(2004, 1, 1));
    b.EndFolder();
    b.EndDisc();
    b.Disc(true, 0, NameData(std::string("New") + '\0'));
    b.File("lone", 100, Day(2004, 1, 1));
    b.File("other", 7, Day(2004, 1, 1));
    b.EndDisc();
    // The order matters: tests take index 0 as a.kvb and index 1 as b.kvb, both in the paths and
    // in the tree's rows.
    return {dir_.Write("a.kvb", a.Take()), dir_.Write("b.kvb", b.Take())};
  }

  testutil::TempDir dir_;
  // Declared after dir_ and so destroyed before it: the window goes while the folder object still
  // exists.
  std::unique_ptr<ExplorerWindow> window_;
};

// Works out the expected rows straight from the engine and compares them with the cells in the
// list, then does the same for the exported bytes, and at last follows one location into the tree.
TEST_F(AcrossPanesTest, CopiesShowWhatKvbdupsFindsAndExportItsBytes) {
  const std::vector<std::string> paths = TwoCatalogues();
  Open(paths);
  window_->ShowTab(ExplorerWindow::kCopies);
  CopiesPane& pane = window_->Copies();
  ASSERT_TRUE(pane.WaitUntilIdle(60000));

  // kvbdups' engine over the same files, its groups most bytes first.
  across::KeyRules rules;
  // These default rules have to agree with the pane's boxes, which all start unticked. If a
  // default changed on one side only, the groups or the exported bytes would differ.
  const across::Catalogues catalogues = across::LoadForKeys(paths, rules, {});
  const across::CopyResult copies = across::FindCopies(catalogues, rules);
  ASSERT_EQ(copies.Groups.size(), 2u);
  std::vector<std::string> expected;
  // A group is a run in the flat Refs array: Count entries starting at First. Each entry is packed
  // and has to go through Unpack to give a catalogue index and a file index.
  for (const across::CopyGroup& group : copies.Groups) {
    const across::Ref first = copies.Unpack(copies.Refs[group.First]);
    const across::Catalogue& c = *catalogues[first.Catalogue];
    expected.push_back("- " + std::string(c.FileName(c.Files[first.File])) + "|" +
                       std::to_string(group.Count) + "|" +
                       SizeToText(static_cast<std::int64_t>(group.ExtraBytes)));
    for (std::uint32_t i = 0; i < group.Count; ++i) {
      const across::Ref ref = copies.Unpack(copies.Refs[group.First + i]);
      const across::Catalogue& at = *catalogues[ref.Catalogue];
      // The eight spaces are the indent that the list gives a location below its group, and they
      // are part of the cell's text.
      expected.push_back("        " + at.FilePath(at.Files[ref.File]) + "|" +
                         (ref.Catalogue == 0 ? "a.kvb" : "b.kvb"));
    }
  }
  std::vector<std::string> shown;
  // The list holds only lines that are open. The pane opens the first five groups by itself, so
  // both groups show whole: two group rows, three shared.bin and two lone, seven rows in all.
  for (int row = 0; row < ListView_GetItemCount(pane.List()); ++row) {
    const bool top = pane.LineAt(static_cast<std::size_t>(row)).Child == explore::kTopRow;
    // Group rows are checked by name, number of copies and bytes to win back (columns 0, 3 and 5),
    // location rows by path and catalogue (columns 0 and 1).
    shown.push_back(Cell(pane.List(), row, 0) + "|" +
                    (top ? Cell(pane.List(), row, 3) + "|" + Cell(pane.List(), row, 5)
                         : Cell(pane.List(), row, 1)));
  }
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(pane.StatusText(), "2 groups, " + std::to_string(copies.Copies) + " copies, " +
                                   SizeToText(static_cast<std::int64_t>(copies.ExtraBytes)) +
                                   " to win back");

  // Export: kvbdups' listing, byte for byte, in either form.
  for (const RowForm form : {RowForm::Csv, RowForm::Json}) {
    const std::string exported = dir_.File("copies.out"), reference = dir_.File("kvbdups.out");
    ASSERT_TRUE(pane.Export(Wide(exported), form)) << pane.StatusText();
    // Binary mode again: in text mode Windows would write each newline as two bytes, and the
    // comparison would fail.
    std::FILE* out = std::fopen(reference.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    across::WriteCopies(catalogues, copies, rules, 0, form, out, false);
    std::fclose(out);
    EXPECT_EQ(ReadAll(exported), ReadAll(reference));
    EXPECT_FALSE(ReadAll(exported).empty());
  }
  // The folder does not exist, so the file cannot be created. Export must return false, and its
  // status must start with the reason; rfind with position 0 matches only at the start.
  EXPECT_FALSE(pane.Export(Wide(dir_.File("no\\such\\folder\\x.csv")), RowForm::Csv));
  EXPECT_EQ(pane.StatusText().rfind("Cannot write ", 0), 0u) << pane.StatusText();

  // Double-click on a location shows it in the tree.
  DoubleClick(pane, 1);
  EXPECT_EQ(window_->ShownTab(), ExplorerWindow::kTree);
  const std::size_t row = window_->SelectedRow();
  ASSERT_LT(row, window_->Rows().Size());
  const explore::RowRef ref = window_->Rows().At(row).Ref;
  EXPECT_TRUE(ref.IsFile());
  // "1 Old" and "Keep/shared.bin" in the list: "Old / Keep / shared.bin" in the tree.
  const std::string disc = Cell(pane.List(), 1, 2);
  std::string where = disc.substr(disc.find(' ') + 1) + " / ";
  // Skips the eight spaces of indent, then widens each slash, so that "Keep/shared.bin" becomes
  // "Keep / shared.bin".
  for (char c : Cell(pane.List(), 1, 0).substr(8))
    where += c == '/' ? std::string(" / ") : std::string(1, c);
  EXPECT_EQ(explore::LocationText(window_->Rows().CatalogueAt(ref.Catalogue), ref), where);
}

TEST_F(AcrossPanesTest, OnlyHereListsTheDiscsAtRiskAndOptionsAskAgain) {
  Open(TwoCatalogues());
  window_->ShowTab(ExplorerWindow::kCopies);
  CopiesPane& pane = window_->Copies();
  ASSERT_TRUE(pane.WaitUntilIdle(60000));
  // Another question from the box asks at once.
  ::SendMessageW(pane.QuestionBox(), CB_SETCURSEL, 1, 0);
  // Setting a combo box's selection by message sends its parent no CBN_SELCHANGE, so the test
  // sends that itself, with the control's own id.
  const int box = ::GetDlgCtrlID(pane.QuestionBox());
  ::SendMessageW(pane.Window(), WM_COMMAND, MAKEWPARAM(box, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(pane.QuestionBox()));
  ASSERT_TRUE(pane.WaitUntilIdle(60000));
  ASSERT_NE(pane.Rows().Answer(), nullptr);
  EXPECT_EQ(pane.Rows().Answer()->Question, explore::CopiesQuestion::OnlyHere);
  // lone is on Old and New; other (7) only on New, and the shared.bin files have copies.
  ASSERT_EQ(pane.Rows().TopCount(), 1u);
  // New is the second disc of b.kvb, hence the 2. Old and Copy get no row, because every file on
  // them has a copy on another disc.
  EXPECT_EQ(Cell(pane.List(), 0, 0), "- 2 New");
  EXPECT_EQ(Cell(pane.List(), 0, 3), "1 file");
  EXPECT_EQ(Cell(pane.List(), 1, 0), "        other");

  // A size that is none says so and keeps the answer.
  ::SendMessageW(pane.SizeOnlyBox(), BM_SETCHECK, BST_CHECKED, 0);
  ::SetWindowTextW(pane.MinSizeEdit(), L"lots");
  // Setting the check by message is not a click, so the pane did not ask again by itself. Start
  // rejects the size before it touches the answer or starts a worker, so the one row from before
  // is still there.
  EXPECT_FALSE(pane.Start());
  EXPECT_EQ(pane.StatusText(),
            "Cannot look for copies: the size 'lots' is none: give digits with an optional K, M "
            "or G, up to 4G - 1");
  EXPECT_EQ(pane.Rows().TopCount(), 1u);
}

TEST_F(AcrossPanesTest, ClosingACatalogueAsksAgainWhenTheTabIsShown) {
  const std::vector<std::string> paths = TwoCatalogues();
  Open(paths);
  window_->ShowTab(ExplorerWindow::kCopies);
  CopiesPane& pane = window_->Copies();
  ASSERT_TRUE(pane.WaitUntilIdle(60000));
  ASSERT_EQ(pane.Rows().TopCount(), 2u);
  // The catalogue is closed while another tab is in front; going back to the copies tab is what
  // makes the pane notice that its answer covers other catalogues.
  window_->ShowTab(ExplorerWindow::kTree);
  window_->CloseCatalogue(0);
  // b.kvb alone: its two shared.bin are the one group left.
  window_->ShowTab(ExplorerWindow::kCopies);
  ASSERT_TRUE(pane.WaitUntilIdle(60000));
  ASSERT_EQ(pane.Rows().TopCount(), 1u);
  // Two catalogues were asked about before, so a single one here proves that this is a new answer
  // and not the old one with rows taken out.
  EXPECT_EQ(pane.Rows().Answer()->Catalogues.size(), 1u);
  EXPECT_EQ(pane.Rows().Text(0, 0, explore::CopiesRows::kCatalogue), "b.kvb");
  DoubleClick(pane, 1);
  EXPECT_EQ(window_->ShownTab(), ExplorerWindow::kTree);
  // Closing a.kvb moved b.kvb from tree row 1 to row 0. The reveal has to use the new row.
  EXPECT_EQ(window_->Rows().At(window_->SelectedRow()).Ref.Catalogue, 0);
}

// Four catalogues of 40000 files give the worker enough to do that Cancel comes while it runs.
// Should the worker get through first, the answer is still dropped, because Finished looks at the
// Cancel flag.
TEST_F(AcrossPanesTest, CancelStopsTheQuestion) {
  std::vector<std::string> paths;
  for (int i = 0; i < 4; ++i) {
    synth::SynthOptions options;
    options.Files = 40000;
    options.Seed = 7;
    paths.push_back(dir_.Write("s" + std::to_string(i) + ".kvb", synth::SynthCatalogue(options)));
  }
  Open(paths);
  CopiesPane& pane = window_->Copies();
  ASSERT_TRUE(pane.Start());
  pane.Cancel();
  ASSERT_TRUE(pane.WaitUntilIdle(60000));
  EXPECT_EQ(pane.StatusText(), "Cancelled.");
  // No answer came before this one, so a cancelled question leaves the rows without any.
  EXPECT_EQ(pane.Rows().Answer(), nullptr);
  EXPECT_EQ(ListView_GetItemCount(pane.List()), 0);
}

// Between the two catalogues Gone/x.jpg is removed, grows.jpg goes from 100 to 300 bytes and
// Fresh/new.jpg is added, all on one disc. So the list holds one disc row with its changes below
// it.
TEST_F(AcrossPanesTest, ChangesShowWhatDiffFindsAndRevealTheNewerSide) {
  writer::DataSetBuilder old;
  old.Disc(true, 0, NameData(std::string("Photos") + '\0'));
  old.Folder("Gone");
  old.File("x.jpg", 100, Day(2004, 1, 1));
  old.EndFolder();
  old.File("grows.jpg", 100, Day(2004, 1, 1));
  old.EndDisc();
  writer::DataSetBuilder now;
  now.Disc(true, 0, NameData(std::string("Photos") + '\0'));
  now.File("grows.jpg", 300, Day(2004, 1, 1));
  now.Folder("Fresh");
  now.File("new.jpg", 50, Day(2004, 1, 1));
  now.EndFolder();
  now.EndDisc();
  const std::string before = dir_.Write("old.kvb", old.Take());
  const std::string after = dir_.Write("new.kvb", now.Take());
  Open({after});
  ChangesPane& pane = window_->Changes();
  // Only tree row 0 exists. Compare turns row 1 down before it starts a worker, so the pane is
  // free for the next call.
  EXPECT_FALSE(pane.Compare(Wide(before), 1)) << "no second catalogue is open";
  ASSERT_TRUE(pane.Compare(Wide(before), 0));
  ASSERT_TRUE(pane.WaitUntilIdle(60000));

  // across::Diff's changes, in its order, each kind in kvbdiff's words.
  std::unique_ptr<across::Catalogue> b, a;
  across::LoadForDiff(before, after, b, a);
  const across::DiffResult diff = across::Diff(*b, *a, false);
  ASSERT_EQ(pane.Rows().TopCount(), 1u);
  std::vector<std::string> kinds, shown;
  for (const across::Change& change : diff.Changes) {
    std::string kind = across::KindName(change.Kind);
    // The engine's names for kinds join words with underscores, while the list shows spaces.
    for (char& c : kind) c = c == '_' ? ' ' : c;
    kinds.push_back("        " + kind);
  }
  // Starts at 1 because row 0 is the disc's line. With a single changed disc the pane opens it, so
  // its changes are in the list without a click.
  for (int row = 1; row < ListView_GetItemCount(pane.List()); ++row)
    shown.push_back(Cell(pane.List(), row, 0));
  EXPECT_EQ(shown, kinds);
  EXPECT_EQ(Cell(pane.List(), 0, 1), across::ChangeCounts(diff.Discs[0]));
  EXPECT_EQ(pane.TotalText().rfind("Total: ", 0), 0u) << pane.TotalText();
  EXPECT_NE(pane.StatusText().find("old.kvb -> new.kvb: 1 of 1 disc changed"), std::string::npos)
      << pane.StatusText();

  // What was removed is only in the older catalogue; what was added shows in the tree.
  for (int row = 1; row < ListView_GetItemCount(pane.List()); ++row) {
    const std::string kind = Cell(pane.List(), row, 0);
    if (kind == "        removed") {
      // Compare was called without showing the tab. It is brought to the front here so that the
      // check below can tell that a removed file leaves the person where they were.
      window_->ShowTab(ExplorerWindow::kChanges);
      DoubleClick(pane, row);
      EXPECT_EQ(pane.StatusText(), "That was removed: only old.kvb holds it.");
      EXPECT_EQ(window_->ShownTab(), ExplorerWindow::kChanges);
    }
  }
  // Stays -1 if no such row is found. Row 0 is the disc, so a row that was found is above 0, which
  // is what the assertion asks for.
  int added = -1;
  for (int row = 1; row < ListView_GetItemCount(pane.List()); ++row) {
    if (Cell(pane.List(), row, 0) == "        added") added = row;
  }
  ASSERT_GT(added, 0);
  DoubleClick(pane, added);
  EXPECT_EQ(window_->ShownTab(), ExplorerWindow::kTree);
  const explore::RowRef ref = window_->Rows().At(window_->SelectedRow()).Ref;
  EXPECT_EQ(explore::LocationText(window_->Rows().CatalogueAt(0), ref), "Photos / Fresh / new.jpg");
  // The status bar names the revealed row, not the one selected before.
  wchar_t status[512] = {};
  ::SendMessageW(window_->StatusBar(), SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(status));
  EXPECT_EQ(std::wstring(status), L"Photos / Fresh / new.jpg");
}

// Compare does not look at the older file itself, so it starts and returns true. The failure comes
// from the worker, and Finished shows it as "Cannot compare" followed by "; " and the problem.
TEST_F(AcrossPanesTest, ACatalogueThatCannotBeReadIsNoComparison) {
  Open({TwoCatalogues()[0]});
  ChangesPane& pane = window_->Changes();
  ASSERT_TRUE(pane.Compare(Wide(dir_.File("missing.kvb")), 0));
  ASSERT_TRUE(pane.WaitUntilIdle(60000));
  EXPECT_EQ(pane.StatusText().rfind("Cannot compare; " + dir_.File("missing.kvb") + ": ", 0), 0u)
      << pane.StatusText();
  EXPECT_EQ(ListView_GetItemCount(pane.List()), 0);
}

}  // namespace
}  // namespace kvb::win32
