// The explorer's Find tab on the Win32 calls: the Linux tab's conditions
// (explore/find_form.h) over every open catalogue, hits in a virtual list
// view that fills while the search runs on a worker thread, Cancel, Export
// as CSV or JSON Lines, and activating a hit reveals it in the tree.
#pragma once

#include "app/common/Win32Api.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "explore/find.h"
#include "explore/find_export.h"
#include "explore/find_form.h"
#include "explore/rows.h"

namespace kvb::win32 {

class FindPane {
 public:
  // The catalogues a search runs over, in the window's order.
  using Source = std::function<std::vector<std::shared_ptr<explore::Catalogue>>()>;
  // Shows a hit in the tree; `ref.Catalogue` is the position in Source's list.
  using Revealer = std::function<void(const explore::RowRef& ref)>;

  // Makes the pane, hidden, as a child of `parent`, its texts in `font`.
  // Throws std::runtime_error when the system makes no window.
  FindPane(HWND parent, HFONT font, Source source, Revealer reveal);
  // Cancels a running search and waits a few seconds for it to end.
  ~FindPane();
  FindPane(const FindPane&) = delete;
  FindPane& operator=(const FindPane&) = delete;

  HWND Pane() const { return pane_; }
  HWND List() const { return list_; }
  void Move(const RECT& area);
  // Gives the fields and the list `font` for a monitor of `dpi` pixels per
  // inch (the window moved to another density): the rows of fields are laid
  // out for its height, the list's columns scaled.
  void SetFont(HFONT font, int dpi);
  void Show(bool shown);

  // The fields as they read now, and their contents set from code.
  explore::FindFields Fields() const;
  void SetFields(const explore::FindFields& fields);

  // Starts a search with the conditions in the fields; false (with the
  // reason shown) when they ask for none or a search runs.
  bool Start();
  void Cancel();
  bool Busy() const { return busy_; }
  // Handles the thread's messages until the search ends; false when it has
  // not ended after `milliseconds`.
  bool WaitUntilDone(DWORD milliseconds);

  // The hits in the order found, and in the order the list shows them.
  const std::vector<explore::FindHit>& Hits() const { return hits_; }
  const explore::FindHit& ShownHit(std::size_t row) const { return hits_[order_[row]]; }
  // Orders the list by `column` (a second time on the same one: the other way round).
  void SortBy(explore::HitColumn column);
  // Shows the hit of list row `row` in the tree.
  void Reveal(std::size_t row);

  // Writes the hits, in the order found, as `format`; false (with the reason shown) on failure.
  bool Export(const std::wstring& path, explore::ExportFormat format);
  // Export...: the system's save dialog, then Export; a failure in a message box.
  void ChooseExport();

  std::wstring StatusText() const;

 private:
  struct Search;
  static LRESULT CALLBACK PaneProc(HWND window, UINT message, WPARAM w, LPARAM l);
  static LRESULT CALLBACK EditProc(HWND edit, UINT message, WPARAM w, LPARAM l, UINT_PTR id,
                                   DWORD_PTR data);
  LRESULT Handle(UINT message, WPARAM w, LPARAM l);
  LRESULT HandleNotify(const NMHDR& header);
  void MakeControls(HFONT font);
  void MeasureLine(HFONT font);
  void Layout();
  void TakeHits();
  void Finished();
  void Append(std::vector<explore::FindHit>&& hits);
  std::string SortKey(const explore::FindHit& hit) const;
  void ShowStatus(const std::wstring& text);
  void Busy(bool busy);

  Source source_;
  Revealer reveal_;
  HWND pane_ = nullptr;
  HWND name_ = nullptr, wholeName_ = nullptr, matchCase_ = nullptr;
  HWND folders_ = nullptr, regex_ = nullptr;
  HWND sizeKind_ = nullptr, size_ = nullptr, dateKind_ = nullptr, date_ = nullptr;
  HWND files_ = nullptr, folderHits_ = nullptr;
  HWND find_ = nullptr, export_ = nullptr, status_ = nullptr, list_ = nullptr;
  std::vector<HWND> labels_;
  int line_ = 24;  // a row of fields, from the font's height

  std::vector<std::shared_ptr<explore::Catalogue>> searched_;
  std::vector<const explore::Catalogue*> catalogues_;
  std::vector<explore::FindHit> hits_;
  std::vector<std::size_t> order_;  // list row to hit
  int sortColumn_ = -1;             // -1: the order found
  bool descending_ = false;
  std::vector<std::string> keys_;  // the sort column's key of each hit
  std::size_t cachedHit_ = SIZE_MAX;
  explore::HitTexts cachedTexts_;

  std::shared_ptr<Search> search_;
  std::thread worker_;
  bool busy_ = false;
};

}  // namespace kvb::win32
