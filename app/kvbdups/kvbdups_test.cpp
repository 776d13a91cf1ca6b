/*
 * Checks the duplicate finder from its arguments to its printed result, without starting the
 * program. Catalogues are built record by record in a temporary directory, the arguments go
 * through ParseOptions and then Run, and the captured status, output and problems are compared
 * with what is expected. The fixture's two catalogues serve the ordinary listings, while tests of
 * empty names, damage or a cut write their own. Some JSON and CSV output is also read back by
 * Python's own parsers, and those parts are skipped where python3 cannot be run. The last test
 * stops at ParseOptions and opens no catalogue.
 */
#include "app/kvbdups/kvbdups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "across/across_testing.h"
#include "text/Cp1252.h"

namespace kvb::dups {
namespace {

using acrosstest::Capture;
using acrosstest::DiscData;
using acrosstest::Outcome;
using acrosstest::RunPython;
using acrosstest::WriteCatalogue;
using writer::DataSetBuilder;
using Args = std::vector<std::string>;

// SetUp writes both catalogues afresh for each test, so a test may add files to dir_ without
// touching another one's input. The expected sums in the tests follow from the sizes written here:
// changing a size, a name or the order of the files means working them out again.
class DupsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The first two files have their twins in b.kvb, and only-a.txt has none. It is also written
    // without a stamp, yet the CSV test expects 818900399 for it, which is 0x30CF6DAF: the
    // builder's default is the stamp given explicitly to the others.
    a_ = WriteCatalogue(dir_, "a.kvb", [](DataSetBuilder& b) {
      b.Disc(true, 0, DiscData("Photos 2004"));
      b.Folder("Holidays");
      b.File("beach.jpg", 2048, 0x30CF6DAF);
      b.File("=cmd|calc", 5, 0x30CF6DAF);  // a name a spreadsheet would take for a formula
      b.EndFolder();
      b.File("only-a.txt", 100);
      b.EndDisc();
    });
    // BEACH.JPG differs from a.kvb's name in case alone, so the pair is found because names are
    // compared without regard to case unless --case is given. The folder name holds a comma and
    // quotes to exercise the quoting in CSV and JSON, and the 7-byte file has no twin and a name
    // outside ASCII.
    b_ = WriteCatalogue(dir_, "b.kvb", [](DataSetBuilder& b) {
      b.Disc(true, 0, DiscData("Backup"));
      b.Folder("Old, \"quoted\"");
      b.File("BEACH.JPG", 2048, 0x30CF6DAF);
      b.File("=cmd|calc", 5, 0x30CF6DAF);
      b.File("caf\xE9.txt", 7);  // 1252 e acute
      b.EndFolder();
      b.EndDisc();
    });
  }

  // Parses and runs in one go. The check on ParseOptions is an EXPECT because an ASSERT cannot be
  // used in a function that returns a value; after a failed parse Run is therefore still called,
  // with whatever options were set so far.
  Outcome Dups(const Args& args) {
    Options options;
    std::string error;
    EXPECT_TRUE(ParseOptions(args, options, error)) << error;
    return Capture([&](std::FILE* out, std::FILE* err) { return dups::Run(options, out, err); });
  }

  testutil::TempDir dir_;
  std::string a_, b_;
};

