#include "app/transparency.h"

#include <vector>

#include "platform/bitmap.h"

namespace {

// One of 255 levels of a channel over the background's, rounded.
uint8_t Over(uint8_t color, uint8_t opacity, uint8_t background) {
  return static_cast<uint8_t>((color * opacity + background * (255 - opacity) + 127) / 255);
}

// The picture composed over background into 24-bit rows; with a key, the
// wholly transparent pixels take it instead.
std::unique_ptr<TBitmap> Composed(const TBitmap& picture, TColor background, const TColor* key) {
  const int width = picture.Width();
  const int height = picture.Height();
  const uint32_t rowBytes = BytesPerScanline(width, 24);
  std::vector<uint8_t> rows(size_t{rowBytes} * static_cast<size_t>(height));
  const uint8_t red = GetRValue(background), green = GetGValue(background), blue = GetBValue(background);
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = picture.ScanLine(y);
    uint8_t* out = rows.data() + size_t{rowBytes} * static_cast<size_t>(y);
    for (int x = 0; x < width; ++x, in += 4, out += 3) {
      if (key && in[3] == 0) {
        out[0] = GetBValue(*key);
        out[1] = GetGValue(*key);
        out[2] = GetRValue(*key);
        continue;
      }
      out[0] = Over(in[0], in[3], blue);
      out[1] = Over(in[1], in[3], green);
      out[2] = Over(in[2], in[3], red);
    }
  }
  auto composed = std::make_unique<TBitmap>();
  composed->Reset(width, height, pf24bit, std::move(rows), {}, bmDIB);
  return composed;
}

}  // namespace

bool HasOpacity(const TBitmap& picture) {
  return !picture.Empty() && picture.PixelFormat() == pf32bit && picture.AlphaFormat == afDefined;
}

std::unique_ptr<TBitmap> ComposedOver(std::unique_ptr<TBitmap> picture, TColor background) {
  if (!HasOpacity(*picture)) return picture;
  return Composed(*picture, background, nullptr);
}

std::unique_ptr<TBitmap> KeyedForGif(std::unique_ptr<TBitmap> picture, TColor background) {
  if (!HasOpacity(*picture)) return picture;
  std::unique_ptr<TBitmap> composed = Composed(*picture, background, nullptr);
  // The colors the visible pixels end up with, one bit each.
  std::vector<uint64_t> used((1u << 24) / 64);
  bool anyTransparent = false;
  for (int y = 0; y < picture->Height(); ++y) {
    const uint8_t* in = picture->ScanLine(y);
    const uint8_t* out = composed->ScanLine(y);
    for (int x = 0; x < picture->Width(); ++x, in += 4, out += 3) {
      if (in[3] == 0) {
        anyTransparent = true;
        continue;
      }
      const uint32_t color = uint32_t{out[0]} << 16 | uint32_t{out[1]} << 8 | out[2];
      used[color / 64] |= uint64_t{1} << (color % 64);
    }
  }
  if (!anyTransparent) return composed;
  // 2^24 colors and at most 2^28 pixels: a picture may use them all.
  for (uint32_t word = 0; word < used.size(); ++word) {
    if (used[word] == ~uint64_t{0}) continue;
    uint32_t bit = 0;
    while (used[word] >> bit & 1) ++bit;
    const uint32_t color = word * 64 + bit;  // red in the low byte, as TColor
    const TColor key = color;
    std::unique_ptr<TBitmap> keyed = Composed(*picture, background, &key);
    keyed->Transparent = true;
    keyed->SetTransparentColor(key);
    return keyed;
  }
  return composed;
}
