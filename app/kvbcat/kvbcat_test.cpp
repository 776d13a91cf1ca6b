// kvbcat as its users meet it: a catalogue kept over several changes, what
// is refused, and a catalogue that is never lost: the changer killed at any
// moment, a full disk, a file size limit, two changers at once.
#include "app/kvbcat/kvbcat.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "maintain/source.h"
#include "store/platform_change.h"
#include "testing/program_testing.h"
#include "testing/testing.h"

namespace kvb::cat {
namespace {

namespace fs = std::filesystem;
using clitest::Lines;
using clitest::Outcome;
using testutil::ReadAll;
using testutil::TempDir;

class KvbcatTest : public ::testing::Test {
 protected:
  Outcome Cat(const Lines& args, const std::string& tag = "cat") {
    return clitest::RunProgram(KVBCAT_PATH, args, io_, tag);
  }
  // A folder of `files` small files in `subfolders` folders.
  std::string Folder(const std::string& name, int files, int subfolders = 1) {
    const fs::path root = data_.Path() / "folders" / name;
    for (int f = 0; f < files; ++f) {
      const fs::path folder = root / ("sub" + std::to_string(f % subfolders));
      fs::create_directories(folder);
      std::ofstream(folder / ("file" + std::to_string(f) + ".txt")) << std::string(f % 7, 'x');
    }
    fs::create_directories(root);
    return root.string();
  }
  std::vector<std::string> DiscNames(const std::string& path) {
    maintain::Source source;
    std::string error;
    EXPECT_TRUE(source.Open(path, error)) << error;
    EXPECT_TRUE(source.Whole()) << source.Problem();
    std::vector<std::string> names;
    for (std::size_t d = 0; d < source.Discs().size(); ++d) names.push_back(source.DiscLabel(d));
    return names;
  }
  std::size_t EntriesIn(const fs::path& folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++count;
    return count;
  }

