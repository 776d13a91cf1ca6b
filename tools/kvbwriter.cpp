/*
 * Lays out a data set as one growing byte vector and copies a finished image into a newly created
 * file. HeaderBytes supplies the fixed-size start, then the builder's record methods append at the
 * end, so call order is record order, and each returns the offset where its record began. Disc and
 * EndDisc share the openDiscs_ stack, through which an end mark patches a length into a disc
 * record already written. SaveNewFile is independent of the builder and takes whatever bytes it is
 * given.
 */
#include "tools/kvbwriter.h"

#include <algorithm>
#include <cstring>

#include "store/kvb32.h"
#include "store/kvb_io.h"

namespace kvb::writer {

namespace {

// Overwrites four existing bytes, lowest first: 0x30CF6DAF becomes AF 6D CF 30. The vector is not
// grown, so at + 4 must not exceed its size.
void PutU32At(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (unsigned i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Copies at most size - 1 bytes and writes no terminator itself; the zero after the text comes
// from the zero-filled buffer. size must be at least 1, as 0 - 1 would wrap and lift the limit.
void PutTextField(std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t size,
                  const std::string& text) {
  const std::size_t n = std::min(text.size(), size - 1);
  std::memcpy(bytes.data() + at, text.data(), n);
}

// Stack entry for a disc whose span the caller supplied. Zero would not do, since a builder
// started from an empty vector can have a disc at offset 0.
constexpr std::uint32_t kNoSpan = 0xFFFFFFFF;

}  // namespace

std::vector<std::uint8_t> HeaderBytes(const HeaderSpec& spec) {
  std::vector<std::uint8_t> bytes(kHeaderSize, 0);
  std::memcpy(bytes.data(), spec.Magic.data(), std::min<std::size_t>(spec.Magic.size(), 4));
  PutU32At(bytes, kVersionOffset, spec.Version);
  PutU32At(bytes, kReservedOffset, spec.Reserved);
  PutU32At(bytes, kCreatedOffset, spec.Created);
  PutU32At(bytes, kModifiedOffset, spec.Modified);
  PutTextField(bytes, kText64Offset, kText64Size, spec.Text64);
  PutTextField(bytes, kText128Offset, kText128Size, spec.Text128);
  PutTextField(bytes, kLockTextOffset, kLockTextSize, spec.LockText);
  return bytes;
}

DataSetBuilder::DataSetBuilder(const HeaderSpec& header) : bytes_(HeaderBytes(header)) {}

DataSetBuilder::DataSetBuilder(std::vector<std::uint8_t> start) : bytes_(std::move(start)) {}

void DataSetBuilder::PutU16(std::uint16_t value) {
  bytes_.push_back(static_cast<std::uint8_t>(value));
  bytes_.push_back(static_cast<std::uint8_t>(value >> 8));
}

void DataSetBuilder::PutU32(std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void DataSetBuilder::PutText(std::string_view text) {
  // A counted text holds at most 65535 bytes.
  const std::size_t n = std::min<std::size_t>(text.size(), 0xFFFF);
  // The count goes first, low byte first, then the bytes without a terminator: "Docs" becomes 04
  // 00 44 6F 63 73.
  PutU16(static_cast<std::uint16_t>(n));
  bytes_.insert(bytes_.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
}

std::uint32_t DataSetBuilder::Disc(bool autoSpan, std::uint32_t span,
                                   const std::vector<std::uint8_t>& discData) {
  const std::uint32_t offset = Size();
  bytes_.push_back(RT_DISC);
  std::vector<std::uint8_t> data(kDiscDataSize, 0);
  std::copy_n(discData.begin(), std::min<std::size_t>(discData.size(), kDiscDataSize),
              data.begin());
  bytes_.insert(bytes_.end(), data.begin(), data.end());
  PutU32(autoSpan ? 0 : span);
  // Both kinds of disc are pushed, so that EndDisc's pop stays paired with the right one when they
  // are nested.
  openDiscs_.push_back(autoSpan ? offset : kNoSpan);
  return offset;
}

std::uint32_t DataSetBuilder::EndDisc() {
  const std::uint32_t offset = Size();
  bytes_.push_back(RT_END_DISC);
  if (!openDiscs_.empty()) {
    const std::uint32_t disc = openDiscs_.back();
    openDiscs_.pop_back();
    // The 1 skips the disc's type byte. A disc at 256 with its end mark at 700 gets span 444,
    // counted from type byte to type byte.
    if (disc != kNoSpan) PutU32At(bytes_, disc + 1 + kDiscSpanOffset, offset - disc);
  }
  return offset;
}

std::uint32_t DataSetBuilder::Folder(std::string_view name) {
  const std::uint32_t offset = Size();
  bytes_.push_back(RT_FOLDER);
  PutText(name);
  return offset;
}

std::uint32_t DataSetBuilder::EndFolder() {
  const std::uint32_t offset = Size();
  bytes_.push_back(RT_END_FOLDER);
  return offset;
}

std::uint32_t DataSetBuilder::File(std::string_view name, std::uint32_t size, std::int32_t stamp,
                                   std::string_view extra) {
  const std::uint32_t offset = Size();
  bytes_.push_back(RT_FILE);
  PutText(name);
  PutU32(size);
  PutU32(static_cast<std::uint32_t>(stamp));
  PutText(extra);
  return offset;
}

std::uint32_t DataSetBuilder::Raw(const std::vector<std::uint8_t>& bytes) {
  const std::uint32_t offset = Size();
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return offset;
}

std::uint32_t DosStamp(int year, int month, int day, int hour, int minute, int second) {
  platform::CalendarTime time{};
  time.Year = static_cast<std::uint16_t>(year);
  time.Month = static_cast<std::uint16_t>(month);
  time.Day = static_cast<std::uint16_t>(day);
  time.Hour = static_cast<std::uint16_t>(hour);
  time.Minute = static_cast<std::uint16_t>(minute);
  time.Second = static_cast<std::uint16_t>(second);
  return SystemTimeToDosStamp(time);
}

bool SaveNewFile(const std::string& path, const std::vector<std::uint8_t>& bytes,
                 std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = path + ": " + why;
    return false;
  };
  if (bytes.size() > 0xFFFFFFFFu) return fail("too large for a data set (4 GiB or more)");
  TKvbHandle* handle = nullptr;
  const std::uint8_t rc = KvbOpen(handle, path.c_str(), OF_CREATE);
  if (rc == KVB_CREATE_FAILED)
    return fail("cannot create it (it exists already, or its folder is missing or not writable)");
  if (rc != KVB_OK) return fail(std::string("cannot open the new file: ") + KvbResultName(rc));

  // Size the file once, then copy in large chunks through the mapping.
  const auto total = static_cast<std::uint32_t>(bytes.size());
  const bool sized = KvbResize(handle, total);
  if (total == 0) {
    KvbClose(handle);
    return true;  // an empty file is what was asked for
  }
  bool ok = sized && KvbSeek(handle, 0, SK_BEGIN);
  constexpr std::uint32_t kChunk = 16u << 20;
  // The last piece is cut to what remains, so done lands on total exactly: 40 MiB goes as 16, 16
  // and 8. A failed resize, seek or write stops the loop through ok.
  for (std::uint32_t done = 0; ok && done < total;) {
    const std::uint32_t n = std::min(kChunk, total - done);
    ok = KvbWrite(handle, bytes.data() + done, n);
    done += n;
  }
  KvbClose(handle);
  return ok ? true : fail("write failed");
}

}  // namespace kvb::writer
