// The explorer's Win32 window over real catalogues: what the list shows, how
// it opens and sorts, and that the treemap is explore's layout, painted in
// its colours. The window needs a display (under Wine, an X server such as
// Xvfb); without one these tests skip. The window is never shown.
#include "app/kvbexplore/win32/ExplorerWindow.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <memory>
#include <string>
#include <vector>

#include "app/kvbexplore/win32/FindPane.h"
#include "explore/warning.h"
#include "stats/sizetext.h"
#include "testing/testing.h"
#include "testing/win32_testing.h"
#include "writer/kvbwriter.h"

namespace kvb::win32 {
namespace {

using explore::Column;

// The folder is kept as the build gives it, with "/" before the file name, because the tests on
// problems compare whole messages that repeat the path as it was asked for.
const std::string kExamples = KVB_EXAMPLES;

std::wstring Example(const std::string& name) { return Wide(kExamples + "/" + name); }

// Each test gets a window of its own, made on the test's thread. Messages sent with SendMessageW
// are therefore handled before the call returns, while anything posted waits until the test itself
// handles messages, as WaitUntilIdle and Until let it.
class ExplorerWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test's body from running, so no body meets an empty window_.
    if (!testing::CanMakeWindows()) GTEST_SKIP() << "no display: the system makes no window";
    // Sizes and shares are compared as text, such as "100.0%", so the separator must not follow
    // the machine's regional settings.
    SetDecimalSeparator('.');
    window_ = std::make_unique<ExplorerWindow>(800, 600);
  }

  int ListRows() const { return ListView_GetItemCount(window_->List()); }
  // Asks the list control itself, so the text passes through whatever the window answers for a
  // cell, not only through its row model. Texts of 512 characters or more would come back cut.
  std::wstring Cell(int row, Column column) const {
    wchar_t text[512] = {};
    LVITEMW item{};
    item.iSubItem = static_cast<int>(column);
    item.pszText = text;
    item.cchTextMax = 512;
    ::SendMessageW(window_->List(), LVM_GETITEMTEXTW, static_cast<WPARAM>(row),
                   reinterpret_cast<LPARAM>(&item));
    return text;
  }
  // Part 0 of the status bar. The message carries no buffer size, so the 1024 characters here are
  // the room a status text has.
  std::wstring Status() const {
    wchar_t text[1024] = {};
    ::SendMessageW(window_->StatusBar(), SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(text));
    return text;
  }
  // A click on a column's header, as the list reports it.
  void ClickHeader(Column column) {
    NMLISTVIEW click{};
    click.hdr.hwndFrom = window_->List();
    click.hdr.code = LVN_COLUMNCLICK;
    // A header click belongs to no row; the column alone is told, in iSubItem.
    click.iItem = -1;
    click.iSubItem = static_cast<int>(column);
    ::SendMessageW(window_->Window(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&click));
  }
  // A second reading of the file, independent of the window's, to compare what is shown against.
  // Null when the file cannot be opened, so callers assert before they use it.
  std::shared_ptr<explore::Catalogue> Reopen(const std::string& path) {
    std::shared_ptr<explore::Catalogue> c = explore::Catalogue::Open(path);
    if (c != nullptr) c->BuildIndex();
    return c;
  }

  // Opens as the window does, and waits for it: what could not be opened.
  std::vector<std::string> Open(const std::vector<std::wstring>& paths) {
    window_->Open(paths);
    // Only an expectation: after a timeout the problems gathered so far are still returned, and
    // the test goes on to show them.
    EXPECT_TRUE(window_->WaitUntilIdle(60000)) << "still reading after a minute";
    return window_->TakeProblems();
  }

  std::unique_ptr<ExplorerWindow> window_;
};