// A group takes its name from the copy in the catalogue given first, so beach.jpg and not
// BEACH.JPG. What can be won back is the size times the copies beyond the first: 2048 + 5 = 2053.
// The group with more to win back comes first.
TEST_F(DupsTest, TextNamesEveryCopyAndSums) {
  const Outcome o = Dups({a_, b_});
  EXPECT_EQ(o.Status, 0);
  EXPECT_EQ(o.Err, "");
  EXPECT_EQ(
      o.Lines(),
      (std::vector<std::string>{
          "2 copies of beach.jpg, 2048 bytes (2.00 Kb) each: 2048 bytes (2.00 Kb) to win back",
          "\t" + a_ + "\t1\tPhotos 2004\tHolidays/beach.jpg",
          "\t" + b_ + "\t1\tBackup\tOld, \"quoted\"/BEACH.JPG",
          "2 copies of =cmd|calc, 5 bytes (5 b) each: 5 bytes (5 b) to win back",
          "\t" + a_ + "\t1\tPhotos 2004\tHolidays/=cmd|calc",
          "\t" + b_ + "\t1\tBackup\tOld, \"quoted\"/=cmd|calc",
          "2 groups, 4 copies, 2053 bytes (2.00 Kb) to win back",
      }));
  // One group shown makes four lines: its heading, two locations and the sum. The sum still counts
  // both groups and their 2053 bytes, and only its ending tells that the list was shortened.
  const Outcome top = Dups({"--top", "1", a_, b_});
  EXPECT_EQ(top.Lines().size(), 4u);
  EXPECT_EQ(top.Lines().back(), "2 groups, 4 copies, 2053 bytes (2.00 Kb) to win back (1 shown)");
}

// The two files without a twin are listed in the order of the catalogues, then summed up per disc,
// and the last line adds the discs: 100 + 7 = 107 bytes. The expected name goes through
// Cp1252ToUserText because the text form depends on what the user's terminal can show, unlike JSON
// and CSV, which are read as UTF-8 below.
TEST_F(DupsTest, SingleListsFilesAndDiscs) {
  const Outcome o = Dups({"--single", a_, b_});
  EXPECT_EQ(o.Status, 0);
  EXPECT_EQ(o.Lines(),
            (std::vector<std::string>{
                a_ + "\t1\tPhotos 2004\tonly-a.txt\t100\t100 b\t2004-06-15T13:45:30",
                b_ + "\t1\tBackup\tOld, \"quoted\"/" + Cp1252ToUserText("caf\xE9.txt", false) +
                    "\t7\t7 b\t2004-06-15T13:45:30",
                "Held only there:",
                a_ + "\t1\tPhotos 2004\t1 file, 100 bytes (100 b)",
                b_ + "\t1\tBackup\t1 file, 7 bytes (7 b)",
                "2 files, 107 bytes (107 b) without a second copy",
            }));
}

// Each output line has to be a complete JSON object, since the script parses line by line.
// Comparing the parsed values rather than the raw text shows that quotes in names survive the
// round trip.
TEST_F(DupsTest, JsonLinesParseBack) {
  if (std::system("python3 -c pass >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
  const Outcome copies = Dups({"--json", a_, b_});
  EXPECT_EQ(RunPython(R"(
import json, sys
for line in open(sys.argv[1], encoding='utf-8'):
    o = json.loads(line)
    if o['type'] == 'group':
        print(o['group'], o['name'], o['size'], o['copies'], o['extra_bytes'],
              [(l['disc'], l['disc_name'], l['folder'], l['path'], l['time']) for l in o['locations']])
    else:
        print(o)
)",
                      copies.Out, dir_),
            "1 beach.jpg 2048 2 2048 [(1, 'Photos 2004', 'Holidays', 'Holidays/beach.jpg', "
            "'2004-06-15T13:45:30'), (1, 'Backup', 'Old, \"quoted\"', 'Old, \"quoted\"/BEACH.JPG', "
            "'2004-06-15T13:45:30')]\n"
            "2 =cmd|calc 5 2 5 [(1, 'Photos 2004', 'Holidays', 'Holidays/=cmd|calc', "
            "'2004-06-15T13:45:30'), (1, 'Backup', 'Old, \"quoted\"', 'Old, \"quoted\"/=cmd|calc', "
            "'2004-06-15T13:45:30')]\n"
            "{'type': 'summary', 'groups': 2, 'copies': 4, 'extra_bytes': 2053, 'shown': 2}\n");
  // A key that a record lacks comes back from get() as None, so the expected text also fixes which
  // keys each type has: a file has a path and a size, while a disc and the summary have files and
  // bytes.
  const Outcome single = Dups({"--single", "--json", a_, b_});
  EXPECT_EQ(RunPython(R"(
import json, sys
for line in open(sys.argv[1], encoding='utf-8'):
    o = json.loads(line)
    print(o['type'], o.get('path'), o.get('size'), o.get('files'), o.get('bytes'))
)",
                      single.Out, dir_),
            "file only-a.txt 100 None None\n"
            "file Old, \"quoted\"/caf\u00e9.txt 7 None None\n"
            "disc None None 1 100\n"
            "disc None None 1 7\n"
            "summary None None 2 107\n");
}

