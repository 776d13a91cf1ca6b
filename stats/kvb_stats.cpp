#include "stats/kvb_stats.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "store/AsciiCase.h"
#include "store/kvb_walk.h"
#include "store/platform.h"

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

// The same word for an extension already found (the key is cut from it).
std::uint64_t KeyWordOfExtension(std::string_view ext) {
  const std::size_t length = std::min(ext.size(), kExtKeyLength);
  std::uint64_t word = std::uint64_t{length} << 40 | std::uint64_t{1} << 63;
  for (std::size_t i = 0; i < length; ++i) {
    word |= std::uint64_t{static_cast<unsigned char>(UpperAscii(ext[i]))} << (8 * i);
  }
  return word;
}

// Eight bytes at a time. The high bit of each byte of ZeroBytes is set where
// that byte is zero; a byte above a zero one may be marked as well, so only
// the lowest mark is sure.
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHigh = 0x8080808080808080ull;
std::uint64_t ZeroBytes(std::uint64_t word) { return (word - kOnes) & ~word & kHigh; }
std::uint64_t BytesEqual(std::uint64_t word, char c) {
  return ZeroBytes(word ^ (kOnes * static_cast<unsigned char>(c)));
}
std::uint64_t Load8(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}
// The bytes "a" to "z" of a word upper-cased, as UpperAscii does byte by byte.
std::uint64_t UpperAsciiWord(std::uint64_t word) {
  constexpr std::uint64_t kLow7 = ~kHigh;
  const std::uint64_t low = word & kLow7;
  const std::uint64_t atLeastA = low + kOnes * (0x80 - 'a');
  const std::uint64_t aboveZ = low + kOnes * (0x80 - 'z' - 1);
  const std::uint64_t lower = atLeastA & ~aboveZ & ~word & kHigh;
  return word ^ (lower >> 2);  // 0x80 >> 2 is the case bit 0x20
}
bool IsExtensionMark(char c) { return c == '.' || c == '\\' || c == ':'; }
constexpr std::uint64_t kKeyBytes = (std::uint64_t{1} << 40) - 1;  // the five bytes of a key

// The key of a file name as stored (cut at its first zero byte, extension
// cut to 5 bytes, its letters in either case) packed with its length into one word:
// byte i of the key in bits 8i..8i+7, the length from bit 40, and the top bit
// set so that no key gives 0. The name and the 16 bytes before it must be
// readable: the name lies in the view, behind the header.
std::uint64_t KeyWordOfStoredName(std::string_view stored) {
  const char* begin = stored.data();
  const char* end = begin + stored.size();
  [[maybe_unused]] constexpr std::uint64_t kEmptyKey = std::uint64_t{1} << 63;
#if defined(__SSE2__)
  if (!stored.empty()) {
    // Most names: no zero byte and a dot among the last 16 bytes. One vector
    // of them gives, exactly, a bit per byte for zero, "." and "\" or ":".
    const auto bits = [](__m128i v, char c) {
      return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(c))));
    };
    const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16));
    const auto have = static_cast<unsigned>(std::min<std::size_t>(stored.size(), 16));
    const unsigned inName = (0xFFFFu << (16 - have)) & 0xFFFFu;
    unsigned zeros = bits(tail, '\0') & inName;
    for (const char* p = begin; end - p > 16; p += 16) {
      zeros |= bits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), '\0');
    }
    if (zeros == 0) {
      const unsigned dots = bits(tail, '.') & inName;
      const unsigned others = (bits(tail, '\\') | bits(tail, ':')) & inName;
      if (dots > others) {  // disjoint bits: the last mark is a dot
        const auto at = static_cast<unsigned>(31 - __builtin_clz(dots));
        const std::uint64_t length = std::min<std::uint64_t>(16 - at, kExtKeyLength);
        // The key's bytes, read without passing the name's end.
        const std::uint64_t bytes =
            (at >= 8 ? Load8(end - 8) >> (8 * (at - 8)) : Load8(end - 16 + at)) & kKeyBytes;
        return bytes | length << 40 | kEmptyKey;  // the index folds the case
      }
      // A "\" or ":" after the last dot, or no mark in a name this short.
      if (others != 0 || stored.size() <= 16) return kEmptyKey;
    }
  }
