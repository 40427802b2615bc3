/*
 * Checks the histogram, the palette built from it and the remapping of pixels onto that palette,
 * first each alone and then through the calls that take a whole bitmap. The helpers make synthetic
 * pictures, feed their rows to a histogram, build a palette and remap into an index buffer, so the
 * tests look only at colors and indexes. Expected results are worked out independently: by
 * counting pixels, by brute-force search in double precision, or by repeating the work with
 * another split of the rows or on one thread. The random sources are seeded with constants, so a
 * failure repeats.
 */
#include "colorreduce/quantizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "platform/bitmap.h"
#include "platform/cpus.h"
#include "platform/stream.h"
#include "support/bmp_fixtures.h"

namespace {

// A picture as 24-bit rows (blue, green, red), tightly packed.
struct Picture {
  int width, height;
  std::vector<uint8_t> bytes;

  // The sizes are widened before they are multiplied, and the bytes start at zero, so a pixel not
  // yet set is black. At does no range check: x must stay below width and y below height.
  Picture(int w, int h) : width(w), height(h), bytes(static_cast<size_t>(w) * static_cast<size_t>(h) * 3) {}
  uint8_t* At(int x, int y) {
    return bytes.data() + 3 * (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x));
  }
  // The bytes lie blue first while TPaletteColor lists red first, so Set and Get both reverse the
  // order. {10, 20, 30} is stored as 30, 20, 10.
  void Set(int x, int y, TPaletteColor c) {
    uint8_t* p = At(x, y);
    p[0] = c.blue;
    p[1] = c.green;
    p[2] = c.red;
  }
  TPaletteColor Get(int x, int y) {
    const uint8_t* p = At(x, y);
    return {p[2], p[1], p[0]};
  }
  // The pointers lead into bytes, so they hold only while this picture lives and its buffer is not
  // reallocated. Later calls of Set show through them.
  std::vector<const uint8_t*> Rows() {
    std::vector<const uint8_t*> rows;
    for (int y = 0; y < height; ++y) rows.push_back(At(0, y));
    return rows;
  }
};

// Smooth gradients with noise, as a photo has: far more colors than any palette.
Picture PhotoLike(int width, int height, unsigned seed) {
  Picture picture(width, height);
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> noise(-6, 6);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Clamping comes before the cast, since noise can push a level to -6 or 260, which would
      // wrap round in a byte. The three calls sit in a braced list, so they draw their noise in a
      // fixed order: red, green, blue. Blue runs in a sawtooth from 78 to 175 before noise, as 100
      // * 36 / 37 is 97.
      const auto level = [&](int v) { return static_cast<uint8_t>(std::clamp(v + noise(random), 0, 255)); };
      picture.Set(x, y, {level(255 * x / width), level(255 * y / height), level(128 + 100 * ((x + y) % 37) / 37 - 50)});
    }
  return picture;
}

// The row pointers lead into indexes. Moving the struct keeps them good because the vector hands
// over its buffer; a copy would have rows that still lead into the original.
struct Indexed {
  std::vector<uint8_t> indexes;
  std::vector<uint8_t*> rows;
};

// Every index starts as 0xEE, which is 238, so with a palette of 238 colors or fewer a pixel the
// remap skipped shows up as an index out of range. The buffer gets its full size before the row
// pointers are taken, as growing it later would leave them dangling.
Indexed Remap(Picture& picture, std::span<const TPaletteColor> palette, TDitherKind dither) {
  Indexed out;
  out.indexes.assign(static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height), 0xEE);
  for (int y = 0; y < picture.height; ++y)
    out.rows.push_back(out.indexes.data() + static_cast<size_t>(y) * static_cast<size_t>(picture.width));
  RemapToPalette(palette, dither, picture.Rows(), out.rows, picture.width);
  return out;
}

std::vector<TPaletteColor> PaletteOf(Picture& picture, int colors) {
  TColorHistogram histogram;
  histogram.AddRows(picture.Rows(), picture.width);
  return BuildBestPalette(histogram, colors);
}

// Packs a color as 0xRRGGBB, so comparing values sorts by red, then green, then blue. {10, 20, 30}
// gives 0x0A141E. The same form is what MakeBmp24 is given for its pixels.
uint32_t ValueOf(TPaletteColor c) { return uint32_t{c.red} << 16 | uint32_t{c.green} << 8 | c.blue; }

