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

#include "app/common/HeapCount.h"
#include "app/common/platform_programs.h"
#include "app/form_testing.h"
#include "store/platform_folders.h"
#include "testing/program_testing.h"
#include "testing/testing.h"
#include "writer/kvbwriter.h"

namespace kvb::cli {
namespace {

using clitest::Catalogue;
using clitest::Outcome;

using Lines = std::vector<std::string>;

TEST(ParseOptionsTest, Cases) {
  const struct {
    Lines args;
    bool ok;
    bool help;
    Lines dataSets;
    std::string dataDir = "";
  } cases[] = {
      {{}, true, false, {}},
      {{"-kvbdir", "/d"}, true, false, {}, "/d"},
      {{"-KVBDIR", "-looks-like-an-option", "a.kvb"},
       true,
       false,
       {"a.kvb"},
       "-looks-like-an-option"},
      {{"a.kvb", "-kvbdir", "/d", "b.kvb"}, true, false, {"a.kvb", "b.kvb"}, "/d"},
      {{"-kvbdir", "/first", "-KvbDir", "/second"}, true, false, {}, "/first"},
      {{"--help"}, true, true, {}},
      {{"-", "--", "-kvbdir", "--help"}, true, false, {"-", "-kvbdir", "--help"}},
      {{"-kvbdir"}, false, false, {}},
      {{"a.kvb", "--bogus"}, false, false, {}},
      {{"--json=yes"}, false, false, {}},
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
    EXPECT_EQ(options.DataDir, c.dataDir);
  }
}

// ---- The built program ---------------------------------------------------------

class CliTest : public ::testing::Test {
 protected:
  Outcome Run(const Lines& args, const std::string& program = KVBSTATS_CLI_PATH) {
    return clitest::RunProgram(program, args, io_);
  }
  std::string Save(const std::string& name, const writer::DataSetBuilder& builder) {
    return data_.Save(name, builder);
  }
  std::string Dir() const { return data_.Dir(); }

