// JPEG sources shown as their EXIF orientation says, checked against
// ImageMagick's -auto-orient on files that carry each of the eight values.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/directions.h"
#include "platform/bitmap.h"
#include "platform/exif.h"
#include "platform/jpeg_codec.h"
#include "support/peer_tools.h"
#include "support/test_paths.h"

using enum DirectionId;

namespace {

namespace fs = std::filesystem;
using testing_support::OutputOf;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

// A JPEG of a picture that looks different every way round (odd sizes, a
// gradient each way), with an EXIF APP1 segment right after SOI that holds
// only the orientation, in either byte order.
std::vector<uint8_t> OrientedJpeg(int orientation, bool bigEndian) {
  const int width = 37, height = 21;
  std::vector<uint8_t> pixels(static_cast<size_t>(BytesPerScanline(width, 24)) * height);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = pixels.data() + static_cast<size_t>(BytesPerScanline(width, 24)) * y;
    for (int x = 0; x < width; ++x) {
      row[3 * x] = static_cast<uint8_t>(x * 255 / width);                // blue grows to the right
      row[3 * x + 1] = static_cast<uint8_t>(y * 255 / height);           // green grows downwards
      row[3 * x + 2] = static_cast<uint8_t>(x < 9 && y < 5 ? 255 : 40);  // a red corner
    }
  }
  std::vector<uint8_t> jpeg =
      CompressJpeg(width, height, JpegRowLayout::kBgr, 90, [&](int first, int count, uint8_t** rows) {
        for (int i = 0; i < count; ++i) rows[i] = pixels.data() + size_t{BytesPerScanline(width, 24)} * (first + i);
      });
  std::vector<uint8_t> tiff;
  auto put = [&](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      const int shift = 8 * (bigEndian ? bytes - 1 - i : i);
      tiff.push_back(static_cast<uint8_t>(value >> shift));
    }
  };
  tiff.insert(tiff.end(), {static_cast<uint8_t>(bigEndian ? 'M' : 'I'), static_cast<uint8_t>(bigEndian ? 'M' : 'I')});
  put(42, 2);
  put(8, 4);                                   // IFD0 right after this header
  put(1, 2);                                   // one entry:
  put(0x0112, 2);                              //   Orientation,
  put(3, 2);                                   //   SHORT,
  put(1, 4);                                   //   one value,
  put(static_cast<uint32_t>(orientation), 2);  // left-justified in the value field
  put(0, 2);
  put(0, 4);  // no next IFD
  std::vector<uint8_t> app1 = {0xFF, 0xE1};
  const size_t length = 2 + 6 + tiff.size();
  app1.insert(app1.end(), {static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
  app1.insert(app1.end(), {'E', 'x', 'i', 'f', 0, 0});
  app1.insert(app1.end(), tiff.begin(), tiff.end());
  jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());
  return jpeg;
}

// Width, height and every pixel as red, green, blue bytes.
struct Rgb {
  int width = 0, height = 0;
  std::vector<uint8_t> bytes;
  bool operator==(const Rgb&) const = default;
};

Rgb RgbOf(const fs::path& file) {
  TBitmap bitmap;
  bitmap.LoadFromFile(file.string());
  Rgb rgb{bitmap.Width(), bitmap.Height(), {}};
  for (int y = 0; y < bitmap.Height(); ++y) {
    for (int x = 0; x < bitmap.Width(); ++x) {
      const TColor c = bitmap.PixelColor(x, y);
      rgb.bytes.insert(rgb.bytes.end(), {GetRValue(c), GetGValue(c), GetBValue(c)});
    }
  }
  return rgb;
}

TEST(AutoOrient, EveryOrientationShowsAsImageMagickTurnsIt) {
  TempDir dir;
  for (int orientation = 1; orientation <= 8; ++orientation) {
    for (bool bigEndian : {false, true}) {
      SCOPED_TRACE("orientation " + std::to_string(orientation) + (bigEndian ? " MM" : " II"));
      const std::vector<uint8_t> jpeg = OrientedJpeg(orientation, bigEndian);
      EXPECT_EQ(JpegOrientation(jpeg.data(), jpeg.size()), orientation);
      const fs::path source = dir / "photo.jpg", target = dir / "photo.bmp";
      WriteFileBytes(source, jpeg);
      fs::remove(target);
      ConvertOptions options;
      options.autoOrient = true;
      ConvertFile(kJpgToBmp, source.string(), target.string(), options);
      const Rgb ours = RgbOf(target);

      const auto geometry =
          OutputOf(std::string(PICCONV_CONVERT) + " '" + source.string() + "' -auto-orient -format '%w %h' info:");
      const auto pixels =
          OutputOf(std::string(PICCONV_CONVERT) + " '" + source.string() + "' -auto-orient -depth 8 rgb:-");
      ASSERT_TRUE(geometry && pixels);
      Rgb theirs;
      ASSERT_EQ(
          std::sscanf(std::string(geometry->begin(), geometry->end()).c_str(), "%d %d", &theirs.width, &theirs.height),
          2);
      theirs.bytes = *pixels;
      EXPECT_EQ(ours.width, theirs.width);
      EXPECT_EQ(ours.height, theirs.height);
      EXPECT_TRUE(ours.bytes == theirs.bytes) << "pixels differ from ImageMagick's";

      // jpg -> gif takes the same turned picture.
      const fs::path gif = dir / "photo.gif";
      fs::remove(gif);
      ConvertFile(kJpgToGif, source.string(), gif.string(), options);
      const auto gifSize = OutputOf(std::string(PICCONV_CONVERT) + " '" + gif.string() + "' -format '%w %h' info:");
      ASSERT_TRUE(gifSize);
      EXPECT_EQ(std::string(gifSize->begin(), gifSize->end()),
                std::to_string(theirs.width) + " " + std::to_string(theirs.height));
    }
  }
}

TEST(AutoOrient, WithoutTheOptionOrAValueTheStoredRowsStay) {
  TempDir dir;
  const fs::path plain = dir / "plain.bmp";
  WriteFileBytes(dir / "turned.jpg", OrientedJpeg(6, false));
  ConvertFile(kJpgToBmp, (dir / "turned.jpg").string(), plain.string());
  EXPECT_EQ(RgbOf(plain).width, 37);

  // A file without EXIF data, and one whose value is out of range.
  std::vector<uint8_t> none = OrientedJpeg(1, false);
  none.erase(none.begin() + 2, none.begin() + 2 + 4 + 6 + 26);
  ASSERT_EQ(none[3], 0xE0) << "the JFIF segment follows SOI";
  EXPECT_EQ(JpegOrientation(none.data(), none.size()), 1);
  const std::vector<uint8_t> nine = OrientedJpeg(9, true);
  EXPECT_EQ(JpegOrientation(nine.data(), nine.size()), 1);
  EXPECT_EQ(JpegOrientation(nullptr, 0), 1);
}

}  // namespace
