#pragma once
// The best reduction: a palette chosen for the pictures at hand in Oklab, a
// perceptual space (its lightness weighed 0.6), and a remap onto it that
// diffuses clamped errors so that flat areas stay flat.
//
// The palette comes from a histogram of one picture or of several (the
// frames of an animation sharing one palette): a variance-based median cut
// of the histogram's colors or cells, refined by weighted k-means. A histogram that
// holds no more colors than asked for gives exactly those colors.

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "colorreduce/reduction.h"

class TBitmap;

struct TPaletteColor {
  uint8_t red, green, blue;
  friend bool operator==(const TPaletteColor&, const TPaletteColor&) = default;
};

// The count of each exact color while there are at most kMostExact of them
// (a table of 2 kMostExact 8-byte slots); past that, counts of colors in
// cells of 6 bits a channel (2^18 cells, 16 bytes each, whatever the
// pictures), each with the sum of its colors' low bits so that its mean
// color is kept.
class TColorHistogram {
 public:
  TColorHistogram();

  // Counts width pixels of 24-bit rows (blue, green, red).
  void AddRow(const uint8_t* bgr, int width);
  void AddRows(std::span<const uint8_t* const> rows, int width);

  uint64_t PixelCount() const { return pixels_; }
  static constexpr unsigned kMostExact = 1u << 15;
  // The distinct colors seen, in order of value, when there are at most
  // 256 of them; empty otherwise.
  std::vector<TPaletteColor> ExactColors() const;
  // Each distinct color (red << 16 | green << 8 | blue) with its count, in
  // order of color, when there are at most kMostExact; empty otherwise.
  std::vector<std::pair<uint32_t, uint32_t>> ExactCounts() const;

  struct Cell {
    uint32_t count;
    uint32_t low[3];  // sums of the 2 low bits of red, green and blue
  };
  // Cell key: red << 12 | green << 6 | blue of the colors' high 6 bits;
  // none while the exact counts hold every color.
  const std::vector<Cell>& Cells() const { return cells_; }

 private:
  static constexpr unsigned kExactSlots = 2 * kMostExact;
  static constexpr size_t kCells = size_t{1} << 18;
  // False when the color is new and the table full.
  bool AddExact(uint32_t color, uint32_t count);
  void AddToCell(uint32_t color, uint32_t count);
  void SpillExact();
  void Halve();

  std::vector<Cell> cells_;
  std::vector<uint64_t> exact_;  // (color + 1) << 32 | count; 0: an empty slot
  unsigned exactCount_ = 0;
  bool exactOverflow_ = false;
  uint64_t pixels_ = 0;
  uint64_t sinceHalving_ = 0;
};

// At most colors (clamped to 1 .. 256) palette colors for the histogram,
// distinct, in order of value; none for an empty histogram. The same
// histogram gives the same palette however many threads there are.
std::vector<TPaletteColor> BuildBestPalette(const TColorHistogram& histogram, int colors);

// Maps 24-bit rows (blue, green, red) to indexes of palette: nearest colors
// in Oklab for dkClosest, else serpentine error diffusion with the kind's
// kernel. Errors are clamped, a pixel whose own color is in the palette (or
// a hair from one) takes it and passes no error on, and dkClosest rows of a big picture are
// mapped over the cores. The palette holds 1 to 256 colors; a kind without
// a kernel maps as dkClosest.
void RemapToPalette(std::span<const TPaletteColor> palette, TDitherKind dither, std::span<const uint8_t* const> sources,
                    std::span<uint8_t* const> dests, int width);

// Counts the pixels of a bitmap, which is converted to pf24bit in place.
void AddToHistogram(TColorHistogram& histogram, TBitmap& source);

// The best reduction of source onto a palette chosen beforehand (one shared
// by several pictures, say): an 8-bit bitmap of source's size with that
// palette, or an empty bitmap for an empty palette, one of more than 256
// colors or an unknown dither kind. Converts source to pf24bit in place.
std::unique_ptr<TBitmap> ReduceToBestPalette(TBitmap& source, std::span<const TPaletteColor> palette,
                                             TDitherKind ditherKind);