TEST_F(ExplorerWindowTest, OpensAnExampleAtItsDiscsWithItsTotals) {
  EXPECT_EQ(Open({Example("01-home-discs.kvb")}), std::vector<std::string>());
  const auto c = Reopen(kExamples + "/01-home-discs.kvb");
  ASSERT_NE(c, nullptr);
  // One row for the catalogue and one for each disc: a catalogue just opened is itself unfolded,
  // its discs are not.
  ASSERT_EQ(ListRows(), static_cast<int>(1 + c->Discs().size()));
  EXPECT_EQ(Cell(0, Column::Name), L"- 01-home-discs.kvb");
  EXPECT_EQ(Cell(0, Column::Size), Wide(SizeToText(static_cast<std::int64_t>(c->Total().Bytes))));
  EXPECT_EQ(Cell(0, Column::Share), L"100.0%");
  EXPECT_EQ(Cell(0, Column::Files), Wide(explore::CountText(c->Total().Files)));
  EXPECT_EQ(Cell(0, Column::Folders), Wide(explore::CountText(c->Total().Folders)));
  // Discs below, largest first, each with what explore says of it.
  for (int row = 1; row < ListRows(); ++row) {
    const explore::RowFacts facts = window_->Rows().Facts(static_cast<std::size_t>(row));
    EXPECT_EQ(Cell(row, Column::Name), L"    + " + Wide(facts.Name)) << row;
    EXPECT_EQ(Cell(row, Column::Newest), Wide(explore::CellText(facts, Column::Newest))) << row;
    // Row 1 stands under the catalogue's own row, which is no disc, so sizes are compared from row
    // 2 on.
    if (row > 1) {
      EXPECT_GE(window_->Rows().Facts(static_cast<std::size_t>(row) - 1).Bytes, facts.Bytes) << row;
    }
  }
  // The first catalogue is shown as a whole; kNoNode stands for no particular disc or folder in
  // it.
  EXPECT_EQ(window_->ShownCatalogue(), 0);
  EXPECT_EQ(window_->ShownNode(), explore::kNoNode);
  EXPECT_NE(Status().find(L"1 catalogue, " + Wide(explore::CountText(c->Total().Files))),
            std::wstring::npos)
      << Utf8Of(Status());
}

TEST_F(ExplorerWindowTest, RowsOpenCloseAndSortThroughTheList) {
  Open({Example("02-synthetic.kvb")});
  // All rows but the catalogue's own.
  const int discs = ListRows() - 1;
  ASSERT_GT(discs, 1);
  // The disc is remembered by its reference, since sorting moves it to another row and the number
  // 1 would then mean some other disc.
  const explore::RowRef disc = window_->Rows().At(1).Ref;
  window_->Toggle(1);
  const int opened = ListRows();
  // More than the discs and the catalogue: the opened disc brought at least one row of its own.
  EXPECT_GT(opened, discs + 1);
  // Four blanks of indent and the mark "- " make the six characters compared; a closed disc has "+
  // " there.
  EXPECT_EQ(Cell(1, Column::Name).substr(0, 6), L"    - ");

  ClickHeader(Column::Name);  // names from A, the open disc kept open
  EXPECT_EQ(window_->Rows().SortColumn(), Column::Name);
  EXPECT_FALSE(window_->Rows().Descending());
  EXPECT_EQ(ListRows(), opened);
  for (std::size_t row = 2; row < window_->Rows().Size(); ++row) {
    // Only neighbours at depth 1 are compared. The rows of the open disc stand between it and the
    // next disc, so that one pair goes unchecked.
    const auto& a = window_->Rows().At(row - 1);
    const auto& b = window_->Rows().At(row);
    if (a.Depth == b.Depth && a.Depth == 1) {
      // Asked the wrong way round on purpose: the later row must not sort before the earlier one,
      // which lets two discs of the same name pass.
      EXPECT_FALSE(explore::SortsBefore(window_->Rows().Facts(row), window_->Rows().Facts(row - 1),
                                        Column::Name));
    }
  }
  ClickHeader(Column::Name);  // again: from Z
  EXPECT_TRUE(window_->Rows().Descending());

  const std::size_t open = window_->Rows().Find(disc);
  // Find answers with a row past the end when the reference is not among the rows, so the result
  // is checked before At uses it.
  ASSERT_LT(open, window_->Rows().Size());
  EXPECT_TRUE(window_->Rows().At(open).Expanded);
  window_->Toggle(open);
  // Closing the disc takes away just the rows that opening it had added.
  EXPECT_EQ(ListRows(), discs + 1);
}

