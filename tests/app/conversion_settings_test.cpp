// One conversion to GIF for every reduction method and every dither kind,
// through the same steps as the command line, checking that the written
// colors are the ones the method allows.

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "app/directions.h"
#include "gif/gif_image.h"
#include "support/bmp_fixtures.h"
#include "support/giflib_frames.h"
#include "support/test_paths.h"

using testing_support::MakeBmp24;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

namespace {

// Red grows with x, green with y and blue with both, up to 0xFFFF7F in the last pixel. Width and
// height must be at least 2, since the divisors width - 1 and height - 1 would otherwise be zero.
std::vector<uint32_t> Gradient(int width, int height) {
  std::vector<uint32_t> colors;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      colors.push_back(static_cast<uint32_t>((x * 255 / (width - 1)) << 16 | (y * 255 / (height - 1)) << 8 |
                                             ((x + y) * 127 / (width + height - 2))));
    }
  }
  return colors;
}

// The colors of the written picture's pixels, as 0xRRGGBB.
std::set<uint32_t> WrittenColors(const std::string& file) {
  // Collects what the pixels use, not what the table holds: unused table entries do not count
  // towards the limits that the tests set.
  TGIFImage gif;
  gif.LoadFromFile(file);
  EXPECT_EQ(gif.Frames().ItemCount(), 1);
  TGIFSubImage& frame = gif.Frames().ItemAt(0);
  const TGIFColorMap& table = frame.EffectiveColorMap();
  std::set<uint32_t> colors;
  for (int i = 0; i < frame.PixelsSize(); ++i) {
    const int index = frame.Pixels()[i];
    EXPECT_LT(index, table.EntryCount());
    // An entry is three bytes, red first, so index 2 starts at byte 6.
    const uint8_t* entry = table.Entries() + index * 3;
    colors.insert(static_cast<uint32_t>(entry[0]) << 16 | entry[1] << 8 | entry[2]);
  }
  return colors;
}

// Gray means that red and blue both equal green. An empty set passes too, so the reduction test
// also asks for at least two colors.
bool AllGray(const std::set<uint32_t>& colors) {
  for (uint32_t c : colors) {
    if ((c >> 16) != ((c >> 8) & 0xFF) || (c & 0xFF) != ((c >> 8) & 0xFF)) return false;
  }
  return true;
}

// The web-safe levels are the multiples of 51 (0, 51, 102, 153, 204, 255), and 6 * 6 * 6 of them
// make 216 colors. 0x336699 passes; 0x808080 fails, as 128 % 51 is 26.
bool AllWebSafe(const std::set<uint32_t>& colors) {
  for (uint32_t c : colors) {
    if ((c >> 16) % 51 || ((c >> 8) & 0xFF) % 51 || (c & 0xFF) % 51) return false;
  }
  return true;
}

}  // namespace

