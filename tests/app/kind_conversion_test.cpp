// Conversions between kinds that no direction joins: to and from PNG and
// WebP through the registry's hooks, transparency on the way, frames.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/directions.h"
#include "app/picture_kind.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/stream.h"
#include "png/png_codec.h"
#include "support/bmp_fixtures.h"
#include "support/peer_tools.h"
#include "support/test_paths.h"
#include "webp/webp_codec.h"

namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;
using testing_support::CorpusPath;
using testing_support::PeerRgba;
using testing_support::ReadFileBytes;
using testing_support::RgbaOf;
using testing_support::TempDir;
using testing_support::TestDataPath;
using testing_support::WriteFileBytes;

// Runs one conversion from file to file and returns the target's path, so a call can stand
// directly inside Load or PeerRgba. Publish comes only after ConvertStream has returned, so a
// conversion that throws never reaches it; the tests that expect a failure rely on the exception
// passing through here.
std::string Convert(PictureKind from, PictureKind to, const std::string& source, const std::string& target,
                    const ConvertOptions& options = {}) {
  TFileStream in(source, fmOpenRead);
  NewTarget out(target);
  ConvertStream(from, to, in, out, options);
  out.Publish();
  return target;
}

// Reads a file back through the load hook of the kind the caller names, with default options. The
// kind is not detected here, so a test that also wants the content's kind checked has to do that
// itself.
std::unique_ptr<TBitmap> Load(PictureKind kind, const std::string& file) {
  TFileStream in(file, fmOpenRead);
  return KindEntryOf(kind).load(in, {});
}

// Covers the pairs with PNG or WebP on at least one side: of the 20 pairs of different kinds, the
// 6 among BMP, JPEG and GIF are skipped, which leaves 14. What comes back is checked for kind and
// size only, because JPEG, GIF and default WebP targets need not keep the pixels.
TEST(ConvertStream, EveryKindGoesToPngAndWebpAndTheyToEveryKind) {
  TempDir dir;
  std::vector<uint32_t> colors;
  // The largest value, 59 * 0x030507 = 11675805, still fits in 24 bits, so the 60 pixels all have
  // different colors and a misplaced one shows in the lossless comparison below.
  for (int i = 0; i < 10 * 6; ++i) colors.push_back(static_cast<uint32_t>(i * 0x030507));
  WriteFileBytes(dir / "s.bmp", testing_support::MakeBmp24(10, 6, colors));
  struct Source {
    PictureKind kind;
    std::string file;
    int width, height;
  };
  // The sizes are written out by hand and no picture is square, so a conversion that swaps width
  // and height fails.
  const Source sources[] = {
      {PictureKind::kBmp, (dir / "s.bmp").string(), 10, 6},
      {PictureKind::kJpeg, CorpusPath("jpeg/libjpeg-turbo/testorig.jpg").string(), 227, 149},
      {PictureKind::kGif, TestDataPath("gif/im-plasma-160x120.gif").string(), 160, 120},
      {PictureKind::kPng, TestDataPath("png/rgba16.png").string(), 36, 28},
      {PictureKind::kWebp, TestDataPath("webp/lossy-alpha.webp").string(), 36, 28},
  };
  const PictureKind targets[] = {PictureKind::kBmp, PictureKind::kJpeg, PictureKind::kGif, PictureKind::kPng,
                                 PictureKind::kWebp};
  for (const Source& source : sources) {
    for (PictureKind target : targets) {
      if (target == source.kind) continue;
      if (source.kind != PictureKind::kPng && source.kind != PictureKind::kWebp && target != PictureKind::kPng &&
          target != PictureKind::kWebp) {
        continue;  // the six directions' own tests
      }
      SCOPED_TRACE(std::string(PictureKindName(source.kind)) + " to " + PictureKindName(target));
      // The name is made of the source's kind and the target's extension, for example BMP-to.png,
      // so no two pairs write to the same file.
      const std::string out =
          Convert(source.kind, target, source.file,
                  (dir / (std::string(PictureKindName(source.kind)) + "-to" + TargetExtension(target))).string());
      const std::vector<uint8_t> bytes = ReadFileBytes(out);
      // The kind is judged from the bytes written, not from the file's extension, which this test
      // chose itself.
      EXPECT_EQ(KindOfContent(bytes), target);
      const std::unique_ptr<TBitmap> back = Load(target, out);
      EXPECT_EQ(back->Width(), source.width);
      EXPECT_EQ(back->Height(), source.height);
    }
  }
  // Lossless both ways: a BMP through PNG and lossless WebP keeps its pixels.
  const std::vector<uint8_t> original = RgbaOf(*Load(PictureKind::kBmp, (dir / "s.bmp").string()));
  // This is the file the loop above wrote for the BMP source. If the naming there changes, this
  // name has to change with it.
  EXPECT_EQ(RgbaOf(*Load(PictureKind::kPng, (dir / "BMP-to.png").string())), original);
  // The loop wrote its WebP files with default options, so equal pixels can only be asked of a
  // second conversion that requests lossless.
  ConvertOptions lossless;
  lossless.lossless = true;
  Convert(PictureKind::kBmp, PictureKind::kWebp, (dir / "s.bmp").string(), (dir / "lossless.webp").string(), lossless);
  EXPECT_EQ(RgbaOf(*Load(PictureKind::kWebp, (dir / "lossless.webp").string())), original);
}