TEST_F(ExplorerWindowTest, NamesShowDecodedFromTheCataloguesCodePage) {
  testutil::TempDir dir;
  writer::DataSetBuilder b;
  // The name is given as raw bytes with its closing zero. 0xE9 is é in Windows-1252 but no whole
  // character in UTF-8, so a name passed on undecoded could not match below.
  b.Disc(true, 0, {'C', 'a', 'f', 0xE9, 0});
  // In Windows-1252 0x80 is the euro sign and 0xFC is ü. The hex escapes end where they should
  // because neither "u" nor "." is a hex digit.
  b.File("\x80uro \xFC.txt", 5);
  b.EndDisc();
  const std::string path = dir.File("names.kvb");
  ASSERT_TRUE(writer::SaveNewFile(path, b.Bytes()));
  ASSERT_EQ(Open({Wide(path)}), std::vector<std::string>());
  ASSERT_EQ(ListRows(), 2);
  EXPECT_EQ(Cell(1, Column::Name), L"    + Caf\u00e9");
  window_->Toggle(1);
  ASSERT_EQ(ListRows(), 3);
  // A file has nothing to unfold, so blanks stand where a disc or folder has its "+" or "-".
  EXPECT_EQ(Cell(2, Column::Name), L"           \u20acuro \u00fc.txt");
}

TEST_F(ExplorerWindowTest, ProblemsNameTheCatalogueAndTheReason) {
  const std::vector<std::string> problems = Open(
      {Example("06-not-a-data-set.kvb"), Example("05-damaged-record.kvb"), Example("no-such.kvb")});
  // One problem for each path, in the order the paths were given; the checks by index below rest
  // on that.
  ASSERT_EQ(problems.size(), 3u);
  // A result of 0 from rfind(text, 0) means "starts with". The reason after the colon is not
  // compared, only printed if the check fails.
  EXPECT_EQ(problems[0].rfind("cannot open " + kExamples + "/06-not-a-data-set.kvb: ", 0), 0u)
      << problems[0];
  EXPECT_EQ(problems[1].rfind("05-damaged-record.kvb: damaged record at offset ", 0), 0u)
      << problems[1];
  EXPECT_EQ(problems[2].rfind("cannot open " + kExamples + "/no-such.kvb: ", 0), 0u) << problems[2];
  // What stands before the damage is shown; the warning bar names all three.
  EXPECT_EQ(window_->Rows().CatalogueCount(), 1u);
  const std::wstring warning = window_->Warning();
  // The damaged catalogue's line is taken from CatalogueWarning and not from problems[1], because
  // the bar words the damage differently from the problem list.
  for (const std::string& line :
       {problems[0], problems[2],
        explore::CatalogueWarning(window_->Rows().CatalogueAt(0).End(), "05-damaged-record.kvb")}) {
    EXPECT_NE(warning.find(Wide(line)), std::wstring::npos) << line << "\n" << Utf8Of(warning);
  }
  EXPECT_NE(warning.find(L"05-damaged-record.kvb is damaged at offset"), std::wstring::npos);
  // A request that opens well clears the problems of the last.
  EXPECT_EQ(Open({Example("01-home-discs.kvb")}), std::vector<std::string>());
  EXPECT_EQ(window_->Warning().find(L"cannot open"), std::wstring::npos);
  // Opening adds to what is open: the damaged catalogue is still in the window, so its warning
  // stays while the lines about files that failed to open go.
  EXPECT_NE(window_->Warning().find(L"05-damaged-record.kvb is damaged"), std::wstring::npos);
  // A folder without catalogues.
  testutil::TempDir empty;
  // The folder exists but is empty, so the request gives one problem for the folder and none for a
  // file.
  const std::vector<std::string> none = Open({Wide(empty.Path().string())});
  ASSERT_EQ(none.size(), 1u);
  EXPECT_NE(none[0].find("holds no catalogue"), std::string::npos) << none[0];
}

