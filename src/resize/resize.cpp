/*
 * Turns a size request into pixel dimensions and resamples a bitmap to them with a three-lobe
 * Lanczos kernel. ParseResize reads the text into a request and ResizedSize resolves it against
 * the source's dimensions. Resample then builds one Resampler, whose tap tables for both axes are
 * computed once and only read afterwards. Its Run filters rows across first and then down, with
 * buffers of its own, so that separate bands of output rows can run on several threads.
 */
#include "resize/resize.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <thread>
#include <vector>

#include "platform/bitmap.h"
#include "platform/bitmap_parallel.h"
#include "platform/exceptions.h"

namespace {

constexpr double kLobes = 3.0;
constexpr double kPi = 3.14159265358979323846;

// The limit at 0 is 1; the division would give NaN there.
double Sinc(double x) {
  if (x == 0.0) return 1.0;
  x *= kPi;
  return std::sin(x) / x;
}

double Lanczos3(double x) {
  if (x <= -kLobes || x >= kLobes) return 0.0;
  return Sinc(x) * Sinc(x / kLobes);
}

// For each output position the first input position it reads and the
// weights of its taps, kept count wide so that the inner loops have a fixed
// stride.
struct Taps {
  std::vector<int> first;
  std::vector<int> count;
  std::vector<float> weights;  // out positions x stride
  // Room for the taps of one output position. The vertical stride is also the number of rows Run
  // keeps in its ring, so it must never be less than a count.
  int stride = 0;
};

// Output pixel i covers input positions [i * ratio, (i + 1) * ratio): its
// center is (i + 0.5) * ratio. Shrinking widens the kernel by the ratio so
// that it still averages what it drops.
Taps MakeTaps(int in, int out) {
  const double ratio = static_cast<double>(in) / out;
  const double scale = std::max(ratio, 1.0);
  const double support = kLobes * scale;
  Taps taps;
  // Enlarging gives a support of 3 and a stride of 7; halving gives 6 and 13. A window spans at
  // most twice the rounded-up support, so it fits.
  taps.stride = static_cast<int>(std::ceil(support)) * 2 + 1;
  taps.first.resize(static_cast<size_t>(out));
  taps.count.resize(static_cast<size_t>(out));
  taps.weights.assign(static_cast<size_t>(out) * static_cast<size_t>(taps.stride), 0.0f);
  std::vector<double> weights(static_cast<size_t>(taps.stride));
  for (int i = 0; i < out; ++i) {
    const double center = (i + 0.5) * ratio;
    // Cut at the edges; what remains is renormalized below.
    const int low = std::max(static_cast<int>(std::floor(center - support + 0.5)), 0);
    // The end is exclusive. From 100 to 50, output 10 has its center at 21 and reads inputs 15 to
    // 26, whose own centers lie at most 5.5 away, inside the support of 6.
    const int high = std::min(static_cast<int>(std::floor(center + support + 0.5)), in);
    const int count = std::min(high - low, taps.stride);
    double sum = 0.0;
    for (int k = 0; k < count; ++k) {
      weights[static_cast<size_t>(k)] = Lanczos3((low + k + 0.5 - center) / scale);
      sum += weights[static_cast<size_t>(k)];
    }
    float* row = &taps.weights[static_cast<size_t>(i) * static_cast<size_t>(taps.stride)];
    for (int k = 0; k < count; ++k) {
      // Dividing by the sum makes the weights add up to 1, so a flat area keeps its value even
      // where the edge cuts off part of the kernel.
      row[k] = static_cast<float>(sum != 0.0 ? weights[static_cast<size_t>(k)] / sum : 0.0);
    }
    taps.first[static_cast<size_t>(i)] = low;
    taps.count[static_cast<size_t>(i)] = count;
  }
  return taps;
}

// Every pixel is four floats: blue, green, red, opacity (unused without
// alpha), so that a pixel's channels make one vector.
constexpr int kChannels = 4;
using Channels = float __attribute__((vector_size(4 * sizeof(float))));

// The kernel's negative lobes can push sums below 0 or above 255, so both ends are clamped. The
// negated comparison sends NaN to 0 too.
uint8_t ToByte(float value) {
  if (!(value > 0.0f)) return 0;
  if (value >= 255.0f) return 255;
  return static_cast<uint8_t>(value + 0.5f);
}

// Keeps a reference to the source, which must outlive it.
class Resampler {
 public:
  Resampler(const TBitmap& source, int width, int height)
      : source_(source),
        width_(width),
        height_(height),
        alpha_(source.PixelFormat() == pf32bit && source.AlphaFormat == afDefined),
        horizontal_(MakeTaps(source.Width(), width)),
        vertical_(MakeTaps(source.Height(), height)) {}

