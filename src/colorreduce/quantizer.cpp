#include "colorreduce/quantizer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>

#include "colorreduce/diffusion_kernels.h"
#include "platform/bitmap_parallel.h"

namespace {

struct Lab {
  float l, a, b;
};

float Square(float v) { return v * v; }
float Distance2(const Lab& x, const Lab& y) { return Square(x.l - y.l) + Square(x.a - y.a) + Square(x.b - y.b); }

// sRGB levels to linear light, and back.
float LinearOf(float level) {
  const float v = level / 255.0f;
  return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}
float LevelOf(float linear) {
  const float v = linear <= 0.0031308f ? 12.92f * linear : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
  return v * 255.0f;
}

const std::array<float, 256>& LinearLevels() {
  static const std::array<float, 256> levels = [] {
    std::array<float, 256> table{};
    for (int i = 0; i < 256; ++i) table[static_cast<size_t>(i)] = LinearOf(static_cast<float>(i));
    return table;
  }();
  return levels;
}

// Cube root of a value in 0 .. 1 (the cone responses of in-gamut colors): a
// first guess from the float's bits, then Newton's steps.
float CubeRoot(float x) {
  if (x <= 0.0f) return 0.0f;
  float y = std::bit_cast<float>(std::bit_cast<uint32_t>(x) / 3u + 709921077u);
  for (int i = 0; i < 3; ++i) y = (2.0f * y + x / (y * y)) * (1.0f / 3.0f);
  return y;
}

// Oklab with its lightness weighed down: palettes of photos then spend more
// of their colors on hue and chroma, and the mean CIEDE2000 difference of
// the reduced picture drops by a tenth against plain Oklab.
constexpr float kLightness = 0.6f;

Lab OklabOfLinear(float r, float g, float b) {
  const float l = CubeRoot(0.4122214708f * r + 0.5363325363f * g + 0.0514459929f * b);
  const float m = CubeRoot(0.2119034982f * r + 0.6806995451f * g + 0.1073969566f * b);
  const float s = CubeRoot(0.0883024619f * r + 0.2817188376f * g + 0.6299787005f * b);
  return {kLightness * (0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s),
          1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s,
          0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s};
}

Lab OklabOfLevels(float red, float green, float blue) {
  return OklabOfLinear(LinearOf(red), LinearOf(green), LinearOf(blue));
}

TPaletteColor ColorOfOklab(const Lab& weighed) {
  const Lab c{weighed.l / kLightness, weighed.a, weighed.b};
  const float lRoot = c.l + 0.3963377774f * c.a + 0.2158037573f * c.b;
  const float mRoot = c.l - 0.1055613458f * c.a - 0.0638541728f * c.b;
  const float sRoot = c.l - 0.0894841775f * c.a - 1.2914855480f * c.b;
  const float l = lRoot * lRoot * lRoot;
  const float m = mRoot * mRoot * mRoot;
  const float s = sRoot * sRoot * sRoot;
  const float linear[3] = {4.0767416621f * l - 3.3077115913f * m + 0.2309699292f * s,
                           -1.2684380046f * l + 2.6097574011f * m - 0.3413193965f * s,
                           -0.0041960863f * l - 0.7034186147f * m + 1.7076147010f * s};
  uint8_t level[3];
  for (int i = 0; i < 3; ++i) {
    const float v = LevelOf(std::clamp(linear[i], 0.0f, 1.0f));
    level[i] = static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
  }
  return {level[0], level[1], level[2]};
}

// The Oklab box that holds every sRGB color.
constexpr Lab kLeast{0.0f, -0.2340f, -0.3120f};
constexpr Lab kMost{kLightness, 0.2770f, 0.1990f};

// Exact nearest colors of a set of Oklab points (lowest index on ties): the
// gamut box is cut into cells, and each cell lists the points that can be
// nearest to some place in it: those whose least distance to the cell is
// within the least of all points' greatest distances to it. The list runs
// by that least distance, so a search stops at the first point that cannot
// beat the best found. Places outside the box are taken to its edge. A
// cell's list is made when a search first comes to it, on whichever thread
// that is; a picture comes to few of the cells.
class NearestGrid {
 public:
  NearestGrid(std::span<const Lab> points, int side)
      : points_(points.begin(), points.end()), side_(side), cells_(static_cast<size_t>(side * side * side)) {
    for (int axis = 0; axis < 3; ++axis) {
      scale_[axis] = static_cast<float>(side) / (Upper(axis) - Lower(axis));
      coordinates_[axis].resize(points_.size());
      for (size_t i = 0; i < points_.size(); ++i) coordinates_[axis][i] = Coordinate(points_[i], axis);
    }
  }

