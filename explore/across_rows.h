// What the rows of the copies and changes views show, for every window over
// explore/across.h's answers: the columns and their titles, the rows (groups
// or discs on top, their locations or changes below them), each cell's text
// in UTF-8, the line that sums an answer up, and the tree row a row reveals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "explore/across.h"
#include "explore/rows.h"
#include "rows/Rows.h"

namespace kvb::explore {

// The index of a top row itself, in place of one of its child rows.
inline constexpr std::size_t kTopRow = static_cast<std::size_t>(-1);

// Where a row lies in an answer: one of its catalogues, a place in it and,
// for a file, its record.
struct AcrossPlace {
  std::uint32_t Catalogue = 0;
  std::uint32_t Place = across::kNoPlace;
  std::uint32_t FileOffset = 0;  // 0: the place itself
};

// The tree row of `place` in `shown` (the same catalogue as `records`, row
// `shownRow` of the tree); an invalid ref when the file changed between the reads.
RowRef ShownRow(const Catalogue& shown, int shownRow, const across::Catalogue& records,
                const AcrossPlace& place);

// The rows of a copies answer: copy groups, discs holding files found on no
// other disc (least affordable loss first) or groups of identical folders,
// each with its locations or files below it. The answer lives while the rows do.
class CopiesRows {
 public:
  enum Column { kName, kCatalogue, kDisc, kCount, kSize, kExtra, kColumns };

  // `names`: per catalogue of the answer, the name to show for it (UTF-8).
  void Reset(std::shared_ptr<const CopiesAnswer> answer, std::vector<std::string> names);
  const CopiesAnswer* Answer() const { return answer_.get(); }
  const std::shared_ptr<const CopiesAnswer>& Shared() const { return answer_; }

  std::size_t TopCount() const;
  std::size_t ChildCount(std::size_t top) const;
  // "Name", "Catalogue", ... ("Disc / file", ... "Only here" for discs at risk).
  const char* Title(int column) const;
  // Counts and sizes stand right-aligned.
  static bool RightAligned(int column) { return column >= kCount; }
  // The cell of row `child` below top row `top` (kTopRow: the top row itself).
  std::string Text(std::size_t top, std::size_t child, int column) const;
  // Where the row lies; false for a row with no one place (a group of copies).
  bool PlaceOf(std::size_t top, std::size_t child, AcrossPlace& place) const;
  // "12 groups, 30 copies, 1.5 Mb to win back" (what could not be read is
  // the answer's Problems, in the system's encoding).
  std::string Summary() const;

 private:
  std::string DiscText(const across::Catalogue& c, std::uint32_t place) const;
  // The file record of a row below a group or disc (null below a folder
  // group), and its catalogue.
  const across::FileRecord* FileAt(std::size_t top, std::size_t child,
                                   std::uint32_t& catalogue) const;

  std::shared_ptr<const CopiesAnswer> answer_;
  std::vector<std::string> names_;
};

// Writes kvbdups' listing of `answer` (its question's) to `out` as `form`.
void WriteCopiesAnswer(const CopiesAnswer& answer, RowForm form, std::FILE* out);

// The rows of a changes answer: each changed disc (its label and summary),
// its changes below it. Not thread-safe (paths are cached as they are shown).
class ChangesRows {
 public:
  enum Column { kWhat, kPath, kSize, kTime, kColumns };

  void Reset(std::shared_ptr<const ChangesAnswer> answer);
  const ChangesAnswer* Answer() const { return answer_.get(); }

  std::size_t TopCount() const;
  std::size_t ChildCount(std::size_t top) const;
  static const char* Title(int column);
  // A disc row spans the table: its label and summary in kWhat, the summary alone in kPath.
  std::string Text(std::size_t top, std::size_t child, int column) const;
  // A disc's label alone: "Photos (disc 1 -> 2)" (a window whose rows do
  // not span the table shows it in kWhat and the summary in kPath).
  std::string DiscLabel(std::size_t top) const;
  // The change of a row below a disc; null for a disc row.
  const across::Change* ChangeAt(std::size_t top, std::size_t child) const;
  // Where a change lies in the newer catalogue; false for what only the older holds.
  bool PlaceOf(std::size_t top, std::size_t child, AcrossPlace& place) const;
  // "Total: 3 added ...; 1 discs added; 0 discs removed".
  std::string Total() const;

 private:
  std::shared_ptr<const ChangesAnswer> answer_;
  mutable across::PathCache beforePaths_, afterPaths_;
};

}  // namespace kvb::explore
