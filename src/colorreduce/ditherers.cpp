#include "colorreduce/ditherers.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
#include <type_traits>

#include "colorreduce/diffusion_kernels.h"

struct TDiffusionKernel {
  const TKernelWeights& weights;
  // MapPixel inside the row and MapRow, bound to the weights.
  uint8_t (*mapPixel)(TKernelDitherer& mapper, const uint8_t input[3], uint8_t chosen[3]);
  void (*mapRow)(TKernelDitherer& mapper, const uint8_t* bgr, uint8_t* dest);
};

namespace {

constexpr int32_t Clamp(int32_t value) { return value < 0 ? 0 : (value > 255 ? 255 : value); }

// The web-safe lookup of one channel, clamping included: the level (0 to 5)
// and the error left (value - 51 * level). The table covers -512 .. 511, a
// value v at v mod 1024, so that no value can read outside it.
struct WebSafeStep {
  int8_t error;
  uint8_t level;
};
constexpr int kWebSafeSpan = 1024;
constexpr auto kWebSafeSteps = [] {
  std::array<WebSafeStep, kWebSafeSpan> steps{};
  for (int i = 0; i < kWebSafeSpan; ++i) {
    const int value = Clamp(i < kWebSafeSpan / 2 ? i : i - kWebSafeSpan);
    const int level = (value + 3) / 51;
    steps[static_cast<size_t>(i)] = {static_cast<int8_t>(value - 51 * level), static_cast<uint8_t>(level)};
  }
  return steps;
}();
constexpr const WebSafeStep& WebSafe(int32_t value) {
  return kWebSafeSteps[static_cast<unsigned>(value) & (kWebSafeSpan - 1)];
}
// The errors of this lookup lie in -3 .. 47.
constexpr int32_t kWebSafeLeast = -3;
constexpr int32_t kWebSafeMost = 47;
static_assert([] {
  for (int value = 0; value <= 255; ++value)
    if (WebSafe(value).error < kWebSafeLeast || WebSafe(value).error > kWebSafeMost) return false;
  return true;
}());

// The web-safe lookup of one channel with the kernel's division folded in.
// Dividing a sum by the divisor costs a chain of multiplication, shifts and
// sign fix-up between one pixel's lookup and the next one's; here the sum is
// scaled by kFactor (just above 2^kShift / divisor) and the table holds what
// the error adds to the next pixel's sum scaled too, so that only an
// addition and one shift lie between the lookups. Shifted as unsigned, the
// scaled sum gives the truncated quotient for a sum of 0 or more, and for a
// negative one the quotient minus one plus 2^(32 - kShift): the two ranges
// of entries, with the input added, lie apart, and each entry holds the
// lookup of the value it stands for. Whatever the sum, the shifted value and
// the input stay inside the table.
template <const TKernelWeights& K>
struct WebSafeSteps {
  static constexpr int kShift = 22;
  static constexpr uint32_t kFactor = (uint32_t{1} << kShift) / static_cast<uint32_t>(K.divisor) + 1;
  static constexpr int kWrap = 1 << (32 - kShift);
  static constexpr uint32_t Entry(int32_t sum) { return static_cast<uint32_t>(sum) * kFactor >> kShift; }
  // The value input + quotient that entry i stands for.
  static constexpr int32_t Value(int32_t i) { return i < kWrap / 2 ? i : i - (kWrap - 1); }
  // Exact, and both ranges apart, for every sum that the errors of this
  // lookup give (the weights add up to the divisor; half of it rounds).
  static constexpr bool Exact() {
    const int32_t divisor = K.divisor;
    for (int32_t sum = kWebSafeLeast * divisor; sum <= kWebSafeMost * divisor + divisor / 2; ++sum)
      for (int32_t input : {0, 255}) {
        const auto i = static_cast<int32_t>(Entry(sum)) + input;
        if (Value(i) != input + sum / divisor || (i < kWrap / 2) != (sum >= 0)) return false;
      }
    return int64_t{kWebSafeMost + 1} * divisor * kFactor < (int64_t{1} << 31);
  }
  static_assert(Exact());

