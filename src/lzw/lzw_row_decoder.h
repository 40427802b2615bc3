#pragma once
// GIF image data decoded a few rows at a time, top row first, into rows
// the caller holds: the pixels DecodeImageData would leave in a whole
// buffer, without one.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "lzw/lzw_decoder.h"
#include "platform/raw_buffer.h"

class TStream;

class TLZWRowDecoder {
 public:
  // What an interlaced frame may hold of its first three passes by
  // default.
  static constexpr size_t kHeldPasses = size_t{24} << 20;

  // Reads the minimum code size at the stream's position, as
  // DecodeImageData does; width and height must be at least 1, and rows
  // the data does not reach hold fill. The warnings and failures are
  // DecodeImageData's, in its order; a failure may come with any call.
  //
  // Interlaced data has its first three passes (every other row) ahead of
  // the fourth. They are decoded here into a buffer of at most held bytes;
  // a pass that does not fit is read over instead, noting where it begins,
  // and decoded again with the rows, from a reader of its own over the
  // stream (which must then be able to seek).
  TLZWRowDecoder(TStream& stream, int width, int height, bool interlaced, uint8_t fill, const TWarningSink& warn,
                 size_t held = kHeldPasses);
  ~TLZWRowDecoder();
  TLZWRowDecoder(const TLZWRowDecoder&) = delete;
  TLZWRowDecoder& operator=(const TLZWRowDecoder&) = delete;

  int Width() const { return width_; }
  int Height() const { return height_; }
  // The next count rows into rows[0 .. count - 1], Width() bytes each.
  void ReadRows(uint8_t* const* rows, int count);
  // After the last row: the rest of the data read as DecodeImageData reads
  // it (a failure there raised), the stream left behind the data.
  void Finish();

 private:
  class Window;
  // Delivers the next row of the data into row; false once it has ended.
  void Deliver(uint8_t* row);
  [[noreturn]] void Fail();

  TStream& stream_;
  int width_;
  int height_;
  uint8_t fill_;
  const TWarningSink silent_;
  int next_ = 0;  // the next row to deliver
  bool finished_ = false;
  bool stopped_ = false;  // the data gave out: the rest is fill
  // Interlaced: where the data is read, its own position in the stream.
  std::unique_ptr<Window> window_;
  // The decoder reading the data in its order.
  std::unique_ptr<TLZWDecoder> decoder_;
  // The rows are decoded into two strips in turn, the one delivering rows
  // and the one before it, from which strings are still copied. Not
  // interlaced: strips of about kStripBytes (rows from stripFirst_,
  // stripRows_ of them); interlaced: the rows of a call.
  static constexpr size_t kStripBytes = size_t{1} << 20;
  RawBuffer strips_;
  size_t stripBytes_ = 0;
  int stripCapacity_ = 0;
  int stripFirst_ = 0;
  int stripRows_ = 0;
  int turn_ = 1;
  // Interlaced: the passes held, whole, from heldFrom_ on: each pass's
  // rows one after the other.
  int heldFrom_ = 3;
  std::array<size_t, 3> passOffset_{};
  std::vector<uint8_t> held_;
  // The passes read over before it, each decoded again by a decoder over
  // a window of its own (none for a pass the data does not reach).
  std::array<std::unique_ptr<Window>, 3> windows_;
  std::array<std::unique_ptr<TLZWDecoder>, 3> passes_;
};

// Reads over image data as DecodeImageData would decode it into width x
// height pixels (none when either is 0): the same warnings, failures and
// stream position after, without storing a pixel.
void SkipImageData(TStream& stream, int width, int height, const TWarningSink& warn);
