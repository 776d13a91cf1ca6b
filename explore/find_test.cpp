#include "explore/find.h"

#include <gtest/gtest.h>

#include <sstream>

#include "explore/explore_testing.h"
#include "explore/find_export.h"
#include "text/Json.h"

namespace kvb::explore {
namespace {

using testing::CatalogueFixture;
using testing::MakeSample;

std::vector<std::string> Names(const std::vector<const Catalogue*>& catalogues,
                               const FindQuery& query) {
  CompiledQuery compiled;
  std::string error;
  EXPECT_TRUE((error = CompileQuery(query, compiled).Text()).empty()) << error;
  std::vector<std::string> names;
  RunFind(catalogues, compiled, [&](std::vector<FindHit>&& hits) {
    for (const FindHit& hit : hits) names.push_back(hit.Name);
  });
  return names;
}

TEST(FindTest, ConditionsAsKvbfindHasThem) {
  CatalogueFixture fixture;
  auto c = fixture.Load(MakeSample().Bytes);
  ASSERT_NE(c, nullptr);
  using V = std::vector<std::string>;
  struct Case {
    const char* Name;
    FindQuery Query;
    V Expected;
  };
  const auto q = [](std::string mask) {
    FindQuery query;
    query.Mask = std::move(mask);
    return query;
  };
  FindQuery larger;
  larger.Size = SizeCondition::Larger;
  larger.SizeValue = 1000;
  FindQuery smaller = larger;
  smaller.Size = SizeCondition::Smaller;
  smaller.SizeValue = 50;
  FindQuery on;
  on.Date = DateCondition::On;
  on.DateText = "2004-06-15";
  FindQuery after;
  after.Date = DateCondition::After;
  after.DateText = "2004-06-15";
  FindQuery before;
  before.Date = DateCondition::Before;
  before.DateText = "2003-01-01T12:00:01";
  FindQuery folders;
  folders.Files = false;
  FindQuery exact = q("readme");
  exact.Exact = true;
  FindQuery cased = q("*.jpg");
  cased.CaseSensitive = true;
  const auto path = [](std::string pattern, std::string mask = "") {
    FindQuery query;
    query.Mask = std::move(mask);
    query.Path = std::move(pattern);
    return query;
  };
  FindQuery regex = q("^[ab]\\.jpg$");
  regex.Regex = true;
  FindQuery regexPath = path("^/DCIM/$");
  regexPath.Regex = true;
  const Case cases[] = {
      {"ends with, any case", q("*.jpg"), V{"a.jpg", "b.JPG", "c.jpg"}},
      {"contains (folders too)", q("mp"), V{"Empty", "x.mp3", "y.mp3"}},
      {"begins with", q("d*"), V{"DCIM", "disk1.iso"}},
      {"case", cased, V{"a.jpg", "c.jpg"}},
      {"glob anywhere", q("?.jp*"), V{"a.jpg", "b.JPG", "c.jpg"}},
      {"glob class", q("[!a]*.jpg"), V{"b.JPG", "c.jpg"}},
      {"words", q("mp3 y"), V{"y.mp3"}},
      {"stars alone: any name", q("*"),
       V{"DCIM", "a.jpg", "b.JPG", "2004", "c.jpg", "notes.txt", "Empty", "x.mp3", "y.mp3",
         "README", "Setup", "disk1.iso"}},
      {"regular expression", regex, V{"a.jpg", "b.JPG"}},
      {"path: inside DCIM", path("*/DCIM/*"), V{"a.jpg", "b.JPG", "2004", "c.jpg"}},
      {"path and name", path("/2004/", "*.jpg"), V{"c.jpg"}},
      {"path: a disc's top", path("^/$"), V{}},
      {"path: regular expression", regexPath, V{"a.jpg", "b.JPG", "2004"}},
      {"exact", exact, V{"README"}},
      {"larger", larger, V{"y.mp3", "disk1.iso"}},
      {"smaller: files only", smaller, V{"notes.txt", "README"}},
      {"on a day", on, V{"a.jpg"}},
      {"after a day", after, V{"b.JPG", "c.jpg", "disk1.iso"}},
      {"before a time (stamp 0 too)", before, V{"x.mp3", "y.mp3", "README"}},
      {"folders only", folders, V{"DCIM", "2004", "Empty", "Setup"}},
  };
  for (const Case& k : cases) EXPECT_EQ(Names({c.get()}, k.Query), k.Expected) << k.Name;
}

TEST(FindTest, QueriesThatCannotRunSayWhy) {
  struct Case {
    FindQuery Query;
    const char* Says;
  };
  FindQuery backwards;
  backwards.Mask = "[z-a]*";
  FindQuery badRegex;
  badRegex.Path = "(";
  badRegex.Regex = true;
  FindQuery exactRegex;
  exactRegex.Mask = "x";
  exactRegex.Exact = exactRegex.Regex = true;
  FindQuery badDate;
  badDate.Date = DateCondition::After;
  badDate.DateText = "2004-13-01";
  FindQuery late;
  late.Date = DateCondition::Before;
  late.DateText = "2050-01-01";
  FindQuery none;
  none.Files = none.Folders = false;
  FindQuery sizeNoFiles;
  sizeNoFiles.Files = false;
  sizeNoFiles.Size = SizeCondition::Equal;
  const Case cases[] = {{backwards, "the name '[z-a]*': the range [z-a... runs backwards"},
                        {badRegex, "the folder path '(': not a regular expression"},
                        {exactRegex, "exclude each other"},
                        {badDate, "2004-13-01"},
                        {late, "2043-12-31"},
                        {none, "tick Files or Folders"},
                        {sizeNoFiles, "files only"}};
  for (const Case& k : cases) {
    CompiledQuery compiled;
    std::string error;
    EXPECT_FALSE((error = CompileQuery(k.Query, compiled).Text()).empty()) << k.Says;
    EXPECT_NE(error.find(k.Says), std::string::npos) << error;
  }
  const std::pair<const char*, std::uint32_t> good[] = {
      {"0", 0}, {"600M", 600u << 20}, {"4G", 0}, {"4294967295", 0xFFFFFFFFu}, {"3k", 3072}};
  for (const auto& [text, value] : good) {
    std::uint32_t size = 1;
    const bool ok = ParseRecordSize(text, size);
    EXPECT_EQ(ok, std::string(text) != "4G") << text;
    if (ok) {
      EXPECT_EQ(size, value) << text;
    }
  }
  for (const char* text : {"", "K", "-1", "1.5M", "4294967296", "12X"}) {
    std::uint32_t size = 0;
    EXPECT_FALSE(ParseRecordSize(text, size)) << text;
  }
}

TEST(FindTest, HitsKnowWhereTheyLieAndExport) {
  CatalogueFixture fixture;
  auto c = fixture.Load(MakeSample().Bytes, "one.kvb");
  // A second catalogue, with a name needing quotes in CSV and a non-ASCII byte.
  writer::DataSetBuilder b;
  b.Disc(true, 0, testing::NameData("Disc \"B\""));
  b.Folder("Caf\xE9");
  b.File("a,b.jpg", 12, 0);
  b.EndFolder();
  b.EndDisc();
  auto d = fixture.Load(b.Take(), "two.kvb");
  ASSERT_NE(c, nullptr);
  ASSERT_NE(d, nullptr);
  const std::vector<const Catalogue*> both{c.get(), d.get()};
  FindQuery query;
  query.Mask = "c*";
  CompiledQuery compiled;
  std::string error;
  ASSERT_TRUE((error = CompileQuery(query, compiled).Text()).empty());
  std::vector<FindHit> hits;
  std::size_t batches = 0;
  const FindSummary summary = RunFind(
      both, compiled,
      [&](std::vector<FindHit>&& batch) {
        ++batches;
        for (auto& hit : batch) hits.push_back(std::move(hit));
      },
      nullptr, 1, 1);
  EXPECT_EQ(summary.Hits, 2u);
  EXPECT_EQ(batches, 2u);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].Catalogue, 0u);
  EXPECT_EQ(c->NodeName(hits[0].Node), "2004");
  EXPECT_EQ(hits[1].Catalogue, 1u);
  EXPECT_EQ(hits[1].Kind, RT_FOLDER);
  EXPECT_EQ(d->NodeName(hits[1].Node), "Caf\xE9");

