// One catalogue opened for reading only and mapped: the one place our
// read-only programs (the explorer, kvbdups, kvbdiff, kvbfind) open a data set.
// Reads of names and disc data from the mapping go through here, each under
// a view guard: a file cut under the mapping then reads as zeros and the
// mapping says it changed, instead of the process dying of a bus error.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/disc.h"
#include "store/kvb32.h"
#include "store/kvb_discfacts.h"
#include "store/kvb_io.h"
#include "store/kvbdef.h"

namespace kvb::catalogue {

class Mapping {
 public:
  Mapping() = default;
  ~Mapping();
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;

  // Opens `path` read-only and maps it until the mapping is destroyed.
  // KVB_OK, or the store's result with OpenReason() the system's reason:
  //   KVB_NOT_OPEN     the file could not be opened (missing, permission, a folder)
  //   KVB_MAP_FAILED   empty, larger than 4 GiB, or the system refused the mapping
  //   KVB_NOT_DATASET  no data set header
  std::uint8_t Open(const std::string& path);
  // Opens `path` the same way but keeps a copy of its bytes instead of the
  // mapping, and nothing of the file: Windows refuses to replace or remove a
  // file while another program has it mapped, so a window that shows a
  // catalogue for long would keep every change of it out.
  std::uint8_t OpenCopy(const std::string& path);

  bool IsOpen() const { return handle_ != nullptr; }
  const std::string& Path() const { return path_; }
  std::uint8_t OpenResult() const { return open_; }
  const TKvbReason& OpenReason() const { return reason_; }
  // "cannot open: permission denied (KVB_NOT_OPEN)"; empty when it opened.
  std::string OpenProblem() const;

  // The open data set, for the store's search and the walks.
  TKvbHandle* Handle() const { return handle_; }
  const std::uint8_t* View() const { return handle_ != nullptr ? handle_->View : nullptr; }
  std::uint32_t Size() const { return handle_ != nullptr ? handle_->ViewSize : 0; }

  // The counted text after the tag of the record at `offset` (a folder's or
  // a file's name) as an item holds it: cut at a zero byte. Empty when it
  // does not lie whole in the view. The view stays valid while the mapping
  // lives; its bytes were read under the guard.
  std::string_view NameAt(std::uint32_t offset) const;
  // The name our writer keeps in the disc data of the disc record at
  // `offset`; empty when there is none (see KvbDiscName).
  std::string_view DiscNameAt(std::uint32_t offset) const;
  // The facts our writer keeps in the disc data of the disc record at
  // `offset`, copied out under the guard; false when there are none.
  bool DiscFactsAt(std::uint32_t offset, TKvbDiscFacts& facts) const;
  // The disc's name and facts at once (catalogue/disc.h), copied out under
  // the guard; nothing when the file no longer holds them.
  DiscAbout DiscAt(std::uint32_t offset) const;
  // Whether a guarded read met a page the file no longer holds.
  bool ReadFault() const { return fault_.load(std::memory_order_relaxed); }
  // Whether the file changed since it was mapped (cut, grown, or a read fault).
  bool Changed() const;

 private:
  friend class ReadGuards;
  void Close();

  std::string path_;
  TKvbHandle* handle_ = nullptr;
  // A copy's bytes and the handle that shows them; no file or mapping.
  std::vector<std::uint8_t> copy_;
  std::unique_ptr<TKvbHandle> own_;
  std::uint8_t open_ = KVB_NOT_OPEN;
  TKvbReason reason_;
  mutable std::atomic<bool> fault_{false};
};

// Guards every read of the views of `mappings` on this thread for as long
// as it lives, for work that keeps what it read from them (a name's view) and
// uses it later, such as a listing: the file may be cut between the read and
// the use. A page that went away then reads as zeros, and counts as a read
// fault of its mapping (Mapping::ReadFault). Scoped: made and destroyed on one thread.
class ReadGuards {
 public:
  explicit ReadGuards(const std::vector<const Mapping*>& mappings);
  ~ReadGuards();
  ReadGuards(const ReadGuards&) = delete;
  ReadGuards& operator=(const ReadGuards&) = delete;

 private:
  std::vector<const Mapping*> mappings_;
  std::vector<std::unique_ptr<KvbViewGuard>> guards_;
};

// A recorded text up to its first zero byte, as an item holds it.
std::string_view CutAtZero(std::string_view text);

}  // namespace kvb::catalogue
