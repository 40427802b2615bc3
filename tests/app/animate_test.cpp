// Animations from pictures, checked with giflib as the player.
#include "app/animate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/stream.h"
#include "png/png_codec.h"
#include "support/bmp_fixtures.h"
#include "support/gif_builder.h"
#include "support/giflib_frames.h"
#include "support/test_paths.h"

namespace {

using testing::StrEq;
using testing::ThrowsMessage;
using testing_support::GiflibFrames;
using testing_support::TempDir;
using Colors = std::vector<uint32_t>;  // 0xRRGGBB, top row first

// Goes through a 24-bit BMP in memory, so that a frame reaches the tests by the same loading code
// as a BMP source. The color list must hold width * height values.
std::unique_ptr<TBitmap> BitmapOf(int width, int height, const Colors& colors) {
  const std::vector<uint8_t> bmp = testing_support::MakeBmp24(width, height, colors);
  auto bitmap = std::make_unique<TBitmap>();
  TBytesStream stream(bmp.data(), static_cast<int64_t>(bmp.size()));
  bitmap->LoadFromStream(stream);
  return bitmap;
}

// 32 * 24 gives the 768 pixels of the gradient, each of a color of its own: more than the 256 a
// GIF color table can hold, so the frames have to be reduced.
constexpr int kWidth = 32, kHeight = 24;

// A gradient of 768 colors with a white square moving right by 4 pixels a
// frame.
std::vector<Colors> MovingSquare(int frames) {
  std::vector<Colors> pictures;
  for (int i = 0; i < frames; ++i) {
    Colors colors;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        // In frame i the square covers x from 2 + 4i to 5 + 4i and y from 10 to 13. Frame 5 has it
        // at x 22 to 25; up to seven frames it stays whole inside the 32 columns.
        const bool square = x >= 2 + 4 * i && x < 6 + 4 * i && y >= 10 && y < 14;
        // The channels stay within a byte: at most 31 * 8 = 248 for red, 23 * 10 = 230 for green
        // and (31 + 23) * 4 = 216 for blue.
        colors.push_back(square ? 0xFFFFFF : uint32_t(x * 8) << 16 | uint32_t(y * 10) << 8 | uint32_t((x + y) * 4));
      }
    }
    pictures.push_back(colors);
  }
  return pictures;
}

std::vector<std::unique_ptr<TBitmap>> Bitmaps(const std::vector<Colors>& pictures, int width, int height) {
  std::vector<std::unique_ptr<TBitmap>> frames;
  for (const Colors& colors : pictures) frames.push_back(BitmapOf(width, height, colors));
  return frames;
}

// Averages the absolute error over the three channels of every source pixel: a single pixel that
// is off by 6 in red alone gives 6 / 3 = 2. The top byte of a shown value is left out, and shown
// must be at least as long as source.
double MeanDifference(const std::vector<uint32_t>& shown, const Colors& source) {
  double sum = 0;
  for (size_t i = 0; i < source.size(); ++i) {
    for (int shift : {0, 8, 16}) sum += std::abs(int((shown[i] >> shift) & 255) - int((source[i] >> shift) & 255));
  }
  return sum / (3.0 * static_cast<double>(source.size()));
}

}  // namespace

TEST(MakeAnimation, FramesShowTheirPicturesAndOnlyWhatMovesIsWrittenAgain) {
  const std::vector<Colors> pictures = MovingSquare(6);
  struct Case {
    const char* name;
    TPaletteReduction reduction;
    TDitherKind dither;
    double most;  // mean difference of a channel
  };
  for (const Case& test : {Case{"best", prBest, dkClosest, 4}, Case{"best dithered", prBest, dkFloydSteinberg, 5},
                           Case{"octree", prOctree, dkClosest, 8}}) {
    SCOPED_TRACE(test.name);
    auto frames = Bitmaps(pictures, kWidth, kHeight);
    AnimateOptions options;
    options.options.reduction = test.reduction;
    options.options.dither = test.dither;
    options.delay = 7;
    options.loop = 3;
    // The encoded bytes are played back by giflib, so the checks below compare whole screens as a
    // viewer would see them, even where a frame rewrites just a small box.
    const testing_support::GiflibAnimation shown = GiflibFrames(MakeAnimation(frames, options));
    ASSERT_TRUE(shown.readable);
    ASSERT_EQ(shown.screens.size(), pictures.size());
    EXPECT_EQ(shown.delays, std::vector<int>(pictures.size(), 7));
    EXPECT_EQ(shown.loopCount, 3);
    for (size_t i = 0; i < pictures.size(); ++i) {
      SCOPED_TRACE(i);
      // A drawn pixel carries 1 in its top byte, so opaque black is 0x01000000 and differs from 0,
      // a pixel that nothing covered.
      for (uint32_t value : shown.screens[i]) ASSERT_NE(value, 0u);  // opaque everywhere
      EXPECT_LT(MeanDifference(shown.screens[i], pictures[i]), test.most);
      // Frame 0 has no frame before it to compare with, and the octree case is held to the mean
      // difference alone.
      if (i == 0 || test.reduction == prOctree) continue;
      // Where the source stays, the frame stays; the box holds the square's
      // old and new places only.
      for (size_t p = 0; p < pictures[i].size(); ++p) {
        if (pictures[i][p] == pictures[i - 1][p]) {
          ASSERT_EQ(shown.screens[i][p], shown.screens[i - 1][p]) << p;
        }
      }
      // From frame 0 to frame 1 the square leaves x 2 to 5 and enters x 6 to 9, so a box of 8 x 4
      // pixels covers both places.
      EXPECT_LE(shown.boxes[i].width * shown.boxes[i].height, 8 * 4);
    }
  }
}

