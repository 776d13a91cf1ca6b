// Damaged and hostile data sets: every cut and every single-byte change of a
// realistic data set gives the statistics the record search defines for those
// bytes; limits of nesting, text length, size and table size; and a
// statistics run never changes the file.

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "stats/kvb_stats.h"
#include "testing/testing.h"
#include "writer/kvbwriter.h"

namespace kvb {
namespace {

using testutil::TempDir;
using writer::DataSetBuilder;

// What the statistics must be, gathered the plain way: one public search with
// no flags, its items read one by one, keys looked up with ExtTableFind.
struct Expected {
  bool any = false;
  std::int64_t files = 0, folders = 0, discs = 0, total = 0;
  std::uint32_t largest = 0, smallest = 0;
  std::vector<std::pair<std::string, std::int64_t>> table;
};

std::string ExtensionOf(const std::string& name) {
  const std::size_t at = name.find_last_of(".\\:");
  return at == std::string::npos || name[at] != '.' ? std::string() : name.substr(at);
}

Expected Reference(TKvbHandle* h) {
  Expected e;
  TKvbSearch* s = KvbFindFirst(h, 0, 0, nullptr);
  if (s == nullptr) return e;
  e.any = true;
  e.smallest = 0xFFFFFFFF;
  TPtrArray* table = PtrArrayNew();
  do {
    if (s->Item->Kind != RT_FILE) continue;
    const auto* file = static_cast<const TKvbFileInfo*>(s->Item->Data);
    ++static_cast<TExtCount*>(PtrArrayGet(table, ExtTableFind(table, ExtensionOf(file->Name))))
          ->Count;
    e.largest = std::max(e.largest, file->Size);
    e.smallest = std::min(e.smallest, file->Size);
  } while (KvbFindNext(s) == KVB_OK);
  e.files = static_cast<std::int64_t>(s->Files);
  e.folders = s->Folders;
  e.discs = s->Discs;
  e.total = static_cast<std::int64_t>(s->TotalSize);
  if (e.files == 0) e.smallest = 0;
  for (std::int32_t i = 0; i < table->Count; ++i) {
    auto* entry = static_cast<TExtCount*>(PtrArrayGet(table, i));
    e.table.emplace_back(entry->Ext, entry->Count);
    delete entry;
  }
  PtrArrayFree(table);
  KvbFindClose(s);
  return e;
}

Expected Actual(TKvbHandle* h) {
  Expected e;
  TKvbStats* stats = KvbGetStats(h);
  if (stats == nullptr) return e;
  e.any = true;
  e.files = stats->Files;
  e.folders = stats->Folders;
  e.discs = stats->Discs;
  e.total = stats->TotalSize;
  e.largest = stats->Largest;
  e.smallest = stats->Smallest;
  for (std::int32_t i = 0; i < stats->ExtTable->Count; ++i) {
    const auto* entry = static_cast<const TExtCount*>(PtrArrayGet(stats->ExtTable, i));
    e.table.emplace_back(entry->Ext, entry->Count);
  }
  EXPECT_LE(stats->Average, stats->Largest);
  EXPECT_GE(stats->Average, stats->Smallest);
  KvbFreeStats(stats);
  return e;
}

std::vector<std::uint8_t> Realistic() {
  DataSetBuilder b;
  b.Disc();
  b.Folder("DCIM");
  b.File("IMG_0001.JPG", 2048000, 0x30CF6DAF, "camera");
  b.File("img_0002.jpg", 1900000);
  b.Folder("Scans");
  b.File("letter.tiff", 4294967295u);
  b.File("notes", 12);
  b.EndFolder();
  b.EndFolder();
  b.File("autorun.inf", 51);
  b.EndDisc();
  b.Disc(false, 0);
  b.Folder("Music");
  b.File("01 intro.mp3", 3500000);
  b.File("cover.JPG", 80000);
  b.EndFolder();
  b.EndDisc();
  return b.Take();
}

// Opens `bytes` and checks the outcome and the statistics against the reference.
void CheckBytes(const TempDir& dir, const std::vector<std::uint8_t>& bytes) {
  const std::string path = dir.Write("case.kvb", bytes);
  TKvbHandle* h = nullptr;
  const std::uint8_t rc = KvbOpen(h, path.c_str(), 0);
  if (bytes.empty()) {
    EXPECT_EQ(rc, KVB_MAP_FAILED);
  } else if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), "KVB!", 4) != 0) {
    EXPECT_TRUE(rc == KVB_NOT_DATASET || rc == KVB_BAD_VERSION) << int(rc);
  } else if (testutil::U32At(bytes, kVersionOffset) != kVersion) {
    EXPECT_EQ(rc, KVB_BAD_VERSION);
  } else {
    EXPECT_EQ(rc, KVB_OK);
  }
  if (rc != KVB_OK) {
    EXPECT_EQ(h, nullptr);
    return;
  }
  const Expected expected = Reference(h);
  const Expected actual = Actual(h);
  EXPECT_EQ(actual.any, expected.any);
  EXPECT_EQ(actual.files, expected.files);
  EXPECT_EQ(actual.folders, expected.folders);
  EXPECT_EQ(actual.discs, expected.discs);
  EXPECT_EQ(actual.total, expected.total);
  EXPECT_EQ(actual.largest, expected.largest);
  EXPECT_EQ(actual.smallest, expected.smallest);
  EXPECT_EQ(actual.table, expected.table);
  KvbClose(h);
}