  // A 32-bit source whose alpha is not afDefined counts as opaque and comes out with 24 bits.
  bool Alpha() const { return alpha_; }

  // Output rows [first, last) into target. Input rows are filtered across
  // once each into a ring that holds the rows the vertical taps need.
  void Run(int first, int last, TBitmap& target) const {
    const size_t rowFloats = static_cast<size_t>(width_) * kChannels;
    // One slot for each row a window can hold: consecutive rows land in different slots, and a new
    // row replaces only one that has left the window.
    const int ring = vertical_.stride;
    std::vector<float> rows(rowFloats * static_cast<size_t>(ring));
    std::vector<float> input(static_cast<size_t>(source_.Width()) * kChannels);
    std::vector<uint8_t> expanded(static_cast<size_t>(source_.Width()) * 3);
    std::vector<float> sum(rowFloats);
    // A band starts at the first row its own window needs, so neighboring bands each filter the
    // rows around their seam for themselves.
    int filtered = vertical_.first[static_cast<size_t>(first)];  // next input row to filter
    for (int y = first; y < last; ++y) {
      const int low = vertical_.first[static_cast<size_t>(y)];
      const int count = vertical_.count[static_cast<size_t>(y)];
      filtered = std::max(filtered, low);
      // Windows only move down, so rows still in the ring are reused. When 100 rows become 50, a
      // window of 12 moves by 2, and away from the edges only two new rows are filtered for each
      // output row.
      for (; filtered < low + count; ++filtered) {
        ReadRow(filtered, input.data(), expanded.data());
        FilterAcross(input.data(), &rows[static_cast<size_t>(filtered % ring) * rowFloats]);
      }
      const float* weights = &vertical_.weights[static_cast<size_t>(y) * static_cast<size_t>(vertical_.stride)];
      std::fill(sum.begin(), sum.end(), 0.0f);
      for (int k = 0; k < count; ++k) {
        const float weight = weights[k];
        const float* row = &rows[static_cast<size_t>((low + k) % ring) * rowFloats];
        float* out = sum.data();
        for (size_t i = 0; i < rowFloats; ++i) out[i] += weight * row[i];
      }
      WriteRow(sum.data(), target.ScanLine(y));
    }
  }

 private:
  const TBitmap& source_;
  int width_;
  int height_;
  bool alpha_;
  Taps horizontal_;
  Taps vertical_;

  // Input row y as premultiplied floats.
  void ReadRow(int y, float* out, uint8_t* expanded) const {
    const int width = source_.Width();
    if (alpha_) {
      const uint8_t* in = source_.ScanLine(y);
      for (int x = 0; x < width; ++x) {
        const float opacity = in[4 * x + 3];
        // Weighting color by opacity keeps the hidden color of transparent pixels from bleeding
        // into their neighbors. A channel of 200 at opacity 128 becomes about 100.4; WriteRow
        // divides it out again.
        const float factor = opacity * (1.0f / 255.0f);
        out[4 * x] = in[4 * x] * factor;
        out[4 * x + 1] = in[4 * x + 1] * factor;
        out[4 * x + 2] = in[4 * x + 2] * factor;
        out[4 * x + 3] = opacity;
      }
      return;
    }
    const uint8_t* in = expanded;
    if (source_.PixelFormat() == pf24bit) {
      in = source_.ScanLine(y);
    } else {
      // Formats other than 24-bit are expanded into the scratch row, to which in already points;
      // 24-bit rows are read in place.
      source_.ExpandRows(y, 1, expanded, static_cast<size_t>(width) * 3);
    }
    for (int x = 0; x < width; ++x) {
      out[4 * x] = in[3 * x];
      out[4 * x + 1] = in[3 * x + 1];
      out[4 * x + 2] = in[3 * x + 2];
      out[4 * x + 3] = 0.0f;
    }
  }