TEST(MakeAnimation, FewColorsAreKeptExactly) {
  // Six distinct colors over all three frames, few enough for one table, so the screens must match
  // to the bit. Colors also come back after a change: the first pixel goes from red to green and
  // to red again.
  const std::vector<Colors> pictures = {{0xFF0000, 0x00FF00, 0x0000FF, 0x000000},
                                        {0x00FF00, 0x00FF00, 0x0000FF, 0xFFFFFF},
                                        {0xFF0000, 0x00FF00, 0x123456, 0xFFFFFF}};
  auto frames = Bitmaps(pictures, 2, 2);
  const testing_support::GiflibAnimation shown = GiflibFrames(MakeAnimation(frames, {}));
  ASSERT_EQ(shown.screens.size(), 3u);
  for (size_t i = 0; i < pictures.size(); ++i) {
    for (size_t p = 0; p < 4; ++p) EXPECT_EQ(shown.screens[i][p], 0x01000000 | pictures[i][p]) << i << " " << p;
  }
  // Nothing was set in the options, so these are the defaults as the file carries them: loop count
  // 0 and a delay of 10 for each frame.
  EXPECT_EQ(shown.loopCount, 0);
  EXPECT_EQ(shown.delays, std::vector<int>(3, 10));
}

TEST(MakeAnimation, FramesOfAnotherSizeAreRefused) {
  const auto first = BitmapOf(2, 2, Colors(4, 0));
  // Other colors in the same size pass: the check looks at the dimensions.
  EXPECT_NO_THROW(CheckFrameSize(*first, *BitmapOf(2, 2, Colors(4, 1))));
  // Both sides differ here, 3 x 1 against 2 x 2, which pins down the order in the message: width
  // before height, the refused frame before the first one.
  EXPECT_THAT([&] { CheckFrameSize(*first, *BitmapOf(3, 1, Colors(3, 0))); },
              ThrowsMessage<Exception>(StrEq("the frame is 3 x 1, the first one 2 x 2: the frames of an animation "
                                             "have one size")));
}

TEST(LoadPictureFile, ReadsEveryKindByItsContent) {
  TempDir dir;
  const Colors colors = {0x102030, 0xFFFFFF, 0x000000, 0xC08040};
  const auto bitmap = BitmapOf(2, 2, colors);
  testing_support::WriteFileBytes(dir / "a.bmp", testing_support::MakeBmp24(2, 2, colors));
  testing_support::WriteFileBytes(dir / "b.gif", EncodePng(*bitmap));  // a PNG, whatever its name
  // The indexes 0 to 3 run through a table in the order of colors, so this GIF shows the same four
  // pixels as the other two files.
  testing_support::WriteFileBytes(dir / "c.gif",
                                  testing_support::GifBuilder()
                                      .Header(2, 2, testing_support::Colors({0x102030, 0xFFFFFF, 0x000000, 0xC08040}))
                                      .Image(0, 0, 2, 2, {0, 1, 2, 3})
                                      .Trailer()
                                      .Bytes());
  for (const char* name : {"a.bmp", "b.gif", "c.gif"}) {
    SCOPED_TRACE(name);
    const auto picture = LoadPictureFile((dir / name).string(), {});
    ASSERT_EQ(picture->Width(), 2);
    ASSERT_EQ(picture->Height(), 2);
    for (int p = 0; p < 4; ++p) {
      // Position p counts row by row from the top: p = 2 is column 0 of row 1. The channels are
      // put together again as 0xRRGGBB to compare with the list.
      const TColor c = picture->PixelColor(p % 2, p / 2);
      EXPECT_EQ(uint32_t{GetRValue(c)} << 16 | uint32_t{GetGValue(c)} << 8 | GetBValue(c), colors[size_t(p)]);
    }
  }
  EXPECT_EQ(LoadPictureFile(testing_support::CorpusPath("jpeg/pillow/pil_sample_rgb.jpg").string(), {})->Width(), 100);
  // Two bytes that begin none of the known formats: the loader must say so with an exception
  // instead of returning an empty picture.
  testing_support::WriteFileBytes(dir / "d.txt", {'h', 'i'});
  EXPECT_THAT([&] { LoadPictureFile((dir / "d.txt").string(), {}); },
              ThrowsMessage<Exception>(StrEq("not a BMP, JPEG, GIF, PNG or WebP picture")));
}
