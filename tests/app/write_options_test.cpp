// What the options of a conversion change in the written file: the JPEG
// quality, and for GIF sources the frame and the background.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/directions.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "support/bmp_fixtures.h"
#include "support/gif_builder.h"
#include "support/reference_jpeg.h"
#include "support/test_paths.h"

using enum DirectionId;

namespace {

namespace fs = std::filesystem;
using ::testing::StrEq;
using ::testing::ThrowsMessage;
using testing_support::Colors;
using testing_support::GifBuilder;
using testing_support::MakeBmp24;
using testing_support::PictureFileColors;
using testing_support::ReadFileBytes;
using testing_support::ReferenceJpeg;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

std::vector<uint32_t> Photo(int width, int height) {
  std::vector<uint32_t> colors;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      colors.push_back(static_cast<uint32_t>((x * 7 + y * 3) % 256) << 16 | static_cast<uint32_t>((x * y) % 256) << 8 |
                       static_cast<uint32_t>((255 - x * 5) & 0xFF));
    }
  }
  return colors;
}

// The picture's colors (0xRRGGBB) as the three bytes a pixel libjpeg takes.
std::vector<uint8_t> RgbBytes(const std::vector<uint32_t>& colors) {
  std::vector<uint8_t> rgb;
  for (uint32_t c : colors) rgb.insert(rgb.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
  return rgb;
}

TEST(ConvertOptions, JpegQualityIsLibjpegsQualityAndNinetyByDefault) {
  TempDir dir;
  const int width = 45, height = 27;
  const std::vector<uint32_t> colors = Photo(width, height);
  WriteFileBytes(dir / "photo.bmp", MakeBmp24(width, height, colors));
  for (int quality : {0, 1, 24, 50, 75, 90, 100}) {  // 0: the default
    SCOPED_TRACE(quality);
    ConvertOptions options;
    if (quality > 0) options.jpegQuality = quality;
    const fs::path ours = dir / ("ours" + std::to_string(quality) + ".jpg");
    ConvertFile(kBmpToJpg, (dir / "photo.bmp").string(), ours.string(), options);
    EXPECT_TRUE(ReadFileBytes(ours) == ReferenceJpeg(RgbBytes(colors), width, height, quality > 0 ? quality : 90))
        << "differs from libjpeg's own stream";
  }
}

// A 3 x 2 screen over the global table 0 black, 1 red, 2 green, 3 blue, and
// two frames: a 2 x 1 one at (1, 0) whose index 3 is transparent and that
// is restored to the bare screen, then a 1 x 1 green one at (0, 1).
std::vector<uint8_t> TwoFrames() {
  GifBuilder gif;
  gif.Header(3, 2, Colors({0x000000, 0xFF0000, 0x00FF00, 0x0000FF}))
      .GraphicControl(2 << 2 | 1, 0, 3)
      .Image(1, 0, 2, 1, {1, 3})
      .Image(0, 1, 1, 1, {2})
      .Trailer();
  return gif.Bytes();
}

TEST(ConvertOptions, GifFramesAndBackgroundAsAPlayerShowsThem) {
  constexpr uint32_t W = 0xFFFFFF, R = 0xFF0000, G = 0x00FF00, B = 0x0000FF, Y = 0xFFFF00;
  struct Case {
    const char* name;
    int frame;
    std::optional<TColor> background;
    std::vector<uint32_t> pixels;
  };
  const Case cases[] = {
      // The document's bitmap: white around the frame, the transparent
      // index in its table color.
      {"first frame as ever", 1, std::nullopt, {W, R, B, W, W, W}},
      {"first frame on a background", 1, RGB(255, 255, 0), {Y, R, Y, Y, Y, Y}},
      // The screen starts in the header's background entry, black here;
      // the first frame's transparency leaves it bare, so white.
      {"second frame", 2, std::nullopt, {W, W, W, G, W, W}},
      {"second frame on a background", 2, RGB(0, 0, 255), {B, B, B, G, B, B}},
  };
  TempDir dir;
  WriteFileBytes(dir / "anim.gif", TwoFrames());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConvertOptions options;
    options.frame = c.frame;
    options.background = c.background;
    const fs::path bmp = dir / (std::string(c.name) + ".bmp");
    ConvertFile(kGifToBmp, (dir / "anim.gif").string(), bmp.string(), options);
    EXPECT_EQ(PictureFileColors(bmp), c.pixels);
    // gif -> jpg compresses exactly the picture gif -> bmp writes.
    const fs::path viaBmp = dir / (std::string(c.name) + " via bmp.jpg");
    ConvertFile(kBmpToJpg, bmp.string(), viaBmp.string());
    const fs::path jpg = dir / (std::string(c.name) + ".jpg");
    ConvertFile(kGifToJpg, (dir / "anim.gif").string(), jpg.string(), options);
    EXPECT_TRUE(ReadFileBytes(jpg) == ReadFileBytes(viaBmp));
  }
}

