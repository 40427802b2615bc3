#include "app/animate.h"

#include <memory>
#include <string>
#include <vector>

#include "app/picture_kind.h"
#include "colorreduce/quantizer.h"
#include "colorreduce/reduction.h"
#include "gif/extensions.h"
#include "gif/gif_image.h"
#include "gif/sub_image.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/stream.h"
#include "raster/small_gif.h"

namespace {

// A frame takes the shared palette unless its own shows it with a tenth
// less squared error: the shared one keeps still parts still and the file
// small.
constexpr double kOwnPaletteGain = 0.9;

using Screen = std::vector<uint32_t>;

// The reduced picture's colors as screen values, and its squared error
// against the 24-bit source.
Screen ScreenOf(const TBitmap& reduced, const TBitmap& source, double* error) {
  const int width = source.Width(), height = source.Height();
  Screen screen(static_cast<size_t>(width) * height);
  std::vector<TColor> colors(static_cast<size_t>(width));
  double sum = 0;
  for (int y = 0; y < height; ++y) {
    reduced.ReadColors(0, y, width, colors.data());
    const uint8_t* bgr = source.ScanLine(y);
    uint32_t* row = screen.data() + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x, bgr += 3) {
      const TColor c = colors[static_cast<size_t>(x)];
      row[x] = kScreenOpaque | uint32_t{GetRValue(c)} << 16 | uint32_t{GetGValue(c)} << 8 | GetBValue(c);
      const double dr = GetRValue(c) - bgr[2], dg = GetGValue(c) - bgr[1], db = GetBValue(c) - bgr[0];
      sum += dr * dr + dg * dg + db * db;
    }
  }
  if (error) *error = sum;
  return screen;
}

std::unique_ptr<TBitmap> Reduced(TBitmap& frame, const ConvertOptions& options) {
  std::unique_ptr<TBitmap> reduced =
      ReduceToPalette(frame, options.reduction, options.dither, nullptr, options.reductionBits, options.colors);
  if (!reduced || reduced->Empty()) throw Exception("the reduction gave no picture");
  return reduced;
}

// The loop count's application extension, as the document writes it.
std::vector<uint8_t> LoopBlock(uint16_t loop) {
  TGIFImage document;
  TGIFSubImage frame(document);
  TGIFAppExtNSLoop extension(frame);
  extension.LoopCount = loop;
  TMemoryStream stream;
  extension.SaveToStream(stream);
  return std::move(stream.Bytes());
}

}  // namespace

std::unique_ptr<TBitmap> LoadPictureFile(const std::string& path, const ConvertOptions& options) {
  TMemoryStream file;
  file.LoadFromFile(path);
  const std::vector<uint8_t>& bytes = file.Bytes();
  // As convert reads a source: nothing is no picture, and content of no
  // known kind goes to the reader its name's extension names, which tells
  // what is wrong with it.
  if (bytes.empty()) RequirePixels(nullptr);
  PictureKind kind = KindOfContent(bytes);
  if (kind == PictureKind::kUnknown) kind = KindOfExtension(path);
  if (kind == PictureKind::kUnknown) throw Exception("not a " + PictureKindNames() + " picture");
  std::unique_ptr<TBitmap> picture = RequirePixels(KindEntryOf(kind).load(file, options));
  picture->SetPixelFormat(pf24bit);
  return picture;
}

void CheckFrameSize(const TBitmap& first, const TBitmap& frame) {
  if (frame.Width() == first.Width() && frame.Height() == first.Height()) return;
  throw Exception("the frame is " + std::to_string(frame.Width()) + " x " + std::to_string(frame.Height()) +
                  ", the first one " + std::to_string(first.Width()) + " x " + std::to_string(first.Height()) +
                  ": the frames of an animation have one size");
}

std::vector<uint8_t> MakeAnimation(std::vector<std::unique_ptr<TBitmap>>& frames, const AnimateOptions& options) {
  if (frames.empty()) throw Exception("no frames");
  const int width = frames.front()->Width(), height = frames.front()->Height();
  if (width > 65535 || height > 65535) throw Exception("a GIF screen is at most 65535 x 65535");
  for (auto& frame : frames) frame->SetPixelFormat(pf24bit);

  const bool best = options.options.reduction == prBest;
  std::vector<TPaletteColor> shared;
  if (best) {
    TColorHistogram histogram;
    for (auto& frame : frames) AddToHistogram(histogram, *frame);
    shared = BuildBestPalette(histogram, options.options.colors);
  }

  auto screens = std::make_shared<std::vector<Screen>>();
  std::vector<bool> onShared;
  for (size_t i = 0; i < frames.size(); ++i) {
    TBitmap& frame = *frames[i];
    double ownError = 0;
    Screen screen = ScreenOf(*Reduced(frame, options.options), frame, &ownError);
    // A fixed palette is one palette for all frames; the octree's differs
    // from frame to frame.
    const TPaletteReduction method = options.options.reduction;
    bool sharing = method != prOctree && method != prOctreeSystem && method != prBest;
    if (best) {
      double sharedError = 0;
      std::unique_ptr<TBitmap> onPalette = ReduceToBestPalette(frame, shared, options.options.dither);
      Screen sharedScreen = ScreenOf(*onPalette, frame, &sharedError);
      if (ownError >= sharedError * kOwnPaletteGain) {
        screen = std::move(sharedScreen);
        sharing = true;
      }
    }
    // Still parts stay as they were: where the source has not changed, a
    // frame on the same palette takes the colors the frame before it has.
    if (i > 0 && sharing && onShared.back()) {
      const TBitmap& before = *frames[i - 1];
      const Screen& last = screens->back();
      for (int y = 0; y < height; ++y) {
        const uint8_t* now = frame.ScanLine(y);
        const uint8_t* then = before.ScanLine(y);
        const size_t row = static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
          if (now[3 * x] == then[3 * x] && now[3 * x + 1] == then[3 * x + 1] && now[3 * x + 2] == then[3 * x + 2]) {
            screen[row + x] = last[row + x];
          }
        }
      }
    }
    screens->push_back(std::move(screen));
    onShared.push_back(sharing);
    // Only the frame before is looked at again.
    if (i > 0) frames[i - 1].reset();
  }

  TAnimation animation;
  animation.width = static_cast<uint16_t>(width);
  animation.height = static_cast<uint16_t>(height);
  animation.headExtensions.push_back(LoopBlock(options.loop));
  animation.frameExtensions.resize(frames.size());
  animation.delays.assign(frames.size(), options.delay);
  animation.screen = [screens](int index) -> const Screen& { return (*screens)[static_cast<size_t>(index)]; };
  return WriteSmallGif(animation);
}
