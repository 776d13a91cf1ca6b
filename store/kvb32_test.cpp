// Opening, creating and closing data sets, and header field writes.
#include "store/kvb32.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store/platform_folders.h"
#include "testing/testing.h"

namespace kvb {
namespace {

using testutil::ReadAll;
using testutil::TempDir;
using testutil::U32At;
using writer::DataSetBuilder;
using writer::HeaderSpec;

// Builds the smallest data set with content: one disc holding one file of 10 bytes. The body stays
// the same whatever header is passed, so a test that varies the magic, version or lock text knows
// a different outcome comes from the header alone.
std::vector<std::uint8_t> ValidDataSet(const HeaderSpec& header = HeaderSpec{}) {
  DataSetBuilder b(header);
  b.Disc();
  b.File("a.txt", 10);
  b.EndDisc();
  return b.Take();
}

// Every kind of file KvbOpen may meet, with its outcome.
TEST(KvbOpenTest, OutcomeForEveryKindOfFile) {
  TempDir dir;
  HeaderSpec wrongVersion;
  // Versions are stored low byte first, so 0x00040000 lies in the file as 00 00 04 00 and
  // 0x00050001 as 01 00 05 00, as the case names spell them.
  wrongVersion.Version = 0x00040000;
  HeaderSpec wrongVersionHigh;
  wrongVersionHigh.Version = 0x00050001;
  HeaderSpec foreign;
  foreign.Magic = "KVB?";
  std::vector<std::uint8_t> earlier(300, 0);
  // The text fills bytes 0 to 15, and byte 16 keeps the zero of the vector's fill. That zero is
  // part of what is recognised: with 'X' in its place the outcome changes from KVB_BAD_VERSION to
  // KVB_NOT_DATASET.
  std::memcpy(earlier.data(), "Morvale Data Set", 16);
  std::vector<std::uint8_t> earlierNoZero = earlier;
  earlierNoZero[16] = 'X';
  // 100 bytes still hold the whole text and its zero, so this case shows that the length is judged
  // before the earlier format is.
  std::vector<std::uint8_t> shortEarlier(earlier.begin(), earlier.begin() + 100);
  std::vector<std::uint8_t> cutHeader = writer::HeaderBytes({});
  cutHeader.pop_back();
  HeaderSpec noiseAfterEmptyLock;  // unlocked: only the first byte counts
  std::vector<std::uint8_t> lockNoise = writer::HeaderBytes(noiseAfterEmptyLock);
  // Byte 0 of the lock text stays zero, so the handle must come back with Locked false although a
  // later byte is set.
  lockNoise[kLockTextOffset + 5] = 'x';

  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::uint8_t expected;
  };
  const std::vector<Case> cases = {
      {"empty", {}, KVB_MAP_FAILED},
      {"one byte", {'K'}, KVB_NOT_DATASET},
      {"100 bytes", std::vector<std::uint8_t>(100, 'K'), KVB_NOT_DATASET},
      {"255 bytes of a header", cutHeader, KVB_NOT_DATASET},
      {"header only", writer::HeaderBytes({}), KVB_OK},
      {"valid", ValidDataSet(), KVB_OK},
      {"foreign magic", ValidDataSet(foreign), KVB_NOT_DATASET},
      {"version 00 00 04 00", ValidDataSet(wrongVersion), KVB_BAD_VERSION},
      {"version 01 00 05 00", ValidDataSet(wrongVersionHigh), KVB_BAD_VERSION},
      {"earlier format", earlier, KVB_BAD_VERSION},
      {"earlier text without its zero", earlierNoZero, KVB_NOT_DATASET},
      {"earlier format shorter than a header", shortEarlier, KVB_NOT_DATASET},
      {"lock noise after a zero first byte", lockNoise, KVB_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Write(std::string(c.name) + ".kvb", c.bytes);
    // Starts as a non-null junk pointer, so that the null check at the end of the loop proves a
    // failed KvbOpen assigns null itself.
    TKvbHandle* h = reinterpret_cast<TKvbHandle*>(0x1);  // must be overwritten
    EXPECT_EQ(KvbOpen(h, path.c_str(), 0), c.expected);
    if (c.expected == KVB_OK) {
      // An assertion rather than an expectation, since the lines below dereference the handle.
      ASSERT_NE(h, nullptr);
      EXPECT_FALSE(h->Locked);
      EXPECT_EQ(KvbTell(h), kHeaderSize);
      EXPECT_STREQ(h->FileName, path.c_str());
      EXPECT_TRUE(KvbClose(h));
    }
    // Covers both ways here: after a refused open the null comes from KvbOpen, after a good one
    // from KvbClose, which clears the caller's pointer.
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(ReadAll(path), c.bytes) << "opening must not change the file";
  }
}

TEST(KvbOpenTest, RefusedFilesGiveNotOpen) {
  TempDir dir;
  const std::string valid = dir.Write("valid.kvb", ValidDataSet());
  TKvbHandle* h = nullptr;

  EXPECT_EQ(KvbOpen(h, dir.File("missing.kvb").c_str(), 0), KVB_NOT_OPEN);
  EXPECT_EQ(KvbOpen(h, dir.Path().string().c_str(), 0), KVB_NOT_OPEN) << "a directory";
  EXPECT_EQ(KvbOpen(h, "", 0), KVB_NOT_OPEN);
  EXPECT_EQ(KvbOpen(h, nullptr, 0), KVB_NOT_OPEN);

#ifdef _WIN32
  // Devices open like files; only a file on disc is a data set.
  EXPECT_EQ(KvbOpen(h, "NUL", 0), KVB_NOT_OPEN) << "a device";
#else
  // Opening a named pipe can wait for a partner at the other end, so an implementation that opens
  // first and checks the file type later could hang here instead of failing.
  const std::string fifo = dir.File("fifo.kvb");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  EXPECT_EQ(KvbOpen(h, fifo.c_str(), 0), KVB_NOT_OPEN) << "a FIFO, without blocking";
#endif

  // Read-only, also for root: no write bit at all (on Windows the read-only attribute).
  const std::string readOnly = dir.Write("ro.kvb", ValidDataSet());
  // The call replaces the whole mode, so no write bit remains for anyone. A privileged user could
  // still open such a file for writing, so the refusal has to come from looking at the permissions
  // and not just from a failed open.
  std::filesystem::permissions(readOnly, std::filesystem::perms::owner_read |
                                             std::filesystem::perms::group_read |
                                             std::filesystem::perms::others_read);
  EXPECT_EQ(KvbOpen(h, readOnly.c_str(), 0), KVB_NOT_OPEN);
  EXPECT_EQ(h, nullptr);

  // Already open for writing by a first handle.
  TKvbHandle* first = nullptr;
  // The first handle stays open over the second attempt, so the refusal shows that one writer
  // excludes another. The open after KvbClose(first) shows that closing gives up that hold.
  ASSERT_EQ(KvbOpen(first, valid.c_str(), 0), KVB_OK);
  EXPECT_EQ(KvbOpen(h, valid.c_str(), 0), KVB_NOT_OPEN);
  EXPECT_EQ(h, nullptr);
  EXPECT_TRUE(KvbClose(first));
  EXPECT_EQ(KvbOpen(h, valid.c_str(), 0), KVB_OK) << "open again once closed";
  KvbClose(h);
}

TEST(KvbOpenTest, CreateWritesTheCreationHeader) {
  TempDir dir;
  const std::string path = dir.File("new.kvb");
  TKvbHandle* h = nullptr;
  ASSERT_EQ(KvbOpen(h, path.c_str(), OF_CREATE), KVB_OK);
  EXPECT_FALSE(h->Locked);
  EXPECT_EQ(KvbTell(h), kHeaderSize);
  EXPECT_EQ(KvbFileSize(h), kHeaderSize);
  // Closed before the file is read back, so the bytes checked below are the final ones.
  KvbClose(h);

  const std::vector<std::uint8_t> bytes = ReadAll(path);
  ASSERT_EQ(bytes.size(), kHeaderSize);
  EXPECT_EQ(std::memcmp(bytes.data(), "KVB!", 4), 0);
  EXPECT_EQ(U32At(bytes, kVersionOffset), kVersion);
  EXPECT_EQ(U32At(bytes, kReservedOffset), 0u);
  // Both stamps must be equal in a new data set, so creation has to take the time once, or at
  // least write one value twice.
  const std::uint32_t created = U32At(bytes, kCreatedOffset);
  EXPECT_EQ(U32At(bytes, kModifiedOffset), created);
  // The top seven bits of a DOS stamp count years from 1980: a stamp made in 2024 gives 44 here.
  EXPECT_EQ(created >> 25, platform::UtcNow().Year - 1980u) << "a UTC stamp of this year";
  // All header bytes from the first text field on are zero, the lock text included, which is why a
  // new data set opens unlocked.
  for (std::size_t i = kText64Offset; i < kHeaderSize; ++i) EXPECT_EQ(bytes[i], 0) << i;

  // A second create on the same path fails and leaves the file alone.
  EXPECT_EQ(KvbOpen(h, path.c_str(), OF_CREATE), KVB_CREATE_FAILED);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(ReadAll(path), bytes);
  // Creating makes the file only; parent folders that do not exist are not made.
  EXPECT_EQ(KvbOpen(h, dir.File("no/such/dir.kvb").c_str(), OF_CREATE), KVB_CREATE_FAILED);
}

TEST(KvbOpenTest, LongPathIsOpenedWholeAndCutInFileName) {
#ifdef _WIN32
  // CreateFileA takes paths of at most MAX_PATH - 1 characters.
  constexpr std::size_t kLength = 259;
#else
  constexpr std::size_t kLength = 300;
#endif
  TempDir dir;
  std::string folder = dir.Path().string();
  // Each pass adds 61 characters, and the test leaves room for a separator and a short name. With
  // a limit of 300 and a temporary folder of 30 characters, the lengths run 91, 152, 213, 274; the
  // name then gets 300 - 274 - 1 - 4 = 21 letters plus ".kvb", which makes exactly 300.
  while (folder.size() + 1 + 60 + 1 + 8 < kLength) {
    folder += platform::kPathSeparator + std::string(60, 'd');
  }
  std::filesystem::create_directories(folder);
  const std::string name = std::string(kLength - folder.size() - 1 - 4, 'n') + ".kvb";
  const std::string path = folder + platform::kPathSeparator + name;
  ASSERT_EQ(path.size(), kLength);
  TKvbHandle* h = nullptr;
  ASSERT_EQ(KvbOpen(h, path.c_str(), OF_CREATE), KVB_OK);
  // FileName is a fixed buffer that keeps its last byte for the terminator. The file itself is
  // made under the full path, so a long FileName cannot be used to find the file again.
  EXPECT_EQ(std::strlen(h->FileName), kFileNameSize - 1);
  EXPECT_EQ(std::string(h->FileName), path.substr(0, kFileNameSize - 1));
  KvbClose(h);
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(KvbOpenTest, LockedDataSetAndUnlock) {
  TempDir dir;
  HeaderSpec locked;
  locked.LockText = "in use by the archivist";
  const std::string path = dir.Write("locked.kvb", ValidDataSet(locked));
  const std::vector<std::uint8_t> before = ReadAll(path);

  TKvbHandle* h = nullptr;
  // A lock does not stop the opening. It is noted in the handle, and the calls that write then
  // refuse with KVB_LOCKED, leaving the cursor at the end of the header.
  ASSERT_EQ(KvbOpen(h, path.c_str(), 0), KVB_OK);
  EXPECT_TRUE(h->Locked);
  const char text[] = "new";
  EXPECT_EQ(KvbSetHeaderField(h, HF_TEXT64, text), KVB_LOCKED);
  std::uint32_t stamp = 0x12345678;
  EXPECT_EQ(KvbSetHeaderField(h, HF_MODIFIED, &stamp), KVB_LOCKED);
  EXPECT_EQ(KvbTouch(h), KVB_LOCKED);
  EXPECT_EQ(KvbTell(h), kHeaderSize);
  KvbClose(h);
  EXPECT_EQ(ReadAll(path), before) << "a locked data set is never written";

  // OF_UNLOCK changes the file during the open: it clears the whole lock text, not just the
  // deciding first byte, and renews Modified. Created and the records after the header stay as
  // they were.
  ASSERT_EQ(KvbOpen(h, path.c_str(), OF_UNLOCK), KVB_OK);
  EXPECT_FALSE(h->Locked);
  EXPECT_EQ(KvbTell(h), kHeaderSize);
  KvbClose(h);
  const std::vector<std::uint8_t> after = ReadAll(path);
  for (std::size_t i = kLockTextOffset; i < kHeaderSize; ++i) EXPECT_EQ(after[i], 0) << i;
  // Unlocking stamps local time, while the creation header above is stamped in UTC.
  EXPECT_EQ(U32At(after, kModifiedOffset) >> 25, platform::LocalNow().Year - 1980u);
  EXPECT_EQ(U32At(after, kCreatedOffset), U32At(before, kCreatedOffset));
  EXPECT_TRUE(std::equal(after.begin() + kHeaderSize, after.end(), before.begin() + kHeaderSize));
}

// Gives each test an open, unlocked data set with the cursor at 300, past the header. A header
// write that moves the cursor and fails to put it back therefore shows at once.
class HeaderFieldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.Write("data.kvb", ValidDataSet());
    ASSERT_EQ(KvbOpen(h_, path_.c_str(), 0), KVB_OK);
    ASSERT_TRUE(KvbSeek(h_, 300, SK_BEGIN));
  }
  // Runs even when an assertion in SetUp failed; h_ may then be null, which KvbClose answers with
  // false.
  void TearDown() override { KvbClose(h_); }
  // Reads the file while h_ is still open, so a header write must be visible to other readers
  // without a close.
  std::vector<std::uint8_t> Bytes() { return ReadAll(path_); }

