// The cursor, reads, writes and resizes through the mapping, the record body
// readers, and DOS stamps.
#include "store/kvb_io.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store/kvb32.h"
#include "testing/testing.h"

namespace kvb {
namespace {

using testutil::ReadAll;
using testutil::TempDir;
using writer::DataSetBuilder;

// An open data set built from `bytes` after the header.
class MappedFileTest : public ::testing::Test {
 protected:
  // The stream lands right after the 256-byte header, and the cursor starts there, so stream byte
  // n sits at file offset 256 + n. ASSERT_EQ ends only this helper on failure, not the test that
  // called it.
  void Open(const std::vector<std::uint8_t>& stream) {
    DataSetBuilder b;
    b.Raw(stream);
    path_ = dir_.Write("data.kvb", b.Bytes());
    ASSERT_EQ(KvbOpen(h_, path_.c_str(), 0), KVB_OK);
  }
  void TearDown() override { KvbClose(h_); }

  TempDir dir_;
  std::string path_;
  TKvbHandle* h_ = nullptr;
};

TEST_F(MappedFileTest, SeekOriginsAndReadsAtTheEnd) {
  Open({1, 2, 3, 4});
  std::uint8_t byte = 0;
  // The file has 256 + 4 = 260 bytes. At the very end a read of one byte fails, while a read of
  // zero bytes succeeds and moves nothing.
  ASSERT_TRUE(KvbSeek(h_, 0, SK_FROM_END));
  EXPECT_EQ(KvbTell(h_), 260u);
  EXPECT_FALSE(KvbRead(h_, &byte, 1));
  EXPECT_TRUE(KvbRead(h_, &byte, 0));
  EXPECT_EQ(KvbTell(h_), 260u);

  // 260 - 4 = 256 holds the 1. That read moves the cursor to 257, skipping one byte gives 258,
  // which holds the 3, and going back 3 from 259 returns to 256.
  ASSERT_TRUE(KvbSeek(h_, 4, SK_FROM_END));
  EXPECT_TRUE(KvbRead(h_, &byte, 1));
  EXPECT_EQ(byte, 1);
  ASSERT_TRUE(KvbSeek(h_, 1, SK_CURRENT));
  EXPECT_TRUE(KvbRead(h_, &byte, 1));
  EXPECT_EQ(byte, 3);
  ASSERT_TRUE(KvbSeek(h_, -3, SK_CURRENT));
  EXPECT_EQ(KvbTell(h_), 256u);

  // A read of more bytes than remain copies nothing and keeps the cursor.
  std::uint8_t four[5] = {9, 9, 9, 9, 9};
  // Only 3 bytes remain from 257, so a read of 4 must fail as a whole. The 9s show that no partial
  // copy was made.
  ASSERT_TRUE(KvbSeek(h_, 257, SK_BEGIN));
  EXPECT_FALSE(KvbRead(h_, four, 4));
  EXPECT_EQ(four[0], 9);
  EXPECT_EQ(KvbTell(h_), 257u);

  // Past the end: seek succeeds, read fails; an unknown origin changes nothing.
  EXPECT_TRUE(KvbSeek(h_, 100000, SK_BEGIN));
  EXPECT_FALSE(KvbRead(h_, &byte, 1));
  EXPECT_FALSE(KvbSeek(h_, 5, 3));
  EXPECT_EQ(KvbTell(h_), 100000u);
  // 32-bit cursor arithmetic wraps; reads there fail cleanly.
  EXPECT_TRUE(KvbSeek(h_, -1, SK_BEGIN));
  EXPECT_EQ(KvbTell(h_), 0xFFFFFFFFu);
  EXPECT_FALSE(KvbRead(h_, &byte, 1));
}

TEST_F(MappedFileTest, WritesGrowTheFileAndGapsReadAsZero) {
  Open({});
  const std::uint8_t data[3] = {7, 8, 9};
  // The empty stream leaves just the header, so this write starts at 256 and grows the file to
  // 259.
  ASSERT_TRUE(KvbSeek(h_, 0, SK_FROM_END));
  EXPECT_TRUE(KvbWrite(h_, data, 3));
  EXPECT_EQ(KvbFileSize(h_), 259u);
  EXPECT_EQ(KvbTell(h_), 259u);

  // Ending exactly at the end does not grow the file.
  ASSERT_TRUE(KvbSeek(h_, 256, SK_BEGIN));
  EXPECT_TRUE(KvbWrite(h_, data, 3));
  EXPECT_EQ(KvbFileSize(h_), 259u);

  // Writing 3 bytes at 1000 leaves a hole from 259 to 999. The buffer for it starts as 0xEE, so
  // the zeros found later must have come from the file.
  ASSERT_TRUE(KvbSeek(h_, 1000, SK_BEGIN));
  EXPECT_TRUE(KvbWrite(h_, data, 3));
  EXPECT_EQ(KvbFileSize(h_), 1003u);
  std::vector<std::uint8_t> gap(1000 - 259, 0xEE);
  ASSERT_TRUE(KvbSeek(h_, 259, SK_BEGIN));
  ASSERT_TRUE(KvbRead(h_, gap.data(), static_cast<std::uint32_t>(gap.size())));
  EXPECT_EQ(gap, std::vector<std::uint8_t>(gap.size(), 0));

  // A write that would end past 4 GiB - 1 is refused and writes nothing.
  ASSERT_TRUE(KvbSeek(h_, -2, SK_BEGIN));
  EXPECT_FALSE(KvbWrite(h_, data, 3));
  EXPECT_EQ(KvbFileSize(h_), 1003u);
  EXPECT_FALSE(KvbWrite(nullptr, data, 1));

  KvbClose(h_);
  // Reading the file back by its path shows that the bytes written through the view reached the
  // file itself.
  const std::vector<std::uint8_t> bytes = ReadAll(path_);
  ASSERT_EQ(bytes.size(), 1003u);
  EXPECT_EQ(bytes[256], 7);
  EXPECT_EQ(bytes[1002], 9);
}

TEST_F(MappedFileTest, ResizeKeepsOrClampsTheCursor) {
  Open(std::vector<std::uint8_t>(100, 1));
  // The file has 356 bytes and the cursor is at 300. Cutting to 280 pulls the cursor to 280, and
  // growing to 5000 leaves it there, since the smaller of size and cursor wins.
  ASSERT_TRUE(KvbSeek(h_, 300, SK_BEGIN));
  EXPECT_TRUE(KvbResize(h_, 280));
  EXPECT_EQ(KvbTell(h_), 280u) << "below the cursor: the cursor goes to the new end";
  EXPECT_EQ(KvbFileSize(h_), 280u);
  EXPECT_TRUE(KvbResize(h_, 5000));
  EXPECT_EQ(KvbTell(h_), 280u) << "above the cursor: it stays";

  EXPECT_FALSE(KvbResize(h_, 0)) << "an empty file cannot be mapped";
  EXPECT_EQ(h_->View, nullptr);
  EXPECT_EQ(h_->MapHandle, nullptr);
  EXPECT_EQ(KvbTell(h_), 0u);
  std::uint8_t byte = 0;
  // Even a read of zero bytes fails now, unlike one at the end of a mapped file, because the
  // mapping is checked before the count.
  EXPECT_FALSE(KvbRead(h_, &byte, 0));
  EXPECT_FALSE(KvbSeek(h_, 0, SK_BEGIN));
  EXPECT_FALSE(KvbWrite(h_, &byte, 1));
  EXPECT_EQ(KvbCheckHandle(h_), KVB_NOT_OPEN);
}

TEST_F(MappedFileTest, ResizeAboveTwoGiBWorks) {
  Open({});
  // A sparse file: no disk space is used for the hole.
  constexpr std::uint32_t kBig = 0x80000010u;
  ASSERT_TRUE(KvbResize(h_, kBig));
  EXPECT_EQ(KvbFileSize(h_), kBig);
  const std::uint8_t byte = 42;
  // The offset does not fit a positive 32-bit integer, so it goes in as a negative one and is
  // turned back into the same unsigned position. The single byte ends exactly at kBig, so the file
  // does not grow.
  ASSERT_TRUE(KvbSeek(h_, static_cast<std::int32_t>(kBig - 1), SK_BEGIN));
  EXPECT_TRUE(KvbWrite(h_, &byte, 1));
  EXPECT_EQ(KvbFileSize(h_), kBig);
  ASSERT_TRUE(KvbSeek(h_, 1, SK_FROM_END));
  std::uint8_t back = 0;
  EXPECT_TRUE(KvbRead(h_, &back, 1));
  EXPECT_EQ(back, 42);
}

TEST(KvbOpenLimitsTest, FileOfFourGiBIsRefused) {
  TempDir dir;
  const std::string path = dir.Write("huge.kvb", writer::HeaderBytes({}));
  // 2^32 is one more than a 32-bit view size can hold, and its low 32 bits are 0. Opening must
  // fail without handing out a handle.
  std::filesystem::resize_file(path, std::uintmax_t{1} << 32);  // sparse
  TKvbHandle* h = nullptr;
  EXPECT_EQ(KvbOpen(h, path.c_str(), 0), KVB_MAP_FAILED);
  EXPECT_EQ(h, nullptr);
}

TEST_F(MappedFileTest, CountedTextsAtTheEndOfTheFile) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> stream;
    std::string text;
    std::uint32_t cursorAfter;
  };
  // When the count is missing or cut, the cursor stays at 256. When only the text is cut, it stays
  // at 258, after the two count bytes. "previous" must be gone in either case.
  const std::vector<Case> cases = {
      {"whole", {3, 0, 'a', 'b', 'c'}, "abc", 261},
      {"empty text", {0, 0}, "", 258},
      {"nothing left", {}, "", 256},
      {"one byte of the count", {3}, "", 256},
      {"only the count", {3, 0}, "", 258},
      {"count longer than the rest", {3, 0, 'a', 'b'}, "", 258},
  };
  // Each case needs a fresh file, so the handle of the previous pass is closed and its file
  // removed before opening again.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    h_ = nullptr;
    std::filesystem::remove(path_);
    Open(c.stream);
    std::string text = "previous";
    EXPECT_TRUE(KvbReadString(h_, text));
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(KvbTell(h_), c.cursorAfter);
  }
}

