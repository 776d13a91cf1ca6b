/*
 * Checks the exported figures from three sides. Hand-built data sets go through
 * GatherExtraFigures, where each expected number can be worked out from the records in the test.
 * Synthetic catalogues go through ExportDataSet, where the sums of the extra pass must equal the
 * statistics taken separately. Last, the program itself runs three times, and Python readers of
 * its JSON and CSV must print the same summary, which is then compared with the lines of the plain
 * report. A change to a field name, a row order or a report line therefore shows up here.
 */
#include "app/kvbstats-cli/export.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "app/kvbstats-cli/kvbstats_cli.h"
#include "stats/sizetext.h"
#include "store/kvb_io.h"
#include "testing/program_testing.h"
#include "testing/synth.h"
#include "testing/testing.h"
#include "writer/kvbwriter.h"

namespace kvb::cli {
namespace {

using clitest::Lines;
using clitest::Outcome;

// ---- The extra pass -------------------------------------------------------------------

class ExtraFiguresTest : public ::testing::Test {
 protected:
  // Call it once per test: it writes the same file name each time and overwrites handle_, and the
  // destructor closes just the handle stored last. The checks are EXPECT, not ASSERT, because
  // ASSERT cannot be used in a function that returns a value, so a failed open still returns here.
  TKvbHandle* Open(const writer::DataSetBuilder& builder) {
    const std::string path = dir_.File("set.kvb");
    EXPECT_TRUE(writer::SaveNewFile(path, builder.Bytes()));
    EXPECT_EQ(KvbOpen(handle_, path.c_str(), 0), KVB_OK);
    return handle_;
  }
  // The body of a destructor runs before the members are destroyed, so the data set is closed
  // while dir_, which holds its file, still exists.
  ~ExtraFiguresTest() override { KvbClose(handle_); }

  testutil::TempDir dir_;
  TKvbHandle* handle_ = nullptr;
};

// Five files on two discs, chosen so that each one tests an edge: both kinds of invalid stamp, the
// smallest and largest 32-bit size, a missing extension, a double extension and extensions that
// differ in case.
TEST_F(ExtraFiguresTest, StampsSizesDiscsAndExtensionBytes) {
  writer::DataSetBuilder b;
  const std::uint32_t disc1 = b.Disc(true, 0, {'F', 'o', 't', 'o', 's', ' ', 0xE9, 't', 0xE9});
  // A DOS stamp of 0 has month 0 and day 0, which no calendar date has, so this file counts as
  // undated while its size of 0 still counts in the histogram.
  b.File("a.txt", 0, 0);  // no valid time
  b.Folder("F");
  b.File("b.TXT", 1, static_cast<std::int32_t>(writer::DosStamp(2004, 6, 15, 13, 45, 30)),
         "second text");
  b.File("c", 1024, static_cast<std::int32_t>(writer::DosStamp(1999, 12, 31, 23, 59, 58)));
  b.EndFolder();
  b.EndDisc();
  const std::uint32_t disc2 = b.Disc(false);
  b.Folder("G");
  b.Folder("H");
  // The largest size that 32 bits hold. Read as a signed number it would be -1, so this file shows
  // that sizes are summed as unsigned.
  b.File("d.tar.gz", 0xFFFFFFFFu, static_cast<std::int32_t>(writer::DosStamp(2030, 1, 1)));
  b.EndFolder();
  b.EndFolder();
  // The low five bits of a DOS stamp count seconds in steps of two, so 29 (58 seconds) is the
  // highest valid value. Midnight has 0 there, and setting 30 gives the 60 seconds that must make
  // the stamp invalid although its date is good.
  b.File("e.Gz", 3, static_cast<std::int32_t>(writer::DosStamp(2004, 1, 1) | 30u));  // 60 seconds
  b.EndDisc();

  const ExtraFigures x = GatherExtraFigures(Open(b));
  EXPECT_EQ(x.WalkResult, KVB_NO_MORE);
  // b.TXT, c and d.tar.gz are dated; a.txt and e.Gz are not. The invalid stamps must not reach
  // Oldest either: the 0 of a.txt would otherwise be the oldest of all.
  EXPECT_EQ(x.DatedFiles, 3u);
  EXPECT_EQ(x.UndatedFiles, 2u);
  EXPECT_EQ(StampText(x.Oldest), "1999-12-31T23:59:58");
  EXPECT_EQ(StampText(x.Newest), "2030-01-01T00:00:00");

  ASSERT_EQ(x.Discs.size(), 2u);
  EXPECT_EQ(x.Discs[0].Number, 1u);
  EXPECT_EQ(x.Discs[0].Offset, disc1);
  EXPECT_EQ(x.Discs[0].Folders, 1u);
  EXPECT_EQ(x.Discs[0].Files.Files, 3u);
  // 0 + 1 + 1024. The file c lies inside no different disc than a.txt: files count for their disc
  // whether they are at its root or in a folder.
  EXPECT_EQ(x.Discs[0].Files.Bytes, 1025u);
  EXPECT_EQ(x.Discs[1].Number, 2u);
  EXPECT_EQ(x.Discs[1].Offset, disc2);
  // G and the H nested in it both count, so this is the number of folders at every depth and not
  // just those at the root.
  EXPECT_EQ(x.Discs[1].Folders, 2u);
  EXPECT_EQ(x.Discs[1].Files.Files, 2u);
  // 4294967295 + 3 = 4294967298 does not fit in 32 bits; a 32-bit sum would wrap round to 2.
  EXPECT_EQ(x.Discs[1].Files.Bytes, 0xFFFFFFFFull + 3);

  // Disc names as our writer stores them, decoded from code page 1252.
  DataSetExport data;
  // Nothing but the extra figures is filled in, so HasStats stays false. The discs must be written
  // all the same, as they come from the extra pass and not from the statistics.
  data.Extra = x;
  EXPECT_NE(StatsJson(data).find(R"({"disc":1,"name":"Fotos été","offset":)"), std::string::npos);
  const std::string json = StatsJson(data);
  // The same check as above with the UTF-8 bytes spelled out: the code page 1252 byte E9 becomes
  // C3 A9. This form does not depend on the encoding in which the compiler reads the source.
  EXPECT_NE(json.find("{\"disc\":1,\"name\":\"Fotos \xC3\xA9t\xC3\xA9\",\"offset\":"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("{\"disc\":2,\"name\":null,\"offset\":"), std::string::npos) << json;
  const std::vector<std::string> rows = StatsCsvRows(data);
  // The path was left empty, so each row starts with a comma. A disc without a name is null in
  // JSON but has no name row at all in CSV, which the next check holds.
  EXPECT_EQ(std::count(rows.begin(), rows.end(), ",disc,1,name,Fotos \xC3\xA9t\xC3\xA9"), 1);
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                          [](const std::string& row) { return row.find(",disc,2,name,") == 0; }),
            0);