  testutil::DataSetFolder data_;
  testutil::TempDir io_;
};

const std::regex kStatusLine("DeltaMem=-?[0-9]+   DeltaTime=[0-9]+ms");

// Several data sets are exported on several threads: the output is what each
// gives alone, in the order given, failures included; a file named twice
// (which two threads could not both open) likewise.
TEST_F(CliTest, ExportOfSeveralDataSetsIsEachAloneInOrder) {
  Lines paths;
  for (int i = 0; i < 6; ++i) {
    // The first ones are the largest, so later ones finish first.
    paths.push_back(Save("set" + std::to_string(i) + ".kvb", Catalogue(3000 / (i + 1), i == 2)));
  }
  paths.insert(paths.begin() + 3, data_.File("missing.kvb"));
  Lines twice = {paths[0], paths[1], paths[0]};
  for (const Lines& list : {paths, twice}) {
    Outcome alone{0, "", "", ""};
    for (const std::string& path : list) {
      const Outcome one = Run({"--json", path});
      alone.Out += one.Out;
      alone.Err += one.Err;
      alone.Status = std::max(alone.Status, one.Status);
    }
    Lines args = {"--json"};
    args.insert(args.end(), list.begin(), list.end());
    const Outcome together = Run(args);
    EXPECT_EQ(together.Out, alone.Out);
    EXPECT_EQ(together.Err, alone.Err);
    EXPECT_EQ(together.Status, alone.Status);
  }
}

TEST_F(CliTest, RunsTheGivenDataSetsInOrderAndNamesAFailedOpen) {
  const std::string good = Save("good.kvb", formtest::SmallDataSet());
  const std::string bad = data_.Write("bad.kvb", std::vector<std::uint8_t>(300, 'x'));
  const std::string empty = Save("empty.kvb", writer::DataSetBuilder());

  const Outcome run = Run({good, bad, empty});

  EXPECT_EQ(run.Status, 1);
  const Lines lines = run.OutLines();
  ASSERT_EQ(lines.size(), 1u + 13u + 1u + 2u + 3u) << run.Out;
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
  EXPECT_EQ(run.Err, "kvbstats-cli: " + bad + ": not a data set (KVB_NOT_DATASET)\n");
}

// A file cut inside its last record: the report counts that record as far as
// the file goes, as the window does, but the driver says where the file is
// cut and exits as for damage, in the report and the export alike.
TEST_F(CliTest, ACutInsideARecordIsNamedOnStandardError) {
  writer::DataSetBuilder b;
  b.Disc(true, 0, {});
  b.File("kept.txt", 10, 0);
  const std::uint32_t cutAt = b.File("cut-short.txt", 20, 0);
  const std::size_t recordEnd = b.Bytes().size();
  b.EndDisc();
  std::vector<std::uint8_t> bytes = b.Bytes();
  // Inside the record's last field, so the statistics read it as far as it goes
  // (a cut that leaves a stray byte after it is damage to them instead).
  bytes.resize(recordEnd - 2);
  const std::string cut = data_.Write("cut.kvb", bytes);
  const std::string said = "kvbstats-cli: " + cut + ": ends inside a record at offset " +
                           std::to_string(cutAt) +
                           " (cut short): the figures count that record as far as the file goes\n";
  const Outcome report = Run({cut});
  EXPECT_EQ(report.Status, 1);
  EXPECT_EQ(report.Err, said);
  // The export's own pass may meet the cut as damage; either way it is said.
  for (const Lines& args : {Lines{"--json", cut}, Lines{"--csv", cut}}) {
    const Outcome run = Run(args);
    EXPECT_EQ(run.Status, 1) << args[0];
    EXPECT_EQ(run.Err.rfind("kvbstats-cli: " + cut + ": ", 0), 0u) << run.Err;
  }
  // The report itself is the statistics' own: the cut record counts.
  EXPECT_EQ(Run({cut}).OutLines().at(1), "Files: 2");

  // Cut between two records, the file is whole.
  bytes.resize(cutAt);
  const Outcome whole = Run({data_.Write("whole.kvb", bytes)});
  EXPECT_EQ(whole.Status, 0);
  EXPECT_EQ(whole.Err, "");
}

TEST_F(CliTest, ListsTheDataFolderSortedAndExitsZeroWhenAllOpened) {
  const std::string b = Save("b.kvb", formtest::SmallDataSet());
  const std::string a = Save("A.kvb", formtest::SmallDataSet());
  data_.Write("other.txt", {1});

  const Outcome run = Run({"-KVBDIR", Dir()});

  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_EQ(run.Err, "");
  const Lines lines = run.OutLines();
  ASSERT_EQ(lines.size(), 30u);
  EXPECT_EQ(lines[0], "== " + a);
  EXPECT_EQ(lines[15], "== " + b);
}

TEST_F(CliTest, WithoutOptionListsTheProgramsOwnFolder) {
  const std::string program = Dir() + platform::kPathSeparator + "kvbstats-cli" +
                              std::filesystem::path(KVBSTATS_CLI_PATH).extension().string();
  std::filesystem::copy_file(KVBSTATS_CLI_PATH, program);
  const std::string set = Save("x.kvb", formtest::SmallDataSet());

  const Outcome run = Run({}, program);

  EXPECT_EQ(run.Status, 0) << run.Err;
  ASSERT_FALSE(run.OutLines().empty());
  EXPECT_EQ(run.OutLines()[0], "== " + set);
}

TEST_F(CliTest, NothingToOpenExitsOne) {
  const Outcome run = Run({"-kvbdir", Dir()});
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Out, "");
  EXPECT_EQ(run.Err, "kvbstats-cli: no data sets (*.kvb) in " + Dir() + "\n");
}

TEST_F(CliTest, UsageErrorsAndHelp) {
  const Outcome missingValue = Run({"-kvbdir"});
  EXPECT_EQ(missingValue.Status, 2);
  EXPECT_EQ(missingValue.Out, "");
  EXPECT_NE(missingValue.Err.find("-kvbdir"), std::string::npos);

  EXPECT_EQ(Run({"--bogus"}).Status, 2);

  const Outcome help = Run({"--help"});
  EXPECT_EQ(help.Status, 0);
  EXPECT_EQ(help.Out.rfind("Usage: kvbstats-cli [-kvbdir DIR] [DATASET ...]\n", 0), 0u) << help.Out;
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
  const Lines paths{Save("small.kvb", formtest::SmallDataSet()), Save("large.kvb", large)};
  const Outcome run = Run(paths);
  ASSERT_EQ(run.Status, 0) << run.Err;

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
  EXPECT_EQ(run.Status, 0);
  const Lines lines = run.OutLines();
  EXPECT_EQ(lines.at(0), "== " + odd);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "  .\x1b[2J : 1"), lines.end()) << run.Out;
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
  EXPECT_EQ(run.Status, 0) << run.Err;
  const Lines lines = run.OutLines();
  EXPECT_EQ(lines.at(0), "== " + set);
  EXPECT_NE(std::find(lines.begin(), lines.end(), key), lines.end()) << run.Out;
}

}  // namespace
}  // namespace kvb::cli
