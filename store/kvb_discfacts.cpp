/*
 * Packs the facts about a disc into the space its data field leaves after the zero-terminated
 * name, and reads them back. The order is mark, stamp, capacity, free bytes, label, folder, check
 * sum and fingerprint byte, and both directions must keep to it. The reader tests each length
 * against the end of the field before using it, and hands facts out only once the sum agrees.
 */
#include "store/kvb_discfacts.h"

#include <algorithm>
#include <cstring>

#include "store/kvbdef.h"

namespace kvb {

namespace {

// Keeps the low byte of the sum: FF and 02 add up to 101 hexadecimal and give 01.
std::uint8_t Check(const std::uint8_t* from, std::size_t count) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum += from[i];
  return static_cast<std::uint8_t>(sum & 0xFFu);
}

// Starts at the highest byte, so numbers are read low byte first whatever the machine's own order.
std::uint64_t GetLe(const std::uint8_t* at, int bytes) {
  std::uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | at[i];
  return value;
}

void PutLe(std::uint8_t* at, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

bool KvbReadDiscFacts(const std::uint8_t* discData, TKvbDiscFacts& facts) {
  const std::uint8_t* end = discData + kDiscDataSize;
  const auto* nameEnd = static_cast<const std::uint8_t*>(std::memchr(discData, 0, kDiscDataSize));
  if (nameEnd == nullptr || nameEnd == discData) return false;
  const std::uint8_t* at = nameEnd + 1;
  if (end - at < static_cast<std::ptrdiff_t>(kDiscFactsFixedSize) ||
      std::memcmp(at, kDiscFactsMark, sizeof kDiscFactsMark) != 0) {
    return false;
  }
  const std::uint8_t* start = at;
  at += sizeof kDiscFactsMark;
  // Filled apart from the caller's facts, which a later refusal must leave untouched.
  TKvbDiscFacts read;
  read.Catalogued = static_cast<std::uint32_t>(GetLe(at, 4));
  read.Capacity = GetLe(at + 4, 8);
  read.Free = GetLe(at + 12, 8);
  at += 20;
  const std::size_t labelLength = *at++;
  // The 2 stands for the folder's length byte and the check, which must still follow the label.
  if (end - at < static_cast<std::ptrdiff_t>(labelLength + 2)) return false;
  read.Label.assign(reinterpret_cast<const char*>(at), labelLength);
  at += labelLength;
  // One byte holds both the cut mark, in its top bit, and the folder's length, in the lower seven.
  read.FolderCut = (*at & 0x80u) != 0;
  const std::size_t folderLength = *at++ & 0x7Fu;
  if (end - at < static_cast<std::ptrdiff_t>(folderLength + 1)) return false;
  read.Folder.assign(reinterpret_cast<const char*>(at), folderLength);
  at += folderLength;
  if (*at != Check(start, static_cast<std::size_t>(at - start))) return false;
  // Facts written before fingerprints have zeros here.
  if (at + 1 < end) read.Fingerprints = at[1];
  facts = std::move(read);
  return true;
}

bool KvbPutDiscData(std::uint8_t* discData, std::string_view name, const TKvbDiscFacts* facts) {
  // The zeros also serve as the name's terminator and as the fingerprint byte when none is
  // written.
  std::memset(discData, 0, kDiscDataSize);
  name = name.substr(0, std::min<std::size_t>(name.find('\0'), kDiscDataSize - 1));
  std::memcpy(discData, name.data(), name.size());
  std::uint8_t* at = discData + name.size() + 1;
  const std::uint8_t* end = discData + kDiscDataSize;
  if (facts == nullptr || name.empty() ||
      end - at < static_cast<std::ptrdiff_t>(kDiscFactsFixedSize)) {
    return false;
  }
  std::size_t room = static_cast<std::size_t>(end - at) - kDiscFactsFixedSize;
  // The fingerprints' byte goes first: a name or folder cut shorter is the lesser loss.
  const bool prints = facts->Fingerprints != 0 && room > 0;
  if (prints) --room;
  // The label takes its space first and the folder gets the rest. The limits 255 and 127 are what
  // their length bytes can hold.
  const std::size_t labelLength = std::min({facts->Label.size(), room, std::size_t{255}});
  room -= labelLength;
  const std::size_t folderLength = std::min({facts->Folder.size(), room, std::size_t{127}});
  // A folder that was already cut stays marked, even if it now fits.
  const bool cut = facts->FolderCut || folderLength < facts->Folder.size();

  std::uint8_t* start = at;
  std::memcpy(at, kDiscFactsMark, sizeof kDiscFactsMark);
  at += sizeof kDiscFactsMark;
  PutLe(at, facts->Catalogued, 4);
  PutLe(at + 4, facts->Capacity, 8);
  PutLe(at + 12, facts->Free, 8);
  at += 20;
  *at++ = static_cast<std::uint8_t>(labelLength);
  std::memcpy(at, facts->Label.data(), labelLength);
  at += labelLength;
  *at++ = static_cast<std::uint8_t>(folderLength | (cut ? 0x80u : 0u));
  // The end of a path tells more than its start.
  std::memcpy(at, facts->Folder.data() + (facts->Folder.size() - folderLength), folderLength);
  at += folderLength;
  *at = Check(start, static_cast<std::size_t>(at - start));
  // Lies after the sum and is not covered by it.
  if (prints) at[1] = facts->Fingerprints;
  return true;
}

}  // namespace kvb
