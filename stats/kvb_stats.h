// Statistics of one data set in a single walk: counts, total size, ratio to
// the file's own size, largest, smallest and average file, and the table of
// file-name extensions with their counts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "stats/ptrArray.h"
#include "store/kvb32.h"

namespace kvb {

// One extension key with its count; heap record owned by the statistics.
struct TExtCount {
  char Ext[6];         // at most 5 characters and a zero byte
  std::int64_t Count;  // file records counted under this key
};

// The blocks behind the entries of a table made by KvbGetStats.
struct TExtPool;

struct TKvbStats {
  std::int64_t Files;
  std::int64_t Folders;
  std::int64_t Discs;
  std::int64_t TotalSize;
  std::uint32_t Largest;
  std::uint32_t Smallest;
  std::uint32_t Average;
  float Ratio;
  TPtrArray* ExtTable;  // elements are TExtCount*, first-met order until sorted
  // The blocks that KvbGetStats made the table's entries in, released by
  // KvbFreeStats; null when every entry is a heap block of its own.
  TExtPool* ExtPool;
};

// Null when the handle is unusable or the data set delivers no record (see KvbLastError).
// A damaged record later in the walk ends it: the result then describes the
// records before it. With no file record at all, Files, Smallest and Average are 0.
// Changes nothing in the data set. The caller releases the result with KvbFreeStats.
TKvbStats* KvbGetStats(TKvbHandle* handle);
// Position of the entry for the key of `ext` (upper-cased, cut to 5 characters),
// appended with Count 0 when missing.
std::int32_t ExtTableFind(TPtrArray* table, const std::string& ext);
// 1, 0 or -1 as a's Count is greater, equal or smaller than b's.
std::int32_t CompareExtCount(const void* a, const void* b);
// Orders the table by count, greatest first, exactly as PtrArraySort with CompareExtCount.
void SortExtCounts(TPtrArray* table);
// The extension of a file name: from the last "." to the end, dot included,
// or empty when a "\\" or ":" stands after it or there is no dot.
std::string_view NameExtension(std::string_view name);

// The key an extension is counted under: its ASCII letters upper-cased, cut at
// its first zero byte and to kExtKeyLength characters. ".jpeg" and ".JPEGX"
// are both ".JPEG"; ".jp" is a key of its own.
inline constexpr std::size_t kExtKeyLength = sizeof(TExtCount::Ext) - 1;
struct ExtKey {
  char Text[kExtKeyLength] = {};
  std::size_t Length = 0;
  std::string_view View() const { return std::string_view(Text, Length); }
};
ExtKey MakeExtKey(std::string_view ext);
// The key of a file name's extension (NameExtension, then MakeExtKey).
inline ExtKey NameExtKey(std::string_view name) { return MakeExtKey(NameExtension(name)); }
// An extension key (what TExtCount::Ext holds) packed into one word, for
// tallies kept in hash maps; UnpackExtKey gives the key back.
using PackedExtKey = std::uint64_t;
PackedExtKey PackExtKey(std::string_view key);
std::string UnpackExtKey(PackedExtKey word);
// The key a table entry holds: the bytes of Ext before its first zero byte.
std::string_view StoredExtKey(const TExtCount& entry);
// Releases every entry, the table and the record; nulls the variable.
void KvbFreeStats(TKvbStats*& stats);

}  // namespace kvb
