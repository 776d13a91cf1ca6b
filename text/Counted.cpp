/*
 * Builds count phrases and joined lists; Counted takes its noun from Noun, so the two agree on
 * singular and plural.
 */
#include "text/Counted.h"

namespace kvb {

std::string Noun(std::uint64_t count, std::string_view one, std::string_view many) {
  if (count == 1) return std::string(one);
  if (!many.empty()) return std::string(many);
  return std::string(one) + 's';
}

std::string Counted(std::uint64_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + ' ' + Noun(count, one, many);
}

std::string JoinParts(std::initializer_list<std::string> parts, std::string_view separator) {
  std::string text;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    // Tests the text so far, not the position: with "", "2 files" no separator comes first.
    if (!text.empty()) text += separator;
    text += part;
  }
  return text;
}

}  // namespace kvb
