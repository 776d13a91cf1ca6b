#include "text/NamePattern.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kvb {
namespace {

using Syntax = NamePattern::Syntax;

NamePattern Compiled(const std::string& pattern, Syntax syntax, bool caseSensitive) {
  NamePattern compiled;
  std::string error;
  EXPECT_TRUE(NamePattern::Compile(pattern, syntax, caseSensitive, compiled, error))
      << pattern << ": " << error;
  return compiled;
}

TEST(NamePatternTest, MatchesAsPeopleType) {
  const struct {
    std::string pattern, name;
    bool match;
    bool caseSensitive = false;
  } cases[] = {
      // No glob character: contains, as the store's mask had it.
      {"jpg", "a.jpg", true},
      {"jpg", "A.JPG", true},
      {"jpg", "A.JPG", false, true},
      {"jpg", "a.jp", false},
      {"*jpg*", "jpg.txt", true},
      {"x*", "xylo", true},
      {"x*", "axe", false},
      {"*x", "box", true},
      {"*x", "xbo", false},
      // Globs match the whole name.
      {"*.jpg", ".jpg", true},
      {"*.jpg", "x.jpg.bak", false},
      {"*.jpg", "x.jpgx", false},
      {"IMG_*.jpg", "IMG_0001.jpg", true},
      {"IMG_*.jpg", "img_0001.JPG", true},
      {"IMG_*.jpg", "img_0001.JPG", false, true},
      {"IMG_*.jpg", "IMG_.jpg", true},
      {"IMG_*.jpg", "xIMG_1.jpg", false},
      {"IMG_????.jpg", "IMG_0001.jpg", true},
      {"IMG_????.jpg", "IMG_001.jpg", false},
      {"?", "a", true},
      {"?", "", false},
      {"?", "ab", false},
      {"a*a", "aa", true},
      {"a*a", "a", false},
      {"a*a", "abab", false},
      {"*a*b*", "xaxbx", true},
      {"*a*b*", "ba", false},
      {"a**b", "ab", true},
      // What follows the last star is matched at the end, once.
      {"a*b?c", "abxc", true},
      {"a*b?c", "axbxcbyc", true},
      {"ab*b", "ab", false},
      {"ab*b", "abb", true},
      {"*?", "", false},
      {"*?", "x", true},
      {"[a]*[b]", "ab", true},
      {"[a]*[b]", "a", false},
      {"*a*", "bbb", false},
      // Classes: ranges, negation by ! or ^, ] first is a member, - last too.
      {"[abc]*", "beta", true},
      {"[abc]*", "delta", false},
      {"[a-c]x", "bx", true},
      {"[a-c]x", "BX", true},
      {"[a-c]x", "BX", false, true},
      {"[a-c]x", "dx", false},
      {"[!a-c]x", "dx", true},
      {"[!a-c]x", "BX", false},
      {"[^0-9]*", "x1", true},
      {"[^0-9]*", "1x", false},
      {"[]]x", "]x", true},
      {"[a-]", "-", true},
      {"[a-]", "b", false},
      {"[\\]]", "]", true},
      // A [ without its ] is ordinary (and the word then a plain "contains").
      {"[abc", "x[abcy", true},
      {"[abc", "abc", false},
      {"[!", "a[!b", true},
      {"[]", "[]", true},
      // Backslash and quotes make characters ordinary.
      {"\\*", "a*b", true},
      {"\\*", "ab", false},
      {"a\\*b", "xa*by", true},
      {"a\\*b", "axb", false},
      {"\\?", "why?", true},
      {"\\?", "why", false},
      {"\\", "a\\b", true},
      {"\"*\"", "a*", true},
      {"\"*\"", "a", false},
      // Words: every one must occur; globs and words combine.
      {"holiday 2004 jpg", "Holiday_2004.JPG", true},
      {"holiday 2004 jpg", "2004 holiday.jpg", true},
      {"holiday 2004 jpg", "holiday.jpg", false},
      {"  holiday   jpg  ", "holiday.jpg", true},
      {"holiday *.jpg", "my holiday.jpg", true},
      {"holiday *.jpg", "holiday.png", false},
      {"\"summer holiday\"", "summer holiday.jpg", true},
      {"\"summer holiday\"", "summer-holiday", false},
      {"summer\\ holiday", "old summer holiday", true},
      // Stars alone, an empty quote or nothing: every name.
      {"", "", true},
      {"   ", "a", true},
      {"*", "", true},
      {"*", "anything", true},
      {"** *", "anything", true},
      {"\"\"", "a", true},
      // Code page 1252: one byte a character; letter case is that of every
      // letter of the code page (text/LetterCase.h): \xE9 = \xC9.
      {"\xE9t\xE9", "\xE9T\xE9", true},
      {"\xE9t\xE9", "\xC9T\xC9", true},
      {"\xE9t\xE9", "\xC9T\xC9", false, true},
      {"?t\xE9", "\xC9t\xE9", true},
      {"[\xE0-\xFF]*", "\xE9t\xE9", true},
      {"[\xE0-\xFF]*", "\xC9t\xE9", true},
      {"[\xE0-\xFF]*", "\xC9t\xE9", false, true},
      {"[!\xE0-\xFF]*", "\xC9t\xE9", false},
      {"stra\xDF"
       "e",
       "STRA\xDF"
       "E",
       true},  // \xDF has one case only
      {"\x80*", "\x80uro", true},
  };
  for (const auto& c : cases) {
    const NamePattern pattern = Compiled(c.pattern, Syntax::Words, c.caseSensitive);
    EXPECT_EQ(pattern.Matches(c.name), c.match)
        << "'" << c.pattern << "' on '" << c.name << "'" << (c.caseSensitive ? " with case" : "");
  }
}

TEST(NamePatternTest, RegularExpressionsSearchAnywhere) {
  const struct {
    std::string pattern, name;
    bool match;
    bool caseSensitive = false;
  } cases[] = {
      {"\\.jpg$", "a.JPG", true},
      {"\\.jpg$", "a.JPG", false, true},
      {"\\.jpg$", "a.jpg.bak", false},
      {"^IMG_[0-9]{4}\\.", "IMG_0001.jpg", true},
      {"^IMG_[0-9]{4}\\.", "IMG_01.jpg", false},
      {"holiday|summer", "Summer 04", true},
      {"^[a-c]x$", "BX", true},
      {"^[a-c]x$", "BX", false, true},
      {"^\\w+$", "caf\xE9", false},  // \w is ASCII letters, digits and _
      {"", "anything", true},
      {"^\xC9t\xE9$", "\xC9t\xE9", true},
      {"^\xE9t\xE9$", "\xC9T\xC9", true},  // every letter of the code page, as for words
      {"^\xE9t\xE9$", "\xC9T\xC9", false, true},
      {"^[\xE0-\xE9]+$", "\xC0\xC9", true},  // a range folds too
      {"^[\xC0-\xC9]+$", "\xE0\xE9", true},
  };
  for (const auto& c : cases) {
    const NamePattern pattern = Compiled(c.pattern, Syntax::Regex, c.caseSensitive);
    EXPECT_EQ(pattern.Matches(c.name), c.match) << "'" << c.pattern << "' on '" << c.name << "'";
    // A copy (one for each searching thread) matches alike.
    const NamePattern copy = pattern;
    EXPECT_EQ(copy.Matches(c.name), c.match) << c.pattern;
  }
  EXPECT_TRUE(Compiled("", Syntax::Regex, false).Any());
  EXPECT_FALSE(Compiled("x", Syntax::Regex, false).Any());
}

TEST(NamePatternTest, RefusesWhatIsNoPatternAndSaysWhy) {
  const struct {
    std::string pattern;
    Syntax syntax;
    std::string says;
  } cases[] = {
      {"[z-a]", Syntax::Words, "runs backwards"},
      {"ok [!9-0]x", Syntax::Words, "runs backwards"},
      {"(", Syntax::Regex, "not a regular expression"},
      {"a[", Syntax::Regex, "not a regular expression"},
      {"*x", Syntax::Regex, "not a regular expression"},
  };
  for (const auto& c : cases) {
    NamePattern pattern;
    std::string error;
    EXPECT_FALSE(NamePattern::Compile(c.pattern, c.syntax, false, pattern, error)) << c.pattern;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.pattern << ": " << error;
  }
}

// The store's mask runs a pattern only where it means the same; anything
// else must stay with the pattern.
TEST(NamePatternTest, HandsTheFilterOnlyWhatItsMaskMeans) {
  const struct {
    std::string pattern;
    std::optional<std::string> mask;
  } cases[] = {
      {"jpg", "jpg"},    {"*.jpg", "*.jpg"}, {"IMG*", "IMG*"}, {"*x*", "*x*"},
      {"IMG_*.jpg", {}}, {"a b", {}},        {"*", {}},        {"**x", {}},
      {"x*y*", {}},      {"x?", {}},         {"\"x\"", {}},    {"[x]", {}},
      {"[x", {}},        {"a\\b", {}},       {"", {}},         {" *.jpg ", "*.jpg"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Compiled(c.pattern, Syntax::Words, false).FilterMask(), c.mask) << c.pattern;
  }
  EXPECT_EQ(Compiled("jpg", Syntax::Regex, false).FilterMask(), std::nullopt);
}

TEST(NamePatternTest, FolderPathTextHasASlashAroundEachFolder) {
  EXPECT_EQ(FolderPathText({}), "/");
  EXPECT_EQ(FolderPathText({"Photos", "DCIM"}), "/Photos/DCIM/");
  const NamePattern dcim = Compiled("*/DCIM/*", Syntax::Words, false);
  EXPECT_TRUE(dcim.Matches(FolderPathText({"DCIM"})));
  EXPECT_TRUE(dcim.Matches(FolderPathText({"Photos", "dcim", "100CANON"})));
  EXPECT_FALSE(dcim.Matches(FolderPathText({"DCIM2"})));
}

}  // namespace
}  // namespace kvb
