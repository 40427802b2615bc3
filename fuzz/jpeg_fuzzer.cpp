// Loads a JPEG picture, decodes it and compresses the result again. Bad
// input is meant to throw our own failures; anything else is a bug.
//
// The seeds in corpus/jpeg/ are the smaller files of the shared picture
// corpus (tests/corpus/jpeg: Wuffs test data, libjpeg-turbo's test images,
// Pillow's test images), copied unchanged under their own names.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/jpeg.h"
#include "platform/stream.h"

namespace {

// Headers may claim up to 65500 x 65500; decoding that much garbage is
// legal but would only slow the fuzzer down.
constexpr int64_t kMaxFuzzPixels = int64_t{1} << 22;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream stream(std::vector<uint8_t>(data, data + size));
  TJPEGImage jpeg;
  try {
    jpeg.LoadFromStream(stream);
    if (int64_t{jpeg.Width()} * jpeg.Height() > kMaxFuzzPixels) return 0;
    const TBitmap& bitmap = jpeg.Bitmap();
    TJPEGImage again;
    again.Assign(&bitmap);
    TMemoryStream saved;
    again.SaveToStream(saved);
  } catch (const Exception&) {
  }
  return 0;
}
