#include "lzw/lzw_encoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "lzw/lzw_decoder.h"
#include "lzw_test_support.h"
#include "platform/exceptions.h"
#include "platform/stream.h"

using lzw_test::ReadCodes;
using testing::IsEmpty;
using testing::StrEq;
using testing::ThrowsMessage;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Encode(TEncoderKind kind, const Bytes& pixels, int width, int height, int bits, bool interlaced = false,
             int colorLimit = 256) {
  TMemoryStream stream;
  CreateEncoder(kind)->Encode(stream, bits, width, height, interlaced, pixels.empty() ? nullptr : pixels.data(),
                              colorLimit);
  return stream.Bytes();
}

struct RoundTrip {
  Bytes pixels;
  std::vector<std::string> warnings;
  int64_t position;
};

RoundTrip DecodeBack(const Bytes& data, int width, int height, bool interlaced) {
  RoundTrip out;
  out.pixels.assign(static_cast<size_t>(width) * height, 0xEE);
  TMemoryStream stream(data);
  DecodeImageData(stream, out.pixels.data(), width, height, interlaced,
                  [&](const std::string& message) { out.warnings.push_back(message); });
  out.position = stream.Position();
  return out;
}

}  // namespace

TEST(TLZWEncoder, FourEqualPixelsAtTwoBits) {
  // A 2-entry table gives 1 bit, raised to 2: the clear 4, then 1, 6, 1 in
  // 3 bits and the end code 5 in 4 bits, one sub-block of 2 bytes.
  EXPECT_EQ(Encode(ekLZW, {1, 1, 1, 1}, 4, 1, 1), (Bytes{0x02, 0x02, 0x8C, 0x53, 0x00}));
}

TEST(TLZWEncoder, NoPixelsGiveTheEndCodeOnly) {
  for (TEncoderKind kind : {ekLZW, ekRLE}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(Encode(kind, {}, 4, 1, 2), (Bytes{0x02, 0x01, 0x05, 0x00}));
    EXPECT_EQ(Encode(kind, {1, 2}, 0, 1, 2), (Bytes{0x02, 0x01, 0x05, 0x00}));
    EXPECT_EQ(Encode(kind, {1, 2}, 2, 0, 2), (Bytes{0x02, 0x01, 0x05, 0x00}));
  }
}

TEST(TLZWEncoder, CodeWidthFollowsTheDecodersTable) {
  // At 8 bits, after the clear (codes[0]), code j goes out while the next
  // free code is 257 + j: the one sent at 512 is still 9 bits wide, the next
  // is 10. The reader takes the widths a decoder expects; if the encoder
  // widened at another moment the values read would be garbage.
  Bytes pixels = lzw_test::RandomPixels(600, 8, 9);
  Bytes data = Encode(ekLZW, pixels, 600, 1, 8);
  std::vector<lzw_test::Code> codes = ReadCodes(data);
  ASSERT_GT(codes.size(), 300u);
  EXPECT_EQ(codes[255].width, 9);
  EXPECT_EQ(codes[256].width, 10);
  EXPECT_EQ(DecodeBack(data, 600, 1, false).pixels, pixels);
}

TEST(TLZWEncoder, ClearsWhenTheNextStringWouldNeedCode4095) {
  // Noise over 256 values makes a new string nearly every pixel. After the
  // stored codes run up to 4094 a clear (12 bits) goes out and the code after
  // it is 9 bits wide.
  Bytes pixels = lzw_test::RandomPixels(20000, 8, 5);
  Bytes data = Encode(ekLZW, pixels, 200, 100, 8);
  std::vector<lzw_test::Code> codes = ReadCodes(data);
  ASSERT_EQ(codes[0].value, 256);
  size_t second = 0;
  for (size_t i = 1; i < codes.size() && second == 0; ++i) {
    if (codes[i].value == 256) second = i;
  }
  ASSERT_NE(second, 0u);
  // Codes 1 to second - 1 define the entries 258 to 4094: one per code after the first.
  EXPECT_EQ(second, 1u + (4094 - 258 + 1) + 1);
  EXPECT_EQ(codes[second].width, 12);
  EXPECT_EQ(codes[second + 1].width, 9);
  int highest = 0;
  for (size_t i = 1; i < second; ++i) highest = std::max(highest, codes[i].value);
  EXPECT_LE(highest, 4094);
  EXPECT_EQ(DecodeBack(data, 200, 100, false).pixels, pixels);
}