TEST_F(DupsTest, CsvParsesBackWithFormulasGuarded) {
  if (std::system("python3 -c pass >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
  // Opening with newline='' leaves the line ends to the csv module, as it asks for. The cells are
  // joined with a bar, and the bar inside =cmd|calc is part of the name, so those rows seem to
  // have one cell more than they do.
  const char* script = R"(
import csv, sys
for row in csv.reader(open(sys.argv[1], encoding='utf-8', newline='')):
    print('|'.join(row))
)";
  // There are just two groups, so --top 2 cuts nothing off. The formula-like name gets a leading
  // apostrophe in the name cell; the path cell begins with the folder and stays as it is. The CSV
  // form has no sum row, and the group's figures are repeated on the row of each copy.
  const Outcome copies = Dups({"--csv", "--top", "2", a_, b_});
  EXPECT_EQ(
      RunPython(script, copies.Out, dir_),
      "group|name|size|copies|extra_bytes|catalogue|disc|disc_name|folder|path|stamp|time\n"
      "1|beach.jpg|2048|2|2048|" +
          a_ +
          "|1|Photos 2004|Holidays|Holidays/beach.jpg|818900399|2004-06-15T13:45:30\n"
          "1|beach.jpg|2048|2|2048|" +
          b_ +
          "|1|Backup|Old, \"quoted\"|Old, \"quoted\"/BEACH.JPG|818900399|2004-06-15T13:45:30\n"
          "2|'=cmd|calc|5|2|5|" +
          a_ +
          "|1|Photos 2004|Holidays|Holidays/=cmd|calc|818900399|2004-06-15T13:45:30\n"
          "2|'=cmd|calc|5|2|5|" +
          b_ +
          "|1|Backup|Old, \"quoted\"|Old, \"quoted\"/=cmd|calc|818900399|2004-06-15T13:45:30\n");
  // Files and discs share one header, so cells that do not apply stay empty: the folder of a file
  // that lies directly on its disc, and the folder, path, stamp and time of a disc row. The files
  // cell of a file row is 1.
  const Outcome single = Dups({"--csv", "--single", a_, b_});
  EXPECT_EQ(RunPython(script, single.Out, dir_),
            "kind|catalogue|disc|disc_name|folder|path|files|bytes|stamp|time\n"
            "file|" +
                a_ +
                "|1|Photos 2004||only-a.txt|1|100|818900399|2004-06-15T13:45:30\n"
                "file|" +
                b_ +
                "|1|Backup|Old, \"quoted\"|Old, "
                "\"quoted\"/caf\u00e9.txt|1|7|818900399|2004-06-15T13:45:30\n"
                "disc|" +
                a_ +
                "|1|Photos 2004|||1|100||\n"
                "disc|" +
                b_ + "|1|Backup|||1|7||\n");
}

// A file may have an empty name (the format allows it): it is still a file in
// its folder, with the folder's "/" in its path and every column in its CSV row.
TEST_F(DupsTest, EmptyNamesKeepTheirFolderInEveryForm) {
#ifdef _WIN32
  GTEST_SKIP()
      << "the expected JSON holds the catalogue path unescaped; Windows paths have backslashes";
#endif
  // Both catalogues have the same content, so the nameless file has exactly one twin when the two
  // are given together and none when one is given alone. The two uses give the copies cases and
  // the --single cases below.
  const auto write = [&](const char* name) {
    return WriteCatalogue(dir_, name, [](DataSetBuilder& b) {
      b.Disc(true, 0, DiscData("D"));
      b.Folder("F");
      b.File("", 5, 0x30CF6DAF);
      b.EndFolder();
      b.EndDisc();
    });
  };
  const std::string one = write("one.kvb"), two = write("two.kvb");
  // Each case pairs arguments with the complete output, line by line. The path is "F/" throughout:
  // folder, slash and an empty name. Dropping the slash would make the file look like the folder
  // itself.
  const struct {
    Args args;
    std::vector<std::string> lines;
  } cases[] = {
      {{one, two},
       {"2 copies of , 5 bytes (5 b) each: 5 bytes (5 b) to win back", "\t" + one + "\t1\tD\tF/",
        "\t" + two + "\t1\tD\tF/", "1 group, 2 copies, 5 bytes (5 b) to win back"}},
      {{"--json", one, two},
       {R"({"type":"group","group":1,"name":"","size":5,"copies":2,"extra_bytes":5,"locations":[)"
        R"({"catalogue":")" +
            one +
            R"(","disc":1,"disc_name":"D","folder":"F","path":"F/","stamp":818900399,)"
            R"("time":"2004-06-15T13:45:30"},{"catalogue":")" +
            two +
            R"(","disc":1,"disc_name":"D","folder":"F","path":"F/","stamp":818900399,)"
            R"("time":"2004-06-15T13:45:30"}]})",
        R"({"type":"summary","groups":1,"copies":2,"extra_bytes":5,"shown":1})"}},
      {{"--csv", one, two},
       {kCopiesCsvHeader, "1,,5,2,5," + one + ",1,D,F,F/,818900399,2004-06-15T13:45:30",
        "1,,5,2,5," + two + ",1,D,F,F/,818900399,2004-06-15T13:45:30"}},
      {{"--csv", "--single", one},
       {kSingleCsvHeader, "file," + one + ",1,D,F,F/,1,5,818900399,2004-06-15T13:45:30",
        "disc," + one + ",1,D,,,1,5,,"}},
      {{"--json", "--single", one},
       {R"({"type":"file","catalogue":")" + one +
            R"(","disc":1,"disc_name":"D","folder":"F","path":"F/","size":5,"stamp":818900399,)"
            R"("time":"2004-06-15T13:45:30"})",
        R"({"type":"disc","catalogue":")" + one +
            R"(","disc":1,"disc_name":"D","files":1,"bytes":5})",
        R"({"type":"summary","files":1,"bytes":5})"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    EXPECT_EQ(Dups(c.args).Lines(), c.lines);
  }
}

