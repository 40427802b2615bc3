#include "raster/frame_compose.h"

#include <algorithm>

#include "gif/gif_image.h"
#include "gif/sub_image.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"

namespace {

// Disposal codes of the graphic control extension. 0 (none given), 1 (leave
// in place) and the undefined 4 to 7 all leave the frame where it is, as
// players and ImageMagick do.
constexpr int kRestoreBackground = 2;
constexpr int kRestorePrevious = 3;

constexpr uint32_t kOpaque = 0x01000000;

uint32_t Opaque(const uint8_t* entry) {
  return kOpaque | uint32_t{entry[0]} << 16 | uint32_t{entry[1]} << 8 | entry[2];
}

int DisposalOf(const TGIFSubImage& frame) {
  const TGIFGraphicControlExtension* control = frame.ControlExtension();
  return control ? control->DisposalCode() : 0;
}

}  // namespace

std::vector<TGIFSubImage*> PictureFrames(TGIFImage& document) {
  std::vector<TGIFSubImage*> frames;
  TGIFImageList& list = document.Frames();
  for (int i = 0; i < list.ItemCount(); ++i) {
    if (!list.ItemAt(i).IsEmpty()) frames.push_back(&list.ItemAt(i));
  }
  return frames;
}

TFrameComposer::TFrameComposer(TGIFImage& document, std::optional<TColor> background)
    : document_(document),
      background_(background.value_or(clWhite)),
      ownBackground_(background.has_value()),
      frames_(PictureFrames(document)) {
  width_ = document_.Header().LogicalWidth;
  height_ = document_.Header().LogicalHeight;
}

TFrameComposer::~TFrameComposer() = default;

// Before the first frame the screen shows the header's background entry,
// as ImageMagick's coalesced frames do: opaque, from the global table (its
// last entry for an index past it), unless the first frame brings its own
// table (white then) or has a transparent index (the screen stays bare).
// A background of our own replaces all of that.
uint32_t TFrameComposer::FirstScreen() const {
  if (ownBackground_ || frames_.empty()) return 0;
  const TGIFSubImage& first = *frames_.front();
  if (first.HasTransparency()) return 0;
  const TGIFColorMap& global = document_.Header().GlobalTable();
  if (first.LocalColors().EntryCount() > 0 || global.EntryCount() == 0) return kOpaque | 0xFFFFFF;
  const int index = std::min<int>(document_.Header().BackgroundIndex, global.EntryCount() - 1);
  return Opaque(global.Entries() + 3 * index);
}

void TFrameComposer::MarkUntouched(uint32_t untouched) {
  untouched_ = untouched;
  screen_.clear();  // started again at the next call
}

void TFrameComposer::Restart() {
  CheckBitmapLimits(width_, height_, 24);
  screen_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_), untouched_.value_or(FirstScreen()));
  saved_.clear();
  next_ = 0;
}

// What the frame before the next one asked to be done once it had been
// shown. A restored background is the bare screen, not the background
// color index: players (and ImageMagick) clear to transparent.
void TFrameComposer::DisposeOfLast() {
  if (next_ == 0) return;
  const TGIFSubImage& last = *frames_[static_cast<size_t>(next_ - 1)];
  switch (DisposalOf(last)) {
    case kRestoreBackground: {
      const int left = std::min<int>(width_, last.Left());
      const int right = std::min(width_, last.Left() + last.Width());
      const int bottom = std::min(height_, last.Top() + last.Height());
      for (int y = last.Top(); y < bottom; ++y) {
        uint32_t* row = screen_.data() + static_cast<size_t>(y) * static_cast<size_t>(width_);
        std::fill(row + left, row + right, 0u);
      }
      break;
    }
    case kRestorePrevious: screen_ = saved_; break;
    default: break;
  }
}

void TFrameComposer::Draw(TGIFSubImage& frame) {
  const TGIFColorMap& table = frame.EffectiveColorMap();
  if (table.EntryCount() == 0) ThrowGIFError("No global or local color table defined");
  // Indexes past the table are black, as in the frame's own rendering.
  uint32_t colors[256] = {};
  const uint8_t* entries = table.Entries();
  for (int i = 0; i < std::min(table.EntryCount(), 256); ++i) {
    colors[i] = Opaque(entries + 3 * i);
  }
  for (int i = table.EntryCount(); i < 256; ++i) colors[i] = kOpaque;
  const int transparent =
      frame.HasTransparency() && frame.ControlExtension() ? frame.ControlExtension()->TransparentEntry() : -1;
  // The screen grows to hold every frame, but a frame may still reach past
  // a screen that a header made smaller: only its part on the screen shows.
  const int columns = std::max(0, std::min<int>(frame.Width(), width_ - frame.Left()));
  const int rows = std::max(0, std::min<int>(frame.Height(), height_ - frame.Top()));
  if (columns == 0) return;
  for (int y = 0; y < rows; ++y) {
    const uint8_t* source = frame.Pixels() + static_cast<size_t>(y) * frame.Width();
    uint32_t* target =
        screen_.data() + static_cast<size_t>(frame.Top() + y) * static_cast<size_t>(width_) + frame.Left();
    for (int x = 0; x < columns; ++x) {
      if (source[x] != transparent) target[x] = colors[source[x]];
    }
  }
}

const std::vector<uint32_t>& TFrameComposer::ComposeScreen(int index) {
  if (index < 0 || index >= Count()) throw Exception("Frame index out of range");
  if (index < next_ || screen_.empty()) Restart();
  while (next_ <= index) {
    DisposeOfLast();
    TGIFSubImage& frame = *frames_[static_cast<size_t>(next_)];
    if (DisposalOf(frame) == kRestorePrevious) saved_ = screen_;
    Draw(frame);
    ++next_;
  }
  return screen_;
}

std::unique_ptr<TBitmap> TFrameComposer::Compose(int index) {
  ComposeScreen(index);

  const uint32_t rowBytes = BytesPerScanline(width_, 24);
  std::vector<uint8_t> rows(size_t{rowBytes} * static_cast<size_t>(height_), 0);
  const uint32_t background =
      uint32_t{GetRValue(background_)} << 16 | uint32_t{GetGValue(background_)} << 8 | GetBValue(background_);
  for (int y = 0; y < height_; ++y) {
    const uint32_t* source = screen_.data() + static_cast<size_t>(y) * static_cast<size_t>(width_);
    uint8_t* target = rows.data() + size_t{rowBytes} * static_cast<size_t>(y);
    for (int x = 0; x < width_; ++x, target += 3) {
      // 0x00RRGGBB, laid down blue, green, red.
      const uint32_t color = (source[x] & kOpaque) ? source[x] : background;
      target[0] = static_cast<uint8_t>(color);
      target[1] = static_cast<uint8_t>(color >> 8);
      target[2] = static_cast<uint8_t>(color >> 16);
    }
  }
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->Reset(width_, height_, pf24bit, std::move(rows), {}, bmDIB);
  return bitmap;
}
