#include "colorreduce/ditherers.h"

#include <algorithm>
#include <array>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace {

constexpr int32_t Clamp(int32_t value) { return value < 0 ? 0 : (value > 255 ? 255 : value); }

// The web-safe lookup of one channel, clamping included: the level (0 to 5),
// the error left (value - 51 * level) and 7 times it, Floyd-Steinberg's
// carry. Errors of this lookup lie in -3 .. 47, so the corrected values of
// error diffusion stay within -3 .. 302. The table covers -512 .. 511, a
// value v at v mod 1024, so that no value can read outside it.
struct WebSafeStep {
  int16_t carry;
  int8_t error;
  uint8_t level;
};
constexpr int kWebSafeSpan = 1024;
constexpr auto kWebSafeSteps = [] {
  std::array<WebSafeStep, kWebSafeSpan> steps{};
  for (int i = 0; i < kWebSafeSpan; ++i) {
    const int value = Clamp(i < kWebSafeSpan / 2 ? i : i - kWebSafeSpan);
    const int level = (value + 3) / 51;
    const int error = value - 51 * level;
    steps[static_cast<size_t>(i)] = {static_cast<int16_t>(7 * error), static_cast<int8_t>(error),
                                     static_cast<uint8_t>(level)};
  }
  return steps;
}();

inline const WebSafeStep& WebSafe(int32_t value) {
  return kWebSafeSteps[static_cast<unsigned>(value) & (kWebSafeSpan - 1)];
}

size_t Entries(int rowWidth, int spare) { return static_cast<size_t>(std::max(rowWidth, 0) + spare); }

}  // namespace

// --- Floyd-Steinberg ---

TFloydSteinbergDitherer::TFloydSteinbergDitherer(int rowWidth, TColorLookup& lookup)
    : TDitherEngine(rowWidth, lookup), errors_(3 * Entries(rowWidth, 2), 0) {
  state_.errors = errors_.data();
  state_.position = 0;
}

template <class Lookup>
uint8_t TFloydSteinbergDitherer::Pixel(State& s, int step, Lookup& lookup, uint8_t red, uint8_t green, uint8_t blue,
                                       uint8_t chosen[3]) {
  const int p = s.position;
  const int32_t input[3] = {red, green, blue};
  int32_t corrected[3];
  for (int ch = 0; ch < 3; ++ch) {
    // The carry holds 7 * the previous pixel's error; it becomes the
    // corrected value and then this pixel's own carry.
    s.carry[ch] = Clamp(input[ch] + (s.errors[3 * p + ch] + s.carry[ch] + 8) / 16);
    corrected[ch] = s.carry[ch];
  }
  const uint8_t index = lookup.MapColor(static_cast<uint8_t>(corrected[0]), static_cast<uint8_t>(corrected[1]),
                                        static_cast<uint8_t>(corrected[2]), chosen[0], chosen[1], chosen[2]);
  for (int ch = 0; ch < 3; ++ch) {
    const int32_t error = corrected[ch] - chosen[ch];
    if (error != 0) {
      s.errors[3 * p + ch] = s.belowPrevious[ch] + 3 * error;
      s.belowPrevious[ch] = s.below[ch] + 5 * error;
      s.below[ch] = error;
      s.carry[ch] = 7 * error;
    } else {
      s.carry[ch] = 0;
    }
  }
  s.position = p + step;
  return index;
}

template <class Lookup>
uint8_t TFloydSteinbergDitherer::MapPixelWith(Lookup& lookup, uint8_t red, uint8_t green, uint8_t blue, uint8_t& r,
                                              uint8_t& g, uint8_t& b) {
  if (!InsideRow()) return TDitherEngine::MapPixelWith(lookup, red, green, blue, r, g, b);
  State s = state_;
  uint8_t chosen[3];
  const uint8_t index = Pixel(s, scanStep_, lookup, red, green, blue, chosen);
  state_ = s;
  StepColumn();
  r = chosen[0];
  g = chosen[1];
  b = chosen[2];
  return index;
}

