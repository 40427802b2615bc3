// Pictures made into GIF files a strip at a time: the files are those the
// document writes for the whole picture, with or without a thread that
// maps the strips ahead.
#include "app/gif_strips.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "gif/gif_image.h"
#include "platform/bitmap.h"
#include "platform/cpus.h"
#include "platform/jpeg.h"
#include "platform/stream.h"
#include "support/bmp_fixtures.h"
#include "support/reference_jpeg.h"
#include "support/test_paths.h"

using testing_support::MakeBmp24;
using testing_support::ReadFileBytes;
using testing_support::ReferenceJpeg;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

namespace {

// What the document writes for the picture the file loads into.
std::vector<uint8_t> DocumentGif(const std::vector<uint8_t>& file, bool jpeg, const ConvertOptions& options) {
  TBytesStream stream(file.data(), static_cast<int64_t>(file.size()));
  auto bitmap = std::make_unique<TBitmap>();
  if (jpeg) {
    TJPEGImage picture;
    picture.LoadFromStream(stream);
    bitmap = picture.TakeDecodedBitmap();
  } else {
    bitmap->LoadFromStream(stream);
  }
  TGIFImage gif;
  gif.ReductionMethod = options.reduction;
  gif.DitherKind = options.dither;
  gif.EncoderKind = options.encoder;
  gif.TakeBitmap(std::move(bitmap));
  TMemoryStream out;
  gif.SaveToStream(out);
  return out.Bytes();
}

}  // namespace

TEST(GifGoesByStrips, OnlyWebSafeColorsWithoutDitherOrResizeInAFramesSize) {
  ConvertOptions options;
  EXPECT_TRUE(GifGoesByStrips(options, 1, 1));
  EXPECT_TRUE(GifGoesByStrips(options, 65535, 65535));
  EXPECT_FALSE(GifGoesByStrips(options, 65536, 1));
  EXPECT_FALSE(GifGoesByStrips(options, 1, 65536));
  EXPECT_FALSE(GifGoesByStrips(options, 0, 0));
  options.dither = dkFloydSteinberg;
  EXPECT_FALSE(GifGoesByStrips(options, 1, 1));
  options.dither = dkClosest;
  options.resize = ResizeRequest{10, 10, 0};
  EXPECT_FALSE(GifGoesByStrips(options, 1, 1));
  options.resize.reset();
  for (TPaletteReduction other : {prKeep, prOctree, prSystem20, prGrayRamp, prBest}) {
    options.reduction = other;
    EXPECT_FALSE(GifGoesByStrips(options, 1, 1)) << int(other);
  }
}

// bmp -> gif and jpg -> gif by strips, against the document: sizes of one
// strip, of more strips than the ring holds, odd widths; both encoders;
// with and without a CPU for the mapping thread.
TEST(WriteGifByStrips, WritesTheDocumentsFile) {
  struct Picture {
    int width, height;
  };
  std::mt19937 rng(11);
  TempDir dir;
  for (const Picture picture : {Picture{1, 1}, Picture{5, 3}, Picture{77, 300}, Picture{640, 129}}) {
    std::vector<uint32_t> colors(static_cast<size_t>(picture.width) * picture.height);
    for (size_t i = 0; i < colors.size(); ++i) colors[i] = i % 7 < 3 ? rng() & 0xFFFFFF : 0x336699 + (i / 50) % 40;
    std::vector<uint8_t> rgb;
    for (uint32_t c : colors) rgb.insert(rgb.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
        {"a.bmp", MakeBmp24(picture.width, picture.height, colors)},
        {"a.jpg", ReferenceJpeg(rgb, picture.width, picture.height)}};
    for (const auto& [name, bytes] : files) {
      WriteFileBytes(dir / name, bytes);
      const bool jpeg = name == "a.jpg";
      for (TEncoderKind encoder : {ekLZW, ekRLE}) {
        for (int spare : {0, 1}) {
          SCOPED_TRACE(testing::Message() << picture.width << " x " << picture.height << " " << name << " encoder "
                                          << int(encoder) << " spare " << spare);
          ConvertOptions options;
          options.encoder = encoder;
          CpuShare share(spare);
          UseCpuShare use(share);
          const std::string target = (dir / "a.gif").string();
          std::filesystem::remove(target);
          ConvertFile(jpeg ? DirectionId::kJpgToGif : DirectionId::kBmpToGif, (dir / name).string(), target, options);
          EXPECT_TRUE(ReadFileBytes(target) == DocumentGif(bytes, jpeg, options));
        }
      }
    }
  }
}
