/*
 * Runs the option parser and the comparison end to end on small catalogues written into a
 * temporary directory, and compares output, error text and exit status exactly. The fixture writes
 * a pair that differs by removed, changed and moved files, an added folder and a removed disc; its
 * helper Diff passes arguments through ParseOptions to Run with both streams captured. Other tests
 * build equal, damaged and cut catalogues of their own. Usage errors are tested on ParseOptions
 * alone, without any file.
 */
#include "app/kvbdiff/kvbdiff.h"

#include <gtest/gtest.h>

#include "across/across_testing.h"
#include "store/kvbdef.h"

namespace kvb::diff {
namespace {

using acrosstest::Capture;
using acrosstest::DiscData;
using acrosstest::Outcome;
using acrosstest::RunPython;
using acrosstest::WriteCatalogue;
using writer::DataSetBuilder;
using Args = std::vector<std::string>;

// The date is in the upper 16 bits and the time in the lower 16, as in DOS stamps with seconds
// halved: 0x6DAF is 13 h, 45 min and 15 pairs of seconds. In decimal the value is 818900399, as
// the CSV rows show it.
constexpr std::int32_t kS1 = 0x30CF6DAF;  // 2004-06-15T13:45:30
constexpr std::int32_t kS2 = 0x30D06000;  // 2004-06-16T12:00:00

class DiffProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The discs here are Photos 1, Old disc 2 and Same 3. The new catalogue has Same 1 and Photos
    // 2, so matching by name has to pair discs whose numbers differ.
    old_ = WriteCatalogue(dir_, "old.kvb", [](DataSetBuilder& b) {
      b.Disc(true, 0, DiscData("Photos"));
      b.Folder("Docs");
      b.File("a.txt", 10, kS1);
      b.File("=gone", 4, kS1);
      // The same name, size and stamp turn up in another folder of the new catalogue, so this has
      // to be reported as one move, not as a removal and an addition.
      b.File("moving.txt", 7, kS1);
      b.EndFolder();
      b.EndDisc();
      b.Disc(true, 0, DiscData("Old disc"));
      b.File("x", 3, kS1);
      b.EndDisc();
      b.Disc(true, 0, DiscData("Same"));
      b.File("y", 3, kS1);
      b.EndDisc();
    });
    new_ = WriteCatalogue(dir_, "new.kvb", [](DataSetBuilder& b) {
      b.Disc(true, 0, DiscData("Same"));
      b.File("y", 3, kS1);
      b.EndDisc();
      b.Disc(true, 0, DiscData("Photos"));
      b.Folder("Docs");
      b.File("a.txt", 12, kS2);
      b.EndFolder();
      b.Folder("Archive, 2004");
      b.File("moving.txt", 7, kS1);
      b.EndFolder();
      b.EndDisc();
    });
  }

  Outcome Diff(const Args& args) {
    Options options;
    std::string error;
    // ASSERT_TRUE would not compile here, as it returns without a value; after a parse failure the
    // run therefore goes on.
    EXPECT_TRUE(ParseOptions(args, options, error)) << error;
    // The qualifier is needed: testing::Test has a member named Run, which the plain name would
    // find first.
    return Capture([&](std::FILE* out, std::FILE* err) { return diff::Run(options, out, err); });
  }

  testutil::TempDir dir_;
  std::string old_, new_;
};

TEST_F(DiffProgramTest, TextPerDiscWithSummaries) {
  const Outcome o = Diff({old_, new_});
  EXPECT_EQ(o.Status, 1);
  EXPECT_EQ(o.Err, "");
  // The removed disc's file x gets no row of its own but is counted: 4 bytes of =gone and 3 of x
  // give the 7 in the total. Same is unchanged and has no section at all.
  EXPECT_EQ(o.Lines(),
            (std::vector<std::string>{
                "== Photos (disc 1 -> 2)",
                "added folder\tArchive, 2004",
                "removed\tDocs/=gone\t4\t2004-06-15T13:45:30",
                "changed\tDocs/a.txt\t10 -> 12\t2004-06-15T13:45:30 -> 2004-06-16T12:00:00",
                "moved\tDocs/moving.txt -> Archive, 2004/moving.txt\t7\t2004-06-15T13:45:30",
                "-- 1 file removed (4 b); 1 file changed (10 b -> 12 b); 1 file moved (7 b); 1 "
                "folder added",
                "== Old disc (disc 2 -> none)",
                "removed disc",
                "-- 1 file removed (3 b)",
                "Total: 2 files removed (7 b); 1 file changed (10 b -> 12 b); 1 file moved (7 b); "
                "1 folder added; 1 disc removed",
            }));
}

