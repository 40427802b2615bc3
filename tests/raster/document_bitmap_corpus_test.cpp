// Files written by other tools, checked against giflib as an independent
// decoder: the bitmap of every GIF holds the first image's indexes and
// colors as giflib sees them (on a white screen when the image is smaller),
// and every BMP becomes a GIF that giflib reads back with the bitmap's own
// palette and indexes, or with its colors mapped to the web-safe palette.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "gif/gif_image.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/stream.h"
#include "support/test_paths.h"

#include "support/giflib_memory.h"

namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;
using testing_support::CorpusPath;
using testing_support::ReadFileBytes;
using testing_support::TestDataPath;

std::vector<std::filesystem::path> FilesWithExtension(const std::filesystem::path& folder, const char* extension) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().extension() == extension) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string Name(const std::filesystem::path& path) {
  return path.parent_path().filename().string() + "/" + path.filename().string();
}

uint32_t Get16(const std::vector<uint8_t>& b, size_t at) { return b.at(at) | uint32_t{b.at(at + 1)} << 8; }
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) { return Get16(b, at) | Get16(b, at + 2) << 16; }

// An uncompressed 8- or 32-bit BMP as the writer makes them, read here
// without the platform's reader: its table and every pixel as 0xRRGGBB
// (8-bit pixels also as indexes).
struct BmpView {
  int width = 0, height = 0, bits = 0;
  std::vector<uint32_t> table;
  std::vector<uint32_t> colors;
  std::vector<uint8_t> indexes;
};

BmpView ReadBmpView(const std::vector<uint8_t>& b) {
  BmpView v;
  if (b.empty()) return v;
  EXPECT_EQ(b.at(0), 'B');
  EXPECT_EQ(b.at(1), 'M');
  const uint32_t offset = Get32(b, 10);
  v.width = static_cast<int>(Get32(b, 18));
  v.height = static_cast<int>(Get32(b, 22));
  v.bits = static_cast<int>(Get16(b, 28));
  EXPECT_EQ(Get32(b, 30), 0u);  // uncompressed
  const uint32_t used = Get32(b, 46);
  for (uint32_t i = 0; i < used; ++i) {
    const size_t at = 54 + 4 * i;
    v.table.push_back(uint32_t{b.at(at + 2)} << 16 | uint32_t{b.at(at + 1)} << 8 | b.at(at));
  }
  EXPECT_EQ(offset, 54 + 4 * used);
  const size_t rowBytes = (static_cast<size_t>(v.width) * static_cast<size_t>(v.bits) + 31) / 32 * 4;
  for (int y = 0; y < v.height; ++y) {
    const size_t row = offset + rowBytes * static_cast<size_t>(v.height - 1 - y);
    for (int x = 0; x < v.width; ++x) {
      if (v.bits == 8) {
        const uint8_t index = b.at(row + static_cast<size_t>(x));
        v.indexes.push_back(index);
        v.colors.push_back(v.table.at(index));
      } else {
        const size_t at = row + 4 * static_cast<size_t>(x);
        v.colors.push_back(uint32_t{b.at(at + 2)} << 16 | uint32_t{b.at(at + 1)} << 8 | b.at(at));
      }
    }
  }
  return v;
}

std::vector<uint8_t> Saved(TGraphic& graphic) {
  TMemoryStream stream;
  graphic.SaveToStream(stream);
  return stream.Bytes();
}

// What giflib makes of a GIF: the screen and the first image with the
// colors its indexes refer to. ok is false when giflib refuses the file.
struct GiflibFirstImage {
  bool ok = false;
  int screenWidth = 0, screenHeight = 0, imageCount = 0;
  TRect rect;
  std::vector<uint8_t> pixels;
  std::vector<uint32_t> colors;        // the image's table (local, else global)
  std::vector<uint32_t> globalColors;  // empty without a global table
};

std::vector<uint32_t> MapColors(const ColorMapObject* map) {
  std::vector<uint32_t> colors;
  if (!map) return colors;
  for (int i = 0; i < map->ColorCount; ++i) {
    const GifColorType& c = map->Colors[i];
    colors.push_back(uint32_t{c.Red} << 16 | uint32_t{c.Green} << 8 | c.Blue);
  }
  return colors;
}