TEST_F(DupsTest, FoldersInEveryForm) {
  // Copy holds the same names and sizes as Holidays in a.kvb under another folder name, so the two
  // match by content and not by their own name. Together the files make 2048 + 5 = 2053 bytes,
  // which is what removing one of the folders wins back.
  const std::string c = WriteCatalogue(dir_, "c.kvb", [](DataSetBuilder& b) {
    b.Disc(true, 0, DiscData("Third"));
    b.Folder("Copy");
    b.File("beach.jpg", 2048);
    b.File("=cmd|calc", 5);
    b.EndFolder();
    b.EndDisc();
  });
  const Outcome text = Dups({"--folders", a_, c});
  EXPECT_EQ(text.Status, 0);
  EXPECT_EQ(text.Lines(), (std::vector<std::string>{
                              "2 copies of a folder of 2 files, 2053 bytes (2.00 Kb): 2053 bytes "
                              "(2.00 Kb) to win back",
                              "\t" + a_ + "\t1\tPhotos 2004\tHolidays",
                              "\t" + c + "\t1\tThird\tCopy",
                              "1 group of folders, 2 copies, 2053 bytes (2.00 Kb) to win back",
                          }));
  // Placed after the text checks so that these still run on a machine without Python; GTEST_SKIP
  // leaves the test at this point.
  if (std::system("python3 -c pass >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
  // The summary record has none of the keys asked for here, hence the None values and the empty
  // list. In the folders record the locations follow the order of the arguments.
  EXPECT_EQ(RunPython(R"(
import json, sys
for line in open(sys.argv[1], encoding='utf-8'):
    o = json.loads(line)
    print(o['type'], o.get('files'), o.get('bytes'), [l['path'] for l in o.get('locations', [])])
)",
                      Dups({"--folders", "--json", a_, c}).Out, dir_),
            "folders 2 2053 ['Holidays', 'Copy']\nsummary None None []\n");
  EXPECT_EQ(RunPython(R"(
import csv, sys
for row in csv.reader(open(sys.argv[1], encoding='utf-8', newline='')):
    print('|'.join(row))
)",
                      Dups({"--folders", "--csv", a_, c}).Out, dir_),
            "group|files|bytes|copies|extra_bytes|catalogue|disc|disc_name|path\n"
            "1|2|2053|2|2053|" +
                a_ +
                "|1|Photos 2004|Holidays\n"
                "1|2|2053|2|2053|" +
                c + "|1|Third|Copy\n");
}

