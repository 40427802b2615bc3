#include "colorreduce/ditherers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using Grid = std::vector<std::vector<int>>;

namespace {

// Maps every color to itself, except the marker gray, which becomes black:
// one pixel with a known error, and no other pixel adds any.
class OneErrorLookup : public TColorLookup {
 public:
  explicit OneErrorLookup(int marker) : TColorLookup(nullptr), marker_(marker) { colorCount_ = 256; }
  uint8_t MapColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g, uint8_t& b) override {
    seen.push_back(red);
    if (red == marker_) {
      r = g = b = 0;
      return 0;
    }
    r = red, g = green, b = blue;
    return 1;
  }
  std::vector<int> seen;  // the corrected red of every call

 private:
  int marker_;
};

// Records what it is asked and answers as the wrapped lookup does.
class RecordingLookup : public TColorLookup {
 public:
  explicit RecordingLookup(TColorLookup& inner) : TColorLookup(nullptr), inner_(inner) {
    colorCount_ = inner.ColorCount();
  }
  uint8_t MapColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g, uint8_t& b) override {
    seen.push_back(red);
    return inner_.MapColor(red, green, blue, r, g, b);
  }
  std::vector<int> seen;

 private:
  TColorLookup& inner_;
};

// Drives the mapper over a gray picture as the reduction loop does. Returns
// the indexes; corrected[y][x] receives what the lookup saw for pixel (x, y).
Grid Drive(TDitherEngine& mapper, const Grid& gray, std::vector<int>& seen, Grid* corrected = nullptr) {
  Grid indexes(gray.size(), std::vector<int>(gray[0].size(), -1));
  if (corrected) *corrected = Grid(gray.size(), std::vector<int>(gray[0].size(), -1));
  for (size_t y = 0; y < gray.size(); ++y) {
    while (mapper.CurrentColumn() >= 0 && mapper.CurrentColumn() < mapper.RowWidth()) {
      const auto x = static_cast<size_t>(mapper.CurrentColumn());
      const auto v = static_cast<uint8_t>(gray[y][x]);
      uint8_t r, g, b;
      const size_t before = seen.size();
      indexes[y][x] = mapper.MapPixel(v, v, v, r, g, b);
      if (corrected && seen.size() > before) (*corrected)[y][x] = seen.back();
    }
    mapper.StartNextRow();
  }
  return indexes;
}

Grid Zeros(int width, int height) {
  return Grid(static_cast<size_t>(height), std::vector<int>(static_cast<size_t>(width)));
}

struct KernelCase {
  const char* name;
  DitherEngineFactory create;
  int divisor;
  int row, column;  // of the one pixel with an error (of divisor)
  Grid received;    // what every other pixel gets: the kernel's weights
};

std::string Show(const Grid& g) {
  std::string s;
  for (const auto& row : g) {
    for (int v : row) s += std::to_string(v) + " ";
    s += "\n";
  }
  return s;
}

}  // namespace

TEST(TDitherEngine, SerpentineColumnsAndPlainLookup) {
  TMonochromeLookup lookup(nullptr);
  TDitherEngine engine(3, lookup);
  EXPECT_EQ(engine.ScanStep(), 1);
  EXPECT_EQ(engine.CurrentColumn(), 0);
  EXPECT_EQ(engine.RowWidth(), 3);
  EXPECT_EQ(&engine.PaletteLookup(), &lookup);
  std::vector<int> columns;
  for (int row = 0; row < 3; ++row) {
    while (engine.CurrentColumn() >= 0 && engine.CurrentColumn() < 3) {
      columns.push_back(engine.CurrentColumn());
      uint8_t r, g, b;
      EXPECT_EQ(engine.MapPixel(128, 128, 128, r, g, b), 1);
      EXPECT_EQ(r, 255);
    }
    EXPECT_EQ(engine.CurrentColumn(), row % 2 == 0 ? 3 : -1);
    engine.StartNextRow();
    EXPECT_EQ(engine.ScanStep(), row % 2 == 0 ? -1 : 1);
  }
  EXPECT_EQ(columns, (std::vector<int>{0, 1, 2, 2, 1, 0, 0, 1, 2}));
  engine.StepColumn();
  EXPECT_EQ(engine.CurrentColumn(), 1);
}

