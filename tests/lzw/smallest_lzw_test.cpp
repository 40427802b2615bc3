#include "lzw/smallest_lzw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "lzw/lzw_decoder.h"
#include "lzw/lzw_encoder.h"
#include "lzw_test_support.h"
#include "platform/stream.h"

using lzw_test::CodeValues;
using lzw_test::ReadCodes;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes DecodeBack(const Bytes& data, size_t count) {
  if (count == 0) return {};
  Bytes pixels(count, 0xEE);
  TMemoryStream stream(data);
  std::vector<std::string> warnings;
  DecodeImageData(stream, pixels.data(), static_cast<int>(count), 1, false,
                  [&](const std::string& message) { warnings.push_back(message); });
  EXPECT_TRUE(warnings.empty()) << warnings.front();
  EXPECT_EQ(stream.Position(), static_cast<int64_t>(data.size()));
  return pixels;
}

// giflib's pixels of the data as a picture 1000 pixels wide (the width
// of a GIF is at most 65535).
Bytes GiflibBack(const Bytes& data, size_t count, int bits) {
  const int width = count % 1000 == 0 ? 1000 : static_cast<int>(count);
  const int height = static_cast<int>(count) / width;
  std::vector<Bytes> frames;
  EXPECT_TRUE(lzw_test::GiflibDecode(lzw_test::WrapInGif(data, width, height, false, bits), frames));
  return frames.empty() ? Bytes{} : frames[0];
}

Bytes PlainLZW(const Bytes& pixels, int bits) {
  TMemoryStream stream;
  CreateEncoder(ekLZW)->Encode(stream, bits, static_cast<int>(pixels.size()), 1, false, pixels.data(), 256);
  return stream.Bytes();
}

int CountClears(const Bytes& data, int minCodeSize) {
  const std::vector<int> codes = CodeValues(ReadCodes(data));
  return static_cast<int>(std::count(codes.begin(), codes.end(), 1 << minCodeSize));
}

struct Picture {
  const char* name;
  Bytes pixels;
  int bits;
};

std::vector<Picture> Pictures() {
  // A band of noise over long runs: strings learnt in the runs are of no
  // use in the noise, and a table left full of noise serves the runs badly.
  Bytes mixed = lzw_test::RunPixels(150000, 3, 7);
  const Bytes noise = lzw_test::RandomPixels(60000, 8, 9);
  mixed.insert(mixed.begin() + 50000, noise.begin(), noise.end());
  return {
      {"noise8", lzw_test::RandomPixels(200000, 8, 1), 8},
      {"noise2", lzw_test::RandomPixels(100000, 2, 2), 2},
      {"runs4", lzw_test::RunPixels(300000, 4, 3), 4},
      {"mixed", mixed, 8},
      {"one", Bytes{5}, 3},
      {"none", Bytes{}, 2},
  };
}

}  // namespace

TEST(TSmallestLZWEncoder, EveryTrialDecodesBackWithBothDecoders) {
  TSmallestLZWEncoder encoder;
  for (const Picture& picture : Pictures()) {
    for (TClearPolicy policy : {cpWhenFull, cpNever, cpOnDecline}) {
      SCOPED_TRACE(std::string(picture.name) + " policy " + std::to_string(policy));
      const Bytes data = encoder.Encode(picture.bits, picture.pixels, {}, {policy, false});
      EXPECT_EQ(DecodeBack(data, picture.pixels.size()), picture.pixels);
      if (!picture.pixels.empty()) {
        EXPECT_EQ(GiflibBack(data, picture.pixels.size(), picture.bits), picture.pixels);
      }
    }
  }
}

TEST(TSmallestLZWEncoder, SmallDataIsThePlainEncodersByteForByte) {
  // Before the table fills there is nothing to choose: the codes are the
  // plain encoder's.
  TSmallestLZWEncoder encoder;
  for (const Picture& picture : std::vector<Picture>{{"four", Bytes{1, 1, 1, 1}, 2},
                                                     {"runs", lzw_test::RunPixels(3000, 2, 5), 2},
                                                     {"noise", lzw_test::RandomPixels(500, 8, 6), 8},
                                                     {"none", Bytes{}, 2}}) {
    SCOPED_TRACE(picture.name);
    EXPECT_EQ(encoder.EncodeSmallest(picture.bits, picture.pixels, {}), PlainLZW(picture.pixels, picture.bits));
  }
}

TEST(TSmallestLZWEncoder, PoliciesClearAsTheyPromise) {
  TSmallestLZWEncoder encoder;
  const Bytes noise = lzw_test::RandomPixels(200000, 8, 1);
  // Only the first clear for a table that never clears; the plain one
  // clears about every 3840 codes.
  EXPECT_EQ(CountClears(encoder.Encode(8, noise, {}, {cpNever, false}), 8), 1);
  EXPECT_GT(CountClears(encoder.Encode(8, noise, {}, {cpWhenFull, false}), 8), 40);
}

TEST(TSmallestLZWEncoder, TheSmallestIsNeverLargerThanThePlainEncoder) {
  TSmallestLZWEncoder encoder;
  for (const Picture& picture : Pictures()) {
    SCOPED_TRACE(picture.name);
    const Bytes smallest = encoder.EncodeSmallest(picture.bits, picture.pixels, {});
    EXPECT_LE(smallest.size(), PlainLZW(picture.pixels, picture.bits).size());
    EXPECT_EQ(DecodeBack(smallest, picture.pixels.size()), picture.pixels);
  }
  // Runs after noise: a table that goes on with the noise's strings loses
  // against one cleared once the runs come back.
  const Picture mixed = Pictures()[3];
  const size_t smallest = encoder.EncodeSmallest(8, mixed.pixels, {}).size();
  EXPECT_LT(smallest, encoder.Encode(8, mixed.pixels, {}, {cpNever, false}).size());
}

TEST(TSmallestLZWEncoder, APixelOfTwoIndexesTakesOneThatContinuesTheString) {
  TSmallestLZWEncoder encoder;
  std::mt19937 rng(11);
  // Runs of 1 and 2 where every other pixel may also be 0 (transparent,
  // say): whichever is taken, it is one of the two.
  Bytes pixels = lzw_test::RunPixels(40000, 2, 12);
  Bytes alternatives = pixels;
  for (size_t i = 0; i < pixels.size(); ++i) {
    if (rng() % 2) alternatives[i] = 0;
  }
  for (bool alternativeFirst : {false, true}) {
    SCOPED_TRACE(alternativeFirst);
    Bytes chosen;
    const Bytes data = encoder.Encode(2, pixels, alternatives, {cpWhenFull, alternativeFirst}, &chosen);
    const Bytes decoded = DecodeBack(data, pixels.size());
    EXPECT_EQ(decoded, chosen);
    for (size_t i = 0; i < pixels.size(); ++i) {
      ASSERT_TRUE(decoded[i] == pixels[i] || decoded[i] == alternatives[i]) << i;
    }
  }
  // Taking the alternatives only where they continue a string never costs
  // more than ignoring them.
  EXPECT_LE(encoder.EncodeSmallest(2, pixels, alternatives).size(), encoder.EncodeSmallest(2, pixels, {}).size());
  // All pixels free to be 0 or their own: one run of 0, strings of 1 to
  // 282 pixels.
  const Bytes zeros(pixels.size(), 0);
  EXPECT_LT(encoder.EncodeSmallest(2, pixels, zeros).size(), 300u);
}
