#include "lzw/lzw_row_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "lzw/gif_encoder.h"
#include "lzw/lzw_decoder.h"
#include "lzw_test_support.h"
#include "platform/exceptions.h"
#include "platform/stream.h"

using lzw_test::Frame;
using lzw_test::PlainData;

namespace {

using Bytes = std::vector<uint8_t>;

struct Decoded {
  Bytes pixels;
  std::vector<std::string> warnings;
  std::string error;  // the GIFException's text, empty without one
  int64_t position = 0;
};

// The whole decoder into one buffer.
Decoded Whole(const Bytes& data, int width, int height, bool interlaced, uint8_t fill) {
  Decoded out;
  out.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), fill);
  const TWarningSink warn = [&](const std::string& message) { out.warnings.push_back(message); };
  TMemoryStream stream(data);
  try {
    DecodeImageData(stream, out.pixels.data(), width, height, interlaced, warn);
  } catch (const GIFException& e) {
    out.error = e.what();
  }
  out.position = stream.Position();
  return out;
}

// The row decoder, count rows a call, holding at most held bytes of an interlaced frame's passes.
Decoded ByRows(const Bytes& data, int width, int height, bool interlaced, uint8_t fill, int count, size_t held) {
  Decoded out;
  out.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0x5A);
  const TWarningSink warn = [&](const std::string& message) { out.warnings.push_back(message); };
  TMemoryStream stream(data);
  // Rows handed over in one strip, spoilt before each call and copied out
  // after it.
  Bytes strip(static_cast<size_t>(width) * static_cast<size_t>(count));
  std::vector<uint8_t*> rows(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) rows[static_cast<size_t>(i)] = strip.data() + static_cast<size_t>(width) * i;
  try {
    TLZWRowDecoder decoder(stream, width, height, interlaced, fill, warn, held);
    for (int first = 0; first < height; first += count) {
      const int n = std::min(count, height - first);
      std::fill(strip.begin(), strip.end(), 0xC3);
      decoder.ReadRows(rows.data(), n);
      std::copy_n(strip.begin(), static_cast<size_t>(width) * n,
                  out.pixels.begin() + static_cast<std::ptrdiff_t>(width) * first);
    }
    decoder.Finish();
  } catch (const GIFException& e) {
    out.error = e.what();
    out.pixels.clear();  // what was delivered before a failure is never used
  }
  out.position = stream.Position();
  return out;
}

// Valid data from both encoders, then damaged as the decoder's own test
// damages it: bits flipped, cut short, other sub-blocks, random codes,
// noise behind any code size, a sub-block length changed.
Bytes SomeData(std::mt19937& rng, int bits, int width, int height, bool interlaced) {
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  Bytes data;
  if (rng() % 8 == 0) {
    // Roots only, never cleared: the table fills and stays full.
    std::vector<int> pixels(count);
    for (int& pixel : pixels) pixel = static_cast<int>(rng() % (1u << bits));
    data = Frame(bits < 2 ? 2 : bits, PlainData(bits < 2 ? 2 : bits, pixels));
  } else {
    const Bytes pixels =
        rng() % 2 ? lzw_test::RandomPixels(count, bits, rng()) : lzw_test::RunPixels(count, bits, rng());
    TMemoryStream encoded;
    CreateEncoder(rng() % 3 == 0 ? ekRLE : ekLZW)
        ->Encode(encoded, bits, width, height, interlaced, pixels.data(), 1 << bits);
    data = encoded.Bytes();
  }
  switch (rng() % 8) {
    case 0:
      for (int i = 0, n = 1 + static_cast<int>(rng() % 4); i < n; ++i) data[rng() % data.size()] ^= 1 << rng() % 8;
      break;
    case 1: data.resize(rng() % data.size()); break;
    case 2: data = Frame(data[0], lzw_test::JoinSubBlocks(data).bytes, 1 + rng() % (rng() % 2 ? 4 : 300)); break;
    case 3:
      for (size_t i = 2 + rng() % (data.size() - 1); i + 1 < data.size(); ++i) {
        if (rng() % 4 == 0) data[i] = static_cast<uint8_t>(rng());
      }
      break;
    case 4:
      data.resize(1 + rng() % 600);
      for (size_t i = 1; i < data.size(); ++i) data[i] = static_cast<uint8_t>(rng());
      data[0] = static_cast<uint8_t>(rng() % 13);
      break;
    case 5: data[1 + rng() % (data.size() - 1)] = static_cast<uint8_t>(rng()); break;
    default: break;  // left whole
  }
  data.push_back(0x3B);
  return data;
}

}  // namespace

