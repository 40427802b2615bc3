// Turning a frame's indexes into a bitmap (plain, or dithered to the
// web-safe palette), the transparency mask built on the way, and drawing a
// frame onto a canvas.

#include <cstring>
#include <memory>
#include <vector>

#include "colorreduce/color_lookup.h"
#include "colorreduce/dib.h"
#include "colorreduce/ditherers.h"
#include "gif/gif_image.h"
#include "gif/sub_image.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"

namespace {

constexpr char kRendering[] = "Rendering...";

// Mask rows are whole 16-bit words, as the platform's monochrome bitmaps
// want them; bit 7 of byte 0 is the leftmost pixel.
int MaskRowBytes(int width) { return ((width + 15) / 16) * 2; }

void ReportRow(TGIFSubImage& frame, int row, int height) {
  if (row % 32 == 0) {
    frame.Document().Progress(frame, psRunning, static_cast<uint8_t>(MulDiv(row, 100, height)), false, TRect{},
                              kRendering);
  }
}

}  // namespace

TBitmap* TGIFSubImage::RenderBitmap() {
  if (cachedBitmap_) return cachedBitmap_.get();
  if (IsEmpty()) return nullptr;
  TGIFImage& document = Document();
  document.Progress(*this, psStarting, 0, false, TRect{}, kRendering);
  bool failed = true;
  try {
    cachedBitmap_ = document.WantsWebPalette() ? RenderDithered() : RenderPlain();
    failed = false;
  } catch (const EAbort&) {
    // A progress handler that aborts leaves the frame without a bitmap.
    document.Progress(*this, psEnding, 0, document.PaletteModified, TRect{}, kRendering);
    return nullptr;
  } catch (...) {
    document.Progress(*this, psEnding, 0, document.PaletteModified, TRect{}, kRendering);
    throw;
  }
  document.Progress(*this, psEnding, failed ? 0 : 100, document.PaletteModified, TRect{}, kRendering);
  if (document.PaletteModified) document.Changed(*this);
  return cachedBitmap_.get();
}

std::unique_ptr<TBitmap> TGIFSubImage::RenderPlain() {
  auto bitmap = std::make_unique<TBitmap>();
  const int width = Width();
  const int height = Height();
  std::vector<uint8_t> maskBits;
  bool anyTransparent = false;
  {
    TDIBWriter writer(*bitmap, pf8bit, width, height, FramePalette());
    const bool buildMask = maskPending_ && hasTransparency_;
    maskPending_ = false;
    const int maskRow = MaskRowBytes(width);
    uint8_t transparent = 0;
    if (buildMask) {
      transparent = controlExtension_ ? static_cast<uint8_t>(controlExtension_->TransparentEntry()) : 0;
      maskBits.assign(static_cast<size_t>(maskRow) * static_cast<size_t>(height), 0);
    }
    for (int y = 0; y < height; ++y) {
      uint8_t* row = writer.RowPointer(y);
      ReportRow(*this, y, height);
      const uint8_t* source = pixels_.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
      std::memcpy(row, source, static_cast<size_t>(width));
      if (buildMask) {
        uint8_t* mask = maskBits.data() + static_cast<size_t>(y) * static_cast<size_t>(maskRow);
        for (int x = 0; x < width; ++x) {
          if (source[x] == transparent) {
            mask[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7));
            anyTransparent = true;
          }
        }
      }
    }
    if (anyTransparent) transparencyMask_ = CreateBitmap(width, height, 1, 1, maskBits.data());
    // Committed here rather than by the writer's destructor, which cannot
    // let a failure through.
    writer.CommitToBitmap();
    writer.DropDIB();
  }
  return bitmap;
}

