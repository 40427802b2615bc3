// The LZW coder that chooses its clears (one trial, and all trials) beside
// the plain encoder, on a photo-like picture of 256 colors with a fixed
// seed; and `copy --optimize` of a real animation in process.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "app/gif_optimize.h"
#include "lzw/gif_encoder.h"
#include "lzw/smallest_lzw.h"
#include "platform/stream.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds a row-major picture of one palette index per byte. The gradients and the ripple alone
// stay between 15 and 245 (40 - 25 up to 40 + 120 + 60 + 25), so noise with a deviation of 3
// rarely reaches the clamp.
Bytes Photo(int width, int height) {
  Bytes pixels(static_cast<size_t>(width) * height);
  std::mt19937 rng(1234);
  std::normal_distribution<double> noise(0.0, 3.0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double v =
          40.0 + 120.0 * x / width + 60.0 * y / height + 25.0 * std::sin(x / 31.0) * std::cos(y / 17.0) + noise(rng);
      // Clamped first because converting a double outside the range of uint8_t is undefined; the
      // cast then drops the fraction.
      pixels[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
    }
  }
  return pixels;
}

// Built on the first call and shared by the LZW benchmarks, which fetch it before their timed
// loops, so generating it is never measured.
const Bytes& Pixels() {
  static const Bytes pixels = Photo(1000, 1000);
  return pixels;
}

void BM_PlainLzw(benchmark::State& state) {
  const Bytes& pixels = Pixels();
  for (auto _ : state) {
    TMemoryStream stream;
    // The stream and the encoder are new in each iteration, so creating them counts in the time.
    CreateEncoder(ekLZW)->Encode(stream, 8, 1000, 1000, false, pixels.data(), 256);
    benchmark::DoNotOptimize(stream.Bytes().data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(pixels.size()));
}

void BM_SmallestLzwOneTrial(benchmark::State& state) {
  const Bytes& pixels = Pixels();
  // Lives across iterations, so its construction stays outside the measurement.
  TSmallestLZWEncoder encoder;
  for (auto _ : state) benchmark::DoNotOptimize(encoder.Encode(8, pixels, {}, {}).data());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(pixels.size()));
}

void BM_SmallestLzw(benchmark::State& state) {
  const Bytes& pixels = Pixels();
  TSmallestLZWEncoder encoder;
  for (auto _ : state) benchmark::DoNotOptimize(encoder.EncodeSmallest(8, pixels, {}).data());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(pixels.size()));
}

void BM_OptimizeGif(benchmark::State& state) {
  TMemoryStream file;
  // The macro must expand to a string literal, since it is joined to the path at compile time.
  file.LoadFromFile(PICCONV_CORPUS_DIR "/gif/pillow/iss634.gif");
  const Bytes gif = file.Bytes();
  for (auto _ : state) benchmark::DoNotOptimize(OptimizeGif(gif).data());
  // Counts the bytes of the compressed input, not pixels, so this rate does not compare with the
  // LZW ones.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(gif.size()));
}

}  // namespace

// The number is only text in the name, not an argument; it has to follow the 1000 x 1000 picture
// by hand.
BENCHMARK(BM_PlainLzw)->Name("BM_PlainLzw/1000000")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallestLzwOneTrial)->Name("BM_SmallestLzwOneTrial/1000000")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallestLzw)->Name("BM_SmallestLzw/1000000")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OptimizeGif)->Name("BM_OptimizeGif/iss634")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
