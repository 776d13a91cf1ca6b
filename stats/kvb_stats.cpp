#include "stats/kvb_stats.h"

#include <cstring>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

#include "store/kvb_walk.h"
#include "store/platform.h"
#include "text/AsciiCase.h"

namespace kvb {

namespace {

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

// Finds extension keys for the statistics walk without scanning the table:
// a key is at most 5 bytes, so key and length pack into one word, looked up in
// an open-addressing index of table positions. Entries are still appended to
// the table in first-met order, exactly as ExtTableFind does.
class ExtIndex {
 public:
  explicit ExtIndex(TPtrArray* table) : table_(table), slots_(kInitialSlots) {}

  // The entry for the extension of `name`, made when it is new.
  TExtCount& EntryForName(std::string_view name) {
    const ExtKey key = NameExtKey(name);
    std::uint64_t word = std::uint64_t{key.Length} << 40 | kOccupied;
    for (std::size_t i = 0; i < key.Length; ++i) {
      word |= std::uint64_t{static_cast<unsigned char>(key.Text[i])} << (8 * i);
    }
    // Files of one folder often share their extension.
    if (word == lastWord_) return *lastEntry_;
    std::size_t at = Hash(word) & (slots_.size() - 1);
    while (slots_[at].Word != 0) {
      if (slots_[at].Word == word) {
        lastWord_ = word;
        lastEntry_ = slots_[at].Entry;
        return *lastEntry_;
      }
      at = (at + 1) & (slots_.size() - 1);
    }
    auto entry = std::make_unique<TExtCount>();  // zero-filled: Ext ends in a zero byte
    std::memcpy(entry->Ext, key.Text, key.Length);
    PtrArrayAdd(table_, entry.get());
    TExtCount* added = entry.release();  // the table holds it now
    slots_[at] = Slot{word, added};
    if (++used_ * 2 > slots_.size()) Grow();
    return *added;
  }

 private:
  struct Slot {
    std::uint64_t Word = 0;  // 0: free
    TExtCount* Entry = nullptr;
  };
  static constexpr std::size_t kInitialSlots = 64;
  static constexpr std::uint64_t kOccupied = std::uint64_t{1} << 63;

  static std::size_t Hash(std::uint64_t word) {
    return static_cast<std::size_t>((word * 0x9E3779B97F4A7C15ull) >> 20);
  }
  void Grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& slot : old) {
      if (slot.Word == 0) continue;
      std::size_t at = Hash(slot.Word) & (slots_.size() - 1);
      while (slots_[at].Word != 0) at = (at + 1) & (slots_.size() - 1);
      slots_[at] = slot;
    }
  }

  TPtrArray* table_;
  std::vector<Slot> slots_;
  std::size_t used_ = 0;
  std::uint64_t lastWord_ = 0;  // 0 never matches: a used word has its top bit set
  TExtCount* lastEntry_ = nullptr;
};

}  // namespace

// The extension of a file name: from the last "." to the end, dot included,
// unless a "\" or ":" stands after that dot (then the name has none). In a
// double-byte code page the second byte of a character may have the value of
// "\" (Shift-JIS), so the name is read from its start, each lead byte taking
// the byte after it along; on Linux no byte is a lead byte.
std::string_view NameExtension(std::string_view name) {
  if constexpr (!platform::kLeadBytesPossible) {
    // Without lead bytes the last of the three is found from the end: the
    // extension is short, so this reads a few bytes instead of the whole name.
    for (std::size_t i = name.size(); i-- > 0;) {
      const char c = name[i];
      if (c == '.') return name.substr(i);
      if (c == '\\' || c == ':') return {};
    }
    return {};
  }
  std::size_t at = std::string_view::npos;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (platform::IsLeadByte(c)) {
      ++i;
    } else if (c == '.' || c == '\\' || c == ':') {
      at = i;
    }
  }
  if (at == std::string_view::npos || name[at] != '.') return {};
  return name.substr(at);
}

