// A whole "gif -> bmp" or "bmp -> gif" conversion in memory: the first byte
// picks the direction (even: the rest is a GIF made into a BMP; odd: the
// rest is a BMP made into a GIF). Bad input is meant to throw our own
// failures; anything else, and a result that does not hold what it was made
// from, is a bug.
//
// The seeds in corpus/convert/ are small files of the shared picture corpus
// (tests/corpus: pygif, Wuffs, Pillow and BMP Suite test images) behind
// one direction byte: gif-* start with 0x00, bmp-* with 0x01.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "allocation_limit.h"
#include "gif/gif_image.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/stream.h"

namespace {

// Frames and bitmaps may claim far more than the input holds. While an
// input runs, single allocations above this fail as on a small machine, so
// such pictures are refused instead of slowing the fuzzer down.
constexpr size_t kMaxFuzzAllocation = size_t{16} << 20;
// Past this the pixel by pixel checks would only slow the fuzzer down.
constexpr int64_t kMaxCheckedPixels = int64_t{1} << 16;

void Check(bool condition) {
  if (!condition) std::abort();
}

std::vector<uint8_t> Saved(TGraphic& graphic) {
  TMemoryStream stream;
  graphic.SaveToStream(stream);
  return stream.Bytes();
}

void GifToBmp(const uint8_t* data, size_t size) {
  TGIFImage gif;
  TBitmap bitmap;
  std::vector<uint8_t> bmp;
  try {
    TBytesStream stream(data, static_cast<int64_t>(size));
    gif.LoadFromStream(stream);
    bitmap.Assign(&gif);
    bmp = Saved(bitmap);
  } catch (const Exception&) {
    return;
  }
  if (gif.Empty()) {
    Check(bitmap.Empty() && bmp.empty());
    return;
  }
  if (bitmap.Empty()) return;  // frame 0 holds no image
  Check(bitmap.Width() == gif.Width() && bitmap.Height() == gif.Height());
  TBitmap again;
  TBytesStream stream(bmp.data(), static_cast<int64_t>(bmp.size()));
  again.LoadFromStream(stream);
  Check(again.Width() == bitmap.Width() && again.Height() == bitmap.Height() &&
        again.BitsPerPixel() == bitmap.BitsPerPixel());
  if (int64_t{bitmap.Width()} * bitmap.Height() > kMaxCheckedPixels) return;

  TGIFSubImage& frame = gif.Frames().ItemAt(0);
  if (frame.Width() == gif.Width() && frame.Height() == gif.Height()) {
    // The frame's rendering: its own indexes.
    Check(bitmap.PixelFormat() == pf8bit);
    for (int y = 0; y < frame.Height(); ++y)
      for (int x = 0; x < frame.Width(); ++x) Check(again.PixelIndex(x, y) == frame.PixelAt(x, y));
    return;
  }
  // White wherever the frame does not reach.
  const TRect r = frame.BoundsRect();
  for (int y = 0; y < bitmap.Height(); ++y)
    for (int x = 0; x < bitmap.Width(); ++x)
      if (x < r.left || x >= r.right || y < r.top || y >= r.bottom || frame.IsEmpty())
        Check(again.PixelColor(x, y) == clWhite);
}

void BmpToGif(const uint8_t* data, size_t size) {
  TBitmap bitmap;
  TGIFImage gif;
  std::vector<uint8_t> bytes;
  bool palette = false;
  std::vector<uint32_t> indexes;
  try {
    TBytesStream stream(data, static_cast<int64_t>(size));
    bitmap.LoadFromStream(stream);
    palette = IsPaletteLayout(bitmap.PixelFormat());
    if (palette && int64_t{bitmap.Width()} * bitmap.Height() <= kMaxCheckedPixels) {
      for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) indexes.push_back(bitmap.PixelIndex(x, y));
    }
    gif.Assign(&bitmap);
    bytes = Saved(gif);
  } catch (const Exception&) {
    return;
  }
  Check(gif.Frames().ItemCount() == 1);
  // What was written reads back without a warning, holding the frame.
  TGIFImage again;
  bool warned = false;
  again.WarningHandler = [&warned](TObject&, int, const std::string&) { warned = true; };
  TBytesStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
  again.LoadFromStream(stream);
  Check(!warned);
  Check(again.Width() == bitmap.Width() && again.Height() == bitmap.Height());
  const TGIFSubImage& frame = gif.Frames().ItemAt(0);
  if (frame.IsEmpty()) {
    Check(again.Empty());
    return;
  }
  Check(again.Frames().ItemCount() == 1);
  const TGIFSubImage& read = again.Frames().ItemAt(0);
  Check(read.PixelsSize() == frame.PixelsSize() &&
        std::equal(frame.Pixels(), frame.Pixels() + frame.PixelsSize(), read.Pixels()));
  // Palette pictures keep their indexes.
  for (size_t i = 0; i < indexes.size(); ++i) Check(frame.Pixels()[i] == indexes[i]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  AllocationLimit limit(kMaxFuzzAllocation);
  try {
    if (data[0] % 2 == 0) {
      GifToBmp(data + 1, size - 1);
    } else {
      BmpToGif(data + 1, size - 1);
    }
  } catch (const std::bad_alloc&) {
  }
  return 0;
}
