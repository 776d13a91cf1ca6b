/*
 * Groups files by key across catalogues by merging lists that LoadForKeys has already sorted, and
 * compares folders by the fingerprints of their contents. ForEachKey cuts the key range in two and
 * runs MergeKeys on each half in its own thread; FindCopies and FindSingles are callbacks on top
 * of it. The rules passed to these must be those the catalogues were loaded with, since the merge
 * relies on that sort order. FindSingles overwrites the fingerprints and puts the files back in
 * file order, so no merge by key can follow it. FindSameFolders uses only places and contents, not
 * the file records.
 */
#include "across/copies.h"

#include <algorithm>
#include <tuple>

namespace kvb::across {

namespace {

// Key order: fingerprint, size, and the stamp when it counts.
bool KeyLess(const FileRecord& a, const FileRecord& b, bool stamp) {
  // The fingerprint decides first, so key order says nothing about names or sizes; it only has to
  // be the same in every catalogue. Without the stamp rule, files that differ in stamp alone
  // compare as equal.
  if (a.Hash != b.Hash) return a.Hash < b.Hash;
  if (a.Size != b.Size) return a.Size < b.Size;
  return stamp && a.Stamp < b.Stamp;
}

// Must agree with KeyLess: two records are the same key exactly when neither is less than the
// other. Otherwise the merge could split or join groups.
bool SameKey(const FileRecord& a, const FileRecord& b, bool stamp) {
  return a.Hash == b.Hash && a.Size == b.Size && (!stamp || a.Stamp == b.Stamp);
}

// Handed to LoadAll as the sorting step for a catalogue; `context` is the KeyRules given along
// with it and must be of that type.
void SortByKey(Catalogue& catalogue, const void* context) {
  const auto& rules = *static_cast<const KeyRules*>(context);
  const bool stamp = rules.Stamp;
  std::sort(catalogue.Files.begin(), catalogue.Files.end(),
            [stamp](const FileRecord& a, const FileRecord& b) {
              if (KeyLess(a, b, stamp)) return true;
              if (KeyLess(b, a, stamp)) return false;
              // std::sort doesn't keep equal elements in order, so the offset settles ties and the
              // files of one key stay in file order.
              return a.Offset < b.Offset;  // file order within a key
            });
}

const FileRecord& RecordOf(const Catalogues& catalogues, Ref ref) {
  return catalogues[ref.Catalogue]->Files[ref.File];
}

}  // namespace

Catalogues LoadForKeys(const std::vector<std::string>& paths, const KeyRules& rules,
                       const std::function<void(std::size_t)>& loaded) {
  LoadOptions options;
  // With SizeOnly the names don't count, so Case has no say in the hash; it still decides below
  // whether folder contents are folded.
  options.Hash = rules.SizeOnly ? KeyHash::None
                 : rules.Case   ? KeyHash::NameExact
                                : KeyHash::NameFolded;
  // Empty files need Empty to be set even when MinSize is 0: max(0, 1) gives 1. A MinSize of 1 or
  // more wins over both, so 1048576 stays as it is whatever Empty says.
  options.MinSize = rules.SizeOnly ? std::max<std::uint32_t>(rules.MinSize, rules.Empty ? 0 : 1)
                                   : (rules.Empty ? 0 : 1);
  options.FolderContents = rules.Folders;
  options.KeepFiles = !rules.Folders;  // identical folders need their contents alone
  options.FoldedContents = !rules.Case;
  options.StampInContents = rules.Stamp;
  return LoadAll(paths, options, &SortByKey, &rules, loaded);
}

namespace {

// The merge of ForEachKey over the files [begin[c], end[c]) of each catalogue c.
template <typename OnGroup>
void MergeKeys(const Catalogues& catalogues, bool stamp, const std::vector<std::uint32_t>& begin,
               const std::vector<std::uint32_t>& end, OnGroup&& onGroup) {
  // The heap holds one cursor per catalogue.
  std::vector<Ref> heap;
  // A catalogue without files in this part gets no cursor, since the comparison below would read a
  // record outside its range.
  for (std::uint32_t c = 0; c < catalogues.size(); ++c) {
    if (begin[c] < end[c]) heap.push_back(Ref{c, begin[c]});
  }
  // The standard heap keeps the largest element in front, so the order is reversed to bring up the
  // smallest key. Among equal keys the lowest catalogue comes first, which gives each run its
  // catalogue order.
  const auto after = [&](const Ref& a, const Ref& b) {  // min-heap on (key, catalogue)
    const FileRecord& x = RecordOf(catalogues, a);
    const FileRecord& y = RecordOf(catalogues, b);
    if (KeyLess(x, y, stamp)) return false;
    if (KeyLess(y, x, stamp)) return true;
    return a.Catalogue > b.Catalogue;
  };
  std::make_heap(heap.begin(), heap.end(), after);

  std::vector<Ref> run;
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), after);
    Ref cursor = heap.back();
    heap.pop_back();
    const FileRecord key = RecordOf(catalogues, cursor);
    run.clear();
    for (;;) {
      const auto& files = catalogues[cursor.Catalogue]->Files;
      const std::uint32_t stop = end[cursor.Catalogue];
      // Takes all files of the key from this catalogue at once. The first pass always takes at
      // least the cursor's own file, so a run is never empty and refs[0] exists for every
      // callback.
      while (cursor.File < stop && SameKey(files[cursor.File], key, stamp)) {
        run.push_back(cursor);
        ++cursor.File;
      }
      // The cursor now stands on a later key, so it goes back for a later round and can't join
      // this run again.
      if (cursor.File < stop) {
        heap.push_back(cursor);
        std::push_heap(heap.begin(), heap.end(), after);
      }
      // Goes on while another catalogue's cursor has the same key. With the key in catalogues 0
      // and 2, the run gets the files of 0, then those of 2, and ends at the next front.
      if (heap.empty() || !SameKey(RecordOf(catalogues, heap.front()), key, stamp)) break;
      std::pop_heap(heap.begin(), heap.end(), after);
      cursor = heap.back();
      heap.pop_back();
    }

