/*
 * Keeps a picture as one block of rows, row 0 first, each padded to 4 bytes, and turns it between
 * palette and true-color layouts. Single pixels go through the index and color helpers at the top,
 * whole pictures through Resize, ConvertTo and ExpandRows. The layout, row length, rows, color
 * table and palette handle describe each other, so new rows are built aside and the members change
 * together at the end. Resize, ConvertTo and Clear leave the Changed call to their callers.
 */
#include "platform/bitmap.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "platform/bitmap_parallel.h"
#include "platform/bmp_codec.h"
#include "platform/byte_order.h"
#include "platform/exceptions.h"
#include "platform/raw_buffer.h"
#include "platform/stream.h"

namespace {

// Meant for palette layouts only, where it gives 2, 16 or 256 entries.
size_t TableLimit(TPixelFormat format) { return size_t{1} << BitsPerPixelOf(format); }

constexpr RGBQUAD Quad(uint8_t r, uint8_t g, uint8_t b) { return RGBQUAD{b, g, r, 0}; }

TColor QuadColor(const RGBQUAD& q) { return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue); }

// The second count replaces the first, so the table holds only the entries reported as copied and
// may come back empty.
std::vector<RGBQUAD> PaletteQuads(HPALETTE palette, size_t limit) {
  unsigned count = std::min<unsigned>(GetPaletteEntryCount(palette), static_cast<unsigned>(limit));
  std::vector<PALETTEENTRY> entries(count);
  count = GetPaletteEntries(palette, 0, count, entries.data());
  std::vector<RGBQUAD> table;
  table.reserve(count);
  for (unsigned i = 0; i < count; ++i) table.push_back(Quad(entries[i].peRed, entries[i].peGreen, entries[i].peBlue));
  return table;
}

// An empty table gives no palette at all. The count passed on is 16 bits wide, hence the cap at
// 0xFFFF. The caller owns the handle.
HPALETTE PaletteFromQuads(const std::vector<RGBQUAD>& table) {
  if (table.empty()) return nullptr;
  std::vector<PALETTEENTRY> entries;
  entries.reserve(table.size());
  for (const RGBQUAD& q : table) entries.push_back({q.rgbRed, q.rgbGreen, q.rgbBlue, 0});
  return CreatePalette(PALETTE_VERSION, static_cast<uint16_t>(std::min<size_t>(entries.size(), 0xFFFF)),
                       entries.data());
}

// The table a true-color picture narrows to when it carries no palette.
std::vector<RGBQUAD> DefaultTable(TPixelFormat format) {
  if (format == pf1bit) return {Quad(0, 0, 0), Quad(255, 255, 255)};
  if (format == pf4bit) {
    // The 16 standard colors: the eight dark static colors, then the bright.
    std::vector<RGBQUAD> stock = PaletteQuads(GetStockPalette(), 20);
    // Of the 20 stock entries, 0 to 7 are the dark colors and 12 to 19 the bright ones. Entries 8
    // to 11 are left out, which makes 8 + 8 = 16; the ranges rely on all 20 being there.
    std::vector<RGBQUAD> table(stock.begin(), stock.begin() + 8);
    table.insert(table.end(), stock.begin() + 12, stock.end());
    return table;
  }
  PaletteHandle halftone(CreateHalftonePalette());
  return PaletteQuads(halftone.get(), 256);
}

// The leftmost pixel sits in the highest bits of a byte. At 1 bit, x = 10 is byte 1 shifted right
// by 5; at 4 bits, x = 3 is the low half of byte 1. The caller keeps x inside the row.
uint32_t PaletteIndexAt(TPixelFormat format, const uint8_t* row, int x) {
  switch (format) {
    case pf1bit: return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    case pf4bit: return (x & 1) ? row[x >> 1] & 0x0Fu : row[x >> 1] >> 4;
    default: return row[x];
  }
}

// Sub-byte layouts read, change and write back a whole byte so that its other pixels survive.
// Index bits that do not fit are dropped: 18 in a 4-bit layout is stored as 2.
void SetPaletteIndexAt(TPixelFormat format, uint8_t* row, int x, uint32_t index) {
  switch (format) {
    case pf1bit: {
      auto bit = static_cast<uint8_t>(0x80u >> (x & 7));
      row[x >> 3] = static_cast<uint8_t>(index & 1u ? row[x >> 3] | bit : row[x >> 3] & ~bit);
      break;
    }
    case pf4bit:
      if (x & 1) {
        row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & 0xF0u) | (index & 0x0Fu));
      } else {
        row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & 0x0Fu) | ((index & 0x0Fu) << 4));
      }
      break;
    default: row[x] = static_cast<uint8_t>(index);
  }
}

