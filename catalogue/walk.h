// Walks over a mapped catalogue: the store's record machine with a reader of
// our own, so a walk writes none of the store's process-wide state and may
// run on any thread. The reader stops before a byte that is no record tag
// (damage) and before a record that does not lie whole in the file (a
// catalogue cut short), so a partial record is never handed on. Every end
// asks first whether the file changed under the walk: a file cut while it is
// read looks damaged or cut, and the change is the true reason.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "catalogue/mapping.h"
#include "store/kvb_comp.h"
#include "store/kvb_io.h"
#include "store/kvb_walk.h"

namespace kvb::catalogue {

// How a walk ended: KVB_NO_MORE after the last record; KVB_BAD_RECORD at a
// byte that is no record tag, or (Cut) at a record the file ends inside;
// KVB_CHANGED when the file changed while it was read.
struct WalkEnd {
  std::uint8_t Result = KVB_NO_MORE;
  std::uint32_t BadOffset = 0;  // the bad byte, or the tag of the cut record
  std::uint8_t BadByte = 0;
  bool Cut = false;
  bool Cancelled = false;
  bool Clean() const { return Result == KVB_NO_MORE && !Cancelled; }
};

// "damaged record at offset N (byte B)", "ends inside a record at offset N"
// or "the data set changed while it was read"; empty for a clean end.
std::string WalkProblem(const WalkEnd& end);

// Progress of long work: a share from 0 to 1. Called now and then on the worker's thread.
using Progress = std::function<void(double)>;

namespace detail {

// The store's view reader, stopping before damage and before a cut record.
class StopReader : public kvb::detail::ViewReader {
 public:
  StopReader(const std::uint8_t* view, std::uint32_t end) : ViewReader(view, end), view_(view) {}
  bool ReadTag(std::uint8_t& tag) {
    const std::uint32_t at = Tell();
    if (at >= End()) return false;
    const std::uint8_t byte = view_[at];
    if (byte < RT_DISC || byte > RT_END_DISC) {
      Stop(false, at, byte);
      return false;
    }
    // Only a record near the end of the file can be cut.
    if (End() - at <= kLongestRecord && !Whole(byte, at + 1)) {
      Stop(true, at, byte);
      return false;
    }
    return ViewReader::ReadTag(tag);
  }
  // As the view reader's match, but the name is copied only for a filter that
  // looks at names (KvbFileMatch reads nothing else of the texts).
  bool FileMatch(TKvbFilter* filter) {
    if (filter == nullptr) return true;
    file_.Size = FileSize();
    file_.Stamp = FileStamp();
    if (HasFlag(filter->Flags, MF_NAME)) file_.Name.assign(StoredFileName());
    return KvbFileMatch(file_, filter);
  }
  bool Stopped() const { return stopped_; }
  bool Cut() const { return cut_; }
  std::uint32_t StopOffset() const { return stopOffset_; }
  std::uint8_t StopByte() const { return stopByte_; }

 private:
  static constexpr std::uint32_t kLongestRecord = 1 + 2 + 0xFFFF + 8 + 2 + 0xFFFF;

  void Stop(bool cut, std::uint32_t at, std::uint8_t byte) {
    stopped_ = true;
    cut_ = cut;
    stopOffset_ = at;
    stopByte_ = byte;
  }
  // Whether the body of a record of `kind` starting at `body` lies whole in the view.
  bool Whole(std::uint8_t kind, std::uint32_t body) const {
    std::uint64_t need = 0;
    const auto text = [&](std::uint64_t at) -> bool {
      if (at + 2 > End()) return false;
      need = at + 2 + kvb::detail::LoadU16(view_ + at);
      return need <= End();
    };
    switch (kind) {
      case RT_DISC:
        return std::uint64_t{body} + kDiscBodySize <= End();
      case RT_FOLDER:
        return text(body);
      case RT_FILE:
        return text(body) && text(need + 8);
      default:
        return true;
    }
  }

  const std::uint8_t* view_;
  _int_File file_{};  // the filter's working record, its storage reused
  bool stopped_ = false;
  bool cut_ = false;
  std::uint32_t stopOffset_ = 0;
  std::uint8_t stopByte_ = 0;
};

inline constexpr std::uint32_t kCheckEveryRecords = 1u << 14;

}  // namespace detail

// Runs the record search's machine over `mapping` with `flags` and `filter`
// (may be null) from `start`. `onRecord(last, reader, search)` sees each
// delivered record (kvb::detail::StepRecord, the reader holding its body, the
// search state with its stack of enclosing records) and returns
// false to stop the walk there, which is a clean end. `cancel` and `progress`
// are looked at every few thousand records. `readAhead` asks for the file's
// pages in windows ahead of the walk: worth it for a walk over a whole
// catalogue that may not be in memory, not for one that wants its first
// records at once (the explorer's, whose catalogue was read by its index).
// `pastTopEnds`: a walk started inside the catalogue has none of the depth a
// walk from the top has there, so an end of folder can end it early; with
// this the mark is handed on (as with SF_END_MARKS) and the walk goes on,
// for the caller to end.
template <typename OnRecord>
WalkEnd Walk(const Mapping& mapping, std::uint32_t flags, std::uint32_t start, TKvbFilter* filter,
             OnRecord&& onRecord, const std::atomic<bool>* cancel = nullptr,
             const Progress& progress = {}, bool readAhead = true, bool pastTopEnds = false) {
  WalkEnd end;
  TKvbHandle* handle = mapping.Handle();
  if (handle == nullptr || handle->View == nullptr) return end;
  kvb::detail::LocalSearch search(handle, flags, start, filter);
  detail::StopReader reader(handle->View, handle->ViewSize);
  kvb::detail::ReadAhead ahead(handle->View, handle->ViewSize);
  // Where the next window of pages is to be asked for; never without read-ahead.
  std::uint32_t due = readAhead ? 0 : ~std::uint32_t{0};
  // A file cut under the walk reads as zeros past its end: the guard says so.
  const KvbViewGuard guard(handle);
  std::uint32_t steps = 0;
  for (;;) {
    if (search->Cursor >= due) due = ahead.Ask(search->Cursor);
    reader.Seek(search->Cursor);
    kvb::detail::StepRecord last{0, 0};
    const std::uint8_t result = kvb::detail::WalkStep(*search, reader, last);
    if (guard.Tripped()) {
      end.Result = KVB_CHANGED;
      return end;
    }
    if (result != KVB_OK) {
      const std::uint32_t at = search->Cursor;
      if (!pastTopEnds || result != KVB_NO_MORE || reader.Stopped() || at == 0 ||
          at >= handle->ViewSize || handle->View[at - 1] != RT_END_FOLDER) {
        break;
      }
      last = kvb::detail::StepRecord{at - 1, RT_END_FOLDER};
    }
    if (!onRecord(last, static_cast<kvb::detail::ViewReader&>(reader),
                  static_cast<const TKvbSearch&>(*search))) {
      return end;
    }
    if (++steps % detail::kCheckEveryRecords == 0) {
      if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
        end.Cancelled = true;
        return end;
      }
      if (progress) progress(static_cast<double>(reader.Tell()) / handle->ViewSize);
    }
  }
  // Damage or a cut may be the file changing under the walk: that is asked first.
  if (guard.Changed()) {
    end.Result = KVB_CHANGED;
  } else if (reader.Stopped()) {
    end.Result = KVB_BAD_RECORD;
    end.Cut = reader.Cut();
    end.BadOffset = reader.StopOffset();
    end.BadByte = reader.StopByte();
  }
  return end;
}

}  // namespace kvb::catalogue
