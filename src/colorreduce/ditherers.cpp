#include "colorreduce/ditherers.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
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

constexpr const WebSafeStep& WebSafe(int32_t value) {
  return kWebSafeSteps[static_cast<unsigned>(value) & (kWebSafeSpan - 1)];
}

// The web-safe lookup of one channel for a 5 by 3 kernel, with what the
// error adds to the next pixel's sum. Dividing a sum by the kernel's divisor
// costs a chain of multiplication, shifts and sign fix-up between one
// pixel's lookup and the next one's; here the sum is scaled by kFactor (just
// above 2^kShift / divisor) and the table holds the error's share times
// kFactor too, so that only an addition, two shifts and two more additions
// lie between the lookups.
template <class Kernel>
struct WebSafe5by3Steps {
  static constexpr int kShift = 22;
  static constexpr uint32_t kFactor = (uint32_t{1} << kShift) / Kernel::kDivisor + 1;
  // The truncated quotient of a sum, plus kZero, from its scaled value
  // (modulo 2^32) plus 2^31: floor(scaled / 2^kShift) is the quotient for a
  // sum of 0 or more and one less for a negative one. Unsigned, so that
  // whatever the sum, the result lies in 0 .. 2^(32 - kShift) - 1 and with
  // the input added it stays inside the table.
  static constexpr uint32_t kBias = uint32_t{1} << 31;
  static constexpr int kZero = (1 << (31 - kShift)) - 1;
  static constexpr uint32_t Quotient(uint32_t biased) { return (biased >> kShift) - (biased >> 31); }
  // Exact, without overflow, for every sum that errors of -255 .. 255 give.
  static constexpr bool Exact() {
    constexpr int32_t divisor = Kernel::kDivisor;
    for (int32_t sum = -256 * divisor; sum <= 256 * divisor; ++sum)
      if (static_cast<int>(Quotient(static_cast<uint32_t>(sum) * kFactor + kBias)) - kZero != sum / divisor)
        return false;
    return int64_t{256 * divisor} * kFactor < (int64_t{1} << 31);
  }
  static_assert(Exact());

  struct Step {
    int32_t next;  // w[0][3] * error * kFactor
    int8_t error;
    uint8_t index[3];  // the level times 36, 6 and 1: its share of the index as red, green and blue
  };
  // Entry input + Quotient is value input + quotient as WebSafe has it.
  static constexpr int kEntries = (1 << (32 - kShift)) + 255;
  static constexpr auto kSteps = [] {
    std::array<Step, kEntries> steps{};
    for (int i = 0; i < kEntries; ++i) {
      const WebSafeStep& step = WebSafe(i - kZero);
      steps[static_cast<size_t>(i)] = {
          Kernel::kWeights[0][3] * static_cast<int32_t>(kFactor) * step.error,
          step.error,
          {static_cast<uint8_t>(36 * step.level), static_cast<uint8_t>(6 * step.level), step.level}};
    }
    return steps;
  }();
};

// The web-safe lookup of one channel for Floyd-Steinberg, with the carry
// the error adds to the next pixel's sum. The sum is scaled by kFactor
// (2^kShift / 16 plus 1) and the table holds the carry scaled too, so that
// only an addition and one shift lie between one pixel's lookup and the
// next one's. Shifted as unsigned, the scaled sum gives the truncated
// quotient for a sum of 0 or more, and for a negative one the quotient minus
// one plus 2^(32 - kShift): the two ranges of entries, with the input added,
// lie apart, and each entry holds the lookup of the value it stands for.
// Whatever the sum, the shifted value and the input stay inside the table.
struct WebSafeFloydSteinbergSteps {
  static constexpr int kShift = 22;
  static constexpr uint32_t kFactor = (uint32_t{1} << (kShift - 4)) + 1;
  static constexpr int kWrap = 1 << (32 - kShift);
  static constexpr uint32_t Entry(int32_t sum) { return static_cast<uint32_t>(sum) * kFactor >> kShift; }
  // The value input + quotient that entry i stands for.
  static constexpr int32_t Value(int32_t i) { return i < kWrap / 2 ? i : i - (kWrap - 1); }
  // Exact, and both ranges apart, for every sum that errors of -255 .. 255
  // give (the entry, 9 times an error, plus 8, plus the carry).
  static constexpr bool Exact() {
    for (int32_t sum = -16 * 255; sum <= 16 * 255 + 8; ++sum)
      for (int32_t input : {0, 255}) {
        const auto i = static_cast<int32_t>(Entry(sum)) + input;
        if (Value(i) != input + sum / 16 || (i < kWrap / 2) != (sum >= 0)) return false;
      }
    return int64_t{16 * 256} * kFactor < (int64_t{1} << 31);
  }
};
static_assert(WebSafeFloydSteinbergSteps::Exact());

