// Decoding and encoding of a 4000 x 3000 picture of 256 colors, with giflib
// on the same data beside it: a photo-like picture (smooth gradients with
// noise) and a flat-color one (large uniform regions).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "lzw/gif_encoder.h"
#include "lzw/lzw_decoder.h"
#include "platform/stream.h"

#ifdef PICCONV_HAVE_GIFLIB
#include <gif_lib.h>
#endif

namespace {

// Each picture is 12,000,000 pixels at one byte each. Both sizes must stay at or below 65535,
// because WrapInGif stores them in 16-bit fields.
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

using Bytes = std::vector<uint8_t>;

// MakePicture, PicturePixels and PictureData treat every value other than kPhoto as the flat
// picture, so a third kind needs a branch in each of them.
enum Picture : uint8_t { kPhoto, kFlat };

// The generator has a fixed seed, so runs of the same build measure the same pixels.
Bytes MakePicture(Picture kind) {
  Bytes pixels(static_cast<size_t>(kWidth) * kHeight);
  std::mt19937 rng(1234);
  if (kind == kPhoto) {
    std::normal_distribution<double> noise(0.0, 3.0);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        // Without noise the value lies between 15 and 245, for example 40 at x = 0, y = 0. The
        // noise has no bound, so the clamp is needed before the cast to a byte.
        double v = 40.0 + 120.0 * x / kWidth + 60.0 * y / kHeight + 25.0 * std::sin(x / 310.0) * std::cos(y / 170.0) +
                   noise(rng);
        pixels[static_cast<size_t>(y) * kWidth + x] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
      }
    }
  } else {
    // Rectangles of random colors over a background, a few hundred pixels each.
    std::fill(pixels.begin(), pixels.end(), 17);
    // Later rectangles paint over earlier ones. The order of the five draws below is part of the
    // picture: swapping two of them gives other data and other timings.
    for (int i = 0; i < 400; ++i) {
      int x0 = static_cast<int>(rng() % kWidth);
      int y0 = static_cast<int>(rng() % kHeight);
      // Widths run from 50 to 649 and heights from 50 to 449.
      int w = 50 + static_cast<int>(rng() % 600);
      int h = 50 + static_cast<int>(rng() % 400);
      auto color = static_cast<uint8_t>(rng() % 256);
      for (int y = y0; y < std::min(kHeight, y0 + h); ++y) {
        // The width is cut at the right edge: x0 = 3900 with w = 200 fills 100 pixels. Without the
        // cut the run would go on into the next row, and past the buffer on the last one.
        std::fill_n(pixels.begin() + static_cast<std::ptrdiff_t>(y) * kWidth + x0, std::min(w, kWidth - x0), color);
      }
    }
  }
  return pixels;
}

// Both pictures are built on the first call, whichever is asked for, and live until exit. The
// benchmarks call this before their loops, so that the building is not timed.
const Bytes& PicturePixels(Picture kind) {
  static const Bytes photo = MakePicture(kPhoto);
  static const Bytes flat = MakePicture(kFlat);
  return kind == kPhoto ? photo : flat;
}

Bytes EncodeData(const Bytes& pixels, TEncoderKind kind) {
  TMemoryStream stream;
  CreateEncoder(kind)->Encode(stream, 8, kWidth, kHeight, false, pixels.data(), 256);
  return stream.Bytes();
}

// The LZW data is made once by our own encoder and shared by BM_LzwDecode and BM_GiflibDecode, so
// both decoders read the same codes.
const Bytes& PictureData(Picture kind) {
  static const Bytes photo = EncodeData(PicturePixels(kPhoto), ekLZW);
  static const Bytes flat = EncodeData(PicturePixels(kFlat), ekLZW);
  return kind == kPhoto ? photo : flat;
}

void BM_LzwDecode(benchmark::State& state, Picture kind) {
  const Bytes& data = PictureData(kind);
  // Allocated once outside the loop, so the timing covers decoding into existing memory.
  Bytes pixels(static_cast<size_t>(kWidth) * kHeight);
  TWarningSink warn = [](const std::string&) {};
  for (auto _ : state) {
    TBytesStream stream(data.data(), static_cast<int64_t>(data.size()));
    DecodeImageData(stream, pixels.data(), kWidth, kHeight, false, warn);
    benchmark::DoNotOptimize(pixels.data());
  }
  // Warnings are dropped above, so this comparison is what catches a bad decode. It looks at the
  // last iteration's pixels, after timing has ended.
  if (pixels != PicturePixels(kind)) state.SkipWithError("decoded pixels differ");
  // The rate counts decoded pixels, not compressed bytes, which keeps the photo and flat figures
  // comparable.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
  state.counters["data_bytes"] = static_cast<double>(data.size());
}