TEST(DamagedDataSetTest, EveryPrefixFailsOrCountsCleanly) {
  TempDir dir;
  const std::vector<std::uint8_t> whole = Realistic();
  TKvbHandle* h = nullptr;
  const std::string path = dir.Write("whole.kvb", whole);
  ASSERT_EQ(KvbOpen(h, path.c_str(), 0), KVB_OK);
  ASSERT_EQ(Actual(h).files, 7);
  KvbClose(h);

  for (std::size_t n = 0; n <= whole.size(); ++n) {
    SCOPED_TRACE(n);
    const std::vector<std::uint8_t> prefix(whole.begin(),
                                           whole.begin() + static_cast<std::ptrdiff_t>(n));
    CheckBytes(dir, prefix);
    if (n < kHeaderSize) continue;
    // Counters of a cut file may exceed those of the whole: a body cut short
    // leaves its bytes to be read as further records, and they are counted so.
    ASSERT_EQ(KvbOpen(h, dir.File("case.kvb").c_str(), 0), KVB_OK);
    const Expected cut = Actual(h);
    KvbClose(h);
    EXPECT_EQ(cut.any, n > kHeaderSize);
  }
}

TEST(DamagedDataSetTest, EverySingleByteChangeHasADefinedOutcome) {
  TempDir dir;
  const std::vector<std::uint8_t> whole = Realistic();
  for (std::size_t at = 0; at < whole.size(); ++at) {
    for (int value : {0, 1, 7, 0xFF, whole[at] + 1}) {
      SCOPED_TRACE(::testing::Message() << "byte " << at << " = " << value);
      std::vector<std::uint8_t> bytes = whole;
      bytes[at] = static_cast<std::uint8_t>(value);
      CheckBytes(dir, bytes);
    }
  }
}

TEST(HostileDataSetTest, DeepNestingLongTextsAndLargestSizes) {
  TempDir dir;
  DataSetBuilder b;
  b.Disc();
  constexpr int kLevels = 100000;
  for (int i = 0; i < kLevels; ++i) b.Folder("f");
  b.File(std::string(65535, 'n'), 4294967295u, 0, std::string(65535, 'x'));
  b.File(std::string(65530, 'n') + ".long", 4294967295u, 0, std::string(65535, 'x'));
  for (int i = 0; i < kLevels; ++i) b.EndFolder();
  b.EndDisc();
  const std::string path = dir.Write("hostile.kvb", b.Bytes());
  TKvbHandle* h = nullptr;
  ASSERT_EQ(KvbOpen(h, path.c_str(), 0), KVB_OK);
  TKvbStats* stats = KvbGetStats(h);
  ASSERT_NE(stats, nullptr);
  EXPECT_EQ(stats->Folders, kLevels);
  EXPECT_EQ(stats->Files, 2);
  EXPECT_EQ(stats->TotalSize, 2 * 4294967295LL);
  EXPECT_EQ(stats->Largest, 4294967295u);
  EXPECT_EQ(stats->Smallest, 4294967295u);
  EXPECT_EQ(stats->Average, 4294967295u);
  ASSERT_EQ(stats->ExtTable->Count, 2);
  EXPECT_STREQ(static_cast<TExtCount*>(PtrArrayGet(stats->ExtTable, 1))->Ext, ".LONG");
  KvbFreeStats(stats);
  KvbClose(h);
}

