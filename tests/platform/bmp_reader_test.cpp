/*
 * Checks how BMP bytes turn into a TBitmap: which headers, pixel layouts, color tables and run
 * codes load, what error text refused files give, and how missing pixel data is filled in. Small
 * inputs are built in memory: FileHeader and InfoHeader make the header parts, Join strings them
 * together with a table and pixel bytes, Load or LoadError runs the reader, and Pixels or
 * PixelHash makes the result comparable. Further tests walk a corpus on disk against a table of
 * expectations. The last two hold BmpRowReader, which delivers rows in strips, to the results of
 * ReadBmp and to hand-made 24-bit files.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/bmp_codec.h"
#include "platform/exceptions.h"
#include "platform/stream.h"
#include "support/bmp_fixtures.h"
#include "support/test_paths.h"

using testing_support::CorpusPath;
using testing_support::ReadFileBytes;

namespace {

constexpr TColor kRed = RGB(255, 0, 0);
constexpr TColor kBlue = RGB(0, 0, 255);

// Little-endian byte building for inline BMP fixtures.
struct Bytes {
  std::vector<uint8_t> data;
  // The cast keeps the low 8 bits, so U16 can pass a value and its shifted copy without masking.
  // Returning the object itself is what lets calls be chained in writing order, which is also the
  // byte order.
  Bytes& U8(uint32_t v) {
    data.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  Bytes& U16(uint32_t v) { return U8(v).U8(v >> 8); }
  Bytes& U32(uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
  Bytes& Raw(const std::vector<uint8_t>& bytes) {
    data.insert(data.end(), bytes.begin(), bytes.end());
    return *this;
  }
  // Appends n zero bytes. It serves as header filler and as pixel rows of index 0.
  Bytes& Zeros(size_t n) {
    data.resize(data.size() + n, 0);
    return *this;
  }
  Bytes& Quads(const std::vector<TColor>& colors) {  // color table entries: blue, green, red, 0
    for (TColor c : colors) U8(GetBValue(c)).U8(GetGValue(c)).U8(GetRValue(c)).U8(0);
    return *this;
  }
};

// Builds the 14 bytes in front of the info header. With a 40-byte info header and a table of two
// 4-byte entries the rows begin at 14 + 40 + 8 = 62, the offset many tests pass. Tests that pass 0
// rely on the reader taking the rows right behind the table or masks.
Bytes FileHeader(uint32_t pixelOffset) {
  Bytes b;
  b.U8('B').U8('M');
  b.U32(0);            // file size: not used
  b.U16(0).U16(0);     // reserved
  b.U32(pixelOffset);  // offset of the pixel rows
  return b;
}

// A Windows info header; size beyond 40 is zero-filled.
Bytes InfoHeader(int32_t width, int32_t height, uint16_t bits, uint32_t compression = 0, uint32_t sizeImage = 0,
                 uint32_t colorsUsed = 0, uint32_t size = 40, uint16_t planes = 1) {
  // The fields written here add up to exactly 40 bytes, and the size argument is also what the
  // header claims about itself. It must be at least 40: the subtraction in the Zeros call is
  // unsigned, so a smaller size would wrap to a huge count. Shorter headers are therefore put
  // together by hand in the tests.
  Bytes b;
  // Negative widths and heights go in as two's complement, so a height of -2 is stored as FE FF FF
  // FF.
  b.U32(size);
  b.U32(static_cast<uint32_t>(width));
  b.U32(static_cast<uint32_t>(height));
  b.U16(planes);
  b.U16(bits);
  b.U32(compression);
  b.U32(sizeImage);
  b.U32(2835).U32(2835);  // pixels per meter
  b.U32(colorsUsed);
  b.U32(0);  // colors important
  b.Zeros(size - 40);
  return b;
}

// Concatenates the parts in the order given, with no padding between them. The list holds copies,
// so chained temporaries can be passed directly.
std::vector<uint8_t> Join(std::initializer_list<Bytes> parts) {
  std::vector<uint8_t> out;
  for (const Bytes& p : parts) out.insert(out.end(), p.data.begin(), p.data.end());
  return out;
}

// Reads a picture from the start of the bytes into a new bitmap. Whatever the reader throws passes
// through to the caller, which LoadError builds on.
std::unique_ptr<TBitmap> Load(const std::vector<uint8_t>& bytes) {
  auto bitmap = std::make_unique<TBitmap>();
  TBytesStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
  bitmap->LoadFromStream(stream);
  return bitmap;
}

// "Class: message" of what loading raises, "" when it loads.
std::string LoadError(const std::vector<uint8_t>& bytes) {
  // Handlers are tried from top to bottom, so the general Exception comes last, or it could take
  // an error before its own class name is reported. Something thrown that is not an Exception
  // leaves this function and fails the test.
  try {
    Load(bytes);
  } catch (const EReadError& e) {
    return std::string("EReadError: ") + e.what();
  } catch (const EOutOfResources& e) {
    return std::string("EOutOfResources: ") + e.what();
  } catch (const EInvalidGraphic& e) {
    return std::string("EInvalidGraphic: ") + e.what();
  } catch (const Exception& e) {
    return std::string("Exception: ") + e.what();
  }
  return "";
}

// Lists the colors row by row from the top, so pixel (x, y) is at index y * Width() + x. Expected
// lists in the tests are written in this order, although BMP rows are normally stored bottom up.
std::vector<TColor> Pixels(const TBitmap& bitmap) {
  std::vector<TColor> colors;
  for (int y = 0; y < bitmap.Height(); ++y)
    for (int x = 0; x < bitmap.Width(); ++x) colors.push_back(bitmap.PixelColor(x, y));
  return colors;
}

// FNV-1a over the red, green, blue bytes of every pixel, top row first (the
// byte order of ImageMagick's "rgb:" output).
uint64_t PixelHash(const TBitmap& bitmap) {
  // The hash starts from the 64-bit FNV offset basis, then takes xor before multiply for each
  // byte, which is the 1a order. The product wraps modulo 2^64. Changing the channel order or the
  // row order would invalidate the reference hashes in the corpus table.
  uint64_t hash = 0xcbf29ce484222325ull;
  for (TColor c : Pixels(bitmap)) {
    for (uint8_t byte : {GetRValue(c), GetGValue(c), GetBValue(c)}) hash = (hash ^ byte) * 0x100000001b3ull;
  }
  return hash;
}

// A 2 x 2 picture at 1 bit per pixel, table red and blue: bottom row
// blue, red; top row red, blue.
const std::vector<uint8_t> kTwoByTwoRows = {0x80, 0, 0, 0, 0x40, 0, 0, 0};
// In top-down order: 0x40 has bits 0, 1 and gives red, blue; 0x80 has bits 1, 0 and gives blue,
// red. The other bits of each 4-byte row are padding.
const std::vector<TColor> kTwoByTwoPixels = {kRed, kBlue, kBlue, kRed};

}  // namespace

// A real picture is loaded first, so the test shows that an empty stream clears what the bitmap
// held rather than just leaving a new bitmap empty.
TEST(BmpReader, EmptyStreamGivesAnEmptyPicture) {
  auto bitmap = Load(Join({FileHeader(62), InfoHeader(2, 2, 1), Bytes().Quads({kRed, kBlue}).Raw(kTwoByTwoRows)}));
  ASSERT_FALSE(bitmap->Empty());
  TMemoryStream empty;
  bitmap->LoadFromStream(empty);
  EXPECT_TRUE(bitmap->Empty());
  EXPECT_EQ(bitmap->Width(), 0);
  EXPECT_EQ(bitmap->Height(), 0);
  EXPECT_EQ(bitmap->Palette(), nullptr);
}

TEST(BmpReader, ReadsFromTheStreamPosition) {
  std::vector<uint8_t> file =
      Join({FileHeader(62), InfoHeader(2, 2, 1), Bytes().Quads({kRed, kBlue}).Raw(kTwoByTwoRows)});
  // Three foreign bytes come first, so a reader that went back to the start of the stream would
  // not find the signature.
  std::vector<uint8_t> bytes = {1, 2, 3};
  bytes.insert(bytes.end(), file.begin(), file.end());
  TBytesStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream.SetPosition(3);
  TBitmap bitmap;
  bitmap.LoadFromStream(stream);
  EXPECT_EQ(Pixels(bitmap), kTwoByTwoPixels);
  EXPECT_EQ(bitmap.PixelFormat(), pf1bit);
  EXPECT_EQ(bitmap.HandleType(), bmDIB);

  // The same bitmap still holds the 2 x 2 picture here; having no bytes left counts as an empty
  // stream, not as a read error.
  stream.SetPosition(static_cast<int64_t>(bytes.size()));  // at the end: nothing left
  bitmap.LoadFromStream(stream);
  EXPECT_TRUE(bitmap.Empty());
}

// Stores the same 2 x 2 picture behind headers of different lengths. The header size decides how
// the fields are laid out and whether a table entry takes 3 or 4 bytes; pixels and table length
// must come out alike.
TEST(BmpReader, HeaderKinds) {
  struct Case {
    const char* name;
    Bytes header;
    int entrySize;
  };
  // Built by hand because InfoHeader cannot go below 40 bytes. This layout has 16-bit sizes and no
  // colors-used field, so the two table entries follow from the bit count alone.
  Bytes core;
  core.U32(12).U16(2).U16(2).U16(1).U16(1);  // size, width, height, planes, bits
  Bytes os2Short;
  os2Short.U32(16).U32(2).U32(2).U16(1).U16(1);  // the OS/2 2.x fields up to the bit count
  const Case cases[] = {
      {"OS/2 1.x, 12 bytes", core, 3},
      {"OS/2 2.x, 16 bytes", os2Short, 4},
      {"OS/2 2.x, 64 bytes", InfoHeader(2, 2, 1, 0, 0, 2, 64), 4},
      {"Windows, 40 bytes", InfoHeader(2, 2, 1), 4},
      {"Windows, 52 bytes", InfoHeader(2, 2, 1, 0, 0, 2, 52), 4},
      {"Windows, 66 bytes", InfoHeader(2, 2, 1, 0, 0, 2, 66), 4},
      {"Windows v4, 108 bytes", InfoHeader(2, 2, 1, 0, 8, 0, 108), 4},
      {"Windows v5, 124 bytes", InfoHeader(2, 2, 1, 0, 8, 2, 124), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes table;
    if (c.entrySize == 3) {
      table.U8(0).U8(0).U8(255).U8(255).U8(0).U8(0);  // red, blue as blue, green, red
    } else {
      table.Quads({kRed, kBlue});
    }
    // The rows follow the table directly: 14 + 12 + 6 = 32 for the 12-byte header, 14 + 40 + 8 =
    // 62 for the 40-byte one. A wrong entry size would make the reader take wrong colors or start
    // the rows at the wrong byte.
    auto offset = static_cast<uint32_t>(14 + c.header.data.size() + table.data.size());
    auto bitmap = Load(Join({FileHeader(offset), c.header, table, Bytes().Raw(kTwoByTwoRows)}));
    EXPECT_EQ(bitmap->PixelFormat(), pf1bit);
    EXPECT_EQ(bitmap->ColorTable().size(), 2u);
    EXPECT_EQ(Pixels(*bitmap), kTwoByTwoPixels);
  }
}

// A negative height means the first stored row is the top one. The rows are those of the 2 x 2
// picture, so the result is that picture upside down, and Height() still reports a positive 2.
TEST(BmpReader, TopDownRows) {
  auto bitmap = Load(Join({FileHeader(62), InfoHeader(2, -2, 1), Bytes().Quads({kRed, kBlue}).Raw(kTwoByTwoRows)}));
  EXPECT_EQ(bitmap->Height(), 2);
  EXPECT_EQ(Pixels(*bitmap), (std::vector<TColor>{kBlue, kRed, kRed, kBlue}));
}

TEST(BmpReader, TwoBitPixelsWidenToFourBitIndexes) {
  // 5 pixels 0, 1, 2, 3, 1: 00 01 10 11 | 01 000000
  auto bitmap = Load(Join({FileHeader(0), InfoHeader(5, 1, 2, 0, 0, 4),
                           Bytes().Quads({RGB(0, 0, 0), RGB(85, 85, 85), RGB(170, 170, 170), RGB(255, 255, 255)}),
                           Bytes().U8(0x1B).U8(0x40).U16(0)}));
  // Each 2-bit index is spread to a nibble with its value unchanged: 0x1B holds 0, 1, 2, 3 and
  // becomes 0x01, 0x23. The table stays at its 4 entries and is not stretched to 16.
  EXPECT_EQ(bitmap->PixelFormat(), pf4bit);
  EXPECT_EQ(bitmap->ColorTable().size(), 4u);
  EXPECT_EQ(bitmap->ScanLine(0)[0], 0x01);
  EXPECT_EQ(bitmap->ScanLine(0)[1], 0x23);
  // The fifth pixel, index 1, sits in the high nibble; the low nibble lies past the width of 5 and
  // is zero.
  EXPECT_EQ(bitmap->ScanLine(0)[2], 0x10);
  EXPECT_EQ(bitmap->PixelColor(3, 0), RGB(255, 255, 255));
}

// Loads one pixel per layout and checks both the format chosen and the color. Masks that match
// 5-5-5 or 5-6-5 keep a 16-bit format, other 16-bit masks are converted to 24 bits, and the 32-bit
// cases stay at 32.
TEST(BmpReader, TrueColorLayouts) {
  struct Case {
    const char* name;
    uint16_t bits;
    uint32_t compression;
    uint32_t headerSize;
    std::vector<uint32_t> masks;  // after a short header, or inside a long one
    std::vector<uint8_t> pixel;   // one pixel, padded to 4 bytes
    TPixelFormat format;
    TColor color;
  };
  // Channels narrower than 8 bits are widened by repeating their bits. In the 5-6-5 case the word
  // 0x8410 has red 16, giving 16 * 8 + 16 / 4 = 132, and green 32, giving 32 * 4 + 32 / 16 = 130.
  // In the 2-3-1 case 0x12 has red 01, repeated to 01010101 = 85, and green 001, giving 00100100 =
  // 36. Wider channels keep their top 8 bits: in the 10-10-10-2 case green 512 becomes 128. A mask
  // of 0 gives 0.
  const Case cases[] = {
      {"16 bits, 5-5-5 by default", 16, 0, 40, {}, {0x10, 0x42, 0, 0}, pf15bit, RGB(132, 132, 132)},
      {"16 bits, white", 16, 0, 40, {}, {0xFF, 0x7F, 0, 0}, pf15bit, RGB(255, 255, 255)},
      {"16 bits, 5-5-5 masks", 16, 3, 40, {0x7C00, 0x03E0, 0x001F}, {0x01, 0x04, 0, 0}, pf15bit, RGB(8, 0, 8)},
      {"16 bits, 5-6-5 masks", 16, 3, 40, {0xF800, 0x07E0, 0x001F}, {0x10, 0x84, 0, 0}, pf16bit, RGB(132, 130, 132)},
      {"16 bits, 4-4-4-4",
       16,
       3,
       124,
       {0x0F00, 0x00F0, 0x000F, 0xF000},
       {0x84, 0x0F, 0, 0},
       pf24bit,
       RGB(255, 136, 68)},
      {"16 bits, 2-3-1", 16, 3, 40, {0x30, 0x0E, 0x01}, {0x12, 0, 0, 0}, pf24bit, RGB(85, 36, 0)},
      {"16 bits, 8-8-0", 16, 3, 40, {0xFF00, 0x00FF, 0}, {0x34, 0x12, 0, 0}, pf24bit, RGB(0x12, 0x34, 0)},
      {"24 bits", 24, 0, 40, {}, {3, 2, 1, 0}, pf24bit, RGB(1, 2, 3)},
      {"32 bits", 32, 0, 40, {}, {3, 2, 1, 0x77}, pf32bit, RGB(1, 2, 3)},
      {"32 bits, default masks", 32, 3, 40, {0xFF0000, 0xFF00, 0xFF}, {3, 2, 1, 0}, pf32bit, RGB(1, 2, 3)},
      {"32 bits, masks in the high bits",
       32,
       3,
       40,
       {0xFF000000, 0x00FF0000, 0x0000FF00},
       {0x44, 0x33, 0x22, 0x11},
       pf32bit,
       RGB(0x11, 0x22, 0x33)},
      {"32 bits, 10-10-10-2",
       32,
       3,
       124,
       {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000},
       {0x01, 0x00, 0xF8, 0xFF},
       pf32bit,
       RGB(255, 128, 0)},
      {"32 bits, masks in a 52-byte header", 32, 3, 52, {0xFF, 0xFF00, 0xFF0000}, {3, 2, 1, 0}, pf32bit, RGB(3, 2, 1)},
      {"32 bits, alpha bit fields",
       32,
       6,
       40,
       {0xFF00, 0xFF0000, 0xFF000000, 0xFF},
       {9, 1, 2, 3},
       pf32bit,
       RGB(1, 2, 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes header = InfoHeader(1, 1, c.bits, c.compression, 0, 0, c.headerSize);
    Bytes masks;
    // A 40-byte header has no room for masks, so they go between header and pixel. From 52 bytes
    // on the header includes them, and extra words behind it would be taken for pixel data.
    if (c.headerSize < 52) {
      for (uint32_t m : c.masks) masks.U32(m);
    } else {
      // Overwrites the zero filler from byte 40 on, one 32-bit word per mask, lowest byte first:
      // mask 1 of the 4-4-4-4 case, 0x00F0, puts 0xF0 at byte 44. A 52-byte header holds exactly
      // three masks; a fourth needs at least 56 bytes, or the write would leave the vector.
      for (size_t i = 0; i < c.masks.size(); ++i)
        for (int k = 0; k < 4; ++k) header.data[40 + 4 * i + k] = static_cast<uint8_t>(c.masks[i] >> (8 * k));
    }
    auto bitmap = Load(Join({FileHeader(0), header, masks, Bytes().Raw(c.pixel)}));
    EXPECT_EQ(bitmap->PixelFormat(), c.format);
    EXPECT_EQ(bitmap->HandleType(), bmDIB);
    EXPECT_EQ(bitmap->PixelColor(0, 0), c.color);
    // None of these files has a color table, so no palette may appear.
    EXPECT_EQ(bitmap->Palette(), nullptr);
  }
}

// The length of the table also decides where the rows start when the offset is 0, so the pixel
// checks cover both the entries and the number of bytes stepped over.
TEST(BmpReader, ColorTableLength) {
  std::vector<TColor> sixteen;
  for (int i = 0; i < 16; ++i) sixteen.push_back(RGB(i, i, i));
  // Colors-used 0 at 4 bits: 16 entries, the rows right behind them.
  auto bitmap = Load(Join({FileHeader(0), InfoHeader(1, 1, 4), Bytes().Quads(sixteen).U8(0xF0).Zeros(3)}));
  EXPECT_EQ(bitmap->ColorTable().size(), 16u);
  EXPECT_EQ(bitmap->PixelColor(0, 0), RGB(15, 15, 15));

  // Three entries are declared at 8 bits, so 12 bytes are read and not the 1024 of a full table,
  // which this file could not supply. Index 1 is blue.
  bitmap = Load(Join({FileHeader(0), InfoHeader(1, 1, 8, 0, 0, 3), Bytes().Quads({kRed, kBlue, kRed}).U8(1).Zeros(3)}));
  EXPECT_EQ(bitmap->ColorTable().size(), 3u);
  EXPECT_EQ(bitmap->PixelColor(0, 0), kBlue);

  // 300 entries at 8 bits: all are read, 256 kept.
  bitmap = Load(Join({FileHeader(0), InfoHeader(1, 1, 8, 0, 0, 300),
                      Bytes().Quads(std::vector<TColor>(299, kRed)).Quads({kBlue}).U8(255).Zeros(3)}));
  // Entries 0 to 298 are red and the one blue is entry 299, which is dropped; index 255 therefore
  // reads red.
  EXPECT_EQ(bitmap->ColorTable().size(), 256u);
  EXPECT_EQ(bitmap->PixelColor(0, 0), kRed);

  // A table at 24 bits becomes the palette the picture carries.
  bitmap =
      Load(Join({FileHeader(0), InfoHeader(1, 1, 24, 0, 0, 2), Bytes().Quads({kRed, kBlue}).U8(3).U8(2).U8(1).U8(0)}));
  // If the 8 table bytes were not stepped over, the pixel would be the first entry, red. The table
  // does not show up in ColorTable(), because 24-bit pixels do not index it.
  EXPECT_EQ(bitmap->PixelColor(0, 0), RGB(1, 2, 3));
  EXPECT_TRUE(bitmap->ColorTable().empty());
  EXPECT_EQ(GetPaletteEntryCount(bitmap->Palette()), 2u);
}

// The offset field is followed when it points past the table and inside the file. In the other
// cases the rows start at the table's end, and a bad offset is no error.
TEST(BmpReader, PixelRowsStartAtTheOffsetWhenItLiesPastTheTable) {
  // 2 x 1 at 8 bits, table red and blue. After the table (at 62) come four
  // bytes 0 1 0 0, then the row 1 0 0 0: read from 62 the pixels are red,
  // blue; read from 66 blue, red.
  struct Case {
    const char* name;
    uint32_t offset;
    std::vector<TColor> pixels;
  };
  // The file is 14 + 40 + 8 + 8 = 70 bytes long, so 70 points just behind the last byte and
  // 0xFFFFFFF0 far beyond it. 58 falls on the second table entry and 14 on the start of the info
  // header.
  const Case cases[] = {
      {"offset past the table", 66, {kBlue, kRed}},    {"offset at the table's end", 62, {kRed, kBlue}},
      {"offset inside the table", 58, {kRed, kBlue}},  {"offset inside the header", 14, {kRed, kBlue}},
      {"offset at the file's end", 70, {kRed, kBlue}}, {"offset far outside", 0xFFFFFFF0, {kRed, kBlue}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto bitmap = Load(Join({FileHeader(c.offset), InfoHeader(2, 1, 8, 0, 0, 2), Bytes().Quads({kRed, kBlue}),
                             Bytes().Raw({0, 1, 0, 0, 1, 0, 0, 0})}));
    EXPECT_EQ(Pixels(*bitmap), c.pixels);
  }
}

TEST(BmpReader, PixelBytesTheFileLacksReadAsZero) {
  // 4 x 2 at 8 bits, table red and blue; index 0 is red.
  Bytes head = Bytes().Raw(Join({FileHeader(62), InfoHeader(4, 2, 8, 0, 0, 2)})).Quads({kRed, kBlue});
  auto bitmap = Load(Join({head, Bytes().Raw({1, 1, 1, 1, 1})}));  // bottom row, one byte of the top
  // Rows of 4 bytes need no padding. The first four bytes fill the bottom row with blue, the fifth
  // gives the leftmost pixel of the top row, and the three missing bytes read as index 0, red.
  EXPECT_EQ(Pixels(*bitmap), (std::vector<TColor>{kBlue, kRed, kRed, kRed, kBlue, kBlue, kBlue, kBlue}));

  bitmap = Load(head.data);  // no pixel bytes at all
  EXPECT_EQ(Pixels(*bitmap), std::vector<TColor>(8, kRed));

  // The image-size field bounds what is read: 4 bytes, the bottom row.
  bitmap = Load(Join({FileHeader(62), InfoHeader(4, 2, 8, 0, 4, 2), Bytes().Quads({kRed, kBlue}),
                      Bytes().Raw({1, 1, 1, 1, 1, 1, 1, 1})}));
  // Eight pixel bytes are present, but the header declares 4, so the top row stays at index 0 even
  // though the file could fill it.
  EXPECT_EQ(Pixels(*bitmap), (std::vector<TColor>{kRed, kRed, kRed, kRed, kBlue, kBlue, kBlue, kBlue}));

  // Masked 16-bit rows are cut inside a pixel.
  bitmap = Load(Join({FileHeader(0), InfoHeader(2, 1, 16, 3), Bytes().U32(0xF800).U32(0x07E0).U32(0x001F),
                      Bytes().U16(0xFFFF).U8(0x1F)}));
  // The lone byte 0x1F is kept as the low half of a pixel and the missing high half is zero. The
  // word 0x001F has its 5 blue bits set, which widen to 255; dropping the half pixel would give
  // black instead.
  EXPECT_EQ(Pixels(*bitmap), (std::vector<TColor>{RGB(255, 255, 255), kBlue}));
}

// Uses ReadBmp directly to see the warnings, then a TBitmap to see them handed on. Missing data
// here is not an error: the picture loads, and the warning is the sign that part of it was filled
// in.
TEST(BmpReader, PixelDataCutShortIsAWarningOfTheBitmap) {
  // Compared as a whole string, so changing the wording in the codec means changing it here too.
  constexpr char kCut[] = "Bitmap image is truncated; the pixels it lacks read as zero";
  const Bytes table = Bytes().Quads({kRed, kBlue});
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    bool warned;
  };
  // The plain files are 4 x 2 at 8 bits and need 8 pixel bytes. For run-length data the test is
  // whether decoding came to a proper end: an end-of-bitmap code is enough even if it comes at
  // once, and so are runs that fill the last row. Data that stops after one pixel of the first row
  // is cut.
  const Case cases[] = {
      {"whole rows", Join({FileHeader(62), InfoHeader(4, 2, 8, 0, 0, 2), table, Bytes().Zeros(8)}), false},
      {"a byte short", Join({FileHeader(62), InfoHeader(4, 2, 8, 0, 0, 2), table, Bytes().Zeros(7)}), true},
      {"no pixel bytes", Join({FileHeader(62), InfoHeader(4, 2, 8, 0, 0, 2), table}), true},
      {"image size short of the rows", Join({FileHeader(62), InfoHeader(4, 2, 8, 0, 4, 2), table, Bytes().Zeros(8)}),
       true},
      {"masked rows cut inside a pixel",
       Join({FileHeader(0), InfoHeader(2, 1, 16, 3), Bytes().U32(0xF800).U32(0x07E0).U32(0x001F),
             Bytes().U16(0xFFFF).U8(0x1F)}),
       true},
      {"runs up to the end of bitmap", Join({FileHeader(0), InfoHeader(2, 2, 8, 1, 0, 2), table, Bytes().Raw({0, 1})}),
       false},
      {"runs filling the last row without end codes",
       Join({FileHeader(0), InfoHeader(2, 2, 8, 1, 0, 2), table, Bytes().Raw({2, 1, 0, 0, 2, 1})}), false},
      {"runs ending in the first row", Join({FileHeader(0), InfoHeader(2, 2, 8, 1, 0, 2), table, Bytes().Raw({1, 1})}),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBytesStream stream(c.file.data(), static_cast<int64_t>(c.file.size()));
    // Comparing the whole list also catches a warning given twice, or an unexpected one for the
    // undamaged files.
    EXPECT_EQ(ReadBmp(stream).warnings, c.warned ? std::vector<std::string>{kCut} : std::vector<std::string>{});
  }
  // The bitmap passes them on to its warning handler.
  TBitmap bitmap;
  std::vector<std::string> said;
  // The handler has to be in place before the load, since the warning is raised while loading.
  bitmap.OnWarning = [&](const std::string& text) { said.push_back(text); };
  // Index 1 is the case that is one byte short. Moving entries in the table above changes which
  // file is used here, and one that is not cut would break the last check.
  const std::vector<uint8_t> cut = cases[1].file;
  TBytesStream stream(cut.data(), static_cast<int64_t>(cut.size()));
  bitmap.LoadFromStream(stream);
  EXPECT_EQ(said, std::vector<std::string>{kCut});
}

// Headers, masks and color table must be there in full, unlike pixel bytes. A file cut inside one
// of them fails with the stream's own error text.
TEST(BmpReader, FilesThatEndInsideAWholePartFailWithStreamReadError) {
  const std::vector<uint8_t> file =
      Join({FileHeader(62), InfoHeader(2, 1, 8, 0, 0, 2), Bytes().Quads({kRed, kBlue}).Raw({1, 0, 0, 0})});
  // Three masks follow the 40-byte header, so the rows start at 14 + 40 + 12 = 66. Keeping 60
  // bytes cuts inside the second mask.
  const std::vector<uint8_t> masked =
      Join({FileHeader(66), InfoHeader(1, 1, 16, 3), Bytes().U32(0xF800).U32(0x07E0).U32(0x001F).U32(0)});
  struct Case {
    const char* name;
    // A reference to one of the two vectors above, which therefore have to outlive the table.
    const std::vector<uint8_t>& file;
    size_t keep;
  };
  // The cuts follow the file's layout: the file header ends at 14, the info header at 54, the
  // table at 62. Keeping 16 bytes leaves half of the 4-byte header size, and keeping 58 leaves one
  // table entry of two.
  const Case cases[] = {
      {"one byte", file, 1},
      {"inside the file header", file, 13},
      {"no info header", file, 14},
      {"inside the header size", file, 16},
      {"inside the info header", file, 30},
      {"no color table", file, 54},
      {"inside the color table", file, 58},
      {"inside the masks", masked, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LoadError(std::vector<uint8_t>(c.file.begin(), c.file.begin() + static_cast<ptrdiff_t>(c.keep))),
              "EReadError: Stream read error");
  }
  // Right behind the table the rows may be missing.
  EXPECT_EQ(LoadError(std::vector<uint8_t>(file.begin(), file.begin() + 62)), "");

  // The header claims 2 GiB but only 40 bytes follow its size field. The claim must end in a read
  // error.
  Bytes hugeHeader = FileHeader(0);
  hugeHeader.U32(0x80000000).Zeros(40);
  EXPECT_EQ(LoadError(hugeHeader.data), "EReadError: Stream read error");
  // A table of 305 million entries is refused without being allocated.
  EXPECT_EQ(LoadError(Join({FileHeader(0), InfoHeader(2, 1, 8, 0, 0, 0x12345678), Bytes().Zeros(64)})),
            "EReadError: Stream read error");
}

// Each of these files breaks one rule, and the error text tells which check caught it. Several
// consist of headers alone, without the color table their bit count calls for, so the expected
// text also shows that the check comes before the table is read; otherwise a stream read error
// would appear.
TEST(BmpReader, InvalidAndUnsupportedFiles) {
  Bytes signatureBA = Bytes().Raw(FileHeader(0).data);
  signatureBA.data[1] = 'A';
  Bytes lowerCase = Bytes().Raw(FileHeader(0).data);
  lowerCase.data[0] = 'b';
  lowerCase.data[1] = 'm';
  // Size 8 is below the smallest header, 12, and size 14 lies between the known 12 and 16. The
  // zeros bring both up to 40 bytes, so the refusal is due to the size value and not to a stream
  // that ends early.
  Bytes tinyHeader;
  tinyHeader.U32(8).Zeros(36);
  Bytes oddHeader;
  oddHeader.U32(14).Zeros(36);
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    const char* error;
  };
  // The order of checks matters in places. The JPEG and PNG cases have a bit count of 0, which is
  // refused by itself, yet the compression has to be reported. With a 64-byte OS/2 header,
  // compression 3 and 4 mean Huffman and RLE24, not bit fields and JPEG.
  const Case cases[] = {
      {"signature BA", Join({signatureBA, InfoHeader(1, 1, 8)}), "EInvalidGraphic: Bitmap image is not valid"},
      {"signature bm", Join({lowerCase, InfoHeader(1, 1, 8)}), "EInvalidGraphic: Bitmap image is not valid"},
      {"planes 0", Join({FileHeader(0), InfoHeader(1, 1, 24, 0, 0, 0, 40, 0), Bytes().Zeros(4)}),
       "EInvalidGraphic: Bitmap image is not valid"},
      {"planes 2", Join({FileHeader(0), InfoHeader(1, 1, 24, 0, 0, 0, 40, 2), Bytes().Zeros(4)}),
       "EInvalidGraphic: Bitmap image is not valid"},
      {"header size 8", Join({FileHeader(0), tinyHeader}), "EInvalidGraphic: Bitmap image is not valid"},
      {"header size 14", Join({FileHeader(0), oddHeader}), "EInvalidGraphic: Bitmap image is not valid"},
      {"0 bits", Join({FileHeader(0), InfoHeader(1, 1, 0)}),
       "EInvalidGraphic: Bitmap image has an unsupported bit count"},
      {"3 bits", Join({FileHeader(0), InfoHeader(1, 1, 3)}),
       "EInvalidGraphic: Bitmap image has an unsupported bit count"},
      {"64 bits", Join({FileHeader(0), InfoHeader(1, 1, 64)}),
       "EInvalidGraphic: Bitmap image has an unsupported bit count"},
      {"JPEG payload", Join({FileHeader(0), InfoHeader(1, 1, 0, 4)}),
       "EInvalidGraphic: Bitmap image has an unsupported compression"},
      {"PNG payload", Join({FileHeader(0), InfoHeader(1, 1, 0, 5)}),
       "EInvalidGraphic: Bitmap image has an unsupported compression"},
      {"RLE8 at 4 bits", Join({FileHeader(0), InfoHeader(1, 1, 4, 1)}),
       "EInvalidGraphic: Bitmap image has an unsupported compression"},
      {"RLE4 at 8 bits", Join({FileHeader(0), InfoHeader(1, 1, 8, 2)}),
       "EInvalidGraphic: Bitmap image has an unsupported compression"},
      {"bit fields at 24 bits", Join({FileHeader(0), InfoHeader(1, 1, 24, 3)}),
       "EInvalidGraphic: Bitmap image has an unsupported compression"},
      {"compression 7", Join({FileHeader(0), InfoHeader(1, 1, 8, 7)}),
       "EInvalidGraphic: Bitmap image has an unsupported compression"},
      {"OS/2 Huffman", Join({FileHeader(0), InfoHeader(8, 1, 1, 3, 0, 0, 64)}),
       "EInvalidGraphic: Bitmap image has an unsupported compression"},
      {"OS/2 RLE24", Join({FileHeader(0), InfoHeader(8, 1, 24, 4, 0, 0, 64)}),
       "EInvalidGraphic: Bitmap image has an unsupported compression"},
      {"width 0", Join({FileHeader(0), InfoHeader(0, 1, 24)}), "EInvalidGraphic: Bitmap image has an invalid size"},
      {"negative width", Join({FileHeader(0), InfoHeader(-127, 64, 24)}),
       "EInvalidGraphic: Bitmap image has an invalid size"},
      {"height 0", Join({FileHeader(0), InfoHeader(5, 0, 24)}), "EInvalidGraphic: Bitmap image has an invalid size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LoadError(c.file), c.error);
  }
}

// A few header bytes can claim an enormous picture. Sizes over a limit are refused outright, and
// large sizes the file has too little data for are refused as truncated. Smaller pictures without
// data still load.
TEST(BmpReader, HugeSizesAreRefusedBeforeAllocating) {
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    const char* error;
  };
  // The limit is not on row bytes alone: 32768 x 16384 at 1 bit takes 64 MiB and is too large,
  // while 3158064 x 48 at 4 bits takes about 76 million bytes and gets as far as the truncation
  // check. INT32_MIN has no positive counterpart in 32 bits, so the row count needs a wider type.
  // The last two cases, of 1 and 4 million pixels, fix the lenient side.
  const Case cases[] = {
      {"3000000 x 2000000", Join({FileHeader(0), InfoHeader(3000000, 2000000, 24), Bytes().Zeros(64)}),
       "EOutOfResources: Bitmap image is too large"},
      {"top-down, most negative height", Join({FileHeader(0), InfoHeader(1, INT32_MIN, 24), Bytes().Zeros(64)}),
       "EOutOfResources: Bitmap image is too large"},
      {"2^29 pixels at 1 bit", Join({FileHeader(0), InfoHeader(32768, 16384, 1), Bytes().Quads({0, 0}).Zeros(64)}),
       "EOutOfResources: Bitmap image is too large"},
      {"64 MiB of rows in a few bytes",
       Join({FileHeader(0), InfoHeader(8000, 8000, 8, 0, 0, 1), Bytes().Quads({0}).Zeros(8)}),
       "EInvalidGraphic: Bitmap image is truncated"},
      {"3158064 x 48 at 4 bits, no rows",
       Join({FileHeader(0), InfoHeader(3158064, 48, 4, 0, 0, 1), Bytes().Quads({0})}),
       "EInvalidGraphic: Bitmap image is truncated"},
      {"8000 x 8000 RLE8 ending at once",
       Join({FileHeader(0), InfoHeader(8000, 8000, 8, 1, 0, 1), Bytes().Quads({0}).U8(0).U8(1)}),
       "EInvalidGraphic: Bitmap image is truncated"},
      {"1000 x 1000 RLE8 ending at once",
       Join({FileHeader(0), InfoHeader(1000, 1000, 8, 1, 0, 1), Bytes().Quads({0}).U8(0).U8(1)}), ""},
      {"2000 x 2000 at 8 bits without rows",
       Join({FileHeader(0), InfoHeader(2000, 2000, 8, 0, 0, 1), Bytes().Quads({0})}), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LoadError(c.file), c.error);
  }
}

// The failing file declares another size and bit count than the picture already loaded, so values
// taken over before the error would show in the checks.
TEST(BmpReader, FailureLeavesTheBitmapAsItWas) {
  auto bitmap = Load(Join({FileHeader(62), InfoHeader(2, 2, 1), Bytes().Quads({kRed, kBlue}).Raw(kTwoByTwoRows)}));
  std::vector<uint8_t> bad = Join({FileHeader(0), InfoHeader(3, 3, 64)});
  TBytesStream stream(bad.data(), static_cast<int64_t>(bad.size()));
  EXPECT_THROW(bitmap->LoadFromStream(stream), EInvalidGraphic);
  EXPECT_EQ(bitmap->PixelFormat(), pf1bit);
  EXPECT_EQ(Pixels(*bitmap), kTwoByTwoPixels);
}

TEST(BmpReader, RunLengthEscapes) {
  // Table index 0 is white, so pixels no run reaches (black) stand out.
  const std::vector<TColor> table = {RGB(255, 255, 255), RGB(255, 0, 0),  RGB(0, 255, 0),  RGB(0, 0, 255),
                                     RGB(4, 4, 4),       RGB(5, 5, 5),    RGB(6, 6, 6),    RGB(7, 7, 7),
                                     RGB(8, 8, 8),       RGB(9, 9, 9),    RGB(10, 10, 10), RGB(11, 11, 11),
                                     RGB(12, 12, 12),    RGB(13, 13, 13), RGB(14, 14, 14), RGB(15, 15, 15)};
  // The data field holds the run codes alone; headers and table are added in the loop. Rows are
  // drawn from the bottom up, so the first codes fill the last entries of the index list.
  struct Case {
    const char* name;
    uint32_t compression;
    int width;
    int height;
    std::vector<uint8_t> data;
    std::vector<int> indexes;  // top row first; -1: no run reached the pixel
  };
  // A pair (n, v) with n above 0 draws n pixels. After a 0 come: 0 for end of line, 1 for end of
  // bitmap, 2 for a move by the next two bytes, and 3 or more for that many literal pixels, padded
  // to an even byte count. In the delta case one pixel is drawn, then 2 right and 1 up lead from x
  // = 1 to x = 3 of the upper row. Runs too long for their row do not wrap into the next; codes
  // cut by the end of the data keep what was drawn.
  const Case cases[] = {
      {"runs and end of line", 1, 4, 3, {3, 1, 0, 0, 2, 2, 2, 3, 0, 1}, {-1, -1, -1, -1, 2, 2, 3, 3, 1, 1, 1, -1}},
      {"absolute run padded to a word", 1, 4, 2, {0, 3, 1, 2, 3, 0, 1, 2}, {-1, -1, -1, -1, 1, 2, 3, 2}},
      {"delta right and up", 1, 4, 2, {1, 1, 0, 2, 2, 1, 1, 2}, {-1, -1, -1, 2, 1, -1, -1, -1}},
      {"run past the row's end is clipped", 1, 4, 2, {6, 1, 1, 2}, {-1, -1, -1, -1, 1, 1, 1, 1}},
      {"absolute run past the row's end", 1, 4, 2, {0, 6, 1, 2, 3, 1, 2, 3, 1, 2}, {-1, -1, -1, -1, 1, 2, 3, 1}},
      {"delta past the last row", 1, 4, 2, {0, 2, 0, 5, 1, 1}, {-1, -1, -1, -1, -1, -1, -1, -1}},
      {"absolute run cut by the data's end", 1, 4, 1, {0, 5, 1, 2}, {1, 2, -1, -1}},
      {"data ends inside a delta", 1, 4, 1, {1, 3, 0, 2, 1}, {3, -1, -1, -1}},
      {"early end of bitmap", 1, 2, 2, {2, 1, 0, 1, 2, 2}, {-1, -1, 1, 1}},
      {"RLE4 runs alternate nibbles", 2, 5, 2, {5, 0x12, 0, 0, 3, 0x34}, {3, 4, 3, -1, -1, 1, 2, 1, 2, 1}},
      {"RLE4 absolute run of 5 nibbles padded",
       2,
       5,
       2,
       {0, 5, 0x12, 0x34, 0x50, 0, 0, 0, 2, 0xF0},
       {15, 0, -1, -1, -1, 1, 2, 3, 4, 5}},
      {"RLE4 absolute run of 3 nibbles", 2, 5, 1, {0, 3, 0x12, 0x30, 1, 0x40}, {1, 2, 3, 4, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes data = Bytes().Raw(c.data);
    // Compression 1 goes with 8 bits and 2 with 4 bits, since other pairings are refused. The
    // image size is the exact length of the codes, and the table has 16 entries at both depths.
    auto bitmap = Load(Join({FileHeader(0),
                             InfoHeader(c.width, c.height, c.compression == 1 ? 8 : 4, c.compression,
                                        static_cast<uint32_t>(c.data.size()), 16),
                             Bytes().Quads(table), data}));
    // Run-length files come out as a device bitmap, not a DIB, and carry their colors in the
    // palette.
    EXPECT_EQ(bitmap->PixelFormat(), pfDevice);
    EXPECT_EQ(bitmap->HandleType(), bmDDB);
    EXPECT_EQ(GetPaletteEntryCount(bitmap->Palette()), 16u);
    std::vector<TColor> expected;
    // Index 0 is white here, so a decoder that filled the gaps with index 0 would fail against the
    // black expected for -1.
    for (int i : c.indexes) expected.push_back(i < 0 ? RGB(0, 0, 0) : table[static_cast<size_t>(i)]);
    EXPECT_EQ(Pixels(*bitmap), expected);
  }
}

// With a negative height the first codes draw the top row and end of line moves down. The top row
// gets two blue pixels and the next one a red pixel; what no run reaches is black, not the red of
// index 0.
TEST(BmpReader, RunLengthRowsTopDown) {
  auto bitmap = Load(Join(
      {FileHeader(0), InfoHeader(3, -2, 8, 1, 0, 2), Bytes().Quads({kRed, kBlue}), Bytes().Raw({2, 1, 0, 0, 1, 0})}));
  EXPECT_EQ(Pixels(*bitmap), (std::vector<TColor>{kBlue, kBlue, RGB(0, 0, 0), kRed, RGB(0, 0, 0), RGB(0, 0, 0)}));
}

// Every BMP of the corpus. Hashes: FNV-1a of `/usr/bin/convert FILE -depth 8
// rgb:-` (ImageMagick 6.9.11) where it decodes the file as our rules do;
// where it refuses or disagrees, the hash of the same picture in another
// file of the suite, or none.
TEST(BmpReader, EveryCorpusFileLoadsAsTheRulesSay) {
  // Files that store the same picture in different ways share one constant. The plain, top-down,
  // OS/2 and run-length forms of pal8, for example, must give identical colors.
  constexpr uint64_t kPal1 = 0x93cb10c47d28db4d;
  constexpr uint64_t kPal4 = 0x7442826ad2154b09;
  constexpr uint64_t kPal8 = 0x4598e7515a0f7954;
  constexpr uint64_t kRgb24 = 0x7cd8f819ae69b2af;
  constexpr uint64_t kRgba32 = 0x6b079fe1d6ffeee9;
  struct Case {
    const char* error;  // nullptr: loads
    int width, height;
    TPixelFormat format;
    uint64_t hash;  // 0: no reference picture
  };
  auto loads = [](int w, int h, TPixelFormat f, uint64_t hash) { return Case{nullptr, w, h, f, hash}; };
  // The size, format and hash are placeholders here; the loop moves on after comparing the error
  // text.
  auto fails = [](const char* error) { return Case{error, 0, 0, pfDevice, 0}; };
  const char* kNotValid = "EInvalidGraphic: Bitmap image is not valid";
  const char* kBadCompression = "EInvalidGraphic: Bitmap image has an unsupported compression";
  const char* kBadBits = "EInvalidGraphic: Bitmap image has an unsupported bit count";
  // Keys are paths relative to the corpus root with forward slashes. Adding or removing a corpus
  // file means changing this table, as the loop below checks both directions.
  const std::map<std::string, Case> cases = {
      {"bad/badbitcount.bmp", fails(kBadBits)},
      {"bad/baddens1.bmp", loads(127, 64, pf1bit, kPal1)},
      {"bad/badfilesize.bmp", loads(127, 64, pf1bit, kPal1)},  // the file-size field is not used
      {"bad/badheadersize.bmp", loads(127, 64, pf1bit, kPal1)},
      {"bad/badpalettesize.bmp", fails("EReadError: Stream read error")},
      {"bad/badplanes.bmp", fails(kNotValid)},
      {"bad/badrle.bmp", loads(127, 64, pfDevice, 0)},
      {"bad/badrle4.bmp", loads(127, 64, pfDevice, 0)},
      {"bad/badrle4ter.bmp", loads(127, 64, pfDevice, 0)},
      {"bad/badrlebis.bmp", loads(127, 64, pfDevice, 0)},
      {"bad/badwidth.bmp", fails("EInvalidGraphic: Bitmap image has an invalid size")},
      {"bad/pal8badindex.bmp", loads(127, 64, pf8bit, 0)},
      {"bad/reallybig.bmp", fails("EOutOfResources: Bitmap image is too large")},
      {"bad/rgb16-880.bmp", loads(127, 64, pf24bit, 0xd1ad6fbd80a89a58)},
      {"bad/rletopdown.bmp", loads(127, 64, pfDevice, kPal8)},
      {"bad/shortfile.bmp", loads(127, 64, pf1bit, 0)},
      {"good/pal1.bmp", loads(127, 64, pf1bit, kPal1)},
      {"good/pal1bg.bmp", loads(127, 64, pf1bit, 0xb7b540345a58dd65)},
      {"good/pal4.bmp", loads(127, 64, pf4bit, kPal4)},
      {"good/pal4rle.bmp", loads(127, 64, pfDevice, kPal4)},
      {"good/pal8-0.bmp", loads(127, 64, pf8bit, kPal8)},
      {"good/pal8.bmp", loads(127, 64, pf8bit, kPal8)},
      {"good/pal8gs.bmp", loads(127, 64, pf8bit, 0x13c463af6d9a108f)},
      {"good/pal8nonsquare.bmp", loads(127, 32, pf8bit, 0xb937ea06db3c196c)},
      {"good/pal8os2.bmp", loads(127, 64, pf8bit, kPal8)},
      {"good/pal8rle.bmp", loads(127, 64, pfDevice, kPal8)},
      {"good/pal8topdown.bmp", loads(127, 64, pf8bit, kPal8)},
      {"good/pal8v4.bmp", loads(127, 64, pf8bit, kPal8)},
      {"good/pal8v5.bmp", loads(127, 64, pf8bit, kPal8)},
      {"good/pal8w124.bmp", loads(124, 61, pf8bit, 0xb48c84d29e14ad3d)},
      {"good/pal8w126.bmp", loads(126, 63, pf8bit, 0x06c840bab970062d)},
      {"good/rgb16-565.bmp", loads(127, 64, pf16bit, 0x51d0a8852d09c342)},
      {"good/rgb16.bmp", loads(127, 64, pf15bit, 0x77b89128c335923c)},
      {"good/rgb16bfdef.bmp", loads(127, 64, pf15bit, 0x77b89128c335923c)},
      {"good/rgb24.bmp", loads(127, 64, pf24bit, kRgb24)},
      {"good/rgb24pal.bmp", loads(127, 64, pf24bit, kRgb24)},
      {"good/rgb32.bmp", loads(127, 64, pf32bit, kRgb24)},
      {"good/rgb32bf.bmp", loads(127, 64, pf32bit, kRgb24)},
      {"pillow/hopper_rle8.bmp", loads(128, 128, pfDevice, 0x58db4cc52577905c)},
      {"pillow/l2rgb_read.bmp", fails(kNotValid)},               // its planes field is 0x3030
      {"pillow/mmap_error.bmp", loads(127, 64, pf8bit, kPal8)},  // the missing byte is row padding
      {"questionable/pal1huffmsb.bmp", fails(kBadCompression)},
      {"questionable/pal1p1.bmp", loads(127, 64, pf1bit, 0xeae45a26ec6206e5)},
      {"questionable/pal2.bmp", loads(127, 64, pf4bit, 0)},
      {"questionable/pal4rletrns.bmp", loads(127, 64, pfDevice, 0)},
      {"questionable/pal8offs.bmp", loads(127, 64, pf8bit, kPal8)},
      {"questionable/pal8os2-sz.bmp", loads(127, 64, pf8bit, kPal8)},
      {"questionable/pal8os2sp.bmp", loads(127, 64, pf8bit, 0)},
      {"questionable/pal8os2v2-16.bmp", loads(127, 64, pf8bit, kPal8)},
      {"questionable/pal8os2v2.bmp", loads(127, 64, pf8bit, kPal8)},
      {"questionable/pal8oversizepal.bmp", loads(127, 64, pf8bit, kPal8)},
      {"questionable/pal8rlecut.bmp", loads(127, 64, pfDevice, 0)},
      {"questionable/rgb16-231.bmp", loads(127, 64, pf24bit, 0)},
      {"questionable/rgb24jpeg.bmp", fails(kBadCompression)},
      {"questionable/rgb24largepal.bmp", loads(127, 64, pf24bit, kRgb24)},
      {"questionable/rgb24lprof.bmp", loads(127, 64, pf24bit, kRgb24)},
      {"questionable/rgb24png.bmp", fails(kBadCompression)},
      {"questionable/rgb24prof.bmp", loads(127, 64, pf24bit, kRgb24)},
      {"questionable/rgb24rle24.bmp", fails(kBadCompression)},
      {"questionable/rgb32-111110.bmp", loads(127, 64, pf32bit, 0)},
      {"questionable/rgb32-xbgr.bmp", loads(127, 64, pf32bit, kRgb24)},
      {"questionable/rgb32fakealpha.bmp", loads(127, 64, pf32bit, kRgb24)},
      {"questionable/rgb32h52.bmp", loads(127, 64, pf32bit, kRgb24)},
      {"questionable/rgba16-4444.bmp", loads(127, 64, pf24bit, 0)},
      {"questionable/rgba32-1.bmp", loads(127, 64, pf32bit, kRgba32)},
      {"questionable/rgba32-1010102.bmp", loads(127, 64, pf32bit, 0)},
      {"questionable/rgba32abf.bmp", loads(127, 64, pf32bit, kRgba32)},
      {"questionable/rgba32h56.bmp", loads(127, 64, pf32bit, kRgba32)},
      {"questionable/rgba64.bmp", fails(kBadBits)},
      {"unusual/ba-bm.bmp", fails(kNotValid)},
      {"wuffs/bricks-nodither.bmp", loads(160, 120, pfDevice, 0x58bf5d4fbba9178a)},
      {"wuffs/hippopotamus.bmp", loads(36, 28, pf24bit, 0xce8fc177f4d1e1ae)},
      {"wuffs/pjw-thumbnail.bmp", loads(32, 32, pf1bit, 0x76bc18cac05bd118)},
  };

  const std::filesystem::path root = CorpusPath("bmp");
  size_t seen = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    // generic_string gives forward slashes on Windows too, which the keys require.
    std::string name = entry.path().lexically_relative(root).generic_string();
    SCOPED_TRACE(name);
    auto it = cases.find(name);
    // This has to be an ASSERT: going on would dereference the end iterator.
    ASSERT_NE(it, cases.end()) << "corpus file without an expectation";
    ++seen;
    const Case& c = it->second;
    std::vector<uint8_t> bytes = ReadFileBytes(entry.path());
    if (c.error) {
      EXPECT_EQ(LoadError(bytes), c.error);
      continue;
    }
    std::unique_ptr<TBitmap> bitmap;
    ASSERT_NO_THROW(bitmap = Load(bytes));
    EXPECT_EQ(bitmap->Width(), c.width);
    EXPECT_EQ(bitmap->Height(), c.height);
    EXPECT_EQ(bitmap->PixelFormat(), c.format);
    EXPECT_EQ(bitmap->HandleType(), c.format == pfDevice ? bmDDB : bmDIB);
    // Without a reference picture just the size, format and handle type are checked here. Several
    // of those files have their pixels examined in the next test.
    if (c.hash) {
      EXPECT_EQ(PixelHash(*bitmap), c.hash);
    }
  }
  // File names are distinct and each was found in the table, so equal counts mean that no
  // expectation is left without its file.
  EXPECT_EQ(seen, cases.size());
}

// Covers files whose pixels no reference hash settles, by comparing them with an undamaged version
// of the same picture or with colors worked out from their bits.
TEST(BmpReader, CorpusPicturesWithoutAReference) {
  auto load = [](const std::string& name) { return Load(ReadFileBytes(CorpusPath("bmp/" + name))); };

  // Runs that skip pixels: what they reach is the full picture's, the rest black.
  for (auto [file, full] :
       {std::pair{"questionable/pal4rletrns.bmp", "good/pal4.bmp"},
        std::pair{"questionable/pal8rlecut.bmp", "good/pal8.bmp"}, std::pair{"bad/badrlebis.bmp", "good/pal8.bmp"}}) {
    SCOPED_TRACE(file);
    std::vector<TColor> holes = Pixels(*load(file));
    std::vector<TColor> whole = Pixels(*load(full));
    size_t black = 0;
    for (size_t i = 0; i < holes.size(); ++i) {
      // A difference from the full picture is allowed if the pixel is black, meaning no run
      // reached it. The lists are compared by index, which needs both pictures to have the same
      // size.
      if (holes[i] != whole[i]) {
        ASSERT_EQ(holes[i], RGB(0, 0, 0)) << "pixel " << i;
        ++black;
      }
    }
    // Without this a file that decoded to the full picture would pass, and the skipping would go
    // untested.
    EXPECT_GT(black, 0u);
  }

  // Cut after 13 rows and 3 bytes of the 14th, bottom up; the rest is index 0.
  auto shortfile = load("bad/shortfile.bmp");
  auto pal1 = load("good/pal1.bmp");
  // Rows are stored bottom up, so the 13 complete ones are y = 51 to 63 of the 64.
  for (int y = 51; y < 64; ++y)
    for (int x = 0; x < 127; ++x) ASSERT_EQ(shortfile->PixelColor(x, y), pal1->PixelColor(x, y));
  const RGBQUAD first = shortfile->ColorTable()[0];
  const TColor indexZero = RGB(first.rgbRed, first.rgbGreen, first.rgbBlue);
  // Three bytes at 1 bit per pixel are 24 pixels, so the filled part of row 50 begins at x = 24.
  for (int x = 24; x < 127; ++x) ASSERT_EQ(shortfile->PixelColor(x, 50), indexZero);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 127; ++x) ASSERT_EQ(shortfile->PixelColor(x, y), indexZero);

  // An OS/2 1.x table always has 2^bits entries: this file's 252-entry table
  // and its offset are overruled, so the rows start 12 bytes late.
  auto short_palette = load("questionable/pal8os2sp.bmp");
  auto pal8 = load("good/pal8.bmp");
  // The 4 entries too many that the reader takes are 4 * 3 = 12 bytes of the first stored row, or
  // 12 pixels at 8 bits. The bottom row therefore appears shifted left by 12, and the comparison
  // stops where the shifted position would leave the row.
  for (int x = 0; x + 12 < 127; ++x) ASSERT_EQ(short_palette->PixelColor(x, 63), pal8->PixelColor(x + 12, 63));

  // Palette indexes past the 101-entry table are black.
  auto badIndex = load("bad/pal8badindex.bmp");
  ASSERT_EQ(badIndex->ColorTable().size(), 101u);
  size_t pastTable = 0;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 127; ++x) {
      // At 8 bits a scan line byte is the index itself, so the valid ones are 0 to 100.
      if (badIndex->ScanLine(y)[x] >= 101) {
        ++pastTable;
        ASSERT_EQ(badIndex->PixelColor(x, y), RGB(0, 0, 0));
      }
    }
  }
  // Makes sure the file really has such indexes and the check inside the loop ran.
  EXPECT_GT(pastTable, 0u);

  // Bit fields other readers scale differently: channels widen by bit
  // replication (narrow ones) or keep their top 8 bits (wide ones). Pixels of
  // the bottom row, from the file's first words.
  struct Spot {
    const char* file;
    int x;
    TColor color;
  };
  // A 3-bit 1 is repeated as 00100100 = 36 and a 3-bit 2 as 01001001 = 73; a 4-bit 1 gives 0x11 =
  // 17 and a 4-bit 3 gives 0x33 = 51. With 10 bits, 0xC0010842 has 66 in green and blue, and 66 >>
  // 2 = 16.
  for (const Spot& s : {Spot{"questionable/rgb16-231.bmp", 3, RGB(0, 36, 0)},           // 0x0002: green 1 of 3 bits
                        Spot{"questionable/rgb16-231.bmp", 7, RGB(0, 73, 0)},           // 0x0004: green 2
                        Spot{"questionable/rgba16-4444.bmp", 2, RGB(0, 17, 17)},        // 0xF011
                        Spot{"questionable/rgba16-4444.bmp", 6, RGB(0, 51, 51)},        // 0xF033
                        Spot{"questionable/rgb32-111110.bmp", 1, RGB(0, 8, 8)},         // 0x00010821
                        Spot{"questionable/rgb32-111110.bmp", 3, RGB(0, 24, 24)},       // 0x00031863
                        Spot{"questionable/rgba32-1010102.bmp", 2, RGB(0, 16, 16)}}) {  // 0xC0010842
    SCOPED_TRACE(testing::Message() << s.file << " x " << s.x);
    EXPECT_EQ(load(s.file)->PixelColor(s.x, 63), s.color);
  }
  auto twoBit = load("questionable/pal2.bmp");
  EXPECT_EQ(twoBit->ColorTable().size(), 4u);
}

// The strip reader takes uncompressed 24-bit files whose rows are all
// there, giving ReadBmp's rows in any order of strips, fails as ReadBmp
// fails, and leaves every other file to ReadBmp with the stream untouched.
TEST(BmpRowReader, GivesReadBmpsRowsOrLeavesTheFileToIt) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(CorpusPath("bmp"))) {
    if (entry.is_regular_file() && entry.path().extension() == ".bmp") files.push_back(entry.path());
  }
  // Directory iteration has no fixed order; sorting makes runs, and the order of reported
  // failures, repeatable.
  std::sort(files.begin(), files.end());
  int streamed = 0;
  for (const std::filesystem::path& file : files) {
    SCOPED_TRACE(file.string());
    const std::vector<uint8_t> bytes = ReadFileBytes(file);
    // The outcome of ReadBmp is recorded first, error or picture, and serves as the expectation
    // for the row reader. An empty string stands for a successful load.
    std::string wholeError;
    BmpPicture whole;
    try {
      TBytesStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
      whole = ReadBmp(stream);
    } catch (const std::exception& e) {
      wholeError = e.what();
    }
    // A second stream over the same bytes, so the row reader starts at position 0 regardless of
    // how far ReadBmp got.
    TBytesStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
    std::unique_ptr<BmpRowReader> reader;
    try {
      reader = BmpRowReader::Open(stream);
    } catch (const std::exception& e) {
      // Only the message is compared, not the exception class. If ReadBmp had loaded the file, the
      // recorded text is empty and this fails.
      EXPECT_EQ(e.what(), wholeError);
      continue;
    }
    // Getting here means Open did not throw, so ReadBmp must not have failed either. This holds
    // even for files Open turns down with a null reader: broken ones must raise the error instead.
    ASSERT_EQ(wholeError, "");
    if (!reader) {
      // The position must be back at 0 so that the caller can hand the same stream on to ReadBmp.
      EXPECT_EQ(stream.Position(), 0);
      continue;
    }
    ++streamed;
    ASSERT_EQ(whole.format, pf24bit);
    ASSERT_EQ(reader->Width(), whole.width);
    ASSERT_EQ(reader->Height(), whole.height);
    const size_t stride = reader->RowBytes();
    // Strips of 5 rows, from the bottom of the picture up.
    std::vector<uint8_t> buffer(stride * 5);
    // ReadRows fills in one pointer per row. The comparison goes through these pointers and
    // assumes nothing about the order of rows in the buffer.
    std::vector<uint8_t*> rows(5);
    // Going upward asks for rows out of top-down order. With 64 rows the strips start at 59, 54
    // and so on down to 4, and the last one is cut to the 4 rows from 0 to 3.
    for (int end = whole.height; end > 0; end -= 5) {
      const int first = std::max(end - 5, 0);
      reader->ReadRows(first, end - first, buffer.data(), rows.data());
      for (int i = 0; i < end - first; ++i) {
        // The picture from ReadBmp keeps its rows top first, stride bytes apart, so row first + i
        // begins at stride * (first + i).
        ASSERT_TRUE(
            std::equal(rows[static_cast<size_t>(i)], rows[static_cast<size_t>(i)] + stride,
                       whole.rows.begin() + static_cast<std::ptrdiff_t>(stride * static_cast<size_t>(first + i))))
            << "row " << first + i;
      }
    }
  }
  // If Open returned null for everything, the loop would pass without comparing a row; this rules
  // that out.
  EXPECT_GE(streamed, 3);
}

TEST(BmpRowReader, TruncatedAndTopDownFiles) {
  // 3 x 2 pixels at 24 bits: rows of 12 bytes (9 and 3 of padding).
  const std::vector<uint8_t> full = testing_support::MakeBmp24(3, 2, {1, 2, 3, 4, 5, 6});
  // The last byte is padding of the last stored row, so no color is lost. Open still declines the
  // file, because the rows are not complete.
  std::vector<uint8_t> cut(full.begin(), full.end() - 1);
  TBytesStream truncated(cut.data(), static_cast<int64_t>(cut.size()));
  EXPECT_EQ(BmpRowReader::Open(truncated), nullptr);
  EXPECT_EQ(truncated.Position(), 0);

  std::vector<uint8_t> topDown = full;
  // Height -2, and the rows swapped: the same picture stored top row first.
  topDown[22] = 0xFE;
  // The height is at bytes 22 to 25, 8 bytes into the info header. FE FF FF FF is -2 in
  // little-endian order.
  topDown[23] = topDown[24] = topDown[25] = 0xFF;
  // Exchanges bytes 54 to 65 with 66 to 77, the two 12-byte rows. Together with the negated height
  // this leaves the visible picture unchanged, so both files share the expectations below.
  std::swap_ranges(topDown.begin() + 54, topDown.begin() + 66, topDown.begin() + 66);
  // The cast gives both list elements the same pointer-to-const type, which the braced list needs
  // for its element type to be deduced.
  for (const std::vector<uint8_t>* file : {&full, static_cast<const std::vector<uint8_t>*>(&topDown)}) {
    TBytesStream stream(file->data(), static_cast<int64_t>(file->size()));
    std::unique_ptr<BmpRowReader> reader = BmpRowReader::Open(stream);
    ASSERT_NE(reader, nullptr);
    // Two rows of 12 bytes; the buffer has to hold all the rows asked for in one call.
    std::vector<uint8_t> buffer(24);
    uint8_t* rows[2];
    reader->ReadRows(0, 2, buffer.data(), rows);
    EXPECT_EQ(rows[0][0], 1);  // blue of pixel (0, 0)
    // The blue value of pixel (0, 1), the fourth of the six given. Row 0 is the top row in both
    // files, whatever order they store their rows in.
    EXPECT_EQ(rows[1][0], 4);
  }
}
