#include "colorreduce/ditherers.h"

#include <algorithm>
#include <utility>

namespace {

int32_t Clamp(int32_t value) { return value < 0 ? 0 : (value > 255 ? 255 : value); }

size_t Entries(int rowWidth, int spare) { return static_cast<size_t>(std::max(rowWidth, 0) + spare); }

}  // namespace

// --- Floyd-Steinberg ---

TFloydSteinbergDitherer::TFloydSteinbergDitherer(int rowWidth, TColorLookup& lookup)
    : TDitherEngine(rowWidth, lookup) {
  for (Channel& channel : channels_) channel.errors.assign(Entries(rowWidth, 2), 0);
}

uint8_t TFloydSteinbergDitherer::MapPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g,
                                          uint8_t& b) {
  if (!InsideRow()) return TDitherEngine::MapPixel(red, green, blue, r, g, b);
  const size_t p = static_cast<size_t>(position_);
  const int32_t input[3] = {red, green, blue};
  int32_t corrected[3];
  for (int ch = 0; ch < 3; ++ch) {
    Channel& c = channels_[ch];
    // The carry holds 7 * the previous pixel's error; it becomes the
    // corrected value and then this pixel's own carry.
    c.carry = Clamp(input[ch] + (c.errors[p] + c.carry + 8) / 16);
    corrected[ch] = c.carry;
  }
  uint8_t chosen[3];
  const uint8_t index = TDitherEngine::MapPixel(static_cast<uint8_t>(corrected[0]), static_cast<uint8_t>(corrected[1]),
                                                static_cast<uint8_t>(corrected[2]), chosen[0], chosen[1], chosen[2]);
  for (int ch = 0; ch < 3; ++ch) {
    Channel& c = channels_[ch];
    const int32_t error = corrected[ch] - chosen[ch];
    if (error != 0) {
      c.errors[p] = c.belowPrevious + 3 * error;
      c.belowPrevious = c.below + 5 * error;
      c.below = error;
      c.carry = 7 * error;
    } else {
      c.carry = 0;
    }
  }
  r = chosen[0];
  g = chosen[1];
  b = chosen[2];
  position_ += scanStep_;
  return index;
}

void TFloydSteinbergDitherer::StartNextRow() {
  // position_ is one entry past the row's last pixel.
  for (Channel& c : channels_) {
    c.errors[static_cast<size_t>(position_)] = c.belowPrevious;
    c.carry = 0;
    c.below = 0;
    c.belowPrevious = 0;
  }
  TDitherEngine::StartNextRow();
  position_ = scanStep_ == 1 ? 0 : rowWidth_ + 1;
}

// --- 5 by 3 kernels ---

T5by3Ditherer::T5by3Ditherer(int rowWidth, TColorLookup& lookup, int divisor)
    : TDitherEngine(rowWidth, lookup), divisor_(divisor) {
  for (auto& channel : rows_)
    for (auto& row : channel) row.assign(Entries(rowWidth, 4), 0);
}

uint8_t T5by3Ditherer::MapPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g, uint8_t& b) {
  if (!InsideRow()) return TDitherEngine::MapPixel(red, green, blue, r, g, b);
  const size_t p = static_cast<size_t>(position_);
  const int32_t input[3] = {red, green, blue};
  int32_t corrected[3];
  for (int ch = 0; ch < 3; ++ch) corrected[ch] = Clamp(input[ch] + (rows_[ch][0][p] + divisor_ / 2) / divisor_);
  uint8_t chosen[3];
  const uint8_t index = TDitherEngine::MapPixel(static_cast<uint8_t>(corrected[0]), static_cast<uint8_t>(corrected[1]),
                                                static_cast<uint8_t>(corrected[2]), chosen[0], chosen[1], chosen[2]);
  for (int ch = 0; ch < 3; ++ch)
    SpreadError(&rows_[ch][0][p], &rows_[ch][1][p], corrected[ch] - chosen[ch], &rows_[ch][2][p]);
  r = chosen[0];
  g = chosen[1];
  b = chosen[2];
  position_ += scanStep_;
  return index;
}

void T5by3Ditherer::StartNextRow() {
  for (auto& channel : rows_) {
    std::fill(channel[0].begin(), channel[0].end(), 0);
    std::swap(channel[0], channel[1]);  // current := next
    std::swap(channel[1], channel[2]);  // next := after next, after next := the cleared row
  }
  TDitherEngine::StartNextRow();
  d2_ = 2 * scanStep_;
  position_ = scanStep_ == 1 ? 2 : rowWidth_ + 1;
}

void TStuckiDitherer::SpreadError(int32_t* e0, int32_t* e1, int32_t error, int32_t* e2) {
  if (error == 0) return;
  const int d = scanStep_;
  const int D = d2_;
  e0[d] += 8 * error;
  e0[D] += 4 * error;
  e1[-D] += 2 * error;
  e1[-d] += 4 * error;
  e1[0] += 8 * error;
  e1[d] += 4 * error;
  e1[D] += 2 * error;
  e2[-D] += error;
  e2[-d] += 2 * error;
  e2[0] += 4 * error;
  e2[d] += 2 * error;
  e2[D] += error;
}

void TSierraDitherer::SpreadError(int32_t* e0, int32_t* e1, int32_t error, int32_t* e2) {
  if (error == 0) return;
  const int d = scanStep_;
  const int D = d2_;
  e0[d] += 5 * error;
  e0[D] += 3 * error;
  e1[-D] += 2 * error;
  e1[-d] += 4 * error;
  e1[0] += 5 * error;
  e1[d] += 4 * error;
  e1[D] += 2 * error;
  e2[-d] += 2 * error;
  e2[0] += 3 * error;
  e2[d] += 2 * error;
}

