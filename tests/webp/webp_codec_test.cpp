/*
 * Checks the WebP reader and writer against other programs and against each other. Decoded files
 * in the test data are compared with dwebp's output and with ImageMagick's frames of a GIF, while
 * encoded pictures are made here, decoded again and compared with their source. RgbaOf brings both
 * sides to one byte order in most of these comparisons. Damaged files and impossible requests are
 * checked by the exact text of the exception.
 */
#include "webp/webp_codec.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "support/peer_tools.h"
#include "support/test_paths.h"

using testing::StrEq;
using testing::ThrowsMessage;
using testing_support::CoalescedFrames;
using testing_support::OutputOf;
using testing_support::ReadFileBytes;
using testing_support::RgbaOf;
using testing_support::TestDataPath;

namespace {

std::vector<uint8_t> WebpFile(const std::string& name) { return ReadFileBytes(TestDataPath("webp/" + name)); }

// dwebp's reading of a still file as red, green, blue, opacity: its PAM
// output after a header ending "ENDHDR\n".
std::vector<uint8_t> DwebpRgba(const std::string& name) {
  const auto output =
      OutputOf(std::string(PICCONV_DWEBP) + " -quiet '" + TestDataPath("webp/" + name).string() + "' -pam -o -");
  EXPECT_TRUE(output);
  if (!output) return {};
  const std::string end = "ENDHDR\n";
  const auto at = std::search(output->begin(), output->end(), end.begin(), end.end());
  // Skips the seven bytes of the marker. Without a marker the result is empty, so the caller's
  // comparison fails instead of reading header text as pixels.
  return std::vector<uint8_t>(at == output->end() ? output->end() : at + static_cast<long>(end.size()), output->end());
}

// One still file with the description and the pixel layout expected for it.
struct InfoCase {
  const char* file;
  const char* text;
  bool alphaLayout;  // the decoded picture is pf32bit with opacity
};

const InfoCase kInfoCases[] = {
    {"lossy.webp", "WebP 36 x 28, lossy", false},
    {"lossless.webp", "WebP 36 x 28, lossless", false},
    {"lossy-alpha.webp", "WebP 36 x 28, lossy, alpha", true},
    {"lossless-alpha.webp", "WebP 36 x 28, lossless, alpha", true},
};

// Each file passes through signature, description and decoding. For the files without alpha RgbaOf
// fills in 255, which is what dwebp has to report for them as well.
TEST(TWebPFrames, StillPicturesReadAsDwebpReadsThem) {
  for (const InfoCase& c : kInfoCases) {
    SCOPED_TRACE(c.file);
    const std::vector<uint8_t> bytes = WebpFile(c.file);
    ASSERT_TRUE(IsWebpSignature(bytes.data(), bytes.size()));
    EXPECT_EQ(DescribeWebp(ReadWebpInfo(bytes.data(), bytes.size())), c.text);
    const std::unique_ptr<TBitmap> bitmap = DecodeWebp(bytes.data(), bytes.size());
    EXPECT_EQ(bitmap->PixelFormat(), c.alphaLayout ? pf32bit : pf24bit);
    EXPECT_EQ(RgbaOf(*bitmap), DwebpRgba(c.file));
  }
}

// Walks the frames in order with Next, since each one has to match the whole GIF screen at that
// moment and not just the area that changed.
TEST(TWebPFrames, AnimationFramesAreTheGifsAsAPlayerShowsThem) {
  const std::vector<uint8_t> bytes = WebpFile("anim.webp");
  TWebPFrames frames(bytes.data(), bytes.size());
  EXPECT_EQ(DescribeWebp(frames.Info()), "WebP 24 x 24, lossless, alpha, animated, 3 frames");
  const auto gif = CoalescedFrames(TestDataPath("gif/im-anim-3frames.gif").string(), 24, 24);
  ASSERT_TRUE(gif);
  ASSERT_EQ(frames.Count(), 3);
  for (int f = 0; f < frames.Count(); ++f) {
    SCOPED_TRACE(f);
    const std::unique_ptr<TBitmap> frame = frames.Next();
    ASSERT_EQ(frame->PixelFormat(), pf32bit);
    for (int y = 0; y < 24; ++y) {
      for (int x = 0; x < 24; ++x) {
        const uint32_t expected = (*gif)[static_cast<size_t>(f)][static_cast<size_t>(y * 24 + x)];
        const uint8_t* pixel = frame->ScanLine(y) + 4 * x;
        // A transparent pixel has no color worth comparing. CoalescedFrames marks such places
        // white, so white is what the GIF side must hold here.
        if (pixel[3] == 0) {
          EXPECT_EQ(expected, 0xFFFFFFu) << x << "," << y;
        } else {
          // 32-bit rows hold blue, green, red, opacity, so byte 2 moves to the top to form
          // 0xRRGGBB: bytes 86, 52, 18 give 0x123456.
          EXPECT_EQ(uint32_t{pixel[2]} << 16 | uint32_t{pixel[1]} << 8 | pixel[0], expected) << x << "," << y;
        }
      }
    }
  }
  // One call past the last frame must throw; the reader does not start over.
  EXPECT_THAT([&] { frames.Next(); }, ThrowsMessage<EWebP>(StrEq("WebP error: no more frames")));
}

// The same file with 100 extra bytes must give the same frame count and pixels. The two readers
// are stepped together, one Next each per round, so frame f is compared with frame f.
TEST(TWebPFrames, BytesPastTheRiffChunkAreIgnored) {
  for (const char* file : {"lossy.webp", "lossless-alpha.webp", "anim.webp"}) {
    SCOPED_TRACE(file);
    const std::vector<uint8_t> clean = WebpFile(file);
    std::vector<uint8_t> padded = clean;
    padded.insert(padded.end(), 100, 0xA5);
    TWebPFrames cleanFrames(clean.data(), clean.size());
    TWebPFrames paddedFrames(padded.data(), padded.size());
    ASSERT_EQ(paddedFrames.Count(), cleanFrames.Count());
    for (int f = 0; f < cleanFrames.Count(); ++f) EXPECT_EQ(RgbaOf(*paddedFrames.Next()), RgbaOf(*cleanFrames.Next()));
  }
}

// When the frames differ in compression the description names both kinds, where a uniform file
// names one.
TEST(TWebPFrames, MixedAnimationsSaySo) {
  const std::vector<uint8_t> bytes = WebpFile("anim-mixed.webp");
  EXPECT_EQ(DescribeWebp(ReadWebpInfo(bytes.data(), bytes.size())),
            "WebP 36 x 28, lossy and lossless, alpha, animated, 2 frames");
}

// The message carries the requested number and the real count, and says "1 frame" in the singular
// for a still picture.
TEST(TWebPFrames, AFrameThatIsNotThereIsNamed) {
  const std::vector<uint8_t> bytes = WebpFile("anim.webp");
  EXPECT_THAT([&] { DecodeWebp(bytes.data(), bytes.size(), 4); },
              ThrowsMessage<Exception>(StrEq("no frame 4 (the picture has 3 frames)")));
  const std::vector<uint8_t> still = WebpFile("lossy.webp");
  EXPECT_THAT([&] { DecodeWebp(still.data(), still.size(), 2); },
              ThrowsMessage<Exception>(StrEq("no frame 2 (the picture has 1 frame)")));
}

// One way to spoil a good file. The function takes its bytes by value and returns the spoiled
// copy, and being a plain function pointer it accepts only lambdas that capture nothing.
struct Damage {
  const char* name;
  const char* file;
  std::vector<uint8_t> (*damage)(std::vector<uint8_t>);
  const char* message;
};

const Damage kDamages[] = {
    {"Truncated", "lossy.webp",
     [](std::vector<uint8_t> b) {
       b.resize(b.size() / 2);
       return b;
     },
     "WebP error: the file is truncated"},
    {"TruncatedHeader", "lossless.webp",
     [](std::vector<uint8_t> b) {
       // Sixteen bytes hold the 12-byte RIFF header and the first chunk's four-letter tag, but not
       // that chunk's size.
       b.resize(16);
       return b;
     },
     "WebP error: the file is truncated"},
    {"NotRiff", "lossy.webp",
     [](std::vector<uint8_t> b) {
       // Breaks the "RIFF" tag itself, which is reported as a bitstream error and not as
       // truncation.
       b[0] = 'X';
       return b;
     },
     "WebP error: bitstream error"},
    {"DamagedLosslessData", "lossless.webp",
     [](std::vector<uint8_t> b) {
       // In a plain lossless file the headers end before byte 30, so the damage falls in the
       // compressed data while the dimensions stay readable. XOR with a nonzero value changes
       // every byte in the range.
       for (size_t i = 30; i < 60; ++i) b[i] ^= 0xA5;
       return b;
     },
     "WebP error: bitstream error"},
    {"DamagedAnimationChunks", "anim.webp",
     [](std::vector<uint8_t> b) {
       // Cuts into the last chunks while the sizes in the headers stay as they were. An animation
       // reports this with its own message, unlike the cut still pictures above.
       b.erase(b.end() - 40, b.end());
       return b;
     },
     "WebP error: the animation's chunks are damaged"},
};

class TWebPFramesDamage : public testing::TestWithParam<Damage> {};

// The error may come from the constructor or from a later Next, so both are inside the checked
// lambda. The endless loop stops only by an exception: a file that decoded without complaint would
// end in "no more frames" and fail the comparison of messages.
TEST_P(TWebPFramesDamage, FailsWithLibwebpsReason) {
  const std::vector<uint8_t> bytes = GetParam().damage(WebpFile(GetParam().file));
  EXPECT_THAT(
      [&] {
        TWebPFrames frames(bytes.data(), bytes.size());
        while (true) frames.Next();
      },
      ThrowsMessage<EWebP>(StrEq(GetParam().message)));
}

INSTANTIATE_TEST_SUITE_P(Files, TWebPFramesDamage, testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

// Makes a test picture whose blue grows to the right, green downward and red along the diagonal.
// With alpha the left quarter is wholly transparent and the rest grows more opaque: at width 37,
// columns 0 to 8 have opacity 0, column 9 has 255 * 9 / 37 = 62 and column 36 has 248.
std::unique_ptr<TBitmap> Gradient(int width, int height, bool alpha) {
  auto bitmap = std::make_unique<TBitmap>();
  const TPixelFormat format = alpha ? pf32bit : pf24bit;
  const uint32_t rowBytes = BytesPerScanline(width, BitsPerPixelOf(format));
  bitmap->Reset(width, height, format, std::vector<uint8_t>(size_t{rowBytes} * static_cast<size_t>(height)), {}, bmDIB);
  const int step = alpha ? 4 : 3;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bitmap->ScanLine(y);
    for (int x = 0; x < width; ++x) {
      row[step * x] = static_cast<uint8_t>(x * 255 / width);
      row[step * x + 1] = static_cast<uint8_t>(y * 255 / height);
      row[step * x + 2] = static_cast<uint8_t>((x + y) * 127 / (width + height));
      if (alpha) row[4 * x + 3] = static_cast<uint8_t>(x < width / 4 ? 0 : 255 * x / width);
    }
  }
  // Without this RgbaOf would report 255 for every pixel and the opacity bytes would go unnoticed.
  if (alpha) bitmap->AlphaFormat = afDefined;
  return bitmap;
}

// Peak signal-to-noise ratio in decibels; higher means closer. If every byte is off by one, the
// mean square error is 1 and the result about 48.1. Equal input gives 99 in place of a division by
// zero. The loop runs over a's length, so b must be at least as long. Opacity bytes count as
// samples too.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
  return sum == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / sum);
}

