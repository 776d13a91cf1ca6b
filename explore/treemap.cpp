/*
 * Turns a catalogue's tree of nodes into a flat list of rectangles, and answers lookups on the
 * result. LayoutTreemap walks the files once to collect their nodes and extension keys, ranks the
 * keys by bytes, then hands the files to a Layout, which groups them by node and recurses through
 * the folders, calling Squarify on the contents of each. Layout::Files has to run before Discs or
 * Node, because the recursion reads the ranges it builds. Cells are appended with a frame before
 * its contents, and CellAt depends on that order.
 */
#include "explore/treemap.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <unordered_map>

#include "stats/kvb_stats.h"

namespace kvb::explore {

// Fills the shorter side of the remaining rectangle with one row at a time, adding weights while
// the row's worst aspect ratio does not grow. For 6, 6, 4... in a 6 by 4 area the scale is 1 and
// the side 4: one item gives 2.67, two give 1.5, three give 4, so the row closes with two, 12 / 4
// = 3 thick.
void Squarify(const double* weights, std::size_t count, const Rect& area, Rect* out) {
  double total = 0;
  for (std::size_t i = 0; i < count; ++i) total += weights[i];
  if (count == 0) return;
  // With nothing to divide, each output still gets a defined, empty rectangle, and the divisions
  // below never see a zero total or side.
  if (total <= 0 || area.W <= 0 || area.H <= 0) {
    for (std::size_t i = 0; i < count; ++i) out[i] = Rect{area.X, area.Y, 0, 0};
    return;
  }
  const double scale = area.W * area.H / total;
  Rect rest = area;
  std::size_t i = 0;
  while (i < count) {
    const double side = std::min(rest.W, rest.H);
    const double side2 = side * side;
    const double first = weights[i] * scale;  // the largest of the row
    double rowArea = 0;
    double worst = std::numeric_limits<double>::infinity();
    std::size_t j = i;
    while (j < count) {
      const double next = rowArea + weights[j] * scale;
      const double smallest = weights[j] * scale;
      // An item of area s in a row of area `next` has the ratio side2 * s / next² or its inverse.
      // Weights come in falling order, so the first item and the newest one are the extremes and
      // the rest need no look.
      const double ratio =
          std::max(side2 * first / (next * next), next * next / (side2 * smallest));
      // The j > i test lets every row take at least one item, so the outer loop always advances.
      if (j > i && ratio > worst) break;
      worst = ratio;
      rowArea = next;
      ++j;
    }
    // The last row takes all the thickness left instead of its computed share, so rounding leaves
    // no strip uncovered.
    const bool last = j == count;
    if (rest.W >= rest.H) {
      // A column at the left, as tall as what is left.
      const double thickness = last ? rest.W : rowArea / rest.H;
      double y = rest.Y;
      for (std::size_t k = i; k < j; ++k) {
        // The last item of the column gets the remaining height, so the column ends exactly at the
        // bottom edge whatever rounding the others gathered.
        const double h = k + 1 == j ? rest.Y + rest.H - y : weights[k] * scale / thickness;
        out[k] = Rect{rest.X, y, thickness, h};
        y += h;
      }
      rest.X += thickness;
      rest.W -= thickness;
    } else {
      // A row at the top, as wide as what is left.
      const double thickness = last ? rest.H : rowArea / rest.W;
      double x = rest.X;
      for (std::size_t k = i; k < j; ++k) {
        const double w = k + 1 == j ? rest.X + rest.W - x : weights[k] * scale / thickness;
        out[k] = Rect{x, rest.Y, w, thickness};
        x += w;
      }
      rest.Y += thickness;
      rest.H -= thickness;
    }
    i = j;
  }
}

namespace {

struct FileCell {
  std::uint32_t Offset;
  std::uint32_t Size;
  std::uint16_t Key;
};

// Folders and files of one node are sorted and laid out together, so both are reduced to a weight
// and an index whose meaning depends on Folder.
struct Item {
  double Weight;
  std::uint32_t Index;  // a node, or a position in the node's files
  bool Folder;
};

// Keeps references to the catalogue, the options and the map, so all three must outlive it.
class Layout {
 public:
  Layout(const Catalogue& catalogue, const TreemapOptions& options, Treemap& map)
      : catalogue_(catalogue), options_(options), map_(map) {}