TColor ColorAt(TPixelFormat format, const uint8_t* row, int x, const std::vector<RGBQUAD>& table) {
  switch (format) {
    case pf1bit:
    case pf4bit:
    case pf8bit: {
      uint32_t index = PaletteIndexAt(format, row, x);
      // A row may hold indexes its table does not reach; ExpandRows shows those black as well, and
      // the two must agree.
      return index < table.size() ? QuadColor(table[index]) : clBlack;
    }
    case pf15bit: {
      // Five bits each for red, green and blue below an unused top bit: 0x7C00 is red 31 with
      // green and blue 0.
      uint32_t v = GetLE16(row + 2 * x);
      return RGB(WidenChannel((v >> 10) & 31, 5), WidenChannel((v >> 5) & 31, 5), WidenChannel(v & 31, 5));
    }
    case pf16bit: {
      // Green has six bits here and red fills the top five, so red needs no mask after the shift.
      uint32_t v = GetLE16(row + 2 * x);
      return RGB(WidenChannel(v >> 11, 5), WidenChannel((v >> 5) & 63, 6), WidenChannel(v & 31, 5));
    }
    case pf24bit: {
      const uint8_t* p = row + 3 * x;
      return RGB(p[2], p[1], p[0]);
    }
    default: {
      // pfDevice and pf32bit both end here; the fourth byte plays no part in the color.
      const uint8_t* p = row + 4 * x;
      return RGB(p[2], p[1], p[0]);
    }
  }
}

// True-color layouts only.
void SetColorAt(TPixelFormat format, uint8_t* row, int x, TColor color) {
  // Channels narrow by dropping their low bits, not by rounding. RGB 255, 128, 0 in pf16bit
  // becomes 31, 32, 0, stored as 0xFC00.
  uint8_t r = GetRValue(color), g = GetGValue(color), b = GetBValue(color);
  switch (format) {
    case pf15bit: {
      PutLE16(row + 2 * x, static_cast<uint16_t>(((r >> 3u) << 10) | ((g >> 3u) << 5) | (b >> 3u)));
      break;
    }
    case pf16bit: {
      PutLE16(row + 2 * x, static_cast<uint16_t>(((r >> 3u) << 11) | ((g >> 2u) << 5) | (b >> 3u)));
      break;
    }
    case pf24bit: {
      uint8_t* p = row + 3 * x;
      p[0] = b;
      p[1] = g;
      p[2] = r;
      break;
    }
    default: {
      uint8_t* p = row + 4 * x;
      p[0] = b;
      p[1] = g;
      p[2] = r;
      // Writing a color clears the spare byte, so any opacity kept there is lost for that pixel.
      p[3] = 0;
    }
  }
}

// Nearest table index per color, remembered for the colors already seen.
class NearestIndexCache {
 public:
  // Only a reference is kept: the table must outlive the cache and stay unchanged, or remembered
  // indexes would no longer fit it.
  explicit NearestIndexCache(const std::vector<RGBQUAD>& table) : table_(table) {}
  uint8_t operator()(TColor color) {
    // Colors that differ only above the 24 color bits share one entry.
    color &= 0xFFFFFF;
    // One lookup both finds a known color and makes room for a new one; the 0 is a placeholder,
    // replaced at once when the entry is fresh.
    auto [it, fresh] = known_.try_emplace(color, 0);
    if (fresh) it->second = NearestColorIndex(table_, color);
    return it->second;
  }

 private:
  const std::vector<RGBQUAD>& table_;
  std::unordered_map<TColor, uint8_t> known_;
};

}  // namespace

bool IsPaletteLayout(TPixelFormat format) { return format == pf1bit || format == pf4bit || format == pf8bit; }

// pfCustom has no size of its own and gives 0, which is why ConvertTo and Reset refuse it before
// asking. pf15bit takes 16 bits, one of them unused.
int BitsPerPixelOf(TPixelFormat format) {
  switch (format) {
    case pfDevice: return ScreenBitsPerPixel();
    case pf1bit: return 1;
    case pf4bit: return 4;
    case pf8bit: return 8;
    case pf15bit:
    case pf16bit: return 16;
    case pf24bit: return 24;
    case pf32bit: return 32;
    default: return 0;
  }
}