TEST_F(DiffProgramTest, JsonAndCsvParseBack) {
  if (std::system("python3 -c pass >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
  // Keys read with [] must be present even when null, while get() also accepts a missing one. The
  // changes of a disc come before its disc object, and the total comes last.
  EXPECT_EQ(RunPython(R"(
import json, sys
for line in open(sys.argv[1], encoding='utf-8'):
    o = json.loads(line)
    if o['change'] in ('disc', 'total'):
        print(o['change'], o.get('old_disc'), o.get('new_disc'), o['removed'], o['removed_bytes'],
              o['moved'], o.get('removed_discs'))
    else:
        print(o['change'], o['old_disc'], o['new_disc'], o['old_disc_name'], o['new_disc_name'],
              o['path'], o['new_path'], o['old_size'], o['new_size'], o['new_time'])
)",
                      Diff({"--json", old_, new_}).Out, dir_),
            "added_folder 1 2 Photos Photos Archive, 2004 None None None None\n"
            "removed 1 2 Photos Photos Docs/=gone None 4 None None\n"
            "changed 1 2 Photos Photos Docs/a.txt None 10 12 2004-06-16T12:00:00\n"
            "moved 1 2 Photos Photos Docs/moving.txt Archive, 2004/moving.txt 7 7 "
            "2004-06-15T13:45:30\n"
            "disc 1 2 1 4 1 None\n"
            "removed_disc 2 None Old disc None None None None None None\n"
            "disc 2 None 1 3 0 None\n"
            "total None None 2 7 1 1\n");
  // The fields are joined with | so that the comma in "Archive, 2004" shows the name was quoted
  // and read back as one field. Unlike JSON, CSV has no rows for disc summaries or the total.
  EXPECT_EQ(RunPython(R"(
import csv, sys
for row in csv.reader(open(sys.argv[1], encoding='utf-8', newline='')):
    print('|'.join(row))
)",
                      Diff({"--csv", old_, new_}).Out, dir_),
            "change|old_disc|new_disc|old_disc_name|new_disc_name|path|new_path|old_size|new_size|"
            "old_stamp|new_stamp|old_time|new_time\n"
            "added_folder|1|2|Photos|Photos|Archive, 2004|||||||\n"
            "removed|1|2|Photos|Photos|Docs/=gone||4||818900399||2004-06-15T13:45:30|\n"
            "changed|1|2|Photos|Photos|Docs/a.txt||10|12|818900399|818962432|2004-06-15T13:45:30|"
            "2004-06-16T12:00:00\n"
            "moved|1|2|Photos|Photos|Docs/moving.txt|Archive, 2004/moving.txt|7|7|818900399|"
            "818900399|2004-06-15T13:45:30|2004-06-15T13:45:30\n"
            "removed_disc|2||Old disc|||||||||\n");
}