struct WebSafeFloydSteinbergStep {
  int32_t carry;  // 7 * error * kFactor
  int8_t error;
  uint8_t index[3];  // the level times 36, 6 and 1: its share of the index as red, green and blue
};
constexpr auto kWebSafeFloydSteinbergSteps = [] {
  using Steps = WebSafeFloydSteinbergSteps;
  std::array<WebSafeFloydSteinbergStep, Steps::kWrap + 255> steps{};
  for (int i = 0; i < static_cast<int>(steps.size()); ++i) {
    const WebSafeStep& step = WebSafe(Steps::Value(i));
    steps[static_cast<size_t>(i)] = {
        step.carry * static_cast<int32_t>(Steps::kFactor),
        step.error,
        {static_cast<uint8_t>(36 * step.level), static_cast<uint8_t>(6 * step.level), step.level}};
  }
  return steps;
}();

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
// does, with the lookup, the clamping and the division taken from one table
// and the updates for a zero error done by selects. From one pixel to the
// next the lookups pass only the scaled carries; the error row's updates
// hang off them.
void TFloydSteinbergDitherer::MapWebSafeRow(const uint8_t* bgr, uint8_t* dest) {
  if (!InsideRow()) return;
  constexpr auto kFactor = static_cast<int32_t>(WebSafeFloydSteinbergSteps::kFactor);
  constexpr int kShift = WebSafeFloydSteinbergSteps::kShift;
  State s = state_;
  const int d = scanStep_;
  const int column = currentColumn_;
  // The k-th pixel mapped here is at offset k d from the first one, for the
  // picture, the indexes and the error row alike.
  const int end = d * (d == 1 ? rowWidth_ - column : column + 1);
  const uint8_t* const pixels = bgr + 3 * static_cast<ptrdiff_t>(column);
  uint8_t* const indexes = dest + column;
  int32_t* const entries = s.errors + 3 * s.position;
  int32_t carry[3];
  for (int ch = 0; ch < 3; ++ch) carry[ch] = s.carry[ch] * kFactor;
  for (int k = 0; k != end; k += d) {
    const uint8_t* pixel = pixels + 3 * k;
    const uint8_t input[3] = {pixel[2], pixel[1], pixel[0]};
    int32_t* const entry = entries + 3 * k;
    unsigned index = 0;
    for (int ch = 0; ch < 3; ++ch) {
      const int32_t old = entry[ch];
      const auto scaled = static_cast<uint32_t>((old + 8) * kFactor + carry[ch]);
      const auto& chosen = (kWebSafeFloydSteinbergSteps.data() + input[ch])[scaled >> kShift];
      index += chosen.index[ch];
      carry[ch] = chosen.carry;
      // An error of 0 leaves the entry and the sums as they are.
      const int32_t e = chosen.error;
      const int32_t spread[3] = {s.belowPrevious[ch] + 3 * e, s.below[ch] + 5 * e, e};
      entry[ch] = e != 0 ? spread[0] : old;
      s.belowPrevious[ch] = e != 0 ? spread[1] : s.belowPrevious[ch];
      s.below[ch] = e != 0 ? spread[2] : s.below[ch];
    }
    indexes[k] = static_cast<uint8_t>(index);
  }
  for (int ch = 0; ch < 3; ++ch) s.carry[ch] = carry[ch] / kFactor;
  s.position += end;
  state_ = s;
  currentColumn_ = column + end;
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
    : TDitherEngine(rowWidth, lookup),
      rowSize_(3 * Entries(rowWidth, 4)),
      rows_(3 * rowSize_, 0),
      errors_(3 * Entries(rowWidth, 8), 0),
      divisor_(divisor) {
  for (size_t k = 0; k < 3; ++k) state_.rows[k] = rows_.data() + k * rowSize_;
  state_.position = 2;
}

template <class Kernel, class Lookup>
uint8_t T5by3Ditherer::Pixel(State& s, int d, Lookup& lookup, uint8_t red, uint8_t green, uint8_t blue,
                             uint8_t chosen[3]) {
  const int p = s.position;
  const int32_t input[3] = {red, green, blue};
  const int32_t divisor = divisor_;
  int32_t* entry[3];
  for (int k = 0; k < 3; ++k) entry[k] = s.rows[k] + 3 * p;
  int32_t corrected[3];
  for (int ch = 0; ch < 3; ++ch) corrected[ch] = Clamp(input[ch] + (entry[0][ch] + divisor / 2) / divisor);
  const uint8_t index = lookup.MapColor(static_cast<uint8_t>(corrected[0]), static_cast<uint8_t>(corrected[1]),
                                        static_cast<uint8_t>(corrected[2]), chosen[0], chosen[1], chosen[2]);
  for (int ch = 0; ch < 3; ++ch)
    static_cast<Kernel&>(*this).SpreadWith(entry[0] + ch, entry[1] + ch, corrected[ch] - chosen[ch], entry[2] + ch,
                                           3 * d, 6 * d);
  s.position = p + d;
  return index;
}

template <class Kernel, class Lookup>
uint8_t T5by3Ditherer::MapPixelAs(Lookup& lookup, uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g,
                                  uint8_t& b) {
  if (!InsideRow()) return TDitherEngine::MapPixelWith(lookup, red, green, blue, r, g, b);
  uint8_t chosen[3];
  const uint8_t index = Pixel<Kernel>(state_, scanStep_, lookup, red, green, blue, chosen);
  StepColumn();
  r = chosen[0];
  g = chosen[1];
  b = chosen[2];
  return index;
}

// The row loop gives what MapPixel gives pixel by pixel; only the order of
// the additions differs. The current row's entries ahead of the pixel are
// read only by the pixel at that entry, and the row is cleared at its end:
// what the row's own pixels add to them is not written, the loop adds it
// from the errors of the two pixels before (and it is handed over at the
// end, as pixel by pixel would have left it). The next two rows are not
// read in the row: the loop only stores its pixels' errors, and what they
// spread there is added afterwards by a pass without a chain from pixel to
// pixel. So the loop carries few values, and from one pixel to the next
// only what the lookup needs.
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
  if (!InsideRow()) return;
  constexpr auto& w = Kernel::kWeights;
  constexpr int32_t divisor = Kernel::kDivisor;
  const int column = currentColumn_;
  const int first = state_.position;
  // The k-th pixel mapped here is at offset k d from the first one, for the
  // picture, the indexes, the current row and the errors alike.
  const int end = d * (d == 1 ? rowWidth_ - column : column + 1);
  const uint8_t* const pixels = bgr + 3 * static_cast<ptrdiff_t>(column);
  uint8_t* const indexes = dest + column;
  int32_t* const entries = state_.rows[0] + 3 * first;
  int16_t* const errors = Errors();
  int16_t* const pixelErrors = errors + 3 * first;
  // The pixels before the first one spread nothing here.
  for (int i = 1; i <= 4; ++i)
    for (int ch = 0; ch < 3; ++ch) errors[3 * (first - i * d) + ch] = 0;
  if constexpr (std::is_same_v<Lookup, TNetscapeColorLookup>) {
    using Steps = WebSafe5by3Steps<Kernel>;
    // Per channel: the previous pixel's share of the sum, scaled, and the
    // errors of the pixel before it and of the previous one.
    uint32_t next[3] = {};
    int32_t before[3] = {}, previous[3] = {};
    for (int k = 0; k != end; k += d) {
      const uint8_t* pixel = pixels + 3 * k;
      const uint32_t input[3] = {pixel[2], pixel[1], pixel[0]};
      unsigned index = 0;
      for (int ch = 0; ch < 3; ++ch) {
        const auto sum = static_cast<uint32_t>(entries[3 * k + ch] + w[0][4] * before[ch] + divisor / 2);
        const auto& step = Steps::kSteps[input[ch] + Steps::Quotient(sum * Steps::kFactor + Steps::kBias + next[ch])];
        next[ch] = static_cast<uint32_t>(step.next);
        index += step.index[ch];
        before[ch] = previous[ch];
        previous[ch] = step.error;
        pixelErrors[3 * k + ch] = step.error;
      }
      indexes[k] = static_cast<uint8_t>(index);
    }
  } else {
    uint8_t chosen[3];
    int32_t previous[3] = {};  // the previous pixel's errors
    for (int k = 0; k != end; k += d) {
      const uint8_t* pixel = pixels + 3 * k;
      const int32_t input[3] = {pixel[2], pixel[1], pixel[0]};
      int32_t corrected[3];
      for (int ch = 0; ch < 3; ++ch) {
        const int at = 3 * k + ch;
        const int32_t sum = entries[at] + w[0][4] * pixelErrors[at - 6 * d] + w[0][3] * previous[ch];
        corrected[ch] = Clamp(input[ch] + (sum + divisor / 2) / divisor);
      }
      indexes[k] = lookup.MapColor(static_cast<uint8_t>(corrected[0]), static_cast<uint8_t>(corrected[1]),
                                   static_cast<uint8_t>(corrected[2]), chosen[0], chosen[1], chosen[2]);
      for (int ch = 0; ch < 3; ++ch) {
        previous[ch] = corrected[ch] - chosen[ch];
        pixelErrors[3 * k + ch] = static_cast<int16_t>(previous[ch]);
      }
    }
  }
  const int last = first + end;  // the entry after the last pixel's
  // Pixel by pixel would have left these in the current row.
  int32_t* const current = state_.rows[0];
  for (int ch = 0; ch < 3; ++ch) {
    const int at = 3 * last + ch;
    current[at] += w[0][3] * errors[at - 3 * d] + w[0][4] * errors[at - 6 * d];
    current[at + 3 * d] += w[0][4] * errors[at - 3 * d];
  }
  // Nor do the entries after the last one.
  for (int i = 0; i < 4; ++i)
    for (int ch = 0; ch < 3; ++ch) errors[3 * (last + i * d) + ch] = 0;
  SpreadToNextRows<Kernel, d>(first, last);
  state_.position = last;
  currentColumn_ = column + end;
}