// Rounds the bits up to a multiple of 32: 10 pixels of 24 bits are 240 bits, rounded to 256, which
// is 32 bytes. The sum is done in 64 bits; the result is narrowed to 32, so large sizes go through
// CheckBitmapLimits first.
uint32_t BytesPerScanline(int width, int bitsPerPixel) {
  uint64_t bits = static_cast<uint64_t>(static_cast<uint32_t>(width)) * static_cast<uint32_t>(bitsPerPixel);
  return static_cast<uint32_t>(((bits + 31) & ~uint64_t{31}) / 8);
}

int ScreenBitsPerPixel() { return 32; }
int ScreenPlanes() { return 1; }

// Empty sizes pass. The pixel count is tested first, then the bytes with row padding included, as
// narrow pictures can be mostly padding: a 1-bit row of 5 pixels still takes 4 bytes.
void CheckBitmapLimits(int64_t width, int64_t height, int bitsPerPixel) {
  if (width <= 0 || height <= 0) return;
  // Each factor is below 2^32, so the products fit.
  bool tooLarge = width > kMaxBitmapPixels || height > kMaxBitmapPixels || width * height > kMaxBitmapPixels;
  if (!tooLarge) {
    int64_t rowBytes = ((width * bitsPerPixel + 31) / 32) * 4;
    tooLarge = rowBytes * height > kMaxBitmapBytes;
  }
  if (tooLarge) throw EOutOfResources("Bitmap image is too large");
}

// Compares squared distances over the three channels. The first of equally near entries wins, and
// an exact match ends the search because the best distance is then 0. An empty table gives index
// 0, and entries past 256 are not looked at since the result is one byte.
uint8_t NearestColorIndex(const std::vector<RGBQUAD>& table, TColor color) {
  int r = GetRValue(color), g = GetGValue(color), b = GetBValue(color);
  int best = 0;
  int bestDistance = 0x7FFFFFFF;
  size_t count = std::min<size_t>(table.size(), 256);
  for (size_t i = 0; i < count && bestDistance > 0; ++i) {
    int dr = table[i].rgbRed - r, dg = table[i].rgbGreen - g, db = table[i].rgbBlue - b;
    int distance = dr * dr + dg * dg + db * db;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = static_cast<int>(i);
    }
  }
  return static_cast<uint8_t>(best);
}

// --- TBitmap ---

TBitmap::TBitmap() : canvas_(*this) {}

TBitmap::~TBitmap() = default;

// Back to an empty pfDevice picture. The transparency settings and AlphaFormat are untouched;
// Assign resets them itself when given null.
void TBitmap::Clear() {
  width_ = height_ = 0;
  format_ = pfDevice;
  handleType_ = bmDDB;
  rowBytes_ = 0;
  pixels_.clear();
  colorTable_.clear();
  palette_.reset();
}

void TBitmap::SetWidth(int width) { SetSize(width, height_); }
void TBitmap::SetHeight(int height) { SetSize(width_, height); }

void TBitmap::SetSize(int width, int height) {
  if (width == width_ && height == height_) return;
  Resize(width, height);
  Changed(*this);
}