  TempDir data_;
  TempDir io_;
};

// The worked example of the README: create, add, update with its summary,
// rename, remove; then the discs as a script reads them, and check.
TEST_F(KvbcatTest, KeepingACatalogue) {
  const std::string cat = data_.File("discs.kvb");
  const std::string photos = Folder("photos", 3);
  ASSERT_EQ(Cat({"create", "-o", cat, "--name", "Photos", photos}).Status, 0);
  const Outcome added = Cat({"add", cat, Folder("music", 2)});
  EXPECT_EQ(added.Status, 0) << added.Err;
  EXPECT_EQ(added.Err.rfind("kvbcat: added 2 files (", 0), 0u) << added.Err;
  EXPECT_EQ(DiscNames(cat), (std::vector<std::string>{"Photos", "music"}));

  std::ofstream(fs::path(photos) / "sub0" / "new.jpg") << "new";
  fs::remove(fs::path(photos) / "sub0" / "file0.txt");
  const Outcome updated = Cat({"update", cat, "Photos", photos});
  EXPECT_EQ(updated.Status, 0) << updated.Err;
  EXPECT_EQ(updated.Out,
            "== Photos (disc 1 -> 1)\n"
            "removed\tsub0/file0.txt\t0\t" +
                updated.OutLines().at(1).substr(updated.OutLines().at(1).rfind('\t') + 1) + "\n" +
                updated.OutLines().at(2) + "\n" + updated.OutLines().at(3) + "\n" +
                updated.OutLines().at(4) + "\n");
  EXPECT_EQ(updated.OutLines().at(2).rfind("added\tsub0/new.jpg\t3\t", 0), 0u) << updated.Out;

  EXPECT_EQ(Cat({"rename", cat, "#2", "M\xC3\xBAsica"}).Status, 0);
  EXPECT_EQ(DiscNames(cat), (std::vector<std::string>{"Photos", "M\xC3\xBAsica"}));
  const Outcome json = Cat({"discs", "--json", cat}, "json");
  EXPECT_EQ(json.Status, 0) << json.Err;
  ASSERT_EQ(json.OutLines().size(), 2u);
  EXPECT_NE(json.OutLines()[1].find("\"disc\":2,\"name\":\"M\xC3\xBAsica\",\"files\":2,"),
            std::string::npos)
      << json.Out;
  const std::string music = (data_.Path() / "folders" / "music").string();
  EXPECT_NE(json.OutLines()[1].find("\"folder\":\"" + music + "\""), std::string::npos) << json.Out;

  EXPECT_EQ(Cat({"remove", cat, "Photos"}).Status, 0);
  EXPECT_EQ(DiscNames(cat), (std::vector<std::string>{"M\xC3\xBAsica"}));
  const Outcome check = Cat({"check", cat}, "check");
  EXPECT_EQ(check.Status, 0);
  EXPECT_EQ(check.Out, cat + ": whole: 1 disc, 1 folder, 2 files\n");
  EXPECT_EQ(EntriesIn(data_.Path()), 2u) << "nothing left beside the catalogue";
}

// Names a disc cannot hold are refused on the command line as in the
// explorer (maintain says why), and nothing is written.
TEST_F(KvbcatTest, RefusedDiscNames) {
  const std::string folder = Folder("photos", 1);
  const std::string cat = data_.File("discs.kvb");
  const struct {
    std::string Name;
    std::string Why;
  } cases[] = {
      {"a\tb", "a disc's name cannot hold a tab"},
      {"a\nb", "a disc's name cannot hold a newline"},
      {std::string(160, 'n'), "a disc's name holds at most 159 characters; this one has 160"},
  };
  for (const auto& c : cases) {
    const Outcome created = Cat({"create", "-o", cat, "--name", c.Name, folder});
    EXPECT_EQ(created.Status, 1);
    EXPECT_EQ(created.Err,
              "kvbcat: " + folder + ": \"" + c.Name + "\" cannot name a disc: " + c.Why + "\n");
    EXPECT_FALSE(fs::exists(cat));
  }
  // An empty --name is a usage error; an empty new name is refused by maintain.
  EXPECT_EQ(Cat({"create", "-o", cat, "--name", "", folder}).Status, 2);
  ASSERT_EQ(Cat({"create", "-o", cat, folder}).Status, 0);
  const Outcome empty = Cat({"rename", cat, "#1", ""});
  EXPECT_EQ(empty.Status, 1);
  EXPECT_EQ(empty.Err, "kvbcat: \"\" cannot name a disc: a disc's name cannot be empty\n");
  const Outcome tab = Cat({"rename", cat, "photos", "x\ty"});
  EXPECT_EQ(tab.Err, "kvbcat: \"x\ty\" cannot name a disc: a disc's name cannot hold a tab\n");
  EXPECT_EQ(DiscNames(cat), (std::vector<std::string>{"photos"}));
}

// kvbfind and kvbcat say the same of a disc: a disc without a name or label
// has null for them in JSON; kvbcat shows the stand-in "Disc N" to people, and
// takes it as the disc's reference.
TEST_F(KvbcatTest, KvbfindAndKvbcatAgreeOnADisc) {
  const std::string cat = data_.File("discs.kvb");
  ASSERT_EQ(Cat({"create", "-o", cat, "--name", "Named", Folder("one", 1)}).Status, 0);
  ASSERT_EQ(Cat({"add", cat, "--name", "Gone", Folder("two", 1)}).Status, 0);
  // Another writer's disc: no printable name at the start of its data.
  std::uint32_t nameAt = 0;
  {
    maintain::Source source;
    std::string error;
    ASSERT_TRUE(source.Open(cat, error)) << error;
    nameAt = source.Discs()[1].Begin + 1;
  }
  std::vector<std::uint8_t> bytes = ReadAll(cat);
  bytes[nameAt] = 0x01;
  std::ofstream(cat, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));