TEST_F(ExplorerWindowTest, DroppedCataloguesOpenAndAreRemembered) {
  const std::vector<std::wstring> paths = {Example("01-home-discs.kvb"),
                                           Example("02-synthetic.kvb")};
  // The memory is not freed here: by the rules of WM_DROPFILES the window that receives the drop
  // releases it.
  const HGLOBAL memory = testing::DroppedFiles(paths);
  ASSERT_NE(memory, nullptr);
  ::SendMessageW(window_->Window(), WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);
  // The message has been handled once SendMessageW returns, but the reading it began may still be
  // going on.
  ASSERT_TRUE(window_->WaitUntilIdle(60000));
  EXPECT_EQ(window_->TakeProblems(), std::vector<std::string>());
  ASSERT_EQ(window_->Rows().CatalogueCount(), 2u);
  // A reference with kNoNode and file 0 means the catalogue as a whole, here the second one,
  // counted from 0.
  EXPECT_EQ(window_->Rows().Facts(window_->Rows().Find({1, explore::kNoNode, 0})).Name,
            "02-synthetic.kvb");
  // The newest first, by their whole paths.
  const std::vector<std::wstring> recent = ExplorerWindow::RecentFiles();
  // The list may hold other names besides these two, so only its first entries and its upper limit
  // are checked.
  ASSERT_GE(recent.size(), 2u);
  EXPECT_NE(recent[0].find(L"02-synthetic.kvb"), std::wstring::npos);
  EXPECT_NE(recent[1].find(L"01-home-discs.kvb"), std::wstring::npos);
  EXPECT_LE(recent.size(), 8u);
}

// Handles the window's messages until `done` holds, for at most 20 seconds.
template <typename Done>
bool Until(Done done) {
  // Times are subtracted as unsigned numbers, which stays right when the tick count wraps: from
  // 0xFFFFFFF0 to 0x10 gives 0x20, so 32 milliseconds.
  const DWORD start = ::GetTickCount();
  while (!done()) {
    if (::GetTickCount() - start > 20000) return false;
    MSG message;
    // The queue is emptied before each new look at `done`. Nothing else handles this thread's
    // messages, so without this loop a posted message or a timer would never reach the window.
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    ::Sleep(20);
  }
  return true;
}

TEST_F(ExplorerWindowTest, ACatalogueChangedOnDiskIsReadAgainKeepingWhatWasOpen) {
  // Both versions have the same disc and folder and differ in the file's name alone. The open rows
  // can thus be found again after the change, and the new name proves the file was read anew.
  const auto version = [](const char* name) {
    writer::DataSetBuilder b;
    b.Disc(true, 0, {'D', 'i', 's', 'c', 0});
    b.Folder("Photos");
    b.File(name, 5);
    b.EndFolder();
    b.EndDisc();
    return b.Take();
  };
  testutil::TempDir dir;
  const std::string path = dir.File("watched.kvb");
  ASSERT_TRUE(writer::SaveNewFile(path, version("a.jpg")));
  ASSERT_EQ(Open({Wide(path)}), std::vector<std::string>());
  // The order matters: Photos has a row, number 2, only once its disc is open.
  window_->Toggle(1);  // the disc
  window_->Toggle(2);  // Photos
  // The catalogue, the disc, Photos and its file.
  ASSERT_EQ(ListRows(), 4);
  EXPECT_EQ(Cell(3, Column::Name), L"               a.jpg");

  // Replaced as the programs that change catalogues replace them, while the
  // window shows it (which it does not hold open).
  const std::string next = dir.File("next.kvb");
  // The new version is written whole under another name first, so the watched path goes from one
  // complete catalogue to the other in a single move.
  ASSERT_TRUE(writer::SaveNewFile(next, version("b.jpg")));
  const BOOL replaced =
      ::MoveFileExW(Wide(next).c_str(), Wide(path).c_str(), MOVEFILE_REPLACE_EXISTING);
  ASSERT_TRUE(replaced) << ::GetLastError();
  // The change is noticed some time after the move, so the test handles messages until the status
  // bar tells of it.
  EXPECT_TRUE(Until([&] {
    return Status().find(L"watched.kvb changed on disk and was read again") != std::wstring::npos;
  })) << Utf8Of(Status());
  EXPECT_EQ(Cell(3, Column::Name), L"               b.jpg");
  EXPECT_EQ(ListRows(), 4) << "what was open stays open";

  // Gone: named in the warning bar; what was read stays shown.
  ASSERT_TRUE(::DeleteFileW(Wide(path).c_str())) << ::GetLastError();
  // The file is gone but the rows are not: the checks after this one find the last version read
  // still in the list.
  EXPECT_TRUE(Until([&] {
    return window_->Warning().find(L"watched.kvb was deleted or moved away") != std::wstring::npos;
  })) << Utf8Of(window_->Warning());
  EXPECT_EQ(Cell(3, Column::Name), L"               b.jpg");
  EXPECT_EQ(window_->Rows().CatalogueCount(), 1u);
}