TEST(TDitherEngine, FactoryGivesEveryKindOneSignature) {
  TNetscapeColorLookup lookup(nullptr);
  const DitherEngineFactory factories[] = {
      CreateDitherEngine<TDitherEngine>,   CreateDitherEngine<TFloydSteinbergDitherer>,
      CreateDitherEngine<TStuckiDitherer>, CreateDitherEngine<TSierraDitherer>,
      CreateDitherEngine<TJaJuNiDitherer>, CreateDitherEngine<TSteveArcheDitherer>,
      CreateDitherEngine<TBurkesDitherer>};
  for (DitherEngineFactory create : factories) {
    std::unique_ptr<TDitherEngine> mapper = create(4, lookup);
    EXPECT_EQ(mapper->RowWidth(), 4);
    EXPECT_EQ(mapper->CurrentColumn(), 0);
    EXPECT_EQ(mapper->ScanStep(), 1);
  }
}

// One pixel's error spreads as the kernel says, mirrored on right-to-left
// rows; weights that fall beside the row go to spare entries and reach no
// pixel, neither at the far end nor in later rows.
TEST(T5by3Ditherer, KernelsSpreadOneError) {
  const KernelCase cases[] = {
      {"Stucki, left to right",
       CreateDitherEngine<TStuckiDitherer>,
       42,
       0,
       2,
       {{0, 0, 0, 8, 4}, {2, 4, 8, 4, 2}, {1, 2, 4, 2, 1}, {0, 0, 0, 0, 0}}},
      {"Stucki, right to left",
       CreateDitherEngine<TStuckiDitherer>,
       42,
       1,
       2,
       {{0, 0, 0, 0, 0}, {4, 8, 0, 0, 0}, {2, 4, 8, 4, 2}, {1, 2, 4, 2, 1}}},
      {"Stucki, left edge",
       CreateDitherEngine<TStuckiDitherer>,
       42,
       0,
       0,
       {{0, 8, 4, 0, 0}, {8, 4, 2, 0, 0}, {4, 2, 1, 0, 0}, {0, 0, 0, 0, 0}}},
      {"Stucki, right edge going left",
       CreateDitherEngine<TStuckiDitherer>,
       42,
       1,
       4,
       {{0, 0, 0, 0, 0}, {0, 0, 4, 8, 0}, {0, 0, 2, 4, 8}, {0, 0, 1, 2, 4}}},
      {"Sierra, left to right",
       CreateDitherEngine<TSierraDitherer>,
       32,
       0,
       2,
       {{0, 0, 0, 5, 3}, {2, 4, 5, 4, 2}, {0, 2, 3, 2, 0}, {0, 0, 0, 0, 0}}},
      {"Sierra, right to left",
       CreateDitherEngine<TSierraDitherer>,
       32,
       1,
       2,
       {{0, 0, 0, 0, 0}, {3, 5, 0, 0, 0}, {2, 4, 5, 4, 2}, {0, 2, 3, 2, 0}}},
      {"JaJuNi, left to right",
       CreateDitherEngine<TJaJuNiDitherer>,
       48,
       0,
       2,
       {{0, 0, 0, 7, 5}, {3, 5, 7, 5, 3}, {1, 3, 5, 3, 1}, {0, 0, 0, 0, 0}}},
      {"JaJuNi, right edge",
       CreateDitherEngine<TJaJuNiDitherer>,
       48,
       0,
       4,
       {{0, 0, 0, 0, 0}, {0, 0, 3, 5, 7}, {0, 0, 1, 3, 5}, {0, 0, 0, 0, 0}}},
      {"Burkes, left to right",
       CreateDitherEngine<TBurkesDitherer>,
       32,
       0,
       2,
       {{0, 0, 0, 8, 4}, {2, 4, 8, 4, 2}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}},
      {"Burkes, right to left",
       CreateDitherEngine<TBurkesDitherer>,
       32,
       1,
       2,
       {{0, 0, 0, 0, 0}, {4, 8, 0, 0, 0}, {2, 4, 8, 4, 2}, {0, 0, 0, 0, 0}}},
  };
  for (const KernelCase& c : cases) {
    SCOPED_TRACE(c.name);
    OneErrorLookup lookup(c.divisor);
    std::unique_ptr<TDitherEngine> mapper = c.create(5, lookup);
    Grid picture = Zeros(5, 4);
    picture[static_cast<size_t>(c.row)][static_cast<size_t>(c.column)] = c.divisor;
    Grid corrected;
    Drive(*mapper, picture, lookup.seen, &corrected);
    Grid want = c.received;
    want[static_cast<size_t>(c.row)][static_cast<size_t>(c.column)] = c.divisor;
    EXPECT_EQ(corrected, want) << Show(corrected);
  }
}

