// The resampler in memory: a photo-like picture (smooth gradients plus
// noise, fixed seed) of 12 megapixels shrunk to a screen and to a
// thumbnail and enlarged by half, in true color and with opacity, on one
// thread and on the row threads. bytes/s counts the source's pixels.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/bitmap.h"
#include "resize/resize.h"

namespace {

std::unique_ptr<TBitmap> Photo(int width, int height, bool alpha) {
  const TPixelFormat format = alpha ? pf32bit : pf24bit;
  const int step = alpha ? 4 : 3;
  const uint32_t rowBytes = BytesPerScanline(width, BitsPerPixelOf(format));
  std::vector<uint8_t> rows(size_t{rowBytes} * static_cast<size_t>(height));
  uint32_t state = 12345;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = rows.data() + size_t{rowBytes} * static_cast<size_t>(y);
    for (int x = 0; x < width; ++x) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      const int noise = static_cast<int>(state % 9) - 4;
      row[step * x] = static_cast<uint8_t>(std::clamp(x * 255 / width + noise, 0, 255));
      row[step * x + 1] = static_cast<uint8_t>(std::clamp(y * 255 / height + noise, 0, 255));
      row[step * x + 2] = static_cast<uint8_t>(std::clamp((x + y) * 255 / (width + height) + noise, 0, 255));
      if (alpha) row[4 * x + 3] = static_cast<uint8_t>(x * 255 / width);
    }
  }
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->Reset(width, height, format, std::move(rows), {}, bmDIB);
  if (alpha) bitmap->AlphaFormat = afDefined;
  return bitmap;
}

// Arguments: target width, height, opacity (0 or 1), threads (0: the row threads).
void BM_Resample(benchmark::State& state) {
  const bool alpha = state.range(2) != 0;
  static const std::unique_ptr<TBitmap> photo = Photo(4000, 3000, false);
  static const std::unique_ptr<TBitmap> photoWithOpacity = Photo(4000, 3000, true);
  const TBitmap& source = alpha ? *photoWithOpacity : *photo;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Resample(source, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                                      static_cast<int>(state.range(3))));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * source.Width() * source.Height() * 3);
}

BENCHMARK(BM_Resample)
    ->ArgNames({"width", "height", "alpha", "threads"})
    ->Args({1440, 1080, 0, 1})
    ->Args({1440, 1080, 0, 0})
    ->Args({256, 192, 0, 1})
    ->Args({6000, 4500, 0, 0})
    ->Args({1440, 1080, 1, 1})
    ->Args({1440, 1080, 1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
