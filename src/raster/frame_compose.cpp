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
  int right = 0, bottom = 0;
  areaLeft_ = width_;
  areaTop_ = height_;
  for (const TGIFSubImage* frame : frames_) {
    const int left = std::min<int>(frame->Left(), width_), top = std::min<int>(frame->Top(), height_);
    const int frameRight = std::min(width_, frame->Left() + frame->Width());
    const int frameBottom = std::min(height_, frame->Top() + frame->Height());
    if (left >= frameRight || top >= frameBottom) continue;
    areaLeft_ = std::min(areaLeft_, left);
    areaTop_ = std::min(areaTop_, top);
    right = std::max(right, frameRight);
    bottom = std::max(bottom, frameBottom);
  }
  if (right == 0) areaLeft_ = areaTop_ = 0;
  areaWidth_ = right - areaLeft_;
  areaHeight_ = bottom - areaTop_;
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
  started_ = false;  // started again at the next call
}

void TFrameComposer::Restart() {
  CheckBitmapLimits(width_, height_, 24);
  screen_.assign(static_cast<size_t>(areaWidth_) * static_cast<size_t>(areaHeight_), Outside());
  saved_.clear();
  next_ = 0;
  started_ = true;
}

// What the frame before the next one asked to be done once it had been
// shown. A restored background is the bare screen, not the background
// color index: players (and ImageMagick) clear to transparent.
void TFrameComposer::DisposeOfLast() {
  if (next_ == 0) return;
  const TGIFSubImage& last = *frames_[static_cast<size_t>(next_ - 1)];
  switch (DisposalOf(last)) {
    case kRestoreBackground: {
      // The frame's part of the screen lies in the area.
      const int left = std::min<int>(width_, last.Left());
      const int right = std::min(width_, last.Left() + last.Width());
      const int bottom = std::min(height_, last.Top() + last.Height());
      for (int y = last.Top(); y < bottom && left < right; ++y) {
        uint32_t* row = screen_.data() + static_cast<size_t>(y - areaTop_) * static_cast<size_t>(areaWidth_);
        std::fill(row + (left - areaLeft_), row + (right - areaLeft_), 0u);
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
    uint32_t* target = screen_.data() +
                       static_cast<size_t>(frame.Top() + y - areaTop_) * static_cast<size_t>(areaWidth_) +
                       (frame.Left() - areaLeft_);
    for (int x = 0; x < columns; ++x) {
      if (source[x] != transparent) target[x] = colors[source[x]];
    }
  }
}

void TFrameComposer::DrawUpTo(int index) {
  if (index < 0 || index >= Count()) throw Exception("Frame index out of range");
  if (index < next_ || !started_) Restart();
  while (next_ <= index) {
    DisposeOfLast();
    TGIFSubImage& frame = *frames_[static_cast<size_t>(next_)];
    if (DisposalOf(frame) == kRestorePrevious) saved_ = screen_;
    Draw(frame);
    ++next_;
  }
}

const std::vector<uint32_t>& TFrameComposer::ComposeScreen(int index) {
  DrawUpTo(index);
  if (areaWidth_ == width_ && areaHeight_ == height_) return screen_;
  whole_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_), Outside());
  for (int y = 0; y < areaHeight_; ++y) {
    std::copy_n(screen_.data() + static_cast<size_t>(y) * static_cast<size_t>(areaWidth_), areaWidth_,
                whole_.data() + static_cast<size_t>(areaTop_ + y) * static_cast<size_t>(width_) + areaLeft_);
  }
  return whole_;
}

void TFrameComposer::ComposeRows(int index, int top, int count, uint8_t* rows, size_t stride) {
  DrawUpTo(index);
  const uint32_t background =
      uint32_t{GetRValue(background_)} << 16 | uint32_t{GetGValue(background_)} << 8 | GetBValue(background_);
  const auto shown = [&](uint32_t value) { return (value & kOpaque) ? value : background; };
  const uint32_t outside = shown(Outside());
  const auto put = [](uint8_t* target, uint32_t color) {
    // 0x00RRGGBB, laid down blue, green, red.
    target[0] = static_cast<uint8_t>(color);
    target[1] = static_cast<uint8_t>(color >> 8);
    target[2] = static_cast<uint8_t>(color >> 16);
  };
  for (int i = 0; i < count; ++i) {
    const int y = top + i;
    uint8_t* target = rows + stride * static_cast<size_t>(i);
    if (y < areaTop_ || y >= areaTop_ + areaHeight_) {
      for (int x = 0; x < width_; ++x, target += 3) put(target, outside);
      continue;
    }
    const uint32_t* source = screen_.data() + static_cast<size_t>(y - areaTop_) * static_cast<size_t>(areaWidth_);
    for (int x = 0; x < areaLeft_; ++x, target += 3) put(target, outside);
    for (int x = 0; x < areaWidth_; ++x, target += 3) put(target, shown(source[x]));
    for (int x = areaLeft_ + areaWidth_; x < width_; ++x, target += 3) put(target, outside);
  }
}

std::unique_ptr<TBitmap> TFrameComposer::Compose(int index) {
  DrawUpTo(index);
  const uint32_t rowBytes = BytesPerScanline(width_, 24);
  std::vector<uint8_t> rows(size_t{rowBytes} * static_cast<size_t>(height_), 0);
  ComposeRows(index, 0, height_, rows.data(), rowBytes);
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->Reset(width_, height_, pf24bit, std::move(rows), {}, bmDIB);
  return bitmap;
}
