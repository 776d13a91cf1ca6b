/*
 * Drives a TForm1 through fakes of its list, text box and status bar and compares what the form
 * leaves in them. Tests that need a data set save one to a temporary folder, put its path in the
 * list and start a run through the form's own handlers. A run then shows in three places: the
 * report lines, the status text and LastOpenResult. Heap and tick readings come from
 * SteppingMeters where the status text must be exact, and from the real heap counter where memory
 * that was not given back has to show. The report is also tested alone, by handing ShowStats
 * statistics built in memory.
 */
#include "app/Unit1.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <regex>
#include <string>
#include <vector>

#include "app/Paramutils.h"
#include "app/form_testing.h"
#include "stats/ptrArray.h"
#include "stats/sizetext.h"
#include "store/kvb32.h"
#include "testing/testing.h"
#include "writer/kvbwriter.h"

namespace kvb {
namespace {

using formtest::kSmallReport;
using formtest::Lines;
using formtest::OneFileDataSet;
using formtest::SmallDataSet;

// Linux lists a folder sorted by name; Windows in the system's own order,
// which the tests cannot know, so there only the entries are compared.
Lines InListingOrder(Lines lines) {
  if constexpr (!platform::kListingOrderIsArbitrary) std::sort(lines.begin(), lines.end());
  return lines;
}

// ---- Recording fakes of the controls ------------------------------------------

class FakeList : public ListControl {
 public:
  void AddEntry(const std::string& text) override { entries.push_back(text); }
  // An index without an entry becomes -1, so Select(0) on an empty list leaves nothing selected.
  void Select(std::int32_t index) override { selected = Holds(index) ? index : -1; }
  std::int32_t SelectedIndex() const override { return selected; }
  std::string EntryText(std::int32_t index) const override {
    // EntryText(-1) gives an empty string instead of reading outside the vector.
    return Holds(index) ? entries[static_cast<std::size_t>(index)] : std::string();
  }

  Lines entries;
  std::int32_t selected = -1;

 private:
  bool Holds(std::int32_t index) const {
    return index >= 0 && index < static_cast<std::int32_t>(entries.size());
  }
};

class FakeTextBox : public TextBoxControl {
 public:
  void Clear() override {
    lines.clear();
    ++writes;
  }
  // Leaves `writes` alone, so a report that clears once and then appends its lines counts as one
  // write.
  void AppendLine(const std::string& line) override { lines.push_back(line); }
  void SetText(const std::string& text) override {
    // The text becomes one entry even when it holds line breaks; it is not split.
    lines = {text};
    ++writes;
  }

  Lines lines;
  int writes = 0;  // Clear and SetText calls
};

// Keeps nothing on the heap, so that a run's heap count sees only the run, and
// can fail like an allocation on a chosen line.
class CountingTextBox : public TextBoxControl {
 public:
  void Clear() override { appended = 0; }
  void AppendLine(const std::string&) override {
    // The count goes up before the test and starts again at Clear, so failOnLine = 3 throws on the
    // third line after a Clear.
    if (++appended == failOnLine) throw std::bad_alloc();
  }
  void SetText(const std::string&) override { appended = 1; }

  int appended = 0;
  int failOnLine = 0;  // 0: never
};

class FakeStatusBar : public StatusBarControl {
 public:
  void SetSimpleText(const std::string& value) override {
    text = value;
    ++writes;
  }

  std::string text;
  // The tests count runs by this: a run is expected to write the status once, even when its open
  // or its report fails.
  int writes = 0;
};

// Heap and tick readings that go up by a fixed step on every read.
struct SteppingMeters {
  RunMeters Meters() {
    // Both readers capture `this`, so the object has to stay in place while a form uses them. Each
    // gives the value from before its step, so two reads differ by exactly one step: ticks 100 and
    // 125 make DeltaTime=25ms.
    return RunMeters{[this] {
                       const std::int64_t value = heap;
                       heap += heapStep;
                       return value;
                     },
                     [this] {
                       ++tickReads;
                       const std::uint32_t value = tick;
                       // Unsigned arithmetic wraps here like a real tick counter: 0xFFFFFFF0 +
                       // 0x20 gives 0x10.
                       tick += tickStep;
                       return value;
                     }};
  }

