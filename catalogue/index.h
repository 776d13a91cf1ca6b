// One open catalogue with the index of its discs and folders: the data set
// kept open read-only and mapped, and per disc and folder its parent and the
// totals of everything below it (files, folders, bytes, the newest valid
// stamp), built in one walk. Nothing is kept per file: files are read from the
// mapping when they are asked for. The explorer works over it; a new question
// about one catalogue is asked of it.
//
// Walks here (catalogue/walk.h) write none of the store's process-wide state
// and may run on any thread. One catalogue may be read by several threads at
// once once its index is built; building the index is the only thing that
// changes it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/mapping.h"
#include "catalogue/walk.h"
#include "store/kvb32.h"
#include "text/Status.h"

namespace kvb::catalogue {

inline constexpr std::uint32_t kNoNode = 0xFFFFFFFFu;

// One disc or folder. Nodes stand in file order, so a node's subtree is the
// run of nodes from it up to End, and its children are found by jumping from
// End to End.
struct IndexNode {
  std::uint64_t Bytes = 0;         // total size of the files below
  std::uint32_t Offset = 0;        // record offset of the disc or folder (see IsOrphan)
  std::uint32_t Parent = kNoNode;  // enclosing node; kNoNode for a disc
  std::uint32_t End = 0;           // one past the last node of the subtree
  std::uint32_t Files = 0;         // files below, at any depth
  std::uint32_t Folders = 0;       // folders below, at any depth
  std::uint32_t Newest =
      0;  // newest valid file stamp below (valid DOS stamps order as unsigned); 0: none
};
static_assert(sizeof(IndexNode) == 32, "the index holds at most 32 bytes per disc or folder");

// A file record as read from the mapping; the views point into it.
struct FileRef {
  std::uint32_t Offset = 0;      // of the record's tag
  std::uint32_t Node = kNoNode;  // enclosing disc or folder
  std::string_view Name;         // as recorded (code page 1252), cut at a zero byte
  std::uint32_t Size = 0;
  std::uint32_t Stamp = 0;
};

struct Totals {
  std::uint64_t Files = 0;
  std::uint64_t Folders = 0;
  std::uint64_t Discs = 0;
  std::uint64_t Bytes = 0;
  std::uint32_t Newest = 0;
};

class Catalogue {
 public:
  ~Catalogue();
  Catalogue(const Catalogue&) = delete;
  Catalogue& operator=(const Catalogue&) = delete;

  // Opens `path` read-only (the one place the explorer opens a data set) and
  // keeps it mapped (or, with kCopy, a copy of its bytes: see
  // Mapping::OpenCopy) until the catalogue is destroyed. Null when it fails,
  // with `status` saying "cannot open PATH: REASON", the store's result and
  // the system's reason.
  enum Hold { kMapped, kCopy };
  static std::unique_ptr<Catalogue> Open(const std::string& path, Status* status = nullptr,
                                         Hold hold = kMapped);

  // Reads every record once and builds the index. Records before a damaged
  // or cut one are indexed (see End(): damage, a cut, or the file changed). False when cancelled;
  // the index is then empty.
  bool BuildIndex(const Progress& progress = {}, const std::atomic<bool>* cancel = nullptr);

  const std::string& Path() const { return path_; }
  const std::vector<IndexNode>& Nodes() const { return nodes_; }
  const IndexNode& Node(std::uint32_t node) const { return nodes_[node]; }
  // Node numbers of the top level (the discs), in file order.
  const std::vector<std::uint32_t>& Discs() const { return discs_; }
  const Totals& Total() const { return total_; }
  const WalkEnd& End() const { return end_; }

  // A top-level node: a disc, or the records outside any disc (IsOrphan).
  bool IsDisc(std::uint32_t node) const { return nodes_[node].Parent == kNoNode; }
  bool IsOrphan(std::uint32_t node) const;
  // The direct child nodes (folders) of `node`, or the discs for kNoNode.
  std::vector<std::uint32_t> ChildNodes(std::uint32_t node) const;
  // A disc's name from its data, else "Disc N"; a folder's recorded name
  // (code page 1252 bytes). Records before any disc: "(outside any disc)".
  std::string NodeName(std::uint32_t node) const;
  // The facts recorded with a disc (when and where it was catalogued); false
  // for a folder, and for a disc that has none.
  bool DiscFacts(std::uint32_t node, TKvbDiscFacts& facts) const;
  // 1-based number of the disc that holds `node`; 0 outside any disc.
  std::uint32_t DiscNumber(std::uint32_t node) const;
  // The disc that holds `node`.
  std::uint32_t DiscOf(std::uint32_t node) const;
  // The folder names from the disc's first folder down to `node` (the disc not included).
  std::vector<std::string> FolderChain(std::uint32_t node) const;
  // The node whose record starts at `offset`, or kNoNode.
  std::uint32_t NodeAt(std::uint32_t offset) const;

  // The files directly inside `node`, in file order.
  WalkEnd ForEachDirectFile(std::uint32_t node, const std::function<void(const FileRef&)>& onFile,
                            const std::atomic<bool>* cancel = nullptr) const;
  // Every file below `node` (kNoNode: the whole catalogue), in file order,
  // with the innermost enclosing node.
  WalkEnd ForEachFile(std::uint32_t node, const std::function<void(const FileRef&)>& onFile,
                      const std::atomic<bool>* cancel = nullptr) const;
  // The file record at `offset` (from a FileRef); false when there is none.
  bool FileAt(std::uint32_t offset, FileRef& file) const;

  // The open data set; for the store's search over it.
  const Mapping& Map() const { return mapping_; }
  TKvbHandle* Handle() const { return mapping_.Handle(); }
  const std::uint8_t* View() const { return mapping_.View(); }
  std::uint32_t ViewSize() const { return mapping_.Size(); }

 private:
  Catalogue() = default;

  std::string path_;
  Mapping mapping_;
  std::vector<IndexNode> nodes_;
  std::vector<std::uint32_t> discs_;
  std::vector<std::uint32_t> orphans_;  // top-level nodes of records outside any disc
  Totals total_;
  WalkEnd end_;
  // The last record the index read: a walk started inside the catalogue
  // keeps no depth from before its start, so it can read on where the
  // index's walk from the top ended (stray end marks); it stops here.
  std::uint32_t lastRecord_ = 0;
};

// The data set's records as the store's search walks them, with `flags` and
// `filter` (may be null), from `start`. `onRecord(kind, offset, search,
// reader)` sees each delivered record while the reader holds it and returns
// false to stop. Writes no process-wide state.
struct RecordView {
  std::uint8_t Kind;
  std::uint32_t Offset;
  const TKvbSearch* Search;
  std::string_view Name;         // folders and files, cut at a zero byte
  std::uint32_t Size;            // files
  std::uint32_t Stamp;           // files
  const std::uint8_t* DiscData;  // discs: kDiscDataSize bytes, or null when cut short
};
WalkEnd WalkRecords(const Catalogue& catalogue, std::uint32_t flags, std::uint32_t start,
                    TKvbFilter* filter, const std::function<bool(const RecordView&)>& onRecord,
                    const std::atomic<bool>* cancel = nullptr, const Progress& progress = {});

// Texts for people: code page 1252 to UTF-8.
std::string Utf8(std::string_view cp1252);

// Whether a DOS stamp names a valid time (1980-01-01 to 2107-12-31, real
// month lengths): only such stamps count as a newest date.
bool ValidStamp(std::uint32_t stamp);

}  // namespace kvb::catalogue