  void FilterAcross(const float* in, float* out) const {
    const int stride = horizontal_.stride;
    for (int x = 0; x < width_; ++x) {
      const int count = horizontal_.count[static_cast<size_t>(x)];
      const float* weights = &horizontal_.weights[static_cast<size_t>(x) * static_cast<size_t>(stride)];
      const float* pixel = in + static_cast<size_t>(horizontal_.first[static_cast<size_t>(x)]) * kChannels;
      // A pixel's four channels are one vector; even and odd taps go to
      // sums of their own, so that one addition need not wait for the last.
      Channels even = {0.0f, 0.0f, 0.0f, 0.0f};
      Channels odd = even;
      int k = 0;
      for (; k + 1 < count; k += 2) {
        Channels first, second;
        // Copied rather than cast, since a float buffer need not have the alignment of the vector
        // type.
        std::memcpy(&first, pixel + 4 * k, sizeof first);
        std::memcpy(&second, pixel + 4 * k + 4, sizeof second);
        even += weights[k] * first;
        odd += weights[k + 1] * second;
      }
      // An odd count leaves one tap over: of 7, the pairs take 0 to 5 and this takes 6.
      if (k < count) {
        Channels last;
        std::memcpy(&last, pixel + 4 * k, sizeof last);
        even += weights[k] * last;
      }
      const Channels sum = even + odd;
      std::memcpy(out + 4 * x, &sum, sizeof sum);
    }
  }

  void WriteRow(const float* sum, uint8_t* out) const {
    if (!alpha_) {
      for (int x = 0; x < width_; ++x) {
        out[3 * x] = ToByte(sum[4 * x]);
        out[3 * x + 1] = ToByte(sum[4 * x + 1]);
        out[3 * x + 2] = ToByte(sum[4 * x + 2]);
      }
      return;
    }
    for (int x = 0; x < width_; ++x) {
      const uint8_t opacity = ToByte(sum[4 * x + 3]);
      // Divides by the unrounded opacity, the one the colors were weighted with, even where the
      // lobes pushed it past 255. A nonzero byte means a sum of at least about 0.5, so the factor
      // stays bounded.
      const float factor = opacity == 0 ? 0.0f : 255.0f / sum[4 * x + 3];
      out[4 * x] = ToByte(sum[4 * x] * factor);
      out[4 * x + 1] = ToByte(sum[4 * x + 1] * factor);
      out[4 * x + 2] = ToByte(sum[4 * x + 2] * factor);
      out[4 * x + 3] = opacity;
    }
  }
};

}  // namespace

// Takes a percentage with up to two decimals ("12.5%") or sides around an x ("800x600", "800x",
// "x600"). Signs, spaces and anything else give nullopt.
std::optional<ResizeRequest> ParseResize(std::string_view text) {
  const auto number = [](std::string_view digits, int& value) {
    // Seven digits always fit an int, so the conversion below cannot overflow and its result needs
    // no check.
    if (digits.empty() || digits.size() > 7 || digits.find_first_not_of("0123456789") != std::string_view::npos) {
      return false;
    }
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value >= 1 && value <= kMaxResizeSide;
  };
  ResizeRequest request;
  if (!text.empty() && text.back() == '%') {
    text.remove_suffix(1);
    const size_t dot = text.find('.');
    std::string_view whole = text.substr(0, dot);
    std::string_view fraction = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
    if (whole.empty() || whole.size() > 5 || whole.find_first_not_of("0123456789") != std::string_view::npos) {
      return std::nullopt;
    }
    if (dot != std::string_view::npos && (fraction.empty() || fraction.size() > 2 ||
                                          fraction.find_first_not_of("0123456789") != std::string_view::npos)) {
      return std::nullopt;
    }
    int value = 0;
    std::from_chars(whole.data(), whole.data() + whole.size(), value);
    int hundredths = 0;
    if (!fraction.empty()) {
      std::from_chars(fraction.data(), fraction.data() + fraction.size(), hundredths);
      // A single decimal counts tenths: "12.5" gives 50 hundredths, while "12.05" gives 5.
      if (fraction.size() == 1) hundredths *= 10;
    }
    request.percentHundredths = value * 100 + hundredths;
    // 12.5% is held as 1250. Zero is refused, and 10000% is the most allowed.
    if (request.percentHundredths <= 0 || request.percentHundredths > 10000 * 100) return std::nullopt;
    return request;
  }
  const size_t cross = text.find('x');
  if (cross == std::string_view::npos) return std::nullopt;
  const std::string_view width = text.substr(0, cross);
  const std::string_view height = text.substr(cross + 1);
  if (width.empty() && height.empty()) return std::nullopt;
  // An omitted side is left unset, for ResizedSize to derive from the proportions. A second x
  // would end up in the height and fail its digit check.
  if (!width.empty() && !number(width, request.width)) return std::nullopt;
  if (!height.empty() && !number(height, request.height)) return std::nullopt;
  return request;
}

