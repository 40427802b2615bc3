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
//
// MapPixelWith is MapPixel with the lookup's class known at compile time;
// MapRow uses it for the mappers and lookups of this library.

#include <cstdint>
#include <vector>

#include "colorreduce/dither_engine.h"

// 7/16 ahead (through a carry), 3/16, 5/16 and 1/16 to the next row, kept in
// one row of Width + 2 entries per channel, the channels interleaved. An
// entry written at position p is read by the next row's pixel at that same
// position: column c lies at p = c going right and at p = c + 2 going left.
// A pixel whose error is 0 leaves the row and the running sums untouched.
class TFloydSteinbergDitherer final : public TDitherEngine {
 public:
  TFloydSteinbergDitherer(int rowWidth, TColorLookup& lookup);
  uint8_t MapPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g, uint8_t& b) override;
  void StartNextRow() override;
  template <class Lookup>
  uint8_t MapPixelWith(Lookup& lookup, uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g, uint8_t& b);
  // MapPixel for the rest of the row, as MapRow does it.
  template <class Lookup>
  void MapRowWith(Lookup& lookup, const uint8_t* bgr, uint8_t* dest);

 private:
  // What a pixel reads and changes; a row keeps it in registers.
  struct State {
    int32_t* errors;  // Width + 2 entries of red, green and blue each, interleaved
    int32_t carry[3];
    int32_t below[3];
    int32_t belowPrevious[3];
    int position;
  };
  template <class Lookup>
  static uint8_t Pixel(State& s, int step, Lookup& lookup, uint8_t red, uint8_t green, uint8_t blue,
                       uint8_t chosen[3]);
  void MapWebSafeRow(const uint8_t* bgr, uint8_t* dest);

  std::vector<int32_t> errors_;
  State state_{};
};

// Kernels over the current and the next two rows, 5 entries wide: three
// rows of Width + 4 entries (column c at c + 2) of red, green and blue each,
// the channels interleaved, in one allocation.
class T5by3Ditherer : public TDitherEngine {
 public:
  uint8_t MapPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g, uint8_t& b) override;
  void StartNextRow() override;
  // Adds one channel's error to the three rows, each pointer at the current
  // position of that channel; offsets ahead are +d (3 * ScanStep, the
  // channels being interleaved) and +2d. Nothing for error 0.
  virtual void SpreadError(int32_t* e0, int32_t* e1, int32_t error, int32_t* e2) = 0;

 protected:
  T5by3Ditherer(int rowWidth, TColorLookup& lookup, int divisor);
  // MapPixel and the rest of the row with the kernel's and the lookup's
  // classes known: Kernel has kDivisor, kWeights and SpreadWith (below).
  template <class Kernel, class Lookup>
  uint8_t MapPixelAs(Lookup& lookup, uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g, uint8_t& b);
  template <class Kernel, class Lookup>
  void MapRowAs(Lookup& lookup, const uint8_t* bgr, uint8_t* dest);
  // MapRowAs for one scan direction d.
  template <class Kernel, int d, class Lookup>
  void MapRowStepping(Lookup& lookup, const uint8_t* bgr, uint8_t* dest);
  template <class Kernel, int d>
  void SpreadToNextRows(int first, int last);
  void SpreadWith(int32_t* e0, int32_t* e1, int32_t error, int32_t* e2, int, int) { SpreadError(e0, e1, error, e2); }

  int32_t entryStep_ = 3;  // 3 * ScanStep

 private:
  struct State {
    int32_t* rows[3];  // current, next, after next, at entry 0
    int position;
  };
  template <class Kernel, class Lookup>
  uint8_t Pixel(State& s, int d, Lookup& lookup, uint8_t red, uint8_t green, uint8_t blue, uint8_t chosen[3]);

  // The error of each channel of the pixels that MapRowAs maps in a row,
  // by entry as the rows have them, for entries -2 .. Width + 5.
  int16_t* Errors() { return errors_.data() + 6; }

  size_t rowSize_;               // 3 * (Width + 4)
  std::vector<int32_t> rows_;    // the three rows, one after the other
  std::vector<int16_t> errors_;
  State state_{};
  int32_t divisor_;
};

