/*
 * Tests loading, decoding, compressing, assigning and drawing JPEG pictures, mostly by comparing
 * results with libjpeg's own. Decoding is judged against the pixels that the djpeg program writes
 * for the same file, and compression against a reference stream, byte for byte. The helpers bring
 * both sides to one form, unpadded red, green, blue samples or single gray levels, so that
 * palette, padded and blue-first bitmaps can be compared directly. Inputs are corpus files, copies
 * of them that were cut or patched in memory, and pictures generated from fixed seeds. Loading
 * reads only as far as the header needs, so many tests load first and expect size or scan limits
 * to strike later, when the bitmap is asked for.
 */
#include "platform/jpeg.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>

#include <sys/wait.h>

#include <jerror.h>
#include <jpeglib.h>

#include "platform/bitmap.h"
#include "platform/bmp_codec.h"
#include "platform/exceptions.h"
#include "platform/jpeg_codec.h"
#include "platform/stream.h"
#include "support/bmp_fixtures.h"
#include "support/reference_jpeg.h"
#include "support/test_paths.h"

using testing::HasSubstr;
using testing::StartsWith;
using testing::StrEq;
using testing::ThrowsMessage;
using testing_support::CorpusPath;
using testing_support::ReadFileBytes;
using testing_support::ReferenceJpeg;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

namespace {

// The codes passed in come from the enumeration in jerror.h, so the expected text follows the
// libjpeg that the tests are built with and no number is written out here.
std::string JpegError(int code) { return "JPEG error #" + std::to_string(code); }

std::vector<uint8_t> CorpusJpeg(const std::string& name) { return ReadFileBytes(CorpusPath("jpeg/" + name)); }

// The memory stream ends with this function, while callers ask for the bitmap afterwards. The
// picture therefore has to decode from data it holds itself.
std::unique_ptr<TJPEGImage> LoadJpeg(const std::vector<uint8_t>& bytes) {
  TMemoryStream stream(bytes);
  auto jpeg = std::make_unique<TJPEGImage>();
  jpeg->LoadFromStream(stream);
  return jpeg;
}

std::vector<uint8_t> SavedBytes(TGraphic& graphic) {
  TMemoryStream stream;
  graphic.SaveToStream(stream);
  return stream.Bytes();
}

// A photo-like picture: smooth gradients in every channel plus a little noise.
std::unique_ptr<TBitmap> MakePhoto(int width, int height, uint32_t seed) {
  // The output of mt19937 is fixed by the C++ standard, so one seed gives the same picture on
  // every platform. A distribution class would not promise that, hence the plain remainder below.
  std::mt19937 random(seed);
  // Includes the padding at the end of a row: 37 pixels take 111 bytes and are stored in 112. The
  // padding stays zero, because the loop below writes pixels only.
  uint32_t rowBytes = BytesPerScanline(width, 24);
  std::vector<uint8_t> rows(size_t{rowBytes} * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    uint8_t* p = rows.data() + size_t{rowBytes} * static_cast<size_t>(y);
    for (int x = 0; x < width; ++x, p += 3) {
      // The remainder is 0 to 16, so the noise runs from -8 to 8. The cast comes before the
      // subtraction because the generator's type is unsigned, and 3 - 8 would otherwise wrap to a
      // huge value.
      int noise = static_cast<int>(random() % 17) - 8;
      // Blue rises from left to right and green, below, from top to bottom. The divisor is kept at
      // 1 or more so that a picture one pixel wide does not divide by zero, and the clamp catches
      // noise that leaves the byte range, such as 255 + 8.
      p[0] = static_cast<uint8_t>(std::clamp(255 * x / std::max(width - 1, 1) + noise, 0, 255));
      p[1] = static_cast<uint8_t>(std::clamp(255 * y / std::max(height - 1, 1) + noise, 0, 255));
      // Red alternates between 228 and 28 in diagonal stripes 20 pixels wide. These hard edges
      // make a swap of red and blue show up clearly in an average difference.
      p[2] = static_cast<uint8_t>(std::clamp(128 + 100 * ((x + y) % 40 < 20 ? 1 : -1) + noise, 0, 255));
    }
  }
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->Reset(width, height, pf24bit, std::move(rows), {}, bmDIB);
  return bitmap;
}

// Red, green, blue of every pixel of a bitmap of any layout, as its colors.
std::vector<uint8_t> ColorsAsRgb(const TBitmap& bitmap) {
  std::vector<uint8_t> rgb;
  rgb.reserve(size_t{3} * bitmap.Width() * bitmap.Height());
  for (int y = 0; y < bitmap.Height(); ++y) {
    for (int x = 0; x < bitmap.Width(); ++x) {
      // Going through PixelColor makes this the reference for layouts that RgbOf cannot read, such
      // as palette indexes and 16-bit pixels. The result depends on the bitmap's own idea of a
      // color and not on the compressor under test.
      const TColor color = bitmap.PixelColor(x, y);
      rgb.insert(rgb.end(), {GetRValue(color), GetGValue(color), GetBValue(color)});
    }
  }
  return rgb;
}

// Red, green, blue rows (no padding) of a 24-bit bitmap.
std::vector<uint8_t> RgbOf(const TBitmap& bitmap) {
  // EXPECT and not ASSERT, because googletest's fatal assertions can only be used in functions
  // that return nothing.
  EXPECT_EQ(bitmap.PixelFormat(), pf24bit);
  std::vector<uint8_t> rgb;
  for (int y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* p = bitmap.ScanLine(y);
    // Stored pixels are blue, green, red, so the bytes are taken in reverse. The pointer is
    // fetched anew for each row, which steps over the padding.
    for (int x = 0; x < bitmap.Width(); ++x, p += 3) rgb.insert(rgb.end(), {p[2], p[1], p[0]});
  }
  return rgb;
}

// What libjpeg's reader sees in a stream's header.
struct ReadBack {
  int width = 0, height = 0, components = 0;
  J_COLOR_SPACE colorSpace = JCS_UNKNOWN;
  bool progressive = false;
  std::vector<std::pair<int, int>> sampling;
  std::vector<int> quantTable;           // per component, the table number
  std::vector<std::vector<int>> tables;  // natural order
  bool jfif = false, adobe = false;
};

ReadBack ReadHeaderBack(const std::vector<uint8_t>& bytes) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  // The error manager has to be in place before the create call, which can already report errors
  // through it. The standard manager ends the process on a fatal error, so this helper is for
  // streams whose header libjpeg accepts.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  // libjpeg reads from this memory without copying it. The caller's vector outlives the
  // decompressor, which is destroyed before the function returns.
  jpeg_mem_src(&cinfo, bytes.data(), bytes.size());
  // Reading stops at the first scan. The tables defined before it are then already in the
  // structure, so no pixels need to be decoded.
  jpeg_read_header(&cinfo, TRUE);
  ReadBack back;
  back.width = static_cast<int>(cinfo.image_width);
  back.height = static_cast<int>(cinfo.image_height);
  back.components = cinfo.num_components;
  back.colorSpace = cinfo.jpeg_color_space;
  back.progressive = cinfo.progressive_mode;
  back.jfif = cinfo.saw_JFIF_marker;
  back.adobe = cinfo.saw_Adobe_marker;
  for (int c = 0; c < cinfo.num_components; ++c) {
    back.sampling.emplace_back(cinfo.comp_info[c].h_samp_factor, cinfo.comp_info[c].v_samp_factor);
    back.quantTable.push_back(cinfo.comp_info[c].quant_tbl_no);
  }
  // Stopping at the first unused slot keeps the position in the list equal to the table number, so
  // back.tables[1] is the table that a component with quantTable 1 uses.
  for (JQUANT_TBL* table : cinfo.quant_tbl_ptrs) {
    if (!table) break;
    // The values are copied out because destroying the decompressor frees the tables.
    back.tables.emplace_back(table->quantval, table->quantval + DCTSIZE2);
  }
  jpeg_destroy_decompress(&cinfo);
  return back;
}

// The marker codes of a stream, in order (entropy-coded data skipped: in it
// 0xFF is always followed by 0x00 or a restart marker).
std::vector<uint8_t> MarkersOf(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> markers;
  size_t i = 0;
  while (i + 1 < bytes.size()) {
    // Moving on by a single byte also handles fill bytes: in FF FF DB the first FF is skipped and
    // the second one starts the marker.
    if (bytes[i] != 0xFF || bytes[i + 1] == 0x00 || bytes[i + 1] == 0xFF ||
        (bytes[i + 1] >= 0xD0 && bytes[i + 1] <= 0xD7)) {
      ++i;
      continue;
    }
    uint8_t marker = bytes[i + 1];
    markers.push_back(marker);
    // Start and end of image stand alone. The other markers that get here are followed by a
    // two-byte length.
    if (marker == 0xD8 || marker == 0xD9) {
      i += 2;
    } else {
      // The length counts its own two bytes but not the marker's. A length of 00 43 is 67, so the
      // step is 69 bytes. After a scan header the loop goes on through the scan data byte by byte
      // until the next real marker.
      i += 2 + ((size_t{bytes[i + 2]} << 8) | bytes[i + 3]);
    }
  }
  return markers;
}