GiflibFirstImage ReadWithGiflib(const std::vector<uint8_t>& bytes) {
  GiflibFirstImage view;
  testing_support::GiflibMemoryReader reader{&bytes};
  int error = 0;
  GifFileType* file = testing_support::OpenGifInMemory(reader, &error);
  if (!file) return view;
  if (DGifSlurp(file) == GIF_OK) {
    view.ok = true;
    view.screenWidth = file->SWidth;
    view.screenHeight = file->SHeight;
    view.imageCount = file->ImageCount;
    view.globalColors = MapColors(file->SColorMap);
    if (file->ImageCount > 0) {
      const SavedImage& image = file->SavedImages[0];
      const GifImageDesc& d = image.ImageDesc;
      view.rect = {d.Left, d.Top, d.Left + d.Width, d.Top + d.Height};
      view.pixels.assign(image.RasterBits, image.RasterBits + static_cast<size_t>(d.Width) * d.Height);
      view.colors = d.ColorMap ? MapColors(d.ColorMap) : view.globalColors;
    }
  }
  DGifCloseFile(file, &error);
  return view;
}

// The colors of indexes in a table; an index past it is black.
uint32_t ColorAt(const std::vector<uint32_t>& table, uint8_t index) { return index < table.size() ? table[index] : 0; }

TEST(TGIFImageCorpus, BitmapsShowTheFirstImageAsGiflibSeesIt) {
  std::vector<std::filesystem::path> files = FilesWithExtension(CorpusPath("gif"), ".gif");
  for (const auto& ours : FilesWithExtension(TestDataPath("gif"), ".gif")) files.push_back(ours);
  int sameSize = 0, smaller = 0;
  for (const auto& path : files) {
    const std::string name = Name(path);
    SCOPED_TRACE(name);
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    const GiflibFirstImage theirs = ReadWithGiflib(bytes);
    if (!theirs.ok || theirs.imageCount == 0) continue;
    TGIFImage gif;
    TMemoryStream stream(bytes);
    try {
      gif.LoadFromStream(stream);
    } catch (const GIFException&) {
      continue;  // refused by the reader, as its own tests expect
    }
    ASSERT_FALSE(gif.Frames().ItemAt(0).IsEmpty());
    TBitmap bitmap;
    if (theirs.colors.empty()) {
      EXPECT_THROW(bitmap.Assign(&gif), GIFException);
      continue;
    }
    bitmap.Assign(&gif);
    const BmpView bmp = ReadBmpView(Saved(bitmap));
    ASSERT_EQ(bmp.width, theirs.screenWidth);
    ASSERT_EQ(bmp.height, theirs.screenHeight);
    const int frameWidth = theirs.rect.Width(), frameHeight = theirs.rect.Height();
    if (frameWidth == theirs.screenWidth && frameHeight == theirs.screenHeight) {
      // The frame's own rendering: its indexes under its table, padded
      // with black to 256 entries.
      ++sameSize;
      ASSERT_EQ(bmp.bits, 8);
      std::vector<uint32_t> table = theirs.colors;
      table.resize(256, 0);
      EXPECT_EQ(bmp.table, table);
      EXPECT_EQ(bmp.indexes, theirs.pixels);
      continue;
    }
    // The screen at 32 bits, white but where the frame lands; the document's
    // palette (the global table, else the frame's) goes with it as a table.
    ++smaller;
    ASSERT_EQ(bmp.bits, 32);
    EXPECT_EQ(bmp.table, theirs.globalColors.empty() ? theirs.colors : theirs.globalColors);
    std::vector<uint32_t> expected(static_cast<size_t>(bmp.width) * static_cast<size_t>(bmp.height), 0xFFFFFF);
    for (int y = 0; y < frameHeight; ++y) {
      for (int x = 0; x < frameWidth; ++x) {
        const int sx = theirs.rect.left + x, sy = theirs.rect.top + y;
        if (sx >= bmp.width || sy >= bmp.height) continue;
        expected[static_cast<size_t>(sy) * static_cast<size_t>(bmp.width) + static_cast<size_t>(sx)] =
            ColorAt(theirs.colors,
                    theirs.pixels[static_cast<size_t>(y) * static_cast<size_t>(frameWidth) + static_cast<size_t>(x)]);
      }
    }
    EXPECT_EQ(bmp.colors, expected);
  }
  EXPECT_GT(sameSize, 40);
  EXPECT_GT(smaller, 8);
}