  TempDir dir_;
  std::string path_;
  TKvbHandle* h_ = nullptr;
};

TEST_F(HeaderFieldTest, TextFieldsAreCutOrPaddedAndRenewModified) {
  struct Case {
    std::uint8_t selector;
    std::uint32_t offset;
    std::uint32_t size;
  };
  const Case cases[] = {{HF_TEXT64, kText64Offset, kText64Size},
                        {HF_TEXT128, kText128Offset, kText128Size},
                        {HF_LOCK, kLockTextOffset, kLockTextSize}};
  for (const Case& c : cases) {
    // The order matters: after 200 times 'x', writing "abc" must leave zeros from index 3 on, so
    // leftovers of the longer text would be caught. The empty text must then clear the field
    // completely.
    for (const std::string& text : {std::string(200, 'x'), std::string("abc"), std::string()}) {
      SCOPED_TRACE(::testing::Message() << int(c.selector) << " with " << text.size());
      std::uint32_t old = 0;
      // A zero stamp is planted first, so any renewal shows as a value other than zero.
      ASSERT_EQ(KvbSetHeaderField(h_, HF_MODIFIED, &old), KVB_OK);
      // Writing a lock text does not lock the handle that wrote it: the next round's writes
      // through h_ must still give KVB_OK.
      ASSERT_EQ(KvbSetHeaderField(h_, c.selector, text.c_str()), KVB_OK);
      EXPECT_EQ(KvbTell(h_), 300u) << "the cursor is restored";
      const std::vector<std::uint8_t> bytes = Bytes();
      // The last byte of a field is kept for the terminator, so a field of N bytes holds at most N
      // - 1 characters.
      const std::size_t kept = std::min<std::size_t>(text.size(), c.size - 1);
      for (std::size_t i = 0; i < c.size; ++i) {
        EXPECT_EQ(bytes[c.offset + i], i < kept ? static_cast<std::uint8_t>(text[i]) : 0) << i;
      }
      EXPECT_NE(U32At(bytes, kModifiedOffset), 0u) << "Modified renewed";
    }
  }
}

TEST_F(HeaderFieldTest, StampFieldsAndOtherSelectors) {
  const std::uint32_t created = 0x11223344;
  EXPECT_EQ(KvbSetHeaderField(h_, HF_CREATED, &created), KVB_OK);
  const std::uint32_t modified = 0x55667788;
  // Written second, so that this value must be the one left, whatever the first call did to
  // Modified.
  EXPECT_EQ(KvbSetHeaderField(h_, HF_MODIFIED, &modified), KVB_OK);
  std::vector<std::uint8_t> bytes = Bytes();
  EXPECT_EQ(U32At(bytes, kCreatedOffset), created);
  EXPECT_EQ(U32At(bytes, kModifiedOffset), modified) << "HF_MODIFIED is not renewed afterwards";

  // Selectors without a field write nothing of their own, yet Modified is renewed even where the
  // result is KVB_UNSUPPORTED. The other unknown numbers report KVB_OK, so that result does not
  // prove a field was written.
  for (std::uint8_t selector :
       {HF_SELECTOR3, std::uint8_t{6}, std::uint8_t{9}, std::uint8_t{255}}) {
    SCOPED_TRACE(int(selector));
    ASSERT_EQ(KvbSetHeaderField(h_, HF_MODIFIED, &modified), KVB_OK);
    const std::vector<std::uint8_t> before = Bytes();
    EXPECT_EQ(KvbSetHeaderField(h_, selector, "ignored"),
              selector == HF_SELECTOR3 ? KVB_UNSUPPORTED : KVB_OK);
    EXPECT_EQ(KvbTell(h_), 300u);
    bytes = Bytes();
    EXPECT_NE(U32At(bytes, kModifiedOffset), modified) << "Modified renewed";
    // Puts the old Modified bytes back into the copy, so that one comparison of the whole file
    // covers everything else.
    bytes[kModifiedOffset] = before[kModifiedOffset];
    bytes[kModifiedOffset + 1] = before[kModifiedOffset + 1];
    bytes[kModifiedOffset + 2] = before[kModifiedOffset + 2];
    bytes[kModifiedOffset + 3] = before[kModifiedOffset + 3];
    EXPECT_EQ(bytes, before) << "nothing else written";
  }
}

TEST(KvbHandleTest, CheckHandleAndLastResult) {
  // Plants a different result first, so the next check proves that the failed call replaced it.
  KvbSetLastError(KVB_LOCKED);
  EXPECT_EQ(KvbCheckHandle(nullptr), KVB_BAD_HANDLE);
  EXPECT_EQ(KvbLastError(), KVB_BAD_HANDLE);

  // A handle that exists but has no file counts as not open, whereas a null pointer is a bad
  // handle. KvbSetHeaderField passes on the same two results.
  TKvbHandle unmapped{};
  unmapped.FileHandle = platform::kInvalidFile;
  EXPECT_EQ(KvbCheckHandle(&unmapped), KVB_NOT_OPEN);
  EXPECT_EQ(KvbLastError(), KVB_NOT_OPEN);
  EXPECT_EQ(KvbSetHeaderField(&unmapped, HF_TEXT64, "x"), KVB_NOT_OPEN);
  EXPECT_EQ(KvbSetHeaderField(nullptr, HF_TEXT64, "x"), KVB_BAD_HANDLE);

  TempDir dir;
  const std::string path = dir.Write("a.kvb", ValidDataSet());
  TKvbHandle* h = nullptr;
  KvbSetLastError(KVB_NO_MORE);
  ASSERT_EQ(KvbOpen(h, path.c_str(), 0), KVB_OK);
  EXPECT_EQ(KvbLastError(), KVB_NO_MORE) << "KvbOpen leaves the last result alone";
  // Success does not reset the last result, so callers must go by the returned value and consult
  // KvbLastError only after a failure.
  EXPECT_EQ(KvbCheckHandle(h), KVB_OK);
  EXPECT_EQ(KvbLastError(), KVB_NO_MORE) << "a good check leaves it too";
  EXPECT_TRUE(KvbClose(h));
  EXPECT_EQ(h, nullptr);
  // The first close set h to null, so a repeated close gets null and returns false.
  EXPECT_FALSE(KvbClose(h));
}

TEST(KvbDefTest, HasFlagAndErrorInfoBlock) {
  EXPECT_TRUE(HasFlag(6, 2));
  EXPECT_FALSE(HasFlag(6, 1));
  EXPECT_FALSE(HasFlag(6, 0));
  // 6 is binary 110 and 3 is 011: they share the bit of value 2, which is enough although bit 1 is
  // not set in 6. A flag of 0 shares nothing and gives false.
  EXPECT_TRUE(HasFlag(6, 3)) << "any of the bits";
  ASSERT_NE(KvbErrorInfo, nullptr) << "taken when the program starts";
}

}  // namespace
}  // namespace kvb