  FindQuery jpg;
  jpg.Mask = "*.jpg";
  ASSERT_TRUE((error = CompileQuery(jpg, compiled).Text()).empty());
  hits.clear();
  RunFind(both, compiled, [&](std::vector<FindHit>&& batch) {
    for (auto& hit : batch) hits.push_back(std::move(hit));
  });
  ASSERT_EQ(hits.size(), 4u);
  std::ostringstream csv;
  WriteFindResults(csv, ExportFormat::Csv, both, {hits[2], hits[3]});
  const std::string one = c->Path(), two = d->Path();
  EXPECT_EQ(csv.str(), std::string(kFindCsvHeader) + "\n" + one +
                           ",Photos,DCIM/2004,c.jpg,file,50," +
                           std::to_string(testing::Day(2005, 1, 2)) + ",2005-01-02 12:00:00\n" +
                           two + ",\"Disc \"\"B\"\"\",Caf\xC3\xA9,\"a,b.jpg\",file,12,0,\n");
  std::ostringstream json;
  WriteFindResults(json, ExportFormat::Json, both, {hits[3]});
  // The path as a JSON string: Windows paths hold backslashes.
  EXPECT_EQ(json.str(), "{\"catalogue\":" + JsonString(two) +
                            ",\"disc\":\"Disc \\\"B\\\"\",\"folder\":\"Caf\xC3\xA9\","
                            "\"name\":\"a,b.jpg\",\"kind\":\"file\",\"size\":12,\"stamp\":0,"
                            "\"time\":null}\n");
}