  struct Step {
    uint32_t next;  // weights[0][4] * error * kFactor, modulo 2^32
    int8_t error;
    uint8_t index[3];  // the level times 36, 6 and 1: its share of the index as red, green and blue
  };
  static constexpr auto kSteps = [] {
    std::array<Step, kWrap + 255> steps{};
    for (int i = 0; i < static_cast<int>(steps.size()); ++i) {
      const WebSafeStep& step = WebSafe(Value(i));
      steps[static_cast<size_t>(i)] = {
          static_cast<uint32_t>(K.weights[0][4] * step.error) * kFactor,
          step.error,
          {static_cast<uint8_t>(36 * step.level), static_cast<uint8_t>(6 * step.level), step.level}};
    }
    return steps;
  }();
};

}  // namespace

// The engine's loops with the kernel known at compile time. The state
// (entries, the errors of the last two pixels, the running shares) is the
// same whether a pixel is mapped by MapPixel or inside MapRow, so that the
// two can take turns within a row.
template <const TKernelWeights& K>
struct TKernelDitherer::Loops {
  static_assert(K.Valid());
  static constexpr auto& w = K.weights;
  static constexpr int32_t kDivisor = K.divisor;
  static constexpr int kReach = K.Reach();
  static constexpr int kRows = K.Rows();

  // The errors by entry, from entry -reach on.
  static int16_t* Errors(TKernelDitherer& m) { return m.errors_.data() + 3 * kReach; }

  // What the errors of the previous pixel in the row and of the one before
  // it add to the next pixel's sum.
  static int32_t Ahead(int32_t previous, int32_t before) { return w[0][4] * previous + w[0][5] * before; }

  // The overwriting row: entry is the pixel's own, e its error (not 0).
  static void Overwrite(int32_t& entry, int32_t (&shares)[2][3], int ch, int32_t e) {
    entry = shares[1][ch] + w[1][3] * e;
    shares[1][ch] = shares[0][ch] + w[1][4] * e;
    shares[0][ch] = w[1][5] * e;
  }

  static uint8_t MapPixel(TKernelDitherer& m, const uint8_t input[3], uint8_t chosen[3]) {
    const int p = m.position_;
    const int d = m.scanStep_;
    int32_t* const entry = m.row_[0] + 3 * p;
    int32_t corrected[3];
    for (int ch = 0; ch < 3; ++ch) {
      const int32_t sum = entry[ch] + Ahead(m.previous_[ch], m.before_[ch]);
      corrected[ch] = Clamp(input[ch] + (sum + kDivisor / 2) / kDivisor);
    }
    const uint8_t index =
        m.paletteLookup_.MapColor(static_cast<uint8_t>(corrected[0]), static_cast<uint8_t>(corrected[1]),
                                  static_cast<uint8_t>(corrected[2]), chosen[0], chosen[1], chosen[2]);
    for (int ch = 0; ch < 3; ++ch) {
      const int32_t e = corrected[ch] - chosen[ch];
      m.before_[ch] = m.previous_[ch];
      m.previous_[ch] = e;
      if (e == 0) continue;
      if constexpr (K.overwrites) {
        Overwrite(entry[ch], m.shares_, ch, e);
      } else {
        for (int k = 1; k < kRows; ++k)
          for (int o = -kReach; o <= kReach; ++o)
            if (w[k][3 + o] != 0) m.row_[k][3 * (p + o * d) + ch] += w[k][3 + o] * e;
      }
    }
    m.position_ = p + d;
    return index;
  }

  static void MapRow(TKernelDitherer& m, const uint8_t* bgr, uint8_t* dest) {
    VisitLookup(m.paletteLookup_, [&](auto& lookup) {
      if (m.scanStep_ == 1) {
        MapRowStepping<1>(m, lookup, bgr, dest);
      } else {
        MapRowStepping<-1>(m, lookup, bgr, dest);
      }
    });
  }

