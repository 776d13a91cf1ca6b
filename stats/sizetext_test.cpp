#include "stats/sizetext.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

namespace kvb {
namespace {

// Every test leaves the separator as it found it.
class SeparatorTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = DecimalSeparator(); }
  void TearDown() override { SetDecimalSeparator(saved_); }

 private:
  char saved_ = '.';
};

struct SizeCase {
  std::int64_t Size;
  const char* Text;
};

TEST_F(SeparatorTest, SizeToTextWithFullStop) {
  SetDecimalSeparator('.');
  const SizeCase cases[] = {
      {0, "0 b"},
      {1024, "1024 b"},  // each unit's lower bound is exclusive
      {1025, "1.00 Kb"},
      {1152, "1.13 Kb"},  // 1.125: a half at the last digit goes up
      {1536, "1.50 Kb"},
      {1048575, "1024.00 Kb"},  // rounds up to 1024 but keeps the smaller unit
      {1048576, "1024.00 Kb"},
      {1048577, "1.00 Mb"},
      {1073741824, "1024.00 Mb"},
      {1073741825, "1.00 Gb"},
      {4294967295, "4.00 Gb"},
      {132560675930112, "123456.80 Gb"},
      {1325606759301120, "1234568.00 Gb"},
      {13256070814236672, "1.234568E7 Gb"},
      {21474836480000000, "2E7 Gb"},
      {-5, "-5 b"},
      {-1536, "-1.50 Kb"},
      {-1073741825, "-1.00 Gb"},
      // The extremes: the quotients are exact, and the most negative value has a magnitude.
      {std::numeric_limits<std::int64_t>::max(), "8.589935E9 Gb"},
      {std::numeric_limits<std::int64_t>::min(), "-8.589935E9 Gb"},
  };
  for (const SizeCase& c : cases) EXPECT_EQ(SizeToText(c.Size), c.Text) << c.Size;
}

TEST_F(SeparatorTest, SizeToTextWithComma) {
  SetDecimalSeparator(',');
  const SizeCase cases[] = {
      {1536, "1,50 Kb"},
      {1024, "1024 b"},
      {-1073741825, "-1,00 Gb"},
      {13256070814236672, "1,234568E7 Gb"},
      {21474836480000000, "2E7 Gb"},
  };
  for (const SizeCase& c : cases) EXPECT_EQ(SizeToText(c.Size), c.Text) << c.Size;
  // Machine output names its separator and ignores the user's.
  EXPECT_EQ(SizeToText(1536, '.'), "1.50 Kb");
  EXPECT_EQ(FixedPointText(0.125L, '.'), "0.13");
}

struct FixedCase {
  long double Value;
  const char* Text;
};

TEST_F(SeparatorTest, FixedPointTextWithFullStop) {
  SetDecimalSeparator('.');
  const FixedCase cases[] = {
      // Below 1.
      {0.0L, "0.00"},
      {0.5L, "0.50"},
      {0.0625L, "0.06"},
      {0.125L, "0.13"},
      {0.00390625L, "0.00"},
      {0.998046875L, "1.00"},
      {0.09375L, "0.09"},
      {0.0078125L, "0.01"},  // no digit kept, but the first dropped one rounds up
      // Ratios as the report gets them: a float taken at its exact value.
      {0.0f, "0.00"},
      {0.125f, "0.13"},
      {2.5f, "2.50"},
      {1234567.5f, "1234568.00"},
      {12345678.0f, "1.234568E7"},
      {2.675f, "2.67"},  // the float nearest to 2.675 lies below it
      // Seven significant digits at most; a half at the last kept digit goes up.
      {1.125L, "1.13"},
      {12345.125L, "12345.13"},
      {65535.9921875L, "65535.99"},
      {100000.25L, "100000.30"},
      {1000000.5L, "1000001.00"},
      {9999999.25L, "9999999.00"},
      {9999999.5L, "1E7"},  // carried to eight digits before the point
      // Scientific form from ten million on, trailing zeros left off.
      {10000000.0L, "1E7"},
      {12000000.0L, "1.2E7"},
      {12340000.0L, "1.234E7"},
      {100000000.0L, "1E8"},
      {1e30f, "1E30"},
      {std::numeric_limits<float>::max(), "3.402823E38"},
      {std::numeric_limits<long double>::max(), "1.189731E4932"},
      {std::numeric_limits<float>::denorm_min(), "0.00"},
      {std::numeric_limits<long double>::denorm_min(), "0.00"},
      // The 18-digit carry comes first: just below 0.125 by less than a unit
      // of the 19th digit rounds up to 0.125 and then to 0.13 ...
      {0.125L - std::ldexp(1.0L, -64), "0.13"},
      // ... but not when the 19th digit is below 5.
      {0.125L - std::ldexp(1.0L, -60), "0.12"},
      // 1000000499999999995: the exact half at the 19th digit goes to the even
      // (here upper) neighbour, which then rounds the seventh digit up.
      {static_cast<long double>(1000000499999999995ULL), "1.000001E18"},
      {static_cast<long double>(1000000499999999994ULL), "1E18"},
  };
  for (const FixedCase& c : cases) {
    EXPECT_EQ(FixedPointText(c.Value), c.Text) << static_cast<double>(c.Value);
  }
}

TEST_F(SeparatorTest, FixedPointTextWithComma) {
  SetDecimalSeparator(',');
  const FixedCase cases[] = {
      {0.0L, "0,00"},
      {0.125L, "0,13"},
      {1234567.5L, "1234568,00"},
      {12345678.0L, "1,234568E7"},
      {20000000.0L, "2E7"},
  };
  for (const FixedCase& c : cases) {
    EXPECT_EQ(FixedPointText(c.Value), c.Text) << static_cast<double>(c.Value);
  }
}

TEST_F(SeparatorTest, ValuesNoCallerPassesStillGetAText) {
  SetDecimalSeparator('.');
  EXPECT_EQ(FixedPointText(-1.5L), "-1.50");
  EXPECT_EQ(FixedPointText(std::numeric_limits<long double>::infinity()), "INF");
  EXPECT_EQ(FixedPointText(std::numeric_limits<long double>::quiet_NaN()), "NAN");
}

TEST_F(SeparatorTest, LocaleDecimalPointIsTaken) {
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  SetDecimalSeparator(',');
  ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
  ReadDecimalSeparatorFromLocale();
  EXPECT_EQ(DecimalSeparator(), '.');

  const bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  if (german) {
    ReadDecimalSeparatorFromLocale();
    EXPECT_EQ(DecimalSeparator(), ',');
    EXPECT_EQ(SizeToText(1536), "1,50 Kb");
  }
  std::setlocale(LC_ALL, saved.c_str());
  if (!german) GTEST_SKIP() << "no de_DE.UTF-8 locale installed; only the C locale was checked";
}

}  // namespace
}  // namespace kvb