TEST(HostileDataSetTest, MillionDistinctExtensions) {
  TempDir dir;
  constexpr int kFiles = 1000000;
  DataSetBuilder b;
  b.Disc();
  char name[8] = "f.";
  const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (int i = 0; i < kFiles; ++i) {
    int v = i;
    for (int d = 0; d < 4; ++d, v /= 36) name[2 + d] = digits[v % 36];
    b.File(std::string_view(name, 6), static_cast<std::uint32_t>(i % 7));
  }
  b.EndDisc();
  const std::string path = dir.Write("tables.kvb", b.Bytes());
  TKvbHandle* h = nullptr;
  ASSERT_EQ(KvbOpen(h, path.c_str(), 0), KVB_OK);
  TKvbStats* stats = KvbGetStats(h);
  ASSERT_NE(stats, nullptr);
  ASSERT_EQ(stats->ExtTable->Count, kFiles);
  SortExtCounts(stats->ExtTable);
  // All counts are 1: the selection order of equal counts ends as it began.
  EXPECT_STREQ(static_cast<TExtCount*>(PtrArrayGet(stats->ExtTable, 0))->Ext, ".0000");
  EXPECT_STREQ(static_cast<TExtCount*>(PtrArrayGet(stats->ExtTable, kFiles - 1))->Ext, ".RLFL");
  KvbFreeStats(stats);
  KvbClose(h);
}

TEST(StatisticsRunTest, NeverChangesTheDataSet) {
  TempDir dir;
  const std::string path = dir.Write("data.kvb", Realistic());
  const auto modified = std::filesystem::last_write_time(path);
  TKvbHandle* h = nullptr;
  ASSERT_EQ(KvbOpen(h, path.c_str(), 0), KVB_OK);
  TKvbStats* stats = KvbGetStats(h);
  ASSERT_NE(stats, nullptr);
  SortExtCounts(stats->ExtTable);
  KvbFreeStats(stats);
  KvbClose(h);
  EXPECT_EQ(testutil::ReadAll(path), Realistic());
  EXPECT_EQ(std::filesystem::last_write_time(path), modified);
}

#ifndef _WIN32
// A file cut under an open handle (as another program may cut it between the
// open and the walk): the statistics of the files that lay whole before the
// cut, no signal, and KVB_CHANGED as the last result. A cut at a page
// boundary faults; the records before it are all whole.
TEST(ChangedDataSetTest, StatisticsOfAFileCutUnderTheWalk) {
  TempDir dir;
  DataSetBuilder b;
  b.Disc();
  for (std::uint32_t i = 0; i < 5000; ++i) b.File("f" + std::to_string(i) + ".txt", 10);
  b.EndDisc();
  const std::string path = dir.Write("a.kvb", b.Take());
  const auto page = static_cast<std::uint32_t>(::sysconf(_SC_PAGESIZE));
  const std::uint32_t cut = 6 * page;

  // Files whose record ends at or before the cut.
  std::int64_t whole = 0;
  {
    DataSetBuilder count;
    count.Disc();
    for (std::uint32_t i = 0; i < 5000; ++i) {
      count.File("f" + std::to_string(i) + ".txt", 10);
      if (count.Size() <= cut) whole = i + 1;
    }
  }

  TKvbHandle* h = nullptr;
  ASSERT_EQ(KvbOpen(h, path.c_str(), OF_READ_ONLY), KVB_OK);
  ASSERT_EQ(::truncate(path.c_str(), cut), 0);
  TKvbStats* stats = KvbGetStats(h);
  ASSERT_NE(stats, nullptr);
  EXPECT_EQ(KvbLastError(), KVB_CHANGED);
  EXPECT_EQ(stats->Files, whole);
  EXPECT_EQ(stats->TotalSize, whole * 10);
  ASSERT_EQ(stats->ExtTable->Count, 1);
  EXPECT_EQ(static_cast<const TExtCount*>(PtrArrayGet(stats->ExtTable, 0))->Count, whole);
  KvbFreeStats(stats);

  // Cut to the header: nothing is left to count.
  ASSERT_EQ(::truncate(path.c_str(), kHeaderSize), 0);
  EXPECT_EQ(KvbGetStats(h), nullptr);
  EXPECT_EQ(KvbLastError(), KVB_CHANGED);
  KvbClose(h);
}
#endif

}  // namespace
}  // namespace kvb