  const Outcome find = clitest::RunProgram(KVBFIND_PATH, {"--discs", "--json", cat}, io_, "find");
  const Outcome discs = Cat({"discs", "--json", cat}, "discs");
  ASSERT_EQ(find.OutLines().size(), 2u) << find.Out << find.Err;
  ASSERT_EQ(discs.OutLines().size(), 2u) << discs.Out << discs.Err;
  const auto has = [](const std::string& line, const std::string& part) {
    return line.find(part) != std::string::npos;
  };
  EXPECT_TRUE(has(find.OutLines()[0], "\"disc_name\":\"Named\"")) << find.Out;
  EXPECT_TRUE(has(discs.OutLines()[0], "\"name\":\"Named\"")) << discs.Out;
  EXPECT_TRUE(has(find.OutLines()[1], "\"disc_name\":null")) << find.Out;
  EXPECT_TRUE(has(discs.OutLines()[1], "\"name\":null")) << discs.Out;
  // Whatever the volume's label, both say the same, and never "" for none.
  const auto label = [](const std::string& line) {
    const std::size_t at = line.find("\"label\":");
    return at == std::string::npos ? std::string("(none)")
                                   : line.substr(at, line.find(',', at) - at);
  };
  const Lines found = find.OutLines(), listed = discs.OutLines();
  for (std::size_t d = 0; d < 2; ++d) {
    EXPECT_EQ(label(found[d]), label(listed[d]));
    EXPECT_NE(label(found[d]), "\"label\":\"\"") << found[d];
  }

  const Outcome shown = Cat({"discs", cat}, "shown");
  ASSERT_EQ(shown.OutLines().size(), 3u) << shown.Out;
  EXPECT_EQ(shown.OutLines()[2].rfind("2\tDisc 2\t", 0), 0u) << shown.Out;
  EXPECT_EQ(Cat({"rename", cat, "Disc 2", "Found"}).Status, 0);
  EXPECT_EQ(DiscNames(cat), (std::vector<std::string>{"Named", "Found"}));
}

TEST_F(KvbcatTest, UsageErrors) {
  const struct {
    Lines args;
    const char* error;
  } cases[] = {
      {{}, "a verb is needed"},
      {{"frobnicate"}, "unknown verb frobnicate"},
      {{"create", "dir"}, "create needs -o OUT.kvb"},
      {{"add", "-o", "x.kvb", "cat.kvb", "dir"}, "add takes no -o"},
      {{"add", "cat.kvb"}, "add takes at least 2 operands; 1 given"},
      {{"rename", "cat.kvb", "A"}, "rename takes 3 operands; 2 given"},
      {{"add", "--name", "N", "cat.kvb", "dir"}, "--name names the disc of the DIR that follows"},
      {{"create", "-o", "x.kvb", "dir", "--name", "N"}, "--name N names no DIR"},
      {{"discs", "--json", "--csv", "a.kvb"}, "--json and --csv exclude each other"},
      {{"remove", "--dry-run", "a.kvb", "A"}, "only update takes --dry-run"},
      {{"check", "--salvage", "a.kvb"}, "check changes nothing"},
  };
  for (const auto& c : cases) {
    const Outcome o = Cat(c.args);
    EXPECT_EQ(o.Status, 2) << c.error;
    EXPECT_EQ(o.Out, "");
    EXPECT_NE(o.Err.find(c.error), std::string::npos) << o.Err;
    EXPECT_EQ(o.Err.substr(o.Err.size() - 13), "(see --help)\n") << o.Err;
    EXPECT_EQ(o.Err.find("(see --help) (see"), std::string::npos) << o.Err;
  }
}

// Killed at any moment of a change, the catalogue is the old one or the new
// one, whole.
TEST_F(KvbcatTest, KilledAtAnyMomentTheCatalogueIsWhole) {
  const std::string cat = data_.File("big.kvb");
  ASSERT_EQ(Cat({"create", "-o", cat, Folder("first", 50)}).Status, 0);
  const std::vector<std::uint8_t> before = ReadAll(cat);
  const std::string folder = Folder("many", 3000, 40);
  std::mt19937 random(11);
  int sawNew = 0;
  for (int round = 0; round < 12; ++round) {
    const pid_t child = ::fork();
    if (child == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);
      ::execl(KVBCAT_PATH, KVBCAT_PATH, "add", "--same-name", cat.c_str(), folder.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 60000));
    ::kill(child, SIGKILL);
    int raw = 0;
    ::waitpid(child, &raw, 0);
    const std::vector<std::string> names = DiscNames(cat);
    ASSERT_TRUE(names.size() == 1u + sawNew || names.size() == 2u + sawNew) << names.size();
    if (names.size() == 2u + sawNew) ++sawNew;
  }
  // Whatever was killed, the first disc is the one written before.
  maintain::Source source;
  std::string error;
  ASSERT_TRUE(source.Open(cat, error));
  const maintain::ByteRun first = source.Discs()[0];
  maintain::Source old;
  const std::string oldPath = data_.Write("before.kvb", before);
  ASSERT_TRUE(old.Open(oldPath, error));
  EXPECT_TRUE(std::equal(source.Map().View() + first.Begin, source.Map().View() + first.End,
                         old.Map().View() + old.Discs()[0].Begin));
}