// A copy of a stream with new dimensions in its frame header.
std::vector<uint8_t> WithSize(std::vector<uint8_t> bytes, int width, int height) {
  // The vector is taken by value, so the caller's file is not changed. The search begins behind
  // the two bytes of the start marker and accepts baseline, extended and progressive frames (C0 to
  // C2).
  for (size_t i = 2; i + 9 < bytes.size(); ++i) {
    if (bytes[i] == 0xFF && bytes[i + 1] >= 0xC0 && bytes[i + 1] <= 0xC2) {
      // A frame header is the marker (2 bytes), the length (2), the precision (1), then height and
      // width, high byte first. That puts the height at offsets 5 and 6 and the width at 7 and 8:
      // a height of 16385 is written as 40 01. The scan data stays as it was, so the header then
      // promises more than the file holds.
      bytes[i + 5] = static_cast<uint8_t>(height >> 8);
      bytes[i + 6] = static_cast<uint8_t>(height);
      bytes[i + 7] = static_cast<uint8_t>(width >> 8);
      bytes[i + 8] = static_cast<uint8_t>(width);
      return bytes;
    }
  }
  ADD_FAILURE() << "no frame header";
  return bytes;
}

// The pixels djpeg writes as PPM or PGM (red, green, blue or gray, no padding).
struct Pnm {
  int width = 0, height = 0, channels = 0;
  std::vector<uint8_t> samples;
};

Pnm DecodeWithDjpeg(const std::filesystem::path& file, const std::string& options, const TempDir& temp) {
  // The same output name is used on every call and overwritten, so one temporary directory serves
  // a whole loop of cases. The quotes in the command keep paths with spaces in one piece.
  std::filesystem::path out = temp.path() / "djpeg.pnm";
  std::string command = std::string(PICCONV_DJPEG) + " " + options + " -pnm -outfile '" + out.string() + "' '" +
                        file.string() + "' 2>/dev/null";
  Pnm pnm;
  // djpeg exits with 2 after warnings (a file cut short, say).
  int status = std::system(command.c_str());
  // The exit code means something only if the process ended by itself, so that is asked first.
  if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 2)) {
    ADD_FAILURE() << "djpeg failed: " << command;
    // The result still has zero size and zero channels, so the caller's own comparison fails as
    // well and does not pass by accident.
    return pnm;
  }
  std::vector<uint8_t> bytes = ReadFileBytes(out);
  // The text header fits easily into 64 bytes, so only that much goes through the text parser and
  // the binary samples stay out of it.
  std::string head(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 64));
  std::istringstream in(head);
  std::string magic;
  int maxValue = 0;
  in >> magic >> pnm.width >> pnm.height >> maxValue;
  pnm.channels = magic == "P6" ? 3 : 1;
  // With "P6\n227 149\n255\n" the parser stops after the maximum, at offset 14. Adding one skips a
  // single byte and the samples start at 15. Skipping white space in general would swallow samples
  // that happen to look like it.
  size_t start = static_cast<size_t>(in.tellg()) + 1;  // one white-space byte after the maximum
  pnm.samples.assign(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.end());
  return pnm;
}

// A bitmap's pixels as djpeg writes them: red, green, blue, or for gray
// output the level. Palette pixels go through the color table.
std::vector<uint8_t> AsPnmSamples(const TBitmap& bitmap, int channels) {
  std::vector<uint8_t> samples;
  for (int y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* row = bitmap.ScanLine(y);
    for (int x = 0; x < bitmap.Width(); ++x) {
      RGBQUAD c{};
      if (bitmap.PixelFormat() == pf8bit) {
        // The checked access throws if a pixel's index lies beyond the color table, so a bad index
        // fails the test and does not read some other memory.
        c = bitmap.ColorTable().at(row[x]);
      } else {
        EXPECT_EQ(bitmap.PixelFormat(), pf24bit);
        // RGBQUAD starts with blue, green, red, the order of the stored pixel, so the bytes go in
        // as they are.
        c = {row[3 * x], row[3 * x + 1], row[3 * x + 2], 0};
      }
      if (channels == 1) {
        // One channel can stand for the color only if all three are equal. Checking it here keeps
        // a tinted palette from passing as gray because its red happens to match.
        EXPECT_TRUE(c.rgbRed == c.rgbGreen && c.rgbGreen == c.rgbBlue);
        samples.push_back(c.rgbRed);
      } else {
        samples.insert(samples.end(), {c.rgbRed, c.rgbGreen, c.rgbBlue});
      }
    }
  }
  return samples;
}

// The IJG tables (JPEG standard, Annex K), natural order.
constexpr int kLuminance[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr int kChrominance[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                  24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                  99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                  99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// Quality 90 scales the tables by 20% (200 - 2 * 90), rounded, within 1..255.
std::vector<int> AtQuality90(const int (&table)[64]) {
  std::vector<int> scaled;
  // Adding 50 before dividing by 100 rounds to nearest: 16 becomes 370 / 100 = 3 and 99 becomes
  // 2030 / 100 = 20. The lower bound of 1 matters because a quantizer step of zero is not allowed
  // in JPEG.
  for (int v : table) scaled.push_back(std::clamp((v * 20 + 50) / 100, 1, 255));
  return scaled;
}

// A persistent object that is neither a picture nor a bitmap and adds nothing but a class name,
// which the conversion errors are expected to quote.
class OtherPersistent : public TPersistent {
 public:
  const char* ClassName() const override { return "TOther"; }
};

}  // namespace

// --- Loading and decoding ---

TEST(TJPEGImage, EveryCorpusFileLoadsAndDecodes) {
  // What a corpus file must yield, keyed by its path below the jpeg directory. Adding a file to
  // the corpus means adding a row here.
  struct Expected {
    int width, height;
    bool grayscale;
  };
  // Damaged files (cut short, junk before markers, a bad comment length)
  // draw libjpeg warnings only, and warnings are dropped: all of them decode.
  const std::map<std::string, Expected> expected = {
      {"libjpeg-turbo/testimgari.jpg", {227, 149, false}},
      {"libjpeg-turbo/testimgint.jpg", {227, 149, false}},
      {"libjpeg-turbo/testorig.jpg", {227, 149, false}},
      {"pillow/app13.jpg", {4, 4, false}},
      {"pillow/hopper_orientation_6.jpg", {128, 128, false}},
      {"pillow/icc-after-SOF.jpg", {10, 10, true}},
      {"pillow/jfif_unit_cm.jpg", {1, 1, true}},
      {"pillow/jpeg_ff00_header.jpg", {300, 225, false}},
      {"pillow/junk_jpeg_header.jpg", {1024, 768, false}},
      {"pillow/pil_sample_cmyk.jpg", {100, 100, false}},
      {"pillow/pil_sample_rgb.jpg", {100, 100, false}},
      {"pillow/truncated_jpeg.jpg", {100, 100, false}},
      {"wuffs/artificial-jpeg/hippopotamus-bad-comment-length.jpeg", {36, 28, false}},
      {"wuffs/hippopotamus.jpeg", {36, 28, false}},
      {"wuffs/mona-lisa.21x32.q90.jpeg", {21, 32, false}},
      {"wuffs/peacock.default.jpeg", {100, 75, false}},
      {"wuffs/peacock.default.truncated.jpeg", {100, 75, false}},
      {"wuffs/peacock.grayscale.jpeg", {100, 75, true}},
      {"wuffs/peacock.optimize.jpeg", {100, 75, false}},
      {"wuffs/peacock.progressive.jpeg", {100, 75, false}},
      {"wuffs/peacock.progressive.truncated.jpeg", {100, 75, false}},
      {"wuffs/peacock.s-weird.jpeg", {100, 75, false}},
      {"wuffs/peacock.s1x1-444.jpeg", {100, 75, false}},
      {"wuffs/peacock.s1x3.jpeg", {100, 75, false}},
      {"wuffs/peacock.s2x1-422.jpeg", {100, 75, false}},
      {"wuffs/pjw-thumbnail.jpeg", {32, 32, false}},
  };
  const std::filesystem::path root = CorpusPath("jpeg");
  size_t seen = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    // The generic form has forward slashes on every platform, as the keys of the table do.
    std::string name = std::filesystem::relative(entry.path(), root).generic_string();
    SCOPED_TRACE(name);
    auto it = expected.find(name);
    // This has to be fatal, since the checks below read through the iterator.
    ASSERT_NE(it, expected.end()) << "a corpus file this test does not know";
    ++seen;
    auto jpeg = LoadJpeg(ReadFileBytes(entry.path()));
    EXPECT_EQ(jpeg->Width(), it->second.width);
    EXPECT_EQ(jpeg->Height(), it->second.height);
    EXPECT_EQ(jpeg->Grayscale(), it->second.grayscale);
    EXPECT_FALSE(jpeg->Empty());
    const TBitmap& bitmap = jpeg->Bitmap();
    EXPECT_EQ(bitmap.Width(), it->second.width);
    EXPECT_EQ(bitmap.Height(), it->second.height);
    EXPECT_EQ(bitmap.PixelFormat(), it->second.grayscale ? pf8bit : pf24bit);
    // Gray pictures decode to palette pixels with 236 levels, color pictures to 24 bits without a
    // table.
    EXPECT_EQ(bitmap.ColorTable().size(), it->second.grayscale ? 236u : 0u);
  }
  // The loop finds files that are missing from the table, and this count finds rows whose file is
  // missing from the corpus.
  EXPECT_EQ(seen, expected.size());
}