  // The index of the point nearest to c, and its squared distance.
  int Nearest(const Lab& c, float& distance2) const {
    const std::vector<Candidate>& list = ListOf((Cell(c.l, 0) * side_ + Cell(c.a, 1)) * side_ + Cell(c.b, 2));
    const Candidate* candidate = list.data();
    const Candidate* const end = candidate + list.size();
    int best = candidate->index;
    float bestDistance = Distance2(c, points_[best]);
    for (++candidate; candidate < end && candidate->least <= bestDistance; ++candidate) {
      const float d = Distance2(c, points_[candidate->index]);
      if (d < bestDistance || (d == bestDistance && candidate->index < best)) {
        bestDistance = d;
        best = candidate->index;
      }
    }
    distance2 = bestDistance;
    return best;
  }

 private:
  struct Candidate {
    float least;  // squared distance from the cell
    uint8_t index;
  };
  struct CellList {
    std::atomic<uint8_t> state{kUnmade};
    std::vector<Candidate> list;
  };
  static constexpr uint8_t kUnmade = 0, kMaking = 1, kMade = 2;

  static float Lower(int axis) { return axis == 0 ? kLeast.l : axis == 1 ? kLeast.a : kLeast.b; }
  static float Upper(int axis) { return axis == 0 ? kMost.l : axis == 1 ? kMost.a : kMost.b; }
  static float Coordinate(const Lab& c, int axis) { return axis == 0 ? c.l : axis == 1 ? c.a : c.b; }
  int Cell(float v, int axis) const {
    const int cell = static_cast<int>((v - Lower(axis)) * scale_[axis]);
    return std::clamp(cell, 0, side_ - 1);
  }

  const std::vector<Candidate>& ListOf(int cell) const {
    CellList& entry = cells_[static_cast<size_t>(cell)];
    if (entry.state.load(std::memory_order_acquire) == kMade) return entry.list;
    uint8_t expected = kUnmade;
    if (entry.state.compare_exchange_strong(expected, kMaking, std::memory_order_acq_rel)) {
      try {
        entry.list = Make(cell);
      } catch (...) {
        entry.state.store(kUnmade, std::memory_order_release);
        throw;
      }
      entry.state.store(kMade, std::memory_order_release);
      return entry.list;
    }
    while (entry.state.load(std::memory_order_acquire) != kMade) std::this_thread::yield();
    return entry.list;
  }

  std::vector<Candidate> Make(int cell) const {
    const size_t count = points_.size();
    const int index[3] = {cell / (side_ * side_), cell / side_ % side_, cell % side_};
    std::vector<float> near(count, 0.0f), far(count, 0.0f);
    for (int axis = 0; axis < 3; ++axis) {
      const float step = (Upper(axis) - Lower(axis)) / static_cast<float>(side_);
      const float low = Lower(axis) + step * static_cast<float>(index[axis]);
      const float high = low + step;
      const float* p = coordinates_[axis].data();
      for (size_t i = 0; i < count; ++i) {
        const float below = low - p[i];
        const float above = p[i] - high;
        const float outside = std::max(std::max(below, above), 0.0f);
        const float apart = std::max(-below, -above);  // to the farther side
        near[i] += outside * outside;
        far[i] += apart * apart;
      }
    }
    // A little slack for the rounding of the bounds.
    const float bound = *std::min_element(far.begin(), far.end()) * 1.0001f + 1e-9f;
    std::vector<Candidate> list;
    for (size_t i = 0; i < count; ++i)
      if (near[i] <= bound) list.push_back({near[i], static_cast<uint8_t>(i)});
    std::sort(list.begin(), list.end(), [](const Candidate& x, const Candidate& y) {
      return x.least < y.least || (x.least == y.least && x.index < y.index);
    });
    return list;
  }

