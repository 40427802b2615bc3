#pragma once
// Error-diffusion pixel mappers. Each pixel is corrected by the errors that
// earlier pixels left for it, clamped to 0..255, mapped with the lookup, and
// its own error (corrected minus chosen, per channel) is spread ahead in the
// scan direction and to the following rows by the weights of the mapper's
// kernel. Errors are signed integers and every division truncates toward
// zero. Error rows carry spare entries on both sides that take what falls
// outside the picture; they are allocated once and recycled by rotation at
// each row.
//
// Driving contract: MapPixel (or StepColumn) once per column while
// CurrentColumn lies in 0 .. RowWidth-1, then StartNextRow; MapRow maps the
// rest of a row at once. A MapPixel call outside the row maps the color
// plainly and leaves the errors alone.
//
// All six run on one engine, TKernelDitherer; the named classes only choose
// its kernel, whose weights diffusion_kernels.h lists side by side.

#include <cstdint>
#include <vector>

#include "colorreduce/dither_engine.h"

// A kernel's weights (diffusion_kernels.h) with the engine's loops bound to
// them (ditherers.cpp).
struct TDiffusionKernel;
struct TKernelWeights;

class TKernelDitherer : public TDitherEngine {
 public:
  uint8_t MapPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g, uint8_t& b) override;
  void MapRow(const uint8_t* bgr, uint8_t* dest) override;
  void StartNextRow() override;

 protected:
  TKernelDitherer(int rowWidth, TColorLookup& lookup, const TDiffusionKernel& kernel);
  // The kernel of these weights, with the engine's loops bound to them.
  template <const TKernelWeights& K>
  static const TDiffusionKernel& Bind();

 private:
  template <const TKernelWeights& K>
  struct Loops;

  const TDiffusionKernel& kernel_;
  // The error rows of red, green and blue interleaved, the current row
  // first. Column c of a row lies at entry c plus the kernel's offset for
  // the scan direction.
  std::vector<int32_t> rows_;
  int32_t* row_[4] = {};
  size_t rowSize_;
  // The error of each channel of the pixels that MapRow maps, by entry as
  // the rows have them, so that their spreading to the next rows is one
  // pass after the row.
  std::vector<int16_t> errors_;
  int position_;
  // The errors of the previous pixel mapped in this row and of the one
  // before it: what they spread ahead in the row is added as it is read.
  int32_t previous_[3] = {};
  int32_t before_[3] = {};
  // Floyd-Steinberg's running shares of the row below (see ditherers.cpp).
  int32_t shares_[2][3] = {};
};

// 7/16 ahead, 3/16, 5/16 and 1/16 to the next row, kept in one row of
// Width + 2 entries per channel. An entry written at position p is read by
// the next row's pixel at that same position: column c lies at p = c going
// right and at p = c + 2 going left. A pixel whose error is 0 leaves the row
// and the running sums untouched.
class TFloydSteinbergDitherer final : public TKernelDitherer {
 public:
  TFloydSteinbergDitherer(int rowWidth, TColorLookup& lookup);
};

// Kernels over the current and the next two rows, 5 entries wide (column c
// at c + 2).
class T5by3Ditherer : public TKernelDitherer {
 protected:
  using TKernelDitherer::TKernelDitherer;
};

// Stucki, divisor 42.
class TStuckiDitherer final : public T5by3Ditherer {
 public:
  TStuckiDitherer(int rowWidth, TColorLookup& lookup);
};

// Sierra, divisor 32.
class TSierraDitherer final : public T5by3Ditherer {
 public:
  TSierraDitherer(int rowWidth, TColorLookup& lookup);
};

// Jarvis, Judice and Ninke, divisor 48.
class TJaJuNiDitherer final : public T5by3Ditherer {
 public:
  TJaJuNiDitherer(int rowWidth, TColorLookup& lookup);
};

// Stevenson and Arce, divisor 200, over the current and the next three rows,
// 7 entries wide (column c at c + 3).
class TSteveArcheDitherer final : public TKernelDitherer {
 public:
  TSteveArcheDitherer(int rowWidth, TColorLookup& lookup);
};

// Burkes, divisor 32, over the current and the next row (column c at c + 2).
class TBurkesDitherer final : public TKernelDitherer {
 public:
  TBurkesDitherer(int rowWidth, TColorLookup& lookup);
};

// One row as the reduction loop maps it: the mapper's MapRow.
inline void MapRow(TDitherEngine& mapper, const uint8_t* bgr, uint8_t* dest) { mapper.MapRow(bgr, dest); }
