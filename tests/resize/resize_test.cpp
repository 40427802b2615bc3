/*
 * Checks resizing along the path a request takes: ParseResize reads the text, ResizedSize fits a
 * picture's sides to the request, ReductionBefore picks how far a picture may be reduced ahead of
 * the filter, and Resample filters the pixels. The first three are pure arithmetic and are checked
 * against tables of cases. Resample is checked by properties its result must have, such as flat
 * areas staying flat and the thread count not mattering, and then against two other resizers by
 * signal-to-noise ratio. That last test runs external commands and passes pictures to them as PNG
 * files in a temporary directory.
 */
#include "resize/resize.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "png/png_codec.h"
#include "support/peer_tools.h"
#include "support/test_paths.h"

using testing::StrEq;
using testing::ThrowsMessage;
using testing_support::CorpusPath;
using testing_support::OutputOf;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::TestDataPath;

namespace {

TEST(ParseResize, TakesSidesAndPercentages) {
  struct Case {
    const char* text;
    // The three numbers are width, height and percentage, with 0 for a part not given. The
    // percentage is kept in hundredths, so 12.5% is 1250 and two decimals are exact. An empty
    // optional means the text is refused.
    std::optional<ResizeRequest> request;
  };
  // The refused texts mark the limits. A side runs from 1 to 1048576, the x is lowercase, and
  // spaces and signs are not accepted. A percentage needs digits on both sides of a point, at most
  // two after it, and a value above zero.
  const Case cases[] = {
      {"640x480", ResizeRequest{640, 480, 0}},
      {"640x", ResizeRequest{640, 0, 0}},
      {"x480", ResizeRequest{0, 480, 0}},
      {"50%", ResizeRequest{0, 0, 5000}},
      {"12.5%", ResizeRequest{0, 0, 1250}},
      {"0.25%", ResizeRequest{0, 0, 25}},
      {"250%", ResizeRequest{0, 0, 25000}},
      {"1048576x1", ResizeRequest{1 << 20, 1, 0}},
      {"", std::nullopt},
      {"x", std::nullopt},
      {"640", std::nullopt},
      {"0x480", std::nullopt},
      {"640x0", std::nullopt},
      {"1048577x", std::nullopt},
      {"-5x5", std::nullopt},
      {"5X5", std::nullopt},
      {"5x5x5", std::nullopt},
      {" 5x5", std::nullopt},
      {"0%", std::nullopt},
      {"0.00%", std::nullopt},
      {"%", std::nullopt},
      {"5.%", std::nullopt},
      {".5%", std::nullopt},
      {"1.125%", std::nullopt},
      {"10001%", std::nullopt},
      {"50 %", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseResize(c.text), c.request);
  }
}

TEST(ResizedSize, FitsKeepingTheAspectRoundedToTheNearestPixel) {
  struct Case {
    const char* request;
    int width, height;
    PictureSize size;
  };
  // With both sides given, the smaller scale wins: 400x300 into 100x50 has scales 0.25 and 0.167,
  // so the height binds and the width is 400 / 6 = 66.67, rounded to 67. With one side given, only
  // that side sets the scale. A side that would round to 0 becomes 1.
  const Case cases[] = {
      {"100x100", 400, 300, {100, 75}},      // width binds
      {"100x100", 300, 400, {75, 100}},      // height binds
      {"100x50", 400, 300, {67, 50}},        // 66.67 rounds up
      {"1000x1000", 400, 300, {1000, 750}},  // small pictures grow to fit
      {"400x300", 400, 300, {400, 300}},
      {"100x", 400, 301, {100, 75}},  // 75.25
      {"100x", 400, 302, {100, 76}},  // 75.5: halves up
      {"x10", 1000, 3, {3333, 10}},
      {"x1", 1000, 3, {333, 1}},
      {"1x", 3, 1000, {1, 333}},
      {"1x1", 5000, 2, {1, 1}},       // never below one pixel
      {"50%", 401, 301, {201, 151}},  // 200.5 and 150.5 round up
      {"0.01%", 100, 100, {1, 1}},
      {"200%", 3, 5, {6, 10}},
      {"12.5%", 64, 8, {8, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.request) + " of " + std::to_string(c.width) + "x" + std::to_string(c.height));
    // The request is dereferenced unchecked, so every text in the table must be one that
    // ParseResize accepts.
    EXPECT_EQ(ResizedSize(*ParseResize(c.request), c.width, c.height), c.size);
  }
}

TEST(ReductionBefore, LeavesTheFilterAtLeastAHalving) {
  struct Case {
    int width, height;
    PictureSize size;
    int factor;
  };
  // The factor is a power of two that must leave both sides at least twice their target. From
  // 4000x3000 to 250x187 a factor of 8 leaves 500x375, just enough. A target width of 251 needs
  // 502 and a target height of 188 needs 376, so either one drops the factor to 4.
  const Case cases[] = {
      {4000, 3000, {250, 187}, 8},   {4000, 3000, {251, 187}, 4},  {4000, 3000, {500, 375}, 4},
      {4000, 3000, {501, 375}, 2},   {4000, 3000, {1000, 750}, 2}, {4000, 3000, {1001, 750}, 1},
      {4000, 3000, {8000, 6000}, 1}, {4000, 3000, {250, 188}, 4},  {17, 17, {2, 2}, 4},
      {15, 15, {2, 2}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size.width) + "x" + std::to_string(c.size.height));
    EXPECT_EQ(ReductionBefore(c.width, c.height, c.size), c.factor);
  }
}