  std::vector<Lab> points_;
  std::vector<float> coordinates_[3];  // the points by axis
  int side_;
  float scale_[3];
  mutable std::vector<CellList> cells_;
};

// Finer cells pay for themselves over more lookups.
int GridSide(uint64_t lookups) { return lookups >= (uint64_t{1} << 16) ? 32 : lookups >= (uint64_t{1} << 12) ? 16 : 8; }

// A histogram cell as a weighted Oklab point.
struct Point {
  Lab c;
  uint32_t weight;
  uint32_t key;
};

std::vector<Point> PointsOf(const TColorHistogram& histogram) {
  std::vector<Point> points;
  const auto exact = histogram.ExactCounts();
  for (const auto& [color, count] : exact)
    points.push_back({OklabOfLevels(static_cast<float>(color >> 16), static_cast<float>((color >> 8) & 255u),
                                    static_cast<float>(color & 255u)),
                      count, color});
  if (!points.empty()) return points;
  const auto& cells = histogram.Cells();
  for (uint32_t key = 0; key < cells.size(); ++key) {
    const TColorHistogram::Cell& cell = cells[key];
    if (cell.count == 0) continue;
    const float count = static_cast<float>(cell.count);
    const float level[3] = {static_cast<float>((key >> 12) << 2) + static_cast<float>(cell.low[0]) / count,
                            static_cast<float>(((key >> 6) & 63u) << 2) + static_cast<float>(cell.low[1]) / count,
                            static_cast<float>((key & 63u) << 2) + static_cast<float>(cell.low[2]) / count};
    points.push_back({OklabOfLevels(level[0], level[1], level[2]), cell.count, key});
  }
  return points;
}

float Coordinate(const Lab& c, int axis) { return axis == 0 ? c.l : axis == 1 ? c.a : c.b; }

// Weighted sums of a run of points, for their mean and their squared error.
struct Moments {
  double weight = 0, sum[3] = {0, 0, 0}, squares = 0;
  void Add(const Point& p) {
    const double w = p.weight;
    weight += w;
    for (int axis = 0; axis < 3; ++axis) sum[axis] += w * Coordinate(p.c, axis);
    squares += w * (double{p.c.l} * p.c.l + double{p.c.a} * p.c.a + double{p.c.b} * p.c.b);
  }
  double Error() const {
    if (weight <= 0) return 0;
    return squares - (sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]) / weight;
  }
  Lab Mean() const {
    return {static_cast<float>(sum[0] / weight), static_cast<float>(sum[1] / weight),
            static_cast<float>(sum[2] / weight)};
  }
};
Moments operator-(Moments x, const Moments& y) {
  x.weight -= y.weight;
  for (int axis = 0; axis < 3; ++axis) x.sum[axis] -= y.sum[axis];
  x.squares -= y.squares;
  return x;
}

struct Box {
  size_t begin, end;
  Moments moments;
};

Moments MomentsOf(const std::vector<Point>& points, size_t begin, size_t end) {
  Moments m;
  for (size_t i = begin; i < end; ++i) m.Add(points[i]);
  return m;
}

