// Texts inside data sets are 8-bit bytes in the Windows ANSI code page 1252;
// everything a person or a script reads is in the reader's own encoding. This
// is the one codec between the two, free of any toolkit: decoding for the
// programs' output (JSON, CSV, terminals), encoding for our writer, which gets
// UTF-8 names from the system. Decoding loses nothing: every byte gives
// exactly one character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kvb {

// The character that `byte` stands for in code page 1252. The five bytes the
// code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the
// control characters of the same number, so every byte has a character.
char32_t Cp1252ToUnicode(unsigned char byte);

// The byte that stands for `code` in code page 1252 (the inverse of
// Cp1252ToUnicode); false when the code page has no such character.
bool UnicodeToCp1252(char32_t code, unsigned char& byte);

// Appends the UTF-8 form of the Unicode scalar value `code` to `out`.
void AppendUtf8(char32_t code, std::string& out);

// `text` decoded byte by byte into UTF-8; always valid UTF-8.
std::string Cp1252ToUtf8(std::string_view text);

// Appends `text` decoded into UTF-8 to `out`; with `escapeControls`, every
// byte that decodes to a control character (below 0x20, 0x7F and the five
// undefined bytes, which become C1 controls) is written as \xNN instead, so
// that a data set's text cannot send control sequences to a terminal.
void AppendCp1252AsUtf8(std::string_view text, bool escapeControls, std::string& out);

// Text for a person: `text` in the user's encoding, controls escaped as
// above when `escapeControls`. UTF-8 on Linux; on Windows the ANSI code page,
// which for the data sets' own code page means the bytes unchanged.
std::string Cp1252ToUserText(std::string_view text, bool escapeControls);
// The same, appended to `out`.
void AppendCp1252AsUserText(std::string_view text, bool escapeControls, std::string& out);

// Text a person typed, in the user's encoding (as Cp1252ToUserText writes
// it), in code page 1252; `replaced` (optional) receives how many characters
// the code page cannot hold (each one a '?').
std::string UserTextToCp1252(std::string_view text, std::size_t* replaced = nullptr);

// `utf8` encoded into code page 1252. Each character the code page cannot
// hold, and each byte that is not part of well-formed UTF-8, becomes one '?';
// `replaced` (optional) receives how many did.
std::string Utf8ToCp1252(std::string_view utf8, std::size_t* replaced = nullptr);

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool IsValidUtf8(std::string_view text);

}  // namespace kvb