TEST(TJPEGImage, DecodedPixelsMatchDjpeg) {
  // Gray files need the extra djpeg option because the bitmap holds gray reduced to 236 levels.
  // Compared with djpeg's plain output of 256 levels, the pixels would differ.
  struct Case {
    const char* file;
    const char* djpegOptions;
  };
  const Case cases[] = {
      {"libjpeg-turbo/testorig.jpg", ""},
      {"libjpeg-turbo/testimgari.jpg", ""},
      {"wuffs/peacock.progressive.jpeg", ""},
      {"wuffs/peacock.s-weird.jpeg", ""},
      {"wuffs/mona-lisa.21x32.q90.jpeg", ""},        // 63-byte rows padded to 64
      {"wuffs/peacock.default.truncated.jpeg", ""},  // the missing part as libjpeg fills it
      {"pillow/pil_sample_cmyk.jpg", ""},            // Adobe YCCK, stored inverted
      {"wuffs/peacock.grayscale.jpeg", "-colors 236"},
      {"pillow/icc-after-SOF.jpg", "-colors 236"},
  };
  TempDir temp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto jpeg = LoadJpeg(CorpusJpeg(c.file));
    const TBitmap& bitmap = jpeg->Bitmap();
    Pnm pnm = DecodeWithDjpeg(CorpusPath(std::string("jpeg/") + c.file), c.djpegOptions, temp);
    // The sizes are checked before the samples, so a failed djpeg run, which reports zero by zero,
    // stops the test here.
    ASSERT_EQ(pnm.width, bitmap.Width());
    ASSERT_EQ(pnm.height, bitmap.Height());
    ASSERT_EQ(pnm.samples.size(), size_t{static_cast<size_t>(pnm.channels)} * static_cast<size_t>(pnm.width) *
                                      static_cast<size_t>(pnm.height));
    std::vector<uint8_t> ours = AsPnmSamples(bitmap, pnm.channels);
    // Comparing inside EXPECT_TRUE keeps a mismatch to one line. EXPECT_EQ would try to print both
    // pixel arrays.
    EXPECT_TRUE(ours == pnm.samples) << "pixels differ from djpeg's";
  }
}

TEST(TJPEGImage, ScaledDecodesMatchDjpegsScaledOutput) {
  struct Case {
    // Scaled sizes round up: 227 / 8 is 28.4 and gives 29, 149 / 8 is 18.6 and gives 19. Rounding
    // down would lose the last, partly filled column and row.
    TJPEGScale scale;
    const char* djpegOptions;
    int width, height;  // 227 x 149 divided, rounded up
  };
  const Case cases[] = {
      {jsHalf, "-scale 1/2", 114, 75},
      {jsQuarter, "-scale 1/4", 57, 38},
      {jsEighth, "-scale 1/8", 29, 19},
  };
  TempDir temp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.djpegOptions);
    auto jpeg = LoadJpeg(CorpusJpeg("libjpeg-turbo/testorig.jpg"));
    // The scale is set after loading and before the first request for the bitmap, so decoding has
    // to pick it up at that later point.
    jpeg->Scale = c.scale;
    const TBitmap& bitmap = jpeg->Bitmap();
    // The picture goes on reporting the size in its header. Only the bitmap shrinks, so callers
    // must not use the two sizes interchangeably.
    EXPECT_EQ(jpeg->Width(), 227);
    ASSERT_EQ(bitmap.Width(), c.width);
    ASSERT_EQ(bitmap.Height(), c.height);
    Pnm pnm = DecodeWithDjpeg(CorpusPath("jpeg/libjpeg-turbo/testorig.jpg"), c.djpegOptions, temp);
    EXPECT_TRUE(AsPnmSamples(bitmap, pnm.channels) == pnm.samples) << "pixels differ from djpeg's";
  }
}

TEST(TJPEGImage, GrayscaleDecodesTo236EvenGrayLevels) {
  auto jpeg = LoadJpeg(CorpusJpeg("wuffs/peacock.grayscale.jpeg"));
  ASSERT_TRUE(jpeg->Grayscale());
  const TBitmap& bitmap = jpeg->Bitmap();
  ASSERT_EQ(bitmap.PixelFormat(), pf8bit);
  const std::vector<RGBQUAD>& table = bitmap.ColorTable();
  ASSERT_EQ(table.size(), 236u);
  for (size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(i);
    // Level i of 0 .. 235 spread over 0 .. 255, rounded.
    uint8_t level = static_cast<uint8_t>((i * 255 + 117) / 235);
    EXPECT_EQ(table[i], (RGBQUAD{level, level, level, 0}));
  }
  bool ditheredBetweenNeighbours = false;
  for (int y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* row = bitmap.ScanLine(y);
    for (int x = 0; x < bitmap.Width(); ++x) {
      // Fatal, because an index of 236 or more would have no entry in the table checked above.
      ASSERT_LT(row[x], 236);
      // Dithering renders a shade between two levels by mixing both, so somewhere two horizontal
      // neighbours must be exactly one level apart.
      if (x > 0 && std::abs(row[x] - row[x - 1]) == 1) ditheredBetweenNeighbours = true;
    }
  }
  EXPECT_TRUE(ditheredBetweenNeighbours);
}

TEST(DecodeJpeg, PaletteDisplayQuantizesColorTo236Colors) {
  // What a display of at most 8 bits per pixel gets: libjpeg's two-pass
  // quantizer with Floyd-Steinberg dithering, as djpeg -colors 236 does it.
  TempDir temp;
  for (const char* file : {"libjpeg-turbo/testorig.jpg", "wuffs/peacock.s1x3.jpeg"}) {
    SCOPED_TRACE(file);
    std::vector<uint8_t> bytes = CorpusJpeg(file);
    // The last argument asks for palette output, which turns a color picture into 8-bit indexes
    // and not into 24-bit rows.
    JpegPixels pixels = DecodeJpeg(bytes.data(), bytes.size(), true);
    ASSERT_EQ(pixels.format, pf8bit);
    // Only bounds are checked, since the quantizer may settle on fewer colors than it is allowed.
    ASSERT_GT(pixels.colorTable.size(), 16u);
    ASSERT_LE(pixels.colorTable.size(), 236u);
    TBitmap bitmap;
    // The raw result is wrapped in a bitmap so that the shared helper can look the indexes up in
    // the color table.
    bitmap.Reset(pixels.width, pixels.height, pf8bit, pixels.rows, pixels.colorTable, bmDIB);
    Pnm pnm = DecodeWithDjpeg(CorpusPath(std::string("jpeg/") + file), "-colors 236", temp);
    // djpeg writes quantized color as full red, green, blue samples. Comparing looked-up colors
    // therefore covers both the palette and the choice of entry for each pixel, whatever order the
    // table has.
    ASSERT_EQ(pnm.channels, 3);
    EXPECT_TRUE(AsPnmSamples(bitmap, 3) == pnm.samples) << "pixels differ from djpeg's";
  }
}