// Variance-based median cut: the box of the largest squared error is cut
// across its widest axis where the two halves' errors add up least.
std::vector<Lab> MedianCut(std::vector<Point>& points, int colors) {
  std::vector<Box> boxes{{0, points.size(), MomentsOf(points, 0, points.size())}};
  while (static_cast<int>(boxes.size()) < colors) {
    size_t chosen = boxes.size();
    double worst = 0;
    for (size_t i = 0; i < boxes.size(); ++i) {
      if (boxes[i].end - boxes[i].begin < 2) continue;
      const double error = boxes[i].moments.Error();
      if (chosen == boxes.size() || error > worst) {
        worst = error;
        chosen = i;
      }
    }
    if (chosen == boxes.size()) break;
    Box box = boxes[chosen];
    const Moments& m = box.moments;
    int axis = 0;
    double widest = -1;
    for (int a = 0; a < 3; ++a) {
      double squares = 0;
      for (size_t i = box.begin; i < box.end; ++i) squares += points[i].weight * Square(Coordinate(points[i].c, a));
      const double variance = squares / m.weight - Square(static_cast<float>(m.sum[a] / m.weight));
      if (variance > widest) {
        widest = variance;
        axis = a;
      }
    }
    std::sort(points.begin() + static_cast<ptrdiff_t>(box.begin), points.begin() + static_cast<ptrdiff_t>(box.end),
              [axis](const Point& x, const Point& y) {
                const float u = Coordinate(x.c, axis), v = Coordinate(y.c, axis);
                return u < v || (u == v && x.key < y.key);
              });
    Moments left;
    size_t cut = box.begin + 1;
    double least = std::numeric_limits<double>::max();
    for (size_t i = box.begin; i + 1 < box.end; ++i) {
      left.Add(points[i]);
      const double error = left.Error() + (m - left).Error();
      if (error < least) {
        least = error;
        cut = i + 1;
      }
    }
    boxes[chosen] = {box.begin, cut, MomentsOf(points, box.begin, cut)};
    boxes.push_back({cut, box.end, MomentsOf(points, cut, box.end)});
  }
  std::vector<Lab> means;
  for (const Box& box : boxes) means.push_back(box.moments.Mean());
  return means;
}

// Weighted k-means from the cut's means. Sums are fixed point integers, so
// that the result does not depend on how the points are split over threads.
void Refine(const std::vector<Point>& points, std::vector<Lab>& centers, int rounds) {
  constexpr float kSettled = 0.0003f;
  constexpr double kFixed = double{1 << 24};
  struct Sum {
    int64_t weight = 0, c[3] = {0, 0, 0};
  };
  std::vector<std::array<int32_t, 3>> fixed(points.size());
  for (size_t i = 0; i < points.size(); ++i)
    for (int axis = 0; axis < 3; ++axis)
      fixed[i][static_cast<size_t>(axis)] = static_cast<int32_t>(std::lround(Coordinate(points[i].c, axis) * kFixed));
  for (int round = 0; round < rounds; ++round) {
    const NearestGrid grid(centers, GridSide(points.size()));
    std::vector<Sum> sums(centers.size());
    std::mutex lock;
    ForEachRowRange(static_cast<int>(points.size()), 64, [&](int first, int end) {
      std::vector<Sum> own(centers.size());
      float distance2;
      for (int i = first; i < end; ++i) {
        const Point& p = points[static_cast<size_t>(i)];
        Sum& s = own[static_cast<size_t>(grid.Nearest(p.c, distance2))];
        s.weight += p.weight;
        for (size_t axis = 0; axis < 3; ++axis) s.c[axis] += int64_t{p.weight} * fixed[static_cast<size_t>(i)][axis];
      }
      std::lock_guard guard(lock);
      for (size_t k = 0; k < sums.size(); ++k) {
        sums[k].weight += own[k].weight;
        for (size_t axis = 0; axis < 3; ++axis) sums[k].c[axis] += own[k].c[axis];
      }
    });
    float moved = 0;
    for (size_t k = 0; k < centers.size(); ++k) {
      if (sums[k].weight == 0) continue;  // a center that lost every point stays
      const double w = static_cast<double>(sums[k].weight) * kFixed;
      const Lab center{static_cast<float>(static_cast<double>(sums[k].c[0]) / w),
                       static_cast<float>(static_cast<double>(sums[k].c[1]) / w),
                       static_cast<float>(static_cast<double>(sums[k].c[2]) / w)};
      moved = std::max(moved, Distance2(center, centers[k]));
      centers[k] = center;
    }
    // Settled: no center moves by a tenth of a palette level any more.
    if (moved < kSettled * kSettled) break;
  }
}

uint32_t ValueOf(const TPaletteColor& c) { return uint32_t{c.red} << 16 | uint32_t{c.green} << 8 | c.blue; }

std::vector<TPaletteColor> Sorted(std::vector<TPaletteColor> colors) {
  std::sort(colors.begin(), colors.end(),
            [](const TPaletteColor& x, const TPaletteColor& y) { return ValueOf(x) < ValueOf(y); });
  colors.erase(std::unique(colors.begin(), colors.end()), colors.end());
  return colors;
}

