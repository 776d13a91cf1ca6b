// The tag state machine of the record search, in one place. KvbFindNext runs
// it over the handle's cursor with Part-of-the-store readers; faster internal
// walks run the same machine with a reader of their own.
//
// A Reader provides:
//   std::uint32_t Tell();            offset of the next byte to read
//   std::uint32_t End();             the bound for reading (the mapped length)
//   bool ReadTag(std::uint8_t&);     one byte; false at the end
//   void ReadDisc();                 the disc body into its working record
//   std::uint32_t DiscSpan();        DiscSpan of the disc body read last
//   void ReadFolder();               the folder body
//   void ReadFile();                 the file body
//   std::uint32_t FileSize();        Size of the file read last
//   bool FolderMatch(TKvbFilter*);   KvbFolderMatch of the folder read last
//   bool FileMatch(TKvbFilter*);     KvbFileMatch of the file read last
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "store/kvb32.h"
#include "store/platform.h"

namespace kvb::detail {

// What the step handled last: the record to build an item from.
struct StepRecord {
  std::uint32_t Offset;
  std::uint8_t Kind;
};

// A new search's state: the first record to read, depth -1, an empty stack of
// kSearchStackEntries, counters 0. `start` below the header means the first record.
inline void InitSearch(TKvbSearch& search, TKvbHandle* handle, std::uint32_t flags,
                       std::uint32_t start, TKvbFilter* filter) {
  search = TKvbSearch{};
  search.Handle = handle;
  search.Flags = flags;
  search.Cursor = start < kHeaderSize ? kHeaderSize : start;
  search.Depth = -1;
  search.Filter = filter;
  search.Stack = new std::uint32_t[kSearchStackEntries]();
  search.StackCapacity = kSearchStackEntries;
}

inline void PushStack(TKvbSearch& search, std::uint32_t offset) {
  if (search.StackDepth == search.StackCapacity) {
    // Deeper than the 64 entries: grow, so Stack keeps the true chain.
    const std::uint32_t capacity = search.StackCapacity * 2;
    auto* grown = new std::uint32_t[capacity];
    std::copy(search.Stack, search.Stack + search.StackDepth, grown);
    delete[] search.Stack;
    search.Stack = grown;
    search.StackCapacity = capacity;
  }
  search.Stack[search.StackDepth++] = offset;
}

inline void PopStack(TKvbSearch& search) {
  if (search.StackDepth > 0) --search.StackDepth;
}

// One level out, for an end mark. End marks can outnumber the levels (a
// stream of 2 GiB of end-of-disc marks), so Depth stops at its lowest value
// instead of overflowing; nothing can count it back up to 0 from there within
// a 4 GiB file, so the walk's results are the same.
inline void StepOut(TKvbSearch& search) {
  if (search.Depth != std::numeric_limits<std::int32_t>::min()) --search.Depth;
}

// Reads records from the reader's position until one is to be delivered, the
// walk ends, or a byte is no record tag. Updates Cursor, Depth, Stack and the
// counters exactly as the record search does. `last` receives the record
// handled last (meaningful when the result is KVB_OK).
template <typename Reader, bool kNoFlags = false>
std::uint8_t WalkStep(TKvbSearch& search, Reader& reader, StepRecord& last) {
  std::uint8_t result = KVB_NO_MORE;
  // A walk known to have no flags lets the compiler drop every flag test.
  const std::uint32_t flags = kNoFlags ? 0u : search.Flags;
  while (result == KVB_NO_MORE && reader.Tell() < reader.End()) {
    std::uint8_t tag = 0;
    if (!reader.ReadTag(tag)) break;
    const std::uint32_t offset = reader.Tell() - 1;
    last = StepRecord{offset, tag};
    switch (tag) {
      case RT_DISC: {
        reader.ReadDisc();
        search.Cursor = reader.Tell();
        ++search.Depth;
        search.StackDepth = 1;
        search.Stack[0] = offset;
        if (HasFlag(flags, SF_NO_DISCS)) break;
        ++search.Discs;
        result = KVB_OK;
        if (HasFlag(flags, SF_NO_FILES) && HasFlag(flags, SF_NO_FOLDERS)) {
          // The disc skip. A span that would land inside the disc's own record
          // or wrap past 4 GiB could send the walk backwards forever: such a
          // span counts as not recorded.
          const std::uint32_t span = reader.DiscSpan();
          const std::uint64_t target = std::uint64_t{offset} + span;
          if (span != 0 && target <= std::numeric_limits<std::uint32_t>::max() &&
              target >= std::uint64_t{offset} + kDiscRecordSize) {
            search.Cursor = static_cast<std::uint32_t>(target);
          }
        }
        break;
      }
      case RT_FOLDER: {
        reader.ReadFolder();
        PushStack(search, offset);
        if (HasFlag(flags, SF_ONE_LEVEL) && search.Depth != 0) {
          ++search.Depth;
          break;
        }
        ++search.Depth;
        search.Cursor = reader.Tell();
        if (HasFlag(flags, SF_NO_FOLDERS)) break;
        if (!reader.FolderMatch(search.Filter)) break;
        ++search.Folders;
        result = KVB_OK;
        break;
      }
      case RT_FILE: {
        reader.ReadFile();
        if (HasFlag(flags, SF_ONE_LEVEL) && search.Depth > 0) break;
        search.Cursor = reader.Tell();
        if (HasFlag(flags, SF_NO_FILES)) break;
        if (!reader.FileMatch(search.Filter)) break;
        ++search.Files;
        search.TotalSize += reader.FileSize();
        result = KVB_OK;
        break;
      }
      case RT_END_FOLDER: {
        search.Cursor = reader.Tell();
        PopStack(search);
        if (search.Depth == 0) return KVB_NO_MORE;
        StepOut(search);
        if (HasFlag(flags, SF_NO_FOLDERS)) break;
        if (HasFlag(flags, SF_END_MARKS)) result = KVB_OK;
        break;
      }
      case RT_END_DISC: {
        last.Offset = reader.Tell();  // one past the tag, unlike every other kind
        search.Cursor = reader.Tell();
        if (!HasFlag(flags, SF_NO_DISCS) && HasFlag(flags, SF_END_MARKS)) result = KVB_OK;
        if (HasFlag(flags, SF_ONE_LEVEL) && search.Depth == 0) {
          // The end of a one-level walk. When the mark is delivered, the next
          // step ends the walk instead.
          if (result == KVB_OK) search.StopPending = true;
          return result;
        }
        StepOut(search);
        break;
      }
      default: {
        result = KvbSetLastError(KVB_BAD_RECORD);
        if (KvbErrorInfo != nullptr) {
          KvbErrorInfo->TagOffset = offset;
          KvbErrorInfo->TagValue = tag;
        }
        break;
      }
    }
  }
  return result;
}

// Takes back the counting of a record that WalkStep delivered, when the view
// turned out to have failed under it: the counters then cover only the
// records read whole.
template <typename Reader>
void ForgetDelivered(TKvbSearch& search, const StepRecord& last, const Reader& reader) {
  switch (last.Kind) {
    case RT_DISC:
      --search.Discs;
      break;
    case RT_FOLDER:
      --search.Folders;
      break;
    case RT_FILE:
      --search.Files;
      search.TotalSize -= reader.FileSize();
      break;
    default:
      break;
  }
}

inline std::uint32_t LoadU16(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8);
}