// All bytes start at zero and there is no palette. BytesPerScanline supplies the row length
// including padding, so the buffer matches what Reset expects for any width. The product is taken
// in size_t.
std::unique_ptr<TBitmap> Picture(int width, int height, TPixelFormat format) {
  auto bitmap = std::make_unique<TBitmap>();
  const uint32_t rowBytes = BytesPerScanline(width, BitsPerPixelOf(format));
  bitmap->Reset(width, height, format, std::vector<uint8_t>(size_t{rowBytes} * static_cast<size_t>(height)), {}, bmDIB);
  return bitmap;
}

// Near an edge the filter reaches past the picture. If the weights left there did not still add up
// to one, the flat color would turn darker or lighter at the border.
TEST(Resample, AFlatPictureStaysFlatUpToItsEdges) {
  struct Case {
    int width, height, toWidth, toHeight;
  };
  // Shrinking by odd and even factors, growing, one row, one column.
  const Case cases[] = {{97, 61, 13, 9}, {64, 64, 8, 8}, {7, 5, 40, 31}, {50, 1, 7, 1}, {1, 50, 1, 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.toWidth) + "x" + std::to_string(c.toHeight));
    auto bitmap = Picture(c.width, c.height, pf24bit);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) bitmap->SetPixelColor(x, y, RGB(200, 17, 99));
    }
    const std::unique_ptr<TBitmap> resized = Resample(*bitmap, c.toWidth, c.toHeight);
    ASSERT_EQ(resized->Width(), c.toWidth);
    ASSERT_EQ(resized->Height(), c.toHeight);
    EXPECT_EQ(resized->PixelFormat(), pf24bit);
    for (int y = 0; y < c.toHeight; ++y) {
      // ASSERT rather than EXPECT, so that a wrong picture stops at its first bad pixel instead of
      // reporting each one.
      for (int x = 0; x < c.toWidth; ++x) ASSERT_EQ(resized->PixelColor(x, y), RGB(200, 17, 99)) << x << "," << y;
    }
  }
}

TEST(Resample, TheSameSizeGivesTheSamePixels) {
  auto bitmap = Picture(19, 11, pf24bit);
  for (int y = 0; y < 11; ++y) {
    // Red reaches at most 18 * 13 = 234 and green 10 * 23 = 230, so only blue needs the modulo to
    // stay within a byte.
    for (int x = 0; x < 19; ++x) bitmap->SetPixelColor(x, y, RGB(x * 13, y * 23, (x * y * 7) % 256));
  }
  const std::unique_ptr<TBitmap> same = Resample(*bitmap, 19, 11);
  for (int y = 0; y < 11; ++y) {
    for (int x = 0; x < 19; ++x) ASSERT_EQ(same->PixelColor(x, y), bitmap->PixelColor(x, y));
  }
}

