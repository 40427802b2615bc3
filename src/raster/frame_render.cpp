// Turning a frame's indexes into a bitmap (plain, or dithered to the
// web-safe palette), the transparency mask built on the way, and drawing a
// frame onto a canvas.

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "colorreduce/color_lookup.h"
#include "colorreduce/ditherers.h"
#include "gif/gif_image.h"
#include "gif/sub_image.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"

namespace {

constexpr char kRendering[] = "Rendering...";
constexpr unsigned kTableEntries = 256;

// Mask rows are whole 16-bit words, as monochrome bitmaps want them; bit 7
// of byte 0 is the leftmost pixel.
size_t MaskRowBytes(int width) { return static_cast<size_t>((width + 15) / 16) * 2; }

void ReportRow(TGIFSubImage& frame, int row, int height) {
  if (row % 32 == 0) frame.Document().ProgressStep(frame, row, height, kRendering);
}

// The progress of a rendering. A changed palette is told after its end,
// whether or not the rendering came through; a progress handler that aborts
// leaves the frame without a bitmap.
TProgressScope RenderingProgress(TGIFSubImage& frame) {
  TGIFImage& document = frame.Document();
  TProgressScope progress(document, frame, kRendering, TProgressScope::rdIfPaletteModified);
  progress.afterEnd = [&document, &frame] {
    if (document.PaletteModified) document.Changed(frame);
  };
  return progress;
}

// A rendering's color table: the palette's entries (at most 256) first,
// black after them.
std::vector<RGBQUAD> TableOf(HPALETTE palette) {
  unsigned count = palette ? std::min(GetPaletteEntryCount(palette), kTableEntries) : 0;
  PALETTEENTRY entries[kTableEntries];
  if (count > 0) count = GetPaletteEntries(palette, 0, count, entries);
  std::vector<RGBQUAD> table(kTableEntries, RGBQUAD{0, 0, 0, 0});
  for (unsigned i = 0; i < count; ++i) table[i] = RGBQUAD{entries[i].peBlue, entries[i].peGreen, entries[i].peRed, 0};
  return table;
}

// The 8-bit picture of a rendering, exactly as an 8-bit DIB writer would
// hand it to the bitmap: rows of whole 32-bit words, and a 256-entry color
// table with the palette's entries (at most 256) first and black after
// them. The rows are laid down top row first, one after the other, so the
// bitmap takes them in one go, without a BMP stream that would be built only
// to be parsed again.
class FrameRaster {
 public:
  FrameRaster(int width, int height, HPALETTE palette) : FrameRaster(width, height, palette, Adopting{}) {
    try {
      rows_.reserve(rowBytes_ * static_cast<size_t>(height));
    } catch (const std::bad_alloc&) {
      throw EOutOfMemory("Failed to allocate memory for GIF DIB");
    }
  }
  // Rows laid down already, rowBytes each, top row first.
  FrameRaster(int width, int height, HPALETTE palette, std::vector<uint8_t> rows)
      : FrameRaster(width, height, palette, Adopting{}) {
    rows_ = std::move(rows);
  }
  // The next row: the width's bytes from source, then the padding.
  void AppendRow(const uint8_t* source) {
    rows_.insert(rows_.end(), source, source + width_);
    rows_.resize(rows_.size() + (rowBytes_ - static_cast<size_t>(width_)), 0);
  }
  // The next row, zero, to be written through the address.
  uint8_t* NewRow() {
    rows_.resize(rows_.size() + rowBytes_, 0);
    return rows_.data() + rows_.size() - rowBytes_;
  }

  // The bitmap takes size, layout, table and pixels; what it held is gone.
  void CommitTo(TBitmap& bitmap) { bitmap.Reset(width_, height_, pf8bit, std::move(rows_), std::move(table_), bmDIB); }

 private:
  struct Adopting {};
  FrameRaster(int width, int height, HPALETTE palette, Adopting) : width_(width), height_(height) {
    if (width <= 0 || height <= 0) ThrowGIFError("Invalid image dimensions");
    table_ = TableOf(palette);
    rowBytes_ = BytesPerScanline(width, 8);
  }

  int width_;
  int height_;
  size_t rowBytes_ = 0;
  std::vector<uint8_t> rows_;  // reserved whole, so rows never move
  std::vector<RGBQUAD> table_;
};

// The colors of a frame's indexes in its effective table; an index without
// an entry there (or any index of an empty table) shows black.
class IndexColors {
 public:
  explicit IndexColors(const TGIFColorMap& map) : table_(map.Entries()), count_(map.EntryCount()) {}
  void Of(int index, uint8_t& r, uint8_t& g, uint8_t& b) const {
    if (index < count_) {
      r = table_[index * 3];
      g = table_[index * 3 + 1];
      b = table_[index * 3 + 2];
    } else {
      r = g = b = 0;
    }
  }

