#pragma once
// Reduction of any bitmap to an 8-bit palette bitmap.

#include <cstdint>
#include <memory>

#include "colorreduce/reduction_progress.h"
#include "platform/palette.h"

class TBitmap;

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
