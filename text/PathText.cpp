#include "text/PathText.h"

#include "text/Cp1252.h"

namespace kvb {

std::string PathUtf8(std::string_view path) {
  return IsValidUtf8(path) ? std::string(path) : Cp1252ToUtf8(path);
}

std::string CataloguePath(const std::vector<std::string>& parts) {
  std::string path;
  for (const std::string& part : parts) {
    if (!path.empty()) path += '/';
    path += part;
  }
  return path;
}

}  // namespace kvb