// dkClosest is the one kind here that spreads no error; tests that expect a mixture of colors
// treat it apart.
const TDitherKind kEveryDither[] = {dkClosest, dkFloydSteinberg, dkStucki, dkSierra, dkJaJuNi, dkSteveArche, dkBurkes};

// Oklab in double precision with the lightness weighed 0.6, as the remap
// measures, for the nearest colors it must find.
struct Lab {
  double l, a, b;
};
Lab OklabOf(TPaletteColor c) {
  const auto linear = [](int level) {
    const double v = level / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  const double r = linear(c.red), g = linear(c.green), b = linear(c.blue);
  const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
  const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
  const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
  return {0.6 * (0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s),
          1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
          0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}
// Left squared because it only serves to rank colors, and the root would not change the order.
// Tolerances compared with it are squared distances too.
double Distance2(const Lab& x, const Lab& y) {
  return (x.l - y.l) * (x.l - y.l) + (x.a - y.a) * (x.a - y.a) + (x.b - y.b) * (x.b - y.b);
}

}  // namespace

TEST(TColorHistogram, KeepsExactColorsUpTo256) {
  for (int count : {1, 2, 255, 256, 257}) {
    SCOPED_TRACE(count);
    Picture picture(count, 2);
    for (int x = 0; x < count; ++x) {
      // Neighbours in one 6-bit cell: only the exact colors tell them apart.
      const TPaletteColor c{static_cast<uint8_t>(x >> 2), static_cast<uint8_t>(x & 3), 7};
      picture.Set(x, 0, c);
      // The second row mirrors the first, so each color occurs exactly twice but its pixels lie
      // apart, except around the middle. Merging neighbours into runs is therefore not enough to
      // get the counts right.
      picture.Set(count - 1 - x, 1, c);
    }
    TColorHistogram histogram;
    histogram.AddRows(picture.Rows(), picture.width);
    EXPECT_EQ(histogram.PixelCount(), 2u * static_cast<unsigned>(count));
    const std::vector<TPaletteColor> exact = histogram.ExactColors();
    // 257 colors are one too many for the exact table, which then reports nothing rather than a
    // partial list. The pixel count above must hold in that case as well.
    if (count > 256) {
      EXPECT_TRUE(exact.empty());
      continue;
    }
    ASSERT_EQ(exact.size(), static_cast<size_t>(count));
    // Red is x >> 2 and green is x & 3, so the colors of the first row rise with x. Comparing
    // position by position thus also checks that the exact colors come sorted.
    for (size_t i = 0; i < exact.size(); ++i) EXPECT_EQ(exact[i], picture.Get(static_cast<int>(i), 0));
    const auto counts = histogram.ExactCounts();
    ASSERT_EQ(counts.size(), exact.size());
    for (const auto& [color, n] : counts) EXPECT_EQ(n, 2u) << color;
  }
}

TEST(TColorHistogram, PassesTheExactCountsToCellsWhenTheyOverflow) {
  // About 33000 distinct colors, the table overflowing in the middle of a row,
  // and runs of two pixels of one color.
  Picture picture(250, 200);
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) {
      // In each group of three pixels the second repeats the first: x = 0, 1, 2 gives n = 0, 0, 2.
      // A row holds 167 distinct colors, so the 257th turns up at x = 134 of the second row.
      const int n = y * picture.width + x - (x % 3 == 1 ? 1 : 0);
      picture.Set(x, y, {static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n), static_cast<uint8_t>(n * 7)});
    }
  TColorHistogram histogram;
  histogram.AddRows(picture.Rows(), picture.width);
  EXPECT_TRUE(histogram.ExactCounts().empty());
  EXPECT_TRUE(histogram.ExactColors().empty());
  // A cell covers 6 bits a channel and sums the 2 bits below them, so a red of 7 adds 3 to low[0].
  // The totals match the picture only if pixels counted before the overflow are carried over once,
  // neither dropped nor doubled.
  uint64_t count = 0, low[3] = {0, 0, 0}, wantLow[3] = {0, 0, 0};
  for (const TColorHistogram::Cell& cell : histogram.Cells()) {
    count += cell.count;
    for (int i = 0; i < 3; ++i) low[i] += cell.low[i];
  }
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) {
      const TPaletteColor c = picture.Get(x, y);
      wantLow[0] += c.red & 3u;
      wantLow[1] += c.green & 3u;
      wantLow[2] += c.blue & 3u;
    }
  EXPECT_EQ(count, 50000u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(low[i], wantLow[i]) << i;
}

