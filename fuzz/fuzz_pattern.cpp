// Name patterns and regular expressions as users type them into kvbfind and
// both explorers' Find, compiled and matched against names from the input:
// - a pattern of words and globs against a plain restatement of it (a glob
//   matched by a table over its tokens and the name, a plain word found
//   anywhere), where it can be restated;
// - the store filter's mask a pattern hands on means what the pattern means;
// - without case, letter case changes no answer;
// - BuildSearchQuery's search (filter mask, flags, patterns) matches a name
//   exactly when the pattern or the whole name does, and it refuses in the
//   order it says.
//
// The input: option bytes at the end, then the pattern and names from the front.
// Patterns and names stay short, and regular expressions with many
// repetitions are compiled but not matched: the standard library's regular
// expressions backtrack, so a long text or nested repetitions take time
// exponential in their length (see fuzz/README.md).
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/search_query.h"
#include "fuzz/fuzz_common.h"
#include "store/AsciiCase.h"
#include "store/kvb_comp.h"
#include "text/Cp1252.h"
#include "text/NamePattern.h"

namespace kvb::fuzz {
namespace {

constexpr std::size_t kPatternLength = 48;
constexpr std::size_t kNameLength = 40;
constexpr std::size_t kRegexNameLength = 16;

std::string Upper(std::string text) {
  for (char& c : text) c = UpperAscii(c);
  return text;
}

std::string FlipCase(std::string text, std::uint64_t pattern) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char& c = text[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (letter && ((pattern >> (i % 64)) & 1)) c = static_cast<char>(c ^ 0x20);
  }
  return text;
}

// A word restated: a plain word must occur somewhere; a glob's tokens (a
// byte, any one byte, a class, a star) must cover the whole text.
struct ModelWord {
  bool Glob = false;
  std::vector<std::bitset<256>> Tokens;  // the bytes each token takes
  std::vector<bool> Star;
};

// A pattern of plain words and globs with *, ? and simple classes, upper-cased
// first when case is ignored; none when it uses what this restatement leaves
// out (quotes, backslashes, classes holding brackets or spaces or running
// backwards, a [ with a ] only right after it).
std::optional<std::vector<ModelWord>> Restated(const std::string& pattern, bool fold) {
  if (pattern.find_first_of("\"\\") != std::string::npos) return std::nullopt;
  const auto byte = [fold](char c) { return static_cast<unsigned char>(fold ? UpperAscii(c) : c); };
  std::vector<ModelWord> out;
  std::size_t i = 0;
  while (i < pattern.size()) {
    if (pattern[i] == ' ') {
      ++i;
      continue;
    }
    ModelWord word;
    bool starsAlone = true;
    const auto add = [&](const std::bitset<256>& set, bool star) {
      word.Tokens.push_back(set);
      word.Star.push_back(star);
    };
    for (; i < pattern.size() && pattern[i] != ' '; ++i) {
      const char c = pattern[i];
      std::bitset<256> set;
      if (c == '*') {
        word.Glob = true;
        add(set.set(), true);
        continue;
      }
      starsAlone = false;
      if (c == '?') {
        word.Glob = true;
        add(set.set(), false);
      } else if (c == '[') {
        const std::size_t close = pattern.find(']', i + 2);
        if (close == std::string::npos) {
          if (pattern.find(']', i + 1) != std::string::npos) return std::nullopt;
          add(set.set(byte(c)), false);  // no closing bracket: an ordinary character
          continue;
        }
        if (pattern.find(' ', i) < close || pattern.find('[', i + 1) < close) return std::nullopt;
        const std::string body = pattern.substr(i + 1, close - i - 1);
        std::size_t k = 0;
        const bool negate = body[0] == '!' || body[0] == '^';
        if (negate && body.size() == 1) return std::nullopt;
        k = negate ? 1 : 0;
        for (; k < body.size(); ++k) {
          const auto low = static_cast<unsigned char>(body[k]);
          if (low == ']') return std::nullopt;
          if (k + 2 < body.size() && body[k + 1] == '-') {
            const auto high = static_cast<unsigned char>(body[k + 2]);
            if (high < low || high == ']') return std::nullopt;
            // Folded, a range holds the upper case of each member.
            for (int b = low; b <= high; ++b) set.set(byte(static_cast<char>(b)));
            k += 2;
          } else {
            set.set(byte(body[k]));
          }
        }
        if (negate) set.flip();
        word.Glob = true;
        add(set, false);
        i = close;
      } else {
        add(set.set(byte(c)), false);
      }
    }
    if (!starsAlone) out.push_back(std::move(word));
  }
  return out;
}

// Whether the word's tokens cover the whole text.
bool Covers(const ModelWord& word, std::string_view text) {
  const std::size_t n = text.size(), m = word.Tokens.size();
  // can[j]: tokens so far cover text[0, j).
  std::vector<char> can(n + 1, 0), next(n + 1, 0);
  can[0] = 1;
  for (std::size_t t = 0; t < m; ++t) {
    std::fill(next.begin(), next.end(), 0);
    for (std::size_t j = 0; j <= n; ++j) {
      if (word.Star[t]) {
        next[j] = can[j] || (j > 0 && next[j - 1]);
      } else if (j > 0 && can[j - 1] && word.Tokens[t][static_cast<unsigned char>(text[j - 1])]) {
        next[j] = 1;
      }
    }
    can.swap(next);
  }
  return can[n] != 0;
}

bool ModelMatches(const std::vector<ModelWord>& words, std::string_view text) {
  for (const ModelWord& word : words) {
    if (word.Glob) {
      if (!Covers(word, text)) return false;
      continue;
    }
    bool found = false;
    for (std::size_t at = 0; !found && at + word.Tokens.size() <= text.size(); ++at) {
      found = Covers(word, text.substr(at, word.Tokens.size()));
    }
    if (!found) return false;
  }
  return true;
}

// Whether a regular expression may be matched here: repetitions nested or in
// a row multiply the standard library's backtracking (a known cost, see
// fuzz/README.md), so only patterns with a few of them are.
bool FewRepetitions(std::string_view pattern) {
  std::size_t count = 0;
  for (const char c : pattern) count += (c == '*' || c == '+' || c == '?' || c == '{') ? 1 : 0;
  return count <= 3;
}

void CheckPattern(const std::string& pattern, NamePattern::Syntax syntax, bool caseSensitive,
                  const std::vector<std::string>& names, std::uint64_t flips) {
  NamePattern compiled;
  std::string error;
  const bool ok = NamePattern::Compile(pattern, syntax, caseSensitive, compiled, error);
  if (!ok) {
    KVB_FUZZ_CHECK(!error.empty());
    if (syntax == NamePattern::Syntax::Regex) {
      KVB_FUZZ_CHECK(error.rfind("not a regular expression: ", 0) == 0);
    } else {
      KVB_FUZZ_CHECK(error.find("runs backwards") != std::string::npos);
    }
    return;
  }
  if (syntax == NamePattern::Syntax::Regex) {
    KVB_FUZZ_CHECK(compiled.Any() == pattern.empty() && !compiled.FilterMask());
  }
  std::optional<std::vector<ModelWord>> model;
  if (syntax == NamePattern::Syntax::Words) model = Restated(pattern, !caseSensitive);
  const std::optional<std::string> mask = compiled.FilterMask();
  if (syntax == NamePattern::Syntax::Regex && !FewRepetitions(pattern)) return;
  for (const std::string& name : names) {
    const bool matches = compiled.Matches(name);
    if (compiled.Any()) KVB_FUZZ_CHECK(matches);
    if (!caseSensitive) KVB_FUZZ_CHECK(compiled.Matches(FlipCase(name, flips)) == matches);
    if (model) KVB_FUZZ_CHECK(ModelMatches(*model, caseSensitive ? name : Upper(name)) == matches);
    if (mask) {
      // The store's filter runs the mask instead of the pattern (on names cut at a zero byte).
      TKvbFilter filter{};
      filter.Mask = *mask;
      filter.Flags = MF_NAME | (caseSensitive ? MF_CASE : 0);
      const std::string cut = name.substr(0, name.find('\0'));
      KVB_FUZZ_CHECK(KvbNameMatch(cut.c_str(), &filter) == compiled.Matches(cut));
    }
  }
}

// The query kvbfind and the explorers build from typed texts, against the
// pattern compiled on its own.
void CheckQuery(FuzzedDataProvider& provider, const std::string& typedName,
                const std::string& typedPath, const std::vector<std::string>& names) {
  const std::uint8_t bits = provider.ConsumeIntegral<std::uint8_t>();
  catalogue::SearchTerms terms;
  if (bits & 1) terms.Name = Utf8ToCp1252(typedName, &terms.NameUnheld);
  if (bits & 2) terms.Path = Utf8ToCp1252(typedPath, &terms.PathUnheld);
  terms.Exact = (bits & 4) != 0;
  terms.Regex = (bits & 8) != 0;
  terms.Case = (bits & 16) != 0;
  terms.Files = (bits & 32) == 0;
  terms.Folders = (bits & 64) == 0;
  const std::uint8_t more = provider.ConsumeIntegral<std::uint8_t>();
  terms.Size = static_cast<catalogue::SizeTest>(more % 4);
  terms.Date = static_cast<catalogue::DateTest>((more >> 2) % 4);
  terms.Discs = static_cast<catalogue::DiscRecords>((more >> 4) % 3);
  terms.SizeValue = provider.ConsumeIntegral<std::uint64_t>() >> (more >> 6) * 16;
  terms.DateText = provider.ConsumeRandomLengthString(24);

  catalogue::SearchQuery query;
  catalogue::SearchProblem problem;
  const bool built = catalogue::BuildSearchQuery(terms, query, problem);
  using P = catalogue::SearchProblem;
  if (terms.Exact && terms.Regex) {
    KVB_FUZZ_CHECK(!built && problem.What == P::kExactWithRegex);
    return;
  }
  if (terms.Name && terms.Name->empty()) {
    KVB_FUZZ_CHECK(!built && problem.What == P::kEmptyName);
    return;
  }
  if (terms.Name && terms.NameUnheld > 0) {
    KVB_FUZZ_CHECK(!built && problem.What == P::kUnheldName);
    return;
  }
  const auto syntax = terms.Regex ? NamePattern::Syntax::Regex : NamePattern::Syntax::Words;
  NamePattern alone;
  std::string error;
  if (terms.Name && !terms.Exact &&
      !NamePattern::Compile(*terms.Name, syntax, terms.Case, alone, error)) {
    KVB_FUZZ_CHECK(!built && problem.What == P::kNamePattern && problem.Detail == error);
    return;
  }
  if (!built) {
    KVB_FUZZ_CHECK(problem.What > P::kNamePattern);
  } else {
    KVB_FUZZ_CHECK(problem.What == P::kNone);
    const bool filesOnly =
        terms.Size != catalogue::SizeTest::None || terms.Date != catalogue::DateTest::None;
    if (terms.Discs == catalogue::DiscRecords::List) {
      KVB_FUZZ_CHECK(query.ListDiscs && query.SearchFlags == (SF_NO_FOLDERS | SF_NO_FILES));
    } else {
      KVB_FUZZ_CHECK(terms.Files || (terms.Folders && !filesOnly));
      KVB_FUZZ_CHECK(((query.SearchFlags & SF_NO_FILES) != 0) == !terms.Files);
      KVB_FUZZ_CHECK(((query.SearchFlags & SF_NO_FOLDERS) != 0) == (!terms.Folders || filesOnly));
      KVB_FUZZ_CHECK(((query.SearchFlags & SF_NO_DISCS) != 0) ==
                     (terms.Discs == catalogue::DiscRecords::Skip));
    }
  }
  if (!built || !terms.Name || (terms.Regex && !FewRepetitions(*terms.Name))) return;
  // A name passes the filter's mask, then the query's pattern: as the pattern alone, or the name.
  for (const std::string& raw : names) {
    const std::string name = raw.substr(0, raw.find('\0'));
    TKvbFilter filter = query.Filter;
    const bool passes = ((filter.Flags & MF_NAME) == 0 || KvbNameMatch(name.c_str(), &filter)) &&
                        query.Name.Matches(name);
    const bool expected =
        terms.Exact ? (terms.Case ? name == *terms.Name : Upper(name) == Upper(*terms.Name))
                    : alone.Matches(name);
    KVB_FUZZ_CHECK(passes == expected);
  }
}

// The standard library reads a repetition count such as a{99999999999999999999}
// into a long without a bound (undefined behaviour, in practice a wrapped
// count: a known fault of the library, see fuzz/README.md); such counts are
// not given to it here.
bool HugeCount(std::string_view pattern) {
  std::size_t digits = 0;
  for (const char c : pattern) {
    digits = (c >= '0' && c <= '9') ? digits + 1 : 0;
    if (digits > 9) return true;
  }
  return false;
}

void FuzzOne(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const std::uint8_t choice = provider.ConsumeIntegral<std::uint8_t>();
  const std::uint64_t flips = provider.ConsumeIntegral<std::uint64_t>();
  const bool regex = (choice & 1) != 0;
  const bool caseSensitive = (choice & 2) != 0;
  const std::string pattern = provider.ConsumeRandomLengthString(kPatternLength);
  const std::string path = provider.ConsumeRandomLengthString(kPatternLength);
  const std::size_t longest = regex ? kRegexNameLength : kNameLength;
  std::vector<std::string> names;
  while (names.size() < 8 && provider.remaining_bytes() > 2) {
    names.push_back(provider.ConsumeRandomLengthString(longest));
  }
  // The pattern itself is a name too, so that matches are met.
  names.push_back(pattern.substr(0, longest));
  if (HugeCount(pattern) || HugeCount(path)) return;
  CheckPattern(pattern, regex ? NamePattern::Syntax::Regex : NamePattern::Syntax::Words,
               caseSensitive, names, flips);
  CheckQuery(provider, pattern, path, names);
}

}  // namespace
}  // namespace kvb::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kvb::fuzz::FuzzOne(data, size);
  return 0;
}
