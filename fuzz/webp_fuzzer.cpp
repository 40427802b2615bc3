// Decodes every frame of a WebP file and encodes the first again. Bad input
// is meant to throw our own failures; anything else is a bug.
//
// The seeds in corpus/webp/ are the WebP test pictures (tests/data/webp),
// copied unchanged under their own names.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "webp/webp_codec.h"

namespace {

// Canvases may claim 16384 x 16384; composing that many pixels a frame
// would only slow the fuzzer down.
constexpr int64_t kMaxFuzzPixels = int64_t{1} << 22;
constexpr int kMaxFuzzFrames = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    TWebPFrames frames(data, size);
    if (int64_t{frames.Info().width} * frames.Info().height > kMaxFuzzPixels) return 0;
    for (int frame = 0; frame < frames.Count() && frame < kMaxFuzzFrames; ++frame) {
      const std::unique_ptr<TBitmap> bitmap = frames.Next();
      if (frame == 0) EncodeWebp(*bitmap, {.quality = 10, .lossless = false});
    }
  } catch (const Exception&) {
  }
  return 0;
}
