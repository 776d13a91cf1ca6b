// A PNG file of a picture, for the window program's --screenshot: 8-bit RGB,
// the image data in stored (uncompressed) deflate blocks, so no compression
// library is needed. Any PNG reader takes it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace kvb::win32 {

// The bytes of a PNG file of `width` x `height` pixels; `rgb` holds the rows
// from the top, three bytes (red, green, blue) per pixel, width * 3 bytes a row.
std::vector<std::uint8_t> PngBytes(std::uint32_t width, std::uint32_t height,
                                   const std::vector<std::uint8_t>& rgb);

// The CRC-32 that PNG chunks end with (ISO 3309, as in zlib's crc32).
std::uint32_t PngCrc(const std::uint8_t* bytes, std::size_t count, std::uint32_t crc = 0);

// Writes PngBytes to `path` (on Windows, a path object made from a wide text
// holds any name); false when the file cannot be written.
bool SavePng(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
             const std::vector<std::uint8_t>& rgb);

}  // namespace kvb::win32
