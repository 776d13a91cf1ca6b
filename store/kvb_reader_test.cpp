// Opening for reading only, the system's reasons for a refused open, and walks
// over a file that another program cuts while it is read.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "store/kvb32.h"
#include "store/kvb_walk.h"
#include "testing/testing.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace kvb {
namespace {

using platform::Failure;
using testutil::ReadAll;
using testutil::TempDir;
using writer::DataSetBuilder;

// One disc of `files` files named f00000.txt, ... of sizes 1, 2, ...
std::vector<std::uint8_t> DataSetOf(std::uint32_t files) {
  DataSetBuilder b;
  b.Disc();
  b.Folder("Docs");
  for (std::uint32_t i = 0; i < files; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%05u.txt", i);
    b.File(name, i + 1);
  }
  b.EndFolder();
  b.EndDisc();
  return b.Take();
}

void MakeReadOnly(const std::string& path) {
  std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                         std::filesystem::perms::group_read |
                                         std::filesystem::perms::others_read);
}

// What each open of each kind of file gives, with the reason and the message.
TEST(KvbReasonTest, RefusedOpensSayWhy) {
  TempDir dir;
  const std::string valid = dir.Write("valid.kvb", DataSetOf(1));
  const std::string empty = dir.Write("empty.kvb", {});
  const std::string readOnly = dir.Write("ro.kvb", DataSetOf(1));
  MakeReadOnly(readOnly);
  std::filesystem::create_directory(dir.File("folder.kvb"));
#ifndef _WIN32
  const std::string fifo = dir.File("fifo.kvb");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
#endif

  struct Case {
    std::string path;
    std::uint32_t flags;
    std::uint8_t result;
    Failure reason;
    const char* message;
  };
  const std::vector<Case> cases = {
      {dir.File("missing.kvb"), 0, KVB_NOT_OPEN, Failure::NoSuchFile, "cannot open: no such file"},
      {dir.File("missing.kvb"), OF_READ_ONLY, KVB_NOT_OPEN, Failure::NoSuchFile,
       "cannot open: no such file"},
      {dir.File("folder.kvb"), 0, KVB_NOT_OPEN, Failure::IsFolder,
       "cannot open: is a folder, not a data set"},
      {dir.File("folder.kvb"), OF_READ_ONLY, KVB_NOT_OPEN, Failure::IsFolder,
       "cannot open: is a folder, not a data set"},
#ifndef _WIN32
      {fifo, 0, KVB_NOT_OPEN, Failure::NotRegularFile, "cannot open: not a regular file"},
      {fifo, OF_READ_ONLY, KVB_NOT_OPEN, Failure::NotRegularFile,
       "cannot open: not a regular file"},
#endif
      {readOnly, 0, KVB_NOT_OPEN, Failure::ReadOnlyFile, "cannot open: read-only file"},
      {readOnly, OF_READ_ONLY, KVB_OK, Failure::None, "success"},
      {empty, 0, KVB_MAP_FAILED, Failure::EmptyFile, "cannot open: empty file"},
      {empty, OF_READ_ONLY, KVB_MAP_FAILED, Failure::EmptyFile, "cannot open: empty file"},
      {valid, OF_CREATE, KVB_CREATE_FAILED, Failure::Exists,
       "cannot create: the file exists already"},
      {valid, OF_READ_ONLY | OF_CREATE, KVB_READ_ONLY, Failure::None, "opened for reading only"},
      {valid, OF_READ_ONLY | OF_UNLOCK, KVB_READ_ONLY, Failure::None, "opened for reading only"},
      {dir.File("new.kvb"), OF_READ_ONLY | OF_CREATE, KVB_READ_ONLY, Failure::None,
       "opened for reading only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " flags " + std::to_string(c.flags));
    TKvbHandle* h = nullptr;
    EXPECT_EQ(KvbOpen(h, c.path.c_str(), c.flags), c.result);
    EXPECT_EQ(KvbLastReason().Kind, c.reason);
    EXPECT_EQ(KvbResultMessage(c.result, KvbLastReason()), c.message);
    EXPECT_EQ(h != nullptr, c.result == KVB_OK);
    KvbClose(h);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("new.kvb"))) << "a refused open makes no file";

  // A file that is no data set has no system reason: the result says it all.
  const std::string text = dir.Write("text.kvb", std::vector<std::uint8_t>(300, 'x'));
  TKvbHandle* h = nullptr;
  EXPECT_EQ(KvbOpen(h, text.c_str(), OF_READ_ONLY), KVB_NOT_DATASET);
  EXPECT_EQ(KvbResultMessage(KVB_NOT_DATASET, KvbLastReason()), "not a data set");
}

