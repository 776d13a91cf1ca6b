#include "stats/stamptext.h"

#include <gtest/gtest.h>

#include <string>

#include "store/kvb_io.h"
#include "tools/kvbwriter.h"

namespace kvb {
namespace {

std::uint32_t Stamp(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  return writer::DosStamp(year, month, day, hour, minute, second);
}

TEST(StampTextTest, StampsAsIsoTimes) {
  const struct {
    std::uint32_t stamp;
    std::string text;
  } cases[] = {
      {0x30CF6DAF, "2004-06-15T13:45:30"},
      {Stamp(1980, 1, 1), "1980-01-01T00:00:00"},
      {Stamp(2107, 12, 31, 23, 59, 58), "2107-12-31T23:59:58"},
      {Stamp(2004, 2, 29, 12), "2004-02-29T12:00:00"},
      {0, ""},                                                   // month and day 0
      {(Stamp(2005, 2, 28) & ~0x1Fu << 16) | (29u << 16), ""},   // 2005-02-29
      {(Stamp(2004, 1, 1) & ~(0x0Fu << 21)) | (13u << 21), ""},  // month 13
      {Stamp(2004, 1, 1) | (24u << 11), ""},                     // 24 o'clock
      {Stamp(2004, 1, 1) | (60u << 5), ""},                      // minute 60
      {Stamp(2004, 1, 1) | 30u, ""},                             // 60 seconds
  };
  for (const auto& c : cases) EXPECT_EQ(StampText(c.stamp), c.text) << std::hex << c.stamp;
}

}  // namespace
}  // namespace kvb
