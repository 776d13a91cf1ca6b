// The explorer's commands that change catalogues (new catalogue, add,
// re-catalogue, rename and remove a disc, undo), run by explore/'s
// ChangeWork on a worker thread, with their progress and outcome in a bar
// above the tabs; the catalogue is then read again, keeping what was open.
#include "app/kvbexplore/win32/ExplorerWindow.h"

#include <commdlg.h>

#include <cwchar>

#include "app/kvbexplore/win32/Dialogs.h"
#include "app/kvbexplore/win32/ExplorerIds.h"
#include "cataloguer/catalogue_folder.h"
#include "text/Cp1252.h"

namespace kvb::win32 {

using explore::kNoNode;

namespace {

// Removes all trailing separators, not just one. Strings of three characters or fewer come back as
// they are, so back() is never called on an empty string.
std::wstring WithoutTrailingSlash(std::wstring folder) {
  // "C:\photos\" is the folder "photos"; a drive's root keeps its separator.
  while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  return folder;
}

}  // namespace

// AskAddDisc passes this to AskText as the note, so it runs again after each edit of the name and
// must stay quick.
std::wstring AddDiscNote(const std::wstring& name) {
  // A catalogue keeps names in code page 1252: what it cannot spell is said
  // before the disc is added, not after.
  std::size_t lost = 0;
  // Utf8ToCp1252 counts the characters it could not convert in `lost`. The stored form is
  // converted back for the message, so the user sees the name as the catalogue will hold it; with
  // one such character the text says "one character", with two "2 characters".
  const std::string stored = Utf8ToCp1252(Utf8Of(name), &lost);
  if (lost == 0) return {};
  return L"Catalogues keep names in code page 1252, which has no letter for " +
         std::wstring(lost == 1 ? L"one character" : Wide(std::to_string(lost) + " characters")) +
         L" of this name: it will be stored as \"" + Wide(Cp1252ToUtf8(stored)) + L"\".";
}

// An index out of range gives an empty path, which CanUndo, Undo, WhyNot and their redo twins test
// as "no catalogue".
std::string ExplorerWindow::CataloguePath(int i) const {
  if (i < 0 || static_cast<std::size_t>(i) >= rows_.CatalogueCount()) return {};
  return rows_.CatalogueAt(i).Path();
}

// A row past the end means that nothing is selected. The -1 is passed on as it is, and Refuse
// turns it into a message.
int ExplorerWindow::SelectedCatalogue() const {
  const std::size_t row = SelectedRow();
  return row < rows_.Size() ? rows_.At(row).Ref.Catalogue : -1;
}

// A file's or folder's row gives the disc it lies on, so callers that need the disc's own row must
// check for it, as AskRemoveDisc does. The 0 stands for no disc: nothing selected, a row without a
// node, or an orphan.
std::uint32_t ExplorerWindow::SelectedDisc() const {
  const std::size_t row = SelectedRow();
  if (row >= rows_.Size()) return 0;
  const explore::RowRef& ref = rows_.At(row).Ref;
  if (ref.Node == kNoNode) return 0;
  const explore::Catalogue& c = rows_.CatalogueAt(ref.Catalogue);
  const std::uint32_t disc = c.DiscOf(ref.Node);
  return c.IsOrphan(disc) ? 0 : c.DiscNumber(disc);
}

std::uint32_t ExplorerWindow::DiscNumberOf(int i, const std::string& reference) const {
  if (i < 0 || static_cast<std::size_t>(i) >= rows_.CatalogueCount()) return 0;
  return explore::DiscNumberOf(rows_.CatalogueAt(i), reference);
}

// True means that the command must stop and the reason is already in the bar, so callers just
// return. Passing also proves that `i` is in range for rows_.CatalogueAt. Refuse("rename", -1)
// shows "Cannot rename: no catalogue is selected".
bool ExplorerWindow::Refuse(const std::string& verb, int i) {
  std::string why;
  if (i < 0 || static_cast<std::size_t>(i) >= rows_.CatalogueCount()) {
    why = "no catalogue is selected";
  } else {
    why = explore::ReadOnlyReason(CataloguePath(i), session_->Lost(i));
  }
  if (why.empty()) return false;
  ShowChange(ChangeState::kFailed, "Cannot " + verb + ": " + why);
  return true;
}

// The catalogue is checked first, so its reason is the one shown when the disc is missing too.
bool ExplorerWindow::RefuseDisc(const std::string& verb, int i, std::uint32_t disc) {
  if (Refuse(verb, i)) return true;
  if (disc != 0) return false;
  ShowChange(ChangeState::kFailed, "Cannot " + verb + ": select a disc first");
  return true;
}

// The work's Start returns an empty string when the change has begun and otherwise the reason for
// refusing it, which Started shows.
bool ExplorerWindow::StartChange(const std::string& catalogue, const explore::DiscChange& change) {
  return Started(changing_->Start(catalogue, change.What, change.Work, change.Undoable));
}

// Common end of StartChange, Undo and Redo. True says that the change has begun, not that it
// succeeded; its outcome comes through ChangeEnded, which also stops the timer started here.
bool ExplorerWindow::Started(const std::string& refused) {
  if (!refused.empty()) {
    ShowChange(ChangeState::kFailed, refused);
    return false;
  }
  ShowChange(ChangeState::kRunning, changing_->ProgressText());
  ::SetTimer(window_, kChangeTimer, 200, nullptr);
  ShowProgress(Busy());
  return true;
}

// Takes a path where the other commands take an index, since the catalogue is not open yet. For
// the same reason there is no Refuse call.
bool ExplorerWindow::NewCatalogue(const std::wstring& path, const std::wstring& folder,
                                  const std::wstring& name) {
  return StartChange(Utf8Of(path),
                     explore::NewCatalogueChange(Utf8Of(path), Utf8Of(WithoutTrailingSlash(folder)),
                                                 Utf8Of(name)));
}

// Checks again although AskAddDisc has done so, because DropFolder comes here directly.
bool ExplorerWindow::AddDisc(int i, const std::wstring& folder, const std::wstring& name) {
  if (Refuse("add " + Utf8Of(folder), i)) return false;
  return StartChange(
      CataloguePath(i),
      explore::AddDiscChange(CataloguePath(i), Utf8Of(WithoutTrailingSlash(folder)), Utf8Of(name)));
}

// Starts the comparison only; writing waits for ApplyPreview. A disc number that the catalogue
// does not hold ends in false without a message.
bool ExplorerWindow::PreviewRecatalogue(int i, std::uint32_t disc, const std::wstring& folder) {
  if (Refuse("re-catalogue", i)) return false;
  const explore::Catalogue& c = rows_.CatalogueAt(i);
  if (explore::DiscNode(c, disc) == kNoNode) return false;
  const std::string from = Utf8Of(WithoutTrailingSlash(folder));
  if (!StartChange(c.Path(), explore::PreviewRecatalogueChange(c, disc, from))) return false;
  // Recorded only once the work has started, so a refused start leaves the earlier record alone.
  // ChangeEnded takes the folder from it for the report, and ApplyPreview repeats the change with
  // the same three values.
  previewed_ = {c.Path(), disc, from};
  return true;
}

// Runs the change that was previewed, from previewed_ and not from the present selection, which
// may have moved while the box was open.
bool ExplorerWindow::ApplyPreview() {
  if (previewed_.Catalogue.empty()) return false;
  // Copied and cleared before anything starts, so a second Apply finds an empty record and does
  // nothing.
  const Previewed previewed = previewed_;
  previewed_ = {};
  preview_->Hide();
  // The box is not modal, so the list of catalogues may have changed since the preview. The path
  // finds the right one where a remembered index could point to another; if it is no longer open,
  // nothing is written.
  for (std::size_t i = 0; i < rows_.CatalogueCount(); ++i) {
    const explore::Catalogue& c = rows_.CatalogueAt(static_cast<int>(i));
    if (c.Path() != previewed.Catalogue) continue;
    // Checked afresh, as the catalogue may have become read-only since the preview.
    if (Refuse("re-catalogue", static_cast<int>(i))) return false;
    return StartChange(c.Path(), explore::RecatalogueChange(c, previewed.Disc, previewed.Folder));
  }
  return false;
}

bool ExplorerWindow::RenameDisc(int i, std::uint32_t disc, const std::wstring& name) {
  if (Refuse("rename", i)) return false;
  const explore::Catalogue& c = rows_.CatalogueAt(i);
  if (explore::DiscNode(c, disc) == kNoNode) return false;
  return StartChange(c.Path(), explore::RenameDiscChange(c, disc, Utf8Of(name)));
}

// Removes without asking; the question is put by AskRemoveDisc.
bool ExplorerWindow::RemoveDisc(int i, std::uint32_t disc) {
  if (Refuse("remove", i)) return false;
  const explore::Catalogue& c = rows_.CatalogueAt(i);
  if (explore::DiscNode(c, disc) == kNoNode) return false;
  return StartChange(c.Path(), explore::RemoveDiscChange(c, disc));
}

// False while a change runs, which greys the menu item. Undo itself leaves that test out, so that
// the user gets the work's reason and not "Nothing to undo".
bool ExplorerWindow::CanUndo(int i) const {
  return !CataloguePath(i).empty() && changing_->CanUndo(CataloguePath(i)) && !Changing();
}

bool ExplorerWindow::CanRedo(int i) const {
  return !CataloguePath(i).empty() && changing_->CanRedo(CataloguePath(i)) && !Changing();
}

std::string ExplorerWindow::WhyNot(bool redo, int i) const {
  if (CataloguePath(i).empty())
    return "Nothing to " + std::string(redo ? "redo" : "undo") + ": no catalogue is selected";
  return redo ? changing_->WhyNoRedo(CataloguePath(i)) : changing_->WhyNoUndo(CataloguePath(i));
}

// Tests the work's CanRedo and not the window's, so during another change the request still
// reaches the work and its refusal is shown by Started.
bool ExplorerWindow::Redo(int i) {
  if (CataloguePath(i).empty() || !changing_->CanRedo(CataloguePath(i))) {
    ShowChange(ChangeState::kFailed, WhyNot(true, i));
    return false;
  }
  return Started(changing_->Redo(CataloguePath(i)));
}

bool ExplorerWindow::Undo(int i) {
  // While another change runs, the work itself says it must wait.
  if (CataloguePath(i).empty() || !changing_->CanUndo(CataloguePath(i))) {
    ShowChange(ChangeState::kFailed,
               i < 0 ? "Nothing to undo: no catalogue is selected"
                     : "Nothing to undo in " + explore::FileNameOf(CataloguePath(i)));
    return false;
  }
  return Started(changing_->Undo(CataloguePath(i)));
}

// The bar stays in the running state and the timer goes on; ChangeEnded still has to collect the
// outcome.
void ExplorerWindow::CancelChange() {
  if (!Changing()) return;
  changing_->Cancel();
  ShowChange(ChangeState::kRunning, changing_->ProgressText());
}

bool ExplorerWindow::WaitForChange(DWORD milliseconds) {
  // The catalogue is read again once the change is done.
  return HandleMessagesWhile([this] { return Changing() || Busy(); }, milliseconds);
}

// Collects the finished change and takes one of four ways: show an error, open a catalogue, show a
// preview, or have the changed catalogue read again.
void ExplorerWindow::ChangeEnded() {
  if (changing_ == nullptr) return;  // the window is going
  ::KillTimer(window_, kChangeTimer);
  // Finish hands over the outcome. An empty Catalogue in it means there is nothing to report, so a
  // call with no change behind it does no harm to the bar.
  const explore::ChangeWork::Outcome outcome = changing_->Finish();
  if (outcome.Catalogue.empty()) return;  // nothing was running
  ShowProgress(Busy());
  if (!outcome.Error.empty()) {
    // With the record gone, ApplyPreview has nothing to write after a failure.
    previewed_ = {};
    ShowChange(ChangeState::kFailed, outcome.Message);
    UpdateCommandMenus();
    return;
  }
  if (outcome.Detail == explore::kOpenDetail) {
    ShowChange(ChangeState::kDone, outcome.Message);
    // Opened by path, which brings the catalogue into the window; the reading again further down
    // is for one that is already there.
    Open({Wide(outcome.Catalogue)});
    return;
  }
  const std::string preview = explore::kPreviewDetail;
  // Detail starts with a marker when the work was a preview, and the rest is the report, which
  // substr cuts out. compare also copes with a Detail shorter than the marker: it is then simply
  // unequal.
  if (outcome.Detail.compare(0, preview.size(), preview) == 0) {
    ShowChange(ChangeState::kDone, "The changes are shown; Apply writes them.");
    preview_->Show(
        Wide(explore::PreviewText(previewed_.Folder, outcome.Detail.substr(preview.size()))), dpi_);
    // Returns before the reading again below, since a preview leaves the catalogue as it was.
    return;
  }
  ShowChange(ChangeState::kDone, outcome.Message);
  // The watcher reads the catalogue again; asking now spares its delay.
  session_->CheckFiles(outcome.Catalogue);
  ShowReading();
  UpdateCommandMenus();
}

// Reads the text back from the bar's control. A hidden bar gives an empty string, whatever text
// the control still holds.
std::wstring ExplorerWindow::ChangeMessage() const {
  if (changeState_ == ChangeState::kHidden) return {};
  const int n = ::GetWindowTextLengthW(changeBar_);
  std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
  text.resize(static_cast<std::size_t>(::GetWindowTextW(changeBar_, text.data(), n + 1)));
  return text;
}

// Reflects the selection and the change state at the time of the call, so it has to run again
// after either one changes.
void ExplorerWindow::UpdateCommandMenus() {
  if (editMenu_ == nullptr) return;
  const int i = SelectedCatalogue();
  // The index test comes first, because Lost(i) is asked with the index as it is.
  const bool changeable =
      i >= 0 && !Changing() && explore::ReadOnlyReason(CataloguePath(i), session_->Lost(i)).empty();
  const bool onDisc = changeable && SelectedDisc() != 0;
  const auto enable = [](HMENU menu, int command, bool on) {
    ::EnableMenuItem(menu, static_cast<UINT>(command),
                     static_cast<UINT>(MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED)));
  };
  enable(catalogueMenu_, kMenuAddDisc, changeable);
  for (const int command : {kMenuRecatalogue, kMenuRename, kMenuRemove})
    enable(catalogueMenu_, command, onDisc);
  // Undo and Redo name the change they take back or make again.
  for (const bool redo : {false, true}) {
    // While a change runs both are false, so the items are grey and carry no change's name.
    const bool can = redo ? CanRedo(i) : CanUndo(i);
    std::wstring label = redo ? L"&Redo" : L"&Undo";
    if (can) {
      // An & in the change's name is no key.
      label += L" ";
      const std::string what =
          redo ? changing_->RedoWhat(CataloguePath(i)) : changing_->UndoWhat(CataloguePath(i));
      // A menu takes a single & as the mark of the access key and shows && as one &. A change
      // called "Add R&D" gives "&Undo Add R&&D", displayed as "Undo Add R&D".
      for (const wchar_t c : Wide(what))
        label += c == L'&' ? std::wstring(L"&&") : std::wstring(1, c);
    }
    // The tab moves the shortcut into the menu's right-hand column, so it must follow the name.
    label += redo ? L"\tCtrl+Y" : L"\tCtrl+Z";
    // The id is passed both to find the item and as its new id; otherwise the next update by
    // command could not find it.
    const int command = redo ? kMenuRedo : kMenuUndo;
    ::ModifyMenuW(editMenu_, static_cast<UINT>(command),
                  static_cast<UINT>(MF_BYCOMMAND | MF_STRING | (can ? MF_ENABLED : MF_GRAYED)),
                  static_cast<UINT_PTR>(command), label.c_str());
  }
}