// Pixels of a picture in Oklab, from 8-bit levels.
Lab OklabOfPixel(const std::array<float, 256>& linear, const uint8_t* bgr) {
  return OklabOfLinear(linear[bgr[2]], linear[bgr[1]], linear[bgr[0]]);
}

// A search costs about as much as 16 pixels of the simple reductions, which
// is what the threads are weighed by.
constexpr int64_t kSearchWeight = 16;

// The nearest palette colors of recent pixel colors, by a hash of the
// color: a photo repeats most of its colors many times.
class PixelAnswers {
 public:
  struct Answer {
    uint32_t key = 0;  // color + 1; 0: empty
    Lab own;
    float distance2;
    uint8_t index;
  };

  explicit PixelAnswers(const NearestGrid& grid) : grid_(grid), linear_(LinearLevels()), answers_(kSlots) {}

  const Answer& Of(const uint8_t* bgr) {
    const uint32_t color = bgr[0] | uint32_t{bgr[1]} << 8 | uint32_t{bgr[2]} << 16;
    Answer& answer = answers_[(color * 2654435761u) >> (32 - kSlotBits)];
    if (answer.key != color + 1) {
      answer.key = color + 1;
      answer.own = OklabOfPixel(linear_, bgr);
      answer.index = static_cast<uint8_t>(grid_.Nearest(answer.own, answer.distance2));
    }
    return answer;
  }

 private:
  static constexpr unsigned kSlotBits = 14;
  static constexpr size_t kSlots = size_t{1} << kSlotBits;
  const NearestGrid& grid_;
  const std::array<float, 256>& linear_;
  std::vector<Answer> answers_;
};

void MapClosest(const NearestGrid& grid, std::span<const uint8_t* const> sources, std::span<uint8_t* const> dests,
                int width) {
  ForEachRowRange(static_cast<int>(sources.size()), int64_t{width} * kSearchWeight, [&](int first, int end) {
    PixelAnswers answers(grid);
    for (int y = first; y < end; ++y) {
      const uint8_t* pixel = sources[static_cast<size_t>(y)];
      uint8_t* dest = dests[static_cast<size_t>(y)];
      for (int x = 0; x < width; ++x, pixel += 3) dest[x] = answers.Of(pixel).index;
    }
  });
}

// A pixel this near a palette color in plain Oklab (a fifth of what the eye
// tells apart) takes it and passes no error on, so that an area of that color
// stays one color and the noise of dithering goes only where it pays.
constexpr float kExactDistance2 = 0.004f * 0.004f;
// The longest error passed on (a share of the pixel's own distance from the
// palette, so that a sparse palette still mixes its colors), and the share
// of it passed on: an error spread whole lets a flat area between palette
// colors crawl with noise.
constexpr float kMostErrorFactor = 1.5f;
constexpr float kLeastErrorBound = 0.05f;
constexpr float kPassedShare = 0.8f;

