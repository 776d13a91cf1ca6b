// Opens the input as a data set and walks it with the record search under the
// flags, start, filter and item keeping that the input's first bytes choose.
// Every step is checked against the bytes themselves: which kinds may be
// delivered, where each item's tag stands, what its data must hold, the
// counters, the stack and the error detail. Kept items must stay readable
// after the data set is closed; KvbGetStats runs on the same handle.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_common.h"
#include "stats/kvb_stats.h"
#include "store/kvb32.h"

namespace kvb::fuzz {
namespace {

// A walk that delivers an item per step cannot take more steps than the file
// has bytes; this bounds the walks that keep stepping after KVB_NO_MORE.
constexpr std::uint64_t kMaxSteps = 100000;
// Items held past the close, at most.
constexpr std::size_t kMaxKept = 64;
// Steps in a row that deliver nothing before a resuming walk gives up.
constexpr int kMaxIdleSteps = 3;

// Reads a record body from the input bytes the way the store's readers are
// described: what cannot be read is zero or empty, and the position moves
// only past what was read. Written apart from the store, as its check.
class BodyReader {
 public:
  BodyReader(const std::uint8_t* bytes, std::size_t size, std::size_t at)
      : bytes_(bytes), size_(size), at_(at) {}

  // A counted text, cut at its first zero byte as items hand texts out.
  std::string Text() {
    if (size_ - at_ < 2) return {};
    const std::size_t count = bytes_[at_] | (std::size_t{bytes_[at_ + 1]} << 8);
    at_ += 2;
    if (size_ - at_ < count) return {};
    std::string text(reinterpret_cast<const char*>(bytes_ + at_), count);
    at_ += count;
    return text.substr(0, text.find('\0'));
  }
  std::uint32_t U32() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= std::uint32_t{bytes_[at_ + i]} << (8 * i);
    at_ += 4;
    return value;
  }
  bool Has(std::size_t count) const { return size_ - at_ >= count; }
  std::size_t Position() const { return at_; }
  const std::uint8_t* Here() const { return bytes_ + at_; }

