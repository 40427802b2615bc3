#pragma once
// The BMP file format of TBitmap: the reader (Windows headers of 40 bytes
// or more, OS/2 1.x and 2.x headers; 1, 2, 4, 8, 16, 24 and 32 bits per
// pixel; bit fields; RLE4 and RLE8) and the writer (uncompressed Windows
// BMP at the bitmap's depth).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/picture_codec.h"

class TStream;

// The BMP kind: "BM" starts the file. Its describe reads the whole file as
// ReadBmp does and tells the info header as the reader took it.
const PictureCodec& BmpCodec();

// A file's info header as the reader took it.
struct BmpHeader {
  uint32_t size = 0;  // 0: the stream was empty
  int64_t width = 0;
  int64_t height = 0;  // negative: the rows are stored top row first
  int bits = 0;
  uint32_t compression = 0;
  uint32_t colorsUsed = 0;
  bool core = false;  // OS/2 1.x
  bool os2 = false;   // OS/2 2.x: compression 3 is Huffman 1D, 4 RLE24
};

// A decoded BMP file, ready for TBitmap::Reset.
struct BmpPicture {
  int width = 0;  // 0 x 0: the stream was empty
  int height = 0;
  TPixelFormat format = pfDevice;
  TBitmapHandleType handleType = bmDIB;
  std::vector<uint8_t> rows;  // top row first, BytesPerScanline(width, bits) each
  // Palette layouts: their color table. True-color layouts: the file's color
  // table (at most 256 entries), the palette the picture carries.
  std::vector<RGBQUAD> colorTable;
  BmpHeader header;
  // What was read by the format's leniencies from damaged content, in the
  // reader's words: "Bitmap image is truncated; the pixels it lacks read as
  // zero" for pixel bytes (or runs) the file ends before.
  std::vector<std::string> warnings;
};

// An n-bit channel value widened to 8 bits by repeating its bit pattern
// (5 bits: v << 3 | v >> 2); wider channels keep their top 8 bits.
uint8_t WidenChannel(uint32_t value, int bits);

// Reads a BMP file image from the stream's position.
//
// Layouts: 1, 4 and 8 bits stay palette layouts (2-bit pixels widen to
// pf4bit with the same indexes); 16 bits are pf15bit (5-5-5) or pf16bit
// (5-6-5 masks), other 16-bit masks decode to pf24bit; 24 bits are pf24bit;
// 32 bits pf32bit (other masks decode into it). RLE4 and RLE8 pictures
// become display-compatible (pfDevice, bmDDB); pixels the runs leave out
// are black.
//
// Failures: EReadError "Stream read error" when the file ends inside its
// file header, info header, bit-field masks or color table; EInvalidGraphic
// "Bitmap image is not valid" without the letters BM, with planes other than
// 1 or an impossible header size; EInvalidGraphic for unsupported layouts
// and sizes; EOutOfResources "Bitmap image is too large" beyond
// kMaxBitmapPixels / kMaxBitmapBytes; EInvalidGraphic "Bitmap image is
// truncated" when the file holds far too few pixel bytes for its size.
BmpPicture ReadBmp(TStream& stream);

// The rows of an uncompressed 24-bit BMP file read a strip at a time from
// its stream, which must be able to seek, instead of the whole picture at
// once. The headers are read and checked as ReadBmp does, with the same
// failures.
class BmpRowReader {
 public:
  // A reader when the stream holds a 24-bit BMP whose rows are all there;
  // nullptr, the stream back where it was, for anything else (ReadBmp
  // takes those).
  static std::unique_ptr<BmpRowReader> Open(TStream& stream);
  int Width() const { return width_; }
  int Height() const { return height_; }
  // Bytes of a row: BytesPerScanline(width, 24), as in a pf24bit bitmap.
  uint32_t RowBytes() const { return rowBytes_; }
  // Reads rows first .. first + count - 1 (RowBytes() each, blue, green,
  // red) into buffer, and points rows[0 .. count - 1] at them, top row
  // first.
  void ReadRows(int first, int count, uint8_t* buffer, uint8_t** rows);

 private:
  explicit BmpRowReader(TStream& stream) : stream_(stream) {}
  TStream& stream_;
  int width_ = 0;
  int height_ = 0;
  bool topDown_ = false;
  uint32_t rowBytes_ = 0;
  int64_t pixelStart_ = 0;
};

// Writes bitmap as an uncompressed Windows BMP: 14-byte file header, 40-byte
// info header (pf16bit adds its three 5-6-5 bit-field masks), the color
// table (the palette layouts' own, or the palette a true-color bitmap
// carries, at most 256 entries), then the rows bottom row first. An empty
// bitmap writes nothing.
void WriteBmp(const TBitmap& bitmap, TStream& stream);

// A 24-bit BMP file without color table (or an 8-bit one with its table)
// written a strip at a time in any
// order, each strip where its rows go (bottom row first in the file): the
// bytes WriteBmp writes for a pf24bit bitmap of these rows. The stream must
// be able to seek.
class BmpRowWriter {
 public:
  // Writes the headers at the stream's position.
  BmpRowWriter(TStream& stream, int width, int height);
  // The same for an 8-bit file of these indexes into table: what WriteBmp
  // writes for a pf8bit bitmap of that color table.
  BmpRowWriter(TStream& stream, int width, int height, const std::vector<RGBQUAD>& table);
  // The same for a bitmap of like's width, layout and colors, height rows
  // high: what WriteBmp writes for such a bitmap. Its rows are like's
  // RowBytes() long.
  BmpRowWriter(TStream& stream, const TBitmap& like, int height);
  uint32_t RowBytes() const { return rowBytes_; }
  // Rows first .. first + count - 1 of the picture, RowBytes() each
  // (padding included), in the file's order: the bottom one of them first.
  void WriteRows(int first, int count, const uint8_t* rows);

 private:
  TStream& stream_;
  int height_;
  uint32_t rowBytes_;
  int64_t pixelStart_;
};
