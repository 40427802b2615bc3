/*
 * Creates, reads, copies and deletes palettes through GDI-style calls and checks what each
 * returns. Two counters tie the tests together: live palettes and bad releases. Each test that
 * uses one reads it first and compares differences, because the counts span the whole process. The
 * stock palette stands apart, since deleting it is refused and not counted.
 */
#include "platform/palette.h"

#include <gtest/gtest.h>

#include <vector>

TEST(Palette, CreateReadCopyAndRelease) {
  size_t live = LivePaletteCount();
  const PALETTEENTRY entries[] = {{1, 2, 3, 4}, {5, 6, 7, 0}, {8, 9, 10, 0}};
  HPALETTE p = CreatePalette(0x300, 3, entries);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(GetPaletteEntryCount(p), 3u);
  PALETTEENTRY out[4] = {};
  // Four entries are asked for from index 1 of three, so just 1 and 2 are copied. A start at 3 is
  // past the end and gives 0.
  EXPECT_EQ(GetPaletteEntries(p, 1, 4, out), 2u);
  EXPECT_EQ(out[0].peRed, 5);
  EXPECT_EQ(out[1].peBlue, 10);
  EXPECT_EQ(GetPaletteEntries(p, 3, 1, out), 0u);

  HPALETTE copy = CopyPalette(p);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, p);
  EXPECT_EQ(LivePaletteCount(), live + 2);
  EXPECT_TRUE(DeleteObject(p));
  // The copy must still answer once the original is gone, so it cannot share the original's
  // storage.
  EXPECT_EQ(GetPaletteEntryCount(copy), 3u);
  EXPECT_TRUE(DeleteObject(copy));
  EXPECT_EQ(LivePaletteCount(), live);
}

TEST(Palette, BadCreationsGiveNoHandle) {
  const PALETTEENTRY entry{0, 0, 0, 0};
  EXPECT_EQ(CreatePalette(0x200, 1, &entry), nullptr);
  EXPECT_EQ(CreatePalette(0x300, 0, &entry), nullptr);
  EXPECT_EQ(CreatePalette(0x300, 1, nullptr), nullptr);
}

TEST(Palette, SecondReleaseIsCountedAndStockIsNeverReleased) {
  size_t bad = BadPaletteReleaseCount();
  const PALETTEENTRY entry{0, 0, 0, 0};
  HPALETTE p = CreatePalette(0x300, 1, &entry);
  EXPECT_TRUE(DeleteObject(p));
  EXPECT_FALSE(DeleteObject(p));
  EXPECT_EQ(BadPaletteReleaseCount(), bad + 1);
  EXPECT_EQ(GetPaletteEntryCount(p), 0u);  // a released handle reads as invalid

  HPALETTE stock = GetStockPalette();
  EXPECT_FALSE(DeleteObject(stock));
  EXPECT_EQ(GetPaletteEntryCount(stock), 20u);
  EXPECT_EQ(BadPaletteReleaseCount(), bad + 1);
}

TEST(Palette, StockAndHalftoneColors) {
  std::vector<PALETTEENTRY> stock(20);
  ASSERT_EQ(GetPaletteEntries(GetStockPalette(), 0, 20, stock.data()), 20u);
  EXPECT_EQ((std::vector<int>{stock[1].peRed, stock[1].peGreen, stock[1].peBlue}), (std::vector<int>{128, 0, 0}));
  EXPECT_EQ((std::vector<int>{stock[19].peRed, stock[19].peGreen, stock[19].peBlue}),
            (std::vector<int>{255, 255, 255}));

  PaletteHandle halftone(CreateHalftonePalette());
  ASSERT_EQ(GetPaletteEntryCount(halftone.get()), 256u);
  std::vector<PALETTEENTRY> entries(256);
  GetPaletteEntries(halftone.get(), 0, 256, entries.data());
  // The static colors keep their places at both ends.
  for (int i = 0; i < 10; ++i) {
    // Entries 0 to 9 match stock 0 to 9, and 246 to 255 match stock 10 to 19.
    EXPECT_EQ(entries[i].peRed, stock[i].peRed);
    EXPECT_EQ(entries[246 + i].peBlue, stock[10 + i].peBlue);
  }
}
