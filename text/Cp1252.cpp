/*
 * Converts between code page 1252 and UTF-8. Decoding takes each byte through Cp1252ToUnicode and
 * AppendUtf8; encoding takes each sequence through DecodeUtf8 and UnicodeToCp1252. Both directions
 * use the one table for 0x80..0x9F, so they cannot disagree, and outside that range a byte is its
 * own character number. The user-text functions choose at compile time: on Windows the bytes stay
 * in the code page, elsewhere they go through UTF-8.
 */
#include "text/Cp1252.h"

#include <array>
#include <cstdint>

namespace kvb {

namespace {

// 0x80..0x9F are the only bytes where code page 1252 differs from Latin-1.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 0x98
};

constexpr char kHex[] = "0123456789ABCDEF";

// The five high bytes here are those that kHighControls maps to their own number; the other bytes
// of 0x80..0x9F are printable and must not be escaped.
bool IsControlByte(unsigned char byte) {
  return byte < 0x20 || byte == 0x7F || byte == 0x81 || byte == 0x8D || byte == 0x8F ||
         byte == 0x90 || byte == 0x9D;
}

void AppendEscape(unsigned char byte, std::string& out) {
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

// One UTF-8 sequence at `p`: its length with the scalar value in `code`, or 0
// when the bytes there are not well-formed UTF-8.
std::size_t DecodeUtf8(const unsigned char* p, const unsigned char* end, char32_t& code) {
  // The lead byte is read unchecked, so callers must pass `p` before `end`.
  const unsigned char lead = *p;
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  std::size_t more = 0;
  char32_t least = 0;  // below this the form is overlong
  // Leads 0xC0 and 0xC1 could only start overlong forms, and those above 0xF4 only values past
  // U+10FFFF, so they fall through to the refusal with the lone continuation bytes.
  if (lead >= 0xC2 && lead <= 0xDF) {
    more = 1, code = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    more = 2, code = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    more = 3, code = lead & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  // The lead needs `more` bytes after it: with two bytes left, a three-byte lead (more = 2) is
  // refused here, before p[2] would be read past the end.
  if (static_cast<std::size_t>(end - p) <= more) return 0;
  for (std::size_t i = 1; i <= more; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    code = (code << 6) | (p[i] & 0x3F);
  }
  // The lead's range alone does not rule these out: E0 80 AF gives 0x2F, below 0x800, and ED A0 80
  // gives the surrogate 0xD800.
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return more + 1;
}

}  // namespace

char32_t Cp1252ToUnicode(unsigned char byte) {
  if (byte >= 0x80 && byte <= 0x9F) return kHighControls[byte - 0x80u];
  return byte;
}

bool UnicodeToCp1252(char32_t code, unsigned char& byte) {
  // Codes 0x80..0x9F are left to the table search: U+0081 is found there at index 1, but U+0080 is
  // not, since byte 0x80 stands for U+20AC.
  if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) {
    byte = static_cast<unsigned char>(code);
    return true;
  }
  for (std::size_t i = 0; i < kHighControls.size(); ++i) {
    if (kHighControls[i] == code) {
      byte = static_cast<unsigned char>(0x80 + i);
      return true;
    }
  }
  return false;
}

void AppendUtf8(char32_t code, std::string& out) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

void AppendCp1252AsUtf8(std::string_view text, bool escapeControls, std::string& out) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (escapeControls && IsControlByte(byte)) {
      AppendEscape(byte, out);
    } else {
      AppendUtf8(Cp1252ToUnicode(byte), out);
    }
  }
}

std::string Cp1252ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendCp1252AsUtf8(text, false, out);
  return out;
}

std::string Cp1252ToUserText(std::string_view text, bool escapeControls) {
  std::string out;
  out.reserve(text.size());
  AppendCp1252AsUserText(text, escapeControls, out);
  return out;
}

void AppendCp1252AsUserText(std::string_view text, bool escapeControls, std::string& out) {
#ifdef _WIN32
  // The bytes already are in the user's encoding, so only controls change; the test is the one
  // AppendCp1252AsUtf8 uses, so the same bytes are escaped on every system.
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (escapeControls && IsControlByte(byte)) {
      AppendEscape(byte, out);
    } else {
      out += c;
    }
  }
#else
  AppendCp1252AsUtf8(text, escapeControls, out);
#endif
}

std::string UserTextToCp1252(std::string_view text, std::size_t* replaced) {
#ifdef _WIN32
  // The ANSI code page of the data sets' own platform: the bytes as they are.
  if (replaced != nullptr) *replaced = 0;
  return std::string(text);
#else
  return Utf8ToCp1252(text, replaced);
#endif
}

std::string Utf8ToCp1252(std::string_view utf8, std::size_t* replaced) {
  std::size_t unheld = 0;
  std::string out;
  out.reserve(utf8.size());
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const auto* end = p + utf8.size();
  while (p < end) {
    char32_t code = 0;
    const std::size_t length = DecodeUtf8(p, end, code);
    unsigned char byte = '?';
    if (length == 0 || !UnicodeToCp1252(code, byte)) {
      byte = '?';
      ++unheld;
    }
    out += static_cast<char>(byte);
    // Malformed input advances by one byte, so that the next byte is tried as a new start: ED A0
    // 80 gives three '?'. A well-formed character without a byte gives one '?' whatever its
    // length.
    p += length == 0 ? 1 : length;
  }
  if (replaced != nullptr) *replaced = unheld;
  return out;
}

bool IsValidUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    char32_t code = 0;
    const std::size_t length = DecodeUtf8(p, end, code);
    if (length == 0) return false;
    p += length;
  }
  return true;
}

}  // namespace kvb
