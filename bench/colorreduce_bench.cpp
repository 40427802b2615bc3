// Color reduction of a 4000x3000 true-color picture: web-safe nearest color,
// Floyd-Steinberg, a 5x3 kernel (Stucki), the octree palette and the best
// reduction (its palette alone, and with and without dither), in memory
// and from file to file. bench/compare_colorreduce.sh times ImageMagick on
// the same picture (written with --write-picture=FILE) beside these.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "colorreduce/octree.h"
#include "colorreduce/quantizer.h"
#include "colorreduce/reduction.h"
#include "platform/bitmap.h"
#include "platform/stream.h"

namespace {

// The program times color reduction on one synthetic picture that is built in memory as a complete
// BMP file. The first use builds those bytes and every later use shares them: in-memory runs
// decode them into a fresh bitmap before timing starts, while file runs write them to disk and
// time load, reduction and save together. Two further benchmarks stop at the palette, to show its
// share of the cost. The picture depends only on its size, so runs can be compared.
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// A photograph stand-in with a fixed seed: smooth color ramps and blobs
// under a little noise, so that there are many distinct but related colors.
std::vector<uint8_t> MakeBmp(int width, int height) {
  // BMP rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes 16, while
  // 4000 needs exactly 12000.
  const uint32_t rowBytes = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
  const uint32_t pixelBytes = rowBytes * static_cast<uint32_t>(height);
  std::vector<uint8_t> bmp(54 + pixelBytes, 0);
  // Writes the low byte first, as BMP headers require, whatever the byte order of the host.
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  };
  bmp[0] = 'B';
  bmp[1] = 'M';
  put32(2, 54 + pixelBytes);
  // The pixels start right after the 14-byte file header and the 40-byte info header. Fields not
  // set here stay zero, which for the compression field means uncompressed.
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(width));
  put32(22, static_cast<uint32_t>(height));
  bmp[26] = 1;
  bmp[28] = 24;
  uint32_t seed = 12345;
  for (int y = 0; y < height; ++y) {
    // A positive height in the header means bottom-up rows, so the top line, y = 0, goes last in
    // the buffer.
    uint8_t* row = bmp.data() + 54 + static_cast<size_t>(height - 1 - y) * rowBytes;
    for (int x = 0; x < width; ++x) {
      seed = seed * 1664525u + 1013904223u;
      // The top four bits give 0 to 15, hence noise from -8 to 7. The unsigned multiplication
      // above wraps by definition, which keeps the sequence the same everywhere.
      const int noise = static_cast<int>(seed >> 28) - 8;
      const int dx = x - width / 3, dy = y - height / 2;
      // Brightness falls from 255 at the center with the squared distance and reaches 0 about 2258
      // pixels away. The squares are summed in 64 bits, so larger pictures don't overflow before
      // the cap.
      const int blob =
          255 -
          std::min(255, static_cast<int>((static_cast<int64_t>(dx) * dx + static_cast<int64_t>(dy) * dy) / 20000));
      const int r = x * 255 / width + noise;
      const int g = (blob + y * 255 / height) / 2 + noise;
      const int b = ((x + y) * 255 / (width + height) + blob) / 2 - noise;
      // Pixels are stored blue, green, red. Without the clamp, a red of -8 at the left edge would
      // wrap to 248.
      row[3 * x] = static_cast<uint8_t>(std::clamp(b, 0, 255));
      row[3 * x + 1] = static_cast<uint8_t>(std::clamp(g, 0, 255));
      row[3 * x + 2] = static_cast<uint8_t>(std::clamp(r, 0, 255));
    }
  }
  return bmp;
}

// Built once, on the first call. The library may call a benchmark function several times while it
// settles the iteration count, and those calls reuse the bytes.
const std::vector<uint8_t>& PictureBytes() {
  static const std::vector<uint8_t> bytes = MakeBmp(kWidth, kHeight);
  return bytes;
}

// Each caller gets its own bitmap, so changing its pixel format can't affect another benchmark.
std::unique_ptr<TBitmap> LoadPicture() {
  auto bitmap = std::make_unique<TBitmap>();
  TBytesStream stream(PictureBytes().data(), static_cast<int64_t>(PictureBytes().size()));
  bitmap->LoadFromStream(stream);
  return bitmap;
}