  // The row loop gives what MapPixel gives pixel by pixel; only the order
  // of the additions differs. What the row's pixels spread ahead in the row
  // is carried in locals. For a kernel that adds to the rows below, the loop
  // only stores its pixels' errors, and what they spread there is added
  // afterwards by a pass without a chain from pixel to pixel. So the loop
  // carries few values, and from one pixel to the next only what the lookup
  // needs.
  template <int d, class Lookup>
  static void MapRowStepping(TKernelDitherer& m, Lookup& lookup, const uint8_t* bgr, uint8_t* dest) {
    const int column = m.currentColumn_;
    const int first = m.position_;
    // The k-th pixel mapped here is at offset k d from the first one, for
    // the picture, the indexes, the current row and the errors alike.
    const int end = d * (d == 1 ? m.rowWidth_ - column : column + 1);
    const uint8_t* const pixels = bgr + 3 * static_cast<ptrdiff_t>(column);
    uint8_t* const indexes = dest + column;
    int32_t* const entries = m.row_[0] + 3 * first;
    int16_t* const pixelErrors = K.overwrites ? nullptr : Errors(m) + 3 * first;
    // Locals, which the stores of indexes and errors cannot alias.
    int32_t previous[3], before[3], shares[2][3];
    for (int ch = 0; ch < 3; ++ch) {
      previous[ch] = m.previous_[ch];
      before[ch] = m.before_[ch];
      shares[0][ch] = m.shares_[0][ch];
      shares[1][ch] = m.shares_[1][ch];
      if constexpr (!K.overwrites) {
        // The errors before the first pixel's, as far as the loop reads them.
        pixelErrors[3 * -d + ch] = static_cast<int16_t>(previous[ch]);
        pixelErrors[3 * -2 * d + ch] = static_cast<int16_t>(before[ch]);
      }
    }
    // Keeps the error e of the k-th pixel, whose entry held old.
    const auto keep = [&](int k, int ch, int32_t old, int32_t e) {
      if constexpr (K.overwrites) {
        // Overwrite by selects, so that the loop does not branch on the error.
        const int32_t entry = shares[1][ch] + w[1][3] * e;
        const int32_t below = shares[0][ch] + w[1][4] * e;
        entries[3 * k + ch] = e != 0 ? entry : old;
        shares[1][ch] = e != 0 ? below : shares[1][ch];
        shares[0][ch] = e != 0 ? w[1][5] * e : shares[0][ch];
      } else {
        pixelErrors[3 * k + ch] = static_cast<int16_t>(e);
      }
    };
    if constexpr (std::is_same_v<Lookup, TNetscapeColorLookup>) {
      // The lookup, the clamping and the division from one table; from one
      // pixel to the next the lookups pass only the scaled shares ahead.
      using Steps = WebSafeSteps<K>;
      uint32_t next[3];
      for (int ch = 0; ch < 3; ++ch) next[ch] = static_cast<uint32_t>(w[0][4] * previous[ch]) * Steps::kFactor;
      for (int k = 0; k != end; k += d) {
        const uint8_t* pixel = pixels + 3 * k;
        const uint8_t input[3] = {pixel[2], pixel[1], pixel[0]};
        unsigned index = 0;
        for (int ch = 0; ch < 3; ++ch) {
          const int32_t old = entries[3 * k + ch];
          const auto sum = static_cast<uint32_t>(old + w[0][5] * before[ch] + kDivisor / 2);
          const auto& step = (Steps::kSteps.data() + input[ch])[(sum * Steps::kFactor + next[ch]) >> Steps::kShift];
          next[ch] = step.next;
          index += step.index[ch];
          if constexpr (w[0][5] != 0) {
            before[ch] = previous[ch];
            previous[ch] = step.error;
          }
          keep(k, ch, old, step.error);
        }
        indexes[k] = static_cast<uint8_t>(index);
      }
      // The last pixel's error, from its share of the next sum.
      if constexpr (K.overwrites)
        for (int ch = 0; ch < 3; ++ch)
          previous[ch] = static_cast<int32_t>(next[ch]) / static_cast<int32_t>(w[0][4] * Steps::kFactor);
    } else {
      // The errors of the pixel before the previous one are read back from
      // where the loop stored them: fewer values to carry, and the lookup
      // has the registers.
      uint8_t chosen[3];
      int32_t last[3] = {previous[0], previous[1], previous[2]};  // the previous pixel's errors
      for (int k = 0; k != end; k += d) {
        const uint8_t* pixel = pixels + 3 * k;
        const int32_t input[3] = {pixel[2], pixel[1], pixel[0]};
        int32_t old[3], corrected[3];
        for (int ch = 0; ch < 3; ++ch) {
          old[ch] = entries[3 * k + ch];
          const int32_t sum = old[ch] + Ahead(last[ch], K.overwrites ? 0 : pixelErrors[3 * (k - 2 * d) + ch]);
          corrected[ch] = Clamp(input[ch] + (sum + kDivisor / 2) / kDivisor);
        }
        indexes[k] = lookup.MapColor(static_cast<uint8_t>(corrected[0]), static_cast<uint8_t>(corrected[1]),
                                     static_cast<uint8_t>(corrected[2]), chosen[0], chosen[1], chosen[2]);
        for (int ch = 0; ch < 3; ++ch) {
          last[ch] = corrected[ch] - chosen[ch];
          keep(k, ch, old[ch], last[ch]);
        }
      }
      if constexpr (K.overwrites) std::copy_n(last, 3, previous);
    }
    if constexpr (!K.overwrites) {
      for (int ch = 0; ch < 3; ++ch) {
        previous[ch] = pixelErrors[3 * (end - d) + ch];
        before[ch] = pixelErrors[3 * (end - 2 * d) + ch];
      }
    }
    for (int ch = 0; ch < 3; ++ch) {
      m.previous_[ch] = previous[ch];
      m.before_[ch] = before[ch];
      m.shares_[0][ch] = shares[0][ch];
      m.shares_[1][ch] = shares[1][ch];
    }
    const int last = first + end;  // the entry after the last pixel's
    if constexpr (!K.overwrites) {
      // The pixels before the first one and after the last one spread
      // nothing here: the ones before did their own.
      for (int ch = 0; ch < 3; ++ch) {
        for (int i = 1; i <= 2 * kReach; ++i) pixelErrors[3 * (-i * d) + ch] = 0;
        for (int i = 0; i < 2 * kReach; ++i) pixelErrors[3 * (end + i * d) + ch] = 0;
      }
      SpreadToNextRows<d>(m, first, last);
    }
    m.position_ = last;
    m.currentColumn_ = column + end;
  }

