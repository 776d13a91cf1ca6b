// Texts drawn by the explorer's Win32 views (the tree's share column, the
// overview, the treemap): one line in a box, cut with an ellipsis.
#pragma once

#include "app/common/Win32Api.h"

#include <string>

namespace kvb::win32 {

inline void Text(HDC dc, int x, int y, const std::wstring& text) {
  ::TextOutW(dc, x, y, text.c_str(), static_cast<int>(text.size()));
}

inline void TextIn(HDC dc, RECT box, const std::wstring& text, UINT format) {
  ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box,
              format | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
}

}  // namespace kvb::win32
