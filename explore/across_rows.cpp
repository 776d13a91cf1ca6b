/*
 * Turns the answers of explore/across.h into table cells. A window hands an answer to Reset, asks
 * TopCount and ChildCount for the number of rows, and fetches each cell by top row, child row and
 * column; cell texts are built on request from the answer's indexes rather than stored. Both row
 * classes share ownership of their answer, so the catalogues behind those indexes stay open. To
 * reveal a row, PlaceOf gives its place in the answer's catalogues and ShownRow turns that into a
 * row of the explorer's tree.
 */
#include "explore/across_rows.h"

#include <optional>

#include "across/changes_report.h"
#include "across/copies_report.h"
#include "catalogue/disc.h"
#include "stats/sizetext.h"
#include "stats/stamptext.h"
#include "text/Counted.h"

namespace kvb::explore {

namespace {

std::string Size(std::uint64_t bytes) { return SizeToText(static_cast<std::int64_t>(bytes)); }

// "removed folder" for removed_folder: the words kvbdiff's text uses.
std::string KindText(across::ChangeKind kind) {
  std::string text = across::KindName(kind);
  for (char& c : text) {
    if (c == '_') c = ' ';
  }
  return text;
}

// "a -> b" where both sides are there and differ, else the one that is.
template <typename Show>
std::string Sides(const std::optional<std::uint32_t>& before,
                  const std::optional<std::uint32_t>& after, Show show) {
  // With sizes 1000 and 1200 this gives "1000 -> 1200"; with 1000 on both sides, or on one side
  // only, just "1000".
  if (before && after)
    return *before == *after ? show(*before) : show(*before) + " -> " + show(*after);
  if (before) return show(*before);
  if (after) return show(*after);
  return {};
}

}  // namespace

// The ref is filled in only after both the node and, for a file, its record were found, so a
// failure returns it as constructed and never half set.
RowRef ShownRow(const Catalogue& shown, int shownRow, const across::Catalogue& records,
                const AcrossPlace& place) {
  RowRef ref;
  const std::uint32_t node = ShownNode(shown, records, place.Place);
  if (node == kNoNode) return ref;
  // Offset 0 means the place itself, so there is no file record to look for.
  if (place.FileOffset != 0) {
    FileRef file;
    if (!shown.FileAt(place.FileOffset, file)) return ref;
  }
  ref.Catalogue = shownRow;
  ref.Node = node;
  ref.File = place.FileOffset;
  return ref;
}

// ---- CopiesRows --------------------------------------------------------------------

void CopiesRows::Reset(std::shared_ptr<const CopiesAnswer> answer, std::vector<std::string> names) {
  answer_ = std::move(answer);
  names_ = std::move(names);
  // One name per catalogue, so that Text can index names_ by any catalogue of the answer; a name
  // not supplied shows as empty text.
  if (answer_ != nullptr) names_.resize(answer_->Catalogues.size());
}

// The bound for every top index: the other methods check against it before they index the answer.
// It counts the one result list that belongs to the question.
std::size_t CopiesRows::TopCount() const {
  if (answer_ == nullptr) return 0;
  switch (answer_->Question) {
    case CopiesQuestion::Copies:
      return answer_->Copies.Groups.size();
    case CopiesQuestion::OnlyHere:
      return answer_->AtRisk.size();
    case CopiesQuestion::SameFolders:
      return answer_->Folders.size();
  }
  return 0;
}

std::size_t CopiesRows::ChildCount(std::size_t top) const {
  if (answer_ == nullptr || top >= TopCount()) return 0;
  switch (answer_->Question) {
    case CopiesQuestion::Copies:
      return answer_->Copies.Groups[top].Count;
    case CopiesQuestion::OnlyHere:
      // AtRiskFiles runs parallel to AtRisk, so the same top index serves both.
      return answer_->AtRiskFiles[top].size();
    case CopiesQuestion::SameFolders:
      return answer_->Folders[top].Copies.size();
  }
  return 0;
}

const char* CopiesRows::Title(int column) const {
  static const char* kTitles[kColumns] = {"Name",   "Catalogue", "Disc",
                                          "Copies", "Size",      "To win back"};
  // The last title is blank because Text gives discs at risk no kExtra cell.
  static const char* kOnlyHere[kColumns] = {"Disc / file", "Catalogue", "Disc",
                                            "Only here",   "Size",      ""};
  if (column < 0 || column >= kColumns) return "";
  const bool onlyHere = answer_ != nullptr && answer_->Question == CopiesQuestion::OnlyHere;
  return onlyHere ? kOnlyHere[column] : kTitles[column];
}

std::string CopiesRows::DiscText(const across::Catalogue& c, std::uint32_t place) const {
  const std::uint32_t number = c.DiscNumber(place);
  if (number == 0) return "(outside any disc)";
  const std::string_view name = c.DiscName(c.DiscOf(place));
  return name.empty() ? catalogue::DiscStandIn(number) : std::to_string(number) + " " + Utf8(name);
}

std::string CopiesRows::Text(std::size_t top, std::size_t child, int column) const {
  if (answer_ == nullptr || top >= TopCount()) return {};
  const CopiesAnswer& a = *answer_;
  // kTopRow is the largest size_t, so it has to be handled before the check of child against
  // ChildCount, which would reject it.
  if (child == kTopRow) {
    switch (a.Question) {
      case CopiesQuestion::Copies: {
        const across::CopyGroup& group = a.Copies.Groups[top];
        // The group's first copy speaks for all of them: the name and size shown are taken from
        // its record.
        const across::Ref first = a.Copies.Unpack(a.Copies.Refs[group.First]);
        const across::Catalogue& c = *a.Catalogues[first.Catalogue];
        const across::FileRecord& file = c.Files[first.File];
        switch (column) {
          case kName:
            // Files grouped by size alone need not share a name, so the first one's would mislead.
            return a.Rules.SizeOnly ? "(files of one size)" : Utf8(c.FileName(file));
          case kCount:
            return std::to_string(group.Count);
          case kSize:
            return Size(file.Size);
          case kExtra:
            return Size(group.ExtraBytes);
          default:
            return {};
        }
      }
      case CopiesQuestion::OnlyHere: {
        const across::DiscTotal& disc = a.AtRisk[top];
        const across::Catalogue& c = *a.Catalogues[disc.Catalogue];
        // Files outside any disc form an entry of their own, whose Disc is kNoPlace and must not
        // be used as an index into Discs.
        const bool outside = disc.Disc == across::kNoPlace;
        switch (column) {
          case kName:
            return DiscText(c, outside ? across::kNoPlace : c.Discs[disc.Disc].Root);
          case kCatalogue:
            return names_[disc.Catalogue];
          case kDisc:
            return outside ? std::string() : std::to_string(c.Discs[disc.Disc].Number);
          case kCount:
            return Counted(disc.Files, "file");
          case kSize:
            return Size(disc.Bytes);
          default:
            return {};
        }
      }
      case CopiesQuestion::SameFolders: {
        const across::FolderGroup& group = a.Folders[top];
        const across::FolderRef& first = group.Copies.front();
        switch (column) {
          case kName:
            return Utf8(a.Catalogues[first.Catalogue]->PlaceName(first.Place)) + "/ (" +
                   Counted(group.Files, "file") + ")";
          case kCount:
            return std::to_string(group.Copies.size());
          case kSize:
            return Size(group.Bytes);
          case kExtra:
            return Size(group.ExtraBytes);
          default:
            return {};
        }
      }
    }
    return {};
  }
  if (child >= ChildCount(top)) return {};
  AcrossPlace place;
  // The result can be ignored: the answer, top and child have all been checked by now, so PlaceOf
  // succeeds.
  PlaceOf(top, child, place);
  const across::Catalogue& c = *a.Catalogues[place.Catalogue];
  // Null here means a row below a folder group, which shows a folder path ending in "/" and no
  // size.
  const across::FileRecord* file = FileAt(top, child, place.Catalogue);
  switch (column) {
    case kName:
      return file != nullptr ? Utf8(c.FilePath(*file)) : Utf8(c.FolderPath(place.Place)) + "/";
    case kCatalogue:
      return names_[place.Catalogue];
    case kDisc:
      return DiscText(c, place.Place);
    case kSize:
      return file != nullptr ? Size(file->Size) : std::string();
    default:
      return {};
  }
}

// Checks no bounds: callers must have a non-null answer, a top below TopCount and a child below
// ChildCount. The catalogue is set even when null is returned for a folder, and PlaceOf relies on
// that.
const across::FileRecord* CopiesRows::FileAt(std::size_t top, std::size_t child,
                                             std::uint32_t& catalogue) const {
  const CopiesAnswer& a = *answer_;
  switch (a.Question) {
    case CopiesQuestion::Copies: {
      // A group is a run of Refs: with First 40 and Count 3 it owns entries 40 to 42, and child 2
      // is entry 42. Unpack splits an entry into its catalogue and file indexes.
      const across::Ref ref = a.Copies.Unpack(
          a.Copies.Refs[a.Copies.Groups[top].First + static_cast<std::uint32_t>(child)]);
      catalogue = ref.Catalogue;
      return &a.Catalogues[catalogue]->Files[ref.File];
    }
    case CopiesQuestion::OnlyHere:
      catalogue = a.AtRisk[top].Catalogue;
      return &a.Catalogues[catalogue]->Files[a.AtRiskFiles[top][child]];
    case CopiesQuestion::SameFolders:
      catalogue = a.Folders[top].Copies[child].Catalogue;
      return nullptr;
  }
  return nullptr;
}

// When this returns false, place is left as it was, since each check comes before the first write.
bool CopiesRows::PlaceOf(std::size_t top, std::size_t child, AcrossPlace& place) const {
  if (answer_ == nullptr || top >= TopCount()) return false;
  const CopiesAnswer& a = *answer_;
  if (child == kTopRow) {
    // Of the top rows only a disc at risk has one place: its root.
    if (a.Question != CopiesQuestion::OnlyHere) return false;
    const across::DiscTotal& disc = a.AtRisk[top];
    if (disc.Disc == across::kNoPlace) return false;
    place = {disc.Catalogue, a.Catalogues[disc.Catalogue]->Discs[disc.Disc].Root, 0};
    return true;
  }
  if (child >= ChildCount(top)) return false;
  const across::FileRecord* file = FileAt(top, child, place.Catalogue);
  if (file == nullptr) {
    place.Place = a.Folders[top].Copies[child].Place;
    // Written explicitly because the caller's place may still hold a file's offset, which ShownRow
    // would take for a file to find.
    place.FileOffset = 0;
  } else {
    place.Place = file->Place;
    place.FileOffset = file->Offset;
  }
  return true;
}

std::string CopiesRows::Summary() const {
  if (answer_ == nullptr) return {};
  const CopiesAnswer& a = *answer_;
  switch (a.Question) {
    case CopiesQuestion::Copies:
      return Counted(a.Copies.Groups.size(), "group") + ", " +
             Counted(a.Copies.Copies, "copy", "copies") + ", " + Size(a.Copies.ExtraBytes) +
             " to win back";
    case CopiesQuestion::OnlyHere:
      return Counted(a.Singles.Files, "file") + ", " + Size(a.Singles.Bytes) +
             " without a second copy, on " + Counted(a.AtRisk.size(), "disc");
    case CopiesQuestion::SameFolders: {
      std::uint64_t extra = 0;
      // The folder groups come without a total of their own, so it is added up on each call.
      for (const auto& group : a.Folders) extra += group.ExtraBytes;
      return Counted(a.Folders.size(), "group") + " of identical folders, " + Size(extra) +
             " to win back";
    }
  }
  return {};
}

// Works from the answer alone, so a listing can be written without any CopiesRows. Only the result
// that belongs to the question is passed on.
void WriteCopiesAnswer(const CopiesAnswer& answer, RowForm form, std::FILE* out) {
  switch (answer.Question) {
    case CopiesQuestion::Copies:
      across::WriteCopies(answer.Catalogues, answer.Copies, answer.Rules, 0, form, out, false);
      break;
    case CopiesQuestion::OnlyHere:
      across::WriteSingles(answer.Catalogues, answer.Singles, form, out, false);
      break;
    case CopiesQuestion::SameFolders:
      across::WriteSameFolders(answer.Catalogues, answer.Folders, 0, form, out, false);
      break;
  }
}

// ---- ChangesRows -------------------------------------------------------------------

void ChangesRows::Reset(std::shared_ptr<const ChangesAnswer> answer) {
  answer_ = std::move(answer);
  // The cached paths belong to the former answer's catalogues; kept, they could be shown for
  // places of the new one.
  beforePaths_ = {};
  afterPaths_ = {};
}

std::size_t ChangesRows::TopCount() const {
  // Zero without an answer, so the check of top against this count also guards the other methods
  // against a null answer_. An unusable answer has no Changed entries and thus no rows.
  return answer_ == nullptr ? 0 : answer_->Changed.size();
}

std::size_t ChangesRows::ChildCount(std::size_t top) const {
  if (top >= TopCount()) return 0;
  const auto& disc = answer_->Changed[top];
  // End is one past the last change: First 2 and End 5 make three rows, changes 2, 3 and 4.
  return disc.End - disc.First;
}

const char* ChangesRows::Title(int column) {
  static const char* kTitles[kColumns] = {"Disc / change", "Path", "Size", "Time"};
  return column >= 0 && column < kColumns ? kTitles[column] : "";
}

const across::Change* ChangesRows::ChangeAt(std::size_t top, std::size_t child) const {
  if (child == kTopRow || child >= ChildCount(top)) return nullptr;
  return &answer_->Result.Changes[answer_->Changed[top].First + static_cast<std::uint32_t>(child)];
}

std::string ChangesRows::Text(std::size_t top, std::size_t child, int column) const {
  if (top >= TopCount()) return {};
  const ChangesAnswer& a = *answer_;
  const across::Change* change = ChangeAt(top, child);
  if (change == nullptr) {
    // ChangeAt gives null both for a disc row and for a child out of range; only the former has
    // text.
    if (child != kTopRow) return {};
    const auto& pair = a.Result.Discs[a.Changed[top].Pair];
    const std::string counts = across::ChangeCounts(pair);
    if (column == kPath) return counts;
    if (column == kWhat) return DiscLabel(top) + ": " + counts;
    return {};
  }
  // The kind needs no facts, so it is answered before FactsOf does its work and touches the path
  // caches.
  if (column == kWhat) return KindText(change->Kind);
  const across::ChangeFacts facts =
      across::FactsOf(*a.Before, *a.After, *change, beforePaths_, afterPaths_);
  switch (column) {
    case kPath:
      // NewPath is filled only for a change with two paths to show, which then reads "old -> new".
      return facts.NewPath.empty() ? Utf8(facts.Path)
                                   : Utf8(facts.Path) + " -> " + Utf8(facts.NewPath);
    case kSize:
      // Plain numbers here, not the text Size makes for the copies view.
      return Sides(facts.OldSize, facts.NewSize,
                   [](std::uint32_t size) { return std::to_string(size); });
    case kTime:
      return Sides(facts.OldStamp, facts.NewStamp,
                   [](std::uint32_t stamp) { return StampText(stamp); });
    default:
      return {};
  }
}

std::string ChangesRows::DiscLabel(std::size_t top) const {
  if (top >= TopCount()) return {};
  const ChangesAnswer& a = *answer_;
  const across::DiscPair& pair = a.Result.Discs[a.Changed[top].Pair];
  std::string label = across::DiscLabel(*a.Before, *a.After, pair, Utf8);
  if (pair.Old != across::kNoPlace && pair.New != across::kNoPlace) return label;
  // A disc on one side only: said in words rather than "disc none -> 2".
  label.erase(label.rfind(" (disc "));
  return pair.Old == across::kNoPlace
             ? label + " (new disc " + std::to_string(a.After->Discs[pair.New].Number) + ")"
             : label + " (disc " + std::to_string(a.Before->Discs[pair.Old].Number) + ", removed)";
}

bool ChangesRows::PlaceOf(std::size_t top, std::size_t child, AcrossPlace& place) const {
  const across::Change* change = ChangeAt(top, child);
  // ChangeAt is null for disc rows too, so they have no place; New is kNoPlace for what was
  // removed.
  if (change == nullptr || change->New == across::kNoPlace) return false;
  const across::Catalogue& after = *answer_->After;
  // Places from this class always lie in After, so Catalogue carries no choice here and stays 0.
  place.Catalogue = 0;
  place.FileOffset = 0;
  // The kind decides what New indexes: Files for a file change, places for a folder change, Discs
  // otherwise. Reading it against the wrong table would reveal an unrelated row.
  if (across::IsFileChange(change->Kind)) {
    place.Place = after.Files[change->New].Place;
    place.FileOffset = after.Files[change->New].Offset;
  } else if (across::IsFolderChange(change->Kind)) {
    place.Place = change->New;
  } else {
    place.Place = after.Discs[change->New].Root;
  }
  return true;
}

std::string ChangesRows::Total() const {
  // Without this check, a comparison that never ran would be summed up like one that found no
  // changes.
  if (answer_ == nullptr || !answer_->Usable) return {};
  const across::ChangeTotal total = across::TotalOf(answer_->Result);
  return "Total: " + across::TotalCounts(total);
}

}  // namespace kvb::explore