TEST_F(ExplorerWindowTest, ClosingAndReopeningCatalogues) {
  // One problem from two paths: the damaged catalogue is reported and yet opened, which is why two
  // are counted next.
  ASSERT_EQ(Open({Example("05-damaged-record.kvb"), Example("01-home-discs.kvb")}).size(), 1u);
  ASSERT_EQ(window_->Rows().CatalogueCount(), 2u);
  // The second catalogue is selected so that closing the first has to renumber the one being
  // shown.
  window_->SelectRow(window_->Rows().Find({1, explore::kNoNode, 0}));
  ASSERT_EQ(window_->ShownCatalogue(), 1);
  // The damaged one goes, and its warning with it; the other moves up.
  window_->CloseCatalogue(0);
  ASSERT_EQ(window_->Rows().CatalogueCount(), 1u);
  EXPECT_EQ(window_->Rows().Facts(0).Name, "01-home-discs.kvb");
  // The same catalogue is still shown; its number fell from 1 to 0 when the one before it went.
  EXPECT_EQ(window_->ShownCatalogue(), 0);
  EXPECT_EQ(window_->Warning(), L"");
  // The list control and the row model must agree on the count, or the control would ask for rows
  // that do not exist.
  EXPECT_EQ(ListRows(), static_cast<int>(window_->Rows().Size()));
  // Read again in its place.
  window_->ReopenCatalogue(0);
  ASSERT_TRUE(window_->WaitUntilIdle(60000));
  EXPECT_EQ(window_->Rows().CatalogueCount(), 1u);
  // The file was not touched here: reopening by hand reads it again all the same and reports it in
  // the words used for a change on disk.
  EXPECT_NE(Status().find(L"01-home-discs.kvb changed on disk and was read again"),
            std::wstring::npos);
  window_->CloseCatalogue(0);
  EXPECT_EQ(ListRows(), 0);
  // With nothing open the shown catalogue is -1, and the overview has no figures to give.
  EXPECT_EQ(window_->ShownCatalogue(), -1);
  window_->ShowTab(ExplorerWindow::kOverview);
  EXPECT_EQ(window_->ShownFigures(), nullptr);
}