 private:
  const std::uint8_t* bytes_;
  std::size_t size_;
  std::size_t at_;
};

struct ExpectedFile {
  std::string Name;
  std::uint32_t Size = 0;
  std::int32_t Stamp = 0;
  std::string Extra;
};

// `end` (optional) receives the position after what could be read.
ExpectedFile DecodeFile(const std::uint8_t* bytes, std::size_t size, std::size_t tag,
                        std::size_t* end = nullptr) {
  BodyReader reader(bytes, size, tag + 1);
  ExpectedFile file;
  file.Name = reader.Text();
  if (reader.Has(8)) {
    file.Size = reader.U32();
    file.Stamp = static_cast<std::int32_t>(reader.U32());
  }
  file.Extra = reader.Text();
  if (end != nullptr) *end = reader.Position();
  return file;
}

// The record whose tag stands at offset `tag` is `item`, delivered under
// `flags` and `filter`. Also used after the close, on kept items.
void CheckItem(const TKvbItem* item, const std::uint8_t* bytes, std::size_t size,
               std::uint32_t flags, const TKvbFilter* filter) {
  KVB_FUZZ_CHECK(item->Kind >= RT_DISC && item->Kind <= RT_END_DISC);
  const std::size_t tag = item->Offset - (item->Kind == RT_END_DISC ? 1u : 0u);
  KVB_FUZZ_CHECK(tag >= kHeaderSize && tag < size);
  KVB_FUZZ_CHECK(bytes[tag] == item->Kind);
  const bool endMarks = (flags & SF_END_MARKS) != 0;

  switch (item->Kind) {
    case RT_DISC: {
      KVB_FUZZ_CHECK(!(flags & SF_NO_DISCS));
      KVB_FUZZ_CHECK(item->Data != nullptr);
      std::uint8_t body[kDiscBodySize] = {};
      BodyReader reader(bytes, size, tag + 1);
      if (reader.Has(kDiscBodySize)) std::memcpy(body, reader.Here(), kDiscBodySize);
      KVB_FUZZ_CHECK(std::memcmp(item->Data, body, kDiscBodySize) == 0);
      break;
    }
    case RT_FOLDER: {
      KVB_FUZZ_CHECK(!(flags & SF_NO_FOLDERS));
      KVB_FUZZ_CHECK(item->Data != nullptr);
      const char* name = static_cast<const TKvbFolderInfo*>(item->Data)->Name;
      BodyReader reader(bytes, size, tag + 1);
      const std::string expected = reader.Text();
      KVB_FUZZ_CHECK(name != nullptr && expected == name);
      if (filter != nullptr) {
        TKvbFilter copy = *filter;
        KVB_FUZZ_CHECK(KvbNameMatch(name, &copy));
      }
      break;
    }
    case RT_FILE: {
      KVB_FUZZ_CHECK(!(flags & SF_NO_FILES));
      KVB_FUZZ_CHECK(item->Data != nullptr);
      const auto* info = static_cast<const TKvbFileInfo*>(item->Data);
      const ExpectedFile expected = DecodeFile(bytes, size, tag);
      KVB_FUZZ_CHECK(info->Name != nullptr && expected.Name == info->Name);
      KVB_FUZZ_CHECK(info->Extra != nullptr && expected.Extra == info->Extra);
      KVB_FUZZ_CHECK(info->Size == expected.Size);
      KVB_FUZZ_CHECK(info->Stamp == expected.Stamp);
      if (filter != nullptr) {
        TKvbFilter copy = *filter;
        if (filter->Flags & MF_NAME) KVB_FUZZ_CHECK(KvbNameMatch(info->Name, &copy));
        KVB_FUZZ_CHECK(DateAndSizeRule(*filter, info->Stamp, info->Size));
      }
      break;
    }
    case RT_END_FOLDER:
      KVB_FUZZ_CHECK(endMarks && !(flags & SF_NO_FOLDERS));
      KVB_FUZZ_CHECK(item->Data == nullptr);
      break;
    case RT_END_DISC:
      KVB_FUZZ_CHECK(endMarks && !(flags & SF_NO_DISCS));
      KVB_FUZZ_CHECK(item->Data == nullptr);
      break;
  }
}

// The record search as described, step for step, over the input bytes: the
// state a search must hold after every step (result, record, Cursor, Depth,
// stack, counters), computed apart from the store. Where the description
// leaves a choice, this follows the store's: a one-level walk delivers its
// closing end-of-disc mark and ends at the next step, and a disc skip whose
// span would not land past the disc's own record counts as no span.
class SearchModel {
 public:
  SearchModel(const std::uint8_t* bytes, std::size_t size, std::uint32_t flags, std::uint32_t start,
              const TKvbFilter* filter)
      : bytes_(bytes), size_(size), flags_(flags), hasFilter_(filter != nullptr) {
    if (filter != nullptr) filter_ = *filter;
    Cursor = start < kHeaderSize ? kHeaderSize : start;
  }

