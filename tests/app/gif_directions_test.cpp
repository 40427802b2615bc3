// The four GIF directions end to end: through the Convert command on small
// pictures with every byte of the written files checked, against
// ImageMagick as an independent decoder, over every file of the corpus, and
// through `picconv convert`.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/convert_command.h"
#include "app/directions.h"
#include "gif/gif_image.h"
#include "lzw/gif_encoder.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/jpeg.h"
#include "platform/stream.h"
#include "support/bmp_fixtures.h"
#include "support/fake_user.h"
#include "support/gif_builder.h"
#include "support/peer_tools.h"
#include "support/test_paths.h"

using enum DirectionId;

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing_support::Colors;
using testing_support::CorpusPath;
using testing_support::CurrentDirGuard;
using testing_support::DialogRecord;
using testing_support::FakeDialogs;
using testing_support::FakeFileList;
using testing_support::GifBuilder;
using testing_support::MakeBmp24;
using testing_support::MakeBmp8;
using testing_support::OutputOf;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

namespace {

// A folder of pictures that is also the current directory, as the window's
// file list makes it.
struct Workspace {
  // Declared before cwd, which is built from its path and destroyed before it.
  TempDir dir;
  CurrentDirGuard cwd{dir.path()};
  void Put(const std::string& name, const std::vector<uint8_t>& bytes) { WriteFileBytes(dir / name, bytes); }
  bool Has(const std::string& name) const { return fs::exists(dir / name); }
  std::vector<uint8_t> Get(const std::string& name) const { return ReadFileBytes(dir / name); }
  std::string Path(const std::string& name) const { return (dir / name).string(); }

  // The Convert command over the given names, all selected.
  std::vector<DialogRecord> Convert(DirectionId direction, const std::vector<std::string>& names) {
    FakeFileList files(dir.path().string(), names, std::vector<bool>(names.size(), true));
    FakeDialogs dialogs;
    ConvertRun run;
    run.direction = direction;
    RunConvert(files, dialogs, run);
    return dialogs.shown;
  }
  // One file through the Convert command; the target's bytes.
  std::vector<uint8_t> Converted(DirectionId direction, const std::string& name, const std::vector<uint8_t>& bytes) {
    Put(name, bytes);
    EXPECT_TRUE(Convert(direction, {name}).empty());
    return Get(TargetName(name, direction));
  }
};

// Little-endian, as BMP and GIF store their numbers: 320 = 0x0140 becomes 40 01.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
// The low half goes first, so 62 becomes 3E 00 00 00.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
// at() throws on a position past the end, so a file that is too short fails the test with an
// exception.
uint32_t Get16(const std::vector<uint8_t>& b, size_t at) { return b.at(at) | uint32_t{b.at(at + 1)} << 8; }
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) { return Get16(b, at) | Get16(b, at + 2) << 16; }

