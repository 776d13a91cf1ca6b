// The record search: worked walks, flags and their combinations, start
// offsets, damaged streams, item ownership and deep nesting.
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store/kvb32.h"
#include "testing/testing.h"

namespace kvb {
namespace {

using testutil::TempDir;
using writer::DataSetBuilder;

// One step of a walk as the tables show it.
struct Row {
  // For the first row this stands for KvbFindFirst, which returns a search instead of a result:
  // KVB_OK if there is one, else the last error.
  std::uint8_t result;
  std::uint32_t offset;  // item offset (ignored without an item)
  std::uint8_t kind;     // 0: no item
  // Where the next call goes on reading, so after an item it is normally the offset just behind
  // that record.
  std::uint32_t cursor;
  // Starts at -1; a disc or folder raises it by one and its end mark lowers it, so records
  // directly in a disc have depth 0.
  std::int32_t depth;
  // Offsets of the open disc and folders, outermost first. A disc's offset stays after its end
  // mark, until the next disc replaces it.
  std::vector<std::uint32_t> stack;
};

// Holds one data set and one search at a time for the tests below. Open replaces both, Walk
// compares a search step by step with a table of rows, and TearDown releases whatever a test left
// open, even when an assertion ended it early.
class SearchTest : public ::testing::Test {
 protected:
  // The search goes first, as it was begun on the handle. Tests may have closed either already, so
  // both calls must accept that.
  void TearDown() override {
    KvbFindClose(search_);
    KvbClose(h_);
  }

  void Open(const std::vector<std::uint8_t>& bytes) {
    KvbFindClose(search_);
    KvbClose(h_);
    // A new file name for each call, so a test that opens several data sets never writes over an
    // earlier one.
    path_ = dir_.Write("data" + std::to_string(files_++) + ".kvb", bytes);
    ASSERT_EQ(KvbOpen(h_, path_.c_str(), 0), KVB_OK);
  }

  // The data set of the worked walk: disc 256, folder Docs 421, file a.txt 428,
  // end of folder 446, end of disc 447; 448 bytes.
  void OpenWorkedExample(bool withSpan = false, bool secondDisc = false) {
    DataSetBuilder b;
    // With a span the disc record tells how far its end mark lies, 191 bytes from 256 to 447.
    // Without one a disc-only walk has to read through the records.
    b.Disc(withSpan);
    b.Folder("Docs");
    b.File("a.txt", 1234);
    b.EndFolder();
    b.EndDisc();
    if (secondDisc) {
      // The second disc lies at 448, its file at 613 and its end mark at 631, which makes the data
      // set 632 bytes long.
      b.Disc();
      b.File("b.txt", 1);
      b.EndDisc();
    }
    Open(b.Bytes());
  }

  void ExpectState(const Row& row, std::uint8_t result, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(result, row.result);
    // Even a row for the end of a walk needs a live search, so a KvbFindFirst that gives null
    // cannot be described by a row. The assertion leaves only this helper, not the test.
    ASSERT_NE(search_, nullptr);
    if (row.kind != 0) {
      ASSERT_NE(search_->Item, nullptr);
      EXPECT_EQ(search_->Item->Offset, row.offset);
      EXPECT_EQ(search_->Item->Kind, row.kind);
    } else {
      // Without SF_KEEP_ITEM the step that ends a walk must also take the last item away.
      EXPECT_EQ(search_->Item, nullptr);
    }
    EXPECT_EQ(search_->Cursor, row.cursor);
    EXPECT_EQ(search_->Depth, row.depth);
    std::vector<std::uint32_t> stack(search_->Stack, search_->Stack + search_->StackDepth);
    EXPECT_EQ(stack, row.stack);
    // The last error must follow the returned result on success too, not only on failure.
    EXPECT_EQ(KvbLastError(), result);
  }

