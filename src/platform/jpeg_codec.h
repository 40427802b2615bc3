#pragma once
// The libjpeg side of TJPEGImage, over memory buffers. Every libjpeg failure
// comes out as EJPEG with libjpeg's message number; libjpeg's warnings come
// with the decoded pixels. libjpeg's fatal hook longjmps back into these functions, which
// release libjpeg's state before they throw, so no exception ever crosses
// libjpeg's C frames.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/bitmap.h"

struct JpegHeader {
  int width = 0;
  int height = 0;
  int components = 0;
  bool grayscale = false;  // a single component
  bool progressive = false;
  bool arithmetic = false;
  // The start-of-frame marker libjpeg read: 0xC0 baseline, 0xC1 extended,
  // 0xC2 progressive, 0xC9 and 0xCA arithmetic.
  int frameMarker = 0;
  // The kind of the first application segment that tells one: "JFIF",
  // "Exif", "Adobe"; empty for none.
  std::string firstApp;
};

// Parses the markers up to the first scan (jpeg_read_header).
JpegHeader ReadJpegHeader(const uint8_t* data, size_t size);

// Decoded pixels in bitmap row geometry: height rows of rowBytes (a whole
// number of 32-bit words), top row first.
struct JpegPixels {
  int width = 0;
  int height = 0;
  TPixelFormat format = pf24bit;  // pf24bit (blue, green, red) or pf8bit
  uint32_t rowBytes = 0;
  std::vector<uint8_t> rows;
  std::vector<RGBQUAD> colorTable;  // pf8bit: the quantizer's colors
  // libjpeg's warnings in its own words, each different one once ("Premature
  // end of JPEG file", "Corrupt JPEG data: 3 extraneous bytes before marker
  // 0xd9"): the stream was damaged and decoded as libjpeg reads it anyway.
  std::vector<std::string> warnings;
};

// libjpeg quantizes to at most this many colors for 8-bit output.
constexpr int kJpegQuantizedColors = 236;

// At scale 1/1 with libjpeg's default parameters. Grayscale pictures come out
// as pf8bit through libjpeg's one-pass quantizer (236 evenly spaced gray
// levels, Floyd-Steinberg); color pictures as pf24bit, or, with
// quantizeColor (a display of at most 8 bits per pixel), as pf8bit through
// the two-pass quantizer. Four-component pictures (CMYK, YCCK) are turned
// into RGB. Pictures past the bitmap limits are refused with EOutOfResources
// ("Bitmap image is too large") before anything is decoded.
// With scaleDenominator 2, 4 or 8, libjpeg decodes the picture at that
// fraction of its size (its sides rounded up), far faster than whole.
JpegPixels DecodeJpeg(const uint8_t* data, size_t size, bool quantizeColor, int scaleDenominator = 1);

// A color picture decoded a strip at a time, as DecodeJpeg decodes it
// without quantizing (pf24bit rows), for pictures held whole by nobody.
// Open fails as DecodeJpeg does; Streams() is false for pictures whose
// rows DecodeJpeg makes otherwise (grayscale, CMYK, YCCK), and nothing
// has been decoded then.
class JpegStripDecoder {
 public:
  JpegStripDecoder();
  ~JpegStripDecoder();
  JpegStripDecoder(const JpegStripDecoder&) = delete;
  JpegStripDecoder& operator=(const JpegStripDecoder&) = delete;
  // data stays with the caller until the decoder ends.
  void Open(const uint8_t* data, size_t size);
  bool Streams() const { return streams_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  // The next count rows, top row first, blue, green, red: rows[i] gets row
  // i of them (3 x Width() bytes). After the last row the decoder finishes.
  void ReadRows(uint8_t** rows, int count);
  // libjpeg's warnings so far, as DecodeJpeg gives them.
  std::vector<std::string> Warnings() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
  bool streams_ = false;
  int width_ = 0;
  int height_ = 0;
};

// Progressive pictures with more scans than this are refused: every scan
// walks the whole coefficient buffer, so a small file of many tiny scans
// would otherwise keep the decoder busy for minutes.
constexpr int kMaxJpegScans = 1000;
// libjpeg's budget for its whole-image buffers (progressive coefficients,
// the two-pass quantizer's picture), beside the bitmap's own; a picture that
// needs more fails in libjpeg ("Backing store not supported"). Half a
// gigabyte holds the coefficients of a progressive 4:4:4 picture of 89
// million pixels.
constexpr long kJpegMaxMemory = static_cast<long>(kMaxBitmapBytes / 2);

// How the rows handed to CompressJpeg hold a pixel: blue, green, red, or
// blue, green, red and a spare byte (32-bit pictures, read as they are).
enum class JpegRowLayout { kBgr, kBgrx };

// Rows are handed over a strip at a time: the feed fills rows[0 .. count-1]
// with the addresses of picture rows first .. first+count-1, which need stay
// valid only until the feed is called again.
using JpegRowFeed = std::function<void(int first, int count, uint8_t** rows)>;

// The widest and the tallest picture libjpeg compresses.
constexpr int kJpegMaxDimension = 65500;

// The rows of one strip; a feed is asked for at most this many at a time.
constexpr int kJpegStripRows = 16;

// Compresses a picture of width x height (rows top row first) into a
// complete JFIF stream: RGB input taken from the rows' blue, green, red
// bytes, libjpeg's defaults, the given quality with baseline tables forced,
// YCbCr, sequential.
std::vector<uint8_t> CompressJpeg(int width, int height, JpegRowLayout layout, int quality, const JpegRowFeed& feed);

// Where CompressJpeg can send the stream as libjpeg writes it, a buffer at
// a time, instead of gathering it whole. A failure the sink raises ends the
// compression and passes on as it is.
using JpegByteSink = std::function<void(const uint8_t* bytes, size_t count)>;
void CompressJpeg(int width, int height, JpegRowLayout layout, int quality, const JpegRowFeed& feed,
                  const JpegByteSink& sink);
