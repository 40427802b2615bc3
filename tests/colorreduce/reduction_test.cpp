/*
 * Tests the reduction of a bitmap to 8-bit indexes and a color table, for a whole picture through
 * ReduceToPalette and for strips of rows through TRowReduction. The usual path is that Load turns
 * a pixel list into a source bitmap, the reduction runs, and Indexes and ExpectColorTable compare
 * the outcome with values worked out by hand, read from a file or mapped again pixel by pixel.
 * PaletteAccount watches the global palette counts meanwhile. The cached lookup answers by the
 * first color met for a key, so expected indexes depend on the scan order, which changes direction
 * from row to row.
 */
#include "colorreduce/reduction.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "colorreduce/color_lookup.h"
#include "colorreduce/dither_engine.h"
#include "colorreduce/fixed_palettes.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/stream.h"
#include "support/bmp_fixtures.h"
#include "support/test_paths.h"

namespace {

struct Rgb {
  int r, g, b;
  // Lets gtest compare whole colors at once.
  bool operator==(const Rgb&) const = default;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of Rgb; a
// mismatch then prints as (r, g, b).
std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// Goes by way of an in-memory BMP, so the source comes through the bitmap's own loader. The list
// runs row by row from the top and should hold width * height colors.
void Load(TBitmap& bitmap, int width, int height, const std::vector<Rgb>& pixels) {
  std::vector<uint32_t> colors;
  // Packs a color as 0xRRGGBB: {1, 2, 3} becomes 0x010203. A channel outside 0 to 255 would spill
  // into its neighbor.
  for (const Rgb& c : pixels) colors.push_back(static_cast<uint32_t>(c.r << 16 | c.g << 8 | c.b));
  TMemoryStream stream(testing_support::MakeBmp24(width, height, colors));
  bitmap.LoadFromStream(stream);
}

// Reads one byte per pixel, so it fits 8-bit bitmaps only. The result runs left to right on each
// row, whichever way the reduction scanned it.
std::vector<int> Indexes(const TBitmap& bitmap) {
  std::vector<int> out;
  for (int y = 0; y < bitmap.Height(); ++y)
    for (int x = 0; x < bitmap.Width(); ++x) out.push_back(bitmap.ScanLine(y)[x]);
  return out;
}

// The 256-entry table the DIB writer gives for a palette: its colors, then
// zero entries.
void ExpectColorTable(const TBitmap& bitmap, const std::vector<Rgb>& palette) {
  const std::vector<RGBQUAD>& table = bitmap.ColorTable();
  // Comes first because the loop reads 256 entries. A fatal failure ends only this helper; the
  // calling test goes on.
  ASSERT_EQ(table.size(), 256u);
  for (size_t i = 0; i < 256; ++i) {
    const Rgb want = i < palette.size() ? palette[i] : Rgb{0, 0, 0};
    ASSERT_EQ((Rgb{table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue}), want) << "entry " << i;
  }
}

// Builds the 6 x 6 x 6 cube with blue changing fastest: index = 36 * r + 6 * g + b for steps 0 to
// 5 of 51. Index 86 has steps 2, 2, 2 and so is (102, 102, 102).
std::vector<Rgb> WebSafe() {
  std::vector<Rgb> out;
  for (int i = 0; i < 216; ++i) out.push_back({51 * (i / 36), 51 * (i / 6 % 6), 51 * (i % 6)});
  return out;
}

// Checks that a reduction leaks no palette and releases none twice.
class PaletteAccount {
 public:
  // Declare it ahead of the bitmaps and handles of a scope: locals die in reverse order, so their
  // palettes are gone before the destructor counts. Palettes made earlier are in the starting
  // count and have to outlive the account.
  PaletteAccount() : live_(LivePaletteCount()), bad_(BadPaletteReleaseCount()) {}
  ~PaletteAccount() {
    EXPECT_EQ(LivePaletteCount(), live_);
    EXPECT_EQ(BadPaletteReleaseCount(), bad_);
    // The stock palette is shared, so a reduction that maps onto it must not delete it.
    EXPECT_TRUE(IsLivePalette(GetStockPalette()));
  }

