#include "app/common/Screenshot.h"

#include <cstdint>
#include <vector>

#include "app/common/PngFile.h"

namespace kvb::win32 {

bool SaveWindowPicture(HWND window, const std::filesystem::path& path) {
  RECT frame{};
  if (!::GetWindowRect(window, &frame)) return false;
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  if (width <= 0 || height <= 0) return false;

  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // rows from the top
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const HDC screen = ::GetDC(nullptr);
  const HDC memory = ::CreateCompatibleDC(screen);
  const HBITMAP bitmap = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool drawn = false;
  if (memory != nullptr && bitmap != nullptr) {
    const HGDIOBJ previous = ::SelectObject(memory, bitmap);
    // Copied from the screen as it shows the window: PrintWindow leaves out the
    // frame and the controls on some systems (Wine). The window must be on top.
    drawn = ::BitBlt(memory, 0, 0, width, height, screen, frame.left, frame.top,
                     SRCCOPY | CAPTUREBLT) != 0;
    ::GdiFlush();
    ::SelectObject(memory, previous);
  }

  std::vector<std::uint8_t> rgb;
  if (drawn) {
    rgb.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    const auto* pixels = static_cast<const std::uint8_t*>(bits);
    for (int i = 0; i < width * height; ++i) {
      rgb.push_back(pixels[4 * i + 2]);  // the bitmap holds blue, green, red, unused
      rgb.push_back(pixels[4 * i + 1]);
      rgb.push_back(pixels[4 * i]);
    }
  }
  if (bitmap != nullptr) ::DeleteObject(bitmap);
  if (memory != nullptr) ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);
  return drawn &&
         SavePng(path, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), rgb);
}

}  // namespace kvb::win32
