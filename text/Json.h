// JSON text for the programs' machine output: strings, objects built member by
// member, arrays. Everything is UTF-8 in, UTF-8 out; callers decode data set
// texts from code page 1252 first (text/Cp1252.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kvb {

// `utf8` as a JSON string, quotes included. Every control character (C0, DEL
// and C1) is written as \uXXXX, so a line never carries one raw.
std::string JsonString(std::string_view utf8);
// The same, appended to `out`.
void AppendJsonString(std::string_view utf8, std::string& out);

// Builds one JSON object, member by member, in the order added. Names are
// plain ASCII; values are given as JSON text or through the typed helpers.
class JsonObject {
 public:
  JsonObject& Json(std::string_view name, std::string_view json);
  JsonObject& Text(std::string_view name, std::string_view utf8);
  template <typename Integer>
  JsonObject& Number(std::string_view name, Integer value) {
    return Json(name, std::to_string(value));
  }
  JsonObject& Null(std::string_view name);
  // The object's text; the builder is spent afterwards.
  std::string Close();

 private:
  std::string text_ = "{";
};

// JSON texts of values, joined as an array.
std::string JsonArray(const std::vector<std::string>& values);

}  // namespace kvb
