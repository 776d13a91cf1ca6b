/*
 * Keeps the open catalogues, reads them one at a time on a worker thread and has a second thread
 * watch their files. Open, Reopen and CheckFiles queue requests, StartNext hands the front one to
 * the worker, and Update takes its result in through Collect and returns the events to show. The
 * lists of open catalogues, requests and events have no lock, so the public methods belong to one
 * thread. The worker shares only its Reading with that thread; the watcher shares a locked list of
 * files and the noticed_ flag.
 */
#include "explore/session.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "explore/change_work.h"
#include "explore/warning.h"
#include "store/AsciiCase.h"
#include "store/platform_change.h"
#include "store/platform_folders.h"

#ifdef _WIN32
#include <cwctype>
#endif

namespace kvb::explore {

namespace {

namespace fs = std::filesystem;

// A path from std::filesystem in the store's spelling.
std::string PathText(const fs::path& path) {
#ifdef _WIN32
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
#else
  return path.string();
#endif
}

bool IsFolder(const std::string& path) {
  std::error_code ec;
  // With the error code nothing is thrown: a path that is missing or cannot be looked at counts as
  // no folder, and Open then queues it like a file.
  return fs::is_directory(platform::FileSystemPath(path), ec);
}

bool HasCatalogueExtension(const std::string& name) {
  // Any letter case, as the file managers of both systems match *.kvb.
  return name.size() > 4 && LowerAscii(std::string_view(name).substr(name.size() - 4)) == ".kvb";
}

// The catalogues in `folder`, by name.
std::vector<std::string> CataloguesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // A failed listing ends the loop without throwing, and the names found up to then are still
  // returned.
  for (fs::directory_iterator it(platform::FileSystemPath(folder), ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code kind;
    if (it->is_directory(kind)) continue;
    const std::string name = PathText(it->path().filename());
    if (HasCatalogueExtension(name)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  // The folder must not be empty, or back() has nothing to read; Open checks this before it calls.
  // A separator is added only where there is none, so "/cd/" gives "/cd/a.kvb".
  const bool separated = folder.back() == '/' || folder.back() == platform::kPathSeparator;
  for (std::string& name : names)
    name = folder + (separated ? "" : std::string(1, platform::kPathSeparator)) + name;
  return names;
}

// The path as the recent list keeps it: whole, from the root.
std::string Absolute(const std::string& path) {
  std::error_code ec;
  const fs::path whole = fs::absolute(platform::FileSystemPath(path), ec);
  // Drops "." and ".." by text alone, without following links: "/a/../b.kvb" becomes "/b.kvb". If
  // the path cannot be made absolute it is kept as given.
  return ec ? path : PathText(whole.lexically_normal());
}

// Compares spellings only, unlike SameFile, so entries of the recent list can be matched even when
// their files are gone.
bool SamePath(const std::string& a, const std::string& b) {
#ifdef _WIN32
  // Windows' names ignore letter case.
  const std::wstring x = platform::FileSystemPath(a).wstring();
  const std::wstring y = platform::FileSystemPath(b).wstring();
  return x.size() == y.size() &&
         std::equal(x.begin(), x.end(), y.begin(),
                    [](wchar_t p, wchar_t q) { return std::towupper(p) == std::towupper(q); });
#else
  return a == b;
#endif
}

}  // namespace

ExploreSession::ExploreSession(std::function<void()> wake, Options options)
    : wake_(std::move(wake)), options_(options) {
  // Started in the body, when the members are all set up, because WatchLoop uses the lock and
  // options_ at once.
  watcher_ = std::thread([this] { WatchLoop(); });
}

ExploreSession::~ExploreSession() {
  {
    // Set under the lock, so the watcher cannot miss it between testing the flag and going to
    // sleep; otherwise the join would wait out a whole poll.
    const std::lock_guard<std::mutex> hold(watchLock_);
    watchStop_ = true;
  }
  watchWake_.notify_all();
  if (watcher_.joinable()) watcher_.join();
  // Both threads must be joined here, since destroying a std::thread that is still joinable ends
  // the program. Stop lets BuildIndex give up early instead of finishing the index first.
  if (reading_ != nullptr) reading_->Stop = true;
  if (worker_.joinable()) worker_.join();
}

std::string ExploreSession::Name(int i) const { return FileNameOf(Path(i)); }

int ExploreSession::IndexOf(std::uint64_t id) const {
  for (std::size_t i = 0; i < open_.size(); ++i) {
    if (open_[i].Id == id) return static_cast<int>(i);
  }
  return -1;
}

// Whether a new reading of this catalogue is waiting or running, so that a second one is not
// queued beside it.
bool ExploreSession::Asked(std::uint64_t id) const {
  if (reading_ != nullptr && reading_->Asked.Id == id) return true;
  return std::any_of(queue_.begin(), queue_.end(), [id](const Request& r) { return r.Id == id; });
}

void ExploreSession::Post(SessionEvent event) {
  pending_.push_back(std::move(event));
  if (wake_) wake_();
}

// ---- Opening ----------------------------------------------------------------

namespace {

// Whether `a` and `b` name one file (through links, other spellings).
bool SameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  std::error_code ec;
  // A file that cannot be looked at gives false, so two spellings of a missing file count as
  // different; equal spellings were settled above.
  return std::filesystem::equivalent(platform::FileSystemPath(a), platform::FileSystemPath(b), ec);
}

}  // namespace

// Returns the place of the open catalogue that is this file, or -1; in that case `queued` tells
// whether a request for it is already on its way.
int ExploreSession::OpenAs(const std::string& path, bool& queued) const {
  queued = false;
  for (std::size_t i = 0; i < open_.size(); ++i) {
    if (SameFile(open_[i].Path, path)) return static_cast<int>(i);
  }
  for (const Request& request : queue_) queued = queued || SameFile(request.Path, path);
  // A running re-reading (Id not 0) does not count. If its catalogue is still open the loop above
  // has found it; if it was closed meanwhile, Collect drops the result, and the path has to be
  // queued anew.
  if (reading_ != nullptr && reading_->Asked.Id == 0) {
    queued = queued || SameFile(reading_->Asked.Path, path);
  }
  return -1;
}

void ExploreSession::Open(const std::vector<std::string>& paths) {
  // Problems stay in Warnings until the next Open, so each call starts with a clean list.
  problems_.clear();
  const auto ask = [&](const std::string& path) {
    bool queued = false;
    const int open = path.empty() ? -1 : OpenAs(path, queued);
    if (open >= 0) {
      Remember(open_[static_cast<std::size_t>(open)].Path);  // asked for: to the front
      Post({SessionEvent::kShown, open, Name(open) + " is open already"});
    } else if (!queued) {
      // Id 0 marks a file that is not open yet; a re-reading carries its catalogue's id. A path
      // given twice in one call is queued once, as the second look finds the first request.
      queue_.push_back({path, 0});
    }
  };
  for (const std::string& path : paths) {
    if (path.empty() || !IsFolder(path)) {
      ask(path);
      continue;
    }
    const std::vector<std::string> found = CataloguesIn(path);
    if (found.empty()) {
      problems_.push_back(path + " holds no catalogue (*.kvb)");
      Post({SessionEvent::kFailed, -1, problems_.back()});
    }
    for (const std::string& file : found) ask(file);
  }
  StartNext();
}

void ExploreSession::StartNext() {
  // One reading at a time. This also guards the assignment to worker_ below, which must not hit a
  // thread still unjoined: reading_ becomes empty only in Collect, after the join.
  if (reading_ != nullptr || queue_.empty()) return;
  auto reading = std::make_shared<Reading>();
  reading->Asked = queue_.front();
  queue_.pop_front();
  reading_ = reading;
  // The thread holds its own reference to the Reading and a copy of wake, and uses nothing else of
  // the session.
  worker_ = std::thread([reading, hold = options_.Hold, wake = wake_] {
    const std::string& path = reading->Asked.Path;
    // The version before the reading: a change during it is seen at the next look.
    reading->Version = platform::FileVersion(path);
    Status opened;
    std::unique_ptr<Catalogue> read = Catalogue::Open(path, &opened, hold);
    reading->Error = opened.Text();
    // Stop is looked at only while the index is built. If it is set after BuildIndex has
    // succeeded, the catalogue is still delivered.
    if (read != nullptr &&
        !read->BuildIndex([&](double share) { reading->Permille = static_cast<int>(share * 1000); },
                          &reading->Stop)) {
      read.reset();
      reading->Cancelled = true;
      reading->Error = "opening " + path + " was cancelled";
    }
    if (read != nullptr) reading->Permille = 1000;
    reading->Read = std::move(read);
    // Released last: once Update sees Done with acquire, the plain fields written above (Version,
    // Error, Read, Cancelled) are there to be read.
    reading->Done.store(true, std::memory_order_release);
    // Runs on the worker thread, so wake may only prompt a later Update. Calling Update from
    // inside it would make Collect join the very thread it runs on.
    if (wake) wake();
  });
}

void ExploreSession::Cancel() {
  // Catalogues whose new reading was asked for would go on showing an old one unsaid.
  std::deque<Request> dropped;
  dropped.swap(queue_);
  for (const Request& request : dropped) {
    const int i = request.Id != 0 ? IndexOf(request.Id) : -1;
    if (i >= 0) MarkLost(static_cast<std::size_t>(i), NotReadAgainWarning(Name(i)));
  }
  // The running reading is not dropped here; it ends by itself, and Collect then reports it as
  // cancelled.
  if (reading_ != nullptr) reading_->Stop = true;
}

std::string ExploreSession::ReadingText() const {
  return reading_ == nullptr ? std::string() : "Reading " + reading_->Asked.Path + "...";
}

int ExploreSession::Permille() const { return reading_ == nullptr ? 0 : reading_->Permille.load(); }

std::vector<SessionEvent> ExploreSession::Update() {
  std::vector<SessionEvent> events;
  events.swap(pending_);
  if (reading_ != nullptr && reading_->Done.load(std::memory_order_acquire)) Collect(events);
  // Cleared before the check, so a change the watcher notices meanwhile raises the flag again for
  // the next Update.
  if (noticed_.exchange(false)) {
    CheckFiles();
    // What CheckFiles has just posted goes out with this call, after the older events, so places
    // in the list are told in the order they were true.
    for (SessionEvent& event : pending_) events.push_back(std::move(event));
    pending_.clear();
  }
  StartNext();
  return events;
}

void ExploreSession::Collect(std::vector<SessionEvent>& events) {
  if (worker_.joinable()) worker_.join();
  const std::shared_ptr<Reading> reading = std::move(reading_);
  reading_.reset();
  const Request& asked = reading->Asked;
  const std::string name = FileNameOf(asked.Path);
  if (asked.Id != 0) {
    // Found by id, not by place, because closing another catalogue during the reading may have
    // moved this one.
    const int i = IndexOf(asked.Id);
    if (i < 0) return;  // closed while it was read
    Entry& entry = open_[static_cast<std::size_t>(i)];
    if (reading->Read == nullptr) {
      // The old reading stays in place and goes on being shown; Lost is what tells the user that
      // it is out of date.
      entry.Lost =
          reading->Cancelled ? NotReadAgainWarning(name) : UnreadableWarning(name, reading->Error);
      events.push_back({SessionEvent::kLost, i, entry.Lost});
    } else {
      entry.Reading = std::move(reading->Read);
      entry.Version = reading->Version;
      entry.Lost.clear();
      // A change announced through CheckFiles(own) is reloaded without a message. The spelling
      // must be the one the catalogue was opened with, and the mark serves for one reading only,
      // so a later change is told as usual.
      const bool own = !own_.empty() && asked.Path == own_;
      if (own) own_.clear();
      events.push_back({SessionEvent::kReloaded, i,
                        own ? std::string() : name + " changed on disk and was read again.", own});
    }
    WatchAnew();
    return;
  }
  if (reading->Read == nullptr) {
    problems_.push_back(reading->Error);
    events.push_back({SessionEvent::kFailed, -1, reading->Error});
    return;
  }
  Entry entry;
  // Ids are counted on and not given out again on closing, so a late result cannot land in a
  // catalogue opened afterwards.
  entry.Id = ++serial_;
  entry.Path = asked.Path;
  entry.Version = reading->Version;
  entry.Reading = std::move(reading->Read);
  // The warning bar says it while the catalogue is open; this is for the one who asked.
  const WalkEnd& end = entry.Reading->End();
  const std::string note =
      end.Clean() ? std::string()
                  : name + ": " + WalkProblem(end) + "; what stands before it is shown";
  open_.push_back(std::move(entry));
  Remember(asked.Path);
  events.push_back({SessionEvent::kOpened, Count() - 1, note});
  WatchAnew();
}

void ExploreSession::MarkLost(std::size_t i, std::string why) {
  open_[i].Lost = std::move(why);
  Post({SessionEvent::kLost, static_cast<int>(i), open_[i].Lost});
}

// ---- Watching, closing, reopening ---------------------------------------------

void ExploreSession::CheckFiles(const std::string& own) {
  if (!own.empty()) own_ = own;
  for (std::size_t i = 0; i < open_.size(); ++i) {
    Entry& entry = open_[i];
    const std::string now = platform::FileVersion(entry.Path);
    if (now == entry.Version) continue;
    // Noted before acting, so a missing file is reported once, and its return differs from the
    // empty version and queues a reading. If a reading is already running, Collect puts back the
    // version from before it, and a change made during it is found again.
    entry.Version = now;
    if (now.empty()) {
      MarkLost(i, LostWarning(Name(static_cast<int>(i))));
    } else if (!Asked(entry.Id)) {
      queue_.push_back({entry.Path, entry.Id});
    }
  }
  WatchAnew();
  StartNext();
}

void ExploreSession::Close(int i) {
  if (i < 0 || i >= Count()) return;
  const std::uint64_t id = open_[static_cast<std::size_t>(i)].Id;
  queue_.erase(
      std::remove_if(queue_.begin(), queue_.end(), [id](const Request& r) { return r.Id == id; }),
      queue_.end());
  // Its reading is of no use now; Update lets go of it.
  if (reading_ != nullptr && reading_->Asked.Id == id) reading_->Stop = true;
  open_.erase(open_.begin() + i);
  // What is still to be said of the ones after it names them by their new places.
  std::vector<SessionEvent> kept;
  for (SessionEvent& event : pending_) {
    // Events of the closed catalogue go. With 1 closed, an event for 2 now names 1, while one for
    // -1 (no catalogue) stays as it is.
    if (event.Catalogue == i) continue;
    if (event.Catalogue > i) --event.Catalogue;
    kept.push_back(std::move(event));
  }
  pending_.swap(kept);
  WatchAnew();
}

std::string ExploreSession::Reopen(int i) {
  if (i < 0 || i >= Count()) return "Cannot reopen: no catalogue is selected";
  const Entry& entry = open_[static_cast<std::size_t>(i)];
  // An empty version means there is no such file. The caller gets the reason as text, and an empty
  // text when the reading is queued or was already asked for.
  if (platform::FileVersion(entry.Path).empty()) {
    return "Cannot reopen " + entry.Path + ": no such file";
  }
  if (!Asked(entry.Id)) queue_.push_back({entry.Path, entry.Id});
  StartNext();
  return {};
}

// Has to follow every change to open_ or to an entry's Version, or the watcher goes on comparing
// with old values. The list is built before the lock is taken, so the watcher is held up only for
// the assignment.
void ExploreSession::WatchAnew() {
  std::vector<Watched> watched;
  for (const Entry& entry : open_) watched.push_back({entry.Id, entry.Path, entry.Version});
  const std::lock_guard<std::mutex> hold(watchLock_);
  watched_ = std::move(watched);
}

void ExploreSession::WatchLoop() {
  // What each file was at the last look: a change is acted on once it settles.
  std::vector<Watched> last;
  std::unique_lock<std::mutex> lock(watchLock_);
  for (;;) {
    watchWake_.wait_for(lock, options_.Poll, [this] { return watchStop_; });
    if (watchStop_) return;
    const std::vector<Watched> watched = watched_;
    // The files are looked at without the lock, so a slow disk does not keep WatchAnew, and with
    // it the windows, waiting.
    lock.unlock();
    std::vector<Watched> now;
    bool changed = false;
    for (const Watched& file : watched) {
      now.push_back({file.Id, file.Path, platform::FileVersion(file.Path)});
      if (now.back().Version == file.Version) continue;
      const auto before =
          std::find_if(last.begin(), last.end(), [&](const Watched& w) { return w.Id == file.Id; });
      // A change counts once two looks in a row find the same new version. With A known, a first
      // look finding B only notes it; if the next finds B again it is reported, but if it finds C
      // the wait begins anew. A file not looked at before also waits one round.
      changed = changed || (before != last.end() && before->Version == now.back().Version);
    }
    last = std::move(now);
    // The flag stays up until Update clears it, so the windows are woken once and not at each
    // poll.
    if (changed && !noticed_.exchange(true) && wake_) wake_();
    lock.lock();
  }
}

// ---- What the windows show ----------------------------------------------------

std::vector<std::string> ExploreSession::Warnings() const {
  // The problems of the last Open come first, then catalogues whose file was lost or not read
  // again, then those read only in part. One catalogue can give a line in both of the last two
  // groups.
  std::vector<std::string> lines = problems_;
  for (const Entry& entry : open_) {
    if (!entry.Lost.empty()) lines.push_back(entry.Lost);
  }
  for (const Entry& entry : open_) {
    const std::string line = CatalogueWarning(entry.Reading->End(), FileNameOf(entry.Path));
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> ExploreSession::Recent() const {
  if (options_.Recent == nullptr) return {};
  std::vector<std::string> recent = options_.Recent->Load();
  if (recent.size() > kRecentCatalogues) recent.resize(kRecentCatalogues);
  return recent;
}

void ExploreSession::Remember(const std::string& path) {
  if (options_.Recent == nullptr) return;
  const std::string whole = Absolute(path);
  std::vector<std::string> recent = Recent();
  // Taken out before it is put in front, so a path stands in the list once: a, b, c becomes c, a,
  // b when c is opened again. The cut below then drops the oldest one if the list has grown too
  // long.
  recent.erase(std::remove_if(recent.begin(), recent.end(),
                              [&](const std::string& p) { return SamePath(p, whole); }),
               recent.end());
  recent.insert(recent.begin(), whole);
  if (recent.size() > kRecentCatalogues) recent.resize(kRecentCatalogues);
  options_.Recent->Save(recent);
}

}  // namespace kvb::explore