// Damaged content that a reader takes anyway is told whatever the target's
// kind: the hooks that read BMP and JPEG for PNG and WebP targets pass the
// readers' warnings on as the six directions do.
TEST(ConvertStream, ReadersWarningsAreToldForEveryTarget) {
  TempDir dir;
  std::vector<uint32_t> colors;
  for (uint32_t i = 0; i < 128 * 96; ++i) colors.push_back(i * 0x010307);
  WriteFileBytes(dir / "whole.bmp", testing_support::MakeBmp24(128, 96, colors));
  // The JPEG and the GIF are made from the same BMP, so the three sources to be cut start out as
  // complete files.
  Convert(PictureKind::kBmp, PictureKind::kJpeg, (dir / "whole.bmp").string(), (dir / "whole.jpg").string());
  Convert(PictureKind::kBmp, PictureKind::kGif, (dir / "whole.bmp").string(), (dir / "whole.gif").string());
  // Each list holds the texts expected for one source, in the order they are told; the cut JPEG
  // gives two.
  const struct {
    PictureKind kind;
    const char* whole;
    std::vector<std::string> warnings;
  } sources[] = {
      {PictureKind::kBmp, "whole.bmp", {"Bitmap image is truncated; the pixels it lacks read as zero"}},
      {PictureKind::kJpeg,
       "whole.jpg",
       {"Premature end of JPEG file", "Corrupt JPEG data: premature end of data segment"}},
      {PictureKind::kGif, "whole.gif", {"Premature end of data"}},
  };
  for (const auto& source : sources) {
    std::vector<uint8_t> bytes = ReadFileBytes(dir / source.whole);
    // Half the file keeps the headers and loses picture data. For the BMP, 54 + 128 * 96 * 3 =
    // 36918 bytes become 18459, which leaves 18405 bytes of pixels: 47 whole rows of 384 bytes and
    // part of another.
    bytes.resize(bytes.size() / 2);
    const std::string cut = (dir / (std::string("cut-") + source.whole)).string();
    WriteFileBytes(cut, bytes);
    for (PictureKind target : {PictureKind::kPng, PictureKind::kWebp}) {
      SCOPED_TRACE(std::string(PictureKindName(source.kind)) + " to " + PictureKindName(target));
      std::vector<std::string> told;
      ConvertOptions options;
      options.warning = [&told](const std::string& text) { told.push_back(text); };
      Convert(source.kind, target, cut, cut + TargetExtension(target), options);
      // Comparing the whole list catches a warning that is lost, told twice or told out of order.
      EXPECT_EQ(told, source.warnings);
    }
  }
}