  // The bucket number is the count of significant bits in the size: 0 has none, 1 has one, 3 is
  // binary 11 and goes to bucket 2, 1024 is 2 to the power 10 and needs 11 bits, and 0xFFFFFFFF
  // needs all 32.
  const struct {
    std::size_t bucket;
    std::uint64_t files, bytes;
  } sizes[] = {{0, 1, 0}, {1, 1, 1}, {2, 1, 3}, {11, 1, 1024}, {32, 1, 0xFFFFFFFFull}};
  std::uint64_t listed = 0;
  for (const auto& s : sizes) {
    EXPECT_EQ(x.Sizes[s.bucket].Files, s.files) << s.bucket;
    EXPECT_EQ(x.Sizes[s.bucket].Bytes, s.bytes) << s.bucket;
    listed += x.Sizes[s.bucket].Files;
  }
  EXPECT_EQ(listed, 5u);  // and every other bucket is empty

  // Keys ignore case and start at the last dot: a.txt and b.TXT share .TXT with 0 + 1 bytes,
  // d.tar.gz and e.Gz share .GZ, and c, which has no dot, is counted under the empty key.
  ASSERT_EQ(x.ByExtKey.size(), 3u);
  EXPECT_EQ(x.ByExtKey.at(PackExtKey(".TXT")).Files, 2u);
  EXPECT_EQ(x.ByExtKey.at(PackExtKey(".TXT")).Bytes, 1u);
  EXPECT_EQ(x.ByExtKey.at(PackExtKey("")).Bytes, 1024u);
  EXPECT_EQ(x.ByExtKey.at(PackExtKey(".GZ")).Bytes, 0xFFFFFFFFull + 3);
}

TEST_F(ExtraFiguresTest, EndsWhereTheStatisticsEnd) {
  writer::DataSetBuilder b;
  b.Disc();
  b.File("one.dat", 10, static_cast<std::int32_t>(writer::DosStamp(2001, 1, 1)));
  // 77 is no record tag, so the pass has to stop on this byte and report its offset. The file
  // after it must be missing from the totals, while one.dat before it stays counted.
  const std::uint32_t bad = b.Byte(77);
  b.File("two.dat", 20);
  b.EndDisc();

  const ExtraFigures x = GatherExtraFigures(Open(b));
  EXPECT_EQ(x.WalkResult, KVB_BAD_RECORD);
  EXPECT_EQ(x.BadOffset, bad);
  EXPECT_EQ(x.BadByte, 77);
  ASSERT_EQ(x.Discs.size(), 1u);
  EXPECT_EQ(x.Discs[0].Files.Files, 1u);
  EXPECT_EQ(x.Discs[0].Files.Bytes, 10u);
  EXPECT_EQ(x.DatedFiles, 1u);
}

// Every figure of the extra pass adds up to what the statistics count.
TEST(ExportDataSetTest, FiguresAgreeWithTheStatistics) {
  testutil::TempDir dir;
  synth::SynthOptions options;
  options.Files = 6000;
  options.Discs = 3;
  options.Seed = 7;
  const std::string path = dir.File("synth.kvb");
  ASSERT_TRUE(writer::SaveNewFile(path, synth::SynthCatalogue(options)));

  const DataSetExport data = ExportDataSet(path);
  ASSERT_EQ(data.OpenResult, KVB_OK);
  ASSERT_TRUE(data.HasStats);
  const TKvbStats& s = data.Stats;
  const ExtraFigures& x = data.Extra;
  EXPECT_EQ(s.Files, 6000);
  EXPECT_EQ(x.WalkResult, KVB_NO_MORE);

  std::uint64_t extFiles = 0, extBytes = 0;
  for (std::size_t i = 0; i < data.Extensions.size(); ++i) {
    const ExtensionRow& row = data.Extensions[i];
    // Equal neighbours are allowed, because two extensions can have the same number of files. The
    // check covers the falling order of the counts and not how ties are ordered.
    if (i > 0) {
      EXPECT_GE(data.Extensions[i - 1].Files, row.Files);  // the report's order
    }
    // Stops the test before at() is called, since at() throws on a missing key. It also proves
    // that the text of a row packs back into the key that the extra pass used.
    ASSERT_EQ(x.ByExtKey.count(PackExtKey(row.Key)), 1u) << row.Key;
    EXPECT_EQ(x.ByExtKey.at(PackExtKey(row.Key)).Files, static_cast<std::uint64_t>(row.Files))
        << row.Key;
    extFiles += static_cast<std::uint64_t>(row.Files);
    extBytes += row.Bytes;
  }
  // The loop found each row in the map; equal sizes then show that the map holds no further key
  // that the extension table lacks.
  EXPECT_EQ(x.ByExtKey.size(), data.Extensions.size());
  EXPECT_EQ(extFiles, 6000u);
  EXPECT_EQ(extBytes, static_cast<std::uint64_t>(s.TotalSize));

  std::uint64_t bucketFiles = 0, bucketBytes = 0;
  for (std::size_t k = 0; k < kSizeBuckets; ++k) {
    bucketFiles += x.Sizes[k].Files;
    bucketBytes += x.Sizes[k].Bytes;
    // A bucket with files in it must overlap the range from the smallest to the largest file. If
    // the largest had 1500 bytes, the last filled bucket would be 11, whose lower bound of 1024 is
    // not above 1500.
    if (x.Sizes[k].Files > 0) {
      EXPECT_LE(SizeBucketFrom(k), s.Largest);
      EXPECT_GE(SizeBucketTo(k), s.Smallest);
    }
  }
  EXPECT_EQ(bucketFiles, 6000u);
  EXPECT_EQ(bucketBytes, static_cast<std::uint64_t>(s.TotalSize));

  ASSERT_EQ(static_cast<std::int64_t>(x.Discs.size()), s.Discs);
  std::uint64_t discFiles = 0, discFolders = 0, discBytes = 0;
  for (std::size_t i = 0; i < x.Discs.size(); ++i) {
    EXPECT_EQ(x.Discs[i].Number, i + 1);
    // The pass reads the file from front to back and numbers the discs as it meets them, so a
    // later disc must lie at a strictly higher offset.
    if (i > 0) {
      EXPECT_GT(x.Discs[i].Offset, x.Discs[i - 1].Offset);
    }
    discFiles += x.Discs[i].Files.Files;
    discFolders += x.Discs[i].Folders;
    discBytes += x.Discs[i].Files.Bytes;
  }
  EXPECT_EQ(discFiles, 6000u);
  EXPECT_EQ(discFolders, static_cast<std::uint64_t>(s.Folders));
  EXPECT_EQ(discBytes, static_cast<std::uint64_t>(s.TotalSize));
  EXPECT_EQ(x.DatedFiles + x.UndatedFiles, 6000u);
  // Guards the next line: with no dated file, Oldest and Newest would both keep their default of 0
  // and the comparison would pass without testing anything.
  EXPECT_GT(x.DatedFiles, 0u);
  EXPECT_LE(x.Oldest, x.Newest);
}

// A path that starts like a formula stays a text in a spreadsheet; JSON keeps it exact.
TEST(ExportDataSetTest, CsvGuardsFormulaCellsAndJsonKeepsThemExact) {
  DataSetExport data;
  data.Path = "=1+2.kvb";
  data.OpenResult = KVB_NOT_DATASET;
  const std::vector<std::string> rows = StatsCsvRows(data);
  // A data set that did not open gives just the three rows of the open section (code, name and
  // text), with no rows for statistics or the walk.
  ASSERT_EQ(rows.size(), 3u);
  // The apostrophe in front of the equals sign makes a spreadsheet take the cell as text. The item
  // column is empty because the open section has a single item.
  EXPECT_EQ(rows[0], "'=1+2.kvb,open,,code,4");
  // Searching backwards from position 0 can match at the very start or not at all, so this tests
  // how the object begins without scanning the rest.
  EXPECT_EQ(StatsJson(data).rfind(R"({"dataset":"=1+2.kvb","open":)", 0), 0u) << StatsJson(data);
}

// Per disc, what it remembers of its cataloguing, where it remembers it:
// as members of its JSON object and rows of the CSV; nothing for a disc
// written without (the name alone).
TEST(ExportDataSetTest, DiscsShowWhatTheyRemember) {
  testutil::TempDir dir;
  TKvbDiscFacts facts;
  facts.Catalogued = writer::DosStamp(2026, 12, 17, 10, 0, 0);
  facts.Folder = "/media/cd";
  facts.Label = "CD_2004";
  facts.Capacity = 700;
  facts.Free = 5;
  // The first disc gets the full data block, filled with the name and the facts by KvbPutDiscData.
  // The second disc below gets three bare name bytes, which leaves no room for facts.
  std::vector<std::uint8_t> data(kDiscDataSize);
  KvbPutDiscData(data.data(), "Fotos", &facts);
  writer::DataSetBuilder b;
  b.Disc(true, 0, data);
  b.EndDisc();
  b.Disc(true, 0, {'O', 'l', 'd'});
  b.EndDisc();
  const std::string path = dir.File("facts.kvb");
  ASSERT_TRUE(writer::SaveNewFile(path, b.Bytes()));
  const DataSetExport exported = ExportDataSet(path);
  const std::string json = StatsJson(exported);
  // The offsets are fixed numbers: the second disc starts at 422, which is 166 bytes after the
  // first at 256. A change in the size of the disc data moves the second and needs a new number
  // here.
  EXPECT_NE(json.find(R"("name":"Fotos","offset":256,"folders":0,"files":0,"bytes":0,)"
                      R"("catalogued":"2026-12-17T10:00:00","from":"/media/cd","label":"CD_2004",)"
                      R"("capacity":700,"free":5})"),
            std::string::npos)
      << json;
  // The closing brace directly after the bytes is the point of this check: none of the cataloguing
  // members may follow for a disc that remembers nothing.
  EXPECT_NE(json.find(R"("name":"Old","offset":422,"folders":0,"files":0,"bytes":0})"),
            std::string::npos)
      << json;
  std::string csv;
  for (const std::string& row : StatsCsvRows(exported)) csv += row + "\n";
  // The rows were joined with line breaks so that one search proves both that the two rows exist
  // and that capacity follows label directly. The path is compared as it stands, so it must need
  // no CSV quoting.
  EXPECT_NE(csv.find(path + ",disc,1,label,CD_2004\n" + path + ",disc,1,capacity,700\n"),
            std::string::npos)
      << csv;
  EXPECT_EQ(csv.find(",disc,2,label"), std::string::npos);
}

// ---- kvbstats-cli --json / --csv ----------------------------------------------------

TEST(StatsCliOptionsTest, ExportFormats) {
  const struct {
    Lines args;
    bool ok;
    Format output;
  } cases[] = {
      {{"a.kvb"}, true, Format::Report},
      {{"--json", "a.kvb"}, true, Format::Json},
      {{"-kvbdir", "/d", "--csv"}, true, Format::Csv},
      {{"--csv", "--csv"}, true, Format::Csv},
      {{"--json", "--csv", "a.kvb"}, false, Format::Report},
      {{"--", "--json"}, true, Format::Report},
  };
  for (const auto& c : cases) {
    Options options;
    std::string error;
    ASSERT_EQ(ParseOptions(c.args, options, error), c.ok) << ::testing::PrintToString(c.args);
    // Output is compared for accepted arguments alone. When --json is followed by --csv,
    // ParseOptions has already stored Json by the time it refuses the second, so the format is not
    // meaningful after a failure.
    if (c.ok) {
      EXPECT_EQ(options.Output, c.output) << ::testing::PrintToString(c.args);
    }
  }
}

class StatsExportProgramTest : public ::testing::Test {
 protected:
  Outcome Run(const Lines& args, const std::string& tag) {
    return clitest::RunProgram(KVBSTATS_CLI_PATH, args, io_, tag);
  }

