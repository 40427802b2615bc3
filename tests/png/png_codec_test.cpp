/*
 * Checks PNG reading and writing against ImageMagick as an independent decoder, and error handling
 * against exact message texts. Decoding starts from files in the test data folder; encoding starts
 * from bitmaps built in memory, whose PNG bytes are decoded again or handed to ImageMagick. The
 * failure tests take one good file, change chosen bytes at known chunk positions, and repair the
 * CRC where the fault has to be noticed by a later check than the CRC's.
 */
#include "png/png_codec.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "support/peer_tools.h"
#include "support/test_paths.h"

using testing::StrEq;
using testing::ThrowsMessage;
using testing_support::PeerRgba;
using testing_support::ReadFileBytes;
using testing_support::RgbaOf;
using testing_support::TempDir;
using testing_support::TestDataPath;
using testing_support::WriteFileBytes;

namespace {

std::vector<uint8_t> PngFile(const std::string& name) { return ReadFileBytes(TestDataPath("png/" + name)); }

// The largest difference between two pictures' bytes, counting colors only
// where the pixel is not wholly transparent (their colors are anybody's).
int LargestDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  int largest = 0;
  for (size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4) {
    // Alpha counts before the skip below, so a pixel clear in only one picture still shows. Reds
    // 10 and 90 give 0 when both alphas are 0, but 80 when the alphas are 0 and 1.
    largest = std::max(largest, std::abs(a[i + 3] - b[i + 3]));
    if (a[i + 3] == 0 && b[i + 3] == 0) continue;
    for (size_t c = 0; c < 3; ++c) largest = std::max(largest, std::abs(a[i + c] - b[i + c]));
  }
  return largest;
}

struct DecodeCase {
  const char* file;
  PngColorType colorType;
  int bitDepth;
  bool interlaced;
  // Set by transparency of either kind, an alpha channel or a color key or palette alpha:
  // palette4-trns.png stays a palette file in the header, yet decodes to 32 bits.
  bool alpha;
  TPixelFormat format;  // of the decoded bitmap
};

// tests/data/png/README.md says how each file was made.
const DecodeCase kDecodeCases[] = {
    {"gray1.png", kPngGray, 1, false, false, pf1bit},
    {"gray2.png", kPngGray, 2, false, false, pf8bit},
    {"gray4.png", kPngGray, 4, false, false, pf8bit},
    {"gray8.png", kPngGray, 8, false, false, pf8bit},
    {"gray16.png", kPngGray, 16, false, false, pf8bit},
    {"gray8-trns.png", kPngGray, 8, false, true, pf32bit},
    {"grayalpha8.png", kPngGrayAlpha, 8, false, true, pf32bit},
    {"grayalpha16.png", kPngGrayAlpha, 16, false, true, pf32bit},
    {"rgb8.png", kPngRgb, 8, false, false, pf24bit},
    {"rgb16.png", kPngRgb, 16, false, false, pf24bit},
    {"rgb8-adam7.png", kPngRgb, 8, true, false, pf24bit},
    {"rgb8-trns.png", kPngRgb, 8, false, true, pf32bit},
    {"palette1.png", kPngPalette, 1, false, false, pf1bit},
    {"palette2.png", kPngPalette, 2, false, false, pf8bit},
    {"palette4.png", kPngPalette, 4, false, false, pf4bit},
    {"palette8.png", kPngPalette, 8, false, false, pf8bit},
    {"palette8-adam7.png", kPngPalette, 8, true, false, pf8bit},
    {"palette4-trns.png", kPngPalette, 4, false, true, pf32bit},
    {"rgba8.png", kPngRgba, 8, false, true, pf32bit},
    {"rgba16.png", kPngRgba, 16, false, true, pf32bit},
    {"rgba8-adam7.png", kPngRgba, 8, true, true, pf32bit},
};

// Instantiated below under the prefix Files, so its cases run as Files/PngDecode and stay apart
// from the plain PngDecode tests.
class PngDecode : public testing::TestWithParam<DecodeCase> {};

