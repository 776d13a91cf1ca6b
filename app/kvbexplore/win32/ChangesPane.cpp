/*
 * Compares an older catalogue from disk with one open in the window and lists the changes disc by
 * disc. Compare checks that it can start, notes the names and the tree row, and hands two paths to
 * the worker, which writes only result_. Finished then moves that answer into the rows and sums it
 * up in the status line. Reveal goes from a row back to the tree, which may have changed in the
 * meantime, so it checks the catalogue's path again before it uses the noted row.
 */
#include "app/kvbexplore/win32/ChangesPane.h"

#include <commdlg.h>

#include "app/kvbexplore/win32/ExplorerWindow.h"

namespace kvb::win32 {

namespace {

constexpr int kCompare = 1;
const int kWidths[explore::ChangesRows::kColumns] = {260, 330, 130, 260};

// The part after the last slash of either kind: "C:\x\old.kvb" gives "old.kvb", and a path without
// a slash is kept whole.
std::string NameOf(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return Utf8Of(slash == std::wstring::npos ? path : path.substr(slash + 1));
}

}  // namespace

ChangesPane::ChangesPane(ExplorerWindow& owner, HWND parent) : AcrossPane(owner, parent) {
  Make(parent, explore::ChangesRows::kColumns);
  compare_ = AddControl(L"BUTTON", L"Compare with...", BS_PUSHBUTTON, kCompare, 120);
  ShowStatus("Compare with... shows what changed since an older catalogue.");
}

// The worker writes to result_, a member of this class, so it has to end before the members are
// destroyed. Joining in the base class's destructor would be too late.
ChangesPane::~ChangesPane() { JoinWorker(); }

int ChangesPane::ColumnWidth(int column) const { return kWidths[column]; }

std::string ChangesPane::Text(std::size_t top, std::size_t child, int column) const {
  // A list view's row spans no columns: the disc's label, then its summary.
  if (child == explore::kTopRow && column == explore::ChangesRows::kWhat)
    return rows_.DiscLabel(top);
  return rows_.Text(top, child, column);
}

bool ChangesPane::Compare(const std::wstring& oldPath, int newCatalogue) {
  if (Busy()) {
    ShowStatus("Cannot compare " + NameOf(oldPath) +
               " yet: the comparison under way must end first.");
    return false;
  }
  const explore::TreeRows& tree = owner_.Rows();
  if (newCatalogue < 0 || static_cast<std::size_t>(newCatalogue) >= tree.CatalogueCount()) {
    ShowStatus("Open the newer catalogue first, then compare it with an older one.");
    return false;
  }
  // The paths are copied out of the tree here and captured by value, so the worker never reads the
  // tree, which may change while it runs.
  const std::string before = Utf8Of(oldPath);
  const std::string after = tree.CatalogueAt(newCatalogue).Path();
  // Kept apart from newCatalogue_ until the answer proves usable, so a failed comparison does not
  // change the tree row that belongs to the rows still shown.
  pendingCatalogue_ = newCatalogue;
  oldName_ = NameOf(oldPath);
  newName_ = NameOf(Wide(after));
  ::EnableWindow(compare_, FALSE);
  ShowProgress(0, 1);
  ShowStatus("Comparing " + oldName_ + " with " + newName_ + "...");
  Run([this, before, after] { result_ = explore::AnswerChanges(before, after); });
  return true;
}

void ChangesPane::CompareDialog() {
  const int selected = owner_.ShownCatalogue() >= 0 ? owner_.ShownCatalogue() : 0;
  if (owner_.Rows().CatalogueCount() == 0) {
    ShowStatus("Open the newer catalogue first, then compare it with an older one.");
    return;
  }
  wchar_t file[MAX_PATH] = L"";
  const std::wstring title =
      L"Compare " + Wide(owner_.Rows().CatalogueAt(selected).Path()) + L" with an older catalogue";
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner_.Window();
  // The filter list ends with two zeros: the one written here and the one that closes the literal.
  dialog.lpstrFilter = L"Catalogues (*.kvb)\0*.kvb\0All files (*.*)\0*.*\0";
  dialog.lpstrFile = file;
  dialog.nMaxFile = MAX_PATH;
  dialog.lpstrTitle = title.c_str();
  // Without OFN_NOCHANGEDIR the dialog could change the process's current folder, and relative
  // paths would then point elsewhere.
  dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
  if (::GetOpenFileNameW(&dialog)) Compare(file, selected);
}

void ChangesPane::Finished() {
  std::unique_ptr<explore::ChangesAnswer> answer = std::move(result_);
  ::EnableWindow(compare_, TRUE);
  ShowProgress(0, 0);
  std::string problems;
  // Each problem brings its own "; " in front, so the text can follow directly on either status
  // line and is empty when there was none.
  for (const std::string& problem : answer->Problems) problems += "; " + problem;
  // Leaves before Reset, so the rows of an earlier comparison stay.
  if (!answer->Usable) {
    ShowStatus("Cannot compare" + problems);
    return;
  }
  newCatalogue_ = pendingCatalogue_;
  // Both counts are read before the answer is moved into rows_; after that the local pointer is
  // null.
  const std::size_t changed = answer->Changed.size(), discs = answer->Result.Discs.size();
  rows_.Reset(std::move(answer));
  total_ = rows_.Total();
  ShowStatus(oldName_ + " -> " + newName_ + ": " + std::to_string(changed) + " of " +
             std::to_string(discs) + (discs == 1 ? " disc changed" : " discs changed") +
             (problems.empty() ? "" : problems + " (compared up to there)") + ". " + total_);
  // Up to 20 changed discs all start open; from 21 on they all start closed, which keeps a long
  // list easy to survey.
  ShowRows(changed <= 20 ? changed : 0);
}

void ChangesPane::Reveal(std::size_t top, std::size_t child) {
  const explore::ChangesAnswer* answer = rows_.Answer();
  const across::Change* change = rows_.ChangeAt(top, child);
  if (change == nullptr) return;
  explore::AcrossPlace place;
  // A removed file has no place in the newer catalogue, the only one of the two that the tree is
  // sure to have had open.
  if (!rows_.PlaceOf(top, child, place)) {
    ShowStatus("That was removed: only " + oldName_ + " holds it.");
    return;
  }
  const explore::TreeRows& tree = owner_.Rows();
  explore::RowRef ref;
  // Catalogues may have been closed since, so the row must still exist and still hold the same
  // path. Otherwise ref keeps its negative catalogue and the status line asks for a new
  // comparison.
  if (newCatalogue_ >= 0 && static_cast<std::size_t>(newCatalogue_) < tree.CatalogueCount() &&
      tree.CatalogueAt(newCatalogue_).Path() == answer->After->Path()) {
    ref = explore::ShownRow(tree.CatalogueAt(newCatalogue_), newCatalogue_, *answer->After, place);
  }
  if (ref.Catalogue < 0 || !owner_.RevealInTree(ref)) {
    ShowStatus(newName_ + " changed since it was compared: compare again.");
    return;
  }
}

void ChangesPane::Command(int id, int, HWND) {
  if (id == kCompare) CompareDialog();
}

}  // namespace kvb::win32
