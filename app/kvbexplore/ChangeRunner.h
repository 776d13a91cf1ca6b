// Changes of catalogues made from the explorer: each runs the maintenance
// library (maintain/change.h) off the user-interface thread, one at a time,
// with its progress (files so far, files per second, the folder being read)
// and a Cancel, and says how it ended in a bar above the tree, never in a
// modal box. The previous version of a changed catalogue is kept beside it
// until the window closes, so that the last change of each can be undone.
#pragma once

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QHash>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "maintain/change.h"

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
  using Work = std::function<std::string(maintain::ChangeOptions& options,
                                         maintain::ChangeReport& report, std::string& detail)>;

  explicit ChangeRunner(QWidget* parent = nullptr);
  // Cancels and waits for a running change; removes the kept versions.
  ~ChangeRunner() override;

  // Starts `work` on `catalogue` ("Adding disc Photos to cat.kvb"). With
  // `undoable`, the version it replaces is kept for Undo. False, with the
  // reason shown, while another change runs.
  bool Run(const QString& catalogue, const QString& what, Work work, bool undoable = true);
  bool Busy() const { return running_; }
  void Cancel();

  // Whether the last change of `catalogue` made here can be undone, and what it was.
  bool CanUndo(const QString& catalogue) const { return kept_.contains(catalogue); }
  QString UndoWhat(const QString& catalogue) const;
  // Puts back the version the last change replaced, as a change of its own.
  // Refused when another program changed the catalogue since.
  bool Undo(const QString& catalogue);

  // The bar's text: the running change's progress or the last outcome.
  QString Message() const;
  bool MessageIsFailure() const { return failure_; }
  void ShowMessage(const QString& text, bool failure);
  QString LastDetail() const { return lastDetail_; }
  // What tells one version of the file at `path` from the next; empty when there is none.
  static QString Signature(const QString& path);

 signals:
  // A change ended: `error` empty when it was done.
  void Finished(const QString& catalogue, const QString& error, const QString& detail);
  void BusyChanged();

 private:
  struct Outcome {
    std::string Error;
    std::string Detail;
    std::vector<std::string> Notes;
  };
  struct Kept {
    QString Path;  // the previous version
    QString What;
    QString Signature;  // of the catalogue right after the change
  };
  void Ended();
  void Tick();
  QString KeptPath(const QString& catalogue);

  QLabel* text_;
  QProgressBar* progress_;
  QPushButton* cancel_;
  QPushButton* close_;
  QTimer* ticker_;
  QFutureWatcher<Outcome>* watcher_;
  bool running_ = false;
  bool failure_ = false;
  QString catalogue_, what_, keptNew_, lastDetail_;
  bool undoable_ = false;
  bool restoring_ = false;
  QElapsedTimer clock_;
  int serial_ = 0;
  QHash<QString, Kept> kept_;
  // Shared with the worker.
  struct Shared {
    std::atomic<bool> Cancel{false};
    std::atomic<std::uint64_t> Files{0};
    std::mutex Lock;
    std::string Folder;
  };
  std::shared_ptr<Shared> shared_;
};

}  // namespace kvb::explore::qt
