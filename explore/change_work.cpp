/*
 * Runs one change of a catalogue at a time on a worker thread and keeps the replaced versions as
 * files, so that changes can be undone and redone. Start launches the worker, which puts its
 * result into a shared block and then calls wake; the owner answers with Finish, which joins the
 * worker and files the kept version in the history. Undo and redo go the same way: they restore a
 * kept file as a change of its own, and Finish moves the step to the other list. A signature taken
 * after each kept change tells whether another program has touched the catalogue since.
 */
#include "explore/change_work.h"

#include <algorithm>
#include <filesystem>

#include "cataloguer/catalogue_folder.h"
#include "explore/rows.h"
#include "store/platform_change.h"
#include "text/Counted.h"
#include "text/PathText.h"

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace kvb::explore {

namespace {

// An empty path is normal here: it stands for a change that keeps no version. Errors are dropped,
// so a file that is already gone doesn't matter.
void RemoveFile(const std::string& path) {
  if (path.empty()) return;
  std::error_code ec;
  std::filesystem::remove(platform::FileSystemPath(path), ec);
}

bool Exists(const std::string& path) {
  std::error_code ec;
  // With an error code given, a path that can't be examined counts as not there.
  return std::filesystem::exists(platform::FileSystemPath(path), ec);
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

int ProcessId() {
#ifdef _WIN32
  return _getpid();
#else
  return static_cast<int>(::getpid());
#endif
}

}  // namespace

std::string FileNameOf(const std::string& path) { return path.substr(FileNameStart(path)); }

// wake is called on the worker's thread, so it should do no more than notify the owner. signature
// is called on the thread that uses this object.
ChangeWork::ChangeWork(std::function<void()> wake, Signature signature)
    : wake_(std::move(wake)), signature_(std::move(signature)) {}

ChangeWork::~ChangeWork() {
  // Cancel just asks; the join waits until the work has returned. If Finish was not called, the
  // new kept file is in no history yet and has to be removed on its own. The rest goes with the
  // history, so no undo outlives this object.
  Cancel();
  if (worker_.joinable()) worker_.join();
  if (running_) RemoveFile(keptNew_);
  for (auto& [catalogue, history] : history_) {
    LetGo(history.Undo);
    LetGo(history.Redo);
  }
}

void ChangeWork::LetGo(std::vector<Kept>& steps) {
  for (const Kept& kept : steps) RemoveFile(kept.Path);
  steps.clear();
}

std::uint64_t ChangeWork::KeptBytes() const {
  std::uint64_t bytes = 0;
  // The limit is shared by all catalogues. A step whose size could not be read counts as 0.
  for (const auto& [catalogue, history] : history_) {
    for (const Kept& kept : history.Undo) bytes += kept.Bytes;
    for (const Kept& kept : history.Redo) bytes += kept.Bytes;
  }
  return bytes;
}

void ChangeWork::SetKeptLimit(std::uint64_t bytes) {
  keptLimit_ = bytes;
  KeepWithinLimit();
}

void ChangeWork::KeepWithinLimit() {
  // The oldest undo steps go first, then what could be redone; the step just
  // made stays whatever its size.
  while (KeptBytes() > keptLimit_) {
    // Each round drops one file from the longest list and then adds up again. With a limit of 100
    // and three undo steps of 50 bytes for one catalogue, the oldest goes and the remaining 100
    // are within the limit.
    std::vector<Kept>* longest = nullptr;
    for (auto& [catalogue, history] : history_) {
      std::vector<Kept>& steps = !history.Undo.empty() ? history.Undo : history.Redo;
      // The last undo step of the catalogue changed most recently is spared: its list must have
      // more than one entry to be picked.
      const std::size_t newest = catalogue == catalogue_ && &steps == &history.Undo ? 1 : 0;
      if (steps.size() > newest && (longest == nullptr || steps.size() > longest->size())) {
        longest = &steps;
      }
    }
    // Nothing more may be dropped, so the total stays above the limit. Without this return the
    // loop would not end.
    if (longest == nullptr) return;
    // The front is the oldest entry; undo and redo take theirs from the back.
    RemoveFile(longest->front().Path);
    longest->erase(longest->begin());
  }
}

std::string ChangeWork::KeptPath(const std::string& catalogue) {
  // Beside the catalogue, as the atomic replace keeps it there (one file system).
  const std::string name = FileNameOf(catalogue);
  const std::string folder = catalogue.substr(0, catalogue.size() - name.size());
  // With process 42 and serial 1, /d/a.kvb gives /d/.a.kvb.undo-42-1. The process id keeps two
  // running programs apart, the serial the steps of this one.
  return folder + "." + name + ".undo-" + std::to_string(ProcessId()) + "-" +
         std::to_string(++serial_);
}

std::string ChangeWork::Start(const std::string& catalogue, const std::string& what, Work work,
                              bool undoable) {
  // The return value is the reason for a refusal, and empty when the worker has started.
  if (running_) return what + " must wait: " + what_ + " is still running";
  // The worker of the last change has woken the window already.
  if (worker_.joinable()) worker_.join();
  running_ = true;
  catalogue_ = catalogue;
  what_ = what;
  stepWhat_ = what;
  mode_ = Mode::Change;
  keptNew_ = undoable ? KeptPath(catalogue) : std::string();
  // Each run gets a block of its own, so a cancel or a count from the last change can't leak into
  // this one.
  shared_ = std::make_shared<Shared>();
  started_ = std::chrono::steady_clock::now();
  // The worker captures copies and the shared block but not this object, so the members stay with
  // the owner's thread and need no lock.
  worker_ = std::thread([shared = shared_, kept = keptNew_, work = std::move(work), wake = wake_] {
    cataloguer::CatalogueRun run;
    run.Cancel = &shared->Cancel;
    run.Progress = [&](std::uint64_t files) { shared->Files.store(files); };
    run.Entering = [&](const std::string& folder) {
      // The folder is a string that the window reads meanwhile, so it needs the lock; the file
      // count is atomic and does without.
      const std::lock_guard<std::mutex> hold(shared->Lock);
      shared->Folder = folder;
    };
    maintain::ChangeOptions options;
    options.Cataloguing = &run;
    if (!kept.empty()) {
      options.Backup = true;
      options.BackupPath = kept;
    }
    maintain::ChangeReport report;
    Result result;
    // The work returns its error as text, empty on success, and fills the report and the detail on
    // the side.
    result.Error = work(options, report, result.Detail);
    result.Notes = report.Notes;
    result.Replaced = report.Replaced;
    for (const std::string& line : run.Problems.Lines()) result.Notes.push_back(line);
    {
      // The result is stored before wake, so an owner that reacts at once finds it complete.
      const std::lock_guard<std::mutex> hold(shared->Lock);
      shared->Ended = std::move(result);
    }
    if (wake) wake();
  });
  return {};
}

void ChangeWork::Cancel() {
  // The flag is all that is set: the change goes on until the work looks at it, and Finish is
  // still needed afterwards.
  if (running_ && shared_) shared_->Cancel = true;
}

std::string ChangeWork::ProgressText() const {
  if (!running_) return {};
  if (shared_->Cancel.load()) return what_ + ": cancelling...";
  const std::uint64_t files = shared_->Files.load();
  std::string folder;
  {
    const std::lock_guard<std::mutex> hold(shared_->Lock);
    folder = shared_->Folder;
  }
  // A change that reads no files never reports a count or a folder and shows its name alone.
  if (files == 0 && folder.empty()) return what_ + "...";
  // The lower bound avoids a division by zero right after the start. 300 files in 1.5 seconds show
  // as 200 files/s.
  const double seconds = std::max(
      0.001, std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count());
  return what_ + ": " + CountText(files) + " " + Noun(files, "file") + ", " +
         CountText(static_cast<std::uint64_t>(static_cast<double>(files) / seconds)) +
         " files/s\n" + folder;
}

ChangeWork::Outcome ChangeWork::Finish() {
  Outcome outcome;
  if (!running_) return outcome;
  // Blocks until the worker is done, so a call before wake makes the caller wait.
  if (worker_.joinable()) worker_.join();
  running_ = false;
  Result result;
  {
    const std::lock_guard<std::mutex> hold(shared_->Lock);
    result = std::move(shared_->Ended);
  }
  outcome.Catalogue = catalogue_;
  outcome.Error = result.Error;
  outcome.Detail = result.Detail;
  const std::string name = FileNameOf(catalogue_);
  // Replaced decides, not the error alone. An error before the replacement left the catalogue
  // untouched, so the version kept for it is useless; after it the change counts as made and can
  // be undone.
  if (!result.Error.empty() && !result.Replaced) {
    RemoveFile(keptNew_);
    outcome.Failure = true;
    outcome.Message = what_ + (shared_->Cancel.load() ? " was cancelled: " : " failed: ") +
                      result.Error + ". " + name + " is as it was.";
  } else {
    if (!keptNew_.empty() && Exists(keptNew_)) {
      History& history = history_[catalogue_];
      std::error_code ec;
      const auto bytes = std::filesystem::file_size(platform::FileSystemPath(keptNew_), ec);
      // file_size returns the largest possible number on failure, which would empty the history
      // through the limit, so a failure counts as 0.
      Kept kept{keptNew_, stepWhat_, ec ? 0 : bytes};
      // This is the state the window left behind. One signature serves both lists, since undo and
      // redo both start from the catalogue as it is now.
      history.Signature = signature_(catalogue_);
      // The step done moves from one list to the other; a new change ends
      // what could be redone.
      if (mode_ == Mode::Undo || mode_ == Mode::Redo) {
        std::vector<Kept>& from = mode_ == Mode::Undo ? history.Undo : history.Redo;
        std::vector<Kept>& to = mode_ == Mode::Undo ? history.Redo : history.Undo;
        if (!from.empty()) {
          // The restored version is the catalogue's content now, so its file can go. The version
          // just replaced joins the other list under the same name.
          RemoveFile(from.back().Path);
          from.pop_back();
        }
        to.push_back(std::move(kept));
      } else {
        LetGo(history.Redo);
        history.Undo.push_back(std::move(kept));
      }
      KeepWithinLimit();
    }
    // Made, though a step after it (syncing, the backup) may have failed: said as such.
    outcome.Failure = !result.Error.empty();
    outcome.Message = what_ + (result.Error.empty() ? ": done." : ": " + result.Error + ".");
    for (const std::string& note : result.Notes) outcome.Message += "\n" + note;
  }
  mode_ = Mode::Change;
  keptNew_.clear();
  return outcome;
}

namespace {

// Whether `steps` has one to take and the catalogue is still as this window left it.
bool Current(const std::vector<ChangeWork::Kept>& steps, const std::string& catalogue,
             const std::string& left, const ChangeWork::Signature& signature) {
  // The empty list is tested first, which spares a look at the file when there is nothing to take.
  return !steps.empty() && signature(catalogue) == left;
}

}  // namespace

bool ChangeWork::CanUndo(const std::string& catalogue) const {
  const auto found = history_.find(catalogue);
  return found != history_.end() &&
         Current(found->second.Undo, catalogue, found->second.Signature, signature_);
}

bool ChangeWork::CanRedo(const std::string& catalogue) const {
  const auto found = history_.find(catalogue);
  return found != history_.end() &&
         Current(found->second.Redo, catalogue, found->second.Signature, signature_);
}

std::string ChangeWork::UndoWhat(const std::string& catalogue) const {
  const auto found = history_.find(catalogue);
  return found == history_.end() || found->second.Undo.empty() ? std::string()
                                                               : found->second.Undo.back().What;
}

std::string ChangeWork::RedoWhat(const std::string& catalogue) const {
  const auto found = history_.find(catalogue);
  return found == history_.end() || found->second.Redo.empty() ? std::string()
                                                               : found->second.Redo.back().What;
}

std::string ChangeWork::WhyNoUndo(const std::string& catalogue) const {
  if (running_) return what_ + " is still running";
  if (UndoWhat(catalogue).empty()) {
    return "No change of " + FileNameOf(catalogue) + " made in this window is left to undo";
  }
  // A step exists at this point, so a false CanUndo can just mean that the signature differs.
  if (!CanUndo(catalogue)) return FileNameOf(catalogue) + " was changed by another program since";
  return {};
}

std::string ChangeWork::WhyNoRedo(const std::string& catalogue) const {
  if (running_) return what_ + " is still running";
  if (RedoWhat(catalogue).empty()) return "Nothing undone in " + FileNameOf(catalogue) + " to redo";
  if (!CanRedo(catalogue)) return FileNameOf(catalogue) + " was changed by another program since";
  return {};
}

std::string ChangeWork::Undo(const std::string& catalogue) { return Step(catalogue, Mode::Undo); }

std::string ChangeWork::Redo(const std::string& catalogue) { return Step(catalogue, Mode::Redo); }

std::string ChangeWork::Step(const std::string& catalogue, Mode mode) {
  const char* verb = mode == Mode::Undo ? "undo" : "redo";
  const auto found = history_.find(catalogue);
  std::vector<Kept>* steps = nullptr;
  if (found != history_.end())
    steps = mode == Mode::Undo ? &found->second.Undo : &found->second.Redo;
  if (steps == nullptr || steps->empty()) {
    return "There is no change of " + FileNameOf(catalogue) + " to " + verb;
  }
  // A copy, because the history entry may be erased below while the message still needs the name.
  const Kept kept = steps->back();
  if (signature_(catalogue) != found->second.Signature) {
    // Putting another version back would lose what the other program did.
    LetGo(found->second.Undo);
    LetGo(found->second.Redo);
    history_.erase(found);
    return std::string("Cannot ") + verb + " " + Quoted(kept.What) + ": " + FileNameOf(catalogue) +
           " was changed by another program since";
  }
  std::string refused =
      Start(catalogue, (mode == Mode::Undo ? "Undoing " : "Redoing ") + Quoted(kept.What),
            [previous = kept.Path, catalogue](maintain::ChangeOptions& options,
                                              maintain::ChangeReport& report, std::string&) {
              return maintain::RestoreCatalogue(catalogue, previous, options, report).Text();
            });
  // Start has set the mode and name of an ordinary change, so they are replaced after it, and just
  // when it accepted. On a refusal they still belong to the change that is running. The plain name
  // keeps a redo from being listed as "Undoing ...".
  if (refused.empty()) {
    mode_ = mode;
    stepWhat_ = kept.What;
  }
  return refused;
}

}  // namespace kvb::explore
