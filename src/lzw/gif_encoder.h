#pragma once
// Encoding of GIF image data: the encoder family chosen by the document's
// encoder kind.

#include <cstdint>
#include <memory>

class TStream;

enum TEncoderKind : uint8_t { ekLZW, ekRLE };

class TGIFEncoder {
 public:
  virtual ~TGIFEncoder() = default;
  // Writes one complete image data section: the minimum code size byte,
  // the data sub-blocks and the terminator. source holds width * height
  // indexes, top row first; interlaced data is written in its four passes.
  virtual void Encode(TStream& stream, int pixelBits, int width, int height, bool interlaced,
                      const uint8_t* source, int colorLimit) = 0;
};

// ekRLE gives the run-length encoder, every other value the LZW encoder.
std::unique_ptr<TGIFEncoder> CreateEncoder(TEncoderKind kind);
