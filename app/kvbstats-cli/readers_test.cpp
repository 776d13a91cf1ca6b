// The reading programs (kvbstats-cli with its export, and kvbfind) as a user
// who only reads meets them: read-only catalogues, several readers beside a
// writer, the reasons of refused opens, damaged data sets, and a catalogue
// cut while it is read.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/form_testing.h"
#include "store/kvb32.h"
#include "testing/program_testing.h"
#include "testing/testing.h"
#include "writer/kvbwriter.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

namespace kvb {
namespace {

using clitest::Lines;
using clitest::Outcome;
using clitest::Quoted;

class ReadersTest : public ::testing::Test {
 protected:
  std::string Save(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = data_.File(name);
    EXPECT_TRUE(writer::SaveNewFile(path, bytes)) << path;
    return path;
  }
  Outcome Stats(const Lines& args, const std::string& tag = "stats") {
    return clitest::RunProgram(KVBSTATS_CLI_PATH, args, io_, tag);
  }
  Outcome Find(const Lines& args, const std::string& tag = "find") {
    return clitest::RunProgram(KVBFIND_PATH, args, io_, tag);
  }

  testutil::TempDir data_;
  testutil::TempDir io_;
};

TEST_F(ReadersTest, ReadOnlyCatalogueIsReadByEveryReader) {
  const std::string path = Save("ro.kvb", formtest::SmallDataSet().Take());
  std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                         std::filesystem::perms::group_read |
                                         std::filesystem::perms::others_read);
  const Outcome report = Stats({path});
  EXPECT_EQ(report.Status, 0) << report.Err;
  EXPECT_EQ(report.OutLines().at(1), "Files: 3");
  const Outcome json = Stats({"--json", path}, "json");
  EXPECT_EQ(json.Status, 0) << json.Err;
  EXPECT_NE(json.Out.find("\"walk\":{\"code\":9,\"name\":\"KVB_NO_MORE\""), std::string::npos);
  const Outcome found = Find({"--name", "*.txt", path});
  EXPECT_EQ(found.Status, 0) << found.Err;
  EXPECT_EQ(found.OutLines().size(), 2u);
}

// Problems go to standard error right after the output of their data set, so
// that one stream holding both reads in order; each says what and why.
TEST_F(ReadersTest, ReasonsFollowTheirDataSetInOneStream) {
  const std::string good = Save("good.kvb", formtest::SmallDataSet().Take());
  const std::string missing = data_.File("missing.kvb");
  const std::string folder = data_.File("folder.kvb");
  std::filesystem::create_directory(folder);
  const std::string empty = data_.Write("empty.kvb", {});
  // Cut after its second file, where a zero byte follows, as a cut copy may end.
  std::vector<std::uint8_t> cutBytes = formtest::SmallDataSet().Take();
  cutBytes.resize(cutBytes.size() - 2 - 19);  // the end marks and the record of "readme"
  const auto badOffset = static_cast<std::uint32_t>(cutBytes.size());
  cutBytes.push_back(0x00);
  const std::string cut = data_.Write("cut.kvb", cutBytes);

  const std::string both = io_.File("both");
  std::string command = Quoted(KVBSTATS_CLI_PATH);
  for (const std::string& p : {good, missing, folder, empty, cut}) command += " " + Quoted(p);
  command += " <" + std::string(clitest::kNoInput) + " >" + Quoted(both) + " 2>&1";
  const int raw = std::system(clitest::ShellLine(command).c_str());
  ASSERT_TRUE(clitest::ExitedNormally(raw));
  EXPECT_EQ(clitest::ExitStatus(raw), 1);

  Lines lines;
  {
    std::istringstream in(clitest::FileText(both));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  const auto after = [&](const std::string& path) {
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
      if (lines[i] == "== " + path) return lines[i + 1];
    }
    return std::string("(no == line)");
  };
  EXPECT_EQ(after(missing),
            "kvbstats-cli: " + missing + ": cannot open: no such file (KVB_NOT_OPEN)");
  EXPECT_EQ(after(folder), "kvbstats-cli: " + folder +
                               ": cannot open: is a folder, not a data set (KVB_NOT_OPEN)");
  EXPECT_EQ(after(empty), "kvbstats-cli: " + empty + ": cannot open: empty file (KVB_MAP_FAILED)");
  // The report stays as the window shows it; the damage is said after it,
  // before the status line.
  EXPECT_EQ(after(cut), "Files: 2");
  ASSERT_GE(lines.size(), 2u);
  const std::string damaged = "kvbstats-cli: " + cut + ": damaged record at offset " +
                              std::to_string(badOffset) +
                              " (byte 0x00): the figures cover the records before it";
  EXPECT_EQ(lines[lines.size() - 2], damaged);

  // The export says the same and fails the same way.
  const Outcome json = Stats({"--json", cut}, "json");
  EXPECT_EQ(json.Status, 1);
  EXPECT_NE(json.Out.find("\"walk\":{\"code\":10,\"name\":\"KVB_BAD_RECORD\",\"bad_offset\":" +
                          std::to_string(badOffset) + ",\"bad_byte\":0}"),
            std::string::npos)
      << json.Out;
  EXPECT_EQ(json.Err, damaged + "\n");
  const Outcome csv = Stats({"--csv", missing}, "csv");
  EXPECT_EQ(csv.Status, 1);
  EXPECT_NE(csv.Out.find(",open,,text,cannot open: no such file\n"), std::string::npos) << csv.Out;

  const Outcome find = Find({missing, good});
  EXPECT_EQ(find.Status, 0);
  EXPECT_EQ(find.Err, "kvbfind: " + missing + ": cannot open: no such file (KVB_NOT_OPEN)\n");

  const Outcome noFolder = Stats({"-kvbdir", data_.File("nowhere")}, "nowhere");
  EXPECT_EQ(noFolder.Status, 1);
  EXPECT_EQ(noFolder.Err,
            "kvbstats-cli: the folder " + data_.File("nowhere") + " does not exist\n");
}

#ifndef _WIN32

// As a user who may not write the catalogue (nobody, when the tests run as
// root), with three readers at once while a writer holds the data set's lock.
TEST_F(ReadersTest, ThreeReadersBesideAWriterAsAnotherUser) {
  const std::string path = Save("shared.kvb", formtest::SmallDataSet().Take());
  TKvbHandle* writer = nullptr;
  ASSERT_EQ(KvbOpen(writer, path.c_str(), 0), KVB_OK);
  TKvbHandle* second = nullptr;
  ASSERT_EQ(KvbOpen(second, path.c_str(), 0), KVB_NOT_OPEN) << "the writer holds the lock";
  ::chmod(io_.Path().c_str(), 0777);  // where the other user writes its output

  const std::string as =
      ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  const auto run = [&](const std::string& program, const std::string& args,
                       const std::string& tag) {
    return as + Quoted(program) + " " + args + " >" + Quoted(io_.File(tag + ".out")) + " 2>" +
           Quoted(io_.File(tag + ".err")) + "; echo $? >" + Quoted(io_.File(tag + ".rc"));
  };
  const std::string command = "(" + run(KVBFIND_PATH, "--name '*.txt' " + Quoted(path), "find") +
                              ") & (" + run(KVBSTATS_CLI_PATH, Quoted(path), "report") + ") & (" +
                              run(KVBSTATS_CLI_PATH, "--json " + Quoted(path), "json") + ") & wait";
  ASSERT_EQ(std::system(command.c_str()), 0);
  for (const std::string tag : {"find", "report", "json"}) {
    SCOPED_TRACE(tag);
    EXPECT_EQ(clitest::FileText(io_.File(tag + ".rc")), "0\n");
    EXPECT_EQ(clitest::FileText(io_.File(tag + ".err")), "");
  }
  EXPECT_NE(clitest::FileText(io_.File("report.out")).find("Files: 3\n"), std::string::npos);
  KvbClose(writer);
}

// A long kvbfind whose catalogue is cut half way: the program is held up on
// its full output pipe early in the walk, the file is cut, and the rest of
// its output is read. It must end with the message and status 1, not a signal,
// and every line it wrote must be whole.
TEST_F(ReadersTest, CatalogueCutUnderALongSearch) {
  writer::DataSetBuilder b;
  b.Disc();
  b.Folder("a rather long folder name, so that every hit makes a long line");
  constexpr int kFiles = 60000;
  for (int i = 0; i < kFiles; ++i) b.File("file" + std::to_string(i) + ".dat", 100);
  b.EndFolder();
  b.EndDisc();
  const std::string path = Save("long.kvb", b.Take());
  const auto size = std::filesystem::file_size(path);

  const std::string err = io_.File("cut.err");
  const std::string command =
      Quoted(KVBFIND_PATH) + " --files " + Quoted(path) + " 2>" + Quoted(err);
  std::FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[512];
  for (int i = 0; i < 100; ++i) ASSERT_NE(std::fgets(line, sizeof line, pipe), nullptr);
  // It has written at most a pipe and a buffer full (some 70 KB, about a
  // thousand hits): far from the middle of the catalogue.
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size / 2)), 0);
  std::size_t lines = 100;
  std::string last;
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    ++lines;
    last = line;
  }
  const int raw = ::pclose(pipe);
  ASSERT_TRUE(WIFEXITED(raw)) << "ended by signal " << (WIFSIGNALED(raw) ? WTERMSIG(raw) : 0);
  EXPECT_EQ(WEXITSTATUS(raw), 1);
  EXPECT_EQ(clitest::FileText(err), "kvbfind: " + path +
                                        ": the data set changed while it was read: the search "
                                        "stopped there (KVB_CHANGED)\n");
  EXPECT_GT(lines, 1000u);
  EXPECT_LT(lines, static_cast<std::size_t>(kFiles));
  EXPECT_NE(last.find("\t100\t100 b\t"), std::string::npos) << "a whole last line: " << last;
}

