// Changes of catalogues made from a window: each runs the maintenance
// library (maintain/change.h) on a worker thread, one at a time, with its
// progress (files so far, files per second, the folder being read) and a
// Cancel, and says how it ended in a text for the bar above the tree. Each
// version a change replaces is kept beside the catalogue until the work is
// destroyed (the window closes) or the kept versions pass a limit of bytes,
// so that the changes of this session can be undone one after the other, and
// redone. Free of any toolkit: the window polls
// ProgressText on a timer and collects the end with Finish when woken.
//
// Paths are as the store takes them (UTF-8 in the Windows explorer, the
// system's bytes on Linux); texts for people are in the same encoding.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "maintain/change.h"

namespace kvb::explore {

// The name of the file at `path`, after its last separator.
std::string FileNameOf(const std::string& path);

class ChangeWork {
 public:
  // What a change does with the options it is to pass to the library; ""
  // when done, else why not. `detail` (optional) is handed back by Finish.
  using Work = std::function<std::string(maintain::ChangeOptions& options,
                                         maintain::ChangeReport& report, std::string& detail)>;
  // What tells one version of a file from the next; "" when there is none.
  using Signature = std::function<std::string(const std::string& path)>;

  // `wake` is called on the worker thread when a change ended; the window
  // then calls Finish on its own thread.
  ChangeWork(std::function<void()> wake, Signature signature);
  // Cancels and waits for a running change; removes the kept versions.
  ~ChangeWork();
  ChangeWork(const ChangeWork&) = delete;
  ChangeWork& operator=(const ChangeWork&) = delete;

  // Starts `work` on `catalogue`; `what` names it ("Adding disc "Photos" to
  // cat.kvb"). With `undoable`, the version it replaces is kept for Undo.
  // "" when started, else the text to show (another change still runs).
  std::string Start(const std::string& catalogue, const std::string& what, Work work,
                    bool undoable = true);
  bool Busy() const { return running_; }
  // Asks the running change to stop; it ends as cancelled.
  void Cancel();
  bool Cancelling() const { return running_ && shared_->Cancel.load(); }

  // The running change's progress: "what...", or "what: N files, M files/s"
  // with the folder being read on a second line, or "what: cancelling...".
  std::string ProgressText() const;

  struct Outcome {
    std::string Catalogue;
    std::string Error;    // empty when done
    std::string Detail;   // the work's own
    std::string Message;  // for the bar: what ended and how
    bool Failure = false;
  };
  // After `wake`: waits for the worker (which has ended) and says how the
  // change ended, keeping the replaced version for Undo.
  Outcome Finish();

  // Whether the last change of `catalogue` made here can be undone (none
  // since by another program), and what it was; the same for Redo, which
  // makes an undone change again. A new change ends what can be redone.
  bool CanUndo(const std::string& catalogue) const;
  std::string UndoWhat(const std::string& catalogue) const;
  bool CanRedo(const std::string& catalogue) const;
  std::string RedoWhat(const std::string& catalogue) const;
  // Why Undo (Redo) cannot be done now, for a greyed command's tip; "" when it can.
  std::string WhyNoUndo(const std::string& catalogue) const;
  std::string WhyNoRedo(const std::string& catalogue) const;
  // Puts back the version the last change replaced (Redo: the version Undo
  // replaced), as a change of its own. "" when started, else the text to
  // show: refused when another program changed the catalogue since (every
  // kept version of it is then let go: none of them can come back without
  // losing what the other program did).
  std::string Undo(const std::string& catalogue);
  std::string Redo(const std::string& catalogue);

  // Bytes the kept versions take on the disc, and the most they may: past
  // it the oldest steps are let go (the newest is always kept).
  std::uint64_t KeptBytes() const;
  void SetKeptLimit(std::uint64_t bytes);
  std::uint64_t KeptLimit() const { return keptLimit_; }
  static constexpr std::uint64_t kDefaultKeptLimit = std::uint64_t{1} << 30;

 public:
  // A version kept for a step of Undo or Redo.
  struct Kept {
    std::string Path;  // the version before the step
    std::string What;
    std::uint64_t Bytes = 0;
  };

 private:
  struct History {
    std::vector<Kept> Undo, Redo;  // the newest last
    // Of the catalogue as the last step here left it: every version put back
    // is a new file, so the steps hold only while the file is that one.
    std::string Signature;
  };
  enum class Mode { Change, Undo, Redo };
  std::string Step(const std::string& catalogue, Mode mode);
  void LetGo(std::vector<Kept>& steps);
  void KeepWithinLimit();
  struct Result {
    std::string Error;
    std::string Detail;
    std::vector<std::string> Notes;
    bool Replaced = false;  // the new version is in place, whatever Error says of a later step
  };
  // Shared with the worker.
  struct Shared {
    std::atomic<bool> Cancel{false};
    std::atomic<std::uint64_t> Files{0};
    mutable std::mutex Lock;
    std::string Folder;  // under Lock
    Result Ended;        // written by the worker before it wakes the window
  };
  std::string KeptPath(const std::string& catalogue);

  std::function<void()> wake_;
  Signature signature_;
  std::thread worker_;
  std::shared_ptr<Shared> shared_;
  bool running_ = false;
  Mode mode_ = Mode::Change;
  std::string catalogue_, what_, stepWhat_, keptNew_;
  std::chrono::steady_clock::time_point started_;
  int serial_ = 0;
  std::map<std::string, History> history_;
  std::uint64_t keptLimit_ = kDefaultKeptLimit;
};

}  // namespace kvb::explore
