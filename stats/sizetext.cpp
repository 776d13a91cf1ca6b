#include "stats/sizetext.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <limits>
#include <vector>

#include "store/platform_programs.h"

namespace kvb {

// SizeToText divides any 64-bit count by a power of two; that is exact only
// when long double holds 64 significant bits (x86 extended precision or wider).
static_assert(std::numeric_limits<long double>::digits >= 64,
              "long double must hold every 64-bit integer exactly");

namespace {

char g_decimalSeparator = '.';

// FixedPointText first carries the value to this many significant digits, half to even.
constexpr std::size_t kCarriedDigits = 18;
// ...and then keeps at most this many, half up.
constexpr int kMaxKeptDigits = 7;
// From this decimal exponent on (ten million and above) the scientific form is written.
constexpr int kScientificFrom = 8;

// A natural number in base 10^9 limbs, least significant first: just enough
// arithmetic to write a binary fraction out as its exact decimal expansion.
//
// std::to_chars(long double, scientific, 17) gives the same 18 carried digits
// (checked against this on 24 million values, exact halves and rounding
// boundaries included, with GCC 12 on Linux and mingw), but on Windows its
// first call leaves C runtime state on the heap, which the first run's
// DeltaMem would then count. Hence these digits of our own.
class BigNatural {
 public:
  // *this = *this * factor + addend; factor at most 2^32, addend below 2^32.
  void MulAdd(std::uint64_t factor, std::uint64_t addend) {
    std::uint64_t carry = addend;
    for (std::uint32_t& limb : limbs_) {
      const std::uint64_t v = limb * factor + carry;
      limb = static_cast<std::uint32_t>(v % kBase);
      carry = v / kBase;
    }
    while (carry != 0) {
      limbs_.push_back(static_cast<std::uint32_t>(carry % kBase));
      carry /= kBase;
    }
  }

  // Decimal digits without leading zeros; "" for zero.
  std::string Digits() const {
    std::string text;
    bool leading = true;
    for (auto it = limbs_.rbegin(); it != limbs_.rend(); ++it) {
      char limb[10];
      std::uint32_t v = *it;
      for (int i = 8; i >= 0; --i, v /= 10) limb[i] = static_cast<char>('0' + v % 10);
      limb[9] = '\0';
      if (leading) {
        if (*it == 0) continue;
        const char* first = limb;
        while (*first == '0') ++first;
        text += first;
        leading = false;
      } else {
        text.append(limb, 9);
      }
    }
    return text;
  }

 private:
  static constexpr std::uint64_t kBase = 1000000000;
  std::vector<std::uint32_t> limbs_;
};

// A positive value as decimal digits d1 d2 ... and its decimal exponent E, the
// value being 0.d1d2... * 10^E: the number of digits before the point for a
// value of 1 or more, minus the zeros after the point otherwise.
struct DecimalDigits {
  std::string Digits;
  int Exponent;
};

// The exact decimal expansion of a finite value above 0. Any binary fraction
// has a finite one: value = M * 2^shift, and for a negative shift
// M * 2^shift = M * 5^-shift / 10^-shift.
DecimalDigits ExactDecimal(long double value) {
  int shift = 0;
  long double fraction = std::frexp(value, &shift);  // value = fraction * 2^shift
  BigNatural number;
  // Move the significand over 32 bits at a time; each step is exact.
  while (fraction != 0) {
    fraction = std::ldexp(fraction, 32);
    const long double chunk = std::floor(fraction);
    fraction -= chunk;
    number.MulAdd(std::uint64_t{1} << 32, static_cast<std::uint64_t>(chunk));
    shift -= 32;
  }
  int scale = 0;  // value = number / 10^scale
  if (shift >= 0) {
    for (; shift > 0; shift -= std::min(shift, 32)) {
      number.MulAdd(std::uint64_t{1} << std::min(shift, 32), 0);
    }
  } else {
    scale = -shift;
    constexpr int kFivesPerStep = 13;  // 5^13 is below 2^32
    int fives = scale;
    for (; fives >= kFivesPerStep; fives -= kFivesPerStep) number.MulAdd(1220703125, 0);
    std::uint64_t rest = 1;
    for (; fives > 0; --fives) rest *= 5;
    number.MulAdd(rest, 0);
  }
  DecimalDigits result{number.Digits(), 0};
  result.Exponent = static_cast<int>(result.Digits.size()) - scale;
  return result;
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
  digits = "1";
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
  if (value < 0) return "-" + FixedPointText(-value, separator);

  DecimalDigits number = ExactDecimal(value);
  std::string& digits = number.Digits;

  // Carry to 18 significant digits, an exact half to the even neighbour.
  if (digits.size() > kCarriedDigits) {
    const char first = digits[kCarriedDigits];
    const bool more = digits.find_first_not_of('0', kCarriedDigits + 1) != std::string::npos;
    const bool odd = (digits[kCarriedDigits - 1] - '0') % 2 != 0;
    const bool up = first > '5' || (first == '5' && (more || odd));
    digits.resize(kCarriedDigits);
    if (up) RoundUp(number);
  }

  // Keep two decimals, but never more than seven significant digits; a half goes up.
  const int keep = std::min(number.Exponent + 2, kMaxKeptDigits);
  if (keep < 0) {
    digits.clear();
  } else {
    const char dropped = DigitAt(digits, keep);
    digits.resize(std::min<std::size_t>(digits.size(), static_cast<std::size_t>(keep)));
    if (dropped >= '5') {
      if (digits.empty()) {
        digits = "1";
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