TEST(BuildBestPalette, GivesAtMostTheColorsAskedForDistinctAndSorted) {
  Picture photo = PhotoLike(160, 120, 1);
  for (int colors : {2, 3, 16, 255, 256}) {
    SCOPED_TRACE(colors);
    const std::vector<TPaletteColor> palette = PaletteOf(photo, colors);
    ASSERT_FALSE(palette.empty());
    EXPECT_LE(palette.size(), static_cast<size_t>(colors));
    // Far more colors in the picture than asked for: a cut cannot come short.
    EXPECT_GE(palette.size(), static_cast<size_t>(colors) * 9 / 10);
    // The strict comparison covers both order and distinctness, as two equal neighbours would fail
    // it.
    for (size_t i = 1; i < palette.size(); ++i) EXPECT_LT(ValueOf(palette[i - 1]), ValueOf(palette[i]));
  }
  // The limits of the input: no pixels give no palette, more than 256 colors are cut to 256, and a
  // request for 0 still gives one color.
  EXPECT_TRUE(BuildBestPalette(TColorHistogram(), 256).empty());
  EXPECT_LE(PaletteOf(photo, 1000).size(), 256u);
  EXPECT_EQ(PaletteOf(photo, 0).size(), 1u);
}

TEST(BuildBestPalette, IsTheSameForTheSameHistogramHoweverItWasFilled) {
  Picture photo = PhotoLike(1200, 1000, 2);  // big enough for the threads
  const std::vector<TPaletteColor> once = PaletteOf(photo, 256);
  // Filling in two calls of 500 rows must leave the same histogram as one call of 1000, so no
  // result may depend on where the rows were divided.
  TColorHistogram halves;
  const std::vector<const uint8_t*> rows = photo.Rows();
  halves.AddRows(std::span(rows).first(500), photo.width);
  halves.AddRows(std::span(rows).subspan(500), photo.width);
  EXPECT_EQ(BuildBestPalette(halves, 256), once);
  EXPECT_EQ(PaletteOf(photo, 256), once);
  // One thread alone finds what the cores found together.
  CpuShare none(0);
  // The guard lasts to the end of the scope and is destroyed before the share it was given,
  // because it is declared after it.
  UseCpuShare alone(none);
  EXPECT_EQ(PaletteOf(photo, 256), once);
}

TEST(BuildBestPalette, PicturesOfFewColorsKeepThemExactly) {
  for (int colors : {2, 17, 256}) {
    SCOPED_TRACE(colors);
    // Colors a cell of 6 bits a channel would merge, and spread over two pictures.
    std::vector<TPaletteColor> wanted;
    for (int i = 0; i < colors; ++i)
      wanted.push_back({static_cast<uint8_t>(100 + i % 3), static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i / 2)});
    Picture first(colors, 3), second(colors, 1);
    for (int x = 0; x < colors; ++x) {
      // Odd columns of the first picture repeat color 0, so odd-numbered colors occur only in the
      // second picture, with a single pixel each. With 17 colors, color 0 has 28 pixels and color
      // 1 has one, yet both must survive.
      for (int y = 0; y < 3; ++y) first.Set(x, y, wanted[static_cast<size_t>(x % 2 == 0 ? x : 0)]);
      second.Set(x, 0, wanted[static_cast<size_t>(x)]);
    }
    TColorHistogram histogram;
    histogram.AddRows(first.Rows(), first.width);
    histogram.AddRows(second.Rows(), second.width);
    const std::vector<TPaletteColor> palette = BuildBestPalette(histogram, colors);
    std::vector<TPaletteColor> sorted = wanted;
    // Red cycles through 100, 101 and 102, so wanted is not in palette order and has to be sorted
    // first. The remap check further down compares colors, not indexes, for the same reason.
    std::sort(sorted.begin(), sorted.end(), [](auto x, auto y) { return ValueOf(x) < ValueOf(y); });
    EXPECT_EQ(palette, sorted);
    // Every pixel maps back to its own color, whatever the dither.
    for (TDitherKind dither : kEveryDither) {
      SCOPED_TRACE(static_cast<int>(dither));
      const Indexed mapped = Remap(second, palette, dither);
      for (int x = 0; x < colors; ++x)
        EXPECT_EQ(palette[mapped.indexes[static_cast<size_t>(x)]], wanted[static_cast<size_t>(x)]);
    }
  }
}