  testutil::DataSetFolder data_;
  testutil::TempDir io_;
};

// The summary that both readers print: the report's own lines from the
// exported numbers, then the extra figures' totals.
constexpr const char* kSummary = R"(
def summary(files, folders, discs, total, largest, smallest, average, ratio, exts, extra):
    print('Files: %d' % files)
    print('Folders: %d' % folders)
    print('Discs: %d' % discs)
    print('sizes %d %d %d %d ratio %s' % (total, largest, smallest, average, ratio))
    for ext, count, size in exts[:10]:
        print('  %s : %d' % (ext, count))
    print('extensions %d bytes %d' % (len(exts), sum(e[2] for e in exts)))
    print(extra)
)";

// The good data set comes first and the bad one second, so the runs also show that a failed open
// still yields its own output and turns the exit status to 1 without spoiling the first export.
TEST_F(StatsExportProgramTest, JsonAndCsvAgreeWithTheReport) {
  if (!clitest::HavePython()) GTEST_SKIP() << "python3 is not installed";
  synth::SynthOptions options;
  options.Files = 3000;
  options.Discs = 2;
  const std::string set = data_.File("synth.kvb");
  ASSERT_TRUE(writer::SaveNewFile(set, synth::SynthCatalogue(options)));
  const std::string bad = data_.Write("bad.kvb", std::vector<std::uint8_t>(300, 'x'));

  const Outcome report = Run({set}, "report");
  ASSERT_EQ(report.Status, 0) << report.Err;
  const Outcome json = Run({"--json", set, bad}, "json");
  EXPECT_EQ(json.Status, 1);
  EXPECT_EQ(json.Err, "kvbstats-cli: " + bad + ": not a data set (KVB_NOT_DATASET)\n");
  const Outcome csv = Run({"--csv", set, bad}, "csv");
  EXPECT_EQ(csv.Status, 1);

  // The script is the shared summary function followed by a reader that calls it. The second line
  // belongs to the bad data set and is printed last, with null statistics and an empty list of
  // discs.
  const std::string fromJson = clitest::RunPython(std::string(kSummary) + R"(
import json, sys
lines = open(sys.argv[1], encoding='utf-8').read().splitlines()
assert len(lines) == 2, lines
o = json.loads(lines[0])
s = o['stats']
exts = [(e['ext'], e['files'], e['bytes']) for e in o['extensions']]
extra = (sum(b['files'] for b in o['size_histogram']), len(o['size_histogram']),
         len(o['discs']), sum(d['files'] for d in o['discs']),
         [d['name'] for d in o['discs']], o['stamps']['dated_files'] + o['stamps']['undated_files'], o['stamps']['oldest'],
         o['walk']['name'])
summary(s['files'], s['folders'], s['discs'], s['total_size'], s['largest'], s['smallest'],
        s['average'], repr(s['ratio']), exts, extra)
f = json.loads(lines[1])
print(f['open'], f['stats'], f['discs'])
)",
                                                  json.OutPath, io_);

  // Rebuilds from single rows what the JSON reader gets as objects. Extensions are sorted by their
  // rank field. Disc fields other than the name go through int(), so this reader suits discs
  // without cataloguing facts, whose label or folder would not convert. The last print builds its
  // dictionary in the order code, name, text, since Python prints dictionaries in insertion order.
  const std::string fromCsv = clitest::RunPython(std::string(kSummary) + R"(
import csv, sys
with open(sys.argv[1], newline='', encoding='utf-8') as f:
    rows = list(csv.reader(f))
assert rows[0] == ['dataset', 'section', 'item', 'field', 'value'], rows[0]
first = rows[1][0]
v = {}
exts = {}
sizes = {}
discs = {}
for dataset, section, item, field, value in rows[1:]:
    if dataset != first:
        continue
    if section == 'extension':
        exts.setdefault(item, {})[field] = int(value)
    elif section == 'size':
        sizes.setdefault(int(item), {})[field] = int(value)
    elif section == 'disc':
        discs.setdefault(int(item), {})[field] = value if field == 'name' else int(value)
    else:
        v[section + '.' + field] = value
ordered = sorted(exts.items(), key=lambda kv: kv[1]['rank'])
exts = [(k, e['files'], e['bytes']) for k, e in ordered]
extra = (sum(b['files'] for b in sizes.values()), len(sizes), len(discs),
         sum(d['files'] for d in discs.values()), [d.get('name') for d in discs.values()],
         int(v['stamps.dated_files']) + int(v['stamps.undated_files']), v['stamps.oldest'],
         v['walk.name'])
summary(int(v['stats.files']), int(v['stats.folders']), int(v['stats.discs']),
        int(v['stats.total_size']), int(v['stats.largest']), int(v['stats.smallest']),
        int(v['stats.average']), repr(float(v['stats.ratio'])), exts, extra)
failed = {(s, f): val for d, s, i, f, val in rows[1:] if d != first}
print({'code': int(failed[('open', 'code')]), 'name': failed[('open', 'name')],
       'text': failed[('open', 'text')]}, None, [])
)",
                                                 csv.OutPath, io_);
  EXPECT_EQ(fromCsv, fromJson);

  // The report's lines, from the exported numbers.
  const Lines text = report.OutLines();
  std::istringstream in(fromJson);
  Lines summary;
  for (std::string line; std::getline(in, line);) summary.push_back(line);
  ASSERT_GE(summary.size(), 5u);
  ASSERT_GE(text.size(), 13u);
  // The summary is one line behind the report, because the report starts with the "== " line and
  // the path.
  EXPECT_EQ(summary[0], text[1]);
  EXPECT_EQ(summary[1], text[2]);
  EXPECT_EQ(summary[2], text[3]);
  long long total = 0, largest = 0, smallest = 0, average = 0;
  char ratio[64] = {};
  // The ratio is kept as text and converted just before it is formatted. The limit of 63
  // characters leaves room for the closing zero in the array of 64.
  ASSERT_EQ(std::sscanf(summary[3].c_str(), "sizes %lld %lld %lld %lld ratio %63s", &total,
                        &largest, &smallest, &average, ratio),
            5);
  EXPECT_EQ("Data : " + SizeToText(total), text[4]);
  EXPECT_EQ("KVB Ratio : " + FixedPointText(std::strtof(ratio, nullptr)), text[5]);
  EXPECT_EQ("Largest File size: " + SizeToText(largest), text[7]);
  EXPECT_EQ("Smallest File Size: " + SizeToText(smallest), text[8]);
  EXPECT_EQ("Average file size: " + SizeToText(average), text[9]);
  // Extension lines start at 12 in the report and at 4 in the summary, after three counts and the
  // sizes line, hence i - 8. The last line of the report is the status line, which the export
  // lacks, so the loop stops before it.
  for (std::size_t i = 12; i + 1 < text.size(); ++i) {  // the ten extension lines
    ASSERT_LT(i - 8, summary.size());
    EXPECT_EQ(summary[i - 8], text[i]);
  }
  // The synthetic discs are named as our writer names them.
  EXPECT_EQ(summary.end()[-2].substr(0, 52),
            "(3000, 33, 2, 3000, ['DISC0001', 'DISC0002'], 3000, ");
  EXPECT_NE(summary.end()[-2].find("'KVB_NO_MORE')"), std::string::npos);
  EXPECT_EQ(summary.back(),
            "{'code': 4, 'name': 'KVB_NOT_DATASET', 'text': 'not a data set'} None []");
}

}  // namespace
}  // namespace kvb::cli
