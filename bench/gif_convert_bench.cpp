// "bmp -> gif" and "gif -> bmp" on a 4000 x 3000 plasma picture: the whole
// conversions from file to file through ConvertFile, ImageMagick doing the
// same work as a command beside them, and the stages of ours. Compare
// BM_ConvertBmpToGif with BM_ImageMagickBmpToGif and BM_ConvertGifToBmp with
// BM_ImageMagickGifToBmp. --picture=FILE takes a BMP file of your own instead
// of the generated plasma (ImageMagick's "convert -size 4000x3000
// plasma:fractal -type truecolor in.bmp", say); --write-picture=FILE writes
// the generated plasma as a BMP file and stops.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "app/directions.h"
#include "bench_support.h"
#include "gif/gif_image.h"
#include "platform/bitmap.h"
#include "platform/stream.h"

#ifdef PICCONV_HAVE_GIFLIB
#include "support/giflib_memory.h"
#endif

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// Diamond-square plasma, one field per channel, from a fixed-seed xorshift:
// soft clouds of color with fine grain, like ImageMagick's plasma:fractal.
std::vector<uint8_t> PlasmaChannel(uint32_t seed, int size) {
  uint32_t state = seed;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  const int n = size + 1;
  std::vector<int> field(static_cast<size_t>(n) * static_cast<size_t>(n));
  auto at = [&](int x, int y) -> int& {
    return field[static_cast<size_t>(y) * static_cast<size_t>(n) + static_cast<size_t>(x)];
  };
  auto jitter = [&](double range) {
    const int r = static_cast<int>(range);
    return r > 0 ? static_cast<int>(next() % static_cast<uint32_t>(2 * r + 1)) - r : 0;
  };
  at(0, 0) = 64 + static_cast<int>(next() % 128);
  at(size, 0) = 64 + static_cast<int>(next() % 128);
  at(0, size) = 64 + static_cast<int>(next() % 128);
  at(size, size) = 64 + static_cast<int>(next() % 128);
  // The displacement shrinks by a quarter per level, so grain is left at
  // the pixel level: the GIF comes out a little larger than ImageMagick's
  // plasma gives.
  double range = 128;
  for (int step = size; step > 1; step /= 2, range *= 0.75) {
    const int half = step / 2;
    for (int y = half; y < n; y += step) {
      for (int x = half; x < n; x += step) {
        at(x, y) =
            (at(x - half, y - half) + at(x + half, y - half) + at(x - half, y + half) + at(x + half, y + half)) / 4 +
            jitter(range);
      }
    }
    for (int y = 0; y < n; y += half) {
      for (int x = (y / half) % 2 == 0 ? half : 0; x < n; x += step) {
        int sum = 0, count = 0;
        if (x >= half) sum += at(x - half, y), ++count;
        if (x + half < n) sum += at(x + half, y), ++count;
        if (y >= half) sum += at(x, y - half), ++count;
        if (y + half < n) sum += at(x, y + half), ++count;
        at(x, y) = sum / count + jitter(range);
      }
    }
  }
  std::vector<uint8_t> out(field.size());
  std::transform(field.begin(), field.end(), out.begin(),
                 [](int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); });
  return out;
}

std::unique_ptr<TBitmap> MakePlasma() {
  constexpr int kSize = 4096;
  const std::vector<uint8_t> red = PlasmaChannel(0x9E3779B9u, kSize);
  const std::vector<uint8_t> green = PlasmaChannel(0x85EBCA6Bu, kSize);
  const std::vector<uint8_t> blue = PlasmaChannel(0xC2B2AE35u, kSize);
  const uint32_t rowBytes = BytesPerScanline(kWidth, 24);
  std::vector<uint8_t> rows(size_t{rowBytes} * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* p = rows.data() + size_t{rowBytes} * static_cast<size_t>(y);
    const size_t base = static_cast<size_t>(y) * (kSize + 1);
    for (int x = 0; x < kWidth; ++x, p += 3) {
      p[0] = blue[base + static_cast<size_t>(x)];
      p[1] = green[base + static_cast<size_t>(x)];
      p[2] = red[base + static_cast<size_t>(x)];
    }
  }
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->Reset(kWidth, kHeight, pf24bit, std::move(rows), {}, bmDIB);
  return bitmap;
}

std::string pictureFile;  // --picture

