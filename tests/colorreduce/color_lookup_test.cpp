/*
 * Checks the lookups that turn an RGB color into a palette index and the color stored there. A
 * lookup is built from a palette handle or from nullptr, and ExpectCases compares index and output
 * color case by case. Order matters for TFastColorLookup: it remembers one answer per key made of
 * the high color bits, so an earlier case can decide a later one on the same object. Tests that
 * need an empty cache therefore construct a new lookup.
 */
#include "colorreduce/color_lookup.h"

#include <gtest/gtest.h>

#include <vector>

#include "colorreduce/fixed_palettes.h"

namespace {

struct Rgb {
  int r, g, b;
};

struct LookupCase {
  Rgb in;
  int index;
  Rgb out;
};

// Runs the cases in the order listed on one lookup object, which for TFastColorLookup is part of
// what is tested.
void ExpectCases(TColorLookup& lookup, const std::vector<LookupCase>& cases) {
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.in.r << ", " << c.in.g << ", " << c.in.b << ")");
    // The start values form no expected color, so a MapColor that writes nothing to its outputs
    // fails the checks below.
    uint8_t r = 1, g = 2, b = 3;
    EXPECT_EQ(lookup.MapColor(static_cast<uint8_t>(c.in.r), static_cast<uint8_t>(c.in.g), static_cast<uint8_t>(c.in.b),
                              r, g, b),
              c.index);
    EXPECT_EQ(r, c.out.r);
    EXPECT_EQ(g, c.out.g);
    EXPECT_EQ(b, c.out.b);
  }
}

// Returns a raw handle that the caller owns: the tests wrap it in a PaletteHandle or pass it to
// DeleteObject.
HPALETTE Palette(const std::vector<Rgb>& colors) {
  std::vector<PALETTEENTRY> entries;
  for (const Rgb& c : colors)
    entries.push_back({static_cast<uint8_t>(c.r), static_cast<uint8_t>(c.g), static_cast<uint8_t>(c.b), 0});
  return CreatePalette(PALETTE_VERSION, static_cast<uint16_t>(entries.size()), entries.data());
}

}  // namespace

// The cases fit (v + 3) div 51 per channel: 47 gives 50 div 51 = 0, 48 gives 51 div 51 = 1.
// Rounding to the nearest step would already switch at 26. The index is 36 * red + 6 * green +
// blue, in steps, so gray 128 at step 2 gives 72 + 12 + 2 = 86.
TEST(TNetscapeColorLookup, StepsAreOffsetByThreeNotRounded) {
  TNetscapeColorLookup lookup(nullptr);
  EXPECT_EQ(lookup.ColorCount(), 216);
  ExpectCases(lookup, {
                          {{47, 48, 255}, 11, {0, 51, 255}},
                          {{0, 0, 0}, 0, {0, 0, 0}},
                          {{255, 255, 255}, 215, {255, 255, 255}},
                          {{48, 48, 48}, 43, {51, 51, 51}},
                          {{47, 47, 47}, 0, {0, 0, 0}},
                          // Step edges: 98/99, 149/150, 200/201, 251/252.
                          {{98, 99, 0}, 36 * 1 + 6 * 2, {51, 102, 0}},
                          {{149, 150, 0}, 36 * 2 + 6 * 3, {102, 153, 0}},
                          {{200, 201, 251}, 36 * 3 + 6 * 4 + 4, {153, 204, 204}},
                          {{0, 0, 252}, 5, {0, 0, 255}},
                          {{255, 0, 0}, 180, {255, 0, 0}},
                          {{0, 255, 0}, 30, {0, 255, 0}},
                          {{128, 128, 128}, 86, {102, 102, 102}},
                      });
}

// The weights 77, 150 and 29 add up to 256, so the shift by 8 keeps white at 255. The fraction is
// dropped: 77 * 255 = 19635 gives 76.
TEST(TGrayScaleLookup, WeightedLuminance) {
  TGrayScaleLookup lookup(nullptr);
  EXPECT_EQ(lookup.ColorCount(), 256);
  ExpectCases(lookup, {
                          {{255, 0, 0}, 76, {76, 76, 76}},
                          {{0, 255, 0}, 149, {149, 149, 149}},
                          {{0, 0, 255}, 28, {28, 28, 28}},
                          {{255, 255, 255}, 255, {255, 255, 255}},
                          {{0, 0, 0}, 0, {0, 0, 0}},
                          {{10, 20, 30}, (77 * 10 + 150 * 20 + 29 * 30) >> 8, {18, 18, 18}},
                      });
}

// S is the weighted sum of the gray lookup before its shift: 127 * 256 = 32512 is still black, 128
// * 256 = 32768 is white.
TEST(TMonochromeLookup, WhiteOnlyAboveThreshold) {
  TMonochromeLookup lookup(nullptr);
  EXPECT_EQ(lookup.ColorCount(), 2);
  ExpectCases(lookup, {
                          {{127, 127, 127}, 0, {0, 0, 0}},  // S = 32512 exactly
                          {{128, 128, 128}, 1, {255, 255, 255}},
                          {{0, 0, 0}, 0, {0, 0, 0}},
                          {{255, 255, 255}, 1, {255, 255, 255}},
                          {{255, 0, 0}, 0, {0, 0, 0}},        // 19635
                          {{0, 255, 0}, 1, {255, 255, 255}},  // 38250
                      });
}