TEST(TLZWEncoder, ExactlyFullSubBlocksGetNoEmptySubBlock) {
  // Look for pixel counts whose data is exactly 255 and 510 bytes long.
  for (size_t want : {255u, 510u}) {
    SCOPED_TRACE(want);
    Bytes found;
    for (uint32_t seed = 1; seed < 50 && found.empty(); ++seed) {
      for (int count = 1; count < 1200; ++count) {
        Bytes data = Encode(ekLZW, lzw_test::RandomPixels(static_cast<size_t>(count), 8, seed), count, 1, 8);
        lzw_test::SubBlocks blocks = lzw_test::JoinSubBlocks(data);
        if (blocks.bytes.size() == want) {
          found = data;
          break;
        }
        if (blocks.bytes.size() > want) break;
      }
    }
    ASSERT_FALSE(found.empty());
    lzw_test::SubBlocks blocks = lzw_test::JoinSubBlocks(found);
    EXPECT_EQ(blocks.lengths, std::vector<size_t>(want / 255, 255));
    EXPECT_EQ(found.size(), 1 + want + want / 255 + 1);  // code size, data, length bytes, terminator
  }
}

TEST(TLZWEncoder, InterlacedRowsGoOutInPassOrder) {
  struct Order {
    int height;
    std::vector<int> rows;
  };
  const std::vector<Order> orders = {{1, {0}}, {3, {0, 2, 1}}, {10, {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}}};
  for (TEncoderKind kind : {ekLZW, ekRLE}) {
    for (const Order& order : orders) {
      SCOPED_TRACE(testing::Message() << "kind " << int(kind) << " height " << order.height);
      // Row r holds r in both pixels; decoding without interlace shows the file order.
      Bytes pixels;
      for (int r = 0; r < order.height; ++r) pixels.insert(pixels.end(), 2, static_cast<uint8_t>(r));
      Bytes data = Encode(kind, pixels, 2, order.height, 4, true);
      Bytes fileOrder = DecodeBack(data, 2, order.height, false).pixels;
      Bytes expected;
      for (int r : order.rows) expected.insert(expected.end(), 2, static_cast<uint8_t>(r));
      EXPECT_EQ(fileOrder, expected);
    }
  }
}

TEST(TLZWEncoder, PixelsNotBelowTheColorLimitAreRefused) {
  struct Limit {
    int bits;
    int colorLimit;
    uint8_t refused;
  };
  // A 16-entry largest table: 4 bits, limit 16. A 5-entry local table: 3 bits
  // and limit 5, though 8 entries are written to the file.
  for (const Limit& limit : {Limit{4, 16, 16}, Limit{3, 5, 5}}) {
    for (TEncoderKind kind : {ekLZW, ekRLE}) {
      SCOPED_TRACE(testing::Message() << "kind " << int(kind) << " limit " << limit.colorLimit);
      Bytes ok(64, static_cast<uint8_t>(limit.colorLimit - 1));
      EXPECT_NO_THROW(Encode(kind, ok, 8, 8, limit.bits, false, limit.colorLimit));
      for (size_t at : {0u, 1u, 63u}) {
        Bytes bad = ok;
        bad[at] = limit.refused;
        EXPECT_THAT([&] { Encode(kind, bad, 8, 8, limit.bits, false, limit.colorLimit); },
                    ThrowsMessage<GIFException>(StrEq("Color not in color table")));
      }
    }
  }
}

TEST(TLZWEncoder, RefusedPixelLeavesDataWithoutTerminator) {
  // The code size byte and the pending sub-block stay: the clear 8 and the
  // code 1, 4 bits each.
  TMemoryStream stream;
  Bytes pixels = {1, 1, 5, 0};
  EXPECT_THROW(CreateEncoder(ekLZW)->Encode(stream, 3, 4, 1, false, pixels.data(), 5), GIFException);
  EXPECT_EQ(stream.Bytes(), (Bytes{0x03, 0x01, 0x18}));
}

TEST(TLZWEncoder, PixelBitsBelowTwoAreRaised) {
  for (int bits : {0, 1, 2}) {
    SCOPED_TRACE(bits);
    EXPECT_EQ(Encode(ekLZW, {0, 1, 1, 0}, 4, 1, bits, false, 2).at(0), 2);
  }
}