TEST_F(DupsTest, ExitStatusAndProblems) {
  std::uint32_t badAt = 0;
  // The lambda captures badAt by reference and stores the offset at which the stray zero byte is
  // written. The last check of this test expects that very offset in the message, so it holds even
  // if the size of the earlier records changes.
  const std::string damaged = WriteCatalogue(dir_, "damaged.kvb", [&](DataSetBuilder& b) {
    b.Disc(true, 0, DiscData("D"));
    b.File("beach.jpg", 2048);
    badAt = b.Byte(0);
  });
  const std::string missing = dir_.File("missing.kvb");
  // The status depends on whether anything was found, and a catalogue that could not be read
  // matters to it only when nothing was. The last case finds nothing because the sizes shared by
  // a.kvb and b.kvb, 2048 and 5 bytes, are under the least size that --size-only applies by
  // default.
  const struct {
    Args args;
    int status;
    bool complains;
  } cases[] = {
      {{a_, b_}, 0, false},
      {{a_}, 1, false},                       // no copies
      {{"--single", a_, a_ + "x"}, 0, true},  // failed, but found something
      {{missing}, 2, true},                   // failed and found nothing
      {{a_, damaged}, 0, true},               // the copy before the damage counts
      {{"--size-only", a_, b_}, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const Outcome o = Dups(c.args);
    EXPECT_EQ(o.Status, c.status);
    // Problems are checked separately from the status, since a run may succeed and still have
    // something to report.
    EXPECT_EQ(!o.Err.empty(), c.complains) << o.Err;
  }
  // Problems come in the order of the arguments, one line each. The damaged catalogue is named
  // with what was still usable, one file and one disc, and the missing one with the reason it
  // could not be opened.
  const Outcome o = Dups({a_, damaged, missing});
  EXPECT_EQ(o.Err, "kvbdups: " + damaged + ": damaged record at offset " + std::to_string(badAt) +
                       " (byte 0x00): only the 1 file and 1 disc "
                       "before it take part (KVB_BAD_RECORD)\n"
                       "kvbdups: " +
                       missing + ": cannot open: no such file (KVB_NOT_OPEN)\n");
}

// A file whose name is empty is still a file of its folder: "F/" with the
// folder in its own member and cell, in every key mode and in --single.
TEST_F(DupsTest, AFileWithAnEmptyNameIsAFileOfItsFolder) {
  // Makes a builder function for a given folder name. The inner lambda has to hold the pointer by
  // value, because the outer one's parameter is gone by the time WriteCatalogue calls it.
  const auto nameless = [](const char* folder) {
    return [folder](DataSetBuilder& b) {
      b.Disc(true, 0, DiscData("D"));
      b.Folder(folder);
      b.File("", 2u << 20, 0x30CF6DAF);  // at least --size-only's least size
      b.EndFolder();
      b.EndDisc();
    };
  };
  const std::string f = WriteCatalogue(dir_, "f.kvb", nameless("F"));
  const std::string g = WriteCatalogue(dir_, "g.kvb", nameless("G"));
  // Every CSV row has the header's cells (no cell here holds a comma or a quote).
  const auto cells = [](const std::string& line) {
    return std::count(line.begin(), line.end(), ',') + 1;
  };
  // The asserts in here leave this lambda and not the test, so a failure does not keep the other
  // modes from being checked. The text searched for is disc name, folder and path side by side, an
  // order that the copies and the single header have in common.
  const auto checkCsv = [&](const Outcome& o) {
    const std::vector<std::string> lines = o.Lines();
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines) EXPECT_EQ(cells(line), cells(lines[0])) << line;
    EXPECT_NE(o.Out.find(",D,F,F/,"), std::string::npos) << o.Out;
  };
  const std::string json = R"("disc_name":"D","folder":"F","path":"F/")";
  // The same two files must pair up under each way of comparing: by default, with stamps, with
  // case and by size alone. They have equal names, sizes and stamps, and at 2u << 20 = 2097152
  // bytes they are large enough for the last.
  for (const Args& mode : {Args{}, Args{"--stamp"}, Args{"--case"}, Args{"--size-only"}}) {
    Args args = mode;
    args.insert(args.end(), {f, g});
    SCOPED_TRACE(::testing::PrintToString(args));
    const Outcome text = Dups(args);
    EXPECT_EQ(text.Status, 0);
    // Heading, two locations and the sum. This is an ASSERT because the next line reads the second
    // element.
    ASSERT_EQ(text.Lines().size(), 4u);
    EXPECT_EQ(text.Lines()[1], "\t" + f + "\t1\tD\tF/");
    // Puts the format in front of the mode and the catalogues; further down args[0] is
    // overwritten, which turns the same call into the CSV one. The text run has to come before
    // this, while no format is in the list.
    args.insert(args.begin(), "--json");
    EXPECT_NE(Dups(args).Out.find(json), std::string::npos);
    args[0] = "--csv";
    checkCsv(Dups(args));
  }
  EXPECT_EQ(Dups({"--single", f}).Lines()[0],
            f + "\t1\tD\tF/\t2097152\t2.00 Mb\t2004-06-15T13:45:30");
  EXPECT_NE(Dups({"--single", "--json", f}).Out.find(json), std::string::npos);
  checkCsv(Dups({"--single", "--csv", f}));
}