inline std::uint32_t LoadU32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}

// Reads straight from the mapped view, exactly as the store's record readers
// read through the cursor (records cut short by the end of the file included),
// but without copying: its working records point into the view and stay valid
// until the next record is read.
class ViewReader {
 public:
  ViewReader(const std::uint8_t* view, std::uint32_t end) : view_(view), end_(end) {}

  void Seek(std::uint32_t position) { position_ = position; }
  std::uint32_t Tell() const { return position_; }
  std::uint32_t End() const { return end_; }
  bool ReadTag(std::uint8_t& tag) {
    if (position_ >= end_) return false;
    // Records are read front to back: ask for the bytes a few records ahead,
    // also across page boundaries where the processor's own prefetch stops.
    __builtin_prefetch(view_ + position_ + kPrefetchDistance);
    tag = view_[position_++];
    return true;
  }
  void ReadDisc() {
    if (Available() >= kDiscBodySize) {
      disc_ = view_ + position_;
      position_ += kDiscBodySize;
    } else {
      disc_ = nullptr;  // an unreadable body reads as zeros
    }
  }
  std::uint32_t DiscSpan() const { return disc_ != nullptr ? LoadU32(disc_ + kDiscSpanOffset) : 0; }
  void ReadFolder() { folderName_ = ReadText(); }
  void ReadFile() {
    // The usual record lies whole in the view: one bound for the name's
    // count, the name, size, stamp and the extra text's count.
    if (Available() >= 2) {
      const std::uint32_t count = LoadU16(view_ + position_);
      if (Available() - 2 >= count + 10) {
        const std::uint8_t* name = view_ + position_ + 2;
        fileName_ = {reinterpret_cast<const char*>(name), count};
        fileSize_ = LoadU32(name + count);
        fileStamp_ = static_cast<std::int32_t>(LoadU32(name + count + 4));
        const std::uint32_t extra = LoadU16(name + count + 8);
        position_ += count + 12;
        if (Available() >= extra) {
          fileExtra_ = {reinterpret_cast<const char*>(view_ + position_), extra};
          position_ += extra;
        } else {
          fileExtra_ = {};
        }
        return;
      }
    }
    fileName_ = ReadText();
    if (Available() >= 8) {
      fileSize_ = LoadU32(view_ + position_);
      fileStamp_ = static_cast<std::int32_t>(LoadU32(view_ + position_ + 4));
      position_ += 8;
    } else {
      fileSize_ = 0;
      fileStamp_ = 0;
    }
    fileExtra_ = ReadText();
  }
  std::uint32_t FileSize() const { return fileSize_; }
  std::int32_t FileStamp() const { return fileStamp_; }
  // The record read last as the parts of an item.
  ItemBody Body(std::uint8_t kind) const {
    switch (kind) {
      case RT_DISC:
        return ItemBody{disc_, {}, {}, 0, 0};
      case RT_FOLDER:
        return ItemBody{nullptr, folderName_, {}, 0, 0};
      case RT_FILE:
        return ItemBody{nullptr, fileName_, fileExtra_, fileSize_, fileStamp_};
      default:
        return ItemBody{};
    }
  }
  // The file's name as an item would hold it: up to its first zero byte.
  std::string_view FileName() const { return CutAtZero(fileName_); }
  // The file's name as stored, zero bytes included; it lies inside the view.
  std::string_view StoredFileName() const { return fileName_; }
  bool FolderMatch(TKvbFilter* filter) {
    if (filter == nullptr) return true;
    folder_.Name.assign(folderName_);
    return KvbFolderMatch(folder_, filter);
  }
  bool FileMatch(TKvbFilter* filter) {
    if (filter == nullptr) return true;
    file_.Size = fileSize_;
    file_.Stamp = fileStamp_;
    file_.Name.assign(fileName_);
    file_.Extra.assign(fileExtra_);
    return KvbFileMatch(file_, filter);
  }