// A BMP of 1, 4 or 8 bits per pixel: table entries 0xRRGGBB, indexes top
// row first.
std::vector<uint8_t> PaletteBmp(int bits, int width, int height, const std::vector<uint32_t>& table,
                                const std::vector<uint8_t>& indexes) {
  // Rows are padded to whole groups of 4 bytes. For a width of 13, 1 bit gives (13 + 31) / 32 * 4
  // = 4 bytes, 4 bits give 8 and 8 bits give 16.
  const uint32_t rowBytes = (static_cast<uint32_t>(width * bits) + 31) / 32 * 4;
  // The pixels follow the 14-byte file header, the 40-byte info header and 4 bytes per table
  // entry; two entries give 62.
  const uint32_t offset = 14 + 40 + 4 * static_cast<uint32_t>(table.size());
  std::vector<uint8_t> out = {'B', 'M'};
  Put32(out, offset + rowBytes * static_cast<uint32_t>(height));
  Put32(out, 0);
  Put32(out, offset);
  // Header size, width and height. The positive height means that rows are stored from the bottom
  // up.
  for (uint32_t v : {40u, static_cast<uint32_t>(width), static_cast<uint32_t>(height)}) Put32(out, v);
  Put16(out, 1);
  Put16(out, static_cast<uint32_t>(bits));
  // No compression, image size and resolution left at 0, then the number of table entries, which
  // lets an 8-bit picture have fewer than 256 colors.
  for (uint32_t v : {0u, 0u, 0u, 0u, static_cast<uint32_t>(table.size()), 0u}) Put32(out, v);
  // Written little-endian, 0xRRGGBB comes out as blue, green, red and a zero byte, the order of a
  // BMP table entry.
  for (uint32_t c : table) Put32(out, c);
  // Starts with the last row, as the file is stored bottom-up while the indexes are given top row
  // first.
  for (int y = height - 1; y >= 0; --y) {
    std::vector<uint8_t> row(rowBytes, 0);
    for (int x = 0; x < width; ++x) {
      const uint8_t index = indexes.at(static_cast<size_t>(y * width + x));
      const int bit = x * bits;
      // The leftmost pixel takes the highest bits of a byte. At 4 bits, x = 0 is shifted by 4 and
      // x = 1 by 0; at 1 bit, x = 0 is shifted by 7.
      row[static_cast<size_t>(bit / 8)] |= static_cast<uint8_t>(index << (8 - bits - bit % 8));
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

// A BMP as the writer makes them (uncompressed, 8 or 32 bits), read here
// without the platform's reader.
struct BmpView {
  int width = 0, height = 0, bits = 0;
  std::vector<uint32_t> table;
  std::vector<uint32_t> colors;  // 0xRRGGBB, top row first
  std::vector<uint8_t> indexes;  // 8 bits only
};

// Reads the fields at their fixed places: pixel offset at 10, width at 18, height at 22, bit count
// at 28 and number of table entries at 46. It expects a 40-byte info header and a positive height,
// and looks at neither.
BmpView ReadBmpView(const std::vector<uint8_t>& b) {
  BmpView v;
  v.width = static_cast<int>(Get32(b, 18));
  v.height = static_cast<int>(Get32(b, 22));
  v.bits = static_cast<int>(Get16(b, 28));
  const uint32_t offset = Get32(b, 10);
  // Takes the entry count as stated, without treating 0 as a full table.
  for (uint32_t i = 0; i < Get32(b, 46); ++i) {
    const size_t at = 54 + 4 * i;
    v.table.push_back(uint32_t{b.at(at + 2)} << 16 | uint32_t{b.at(at + 1)} << 8 | b.at(at));
  }
  const size_t rowBytes = (static_cast<size_t>(v.width) * static_cast<size_t>(v.bits) + 31) / 32 * 4;
  for (int y = 0; y < v.height; ++y) {
    // Turns the bottom-up storage around: y = 0, the top row, is the last one in the file.
    const size_t row = offset + rowBytes * static_cast<size_t>(v.height - 1 - y);
    for (int x = 0; x < v.width; ++x) {
      if (v.bits == 8) {
        v.indexes.push_back(b.at(row + static_cast<size_t>(x)));
        // An index outside the table throws here instead of giving a made-up color.
        v.colors.push_back(v.table.at(v.indexes.back()));
      } else {
        // The step is 4 bytes for 32 bits and 3 for the 24-bit bitmaps that color JPEGs give; the
        // bytes are blue, green, red in both.
        const size_t at = row + static_cast<size_t>(x) * static_cast<size_t>(v.bits / 8);
        v.colors.push_back(uint32_t{b.at(at + 2)} << 16 | uint32_t{b.at(at + 1)} << 8 | b.at(at));
      }
    }
  }
  return v;
}

// A GIF our own reader loaded; its first frame's pixels.
std::vector<uint8_t> FramePixels(const std::vector<uint8_t>& gifBytes) {
  TGIFImage gif;
  TMemoryStream stream(gifBytes);
  gif.LoadFromStream(stream);
  // The frame belongs to gif, so its pixels are copied into the result before gif goes away. The
  // GIF must have at least one frame.
  const TGIFSubImage& frame = gif.Frames().ItemAt(0);
  return {frame.Pixels(), frame.Pixels() + frame.PixelsSize()};
}

uint8_t WebSafeIndex(uint32_t rgb) {
  // Maps 0..255 to the levels 0..5, each starting 3 below a multiple of 51: 47 gives 0, 48 gives 1
  // and 255 gives 258 / 51 = 5.
  auto level = [](uint32_t v) { return (v + 3) / 51; };
  // Red counts 36, green 6 and blue 1, so indexes run from 0 to 215; pure red is 36 * 5 = 180.
  return static_cast<uint8_t>(36 * level(rgb >> 16 & 0xFF) + 6 * level(rgb >> 8 & 0xFF) + level(rgb & 0xFF));
}

std::vector<uint8_t> WebSafeTableBytes() {
  std::vector<uint8_t> table;
  // Red changes slowest and blue fastest, so entry n holds the color that WebSafeIndex numbers n.
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b) table.insert(table.end(), {uint8_t(51 * r), uint8_t(51 * g), uint8_t(51 * b)});
  // The 216 colors take 648 bytes; the other 40 entries of the 256-entry table are black.
  table.resize(768, 0);
  return table;
}

// ImageMagick's colors of a picture file (its first frame), 0xRRGGBB.
std::optional<std::vector<uint32_t>> ImageMagickColors(const std::string& file) {
  auto rgb = OutputOf(std::string(PICCONV_CONVERT) + " '" + file + "[0]' -depth 8 rgb:-");
  if (!rgb) return std::nullopt;
  std::vector<uint32_t> colors;
  for (size_t i = 0; i + 2 < rgb->size(); i += 3)
    colors.push_back(uint32_t{(*rgb)[i]} << 16 | uint32_t{(*rgb)[i + 1]} << 8 | (*rgb)[i + 2]);
  return colors;
}

TEST(GifDirections, TrueColorBitmapBecomesA87aGifOfWebSafeIndexes) {
  Workspace ws;
  std::vector<uint32_t> colors(320 * 200);
  // Scatters the colors over the whole range by a fixed formula, so each run of the test sees the
  // same picture.
  for (size_t i = 0; i < colors.size(); ++i) colors[i] = static_cast<uint32_t>((i * 2654435761u) >> 4) & 0xFFFFFF;
  const std::vector<uint8_t> gif = ws.Converted(kBmpToGif, "photo.bmp", MakeBmp24(320, 200, colors));

  // Header, screen 320 x 200 without a global table, flags 0x77 for the
  // 256-entry local table, background 0, aspect 0.
  const std::vector<uint8_t> screen = {'G', 'I', 'F', '8', '7', 'a', 0x40, 0x01, 0xC8, 0x00, 0x77, 0, 0};
  // Covers the screen part of 13 bytes, the descriptor of 10, the table of 768, the code size and
  // the trailer, so the positions read below exist.
  ASSERT_GT(gif.size(), 13u + 10 + 768 + 2);
  EXPECT_EQ(std::vector<uint8_t>(gif.begin(), gif.begin() + 13), screen);
  // One image at (0, 0), not interlaced, local table of 2^8 entries.
  const std::vector<uint8_t> descriptor = {0x2C, 0, 0, 0, 0, 0x40, 0x01, 0xC8, 0x00, 0x87};
  EXPECT_EQ(std::vector<uint8_t>(gif.begin() + 13, gif.begin() + 23), descriptor);
  EXPECT_EQ(std::vector<uint8_t>(gif.begin() + 23, gif.begin() + 23 + 768), WebSafeTableBytes());
  EXPECT_EQ(gif[23 + 768], 8);  // minimum code size
  // 0x3B is the GIF trailer.
  EXPECT_EQ(gif.back(), 0x3B);

  std::vector<uint8_t> expected;
  for (uint32_t c : colors) expected.push_back(WebSafeIndex(c));
  // The pixels are checked twice: through our own reader here and through ImageMagick below, so an
  // error shared by our writer and reader would still show.
  EXPECT_EQ(FramePixels(gif), expected);
  auto theirs = ImageMagickColors(ws.Path("photo.gif"));
  ASSERT_TRUE(theirs);
  std::vector<uint32_t> web;
  // The way back from index to color: 180 gives 180 / 36 = 5, so red 255, and 0 for both green and
  // blue.
  for (uint8_t i : expected) web.push_back((51u * (i / 36)) << 16 | (51u * (i / 6 % 6)) << 8 | 51u * (i % 6));
  EXPECT_EQ(*theirs, web);
}

TEST(GifDirections, PaletteBitmapsKeepTheirTablesAndIndexes) {
  std::vector<uint32_t> table256;
  for (uint32_t i = 0; i < 256; ++i) table256.push_back((255 - i) << 16 | (i * 3 % 256) << 8 | i);
  const struct {
    const char* name;
    int bits;
    std::vector<uint32_t> table;
    int tableBits;  // of the GIF's local table
  } cases[] = {
      {"1-bit", 1, {0x000000, 0xFFFFFF}, 1},
      {"4-bit",
       4,
       {0x112233, 0x445566, 0x778899, 0xAABBCC, 0xDDEEFF, 0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xD0E0F0, 0x010203,
        0x040506, 0x070809, 0x0A0B0C, 0x0D0E0F, 0xFEDCBA},
       4},
      {"8-bit, 5 colors", 8, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF}, 3},
      {"8-bit, 256 colors", 8, table256, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace ws;
    const int width = 13, height = 3;
    std::vector<uint8_t> indexes;
    for (int i = 0; i < width * height; ++i) indexes.push_back(static_cast<uint8_t>(i * 7 % c.table.size()));
    const std::vector<uint8_t> gif =
        ws.Converted(kBmpToGif, "p.bmp", PaletteBmp(c.bits, width, height, c.table, indexes));
    ASSERT_GT(gif.size(), 30u);
    EXPECT_EQ(std::string(gif.begin(), gif.begin() + 6), "GIF87a");
    EXPECT_EQ(gif[10] & 0x80, 0);  // no global table
    EXPECT_EQ(gif[22], 0x80 | (c.tableBits - 1));
    std::vector<uint8_t> table;
    for (uint32_t color : c.table)
      table.insert(table.end(), {uint8_t(color >> 16), uint8_t(color >> 8), uint8_t(color)});
    table.resize(size_t{3} << c.tableBits, 0);
    const size_t tableEnd = 23 + table.size();
    EXPECT_EQ(std::vector<uint8_t>(gif.begin() + 23, gif.begin() + static_cast<ptrdiff_t>(tableEnd)), table);
    EXPECT_EQ(gif[tableEnd], std::max(2, c.tableBits));  // minimum code size
    EXPECT_EQ(FramePixels(gif), indexes);
    auto theirs = ImageMagickColors(ws.Path("p.gif"));
    ASSERT_TRUE(theirs);
    std::vector<uint32_t> expected;
    for (uint8_t i : indexes) expected.push_back(c.table[i]);
    EXPECT_EQ(*theirs, expected);
  }
}

TEST(GifDirections, JpegBecomesAGifOfTheBitmapItDecodesTo) {
  for (const char* file : {"jpeg/wuffs/peacock.default.jpeg", "jpeg/wuffs/peacock.grayscale.jpeg"}) {
    SCOPED_TRACE(file);
    Workspace ws;
    const std::vector<uint8_t> jpeg = ReadFileBytes(CorpusPath(file));
    const std::vector<uint8_t> gif = ws.Converted(kJpgToGif, "p.jpg", jpeg);
    // The same JPEG also goes to a bitmap, and that result is the reference for the GIF. Both runs
    // use the source name p.jpg, but their targets differ.
    const BmpView bmp = ReadBmpView(ws.Converted(kJpgToBmp, "p.jpg", jpeg));
    EXPECT_EQ(std::string(gif.begin(), gif.begin() + 6), "GIF87a");
    EXPECT_EQ(Get16(gif, 6), static_cast<uint32_t>(bmp.width));
    EXPECT_EQ(Get16(gif, 8), static_cast<uint32_t>(bmp.height));
    const std::vector<uint8_t> pixels = FramePixels(gif);
    // A grayscale JPEG decodes to 8 bits and keeps its own table and indexes; a color one has to
    // be mapped to the web-safe table.
    if (bmp.bits == 8) {
      // Grayscale: the decoder's 236 levels and its indexes.
      EXPECT_EQ(pixels, bmp.indexes);
      ASSERT_GE(bmp.table.size(), 236u);
      for (size_t i = 0; i < 236; ++i) {
        // The local table starts after the 13 bytes of header and screen and the 10 of the
        // descriptor, with 3 bytes per entry in the order red, green, blue.
        const size_t at = 23 + 3 * i;
        EXPECT_EQ(uint32_t{gif.at(at)} << 16 | uint32_t{gif.at(at + 1)} << 8 | gif.at(at + 2), bmp.table[i]);
      }
    } else {
      std::vector<uint8_t> expected;
      for (uint32_t c : bmp.colors) expected.push_back(WebSafeIndex(c));
      EXPECT_EQ(pixels, expected);
    }
  }
}

TEST(GifDirections, AFrameCoveringTheScreenBecomesAn8BitBitmapOfItsIndexes) {
  Workspace ws;
  const std::vector<uint8_t> bmp = ws.Converted(kGifToBmp, "a.gif",
                                                GifBuilder()
                                                    .Header(3, 2, Colors({0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}))
                                                    .Image(0, 0, 3, 2, {3, 2, 1, 0, 1, 2})
                                                    .Trailer()
                                                    .Bytes());
  const BmpView view = ReadBmpView(bmp);
  EXPECT_EQ(view.bits, 8);
  ASSERT_EQ(view.table.size(), 256u);
  EXPECT_THAT(std::vector<uint32_t>(view.table.begin(), view.table.begin() + 5),
              ElementsAre(0xFF0000u, 0x00FF00u, 0x0000FFu, 0xFFFFFFu, 0u));
  EXPECT_TRUE(std::all_of(view.table.begin() + 4, view.table.end(), [](uint32_t c) { return c == 0; }));
  EXPECT_THAT(view.indexes, ElementsAre(3, 2, 1, 0, 1, 2));
  // 14 + 40 + 1024 bytes of headers and table, rows of 4 bytes.
  EXPECT_EQ(Get32(bmp, 10), 14u + 40 + 1024);
  EXPECT_EQ(bmp.size(), 14u + 40 + 1024 + 2 * 4);
}

TEST(GifDirections, ASmallerFirstFrameLandsOnAWhiteScreen) {
  Workspace ws;
  // An animation: a 2 x 1 frame at (1, 1) on a 4 x 3 screen, then a whole
  // screen that must not show.
  const std::vector<uint8_t> bmp = ws.Converted(kGifToBmp, "anim.gif",
                                                GifBuilder()
                                                    .Header(4, 3, Colors({0xFF0000, 0x0000FF}), 1)
                                                    .Loop(0)
                                                    .GraphicControl(0x09, 5, 1)
                                                    .Image(1, 1, 2, 1, {0, 1})
                                                    .Image(0, 0, 4, 3, std::vector<uint8_t>(12, 1))
                                                    .Trailer()
                                                    .Bytes());
  const BmpView view = ReadBmpView(bmp);
  // The white around the frame need not be in the GIF's table, as here, so the result has 32 bits
  // per pixel and the table is carried along beside it.
  EXPECT_EQ(view.bits, 32);
  EXPECT_THAT(view.table, ElementsAre(0xFF0000u, 0x0000FFu));
  // Transparency and the background do not count: index 1 shows blue.
  constexpr uint32_t W = 0xFFFFFF, R = 0xFF0000, B = 0x0000FF;
  // The second row starts at position 4, so the frame at (1, 1) fills positions 5 and 6.
  EXPECT_THAT(view.colors, ElementsAre(W, W, W, W, W, R, B, W, W, W, W, W));
}

TEST(GifDirections, GifToJpegCompressesTheBitmapGifToBmpWrites) {
  const std::vector<std::vector<uint8_t>> gifs = {
      ReadFileBytes(CorpusPath("gif/wuffs/hippopotamus.interlaced.gif")),
      ReadFileBytes(CorpusPath("gif/pygif/image-inside-bg.gif")),  // a smaller frame
      ReadFileBytes(testing_support::TestDataPath("gif/gs-optimized.gif")),
  };
  for (size_t i = 0; i < gifs.size(); ++i) {
    SCOPED_TRACE(i);
    Workspace ws;
    // The direct GIF to JPEG result, kept to be compared with the way through a BMP.
    const std::vector<uint8_t> jpeg = ws.Converted(kGifToJpg, "g.gif", gifs[i]);
    ws.Converted(kGifToBmp, "g.gif", gifs[i]);
    // The second way also ends in g.jpg. Without this rename the name would be taken and the run
    // refused.
    fs::rename(ws.dir / "g.jpg", ws.dir / "direct.jpg");
    // Equal byte for byte, so both ways must hand the same pixels to the same compression.
    EXPECT_EQ(ws.Converted(kBmpToJpg, "g.bmp", ws.Get("g.bmp")), jpeg);
    ASSERT_GE(jpeg.size(), 2u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
  }
}

TEST(GifDirections, AFailureIsReportedAndEndsTheRun) {
  Workspace ws;
  const std::vector<uint8_t> good =
      GifBuilder().Header(1, 1, Colors({0, 0xFFFFFF})).Image(0, 0, 1, 1, {1}).Trailer().Bytes();
  ws.Put("1.gif", good);
  ws.Put("2.gif", GifBuilder().Header(2, 1).Image(0, 0, 2, 1, {0, 1}, {}, false, 2).Trailer().Bytes());
  ws.Put("3.gif", good);
  EXPECT_THAT(ws.Convert(kGifToBmp, {"1.gif", "2.gif", "3.gif"}),
              ElementsAre(DialogRecord{"failure", "No global or local color table defined."}));
  EXPECT_TRUE(ws.Has("1.bmp"));
  EXPECT_FALSE(ws.Has("2.bmp"));
  EXPECT_FALSE(ws.Has("3.bmp"));

  // The source class follows the direction, not the file.
  ws.Put("pic.gif", MakeBmp8(1, 1, {0}, {0}));
  EXPECT_THAT(ws.Convert(kGifToJpg, {"pic.gif"}), ElementsAre(DialogRecord{"failure", "Invalid GIF signature."}));
  EXPECT_FALSE(ws.Has("pic.jpg"));
  ws.Put("other.bmp", good);
  EXPECT_THAT(ws.Convert(kBmpToGif, {"other.bmp"}), ElementsAre(DialogRecord{"failure", "Bitmap image is not valid."}));
  EXPECT_FALSE(ws.Has("other.gif"));
}

// Every file of the corpus in every direction (the two between BMP and
// JPEG as well): it converts, or it stops with one of the messages the
// directions may give.
TEST(GifDirections, EveryCorpusFileConvertsOrStopsWithAStatedMessage) {
  const std::set<std::string> stated = {
      // BMP sources: the stated two, and the reader's own refusals of
      // layouts and sizes it does not take (JPEG sources fail as "JPEG
      // error #n")
      "Bitmap image is not valid", "Stream read error", "Bitmap image is truncated", "Bitmap image is too large",
      "Bitmap image has an invalid size", "Bitmap image has an unsupported bit count",
      "Bitmap image has an unsupported compression",
      // GIF sources
      "Premature end of data", "Invalid GIF signature", "Unknown extension type", "Invalid extension introducer",
      "Internal error: Extension Instance does not match Extension Label",
      "Unsupported Application Extension block size", "Invalid GIF data", "Circular decoder table entry",
      "No global or local color table defined",
      // the GIF written from a picture
      "Color not in color table", "Color table overflow",
      // a source without a picture (a GIF without frames, say)
      "The picture is empty"};
  TempDir out;
  std::map<std::string, int> seen;
  int converted = 0;
  for (const auto& entry : fs::recursive_directory_iterator(CorpusPath(""))) {
    if (!entry.is_regular_file()) continue;
    const std::string ext = entry.path().extension().string();
    if (ext != ".bmp" && ext != ".gif" && ext != ".jpg" && ext != ".jpeg") continue;
    for (const Direction& direction : Directions()) {
      SCOPED_TRACE(entry.path().string() + " " + direction.label);
      const fs::path target = out / ("t" + std::to_string(DirectionIndex(direction.id)) + direction.extension);
      fs::remove(target);
      try {
        ConvertFile(direction.id, entry.path().string(), target.string());
        ++converted;
        EXPECT_TRUE(fs::exists(target));
      } catch (const EJPEG&) {
        ++seen["JPEG error #"];
      } catch (const Exception& e) {
        const std::string message = e.what();
        ++seen[message];
        EXPECT_TRUE(stated.count(message)) << message;
        EXPECT_FALSE(fs::exists(target));
      }
    }
  }
  EXPECT_GT(converted, 300);
  for (const auto& [message, count] : seen) std::cout << "  " << count << " x " << message << "\n";
}

// "gif -> bmp" against ImageMagick's reading of the first frame: within
// the frame, every opaque pixel has the color ImageMagick gives it.
TEST(GifDirections, GifToBmpShowsTheFirstFrameAsImageMagickDecodesIt) {
  int compared = 0;
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(CorpusPath("gif"))) {
    if (entry.path().extension() == ".gif") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    auto geometry = OutputOf(std::string(PICCONV_IDENTIFY) + " -format '%W %H %X %Y %w %h' '" + file.string() + "[0]'");
    auto rgba = OutputOf(std::string(PICCONV_CONVERT) + " '" + file.string() + "[0]' -depth 8 rgba:-");
    if (!geometry || !rgba) continue;
    int screenW, screenH, left, top, width, height;
    const std::string g(geometry->begin(), geometry->end());
    if (std::sscanf(g.c_str(), "%d %d %d %d %d %d", &screenW, &screenH, &left, &top, &width, &height) != 6) continue;
    if (rgba->size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4) continue;
    Workspace ws;
    ws.Put("x.gif", ReadFileBytes(file));
    if (!ws.Convert(kGifToBmp, {"x.gif"}).empty()) continue;
    const std::vector<uint8_t> bytes = ws.Get("x.bmp");
    if (bytes.empty()) continue;
    const BmpView bmp = ReadBmpView(bytes);
    ASSERT_EQ(bmp.width, screenW);
    ASSERT_EQ(bmp.height, screenH);
    // A frame as large as the screen is the whole picture, wherever it says
    // it lies.
    if (width == screenW && height == screenH) left = top = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const int sx = left + x, sy = top + y;
        if (sx < 0 || sy < 0 || sx >= screenW || sy >= screenH) continue;
        const uint8_t* p =
            rgba->data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
        if (p[3] != 255) continue;  // transparent: ImageMagick shows what lies under it
        const uint32_t theirs = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
        ASSERT_EQ(bmp.colors[static_cast<size_t>(sy) * static_cast<size_t>(screenW) + static_cast<size_t>(sx)], theirs)
            << "at " << sx << "," << sy;
      }
    }
    ++compared;
  }
  EXPECT_GT(compared, 60);
}

