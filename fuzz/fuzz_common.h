// What the fuzz targets and their seed writer share: the option prefix of an
// input, the scratch file a data set is opened from, and the failure check.
//
// An input of fuzz_search and fuzz_stats is kOptionBytes option bytes followed
// by the bytes of a data set. The options are read with a FuzzedDataProvider
// over the prefix alone, one byte at a time from its end (so a seed can spell
// them out) and a short text from its front.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "store/kvb32.h"
#include "store/kvbdef.h"

// A violated property: say which, then stop the way libFuzzer records as a crash.
#define KVB_FUZZ_CHECK(condition)                                                         \
  do {                                                                                    \
    if (!(condition)) {                                                                   \
      std::fprintf(stderr, "check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
      __builtin_trap();                                                                   \
    }                                                                                     \
  } while (0)

namespace kvb::fuzz {

inline constexpr std::size_t kOptionBytes = 32;

// The two parts of an input. An input shorter than the prefix has no data set bytes.
struct SplitInput {
  const std::uint8_t* Options;
  std::size_t OptionSize;
  const std::uint8_t* DataSet;
  std::size_t DataSetSize;
};

inline SplitInput Split(const std::uint8_t* data, std::size_t size) {
  const std::size_t options = size < kOptionBytes ? size : kOptionBytes;
  return SplitInput{data, options, data + options, size - options};
}

// Writes an option prefix the way the targets read it: Byte() values in the
// order they are consumed (placed from the end), Text() at the front, ended
// so that a FuzzedDataProvider's ConsumeRandomLengthString stops after it.
class OptionWriter {
 public:
  OptionWriter& Byte(std::uint8_t value) {
    if (taken_ < kOptionBytes) bytes_[kOptionBytes - 1 - taken_++] = value;
    return *this;
  }
  OptionWriter& U16(std::uint16_t value) {
    return Byte(static_cast<std::uint8_t>(value)).Byte(static_cast<std::uint8_t>(value >> 8));
  }
  OptionWriter& U32(std::uint32_t value) {
    for (int i = 0; i < 4; ++i) Byte(static_cast<std::uint8_t>(value >> (8 * i)));
    return *this;
  }
  OptionWriter& Text(std::string_view text) {
    std::size_t at = 0;
    for (const char c : text) {
      if (c == '\\') bytes_[at++] = '\\';  // a doubled backslash is one character
      bytes_[at++] = static_cast<std::uint8_t>(c);
    }
    bytes_[at++] = '\\';
    bytes_[at] = 'E';  // anything but a backslash ends the text
    return *this;
  }
  // The prefix followed by `dataSet`.
  std::vector<std::uint8_t> Before(const std::vector<std::uint8_t>& dataSet) const {
    std::vector<std::uint8_t> input(bytes_.begin(), bytes_.end());
    input.insert(input.end(), dataSet.begin(), dataSet.end());
    return input;
  }

 private:
  std::array<std::uint8_t, kOptionBytes> bytes_{};
  std::size_t taken_ = 0;
};

// Little-endian, from four bytes consumed in turn (as OptionWriter::U32 writes them).
template <typename Provider>
std::uint32_t ConsumeU32(Provider& provider) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    value |= std::uint32_t{provider.template ConsumeIntegral<std::uint8_t>()} << (8 * i);
  }
  return value;
}

template <typename Provider>
std::uint16_t ConsumeU16(Provider& provider) {
  const std::uint16_t low = provider.template ConsumeIntegral<std::uint8_t>();
  const std::uint16_t high = provider.template ConsumeIntegral<std::uint8_t>();
  return static_cast<std::uint16_t>(low | (high << 8));
}

// What KvbOpen with flags 0 must answer for a file holding `bytes`, from the
// header checks in their order: size, magic (or the earlier format), version.
inline std::uint8_t ExpectedOpenResult(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return KVB_MAP_FAILED;
  if (size < kHeaderSize) return KVB_NOT_DATASET;
  const auto* text = reinterpret_cast<const char*>(bytes);
  if (std::string_view(text, sizeof kMagic) != std::string_view(kMagic, sizeof kMagic)) {
    // The earlier format's text with its zero byte.
    const std::string_view earlier(kEarlierFormat, sizeof kEarlierFormat);
    return std::string_view(text, earlier.size()) == earlier ? KVB_BAD_VERSION : KVB_NOT_DATASET;
  }
  const std::uint32_t version = std::uint32_t{bytes[4]} | (std::uint32_t{bytes[5]} << 8) |
                                (std::uint32_t{bytes[6]} << 16) | (std::uint32_t{bytes[7]} << 24);
  return version == kVersion ? KVB_OK : KVB_BAD_VERSION;
}

// The store opens paths, so each input is written to one file per process
// (`slot` 1 is a second one, for targets that compare two catalogues),
// rewritten for every run and removed at exit. Returns its path.
const std::string& WriteScratchFile(const std::uint8_t* data, std::size_t size, int slot = 0);

// The filter's date and size conditions, restated: the first date flag set
// of after, before, equal decides, and likewise for the size.
inline bool DateAndSizeRule(const TKvbFilter& filter, std::int32_t stamp, std::uint32_t size) {
  const std::uint32_t f = filter.Flags;
  if (f & MF_DATE_AFTER) {
    if (!(stamp > filter.Date)) return false;
  } else if (f & MF_DATE_BEFORE) {
    if (!(stamp < filter.Date)) return false;
  } else if ((f & MF_DATE_EQ) && stamp != filter.Date) {
    return false;
  }
  if (f & MF_SIZE_ABOVE) return size > filter.Size;
  if (f & MF_SIZE_BELOW) return size < filter.Size;
  if (f & MF_SIZE_EQ) return size == filter.Size;
  return true;
}

}  // namespace kvb::fuzz