TEST_F(MappedFileTest, LongestCountedTextIsReadWhole) {
  // 0xFF, 0xFF is the largest count two bytes can hold. The resize keeps these two and appends
  // 65535 letters.
  std::vector<std::uint8_t> stream = {0xFF, 0xFF};
  stream.resize(2 + 65535, 'n');
  Open(stream);
  std::string text;
  KvbReadString(h_, text);
  EXPECT_EQ(text.size(), 65535u);
  EXPECT_EQ(KvbTell(h_), 256u + 2 + 65535);
}

TEST_F(MappedFileTest, BodyReadersFillWhatIsThere) {
  // A file body cut right after its name.
  Open({5, 0, 'a', '.', 't', 'x', 't'});
  // Filled with other values first, so the zeros and empty text below prove that the reader
  // overwrote them.
  _int_File file{99, 99, "x", "y"};
  EXPECT_TRUE(KvbReadFileEntry(h_, file));
  EXPECT_EQ(file.Name, "a.txt");
  EXPECT_EQ(file.Size, 0u);
  EXPECT_EQ(file.Stamp, 0);
  EXPECT_EQ(file.Extra, "");
  EXPECT_EQ(KvbTell(h_), 256u + 7) << "at the end";

  std::uint8_t disc[kDiscBodySize];
  std::fill(std::begin(disc), std::end(disc), 0xAA);
  // Just 7 bytes follow offset 256, too few for a disc body. The 0xAA fill shows that the whole
  // destination is cleared, and the cursor does not move.
  ASSERT_TRUE(KvbSeek(h_, 256, SK_BEGIN));
  EXPECT_FALSE(KvbReadDisc(h_, disc));
  EXPECT_EQ(std::count(std::begin(disc), std::end(disc), 0), kDiscBodySize);
  EXPECT_EQ(KvbTell(h_), 256u);
}

