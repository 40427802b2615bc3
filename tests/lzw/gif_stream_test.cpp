/*
 * Checks the byte-level helpers for GIF streams at their edges: reads that run out of data, the
 * end marker of single-byte reads, and the rounding of color counts to bits.
 */
#include "lzw/gif_stream.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/exceptions.h"
#include "platform/stream.h"

using testing::StrEq;
using testing::ThrowsMessage;

TEST(GifStream, ReadExactlyRefusesAShortStream) {
  TMemoryStream stream(std::vector<uint8_t>{1, 2, 3});
  uint8_t buffer[4] = {};
  ReadExactly(stream, buffer, 2);
  EXPECT_EQ(buffer[1], 2);
  EXPECT_THAT([&] { ReadExactly(stream, buffer, 2); }, ThrowsMessage<GIFException>(StrEq("Premature end of data")));
  EXPECT_EQ(buffer[0], 3);  // what did arrive is kept
  EXPECT_EQ(stream.Position(), 3);
}

// The result is wider than a byte, so a data byte of 0xFF reads as 255 and stays distinct from the
// -1 at the end.
TEST(GifStream, ReadOneByteGivesMinusOneAtTheEnd) {
  TMemoryStream stream(std::vector<uint8_t>{0xFF, 0x00});
  EXPECT_EQ(ReadOneByte(stream), 0xFF);
  EXPECT_EQ(ReadOneByte(stream), 0);
  EXPECT_EQ(ReadOneByte(stream), -1);
  WriteOneByte(stream, 0x3B);
  EXPECT_EQ(stream.Bytes(), (std::vector<uint8_t>{0xFF, 0x00, 0x3B}));
}

// Gives the smallest b with 2^b >= count, so 5 needs 3 bits; a count of 1 still gets 1.
TEST(GifStream, BitsForColors) {
  struct Bits {
    int count;
    int bits;
  };
  for (const Bits& b : {Bits{0, 0}, Bits{1, 1}, Bits{2, 1}, Bits{3, 2}, Bits{4, 2}, Bits{5, 3}, Bits{8, 3}, Bits{9, 4},
                        Bits{16, 4}, Bits{17, 5}, Bits{33, 6}, Bits{65, 7}, Bits{128, 7}, Bits{129, 8}, Bits{256, 8}}) {
    EXPECT_EQ(BitsForColors(b.count), b.bits) << b.count;
  }
}
