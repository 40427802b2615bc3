#include "app/gif_strips.h"

#include <algorithm>
#include <memory>
#include <span>
#include <vector>

#include "colorreduce/reduction.h"
#include "gif/gif_image.h"
#include "lzw/gif_encoder.h"
#include "platform/bitmap.h"
#include "platform/raw_buffer.h"
#include "platform/stream.h"
#include "platform/strip_ring.h"

namespace {

constexpr int kStripRows = 64;

// The file's head as the document writes it for such a frame: GIF87a, a
// screen of the frame's size without global table (color resolution 8
// bits), the frame at 0, 0 with its 256-entry local table (the reduced
// picture's table: the palette's colors, then black).
void WriteHead(TStream& target, int width, int height, const std::vector<RGBQUAD>& table) {
  std::vector<uint8_t> head = {'G', 'I', 'F', '8', '7', 'a'};
  const auto le16 = [&](int value) {
    head.push_back(static_cast<uint8_t>(value));
    head.push_back(static_cast<uint8_t>(value >> 8));
  };
  le16(width);
  le16(height);
  head.insert(head.end(), {0x77, 0, 0, 0x2C, 0, 0, 0, 0});
  le16(width);
  le16(height);
  head.push_back(0x87);
  for (size_t i = 0; i < 256; ++i) {
    const RGBQUAD e = i < table.size() ? table[i] : RGBQUAD{0, 0, 0, 0};
    head.insert(head.end(), {e.rgbRed, e.rgbGreen, e.rgbBlue});
  }
  target.WriteBuffer(head.data(), static_cast<int64_t>(head.size()));
}

// Strips of index rows, made from the true-color rows in order: ahead on a
// thread of their own into a ring of strips when a CPU is to be had, else
// each when it is asked for.
class IndexStrips {
 public:
  IndexStrips(const TrueColorRows& rows, TRowReduction& reduction)
      : rows_(rows),
        reduction_(reduction),
        pixels_(BytesPerScanline(rows.width, 24) * kStripRows),
        ring_((rows.height + kStripRows - 1) / kStripRows, static_cast<size_t>(rows.width) * kStripRows, true,
              [this](int strip, uint8_t* out) { Make(strip, out); }) {}

  // Row y's indexes; the strips before y's are given back.
  const uint8_t* Row(int y) {
    const size_t offset = static_cast<size_t>(y % kStripRows) * static_cast<size_t>(rows_.width);
    return ring_.Strip(y / kStripRows) + offset;
  }

 private:
  const TrueColorRows& rows_;
  TRowReduction& reduction_;  // the making thread's
  RawBuffer pixels_;          // the making thread's
  StripRing ring_;            // last: its thread uses the above

  void Make(int strip, uint8_t* out) {
    const int first = strip * kStripRows;
    const int count = std::min(kStripRows, rows_.height - first);
    uint8_t* rows[kStripRows];
    rows_.read(first, count, pixels_.data(), rows);
    uint8_t* dests[kStripRows];
    for (int i = 0; i < count; ++i) dests[i] = out + static_cast<size_t>(rows_.width) * static_cast<size_t>(i);
    const size_t n = static_cast<size_t>(count);
    reduction_.MapRows(std::span<const uint8_t* const>(rows, n), std::span<uint8_t* const>(dests, n));
  }
};

}  // namespace

bool GifGoesByStrips(const ConvertOptions& options, int width, int height) {
  return !options.resize && TRowReduction::Maps(options.reduction, options.dither) && width > 0 && height > 0 &&
         width <= 0xFFFF && height <= 0xFFFF;
}

void WriteGifByStrips(const TrueColorRows& rows, TRowReduction& reduction, const ConvertOptions& options,
                      TStream& target) {
  // The progress is told as the document tells it: converting the picture
  // (a step every 32 rows, here while the rows are encoded), then saving
  // its one frame.
  TGIFImage document;
  document.OnProgress = options.progress;
  TProgressScope converting(document, document, "Converting...", TProgressScope::rdNever);
  converting.Run([&] {
    WriteHead(target, rows.width, rows.height, reduction.Table());
    IndexStrips strips(rows, reduction);
    std::unique_ptr<TGIFEncoder> encoder = CreateEncoder(options.encoder);
    encoder->EncodeRows(
        target, 8, rows.width, rows.height,
        [&](int y) {
          if (y % 32 == 0) converting.Step(document, y, rows.height);
          return strips.Row(y);
        },
        256);
    const uint8_t trailer = 0x3B;
    target.WriteBuffer(&trailer, 1);
  });
  TProgressScope saving(document, document, "Saving...", TProgressScope::rdAlways);
  saving.Run([&] { saving.Step(document, 1, 1); });
}
