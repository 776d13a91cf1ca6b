// DOS date-time stamps as calendar times and as ISO 8601 texts, for the
// programs' output ("2004-06-15T13:45:30").
#pragma once

#include <cstdint>
#include <string>

#include "store/platform.h"

namespace kvb {

// The calendar time a DOS stamp stands for. False when it names no valid date
// and time by the store's calendar rules (stamp 0, month 13, 25 o'clock, ...).
bool DecodeDosStamp(std::uint32_t stamp, platform::CalendarTime& time);
// "2004-06-15T13:45:30", or "" when the stamp names no valid time. Windows
// for people put a blank in place of the "T" (`separator`).
std::string StampText(std::uint32_t stamp, char separator = 'T');

}  // namespace kvb