// The program beside the test programs in the build tree, if it is built.
std::optional<fs::path> PicconvProgram() {
  std::error_code ec;
  // On Linux this link names the running test program.
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  // Goes up from the program's folder to the one above it and from there down to src/cli, so the
  // path depends on the layout of the build tree.
  const fs::path program = self.parent_path().parent_path() / "src" / "cli" / "picconv";
  if (!fs::exists(program)) return std::nullopt;
  return program;
}

TEST(GifDirections, TheCommandLineWritesWhatTheConvertCommandWrites) {
  const auto program = PicconvProgram();
  ASSERT_TRUE(program) << "picconv is not built beside the tests";
  const std::vector<uint8_t> gif = ReadFileBytes(CorpusPath("gif/wuffs/hippopotamus.regular.gif"));
  const std::vector<uint8_t> bmp = ReadFileBytes(CorpusPath("bmp/wuffs/hippopotamus.bmp"));
  const std::vector<uint8_t> jpeg = ReadFileBytes(CorpusPath("jpeg/wuffs/hippopotamus.jpeg"));
  const struct {
    DirectionId direction;
    const char* source;
    const std::vector<uint8_t>* bytes;
  } cases[] = {
      {kBmpToGif, "h.bmp", &bmp}, {kJpgToGif, "h.jpg", &jpeg}, {kGifToBmp, "h.gif", &gif}, {kGifToJpg, "h.gif", &gif}};
  for (const auto& c : cases) {
    const char* label = DirectionOf(c.direction).label;
    SCOPED_TRACE(label);
    Workspace core;
    const std::vector<uint8_t> expected = core.Converted(c.direction, c.source, *c.bytes);
    Workspace cli;
    cli.Put(c.source, *c.bytes);
    const auto output = OutputOf("'" + program->string() + "' convert -d '" + label + "' '" + cli.Path(c.source) + "'");
    ASSERT_TRUE(output);
    EXPECT_EQ(cli.Get(TargetName(c.source, c.direction)), expected);
  }
}

}  // namespace

