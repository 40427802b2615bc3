/*
 * Turns one small palette bitmap through orientations 0 to 8 and checks that size, layout, color
 * table and pixel indexes come out as listed by hand.
 */
#include "platform/orientation.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/bitmap.h"

namespace {

// Stored as 3 x 2:  0 1 2
//                   3 4 5
TEST(Oriented, PalettePicturesKeepTableAndIndexesEveryWayRound) {
  struct Case {
    int orientation;
    int width, height;
    std::vector<uint8_t> shown;  // indexes, top row first
  };
  // Orientation 6 is a quarter turn clockwise: the left column 0, 3 read upward becomes the top
  // row 3, 0. Value 0 has to act like 1.
  const Case cases[] = {
      {1, 3, 2, {0, 1, 2, 3, 4, 5}}, {2, 3, 2, {2, 1, 0, 5, 4, 3}}, {3, 3, 2, {5, 4, 3, 2, 1, 0}},
      {4, 3, 2, {3, 4, 5, 0, 1, 2}}, {5, 2, 3, {0, 3, 1, 4, 2, 5}}, {6, 2, 3, {3, 0, 4, 1, 5, 2}},
      {7, 2, 3, {5, 2, 4, 1, 3, 0}}, {8, 2, 3, {2, 5, 1, 4, 0, 3}}, {0, 3, 2, {0, 1, 2, 3, 4, 5}},
  };
  std::vector<RGBQUAD> table;
  for (uint8_t i = 0; i < 6; ++i) table.push_back({i, static_cast<uint8_t>(10 * i), 200, 0});
  std::vector<uint8_t> rows(8, 0);
  // Each 3-byte row is padded to 4 bytes, so index 4 goes to byte 5 and bytes 3 and 7 stay unused.
  for (uint8_t i = 0; i < 6; ++i) rows[(i / 3) * 4 + i % 3] = i;
  TBitmap stored;
  stored.Reset(3, 2, pf8bit, rows, table, bmDIB);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    auto shown = Oriented(stored, c.orientation);
    ASSERT_EQ(shown->Width(), c.width);
    ASSERT_EQ(shown->Height(), c.height);
    EXPECT_EQ(shown->PixelFormat(), pf8bit);
    EXPECT_EQ(shown->ColorTable(), table);
    std::vector<uint8_t> indexes;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) indexes.push_back(static_cast<uint8_t>(shown->PixelIndex(x, y)));
    }
    EXPECT_EQ(indexes, c.shown);
  }
}

}  // namespace