 private:
  const uint8_t* table_;
  int count_;
};

// What transparent pixels of a dithered rendering hold: the web-safe index
// of the transparent color, plus one.
uint8_t WebSafeFill(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<uint8_t>((MulDiv(36, r, 51) + MulDiv(6, g, 51) + b / 51 + 1) % 256);
}

// One bit of a mask row, at the pixel being scanned: it starts at the row's
// first pixel in the scan direction and moves one pixel a step. Without a
// row (no mask to build) it marks nothing.
class MaskCursor {
 public:
  MaskCursor(uint8_t* row, int width, int step) : row_(row) {
    if (step < 0) {
      byte_ = (width + 7) / 8 - 1;
      bit_ = static_cast<uint8_t>(1u << ((8 - width % 8) % 8));
    }
  }
  void Set() {
    row_[byte_] |= bit_;
    any_ = true;
  }
  void Advance(int step) {
    if (!row_) return;
    if (step > 0) {
      bit_ = static_cast<uint8_t>(bit_ >> 1);
      if (bit_ == 0) {
        bit_ = 0x80;
        ++byte_;
      }
    } else {
      bit_ = static_cast<uint8_t>(bit_ << 1);
      if (bit_ == 0) {
        bit_ = 0x01;
        --byte_;
      }
    }
  }
  bool AnySet() const { return any_; }

 private:
  uint8_t* row_;
  int byte_ = 0;
  uint8_t bit_ = 0x80;
  bool any_ = false;
};

// Dithers the ditherer's current row into row, reading pixels[source] on,
// source being the pixel at its first column. A pixel of the transparent
// index (never one when it is -1) is marked in the mask and skipped: no
// color is mapped, no error spread, and its byte keeps the fill. Returns
// the position one pixel past the row's last in the scan direction.
ptrdiff_t DitherRow(TFloydSteinbergDitherer& ditherer, const IndexColors& colors, int transparent,
                    const uint8_t* pixels, ptrdiff_t source, uint8_t* row, MaskCursor& mask) {
  while (ditherer.CurrentColumn() >= 0 && ditherer.CurrentColumn() < ditherer.RowWidth()) {
    const int column = ditherer.CurrentColumn();
    const int step = ditherer.ScanStep();
    const int value = pixels[source];
    if (value == transparent) {
      mask.Set();
      ditherer.StepColumn();
    } else {
      uint8_t r, g, b, mr, mg, mb;
      colors.Of(value, r, g, b);
      row[column] = ditherer.MapPixel(r, g, b, mr, mg, mb);
    }
    mask.Advance(step);
    source += step;
  }
  return source;
}

}  // namespace

std::vector<RGBQUAD> TGIFSubImage::RenderingTable() const { return TableOf(FramePalette()); }

TBitmap* TGIFSubImage::RenderBitmap() {
  if (cachedBitmap_) return cachedBitmap_.get();
  if (IsEmpty()) return nullptr;
  const bool dithered = Document().WantsWebPalette();
  if (!RenderingProgress(*this).RunUnlessAborted([&] { cachedBitmap_ = dithered ? RenderDithered() : RenderPlain(); }))
    return nullptr;
  return cachedBitmap_.get();
}

std::unique_ptr<TBitmap> TGIFSubImage::TakeRendering() {
  if (cachedBitmap_) {
    auto copy = std::make_unique<TBitmap>();
    copy->Assign(cachedBitmap_.get());
    return copy;
  }
  if (!RenderBitmap()) return nullptr;
  return std::move(cachedBitmap_);
}

std::unique_ptr<TBitmap> TGIFSubImage::TakeRenderingWithPixels() {
  const int width = Width();
  const int height = Height();
  TGIFImage& document = Document();
  // Rows of 8-bit pixels are padded to whole 32-bit words.
  if (list_ || cachedBitmap_ || IsEmpty() || document.WantsWebPalette() || width % 4 != 0) return TakeRendering();
  auto bitmap = std::make_unique<TBitmap>();
  const bool made = RenderingProgress(*this).RunUnlessAborted([&] {
    for (int y = 0; y < height; y += 32) ReportRow(*this, y, height);
    // Out of any list, the frame counts its pixels for nobody.
    FrameRaster raster(width, height, FramePalette(), std::move(pixels_));
    ReleasePixels();
    raster.CommitTo(*bitmap);
  });
  if (!made) return nullptr;
  return bitmap;
}

