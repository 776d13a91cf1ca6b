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

// Shows the sort arrow in the header of `column` (none in the others).
inline void ShowSortArrow(HWND list, int column, bool descending) {
  const HWND header = ListView_GetHeader(list);
  const int count = Header_GetItemCount(header);
  for (int i = 0; i < count; ++i) {
    HDITEMW item{};
    item.mask = HDI_FORMAT;
    Header_GetItem(header, i, &item);
    item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
    if (i == column) item.fmt |= descending ? HDF_SORTDOWN : HDF_SORTUP;
    Header_SetItem(header, i, &item);
  }
}

}  // namespace kvb::win32
