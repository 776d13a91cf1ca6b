// A virtual list view's cells get their texts on request (LVN_GETDISPINFO).
#pragma once

#include "app/common/Win32Api.h"

#include <algorithm>
#include <string>

namespace kvb::win32 {

// Copies `text` into the buffer the list gave with `item`, cut to its room.
inline void SetListText(LVITEMW& item, const std::wstring& text) {
  if (item.pszText == nullptr || item.cchTextMax <= 0) return;
  const std::size_t n = std::min(text.size(), static_cast<std::size_t>(item.cchTextMax - 1));
  std::copy_n(text.c_str(), n, item.pszText);
  item.pszText[n] = L'\0';
}

}  // namespace kvb::win32