 private:
  size_t live_, bad_;
};

}  // namespace

TEST(ReduceToPalette, WebSafeClosestByDefault) {
  PaletteAccount account;
  TBitmap source;
  Load(source, 2, 2, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {128, 128, 128}});
  auto result = ReduceToPalette(source, prWebSafe, dkClosest, nullptr, 8);
  ASSERT_EQ(result->Width(), 2);
  ASSERT_EQ(result->Height(), 2);
  EXPECT_EQ(result->PixelFormat(), pf8bit);
  // By the cube formula: 36 * 5 = 180, 6 * 5 = 30, 5, and 36 * 2 + 6 * 2 + 2 = 86. Gray 128 goes
  // to step 2 (102) although 153 is nearer by one.
  EXPECT_EQ(Indexes(*result), (std::vector<int>{180, 30, 5, 86}));
  ExpectColorTable(*result, WebSafe());
  EXPECT_EQ(source.PixelFormat(), pf24bit);
}

TEST(ReduceToPalette, WebSafeStepEdges) {
  TBitmap source;
  // A channel passes from step 0 to step 1 between 47 and 48, not at the midpoint 25.5. So 48 in
  // all channels gives 36 + 6 + 1 = 43, and (47, 48, 255) gives 0 + 6 + 5 = 11: the channels step
  // independently.
  Load(source, 3, 1, {{47, 47, 47}, {48, 48, 48}, {47, 48, 255}});
  auto result = ReduceToPalette(source, prWebSafe, dkClosest, nullptr, 8);
  EXPECT_EQ(Indexes(*result), (std::vector<int>{0, 43, 11}));
}

TEST(ReduceToPalette, KeepCopiesTo24BitAndLeavesSourceAlone) {
  PaletteAccount account;
  TBitmap source;
  // The indexes 1, 0 put white first, so a copy that skipped the color table would show.
  TMemoryStream stream(testing_support::MakeBmp8(2, 1, {0x102030, 0xFFFFFF}, {1, 0}));
  source.LoadFromStream(stream);
  {
    auto result = ReduceToPalette(source, prKeep, dkFloydSteinberg, nullptr, 8);
    EXPECT_EQ(result->PixelFormat(), pf24bit);
    EXPECT_EQ(result->PixelColor(0, 0), clWhite);
    EXPECT_EQ(result->PixelColor(1, 0), RGB(0x10, 0x20, 0x30));
    EXPECT_EQ(source.PixelFormat(), pf8bit);
  }
  // A real reduction, unlike prKeep, turns the 8-bit source to 24 bits in place; a caller that
  // needs the old format has to keep a copy.
  auto reduced = ReduceToPalette(source, prGrayRamp, dkClosest, nullptr, 8);
  EXPECT_EQ(source.PixelFormat(), pf24bit);
}

TEST(ReduceToPalette, GivesUpQuietlyWithAnEmptyBitmap) {
  struct Case {
    const char* name;
    int method, dither;
  };
  // Method and dither are held as int and cast at the call, so that unusual values can be tried.
  // The prOctree case also shows that a palette built from the picture is released when the dither
  // kind is then refused.
  const Case cases[] = {
      {"method 11", 11, dkClosest},
      {"method 255", 255, dkFloydSteinberg},
      {"dither kind 7", prWebSafe, 7},
      {"dither kind 7 after a palette of its own", prOctree, 7},
      {"custom without a palette", prCustom, dkClosest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PaletteAccount account;
    TBitmap source;
    Load(source, 2, 1, {{1, 2, 3}, {4, 5, 6}});
    std::unique_ptr<TBitmap> result;
    EXPECT_NO_THROW(result = ReduceToPalette(source, static_cast<TPaletteReduction>(c.method),
                                             static_cast<TDitherKind>(c.dither), nullptr, 8));
    // Failure is not signaled by null: callers have to ask Empty().
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->Empty());
    EXPECT_EQ(source.PixelFormat(), pf24bit);
  }
}

