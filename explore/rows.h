// What a row of the explorer's tree shows and how rows sort, for every window
// over the catalogue model: the tree's columns, their texts and sort order,
// and the list of visible rows of a tree whose folders open on demand (a
// window with no tree control of its own shows this list as it is).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "explore/catalogue.h"

namespace kvb::explore {

enum class Column { Name, Size, Share, Files, Folders, Newest };
inline constexpr int kColumnCount = 6;

// "Name", "Size", "Share", "Files", "Folders", "Newest".
const char* ColumnTitle(Column column);
// Whether the column's texts stand right-aligned (numbers).
bool ColumnRightAligned(Column column);

// 1234567 as "1,234,567".
std::string CountText(std::uint64_t count);
// The Name column takes the room the others leave in a tree `room` wide,
// changed by what the user dragged it by (`slack`), never below `minimum`.
int NameColumnWidth(int room, int others, int slack, int minimum);

// What a row stands for: a catalogue (Node kNoNode, File 0), a disc or folder
// (File 0), or a file (its record offset; Node its enclosing node).
struct RowRef {
  int Catalogue = -1;
  std::uint32_t Node = kNoNode;
  std::uint32_t File = 0;
  bool IsCatalogue() const { return Catalogue >= 0 && Node == kNoNode && File == 0; }
  bool IsFile() const { return File != 0; }
  friend bool operator==(const RowRef&, const RowRef&) = default;
};

// A row's figures. A file has no files or folders below it.
struct RowFacts {
  std::string Name;  // UTF-8
  std::uint64_t Bytes = 0;
  std::uint64_t ParentBytes = 0;  // of the enclosing row; a catalogue's own
  std::uint64_t Files = 0;
  std::uint64_t Folders = 0;
  std::uint32_t Newest = 0;  // DOS stamp; 0: none
  bool IsFile = false;
  double Share() const {
    return ParentBytes == 0 ? 0.0 : static_cast<double>(Bytes) / static_cast<double>(ParentBytes);
  }
};

// The figures of `ref` in `catalogue`; a catalogue row is named `catalogueName`.
RowFacts FactsOf(const Catalogue& catalogue, const RowRef& ref, const std::string& catalogueName);

// Where `ref` stands, for a status line: "disc / folder / ... / name" in
// UTF-8, from the disc down (a catalogue row: "").
std::string LocationText(const Catalogue& catalogue, const RowRef& ref);

// A cell's text: "1.50 Kb", "12.5%", "1,234" (blank for a file's files and
// folders), the day of the newest stamp ("2004-06-15"; blank when none).
std::string CellText(const RowFacts& facts, Column column);

// What a disc row adds to its name: when, and from what volume, it was
// catalogued ("2026-12-17, PHOTOS, 1.20 Gb free of 4.38 Gb"); "" for a
// node that is no disc or a disc written without its facts.
std::string DiscFactsText(const Catalogue& catalogue, std::uint32_t node);
// Every fact of that disc, one a line ("Catalogued: ...", "From: ...",
// "Volume label: ...", "Capacity: ...", "Free then: ..."), for its tip.
std::string DiscFactsTip(const Catalogue& catalogue, std::uint32_t node);

// Whether `a` sorts before `b` by `column` in ascending order: names by
// letters with ASCII case ignored, sizes and shares by bytes, the rest by value.
bool SortsBefore(const RowFacts& a, const RowFacts& b, Column column);

// The visible rows of the tree: catalogues at the top, discs below them, then
// folders, and a folder's files once it is opened (they are read from the
// mapping then). Siblings stand in the order sorted by; folders keep their
// opened state while the order changes. Not thread-safe; the catalogues must
// outlive it or be shared with it.
class TreeRows {
 public:
  struct Line {
    RowRef Ref;
    std::uint16_t Depth = 0;
    bool Expanded = false;
    bool Expandable = false;
  };

  // Adds a catalogue's row, closed, at the end of the top level.
  void AddCatalogue(std::shared_ptr<Catalogue> catalogue, std::string name);
  // Puts `catalogue`, a new reading of catalogue `i`'s file, in its place:
  // the discs and folders that were open stay open where their names still
  // lead.
  void ReplaceCatalogue(int i, std::shared_ptr<Catalogue> catalogue);
  // Takes catalogue `i` away; the ones after it move up one place.
  void RemoveCatalogue(int i);
  std::size_t CatalogueCount() const { return catalogues_.size(); }
  const Catalogue& CatalogueAt(int i) const {
    return *catalogues_[static_cast<std::size_t>(i)].Shared;
  }
  const std::shared_ptr<Catalogue>& SharedCatalogue(int i) const {
    return catalogues_[static_cast<std::size_t>(i)].Shared;
  }

  std::size_t Size() const { return lines_.size(); }
  const Line& At(std::size_t row) const { return lines_[row]; }
  RowFacts Facts(std::size_t row) const;
  // The row showing `ref`, or Size() when none is visible.
  std::size_t Find(const RowRef& ref) const;

  // Opens or closes the row's children; false when the row has none or
  // already was in that state.
  bool Expand(std::size_t row);
  bool Collapse(std::size_t row);
  // Opens the rows above `ref` (its catalogue, disc and folders) so it shows;
  // returns its row, or Size() when the catalogue holds no such row.
  std::size_t Reveal(const RowRef& ref);

  // Siblings by `column` (descending: largest first); the default is sizes
  // largest first.
  void SortBy(Column column, bool descending);
  Column SortColumn() const { return column_; }
  bool Descending() const { return descending_; }

 private:
  struct Entry {
    std::shared_ptr<Catalogue> Shared;
    std::string Name;
  };
  using Key = std::pair<int, std::uint32_t>;  // catalogue and node (kNoNode: the catalogue)

  bool HasChildren(const RowRef& ref) const;
  // The children of an open row in the order sorted by, with their own open
  // children after them.
  void AppendChildren(const RowRef& parent, std::uint16_t depth, std::vector<Line>& out) const;
  Line MakeLine(const RowRef& ref, std::uint16_t depth) const;
  void Rebuild();

  std::vector<Entry> catalogues_;
  std::vector<Line> lines_;
  std::set<Key> open_;
  Column column_ = Column::Size;
  bool descending_ = true;
};

}  // namespace kvb::explore
