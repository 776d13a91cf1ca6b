#include "catalogue/search_query.h"

#include <utility>

#include "store/kvb_query.h"

namespace kvb::catalogue {

namespace {

bool Refuse(SearchProblem& problem, SearchProblem::Kind what, std::string detail = {}) {
  problem.What = what;
  problem.Detail = std::move(detail);
  return false;
}

}  // namespace

bool BuildSearchQuery(const SearchTerms& terms, SearchQuery& query, SearchProblem& problem) {
  query = SearchQuery{};
  problem = SearchProblem{};
  if (terms.Exact && terms.Regex) return Refuse(problem, SearchProblem::kExactWithRegex);
  TKvbFilter& filter = query.Filter;
  const auto syntax = terms.Regex ? NamePattern::Syntax::Regex : NamePattern::Syntax::Words;
  if (terms.Name) {
    if (terms.Name->empty()) return Refuse(problem, SearchProblem::kEmptyName);
    if (terms.NameUnheld > 0) return Refuse(problem, SearchProblem::kUnheldName);
    // The filter's own mask is the fast way: it says what a whole name and
    // what a plain word with stars at its ends say.
    NamePattern pattern;
    std::optional<std::string> mask;
    if (terms.Exact) {
      // The filter folds ASCII letters only: other letters with a case are the pattern's.
      pattern = NamePattern::Whole(*terms.Name, terms.Case);
      mask = pattern.FilterMask();
    } else {
      std::string reason;
      if (!NamePattern::Compile(*terms.Name, syntax, terms.Case, pattern, reason)) {
        return Refuse(problem, SearchProblem::kNamePattern, std::move(reason));
      }
      mask = pattern.FilterMask();
    }
    if (mask) {
      filter.Mask = *mask;
      filter.Flags |= MF_NAME;
      if (terms.Exact) filter.Flags |= MF_EXACT;
      if (terms.Case) filter.Flags |= MF_CASE;
    } else {
      query.Name = std::move(pattern);
    }
  }
  if (terms.Path) {
    if (terms.Path->empty()) return Refuse(problem, SearchProblem::kEmptyPath);
    if (terms.PathUnheld > 0) return Refuse(problem, SearchProblem::kUnheldPath);
    std::string reason;
    if (!NamePattern::Compile(*terms.Path, syntax, terms.Case, query.Path, reason)) {
      return Refuse(problem, SearchProblem::kPathPattern, std::move(reason));
    }
  }
  if (terms.Size != SizeTest::None) {
    if (terms.SizeValue < kSizeTextLimit) {
      filter.Size = static_cast<std::uint32_t>(terms.SizeValue);
      filter.Flags |= terms.Size == SizeTest::Equal    ? MF_SIZE_EQ
                      : terms.Size == SizeTest::Larger ? MF_SIZE_ABOVE
                                                       : MF_SIZE_BELOW;
    } else if (terms.Size != SizeTest::Smaller) {
      // No record holds 4G or more: "above 4294967295" is the filter's way to match nothing.
      filter.Size = 0xFFFFFFFFu;
      filter.Flags |= MF_SIZE_ABOVE;
    }  // smaller than 4G: every file, which the files-only flag below gives
  }
  if (terms.Date != DateTest::None) {
    DateValue date;
    if (!ParseDateTime(terms.DateText, date)) return Refuse(problem, SearchProblem::kNoDate);
    const DateBound bound = terms.Date == DateTest::On      ? DateBound::On
                            : terms.Date == DateTest::After ? DateBound::After
                                                            : DateBound::Before;
    if (!SetDateBound(bound, date, filter, query.OnDay, query.Day)) {
      return Refuse(problem, SearchProblem::kDateTooLate);
    }
  }
  if (terms.Discs == DiscRecords::List) {
    query.ListDiscs = true;
    query.SearchFlags = SF_NO_FOLDERS | SF_NO_FILES;  // the disc skip: contents are not read
    return true;
  }
  // Folders have no size or date: with such a condition only files can match.
  const bool filesOnly = terms.Size != SizeTest::None || terms.Date != DateTest::None;
  const bool folders = terms.Folders && !filesOnly;
  if (!terms.Files && !folders) {
    return Refuse(problem, filesOnly ? SearchProblem::kFilesOnly : SearchProblem::kNothing);
  }
  if (terms.Discs == DiscRecords::Skip) query.SearchFlags |= SF_NO_DISCS;
  if (!folders) query.SearchFlags |= SF_NO_FOLDERS;
  if (!terms.Files) query.SearchFlags |= SF_NO_FILES;
  return true;
}

}  // namespace kvb::catalogue