TEST(ReduceToPalette, CustomPaletteIsCopiedNotTaken) {
  PaletteAccount account;
  const PALETTEENTRY entries[] = {{0, 0, 0, 0}, {250, 250, 250, 0}};
  PaletteHandle custom(CreatePalette(PALETTE_VERSION, 2, entries));
  TBitmap source;
  Load(source, 2, 1, {{200, 210, 220}, {30, 20, 10}});
  auto result = ReduceToPalette(source, prCustom, dkClosest, custom.get(), 8);
  // The light pixel is nearer to 250 (off by 50, 40 and 30), the dark one nearer to 0.
  EXPECT_EQ(Indexes(*result), (std::vector<int>{1, 0}));
  ExpectColorTable(*result, {{0, 0, 0}, {250, 250, 250}});
  // The handle still belongs to the caller, whose PaletteHandle releases it at the end of the
  // test.
  EXPECT_TRUE(IsLivePalette(custom.get()));
}

TEST(ReduceToPalette, SecondRowScansRightToLeft) {
  // Palette (0, 0, 0), (20, 0, 0): (9, 0, 0) and (15, 0, 0) share a cache
  // key. In the second row (15, 0, 0) is met first, so both get entry 1;
  // a left-to-right scan would have given both entry 0.
  const PALETTEENTRY entries[] = {{0, 0, 0, 0}, {20, 0, 0, 0}};
  PaletteHandle custom(CreatePalette(PALETTE_VERSION, 2, entries));
  TBitmap source;
  // Taken alone, 9 is nearer to 0 (9 against 11) and 15 nearer to 20 (5 against 15), so index 1
  // for the 9 can come only from the answer cached for 15.
  Load(source, 2, 2, {{0, 0, 0}, {0, 0, 0}, {9, 0, 0}, {15, 0, 0}});
  auto result = ReduceToPalette(source, prCustom, dkClosest, custom.get(), 8);
  EXPECT_EQ(Indexes(*result), (std::vector<int>{0, 0, 1, 1}));
  // In the first row the order is left to right: entry 0 for both.
  TBitmap first;
  Load(first, 2, 1, {{9, 0, 0}, {15, 0, 0}});
  EXPECT_EQ(Indexes(*ReduceToPalette(first, prCustom, dkClosest, custom.get(), 8)), (std::vector<int>{0, 0}));
}