void MapDiffused(const NearestGrid& grid, std::span<const Lab> palette, const TKernelWeights& kernel,
                 std::span<const uint8_t* const> sources, std::span<uint8_t* const> dests, int width) {
  struct Tap {
    int row, offset;
    float share;
  };
  std::vector<Tap> taps;
  for (int row = 0; row < 4; ++row)
    for (int offset = -3; offset <= 3; ++offset)
      if (const int32_t weight = kernel.weights[row][3 + offset]; weight != 0)
        taps.push_back({row, offset, kPassedShare * static_cast<float>(weight) / static_cast<float>(kernel.divisor)});
  const int rows = kernel.Rows();
  constexpr int kPad = 3;
  const size_t rowSize = static_cast<size_t>(width) + 2 * kPad;
  std::vector<std::vector<Lab>> errors(static_cast<size_t>(rows), std::vector<Lab>(rowSize, Lab{0, 0, 0}));
  PixelAnswers answers(grid);
  for (size_t y = 0; y < sources.size(); ++y) {
    const bool right = y % 2 == 0;
    const uint8_t* source = sources[y];
    uint8_t* dest = dests[y];
    for (int i = 0; i < width; ++i) {
      const int x = right ? i : width - 1 - i;
      const PixelAnswers::Answer& answer = answers.Of(source + 3 * static_cast<size_t>(x));
      const Lab own = answer.own;
      float distance2 = answer.distance2;
      int index = answer.index;
      Lab& incoming = errors[0][static_cast<size_t>(x + kPad)];
      Lab error{0, 0, 0};
      const Lab& nearest = palette[static_cast<size_t>(index)];
      const float exact2 =
          Square((own.l - nearest.l) / kLightness) + Square(own.a - nearest.a) + Square(own.b - nearest.b);
      if (exact2 > kExactDistance2) {
        Lab pushed = incoming;
        const float length2 = Distance2(pushed, Lab{0, 0, 0});
        const float most = std::max(kLeastErrorBound, kMostErrorFactor * std::sqrt(distance2));
        if (length2 > most * most) {
          const float scale = most / std::sqrt(length2);
          pushed = {pushed.l * scale, pushed.a * scale, pushed.b * scale};
        }
        const Lab wanted{std::clamp(own.l + pushed.l, kLeast.l, kMost.l),
                         std::clamp(own.a + pushed.a, kLeast.a, kMost.a),
                         std::clamp(own.b + pushed.b, kLeast.b, kMost.b)};
        index = grid.Nearest(wanted, distance2);
        const Lab& chosen = palette[static_cast<size_t>(index)];
        error = {wanted.l - chosen.l, wanted.a - chosen.a, wanted.b - chosen.b};
      }
      incoming = Lab{0, 0, 0};
      dest[x] = static_cast<uint8_t>(index);
      if (error.l == 0 && error.a == 0 && error.b == 0) continue;
      for (const Tap& tap : taps) {
        Lab& e =
            errors[static_cast<size_t>(tap.row)][static_cast<size_t>(x + (right ? tap.offset : -tap.offset) + kPad)];
        e.l += tap.share * error.l;
        e.a += tap.share * error.a;
        e.b += tap.share * error.b;
      }
    }
    std::rotate(errors.begin(), errors.begin() + 1, errors.end());
    std::fill(errors.back().begin(), errors.back().end(), Lab{0, 0, 0});
  }
}

}  // namespace

TColorHistogram::TColorHistogram() : exact_(kExactSlots, 0) {}

bool TColorHistogram::AddExact(uint32_t color, uint32_t count) {
  constexpr int kSlotBits = std::countr_zero(kExactSlots);
  unsigned slot = (color * 2654435761u) >> (32 - kSlotBits);
  const uint64_t tag = uint64_t{color + 1} << 32;
  while (exact_[slot] != 0) {
    if ((exact_[slot] & ~uint64_t{0xFFFFFFFFu}) == tag) {
      exact_[slot] += count;
      return true;
    }
    slot = (slot + 1) & (kExactSlots - 1);
  }
  if (exactCount_ == kMostExact) return false;
  exact_[slot] = tag | count;
  ++exactCount_;
  return true;
}

void TColorHistogram::AddToCell(uint32_t color, uint32_t count) {
  Cell& cell = cells_[(color >> 18) << 12 | ((color >> 10) & 63u) << 6 | ((color >> 2) & 63u)];
  cell.count += count;
  cell.low[0] += ((color >> 16) & 3u) * count;
  cell.low[1] += ((color >> 8) & 3u) * count;
  cell.low[2] += (color & 3u) * count;
}

void TColorHistogram::SpillExact() {
  exactOverflow_ = true;
  cells_.assign(kCells, Cell{0, {0, 0, 0}});
  for (uint64_t slot : exact_)
    if (slot != 0) AddToCell(static_cast<uint32_t>(slot >> 32) - 1, static_cast<uint32_t>(slot));
  exact_.clear();
  exact_.shrink_to_fit();
}

void TColorHistogram::Halve() {
  for (Cell& cell : cells_) {
    if (cell.count == 0) continue;
    // Rounded up, so that no color seen is forgotten.
    const uint32_t count = (cell.count + 1) / 2;
    for (uint32_t& low : cell.low) low = static_cast<uint32_t>((uint64_t{low} * count + cell.count / 2) / cell.count);
    cell.count = count;
  }
  for (uint64_t& slot : exact_)
    if (slot != 0) slot = (slot & ~uint64_t{0xFFFFFFFFu}) | (((slot & 0xFFFFFFFFu) + 1) / 2);
  sinceHalving_ = 0;
}

