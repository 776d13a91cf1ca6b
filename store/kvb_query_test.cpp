/*
 * Runs typed dates, byte counts and date bounds through tables of text and expected result. The
 * first two tables check a parser alone; the third parses its text and hands the DateValue to
 * SetDateBound, so it needs a working ParseDateTime. Expected stamps are built with the writer's
 * DosStamp rather than packed by hand. A refused text is checked for the refusal only, while a
 * refused bound must also leave the filter as it was.
 */
#include "store/kvb_query.h"

#include <gtest/gtest.h>

#include <string>

#include "writer/kvbwriter.h"

namespace kvb {
namespace {

// DOS seconds count in steps of two, so 13:45:31 gives the stamp of 13:45:30 with OddSecond set.
// Two refused rows lie one day outside the range, and 2005-02-29 fails because 2005 is no leap
// year.
TEST(QueryTextTest, DatesAndTimes) {
  const struct {
    const char* text;
    bool ok;
    std::uint32_t stamp;
    bool dateOnly, oddSecond;
  } cases[] = {
      {"2004-06-15", true, writer::DosStamp(2004, 6, 15), true, false},
      {"2004-06-15T13:45", true, writer::DosStamp(2004, 6, 15, 13, 45), false, false},
      {"2004-06-15 13:45:31", true, writer::DosStamp(2004, 6, 15, 13, 45, 30), false, true},
      {"1980-01-01", true, writer::DosStamp(1980, 1, 1), true, false},
      {"2107-12-31T23:59:59", true, writer::DosStamp(2107, 12, 31, 23, 59, 58), false, true},
      {"1979-12-31", false, 0, false, false},
      {"2108-01-01", false, 0, false, false},
      {"2005-02-29", false, 0, false, false},
      {"2004-06-15T24:00", false, 0, false, false},
      {"2004-6-15", false, 0, false, false},
      {"2004-06-15X13:45", false, 0, false, false},
      {"", false, 0, false, false},
  };
  for (const auto& c : cases) {
    DateValue value;
    ASSERT_EQ(ParseDateTime(c.text, value), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(value.Stamp, c.stamp) << c.text;
    EXPECT_EQ(value.DateOnly, c.dateOnly) << c.text;
    EXPECT_EQ(value.OddSecond, c.oddSecond) << c.text;
  }
}

// The limit itself is accepted and one byte more is not. 4194305K has digits that fit, but times
// 1024 it is 4294968320, so the limit must hold for the product.
TEST(QueryTextTest, ByteCountsUpTo4G) {
  const struct {
    const char* text;
    bool ok;
    std::uint64_t size;
  } cases[] = {
      {"0", true, 0},
      {"4096", true, 4096},
      {"64k", true, 65536},
      {"600M", true, 600u << 20},
      {"4G", true, kSizeTextLimit},
      {"4294967296", true, kSizeTextLimit},
      {"4294967297", false, 0},
      {"4194305K", false, 0},
      {"5G", false, 0},
      {"", false, 0},
      {"K", false, 0},
      {"-1", false, 0},
      {"1.5M", false, 0},
      {"12X", false, 0},
  };
  for (const auto& c : cases) {
    std::uint64_t size = 0;
    ASSERT_EQ(ParseSize(c.text, size), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(size, c.size) << c.text;
    }
  }
}

TEST(QueryTextTest, DateBounds) {
  // The date half is 0x30CF here. "On" a whole day becomes "after 0x30CEFFFF", which lets midnight
  // through, and "after" the day becomes "after 0x30CFFFFF", its last possible stamp.
  const std::uint32_t day = writer::DosStamp(2004, 6, 15) >> 16;
  const struct {
    DateBound bound;
    const char* text;
    bool ok;
    std::uint32_t flag;
    std::int32_t date;
    bool onDay;
  } cases[] = {
      {DateBound::On, "2004-06-15", true, MF_DATE_AFTER, static_cast<std::int32_t>((day << 16) - 1),
       true},
      {DateBound::On, "2004-06-15T13:45:30", true, MF_DATE_EQ,
       static_cast<std::int32_t>(writer::DosStamp(2004, 6, 15, 13, 45, 30)), false},
      {DateBound::After, "2004-06-15", true, MF_DATE_AFTER,
       static_cast<std::int32_t>((day << 16) | 0xFFFF), false},
      {DateBound::Before, "2004-06-15T13:45:31", true, MF_DATE_BEFORE,
       static_cast<std::int32_t>(writer::DosStamp(2004, 6, 15, 13, 45, 30) + 1), false},
      {DateBound::Before, "2043-12-31", true, MF_DATE_BEFORE,
       static_cast<std::int32_t>(writer::DosStamp(2043, 12, 31)), false},
      // The filter's signed compare: bounds from 2044 on are refused.
      {DateBound::After, "2044-01-01", false, 0, 0, false},
      {DateBound::Before, "2044-01-01", false, 0, 0, false},
      {DateBound::On, "2100-01-01", true, MF_DATE_AFTER,
       static_cast<std::int32_t>(((writer::DosStamp(2100, 1, 1) >> 16) << 16) - 1), true},
  };
  for (const auto& c : cases) {
    DateValue value;
    ASSERT_TRUE(ParseDateTime(c.text, value)) << c.text;
    TKvbFilter filter{};
    bool onDay = false;
    std::uint16_t onlyDay = 0;
    // The refused rows run through the same checks: flag 0 and date 0 show that the zeroed filter
    // was not touched.
    ASSERT_EQ(SetDateBound(c.bound, value, filter, onDay, onlyDay), c.ok) << c.text;
    EXPECT_EQ(filter.Flags, c.flag) << c.text;
    EXPECT_EQ(filter.Date, c.date) << c.text;
    EXPECT_EQ(onDay, c.onDay) << c.text;
    // The day is compared only when onDay is set; otherwise it has no meaning for the caller.
    if (c.onDay) {
      EXPECT_EQ(onlyDay, value.Stamp >> 16) << c.text;
    }
  }
}

}  // namespace
}  // namespace kvb