// Opaque white beside transparent black: filtered straight, the black would
// darken every pixel near the border; premultiplied, it has no weight.
TEST(Resample, TransparentPixelsDoNotBleed) {
  auto bitmap = Picture(40, 40, pf32bit);
  bitmap->AlphaFormat = afDefined;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 40; ++x) {
      uint8_t* pixel = bitmap->ScanLine(y) + 4 * x;
      // A checkerboard of 5x5 squares. The target of 17x13 does not line up with it, so many
      // result pixels straddle a border.
      const bool opaque = (x / 5 + y / 5) % 2 == 0;
      pixel[0] = pixel[1] = pixel[2] = pixel[3] = opaque ? 255 : 0;
    }
  }
  const std::unique_ptr<TBitmap> resized = Resample(*bitmap, 17, 13);
  ASSERT_EQ(resized->PixelFormat(), pf32bit);
  EXPECT_EQ(resized->AlphaFormat, afDefined);
  bool partly = false;
  for (int y = 0; y < 13; ++y) {
    for (int x = 0; x < 17; ++x) {
      const uint8_t* pixel = resized->ScanLine(y) + 4 * x;
      // A fully transparent pixel has no color worth checking. Any other must be pure white,
      // however low its opacity.
      if (pixel[3] == 0) continue;
      partly = partly || pixel[3] < 255;
      EXPECT_EQ(resized->PixelColor(x, y), RGB(255, 255, 255)) << x << "," << y << " opacity " << int{pixel[3]};
    }
  }
  // Guards the test itself: if no pixel were partly transparent, no border would have been blended
  // and the color check would prove nothing.
  EXPECT_TRUE(partly);
}

TEST(Resample, PaletteAndSixteenBitPicturesComeOutInTrueColor) {
  auto palette = std::make_unique<TBitmap>();
  // Every pixel has index 1. The entry lists blue, green, red, so {10, 20, 30} is expected back as
  // RGB(30, 20, 10).
  palette->Reset(4, 4, pf8bit, std::vector<uint8_t>(16, 1), {{0, 0, 0, 0}, {10, 20, 30, 0}}, bmDIB);
  const std::unique_ptr<TBitmap> resized = Resample(*palette, 2, 2);
  EXPECT_EQ(resized->PixelFormat(), pf24bit);
  EXPECT_EQ(resized->PixelColor(1, 1), RGB(30, 20, 10));
}

TEST(Resample, ThreadsChangeNothing) {
  auto bitmap = Picture(301, 203, pf32bit);
  bitmap->AlphaFormat = afDefined;
  for (int y = 0; y < 203; ++y) {
    for (int x = 0; x < 301; ++x) {
      uint8_t* pixel = bitmap->ScanLine(y) + 4 * x;
      // The casts wrap around at 256, which gives uneven content in all four channels, opacity
      // included, so a row computed from the wrong source rows is likely to differ.
      pixel[0] = static_cast<uint8_t>(x * y);
      pixel[1] = static_cast<uint8_t>(x + 3 * y);
      pixel[2] = static_cast<uint8_t>(x ^ y);
      pixel[3] = static_cast<uint8_t>(x * 7 + y);
    }
  }
  // One size shrinks the picture and the other doubles it. Neither 61 nor 406 rows divide evenly
  // among five threads.
  for (const auto& [width, height] : {std::pair{97, 61}, std::pair{602, 406}}) {
    const std::unique_ptr<TBitmap> one = Resample(*bitmap, width, height, 1);
    const std::unique_ptr<TBitmap> several = Resample(*bitmap, width, height, 5);
    for (int y = 0; y < height; ++y) {
      // Compares whole rows byte for byte: splitting the work must not even change the rounding.
      ASSERT_EQ(std::memcmp(one->ScanLine(y), several->ScanLine(y), one->RowBytes()), 0) << y;
    }
  }
}

