// Letter case over the whole code page, held against the C library's own
// Unicode case mapping: a letter folds to its other case where the code page
// has it, and every other byte stays.
#include "text/LetterCase.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cwctype>

#include "text/Cp1252.h"
#include "text/NamePattern.h"

namespace kvb {
namespace {

TEST(LetterCaseTest, EveryByteFoldsAsUnicodeSays) {
  const char* const saved = std::setlocale(LC_CTYPE, nullptr);
  const std::string before = saved != nullptr ? saved : "C";
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr &&
      std::setlocale(LC_CTYPE, "en_US.UTF-8") == nullptr) {
    GTEST_SKIP() << "no UTF-8 locale to hold the table against";
  }
  int letters = 0;
  for (unsigned b = 0; b < 256; ++b) {
    const char32_t code = Cp1252ToUnicode(static_cast<unsigned char>(b));
    const auto expect = [&](wint_t other) {
      unsigned char byte = 0;
      return UnicodeToCp1252(static_cast<char32_t>(other), byte) ? static_cast<char>(byte)
                                                                 : static_cast<char>(b);
    };
    const char upper = expect(std::towupper(static_cast<wint_t>(code)));
    const char lower = expect(std::towlower(static_cast<wint_t>(code)));
    EXPECT_EQ(Upper1252(static_cast<char>(b)), upper) << "byte " << b;
    EXPECT_EQ(Lower1252(static_cast<char>(b)), lower) << "byte " << b;
    EXPECT_EQ(FoldsAsAscii(static_cast<char>(b)),
              b < 0x80 || (upper == static_cast<char>(b) && lower == static_cast<char>(b)))
        << "byte " << b;
    letters += upper != static_cast<char>(b) ? 1 : 0;
  }
  std::setlocale(LC_CTYPE, before.c_str());
  EXPECT_GT(letters, 26) << "letters beyond ASCII fold";
}

// People mean ü = Ü, é = É, œ = Œ: in words, globs, classes and regular
// expressions alike; with case kept, none of them; the store's mask is offered
// only where it folds the same way.
TEST(LetterCaseTest, NamePatternsFoldEveryLetter) {
  const struct {
    const char* pattern;
    NamePattern::Syntax syntax;
    const char* name;
  } cases[] = {
      {"\xFC"
       "bersicht",
       NamePattern::Syntax::Words,
       "\xDC"
       "bersicht \x80.doc"},
      {"\x9C"
       "uvre*",
       NamePattern::Syntax::Words,
       "\x8C"
       "UVRE compl\xC8"
       "te"},
      {"*[\xE0-\xFF]", NamePattern::Syntax::Words, "caf\xC9"},
      {"\xFF"
       "ES",
       NamePattern::Syntax::Words,
       "\x9F"
       "es"},
      {"^\x9A"
       "\xE9",
       NamePattern::Syntax::Regex, "\x8A\xC9 x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    NamePattern folded, exact;
    std::string error;
    ASSERT_TRUE(NamePattern::Compile(c.pattern, c.syntax, false, folded, error)) << error;
    ASSERT_TRUE(NamePattern::Compile(c.pattern, c.syntax, true, exact, error)) << error;
    EXPECT_TRUE(folded.Matches(c.name));
    EXPECT_FALSE(exact.Matches(c.name));
  }
  NamePattern pattern;
  std::string error;
  ASSERT_TRUE(NamePattern::Compile("\xE9t\xE9", NamePattern::Syntax::Words, false, pattern, error));
  EXPECT_FALSE(pattern.FilterMask().has_value()) << "the store's mask would miss \xC9T\xC9";
  ASSERT_TRUE(NamePattern::Compile("\xE9t\xE9", NamePattern::Syntax::Words, true, pattern, error));
  EXPECT_EQ(pattern.FilterMask(), std::optional<std::string>("\xE9t\xE9"));
  ASSERT_TRUE(
      NamePattern::Compile("*stra\xDF"
                           "e",
                           NamePattern::Syntax::Words, false, pattern, error));
  EXPECT_EQ(pattern.FilterMask(), std::optional<std::string>("*stra\xDF"
                                                             "e"))
      << "ß has one case";
}

}  // namespace
}  // namespace kvb
