#pragma once
// How far a reduction to a palette is: told from the thread that reduces.

#include <cstdint>
#include <functional>

// A palette made for the picture is being built from its rows, or the rows
// are being mapped onto the palette. Each step is told at 0 rows as it
// starts and at all of them as it ends, and in between where that is cheap
// (a row-by-row pass: each time the percent changes); reductions onto a
// fixed palette tell only the mapping.
enum TReductionStep : uint8_t { rsBuildingPalette, rsMapping };
using TReductionProgress = std::function<void(TReductionStep step, int rows, int height)>;

// Tells progress of step at row, when the percent of height that row makes
// differs from the one of row - 1 (and always at 0 and at height).
inline void TellRows(const TReductionProgress& progress, TReductionStep step, int row, int height) {
  if (!progress || height <= 0) return;
  const int64_t before = int64_t{row - 1} * 100 / height, now = int64_t{row} * 100 / height;
  if (row == 0 || row == height || now != before) progress(step, row, height);
}
