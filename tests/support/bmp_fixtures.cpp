/*
 * Assembles complete BMP files as byte vectors and, in the other direction, reads a file back into
 * a flat list of colors. Both makers write the headers first and append table and pixel rows after
 * them, so the sizes are worked out before any pixel byte exists. Colors travel as 0xRRGGBB, while
 * the file stores blue, green, red.
 */
#include "support/bmp_fixtures.h"

#include "platform/bitmap.h"

namespace testing_support {

namespace {

void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

std::vector<uint8_t> Headers(int width, int height, int bits, uint32_t tableEntries, uint32_t pixelBytes) {
  std::vector<uint8_t> out;
  // Pixels start after the 14-byte file header, the 40-byte info header and 4 bytes per table
  // entry: 2 entries give 14 + 40 + 8 = 62.
  uint32_t offset = 14 + 40 + tableEntries * 4;
  out.push_back('B');
  out.push_back('M');
  Put32(out, offset + pixelBytes);
  Put32(out, 0);
  Put32(out, offset);
  Put32(out, 40);
  Put32(out, static_cast<uint32_t>(width));
  // A positive height declares the rows bottom-up, so both makers loop from the last row to the
  // first.
  Put32(out, static_cast<uint32_t>(height));
  Put16(out, 1);
  Put16(out, static_cast<uint32_t>(bits));
  Put32(out, 0);
  Put32(out, pixelBytes);
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, tableEntries);
  Put32(out, 0);
  return out;
}

}  // namespace

std::vector<uint8_t> MakeBmp24(int width, int height, const std::vector<uint32_t>& colors) {
  // BMP rows fill whole groups of 4 bytes: width 2 gives (6 + 3) & ~3 = 8, two of them padding.
  uint32_t rowBytes = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
  std::vector<uint8_t> out = Headers(width, height, 24, 0, rowBytes * static_cast<uint32_t>(height));
  for (int y = height - 1; y >= 0; --y) {
    size_t start = out.size();
    for (int x = 0; x < width; ++x) {
      // A list shorter than width * height throws here.
      uint32_t c = colors.at(static_cast<size_t>(y * width + x));
      out.push_back(static_cast<uint8_t>(c));
      out.push_back(static_cast<uint8_t>(c >> 8));
      out.push_back(static_cast<uint8_t>(c >> 16));
    }
    out.resize(start + rowBytes, 0);
  }
  return out;
}

std::vector<uint8_t> MakeBmp8(int width, int height, const std::vector<uint32_t>& table,
                              const std::vector<uint8_t>& indexes) {
  uint32_t rowBytes = (static_cast<uint32_t>(width) + 3) & ~3u;
  std::vector<uint8_t> out =
      Headers(width, height, 8, static_cast<uint32_t>(table.size()), rowBytes * static_cast<uint32_t>(height));
  for (uint32_t c : table) {
    out.push_back(static_cast<uint8_t>(c));
    out.push_back(static_cast<uint8_t>(c >> 8));
    out.push_back(static_cast<uint8_t>(c >> 16));
    out.push_back(0);
  }
  for (int y = height - 1; y >= 0; --y) {
    size_t start = out.size();
    for (int x = 0; x < width; ++x) out.push_back(indexes.at(static_cast<size_t>(y * width + x)));
    out.resize(start + rowBytes, 0);
  }
  return out;
}

std::vector<uint32_t> PictureFileColors(const std::filesystem::path& file) {
  TBitmap bitmap;
  bitmap.LoadFromFile(file.string());
  std::vector<uint32_t> colors;
  for (int y = 0; y < bitmap.Height(); ++y) {
    for (int x = 0; x < bitmap.Width(); ++x) {
      const TColor c = bitmap.PixelColor(x, y);
      colors.push_back(uint32_t{GetRValue(c)} << 16 | uint32_t{GetGValue(c)} << 8 | GetBValue(c));
    }
  }
  return colors;
}

}  // namespace testing_support