std::string PicturePath() {
  return (std::filesystem::temp_directory_path() / "picconv_colorreduce_bench.bmp").string();
}

void ReduceInMemory(benchmark::State& state, TPaletteReduction method, TDitherKind kind) {
  auto source = LoadPicture();
  for (auto _ : state) {
    auto result = ReduceToPalette(*source, method, kind, nullptr, 8);
    benchmark::DoNotOptimize(result->ScanLine(0));
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight * 3);
  // A rate counter divides by the elapsed time and the inversion turns that into seconds per
  // pixel: 120 ms for 12 million pixels is 1e-8, which the console shows as 10n.
  state.counters["ns_per_pixel"] = benchmark::Counter(static_cast<double>(state.iterations()) * kWidth * kHeight,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// What a command-line converter does: read the BMP file, reduce, write it.
void ReduceFileToFile(benchmark::State& state, TPaletteReduction method, TDitherKind kind) {
  const std::string in = PicturePath();
  // Written before the loop, so creating the input isn't timed.
  TMemoryStream(PictureBytes()).SaveToFile(in);
  const std::string out = in + ".out.bmp";
  for (auto _ : state) {
    TBitmap source;
    source.LoadFromFile(in);
    auto result = ReduceToPalette(source, method, kind, nullptr, 8);
    result->SaveToFile(out);
  }
  std::filesystem::remove(out);
  state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight * 3);
}

void BM_OctreePalette(benchmark::State& state) {
  auto source = LoadPicture();
  // Converted ahead of the loop, to keep the format change out of the palette's time.
  source->SetPixelFormat(pf24bit);
  for (auto _ : state) {
    HPALETTE palette = BuildOptimizedPaletteFromBitmap(*source, 256, 8, false);
    // Released in each pass, so handles don't pile up over the iterations; its cost is part of the
    // measured time.
    DeleteObject(palette);
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight * 3);
}

// The best reduction's histogram and palette, without the remap.
void BM_BestPalette(benchmark::State& state) {
  auto source = LoadPicture();
  source->SetPixelFormat(pf24bit);
  for (auto _ : state) {
    // Starts empty in each pass, so the counts of earlier passes can't carry over.
    TColorHistogram histogram;
    AddToHistogram(histogram, *source);
    benchmark::DoNotOptimize(BuildBestPalette(histogram, 256));
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight * 3);
}

}  // namespace

// The macro only turns its second argument into text, so 4000x3000 needn't be valid code. The
// spaces around the slash become part of the name, and a filter has to match them.
BENCHMARK_CAPTURE(ReduceInMemory, WebSafeClosest / 4000x3000, prWebSafe, dkClosest)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReduceInMemory, WebSafeFloydSteinberg / 4000x3000, prWebSafe, dkFloydSteinberg)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReduceInMemory, WebSafeStucki / 4000x3000, prWebSafe, dkStucki)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReduceInMemory, Octree256Closest / 4000x3000, prOctree, dkClosest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OctreePalette)->Name("BM_OctreePalette/4000x3000")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReduceInMemory, Best256Closest / 4000x3000, prBest, dkClosest)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReduceInMemory, Best256FloydSteinberg / 4000x3000, prBest, dkFloydSteinberg)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BestPalette)->Name("BM_BestPalette/4000x3000")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReduceFileToFile, WebSafeClosest / 4000x3000, prWebSafe, dkClosest)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReduceFileToFile, WebSafeFloydSteinberg / 4000x3000, prWebSafe, dkFloydSteinberg)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReduceFileToFile, WebSafeStucki / 4000x3000, prWebSafe, dkStucki)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReduceFileToFile, Octree256Closest / 4000x3000, prOctree, dkClosest)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // --write-picture=FILE writes the benchmark picture as a 24-bit BMP and
  // ends: the comparison script hands it to ImageMagick.
  for (int i = 1; i < argc; ++i) {
    // Handled before the library sees the arguments, since it would report this option as
    // unrecognized. The 16 is the length of the prefix, and the rest is the file name.
    if (std::strncmp(argv[i], "--write-picture=", 16) == 0) {
      TMemoryStream(PictureBytes()).SaveToFile(argv[i] + 16);
      return 0;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
