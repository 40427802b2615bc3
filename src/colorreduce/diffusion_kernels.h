#pragma once
// The error-diffusion kernels by their weights, for every mapper that
// spreads errors: the integer ditherers and the best reduction's remap.

#include <algorithm>
#include <cstdint>

#include "colorreduce/reduction.h"

// A kernel: weights[row][3 + offset] of an error go to the entry offset
// steps ahead in the scan direction (behind when negative), in the current
// row (row 0) and the rows below it; they add up to the divisor.
struct TKernelWeights {
  int32_t divisor;
  int32_t weights[4][7];
  // Column c of a row lies at entry c + offset[0] going right and at
  // c + offset[1] going left.
  int offset[2];
  // Floyd-Steinberg keeps the row below in the current row's own entries:
  // a pixel whose error is not 0 overwrites its entry with weights[1][3]
  // times that error plus the running shares of the two erring pixels before
  // it in the row (weights[1][4] times the previous one's error plus
  // weights[1][5] times the one before that). A pixel without error leaves
  // its entry, which an earlier row wrote, and the running shares alone.
  bool overwrites;

  // The largest distance from the pixel that any weight reaches.
  constexpr int Reach() const {
    int reach = 0;
    for (const auto& row : weights)
      for (int o = -3; o <= 3; ++o)
        if (row[3 + o] != 0) reach = std::max(reach, o < 0 ? -o : o);
    return reach;
  }
  // The current row and the rows below it that take a share.
  constexpr int Rows() const {
    int rows = 0;
    for (int k = 0; k < 4; ++k)
      for (int32_t weight : weights[k])
        if (weight != 0) rows = k + 1;
    return rows;
  }
  constexpr bool Valid() const {
    int32_t sum = 0;
    for (const auto& row : weights)
      for (int32_t weight : row) sum += weight;
    // Ahead in the current row the weights reach two pixels at most.
    for (int o = -3; o <= 3; ++o)
      if (weights[0][3 + o] != 0 && o != 1 && o != 2) return false;
    return sum == divisor;
  }
};

inline constexpr TKernelWeights kFloydSteinberg{16, {{0, 0, 0, 0, 7, 0, 0}, {0, 0, 0, 3, 5, 1, 0}}, {0, 2}, true};
inline constexpr TKernelWeights kStucki{
    42, {{0, 0, 0, 0, 8, 4, 0}, {0, 2, 4, 8, 4, 2, 0}, {0, 1, 2, 4, 2, 1, 0}}, {2, 2}, false};
inline constexpr TKernelWeights kSierra{
    32, {{0, 0, 0, 0, 5, 3, 0}, {0, 2, 4, 5, 4, 2, 0}, {0, 0, 2, 3, 2, 0, 0}}, {2, 2}, false};
inline constexpr TKernelWeights kJaJuNi{
    48, {{0, 0, 0, 0, 7, 5, 0}, {0, 3, 5, 7, 5, 3, 0}, {0, 1, 3, 5, 3, 1, 0}}, {2, 2}, false};
inline constexpr TKernelWeights kSteveArche{
    200,
    {{0, 0, 0, 0, 0, 32, 0}, {12, 0, 26, 0, 30, 0, 16}, {0, 12, 0, 26, 0, 12, 0}, {5, 0, 12, 0, 12, 0, 5}},
    {3, 3},
    false};
inline constexpr TKernelWeights kBurkes{32, {{0, 0, 0, 0, 8, 4, 0}, {0, 2, 4, 8, 4, 2, 0}}, {2, 2}, false};

// The kernel of a dither kind; none for dkClosest and unknown kinds.
inline const TKernelWeights* KernelWeightsOf(TDitherKind kind) {
  switch (kind) {
    case dkFloydSteinberg: return &kFloydSteinberg;
    case dkStucki: return &kStucki;
    case dkSierra: return &kSierra;
    case dkJaJuNi: return &kJaJuNi;
    case dkSteveArche: return &kSteveArche;
    case dkBurkes: return &kBurkes;
    default: return nullptr;
  }
}
