// What our writer keeps about a file beyond its record's fields: the true size
// of a file of 4 GiB or more and a fingerprint of its content. They go after
// a zero byte at the end of the record's second text (Extra), which the store
// hands out cut at its first zero byte, so every reader that does not look
// for them sees the text exactly as before. The layout is in store/kvbdef.h.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kvb::catalogue {

// Kinds of fingerprint; the numbers are the tail's algorithm bytes.
enum class HashKind : std::uint8_t { None = 0, Xxh128 = 1, Sha256 = 2 };

// "xxh128", "sha256"; "" for None or an unknown kind.
const char* HashKindName(HashKind kind);
// The kind named `name` ("xxh128", "sha256"); false for any other name.
bool HashKindOf(std::string_view name, HashKind& kind);
// Bytes of a digest of `kind`: 16, 32; 0 for None or an unknown kind.
std::size_t DigestSize(HashKind kind);

// A content fingerprint: the digest in the byte order the checksum tools
// print it (canonical, big-endian for xxh128).
struct Fingerprint {
  HashKind Kind = HashKind::None;
  std::array<std::uint8_t, 32> Digest{};
  bool Empty() const { return Kind == HashKind::None; }
  std::string_view Bytes() const {
    return {reinterpret_cast<const char*>(Digest.data()), DigestSize(Kind)};
  }
  // Lower-case hex, as sha256sum and xxhsum print it.
  std::string Hex() const;
  bool operator==(const Fingerprint& other) const {
    return Kind == other.Kind && Bytes() == other.Bytes();
  }
};

// What a file's tail says. TrueSize 0: not recorded (the record's size holds).
struct ExtraTail {
  std::uint64_t TrueSize = 0;
  Fingerprint Print;
  bool Empty() const { return TrueSize == 0 && Print.Empty(); }
};

// Reads our tail from a file's whole Extra bytes (not cut at a zero). False,
// with `tail` left empty, when there is none: no zero byte, bytes after it
// that are not ours, a tail of another version or one that does not add up.
bool ReadExtraTail(std::string_view extra, ExtraTail& tail);

// `extra` with our tail holding what `tail` gives: its true size and
// fingerprint where set; where not, those of a tail `extra` held already. The
// text before the first zero byte, foreign bytes after it and entries of
// kinds we do not know stay as they are. `extra` itself when there is
// nothing to keep, or when the result would not fit a counted text.
std::string PutExtraTail(std::string_view extra, const ExtraTail& tail);

// The size of a file whose record holds `recorded` and whose Extra is
// `extra`: the tail's true size where the record holds 4294967295 and the
// tail one, else `recorded`. Cheap for records without a tail.
std::uint64_t TrueFileSize(std::uint32_t recorded, std::string_view extra);

}  // namespace kvb::catalogue