// A catalogued name that a spreadsheet would take for a formula stays text in
// the CSV export; the JSON export keeps it exact.
TEST(FindTest, ExportGuardsNamesThatLookLikeFormulas) {
  CatalogueFixture fixture;
  writer::DataSetBuilder b;
  b.Disc(true, 0, testing::NameData("+Disc"));
  b.Folder("@home");
  b.File("=HYPERLINK(\"http://x\",\"y\")", 7, 0);
  b.EndFolder();
  b.EndDisc();
  auto c = fixture.Load(b.Take(), "formula.kvb");
  ASSERT_NE(c, nullptr);
  const std::vector<const Catalogue*> one{c.get()};
  FindQuery query;
  query.Folders = false;
  CompiledQuery compiled;
  std::string error;
  ASSERT_TRUE((error = CompileQuery(query, compiled).Text()).empty()) << error;
  std::vector<FindHit> hits;
  RunFind(one, compiled, [&](std::vector<FindHit>&& batch) {
    for (auto& hit : batch) hits.push_back(std::move(hit));
  });
  ASSERT_EQ(hits.size(), 1u);
  std::ostringstream csv;
  WriteFindResults(csv, ExportFormat::Csv, one, hits);
  EXPECT_EQ(csv.str(),
            std::string(kFindCsvHeader) + "\n" + c->Path() +
                ",'+Disc,'@home,\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\",file,7,0,\n");
  std::ostringstream json;
  WriteFindResults(json, ExportFormat::Json, one, hits);
  EXPECT_NE(json.str().find("\"disc\":\"+Disc\",\"folder\":\"@home\","
                            "\"name\":\"=HYPERLINK(\\\"http://x\\\",\\\"y\\\")\""),
            std::string::npos)
      << json.str();
}

// Scripts read UTF-8: a catalogue's path that is not UTF-8 is decoded from code
// page 1252, as every program writes such paths.
TEST(FindTest, ExportWritesPathsAsUtf8) {
#ifdef _WIN32
  GTEST_SKIP() << "the expected path is built as on Linux; Windows paths are in the ANSI code page";
#endif
  CatalogueFixture fixture;
  writer::DataSetBuilder b;
  b.Disc(true, 0, testing::NameData("D"));
  b.File("a.txt", 1, 0);
  b.EndDisc();
  auto c = fixture.Load(b.Take(), "caf\xE9.kvb");
  ASSERT_NE(c, nullptr);
  const std::vector<const Catalogue*> one{c.get()};
  CompiledQuery compiled;
  std::string error;
  ASSERT_TRUE((error = CompileQuery(FindQuery{}, compiled).Text()).empty()) << error;
  std::vector<FindHit> hits;
  RunFind(one, compiled, [&](std::vector<FindHit>&& batch) {
    for (auto& hit : batch) hits.push_back(std::move(hit));
  });
  ASSERT_EQ(hits.size(), 1u);
  const std::string utf8 = c->Path().substr(0, c->Path().size() - 5) + "\xC3\xA9.kvb";
  std::ostringstream csv, json;
  WriteFindResults(csv, ExportFormat::Csv, one, hits);
  WriteFindResults(json, ExportFormat::Json, one, hits);
  EXPECT_EQ(csv.str(), std::string(kFindCsvHeader) + "\n" + utf8 + ",D,,a.txt,file,1,0,\n");
  EXPECT_EQ(json.str(), "{\"catalogue\":" + JsonString(utf8) +
                            ",\"disc\":\"D\",\"folder\":\"\",\"name\":\"a.txt\",\"kind\":\"file\","
                            "\"size\":1,\"stamp\":0,\"time\":null}\n");
}

TEST(FindTest, SearchesOfALargeCatalogueAreCancelled) {
  CatalogueFixture fixture;
  auto c = fixture.Synth(100000, 1);
  ASSERT_NE(c, nullptr);
  CompiledQuery compiled;
  std::string error;
  ASSERT_TRUE((error = CompileQuery(FindQuery{}, compiled).Text()).empty());
  std::atomic<bool> cancel{false};
  std::uint64_t seen = 0;
  const FindSummary summary = RunFind(
      {c.get()}, compiled,
      [&](std::vector<FindHit>&& hits) {
        seen += hits.size();
        cancel = true;
      },
      &cancel);
  EXPECT_TRUE(summary.Cancelled);
  EXPECT_LT(seen, c->Total().Files);
  EXPECT_GE(seen, 100u) << "the first batch arrives before the search ends";
}

}  // namespace
}  // namespace kvb::explore