TKvbStats* KvbGetStats(TKvbHandle* handle) {
  if (KvbCheckHandle(handle) != KVB_OK) return nullptr;

  std::unique_ptr<TKvbStats, StatsDeleter> stats(new TKvbStats{});
  stats->ExtTable = PtrArrayNew();
  stats->Largest = 0;
  stats->Smallest = std::numeric_limits<std::uint32_t>::max();
  ExtIndex index(stats->ExtTable);

  // The whole walk of the record search with no flags and no filter, without
  // building an item per record. A step that ends with anything but KVB_OK
  // ends it; after a damaged record the statistics describe the records
  // delivered before it.
  detail::LocalSearch search(handle, 0, 0, nullptr);
  TKvbStats& s = *stats;
  const bool delivered =
      detail::WalkRecords(*search, [&](std::uint8_t kind, const detail::ViewReader& record) {
        if (kind != RT_FILE) return;
        ++index.EntryForName(record.FileName()).Count;
        const std::uint32_t size = record.FileSize();
        if (size < s.Smallest) s.Smallest = size;
        if (size > s.Largest) s.Largest = size;
      });
  if (!delivered) return nullptr;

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

ExtKey MakeExtKey(std::string_view ext) {
  // A stored key ends at its first zero byte, so the key is cut there too;
  // otherwise it would never be found again and would be added once per call.
  ExtKey key;
  for (const char c : ext) {
    if (c == '\0' || key.Length == kExtKeyLength) break;
    key.Text[key.Length++] = UpperAscii(c);
  }
  return key;
}

std::string_view StoredExtKey(const TExtCount& entry) {
  const void* zero = std::memchr(entry.Ext, '\0', sizeof entry.Ext);
  return std::string_view(entry.Ext,
                          zero != nullptr
                              ? static_cast<std::size_t>(static_cast<const char*>(zero) - entry.Ext)
                              : sizeof entry.Ext);
}

std::int32_t ExtTableFind(TPtrArray* table, const std::string& ext) {
  const ExtKey key = MakeExtKey(ext);
  for (std::int32_t i = 0; i < table->Count; ++i) {
    const auto* entry = static_cast<const TExtCount*>(PtrArrayGet(table, i));
    if (StoredExtKey(*entry) == key.View()) return i;
  }

  auto entry = std::make_unique<TExtCount>();  // zero-filled: Ext ends in a zero byte, Count is 0
  std::memcpy(entry->Ext, key.Text, key.Length);
  const std::int32_t at = PtrArrayAdd(table, entry.get());
  entry.release();  // the table holds it now
  return at;
}

std::int32_t CompareExtCount(const void* a, const void* b) {
  const std::int64_t first = static_cast<const TExtCount*>(a)->Count;
  const std::int64_t second = static_cast<const TExtCount*>(b)->Count;
  return first > second ? 1 : (first < second ? -1 : 0);
}

void SortExtCounts(TPtrArray* table) {
  // The order of PtrArraySort's selection procedure with CompareExtCount (for
  // each position, the leftmost greatest count of the rest is exchanged into
  // it), found with a tournament tree over positions in O(n log n) instead of
  // n(n-1)/2 comparisons. Each match keeps the left player unless the right
  // one's count is strictly greater, which is the selection's tie rule.
  const std::int32_t n = table->Count;
  if (n < 2) return;
  void** items = table->Items;
  std::size_t leaves = 1;
  while (leaves < static_cast<std::size_t>(n)) leaves *= 2;
  constexpr std::int32_t kNone = -1;
  std::vector<std::int32_t> tree(2 * leaves, kNone);
  auto count = [items](std::int32_t at) { return static_cast<const TExtCount*>(items[at])->Count; };
  auto winner = [&](std::int32_t left, std::int32_t right) {
    if (left == kNone) return right;
    if (right == kNone) return left;
    return count(right) > count(left) ? right : left;
  };
  auto replay = [&](std::size_t node) {
    for (node /= 2; node >= 1; node /= 2) tree[node] = winner(tree[2 * node], tree[2 * node + 1]);
  };
  for (std::int32_t i = 0; i < n; ++i) tree[leaves + static_cast<std::size_t>(i)] = i;
  for (std::size_t node = leaves - 1; node >= 1; --node) {
    tree[node] = winner(tree[2 * node], tree[2 * node + 1]);
  }
  for (std::int32_t i = 0; i < n; ++i) {
    const std::int32_t best = tree[1];  // leftmost greatest among positions i..n-1
    std::swap(items[i], items[best]);
    // Position i leaves the tournament; the element moved to best plays there.
    tree[leaves + static_cast<std::size_t>(i)] = kNone;
    replay(leaves + static_cast<std::size_t>(i));
    if (best != i) replay(leaves + static_cast<std::size_t>(best));
  }
}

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