TEST_F(MappedFileTest, FileEntryFieldsAreLittleEndianAndStampSigned) {
  DataSetBuilder b;
  b.File("n", 0xFFFFFFFFu, static_cast<std::int32_t>(0x80000001u), "extra");
  // Skips the header and the one-byte tag, because KvbReadFileEntry expects the cursor on the
  // body, behind the tag.
  std::vector<std::uint8_t> stream(b.Bytes().begin() + kHeaderSize + 1, b.Bytes().end());
  Open(stream);
  _int_File file{};
  KvbReadFileEntry(h_, file);
  EXPECT_EQ(file.Name, "n");
  EXPECT_EQ(file.Size, 0xFFFFFFFFu);
  EXPECT_EQ(file.Stamp, static_cast<std::int32_t>(0x80000001u));
  EXPECT_LT(file.Stamp, 0);
  EXPECT_EQ(file.Extra, "extra");
}

TEST(DosStampTest, CalendarRules) {
  struct Case {
    platform::CalendarTime time;
    std::uint32_t stamp;
  };
  // The date half is (year - 1980) << 9 | month << 5 | day, the time half hour << 11 | minute << 5
  // | second / 2. For 2004-06-15 13:45:31 that is 0x30CF and 0x6DAF. Seven bits of year end at
  // 2107, so 2108 gives 0.
  const Case cases[] = {
      {{1980, 1, 2, 1, 0, 0, 0, 0}, 0x00210000},
      {{2004, 6, 2, 15, 13, 45, 31, 999}, 0x30CF6DAF},  // seconds halved, milliseconds dropped
      {{2107, 12, 6, 31, 23, 59, 59, 0}, 0xFF9FBF7D},
      {{2000, 2, 2, 29, 0, 0, 0, 0}, (20u << 25) | (2u << 21) | (29u << 16)},  // leap year
      {{1979, 12, 1, 31, 23, 59, 59, 0}, 0},
      {{2108, 1, 1, 1, 0, 0, 0, 0}, 0},
      {{1900, 2, 1, 29, 0, 0, 0, 0}, 0},
      {{2100, 2, 1, 29, 0, 0, 0, 0}, 0},  // not a leap year
      {{2001, 2, 1, 29, 0, 0, 0, 0}, 0},
      {{2001, 4, 1, 31, 0, 0, 0, 0}, 0},
      {{2001, 13, 1, 1, 0, 0, 0, 0}, 0},
      {{2001, 0, 1, 1, 0, 0, 0, 0}, 0},
      {{2001, 1, 1, 0, 0, 0, 0, 0}, 0},
      {{2001, 1, 1, 1, 24, 0, 0, 0}, 0},
      {{2001, 1, 1, 1, 0, 60, 0, 0}, 0},
      {{2001, 1, 1, 1, 0, 0, 60, 0}, 0},
      {{2001, 1, 1, 1, 0, 0, 0, 1000}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.time.Year << "-" << c.time.Month << "-" << c.time.Day);
    EXPECT_EQ(SystemTimeToDosStamp(c.time), c.stamp);
  }
}

