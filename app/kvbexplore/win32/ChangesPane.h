// The Windows explorer's changes tab: what changed from an older catalogue to
// one open in the window, per disc (added, removed, changed, moved, with the
// disc's summary) and in total, by kvbdiff's code, worked out on a worker
// thread. Double-click reveals a change in the tree.
#pragma once

#include <memory>
#include <string>

#include "app/kvbexplore/win32/AcrossPane.h"
#include "explore/across_rows.h"

namespace kvb::win32 {

class ChangesPane : public AcrossPane {
 public:
  ChangesPane(ExplorerWindow& owner, HWND parent);
  ~ChangesPane() override;

  // Compares `oldPath` with the open catalogue in tree row `newCatalogue`;
  // false (with the reason shown) when it cannot start.
  bool Compare(const std::wstring& oldPath, int newCatalogue);
  // Asks for the older catalogue with the system's dialog, then compares it
  // with the catalogue selected in the tree (the first when none is).
  void CompareDialog();

  const explore::ChangesRows& Rows() const { return rows_; }
  // "Total: ...", once compared.
  const std::string& TotalText() const { return total_; }

 protected:
  std::string Title(int column) const override { return explore::ChangesRows::Title(column); }
  int ColumnWidth(int column) const override;
  bool RightAligned(int) const override { return false; }
  std::size_t TopCount() const override { return rows_.TopCount(); }
  std::size_t ChildCount(std::size_t top) const override { return rows_.ChildCount(top); }
  std::string Text(std::size_t top, std::size_t child, int column) const override;
  void Reveal(std::size_t top, std::size_t child) override;
  void Command(int id, int code, HWND control) override;
  void Finished() override;

 private:
  HWND compare_;
  explore::ChangesRows rows_;
  std::unique_ptr<explore::ChangesAnswer> result_;  // the worker's, until Finished
  std::string oldName_, newName_;                   // UTF-8
  std::string total_;
  int newCatalogue_ = -1, pendingCatalogue_ = -1;
};

}  // namespace kvb::win32
