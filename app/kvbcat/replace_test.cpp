// kvbcat at the edges of a change: every step of the replace that fails
// (injected with strace where it is installed) is said and fails the change;
// output that goes away after the change; symbolic and hard links; files a
// killed change left; the folder named when it refuses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "maintain/source.h"
#include "testing/program_testing.h"
#include "testing/testing.h"

namespace kvb::cat {
namespace {

namespace fs = std::filesystem;
using clitest::Lines;
using clitest::Outcome;
using testutil::ReadAll;
using testutil::TempDir;

class ReplaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    a_ = Folder("A", "a.txt");
    b_ = Folder("B", "b.txt");
    cat_ = dir_.File("cat.kvb");
    ASSERT_EQ(Cat({"create", "-o", cat_, a_, b_}).Status, 0);
  }
  Outcome Cat(const Lines& args, const std::string& tag = "cat") {
    return clitest::RunProgram(KVBCAT_PATH, args, io_, tag);
  }
  std::string Folder(const std::string& name, const std::string& file) {
    const fs::path folder = data_.Path() / name;
    fs::create_directories(folder);
    std::ofstream(folder / file) << name;
    return folder.string();
  }
  std::vector<std::string> DiscNames(const std::string& path) {
    maintain::Source source;
    std::string error;
    EXPECT_TRUE(source.Open(path, error)) << error;
    std::vector<std::string> names;
    for (std::size_t d = 0; d < source.Discs().size(); ++d) names.push_back(source.DiscLabel(d));
    return names;
  }
  std::set<std::string> Entries() {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.Path()))
      names.insert(entry.path().filename().string());
    return names;
  }

  TempDir data_, dir_, io_;
  std::string a_, b_, cat_;
};

bool HaveStrace() { return ::access("/usr/bin/strace", X_OK) == 0; }

// Runs kvbcat under strace with `args` (strace's, then kvbcat's). The leak
// checker of a sanitizer build cannot work under ptrace: off for that run.
Outcome Traced(const Lines& args, const TempDir& io) {
  const char* given = std::getenv("ASAN_OPTIONS");
  Lines line{std::string("ASAN_OPTIONS=") + (given != nullptr ? given : "") + ":detect_leaks=0",
             "/usr/bin/strace"};
  line.insert(line.end(), args.begin(), args.end());
  return clitest::RunProgram("/usr/bin/env", line, io, "strace");
}

// Each failing step, as the system would fail it: what the user is told, the
// catalogue and its earlier backup afterwards, and nothing left beside them.
TEST_F(ReplaceTest, EveryFailingStepIsSaidAndNothingIsLost) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed: no failure could be injected";
  const std::vector<std::uint8_t> earlier = ReadAll(cat_);
  ASSERT_EQ(Cat({"rename", cat_, "B", "Before"}).Status, 0);
  const std::vector<std::uint8_t> old = ReadAll(cat_);
  const std::string backup = cat_ + "~";
  enum class Left { Old, New };
  const struct {
    const char* inject;
    bool withBackup;
    int status;
    std::string error;  // the start of what is said
    Left catalogue;
    bool backupIsOld;  // the backup holds the version before the change (else the earlier one)
  } cases[] = {
      // The new file's flush, before anything is replaced.
      {"fsync:error=EIO:when=1", true, 1,
       "kvbcat: cannot change " + cat_ + ": cannot write the new version to the disk: ", Left::Old,
       false},
      // The folder sync after the replace: done, but not known to be on the disk.
      {"fsync:error=EIO:when=2", false, 1,
       "kvbcat: " + cat_ + " was changed, but the system could not confirm that it is on the disk",
       Left::New, false},
      // The backup's folder sync, before the replace.
      {"fsync:error=EIO:when=2", true, 1,
       "kvbcat: cannot change " + cat_ + ": cannot keep the backup in ", Left::Old, false},
      {"rename:error=EXDEV:when=1", true, 1,
       "kvbcat: cannot change " + cat_ + ": cannot put the new version in its place in ", Left::Old,
       false},
      // The backup put in place after the change: the earlier one stays.
      {"rename:error=EIO:when=2", true, 1,
       "kvbcat: " + cat_ + " was changed, but its old version could not be kept as " + backup,
       Left::New, false},
      // No hard links on this file system: the backup is a copy.
      {"link:error=EPERM", true, 0, "kvbcat: renamed disc", Left::New, true},
      {"fsetxattr:error=EIO", false, 1,
       "kvbcat: cannot change " + cat_ +
           ": cannot give the new version the old one's permissions and attributes: ",
       Left::Old, false},
  };
  ASSERT_EQ(::setxattr(cat_.c_str(), "user.kept", "1", 1, 0), 0) << "a user attribute to copy";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inject + std::string(c.withBackup ? " with --backup" : ""));
    dir_.Write("cat.kvb", old);
    ASSERT_EQ(::setxattr(cat_.c_str(), "user.kept", "1", 1, 0), 0);
    dir_.Write("cat.kvb~", earlier);
    Lines args{"-f",        "-o",    "/dev/null", "-e", std::string("inject=") + c.inject,
               KVBCAT_PATH, "rename"};
    if (c.withBackup) args.push_back("--backup");
    for (const std::string& arg : {cat_, std::string("Before"), std::string("After")})
      args.push_back(arg);
    const Outcome run = Traced(args, io_);
    EXPECT_EQ(run.Status, c.status) << run.Err;
    EXPECT_EQ(run.Err.rfind(c.error, 0), 0u) << run.Err;
    EXPECT_EQ(DiscNames(cat_)[1], c.catalogue == Left::Old ? "Before" : "After");
    EXPECT_EQ(ReadAll(backup), c.backupIsOld ? old : earlier);
    EXPECT_EQ(Entries(), (std::set<std::string>{"cat.kvb", "cat.kvb~"})) << "nothing left";
  }
}

