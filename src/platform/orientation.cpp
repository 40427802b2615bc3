/*
 * Builds the turned or mirrored picture by walking the output pixel by pixel and fetching the
 * source pixel that belongs there. Orientations with nothing to turn and empty pictures leave
 * early as copies. Layouts other than 8, 24 and 32 bits are first converted in a private copy, so
 * a pixel is always whole bytes and the source stays unchanged.
 */
#include "platform/orientation.h"

#include <cstring>
#include <vector>

#include "platform/bitmap.h"

std::unique_ptr<TBitmap> Oriented(const TBitmap& source, int orientation) {
  auto result = std::make_unique<TBitmap>();
  if (orientation < 2 || orientation > 8 || source.Empty()) {
    result->Assign(&source);
    return result;
  }
  const TBitmap* picture = &source;
  std::unique_ptr<TBitmap> converted;
  const TPixelFormat format = source.PixelFormat();
  if (format != pf8bit && format != pf24bit && format != pf32bit) {
    converted = std::make_unique<TBitmap>();
    converted->Assign(&source);
    converted->SetPixelFormat(pf24bit);
    picture = converted.get();
  }
  const TPixelFormat layout = picture->PixelFormat();
  const size_t pixelBytes = static_cast<size_t>(BitsPerPixelOf(layout) / 8);
  const int width = picture->Width(), height = picture->Height();
  const bool swapped = orientation >= 5;
  const int outWidth = swapped ? height : width, outHeight = swapped ? width : height;
  // Limits and row size are taken from the turned sides, since a row's padding depends on the
  // output width.
  CheckBitmapLimits(outWidth, outHeight, BitsPerPixelOf(layout));
  const uint32_t rowBytes = BytesPerScanline(outWidth, BitsPerPixelOf(layout));
  std::vector<uint8_t> rows(size_t{rowBytes} * static_cast<size_t>(outHeight), 0);
  std::vector<const uint8_t*> sourceRows(static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) sourceRows[static_cast<size_t>(y)] = picture->ScanLine(y);
  for (int oy = 0; oy < outHeight; ++oy) {
    uint8_t* target = rows.data() + size_t{rowBytes} * static_cast<size_t>(oy);
    for (int ox = 0; ox < outWidth; ++ox, target += pixelBytes) {
      // The stored pixel that shows at (ox, oy).
      int ix = ox, iy = oy;
      // Mapping from output back to source writes each output pixel exactly once. With orientation
      // 6, a 3 x 2 source gives a 2 x 3 result whose (0, 0) reads source (0, 1), the bottom-left
      // pixel.
      switch (orientation) {
        case 2: ix = width - 1 - ox; break;
        case 3:
          ix = width - 1 - ox;
          iy = height - 1 - oy;
          break;
        case 4: iy = height - 1 - oy; break;
        case 5:
          ix = oy;
          iy = ox;
          break;
        case 6:
          ix = oy;
          iy = height - 1 - ox;
          break;
        case 7:
          ix = width - 1 - oy;
          iy = height - 1 - ox;
          break;
        case 8:
          ix = width - 1 - oy;
          iy = ox;
          break;
        default: break;
      }
      std::memcpy(target, sourceRows[static_cast<size_t>(iy)] + static_cast<size_t>(ix) * pixelBytes, pixelBytes);
    }
  }
  // The color table goes along unchanged because pf8bit pixels were copied as indexes into it.
  result->Reset(outWidth, outHeight, layout, std::move(rows), picture->ColorTable(), bmDIB);
  return result;
}
