#pragma once
// PNG files over libpng, from and to bitmaps held in memory. Every libpng
// failure comes out as EPNG with libpng's own text; libpng's fatal hook
// longjmps back into these functions, which release libpng's state before
// they throw, so no exception crosses libpng's C frames.
//
// What the reader accepts beyond a clean file is PngCodec's leniencies
// list. Text, time, gamma and colour profile chunks are read and not used
// (colors are taken as sRGB). Everything else (a truncated file, a bad
// zlib stream, too little or too much image data, a missing IEND, a chunk
// longer than kMaxPngChunkBytes) fails.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "platform/graphics.h"
#include "platform/picture_codec.h"

class TBitmap;

// "PNG error: %s", %s being libpng's message ("IDAT: CRC error").
class EPNG : public Exception {
 public:
  explicit EPNG(const std::string& text) : Exception("PNG error: " + text) {}
};

// The eight bytes every PNG file starts with.
bool IsPngSignature(const uint8_t* data, size_t size);

// The PNG kind: the PNG signature starts the file (libpng's own test). Its
// describe parses the chunks up to the image data as the reader does.
const PictureCodec& PngCodec();

// PNG colour types as IHDR gives them.
enum PngColorType : uint8_t {
  kPngGray = 0,
  kPngRgb = 2,
  kPngPalette = 3,
  kPngGrayAlpha = 4,
  kPngRgba = 6,
};

struct PngInfo {
  int width = 0;
  int height = 0;
  int bitDepth = 0;
  PngColorType colorType = kPngGray;
  bool interlaced = false;  // Adam7
  bool alpha = false;       // an alpha channel or a tRNS chunk
  int paletteSize = 0;      // PLTE entries
};

// Parses the chunks up to the image data (png_read_info).
PngInfo ReadPngInfo(const uint8_t* data, size_t size);

// What info shows of a file: "PNG 640 x 480, RGB, 8 bits, interlaced, alpha".
std::string DescribePng(const PngInfo& info);

// Ancillary chunks longer than this are refused instead of allocated.
constexpr size_t kMaxPngChunkBytes = size_t{8} << 20;

// The picture of a PNG file. Samples of 16 bits become 8 (rounded). Without
// transparency: palette pictures keep their indexes and palette (pf1bit
// for 1-bit, pf4bit for 4-bit, pf8bit for 2- and 8-bit files), gray ones
// become pf1bit (1-bit) or pf8bit with a gray table, color ones pf24bit.
// With an alpha channel or tRNS: pf32bit with AlphaFormat afDefined.
// Pictures past the bitmap limits raise EOutOfResources before decoding.
// libpng's warnings of what it got past (a dropped chunk: "PNG: tEXt: CRC
// error") go to warning once the picture is read.
std::unique_ptr<TBitmap> DecodePng(const uint8_t* data, size_t size, const TWarningEvent& warning = {});

// zlib's usual middle level: within a tenth of level 9's size at a
// fraction of its time.
constexpr int kPngCompressionLevel = 6;

// A complete PNG file of the bitmap: palette layouts as palette PNGs of
// their depth (pf8bit 8 bits, pf4bit 4, pf1bit 1), with a tRNS making the
// transparent color's entries transparent when the bitmap is Transparent;
// pf32bit with afDefined as RGBA; every other layout as 8-bit RGB. An
// empty bitmap raises EPNG.
std::vector<uint8_t> EncodePng(const TBitmap& bitmap, int compressionLevel = kPngCompressionLevel);