// A row of four: opaque red, wholly transparent green, half transparent
// blue, opaque black.
std::string TransparentPng(const TempDir& dir) {
  TBitmap bitmap;
  // The bytes of a pixel go blue, green, red, opacity: {0, 0, 255, 255} is the opaque red and
  // {255, 0, 0, 128} the half transparent blue.
  bitmap.Reset(4, 1, pf32bit, {0, 0, 255, 255, 0, 255, 0, 0, 255, 0, 0, 128, 0, 0, 0, 255}, {}, bmDIB);
  // Declares that the fourth byte means opacity. Set before encoding, since the tests need the PNG
  // to carry it.
  bitmap.AlphaFormat = afDefined;
  const std::vector<uint8_t> bytes = EncodePng(bitmap);
  WriteFileBytes(dir / "t.png", bytes);
  return (dir / "t.png").string();
}

// Takes the same four pixels to each kind of target. The opaque red and black stay as they are, so
// the second and third pixels tell the treatments apart.
TEST(ConvertStream, TransparencyIsComposedIntoBmpAndJpegKeyedIntoGifAndKeptInWebp) {
  TempDir dir;
  const std::string png = TransparentPng(dir);
  // No background is given, so this also fixes white as the default. The half transparent blue has
  // opacity 128, so white adds 255 - 128 = 127 to red and green, giving 127, 127, 255; the hidden
  // green becomes plain white.
  const std::unique_ptr<TBitmap> white =
      Load(PictureKind::kBmp, Convert(PictureKind::kPng, PictureKind::kBmp, png, (dir / "white.bmp").string()));
  EXPECT_EQ(RgbaOf(*white),
            (std::vector<uint8_t>{255, 0, 0, 255, 255, 255, 255, 255, 127, 127, 255, 255, 0, 0, 0, 255}));
  ConvertOptions black;
  // Over black the background adds nothing: the blue falls to 128 and the hidden green turns
  // black.
  black.background = RGB(0, 0, 0);
  const std::unique_ptr<TBitmap> dark =
      Load(PictureKind::kBmp, Convert(PictureKind::kPng, PictureKind::kBmp, png, (dir / "black.bmp").string(), black));
  EXPECT_EQ(RgbaOf(*dark), (std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 0, 255, 0, 0, 128, 255, 0, 0, 0, 255}));

  ConvertOptions keep;
  keep.reduction = prKeep;
  const auto gif = PeerRgba(Convert(PictureKind::kPng, PictureKind::kGif, png, (dir / "t.gif").string(), keep));
  ASSERT_TRUE(gif);
  ASSERT_EQ(gif->size(), 16u);
  // Byte 7 is 4 * 1 + 3, the opacity of the second pixel.
  EXPECT_EQ((*gif)[7], 0) << "the wholly transparent pixel is the GIF's transparent index";
  for (size_t i : {0, 2, 3}) EXPECT_EQ((*gif)[4 * i + 3], 255) << i;
  // Bytes 8 to 10 are the third pixel's color. A GIF pixel is either shown or not, so the half
  // transparent blue is stored opaque, already blended over white.
  EXPECT_EQ(std::vector<uint8_t>(gif->begin() + 8, gif->begin() + 11), (std::vector<uint8_t>{127, 127, 255}));

  ConvertOptions lossless;
  lossless.lossless = true;
  const std::unique_ptr<TBitmap> webp = Load(
      PictureKind::kWebp, Convert(PictureKind::kPng, PictureKind::kWebp, png, (dir / "t.webp").string(), lossless));
  const std::vector<uint8_t> rgba = RgbaOf(*webp);
  // Only the four opacities are compared. Here 128 has to survive as it is, where the GIF turned
  // it into 255.
  EXPECT_EQ((std::vector<uint8_t>{rgba[3], rgba[7], rgba[11], rgba[15]}), (std::vector<uint8_t>{255, 0, 128, 255}));
}