  // Every entry of fileNode must lie in [root, end). For root 5, end 8 and nodes {6, 5, 6}, the
  // counts {0, 1, 2, 0} sum to start_ {0, 1, 3, 3}: node 5 owns position 0, node 6 positions 1 and
  // 2, node 7 none.
  void Files(std::uint32_t root, std::uint32_t end, std::vector<std::uint32_t> fileNode,
             std::vector<FileCell> files) {
    // Counting sort of the files by their node, keeping file order.
    root_ = root;
    const std::uint32_t nodes = end - root;
    start_.assign(nodes + 1, 0);
    for (std::uint32_t node : fileNode) ++start_[node - root + 1];
    std::partial_sum(start_.begin(), start_.end(), start_.begin());
    files_.resize(files.size());
    // A copy of the starts serves as write cursors, since Node still needs start_ unchanged.
    std::vector<std::uint32_t> at(start_.begin(), start_.end() - 1);
    for (std::size_t i = 0; i < files.size(); ++i) files_[at[fileNode[i] - root]++] = files[i];
  }

  // All discs side by side, each in its own frame.
  void Discs(Rect box) {
    std::vector<double> weights;
    std::vector<std::uint32_t> discs;
    for (std::uint32_t disc : catalogue_.Discs()) {
      // Squarify divides by each weight, so discs without bytes are left out, as Node does with
      // empty folders and files.
      if (catalogue_.Node(disc).Bytes == 0) continue;
      discs.push_back(disc);
      weights.push_back(static_cast<double>(catalogue_.Node(disc).Bytes));
    }
    std::vector<std::size_t> order(discs.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return weights[a] > weights[b]; });
    std::vector<double> sorted;
    for (std::size_t i : order) sorted.push_back(weights[i]);
    std::vector<Rect> boxes(sorted.size());
    Squarify(sorted.data(), sorted.size(), box, boxes.data());
    for (std::size_t i = 0; i < order.size(); ++i) Node(discs[order[i]], boxes[i], 0);
  }

  // Appends the node's frame, then lays out its child folders and own files in what the border
  // leaves, recursing into each folder one level deeper. The frame goes in first so that it
  // precedes everything inside it.
  void Node(std::uint32_t node, Rect box, std::uint16_t depth) {
    TreemapCell frame;
    frame.Box = box;
    frame.Offset = catalogue_.Node(node).Offset;
    frame.Node = node;
    frame.Depth = depth;
    frame.Frame = true;
    map_.Cells.push_back(frame);
    Rect inner = box;
    if (box.W >= options_.MinFrame && box.H >= options_.MinFrame) {
      // The header is dropped when the box is too short for it: with MinFrame 6 and Header 10 it
      // appears from a height of 26.
      const double header = box.H >= options_.MinFrame + 2 * options_.Header ? options_.Header : 0;
      inner = Rect{box.X + options_.Padding, box.Y + options_.Padding + header,
                   box.W - 2 * options_.Padding, box.H - 2 * options_.Padding - header};
      // Padding wider than the box would leave a negative size, so the contents then cover the
      // whole frame.
      if (inner.W <= 0 || inner.H <= 0) inner = box;
    }
    std::vector<Item> items;
    // A node's descendants directly follow it up to End, so jumping to a child's End lands on the
    // next sibling.
    for (std::uint32_t child = node + 1; child < catalogue_.Node(node).End;
         child = catalogue_.Node(child).End) {
      if (catalogue_.Node(child).Bytes > 0) {
        items.push_back({static_cast<double>(catalogue_.Node(child).Bytes), child, true});
      }
    }
    for (std::uint32_t i = start_[node - root_]; i < start_[node - root_ + 1]; ++i) {
      if (files_[i].Size > 0) items.push_back({static_cast<double>(files_[i].Size), i, false});
    }
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& b) { return a.Weight > b.Weight; });
    std::vector<double> weights(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) weights[i] = items[i].Weight;
    std::vector<Rect> boxes(items.size());
    Squarify(weights.data(), weights.size(), inner, boxes.data());
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (items[i].Folder) {
        Node(items[i].Index, boxes[i], static_cast<std::uint16_t>(depth + 1));
      } else {
        const FileCell& file = files_[items[i].Index];
        TreemapCell cell;
        cell.Box = boxes[i];
        cell.Offset = file.Offset;
        cell.Node = node;
        cell.Size = file.Size;
        cell.Depth = depth;
        cell.Key = file.Key;
        map_.Cells.push_back(cell);
      }
    }
  }

 private:
  const Catalogue& catalogue_;
  const TreemapOptions& options_;
  Treemap& map_;
  std::uint32_t root_ = 0;
  std::vector<std::uint32_t> start_;
  std::vector<FileCell> files_;
};

}  // namespace

