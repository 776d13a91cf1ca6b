#include "explore/change_work.h"

#include <algorithm>
#include <filesystem>

#include "cataloguer/catalogue_folder.h"
#include "explore/rows.h"
#include "store/platform_change.h"
#include "text/Counted.h"

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace kvb::explore {

namespace {

void RemoveFile(const std::string& path) {
  if (path.empty()) return;
  std::error_code ec;
  std::filesystem::remove(platform::FileSystemPath(path), ec);
}

bool Exists(const std::string& path) {
  std::error_code ec;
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

std::string FileNameOf(const std::string& path) {
#ifdef _WIN32
  const std::size_t slash = path.find_last_of("\\/:");
#else
  const std::size_t slash = path.find_last_of('/');
#endif
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

ChangeWork::ChangeWork(std::function<void()> wake, Signature signature)
    : wake_(std::move(wake)), signature_(std::move(signature)) {}

ChangeWork::~ChangeWork() {
  Cancel();
  if (worker_.joinable()) worker_.join();
  if (running_) RemoveFile(keptNew_);
  for (const auto& [catalogue, kept] : kept_) RemoveFile(kept.Path);
}

std::string ChangeWork::KeptPath(const std::string& catalogue) {
  // Beside the catalogue, as the atomic replace keeps it there (one file system).
  const std::string name = FileNameOf(catalogue);
  const std::string folder = catalogue.substr(0, catalogue.size() - name.size());
  return folder + "." + name + ".undo-" + std::to_string(ProcessId()) + "-" +
         std::to_string(++serial_);
}

std::string ChangeWork::Start(const std::string& catalogue, const std::string& what, Work work,
                              bool undoable) {
  if (running_) return what + " must wait: " + what_ + " is still running";
  // The worker of the last change has woken the window already.
  if (worker_.joinable()) worker_.join();
  running_ = true;
  catalogue_ = catalogue;
  what_ = what;
  keptNew_ = undoable ? KeptPath(catalogue) : std::string();
  shared_ = std::make_shared<Shared>();
  started_ = std::chrono::steady_clock::now();
  worker_ = std::thread([shared = shared_, kept = keptNew_, work = std::move(work), wake = wake_] {
    cataloguer::CatalogueRun run;
    run.Cancel = &shared->Cancel;
    run.Progress = [&](std::uint64_t files) { shared->Files.store(files); };
    run.Entering = [&](const std::string& folder) {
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
    result.Error = work(options, report, result.Detail);
    result.Notes = report.Notes;
    for (const std::string& line : run.Problems.Lines()) result.Notes.push_back(line);
    {
      const std::lock_guard<std::mutex> hold(shared->Lock);
      shared->Ended = std::move(result);
    }
    if (wake) wake();
  });
  return {};
}

void ChangeWork::Cancel() {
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
  if (files == 0 && folder.empty()) return what_ + "...";
  const double seconds = std::max(
      0.001, std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count());
  return what_ + ": " + CountText(files) + " " + Noun(files, "file") + ", " +
         CountText(static_cast<std::uint64_t>(static_cast<double>(files) / seconds)) +
         " files/s\n" + folder;
}

ChangeWork::Outcome ChangeWork::Finish() {
  Outcome outcome;
  if (!running_) return outcome;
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
  if (!result.Error.empty()) {
    RemoveFile(keptNew_);
    outcome.Failure = true;
    outcome.Message = what_ + (shared_->Cancel.load() ? " was cancelled: " : " failed: ") +
                      result.Error + ". " + name + " is as it was.";
  } else {
    if (restoring_) {
      RemoveFile(kept_[catalogue_].Path);
      kept_.erase(catalogue_);
    }
    if (!keptNew_.empty() && Exists(keptNew_)) {
      if (kept_.count(catalogue_) != 0) RemoveFile(kept_[catalogue_].Path);
      kept_[catalogue_] = Kept{keptNew_, what_, signature_(catalogue_)};
    }
    outcome.Message = what_ + ": done.";
    for (const std::string& note : result.Notes) outcome.Message += "\n" + note;
  }
  restoring_ = false;
  keptNew_.clear();
  return outcome;
}

std::string ChangeWork::UndoWhat(const std::string& catalogue) const {
  const auto kept = kept_.find(catalogue);
  return kept == kept_.end() ? std::string() : kept->second.What;
}

std::string ChangeWork::Undo(const std::string& catalogue) {
  const auto found = kept_.find(catalogue);
  if (found == kept_.end()) return "There is no change of " + FileNameOf(catalogue) + " to undo";
  const Kept kept = found->second;
  if (signature_(catalogue) != kept.Signature) {
    // Putting the old version back would lose what the other program did.
    RemoveFile(kept.Path);
    kept_.erase(found);
    return "Cannot undo " + Quoted(kept.What) + ": " + FileNameOf(catalogue) +
           " was changed by another program since";
  }
  std::string refused = Start(
      catalogue, "Undoing " + Quoted(kept.What),
      [previous = kept.Path, catalogue](maintain::ChangeOptions& options,
                                        maintain::ChangeReport& report, std::string&) {
        return maintain::RestoreCatalogue(catalogue, previous, options, report).Text();
      },
      false);
  if (refused.empty()) restoring_ = true;
  return refused;
}

}  // namespace kvb::explore