TEST(GifDirections, LongStepsAreToldAsStagesOnlyWhenAsked) {
  TempDir dir;
  const fs::path jpeg = dir / "p.jpg";
  WriteFileBytes(jpeg, ReadFileBytes(CorpusPath("jpeg/wuffs/peacock.default.jpeg")));
  const std::vector<std::string> quiet = {"start Converting...", "end Converting... 100", "start Saving...",
                                          "end Saving... 100"};
  struct Case {
    TDitherKind dither;
    std::vector<std::string> told;
  };
  const Case cases[] = {
      // Dithered: decoded whole, the palette built, then the rows mapped
      // onto it, within the reducing.
      {dkFloydSteinberg,
       {"start Decoding...", "end Decoding... 100", "start Reducing colors...", "start Building the palette...",
        "end Building the palette... 100", "start Mapping colors...", "end Mapping colors... 100",
        "start Converting...", "end Converting... 100", "end Reducing colors... 100", "start Saving...",
        "end Saving... 100"}},
      // Pixel by pixel: the palette built in a pass over the rows, then the
      // rows mapped as they are encoded.
      {dkClosest,
       {"start Building the palette...", "end Building the palette... 100", "start Converting...",
        "end Converting... 100", "start Saving...", "end Saving... 100"}},
  };
  for (const Case& c : cases) {
    for (const bool tell : {false, true}) {
      SCOPED_TRACE(testing::Message() << "dither " << int(c.dither) << " told " << tell);
      std::vector<std::string> stages;
      ConvertOptions options;
      options.tellStages = tell;
      // A palette made for the whole picture.
      options.reduction = prOctree;
      options.dither = c.dither;
      options.progress = [&](TObject&, TProgressStage stage, uint8_t percent, bool, const TRect&,
                             const std::string& message) {
        if (stage == psStarting) stages.push_back("start " + message);
        if (stage == psEnding) stages.push_back("end " + message + " " + std::to_string(percent));
      };
      const fs::path gif = dir / (tell ? "told.gif" : "quiet.gif");
      fs::remove(gif);
      ConvertFile(kJpgToGif, jpeg.string(), gif.string(), options);
      EXPECT_EQ(stages, tell ? c.told : quiet);
    }
    EXPECT_EQ(ReadFileBytes(dir / "told.gif"), ReadFileBytes(dir / "quiet.gif"));
  }
}

