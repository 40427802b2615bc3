// Loads a BMP file into a bitmap; a picture that loads is saved, loaded
// again and compared, and goes through the layout conversions and the
// canvas. Bad input is meant to throw our own failures; anything else, and
// a saved picture that reads back differently, is a bug.
//
// The seeds in corpus/bmp/ are small files of the shared picture corpus
// (tests/corpus/bmp: BMP Suite, Wuffs and Pillow test images), copied
// unchanged under their own names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/stream.h"

namespace {

// The reader itself bounds what a file may make it allocate; past this the
// extra work below would only slow the fuzzer down.
constexpr int64_t kMaxExercisedPixels = int64_t{1} << 16;

void Check(bool condition) {
  if (!condition) std::abort();
}

void Exercise(TBitmap& bitmap) {
  TMemoryStream saved;
  bitmap.SaveToStream(saved);
  saved.SetPosition(0);
  TBitmap again;
  again.LoadFromStream(saved);
  Check(again.Width() == bitmap.Width() && again.Height() == bitmap.Height());
  for (int y = 0; y < bitmap.Height(); ++y)
    for (int x = 0; x < bitmap.Width(); ++x) Check(again.PixelColor(x, y) == bitmap.PixelColor(x, y));

  TBitmap target;
  target.SetSize(bitmap.Width() / 2 + 1, bitmap.Height() + 3);
  target.Canvas().StretchDraw({-1, 1, target.Width() + 2, target.Height() - 1}, bitmap);
  bitmap.Transparent = true;
  std::unique_ptr<TBitmap> mask = bitmap.MaskHandle();
  Check(mask && mask->Width() == bitmap.Width());
  for (TPixelFormat format : {pf8bit, pf4bit, pf24bit, pf1bit, pf16bit, pfDevice}) bitmap.SetPixelFormat(format);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TBytesStream stream(data, static_cast<int64_t>(size));
  TBitmap bitmap;
  try {
    bitmap.LoadFromStream(stream);
  } catch (const Exception&) {
    return 0;
  }
  if (!bitmap.Empty() && int64_t{bitmap.Width()} * bitmap.Height() <= kMaxExercisedPixels) Exercise(bitmap);
  return 0;
}
