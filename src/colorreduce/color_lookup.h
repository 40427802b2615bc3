#pragma once
// Color lookups: map a color to a palette index and give back the palette
// color chosen (the error diffusers need it). TFastColorLookup searches any
// palette and caches its answers; the other three compute the index of
// their fixed palette by formula and ignore the palette they are given.

#include <cstdint>
#include <memory>

#include "platform/palette.h"

class TColorLookup {
 public:
  // Every lookup is created from a palette handle; the handle is read during
  // creation only and stays the caller's.
  explicit TColorLookup(HPALETTE) {}
  virtual ~TColorLookup() = default;
  TColorLookup(const TColorLookup&) = delete;
  TColorLookup& operator=(const TColorLookup&) = delete;

  // The index for (red, green, blue); r, g, b receive that entry's color.
  virtual uint8_t MapColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g, uint8_t& b) = 0;

  // How many palette colors the lookup can return; 0 means it has none.
  int ColorCount() const { return colorCount_; }

 protected:
  int colorCount_ = 0;
};

// The one creation signature of the family, for lookups chosen from a table.
using ColorLookupFactory = std::unique_ptr<TColorLookup> (*)(HPALETTE palette);

template <class Lookup>
std::unique_ptr<TColorLookup> CreateColorLookup(HPALETTE palette) {
  return std::make_unique<Lookup>(palette);
}

// Nearest entry by the sum of absolute channel differences (lowest index on
// ties), cached per 15-bit key (5 bits a channel, blue highest). The cache is
// seeded with the palette's own colors, lowest index first, and then keeps
// the first answer found for each key: later colors of that key get it even
// where another entry is nearer, so results depend on the mapping order.
class TFastColorLookup final : public TColorLookup {
 public:
  // Takes up to 256 entries of palette; none for a null or unknown handle.
  explicit TFastColorLookup(HPALETTE palette);

  // The cache cell of a color: 5 bits a channel, blue highest.
  static unsigned KeyOf(unsigned red, unsigned green, unsigned blue) {
    return ((blue >> 3u) << 10u) | ((green >> 3u) << 5u) | (red >> 3u);
  }
  static constexpr unsigned kKeys = 32768;
  // Whether the cell of key holds an answer, and that answer. Once a cell
  // holds one, MapColor gives it for every color of that key, so mapping
  // by Known is mapping by MapColor.
  bool Knows(unsigned key) const { return cache_[key] >= 0; }
  uint8_t Known(unsigned key) const { return static_cast<uint8_t>(cache_[key]); }

  // With no colors there is nothing to choose: index 0, black.
  uint8_t MapColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g, uint8_t& b) override {
    const unsigned key = KeyOf(red, green, blue);
    int index = cache_[key];
    if (index < 0) {
      if (colorCount_ == 0) {
        r = g = b = 0;
        return 0;
      }
      index = Search(red, green, blue);
      cache_[key] = static_cast<int16_t>(index);
    }
    const PALETTEENTRY& entry = entries_[static_cast<size_t>(index)];
    r = entry.peRed;
    g = entry.peGreen;
    b = entry.peBlue;
    return static_cast<uint8_t>(index);
  }

 private:
  PALETTEENTRY entries_[256] = {};
  std::unique_ptr<int16_t[]> cache_;  // 32768 cells, -1 while empty

  int Search(int red, int green, int blue) const;
};

// The 216 web-safe colors: (v + 3) div 51 per channel, so 0-47 give step 0,
// 48-98 step 1, ... 252-255 step 5; index 36r + 6g + b.
class TNetscapeColorLookup final : public TColorLookup {
 public:
  explicit TNetscapeColorLookup(HPALETTE palette) : TColorLookup(palette) { colorCount_ = 216; }

  uint8_t MapColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g, uint8_t& b) override {
    const unsigned sr = (red + 3u) / 51u;
    const unsigned sg = (green + 3u) / 51u;
    const unsigned sb = (blue + 3u) / 51u;
    r = static_cast<uint8_t>(51u * sr);
    g = static_cast<uint8_t>(51u * sg);
    b = static_cast<uint8_t>(51u * sb);
    return static_cast<uint8_t>(36u * sr + 6u * sg + sb);
  }
};

// The 256-gray ramp: luminance (77 red + 150 green + 29 blue) shr 8.
class TGrayScaleLookup final : public TColorLookup {
 public:
  explicit TGrayScaleLookup(HPALETTE palette) : TColorLookup(palette) { colorCount_ = 256; }

  uint8_t MapColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g, uint8_t& b) override {
    const auto level = static_cast<uint8_t>((77u * red + 150u * green + 29u * blue) >> 8u);
    r = g = b = level;
    return level;
  }
};

// Black (0) and white (1): white when 77 red + 150 green + 29 blue exceeds
// 127 * 256.
class TMonochromeLookup final : public TColorLookup {
 public:
  explicit TMonochromeLookup(HPALETTE palette) : TColorLookup(palette) { colorCount_ = 2; }

  uint8_t MapColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g, uint8_t& b) override {
    if (77u * red + 150u * green + 29u * blue > 32512u) {
      r = g = b = 255;
      return 1;
    }
    r = g = b = 0;
    return 0;
  }
};
