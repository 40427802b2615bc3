#include "app/gif_strips.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "colorreduce/fixed_palettes.h"
#include "gif/gif_image.h"
#include "lzw/gif_encoder.h"
#include "platform/bitmap.h"
#include "platform/palette.h"
#include "platform/raw_buffer.h"
#include "platform/stream.h"
#include "platform/strip_ring.h"

namespace {

constexpr int kStripRows = 64;

// The web-safe index of a pixel: 36 r + 6 g + b, each channel to the
// nearest multiple of 51 (as the web-safe lookup maps it).
inline uint8_t WebSafeIndex(const uint8_t* bgr) {
  const unsigned b = (bgr[0] + 3u) / 51u;
  const unsigned g = (bgr[1] + 3u) / 51u;
  const unsigned r = (bgr[2] + 3u) / 51u;
  return static_cast<uint8_t>(36u * r + 6u * g + b);
}

// The file's head as the document writes it for such a frame: GIF87a, a
// screen of the frame's size without global table (color resolution 8
// bits), the frame at 0, 0 with its 256-entry local table: the 216 web-safe
// colors, then black.
void WriteHead(TStream& target, int width, int height) {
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
  HPALETTE palette = CreateWebSafePalette();
  std::vector<PALETTEENTRY> entries(256);
  const unsigned count = GetPaletteEntries(palette, 0, 256, entries.data());
  DeleteObject(palette);
  for (unsigned i = 0; i < 256; ++i) {
    const PALETTEENTRY e = i < count ? entries[i] : PALETTEENTRY{};
    head.insert(head.end(), {i < count ? e.peRed : uint8_t{0}, i < count ? e.peGreen : uint8_t{0},
                             i < count ? e.peBlue : uint8_t{0}});
  }
  target.WriteBuffer(head.data(), static_cast<int64_t>(head.size()));
}

// Strips of index rows, made from the true-color rows: ahead on a thread
// of their own into a ring of strips when a CPU is to be had, else each
// when it is asked for.
class IndexStrips {
 public:
  explicit IndexStrips(const TrueColorRows& rows)
      : rows_(rows),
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
  RawBuffer pixels_;  // the making thread's
  StripRing ring_;    // last: its thread uses the above

  void Make(int strip, uint8_t* out) {
    const int first = strip * kStripRows;
    const int count = std::min(kStripRows, rows_.height - first);
    uint8_t* rows[kStripRows];
    rows_.read(first, count, pixels_.data(), rows);
    const size_t width = static_cast<size_t>(rows_.width);
    for (int i = 0; i < count; ++i) {
      const uint8_t* p = rows[i];
      uint8_t* o = out + width * static_cast<size_t>(i);
      for (size_t x = 0; x < width; ++x, p += 3) o[x] = WebSafeIndex(p);
    }
  }
};

}  // namespace

bool GifGoesByStrips(const ConvertOptions& options, int width, int height) {
  return !options.resize && options.reduction == prWebSafe && options.dither == dkClosest && width > 0 && height > 0 &&
         width <= 0xFFFF && height <= 0xFFFF;
}

void WriteGifByStrips(const TrueColorRows& rows, const ConvertOptions& options, TStream& target) {
  // The progress is told as the document tells it: converting the picture
  // (a step every 32 rows, here while the rows are encoded), then saving
  // its one frame.
  TGIFImage document;
  document.OnProgress = options.progress;
  TProgressScope converting(document, document, "Converting...", TProgressScope::rdNever);
  converting.Run([&] {
    WriteHead(target, rows.width, rows.height);
    IndexStrips strips(rows);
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
