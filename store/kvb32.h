// The store's front door: open or create a data set, validate its header, write
// single header fields under its lock, close it; and the record search, which
// walks the record stream in file order and delivers one record per step.
//
// Ownership: the caller of KvbOpen owns the handle until KvbClose; the caller of
// KvbFindFirst owns the search until KvbFindClose. The handle and any filter
// must outlive every search on them.
#pragma once

#include <cstdint>

#include "store/kvb_comp.h"
#include "store/kvb_io.h"
#include "store/kvbdef.h"

namespace kvb {

// Open flags.
inline constexpr std::uint32_t OF_CREATE = 1;  // create a new data set; fail if the file exists
inline constexpr std::uint32_t OF_UNLOCK = 2;  // clear LockText of a locked data set
// Reading programs: open for reading only, without the writer's lock, so any
// number of readers share a data set beside one writer.
inline constexpr std::uint32_t OF_READ_ONLY = 4;

// Header selectors of KvbSetHeaderField.
inline constexpr std::uint8_t HF_TEXT64 = 0;
inline constexpr std::uint8_t HF_CREATED = 1;
inline constexpr std::uint8_t HF_TEXT128 = 2;
inline constexpr std::uint8_t HF_SELECTOR3 = 3;  // no field: KVB_UNSUPPORTED
inline constexpr std::uint8_t HF_LOCK = 4;
inline constexpr std::uint8_t HF_MODIFIED = 5;

// Opens (or with OF_CREATE creates) a data set. Stores the new handle, or null
// on any result but KVB_OK. A path longer than 255 characters is opened whole;
// FileName keeps its first 255. The cursor stands at 256 afterwards.
//   KVB_OK             opened; with OF_READ_ONLY every header write gives KVB_READ_ONLY
//   KVB_BAD_HANDLE     no memory for the handle record
//   KVB_NOT_OPEN       the file cannot be opened: missing, a folder, no permission,
//                      read-only (for reading and writing), held by another writer
//   KVB_CREATE_FAILED  OF_CREATE and the file exists or cannot be made
//   KVB_MAP_FAILED     empty, 4 GiB or more, or the system refused the mapping
//   KVB_NOT_DATASET    shorter than a header, or not "KVB!"
//   KVB_BAD_VERSION    the earlier format, or another version
//   KVB_READ_ONLY      OF_READ_ONLY with OF_CREATE or OF_UNLOCK; nothing was touched
// On every result KvbLastReason() tells the system's reason, if any.
std::uint8_t KvbOpen(TKvbHandle*& handle, const char* path, std::uint32_t flags);
// Unmaps, closes and releases the handle, and nulls the variable. False for null.
bool KvbClose(TKvbHandle*& handle);
// KVB_OK, or KVB_BAD_HANDLE / KVB_NOT_OPEN, which are then also the last result.
std::uint8_t KvbCheckHandle(const TKvbHandle* handle);
// Writes one header field (see the HF_ selectors); `value` is a zero-terminated
// text or a 4-byte stamp. Renews Modified except for HF_MODIFIED. Keeps the cursor.
// KVB_READ_ONLY (before KVB_LOCKED) on a read-only handle: nothing written.
std::uint8_t KvbSetHeaderField(TKvbHandle* handle, std::uint8_t selector, const void* value);
// Writes the local time into Modified; KVB_READ_ONLY or KVB_LOCKED when it may
// not. Does not check the handle.
std::uint8_t KvbTouch(TKvbHandle* handle);
// The last result, for callers of the store.
std::uint8_t KvbLastError();

// ---- Record search --------------------------------------------------------------

// Search flags.
inline constexpr std::uint32_t SF_NO_DISCS = 1;
inline constexpr std::uint32_t SF_NO_FOLDERS = 2;
inline constexpr std::uint32_t SF_NO_FILES = 4;
inline constexpr std::uint32_t SF_ONE_LEVEL = 8;
inline constexpr std::uint32_t SF_KEEP_ITEM = 32;
inline constexpr std::uint32_t SF_END_MARKS = 64;

inline constexpr std::uint32_t kSearchStackEntries = 64;

// The state of one search.
struct TKvbSearch {
  TKvbItem* Item;            // current item, or null
  TKvbHandle* Handle;        // not owned
  std::uint32_t Flags;       // SF_ flags
  std::uint32_t Cursor;      // offset at which the next step resumes
  std::int32_t Depth;        // nesting level; -1 at the start
  TKvbFilter* Filter;        // not owned; null for none
  std::uint32_t* Stack;      // offsets of the disc and the open folders enclosing the last record
  std::uint32_t StackDepth;  // used entries of Stack
  std::uint32_t Discs;       // delivered discs
  std::uint64_t Files;       // delivered files
  std::uint32_t Folders;     // delivered folders
  std::uint64_t TotalSize;   // sum of the delivered files' sizes
  std::uint32_t StackCapacity;  // entries Stack has room for (64, grows for deeper nesting)
  bool StopPending;             // the last step delivered the end of a one-level walk
};

// Starts a search at `start` (below 256: the first record) and takes its first
// step. Null when the handle is unusable, the start lies at or past the end of
// the file, or the first step delivers nothing (see KvbLastError).
TKvbSearch* KvbFindFirst(TKvbHandle* handle, std::uint32_t flags, std::uint32_t start,
                         TKvbFilter* filter);
// Next record into search->Item: KVB_OK, KVB_NO_MORE or KVB_BAD_RECORD, or
// KVB_CHANGED when the file shrank or grew under the view (another program cut
// or rewrote it): the walk ends there and the counters cover the records
// delivered before. Without
// SF_KEEP_ITEM the previous item is released first, so an item is valid only
// until the next step or the close.
std::uint8_t KvbFindNext(TKvbSearch*& search);
// Releases the search (and its item unless SF_KEEP_ITEM) and nulls the variable.
void KvbFindClose(TKvbSearch*& search);
// Releases the search's current item; false when there was none to release.
bool KvbFreeItem(TKvbSearch* search);

}  // namespace kvb