TEST_P(PngDecode, ReadsAsImageMagickDoes) {
  const DecodeCase& c = GetParam();
  const std::vector<uint8_t> bytes = PngFile(c.file);
  // The header is read on its own first, so a wrong description and a wrong decode fail at
  // different checks.
  const PngInfo info = ReadPngInfo(bytes.data(), bytes.size());
  EXPECT_EQ(info.width, 36);
  EXPECT_EQ(info.height, 28);
  EXPECT_EQ(info.colorType, c.colorType);
  EXPECT_EQ(info.bitDepth, c.bitDepth);
  EXPECT_EQ(info.interlaced, c.interlaced);
  EXPECT_EQ(info.alpha, c.alpha);

  const std::unique_ptr<TBitmap> bitmap = DecodePng(bytes.data(), bytes.size());
  EXPECT_EQ(bitmap->PixelFormat(), c.format);
  EXPECT_EQ(bitmap->AlphaFormat, c.alpha ? afDefined : afIgnored);
  const auto peer = PeerRgba(TestDataPath(std::string("png/") + c.file).string());
  ASSERT_TRUE(peer);
  // 16-bit samples: libpng and ImageMagick round to 8 bits each their own way.
  EXPECT_LE(LargestDifference(RgbaOf(*bitmap), *peer), c.bitDepth == 16 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Files, PngDecode, testing::ValuesIn(kDecodeCases), [](const auto& info) {
  std::string name = info.param.file;
  for (char& ch : name) {
    // GoogleTest takes only letters, digits and underscores in these names: gray8-trns.png becomes
    // gray8_trns_png. The cast keeps isalnum away from negative char values, for which it is
    // undefined.
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
});

TEST(PngDecode, PaletteFilesKeepTheirIndexesAndPalette) {
  const std::vector<uint8_t> bytes = PngFile("palette4.png");
  const std::unique_ptr<TBitmap> bitmap = DecodePng(bytes.data(), bytes.size());
  ASSERT_EQ(bitmap->PixelFormat(), pf4bit);
  EXPECT_EQ(bitmap->ColorTable().size(), 16u);
  // The same file written again holds the same palette and indexes.
  const std::vector<uint8_t> again = EncodePng(*bitmap);
  const std::unique_ptr<TBitmap> back = DecodePng(again.data(), again.size());
  // Fatal, because the index comparison below means something only while both bitmaps are palette
  // layouts.
  ASSERT_EQ(back->PixelFormat(), pf4bit);
  EXPECT_EQ(back->ColorTable(), bitmap->ColorTable());
  for (int y = 0; y < bitmap->Height(); ++y) {
    for (int x = 0; x < bitmap->Width(); ++x) ASSERT_EQ(back->PixelIndex(x, y), bitmap->PixelIndex(x, y));
  }
}

TEST(PngInfo, DescribesWhatTheHeaderSays) {
  struct Case {
    const char* file;
    const char* text;
  };
  const Case cases[] = {
      {"rgb8.png", "PNG 36 x 28, RGB, 8 bits"},
      {"gray1.png", "PNG 36 x 28, gray, 1 bit"},
      {"rgba8-adam7.png", "PNG 36 x 28, RGBA, 8 bits, interlaced, alpha"},
      {"palette4-trns.png", "PNG 36 x 28, palette, 4 bits, alpha"},
      {"grayalpha16.png", "PNG 36 x 28, gray+alpha, 16 bits, alpha"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<uint8_t> bytes = PngFile(c.file);
    EXPECT_EQ(DescribePng(ReadPngInfo(bytes.data(), bytes.size())), c.text);
  }
}

// A chunk of a PNG file: where its length field starts, and its length.
struct Chunk {
  size_t offset;
  // Counts the data alone. Data starts at offset + 8, after length and type, and the CRC sits at
  // offset + 8 + length.
  uint32_t length;
  std::string type;
};

uint32_t BigEndian(const uint8_t* p) {
  // The top byte is widened before the shift; as a plain int, a value of 0x80 or more would run
  // into the sign bit.
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

void PutBigEndian(uint8_t* p, uint32_t value) {
  // Most significant byte first: 100000 is 0x000186A0 and is stored as 00 01 86 A0.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

Chunk FindChunk(const std::vector<uint8_t>& bytes, const std::string& type) {
  // Chunks begin after the 8-byte signature, and each takes 12 bytes besides its data: length,
  // type and CRC. IHDR holds 13 data bytes, so the walk goes from 8 to 33.
  for (size_t at = 8; at + 12 <= bytes.size();) {
    const Chunk chunk{at, BigEndian(&bytes[at]), std::string(bytes.begin() + at + 4, bytes.begin() + at + 8)};
    if (chunk.type == type) return chunk;
    at += 12 + chunk.length;
  }
  // Marks the test as failed without stopping it; the caller goes on with a chunk of offset 0,
  // length 0 and no type.
  ADD_FAILURE() << "no " << type << " chunk";
  return {};
}

// Writes the CRC a chunk's type and data call for.
void FixCrc(std::vector<uint8_t>& bytes, const Chunk& chunk) {
  // The CRC covers type and data but not the length field, hence the start at offset + 4 and the 4
  // extra bytes. Call this after the last change to either.
  const uint32_t crc = static_cast<uint32_t>(crc32(0, &bytes[chunk.offset + 4], chunk.length + 4));
  PutBigEndian(&bytes[chunk.offset + 8 + chunk.length], crc);
}

// A tEXt chunk inserted after IHDR.
std::vector<uint8_t> WithTextChunk(std::vector<uint8_t> bytes, uint32_t claimedLength) {
  const std::vector<uint8_t> data = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'};
  std::vector<uint8_t> chunk(12 + data.size());
  PutBigEndian(chunk.data(), static_cast<uint32_t>(data.size()));
  std::copy_n("tEXt", 4, chunk.begin() + 4);
  std::copy(data.begin(), data.end(), chunk.begin() + 8);
  const uint32_t crc = static_cast<uint32_t>(crc32(0, chunk.data() + 4, static_cast<uInt>(data.size() + 4)));
  PutBigEndian(chunk.data() + 8 + data.size(), crc);
  // Replaces the true length once the CRC is in place, which does not depend on it. 10 gives a
  // valid chunk, 0xFFFFFFF0 is beyond the 31 bits PNG allows, and 0x7FFFFF00 is allowed but far
  // longer than the file.
  PutBigEndian(chunk.data(), claimedLength);
  // 33 is the end of IHDR: 8 signature bytes, 8 for length and type, 13 of data and 4 of CRC.
  bytes.insert(bytes.begin() + 33, chunk.begin(), chunk.end());
  return bytes;
}

struct Damage {
  const char* name;
  // Takes its bytes by value, so each case changes a copy of its own. A plain function pointer is
  // enough because the lambdas capture nothing.
  std::vector<uint8_t> (*damage)(std::vector<uint8_t>);
  const char* message;
};

const Damage kDamages[] = {
    {"NoSignature",
     [](std::vector<uint8_t> b) {
       b[1] = 'Q';
       return b;
     },
     "PNG error: Not a PNG file"},
    {"TruncatedInImageData",
     [](std::vector<uint8_t> b) {
       // Keeps the chunk's 8 leading bytes and 92 bytes of data, so the input ends in the middle
       // of the compressed stream.
       b.resize(FindChunk(b, "IDAT").offset + 100);
       return b;
     },
     "PNG error: unexpected end of file"},
    {"TruncatedBeforeEnd",
     [](std::vector<uint8_t> b) {
       // The last 12 bytes are the whole IEND chunk, which has no data. All image data is still
       // there, yet the decode must fail.
       b.erase(b.end() - 12, b.end());
       return b;
     },
     "PNG error: unexpected end of file"},
    {"HeaderCrc",
     [](std::vector<uint8_t> b) {
       // Byte 29 is the first of IHDR's CRC: 8 + 8 + 13.
       b[29] ^= 1;
       return b;
     },
     "PNG error: IHDR: CRC error"},
    {"ImageDataCrc",
     [](std::vector<uint8_t> b) {
       const Chunk idat = FindChunk(b, "IDAT");
       b[idat.offset + 8 + idat.length] ^= 1;
       return b;
     },
     "PNG error: IDAT: CRC error"},
    {"BadZlibData",
     [](std::vector<uint8_t> b) {
       const Chunk idat = FindChunk(b, "IDAT");
       // Leaves the 2-byte zlib header and the first bytes after it intact, so the fault shows up
       // while inflating. Without the CRC repair that follows, the chunk would be reported for its
       // CRC instead.
       for (size_t i = 10; i < 40; ++i) b[idat.offset + 8 + i] ^= 0x5A;
       FixCrc(b, idat);
       return b;
     },
     "PNG error: IDAT: invalid code lengths set"},
    {"BadZlibHeader",
     [](std::vector<uint8_t> b) {
       const Chunk idat = FindChunk(b, "IDAT");
       // The first data byte is the first of zlib's two header bytes, which together must be a
       // multiple of 31.
       b[idat.offset + 8] = 0x7F;
       FixCrc(b, idat);
       return b;
     },
     "PNG error: IDAT: incorrect header check"},
    {"ChunkLengthPastPngLimit", [](std::vector<uint8_t> b) { return WithTextChunk(std::move(b), 0xFFFFFFF0); },
     "PNG error: PNG unsigned integer out of range"},
    {"ChunkLengthPastFile", [](std::vector<uint8_t> b) { return WithTextChunk(std::move(b), 0x7FFFFF00); },
     "PNG error: tEXt: chunk data is too large"},
};

class PngDamage : public testing::TestWithParam<Damage> {};

TEST_P(PngDamage, FailsWithLibpngsReason) {
  const std::vector<uint8_t> bytes = GetParam().damage(PngFile("rgb8.png"));
  EXPECT_THAT([&] { DecodePng(bytes.data(), bytes.size()); }, ThrowsMessage<EPNG>(StrEq(GetParam().message)));
}

INSTANTIATE_TEST_SUITE_P(Files, PngDamage, testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PngDecode, DropsAnAncillaryChunkWithABadCrc) {
  std::vector<uint8_t> bytes = WithTextChunk(PngFile("rgb8.png"), 10);
  // Changes the first data byte of the inserted chunk, 'C' to 'B', while its CRC stays as
  // computed. The length of 10 is true, so the chunks after it are still found.
  bytes[33 + 8] ^= 1;
  const std::vector<uint8_t> clean = PngFile("rgb8.png");
  std::vector<std::string> warnings;
  const auto picture =
      DecodePng(bytes.data(), bytes.size(), [&](const std::string& text) { warnings.push_back(text); });
  EXPECT_EQ(RgbaOf(*picture), RgbaOf(*DecodePng(clean.data(), clean.size())));
  EXPECT_EQ(warnings, std::vector<std::string>{"PNG: tEXt: CRC error"});
}

TEST(PngDecode, RefusesPicturesPastTheBitmapLimitsBeforeDecoding) {
  std::vector<uint8_t> bytes = PngFile("rgb8.png");
  // IHDR's data starts at 16 with the width, followed by the height at 20. The CRC has to be
  // repaired afterwards, or the header would be refused before its size is looked at.
  PutBigEndian(&bytes[16], 100000);
  PutBigEndian(&bytes[20], 100000);
  FixCrc(bytes, FindChunk(bytes, "IHDR"));
  EXPECT_THAT([&] { DecodePng(bytes.data(), bytes.size()); },
              ThrowsMessage<EOutOfResources>(StrEq("Bitmap image is too large")));
}

// A small picture of the layout with every pixel its own mix of channels
// (palette layouts: indexes cycling through a table of that many colors).
std::unique_ptr<TBitmap> Picture(TPixelFormat format, int width, int height) {
  auto bitmap = std::make_unique<TBitmap>();
  std::vector<RGBQUAD> table;
  if (IsPaletteLayout(format)) {
    const int count = 1 << BitsPerPixelOf(format);
    for (int i = 0; i < count; ++i) {
      // Green alone, 255 - i, already makes every entry differ, so a wrong index shows as a wrong
      // color and a color names a single entry. Entry 2 is blue 14, green 253, red 6.
      table.push_back({static_cast<uint8_t>(i * 7), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 3), 0});
    }
  }
  const uint32_t rowBytes = BytesPerScanline(width, BitsPerPixelOf(format));
  bitmap->Reset(width, height, format, std::vector<uint8_t>(size_t{rowBytes} * static_cast<size_t>(height)), table,
                bmDIB);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (IsPaletteLayout(format)) {
        // Each row starts three indexes further on, so swapped rows differ. In a 16-color table,
        // pixel (6, 4) gets 18 % 16 = 2.
        bitmap->SetPixelIndex(x, y, static_cast<uint32_t>(x + 3 * y) % table.size());
      } else {
        bitmap->SetPixelColor(x, y, RGB(x * 20, y * 30, (x * y) % 256));
      }
    }
  }
  // Done after the colors, so that setting a color cannot disturb the fourth byte. It runs from 0
  // in the first column to 240 in column 6, whether or not the caller then declares it to be
  // alpha.
  if (format == pf32bit) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) bitmap->ScanLine(y)[4 * x + 3] = static_cast<uint8_t>(x * 40);
    }
  }
  return bitmap;
}