// The picture as a BMP file and the GIF ours makes of it, in a scratch
// folder removed at exit.
struct Inputs {
  ScratchFolder folder{"picconv-gifbench-"};
  std::vector<uint8_t> bmpBytes;
  std::vector<uint8_t> gifBytes;

  Inputs() {
    TMemoryStream bmp;
    if (pictureFile.empty()) {
      MakePlasma()->SaveToStream(bmp);
    } else {
      bmp.LoadFromFile(pictureFile);
    }
    bmpBytes = bmp.Bytes();
    bmp.SaveToFile(Path("plasma.bmp"));
    ConvertFile(DirectionId::kBmpToGif, Path("plasma.bmp"), Path("plasma.gif"));
    TMemoryStream gif;
    gif.LoadFromFile(Path("plasma.gif"));
    gifBytes = gif.Bytes();
  }
  std::string Path(const char* name) const { return folder.Path(name); }
};

const Inputs& TheInputs() {
  static const Inputs inputs;
  return inputs;
}

void SetPixelsProcessed(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
  state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight);
}

void RemoveFile(const std::string& name) {
  std::error_code ec;
  std::filesystem::remove(name, ec);
}

std::unique_ptr<TGIFImage> LoadGif(const std::vector<uint8_t>& bytes) {
  auto gif = std::make_unique<TGIFImage>();
  TBytesStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
  gif->LoadFromStream(stream);
  return gif;
}

// --- the whole conversions ---

void BM_ConvertBmpToGif(benchmark::State& state) {
  const Inputs& in = TheInputs();
  const std::string source = in.Path("plasma.bmp"), target = in.Path("ours.gif");
  for (auto _ : state) {
    RemoveFile(target);
    ConvertFile(DirectionId::kBmpToGif, source, target);
  }
  SetPixelsProcessed(state);
}

void BM_ImageMagickBmpToGif(benchmark::State& state) {
  const Inputs& in = TheInputs();
  for (auto _ : state) {
    RunCommand(state, {"/usr/bin/convert", in.Path("plasma.bmp"), "-dither", "None", "-remap",
                       "netscape:", in.Path("theirs.gif")});
  }
  SetPixelsProcessed(state);
}

void BM_ConvertGifToBmp(benchmark::State& state) {
  const Inputs& in = TheInputs();
  const std::string source = in.Path("plasma.gif"), target = in.Path("ours.bmp");
  for (auto _ : state) {
    RemoveFile(target);
    ConvertFile(DirectionId::kGifToBmp, source, target);
  }
  SetPixelsProcessed(state);
}

void BM_ImageMagickGifToBmp(benchmark::State& state) {
  const Inputs& in = TheInputs();
  for (auto _ : state) RunCommand(state, {"/usr/bin/convert", in.Path("plasma.gif"), in.Path("theirs.bmp")});
  SetPixelsProcessed(state);
}

// The same conversions by our program as a command, as ImageMagick runs,
// when the build made it (src/cli/picconv beside bench/).
std::string PicconvProgram() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  const std::filesystem::path program = self.parent_path().parent_path() / "src" / "cli" / "picconv";
  return !ec && std::filesystem::exists(program) ? program.string() : std::string();
}

// Runs the program on a copy of one of the inputs (its target is written
// beside it, so the copy has a name of its own).
void RunPicconv(benchmark::State& state, const char* direction, const char* input, const char* copy,
                const char* target) {
  const std::string program = PicconvProgram();
  if (program.empty()) {
    state.SkipWithError("picconv is not built");
    return;
  }
  const Inputs& in = TheInputs();
  std::filesystem::copy_file(in.Path(input), in.Path(copy), std::filesystem::copy_options::overwrite_existing);
  for (auto _ : state) {
    RemoveFile(in.Path(target));
    RunCommand(state, {program, "convert", "-d", direction, in.Path(copy)});
  }
  SetPixelsProcessed(state);
}

void BM_PicconvBmpToGif(benchmark::State& state) {
  RunPicconv(state, "bmp -> gif", "plasma.bmp", "command.bmp", "command.gif");
}

void BM_PicconvGifToBmp(benchmark::State& state) {
  RunPicconv(state, "gif -> bmp", "plasma.gif", "command2.gif", "command2.bmp");
}

// --- the stages of "bmp -> gif" ---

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

