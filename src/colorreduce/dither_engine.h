#pragma once
// The pixel mapper of nearest-color reduction, and the base of the error
// diffusers. Rows are scanned in serpentine order: the first row left to
// right, the next right to left, and so on. With TFastColorLookup that
// order decides which color of a cache key is looked up first.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "colorreduce/color_lookup.h"

class TDitherEngine {
 public:
  // The lookup is not owned and must outlive the mapper.
  TDitherEngine(int rowWidth, TColorLookup& lookup) : paletteLookup_(lookup), rowWidth_(rowWidth) {}
  virtual ~TDitherEngine() = default;
  TDitherEngine(const TDitherEngine&) = delete;
  TDitherEngine& operator=(const TDitherEngine&) = delete;

  // Maps the pixel at CurrentColumn and steps to the next column; r, g, b
  // receive the palette color chosen. Here: the lookup's answer as it is.
  virtual uint8_t MapPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g, uint8_t& b) {
    return MapPixelWith(paletteLookup_, red, green, blue, r, g, b);
  }

  // MapPixel with the lookup's class known to the caller (the lookup must be
  // PaletteLookup()), so that the call can be bound at compile time.
  template <class Lookup>
  uint8_t MapPixelWith(Lookup& lookup, uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g, uint8_t& b) {
    const uint8_t index = lookup.MapColor(red, green, blue, r, g, b);
    StepColumn();
    return index;
  }

  // MapPixelWith for every column left in the row, reading pixel c at
  // bgr + 3c (blue, green, red) and storing its index at dest[c]: nearest
  // colors without any error to spread. The column lives in a local, as
  // the index stores may alias it.
  template <class Lookup>
  void MapPlainRow(Lookup& lookup, const uint8_t* bgr, uint8_t* dest) {
    const int step = scanStep_;
    const auto width = static_cast<unsigned>(rowWidth_);
    int column = currentColumn_;
    uint8_t r, g, b;
    for (; static_cast<unsigned>(column) < width; column += step) {
      const uint8_t* pixel = bgr + 3 * static_cast<size_t>(column);
      dest[column] = lookup.MapColor(pixel[2], pixel[1], pixel[0], r, g, b);
    }
    currentColumn_ = column;
  }

  // Turns round: the step reverses and the column goes to the first pixel
  // of the new direction (0, or RowWidth - 1).
  virtual void StartNextRow() {
    scanStep_ = -scanStep_;
    currentColumn_ = scanStep_ == 1 ? 0 : rowWidth_ - 1;
  }

  // Moves to the next column without mapping anything.
  void StepColumn() { currentColumn_ += scanStep_; }

  int ScanStep() const { return scanStep_; }
  int CurrentColumn() const { return currentColumn_; }
  int RowWidth() const { return rowWidth_; }
  TColorLookup& PaletteLookup() const { return paletteLookup_; }

 protected:
  // Whether CurrentColumn lies inside the row. The error diffusers spread
  // errors only for pixels inside it, so their error rows stay in bounds
  // however the mapper is driven.
  bool InsideRow() const { return static_cast<unsigned>(currentColumn_) < static_cast<unsigned>(rowWidth_); }

  int scanStep_ = 1;
  int currentColumn_ = 0;
  TColorLookup& paletteLookup_;
  int rowWidth_;
};

// The one creation signature of the family, for mappers chosen from a table.
using DitherEngineFactory = std::unique_ptr<TDitherEngine> (*)(int rowWidth, TColorLookup& lookup);

template <class Mapper>
std::unique_ptr<TDitherEngine> CreateDitherEngine(int rowWidth, TColorLookup& lookup) {
  return std::make_unique<Mapper>(rowWidth, lookup);
}
