/*
 * Checks the code page 1252 codec in both directions, its escaping and its UTF-8 validation.
 * Tables of cases hold chosen inputs with their expected bytes, while two loops run through all
 * 256 byte values, once for the form of the decoded text and once for the round trip. Non-ASCII
 * text is spelled in \x escapes, so the results do not depend on the encoding of the source.
 */
#include "text/Cp1252.h"

#include <gtest/gtest.h>

#include <string>

namespace kvb {
namespace {

TEST(Cp1252Test, DecodesToUtf8) {
  // The case with a NUL gives its length, because a string built from the bare literal would end
  // at the NUL and test only "a".
  const struct {
    std::string bytes, utf8;
  } cases[] = {
      {"", ""},
      {"plain ASCII ~", "plain ASCII ~"},
      {"Caf\xE9", "Caf\xC3\xA9"},
      {"\x80", "\xE2\x82\xAC"},          // euro sign
      {"\x99", "\xE2\x84\xA2"},          // trade mark sign
      {"\x9F\xFF", "\xC5\xB8\xC3\xBF"},  // Y and y with diaeresis
      {"\x81\x9D", "\xC2\x81\xC2\x9D"},  // undefined: the C1 control of the same number
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(Cp1252ToUtf8(c.bytes), c.utf8) << c.utf8;
}

TEST(Cp1252Test, EveryByteGivesOneValidCharacter) {
  for (int byte = 0; byte < 256; ++byte) {
    const std::string utf8 = Cp1252ToUtf8(std::string(1, static_cast<char>(byte)));
    EXPECT_TRUE(IsValidUtf8(utf8)) << byte;
    std::size_t characters = 0;
    // Counts the bytes that are not continuation bytes (10xxxxxx), which is one for each
    // character: E2 82 AC counts 1, not 3.
    for (const char c : utf8) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    EXPECT_EQ(characters, 1u) << byte;
    // Compares two truth values: a byte must keep its own number exactly when it lies outside
    // 0x80..0x9F or is one of the five undefined bytes. A wrong table entry that equals its byte
    // fails here too.
    EXPECT_EQ(Cp1252ToUnicode(static_cast<unsigned char>(byte)) == static_cast<char32_t>(byte),
              byte < 0x80 || byte > 0x9F || byte == 0x81 || byte == 0x8D || byte == 0x8F ||
                  byte == 0x90 || byte == 0x9D)
        << byte;
  }
}

TEST(Cp1252Test, EncodingUndoesDecodingForEveryByte) {
  for (int byte = 0; byte < 256; ++byte) {
    const std::string one(1, static_cast<char>(byte));
    // Starts at a value no case expects, so the check for 0 also proves that the function wrote
    // the count.
    std::size_t replaced = 99;
    EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(one), &replaced), one) << byte;
    EXPECT_EQ(replaced, 0u) << byte;
  }
}

TEST(Cp1252Test, EncodesUtf8AndMarksWhatTheCodePageCannotHold) {
  // Some literals are split because a \x escape takes every hex digit that follows: without the
  // break, the "d" after \xB3 would become part of the escape.
  const struct {
    std::string utf8, bytes;
    std::size_t replaced;
  } cases[] = {
      {"", "", 0},
      {"plain", "plain", 0},
      {"D\xC3\xBCsseldorf", "D\xFCsseldorf", 0},
      {"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xC5\x92", "\xE9t\xE9 \x80 \x8C", 0},  // euro, OE ligature
      {"\xC5\x81\xC3\xB3"
       "d\xC5\xBA",
       "?\xF3"
       "d?",
       2},                                    // Polish: L and z with stroke/acute
      {"\xE6\x97\xA5\xE6\x9C\xAC", "??", 2},  // CJK
      {"\xF0\x9F\x98\x80!", "?!", 1},         // outside the BMP
      {"a\xE9"
       "b",
       "a?b", 1},                  // not UTF-8: one ? per byte
      {"\xC3", "?", 1},            // cut short
      {"\xED\xA0\x80", "???", 3},  // a surrogate
  };
  for (const auto& c : cases) {
    std::size_t replaced = 99;
    EXPECT_EQ(Utf8ToCp1252(c.utf8, &replaced), c.bytes) << c.utf8;
    EXPECT_EQ(replaced, c.replaced) << c.utf8;
  }
}

TEST(Cp1252Test, EscapesControlsForATerminal) {
  const struct {
    std::string bytes, escaped;
  } cases[] = {
      {"Caf\xE9", "Caf\xC3\xA9"},
      {"a\tb\x1B[2J", "a\\x09b\\x1B[2J"},
      {"\x7F\x81\x8D\x8F\x90\x9D", "\\x7F\\x81\\x8D\\x8F\\x90\\x9D"},  // DEL and the C1 controls
      {"\x80\x9B", "\xE2\x82\xAC\xE2\x80\xBA"},                        // printable high bytes
  };
  for (const auto& c : cases) {
    // Starts with text already in place, so that a function that overwrote `out` instead of
    // appending would fail.
    std::string out = "> ";
    AppendCp1252AsUtf8(c.bytes, true, out);
    EXPECT_EQ(out, "> " + c.escaped) << c.escaped;
    std::string plain;
    // The same bytes without escaping must match Cp1252ToUtf8, controls included.
    AppendCp1252AsUtf8(c.bytes, false, plain);
    EXPECT_EQ(plain, Cp1252ToUtf8(c.bytes));
  }
}

TEST(Cp1252Test, RecognisesWellFormedUtf8) {
  // The valid cases include the highest scalar value, F4 8F BF BF, and the invalid ones the next
  // value up, F4 90 80 80, which pins the upper limit from both sides.
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"", true},
      {"ascii", true},
      {"\xC3\xA9", true},
      {"\xE2\x82\xAC", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"\xE9", false},              // a code page 1252 letter
      {"\xC3", false},              // cut short
      {"\x80", false},              // a lone continuation byte
      {"\xC0\x80", false},          // overlong
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xC3\x28", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidUtf8(c.text), c.valid) << c.text;
}

}  // namespace
}  // namespace kvb