namespace {

// A flat 16x16 CMYK picture written by libjpeg, with or without the Adobe
// marker (libjpeg writes one for CMYK unless told not to).
std::vector<uint8_t> FlatCmykJpeg(const uint8_t (&cmyk)[4], bool adobe) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  // A null pointer and a zero size tell jpeg_mem_dest to allocate the buffer itself and to enlarge
  // it as needed.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = 16;
  cinfo.image_height = 16;
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_CMYK;
  // The defaults depend on the input color space, so that is set first. They also overwrite the
  // other settings, so the color space of the file, the marker and the quality come after them.
  jpeg_set_defaults(&cinfo);
  jpeg_set_colorspace(&cinfo, JCS_CMYK);
  // Has to follow jpeg_set_colorspace, which switches the marker on for CMYK.
  cinfo.write_Adobe_marker = adobe ? TRUE : FALSE;
  // Quality 100 on a flat color leaves hardly any loss, which is what allows the narrow tolerance
  // of 2 in the test that uses this.
  jpeg_set_quality(&cinfo, 100, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row;
  for (int x = 0; x < 16; ++x) row.insert(row.end(), std::begin(cmyk), std::end(cmyk));
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&cinfo, &p, 1);
  }
  jpeg_finish_compress(&cinfo);
  // The size is final only once compression has finished. The bytes are copied out here because
  // the buffer is freed below.
  std::vector<uint8_t> bytes(buffer, buffer + size);
  jpeg_destroy_compress(&cinfo);
  // The buffer was allocated by the memory destination with malloc and belongs to the caller.
  // Destroying the compressor does not release it.
  std::free(buffer);
  return bytes;
}

}  // namespace

TEST(TJPEGImage, CmykInversionFollowsTheAdobeMarker) {
  struct Case {
    const char* name;
    uint8_t stored[4];
    bool adobe;
    TColor expected;
  };
  // Plain CMYK: 0 is no ink. With an Adobe marker the values are inverted,
  // 255 being no ink, as Photoshop writes them.
  const Case cases[] = {
      {"plain red", {0, 255, 255, 0}, false, RGB(255, 0, 0)},
      {"plain half gray", {0, 0, 0, 128}, false, RGB(127, 127, 127)},
      {"plain cyan-ish", {200, 0, 50, 0}, false, RGB(55, 255, 205)},
      {"Adobe red", {255, 0, 0, 255}, true, RGB(255, 0, 0)},
      {"Adobe half gray", {255, 255, 255, 127}, true, RGB(127, 127, 127)},
      {"Adobe cyan-ish", {55, 255, 205, 255}, true, RGB(55, 255, 205)},
  };
  // The last three rows store 255 minus the values of the first three and must give the same
  // colors. Red is (255 - cyan) * (255 - black) / 255: the plain row {200, 0, 50, 0} gives 55,
  // 255, 205, and its Adobe twin holds 55, 255, 205 directly. Ignoring the marker would turn one
  // group into negatives.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto jpeg = LoadJpeg(FlatCmykJpeg(c.stored, c.adobe));
    EXPECT_FALSE(jpeg->Grayscale());
    const TBitmap& bitmap = jpeg->Bitmap();
    ASSERT_EQ(bitmap.PixelFormat(), pf24bit);
    TColor got = bitmap.PixelColor(8, 8);
    EXPECT_NEAR(GetRValue(got), GetRValue(c.expected), 2);
    EXPECT_NEAR(GetGValue(got), GetGValue(c.expected), 2);
    EXPECT_NEAR(GetBValue(got), GetBValue(c.expected), 2);
  }
}

TEST(TJPEGImage, AdobeCmykSampleLooksLikeItsRgbTwin) {
  // Pillow's two samples are one picture, once in CMYK (YCCK) and once in
  // RGB. Read the other way round, the CMYK one would be a negative.
  auto cmyk = LoadJpeg(CorpusJpeg("pillow/pil_sample_cmyk.jpg"));
  auto rgb = LoadJpeg(CorpusJpeg("pillow/pil_sample_rgb.jpg"));
  std::vector<uint8_t> a = RgbOf(cmyk->Bitmap()), b = RgbOf(rgb->Bitmap());
  // Fatal, because the loop below indexes both arrays by the size of the first.
  ASSERT_EQ(a.size(), b.size());
  double difference = 0;
  for (size_t i = 0; i < a.size(); ++i) difference += std::abs(a[i] - b[i]);
  // The mean difference per sample, on a scale of 0 to 255. The two files were compressed
  // separately, so they are close but not equal.
  EXPECT_LT(difference / static_cast<double>(a.size()), 8.0);
}

TEST(TJPEGImage, BrokenStreamsFailWithLibjpegsMessageNumber) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int code;
  };
  const std::vector<uint8_t> peacock = CorpusJpeg("wuffs/peacock.default.jpeg");
  // Zero can stand for "not found" because the file begins with its start marker, so neither
  // marker searched for can be at offset 0. The explicit size_t makes both return statements agree
  // on the lambda's return type.
  auto offsetOf = [&](uint8_t marker) {
    for (size_t i = 0; i + 1 < peacock.size(); ++i) {
      if (peacock[i] == 0xFF && peacock[i + 1] == marker) return i;
    }
    return size_t{0};
  };
  // The first cut ends right before the scan marker, so there is a frame but no scan. The second
  // keeps 8 bytes of the Huffman segment: marker (2), length (2), table class (1) and three of the
  // sixteen code counts.
  size_t firstScan = offsetOf(0xDA), huffman = offsetOf(0xC4);
  ASSERT_GT(firstScan, 0u);
  ASSERT_GT(huffman, 0u);
  const Case cases[] = {
      {"empty", {}, JERR_INPUT_EMPTY},
      {"a BMP", {'B', 'M', 0x3A, 0, 0, 0}, JERR_NO_SOI},
      {"SOI alone", {0xFF, 0xD8}, JERR_NO_IMAGE},
      {"SOI then EOI", {0xFF, 0xD8, 0xFF, 0xD9}, JERR_NO_IMAGE},
      {"cut before the first scan",
       {peacock.begin(), peacock.begin() + static_cast<std::ptrdiff_t>(firstScan)},
       JERR_SOF_NO_SOS},
      {"cut inside a Huffman table",
       {peacock.begin(), peacock.begin() + static_cast<std::ptrdiff_t>(huffman + 8)},
       JERR_BAD_HUFF_TABLE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared outside the lambda so that its state can still be examined after the exception.
    TJPEGImage jpeg;
    EXPECT_THAT(
        [&] {
          TMemoryStream stream(c.bytes);
          jpeg.LoadFromStream(stream);
        },
        ThrowsMessage<EJPEG>(StrEq(JpegError(c.code))));
    EXPECT_TRUE(jpeg.Empty());
  }
}

TEST(TJPEGImage, EveryCutOfAFileFailsCleanlyOrDecodes) {
  for (const char* file : {"wuffs/peacock.default.jpeg", "wuffs/peacock.progressive.jpeg"}) {
    const std::vector<uint8_t> whole = CorpusJpeg(file);
    int decoded = 0;
    // Starts with no bytes at all and stops one byte short of the whole file, so every length
    // tried really is a cut.
    for (size_t length = 0; length < whole.size(); ++length) {
      SCOPED_TRACE(std::string(file) + " cut at " + std::to_string(length));
      std::vector<uint8_t> part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
      TJPEGImage jpeg;
      std::vector<std::string> warnings;
      // Attached before loading, so that warnings from reading the header and from decoding end up
      // in the same list.
      jpeg.OnWarning = [&](const std::string& text) { warnings.push_back(text); };
      TMemoryStream stream(part);
      try {
        jpeg.LoadFromStream(stream);
        const TBitmap& bitmap = jpeg.Bitmap();
        EXPECT_EQ(bitmap.Width(), 100);
        EXPECT_EQ(bitmap.Height(), 75);
        // A cut file never decodes as if it were whole.
        EXPECT_THAT(warnings, testing::Contains("Premature end of JPEG file"));
        ++decoded;
      } catch (const EJPEG& e) {
        // Only EJPEG is caught. An exception of another type, one from the bitmap code for
        // instance, escapes the loop and fails the test.
        EXPECT_THAT(e.what(), StartsWith("JPEG error #"));
      }
    }
    // Once the first scan has begun, the rest is filled in with warnings.
    EXPECT_GT(decoded, static_cast<int>(whole.size()) / 2) << file;
  }
}

