/*
 * Opens, creates and closes mapped data sets, writes single header fields, and walks the records
 * one step at a time. KvbOpen builds the handle in stages, and a failure after the allocation goes
 * through KvbClose, so the caller gets null and nothing stays open. Header writes and searches
 * share the handle's one cursor: KvbSetHeaderField puts it back, while a search keeps its own
 * offset and seeks there before each step. The header check and the search step read the view
 * under a KvbViewGuard and turn a trip into a result code.
 */
#include "store/kvb32.h"

#include <cstring>

#include "store/kvb_walk.h"
#include "store/platform.h"

namespace kvb {

// ---- Open, create, close ------------------------------------------------------

std::uint8_t KvbOpen(TKvbHandle*& handle, const char* path, std::uint32_t flags) {
  // Clears the reason left by an earlier call, so that it is not taken for this one's.
  KvbSetLastReason({});
  const bool readOnly = HasFlag(flags, OF_READ_ONLY);
  handle = nullptr;
  // A reader can neither make a file nor change its lock.
  if (readOnly && HasFlag(flags, OF_CREATE | OF_UNLOCK)) return KVB_READ_ONLY;
  // The zeroed record lets KvbClose run at any later stage: a null MapHandle and View mean there
  // is nothing to unmap.
  handle = static_cast<TKvbHandle*>(platform::AllocZeroed(sizeof(TKvbHandle)));
  if (handle == nullptr) return KVB_BAD_HANDLE;

  const bool create = HasFlag(flags, OF_CREATE);
  handle->ReadOnly = readOnly;
  handle->FileHandle = platform::OpenDataFile(path, create     ? platform::OpenMode::CreateNew
                                                    : readOnly ? platform::OpenMode::ReadExisting
                                                               : platform::OpenMode::OpenExisting);
  if (handle->FileHandle == platform::kInvalidFile) {
    // Taken before KvbClose, whose own system calls could replace the failure.
    KvbSetLastReason(platform::LastFailure());
    KvbClose(handle);
    return create ? KVB_CREATE_FAILED : KVB_NOT_OPEN;
  }

  if (create) {
    // The header must be in the file before the mapping below, since an empty file cannot be
    // mapped.
    std::uint8_t header[kHeaderSize] = {};
    std::memcpy(header + kMagicOffset, kMagic, sizeof kMagic);
    const std::uint32_t version = kVersion;
    const std::uint32_t now = SystemTimeToDosStamp(platform::UtcNow());
    // Stored lowest byte first, whatever the machine's byte order; Created and Modified start out
    // equal.
    for (unsigned i = 0; i < 4; ++i) {
      header[kVersionOffset + i] = static_cast<std::uint8_t>(version >> (8 * i));
      header[kCreatedOffset + i] = static_cast<std::uint8_t>(now >> (8 * i));
      header[kModifiedOffset + i] = static_cast<std::uint8_t>(now >> (8 * i));
    }
    // A write that leaves the file empty or short fails at the mapping or the header read.
    platform::WriteHeader(handle->FileHandle, header, kHeaderSize);
  }

  if (!KvbMapFile(handle)) {
    KvbSetLastReason(platform::LastFailure());
    KvbClose(handle);
    return KVB_MAP_FAILED;
  }

  std::uint8_t header[kHeaderSize];
  bool headerRead = false;
  {
    // The guard is asked after the read, when a fault in the view would have shown, and the block
    // ends it before KvbClose can unmap that view.
    const KvbViewGuard guard(handle);
    headerRead = KvbRead(handle, header, kHeaderSize) && !guard.Tripped();
  }
  if (!headerRead) {
    KvbClose(handle);
    return KVB_NOT_DATASET;
  }
  if (std::memcmp(header + kMagicOffset, kMagic, sizeof kMagic) != 0) {
    // The header is a local copy, so the comparison below still works once the view is gone.
    KvbClose(handle);
    // The earlier format: its text and the zero byte after it.
    const bool earlier = std::memcmp(header, kEarlierFormat, sizeof kEarlierFormat) == 0;
    return earlier ? KVB_BAD_VERSION : KVB_NOT_DATASET;
  }
  // Lowest byte first, as written above: the bytes 01 02 00 00 give 0x0201.
  const std::uint32_t version = std::uint32_t{header[kVersionOffset]} |
                                (std::uint32_t{header[kVersionOffset + 1]} << 8) |
                                (std::uint32_t{header[kVersionOffset + 2]} << 16) |
                                (std::uint32_t{header[kVersionOffset + 3]} << 24);
  if (version != kVersion) {
    KvbClose(handle);
    return KVB_BAD_VERSION;
  }

  // The first byte decides: a lock text that is not empty locks the data set.
  handle->Locked = header[kLockTextOffset] != 0;
  // A longer path is cut; the zeroed handle already holds the closing zero byte that strncpy then
  // leaves out.
  if (path != nullptr) std::strncpy(handle->FileName, path, kFileNameSize - 1);

  if (handle->Locked && HasFlag(flags, OF_UNLOCK)) {
    // Cleared first, because KvbSetHeaderField refuses a locked handle. The empty text then fills
    // the whole lock field with zeros, and Modified is renewed.
    handle->Locked = false;
    const char empty = '\0';
    KvbSetHeaderField(handle, HF_LOCK, &empty);
  }
  return KVB_OK;
}

// Also takes a handle that KvbOpen has only partly set up: each resource is released only if it
// was obtained.
bool KvbClose(TKvbHandle*& handle) {
  if (handle == nullptr) return false;
  if (handle->MapHandle != nullptr && handle->View != nullptr) {
    platform::UnmapFile(handle->MapHandle, handle->View, handle->ViewSize);
    handle->MapHandle = nullptr;
    handle->View = nullptr;
  }
  if (handle->FileHandle != platform::kInvalidFile) platform::CloseFile(handle->FileHandle);
  const bool released = platform::FreeZeroed(handle);
  handle = nullptr;
  return released;
}

std::uint8_t KvbCheckHandle(const TKvbHandle* handle) {
  // The memory is probed before its fields are read. A passed check leaves the last result as it
  // was.
  if (handle == nullptr || !platform::IsReadable(handle, sizeof(TKvbHandle))) {
    return KvbSetLastError(KVB_BAD_HANDLE);
  }
  if (handle->FileHandle == platform::kInvalidFile || handle->View == nullptr) {
    return KvbSetLastError(KVB_NOT_OPEN);
  }
  return KVB_OK;
}

namespace {

// Writes N-1 bytes of a zero-terminated text (cut or zero-padded) and a zero byte.
void WriteTextField(TKvbHandle* handle, std::uint32_t offset, std::uint32_t size,
                    const void* value) {
  // The buffer has the length of the longest field, so size must not exceed kText128Size. A null
  // value leaves it all zero, which clears the field.
  char field[kText128Size] = {};
  const char* text = static_cast<const char*>(value);
  if (text != nullptr) std::strncpy(field, text, size - 1);
  KvbSeek(handle, static_cast<std::int32_t>(offset), SK_BEGIN);
  KvbWrite(handle, field, size - 1);
  const char zero = '\0';
  KvbWrite(handle, &zero, 1);
}

void WriteStampField(TKvbHandle* handle, std::uint32_t offset, const void* value) {
  KvbSeek(handle, static_cast<std::int32_t>(offset), SK_BEGIN);
  // A null value keeps the old stamp, unlike a null text, which empties its field.
  if (value != nullptr) KvbWrite(handle, value, 4);
}

}  // namespace

std::uint8_t KvbSetHeaderField(TKvbHandle* handle, std::uint8_t selector, const void* value) {
  const std::uint8_t check = KvbCheckHandle(handle);
  if (check != KVB_OK) return check;
  if (handle->ReadOnly) return KVB_READ_ONLY;
  if (handle->Locked) return KVB_LOCKED;

  // The field writers and KvbTouch all move the cursor, so it is saved here and restored at the
  // end.
  const std::uint32_t cursor = KvbTell(handle);
  std::uint8_t result = KVB_OK;
  switch (selector) {
    case HF_TEXT64:
      WriteTextField(handle, kText64Offset, kText64Size, value);
      break;
    case HF_CREATED:
      WriteStampField(handle, kCreatedOffset, value);
      break;
    case HF_TEXT128:
      WriteTextField(handle, kText128Offset, kText128Size, value);
      break;
    case HF_SELECTOR3:
      result = KVB_UNSUPPORTED;
      break;
    case HF_LOCK:
      // This does not set handle->Locked, so KvbTouch below still works and this handle can go on
      // writing; a new lock text takes effect at the next KvbOpen.
      WriteTextField(handle, kLockTextOffset, kLockTextSize, value);
      break;
    case HF_MODIFIED:
      WriteStampField(handle, kModifiedOffset, value);
      break;
    default:
      break;  // no such field: nothing written, result stays KVB_OK
  }
  // Touching after HF_MODIFIED would overwrite the stamp just written. The other selectors renew
  // Modified, even those that wrote no field.
  if (selector != HF_MODIFIED) KvbTouch(handle);
  KvbSeek(handle, static_cast<std::int32_t>(cursor), SK_BEGIN);
  return result;
}

// Moves the cursor to Modified and does not put it back; a caller that needs its position must
// save it.
std::uint8_t KvbTouch(TKvbHandle* handle) {
  if (handle->ReadOnly) return KVB_READ_ONLY;
  if (handle->Locked) return KVB_LOCKED;
  const std::uint32_t stamp = SystemTimeToDosStamp(platform::LocalNow());
  std::uint8_t bytes[4];
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(stamp >> (8 * i));
  KvbSeek(handle, static_cast<std::int32_t>(kModifiedOffset), SK_BEGIN);
  KvbWrite(handle, bytes, 4);
  return KVB_OK;
}

std::uint8_t KvbLastError() { return KvbGetLastError(); }

// ---- Record search ----------------------------------------------------------------

TKvbSearch* KvbFindFirst(TKvbHandle* handle, std::uint32_t flags, std::uint32_t start,
                         TKvbFilter* filter) {
  if (KvbCheckHandle(handle) != KVB_OK) return nullptr;
  if (start < kHeaderSize) {
    // A start raised to the first record skips the size test; the first step finds out whether a
    // record is there.
    start = kHeaderSize;
  } else if (start >= KvbFileSize(handle)) {
    return nullptr;
  }
  auto* search = new TKvbSearch{};
  try {
    detail::InitSearch(*search, handle, flags, start, filter);
  } catch (...) {
    // The caller has no pointer to the search yet, so it must be released here.
    delete search;
    throw;
  }

  const std::uint8_t result = KvbSetLastError(KvbFindNext(search));
  // KvbFindClose nulls the variable, so a failed first step returns null.
  if (result != KVB_OK) KvbFindClose(search);
  return search;
}

std::uint8_t KvbFindNext(TKvbSearch*& search) {
  // Set in advance for the early returns below, which do not set the last result themselves.
  KvbSetLastError(KVB_NO_MORE);
  TKvbHandle* handle = search->Handle;
  KvbSeek(handle, static_cast<std::int32_t>(search->Cursor), SK_BEGIN);
  if (!HasFlag(search->Flags, SF_KEEP_ITEM)) KvbFreeItem(search);
  if (search->StopPending) {
    // The end is reported one call late, because the step that set the flag still had a record to
    // deliver.
    search->StopPending = false;
    return KVB_NO_MORE;
  }

  // The step reads straight from the view, as the record readers would read
  // through the cursor, and leaves the cursor where they would leave it.
  if (handle->View == nullptr) return KVB_NO_MORE;
  const KvbViewGuard guard(handle);
  detail::ViewReader reader(handle->View, handle->ViewSize);
  reader.Seek(KvbTell(handle));
  detail::StepRecord last{0, 0};
  std::uint8_t result = detail::WalkStep(*search, reader, last);
  handle->Position = reader.Tell();
  // The item copies the record's texts out of the view: a fault may strike
  // there too, so the guard is asked once the item is made.
  TKvbItem* item = nullptr;
  if (result == KVB_OK && !guard.Tripped()) {
    item = detail::NewItem(last.Offset, last.Kind, reader.Body(last.Kind));
  }
  if (guard.Tripped()) {
    // Only a step that ended in KVB_OK has a delivery to take back, so that the counters cover
    // just the records the caller received.
    if (result == KVB_OK) detail::ForgetDelivered(*search, last, reader);
    if (item != nullptr) KvbDisposeItem(item);
    result = KVB_CHANGED;
  } else if (result != KVB_OK && guard.Changed()) {
    // Only the end of a walk asks the file's size again.
    result = KVB_CHANGED;
  }
  KvbSetLastError(result);
  // After a failed step with SF_KEEP_ITEM, Item still points to the previous item, so callers must
  // go by the result and not by the pointer.
  if (result != KVB_OK) return result;

  // With SF_KEEP_ITEM the previous item already belongs to the caller.
  search->Item = item;
  return KVB_OK;
}

void KvbFindClose(TKvbSearch*& search) {
  if (search == nullptr) return;
  if (!HasFlag(search->Flags, SF_KEEP_ITEM)) KvbFreeItem(search);
  // The stack belongs to the search; the handle and the filter are borrowed and stay untouched.
  delete[] search->Stack;
  delete search;
  search = nullptr;
}

// Does not look at SF_KEEP_ITEM, so callers test the flag first, as KvbFindNext and KvbFindClose
// do; otherwise an item the caller owns would be released.
bool KvbFreeItem(TKvbSearch* search) {
  if (search->Item == nullptr || !platform::IsReadable(search->Item, sizeof(TKvbItem))) {
    return false;
  }
  return KvbDisposeItem(search->Item);
}

}  // namespace kvb