// A catalogue cut short inside a record: the part is no file (no phantom
// copy of an empty name and size 0), and the cut is named as damage is.
TEST_F(DupsTest, ACutCatalogueSaysWhereItEndsAndLeavesThePartOut) {
  std::uint32_t cutAt = 0;
  // Built by hand instead of through WriteCatalogue because the bytes must be shortened before
  // they reach the disk. File returns the offset where its record starts, which is both the base
  // for the cut and the offset expected in the message.
  const auto build = [&](DataSetBuilder& b) {
    b.Disc(true, 0, DiscData("D"));
    b.File("beach.jpg", 2048, 0x30CF6DAF);
    cutAt = b.File("", 0, 0);
  };
  DataSetBuilder whole;
  build(whole);
  std::vector<std::uint8_t> bytes = whole.Take();
  bytes.resize(cutAt + 9);  // inside the size of the last file
  const std::string cut = dir_.Write("cut.kvb", bytes);
  const std::string cut2 = dir_.Write("cut2.kvb", bytes);
  // With --empty, files of size 0 are let into the comparison, so a part wrongly read as an empty
  // file would form a second group here. Four lines mean one group: heading, two locations and the
  // sum.
  const Outcome o = Dups({"--empty", cut, cut2});
  EXPECT_EQ(o.Status, 0);
  EXPECT_EQ(o.Lines().size(), 4u);  // beach.jpg alone
  const std::string problem = ": ends inside a record at offset " + std::to_string(cutAt) +
                              " (cut short): only the 1 file and 1 disc before it take part "
                              "(KVB_BAD_RECORD)\n";
  EXPECT_EQ(o.Err, "kvbdups: " + cut + problem + "kvbdups: " + cut2 + problem);
  EXPECT_EQ(Dups({"--empty", "--single", cut}).Lines().size(), 4u);  // beach.jpg, disc, sum
}