TEST(RemapToPalette, ClosestFindsTheNearestColorInOklab) {
  std::mt19937 random(3);
  std::uniform_int_distribution<int> level(0, 255);
  const auto color = [&] {
    return TPaletteColor{static_cast<uint8_t>(level(random)), static_cast<uint8_t>(level(random)),
                         static_cast<uint8_t>(level(random))};
  };
  for (int size : {1, 2, 7, 256}) {
    SCOPED_TRACE(size);
    std::vector<TPaletteColor> palette;
    for (int i = 0; i < size; ++i) palette.push_back(color());
    std::vector<Lab> labs;
    for (const TPaletteColor& entry : palette) labs.push_back(OklabOf(entry));
    // Small and big pictures use grids of different fineness.
    for (int width : {64, 1024}) {
      Picture picture(width, 300);
      for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < width; ++x) picture.Set(x, y, color());
      const Indexed mapped = Remap(picture, palette, dkClosest);
      // Misses are counted and reported once per picture instead of once per pixel. Distances are
      // compared rather than indexes, since a random palette may hold equal or equally near
      // colors.
      int wrong = 0;
      for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < width; ++x) {
          const Lab own = OklabOf(picture.Get(x, y));
          double best = 1e9;
          for (const Lab& entry : labs) best = std::min(best, Distance2(own, entry));
          const uint8_t index = mapped.indexes[static_cast<size_t>(y * width + x)];
          // Has to stop the test here, because the index is used to look into labs next.
          ASSERT_LT(index, palette.size());
          // Float rounding may pick a twin within a hair.
          if (Distance2(own, labs[index]) > best + 1e-6) ++wrong;
        }
      EXPECT_EQ(wrong, 0);
    }
  }
}

TEST(RemapToPalette, FlatAreasStayFlatBesideDitheredOnes) {
  // Left: a gradient the palette cannot hold; right: one flat color.
  Picture picture(200, 60);
  const TPaletteColor flat{90, 140, 200};
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x)
      picture.Set(x, y,
                  x < 100 ? TPaletteColor{static_cast<uint8_t>(2 * x + y % 5), static_cast<uint8_t>(255 - 2 * x),
                                          static_cast<uint8_t>(y)}
                          : flat);
  const std::vector<TPaletteColor> palette = PaletteOf(picture, 8);
  for (TDitherKind dither : kEveryDither) {
    SCOPED_TRACE(static_cast<int>(dither));
    const Indexed mapped = Remap(picture, palette, dither);
    // The flat color fills half the picture, columns 100 to 199. A single index there means that
    // no error from the gradient crosses the border, not even into column 100, while three or more
    // on the left show that the gradient did not collapse.
    std::set<uint8_t> flatIndexes, gradientIndexes;
    for (int y = 0; y < picture.height; ++y)
      for (int x = 0; x < picture.width; ++x)
        (x < 100 ? gradientIndexes : flatIndexes).insert(mapped.indexes[static_cast<size_t>(y * picture.width + x)]);
    EXPECT_EQ(flatIndexes.size(), 1u);
    EXPECT_GE(gradientIndexes.size(), 3u);
  }
}

TEST(RemapToPalette, EveryKernelMixesTwoColorsForAMiddleGray) {
  const std::vector<TPaletteColor> palette = {{0, 0, 0}, {255, 255, 255}};
  Picture picture(64, 64);
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) picture.Set(x, y, {128, 128, 128});
  for (TDitherKind dither : kEveryDither) {
    SCOPED_TRACE(static_cast<int>(dither));
    const Indexed mapped = Remap(picture, palette, dither);
    // White is entry 1, so counting ones counts white pixels. Of 4096 pixels, a diffusing kernel
    // must give more than 819 and fewer than 3276.
    const auto white = std::count(mapped.indexes.begin(), mapped.indexes.end(), 1);
    const auto all = static_cast<long>(mapped.indexes.size());
    if (dither == dkClosest) {
      EXPECT_TRUE(white == 0 || white == all);
    } else {
      // Neither all black nor all white, and no pattern left to the one side.
      EXPECT_GT(white, all / 5);
      EXPECT_LT(white, all * 4 / 5);
    }
  }
}