// Adds what the errors of the pixels at entries first .. last - d spread to
// the next two rows, entries first - 2d .. last + d; the four error entries
// on either side of the pixels' are 0.
template <class Kernel, int d>
void T5by3Ditherer::SpreadToNextRows(int first, int last) {
  constexpr auto& w = Kernel::kWeights;
  constexpr int step = 3 * d;
  // What five errors add to an entry fits in 16 bits, as the errors do: the
  // sums are made in lanes of that width, twice as many to a vector.
  constexpr auto Spread = [](const auto& weights, const int16_t* e) {
    return static_cast<int16_t>(weights[0] * e[2 * step] + weights[1] * e[step] + weights[2] * e[0] +
                                weights[3] * e[-step] + weights[4] * e[-2 * step]);
  };
  static_assert(255 * (w[1][0] + w[1][1] + w[1][2] + w[1][3] + w[1][4]) < 32768 &&
                255 * (w[2][0] + w[2][1] + w[2][2] + w[2][3] + w[2][4]) < 32768);
  const int16_t* const errors = Errors();
  int32_t* const next = state_.rows[1];
  int32_t* const afterNext = state_.rows[2];
  const int low = 3 * std::min(first - 2 * d, last + d);
  const int high = 3 * std::max(first - 2 * d, last + d) + 3;
  for (int at = low; at < high; ++at) {
    next[at] += Spread(w[1], errors + at);
    afterNext[at] += Spread(w[2], errors + at);
  }
}

uint8_t T5by3Ditherer::MapPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g, uint8_t& b) {
  return MapPixelAs<T5by3Ditherer>(paletteLookup_, red, green, blue, r, g, b);
}

void T5by3Ditherer::StartNextRow() {
  // The current row is cleared and becomes the one after next.
  std::fill_n(state_.rows[0], rowSize_, 0);
  std::rotate(std::begin(state_.rows), std::begin(state_.rows) + 1, std::end(state_.rows));
  TDitherEngine::StartNextRow();
  entryStep_ = 3 * scanStep_;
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
