/*
 * Lets the user search the open catalogues by name, folder, size and date, and lists, sorts,
 * exports and reveals the hits. Start compiles the fields and runs the search on a worker thread,
 * which gathers hits in a shared Search under its mutex and posts one message to the pane.
 * TakeHits then moves them into hits_ on the window's thread, the only one that touches the pane's
 * other members. Hits stay in the order found; order_ maps each list row to a hit, and keys_ holds
 * one sort key per hit. The list stores no text and asks for each cell as it draws. Because
 * results arrive as messages, a search ends only while the window's thread handles them.
 */
#include "app/kvbexplore/win32/FindPane.h"

#include <commdlg.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "app/kvbexplore/win32/ExplorerWindow.h"
#include "app/kvbexplore/win32/ListText.h"
#include "app/kvbexplore/win32/OwnedWindow.h"
#include "store/platform.h"
#include "text/PathText.h"

namespace kvb::win32 {

using explore::FindHit;
using explore::HitColumn;

namespace {

const wchar_t kPaneClass[] = L"KvbExplorerFindPane";
// The worker has hits or its end to hand over.
constexpr UINT kNudge = WM_APP + 20;
// Only the two buttons have ids of their own; the other controls are made with id 0, so Handle can
// tell these two apart in WM_COMMAND.
constexpr int kFindButton = 201;
constexpr int kExportButton = 202;
constexpr int kGap = 6;
// In the order of HitColumn, in pixels at 96 dpi. SetFont scales them, so 120 becomes 180 at 144
// dpi.
const int kColumnWidths[explore::kHitColumnCount] = {120, 110, 220, 220, 80, 140};

std::wstring WindowText(HWND control) {
  // One character more than the length, because GetWindowTextW counts the closing zero in the room
  // it is given. The text is then cut to what was really copied, which for an empty control is
  // nothing.
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(control)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(
      ::GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
  return text;
}

bool Checked(HWND box) { return ::SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED; }

void Check(HWND box, bool checked) {
  ::SendMessageW(box, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

}  // namespace

// What the worker hands to the window: hits found since the window last
// took them, and the summary once it ends. The window is nudged once per
// handover, so a fast search cannot flood its queue.
struct FindPane::Search {
  // Guards Pending, Nudged, Done and Summary. Cancelled is atomic instead, so the search can look
  // at it without taking the lock.
  std::mutex Mutex;
  std::condition_variable Ended;
  std::vector<FindHit> Pending;
  // True from the moment a nudge is posted until TakeHits collects; while it is set, further hits
  // are added without another message.
  bool Nudged = false;
  // Set once, after Summary, as the worker's last change to this state.
  bool Done = false;
  explore::FindSummary Summary;
  std::atomic<bool> Cancelled{false};
};

FindPane::FindPane(HWND parent, HFONT font, Source source, Revealer reveal)
    : source_(std::move(source)), reveal_(std::move(reveal)) {
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW paneClass{};
  paneClass.cbSize = sizeof paneClass;
  paneClass.lpfnWndProc = PaneProc;
  paneClass.hInstance = instance;
  paneClass.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  paneClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  paneClass.lpszClassName = kPaneClass;
  ::RegisterClassExW(&paneClass);  // fails harmlessly when already registered
  // Made without size; Move gives it one later. WS_EX_CONTROLPARENT lets the Tab key go into the
  // pane's fields, and `this` travels along so that the window procedure can find its object.
  pane_ = ::CreateWindowExW(WS_EX_CONTROLPARENT, kPaneClass, L"", WS_CHILD | WS_CLIPCHILDREN, 0, 0,
                            0, 0, parent, nullptr, instance, this);
  if (pane_ == nullptr) throw std::runtime_error("cannot make the Find tab: the system made none");
  MakeControls(font);
}

FindPane::~FindPane() {
  if (search_ != nullptr) {
    // Asks the worker to stop before waiting for it; otherwise the wait would last as long as the
    // rest of the search.
    search_->Cancelled = true;
    // The search stops at its next record; a stuck read must not hold the window.
    std::unique_lock<std::mutex> lock(search_->Mutex);
    // The wait gives up the lock while it sleeps, which the worker needs in order to set Done. If
    // Done was set earlier, it returns at once.
    const bool ended =
        search_->Ended.wait_for(lock, std::chrono::seconds(10), [&] { return search_->Done; });
    lock.unlock();
    if (ended) {
      // Done is set at the very end of the worker's function, so this join is short.
      if (worker_.joinable()) worker_.join();
    } else if (worker_.joinable()) {
      worker_.detach();  // it holds its own catalogues and state
    }
  }
  // The link to this object is cut before the window is destroyed, since DestroyWindow sends
  // further messages while it runs.
  if (pane_ != nullptr) {
    ::SetWindowLongPtrW(pane_, GWLP_USERDATA, 0);
    ::DestroyWindow(pane_);
  }
}

// Makes every control without a position, for Layout to place. The order of creation is also the
// order in which Tab visits them, so moving a line here changes how the keyboard goes through the
// pane.
void FindPane::MakeControls(HFONT font) {
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  const auto make = [&](DWORD exStyle, const wchar_t* type, const wchar_t* text, DWORD style,
                        int id = 0) {
    // For a child window the menu argument carries the control's id, hence the cast.
    const HWND control =
        ::CreateWindowExW(exStyle, type, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, pane_,
                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return control;
  };
  // Each edit is subclassed so that Return starts a search. The id 1 must be the one EditProc
  // removes, and the pane is handed over as the reference data.
  const auto edit = [&] {
    const HWND control =
        make(WS_EX_CLIENTEDGE, L"EDIT", L"", WS_TABSTOP | ES_AUTOHSCROLL | ES_LEFT);
    ::SetWindowSubclass(control, EditProc, 1, reinterpret_cast<DWORD_PTR>(this));
    return control;
  };
  const auto box = [&](const wchar_t* text) {
    return make(0, L"BUTTON", text, WS_TABSTOP | BS_AUTOCHECKBOX);
  };
  // The position of an item is its meaning: Fields casts the selected index straight to
  // SizeCondition or DateCondition, so the items must keep the order of those enums. The first one
  // is selected from the start.
  const auto combo = [&](std::initializer_list<const wchar_t*> items) {
    const HWND control = make(0, WC_COMBOBOXW, L"", WS_TABSTOP | CBS_DROPDOWNLIST | WS_VSCROLL);
    for (const wchar_t* item : items)
      ::SendMessageW(control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    ::SendMessageW(control, CB_SETCURSEL, 0, 0);
    return control;
  };
  // Layout finds the labels by index: 0 is "Name:", 1 is "Folders:".
  labels_.push_back(make(0, L"STATIC", L"Name:", SS_LEFT | SS_CENTERIMAGE));
  name_ = edit();
  wholeName_ = box(L"Whole name");
  matchCase_ = box(L"Match case");
  find_ = make(0, L"BUTTON", L"Find", WS_TABSTOP | BS_DEFPUSHBUTTON, kFindButton);
  labels_.push_back(make(0, L"STATIC", L"Folders:", SS_LEFT | SS_CENTERIMAGE));
  folders_ = edit();
  regex_ = box(L"Regular expression");
  sizeKind_ = combo({L"Any size", L"Exactly", L"Larger than", L"Smaller than"});
  size_ = edit();
  dateKind_ = combo({L"Any date", L"On", L"After", L"Before"});
  date_ = edit();
  files_ = box(L"Files");
  folderHits_ = box(L"Folders");
  // Both kinds of hit are wanted at first.
  Check(files_, true);
  Check(folderHits_, true);
  export_ = make(0, L"BUTTON", L"Export...", WS_TABSTOP | BS_PUSHBUTTON, kExportButton);
  ::EnableWindow(export_, FALSE);
  // SS_NOPREFIX shows an ampersand in a file name as it is; otherwise it would underline the next
  // letter.
  status_ = make(0, L"STATIC", L"", SS_LEFT | SS_CENTERIMAGE | SS_ENDELLIPSIS | SS_NOPREFIX);
  // Cue banners, as the Linux tab's placeholders (shown by version 6 of the controls).
  const auto cue = [](HWND control, const wchar_t* text) {
    ::SendMessageW(control, EM_SETCUEBANNER, FALSE, reinterpret_cast<LPARAM>(text));
  };
  cue(name_, L"IMG_*.jpg, *.iso, holiday 2004 (empty: any name)");
  cue(folders_, L"*/DCIM/*, /Music/ (empty: anywhere)");
  cue(size_, L"600M");
  cue(date_, L"2004-06-15 or 2004-06-15T13:45:30");

  // With LVS_OWNERDATA the list knows only how many rows there are and asks for their texts
  // through LVN_GETDISPINFOW. That keeps a large result cheap, but the count must be set anew
  // whenever hits_ changes.
  list_ = make(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
               WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA | LVS_SINGLESEL | LVS_SHOWSELALWAYS);
  ListView_SetExtendedListViewStyle(list_, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
  for (int i = 0; i < explore::kHitColumnCount; ++i) {
    const auto column = static_cast<HitColumn>(i);
    const std::wstring title = Wide(explore::HitColumnTitle(column));
    LVCOLUMNW c{};
    c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    c.fmt = column == HitColumn::Size ? LVCFMT_RIGHT : LVCFMT_LEFT;
    c.cx = kColumnWidths[i];
    // The structure's field is not const, though inserting a column only reads the title.
    c.pszText = const_cast<wchar_t*>(title.c_str());
    ::SendMessageW(list_, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&c));
  }

  MeasureLine(font);
}

void FindPane::MeasureLine(HFONT font) {
  const HDC dc = ::GetDC(pane_);
  // The metrics are those of the font selected into the device context, so the pane's font goes in
  // first; the former one is put back before the context is released.
  const HGDIOBJ previous = ::SelectObject(dc, font);
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(dc, &metrics);
  ::SelectObject(dc, previous);
  ::ReleaseDC(pane_, dc);
  // Room for an edit's border around the text, and never below 22: a font 16 high gives 26, one 10
  // high gives 22.
  line_ = std::max(22, static_cast<int>(metrics.tmHeight) + 10);
}

// Called for a new font or dpi. Columns go back to their standard widths at that scale, and Layout
// comes last because it works from the line height just measured.
void FindPane::SetFont(HFONT font, int dpi) {
  for (HWND child = ::GetWindow(pane_, GW_CHILD); child != nullptr;
       child = ::GetWindow(child, GW_HWNDNEXT)) {
    ::SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  }
  MeasureLine(font);
  for (int i = 0; i < explore::kHitColumnCount; ++i)
    ListView_SetColumnWidth(list_, i, ::MulDiv(kColumnWidths[i], dpi, 96));
  Layout();
}

// The area is in the parent's coordinates. A change of size brings WM_SIZE, and with it Layout.
void FindPane::Move(const RECT& area) {
  ::MoveWindow(pane_, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
}

void FindPane::Show(bool shown) { ::ShowWindow(pane_, shown ? SW_SHOW : SW_HIDE); }

// Places everything in multiples of line_, so that the pane grows with its font.
void FindPane::Layout() {
  RECT client{};
  ::GetClientRect(pane_, &client);
  const int width = client.right, unit = line_;
  // In a narrow pane the computed widths can fall below zero; they are held at 0.
  const auto put = [](HWND control, int x, int y, int w, int h) {
    ::MoveWindow(control, x, y, std::max(0, w), h, TRUE);
  };
  // Three rows of fields as the Linux tab has them: the buttons at the
  // right, the edits taking what room is left.
  const int button = 6 * unit / 2, label = 3 * unit, check = 5 * unit;
  const int right = width - kGap - button;
  const int field = 4 * unit + unit / 2;
  int y = kGap;
  // What is left between the label and the two check boxes. For a width of 1000 and a unit of 26:
  // button 78, right 916, label 78, check 130, so 916 - 6 - 84 - 272 = 554. The name field then
  // runs from 84 to 638, and the boxes start at 644 and 780.
  const int editWidth = right - kGap - (kGap + label) - 2 * (check + kGap);
  put(labels_[0], kGap, y, label, unit);
  put(name_, kGap + label, y, editWidth, unit);
  put(wholeName_, kGap + label + editWidth + kGap, y, check, unit);
  put(matchCase_, kGap + label + editWidth + 2 * kGap + check, y, check, unit);
  put(find_, right, y, button, unit);
  y += unit + kGap;
  put(labels_[1], kGap, y, label, unit);
  put(folders_, kGap + label, y, editWidth, unit);
  // One box across the space of the two above it, as its text is longer.
  put(regex_, kGap + label + editWidth + kGap, y, 2 * check + kGap, unit);
  y += unit + kGap;
  const int small = 3 * unit;
  // Chosen so that the Files and Folders boxes stand under those of the first row. With the same
  // numbers field is 117 and small 78, the date starts at 336 and is 302 wide, and Files starts at
  // 644.
  const int dateWidth = right - kGap - (kGap + 2 * field + small + 3 * kGap) - 2 * (check + kGap);
  int x = kGap;
  // For a drop-down list the height includes the part that drops, so eight units leave room for
  // the items while the closed box keeps its own height.
  put(sizeKind_, x, y, field, 8 * unit);
  x += field + kGap;
  put(size_, x, y, small, unit);
  x += small + kGap;
  put(dateKind_, x, y, field, 8 * unit);
  x += field + kGap;
  put(date_, x, y, dateWidth, unit);
  x += dateWidth + kGap;
  put(files_, x, y, check, unit);
  put(folderHits_, x + check + kGap, y, check, unit);
  put(export_, right, y, button, unit);
  y += unit + kGap;
  put(status_, kGap, y, width - 2 * kGap, unit);
  y += unit;
  // The list takes all the height that remains and goes from edge to edge, without the gap.
  put(list_, 0, y, width, client.bottom - y);
}

// Reads the controls as they stand, without judging them; CompileFields in Start decides whether
// they make a query.
explore::FindFields FindPane::Fields() const {
  explore::FindFields fields;
  fields.Name = Utf8Of(WindowText(name_));
  fields.Folders = Utf8Of(WindowText(folders_));
  fields.WholeName = Checked(wholeName_);
  fields.MatchCase = Checked(matchCase_);
  fields.Regex = Checked(regex_);
  // The index of the chosen item is the enum's value; see the order of the items in MakeControls.
  fields.Size = static_cast<explore::SizeCondition>(::SendMessageW(sizeKind_, CB_GETCURSEL, 0, 0));
  fields.SizeText = Utf8Of(WindowText(size_));
  fields.Date = static_cast<explore::DateCondition>(::SendMessageW(dateKind_, CB_GETCURSEL, 0, 0));
  fields.DateText = Utf8Of(WindowText(date_));
  fields.Files = Checked(files_);
  fields.FolderHits = Checked(folderHits_);
  return fields;
}

// The reverse of Fields. It fills the controls only and starts no search.
void FindPane::SetFields(const explore::FindFields& fields) {
  ::SetWindowTextW(name_, Wide(fields.Name).c_str());
  ::SetWindowTextW(folders_, Wide(fields.Folders).c_str());
  Check(wholeName_, fields.WholeName);
  Check(matchCase_, fields.MatchCase);
  Check(regex_, fields.Regex);
  ::SendMessageW(sizeKind_, CB_SETCURSEL, static_cast<WPARAM>(fields.Size), 0);
  ::SetWindowTextW(size_, Wide(fields.SizeText).c_str());
  ::SendMessageW(dateKind_, CB_SETCURSEL, static_cast<WPARAM>(fields.Date), 0);
  ::SetWindowTextW(date_, Wide(fields.DateText).c_str());
  Check(files_, fields.Files);
  Check(folderHits_, fields.FolderHits);
}

// Returns false when a search is running or the fields make no valid query; in both cases the hits
// of the last search stay as they are.
bool FindPane::Start() {
  if (busy_) return false;
  explore::CompiledQuery compiled;
  if (const Status asked = explore::CompileFields(Fields(), compiled); !asked.Ok()) {
    ShowStatus(L"Cannot search: " + Wide(asked.Text()));
    return false;
  }
  // Without the join, assigning a new thread to worker_ while it is still joinable would end the
  // program.
  if (worker_.joinable()) worker_.join();  // the last search has ended
  // searched_ shares ownership of the catalogues and catalogues_ holds plain pointers to the same
  // ones in the same order. A hit's Catalogue number indexes both, so they must change together
  // and only when the hits go too.
  searched_ = source_();
  catalogues_.clear();
  for (const auto& catalogue : searched_) catalogues_.push_back(catalogue.get());
  hits_.clear();
  order_.clear();
  keys_.clear();
  // No hit has this index. If the old one were kept, the new hit of that number would show the
  // texts of the last search.
  cachedHit_ = SIZE_MAX;
  // The list is emptied at once, so it does not ask for rows that are gone. The sort column is
  // kept, and new hits are sorted by it as they come in.
  ListView_SetItemCountEx(list_, 0, 0);
  // A fresh state for each search: a worker's results can never mix with those of an earlier one.
  search_ = std::make_shared<Search>();
  Busy(true);
  ShowStatus(L"Searching...");
  // The worker keeps what it reads alive: the window may let them go first.
  worker_ = std::thread(
      [search = search_, compiled, keep = searched_, catalogues = catalogues_, pane = pane_] {
        // The lock is not used inside; asking for it makes the caller show that it holds the
        // mutex, which Nudged needs.
        const auto handOver = [&](std::unique_lock<std::mutex>&) {
          if (!search->Nudged) {
            search->Nudged = true;
            ::PostMessageW(pane, kNudge, 0, 0);
          }
        };
        explore::FindSummary summary = explore::RunFind(
            catalogues, compiled,
            [&](std::vector<FindHit>&& hits) {
              std::unique_lock<std::mutex> lock(search->Mutex);
              // The first batch since the last handover is taken over whole; later ones are moved
              // in behind it.
              if (search->Pending.empty()) {
                search->Pending = std::move(hits);
              } else {
                search->Pending.insert(search->Pending.end(), std::make_move_iterator(hits.begin()),
                                       std::make_move_iterator(hits.end()));
              }
              handOver(lock);
            },
            &search->Cancelled);
        std::unique_lock<std::mutex> lock(search->Mutex);
        // The summary goes in before Done and under the same lock, so whoever sees Done also sees
        // a complete summary.
        search->Summary = std::move(summary);
        search->Done = true;
        // If a nudge is still on its way, no second one is posted: TakeHits reads Done under the
        // lock and will find it set.
        handOver(lock);
        search->Ended.notify_all();
      });
  return true;
}

// Only sets the flag. The pane stays busy until the worker has ended and its last nudge is
// handled.
void FindPane::Cancel() {
  if (search_ != nullptr) search_->Cancelled = true;
}

// Handles messages itself instead of blocking, because busy_ is cleared by TakeHits on this same
// thread and a plain wait would never see the end. Returns false if the time ran out first.
bool FindPane::WaitUntilDone(DWORD milliseconds) {
  const DWORD start = ::GetTickCount();
  while (busy_ && ::GetTickCount() - start < milliseconds) {
    MSG message;
    // One message at a time, so that the clock and busy_ are looked at between any two. With an
    // empty queue it sleeps for at most 20 milliseconds.
    if (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    } else {
      ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
  }
  return !busy_;
}

void FindPane::TakeHits() {
  if (search_ == nullptr) return;
  std::vector<FindHit> hits;
  bool done = false;
  {
    std::lock_guard<std::mutex> lock(search_->Mutex);
    // Only the swap happens under the lock; sorting and showing the hits must not hold up the
    // worker.
    hits.swap(search_->Pending);
    // Cleared in the same locked step that empties Pending, so a hit added afterwards posts a new
    // nudge and none is left lying.
    search_->Nudged = false;
    done = search_->Done;
  }
  // A cancelled search's last hits are not wanted.
  if (!search_->Cancelled) Append(std::move(hits));
  // The test of busy_ lets a search finish only once, even if a further nudge comes in after its
  // end.
  if (done && busy_) {
    Finished();
  } else if (busy_) {
    ShowStatus(L"Searching... " + Wide(explore::CountText(hits_.size())) + L" found so far");
  }
}

// Adds a batch behind the hits already there and gives it rows. Existing entries of hits_ never
// move, so the indices in order_ and keys_ stay good.
void FindPane::Append(std::vector<FindHit>&& hits) {
  if (hits.empty()) return;
  const std::size_t first = hits_.size();
  for (FindHit& hit : hits) hits_.push_back(std::move(hit));
  for (std::size_t i = first; i < hits_.size(); ++i) order_.push_back(i);
  // A negative column means not sorted yet: rows are then in the order found, and keys_ stays
  // empty.
  if (sortColumn_ >= 0) {
    for (std::size_t i = first; i < hits_.size(); ++i) keys_.push_back(SortKey(hits_[i]));
    // The new hits sorted among the others.
    const auto before = [&](std::size_t a, std::size_t b) {
      return descending_ ? keys_[b] < keys_[a] : keys_[a] < keys_[b];
    };
    const auto middle = order_.begin() + static_cast<std::ptrdiff_t>(first);
    // Only the new part is sorted and then merged into the old, which is in order already. With
    // keys b, c, a the rows show a, b, c; a new hit with key b lands after the old b, since equal
    // keys keep the order found.
    std::stable_sort(middle, order_.end(), before);
    std::inplace_merge(order_.begin(), middle, order_.end(), before);
  }
  // LVSICF_NOSCROLL keeps the list where the user has scrolled it while hits pour in.
  ListView_SetItemCountEx(list_, static_cast<int>(hits_.size()), LVSICF_NOSCROLL);
  ::InvalidateRect(list_, nullptr, FALSE);
}

void FindPane::Finished() {
  // Read without the lock: Done has been seen, and the worker changes nothing after setting it.
  const explore::FindSummary summary = search_->Summary;
  Busy(false);
  ShowStatus(Wide(explore::FindSummaryText(summary, hits_.size(), catalogues_)));
}

// The Find button becomes Cancel during a search, and Handle decides by busy_ what a click means.
// Export needs hits and a finished search, so hits_ must be up to date before this is called with
// false.
void FindPane::Busy(bool busy) {
  busy_ = busy;
  ::SetWindowTextW(find_, busy ? L"Cancel" : L"Find");
  ::EnableWindow(export_, !busy && !hits_.empty());
}

// Gives a text whose plain comparison orders the hits by the current sort column. It reads
// sortColumn_ and catalogues_, so both must be set first.
std::string FindPane::SortKey(const FindHit& hit) const {
  char number[16];
  switch (static_cast<HitColumn>(sortColumn_)) {
    case HitColumn::Size:
      // Leading zeros make text order the same as number order: "0000000005" sorts before
      // "0000000040", while "40" would sort before "5". Ten digits hold any 32-bit number. A hit
      // that is no file counts as 0.
      std::snprintf(number, sizeof number, "%010u",
                    static_cast<unsigned>(hit.Kind == RT_FILE ? hit.Size : 0));
      return number;
    case HitColumn::Time:
      std::snprintf(number, sizeof number, "%010u",
                    static_cast<unsigned>(hit.Kind == RT_FILE ? hit.Stamp : 0));
      return number;
    default:
      return explore::HitCellText(explore::DescribeHit(catalogues_, hit), hit,
                                  static_cast<HitColumn>(sortColumn_));
  }
}

void FindPane::SortBy(HitColumn column) {
  const int index = static_cast<int>(column);
  // Again on the same column turns the order round; a new one starts with
  // texts from A and sizes and times from the largest, as the tree does.
  descending_ =
      index == sortColumn_ ? !descending_ : column == HitColumn::Size || column == HitColumn::Time;
  // Set only after the direction is chosen, which compares with the old column, and before the
  // keys are made, which are for the new one.
  sortColumn_ = index;
  ShowSortArrow(list_, index, descending_);
  keys_.clear();
  for (const FindHit& hit : hits_) keys_.push_back(SortKey(hit));
  // Back to the order found before sorting, so that equal keys do not carry over the order of the
  // last column.
  for (std::size_t i = 0; i < order_.size(); ++i) order_[i] = i;
  std::stable_sort(order_.begin(), order_.end(), [&](std::size_t a, std::size_t b) {
    // Turning round swaps the two sides of the comparison and does not reverse the result, so
    // equal hits stay in the order found either way.
    return descending_ ? keys_[b] < keys_[a] : keys_[a] < keys_[b];
  });
  ::InvalidateRect(list_, nullptr, FALSE);
}

void FindPane::Reveal(std::size_t row) {
  if (row >= order_.size()) return;
  const FindHit& hit = ShownHit(row);
  // The catalogue by what it is: the window's list may have changed since.
  const auto now = source_();
  // Looks for the very object that was searched. If it was number 1 and the catalogue before it
  // has since been closed, it is found at 0, and that number goes to the window.
  const auto at = std::find(now.begin(), now.end(), searched_[hit.Catalogue]);
  if (at == now.end()) {
    ShowStatus(Wide(explore::CatalogueFileName(catalogues_[hit.Catalogue]->Path())) +
               L" is no longer open");
    return;
  }
  explore::RowRef ref;
  ref.Catalogue = static_cast<int>(at - now.begin());
  ref.Node = hit.Node;
  // For a hit that is no file, Node alone says where it is, and File stays 0.
  ref.File = hit.Kind == RT_FILE ? hit.Offset : 0;
  reveal_(ref);
}

// Writes all hits in the order found, whatever the list is sorted by, and replaces a file of that
// name. The status line tells the outcome either way, which ChooseExport relies on.
bool FindPane::Export(const std::wstring& path, explore::ExportFormat format) {
  std::ostringstream text;
  explore::WriteFindResults(text, format, catalogues_, hits_);
  const std::string bytes = text.str();
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  // A write that stored fewer bytes than asked counts as failed.
  bool ok = file != INVALID_HANDLE_VALUE &&
            ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
            written == bytes.size();
  // Taken before CloseHandle, which could set another error.
  const DWORD error = ok ? 0 : ::GetLastError();
  // The close comes first in the expression, so the file is closed after a failed write too.
  if (file != INVALID_HANDLE_VALUE) ok = ::CloseHandle(file) && ok;
  if (!ok) {
    ShowStatus(L"Cannot write " + path + L": " +
               Wide(PathUtf8(platform::SystemErrorText(static_cast<int>(error)))));
    return false;
  }
  ShowStatus(Wide(std::to_string(hits_.size())) + L" hits written to " + path);
  return true;
}

void FindPane::ChooseExport() {
  // The buffer carries the suggested name in and the chosen path out. It starts as all zeros, so
  // the suggestion copied into it is already terminated.
  std::wstring name(MAX_PATH * 4, L'\0');
  const std::wstring suggested = L"hits.csv";
  std::copy(suggested.begin(), suggested.end(), name.begin());
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = ::GetAncestor(pane_, GA_ROOT);
  // Pairs of a label and its patterns, each ended by a zero; the literal's own closing zero ends
  // the list.
  dialog.lpstrFilter = L"CSV (*.csv)\0*.csv\0JSON Lines (*.jsonl, *.json)\0*.jsonl;*.json\0";
  dialog.lpstrFile = name.data();
  dialog.nMaxFile = static_cast<DWORD>(name.size());
  dialog.lpstrTitle = L"Export the hits";
  dialog.lpstrDefExt = L"csv";
  dialog.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
  // Also false when the user cancels, and then nothing is written or said.
  if (!::GetSaveFileNameW(&dialog)) return;
  name.resize(name.find(L'\0'));
  const auto endsWith = [&](const std::wstring& end) {
    return name.size() >= end.size() &&
           name.compare(name.size() - end.size(), end.size(), end) == 0;
  };
  // The filters are counted from 1, so 2 is JSON Lines. A typed ending counts as well:
  // "hits.jsonl" becomes JSON even with the CSV filter chosen.
  const bool json = dialog.nFilterIndex == 2 || endsWith(L".json") || endsWith(L".jsonl");
  if (!Export(name, json ? explore::ExportFormat::Json : explore::ExportFormat::Csv)) {
    ::MessageBoxW(dialog.hwndOwner, StatusText().c_str(), L"Export", MB_OK | MB_ICONWARNING);
  }
}

std::wstring FindPane::StatusText() const { return WindowText(status_); }

void FindPane::ShowStatus(const std::wstring& text) { ::SetWindowTextW(status_, text.c_str()); }

LRESULT FindPane::HandleNotify(const NMHDR& header) {
  if (header.hwndFrom != list_) return 0;
  switch (header.code) {
    case LVN_GETDISPINFOW: {
      // The notification is also the answer: the text goes back into the same structure, hence the
      // cast.
      LVITEMW& item = reinterpret_cast<NMLVDISPINFOW&>(const_cast<NMHDR&>(header)).item;
      const auto row = static_cast<std::size_t>(item.iItem);
      // A request for a row that order_ does not have is left unanswered.
      if (!(item.mask & LVIF_TEXT) || row >= order_.size() || item.cchTextMax <= 0) return 0;
      // A row's cells come one after another: its texts are worked out once.
      if (order_[row] != cachedHit_) {
        // The cache is kept by hit and not by row, so sorting the list does not make it wrong.
        cachedHit_ = order_[row];
        cachedTexts_ = explore::DescribeHit(catalogues_, hits_[cachedHit_]);
      }
      SetListText(item, Wide(explore::HitCellText(cachedTexts_, hits_[cachedHit_],
                                                  static_cast<HitColumn>(item.iSubItem))));
      return 0;
    }
    case LVN_ITEMACTIVATE: {
      const int row = reinterpret_cast<const NMITEMACTIVATE&>(header).iItem;
      // Activating the list where there is no row gives -1.
      if (row >= 0) Reveal(static_cast<std::size_t>(row));
      return 0;
    }
    case LVN_COLUMNCLICK:
      SortBy(static_cast<HitColumn>(reinterpret_cast<const NMLISTVIEW&>(header).iSubItem));
      return 0;
  }
  return 0;
}

LRESULT FindPane::Handle(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_SIZE:
      Layout();
      return 0;
    case WM_NOTIFY:
      return HandleNotify(*reinterpret_cast<const NMHDR*>(l));
    case WM_COMMAND:
      // The cast to void gives both branches the same type, as Cancel returns nothing and Start a
      // bool.
      if (LOWORD(w) == kFindButton && HIWORD(w) == BN_CLICKED) busy_ ? Cancel() : void(Start());
      if (LOWORD(w) == kExportButton && HIWORD(w) == BN_CLICKED) ChooseExport();
      return 0;
    case kNudge:
      TakeHits();
      return 0;
  }
  return ::DefWindowProcW(pane_, message, w, l);
}

LRESULT CALLBACK FindPane::PaneProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  return OwnedWindowProc<FindPane, &FindPane::pane_, &FindPane::Handle>(window, message, w, l);
}

LRESULT CALLBACK FindPane::EditProc(HWND edit, UINT message, WPARAM w, LPARAM l, UINT_PTR,
                                    DWORD_PTR data) {
  // Return in a field searches, as the Linux tab's fields do.
  if (message == WM_CHAR && w == VK_RETURN) return 0;  // no beep
  // Return is swallowed even during a search, where it neither starts another nor cancels the one
  // running.
  if (message == WM_KEYDOWN && w == VK_RETURN) {
    auto* self = reinterpret_cast<FindPane*>(data);
    if (!self->busy_) self->Start();
    return 0;
  }
  // The subclass is taken off with the edit's last message, which is still passed on below.
  if (message == WM_NCDESTROY) ::RemoveWindowSubclass(edit, EditProc, 1);
  return ::DefSubclassProc(edit, message, w, l);
}

}  // namespace kvb::win32
