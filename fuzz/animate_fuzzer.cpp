// Makes an animation of a BMP picture and two changed copies of it (a
// block moved, the colors turned): what is written loads again without a
// warning, with three frames of the picture's size, the first showing the
// picture's colors wherever it has at most 256 of them. Bad input is meant
// to throw our own failures; anything else is a bug.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "allocation_limit.h"
#include "app/animate.h"
#include "gif/gif_image.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/stream.h"
#include "raster/frame_compose.h"

namespace {

constexpr size_t kMaxFuzzAllocation = size_t{4} << 20;
constexpr int64_t kMaxPixels = int64_t{1} << 14;

std::unique_ptr<TBitmap> Copy(const TBitmap& picture) {
  auto copy = std::make_unique<TBitmap>();
  copy->Assign(&picture);
  copy->SetPixelFormat(pf24bit);
  return copy;
}

void Check(const uint8_t* data, size_t size) {
  TBitmap picture;
  TBytesStream stream(data, static_cast<int64_t>(size));
  try {
    picture.LoadFromStream(stream);
  } catch (const Exception&) {
    return;
  }
  const int width = picture.Width(), height = picture.Height();
  if (picture.Empty() || int64_t{width} * height > kMaxPixels) return;
  std::vector<std::unique_ptr<TBitmap>> frames;
  frames.push_back(Copy(picture));
  frames.push_back(Copy(picture));
  frames.push_back(Copy(picture));
  std::set<TColor> colors;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const TColor c = frames[0]->PixelColor(x, y);
      colors.insert(c);
      if (x < width / 2 && y < height / 2) frames[1]->SetPixelColor(x + width / 2, y, c);
      frames[2]->SetPixelColor(x, y, c ^ 0xFFFFFF);
    }
  }
  std::vector<uint8_t> gif;
  try {
    gif = MakeAnimation(frames, {});
  } catch (const Exception&) {
    return;
  }
  TGIFImage document;
  bool warned = false;
  document.WarningHandler = [&warned](TObject&, int, const std::string&) { warned = true; };
  TBytesStream written(gif.data(), static_cast<int64_t>(gif.size()));
  document.LoadFromStream(written);
  if (warned || document.Width() != width || document.Height() != height) std::abort();
  TFrameComposer composer(document, clWhite);
  if (composer.Count() != 3) std::abort();
  if (colors.size() > 256) return;
  const std::vector<uint32_t>& first = composer.ComposeScreen(0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const TColor c = picture.PixelColor(x, y);
      const uint32_t expected = 0x01000000u | uint32_t{GetRValue(c)} << 16 | uint32_t{GetGValue(c)} << 8 | GetBValue(c);
      if (first[static_cast<size_t>(y) * width + x] != expected) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return CheckWithinLimit(kMaxFuzzAllocation, Check, data, size);
}
