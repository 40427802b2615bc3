#pragma once
// Logical palettes, referred to by handle as the windowing system does it:
// whoever creates a palette owns it and releases it with DeleteObject. The
// stock palette belongs to the platform and is never released.
//
// Every live palette is tracked, so tests can see a palette that was leaked
// (LivePaletteCount) or released twice (BadPaletteReleaseCount).

#include <cstddef>
#include <cstdint>

struct PALETTEENTRY {
  uint8_t peRed;
  uint8_t peGreen;
  uint8_t peBlue;
  uint8_t peFlags;
};

constexpr uint8_t PC_RESERVED = 0x01;
constexpr uint8_t PC_EXPLICIT = 0x02;
constexpr uint8_t PC_NOCOLLAPSE = 0x04;
constexpr uint16_t PALETTE_VERSION = 0x300;

struct PaletteObject;
using HPALETTE = PaletteObject*;

// A palette of count entries (1 to 65535); nullptr when version is not
// 0x300, the count is 0 or entries is null.
HPALETTE CreatePalette(uint16_t version, uint16_t count, const PALETTEENTRY* entries);
// Copies up to count entries from index start into entries; returns how
// many were copied (0 for an invalid handle or a start past the end).
unsigned GetPaletteEntries(HPALETTE palette, unsigned start, unsigned count, PALETTEENTRY* entries);
// The palette's entry count (the 16-bit count that GetObject reports), 0 for
// an invalid handle.
unsigned GetPaletteEntryCount(HPALETTE palette);
// Releases a palette. False, and nothing happens, for null, the stock
// palette, or a handle that is not live (already released: counted).
bool DeleteObject(HPALETTE palette);
// A new palette with the same entries; nullptr for an invalid handle.
HPALETTE CopyPalette(HPALETTE palette);
// The stock default palette: the 20 static system colors.
HPALETTE GetStockPalette();
// The screen's halftone palette: 256 entries (the 20 static colors around a
// 6x6x6 color cube and a gray ramp). A new palette owned by the caller.
HPALETTE CreateHalftonePalette();
bool IsLivePalette(HPALETTE palette);

size_t LivePaletteCount();
size_t BadPaletteReleaseCount();

// Owns a palette handle and releases it at scope end.
class PaletteHandle {
 public:
  PaletteHandle() = default;
  explicit PaletteHandle(HPALETTE palette) : palette_(palette) {}
  ~PaletteHandle() { reset(); }
  PaletteHandle(PaletteHandle&& other) noexcept : palette_(other.release()) {}
  PaletteHandle& operator=(PaletteHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  PaletteHandle(const PaletteHandle&) = delete;
  PaletteHandle& operator=(const PaletteHandle&) = delete;

  HPALETTE get() const { return palette_; }
  HPALETTE release() {
    HPALETTE p = palette_;
    palette_ = nullptr;
    return p;
  }
  void reset(HPALETTE palette = nullptr) {
    if (palette_) DeleteObject(palette_);
    palette_ = palette;
  }
  explicit operator bool() const { return palette_ != nullptr; }

 private:
  HPALETTE palette_ = nullptr;
};