std::unique_ptr<TBitmap> TGIFSubImage::RenderDithered() {
  auto bitmap = std::make_unique<TBitmap>();
  const int width = Width();
  const int height = Height();
  std::vector<uint8_t> maskBits;
  bool anyTransparent = false;
  {
    HPALETTE palette = FramePalette();
    TNetscapeColorLookup lookup(palette);
    TFloydSteinbergDitherer ditherer(width, lookup);
    TDIBWriter writer(*bitmap, pf8bit, width, height, palette);

    const TGIFColorMap& colors = EffectiveColorMap();
    const uint8_t* table = colors.Entries();
    const int entryCount = colors.EntryCount();
    // A pixel whose index has no entry in the table takes black.
    auto colorOf = [&](int index, uint8_t& r, uint8_t& g, uint8_t& b) {
      if (index < entryCount) {
        r = table[index * 3];
        g = table[index * 3 + 1];
        b = table[index * 3 + 2];
      } else {
        r = g = b = 0;
      }
    };

    const bool buildMask = maskPending_ && hasTransparency_;
    maskPending_ = false;
    const int maskRow = MaskRowBytes(width);
    int transparent = 0;
    uint8_t fill = 0;
    if (buildMask) {
      transparent = controlExtension_ ? controlExtension_->TransparentEntry() : 0;
      uint8_t r, g, b;
      colorOf(transparent, r, g, b);
      fill = static_cast<uint8_t>((MulDiv(36, r, 51) + MulDiv(6, g, 51) + b / 51 + 1) % 256);
      maskBits.assign(static_cast<size_t>(maskRow) * static_cast<size_t>(height), 0);
    }

    const uint8_t* source = pixels_.data();
    for (int y = 0; y < height; ++y) {
      ReportRow(*this, y, height);
      uint8_t* row = writer.RowPointer(y);
      uint8_t* maskByte = nullptr;
      uint8_t maskBit = 0;
      if (buildMask) {
        std::memset(row, fill, static_cast<size_t>(width));
        uint8_t* mask = maskBits.data() + static_cast<size_t>(y) * static_cast<size_t>(maskRow);
        if (ditherer.ScanStep() > 0) {
          maskByte = mask;
          maskBit = 0x80;
        } else {
          maskByte = mask + (width + 7) / 8 - 1;
          maskBit = static_cast<uint8_t>(1u << ((8 - width % 8) % 8));
        }
      }
      uint8_t* out = row + ditherer.CurrentColumn();
      while (ditherer.CurrentColumn() >= 0 && ditherer.CurrentColumn() < ditherer.RowWidth()) {
        const int value = *source;
        const int step = ditherer.ScanStep();
        if (buildMask && value == transparent) {
          *maskByte |= maskBit;
          anyTransparent = true;
          ditherer.StepColumn();
        } else {
          uint8_t r, g, b, mr, mg, mb;
          colorOf(value, r, g, b);
          *out = ditherer.MapPixel(r, g, b, mr, mg, mb);
        }
        if (buildMask) {
          if (step > 0) {
            maskBit >>= 1;
            if (maskBit == 0) {
              maskBit = 0x80;
              ++maskByte;
            }
          } else {
            maskBit = static_cast<uint8_t>(maskBit << 1);
            if (maskBit == 0) {
              maskBit = 0x01;
              --maskByte;
            }
          }
        }
        source += step;
        out += step;
      }
      // Onto the first pixel of the next row in the new direction.
      source += width - ditherer.ScanStep();
      ditherer.StartNextRow();
    }
    if (anyTransparent) transparencyMask_ = CreateBitmap(width, height, 1, 1, maskBits.data());
    writer.CommitToBitmap();
    writer.DropDIB();
  }
  return bitmap;
}

bool TGIFSubImage::MaskAvailable() {
  if (maskPending_ && hasTransparency_) {
    ReleaseBitmap();
    RenderBitmap();
  }
  return transparencyMask_ != nullptr;
}

void TGIFSubImage::DrawFrame(TCanvas& canvas, const TRect& rect, bool transparent, bool tile) {
  TRect target = rect;
  if (!tile) {
    const int w = Document().Width();
    const int h = Document().Height();
    const int rw = rect.right - rect.left;
    const int rh = rect.bottom - rect.top;
    target.left = rect.left + MulDiv(Left(), rw, w);
    target.top = rect.top + MulDiv(Top(), rh, h);
    target.right = rect.left + MulDiv(Left() + Width(), rw, w);
    target.bottom = rect.top + MulDiv(Top() + Height(), rh, h);
  }
  const bool masked = transparent && hasTransparency_ && MaskAvailable();
  TBitmap* bitmap = RenderBitmap();
  if (!bitmap) return;

  auto drawOne = [&](const TRect& where) {
    if (!masked) {
      canvas.StretchDraw(where, *bitmap);
      return;
    }
    // Through the mask: the canvas keeps its pixels where the mask is set.
    const TBitmap& mask = *transparencyMask_;
    const int dw = where.right - where.left;
    const int dh = where.bottom - where.top;
    if (dw <= 0 || dh <= 0) return;
    for (int dy = 0; dy < dh; ++dy) {
      const int sy = static_cast<int>(static_cast<int64_t>(dy) * bitmap->Height() / dh);
      const uint8_t* maskRow = mask.ScanLine(sy);
      for (int dx = 0; dx < dw; ++dx) {
        const int sx = static_cast<int>(static_cast<int64_t>(dx) * bitmap->Width() / dw);
        if (maskRow[sx >> 3] & (0x80u >> (sx & 7))) continue;
        canvas.SetPixel(where.left + dx, where.top + dy, bitmap->PixelColor(sx, sy));
      }
    }
  };

  if (!tile) {
    drawOne(target);
    return;
  }
  const int bw = bitmap->Width();
  const int bh = bitmap->Height();
  if (bw <= 0 || bh <= 0) return;
  for (int y = rect.top + Top(); y < rect.bottom; y += bh) {
    for (int x = rect.left + Left(); x < rect.right; x += bw) drawOne(TRect{x, y, x + bw, y + bh});
  }
}
