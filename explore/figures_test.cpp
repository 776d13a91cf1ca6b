/*
 * Checks figures, series and report lines twice over: on a small catalogue whose totals can be
 * counted by hand, and on a large synthetic one against the results of KvbGetStats.
 * CatalogueFixture writes each catalogue to a temporary folder, opens it and builds the index that
 * the walks use. The fixture is declared before the catalogue in each test, so the catalogue is
 * destroyed first, while the folder still exists.
 */
#include "explore/figures.h"

#include <gtest/gtest.h>

#include <map>

#include "explore/explore_testing.h"
#include "stats/kvb_stats.h"
#include "stats/sizetext.h"
#include "stats/stamptext.h"

namespace kvb::explore {
namespace {

using testing::CatalogueFixture;
using testing::MakeSample;

TEST(FiguresTest, NodeFiguresAndSeriesOfTheSample) {
  CatalogueFixture fixture;
  auto c = fixture.Load(MakeSample().Bytes);
  ASSERT_NE(c, nullptr);
  // By disc, Photos has 4 files and 457 bytes, Music 3 and 4000, the nameless disc 1 and 5000. The
  // four folders are DCIM, 2004, Empty and Setup; discs do not count as folders.
  const Figures all = GatherFigures(*c, kNoNode);
  EXPECT_EQ(all.Files, 8u);
  EXPECT_EQ(all.Folders, 4u);
  EXPECT_EQ(all.Discs, 3u);
  EXPECT_EQ(all.Bytes, 9457u);
  EXPECT_EQ(all.Largest, 5000u);
  EXPECT_EQ(all.Smallest, 0u);
  EXPECT_EQ(all.Average, 1182u);  // 9457 / 8 = 1182.125
  // README, whose stamp is 0.
  EXPECT_EQ(all.Undated.Files, 1u);

  using P = std::vector<std::pair<std::string, std::uint64_t>>;
  // Turns the points into pairs, which compare with == and can be written as short literals.
  const auto flat = [](const std::vector<SeriesPoint>& s) {
    P out;
    for (const auto& p : s) out.emplace_back(p.Label, p.Value);
    return out;
  };
  // a.jpg and b.JPG share a key because keys are upper case. Beyond the top two lie .ISO, .TXT and
  // the file without an extension, one file each, hence "other" 3.
  EXPECT_EQ(flat(ExtensionSeries(all, ExtensionMeasure::Files, 2)),
            (P{{".JPG", 3}, {".MP3", 2}, {"other", 3}}));
  // Five extensions are fewer than ten, so there is no "other"; the one with 0 bytes keeps its
  // bar.
  EXPECT_EQ(flat(ExtensionSeries(all, ExtensionMeasure::Bytes, 10)),
            (P{{".ISO", 5000}, {".MP3", 4000}, {".JPG", 450}, {".TXT", 7}, {"(none)", 0}}));
  // 2002 lies in the gap and shows 0; the undated README appears in no year.
  EXPECT_EQ(flat(YearSeries(all)),
            (P{{"2001", 1}, {"2002", 0}, {"2003", 2}, {"2004", 3}, {"2005", 1}}));
  // 0; 7 in 4-8; 50 in 32-64; 100 in 64-128; 300 in 256-512; 1000 in 512-1K; 3000, 5000 in 2K-4K,
  // 4K-8K.
  EXPECT_EQ(flat(SizeSeries(all)), (P{{"0", 1},
                                      {"1", 0},
                                      {"2-4", 0},
                                      {"4-8", 1},
                                      {"8-16", 0},
                                      {"16-32", 0},
                                      {"32-64", 1},
                                      {"64-128", 1},
                                      {"128-256", 0},
                                      {"256-512", 1},
                                      {"512-1K", 1},
                                      {"1K-2K", 0},
                                      {"2K-4K", 1},
                                      {"4K-8K", 1}}));
  // The nameless disc is labelled by its position.
  EXPECT_EQ(flat(DiscSeries(*c, all)), (P{{"Photos", 457}, {"Music", 4000}, {"Disc 3", 5000}}));

  // Nodes are numbered in the order written, discs and folders alike: Photos 0, DCIM 1, 2004 2,
  // Empty 3, Music 4. DCIM's files include those of 2004, but its folder count leaves out DCIM
  // itself.
  const Figures dcim = GatherFigures(*c, 1);
  EXPECT_EQ(dcim.Files, 3u);
  EXPECT_EQ(dcim.Folders, 1u);
  EXPECT_EQ(dcim.Discs, 0u);
  EXPECT_TRUE(dcim.PerDisc.empty());
  const Figures music = GatherFigures(*c, 4);
  EXPECT_EQ(flat(DiscSeries(*c, music)), (P{{"Music", 4000}}));
  EXPECT_EQ(music.Average, 1333u);
}

TEST(FiguresTest, ReportLinesOfTheSample) {
  // The expected texts contain a decimal point, so the separator is set here and not left to an
  // earlier setting.
  SetDecimalSeparator('.');
  CatalogueFixture fixture;
  auto c = fixture.Load(MakeSample().Bytes);
  ASSERT_NE(c, nullptr);
  using Lines = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(ReportLines(GatherFigures(*c, kNoNode)), (Lines{{"Files", "8"},
                                                            {"Folders", "4"},
                                                            {"Discs", "3"},
                                                            {"Total size", "9.24 Kb (9,457 bytes)"},
                                                            {"Largest file", "4.88 Kb"},
                                                            {"Smallest file", "0 b"},
                                                            {"Average file", "1.15 Kb"},
                                                            {"Extensions", "5"}}));
  // A folder's lines count no discs.
  const Lines dcim = ReportLines(GatherFigures(*c, 1));
  // One line fewer than for the catalogue: "Discs" is missing and "Total size" moves up to its
  // place.
  ASSERT_EQ(dcim.size(), 7u);
  EXPECT_EQ(dcim[2].first, "Total size");
}

TEST(FiguresTest, SizeBucketsAndStamps) {
  // Values on both sides of bucket edges: 3 is the last of bucket 2 and 4 the first of bucket 3,
  // likewise 1023 and 1024; the largest 32-bit size falls in bucket 32.
  const std::pair<std::uint32_t, std::size_t> buckets[] = {
      {0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 3}, {1023, 10}, {1024, 11}, {0xFFFFFFFFu, 32}};
  for (const auto& [size, bucket] : buckets) EXPECT_EQ(SizeBucket(size), bucket) << size;
  EXPECT_EQ(SizeBucketLabel(32), "2G-4G");
  EXPECT_EQ(StampText(static_cast<std::uint32_t>(testing::Day(2004, 6, 15)), ' '),
            "2004-06-15 12:00:00");
  // A stamp with month and day 0, one with hour 24 on a valid day, and 30 February 2004.
  const std::uint32_t invalid[] = {0, 0x30CF0000 | (24u << 11),
                                   (24u << 25) | (2u << 21) | (30u << 16)};
  for (std::uint32_t stamp : invalid) {
    EXPECT_EQ(StampYear(stamp), 0) << std::hex << stamp;
    EXPECT_EQ(StampText(stamp, ' '), "");
  }
}

// The series against the statistics of the same synthetic catalogue: the
// extension counts, the extremes and the average the report shows.
TEST(FiguresTest, SeriesAgreeWithTheStatistics) {
  CatalogueFixture fixture;
  auto c = fixture.Synth(30000, 3);
  ASSERT_NE(c, nullptr);
  const Figures figures = GatherFigures(*c, kNoNode);
  TKvbStats* stats = KvbGetStats(c->Handle());
  ASSERT_NE(stats, nullptr);
  EXPECT_EQ(figures.Files, static_cast<std::uint64_t>(stats->Files));
  EXPECT_EQ(figures.Bytes, static_cast<std::uint64_t>(stats->TotalSize));
  EXPECT_EQ(figures.Largest, stats->Largest);
  EXPECT_EQ(figures.Smallest, stats->Smallest);
  EXPECT_EQ(figures.Average, stats->Average);
  std::map<std::string, std::uint64_t> counted;
  for (std::int32_t i = 0; i < stats->ExtTable->Count; ++i) {
    const auto* entry = static_cast<const TExtCount*>(PtrArrayGet(stats->ExtTable, i));
    counted[entry->Ext] = static_cast<std::uint64_t>(entry->Count);
  }
  // The counts were copied into `counted` first, keys as strings, so nothing below reads the freed
  // statistics; an assertion failing after this point leaks nothing.
  KvbFreeStats(stats);
  ASSERT_EQ(figures.Extensions.size(), counted.size());
  std::uint64_t sizeFiles = 0, sizeBytes = 0, yearFiles = figures.Undated.Files, discBytes = 0;
  // A key missing from `counted` is inserted with 0 and fails the comparison, since each listed
  // extension has at least one file.
  for (const auto& ext : figures.Extensions)
    EXPECT_EQ(ext.Count.Files, counted[ext.Key]) << ext.Key;
  // Each grouping must hold each file exactly once, so its sums have to reach the totals; the
  // years do so only together with Undated.
  for (const auto& bucket : figures.Sizes) sizeFiles += bucket.Files, sizeBytes += bucket.Bytes;
  for (const auto& [year, tally] : figures.Years) yearFiles += tally.Files;
  for (const auto& [disc, tally] : figures.PerDisc) discBytes += tally.Bytes;
  EXPECT_EQ(sizeFiles, figures.Files);
  EXPECT_EQ(sizeBytes, figures.Bytes);
  EXPECT_EQ(yearFiles, figures.Files);
  EXPECT_EQ(discBytes, figures.Bytes);
  std::uint64_t shown = 0;
  const auto series = ExtensionSeries(figures, ExtensionMeasure::Bytes);
  EXPECT_LE(series.size(), 11u);
  for (const auto& point : series) shown += point.Value;
  EXPECT_EQ(shown, figures.Bytes) << "top ten and other add up to the whole";
}

}  // namespace
}  // namespace kvb::explore
