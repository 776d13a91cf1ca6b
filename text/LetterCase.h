// Letter case as people mean it in names of code page 1252: "übersicht"
// finds "Übersicht", "œuvre" finds "ŒUVRE". Every letter the code page has
// in both cases folds: a-z, à-þ (but ÷) and š, œ, ž, ÿ. ß, µ and ƒ have no
// upper case of their own there and stay. The store's name mask keeps ASCII
// letter case (store/AsciiCase.h); our own name patterns and name
// comparisons use this.
#pragma once

#include <array>

namespace kvb {

namespace detail {
constexpr std::array<unsigned char, 256> UpperTable() {
  std::array<unsigned char, 256> table{};
  for (unsigned c = 0; c < 256; ++c) table[c] = static_cast<unsigned char>(c);
  for (unsigned c = 'a'; c <= 'z'; ++c) table[c] = static_cast<unsigned char>(c - 0x20);
  for (unsigned c = 0xE0; c <= 0xFE; ++c) {
    if (c != 0xF7) table[c] = static_cast<unsigned char>(c - 0x20);  // ÷ is no letter
  }
  table[0x9A] = 0x8A;  // š Š
  table[0x9C] = 0x8C;  // œ Œ
  table[0x9E] = 0x8E;  // ž Ž
  table[0xFF] = 0x9F;  // ÿ Ÿ
  return table;
}
inline constexpr std::array<unsigned char, 256> kUpper1252 = UpperTable();

constexpr std::array<unsigned char, 256> LowerTable() {
  std::array<unsigned char, 256> table{};
  for (unsigned c = 0; c < 256; ++c) table[c] = static_cast<unsigned char>(c);
  for (unsigned c = 0; c < 256; ++c) {
    if (kUpper1252[c] != c) table[kUpper1252[c]] = static_cast<unsigned char>(c);
  }
  return table;
}
inline constexpr std::array<unsigned char, 256> kLower1252 = LowerTable();
}  // namespace detail

constexpr char Upper1252(char c) {
  return static_cast<char>(detail::kUpper1252[static_cast<unsigned char>(c)]);
}
constexpr char Lower1252(char c) {
  return static_cast<char>(detail::kLower1252[static_cast<unsigned char>(c)]);
}
// Whether `c` folds as ASCII letter case folds it (only ASCII letters change).
constexpr bool FoldsAsAscii(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x80 || (detail::kUpper1252[byte] == byte && detail::kLower1252[byte] == byte);
}

}  // namespace kvb
