// The internal walk over the view must see exactly what the public search
// delivers, with the same counters, last result and error detail, on sound,
// cut and damaged data sets alike.
#include "store/kvb_walk.h"

#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "tools/testing.h"

namespace kvb {
namespace {

using testing::TempDir;
using writer::DataSetBuilder;

struct Seen {
  std::vector<std::tuple<std::uint8_t, std::string, std::uint32_t>>
      records;  // kind, file name, size
  std::uint64_t files = 0, totalSize = 0;
  std::uint32_t discs = 0, folders = 0, cursor = 0;
  std::int32_t depth = 0;
  std::vector<std::uint32_t> stack;
  std::uint8_t lastResult = 0;
  std::uint32_t errorOffset = 0;
  bool delivered = false;

  void TakeCounters(const TKvbSearch& s) {
    files = s.Files;
    totalSize = s.TotalSize;
    discs = s.Discs;
    folders = s.Folders;
    cursor = s.Cursor;
    depth = s.Depth;
    stack.assign(s.Stack, s.Stack + s.StackDepth);
    lastResult = KvbLastError();
    errorOffset = lastResult == KVB_BAD_RECORD ? KvbErrorInfo->TagOffset : 0;
  }
  bool operator==(const Seen&) const = default;
};

Seen ByPublicSearch(TKvbHandle* h) {
  Seen seen;
  TKvbSearch* s = KvbFindFirst(h, 0, 0, nullptr);
  seen.delivered = s != nullptr;
  if (s == nullptr) {
    seen.lastResult = KvbLastError();
    seen.errorOffset = seen.lastResult == KVB_BAD_RECORD ? KvbErrorInfo->TagOffset : 0;
    return seen;
  }
  do {
    const TKvbItem* item = s->Item;
    if (item->Kind == RT_FILE) {
      const auto* file = static_cast<const TKvbFileInfo*>(item->Data);
      seen.records.emplace_back(item->Kind, file->Name, file->Size);
    } else {
      seen.records.emplace_back(item->Kind, "", 0);
    }
  } while (KvbFindNext(s) == KVB_OK);
  seen.TakeCounters(*s);
  KvbFindClose(s);
  return seen;
}

Seen ByInternalWalk(TKvbHandle* h) {
  Seen seen;
  detail::LocalSearch search(h, 0, 0, nullptr);
  seen.delivered =
      detail::WalkRecords(*search, [&](std::uint8_t kind, const detail::ViewReader& r) {
        if (kind == RT_FILE) {
          seen.records.emplace_back(kind, std::string(r.FileName()), r.FileSize());
        } else {
          seen.records.emplace_back(kind, "", 0);
        }
      });
  if (seen.delivered) {
    seen.TakeCounters(*search);
  } else {
    seen.lastResult = KvbLastError();
    seen.errorOffset = seen.lastResult == KVB_BAD_RECORD ? KvbErrorInfo->TagOffset : 0;
  }
  return seen;
}

std::vector<std::uint8_t> Realistic() {
  DataSetBuilder b;
  b.Disc();
  b.Folder("Photos");
  b.File("IMG_0001.JPG", 2048000, 0x30CF6DAF, "camera");
  b.File(std::string("zero\0inside.txt", 15), 10);
  b.Folder("2004");
  b.File("beach.jpeg", 4294967295u);
  b.EndFolder();
  b.EndFolder();
  b.File("readme", 0);
  b.EndDisc();
  b.Disc(false, 0);
  b.File("setup.exe", 123456);
  b.EndDisc();
  return b.Take();
}

TEST(InternalWalkTest, SameAsThePublicSearchOnEveryPrefixAndDamage) {
  TempDir dir;
  const std::vector<std::uint8_t> whole = Realistic();
  std::vector<std::vector<std::uint8_t>> variants;
  for (std::size_t n = kHeaderSize; n <= whole.size(); ++n) {
    variants.emplace_back(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
  }
  for (std::size_t at = kHeaderSize; at < whole.size(); ++at) {
    for (std::uint8_t value : {0, 1, 7, 0xFF, static_cast<int>(whole[at] + 1)}) {
      variants.push_back(whole);
      variants.back()[at] = value;
    }
  }
  int index = 0;
  for (const auto& bytes : variants) {
    SCOPED_TRACE(index);
    const std::string path = dir.Write("v" + std::to_string(index++) + ".kvb", bytes);
    TKvbHandle* h = nullptr;
    ASSERT_EQ(KvbOpen(h, path.c_str(), 0), KVB_OK);
    const Seen expected = ByPublicSearch(h);
    const Seen got = ByInternalWalk(h);
    EXPECT_TRUE(got == expected);
    KvbClose(h);
  }
}

}  // namespace
}  // namespace kvb
