/*
 * Checks the code page 1252 decoder from both ends: single bytes against a table of expected
 * characters, then whole strings. The test over all 256 bytes compares the string function with
 * the single-byte one, so for 0x80 to 0x9F it leans on the table being right.
 */
#include "app/qt/AnsiText.h"

#include <gtest/gtest.h>

#include <string>

namespace kvb::qt {
namespace {

struct AnsiCase {
  unsigned char byte;
  char16_t expected;
};

// The whole 0x80..0x9F block, where code page 1252 is not Latin-1, and
// samples of the rest.
constexpr AnsiCase kAnsiCases[] = {
    {0x80, 0x20AC}, {0x81, 0x0081}, {0x82, 0x201A}, {0x83, 0x0192}, {0x84, 0x201E}, {0x85, 0x2026},
    {0x86, 0x2020}, {0x87, 0x2021}, {0x88, 0x02C6}, {0x89, 0x2030}, {0x8A, 0x0160}, {0x8B, 0x2039},
    {0x8C, 0x0152}, {0x8D, 0x008D}, {0x8E, 0x017D}, {0x8F, 0x008F}, {0x90, 0x0090}, {0x91, 0x2018},
    {0x92, 0x2019}, {0x93, 0x201C}, {0x94, 0x201D}, {0x95, 0x2022}, {0x96, 0x2013}, {0x97, 0x2014},
    {0x98, 0x02DC}, {0x99, 0x2122}, {0x9A, 0x0161}, {0x9B, 0x203A}, {0x9C, 0x0153}, {0x9D, 0x009D},
    {0x9E, 0x017E}, {0x9F, 0x0178}, {0x00, 0x0000}, {0x09, 0x0009}, {0x41, 0x0041}, {0x7F, 0x007F},
    {0xA0, 0x00A0}, {0xC4, 0x00C4}, {0xE9, 0x00E9}, {0xFF, 0x00FF},
};

TEST(AnsiText, DecodesEachByteAsCodePage1252) {
  for (const AnsiCase& c : kAnsiCases) {
    // The byte is widened to int so that the stream prints its number, in hex, and not the
    // character.
    EXPECT_EQ(AnsiCharToUnicode(c.byte), c.expected) << "byte 0x" << std::hex << int{c.byte};
  }
}

TEST(AnsiText, EveryByteBecomesOneCharacterOfTheSameValueOutside0x80To0x9F) {
  std::string all;
  // The string starts with a zero byte, so its length has to come from the view and not from a
  // terminator.
  for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
  const QString decoded = AnsiToQString(all);
  ASSERT_EQ(decoded.size(), 256);
  for (int byte = 0; byte < 256; ++byte) {
    const char16_t unit = decoded[byte].unicode();
    EXPECT_EQ(unit, AnsiCharToUnicode(static_cast<unsigned char>(byte)));
    if (byte < 0x80 || byte > 0x9F) {
      EXPECT_EQ(unit, byte);
    }
  }
}

TEST(AnsiText, DecodesWholeTexts) {
  EXPECT_EQ(AnsiToQString(""), QString());
  // A hex escape runs on as long as hex digits follow; here a space, an x or a dot ends each one.
  EXPECT_EQ(AnsiToQString("/data/caf\xE9 \x80 \x93x\x94.kvb"),
            QString::fromUtf8("/data/caf\u00E9 \u20AC \u201Cx\u201D.kvb"));
}

}  // namespace
}  // namespace kvb::qt