template <class Lookup>
void TFloydSteinbergDitherer::MapRowWith(Lookup& lookup, const uint8_t* bgr, uint8_t* dest) {
  if constexpr (std::is_same_v<Lookup, TNetscapeColorLookup>) {
    MapWebSafeRow(bgr, dest);
    return;
  }
  State s = state_;
  const int step = scanStep_;
  const auto width = static_cast<unsigned>(rowWidth_);
  int column = currentColumn_;
  uint8_t chosen[3];
  for (; static_cast<unsigned>(column) < width; column += step) {
    const uint8_t* pixel = bgr + 3 * static_cast<size_t>(column);
    dest[column] = Pixel(s, step, lookup, pixel[2], pixel[1], pixel[0], chosen);
  }
  state_ = s;
  currentColumn_ = column;
}

// The row loop for the web-safe lookup, the commonest reduction: what Pixel
// does, with the lookup and the clamping taken from one table and the
// updates for a zero error done by selects.
void TFloydSteinbergDitherer::MapWebSafeRow(const uint8_t* bgr, uint8_t* dest) {
  State s = state_;
  const int step = scanStep_;
  const auto width = static_cast<unsigned>(rowWidth_);
  int column = currentColumn_;
  int p = s.position;
  for (; static_cast<unsigned>(column) < width; column += step) {
    const uint8_t* pixel = bgr + 3 * static_cast<size_t>(column);
    const int32_t input[3] = {pixel[2], pixel[1], pixel[0]};
    unsigned level[3];
    int32_t error[3];
    int32_t entry[3];
    int32_t carry[3];
    for (int ch = 0; ch < 3; ++ch) {
      entry[ch] = s.errors[3 * p + ch];
      const WebSafeStep& chosen = WebSafe(input[ch] + (entry[ch] + 8 + s.carry[ch]) / 16);
      level[ch] = chosen.level;
      error[ch] = chosen.error;
      carry[ch] = chosen.carry;
    }
    dest[column] = static_cast<uint8_t>(36 * level[0] + 6 * level[1] + level[2]);
    for (int ch = 0; ch < 3; ++ch) {
      // An error of 0 leaves the entry and the sums as they are.
      const int32_t e = error[ch];
      const int32_t spread[3] = {s.belowPrevious[ch] + 3 * e, s.below[ch] + 5 * e, e};
      s.errors[3 * p + ch] = e != 0 ? spread[0] : entry[ch];
      s.belowPrevious[ch] = e != 0 ? spread[1] : s.belowPrevious[ch];
      s.below[ch] = e != 0 ? spread[2] : s.below[ch];
      s.carry[ch] = carry[ch];
    }
    p += step;
  }
  s.position = p;
  state_ = s;
  currentColumn_ = column;
}

uint8_t TFloydSteinbergDitherer::MapPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g,
                                          uint8_t& b) {
  return MapPixelWith(paletteLookup_, red, green, blue, r, g, b);
}

void TFloydSteinbergDitherer::StartNextRow() {
  // The position is one entry past the row's last pixel.
  for (int ch = 0; ch < 3; ++ch) {
    state_.errors[3 * state_.position + ch] = state_.belowPrevious[ch];
    state_.carry[ch] = 0;
    state_.below[ch] = 0;
    state_.belowPrevious[ch] = 0;
  }
  TDitherEngine::StartNextRow();
  state_.position = scanStep_ == 1 ? 0 : rowWidth_ + 1;
}

// --- 5 by 3 kernels ---

T5by3Ditherer::T5by3Ditherer(int rowWidth, TColorLookup& lookup, int divisor)
    : TDitherEngine(rowWidth, lookup), divisor_(divisor) {
  for (int ch = 0; ch < 3; ++ch)
    for (int k = 0; k < 3; ++k) {
      rows_[ch][k].assign(Entries(rowWidth, 4), 0);
      state_.rows[ch][k] = rows_[ch][k].data();
    }
  state_.position = 2;
}

