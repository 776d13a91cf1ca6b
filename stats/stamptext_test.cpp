/*
 * Checks StampText on valid stamps, both ends of the DOS year range included, and on stamps with a
 * field out of range, which must give an empty text.
 */
#include "stats/stamptext.h"

#include <gtest/gtest.h>

#include <string>

#include "store/kvb_io.h"
#include "writer/kvbwriter.h"

namespace kvb {
namespace {

TEST(StampTextTest, StampsAsIsoTimes) {
  // The first stamp splits into 24 (1980 + 24 = 2004), 6, 15, 13, 45 and 15, the last doubled to
  // 30 seconds.
  const struct {
    std::uint32_t stamp;
    std::string text;
  } cases[] = {
      {0x30CF6DAF, "2004-06-15T13:45:30"},
      {writer::DosStamp(1980, 1, 1), "1980-01-01T00:00:00"},
      {writer::DosStamp(2107, 12, 31, 23, 59, 58), "2107-12-31T23:59:58"},
      {writer::DosStamp(2004, 2, 29, 12), "2004-02-29T12:00:00"},
      {0, ""},                                                              // month and day 0
      {(writer::DosStamp(2005, 2, 28) & ~0x1Fu << 16) | (29u << 16), ""},   // 2005-02-29
      {(writer::DosStamp(2004, 1, 1) & ~(0x0Fu << 21)) | (13u << 21), ""},  // month 13
      {writer::DosStamp(2004, 1, 1) | (24u << 11), ""},                     // 24 o'clock
      {writer::DosStamp(2004, 1, 1) | (60u << 5), ""},                      // minute 60
      {writer::DosStamp(2004, 1, 1) | 30u, ""},                             // 60 seconds
  };
  for (const auto& c : cases) EXPECT_EQ(StampText(c.stamp), c.text) << std::hex << c.stamp;
  // The separator replaces only the T; an invalid stamp stays empty with either one.
  EXPECT_EQ(StampText(0x30CF6DAF, ' '), "2004-06-15 13:45:30");
  EXPECT_EQ(StampText(0, ' '), "");
}

}  // namespace
}  // namespace kvb