TEST_F(DiffProgramTest, ExitStatusAndProblems) {
  const std::string copy = WriteCatalogue(dir_, "copy.kvb", [](DataSetBuilder& b) {
    b.Disc(true, 0, DiscData("Same"));
    b.File("y", 3, kS1);
    b.EndDisc();
  });
  const std::string same = WriteCatalogue(dir_, "same.kvb", [](DataSetBuilder& b) {
    b.Disc(true, 0, DiscData("Same"));
    b.File("y", 3, kS1);
    b.EndDisc();
  });
  std::uint32_t badAt = 0;
  const std::string damaged = WriteCatalogue(dir_, "damaged.kvb", [&](DataSetBuilder& b) {
    b.Disc(true, 0, DiscData("Same"));
    b.File("y", 3, kS1);
    // A byte 9 where a record should start is the damage; its offset is kept for the expected
    // message. The file y stands before it and still takes part.
    badAt = b.Byte(9);
  });
  const std::string missing = dir_.File("missing.kvb");
  // As diff: 0 the same, 1 different, 2 trouble (also trouble with differences).
  EXPECT_EQ(Diff({copy, same}).Status, 0);
  EXPECT_EQ(Diff({copy, same}).Out, "Total: no changes\n");
  const Outcome gone = Diff({copy, missing});
  EXPECT_EQ(gone.Status, 2);
  // Nothing may be written to the output, since the readable catalogue's disc would look removed.
  EXPECT_EQ(gone.Out, "");
  EXPECT_EQ(gone.Err, "kvbdiff: " + missing + ": cannot open: no such file (KVB_NOT_OPEN)\n");
  // Damaged: what comes before the damage is compared; nothing changed there.
  const Outcome hurt = Diff({copy, damaged});
  EXPECT_EQ(hurt.Status, 2);
  EXPECT_EQ(hurt.Err, "kvbdiff: " + damaged + ": damaged record at offset " +
                          std::to_string(badAt) +
                          " (byte 0x09): only the 1 file and 1 disc before it take part "
                          "(KVB_BAD_RECORD)\n");
  EXPECT_EQ(Diff({old_, damaged}).Status, 2);
  EXPECT_EQ(Diff({old_, new_}).Status, 1);
}

// A catalogue cut short inside its last record: the partial record is no
// added file; the cut is named and the exit is as for damage.
TEST_F(DiffProgramTest, ACutCatalogueShowsNoPhantomFile) {
  DataSetBuilder b;
  b.Disc(true, 0, DiscData("Same"));
  b.File("y", 3, kS1);
  // The lambda copies the bytes before z is added below, so this file holds the disc and y with a
  // bad byte after them.
  const std::string damaged = dir_.Write("damaged.kvb", [&] {
    std::vector<std::uint8_t> bytes = b.Bytes();
    bytes.push_back(9);
    return bytes;
  }());
  const std::uint32_t cutAt = b.File("z", 3, kS1);
  std::vector<std::uint8_t> bytes = b.Bytes();
  // cutAt is where z's record starts, so four of its bytes stay: a record begun but not complete.
  bytes.resize(cutAt + 4);
  const std::string cut = dir_.Write("cut.kvb", bytes);
  b.EndDisc();
  const std::string whole = WriteCatalogue(dir_, "whole.kvb", [](DataSetBuilder& w) {
    w.Disc(true, 0, DiscData("Same"));
    w.File("y", 3, kS1);
    w.EndDisc();
  });
  const Outcome o = Diff({whole, cut});
  EXPECT_EQ(o.Out, "Total: no changes\n");
  EXPECT_EQ(o.Err, "kvbdiff: " + cut + ": ends inside a record at offset " + std::to_string(cutAt) +
                       " (cut short): only the 1 file and 1 disc before it take part "
                       "(KVB_BAD_RECORD)\n");
  // Compared with the status for a damaged catalogue rather than with a number, so the two cases
  // have to agree.
  EXPECT_EQ(o.Status, Diff({whole, damaged}).Status);
}

TEST(DiffOptionsTest, UsageErrors) {
  const struct {
    Args args;
    const char* error;
  } cases[] = {
      {{}, "two catalogues are needed, OLD and NEW; 0 given"},
      {{"a", "b", "c"}, "two catalogues are needed, OLD and NEW; 3 given"},
      {{"--json", "--csv", "a", "b"}, "--json and --csv exclude each other"},
      {{"--by-number=1", "a", "b"}, "option --by-number takes no value"},
      {{"--bogus", "a", "b"}, "unknown option --bogus"},
      {{"--bogus=1", "a", "b"}, "unknown option --bogus=1"},
  };
  for (const auto& c : cases) {
    Options options;
    std::string error;
    EXPECT_FALSE(ParseOptions(c.args, options, error));
    EXPECT_EQ(error, c.error);
  }
  Options options;
  std::string error;
  // The -- ends the options, so -old.kvb counts as a catalogue despite its dash.
  ASSERT_TRUE(ParseOptions({"--by-number", "--", "-old.kvb", "new.kvb"}, options, error));
  EXPECT_TRUE(options.ByNumber);
  EXPECT_EQ(options.Old, "-old.kvb");
  EXPECT_EQ(options.New, "new.kvb");
}

}  // namespace
}  // namespace kvb::diff
