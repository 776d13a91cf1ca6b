/*
 * Paths are handled as plain strings, and nothing here asks the file system whether they exist.
 */
#include "text/PathText.h"

#include "text/Cp1252.h"

namespace kvb {

std::string PathUtf8(std::string_view path) {
  return IsValidUtf8(path) ? std::string(path) : Cp1252ToUtf8(path);
}

std::string CataloguePath(const std::vector<std::string>& parts) {
  std::string path;
  for (const std::string& part : parts) {
    // Tests the path built so far, not the part's position: {"a", "", "b"} gives "a//b".
    if (!path.empty()) path += '/';
    path += part;
  }
  return path;
}

std::size_t FileNameStart(std::string_view path) {
#ifdef _WIN32
  const std::size_t end = path.find_last_of("\\/:");
#else
  const std::size_t end = path.rfind('/');
#endif
  // A path ending in a separator gives its own size, an empty name.
  return end == std::string_view::npos ? 0 : end + 1;
}

}  // namespace kvb