    // The pointer is good only during the call, as the next round clears and refills the run.
    onGroup(run.data(), run.size());
  }
}

}  // namespace

// The callback runs on two threads at once, so what it writes must be kept apart by part or by
// record.
void ForEachKey(const Catalogues& catalogues, const KeyRules& rules,
                const std::function<void(std::size_t, const Ref*, std::size_t)>& onGroup) {
  const bool stamp = rules.Stamp;
  // The split key: the middle one of the largest catalogue. Fingerprints are
  // spread evenly, so every catalogue splits near its middle too.
  const Catalogue* largest = nullptr;
  for (const auto& catalogue : catalogues) {
    if (largest == nullptr || catalogue->Files.size() > largest->Files.size()) {
      largest = catalogue.get();
    }
  }
  const auto keyLess = [stamp](const FileRecord& a, const FileRecord& b) {
    return KeyLess(a, b, stamp);
  };
  static_assert(kKeyParts == 2, "one split key makes the two parts");
  std::vector<std::vector<std::uint32_t>> bounds(kKeyParts + 1);  // [part][catalogue]
  for (const auto& catalogue : catalogues) {
    const auto& files = catalogue->Files;
    // Every file of the split key goes to the upper part: no key is cut in two.
    const auto split = largest->Files.empty()
                           ? files.end()
                           : std::lower_bound(files.begin(), files.end(),
                                              largest->Files[largest->Files.size() / 2], keyLess);
    bounds[0].push_back(0);
    bounds[1].push_back(static_cast<std::uint32_t>(split - files.begin()));
    bounds[2].push_back(static_cast<std::uint32_t>(files.size()));
  }
  RunOnTwoThreads(kKeyParts, [&](std::size_t part) {
    MergeKeys(catalogues, stamp, bounds[part], bounds[part + 1],
              [&](const Ref* refs, std::size_t count) { onGroup(part, refs, count); });
  });
}

// ---- Copies -------------------------------------------------------------------

Ref CopyResult::Unpack(std::uint32_t global) const {
  // Finds the last base not above the number. With bases 0, 5, 5 the number 5 belongs to catalogue
  // 2, file 0: the empty catalogue 1 shares its base and is passed over.
  const auto it = std::upper_bound(Bases.begin(), Bases.end(), global);
  const auto catalogue = static_cast<std::uint32_t>(it - Bases.begin() - 1);
  return Ref{catalogue, global - Bases[catalogue]};
}

