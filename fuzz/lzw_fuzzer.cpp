// Fuzzes the image-data decoder. The first three bytes choose the frame:
// width and height (each byte taken modulo 128) and flags (bit 0 interlaced,
// the other bits the fill value); the rest is the image data from the
// minimum code size on.
// Whatever decodes must come back unchanged through both encoders.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "lzw/gif_encoder.h"
#include "lzw/lzw_decoder.h"
#include "platform/exceptions.h"
#include "platform/stream.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int width = data[0] % 128;
  const int height = data[1] % 128;
  const bool interlaced = (data[2] & 1) != 0;
  const auto fill = static_cast<uint8_t>(data[2] >> 1);
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height, fill);
  int warnings = 0;
  TWarningSink warn = [&](const std::string&) { ++warnings; };

  TBytesStream stream(data + 3, static_cast<int64_t>(size - 3));
  try {
    DecodeImageData(stream, pixels.empty() ? nullptr : pixels.data(), width, height, interlaced, warn);
  } catch (const GIFException&) {
    return 0;  // bad data is meant to fail
  }
  Check(stream.Position() >= 0);

  for (TEncoderKind kind : {ekLZW, ekRLE}) {
    TMemoryStream encoded;
    CreateEncoder(kind)->Encode(encoded, 8, width, height, interlaced, pixels.empty() ? nullptr : pixels.data(), 256);
    std::vector<uint8_t> back(pixels.size(), static_cast<uint8_t>(~fill));
    encoded.SetPosition(0);
    int backWarnings = 0;
    DecodeImageData(encoded, back.empty() ? nullptr : back.data(), width, height, interlaced,
                    [&](const std::string&) { ++backWarnings; });
    Check(back == pixels);
    Check(backWarnings == 0);
  }
  return 0;
}