// A full disk or a file size limit stops a change with the reason; the
// catalogue is as it was and nothing is left beside it.
TEST_F(KvbcatTest, FullDiskOrSizeLimitLeavesTheCatalogueAsItWas) {
  const std::string folder = Folder("many", 4000, 40);
  // A small file system of our own, where the system lets us make one.
  const fs::path small = data_.Path() / "small";
  fs::create_directories(small);
  const bool mounted = ::mount("kvbtest", small.c_str(), "tmpfs", 0, "size=64k") == 0;
  if (mounted) {
    const std::string cat = (small / "cat.kvb").string();
    ASSERT_EQ(Cat({"create", "-o", cat, Folder("few", 2)}).Status, 0);
    const std::vector<std::uint8_t> before = ReadAll(cat);
    const Outcome full = Cat({"add", cat, folder});
    EXPECT_EQ(full.Status, 1);
    EXPECT_NE(full.Err.find("kvbcat: cannot change " + cat + ": no space left on device"),
              std::string::npos)
        << full.Err;
    EXPECT_EQ(ReadAll(cat), before);
    EXPECT_EQ(EntriesIn(small), 1u);
    ::umount(small.c_str());
  }

  const std::string cat = data_.File("limited.kvb");
  ASSERT_EQ(Cat({"create", "-o", cat, Folder("few", 2)}).Status, 0);
  const std::vector<std::uint8_t> before = ReadAll(cat);
  const pid_t child = ::fork();
  if (child == 0) {
    const rlimit limit{64 * 1024, 64 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const int errFile = ::open(io_.File("limit.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(errFile, 2);
    ::execl(KVBCAT_PATH, KVBCAT_PATH, "add", cat.c_str(), folder.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int raw = 0;
  ::waitpid(child, &raw, 0);
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 1);
  EXPECT_EQ(clitest::FileText(io_.File("limit.err")),
            "kvbcat: cannot change " + cat + ": file size limit exceeded\n");
  EXPECT_EQ(ReadAll(cat), before);
  if (!mounted) GTEST_SKIP() << "no tmpfs could be mounted here: the full disk was not tried";
}

// Two changes at once: each waits for the other, and neither is lost; with
// --no-wait the second is refused, and says so.
TEST_F(KvbcatTest, TwoChangersLoseNothing) {
  const std::string cat = data_.File("shared.kvb");
  ASSERT_EQ(Cat({"create", "-o", cat, Folder("first", 2)}).Status, 0);
  const std::string a = Folder("a", 2000, 20), b = Folder("b", 2000, 20);
  Outcome first, second;
  std::thread other([&] { first = Cat({"add", cat, a}, "first"); });
  second = Cat({"add", cat, b}, "second");
  other.join();
  EXPECT_EQ(first.Status, 0) << first.Err;
  EXPECT_EQ(second.Status, 0) << second.Err;
  std::vector<std::string> names = DiscNames(cat);
  std::sort(names.begin() + 1, names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"first", "a", "b"}));

  platform::ChangeLock held;
  ASSERT_TRUE(held.Acquire(cat, false));
  const Outcome refused = Cat({"remove", "--no-wait", cat, "a"}, "refused");
  EXPECT_EQ(refused.Status, 1);
  EXPECT_EQ(refused.Err, "kvbcat: " + cat + " is being changed by another program\n");
}

}  // namespace
}  // namespace kvb::cat
