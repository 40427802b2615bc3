#pragma once
// The pixel mapper of nearest-color reduction, and the base of the error
// diffusers. Rows are scanned in serpentine order: the first row left to
// right, the next right to left, and so on. With TFastColorLookup that
// order decides which color of a cache key is looked up first.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <typeinfo>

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
    const uint8_t index = paletteLookup_.MapColor(red, green, blue, r, g, b);
    StepColumn();
    return index;
  }

  // MapPixel for every column left in the row, reading pixel c at bgr + 3c
  // (blue, green, red) and storing its index at dest[c]. StartNextRow is
  // left to the caller.
  virtual void MapRow(const uint8_t* bgr, uint8_t* dest);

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

// Calls visit with the lookup as the first of Lookups that is its class,
// else as a TColorLookup.
template <class... Lookups, class Visit>
void VisitLookupAs(TColorLookup& lookup, Visit& visit) {
  const std::type_info& type = typeid(lookup);
  if (!((type == typeid(Lookups) && (visit(static_cast<Lookups&>(lookup)), true)) || ...)) visit(lookup);
}

// Calls visit with the lookup as its own class when that is one of this
// library's, so that a row loop binds the lookup's calls at compile time.
template <class Visit>
void VisitLookup(TColorLookup& lookup, Visit&& visit) {
  VisitLookupAs<TNetscapeColorLookup, TFastColorLookup, TGrayScaleLookup, TMonochromeLookup>(lookup, visit);
}

// Nearest colors without any error to spread. The pointers and the column
// live in locals, as the index stores may alias anything in memory.
inline void TDitherEngine::MapRow(const uint8_t* bgr, uint8_t* dest) {
  VisitLookup(paletteLookup_, [this, bgr, dest](auto& lookup) {
    const uint8_t* const pixels = bgr;
    uint8_t* const indexes = dest;
    const int step = scanStep_;
    const auto width = static_cast<unsigned>(rowWidth_);
    int column = currentColumn_;
    uint8_t r, g, b;
    for (; static_cast<unsigned>(column) < width; column += step) {
      const uint8_t* pixel = pixels + 3 * static_cast<size_t>(column);
      indexes[column] = lookup.MapColor(pixel[2], pixel[1], pixel[0], r, g, b);
    }
    currentColumn_ = column;
  });
}

// The one creation signature of the family, for mappers chosen from a table.
using DitherEngineFactory = std::unique_ptr<TDitherEngine> (*)(int rowWidth, TColorLookup& lookup);

template <class Mapper>
std::unique_ptr<TDitherEngine> CreateDitherEngine(int rowWidth, TColorLookup& lookup) {
  return std::make_unique<Mapper>(rowWidth, lookup);
}
