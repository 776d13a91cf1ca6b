#include "app/common/InOrder.h"

#include <filesystem>
#include <map>
#include <system_error>
#include <utility>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace kvb {

unsigned ProcessorCount() { return std::max(1u, std::thread::hardware_concurrency()); }

std::vector<std::size_t> FirstOfSameFile(const std::vector<std::string>& paths) {
  std::vector<std::size_t> first(paths.size());
#ifdef _WIN32
  // Hard links are not told apart here; the path with its links resolved is.
  std::map<std::string, std::size_t> seen;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    first[i] = i;
    std::error_code ec;
    const std::filesystem::path resolved = std::filesystem::canonical(paths[i], ec);
    if (ec) continue;  // a missing file only fails to open, as on POSIX
    first[i] = seen.emplace(resolved.string(), i).first->second;
  }
#else
  std::map<std::pair<dev_t, ino_t>, std::size_t> seen;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    first[i] = i;
    struct stat st {};
    if (::stat(paths[i].c_str(), &st) != 0) continue;
    first[i] = seen.emplace(std::make_pair(st.st_dev, st.st_ino), i).first->second;
  }
#endif
  return first;
}

bool DistinctFiles(const std::vector<std::string>& paths) {
  const std::vector<std::size_t> first = FirstOfSameFile(paths);
  for (std::size_t i = 0; i < first.size(); ++i) {
    if (first[i] != i) return false;
  }
  return true;
}

}  // namespace kvb
