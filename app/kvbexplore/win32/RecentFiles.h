// The explorer's recent catalogues on Windows: kept in the registry, as the
// Linux explorer keeps them in its settings, and listed in File > Open recent.
#pragma once

#include "app/common/Win32Api.h"

#include <string>
#include <vector>

#include "explore/session.h"

namespace kvb::win32 {

// The session's recent list in HKEY_CURRENT_USER\Software\KVBstats\kvbexplore,
// a multi-string value of whole paths.
class RegistryRecent : public explore::RecentStore {
 public:
  // Newest first, at most explore::kRecentCatalogues.
  static std::vector<std::wstring> Paths();
  std::vector<std::string> Load() override;  // UTF-8
  void Save(const std::vector<std::string>& paths) override;
};

// Fills the Open recent menu: "&1 C:\path", an item of `firstCommand` and on,
// or "(none)", greyed.
void FillRecentMenu(HMENU menu, const std::vector<std::string>& paths, UINT_PTR firstCommand);

}  // namespace kvb::win32
