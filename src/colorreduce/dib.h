#pragma once
// Row access to device-independent pictures: a reader over the rows of an
// existing bitmap, and a writer that builds an 8- or 24-bit DIB in memory
// and hands it to a bitmap as one BMP stream.
//
// Row geometry: row 0 is the top row; every row is AlignedRowBytes(Width,
// BitsPerPixel, 32) bytes; 24-bit pixels are blue, green, red.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/bitmap.h"
#include "platform/palette.h"

// ((width * bitsPerPixel + alignment - 1) rounded down to a multiple of
// alignment) / 8, in unsigned 32-bit arithmetic. alignment is a power of two.
uint32_t AlignedRowBytes(int width, int bitsPerPixel, int alignment);

// Rewrites count palette entries in place, 4 bytes each: (red, green, blue,
// flags) becomes (blue, green, red, 0), the layout of a BMP color table.
void PaletteToQuads(uint8_t* entries, size_t count);

class TDIB {
 public:
  TDIB(TBitmap& bitmap, TPixelFormat pixelFormat) : bitmap_(bitmap), pixelFormat_(pixelFormat) {}
  virtual ~TDIB() = default;
  TDIB(const TDIB&) = delete;
  TDIB& operator=(const TDIB&) = delete;

  // Address of the first byte of row (0 = top), valid while this object lives.
  virtual uint8_t* RowPointer(int row) = 0;

  TBitmap& Bitmap() const { return bitmap_; }
  TPixelFormat PixelFormat() const { return pixelFormat_; }

 protected:
  TBitmap& bitmap_;  // read or written, not owned
  TPixelFormat pixelFormat_;
};

// Reads the rows of a bitmap in the layout asked for. Creation converts the
// caller's bitmap to that layout in place, and it stays converted.
class TDIBReader : public TDIB {
 public:
  TDIBReader(TBitmap& bitmap, TPixelFormat pixelFormat);
  // The bitmap's own row; raises as TBitmap::ScanLine does.
  uint8_t* RowPointer(int row) override;
};

// Builds an 8-bit (with a 256-entry color table) or 24-bit DIB. The first
// RowPointer call allocates it; CommitToBitmap hands it to the target bitmap,
// replacing whatever that held. The palette is only read while the DIB is
// built (first RowPointer) and is not owned.
class TDIBWriter : public TDIB {
 public:
  // Raises GIFException "Unsupported PixelFormat" for layouts other than
  // pf8bit and pf24bit (checked first), "Invalid image dimensions" for a
  // width or height of 0 or a negative width.
  TDIBWriter(TBitmap& bitmap, TPixelFormat pixelFormat, int width, int height, HPALETTE palette);
  // Commits and drops the DIB. A destructor cannot report a failed commit:
  // callers who must see one call CommitToBitmap and DropDIB first.
  ~TDIBWriter() override;

  // Builds the DIB on first use. Raises EInvalidGraphicOperation "Scan line
  // index out of range" for a row outside 0 .. Height-1.
  uint8_t* RowPointer(int row) override;

  void EnsureDIB();
  // Allocates the header block (with the color table for pf8bit) and the
  // pixel block (zero-filled). Raises EOutOfMemory "Failed to allocate memory
  // for GIF DIB" when the pixel block cannot be had.
  void BuildDIB();
  void DropDIB();
  // Loads the BMP stream of the DIB into the target bitmap; without a DIB
  // the bitmap stays as it is.
  void CommitToBitmap();

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool HasDIB() const { return pixelBlock_ != nullptr; }
  uint32_t HeaderBlockSize() const { return headerBlockSize_; }
  size_t PixelBlockSize() const { return pixelBlockSize_; }
  // A copy of the BMP file image that CommitToBitmap loads (empty without a
  // DIB).
  std::vector<uint8_t> BmpStream() const;

 private:
  std::unique_ptr<uint8_t[]> headerBlock_;  // information header, then the color table (pf8bit)
  struct FreeBlock {
    void operator()(uint8_t* block) const;
  };
  std::unique_ptr<uint8_t[], FreeBlock> pixelBlock_;  // rows, bottom row first for a positive height
  uint32_t headerBlockSize_ = 0;
  size_t pixelBlockSize_ = 0;
  HPALETTE palette_;  // not owned; read by BuildDIB only
  int height_;
  int width_;

  int BitsPerPixel() const { return pixelFormat_ == pf8bit ? 8 : 24; }
  void FileHeader(uint8_t* fileHeader) const;  // the 14 bytes before the header block
};