// The web-safe lookup: (v + 3) div 51 per channel.
uint8_t WebSafeIndex(TColor c) {
  auto level = [](uint32_t v) { return (v + 3) / 51; };
  return static_cast<uint8_t>(36 * level(GetRValue(c)) + 6 * level(GetGValue(c)) + level(GetBValue(c)));
}

int BitsFor(size_t colors) {
  int bits = 1;
  while ((size_t{1} << bits) < colors) ++bits;
  return bits;
}

// BMPs that load but cannot become a GIF, with the reason.
const std::map<std::string, std::string>& GifFailures() {
  static const std::map<std::string, std::string> failures = {
      // 101 table entries, indexes up to 255.
      {"bad/pal8badindex.bmp", "Color not in color table"},
  };
  return failures;
}

TEST(TGIFImageCorpus, BitmapsBecomeGifsThatGiflibReadsBack) {
  int palettes = 0, trueColor = 0;
  for (const auto& path : FilesWithExtension(CorpusPath("bmp"), ".bmp")) {
    const std::string name = Name(path);
    SCOPED_TRACE(name);
    TBitmap bitmap;
    try {
      bitmap.LoadFromFile(path.string());
    } catch (const Exception&) {
      continue;  // the platform's reader refuses it
    }
    if (bitmap.Empty()) continue;
    // What the file holds, before the reduction turns it to 24 bits.
    const bool palette = IsPaletteLayout(bitmap.PixelFormat());
    std::vector<uint32_t> table;
    for (const RGBQUAD& q : bitmap.ColorTable())
      table.push_back(uint32_t{q.rgbRed} << 16 | uint32_t{q.rgbGreen} << 8 | q.rgbBlue);
    std::vector<uint8_t> expected;
    for (int y = 0; y < bitmap.Height(); ++y) {
      for (int x = 0; x < bitmap.Width(); ++x) {
        expected.push_back(palette ? static_cast<uint8_t>(bitmap.PixelIndex(x, y))
                                   : WebSafeIndex(bitmap.PixelColor(x, y)));
      }
    }
    TGIFImage gif;
    gif.Assign(&bitmap);
    const auto failure = GifFailures().find(name);
    if (failure != GifFailures().end()) {
      EXPECT_THAT([&] { Saved(gif); }, ThrowsMessage<GIFException>(StrEq(failure->second)));
      continue;
    }
    const std::vector<uint8_t> bytes = Saved(gif);
    ASSERT_GE(bytes.size(), 13u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GIF87a");
    EXPECT_EQ(bytes[11], 0);  // background
    EXPECT_EQ(bytes[12], 0);  // aspect
    const GiflibFirstImage theirs = ReadWithGiflib(bytes);
    ASSERT_TRUE(theirs.ok);
    EXPECT_EQ(theirs.imageCount, 1);
    EXPECT_TRUE(theirs.globalColors.empty());
    EXPECT_EQ(theirs.screenWidth, bitmap.Width());
    EXPECT_EQ(theirs.screenHeight, bitmap.Height());
    EXPECT_EQ(theirs.rect, (TRect{0, 0, bitmap.Width(), bitmap.Height()}));
    EXPECT_EQ(theirs.pixels, expected);
    std::vector<uint32_t> colors = theirs.colors;
    if (palette) {
      ++palettes;
      ASSERT_GE(colors.size(), table.size());
      colors.resize(table.size());
      EXPECT_EQ(colors, table);
    } else {
      ++trueColor;
      ASSERT_EQ(colors.size(), 256u);
      for (uint32_t i = 0; i < 216; ++i)
        EXPECT_EQ(colors[i], (51 * (i / 36)) << 16 | (51 * (i / 6 % 6)) << 8 | 51 * (i % 6));
      for (uint32_t i = 216; i < 256; ++i) EXPECT_EQ(colors[i], 0u);
      EXPECT_EQ(bytes[10], 0x77);
    }
    // The image data starts right behind the descriptor and the local
    // table, with the table's bits (at least 2) as the minimum code size.
    const size_t tableBytes = 3 * theirs.colors.size();
    ASSERT_GT(bytes.size(), 13 + 10 + tableBytes);
    EXPECT_EQ(bytes[13 + 10 + tableBytes], std::max(2, BitsFor(theirs.colors.size())));
  }
  EXPECT_GT(palettes, 15);
  EXPECT_GT(trueColor, 15);
}

}  // namespace
