#include "stats/kvb_stats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testing/testing.h"
#include "writer/kvbwriter.h"

namespace kvb {
namespace {

using Table = std::vector<std::pair<std::string, std::int64_t>>;
using FileList = std::vector<std::pair<std::string, std::uint32_t>>;

Table TableOf(const TPtrArray* table) {
  Table rows;
  for (std::int32_t i = 0; i < table->Count; ++i) {
    const auto* entry = static_cast<const TExtCount*>(PtrArrayGet(table, i));
    rows.emplace_back(std::string(entry->Ext), entry->Count);
  }
  return rows;
}

// One disc holding the files directly.
writer::DataSetBuilder DiscOfFiles(const FileList& files) {
  writer::DataSetBuilder builder;
  builder.Disc();
  for (const auto& [name, size] : files) builder.File(name, size);
  builder.EndDisc();
  return builder;
}

// Saves data sets, opens them and gathers their statistics; releases all of it.
class KvbStatsTest : public ::testing::Test {
 protected:
  void TearDown() override { Release(); }

  TKvbStats* Gather(const writer::DataSetBuilder& builder) {
    Release();
    path_ = dir_.Write("set" + std::to_string(next_++) + ".kvb", builder.Bytes());
    EXPECT_EQ(KvbOpen(handle_, path_.c_str(), 0), KVB_OK);
    stats_ = KvbGetStats(handle_);
    return stats_;
  }

  void Release() {
    KvbFreeStats(stats_);
    if (handle_ != nullptr) KvbClose(handle_);
  }

