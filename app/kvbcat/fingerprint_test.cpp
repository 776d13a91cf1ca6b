// Fingerprints as their users meet them: equal to what the standard tools
// print, a checksum list those tools accept, verify finding a file changed in
// place behind an unchanged size and stamp, unreadable files and a vanished
// folder, and fingerprints that leave every other reader's view alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/program_testing.h"
#include "testing/testing.h"

namespace kvb::cat {
namespace {

namespace fs = std::filesystem;
using clitest::Outcome;
using testutil::ReadAll;
using testutil::TempDir;

bool HaveTool(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs `command` in a shell in `folder`: its output and exit status.
std::pair<std::string, int> Shell(const std::string& folder, const std::string& command,
                                  bool errors = true) {
  const std::string line =
      "cd '" + folder + "' && " + command + (errors ? " 2>&1" : " 2>/dev/null");
  FILE* pipe = ::popen(line.c_str(), "r");
  std::string out;
  char buffer[4096];
  for (std::size_t n; pipe != nullptr && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    out.append(buffer, n);
  }
  const int status = pipe != nullptr ? ::pclose(pipe) : -1;
  return {out, WEXITSTATUS(status)};
}

class FingerprintTest : public ::testing::Test {
 protected:
  Outcome Cat(const clitest::Lines& args, const std::string& tag = "cat") {
    return clitest::RunProgram(KVBCAT_PATH, args, io_, tag);
  }
  // Files around the reads' block size (1 MiB), the empty file and one in a folder.
  std::string Tree() {
    const fs::path root = data_.Path() / "tree";
    fs::create_directories(root / "sub");
    const auto write = [&](const fs::path& path, std::size_t size) {
      std::string bytes(size, '\0');
      for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + 7) % 251);
      std::ofstream(path, std::ios::binary) << bytes;
    };
    write(root / "empty", 0);
    write(root / "small.txt", 5);
    write(root / "sub" / "block.bin", 1u << 20);
    write(root / "sub" / "more.bin", (3u << 20) + 17);
    return root.string();
  }

  TempDir data_;
  TempDir io_;
};

// Every fingerprint equals what xxhsum -H2 and sha256sum print for the same
// file, and the sums list passes sha256sum -c run from the folder.
TEST_F(FingerprintTest, EqualWhatTheChecksumToolsPrint) {
  const std::string tree = Tree();
  const std::string files = "empty small.txt sub/block.bin sub/more.bin";
  const struct {
    const char* Algorithm;
    const char* Tool;
    const char* Check;
  } cases[] = {{"xxh128", "xxhsum -H2", "xxhsum -c"}, {"sha256", "sha256sum", "sha256sum -c"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Algorithm);
    const std::string tool = std::string(c.Tool).substr(0, std::string(c.Tool).find(' '));
    if (!HaveTool(tool)) {
      ADD_FAILURE() << tool << " is missing (scripts/setup installs it)";
      continue;
    }
    const std::string cat = data_.File(std::string(c.Algorithm) + ".kvb");
    const Outcome made =
        Cat({"create", "-o", cat, "--hash=" + std::string(c.Algorithm), "--name", "T", tree});
    ASSERT_EQ(made.Status, 0) << made.Err;
    const Outcome sums = Cat({"sums", cat, "T"}, "sums");
    ASSERT_EQ(sums.Status, 0) << sums.Err;
    EXPECT_EQ(sums.Out, Shell(tree, std::string(c.Tool) + " " + files, false).first);
    const std::string list = data_.File(std::string(c.Algorithm) + ".sums");
    std::ofstream(list) << sums.Out;
    const auto [checked, status] = Shell(tree, std::string(c.Check) + " '" + list + "'");
    EXPECT_EQ(status, 0) << checked;
    const Outcome bagit = Cat({"sums", "--bagit", cat, "T"}, "bagit");
    EXPECT_EQ(bagit.Out.find(std::string(32, 'x')), std::string::npos);
    EXPECT_NE(bagit.Out.find("  data/sub/more.bin\n"), std::string::npos) << bagit.Out;
  }
}

// A file whose bytes change in place, its size and stamp put back, is
// damaged to verify (exit 1) and changed to update; verify never writes the
// catalogue; a vanished folder is trouble (exit 2).
TEST_F(FingerprintTest, VerifyFindsAFileChangedBehindItsSizeAndStamp) {
  const std::string tree = Tree();
  const std::string cat = data_.File("c.kvb");
  ASSERT_EQ(Cat({"create", "-o", cat, "--hash", "--name", "T", tree}).Status, 0);
  const std::vector<std::uint8_t> before = ReadAll(cat);
  const Outcome whole = Cat({"verify", cat, "T", tree}, "whole");
  EXPECT_EQ(whole.Status, 0) << whole.Err;
  EXPECT_EQ(whole.Out, "");
  EXPECT_NE(whole.Err.find("): 4 whole\n"), std::string::npos) << whole.Err;

  const fs::path file = fs::path(tree) / "sub" / "more.bin";
  struct stat was {};
  ASSERT_EQ(::stat(file.c_str(), &was), 0);
  {
    std::fstream edit(file, std::ios::in | std::ios::out | std::ios::binary);
    edit.seekp(2u << 20);
    edit.put('!');
  }
  const struct timespec times[2] = {was.st_atim, was.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);

  const Outcome damaged = Cat({"verify", cat, "T", tree}, "damaged");
  EXPECT_EQ(damaged.Status, 1) << damaged.Err;
  EXPECT_EQ(damaged.Out.rfind("damaged\tsub/more.bin\t", 0), 0u) << damaged.Out;
  const Outcome csv = Cat({"verify", "--csv", cat, "T", tree}, "csv");
  EXPECT_EQ(csv.OutLines().at(0),
            "result,path,recorded_bytes,found_bytes,recorded_time,found_time,detail");
  EXPECT_EQ(ReadAll(cat), before) << "verify changed the catalogue";

  fs::rename(tree, tree + ".gone");
  const Outcome gone = Cat({"verify", cat, "T", tree}, "gone");
  EXPECT_EQ(gone.Status, 2);
  EXPECT_NE(gone.Err.find(tree), std::string::npos) << gone.Err;
  const Outcome noDisc = Cat({"verify", cat, "Nope", tree + ".gone"}, "nodisc");
  EXPECT_EQ(noDisc.Status, 2);
  EXPECT_NE(noDisc.Err.find("no disc Nope"), std::string::npos) << noDisc.Err;
  EXPECT_EQ(ReadAll(cat), before);
}

// A file nobody may read, verified by an ordinary user: unreadable, with
// the system's reason, and the rest still checked.
TEST_F(FingerprintTest, VerifyNamesAnUnreadableFileWithTheReason) {
  if (::geteuid() != 0 || !HaveTool("runuser")) GTEST_SKIP() << "needs root and runuser";
  const std::string tree = Tree();
  const std::string cat = data_.File("c.kvb");
  ASSERT_EQ(Cat({"create", "-o", cat, "--hash", "--name", "T", tree}).Status, 0);
  fs::permissions(data_.Path(),
                  fs::perms::all & ~fs::perms::others_write & ~fs::perms::group_write);
  fs::permissions(io_.Path(), fs::perms::all);
  fs::permissions(fs::path(tree) / "small.txt", fs::perms::none);
  const auto [out, status] =
      Shell(io_.Path().string(), std::string("runuser -u nobody -- ") + KVBCAT_PATH + " verify '" +
                                     cat + "' T '" + tree + "'");
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("unreadable\tsmall.txt\tpermission denied\n"), std::string::npos) << out;
  EXPECT_NE(out.find("): 3 whole, 1 unreadable\n"), std::string::npos) << out;
}