void TJaJuNiDitherer::SpreadError(int32_t* e0, int32_t* e1, int32_t error, int32_t* e2) {
  if (error == 0) return;
  const int d = scanStep_;
  const int D = d2_;
  e0[d] += 7 * error;
  e0[D] += 5 * error;
  e1[-D] += 3 * error;
  e1[-d] += 5 * error;
  e1[0] += 7 * error;
  e1[d] += 5 * error;
  e1[D] += 3 * error;
  e2[-D] += error;
  e2[-d] += 3 * error;
  e2[0] += 5 * error;
  e2[d] += 3 * error;
  e2[D] += error;
}

// --- Stevenson-Arce ---

TSteveArcheDitherer::TSteveArcheDitherer(int rowWidth, TColorLookup& lookup) : TDitherEngine(rowWidth, lookup) {
  for (auto& channel : rows_)
    for (auto& row : channel) row.assign(Entries(rowWidth, 6), 0);
}

uint8_t TSteveArcheDitherer::MapPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g,
                                      uint8_t& b) {
  if (!InsideRow()) return TDitherEngine::MapPixel(red, green, blue, r, g, b);
  const size_t p = static_cast<size_t>(position_);
  const int32_t input[3] = {red, green, blue};
  int32_t corrected[3];
  for (int ch = 0; ch < 3; ++ch) corrected[ch] = Clamp(input[ch] + (rows_[ch][0][p] + 100) / 200);
  uint8_t chosen[3];
  const uint8_t index = TDitherEngine::MapPixel(static_cast<uint8_t>(corrected[0]), static_cast<uint8_t>(corrected[1]),
                                                static_cast<uint8_t>(corrected[2]), chosen[0], chosen[1], chosen[2]);
  const int d = scanStep_;
  const int D = d2_;
  const int D3 = d3_;
  for (int ch = 0; ch < 3; ++ch) {
    const int32_t error = corrected[ch] - chosen[ch];
    if (error == 0) continue;
    int32_t* e0 = &rows_[ch][0][p];
    int32_t* e1 = &rows_[ch][1][p];
    int32_t* e2 = &rows_[ch][2][p];
    int32_t* e3 = &rows_[ch][3][p];
    e0[D] += 32 * error;
    e1[-D3] += 12 * error;
    e1[-d] += 26 * error;
    e1[d] += 30 * error;
    e1[D3] += 16 * error;
    e2[-D] += 12 * error;
    e2[0] += 26 * error;
    e2[D] += 12 * error;
    e3[-D3] += 5 * error;
    e3[-d] += 12 * error;
    e3[d] += 12 * error;
    e3[D3] += 5 * error;
  }
  r = chosen[0];
  g = chosen[1];
  b = chosen[2];
  position_ += scanStep_;
  return index;
}

void TSteveArcheDitherer::StartNextRow() {
  for (auto& channel : rows_) {
    std::fill(channel[0].begin(), channel[0].end(), 0);
    std::swap(channel[0], channel[1]);
    std::swap(channel[1], channel[2]);
    std::swap(channel[2], channel[3]);  // the cleared row comes last
  }
  TDitherEngine::StartNextRow();
  d2_ = 2 * scanStep_;
  d3_ = 3 * scanStep_;
  position_ = scanStep_ == 1 ? 3 : rowWidth_ + 2;
}

// --- Burkes ---

TBurkesDitherer::TBurkesDitherer(int rowWidth, TColorLookup& lookup) : TDitherEngine(rowWidth, lookup) {
  for (auto& channel : rows_)
    for (auto& row : channel) row.assign(Entries(rowWidth, 4), 0);
}

uint8_t TBurkesDitherer::MapPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g, uint8_t& b) {
  if (!InsideRow()) return TDitherEngine::MapPixel(red, green, blue, r, g, b);
  const size_t p = static_cast<size_t>(position_);
  const int32_t input[3] = {red, green, blue};
  int32_t corrected[3];
  for (int ch = 0; ch < 3; ++ch) corrected[ch] = Clamp(input[ch] + (rows_[ch][0][p] + 16) / 32);
  uint8_t chosen[3];
  const uint8_t index = TDitherEngine::MapPixel(static_cast<uint8_t>(corrected[0]), static_cast<uint8_t>(corrected[1]),
                                                static_cast<uint8_t>(corrected[2]), chosen[0], chosen[1], chosen[2]);
  const int d = scanStep_;
  const int D = d2_;
  for (int ch = 0; ch < 3; ++ch) {
    const int32_t error = corrected[ch] - chosen[ch];
    if (error == 0) continue;
    int32_t* e0 = &rows_[ch][0][p];
    int32_t* e1 = &rows_[ch][1][p];
    e0[d] += 8 * error;
    e0[D] += 4 * error;
    e1[-D] += 2 * error;
    e1[-d] += 4 * error;
    e1[0] += 8 * error;
    e1[d] += 4 * error;
    e1[D] += 2 * error;
  }
  r = chosen[0];
  g = chosen[1];
  b = chosen[2];
  position_ += scanStep_;
  return index;
}

void TBurkesDitherer::StartNextRow() {
  for (auto& channel : rows_) {
    std::fill(channel[0].begin(), channel[0].end(), 0);
    std::swap(channel[0], channel[1]);
  }
  TDitherEngine::StartNextRow();
  d2_ = 2 * scanStep_;
  position_ = scanStep_ == 1 ? 2 : rowWidth_ + 1;
}
