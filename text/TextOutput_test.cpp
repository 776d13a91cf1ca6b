/*
 * Checks how names and paths are turned into JSON, CSV, UTF-8 and console text by comparing each
 * result with a literal or a computed byte. Most tests walk a table of inputs and expected
 * outputs, with a message that helps to find the failing row. The tests share no state, so they
 * can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/AsciiCase.h"
#include "text/ConsoleText.h"
#include "text/Csv.h"
#include "text/Json.h"
#include "text/PathText.h"

namespace kvb {
namespace {

// Each text goes through both writers because their rules differ: JSON escapes quotes, backslashes
// and control characters, while CSV keeps those bytes raw, doubles quotes and wraps the field
// where needed.
TEST(TextOutputTest, JsonAndCsvQuoting) {
  const struct {
    std::string text, json, csv;
  } cases[] = {
      {"", "\"\"", ""},
      {"plain.txt", "\"plain.txt\"", "plain.txt"},
      {"say \"hi\"", "\"say \\\"hi\\\"\"", "\"say \"\"hi\"\"\""},
      {"a,b", "\"a,b\"", "\"a,b\""},
      {"back\\slash", "\"back\\\\slash\"", "back\\slash"},
      {"two\nlines\r", "\"two\\nlines\\r\"", "\"two\nlines\r\""},
      {"\t\x1b\x7f", "\"\\t\\u001B\\u007F\"", "'\t\x1b\x7f"},           // TAB first: guarded
      {"\xC2\x9D\xC2\xA0", "\"\\u009D\xC2\xA0\"", "\xC2\x9D\xC2\xA0"},  // C1 escaped, NBSP kept
      {"Caf\xC3\xA9 \xE2\x82\xAC", "\"Caf\xC3\xA9 \xE2\x82\xAC\"", "Caf\xC3\xA9 \xE2\x82\xAC"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JsonString(c.text), c.json) << c.text;
    EXPECT_EQ(CsvField(c.text), c.csv) << c.text;
  }
  // The lone quote becomes four: two for the doubled quote and two around the field.
  EXPECT_EQ(CsvRow({"a", "", "b,c", "\""}), "a,,\"b,c\",\"\"\"\"");
  // Members come out in call order, and Json inserts its argument as it stands, so "[]" becomes an
  // array and not a string.
  EXPECT_EQ(JsonObject().Text("a", "x").Number("b", 7).Null("c").Json("d", "[]").Close(),
            R"({"a":"x","b":7,"c":null,"d":[]})");
  EXPECT_EQ(JsonArray({}), "[]");
  // Elements must be JSON already, which is why "x" brings its own quotes.
  EXPECT_EQ(JsonArray({"1", "\"x\"", "{}"}), R"([1,"x",{}])");
}

// A spreadsheet takes a cell that starts with = + - @ TAB or CR for a formula.
TEST(TextOutputTest, CsvGuardsCellsThatStartLikeFormulas) {
  // The guard comes before the quoting: a CR and x first gain the apostrophe, then the CR forces
  // quotes around both.
  const struct {
    std::string text, csv;
  } cases[] = {
      {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
      {"=1+2", "'=1+2"},
      {"+1", "'+1"},
      {"-1", "'-1"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tx", "'\tx"},
      {"\rx", "\"'\rx\""},
      {"'=already", "'=already"},  // starts with the guard itself: a text already
      {"a=b", "a=b"},              // only the first character counts
      {" =x", " =x"},
      {"1.50 Kb", "1.50 Kb"},
      {"0", "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(CsvField(c.text), c.csv) << c.text;
  // JSON keeps the name exact.
  EXPECT_EQ(JsonString("=1+2"), "\"=1+2\"");
}

TEST(TextOutputTest, PathsBecomeUtf8) {
  EXPECT_EQ(PathUtf8("/data/caf\xC3\xA9.kvb"), "/data/caf\xC3\xA9.kvb");  // UTF-8 already
  // E9 followed by "." is not valid UTF-8, so the path is decoded and E9 becomes C3 A9.
  EXPECT_EQ(PathUtf8("C:\\caf\xE9.kvb"), "C:\\caf\xC3\xA9.kvb");
}

TEST(TextOutputTest, CataloguePathsUseSlashesEverywhere) {
  using Parts = std::vector<std::string>;
  EXPECT_EQ(CataloguePath(Parts{}), "");
  EXPECT_EQ(CataloguePath(Parts{"name.txt"}), "name.txt");
  EXPECT_EQ(CataloguePath(Parts{"Setup", "Tools", "a.iso"}), "Setup/Tools/a.iso");
  // A backslash inside a recorded name is part of the name, not a separator.
  EXPECT_EQ(CataloguePath(Parts{"a\\b", "c"}), "a\\b/c");
  EXPECT_EQ(CataloguePath(Parts{"", "x"}), "x");
}

TEST(TextOutputTest, EscapeControlBytesWritesThemAsHex) {
  // The row with a zero byte gives its length, 3, since the bare literal would end after "a".
  const struct {
    std::string text, shown;
  } cases[] = {
      {"", ""},
      {"plain text: 1.50 Kb", "plain text: 1.50 Kb"},
      {"\x1b[31mred", "\\x1B[31mred"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\t\n\r\x1f", "\\x09\\x0A\\x0D\\x1F"},
      {"\x7f", "\\x7F"},
      {"\x80\xC4\xFF ~", "\x80\xC4\xFF ~"},  // 8-bit text passes
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeControlBytes(c.text), c.shown) << c.shown;
}

TEST(TextOutputTest, AsciiCaseChangesOnlyAsciiLetters) {
  // Each byte value sits at its own index, so position i in the results shows what became of byte
  // i.
  const std::string all = [] {
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    return bytes;
  }();
  const std::string upper = UpperAscii(all), lower = LowerAscii(all);
  for (int b = 0; b < 256; ++b) {
    const auto i = static_cast<std::size_t>(b);
    EXPECT_EQ(upper[i], b >= 'a' && b <= 'z' ? static_cast<char>(b - 32) : all[i]) << b;
    EXPECT_EQ(lower[i], b >= 'A' && b <= 'Z' ? static_cast<char>(b + 32) : all[i]) << b;
  }
}

}  // namespace
}  // namespace kvb