// Fingerprints leave kvbfind's view as it was, and a change of another disc
// keeps them byte for byte.
TEST_F(FingerprintTest, InvisibleToReadersAndKeptByChangesOfOtherDiscs) {
  const std::string tree = Tree();
  const std::string plain = data_.File("plain.kvb"), printed = data_.File("printed.kvb");
  ASSERT_EQ(Cat({"create", "-o", plain, "--name", "T", tree, "--name", "U", tree}).Status, 0);
  ASSERT_EQ(
      Cat({"create", "-o", printed, "--hash", "--name", "T", tree, "--name", "U", tree}).Status, 0);
  const Outcome a = clitest::RunProgram(KVBFIND_PATH, {"--csv", plain}, io_, "a");
  const Outcome b = clitest::RunProgram(KVBFIND_PATH, {"--csv", printed}, io_, "b");
  EXPECT_EQ(a.Status, 0) << a.Err;
  // Each hit as a reader sees it: all but the catalogue's name and the offsets.
  const auto seen = [](const Outcome& found) {
    std::vector<std::string> hits;
    for (const std::string& line : found.OutLines()) {
      std::vector<std::string> cells;
      std::stringstream row(line);
      for (std::string cell; std::getline(row, cell, ',');) cells.push_back(cell);
      cells.erase(cells.begin() + 3, cells.begin() + 5);
      cells.erase(cells.begin());
      hits.push_back(testing::PrintToString(cells));
    }
    return hits;
  };
  EXPECT_EQ(seen(a), seen(b));
  EXPECT_EQ(seen(a).size(), 11u);

  const Outcome before = Cat({"sums", printed, "T"}, "before");
  ASSERT_EQ(Cat({"rename", printed, "U", "V"}).Status, 0);
  EXPECT_EQ(Cat({"sums", printed, "T"}, "after").Out, before.Out);
  EXPECT_EQ(Cat({"sums", printed, "V"}, "v").Out, before.Out);

  // Catalogued again without --hash, a fingerprinted disc keeps its kind of fingerprints.
  ASSERT_EQ(Cat({"update", printed, "V", tree}, "update").Status, 0);
  const Outcome updated = Cat({"sums", printed, "V"}, "updated");
  EXPECT_EQ(updated.Status, 0) << updated.Err;
  EXPECT_EQ(updated.Out, before.Out);
}

}  // namespace
}  // namespace kvb::cat