// -o puts the new catalogue in place without replacing anything, also where
// the file system cannot do that in one step.
TEST_F(ReplaceTest, OutputWithoutOneStepNoReplace) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed: no failure could be injected";
  const std::string out = dir_.File("out.kvb");
  const Outcome run = Traced({"-f", "-o", "/dev/null", "-e", "inject=renameat2:error=EINVAL",
                              KVBCAT_PATH, "merge", "-o", out, cat_},
                             io_);
  EXPECT_EQ(run.Status, 0) << run.Err;
  // The records as they were; the header is a new one, stamped now.
  const std::vector<std::uint8_t> made = ReadAll(out), from = ReadAll(cat_);
  ASSERT_EQ(made.size(), from.size());
  EXPECT_TRUE(std::equal(made.begin() + 256, made.end(), from.begin() + 256));
  EXPECT_EQ(Entries(), (std::set<std::string>{"cat.kvb", "out.kvb"}));
}

// Runs kvbcat with its standard output `out` (a descriptor); its exit status.
int RunWithOutput(const Lines& args, int out, const std::string& errPath) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out, 1);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(err, 2);
    std::vector<char*> argv{const_cast<char*>(KVBCAT_PATH)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(KVBCAT_PATH, argv.data());
    ::_exit(127);
  }
  int raw = 0;
  ::waitpid(child, &raw, 0);
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

// A reader that went away (a pager quit) or a full disk: the change is made
// all the same, and said to be made, with status 1 (2 is a wrong command line).
TEST_F(ReplaceTest, UpdateWhoseOutputGoesAwayIsMadeAndSaidSo) {
  std::ofstream(fs::path(b_) / "new.txt") << "new";
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  ::close(pipeEnds[0]);  // nobody reads
  const int full = ::open("/dev/full", O_WRONLY);
  const struct {
    const char* what;
    int out;
    const char* reason;
  } cases[] = {{"closed pipe", pipeEnds[1], "broken pipe"},
               {"full disk", full, "no space left on device"}};
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(fs::path(b_) / ("more" + std::to_string(++round))) << "x";
    const std::vector<std::uint8_t> before = ReadAll(cat_);
    const std::string err = io_.File("err");
    EXPECT_EQ(RunWithOutput({"update", cat_, "B", b_}, c.out, err), 1);
    EXPECT_EQ(clitest::FileText(err).substr(clitest::FileText(err).find('\n') + 1),
              "kvbcat: " + cat_ + " was changed, but cannot write the output: " + c.reason + "\n");
    EXPECT_NE(ReadAll(cat_), before) << "the change was made";
    EXPECT_EQ(Entries(), (std::set<std::string>{"cat.kvb"})) << "nothing left";
  }
  ::close(pipeEnds[1]);
  if (full >= 0) ::close(full);
}

// A catalogue reached through a symbolic link is changed where it lies, its
// backup beside it; changes through the link and the real path at once are
// made one after the other.
TEST_F(ReplaceTest, SymbolicLinksAreFollowed) {
  const fs::path link = data_.Path() / "link.kvb";
  fs::create_symlink(cat_, link);
  ASSERT_EQ(Cat({"rename", "--backup", link.string(), "B", "Linked"}).Status, 0);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(DiscNames(cat_)[1], "Linked");
  EXPECT_EQ(DiscNames(cat_ + "~")[1], "B") << "the backup beside the catalogue";
  EXPECT_FALSE(fs::exists(link.string() + "~"));

  Outcome first, second;
  std::thread other([&] { first = Cat({"add", link.string(), Folder("C", "c")}, "first"); });
  second = Cat({"add", cat_, Folder("D", "d")}, "second");
  other.join();
  EXPECT_EQ(first.Status, 0) << first.Err;
  EXPECT_EQ(second.Status, 0) << second.Err;
  EXPECT_EQ(DiscNames(cat_).size(), 4u) << "neither change lost";
  EXPECT_EQ(Cat({"remove", (data_.Path() / "nowhere.kvb").string(), "A"}).Status, 1);
  fs::create_symlink(dir_.File("gone.kvb"), data_.Path() / "dangling.kvb");
  const Outcome dangling = Cat({"remove", (data_.Path() / "dangling.kvb").string(), "A"});
  EXPECT_EQ(dangling.Status, 1);
  EXPECT_NE(dangling.Err.find("no such file"), std::string::npos) << dangling.Err;
}