// Runs the same picture with and without opacity, as the encoder must record alpha only when the
// bitmap has it. The quality of 90 must cost no detail once lossless is set.
TEST(EncodeWebp, LosslessKeepsEveryVisiblePixel) {
  for (bool alpha : {false, true}) {
    SCOPED_TRACE(alpha);
    const std::unique_ptr<TBitmap> bitmap = Gradient(37, 21, alpha);
    const std::vector<uint8_t> bytes = EncodeWebp(*bitmap, {.quality = 90, .lossless = true});
    const WebpInfo info = ReadWebpInfo(bytes.data(), bytes.size());
    EXPECT_EQ(info.compression, WebpInfo::kLossless);
    EXPECT_EQ(info.alpha, alpha);
    std::vector<uint8_t> back = RgbaOf(*DecodeWebp(bytes.data(), bytes.size()));
    std::vector<uint8_t> original = RgbaOf(*bitmap);
    // Wholly transparent pixels' colors are libwebp's to choose.
    for (size_t i = 0; i < back.size(); i += 4) {
      // Blanks the three color bytes on both sides where the original opacity is 0. The opacity
      // byte stays, so a transparent pixel that came back visible still fails.
      if (original[i + 3] == 0) std::fill_n(&original[i], 3, 0), std::fill_n(&back[i], 3, 0);
    }
    EXPECT_EQ(back, original);
  }
}