// The kernel's side of a 5 by 3 mapper. Self supplies kDivisor and
// kWeights[row][offset + 2], the weights for the offsets -2d .. +2d of the
// current row, the next and the one after; the pixel and row loops are
// bound to them.
template <class Self>
class T5by3Kernel : public T5by3Ditherer {
 public:
  template <class Lookup>
  uint8_t MapPixelWith(Lookup& lookup, uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g,
                       uint8_t& b) {
    return this->template MapPixelAs<Self>(lookup, red, green, blue, r, g, b);
  }
  template <class Lookup>
  void MapRowWith(Lookup& lookup, const uint8_t* bgr, uint8_t* dest) {
    this->template MapRowAs<Self>(lookup, bgr, dest);
  }
  void SpreadError(int32_t* e0, int32_t* e1, int32_t error, int32_t* e2) override {
    SpreadWith(e0, e1, error, e2, entryStep_, 2 * entryStep_);
  }
  static void SpreadWith(int32_t* e0, int32_t* e1, int32_t error, int32_t* e2, int d, int) {
    if (error == 0) return;
    int32_t* rows[3] = {e0, e1, e2};
    for (int k = 0; k < 3; ++k)
      for (int offset = -2; offset <= 2; ++offset)
        if (Self::kWeights[k][offset + 2] != 0) rows[k][offset * d] += Self::kWeights[k][offset + 2] * error;
  }

 protected:
  T5by3Kernel(int rowWidth, TColorLookup& lookup) : T5by3Ditherer(rowWidth, lookup, Self::kDivisor) {}
};

// Stucki, divisor 42.
class TStuckiDitherer final : public T5by3Kernel<TStuckiDitherer> {
 public:
  TStuckiDitherer(int rowWidth, TColorLookup& lookup) : T5by3Kernel(rowWidth, lookup) {}
  static constexpr int32_t kDivisor = 42;
  static constexpr int32_t kWeights[3][5] = {{0, 0, 0, 8, 4}, {2, 4, 8, 4, 2}, {1, 2, 4, 2, 1}};
};

// Sierra, divisor 32.
class TSierraDitherer final : public T5by3Kernel<TSierraDitherer> {
 public:
  TSierraDitherer(int rowWidth, TColorLookup& lookup) : T5by3Kernel(rowWidth, lookup) {}
  static constexpr int32_t kDivisor = 32;
  static constexpr int32_t kWeights[3][5] = {{0, 0, 0, 5, 3}, {2, 4, 5, 4, 2}, {0, 2, 3, 2, 0}};
};

// Jarvis, Judice and Ninke, divisor 48.
class TJaJuNiDitherer final : public T5by3Kernel<TJaJuNiDitherer> {
 public:
  TJaJuNiDitherer(int rowWidth, TColorLookup& lookup) : T5by3Kernel(rowWidth, lookup) {}
  static constexpr int32_t kDivisor = 48;
  static constexpr int32_t kWeights[3][5] = {{0, 0, 0, 7, 5}, {3, 5, 7, 5, 3}, {1, 3, 5, 3, 1}};
};

// Stevenson and Arce, divisor 200, over the current and the next three rows,
// 7 entries wide (Width + 6 entries, column c at c + 3):
//   .  .  .  *  .  32  .  /  12 . 26 . 30 . 16  /  . 12 . 26 . 12 .  /  5 . 12 . 12 . 5
class TSteveArcheDitherer final : public TDitherEngine {
 public:
  TSteveArcheDitherer(int rowWidth, TColorLookup& lookup);
  uint8_t MapPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g, uint8_t& b) override;
  void StartNextRow() override;
  template <class Lookup>
  uint8_t MapPixelWith(Lookup& lookup, uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g, uint8_t& b);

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
  template <class Lookup>
  uint8_t MapPixelWith(Lookup& lookup, uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g, uint8_t& b);

 private:
  std::vector<int32_t> rows_[3][2];  // [channel][current, next]
  int position_ = 2;
  int32_t d2_ = 2;
};

// One row as the reduction loop maps it: MapPixel at every column while
// CurrentColumn lies inside the row, reading pixel c at bgr + 3c (blue,
// green, red) and storing its index at dest[c]. StartNextRow is left to the
// caller. For the mappers and lookups above, the per-pixel calls are bound
// at compile time; others go through MapPixel.
void MapRow(TDitherEngine& mapper, const uint8_t* bgr, uint8_t* dest);