template <class Kernel, class Lookup>
uint8_t T5by3Ditherer::Pixel(State& s, int d, int D, Lookup& lookup, uint8_t red, uint8_t green, uint8_t blue,
                             uint8_t chosen[3]) {
  const int p = s.position;
  const int32_t input[3] = {red, green, blue};
  const int32_t divisor = divisor_;
  int32_t corrected[3];
  for (int ch = 0; ch < 3; ++ch) corrected[ch] = Clamp(input[ch] + (s.rows[ch][0][p] + divisor / 2) / divisor);
  const uint8_t index = lookup.MapColor(static_cast<uint8_t>(corrected[0]), static_cast<uint8_t>(corrected[1]),
                                        static_cast<uint8_t>(corrected[2]), chosen[0], chosen[1], chosen[2]);
  for (int ch = 0; ch < 3; ++ch)
    static_cast<Kernel&>(*this).SpreadWith(s.rows[ch][0] + p, s.rows[ch][1] + p, corrected[ch] - chosen[ch],
                                           s.rows[ch][2] + p, d, D);
  s.position = p + d;
  return index;
}

template <class Kernel, class Lookup>
uint8_t T5by3Ditherer::MapPixelAs(Lookup& lookup, uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g,
                                  uint8_t& b) {
  if (!InsideRow()) return TDitherEngine::MapPixelWith(lookup, red, green, blue, r, g, b);
  uint8_t chosen[3];
  const uint8_t index = Pixel<Kernel>(state_, scanStep_, d2_, lookup, red, green, blue, chosen);
  StepColumn();
  r = chosen[0];
  g = chosen[1];
  b = chosen[2];
  return index;
}

// The row loop gives what MapPixel gives pixel by pixel; only the order of
// the additions differs. The current row's entries ahead of the pixel are
// read only by the pixel at that entry, and the row is cleared at its end:
// what the row's own pixels add to them is carried in registers instead of
// memory (and handed over at the end, as pixel by pixel would have left
// it). An entry of the next two rows takes what five neighbouring pixels
// spread to it; those sums are gathered as the row goes and added to the
// entry once, when the last of the five has been mapped.
template <class Kernel, class Lookup>
void T5by3Ditherer::MapRowAs(Lookup& lookup, const uint8_t* bgr, uint8_t* dest) {
  if (scanStep_ == 1) {
    MapRowStepping<Kernel, 1>(lookup, bgr, dest);
  } else {
    MapRowStepping<Kernel, -1>(lookup, bgr, dest);
  }
}

template <class Kernel, int d, class Lookup>
void T5by3Ditherer::MapRowStepping(Lookup& lookup, const uint8_t* bgr, uint8_t* dest) {
  constexpr auto& w = Kernel::kWeights;
  constexpr int32_t divisor = Kernel::kDivisor;
  const auto width = static_cast<unsigned>(rowWidth_);
  int column = currentColumn_;
  int p = state_.position;
  int32_t* rows[3][3];
  for (int ch = 0; ch < 3; ++ch)
    for (int k = 0; k < 3; ++k) rows[ch][k] = state_.rows[ch][k];
  // Per channel: what this row added to current-row entries p and p + d.
  int32_t ahead[3][2] = {};
  // Per channel and following row: what this row's pixels so far spread to
  // entries p - 2d, p - d, p and p + d.
  int32_t gathered[3][2][4] = {};
  uint8_t chosen[3];
  for (; static_cast<unsigned>(column) < width; column += d) {
    const uint8_t* pixel = bgr + 3 * static_cast<size_t>(column);
    const int32_t input[3] = {pixel[2], pixel[1], pixel[0]};
    int32_t errors[3];
    if constexpr (std::is_same_v<Lookup, TNetscapeColorLookup>) {
      // The lookup and the clamping from one table, as in Floyd-Steinberg.
      unsigned level[3];
      for (int ch = 0; ch < 3; ++ch) {
        const WebSafeStep& step = WebSafe(input[ch] + (rows[ch][0][p] + ahead[ch][0] + divisor / 2) / divisor);
        level[ch] = step.level;
        errors[ch] = step.error;
      }
      dest[column] = static_cast<uint8_t>(36 * level[0] + 6 * level[1] + level[2]);
    } else {
      int32_t corrected[3];
      for (int ch = 0; ch < 3; ++ch)
        corrected[ch] = Clamp(input[ch] + (rows[ch][0][p] + ahead[ch][0] + divisor / 2) / divisor);
      dest[column] = lookup.MapColor(static_cast<uint8_t>(corrected[0]), static_cast<uint8_t>(corrected[1]),
                                     static_cast<uint8_t>(corrected[2]), chosen[0], chosen[1], chosen[2]);
      for (int ch = 0; ch < 3; ++ch) errors[ch] = corrected[ch] - chosen[ch];
    }
    // An error of 0 adds nothing: no need to tell it apart.
    for (int ch = 0; ch < 3; ++ch) {
      const int32_t error = errors[ch];
      ahead[ch][0] = ahead[ch][1] + w[0][3] * error;
      ahead[ch][1] = w[0][4] * error;
      for (int k = 0; k < 2; ++k) {
        const auto& weights = w[k + 1];
        int32_t* sums = gathered[ch][k];
        rows[ch][k + 1][p - 2 * d] += sums[0] + weights[0] * error;
        sums[0] = sums[1] + weights[1] * error;
        sums[1] = sums[2] + weights[2] * error;
        sums[2] = sums[3] + weights[3] * error;
        sums[3] = weights[4] * error;
      }
    }
    p += d;
  }
  // Pixel by pixel would have left these in the rows.
  for (int ch = 0; ch < 3; ++ch) {
    rows[ch][0][p] += ahead[ch][0];
    rows[ch][0][p + d] += ahead[ch][1];
    for (int k = 0; k < 2; ++k)
      for (int i = 0; i < 4; ++i) rows[ch][k + 1][p + (i - 2) * d] += gathered[ch][k][i];
  }
  state_.position = p;
  currentColumn_ = column;
}

