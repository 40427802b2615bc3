#pragma once
// Decoding of GIF image data: the LZW minimum code size byte, the data
// sub-blocks and their terminator, into a buffer of palette indexes.

#include <cstdint>
#include <functional>
#include <string>

class TStream;

// Receives the decoder's warnings (all of severity 1).
using TWarningSink = std::function<void(const std::string& message)>;

// Decodes the image data at the stream's position into pixels, which holds
// width * height bytes (top row first, no padding) and has been filled with
// the frame's fill value by the caller. Interlaced data is delivered in its
// four passes. Leaves the stream behind the last byte consumed. Raises
// GIFException only for the decoder's errors; warnings go to warn.
void DecodeImageData(TStream& stream, uint8_t* pixels, int width, int height, bool interlaced,
                     const TWarningSink& warn);
