/*
 * Builds fixed palettes, reads their entries back through the Windows palette calls and compares
 * colors and flags with literal values or, for the halftone, with a palette the platform makes.
 * PaletteHandle owns most of the palettes and deletes them at the end of a test; the halftone test
 * holds a raw handle instead, to prove that the caller owns it and can delete it.
 */
#include "colorreduce/fixed_palettes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/exceptions.h"

namespace {

std::vector<PALETTEENTRY> Entries(HPALETTE palette) {
  std::vector<PALETTEENTRY> entries(GetPaletteEntryCount(palette));
  GetPaletteEntries(palette, 0, static_cast<unsigned>(entries.size()), entries.data());
  return entries;
}

void ExpectEntry(const PALETTEENTRY& e, int r, int g, int b, int flags) {
  EXPECT_EQ(e.peRed, r);
  EXPECT_EQ(e.peGreen, g);
  EXPECT_EQ(e.peBlue, b);
  EXPECT_EQ(e.peFlags, flags);
}

}  // namespace

// An entry's index is 36 * red step + 6 * green step + blue step, with steps from 0 to 5 worth 51
// each. Entry 86 is 2 * 36 + 2 * 6 + 2, so 102 in all three channels.
TEST(CreateWebSafePalette, BlueVariesFastest) {
  PaletteHandle palette(CreateWebSafePalette());
  auto e = Entries(palette.get());
  ASSERT_EQ(e.size(), 216u);
  ExpectEntry(e[0], 0, 0, 0, 0);
  ExpectEntry(e[5], 0, 0, 255, 0);
  ExpectEntry(e[6], 0, 51, 0, 0);
  ExpectEntry(e[36], 51, 0, 0, 0);
  ExpectEntry(e[86], 102, 102, 102, 0);
  ExpectEntry(e[215], 255, 255, 255, 0);
}

TEST(CreateGrayRampPalette, EveryLevelNoCollapse) {
  PaletteHandle palette(CreateGrayRampPalette());
  auto e = Entries(palette.get());
  ASSERT_EQ(e.size(), 256u);
  for (int i = 0; i < 256; ++i) ExpectEntry(e[static_cast<size_t>(i)], i, i, i, PC_NOCOLLAPSE);
}

TEST(CreateBlackWhitePalette, BlackThenWhite) {
  PaletteHandle palette(CreateBlackWhitePalette());
  auto e = Entries(palette.get());
  ASSERT_EQ(e.size(), 2u);
  ExpectEntry(e[0], 0, 0, 0, 4);
  ExpectEntry(e[1], 255, 255, 255, 4);
}

TEST(CreateSystemGrayPalette, FourGrays) {
  PaletteHandle palette(CreateSystemGrayPalette());
  auto e = Entries(palette.get());
  ASSERT_EQ(e.size(), 4u);
  const int levels[] = {0, 128, 192, 255};
  for (size_t i = 0; i < 4; ++i) ExpectEntry(e[i], levels[i], levels[i], levels[i], 4);
}

TEST(CreateScreenHalftonePalette, IsThePlatformsHalftoneOwnedByTheCaller) {
  const size_t live = LivePaletteCount();
  HPALETTE palette = CreateScreenHalftonePalette();
  PaletteHandle reference(CreateHalftonePalette());
  auto got = Entries(palette);
  auto want = Entries(reference.get());
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i)
    ExpectEntry(got[i], want[i].peRed, want[i].peGreen, want[i].peBlue, want[i].peFlags);
  // The count returns to its start once both palettes are gone, so the reference is reset before
  // the last comparison.
  EXPECT_TRUE(DeleteObject(palette));
  reference.reset();
  EXPECT_EQ(LivePaletteCount(), live);
}

TEST(CheckSystemHandle, PassesValuesRefusesNull) {
  int object = 0;
  EXPECT_EQ(CheckSystemHandle(&object), &object);
  EXPECT_THAT([] { CheckSystemHandle(static_cast<void*>(nullptr)); },
              testing::ThrowsMessage<EOutOfResources>(testing::StrEq("Out of system resources")));
}
