#include "gif/web_safe_palette.h"

#include <array>

// FIXME: take the color reduction's web-safe palette once it exists.
HPALETTE NewWebSafePalette() {
  std::array<PALETTEENTRY, 216> entries{};
  size_t i = 0;
  for (int r = 0; r < 6; ++r) {
    for (int g = 0; g < 6; ++g) {
      for (int b = 0; b < 6; ++b) {
        entries[i++] = {static_cast<uint8_t>(51 * r), static_cast<uint8_t>(51 * g), static_cast<uint8_t>(51 * b), 0};
      }
    }
  }
  return CreatePalette(PALETTE_VERSION, static_cast<uint16_t>(entries.size()), entries.data());
}
