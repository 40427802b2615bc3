#include "lzw/rle_encoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lzw/lzw_decoder.h"
#include "lzw_test_support.h"
#include "platform/stream.h"

using lzw_test::CodeValues;
using lzw_test::ReadCodes;
using testing::IsEmpty;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Encode(const Bytes& pixels, int width, int height, int bits, bool interlaced = false) {
  TMemoryStream stream;
  TRLEEncoder().Encode(stream, bits, width, height, interlaced, pixels.data(), 1 << bits);
  return stream.Bytes();
}

Bytes Same(size_t count, uint8_t value) { return Bytes(count, value); }

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes DecodeBack(const Bytes& data, int width, int height, bool interlaced, std::vector<std::string>* warnings) {
  Bytes pixels(static_cast<size_t>(width) * height, 0xEE);
  TMemoryStream stream(data);
  DecodeImageData(stream, pixels.data(), width, height, interlaced,
                  [&](const std::string& message) { warnings->push_back(message); });
  return pixels;
}

}  // namespace

TEST(TRLEEncoder, TenEqualPixelsMakeOneTriangle) {
  // 256 (clear), 7, 258, 259, 260, 257 (end), all 9 bits: 1 + 2 + 3 + 4 pixels.
  EXPECT_EQ(Encode(Same(10, 7), 10, 1, 8), (Bytes{0x08, 0x07, 0x00, 0x0F, 0x08, 0x1C, 0x48, 0x30, 0x20, 0x00}));
}

TEST(TRLEEncoder, ShortRunsGoOutAsRepeatedPixelCodes) {
  // 4, 1, 2, 2 at 3 bits, then 3, 3, 3, 5 at 4 bits: the width grows after
  // the third code since the clear, as a decoder's does.
  Bytes data = Encode({1, 2, 2, 3, 3, 3}, 6, 1, 2);
  EXPECT_EQ(data, (Bytes{0x02, 0x04, 0x8C, 0x34, 0x33, 0x05, 0x00}));
  std::vector<lzw_test::Code> codes = ReadCodes(data);
  EXPECT_EQ(CodeValues(codes), (std::vector<int>{4, 1, 2, 2, 3, 3, 3, 5}));
}