CopyResult FindCopies(const Catalogues& catalogues, const KeyRules& rules) {
  CopyResult result;
  std::uint64_t base = 0;
  for (const auto& catalogue : catalogues) {
    // The bases are complete before the merge starts, so both threads only read them.
    result.Bases.push_back(static_cast<std::uint32_t>(base));
    base += catalogue->Files.size();
  }
  // Each part of the keys gathers on its own; the parts are joined in key order.
  struct Part {
    std::vector<CopyGroup> Groups;
    std::vector<std::uint32_t> Refs;
    std::uint64_t Copies = 0;
    std::uint64_t ExtraBytes = 0;
  };
  Part parts[kKeyParts];
  // Each thread writes only to the Part of its own number, so no lock is needed.
  ForEachKey(catalogues, rules, [&](std::size_t at, const Ref* refs, std::size_t count) {
    if (count < 2) return;
    Part& part = parts[at];
    const std::uint32_t size = RecordOf(catalogues, refs[0]).Size;
    // Widened before multiplying, as a 32-bit product could wrap: three copies of 3,000,000,000
    // bytes leave 6,000,000,000 extra.
    const std::uint64_t extra = std::uint64_t{size} * (count - 1);
    part.Groups.push_back(CopyGroup{extra, static_cast<std::uint32_t>(part.Refs.size()),
                                    static_cast<std::uint32_t>(count)});
    for (std::size_t i = 0; i < count; ++i) {
      part.Refs.push_back(result.Bases[refs[i].Catalogue] + refs[i].File);
    }
    part.Copies += count;
    part.ExtraBytes += extra;
  });
  for (Part& part : parts) {
    const auto shift = static_cast<std::uint32_t>(result.Refs.size());
    // First counted from the start of the part's own refs. If part 0 brought 5 refs, a group at 0
    // in part 1 begins at 5 in the joined list.
    for (CopyGroup& group : part.Groups) group.First += shift;
    result.Groups.insert(result.Groups.end(), part.Groups.begin(), part.Groups.end());
    result.Refs.insert(result.Refs.end(), part.Refs.begin(), part.Refs.end());
    result.Copies += part.Copies;
    result.ExtraBytes += part.ExtraBytes;
    // Drops the part's lists as soon as they are copied, so they aren't held twice while the next
    // part is joined.
    part = Part{};
  }
  // In place (no buffer beside the groups). Groups arrive in key order, which
  // stays the order among equals.
  std::sort(result.Groups.begin(), result.Groups.end(), [](const CopyGroup& a, const CopyGroup& b) {
    if (a.ExtraBytes != b.ExtraBytes) return a.ExtraBytes > b.ExtraBytes;
    // Dividing the extra bytes by the copies beyond the first gives back the file size; Count is
    // at least 2, so the divisor isn't zero. At 12 extra bytes, two copies of 12 come before three
    // copies of 6.
    const std::uint64_t sa = a.ExtraBytes / (a.Count - 1), sb = b.ExtraBytes / (b.Count - 1);
    if (sa != sb) return sa > sb;
    return a.First < b.First;
  });
  return result;
}

// ---- Single copies ----------------------------------------------------------------

SingleResult FindSingles(const Catalogues& catalogues, const KeyRules& rules) {
  // A run's records lie behind every cursor of the merge once it is handed
  // over, so its fingerprints may be overwritten with the mark.
  // The parts of the keys hold different records, so the two threads never meet.
  ForEachKey(catalogues, rules, [&](std::size_t, const Ref* refs, std::size_t count) {
    // The two bounds together cover every file, so each record gets its mark and no old
    // fingerprint is left that could pass for one.
    for (std::size_t i = 0; i < count; ++i) {
      catalogues[refs[i].Catalogue]->Files[refs[i].File].Hash = count == 1 ? 1 : 0;
    }
  });
  // Back to file order, because the totals below compare a file only with the last disc entered;
  // in key order one disc could get many entries. File indexes taken before this sort, such as
  // those of FindCopies, no longer point to the same files.
  RunOnTwoThreads(catalogues.size(), [&](std::size_t c) {
    auto& files = catalogues[c]->Files;
    std::sort(files.begin(), files.end(),
              [](const FileRecord& a, const FileRecord& b) { return a.Offset < b.Offset; });
  });
  SingleResult result;
  for (std::uint32_t c = 0; c < catalogues.size(); ++c) {
    const Catalogue& catalogue = *catalogues[c];
    for (const FileRecord& file : catalogue.Files) {
      if (!IsSingle(file)) continue;
      const std::uint32_t disc = catalogue.DiscOf(file.Place);
      if (result.Discs.empty() || result.Discs.back().Catalogue != c ||
          result.Discs.back().Disc != disc) {
        result.Discs.push_back(DiscTotal{c, disc});
      }
      result.Discs.back().Files += 1;
      result.Discs.back().Bytes += file.Size;
      result.Files += 1;
      result.Bytes += file.Size;
    }
  }
  return result;
}

std::vector<DiscTotal> DiscsAtRisk(const SingleResult& result) {
  std::vector<DiscTotal> discs = result.Discs;
  // The sort is stable, so discs equal in bytes and files keep their catalogue and disc order.
  std::stable_sort(discs.begin(), discs.end(), [](const DiscTotal& a, const DiscTotal& b) {
    if (a.Bytes != b.Bytes) return a.Bytes > b.Bytes;
    return a.Files > b.Files;
  });
  return discs;
}

