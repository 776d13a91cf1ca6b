/*
 * Drives the real window, with its Qt widgets, over data sets written to a temporary folder, and
 * reads the outcome back from the widgets. The fixture sets the program's parameters and then
 * builds the window, whose constructor already does the first run, so the files have to be saved
 * before that. Stepping meters stand in for the heap and tick readings, which makes the status
 * text predictable, lets a test count the runs and lets it throw from within a handler. Later runs
 * are set off by key presses, button clicks or an emitted signal.
 */
#include "app/qt/Form1Window.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSizeGrip>
#include <QStatusBar>
#include <QStringList>
#include <QTest>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/Paramutils.h"
#include "app/form_testing.h"
#include "app/qt/AnsiText.h"
#include "stats/sizetext.h"
#include "testing/testing.h"
#include "writer/kvbwriter.h"

namespace kvb::qt {
namespace {

using formtest::kFailedOpenStatus;
using formtest::kRunStatus;
using formtest::kSmallReport;
using formtest::Lines;
using formtest::MeterState;
using formtest::OneFileDataSet;
using formtest::SmallDataSet;

// Puts line breaks between the lines and none after the last, which is the form the memo's plain
// text is compared in.
QString Text(const Lines& lines) {
  QStringList joined;
  for (const std::string& line : lines) joined << QString::fromStdString(line);
  return joined.join(QLatin1Char('\n'));
}

// Holds the folder, the meter state and the window of one test. The parameters and the decimal
// separator live outside the fixture, so SetUp and TearDown put them in a known state around each
// test.
class Form1WindowTest : public ::testing::Test {
 protected:
  void SetUp() override { SetDecimalSeparator('.'); }
  void TearDown() override {
    // The window goes first, while its parameters are still set; clearing them afterwards keeps
    // this test's folder from reaching the next one.
    window_.reset();
    SetParams({});
  }

  std::string Save(const std::string& name, const writer::DataSetBuilder& builder) {
    return tmp_.Save(name, builder);
  }
  std::string Dir() const { return tmp_.Dir(); }

  // a.kvb (three files), b.kvb (one file), c.kvb (no data set), d.kvb (header
  // only), written out of order, and a file that is not listed.
  void SaveFourDataSets() {
    // The bytes spell "not a data set": the name gets the file into the list, but its content
    // makes the open fail.
    tmp_.Write("c.kvb", {'n', 'o', 't', ' ', 'a', ' ', 'd', 'a', 't', 'a', ' ', 's', 'e', 't'});
    Save("b.kvb", OneFileDataSet());
    Save("d.kvb", writer::DataSetBuilder());
    Save("a.kvb", SmallDataSet());
    tmp_.Write("notes.txt", {'x'});
  }

  // The returned meters share meters_ with the fixture, so a test can change onTicks after the
  // window is made and the next run sees it.
  RunMeters Meters() { return formtest::SteppingMeters(meters_); }
  // A complete run reads the heap twice, so two readings count as one run; the division drops an
  // unpaired reading. After creation alone the result is 1.
  int Runs() const { return meters_->heapReadings / 2; }

  // The window over the data folder, as "kvbstats -kvbdir DIR" makes it; not shown yet.
  Form1Window& Create() {
    // The parameters must be in place before the constructor runs, since FormCreate takes the
    // folder from them.
    SetParams({"kvbstats", "-kvbdir", Dir()});
    window_ = std::make_unique<Form1Window>(Meters());
    return *window_;
  }
  Form1Window& CreateAndShow() {
    Form1Window& window = Create();
    window.show();
    // EXPECT_TRUE rather than ASSERT_TRUE, because the asserting form returns without a value and
    // cannot be used in a function that returns one.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    return window;
  }

  QString Memo() const { return window_->Memo1()->toPlainText(); }
  QString Status() const { return window_->StatusBar1()->currentMessage(); }
  // Finds the reports through their parent, the window, so boxes still waiting for it to be shown
  // are included. A closed box stays in the result until its deferred deletion has been carried
  // out.
  QList<QMessageBox*> ErrorBoxes() const {
    QList<QMessageBox*> boxes = window_->findChildren<QMessageBox*>();
    return boxes;
  }
  // On a closed list the Down key moves the selection by one and emits activated, so it counts as
  // a pick by the user.
  void PressDown() { QTest::keyClick(window_->ComboBox1(), Qt::Key_Down); }
  void PressButton() { QTest::mouseClick(window_->Button1(), Qt::LeftButton); }