// The document takes the bitmap: web-safe reduction and the row import.
void BM_DocumentAssignBitmap(benchmark::State& state) {
  const Inputs& in = TheInputs();
  TBytesStream stream(in.bmpBytes.data(), static_cast<int64_t>(in.bmpBytes.size()));
  TBitmap original;
  original.LoadFromStream(stream);
  for (auto _ : state) {
    state.PauseTiming();
    TBitmap bitmap;
    bitmap.Assign(&original);
    state.ResumeTiming();
    TGIFImage gif;
    gif.Assign(&bitmap);
    benchmark::DoNotOptimize(gif.Frames().ItemAt(0).Pixels());
  }
  SetPixelsProcessed(state);
}

void BM_GifSave(benchmark::State& state) {
  const Inputs& in = TheInputs();
  std::unique_ptr<TGIFImage> gif = LoadGif(in.gifBytes);
  for (auto _ : state) {
    TMemoryStream stream;
    gif->SaveToStream(stream);
    benchmark::DoNotOptimize(stream.Memory());
  }
  SetPixelsProcessed(state);
}

// --- the stages of "gif -> bmp" ---

void BM_GifLoad(benchmark::State& state) {
  const Inputs& in = TheInputs();
  for (auto _ : state) {
    std::unique_ptr<TGIFImage> gif = LoadGif(in.gifBytes);
    benchmark::DoNotOptimize(gif->Frames().ItemAt(0).Pixels());
  }
  SetPixelsProcessed(state);
}

// A bitmap takes the loaded document: the frame's rendering and the
// document's bitmap made from it.
void BM_BitmapAssignDocument(benchmark::State& state) {
  const Inputs& in = TheInputs();
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<TGIFImage> gif = LoadGif(in.gifBytes);
    state.ResumeTiming();
    TBitmap bitmap;
    bitmap.Assign(gif.get());
    benchmark::DoNotOptimize(bitmap.ScanLine(0));
  }
  SetPixelsProcessed(state);
}

void BM_BmpSave(benchmark::State& state) {
  const Inputs& in = TheInputs();
  std::unique_ptr<TGIFImage> gif = LoadGif(in.gifBytes);
  TBitmap bitmap;
  bitmap.Assign(gif.get());
  for (auto _ : state) {
    TMemoryStream stream;
    bitmap.SaveToStream(stream);
    benchmark::DoNotOptimize(stream.Memory());
  }
  SetPixelsProcessed(state);
}

#ifdef PICCONV_HAVE_GIFLIB
// giflib decoding the same file in memory, for the decoder's share.
void BM_GiflibDecode(benchmark::State& state) {
  const Inputs& in = TheInputs();
  for (auto _ : state) {
    testing_support::GiflibMemoryReader reader{&in.gifBytes};
    int error = 0;
    GifFileType* file = testing_support::OpenGifInMemory(reader, &error);
    if (!file || DGifSlurp(file) != GIF_OK) state.SkipWithError("giflib refused the file");
    if (file) DGifCloseFile(file, &error);
  }
  SetPixelsProcessed(state);
}
BENCHMARK(BM_GiflibDecode)->Name("BM_GiflibDecode/4000x3000")->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK(BM_ConvertBmpToGif)->Name("BM_ConvertBmpToGif/4000x3000")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImageMagickBmpToGif)
    ->Name("BM_ImageMagickBmpToGif/4000x3000")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_ConvertGifToBmp)->Name("BM_ConvertGifToBmp/4000x3000")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImageMagickGifToBmp)
    ->Name("BM_ImageMagickGifToBmp/4000x3000")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PicconvBmpToGif)->Name("BM_PicconvBmpToGif/4000x3000")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PicconvGifToBmp)->Name("BM_PicconvGifToBmp/4000x3000")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BmpLoad)->Name("BM_BmpLoad/4000x3000")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DocumentAssignBitmap)
    ->Name("BM_DocumentAssignBitmap/4000x3000")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_GifSave)->Name("BM_GifSave/4000x3000")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GifLoad)->Name("BM_GifLoad/4000x3000")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BitmapAssignDocument)
    ->Name("BM_BitmapAssignDocument/4000x3000")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BmpSave)->Name("BM_BmpSave/4000x3000")->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--write-picture=", 16) == 0) {
      TMemoryStream bmp;
      MakePlasma()->SaveToStream(bmp);
      bmp.SaveToFile(argv[i] + 16);
      return 0;
    }
    if (std::strncmp(argv[i], "--picture=", 10) == 0) {
      pictureFile = argv[i] + 10;
      std::copy(argv + i + 1, argv + argc, argv + i);
      --argc;
      --i;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
