/*
 * Checks the row size and palette helpers, and the writing and reading of bitmap rows through
 * TDIBWriter and TDIBReader. A writer takes format and size at construction, gets its pixel block
 * at the first successful RowPointer call, and hands the picture to the target bitmap on
 * CommitToBitmap or on destruction. Tests that fill a writer without looking at the target end
 * with DropDIB, which leaves the destructor nothing to commit. Streams are checked at byte offsets
 * counted from the start of the file header. A reader works on the caller's bitmap itself and
 * changes its format.
 */
#include "colorreduce/dib.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "colorreduce/fixed_palettes.h"
#include "platform/exceptions.h"
#include "platform/stream.h"
#include "support/bmp_fixtures.h"

using testing::StrEq;
using testing::ThrowsMessage;

namespace {

// The top byte is widened before the shift, because a value of 128 or more shifted by 24 would not
// fit in an int.
uint32_t LE32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint32_t LE16(const std::vector<uint8_t>& b, size_t at) { return b[at] | (b[at + 1] << 8); }

// A size of 2 makes ExpectFields read 16 bits; any other size reads 32.
struct Field {
  size_t offset;
  int size;
  uint32_t value;
};

void ExpectFields(const std::vector<uint8_t>& bytes, const std::vector<Field>& fields) {
  for (const Field& f : fields) {
    SCOPED_TRACE(testing::Message() << "offset " << f.offset);
    EXPECT_EQ(f.size == 2 ? LE16(bytes, f.offset) : LE32(bytes, f.offset), f.value);
  }
}

void LoadBmp(TBitmap& bitmap, const std::vector<uint8_t>& bytes) {
  TMemoryStream stream(bytes);
  bitmap.LoadFromStream(stream);
}

}  // namespace

// The third argument is the alignment in bits. 33 pixels at 1 bit round up from 33 to 64 bits, so
// 8 bytes. 5 pixels at 8 bits are 40 bits: 64 with alignment 32, but 48, or 6 bytes, with
// alignment 16.
TEST(AlignedRowBytes, WholeWordsPerRow) {
  struct Case {
    int width, bits;
    uint32_t bytes;
  };
  const Case cases[] = {{3, 24, 12}, {5, 8, 8},  {4, 8, 4},         {1, 1, 4},      {32, 1, 4},
                        {33, 1, 8},  {7, 4, 4},  {9, 4, 8},         {1, 24, 4},     {4, 24, 12},
                        {0, 8, 0},   {1, 32, 4}, {4000, 24, 12000}, {4001, 8, 4004}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.bits);
    EXPECT_EQ(AlignedRowBytes(c.width, c.bits, 32), c.bytes);
  }
  EXPECT_EQ(AlignedRowBytes(5, 8, 16), 6u);
}

// The conversion works in place on four-byte entries. The second call would swap the colors back
// if a count of 0 still touched an entry.
TEST(PaletteToQuads, SwapsRedAndBlueClearsFlags) {
  uint8_t entries[] = {10, 20, 30, 4, 1, 2, 3, 0xFF};
  PaletteToQuads(entries, 2);
  const uint8_t want[] = {30, 20, 10, 0, 3, 2, 1, 0};
  EXPECT_EQ(std::memcmp(entries, want, sizeof want), 0);
  PaletteToQuads(entries, 0);
  EXPECT_EQ(std::memcmp(entries, want, sizeof want), 0);
}

