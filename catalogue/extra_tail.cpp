/*
 * Reads and writes a block of small typed entries at the end of an Extra text, holding a true size
 * and a fingerprint. Each entry is a kind byte, a length byte and that many bytes; after the last
 * come the entries' total length, the mark and the version. Reading therefore starts from the end,
 * in FindTail, whose checks let ReadExtraTail and PutExtraTail step through the entries without
 * testing bounds again.
 */
#include "catalogue/extra_tail.h"

#include <cstring>

#include "store/kvbdef.h"

namespace kvb::catalogue {

namespace {

constexpr std::size_t kTrailer = 1 + sizeof kExtraTailMark + 1;  // N, the mark, the version

// Where our tail's entries start in `extra` and how long they are; false
// when `extra` ends in no tail of ours.
bool FindTail(std::string_view extra, std::size_t& start, std::size_t& length) {
  const std::size_t size = extra.size();
  if (size < kExtraTailFixedSize) return false;
  // The cheap test first: nearly every Extra fails it.
  if (static_cast<std::uint8_t>(extra[size - 1]) != kExtraTailVersion ||
      extra[size - 3] != kExtraTailMark[0] || extra[size - 2] != kExtraTailMark[1]) {
    return false;
  }
  length = static_cast<std::uint8_t>(extra[size - kTrailer]);
  // The added 1 keeps room for a zero byte before the entries, and the test stops the subtraction
  // below from wrapping.
  if (length + kTrailer + 1 > size) return false;
  start = size - kTrailer - length;
  // The tail lies after the first zero: the text before it is never ours.
  const void* zero = std::memchr(extra.data(), '\0', start);
  if (zero == nullptr) return false;
  // The entries must add up to the length exactly.
  std::size_t at = start;
  const std::size_t end = start + length;
  while (at < end) {
    if (end - at < 2) return false;
    const std::size_t entry = 2 + static_cast<std::uint8_t>(extra[at + 1]);
    if (entry > end - at) return false;
    at += entry;
  }
  return true;
}

// Reads eight bytes, lowest first, as PutExtraTail writes them; the cast keeps a byte above 127
// from sign-extending over the higher bits.
std::uint64_t GetU64(const char* p) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>(p[i]);
  return value;
}

// `bytes` must be at most 255 long, because its length is stored in a single byte.
void PutEntry(std::string& out, std::uint8_t kind, std::string_view bytes) {
  out += static_cast<char>(kind);
  out += static_cast<char>(bytes.size());
  out += bytes;
}

}  // namespace

const char* HashKindName(HashKind kind) {
  switch (kind) {
    case HashKind::Xxh128:
      return "xxh128";
    case HashKind::Sha256:
      return "sha256";
    default:
      return "";
  }
}

bool HashKindOf(std::string_view name, HashKind& kind) {
  for (const HashKind k : {HashKind::Xxh128, HashKind::Sha256}) {
    if (name == HashKindName(k)) {
      kind = k;
      return true;
    }
  }
  return false;
}

std::size_t DigestSize(HashKind kind) {
  switch (kind) {
    case HashKind::Xxh128:
      return 16;
    case HashKind::Sha256:
      return 32;
    // Zero marks an unknown algorithm, which makes ReadExtraTail skip the entry.
    default:
      return 0;
  }
}

std::string Fingerprint::Hex() const {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : Bytes()) {
    const auto b = static_cast<std::uint8_t>(c);
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

// Clears `tail` first, so a false return leaves it at its defaults. Entries of unknown kind or
// unexpected length are passed over and the result is still true; if a kind repeats, the last
// valid one wins.
bool ReadExtraTail(std::string_view extra, ExtraTail& tail) {
  tail = ExtraTail{};
  std::size_t at = 0, size = 0;
  if (!FindTail(extra, at, size)) return false;
  const std::size_t end = at + size;
  ExtraTail read;
  while (at < end) {
    const auto kind = static_cast<std::uint8_t>(extra[at]);
    const std::size_t length = static_cast<std::uint8_t>(extra[at + 1]);
    const std::string_view body = extra.substr(at + 2, length);
    at += 2 + length;
    if (kind == kTailTrueSize && body.size() == 8) {
      read.TrueSize = GetU64(body.data());
    } else if (kind == kTailFingerprint && !body.empty()) {
      const auto algorithm = static_cast<HashKind>(static_cast<std::uint8_t>(body[0]));
      const std::size_t digest = DigestSize(algorithm);
      if (digest != 0 && body.size() == 1 + digest) {
        read.Print.Kind = algorithm;
        std::memcpy(read.Print.Digest.data(), body.data() + 1, digest);
      }
    }
  }
  tail = read;
  return true;
}

std::string PutExtraTail(std::string_view extra, const ExtraTail& tail) {
  std::size_t start = 0, length = 0;
  const bool had = FindTail(extra, start, length);
  std::string entries;
  if (tail.TrueSize != 0) {
    char bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(tail.TrueSize >> (8 * i));
    PutEntry(entries, kTailTrueSize, {bytes, 8});
  }
  if (!tail.Print.Empty()) {
    std::string body(1, static_cast<char>(tail.Print.Kind));
    body += tail.Print.Bytes();
    PutEntry(entries, kTailFingerprint, body);
  }
  // The old tail's entries that the new one does not replace, as they were.
  if (had) {
    for (std::size_t at = start; at < start + length;) {
      const auto kind = static_cast<std::uint8_t>(extra[at]);
      const std::size_t entry = 2 + static_cast<std::uint8_t>(extra[at + 1]);
      const bool replaced = (kind == kTailTrueSize && tail.TrueSize != 0) ||
                            (kind == kTailFingerprint && !tail.Print.Empty());
      if (!replaced) entries.append(extra.substr(at, entry));
      at += entry;
    }
  }
  // The total must fit the one-byte length; otherwise, or with nothing to store, `extra` comes
  // back unchanged.
  if (entries.empty() || entries.size() > 0xFF) return std::string(extra);
  std::string out(had ? extra.substr(0, start) : extra);
  // FindTail rejects a tail with no zero before it. For "abc" and a true size alone the result is
  // 3 + 1 + 10 + 4 = 18 bytes, with the entries starting at offset 4.
  if (!had && out.find('\0') == std::string::npos) out += '\0';
  out += entries;
  out += static_cast<char>(entries.size());
  out.append(kExtraTailMark, sizeof kExtraTailMark);
  out += static_cast<char>(kExtraTailVersion);
  if (out.size() > 0xFFFF) return std::string(extra);
  return out;
}

// The tail counts only when the recorded size is at its 32-bit maximum and the tail's is larger:
// 4294967295 with a tail of 5368709120 gives the latter, while a recorded 100 is returned as it
// is.
std::uint64_t TrueFileSize(std::uint32_t recorded, std::string_view extra) {
  if (recorded != 0xFFFFFFFFu || extra.size() < kExtraTailFixedSize) return recorded;
  ExtraTail tail;
  if (!ReadExtraTail(extra, tail) || tail.TrueSize <= recorded) return recorded;
  return tail.TrueSize;
}

}  // namespace kvb::catalogue
