/*
 * Keeps the list of recent catalogues in one multi-string registry value of the current user and
 * shows it as menu items. Reading goes through Paths, which gives wide strings, and Load turns
 * these into UTF-8; Save replaces the whole value. When the value can't be read the list is empty.
 * The menu is filled from the session's list, not from the registry.
 */
#include "app/kvbexplore/win32/RecentFiles.h"

#include <cwchar>

#include "app/kvbexplore/win32/ExplorerIds.h"
#include "app/kvbexplore/win32/ExplorerWindow.h"

namespace kvb::win32 {

namespace {

// Where the recent files are kept, as the Linux explorer's settings are named.
const wchar_t kSettingsKey[] = L"Software\\KVBstats\\kvbexplore";
const wchar_t kRecentValue[] = L"Recent";

static_assert(kRecentFiles == explore::kRecentCatalogues, "the menu has an item for each");

}  // namespace

// Asks for the size first, then reads into a buffer of that size.
std::vector<std::wstring> RegistryRecent::Paths() {
  std::vector<std::wstring> recent;
  DWORD type = 0, size = 0;
  if (::RegGetValueW(HKEY_CURRENT_USER, kSettingsKey, kRecentValue, RRF_RT_REG_MULTI_SZ, &type,
                     nullptr, &size) != ERROR_SUCCESS) {
    return recent;
  }
  // The size is in bytes. The two extra characters are zero and end the list for the loop below.
  std::wstring data(size / sizeof(wchar_t) + 2, L'\0');
  size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
  if (::RegGetValueW(HKEY_CURRENT_USER, kSettingsKey, kRecentValue, RRF_RT_REG_MULTI_SZ, &type,
                     data.data(), &size) != ERROR_SUCCESS) {
    return recent;
  }
  // Each string ends with a zero and an empty one ends the list; "C:\a" moves p on by 5.
  for (const wchar_t* p = data.c_str(); *p != L'\0' && recent.size() < explore::kRecentCatalogues;
       p += std::wcslen(p) + 1) {
    recent.emplace_back(p);
  }
  return recent;
}

std::vector<std::string> RegistryRecent::Load() {
  std::vector<std::string> recent;
  for (const std::wstring& path : Paths()) recent.push_back(Utf8Of(path));
  return recent;
}

void RegistryRecent::Save(const std::vector<std::string>& paths) {
  std::wstring data;
  // Two paths a and b are stored as a, zero, b, zero, zero.
  for (const std::string& path : paths) data += Wide(path) + L'\0';
  data += L'\0';
  HKEY key = nullptr;
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        &key, nullptr) == ERROR_SUCCESS) {
    ::RegSetValueExW(key, kRecentValue, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(data.data()),
                     static_cast<DWORD>(data.size() * sizeof(wchar_t)));
    ::RegCloseKey(key);
  }
}

// Empties the menu first, so it can be called again at each change. The item at index i sends
// firstCommand + i, so that many command numbers must be free.
void FillRecentMenu(HMENU menu, const std::vector<std::string>& paths, UINT_PTR firstCommand) {
  while (::GetMenuItemCount(menu) > 0) ::DeleteMenu(menu, 0, MF_BYPOSITION);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    // "&1 C:\path": a key for each, and an & in a name is no key.
    std::wstring label = L"&" + std::to_wstring(i + 1) + L" ";
    for (wchar_t c : Wide(paths[i])) label += c == L'&' ? std::wstring(L"&&") : std::wstring(1, c);
    ::AppendMenuW(menu, MF_STRING, firstCommand + static_cast<UINT_PTR>(i), label.c_str());
  }
  if (paths.empty()) ::AppendMenuW(menu, MF_STRING | MF_GRAYED, 0, L"(none)");
}

// ---- The window's part ------------------------------------------------------

std::vector<std::wstring> ExplorerWindow::RecentFiles() { return RegistryRecent::Paths(); }

void ExplorerWindow::UpdateRecentMenu() {
  FillRecentMenu(recentMenu_, session_->Recent(), kMenuRecent);
}

}  // namespace kvb::win32