// The same catalogue named twice, through another path or a link, is read
// once: none of its files is a copy of itself.
TEST_F(DupsTest, ACatalogueNamedTwiceIsReadOnce) {
  // Appending "." keeps it in the path, so this string differs from a_ while it leads to the same
  // file. A comparison of the names as text would not notice.
  const std::string dotted = (dir_.Path() / "." / "a.kvb").string();
  std::vector<std::string> names{a_, dotted};
#ifndef _WIN32  // where links are told apart only by the path they resolve to
  names.push_back(dir_.File("hard.kvb"));
  std::filesystem::create_hard_link(a_, names.back());
  names.push_back(dir_.File("soft.kvb"));
  std::filesystem::create_symlink(a_, names.back());
#endif
  // Without the check each file of a.kvb would pair with itself, giving status 0 instead of 1. In
  // the --single run only-a.txt would drop out of the list, since it would seem to have a second
  // copy.
  for (const std::string& again : names) {
    SCOPED_TRACE(again);
    const Outcome o = Dups({a_, again});
    EXPECT_EQ(o.Status, 1);  // a.kvb holds no copies of its own
    EXPECT_EQ(o.Err, "kvbdups: " + again + ": the same catalogue as " + a_ + ": read once\n");
    const Outcome single = Dups({"--single", a_, b_, again});
    EXPECT_EQ(single.Lines(), Dups({"--single", a_, b_}).Lines());
  }
}

// For each case the complete message is compared, so a change of wording has to be made here too.
// The catalogue names are mere placeholders, as nothing is opened.
TEST(DupsOptionsTest, UsageErrors) {
  const struct {
    Args args;
    const char* error;
  } cases[] = {
      {{}, "no CATALOGUE given"},
      {{"--json", "--csv", "a"}, "--json and --csv exclude each other"},
      {{"--min-size", "2M", "a"}, "--min-size needs --size-only"},
      {{"--size-only", "--case", "a"},
       "--case cannot be combined with --size-only, which compares sizes alone"},
      {{"--size-only", "--stamp", "a"},
       "--stamp cannot be combined with --size-only, which compares sizes alone"},
      {{"--folders", "--single", "a"}, "--folders cannot be combined with --single"},
      {{"--top", "0", "a"}, "option --top needs a number of groups of at least 1, not '0'"},
      {{"--top", "2", "--single", "a"},
       "--top cannot be combined with --single, which lists every such file"},
      {{"--size-only", "--min-size", "5T", "a"},
       "option --min-size needs a byte count such as 4096, 64K or 2G (at most 4294967295), not "
       "'5T'"},
      {{"--top"}, "option --top needs a value"},
      {{"--bogus", "a"}, "unknown option --bogus"},
      {{"--single=yes", "a"}, "option --single takes no value"},
  };
  for (const auto& c : cases) {
    // Fresh options for each case, so that a switch set by one cannot cause or hide the error of
    // the next.
    Options options;
    std::string error;
    EXPECT_FALSE(ParseOptions(c.args, options, error));
    EXPECT_EQ(error, c.error);
  }
  Options options;
  std::string error;
  // Shows a value given after "=", with 64K read as 64 * 1024 = 65536, and "--" ending the
  // options, so that -x.kvb is taken as a catalogue in spite of its dash.
  ASSERT_TRUE(
      ParseOptions({"--size-only", "--min-size=64K", "--empty", "--", "-x.kvb"}, options, error));
  EXPECT_TRUE(options.Rules.SizeOnly);
  EXPECT_TRUE(options.Rules.Empty);
  EXPECT_EQ(options.Rules.MinSize, 65536u);
  EXPECT_EQ(options.Catalogues, Args{"-x.kvb"});
}

}  // namespace
}  // namespace kvb::dups