TEST(TJPEGImage, LibjpegsWarningsGoToTheWarningHandlerEachOnce) {
  const std::vector<uint8_t> whole = CorpusJpeg("wuffs/peacock.default.jpeg");
  // Three stray bytes before each quantization and Huffman table segment
  // (in scan data 0xFF is never followed by these marker bytes).
  std::vector<uint8_t> stray;
  for (size_t i = 0; i < whole.size(); ++i) {
    // The bound on i + 1 keeps the last byte of the file from looking past the end. That byte is
    // still copied below.
    if (whole[i] == 0xFF && i + 1 < whole.size() && (whole[i + 1] == 0xDB || whole[i + 1] == 0xC4)) {
      stray.insert(stray.end(), {1, 2, 3});
    }
    stray.push_back(whole[i]);
  }
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {"whole", whole, {}},
      {"stray bytes before the tables",
       stray,
       {"Corrupt JPEG data: 3 extraneous bytes before marker 0xdb",
        "Corrupt JPEG data: 3 extraneous bytes before marker 0xc4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TJPEGImage jpeg;
    std::vector<std::string> warnings;
    jpeg.OnWarning = [&](const std::string& text) { warnings.push_back(text); };
    TMemoryStream stream(c.bytes);
    jpeg.LoadFromStream(stream);
    EXPECT_EQ(jpeg.Bitmap().Width(), 100);
    // Compares number and order as well as text. The handler is in place for both loading and
    // decoding, so a warning repeated by the second step would make the list too long.
    EXPECT_EQ(warnings, c.warnings);
  }
}

TEST(TJPEGImage, FailedLoadKeepsThePicture) {
  auto jpeg = LoadJpeg(CorpusJpeg("wuffs/hippopotamus.jpeg"));
  // A start marker alone fails while the header is being read. The 36 x 28 picture must survive
  // with its data, not just its size, so the check below makes it decode after the failure.
  TMemoryStream broken(std::vector<uint8_t>{0xFF, 0xD8});
  EXPECT_THROW(jpeg->LoadFromStream(broken), EJPEG);
  EXPECT_EQ(jpeg->Width(), 36);
  EXPECT_EQ(jpeg->Bitmap().Height(), 28);
}

TEST(TJPEGImage, LoadReadsFromTheStreamPositionToTheEnd) {
  std::vector<uint8_t> bytes = {'x', 'y', 'z'};
  std::vector<uint8_t> file = CorpusJpeg("wuffs/pjw-thumbnail.jpeg");
  bytes.insert(bytes.end(), file.begin(), file.end());
  TMemoryStream stream(bytes);
  // Skips the three letters in front. The stored data must then equal the file alone, without the
  // prefix.
  stream.SetPosition(3);
  TJPEGImage jpeg;
  jpeg.LoadFromStream(stream);
  EXPECT_EQ(jpeg.Data(), file);
  EXPECT_EQ(jpeg.Width(), 32);
}

// --- Hostile sizes ---

TEST(TJPEGImage, RefusesPicturesLargerThanABitmapBeforeDecoding) {
  const std::vector<uint8_t> peacock = CorpusJpeg("wuffs/peacock.default.jpeg");
  struct Case {
    // The limit is 16384 * 16384 = 268435456 pixels. 65500 x 4099 is 268484500, just above it,
    // while one row less would fit. 65500 x 65500 is 4290250000, which no longer fits a signed
    // 32-bit integer, so a product computed in int would not be caught reliably.
    int width, height;
  };
  // 16384 x 16385 is one row more than kMaxBitmapPixels; 65500 is JPEG's largest.
  for (Case c : {Case{16384, 16385}, Case{65500, 65500}, Case{65500, 4099}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    // Only the header was changed, so loading succeeds and reports the claimed size. The refusal
    // comes when the bitmap is requested.
    auto jpeg = LoadJpeg(WithSize(peacock, c.width, c.height));
    EXPECT_EQ(jpeg->Width(), c.width);
    EXPECT_EQ(jpeg->Height(), c.height);
    EXPECT_THAT([&] { jpeg->Bitmap(); }, ThrowsMessage<EOutOfResources>(StrEq("Bitmap image is too large")));
  }
}

TEST(TJPEGImage, ProgressiveBuffersStayWithinLibjpegsBudget) {
  // 16384 x 16384 fits a bitmap, but its progressive coefficients (4:2:0,
  // 768 MB) do not fit libjpeg's budget: libjpeg refuses before allocating.
  auto jpeg = LoadJpeg(WithSize(CorpusJpeg("wuffs/peacock.progressive.jpeg"), 16384, 16384));
  // A coefficient takes two bytes and 4:2:0 has 1.5 of them per pixel: 16384 * 16384 * 1.5 * 2 =
  // 805306368 bytes. The exception type matters too: EJPEG shows that libjpeg's memory limit
  // refused the picture and not the bitmap size check.
  EXPECT_THAT([&] { jpeg->Bitmap(); }, ThrowsMessage<EJPEG>(StrEq(JpegError(JERR_NO_BACKING_STORE))));
}

TEST(TJPEGImage, RefusesFilesOfTooManyScans) {
  // The last scan of a progressive file repeated: libjpeg only warns about
  // the bogus progression, so only the scan limit stops it.
  const std::vector<uint8_t> file = CorpusJpeg("wuffs/peacock.progressive.jpeg");
  size_t lastScan = 0;
  for (size_t i = 0; i + 1 < file.size(); ++i) {
    // Later matches overwrite earlier ones, so the offset of the last scan remains.
    if (file[i] == 0xFF && file[i + 1] == 0xDA) lastScan = i;
  }
  ASSERT_GT(lastScan, 0u);
  // Builds the file with its last scan, from the scan marker to just before the end marker,
  // appended the given number of times, and then closes it with a new end marker.
  auto repeated = [&](int times) {
    std::vector<uint8_t> bytes(file.begin(), file.end() - 2);  // without EOI
    for (int i = 0; i < times; ++i)
      bytes.insert(bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(lastScan), file.end() - 2);
    bytes.insert(bytes.end(), {0xFF, 0xD9});
    return bytes;
  };
  // Twenty extra scans still decode, so the limit leaves room for unusual files. The next case
  // adds as many scans as the limit allows on top of the file's own, which is certain to exceed
  // it.
  EXPECT_EQ(LoadJpeg(repeated(20))->Bitmap().Width(), 100);
  auto jpeg = LoadJpeg(repeated(kMaxJpegScans));
  EXPECT_THAT([&] { jpeg->Bitmap(); }, ThrowsMessage<EInvalidGraphic>(StrEq("JPEG image has too many scans")));
}

// --- Compressing ---

TEST(TJPEGImage, SavesWhatLibjpegWritesAtQuality90) {
  // Odd sizes: partial MCUs and padded rows.
  for (auto [width, height] : {std::pair{37, 23}, std::pair{1, 1}, std::pair{16, 16}, std::pair{203, 9}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    auto bitmap = MakePhoto(width, height, 7);
    TJPEGImage jpeg;
    jpeg.Assign(bitmap.get());
    EXPECT_EQ(jpeg.Width(), width);
    EXPECT_EQ(jpeg.Height(), height);
    std::vector<uint8_t> saved = SavedBytes(jpeg);
    // Equal bytes settle quality, sampling, tables and marker order in one check. The sizes cover
    // different edges: 16 x 16 fills one 4:2:0 block group exactly, 37 x 23 leaves partial groups
    // on both sides, and 203 pixels take 609 bytes in a row of 612.
    EXPECT_TRUE(saved == ReferenceJpeg(RgbOf(*bitmap), width, height)) << "differs from libjpeg's own stream";
  }
}

TEST(TJPEGImage, SavedStreamIsBaselineSequentialYCbCrAtQuality90) {
  auto bitmap = MakePhoto(64, 48, 3);
  TJPEGImage jpeg;
  jpeg.Assign(bitmap.get());
  std::vector<uint8_t> saved = SavedBytes(jpeg);

  std::vector<uint8_t> markers = MarkersOf(saved);
  // Fatal, so that front and back are not called on an empty list.
  ASSERT_GE(markers.size(), 3u);
  EXPECT_EQ(markers.front(), 0xD8);
  EXPECT_EQ(markers.back(), 0xD9);
  EXPECT_EQ(std::count(markers.begin(), markers.end(), 0xC0), 1) << "one baseline frame";
  EXPECT_EQ(std::count(markers.begin(), markers.end(), 0xDA), 1) << "one scan";
  // C0 to CF are frame types except for C4 (Huffman tables), C8 (reserved) and CC (arithmetic
  // coding conditions). Whatever remains above C0 would be an extended, progressive, lossless or
  // arithmetic-coded frame.
  for (uint8_t m : markers) EXPECT_FALSE(m >= 0xC1 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) << int(m);

  ReadBack back = ReadHeaderBack(saved);
  EXPECT_EQ(back.width, 64);
  EXPECT_EQ(back.height, 48);
  EXPECT_EQ(back.components, 3);
  EXPECT_EQ(back.colorSpace, JCS_YCbCr);
  EXPECT_FALSE(back.progressive);
  EXPECT_TRUE(back.jfif);
  EXPECT_FALSE(back.adobe);
  // Two by two for luminance and one by one for the others is 4:2:0: each color difference sample
  // covers four pixels.
  EXPECT_EQ(back.sampling, (std::vector<std::pair<int, int>>{{2, 2}, {1, 1}, {1, 1}}));
  EXPECT_EQ(back.quantTable, (std::vector<int>{0, 1, 1}));
  ASSERT_EQ(back.tables.size(), 2u);
  EXPECT_EQ(back.tables[0], AtQuality90(kLuminance));
  EXPECT_EQ(back.tables[1], AtQuality90(kChrominance));
}

TEST(TJPEGImage, RoundTripKeepsColorsInPlace) {
  auto bitmap = MakePhoto(48, 32, 11);
  TJPEGImage saved;
  saved.Assign(bitmap.get());
  auto reloaded = LoadJpeg(SavedBytes(saved));
  std::vector<uint8_t> before = RgbOf(*bitmap), after = RgbOf(reloaded->Bitmap());
  ASSERT_EQ(before.size(), after.size());
  double difference = 0;
  for (size_t i = 0; i < before.size(); ++i) difference += std::abs(before[i] - after[i]);
  // JPEG's own error on this noisy, striped picture is about 8; red and
  // blue swapped would give over 60.
  EXPECT_LT(difference / static_cast<double>(before.size()), 10.0);
}

TEST(TJPEGImage, PaletteBitmapsCompressThroughTheirColors) {
  struct Case {
    const char* name;
    TPixelFormat format;
    std::vector<RGBQUAD> table;
  };
  const Case cases[] = {
      {"1 bit", pf1bit, {{0, 0, 200, 0}, {240, 200, 10, 0}}},
      {"4 bit", pf4bit, {{0, 0, 0, 0}, {255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}, {90, 90, 90, 0}}},
      {"8 bit", pf8bit, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<RGBQUAD> table = c.table;
    // An empty table stands for the 256 generated entries. Multiplying by 7 and cutting to a byte
    // wraps, for example 37 * 7 = 259 becomes 3, so neighbouring entries differ in all three
    // channels.
    if (table.empty()) {
      for (int i = 0; i < 256; ++i) {
        table.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7), 0});
      }
    }
    const int width = 29, height = 13;
    int bits = BitsPerPixelOf(c.format);
    uint32_t rowBytes = BytesPerScanline(width, bits);
    std::vector<uint8_t> rows(size_t{rowBytes} * height);
    std::vector<uint8_t> expandedRgb;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        unsigned index = static_cast<unsigned>(x * 3 + y * 5) % table.size();
        // The expected colors are taken straight from the table while the indexes are packed, so
        // they do not depend on how the bitmap unpacks them.
        expandedRgb.insert(expandedRgb.end(), {table[index].rgbRed, table[index].rgbGreen, table[index].rgbBlue});
        size_t bit = static_cast<size_t>(x) * static_cast<size_t>(bits);
        uint8_t& byte = rows[size_t{rowBytes} * static_cast<size_t>(y) + bit / 8];
        // The leftmost pixel sits in the highest bits. With 4 bits, pixel 0 is shifted by 4 and
        // pixel 1 by 0; with 1 bit, pixel 9 goes into byte 1 and is shifted by 6. Combining with
        // OR is enough because the rows start out zero.
        byte = static_cast<uint8_t>(byte | (index << (8 - bits - bit % 8)));
      }
    }
    TBitmap source;
    source.Reset(width, height, c.format, rows, table, bmDIB);
    TJPEGImage jpeg;
    jpeg.Assign(&source);
    std::vector<uint8_t> saved = SavedBytes(jpeg);
    EXPECT_TRUE(saved == ReferenceJpeg(expandedRgb, width, height)) << "differs from libjpeg's own stream";
    // Neither the source nor the picture's own copy was converted.
    EXPECT_EQ(source.PixelFormat(), c.format);
    EXPECT_EQ(source.ColorTable(), table);
    // Comparing the whole array from the first scan line relies on the rows lying one after
    // another in memory, top row first.
    EXPECT_TRUE(std::equal(rows.begin(), rows.end(), source.ScanLine(0)));
    EXPECT_EQ(jpeg.Bitmap().PixelFormat(), c.format);
  }
}