// Compares two qualities of one picture with each other, so the test depends on no exact file
// size.
TEST(EncodeWebp, LossyQualityTradesSizeForFidelity) {
  const std::unique_ptr<TBitmap> bitmap = Gradient(64, 48, false);
  const std::vector<uint8_t> low = EncodeWebp(*bitmap, {.quality = 20});
  const std::vector<uint8_t> high = EncodeWebp(*bitmap, {.quality = 95});
  EXPECT_EQ(ReadWebpInfo(high.data(), high.size()).compression, WebpInfo::kLossy);
  EXPECT_LT(low.size(), high.size());
  const std::vector<uint8_t> original = RgbaOf(*bitmap);
  EXPECT_LT(Psnr(RgbaOf(*DecodeWebp(low.data(), low.size())), original),
            Psnr(RgbaOf(*DecodeWebp(high.data(), high.size())), original));
  // An absolute floor, since the comparison above would also pass if both were poor. 40 dB means a
  // mean square error of about 6.5.
  EXPECT_GT(Psnr(RgbaOf(*DecodeWebp(high.data(), high.size())), original), 40.0);
}

TEST(EncodeWebp, TransparentColorOfABitmapBecomesTransparent) {
  auto bitmap = std::make_unique<TBitmap>();
  // Palette entries are blue, green, red, so index 0 is red and index 1 green. Red is then made
  // the transparent color, and each pixel with index 0 must come back with opacity 0, the others
  // with 255.
  bitmap->Reset(4, 2, pf8bit, std::vector<uint8_t>{0, 1, 1, 0, 1, 0, 0, 1}, {{0, 0, 255, 0}, {0, 255, 0, 0}}, bmDIB);
  bitmap->Transparent = true;
  bitmap->SetTransparentColor(RGB(255, 0, 0));
  const std::vector<uint8_t> bytes = EncodeWebp(*bitmap, {.quality = 100, .lossless = true});
  const std::unique_ptr<TBitmap> back = DecodeWebp(bytes.data(), bytes.size());
  ASSERT_EQ(back->PixelFormat(), pf32bit);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) EXPECT_EQ(back->ScanLine(y)[4 * x + 3], bitmap->PixelIndex(x, y) == 0 ? 0 : 255);
  }
}

TEST(EncodeWebp, RefusesWhatWebpCannotHold) {
  TBitmap empty;
  EXPECT_THAT([&] { EncodeWebp(empty); }, ThrowsMessage<EWebP>(StrEq("WebP error: the picture is empty")));
  // One pixel over the limit in width, 16384 x 1, is enough to be refused, and the single row
  // keeps the bitmap small.
  const std::unique_ptr<TBitmap> wide = Gradient(kMaxWebpSide + 1, 1, false);
  EXPECT_THAT([&] { EncodeWebp(*wide); },
              ThrowsMessage<EWebP>(StrEq("WebP error: the picture is larger than 16383 x 16383")));
}

}  // namespace
