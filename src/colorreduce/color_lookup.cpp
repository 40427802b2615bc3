/*
 * Seeds the color cache from the palette and supplies the linear search that MapColor uses for a
 * cell still empty.
 */
#include "colorreduce/color_lookup.h"

#include <cstdlib>

namespace {

constexpr int kCacheCells = 32768;

// Must stay equal to KeyOf, by which MapColor reads the cells seeded here: (255, 128, 8) gives
// 1024 + 512 + 31 = 1567.
unsigned ColorKey(unsigned red, unsigned green, unsigned blue) {
  return ((blue >> 3u) << 10u) | ((green >> 3u) << 5u) | (red >> 3u);
}

}  // namespace

TFastColorLookup::TFastColorLookup(HPALETTE palette)
    : TColorLookup(palette), cache_(std::make_unique<int16_t[]>(kCacheCells)) {
  // A palette of more than 256 entries gives its first 256.
  colorCount_ = palette ? static_cast<int>(GetPaletteEntries(palette, 0, 256, entries_)) : 0;
  // make_unique zeroes the cells, and 0 would read as a cached index 0.
  for (int i = 0; i < kCacheCells; ++i) cache_[static_cast<size_t>(i)] = -1;
  for (int i = 0; i < colorCount_; ++i) {
    const PALETTEENTRY& e = entries_[i];
    int16_t& cell = cache_[ColorKey(e.peRed, e.peGreen, e.peBlue)];
    if (cell < 0) cell = static_cast<int16_t>(i);
  }
}

int TFastColorLookup::Search(int red, int green, int blue) const {
  // Above the largest possible distance, 3 * 255 = 765, so the first entry is always taken.
  int best = 0x30000;
  int bestIndex = 0;
  for (int i = 0; i < colorCount_; ++i) {
    const PALETTEENTRY& e = entries_[i];
    const int distance = std::abs(e.peRed - red) + std::abs(e.peGreen - green) + std::abs(e.peBlue - blue);
    if (distance < best) {
      best = distance;
      bestIndex = i;
    }
  }
  return bestIndex;
}