// Compares our result with what a peer tool reads from the same GIF, so the expected transparency
// does not come from our own GIF reader.
TEST(ConvertStream, AGifsTransparentIndexBecomesOpacityInPngAndWebp) {
  TempDir dir;
  const std::string gif = CorpusPath("gif/pygif/transparent.gif").string();
  const auto peer = PeerRgba(gif);
  ASSERT_TRUE(peer);
  for (PictureKind target : {PictureKind::kPng, PictureKind::kWebp}) {
    SCOPED_TRACE(PictureKindName(target));
    ConvertOptions options;
    // Lossless matters for the WebP target, whose colors are compared exactly below.
    options.lossless = true;
    const std::string out =
        Convert(PictureKind::kGif, target, gif, (dir / ("t" + TargetExtension(target))).string(), options);
    const std::vector<uint8_t> ours = RgbaOf(*Load(target, out));
    ASSERT_EQ(ours.size(), peer->size());
    for (size_t i = 0; i < ours.size(); i += 4) {
      EXPECT_EQ(ours[i + 3], (*peer)[i + 3]) << i / 4;
      // The color under a wholly transparent pixel is never seen, so two readers may disagree on
      // it; only its opacity has to match.
      if (ours[i + 3] != 0) {
        EXPECT_EQ(std::vector<uint8_t>(ours.begin() + static_cast<long>(i), ours.begin() + static_cast<long>(i) + 3),
                  std::vector<uint8_t>(peer->begin() + static_cast<long>(i), peer->begin() + static_cast<long>(i) + 3));
      }
    }
  }
}

// Both the GIF and the PNG it came from are read by the peer tool, so a mistake in our own readers
// cannot hide one in the conversion.
TEST(ConvertStream, KeepHoldsAPalettePngsColorsExactly) {
  TempDir dir;
  for (const char* file : {"palette8.png", "palette4-trns.png", "palette1.png"}) {
    SCOPED_TRACE(file);
    ConvertOptions keep;
    keep.reduction = prKeep;
    const std::string gif =
        Convert(PictureKind::kPng, PictureKind::kGif, TestDataPath(std::string("png/") + file).string(),
                (dir / (std::string(file) + ".gif")).string(), keep);
    const auto ours = PeerRgba(gif);
    const auto theirs = PeerRgba(TestDataPath(std::string("png/") + file).string());
    ASSERT_TRUE(ours && theirs);
    ASSERT_EQ(ours->size(), theirs->size());
    for (size_t i = 0; i < ours->size(); i += 4) {
      // A GIF has one transparent index: half transparent pixels are
      // composed over white, as the picture shows.
      const uint8_t opacity = (*theirs)[i + 3];
      ASSERT_EQ((*ours)[i + 3], opacity == 0 ? 0 : 255) << i / 4;
      // Skips the colors of hidden pixels and of blended ones. A pixel of opacity 128, for
      // example, must come out with opacity 255, but its color is now a mix with white and no
      // longer the palette's.
      if (opacity != 255) continue;
      ASSERT_EQ(
          std::vector<uint8_t>(ours->begin() + static_cast<long>(i), ours->begin() + static_cast<long>(i) + 3),
          std::vector<uint8_t>(theirs->begin() + static_cast<long>(i), theirs->begin() + static_cast<long>(i) + 3))
          << i / 4;
    }
  }
}

