#pragma once
// The raster picture of the platform layer: a bitmap in one of the pixel
// layouts, with its color table or palette, row access, a canvas, a mask
// for transparency, and the BMP file format as its stream format.
//
// Row geometry: row 0 is the top row; every row is a whole number of 32-bit
// words long (RowBytes); 24-bit pixels are blue, green, red; 32-bit pixels
// blue, green, red and a spare byte; 1- and 4-bit rows hold the leftmost
// pixel in the most significant bits. 15- and 16-bit pixels are little-endian
// words (5-5-5 and 5-6-5, blue in the low bits).
//
// Handle types: pfDevice pictures are device-dependent (bmDDB, the display's
// 32 bits per pixel), and so are monochrome bitmaps made by CreateBitmap and
// MaskHandle; every other layout is device-independent (bmDIB).

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphics.h"
#include "platform/palette.h"

enum TPixelFormat : uint8_t { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

// Device-independent (pixels live with a color table) or device-dependent
// (the display's layout; display-compatible bitmaps are 32 bits per pixel).
enum TBitmapHandleType : uint8_t { bmDIB, bmDDB };

enum TTransparentMode : uint8_t { tmAuto, tmFixed };

// What the spare byte of pf32bit pixels means: nothing (BMP files, the
// display), or the pixel's opacity, 0 transparent to 255 opaque, with the
// color not multiplied by it (PNG and WebP pictures).
enum TAlphaFormat : uint8_t { afIgnored, afDefined };

struct RGBQUAD {
  uint8_t rgbBlue;
  uint8_t rgbGreen;
  uint8_t rgbRed;
  uint8_t rgbReserved;
  bool operator==(const RGBQUAD&) const = default;
};

// Bits per pixel of a layout; pfDevice is the display's depth (32), pf15bit
// and pf16bit are 16, pfCustom (never held by a bitmap) 0.
int BitsPerPixelOf(TPixelFormat format);
// ((width * bitsPerPixel + 31) with the low five bits cleared) / 8.
uint32_t BytesPerScanline(int width, int bitsPerPixel);

// What the screen's device context reports (GetDeviceCaps BITSPIXEL and
// PLANES). There is no display here: this is a true-color screen.
int ScreenBitsPerPixel();
int ScreenPlanes();

// The largest picture a bitmap accepts, in pixels and in bytes of pixel
// storage. Larger sizes are refused with EOutOfResources before anything is
// allocated.
constexpr int64_t kMaxBitmapPixels = int64_t{1} << 28;  // 268 million
constexpr int64_t kMaxBitmapBytes = int64_t{1} << 30;   // 1 GiB

// Raises EOutOfResources "Bitmap image is too large" when a picture of
// width x height at bitsPerPixel would pass either limit.
void CheckBitmapLimits(int64_t width, int64_t height, int bitsPerPixel);

// The index of the table entry nearest to color (squared distance over red,
// green and blue; the first of equals wins); 0 for an empty table.
uint8_t NearestColorIndex(const std::vector<RGBQUAD>& table, TColor color);

// pf1bit, pf4bit and pf8bit: pixels are indexes into a color table.
bool IsPaletteLayout(TPixelFormat format);

// What Pixel and PixelColor answer outside the picture (GDI's CLR_INVALID).
constexpr TColor kInvalidColor = 0xFFFFFFFF;

class TBitmap;

enum TCopyMode : uint8_t { cmSrcCopy, cmSrcInvert, cmSrcAnd, cmSrcPaint };

// Drawing on a bitmap. Colors are TColor; on palette layouts a color is
// drawn as the nearest entry of the bitmap's color table. Everything is
// clipped to the bitmap.
class TCanvas {
 public:
  explicit TCanvas(TBitmap& bitmap) : bitmap_(bitmap) {}

  struct TBrush {
    TColor Color = clWhite;
  };
  TBrush Brush;
  // How drawn bitmap pixels combine with the canvas's (copy, xor, and, or).
  TCopyMode CopyMode = cmSrcCopy;