// A first frame that leaves part of the screen (inside it, overlapping its
// edge, transparent, interlaced) goes to the compressor a band of rows at
// a time: the file is the one the whole screen gives.
// The screen around a smaller first frame goes by bands, to the JPEG
// compressor and to the BMP file where its rows go.
TEST(GifDirections, AScreenAroundASmallerFirstFrameConvertsAsTheWholeScreen) {
  TempDir dir;
  int leaving = 0;
  for (const auto& entry : fs::recursive_directory_iterator(CorpusPath("gif"))) {
    if (!entry.is_regular_file() || entry.path().extension() != ".gif") continue;
    for (const DirectionId direction : {kGifToJpg, kGifToBmp}) {
      SCOPED_TRACE(entry.path().string() + (direction == kGifToBmp ? " to bmp" : " to jpg"));
      std::vector<uint8_t> whole;
      try {
        TGIFImage gif;
        gif.LoadFromFile(entry.path().string());
        if (!gif.FirstFrameLeavesScreen()) continue;
        TMemoryStream out;
        if (direction == kGifToBmp) {
          gif.TakeDocumentBitmap()->SaveToStream(out);
        } else {
          TJPEGImage jpeg;
          jpeg.TakeBitmap(gif.TakeDocumentBitmap());
          jpeg.SaveToStream(out);
        }
        whole = out.Bytes();
      } catch (const std::exception&) {
        continue;
      }
      ++leaving;
      const std::string target = (dir / (direction == kGifToBmp ? "a.bmp" : "a.jpg")).string();
      fs::remove(target);
      ConvertFile(direction, entry.path().string(), target);
      EXPECT_TRUE(ReadFileBytes(target) == whole);
    }
  }
  EXPECT_GE(leaving, 10);
}