  std::int64_t heap = 1000;
  std::int64_t heapStep = 0;
  std::uint32_t tick = 100;
  std::uint32_t tickStep = 25;
  int tickReads = 0;
};

// ---- Data sets ------------------------------------------------------------------

// Many files under many keys, nested folders: far more work than the small one.
writer::DataSetBuilder LargeDataSet() {
  writer::DataSetBuilder b;
  // 4 discs of 50 outer folders with 250 files in each `inner` make 50000 files. The remainder by
  // 40 limits the extensions to .e0 up to .e39, and sizes run from 0 to 249 * 977 = 243273.
  for (int disc = 0; disc < 4; ++disc) {
    b.Disc();
    for (int folder = 0; folder < 50; ++folder) {
      b.Folder("folder" + std::to_string(folder));
      b.Folder("inner");
      for (int file = 0; file < 250; ++file) {
        b.File("file" + std::to_string(file) + ".e" + std::to_string(file % 40),
               static_cast<std::uint32_t>(file * 977));
      }
      b.EndFolder();
      b.EndFolder();
    }
    b.EndDisc();
  }
  return b;
}

class FormTest : public ::testing::Test {
 protected:
  // Expected lines such as "Data : 1.50 Kb" are spelled with a point.
  void SetUp() override { SetDecimalSeparator('.'); }
  // The parameters are not part of the form, so a -kvbdir left set would reach the next test.
  void TearDown() override { SetParams({}); }

  std::string Save(const std::string& name, const writer::DataSetBuilder& builder) {
    return tmp_.Save(name, builder);
  }
  std::string Dir() const { return tmp_.Dir(); }

  // Fills the list with `paths` and runs the first, as the console driver does.
  void ListAndRunFirst(const Lines& paths) {
    for (const std::string& path : paths) list_.AddEntry(path);
    // Nothing is selected here: choosing entry 0 is left to RunFirstEntry.
    form_.RunFirstEntry();
  }