Treemap LayoutTreemap(const Catalogue& catalogue, std::uint32_t node, const Rect& area,
                      const TreemapOptions& options, const std::atomic<bool>* cancel) {
  Treemap map;
  map.Node = node;
  // An unknown node yields a map without cells or keys.
  if (node != kNoNode && node >= catalogue.Nodes().size()) return map;
  std::vector<std::uint32_t> fileNode;
  std::vector<FileCell> files;
  std::unordered_map<std::string, std::uint16_t> keys;
  std::vector<std::string> keyTexts;
  std::vector<std::uint64_t> keyBytes;
  map.End = catalogue.ForEachFile(
      node,
      [&](const FileRef& file) {
        // Only the first five characters count, so longer extensions with the same start share a
        // key.
        std::string key(NameExtension(file.Name).substr(0, 5));
        for (char& c : key) {
          if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        auto found = keys.find(key);
        std::uint16_t index;
        if (found != keys.end()) {
          index = found->second;
        } else {
          // More keys than a colour table could tell apart share the last one.
          index = static_cast<std::uint16_t>(std::min<std::size_t>(keyTexts.size(), 0xFFFF));
          if (keyTexts.size() < 0xFFFF) {
            keyTexts.push_back(key);
            keyBytes.push_back(0);
            keys.emplace(keyTexts.back(), index);
          }
        }
        keyBytes[std::min<std::size_t>(index, keyBytes.size() - 1)] += file.Size;
        fileNode.push_back(file.Node);
        files.push_back({file.Offset, file.Size, index});
      },
      cancel);
  // End tells the caller why the map has no cells or keys.
  if (map.End.Cancelled) return map;
  // Keys by bytes, most first; files follow the new order.
  std::vector<std::uint16_t> order(keyTexts.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint16_t a, std::uint16_t b) { return keyBytes[a] > keyBytes[b]; });
  // The inverse of `order`: if key 2 has the most bytes, order[0] is 2 and rank[2] is 0.
  std::vector<std::uint16_t> rank(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    rank[order[i]] = static_cast<std::uint16_t>(i);
    map.Keys.push_back(keyTexts[order[i]]);
    map.KeyBytes.push_back(keyBytes[order[i]]);
  }
  for (FileCell& file : files) file.Key = rank[file.Key];
  Layout layout(catalogue, options, map);
  if (node == kNoNode) {
    layout.Files(0, static_cast<std::uint32_t>(catalogue.Nodes().size()), std::move(fileNode),
                 std::move(files));
    map.Cells.reserve(static_cast<std::size_t>(catalogue.Total().Files) + catalogue.Nodes().size());
    layout.Discs(area);
  } else {
    layout.Files(node, catalogue.Node(node).End, std::move(fileNode), std::move(files));
    map.Cells.reserve(catalogue.Node(node).Files + (catalogue.Node(node).End - node));
    layout.Node(node, area, 0);
  }
  return map;
}

// Searches backwards, so a cell is found before the frames around it. The right and bottom edges
// are exclusive, which gives a point on a shared edge to one neighbour only.
std::ptrdiff_t CellAt(const Treemap& map, double x, double y) {
  for (std::size_t i = map.Cells.size(); i-- > 0;) {
    const Rect& box = map.Cells[i].Box;
    if (x >= box.X && x < box.X + box.W && y >= box.Y && y < box.Y + box.H) {
      return static_cast<std::ptrdiff_t>(i);
    }
  }
  return -1;
}

Rgb KeyColour(std::size_t key) {
  static constexpr Rgb kPalette[kKeyColours] = {
      {0x1f, 0x77, 0xb4}, {0xff, 0x7f, 0x0e}, {0x2c, 0xa0, 0x2c}, {0xd6, 0x27, 0x28},
      {0x94, 0x67, 0xbd}, {0x8c, 0x56, 0x4b}, {0xe3, 0x77, 0xc2}, {0xbc, 0xbd, 0x22},
      {0x17, 0xbe, 0xcf}, {0xae, 0xc7, 0xe8}, {0xff, 0xbb, 0x78}, {0x98, 0xdf, 0x8a}};
  return key < kKeyColours ? kPalette[key] : Rgb{0xa0, 0xa0, 0xa0};
}

// Climbs from `node` until its parent is `shown`. A disc's parent is kNoNode, so with every disc
// shown the climb stops at the disc; a node not below `shown` runs past its disc and gives
// kNoNode.
std::uint32_t ChildToward(const Catalogue& catalogue, std::uint32_t shown, std::uint32_t node) {
  while (node != kNoNode && catalogue.Node(node).Parent != shown)
    node = catalogue.Node(node).Parent;
  return node;
}

std::vector<std::uint32_t> TrailTo(const Catalogue& catalogue, std::uint32_t root,
                                   std::uint32_t shown) {
  std::vector<std::uint32_t> trail;
  // Collected from the bottom up and reversed afterwards. If `root` is not met on the way, the
  // trail starts at the disc.
  for (std::uint32_t n = shown; n != kNoNode; n = catalogue.Node(n).Parent) {
    trail.push_back(n);
    if (n == root) break;
  }
  std::reverse(trail.begin(), trail.end());
  return trail;
}

}  // namespace kvb::explore
