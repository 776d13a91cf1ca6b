#include "app/InOrder.h"

#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace kvb {

unsigned ProcessorCount() { return std::max(1u, std::thread::hardware_concurrency()); }

bool DistinctFiles(const std::vector<std::string>& paths) {
#ifdef _WIN32
  // Hard links are not told apart here; the path with its links resolved is.
  std::set<std::string> seen;
  for (const std::string& path : paths) {
    std::error_code ec;
    const std::filesystem::path resolved = std::filesystem::canonical(path, ec);
    if (ec) continue;  // a missing file only fails to open, as on POSIX
    if (!seen.insert(resolved.string()).second) return false;
  }
#else
  std::set<std::pair<dev_t, ino_t> > seen;
  for (const std::string& path : paths) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) continue;
    if (!seen.insert({st.st_dev, st.st_ino}).second) return false;
  }
#endif
  return true;
}

}  // namespace kvb
