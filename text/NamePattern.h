// Names and folder paths as people type them into a search box: words that
// must all occur, globs (*, ?, [...]) matched against the whole text, or a
// regular expression. A pattern is compiled once and then matched against
// many names without allocating. Texts and patterns are code page 1252
// bytes; letter case is that of every letter of the code page
// (text/LetterCase.h): "übersicht" matches "Übersicht".
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvb {

// The pattern's words, split at spaces (a run of spaces is one break):
//   holiday 2004       every word must occur somewhere (and in any order)
//   IMG_*.jpg          a word with *, ? or [...] is a glob over the whole text:
//                      * any run of characters, ? one character, [abc],
//                      [a-z] one of them, [!a-z] or [^a-z] one not among them
//   IMG_*.jpg holiday  words of both kinds combine: all must match
//   "summer 2004"      quotes keep spaces inside one word; glob characters
//                      inside quotes are ordinary
//   \* \? \[ \  \" \\  a backslash makes the next character ordinary
// A [ without its closing ] is an ordinary character. A word of stars alone
// matches anything, so "*" matches every name.
class NamePattern {
 public:
  enum class Syntax { Words, Regex };

  // Matches every text.
  NamePattern() = default;

  // `pattern` (code page 1252) compiled into `out`; false with `error` (for a
  // person, without the option's name) when it is not a valid pattern: a
  // backwards range in a class, a regular expression that does not parse.
  // A regular expression (ECMAScript, as in JavaScript) is searched anywhere
  // in the text: anchor it with ^ and $. An empty one matches every text.
  static bool Compile(std::string_view pattern, Syntax syntax, bool caseSensitive, NamePattern& out,
                      std::string& error);

  // A pattern that matches `text` whole and nothing else, letter case
  // ignored unless `caseSensitive` (--exact).
  static NamePattern Whole(std::string_view text, bool caseSensitive);

  // Whether every text matches (no word, or words of stars alone).
  bool Any() const { return words_.empty() && !regex_; }

  bool Matches(std::string_view text) const;

  // The pattern in the store filter's name mask form ("x", "*x*", "x*", "*x":
  // contains, begins, ends) when it means exactly what that mask means, so the
  // filter's own test may run it; null otherwise.
  std::optional<std::string> FilterMask() const { return filterMask_; }

 private:
  enum class Op : std::uint8_t { Text, One, Star, Class };
  struct Token {
    Op Kind;
    std::uint32_t At;    // Text: first byte in Word::Bytes; Class: index in Word::Classes
    std::uint32_t Size;  // Text: its bytes
  };
  struct Word {
    std::string Bytes;  // literal bytes, upper-cased (Upper1252) when case is ignored
    std::vector<Token> Tokens;
    std::vector<std::bitset<256>> Classes;
    bool Glob = false;  // false: Bytes must occur somewhere
    // Globs: the tokens after the last star match a fixed number of bytes at
    // the end of the text, so they are tried there first and once.
    std::size_t LastStar = kNoStar;
    std::size_t TailSize = 0;  // bytes the tokens after the last star take
    std::size_t MinSize = 0;   // bytes every token but the stars takes
  };
  static constexpr std::size_t kNoStar = ~std::size_t{0};

  template <bool Fold>
  static bool Contains(std::string_view text, std::string_view part);
  template <bool Fold>
  static bool SameAt(std::string_view text, std::size_t at, std::string_view part);
  template <bool Fold>
  static bool FixedMatch(const Word& word, std::size_t from, std::size_t to, std::string_view text,
                         std::size_t at);
  template <bool Fold>
  static bool GlobMatch(const Word& word, std::string_view text);
  template <bool Fold>
  bool MatchWords(std::string_view text) const;

  std::vector<Word> words_;
  struct Regex;
  std::shared_ptr<const Regex> regex_;  // shared: matching a const regex is thread-safe
  bool fold_ = true;
  std::optional<std::string> filterMask_;
};

// The text a folder path pattern is matched against: the folders from the
// disc down, each with a slash before and after ("/Photos/DCIM/"); "/" for
// the top of a disc.
std::string FolderPathText(const std::vector<std::string>& folders);

}  // namespace kvb