TEST(ItemTest, TextsAreCutAtTheirFirstZeroByte) {
  char* text = nullptr;
  // The explicit length of 5 keeps the inner zero in the string; built from the plain literal, it
  // would already end at "ab".
  KvbStrNew(std::string("ab\0cd", 5), text);
  EXPECT_STREQ(text, "ab");
  KvbStrDispose(text);
  EXPECT_EQ(text, nullptr);
  KvbStrDispose(text);  // a null variable is left alone

  // An empty text still gives an allocated terminator, not null, so it has to be disposed of too.
  KvbStrNew(std::string(), text);
  EXPECT_STREQ(text, "");
  KvbStrDispose(text);
}

TEST(DiscNameTest, OnlyAZeroTerminatedPrintableTextIsAName) {
  struct Case {
    std::string bytes;  // the start of DiscData; the rest is zero
    std::string name;
  };
  // The control-byte literals are split because a hex escape would otherwise take the following b
  // as another digit. The last case leaves room for exactly one zero, the shortest ending that
  // still counts.
  const Case cases[] = {
      {"Fotos 2004", "Fotos 2004"},
      {"D\xFCsseldorf", "D\xFCsseldorf"},  // 1252 letters count as printable
      {"", ""},                            // all zero: no name
      {std::string("a\x01"
                   "b",
                   3),
       ""},  // a control byte
      {"a\x81"
       "b",
       ""},                                   // undefined in code page 1252
      {std::string(kDiscDataSize, 'x'), ""},  // no terminating zero in the field
      {std::string(kDiscDataSize - 1, 'x'), std::string(kDiscDataSize - 1, 'x')},
  };
  for (const Case& c : cases) {
    // Starts zeroed, so a case shorter than the field gets its terminator from here.
    std::uint8_t data[kDiscDataSize] = {};
    std::memcpy(data, c.bytes.data(), c.bytes.size());
    EXPECT_EQ(KvbDiscName(data), c.name) << c.name;
  }
}

}  // namespace
}  // namespace kvb
