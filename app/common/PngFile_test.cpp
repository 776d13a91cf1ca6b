/*
 * Checks the PNG writer by reading its output back with a small decoder of its own. Chunks splits
 * the file and Inflate unpacks the image data, each testing lengths and checksums as it goes, and
 * the tests compare what comes out with the pixels put in. The decoder handles stored blocks only,
 * so a change to real compression would need a new Inflate.
 */
#include "app/common/PngFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testing/testing.h"

namespace kvb::win32 {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Each byte is widened before its shift; as a plain int, a high byte of 0x80 or more would be
// shifted into the sign bit.
std::uint32_t U32Be(const Bytes& bytes, std::size_t at) {
  return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
         (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
}

struct Chunk {
  std::string Type;
  Bytes Data;
};

// Splits a PNG file into its chunks, checking each chunk's CRC on the way.
std::vector<Chunk> Chunks(const Bytes& png) {
  const Bytes signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  EXPECT_EQ(Bytes(png.begin(), png.begin() + 8), signature);
  std::vector<Chunk> chunks;
  std::size_t at = 8;
  // 12 bytes is the smallest chunk: length, type and CRC around no data. Leftover bytes too few
  // for one end the loop and fail the size check after it.
  while (at + 12 <= png.size()) {
    const std::uint32_t length = U32Be(png, at);
    const std::string type(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                           png.begin() + static_cast<std::ptrdiff_t>(at + 8));
    // Length + 4 takes in the type, which the CRC covers along with the data.
    EXPECT_EQ(PngCrc(png.data() + at + 4, length + 4), U32Be(png, at + 8 + length)) << type;
    chunks.push_back(
        Chunk{type, Bytes(png.begin() + static_cast<std::ptrdiff_t>(at + 8),
                          png.begin() + static_cast<std::ptrdiff_t>(at + 8 + length))});
    at += 12 + length;
  }
  EXPECT_EQ(at, png.size());
  return chunks;
}

// Undoes a zlib stream of stored blocks, checking its header and Adler-32.
Bytes Inflate(const Bytes& zlib) {
  // The two header bytes, read as one big-endian number, must divide by 31: 0x7801 is 30721, or 31
  // * 991.
  EXPECT_EQ(((zlib[0] << 8) | zlib[1]) % 31, 0) << "zlib header check";
  Bytes out;
  std::size_t at = 2;
  for (bool last = false; !last;) {
    // at() throws if the stream ends before a block marked as last, where plain indexing would
    // read past the end.
    last = (zlib.at(at) & 1) != 0;
    EXPECT_EQ(zlib[at] & 6, 0) << "stored block";
    const unsigned length = zlib[at + 1] | (zlib[at + 2] << 8);
    const unsigned inverse = zlib[at + 3] | (zlib[at + 4] << 8);
    EXPECT_EQ(length ^ 0xFFFFu, inverse);
    out.insert(out.end(), zlib.begin() + static_cast<std::ptrdiff_t>(at + 5),
               zlib.begin() + static_cast<std::ptrdiff_t>(at + 5 + length));
    at += 5 + length;
  }
  // Computed from the unpacked bytes, so a block copied wrongly shows here too.
  std::uint32_t a = 1, b = 0;
  for (const std::uint8_t byte : out) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  EXPECT_EQ(U32Be(zlib, at), (b << 16) | a);
  EXPECT_EQ(at + 4, zlib.size());
  return out;
}

TEST(PngFileTest, CrcOfKnownTexts) {
  const std::string iend = "IEND";
  // IEND carries no data, so this is also the CRC that ends every PNG file.
  EXPECT_EQ(PngCrc(reinterpret_cast<const std::uint8_t*>(iend.data()), iend.size()), 0xAE426082u);
  const std::string digits = "123456789";
  EXPECT_EQ(PngCrc(reinterpret_cast<const std::uint8_t*>(digits.data()), digits.size()),
            0xCBF43926u);
}

TEST(PngFileTest, HeaderAndRowsComeBackAsWritten) {
  // The last size makes 422 rows of 1597 bytes, 673934 in all: ten full blocks and one of 18584
  // bytes.
  const struct {
    std::uint32_t width, height;
  } sizes[] = {{1, 1}, {3, 2}, {532, 422}};  // the last needs several stored blocks
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    Bytes rgb(std::size_t{size.width} * size.height * 3);
    // The values start 0, 7, 14, 22, so neighbouring channels and pixels differ and a swap or
    // shift would be noticed.
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 7 + i / 3);

    const std::vector<Chunk> chunks = Chunks(PngBytes(size.width, size.height, rgb));
    // Asserted, not just expected, because the lines below index the three chunks.
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].Type, "IHDR");
    EXPECT_EQ(U32Be(chunks[0].Data, 0), size.width);
    EXPECT_EQ(U32Be(chunks[0].Data, 4), size.height);
    EXPECT_EQ(Bytes(chunks[0].Data.begin() + 8, chunks[0].Data.end()), (Bytes{8, 2, 0, 0, 0}));
    EXPECT_EQ(chunks[1].Type, "IDAT");
    EXPECT_EQ(chunks[2].Type, "IEND");
    EXPECT_TRUE(chunks[2].Data.empty());

    const Bytes raw = Inflate(chunks[1].Data);
    const std::size_t row = std::size_t{size.width} * 3;
    ASSERT_EQ(raw.size(), (row + 1) * size.height);
    for (std::size_t y = 0; y < size.height; ++y) {
      EXPECT_EQ(raw[y * (row + 1)], 0) << "filter of row " << y;
      // Skips the filter byte: in the 3x2 picture a row has 9 bytes, so row 1 starts at raw byte
      // 11.
      EXPECT_TRUE(std::equal(rgb.begin() + static_cast<std::ptrdiff_t>(y * row),
                             rgb.begin() + static_cast<std::ptrdiff_t>((y + 1) * row),
                             raw.begin() + static_cast<std::ptrdiff_t>(y * (row + 1) + 1)))
          << "row " << y;
    }
  }
}

TEST(PngFileTest, SaveWritesTheBytesAndRefusesAWrongPixelCount) {
  testutil::TempDir dir;
  const Bytes rgb = {255, 0, 0, 0, 255, 0};
  const std::string path = dir.File("two.png");
  ASSERT_TRUE(SavePng(path, 2, 1, rgb));
  EXPECT_EQ(testutil::ReadAll(path), PngBytes(2, 1, rgb));
  // Three pixels need 9 bytes and `rgb` has 6.
  EXPECT_FALSE(SavePng(dir.File("short.png"), 3, 1, rgb));
  // Here the count is right, but the folder is missing and opening a file does not create it.
  EXPECT_FALSE(SavePng(dir.File("no-such-folder/x.png"), 2, 1, rgb));
}

}  // namespace
}  // namespace kvb::win32
