// The Find tab as every window shows it: the conditions from the fields as a
// person typed them, what each cell of a hit's row says, and the line that
// sums a search up. Toolkit-free, so both windows say the same.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "explore/find.h"

namespace kvb::explore {

// The fields' contents, texts in UTF-8 as typed.
struct FindFields {
  std::string Name;     // words and globs, or the whole name
  std::string Folders;  // the folders a hit lies in, "/A/B/"
  bool WholeName = false;
  bool MatchCase = false;
  bool Regex = false;
  SizeCondition Size = SizeCondition::None;
  std::string SizeText;  // "600M"
  DateCondition Date = DateCondition::None;
  std::string DateText;  // "2004-06-15" or "2004-06-15T13:45:30"
  bool Files = true;
  bool FolderHits = true;
};

// The search the fields ask for; failed (with the text for a person) when
// they ask for none: a size or date that is none, a character no catalogue
// name can hold, or what CompileQuery refuses.
Status CompileFields(const FindFields& fields, CompiledQuery& compiled);

enum class HitColumn { Catalogue, Disc, Folder, Name, Size, Time };
inline constexpr int kHitColumnCount = 6;

// "Catalogue", "Disc", "Folder", "Name", "Size", "Time".
const char* HitColumnTitle(HitColumn column);

// The file name of a catalogue's path, in UTF-8.
std::string CatalogueFileName(const std::string& path);

// A cell of `hit`'s row (UTF-8): the catalogue's file name, a folder's name
// with "/" after it, a file's size as "1.50 Kb"; `texts` is DescribeHit's.
std::string HitCellText(const HitTexts& texts, const FindHit& hit, HitColumn column);

// "12 found", "(cancelled)" after it when `summary` was, then each damaged
// catalogue and where. `shown`: the hits the window holds (a cancelled
// search counts those); `catalogues` as searched.
std::string FindSummaryText(const FindSummary& summary, std::size_t shown,
                            const std::vector<const Catalogue*>& catalogues);

}  // namespace kvb::explore