void TColorHistogram::AddRow(const uint8_t* bgr, int width) {
  if (width <= 0) return;
  // Counts stay below 2^31 and low sums below 2^32.
  if (sinceHalving_ + static_cast<uint64_t>(width) > (uint64_t{1} << 30)) Halve();
  pixels_ += static_cast<uint64_t>(width);
  sinceHalving_ += static_cast<uint64_t>(width);
  int x = 0;
  if (!exactOverflow_) {
    // Runs of one color go to the exact counts at once. When a color does
    // not fit any more, the counts and that run go to the cells, and the
    // rest of the row with them.
    uint32_t last = 0, run = 0;
    bool fits = true;
    for (; x < width; ++x, bgr += 3) {
      const uint32_t color = uint32_t{bgr[2]} << 16 | uint32_t{bgr[1]} << 8 | bgr[0];
      if (color != last && run != 0) {
        if (!(fits = AddExact(last, run))) break;
        run = 0;
      }
      last = color;
      ++run;
    }
    if (fits && run != 0) fits = AddExact(last, run);
    if (fits) return;
    SpillExact();
    AddToCell(last, run);
  }
  for (; x < width; ++x, bgr += 3) {
    const uint32_t blue = bgr[0], green = bgr[1], red = bgr[2];
    Cell& cell = cells_[(red >> 2) << 12 | (green >> 2) << 6 | blue >> 2];
    ++cell.count;
    cell.low[0] += red & 3u;
    cell.low[1] += green & 3u;
    cell.low[2] += blue & 3u;
  }
}

void TColorHistogram::AddRows(std::span<const uint8_t* const> rows, int width) {
  for (const uint8_t* row : rows) AddRow(row, width);
}

std::vector<std::pair<uint32_t, uint32_t>> TColorHistogram::ExactCounts() const {
  std::vector<std::pair<uint32_t, uint32_t>> counts;
  if (exactOverflow_) return counts;
  for (uint64_t slot : exact_)
    if (slot != 0) counts.emplace_back(static_cast<uint32_t>(slot >> 32) - 1, static_cast<uint32_t>(slot));
  std::sort(counts.begin(), counts.end());
  return counts;
}

std::vector<TPaletteColor> TColorHistogram::ExactColors() const {
  std::vector<TPaletteColor> colors;
  if (exactOverflow_ || exactCount_ > 256) return colors;
  for (const auto& [color, count] : ExactCounts())
    colors.push_back(
        {static_cast<uint8_t>(color >> 16), static_cast<uint8_t>(color >> 8), static_cast<uint8_t>(color)});
  return colors;
}

std::vector<TPaletteColor> BuildBestPalette(const TColorHistogram& histogram, int colors) {
  colors = std::clamp(colors, 1, 256);
  if (histogram.PixelCount() == 0) return {};
  std::vector<TPaletteColor> exact = histogram.ExactColors();
  if (!exact.empty() && static_cast<int>(exact.size()) <= colors) return exact;
  std::vector<Point> points = PointsOf(histogram);
  std::vector<Lab> centers = MedianCut(points, colors);
  Refine(points, centers, 16);
  std::vector<TPaletteColor> palette;
  for (const Lab& center : centers) palette.push_back(ColorOfOklab(center));
  return Sorted(std::move(palette));
}

void RemapToPalette(std::span<const TPaletteColor> palette, TDitherKind dither, std::span<const uint8_t* const> sources,
                    std::span<uint8_t* const> dests, int width) {
  if (palette.empty() || sources.empty() || width <= 0) return;
  std::vector<Lab> points;
  for (const TPaletteColor& c : palette.first(std::min<size_t>(palette.size(), 256)))
    points.push_back(OklabOfLevels(c.red, c.green, c.blue));
  const NearestGrid grid(points, GridSide(uint64_t{sources.size()} * static_cast<uint64_t>(width)));
  const TKernelWeights* kernel = KernelWeightsOf(dither);
  if (!kernel) {
    MapClosest(grid, sources, dests, width);
  } else {
    MapDiffused(grid, points, *kernel, sources, dests, width);
  }
}
