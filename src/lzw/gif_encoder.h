#pragma once
// Encoding of GIF image data: the encoder family chosen by the document's
// encoder kind.

#include <cstdint>
#include <functional>
#include <memory>

#include "lzw/gif_writer.h"

class TStream;

enum TEncoderKind : uint8_t { ekLZW, ekRLE };

// The framing shared by the encoders: the minimum code size byte, the bit
// packing (least significant bit first) into sub-blocks, the end code, the
// terminator, and the pixel order (plain or in the four interlace passes).
// One object serves one Encode call.
class TGIFEncoder {
 public:
  virtual ~TGIFEncoder() = default;
  // Writes one complete image data section: the minimum code size byte,
  // the data sub-blocks and the terminator. source holds width * height
  // indexes, top row first; interlaced data is written in its four passes.
  // pixelBits is the minimum code size, 2 to 8 (smaller values are raised
  // to 2, larger ones lowered to 8: pixels are bytes). A pixel not below
  // colorLimit raises GIFException "Color not in color table"; what was
  // written stays in the stream, without a terminator.
  void Encode(TStream& stream, int pixelBits, int width, int height, bool interlaced, const uint8_t* source,
              int colorLimit);
  // The same for a frame written in plain row order whose rows are not
  // held together: row(y) gives row y's width indexes, asked for top row
  // first, each valid until the next call. The bytes are those Encode
  // writes for these rows.
  using RowSource = std::function<const uint8_t*(int row)>;
  void EncodeRows(TStream& stream, int pixelBits, int width, int height, const RowSource& row, int colorLimit);

 protected:
  // Packs code at the current width.
  virtual void EmitCode(int code) { PackCode(code); }
  // Sends the clear code (through EmitCode of the actual class).
  virtual void EmitClear();
  virtual void EncodePixels() = 0;

  // Moves cursor_ to the next pixel in file order; false when there is none.
  // The pixel under the cursor has already been taken (cursor_ moved on).
  bool AdvancePixel() {
    if (--rowRemaining_ > 0) return true;
    return (interlaced_ || rowSource_) && NextRow();
  }

  void PackCode(int code) {
    if (bitCount_ > 0) {
      bitAccumulator_ = (static_cast<uint32_t>(code) << bitCount_) | (bitAccumulator_ & ((1u << bitCount_) - 1));
    } else {
      bitAccumulator_ = static_cast<uint32_t>(code);
    }
    bitCount_ += codeSize_;
    while (bitCount_ >= 8) {
      blockWriter_->PutByte(static_cast<uint8_t>(bitAccumulator_));
      bitAccumulator_ >>= 8;
      bitCount_ -= 8;
    }
    if (code == endCode_) {
      // The last byte is padded with 0 bits.
      while (bitCount_ > 0) {
        blockWriter_->PutByte(static_cast<uint8_t>(bitAccumulator_));
        bitAccumulator_ >>= 8;
        bitCount_ -= 8;
      }
    }
  }

  int colorLimit_ = 0;
  uint8_t pixelBits_ = 0;
  TStream* stream_ = nullptr;  // not owned
  int width_ = 0;
  int height_ = 0;
  bool interlaced_ = false;
  const uint8_t* source_ = nullptr;    // not owned
  TGIFWriter* blockWriter_ = nullptr;  // lives for one Encode call
  uint32_t bitAccumulator_ = 0;        // pending bits, the oldest in bit 0
  int bitCount_ = 0;
  bool clearPending_ = false;
  int codeSize_ = 0;
  int startCodeSize_ = 0;
  int16_t codeCeiling_ = 0;
  int16_t clearCodeValue_ = 0;
  int16_t endCode_ = 0;
  int16_t firstFreeCode_ = 0;
  const uint8_t* cursor_ = nullptr;
  int64_t rowRemaining_ = 0;
  int row_ = 0;
  int passIndex_ = 0;

 private:
  void Run(TStream& stream, int pixelBits, int width, int height, bool interlaced, const uint8_t* first,
           int colorLimit);
  bool NextRow();
  const RowSource* rowSource_ = nullptr;  // EncodeRows: for one call
};

// ekRLE gives the run-length encoder, every other value the LZW encoder.
std::unique_ptr<TGIFEncoder> CreateEncoder(TEncoderKind kind);
