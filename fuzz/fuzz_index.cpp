// The catalogue model's index as the explorer builds it, on any bytes: the
// totals and every node's counts agree with a plain walk of the records; the
// tree's shape (parents, ends, children, disc numbers, folder chains) holds
// together; the file walks (all files, one subtree, one node's own files,
// one file by offset) agree with each other and with the plain walk; names,
// disc names and disc facts are those the records hold.
//
// The option prefix: whether the catalogue is held as a copy, and how often
// the per-node questions that cost a subtree walk are asked.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/index.h"
#include "fuzz/fuzz_common.h"
#include "store/kvb_discfacts.h"
#include "store/kvb_io.h"
#include "text/Cp1252.h"

namespace kvb::fuzz {
namespace {

using catalogue::Catalogue;
using catalogue::FileRef;
using catalogue::IndexNode;
using catalogue::kNoNode;

struct Record {
  std::uint8_t Kind;
  std::uint32_t Offset;
  std::string Name;
  std::uint32_t Size, Stamp;
  bool HasDiscData;
  std::uint8_t DiscData[kDiscDataSize];
};

struct FileSeen {
  std::uint32_t Offset, Node;
  std::string Name;
  std::uint32_t Size, Stamp;
  bool operator==(const FileSeen&) const = default;
};

FileSeen Seen(const FileRef& file) {
  return {file.Offset, file.Node, std::string(file.Name), file.Size, file.Stamp};
}

bool SameEnd(const catalogue::WalkEnd& a, const catalogue::WalkEnd& b) {
  return a.Result == b.Result && a.BadOffset == b.BadOffset && a.BadByte == b.BadByte &&
         a.Cut == b.Cut && a.Cancelled == b.Cancelled;
}

bool SameNodes(const std::vector<IndexNode>& a, const std::vector<IndexNode>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const IndexNode &x = a[i], &y = b[i];
    if (x.Bytes != y.Bytes || x.Offset != y.Offset || x.Parent != y.Parent || x.End != y.End ||
        x.Files != y.Files || x.Folders != y.Folders || x.Newest != y.Newest) {
      return false;
    }
  }
  return true;
}

void FuzzOne(const std::uint8_t* data, std::size_t size) {
  const SplitInput input = Split(data, size);
  FuzzedDataProvider options(input.Options, input.OptionSize);
  const bool copy = options.ConsumeBool();
  // Every `every`-th node (and the first few) gets the questions that walk its subtree.
  const std::uint32_t every = 1 + options.ConsumeIntegral<std::uint8_t>() % 16;

  const std::string& path = WriteScratchFile(input.DataSet, input.DataSetSize);
  Status status;
  auto cat = Catalogue::Open(path, &status, copy ? Catalogue::kCopy : Catalogue::kMapped);
  if (!cat) {
    KVB_FUZZ_CHECK(!status.Text().empty() && status.Text().rfind("cannot open ", 0) == 0);
    KVB_FUZZ_CHECK(ExpectedOpenResult(input.DataSet, input.DataSetSize) != KVB_OK);
    return;
  }
  KVB_FUZZ_CHECK(ExpectedOpenResult(input.DataSet, input.DataSetSize) == KVB_OK);

  // A cancelled build (cancel is looked at every few thousand records) leaves an empty index.
  const std::atomic<bool> cancelled{true};
  if (!cat->BuildIndex({}, &cancelled)) {
    KVB_FUZZ_CHECK(cat->Nodes().empty() && cat->Discs().empty() && cat->Total().Files == 0);
  }

  double lastShare = 0;
  KVB_FUZZ_CHECK(cat->BuildIndex([&](double share) {
    KVB_FUZZ_CHECK(share >= lastShare && share <= 1.0);
    lastShare = share;
  }));
  const std::vector<IndexNode>& nodes = cat->Nodes();
  const auto count = static_cast<std::uint32_t>(nodes.size());

  // The plain walk: every record as the store's search hands it on.
  std::vector<Record> records;
  const catalogue::WalkEnd walked =
      catalogue::WalkRecords(*cat, SF_END_MARKS, 0, nullptr, [&](const catalogue::RecordView& r) {
        Record& record = records.emplace_back();
        record.Kind = r.Kind;
        record.Offset = r.Offset;
        record.Name.assign(r.Name);
        record.Size = r.Size;
        record.Stamp = r.Stamp;
        record.HasDiscData = r.DiscData != nullptr;
        if (r.DiscData != nullptr) std::copy_n(r.DiscData, kDiscDataSize, record.DiscData);
        return true;
      });
  KVB_FUZZ_CHECK(SameEnd(walked, cat->End()));

  // Totals against the plain walk.
  catalogue::Totals total;
  for (const Record& r : records) {
    if (r.Kind == RT_DISC) ++total.Discs;
    if (r.Kind == RT_FOLDER) ++total.Folders;
    if (r.Kind == RT_FILE) {
      ++total.Files;
      total.Bytes += r.Size;
      if (catalogue::ValidStamp(r.Stamp)) total.Newest = std::max(total.Newest, r.Stamp);
    }
  }
  const catalogue::Totals& t = cat->Total();
  KVB_FUZZ_CHECK(t.Discs == total.Discs && t.Folders == total.Folders && t.Files == total.Files &&
                 t.Bytes == total.Bytes && t.Newest == total.Newest);

  // Every disc and folder record has its node, at its offset, of its kind and name.
  std::uint32_t orphans = 0;
  for (std::uint32_t n = 0; n < count; ++n) orphans += cat->IsOrphan(n) ? 1 : 0;
  KVB_FUZZ_CHECK(count == total.Discs + total.Folders + orphans);
  for (const Record& r : records) {
    if (r.Kind != RT_DISC && r.Kind != RT_FOLDER) continue;
    const std::uint32_t n = cat->NodeAt(r.Offset);
    KVB_FUZZ_CHECK(n != kNoNode && !cat->IsOrphan(n));
    KVB_FUZZ_CHECK(cat->IsDisc(n) == (r.Kind == RT_DISC));
    const std::string name = cat->NodeName(n);
    KVB_FUZZ_CHECK(IsValidUtf8(catalogue::Utf8(name)));
    if (r.Kind == RT_FOLDER) {
      KVB_FUZZ_CHECK(name == r.Name);
      continue;
    }
    // A disc's name is the printable text its data starts with, else its number.
    const std::string_view recorded = r.HasDiscData ? KvbDiscName(r.DiscData) : std::string_view();
    KVB_FUZZ_CHECK(name == (recorded.empty() ? "Disc " + std::to_string(cat->DiscNumber(n))
                                             : std::string(recorded)));
    TKvbDiscFacts facts, expected;
    const bool has = cat->DiscFacts(n, facts);
    KVB_FUZZ_CHECK(has == (r.HasDiscData && KvbReadDiscFacts(r.DiscData, expected)));
    if (has) {
      KVB_FUZZ_CHECK(facts.Catalogued == expected.Catalogued && facts.Label == expected.Label &&
                     facts.Folder == expected.Folder && facts.Capacity == expected.Capacity &&
                     facts.Free == expected.Free && facts.FolderCut == expected.FolderCut);
    }
  }

  // The tree's shape: nodes in file order, each subtree a run, parents enclosing.
  std::vector<std::uint32_t> tops;
  std::uint32_t number = 0;
  for (std::uint32_t n = 0; n < count; ++n) {
    const IndexNode& node = nodes[n];
    KVB_FUZZ_CHECK(node.End > n && node.End <= count);
    if (n > 0) KVB_FUZZ_CHECK(nodes[n - 1].Offset < node.Offset);
    if (node.Parent == kNoNode) {
      tops.push_back(n);
      KVB_FUZZ_CHECK(cat->IsDisc(n) && cat->DiscOf(n) == n);
      KVB_FUZZ_CHECK(cat->DiscNumber(n) == (cat->IsOrphan(n) ? 0 : ++number));
      KVB_FUZZ_CHECK(cat->FolderChain(n).empty());
    } else {
      KVB_FUZZ_CHECK(node.Parent < n && node.End <= nodes[node.Parent].End);
      KVB_FUZZ_CHECK(!cat->IsOrphan(n));
    }
    // Orphan nodes stand just before their first record.
    if (cat->IsOrphan(n)) KVB_FUZZ_CHECK(node.Parent == kNoNode && cat->NodeAt(node.Offset) == n);
  }
  KVB_FUZZ_CHECK(cat->Discs() == tops);
  KVB_FUZZ_CHECK(cat->ChildNodes(kNoNode) == tops);
  KVB_FUZZ_CHECK(number == total.Discs);

  // Every file once, in file order, with the node that encloses it.
  std::vector<FileSeen> files;
  const catalogue::WalkEnd filesEnd =
      cat->ForEachFile(kNoNode, [&](const FileRef& f) { files.push_back(Seen(f)); });
  KVB_FUZZ_CHECK(SameEnd(filesEnd, cat->End()));
  std::vector<const Record*> fileRecords;
  for (const Record& r : records) {
    if (r.Kind == RT_FILE) fileRecords.push_back(&r);
  }
  KVB_FUZZ_CHECK(files.size() == fileRecords.size());
  std::vector<std::vector<std::uint32_t>> direct(count);  // into files
  for (std::size_t i = 0; i < files.size(); ++i) {
    const FileSeen& f = files[i];
    const Record& r = *fileRecords[i];
    KVB_FUZZ_CHECK(f.Offset == r.Offset && f.Name == r.Name && f.Size == r.Size &&
                   f.Stamp == r.Stamp);
    KVB_FUZZ_CHECK(f.Node < count && nodes[f.Node].Offset < f.Offset);
    direct[f.Node].push_back(static_cast<std::uint32_t>(i));
    FileRef at;
    KVB_FUZZ_CHECK(cat->FileAt(f.Offset, at));
    KVB_FUZZ_CHECK(at.Name == f.Name && at.Size == f.Size && at.Stamp == f.Stamp);
  }

  // Each node's totals are those of the files and folders of its run.
  std::vector<std::uint32_t> depth(count, 0);
  for (std::uint32_t n = 0; n < count; ++n) {
    const IndexNode& node = nodes[n];
    if (node.Parent != kNoNode) depth[n] = depth[node.Parent] + 1;
  }
  std::vector<std::uint64_t> fileCount(count, 0), bytes(count, 0);
  std::vector<std::uint32_t> folders(count, 0), newest(count, 0), children(count, 0);
  for (std::uint32_t n = count; n-- > 0;) {
    for (const std::uint32_t i : direct[n]) {
      ++fileCount[n];
      bytes[n] += files[i].Size;
      if (catalogue::ValidStamp(files[i].Stamp)) newest[n] = std::max(newest[n], files[i].Stamp);
    }
    const std::uint32_t parent = nodes[n].Parent;
    if (parent != kNoNode) {
      fileCount[parent] += fileCount[n];
      bytes[parent] += bytes[n];
      folders[parent] += folders[n] + 1;
      newest[parent] = std::max(newest[parent], newest[n]);
      ++children[parent];
    }
  }
  for (std::uint32_t n = 0; n < count; ++n) {
    const IndexNode& node = nodes[n];
    KVB_FUZZ_CHECK(node.Files == fileCount[n] && node.Bytes == bytes[n] &&
                   node.Folders == folders[n] && node.Newest == newest[n]);
    KVB_FUZZ_CHECK(node.Folders == node.End - n - 1);
    if (n >= 8 && n % every != 0) continue;

    // The questions that walk a subtree or climb to the disc, for some nodes.
    const std::vector<std::uint32_t> kids = cat->ChildNodes(n);
    KVB_FUZZ_CHECK(kids.size() == children[n]);
    for (const std::uint32_t kid : kids) KVB_FUZZ_CHECK(nodes[kid].Parent == n);
    const std::vector<std::string> chain = cat->FolderChain(n);
    KVB_FUZZ_CHECK(chain.size() == depth[n]);
    if (!chain.empty()) KVB_FUZZ_CHECK(chain.back() == cat->NodeName(n));
    std::uint32_t disc = n;
    while (nodes[disc].Parent != kNoNode) disc = nodes[disc].Parent;
    KVB_FUZZ_CHECK(cat->DiscOf(n) == disc && cat->DiscNumber(n) == cat->DiscNumber(disc));

    std::vector<FileSeen> own;
    cat->ForEachDirectFile(n, [&](const FileRef& f) { own.push_back(Seen(f)); });
    KVB_FUZZ_CHECK(own.size() == direct[n].size());
    for (std::size_t k = 0; k < own.size(); ++k) KVB_FUZZ_CHECK(own[k] == files[direct[n][k]]);

    std::vector<FileSeen> below;
    cat->ForEachFile(n, [&](const FileRef& f) { below.push_back(Seen(f)); });
    std::vector<FileSeen> expected;
    for (const FileSeen& f : files) {
      if (f.Node >= n && f.Node < node.End) expected.push_back(f);
    }
    KVB_FUZZ_CHECK(below == expected);
  }

  // Held as a copy or mapped, the index is the same.
  auto other = Catalogue::Open(path, nullptr, copy ? Catalogue::kMapped : Catalogue::kCopy);
  KVB_FUZZ_CHECK(other != nullptr && other->BuildIndex());
  KVB_FUZZ_CHECK(SameNodes(other->Nodes(), nodes) && other->Discs() == cat->Discs());
  KVB_FUZZ_CHECK(SameEnd(other->End(), cat->End()));
}

}  // namespace
}  // namespace kvb::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kvb::fuzz::FuzzOne(data, size);
  return 0;
}
