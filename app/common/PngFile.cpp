/*
 * Builds a PNG file in memory and writes it out in one go. PngBytes puts a filter byte before each
 * pixel row, StoredZlib wraps those rows as a zlib stream, and PutChunk frames the header, image
 * data and end mark, closing each with PngCrc. SavePng checks the pixel count first, as PngBytes
 * relies on it.
 */
#include "app/common/PngFile.h"

#include <algorithm>
#include <array>
#include <fstream>

namespace kvb::win32 {

namespace {

// Highest byte first, as PNG wants: 0x01020304 becomes 01 02 03 04.
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// A four-letter literal has five chars with its closing zero, which is not written.
void PutChunk(std::vector<std::uint8_t>& out, const char (&type)[5],
              const std::vector<std::uint8_t>& data) {
  PutU32(out, static_cast<std::uint32_t>(data.size()));
  // Taken after the length, because the CRC covers the type and data but not the length.
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  PutU32(out, PngCrc(out.data() + start, out.size() - start));
}

// A zlib stream of `raw` in stored deflate blocks (at most 65535 bytes each).
std::vector<std::uint8_t> StoredZlib(const std::vector<std::uint8_t>& raw) {
  constexpr std::size_t kBlock = 65535;
  std::vector<std::uint8_t> out = {0x78, 0x01};  // deflate, 32K window, no dictionary
  std::size_t at = 0;
  // Runs at least once, so empty input still gets its final block. 70000 bytes give blocks of
  // 65535 and 4465.
  do {
    const std::size_t length = std::min(kBlock, raw.size() - at);
    out.push_back(at + length == raw.size() ? 1 : 0);  // the final block's bit; type 00: stored
    // Block lengths go low byte first, followed by their complement; the checksum at the end goes
    // high byte first.
    out.push_back(static_cast<std::uint8_t>(length));
    out.push_back(static_cast<std::uint8_t>(length >> 8));
    out.push_back(static_cast<std::uint8_t>(~length));
    out.push_back(static_cast<std::uint8_t>(~length >> 8));
    out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
               raw.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
  } while (at < raw.size());
  // Adler-32 of the unpacked bytes. Both sums stay below 65521, so each fits its 16-bit half.
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  for (const std::uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  PutU32(out, (b << 16) | a);
  return out;
}

}  // namespace

// The complement on entry undoes the one on return, so passing an earlier result as `crc`
// continues over the next bytes.
std::uint32_t PngCrc(const std::uint8_t* bytes, std::size_t count, std::uint32_t crc) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < t.size(); ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (std::size_t i = 0; i < count; ++i) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// `rgb` must hold at least width * height * 3 bytes; the rows are copied without a check.
std::vector<std::uint8_t> PngBytes(std::uint32_t width, std::uint32_t height,
                                   const std::vector<std::uint8_t>& rgb) {
  const std::size_t row = std::size_t{width} * 3;
  std::vector<std::uint8_t> raw;
  raw.reserve((row + 1) * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    raw.push_back(0);  // filter: none
    const auto begin = rgb.begin() + static_cast<std::ptrdiff_t>(row * y);
    raw.insert(raw.end(), begin, begin + static_cast<std::ptrdiff_t>(row));
  }

  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header;
  PutU32(header, width);
  PutU32(header, height);
  header.insert(header.end(),
                {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter choice, no interlace
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", StoredZlib(raw));
  PutChunk(png, "IEND", {});
  return png;
}

bool SavePng(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
             const std::vector<std::uint8_t>& rgb) {
  // Checked before the file is opened, so a refused picture leaves an existing file untouched.
  if (rgb.size() != std::size_t{width} * height * 3) return false;
  const std::vector<std::uint8_t> png = PngBytes(width, height, rgb);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  // Closing flushes the buffer, so the result below also covers a write that fails only then.
  out.close();
  return static_cast<bool>(out);
}

}  // namespace kvb::win32