// Meaningful only after FindSingles, as before it Hash still holds a fingerprint; the indexes are
// those of the restored file order.
std::vector<Ref> SingleFiles(const Catalogues& catalogues) {
  std::vector<Ref> refs;
  for (std::uint32_t c = 0; c < catalogues.size(); ++c) {
    const auto& files = catalogues[c]->Files;
    for (std::uint32_t f = 0; f < files.size(); ++f) {
      if (IsSingle(files[f])) refs.push_back(Ref{c, f});
    }
  }
  return refs;
}

// ---- Identical folders -------------------------------------------------------------

std::vector<FolderGroup> FindSameFolders(const Catalogues& catalogues) {
  struct Entry {
    std::uint64_t Fingerprint, Bytes, Files;
    FolderRef Folder;
  };
  std::vector<Entry> entries;
  for (std::uint32_t c = 0; c < catalogues.size(); ++c) {
    const Catalogue& catalogue = *catalogues[c];
    for (std::uint32_t p = 0; p < catalogue.Contents.size(); ++p) {
      const Content& content = catalogue.Contents[p];
      // A place without a parent is a disc root. Leaving roots out also means that every folder
      // entered here has a parent to look up further down.
      if (catalogue.Places[p].Parent == kNoPlace || content.Files == 0) continue;
      entries.push_back(Entry{content.Fingerprint, content.Bytes, content.Files, {c, p}});
    }
  }
  const auto key = [](const Entry& e) { return std::tie(e.Fingerprint, e.Bytes, e.Files); };
  // Brings equal contents side by side, so one pass finds the groups; the catalogue and place fix
  // the order of the copies in each.
  std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
    if (key(a) != key(b)) return key(a) < key(b);
    return std::tie(a.Folder.Catalogue, a.Folder.Place) <
           std::tie(b.Folder.Catalogue, b.Folder.Place);
  });

  // The group of every folder that has copies.
  constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  std::vector<std::vector<std::uint32_t>> groupOf(catalogues.size());
  for (std::uint32_t c = 0; c < catalogues.size(); ++c) {
    groupOf[c].assign(catalogues[c]->Contents.size(), kNone);
  }
  std::vector<FolderGroup> groups;
  for (std::size_t i = 0; i < entries.size();) {
    std::size_t j = i + 1;
    while (j < entries.size() && key(entries[j]) == key(entries[i])) ++j;
    if (j - i >= 2) {
      // Three copies of 100 bytes waste 100 * (3 - 1) = 200 bytes.
      FolderGroup group{entries[i].Bytes, entries[i].Files, entries[i].Bytes * (j - i - 1), {}};
      for (std::size_t k = i; k < j; ++k) {
        group.Copies.push_back(entries[k].Folder);
        // The number is the position this group is about to take in `groups`, so it must be noted
        // before the push.
        groupOf[entries[k].Folder.Catalogue][entries[k].Folder.Place] =
            static_cast<std::uint32_t>(groups.size());
      }
      groups.push_back(std::move(group));
    }
    i = j;
  }
  entries = {};

  // A group whose copies all sit in copies of one other group is shown by that group.
  std::vector<FolderGroup> highest;
  for (FolderGroup& group : groups) {
    std::uint32_t parentGroup = kNone;
    bool covered = true;
    for (const FolderRef& copy : group.Copies) {
      const std::uint32_t parent = catalogues[copy.Catalogue]->Places[copy.Place].Parent;
      const std::uint32_t g = groupOf[copy.Catalogue][parent];
      // One copy under a folder that has no copies, or under a different group than the others, is
      // enough to keep the group. If Sub lies in both copies of Photos it is left out; a third Sub
      // in an uncopied folder brings back the whole group with all three copies.
      if (g == kNone || (parentGroup != kNone && g != parentGroup)) {
        covered = false;
        break;
      }
      parentGroup = g;
    }
    // Moving the group out is fine here, as the numbers in groupOf are only compared with each
    // other and `groups` isn't looked up by them again.
    if (!covered) highest.push_back(std::move(group));
  }
  // Stable, so groups equal in extra bytes and files stay in the order of their fingerprints and
  // the list is the same on each run.
  std::stable_sort(highest.begin(), highest.end(), [](const FolderGroup& a, const FolderGroup& b) {
    if (a.ExtraBytes != b.ExtraBytes) return a.ExtraBytes > b.ExtraBytes;
    return a.Files > b.Files;
  });
  return highest;
}

}  // namespace kvb::across
