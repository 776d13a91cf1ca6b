// The explorer's questions over several open catalogues (copies, what only
// one disc holds, identical folders, what changed since an older catalogue),
// answered by the same code as kvbdups and kvbdiff (across/) and free of the
// toolkit: a window runs them on a worker thread and shows the answer.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "across/changes.h"
#include "across/copies.h"
#include "explore/catalogue.h"

namespace kvb::explore {

enum class CopiesQuestion { Copies, OnlyHere, SameFolders };

// How far an answer has come, read by the window while a worker fills it.
struct AcrossProgress {
  std::atomic<int> Loaded{0};         // catalogues read so far
  std::atomic<bool> Grouping{false};  // all read; the keys are being merged
  std::atomic<bool> Cancel{false};    // set by the window: stop after the reading
};

// An answer with the catalogues it points into; they stay open (read-only)
// while the answer lives.
struct CopiesAnswer {
  CopiesQuestion Question = CopiesQuestion::Copies;
  across::KeyRules Rules;
  across::Catalogues Catalogues;
  across::CopyResult Copies;              // Question Copies
  across::SingleResult Singles;           // Question OnlyHere, discs in file order
  std::vector<across::DiscTotal> AtRisk;  // the same discs, least affordable loss first
  std::vector<std::vector<std::uint32_t>> AtRiskFiles;  // per AtRisk disc: its single files
  std::vector<across::FolderGroup> Folders;             // Question SameFolders
  std::vector<std::string> Problems;  // "a.kvb: damaged record at offset ...", for a person
};

// Reads `paths` with `rules` and answers `question`. Runs on any thread;
// `progress` (may be null) is updated as it goes. Null when cancelled.
std::unique_ptr<CopiesAnswer> AnswerCopies(const std::vector<std::string>& paths,
                                           CopiesQuestion question, const across::KeyRules& rules,
                                           AcrossProgress* progress = nullptr);

// What changed from `oldPath` to `newPath`, with both catalogues.
struct ChangesAnswer {
  std::unique_ptr<across::Catalogue> Before, After;
  across::DiffResult Result;
  // The discs with any change, in the result's order, and their run of Result.Changes.
  struct ChangedDisc {
    std::uint32_t Pair;
    std::uint32_t First, End;
  };
  std::vector<ChangedDisc> Changed;
  std::vector<std::string> Problems;  // as CopiesAnswer's
  bool Usable = false;                // both were read (the result is empty otherwise)
};
std::unique_ptr<ChangesAnswer> AnswerChanges(const std::string& oldPath,
                                             const std::string& newPath);

// The node of `shown` (the same catalogue, as the explorer's tree holds it)
// for `place` of `records`: the node at the same record offset, of the same
// kind and name; kNoNode when there is none (the file changed between the reads).
std::uint32_t ShownNode(const Catalogue& shown, const across::Catalogue& records,
                        std::uint32_t place);

}  // namespace kvb::explore