TEST(ConvertStream, AnimatedWebpFramesGoOneByOneOrAsChosen) {
  TempDir dir;
  const std::vector<uint8_t> bytes = ReadFileBytes(TestDataPath("webp/anim.webp"));
  TWebPFrames frames(bytes.data(), bytes.size());
  std::vector<std::vector<uint8_t>> expected;
  // Next hands out the frames in order, so expected[0] is the first frame and later checks can use
  // the index.
  for (int i = 0; i < frames.Count(); ++i) expected.push_back(RgbaOf(*frames.Next()));

  ConvertOptions second;
  // Frames are counted from 1 in the options, so 2 is compared with expected[1].
  second.frame = 2;
  const std::string chosen = Convert(PictureKind::kWebp, PictureKind::kPng, TestDataPath("webp/anim.webp").string(),
                                     (dir / "second.png").string(), second);
  EXPECT_EQ(RgbaOf(*Load(PictureKind::kPng, chosen)), expected[1]);

  std::vector<std::unique_ptr<NewTarget>> targets;
  TFileStream in(TestDataPath("webp/anim.webp").string(), fmOpenRead);
  // The hook asks the callback for a target for each frame. The callback keeps ownership in the
  // vector and lends out a plain pointer; as the NewTarget objects live on the heap, those
  // pointers stay valid when the vector grows.
  KindEntryOf(PictureKind::kWebp).frames(PictureKind::kPng, in, {}, [&](int frame) {
    targets.push_back(std::make_unique<NewTarget>(FrameTargetName((dir / "all.png").string(), frame)));
    return targets.back().get();
  });
  // Asserted, not just expected, because the loop below uses the same index into expected.
  ASSERT_EQ(targets.size(), 3u);
  for (size_t i = 0; i < targets.size(); ++i) {
    // Publishing is left to the caller of the hook and has to come before the file is loaded by
    // its final path.
    targets[i]->Publish();
    EXPECT_EQ(RgbaOf(*Load(PictureKind::kPng, targets[i]->Path())), expected[i]) << i;
  }

  ConvertOptions past;
  past.frame = 4;
  EXPECT_THAT(
      [&] {
        Convert(PictureKind::kWebp, PictureKind::kPng, TestDataPath("webp/anim.webp").string(),
                (dir / "past.png").string(), past);
      },
      ThrowsMessage<Exception>(StrEq("no frame 4 (the picture has 3 frames)")));
  // A still picture counts as one frame, so asking for frame 2 fails too, with the singular
  // wording in the message.
  past.frame = 2;
  EXPECT_THAT(
      [&] {
        Convert(PictureKind::kPng, PictureKind::kWebp, TestDataPath("png/rgb8.png").string(),
                (dir / "past.webp").string(), past);
      },
      ThrowsMessage<Exception>(StrEq("no frame 2 (the picture has 1 frame)")));
}

// anim.webp on a canvas of 16384 x 16384 with its first frame 14 times
// more: 17 small frames, each drawn on the whole canvas.
std::vector<uint8_t> ManyFramesOnAHugeCanvas() {
  // Edits the file's chunks in place: enlarges the canvas, finds the first frame, repeats it at
  // the end and then corrects the size in the header.
  std::vector<uint8_t> bytes = ReadFileBytes(TestDataPath("webp/anim.webp"));
  const auto le32 = [&](size_t at) {
    return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
           uint32_t{bytes[at + 3]} << 24;
  };
  for (size_t at : {24, 27}) {  // VP8X: canvas width - 1, height - 1, 24 bits each
    // The bytes FF 3F 00 are 0x3FFF = 16383 in little-endian order, one less than the side of
    // 16384.
    bytes[at] = 0xFF;
    bytes[at + 1] = 0x3F;
    bytes[at + 2] = 0;
  }
  // The chunks begin after the 12 bytes of the RIFF header. The walk ends only at an ANMF chunk,
  // so the file must contain one.
  size_t at = 12;
  while (std::string(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at) + 4) != "ANMF") {
    // A chunk has 8 bytes of tag and size, then its data padded to an even length: a size of 11
    // advances by 8 + 12, a size of 10 by 8 + 10.
    at += 8 + ((le32(at + 4) + 1) & ~1u);
  }
  // The frame is copied out first because inserting into bytes may move its storage, which would
  // leave iterators into it dangling.
  const std::vector<uint8_t> frame(bytes.begin() + static_cast<long>(at),
                                   bytes.begin() + static_cast<long>(at + 8 + ((le32(at + 4) + 1) & ~1u)));
  for (int i = 0; i < 14; ++i) bytes.insert(bytes.end(), frame.begin(), frame.end());
  // The RIFF size leaves out its own tag and size field, 8 bytes together. It can only be computed
  // once the frames have been appended.
  const uint32_t riff = static_cast<uint32_t>(bytes.size() - 8);
  for (int i = 0; i < 4; ++i) bytes[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(riff >> (8 * i));
  return bytes;
}