std::unique_ptr<TBitmap> TGIFSubImage::RenderPlain() {
  auto bitmap = std::make_unique<TBitmap>();
  const int width = Width();
  const int height = Height();
  FrameRaster raster(width, height, FramePalette());
  RequirePixels();

  const bool buildMask = maskPending_ && hasTransparency_;
  maskPending_ = false;
  const size_t maskRow = MaskRowBytes(width);
  uint8_t transparent = 0;
  std::vector<uint8_t> maskBits;
  if (buildMask) {
    transparent = controlExtension_ ? static_cast<uint8_t>(controlExtension_->TransparentEntry()) : 0;
    maskBits.assign(maskRow * static_cast<size_t>(height), 0);
  }
  bool anyTransparent = false;
  const size_t rowLength = static_cast<size_t>(width);
  for (int y = 0; y < height; ++y) {
    ReportRow(*this, y, height);
    const uint8_t* source = pixels_.data() + static_cast<size_t>(y) * rowLength;
    raster.AppendRow(source);
    if (!buildMask) continue;
    // Eight pixels make one mask byte.
    uint8_t* mask = maskBits.data() + static_cast<size_t>(y) * maskRow;
    for (int x = 0; x < width; x += 8) {
      const int end = std::min(width, x + 8);
      uint8_t bits = 0;
      for (int i = x; i < end; ++i) {
        if (source[i] == transparent) bits |= static_cast<uint8_t>(0x80u >> (i - x));
      }
      mask[x >> 3] = bits;
      if (bits) anyTransparent = true;
    }
  }
  if (anyTransparent) transparencyMask_ = CreateBitmap(width, height, 1, 1, maskBits.data());
  raster.CommitTo(*bitmap);
  return bitmap;
}

std::unique_ptr<TBitmap> TGIFSubImage::RenderDithered() {
  auto bitmap = std::make_unique<TBitmap>();
  const int width = Width();
  const int height = Height();
  HPALETTE palette = FramePalette();
  TNetscapeColorLookup lookup(palette);
  TFloydSteinbergDitherer ditherer(width, lookup);
  FrameRaster raster(width, height, palette);
  RequirePixels();
  const IndexColors colors(EffectiveColorMap());

  const bool buildMask = maskPending_ && hasTransparency_;
  maskPending_ = false;
  const size_t maskRow = MaskRowBytes(width);
  // Without a mask to build no pixel counts as transparent.
  int transparent = -1;
  uint8_t fill = 0;
  std::vector<uint8_t> maskBits;
  if (buildMask) {
    transparent = controlExtension_ ? controlExtension_->TransparentEntry() : 0;
    uint8_t r, g, b;
    colors.Of(transparent, r, g, b);
    fill = WebSafeFill(r, g, b);
    maskBits.assign(maskRow * static_cast<size_t>(height), 0);
  }
  bool anyTransparent = false;

  // The pixels are read in the ditherer's serpentine order: source is the
  // pixel at the ditherer's column.
  ptrdiff_t source = 0;
  for (int y = 0; y < height; ++y) {
    ReportRow(*this, y, height);
    uint8_t* row = raster.NewRow();
    MaskCursor mask(buildMask ? maskBits.data() + static_cast<size_t>(y) * maskRow : nullptr, width,
                    ditherer.ScanStep());
    if (buildMask) std::memset(row, fill, static_cast<size_t>(width));
    source = DitherRow(ditherer, colors, transparent, pixels_.data(), source, row, mask);
    anyTransparent = anyTransparent || mask.AnySet();
    // Onto the first pixel of the next row in the new direction: its last
    // pixel after a row to the right, its first after a row to the left.
    source += width - ditherer.ScanStep();
    ditherer.StartNextRow();
  }
  if (anyTransparent) transparencyMask_ = CreateBitmap(width, height, 1, 1, maskBits.data());
  raster.CommitTo(*bitmap);
  return bitmap;
}

bool TGIFSubImage::MaskAvailable() {
  if (maskPending_ && hasTransparency_) {
    ReleaseBitmap();
    RenderBitmap();
  }
  return transparencyMask_ != nullptr;
}

void TGIFSubImage::AssignTo(TPersistent& dest) const {
  if (auto* bitmap = dynamic_cast<TBitmap*>(&dest)) {
    // The rendering is a cache: building it changes no content.
    bitmap->Assign(const_cast<TGIFSubImage*>(this)->RenderBitmap());
    return;
  }
  TGIFItem::AssignTo(dest);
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

  TBitmap& dest = canvas.Bitmap();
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
        dest.SetPixelColor(where.left + dx, where.top + dy, bitmap->PixelColor(sx, sy));
      }
    }
    dest.Changed(dest);
  };

  if (!tile) {
    drawOne(target);
    return;
  }
  const int bw = bitmap->Width();
  const int bh = bitmap->Height();
  for (int y = rect.top + Top(); y < rect.bottom; y += bh) {
    for (int x = rect.left + Left(); x < rect.right; x += bw) drawOne(TRect{x, y, x + bw, y + bh});
  }
}