TEST(KvbReasonTest, MessagesOfWalkEnds) {
  const TKvbErrorInfo bad{4997, 0x00};
  EXPECT_EQ(KvbResultMessage(KVB_BAD_RECORD, {}, &bad),
            "damaged record at offset 4997 (byte 0x00)");
  const TKvbErrorInfo high{256, 0xFE};
  EXPECT_EQ(KvbResultMessage(KVB_BAD_RECORD, {}, &high),
            "damaged record at offset 256 (byte 0xFE)");
  EXPECT_EQ(KvbResultMessage(KVB_CHANGED), "the data set changed while it was read");
  EXPECT_EQ(KvbResultName(KVB_CHANGED), std::string("KVB_CHANGED"));
  EXPECT_EQ(KvbResultName(KVB_READ_ONLY), std::string("KVB_READ_ONLY"));
}

// Everything a writer could do through a read-only handle is refused and
// leaves the file as it was; reading works as through any handle.
TEST(KvbReadOnlyTest, WritesAreRefusedAndChangeNothing) {
  TempDir dir;
  const std::string path = dir.Write("a.kvb", DataSetOf(3));
  MakeReadOnly(path);
  const std::vector<std::uint8_t> before = ReadAll(path);

  TKvbHandle* h = nullptr;
  ASSERT_EQ(KvbOpen(h, path.c_str(), OF_READ_ONLY), KVB_OK);
  EXPECT_EQ(KvbTell(h), kHeaderSize);
  const std::uint32_t stamp = 0x30CF6DAF;
  for (const std::uint8_t selector :
       {HF_TEXT64, HF_CREATED, HF_TEXT128, HF_SELECTOR3, HF_LOCK, HF_MODIFIED, std::uint8_t{9}}) {
    SCOPED_TRACE(int{selector});
    const void* value = selector == HF_CREATED || selector == HF_MODIFIED
                            ? static_cast<const void*>(&stamp)
                            : static_cast<const void*>("text");
    EXPECT_EQ(KvbSetHeaderField(h, selector, value), KVB_READ_ONLY);
  }
  EXPECT_EQ(KvbTouch(h), KVB_READ_ONLY);
  const std::uint8_t byte = 0x55;
  ASSERT_TRUE(KvbSeek(h, 300, SK_BEGIN));
  EXPECT_FALSE(KvbWrite(h, &byte, 1)) << "inside the file";
  ASSERT_TRUE(KvbSeek(h, 0, SK_FROM_END));
  EXPECT_FALSE(KvbWrite(h, &byte, 1)) << "growing the file";
  EXPECT_FALSE(KvbResize(h, 10));
  EXPECT_NE(h->View, nullptr) << "a refused resize keeps the mapping";
  EXPECT_EQ(KvbTell(h), KvbFileSize(h)) << "and the cursor";

  TKvbSearch* s = KvbFindFirst(h, SF_NO_FOLDERS | SF_NO_DISCS, 0, nullptr);
  ASSERT_NE(s, nullptr);
  std::uint32_t files = 1;
  while (KvbFindNext(s) == KVB_OK) ++files;
  EXPECT_EQ(files, 3u);
  EXPECT_EQ(KvbLastError(), KVB_NO_MORE);
  KvbFindClose(s);
  EXPECT_TRUE(KvbClose(h));
  EXPECT_EQ(ReadAll(path), before);
}

// Readers take no writer's lock: three of them beside one writer, in either
// order; a second writer is still refused, and says why.
TEST(KvbReadOnlyTest, ReadersShareADataSetWithOneWriter) {
  TempDir dir;
  const std::string path = dir.Write("a.kvb", DataSetOf(3));
  TKvbHandle* readerFirst = nullptr;
  ASSERT_EQ(KvbOpen(readerFirst, path.c_str(), OF_READ_ONLY), KVB_OK);
  TKvbHandle* writer = nullptr;
  ASSERT_EQ(KvbOpen(writer, path.c_str(), 0), KVB_OK) << "a reader does not keep a writer out";
  std::vector<TKvbHandle*> readers(3, nullptr);
  for (TKvbHandle*& reader : readers) {
    EXPECT_EQ(KvbOpen(reader, path.c_str(), OF_READ_ONLY), KVB_OK);
  }
  TKvbHandle* second = nullptr;
  EXPECT_EQ(KvbOpen(second, path.c_str(), 0), KVB_NOT_OPEN);
  EXPECT_EQ(KvbLastReason().Kind, Failure::InUse);
  EXPECT_EQ(KvbResultMessage(KVB_NOT_OPEN, KvbLastReason()),
            "cannot open: in use by another program");
  for (TKvbHandle*& reader : readers) EXPECT_TRUE(KvbClose(reader));
  KvbClose(writer);
  KvbClose(readerFirst);
}