TEST(ConversionSettings, EveryReductionMethodWritesItsOwnColors) {
  TempDir dir;
  const std::vector<uint32_t> source = Gradient(24, 16);
  const std::set<uint32_t> sourceColors(source.begin(), source.end());
  struct Case {
    const char* name;
    TPaletteReduction method;
    int bits;
    size_t maxColors;
  };
  // The last number is the most distinct colors that a method may write. For octree3 it follows
  // from the bits: 3 bits address 2 * 2 * 2 = 8 colors.
  const Case cases[] = {
      {"websafe", prWebSafe, 8, 216},     {"system20", prSystem20, 8, 20},    {"halftone", prHalftone, 8, 256},
      {"systemgray", prSystemGray, 8, 4}, {"blackwhite", prBlackWhite, 8, 2}, {"grayramp", prGrayRamp, 8, 256},
      {"octree8", prOctree, 8, 256},      {"octree3", prOctree, 3, 8},        {"octreesystem", prOctreeSystem, 8, 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bmp = (dir / (std::string(c.name) + ".bmp")).string();
    const std::string gif = (dir / (std::string(c.name) + ".gif")).string();
    WriteFileBytes(bmp, MakeBmp24(24, 16, source));
    ConvertOptions options;
    options.reduction = c.method;
    options.reductionBits = c.bits;
    ConvertFile(DirectionId::kBmpToGif, bmp, gif, options);
    const std::set<uint32_t> colors = WrittenColors(gif);
    EXPECT_LE(colors.size(), c.maxColors);
    // A picture flattened to one color would meet the upper limit and could pass the gray check;
    // the gradient has to leave at least two.
    EXPECT_GE(colors.size(), 2u);
    if (c.method == prGrayRamp || c.method == prSystemGray || c.method == prBlackWhite) {
      EXPECT_TRUE(AllGray(colors));
    }
    if (c.method == prBlackWhite) {
      // Stricter than the gray check: both black and white must turn up, and nothing between them.
      EXPECT_EQ(colors, (std::set<uint32_t>{0x000000, 0xFFFFFF}));
    }
    if (c.method == prWebSafe) {
      EXPECT_TRUE(AllWebSafe(colors));
    }
  }

  // keep: the picture's own colors, at most 256 of them.
  const std::vector<uint32_t> few = {0xFF0000, 0x00FF00, 0xFF0000, 0x0000FF, 0x123456, 0x123456};
  // Six pixels but four distinct colors; the set built from the list below drops the repeated ones
  // before the comparison.
  WriteFileBytes(dir / "keep.bmp", MakeBmp24(3, 2, few));
  ConvertOptions keep;
  keep.reduction = prKeep;
  ConvertFile(DirectionId::kBmpToGif, (dir / "keep.bmp").string(), (dir / "keep.gif").string(), keep);
  EXPECT_EQ(WrittenColors((dir / "keep.gif").string()), std::set<uint32_t>(few.begin(), few.end()));
}

TEST(ConversionSettings, EveryDitherKindStaysInThePaletteAndBothEncodersDecodeAlike) {
  TempDir dir;
  const std::vector<uint32_t> source = Gradient(31, 9);
  struct Case {
    const char* name;
    TDitherKind kind;
  };
  const Case cases[] = {
      {"closest", dkClosest}, {"floyd-steinberg", dkFloydSteinberg}, {"stucki", dkStucki}, {"sierra", dkSierra},
      {"jajuni", dkJaJuNi},   {"steve-arche", dkSteveArche},         {"burkes", dkBurkes}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::set<uint32_t>> results;
    // The same picture goes through both encoders under file names of their own, so that neither
    // result can come from the other's file.
    for (TEncoderKind encoder : {ekLZW, ekRLE}) {
      const std::string stem = std::string(c.name) + (encoder == ekRLE ? "-rle" : "-lzw");
      const std::string bmp = (dir / (stem + ".bmp")).string();
      const std::string gif = (dir / (stem + ".gif")).string();
      WriteFileBytes(bmp, MakeBmp24(31, 9, source));
      ConvertOptions options;
      options.dither = c.kind;
      options.encoder = encoder;
      ConvertFile(DirectionId::kBmpToGif, bmp, gif, options);
      results.push_back(WrittenColors(gif));
      // The options leave the reduction alone, and its default is expected to be the web-safe
      // palette. Dithering spreads errors between pixels but must still pick its colors from that
      // palette.
      EXPECT_TRUE(AllWebSafe(results.back()));
    }
    // The encoder packs indexes without loss, so switching it may change the file's bytes but not
    // its colors. Sets are compared here, not the positions of the pixels.
    EXPECT_EQ(results[0], results[1]);
  }
}

TEST(ConversionSettings, BestReductionWritesWhatGiflibDecodesCloseToTheSource) {
  TempDir dir;
  const std::vector<uint32_t> gradient = Gradient(40, 30);
  // Six colors, two of them one level apart: kept exactly whatever the dither.
  const std::vector<uint32_t> few = {0xFF0000, 0xFE0000, 0x00FF00, 0x0000FF, 0x123456, 0x808080};
  std::vector<uint32_t> fewPicture;
  // Evaluated from left to right, the index runs 0, 1, 2, 4, 5, 1, 2, 3, 5 and so on: all six
  // colors occur, mixed closely enough for a dither to disturb them if it were let loose.
  for (int i = 0; i < 40 * 30; ++i) fewPicture.push_back(few[static_cast<size_t>(i * 7 / 5 % 6)]);
  struct Case {
    int colors;
    TDitherKind dither;
    double mostDifference;  // mean of the channels' absolute differences
  };
  // The allowed difference shrinks as the palette grows: 80 for 2 colors, 20 for 16 and 5 for 256.
  const Case cases[] = {{2, dkClosest, 80},  {2, dkFloydSteinberg, 80},  {16, dkStucki, 20},
                        {256, dkClosest, 5}, {256, dkFloydSteinberg, 5}, {256, dkSteveArche, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.colors << " colors, dither " << static_cast<int>(c.dither));
    // The cast makes both pointers the same type: gradient is const and fewPicture is not, and a
    // braced list in a range-for needs one type.
    for (const std::vector<uint32_t>* source : {&gradient, static_cast<const std::vector<uint32_t>*>(&fewPicture)}) {
      // With room for 16 or 256 colors the six must survive unchanged; with room for 2 they
      // cannot, and the mean difference decides.
      const bool exact = source == &fewPicture && c.colors >= 6;
      const std::string stem =
          std::to_string(c.colors) + "-" + std::to_string(c.dither) + (source == &gradient ? "" : "-few");
      const std::string bmp = (dir / (stem + ".bmp")).string();
      const std::string gif = (dir / (stem + ".gif")).string();
      WriteFileBytes(bmp, MakeBmp24(40, 30, *source));
      ConvertOptions options;
      options.reduction = prBest;
      options.colors = c.colors;
      options.dither = c.dither;
      ConvertFile(DirectionId::kBmpToGif, bmp, gif, options);
      const testing_support::GiflibAnimation decoded =
          testing_support::GiflibFrames(testing_support::ReadFileBytes(gif));
      ASSERT_TRUE(decoded.readable);
      ASSERT_EQ(decoded.screens.size(), 1u);
      const std::vector<uint32_t>& screen = decoded.screens[0];
      ASSERT_EQ(screen.size(), source->size());
      std::set<uint32_t> colors;
      double difference = 0;
      for (size_t i = 0; i < screen.size(); ++i) {
        // giflib's screens carry 1 in the top byte of a drawn pixel; it is masked off below before
        // the colors are compared.
        ASSERT_EQ(screen[i] >> 24, 1u) << "pixel " << i << " is transparent";
        const uint32_t got = screen[i] & 0xFFFFFF, want = (*source)[i];
        colors.insert(got);
        if (exact) {
          ASSERT_EQ(got, want) << "pixel " << i;
        }
        for (int shift : {0, 8, 16})
          difference += std::abs(static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF));
      }
      EXPECT_LE(colors.size(), static_cast<size_t>(c.colors));
      // The color table holds the palette and no more (rounded up to a power of two).
      TGIFImage written;
      written.LoadFromFile(gif);
      // GIF tables come in powers of two, so a palette of 5 would need 8 entries; the sizes used
      // here, 2, 16 and 256, are powers already.
      EXPECT_LE(written.Frames().ItemAt(0).EffectiveColorMap().EntryCount(),
                std::bit_ceil(static_cast<unsigned>(c.colors)));
      // Exact pictures were compared pixel by pixel above. For the others the sum is divided by
      // three channels times 1200 pixels.
      if (!exact) {
        EXPECT_LT(difference / (3.0 * static_cast<double>(screen.size())), c.mostDifference);
      }
    }
  }
}

