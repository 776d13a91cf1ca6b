/*
 * Compares two loaded catalogues disc by disc and lists the differences, with counts for each disc
 * pair. Diff first settles which discs belong together; a matched pair goes through DiffDisc,
 * while a disc without a partner is only summed up by CountWholeDisc. DiffDisc runs PairUp three
 * times: on folders by path hash, on files by path hash, and on the files left over from that by
 * name, size and stamp, which turns a removal and an addition into a move. The hashes are made
 * while loading, so both catalogues need the options set in LoadForDiff.
 */
#include "across/changes.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string_view>
#include <tuple>

namespace kvb::across {

namespace {

// The places of a disc: from its root up to the next disc's root.
std::uint32_t PlacesEnd(const Catalogue& catalogue, std::uint32_t disc) {
  // Relies on the places of each disc lying in one block, in disc order; the last disc has no
  // successor and runs to the end of Places.
  return disc + 1 < catalogue.Discs.size() ? catalogue.Discs[disc + 1].Root
                                           : static_cast<std::uint32_t>(catalogue.Places.size());
}

// Pairs the items of two lists that share a key. `keyOld(i)`/`keyNew(i)` give
// a sortable key, `same(o, n)` confirms a pair (the names in full). Among
// items of one key, those that are `equal(o, n)` pair first, so that two
// files at one path listed in the other order are not taken as two changes;
// the rest pair in order. Unpaired ones go to `onlyOld`/`onlyNew`.
template <typename Key, typename KeyOld, typename KeyNew, typename Same, typename Equal,
          typename OnPair>
void PairUp(std::vector<std::uint32_t>& olds, std::vector<std::uint32_t>& news, KeyOld keyOld,
            KeyNew keyNew, Same same, Equal equal, OnPair onPair,
            std::vector<std::uint32_t>& onlyOld, std::vector<std::uint32_t>& onlyNew) {
  const auto byKey = [](auto key) {
    return [key](std::uint32_t a, std::uint32_t b) {
      // Equal keys fall back to the index, so items of one key keep their catalogue order, which
      // std::sort alone does not promise.
      const Key ka = key(a), kb = key(b);
      return ka < kb || (!(kb < ka) && a < b);
    };
  };
  std::sort(olds.begin(), olds.end(), byKey(keyOld));
  std::sort(news.begin(), news.end(), byKey(keyNew));
  std::size_t i = 0, j = 0;
  while (i < olds.size() || j < news.size()) {
    // Both lists are sorted, so a key below the other side's current one cannot turn up there
    // later. Old keys 3, 5 and new keys 5, 7: 3 goes to onlyOld, the two 5s form a run, 7 goes to
    // onlyNew.
    if (j == news.size() || (i < olds.size() && keyOld(olds[i]) < keyNew(news[j]))) {
      onlyOld.push_back(olds[i++]);
    } else if (i == olds.size() || keyNew(news[j]) < keyOld(olds[i])) {
      onlyNew.push_back(news[j++]);
    } else {
      // A run of one key on each side.
      const Key key = keyOld(olds[i]);
      std::size_t iEnd = i, jEnd = j;
      while (iEnd < olds.size() && !(key < keyOld(olds[iEnd]))) ++iEnd;
      while (jEnd < news.size() && !(key < keyNew(news[jEnd]))) ++jEnd;
      const std::size_t first = i;
      std::vector<bool> taken(jEnd - j, false);
      std::vector<bool> pairedOld(iEnd - first, false);
      // Each old item takes the first free new item that matches. The flags outlive a pass, so the
      // second one sees only what the first left over.
      const auto pass = [&](auto matches) {
        for (std::size_t o = first; o < iEnd; ++o) {
          for (std::size_t k = j; k < jEnd && !pairedOld[o - first]; ++k) {
            if (!taken[k - j] && matches(olds[o], news[k])) {
              taken[k - j] = true;
              pairedOld[o - first] = true;
              onPair(olds[o], news[k]);
            }
          }
        }
      };
      // Old sizes 10, 20 and new sizes 20, 30 at one path: this pass pairs 20 with 20 and the next
      // 10 with 30, one change. The second pass alone would pair 10 with 20 and 20 with 30, two
      // changes.
      pass(equal);
      pass(same);
      // Items whose hashes agree but whose names differ were refused by both passes and end up
      // here as unpaired.
      for (; i < iEnd; ++i) {
        if (!pairedOld[i - first]) onlyOld.push_back(olds[i]);
      }
      for (std::size_t k = j; k < jEnd; ++k) {
        if (!taken[k - j]) onlyNew.push_back(news[k]);
      }
      j = jEnd;
    }
  }
}

// Leaves the folder out, so that a file has the same key before and after a move.
struct FileKey {
  std::uint64_t Hash;
  std::uint32_t Size, Stamp;
  bool operator<(const FileKey& o) const {
    return std::tie(Hash, Size, Stamp) < std::tie(o.Hash, o.Size, o.Stamp);
  }
};

// Needs both sides of `pair` set. `pairIndex` is the place `pair` will get in the result, as the
// caller stores it only afterwards.
void DiffDisc(const Catalogue& a, const Catalogue& b, DiscPair& pair, std::uint32_t pairIndex,
              std::vector<Change>& changes) {
  const DiscEntry& da = a.Discs[pair.Old];
  const DiscEntry& db = b.Discs[pair.New];

  // Folders by path.
  std::vector<std::uint32_t> olds, news, onlyOld, onlyNew;
  // Starts after the root, which stands for the disc itself and is not counted as a folder.
  for (std::uint32_t p = da.Root + 1; p < PlacesEnd(a, pair.Old); ++p) olds.push_back(p);
  for (std::uint32_t p = db.Root + 1; p < PlacesEnd(b, pair.New); ++p) news.push_back(p);
  // A folder has nothing but its path to compare, so there is no better match to prefer and a pair
  // needs no action; only the leftovers matter. A renamed folder therefore shows as one removed
  // and one added.
  PairUp<std::uint64_t>(
      olds, news, [&](std::uint32_t p) { return a.PathHashes[p]; },
      [&](std::uint32_t p) { return b.PathHashes[p]; },
      [&](std::uint32_t p, std::uint32_t q) { return a.PlaceName(p) == b.PlaceName(q); },
      [](std::uint32_t, std::uint32_t) { return false; }, [](std::uint32_t, std::uint32_t) {},
      onlyOld, onlyNew);
  // PairUp leaves its leftovers in hash order; sorting the indexes brings back the catalogue's
  // order.
  std::sort(onlyOld.begin(), onlyOld.end());
  std::sort(onlyNew.begin(), onlyNew.end());
  for (const std::uint32_t p : onlyOld)
    changes.push_back({ChangeKind::RemovedFolder, pairIndex, p, kNoPlace});
  for (const std::uint32_t p : onlyNew)
    changes.push_back({ChangeKind::AddedFolder, pairIndex, kNoPlace, p});
  pair.RemovedFolders = onlyOld.size();
  pair.AddedFolders = onlyNew.size();

  // Files by path.
  olds.clear();
  news.clear();
  onlyOld.clear();
  onlyNew.clear();
  for (std::uint32_t f = da.FirstFile; f < da.EndFile; ++f) olds.push_back(f);
  for (std::uint32_t f = db.FirstFile; f < db.EndFile; ++f) news.push_back(f);
  // Kept aside because changed files are found before the removed and added ones are known, yet
  // must follow them in `changes`.
  std::vector<Change> changed;
  const auto sameName = [&](std::uint32_t f, std::uint32_t g) {
    return a.FileName(a.Files[f]) == b.FileName(b.Files[g]);
  };
  PairUp<std::uint64_t>(
      olds, news, [&](std::uint32_t f) { return a.Files[f].Hash; },
      [&](std::uint32_t f) { return b.Files[f].Hash; }, sameName,
      [&](std::uint32_t f, std::uint32_t g) {
        return a.Files[f].Size == b.Files[g].Size && a.Files[f].Stamp == b.Files[g].Stamp &&
               sameName(f, g);
      },
      [&](std::uint32_t f, std::uint32_t g) {
        // Also called for the exact pairs of the first pass, which fail this test and leave no
        // trace.
        const FileRecord& x = a.Files[f];
        const FileRecord& y = b.Files[g];
        if (x.Size != y.Size || x.Stamp != y.Stamp) {
          changed.push_back({ChangeKind::Changed, pairIndex, f, g});
          pair.Changed += 1;
          pair.ChangedOldBytes += x.Size;
          pair.ChangedNewBytes += y.Size;
        }
      },
      onlyOld, onlyNew);

  // Moves: what left one path and arrived at another with the same name, size and stamp.
  std::vector<std::uint32_t> removed, added;
  std::vector<Change> moved;
  const auto key = [](const Catalogue& c, std::uint32_t f) {
    const FileRecord& r = c.Files[f];
    return FileKey{NameHash(c.FileName(r), false), r.Size, r.Stamp};
  };
  // Works only on files that found no partner at their own path. If two files with equal name,
  // size and stamp are gone and one such file is new, the result is one move and one removal.
  PairUp<FileKey>(
      onlyOld, onlyNew, [&](std::uint32_t f) { return key(a, f); },
      [&](std::uint32_t f) { return key(b, f); }, sameName,
      [](std::uint32_t, std::uint32_t) { return false; },
      [&](std::uint32_t f, std::uint32_t g) {
        moved.push_back({ChangeKind::Moved, pairIndex, f, g});
        pair.Moved += 1;
        pair.MovedBytes += a.Files[f].Size;
      },
      removed, added);
  std::sort(removed.begin(), removed.end());
  std::sort(added.begin(), added.end());
  for (const std::uint32_t f : removed) {
    changes.push_back({ChangeKind::Removed, pairIndex, f, kNoPlace});
    pair.Removed += 1;
    pair.RemovedBytes += a.Files[f].Size;
  }
  for (const std::uint32_t f : added) {
    changes.push_back({ChangeKind::Added, pairIndex, kNoPlace, f});
    pair.Added += 1;
    pair.AddedBytes += b.Files[f].Size;
  }
  const auto byOld = [](const Change& x, const Change& y) { return x.Old < y.Old; };
  std::sort(changed.begin(), changed.end(), byOld);
  std::sort(moved.begin(), moved.end(), byOld);
  changes.insert(changes.end(), changed.begin(), changed.end());
  changes.insert(changes.end(), moved.begin(), moved.end());
}

void CountWholeDisc(const Catalogue& c, std::uint32_t disc, bool added, DiscPair& pair) {
  const DiscEntry& d = c.Discs[disc];
  std::uint64_t bytes = 0;
  for (std::uint32_t f = d.FirstFile; f < d.EndFile; ++f) bytes += c.Files[f].Size;
  const std::uint64_t files = d.EndFile - d.FirstFile;
  // The root is taken off: with this root at 10 and the next at 14, 14 - 10 - 1 = 3 folders.
  const std::uint64_t folders = PlacesEnd(c, disc) - d.Root - 1;
  if (added) {
    pair.Added = files;
    pair.AddedBytes = bytes;
    pair.AddedFolders = folders;
  } else {
    pair.Removed = files;
    pair.RemovedBytes = bytes;
    pair.RemovedFolders = folders;
  }
}

}  // namespace

void LoadForDiff(const std::string& oldPath, const std::string& newPath,
                 std::unique_ptr<Catalogue>& oldCatalogue,
                 std::unique_ptr<Catalogue>& newCatalogue) {
  LoadOptions options;
  // Diff compares the Hash of files across the two catalogues as the hash of their paths, so
  // another setting would break the matching.
  options.Hash = KeyHash::Path;
  Catalogues both = LoadAll({oldPath, newPath}, options);
  oldCatalogue = std::move(both[0]);
  newCatalogue = std::move(both[1]);
}

DiffResult Diff(const Catalogue& before, const Catalogue& after, bool byNumber) {
  DiffResult result;
  // The disc of `after` for each disc of `before`: by number, or the k-th disc
  // of a name with the k-th disc of the same name.
  std::vector<std::uint32_t> match(before.Discs.size(), kNoPlace);
  std::vector<bool> matchedNew(after.Discs.size(), false);
  if (byNumber) {
    // Pairs by position in Discs. With 3 discs before and 5 after, positions 3 and 4 of `after`
    // stay unmatched and are reported as added.
    for (std::uint32_t d = 0; d < before.Discs.size() && d < after.Discs.size(); ++d) {
      match[d] = d;
      matchedNew[d] = true;
    }
  } else {
    std::map<std::string_view, std::vector<std::uint32_t>> byName;
    // Filled from the last disc down, so back() is the lowest index left. Discs 0 and 3 of one
    // name are stored as 3, 0 and handed out as 0, then 3.
    for (auto d = static_cast<std::uint32_t>(after.Discs.size()); d-- > 0;)
      byName[after.DiscName(d)].push_back(d);
    for (std::uint32_t d = 0; d < before.Discs.size(); ++d) {
      auto it = byName.find(before.DiscName(d));
      if (it == byName.end() || it->second.empty()) continue;
      match[d] = it->second.back();
      matchedNew[match[d]] = true;
      it->second.pop_back();
    }
  }

  for (std::uint32_t d = 0; d < before.Discs.size(); ++d) {
    // Taken before the pair is stored, so it is the index the pair gets. Pairs and their changes
    // grow in step, which keeps Changes grouped by Pair in rising order.
    const auto index = static_cast<std::uint32_t>(result.Discs.size());
    DiscPair pair;
    pair.Old = d;
    pair.New = match[d];
    if (pair.New == kNoPlace) {
      CountWholeDisc(before, d, false, pair);
      result.Changes.push_back({ChangeKind::RemovedDisc, index, d, kNoPlace});
    } else {
      DiffDisc(before, after, pair, index, result.Changes);
    }
    result.Discs.push_back(pair);
  }
  for (std::uint32_t d = 0; d < after.Discs.size(); ++d) {
    if (matchedNew[d]) continue;
    const auto index = static_cast<std::uint32_t>(result.Discs.size());
    DiscPair pair;
    // Old keeps its default kNoPlace, which marks the pair as an added disc for later readers.
    pair.New = d;
    CountWholeDisc(after, d, true, pair);
    result.Changes.push_back({ChangeKind::AddedDisc, index, kNoPlace, d});
    result.Discs.push_back(pair);
  }
  return result;
}

}  // namespace kvb::across