// giflib's encoder makes the same choices (store below 4095, clear at 4095,
// widen once the next free code passes the width): its bytes are ours.
TEST(TLZWEncoder, BytesMatchGiflibsEncoder) {
  struct Picture {
    int width;
    int height;
    bool interlaced;
  };
  // Small frames go through the hashed string table, frames of a thousand
  // pixels a pixel value and more through the direct one (700 x 400 at 8
  // bits).
  const std::vector<Picture> pictures = {{1, 1, false},    {7, 3, false},     {333, 77, false}, {13, 11, true},
                                         {257, 129, true}, {1000, 40, false}, {700, 400, false}};
  for (int bits = 1; bits <= 8; ++bits) {
    for (const Picture& picture : pictures) {
      for (bool runs : {false, true}) {
        SCOPED_TRACE(testing::Message() << bits << " bits " << picture.width << "x" << picture.height
                                        << (picture.interlaced ? " interlaced" : "") << (runs ? " runs" : " noise"));
        size_t count = static_cast<size_t>(picture.width) * picture.height;
        uint32_t seed = static_cast<uint32_t>(bits * 100 + picture.width);
        Bytes pixels = runs ? lzw_test::RunPixels(count, bits, seed) : lzw_test::RandomPixels(count, bits, seed);
        Bytes mine = Encode(ekLZW, pixels, picture.width, picture.height, bits, picture.interlaced, 1 << bits);
        Bytes theirs = lzw_test::GiflibEncode(pixels, picture.width, picture.height, picture.interlaced, bits);
        EXPECT_EQ(mine, theirs);
      }
    }
  }
}

// Frames big enough for the direct table and the packing thread, in bands
// of noise and of long runs, so that the loop without a branch per pixel
// and the one with it take turns: the whole frame, interlaced, and rows
// handed out one at a time all give giflib's bytes.
TEST(TLZWEncoder, BigFramesMatchGiflibsEncoder) {
  constexpr int kWidth = 1100;
  constexpr int kHeight = 1000;
  constexpr int kBandRows = 100;
  for (int bits : {2, 8}) {
    SCOPED_TRACE(testing::Message() << bits << " bits");
    std::mt19937 rng(static_cast<uint32_t>(bits));
    Bytes pixels;
    for (int band = 0; band * kBandRows < kHeight; ++band) {
      const size_t count = static_cast<size_t>(kBandRows) * kWidth;
      if (band % 2 == 0) {
        const Bytes noise = lzw_test::RandomPixels(count, bits, rng());
        pixels.insert(pixels.end(), noise.begin(), noise.end());
      } else {
        for (size_t end = pixels.size() + count; pixels.size() < end;) {
          const size_t run = std::min<size_t>(200 + rng() % 3000, end - pixels.size());
          pixels.insert(pixels.end(), run, static_cast<uint8_t>(rng() & ((1u << bits) - 1)));
        }
      }
    }
    for (bool interlaced : {false, true}) {
      SCOPED_TRACE(interlaced ? "interlaced" : "plain");
      EXPECT_EQ(Encode(ekLZW, pixels, kWidth, kHeight, bits, interlaced, 1 << bits),
                lzw_test::GiflibEncode(pixels, kWidth, kHeight, interlaced, bits));
    }
    TMemoryStream stream;
    CreateEncoder(ekLZW)->EncodeRows(
        stream, bits, kWidth, kHeight, [&](int y) { return pixels.data() + static_cast<std::ptrdiff_t>(y) * kWidth; },
        1 << bits);
    EXPECT_EQ(stream.Bytes(), lzw_test::GiflibEncode(pixels, kWidth, kHeight, false, bits));
  }
}