TEST(TJPEGImage, DisplayBitmapsCompressThroughTheirColors) {
  // What a GIF whose frame does not cover its screen turns into: 32 bits per
  // pixel (blue, green, red, spare).
  for (TPixelFormat format : {pfDevice, pf32bit}) {
    SCOPED_TRACE(static_cast<int>(format));
    const int width = 19, height = 7;
    std::vector<uint8_t> rows, expectedRgb;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        uint8_t r = static_cast<uint8_t>(x * 13), g = static_cast<uint8_t>(y * 31), b = static_cast<uint8_t>(x * y);
        // The fourth byte is set to a value other than 0 or 255, so that taking it for a color or
        // letting it blend in would change the result.
        rows.insert(rows.end(), {b, g, r, 0x55});
        expectedRgb.insert(expectedRgb.end(), {r, g, b});
      }
    }
    TBitmap source;
    source.Reset(width, height, format, rows, {}, format == pfDevice ? bmDDB : bmDIB);
    TJPEGImage jpeg;
    jpeg.Assign(&source);
    EXPECT_TRUE(SavedBytes(jpeg) == ReferenceJpeg(expectedRgb, width, height)) << "differs from libjpeg's own stream";
    EXPECT_EQ(source.PixelFormat(), format);
  }
}

TEST(TJPEGImage, TrueColorSourceIsLeftAlone) {
  auto bitmap = MakePhoto(20, 10, 5);
  // Copies the pixel memory of all ten rows, padding included, to compare it after the save.
  std::vector<uint8_t> before(bitmap->ScanLine(0), bitmap->ScanLine(0) + bitmap->RowBytes() * 10);
  TJPEGImage jpeg;
  jpeg.Assign(bitmap.get());
  SavedBytes(jpeg);
  EXPECT_EQ(bitmap->PixelFormat(), pf24bit);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), bitmap->ScanLine(0)));
}