  // One step; on KVB_OK, ItemOffset and ItemKind name the delivered record;
  // on KVB_BAD_RECORD, BadOffset names the byte.
  std::uint8_t Step() {
    if (stopPending_) {
      stopPending_ = false;
      return KVB_NO_MORE;
    }
    std::uint8_t result = KVB_NO_MORE;
    std::size_t pos = Cursor;
    while (result == KVB_NO_MORE && pos < size_) {
      const std::uint8_t tag = bytes_[pos];
      const auto offset = static_cast<std::uint32_t>(pos);
      ++pos;
      ItemOffset = offset;
      ItemKind = tag;
      switch (tag) {
        case RT_DISC: {
          std::uint32_t span = 0;
          if (size_ - pos >= kDiscBodySize) {
            for (int i = 0; i < 4; ++i) {
              span |= std::uint32_t{bytes_[pos + kDiscSpanOffset + i]} << (8 * i);
            }
            pos += kDiscBodySize;
          }
          Cursor = static_cast<std::uint32_t>(pos);
          ++Depth;
          Stack.assign(1, offset);
          if (flags_ & SF_NO_DISCS) break;
          ++Discs;
          result = KVB_OK;
          if ((flags_ & SF_NO_FILES) && (flags_ & SF_NO_FOLDERS) && span != 0) {
            const std::uint64_t target = std::uint64_t{offset} + span;
            if (target <= UINT32_MAX && span >= kDiscRecordSize) {
              Cursor = static_cast<std::uint32_t>(target);
            }
          }
          break;
        }
        case RT_FOLDER: {
          BodyReader reader(bytes_, size_, pos);
          const std::string name = reader.Text();
          pos = reader.Position();
          Stack.push_back(offset);
          if ((flags_ & SF_ONE_LEVEL) && Depth != 0) {
            ++Depth;
            break;
          }
          ++Depth;
          Cursor = static_cast<std::uint32_t>(pos);
          if (flags_ & SF_NO_FOLDERS) break;
          if (hasFilter_ && !KvbNameMatch(name.c_str(), &filter_)) break;
          ++Folders;
          result = KVB_OK;
          break;
        }
        case RT_FILE: {
          const ExpectedFile file = DecodeFile(bytes_, size_, offset, &pos);
          if ((flags_ & SF_ONE_LEVEL) && Depth > 0) break;
          Cursor = static_cast<std::uint32_t>(pos);
          if (flags_ & SF_NO_FILES) break;
          if (hasFilter_) {
            const _int_File record{file.Size, file.Stamp, file.Name, file.Extra};
            if (!KvbFileMatch(record, &filter_)) break;
          }
          ++Files;
          TotalSize += file.Size;
          result = KVB_OK;
          break;
        }
        case RT_END_FOLDER:
          Cursor = static_cast<std::uint32_t>(pos);
          if (!Stack.empty()) Stack.pop_back();
          if (Depth == 0) return KVB_NO_MORE;
          --Depth;
          if (flags_ & SF_NO_FOLDERS) break;
          if (flags_ & SF_END_MARKS) result = KVB_OK;
          break;
        case RT_END_DISC:
          ItemOffset = static_cast<std::uint32_t>(pos);
          Cursor = static_cast<std::uint32_t>(pos);
          if (!(flags_ & SF_NO_DISCS) && (flags_ & SF_END_MARKS)) result = KVB_OK;
          if ((flags_ & SF_ONE_LEVEL) && Depth == 0) {
            stopPending_ = result == KVB_OK;
            return result;
          }
          --Depth;
          break;
        default:
          BadOffset = offset;
          return KVB_BAD_RECORD;
      }
    }
    return result;
  }

  // The search holds the state of this model.
  void Compare(const TKvbSearch* search) const {
    KVB_FUZZ_CHECK(search->Cursor == Cursor);
    KVB_FUZZ_CHECK(search->Depth == Depth);
    KVB_FUZZ_CHECK(search->Discs == Discs && search->Folders == Folders && search->Files == Files &&
                   search->TotalSize == TotalSize);
    KVB_FUZZ_CHECK(search->StackDepth == Stack.size());
    if (!Stack.empty()) {
      KVB_FUZZ_CHECK(search->Stack[0] == Stack.front());
      KVB_FUZZ_CHECK(search->Stack[search->StackDepth - 1] == Stack.back());
    }
  }

  std::uint32_t Cursor = 0;
  std::int64_t Depth = -1;
  std::vector<std::uint32_t> Stack;
  std::uint64_t Discs = 0, Folders = 0, Files = 0, TotalSize = 0;
  std::uint32_t ItemOffset = 0;
  std::uint8_t ItemKind = 0;
  std::uint32_t BadOffset = 0;