void BM_LzwEncode(benchmark::State& state, Picture kind) {
  const Bytes& pixels = PicturePixels(kind);
  size_t size = 0;
  for (auto _ : state) {
    // A new stream and encoder per iteration, so creating them and growing the output are part of
    // the measured time.
    TMemoryStream stream;
    CreateEncoder(ekLZW)->Encode(stream, 8, kWidth, kHeight, false, pixels.data(), 256);
    size = stream.Bytes().size();
    benchmark::DoNotOptimize(stream.Bytes().data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
  state.counters["data_bytes"] = static_cast<double>(size);
}

// Same steps and counters as BM_LzwEncode with only the encoder kind changed, so speed and
// data_bytes can be compared directly.
void BM_RleEncode(benchmark::State& state, Picture kind) {
  const Bytes& pixels = PicturePixels(kind);
  size_t size = 0;
  for (auto _ : state) {
    TMemoryStream stream;
    CreateEncoder(ekRLE)->Encode(stream, 8, kWidth, kHeight, false, pixels.data(), 256);
    size = stream.Bytes().size();
    benchmark::DoNotOptimize(stream.Bytes().data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
  state.counters["data_bytes"] = static_cast<double>(size);
}

#ifdef PICCONV_HAVE_GIFLIB

// A whole GIF file around our image data: 256-entry global table, one image.
Bytes WrapInGif(const Bytes& imageData) {
  Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
  // Low byte first, as GIF requires: 4000 is 0x0FA0 and goes out as A0, 0F.
  auto put16 = [&](int v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  };
  put16(kWidth);
  put16(kHeight);
  out.insert(out.end(), {0xF7, 0, 0});
  // The colors themselves don't matter, since the check compares indices, but there must be
  // exactly 256 entries to match the size given in the 0xF7 flags.
  for (int i = 0; i < 256; ++i) out.insert(out.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0});
  out.push_back(0x2C);
  put16(0);
  put16(0);
  put16(kWidth);
  put16(kHeight);
  // No local color table and no interlacing, so the image data follows directly, beginning with
  // its code size byte.
  out.push_back(0);
  out.insert(out.end(), imageData.begin(), imageData.end());
  out.push_back(0x3B);
  return out;
}

struct MemoryReader {
  const Bytes* bytes;
  size_t position;
};

// giflib's read callback. Near the end it returns fewer bytes than asked, then 0. The position
// never passes the size, so the unsigned subtraction can't wrap.
int ReadFromMemory(GifFileType* gif, GifByteType* buffer, int count) {
  auto* reader = static_cast<MemoryReader*>(gif->UserData);
  size_t n = std::min(static_cast<size_t>(count), reader->bytes->size() - reader->position);
  std::memcpy(buffer, reader->bytes->data() + reader->position, n);
  reader->position += n;
  return static_cast<int>(n);
}

int WriteToMemory(GifFileType* gif, const GifByteType* buffer, int count) {
  static_cast<Bytes*>(gif->UserData)->insert(static_cast<Bytes*>(gif->UserData)->end(), buffer, buffer + count);
  return count;
}

void BM_GiflibDecode(benchmark::State& state, Picture kind) {
  const Bytes file = WrapInGif(PictureData(kind));
  bool same = false;
  for (auto _ : state) {
    MemoryReader reader{&file, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, ReadFromMemory, &error);
    if (gif == nullptr || DGifSlurp(gif) != GIF_OK) {
      state.SkipWithError("giflib failed");
      break;
    }
    benchmark::DoNotOptimize(gif->SavedImages[0].RasterBits);
    // Must come before DGifCloseFile, which frees the raster.
    same = std::equal(PicturePixels(kind).begin(), PicturePixels(kind).end(), gif->SavedImages[0].RasterBits);
    DGifCloseFile(gif, &error);
  }
  if (!same) state.SkipWithError("giflib decoded other pixels");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
}

void BM_GiflibEncode(benchmark::State& state, Picture kind) {
  const Bytes& pixels = PicturePixels(kind);
  Bytes line(kWidth);
  ColorMapObject* map = GifMakeMapObject(256, nullptr);
  size_t size = 0;
  for (auto _ : state) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, WriteToMemory, &error);
    // giflib needs this order: screen, image, then every line from top to bottom.
    EGifPutScreenDesc(gif, kWidth, kHeight, 8, 0, map);
    EGifPutImageDesc(gif, 0, 0, kWidth, kHeight, false, nullptr);
    for (int y = 0; y < kHeight; ++y) {
      // giflib masks the line in place, so it gets a copy.
      std::memcpy(line.data(), pixels.data() + static_cast<size_t>(y) * kWidth, kWidth);
      EGifPutLine(gif, line.data(), kWidth);
    }
    EGifCloseFile(gif, &error);
    // Taken after closing, which writes the trailer. This is the whole file with headers and color
    // table, hence file_bytes rather than data_bytes.
    size = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  GifFreeMapObject(map);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
  state.counters["file_bytes"] = static_cast<double>(size);
}

BENCHMARK_CAPTURE(BM_GiflibDecode, photo_4000x3000, kPhoto)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GiflibDecode, flat_4000x3000, kFlat)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GiflibEncode, photo_4000x3000, kPhoto)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GiflibEncode, flat_4000x3000, kFlat)->Unit(benchmark::kMillisecond);

#endif

// The middle argument only becomes part of the benchmark's name, so the size in it must be edited
// by hand if kWidth or kHeight changes.
BENCHMARK_CAPTURE(BM_LzwDecode, photo_4000x3000, kPhoto)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LzwDecode, flat_4000x3000, kFlat)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LzwEncode, photo_4000x3000, kPhoto)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LzwEncode, flat_4000x3000, kFlat)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RleEncode, photo_4000x3000, kPhoto)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RleEncode, flat_4000x3000, kFlat)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
