#include "store/kvb_io.h"

#include <cstring>
#include <limits>
#include <new>

namespace kvb {

namespace {

bool IsMapped(const TKvbHandle* handle) {
  return handle->MapHandle != nullptr && handle->View != nullptr;
}

void Unmap(TKvbHandle* handle) {
  platform::UnmapFile(handle->MapHandle, handle->View, handle->ViewSize);
  handle->MapHandle = nullptr;
  handle->View = nullptr;
  handle->ViewSize = 0;
}

}  // namespace

bool KvbMapFile(TKvbHandle* handle) {
  handle->Position = 0;
  if (!platform::MapWholeFile(handle->FileHandle, handle->MapHandle, handle->View,
                              handle->ViewSize)) {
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
  const auto distance = static_cast<std::uint32_t>(offset);
  switch (origin) {
    case SK_BEGIN:
      handle->Position = distance;
      break;
    case SK_CURRENT:
      handle->Position += distance;
      break;
    case SK_FROM_END:
      handle->Position = KvbFileSize(handle) - distance;
      break;
    default:
      return false;
  }
  return true;
}

bool KvbResize(TKvbHandle* handle, std::uint32_t size) {
  const std::uint32_t cursor = handle->Position;
  Unmap(handle);
  platform::SetFileEnd(handle->FileHandle, size);
  if (!KvbMapFile(handle)) return false;
  handle->Position = size < cursor ? size : cursor;
  return true;
}

bool KvbRead(TKvbHandle* handle, void* destination, std::uint32_t count) {
  if (!IsMapped(handle)) return false;
  // The view covers the file as mapped; nothing past it is ever touched.
  const std::uint32_t end = handle->ViewSize;
  if (handle->Position > end || end - handle->Position < count) return false;
  if (count != 0) std::memcpy(destination, handle->View + handle->Position, count);
  handle->Position += count;
  return true;
}

bool KvbReadString(TKvbHandle* handle, std::string& text) {
  std::uint8_t countBytes[2] = {0, 0};
  std::uint16_t count = 0;
  if (KvbRead(handle, countBytes, 2)) {
    count = static_cast<std::uint16_t>(countBytes[0] | (countBytes[1] << 8));
  }
  text.resize(count);
  if (count != 0 && !KvbRead(handle, text.data(), count)) text.clear();
  return true;
}

bool KvbReadFileEntry(TKvbHandle* handle, _int_File& record) {
  KvbReadString(handle, record.Name);
  std::uint8_t numbers[8];
  if (KvbRead(handle, numbers, 8)) {
    std::uint32_t size = 0;
    std::uint32_t stamp = 0;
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
  if (handle == nullptr || !IsMapped(handle)) return false;
  // Offsets are 32-bit: a write that would end past 4 GiB - 1 cannot be done.
  const std::uint64_t end = std::uint64_t{handle->Position} + count;
  if (end > std::numeric_limits<std::uint32_t>::max()) return false;
  if (end > handle->ViewSize) {
    if (!KvbResize(handle, static_cast<std::uint32_t>(end))) return false;
    if (end > handle->ViewSize) return false;
  }
  if (count != 0) std::memcpy(handle->View + handle->Position, source, count);
  handle->Position += count;
  return true;
}

std::uint32_t SystemTimeToDosStamp(const platform::CalendarTime& time) {
  std::uint16_t date = 0;
  std::uint16_t clock = 0;
  if (!platform::CalendarToDos(time, date, clock)) return 0;
  return (std::uint32_t{date} << 16) | clock;
}

// ---- Items --------------------------------------------------------------------

void KvbStrNew(const std::string& text, char*& dest) {
  // Handed-out texts are zero-terminated, so a zero byte inside ends them.
  const void* zero = std::memchr(text.data(), '\0', text.size());
  const std::size_t length =
      zero == nullptr ? text.size()
                      : static_cast<std::size_t>(static_cast<const char*>(zero) - text.data());
  dest = new char[length + 1];
  std::memcpy(dest, text.data(), length);
  dest[length] = '\0';
}

void KvbStrDispose(char*& text) {
  if (text == nullptr) return;
  delete[] text;
  text = nullptr;
}

TKvbItem* KvbNewItem(std::uint32_t offset, std::uint8_t kind, const void* body) {
  auto* item = new TKvbItem{offset, kind, nullptr};
  try {
    switch (kind) {
      case RT_DISC: {
        auto* disc = new TKvbDiscInfo;
        std::memcpy(disc, body, kDiscBodySize);
        item->Data = disc;
        break;
      }
      case RT_FOLDER: {
        auto* folder = new TKvbFolderInfo{nullptr};
        item->Data = folder;
        KvbStrNew(static_cast<const _int_Folder*>(body)->Name, folder->Name);
        break;
      }
      case RT_FILE: {
        const auto* file = static_cast<const _int_File*>(body);
        auto* info = new TKvbFileInfo{file->Size, file->Stamp, nullptr, nullptr};
        item->Data = info;
        KvbStrNew(file->Name, info->Name);
        KvbStrNew(file->Extra, info->Extra);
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

bool KvbDisposeItem(TKvbItem*& item) {
  if (item == nullptr) return false;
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