struct EncodeCase {
  const char* name;
  TPixelFormat format;
  // Tells the two 32-bit cases apart: the same pixels must give RGBA when alpha is declared, and
  // plain RGB with the fourth byte ignored when it is not.
  bool alpha;
  PngColorType colorType;
  int bitDepth;
};

const EncodeCase kEncodeCases[] = {
    {"Palette1", pf1bit, false, kPngPalette, 1}, {"Palette4", pf4bit, false, kPngPalette, 4},
    {"Palette8", pf8bit, false, kPngPalette, 8}, {"Rgb15", pf15bit, false, kPngRgb, 8},
    {"Rgb16", pf16bit, false, kPngRgb, 8},       {"Rgb24", pf24bit, false, kPngRgb, 8},
    {"Rgb32Spare", pf32bit, false, kPngRgb, 8},  {"Rgba32", pf32bit, true, kPngRgba, 8},
};

class PngEncode : public testing::TestWithParam<EncodeCase> {};

// Odd widths put the rows' ends inside a byte and inside the bitmap's
// padding.
TEST_P(PngEncode, WritesWhatImageMagickReadsBack) {
  const EncodeCase& c = GetParam();
  std::unique_ptr<TBitmap> bitmap = Picture(c.format, 7, 5);
  if (c.alpha) bitmap->AlphaFormat = afDefined;
  const std::vector<uint8_t> bytes = EncodePng(*bitmap);
  const PngInfo info = ReadPngInfo(bytes.data(), bytes.size());
  EXPECT_EQ(info.colorType, c.colorType);
  EXPECT_EQ(info.bitDepth, c.bitDepth);
  EXPECT_EQ(info.alpha, c.alpha);
  TempDir dir;
  WriteFileBytes(dir / "out.png", bytes);
  const auto peer = PeerRgba((dir / "out.png").string());
  ASSERT_TRUE(peer);
  // No tolerance here, even for the 15- and 16-bit layouts: their channels must be widened to 8
  // bits exactly as RgbaOf does it.
  EXPECT_EQ(LargestDifference(RgbaOf(*bitmap), *peer), 0);
}

