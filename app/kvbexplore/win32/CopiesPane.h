// The Windows explorer's copies tab: over every open catalogue, the groups of
// copies (most bytes to win back first), what only one disc holds (the discs
// least affordable to lose first) and identical folders, with kvbdups' key
// rules as options. The answer is made on a worker thread with progress and
// Cancel; double-click reveals a location in the tree; Export writes
// kvbdups' listing as CSV or JSON Lines through the system's save dialog.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/kvbexplore/win32/AcrossPane.h"
#include "explore/across_rows.h"

namespace kvb::win32 {

class CopiesPane : public AcrossPane {
 public:
  CopiesPane(ExplorerWindow& owner, HWND parent);
  ~CopiesPane() override;

  // Asks the question with the options shown over every open catalogue;
  // false (with the reason shown) when there is nothing to ask or the options
  // cannot be used. While one runs, it is cancelled and the new one follows.
  bool Start();
  // Starts when the open catalogues changed since the last answer.
  void Refresh();
  void Cancel();
  // Writes the answer's listing to `path`; false (with the reason shown) when it cannot.
  bool Export(const std::wstring& path, RowForm form);

  const explore::CopiesRows& Rows() const { return rows_; }
  HWND QuestionBox() const { return question_; }
  HWND SizeOnlyBox() const { return sizeOnly_; }
  HWND MinSizeEdit() const { return minSize_; }
  HWND CaseBox() const { return case_; }
  HWND StampBox() const { return stamp_; }
  HWND EmptyBox() const { return empty_; }

 protected:
  std::string Title(int column) const override { return rows_.Title(column); }
  int ColumnWidth(int column) const override;
  bool RightAligned(int column) const override { return explore::CopiesRows::RightAligned(column); }
  std::size_t TopCount() const override { return rows_.TopCount(); }
  std::size_t ChildCount(std::size_t top) const override { return rows_.ChildCount(top); }
  std::string Text(std::size_t top, std::size_t child, int column) const override {
    return rows_.Text(top, child, column);
  }
  void Reveal(std::size_t top, std::size_t child) override;
  void Command(int id, int code, HWND control) override;
  void Finished() override;
  void Poll() override;

 private:
  void ExportDialog();
  std::vector<std::string> OpenPaths() const;
  bool Checked(HWND box) const;

  HWND question_, case_, stamp_, sizeOnly_, minSize_, empty_, run_, export_;
  explore::CopiesRows rows_;
  std::shared_ptr<explore::AcrossProgress> running_;
  std::unique_ptr<explore::CopiesAnswer> result_;  // the worker's, until Finished
  std::vector<std::string> names_, pendingNames_;
  std::vector<int> shown_, pendingShown_;  // per catalogue of the answer: its tree row
  // The open catalogues' paths an answer covers, and those of the one asked.
  std::vector<std::string> answered_, pending_;
  int total_ = 0;
  bool asked_ = false;  // an answer was asked for (options then ask again)
  bool restart_ = false;
};

}  // namespace kvb::win32