  // (0, 0, width, height) of the bitmap.
  TRect ClipRect() const;
  // Fills rect with the brush color.
  void FillRect(const TRect& rect);
  // Draws the graphic at its own size with its top left at (x, y).
  void Draw(int x, int y, TGraphic& graphic);
  // Draws the graphic scaled into rect (graphic.Draw; a bitmap stretches by
  // nearest pixel), clipped to the bitmap. An empty rect draws nothing.
  void StretchDraw(const TRect& rect, TGraphic& graphic);
  // kInvalidColor outside the bitmap; SetPixel ignores such points.
  TColor Pixel(int x, int y) const;
  void SetPixel(int x, int y, TColor color);

  TBitmap& Bitmap() const { return bitmap_; }

 private:
  TBitmap& bitmap_;
};

class TBitmap : public TGraphic {
 public:
  TBitmap();
  ~TBitmap() override;
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  const char* ClassName() const override { return "TBitmap"; }

  bool Empty() const override { return width_ == 0 || height_ == 0; }
  int Width() const override { return width_; }
  int Height() const override { return height_; }
  // Size changes keep the pixels that still fit; new pixels are white (on
  // palette layouts the table entry nearest to white, index 0 without a
  // table). Negative sizes raise EInvalidGraphicOperation.
  void SetWidth(int width);
  void SetHeight(int height);
  void SetSize(int width, int height);

  // A new bitmap is pfDevice (display-compatible, 32 bits per pixel).
  TPixelFormat PixelFormat() const { return format_; }
  // Converts the picture in place; a bitmap already in that layout stays as
  // it is. Every layout converts to the true-color layouts (palette pixels
  // expand through the color table, which the bitmap then carries on as its
  // palette; 5- and 6-bit channels widen by bit replication). Palette
  // layouts keep their indexes and table when the table and every index fit
  // the new layout. Otherwise pixels map to the nearest color of a new
  // table: the bitmap's palette when it has one that fits (for pf8bit its
  // first 256 entries), else the halftone palette (pf8bit), the 16 standard
  // colors (pf4bit) or black and white (pf1bit). pfCustom raises
  // EInvalidGraphicOperation "Invalid pixel format".
  void SetPixelFormat(TPixelFormat format);
  int BitsPerPixel() const { return BitsPerPixelOf(format_); }
  uint32_t RowBytes() const { return rowBytes_; }

  TBitmapHandleType HandleType() const { return handleType_; }
  // bmDIB makes a pfDevice picture pf32bit (same pixels); bmDDB makes any
  // picture pfDevice, except a pf1bit one, which becomes a monochrome DDB.
  void SetHandleType(TBitmapHandleType type);

  // Address of row y (0 = top). Raises EInvalidGraphicOperation "Scan line
  // index out of range" outside 0 .. Height-1.
  uint8_t* ScanLine(int row);
  const uint8_t* ScanLine(int row) const;

  // The color table of palette layouts (2, 16 or 256 entries, or fewer as
  // the file gave them). True-color layouts have none.
  const std::vector<RGBQUAD>& ColorTable() const { return colorTable_; }
  // Palette layouts: the new color table (cut to the layout's 2, 16 or 256
  // entries); the palette follows it. True-color layouts: the palette the
  // bitmap carries is made from table (none for an empty table).
  void SetColorTable(std::vector<RGBQUAD> table);

  // A palette handle owned by the bitmap: for palette layouts one made from
  // the color table, for others the palette given to SetPalette, if any.
  // Valid until the palette or the color table changes.
  HPALETTE Palette() const override;
  // Takes ownership of palette (giving the bitmap its own handle again is
  // harmless). For palette layouts its entries (up to the layout's limit)
  // also become the color table. nullptr drops the palette.
  void SetPalette(HPALETTE palette);
  // Hands out the bitmap's palette; the caller owns it afterwards.
  HPALETTE ReleasePalette();

  // One bit per pixel.
  bool Monochrome() const;
  TCanvas& Canvas() { return canvas_; }

  // Transparency: with tmAuto the transparent color is the color of the
  // bottom-left pixel (black for an empty bitmap). SetTransparentColor
  // switches to tmFixed.
  TTransparentMode TransparentMode = tmAuto;
  TColor TransparentColor() const;
  void SetTransparentColor(TColor color);
  // A new monochrome (pf1bit, black and white) mask of the bitmap's size:
  // 1 (white) where the pixel has the transparent color, 0 elsewhere.
  // nullptr (no handle) for an empty bitmap.
  std::unique_ptr<TBitmap> MaskHandle() const;
  // pf32bit pictures: whether the spare byte is each pixel's opacity. Every
  // other layout ignores it; converting the layout and Reset set it back to
  // afIgnored (the opacity is dropped), Assign copies it.
  TAlphaFormat AlphaFormat = afIgnored;

