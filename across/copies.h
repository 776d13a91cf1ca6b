// Copies across catalogues: files that share a key (name and size by default),
// files whose key occurs only once, and folders whose whole content is the
// same. Catalogues are first loaded and sorted by key (LoadForKeys), then
// merged, so no index beyond the per-file records is built.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "across/catalogue.h"

namespace kvb::across {

// What makes two files copies of each other.
struct KeyRules {
  bool Case = false;                    // names compared byte for byte (else letter case ignored)
  bool Stamp = false;                   // the stamps must be equal too
  bool SizeOnly = false;                // the size alone, for files of at least MinSize
  std::uint32_t MinSize = 1024 * 1024;  // only with SizeOnly
  bool Empty = false;                   // zero-byte files take part
  bool Folders = false;                 // fingerprint folder contents too (for SameFolders)
};

// Loads and sorts every catalogue for the key rules, two at a time;
// `loaded` as LoadAll has it.
Catalogues LoadForKeys(const std::vector<std::string>& paths, const KeyRules& rules,
                       const std::function<void(std::size_t done)>& loaded = {});

// A file, by catalogue and index into its Files.
struct Ref {
  std::uint32_t Catalogue;
  std::uint32_t File;
};

// The keys are merged in this many parts, each a range of keys on a thread
// of its own (part 0 the lowest keys).
inline constexpr std::size_t kKeyParts = 2;

// Calls `onGroup(part, refs, count)` once for every distinct key, with all
// files of that key in catalogue order and, within a catalogue, in file
// order. The parts run at the same time; within a part the keys come in key
// order, and every key of a part is below every key of the next.
// Names meet by their 64-bit fingerprint (with the size, and the stamp when it
// counts): reading every name back to compare it would cost a random read of
// the mapping per file, and two different names of one size sharing a
// fingerprint is far less likely than a failing disc.
void ForEachKey(
    const Catalogues& catalogues, const KeyRules& rules,
    const std::function<void(std::size_t part, const Ref* refs, std::size_t count)>& onGroup);

// ---- Copies -------------------------------------------------------------------

struct CopyGroup {
  std::uint64_t ExtraBytes;  // what the copies beyond the first take
  std::uint32_t First;       // into CopyResult::Refs
  std::uint32_t Count;       // copies, at least 2
};

struct CopyResult {
  std::vector<CopyGroup> Groups;  // most extra bytes first
  // Refs of every group's copies, packed: a global file number, see Unpack.
  std::vector<std::uint32_t> Refs;
  std::vector<std::uint32_t> Bases;  // first global number of each catalogue
  std::uint64_t Copies = 0;          // all copies of all groups
  std::uint64_t ExtraBytes = 0;
  Ref Unpack(std::uint32_t global) const;
};

// Groups of files that occur more than once. Ties in extra bytes: larger
// files first, then by key in a fixed order.
CopyResult FindCopies(const Catalogues& catalogues, const KeyRules& rules);

// ---- Single copies ----------------------------------------------------------------

struct DiscTotal {
  std::uint32_t Catalogue;
  std::uint32_t Disc;  // index into the catalogue's Discs; kNoPlace: files before any disc
  std::uint64_t Files = 0;
  std::uint64_t Bytes = 0;
};

// After FindSingles every file record's Hash holds this mark (1: no second
// copy, 0: copies or left out) and each catalogue's files stand in file order again.
inline bool IsSingle(const FileRecord& file) { return file.Hash == 1; }

struct SingleResult {
  std::vector<DiscTotal> Discs;  // discs holding any single copy, in catalogue and disc order
  std::uint64_t Files = 0;
  std::uint64_t Bytes = 0;
};

// Files whose key occurs exactly once across all catalogues (loaded by
// LoadForKeys). Marks them in place instead of listing them, so a single copy
// costs no memory beyond its record; the fingerprints are spent afterwards.
SingleResult FindSingles(const Catalogues& catalogues, const KeyRules& rules);

// The discs of `result` with the ones a user can least afford to lose first:
// most bytes held nowhere else, then most such files, then catalogue and disc order.
std::vector<DiscTotal> DiscsAtRisk(const SingleResult& result);

// The marked files, in catalogue order and file order (for callers that want a list).
std::vector<Ref> SingleFiles(const Catalogues& catalogues);

// ---- Identical folders -------------------------------------------------------------

struct FolderRef {
  std::uint32_t Catalogue;
  std::uint32_t Place;
};

struct FolderGroup {
  std::uint64_t Bytes;       // below each copy
  std::uint64_t Files;       // below each copy
  std::uint64_t ExtraBytes;  // Bytes times the copies beyond the first
  std::vector<FolderRef> Copies;
};

// Folders (not disc roots) holding at least one file whose content is the
// same, reported at the highest level only: a group whose copies all lie
// inside copies of one larger identical group is left out. Needs catalogues
// loaded with KeyRules::Folders. Most extra bytes first.
std::vector<FolderGroup> FindSameFolders(const Catalogues& catalogues);

}  // namespace kvb::across
