#include "stats/kvb_stats.h"

#include <cstring>
#include <limits>
#include <memory>
#include <string_view>

namespace kvb {

namespace {

constexpr std::size_t kKeyLength = sizeof(TExtCount::Ext) - 1;

// Only the ASCII letters are folded: other bytes belong to the writer's code page.
char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The extension of a file name: from the last "." to the end, dot included,
// unless a "\" or ":" stands after that dot (then the name has none). Linux
// has no double-byte code page, so every byte is a character of its own and
// none is passed over as the second half of a character.
std::string_view NameExtension(std::string_view name) {
  const std::size_t at = name.find_last_of(".\\:");
  if (at == std::string_view::npos || name[at] != '.') return {};
  return name.substr(at);
}

// The key is the text before the first zero byte, within the field's 6 bytes.
std::size_t StoredKeyLength(const TExtCount& entry) {
  const void* zero = std::memchr(entry.Ext, '\0', sizeof entry.Ext);
  return zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - entry.Ext)
                         : sizeof entry.Ext;
}

// Closes the walk however KvbGetStats is left, including by a failed allocation.
struct SearchCloser {
  TKvbSearch*& search;
  ~SearchCloser() { KvbFindClose(search); }
};

struct StatsDeleter {
  void operator()(TKvbStats* stats) const { KvbFreeStats(stats); }
};

// TotalSize / Files, rounded to the nearest integer with a half to the even one.
std::uint64_t RoundedAverage(std::uint64_t total, std::uint64_t files) {
  std::uint64_t quotient = total / files;
  const std::uint64_t remainder = total % files;
  const std::uint64_t rest =
      files - remainder;  // remainder compared with files / 2 without overflow
  if (remainder > rest || (remainder == rest && quotient % 2 != 0)) ++quotient;
  return quotient;
}

}  // namespace

TKvbStats* KvbGetStats(TKvbHandle* handle) {
  if (KvbCheckHandle(handle) != KVB_OK) return nullptr;
  TKvbSearch* search = KvbFindFirst(handle, 0, 0, nullptr);
  if (search == nullptr) return nullptr;
  SearchCloser closer{search};

  std::unique_ptr<TKvbStats, StatsDeleter> stats(new TKvbStats{});
  stats->ExtTable = PtrArrayNew();
  stats->Largest = 0;
  stats->Smallest = std::numeric_limits<std::uint32_t>::max();

  // A step that ends with anything but KVB_OK ends the walk; after a damaged
  // record the statistics describe the records delivered before it.
  do {
    const TKvbItem* item = search->Item;
    if (item != nullptr && item->Kind == RT_FILE && item->Data != nullptr) {
      const auto* file = static_cast<const TKvbFileInfo*>(item->Data);
      // ExtTableFind folds the case of the key.
      const std::int32_t at = ExtTableFind(stats->ExtTable, std::string(NameExtension(file->Name)));
      ++static_cast<TExtCount*>(PtrArrayGet(stats->ExtTable, at))->Count;
      if (file->Size < stats->Smallest) stats->Smallest = file->Size;
      if (file->Size > stats->Largest) stats->Largest = file->Size;
    }
  } while (KvbFindNext(search) == KVB_OK);

  stats->Files = static_cast<std::int64_t>(search->Files);
  stats->Folders = search->Folders;
  stats->Discs = search->Discs;
  stats->TotalSize = static_cast<std::int64_t>(search->TotalSize);
  stats->Ratio = static_cast<float>(static_cast<double>(search->TotalSize) /
                                    static_cast<double>(KvbFileSize(handle)));
  if (search->Files == 0) {
    // Discs and folders only: a smallest file of 4294967295 bytes would be
    // reported for files that do not exist.
    stats->Smallest = 0;
    stats->Average = 0;
  } else {
    // Never above Largest, so it fits.
    stats->Average = static_cast<std::uint32_t>(RoundedAverage(search->TotalSize, search->Files));
  }
  return stats.release();
}

std::int32_t ExtTableFind(TPtrArray* table, const std::string& ext) {
  // A stored key ends at its first zero byte, so the key is cut there too;
  // otherwise it would never be found again and would be added once per call.
  char key[kKeyLength];
  std::size_t length = 0;
  for (const char c : ext) {
    if (c == '\0' || length == kKeyLength) break;
    key[length++] = UpperAscii(c);
  }

  for (std::int32_t i = 0; i < table->Count; ++i) {
    const auto* entry = static_cast<const TExtCount*>(PtrArrayGet(table, i));
    if (StoredKeyLength(*entry) == length && std::memcmp(entry->Ext, key, length) == 0) {
      return i;
    }
  }

  auto entry = std::make_unique<TExtCount>();  // zero-filled: Ext ends in a zero byte, Count is 0
  std::memcpy(entry->Ext, key, length);
  const std::int32_t at = PtrArrayAdd(table, entry.get());
  entry.release();  // the table holds it now
  return at;
}

std::int32_t CompareExtCount(const void* a, const void* b) {
  const std::int64_t first = static_cast<const TExtCount*>(a)->Count;
  const std::int64_t second = static_cast<const TExtCount*>(b)->Count;
  return first > second ? 1 : (first < second ? -1 : 0);
}

void SortExtCounts(TPtrArray* table) { PtrArraySort(table, CompareExtCount); }

void KvbFreeStats(TKvbStats*& stats) {
  if (stats == nullptr) return;
  // A record whose table could not be made (allocation failure) has none.
  if (stats->ExtTable != nullptr) {
    for (std::int32_t i = 0; i < stats->ExtTable->Count; ++i) {
      delete static_cast<TExtCount*>(PtrArrayGet(stats->ExtTable, i));
    }
    PtrArrayFree(stats->ExtTable);
  }
  delete stats;
  stats = nullptr;
}

}  // namespace kvb
