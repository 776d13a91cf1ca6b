// The bar above the tree for changes of catalogues made from the explorer
// (explore/change_work.h runs them): the running change's progress and a
// Cancel, then how it ended, never in a modal box.
#pragma once

#include <QWidget>
#include <memory>
#include <string>

#include "explore/change_work.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace kvb::explore::qt {

class ChangeRunner : public QWidget {
  Q_OBJECT
 public:
  // What a change does with the options it is to pass to the library; ""
  // when done, else why not. `detail` (optional) is shown with its outcome.
  using Work = ChangeWork::Work;

  explicit ChangeRunner(QWidget* parent = nullptr);
  // Cancels and waits for a running change; removes the kept versions.
  ~ChangeRunner() override;

  // Starts `work` on `catalogue` ("Adding disc Photos to cat.kvb"). With
  // `undoable`, the version it replaces is kept for Undo. False, with the
  // reason shown, while another change runs.
  bool Run(const QString& catalogue, const QString& what, Work work, bool undoable = true);
  bool Busy() const { return work_->Busy(); }
  void Cancel();

  // Whether the last change of `catalogue` made here can be undone, and what it was.
  bool CanUndo(const QString& catalogue) const;
  QString UndoWhat(const QString& catalogue) const;
  // Puts back the version the last change replaced, as a change of its own.
  // Refused when another program changed the catalogue since.
  bool Undo(const QString& catalogue);
  // The same for Redo: a change Undo took back, made again.
  bool CanRedo(const QString& catalogue) const;
  QString RedoWhat(const QString& catalogue) const;
  bool Redo(const QString& catalogue);
  // Why Undo (Redo) cannot be done now; empty when it can.
  QString WhyNoUndo(const QString& catalogue) const;
  QString WhyNoRedo(const QString& catalogue) const;
  // Bytes the versions kept for Undo and Redo take, and the most they may.
  std::uint64_t KeptBytes() const;
  std::uint64_t KeptLimit() const;

  // The bar's text: the running change's progress or the last outcome.
  QString Message() const;
  bool MessageIsFailure() const { return failure_; }
  void ShowMessage(const QString& text, bool failure);
  QString LastDetail() const { return lastDetail_; }

 signals:
  // A change ended: `error` empty when it was done.
  void Finished(const QString& catalogue, const QString& error, const QString& detail);
  void BusyChanged();

 private:
  // Shows a change as running; or, when it was `refused`, why.
  bool Started(const std::string& refused);
  void Ended();
  void Tick();

  QLabel* text_;
  QProgressBar* progress_;
  QPushButton* cancel_;
  QPushButton* close_;
  QTimer* ticker_;
  bool failure_ = false;
  QString lastDetail_;
  std::unique_ptr<ChangeWork> work_;
};

}  // namespace kvb::explore::qt
