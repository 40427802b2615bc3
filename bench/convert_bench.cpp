// BMP and JPEG through TBitmap and TJPEGImage on a 4000 x 3000 photo-like
// picture, and the same conversions done by libjpeg's own cjpeg and djpeg,
// timed as whole commands. Compare BM_ConvertBmpToJpg with BM_CjpegQuality90
// and BM_ConvertJpgToBmp with BM_DjpegBmp.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "app/directions.h"
#include "bench_support.h"
#include "platform/bitmap.h"
#include "platform/jpeg.h"
#include "platform/stream.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// Smooth gradients in every channel, a few soft bands, and noise from a
// fixed-seed xorshift, so the compressor sees something like a photo.
std::unique_ptr<TBitmap> MakePhoto() {
  uint32_t state = 0x9E3779B9u;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  uint32_t rowBytes = BytesPerScanline(kWidth, 24);
  std::vector<uint8_t> rows(size_t{rowBytes} * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* p = rows.data() + size_t{rowBytes} * static_cast<size_t>(y);
    for (int x = 0; x < kWidth; ++x, p += 3) {
      int noise = static_cast<int>(next() % 13) - 6;
      int band = ((x / 7 + y / 11) % 64) - 32;
      auto clamp = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
      p[0] = clamp(40 + 180 * x / kWidth + band / 2 + noise);
      p[1] = clamp(30 + 200 * y / kHeight + noise);
      p[2] = clamp(220 - 150 * (x + y) / (kWidth + kHeight) + band + noise);
    }
  }
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->Reset(kWidth, kHeight, pf24bit, std::move(rows), {}, bmDIB);
  return bitmap;
}

// The picture, its BMP and JPEG files in a scratch folder (removed at exit).
struct Inputs {
  ScratchFolder folder{"picconv-bench-"};
  std::unique_ptr<TBitmap> bitmap;
  std::vector<uint8_t> bmpBytes;
  std::vector<uint8_t> jpegBytes;

  Inputs() {
    bitmap = MakePhoto();
    TMemoryStream bmp;
    bitmap->SaveToStream(bmp);
    bmpBytes = bmp.Bytes();
    bmp.SaveToFile(Path("photo.bmp"));
    TJPEGImage jpeg;
    jpeg.Assign(bitmap.get());
    TMemoryStream jpg;
    jpeg.SaveToStream(jpg);
    jpegBytes = jpg.Bytes();
    jpg.SaveToFile(Path("photo.jpg"));
  }
  std::string Path(const char* name) const { return folder.Path(name); }
};

const Inputs& TheInputs() {
  static const Inputs inputs;
  return inputs;
}

void SetPixelsProcessed(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
  state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight * 3);
}

void BM_BmpLoad(benchmark::State& state) {
  const Inputs& in = TheInputs();
  for (auto _ : state) {
    TBytesStream stream(in.bmpBytes.data(), static_cast<int64_t>(in.bmpBytes.size()));
    TBitmap bitmap;
    bitmap.LoadFromStream(stream);
    benchmark::DoNotOptimize(bitmap.ScanLine(0));
  }
  SetPixelsProcessed(state);
}

void BM_BmpSave(benchmark::State& state) {
  const Inputs& in = TheInputs();
  for (auto _ : state) {
    TMemoryStream stream;
    in.bitmap->SaveToStream(stream);
    benchmark::DoNotOptimize(stream.Memory());
  }
  SetPixelsProcessed(state);
}

void BM_JpegCompress(benchmark::State& state) {
  const Inputs& in = TheInputs();
  for (auto _ : state) {
    TJPEGImage jpeg;
    jpeg.Assign(in.bitmap.get());
    TMemoryStream stream;
    jpeg.SaveToStream(stream);
    benchmark::DoNotOptimize(stream.Memory());
  }
  SetPixelsProcessed(state);
}

void BM_JpegDecompress(benchmark::State& state) {
  const Inputs& in = TheInputs();
  for (auto _ : state) {
    TBytesStream stream(in.jpegBytes.data(), static_cast<int64_t>(in.jpegBytes.size()));
    TJPEGImage jpeg;
    jpeg.LoadFromStream(stream);
    benchmark::DoNotOptimize(jpeg.Bitmap().ScanLine(0));
  }
  SetPixelsProcessed(state);
}

// The whole "bmp -> jpg" as the Convert command does it: load the BMP file,
// the JPEG picture takes it, write the JPEG file.
void BM_ConvertBmpToJpg(benchmark::State& state) {
  const Inputs& in = TheInputs();
  std::string source = in.Path("photo.bmp"), target = in.Path("ours.jpg");
  for (auto _ : state) {
    std::filesystem::remove(target);  // targets are never overwritten
    ConvertFile(DirectionId::kBmpToJpg, source, target, ConvertOptions{});
  }
  SetPixelsProcessed(state);
}

// The whole "jpg -> bmp" as the Convert command does it: load the JPEG
// file, decode it, write the BMP file.
void BM_ConvertJpgToBmp(benchmark::State& state) {
  const Inputs& in = TheInputs();
  std::string source = in.Path("photo.jpg"), target = in.Path("ours.bmp");
  for (auto _ : state) {
    std::filesystem::remove(target);
    ConvertFile(DirectionId::kJpgToBmp, source, target, ConvertOptions{});
  }
  SetPixelsProcessed(state);
}

void BM_CjpegQuality90(benchmark::State& state) {
  const Inputs& in = TheInputs();
  for (auto _ : state) {
    RunCommand(state, {"/usr/bin/cjpeg", "-quality", "90", "-outfile", in.Path("theirs.jpg"), in.Path("photo.bmp")});
  }
  SetPixelsProcessed(state);
}

void BM_DjpegBmp(benchmark::State& state) {
  const Inputs& in = TheInputs();
  for (auto _ : state) {
    RunCommand(state, {"/usr/bin/djpeg", "-bmp", "-outfile", in.Path("theirs.bmp"), in.Path("photo.jpg")});
  }
  SetPixelsProcessed(state);
}

}  // namespace

BENCHMARK(BM_BmpLoad)->Name("BM_BmpLoad/4000x3000")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BmpSave)->Name("BM_BmpSave/4000x3000")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JpegCompress)->Name("BM_JpegCompress/4000x3000")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JpegDecompress)->Name("BM_JpegDecompress/4000x3000")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConvertBmpToJpg)->Name("BM_ConvertBmpToJpg/4000x3000")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CjpegQuality90)->Name("BM_CjpegQuality90/4000x3000")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConvertJpgToBmp)->Name("BM_ConvertJpgToBmp/4000x3000")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DjpegBmp)->Name("BM_DjpegBmp/4000x3000")->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