TEST(Resample, RefusesAnEmptyPicture) {
  TBitmap empty;
  EXPECT_THAT([&] { Resample(empty, 5, 5); },
              ThrowsMessage<EInvalidGraphicOperation>(StrEq("Cannot resize an empty picture")));
}

// Ten times the base-10 logarithm of 255 squared over the mean squared difference, taken over red,
// green and blue; opacity is left out. Identical pictures would divide by zero and get 99 instead.
// A difference of 1 in every channel gives about 48. The loops follow the size of a, so b must be
// at least as large.
double Psnr(const TBitmap& a, const TBitmap& b) {
  double sum = 0;
  int64_t count = 0;
  for (int y = 0; y < a.Height(); ++y) {
    for (int x = 0; x < a.Width(); ++x) {
      const TColor p = a.PixelColor(x, y);
      const TColor q = b.PixelColor(x, y);
      for (int shift : {0, 8, 16}) {
        const int d = static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((q >> shift) & 0xFF);
        sum += d * d;
        ++count;
      }
    }
  }
  return sum == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(count) / sum);
}

std::unique_ptr<TBitmap> ReadPng(const std::filesystem::path& path) {
  const std::vector<uint8_t> bytes = ReadFileBytes(path);
  return DecodePng(bytes.data(), bytes.size());
}

// A real photo, shrunk a little, a lot, and enlarged; each peer writes PNG.
TEST(Resample, StaysWithinReachOfVipsAndImageMagick) {
  TempDir dir;
  const std::string source = (dir / "source.png").string();
  // The photo is turned into a PNG once, and all three resizers read that file. Differences
  // between JPEG decoders therefore cannot enter the comparison.
  ASSERT_TRUE(OutputOf(std::string(PICCONV_CONVERT) + " '" + CorpusPath("jpeg/libjpeg-turbo/testorig.jpg").string() +
                       "' '" + source + "'"));
  const std::unique_ptr<TBitmap> photo = ReadPng(source);
  // The scales for vips below are computed from 227 and 149, so the source must have exactly this
  // size.
  ASSERT_EQ(photo->Width(), 227);
  ASSERT_EQ(photo->Height(), 149);
  for (const auto& [width, height] : {std::pair{150, 98}, std::pair{45, 30}, std::pair{500, 328}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    const std::unique_ptr<TBitmap> ours = Resample(*photo, width, height);
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const std::string magick = (dir / ("im-" + size + ".png")).string();
    // The exclamation mark makes ImageMagick take the size exactly instead of keeping the aspect
    // ratio.
    ASSERT_TRUE(OutputOf(std::string(PICCONV_CONVERT) + " '" + source + "' -filter Lanczos -resize " + size + "! '" +
                         magick + "'"));
    const std::string vips = (dir / ("vips-" + size + ".png")).string();
    // vips takes scales instead of sizes, one for each direction, because the rounded targets do
    // not keep the aspect exactly: 150/227 is 0.6608 but 98/149 is 0.6577.
    ASSERT_TRUE(OutputOf(std::string(PICCONV_VIPS) + " resize '" + source + "' '" + vips + "' " +
                         std::to_string(static_cast<double>(width) / 227) + " --vscale " +
                         std::to_string(static_cast<double>(height) / 149) + " --kernel lanczos3"));
    for (const std::string& peer : {magick, vips}) {
      SCOPED_TRACE(peer);
      const std::unique_ptr<TBitmap> theirs = ReadPng(peer);
      ASSERT_EQ(theirs->Width(), width);
      ASSERT_EQ(theirs->Height(), height);
      // 36 allows a mean squared difference of about 16, or roughly 4 levels out of 255 per
      // channel. That leaves room for different rounding and edge handling, but not for a shifted
      // picture or another kind of filter on a detailed photo.
      EXPECT_GE(Psnr(*ours, *theirs), 36.0);
    }
  }
}

}  // namespace
