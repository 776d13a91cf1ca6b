// The treemap of a disc or folder: every file a rectangle whose area is its
// share of the bytes, folders as nested frames, laid out by the squarified
// method so that rectangles stay close to squares.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "explore/catalogue.h"

namespace kvb::explore {

struct Rect {
  double X = 0, Y = 0, W = 0, H = 0;
};

// Lays out `count` positive weights, largest first, into `area`: out[i]
// receives the rectangle of weights[i]; together they fill `area` and the
// area of each is proportional to its weight.
void Squarify(const double* weights, std::size_t count, const Rect& area, Rect* out);

struct TreemapCell {
  Rect Box;
  std::uint32_t Offset = 0;      // a file's record offset; a frame's node offset
  std::uint32_t Node = kNoNode;  // a file's enclosing node; a frame's own node
  std::uint32_t Size = 0;        // a file's size
  std::uint16_t Depth = 0;       // folder levels below the laid out node
  std::uint16_t Key = 0;         // a file's extension: index into Treemap::Keys
  bool Frame = false;
};

struct Treemap {
  std::uint32_t Node = kNoNode;
  // Frames before what they hold, so drawing in order paints inner cells on top.
  std::vector<TreemapCell> Cells;
  // Extension keys (upper case, code page 1252), most bytes first.
  std::vector<std::string> Keys;
  std::vector<std::uint64_t> KeyBytes;
  WalkEnd End;
};

struct TreemapOptions {
  double Padding = 2;   // frame border inside a folder's rectangle
  double Header = 0;    // room for the folder's name at the top of its frame
  double MinFrame = 6;  // below this width or height a folder gets no border
};

// Lays out the files of `node` (a disc or folder; kNoNode: every disc) in `area`.
Treemap LayoutTreemap(const Catalogue& catalogue, std::uint32_t node, const Rect& area,
                      const TreemapOptions& options = {},
                      const std::atomic<bool>* cancel = nullptr);

// The colours of extension keys, the same in every window: distinct ones for
// the keys with the most bytes (Treemap::Keys' first kKeyColours), grey for
// the rest.
struct Rgb {
  std::uint8_t R = 0, G = 0, B = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};
inline constexpr std::size_t kKeyColours = 12;
Rgb KeyColour(std::size_t key);

// The innermost cell at (x, y), or -1.
std::ptrdiff_t CellAt(const Treemap& map, double x, double y);

// Where a double-click on a cell of `node` goes when the map shows `shown`
// (kNoNode: every disc): the child of `shown` on the way to it; kNoNode when
// there is none (the cell is `shown` itself).
std::uint32_t ChildToward(const Catalogue& catalogue, std::uint32_t shown, std::uint32_t node);

// The nodes from the top of the map (`root`; kNoNode: every disc) down to
// `shown`, for a trail of names to climb back by.
std::vector<std::uint32_t> TrailTo(const Catalogue& catalogue, std::uint32_t root,
                                   std::uint32_t shown);

}  // namespace kvb::explore
