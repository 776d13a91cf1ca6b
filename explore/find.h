// Find across open catalogues: a name and a folder path pattern, one size
// and one date condition, files and/or folders, with the store's match filter
// and record search and the patterns of text/NamePattern.h, as kvbfind does; hits come in batches
// so a window can show the first ones at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/search_query.h"
#include "explore/catalogue.h"
#include "store/kvb_query.h"
#include "text/NamePattern.h"
#include "text/Status.h"

namespace kvb::explore {

enum class SizeCondition { None, Equal, Larger, Smaller };
enum class DateCondition { None, On, After, Before };

struct FindQuery {
  // Code page 1252. Words and globs (NamePattern), or with Exact the whole
  // name as it is. Empty: any name.
  std::string Mask;
  std::string Path;  // the folders a hit lies in, "/A/B/" (FolderPathText); empty: anywhere
  bool Exact = false;
  bool Regex = false;  // Mask and Path are regular expressions
  bool CaseSensitive = false;
  SizeCondition Size = SizeCondition::None;
  std::uint32_t SizeValue = 0;  // ParseRecordSize of store/kvb_query.h reads it
  DateCondition Date = DateCondition::None;
  std::string DateText;  // "2004-06-15" or "2004-06-15T13:45:30"
  bool Files = true;
  bool Folders = true;
};

// The filter and search flags for `query` (catalogue/search_query.h builds
// them, as for kvbfind); failed (with the text for a person) when the query
// cannot be run: a pattern or a date that is none, size or date conditions on
// folders.
using CompiledQuery = catalogue::SearchQuery;
Status CompileQuery(const FindQuery& query, CompiledQuery& compiled);

struct FindHit {
  std::uint32_t Catalogue = 0;   // position in the list searched
  std::uint32_t Node = kNoNode;  // a folder hit's own node; a file's enclosing node
  std::uint32_t Offset = 0;      // record offset
  std::uint8_t Kind = 0;         // RT_FOLDER or RT_FILE
  std::uint32_t Size = 0;
  std::uint32_t Stamp = 0;
  std::string Name;  // code page 1252, as recorded
};

// Where a hit lies and what it is, as texts for people and for export (UTF-8).
struct HitTexts {
  std::string Catalogue, Disc, Folder, Name, Size, Time;
};
HitTexts DescribeHit(const std::vector<const Catalogue*>& catalogues, const FindHit& hit);

struct FindSummary {
  std::uint64_t Hits = 0;
  bool Cancelled = false;
  // Catalogues whose records ended in damage, a cut or a change: position and how.
  std::vector<std::pair<std::uint32_t, WalkEnd>> Damaged;
};

// Searches every catalogue in order (indexes built). `onHits` receives the
// hits in batches: the first batch as soon as `firstBatch` hits are found or
// the search ends, later ones every `batch` hits.
FindSummary RunFind(const std::vector<const Catalogue*>& catalogues, const CompiledQuery& query,
                    const std::function<void(std::vector<FindHit>&&)>& onHits,
                    const std::atomic<bool>* cancel = nullptr, std::size_t firstBatch = 100,
                    std::size_t batch = 10000);

}  // namespace kvb::explore