#endif
  // The name ends at its first zero byte.
  const char* cut = end;
  const char* p = begin;
  for (; end - p >= 8; p += 8) {
    const std::uint64_t zeros = ZeroBytes(Load8(p));
    if (zeros != 0) {
      cut = p + __builtin_ctzll(zeros) / 8;
      break;
    }
  }
  if (cut == end && p < end) {
    // The last bytes, moved down; the zero bytes moved in lie above the name.
    const auto rest = static_cast<unsigned>(end - p);
    const auto first =
        static_cast<unsigned>(__builtin_ctzll(ZeroBytes(Load8(end - 8) >> (8 * (8 - rest))))) / 8;
    if (first < rest) cut = p + first;
  }
  // The last ".", "\" or ":" of the cut name, in its last 8 bytes first.
  const char* dot = nullptr;
  for (const char* e = cut; e > begin; e -= 8) {
    const auto have = static_cast<unsigned>(std::min<std::ptrdiff_t>(e - begin, 8));
    const std::uint64_t word = Load8(e - 8) >> (8 * (8 - have));
    const std::uint64_t marks =
        BytesEqual(word, '.') | BytesEqual(word, '\\') | BytesEqual(word, ':');
    if (marks == 0) continue;
    const auto at = static_cast<unsigned>(63 - __builtin_clzll(marks)) / 8;
    const char* last = e - have + at;
    // A mark may stand above a true one without being one itself: the byte rule decides.
    if (at >= have || !IsExtensionMark(*last)) {
      return KeyWordOfExtension(
          NameExtension(std::string_view(begin, static_cast<std::size_t>(cut - begin))));
    }
    if (*last == '.') dot = last;
    break;
  }
  if (dot == nullptr) return std::uint64_t{1} << 63;  // the empty key
  const std::size_t length =
      std::min<std::size_t>(static_cast<std::size_t>(cut - dot), kExtKeyLength);
  // The key's bytes are the last `length` of the 8 ending where the key ends.
  const std::uint64_t bytes = UpperAsciiWord(Load8(dot + length - 8)) >> (8 * (8 - length));
  return bytes | std::uint64_t{length} << 40 | std::uint64_t{1} << 63;
}

}  // namespace

// Makes the statistics' extension entries in blocks that KvbFreeStats
// releases at once, instead of one heap block per key.

struct TExtPool {
  struct Block {
    std::unique_ptr<TExtCount[]> Entries;
    std::size_t Size;
  };
  std::vector<Block> Blocks;
  std::size_t Used = 0;  // entries handed out from the last block

  // A zero-filled entry: Ext ends in a zero byte, Count is 0.
  TExtCount* New() {
    if (Blocks.empty() || Used == Blocks.back().Size) {
      const std::size_t size = Blocks.empty() ? 64 : Blocks.back().Size * 2;
      Blocks.push_back(Block{std::make_unique<TExtCount[]>(size), size});
      Used = 0;
    }
    return &Blocks.back().Entries[Used++];
  }
  bool Holds(const TExtCount* entry) const {
    // Most entries are in the last, largest blocks.
    for (auto block = Blocks.rbegin(); block != Blocks.rend(); ++block) {
      const TExtCount* first = block->Entries.get();
      if (std::greater_equal<>()(entry, first) && std::less<>()(entry, first + block->Size)) {
        return true;
      }
    }
    return false;
  }
};