 private:
  std::uint32_t Available() const { return end_ - position_; }
  std::string_view ReadText() {
    if (Available() < 2) return {};
    const std::uint32_t count =
        std::uint32_t{view_[position_]} | (std::uint32_t{view_[position_ + 1]} << 8);
    position_ += 2;
    if (Available() < count) return {};
    const char* text = reinterpret_cast<const char*>(view_ + position_);
    position_ += count;
    return {text, count};
  }
  static std::string_view CutAtZero(std::string_view text) {
    if (text.empty()) return text;
    const void* zero = std::memchr(text.data(), '\0', text.size());
    return zero == nullptr
               ? text
               : text.substr(
                     0, static_cast<std::size_t>(static_cast<const char*>(zero) - text.data()));
  }

  static constexpr std::uint32_t kPrefetchDistance = 512;

  const std::uint8_t* view_;
  std::uint32_t end_;
  std::uint32_t position_ = 0;
  const std::uint8_t* disc_ = nullptr;
  std::string_view folderName_;
  std::string_view fileName_;
  std::string_view fileExtra_;
  std::uint32_t fileSize_ = 0;
  std::int32_t fileStamp_ = 0;
  // Working records for the filter, whose storage is reused from record to record.
  _int_Folder folder_;
  _int_File file_{};
};

// Asks for the view's pages in windows ahead of a walk, not all at once: a
// walk that ends early (a damaged record) then costs what it read.
class ReadAhead {
 public:
  ReadAhead(const std::uint8_t* view, std::uint32_t size) : view_(view), size_(size) {}