  // Adds what the errors of the pixels at entries first .. last - d spread
  // to the rows below, entries first - reach d .. last + (reach - 1) d; the
  // error entries within twice the reach on either side of the pixels' are 0.
  template <int d>
  static void SpreadToNextRows(TKernelDitherer& m, int first, int last) {
    constexpr int step = 3 * d;
    // What the errors add to an entry fits in 16 bits, as the errors do: the
    // sums are made in lanes of that width, twice as many to a vector.
    constexpr auto Spread = [](const int32_t(&weights)[7], const int16_t* e) {
      int sum = 0;
      for (int o = -kReach; o <= kReach; ++o) sum += weights[3 + o] * e[-o * step];
      return static_cast<int16_t>(sum);
    };
    static_assert([] {
      for (int k = 1; k < kRows; ++k) {
        int32_t sum = 0;
        for (int32_t weight : w[k]) sum += weight;
        if (255 * sum >= 32768) return false;
      }
      return true;
    }());
    const int16_t* const errors = Errors(m);
    int32_t* rows[kRows];
    std::copy_n(m.row_, kRows, rows);
    const int low = 3 * std::min(first - kReach * d, last + (kReach - 1) * d);
    const int high = 3 * std::max(first - kReach * d, last + (kReach - 1) * d) + 3;
    for (int at = low; at < high; ++at)
      for (int k = 1; k < kRows; ++k) rows[k][at] += Spread(w[k], errors + at);
  }
};