// Resizing needs the whole screen: a screen around a smaller first frame
// is resized as any other picture, not compressed band by band at its own
// size.
TEST(GifDirections, AScreenAroundASmallerFirstFrameIsResizedWhenAsked) {
  TempDir dir;
  // A 64 x 32 screen with a 2-entry table and one 1 x 1 frame.
  const std::vector<uint8_t> gif = {'G', 'I',  'F', '8', '7', 'a', 64, 0, 32, 0, 0x80, 0, 0, 0,    0,    0, 255, 255,
                                    255, 0x2C, 0,   0,   0,   0,   1,  0, 1,  0, 0,    2, 2, 0x44, 0x01, 0, 0x3B};
  WriteFileBytes(dir / "a.gif", gif);
  ConvertOptions options;
  options.resize = ResizeRequest{16, 0, 0};
  ConvertFile(kGifToJpg, (dir / "a.gif").string(), (dir / "a.jpg").string(), options);
  TJPEGImage jpeg;
  jpeg.LoadFromFile((dir / "a.jpg").string());
  EXPECT_EQ(jpeg.Width(), 16);
  EXPECT_EQ(jpeg.Height(), 8);
}

namespace {

struct Outcome {
  std::vector<uint8_t> bytes;
  std::vector<std::string> warnings;
  std::string error;
};

// What the whole document makes of gif: the first frame's bitmap, saved
// as a BMP file or compressed.
Outcome WholeDocument(const std::vector<uint8_t>& gif, DirectionId direction) {
  Outcome out;
  try {
    TGIFImage document;
    document.WarningHandler = [&](TObject&, int, const std::string& text) { out.warnings.push_back(text); };
    TBytesStream source(gif.data(), static_cast<int64_t>(gif.size()));
    document.LoadFromStream(source);
    std::unique_ptr<TBitmap> bitmap = document.TakeLastDocumentBitmap();
    if (!bitmap || bitmap->Empty()) throw Exception("The picture is empty");
    TMemoryStream target;
    if (direction == kGifToBmp) {
      bitmap->SaveToStream(target);
    } else {
      TJPEGImage jpeg;
      jpeg.TakeBitmap(std::move(bitmap));
      jpeg.SaveToStream(target);
    }
    out.bytes = target.Bytes();
  } catch (const std::exception& e) {
    out.error = e.what();
  }
  return out;
}

Outcome Converted(const fs::path& dir, const std::vector<uint8_t>& gif, DirectionId direction) {
  Outcome out;
  WriteFileBytes(dir / "in.gif", gif);
  const fs::path target = dir / (direction == kGifToBmp ? "out.bmp" : "out.jpg");
  fs::remove(target);
  ConvertOptions options;
  options.warning = [&](const std::string& text) { out.warnings.push_back(text); };
  try {
    ConvertFile(direction, (dir / "in.gif").string(), target.string(), options);
    out.bytes = ReadFileBytes(target);
  } catch (const std::exception& e) {
    out.error = e.what();
    EXPECT_FALSE(fs::exists(target));
  }
  return out;
}

}  // namespace