  // Reads a BMP file image (Windows or OS/2) from the stream's position.
  // An empty stream gives an empty picture. On failure the bitmap is left
  // as it was.
  void LoadFromStream(TStream& stream) override;
  // Writes an uncompressed Windows BMP at the bitmap's depth; an empty
  // bitmap writes nothing.
  void SaveToStream(TStream& stream) override;

  // From a TBitmap a deep copy (size, layout, handle type, color table, a
  // copy of the palette, pixels, transparency); nullptr empties the bitmap;
  // other sources copy themselves into it (AssignTo).
  void Assign(const TPersistent* source) override;
  // Stretches this bitmap into rect of canvas (nearest pixel, clipped, the
  // canvas's copy mode; with Transparent set, pixels of the transparent
  // color are left out).
  void Draw(TCanvas& canvas, const TRect& rect) override;

  // The color of pixel (x, y), whatever the layout; kInvalidColor outside
  // the picture. Palette indexes past the table are black.
  TColor PixelColor(int x, int y) const;
  // Sets pixel (x, y); palette layouts take the nearest table entry.
  // Points outside the picture are ignored.
  void SetPixelColor(int x, int y, TColor color);
  // Palette layouts: the table index of pixel (x, y), and setting it; the
  // point must lie inside the picture.
  uint32_t PixelIndex(int x, int y) const;
  void SetPixelIndex(int x, int y, uint32_t index);
  // The colors of count pixels of row y from column x on, and the reverse;
  // the span must lie inside the picture.
  void ReadColors(int x, int y, int count, TColor* colors) const;
  void WriteColors(int x, int y, int count, const TColor* colors);
  // Rows first .. first+count-1 as 24-bit blue, green, red pixels, the
  // bytes SetPixelFormat(pf24bit) would give them, without converting the
  // picture: row i goes to out + i * stride (3 * Width bytes each). The
  // rows must lie inside the picture.
  void ExpandRows(int first, int count, uint8_t* out, size_t stride) const;

  // Replaces the whole picture in one go (the BMP reader, the JPEG decoder
  // and CreateBitmap use it). rows holds height rows of RowBytes each, top
  // row first (missing bytes read as zero). colorTable is the color table
  // for palette layouts, and for true-color layouts the palette the bitmap
  // carries (none when empty); any former palette is dropped. pfDevice is
  // always bmDDB.
  void Reset(int width, int height, TPixelFormat format, std::vector<uint8_t> rows, std::vector<RGBQUAD> colorTable,
             TBitmapHandleType handleType);

 private:
  int width_ = 0;
  int height_ = 0;
  TPixelFormat format_ = pfDevice;
  TBitmapHandleType handleType_ = bmDDB;
  uint32_t rowBytes_ = 0;
  std::vector<uint8_t> pixels_;      // height_ rows of rowBytes_, top row first
  std::vector<RGBQUAD> colorTable_;  // palette layouts only
  // Palette layouts: made on demand from colorTable_ (or given), dropped
  // whenever the table changes. Others: the palette the picture carries.
  mutable PaletteHandle palette_;
  TColor transparentColor_ = clBlack;
  TCanvas canvas_;

  void Resize(int width, int height);
  void ConvertTo(TPixelFormat format);
  void Clear();
};

// A monochrome bitmap (1 plane, 1 bit per pixel, black 0 and white 1) from a
// bit block whose rows lie top row first, each a whole number of 16-bit words
// (all bits 0 when bits is null). nullptr for other planes or bit counts and
// for sizes below 1.
std::unique_ptr<TBitmap> CreateBitmap(int width, int height, int planes, int bitsPerPixel, const void* bits);

// Copies up to count entries from index start of the color table of the
// bitmap selected into canvas; returns how many were copied (0 for a
// bitmap without a color table).
unsigned GetDIBColorTable(const TCanvas& canvas, unsigned start, unsigned count, RGBQUAD* colors);
