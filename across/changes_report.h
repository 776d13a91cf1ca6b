// The report of what changed between two catalogues, as kvbdiff gives it
// and kvbcat update shows it: per changed disc its changes and a summary,
// then the total; text for people, JSON Lines or CSV.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "across/changes.h"
#include "rows/Rows.h"

namespace kvb::across {

// Writes the report of `result` (Diff(before, after)) to `out`; `terminal`
// escapes control bytes in names.
void WriteChanges(const Catalogue& before, const Catalogue& after, const DiffResult& result,
                  RowForm form, std::FILE* out, bool terminal);

// ---- The pieces of the report, for the explorer's view of the same changes ----

inline bool IsFileChange(ChangeKind kind) {
  return kind == ChangeKind::Removed || kind == ChangeKind::Added || kind == ChangeKind::Changed ||
         kind == ChangeKind::Moved;
}
inline bool IsFolderChange(ChangeKind kind) {
  return kind == ChangeKind::RemovedFolder || kind == ChangeKind::AddedFolder;
}

// The name scripts know a kind by: "removed_disc", "added", "moved", ...
const char* KindName(ChangeKind kind);

// What a change names, as recorded (1252): the path within the disc (the old
// one of a move, none for a whole disc), the new path of a move, and the size
// and stamp of each side that has the file.
struct ChangeFacts {
  std::string Path;
  std::string NewPath;
  std::optional<std::uint32_t> OldSize, NewSize, OldStamp, NewStamp;
};
ChangeFacts FactsOf(const Catalogue& before, const Catalogue& after, const Change& change,
                    PathCache& beforePaths, PathCache& afterPaths);

// "Photos -> Pictures (disc 2 -> 3)"; `shown` turns a recorded name into the reader's text.
std::string DiscLabel(const Catalogue& before, const Catalogue& after, const DiscPair& pair,
                      const std::function<std::string(std::string_view)>& shown);

// "3 files added (1.17 Kb); 1 folder removed": a pair's counts as the report
// words them for people, leaving out what is zero; "no changes" when all are.
std::string ChangeCounts(const DiscPair& pair);

// The counts of every disc pair summed, and the discs added and removed.
struct ChangeTotal {
  DiscPair Sums;
  std::uint64_t AddedDiscs = 0;
  std::uint64_t RemovedDiscs = 0;
};
ChangeTotal TotalOf(const DiffResult& result);
// The total in words as ChangeCounts, with the discs added and removed.
std::string TotalCounts(const ChangeTotal& total);

}  // namespace kvb::across
