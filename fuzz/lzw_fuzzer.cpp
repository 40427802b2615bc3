// Fuzzes the image-data decoder. The first three bytes choose the frame:
// width and height (each byte taken modulo 128; their top bits how much of
// an interlaced frame the row decoder holds) and flags (bit 0 interlaced,
// the other bits the fill value); the rest is the image data from the
// minimum code size on.
// Whatever decodes must come back unchanged through both encoders, and the
// row decoder must deliver the same pixels, warnings and failure.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "lzw/gif_encoder.h"
#include "lzw/lzw_decoder.h"
#include "lzw/lzw_row_decoder.h"
#include "platform/exceptions.h"
#include "platform/stream.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// The frame decoded three rows a call into one strip; its warnings
// and failure as the whole decoder gives them.
void CheckRows(const uint8_t* data, size_t size, int width, int height, bool interlaced, uint8_t fill, size_t held,
               const std::vector<uint8_t>& pixels, const std::vector<std::string>& warnings, const std::string& failure,
               int64_t position) {
  std::vector<std::string> rowWarnings;
  const TWarningSink warn = [&](const std::string& text) { rowWarnings.push_back(text); };
  TBytesStream stream(data, static_cast<int64_t>(size));
  std::vector<uint8_t> out;
  std::vector<uint8_t> strip(size_t{3} * static_cast<size_t>(width));
  std::string rowFailure;
  try {
    TLZWRowDecoder decoder(stream, width, height, interlaced, fill, warn, held);
    for (int first = 0; first < height; first += 3) {
      const int count = std::min(3, height - first);
      uint8_t* rows[3] = {strip.data(), strip.data() + width, strip.data() + 2 * width};
      std::fill(strip.begin(), strip.end(), static_cast<uint8_t>(~fill));
      decoder.ReadRows(rows, count);
      out.insert(out.end(), strip.begin(), strip.begin() + static_cast<ptrdiff_t>(width) * count);
    }
    decoder.Finish();
  } catch (const GIFException& e) {
    rowFailure = e.what();
  }
  Check(rowFailure == failure);
  Check(rowWarnings == warnings);
  if (failure.empty()) Check(out == pixels && stream.Position() == position);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int width = data[0] % 128;
  const int height = data[1] % 128;
  const bool interlaced = (data[2] & 1) != 0;
  const auto fill = static_cast<uint8_t>(data[2] >> 1);
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height, fill);
  std::vector<std::string> warnings;
  TWarningSink warn = [&](const std::string& text) { warnings.push_back(text); };

  TBytesStream stream(data + 3, static_cast<int64_t>(size - 3));
  std::string failure;
  try {
    DecodeImageData(stream, pixels.empty() ? nullptr : pixels.data(), width, height, interlaced, warn);
  } catch (const GIFException& e) {
    failure = e.what();  // bad data is meant to fail
  }
  if (!pixels.empty()) {
    const size_t held = static_cast<size_t>((data[0] >> 7) + (data[1] >> 7)) * pixels.size() / 4;
    CheckRows(data + 3, size - 3, width, height, interlaced, fill, held, pixels, warnings, failure, stream.Position());
  }
  if (!failure.empty()) return 0;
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