namespace {

// Zero-filled slots of a hash index. A large one is taken in whole 2 MiB
// pages where the system offers them: a table of many distinct keys is read
// at random, and small pages would cost a fault and a translation miss each.
template <typename T>
class SlotArray {
 public:
  explicit SlotArray(std::size_t count) : count_(count) {
    const std::size_t bytes = count * sizeof(T);
#ifndef _WIN32
    if (bytes >= kLargePage) {
      // A power of two of at least 2 MiB: a whole number of large pages.
      items_ = static_cast<T*>(std::aligned_alloc(kLargePage, bytes));
      if (items_ == nullptr) throw std::bad_alloc();
      platform::PreferLargePages(items_, bytes);
    } else
#endif
    {
      items_ = static_cast<T*>(std::malloc(bytes));
      if (items_ == nullptr) throw std::bad_alloc();
    }
    std::uninitialized_value_construct_n(items_, count);
  }
  ~SlotArray() { std::free(items_); }
  SlotArray(SlotArray&& other) noexcept
      : items_(std::exchange(other.items_, nullptr)), count_(std::exchange(other.count_, 0)) {}
  SlotArray& operator=(SlotArray&& other) noexcept {
    std::swap(items_, other.items_);
    std::swap(count_, other.count_);
    return *this;
  }

  T& operator[](std::size_t i) { return items_[i]; }
  std::size_t size() const { return count_; }

 private:
  static constexpr std::size_t kLargePage = std::size_t{2} << 20;
  T* items_;
  std::size_t count_;
};

// Finds extension keys for the statistics walk without scanning the table:
// a key is at most 5 bytes, so key and length pack into one word, looked up in
// an open-addressing index of table positions. Entries are still appended to
// the table in first-met order, exactly as ExtTableFind does. A slot keeps 8
// bytes (a tag from the word's hash and the position), so that a table of
// distinct keys costs little more memory than the entries themselves.
class ExtIndex {
 public:
  ExtIndex(TPtrArray* table, TExtPool* pool) : table_(table), pool_(pool), slots_(kInitialSlots) {}

  // Counts a file of a key word of KeyWordOfStoredName; the key's letters
  // may come in either case. Flush before the table is read.
  void Count(std::uint64_t given) {
    // A few extensions make most of a catalogue: the recent keys, as given,
    // answer without folding the case or asking the index.
    const Recent& recent = RecentOf(given);
    if (recent.Word == given) {
      ++recent.Entry->Count;
      return;
    }
    Wait(given);
  }

  // Counts the keys still waiting.
  void Flush() {
    for (std::size_t i = 0; i < waitingCount_; ++i) ++EntryForKey(waiting_[i]).Count;
    waitingCount_ = 0;
  }

 private:
  // Any other key waits in a short queue with its slot asked for, so that
  // the index's memory is read for several keys at once. The queue is worked
  // in the order met, and so is the table made. Kept out of the walk's loop.
  [[gnu::noinline]] void Wait(std::uint64_t given) {
    __builtin_prefetch(&slots_[Home(UpperAsciiWord(given))]);
    waiting_[waitingCount_++] = given;
    if (waitingCount_ == kWaiting) Flush();
  }

  // The entry for a key word, made when it is new.
  TExtCount& EntryForKey(std::uint64_t given) {
    Recent& recent = RecentOf(given);
    if (recent.Word == given) return *recent.Entry;
    // Neither the length byte nor the top one is a letter.
    const std::uint64_t word = UpperAsciiWord(given);
    const std::uint32_t tag = Tag(word);
    std::size_t at = Home(word);
    while (slots_[at].Tag != 0) {
      if (slots_[at].Tag == tag) {
        auto* entry = static_cast<TExtCount*>(table_->Items[slots_[at].At]);
        if (KeyBits(*entry) == (word & kKeyBits)) {
          recent = Recent{given, entry};
          return *entry;
        }
      }
      at = (at + 1) & (slots_.size() - 1);
    }
    TExtCount* added = pool_->New();
    for (std::size_t i = 0; i < kExtKeyLength; ++i) {
      added->Ext[i] = static_cast<char>(word >> (8 * i));
    }
    slots_[at] = Slot{tag, static_cast<std::uint32_t>(PtrArrayAdd(table_, added))};
    if (++used_ * 4 > slots_.size() * 3) Grow();  // at most three quarters full
    recent = Recent{given, added};
    return *added;
  }

  struct Slot {
    std::uint32_t Tag = 0;  // 0: free
    std::uint32_t At = 0;   // position in the table
  };
  static constexpr std::size_t kInitialSlots = 64;

