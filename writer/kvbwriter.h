// The data set writer: builds the bytes of a data set from a description
// (header fields, then discs, folders, files and end marks, or raw bytes for
// damaged files) and saves them as a new file through the store. Every
// catalogue change (maintain/), the cataloguer, kvbgen and the tests' fixtures
// write through it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/kvbdef.h"

namespace kvb::writer {

// Header fields as written; every field may be set to anything, for damaged headers.
struct HeaderSpec {
  std::string Magic = std::string(kMagic, sizeof kMagic);  // first 4 bytes used, zero-padded
  std::uint32_t Version = kVersion;
  std::uint32_t Reserved = 0;
  std::uint32_t Created = 0x30CF6DAF;  // 2004-06-15 13:45:30
  std::uint32_t Modified = 0x30CF6DAF;
  std::string Text64;    // cut to 63 characters
  std::string Text128;   // cut to 127 characters
  std::string LockText;  // cut to 43 characters; non-empty locks the data set
};

// The 256 header bytes of `spec`.
std::vector<std::uint8_t> HeaderBytes(const HeaderSpec& spec);

// Appends records to a growing byte image of a whole data set.
class DataSetBuilder {
 public:
  explicit DataSetBuilder(const HeaderSpec& header = HeaderSpec{});
  // Starts with these bytes instead of a header (for files that are no data set).
  explicit DataSetBuilder(std::vector<std::uint8_t> start);

  // Opens a disc. With `autoSpan`, EndDisc fills in DiscSpan; otherwise `span` is written as is.
  // Returns the disc's offset.
  std::uint32_t Disc(bool autoSpan = true, std::uint32_t span = 0,
                     const std::vector<std::uint8_t>& discData = {});
  // Writes the end-of-disc mark; fills in DiscSpan of the innermost open auto-span disc.
  std::uint32_t EndDisc();
  std::uint32_t Folder(std::string_view name);
  std::uint32_t EndFolder();
  std::uint32_t File(std::string_view name, std::uint32_t size, std::int32_t stamp = 0x30CF6DAF,
                     std::string_view extra = {});
  // Any bytes, for damaged streams.
  std::uint32_t Raw(const std::vector<std::uint8_t>& bytes);
  std::uint32_t Byte(std::uint8_t value) { return Raw({value}); }

  std::uint32_t Size() const { return static_cast<std::uint32_t>(bytes_.size()); }
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
  std::vector<std::uint8_t>&& Take() { return std::move(bytes_); }

 private:
  void PutU16(std::uint16_t value);
  void PutU32(std::uint32_t value);
  void PutText(std::string_view text);

  std::vector<std::uint8_t> bytes_;
  std::vector<std::uint32_t>
      openDiscs_;  // offsets of open discs whose span is filled in at EndDisc
};

// The DOS stamp of a calendar time (0 for an invalid one), for the stamps of
// the files a description holds.
std::uint32_t DosStamp(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// Saves `bytes` as a new file at `path` through the store, in large chunks.
// Never overwrites: false, with `error` set to what and why ("cannot write
// OUT: no space left on device"), when the file exists or cannot be written;
// a file it made is then removed again.
bool SaveNewFile(const std::string& path, const std::vector<std::uint8_t>& bytes,
                 std::string* error = nullptr);

}  // namespace kvb::writer
