// Decodes a PNG file, encodes the result again and resamples it to a size
// the input's last bytes choose (1 to 64 a side: shrinking and growing, with
// opacity or without). Bad input is meant to throw our own failures;
// anything else is a bug.
//
// The seeds in corpus/png/ are the PNG test pictures (tests/data/png),
// copied unchanged under their own names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "png/png_codec.h"
#include "resize/resize.h"

namespace {

// A header may claim two billion pixels a side; decoding that much garbage
// is legal but would only slow the fuzzer down.
constexpr int64_t kMaxFuzzPixels = int64_t{1} << 22;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    const PngInfo info = ReadPngInfo(data, size);
    if (int64_t{info.width} * info.height > kMaxFuzzPixels) return 0;
    const std::unique_ptr<TBitmap> bitmap = DecodePng(data, size);
    const std::vector<uint8_t> again = EncodePng(*bitmap, 1);
    DecodePng(again.data(), again.size());
    const std::unique_ptr<TBitmap> resized = Resample(*bitmap, 1 + data[size - 1] % 64, 1 + data[size - 2] % 64, 1);
    if (resized->AlphaFormat != bitmap->AlphaFormat) std::abort();
  } catch (const Exception&) {
  }
  return 0;
}
