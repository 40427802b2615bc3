/*
 * Fills a local list of entries for each gray, black-and-white or web-safe palette and passes it
 * to CreatePalette through one helper, while the halftone palette comes ready-made from the
 * platform.
 */
#include "colorreduce/fixed_palettes.h"

#include <cstdint>
#include <vector>

#include "platform/exceptions.h"

namespace {

HPALETTE MakePalette(const std::vector<PALETTEENTRY>& entries) {
  // The count is narrowed to 16 bits; the longest list built here has 256 entries, so it fits.
  return CreatePalette(PALETTE_VERSION, static_cast<uint16_t>(entries.size()), entries.data());
}

HPALETTE MakeGrays(std::initializer_list<uint8_t> levels) {
  std::vector<PALETTEENTRY> entries;
  for (uint8_t v : levels) entries.push_back({v, v, v, PC_NOCOLLAPSE});
  return MakePalette(entries);
}

// The screen's device context: this platform draws on no screen, so there is
// only ever one, and it is always there.
struct ScreenDC {};
ScreenDC* GetDC() {
  static ScreenDC screen;
  return &screen;
}
void ReleaseDC(ScreenDC*) {}

}  // namespace

void ThrowOutOfSystemResources() { throw EOutOfResources("Out of system resources"); }

HPALETTE CreateWebSafePalette() {
  std::vector<PALETTEENTRY> entries;
  entries.reserve(216);
  // The nesting order fixes the indexes, which WebSafeSteps in ditherers.cpp sums with the same
  // weights 36, 6 and 1: levels 1, 2, 3 give entry 51, color (51, 102, 153).
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        entries.push_back(
            {static_cast<uint8_t>(51 * r), static_cast<uint8_t>(51 * g), static_cast<uint8_t>(51 * b), 0});
  return MakePalette(entries);
}

HPALETTE CreateGrayRampPalette() {
  std::vector<PALETTEENTRY> entries(256);
  // An int counter, since a uint8_t would wrap from 255 to 0 and never end the loop.
  for (int i = 0; i < 256; ++i) {
    auto v = static_cast<uint8_t>(i);
    entries[static_cast<size_t>(i)] = {v, v, v, PC_NOCOLLAPSE};
  }
  return MakePalette(entries);
}

HPALETTE CreateBlackWhitePalette() { return MakeGrays({0, 255}); }

HPALETTE CreateSystemGrayPalette() { return MakeGrays({0, 128, 192, 255}); }

HPALETTE CreateScreenHalftonePalette() {
  ScreenDC* dc = CheckSystemHandle(GetDC());
  HPALETTE palette = CreateHalftonePalette();
  ReleaseDC(dc);
  return palette;
}