  testutil::DataSetFolder tmp_;
  FakeTextBox memo_;
  FakeList list_;
  FakeStatusBar status_;
  SteppingMeters meters_;
  // Declared last because it is given the controls and meters above: members are built in order of
  // declaration and destroyed in reverse, so these outlive the form.
  TForm1 form_{memo_, list_, status_, nullptr, meters_.Meters()};
};

// ---- Creation --------------------------------------------------------------------

TEST_F(FormTest, CreationListsSortedFullPathsAndReportsTheFirstEntry) {
  Save("b.kvb", SmallDataSet());
  // The capitals here and in -KvbDir check that the extension and the option are matched without
  // regard to case.
  Save("A.KVB", OneFileDataSet());
  // Neither this nor the next entry may be listed: one has another extension, the other has the
  // right one but is a folder.
  tmp_.Write("notes.txt", {1});
  std::filesystem::create_directory(tmp_.Path() / "folder.kvb");
  SetParams({"prog", "-KvbDir", Dir()});

  form_.FormCreate();

  EXPECT_EQ(form_.DataDir(), Dir());
  const std::string a = Dir() + platform::kPathSeparator + "A.KVB";
  const std::string b = Dir() + platform::kPathSeparator + "b.kvb";
  EXPECT_EQ(InListingOrder(list_.entries), InListingOrder({a, b}));
  EXPECT_EQ(list_.selected, 0);
  ASSERT_FALSE(memo_.lines.empty());
  // Either file may come first, so the expected count depends on which did: OneFileDataSet holds
  // one file, SmallDataSet three.
  EXPECT_EQ(memo_.lines[0], list_.entries[0] == a ? "Files: 1" : "Files: 3");
  EXPECT_EQ(status_.writes, 1);
  EXPECT_EQ(status_.text, "DeltaMem=0   DeltaTime=25ms");
  EXPECT_EQ(form_.LastOpenResult(), KVB_OK);
}

TEST_F(FormTest, WithoutAUsableOptionTheProgramsOwnFolderIsListed) {
  const std::string own = FolderOf(platform::ExecutablePath());
  ASSERT_FALSE(own.empty());
  // The program's folder keeps its trailing separator, while a folder given with -kvbdir is
  // reported as it was written.
  EXPECT_EQ(own.back(), platform::kPathSeparator);
  // No option, an option without a value, an empty value, and an option without a value after a
  // stray argument: each falls back to the program's folder.
  for (const Lines& params : {Lines{"prog"}, Lines{"prog", "-kvbdir"}, Lines{"prog", "-kvbdir", ""},
                              Lines{"prog", "x", "-kvbdir"}}) {
    SetParams(params);
    FakeTextBox memo;
    FakeList list;
    FakeStatusBar status;
    TForm1 form(memo, list, status);
    // Only the listing is wanted; FormCreate would also run a data set that happened to lie beside
    // the program.
    form.ListDataSets();
    EXPECT_EQ(form.DataDir(), own) << params.size();
  }
}

TEST_F(FormTest, EmptyFolderOpensNothingAndLeavesTheTextBoxAlone) {
  SetParams({"prog", "-kvbdir", Dir()});
  form_.FormCreate();
  EXPECT_TRUE(list_.entries.empty());
  EXPECT_EQ(list_.selected, -1);
  EXPECT_EQ(memo_.writes, 0);
  // Zero although tickStep is 25: without an opened data set no time is measured.
  EXPECT_EQ(status_.text, "DeltaMem=0   DeltaTime=0ms");
  EXPECT_NE(form_.LastOpenResult(), KVB_OK);
  form_.Button1Click();
  // The button writes the status line again even with nothing selected.
  EXPECT_EQ(status_.writes, 2);
  EXPECT_EQ(memo_.writes, 0);
}

// The folder comes back with its separator, so a file name can be appended directly. A bare name
// gives an empty string, and so does a path that has only the other system's separator, such as
// dir\kvbstats on POSIX.
TEST(FolderOfTest, KeepsEverythingUpToTheLastSeparator) {
  const struct {
    const char* path;
    const char* folder;
  } cases[] = {
#ifdef _WIN32
      {"C:\\Program Files\\KVB\\kvbstats.exe", "C:\\Program Files\\KVB\\"},
      {"\\\\server\\share\\kvbstats.exe", "\\\\server\\share\\"},
      {"\\kvbstats.exe", "\\"},
      {"C:kvbstats.exe", "C:"},  // a drive's current folder
      {"dir\\", "dir\\"},
      {"a/b/kvbstats.exe", ""},  // "/" does not end a folder here
#else
      {"/usr/local/bin/kvbstats", "/usr/local/bin/"},
      {"/kvbstats", "/"},
      {"dir/", "dir/"},
      {"dir\\kvbstats", ""},
#endif
      {"kvbstats", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FolderOf(c.path), c.folder) << c.path;
}

// ---- Runs --------------------------------------------------------------------------

TEST_F(FormTest, TheUsersChoiceAndTheButtonReportTheSelectedEntry) {
  ListAndRunFirst({Save("one.kvb", OneFileDataSet()), Save("small.kvb", SmallDataSet())});
  EXPECT_EQ(memo_.lines[0], "Files: 1");

  // The fake only moves its index; the change handler has to be called by hand, as the real
  // control's event would do.
  list_.Select(1);
  form_.ComboBox1Change();
  EXPECT_EQ(memo_.lines, kSmallReport);

  // Overwrites the report, so that finding it again below proves a new run.
  memo_.SetText("typed by the user");
  form_.Button1Click();
  EXPECT_EQ(memo_.lines, kSmallReport);
  // One for each run: the first entry, the changed choice and the button.
  EXPECT_EQ(status_.writes, 3);
}

TEST_F(FormTest, HeaderOnlyDataSetGivesStatsUnavailableAndAFullStatusLine) {
  ListAndRunFirst({Save("empty.kvb", writer::DataSetBuilder())});
  // A header without discs still opens with KVB_OK, so the run is timed as usual and only the
  // report is replaced by this line.
  EXPECT_EQ(memo_.lines, Lines{"Stats unavailable"});
  EXPECT_EQ(status_.text, "DeltaMem=0   DeltaTime=25ms");
  EXPECT_EQ(form_.LastOpenResult(), KVB_OK);

  // Closed again: a writer gets in.
  TKvbHandle* handle = nullptr;
  ASSERT_EQ(KvbOpen(handle, list_.entries[0].c_str(), 0), KVB_OK);
  KvbClose(handle);
}

TEST_F(FormTest, FailedOpenLeavesTheTextBoxAndShowsZeroMilliseconds) {
  const std::string good = Save("good.kvb", SmallDataSet());

  writer::HeaderSpec oldVersion;
  // The other header fields keep their defaults, so the version is the one reason for old.kvb to
  // be refused.
  oldVersion.Version = 0x00040000;
  const std::string readOnly = Save("readonly.kvb", SmallDataSet());
  ::chmod(readOnly.c_str(), 0444);
  const std::string held = Save("held.kvb", SmallDataSet());
  // Kept open until after the loop, so that the form's own open of held.kvb is refused.
  TKvbHandle* holder = nullptr;
  ASSERT_EQ(KvbOpen(holder, held.c_str(), 0), KVB_OK);

  const struct {
    std::string path;
    std::uint8_t result;
  } cases[] = {
      {tmp_.Write("garbage.kvb", std::vector<std::uint8_t>(300, 'x')), KVB_NOT_DATASET},
      {Save("old.kvb", writer::DataSetBuilder(oldVersion)), KVB_BAD_VERSION},
      {tmp_.File("missing.kvb"), KVB_NOT_OPEN},
      {readOnly, KVB_NOT_OPEN},
      {held, KVB_NOT_OPEN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    FakeTextBox memo;
    FakeList list;
    FakeStatusBar status;
    SteppingMeters meters;
    TForm1 form(memo, list, status, nullptr, meters.Meters());
    // The good data set runs first to leave a report in the text box; without it, a failed open
    // that cleared the box would go unnoticed.
    list.AddEntry(good);
    list.AddEntry(c.path);
    form.RunFirstEntry();
    const Lines before = memo.lines;

    list.Select(1);
    form.ComboBox1Change();
    EXPECT_EQ(form.LastOpenResult(), c.result);
    EXPECT_EQ(memo.lines, before);
    // The status is replaced even so: after the first run it said 25ms.
    EXPECT_EQ(status.text, "DeltaMem=0   DeltaTime=0ms");
    EXPECT_EQ(meters.tickReads, 2);  // those of the first run only
  }
  KvbClose(holder);
}

// Each difference is reduced to its low 32 bits: a heap step of 0x100000005 shows as 5, and ticks
// going from 0xFFFFFFF0 to 0x10 show as 32.
TEST(StatusLineTest, MeasurementsAsSigned32BitNumbers) {
  const struct {
    std::int64_t heapStep;
    std::uint32_t tick, tickStep;
    const char* expected;
  } cases[] = {
      {40, 100, 25, "DeltaMem=40   DeltaTime=25ms"},
      {-100, 100, 0, "DeltaMem=-100   DeltaTime=0ms"},
      {0, 0xFFFFFFF0u, 0x20, "DeltaMem=0   DeltaTime=32ms"},  // the counter wrapped
      {0x100000005, 0, 7, "DeltaMem=5   DeltaTime=7ms"},
  };
  testutil::TempDir tmp;
  const std::string path = tmp.File("s.kvb");
  ASSERT_TRUE(writer::SaveNewFile(path, OneFileDataSet().Bytes()));
  for (const auto& c : cases) {
    FakeTextBox memo;
    FakeList list;
    FakeStatusBar status;
    SteppingMeters meters;
    meters.heapStep = c.heapStep;
    meters.tick = c.tick;
    meters.tickStep = c.tickStep;
    TForm1 form(memo, list, status, nullptr, meters.Meters());
    list.AddEntry(path);
    form.RunFirstEntry();
    EXPECT_EQ(status.text, c.expected);
  }
}

// ---- Heap delta with the real counter ------------------------------------------------

// The counter takes a block's usable size: for a request of n bytes at least n
// and less than n + kBlockSlack (rounding, plus a free block handed out whole
// when what would be left of it is too small to keep).
constexpr std::int64_t kBlockSlack = 48;

int DeltaMemOf(const std::string& status) {
  int deltaMem = 0;
  // A status of another shape fails the test and gives 0. Text after the number is not looked at
  // here.
  EXPECT_EQ(std::sscanf(status.c_str(), "DeltaMem=%d", &deltaMem), 1) << status;
  return deltaMem;
}

// One disc of files under 100 distinct extension keys: statistics of some size.
writer::DataSetBuilder ManyKeysDataSet() {
  writer::DataSetBuilder b;
  b.Disc();
  // Each extension needs an entry of its own in the statistics, so keeping them would go well past
  // the 2 * kBlockSlack = 96 bytes tolerated below.
  for (int i = 0; i < 100; ++i) b.File("f.k" + std::to_string(i), 10);
  b.EndDisc();
  return b;
}

TEST_F(FormTest, AnErrorInTheReportClosesReleasesWritesTheStatusAndPropagates) {
  const std::string path = Save("keys.kvb", ManyKeysDataSet());
  CountingTextBox memo;
  // A full report has at least 11 lines, so the error strikes in the middle of it, while the
  // statistics are still in use.
  memo.failOnLine = 3;
  TForm1 form(memo, list_, status_);  // the real heap counter
  list_.AddEntry(path);
  // ComboBox1Change reports the current selection, so one has to be made first.
  list_.Select(0);
  std::int64_t errorInFlight = 0;
  {
    // The first throw of a process may set up the runtime's unwinding for
    // good (it does with mingw); only the exception's own block is in flight.
    try {
      throw std::bad_alloc();
    } catch (const std::bad_alloc&) {
    }
    const std::int64_t before = HeapInUse();
    try {
      throw std::bad_alloc();
    } catch (const std::bad_alloc&) {
      // Read inside the handler, while the exception object still occupies its block; once the
      // handler ends, that block is given back.
      errorInFlight = HeapInUse() - before;
    }
  }

  EXPECT_THROW(form.ComboBox1Change(), std::bad_alloc);

  EXPECT_EQ(status_.writes, 1);
  // Real counters give varying numbers, so only the shape is checked; the minus sign allows for a
  // heap that shrank.
  EXPECT_TRUE(std::regex_match(status_.text, std::regex("DeltaMem=-?[0-9]+   DeltaTime=[0-9]+ms")))
      << status_.text;
  if (HeapCountIsExact()) {
    // Held at the second reading: the path text and the error in flight, no statistics.
    const auto held = static_cast<std::int64_t>(path.size() + 1) + errorInFlight;
    // One slack for each of the two blocks, the path text and the error: 96 bytes either way.
    EXPECT_NEAR(DeltaMemOf(status_.text), held, 2 * kBlockSlack)
        << "the statistics were not given back";
  }
  TKvbHandle* handle = nullptr;
  ASSERT_EQ(KvbOpen(handle, path.c_str(), 0), KVB_OK) << "the data set was left open";
  KvbClose(handle);
}

// Appends a large block per line and keeps it: a report that leaks.
class LeakingTextBox : public TextBoxControl {
 public:
  // Room for 64 pointers up front, so that for a report of up to 64 lines the vector does not grow
  // during the run and add to the delta.
  LeakingTextBox() { kept.reserve(64); }
  void Clear() override {}
  void AppendLine(const std::string&) override { kept.push_back(std::make_unique<char[]>(kBlock)); }
  void SetText(const std::string&) override {}

  static constexpr std::size_t kBlock = 100000;
  std::vector<std::unique_ptr<char[]>> kept;
};

class HeapDeltaTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    // Skipping in SetUp keeps the test body from running; TearDown still runs.
    if (!HeapCountIsExact()) GTEST_SKIP() << "the heap is not counted exactly in this build";
  }

  // DeltaMem of one run of `path`, with `memo` as the text box.
  int DeltaMemOfRun(TextBoxControl& memo, const std::string& path) {
    FakeList list;
    FakeStatusBar status;
    TForm1 form(memo, list, status);
    // The list makes its own copy of the path before the run starts, so that copy stays out of the
    // delta.
    list.AddEntry(path);
    form.RunFirstEntry();
    return DeltaMemOf(status.text);
  }
};

TEST_F(HeapDeltaTest, ARunThatGivesBackEverythingShowsOnlyThePathText) {
  // Very different amounts of work share one bound: the delta may depend on the length of the
  // path, not on the size of the data set.
  for (const std::string& path :
       {Save("small.kvb", SmallDataSet()), Save("large.kvb", LargeDataSet())}) {
    CountingTextBox memo;
    const auto text = static_cast<std::int64_t>(path.size() + 1);
    const int deltaMem = DeltaMemOfRun(memo, path);
    // A path of 40 characters takes 41 bytes with its terminating zero, so the delta must lie from
    // 41 to 88.
    EXPECT_GE(deltaMem, text) << path;
    EXPECT_LT(deltaMem, text + kBlockSlack) << path;
  }
}

TEST_F(HeapDeltaTest, ARunThatLeaksShowsIt) {
  const std::string path = Save("small.kvb", SmallDataSet());
  LeakingTextBox memo;
  // A lower bound, because the path text and the rounding of blocks come on top of one kept block
  // per report line.
  EXPECT_GE(DeltaMemOfRun(memo, path),
            static_cast<int>(kSmallReport.size() * LeakingTextBox::kBlock));
}

// ---- The report ------------------------------------------------------------------

// Statistics built by hand, with `entries` extension keys ".E00", ".E01", ...
class HandMadeStats {
 public:
  // The vector gets its full size here and must not grow later: the table holds pointers to its
  // elements, which a reallocation would leave dangling.
  explicit HandMadeStats(int entries) : entries_(static_cast<std::size_t>(entries)) {
    table_ = PtrArrayNew();
    for (int i = 0; i < entries; ++i) {
      TExtCount& entry = entries_[static_cast<std::size_t>(i)];
      // The remainder keeps the number to two digits, so the key is four characters and fits Ext
      // with its zero.
      std::snprintf(entry.Ext, sizeof entry.Ext, ".E%02d", i % 100);
      entry.Count = 100 - i;
      PtrArrayAdd(table_, &entry);
    }
    stats.ExtTable = table_;
  }
  // Frees the table alone; the entries it points to belong to the vector.
  ~HandMadeStats() { PtrArrayFree(table_); }
  // A copy would free the same table a second time.
  HandMadeStats(const HandMadeStats&) = delete;
  HandMadeStats& operator=(const HandMadeStats&) = delete;