TEST(ReduceToPalette, FixedPalettesAndTheirTables) {
  struct Case {
    const char* name;
    TPaletteReduction method;
    std::vector<int> indexes;
    std::vector<Rgb> table;
  };
  // The third color has unequal channels, which tells weighted gray from a plain average: the
  // weights give 121, the average would be 120.
  const std::vector<Rgb> pixels = {{0, 0, 0}, {255, 255, 255}, {130, 120, 110}, {250, 0, 0}};
  std::vector<Rgb> ramp;
  for (int i = 0; i < 256; ++i) ramp.push_back({i, i, i});
  // The gray weights 77, 150 and 29 add up to 256, so white stays 255 after the shift by 8.
  const Case cases[] = {
      {"black and white", prBlackWhite, {0, 1, 0, 0}, {{0, 0, 0}, {255, 255, 255}}},
      // (77 * 130 + 150 * 120 + 29 * 110) >> 8 = 121; 77 * 250 >> 8 = 75.
      {"gray ramp", prGrayRamp, {0, 255, 121, 75}, ramp},
      // Sums of differences: (130, 120, 110) is 30 from 128 and 222 from 0;
      // (250, 0, 0) is 250 from 0 and 262 from 128 (the first key seen).
      {"system grays", prSystemGray, {0, 3, 1, 0}, {{0, 0, 0}, {128, 128, 128}, {192, 192, 192}, {255, 255, 255}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PaletteAccount account;
    TBitmap source;
    Load(source, 4, 1, pixels);
    auto result = ReduceToPalette(source, c.method, dkClosest, nullptr, 8);
    EXPECT_EQ(Indexes(*result), c.indexes);
    ExpectColorTable(*result, c.table);
  }
}

TEST(ReduceToPalette, StockPaletteForSystem20) {
  PaletteAccount account;
  TBitmap source;
  Load(source, 3, 1, {{255, 0, 0}, {0, 0, 0}, {190, 190, 190}});
  auto result = ReduceToPalette(source, prSystem20, dkClosest, nullptr, 8);
  // The expected table is read from the stock palette itself, so the test does not depend on the
  // order of its 20 colors.
  std::vector<PALETTEENTRY> stock(20);
  GetPaletteEntries(GetStockPalette(), 0, 20, stock.data());
  std::vector<Rgb> table;
  for (const PALETTEENTRY& e : stock) table.push_back({e.peRed, e.peGreen, e.peBlue});
  ExpectColorTable(*result, table);
  const std::vector<int> got = Indexes(*result);
  // For the same reason each pixel is followed through the table to its color instead of comparing
  // index numbers.
  for (int i = 0; i < 3; ++i) {
    const RGBQUAD& q = result->ColorTable()[static_cast<size_t>(got[static_cast<size_t>(i)])];
    EXPECT_EQ(result->PixelColor(i, 0), RGB(q.rgbRed, q.rgbGreen, q.rgbBlue));
  }
  EXPECT_EQ(table[static_cast<size_t>(got[0])], (Rgb{255, 0, 0}));
  EXPECT_EQ(table[static_cast<size_t>(got[1])], (Rgb{0, 0, 0}));
  // (190, 190, 190) takes the palette's light gray, off by 2 in each channel.
  EXPECT_EQ(table[static_cast<size_t>(got[2])], (Rgb{192, 192, 192}));
}

TEST(ReduceToPalette, OctreeColorCountFromBits) {
  // Eight colors, one under each child of the root. Merging only joins
  // siblings, so room for fewer than 8 merges the root itself: one color.
  // The count is 2^bits with the shift taken modulo 32, and at most 256.
  TBitmap source;
  std::vector<Rgb> pixels;
  // Bit 2 of i sets red, bit 1 green and bit 0 blue, so i = 5 gives (255, 0, 255). The palette
  // comes out in this same order, hence the expected indexes 0 to 7.
  for (int i = 0; i < 8; ++i) pixels.push_back({i & 4 ? 255 : 0, i & 2 ? 255 : 0, i & 1 ? 255 : 0});
  struct Case {
    int bits;
    size_t colors;
  };
  // 35 and 40 wrap to shifts of 3 and 8, and -1 to 31, whose count is capped at 256. Bits 2 leaves
  // room for 4 colors, too few for the 8 siblings, so they collapse into one.
  for (const Case& c : {Case{3, 8}, Case{8, 8}, Case{2, 1}, Case{35, 8}, Case{40, 8}, Case{-1, 8}, Case{0, 1}}) {
    SCOPED_TRACE(c.bits);
    PaletteAccount account;
    Load(source, 8, 1, pixels);
    auto result = ReduceToPalette(source, prOctree, dkClosest, nullptr, c.bits);
    ASSERT_FALSE(result->Empty());
    const std::vector<int> got = Indexes(*result);
    if (c.colors == 8) {
      EXPECT_EQ(got, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
      ExpectColorTable(*result, pixels);
    } else {
      EXPECT_EQ(got, std::vector<int>(8, 0));
      // (4 * 255) div 8 = 127 for each channel.
      ExpectColorTable(*result, {{127, 127, 127}});
    }
  }
}

TEST(ReduceToPalette, EmptySourceFailsInTheWriter) {
  PaletteAccount account;
  TBitmap source;
  // Unlike the requests that end in an empty result, a source without pixels throws, and the
  // account still has to balance after the unwinding. The second call repeats this with a method
  // that builds its palette from the picture.
  EXPECT_THAT([&] { ReduceToPalette(source, prWebSafe, dkClosest, nullptr, 8); },
              testing::ThrowsMessage<GIFException>(testing::StrEq("Invalid image dimensions")));
  EXPECT_THAT([&] { ReduceToPalette(source, prOctreeSystem, dkStucki, nullptr, 8); },
              testing::ThrowsMessage<GIFException>(testing::StrEq("Invalid image dimensions")));
}

// Every method and dither kind on small pictures, against the tables that
// tests/data/colorreduce/reference_model.py computes from the rules alone.
TEST(ReduceToPalette, AgreesWithReferenceTables) {
  // A "picture" line holds name, width, height and then r,g,b words. A "case" line holds picture,
  // method, kind and bits, and two lines follow it with the palette and the indexes. Lines with
  // another first word are skipped. A picture has to stand before the cases that name it.
  std::ifstream file(testing_support::TestDataPath("colorreduce/reference_reductions.txt"));
  ASSERT_TRUE(file) << "reference_reductions.txt missing";
  // The names are looked up with at(), which throws on an unknown one, so a misspelled case fails
  // instead of being passed over.
  const std::map<std::string, TPaletteReduction> methods = {
      {"system20", prSystem20},     {"halftone", prHalftone},         {"systemgray", prSystemGray},
      {"blackwhite", prBlackWhite}, {"grayramp", prGrayRamp},         {"websafe", prWebSafe},
      {"octree", prOctree},         {"octreesystem", prOctreeSystem}, {"custom", prCustom}};
  const std::map<std::string, TDitherKind> kinds = {
      {"closest", dkClosest}, {"floyd", dkFloydSteinberg},  {"stucki", dkStucki}, {"sierra", dkSierra},
      {"jajuni", dkJaJuNi},   {"stevearche", dkSteveArche}, {"burkes", dkBurkes}};
  // These entries must agree with the custom palette behind the reference tables. The handle is
  // passed with each method, which also shows that the others ignore it.
  const PALETTEENTRY customEntries[] = {
      {0, 0, 0, 0}, {20, 0, 0, 0}, {250, 250, 250, 0}, {40, 80, 160, 0}, {200, 30, 30, 0}};
  PaletteHandle custom(CreatePalette(PALETTE_VERSION, 5, customEntries));

  struct Picture {
    int width = 0, height = 0;
    std::vector<Rgb> pixels;
  };
  std::map<std::string, Picture> pictures;
  auto parseRgb = [](const std::string& word) {
    Rgb c{};
    char comma;
    std::istringstream(word) >> c.r >> comma >> c.g >> comma >> c.b;
    return c;
  };
  std::string line;
  int cases = 0;
  while (std::getline(file, line)) {
    std::istringstream in(line);
    std::string tag;
    in >> tag;
    if (tag == "picture") {
      std::string name, word;
      Picture p;
      in >> name >> p.width >> p.height;
      while (in >> word) p.pixels.push_back(parseRgb(word));
      pictures[name] = p;
    } else if (tag == "case") {
      std::string picture, method, kind, paletteLine, indexLine, word;
      // Stays 8 when the case line ends after the dither kind.
      int bits = 8;
      in >> picture >> method >> kind >> bits;
      ASSERT_TRUE(std::getline(file, paletteLine));
      ASSERT_TRUE(std::getline(file, indexLine));
      std::vector<Rgb> palette;
      // The values begin at the ninth character, here and in the index line; substr throws if a
      // line is shorter than 8.
      std::istringstream pin(paletteLine.substr(8));
      while (pin >> word) palette.push_back(parseRgb(word));
      std::vector<int> indexes;
      std::istringstream iin(indexLine.substr(8));
      for (int i; iin >> i;) indexes.push_back(i);

      SCOPED_TRACE(line);
      // Starts after the shared custom handle was made, which is thus in the starting count, and
      // inside the case, so a leak is reported with the line named by the trace.
      PaletteAccount account;
      const Picture& p = pictures.at(picture);
      TBitmap source;
      Load(source, p.width, p.height, p.pixels);
      auto result = ReduceToPalette(source, methods.at(method), kinds.at(kind), custom.get(), bits);
      ASSERT_EQ(result->Width(), p.width);
      ExpectColorTable(*result, palette);
      EXPECT_EQ(Indexes(*result), indexes);
      ++cases;
    }
  }
  // Without this, a file that opens but holds no case would let the test pass with nothing
  // checked.
  EXPECT_GT(cases, 0);
}

TEST(ReduceToPalette, EveryDitherKindOnTinyPictures) {
  // Rows of one or two pixels put every kernel's spare entries to work.
  struct Size {
    int width, height;
  };
  for (const Size size : {Size{1, 1}, Size{1, 5}, Size{2, 1}, Size{2, 7}, Size{3, 3}}) {
    std::vector<Rgb> pixels;
    // Pixel 1 is (97, 41, 254), for example: colors off the web-safe steps, which leave an error
    // to spread.
    for (int i = 0; i < size.width * size.height; ++i)
      pixels.push_back({(i * 97) % 256, (i * 41) % 256, 255 - i % 256});
    // Relies on the dither kinds having consecutive values from dkClosest to dkBurkes.
    for (int kind = dkClosest; kind <= dkBurkes; ++kind) {
      SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << ", dither kind " << kind);
      PaletteAccount account;
      TBitmap source;
      Load(source, size.width, size.height, pixels);
      auto result = ReduceToPalette(source, prWebSafe, static_cast<TDitherKind>(kind), nullptr, 8);
      ASSERT_EQ(result->Width(), size.width);
      ASSERT_EQ(result->Height(), size.height);
      // A web-safe color has an index below 216; a higher one would point into the zero padding of
      // the table.
      for (int index : Indexes(*result)) EXPECT_LT(index, 216);
    }
  }
}

TEST(ReduceToPalette, ClosestColorsOfBigPicturesOverTheCoresAreThoseOfTheSerpentineScan) {
  // Over a million pixels of noise, odd sizes: the rows go to several
  // threads, and every key of the cached lookup meets many colors, first on
  // rows of either direction.
  const int width = 1027, height = 1031;
  // 1027 pixels take 3081 bytes, padded to 3084, so rows have to be addressed by this stride and
  // not by 3 * width.
  const uint32_t rowBytes = BytesPerScanline(width, 24);
  std::vector<uint8_t> rows(size_t{rowBytes} * height);
  // The fixed seed and unsigned wrapping give the same noise on each run. The byte comes from the
  // top of the state because the low bits of such a generator repeat after short periods.
  uint32_t state = 2024;
  for (uint8_t& byte : rows) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<uint8_t>(state >> 24);
  }
  // Red differs in each of the 37 entries (0, 7, up to 252), so no two are equal; green falls only
  // to 75, and blue wraps at 256.
  std::vector<PALETTEENTRY> odd;
  for (int i = 0; i < 37; ++i) {
    odd.push_back(
        {static_cast<uint8_t>(i * 7), static_cast<uint8_t>(255 - i * 5), static_cast<uint8_t>(i * i % 256), 0});
  }
  PaletteHandle custom(CreatePalette(PALETTE_VERSION, static_cast<uint16_t>(odd.size()), odd.data()));
  PaletteHandle halftone(CreateScreenHalftonePalette());
  PaletteHandle gray(CreateSystemGrayPalette());
  // Pairs a method with the lookup that should answer for it. This lookup is not the one the
  // reduction uses, so the caches of the two runs cannot mix.
  struct Case {
    TPaletteReduction method;
    std::unique_ptr<TColorLookup> lookup;
  };
  Case cases[] = {
      {prSystem20, std::make_unique<TFastColorLookup>(GetStockPalette())},
      {prHalftone, std::make_unique<TFastColorLookup>(halftone.get())},
      {prSystemGray, std::make_unique<TFastColorLookup>(gray.get())},
      {prCustom, std::make_unique<TFastColorLookup>(custom.get())},
      {prBlackWhite, std::make_unique<TMonochromeLookup>(nullptr)},
      {prGrayRamp, std::make_unique<TGrayScaleLookup>(nullptr)},
      {prWebSafe, std::make_unique<TNetscapeColorLookup>(nullptr)},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.method));
    TBitmap source;
    source.Reset(width, height, pf24bit, rows, {}, bmDIB);
    std::unique_ptr<TBitmap> result = ReduceToPalette(source, c.method, dkClosest, custom.get(), 8);
    ASSERT_EQ(result->PixelFormat(), pf8bit);
    // One pixel at a time through the plain mapper, in its own order.
    TDitherEngine engine(width, *c.lookup);
    // MapPixel writes the mapped color here; only the returned index is needed.
    uint8_t r, g, b;
    for (int y = 0; y < height; ++y) {
      const uint8_t* row = rows.data() + size_t{rowBytes} * y;
      const uint8_t* got = result->ScanLine(y);
      // The engine chooses the column and MapPixel moves it on. Both bounds are tested because a
      // row ends at width when scanned to the right and below 0 when scanned to the left.
      for (int x = engine.CurrentColumn(); x >= 0 && x < width; x = engine.CurrentColumn()) {
        const uint8_t* p = row + 3 * x;
        // The row holds blue, green, red, while MapPixel takes red first.
        const uint8_t expected = engine.MapPixel(p[2], p[1], p[0], r, g, b);
        ASSERT_EQ(got[x], expected) << x << "," << y;
      }
      // Turns the scan round; without it the column would stay outside the picture and no later
      // row would be compared.
      engine.StartNextRow();
    }
  }
}

