#include "catalogue/index.h"

#include <algorithm>
#include <bitset>
#include <cstring>

#include "stats/stamptext.h"
#include "store/kvb_walk.h"
#include "text/Cp1252.h"

namespace kvb::catalogue {

namespace {

// Stamps that name no valid time count as no date.
void TakeNewest(std::uint32_t& newest, std::uint32_t stamp) {
  if (stamp > newest && ValidStamp(stamp)) newest = stamp;
}

}  // namespace

std::string Utf8(std::string_view cp1252) { return Cp1252ToUtf8(cp1252); }

bool ValidStamp(std::uint32_t stamp) {
  // The store's check decides; its answers are kept per date word and per
  // time word (a stamp is valid when both are), as the index asks it for
  // nearly every file.
  using Words = std::bitset<0x10000>;
  const auto valid = [](std::uint32_t candidate) {
    platform::CalendarTime time{};
    return DecodeDosStamp(candidate, time);
  };
  static const Words dates = [&] {
    Words words;
    for (std::uint32_t date = 0; date < 0x10000; ++date) words[date] = valid(date << 16);
    return words;
  }();
  static const Words times = [&] {
    constexpr std::uint32_t kSomeDay = (24u << 9) | (6u << 5) | 15u;  // 2004-06-15
    Words words;
    for (std::uint32_t clock = 0; clock < 0x10000; ++clock)
      words[clock] = valid((kSomeDay << 16) | clock);
    return words;
  }();
  return dates[stamp >> 16] && times[stamp & 0xFFFFu];
}

WalkEnd WalkRecords(const Catalogue& catalogue, std::uint32_t flags, std::uint32_t start,
                    TKvbFilter* filter, const std::function<bool(const RecordView&)>& onRecord,
                    const std::atomic<bool>* cancel, const Progress& progress) {
  return Walk(
      catalogue.Map(), flags, start, filter,
      [&](const kvb::detail::StepRecord& last, const kvb::detail::ViewReader& reader,
          const TKvbSearch& search) {
        const kvb::detail::ItemBody body = reader.Body(last.Kind);
        const RecordView record{last.Kind,
                                last.Offset,
                                &search,
                                CutAtZero(body.Name),
                                body.Size,
                                static_cast<std::uint32_t>(body.Stamp),
                                last.Kind == RT_DISC ? body.Disc : nullptr};
        return onRecord(record);
      },
      cancel, progress, /*readAhead=*/false);
}

Catalogue::~Catalogue() = default;

std::unique_ptr<Catalogue> Catalogue::Open(const std::string& path, Status* status, Hold hold) {
  std::unique_ptr<Catalogue> catalogue(new Catalogue());
  catalogue->path_ = path;
  const std::uint8_t result =
      hold == kCopy ? catalogue->mapping_.OpenCopy(path) : catalogue->mapping_.Open(path);
  if (result != KVB_OK) {
    // The system's reason where there is one ("no such file or directory").
    const TKvbReason& reason = catalogue->mapping_.OpenReason();
    const std::string why = KvbReasonText(reason);
    if (status != nullptr) {
      *status =
          Status::Failed("cannot open " + path + ": " + (why.empty() ? KvbResultText(result) : why),
                         result, reason);
    }
    return nullptr;
  }
  if (status != nullptr) *status = Status();
  return catalogue;
}

bool Catalogue::BuildIndex(const Progress& progress, const std::atomic<bool>* cancel) {
  nodes_.clear();
  discs_.clear();
  orphans_.clear();
  total_ = Totals{};
  lastRecord_ = 0;
  std::vector<std::uint32_t> open;  // the disc and folders enclosing the next record
  const auto close = [&] {
    const std::uint32_t child = open.back();
    open.pop_back();
    IndexNode& node = nodes_[child];
    node.End = static_cast<std::uint32_t>(nodes_.size());
    if (node.Parent != kNoNode) {
      IndexNode& parent = nodes_[node.Parent];
      parent.Bytes += node.Bytes;
      parent.Files += node.Files;
      parent.Folders += node.Folders + 1;
      parent.Newest = std::max(parent.Newest, node.Newest);  // both valid or 0
    }
  };
  const auto add = [&](std::uint32_t offset, bool orphan) {
    IndexNode node;
    // Records outside any disc get a node of their own just before the first of them.
    node.Offset = orphan ? offset - 1 : offset;
    node.Parent = open.empty() ? kNoNode : open.back();
    const auto index = static_cast<std::uint32_t>(nodes_.size());
    nodes_.push_back(node);
    if (node.Parent == kNoNode) discs_.push_back(index);
    if (orphan) orphans_.push_back(index);
    open.push_back(index);
  };
  // Sizes and stamps straight from the walk's reader: no name is needed here.
  end_ = Walk(
      mapping_, SF_END_MARKS, 0, nullptr,
      [&](const kvb::detail::StepRecord& last, const kvb::detail::ViewReader& reader,
          const TKvbSearch&) {
        lastRecord_ = last.Offset;
        switch (last.Kind) {
          case RT_DISC:
            while (!open.empty()) close();
            add(last.Offset, false);
            ++total_.Discs;
            break;
          case RT_FOLDER:
            if (open.empty()) add(last.Offset, true);
            add(last.Offset, false);
            ++total_.Folders;
            break;
          case RT_FILE: {
            if (open.empty()) add(last.Offset, true);
            IndexNode& node = nodes_[open.back()];
            ++node.Files;
            node.Bytes += reader.FileSize();
            TakeNewest(node.Newest, static_cast<std::uint32_t>(reader.FileStamp()));
            ++total_.Files;
            total_.Bytes += reader.FileSize();
            break;
          }
          case RT_END_FOLDER:
            if (!open.empty() && !IsDisc(open.back())) close();
            break;
          case RT_END_DISC:
            while (!open.empty()) close();
            break;
          default:
            break;
        }
        return true;
      },
      cancel, progress);
  while (!open.empty()) close();
  for (const std::uint32_t disc : discs_) {
    total_.Newest = std::max(total_.Newest, nodes_[disc].Newest);
  }
  if (end_.Cancelled) {
    nodes_.clear();
    discs_.clear();
    orphans_.clear();
    total_ = Totals{};
    return false;
  }
  return true;
}

std::vector<std::uint32_t> Catalogue::ChildNodes(std::uint32_t node) const {
  std::vector<std::uint32_t> children;
  if (node == kNoNode) return discs_;
  for (std::uint32_t child = node + 1; child < nodes_[node].End; child = nodes_[child].End) {
    children.push_back(child);
  }
  return children;
}

std::uint32_t Catalogue::DiscOf(std::uint32_t node) const {
  while (nodes_[node].Parent != kNoNode) node = nodes_[node].Parent;
  return node;
}

std::uint32_t Catalogue::DiscNumber(std::uint32_t node) const {
  const std::uint32_t disc = DiscOf(node);
  if (IsOrphan(disc)) return 0;
  const auto at = std::lower_bound(discs_.begin(), discs_.end(), disc);
  // Nodes of records outside any disc take no number.
  const auto before = std::lower_bound(orphans_.begin(), orphans_.end(), disc);
  return static_cast<std::uint32_t>((at - discs_.begin()) - (before - orphans_.begin())) + 1;
}

std::string Catalogue::NodeName(std::uint32_t node) const {
  const IndexNode& entry = nodes_[node];
  if (IsOrphan(node)) return "(outside any disc)";
  // Copied while guarded: the file may be cut between the read and the copy.
  const KvbViewGuard guard(Handle());
  std::string name(IsDisc(node) ? mapping_.DiscNameAt(entry.Offset)
                                : mapping_.NameAt(entry.Offset));
  if (guard.Tripped()) name.clear();
  return IsDisc(node) ? DiscShownName(name, DiscNumber(node)) : name;
}

bool Catalogue::DiscFacts(std::uint32_t node, TKvbDiscFacts& facts) const {
  if (!IsDisc(node) || IsOrphan(node)) return false;
  return mapping_.DiscFactsAt(nodes_[node].Offset, facts);
}

std::vector<std::string> Catalogue::FolderChain(std::uint32_t node) const {
  std::vector<std::string> chain;
  while (node != kNoNode && !IsDisc(node)) {
    chain.push_back(NodeName(node));
    node = nodes_[node].Parent;
  }
  std::reverse(chain.begin(), chain.end());
  return chain;
}

std::uint32_t Catalogue::NodeAt(std::uint32_t offset) const {
  const auto at =
      std::lower_bound(nodes_.begin(), nodes_.end(), offset,
                       [](const IndexNode& n, std::uint32_t o) { return n.Offset < o; });
  if (at == nodes_.end() || at->Offset != offset) return kNoNode;
  return static_cast<std::uint32_t>(at - nodes_.begin());
}

WalkEnd Catalogue::ForEachDirectFile(std::uint32_t node,
                                     const std::function<void(const FileRef&)>& onFile,
                                     const std::atomic<bool>* cancel) const {
  // The files of the whole subtree, kept when they lie directly in `node`: the
  // store's one-level walk would end at an end of folder directly in a disc,
  // which the index passes over.
  return ForEachFile(
      node,
      [&](const FileRef& file) {
        if (file.Node == node) onFile(file);
      },
      cancel);
}

WalkEnd Catalogue::ForEachFile(std::uint32_t node,
                               const std::function<void(const FileRef&)>& onFile,
                               const std::atomic<bool>* cancel) const {
  // The walk follows the index: nodes are met in the order they were made,
  // and the enclosing node is the one last opened and not yet closed.
  std::uint32_t next = 0;
  std::uint32_t start = 0;
  if (node != kNoNode) {
    next = node;
    start = IsOrphan(node) ? nodes_[node].Offset + 1 : nodes_[node].Offset;
  }
  const std::uint32_t endNode =
      node == kNoNode ? static_cast<std::uint32_t>(nodes_.size()) : nodes_[node].End;
  std::vector<std::uint32_t> open;
  const auto enter = [&](bool orphanFirst) {
    if (orphanFirst && next < endNode && IsOrphan(next)) open.push_back(next++);
    if (next < endNode) open.push_back(next++);
  };
  return Walk(
      mapping_, SF_END_MARKS, start, nullptr,
      [&](const kvb::detail::StepRecord& last, const kvb::detail::ViewReader& reader,
          const TKvbSearch&) {
        if (last.Offset > lastRecord_) return false;  // past what the index holds
        switch (last.Kind) {
          case RT_DISC:
            // A walk of one disc (or of records outside any disc) ends at the next disc.
            if (node != kNoNode && (IsOrphan(node) || last.Offset != nodes_[node].Offset)) {
              return false;
            }
            open.clear();
            enter(false);
            break;
          case RT_FOLDER:
            enter(open.empty());
            break;
          case RT_FILE:
            // A file outside any disc and folder opens its orphan node alone.
            if (open.empty() && next < endNode && IsOrphan(next)) open.push_back(next++);
            if (open.empty()) return false;
            onFile(FileRef{last.Offset, open.back(), reader.FileName(), reader.FileSize(),
                           static_cast<std::uint32_t>(reader.FileStamp())});
            break;
          case RT_END_FOLDER:
            if (!open.empty() && !IsDisc(open.back())) open.pop_back();
            break;
          case RT_END_DISC:
            if (node != kNoNode) return false;
            open.clear();
            break;
          default:
            break;
        }
        return true;
      },
      cancel, {}, /*readAhead=*/false, /*pastTopEnds=*/node != kNoNode);
}

bool Catalogue::IsOrphan(std::uint32_t node) const {
  return std::binary_search(orphans_.begin(), orphans_.end(), node);
}

bool Catalogue::FileAt(std::uint32_t offset, FileRef& file) const {
  const std::uint32_t size = ViewSize();
  if (offset < kHeaderSize || offset >= size) return false;
  const KvbViewGuard guard(Handle());
  if (View()[offset] != RT_FILE) return false;
  kvb::detail::ViewReader reader(View(), size);
  reader.Seek(offset + 1);
  reader.ReadFile();
  const kvb::detail::ItemBody body = reader.Body(RT_FILE);
  file = FileRef{offset, kNoNode, CutAtZero(body.Name), body.Size,
                 static_cast<std::uint32_t>(body.Stamp)};
  return !guard.Tripped();
}

}  // namespace kvb::catalogue