// Keeps the top left part of the old picture that fits and fills the rest with white. The limits
// are checked and the new rows filled before a member changes, so a failure leaves the old picture
// whole.
void TBitmap::Resize(int width, int height) {
  if (width < 0 || height < 0) throw EInvalidGraphicOperation("Invalid bitmap dimensions");
  int bits = BitsPerPixel();
  CheckBitmapLimits(width, height, bits);
  uint32_t rowBytes = BytesPerScanline(width, bits);
  std::vector<uint8_t> pixels = PictureBytes(static_cast<size_t>(rowBytes) * static_cast<size_t>(height));
  if (!pixels.empty()) {
    // One white row, padding left zero, copied to every row.
    std::vector<uint8_t> white(rowBytes, 0);
    if (IsPaletteLayout(format_)) {
      // The table need not hold white, so the nearest entry stands in for it.
      uint8_t index = NearestColorIndex(colorTable_, clWhite);
      for (int x = 0; x < width; ++x) SetPaletteIndexAt(format_, white.data(), x, index);
    } else {
      for (int x = 0; x < width; ++x) SetColorAt(format_, white.data(), x, clWhite);
    }
    for (int y = 0; y < height; ++y)
      std::memcpy(pixels.data() + static_cast<size_t>(y) * rowBytes, white.data(), rowBytes);

    int keepWidth = std::min(width, width_);
    int keepHeight = std::min(height, height_);
    // Only bytes filled entirely by kept pixels: 5 pixels of 4 bits are 20 bits, so 2 bytes are
    // copied and the loop below starts at x = 4 for the fifth.
    size_t wholeBytes = static_cast<size_t>(keepWidth) * static_cast<size_t>(bits) / 8;
    // An old picture 0 pixels wide or high has no rows to keep.
    if (keepWidth <= 0) keepHeight = 0;
    for (int y = 0; y < keepHeight; ++y) {
      const uint8_t* from = pixels_.data() + static_cast<size_t>(y) * rowBytes_;
      uint8_t* to = pixels.data() + static_cast<size_t>(y) * rowBytes;
      std::memcpy(to, from, wholeBytes);
      // Sub-byte layouts: the pixels of a last, partly kept byte.
      for (int x = static_cast<int>(wholeBytes * 8 / static_cast<size_t>(bits)); x < keepWidth; ++x) {
        // Set one at a time because the rest of that byte may belong to new pixels. Copying it
        // whole would put old padding where a widened row must be white.
        SetPaletteIndexAt(format_, to, x, PaletteIndexAt(format_, from, x));
      }
    }
  }
  width_ = width;
  height_ = height;
  rowBytes_ = rowBytes;
  pixels_ = std::move(pixels);
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
  if (format == format_) return;
  ConvertTo(format);
  // Other layouts have no opacity to keep; back in pf32bit the spare byte
  // would mean nothing again.
  AlphaFormat = afIgnored;
  Changed(*this);
}

// Changes the layout and keeps the picture as close as the new one allows. SetPixelFormat and
// SetHandleType call it and then announce the change.
void TBitmap::ConvertTo(TPixelFormat format) {
  if (format == pfCustom) throw EInvalidGraphicOperation("Invalid pixel format");
  TPixelFormat from = format_;
  int bits = BitsPerPixelOf(format);

  // Only the labels change here; rows, row length and palette stay as they are.
  if (BitsPerPixelOf(from) == 32 && bits == 32) {
    // pfDevice and pf32bit share their pixel bytes.
    format_ = format;
    handleType_ = format == pfDevice ? bmDDB : bmDIB;
    return;
  }

  CheckBitmapLimits(width_, height_, bits);
  uint32_t rowBytes = BytesPerScanline(width_, bits);
  // The old rows are read while these are filled, so both exist until the end. Each range of rows
  // writes only its own rows here.
  std::vector<uint8_t> pixels(static_cast<size_t>(rowBytes) * static_cast<size_t>(height_));

  if (!IsPaletteLayout(format)) {
    // To true color. A palette picture keeps its colors as the palette it
    // carries, so a handle given out before stays valid.
    if (IsPaletteLayout(from)) Palette();
    if (format == pf24bit) {
      ForEachRowRange(height_, width_, [&](int first, int end) {
        // ExpandRows reads the rows by format_ and colorTable_, so neither may change before all
        // the ranges are done.
        ExpandRows(first, end - first, pixels.data() + static_cast<size_t>(first) * rowBytes, rowBytes);
      });
    } else {
      ForEachRowRange(height_, width_, [&](int first, int end) {
        for (int y = first; y < end; ++y) {
          const uint8_t* src = pixels_.data() + static_cast<size_t>(y) * rowBytes_;
          uint8_t* dst = pixels.data() + static_cast<size_t>(y) * rowBytes;
          for (int x = 0; x < width_; ++x) SetColorAt(format, dst, x, ColorAt(from, src, x, colorTable_));
        }
      });
    }
    // The table can go only now: the palette handle was made from it above, and the rows were read
    // through it.
    colorTable_.clear();
  } else {
    size_t limit = TableLimit(format);
    std::vector<RGBQUAD> table;
    bool tableFromPalette = false;
    if (IsPaletteLayout(from)) {
      // A table too long for the new layout is not cut but given up for the default one: 200
      // entries do not go into pf4bit.
      if (!colorTable_.empty() && colorTable_.size() <= limit) table = colorTable_;
    } else if (palette_ && (format == pf8bit || GetPaletteEntryCount(palette_.get()) <= limit)) {
      // For pf8bit a longer palette is cut to 256 entries; for the smaller layouts it is used only
      // if it fits whole.
      table = PaletteQuads(palette_.get(), limit);
      // False when the palette was cut. The handle would then show more colors than the table, and
      // it is dropped below.
      tableFromPalette = GetPaletteEntryCount(palette_.get()) == table.size();
    }
    if (table.empty()) table = DefaultTable(format);
    // Compared by content, so indexes carry over only if each still names the same color.
    const bool sameTable = IsPaletteLayout(from) && table == colorTable_;

    // The nearest index is the same whoever asks first, so every range
    // keeps a cache of its own. Sub-byte rows share no byte across ranges.
    ForEachRowRange(height_, width_, [&](int first, int end) {
      NearestIndexCache nearest(table);
      for (int y = first; y < end; ++y) {
        const uint8_t* src = pixels_.data() + static_cast<size_t>(y) * rowBytes_;
        uint8_t* dst = pixels.data() + static_cast<size_t>(y) * rowBytes;
        for (int x = 0; x < width_; ++x) {
          // Indexes that fit carry over; the rest go by their color.
          uint32_t index = sameTable ? PaletteIndexAt(from, src, x) : limit;
          // The limit serves as a mark for "no index to carry over", so true-color pixels always
          // come here. From pf8bit to pf4bit with a table of 10 entries, index 3 stays 3, while
          // 200 counts as black and takes the entry nearest to black.
          if (index >= limit) index = nearest(ColorAt(from, src, x, colorTable_));
          SetPaletteIndexAt(format, dst, x, index);
        }
      }
    });
    // The handle stays only while it still shows the table.
    if (!sameTable && !tableFromPalette) palette_.reset();
    colorTable_ = std::move(table);
  }
  // From here on the members take the new layout together, after the last read of the old rows.
  format_ = format;
  handleType_ = format == pfDevice ? bmDDB : bmDIB;
  rowBytes_ = rowBytes;
  pixels_ = std::move(pixels);
}

