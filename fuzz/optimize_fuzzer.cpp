// Writes a loaded GIF again in few bytes: the result is never larger than
// the input, and unless it is the input itself it loads without a warning
// and shows the same frames, pixel for pixel, with the same delays, to
// players and to picconv's own rendering. Bad
// input is meant to throw our own failures; anything else is a bug.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "allocation_limit.h"
#include "app/gif_optimize.h"
#include "gif/gif_image.h"
#include "gif/header.h"
#include "platform/exceptions.h"
#include "platform/stream.h"
#include "raster/frame_compose.h"

namespace {

constexpr size_t kMaxFuzzAllocation = size_t{4} << 20;

struct Shown {
  std::vector<std::vector<uint32_t>> screens;
  std::vector<int> delays;
};

// As players show it (a bare screen), or as picconv renders it without a
// background of its own (the header's background entry under an opaque
// first frame).
Shown ShownFrames(TGIFImage& document, std::optional<TColor> background) {
  Shown shown;
  TFrameComposer composer(document, background);
  const std::vector<TGIFSubImage*> frames = PictureFrames(document);
  for (int i = 0; i < composer.Count(); ++i) {
    shown.screens.push_back(composer.ComposeScreen(i));
    const TGIFGraphicControlExtension* control = frames[static_cast<size_t>(i)]->ControlExtension();
    shown.delays.push_back(control ? control->DelayHundredths() : 0);
  }
  return shown;
}

// Whether output is the input kept as it is: from its signature on (which
// our reader also takes four bytes in), the signature in capitals.
bool IsTheInputKept(const std::vector<uint8_t>& input, const std::vector<uint8_t>& output) {
  const size_t start = IsGIFSignature(input.data()) ? 0 : kSignatureSlack;
  return output.size() == input.size() - start && output.size() >= 3 && output[0] == 'G' && output[1] == 'I' &&
         output[2] == 'F' &&
         std::equal(output.begin() + 3, output.end(), input.begin() + static_cast<std::ptrdiff_t>(start) + 3);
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
  if (IsTheInputKept(input, output)) return;
  TGIFImage before, after;
  TBytesStream in(input.data(), static_cast<int64_t>(input.size()));
  before.LoadFromStream(in);
  bool warned = false;
  after.WarningHandler = [&warned](TObject&, int, const std::string&) { warned = true; };
  TBytesStream out(output.data(), static_cast<int64_t>(output.size()));
  after.LoadFromStream(out);
  if (warned || after.Width() != before.Width() || after.Height() != before.Height()) std::abort();
  for (const std::optional<TColor> background : {std::optional<TColor>(clWhite), std::optional<TColor>()}) {
    const Shown a = ShownFrames(before, background), b = ShownFrames(after, background);
    if (a.screens != b.screens || a.delays != b.delays) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return CheckWithinLimit(kMaxFuzzAllocation, Check, data, size);
}
