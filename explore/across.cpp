/*
 * Loads catalogues through across, puts one question to them and adds the indexes a view needs to
 * get from a disc to its files or changes. Each answer owns the catalogues it was computed from,
 * since its results are indexes into them. Loading problems are kept as text and do not stop a
 * copies answer, while a comparison goes no further unless both sides are usable. ShownNode leads
 * back from a place in these catalogues to a node of the explorer's own tree.
 */
#include "explore/across.h"

namespace kvb::explore {

namespace {

void NoteProblems(const across::Catalogue& catalogue, std::vector<std::string>& problems) {
  const std::string problem = across::LoadProblem(catalogue);
  if (!problem.empty()) problems.push_back(catalogue.Path() + ": " + problem);
}

}  // namespace

std::unique_ptr<CopiesAnswer> AnswerCopies(const std::vector<std::string>& paths,
                                           CopiesQuestion question, const across::KeyRules& rules,
                                           AcrossProgress* progress) {
  auto answer = std::make_unique<CopiesAnswer>();
  answer->Question = question;
  answer->Rules = rules;
  // The question decides the Folders rule, whatever the caller passed. It must be set before
  // LoadForKeys, which is given these rules.
  answer->Rules.Folders = question == CopiesQuestion::SameFolders;
  answer->Catalogues = across::LoadForKeys(paths, answer->Rules, [progress](std::size_t done) {
    if (progress != nullptr) progress->Loaded = static_cast<int>(done);
  });
  if (progress != nullptr) {
    // Cancel is looked at once, here: set during the loading, it takes effect when LoadForKeys
    // returns; set later, it does not stop the grouping.
    if (progress->Cancel.load()) return nullptr;
    progress->Grouping = true;
  }
  for (const auto& catalogue : answer->Catalogues) NoteProblems(*catalogue, answer->Problems);
  const across::Catalogues& catalogues = answer->Catalogues;
  switch (question) {
    case CopiesQuestion::Copies:
      answer->Copies = across::FindCopies(catalogues, answer->Rules);
      break;
    case CopiesQuestion::OnlyHere: {
      answer->Singles = across::FindSingles(catalogues, answer->Rules);
      answer->AtRisk = across::DiscsAtRisk(answer->Singles);
      // Where each disc's files stand in AtRisk, then one pass over the marks.
      std::vector<std::vector<std::uint32_t>> slot(catalogues.size());
      for (std::uint32_t i = 0; i < answer->AtRisk.size(); ++i) {
        const across::DiscTotal& disc = answer->AtRisk[i];
        auto& slots = slot[disc.Catalogue];
        // kNoPlace (files before any disc) takes the slot past the discs.
        const std::size_t at =
            disc.Disc == across::kNoPlace ? catalogues[disc.Catalogue]->Discs.size() : disc.Disc;
        // One slot per disc plus one: with 3 discs, slots 0 to 2 are theirs and slot 3 takes the
        // files outside any disc. A catalogue with nothing in AtRisk keeps an empty vector.
        if (slots.empty()) slots.assign(catalogues[disc.Catalogue]->Discs.size() + 1, 0);
        slots[at] = i;
      }
      answer->AtRiskFiles.resize(answer->AtRisk.size());
      for (std::uint32_t c = 0; c < catalogues.size(); ++c) {
        const across::Catalogue& catalogue = *catalogues[c];
        for (std::uint32_t f = 0; f < catalogue.Files.size(); ++f) {
          const across::FileRecord& file = catalogue.Files[f];
          if (!across::IsSingle(file)) continue;
          const std::uint32_t disc = catalogue.DiscOf(file.Place);
          const std::size_t at = disc == across::kNoPlace ? catalogue.Discs.size() : disc;
          // Counts on AtRisk naming every disc that holds a single file, as only those were given
          // a slot above. Files are visited by rising index, so each list keeps the order of
          // Files.
          answer->AtRiskFiles[slot[c][at]].push_back(f);
        }
      }
      break;
    }
    case CopiesQuestion::SameFolders:
      answer->Folders = across::FindSameFolders(catalogues);
      break;
  }
  return answer;
}

std::unique_ptr<ChangesAnswer> AnswerChanges(const std::string& oldPath,
                                             const std::string& newPath) {
  auto answer = std::make_unique<ChangesAnswer>();
  across::LoadForDiff(oldPath, newPath, answer->Before, answer->After);
  NoteProblems(*answer->Before, answer->Problems);
  NoteProblems(*answer->After, answer->Problems);
  // Against a catalogue that could not be read every disc would look added or removed.
  answer->Usable = answer->Before->End().Usable() && answer->After->End().Usable();
  if (!answer->Usable) return answer;
  answer->Result = across::Diff(*answer->Before, *answer->After, false);
  const auto& changes = answer->Result.Changes;
  // Changes of one Pair must lie side by side, as each run becomes one ChangedDisc, End being one
  // past its last change: Pairs 0, 0, 2 give {0, 0, 2} and {2, 2, 3}.
  for (std::uint32_t i = 0; i < changes.size();) {
    std::uint32_t end = i + 1;
    while (end < changes.size() && changes[end].Pair == changes[i].Pair) ++end;
    answer->Changed.push_back({changes[i].Pair, i, end});
    i = end;
  }
  return answer;
}

std::uint32_t ShownNode(const Catalogue& shown, const across::Catalogue& records,
                        std::uint32_t place) {
  if (place == across::kNoPlace || place >= records.Places.size()) return kNoNode;
  const across::Place& at = records.Places[place];
  const std::uint32_t node = shown.NodeAt(at.Offset);
  if (node == kNoNode) return kNoNode;
  // A record at the same offset of a file that changed meanwhile need not be
  // the same folder: the kind and the name must agree too.
  const bool disc = at.Parent == across::kNoPlace;
  if (disc != shown.IsDisc(node)) return kNoNode;
  // Discs are matched by offset and kind alone; their names are not compared.
  if (!disc && shown.NodeName(node) != records.PlaceName(place)) return kNoNode;
  return node;
}

}  // namespace kvb::explore
