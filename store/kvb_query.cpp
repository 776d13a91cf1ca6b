/*
 * Turns the text of search conditions into numbers and filter fields. Dates become DOS stamps that
 * SetDateBound writes into a TKvbFilter, and sizes become byte counts with an optional unit
 * letter. The parsers report bad text by returning false, and their output is meaningful only
 * after true.
 */
#include "store/kvb_query.h"

#include <charconv>

#include "store/kvb_io.h"

namespace kvb {

bool ParseDateTime(std::string_view text, DateValue& value) {
  // Fixed positions: YYYY-MM-DD[Thh:mm[:ss]].
  const auto digits = [&](std::size_t at, std::size_t count, std::uint16_t& number) {
    // Checked before any character is read, so a short text fails instead of being read past its
    // end.
    if (at + count > text.size()) return false;
    number = 0;
    for (std::size_t i = at; i < at + count; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      number = static_cast<std::uint16_t>(number * 10 + (text[i] - '0'));
    }
    return true;
  };
  platform::CalendarTime time{};
  if (!(text.size() == 10 || text.size() == 16 || text.size() == 19)) return false;
  if (!digits(0, 4, time.Year) || text[4] != '-' || !digits(5, 2, time.Month) || text[7] != '-' ||
      !digits(8, 2, time.Day)) {
    return false;
  }
  value = DateValue{};
  value.DateOnly = text.size() == 10;
  if (!value.DateOnly) {
    if ((text[10] != 'T' && text[10] != ' ') || !digits(11, 2, time.Hour) || text[13] != ':' ||
        !digits(14, 2, time.Minute)) {
      return false;
    }
    if (text.size() == 19 && (text[16] != ':' || !digits(17, 2, time.Second))) return false;
  }
  // A DOS stamp counts in steps of two seconds, so the lost odd second is kept here for
  // SetDateBound.
  value.OddSecond = time.Second % 2 == 1;
  value.Stamp = SystemTimeToDosStamp(time);
  // 0 marks a date that cannot be converted. It cannot clash with a real one, as 1980-01-01
  // already gives 0x00210000.
  return value.Stamp != 0;
}

bool ParseSize(std::string_view text, std::uint64_t& size) {
  std::uint64_t unit = 1;
  if (!text.empty()) {
    switch (text.back()) {
      case 'K':
      case 'k':
        unit = 1024;
        break;
      case 'M':
      case 'm':
        unit = 1024 * 1024;
        break;
      case 'G':
      case 'g':
        unit = 1024 * 1024 * 1024;
        break;
      default:
        break;
    }
    if (unit != 1) text.remove_suffix(1);
  }
  // Rejects a bare unit such as "K", as well as signs, spaces and fractions.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  // Dividing the limit first keeps the product from overflowing. "5k" passes as 5 * 1024 = 5120.
  if (value > kSizeTextLimit / unit || value * unit > kSizeTextLimit) return false;
  size = value * unit;
  return true;
}

bool ParseRecordSize(std::string_view text, std::uint32_t& size) {
  std::uint64_t value = 0;
  if (!ParseSize(text, value) || value > 0xFFFFFFFFu) return false;
  size = static_cast<std::uint32_t>(value);
  return true;
}

bool SetDateBound(DateBound bound, const DateValue& date, TKvbFilter& filter, bool& onDay,
                  std::uint16_t& day) {
  const std::uint32_t stamp = date.Stamp;
  const std::uint32_t half = stamp >> 16;
  if (bound == DateBound::On) {
    if (date.DateOnly) {
      // From the day's first instant: the filter's bound, the rest is the caller's.
      filter.Flags |= MF_DATE_AFTER;
      // The filter's test is strict, so the bound lies one below midnight: 2004-06-15 has 0x30CF
      // as its date half and gives 0x30CEFFFF. The caller must use `onDay` and `day` to drop later
      // days.
      filter.Date = static_cast<std::int32_t>((half << 16) - 1);
      onDay = true;
      day = static_cast<std::uint16_t>(half);
    } else {
      filter.Flags |= MF_DATE_EQ;
      filter.Date = static_cast<std::int32_t>(stamp);
    }
    return true;
  }
  // Applies to After and Before only, and leaves the filter unchanged.
  if (half > kMaxBoundDay) return false;
  if (bound == DateBound::After) {
    filter.Flags |= MF_DATE_AFTER;
    // After a day: past its last instant. A time in odd seconds falls to the
    // even step below it, which the strict test already passes over.
    filter.Date = static_cast<std::int32_t>(date.DateOnly ? (half << 16) | 0xFFFF : stamp);
  } else {
    filter.Flags |= MF_DATE_BEFORE;
    // Before a time in odd seconds: the even step just below it is before it too.
    filter.Date = static_cast<std::int32_t>(stamp + (date.OddSecond ? 1 : 0));
  }
  return true;
}

}  // namespace kvb