template <const TKernelWeights& K>
const TDiffusionKernel& TKernelDitherer::Bind() {
  static constexpr TDiffusionKernel kernel{K, &Loops<K>::MapPixel, &Loops<K>::MapRow};
  return kernel;
}

TKernelDitherer::TKernelDitherer(int rowWidth, TColorLookup& lookup, const TDiffusionKernel& kernel)
    : TDitherEngine(rowWidth, lookup), kernel_(kernel) {
  const TKernelWeights& k = kernel.weights;
  const auto width = static_cast<size_t>(std::max(rowWidth, 0));
  const auto reach = static_cast<size_t>(k.Reach());
  rowSize_ = 3 * (width + 2 * reach);
  const int rows = k.overwrites ? 1 : k.Rows();
  rows_.assign(static_cast<size_t>(rows) * rowSize_, 0);
  for (int i = 0; i < rows; ++i) row_[i] = rows_.data() + static_cast<size_t>(i) * rowSize_;
  // Entries -reach .. Width + 3 reach - 1.
  if (!k.overwrites) errors_.assign(3 * (width + 4 * reach), 0);
  position_ = k.offset[0];
}

uint8_t TKernelDitherer::MapPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g, uint8_t& b) {
  if (!InsideRow()) return TDitherEngine::MapPixel(red, green, blue, r, g, b);
  const uint8_t input[3] = {red, green, blue};
  uint8_t chosen[3];
  const uint8_t index = kernel_.mapPixel(*this, input, chosen);
  StepColumn();
  r = chosen[0];
  g = chosen[1];
  b = chosen[2];
  return index;
}

void TKernelDitherer::MapRow(const uint8_t* bgr, uint8_t* dest) {
  if (InsideRow()) kernel_.mapRow(*this, bgr, dest);
}

void TKernelDitherer::StartNextRow() {
  const TKernelWeights& k = kernel_.weights;
  if (k.overwrites) {
    // The position is one entry past the row's last pixel.
    for (int ch = 0; ch < 3; ++ch) row_[0][3 * position_ + ch] = shares_[1][ch];
  } else {
    // The current row is cleared and becomes the last one.
    std::fill_n(row_[0], rowSize_, 0);
    std::rotate(row_, row_ + 1, row_ + k.Rows());
  }
  std::fill_n(previous_, 3, 0);
  std::fill_n(before_, 3, 0);
  std::fill_n(&shares_[0][0], 6, 0);
  TDitherEngine::StartNextRow();
  position_ = scanStep_ == 1 ? k.offset[0] : rowWidth_ - 1 + k.offset[1];
}

TFloydSteinbergDitherer::TFloydSteinbergDitherer(int rowWidth, TColorLookup& lookup)
    : TKernelDitherer(rowWidth, lookup, Bind<kFloydSteinberg>()) {}
TStuckiDitherer::TStuckiDitherer(int rowWidth, TColorLookup& lookup)
    : T5by3Ditherer(rowWidth, lookup, Bind<kStucki>()) {}
TSierraDitherer::TSierraDitherer(int rowWidth, TColorLookup& lookup)
    : T5by3Ditherer(rowWidth, lookup, Bind<kSierra>()) {}
TJaJuNiDitherer::TJaJuNiDitherer(int rowWidth, TColorLookup& lookup)
    : T5by3Ditherer(rowWidth, lookup, Bind<kJaJuNi>()) {}
TSteveArcheDitherer::TSteveArcheDitherer(int rowWidth, TColorLookup& lookup)
    : TKernelDitherer(rowWidth, lookup, Bind<kSteveArche>()) {}
TBurkesDitherer::TBurkesDitherer(int rowWidth, TColorLookup& lookup)
    : TKernelDitherer(rowWidth, lookup, Bind<kBurkes>()) {}
