// --resize in every direction: the target's size, the JPEG reader's own
// reduction, and the order of turning and resampling.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/directions.h"
#include "gif/gif_image.h"
#include "platform/bitmap.h"
#include "platform/jpeg.h"
#include "platform/jpeg_codec.h"
#include "platform/stream.h"
#include "support/bmp_fixtures.h"
#include "support/test_paths.h"

namespace {

using enum DirectionId;
using testing_support::CorpusPath;
using testing_support::MakeBmp24;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::TestDataPath;
using testing_support::WriteFileBytes;

// Goes through ParseResize so that the tests use requests as text: a width (45x), a height (x20),
// a percentage (50%) or a box to fit (28x28).
ConvertOptions Resizing(const char* request) {
  ConvertOptions options;
  options.resize = ParseResize(request);
  return options;
}

// Picks the reader by the last four characters. The name must end in .bmp, .jpg or .gif in lower
// case, as with any other ending graphic stays null.
std::pair<int, int> SizeOf(const std::string& file) {
  const std::string extension = file.substr(file.size() - 4);
  std::unique_ptr<TGraphic> graphic;
  if (extension == ".bmp") graphic = std::make_unique<TBitmap>();
  if (extension == ".jpg") graphic = std::make_unique<TJPEGImage>();
  if (extension == ".gif") graphic = std::make_unique<TGIFImage>();
  graphic->LoadFromFile(file);
  return {graphic->Width(), graphic->Height()};
}

TEST(ResizedPicture, EveryDirectionWritesTheRequestedSize) {
  TempDir dir;
  std::vector<uint32_t> colors;
  // The unsigned product wraps modulo 2^32, and as the factor is odd, the low 24 bits differ for
  // all 5400 pixels. That is far more than the 256 colors a GIF table holds, so the GIF direction
  // has to reduce them.
  for (int i = 0; i < 90 * 60; ++i) colors.push_back(static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF);
  WriteFileBytes(dir / "source.bmp", MakeBmp24(90, 60, colors));
  const std::filesystem::path jpeg = CorpusPath("jpeg/libjpeg-turbo/testorig.jpg");  // 227 x 149
  const std::filesystem::path gif = TestDataPath("gif/im-plasma-160x120.gif");
  struct Case {
    DirectionId direction;
    std::string source;
    const char* request;
    std::pair<int, int> size;
  };
  // The side not asked for follows the ratio: 90 x 60 at 45x is halved to 30 high. Halves round
  // up, so 50% of 227 x 149 (113.5 x 74.5) gives 114 x 75. In a box the tighter side rules: 227 to
  // 28 shrinks by 8.1, which leaves 18 of 149.
  const Case cases[] = {
      {kBmpToJpg, (dir / "source.bmp").string(), "45x", {45, 30}},
      {kBmpToGif, (dir / "source.bmp").string(), "x20", {30, 20}},
      {kJpgToBmp, jpeg.string(), "50%", {114, 75}},
      {kJpgToGif, jpeg.string(), "28x28", {28, 18}},
      {kGifToBmp, gif.string(), "200%", {320, 240}},
      {kGifToJpg, gif.string(), "100x100", {100, 75}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(DirectionOf(c.direction).compact);
    const std::string target =
        (dir / ("target" + std::to_string(DirectionIndex(c.direction)))).string() + DirectionOf(c.direction).extension;
    ConvertFile(c.direction, c.source, target, Resizing(c.request));
    EXPECT_EQ(SizeOf(target), c.size);
  }
}

// Both pictures must have the same size, as a's size drives the loops and b is read at the same
// places. A difference of 10 in every channel gives about 28.1 dB, just over the limit used below.
// The floor of 1 under the sum avoids a division by zero for equal pictures.
double Psnr(const TBitmap& a, const TBitmap& b) {
  double sum = 0;
  for (int y = 0; y < a.Height(); ++y) {
    for (int x = 0; x < a.Width(); ++x) {
      for (int shift : {0, 8, 16}) {
        const int d = static_cast<int>((a.PixelColor(x, y) >> shift) & 0xFF) -
                      static_cast<int>((b.PixelColor(x, y) >> shift) & 0xFF);
        sum += d * d;
      }
    }
  }
  return 10 * std::log10(255.0 * 255.0 * 3 * a.Width() * a.Height() / std::max(sum, 1.0));
}

// Shrunk by libjpeg first, the picture stays near what resampling the
// whole decoded picture gives (a wrong size or shift would fall far below;
// a thumbnail a few pixels wide differs most, at 29.7 dB).
TEST(ResizedPicture, JpegSourcesAreDecodedReducedWhereThatLeavesEnoughPixels) {
  const std::vector<uint8_t> bytes = ReadFileBytes(CorpusPath("jpeg/libjpeg-turbo/testorig.jpg"));
  struct Case {
    const char* request;
    // The expected scales leave at least twice the requested width: for 56x, half of 227 is 114,
    // enough for 112, while for 113x it falls short of 226, so the full size is read. At 5x the
    // eighth is the smallest there is.
    TJPEGScale scale;
  };
  // 227 x 149 shrunk by 1.1, 2.0, 4.05, 8.1, 16.2 and 45.
  const Case cases[] = {{"200x", jsFullSize}, {"113x", jsFullSize}, {"56x", jsHalf},
                        {"28x", jsQuarter},   {"14x", jsEighth},    {"5x", jsEighth}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    TMemoryStream stream(bytes);
    TJPEGImage jpeg;
    jpeg.LoadFromStream(stream);
    const std::unique_ptr<TBitmap> picture = JpegSourcePicture(jpeg, Resizing(c.request));
    EXPECT_EQ(jpeg.Scale, c.scale);
    // A second image and stream, so that the reference is decoded whole, untouched by the scale
    // set on the first.
    TJPEGImage whole;
    TMemoryStream again(bytes);
    whole.LoadFromStream(again);
    const std::unique_ptr<TBitmap> reference = ResizedPicture(whole.TakeDecodedBitmap(), Resizing(c.request));
    // Asserted, not just expected, because Psnr would otherwise read outside the smaller picture.
    ASSERT_EQ(picture->Width(), reference->Width());
    ASSERT_EQ(picture->Height(), reference->Height());
    EXPECT_GE(Psnr(*picture, *reference), 28.0);
  }
}

// An EXIF APP1 segment holding only the orientation, after SOI.
std::vector<uint8_t> WithOrientation(std::vector<uint8_t> jpeg, uint8_t orientation) {
  // The length 0x22 is 34: 2 for itself, 6 for the Exif mark, 8 for the TIFF header, 2 for the
  // entry count, 12 for the entry and 4 for the next IFD. It is big-endian as in any JPEG segment,
  // while the fields after II are little-endian.
  const std::vector<uint8_t> app1 = {0xFF,        0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0,
                                     0,           'I',  'I',  42,   0,   8,   0,   0,   0,  // TIFF header, IFD0 at 8
                                     1,           0,                                        // one entry:
                                     0x12,        0x01, 3,    0,    1,   0,   0,   0,       // Orientation, SHORT, one
                                     orientation, 0,    0,    0,    0,   0,   0,   0};      // value; no next IFD
  jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());
  return jpeg;
}

TEST(ResizedPicture, TheRequestIsForThePictureAsItIsShown) {
  std::vector<uint8_t> rows(static_cast<size_t>(BytesPerScanline(80, 24)) * 40, 0x80);
  const std::vector<uint8_t> plain =
      CompressJpeg(80, 40, JpegRowLayout::kBgr, 90, [&](int first, int count, uint8_t** out) {
        // Hands out pointers into rows without copying, so rows must live until CompressJpeg
        // returns.
        for (int i = 0; i < count; ++i) out[i] = rows.data() + size_t{BytesPerScanline(80, 24)} * (first + i);
      });
  // Turned a quarter (6), the 80 x 40 picture shows as 40 x 80.
  for (const auto& [autoOrient, size] : {std::pair{false, std::pair{20, 10}}, std::pair{true, std::pair{20, 40}}}) {
    SCOPED_TRACE(autoOrient);
    TMemoryStream stream(WithOrientation(plain, 6));
    TJPEGImage jpeg;
    jpeg.LoadFromStream(stream);
    ConvertOptions options = Resizing("20x");
    options.autoOrient = autoOrient;
    // Unturned, 80 x 40 at 20x gives 20 x 10. Turned, 40 x 80 gives 20 x 40; a width applied
    // before the turn would end as 10 x 20 instead.
    const std::unique_ptr<TBitmap> picture = JpegSourcePicture(jpeg, options);
    EXPECT_EQ(std::pair(picture->Width(), picture->Height()), size);
  }
}

TEST(ResizedPicture, EveryFrameOfARunOverAllFramesIsResized) {
  TempDir dir;
  ConvertOptions options = Resizing("12x12");
  options.allFrames = true;
  ConvertFile(kGifToBmp, TestDataPath("gif/im-anim-3frames.gif").string(), (dir / "anim.bmp").string(), options);
  for (int frame = 1; frame <= 3; ++frame) {
    SCOPED_TRACE(frame);
    // Frames count from 1, and the given target is only the pattern for their names, as in
    // anim-0001.bmp.
    EXPECT_EQ(SizeOf(FrameTargetName((dir / "anim.bmp").string(), frame)), std::pair(12, 12));
  }
}

}  // namespace