// False means that the drop was not taken as a disc. True means that it was, even if AddDisc then
// refuses, because the reason is already in the bar.
bool ExplorerWindow::DropFolder(const std::vector<std::wstring>& paths, POINT at) {
  if (tab_ != kTree || paths.size() != 1) return false;
  const DWORD attributes = ::GetFileAttributesW(paths[0].c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
    return false;
  // A folder of catalogues opens them, as before.
  WIN32_FIND_DATAW found;
  // One match is enough to decide, so the search handle is closed at once.
  const HANDLE search = ::FindFirstFileW((paths[0] + L"\\*.kvb").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    ::FindClose(search);
    return false;
  }
  ::MapWindowPoints(window_, list_, &at, 1);
  // The hit test needs the point in the list's own coordinates, hence the mapping before it. A
  // drop below the last row gives -1 and is not taken; any other row stands for its catalogue.
  LVHITTESTINFO hit{};
  hit.pt = at;
  const int row = ListView_HitTest(list_, &hit);
  if (row < 0 || static_cast<std::size_t>(row) >= rows_.Size()) return false;
  AddDisc(rows_.At(static_cast<std::size_t>(row)).Ref.Catalogue, paths[0]);
  return true;
}

// ---- Asking the user ------------------------------------------------------------

void ExplorerWindow::AskNewCatalogue() {
  // The dialog writes the path into this buffer. It starts with a null, so no file name is
  // suggested, and nMaxFile counts characters, not bytes.
  std::wstring name(32 * 1024, L'\0');
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = window_;
  // The filter is a list of null-ended pairs closed by one more null, which is the literal's own
  // terminator.
  dialog.lpstrFilter = L"Catalogues (*.kvb)\0*.kvb\0";
  dialog.lpstrDefExt = L"kvb";
  dialog.lpstrTitle = L"New catalogue";
  dialog.lpstrFile = name.data();
  dialog.nMaxFile = static_cast<DWORD>(name.size());
  dialog.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
  if (!::GetSaveFileNameW(&dialog)) return;
  // Cuts the string at the first null; without this the path would carry the rest of the 32768
  // characters along.
  name.resize(std::wcslen(name.c_str()));
  std::wstring folder;
  // The catalogue is created with its first disc, so cancelling here creates nothing.
  if (!ChooseFolder(window_, L"Folder of the new catalogue's first disc", {}, folder)) return;
  NewCatalogue(name, folder);
}

void ExplorerWindow::AskAddDisc() {
  const int i = SelectedCatalogue();
  // Asked before the dialogs, so the user does not answer two of them only to be refused.
  if (Refuse("add a disc", i)) return;
  // Beside the folder the selected disc was catalogued from, when it says.
  std::wstring start;
  // Goes one level up: a disc from "D:\photos\2019" gives "D:\photos\" after the loop and then
  // "D:\photos", where its neighbours are. A path without a separator ends up empty, and the
  // picker chooses its own start.
  if (const std::uint32_t disc = SelectedDisc(); disc != 0) {
    start = Wide(explore::CataloguedFrom(rows_.CatalogueAt(i), disc));
    while (!start.empty() && start.back() != L'\\' && start.back() != L'/') start.pop_back();
    start = WithoutTrailingSlash(start);
  }
  std::wstring folder;
  if (!ChooseFolder(window_, L"Folder to add as a disc", start, folder)) return;
  // Suggests a name taken from the folder; the user can change it in the box, and cancelling there
  // adds nothing.
  std::wstring name = Wide(cataloguer::DiscLabel(Utf8Of(WithoutTrailingSlash(folder))));
  if (!AskText(window_, font_, L"Add disc", L"Name of the disc:", name, AddDiscNote)) {
    return;
  }
  AddDisc(i, folder, name);
}

void ExplorerWindow::AskRecatalogue() {
  const int i = SelectedCatalogue();
  const std::uint32_t disc = SelectedDisc();
  if (RefuseDisc("re-catalogue", i, disc)) return;
  std::wstring folder;
  // Starts at the disc's own former folder and not one level up as AskAddDisc does, since the same
  // folder is often wanted again.
  const std::wstring start = Wide(explore::CataloguedFrom(rows_.CatalogueAt(i), disc));
  if (!ChooseFolder(window_, L"Folder to re-catalogue the disc from", start, folder)) return;
  PreviewRecatalogue(i, disc, folder);
}

void ExplorerWindow::AskRemoveDisc() {
  const int i = SelectedCatalogue();
  const std::uint32_t disc = SelectedDisc();
  if (RefuseDisc("remove", i, disc)) return;
  // Delete on a file or folder must not take its whole disc with it.
  const std::size_t row = SelectedRow();
  // RefuseDisc has passed, so SelectedDisc found a row and `row` is in range. The row must be no
  // file and its node must be the disc's own.
  if (rows_.At(row).Ref.IsFile() ||
      rows_.At(row).Ref.Node != explore::DiscNode(rows_.CatalogueAt(i), disc)) {
    ShowChange(ChangeState::kFailed, "Only whole discs can be removed: select the disc's row");
    return;
  }
  const std::wstring question = Wide(explore::RemoveQuestion(rows_.CatalogueAt(i), disc));
  // No is the default: Enter pressed in passing keeps the disc.
  if (::MessageBoxW(window_, question.c_str(), L"Remove disc",
                    MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES) {
    RemoveDisc(i, disc);
  }
}

bool ExplorerWindow::StartRename() {
  const int i = SelectedCatalogue();
  const std::uint32_t disc = SelectedDisc();
  if (RefuseDisc("rename", i, disc)) return false;
  // The disc's own row: a file or folder below it may be the one selected.
  const explore::Catalogue& c = rows_.CatalogueAt(i);
  // Reveal gives the row where the disc now stands, which may differ from the selected one, and
  // RefreshList has to show it before its label can be edited.
  const std::size_t row = rows_.Reveal({i, explore::DiscNode(c, disc), 0});
  if (row >= rows_.Size()) return false;
  RefreshList(row);
  // Set before ListView_EditLabel, which sends LVN_BEGINLABELEDITW before it returns;
  // HandleRenameNotify would refuse the edit without it. The list also needs the focus first for a
  // label edit to start.
  renameCatalogue_ = i;
  renameDisc_ = disc;
  ::SetFocus(list_);
  return ListView_EditLabel(list_, static_cast<int>(row)) != nullptr;
}

// True means that the notification was handled and `result` is the answer for the list; false
// leaves `result` untouched.
bool ExplorerWindow::HandleRenameNotify(const NMHDR& header, LRESULT& result) {
  if (header.code == LVN_BEGINLABELEDITW) {
    // Only F2 (or the menu) edits, and only a disc's name.
    if (renameCatalogue_ < 0) {
      // For this notification TRUE forbids the edit, so a slow second click on a row does not open
      // one.
      result = TRUE;
      return true;
    }
    const std::wstring name =
        Wide(explore::DiscNameOf(rows_.CatalogueAt(renameCatalogue_), renameDisc_));
    // The edit box starts with the disc's name from the catalogue instead of the row's text, all
    // selected so that typing replaces it.
    if (const HWND edit = ListView_GetEditControl(list_)) {
      ::SetWindowTextW(edit, name.c_str());
      ::SendMessageW(edit, EM_SETSEL, 0, -1);
    }
    result = FALSE;
    return true;
  }
  if (header.code == LVN_ENDLABELEDITW) {
    // NMHDR is the first member of NMLVDISPINFOW, and this notification code guarantees the larger
    // structure, so the cast is valid.
    const auto& info = reinterpret_cast<const NMLVDISPINFOW&>(header);
    const int i = renameCatalogue_;
    const std::uint32_t disc = renameDisc_;
    // Cleared on cancel as well as on success, so the next edit is refused unless StartRename has
    // prepared it.
    renameCatalogue_ = -1;
    result = FALSE;  // the list shows the catalogue's names, read again after the change
    if (info.item.pszText == nullptr || i < 0) return true;  // cancelled
    const std::wstring name = info.item.pszText;
    // An unchanged name starts no change, so pressing Enter straight away leaves the catalogue and
    // its undo alone.
    if (name != Wide(explore::DiscNameOf(rows_.CatalogueAt(i), disc))) RenameDisc(i, disc, name);
    return true;
  }
  return false;
}

}  // namespace kvb::win32