 private:
  const std::uint8_t* bytes_;
  std::size_t size_;
  std::uint32_t flags_;
  bool hasFilter_;
  TKvbFilter filter_{};
  bool stopPending_ = false;
};

struct WalkSetup {
  std::uint32_t Flags = 0;
  std::uint32_t Start = 0;
  TKvbFilter* Filter = nullptr;
  std::uint8_t KeepPattern = 0;  // with SF_KEEP_ITEM: bit i%8 keeps the i-th item past the close
  bool Resume = false;           // go on stepping after KVB_NO_MORE
  bool FreeLast = false;         // KvbFreeItem before KvbFindClose
  bool StatsMidWalk = false;     // KvbGetStats on the handle between two steps
};

struct WalkOutcome {
  bool Started = false;  // KvbFindFirst gave a search
  // The counters when the walk first delivered nothing (as KvbGetStats stops).
  std::uint8_t FirstStop = KVB_OK;
  std::uint64_t Discs = 0, Folders = 0, Files = 0, TotalSize = 0;
  std::uint32_t FirstContainer = 0;  // tag offset of the first disc or folder delivered; 0: none
};

class Walker {
 public:
  Walker(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
  ~Walker() {
    for (Kept& kept : kept_) KvbDisposeItem(kept.Item);
  }
  Walker(const Walker&) = delete;
  Walker& operator=(const Walker&) = delete;

  WalkOutcome Walk(TKvbHandle* handle, const WalkSetup& setup);
  // After the handle is closed: kept items still hold their records.
  void CheckKeptAndRelease();

 private:
  struct Tally {
    std::uint64_t Discs = 0, Folders = 0, Files = 0, TotalSize = 0;
  };
  void Delivered(TKvbSearch* search, const WalkSetup& setup, Tally& tally, std::int64_t& lastTag,
                 WalkOutcome& outcome);
  void CheckBadRecord(const TKvbSearch* search, std::uint32_t flags);

  const std::uint8_t* bytes_;
  std::size_t size_;
  struct Kept {
    TKvbItem* Item;
    std::uint32_t Flags;  // of the walk that delivered it
  };
  std::vector<Kept> kept_;
  std::uint64_t delivered_ = 0;  // over all walks, for the keep pattern
};

void Walker::Delivered(TKvbSearch* search, const WalkSetup& setup, Tally& tally,
                       std::int64_t& lastTag, WalkOutcome& outcome) {
  const TKvbItem* item = search->Item;
  KVB_FUZZ_CHECK(item != nullptr);
  CheckItem(item, bytes_, size_, setup.Flags, setup.Filter);

  // Tags of delivered records stand strictly further on with every step.
  const std::int64_t tag = item->Offset - (item->Kind == RT_END_DISC ? 1 : 0);
  KVB_FUZZ_CHECK(tag > lastTag);
  lastTag = tag;

  KVB_FUZZ_CHECK(search->StackDepth <= search->StackCapacity);
  switch (item->Kind) {
    case RT_DISC:
      ++tally.Discs;
      KVB_FUZZ_CHECK(search->StackDepth == 1 && search->Stack[0] == item->Offset);
      break;
    case RT_FOLDER:
      ++tally.Folders;
      // A delivered folder is itself on top of the stack.
      KVB_FUZZ_CHECK(search->StackDepth >= 1 &&
                     search->Stack[search->StackDepth - 1] == item->Offset);
      break;
    case RT_FILE:
      ++tally.Files;
      tally.TotalSize += static_cast<const TKvbFileInfo*>(item->Data)->Size;
      break;
    default:
      break;
  }
  if (outcome.FirstContainer == 0 && (item->Kind == RT_DISC || item->Kind == RT_FOLDER)) {
    outcome.FirstContainer = item->Offset;
  }
}

void Walker::CheckBadRecord(const TKvbSearch* search, std::uint32_t flags) {
  const std::uint32_t at = KvbErrorInfo->TagOffset;
  KVB_FUZZ_CHECK(at >= kHeaderSize && at < size_);
  KVB_FUZZ_CHECK(bytes_[at] == KvbErrorInfo->TagValue);
  KVB_FUZZ_CHECK(KvbErrorInfo->TagValue < RT_DISC || KvbErrorInfo->TagValue > RT_END_DISC);
  // Every record read on the way moved Cursor past itself, so the step stands
  // at the bad byte; one-level walks leave Cursor behind passed-over records.
  if (!(flags & SF_ONE_LEVEL)) KVB_FUZZ_CHECK(search->Cursor == at);
}

WalkOutcome Walker::Walk(TKvbHandle* handle, const WalkSetup& setup) {
  WalkOutcome outcome;
  const bool keep = (setup.Flags & SF_KEEP_ITEM) != 0;

  SearchModel model(bytes_, size_, setup.Flags, setup.Start, setup.Filter);
  // The model's step and the search's agree on the result, the record and the state.
  auto agree = [&](const TKvbSearch* search, std::uint8_t result, std::uint8_t expected) {
    KVB_FUZZ_CHECK(result == expected);
    if (result == KVB_OK) {
      KVB_FUZZ_CHECK(search->Item->Offset == model.ItemOffset);
      KVB_FUZZ_CHECK(search->Item->Kind == model.ItemKind);
    } else if (result == KVB_BAD_RECORD) {
      KVB_FUZZ_CHECK(KvbErrorInfo->TagOffset == model.BadOffset);
    }
    if (search != nullptr) model.Compare(search);
  };

  // A start at or past the end leaves the last result alone: mark it.
  KvbSetLastError(KVB_UNSUPPORTED);
  TKvbSearch* search = KvbFindFirst(handle, setup.Flags, setup.Start, setup.Filter);
  const bool pastEnd = setup.Start >= kHeaderSize && setup.Start >= size_;
  const std::uint8_t firstExpected = pastEnd ? KVB_UNSUPPORTED : model.Step();
  if (search == nullptr) {
    const std::uint8_t last = KvbLastError();
    KVB_FUZZ_CHECK(firstExpected != KVB_OK);
    agree(nullptr, last, firstExpected);
    if (last == KVB_BAD_RECORD) {
      KVB_FUZZ_CHECK(KvbErrorInfo->TagOffset < size_ &&
                     bytes_[KvbErrorInfo->TagOffset] == KvbErrorInfo->TagValue);
    }
    outcome.FirstStop = last;
    return outcome;
  }
  outcome.Started = true;
  KVB_FUZZ_CHECK(KvbLastError() == KVB_OK);
  agree(search, KVB_OK, firstExpected);
  KVB_FUZZ_CHECK(search->Handle == handle && search->Filter == setup.Filter);

  Tally tally;
  std::int64_t lastTag = -1;
  TKvbItem* previous = nullptr;  // with SF_KEEP_ITEM: ours since the next delivery
  auto takeOver = [&](TKvbItem* item) {
    // A kept item from an earlier step is ours: hold it past the close or release it now.
    if (item == nullptr) return;
    const bool hold = (setup.KeepPattern >> (delivered_ % 8)) & 1;
    if (hold && kept_.size() < kMaxKept) {
      kept_.push_back(Kept{item, setup.Flags});
    } else {
      KVB_FUZZ_CHECK(KvbDisposeItem(item) && item == nullptr);
    }
  };

  Delivered(search, setup, tally, lastTag, outcome);
  ++delivered_;
  if (keep) previous = search->Item;

  bool stopped = false;
  int idle = 0;
  for (std::uint64_t step = 1; step < kMaxSteps; ++step) {
    if (setup.StatsMidWalk && step == 1) {
      // The search seeks to its own Cursor at every step: another walk on the
      // handle in between changes nothing for it.
      TKvbStats* stats = KvbGetStats(handle);
      KvbFreeStats(stats);
      KVB_FUZZ_CHECK(stats == nullptr);
    }
    const std::uint8_t result = KvbFindNext(search);
    KVB_FUZZ_CHECK(KvbLastError() == result);
    agree(search, result, model.Step());
    if (result == KVB_OK) {
      idle = 0;
      if (keep) {
        KVB_FUZZ_CHECK(search->Item != previous);
        takeOver(previous);
        previous = search->Item;
      }
      Delivered(search, setup, tally, lastTag, outcome);
      ++delivered_;
    } else {
      KVB_FUZZ_CHECK(result == KVB_NO_MORE || result == KVB_BAD_RECORD);
      // Without SF_KEEP_ITEM a step that delivers nothing leaves no item;
      // with it, the last delivered item stays.
      KVB_FUZZ_CHECK(search->Item == (keep ? previous : nullptr));
      if (!stopped) {
        stopped = true;
        outcome.FirstStop = result;
        outcome.Discs = tally.Discs;
        outcome.Folders = tally.Folders;
        outcome.Files = tally.Files;
        outcome.TotalSize = tally.TotalSize;
      }
      if (result == KVB_BAD_RECORD) {
        CheckBadRecord(search, setup.Flags);
        if (!(setup.Flags & SF_ONE_LEVEL)) {
          // The bad byte is met again by the next step.
          const std::uint32_t at = KvbErrorInfo->TagOffset;
          KVB_FUZZ_CHECK(KvbFindNext(search) == KVB_BAD_RECORD);
          KVB_FUZZ_CHECK(KvbErrorInfo->TagOffset == at);
          agree(search, KVB_BAD_RECORD, model.Step());
        }
        break;
      }
      if (!setup.Resume || search->Cursor >= size_ || ++idle > kMaxIdleSteps) break;
    }
    // The counters count exactly what was delivered.
    KVB_FUZZ_CHECK(search->Discs == tally.Discs && search->Folders == tally.Folders &&
                   search->Files == tally.Files && search->TotalSize == tally.TotalSize);
  }
  KVB_FUZZ_CHECK(search->Discs == tally.Discs && search->Folders == tally.Folders &&
                 search->Files == tally.Files && search->TotalSize == tally.TotalSize);
  if (!stopped) outcome.FirstStop = KVB_OK;

  if (setup.FreeLast) {
    const bool had = search->Item != nullptr;
    KVB_FUZZ_CHECK(KvbFreeItem(search) == had);
    KVB_FUZZ_CHECK(search->Item == nullptr);
    if (keep) previous = nullptr;  // released with the search's item
  }
  KvbFindClose(search);
  KVB_FUZZ_CHECK(search == nullptr);
  if (keep) takeOver(previous);
  return outcome;
}

void Walker::CheckKeptAndRelease() {
  for (Kept& kept : kept_) {
    CheckItem(kept.Item, bytes_, size_, kept.Flags, nullptr);
    KVB_FUZZ_CHECK(KvbDisposeItem(kept.Item) && kept.Item == nullptr);
  }
  kept_.clear();
}

// The options of one input, read from its prefix.
struct SearchOptions {
  WalkSetup First;
  bool UseFilter = false;
  TKvbFilter Filter{};
  bool SecondWalk = false;  // a walk begun at the first delivered disc or folder
  std::uint32_t SecondFlags = 0;
};

SearchOptions ReadOptions(FuzzedDataProvider& provider, std::size_t dataSetSize) {
  SearchOptions options;
  options.First.Flags = provider.ConsumeIntegral<std::uint8_t>();
  const std::uint8_t startMode = provider.ConsumeIntegral<std::uint8_t>();
  const std::uint32_t start = ConsumeU32(provider);
  switch (startMode % 4) {
    case 0:
      options.First.Start = 0;
      break;
    case 1:  // below the header: the first record
      options.First.Start = start % kHeaderSize;
      break;
    case 2: {  // inside the record stream, or right at its end
      const std::uint64_t span =
          dataSetSize > kHeaderSize ? dataSetSize - kHeaderSize + 1 : std::uint64_t{1};
      options.First.Start = static_cast<std::uint32_t>(kHeaderSize + start % span);
      break;
    }
    default:
      options.First.Start = start;
      break;
  }
  options.UseFilter = provider.ConsumeBool();
  options.Filter.Flags = ConsumeU16(provider);
  options.Filter.Size = ConsumeU32(provider);
  options.Filter.Date = static_cast<std::int32_t>(ConsumeU32(provider));
  options.First.KeepPattern = provider.ConsumeIntegral<std::uint8_t>();
  const std::uint8_t misc = provider.ConsumeIntegral<std::uint8_t>();
  options.First.Resume = (misc & 1) != 0;
  options.First.FreeLast = (misc & 2) != 0;
  options.First.StatsMidWalk = (misc & 4) != 0;
  options.SecondWalk = (misc & 8) != 0;
  options.SecondFlags = provider.ConsumeIntegral<std::uint8_t>();
  options.Filter.Mask = provider.ConsumeRandomLengthString(kOptionBytes);
  if (options.UseFilter) options.First.Filter = &options.Filter;
  return options;
}

// Search flags that change nothing in a whole walk without a filter.
bool PlainWalk(const SearchOptions& options) {
  constexpr std::uint32_t kNoEffect = SF_KEEP_ITEM | 16 | 128;
  return (options.First.Flags & ~kNoEffect) == 0 && !options.UseFilter &&
         options.First.Start < kHeaderSize;
}

void FuzzOne(const std::uint8_t* data, std::size_t size) {
  const SplitInput input = Split(data, size);
  FuzzedDataProvider provider(input.Options, input.OptionSize);
  SearchOptions options = ReadOptions(provider, input.DataSetSize);
  const std::uint8_t* bytes = input.DataSet;
  const std::size_t length = input.DataSetSize;

  const std::string& path = WriteScratchFile(bytes, length);
  TKvbHandle* handle = reinterpret_cast<TKvbHandle*>(1);  // overwritten in every case
  const std::uint8_t opened = KvbOpen(handle, path.c_str(), 0);
  KVB_FUZZ_CHECK(opened == ExpectedOpenResult(bytes, length));
  if (opened != KVB_OK) {
    KVB_FUZZ_CHECK(handle == nullptr);
    return;
  }
  KVB_FUZZ_CHECK(handle != nullptr && KvbCheckHandle(handle) == KVB_OK);
  KVB_FUZZ_CHECK(KvbTell(handle) == kHeaderSize && KvbFileSize(handle) == length);
  KVB_FUZZ_CHECK(handle->Locked == (bytes[kLockTextOffset] != 0));

  Walker walker(bytes, length);
  const WalkOutcome first = walker.Walk(handle, options.First);
  if (options.SecondWalk && first.FirstContainer != 0) {
    WalkSetup second = options.First;
    second.Flags = options.SecondFlags;
    second.Start = first.FirstContainer;
    second.StatsMidWalk = false;
    walker.Walk(handle, second);
  }

  // The statistics walk the same records as a plain search and stop where it stops.
  TKvbStats* stats = KvbGetStats(handle);
  if (PlainWalk(options) && !options.First.Resume) {
    KVB_FUZZ_CHECK((stats != nullptr) == first.Started);
    if (stats != nullptr) {
      KVB_FUZZ_CHECK(static_cast<std::uint64_t>(stats->Files) == first.Files);
      KVB_FUZZ_CHECK(static_cast<std::uint64_t>(stats->Folders) == first.Folders);
      KVB_FUZZ_CHECK(static_cast<std::uint64_t>(stats->Discs) == first.Discs);
      KVB_FUZZ_CHECK(static_cast<std::uint64_t>(stats->TotalSize) == first.TotalSize);
    }
  }
  KvbFreeStats(stats);
  KVB_FUZZ_CHECK(stats == nullptr);

  KVB_FUZZ_CHECK(KvbClose(handle) && handle == nullptr);
  walker.CheckKeptAndRelease();
}

}  // namespace
}  // namespace kvb::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kvb::fuzz::FuzzOne(data, size);
  return 0;
}