TEST_F(ExplorerWindowTest, MovedToADenserMonitorItScalesUp) {
  Open({Example("01-home-discs.kvb")});
  const int dpi = window_->Dpi();
  const int nameWidth = ListView_GetColumnWidth(window_->List(), 0);
  const explore::Rect area = window_->TreemapArea();
  // The Find tab's first field, as high as a line of the font.
  const auto fieldHeight = [this] {
    // With no control given, GetNextDlgTabItem finds the pane's first tab stop, which is the name
    // field. Its height is the line height that the pane measures from its font.
    RECT field{};
    ::GetWindowRect(::GetNextDlgTabItem(window_->Find().Pane(), nullptr, FALSE), &field);
    return field.bottom - field.top;
  };
  const LONG fieldBefore = fieldHeight();
  const int hitNameWidth = ListView_GetColumnWidth(window_->Find().List(), 0);
  RECT frame{};
  ::GetWindowRect(window_->Window(), &frame);
  // The system proposes a new window rectangle along with the new dpi. This one keeps the top left
  // corner and doubles both sides.
  RECT suggested{frame.left, frame.top, frame.left + 2 * (frame.right - frame.left),
                 frame.top + 2 * (frame.bottom - frame.top)};
  ::SendMessageW(window_->Window(), WM_DPICHANGED, MAKEWPARAM(2 * dpi, 2 * dpi),
                 reinterpret_cast<LPARAM>(&suggested));
  EXPECT_EQ(window_->Dpi(), 2 * dpi);
  EXPECT_EQ(ListView_GetColumnWidth(window_->List(), 0), 2 * nameWidth);
  EXPECT_EQ(window_->TreemapArea().Y, 2 * area.Y) << "the trail above the map";
  // Not exactly double, because a field is the font's height plus a fixed 10 pixels. A font 16
  // high gives 26, one 32 high gives 42, and 42 is above 26 * 3 / 2 = 39.
  EXPECT_GT(fieldHeight(), fieldBefore * 3 / 2) << "the find fields' rows";
  EXPECT_EQ(ListView_GetColumnWidth(window_->Find().List(), 0), 2 * hitNameWidth);
  // The treemap is laid out anew for the new size, still explore's layout.
  explore::TreemapOptions options;
  // Twice the 14 that the other treemap tests use, since the dpi was doubled. With another header
  // the layouts could differ.
  options.Header = 28;
  const explore::Treemap expected = explore::LayoutTreemap(
      window_->Rows().CatalogueAt(0), explore::kNoNode, window_->TreemapArea(), options);
  EXPECT_EQ(window_->ShownTreemap().Cells.size(), expected.Cells.size());
}

TEST_F(ExplorerWindowTest, CancelStopsReadingAndDropsWhatWaits) {
  // Calls the window directly and not the fixture's Open, which would wait until everything was
  // read and leave nothing to cancel.
  window_->Open({Example("02-synthetic.kvb"), Example("01-home-discs.kvb")});
  EXPECT_TRUE(window_->Busy());
  window_->Cancel();
  ASSERT_TRUE(window_->WaitUntilIdle(60000));
  // The first was read whole or stopped; the second never began.
  EXPECT_LE(window_->Rows().CatalogueCount(), 1u);
  // If the first catalogue was read whole before the cancel took hold, there are no problems and
  // the loop has nothing to check; both outcomes are right.
  for (const std::string& problem : window_->TakeProblems())
    EXPECT_NE(problem.find("was cancelled"), std::string::npos) << problem;
}

TEST_F(ExplorerWindowTest, ACatalogueInAFolderNamedOutsideTheAnsiCodePageOpens) {
  testutil::TempDir dir;
  // Made with wide characters throughout (a Cyrillic and a Chinese letter), as the wide system
  // calls take them.
  const std::wstring folder = Wide(dir.Path().string()) + L"\\\u0416\u4e2d";
  ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
  const std::wstring file = folder + L"\\\u0416.kvb";
  // The last argument makes the copy fail if the file is already there.
  ASSERT_TRUE(::CopyFileW(Example("01-home-discs.kvb").c_str(), file.c_str(), TRUE));
  EXPECT_EQ(Open({folder}), std::vector<std::string>());
  ASSERT_EQ(window_->Rows().CatalogueCount(), 1u);
  EXPECT_EQ(Cell(0, Column::Name), L"- \u0416.kvb");
  // The store is given the name itself, not a short alias; a missing file is
  // named as it was asked for.
  EXPECT_EQ(window_->Rows().CatalogueAt(0).Path(), Utf8Of(file));
  const std::wstring missing = folder + L"\\\u4e2d.kvb";
  const std::vector<std::string> problems = Open({missing});
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].rfind("cannot open " + Utf8Of(missing) + ": ", 0), 0u) << problems[0];
  // The names are removed here: the temporary folder's own clean-up takes
  // names in the ANSI code page.
  window_.reset();
  EXPECT_TRUE(::DeleteFileW(file.c_str()));
  // RemoveDirectoryW takes only an empty folder, so the file has to go first.
  EXPECT_TRUE(::RemoveDirectoryW(folder.c_str()));
}