// A device-dependent picture is either pf1bit or pfDevice, so every other layout is converted when
// bmDDB is asked for. The other way, pfDevice becomes pf32bit without touching a pixel byte.
// ConvertTo sets handleType_ itself.
void TBitmap::SetHandleType(TBitmapHandleType type) {
  if (type == handleType_) return;
  if (type == bmDIB) {
    if (format_ == pfDevice) {
      ConvertTo(pf32bit);
    } else {
      handleType_ = bmDIB;
    }
  } else if (format_ == pf1bit) {
    handleType_ = bmDDB;
  } else {
    ConvertTo(pfDevice);
  }
  Changed(*this);
}

// A picture 0 pixels wide has rows without bytes, so each row is refused. The pointer holds only
// until the rows are replaced, as by a resize, a conversion to another depth or a load. Writing
// through it announces nothing.
uint8_t* TBitmap::ScanLine(int row) {
  if (row < 0 || row >= height_ || width_ == 0) throw EInvalidGraphicOperation("Scan line index out of range");
  return pixels_.data() + static_cast<size_t>(row) * rowBytes_;
}

const uint8_t* TBitmap::ScanLine(int row) const {
  if (row < 0 || row >= height_ || width_ == 0) throw EInvalidGraphicOperation("Scan line index out of range");
  return pixels_.data() + static_cast<size_t>(row) * rowBytes_;
}

// In a palette layout the indexes stay, so the pixels change color with the table, and the old
// handle is dropped for Palette() to rebuild. In a true-color layout the table only becomes the
// palette carried along, and the pixels keep their colors.
void TBitmap::SetColorTable(std::vector<RGBQUAD> table) {
  if (IsPaletteLayout(format_)) {
    if (table.size() > TableLimit(format_)) table.resize(TableLimit(format_));
    colorTable_ = std::move(table);
    palette_.reset();
  } else {
    palette_.reset(PaletteFromQuads(table));
  }
  Changed(*this);
}

// Made from the color table on first request and kept. The bitmap still owns the handle;
// ReleasePalette is the way to take it over.
HPALETTE TBitmap::Palette() const {
  if (!palette_ && IsPaletteLayout(format_)) palette_.reset(PaletteFromQuads(colorTable_));
  return palette_.get();
}

