// A picture of a window, frame included, saved as a PNG file: the window
// program's --screenshot, which the README's picture is made with.
#pragma once

#include "app/common/Win32Api.h"

#include <filesystem>

namespace kvb::win32 {

// Copies `window`, frame included, from the screen and saves it at `path`;
// the window must be shown, painted and on top. False when the picture cannot
// be taken or saved.
bool SaveWindowPicture(HWND window, const std::filesystem::path& path);

}  // namespace kvb::win32
