// Reading straight from the view (the public search and the internal walk)
// must see exactly what reading through the cursor with the record readers
// sees, with the same counters, last result and error detail, on sound, cut
// and damaged data sets alike.
#include "store/kvb_walk.h"

#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "testing/testing.h"

namespace kvb {
namespace {

using testutil::TempDir;
using writer::DataSetBuilder;

// What one walk leaves behind, held as plain copies so that it outlives the search and the handle.
// The three ways of walking each fill one, and the test compares them whole.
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
    // Only the entries in use are copied: those from StackDepth up to StackCapacity are spare room
    // and no part of the result.
    stack.assign(s.Stack, s.Stack + s.StackDepth);
    lastResult = KvbLastError();
    // WalkStep writes the error detail only for a bad tag, and a later good walk does not clear
    // it. Any other result therefore records 0, or an offset left by an earlier walk would enter
    // the comparison.
    errorOffset = lastResult == KVB_BAD_RECORD ? KvbErrorInfo->TagOffset : 0;
  }
  // Compares every field, so a field added to Seen joins the test by itself and must then be
  // filled alike by all three walks.
  bool operator==(const Seen&) const = default;
};

Seen ByPublicSearch(TKvbHandle* h, TKvbFilter* filter = nullptr) {
  Seen seen;
  TKvbSearch* s = KvbFindFirst(h, 0, 0, filter);
  seen.delivered = s != nullptr;
  // Without a search there are no counters to copy, so they stay 0. The other two walks leave them
  // at 0 in this case too.
  if (s == nullptr) {
    seen.lastResult = KvbLastError();
    seen.errorOffset = seen.lastResult == KVB_BAD_RECORD ? KvbErrorInfo->TagOffset : 0;
    return seen;
  }
  // KvbFindFirst has already delivered a record, so it is noted before KvbFindNext moves on.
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

// The reference: the same state machine reading through the handle's cursor
// with the store's record readers (KvbRead, KvbReadDisc, KvbReadFolder,
// KvbReadFileEntry), as the record search is defined to read.
class CursorReader {
 public:
  explicit CursorReader(TKvbHandle* handle) : handle_(handle) {}
  std::uint32_t Tell() const { return KvbTell(handle_); }
  std::uint32_t End() const { return KvbFileSize(handle_); }
  bool ReadTag(std::uint8_t& tag) { return KvbRead(handle_, &tag, 1); }
  void ReadDisc() { KvbReadDisc(handle_, disc_); }
  std::uint32_t DiscSpan() const { return detail::LoadU32(disc_ + kDiscSpanOffset); }
  void ReadFolder() { KvbReadFolder(handle_, folder_.Name); }
  void ReadFile() { KvbReadFileEntry(handle_, file_); }
  std::uint32_t FileSize() const { return file_.Size; }
  // A null filter is passed on here, while ViewReader answers true without a call. The two agree
  // only as long as the match functions accept every record for null.
  bool FolderMatch(TKvbFilter* filter) { return KvbFolderMatch(folder_, filter); }
  bool FileMatch(TKvbFilter* filter) { return KvbFileMatch(file_, filter); }
  // Going through c_str() cuts the name at its first zero byte, as ViewReader::FileName does.
  std::string FileName() const { return file_.Name.c_str(); }

 private:
  TKvbHandle* handle_;
  std::uint8_t disc_[kDiscBodySize] = {};
  _int_Folder folder_;
  _int_File file_{};
};

Seen ByCursorReaders(TKvbHandle* h, TKvbFilter* filter = nullptr) {
  Seen seen;
  detail::LocalSearch search(h, 0, 0, filter);
  KvbSetLastError(KVB_NO_MORE);
  for (bool first = true;; first = false) {
    // The search's Cursor carries the walk from step to step, not the handle's position, so each
    // step seeks first, as WalkRecords does.
    KvbSeek(h, static_cast<std::int32_t>(search->Cursor), SK_BEGIN);
    CursorReader reader(h);
    detail::StepRecord last{0, 0};
    const std::uint8_t rc = detail::WalkStep(*search, reader, last);
    KvbSetLastError(rc);
    if (rc != KVB_OK) {
      seen.delivered = !first;
      break;
    }
    if (last.Kind == RT_FILE) {
      seen.records.emplace_back(last.Kind, reader.FileName(), reader.FileSize());
    } else {
      seen.records.emplace_back(last.Kind, "", 0);
    }
  }
  // A first step that delivers nothing still leaves state behind, such as Depth -1 for a bare
  // header. The public search returns null there and cannot show it, so it is left out here as
  // well.
  if (seen.delivered) {
    seen.TakeCounters(*search);
  } else {
    seen.lastResult = KvbLastError();
    seen.errorOffset = seen.lastResult == KVB_BAD_RECORD ? KvbErrorInfo->TagOffset : 0;
  }
  return seen;
}

Seen ByInternalWalk(TKvbHandle* h, TKvbFilter* filter = nullptr) {
  Seen seen;
  detail::LocalSearch search(h, 0, 0, filter);
  seen.delivered =
      detail::WalkRecords(*search, [&](std::uint8_t kind, const detail::ViewReader& r) {
        if (kind == RT_FILE) {
          // FileName points into the mapped view, so the name is copied to last beyond the walk.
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
  // The length 15 is 4 + 1 + 10 bytes. Without it the string would end at the zero byte, and the
  // cutting of names would go untested.
  b.File(std::string("zero\0inside.txt", 15), 10);
  b.Folder("2004");
  // The largest 32-bit size: the five files add up to 4297138761, which fits only a 64-bit
  // TotalSize.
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
  // Starts with the bare header, where no record can be delivered, and ends with the whole data
  // set. The header is never cut or altered, so every variant must still open.
  for (std::size_t n = kHeaderSize; n <= whole.size(); ++n) {
    variants.emplace_back(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
  }
  for (std::size_t at = kHeaderSize; at < whole.size(); ++at) {
    // The last value differs from the stored byte whatever that is, with 0xFF wrapping to 0, so
    // each position is really damaged at least once. With 100 bytes after the header this makes
    // 101 prefixes and 500 damaged copies.
    for (std::uint8_t value : {0, 1, 7, 0xFF, static_cast<int>(whole[at] + 1)}) {
      variants.push_back(whole);
      variants.back()[at] = value;
    }
  }
  int index = 0;
  for (const auto& bytes : variants) {
    // Taken before index is incremented below, so the number in a failure message is also that of
    // the file, such as v17.kvb.
    SCOPED_TRACE(index);
    const std::string path = dir.Write("v" + std::to_string(index++) + ".kvb", bytes);
    TKvbHandle* h = nullptr;
    ASSERT_EQ(KvbOpen(h, path.c_str(), 0), KVB_OK);
    // All walks share one handle and one thread's last result, so each Seen is complete before the
    // next walk starts.
    const Seen expected = ByCursorReaders(h);
    EXPECT_TRUE(ByPublicSearch(h) == expected);
    EXPECT_TRUE(ByInternalWalk(h) == expected);
    // A filter without flags: the walk may not take every file as delivered.
    TKvbFilter filter{"*.jp*", 0, 0, MF_NAME};
    const Seen filtered = ByCursorReaders(h, &filter);
    EXPECT_TRUE(ByPublicSearch(h, &filter) == filtered);
    EXPECT_TRUE(ByInternalWalk(h, &filter) == filtered);
    KvbClose(h);
  }
}

}  // namespace
}  // namespace kvb