TEST(ConvertOptions, AFrameTheGifLacksFailsAndWritesNothing) {
  TempDir dir;
  WriteFileBytes(dir / "anim.gif", TwoFrames());
  for (int frame : {3, 0}) {
    ConvertOptions options;
    options.frame = frame;
    const std::string target = (dir / "anim.bmp").string();
    EXPECT_THAT([&] { ConvertFile(kGifToBmp, (dir / "anim.gif").string(), target, options); },
                ThrowsMessage<Exception>(StrEq("no frame " + std::to_string(frame) + " (the picture has 2 frames)")));
    EXPECT_FALSE(fs::exists(target));
  }
}

TEST(ConvertOptions, AllFramesAreNamedOneByOneAsTheyAreComplete) {
  TempDir dir;
  WriteFileBytes(dir / "anim.gif", TwoFrames());
  ConvertOptions options;
  options.allFrames = true;
  const std::string source = (dir / "anim.gif").string(), target = (dir / "anim.bmp").string();
  ConvertFile(kGifToBmp, source, target, options);
  EXPECT_FALSE(fs::exists(target));
  constexpr uint32_t W = 0xFFFFFF, R = 0xFF0000, G = 0x00FF00;
  EXPECT_EQ(PictureFileColors(dir / "anim-0001.bmp"), (std::vector<uint32_t>{W, R, W, W, W, W}));
  EXPECT_EQ(PictureFileColors(dir / "anim-0002.bmp"), (std::vector<uint32_t>{W, W, W, G, W, W}));

  // A later frame's name taken: the frames before it are there already.
  fs::remove(dir / "anim-0001.bmp");
  EXPECT_THAT([&] { ConvertFile(kGifToBmp, source, target, options); },
              ThrowsMessage<EFCreateError>(StrEq("Cannot create file " + (dir / "anim-0002.bmp").string())));
  EXPECT_EQ(PictureFileColors(dir / "anim-0001.bmp"), (std::vector<uint32_t>{W, R, W, W, W, W}));
}

// Frames times screen past the limit fail before any frame is drawn or
// written, with both figures: a small file may ask for terabytes.
TEST(ConvertOptions, AllFramesRefuseMoreThanTheLimitOfPixels) {
  TempDir dir;
  GifBuilder gif;
  gif.Header(65535, 65535, Colors({0x000000, 0xFF0000}));
  for (int i = 0; i < 3; ++i) gif.Image(0, 0, 1, 1, {1});
  WriteFileBytes(dir / "huge.gif", gif.Trailer().Bytes());
  ConvertOptions options;
  options.allFrames = true;
  EXPECT_THAT(
      [&] { ConvertFile(kGifToBmp, (dir / "huge.gif").string(), (dir / "huge.bmp").string(), options); },
      ThrowsMessage<Exception>(
          StrEq("3 frames of 65535 x 65535 pixels are 12884508675 pixels to draw, more than the limit of 4294967296")));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

}  // namespace
