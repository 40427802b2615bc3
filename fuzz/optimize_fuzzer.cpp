// Writes a loaded GIF again in few bytes: the result is never larger than
// the input, and unless it is the input itself it loads without a warning
// and shows the same frames, pixel for pixel, with the same delays. Bad
// input is meant to throw our own failures; anything else is a bug.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "allocation_limit.h"
#include "app/gif_optimize.h"
#include "gif/gif_image.h"
#include "platform/exceptions.h"
#include "platform/stream.h"
#include "raster/frame_compose.h"

namespace {

constexpr size_t kMaxFuzzAllocation = size_t{4} << 20;

struct Shown {
  std::vector<std::vector<uint32_t>> screens;
  std::vector<int> delays;
};

Shown ShownFrames(TGIFImage& document) {
  Shown shown;
  TFrameComposer composer(document, clWhite);
  const std::vector<TGIFSubImage*> frames = PictureFrames(document);
  for (int i = 0; i < composer.Count(); ++i) {
    shown.screens.push_back(composer.ComposeScreen(i));
    const TGIFGraphicControlExtension* control = frames[static_cast<size_t>(i)]->ControlExtension();
    shown.delays.push_back(control ? control->DelayHundredths() : 0);
  }
  return shown;
}

void Check(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> input(data, data + size);
  std::vector<uint8_t> output;
  try {
    output = OptimizeGif(input);
  } catch (const Exception&) {
    return;
  }
  if (output.size() > input.size()) std::abort();
  if (output == input) return;
  TGIFImage before, after;
  TBytesStream in(input.data(), static_cast<int64_t>(input.size()));
  before.LoadFromStream(in);
  bool warned = false;
  after.WarningHandler = [&warned](TObject&, int, const std::string&) { warned = true; };
  TBytesStream out(output.data(), static_cast<int64_t>(output.size()));
  after.LoadFromStream(out);
  if (warned || after.Width() != before.Width() || after.Height() != before.Height()) std::abort();
  const Shown a = ShownFrames(before), b = ShownFrames(after);
  if (a.screens != b.screens || a.delays != b.delays) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return CheckWithinLimit(kMaxFuzzAllocation, Check, data, size);
}