// A paletted source is reduced when it has more colors than were asked for, and otherwise keeps
// its own table, even under a method that would map a 24-bit picture to fixed colors.
TEST(ConversionSettings, BestReductionCutsDownAPalettedSourceOfMoreColors) {
  TempDir dir;
  // 256 grays in an 8-bit BMP, every entry used.
  std::vector<uint32_t> grays;
  std::vector<uint8_t> indexes;
  // The multiplication copies the level into all three channels: 0x80 becomes 0x808080.
  for (uint32_t i = 0; i < 256; ++i) grays.push_back(i * 0x010101u);
  // 512 pixels halved give the indexes 0 to 255, two pixels for each, so no gray can be dropped as
  // unused.
  for (int i = 0; i < 32 * 16; ++i) indexes.push_back(static_cast<uint8_t>(i / 2));
  WriteFileBytes(dir / "grays.bmp", testing_support::MakeBmp8(32, 16, grays, indexes));
  struct Case {
    const char* name;
    TPaletteReduction method;
    int colors;
    size_t written;  // distinct colors
  };
  const Case cases[] = {
      {"best16", prBest, 16, 16},
      {"best256", prBest, 256, 256},    // the source's own table, kept
      {"websafe", prWebSafe, 256, 256}  // paletted sources keep their colors
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConvertOptions options;
    options.reduction = c.method;
    options.colors = c.colors;
    // Dithering is asked for in every case, so the two cases that expect 256 colors also show that
    // it does not thin out a kept table.
    options.dither = dkFloydSteinberg;
    const std::string gif = (dir / (std::string(c.name) + ".gif")).string();
    ConvertFile(DirectionId::kBmpToGif, (dir / "grays.bmp").string(), gif, options);
    const std::set<uint32_t> colors = WrittenColors(gif);
    // Equality, not an upper limit: the 16-color case must use its whole palette, and the kept
    // tables must lose nothing.
    EXPECT_EQ(colors.size(), c.written);
    EXPECT_TRUE(AllGray(colors));
  }
}
