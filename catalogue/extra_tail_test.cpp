#include "catalogue/extra_tail.h"

#include <gtest/gtest.h>

#include <string>

#include "catalogue/files.h"
#include "catalogue/mapping.h"
#include "store/kvb32.h"
#include "store/kvb_io.h"
#include "testing/testing.h"
#include "writer/kvbwriter.h"

namespace kvb::catalogue {
namespace {

using namespace std::string_literals;

Fingerprint Print(HashKind kind, std::uint8_t first) {
  Fingerprint print;
  print.Kind = kind;
  for (std::size_t i = 0; i < DigestSize(kind); ++i) {
    print.Digest[i] = static_cast<std::uint8_t>(first + i);
  }
  return print;
}

// Whatever Extra held, the text before its first zero stays byte for byte,
// bytes another writer put after it are kept, and the tail reads back.
TEST(ExtraTailTest, RoundTripsAndKeepsTheTextAndForeignBytes) {
  struct Case {
    const char* What;
    std::string Extra;
  };
  const Case cases[] = {
      {"empty", ""},
      {"a text", "note"},
      {"a text and foreign bytes", "note\0foreign\x01\x02"s},
      {"foreign bytes ending like a tail", "x\0\x05KT\x01"s},
      {"only a zero", "\0"s},
  };
  ExtraTail tail;
  tail.TrueSize = 6ull << 30;
  tail.Print = Print(HashKind::Xxh128, 0xA0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string put = PutExtraTail(c.Extra, tail);
    EXPECT_EQ(CutAtZero(put), CutAtZero(c.Extra));
    // The old bytes are a prefix: foreign bytes are kept where they were.
    EXPECT_EQ(put.substr(0, c.Extra.size()), c.Extra);
    ExtraTail read;
    ASSERT_TRUE(ReadExtraTail(put, read));
    EXPECT_EQ(read.TrueSize, tail.TrueSize);
    EXPECT_EQ(read.Print, tail.Print);
    EXPECT_EQ(TrueFileSize(0xFFFFFFFFu, put), tail.TrueSize);
    EXPECT_EQ(TrueFileSize(1234, put), 1234u) << "a record's own size holds below 4 GiB";
    // Writing again replaces the tail instead of stacking a second one.
    ExtraTail sha;
    sha.Print = Print(HashKind::Sha256, 1);
    const std::string again = PutExtraTail(put, sha);
    ASSERT_TRUE(ReadExtraTail(again, read));
    EXPECT_EQ(read.Print, sha.Print);
    EXPECT_EQ(read.TrueSize, tail.TrueSize) << "a field not given is kept";
    EXPECT_EQ(again.substr(0, c.Extra.size()), c.Extra);
    EXPECT_EQ(again.size(), put.size() + 16);
  }
}

TEST(ExtraTailTest, AnXxh128FingerprintAddsAtMost24Bytes) {
  ExtraTail tail;
  tail.Print = Print(HashKind::Xxh128, 7);
  EXPECT_LE(PutExtraTail("", tail).size(), 24u);
  EXPECT_EQ(PutExtraTail("abc", ExtraTail{}), "abc") << "nothing to keep changes nothing";
}

// Bytes that look almost like a tail are foreign: nothing is read from them.
TEST(ExtraTailTest, BytesThatDoNotAddUpAreNoTail) {
  const std::string good = PutExtraTail("", ExtraTail{5ull << 32, {}});
  std::string noZero = good.substr(1);
  std::string badLength = good;
  badLength[badLength.size() - 4] = 3;
  std::string badVersion = good;
  badVersion.back() = 2;
  for (const std::string& bytes : {noZero, badLength, badVersion, "KT\x01"s, "\0\x00KT\x01"s}) {
    ExtraTail read;
    read.TrueSize = 9;
    EXPECT_FALSE(ReadExtraTail(bytes, read) && read.TrueSize != 0);
    EXPECT_EQ(TrueFileSize(0xFFFFFFFFu, bytes), 0xFFFFFFFFu);
  }
  // An entry of a kind we do not know is kept through a rewrite.
  const std::string unknown = "\0\x09\x01Z\x03KT\x01"s;
  ExtraTail read;
  ASSERT_TRUE(ReadExtraTail(unknown, read));
  EXPECT_TRUE(read.Empty());
  const std::string put = PutExtraTail(unknown, ExtraTail{1ull << 33, {}});
  EXPECT_NE(put.find("\x09\x01Z"s), std::string::npos);
  ASSERT_TRUE(ReadExtraTail(put, read));
  EXPECT_EQ(read.TrueSize, 1ull << 33);
}

// The store and the model hand out Extra cut at its zero, the name and size
// as recorded; the mapping gives the whole bytes for the tail.
TEST(ExtraTailTest, ReadersSeeTheTextAndTheMappingTheTail) {
  testutil::TempDir dir;
  ExtraTail tail;
  tail.TrueSize = 6ull << 30;
  tail.Print = Print(HashKind::Sha256, 3);
  writer::DataSetBuilder b;
  b.Disc();
  const std::uint32_t at = b.File("big.iso", 0xFFFFFFFFu, 0x30CF6DAF, PutExtraTail("kept", tail));
  b.EndDisc();
  const std::string path = dir.Write("t.kvb", b.Bytes());

  TKvbHandle* handle = nullptr;
  ASSERT_EQ(KvbOpen(handle, path.c_str(), OF_READ_ONLY), KVB_OK);
  TKvbSearch* search = KvbFindFirst(handle, SF_NO_DISCS | SF_NO_FOLDERS, 0, nullptr);
  ASSERT_NE(search, nullptr);
  ASSERT_EQ(search->Item->Kind, RT_FILE);
  const auto* file = static_cast<const TKvbFileInfo*>(search->Item->Data);
  EXPECT_STREQ(file->Extra, "kept");
  EXPECT_EQ(file->Size, 0xFFFFFFFFu);
  KvbFindClose(search);
  KvbClose(handle);

  Mapping mapping;
  ASSERT_EQ(mapping.Open(path), KVB_OK);
  ExtraTail read;
  ASSERT_TRUE(ReadExtraTail(mapping.ExtraAt(at), read));
  EXPECT_EQ(read.TrueSize, tail.TrueSize);
  EXPECT_EQ(read.Print.Hex().substr(0, 6), "030405");
}

}  // namespace
}  // namespace kvb::catalogue
