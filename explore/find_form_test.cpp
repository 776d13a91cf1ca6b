#include "explore/find_form.h"

#include <gtest/gtest.h>

#include "explore/explore_testing.h"
#include "stats/sizetext.h"

namespace kvb::explore {
namespace {

using testing::CatalogueFixture;
using testing::MakeSample;

std::vector<std::string> NamesFound(const Catalogue& catalogue, const CompiledQuery& compiled) {
  std::vector<std::string> names;
  RunFind({&catalogue}, compiled, [&](std::vector<FindHit>&& hits) {
    for (const FindHit& hit : hits) names.push_back(hit.Name);
  });
  return names;
}

// The fields as typed: UTF-8, spaces around a size or date, and what they refuse.
TEST(FindFormTest, FieldsAsTypedBecomeTheQuery) {
  CatalogueFixture fixture;
  writer::DataSetBuilder b;
  b.Disc(true, 0, testing::NameData("Caf\xE9"));
  b.Folder("\xC9t\xE9");
  b.File("r\xE9sum\xE9.doc", 2048, testing::Day(2004, 6, 15));
  b.File("plain.doc", 10, testing::Day(2001, 1, 1));
  b.EndFolder();
  b.EndDisc();
  auto c = fixture.Load(b.Take());
  ASSERT_NE(c, nullptr);
  using V = std::vector<std::string>;
  const auto fields = [](std::string name) {
    FindFields f;
    f.Name = std::move(name);
    return f;
  };
  FindFields larger = fields("");
  larger.Size = SizeCondition::Larger;
  larger.SizeText = "  1K ";
  FindFields on = fields("*.doc");
  on.Date = DateCondition::On;
  on.DateText = " 2004-06-15\t";
  FindFields folder = fields("");
  folder.Folders = "/\xC3\x89t\xC3\xA9/";
  folder.FolderHits = false;
  FindFields whole = fields("R\xC3\xA9SUM\xC3\xA9.DOC");
  whole.WholeName = true;
  FindFields wholeCase = whole;
  wholeCase.MatchCase = true;
  const struct {
    const char* What;
    FindFields Fields;
    V Found;
  } cases[] = {
      {"a word in UTF-8", fields("r\xC3\xA9sum"), {"r\xE9sum\xE9.doc"}},
      {"a size with spaces", larger, {"r\xE9sum\xE9.doc"}},
      {"a date with spaces", on, {"r\xE9sum\xE9.doc"}},
      {"a folder path in UTF-8", folder, {"r\xE9sum\xE9.doc", "plain.doc"}},
      {"the whole name, any case", whole, {"r\xE9sum\xE9.doc"}},
      {"the whole name, its case", wholeCase, {}},
  };
  for (const auto& k : cases) {
    CompiledQuery compiled;
    std::string error;
    ASSERT_TRUE((error = CompileFields(k.Fields, compiled).Text()).empty())
        << k.What << ": " << error;
    EXPECT_EQ(NamesFound(*c, compiled), k.Found) << k.What;
  }

  FindFields badSize = fields("\xD0\x96");  // a Cyrillic letter: no catalogue name holds it
  badSize.Size = SizeCondition::Equal;
  badSize.SizeText = " wide ";
  FindFields badPath = fields("");
  badPath.Folders = "/\xD0\x96/";
  FindFields badDate = fields("");
  badDate.Date = DateCondition::Before;
  badDate.DateText = "June";
  const struct {
    const char* What;
    FindFields Fields;
    std::string Error;
  } refused[] = {
      {"the size is named first", badSize,
       "the size 'wide' is none: give digits with an optional K, M or G, up to 4G - 1"},
      {"a name of no catalogue", fields("\xD0\x96"),
       "the name holds a character that no catalogue name can hold"},
      {"a folder path of no catalogue", badPath,
       "the folder path holds a character that no catalogue name can hold"},
      {"a date", badDate,
       "the date 'June' is none: give 2004-06-15 or 2004-06-15T13:45:30 (1980 to 2107)"},
      {"a pattern", fields("[z-a]"), ""},
  };
  for (const auto& r : refused) {
    CompiledQuery compiled;
    std::string error;
    EXPECT_FALSE((error = CompileFields(r.Fields, compiled).Text()).empty()) << r.What;
    if (!r.Error.empty()) {
      EXPECT_EQ(error, r.Error) << r.What;
    } else {
      EXPECT_NE(error.find("runs backwards"), std::string::npos) << r.What << ": " << error;
    }
  }
}

TEST(FindFormTest, CellsSayWhereAHitLiesAndWhatItIs) {
  CatalogueFixture fixture;
  auto c = fixture.Load(MakeSample().Bytes, "sample.kvb");
  ASSERT_NE(c, nullptr);
  FindFields f;
  CompiledQuery compiled;
  std::string error;
  ASSERT_TRUE((error = CompileFields(f, compiled).Text()).empty()) << error;
  std::vector<FindHit> hits;
  RunFind({c.get()}, compiled, [&](std::vector<FindHit>&& batch) {
    for (FindHit& hit : batch) hits.push_back(std::move(hit));
  });
  const std::vector<const Catalogue*> catalogues{c.get()};
  using Row = std::vector<std::string>;
  const auto row = [&](const std::string& name) {
    for (const FindHit& hit : hits) {
      if (hit.Name != name) continue;
      const HitTexts texts = DescribeHit(catalogues, hit);
      Row cells;
      for (int i = 0; i < kHitColumnCount; ++i)
        cells.push_back(HitCellText(texts, hit, static_cast<HitColumn>(i)));
      return cells;
    }
    return Row{"no hit " + name};
  };
  EXPECT_EQ(row("c.jpg"), (Row{"sample.kvb", "Photos", "DCIM/2004", "c.jpg", SizeToText(50),
                               "2005-01-02 12:00:00"}));
  EXPECT_EQ(row("DCIM"), (Row{"sample.kvb", "Photos", "", "DCIM/", "", ""}));
  EXPECT_EQ(row("disk1.iso"), (Row{"sample.kvb", "Disc 3", "Setup", "disk1.iso", SizeToText(5000),
                                   "2004-12-24 12:00:00"}));
  EXPECT_EQ(row("README")[4], SizeToText(0));
  EXPECT_EQ(row("README")[5], "");

  const std::vector<std::string> titles{"Catalogue", "Disc", "Folder", "Name", "Size", "Time"};
  for (int i = 0; i < kHitColumnCount; ++i)
    EXPECT_EQ(HitColumnTitle(static_cast<HitColumn>(i)), titles[static_cast<std::size_t>(i)]);
}

TEST(FindFormTest, TheSummaryCountsAndNamesEachDamage) {
  CatalogueFixture fixture;
  auto a = fixture.Load(MakeSample().Bytes, "a.kvb");
  auto b = fixture.Load(MakeSample().Bytes, "b.kvb");
  ASSERT_TRUE(a != nullptr && b != nullptr);
  const std::vector<const Catalogue*> catalogues{a.get(), b.get()};
  FindSummary done;
  done.Hits = 12345;
  EXPECT_EQ(FindSummaryText(done, 100, catalogues), "12345 found");
  FindSummary cancelled;
  cancelled.Hits = 500;
  cancelled.Cancelled = true;
  EXPECT_EQ(FindSummaryText(cancelled, 400, catalogues), "400 found (cancelled)");
  FindSummary damaged;
  damaged.Hits = 3;
  WalkEnd bad;
  bad.Result = KVB_BAD_RECORD;
  bad.BadOffset = 1234;
  WalkEnd cut = bad;
  cut.Cut = true;
  WalkEnd changed;
  changed.Result = KVB_CHANGED;
  damaged.Damaged = {{0, bad}, {1, cut}, {1, changed}};
  EXPECT_EQ(FindSummaryText(damaged, 3, catalogues),
            "3 found; a.kvb is damaged at offset 1234, searched up to there; b.kvb ends inside a "
            "record at offset 1234, searched up to there; b.kvb changed while it was searched");
}

}  // namespace
}  // namespace kvb::explore
