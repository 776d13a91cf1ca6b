#include "explore/rows.h"

#include <algorithm>
#include <cstdio>

#include "stats/sizetext.h"
#include "stats/stamptext.h"
#include "store/kvb_discfacts.h"
#include "store/kvb_io.h"

namespace kvb::explore {

namespace {

unsigned char Folded(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

bool NameBefore(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return Folded(x) < Folded(y); });
}

}  // namespace

const char* ColumnTitle(Column column) {
  switch (column) {
    case Column::Name:
      return "Name";
    case Column::Size:
      return "Size";
    case Column::Share:
      return "Share";
    case Column::Files:
      return "Files";
    case Column::Folders:
      return "Folders";
    case Column::Newest:
      return "Newest";
  }
  return "";
}

bool ColumnRightAligned(Column column) { return column != Column::Name; }

std::string CountText(std::uint64_t count) {
  std::string digits = std::to_string(count);
  std::string text;
  text.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

int NameColumnWidth(int room, int others, int slack, int minimum) {
  return std::max(minimum, room - others + slack);
}

RowFacts FactsOf(const Catalogue& c, const RowRef& ref, const std::string& catalogueName) {
  RowFacts facts;
  if (ref.IsFile()) {
    // A file's record is read from the mapping: a file cut under us reads
    // as no file rather than ending the process.
    const KvbViewGuard guard(c.Handle());
    FileRef file;
    if (c.FileAt(ref.File, file)) {
      facts.Name = Utf8(file.Name);
      facts.Bytes = file.Size;
      facts.Newest = file.Stamp;
    }
    if (guard.Tripped()) facts = RowFacts{};
    facts.ParentBytes = c.Node(ref.Node).Bytes;
    facts.IsFile = true;
  } else if (ref.Node == kNoNode) {
    facts.Name = catalogueName;
    facts.Bytes = facts.ParentBytes = c.Total().Bytes;
    facts.Files = c.Total().Files;
    facts.Folders = c.Total().Folders;
    facts.Newest = c.Total().Newest;
  } else {
    const IndexNode& node = c.Node(ref.Node);
    facts.Name = Utf8(c.NodeName(ref.Node));
    facts.Bytes = node.Bytes;
    facts.Files = node.Files;
    facts.Folders = node.Folders;
    facts.Newest = node.Newest;
    facts.ParentBytes = node.Parent == kNoNode ? c.Total().Bytes : c.Node(node.Parent).Bytes;
  }
  return facts;
}

std::string LocationText(const Catalogue& c, const RowRef& ref) {
  if (ref.Node == kNoNode) return {};
  std::string text = Utf8(c.NodeName(c.DiscOf(ref.Node)));
  if (!c.IsDisc(ref.Node)) {
    for (const std::string& name : c.FolderChain(ref.Node)) text += " / " + Utf8(name);
  }
  FileRef file;
  if (ref.IsFile() && c.FileAt(ref.File, file)) text += " / " + Utf8(file.Name);
  return text;
}

std::string CellText(const RowFacts& facts, Column column) {
  switch (column) {
    case Column::Name:
      return facts.Name;
    case Column::Size:
      return SizeToText(static_cast<std::int64_t>(facts.Bytes));
    case Column::Share: {
      char text[16];
      std::snprintf(text, sizeof text, "%.1f%%", facts.Share() * 100);
      return text;
    }
    case Column::Files:
      return facts.IsFile ? std::string() : CountText(facts.Files);
    case Column::Folders:
      return facts.IsFile ? std::string() : CountText(facts.Folders);
    case Column::Newest:
      // The day; the time is for a tip.
      return StampText(facts.Newest, ' ').substr(0, 10);
  }
  return {};
}

namespace {

bool FactsOfDisc(const Catalogue& catalogue, std::uint32_t node, TKvbDiscFacts& facts) {
  return node != kNoNode && node < catalogue.Nodes().size() && catalogue.IsDisc(node) &&
         catalogue.DiscFacts(node, facts);
}

std::string Size(std::uint64_t bytes) { return SizeToText(static_cast<std::int64_t>(bytes)); }

}  // namespace

std::string DiscFactsText(const Catalogue& catalogue, std::uint32_t node) {
  TKvbDiscFacts facts;
  if (!FactsOfDisc(catalogue, node, facts)) return {};
  std::vector<std::string> parts;
  if (facts.Catalogued != 0) parts.push_back(StampText(facts.Catalogued, ' ').substr(0, 10));
  if (!facts.Label.empty()) parts.push_back(Utf8(facts.Label));
  if (facts.Capacity != 0) parts.push_back(Size(facts.Free) + " free of " + Size(facts.Capacity));
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
  return text;
}

std::string DiscFactsTip(const Catalogue& catalogue, std::uint32_t node) {
  TKvbDiscFacts facts;
  if (!FactsOfDisc(catalogue, node, facts)) return {};
  std::vector<std::string> lines;
  if (facts.Catalogued != 0) lines.push_back("Catalogued: " + StampText(facts.Catalogued, ' '));
  if (!facts.Folder.empty())
    lines.push_back("From: " + std::string(facts.FolderCut ? "..." : "") + Utf8(facts.Folder));
  if (!facts.Label.empty()) lines.push_back("Volume label: " + Utf8(facts.Label));
  if (facts.Capacity != 0) {
    lines.push_back("Capacity: " + Size(facts.Capacity) + " (" + CountText(facts.Capacity) +
                    " bytes)");
    lines.push_back("Free then: " + Size(facts.Free) + " (" + CountText(facts.Free) + " bytes)");
  }
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

bool SortsBefore(const RowFacts& a, const RowFacts& b, Column column) {
  switch (column) {
    case Column::Name:
      return NameBefore(a.Name, b.Name);
    case Column::Size:
    case Column::Share:
      return a.Bytes < b.Bytes;
    case Column::Files:
      return a.Files < b.Files;
    case Column::Folders:
      return a.Folders < b.Folders;
    case Column::Newest:
      return a.Newest < b.Newest;
  }
  return false;
}

// ---- TreeRows ---------------------------------------------------------------

void TreeRows::AddCatalogue(std::shared_ptr<Catalogue> catalogue, std::string name) {
  catalogues_.push_back({std::move(catalogue), std::move(name)});
  RowRef ref;
  ref.Catalogue = static_cast<int>(catalogues_.size() - 1);
  lines_.push_back(MakeLine(ref, 0));
}

void TreeRows::ReplaceCatalogue(int i, std::shared_ptr<Catalogue> catalogue) {
  Entry& entry = catalogues_[static_cast<std::size_t>(i)];
  // What is open, by the names from the disc down; node numbers change.
  std::vector<std::vector<std::string>> open;
  for (auto key = open_.lower_bound({i, 0}); key != open_.end() && key->first == i;) {
    std::vector<std::string> names;
    for (std::uint32_t n = key->second; n != kNoNode; n = entry.Shared->Node(n).Parent)
      names.push_back(entry.Shared->NodeName(n));
    std::reverse(names.begin(), names.end());
    open.push_back(std::move(names));
    key = open_.erase(key);
  }
  entry.Shared = std::move(catalogue);
  const Catalogue& c = *entry.Shared;
  for (const std::vector<std::string>& names : open) {
    std::uint32_t node = kNoNode;
    bool found = true;
    for (const std::string& name : names) {
      const std::vector<std::uint32_t> children = c.ChildNodes(node);
      const auto child = std::find_if(children.begin(), children.end(),
                                      [&](std::uint32_t n) { return c.NodeName(n) == name; });
      if (child == children.end()) {
        found = false;
        break;
      }
      node = *child;
    }
    if (found) open_.insert({i, node});
  }
  Rebuild();
}

void TreeRows::RemoveCatalogue(int i) {
  catalogues_.erase(catalogues_.begin() + i);
  std::set<Key> open;
  for (const Key& key : open_) {
    if (key.first != i) open.insert({key.first > i ? key.first - 1 : key.first, key.second});
  }
  open_.swap(open);
  Rebuild();
}

RowFacts TreeRows::Facts(std::size_t row) const {
  const RowRef& ref = lines_[row].Ref;
  const Entry& entry = catalogues_[static_cast<std::size_t>(ref.Catalogue)];
  return FactsOf(*entry.Shared, ref, entry.Name);
}

std::size_t TreeRows::Find(const RowRef& ref) const {
  const auto found =
      std::find_if(lines_.begin(), lines_.end(), [&](const Line& line) { return line.Ref == ref; });
  return static_cast<std::size_t>(found - lines_.begin());
}

bool TreeRows::HasChildren(const RowRef& ref) const {
  if (ref.IsFile()) return false;
  const Catalogue& c = CatalogueAt(ref.Catalogue);
  if (ref.Node == kNoNode) return !c.Nodes().empty();
  return c.Node(ref.Node).End > ref.Node + 1 || c.Node(ref.Node).Files > 0;
}

TreeRows::Line TreeRows::MakeLine(const RowRef& ref, std::uint16_t depth) const {
  Line line;
  line.Ref = ref;
  line.Depth = depth;
  line.Expandable = HasChildren(ref);
  line.Expanded = line.Expandable && !ref.IsFile() && open_.count({ref.Catalogue, ref.Node}) > 0;
  return line;
}

void TreeRows::AppendChildren(const RowRef& parent, std::uint16_t depth,
                              std::vector<Line>& out) const {
  const Entry& entry = catalogues_[static_cast<std::size_t>(parent.Catalogue)];
  const Catalogue& c = *entry.Shared;
  std::vector<std::pair<RowFacts, RowRef>> children;
  for (std::uint32_t node : c.ChildNodes(parent.Node)) {
    RowRef ref{parent.Catalogue, node, 0};
    children.emplace_back(FactsOf(c, ref, entry.Name), ref);
  }
  if (parent.Node != kNoNode) {
    c.ForEachDirectFile(parent.Node, [&](const FileRef& file) {
      RowRef ref{parent.Catalogue, parent.Node, file.Offset};
      children.emplace_back(FactsOf(c, ref, entry.Name), ref);
    });
  }
  // Stable, so equal rows keep the catalogue's order.
  std::stable_sort(children.begin(), children.end(), [this](const auto& a, const auto& b) {
    return descending_ ? SortsBefore(b.first, a.first, column_)
                       : SortsBefore(a.first, b.first, column_);
  });
  for (const auto& child : children) {
    out.push_back(MakeLine(child.second, depth));
    if (out.back().Expanded)
      AppendChildren(child.second, static_cast<std::uint16_t>(depth + 1), out);
  }
}

bool TreeRows::Expand(std::size_t row) {
  if (row >= lines_.size() || !lines_[row].Expandable || lines_[row].Expanded) return false;
  const RowRef ref = lines_[row].Ref;
  open_.insert({ref.Catalogue, ref.Node});
  lines_[row].Expanded = true;
  std::vector<Line> children;
  AppendChildren(ref, static_cast<std::uint16_t>(lines_[row].Depth + 1), children);
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(row + 1), children.begin(),
                children.end());
  return true;
}

bool TreeRows::Collapse(std::size_t row) {
  if (row >= lines_.size() || !lines_[row].Expanded) return false;
  open_.erase({lines_[row].Ref.Catalogue, lines_[row].Ref.Node});
  lines_[row].Expanded = false;
  std::size_t end = row + 1;
  while (end < lines_.size() && lines_[end].Depth > lines_[row].Depth) ++end;
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(row + 1),
               lines_.begin() + static_cast<std::ptrdiff_t>(end));
  return true;
}