  kvb::testutil::TempDir dir_;
  std::string path_;
  int next_ = 0;
  TKvbHandle* handle_ = nullptr;
  TKvbStats* stats_ = nullptr;
};

TEST_F(KvbStatsTest, OneFolderOfThreeFiles) {
  writer::DataSetBuilder builder;
  builder.Disc();
  builder.Folder("Docs");
  builder.File("a.txt", 10);
  builder.File("B.TXT", 20);
  builder.File("readme", 0);
  builder.EndFolder();
  builder.EndDisc();
  TKvbStats* stats = Gather(builder);
  ASSERT_NE(stats, nullptr);

  EXPECT_EQ(stats->Files, 3);
  EXPECT_EQ(stats->Folders, 1);
  EXPECT_EQ(stats->Discs, 1);
  EXPECT_EQ(stats->TotalSize, 30);
  EXPECT_EQ(stats->Largest, 20u);
  EXPECT_EQ(stats->Smallest, 0u);
  EXPECT_EQ(stats->Average, 10u);
  EXPECT_EQ(stats->Ratio, static_cast<float>(30.0 / builder.Size()));
  EXPECT_EQ(TableOf(stats->ExtTable), (Table{{".TXT", 2}, {"", 1}}));  // first-met order

  // Reading changes nothing in the file.
  Release();
  EXPECT_EQ(kvb::testutil::ReadAll(path_), builder.Bytes());
}

TEST_F(KvbStatsTest, CountsEveryDiscAndFolderOfTheWalk) {
  writer::DataSetBuilder builder;
  builder.Disc();
  builder.Folder("A");
  builder.Folder("B");
  builder.File("deep.bin", 7);
  builder.EndFolder();
  builder.EndFolder();
  builder.File("top.bin", 9);
  builder.EndDisc();
  builder.Disc(false, 0);  // no span recorded
  builder.Folder("C");
  builder.EndFolder();
  builder.EndDisc();
  TKvbStats* stats = Gather(builder);
  ASSERT_NE(stats, nullptr);
  EXPECT_EQ(stats->Files, 2);
  EXPECT_EQ(stats->Folders, 3);
  EXPECT_EQ(stats->Discs, 2);
  EXPECT_EQ(stats->TotalSize, 16);
  EXPECT_EQ(TableOf(stats->ExtTable), (Table{{".BIN", 2}}));
}

TEST_F(KvbStatsTest, ExtensionKeys) {
  struct Case {
    std::vector<std::string> Names;
    Table Expected;
  };
  const Case cases[] = {
      {{"archive.tar.gz"}, {{".GZ", 1}}},
      {{"name."}, {{".", 1}}},
      {{".profile"}, {{".PROF", 1}}},
      {{"README"}, {{"", 1}}},
      {{"x.Jpg", "y.JPG", "z.jpg"}, {{".JPG", 3}}},
      {{"x.torrent", "y.TORRX"}, {{".TORR", 2}}},
      {{"x.jpeg"}, {{".JPEG", 1}}},
      {{"x.htm", "y.HTML"}, {{".HTM", 1}, {".HTML", 1}}},
      // A "\" or ":" after the last dot means no extension; "/" is no separator.
      {{"dir.d\\file", "c.d:file", "dir\\file.c", "c:file.h"}, {{"", 2}, {".C", 1}, {".H", 1}}},
      {{"a.b/c"}, {{".B/C", 1}}},
      // Only ASCII letters are folded; other bytes are kept as they are.
      {{"x.\xe4\xf6", "y.\xc4\xd6"}, {{".\xe4\xf6", 1}, {".\xc4\xd6", 1}}},
      {{"x.1a_z"}, {{".1A_Z", 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Names.front());
    FileList files;
    for (const std::string& name : c.Names) files.emplace_back(name, 1);
    TKvbStats* stats = Gather(DiscOfFiles(files));
    ASSERT_NE(stats, nullptr);
    EXPECT_EQ(TableOf(stats->ExtTable), c.Expected);
  }
}

// The walk finds keys a word or a vector at a time; the table must be the one
// the rule gives byte by byte (NameExtension of the name cut at its first zero
// byte, then ExtTableFind), for names of every length around the word and
// vector sizes and with separators, zero bytes, letters and high bytes anywhere.
TEST_F(KvbStatsTest, ExtensionKeysMatchTheByteRuleForAnyName) {
  // "/", "]", ";" and 1 follow the marks and the zero byte in value: the
  // word-wide tests may take them for one.
  static constexpr char kBytes[] = {'.', '.', '\\',   ':',    '\0', 'a', 'z', 'A', '{',
                                    '`', '@', '\xe1', '\xfa', '5',  '/', ']', ';', '\x01'};
  std::mt19937_64 random(7);
  for (int round = 0; round < 40; ++round) {
    FileList files;
    TPtrArray* expected = PtrArrayNew();
    std::vector<std::int64_t> counts;
    for (int i = 0; i < 60; ++i) {
      std::string name(random() % 40, 'x');
      for (char& c : name) c = kBytes[random() % sizeof kBytes];
      files.emplace_back(name, 1);
      const std::string cut = name.substr(0, name.find('\0'));
      const auto at =
          static_cast<std::size_t>(ExtTableFind(expected, std::string(NameExtension(cut))));
      counts.resize(std::max(counts.size(), at + 1));
      ++counts[at];
    }
    for (std::size_t i = 0; i < counts.size(); ++i) {
      static_cast<TExtCount*>(PtrArrayGet(expected, static_cast<std::int32_t>(i)))->Count =
          counts[i];
    }
    TKvbStats* stats = Gather(DiscOfFiles(files));
    ASSERT_NE(stats, nullptr);
    ASSERT_EQ(TableOf(stats->ExtTable), TableOf(expected)) << "round " << round;
    // Entries added afterwards are heap blocks of their own, released with the rest.
    ExtTableFind(stats->ExtTable, ".added");
    TKvbStats* holder = new TKvbStats{};
    holder->ExtTable = expected;
    KvbFreeStats(holder);
  }
}

TEST(ExtTableFind, FoldsCutsAndAppendsWithoutCounting) {
  TPtrArray* table = PtrArrayNew();
  EXPECT_EQ(ExtTableFind(table, ".torrent"), 0);
  EXPECT_EQ(ExtTableFind(table, ".TORRX"), 0);
  EXPECT_EQ(ExtTableFind(table, ".tor"), 1);  // a shorter key is another key
  EXPECT_EQ(ExtTableFind(table, ""), 2);
  EXPECT_EQ(ExtTableFind(table, ".Tor"), 1);
  EXPECT_EQ(ExtTableFind(table, std::string(".to\0x", 5)), 3);  // the key ends at a zero byte
  EXPECT_EQ(ExtTableFind(table, std::string(".to\0y", 5)), 3);
  EXPECT_EQ(TableOf(table), (Table{{".TORR", 0}, {".TOR", 0}, {"", 0}, {".TO", 0}}));
  TKvbStats* stats = new TKvbStats{};
  stats->ExtTable = table;
  KvbFreeStats(stats);  // releases the entries and the table
  EXPECT_EQ(stats, nullptr);
}

TEST_F(KvbStatsTest, SizesAndAverage) {
  struct Case {
    std::vector<std::uint32_t> Sizes;
    std::int64_t Total;
    std::uint32_t Largest, Smallest, Average;
  };
  const Case cases[] = {
      {{2, 3}, 5, 3, 2, 2},  // 2.5 goes to the even 2
      {{3, 4}, 7, 4, 3, 4},  // 3.5 goes to 4
      {{0, 1}, 1, 1, 0, 0},
      {{1, 2, 2}, 5, 2, 1, 2},  // 1.67
      {{1, 1, 2}, 4, 2, 1, 1},  // 1.33
      {{0, 0}, 0, 0, 0, 0},
      // Unsigned comparisons, and a total past 32 bits.
      {{4294967295u, 0}, 4294967295, 4294967295u, 0, 2147483648u},  // 2147483647.5 -> even
      {{4294967295u, 4294967294u}, 8589934589, 4294967295u, 4294967294u, 4294967294u},
      {{4294967295u, 4294967295u, 4294967295u}, 12884901885, 4294967295u, 4294967295u, 4294967295u},
      {{2147483648u, 2147483647u}, 4294967295, 2147483648u, 2147483647u, 2147483648u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Sizes));
    FileList files;
    for (const std::uint32_t size : c.Sizes) files.emplace_back("f", size);
    TKvbStats* stats = Gather(DiscOfFiles(files));
    ASSERT_NE(stats, nullptr);
    EXPECT_EQ(stats->Files, static_cast<std::int64_t>(c.Sizes.size()));
    EXPECT_EQ(stats->TotalSize, c.Total);
    EXPECT_EQ(stats->Largest, c.Largest);
    EXPECT_EQ(stats->Smallest, c.Smallest);
    EXPECT_EQ(stats->Average, c.Average);
    if (c.Total == 0) {
      EXPECT_EQ(stats->Ratio, 0.0f);
    }
  }
}

TEST_F(KvbStatsTest, DiscsAndFoldersButNoFiles) {
  writer::DataSetBuilder builder;
  builder.Disc();
  builder.Folder("A");
  builder.Folder("B");
  builder.EndFolder();
  builder.EndFolder();
  builder.EndDisc();
  builder.Disc();
  builder.EndDisc();
  TKvbStats* stats = Gather(builder);
  ASSERT_NE(stats, nullptr);
  EXPECT_EQ(stats->Files, 0);
  EXPECT_EQ(stats->Folders, 2);
  EXPECT_EQ(stats->Discs, 2);
  EXPECT_EQ(stats->TotalSize, 0);
  EXPECT_EQ(stats->Largest, 0u);
  EXPECT_EQ(stats->Smallest, 0u);  // not 4294967295: there is no smallest file
  EXPECT_EQ(stats->Average, 0u);
  EXPECT_EQ(stats->Ratio, 0.0f);
  EXPECT_EQ(stats->ExtTable->Count, 0);
  SortExtCounts(stats->ExtTable);
  EXPECT_EQ(stats->ExtTable->Count, 0);
}

TEST_F(KvbStatsTest, DamagedRecordMidWalkKeepsWhatCameBefore) {
  writer::DataSetBuilder builder;
  builder.Disc();
  builder.Folder("A");
  builder.File("a.txt", 10);
  builder.File("b.gz", 5);
  builder.Byte(0);  // no record tag
  builder.File("c.txt", 100);
  builder.EndFolder();
  builder.EndDisc();
  TKvbStats* stats = Gather(builder);
  ASSERT_NE(stats, nullptr);
  EXPECT_EQ(KvbLastError(), KVB_BAD_RECORD);
  EXPECT_EQ(stats->Files, 2);
  EXPECT_EQ(stats->Folders, 1);
  EXPECT_EQ(stats->Discs, 1);
  EXPECT_EQ(stats->TotalSize, 15);
  EXPECT_EQ(stats->Largest, 10u);
  EXPECT_EQ(stats->Smallest, 5u);
  EXPECT_EQ(stats->Average, 8u);  // 7.5 goes to the even 8
  EXPECT_EQ(TableOf(stats->ExtTable), (Table{{".TXT", 1}, {".GZ", 1}}));
}

TEST_F(KvbStatsTest, NoStatisticsWithoutARecord) {
  struct Case {
    const char* Label;
    std::vector<std::uint8_t> Records;  // after the header
    std::uint8_t LastError;
  };
  const Case cases[] = {
      {"header only", {}, KVB_NO_MORE},
      {"first record damaged", {7}, KVB_BAD_RECORD},
      {"end marks only", {RT_END_DISC, RT_END_DISC}, KVB_NO_MORE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    writer::DataSetBuilder builder;
    builder.Raw(c.Records);
    EXPECT_EQ(Gather(builder), nullptr);
    EXPECT_EQ(KvbLastError(), c.LastError);
  }
}

TEST(KvbGetStats, UnusableHandle) {
  EXPECT_EQ(KvbGetStats(nullptr), nullptr);
  EXPECT_EQ(KvbLastError(), KVB_BAD_HANDLE);
  TKvbHandle closed{};
  closed.FileHandle = platform::kInvalidFile;
  EXPECT_EQ(KvbGetStats(&closed), nullptr);
  EXPECT_EQ(KvbLastError(), KVB_NOT_OPEN);
}

TEST(CompareExtCount, SignedSixtyFourBitCounts) {
  struct Case {
    std::int64_t A, B;
    std::int32_t Result;
  };
  const Case cases[] = {
      {5, 3, 1},
      {3, 5, -1},
      {4, 4, 0},
      {std::int64_t{1} << 32, 1, 1},  // differs only above 32 bits
      {1, std::int64_t{1} << 32, -1},
      {std::int64_t{1} << 32, 0, 1},  // low 32 bits equal
      {0, -1, 1},
  };
  for (const Case& c : cases) {
    TExtCount a{".A", c.A};
    TExtCount b{".B", c.B};
    EXPECT_EQ(CompareExtCount(&a, &b), c.Result) << c.A << " vs " << c.B;
  }
}

TEST_F(KvbStatsTest, SortPutsTheMostCommonFirstAndIsNotStable) {
  // First met: .A 1, .B 1, .C 2. The exchange carries .A behind .B.
  TKvbStats* stats = Gather(DiscOfFiles({{"a.a", 1}, {"b.b", 1}, {"c.c", 1}, {"d.c", 1}}));
  ASSERT_NE(stats, nullptr);
  EXPECT_EQ(TableOf(stats->ExtTable), (Table{{".A", 1}, {".B", 1}, {".C", 2}}));
  SortExtCounts(stats->ExtTable);
  EXPECT_EQ(TableOf(stats->ExtTable), (Table{{".C", 2}, {".B", 1}, {".A", 1}}));
}

// SortExtCounts must give exactly the order of the selection procedure, ties
// and their instability included.
TEST(SortExtCounts, SameOrderAsTheSelectionProcedure) {
  std::mt19937_64 random(42);
  for (int round = 0; round < 300; ++round) {
    const int n = static_cast<int>(random() % 200);
    const int distinctCounts = 1 + static_cast<int>(random() % 6);  // many equal counts
    std::vector<TExtCount> entries(static_cast<std::size_t>(n));
    TPtrArray* bySelection = PtrArrayNew();
    TPtrArray* byTree = PtrArrayNew();
    for (TExtCount& entry : entries) {
      entry.Count = static_cast<std::int64_t>(random() % distinctCounts);
      PtrArrayAdd(bySelection, &entry);
      PtrArrayAdd(byTree, &entry);
    }
    PtrArraySort(bySelection, CompareExtCount);
    SortExtCounts(byTree);
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(PtrArrayGet(byTree, i), PtrArrayGet(bySelection, i))
          << "round " << round << " at " << i;
    }
    PtrArrayFree(bySelection);
    PtrArrayFree(byTree);
  }
}

// Two threads walk at once, each its own damaged data set: each sees its own
// statistics, last result and error detail, whatever the other did meanwhile.
// Run under ThreadSanitizer (the tsan preset) this also shows that the walks
// share no mutable state.
TEST(KvbGetStats, WalksOnTwoThreadsKeepTheirOwnResults) {
  kvb::testutil::TempDir dir;
  struct Side {
    std::string Path;
    std::uint32_t BadOffset = 0;
    std::uint8_t BadByte = 0;
  };
  Side sides[2];
  for (int t = 0; t < 2; ++t) {
    writer::DataSetBuilder builder;
    builder.Disc();
    builder.Folder("d");
    for (int i = 0; i < 200 * (t + 1); ++i)
      builder.File("f" + std::to_string(i) + ".t" + std::to_string(t), 10);
    builder.EndFolder();
    sides[t].BadOffset = builder.Byte(static_cast<std::uint8_t>('X' + t));
    sides[t].BadByte = static_cast<std::uint8_t>('X' + t);
    sides[t].Path = dir.Write("side" + std::to_string(t) + ".kvb", builder.Bytes());
  }
  testutil::Meeting meet(2);
  auto walk = [&](int t, std::vector<std::string>* failures) {
    auto fail = [&](const std::string& what) {
      failures->push_back("thread " + std::to_string(t) + ": " + what);
    };
    TKvbHandle* handle = nullptr;
    if (KvbOpen(handle, sides[t].Path.c_str(), 0) != KVB_OK) return fail("cannot open");
    for (int round = 0; round < 20; ++round) {
      // The other thread's walk may end between this one's and the reading.
      TKvbStats* stats = KvbGetStats(handle);
      if (!meet.ArriveAndWait()) return fail("the other thread did not come");
      if (stats == nullptr || stats->Files != 200 * (t + 1) || stats->ExtTable->Count != 1)
        fail("statistics");
      if (KvbLastError() != KVB_BAD_RECORD) fail("last result");
      if (KvbErrorInfo->TagOffset != sides[t].BadOffset ||
          KvbErrorInfo->TagValue != sides[t].BadByte)
        fail("error detail");
      KvbFreeStats(stats);
      // The public search, likewise; one thread ends with a good result meanwhile.
      TKvbSearch* search = KvbFindFirst(handle, SF_NO_FILES, 0, nullptr);
      while (search != nullptr && KvbFindNext(search) == KVB_OK) {
      }
      if (t == 1) KvbCheckHandle(nullptr);
      if (!meet.ArriveAndWait()) return fail("the other thread did not come");
      const std::uint8_t expected = t == 1 ? KVB_BAD_HANDLE : KVB_BAD_RECORD;
      if (KvbLastError() != expected) fail("last result of the search");
      KvbFindClose(search);
    }
    KvbClose(handle);
  };
  std::vector<std::string> failures[2];
  std::thread other(walk, 1, &failures[1]);
  walk(0, &failures[0]);
  other.join();
  EXPECT_TRUE(failures[0].empty()) << failures[0].front();
  EXPECT_TRUE(failures[1].empty()) << failures[1].front();
}

TEST(KvbFreeStats, NullVariableIsLeftAlone) {
  TKvbStats* stats = nullptr;
  KvbFreeStats(stats);
  EXPECT_EQ(stats, nullptr);
}

// Packed keys tell apart what the table tells apart: keys that differ in
// length only, and bytes 0x80 and up.
TEST(ExtKeyTest, PackedKeysGiveTheKeyBack) {
  const std::string keys[] = {"", ".", ".J", ".JPG", ".JPEG", std::string(".\xE9\xFF\x01") + '\0'};
  for (const std::string& key : keys) {
    EXPECT_EQ(UnpackExtKey(PackExtKey(key)), key);
    for (const std::string& other : keys) {
      if (other != key) {
        EXPECT_NE(PackExtKey(key), PackExtKey(other)) << key << " " << other;
      }
    }
  }
  EXPECT_EQ(UnpackExtKey(PackExtKey(NameExtKey("beach.jpeg").View())), ".JPEG");
}

}  // namespace
}  // namespace kvb