  // With the walk at `cursor`: asks for the next window when the walk has
  // come within half a window of the end of what was asked for. Returns the
  // offset below which no window is due.
  std::uint32_t Ask(std::uint32_t cursor) {
    if (asked_ < size_ && std::uint64_t{cursor} + kWindow / 2 >= asked_) {
      const std::uint32_t from = std::max(asked_, cursor);
      if (from < size_) {
        const std::uint32_t length = std::min(kWindow, size_ - from);
        platform::WillReadViewPart(view_, from, length);
        asked_ = from + length;
      }
    }
    return asked_ >= size_ ? size_ : asked_ - kWindow / 2;
  }

 private:
  static constexpr std::uint32_t kWindow = 4u << 20;
  const std::uint8_t* view_;
  std::uint32_t size_;
  std::uint32_t asked_ = 0;  // the view before this offset was asked for
};

// A search state on the caller's stack, for internal walks.
class LocalSearch {
 public:
  LocalSearch(TKvbHandle* handle, std::uint32_t flags, std::uint32_t start, TKvbFilter* filter) {
    InitSearch(search_, handle, flags, start, filter);
  }
  ~LocalSearch() { delete[] search_.Stack; }
  LocalSearch(const LocalSearch&) = delete;
  LocalSearch& operator=(const LocalSearch&) = delete;
  TKvbSearch& operator*() { return search_; }
  TKvbSearch* operator->() { return &search_; }

 private:
  TKvbSearch search_{};
};

// Walks as KvbFindFirst on `search` (made by InitSearch, no SF_KEEP_ITEM)
// followed by KvbFindNext until a step gives anything but KVB_OK would: the
// same records, counters, Depth, Stack, last result and error detail, but no
// items are built. `onRecord(kind, reader)` sees each delivered record while
// the reader still holds it. False when the first step delivers nothing (where
// KvbFindFirst returns null). The handle must be open and mapped.
// A file that shrinks or grows under the walk ends it with KVB_CHANGED; the
// record being read when the view failed is neither counted nor handed on.
template <typename OnRecord>
bool WalkRecords(TKvbSearch& search, OnRecord&& onRecord) {
  TKvbHandle* handle = search.Handle;
  // Another program may still cut the file (a lock is only advisory): the guard
  // turns the pages it no longer holds into zeros and says so.
  const KvbViewGuard guard(handle);
  ViewReader reader(handle->View, handle->ViewSize);
  ReadAhead ahead(handle->View, handle->ViewSize);
  bool first = true;
  std::uint8_t result = KVB_OK;
  const bool noFlags = search.Flags == 0;
  const bool everyFile = noFlags && search.Filter == nullptr;  // each file is delivered
  std::uint32_t runEnd = 0;  // below this offset no window is due yet
  for (;;) {
    const std::uint32_t cursor = search.Cursor;
    StepRecord last{0, 0};
    if (everyFile && cursor < runEnd && handle->View[cursor] == RT_FILE) {
      // Most records are files. With no flags and no filter a file is always
      // delivered and moves only Cursor, Files and TotalSize, exactly as
      // WalkStep's file case.
      std::uint8_t tag = 0;
      reader.Seek(cursor);
      reader.ReadTag(tag);  // the tag was seen; this asks for the bytes ahead
      reader.ReadFile();
      search.Cursor = reader.Tell();
      ++search.Files;
      search.TotalSize += reader.FileSize();
      last = StepRecord{cursor, RT_FILE};
      result = KVB_OK;
    } else {
      runEnd = ahead.Ask(cursor);
      reader.Seek(cursor);
      result = noFlags ? WalkStep<ViewReader, true>(search, reader, last)
                       : WalkStep(search, reader, last);
    }
    if (guard.Tripped()) {
      if (result == KVB_OK) ForgetDelivered(search, last, reader);
      result = KVB_CHANGED;
    }
    if (result != KVB_OK) break;
    first = false;
    onRecord(last.Kind, reader);
  }
  if (result != KVB_CHANGED && guard.Changed()) result = KVB_CHANGED;
  KvbSetLastError(result);
  handle->Position = reader.Tell();
  return !first;
}

}  // namespace kvb::detail
