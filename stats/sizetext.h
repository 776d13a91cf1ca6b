// Byte counts and ratios as short texts: "1.50 Kb", "0.13", "1.234568E7".
#pragma once

#include <cstdint>
#include <string>

namespace kvb {

// " b" up to 1024 bytes, else " Kb", " Mb" or " Gb" with two decimals; "-" in front when negative.
std::string SizeToText(std::int64_t size);
// The same with the given decimal separator; machine output (JSON, CSV) passes
// "." so that it reads the same whatever the user's locale.
std::string SizeToText(std::int64_t size, char separator);
// Two decimals, at most seven significant digits, scientific form from ten
// million on, computed on the exact binary value. `value` is 0 or greater
// (a negative value gets "-" before the text of its magnitude; an infinity
// or not-a-number gives "INF" or "NAN").
std::string FixedPointText(long double value);
std::string FixedPointText(long double value, char separator);

// The decimal separator used by FixedPointText ("." until set).
char DecimalSeparator();
void SetDecimalSeparator(char separator);
// Takes the decimal separator of the user's regional settings
// (platform::LocaleDecimalSeparator; on Linux call setlocale(LC_ALL, "")
// first) when that is one character, else ".".
void ReadDecimalSeparatorFromLocale();
// Start-up of a program that writes numbers for people: takes the user's
// locale (setlocale(LC_ALL, "")), then ReadDecimalSeparatorFromLocale.
void UseUserDecimalSeparator();

}  // namespace kvb
