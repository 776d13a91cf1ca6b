#include "stats/sizetext.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <limits>

#include "store/platform_folders.h"

namespace kvb {

// SizeToText divides any 64-bit count by a power of two; that is exact only
// when long double holds 64 significant bits (x86 extended precision or wider).
static_assert(std::numeric_limits<long double>::digits >= 64,
              "long double must hold every 64-bit integer exactly");

namespace {

char g_decimalSeparator = '.';

// FixedPointText first carries the value to this many significant digits, half to even.
constexpr int kCarriedDigits = 18;
// ...and then keeps at most this many, half up.
constexpr int kMaxKeptDigits = 7;
// From this decimal exponent on (ten million and above) the scientific form is written.
constexpr int kScientificFrom = 8;

// A positive value as decimal digits d1 d2 ... and its decimal exponent E, the
// value being 0.d1d2... * 10^E: the number of digits before the point for a
// value of 1 or more, minus the zeros after the point otherwise.
struct DecimalDigits {
  std::string Digits;
  int Exponent;
};

// A finite value above 0 carried to kCarriedDigits significant digits,
// correctly rounded with an exact half to the even neighbour (to_chars works
// on the exact binary value). A carry into a new leading digit shows in the
// exponent already.
DecimalDigits CarriedDigits(long double value) {
  char text[64];  // "d.ddddddddddddddddde+dddd"
  const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific,
                                     kCarriedDigits - 1);
  char* const end = written.ptr;
  char* const e = std::find(text, end, 'e');
  DecimalDigits number{std::string(1, text[0]), 0};
  if (e - text > 2) number.Digits.append(text + 2, e);
  int exponent = 0;
  std::from_chars(e + (e[1] == '+' ? 2 : 1), end, exponent);
  number.Exponent = exponent + 1;
  return number;
}

// Adds one at the last digit, carrying to the left. A carry out of the first
// digit leaves the single digit 1 and raises the exponent.
void RoundUp(DecimalDigits& number) {
  std::string& digits = number.Digits;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (*it != '9') {
      ++*it;
      return;
    }
    *it = '0';
  }
  digits.assign(1, '1');
  ++number.Exponent;
}

// The digit at `position`, 0 past the end.
char DigitAt(const std::string& digits, int position) {
  return position >= 0 && position < static_cast<int>(digits.size())
             ? digits[static_cast<std::size_t>(position)]
             : '0';
}

}  // namespace

char DecimalSeparator() { return g_decimalSeparator; }

void SetDecimalSeparator(char separator) { g_decimalSeparator = separator; }

void ReadDecimalSeparatorFromLocale() {
  const std::string separator = platform::LocaleDecimalSeparator();
  g_decimalSeparator = separator.size() == 1 ? separator[0] : '.';
}

void UseUserDecimalSeparator() {
  std::setlocale(LC_ALL, "");
  ReadDecimalSeparatorFromLocale();
}

std::string FixedPointText(long double value) { return FixedPointText(value, g_decimalSeparator); }

std::string FixedPointText(long double value, char separator) {
  if (value == 0) return std::string("0") + separator + "00";
  // No caller passes these; they get a text rather than a loop over no digits.
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  if (value < 0) {
    std::string text = FixedPointText(-value, separator);
    text.insert(text.begin(), '-');  // not "-" + ...: GCC 12 warns wrongly about that at -O2
    return text;
  }

  DecimalDigits number = CarriedDigits(value);
  std::string& digits = number.Digits;

  // Keep two decimals, but never more than seven significant digits; a half goes up.
  const int keep = std::min(number.Exponent + 2, kMaxKeptDigits);
  if (keep < 0) {
    digits.clear();
  } else {
    const char dropped = DigitAt(digits, keep);
    digits.resize(std::min<std::size_t>(digits.size(), static_cast<std::size_t>(keep)));
    if (dropped >= '5') {
      if (digits.empty()) {
        digits.assign(1, '1');
        ++number.Exponent;
      } else {
        RoundUp(number);
      }
    }
  }

  const int exponent = number.Exponent;
  std::string text;
  if (exponent >= kScientificFrom) {
    text += digits[0];
    const std::size_t last = digits.find_last_not_of('0');
    if (last != std::string::npos && last > 0) {
      text += separator;
      text.append(digits, 1, last);
    }
    text += 'E';
    text += std::to_string(exponent - 1);
    return text;
  }
  if (exponent <= 0) {
    text += '0';
  } else {
    for (int i = 0; i < exponent; ++i) text += DigitAt(digits, i);
  }
  text += separator;
  if (exponent < 0) {
    const int zeros = std::min(-exponent, 2);
    text.append(static_cast<std::size_t>(zeros), '0');
    for (int i = 0; i < 2 - zeros; ++i) text += DigitAt(digits, i);
  } else {
    text += DigitAt(digits, exponent);
    text += DigitAt(digits, exponent + 1);
  }
  return text;
}

std::string SizeToText(std::int64_t size) { return SizeToText(size, g_decimalSeparator); }

std::string SizeToText(std::int64_t size, char separator) {
  struct Unit {
    std::uint64_t Bytes;
    const char* Suffix;
  };
  static constexpr Unit kUnits[] = {{std::uint64_t{1} << 30, " Gb"},
                                    {std::uint64_t{1} << 20, " Mb"},
                                    {std::uint64_t{1} << 10, " Kb"}};

  // The magnitude in unsigned arithmetic, so that even the most negative value has one.
  const std::uint64_t magnitude = size < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(size)
                                           : static_cast<std::uint64_t>(size);
  const std::string sign = size < 0 ? "-" : "";
  for (const Unit& unit : kUnits) {
    if (magnitude > unit.Bytes) {
      return sign + FixedPointText(static_cast<long double>(magnitude) / unit.Bytes, separator) +
             unit.Suffix;
    }
  }
  return sign + std::to_string(magnitude) + " b";
}

}  // namespace kvb