// A catalogue with a second name would keep the old version there: refused
// unless asked for; the access list, attributes and exact mode are kept.
TEST_F(ReplaceTest, HardLinksRefusedAttributesKept) {
  const std::string other = dir_.File("other.kvb");
  fs::create_hard_link(cat_, other);
  const Outcome refused = Cat({"rename", cat_, "B", "X"});
  EXPECT_EQ(refused.Status, 1);
  EXPECT_EQ(refused.Err, "kvbcat: cannot change " + cat_ +
                             ": it has 2 names (hard links), and a change puts a new file in place "
                             "of this one only: the other names would keep the old catalogue "
                             "(--break-links changes it all the same)\n");
  EXPECT_EQ(Cat({"rename", "--break-links", cat_, "B", "X"}).Status, 0);
  EXPECT_EQ(DiscNames(cat_)[1], "X");
  EXPECT_EQ(DiscNames(other)[1], "B");
  fs::remove(other);

  ASSERT_EQ(::chmod(cat_.c_str(), 0640), 0);
  ASSERT_EQ(::setxattr(cat_.c_str(), "user.note", "kept", 4, 0), 0);
  const bool acl = std::system(("setfacl -m u:nobody:rw " + cat_ + " 2>/dev/null").c_str()) == 0;
  struct stat before {};
  ASSERT_EQ(::stat(cat_.c_str(), &before), 0);
  ASSERT_EQ(Cat({"rename", cat_, "X", "Y"}).Status, 0);
  struct stat after {};
  ASSERT_EQ(::stat(cat_.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "a new file";
  EXPECT_EQ(after.st_mode, before.st_mode);
  char value[8] = {};
  EXPECT_EQ(::getxattr(cat_.c_str(), "user.note", value, sizeof value), 4);
  EXPECT_STREQ(value, "kept");
  if (acl) {
    const Outcome listed = clitest::RunProgram("getfacl", {"-c", cat_}, io_, "acl");
    EXPECT_NE(listed.Out.find("user:nobody:rw-"), std::string::npos) << listed.Out;
    EXPECT_NE(listed.Out.find("group::r--"), std::string::npos) << listed.Out;
  }
}

// What a killed change left is removed by the next change; names that only
// look alike stay.
TEST_F(ReplaceTest, LeftoversOfAKilledChangeAreRemoved) {
  const std::vector<std::uint8_t> junk(100, 'x');
  for (const char* name : {".cat.kvb.Ab12Cd.tmp", ".cat.kvb.Xy34Zw.bak.tmp", ".cat.kvb.notes.tmp",
                           ".cat.kvb.Ab12Cd.tmp.keep", ".other.kvb.Ab12Cd.tmp"})
    dir_.Write(name, junk);
  ASSERT_EQ(Cat({"rename", cat_, "B", "X"}).Status, 0);
  EXPECT_EQ(Entries(),
            (std::set<std::string>{"cat.kvb", ".cat.kvb.notes.tmp", ".cat.kvb.Ab12Cd.tmp.keep",
                                   ".other.kvb.Ab12Cd.tmp"}));
}

// A folder that refuses new files, or a read-only file system, is named as
// what refused the change.
TEST_F(ReplaceTest, WhatRefusedIsNamed) {
  if (::geteuid() == 0 && ::access("/usr/sbin/runuser", X_OK) != 0) {
    GTEST_SKIP() << "root passes every permission and runuser is missing";
  }
  const fs::path shared = data_.Path() / "locked";
  fs::create_directories(shared);
  const std::string cat = (shared / "cat.kvb").string();
  fs::copy_file(cat_, cat);
  ASSERT_EQ(::chmod(cat.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 0555), 0);
  ASSERT_EQ(::chmod(data_.Path().c_str(), 0755), 0);
  std::string command = std::string(KVBCAT_PATH) + " rename " + clitest::Quoted(cat) + " B X";
  if (::geteuid() == 0) {
    command = "runuser -u nobody -- " + command;
    // nobody must reach the folder: every folder above it open to all.
    for (fs::path up = data_.Path(); up != up.parent_path(); up = up.parent_path()) {
      if ((fs::status(up).permissions() & fs::perms::others_exec) == fs::perms::none) {
        ::chmod(shared.c_str(), 0755);
        GTEST_SKIP() << up << " is closed to other users";
      }
    }
  }
  const std::string err = io_.File("refused.err");
  const int raw = std::system((command + " 2>" + clitest::Quoted(err)).c_str());
  ::chmod(shared.c_str(), 0755);
  EXPECT_EQ(WEXITSTATUS(raw), 1);
  EXPECT_EQ(clitest::FileText(err), "kvbcat: cannot change " + cat +
                                        ": cannot make the lock file " + cat +
                                        ".lock: the folder " + shared.string() +
                                        " does not let you make files in it (a change writes the "
                                        "new catalogue beside the old one): permission denied\n");
}

}  // namespace
}  // namespace kvb::cat