// Takes ownership of the handle. Passing the one already held must do nothing, since replacing it
// by itself would free it.
void TBitmap::SetPalette(HPALETTE palette) {
  if (palette == palette_.get()) return;
  palette_.reset(palette);
  if (palette && IsPaletteLayout(format_)) {
    std::vector<RGBQUAD> table = PaletteQuads(palette, TableLimit(format_));
    // A palette that yields no entries leaves the old table in place, so the pixels keep their
    // colors.
    if (!table.empty()) colorTable_ = std::move(table);
  }
  Changed(*this);
}

HPALETTE TBitmap::ReleasePalette() {
  // Makes sure a palette layout has a handle to give away. A later Palette() call builds another
  // from the table; a true-color picture has none left.
  Palette();
  return palette_.release();
}

bool TBitmap::Monochrome() const { return format_ == pf1bit; }

// In automatic mode this is the first pixel of the last row, so it follows the picture as it
// changes.
TColor TBitmap::TransparentColor() const {
  if (TransparentMode == tmFixed) return transparentColor_;
  if (Empty()) return clBlack;
  return PixelColor(0, height_ - 1);
}

void TBitmap::SetTransparentColor(TColor color) {
  transparentColor_ = color;
  TransparentMode = tmFixed;
}

// Builds a new 1-bit picture, owned by the caller, with bit 1 (white) where a pixel has the
// transparent color and 0 (black) elsewhere.
std::unique_ptr<TBitmap> TBitmap::MaskHandle() const {
  if (Empty()) return nullptr;
  // Colors read from the rows have nothing above their 24 bits, so a fixed color must lose its
  // upper byte to match them.
  TColor transparent = TransparentColor() & 0xFFFFFF;
  uint32_t maskRowBytes = BytesPerScanline(width_, 1);
  std::vector<uint8_t> rows(static_cast<size_t>(maskRowBytes) * static_cast<size_t>(height_));
  std::vector<TColor> colors(static_cast<size_t>(width_));
  for (int y = 0; y < height_; ++y) {
    ReadColors(0, y, width_, colors.data());
    uint8_t* row = rows.data() + static_cast<size_t>(y) * maskRowBytes;
    for (int x = 0; x < width_; ++x) {
      if (colors[static_cast<size_t>(x)] == transparent) row[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7));
    }
  }
  auto mask = std::make_unique<TBitmap>();
  mask->Reset(width_, height_, pf1bit, std::move(rows), {Quad(0, 0, 0), Quad(255, 255, 255)}, bmDDB);
  return mask;
}

void TBitmap::LoadFromStream(TStream& stream) {
  // Read in full before the bitmap is touched, so a failure in reading leaves the old picture in
  // place.
  BmpPicture picture = ReadBmp(stream);
  for (const std::string& text : picture.warnings) Warning(text);
  if (picture.width == 0 || picture.height == 0) {
    Clear();
    Changed(*this);
    return;
  }
  Reset(picture.width, picture.height, picture.format, std::move(picture.rows), std::move(picture.colorTable),
        picture.handleType);
}

void TBitmap::SaveToStream(TStream& stream) { WriteBmp(*this, stream); }

void TBitmap::Assign(const TPersistent* source) {
  if (source == this) return;
  if (!source) {
    Clear();
    Transparent = false;
    TransparentMode = tmAuto;
    transparentColor_ = clBlack;
    AlphaFormat = afIgnored;
    Changed(*this);
    return;
  }
  const auto* other = dynamic_cast<const TBitmap*>(source);
  // A source of another class is left to the base class.
  if (!other) {
    TPersistent::Assign(source);
    return;
  }
  std::vector<uint8_t> pixels = other->pixels_;
  // The copy gets a palette handle of its own, so each bitmap frees only what it owns.
  PaletteHandle palette(other->palette_ ? CopyPalette(other->palette_.get()) : nullptr);
  width_ = other->width_;
  height_ = other->height_;
  format_ = other->format_;
  handleType_ = other->handleType_;
  rowBytes_ = other->rowBytes_;
  pixels_ = std::move(pixels);
  colorTable_ = other->colorTable_;
  palette_ = std::move(palette);
  Transparent = other->Transparent;
  TransparentMode = other->TransparentMode;
  transparentColor_ = other->transparentColor_;
  AlphaFormat = other->AlphaFormat;
  Changed(*this);
}

