// Changing a file without losing it: the lock, the new file beside the old
// one and the one-step replace, on the system's own calls.
#include "store/platform_change.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <string>
#include <vector>

#include "store/kvb32.h"
#include "testing/testing.h"

namespace kvb::platform {
namespace {

using testutil::ReadAll;
using testutil::TempDir;

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

std::size_t EntriesIn(const TempDir& dir) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    ++count;
  return count;
}

TEST(ChangeLockTest, OneChangerAtATimeAndNothingLeftBehind) {
  TempDir dir;
  const std::string target = dir.File("cat.kvb");
  ChangeLock first;
  ASSERT_TRUE(first.Acquire(target, false));
  ChangeLock second;
  EXPECT_FALSE(second.Acquire(target, false));
  EXPECT_EQ(LastFailure().Kind, Failure::InUse);
  EXPECT_FALSE(second.Acquire(target, true, 100)) << "waits, then gives up";
  first.Release();
  EXPECT_TRUE(second.Acquire(target, false));
  second.Release();
  EXPECT_EQ(EntriesIn(dir), 0u) << "the lock file goes with the lock";
}

TEST(NewFileBesideTest, CommitReplacesInOneStepDiscardLeavesNothing) {
  TempDir dir;
  const std::string target = dir.Write("cat.kvb", Bytes("old"));
  {
    NewFileBeside file;
    ASSERT_TRUE(file.Create(target));
    ASSERT_TRUE(file.Write("half", 4));
  }  // never committed: gone
  EXPECT_EQ(ReadAll(target), Bytes("old"));
  EXPECT_EQ(EntriesIn(dir), 1u);

  NewFileBeside file;
  ASSERT_TRUE(file.Create(target));
  ASSERT_TRUE(file.Write("new ", 4));
  ASSERT_TRUE(file.Write("bytes", 5));
  EXPECT_EQ(file.Written(), 9u);
  const std::string backup = target + "~";
  ASSERT_TRUE(file.Commit(&backup));
  EXPECT_EQ(ReadAll(target), Bytes("new bytes"));
  EXPECT_EQ(ReadAll(backup), Bytes("old"));
  EXPECT_EQ(EntriesIn(dir), 2u);
}

// A reader that watches a file tells each new version from the last, also
// one of the same size put in its place at once.
TEST(NewFileBesideTest, EachCommittedVersionIsAnotherFileVersion) {
  TempDir dir;
  const std::string target = dir.Write("cat.kvb", Bytes("one"));
  std::vector<std::string> seen{FileVersion(target)};
  EXPECT_FALSE(seen[0].empty());
  EXPECT_EQ(FileVersion(target), seen[0]) << "nothing changed";
  for (const char* next : {"two", "six"}) {
    NewFileBeside file;
    ASSERT_TRUE(file.Create(target));
    ASSERT_TRUE(file.Write(next, 3));
    ASSERT_TRUE(file.Commit());
    const std::string version = FileVersion(target);
    for (const std::string& before : seen) EXPECT_NE(version, before) << next;
    seen.push_back(version);
  }
  std::filesystem::remove(target);
  EXPECT_EQ(FileVersion(target), "");
}

// A catalogue named without its folder (kvbcat add cat.kvb) is replaced in
// the current folder, and read back there while the new file is still open.
TEST(NewFileBesideTest, ReplacesAFileNamedWithoutItsFolder) {
  TempDir dir;
  dir.Write("cat.kvb", Bytes("old"));
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  {
    NewFileBeside file;
    EXPECT_TRUE(file.Create("cat.kvb"));
    EXPECT_TRUE(file.Write("new", 3));
    EXPECT_EQ(ReadAll(file.TemporaryPath()), Bytes("new")) << "readable before it replaces";
    EXPECT_TRUE(file.Commit());
  }
  std::filesystem::current_path(before);
  EXPECT_EQ(ReadAll(dir.File("cat.kvb")), Bytes("new"));
  EXPECT_EQ(EntriesIn(dir), 1u);
}

// Whoever reads the old file meanwhile keeps reading it whole.
TEST(NewFileBesideTest, ReadersKeepTheOldVersion) {
  TempDir dir;
  writer::DataSetBuilder old;
  old.Disc();
  old.File("a.txt", 1);
  old.EndDisc();
  const std::string target = dir.Write("cat.kvb", old.Bytes());
  TKvbHandle* reader = nullptr;
  ASSERT_EQ(KvbOpen(reader, target.c_str(), OF_READ_ONLY), KVB_OK);
  NewFileBeside file;
  ASSERT_TRUE(file.Create(target));
  ASSERT_TRUE(file.Write("replaced", 8));
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(std::vector<std::uint8_t>(reader->View, reader->View + reader->ViewSize), old.Bytes());
  KvbClose(reader);
  EXPECT_EQ(ReadAll(target), Bytes("replaced"));
}

#ifndef _WIN32
TEST(NewFileBesideTest, KeepsTheOldFilesPermissions) {
  TempDir dir;
  const std::string target = dir.Write("cat.kvb", Bytes("old"));
  std::filesystem::permissions(target, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read);
  NewFileBeside file;
  ASSERT_TRUE(file.Create(target));
  ASSERT_TRUE(file.Write("x", 1));
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(std::filesystem::status(target).permissions(), std::filesystem::perms::owner_read |
                                                               std::filesystem::perms::owner_write |
                                                               std::filesystem::perms::group_read);
}
#endif

// A file made at the target while the new one was written is never replaced.
TEST(NewFileBesideTest, CommitNewNeverReplaces) {
  TempDir dir;
  const std::string target = dir.File("out.kvb");
  NewFileBeside file;
  ASSERT_TRUE(file.Create(target));
  ASSERT_TRUE(file.Write("new", 3));
  dir.Write("out.kvb", Bytes("theirs"));
  EXPECT_FALSE(file.CommitNew());
  EXPECT_EQ(LastFailure().Kind, Failure::Exists);
  EXPECT_FALSE(file.Replaced());
  file.Discard();
  EXPECT_EQ(ReadAll(target), Bytes("theirs"));
  EXPECT_EQ(EntriesIn(dir), 1u);

  NewFileBeside fresh;
  ASSERT_TRUE(fresh.Create(dir.File("other.kvb")));
  ASSERT_TRUE(fresh.Write("new", 3));
  EXPECT_TRUE(fresh.CommitNew());
  EXPECT_EQ(ReadAll(dir.File("other.kvb")), Bytes("new"));
}

#ifndef _WIN32
// In a folder shared by a group, every member who may change the catalogue
// may take its lock: the lock file has the catalogue's group and mode.
TEST(ChangeLockTest, TheLockFileTakesTheCataloguesGroupAndMode) {
  TempDir dir;
  const std::string target = dir.Write("cat.kvb", Bytes("x"));
  const gid_t group = ::getegid() == 0 ? 100 : ::getegid();
  ASSERT_EQ(::chown(target.c_str(), static_cast<uid_t>(-1), group), 0);
  ASSERT_EQ(::chmod(target.c_str(), 0664), 0);
  const mode_t mask = ::umask(022);
  ChangeLock lock;
  ASSERT_TRUE(lock.Acquire(target, false));
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat((target + ".lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0664u);
  EXPECT_EQ(st.st_gid, group);
}
#endif

TEST(VolumeTest, CapacityAndFreeSpaceOfTheFolder) {
  TempDir dir;
  const VolumeFacts facts = VolumeOf(dir.Path().string());
  EXPECT_GT(facts.Capacity, 0u);
  EXPECT_LE(facts.Free, facts.Capacity);
}

}  // namespace
}  // namespace kvb::platform