TEST_F(ExplorerWindowTest, TheTreemapIsExploresLayoutInItsColours) {
  Open({Example("01-home-discs.kvb")});
  window_->ShowTab(ExplorerWindow::kTreemap);
  // The area is taken from the window, so that the layout expected below starts from the same
  // rectangle as the one shown.
  const explore::Rect area = window_->TreemapArea();
  ASSERT_GT(area.W, 100);
  ASSERT_GT(area.H, 100);
  const explore::Treemap& shown = window_->ShownTreemap();
  const auto c = Reopen(kExamples + "/01-home-discs.kvb");
  ASSERT_NE(c, nullptr);
  explore::TreemapOptions options;
  // Must equal the header height the window itself uses, or the boxes inside the frames would not
  // match.
  options.Header = 14;
  const explore::Treemap expected = explore::LayoutTreemap(*c, explore::kNoNode, area, options);
  ASSERT_EQ(shown.Cells.size(), expected.Cells.size());
  ASSERT_FALSE(shown.Cells.empty());
  for (std::size_t i = 0; i < expected.Cells.size(); ++i) {
    const explore::TreemapCell& a = shown.Cells[i];
    const explore::TreemapCell& b = expected.Cells[i];
    EXPECT_TRUE(a.Box.X == b.Box.X && a.Box.Y == b.Box.Y && a.Box.W == b.Box.W &&
                a.Box.H == b.Box.H && a.Offset == b.Offset && a.Frame == b.Frame)
        << "cell " << i;
  }
  EXPECT_EQ(shown.Keys, expected.Keys);

  // Painted: the middle of each large file's rectangle has its extension's colour.
  RECT client{};
  ::GetClientRect(window_->Canvas(), &client);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = client.right;
  // A negative height puts the top row first in memory. With 32 bits a pixel the rows need no
  // padding, so pixel (x, y) is simply at y * width + x.
  info.bmiHeader.biHeight = -client.bottom;  // rows from the top
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const HDC memory = ::CreateCompatibleDC(nullptr);
  const HBITMAP picture = ::CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(picture, nullptr);
  const HGDIOBJ previous = ::SelectObject(memory, picture);
  ::SendMessageW(window_->Canvas(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory), PRF_CLIENT);
  ::GdiFlush();
  // The bits belong to the bitmap and last until it is deleted. GDI may hold drawing back, hence
  // the flush before they are read.
  const auto* pixels = static_cast<const std::uint32_t*>(bits);
  int checked = 0;
  for (const explore::TreemapCell& cell : shown.Cells) {
    // Frames have no colour of a file's own, and a cell of 12 by 12 or more has its middle six
    // pixels away from its edges.
    if (cell.Frame || cell.Box.W < 12 || cell.Box.H < 12) continue;
    const int x = static_cast<int>(cell.Box.X + cell.Box.W / 2);
    const int y = static_cast<int>(cell.Box.Y + cell.Box.H / 2);
    const explore::Rgb want = explore::KeyColour(cell.Key);
    // A 32-bit pixel keeps blue in its lowest byte and leaves the highest unused, so that one is
    // masked off. Red 0x12, green 0x34 and blue 0x56 make 0x123456.
    EXPECT_EQ(pixels[y * client.right + x] & 0xFFFFFFu,
              (std::uint32_t{want.R} << 16) | (std::uint32_t{want.G} << 8) | want.B)
        << "cell at " << x << "," << y;
    ++checked;
  }
  // Guards against a pass that compared nothing because every cell was skipped.
  EXPECT_GT(checked, 0);

  // The pointer over a file names it in the status bar.
  const explore::TreemapCell* file = nullptr;
  for (const explore::TreemapCell& cell : shown.Cells) {
    // The last cell that is large enough wins; which file it is does not matter.
    if (!cell.Frame && cell.Box.W >= 4 && cell.Box.H >= 4) file = &cell;
  }
  ASSERT_NE(file, nullptr);
  const int x = static_cast<int>(file->Box.X + file->Box.W / 2);
  const int y = static_cast<int>(file->Box.Y + file->Box.H / 2);
  ::SendMessageW(window_->Canvas(), WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
  EXPECT_EQ(Status(), Wide(explore::LocationText(*c, {0, file->Node, file->Offset}) + "  " +
                           SizeToText(file->Size)));
  ::SelectObject(memory, previous);
  ::DeleteObject(picture);
  ::DeleteDC(memory);
}

TEST_F(ExplorerWindowTest, TreemapClicksSelectDescendAndClimb) {
  Open({Example("01-home-discs.kvb")});
  window_->ShowTab(ExplorerWindow::kTreemap);
  const explore::Catalogue& c = window_->Rows().CatalogueAt(0);
  // A file two levels down or more, large enough to click.
  const explore::TreemapCell* deep = nullptr;
  for (const explore::TreemapCell& cell : window_->ShownTreemap().Cells) {
    // A file whose node is a disc lies directly on it, one level down. The test needs a file
    // inside a folder, so that one step down ends short of it.
    if (!cell.Frame && cell.Box.W >= 6 && cell.Box.H >= 6 && !c.IsDisc(cell.Node)) deep = &cell;
  }
  ASSERT_NE(deep, nullptr);
  // A copy, because the double-click below has the map laid out anew and a pointer into the old
  // cells would no longer hold.
  const explore::TreemapCell file = *deep;
  const int x = static_cast<int>(file.Box.X + file.Box.W / 2);
  const int y = static_cast<int>(file.Box.Y + file.Box.H / 2);

  // A click selects the file in the tree; the map stays as it is.
  ::SendMessageW(window_->Canvas(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  const std::size_t row = window_->SelectedRow();
  ASSERT_LT(row, window_->Rows().Size());
  // Node and offset together name the file; the node alone would mean its folder.
  EXPECT_EQ(window_->Rows().At(row).Ref, (explore::RowRef{0, file.Node, file.Offset}));
  EXPECT_EQ(window_->TreemapNode(), explore::kNoNode);
  EXPECT_EQ(window_->ShownNode(), file.Node) << "the overview shows the file's folder";

  // A double-click goes one level down toward it: the map is that disc's.
  ::SendMessageW(window_->Canvas(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(x, y));
  // From the whole catalogue the first step down is always a disc, however deep the file lies
  // below it.
  const std::uint32_t disc = c.DiscOf(file.Node);
  ASSERT_EQ(window_->TreemapNode(), disc);
  explore::TreemapOptions options;
  options.Header = 14;
  const explore::Treemap expected =
      explore::LayoutTreemap(c, disc, window_->TreemapArea(), options);
  EXPECT_EQ(window_->ShownTreemap().Cells.size(), expected.Cells.size());
  // Backspace climbs back; never above what the tree chose.
  ::SendMessageW(window_->Canvas(), WM_KEYDOWN, VK_BACK, 0);
  EXPECT_EQ(window_->TreemapNode(), explore::kNoNode);
  ::SendMessageW(window_->Canvas(), WM_KEYDOWN, VK_BACK, 0);
  EXPECT_EQ(window_->TreemapNode(), explore::kNoNode);
  // The disc lies below what the map now shows, so the request is ignored.
  window_->ClimbTreemap(disc);
  EXPECT_EQ(window_->TreemapNode(), explore::kNoNode) << "a climb goes up only";
}

TEST_F(ExplorerWindowTest, SelectingAFolderShowsItsFigures) {
  Open({Example("01-home-discs.kvb")});
  window_->ShowTab(ExplorerWindow::kOverview);
  const explore::Figures* whole = window_->ShownFigures();
  ASSERT_NE(whole, nullptr);
  // The count is copied now, since selecting a row changes the figures the window shows and
  // `whole` need not stay valid.
  const std::uint64_t files = whole->Files;
  EXPECT_EQ(files, window_->Rows().CatalogueAt(0).Total().Files);
  window_->SelectRow(1);
  const explore::Figures* disc = window_->ShownFigures();
  ASSERT_NE(disc, nullptr);
  EXPECT_EQ(window_->ShownNode(), window_->Rows().At(1).Ref.Node);
  EXPECT_EQ(disc->Files, window_->Rows().Facts(1).Files);
  // Strictly fewer: the example has files on its other discs too, so equal counts would mean the
  // overview had not followed the selection.
  EXPECT_LT(disc->Files, files);
}

}  // namespace
}  // namespace kvb::win32