// Outside the picture this returns kInvalidColor and SetPixelColor does nothing, where ScanLine
// would throw.
TColor TBitmap::PixelColor(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return kInvalidColor;
  return ColorAt(format_, pixels_.data() + static_cast<size_t>(y) * rowBytes_, x, colorTable_);
}

void TBitmap::SetPixelColor(int x, int y, TColor color) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  WriteColors(x, y, 1, &color);
}

// Only y is checked, by ScanLine; x is up to the caller, here and in SetPixelIndex. The value is
// an index in palette layouts only.
uint32_t TBitmap::PixelIndex(int x, int y) const { return PaletteIndexAt(format_, ScanLine(y), x); }

void TBitmap::SetPixelIndex(int x, int y, uint32_t index) { SetPaletteIndexAt(format_, ScanLine(y), x, index); }

// The caller keeps x and x + count within the width, as in WriteColors.
void TBitmap::ReadColors(int x, int y, int count, TColor* colors) const {
  const uint8_t* row = ScanLine(y);
  for (int i = 0; i < count; ++i) colors[i] = ColorAt(format_, row, x + i, colorTable_);
}

void TBitmap::WriteColors(int x, int y, int count, const TColor* colors) {
  uint8_t* row = ScanLine(y);
  if (IsPaletteLayout(format_)) {
    // Drawn spans are mostly runs of one color.
    TColor last = 0;
    uint8_t lastIndex = 0;
    bool any = false;
    for (int i = 0; i < count; ++i) {
      TColor c = colors[i] & 0xFFFFFF;
      // The flag is needed because last starts as 0, which is black: a first black pixel would
      // otherwise take index 0 without a search.
      if (!any || c != last) {
        last = c;
        lastIndex = NearestColorIndex(colorTable_, c);
        any = true;
      }
      SetPaletteIndexAt(format_, row, x + i, lastIndex);
    }
  } else {
    for (int i = 0; i < count; ++i) SetColorAt(format_, row, x + i, colors[i]);
  }
}

// Writes each row as blue, green, red, exactly 3 bytes a pixel, and leaves the rest of the stride
// untouched. Rows go to out from its start, whatever first is.
void TBitmap::ExpandRows(int first, int count, uint8_t* out, size_t stride) const {
  if (count <= 0) return;
  // Written as a subtraction so that first + count cannot overflow. Refusing width 0 also keeps
  // width - 1 below from wrapping around.
  if (first < 0 || count > height_ - first || width_ == 0) {
    throw EInvalidGraphicOperation("Scan line index out of range");
  }
  const size_t width = static_cast<size_t>(width_);
  if (IsPaletteLayout(format_)) {
    // Blue, green, red and a spare byte per index; indexes past the table
    // are black. Each pixel is stored as four bytes, the fourth overwritten
    // by the next pixel; the last one gets its three alone.
    uint8_t colors[256][4] = {};
    const size_t entries = std::min<size_t>(colorTable_.size(), 256);
    for (size_t i = 0; i < entries; ++i) {
      colors[i][0] = colorTable_[i].rgbBlue;
      colors[i][1] = colorTable_[i].rgbGreen;
      colors[i][2] = colorTable_[i].rgbRed;
    }
    for (int y = 0; y < count; ++y, out += stride) {
      const uint8_t* row = pixels_.data() + static_cast<size_t>(first + y) * rowBytes_;
      uint8_t* p = out;
      if (format_ == pf8bit) {
        // With 4 pixels, three copies of 4 bytes start at 0, 3 and 6 and reach byte 9; the last
        // pixel then fills 9 to 11. A fourth copy of 4 bytes would run one byte past the row.
        for (size_t x = 0; x + 1 < width; ++x, p += 3) std::memcpy(p, colors[row[x]], 4);
        std::memcpy(p, colors[row[width - 1]], 3);
      } else {
        for (int x = 0; x < width_; ++x, p += 3) std::memcpy(p, colors[PaletteIndexAt(format_, row, x)], 3);
      }
    }
    return;
  }
  for (int y = 0; y < count; ++y, out += stride) {
    const uint8_t* row = pixels_.data() + static_cast<size_t>(first + y) * rowBytes_;
    if (format_ == pf24bit) {
      std::memcpy(out, row, 3 * width);
    } else if (BitsPerPixel() == 32) {
      // The same overlapping copies: each spare byte is overwritten by the blue of the next pixel.
      for (size_t x = 0; x + 1 < width; ++x) std::memcpy(out + 3 * x, row + 4 * x, 4);
      std::memcpy(out + 3 * (width - 1), row + 4 * (width - 1), 3);
    } else {
      for (int x = 0; x < width_; ++x) SetColorAt(pf24bit, out, x, ColorAt(format_, row, x, colorTable_));
    }
  }
}