INSTANTIATE_TEST_SUITE_P(Layouts, PngEncode, testing::ValuesIn(kEncodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PngEncode, TransparentPaletteColorGetsATrnsEntry) {
  std::unique_ptr<TBitmap> bitmap = Picture(pf4bit, 6, 3);
  // Index x + 3 * y is 2 only at (2, 0), so one pixel of the eighteen must turn transparent.
  const RGBQUAD entry = bitmap->ColorTable()[2];
  bitmap->Transparent = true;
  bitmap->SetTransparentColor(RGB(entry.rgbRed, entry.rgbGreen, entry.rgbBlue));
  const std::vector<uint8_t> bytes = EncodePng(*bitmap);
  const Chunk trns = FindChunk(bytes, "tRNS");
  // Entries up to the transparent one: two opaque, then none.
  ASSERT_EQ(trns.length, 3u);
  // The chunk's data, one alpha byte per palette index. Indexes from 3 on have no byte, which PNG
  // reads as opaque.
  EXPECT_EQ(bytes[trns.offset + 8], 0xFF);
  EXPECT_EQ(bytes[trns.offset + 9], 0xFF);
  EXPECT_EQ(bytes[trns.offset + 10], 0x00);
  const std::unique_ptr<TBitmap> back = DecodePng(bytes.data(), bytes.size());
  ASSERT_EQ(back->PixelFormat(), pf32bit);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 6; ++x) {
      // A palette with transparency decodes to 32 bits, so the result is checked by alpha against
      // the original's indexes.
      EXPECT_EQ(back->ScanLine(y)[4 * x + 3], bitmap->PixelIndex(x, y) == 2 ? 0 : 0xFF);
    }
  }
}

TEST(PngEncode, RefusesAnEmptyPicture) {
  // Never given a size or pixels; encoding must throw rather than return bytes.
  TBitmap empty;
  EXPECT_THAT([&] { EncodePng(empty); }, ThrowsMessage<EPNG>(StrEq("PNG error: the picture is empty")));
}

}  // namespace