TEST(TRowReduction, MapsPixelByPixelOntoFixedAndOctreePalettesOnly) {
  const PALETTEENTRY entries[] = {{0, 0, 0, 0}, {20, 0, 0, 0}};
  PaletteHandle custom(CreatePalette(PALETTE_VERSION, 2, entries));
  for (TPaletteReduction method :
       {prSystem20, prHalftone, prSystemGray, prBlackWhite, prGrayRamp, prWebSafe, prOctree, prOctreeSystem}) {
    EXPECT_TRUE(TRowReduction::Maps(method, dkClosest)) << int(method);
    EXPECT_FALSE(TRowReduction::Maps(method, dkFloydSteinberg)) << int(method);
    EXPECT_FALSE(TRowReduction::Maps(method, dkBurkes)) << int(method);
  }
  EXPECT_TRUE(TRowReduction::Maps(prCustom, dkClosest, custom.get()));
  // Without the palette there is nothing to map onto, so the method accepted just above is
  // refused.
  EXPECT_FALSE(TRowReduction::Maps(prCustom, dkClosest));
  EXPECT_FALSE(TRowReduction::Maps(prKeep, dkClosest));
  EXPECT_FALSE(TRowReduction::Maps(prBest, dkClosest));
}

// Rows handed over in strips of any height give the indexes and the table
// of the whole picture's reduction: the serpentine scan goes on across the
// strips (a key's first color, which the cached lookup answers for all its
// colors, differs between the two directions), and the octree's palette
// comes from a pass over every row first.
TEST(TRowReduction, StripsGiveTheWholePicturesReduction) {
  struct Method {
    TPaletteReduction method;
    int bits;
  };
  // prOctree runs with room for 256, 8 and 2 colors, so strips are compared under light and heavy
  // merging.
  const Method methods[] = {{prSystem20, 8}, {prHalftone, 8},     {prSystemGray, 8}, {prBlackWhite, 8},
                            {prGrayRamp, 8}, {prWebSafe, 8},      {prOctree, 8},     {prOctree, 3},
                            {prOctree, 1},   {prOctreeSystem, 8}, {prCustom, 8}};
  // (9, 0, 0) and (15, 0, 0) share a key; on row 1 (15, 0, 0) comes first.
  const PALETTEENTRY entries[] = {{0, 0, 0, 0}, {20, 0, 0, 0}, {90, 200, 30, 0}, {255, 255, 255, 0}};
  PaletteHandle custom(CreatePalette(PALETTE_VERSION, 4, entries));
  struct Picture {
    int width, height;
    std::vector<uint8_t> rows;  // 24-bit rows, top row first
  };
  std::vector<Picture> pictures;
  // Stores a picture as padded rows, blue byte first. The color function is called once per pixel,
  // row by row from the left; that order matters to noise, which draws on a running state.
  const auto add = [&](int width, int height, const std::function<uint32_t(int, int)>& color) {
    Picture p{width, height, std::vector<uint8_t>(size_t{BytesPerScanline(width, 24)} * height, 0)};
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const uint32_t c = color(x, y);
        uint8_t* pixel = p.rows.data() + size_t{BytesPerScanline(width, 24)} * y + 3 * x;
        pixel[0] = static_cast<uint8_t>(c), pixel[1] = static_cast<uint8_t>(c >> 8),
        pixel[2] = static_cast<uint8_t>(c >> 16);
      }
    pictures.push_back(std::move(p));
  };
  // This crafted picture has to be added first, as the end of the test takes it by pictures[0].
  add(2, 2, [](int x, int y) { return y == 0 ? 0u : x == 0 ? 0x090000u : 0x0F0000u; });
  add(1, 1, [](int, int) { return 0x336699u; });
  uint32_t state = 7;
  // Two pixels in five are noise, the others a slow ramp that gains (3, 2, 1) every 9 columns. The
  // state moves on for the ramp pixels too, and the second noisy picture goes on where the first
  // stopped.
  const auto noise = [&](int x, int y) {
    state = state * 1664525u + 1013904223u;
    return (x + y) % 5 < 2 ? (state >> 8) & 0xFFFFFFu : 0x204060u + static_cast<uint32_t>(x / 9 * 0x030201);
  };
  add(37, 70, noise);
  add(130, 67, noise);
  for (const Method& m : methods) {
    for (const Picture& p : pictures) {
      TBitmap source;
      source.Reset(p.width, p.height, pf24bit, p.rows, {}, bmDIB);
      const std::unique_ptr<TBitmap> whole = ReduceToPalette(source, m.method, dkClosest, custom.get(), m.bits);
      for (int strip : {1, 7, 64}) {
        SCOPED_TRACE(testing::Message() << "method " << int(m.method) << " bits " << m.bits << ", " << p.width << " x "
                                        << p.height << ", strips of " << strip);
        PaletteAccount account;
        // Collects the row counts of the progress calls. It is declared before the reduction
        // because the callback holds a reference to it.
        std::vector<int> told;
        TRowReduction reduction(m.method, dkClosest, custom.get(), m.bits, p.width, p.height,
                                [&](TReductionStep step, int rows, int height) {
                                  // Just this step is accepted, so a report from the mapping pass
                                  // would fail the test.
                                  EXPECT_EQ(step, rsBuildingPalette);
                                  EXPECT_EQ(height, p.height);
                                  told.push_back(rows);
                                });
        const uint32_t stride = BytesPerScanline(p.width, 24);
        // One byte per pixel without row padding, the layout Indexes gives for the whole picture.
        std::vector<uint8_t> indexes(static_cast<size_t>(p.width) * p.height);
        // Pass 0 feeds all rows to AddRows and has to be complete before the first MapRows.
        // Methods that build no palette start at pass 1.
        for (int pass = reduction.BuildsPalette() ? 0 : 1; pass < 2; ++pass) {
          for (int first = 0; first < p.height; first += strip) {
            std::vector<const uint8_t*> rows;
            std::vector<uint8_t*> dests;
            // The last strip is cut at the picture's end: 67 rows in strips of 64 leave one of 3.
            for (int y = first; y < std::min(first + strip, p.height); ++y) {
              rows.push_back(p.rows.data() + size_t{stride} * y);
              dests.push_back(indexes.data() + static_cast<size_t>(p.width) * y);
            }
            if (pass == 0) {
              reduction.AddRows(rows);
            } else {
              reduction.MapRows(rows, dests);
            }
          }
        }
        EXPECT_EQ(reduction.BuildsPalette(), m.method == prOctree || m.method == prOctreeSystem);
        if (reduction.BuildsPalette()) {
          ASSERT_FALSE(told.empty());
          // Reports run from 0 rows to the full height, whatever the strip size.
          EXPECT_EQ(told.front(), 0);
          EXPECT_EQ(told.back(), p.height);
        } else {
          EXPECT_TRUE(told.empty());
        }
        EXPECT_EQ(Indexes(*whole), std::vector<int>(indexes.begin(), indexes.end()));
        const std::vector<RGBQUAD>& table = reduction.Table();
        ASSERT_EQ(table.size(), whole->ColorTable().size());
        for (size_t i = 0; i < table.size(); ++i) {
          const RGBQUAD& want = whole->ColorTable()[i];
          ASSERT_EQ((Rgb{table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue}),
                    (Rgb{want.rgbRed, want.rgbGreen, want.rgbBlue}))
              << "entry " << i;
        }
      }
    }
  }
  // The crafted picture does meet the right-to-left row: both of its pixels
  // take entry 1, which a scan of that row to the right would not give.
  TBitmap serpentine;
  serpentine.Reset(2, 2, pf24bit, pictures[0].rows, {}, bmDIB);
  EXPECT_EQ(Indexes(*ReduceToPalette(serpentine, prCustom, dkClosest, custom.get(), 8)),
            (std::vector<int>{0, 0, 1, 1}));
}