// Interlaced or not, with every pass held, some or none, a row or many a
// call: the rows are those the whole decoder leaves in its buffer, with
// the same warnings in the same order, the same failure and the stream
// left at the same place.
TEST(TLZWRowDecoder, RowsAreWhatTheWholeDecoderDelivers) {
  std::mt19937 rng(77);
  int errors = 0, warned = 0, interlacedRounds = 0;
  for (int round = 0; round < 3000; ++round) {
    const int bits = 1 + static_cast<int>(rng() % 8);
    const int width = 1 + static_cast<int>(rng() % 40);
    // Heights 1 to 9 cover every way the passes can come out short.
    const int height = 1 + static_cast<int>(rng() % (rng() % 2 ? 9 : 40));
    const bool interlaced = rng() % 3 != 0;
    const uint8_t fill = rng() % 2 ? 0 : 0xAA;
    const Bytes data = SomeData(rng, bits, width, height, interlaced);
    const int count = 1 + static_cast<int>(rng() % 12);
    // Nothing held, the last passes only, or all three.
    const size_t rows[] = {0, static_cast<size_t>((height + 1) / 4), static_cast<size_t>(height)};
    const size_t held = rows[rng() % 3] * static_cast<size_t>(width);
    SCOPED_TRACE(testing::Message() << "round " << round << ", " << width << " x " << height
                                    << (interlaced ? " interlaced" : "") << ", " << count << " rows a call, held "
                                    << held);
    const Decoded whole = Whole(data, width, height, interlaced, fill);
    const Decoded rowsOut = ByRows(data, width, height, interlaced, fill, count, held);
    ASSERT_EQ(rowsOut.error, whole.error);
    ASSERT_EQ(rowsOut.warnings, whole.warnings);
    if (whole.error.empty()) {
      ASSERT_EQ(rowsOut.pixels, whole.pixels);
      ASSERT_EQ(rowsOut.position, whole.position);
    }
    errors += !whole.error.empty();
    warned += !whole.warnings.empty();
    interlacedRounds += interlaced;
  }
  // The damage reaches the failures and the warnings.
  EXPECT_GT(errors, 10);
  EXPECT_GT(warned, 100);
  EXPECT_GT(interlacedRounds, 1000);
}

// Long strings copied from earlier rows while a table lasts over many
// calls: the caller's rows, reused, are never copied from.
TEST(TLZWRowDecoder, StringsFromRowsGivenBackAreNotCopied) {
  for (const bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced);
    const int width = 300, height = 64;
    Bytes pixels(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i / 7) % 3);
    TMemoryStream encoded;
    CreateEncoder(ekLZW)->Encode(encoded, 2, width, height, interlaced, pixels.data(), 4);
    Bytes data = encoded.Bytes();
    data.push_back(0x3B);
    const Decoded whole = Whole(data, width, height, interlaced, 0);
    for (const size_t held : {size_t{0}, TLZWRowDecoder::kHeldPasses}) {
      const Decoded rows = ByRows(data, width, height, interlaced, 0, 3, held);
      EXPECT_EQ(rows.pixels, whole.pixels);
      EXPECT_EQ(rows.position, whole.position);
      EXPECT_TRUE(rows.warnings.empty());
    }
  }
}

// Reading over data warns, fails and leaves the stream as decoding it does.
TEST(TLZWRowDecoder, SkippedDataWarnsAndFailsAsDecodedData) {
  std::mt19937 rng(91);
  for (int round = 0; round < 2000; ++round) {
    const int bits = 1 + static_cast<int>(rng() % 8);
    const int width = 1 + static_cast<int>(rng() % 40);
    const int height = 1 + static_cast<int>(rng() % 30);
    const bool interlaced = rng() % 2 == 0;
    const Bytes data = SomeData(rng, bits, width, height, interlaced);
    SCOPED_TRACE(testing::Message() << "round " << round);
    const Decoded whole = Whole(data, width, height, interlaced, 0);
    Decoded skipped;
    TMemoryStream stream(data);
    try {
      SkipImageData(stream, width, height, [&](const std::string& message) { skipped.warnings.push_back(message); });
    } catch (const GIFException& e) {
      skipped.error = e.what();
    }
    ASSERT_EQ(skipped.error, whole.error);
    ASSERT_EQ(skipped.warnings, whole.warnings);
    if (whole.error.empty()) {
      ASSERT_EQ(stream.Position(), whole.position);
    }
  }
}