uint8_t T5by3Ditherer::MapPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g, uint8_t& b) {
  return MapPixelAs<T5by3Ditherer>(paletteLookup_, red, green, blue, r, g, b);
}

void T5by3Ditherer::StartNextRow() {
  for (int ch = 0; ch < 3; ++ch) {
    auto& channel = rows_[ch];
    std::fill(channel[0].begin(), channel[0].end(), 0);
    std::swap(channel[0], channel[1]);  // current := next
    std::swap(channel[1], channel[2]);  // next := after next, after next := the cleared row
    for (int k = 0; k < 3; ++k) state_.rows[ch][k] = channel[k].data();
  }
  TDitherEngine::StartNextRow();
  d2_ = 2 * scanStep_;
  state_.position = scanStep_ == 1 ? 2 : rowWidth_ + 1;
}

// --- Stevenson-Arce ---

TSteveArcheDitherer::TSteveArcheDitherer(int rowWidth, TColorLookup& lookup) : TDitherEngine(rowWidth, lookup) {
  for (auto& channel : rows_)
    for (auto& row : channel) row.assign(Entries(rowWidth, 6), 0);
}

template <class Lookup>
uint8_t TSteveArcheDitherer::MapPixelWith(Lookup& lookup, uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g,
                         uint8_t& b) {
  if (!InsideRow()) return TDitherEngine::MapPixelWith(lookup, red, green, blue, r, g, b);
  const size_t p = static_cast<size_t>(position_);
  const int32_t input[3] = {red, green, blue};
  int32_t corrected[3];
  for (int ch = 0; ch < 3; ++ch) corrected[ch] = Clamp(input[ch] + (rows_[ch][0][p] + 100) / 200);
  uint8_t chosen[3];
  const uint8_t index =
      TDitherEngine::MapPixelWith(lookup, static_cast<uint8_t>(corrected[0]), static_cast<uint8_t>(corrected[1]),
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

uint8_t TSteveArcheDitherer::MapPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g, uint8_t& b) {
  return MapPixelWith(paletteLookup_, red, green, blue, r, g, b);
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

template <class Lookup>
uint8_t TBurkesDitherer::MapPixelWith(Lookup& lookup, uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g,
                         uint8_t& b) {
  if (!InsideRow()) return TDitherEngine::MapPixelWith(lookup, red, green, blue, r, g, b);
  const size_t p = static_cast<size_t>(position_);
  const int32_t input[3] = {red, green, blue};
  int32_t corrected[3];
  for (int ch = 0; ch < 3; ++ch) corrected[ch] = Clamp(input[ch] + (rows_[ch][0][p] + 16) / 32);
  uint8_t chosen[3];
  const uint8_t index =
      TDitherEngine::MapPixelWith(lookup, static_cast<uint8_t>(corrected[0]), static_cast<uint8_t>(corrected[1]),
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

uint8_t TBurkesDitherer::MapPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g, uint8_t& b) {
  return MapPixelWith(paletteLookup_, red, green, blue, r, g, b);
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

// --- Row mapping ---

namespace {

using RowFunction = void (*)(TDitherEngine&, const uint8_t*, uint8_t*);

template <class Mapper, class Lookup>
void MapRowAs(TDitherEngine& engine, const uint8_t* bgr, uint8_t* dest) {
  auto& mapper = static_cast<Mapper&>(engine);
  auto& lookup = static_cast<Lookup&>(engine.PaletteLookup());
  if constexpr (std::is_same_v<Mapper, TDitherEngine>) {
    mapper.MapPlainRow(lookup, bgr, dest);
    return;
  } else if constexpr (requires { mapper.MapRowWith(lookup, bgr, dest); }) {
    mapper.MapRowWith(lookup, bgr, dest);
    return;
  }
  uint8_t r, g, b;
  for (int c = mapper.CurrentColumn(); c >= 0 && c < mapper.RowWidth(); c = mapper.CurrentColumn()) {
    const uint8_t* pixel = bgr + 3 * static_cast<size_t>(c);
    dest[c] = mapper.MapPixelWith(lookup, pixel[2], pixel[1], pixel[0], r, g, b);
  }
}

void MapRowVirtual(TDitherEngine& mapper, const uint8_t* bgr, uint8_t* dest) {
  uint8_t r, g, b;
  for (int c = mapper.CurrentColumn(); c >= 0 && c < mapper.RowWidth(); c = mapper.CurrentColumn()) {
    const uint8_t* pixel = bgr + 3 * static_cast<size_t>(c);
    dest[c] = mapper.MapPixel(pixel[2], pixel[1], pixel[0], r, g, b);
  }
}

template <class Mapper>
RowFunction ForLookup(const TColorLookup& lookup) {
  const std::type_info& type = typeid(lookup);
  if (type == typeid(TNetscapeColorLookup)) return MapRowAs<Mapper, TNetscapeColorLookup>;
  if (type == typeid(TFastColorLookup)) return MapRowAs<Mapper, TFastColorLookup>;
  if (type == typeid(TGrayScaleLookup)) return MapRowAs<Mapper, TGrayScaleLookup>;
  if (type == typeid(TMonochromeLookup)) return MapRowAs<Mapper, TMonochromeLookup>;
  return MapRowAs<Mapper, TColorLookup>;
}

RowFunction ForMapper(const TDitherEngine& mapper) {
  const std::type_info& type = typeid(mapper);
  const TColorLookup& lookup = mapper.PaletteLookup();
  if (type == typeid(TDitherEngine)) return ForLookup<TDitherEngine>(lookup);
  if (type == typeid(TFloydSteinbergDitherer)) return ForLookup<TFloydSteinbergDitherer>(lookup);
  if (type == typeid(TStuckiDitherer)) return ForLookup<TStuckiDitherer>(lookup);
  if (type == typeid(TSierraDitherer)) return ForLookup<TSierraDitherer>(lookup);
  if (type == typeid(TJaJuNiDitherer)) return ForLookup<TJaJuNiDitherer>(lookup);
  if (type == typeid(TSteveArcheDitherer)) return ForLookup<TSteveArcheDitherer>(lookup);
  if (type == typeid(TBurkesDitherer)) return ForLookup<TBurkesDitherer>(lookup);
  return MapRowVirtual;
}

}  // namespace

void MapRow(TDitherEngine& mapper, const uint8_t* bgr, uint8_t* dest) { ForMapper(mapper)(mapper, bgr, dest); }
