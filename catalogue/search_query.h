// What a search of a catalogue looks for, built once for every program that
// searches: kvbfind's command line and the explorers' Find tab give the same
// conditions in their own words, and this turns them into the store's match
// filter, the record search's flags and the name and path patterns the
// filter cannot say. The words for people stay with each caller (option
// names on a command line, field names in a window); the problems here say
// only which condition could not be built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "store/kvb32.h"
#include "store/kvb_comp.h"
#include "text/NamePattern.h"

namespace kvb::catalogue {

enum class SizeTest { None, Equal, Larger, Smaller };
enum class DateTest { None, On, After, Before };

// What the search does with disc records.
enum class DiscRecords {
  Skip,  // never handed on (SF_NO_DISCS): hits know their disc from the index
  Walk,  // handed on, so the caller knows the disc each hit lies in
  List,  // the discs alone are the hits; their contents are not read
};

// The conditions, texts in code page 1252 as the catalogues hold names.
struct SearchTerms {
  // Words and globs (NamePattern), a regular expression with Regex, or with
  // Exact the whole name as it is. Absent: any name. Present but empty is
  // refused (a pattern was asked for and none given).
  std::optional<std::string> Name;
  // The folders a hit lies in, "/A/B/" (FolderPathText), matched as Name is.
  std::optional<std::string> Path;
  // Characters of the typed Name and Path that code page 1252 cannot hold
  // (the caller's conversion counts them): such a pattern can match nothing.
  std::size_t NameUnheld = 0, PathUnheld = 0;
  bool Exact = false;
  bool Regex = false;
  bool Case = false;
  SizeTest Size = SizeTest::None;
  std::uint64_t SizeValue = 0;  // up to kSizeTextLimit; no record holds 4G or more
  DateTest Date = DateTest::None;
  std::string DateText;  // "2004-06-15", "2004-06-15T13:45" or "2004-06-15T13:45:30"
  bool Files = true;
  bool Folders = true;  // folders have no size or date: with such a condition, files only
  DiscRecords Discs = DiscRecords::Skip;
};

// The search as the store runs it.
struct SearchQuery {
  TKvbFilter Filter{};            // handed to the search; its Mask is upper-cased by it
  std::uint32_t SearchFlags = 0;  // SF_NO_DISCS, SF_NO_FOLDERS, SF_NO_FILES
  // The name when the filter's mask cannot say it (globs, words, a regular
  // expression), tested on each name the filter passed; else any name.
  NamePattern Name;
  NamePattern Path;        // on the folders a hit lies in (FolderPathText)
  bool ListDiscs = false;  // the hits are the discs (DiscRecords::List)
  // On a whole day the filter takes one date condition, so it holds the lower
  // bound (the day's start) and the caller keeps only the files whose DOS
  // date half equals Day.
  bool OnDay = false;
  std::uint16_t Day = 0;
};

// Which condition could not be built, in the order they are looked at.
struct SearchProblem {
  enum Kind {
    kNone,
    kExactWithRegex,  // a whole name taken as it is cannot be a regular expression
    kEmptyName,
    kUnheldName,
    kNamePattern,  // Detail: NamePattern's reason
    kEmptyPath,
    kUnheldPath,
    kPathPattern,  // Detail: NamePattern's reason
    kNoDate,       // DateText is no date from 1980 to 2107
    kDateTooLate,  // after or before a day past 2043-12-31 (kMaxBoundDay)
    kFilesOnly,    // a size or date condition, and files are not asked for
    kNothing,      // neither files nor folders are asked for
  };
  Kind What = kNone;
  std::string Detail;
};

// Builds `query` from `terms`; false with `problem` set when it cannot.
bool BuildSearchQuery(const SearchTerms& terms, SearchQuery& query, SearchProblem& problem);

}  // namespace kvb::catalogue