// A refused pixel in a big frame (with and without the packing thread)
// leaves, in sub-blocks without a terminator, the whole bytes of the codes
// sent before it: those of the frame with that pixel allowed, up to the
// code whose string holds the pixel before it.
TEST(TLZWEncoder, RefusedPixelInABigFrameLeavesTheCodesSentBeforeIt) {
  struct Frame {
    int width, height;
  };
  constexpr int kLimit = 200;
  for (const Frame frame : {Frame{700, 400}, Frame{1100, 1000}}) {
    const size_t count = static_cast<size_t>(frame.width) * frame.height;
    Bytes allowed = lzw_test::RunPixels(count, 8, 7);
    for (uint8_t& pixel : allowed) pixel = static_cast<uint8_t>(pixel % kLimit);
    const Bytes whole = Encode(ekLZW, allowed, frame.width, frame.height, 8, false, kLimit);
    const std::vector<lzw_test::Code> codes = ReadCodes(whole);
    const Bytes data = lzw_test::JoinSubBlocks(whole).bytes;
    // Where each code's string starts, by the decoder's table.
    std::vector<size_t> starts;
    std::vector<size_t> lengths(4096, 1);
    size_t position = 0;
    int next = 258;
    int previous = -1;
    for (const lzw_test::Code& code : codes) {
      starts.push_back(position);
      if (code.value == 256) {
        next = 258;
        previous = -1;
        continue;
      }
      if (code.value == 257) break;
      if (previous >= 0 && next < 4096)
        lengths[static_cast<size_t>(next++)] = lengths[static_cast<size_t>(previous)] + 1;
      position += lengths[static_cast<size_t>(code.value)];
      previous = code.value;
    }
    ASSERT_EQ(position, count);
    for (size_t refused :
         {size_t{1}, static_cast<size_t>(frame.width) * 3 + 17, count / 2 / frame.width * frame.width, count - 1}) {
      SCOPED_TRACE(testing::Message() << frame.width << "x" << frame.height << " refused at " << refused);
      size_t holder = 0;  // the code whose string holds pixel refused - 1
      while (holder + 1 < codes.size() && (codes[holder + 1].value == 256 || starts[holder + 1] <= refused - 1)) {
        ++holder;
      }
      size_t bits = 0;
      for (size_t i = 0; i < holder; ++i) bits += static_cast<size_t>(codes[i].width);
      Bytes refusing = allowed;
      refusing[refused] = kLimit;
      TMemoryStream stream;
      EXPECT_THROW(CreateEncoder(ekLZW)->Encode(stream, 8, frame.width, frame.height, false, refusing.data(), kLimit),
                   GIFException);
      EXPECT_EQ(
          stream.Bytes(),
          lzw_test::Frame(8, Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(bits / 8)), 255, false));
    }
  }
}

// Both encoders, 1 to 8 bits, odd widths, plain and interlaced: our decoder
// and giflib give the pixels back.
TEST(TGIFEncoder, RoundTripsThroughBothDecoders) {
  struct Picture {
    int width;
    int height;
    bool interlaced;
  };
  const std::vector<Picture> pictures = {{1, 1, false},  {3, 1, true},     {1, 9, true},    {17, 5, false},
                                         {31, 33, true}, {201, 67, false}, {99, 101, true}, {4001, 3, false}};
  for (TEncoderKind kind : {ekLZW, ekRLE}) {
    for (int bits = 1; bits <= 8; ++bits) {
      for (const Picture& picture : pictures) {
        for (bool runs : {false, true}) {
          SCOPED_TRACE(testing::Message()
                       << "kind " << int(kind) << " " << bits << " bits " << picture.width << "x" << picture.height
                       << (picture.interlaced ? " interlaced" : "") << (runs ? " runs" : " noise"));
          size_t count = static_cast<size_t>(picture.width) * picture.height;
          uint32_t seed = static_cast<uint32_t>(bits * 1000 + picture.height);
          Bytes pixels = runs ? lzw_test::RunPixels(count, bits, seed) : lzw_test::RandomPixels(count, bits, seed);
          Bytes data = Encode(kind, pixels, picture.width, picture.height, bits, picture.interlaced, 1 << bits);
          RoundTrip back = DecodeBack(data, picture.width, picture.height, picture.interlaced);
          EXPECT_EQ(back.pixels, pixels);
          EXPECT_THAT(back.warnings, IsEmpty());
          // All of the data is consumed, but for a terminator behind a closing
          // clear and end code.
          EXPECT_TRUE(back.position == static_cast<int64_t>(data.size()) ||
                      (back.position + 1 == static_cast<int64_t>(data.size()) && data.back() == 0))
              << back.position << " of " << data.size();
          std::vector<Bytes> frames;
          ASSERT_TRUE(lzw_test::GiflibDecode(
              lzw_test::WrapInGif(data, picture.width, picture.height, picture.interlaced, std::max(bits, 1)), frames));
          EXPECT_EQ(frames.at(0), pixels);
        }
      }
    }
  }
}

// Both string tables, the direct one of big frames and the hashed one of
// small frames.
template <typename Table>
class StringTable : public testing::Test {};
using StringTables = testing::Types<THashTable, TSmallStringTable>;
TYPED_TEST_SUITE(StringTable, StringTables);

TYPED_TEST(StringTable, StoresAndFindsKeys) {
  TypeParam table;
  EXPECT_EQ(table.Find(0), -1);
  table.Store(0, 258);
  table.Store(5 * 256 + 3, 4094);
  EXPECT_EQ(table.Find(0), 258);
  EXPECT_EQ(table.Find(5 * 256 + 3), 4094);
  EXPECT_EQ(table.Find(5 * 256 + 4), -1);
  table.EmptyAll();
  EXPECT_EQ(table.Find(0), -1);
  EXPECT_EQ(table.Find(5 * 256 + 3), -1);
}