// Replaces the whole picture and takes over the given rows, which must already have the layout's
// padded row length. Rows that are too short are filled up with zeros, longer ones cut. The checks
// come before any change to the picture's size, layout or rows.
void TBitmap::Reset(int width, int height, TPixelFormat format, std::vector<uint8_t> rows,
                    std::vector<RGBQUAD> colorTable, TBitmapHandleType handleType) {
  if (format == pfCustom) throw EInvalidGraphicOperation("Invalid pixel format");
  if (width < 0 || height < 0) throw EInvalidGraphicOperation("Invalid bitmap dimensions");
  int bits = BitsPerPixelOf(format);
  CheckBitmapLimits(width, height, bits);
  // New rows: whoever gives them says what their spare bytes hold.
  AlphaFormat = afIgnored;
  uint32_t rowBytes = BytesPerScanline(width, bits);
  rows.resize(static_cast<size_t>(rowBytes) * static_cast<size_t>(height), 0);
  PaletteHandle palette;
  if (IsPaletteLayout(format)) {
    if (colorTable.size() > TableLimit(format)) colorTable.resize(TableLimit(format));
  } else {
    // True-color pixels need no table, so a given one lives on as the palette carried along.
    palette.reset(PaletteFromQuads(colorTable));
    colorTable.clear();
  }
  width_ = width;
  height_ = height;
  format_ = format;
  // pfDevice is device-dependent whatever the caller asks for, as in ConvertTo.
  handleType_ = format == pfDevice ? bmDDB : handleType;
  rowBytes_ = rowBytes;
  pixels_ = std::move(rows);
  colorTable_ = std::move(colorTable);
  palette_ = std::move(palette);
  Changed(*this);
}

// --- free functions ---

std::unique_ptr<TBitmap> CreateBitmap(int width, int height, int planes, int bitsPerPixel, const void* bits) {
  // Only monochrome pictures are made here; other kinds and empty sizes give null, while a size
  // over the limits throws.
  if (planes != 1 || bitsPerPixel != 1 || width <= 0 || height <= 0) return nullptr;
  CheckBitmapLimits(width, height, 1);
  uint32_t rowBytes = BytesPerScanline(width, 1);
  // Source rows are padded to 2 bytes, the bitmap's to 4. For 40 pixels that is 6 bytes against 8,
  // so a source row always fits and the rest stays zero.
  size_t sourceRowBytes = (static_cast<size_t>(width) + 15) / 16 * 2;
  std::vector<uint8_t> rows(static_cast<size_t>(rowBytes) * static_cast<size_t>(height));
  // Without source bits the picture stays all zeros, which is black.
  if (bits) {
    const auto* source = static_cast<const uint8_t*>(bits);
    for (int y = 0; y < height; ++y) {
      std::memcpy(rows.data() + static_cast<size_t>(y) * rowBytes, source + static_cast<size_t>(y) * sourceRowBytes,
                  sourceRowBytes);
    }
  }
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->Reset(width, height, pf1bit, std::move(rows), {Quad(0, 0, 0), Quad(255, 255, 255)}, bmDDB);
  return bitmap;
}

// Copies part of the table and returns how many entries that was: 10 asked for from 250 of 256
// gives 6. True-color pictures have an empty table and give 0. With colors null only the count is
// returned.
unsigned GetDIBColorTable(const TCanvas& canvas, unsigned start, unsigned count, RGBQUAD* colors) {
  const std::vector<RGBQUAD>& table = canvas.Bitmap().ColorTable();
  if (start >= table.size()) return 0;
  // The subtraction cannot wrap, as start is below the table's size here.
  unsigned n = std::min<unsigned>(count, static_cast<unsigned>(table.size()) - start);
  if (colors) std::copy_n(table.begin() + start, n, colors);
  return n;
}
