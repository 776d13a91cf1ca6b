/*
 * Builds JSON text by appending to strings. Names and text values pass through AppendJsonString,
 * which escapes them; JsonObject::Json and JsonArray insert values as given, so those must already
 * be valid JSON. An object grows in text_ from its opening brace until Close adds the last one and
 * moves the text out.
 */
#include "text/Json.h"

#include <utility>

namespace kvb {

namespace {

void AppendUnicodeEscape(unsigned code, std::string& out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "\\u00";
  out += kHex[(code >> 4) & 0x0F];
  out += kHex[code & 0x0F];
}

// The two-character escape of `byte`, or null when it has none.
const char* ShortEscape(unsigned char byte) {
  switch (byte) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    default:
      return nullptr;
  }
}

}  // namespace

std::string JsonString(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() + 2);
  AppendJsonString(utf8, out);
  return out;
}

void AppendJsonString(std::string_view utf8, std::string& out) {
  out += '"';
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    if (const char* escape = ShortEscape(byte)) {
      out += escape;
    } else if (byte < 0x20 || byte == 0x7F) {
      AppendUnicodeEscape(byte, out);
    } else if (byte == 0xC2 && i + 1 < utf8.size() &&
               static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
      // U+0080..U+009F: C1 controls, which some terminals act on.
      AppendUnicodeEscape(static_cast<unsigned char>(utf8[++i]), out);
    } else {
      out += static_cast<char>(byte);
    }
  }
  out += '"';
}

JsonObject& JsonObject::Json(std::string_view name, std::string_view json) {
  // text_ starts as "{", so a length above 1 means that a member is already there and a comma is
  // due.
  if (text_.size() > 1) text_ += ',';
  text_ += JsonString(name);
  text_ += ':';
  text_ += json;
  return *this;
}

JsonObject& JsonObject::Text(std::string_view name, std::string_view utf8) {
  return Json(name, JsonString(utf8));
}

JsonObject& JsonObject::Null(std::string_view name) { return Json(name, "null"); }

std::string JsonObject::Close() {
  text_ += '}';
  return std::move(text_);
}

std::string JsonArray(const std::vector<std::string>& values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ',';
    out += values[i];
  }
  out += ']';
  return out;
}

}  // namespace kvb