PictureSize ResizedSize(const ResizeRequest& request, int width, int height) {
  // a * b / c rounded, halves up, at least 1.
  const auto scaled = [](int64_t a, int64_t b, int64_t c) {
    // Half of c is added before dividing, with everything doubled to stay in integers: 5 at 50% is
    // (50000 + 10000) / 20000 = 3.
    return static_cast<int>(std::max<int64_t>((2 * a * b + c) / (2 * c), 1));
  };
  if (width <= 0 || height <= 0) return {};
  if (request.percentHundredths > 0) {
    return {scaled(width, request.percentHundredths, 10000), scaled(height, request.percentHundredths, 10000)};
  }
  if (request.height == 0) return {request.width, scaled(height, request.width, width)};
  if (request.width == 0) return {scaled(width, request.height, height), request.height};
  // width fits when request.width / width <= request.height / height.
  if (int64_t{request.width} * height <= int64_t{request.height} * width) {
    // Width is the tighter limit: 4000 x 3000 into 800 x 800 gives 800 x 600. The comparison
    // multiplies crosswise in 64 bits, so it is exact and cannot overflow.
    return {request.width, scaled(height, request.width, width)};
  }
  return {scaled(width, request.height, height), request.height};
}

// The largest factor that still leaves both sides at least twice the target, so that the
// resampling has detail to average. For 4000 x 3000 to 300 x 225, 8 would need a width of 4800,
// but 4 needs only 2400 x 1800.
int ReductionBefore(int width, int height, PictureSize size) {
  for (int factor : {8, 4, 2}) {
    if (width >= int64_t{size.width} * factor * 2 && height >= int64_t{size.height} * factor * 2) return factor;
  }
  return 1;
}

std::unique_ptr<TBitmap> Resample(const TBitmap& source, int width, int height, int threads) {
  if (source.Empty() || width <= 0 || height <= 0) {
    throw EInvalidGraphicOperation("Cannot resize an empty picture");
  }
  const Resampler resampler(source, width, height);
  const TPixelFormat format = resampler.Alpha() ? pf32bit : pf24bit;
  // Checked before the pixel buffer is sized and allocated below.
  CheckBitmapLimits(width, height, BitsPerPixelOf(format));
  auto target = std::make_unique<TBitmap>();
  target->Reset(width, height, format,
                std::vector<uint8_t>(static_cast<size_t>(BytesPerScanline(width, BitsPerPixelOf(format))) *
                                     static_cast<size_t>(height)),
                {}, bmDIB);
  // Without this mark a later Resample of the result would take it for opaque and drop its alpha.
  if (resampler.Alpha()) target->AlphaFormat = afDefined;

  if (threads <= 0) {
    // An output row costs its share of the input rows besides its own
    // pixels: the width the row threads are weighed by.
    const int64_t rowWork = std::max<int64_t>(width, int64_t{source.Width()} * source.Height() / height);
    // Reducing 4000 x 3000 to 400 x 300 weighs each row as 40000 pixels rather than 400.
    ForEachRowRange(height, rowWork, [&](int first, int end) { resampler.Run(first, end, *target); });
    return target;
  }
  // No more threads than rows, so no band is empty.
  const int count = std::min(threads, height);
  if (count == 1) {
    resampler.Run(0, height, *target);
    return target;
  }
  // Each worker writes only its own slot, so no lock is needed. An exception that left a thread's
  // function would end the program.
  std::vector<std::exception_ptr> failures(static_cast<size_t>(count));
  {
    // The jthreads join when this block ends, so the failures are read only after every worker has
    // finished.
    std::vector<std::jthread> workers;
    for (int i = 0; i < count; ++i) {
      const int first = static_cast<int>(int64_t{height} * i / count);
      // Each band ends where the next begins: 10 rows over 3 threads give 0 to 3, 3 to 6 and 6 to
      // 10, ends exclusive.
      const int last = static_cast<int>(int64_t{height} * (i + 1) / count);
      workers.emplace_back([&, i, first, last] {
        try {
          resampler.Run(first, last, *target);
        } catch (...) {
          failures[static_cast<size_t>(i)] = std::current_exception();
        }
      });
    }
  }
  for (const std::exception_ptr& failure : failures) {
    // The failure of the topmost band is the one reported; others are dropped, and the partly
    // filled target is freed.
    if (failure) std::rethrow_exception(failure);
  }
  return target;
}
