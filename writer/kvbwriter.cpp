/*
 * Turns a description into the bytes of a data set and stores them as a new file, undoing its own
 * work if that fails. The builder only appends, except that EndDisc goes back to fill in the span
 * of the disc it closes, found through the openDiscs_ stack. SaveNewFile takes steps that depend
 * on their order: create, size, reserve space, then write through the mapping under a guard. A
 * failure after creation closes the handle and removes the file before the error is returned.
 */
#include "writer/kvbwriter.h"

#include <algorithm>
#include <cstring>

#include "store/kvb32.h"
#include "store/kvb_io.h"
#include "store/platform_folders.h"

namespace kvb::writer {

namespace {

void PutU32At(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (unsigned i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void PutTextField(std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t size,
                  const std::string& text) {
  const std::size_t n = std::min(text.size(), size - 1);
  std::memcpy(bytes.data() + at, text.data(), n);
}

constexpr std::uint32_t kNoSpan = 0xFFFFFFFF;

}  // namespace

std::vector<std::uint8_t> HeaderBytes(const HeaderSpec& spec) {
  // The zero fill matters: it ends the text fields and pads a short Magic. kHeaderSize must cover
  // every offset used below, as none of these writes checks bounds.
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
  // n is limited before the cast, so the stored count equals the bytes that follow: a text of
  // 70000 bytes gets count 65535 and loses its tail, where a bare cast would store 4464.
  PutU16(static_cast<std::uint16_t>(n));
  bytes_.insert(bytes_.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
}

std::uint32_t DataSetBuilder::Disc(bool autoSpan, std::uint32_t span,
                                   const std::vector<std::uint8_t>& discData) {
  const std::uint32_t offset = Size();
  bytes_.push_back(RT_DISC);
  // Gives the record a fixed length: shorter discData is padded with zeros, longer is cut. The
  // span comes kDiscDataSize bytes after the type byte, so EndDisc's patch hits it only if
  // kDiscSpanOffset has that same value.
  std::vector<std::uint8_t> data(kDiscDataSize, 0);
  std::copy_n(discData.begin(), std::min<std::size_t>(discData.size(), kDiscDataSize),
              data.begin());
  bytes_.insert(bytes_.end(), data.begin(), data.end());
  PutU32(autoSpan ? 0 : span);
  openDiscs_.push_back(autoSpan ? offset : kNoSpan);
  return offset;
}

std::uint32_t DataSetBuilder::EndDisc() {
  const std::uint32_t offset = Size();
  bytes_.push_back(RT_END_DISC);
  // With no disc open the mark is still written and nothing is patched, so a stream may hold a
  // stray end mark.
  if (!openDiscs_.empty()) {
    const std::uint32_t disc = openDiscs_.back();
    openDiscs_.pop_back();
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
  // The cast keeps the bit pattern, so a negative stamp such as -1 is stored as FF FF FF FF.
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
  auto fail = [&](const std::string& message) {
    if (error != nullptr) *error = message;
    return false;
  };
  if (bytes.size() > 0xFFFFFFFFu) {
    return fail(path + ": too large for a data set (4 GiB or more)");
  }
  TKvbHandle* handle = nullptr;
  const std::uint8_t rc = KvbOpen(handle, path.c_str(), OF_CREATE);
  // This failure must not go through failAndRemove: path may name a file that was there before the
  // call, and removing it would destroy that file.
  if (rc == KVB_CREATE_FAILED) {
    const TKvbReason why = KvbLastReason();
    return fail("cannot create " + path + ": " +
                (why.Kind == platform::Failure::NoSuchFile
                     ? std::string("its folder does not exist")
                 : why.Kind == platform::Failure::None ? std::string("refused")
                                                       : KvbReasonText(why)));
  }
  // Whatever goes wrong from here on, no partial file is left behind.
  const auto failAndRemove = [&](const std::string& why) {
    KvbClose(handle);
    platform::RemoveFile(path.c_str());
    return fail("cannot write " + path + ": " + why);
  };
  // The reason is read while the argument is built, before failAndRemove closes and removes, so
  // those calls cannot affect the message.
  if (rc != KVB_OK) return failAndRemove(KvbResultMessage(rc, KvbLastReason()));

  // Size the file once and have its space set aside, so that a full disc or a
  // file size limit is an error here rather than a fault while the mapping is
  // written; then copy in large chunks through the mapping.
  const auto total = static_cast<std::uint32_t>(bytes.size());
  if (total == 0) {
    KvbClose(handle);
    return true;  // an empty file is what was asked for
  }
  // Cleared so that an older failure is not reported as this one's; if sizing fails without
  // leaving a reason, the fixed text below is used.
  KvbSetLastReason({});
  if (!KvbResize(handle, total) || handle->ViewSize != total) {
    const TKvbReason why = KvbLastReason();
    return failAndRemove(why.Kind != platform::Failure::None ? KvbReasonText(why)
                                                             : std::string("cannot size the file"));
  }
  if (!platform::ReserveFileSpace(handle->FileHandle, total)) {
    return failAndRemove(KvbReasonText(platform::LastFailure()));
  }
  bool ok = KvbSeek(handle, 0, SK_BEGIN);
  // Declared outside the block because the guard is gone by the time the result is used. The block
  // ends before the handle is closed on any path, so the guard does not outlive the open handle.
  bool faulted = false;
  {
    // Should the system still fail to keep a page, the write lands nowhere
    // instead of killing the program, and the guard says so.
    const KvbViewGuard guard(handle);
    constexpr std::uint32_t kChunk = 16u << 20;
    for (std::uint32_t done = 0; ok && done < total;) {
      const std::uint32_t n = std::min(kChunk, total - done);
      ok = KvbWrite(handle, bytes.data() + done, n);
      done += n;
    }
    faulted = guard.Tripped();
  }
  // Tested before ok, because a write that landed nowhere can still leave ok true.
  if (faulted) return failAndRemove("the system could not keep the written bytes");
  if (!ok) return failAndRemove("the write through the mapping failed");
  KvbClose(handle);
  return true;
}

}  // namespace kvb::writer
