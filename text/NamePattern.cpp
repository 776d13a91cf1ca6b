#include "text/NamePattern.h"

#include <algorithm>
#include <locale>
#include <regex>

#include "text/Cp1252.h"
#include "text/LetterCase.h"

namespace kvb {

// The classic locale's character classes (\w holds ASCII letters only), but
// letter case as people mean it in code page 1252: the regular expressions'
// ranges ask the locale for the other case of a character.
class Cp1252Case : public std::ctype<char> {
 protected:
  char do_toupper(char c) const override { return Upper1252(c); }
  const char* do_toupper(char* low, const char* high) const override {
    for (; low < high; ++low) *low = Upper1252(*low);
    return high;
  }
  char do_tolower(char c) const override { return Lower1252(c); }
  const char* do_tolower(char* low, const char* high) const override {
    for (; low < high; ++low) *low = Lower1252(*low);
    return high;
  }
};

const std::locale& NameLocale() {
  static const std::locale names(std::locale::classic(), new Cp1252Case);
  return names;
}

// The standard traits, without asking the locale for each character compared.
struct NameRegexTraits : std::regex_traits<char> {
  char translate_nocase(char c) const { return Lower1252(c); }
};

struct NamePattern::Regex {
  std::basic_regex<char, NameRegexTraits> Compiled;
};

namespace {

unsigned char Byte(char c) { return static_cast<unsigned char>(c); }

// How a [ began: a class, ordinary (no closing ]), or a fault in the class.
enum class ClassRead { Class, Ordinary, Bad };

// The class starting at pattern[at] == '[' into `set` (members upper-cased
// when `fold`), with `end` just past its ']'.
ClassRead ReadClass(std::string_view pattern, std::size_t at, bool fold, std::bitset<256>& set,
                    std::size_t& end, std::string& error) {
  const std::size_t n = pattern.size();
  std::size_t j = at + 1;
  const bool negate = j < n && (pattern[j] == '!' || pattern[j] == '^');
  if (negate) ++j;
  // One member byte, a backslash making the next one ordinary.
  const auto member = [&](unsigned char& byte) {
    if (pattern[j] == '\\' && j + 1 < n) ++j;
    byte = Byte(pattern[j++]);
  };
  set.reset();
  bool first = true;  // a ']' first in the class is a member
  while (j < n) {
    if (pattern[j] == ']' && !first) {
      if (negate) set.flip();
      end = j + 1;
      return ClassRead::Class;
    }
    first = false;
    unsigned char low = 0;
    member(low);
    unsigned char high = low;
    if (j + 1 < n && pattern[j] == '-' && pattern[j + 1] != ']') {
      ++j;
      member(high);
      if (high < low) {
        error = "the range " +
                Cp1252ToUserText(std::string_view(pattern).substr(at, j - at), true) +
                "... runs backwards: write the lower character first";
        return ClassRead::Bad;
      }
    }
    for (int b = low; b <= high; ++b) {
      const char c = static_cast<char>(b);
      set.set(Byte(fold ? Upper1252(c) : c));
    }
  }
  return ClassRead::Ordinary;
}

// Whether the store's mask, which folds ASCII letters only, matches `text`
// as the pattern does.
bool MaskFoldsAlike(std::string_view text, bool caseSensitive) {
  return caseSensitive || std::all_of(text.begin(), text.end(), FoldsAsAscii);
}

// The store filter's mask form of a word typed without quotes or escapes:
// a star at most at each end, no other glob character, something between.
bool IsMaskForm(std::string_view word) {
  if (word.find_first_of("?[\\\"") != std::string_view::npos) return false;
  std::string_view core = word;
  if (!core.empty() && core.front() == '*') core.remove_prefix(1);
  if (!core.empty() && core.back() == '*') core.remove_suffix(1);
  return !core.empty() && core.find('*') == std::string_view::npos;
}

}  // namespace

bool NamePattern::Compile(std::string_view pattern, Syntax syntax, bool caseSensitive,
                          NamePattern& out, std::string& error) {
  out = NamePattern{};
  out.fold_ = !caseSensitive;
  if (syntax == Syntax::Regex) {
    if (pattern.empty()) return true;
    auto flags = std::regex::ECMAScript | std::regex::optimize;
    if (!caseSensitive) flags |= std::regex::icase;
    try {
      auto regex = std::make_shared<Regex>();
      // Classes such as \w hold ASCII letters only, whatever the user's locale.
      regex->Compiled.imbue(NameLocale());
      regex->Compiled.assign(pattern.begin(), pattern.end(), flags);
      out.regex_ = std::move(regex);
    } catch (const std::regex_error& e) {
      error = std::string("not a regular expression: ") + e.what();
      return false;
    }
    return true;
  }

  const std::size_t n = pattern.size();
  std::size_t i = 0;
  std::size_t words = 0;       // typed, stars alone included
  std::string_view lastTyped;  // the last word as typed
  while (i < n) {
    if (pattern[i] == ' ') {
      ++i;
      continue;
    }
    const std::size_t start = i;
    Word word;
    bool quoted = false;
    const auto text = [&](char c) {
      c = out.fold_ ? Upper1252(c) : c;
      if (word.Tokens.empty() || word.Tokens.back().Kind != Op::Text) {
        word.Tokens.push_back({Op::Text, static_cast<std::uint32_t>(word.Bytes.size()), 0});
      }
      word.Bytes += c;
      ++word.Tokens.back().Size;
    };
    while (i < n && (quoted || pattern[i] != ' ')) {
      const char c = pattern[i];
      if (c == '"') {
        quoted = !quoted;
        ++i;
      } else if (c == '\\' && i + 1 < n) {
        text(pattern[i + 1]);
        i += 2;
      } else if (quoted || (c != '*' && c != '?' && c != '[')) {
        text(c);
        ++i;
      } else if (c == '*') {
        // A run of stars is one star.
        if (word.Tokens.empty() || word.Tokens.back().Kind != Op::Star) {
          word.Tokens.push_back({Op::Star, 0, 0});
        }
        ++i;
      } else if (c == '?') {
        word.Tokens.push_back({Op::One, 0, 0});
        ++i;
      } else {
        std::bitset<256> set;
        std::size_t end = 0;
        const ClassRead read = ReadClass(pattern, i, out.fold_, set, end, error);
        if (read == ClassRead::Bad) return false;
        if (read == ClassRead::Ordinary) {
          text(c);
          ++i;
        } else {
          word.Tokens.push_back({Op::Class, static_cast<std::uint32_t>(word.Classes.size()), 0});
          word.Classes.push_back(set);
          i = end;
        }
      }
    }
    ++words;
    lastTyped = pattern.substr(start, i - start);
    bool starsAlone = true;
    for (std::size_t t = 0; t < word.Tokens.size(); ++t) {
      const Token& token = word.Tokens[t];
      word.Glob = word.Glob || token.Kind != Op::Text;
      starsAlone = starsAlone && token.Kind == Op::Star;
      const std::size_t size = token.Kind == Op::Text ? token.Size : 1;
      if (token.Kind == Op::Star) {
        word.LastStar = t;
        word.TailSize = 0;
      } else {
        word.TailSize += size;
        word.MinSize += size;
      }
    }
    // Stars alone, or an empty quote: every text matches, so the word asks nothing.
    if (!starsAlone) out.words_.push_back(std::move(word));
  }
  if (words == 1 && IsMaskForm(lastTyped) && MaskFoldsAlike(lastTyped, caseSensitive)) {
    out.filterMask_ = std::string(lastTyped);
  }
  return true;
}

NamePattern NamePattern::Whole(std::string_view text, bool caseSensitive) {
  NamePattern out;
  out.fold_ = !caseSensitive;
  Word word;
  word.Glob = true;  // the whole text, as a glob without stars
  for (const char c : text) word.Bytes += out.fold_ ? Upper1252(c) : c;
  word.Tokens.push_back({Op::Text, 0, static_cast<std::uint32_t>(word.Bytes.size())});
  word.TailSize = word.MinSize = word.Bytes.size();
  out.words_.push_back(std::move(word));
  if (MaskFoldsAlike(text, caseSensitive)) out.filterMask_ = std::string(text);
  return out;
}

template <bool Fold>
bool NamePattern::SameAt(std::string_view text, std::size_t at, std::string_view part) {
  for (std::size_t k = 0; k < part.size(); ++k) {
    const char c = Fold ? Upper1252(text[at + k]) : text[at + k];
    if (c != part[k]) return false;
  }
  return true;
}

template <bool Fold>
bool NamePattern::Contains(std::string_view text, std::string_view part) {
  if (!Fold) return text.find(part) != std::string_view::npos;
  if (part.size() > text.size()) return false;
  for (std::size_t at = 0; at + part.size() <= text.size(); ++at) {
    if (SameAt<true>(text, at, part)) return true;
  }
  return false;
}

template <bool Fold>
bool NamePattern::FixedMatch(const Word& word, std::size_t from, std::size_t to,
                             std::string_view text, std::size_t at) {
  for (std::size_t t = from; t < to; ++t) {
    const Token& token = word.Tokens[t];
    switch (token.Kind) {
      case Op::Text:
        if (!SameAt<Fold>(text, at, std::string_view(word.Bytes.data() + token.At, token.Size))) {
          return false;
        }
        at += token.Size;
        continue;
      case Op::Class:
        if (!word.Classes[token.At][Byte(Fold ? Upper1252(text[at]) : text[at])]) return false;
        break;
      default:  // Op::One; no stars here
        break;
    }
    ++at;
  }
  return true;
}

template <bool Fold>
bool NamePattern::GlobMatch(const Word& word, std::string_view text) {
  const std::size_t n = text.size();
  if (word.LastStar == kNoStar)
    return n == word.MinSize && FixedMatch<Fold>(word, 0, word.Tokens.size(), text, 0);
  if (n < word.MinSize) return false;
  // What follows the last star lies at the very end; the star takes the rest.
  const std::size_t tailAt = n - word.TailSize;
  if (!FixedMatch<Fold>(word, word.LastStar + 1, word.Tokens.size(), text, tailAt)) return false;
  const std::string_view head(text.data(), tailAt);
  // Before it, left to right; on a mismatch the last star met takes one more
  // character. Reaching the last star is a match.
  constexpr std::size_t kNone = ~std::size_t{0};
  std::size_t t = 0, at = 0, star = kNone, starAt = 0;
  for (;;) {
    const Token& token = word.Tokens[t];
    bool step = false;
    switch (token.Kind) {
      case Op::Star:
        if (t == word.LastStar) return true;
        star = t++;
        starAt = at;
        continue;
      case Op::Text:
        step = tailAt - at >= token.Size &&
               SameAt<Fold>(head, at, std::string_view(word.Bytes.data() + token.At, token.Size));
        break;
      case Op::One:
        step = at < tailAt;
        break;
      case Op::Class:
        step = at < tailAt && word.Classes[token.At][Byte(Fold ? Upper1252(head[at]) : head[at])];
        break;
    }
    if (step) {
      at += token.Kind == Op::Text ? token.Size : 1;
      ++t;
      continue;
    }
    if (star == kNone || starAt >= tailAt) return false;
    at = ++starAt;
    t = star + 1;
  }
}

template <bool Fold>
bool NamePattern::MatchWords(std::string_view text) const {
  for (const Word& word : words_) {
    if (!(word.Glob ? GlobMatch<Fold>(word, text) : Contains<Fold>(text, word.Bytes))) return false;
  }
  return true;
}

bool NamePattern::Matches(std::string_view text) const {
  if (regex_) return std::regex_search(text.begin(), text.end(), regex_->Compiled);
  return fold_ ? MatchWords<true>(text) : MatchWords<false>(text);
}

std::string FolderPathText(const std::vector<std::string>& folders) {
  std::string path = "/";
  for (const std::string& folder : folders) {
    path += folder;
    path += '/';
  }
  return path;
}

}  // namespace kvb