// The first case is wrong in both format and width and must report the format, which pins the
// order of the checks. The exception leaves the constructor, so no destructor runs to commit
// anything.
TEST(TDIBWriter, CreationRefusals) {
  TBitmap target;
  struct Case {
    const char* name;
    TPixelFormat format;
    int width, height;
    const char* message;
  };
  const Case cases[] = {
      {"layout first, even with width 0", pf4bit, 0, 5, "Unsupported PixelFormat"},
      {"pf1bit", pf1bit, 4, 4, "Unsupported PixelFormat"},
      {"pf32bit", pf32bit, 4, 4, "Unsupported PixelFormat"},
      {"width 0", pf8bit, 0, 4, "Invalid image dimensions"},
      {"height 0", pf24bit, 4, 0, "Invalid image dimensions"},
      {"negative width", pf24bit, -5, 4, "Invalid image dimensions"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT([&] { TDIBWriter writer(target, c.format, c.width, c.height, nullptr); },
                ThrowsMessage<GIFException>(StrEq(c.message)));
  }
}

TEST(TDIBWriter, RowsLieBottomRowFirst) {
  TBitmap target;
  TDIBWriter writer(target, pf8bit, 5, 10, nullptr);
  EXPECT_FALSE(writer.HasDIB());
  uint8_t* top = writer.RowPointer(0);
  uint8_t* bottom = writer.RowPointer(9);
  EXPECT_TRUE(writer.HasDIB());
  EXPECT_EQ(writer.PixelBlockSize(), 80u);  // rows of 8 bytes
  // Row y starts (9 - y) * 8 bytes into the block: row 0 at 72, row 1 at 64, row 9 at 0.
  EXPECT_EQ(top - bottom, 9 * 8);
  EXPECT_EQ(writer.RowPointer(1) - bottom, 8 * 8);
  // 10 is the height itself, the first index past the last row.
  for (int row : {10, -1, 1000})
    EXPECT_THAT([&] { writer.RowPointer(row); },
                ThrowsMessage<EInvalidGraphicOperation>(StrEq("Scan line index out of range")));
  writer.DropDIB();
}

TEST(TDIBWriter, PixelBlockBeyondAnyBitmapIsRefused) {
  // 40000 x 30000 at 24 bits: 3.6 GB, past what any bitmap takes. Refused
  // before anything is allocated, and the writer stays without a DIB.
  TBitmap target;
  // Construction accepts this size; the refusal comes with the first RowPointer call. 120000 bytes
  // * 30000 rows = 3600000000 fits in an unsigned 32-bit number but not in a signed one.
  TDIBWriter writer(target, pf24bit, 40000, 30000, nullptr);
  EXPECT_THAT([&] { writer.RowPointer(0); },
              ThrowsMessage<EOutOfMemory>(StrEq("Failed to allocate memory for GIF DIB")));
  EXPECT_FALSE(writer.HasDIB());
  // A block that fits is zero-filled, padding included.
  TDIBWriter small(target, pf24bit, 3, 2, nullptr);
  // Row 1 is the bottom row and so the start of the block: 24 bytes from here cover both rows, 9
  // pixel bytes and 3 of padding in each.
  const uint8_t* row = small.RowPointer(1);
  EXPECT_EQ(small.PixelBlockSize(), 24u);
  EXPECT_EQ(std::vector<uint8_t>(row, row + 24), std::vector<uint8_t>(24, 0));
  small.DropDIB();
}

TEST(TDIBWriter, EightBitStreamWithWebSafeColors) {
  TBitmap target;
  PaletteHandle palette(CreateWebSafePalette());
  TDIBWriter writer(target, pf8bit, 5, 2, palette.get());
  uint8_t* row0 = writer.RowPointer(0);
  uint8_t* row1 = writer.RowPointer(1);
  for (int x = 0; x < 5; ++x) {
    row0[x] = static_cast<uint8_t>(x);
    row1[x] = static_cast<uint8_t>(200 + x);
  }
  const std::vector<uint8_t> s = writer.BmpStream();
  // File header, then 40 header bytes plus 256 * 4 bytes of color table, then two rows of 8.
  ASSERT_EQ(s.size(), 14u + 1064 + 16);
  EXPECT_EQ(s[0], 'B');
  EXPECT_EQ(s[1], 'M');
  // The total is 14 + 1064 + 16 = 1094 and the pixels start at 14 + 1064 = 1078. Offset 46 counts
  // the full table of 256, while offset 50 holds the 216 colors the palette really has.
  ExpectFields(s, {{2, 4, 1094},
                   {6, 2, 0},
                   {8, 2, 0},
                   {10, 4, 1078},
                   {14, 4, 40},
                   {18, 4, 5},
                   {22, 4, 2},
                   {26, 2, 1},
                   {28, 2, 8},
                   {30, 4, 0},
                   {34, 4, 0},
                   {38, 4, 0},
                   {42, 4, 0},
                   {46, 4, 256},
                   {50, 4, 216}});
  // Entry i as blue, green, red, 0; entries 216 to 255 zero.
  for (int i = 0; i < 256; ++i) {
    SCOPED_TRACE(i);
    // The table follows the two headers, 14 + 40 = 54.
    const size_t at = 54 + 4 * static_cast<size_t>(i);
    const int r = i < 216 ? 51 * (i / 36) : 0, g = i < 216 ? 51 * (i / 6 % 6) : 0, b = i < 216 ? 51 * (i % 6) : 0;
    EXPECT_EQ(s[at], b);
    EXPECT_EQ(s[at + 1], g);
    EXPECT_EQ(s[at + 2], r);
    EXPECT_EQ(s[at + 3], 0);
  }
  // Bottom row first; three padding bytes of zero behind each row.
  const std::vector<uint8_t> pixels(s.begin() + 1078, s.end());
  EXPECT_EQ(pixels, (std::vector<uint8_t>{200, 201, 202, 203, 204, 0, 0, 0, 0, 1, 2, 3, 4, 0, 0, 0}));
  writer.DropDIB();
}

// The table keeps its full 1024 bytes without a palette, so the pixels still start at 1078; the
// important color count is 0.
TEST(TDIBWriter, EightBitWithoutPaletteHasZeroTable) {
  TBitmap target;
  TDIBWriter writer(target, pf8bit, 1, 1, nullptr);
  writer.RowPointer(0)[0] = 7;
  const std::vector<uint8_t> s = writer.BmpStream();
  ASSERT_EQ(s.size(), 14u + 1064 + 4);
  ExpectFields(s, {{46, 4, 256}, {50, 4, 0}});
  for (size_t at = 54; at < 1078; ++at) EXPECT_EQ(s[at], 0) << at;
  EXPECT_EQ(s[1078], 7);
  writer.DropDIB();
}

TEST(TDIBWriter, PaletteOfMoreThan256GivesItsFirst256) {
  std::vector<PALETTEENTRY> entries(300, PALETTEENTRY{1, 2, 3, 0});
  PaletteHandle palette(CreatePalette(PALETTE_VERSION, 300, entries.data()));
  TBitmap target;
  TDIBWriter writer(target, pf8bit, 1, 1, palette.get());
  // Called for its effect, to create the DIB; the pointer is not needed.
  writer.RowPointer(0);
  const std::vector<uint8_t> s = writer.BmpStream();
  ASSERT_EQ(s.size(), 14u + 1064 + 4);
  // The last table entry lies at 54 + 1020 = 1074. Its bytes 3, 2, 1, 0 (blue, green, red, 0) read
  // as 0x00010203 in little-endian order.
  ExpectFields(s, {{46, 4, 256}, {50, 4, 256}, {54 + 255 * 4, 4, 0x00010203}});
  writer.DropDIB();
}

TEST(TDIBWriter, TwentyFourBitStreamHasNoColorTable) {
  TBitmap target;
  TDIBWriter writer(target, pf24bit, 3, 2, nullptr);
  uint8_t* top = writer.RowPointer(0);
  uint8_t* bottom = writer.RowPointer(1);
  for (int i = 0; i < 9; ++i) {
    top[i] = static_cast<uint8_t>(i + 1);
    bottom[i] = static_cast<uint8_t>(0x10 + i);
  }
  const std::vector<uint8_t> s = writer.BmpStream();
  // 3 pixels take 9 bytes, padded to 12, so two rows make 24. With no table the pixels start right
  // behind the headers, at 54.
  ASSERT_EQ(s.size(), 14u + 40 + 24);
  ExpectFields(s, {{2, 4, 78},
                   {10, 4, 54},
                   {14, 4, 40},
                   {18, 4, 3},
                   {22, 4, 2},
                   {26, 2, 1},
                   {28, 2, 24},
                   {30, 4, 0},
                   {34, 4, 0},
                   {46, 4, 0},
                   {50, 4, 0}});
  const std::vector<uint8_t> pixels(s.begin() + 54, s.end());
  EXPECT_EQ(pixels, (std::vector<uint8_t>{0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0, 0, 0,  //
                                          1,    2,    3,    4,    5,    6,    7,    8,    9,    0, 0, 0}));
  writer.DropDIB();
}

TEST(TDIBWriter, DestructionCommitsToTarget) {
  TBitmap target;
  PaletteHandle palette(CreateBlackWhitePalette());
  {
    // The commit happens when this scope closes, so the target must not be checked before that.
    TDIBWriter writer(target, pf8bit, 3, 2, palette.get());
    uint8_t* row0 = writer.RowPointer(0);
    uint8_t* row1 = writer.RowPointer(1);
    row0[0] = 1, row0[1] = 0, row0[2] = 1;
    row1[0] = 0, row1[1] = 1, row1[2] = 0;
  }
  // The size is asserted, not just expected, because the ScanLine and PixelColor calls below need
  // a picture of this size.
  ASSERT_EQ(target.Width(), 3);
  ASSERT_EQ(target.Height(), 2);
  EXPECT_EQ(target.PixelFormat(), pf8bit);
  EXPECT_EQ(target.ScanLine(0)[0], 1);
  EXPECT_EQ(target.ScanLine(0)[1], 0);
  EXPECT_EQ(target.ScanLine(1)[1], 1);
  EXPECT_EQ(target.PixelColor(0, 0), clWhite);
  EXPECT_EQ(target.PixelColor(0, 1), clBlack);
  ASSERT_GE(target.ColorTable().size(), 2u);
  EXPECT_EQ(target.ColorTable()[1].rgbRed, 255);
}

TEST(TDIBWriter, ExplicitCommitReplacesTargetPicture) {
  TBitmap target;
  LoadBmp(target, testing_support::MakeBmp24(4, 4, std::vector<uint32_t>(16, 0x123456)));
  TDIBWriter writer(target, pf24bit, 2, 1, nullptr);
  uint8_t* row = writer.RowPointer(0);
  // Pixels are stored blue first, so 3, 2, 1 is read back as RGB(1, 2, 3).
  const uint8_t bgr[] = {3, 2, 1, 6, 5, 4};
  std::memcpy(row, bgr, 6);
  writer.CommitToBitmap();
  // The target is checked after the drop, so its picture must not depend on the writer's DIB.
  writer.DropDIB();
  ASSERT_EQ(target.Width(), 2);
  ASSERT_EQ(target.Height(), 1);
  EXPECT_EQ(target.PixelFormat(), pf24bit);
  EXPECT_EQ(target.PixelColor(0, 0), RGB(1, 2, 3));
  EXPECT_EQ(target.PixelColor(1, 0), RGB(4, 5, 6));
}

TEST(TDIBWriter, DestroyedUnusedLeavesTargetAlone) {
  TBitmap target;
  // The fixture takes colors as 0xRRGGBB, so this is red.
  LoadBmp(target, testing_support::MakeBmp24(2, 3, std::vector<uint32_t>(6, 0xFF0000)));
  { TDIBWriter writer(target, pf8bit, 7, 7, nullptr); }
  EXPECT_EQ(target.Width(), 2);
  EXPECT_EQ(target.Height(), 3);
  EXPECT_EQ(target.PixelColor(1, 2), RGB(255, 0, 0));
  {
    TDIBWriter writer(target, pf8bit, 7, 7, nullptr);
    // No row was asked for, so there is no DIB to hand over: even an explicit commit leaves the
    // width at 2 instead of 7.
    writer.CommitToBitmap();
  }
  EXPECT_EQ(target.Width(), 2);
}

TEST(TDIBReader, ConvertsCallersBitmapTo24Bit) {
  TBitmap bitmap;
  // The color table is given as 0xRRGGBB, so index 1 is red 0x0A, green 0x14, blue 0x1E and
  // appears in a 24-bit row as 1E 14 0A.
  LoadBmp(bitmap, testing_support::MakeBmp8(3, 2, {0x000000, 0x0A141E, 0xFFFFFF}, {0, 1, 2, 2, 1, 0}));
  // Makes sure the picture starts as 8-bit, so that the 24-bit format found later proves a
  // conversion.
  ASSERT_EQ(bitmap.PixelFormat(), pf8bit);
  {
    TDIBReader reader(bitmap, pf24bit);
    EXPECT_EQ(reader.PixelFormat(), pf24bit);
    const uint8_t* row0 = reader.RowPointer(0);
    const uint8_t want0[] = {0, 0, 0, 0x1E, 0x14, 0x0A, 255, 255, 255};
    // Compares the 9 pixel bytes and leaves out the 3 padding bytes of the row.
    EXPECT_EQ(std::memcmp(row0, want0, 9), 0);
    const uint8_t* row1 = reader.RowPointer(1);
    EXPECT_EQ(row1[0], 255);
    EXPECT_EQ(row1[3], 0x1E);
    EXPECT_EQ(row1[6], 0);
    // Equal pointers show that the reader gives access to the bitmap's own rows, not to a copy.
    EXPECT_EQ(row0, bitmap.ScanLine(0));
    EXPECT_THAT([&] { reader.RowPointer(2); },
                ThrowsMessage<EInvalidGraphicOperation>(StrEq("Scan line index out of range")));
  }
  // The conversion outlasts the reader: the caller's bitmap stays 24-bit, with its colors kept.
  EXPECT_EQ(bitmap.PixelFormat(), pf24bit);
  EXPECT_EQ(bitmap.PixelColor(1, 0), RGB(10, 20, 30));
}
