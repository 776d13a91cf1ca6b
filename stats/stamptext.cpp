#include "stats/stamptext.h"

#include <cstdio>

#include "store/kvb_io.h"

namespace kvb {

bool DecodeDosStamp(std::uint32_t stamp, platform::CalendarTime& time) {
  time = platform::CalendarTime{};
  time.Year = static_cast<std::uint16_t>(1980 + (stamp >> 25));
  time.Month = static_cast<std::uint16_t>((stamp >> 21) & 0x0F);
  time.Day = static_cast<std::uint16_t>((stamp >> 16) & 0x1F);
  time.Hour = static_cast<std::uint16_t>((stamp >> 11) & 0x1F);
  time.Minute = static_cast<std::uint16_t>((stamp >> 5) & 0x3F);
  time.Second = static_cast<std::uint16_t>((stamp & 0x1F) * 2);
  // The store's own conversion decides: a valid time gives its stamp back.
  const std::uint32_t again = SystemTimeToDosStamp(time);
  return again != 0 && again == stamp;
}

std::string StampText(std::uint32_t stamp, char separator) {
  platform::CalendarTime time{};
  if (!DecodeDosStamp(stamp, time)) return {};
  char text[64];  // room for any 16-bit fields, though valid ones take 19
  std::snprintf(text, sizeof text, "%04u-%02u-%02u%c%02u:%02u:%02u", unsigned{time.Year},
                unsigned{time.Month}, unsigned{time.Day}, separator, unsigned{time.Hour},
                unsigned{time.Minute}, unsigned{time.Second});
  return text;
}

}  // namespace kvb