// One canvas is 16384 * 16384 = 268435456 pixels, so 16 frames come to exactly the limit of
// 4294967296 and 17 is the smallest count above it. The small frames are counted at the full
// canvas size.
TEST(ConvertStream, AllFramesOfAWebpPastTheDrawingLimitFailBeforeAnyTarget) {
  TMemoryStream in(ManyFramesOnAHugeCanvas());
  bool asked = false;
  EXPECT_THAT(
      [&] {
        // The callback only records that it was called. The flag staying false shows that the
        // limit is checked before the first target is asked for.
        KindEntryOf(PictureKind::kWebp).frames(PictureKind::kPng, in, {}, [&](int) -> NewTarget* {
          asked = true;
          return nullptr;
        });
      },
      ThrowsMessage<Exception>(StrEq("17 frames of 16384 x 16384 pixels are 4563402752 pixels to draw, more than the "
                                     "limit of 4294967296")));
  EXPECT_FALSE(asked);
}

// libpng and libwebp say nothing while they work: their decoding and
// compressing are told as stages, when stages are asked for.
TEST(ConvertStream, PngAndWebpWorkIsToldAsStages) {
  TempDir dir;
  struct Case {
    PictureKind from, to;
    const char* source;
    std::vector<std::string> stages;
  } cases[] = {
      {PictureKind::kPng,
       PictureKind::kWebp,
       "png/rgb8.png",
       {"start Decoding...", "end Decoding... 100", "start Compressing...", "end Compressing... 100"}},
      {PictureKind::kWebp,
       PictureKind::kPng,
       "webp/lossy.webp",
       {"start Decoding...", "end Decoding... 100", "start Compressing...", "end Compressing... 100"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    // The progress callback is set in both rounds, so the quiet round shows that tellStages alone
    // decides whether these stages are told.
    for (const bool tell : {false, true}) {
      std::vector<std::string> stages;
      ConvertOptions options;
      options.tellStages = tell;
      options.progress = [&](TObject&, TProgressStage stage, uint8_t percent, bool, const TRect&,
                             const std::string& message) {
        // Only starts and ends are recorded; reports in between are ignored, so the test does not
        // depend on how many there are.
        if (stage == psStarting) stages.push_back("start " + message);
        if (stage == psEnding) stages.push_back("end " + message + " " + std::to_string(percent));
      };
      // The index comes from the address of c within cases, so c has to stay a reference; a copy
      // would lie outside the array. The names have no extension, as the kinds are passed to
      // Convert directly.
      const std::string target = (dir / ((tell ? "told-" : "quiet-") + std::to_string(&c - cases))).string();
      Convert(c.from, c.to, TestDataPath(c.source).string(), target, options);
      EXPECT_EQ(stages, tell ? c.stages : std::vector<std::string>{});
    }
  }
}

TEST(ConvertStream, ResizeAppliesBetweenAnyKinds) {
  TempDir dir;
  ConvertOptions half;
  half.resize = ParseResize("50%");
  const std::string out = Convert(PictureKind::kPng, PictureKind::kWebp, TestDataPath("png/rgba8.png").string(),
                                  (dir / "half.webp").string(), half);
  const std::unique_ptr<TBitmap> picture = Load(PictureKind::kWebp, out);
  EXPECT_EQ(picture->Width(), 18);
  EXPECT_EQ(picture->Height(), 14);
  // The WebP is lossy here, so no pixel values are compared; the 32-bit format shows that the
  // opacity channel is still there.
  EXPECT_EQ(picture->PixelFormat(), pf32bit) << "opacity survives the resampling";
}

}  // namespace