  // A key has no zero byte, so its five bytes alone tell it from every other.
  static constexpr std::uint64_t kKeyBits = (std::uint64_t{1} << 40) - 1;
  static std::uint64_t KeyBits(const TExtCount& entry) {
    std::uint32_t low;
    std::memcpy(&low, entry.Ext, sizeof low);
    return low | std::uint64_t{static_cast<unsigned char>(entry.Ext[4])} << 32;
  }
  std::size_t Home(std::uint64_t key) const {
    return static_cast<std::size_t>(((key & kKeyBits) * 0x9E3779B97F4A7C15ull) >> 20) &
           (slots_.size() - 1);
  }
  static std::uint32_t Tag(std::uint64_t key) {
    return static_cast<std::uint32_t>(((key & kKeyBits) * 0xC2B2AE3D27D4EB4Full) >> 32) | 1u;
  }
  void Grow() {
    // Rebuilt from the table in its order: the entries are read front to back,
    // the slots at random, so each slot is asked for a few entries ahead.
    slots_ = SlotArray<Slot>(slots_.size() * 2);
    constexpr std::int32_t kAhead = 8;
    for (std::int32_t i = 0; i < table_->Count; ++i) {
      if (i + kAhead < table_->Count) {
        __builtin_prefetch(
            &slots_[Home(KeyBits(*static_cast<const TExtCount*>(table_->Items[i + kAhead])))]);
      }
      const std::uint64_t word = KeyBits(*static_cast<const TExtCount*>(table_->Items[i]));
      std::size_t at = Home(word);
      while (slots_[at].Tag != 0) at = (at + 1) & (slots_.size() - 1);
      slots_[at] = Slot{Tag(word), static_cast<std::uint32_t>(i)};
    }
  }

  TPtrArray* table_;
  TExtPool* pool_;
  SlotArray<Slot> slots_;
  std::size_t used_ = 0;
  struct Recent {
    std::uint64_t Word = 0;  // 0 never matches: a used word has its top bit set
    TExtCount* Entry = nullptr;
  };
  static constexpr unsigned kRecentBits = 8;
  Recent recent_[std::size_t{1} << kRecentBits];
  Recent& RecentOf(std::uint64_t given) {
    return recent_[(given * 0x9E3779B97F4A7C15ull) >> (64 - kRecentBits)];
  }
  static constexpr std::size_t kWaiting = 16;
  std::uint64_t waiting_[kWaiting];
  std::size_t waitingCount_ = 0;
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
  stats->ExtPool = new TExtPool;
  ExtIndex index(stats->ExtTable, stats->ExtPool);
  const auto* view = reinterpret_cast<const char*>(handle->View);

  // The whole walk of the record search with no flags and no filter, without
  // building an item per record. A step that ends with anything but KVB_OK
  // ends it; after a damaged record the statistics describe the records
  // delivered before it.
  detail::LocalSearch search(handle, 0, 0, nullptr);
  std::uint32_t smallest = std::numeric_limits<std::uint32_t>::max();
  std::uint32_t largest = 0;
  const bool delivered =
      detail::WalkRecords(*search, [&](std::uint8_t kind, const detail::ViewReader& record) {
        if (kind != RT_FILE) return;
        const std::string_view stored = record.StoredFileName();
        std::uint64_t key;
        if constexpr (!platform::kLeadBytesPossible) {
          key = stored.data() - view >= 16 ? KeyWordOfStoredName(stored)
                                           : KeyWordOfExtension(NameExtension(record.FileName()));
        } else {
          key = KeyWordOfExtension(NameExtension(record.FileName()));
        }
        index.Count(key);
        const std::uint32_t size = record.FileSize();
        smallest = std::min(smallest, size);
        largest = std::max(largest, size);
      });
  index.Flush();
  if (!delivered) return nullptr;

