// Texts from data sets are 8-bit bytes in the Windows ANSI code page 1252.
// This decodes them to Unicode without any toolkit, for programs that write
// UTF-8 (JSON, CSV). Every byte gives exactly one character, so nothing is
// lost or merged on the way.
#pragma once

#include <string>
#include <string_view>

namespace kvb {

// The character that `byte` stands for in code page 1252. The five bytes the
// code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the
// control characters of the same number, so every byte has a character.
char32_t Cp1252ToUnicode(unsigned char byte);

// Appends the UTF-8 form of the Unicode scalar value `code` to `out`.
void AppendUtf8(char32_t code, std::string& out);

// `text` decoded byte by byte into UTF-8; always valid UTF-8.
std::string Cp1252ToUtf8(std::string_view text);

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool IsValidUtf8(std::string_view text);

}  // namespace kvb