#ifndef _WIN32

// A file the user may not read: as root the check runs in a child that has
// become nobody, since root may read anything.
TEST(KvbReasonTest, PermissionDenied) {
  TempDir dir;
  const std::string path = dir.Write("secret.kvb", DataSetOf(1));
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    TKvbHandle* h = nullptr;
    const bool denied =
        KvbOpen(h, path.c_str(), OF_READ_ONLY) == KVB_NOT_OPEN &&
        KvbResultMessage(KVB_NOT_OPEN, KvbLastReason()) == "cannot open: permission denied";
    ::_exit(denied ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

std::uint32_t PageSize() { return static_cast<std::uint32_t>(::sysconf(_SC_PAGESIZE)); }

// The file offsets at which the file records of `bytes` end, in order.
std::vector<std::uint32_t> FileRecordEnds(TKvbHandle* h) {
  std::vector<std::uint32_t> ends;
  detail::LocalSearch search(h, 0, 0, nullptr);
  detail::WalkRecords(*search, [&](std::uint8_t kind, const detail::ViewReader& reader) {
    if (kind == RT_FILE) ends.push_back(reader.Tell());
  });
  return ends;
}

// The search, stepped by hand: after `before` file items another thread cuts
// the file at a page boundary. The walk goes on without a signal, ends with
// KVB_CHANGED, and has delivered exactly the files that lay whole before the
// cut, each intact.
TEST(KvbChangedTest, SearchEndsWhenAnotherThreadCutsTheFile) {
  TempDir dir;
  const std::string path = dir.Write("big.kvb", DataSetOf(6000));  // about 26 pages
  const std::uint32_t cut = 8 * PageSize();
  TKvbHandle* h = nullptr;
  ASSERT_EQ(KvbOpen(h, path.c_str(), OF_READ_ONLY), KVB_OK);
  const std::vector<std::uint32_t> ends = FileRecordEnds(h);
  std::uint32_t whole = 0;
  while (whole < ends.size() && ends[whole] <= cut) ++whole;
  ASSERT_GT(whole, 100u);

  TKvbSearch* s = KvbFindFirst(h, SF_NO_FOLDERS | SF_NO_DISCS, 0, nullptr);
  ASSERT_NE(s, nullptr);
  std::uint32_t delivered = 0;
  std::uint8_t rc = KVB_OK;
  for (; rc == KVB_OK; rc = KvbFindNext(s)) {
    const auto* file = static_cast<const TKvbFileInfo*>(s->Item->Data);
    char name[32];
    std::snprintf(name, sizeof name, "f%05u.txt", delivered);
    ASSERT_STREQ(file->Name, name);
    ASSERT_EQ(file->Size, delivered + 1);
    if (++delivered == 50) {
      std::thread([&] { ASSERT_EQ(::truncate(path.c_str(), cut), 0); }).join();
    }
  }
  EXPECT_EQ(rc, KVB_CHANGED);
  EXPECT_EQ(KvbLastError(), KVB_CHANGED);
  EXPECT_EQ(delivered, whole);
  EXPECT_EQ(s->Files, whole) << "the counters cover the delivered files only";
  EXPECT_EQ(s->TotalSize, std::uint64_t{whole} * (whole + 1) / 2);
  KvbFindClose(s);
  KvbClose(h);
}

// Where the file is cut decides how the change shows: a cut inside the last
// mapped page faults nothing (the rest of that page reads as zeros) and growth
// faults nothing either; the walk still ends with KVB_CHANGED, never with a
// damaged record, since the file's size no longer matches the view.
TEST(KvbChangedTest, EveryKindOfChangeEndsTheWalks) {
  const std::uint32_t page = PageSize();
  struct Case {
    const char* name;
    std::uint32_t files;
    std::int64_t newSize;  // -1: grow by a page
  };
  const std::vector<Case> cases = {
      {"cut at a page boundary", 3000, 4 * page},
      {"cut inside a page", 3000, 4 * page + 1234},
      {"cut inside the last page", 10, 300},
      {"cut to the header", 3000, kHeaderSize},
      {"grown", 3000, -1},
  };
  struct Counters {
    std::uint64_t Files, TotalSize;
    std::uint32_t Cursor;
    bool operator==(const Counters&) const = default;
  };
  for (const Case& c : cases) {
    // The walk without items must stop where the search stops, counting the same files.
    Counters counted[2] = {};
    bool searched = false;  // KvbFindFirst gave a search (not null)
    for (const bool internalWalk : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (internalWalk ? ", internal walk" : ", search"));
      TempDir dir;
      const std::string path = dir.Write("a.kvb", DataSetOf(c.files));
      TKvbHandle* h = nullptr;
      ASSERT_EQ(KvbOpen(h, path.c_str(), OF_READ_ONLY), KVB_OK);
      const off_t size = c.newSize < 0 ? static_cast<off_t>(h->ViewSize + page) : c.newSize;
      ASSERT_EQ(::truncate(path.c_str(), size), 0);
      std::uint8_t end = KVB_OK;
      if (internalWalk) {
        detail::LocalSearch search(h, 0, 0, nullptr);
        detail::WalkRecords(*search, [](std::uint8_t, const detail::ViewReader&) {});
        end = KvbLastError();
        counted[1] = Counters{search->Files, search->TotalSize, search->Cursor};
      } else {
        TKvbSearch* s = KvbFindFirst(h, 0, 0, nullptr);
        end = KvbLastError();
        while (s != nullptr && (end = KvbFindNext(s)) == KVB_OK) {
        }
        searched = s != nullptr;
        if (searched) counted[0] = Counters{s->Files, s->TotalSize, s->Cursor};
        KvbFindClose(s);
      }
      EXPECT_EQ(end, KVB_CHANGED);
      KvbClose(h);
    }
    EXPECT_TRUE(!searched || counted[0] == counted[1])
        << c.name << ": search " << counted[0].Files << " files, " << counted[0].TotalSize
        << " bytes, cursor " << counted[0].Cursor << "; internal walk " << counted[1].Files
        << " files, " << counted[1].TotalSize << " bytes, cursor " << counted[1].Cursor;
  }
}

// Several threads, each walking its own data set while it is cut under it:
// each guard is its thread's own, and every walk ends with KVB_CHANGED.
TEST(KvbChangedTest, WalksOnSeveralThreads) {
  TempDir dir;
  constexpr int kThreads = 4;
  std::vector<std::string> paths;
  for (int i = 0; i < kThreads; ++i) {
    paths.push_back(dir.Write("t" + std::to_string(i) + ".kvb", DataSetOf(4000)));
  }
  std::vector<std::uint8_t> ends(kThreads, KVB_OK);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      TKvbHandle* h = nullptr;
      if (KvbOpen(h, paths[i].c_str(), OF_READ_ONLY) != KVB_OK) return;
      ::truncate(paths[i].c_str(), 2 * PageSize() + 7 * i);
      // The last result is shared by all threads; a guard's answer is the thread's own.
      const KvbViewGuard guard(h);
      detail::LocalSearch search(h, 0, 0, nullptr);
      detail::WalkRecords(*search, [&](std::uint8_t, const detail::ViewReader&) {});
      ends[i] = guard.Changed() && search->Files < 4000 ? KVB_CHANGED : KVB_NO_MORE;
      KvbClose(h);
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(ends[i], KVB_CHANGED) << i;
}

// A bus error outside every guard is not ours to hide: the process dies of it
// (or of the sanitizer's report of it) as it would without the store.
TEST(KvbChangedDeathTest, FaultOutsideAGuardIsLeftToTheSystem) {
  TempDir dir;
  const std::string path = dir.Write("a.kvb", DataSetOf(3000));
  TKvbHandle* h = nullptr;
  ASSERT_EQ(KvbOpen(h, path.c_str(), OF_READ_ONLY), KVB_OK);
  ASSERT_EQ(::truncate(path.c_str(), kHeaderSize), 0);
  const volatile std::uint8_t* far = h->View + 5 * PageSize();
  EXPECT_DEATH((void)*far, "");
  {
    const KvbViewGuard guard(h);
    EXPECT_EQ(*far, 0) << "inside a guard the page reads as zeros";
    EXPECT_TRUE(guard.Tripped());
  }
  // The zeros put over a read-only view are read-only too.
  EXPECT_DEATH(*const_cast<volatile std::uint8_t*>(far) = 1, "");
  KvbClose(h);
}

#endif  // _WIN32

}  // namespace
}  // namespace kvb