TEST(RemapToPalette, GivesTheSameIndexesOnOneThreadAsOnTheCores) {
  Picture photo = PhotoLike(1100, 1000, 4);
  const std::vector<TPaletteColor> palette = PaletteOf(photo, 256);
  for (TDitherKind dither : {dkClosest, dkFloydSteinberg}) {
    SCOPED_TRACE(static_cast<int>(dither));
    const Indexed cores = Remap(photo, palette, dither);
    // A repeat under the same conditions comes first, so a result that hangs on thread timing can
    // show up before the single-threaded run is compared.
    EXPECT_EQ(Remap(photo, palette, dither).indexes, cores.indexes);
    // Declared inside the loop so that the limit ends with each pass and the next dither starts on
    // the cores again.
    CpuShare none(0);
    UseCpuShare alone(none);
    EXPECT_EQ(Remap(photo, palette, dither).indexes, cores.indexes);
  }
}

TEST(ReduceToPalette, BestGivesAnEightBitPictureOfAtMostTheColorsAsked) {
  Picture photo = PhotoLike(90, 70, 5);
  std::vector<uint32_t> colors;
  for (int y = 0; y < photo.height; ++y)
    for (int x = 0; x < photo.width; ++x) colors.push_back(ValueOf(photo.Get(x, y)));
  for (int count : {2, 256}) {
    for (TDitherKind dither : {dkClosest, dkSierra}) {
      SCOPED_TRACE(testing::Message() << count << " colors, dither " << static_cast<int>(dither));
      // Each case loads a bitmap of its own, so none depends on what an earlier reduction did to
      // its source.
      TBitmap source;
      TMemoryStream stream(testing_support::MakeBmp24(photo.width, photo.height, colors));
      source.LoadFromStream(stream);
      std::unique_ptr<TBitmap> result = ReduceToPalette(source, prBest, dither, nullptr, 8, count);
      ASSERT_EQ(result->PixelFormat(), pf8bit);
      ASSERT_EQ(result->Width(), photo.width);
      ASSERT_EQ(result->Height(), photo.height);
      std::set<int> used;
      for (int y = 0; y < result->Height(); ++y)
        for (int x = 0; x < result->Width(); ++x) used.insert(result->ScanLine(y)[x]);
      EXPECT_LE(used.size(), static_cast<size_t>(count));
      // The set is ordered, so its last element is the highest index used. It cannot be empty, as
      // the size was asserted above.
      EXPECT_LT(*used.rbegin(), count);
      // The table is the palette's own size, so that a GIF of few colors
      // writes short codes.
      EXPECT_LE(result->ColorTable().size(), static_cast<size_t>(count));
      EXPECT_GE(result->ColorTable().size(), used.size());
    }
  }
}

TEST(ReduceToBestPalette, MapsOntoAPaletteChosenBeforehand) {
  Picture photo = PhotoLike(40, 30, 6);
  std::vector<uint32_t> colors;
  for (int y = 0; y < photo.height; ++y)
    for (int x = 0; x < photo.width; ++x) colors.push_back(ValueOf(photo.Get(x, y)));
  TBitmap source;
  TMemoryStream stream(testing_support::MakeBmp24(photo.width, photo.height, colors));
  source.LoadFromStream(stream);
  TColorHistogram histogram;
  AddToHistogram(histogram, source);
  EXPECT_EQ(histogram.PixelCount(), 1200u);
  const std::vector<TPaletteColor> palette = BuildBestPalette(histogram, 16);
  // The palette is passed in instead of being derived from the source, so one made from a
  // histogram of several pictures can serve them all.
  std::unique_ptr<TBitmap> result = ReduceToBestPalette(source, palette, dkFloydSteinberg);
  ASSERT_EQ(result->PixelFormat(), pf8bit);
  const std::vector<RGBQUAD>& table = result->ColorTable();
  // Entries must keep their places, since the pixels refer to them by position. Only the palette's
  // own length is compared.
  for (size_t i = 0; i < palette.size(); ++i)
    EXPECT_EQ((TPaletteColor{table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue}), palette[i]) << i;
  // An empty palette still yields a bitmap object, but one without a picture, so callers have to
  // test Empty.
  EXPECT_TRUE(ReduceToBestPalette(source, {}, dkClosest)->Empty());
}
