// Texts from data sets are 8-bit bytes in the Windows ANSI code page 1252;
// the window shows them through this decoder, the shared codec's in Qt's
// terms. Every byte gives exactly one character, so nothing is lost or merged
// on the way. Paths are the file system's and are not decoded here.
#pragma once

#include <QString>
#include <string_view>

namespace kvb::qt {

// The character that byte `byte` stands for in code page 1252. The five bytes
// the code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the
// control characters of the same number.
char16_t AnsiCharToUnicode(unsigned char byte);

// `text` decoded byte by byte; the result has as many characters as `text` has bytes.
QString AnsiToQString(std::string_view text);

}  // namespace kvb::qt