  // The table points at the same object, so a change made through this reference appears in the
  // report.
  TExtCount& Entry(int i) { return entries_[static_cast<std::size_t>(i)]; }

  TKvbStats stats{};

 private:
  std::vector<TExtCount> entries_;
  TPtrArray* table_ = nullptr;
};

TEST_F(FormTest, ReportShowsAtMostTenEntriesInTableOrder) {
  // No entries, fewer than the limit of ten, and more than it.
  for (const int entries : {0, 3, 25}) {
    HandMadeStats made(entries);
    memo_.SetText("whatever was there");
    form_.ShowStats(made.stats);
    const int shown = entries < 10 ? entries : 10;
    // Eleven fixed lines, the last being the heading at index 10, then one per entry shown: 11, 14
    // and 21 lines. ASSERT stops the test before the indexing below could leave the vector.
    ASSERT_EQ(memo_.lines.size(), 11u + static_cast<std::size_t>(shown)) << entries;
    EXPECT_EQ(memo_.lines[10], "Top 10 most common filetypes:");
    for (int i = 0; i < shown; ++i) {
      char expected[32];
      std::snprintf(expected, sizeof expected, "  .E%02d : %d", i, 100 - i);
      EXPECT_EQ(memo_.lines[11 + static_cast<std::size_t>(i)], expected);
    }
  }
}

TEST_F(FormTest, ReportWritesLargeValuesInFull) {
  HandMadeStats made(2);
  // Above 32 bits, like the next value: 4294967296 is exactly 2^32 and would print as 0 if it were
  // cut to 32 bits.
  made.stats.Files = 5000000000;
  made.stats.Folders = 4294967296;
  made.stats.Discs = 0;
  made.stats.TotalSize = 1536;
  // Below 2^24 = 16777216, so a float holds it exactly; the rounding to seven digits in 1.234568E7
  // comes from the report.
  made.stats.Ratio = 12345678.0f;
  made.stats.Largest = 3000000000u;  // above the signed 32-bit range
  // Divided by 2^30 this is just under 4 and rounds to 4.00 Gb.
  made.stats.Smallest = 4294967295u;
  made.stats.Average = 2147483649u;
  std::memcpy(made.Entry(0).Ext, "ABCDEF", 6);  // no zero byte: all six
  made.Entry(0).Count = 6000000000;
  // The zero in front ends the key although letters follow, so nothing stands between the indent
  // and " : 0".
  std::memcpy(made.Entry(1).Ext, "\0XYZ\0", 6);  // the empty key
  made.Entry(1).Count = 0;

  form_.ShowStats(made.stats);
  EXPECT_EQ(memo_.lines, (Lines{
                             "Files: 5000000000",
                             "Folders: 4294967296",
                             "Discs: 0",
                             "Data : 1.50 Kb",
                             "KVB Ratio : 1.234568E7",
                             "",
                             "Largest File size: 2.79 Gb",
                             "Smallest File Size: 4.00 Gb",
                             "Average file size: 2.00 Gb",
                             "",
                             "Top 10 most common filetypes:",
                             "  ABCDEF : 6000000000",
                             "   : 0",
                         }));
}

}  // namespace
}  // namespace kvb