// A first frame that is the picture as its indexes stand goes to the
// target by rows: the same bytes, warnings and failures as the whole
// document gives, over the corpus cut short at several places and frames
// the rows must not change: interlaced, transparent, with a local table,
// followed by frames that are damaged or cut short.
TEST(GifDirections, AFirstFrameByRowsConvertsAsTheWholeDocument) {
  const std::vector<uint8_t> table = Colors({0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF});
  std::vector<uint8_t> pixels(7 * 9);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 5 / 3 % 4);
  const std::vector<uint8_t> later = GifBuilder().Header(7, 9, table).Image(0, 0, 7, 9, pixels).Bytes();
  std::vector<std::vector<uint8_t>> gifs = {
      GifBuilder().Header(7, 9, table).Image(0, 0, 7, 9, pixels, {}, true).Trailer().Bytes(),
      GifBuilder().Header(7, 9, table).GraphicControl(0x01, 0, 2).Image(0, 0, 7, 9, pixels).Trailer().Bytes(),
      GifBuilder().Header(7, 9).Image(0, 0, 7, 9, pixels, table, true).Trailer().Bytes(),
      // A second frame whose descriptor is cut short fails the file.
      GifBuilder().Raw(later).Raw({0x2C, 0x00, 0x00}).Bytes(),
      // One with an entry that is its own prefix, one larger than the screen.
      GifBuilder().Raw(later).Descriptor(0, 0, 7, 9, 0).Raw({0x02, 0x03, 0x04, 0x06, 0x07, 0x00, 0x3B}).Bytes(),
      GifBuilder().Raw(later).Image(0, 0, 9, 9, std::vector<uint8_t>(81, 1)).Trailer().Bytes(),
      // No colors anywhere.
      GifBuilder().Header(7, 9).Image(0, 0, 7, 9, pixels).Trailer().Bytes(),
  };
  // Tall and narrow, in long runs: strings run over many rows and strips.
  for (const bool interlaced : {false, true}) {
    std::vector<uint8_t> runs(6 * 1500);
    for (size_t i = 0; i < runs.size(); ++i) runs[i] = static_cast<uint8_t>(i / 700 % 3);
    TMemoryStream data;
    CreateEncoder(ekLZW)->Encode(data, 2, 6, 1500, interlaced, runs.data(), 4);
    gifs.push_back(GifBuilder()
                       .Header(6, 1500, table)
                       .Descriptor(0, 0, 6, 1500, interlaced ? 0x40 : 0)
                       .Raw(data.Bytes())
                       .Trailer()
                       .Bytes());
  }
  for (const auto& entry : fs::recursive_directory_iterator(CorpusPath("gif"))) {
    if (!entry.is_regular_file() || entry.path().extension() != ".gif") continue;
    const std::vector<uint8_t> bytes = ReadFileBytes(entry.path());
    gifs.push_back(bytes);
    for (const size_t part : {3, 6, 9}) {
      gifs.emplace_back(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() * part / 10));
    }
  }
  TempDir dir;
  int failed = 0;
  for (size_t i = 0; i < gifs.size(); ++i) {
    for (const DirectionId direction : {kGifToBmp, kGifToJpg}) {
      SCOPED_TRACE(testing::Message() << "gif " << i << (direction == kGifToBmp ? " to bmp" : " to jpg"));
      const Outcome whole = WholeDocument(gifs[i], direction);
      const Outcome rows = Converted(dir.path(), gifs[i], direction);
      EXPECT_EQ(rows.error, whole.error);
      EXPECT_EQ(rows.warnings, whole.warnings);
      EXPECT_TRUE(rows.bytes == whole.bytes);
      failed += !whole.error.empty();
    }
  }
  EXPECT_GT(failed, 20);
}