  stats->Smallest = smallest;
  stats->Largest = largest;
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

PackedExtKey PackExtKey(std::string_view key) {
  const std::size_t length = std::min(key.size(), sizeof(TExtCount::Ext));
  PackedExtKey word = PackedExtKey{length} << 48;
  for (std::size_t i = 0; i < length; ++i) {
    word |= PackedExtKey{static_cast<unsigned char>(key[i])} << (8 * i);
  }
  return word;
}

std::string UnpackExtKey(PackedExtKey word) {
  std::string key(static_cast<std::size_t>(word >> 48), '\0');
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<char>(word >> (8 * i));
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
  // The order of PtrArraySort's selection procedure with CompareExtCount: for
  // each position i, the leftmost greatest count among i..n-1 is exchanged
  // into it. Only positions are handled. The entries are grouped by count,
  // greatest first; each group keeps its current positions in a min-heap. The
  // group being placed is the greatest left, so its smallest position is the
  // one the selection picks; the entry it meets at i is the smallest position
  // of its own group and moves to the position freed. Ties go as in the
  // selection, in O(n log n) and without reading an entry twice.
  const std::int32_t n = table->Count;
  if (n < 2) return;
  void** items = table->Items;
  auto count = [items](std::int32_t at) { return static_cast<const TExtCount*>(items[at])->Count; };
  struct Ranked {
    std::int64_t Count;
    std::int32_t At;
  };
  bool ordered = true;
  for (std::int32_t i = 1; i < n && ordered; ++i) ordered = count(i) <= count(i - 1);
  if (ordered) return;  // greatest first already: the selection exchanges nothing
  std::vector<Ranked> ranked(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) ranked[static_cast<std::size_t>(i)] = Ranked{count(i), i};
  std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    return a.Count != b.Count ? a.Count > b.Count : a.At < b.At;
  });

  // heap[groupBegin[g] .. groupBegin[g] + groupSize[g]) holds group g's
  // positions; an ascending run is a min-heap already.
  std::vector<std::int32_t> heap(static_cast<std::size_t>(n));
  std::vector<std::int32_t> groupOf(static_cast<std::size_t>(n));
  std::vector<std::int32_t> groupBegin;
  std::vector<std::int32_t> groupSize;
  for (std::int32_t k = 0; k < n; ++k) {
    const Ranked& r = ranked[static_cast<std::size_t>(k)];
    if (k == 0 || r.Count != ranked[static_cast<std::size_t>(k - 1)].Count) {
      groupBegin.push_back(k);
      groupSize.push_back(0);
    }
    heap[static_cast<std::size_t>(k)] = r.At;
    groupOf[static_cast<std::size_t>(r.At)] = static_cast<std::int32_t>(groupBegin.size() - 1);
    ++groupSize.back();
  }
  ranked = {};

  const std::greater<std::int32_t> later;  // min-heaps of positions
  std::int32_t i = 0;
  for (std::size_t g = 0; g < groupBegin.size(); ++g) {
    std::int32_t* own = heap.data() + groupBegin[g];
    for (std::int32_t& size = groupSize[g]; size > 0; ++i) {
      const std::int32_t best = own[0];
      std::pop_heap(own, own + size, later);
      --size;
      if (best == i) continue;
      // The entry at i is the smallest position of its group: it takes best's place.
      const std::int32_t other = groupOf[static_cast<std::size_t>(i)];
      std::int32_t* theirs = heap.data() + groupBegin[static_cast<std::size_t>(other)];
      const std::int32_t theirSize = groupSize[static_cast<std::size_t>(other)];
      std::pop_heap(theirs, theirs + theirSize, later);
      theirs[theirSize - 1] = best;
      std::push_heap(theirs, theirs + theirSize, later);
      groupOf[static_cast<std::size_t>(best)] = other;
      std::swap(items[i], items[best]);
    }
  }
}

void KvbFreeStats(TKvbStats*& stats) {
  if (stats == nullptr) return;
  // A record whose table could not be made (allocation failure) has none.
  if (stats->ExtTable != nullptr) {
    for (std::int32_t i = 0; i < stats->ExtTable->Count; ++i) {
      auto* entry = static_cast<TExtCount*>(PtrArrayGet(stats->ExtTable, i));
      // Entries added later by ExtTableFind are heap blocks of their own.
      if (stats->ExtPool == nullptr || !stats->ExtPool->Holds(entry)) delete entry;
    }
    PtrArrayFree(stats->ExtTable);
  }
  delete stats->ExtPool;
  delete stats;
  stats = nullptr;
}

}  // namespace kvb