std::size_t TreeRows::Reveal(const RowRef& ref) {
  if (ref.Catalogue < 0 || static_cast<std::size_t>(ref.Catalogue) >= catalogues_.size())
    return lines_.size();
  const Catalogue& c = CatalogueAt(ref.Catalogue);
  if (ref.Node != kNoNode && ref.Node >= c.Nodes().size()) return lines_.size();
  // The catalogue and every disc and folder above the row must be open; a
  // file's folder too.
  std::vector<std::uint32_t> open;
  if (ref.Node != kNoNode) {
    for (std::uint32_t n = ref.IsFile() ? ref.Node : c.Node(ref.Node).Parent; n != kNoNode;
         n = c.Node(n).Parent) {
      open.push_back(n);
    }
    open.push_back(kNoNode);
  }
  for (auto n = open.rbegin(); n != open.rend(); ++n) Expand(Find({ref.Catalogue, *n, 0}));
  return Find(ref);
}

void TreeRows::SortBy(Column column, bool descending) {
  column_ = column;
  descending_ = descending;
  Rebuild();
}

void TreeRows::Rebuild() {
  lines_.clear();
  // Catalogues stay in the order they were opened.
  for (std::size_t i = 0; i < catalogues_.size(); ++i) {
    const RowRef ref{static_cast<int>(i), kNoNode, 0};
    lines_.push_back(MakeLine(ref, 0));
    if (lines_.back().Expanded) AppendChildren(ref, 1, lines_);
  }
}

}  // namespace kvb::explore
