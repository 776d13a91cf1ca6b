// Per-file records as kvbdups and kvbdiff read them, on any bytes: a
// catalogue's records agree with the index of the same catalogue (files,
// places, discs, names, paths, folder contents); the changes between a
// catalogue and itself are none, and between two catalogues every file is
// kept, changed, moved, removed or added as the counts say; copies and single
// copies agree with a plain count of the keys over both catalogues.
//
// An input is the option prefix, then two data sets one after the other: the
// first takes the number of bytes the prefix names, the second the rest.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "across/changes.h"
#include "across/copies.h"
#include "catalogue/index.h"
#include "catalogue/path.h"
#include "fuzz/fuzz_common.h"
#include "store/AsciiCase.h"

namespace kvb::fuzz {
namespace {

using catalogue::FileRef;
using catalogue::kNoNode;
using Index = catalogue::Catalogue;
using across::Catalogue;

// Joins folder names with '/' and puts none at either end, which is the form FolderPath and
// PathCache::Folder are compared with. No folders give an empty path, as for a file directly on a
// disc.
std::string Joined(const std::vector<std::string>& folders) {
  std::string path;
  for (const std::string& folder : folders) {
    if (!path.empty()) path += '/';
    path += folder;
  }
  return path;
}

// The records of `set`, loaded with `options`, against the index of the same file.
void CheckRecords(const Catalogue& set, const catalogue::LoadOptions& options, const Index& index) {
  // Usable is asked for, not Ok: a catalogue damaged part of the way still has the records before
  // the damage, and both readers must have stopped for the same reason and at the same offset.
  const catalogue::LoadEnd& end = set.End();
  KVB_FUZZ_CHECK(end.Usable());
  KVB_FUZZ_CHECK(end.Walk == index.End().Result);
  if (end.Walk == KVB_BAD_RECORD) {
    KVB_FUZZ_CHECK(end.BadOffset == index.End().BadOffset && end.Cut == index.End().Cut);
  }
  const catalogue::Totals& total = index.Total();
  KVB_FUZZ_CHECK(set.FilesRead == total.Files);
  KVB_FUZZ_CHECK(set.Discs.size() == total.Discs);

  // Discs and places: the index's nodes outside the records before any disc.
  std::vector<std::uint32_t> discNodes, placeNodes;
  // A top node's range up to End holds the disc itself and then everything below it. Walking the
  // ranges in disc order therefore lists nodes in the same order as set.Places, and the loops
  // below pair the two by position.
  for (const std::uint32_t top : index.Discs()) {
    if (index.IsOrphan(top)) continue;
    discNodes.push_back(top);
    for (std::uint32_t n = top; n < index.Node(top).End; ++n) placeNodes.push_back(n);
  }
  KVB_FUZZ_CHECK(set.Places.size() == placeNodes.size());
  // Every disc takes one place for its root, so the places that remain are folders.
  KVB_FUZZ_CHECK(set.Folders == placeNodes.size() - discNodes.size());
  for (std::uint32_t d = 0; d < set.Discs.size(); ++d) {
    const catalogue::DiscEntry& disc = set.Discs[d];
    KVB_FUZZ_CHECK(disc.Number == d + 1 && disc.Offset == index.Node(discNodes[d]).Offset);
    KVB_FUZZ_CHECK(set.Places[disc.Root].Offset == disc.Offset);
    KVB_FUZZ_CHECK(disc.FirstFile <= disc.EndFile && disc.EndFile <= set.Files.size());
    const std::string name = index.NodeName(discNodes[d]);
    // The index makes up a name such as "Disc 3" for a disc without one, while the set leaves it
    // empty, so the two are compared by different rules.
    KVB_FUZZ_CHECK(set.DiscName(d).empty() ? name == "Disc " + std::to_string(d + 1)
                                           : name == set.DiscName(d));
  }
  // Maps index nodes to places. Nodes before any disc keep kNoPlace, which the file checks rely
  // on.
  std::vector<std::uint32_t> placeOf(index.Nodes().size(), catalogue::kNoPlace);
  for (std::uint32_t p = 0; p < set.Places.size(); ++p) {
    const std::uint32_t n = placeNodes[p];
    placeOf[n] = p;
    const catalogue::Place& place = set.Places[p];
    const catalogue::IndexNode& node = index.Node(n);
    KVB_FUZZ_CHECK(place.Offset == node.Offset);
    KVB_FUZZ_CHECK(set.Discs[place.Disc].Offset == index.Node(index.DiscOf(n)).Offset);
    if (index.IsDisc(n)) {
      KVB_FUZZ_CHECK(place.Parent == catalogue::kNoPlace && set.PlaceName(p).empty());
      KVB_FUZZ_CHECK(set.FolderPath(p).empty());
    } else {
      // Parents come before their children in placeNodes, so the parent's entry in placeOf is
      // already filled when it is read here.
      KVB_FUZZ_CHECK(place.Parent == placeOf[node.Parent]);
      KVB_FUZZ_CHECK(set.PlaceName(p) == index.NodeName(n));
      // Full paths are compared for one place in seven. Parent and name are compared for every
      // folder, and together they already determine the path.
      if (p % 7 == 0) KVB_FUZZ_CHECK(set.FolderPath(p) == Joined(index.FolderChain(n)));
    }
    if (options.FolderContents) {
      const catalogue::Content& content = set.Contents[p];
      KVB_FUZZ_CHECK(content.Files == node.Files && content.Bytes == node.Bytes);
      if (node.Files == 0 && node.Folders == 0) KVB_FUZZ_CHECK(content.Fingerprint == 0);
    }
  }

  // Files: those of the index with at least the smallest size, in file order.
  std::vector<FileRef> files;
  // With KeepFiles off the expected list stays empty, and so must set.Files, although FilesRead
  // above still counts every file.
  index.ForEachFile(kNoNode, [&](const FileRef& f) {
    if (options.KeepFiles && f.Size >= options.MinSize) files.push_back(f);
  });
  KVB_FUZZ_CHECK(set.Files.size() == files.size());
  catalogue::PathCache cache;
  for (std::uint32_t i = 0; i < files.size(); ++i) {
    const catalogue::FileRecord& record = set.Files[i];
    const FileRef& f = files[i];
    KVB_FUZZ_CHECK(record.Offset == f.Offset && record.Size == f.Size && record.Stamp == f.Stamp);
    KVB_FUZZ_CHECK(set.FileName(record) == f.Name);
    const std::uint32_t disc = index.DiscOf(f.Node);
    // A file before any disc has no place, so the checks on disc, number, path and hash below do
    // not apply to it.
    if (index.IsOrphan(disc)) {
      KVB_FUZZ_CHECK(record.Place == catalogue::kNoPlace);
      continue;
    }
    KVB_FUZZ_CHECK(record.Place == placeOf[f.Node]);
    const catalogue::DiscEntry& entry = set.Discs[set.DiscOf(record.Place)];
    KVB_FUZZ_CHECK(i >= entry.FirstFile && i < entry.EndFile);
    KVB_FUZZ_CHECK(set.DiscNumber(record.Place) == index.DiscNumber(f.Node));
    if (i % 5 == 0) {
      const std::string folder = Joined(index.FolderChain(f.Node));
      // The path is checked in two ways: built from the record alone, and through a cache that
      // lives across the whole loop, so that a folder wrongly kept from an earlier file would
      // show.
      KVB_FUZZ_CHECK(set.FilePath(record) == catalogue::FilePath(folder, f.Name));
      KVB_FUZZ_CHECK(cache.Folder(set, record.Place) == folder);
    }
    switch (options.Hash) {
      case catalogue::KeyHash::NameFolded:
      case catalogue::KeyHash::NameExact:
        KVB_FUZZ_CHECK(record.Hash ==
                       catalogue::NameHash(f.Name, options.Hash == catalogue::KeyHash::NameFolded));
        break;
      case catalogue::KeyHash::None:
        KVB_FUZZ_CHECK(record.Hash == 0);
        break;
      // The path hash is not compared in this function.
      case catalogue::KeyHash::Path:
        break;
    }
  }
  // Each disc's range holds its files and no other.
  std::uint64_t inDiscs = 0;
  // Each placed file was found inside its own disc's range above, so equal totals leave no room
  // for a range that is too long or overlaps another.
  for (const catalogue::DiscEntry& disc : set.Discs) inDiscs += disc.EndFile - disc.FirstFile;
  std::uint64_t placed = 0;
  for (const catalogue::FileRecord& record : set.Files) {
    placed += record.Place != catalogue::kNoPlace ? 1 : 0;
  }
  KVB_FUZZ_CHECK(inDiscs == placed);
}

// Every change agrees with the counts and with the records it names.
void CheckDiff(const Catalogue& a, const Catalogue& b, const across::DiffResult& diff) {
  using across::ChangeKind;
  // A second set of counters, raised only from the list of changes, to compare with those that
  // Diff reported.
  std::vector<across::DiscPair> counted(diff.Discs.size());
  for (const across::Change& c : diff.Changes) {
    KVB_FUZZ_CHECK(c.Pair < diff.Discs.size());
    const across::DiscPair& pair = diff.Discs[c.Pair];
    across::DiscPair& n = counted[c.Pair];
    // What Old and New index depends on the kind: discs for whole discs, places for folders, files
    // for the rest. Old refers to `a` and New to `b`.
    switch (c.Kind) {
      // Whole discs raise no counter, because counts are compared only for pairs with a disc on
      // both sides.
      case ChangeKind::RemovedDisc:
        KVB_FUZZ_CHECK(c.Old == pair.Old && pair.New == catalogue::kNoPlace);
        break;
      case ChangeKind::AddedDisc:
        KVB_FUZZ_CHECK(c.New == pair.New && pair.Old == catalogue::kNoPlace);
        break;
      case ChangeKind::RemovedFolder:
        KVB_FUZZ_CHECK(c.Old < a.Places.size() && a.Places[c.Old].Disc == pair.Old);
        ++n.RemovedFolders;
        break;
      case ChangeKind::AddedFolder:
        KVB_FUZZ_CHECK(c.New < b.Places.size() && b.Places[c.New].Disc == pair.New);
        ++n.AddedFolders;
        break;
      case ChangeKind::Removed:
        KVB_FUZZ_CHECK(c.Old < a.Files.size() && a.DiscOf(a.Files[c.Old].Place) == pair.Old);
        ++n.Removed;
        break;
      case ChangeKind::Added:
        KVB_FUZZ_CHECK(c.New < b.Files.size() && b.DiscOf(b.Files[c.New].Place) == pair.New);
        ++n.Added;
        break;
      case ChangeKind::Changed: {
        const catalogue::FileRecord &x = a.Files[c.Old], &y = b.Files[c.New];
        // Changed means the same path with another size or stamp; Moved below is the reverse, the
        // same name, size and stamp under another path.
        KVB_FUZZ_CHECK(a.FilePath(x) == b.FilePath(y));
        KVB_FUZZ_CHECK(x.Size != y.Size || x.Stamp != y.Stamp);
        ++n.Changed;
        break;
      }
      case ChangeKind::Moved: {
        const catalogue::FileRecord &x = a.Files[c.Old], &y = b.Files[c.New];
        KVB_FUZZ_CHECK(a.FileName(x) == b.FileName(y) && x.Size == y.Size && x.Stamp == y.Stamp);
        KVB_FUZZ_CHECK(a.FilePath(x) != b.FilePath(y));
        ++n.Moved;
        break;
      }
    }
  }
  for (std::size_t p = 0; p < diff.Discs.size(); ++p) {
    const across::DiscPair& pair = diff.Discs[p];
    KVB_FUZZ_CHECK(pair.Old != catalogue::kNoPlace || pair.New != catalogue::kNoPlace);
    if (pair.Old == catalogue::kNoPlace || pair.New == catalogue::kNoPlace) continue;
    const across::DiscPair& n = counted[p];
    KVB_FUZZ_CHECK(pair.Removed == n.Removed && pair.Added == n.Added &&
                   pair.Changed == n.Changed && pair.Moved == n.Moved &&
                   pair.RemovedFolders == n.RemovedFolders && pair.AddedFolders == n.AddedFolders);
    // What stays is on both sides.
    const catalogue::DiscEntry &da = a.Discs[pair.Old], &db = b.Discs[pair.New];
    // With 10 files before and 2 removed, 8 remain; if 3 were added, the new disc must hold 11.
    // Changed and moved files count on both sides and cancel out.
    KVB_FUZZ_CHECK((da.EndFile - da.FirstFile) - pair.Removed ==
                   (db.EndFile - db.FirstFile) - pair.Added);
  }
}

// A key of a file as the key rules make it, restated.
using Key = std::tuple<std::string, std::uint32_t, std::uint32_t>;

// Counts the keys the plain way, in a map over all records of `plain`, then holds the results of
// FindCopies and FindSingles against that count. `paths` must name the same catalogues as `plain`.
void CheckCopies(const std::vector<const Catalogue*>& plain, const across::KeyRules& rules,
                 const std::vector<std::string>& paths) {
  std::map<Key, std::uint64_t> keys;
  // The smallest size that takes part. MinSize counts only with SizeOnly, and without Empty the
  // limit is at least 1: SizeOnly with MinSize 0 gives 1, or 0 if Empty is set.
  const std::uint32_t least =
      rules.SizeOnly ? std::max<std::uint32_t>(rules.MinSize, !rules.Empty) : (rules.Empty ? 0 : 1);
  for (const Catalogue* set : plain) {
    for (const catalogue::FileRecord& f : set->Files) {
      if (f.Size < least) continue;
      std::string name = rules.SizeOnly ? std::string() : std::string(set->FileName(f));
      if (!rules.Case) {
        for (char& c : name) c = UpperAscii(c);
      }
      // Parts that the rules ignore are set to a constant, an empty name or a stamp of 0, so that
      // files differing only there fall under one key.
      ++keys[Key{name, f.Size, rules.Stamp ? f.Stamp : 0}];
    }
  }
  std::uint64_t groups = 0, copies = 0, extra = 0, singles = 0, singleBytes = 0;
  for (const auto& [key, count] : keys) {
    if (count == 1) {
      ++singles;
      singleBytes += std::get<1>(key);
    } else {
      ++groups;
      copies += count;
      // One copy is kept and the others are extra: three files of 100 bytes make 200.
      extra += (count - 1) * std::get<1>(key);
    }
  }

  const across::Catalogues loaded = across::LoadForKeys(paths, rules);
  const across::CopyResult found = across::FindCopies(loaded, rules);
  KVB_FUZZ_CHECK(found.Groups.size() == groups && found.Copies == copies &&
                 found.ExtraBytes == extra);
  for (std::size_t g = 0; g < found.Groups.size(); ++g) {
    const across::CopyGroup& group = found.Groups[g];
    KVB_FUZZ_CHECK(group.Count >= 2);
    // Groups must come with the most extra bytes first; equal ones may stand in any order.
    if (g > 0) KVB_FUZZ_CHECK(found.Groups[g - 1].ExtraBytes >= group.ExtraBytes);
    const across::Ref first = found.Unpack(found.Refs[group.First]);
    const catalogue::FileRecord& one = loaded[first.Catalogue]->Files[first.File];
    KVB_FUZZ_CHECK(group.ExtraBytes == std::uint64_t{one.Size} * (group.Count - 1));
    for (std::uint32_t k = 1; k < group.Count; ++k) {
      const across::Ref ref = found.Unpack(found.Refs[group.First + k]);
      const catalogue::FileRecord& other = loaded[ref.Catalogue]->Files[ref.File];
      // Size and stamp are compared within each group. Names are covered only through the totals
      // above, which would differ if groups were split or merged wrongly.
      KVB_FUZZ_CHECK(other.Size == one.Size && (!rules.Stamp || other.Stamp == one.Stamp));
    }
  }

  // Single files are sought in a fresh load, so nothing that FindCopies did with the first one can
  // bear on the result.
  const across::Catalogues again = across::LoadForKeys(paths, rules);
  const across::SingleResult alone = across::FindSingles(again, rules);
  KVB_FUZZ_CHECK(alone.Files == singles && alone.Bytes == singleBytes);
  KVB_FUZZ_CHECK(across::SingleFiles(again).size() == singles);
}

// Reads the options, writes both data sets to files, and checks the first against its index, then
// against itself, then against the second. The order in which options are consumed is part of the
// input format: changing it gives saved inputs another meaning.
void FuzzOne(const std::uint8_t* data, std::size_t size) {
  const SplitInput input = Split(data, size);
  FuzzedDataProvider options(input.Options, input.OptionSize);
  // Limiting the split to the data set's size keeps the second part's pointer and length in range.
  // Either part may be empty.
  const std::size_t split = std::min<std::size_t>(ConsumeU32(options), input.DataSetSize);
  catalogue::LoadOptions load;
  // The remainder keeps the value within 0 to 3, for the four kinds of hash that CheckRecords
  // switches over.
  load.Hash = static_cast<catalogue::KeyHash>(options.ConsumeIntegral<std::uint8_t>() % 4);
  load.MinSize = options.ConsumeIntegral<std::uint8_t>();
  const std::uint8_t loadFlags = options.ConsumeIntegral<std::uint8_t>();
  // This flag is inverted, so a zero byte, which is also what the provider returns once its data
  // runs out, keeps the files and leaves the other flags off.
  load.KeepFiles = (loadFlags & 1) == 0;
  load.FolderContents = (loadFlags & 2) != 0;
  load.FoldedContents = (loadFlags & 4) != 0;
  load.StampInContents = (loadFlags & 8) != 0;
  const std::uint8_t ruleFlags = options.ConsumeIntegral<std::uint8_t>();
  across::KeyRules rules;
  rules.Case = (ruleFlags & 1) != 0;
  rules.Stamp = (ruleFlags & 2) != 0;
  rules.SizeOnly = (ruleFlags & 4) != 0;
  rules.Empty = (ruleFlags & 8) != 0;
  rules.MinSize = options.ConsumeIntegral<std::uint8_t>();
  const bool byNumber = options.ConsumeBool();

  const std::string first = WriteScratchFile(input.DataSet, split, 0);
  // The last argument differs between the two calls because both files are needed at the same time
  // further down.
  const std::string second = WriteScratchFile(input.DataSet + split, input.DataSetSize - split, 1);

  Catalogue a;
  a.Load(first, load);
  auto index = Index::Open(first);
  // Both readers must agree on whether the file opens at all, and with the result expected from
  // the bytes alone.
  KVB_FUZZ_CHECK((index != nullptr) == (a.End().Open == KVB_OK));
  KVB_FUZZ_CHECK(a.End().Open == ExpectedOpenResult(input.DataSet, split));
  if (index == nullptr) {
    // A file that cannot be opened must still give a message, and there is nothing more to
    // compare.
    KVB_FUZZ_CHECK(!catalogue::LoadProblem(a).empty());
    return;
  }
  // Has to come before CheckRecords, which reads the nodes and totals of the index.
  KVB_FUZZ_CHECK(index->BuildIndex());
  CheckRecords(a, load, *index);
  // A message appears exactly when the load was not Ok, so a damaged but usable catalogue has one
  // too.
  KVB_FUZZ_CHECK(catalogue::LoadProblem(a).empty() == a.End().Ok());
  KVB_FUZZ_CHECK(catalogue::ReadBackProblem(a).empty());

  // A catalogue against itself: nothing changed.
  std::unique_ptr<Catalogue> before, after;
  across::LoadForDiff(first, first, before, after);
  const across::DiffResult same = across::Diff(*before, *after, byNumber);
  // Discs must still be paired one to one, whether they are matched by number or not, so an empty
  // list of changes cannot come from discs that were dropped.
  KVB_FUZZ_CHECK(same.Changes.empty() && same.Discs.size() == before->Discs.size());
  CheckDiff(*before, *after, same);

  // Against the second.
  std::unique_ptr<Catalogue> other;
  across::LoadForDiff(first, second, before, other);
  // The second data set may not be a usable catalogue, and then only the first takes part in what
  // follows.
  if (other->End().Usable()) {
    CheckDiff(*before, *other, across::Diff(*before, *other, byNumber));
    // The opposite direction turns additions into removals, so both sides of Diff meet both
    // catalogues.
    CheckDiff(*other, *before, across::Diff(*other, *before, byNumber));
  }

  // Copies and single copies over both.
  Catalogue plainOther;
  // Default options instead of the fuzzed ones, so that a fuzzed MinSize or KeepFiles does not
  // thin out the plain count.
  catalogue::LoadOptions plainOptions;
  plainOther.Load(second, plainOptions);
  Catalogue plainFirst;
  plainFirst.Load(first, plainOptions);
  std::vector<const Catalogue*> plain{&plainFirst};
  std::vector<std::string> paths{first};
  if (plainOther.End().Usable()) {
    plain.push_back(&plainOther);
    // Added together with the entry in `plain`, so that both lists name the same catalogues in the
    // same order.
    paths.push_back(second);
  }
  CheckCopies(plain, rules, paths);
}

}  // namespace
}  // namespace kvb::fuzz

// The entry point libFuzzer calls for each input. Returning 0 lets it add the input to its corpus.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kvb::fuzz::FuzzOne(data, size);
  return 0;
}
