#pragma once
// Reduction of any bitmap to an 8-bit palette bitmap.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "colorreduce/reduction_progress.h"
#include "platform/bitmap.h"
#include "platform/palette.h"

class TColorLookup;
class TDitherEngine;
class TOptimizedPaletteBuilder;

enum TPaletteReduction : uint8_t {
  prKeep,
  prSystem20,
  prHalftone,
  prSystemGray,
  prBlackWhite,
  prGrayRamp,
  prWebSafe,
  prOctree,
  prOctreeSystem,
  prCustom,
  prBest
};

enum TDitherKind : uint8_t { dkClosest, dkFloydSteinberg, dkStucki, dkSierra, dkJaJuNi, dkSteveArche, dkBurkes };

// A new bitmap owned by the caller: for prKeep a 24-bit copy of source;
// otherwise an 8-bit bitmap of source's size, or an empty bitmap when the
// reduction gives up. Converts source to pf24bit in place (except prKeep).
// colorCount (clamped to 1 .. 256) bounds the palette of prBest only.
// progress is told of the palette being built (the octree and best
// reductions) and of the rows being mapped.
std::unique_ptr<TBitmap> ReduceToPalette(TBitmap& source, TPaletteReduction method, TDitherKind ditherKind,
                                         HPALETTE customPalette, int octreeBits, int colorCount = 256,
                                         const TReductionProgress& progress = {});

// The reduction of a true-color picture whose rows come a strip at a time,
// top row first, for the methods that map each pixel by itself (no dither)
// onto a palette: a fixed one, or an octree's, which needs a pass over all
// the rows before the first is mapped. The indexes and the table are those
// ReduceToPalette gives for the whole picture; the picture is never held.
class TRowReduction {
 public:
  // Whether method and ditherKind map pixel by pixel onto a palette that is
  // fixed or built in one pass (and a custom palette is given for
  // prCustom).
  static bool Maps(TPaletteReduction method, TDitherKind ditherKind, HPALETTE customPalette = nullptr);

  // Maps must hold. progress is told of the rows added (rsBuildingPalette)
  // from AddRows.
  TRowReduction(TPaletteReduction method, TDitherKind ditherKind, HPALETTE customPalette, int octreeBits, int width,
                int height, TReductionProgress progress = {});
  ~TRowReduction();
  TRowReduction(const TRowReduction&) = delete;
  TRowReduction& operator=(const TRowReduction&) = delete;

  // Whether the palette is made from the picture: then every row goes to
  // AddRows, top row first, before Table or MapRows.
  bool BuildsPalette() const { return buildsPalette_; }
  // The next rows of 24-bit pixels (blue, green, red) for the palette.
  void AddRows(std::span<const uint8_t* const> rows);

  // The color table of the reduced picture: 256 entries, the palette's
  // colors first and zero entries after.
  const std::vector<RGBQUAD>& Table();

  // Maps the next rows (the first call row 0, and on in order; a row scanned
  // right to left after one scanned left to right, as the whole picture's
  // mapper goes) into dests (width indexes each).
  void MapRows(std::span<const uint8_t* const> sources, std::span<uint8_t* const> dests);

 private:
  int width_;
  int height_;
  TReductionProgress progress_;
  int added_ = 0;
  bool buildsPalette_ = false;
  std::unique_ptr<TOptimizedPaletteBuilder> builder_;
  HPALETTE palette_ = nullptr;  // the stock palette, or ownedPalette_'s
  PaletteHandle ownedPalette_;
  std::vector<RGBQUAD> table_;
  std::unique_ptr<TColorLookup> lookup_;
  std::unique_ptr<TDitherEngine> mapper_;

  void UsePalette();
};
