// What changed between two catalogues of the same discs: discs are matched
// by name (or number), then files and folders by their path within the disc.
// A file that left one folder and turned up in another with the same name,
// size and stamp is a move, not a removal and an addition.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "across/catalogue.h"

namespace kvb::across {

enum class ChangeKind : std::uint8_t {
  RemovedDisc,
  AddedDisc,
  RemovedFolder,
  AddedFolder,
  Removed,
  Added,
  Changed,  // same path, other size or stamp
  Moved,    // same name, size and stamp, other folder
};

struct Change {
  ChangeKind Kind;
  std::uint32_t Pair;  // into DiffResult::Discs
  // Indexes into the old and the new catalogue: Files for files, Places for
  // folders, Discs for discs; kNoPlace on the side where it is missing.
  std::uint32_t Old;
  std::uint32_t New;
};

// One disc of either side (or both, when matched) with its counts.
struct DiscPair {
  std::uint32_t Old = kNoPlace;  // index into Discs of each side
  std::uint32_t New = kNoPlace;
  std::uint64_t Added = 0, AddedBytes = 0;
  std::uint64_t Removed = 0, RemovedBytes = 0;
  std::uint64_t Changed = 0, ChangedOldBytes = 0, ChangedNewBytes = 0;
  std::uint64_t Moved = 0, MovedBytes = 0;
  std::uint64_t AddedFolders = 0, RemovedFolders = 0;
};

struct DiffResult {
  // Matched discs in the old catalogue's order with removed ones among them,
  // then added discs in the new catalogue's order.
  std::vector<DiscPair> Discs;
  // By disc as above; within a disc: folders removed, added, files removed,
  // added, changed, moved, each in file order.
  std::vector<Change> Changes;
};

// Loads both catalogues (on two threads) for Diff.
void LoadForDiff(const std::string& oldPath, const std::string& newPath,
                 std::unique_ptr<Catalogue>& oldCatalogue,
                 std::unique_ptr<Catalogue>& newCatalogue);

// The changes from `before` to `after`, both loaded by LoadForDiff. Files
// and folders before any disc take no part.
DiffResult Diff(const Catalogue& before, const Catalogue& after, bool byNumber);

}  // namespace kvb::across
