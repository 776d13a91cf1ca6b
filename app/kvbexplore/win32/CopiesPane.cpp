/*
 * Asks one of three questions about copies over all open catalogues and shows, reveals or exports
 * the answer. Start reads the options, notes what it asks about in the pending members and runs
 * the worker, which shares only result_ and the progress object with the pane. Poll shows the
 * progress, and Cancel raises a flag in it. Finished turns the pending members into the current
 * ones along with the new rows, so the rows shown and the tables that lead back to the tree always
 * belong together. A question asked while another runs cancels it and is started from Finished.
 */
#include "app/kvbexplore/win32/CopiesPane.h"

#include <commdlg.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/kvbexplore/win32/ExplorerWindow.h"
#include "store/kvb_query.h"

namespace kvb::win32 {

namespace {

// The ids that the controls send with WM_COMMAND; Command switches on them.
enum Control { kQuestion = 1, kCase, kStamp, kSizeOnly, kMinSize, kEmpty, kRun, kExport };
const int kWidths[explore::CopiesRows::kColumns] = {360, 110, 130, 80, 90, 100};

std::wstring FileNameOf(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

}  // namespace

CopiesPane::CopiesPane(ExplorerWindow& owner, HWND parent) : AcrossPane(owner, parent) {
  Make(parent, explore::CopiesRows::kColumns);
  question_ = AddControl(WC_COMBOBOXW, L"", CBS_DROPDOWNLIST | WS_VSCROLL, kQuestion, 140);
  // The order has to follow explore::CopiesQuestion, because Start casts the selected index to it:
  // index 1, "Only here", is OnlyHere.
  for (const wchar_t* item : {L"Copies", L"Only here", L"Identical folders"})
    ::SendMessageW(question_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
  ::SendMessageW(question_, CB_SETCURSEL, 0, 0);
  case_ = AddControl(L"BUTTON", L"Letter case matters", BS_AUTOCHECKBOX, kCase, 140);
  stamp_ = AddControl(L"BUTTON", L"Same stamps", BS_AUTOCHECKBOX, kStamp, 105);
  sizeOnly_ = AddControl(L"BUTTON", L"Size only, from", BS_AUTOCHECKBOX, kSizeOnly, 115);
  // Used only with "Size only", so it starts disabled, and Command enables it along with that box.
  minSize_ = AddControl(L"EDIT", L"1M", WS_BORDER | ES_AUTOHSCROLL, kMinSize, 60);
  ::EnableWindow(minSize_, FALSE);
  empty_ = AddControl(L"BUTTON", L"Empty files", BS_AUTOCHECKBOX, kEmpty, 95);
  run_ = AddControl(L"BUTTON", L"Find", BS_PUSHBUTTON, kRun, 80);
  export_ = AddControl(L"BUTTON", L"Export...", BS_PUSHBUTTON, kExport, 80);
  ::EnableWindow(export_, FALSE);
  ShowStatus("Copies across every open catalogue: shown when the tab is opened, or press Find.");
}

CopiesPane::~CopiesPane() {
  // The flag is raised before the join, or closing the window would wait for the whole answer. The
  // join must happen here because the worker writes to a member of this class.
  if (running_) running_->Cancel = true;
  JoinWorker();
}

int CopiesPane::ColumnWidth(int column) const { return kWidths[column]; }

bool CopiesPane::Checked(HWND box) const {
  return ::SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

bool CopiesPane::Start() {
  if (Busy()) {
    // The running question stops after its reading (which cannot be cut
    // short); the new one follows.
    Cancel();
    // Set after Cancel, which clears it. The other way round, the new question would be forgotten.
    // The options are not read now but when Finished calls Start again.
    restart_ = true;
    return true;
  }
  across::KeyRules rules;
  rules.Case = Checked(case_);
  rules.Stamp = Checked(stamp_);
  rules.SizeOnly = Checked(sizeOnly_);
  rules.Empty = Checked(empty_);
  if (rules.SizeOnly) {
    // The two boxes may still be ticked while disabled, so their values are dropped here.
    rules.Case = rules.Stamp = false;
    wchar_t text[64] = {};
    ::GetWindowTextW(minSize_, text, 64);
    std::string size = Utf8Of(text);
    // Trims blanks at both ends: " 2M " becomes "2M". Text of blanks alone ends up empty, since
    // erasing up to npos removes it all and npos + 1 is 0 for the second erase.
    size.erase(0, size.find_first_not_of(' '));
    size.erase(size.find_last_not_of(' ') + 1);
    if (!ParseRecordSize(size, rules.MinSize)) {
      ShowStatus("Cannot look for copies: the size '" + size +
                 "' is none: give digits with an optional K, M or G, up to 4G - 1");
      return false;
    }
  }
  // With nothing selected the combo box answers -1, which max turns into 0, the first question.
  const auto question = static_cast<explore::CopiesQuestion>(
      std::max<LRESULT>(0, ::SendMessageW(question_, CB_GETCURSEL, 0, 0)));
  // Each catalogue once: the same file opened twice holds no copies of itself.
  std::vector<std::string> paths;
  pendingShown_.clear();
  pendingNames_.clear();
  // Keeps the full list, repeats included, because Refresh compares it with OpenPaths, which has
  // them too.
  pending_ = OpenPaths();
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    const std::string& path = pending_[i];
    // With a, a and b open, the worker gets a and b, and pendingShown_ becomes 0, 2: the second
    // catalogue of the answer is the third row of the tree.
    if (std::find(paths.begin(), paths.end(), path) != paths.end()) continue;
    paths.push_back(path);
    pendingShown_.push_back(static_cast<int>(i));
    pendingNames_.push_back(Utf8Of(FileNameOf(Wide(path))));
  }
  if (paths.empty()) {
    ShowStatus("Open catalogues to look for copies across them.");
    return false;
  }
  asked_ = true;
  // A new object for each question, so an old Cancel flag cannot stop a new one. The worker's
  // lambda holds its own reference, which keeps the object alive after Finished resets running_.
  running_ = std::make_shared<explore::AcrossProgress>();
  total_ = static_cast<int>(paths.size());
  ShowProgress(0, total_);
  ::SetWindowTextW(run_, L"Cancel");
  ::EnableWindow(export_, FALSE);
  ShowStatus("Reading " + std::to_string(paths.size()) + " catalogues...");
  Run([this, paths, question, rules, progress = running_] {
    result_ = explore::AnswerCopies(paths, question, rules, progress.get());
  });
  return true;
}

std::vector<std::string> CopiesPane::OpenPaths() const {
  const explore::TreeRows& tree = owner_.Rows();
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < tree.CatalogueCount(); ++i)
    paths.push_back(tree.CatalogueAt(static_cast<int>(i)).Path());
  return paths;
}

void CopiesPane::Refresh() {
  // Catalogues opened or closed since the answer make it another question.
  const std::vector<std::string> open = OpenPaths();
  // Order and repeats count as well as the paths themselves, since the answer's tree rows depend
  // on them. With nothing open it does not start, so the status line is left alone.
  if (!Busy() && !open.empty() && (rows_.Answer() == nullptr || open != answered_)) Start();
}

void CopiesPane::Cancel() {
  // Cancelling also gives up a question that was waiting to follow. Apart from that it only raises
  // a flag: the pane stays busy until the worker has ended.
  restart_ = false;
  if (running_) running_->Cancel = true;
}

void CopiesPane::Poll() {
  if (!running_) return;
  // Grouping comes after the reading and reports no steps of its own, so the bar is shown full
  // meanwhile.
  if (running_->Grouping.load()) {
    ShowStatus("Grouping...");
    ShowProgress(total_, total_);
    return;
  }
  const int loaded = running_->Loaded.load();
  ShowProgress(loaded, total_);
  ShowStatus("Reading catalogues: " + std::to_string(loaded) + " of " + std::to_string(total_) +
             "...");
}

void CopiesPane::Finished() {
  std::unique_ptr<explore::CopiesAnswer> answer = std::move(result_);
  // Read before running_ is reset, since the flag lives in that object.
  const bool cancelled = running_ && running_->Cancel.load();
  running_.reset();
  ShowProgress(0, 0);
  ::SetWindowTextW(run_, L"Find");
  // Comes before the check for a cancel: the old question was cancelled only to make room, so
  // "Cancelled." would be the wrong thing to show.
  if (restart_) {
    restart_ = false;
    Start();
    return;
  }
  if (cancelled || answer == nullptr) {
    ShowStatus("Cancelled.");
    return;
  }
  // Taken over only now that there is an answer. After a cancel the old rows stay, and these still
  // describe them.
  shown_ = pendingShown_;
  names_ = pendingNames_;
  answered_ = pending_;
  rows_.Reset(std::move(answer), names_);
  std::string text = rows_.Summary();
  for (const std::string& problem : rows_.Answer()->Problems)
    text += "; " + problem + " (the part before it is included)";
  ShowStatus(text);
  ::EnableWindow(export_, rows_.TopCount() > 0);
  // The first groups open, so their locations show at once.
  ShowRows(5);
}

void CopiesPane::Reveal(std::size_t top, std::size_t child) {
  explore::AcrossPlace place;
  if (!rows_.PlaceOf(top, child, place)) return;
  // place.Catalogue counts the answer's catalogues, not the tree's rows; shown_ leads from one to
  // the other as it was when the question was asked.
  const int row = shown_[place.Catalogue];
  const explore::TreeRows& tree = owner_.Rows();
  explore::RowRef ref;
  const across::Catalogue& records = *rows_.Answer()->Catalogues[place.Catalogue];
  // The tree may have gained or lost catalogues since, so the row counts only if it still holds
  // the same path. If not, ref stays negative and the status line says to look again.
  if (static_cast<std::size_t>(row) < tree.CatalogueCount() &&
      tree.CatalogueAt(row).Path() == records.Path()) {
    ref = explore::ShownRow(tree.CatalogueAt(row), row, records, place);
  }
  if (ref.Catalogue < 0 || !owner_.RevealInTree(ref)) {
    ShowStatus(names_[place.Catalogue] +
               " changed since the copies were found: press Find to look again.");
    return;
  }
}

bool CopiesPane::Export(const std::wstring& path, RowForm form) {
  const explore::CopiesAnswer* answer = rows_.Answer();
  if (answer == nullptr) return false;
  // Binary mode keeps the listing's bytes as written, without Windows widening the newlines.
  std::FILE* out = ::_wfopen(path.c_str(), L"wb");
  int error = errno;
  bool ok = out != nullptr;
  if (ok) {
    explore::WriteCopiesAnswer(*answer, form, out);
    // A failed write leaves the stream's error mark set, so one check after the whole listing is
    // enough.
    ok = std::ferror(out) == 0;
    error = errno;
    // fclose stands first so that it runs even after a failed write. It also writes out what is
    // still buffered, so a full disk may show only here.
    ok = std::fclose(out) == 0 && ok;
  }
  if (!ok) {
    ShowStatus("Cannot write " + Utf8Of(path) + ": " + std::strerror(error));
    return false;
  }
  ShowStatus(std::to_string(rows_.TopCount()) + " rows written to " + Utf8Of(path));
  return true;
}

void CopiesPane::ExportDialog() {
  wchar_t file[MAX_PATH] = L"copies.csv";
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner_.Window();
  dialog.lpstrFilter = L"CSV (*.csv)\0*.csv\0JSON Lines (*.jsonl)\0*.jsonl\0";
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file;
  dialog.nMaxFile = MAX_PATH;
  dialog.lpstrDefExt = L"csv";
  dialog.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
  if (!::GetSaveFileNameW(&dialog)) return;
  // The filter index counts from 1, so 2 is the JSON Lines entry and anything else is written as
  // CSV.
  if (!Export(file, dialog.nFilterIndex == 2 ? RowForm::Json : RowForm::Csv)) {
    ::MessageBoxW(owner_.Window(), Wide(StatusText()).c_str(), L"Export", MB_OK | MB_ICONWARNING);
  }
}

// Cases that return are done; those that break have changed an option, and the question is asked
// again, but only if one was asked before. Ticking boxes before the first Find therefore starts
// nothing.
void CopiesPane::Command(int id, int code, HWND) {
  switch (id) {
    case kRun:
      if (Busy()) {
        Cancel();
      } else {
        Start();
      }
      return;
    case kExport:
      ExportDialog();
      return;
    case kQuestion:
      // The combo box also reports opening, closing and focus; only a new selection is a new
      // question.
      if (code != CBN_SELCHANGE) return;
      break;
    case kSizeOnly: {
      // Size alone leaves names and stamps out.
      const bool on = Checked(sizeOnly_);
      ::EnableWindow(minSize_, on);
      ::EnableWindow(case_, !on);
      ::EnableWindow(stamp_, !on);
      break;
    }
    case kMinSize:
      return;  // asked again with Find
    case kCase:
    case kStamp:
    case kEmpty:
      break;
    default:
      return;
  }
  // Other options ask again once something was asked.
  if (asked_) Start();
}

}  // namespace kvb::win32