// By distance entry 1 would win, 3 against 7. The second case shows that entry 1 is still found
// through its own key.
TEST(TFastColorLookup, SeededKeyWinsOverNearerEntry) {
  PaletteHandle palette(Palette({{0, 0, 0}, {10, 0, 0}}));
  TFastColorLookup lookup(palette.get());
  EXPECT_EQ(lookup.ColorCount(), 2);
  // (7, 0, 0) shares key 0 with entry 0, which seeded it.
  ExpectCases(lookup, {{{7, 0, 0}, 0, {0, 0, 0}}, {{10, 0, 0}, 1, {10, 0, 0}}});
}

// Taken alone, 9 is nearer to entry 0 (9 against 11) and 15 to entry 1 (5 against 15). They share
// a key, so whichever is asked first on a new lookup answers for both.
TEST(TFastColorLookup, FirstColorOfAKeyDecidesForTheRest) {
  PaletteHandle palette(Palette({{0, 0, 0}, {20, 0, 0}}));
  {
    TFastColorLookup lookup(palette.get());
    ExpectCases(lookup, {{{9, 0, 0}, 0, {0, 0, 0}}, {{15, 0, 0}, 0, {0, 0, 0}}});
  }
  {
    TFastColorLookup lookup(palette.get());
    ExpectCases(lookup, {{{15, 0, 0}, 1, {20, 0, 0}}, {{9, 0, 0}, 1, {20, 0, 0}}});
  }
}

TEST(TFastColorLookup, SumOfAbsoluteDifferencesLowestIndexOnTies) {
  // (100, 100, 100): entry 0 at 30 + 30 + 0 = 60 (squared: 1800), entry 1 at
  // 50 (squared: 2500), entry 2 at 50 again, entry 3 at 60.
  PaletteHandle palette(Palette({{130, 130, 100}, {150, 100, 100}, {100, 150, 100}, {160, 100, 100}}));
  TFastColorLookup lookup(palette.get());
  ExpectCases(lookup, {{{100, 100, 100}, 1, {150, 100, 100}}});
  // Same distance from entries 0 and 1: the lower index.
  PaletteHandle tie(Palette({{0, 0, 40}, {0, 40, 0}}));
  TFastColorLookup tied(tie.get());
  ExpectCases(tied, {{{0, 20, 20}, 0, {0, 0, 40}}});
}

TEST(TFastColorLookup, DuplicateKeysSeedTheLowerEntry) {
  // Entries 0 and 1 share key 0; entry 1 is not found by its own color.
  PaletteHandle palette(Palette({{1, 1, 1}, {6, 6, 6}, {200, 200, 200}}));
  TFastColorLookup lookup(palette.get());
  ExpectCases(lookup, {{{6, 6, 6}, 0, {1, 1, 1}}, {{200, 200, 200}, 2, {200, 200, 200}}});
}

TEST(TFastColorLookup, CachedAnswerEvenWhereAnotherEntryIsNearer) {
  PaletteHandle palette(Palette({{0, 0, 0}, {0, 0, 16}, {16, 0, 0}}));
  TFastColorLookup lookup(palette.get());
  // Both colors have the top bits (1, 0, 1). The first is nearest to entry 2
  // (12 against 20); the second, nearest to entry 1, gets entry 2 as well.
  ExpectCases(lookup, {{{12, 0, 8}, 2, {16, 0, 0}}, {{8, 0, 12}, 2, {16, 0, 0}}});
}

TEST(TFastColorLookup, OnlyFirst256EntriesOfALargePalette) {
  std::vector<Rgb> colors(300, Rgb{255, 255, 255});
  // The one black entry lies past the limit, so black finds 256 equally distant whites and takes
  // the lowest index.
  colors[299] = {0, 0, 0};
  PaletteHandle palette(Palette(colors));
  TFastColorLookup lookup(palette.get());
  EXPECT_EQ(lookup.ColorCount(), 256);
  ExpectCases(lookup, {{{0, 0, 0}, 0, {255, 255, 255}}});
}

TEST(TFastColorLookup, NoPaletteHasNoColorsAndAnswersBlack) {
  TFastColorLookup lookup(nullptr);
  EXPECT_EQ(lookup.ColorCount(), 0);
  // The same color is asked twice, to cover the remembered answer as well as the first one.
  ExpectCases(lookup, {{{90, 80, 70}, 0, {0, 0, 0}}, {{90, 80, 70}, 0, {0, 0, 0}}});
}

TEST(TFastColorLookup, ReleasedHandleGivesNoColors) {
  HPALETTE palette = Palette({{1, 2, 3}});
  DeleteObject(palette);
  TFastColorLookup lookup(palette);
  EXPECT_EQ(lookup.ColorCount(), 0);
}

// The channel values 0, 51, 102, 153, 204 and 255 differ in their top five bits, so no two
// web-safe colors share a key.
TEST(TFastColorLookup, WebSafePaletteAgreesWithOwnColors) {
  PaletteHandle palette(CreateWebSafePalette());
  TFastColorLookup lookup(palette.get());
  EXPECT_EQ(lookup.ColorCount(), 216);
  for (int i = 0; i < 216; ++i) {
    const int r = 51 * (i / 36), g = 51 * (i / 6 % 6), b = 51 * (i % 6);
    ExpectCases(lookup, {{{r, g, b}, i, {r, g, b}}});
  }
}

TEST(ColorLookupFactory, OneSignatureForEveryKind) {
  PaletteHandle palette(Palette({{9, 9, 9}}));
  const ColorLookupFactory factories[] = {CreateColorLookup<TFastColorLookup>, CreateColorLookup<TNetscapeColorLookup>,
                                          CreateColorLookup<TGrayScaleLookup>, CreateColorLookup<TMonochromeLookup>};
  // The first count comes from the one-color palette; the other lookups get the same handle and
  // keep their fixed sizes.
  const int counts[] = {1, 216, 256, 2};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(factories[i](palette.get())->ColorCount(), counts[i]);
}