  // Runs KvbFindFirst and then one KvbFindNext per further row.
  void Walk(std::uint32_t flags, const std::vector<Row>& rows, std::uint32_t start = 0) {
    // The old pointer is overwritten, not closed: a test that walks twice must call KvbFindClose
    // or Open in between.
    search_ = KvbFindFirst(h_, flags, start, nullptr);
    ExpectState(rows[0], search_ != nullptr ? KVB_OK : KvbLastError(), "first");
    // A null search stops the loop, since ExpectState has reported it by then and KvbFindNext
    // would have nothing to work on.
    for (std::size_t i = 1; i < rows.size() && search_ != nullptr; ++i) {
      const std::uint8_t result = KvbFindNext(search_);
      ExpectState(rows[i], result, ("step " + std::to_string(i)).c_str());
    }
  }

  TempDir dir_;
  std::string path_;
  int files_ = 0;
  TKvbHandle* h_ = nullptr;
  // Owned by the fixture. KvbFindClose takes it by reference and sets it to null, so closing it in
  // a test and again in TearDown is fine.
  TKvbSearch* search_ = nullptr;
};

// The call after the file reads both end marks, 446 and 447, in one go: the depth falls from 1 to
// -1 and the cursor reaches 448. One more call must give the same answer and change nothing.
TEST_F(SearchTest, WorkedWalkWithoutFlags) {
  OpenWorkedExample();
  Walk(0, {
              {KVB_OK, 256, RT_DISC, 421, 0, {256}},
              {KVB_OK, 421, RT_FOLDER, 428, 1, {256, 421}},
              {KVB_OK, 428, RT_FILE, 446, 1, {256, 421}},
              {KVB_NO_MORE, 0, 0, 448, -1, {256}},
              {KVB_NO_MORE, 0, 0, 448, -1, {256}},
          });
  EXPECT_EQ(search_->Discs, 1u);
  EXPECT_EQ(search_->Folders, 1u);
  EXPECT_EQ(search_->Files, 1u);
  EXPECT_EQ(search_->TotalSize, 1234u);
}

// The end of a disc does not end the walk. The step after a.txt passes both end marks and delivers
// the disc at 448, whose offset replaces 256 at the bottom of the stack.
TEST_F(SearchTest, WorkedWalkGoesOnIntoTheNextDisc) {
  OpenWorkedExample(false, true);
  Walk(0, {
              {KVB_OK, 256, RT_DISC, 421, 0, {256}},
              {KVB_OK, 421, RT_FOLDER, 428, 1, {256, 421}},
              {KVB_OK, 428, RT_FILE, 446, 1, {256, 421}},
              {KVB_OK, 448, RT_DISC, 613, 0, {448}},
              {KVB_OK, 613, RT_FILE, 631, 0, {448}},
              {KVB_NO_MORE, 0, 0, 632, -1, {448}},
          });
  EXPECT_EQ(search_->Discs, 2u);
  EXPECT_EQ(search_->TotalSize, 1235u);
}

// The two end marks report their places differently: the folder's item has the offset of its tag,
// 446, while the disc's has 448, one past its tag at 447.
TEST_F(SearchTest, WorkedWalkWithEndMarks) {
  OpenWorkedExample();
  Walk(SF_END_MARKS, {
                         {KVB_OK, 256, RT_DISC, 421, 0, {256}},
                         {KVB_OK, 421, RT_FOLDER, 428, 1, {256, 421}},
                         {KVB_OK, 428, RT_FILE, 446, 1, {256, 421}},
                         {KVB_OK, 446, RT_END_FOLDER, 447, 0, {256}},
                         {KVB_OK, 448, RT_END_DISC, 448, -1, {256}},
                         {KVB_NO_MORE, 0, 0, 448, -1, {256}},
                     });
}

// The last step passes over the file at 428 and the folder's end, then stops behind the first
// disc's end mark. The depth ends at 0, not at -1 as in a full walk.
TEST_F(SearchTest, WorkedWalkOneLevel) {
  OpenWorkedExample(false, true);
  Walk(SF_ONE_LEVEL, {
                         {KVB_OK, 256, RT_DISC, 421, 0, {256}},
                         {KVB_OK, 421, RT_FOLDER, 428, 1, {256, 421}},
                         {KVB_NO_MORE, 0, 0, 448, 0, {256}},
                     });
  EXPECT_EQ(search_->Discs, 1u);
  EXPECT_EQ(search_->Folders, 1u);
  EXPECT_EQ(search_->Files, 0u) << "the second disc is not reached";
}

// The disc's end mark is delivered by one call and the stop comes with the next. The cursor stays
// at 448, although another disc begins there.
TEST_F(SearchTest, OneLevelWithEndMarksDeliversTheDiscEndThenStops) {
  OpenWorkedExample(false, true);
  Walk(SF_ONE_LEVEL | SF_END_MARKS, {
                                        {KVB_OK, 256, RT_DISC, 421, 0, {256}},
                                        {KVB_OK, 421, RT_FOLDER, 428, 1, {256, 421}},
                                        // the file is passed over; its folder's end mark is not
                                        {KVB_OK, 446, RT_END_FOLDER, 447, 0, {256}},
                                        {KVB_OK, 448, RT_END_DISC, 448, 0, {256}},
                                        {KVB_NO_MORE, 0, 0, 448, 0, {256}},
                                    });
  EXPECT_EQ(search_->Discs, 1u);
}

// Only the cursor after the first step tells the two ways apart: 447 when the span is used, 421
// when the records are read one by one. Both must end in the same state.
TEST_F(SearchTest, DiscSkip) {
  OpenWorkedExample(/*withSpan=*/true);
  Walk(SF_NO_FOLDERS | SF_NO_FILES, {
                                        {KVB_OK, 256, RT_DISC, 447, 0, {256}},
                                        {KVB_NO_MORE, 0, 0, 448, -1, {256}},
                                    });
  OpenWorkedExample(/*withSpan=*/false);
  Walk(SF_NO_FOLDERS | SF_NO_FILES, {
                                        {KVB_OK, 256, RT_DISC, 421, 0, {256}},
                                        {KVB_NO_MORE, 0, 0, 448, -1, {256}},
                                    });
  EXPECT_EQ(search_->Files, 0u);
  EXPECT_EQ(search_->Folders, 0u);
  OpenWorkedExample(/*withSpan=*/true);
  Walk(SF_NO_FOLDERS | SF_NO_FILES | SF_END_MARKS, {
                                                       {KVB_OK, 256, RT_DISC, 447, 0, {256}},
                                                       {KVB_OK, 448, RT_END_DISC, 448, -1, {256}},
                                                       {KVB_NO_MORE, 0, 0, 448, -1, {256}},
                                                   });
}

// A crafted DiscSpan must never send a disc-only walk backwards (or loop).
TEST_F(SearchTest, DiscSkipNeverMovesBackwards) {
  for (std::uint32_t span : {1u, 164u, 0xFFFFFFFFu, 0xFFFFFF00u}) {
    SCOPED_TRACE(span);
    // Each span leads to a place before the end of the first disc's 165-byte record: 1 gives 257
    // and 164 gives 420, while the two large ones wrap around in 32 bits, to 255 and 0. The walk
    // must then go on from 421 as if there were no span.
    DataSetBuilder b;
    b.Disc(false, span);
    b.File("a", 1);
    b.EndDisc();
    b.Disc(false, span);
    b.EndDisc();
    Open(b.Bytes());
    search_ = KvbFindFirst(h_, SF_NO_FOLDERS | SF_NO_FILES, 0, nullptr);
    ASSERT_NE(search_, nullptr);
    // The bound of 10 turns an endless walk into a failed check instead of a hanging test.
    int steps = 0;
    while (KvbFindNext(search_) == KVB_OK && steps < 10) ++steps;
    EXPECT_EQ(steps, 1) << "two discs, each delivered once";
    EXPECT_EQ(search_->Discs, 2u);
    KvbFindClose(search_);
  }
}

// The span is taken as it stands, so the cursor becomes 256 + 100000 = 100256, far behind the
// file's end. The next call must see that before it reads a byte; with no end mark read, the depth
// stays 0.
TEST_F(SearchTest, DiscSkipPastTheEndEndsTheWalk) {
  DataSetBuilder b;
  b.Disc(false, 100000);
  b.EndDisc();
  Open(b.Bytes());
  Walk(SF_NO_FOLDERS | SF_NO_FILES, {
                                        {KVB_OK, 256, RT_DISC, 100256, 0, {256}},
                                        {KVB_NO_MORE, 0, 0, 100256, 0, {256}},
                                    });
}

// Which kinds each flag combination delivers over one fixed data set.
TEST_F(SearchTest, FlagCombinationsDeliver) {
  DataSetBuilder b;
  const std::uint32_t disc = b.Disc();
  const std::uint32_t top = b.File("top", 1);
  const std::uint32_t f = b.Folder("F");
  const std::uint32_t in = b.File("in", 2);
  const std::uint32_t g = b.Folder("G");
  const std::uint32_t deep = b.File("deep", 4);
  const std::uint32_t endG = b.EndFolder();
  const std::uint32_t endF = b.EndFolder();
  const std::uint32_t endDisc = b.EndDisc() + 1;  // end-of-disc items sit one past their tag
  Open(b.Bytes());

  struct Case {
    std::uint32_t flags;
    // Pairs of item offset and kind: 2 disc, 3 folder, 4 file, 5 end of folder, 6 end of disc.
    std::vector<std::pair<std::uint32_t, std::uint8_t>> items;
  };
  // Hiding discs or folders hides their end marks as well. One level does not: the end of G is
  // delivered although G itself lies too deep to be.
  const std::vector<Case> cases = {
      {0, {{disc, 2}, {top, 4}, {f, 3}, {in, 4}, {g, 3}, {deep, 4}}},
      {SF_NO_DISCS | SF_END_MARKS,
       {{top, 4}, {f, 3}, {in, 4}, {g, 3}, {deep, 4}, {endG, 5}, {endF, 5}}},
      {SF_NO_FOLDERS | SF_END_MARKS, {{disc, 2}, {top, 4}, {in, 4}, {deep, 4}, {endDisc, 6}}},
      {SF_NO_FILES, {{disc, 2}, {f, 3}, {g, 3}}},
      {SF_NO_DISCS | SF_NO_FOLDERS, {{top, 4}, {in, 4}, {deep, 4}}},
      {SF_ONE_LEVEL, {{disc, 2}, {top, 4}, {f, 3}}},
      {SF_ONE_LEVEL | SF_END_MARKS,
       {{disc, 2}, {top, 4}, {f, 3}, {endG, 5}, {endF, 5}, {endDisc, 6}}},
      {SF_NO_DISCS | SF_NO_FOLDERS | SF_NO_FILES, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    std::vector<std::pair<std::uint32_t, std::uint8_t>> got;
    // KvbFindFirst already looks for the first item that passes the flags, so the row that hides
    // all three kinds gets null with KVB_NO_MORE. The loop then never runs and s is not read.
    TKvbSearch* s = KvbFindFirst(h_, c.flags, 0, nullptr);
    for (std::uint8_t rc = s ? KVB_OK : KvbLastError(); rc == KVB_OK; rc = KvbFindNext(s)) {
      got.emplace_back(s->Item->Offset, s->Item->Kind);
    }
    if (s == nullptr) {
      EXPECT_EQ(KvbLastError(), KVB_NO_MORE);
    }
    EXPECT_EQ(got, c.items);
    if (s != nullptr) {
      // The counters cover delivered items only, and end marks, kinds 5 and 6, are in none of
      // them.
      EXPECT_EQ(s->Discs + s->Folders + s->Files,
                std::count_if(got.begin(), got.end(), [](auto& i) { return i.second <= 4; }));
    }
    KvbFindClose(s);
    EXPECT_EQ(s, nullptr);
  }
}

TEST_F(SearchTest, StartOffsets) {
  OpenWorkedExample(false, true);
  // Below 256 starts at the first record.
  for (std::uint32_t start : {0u, 1u, 255u}) {
    SCOPED_TRACE(start);
    search_ = KvbFindFirst(h_, 0, start, nullptr);
    ASSERT_NE(search_, nullptr);
    EXPECT_EQ(search_->Item->Offset, 256u);
    KvbFindClose(search_);
  }
  // Begun at a folder: the folder, its contents, then the end at its end mark.
  Walk(0,
       {
           {KVB_OK, 421, RT_FOLDER, 428, 0, {421}},
           {KVB_OK, 428, RT_FILE, 446, 0, {421}},
           {KVB_NO_MORE, 0, 0, 447, 0, {}},
       },
       421);
  // Walk would otherwise lose this search, as it stores the next one over it.
  KvbFindClose(search_);
  // One level, begun at a folder: the folder is passed over (depth -1).
  Walk(SF_ONE_LEVEL,
       {
           {KVB_OK, 428, RT_FILE, 446, 0, {421}},
           {KVB_NO_MORE, 0, 0, 447, 0, {}},
       },
       421);
  KvbFindClose(search_);
  // Begun at the file inside the folder: the folder's end mark pops an empty
  // stack, and the two end marks take the depth below -1.
  Walk(0,
       {
           {KVB_OK, 428, RT_FILE, 446, -1, {}},
           {KVB_OK, 448, RT_DISC, 613, -2, {448}},
       },
       428);
  KvbFindClose(search_);
  // Inside a record: its bytes are read as a tag ('D' of Docs is no tag).
  KvbSetLastError(KVB_OK);
  // The folder record at 421 has its tag, then two length bytes, so the name begins at 424.
  EXPECT_EQ(KvbFindFirst(h_, 0, 424, nullptr), nullptr);
  EXPECT_EQ(KvbLastError(), KVB_BAD_RECORD);
  EXPECT_EQ(KvbErrorInfo->TagOffset, 424u);
  EXPECT_EQ(KvbErrorInfo->TagValue, 'D');
  // At or past the file size: null, last result untouched.
  KvbSetLastError(KVB_LOCKED);
  // 632 is exactly the file size, the first start that is refused. KVB_LOCKED, set just before, is
  // only a mark that shows whether the call wrote a result.
  EXPECT_EQ(KvbFindFirst(h_, 0, 632, nullptr), nullptr);
  EXPECT_EQ(KvbFindFirst(h_, 0, 0xFFFFFFFF, nullptr), nullptr);
  EXPECT_EQ(KvbLastError(), KVB_LOCKED);
}

// The same empty data set gives two answers. A start of 0 is moved to the first record's place and
// finds the end, KVB_NO_MORE; a start of 256 is already at the file size, so the last result stays
// as it was.
TEST_F(SearchTest, HeaderOnlyDataSet) {
  Open(writer::HeaderBytes({}));
  KvbSetLastError(KVB_OK);
  EXPECT_EQ(KvbFindFirst(h_, 0, 0, nullptr), nullptr);
  EXPECT_EQ(KvbLastError(), KVB_NO_MORE);
  KvbSetLastError(KVB_LOCKED);
  EXPECT_EQ(KvbFindFirst(h_, 0, 256, nullptr), nullptr);
  EXPECT_EQ(KvbLastError(), KVB_LOCKED);
}

// A null handle and a handle without an open file are told apart by the last error, and neither
// may be read through.
TEST_F(SearchTest, UnusableHandles) {
  EXPECT_EQ(KvbFindFirst(nullptr, 0, 0, nullptr), nullptr);
  EXPECT_EQ(KvbLastError(), KVB_BAD_HANDLE);
  TKvbHandle unmapped{};
  unmapped.FileHandle = platform::kInvalidFile;
  EXPECT_EQ(KvbFindFirst(&unmapped, 0, 0, nullptr), nullptr);
  EXPECT_EQ(KvbLastError(), KVB_NOT_OPEN);
}

// The tags lie on both sides of the valid kinds 2 to 6, 1 and 7 being the nearest.
TEST_F(SearchTest, BadTagsStopAtTheSameByteEveryTime) {
  for (std::uint8_t tag : {0, 1, 7, 255}) {
    SCOPED_TRACE(int(tag));
    DataSetBuilder b;
    b.Disc();
    b.File("a", 1);
    const std::uint32_t bad = b.Byte(tag);
    b.File("b", 2);
    b.EndDisc();
    Open(b.Bytes());
    search_ = KvbFindFirst(h_, 0, 0, nullptr);
    ASSERT_NE(search_, nullptr);
    EXPECT_EQ(KvbFindNext(search_), KVB_OK);
    // A damaged record does not move the cursor, so asking again must fail at the same byte. The
    // offset is cleared in each round to prove that the call sets it anew.
    for (int again = 0; again < 2; ++again) {
      KvbErrorInfo->TagOffset = 0;
      EXPECT_EQ(KvbFindNext(search_), KVB_BAD_RECORD);
      EXPECT_EQ(KvbLastError(), KVB_BAD_RECORD);
      EXPECT_EQ(KvbErrorInfo->TagOffset, bad);
      EXPECT_EQ(KvbErrorInfo->TagValue, tag);
      EXPECT_EQ(search_->Cursor, bad);
      EXPECT_EQ(search_->Item, nullptr);
    }
    EXPECT_EQ(search_->Files, 1u);
    KvbFindClose(search_);
    // A bad first record: KvbFindFirst gives null.
    DataSetBuilder first;
    // With the bad tag as the very first record there is no item to deliver, so the error can only
    // be read from KvbLastError.
    first.Byte(tag);
    Open(first.Bytes());
    EXPECT_EQ(KvbFindFirst(h_, 0, 0, nullptr), nullptr);
    EXPECT_EQ(KvbLastError(), KVB_BAD_RECORD);
  }
}

// A body that runs past the end of the file is no damaged record: the item still comes, with the
// fields that cannot be read as zero. In the last case the size bytes begin 5, 0 and then stop,
// and Size must be 0, not 5.
TEST_F(SearchTest, TruncatedBodiesAreDeliveredWithWhatIsThere) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> stream;
    std::uint8_t kind;
  };
  const std::vector<Case> cases = {
      {"disc cut short", {RT_DISC, 1, 2, 3}, RT_DISC},
      {"folder name cut short", {RT_FOLDER, 9, 0, 'a'}, RT_FOLDER},
      {"file without size", {RT_FILE, 1, 0, 'a', 5, 0}, RT_FILE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataSetBuilder b;
    b.Raw(c.stream);
    Open(b.Bytes());
    search_ = KvbFindFirst(h_, 0, 0, nullptr);
    ASSERT_NE(search_, nullptr);
    EXPECT_EQ(search_->Item->Kind, c.kind);
    if (c.kind == RT_DISC) {
      const auto* disc = static_cast<const TKvbDiscInfo*>(search_->Item->Data);
      EXPECT_EQ(disc->DiscSpan, 0u);
      EXPECT_EQ(disc->DiscData[0], 0) << "an unreadable disc body is all zero";
    }
    if (c.kind == RT_FILE) {
      const auto* file = static_cast<const TKvbFileInfo*>(search_->Item->Data);
      EXPECT_STREQ(file->Name, "a");
      EXPECT_EQ(file->Size, 0u);
    }
    while (KvbFindNext(search_) == KVB_OK) {
    }
    KvbFindClose(search_);
  }
}

TEST_F(SearchTest, ItemsHoldCopies) {
  DataSetBuilder b;
  // Each byte holds its own index, so a copy that is shifted or cut short shows at the last one,
  // 159.
  std::vector<std::uint8_t> data(kDiscDataSize);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
  b.Disc(true, 0, data);
  // The zero byte counts towards the stored length but ends the name for a reader of C strings.
  // The record is thus 8 bytes long, as the span below expects, while the name reads "Do".
  b.Folder(std::string("Do\0cs", 5));
  b.File("a.txt", 77, 0x1234, "second");
  b.EndDisc();
  Open(b.Bytes());
  std::vector<TKvbItem*> kept;
  // With SF_KEEP_ITEM the items pass to the caller: neither the next step nor KvbFindClose frees
  // them, so the test disposes of each one itself at the end.
  search_ = KvbFindFirst(h_, SF_KEEP_ITEM, 0, nullptr);
  ASSERT_NE(search_, nullptr);
  kept.push_back(search_->Item);
  while (KvbFindNext(search_) == KVB_OK) kept.push_back(search_->Item);
  EXPECT_EQ(search_->Item, kept.back()) << "Item keeps the last delivered item";
  KvbFindClose(search_);
  KvbClose(h_);  // the mapping is gone; the items must not care

  ASSERT_EQ(kept.size(), 3u);
  const auto* disc = static_cast<const TKvbDiscInfo*>(kept[0]->Data);
  EXPECT_EQ(disc->DiscData[159], 159);
  // The span runs from the disc's tag to its end mark: the disc record of 165 bytes, the folder's
  // 8 and the file's 24.
  EXPECT_EQ(disc->DiscSpan, 165u + 8 + 24);
  EXPECT_STREQ(static_cast<const TKvbFolderInfo*>(kept[1]->Data)->Name, "Do");
  const auto* file = static_cast<const TKvbFileInfo*>(kept[2]->Data);
  EXPECT_STREQ(file->Name, "a.txt");
  EXPECT_STREQ(file->Extra, "second");
  EXPECT_EQ(file->Size, 77u);
  EXPECT_EQ(file->Stamp, 0x1234);
  for (TKvbItem*& item : kept) EXPECT_TRUE(KvbDisposeItem(item));
}

TEST_F(SearchTest, FreeItem) {
  OpenWorkedExample();
  search_ = KvbFindFirst(h_, 0, 0, nullptr);
  ASSERT_NE(search_, nullptr);
  EXPECT_TRUE(KvbFreeItem(search_));
  EXPECT_EQ(search_->Item, nullptr);
  // False means that nothing was freed, here because the first call left no item.
  EXPECT_FALSE(KvbFreeItem(search_));
  // An item of an unknown kind is left alone.
  TKvbItem odd{1, 9, nullptr};
  search_->Item = &odd;
  EXPECT_FALSE(KvbFreeItem(search_));
  EXPECT_EQ(search_->Item, &odd);
  // The item lives on the test's own stack, so it is taken out before TearDown closes the search.
  search_->Item = nullptr;
  TKvbSearch* none = nullptr;
  KvbFindClose(none);
}

// Folders that are not delivered are still entered, so depth and stack must count them. At "deep"
// the stack holds 201 offsets, the disc and 200 folders; the 200 end marks after it bring it back
// to the disc alone.
TEST_F(SearchTest, DeepNestingKeepsTheTrueChain) {
  constexpr int kLevels = 200;
  DataSetBuilder b;
  b.Disc();
  std::vector<std::uint32_t> chain = {256};
  for (int i = 0; i < kLevels; ++i) chain.push_back(b.Folder("f"));
  b.File("deep", 1);
  for (int i = 0; i < kLevels; ++i) b.EndFolder();
  b.File("top", 2);
  b.EndDisc();
  Open(b.Bytes());
  search_ = KvbFindFirst(h_, SF_NO_FOLDERS, 0, nullptr);
  ASSERT_EQ(KvbFindNext(search_), KVB_OK);
  EXPECT_STREQ(static_cast<TKvbFileInfo*>(search_->Item->Data)->Name, "deep");
  EXPECT_EQ(search_->Depth, kLevels);
  EXPECT_EQ(std::vector<std::uint32_t>(search_->Stack, search_->Stack + search_->StackDepth),
            chain);
  ASSERT_EQ(KvbFindNext(search_), KVB_OK);
  EXPECT_STREQ(static_cast<TKvbFileInfo*>(search_->Item->Data)->Name, "top");
  EXPECT_EQ(search_->StackDepth, 1u);
  EXPECT_EQ(KvbFindNext(search_), KVB_NO_MORE);
}

// End marks can outnumber the levels: 2 GiB of end-of-disc marks would take
// Depth below its lowest value. It stops there, and the walk ends as before.
TEST_F(SearchTest, DepthStopsAtItsLowestValueInsteadOfOverflowing) {
  constexpr std::int32_t kLowest = std::numeric_limits<std::int32_t>::min();
  DataSetBuilder b;
  b.Disc();
  b.File("a", 1);
  // Two end marks more than there are discs. They are no error, and the walk goes on to the folder
  // and file behind them.
  for (int i = 0; i < 3; ++i) b.EndDisc();
  b.Folder("f");
  b.EndFolder();
  b.File("b", 2);
  Open(b.Bytes());
  search_ = KvbFindFirst(h_, SF_NO_DISCS | SF_NO_FOLDERS, 0, nullptr);
  ASSERT_NE(search_, nullptr);
  EXPECT_STREQ(static_cast<TKvbFileInfo*>(search_->Item->Data)->Name, "a");
  search_->Depth = kLowest + 1;  // as if 2 GiB of end marks had gone before
  ASSERT_EQ(KvbFindNext(search_), KVB_OK);
  EXPECT_STREQ(static_cast<TKvbFileInfo*>(search_->Item->Data)->Name, "b");
  // Three end marks took it to the lowest value and held it there; the folder
  // and its end mark moved it up one and back down.
  EXPECT_EQ(search_->Depth, kLowest);
  EXPECT_EQ(KvbFindNext(search_), KVB_NO_MORE);
}

// Neither folder name matches *.txt, yet both matching files lie inside those folders: a rejected
// folder is held back as an item but still walked. The size total is 10 + 20 = 30, without the
// rejected song.
TEST_F(SearchTest, FilterHoldsBackButWalksInside) {
  DataSetBuilder b;
  b.Disc();
  b.Folder("Music");
  b.File("song.mp3", 5000, 100);
  b.File("notes.txt", 10, 200);
  b.EndFolder();
  b.Folder("Texts");
  b.File("readme.txt", 20, 300);
  b.EndFolder();
  b.EndDisc();
  Open(b.Bytes());
  TKvbFilter filter{"*.txt", 0, 0, MF_NAME};
  std::vector<std::string> names;
  // Discs must stay out here, because the loop takes an item that is not a file for a folder when
  // it reads the name.
  search_ = KvbFindFirst(h_, SF_NO_DISCS, 0, &filter);
  for (std::uint8_t rc = search_ ? KVB_OK : KVB_NO_MORE; rc == KVB_OK; rc = KvbFindNext(search_)) {
    const TKvbItem* item = search_->Item;
    names.push_back(item->Kind == RT_FILE ? static_cast<TKvbFileInfo*>(item->Data)->Name
                                          : static_cast<TKvbFolderInfo*>(item->Data)->Name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"notes.txt", "readme.txt"}));
  EXPECT_EQ(search_->Folders, 0u) << "rejected folders are not counted";
  EXPECT_EQ(search_->Files, 2u);
  EXPECT_EQ(search_->TotalSize, 30u);
  // The search writes to the caller's filter, so a mask that is shown or used again afterwards is
  // the changed one.
  EXPECT_EQ(filter.Mask, "*.TXT") << "the name test upper-cases the mask";
}

}  // namespace
}  // namespace kvb
