/*
 * Moves bytes between an open file and memory through a mapped view: a transfer checks the mapping
 * and the bounds, copies at the 32-bit cursor, then advances it. The record body readers sit on
 * KvbRead, so a failed step leaves the cursor in place and the next step starts there. A write
 * past the view goes through KvbResize, which unmaps, sets the length and maps again, so pointers
 * into the old view must not outlive it. Items own heap copies, and Kind decides what Data points
 * to when building and disposing alike.
 */
#include "store/kvb_io.h"

#include <cstring>
#include <limits>
#include <new>

namespace kvb {

namespace {

bool IsMapped(const TKvbHandle* handle) {
  return handle->MapHandle != nullptr && handle->View != nullptr;
}

// Clears the fields as well, so IsMapped turns false and later calls fail instead of using a stale
// view.
void Unmap(TKvbHandle* handle) {
  platform::UnmapFile(handle->MapHandle, handle->View, handle->ViewSize);
  handle->MapHandle = nullptr;
  handle->View = nullptr;
  handle->ViewSize = 0;
}

}  // namespace

bool KvbMapFile(TKvbHandle* handle) {
  handle->Position = 0;
  if (!platform::MapWholeFile(handle->FileHandle, !handle->ReadOnly, handle->MapHandle,
                              handle->View, handle->ViewSize)) {
    handle->MapHandle = nullptr;
    handle->View = nullptr;
    handle->ViewSize = 0;
    return false;
  }
  handle->Position = 0;
  return true;
}

std::uint32_t KvbTell(const TKvbHandle* handle) { return handle->Position; }

std::uint32_t KvbFileSize(const TKvbHandle* handle) {
  return platform::FileSizeLow(handle->FileHandle);
}

bool KvbSeek(TKvbHandle* handle, std::int32_t offset, std::uint8_t origin) {
  if (!IsMapped(handle)) return false;
  // Unsigned arithmetic wraps modulo 2^32, so a negative offset moves back: 259 with -3 gives 256.
  // Positions above 2 GiB are passed as negative offsets from SK_BEGIN.
  const auto distance = static_cast<std::uint32_t>(offset);
  switch (origin) {
    case SK_BEGIN:
      handle->Position = distance;
      break;
    case SK_CURRENT:
      handle->Position += distance;
      break;
    case SK_FROM_END:
      // A positive distance counts back from the end: 4 in a file of 260 bytes gives 256.
      handle->Position = KvbFileSize(handle) - distance;
      break;
    default:
      return false;
  }
  return true;
}

bool KvbResize(TKvbHandle* handle, std::uint32_t size) {
  if (handle->ReadOnly) return false;
  // Saved here because KvbMapFile resets the cursor to 0.
  const std::uint32_t cursor = handle->Position;
  Unmap(handle);
  // The mapping is already gone at this point, since Windows, for one, refuses to shorten a mapped
  // file. A refused length does not stop the call: the file is mapped again as it is, and the
  // result can still be true.
  if (!platform::SetFileEnd(handle->FileHandle, size)) KvbSetLastReason(platform::LastFailure());
  if (!KvbMapFile(handle)) {
    KvbSetLastReason(platform::LastFailure());
    return false;
  }
  handle->Position = size < cursor ? size : cursor;
  return true;
}

bool KvbRead(TKvbHandle* handle, void* destination, std::uint32_t count) {
  if (!IsMapped(handle)) return false;
  // The view covers the file as mapped; nothing past it is ever touched.
  const std::uint32_t end = handle->ViewSize;
  // The first test keeps the subtraction from wrapping. With end 260 and cursor 257, 3 bytes
  // remain, so a count of 4 fails.
  if (handle->Position > end || end - handle->Position < count) return false;
  // memcpy must not be given a null pointer even for zero bytes, so an empty read skips it.
  if (count != 0) std::memcpy(destination, handle->View + handle->Position, count);
  handle->Position += count;
  return true;
}

bool KvbReadString(TKvbHandle* handle, std::string& text) {
  std::uint8_t countBytes[2] = {0, 0};
  std::uint16_t count = 0;
  if (KvbRead(handle, countBytes, 2)) {
    // The low byte comes first: 3, 0 gives 3, and 0xFF, 0xFF gives 65535, the longest text.
    count = static_cast<std::uint16_t>(countBytes[0] | (countBytes[1] << 8));
  }
  text.resize(count);
  // The cursor then stays just after the count, not at its start.
  if (count != 0 && !KvbRead(handle, text.data(), count)) text.clear();
  return true;
}

bool KvbReadFileEntry(TKvbHandle* handle, _int_File& record) {
  KvbReadString(handle, record.Name);
  std::uint8_t numbers[8];
  if (KvbRead(handle, numbers, 8)) {
    std::uint32_t size = 0;
    std::uint32_t stamp = 0;
    // Walks from the highest byte down, so bytes 01 00 00 80 become 0x80000001 whatever the
    // machine's byte order.
    for (int i = 3; i >= 0; --i) {
      size = (size << 8) | numbers[i];
      stamp = (stamp << 8) | numbers[4 + i];
    }
    record.Size = size;
    record.Stamp = static_cast<std::int32_t>(stamp);
  } else {
    record.Size = 0;
    record.Stamp = 0;
  }
  KvbReadString(handle, record.Extra);
  return true;
}

bool KvbReadDisc(TKvbHandle* handle, void* destination) {
  if (KvbRead(handle, destination, kDiscBodySize)) return true;
  std::memset(destination, 0, kDiscBodySize);
  return false;
}

bool KvbReadFolder(TKvbHandle* handle, std::string& name) { return KvbReadString(handle, name); }

bool KvbWrite(TKvbHandle* handle, const void* source, std::uint32_t count) {
  if (handle == nullptr || !IsMapped(handle) || handle->ReadOnly) return false;
  // Offsets are 32-bit: a write that would end past 4 GiB - 1 cannot be done.
  const std::uint64_t end = std::uint64_t{handle->Position} + count;
  if (end > std::numeric_limits<std::uint32_t>::max()) return false;
  if (end > handle->ViewSize) {
    if (!KvbResize(handle, static_cast<std::uint32_t>(end))) return false;
    // KvbResize can return true with the old length still in force, so the new view is measured
    // before copying.
    if (end > handle->ViewSize) return false;
  }
  // View is read again here because growing may have moved the mapping.
  if (count != 0) std::memcpy(handle->View + handle->Position, source, count);
  handle->Position += count;
  return true;
}

KvbViewGuard::KvbViewGuard(const TKvbHandle* handle) : handle_(handle) {
  const bool mapped = handle != nullptr && IsMapped(handle);
  guard_.ReadOnly = mapped && handle->ReadOnly;
  // A null or unmapped handle enters the guard with an empty range, so the destructor can leave it
  // unconditionally.
  platform::EnterViewGuard(guard_, mapped ? handle->View : nullptr, mapped ? handle->ViewSize : 0);
}

KvbViewGuard::~KvbViewGuard() { platform::LeaveViewGuard(guard_); }

bool KvbViewGuard::Changed() const {
  if (guard_.Tripped) return true;
  if (handle_ == nullptr || !IsMapped(handle_)) return false;
  return KvbFileSize(handle_) != handle_->ViewSize;
}

std::string_view KvbDiscName(const std::uint8_t* discData) {
  std::uint32_t length = 0;
  for (; length < kDiscDataSize && discData[length] != 0; ++length) {
    const std::uint8_t c = discData[length];
    // Controls, DEL and the five bytes code page 1252 leaves undefined.
    if (c < 0x20 || c == 0x7F || c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D) {
      return {};
    }
  }
  if (length == kDiscDataSize) return {};
  return {reinterpret_cast<const char*>(discData), length};
}

std::uint32_t SystemTimeToDosStamp(const platform::CalendarTime& time) {
  std::uint16_t date = 0;
  std::uint16_t clock = 0;
  if (!platform::CalendarToDos(time, date, clock)) return 0;
  return (std::uint32_t{date} << 16) | clock;
}

// ---- Items --------------------------------------------------------------------

namespace {

// A zero-terminated heap copy of `text` up to its first zero byte.
char* NewText(std::string_view text) {
  const void* zero = text.empty() ? nullptr : std::memchr(text.data(), '\0', text.size());
  const std::size_t length =
      zero == nullptr ? text.size()
                      : static_cast<std::size_t>(static_cast<const char*>(zero) - text.data());
  char* copy = new char[length + 1];
  if (length != 0) std::memcpy(copy, text.data(), length);
  copy[length] = '\0';
  return copy;
}

}  // namespace

// The old value of `dest` is overwritten, not released.
void KvbStrNew(const std::string& text, char*& dest) { dest = NewText(text); }

void KvbStrDispose(char*& text) {
  if (text == nullptr) return;
  delete[] text;
  text = nullptr;
}

namespace detail {

TKvbItem* NewItem(std::uint32_t offset, std::uint8_t kind, const ItemBody& body) {
  // Data starts as null so that the handler below can dispose of an item whose body was never
  // allocated.
  auto* item = new TKvbItem{offset, kind, nullptr};
  try {
    switch (kind) {
      case RT_DISC: {
        auto* disc = new TKvbDiscInfo;
        if (body.Disc != nullptr) {
          std::memcpy(disc, body.Disc, kDiscBodySize);
        } else {
          std::memset(disc, 0, kDiscBodySize);  // an unreadable body reads as zeros
        }
        item->Data = disc;
        break;
      }
      case RT_FOLDER: {
        auto* folder = new TKvbFolderInfo{nullptr};
        // Attached before the name is copied: if that allocation throws, KvbDisposeItem finds the
        // struct through Data and frees it.
        item->Data = folder;
        folder->Name = NewText(body.Name);
        break;
      }
      case RT_FILE: {
        auto* info = new TKvbFileInfo{body.Size, body.Stamp, nullptr, nullptr};
        item->Data = info;
        info->Name = NewText(body.Name);
        info->Extra = NewText(body.Extra);
        break;
      }
      default:
        break;
    }
  } catch (...) {
    KvbDisposeItem(item);
    throw;
  }
  return item;
}

}  // namespace detail

// `kind` alone decides how `body` is cast, so the two must match. The views made here point into
// `body` and need it only until NewItem has copied them.
TKvbItem* KvbNewItem(std::uint32_t offset, std::uint8_t kind, const void* body) {
  detail::ItemBody parts;
  switch (kind) {
    case RT_DISC:
      parts.Disc = static_cast<const std::uint8_t*>(body);
      break;
    case RT_FOLDER:
      parts.Name = static_cast<const _int_Folder*>(body)->Name;
      break;
    case RT_FILE: {
      const auto* file = static_cast<const _int_File*>(body);
      parts = detail::ItemBody{nullptr, file->Name, file->Extra, file->Size, file->Stamp};
      break;
    }
    default:
      break;
  }
  return detail::NewItem(offset, kind, parts);
}

bool KvbDisposeItem(TKvbItem*& item) {
  if (item == nullptr) return false;
  // Data is an untyped pointer, so it must be cast back to the type NewItem allocated before it is
  // deleted.
  switch (item->Kind) {
    case RT_DISC:
      delete static_cast<TKvbDiscInfo*>(item->Data);
      break;
    case RT_FOLDER: {
      auto* folder = static_cast<TKvbFolderInfo*>(item->Data);
      if (folder != nullptr) KvbStrDispose(folder->Name);
      delete folder;
      break;
    }
    case RT_FILE: {
      auto* file = static_cast<TKvbFileInfo*>(item->Data);
      if (file != nullptr) {
        KvbStrDispose(file->Name);
        KvbStrDispose(file->Extra);
      }
      delete file;
      break;
    }
    case RT_END_FOLDER:
    case RT_END_DISC:
      break;
    default:
      return false;
  }
  delete item;
  item = nullptr;
  return true;
}

}  // namespace kvb
