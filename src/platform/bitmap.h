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

struct RGBQUAD {
  uint8_t rgbBlue;
  uint8_t rgbGreen;
  uint8_t rgbRed;
  uint8_t rgbReserved;
};

// Bits per pixel of a layout; pfDevice is the display's depth (32).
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
constexpr int64_t kMaxBitmapPixels = int64_t{1} << 28;      // 268 million
constexpr int64_t kMaxBitmapBytes = int64_t{1} << 30;       // 1 GiB

class TBitmap;

enum TCopyMode : uint8_t { cmSrcCopy, cmSrcInvert, cmSrcAnd, cmSrcPaint };

// Drawing on a bitmap. Colors are TColor; on palette layouts a color is
// drawn as the nearest entry of the bitmap's color table.
class TCanvas {
 public:
  explicit TCanvas(TBitmap& bitmap) : bitmap_(bitmap) {}

  struct TBrush {
    TColor Color = clWhite;
  };
  TBrush Brush;
  TCopyMode CopyMode = cmSrcCopy;

  // (0, 0, width, height) of the bitmap.
  TRect ClipRect() const;
  void FillRect(const TRect& rect);
  // Draws the graphic at its own size with its top left at (x, y).
  void Draw(int x, int y, TGraphic& graphic);
  // Draws the graphic scaled into rect (nearest pixel), clipped to the bitmap.
  void StretchDraw(const TRect& rect, TGraphic& graphic);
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
  // Size changes keep the pixels that still fit; new pixels are white.
  void SetWidth(int width);
  void SetHeight(int height);
  void SetSize(int width, int height);

  // A new bitmap is pfDevice (display-compatible, 32 bits per pixel).
  TPixelFormat PixelFormat() const { return format_; }
  // Converts the picture in place. Every layout converts to pf24bit and
  // pf32bit; palette layouts widen to wider palette layouts; true-color
  // pictures narrow to palette layouts through the bitmap's palette (or the
  // halftone palette when it has none) by nearest color.
  void SetPixelFormat(TPixelFormat format);
  int BitsPerPixel() const { return BitsPerPixelOf(format_); }
  uint32_t RowBytes() const { return rowBytes_; }

  TBitmapHandleType HandleType() const { return handleType_; }
  void SetHandleType(TBitmapHandleType type);

  // Address of row y (0 = top). Raises EInvalidGraphicOperation "Scan line
  // index out of range" outside 0 .. Height-1.
  uint8_t* ScanLine(int row);
  const uint8_t* ScanLine(int row) const;

  // The color table of palette layouts (2, 16 or 256 entries, or fewer as
  // the file gave them). True-color layouts have none.
  const std::vector<RGBQUAD>& ColorTable() const { return colorTable_; }
  void SetColorTable(std::vector<RGBQUAD> table);

  // A palette handle owned by the bitmap: for palette layouts one made from
  // the color table, for others the palette given to SetPalette, if any.
  HPALETTE Palette() const override;
  // Takes ownership of palette. For palette layouts its entries (up to the
  // layout's limit) also become the color table.
  void SetPalette(HPALETTE palette);
  // Hands out the bitmap's palette; the caller owns it afterwards.
  HPALETTE ReleasePalette();

  bool Monochrome() const;
  TCanvas& Canvas() { return canvas_; }

  // Transparency: with tmAuto the transparent color is the color of the
  // bottom-left pixel.
  TTransparentMode TransparentMode = tmAuto;
  TColor TransparentColor() const;
  void SetTransparentColor(TColor color);
  // A new monochrome (pf1bit, black and white) mask of the bitmap's size:
  // 1 (white) where the pixel has the transparent color, 0 elsewhere.
  std::unique_ptr<TBitmap> MaskHandle() const;

  // Reads a BMP file image (Windows or OS/2). An empty stream gives an
  // empty picture.
  void LoadFromStream(TStream& stream) override;
  // Writes an uncompressed Windows BMP at the bitmap's depth; an empty
  // bitmap writes nothing.
  void SaveToStream(TStream& stream) override;

  void Assign(const TPersistent* source) override;
  void Draw(TCanvas& canvas, const TRect& rect) override;

  // The color of pixel (x, y), whatever the layout.
  TColor PixelColor(int x, int y) const;

  // Replaces the whole picture in one go (the BMP reader and the pixel
  // format conversions use it). rows holds height rows of RowBytes each,
  // top row first.
  void Reset(int width, int height, TPixelFormat format, std::vector<uint8_t> rows,
             std::vector<RGBQUAD> colorTable, TBitmapHandleType handleType);

 private:
  int width_ = 0;
  int height_ = 0;
  TPixelFormat format_ = pfDevice;
  TBitmapHandleType handleType_ = bmDDB;
  uint32_t rowBytes_ = 0;
  std::vector<uint8_t> pixels_;       // height_ rows of rowBytes_, top row first
  std::vector<RGBQUAD> colorTable_;   // palette layouts only
  mutable PaletteHandle palette_;     // made on demand from colorTable_, or given
  mutable bool paletteFromTable_ = false;
  TColor transparentColor_ = 0;
  bool transparentColorSet_ = false;
  TCanvas canvas_;

  void Resize(int width, int height);
};

// A monochrome bitmap (1 plane, 1 bit per pixel, black 0 and white 1) from a
// bit block whose rows lie top row first, each a whole number of 16-bit words.
std::unique_ptr<TBitmap> CreateBitmap(int width, int height, int planes, int bitsPerPixel, const void* bits);

// Copies up to count entries from index start of the color table of the
// bitmap selected into canvas; returns how many were copied (0 for a
// bitmap without a color table).
unsigned GetDIBColorTable(const TCanvas& canvas, unsigned start, unsigned count, RGBQUAD* colors);