#endif  // _WIN32

#ifndef _WIN32
// Runs `program` with `args`, its standard output a pipe whose reader is
// already gone and SIGPIPE ignored, as a caller that ignores it leaves it;
// standard error goes to `err`. Gives the exit status.
int RunIntoClosedPipe(const std::string& program, const Lines& args, const std::string& err) {
  int ends[2];
  if (::pipe(ends) != 0) return -1;
  ::close(ends[0]);
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    std::signal(SIGPIPE, SIG_IGN);
    const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (errFd < 0 || ::dup2(ends[1], 1) < 0 || ::dup2(errFd, 2) < 0) ::_exit(127);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(ends[1]);
  int raw = 0;
  if (child < 0 || ::waitpid(child, &raw, 0) != child || !WIFEXITED(raw)) return -1;
  return WEXITSTATUS(raw);
}

// Output that does not arrive is trouble: to a full disk, and into a pipe
// whose reader has gone while SIGPIPE is ignored, every reading program names
// the failed write and exits with 2, however its work went.
TEST_F(ReadersTest, AFailedWriteIsNamedAndExitsWithTwo) {
  const std::string a = Save("a.kvb", formtest::SmallDataSet().Take());
  const std::string b = Save("b.kvb", formtest::SmallDataSet().Take());
  const struct {
    const char* program;
    Lines args;
  } cases[] = {
      {KVBSTATS_CLI_PATH, {a}},        {KVBSTATS_CLI_PATH, {"--csv", a}},
      {KVBFIND_PATH, {a, b}},          {KVBFIND_PATH, {"--json", a, b}},
      {KVBDUPS_PATH, {"--single", a}}, {KVBDIFF_PATH, {"--json", a, b}},
      {KVBDUPS_PATH, {"--help"}},
  };
  const std::string err = io_.File("write.err"), status = io_.File("write.status");
  for (const auto& c : cases) {
    const std::string name = std::filesystem::path(c.program).filename().string();
    std::string command = Quoted(c.program);
    for (const std::string& arg : c.args) command += " " + Quoted(arg);
    const std::string full =
        command + " >/dev/full 2>" + Quoted(err) + "; echo $? >" + Quoted(status);
    ASSERT_EQ(std::system(("sh -c " + Quoted(full)).c_str()), 0) << full;
    EXPECT_EQ(clitest::FileText(status), "2\n") << command;
    EXPECT_EQ(clitest::FileText(err), name + ": cannot write the output: no space left on device\n")
        << command;
    EXPECT_EQ(RunIntoClosedPipe(c.program, c.args, err), 2) << command;
    EXPECT_EQ(clitest::FileText(err), name + ": cannot write the output: broken pipe\n") << command;
  }
}
#endif

}  // namespace
}  // namespace kvb
