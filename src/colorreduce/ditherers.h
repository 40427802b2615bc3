#pragma once
// Error-diffusion pixel mappers. Each pixel is corrected by the errors that
// earlier pixels left for it, clamped to 0..255, mapped with the lookup, and
// its own error (corrected minus chosen, per channel) is spread ahead in the
// scan direction and to the following rows. Errors are signed integers and
// every division truncates toward zero. Error rows carry spare entries on
// both sides that take what falls outside the picture; they are allocated
// once and recycled by rotation at each row.
//
// Driving contract: MapPixel (or StepColumn) once per column while
// CurrentColumn lies in 0 .. RowWidth-1, then StartNextRow. A MapPixel call
// outside the row maps the color plainly and leaves the errors alone.

#include <cstdint>
#include <vector>

#include "colorreduce/dither_engine.h"

// 7/16 ahead (through a carry), 3/16, 5/16 and 1/16 to the next row, kept in
// one row of Width + 2 entries per channel. An entry written at position p
// is read by the next row's pixel at that same position: column c lies at
// p = c going right and at p = c + 2 going left. A pixel whose error is 0
// leaves the row and the running sums untouched.
class TFloydSteinbergDitherer final : public TDitherEngine {
 public:
  TFloydSteinbergDitherer(int rowWidth, TColorLookup& lookup);
  uint8_t MapPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g, uint8_t& b) override;
  void StartNextRow() override;

 private:
  struct Channel {
    std::vector<int32_t> errors;  // Width + 2
    int32_t carry = 0;
    int32_t below = 0;
    int32_t belowPrevious = 0;
  };
  Channel channels_[3];  // red, green, blue
  int position_ = 0;
};

// Kernels over the current and the next two rows, 5 entries wide: each
// channel has three rows of Width + 4 entries (column c at c + 2).
class T5by3Ditherer : public TDitherEngine {
 public:
  uint8_t MapPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g, uint8_t& b) override;
  void StartNextRow() override;
  // Adds one channel's error to the three rows, each pointer at the current
  // position; offsets ahead are +d (ScanStep) and +2d. Nothing for error 0.
  virtual void SpreadError(int32_t* e0, int32_t* e1, int32_t error, int32_t* e2) = 0;

 protected:
  T5by3Ditherer(int rowWidth, TColorLookup& lookup, int divisor);

  int32_t d2_ = 2;  // 2 * ScanStep

 private:
  std::vector<int32_t> rows_[3][3];  // [channel][current, next, after next]
  int position_ = 2;
  int32_t divisor_;
};

// Stucki, divisor 42:        . . * 8 4 / 2 4 8 4 2 / 1 2 4 2 1
class TStuckiDitherer final : public T5by3Ditherer {
 public:
  TStuckiDitherer(int rowWidth, TColorLookup& lookup) : T5by3Ditherer(rowWidth, lookup, 42) {}
  void SpreadError(int32_t* e0, int32_t* e1, int32_t error, int32_t* e2) override;
};

// Sierra, divisor 32:        . . * 5 3 / 2 4 5 4 2 / . 2 3 2 .
class TSierraDitherer final : public T5by3Ditherer {
 public:
  TSierraDitherer(int rowWidth, TColorLookup& lookup) : T5by3Ditherer(rowWidth, lookup, 32) {}
  void SpreadError(int32_t* e0, int32_t* e1, int32_t error, int32_t* e2) override;
};

// Jarvis, Judice and Ninke, divisor 48: . . * 7 5 / 3 5 7 5 3 / 1 3 5 3 1
class TJaJuNiDitherer final : public T5by3Ditherer {
 public:
  TJaJuNiDitherer(int rowWidth, TColorLookup& lookup) : T5by3Ditherer(rowWidth, lookup, 48) {}
  void SpreadError(int32_t* e0, int32_t* e1, int32_t error, int32_t* e2) override;
};

// Stevenson and Arce, divisor 200, over the current and the next three rows,
// 7 entries wide (Width + 6 entries, column c at c + 3):
//   .  .  .  *  .  32  .  /  12 . 26 . 30 . 16  /  . 12 . 26 . 12 .  /  5 . 12 . 12 . 5
class TSteveArcheDitherer final : public TDitherEngine {
 public:
  TSteveArcheDitherer(int rowWidth, TColorLookup& lookup);
  uint8_t MapPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g, uint8_t& b) override;
  void StartNextRow() override;

 private:
  std::vector<int32_t> rows_[3][4];  // [channel][current and the next three]
  int position_ = 3;
  int32_t d2_ = 2;
  int32_t d3_ = 3;
};

// Burkes, divisor 32, over the current and the next row (Width + 4 entries,
// column c at c + 2):   . . * 8 4 / 2 4 8 4 2
class TBurkesDitherer final : public TDitherEngine {
 public:
  TBurkesDitherer(int rowWidth, TColorLookup& lookup);
  uint8_t MapPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g, uint8_t& b) override;
  void StartNextRow() override;

 private:
  std::vector<int32_t> rows_[3][2];  // [channel][current, next]
  int position_ = 2;
  int32_t d2_ = 2;
};