TEST(TJPEGImage, EmptyBitmapSavesNothing) {
  // A single zero side is enough to make a picture empty. Saving it must write nothing and must
  // not throw.
  for (auto [width, height] : {std::pair{0, 0}, std::pair{5, 0}, std::pair{0, 5}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    TBitmap bitmap;
    bitmap.SetSize(width, height);
    TJPEGImage jpeg;
    jpeg.Assign(&bitmap);
    EXPECT_TRUE(jpeg.Empty());
    EXPECT_TRUE(SavedBytes(jpeg).empty());
  }
  TJPEGImage fresh;
  EXPECT_TRUE(fresh.Empty());
  EXPECT_TRUE(SavedBytes(fresh).empty());
}

TEST(TJPEGImage, EmptyBitmapMakesAnEmptyFile) {
  TempDir temp;
  TBitmap bitmap;
  TJPEGImage jpeg;
  jpeg.Assign(&bitmap);
  std::filesystem::path target = temp.path() / "empty.jpg";
  jpeg.SaveToFile(target.string());
  // file_size throws for a missing file, so this also shows that the file was created although
  // there was nothing to put into it.
  EXPECT_EQ(std::filesystem::file_size(target), 0u);
}

TEST(TJPEGImage, LoadedFileSavesItsBytesAsIs) {
  // Not re-encoded, even after decoding.
  for (const char* file :
       {"wuffs/peacock.progressive.jpeg", "pillow/pil_sample_cmyk.jpg", "wuffs/peacock.grayscale.jpeg"}) {
    SCOPED_TRACE(file);
    std::vector<uint8_t> bytes = CorpusJpeg(file);
    auto jpeg = LoadJpeg(bytes);
    EXPECT_TRUE(SavedBytes(*jpeg) == bytes);
    // Decoding is forced between the two saves. A save that preferred the decoded bitmap would
    // turn the progressive and CMYK files into baseline YCbCr streams, which the second comparison
    // would catch.
    jpeg->Bitmap();
    EXPECT_TRUE(SavedBytes(*jpeg) == bytes);
  }
}

// --- Assignment and drawing ---

TEST(TJPEGImage, AssignFromJpegCopiesDataAndBitmap) {
  auto loaded = LoadJpeg(CorpusJpeg("wuffs/peacock.grayscale.jpeg"));
  TJPEGImage copy;
  copy.Assign(loaded.get());
  EXPECT_EQ(copy.Data(), loaded->Data());
  EXPECT_EQ(copy.Width(), 100);
  EXPECT_TRUE(copy.Grayscale());

  // The second half starts from a picture that has a bitmap but no compressed data, so assignment
  // has to carry the bitmap over.
  auto bitmap = MakePhoto(10, 6, 1);
  TJPEGImage fromBitmap;
  fromBitmap.Assign(bitmap.get());
  TJPEGImage second;
  second.Assign(&fromBitmap);
  EXPECT_EQ(second.Width(), 10);
  EXPECT_EQ(second.Bitmap().PixelColor(3, 4), bitmap->PixelColor(3, 4));
  EXPECT_NE(&second.Bitmap(), &fromBitmap.Bitmap()) << "a copy, not shared";
  EXPECT_TRUE(SavedBytes(second) == SavedBytes(fromBitmap));
}

TEST(TJPEGImage, AssignFromBitmapDropsTheData) {
  auto jpeg = LoadJpeg(CorpusJpeg("wuffs/peacock.grayscale.jpeg"));
  auto bitmap = MakePhoto(12, 8, 2);
  jpeg->Assign(bitmap.get());
  // The gray flag described the old file and has to go together with its data. The save below must
  // compress the photo and not return the file loaded first.
  EXPECT_FALSE(jpeg->Grayscale());
  EXPECT_EQ(jpeg->Width(), 12);
  EXPECT_EQ(jpeg->Height(), 8);
  EXPECT_TRUE(SavedBytes(*jpeg) == ReferenceJpeg(RgbOf(*bitmap), 12, 8));
}

TEST(TJPEGImage, OtherSourcesAndTargetsTakeTheDefault) {
  TJPEGImage jpeg;
  OtherPersistent other;
  // Tried in both directions, with the picture as target and then as source. In both messages the
  // source is named first.
  EXPECT_THAT([&] { jpeg.Assign(&other); },
              ThrowsMessage<EConvertError>(StrEq("Cannot assign a TOther to a TJPEGImage")));
  EXPECT_THAT([&] { other.Assign(&jpeg); },
              ThrowsMessage<EConvertError>(StrEq("Cannot assign a TJPEGImage to a TOther")));
}

TEST(TJPEGImage, BitmapTakesTheDecodedPicture) {
  for (const char* file : {"libjpeg-turbo/testorig.jpg", "wuffs/peacock.grayscale.jpeg"}) {
    SCOPED_TRACE(file);
    auto jpeg = LoadJpeg(CorpusJpeg(file));
    TBitmap bitmap;
    bitmap.Assign(jpeg.get());
    const TBitmap& decoded = jpeg->Bitmap();
    EXPECT_EQ(bitmap.Width(), decoded.Width());
    EXPECT_EQ(bitmap.Height(), decoded.Height());
    EXPECT_EQ(bitmap.PixelFormat(), decoded.PixelFormat());
    EXPECT_EQ(bitmap.ColorTable(), decoded.ColorTable());
    // Covers the padding as well as the pixels, so the copy has to match in layout and not only in
    // color.
    EXPECT_TRUE(std::equal(decoded.ScanLine(0), decoded.ScanLine(0) + decoded.RowBytes() * decoded.Height(),
                           bitmap.ScanLine(0)));
  }
}

// Taking instead of copying gives what Assign gives, and leaves the
// picture able to decode again.
TEST(TJPEGImage, TakenBitmapsAreWhatAssignGives) {
  auto photo = MakePhoto(12, 8, 3);
  // Ownership moves into the picture on the call below. This plain pointer stays valid as long as
  // the picture keeps the bitmap, and equal addresses show that nothing was copied.
  const TBitmap* kept = photo.get();
  TJPEGImage fromBitmap;
  fromBitmap.TakeBitmap(std::move(photo));
  EXPECT_EQ(&fromBitmap.Bitmap(), kept);
  EXPECT_TRUE(SavedBytes(fromBitmap) == ReferenceJpeg(RgbOf(*kept), 12, 8));

  for (const char* file : {"libjpeg-turbo/testorig.jpg", "wuffs/peacock.grayscale.jpeg"}) {
    SCOPED_TRACE(file);
    auto jpeg = LoadJpeg(CorpusJpeg(file));
    TBitmap assigned;
    assigned.Assign(jpeg.get());
    // The decoded bitmap now belongs to the caller. The compressed data stays with the picture,
    // which is why the bitmap can be requested again at the end of the loop.
    std::unique_ptr<TBitmap> taken = jpeg->TakeDecodedBitmap();
    EXPECT_EQ(taken->PixelFormat(), assigned.PixelFormat());
    EXPECT_EQ(taken->ColorTable(), assigned.ColorTable());
    EXPECT_TRUE(std::equal(assigned.ScanLine(0), assigned.ScanLine(0) + assigned.RowBytes() * assigned.Height(),
                           taken->ScanLine(0)));
    EXPECT_EQ(jpeg->Bitmap().Width(), assigned.Width());  // decoded again
  }
}

TEST(TJPEGImage, DrawStretchesThePicture) {
  // Left half black, right half white, drawn twice as large.
  std::vector<uint8_t> rows(size_t{BytesPerScanline(16, 24)} * 16);
  // A row is 16 * 3 = 48 bytes and needs no padding. White starts at byte 24, which is pixel 8.
  for (int y = 0; y < 16; ++y) std::fill_n(rows.begin() + y * 48 + 24, 24, 0xFF);
  TBitmap source;
  source.Reset(16, 16, pf24bit, rows, {}, bmDIB);
  TJPEGImage jpeg;
  jpeg.Assign(&source);
  auto reloaded = LoadJpeg(SavedBytes(jpeg));

  TBitmap canvasBitmap;
  // The canvas starts as middle gray, which passes neither the test for dark nor the one for
  // bright, so an area that was not drawn over is noticed.
  canvasBitmap.Reset(32, 32, pf24bit, std::vector<uint8_t>(size_t{BytesPerScanline(32, 24)} * 32, 0x80), {}, bmDIB);
  reloaded->Draw(canvasBitmap.Canvas(), TRect{0, 0, 32, 32});
  // Columns 4 and 27 lie well inside their halves, away from the edge at column 16. The limits of
  // 20 and 235 leave room for JPEG loss and for smoothing while stretching.
  EXPECT_LT(GetGValue(canvasBitmap.PixelColor(4, 16)), 20);
  EXPECT_GT(GetGValue(canvasBitmap.PixelColor(27, 16)), 235);
  // The whole rect is covered, corner to corner.
  EXPECT_LT(GetGValue(canvasBitmap.PixelColor(0, 31)), 20);
  EXPECT_GT(GetGValue(canvasBitmap.PixelColor(31, 31)), 235);
}

TEST(TJPEGImage, EveryLayoutCompressesStripByStripAsItsColors) {
  // Heights across several strips and a last short one; widths with padded
  // rows. Each picture compresses as libjpeg does the colors of its pixels.
  const TPixelFormat layouts[] = {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfDevice};
  for (TPixelFormat format : layouts) {
    for (auto [width, height] : {std::pair{33, 41}, std::pair{1, 17}, std::pair{130, 70}}) {
      SCOPED_TRACE(std::to_string(format) + ": " + std::to_string(width) + "x" + std::to_string(height));
      const uint32_t rowBytes = BytesPerScanline(width, BitsPerPixelOf(format));
      std::vector<uint8_t> rows(size_t{rowBytes} * static_cast<size_t>(height));
      // Seeded from width and format, so a failing combination can be repeated by itself with the
      // same pixels.
      std::mt19937 random(static_cast<uint32_t>(width * 1000 + format));
      // The padding and the unused bits at the end of a row get random values too, so a compressor
      // that reads them as pixels gives a different stream.
      for (uint8_t& byte : rows) byte = static_cast<uint8_t>(random());
      std::vector<RGBQUAD> table;
      if (format == pf1bit || format == pf4bit || format == pf8bit) {
        // Fewer entries than the indexes reach: the others show black.
        const int entries = format == pf1bit ? 2 : format == pf4bit ? 9 : 190;
        for (int i = 0; i < entries; ++i) {
          table.push_back({static_cast<uint8_t>(random()), static_cast<uint8_t>(random()), static_cast<uint8_t>(i), 0});
        }
      }
      TBitmap source;
      source.Reset(width, height, format, rows, table, format == pfDevice ? bmDDB : bmDIB);
      // Taken through PixelColor, so indexes beyond the table already appear in the reference as
      // the color the bitmap shows for them.
      const std::vector<uint8_t> rgb = ColorsAsRgb(source);
      TJPEGImage jpeg;
      jpeg.Assign(&source);
      EXPECT_TRUE(SavedBytes(jpeg) == ReferenceJpeg(rgb, width, height)) << "differs from libjpeg's own stream";
      EXPECT_EQ(jpeg.Bitmap().PixelFormat(), format);
    }
  }
}

TEST(TJPEGImage, BigPalettePicturesExpandedAheadCompressAsTheirColors) {
  // Over a million pixels: a thread expands the strips ahead of libjpeg.
  for (TPixelFormat format : {pf8bit, pf4bit}) {
    SCOPED_TRACE(static_cast<int>(format));
    // 1031 * 1029 is 1060899 pixels. Neither side is a multiple of 16, so the right and bottom
    // edges end in partial blocks, and with 4 bits the last byte of a row holds only one pixel.
    const int width = 1031, height = 1029;
    const uint32_t rowBytes = BytesPerScanline(width, BitsPerPixelOf(format));
    std::vector<uint8_t> rows(size_t{rowBytes} * height);
    std::mt19937 random(format);
    // About six bytes in seven are 3 and the others random, which mixes runs of equal pixels with
    // abrupt changes.
    for (uint8_t& byte : rows) byte = static_cast<uint8_t>(random() % 7 == 0 ? random() : 3);
    std::vector<RGBQUAD> table;
    for (int i = 0; i < 256; ++i) table.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(i * 3), 77, 0});
    TBitmap source;
    source.Reset(width, height, format, rows, table, bmDIB);
    const std::vector<uint8_t> rgb = ColorsAsRgb(source);
    TJPEGImage jpeg;
    jpeg.Assign(&source);
    EXPECT_TRUE(SavedBytes(jpeg) == ReferenceJpeg(rgb, width, height)) << "differs from libjpeg's own stream";
  }
}

