// The Win32 window over TForm1: layout, styles, tab order, anchors, the
// events that run the handlers, and the error report. The window needs a
// display (under Wine, an X server such as Xvfb); without one these tests skip.
#include "app/win32/Form1Window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/Paramutils.h"
#include "app/form_testing.h"
#include "stats/sizetext.h"
#include "store/platform_folders.h"
#include "testing/testing.h"
#include "writer/kvbwriter.h"

namespace kvb::win32 {
namespace {

using formtest::kFailedOpenStatus;
using formtest::kRunStatus;
using formtest::kSmallReport;
using formtest::Lines;
using formtest::MeterState;
using formtest::OneFileDataSet;
using formtest::SmallDataSet;

// Probes with a small window of the system's STATIC class, which needs no registration. It is
// never shown and is destroyed at once.
bool CanMakeWindows() {
  const HWND probe = ::CreateWindowExA(0, "STATIC", "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                                       nullptr, nullptr, nullptr);
  if (probe == nullptr) return false;
  ::DestroyWindow(probe);
  return true;
}

// The edit control holds its lines joined by "\r\n".
std::string Text(const Lines& lines) {
  std::string text;
  // The break goes before each line but the first, so {"a", "b"} gives "a\r\nb" with no break at
  // the end, and no lines give "".
  for (std::size_t i = 0; i < lines.size(); ++i) text += (i > 0 ? "\r\n" : "") + lines[i];
  return text;
}

std::string WindowText(HWND window) {
  // The extra character is for the terminating null that GetWindowTextA writes. The announced
  // length may exceed the real one, so the string is then cut to the count actually copied.
  std::string text(static_cast<std::size_t>(::GetWindowTextLengthA(window)) + 1, '\0');
  text.resize(static_cast<std::size_t>(
      ::GetWindowTextA(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

// A control's place in its parent's client area.
RECT PlaceOf(HWND control) {
  // GetWindowRect answers in screen coordinates. The rectangle is then mapped as two points, its
  // top left and bottom right corners.
  RECT r{};
  ::GetWindowRect(control, &r);
  ::MapWindowPoints(nullptr, ::GetParent(control), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// RECT is a plain system struct without operator==.
bool Same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Text for failure messages, such as "(8,32)-(513,361)".
std::string Show(const RECT& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" +
         std::to_string(r.right) + "," + std::to_string(r.bottom) + ")";
}

LONG_PTR Style(HWND window) { return ::GetWindowLongPtrA(window, GWL_STYLE); }

// Drives a real window over a temporary data folder. The order matters: a test saves its files
// first, because the window lists the folder while it is being constructed, and then calls Create
// or CreateAndShow. After that it works the controls through messages and reads back the texts,
// the run count and the caught error reports.
class Form1WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here keeps the test's body from running, but TearDown still runs and must cope with a
    // window that was never made.
    if (!CanMakeWindows()) GTEST_SKIP() << "no display: the system makes no window";
    // Fixed so that the expected texts do not depend on the separator in force before the test.
    SetDecimalSeparator('.');
  }
  void TearDown() override {
    // The window goes before the parameters it was made with. These live outside the fixture, so
    // they are emptied to keep this test's folder from reaching the next test.
    window_.reset();
    SetParams({});
  }

  // The name's bytes go to the system as they are (std::filesystem would
  // take them for UTF-8 here).
  std::string Save(const std::string& name, const writer::DataSetBuilder& builder) {
    const std::string path = PathOf(name);
    // EXPECT and not ASSERT, because the fatal form can only be used in a function that returns
    // void.
    EXPECT_TRUE(writer::SaveNewFile(path, builder.Bytes())) << path;
    return path;
  }
  std::string Dir() const { return tmp_.Dir(); }
  std::string PathOf(const std::string& name) const {
    return Dir() + platform::kPathSeparator + name;
  }

  // a.kvb (three files), b.kvb (one file), c.kvb (no data set), d.kvb (header
  // only), and a file that is not listed.
  void SaveFourDataSets() {
    tmp_.Write("c.kvb", {'n', 'o', 't', ' ', 'a', ' ', 'd', 'a', 't', 'a', ' ', 's', 'e', 't'});
    Save("b.kvb", OneFileDataSet());
    Save("d.kvb", writer::DataSetBuilder());
    Save("a.kvb", SmallDataSet());
    tmp_.Write("notes.txt", {'x'});
  }

  RunMeters Meters() { return formtest::SteppingMeters(meters_); }
  // A run takes two heap readings, so 4 readings count as 2 runs. Should an error end a run
  // between them, the division drops the odd reading: 3 give 1.
  int Runs() const { return meters_->heapReadings / 2; }

  // The window over the data folder, as "kvbstats -kvbdir DIR" makes it; not shown yet.
  Form1Window& Create() {
    // Must come before the window is made: FormCreate runs inside the constructor and takes the
    // data folder from these parameters.
    SetParams({"kvbstats", "-kvbdir", Dir()});
    // Collecting the reports replaces the default message box, which would wait for a user and
    // hang the test.
    window_ = std::make_unique<Form1Window>(Meters(), [this](HWND owner, const std::string& text) {
      reports_.push_back({owner, text});
    });
    return *window_;
  }
  Form1Window& CreateAndShow() {
    Form1Window& window = Create();
    ::ShowWindow(window.Window(), SW_SHOWNORMAL);
    ::UpdateWindow(window.Window());
    return window;
  }

  // The index of `name` in the list (the system decides the order).
  int IndexOf(const std::string& name) {
    const TForm1& form = window_->Form();
    for (int i = 0; i < ::SendMessageA(window_->ComboBox1(), CB_GETCOUNT, 0, 0); ++i) {
      // Whole paths are compared byte for byte, so an entry whose bytes were changed on the way
      // through the control is not found and gives -1.
      if (form.ComboBox1->EntryText(i) == PathOf(name)) return i;
    }
    return -1;
  }

  std::string Memo() const { return WindowText(window_->Memo1()); }
  std::string Status() const {
    // SB_GETTEXTA is told no buffer size, so the status text has to stay shorter than these 256
    // bytes.
    char text[256] = {};
    // In simple mode the one text is part 0.
    ::SendMessageA(window_->StatusBar1(), SB_GETTEXTA, 0, reinterpret_cast<LPARAM>(text));
    return text;
  }
  // As the user picks: the list changes its selection and tells its parent.
  void PressKey(HWND control, WPARAM key) {
    ::SendMessageA(control, WM_KEYDOWN, key, 1);
    ::SendMessageA(control, WM_KEYUP, key, 0xC0000001);
  }
  // BM_CLICK makes the button notify its parent before SendMessageA returns, so the run is over by
  // the next statement.
  void PressButton() { ::SendMessageA(window_->Button1(), BM_CLICK, 0, 0); }
  // CB_ERR, which is -1, when nothing is selected.
  int CurrentIndex() const {
    return static_cast<int>(::SendMessageA(window_->ComboBox1(), CB_GETCURSEL, 0, 0));
  }

  struct Report {
    HWND owner;
    std::string text;
  };

  testutil::DataSetFolder tmp_;
  // Shared with the meters given to the window, so a test can read the counts and change onTicks
  // between runs.
  std::shared_ptr<MeterState> meters_ = std::make_shared<MeterState>();
  std::vector<Report> reports_;
  // Declared last and so destroyed first: its error callback writes to reports_, which has to
  // outlive it.
  std::unique_ptr<Form1Window> window_;
};

// ---- Creation -------------------------------------------------------------------

TEST_F(Form1WindowTest, CreationListsFullPathsAndReportsTheFirstBeforeShowing) {
  SaveFourDataSets();
  Form1Window& window = Create();

  // The window is created without WS_VISIBLE, so all that follows is checked before anything has
  // been on the screen.
  EXPECT_FALSE(::IsWindowVisible(window.Window()));
  Lines listed;
  const int count = static_cast<int>(::SendMessageA(window.ComboBox1(), CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    listed.push_back(window.Form().ComboBox1->EntryText(i));
    char shown[MAX_PATH] = {};
    ::SendMessageA(window.ComboBox1(), CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(shown));
    // The drop-down's own text and the entry handed back must agree byte for byte.
    EXPECT_EQ(shown, listed.back());
  }
  // In the order the system's folder search yields them.
  Lines system;
  // The order is compared with the same search first. Only then is the list sorted, so that the
  // set of names can be checked against a fixed one.
  for (const platform::DirEntry& entry : platform::ListDirectory(Dir(), "*.kvb")) {
    system.push_back(PathOf(entry.Name));
  }
  EXPECT_EQ(listed, system);
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (Lines{PathOf("a.kvb"), PathOf("b.kvb"), PathOf("c.kvb"), PathOf("d.kvb")}));

  EXPECT_EQ(CurrentIndex(), 0);
  // Exactly one run: selecting the first entry from code sends no CBN_SELCHANGE that could start a
  // second.
  EXPECT_EQ(Runs(), 1);
  EXPECT_EQ(window.Form().DataDir(), Dir());
  EXPECT_TRUE(reports_.empty());
  // The system decides which file comes first, so the expected texts follow from it. Of the four
  // only c.kvb fails to open; d.kvb holds just a header but still ends with the normal status.
  const std::string first = window.Form().ComboBox1->EntryText(0);
  if (first == PathOf("a.kvb")) {
    EXPECT_EQ(Memo(), Text(kSmallReport));
  }
  EXPECT_EQ(Status(), first == PathOf("c.kvb") ? kFailedOpenStatus : kRunStatus);
}

TEST_F(Form1WindowTest, EmptyFolderGivesEmptyListAndTextAndZeroMilliseconds) {
  tmp_.Write("notes.txt", {'x'});
  Form1Window& window = CreateAndShow();

  EXPECT_EQ(::SendMessageA(window.ComboBox1(), CB_GETCOUNT, 0, 0), 0);
  EXPECT_EQ(CurrentIndex(), CB_ERR);
  EXPECT_EQ(Memo(), "");
  // A run with nothing selected ends with the status of a file that does not open. It still
  // counts, so creation and the button make two runs below.
  EXPECT_EQ(Status(), kFailedOpenStatus);

  PressButton();
  EXPECT_EQ(Runs(), 2);
  EXPECT_EQ(Memo(), "");
  EXPECT_EQ(Status(), kFailedOpenStatus);
}

TEST_F(Form1WindowTest, WindowHasCaptionControlsStylesAndTabOrderOfTheLayout) {
  SaveFourDataSets();
  Form1Window& window = CreateAndShow();
  // The numbers below are unscaled design pixels; Form1LayoutTest covers scaling without a window.
  if (window.Dpi() != 96) GTEST_SKIP() << "the layout is checked at 96 dots per inch";

  EXPECT_EQ(WindowText(window.Window()), "KVB Stats");
  RECT frame{};
  ::GetWindowRect(window.Window(), &frame);
  EXPECT_EQ(frame.left, 239);
  EXPECT_EQ(frame.top, 107);
  RECT client{};
  ::GetClientRect(window.Window(), &client);
  EXPECT_EQ(client.right, 524);
  EXPECT_EQ(client.bottom, 395);
  EXPECT_TRUE((Style(window.Window()) & WS_THICKFRAME) != 0) << "a sizeable frame";
  EXPECT_EQ(::GetMenu(window.Window()), nullptr);

  // Right and bottom are sums: 8 + 433 = 441 and 8 + 21 = 29. The closed height of 21 holds only
  // because BuildControls corrects the selection field's height, which otherwise follows the font.
  // The button starts at 440, so the layout has the two overlap by one pixel.
  EXPECT_TRUE(Same(PlaceOf(window.ComboBox1()), RECT{8, 8, 441, 29}))
      << Show(PlaceOf(window.ComboBox1()));
  EXPECT_TRUE(Same(PlaceOf(window.Memo1()), RECT{8, 32, 513, 361}))
      << Show(PlaceOf(window.Memo1()));
  EXPECT_TRUE(Same(PlaceOf(window.Button1()), RECT{440, 8, 515, 33}))
      << Show(PlaceOf(window.Button1()));
  const RECT status = PlaceOf(window.StatusBar1());
  EXPECT_EQ(status.left, 0);
  EXPECT_EQ(status.right, 524);
  EXPECT_EQ(status.bottom, 395);
  // The status bar chooses its own height, so its top is only bounded by the text box's bottom, 32
  // + 329 = 361.
  EXPECT_GT(status.top, 361) << "below the text box";

  // The combo box's kind is a number in the two lowest bits and not a set of flags, so the whole
  // field is compared.
  EXPECT_EQ(Style(window.ComboBox1()) & 0x3, CBS_DROPDOWNLIST);
  // Without CBS_SORT the entries keep the order in which they were added.
  EXPECT_EQ(Style(window.ComboBox1()) & CBS_SORT, 0);
  // Index 0 asks for the height of a row in the dropped list; -1 would ask for the selection
  // field.
  EXPECT_EQ(::SendMessageA(window.ComboBox1(), CB_GETITEMHEIGHT, 0, 0), 13);
  const LONG_PTR memo = Style(window.Memo1());
  EXPECT_NE(memo & ES_MULTILINE, 0);
  EXPECT_EQ(memo & (ES_AUTOHSCROLL | ES_READONLY | WS_HSCROLL | WS_VSCROLL), 0)
      << "word wrap, editable, no scroll bars";
  EXPECT_EQ(WindowText(window.Button1()), "Button1");
  EXPECT_NE(Style(window.StatusBar1()) & SBARS_SIZEGRIP, 0);
  EXPECT_TRUE(::SendMessageA(window.StatusBar1(), SB_ISSIMPLE, 0, 0));
  const auto guiFont = reinterpret_cast<LRESULT>(::GetStockObject(DEFAULT_GUI_FONT));
  for (HWND control : {window.ComboBox1(), window.Memo1(), window.Button1()}) {
    EXPECT_EQ(::SendMessageA(control, WM_GETFONT, 0, 0), guiFont);
  }

  // Tab walks list, text box, button and round again; the status bar takes no
  // focus, and the text box passes Tab on.
  EXPECT_EQ(Style(window.StatusBar1()) & WS_TABSTOP, 0);
  ::SetFocus(window.ComboBox1());
  const std::vector<HWND> order = {window.Memo1(), window.Button1(), window.ComboBox1()};
  for (HWND next : order) {
    // Built by hand and never queued. HandleDialogKey checks that the target belongs to the window
    // and takes the starting control from the real focus.
    const MSG tab{::GetFocus(), WM_KEYDOWN, VK_TAB, 1, 0, {}};
    EXPECT_TRUE(window.HandleDialogKey(tab));
    EXPECT_EQ(::GetFocus(), next);
  }
  BYTE keys[256] = {};
  ::GetKeyboardState(keys);
  // The high bit marks a key as held down. HandleDialogKey asks GetKeyState for Shift, which reads
  // the thread's key table set here. The focus is back on the list, so one step backwards wraps
  // round to the button.
  keys[VK_SHIFT] = 0x80;
  ::SetKeyboardState(keys);
  const MSG backTab{::GetFocus(), WM_KEYDOWN, VK_TAB, 1, 0, {}};
  EXPECT_TRUE(window.HandleDialogKey(backTab));
  EXPECT_EQ(::GetFocus(), window.Button1()) << "Shift+Tab goes back";
  // The key table belongs to the thread and outlives this window, so a Shift left down would turn
  // later Tab keys round.
  keys[VK_SHIFT] = 0;
  ::SetKeyboardState(keys);
  const MSG letter{::GetFocus(), WM_KEYDOWN, 'A', 1, 0, {}};
  // False tells the message loop to translate and dispatch the key as usual.
  EXPECT_FALSE(window.HandleDialogKey(letter));
}

TEST_F(Form1WindowTest, ResizingMovesOnlyTheTextBoxEdgesAndTheStatusBar) {
  SaveFourDataSets();
  Form1Window& window = CreateAndShow();
  if (window.Dpi() != 96) GTEST_SKIP() << "the layout is checked at 96 dots per inch";
  // Taken once before any resizing, so each size is compared with the places at creation and small
  // shifts cannot add up unseen.
  const RECT combo = PlaceOf(window.ComboBox1());
  const RECT button = PlaceOf(window.Button1());

  // The memo's right and bottom edges move by the difference from 524 x 395. At 724 x 495 that is
  // 513 + 200 = 713 and 361 + 100 = 461; at 300 x 200 it is 513 - 224 = 289 and 361 - 195 = 166.
  // At 10 x 10 the sums are -1 and -24, so the edges stop at left 8 and top 32.
  const struct {
    int width, height;
    RECT memo;
  } cases[] = {
      {724, 495, RECT{8, 32, 713, 461}},  // grown: the text box follows all four edges
      {524, 395, RECT{8, 32, 513, 361}},  // back to the layout's size
      {300, 200, RECT{8, 32, 289, 166}},  // shrunk
      {10, 10, RECT{8, 32, 8, 32}},       // never below zero size
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    // The cases give client sizes, but SetWindowPos takes the outer size, so the frame is added
    // first.
    RECT frame{0, 0, c.width, c.height};
    ::AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
    ::SetWindowPos(window.Window(), nullptr, 0, 0, frame.right - frame.left,
                   frame.bottom - frame.top, SWP_NOMOVE | SWP_NOZORDER);
    RECT client{};
    ::GetClientRect(window.Window(), &client);
    if (client.right != c.width || client.bottom != c.height)
      continue;  // below the system's minimum
    EXPECT_TRUE(Same(PlaceOf(window.Memo1()), c.memo)) << Show(PlaceOf(window.Memo1()));
    EXPECT_TRUE(Same(PlaceOf(window.ComboBox1()), combo));
    EXPECT_TRUE(Same(PlaceOf(window.Button1()), button));
    const RECT status = PlaceOf(window.StatusBar1());
    EXPECT_EQ(status.left, 0);
    EXPECT_EQ(status.right, c.width);
    EXPECT_EQ(status.bottom, c.height);
  }
}

// Pure arithmetic that needs no window, so it is a plain TEST and also runs without a display.
TEST(Form1LayoutTest, ScalesWithTheScreensDotsPerInch) {
  // 524 x 395 at 150 % is 786 x 592.5, rounded to 593, so nothing has grown and the memo keeps its
  // scaled size. Position and size are scaled apart and then added: the list's right edge is 12 +
  // 650 = 662, where 650 is 649.5 rounded up.
  const Form1Layout layout = LayoutFor(786, 593, 144);  // the layout's client area at 150 %
  EXPECT_TRUE(Same(layout.ComboBox1, RECT{12, 12, 662, 44})) << Show(layout.ComboBox1);
  EXPECT_TRUE(Same(layout.Memo1, RECT{12, 48, 770, 542})) << Show(layout.Memo1);
  EXPECT_TRUE(Same(layout.Button1, RECT{660, 12, 773, 50})) << Show(layout.Button1);
  EXPECT_EQ(Scaled(21, 96), 21);
  EXPECT_EQ(Scaled(13, 120), 16);   // 16.25 rounds down
  EXPECT_EQ(Scaled(75, 144), 113);  // 112.5 rounds up
}

// ---- Runs -----------------------------------------------------------------------

TEST_F(Form1WindowTest, UserPicksRunTheirEntryAndSelectionsFromCodeRunNothing) {
  SaveFourDataSets();
  Form1Window& window = CreateAndShow();
  TForm1& form = window.Form();

  const struct {
    const char* name;
    std::string memoStart;
    const char* status;
  } picks[] = {
      {"a.kvb", "Files: 3\r\n", kRunStatus},
      {"b.kvb", "Files: 1\r\n", kRunStatus},
      {"d.kvb", "Stats unavailable", kRunStatus},
      {"c.kvb", "", kFailedOpenStatus},  // does not open: the text stays
  };
  // Starts from the run made at creation, so each pick has to add exactly one.
  int runs = Runs();
  for (const auto& pick : picks) {
    SCOPED_TRACE(pick.name);
    // The entry at index 0 works too: Select(-1) clears the selection, and the down key then goes
    // to the first entry.
    const int index = IndexOf(pick.name);
    ASSERT_GE(index, 0);
    // One step down to the entry, as the arrow key does it.
    form.ComboBox1->Select(index - 1);
    // Read before the key press, because the row with an empty memoStart expects this very text to
    // remain.
    const std::string before = Memo();
    PressKey(window.ComboBox1(), VK_DOWN);
    EXPECT_EQ(CurrentIndex(), index);
    EXPECT_EQ(Runs(), ++runs);
    EXPECT_EQ(Status(), pick.status);
    if (pick.memoStart.empty()) {
      EXPECT_EQ(Memo(), before);
    } else {
      // Searching backwards from position 0 can match only at the start, so this tests how the
      // text begins.
      EXPECT_EQ(Memo().rfind(pick.memoStart, 0), 0u) << Memo();
    }
  }

  // Selecting from code raises no run.
  form.ComboBox1->Select(0);
  // Past the end of the four entries, which clears the selection and leaves CB_ERR.
  form.ComboBox1->Select(9);
  EXPECT_EQ(CurrentIndex(), CB_ERR);
  EXPECT_EQ(form.ComboBox1->EntryText(-1), "");
  EXPECT_EQ(Runs(), runs);
}

TEST_F(Form1WindowTest, ButtonRunsTheSelectedEntryAgainOverTheUsersEdits) {
  SaveFourDataSets();
  Form1Window& window = CreateAndShow();
  ::SetWindowTextA(window.Memo1(), "typed by the user");
  const int runs = Runs();

  // A failed open leaves the user's edits alone.
  window.Form().ComboBox1->Select(IndexOf("c.kvb"));
  PressButton();
  EXPECT_EQ(Runs(), runs + 1);
  EXPECT_EQ(Memo(), "typed by the user");
  EXPECT_EQ(Status(), kFailedOpenStatus);

  // A run that opens its file replaces the whole text, typed words included, and does not append
  // to it.
  window.Form().ComboBox1->Select(IndexOf("a.kvb"));
  PressButton();
  EXPECT_EQ(Runs(), runs + 2);
  EXPECT_EQ(Memo(), Text(kSmallReport));
  EXPECT_EQ(Status(), kRunStatus);
}

TEST_F(Form1WindowTest, NonAsciiPathsAreShownAndHandedBackAsTheirBytes) {
  // Code page 1252 bytes: e acute, the euro sign, curly quotes.
  const std::vector<std::string> names = {"caf\xE9.kvb", "\x80uro \x93x\x94.kvb"};
  for (const std::string& name : names) Save(name, OneFileDataSet());
  Form1Window& window = CreateAndShow();

  ASSERT_EQ(::SendMessageA(window.ComboBox1(), CB_GETCOUNT, 0, 0), 2);
  for (const std::string& name : names) {
    // The search compares with the raw bytes, so -1 here means that the control did not hand them
    // back unchanged.
    const int index = IndexOf(name);
    ASSERT_GE(index, 0) << name;
    window.Form().ComboBox1->Select(index);
    PressButton();
    EXPECT_EQ(Status(), kRunStatus) << name;  // opened through its exact bytes
  }
}

TEST_F(Form1WindowTest, StatusCountsTheRunsBlocksAndNotTheControlsCopies) {
  Save("a.kvb", SmallDataSet());
  writer::DataSetBuilder many;
  many.Disc();
  // Twelve files with twelve different extensions, "file.aaaaa" to "file.lllll", so that the two
  // data sets differ in the work and text they cause.
  for (int i = 0; i < 12; ++i) many.File("file." + std::string(5, static_cast<char>('a' + i)), 10);
  many.EndDisc();
  Save("b.kvb", many);
  SetParams({"kvbstats", "-kvbdir", Dir()});
  // No error callback is passed either, so an error in this test would open the real message box.
  window_ = std::make_unique<Form1Window>();  // the real heap count
  ::ShowWindow(window_->Window(), SW_SHOWNORMAL);

  // Changing to and fro, with each file run twice, covers both the first use of a buffer and its
  // reuse after a different report.
  for (const char* name : {"b.kvb", "a.kvb", "b.kvb", "a.kvb"}) {
    window_->Form().ComboBox1->Select(IndexOf(name));
    PressButton();
    const std::string status = Status();
    ASSERT_EQ(status.rfind("DeltaMem=", 0), 0u) << status;
    // "DeltaMem=" has 9 characters, so the number starts at index 9; stoi stops at the first
    // character that is no part of it.
    const int delta = std::stoi(status.substr(9));
    // The path is still held at the second reading; the report's text is not counted.
    EXPECT_GE(delta, static_cast<int>(PathOf(name).size() + 1)) << status;
    EXPECT_LT(delta, 256) << status;
  }
}

// ---- Errors ---------------------------------------------------------------------

TEST_F(Form1WindowTest, ErrorInAHandlerIsShownInABoxAndTheWindowStaysUsable) {
  SaveFourDataSets();
  Form1Window& window = CreateAndShow();
  window.Form().ComboBox1->Select(IndexOf("a.kvb"));
  const struct {
    const char* name;
    // Called through the run's tick counter, so the error starts inside the handler and has to
    // pass through RunHandler like a real one.
    std::function<void()> raise;
    std::string shown;
  } cases[] = {
      {"std::exception", [] { throw std::runtime_error("statistics failed"); },
       "statistics failed"},
      {"code page text", [] { throw std::runtime_error("bad \x93name\x94"); }, "bad \x93name\x94"},
      {"anything else", [] { throw 42; }, kUnknownErrorText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied for each case, so that exactly one report can be expected.
    reports_.clear();
    meters_->onTicks = c.raise;
    PressButton();
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_EQ(reports_[0].owner, window.Window());
    EXPECT_EQ(reports_[0].text, c.shown);
    EXPECT_TRUE(::IsWindow(window.Window()));

    // Without this the next run would throw again. The count staying at 1 then shows that the run
    // after an error reports nothing and fills the window normally.
    meters_->onTicks = nullptr;
    PressButton();
    EXPECT_EQ(reports_.size(), 1u);
    EXPECT_EQ(Memo(), Text(kSmallReport));
    EXPECT_EQ(Status(), kRunStatus);
  }
}

TEST_F(Form1WindowTest, ErrorDuringCreationIsReportedAndTheWindowIsStillMade) {
  Save("a.kvb", SmallDataSet());
  // Set before Create, because the first run happens inside the constructor.
  meters_->onTicks = [] { throw std::runtime_error("gathering failed"); };
  Form1Window& window = Create();

  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0].text, "gathering failed");
  EXPECT_TRUE(::IsWindow(window.Window()));
  // The error came before the run had written any text, so there was nothing to show.
  EXPECT_EQ(Memo(), "");
  EXPECT_EQ(Status(), kFailedOpenStatus);  // the run was cut short before any time passed

  meters_->onTicks = nullptr;
  PressButton();
  EXPECT_EQ(Memo(), Text(kSmallReport));
  EXPECT_EQ(Status(), kRunStatus);
}

TEST_F(Form1WindowTest, ClosingTheWindowEndsTheMessageLoopWhenAsked) {
  Form1Window& window = Create();
  // Must come before the close: the flag is read when WM_DESTROY arrives, and without it no quit
  // message is posted.
  window.QuitWhenClosed();
  ::SendMessageA(window.Window(), WM_CLOSE, 0, 0);
  // WM_NCDESTROY has cleared the handle while the object lives on, so its destructor will not
  // destroy the window a second time.
  EXPECT_EQ(window.Window(), nullptr);
  MSG message{};
  // Also takes the quit message off the thread's queue, where it would end the next message loop
  // run on this thread.
  ASSERT_TRUE(::PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(message.message, static_cast<UINT>(WM_QUIT));
}

}  // namespace
}  // namespace kvb::win32
