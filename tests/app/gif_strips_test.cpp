// Pictures made into GIF files a strip at a time: the files are those the
// document writes for the whole picture, with or without a thread that
// maps the strips ahead.
#include "app/gif_strips.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <random>
#include <string>
#include <vector>

#include "app/gif_directions.h"
#include "gif/gif_image.h"
#include "platform/bitmap.h"
#include "platform/cpus.h"
#include "platform/exceptions.h"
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
  gif.ReductionBitCount = options.reductionBits;
  gif.EncoderKind = options.encoder;
  gif.TakeBitmap(std::move(bitmap));
  TMemoryStream out;
  gif.SaveToStream(out);
  return out.Bytes();
}

// A BMP file's bytes that cannot be read once its rows have been read
// through passes times: a disk that fails from then on (reads raise as a
// file stream's do), or a file cut short meanwhile (reads come up short).
class FailingRereads : public TStream {
 public:
  FailingRereads(std::vector<uint8_t> bytes, int passes, bool raise)
      : bytes_(std::move(bytes)), passes_(passes), raise_(raise) {}
  int64_t Read(void* buffer, int64_t count) override {
    // The bottom row, first in the file, is the last one a pass reads.
    const bool bottom = position_ <= kPixelStart && position_ + count > kPixelStart;
    if (failing_ || (bottom && passes_ == 0)) {
      failing_ = true;
      if (raise_) throw EReadError(EIO);
      return 0;
    }
    const int64_t n = std::clamp<int64_t>(static_cast<int64_t>(bytes_.size()) - position_, 0, count);
    std::memcpy(buffer, bytes_.data() + position_, static_cast<size_t>(n));
    position_ += n;
    if (bottom && --passes_ == 0) failing_ = true;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    position_ = origin == soBeginning ? offset : origin == soCurrent ? position_ + offset : Size() + offset;
    return position_;
  }
  int64_t Size() override { return static_cast<int64_t>(bytes_.size()); }

 private:
  static constexpr int64_t kPixelStart = 54;  // after the file and info headers
  std::vector<uint8_t> bytes_;
  int passes_;
  bool raise_;
  bool failing_ = false;
  int64_t position_ = 0;
};

}  // namespace

TEST(GifGoesByStrips, OnlyPixelByPixelReductionsWithoutResizeInAFramesSize) {
  ConvertOptions options;
  EXPECT_TRUE(GifGoesByStrips(options, 1, 1));
  EXPECT_TRUE(GifGoesByStrips(options, 65535, 65535));
  EXPECT_FALSE(GifGoesByStrips(options, 65536, 1));
  EXPECT_FALSE(GifGoesByStrips(options, 1, 65536));
  EXPECT_FALSE(GifGoesByStrips(options, 0, 0));
  options.resize = ResizeRequest{10, 10, 0};
  EXPECT_FALSE(GifGoesByStrips(options, 1, 1));
  options.resize.reset();
  for (TPaletteReduction reduction : {prKeep, prSystem20, prHalftone, prSystemGray, prBlackWhite, prGrayRamp, prWebSafe,
                                      prOctree, prOctreeSystem, prCustom, prBest}) {
    SCOPED_TRACE(int(reduction));
    options.reduction = reduction;
    options.dither = dkClosest;
    // The settings carry no custom palette: that reduction gives up.
    EXPECT_EQ(GifGoesByStrips(options, 1, 1), reduction != prKeep && reduction != prCustom && reduction != prBest);
    for (TDitherKind dither : {dkFloydSteinberg, dkStucki, dkSierra, dkJaJuNi, dkSteveArche, dkBurkes}) {
      options.dither = dither;
      EXPECT_FALSE(GifGoesByStrips(options, 1, 1)) << int(dither);
    }
  }
}

