#include "app/kvbstats-cli/kvbstats_cli.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/HeapCount.h"
#include "store/platform.h"
#include "tools/kvbwriter.h"
#include "tools/testing.h"

namespace kvb::cli {
namespace {

using Lines = std::vector<std::string>;

TEST(EscapeControlBytesTest, WritesControlBytesAsHex) {
  const struct {
    std::string text, shown;
  } cases[] = {
      {"", ""},
      {"plain text: 1.50 Kb", "plain text: 1.50 Kb"},
      {"\x1b[31mred", "\\x1B[31mred"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\t\n\r\x1f", "\\x09\\x0A\\x0D\\x1F"},
      {"\x7f", "\\x7F"},
      {"\x80\xC4\xFF ~", "\x80\xC4\xFF ~"},  // 8-bit text passes
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeControlBytes(c.text), c.shown) << c.shown;
}

TEST(ParseOptionsTest, Cases) {
  const struct {
    Lines args;
    bool ok;
    bool help;
    Lines dataSets;
  } cases[] = {
      {{}, true, false, {}},
      {{"-kvbdir", "/d"}, true, false, {}},
      {{"-KVBDIR", "-looks-like-an-option", "a.kvb"}, true, false, {"a.kvb"}},
      {{"a.kvb", "-kvbdir", "/d", "b.kvb"}, true, false, {"a.kvb", "b.kvb"}},
      {{"--help"}, true, true, {}},
      {{"-", "--", "-kvbdir", "--help"}, true, false, {"-", "-kvbdir", "--help"}},
      {{"-kvbdir"}, false, false, {}},
      {{"a.kvb", "--bogus"}, false, false, {}},
  };
  for (const auto& c : cases) {
    Options options;
    std::string error;
    const bool ok = ParseOptions(c.args, options, error);
    ASSERT_EQ(ok, c.ok) << ::testing::PrintToString(c.args);
    if (!ok) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_EQ(options.Help, c.help);
    EXPECT_EQ(options.DataSets, c.dataSets);
  }
}

// ---- The built program ---------------------------------------------------------

struct Outcome {
  int status;
  std::string out;
  std::string err;
  Lines OutLines() const {
    Lines lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

#ifdef _WIN32
// For cmd.exe: no argument of these tests holds a double quote.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }
constexpr const char* kNoInput = "NUL";
// cmd takes the outermost quotes off a line that starts with one.
std::string ShellLine(const std::string& command) { return "\"" + command + "\""; }
int ExitStatus(int raw) { return raw; }
#else
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}
constexpr const char* kNoInput = "/dev/null";
std::string ShellLine(const std::string& command) { return command; }
int ExitStatus(int raw) {
  EXPECT_TRUE(WIFEXITED(raw)) << raw;
  return WEXITSTATUS(raw);
}
#endif

class CliTest : public ::testing::Test {
 protected:
  Outcome Run(const Lines& args, const std::string& program = KVBSTATS_CLI_PATH) {
    std::string command = Quoted(program);
    for (const std::string& arg : args) command += " " + Quoted(arg);
    const std::string out = io_.File("stdout"), err = io_.File("stderr");
    command += std::string(" <") + kNoInput + " >" + Quoted(out) + " 2>" + Quoted(err);
    const int status = ExitStatus(std::system(ShellLine(command).c_str()));
    const auto text = [](const std::string& path) {
      const std::vector<std::uint8_t> bytes = testing::ReadAll(path);
      std::string read(bytes.begin(), bytes.end());
#ifdef _WIN32
      // The program's streams are in text mode there: every line ends in "\r\n".
      for (std::size_t at = 0; (at = read.find("\r\n", at)) != std::string::npos;)
        read.erase(at, 1);
#endif
      return read;
    };
    return Outcome{status, text(out), text(err)};
  }

  std::string Save(const std::string& name, const writer::DataSetBuilder& builder) {
    const std::string path = data_.File(name);
    EXPECT_TRUE(writer::SaveNewFile(path, builder.Bytes())) << path;
    return path;
  }
  std::string Dir() const { return data_.Path().string(); }

  testing::TempDir data_;
  testing::TempDir io_;
};

writer::DataSetBuilder ThreeFiles() {
  writer::DataSetBuilder b;
  b.Disc();
  b.Folder("docs");
  b.File("a.txt", 1000);
  b.File("B.TXT", 2000);
  b.File("readme", 0);
  b.EndFolder();
  b.EndDisc();
  return b;
}

const std::regex kStatusLine("DeltaMem=-?[0-9]+   DeltaTime=[0-9]+ms");

TEST_F(CliTest, RunsTheGivenDataSetsInOrderAndNamesAFailedOpen) {
  const std::string good = Save("good.kvb", ThreeFiles());
  const std::string bad = data_.Write("bad.kvb", std::vector<std::uint8_t>(300, 'x'));
  const std::string empty = Save("empty.kvb", writer::DataSetBuilder());

  const Outcome run = Run({good, bad, empty});

  EXPECT_EQ(run.status, 1);
  const Lines lines = run.OutLines();
  ASSERT_EQ(lines.size(), 1u + 13u + 1u + 2u + 3u) << run.out;
  EXPECT_EQ(lines[0], "== " + good);
  EXPECT_EQ(lines[1], "Files: 3");
  EXPECT_EQ(lines[13], "   : 1");
  EXPECT_TRUE(std::regex_match(lines[14], kStatusLine)) << lines[14];
  EXPECT_EQ(lines[15], "== " + bad);
  EXPECT_TRUE(std::regex_match(lines[16], kStatusLine)) << lines[16];
  EXPECT_NE(lines[16].find("   DeltaTime=0ms"), std::string::npos) << lines[16];
  EXPECT_EQ(lines[17], "== " + empty);
  EXPECT_EQ(lines[18], "Stats unavailable");
  EXPECT_TRUE(std::regex_match(lines[19], kStatusLine)) << lines[19];
  EXPECT_EQ(run.err, "kvbstats-cli: " + bad + ": not a data set (KVB_NOT_DATASET)\n");
}

TEST_F(CliTest, ListsTheDataFolderSortedAndExitsZeroWhenAllOpened) {
  const std::string b = Save("b.kvb", ThreeFiles());
  const std::string a = Save("A.kvb", ThreeFiles());
  data_.Write("other.txt", {1});

  const Outcome run = Run({"-KVBDIR", Dir()});

  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const Lines lines = run.OutLines();
  ASSERT_EQ(lines.size(), 30u);
  EXPECT_EQ(lines[0], "== " + a);
  EXPECT_EQ(lines[15], "== " + b);
}

TEST_F(CliTest, WithoutOptionListsTheProgramsOwnFolder) {
  const std::string program = Dir() + platform::kPathSeparator + "kvbstats-cli" +
                              std::filesystem::path(KVBSTATS_CLI_PATH).extension().string();
  std::filesystem::copy_file(KVBSTATS_CLI_PATH, program);
  const std::string set = Save("x.kvb", ThreeFiles());

  const Outcome run = Run({}, program);

  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_FALSE(run.OutLines().empty());
  EXPECT_EQ(run.OutLines()[0], "== " + set);
}

TEST_F(CliTest, NothingToOpenExitsOne) {
  const Outcome run = Run({"-kvbdir", Dir()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "kvbstats-cli: no data sets (*.kvb) in " + Dir() + "\n");
}

TEST_F(CliTest, UsageErrorsAndHelp) {
  const Outcome missingValue = Run({"-kvbdir"});
  EXPECT_EQ(missingValue.status, 2);
  EXPECT_EQ(missingValue.out, "");
  EXPECT_NE(missingValue.err.find("-kvbdir"), std::string::npos);

  EXPECT_EQ(Run({"--bogus"}).status, 2);

  const Outcome help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: kvbstats-cli [-kvbdir DIR] [DATASET ...]\n", 0), 0u) << help.out;
}

TEST_F(CliTest, HeapDeltaDoesNotGrowWithTheDataSet) {
  if (!HeapCountIsExact()) GTEST_SKIP() << "the heap is not counted exactly in this build";
  writer::DataSetBuilder large;
  for (int disc = 0; disc < 3; ++disc) {
    large.Disc();
    for (int file = 0; file < 30000; ++file) {
      large.File("f" + std::to_string(file) + ".x" + std::to_string(file % 30), 4096);
    }
    large.EndDisc();
  }
  const Lines paths{Save("small.kvb", ThreeFiles()), Save("large.kvb", large)};
  const Outcome run = Run(paths);
  ASSERT_EQ(run.status, 0) << run.err;

  // Each run holds only its path text at the end: its usable block size.
  std::size_t next = 0;
  for (const std::string& line : run.OutLines()) {
    int deltaMem = 0;
    if (std::sscanf(line.c_str(), "DeltaMem=%d", &deltaMem) != 1) continue;
    ASSERT_LT(next, paths.size());
    const auto text = static_cast<int>(paths[next++].size() + 1);
    EXPECT_GE(deltaMem, text) << line;
    EXPECT_LT(deltaMem, text + 48) << line;
  }
  EXPECT_EQ(next, paths.size());
}

TEST_F(CliTest, ControlBytesPassUnchangedWhenNotATerminal) {
  writer::DataSetBuilder b;
  b.Disc();
  b.File("x.\x1b[2J", 1);
  b.EndDisc();
#ifdef _WIN32
  // Windows file names cannot hold control characters; the data set's texts can.
  const std::string odd = Save("odd.kvb", b);
#else
  const std::string odd = Save("odd\x1b[2J.kvb", b);
#endif
  const Outcome run = Run({odd});
  EXPECT_EQ(run.status, 0);
  const Lines lines = run.OutLines();
  EXPECT_EQ(lines.at(0), "== " + odd);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "  .\x1b[2J : 1"), lines.end()) << run.out;
}

// The report's texts are code page 1252 and are shown in the user's encoding;
// the path is the system's own and goes out as it is.
TEST_F(CliTest, ReportIsDecodedFromCodePage1252) {
  writer::DataSetBuilder b;
  b.Disc();
  b.File("menu.caf\xE9", 1);
  b.EndDisc();
#ifdef _WIN32
  const std::string set = Save("D\xFCsseldorf.kvb", b);  // the ANSI code page
  const std::string key = "  .CAF\xE9 : 1";
#else
  const std::string set = Save("D\xC3\xBCsseldorf.kvb", b);
  const std::string key = "  .CAF\xC3\xA9 : 1";
#endif
  const Outcome run = Run({set});
  EXPECT_EQ(run.status, 0) << run.err;
  const Lines lines = run.OutLines();
  EXPECT_EQ(lines.at(0), "== " + set);
  EXPECT_NE(std::find(lines.begin(), lines.end(), key), lines.end()) << run.out;
}

}  // namespace
}  // namespace kvb::cli