namespace {

// Takes the first limit bytes it is given, then refuses.
class ShortStream : public TStream {
 public:
  explicit ShortStream(int64_t limit) : limit_(limit) {}
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* buffer, int64_t count) override {
    // With 90000 bytes held and a limit of 100000, a write of 65536 takes 10000. From then on it
    // takes none. The shortage shows only in the returned count, so the caller has to compare it
    // with what it asked for.
    const int64_t taken = std::min(count, limit_ - static_cast<int64_t>(bytes.size()));
    bytes.insert(bytes.end(), static_cast<const uint8_t*>(buffer), static_cast<const uint8_t*>(buffer) + taken);
    return taken;
  }
  // Reports the end position whatever is asked for. The stream cannot be moved, so a save into it
  // has to write strictly forward.
  int64_t Seek(int64_t, TSeekOrigin) override { return static_cast<int64_t>(bytes.size()); }
  std::vector<uint8_t> bytes;

 private:
  int64_t limit_;
};

}  // namespace

TEST(TJPEGImage, SavingCompressesIntoTheStreamAndItsFailuresPassOnAsTheyAre) {
  // Big enough for several of the compressor's buffers.
  auto bitmap = MakePhoto(1000, 700, 13);
  TJPEGImage jpeg;
  jpeg.Assign(bitmap.get());
  const std::vector<uint8_t> expected = ReferenceJpeg(RgbOf(*bitmap), 1000, 700);
  // Makes sure that the limit of 100000 used below falls inside the stream, after some output has
  // already been accepted.
  ASSERT_GT(expected.size(), 2u * 64 * 1024);
  EXPECT_TRUE(SavedBytes(jpeg) == expected);
  // Again, to the same bytes; the picture kept no data of its own.
  EXPECT_TRUE(SavedBytes(jpeg) == expected);
  EXPECT_TRUE(jpeg.Data().empty());
  // A stream that stops taking bytes midway: its own failure, not libjpeg's.
  ShortStream full(100000);
  EXPECT_THAT([&] { jpeg.SaveToStream(full); }, ThrowsMessage<EWriteError>(StrEq("Stream write error")));
  EXPECT_EQ(full.bytes.size(), 100000u);
  // What was accepted before the failure is the beginning of the correct stream, without gaps or
  // repeated parts.
  EXPECT_TRUE(std::equal(full.bytes.begin(), full.bytes.end(), expected.begin()));
  // Compress keeps the data, which a save then writes as it is.
  jpeg.Compress();
  EXPECT_TRUE(jpeg.Data() == expected);
  EXPECT_TRUE(SavedBytes(jpeg) == expected);
}

// Decoded a strip at a time into a BMP file, a color picture gives the
// bytes its decoded bitmap saves; a grayscale or CMYK one is left to the
// bitmap, with nothing written. Pictures taller than a strip included.
TEST(TJPEGImage, BitmapStripsSaveWhatTheDecodedBitmapSaves) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
  for (const char* name :
       {"libjpeg-turbo/testorig.jpg", "libjpeg-turbo/testimgint.jpg", "pillow/pil_sample_rgb.jpg",
        "pillow/pil_sample_cmyk.jpg", "wuffs/peacock.progressive.jpeg", "wuffs/peacock.grayscale.jpeg",
        "wuffs/peacock.s1x3.jpeg", "wuffs/peacock.default.truncated.jpeg"}) {
    files.emplace_back(name, ReadFileBytes(CorpusPath(std::string("jpeg/") + name)));
  }
  std::mt19937 rng(7);
  // Random pixels in a narrow picture 700 rows high, which makes for many strips at little cost.
  std::vector<uint8_t> rgb(size_t{3} * 13 * 700);
  for (uint8_t& v : rgb) v = static_cast<uint8_t>(rng() % 256);
  files.emplace_back("13 x 700", ReferenceJpeg(rgb, 13, 700));
  int streamed = 0;
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    TJPEGImage jpeg;
    TBytesStream source(bytes.data(), static_cast<int64_t>(bytes.size()));
    jpeg.LoadFromStream(source);
    std::vector<std::string> warnings;
    // Set after loading, so the lists hold only what the two ways of decoding report.
    jpeg.OnWarning = [&](const std::string& text) { warnings.push_back(text); };
    TMemoryStream strips;
    const bool streams = jpeg.SaveBitmapStripsTo(strips);
    // Takes the warnings of the strip pass and empties the list, so that the full decode below is
    // recorded separately. The truncated file is the interesting one here, as decoding it draws
    // warnings.
    const std::vector<std::string> stripWarnings = std::exchange(warnings, {});
    TMemoryStream whole;
    jpeg.TakeDecodedBitmap()->SaveToStream(whole);
    if (streams) {
      EXPECT_EQ(stripWarnings, warnings);
    }
    if (!streams) {
      EXPECT_EQ(strips.Size(), 0);
      EXPECT_THAT(name, testing::AnyOf(HasSubstr("cmyk"), HasSubstr("grayscale")));
      continue;
    }
    ++streamed;
    EXPECT_EQ(strips.Bytes(), whole.Bytes());
  }
  // Nine pictures less the CMYK and the grayscale one. Without this count, an implementation that
  // declined a color picture named like those two, or a shortened list, could go unnoticed.
  EXPECT_EQ(streamed, 7);
}

// A 24-bit BMP file compressed a strip at a time gives the bytes of the
// bitmap it loads into; a file of another layout is left to the bitmap.
TEST(CompressBmpStrips, WritesWhatTheLoadedBitmapCompressesTo) {
  std::mt19937 rng(3);
  std::vector<uint32_t> colors(size_t{37} * 41);
  // Keeps the low 24 bits, one byte for each color channel.
  for (uint32_t& c : colors) c = rng() & 0xFFFFFF;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
      {"37 x 41", testing_support::MakeBmp24(37, 41, colors)},
      {"rgb24", ReadFileBytes(CorpusPath("bmp/good/rgb24.bmp"))},
      {"large table", ReadFileBytes(CorpusPath("bmp/questionable/rgb24largepal.bmp"))},
      {"8 bits", ReadFileBytes(CorpusPath("bmp/good/pal8.bmp"))}};
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    // A second quality besides 90 shows that the argument reaches the compressor and is not
    // replaced by a default.
    for (int quality : {90, 40}) {
      TBytesStream file(bytes.data(), static_cast<int64_t>(bytes.size()));
      TMemoryStream strips;
      const bool streams = CompressBmpStrips(file, quality, strips);
      TBitmap bitmap;
      // A stream of its own for the bitmap, because the strip pass has already read from the first
      // one.
      TBytesStream again(bytes.data(), static_cast<int64_t>(bytes.size()));
      bitmap.LoadFromStream(again);
      TJPEGImage jpeg;
      jpeg.CompressionQuality = quality;
      jpeg.Assign(&bitmap);
      TMemoryStream whole;
      jpeg.SaveToStream(whole);
      if (name == "8 bits") {
        EXPECT_FALSE(streams);
        // A refusal leaves the input at its start and the output empty, so a caller can go on to
        // load the bitmap from the same stream.
        EXPECT_EQ(file.Position(), 0);
        EXPECT_EQ(strips.Size(), 0);
        continue;
      }
      // Fatal, so that a layout wrongly declined is reported as such and not as a difference in
      // bytes.
      ASSERT_TRUE(streams);
      EXPECT_EQ(strips.Bytes(), whole.Bytes());
    }
  }
}
