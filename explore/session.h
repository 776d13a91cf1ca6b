// The explorer's session, as both windows show it: the catalogues open, in
// the order shown; opening files and folders (a folder: the catalogues in
// it); reading them one at a time on a worker thread, with progress and
// Cancel; watching their files and reading a changed one again; lost
// catalogues (deleted, or no longer readable); close and reopen; the recent
// list, kept where the window keeps its settings; and every text the windows
// say of these. Free of any toolkit: the worker and the watcher call `wake`,
// and the window then calls Update on its own thread and draws what it says.
//
// Paths are as the store takes them (UTF-8 in the Windows explorer, the
// system's bytes on Linux); texts for people are in the same encoding. Not
// thread-safe: every call comes from the window's thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "explore/catalogue.h"

namespace kvb::explore {

// The recent list holds the catalogues opened last, newest first, this many at most.
inline constexpr std::size_t kRecentCatalogues = 8;

// Where a window keeps its recent list (its settings, the registry).
class RecentStore {
 public:
  virtual ~RecentStore() = default;
  virtual std::vector<std::string> Load() = 0;
  virtual void Save(const std::vector<std::string>& paths) = 0;
};

// What the session did since the window last asked, for the window to draw.
struct SessionEvent {
  enum Kind {
    // Catalogue `Catalogue` was opened, at the end of the list. Message: what
    // of it could not be read, for the one who asked ("" when it was read whole).
    kOpened,
    // A file or folder did not open; Message says which and why.
    kFailed,
    // Catalogue `Catalogue` was read again in its place; Message for the
    // status ("" when the window's own change asked for it: see CheckFiles).
    kReloaded,
    // What catalogue `Catalogue` shows is no longer its file's (Lost says why).
    kLost,
    // Catalogue `Catalogue` was asked for again: it is open already, once, and
    // the window shows it (Message says so).
    kShown,
  };
  Kind What = kOpened;
  int Catalogue = -1;
  std::string Message;
  bool Own = false;  // kReloaded: after the window's own change
};

class ExploreSession {
 public:
  struct Options {
    // How a catalogue is held while it is shown (Catalogue::kCopy lets other
    // programs replace the file where a mapped file could not be replaced).
    Catalogue::Hold Hold = Catalogue::kMapped;
    RecentStore* Recent = nullptr;  // none: nothing is remembered
    // How often the watched files are looked at; a change is acted on once
    // the file has stayed as it is for one more look (it may still be written).
    std::chrono::milliseconds Poll{250};
  };

  // `wake` is called on the worker's and the watcher's threads (and, for
  // what a call itself found, on the window's) when there is something for
  // Update; the window then calls Update on its own thread.
  ExploreSession(std::function<void()> wake, Options options);
  // Stops the reading and the watcher and waits for them.
  ~ExploreSession();
  ExploreSession(const ExploreSession&) = delete;
  ExploreSession& operator=(const ExploreSession&) = delete;

  // ---- The open catalogues, in the order shown ----
  int Count() const { return static_cast<int>(open_.size()); }
  const std::shared_ptr<Catalogue>& Shared(int i) const { return At(i).Reading; }
  const std::string& Path(int i) const { return At(i).Path; }
  // The name of its file.
  std::string Name(int i) const;
  // Why what catalogue `i` shows is no longer its file's: deleted, changed
  // and unreadable, or its new reading cancelled; "" while it is its file's.
  const std::string& Lost(int i) const { return At(i).Lost; }

  // ---- Opening ----
  // Opens catalogues (a folder: every *.kvb in it, by name), one after the
  // other on the worker; returns at once. A new request clears what the last
  // one could not open (Warnings). A catalogue is open once: asked for again
  // (by any name of its file), it is shown (kShown), not opened twice.
  void Open(const std::vector<std::string>& paths);
  // Something is being read, waits to be, or is done and not yet collected by Update.
  bool Busy() const { return reading_ != nullptr || !queue_.empty() || !pending_.empty(); }
  // Stops the reading under way and drops what waits; a catalogue whose new
  // reading is stopped or dropped is lost until it is reopened.
  void Cancel();
  // The reading under way: "Reading PATH...", and how far it is, 0 to 1000.
  std::string ReadingText() const;
  int Permille() const;

  // After `wake`: collects what the worker and the watcher did and starts
  // the next reading. What happened, in order; indexes as they stand after it.
  std::vector<SessionEvent> Update();

  // ---- Watching, closing, reopening ----
  // Looks at the files now rather than at the watcher's next look (after a
  // change the window made: `own` is that catalogue, whose new reading then
  // comes without a message).
  void CheckFiles(const std::string& own = {});
  // Lets go of catalogue `i`; the ones after it move up one place.
  void Close(int i);
  // Reads catalogue `i` again in its place. "" when asked, else why not
  // ("Cannot reopen PATH: no such file").
  std::string Reopen(int i);

  // ---- What the windows show ----
  // The warning bar's lines: what the last request could not open, the lost
  // catalogues, and those not read whole (damaged, cut, changed while read).
  std::vector<std::string> Warnings() const;
  // The recent list, newest first.
  std::vector<std::string> Recent() const;

 private:
  struct Entry {
    std::uint64_t Id = 0;
    std::string Path;
    std::string Version;  // of the file when it was last looked at
    std::shared_ptr<Catalogue> Reading;
    std::string Lost;
  };
  struct Request {
    std::string Path;
    std::uint64_t Id = 0;  // a catalogue read again; 0: a new one
  };
  // Shared with the worker of one reading.
  struct Reading {
    Request Asked;
    std::atomic<bool> Stop{false};
    std::atomic<int> Permille{0};
    std::atomic<bool> Done{false};
    // Written by the worker before it wakes the window; read once it has ended.
    std::string Version;
    std::shared_ptr<Catalogue> Read;
    std::string Error;
    bool Cancelled = false;
  };
  struct Watched {
    std::uint64_t Id;
    std::string Path;
    std::string Version;
  };

  const Entry& At(int i) const { return open_[static_cast<std::size_t>(i)]; }
  int IndexOf(std::uint64_t id) const;
  bool Asked(std::uint64_t id) const;
  // The open catalogue whose file `path` names, or -1; `queued`: whether it
  // waits to be read or is being read.
  int OpenAs(const std::string& path, bool& queued) const;
  void StartNext();
  void Collect(std::vector<SessionEvent>& events);
  void MarkLost(std::size_t i, std::string why);
  void Remember(const std::string& path);
  void Post(SessionEvent event);
  void WatchAnew();
  void WatchLoop();

  std::function<void()> wake_;
  Options options_;
  std::vector<Entry> open_;
  std::uint64_t serial_ = 0;
  std::deque<Request> queue_;
  std::shared_ptr<Reading> reading_;
  std::thread worker_;
  std::vector<SessionEvent> pending_;  // found by the window's own calls
  std::vector<std::string> problems_;  // of the last request
  std::string own_;

  // The watcher looks at what it was last given, under watchLock_.
  std::mutex watchLock_;
  std::condition_variable watchWake_;
  std::vector<Watched> watched_;
  bool watchStop_ = false;
  std::atomic<bool> noticed_{false};
  std::thread watcher_;
};

}  // namespace kvb::explore