TEST(TRLEEncoder, CodeSequences) {
  struct Case {
    const char* name;
    Bytes pixels;
    int bits;
    std::vector<int> codes;
    int width;  // of every code
  };
  const std::vector<Case> cases = {
      // The second run of 5s reuses the run code of length 4 twice and the
      // one of length 2.
      {"runs reuse the run codes",
       Concat({Same(10, 5), Same(1, 6), Same(10, 5)}),
       8,
       {256, 5, 258, 259, 260, 6, 260, 260, 258, 257},
       9},
      // 1 + 2 + ... + 7 = 28 pixels, then the run code of length 2.
      {"triangle with a rest", Same(30, 9), 4, {16, 9, 18, 19, 20, 21, 22, 23, 18, 17}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes data = Encode(c.pixels, static_cast<int>(c.pixels.size()), 1, c.bits);
    std::vector<lzw_test::Code> codes = ReadCodes(data);
    EXPECT_EQ(CodeValues(codes), c.codes);
    for (const auto& code : codes) EXPECT_EQ(code.width, c.width);
    std::vector<std::string> warnings;
    EXPECT_EQ(DecodeBack(data, static_cast<int>(c.pixels.size()), 1, false, &warnings), c.pixels);
  }
}

TEST(TRLEEncoder, ClearComesAfterNineCodesAtThreeBitsOrLess) {
  // Alternating pixels: single codes only. At 2 bits a clear is due after 9
  // codes, the width having grown once (after 3 codes); at 8 bits the clear
  // comes after 254 codes, before the width could grow.
  {
    Bytes pixels;
    for (int i = 0; i < 12; ++i) pixels.push_back(static_cast<uint8_t>(i % 2));
    std::vector<lzw_test::Code> codes = ReadCodes(Encode(pixels, 12, 1, 2));
    EXPECT_EQ(CodeValues(codes), (std::vector<int>{4, 0, 1, 0, 1, 0, 1, 0, 1, 0, 4, 1, 0, 1, 5}));
    EXPECT_EQ(codes[3].width, 3);
    EXPECT_EQ(codes[4].width, 4);
    EXPECT_EQ(codes[10].width, 4);  // the clear
    EXPECT_EQ(codes[11].width, 3);
  }
  {
    Bytes pixels;
    for (int i = 0; i < 300; ++i) pixels.push_back(static_cast<uint8_t>(i % 2));
    std::vector<lzw_test::Code> codes = ReadCodes(Encode(pixels, 300, 1, 8));
    ASSERT_GT(codes.size(), 256u);
    EXPECT_EQ(codes[255].value, 256);  // 254 pixel codes after the first clear
    for (const auto& code : codes) EXPECT_EQ(code.width, 9);
  }
}

TEST(TRLEEncoder, LongRunIsSmallAndDecodes) {
  // 100000 equal pixels at 2 bits: one long triangle (447 codes, widening as
  // the decoder's table grows), then a clear and the end code.
  Bytes pixels = Same(100000, 2);
  Bytes data = Encode(pixels, 1000, 100, 2);
  EXPECT_EQ(data.size(), 450u);
  std::vector<lzw_test::Code> codes = ReadCodes(data);
  ASSERT_GE(codes.size(), 2u);
  EXPECT_EQ(codes[codes.size() - 2].value, 4);  // clear right before the end code
  std::vector<std::string> warnings;
  EXPECT_EQ(DecodeBack(data, 1000, 100, false, &warnings), pixels);
  EXPECT_THAT(warnings, IsEmpty());
}

TEST(TRLEEncoder, RunsLongerThanABudgetOfCodes) {
  // Runs that need more codes than the table holds between two clears, and
  // repeated runs of one value that exhaust the budget with run codes.
  for (int bits : {2, 5, 8}) {
    SCOPED_TRACE(bits);
    Bytes pixels = Concat({Same(9000000, 1), Same(3, 0), Same(5000000, 1), Same(1, 0), Same(777777, 1)});
    for (int i = 0; i < 3000; ++i) pixels.insert(pixels.end(), {0, 0, 0, 0, 0, 0, 1});
    const int width = 4000;
    pixels.resize((pixels.size() + width - 1) / width * width, 1);
    const int height = static_cast<int>(pixels.size() / width);
    Bytes data = Encode(pixels, width, height, bits);
    std::vector<std::string> warnings;
    EXPECT_TRUE(DecodeBack(data, width, height, false, &warnings) == pixels);
    EXPECT_THAT(warnings, IsEmpty());
    std::vector<Bytes> frames;
    ASSERT_TRUE(lzw_test::GiflibDecode(lzw_test::WrapInGif(data, width, height, false, bits), frames));
    EXPECT_TRUE(frames.at(0) == pixels);
  }
}

TEST(TRLEEncoder, RunsContinueAcrossInterlacedRows) {
  // A single value over an interlaced frame is one run in file order.
  Bytes pixels = Same(5 * 7, 3);
  Bytes data = Encode(pixels, 5, 7, 2, true);
  EXPECT_EQ(data, Encode(Same(35, 3), 35, 1, 2));
}

TEST(TRLEEncoder, IntegerSqrt) {
  struct Root {
    int64_t x;
    int64_t root;
  };
  for (const Root& r : {Root{0, 0}, Root{1, 1}, Root{2, 1}, Root{3, 1}, Root{4, 2}, Root{8, 2}, Root{24, 4},
                        Root{25, 5}, Root{26, 5}, Root{2147483647, 46340}}) {
    EXPECT_EQ(TRLEEncoder::IntegerSqrt(r.x), r.root) << r.x;
  }
  for (int64_t x = 0; x < 100000; ++x) {
    int64_t root = TRLEEncoder::IntegerSqrt(x);
    ASSERT_TRUE(root * root <= x && (root + 1) * (root + 1) > x) << x;
  }
}

TEST(TRLEEncoder, TriangleCost) {
  EXPECT_EQ(TRLEEncoder::TriangleCost(56, 10), 11);  // 55 in one full triangle, then 1
  EXPECT_EQ(TRLEEncoder::TriangleCost(7, 10), 4);    // 1 + 2 + 3 < 7 <= 1 + 2 + 3 + 4
  EXPECT_EQ(TRLEEncoder::TriangleCost(6, 10), 3);
  EXPECT_EQ(TRLEEncoder::TriangleCost(0, 10), 0);
  EXPECT_EQ(TRLEEncoder::TriangleCost(110, 10), 20);
}