  testutil::DataSetFolder tmp_;
  // Shared with the meters inside the window, see Meters().
  std::shared_ptr<MeterState> meters_ = std::make_shared<MeterState>();
  // Declared last and so destroyed first, before the folder and the meter state it was built over.
  std::unique_ptr<Form1Window> window_;
};

// ---- Creation -------------------------------------------------------------------

TEST_F(Form1WindowTest, CreationListsSortedFullPathsAndReportsTheFirstBeforeShowing) {
  SaveFourDataSets();
  Form1Window& window = Create();

  EXPECT_FALSE(window.isVisible());
  const QStringList names = {"a.kvb", "b.kvb", "c.kvb", "d.kvb"};
  QComboBox* combo = window.ComboBox1();
  ASSERT_EQ(combo->count(), names.size());
  for (int i = 0; i < names.size(); ++i) {
    const std::string path = Dir() + "/" + names[i].toStdString();
    EXPECT_EQ(combo->itemText(i), QString::fromStdString(path));
    // The widget holds the decoded text, the control the path's own bytes; both have to match
    // entry by entry.
    EXPECT_EQ(window.Form().ComboBox1->EntryText(i), path);
  }
  EXPECT_EQ(combo->currentIndex(), 0);
  EXPECT_EQ(Memo(), Text(kSmallReport));
  EXPECT_EQ(Status(), kRunStatus);
  // The one run is FormCreate's own; nothing has been picked or pressed yet.
  EXPECT_EQ(Runs(), 1);
  EXPECT_EQ(window.Form().DataDir(), Dir());
  EXPECT_TRUE(ErrorBoxes().isEmpty());
}

// With no data set there is no selection, yet a run still takes place and is metered; it ends with
// the same status as a file that fails to open.
TEST_F(Form1WindowTest, EmptyFolderGivesEmptyListAndTextAndZeroMilliseconds) {
  tmp_.Write("notes.txt", {'x'});
  Form1Window& window = CreateAndShow();

  EXPECT_EQ(window.ComboBox1()->count(), 0);
  EXPECT_EQ(window.ComboBox1()->currentIndex(), -1);
  EXPECT_EQ(Memo(), QString());
  EXPECT_EQ(Status(), kFailedOpenStatus);

  PressButton();
  // One run from creation and one from the button.
  EXPECT_EQ(Runs(), 2);
  EXPECT_EQ(Memo(), QString());
  EXPECT_EQ(Status(), kFailedOpenStatus);
}

TEST_F(Form1WindowTest, WindowHasCaptionControlsAndTabOrderOfTheLayout) {
  SaveFourDataSets();
  Form1Window& window = CreateAndShow();

  EXPECT_EQ(window.windowTitle(), QStringLiteral("KVB Stats"));
  EXPECT_EQ(window.size(), QSize(524, 395));
  EXPECT_EQ(window.frameGeometry().topLeft(), QPoint(239, 107));
  EXPECT_EQ(window.ComboBox1()->geometry(), QRect(8, 8, 433, 21));
  EXPECT_EQ(window.Memo1()->geometry(), QRect(8, 32, 505, 329));
  EXPECT_EQ(window.Button1()->geometry(), QRect(440, 8, 75, 25));
  // The bar's top is the client height less its own: 395 - 19 = 376.
  EXPECT_EQ(window.StatusBar1()->geometry(), QRect(0, 376, 524, 19));

  EXPECT_FALSE(window.ComboBox1()->isEditable());
  EXPECT_EQ(window.Button1()->text(), QStringLiteral("Button1"));
  EXPECT_EQ(window.Memo1()->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  EXPECT_EQ(window.Memo1()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(window.Memo1()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_FALSE(window.Memo1()->isReadOnly());
  EXPECT_TRUE(window.StatusBar1()->isSizeGripEnabled());
  const QSizeGrip* grip = window.StatusBar1()->findChild<QSizeGrip*>();
  ASSERT_NE(grip, nullptr);
  EXPECT_TRUE(grip->isVisible());
  // QRect::right() is the last column inside the rectangle, so a grip flush with a 524 pixel wide
  // window ends at 523.
  EXPECT_EQ(grip->geometry().right(), 523);
  EXPECT_EQ(window.StatusBar1()->focusPolicy(), Qt::NoFocus);

  // Tab walks list, text box, button and round again; the text box passes Tab on.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  EXPECT_EQ(QApplication::focusWidget(), window.ComboBox1());
  const std::vector<QWidget*> order = {window.Memo1(), window.Button1(), window.ComboBox1()};
  // Focus starts in the list, so three Tabs lead through the memo and the button back to it.
  for (QWidget* next : order) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
  }
  // A Tab taken as typing would have changed the memo's text.
  EXPECT_EQ(Memo(), Text(kSmallReport));
}

TEST_F(Form1WindowTest, ErrorDuringCreationIsReportedOnceTheWindowShows) {
  SaveFourDataSets();
  // Set before the window is made, so that the error strikes in the run that FormCreate does
  // inside the constructor.
  meters_->onTicks = [] { throw std::runtime_error("gathering failed"); };
  Form1Window& window = Create();

  // Made, but not shown before the window is.
  ASSERT_EQ(ErrorBoxes().size(), 1);
  QMessageBox* box = ErrorBoxes().front();
  EXPECT_FALSE(box->isVisible());
  EXPECT_EQ(box->text(), QStringLiteral("gathering failed"));
  EXPECT_EQ(Memo(), QString());
  EXPECT_EQ(Status(), kFailedOpenStatus);  // the run was cut short before any time passed

  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // Showing the window opens the report that was held back; the box is the same object found
  // above.
  EXPECT_TRUE(box->isVisible());
  EXPECT_TRUE(window.isVisible());

  // The box is modal to the window, so it is closed before the button is used again.
  box->accept();
  meters_->onTicks = nullptr;
  PressButton();
  EXPECT_EQ(Memo(), Text(kSmallReport));
  EXPECT_EQ(Status(), kRunStatus);
}

// ---- Runs -----------------------------------------------------------------------

TEST_F(Form1WindowTest, UserPicksRunTheirEntryAndSelectionsFromCodeRunNothing) {
  SaveFourDataSets();
  Form1Window& window = CreateAndShow();
  // The lambda is called on the spot: it presses the key and keeps the resulting report, which is
  // compared again after the failed open below.
  const QString oneFile = [&] {
    PressDown();  // to b.kvb
    return Memo();
  }();
  EXPECT_EQ(window.ComboBox1()->currentIndex(), 1);
  // Creation was the first run, the key press the second.
  EXPECT_EQ(Runs(), 2);
  EXPECT_TRUE(oneFile.startsWith(QStringLiteral("Files: 1\n"))) << oneFile.toStdString();
  EXPECT_TRUE(oneFile.endsWith(QStringLiteral("\n  .JPG : 1"))) << oneFile.toStdString();
  EXPECT_EQ(Status(), kRunStatus);

  // c.kvb does not open: the text stays, the status shows 0 ms.
  PressDown();
  EXPECT_EQ(Runs(), 3);
  // A failed open counts as a run but writes nothing to the memo.
  EXPECT_EQ(Memo(), oneFile);
  EXPECT_EQ(Status(), kFailedOpenStatus);

  // d.kvb holds nothing but its header.
  PressDown();
  EXPECT_EQ(Runs(), 4);
  EXPECT_EQ(Memo(), QStringLiteral("Stats unavailable"));
  EXPECT_EQ(Status(), kRunStatus);

  // Past the last entry the selection does not change, so nothing runs.
  PressDown();
  EXPECT_EQ(window.ComboBox1()->currentIndex(), 3);
  EXPECT_EQ(Runs(), 4);

  // Selecting from code raises no run.
  window.Form().ComboBox1->Select(0);
  EXPECT_EQ(window.ComboBox1()->currentIndex(), 0);
  EXPECT_EQ(Runs(), 4);
  EXPECT_EQ(Memo(), QStringLiteral("Stats unavailable"));
  // There are four entries, 0 to 3, so index 9 is out of range and clears the selection instead of
  // failing.
  window.Form().ComboBox1->Select(9);
  EXPECT_EQ(window.ComboBox1()->currentIndex(), -1);
  EXPECT_EQ(window.Form().ComboBox1->EntryText(-1), "");
  EXPECT_EQ(Runs(), 4);

  // A pick from the drop-down, the same entry picked again included, runs it.
  window.Form().ComboBox1->Select(0);
  // Emits the signal that a pick sends. The entry is already current, so this also covers picking
  // the same one again.
  emit window.ComboBox1()->activated(0);
  EXPECT_EQ(Runs(), 5);
  EXPECT_EQ(Memo(), Text(kSmallReport));
}

TEST_F(Form1WindowTest, ButtonRunsTheSelectedEntryAgainOverTheUsersEdits) {
  SaveFourDataSets();
  Form1Window& window = CreateAndShow();
  window.Memo1()->setFocus();
  // The memo is editable, so the keys go into its text next to the report from creation.
  QTest::keyClicks(window.Memo1(), QStringLiteral("typed by the user"));
  ASSERT_TRUE(Memo().contains(QStringLiteral("typed by the user")));

  // A failed open leaves the user's edits alone.
  window.Form().ComboBox1->Select(2);
  // Entry 2 is c.kvb, which is no data set.
  PressButton();
  EXPECT_EQ(Runs(), 2);
  EXPECT_TRUE(Memo().contains(QStringLiteral("typed by the user")));
  EXPECT_EQ(Status(), kFailedOpenStatus);

  window.Form().ComboBox1->Select(0);
  PressButton();
  EXPECT_EQ(Runs(), 3);
  // The report replaces the whole text, edits included; it is not appended.
  EXPECT_EQ(Memo(), Text(kSmallReport));
  EXPECT_EQ(Status(), kRunStatus);
}

TEST_F(Form1WindowTest, NonAsciiPathsAreShownInTheFileSystemsEncoding) {
  // Paths are the file system's (UTF-8 here), not code page 1252. In byte
  // order, as the list sorts them; the last is no UTF-8 at all and must
  // still open through its exact bytes.
  const std::vector<std::string> names = {"K\xC3\xA1talog \xC3\xBCnd.kvb",
                                          "mit Leerzeichen \xC3\x84\xC3\x96\xC3\x9C \xC3\xA9.kvb",
                                          "x\xE9.kvb"};
  // Byte order follows from the first letters: K is 0x4B, m is 0x6D and x is 0x78, so the names
  // are listed as they stand here.
  for (const std::string& name : names) Save(name, OneFileDataSet());
  Form1Window& window = CreateAndShow();

  ASSERT_EQ(window.ComboBox1()->count(), 3);
  for (int i = 0; i < 3; ++i) {
    const std::string path = Dir() + "/" + names[static_cast<std::size_t>(i)];
    const QString shown = window.ComboBox1()->itemText(i);
    EXPECT_EQ(shown, QFile::decodeName(QByteArray::fromStdString(path)));
    if (i < 2) {
      EXPECT_EQ(shown.toStdString(), path);  // UTF-8 names: exactly as written
    }
    // The path must come from the stored bytes. For the third name the lone 0xE9 cannot be
    // recovered from the shown text.
    EXPECT_EQ(window.Form().ComboBox1->EntryText(i), path);
    window.Form().ComboBox1->Select(i);
    PressButton();
    EXPECT_EQ(Status(), kRunStatus) << path;  // opened through its exact bytes
  }
  EXPECT_TRUE(
      window.ComboBox1()->itemText(0).endsWith(QString::fromUtf8("/K\u00E1talog \u00FCnd.kvb")));
}

TEST_F(Form1WindowTest, StatusCountsTheRunsBlocksAndNotTheWidgetsCopies) {
  // A short report and a long one, so that the text box's contents grow and
  // shrink between runs.
  Save("a.kvb", SmallDataSet());
  writer::DataSetBuilder many;
  many.Disc();
  // The twelve extensions run from aaaaa to lllll, all different, which makes this report the long
  // one.
  for (int i = 0; i < 12; ++i) many.File("file." + std::string(5, static_cast<char>('a' + i)), 10);
  many.EndDisc();
  Save("b.kvb", many);
  SetParams({"kvbstats", "-kvbdir", Dir()});
  window_ = std::make_unique<Form1Window>();  // the real heap count
  window_->show();

  for (const int index : {1, 0, 1, 0}) {
    // Selecting from code starts no run, so the button press gives exactly one run for each index.
    window_->Form().ComboBox1->Select(index);
    PressButton();
    const QString status = Status();
    ASSERT_TRUE(status.startsWith(QStringLiteral("DeltaMem="))) << status.toStdString();
    // "DeltaMem=" has nine characters, so the number starts at index 9 and ends before the first
    // space. With the space at index 11 it has 11 - 9 = 2 digits.
    const int delta = status.mid(9, status.indexOf(QLatin1Char(' ')) - 9).toInt();
    // The path is still held at the second reading; the report's text is not counted.
    EXPECT_GE(delta, 0) << status.toStdString();
    EXPECT_LT(delta, 256) << status.toStdString();
  }
}

// ---- Errors ---------------------------------------------------------------------

struct ErrorCase {
  // Names the case in the trace of a failed check.
  const char* name;
  // Installed as onTicks, so it throws from inside the handler when the run reads the ticks.
  std::function<void()> raise;
  QString shown;
};

// Covers the ways an error reaches the box: a plain message, one with code page 1252 quotes that
// must be decoded, and a thrown int, which carries no text and gets the fixed one.
TEST_F(Form1WindowTest, ErrorInAHandlerIsShownInABoxAndTheWindowStaysUsable) {
  const std::vector<ErrorCase> cases = {
      {"std::exception", [] { throw std::runtime_error("statistics failed"); },
       QStringLiteral("statistics failed")},
      {"code page text", [] { throw std::runtime_error("bad \x93name\x94"); },
       QString::fromUtf8("bad \u201Cname\u201D")},
      {"anything else", [] { throw 42; }, QString::fromLatin1(kUnknownErrorText)},
  };
  SaveFourDataSets();
  Form1Window& window = CreateAndShow();
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A known text, so that anything written by the failing run would show up.
    window.Memo1()->setPlainText(QStringLiteral("before"));
    meters_->onTicks = c.raise;
    PressButton();

    const QList<QMessageBox*> boxes = ErrorBoxes();
    ASSERT_EQ(boxes.size(), 1);
    QMessageBox* box = boxes.front();
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_EQ(box->text(), c.shown);
    EXPECT_EQ(Memo(), QStringLiteral("before"));  // the run ended before the report
    EXPECT_EQ(Status(), kFailedOpenStatus);
    box->accept();
    // Closing the box merely schedules its deletion, and no event loop is running here to carry it
    // out. Without this call the old box would still be found, and the next case would count two.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(ErrorBoxes().isEmpty());

    meters_->onTicks = nullptr;
    PressButton();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(Memo(), Text(kSmallReport));
    EXPECT_EQ(Status(), kRunStatus);
    EXPECT_TRUE(ErrorBoxes().isEmpty());
  }
}

TEST_F(Form1WindowTest, WhatARunWroteBeforeItsErrorIsShown) {
  SaveFourDataSets();
  Form1Window& window = CreateAndShow();
  window.Memo1()->setPlainText(QStringLiteral("before"));
  // The second tick reading comes after the report is written.
  meters_->onTicks = [readings = 0]() mutable {
    // The counter belongs to this lambda and starts at 0 after creation's run is over, so the
    // first reading of the next run passes and its second one throws.
    if (++readings == 2) throw std::runtime_error("timer failed");
  };
  PressButton();

  ASSERT_EQ(ErrorBoxes().size(), 1);
  EXPECT_EQ(ErrorBoxes().front()->text(), QStringLiteral("timer failed"));
  // The window flushes the memo after a handler whether or not it threw, so the finished report
  // appears along with the error box.
  EXPECT_EQ(Memo(), Text(kSmallReport));
  EXPECT_EQ(Status(), kRunStatus);
  EXPECT_TRUE(window.isVisible());
}

// ---- Resizing -------------------------------------------------------------------

TEST_F(Form1WindowTest, ResizingKeepsEachControlsAnchors) {
  SaveFourDataSets();
  Form1Window& window = CreateAndShow();
  const QSize sizes[] = {{724, 595}, {600, 400}, {400, 300}, {524, 395}, {300, 100}, {5, 5}};
  for (const QSize& size : sizes) {
    SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
    window.resize(size);
    // Lets pending events, the resize among them, be handled before the geometry is read.
    QCoreApplication::processEvents();
    ASSERT_EQ(window.size(), size);
    const int dw = size.width() - 524;
    const int dh = size.height() - 395;
    // At 724x595 the memo grows by 200 both ways to 705x529. At 5x5 the sums are 505 - 519 = -14
    // and 329 - 390 = -61, so both sides are held at 0.
    EXPECT_EQ(window.Memo1()->geometry(),
              QRect(8, 32, std::max(0, 505 + dw), std::max(0, 329 + dh)));
    EXPECT_EQ(window.ComboBox1()->geometry(), QRect(8, 8, 433, 21));
    EXPECT_EQ(window.Button1()->geometry(), QRect(440, 8, 75, 25));
    // The bar keeps its height even when the window is lower than that: at height 5 its top lies
    // at 5 - 19 = -14.
    EXPECT_EQ(window.StatusBar1()->geometry(), QRect(0, size.height() - 19, size.width(), 19));
  }
}

}  // namespace
}  // namespace kvb::qt