TEST(TSteveArcheDitherer, KernelSpreadsOverFourRows) {
  struct Case {
    const char* name;
    int row, column;
    Grid received;
  };
  const Case cases[] = {
      {"left to right",
       0,
       3,
       {{0, 0, 0, 0, 0, 32, 0},
        {12, 0, 26, 0, 30, 0, 16},
        {0, 12, 0, 26, 0, 12, 0},
        {5, 0, 12, 0, 12, 0, 5},
        {0, 0, 0, 0, 0, 0, 0}}},
      {"right to left",
       1,
       3,
       {{0, 0, 0, 0, 0, 0, 0},
        {0, 32, 0, 0, 0, 0, 0},
        {16, 0, 30, 0, 26, 0, 12},
        {0, 12, 0, 26, 0, 12, 0},
        {5, 0, 12, 0, 12, 0, 5}}},
      {"left edge",
       0,
       0,
       {{0, 0, 32, 0, 0, 0, 0},
        {0, 30, 0, 16, 0, 0, 0},
        {26, 0, 12, 0, 0, 0, 0},
        {0, 12, 0, 5, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OneErrorLookup lookup(200);
    TSteveArcheDitherer mapper(7, lookup);
    Grid picture = Zeros(7, 5);
    picture[static_cast<size_t>(c.row)][static_cast<size_t>(c.column)] = 200;
    Grid corrected;
    Drive(mapper, picture, lookup.seen, &corrected);
    Grid want = c.received;
    want[static_cast<size_t>(c.row)][static_cast<size_t>(c.column)] = 200;
    EXPECT_EQ(corrected, want) << Show(corrected);
  }
}

TEST(T5by3Ditherer, RoundsHalfUpAndTruncatesTowardZero) {
  // Stucki: an error of 10 gives the next pixel 8 * 10 = 80, and
  // (80 + 21) div 42 = 2. An error of -10 gives (-80 + 21) div 42 = -1, where
  // rounding down would give -2.
  struct Case {
    std::vector<int> row;
    int second;
  };
  for (const Case& c : {Case{{10, 100, 0}, 102}, Case{{245, 100, 0}, 99}}) {
    TMonochromeLookup mono(nullptr);
    RecordingLookup lookup(mono);
    TStuckiDitherer mapper(3, lookup);
    Drive(mapper, {c.row}, lookup.seen);
    ASSERT_EQ(lookup.seen.size(), 3u);
    EXPECT_EQ(lookup.seen[1], c.second);
  }
}

TEST(TFloydSteinbergDitherer, UniformGrayToBlackAndWhite) {
  TMonochromeLookup mono(nullptr);
  RecordingLookup lookup(mono);
  TFloydSteinbergDitherer mapper(6, lookup);
  Grid picture(1, std::vector<int>(6, 128));
  const Grid indexes = Drive(mapper, picture, lookup.seen);
  // 128 is white (error -127, carry -889); 128 + (-881 div 16) = 73 is black
  // (error 73, carry 511); 128 + 519 div 16 = 160 white (error -95); then
  // 128 + (-657 div 16) = 87.
  ASSERT_GE(lookup.seen.size(), 4u);
  EXPECT_EQ(std::vector<int>(lookup.seen.begin(), lookup.seen.begin() + 4), (std::vector<int>{128, 73, 160, 87}));
  EXPECT_EQ(indexes[0][0], 1);
  EXPECT_EQ(indexes[0][1], 0);
  EXPECT_EQ(indexes[0][2], 1);
  EXPECT_EQ(indexes[0][3], 0);
}

TEST(TFloydSteinbergDitherer, ClampsBeforeMapping) {
  struct Case {
    const char* name;
    std::vector<int> row;
    std::vector<int> seen;
  };
  const Case cases[] = {
      // 100 is black: error 100, carry 700; 250 + 708 div 16 = 294 clamps to
      // 255 (white, error 0), so the third pixel gets nothing.
      {"above 255", {100, 250, 60}, {100, 255, 60}},
      // 150 is white: error -105, carry -735; 5 + (-727 div 16) = -40 clamps
      // to 0 (black, error 0).
      {"below 0", {150, 5, 60}, {150, 0, 60}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMonochromeLookup mono(nullptr);
    RecordingLookup lookup(mono);
    TFloydSteinbergDitherer mapper(3, lookup);
    Drive(mapper, {c.row}, lookup.seen);
    EXPECT_EQ(lookup.seen, c.seen);
  }
}

TEST(TFloydSteinbergDitherer, ZeroErrorLeavesRowAndSumsAlone) {
  // Width 5, the only error (16) at column 1 of the first row. There the row
  // entry becomes 3 * 16 and the running sum below-previous 5 * 16; the carry
  // gives column 2 (0 + 120 div 16) = 7. No later pixel has an error, so
  // nothing shifts: the row end stores below-previous (80) at entry 5, which
  // the right-to-left row reads at column 3 (5 = 3 + 2): 88 div 16 = 5.
  // That row's end then overwrites entry 1 with its own below-previous, 0.
  OneErrorLookup lookup(16);
  TFloydSteinbergDitherer mapper(5, lookup);
  Grid picture = Zeros(5, 4);
  picture[0][1] = 16;
  Grid corrected;
  Drive(mapper, picture, lookup.seen, &corrected);
  EXPECT_EQ(corrected, (Grid{{0, 16, 7, 0, 0}, {0, 0, 0, 5, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}})) << Show(corrected);
}

TEST(TFloydSteinbergDitherer, EntryOutlivesPixelsWithoutError) {
  // Errors of 16 at columns 1 and 2 (9 + the carry 112 div 16 = 16). Column 2
  // stores below-previous + 3 * 16 = 80 + 48 = 128 at entry 2; the row end
  // stores 16 + 80 = 96 at entry 5. Going left, column 3 reads entry 5,
  // (96 + 8) div 16 = 6, and column 0 reads entry 2, (128 + 8) div 16 = 8.
  // No later pixel errs, so entry 2 is never rewritten and every following
  // row reads it again where its column lies (column 2 going right, column 0
  // going left); the row ends clear entries 1 and 5.
  OneErrorLookup lookup(16);
  TFloydSteinbergDitherer mapper(5, lookup);
  Grid picture = Zeros(5, 4);
  picture[0][1] = 16;
  picture[0][2] = 9;
  Grid corrected;
  Drive(mapper, picture, lookup.seen, &corrected);
  EXPECT_EQ(corrected, (Grid{{0, 16, 16, 7, 0}, {8, 0, 0, 6, 0}, {0, 0, 8, 0, 0}, {8, 0, 0, 0, 0}})) << Show(corrected);
}

TEST(TFloydSteinbergDitherer, SkippedColumnKeepsPositionAndCarry) {
  // Frame rendering skips transparent pixels with StepColumn: the column
  // moves, the error position and the carry do not.
  TMonochromeLookup mono(nullptr);
  RecordingLookup lookup(mono);
  TFloydSteinbergDitherer mapper(3, lookup);
  uint8_t r, g, b;
  mapper.MapPixel(100, 100, 100, r, g, b);  // black, error 100, carry 700
  mapper.StepColumn();
  EXPECT_EQ(mapper.CurrentColumn(), 2);
  mapper.MapPixel(0, 0, 0, r, g, b);  // (0 + 700 + 8) div 16 = 44
  EXPECT_EQ(lookup.seen, (std::vector<int>{100, 44}));
}

TEST(TDitherEngine, ExactPaletteColorsAreNeverCorrected) {
  // Web-safe colors only: every error is 0, so each mapper gives the plain
  // lookup's indexes and the lookup sees the input unchanged.
  const DitherEngineFactory factories[] = {
      CreateDitherEngine<TFloydSteinbergDitherer>, CreateDitherEngine<TStuckiDitherer>,
      CreateDitherEngine<TSierraDitherer>,         CreateDitherEngine<TJaJuNiDitherer>,
      CreateDitherEngine<TSteveArcheDitherer>,     CreateDitherEngine<TBurkesDitherer>};
  Grid picture = {{0, 51, 102, 153}, {204, 255, 0, 51}, {255, 255, 0, 0}};
  std::vector<int> flat;
  for (const auto& row : picture) flat.insert(flat.end(), row.begin(), row.end());
  TNetscapeColorLookup netscape(nullptr);
  for (DitherEngineFactory create : factories) {
    RecordingLookup lookup(netscape);
    std::unique_ptr<TDitherEngine> mapper = create(4, lookup);
    Grid corrected;
    const Grid indexes = Drive(*mapper, picture, lookup.seen, &corrected);
    EXPECT_EQ(corrected, picture);
    for (size_t y = 0; y < picture.size(); ++y)
      for (size_t x = 0; x < 4; ++x) EXPECT_EQ(indexes[y][x], 43 * picture[y][x] / 51);
  }
}

TEST(TDitherEngine, MapPixelOutsideTheRowMapsPlainly) {
  // Driven past the row end, a mapper maps the color as it is and leaves its
  // errors alone: the next row is the same as without the stray call.
  const DitherEngineFactory factories[] = {CreateDitherEngine<TFloydSteinbergDitherer>,
                                           CreateDitherEngine<TStuckiDitherer>, CreateDitherEngine<TSteveArcheDitherer>,
                                           CreateDitherEngine<TBurkesDitherer>};
  for (DitherEngineFactory create : factories) {
    TMonochromeLookup mono(nullptr);
    RecordingLookup lookup(mono);
    RecordingLookup plainLookup(mono);
    std::unique_ptr<TDitherEngine> mapper = create(2, lookup);
    std::unique_ptr<TDitherEngine> plain = create(2, plainLookup);
    uint8_t r, g, b;
    for (TDitherEngine* m : {mapper.get(), plain.get()}) {
      m->MapPixel(100, 100, 100, r, g, b);
      m->MapPixel(90, 90, 90, r, g, b);
    }
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(mapper->MapPixel(130, 130, 130, r, g, b), 1);  // 130 itself: white
      EXPECT_EQ(r, 255);
    }
    lookup.seen.clear();
    plainLookup.seen.clear();
    mapper->StartNextRow();
    plain->StartNextRow();
    for (TDitherEngine* m : {mapper.get(), plain.get()}) {
      m->MapPixel(120, 120, 120, r, g, b);
      m->MapPixel(120, 120, 120, r, g, b);
    }
    EXPECT_EQ(lookup.seen, plainLookup.seen);
  }
}

TEST(MapRow, SameAsMapPixelColumnByColumn) {
  // MapRow binds the calls to the classes; the result must be what MapPixel
  // gives through the virtual calls, for every mapper and lookup, including
  // the fast lookup whose cache fills in scan order.
  const DitherEngineFactory factories[] = {
      CreateDitherEngine<TDitherEngine>,   CreateDitherEngine<TFloydSteinbergDitherer>,
      CreateDitherEngine<TStuckiDitherer>, CreateDitherEngine<TSierraDitherer>,
      CreateDitherEngine<TJaJuNiDitherer>, CreateDitherEngine<TSteveArcheDitherer>,
      CreateDitherEngine<TBurkesDitherer>};
  const ColorLookupFactory lookups[] = {CreateColorLookup<TFastColorLookup>, CreateColorLookup<TNetscapeColorLookup>,
                                        CreateColorLookup<TGrayScaleLookup>, CreateColorLookup<TMonochromeLookup>};
  constexpr int kWidth = 23, kHeight = 9;
  std::vector<uint8_t> picture(3 * kWidth * kHeight);
  uint32_t seed = 99;
  for (uint8_t& v : picture) {
    seed = seed * 1103515245u + 12345u;
    v = static_cast<uint8_t>(seed >> 23);
  }
  std::vector<PALETTEENTRY> entries;
  for (int i = 0; i < 40; ++i)
    entries.push_back({static_cast<uint8_t>(i * 37), static_cast<uint8_t>(i * 91), static_cast<uint8_t>(i * 13), 0});
  PaletteHandle palette(CreatePalette(PALETTE_VERSION, 40, entries.data()));
  for (size_t f = 0; f < std::size(factories); ++f)
    for (size_t l = 0; l < std::size(lookups); ++l) {
      SCOPED_TRACE(testing::Message() << "mapper " << f << ", lookup " << l);
      auto rowLookup = lookups[l](palette.get());
      auto pixelLookup = lookups[l](palette.get());
      auto byRow = factories[f](kWidth, *rowLookup);
      auto byPixel = factories[f](kWidth, *pixelLookup);
      for (int y = 0; y < kHeight; ++y) {
        const uint8_t* row = picture.data() + 3 * kWidth * y;
        std::vector<uint8_t> rowIndexes(kWidth, 0xEE), pixelIndexes(kWidth, 0xEE);
        MapRow(*byRow, row, rowIndexes.data());
        uint8_t r, g, b;
        while (byPixel->CurrentColumn() >= 0 && byPixel->CurrentColumn() < kWidth) {
          const int c = byPixel->CurrentColumn();
          pixelIndexes[static_cast<size_t>(c)] = byPixel->MapPixel(row[3 * c + 2], row[3 * c + 1], row[3 * c], r, g, b);
        }
        ASSERT_EQ(rowIndexes, pixelIndexes) << "row " << y;
        EXPECT_EQ(byRow->CurrentColumn(), byPixel->CurrentColumn());
        byRow->StartNextRow();
        byPixel->StartNextRow();
      }
    }
}

TEST(MapRow, FinishesRowsBegunPixelByPixel) {
  // MapRow maps the rest of a row: after some MapPixel calls and skipped
  // columns, on rows of any width, it must leave the mapper as MapPixel
  // column by column would.
  const DitherEngineFactory factories[] = {
      CreateDitherEngine<TFloydSteinbergDitherer>, CreateDitherEngine<TStuckiDitherer>,
      CreateDitherEngine<TSierraDitherer>,         CreateDitherEngine<TJaJuNiDitherer>,
      CreateDitherEngine<TSteveArcheDitherer>,     CreateDitherEngine<TBurkesDitherer>};
  const ColorLookupFactory lookups[] = {CreateColorLookup<TNetscapeColorLookup>, CreateColorLookup<TFastColorLookup>,
                                        CreateColorLookup<TGrayScaleLookup>, CreateColorLookup<TMonochromeLookup>};
  std::vector<PALETTEENTRY> entries;
  for (int i = 0; i < 24; ++i)
    entries.push_back({static_cast<uint8_t>(i * 53), static_cast<uint8_t>(i * 29), static_cast<uint8_t>(i * 71), 0});
  PaletteHandle palette(CreatePalette(PALETTE_VERSION, 24, entries.data()));
  constexpr int kHeight = 12;
  for (int width : {1, 2, 3, 4, 7, 19}) {
    std::vector<uint8_t> picture(static_cast<size_t>(3 * width * kHeight));
    uint32_t seed = 7u + static_cast<uint32_t>(width);
    for (uint8_t& v : picture) {
      seed = seed * 1103515245u + 12345u;
      v = static_cast<uint8_t>(seed >> 23);
    }
    for (size_t f = 0; f < std::size(factories); ++f)
      for (size_t l = 0; l < std::size(lookups); ++l) {
        SCOPED_TRACE(testing::Message() << "width " << width << ", mapper " << f << ", lookup " << l);
        auto rowLookup = lookups[l](palette.get());
        auto pixelLookup = lookups[l](palette.get());
        auto byRow = factories[f](width, *rowLookup);
        auto byPixel = factories[f](width, *pixelLookup);
        for (int y = 0; y < kHeight; ++y) {
          const uint8_t* row = picture.data() + 3 * width * y;
          std::vector<uint8_t> rowIndexes(static_cast<size_t>(width), 0xEE), pixelIndexes = rowIndexes;
          // Row y begins with y % 4 columns done one by one, the third of
          // them skipped, on both mappers alike.
          uint8_t r, g, b;
          for (int i = 0; i < y % 4 && byRow->CurrentColumn() >= 0 && byRow->CurrentColumn() < width; ++i) {
            const int c = byRow->CurrentColumn();
            if (i == 2) {
              byRow->StepColumn();
              byPixel->StepColumn();
              continue;
            }
            rowIndexes[static_cast<size_t>(c)] = byRow->MapPixel(row[3 * c + 2], row[3 * c + 1], row[3 * c], r, g, b);
            pixelIndexes[static_cast<size_t>(c)] =
                byPixel->MapPixel(row[3 * c + 2], row[3 * c + 1], row[3 * c], r, g, b);
          }
          MapRow(*byRow, row, rowIndexes.data());
          while (byPixel->CurrentColumn() >= 0 && byPixel->CurrentColumn() < width) {
            const int c = byPixel->CurrentColumn();
            pixelIndexes[static_cast<size_t>(c)] =
                byPixel->MapPixel(row[3 * c + 2], row[3 * c + 1], row[3 * c], r, g, b);
          }
          ASSERT_EQ(rowIndexes, pixelIndexes) << "row " << y;
          EXPECT_EQ(byRow->CurrentColumn(), byPixel->CurrentColumn());
          byRow->StartNextRow();
          byPixel->StartNextRow();
        }
      }
  }
}
