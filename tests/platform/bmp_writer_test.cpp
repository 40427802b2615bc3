/*
 * Checks the bytes that TBitmap saves as a BMP file and that loading those bytes gives the same
 * picture back. Small hand-made bitmaps are compared with whole expected files or with header
 * fields at fixed offsets. Larger sets, drawn here or read from the corpus, go through Save and
 * then Reload, and Pixels and PaletteColors flatten both sides into lists that can be compared.
 * The last test feeds BmpRowWriter strips of rows out of order and takes the bytes from Save as
 * its reference.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "platform/bitmap.h"
#include "platform/bmp_codec.h"
#include "platform/exceptions.h"
#include "platform/stream.h"
#include "support/test_paths.h"

using testing::ElementsAreArray;
using testing_support::CorpusPath;
using testing_support::ReadFileBytes;

namespace {

// Takes red, green, blue but fills the struct in its memory order of blue, green, red, reserved.
// Quad(1, 2, 3) therefore appears in a saved table as 3, 2, 1, 0.
constexpr RGBQUAD Quad(uint8_t r, uint8_t g, uint8_t b) { return RGBQUAD{b, g, r, 0}; }

// The bitmap is taken by non-const reference because SaveToStream is called on it directly. An
// empty result means that nothing was written, not even a header.
std::vector<uint8_t> Save(TBitmap& bitmap) {
  TMemoryStream stream;
  bitmap.SaveToStream(stream);
  return stream.Bytes();
}

// An exception from LoadFromStream passes through to the caller, which the corpus test relies on
// to skip files the reader refuses.
std::unique_ptr<TBitmap> Reload(const std::vector<uint8_t>& bytes) {
  auto bitmap = std::make_unique<TBitmap>();
  TBytesStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
  bitmap->LoadFromStream(stream);
  return bitmap;
}

// Lists colors row by row from y = 0, left to right, so pixel (x, y) lands at index y * Width() +
// x. It compares resolved colors, not raw row bytes, so padding and differing layouts don't
// matter.
std::vector<TColor> Pixels(const TBitmap& bitmap) {
  std::vector<TColor> colors;
  for (int y = 0; y < bitmap.Height(); ++y)
    for (int x = 0; x < bitmap.Width(); ++x) colors.push_back(bitmap.PixelColor(x, y));
  return colors;
}

// Leaves out peFlags, since the file's table has no place for them and a reloaded palette could
// not match on them. A palette with no entries gives an empty list.
std::vector<TColor> PaletteColors(HPALETTE palette) {
  std::vector<PALETTEENTRY> entries(GetPaletteEntryCount(palette));
  GetPaletteEntries(palette, 0, static_cast<unsigned>(entries.size()), entries.data());
  std::vector<TColor> colors;
  for (const PALETTEENTRY& e : entries) colors.push_back(RGB(e.peRed, e.peGreen, e.peBlue));
  return colors;
}

}  // namespace

TEST(BmpWriter, EmptyBitmapWritesNothing) {
  TBitmap bitmap;
  EXPECT_TRUE(Save(bitmap).empty());
  // A width alone does not make a picture: with height 0 there are still no rows, so the result
  // must be as empty as for a fresh bitmap.
  bitmap.SetSize(5, 0);
  EXPECT_TRUE(Save(bitmap).empty());
}

TEST(BmpWriter, OneBitExactly) {
  TBitmap bitmap;
  // Top row 1 0 1, bottom row 0 1 1.
  bitmap.Reset(3, 2, pf1bit, {0xA0, 0, 0, 0, 0x60, 0, 0, 0}, {Quad(1, 2, 3), Quad(4, 5, 6)}, bmDIB);
  // The rows start at 14 + 40 + 2 * 4 = 62, and two rows of 4 bytes bring the file to 70. Three
  // pixels need only 3 bits, but each row is padded to a multiple of 4 bytes. Reset takes the top
  // row first, while the file has the bottom row first, so 0x60 comes before 0xA0.
  EXPECT_THAT(Save(bitmap), ElementsAreArray<uint8_t>({
                                'B',  'M',        //
                                70,   0,   0, 0,  // file size
                                0,    0,   0, 0,  // reserved
                                62,   0,   0, 0,  // offset of the rows
                                40,   0,   0, 0,  // info header size
                                3,    0,   0, 0,  // width
                                2,    0,   0, 0,  // height: bottom row first
                                1,    0,          // planes
                                1,    0,          // bits per pixel
                                0,    0,   0, 0,  // compression
                                8,    0,   0, 0,  // image size
                                0,    0,   0, 0,  // horizontal resolution
                                0,    0,   0, 0,  // vertical resolution
                                2,    0,   0, 0,  // colors used
                                0,    0,   0, 0,  // colors important
                                3,    2,   1, 0,  // table: blue, green, red, 0
                                6,    5,   4, 0,  //
                                0x60, 0,   0, 0,  // bottom row
                                0xA0, 0,   0, 0,  // top row
                            }));
}

TEST(BmpWriter, FourBitExactly) {
  TBitmap bitmap;
  // Two pixels share a byte with the left one in the high half, so 0x12 0x00 holds the indexes 1,
  // 2, 0. The table keeps its 3 entries instead of growing to the 16 that 4 bits could address,
  // which puts the rows at 54 + 3 * 4 = 66.
  bitmap.Reset(3, 1, pf4bit, {0x12, 0x00, 0, 0}, {Quad(10, 20, 30), Quad(40, 50, 60), Quad(70, 80, 90)}, bmDIB);
  EXPECT_THAT(Save(bitmap),
              ElementsAreArray<uint8_t>({
                  'B',  'M',  70, 0, 0,  0,  0,  0, 0,  0,  66, 0, 0, 0,        // file header
                  40,   0,    0,  0, 3,  0,  0,  0, 1,  0,  0,  0, 1, 0,        // size, width, height, planes
                  4,    0,                                                      // bits per pixel
                  0,    0,    0,  0, 4,  0,  0,  0, 0,  0,  0,  0, 0, 0, 0, 0,  // compression, image size, resolution
                  3,    0,    0,  0, 0,  0,  0,  0,                             // colors used, important
                  30,   20,   10, 0, 60, 50, 40, 0, 90, 80, 70, 0,              // table
                  0x12, 0x00, 0,  0,                                            // pixels 1 2 0, padding
              }));
}

TEST(BmpWriter, EightBitExactly) {
  TBitmap bitmap;
  // Each pixel is one index byte, so 5 pixels pad to a row of 8. Only the 2 given colors are
  // written, not 256, so the file is 54 + 8 + 8 = 70 bytes long.
  bitmap.Reset(5, 1, pf8bit, {1, 0, 1, 1, 0, 0, 0, 0}, {Quad(255, 0, 0), Quad(0, 0, 255)}, bmDIB);
  EXPECT_THAT(Save(bitmap), ElementsAreArray<uint8_t>({
                                'B', 'M', 70,  0, 0,   0, 0, 0, 0, 0, 62, 0, 0, 0,        //
                                40,  0,   0,   0, 5,   0, 0, 0, 1, 0, 0,  0, 1, 0,        //
                                8,   0,                                                   //
                                0,   0,   0,   0, 8,   0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0,  //
                                2,   0,   0,   0, 0,   0, 0, 0,                           //
                                0,   0,   255, 0, 255, 0, 0, 0,                           //
                                1,   0,   1,   1, 0,   0, 0, 0,                           // 5 pixels, 3 bytes padding
                            }));
}

TEST(BmpWriter, TwentyFourBitExactly) {
  TBitmap bitmap;
  // Pixels are stored blue, green, red. A row is 3 * 3 = 9 bytes padded to 12, so the image size
  // is 24 and the file 54 + 24 = 78 bytes. Every pixel byte differs, so a swapped channel, pixel
  // or row would show.
  bitmap.Reset(3, 2, pf24bit, {3,  2,  1,  6,  5,  4,  9,  8,  7,  0, 0, 0,  //
                               12, 11, 10, 15, 14, 13, 18, 17, 16, 0, 0, 0},
               {}, bmDIB);
  EXPECT_THAT(Save(bitmap), ElementsAreArray<uint8_t>({
                                'B', 'M', 78, 0,  0,  0,  0,  0,  0,  0, 54, 0, 0, 0,        //
                                40,  0,   0,  0,  3,  0,  0,  0,  2,  0, 0,  0, 1, 0,        //
                                24,  0,                                                      //
                                0,   0,   0,  0,  24, 0,  0,  0,  0,  0, 0,  0, 0, 0, 0, 0,  //
                                0,   0,   0,  0,  0,  0,  0,  0,                             // no table
                                12,  11,  10, 15, 14, 13, 18, 17, 16, 0, 0,  0,              // bottom row
                                3,   2,   1,  6,  5,  4,  9,  8,  7,  0, 0,  0,              // top row
                            }));
}

TEST(BmpWriter, TrueColorWithAPaletteWritesItAsTheTable) {
  TBitmap bitmap;
  // The pixels hold their own colors and never index this table. It is written all the same,
  // between the info header and the rows, and moves the rows from 54 to 62.
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(1, 1);
  bitmap.SetPixelColor(0, 0, RGB(1, 2, 3));
  const PALETTEENTRY entries[] = {{255, 0, 0, PC_NOCOLLAPSE}, {0, 0, 255, 0}};
  bitmap.SetPalette(CreatePalette(PALETTE_VERSION, 2, entries));
  EXPECT_THAT(Save(bitmap), ElementsAreArray<uint8_t>({
                                'B', 'M', 66,  0, 0,   0, 0, 0, 0, 0, 62, 0, 0, 0,        //
                                40,  0,   0,   0, 1,   0, 0, 0, 1, 0, 0,  0, 1, 0,        //
                                24,  0,                                                   //
                                0,   0,   0,   0, 4,   0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0,  //
                                2,   0,   0,   0, 0,   0, 0, 0,                           // two entries
                                0,   0,   255, 0, 255, 0, 0, 0,                           // flags are not written
                                3,   2,   1,   0,                                         //
                            }));

  // More entries than a table of 256 can take: the writer must cut the list there, in the count
  // field as well as in the table itself.
  std::vector<PALETTEENTRY> many(300, PALETTEENTRY{7, 7, 7, 0});
  bitmap.SetPalette(CreatePalette(PALETTE_VERSION, 300, many.data()));
  std::vector<uint8_t> bytes = Save(bitmap);
  // The count is stored low byte first, so 0 and 1 read as 0 + 1 * 256. The table then takes 256 *
  // 4 = 1024 bytes, followed by one padded row of 4.
  EXPECT_EQ(bytes[46], 0);  // colors used 256
  EXPECT_EQ(bytes[47], 1);
  EXPECT_EQ(bytes.size(), 14u + 40 + 1024 + 4);
}

TEST(BmpWriter, DeviceAndSixteenBitLayouts) {
  // No pixel format is set here. The bitmap is still saved as plain 32-bit rows straight after the
  // headers, with the fourth byte of the pixel written as 0.
  TBitmap device;
  device.SetSize(1, 1);
  device.SetPixelColor(0, 0, RGB(1, 2, 3));
  std::vector<uint8_t> bytes = Save(device);
  EXPECT_THAT(std::vector<uint8_t>(bytes.begin() + 10, bytes.begin() + 14), ElementsAreArray<uint8_t>({54, 0, 0, 0}));
  EXPECT_EQ(bytes[28], 32);  // bits per pixel
  EXPECT_EQ(bytes[30], 0);   // compression
  EXPECT_THAT(std::vector<uint8_t>(bytes.begin() + 54, bytes.end()), ElementsAreArray<uint8_t>({3, 2, 1, 0}));

  TBitmap wide;
  // The bytes 0x10 0x84 are the word 0x8410, which the 5-6-5 masks split into red 16, green 32 and
  // blue 16. The three masks take 12 bytes after the info header, so the rows start at 54 + 12 =
  // 66. Without them a reader would take 16-bit pixels as 5-5-5.
  wide.Reset(1, 1, pf16bit, {0x10, 0x84}, {}, bmDIB);
  EXPECT_THAT(Save(wide), ElementsAreArray<uint8_t>({
                              'B',  'M',  70, 0, 0,    0,    0, 0, 0,    0, 66, 0, 0, 0,        //
                              40,   0,    0,  0, 1,    0,    0, 0, 1,    0, 0,  0, 1, 0,        //
                              16,   0,                                                          //
                              3,    0,    0,  0, 4,    0,    0, 0, 0,    0, 0,  0, 0, 0, 0, 0,  // bit fields
                              0,    0,    0,  0, 0,    0,    0, 0,                              //
                              0x00, 0xF8, 0,  0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0,  0,              // 5-6-5 masks
                              0x10, 0x84, 0,  0,                                                //
                          }));

  TBitmap narrow;
  // Here 0x4210 is 16 in each 5-bit channel. 5-5-5 is what uncompressed 16-bit pixels mean by
  // default, so no masks are written and the size is 54 + 4 = 58. The bit count must say 16, as
  // BMP has no 15.
  narrow.Reset(1, 1, pf15bit, {0x10, 0x42}, {}, bmDIB);
  bytes = Save(narrow);
  EXPECT_EQ(bytes.size(), 58u);
  EXPECT_EQ(bytes[28], 16);
  EXPECT_EQ(bytes[30], 0);
}

TEST(BmpWriter, PaletteLayoutWithoutATableStillWritesAFullOne) {
  TBitmap bitmap;
  // Bit 0x80 makes the only pixel index 1, although the bitmap has no color table. The writer has
  // to supply both entries a 1-bit layout can address, or that index would point outside the
  // table.
  bitmap.Reset(1, 1, pf1bit, {0x80, 0, 0, 0}, {}, bmDIB);
  std::vector<uint8_t> bytes = Save(bitmap);
  EXPECT_EQ(bytes[46], 2);  // colors used
  EXPECT_EQ(bytes.size(), 14u + 40 + 8 + 4);
  auto again = Reload(bytes);
  // The supplied entry for index 1 reads back as black.
  EXPECT_EQ(again->PixelColor(0, 0), RGB(0, 0, 0));
}

TEST(BmpWriter, EveryLayoutRoundTrips) {
  const TPixelFormat layouts[] = {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfDevice};
  for (TPixelFormat format : layouts) {
    SCOPED_TRACE(static_cast<int>(format));
    TBitmap bitmap;
    bitmap.SetPixelFormat(format);
    bitmap.SetSize(13, 5);  // odd width: padding in every layout
    // The factors keep each channel within a byte: 12 * 19 = 228 and 4 * 60 = 240.
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 13; ++x)
        bitmap.SetPixelColor(x, y, RGB(static_cast<uint8_t>(x * 19), static_cast<uint8_t>(y * 60), 200));
    auto again = Reload(Save(bitmap));
    // Pixels returns a flat list without dimensions, so the size is compared separately.
    EXPECT_EQ(again->Width(), 13);
    EXPECT_EQ(again->Height(), 5);
    // The file records a bit depth and not that a bitmap was device-dependent, so pfDevice comes
    // back as pf32bit. pf15bit and pf16bit share the depth 16 and must still come back as
    // themselves, told apart by the compression field and masks.
    EXPECT_EQ(again->PixelFormat(), format == pfDevice ? pf32bit : format);
    EXPECT_EQ(again->ColorTable(), bitmap.ColorTable());
    // Compares with what the bitmap holds after drawing, not with the colors passed to
    // SetPixelColor. A layout with few colors may store a different one, and that loss is not the
    // writer's.
    EXPECT_EQ(Pixels(*again), Pixels(bitmap));
  }

  // A bitmap without a palette layout keeps its palette too: the entries travel as the file's
  // table and must return as Palette().
  TBitmap carrying;
  carrying.SetSize(2, 2);
  const PALETTEENTRY entries[] = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}};
  carrying.SetPalette(CreatePalette(PALETTE_VERSION, 3, entries));
  auto again = Reload(Save(carrying));
  EXPECT_EQ(PaletteColors(again->Palette()), (std::vector<TColor>{RGB(1, 2, 3), RGB(4, 5, 6), RGB(7, 8, 9)}));
}

TEST(BmpWriter, CorpusPicturesRoundTrip) {
  size_t checked = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(CorpusPath("bmp"))) {
    if (!entry.is_regular_file()) continue;
    SCOPED_TRACE(entry.path().string());
    std::unique_ptr<TBitmap> first;
    // Only the first load may fail. The second one is outside the try block, so a file that the
    // writer made and the reader refuses fails the test.
    try {
      first = Reload(ReadFileBytes(entry.path()));
    } catch (const Exception&) {
      continue;  // refused files are the reader's business
    }
    auto second = Reload(Save(*first));
    EXPECT_EQ(second->PixelFormat(), first->PixelFormat() == pfDevice ? pf32bit : first->PixelFormat());
    EXPECT_EQ(second->ColorTable(), first->ColorTable());
    EXPECT_EQ(PaletteColors(second->Palette()), PaletteColors(first->Palette()));
    EXPECT_EQ(Pixels(*second), Pixels(*first));
    ++checked;
  }
  // Guards against an empty pass: if the corpus were nearly empty or the reader refused almost
  // everything, the loop would compare little and report no error.
  EXPECT_GT(checked, 50u);
}

// Strips written in any order, after other bytes in the stream, make the
// bytes WriteBmp writes for the same 24-bit picture.
TEST(BmpRowWriter, StripsInAnyOrderMakeWriteBmpsFile) {
  // Covers rows with and without padding: 3 bytes pad to 4, 15 pad to 16, and 24 need none.
  for (int width : {1, 5, 8}) {
    SCOPED_TRACE(width);
    const int height = 7;
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(width, height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) bitmap.SetPixelColor(x, y, RGB(x * 30, y * 20, (x + y) * 7));
    const std::vector<uint8_t> whole = Save(bitmap);

    TMemoryStream stream;
    // Puts the picture at offset 3, so a writer that seeks from the start of the stream instead of
    // from where it began would overwrite these bytes or misplace rows.
    stream.WriteBuffer("xyz", 3);
    BmpRowWriter writer(stream, width, height);
    const size_t stride = writer.RowBytes();
    // The copy below takes stride bytes from each scan line, so both sides must agree on the row
    // size before it runs.
    ASSERT_EQ(stride, bitmap.RowBytes());
    // The strips cover rows 3 to 5, then 0 to 2, then row 6 alone, which together make all 7 rows
    // once.
    for (int first : {3, 0, 6}) {
      const int count = first == 6 ? 1 : 3;
      std::vector<uint8_t> strip(stride * static_cast<size_t>(count));
      for (int i = 0; i < count; ++i) {
        const uint8_t* row = bitmap.ScanLine(first + i);
        // Rows inside a strip are ordered bottom first, as in the file. For first = 3, row 5 goes
        // to the start of the strip and row 3 to its end.
        std::copy(row, row + stride, strip.begin() + static_cast<std::ptrdiff_t>(stride * (count - 1 - i)));
      }
      writer.WriteRows(first, count, strip.data());
    }
    const std::vector<uint8_t> bytes = stream.Bytes();
    // Must stop the test on a mismatch, because std::equal takes its length from whole and would
    // read past the end of a shorter bytes.
    ASSERT_EQ(bytes.size(), whole.size() + 3);
    EXPECT_TRUE(std::equal(whole.begin(), whole.end(), bytes.begin() + 3));
  }
}