// bmp -> gif and jpg -> gif by strips, against the document: every
// reduction that goes so (the octree's read twice, the JPEG decoded twice);
// sizes of one strip, of more strips than the ring holds, odd widths; both
// encoders; with and without a CPU for the reading and mapping threads.
TEST(WriteGifByStrips, WritesTheDocumentsFile) {
  struct Reduction {
    TPaletteReduction reduction;
    int bits;
  };
  const Reduction reductions[] = {{prWebSafe, 8},    {prSystem20, 8},   {prHalftone, 8},
                                  {prSystemGray, 8}, {prBlackWhite, 8}, {prGrayRamp, 8},
                                  {prOctree, 8},     {prOctree, 2},     {prOctreeSystem, 8}};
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
      for (const Reduction& reduction : reductions) {
        for (TEncoderKind encoder : {ekLZW, ekRLE}) {
          for (int spare : {0, 1}) {
            SCOPED_TRACE(testing::Message() << picture.width << " x " << picture.height << " " << name << " reduction "
                                            << int(reduction.reduction) << " bits " << reduction.bits << " encoder "
                                            << int(encoder) << " spare " << spare);
            ConvertOptions options;
            options.reduction = reduction.reduction;
            options.reductionBits = reduction.bits;
            options.encoder = encoder;
            ASSERT_TRUE(GifGoesByStrips(options, picture.width, picture.height));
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
}

// The octree's palette takes a pass over the rows; a source that cannot be
// read in the second pass fails as a read of the whole picture fails, and
// leaves no target.
TEST(WriteGifByStrips, ASourceThatFailsOnTheSecondReadFailsAsAReadDoes) {
  TempDir dir;
  const int width = 50, height = 150;
  std::vector<uint32_t> colors(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < colors.size(); ++i) colors[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
  const std::vector<uint8_t> bmp = MakeBmp24(width, height, colors);
  for (const bool raise : {true, false}) {
    SCOPED_TRACE(raise);
    ConvertOptions options;
    options.reduction = prOctree;
    FailingRereads source(bmp, 1, raise);
    const std::string target = (dir / "a.gif").string();
    try {
      NewTarget file(target);
      BmpToGif(source, file, options);
      file.Publish();
      ADD_FAILURE() << "converted";
    } catch (const EReadError& failure) {
      const EReadError expected = raise ? EReadError(EIO) : EReadError();
      EXPECT_STREQ(failure.what(), expected.what());
      EXPECT_EQ(failure.Detail(), expected.Detail());
    }
    EXPECT_FALSE(std::filesystem::exists(target));
  }
  // A disk that fails as the whole picture is read says the same.
  ConvertOptions whole;
  whole.reduction = prOctree;
  whole.dither = dkFloydSteinberg;
  FailingRereads source(bmp, 0, true);
  NewTarget file((dir / "b.gif").string());
  EXPECT_THAT([&] { BmpToGif(source, file, whole); },
              testing::ThrowsMessage<EReadError>(testing::StrEq(EReadError(EIO).what())));
}

// A damaged JPEG's warnings are told once, as the whole picture's decoding
// tells them, though the octree's pass decodes it twice.
TEST(WriteGifByStrips, ADamagedJpegWarnsOnceWhateverThePasses) {
  TempDir dir;
  const int width = 120, height = 90;
  std::vector<uint8_t> rgb;
  for (int i = 0; i < width * height; ++i)
    rgb.insert(rgb.end(), {uint8_t(i * 7), uint8_t(i / width * 3), uint8_t(i % width * 2)});
  std::vector<uint8_t> jpeg = ReferenceJpeg(rgb, width, height);
  jpeg.resize(jpeg.size() * 2 / 3);
  WriteFileBytes(dir / "a.jpg", jpeg);
  const auto warnings = [&](TPaletteReduction reduction, TDitherKind dither) {
    ConvertOptions options;
    options.reduction = reduction;
    options.dither = dither;
    std::vector<std::string> told;
    options.warning = [&](const std::string& text) { told.push_back(text); };
    const std::string target = (dir / "a.gif").string();
    std::filesystem::remove(target);
    ConvertFile(DirectionId::kJpgToGif, (dir / "a.jpg").string(), target, options);
    return told;
  };
  const std::vector<std::string> whole = warnings(prOctree, dkFloydSteinberg);
  ASSERT_FALSE(whole.empty());
  EXPECT_EQ(warnings(prOctree, dkClosest), whole);
  EXPECT_EQ(warnings(prHalftone, dkClosest), whole);
}
