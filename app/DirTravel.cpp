/*
 * Lists a folder through the platform layer, sorts the entries where the system's order is
 * arbitrary, and appends the names that are not directories.
 */
#include "app/DirTravel.h"

#include <algorithm>

#include "app/Paramutils.h"
#include "store/platform_folders.h"

namespace kvb {

void ListFiles(const std::string& folder, const std::string& mask, std::vector<std::string>& list,
               bool fullPaths) {
  std::string dir = folder;
  // An empty folder stays empty: a lone separator would name the root.
  if (!dir.empty() && dir.back() != platform::kPathSeparator) dir += platform::kPathSeparator;

  std::vector<platform::DirEntry> entries = platform::ListDirectory(dir, mask);
  if constexpr (platform::kListingOrderIsArbitrary) {
    std::sort(entries.begin(), entries.end(),
              [](const platform::DirEntry& a, const platform::DirEntry& b) {
                const std::string foldedA = ParamLowerCase(a.Name);
                const std::string foldedB = ParamLowerCase(b.Name);
                if (foldedA != foldedB) return foldedA < foldedB;
                // Names equal after folding, such as A.KVB and a.kvb, still need a fixed order.
                return a.Name < b.Name;
              });
  }

  for (const platform::DirEntry& entry : entries) {
    if (entry.IsDirectory) continue;
    list.push_back(fullPaths ? dir + entry.Name : entry.Name);
  }
}

}  // namespace kvb
