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

#include "store/kvb32.h"

namespace kvb::detail {

// What the step handled last: the record to build an item from.
struct StepRecord {
  std::uint32_t Offset;
  std::uint8_t Kind;
};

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

// Reads records from the reader's position until one is to be delivered, the
// walk ends, or a byte is no record tag. Updates Cursor, Depth, Stack and the
// counters exactly as the record search does. `last` receives the record
// handled last (meaningful when the result is KVB_OK).
template <typename Reader>
std::uint8_t WalkStep(TKvbSearch& search, Reader& reader, StepRecord& last) {
  std::uint8_t result = KVB_NO_MORE;
  const std::uint32_t flags = search.Flags;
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
        --search.Depth;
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
        --search.Depth;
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

}  // namespace kvb::detail