TYPED_TEST(StringTable, HoldsAFullStringTableAndEmptiesIt) {
  // 4089 strings (2-bit pixels, codes 6 to 4094) over every code and pixel:
  // all stay findable, and emptying forgets every one of them.
  std::mt19937 rng(4);
  std::set<int> distinct;
  while (distinct.size() < 4089) distinct.insert(static_cast<int>(rng() % 4095) * 256 + static_cast<int>(rng() % 4));
  const std::vector<int> keys(distinct.begin(), distinct.end());
  TypeParam table;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    for (size_t i = 0; i < keys.size(); ++i) table.Store(keys[i], static_cast<int>(6 + i));
    for (size_t i = 0; i < keys.size(); ++i) ASSERT_EQ(table.Find(keys[i]), static_cast<int>(6 + i));
    EXPECT_EQ(table.Find(4094 * 256 + 255), -1);
    table.EmptyAll();
    for (int key : keys) ASSERT_EQ(table.Find(key), -1);
  }
}

// Rows handed out one at a time, each from a buffer of its own that the
// next row overwrites, give the bytes of the whole frame, for both
// encoders; the rows are asked for once each, top row first.
TEST(TGIFEncoder, RowsHandedOutOneAtATimeEncodeAsTheWholeFrame) {
  struct Picture {
    int width, height;
  };
  for (TEncoderKind kind : {ekLZW, ekRLE}) {
    for (int bits : {1, 4, 8}) {
      for (const Picture picture : {Picture{1, 1}, Picture{7, 3}, Picture{333, 77}, Picture{700, 400}}) {
        for (bool runs : {false, true}) {
          SCOPED_TRACE(testing::Message() << "kind " << int(kind) << " " << bits << " bits " << picture.width << "x"
                                          << picture.height << (runs ? " runs" : " noise"));
          const size_t count = static_cast<size_t>(picture.width) * picture.height;
          const uint32_t seed = static_cast<uint32_t>(bits * 10 + picture.height);
          const Bytes pixels =
              runs ? lzw_test::RunPixels(count, bits, seed) : lzw_test::RandomPixels(count, bits, seed);
          const Bytes whole = Encode(kind, pixels, picture.width, picture.height, bits, false, 1 << bits);
          Bytes row(static_cast<size_t>(picture.width));
          std::vector<int> asked;
          TMemoryStream stream;
          CreateEncoder(kind)->EncodeRows(
              stream, bits, picture.width, picture.height,
              [&](int y) {
                asked.push_back(y);
                std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>(y) * picture.width, picture.width,
                            row.begin());
                return row.data();
              },
              1 << bits);
          EXPECT_EQ(stream.Bytes(), whole);
          ASSERT_EQ(asked.size(), static_cast<size_t>(picture.height));
          for (int y = 0; y < picture.height; ++y) ASSERT_EQ(asked[static_cast<size_t>(y)], y);
        }
      }
    }
  }
}

// Rows of 1024 pixels, noise and one color (its last pixel another) in
// turn: the encoder follows the noise branch-free and, after a row of few
// new strings, the rows after with branches. Among these frames are ones
// whose chunk of codes fills on the last pixel of a row of one color, so
// that the row after starts with the chunk full (seeds 56, 78 and 103 of
// these 120 did, and ran past it).
TEST(TLZWEncoder, AChunkFilledOnARowsLastPixelLeavesRoomForTheNextCode) {
  constexpr int kWidth = 1024, kHeight = 300;
  for (uint32_t seed = 1; seed <= 120; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    uint32_t state = seed * 2654435761u + 1;
    const auto next = [&state] {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      return static_cast<uint8_t>(state);
    };
    Bytes pixels(static_cast<size_t>(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y) {
      uint8_t* row = pixels.data() + static_cast<size_t>(y) * kWidth;
      if (y % 2 == 0) {
        for (int x = 0; x < kWidth; ++x) row[x] = next();
      } else {
        const uint8_t color = next();
        std::fill_n(row, kWidth - 1, color);
        row[kWidth - 1] = static_cast<uint8_t>(color + 1);
      }
    }
    TMemoryStream stream;
    CreateEncoder(ekLZW)->EncodeRows(
        stream, 8, kWidth, kHeight, [&](int y) { return pixels.data() + static_cast<size_t>(y) * kWidth; }, 256);
    EXPECT_EQ(stream.Bytes(), Encode(ekLZW, pixels, kWidth, kHeight, 8));
    const RoundTrip back = DecodeBack(stream.Bytes(), kWidth, kHeight, false);
    EXPECT_TRUE(back.pixels == pixels);
    EXPECT_THAT(back.warnings, IsEmpty());
  }
}
