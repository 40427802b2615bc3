// The screen as a player shows each frame, checked against ImageMagick's
// coalesced frames on animated files that use every disposal method, and on
// small streams made here for the corners the files miss.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gif/gif_image.h"
#include "platform/bitmap.h"
#include "platform/stream.h"
#include "raster/frame_compose.h"
#include "support/gif_builder.h"
#include "support/peer_tools.h"
#include "support/test_paths.h"

namespace {

using testing_support::CoalescedFrames;
using testing_support::Colors;
using testing_support::CorpusPath;
using testing_support::GifBuilder;

// Every pixel of a 24-bit bitmap as 0xRRGGBB, top row first.
std::vector<uint32_t> Colors24(const TBitmap& bitmap) {
  // ASSERT_* needs a function that returns void, so a wrong layout is only reported here and the
  // loop goes on, still taking three bytes a pixel.
  EXPECT_EQ(bitmap.PixelFormat(), pf24bit);
  std::vector<uint32_t> colors;
  for (int y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* row = bitmap.ScanLine(y);
    for (int x = 0; x < bitmap.Width(); ++x) {
      // A 24-bit row holds blue, green, red in that order, so the bytes 00 00 FF become 0xFF0000.
      colors.push_back(uint32_t{row[3 * x + 2]} << 16 | uint32_t{row[3 * x + 1]} << 8 | row[3 * x]);
    }
  }
  return colors;
}

// The outer index of the result is the frame, the inner one the pixel, counted row by row from the
// top. One composer answers for all frames, in rising order, as a player would ask.
std::vector<std::vector<uint32_t>> ComposeAll(TGIFImage& gif, std::optional<TColor> background) {
  TFrameComposer composer(gif, background);
  std::vector<std::vector<uint32_t>> frames;
  for (int i = 0; i < composer.Count(); ++i) frames.push_back(Colors24(*composer.Compose(i)));
  return frames;
}

TEST(TFrameComposer, FramesMatchImageMagicksCoalescedFrames) {
  // disposal methods: none given (0), leave (1), background (2), previous (3)
  const char* files[] = {
      "gif/pygif/dispose-none.gif",
      "gif/pygif/dispose-keep.gif",
      "gif/pygif/dispose-restore-background.gif",
      "gif/pygif/dispose-restore-previous.gif",
      "gif/pygif/animation.gif",
      "gif/pygif/animation-multi-image.gif",
      "gif/pygif/images-combine.gif",
      "gif/pygif/high-color.gif",
      "gif/pillow/dispose_bgnd.gif",
      "gif/pillow/multiple_comments.gif",
      "gif/pillow/transparent_dispose.gif",
      "gif/pillow/missing_background.gif",
      "gif/pillow/iss634.gif",
      "gif/wuffs/animated-red-blue.gif",
      "gif/wuffs/muybridge.gif",
      "gif/wuffs/artificial-gif/background-color.gif",
      "gif/wuffs/artificial-gif/frame-out-of-bounds.gif",
      "gif/pillow/test_extents.gif",
  };
  for (const char* file : files) {
    SCOPED_TRACE(file);
    const std::string path = CorpusPath(file).string();
    TGIFImage gif;
    gif.LoadFromFile(path);
    // A composed frame is as large as the logical screen, not as its own image, so the other side
    // is asked for that size.
    const auto theirs = CoalescedFrames(path, gif.Header().LogicalWidth, gif.Header().LogicalHeight);
    // The next line dereferences the result, so a failed run has to end the test here; the files
    // after it in the list are then not tried.
    ASSERT_TRUE(theirs);
    // Comparing the nested vectors also compares the number of frames, so a frame too many or too
    // few fails as well.
    EXPECT_EQ(ComposeAll(gif, std::nullopt), *theirs);
  }
}

// A 4 x 1 screen; global table: 0 black, 1 red, 2 green, 3 blue.
GifBuilder Screen4x1() {
  // The builder is returned by value, so each case extends its own stream from the same header.
  GifBuilder gif;
  gif.Header(4, 1, Colors({0x000000, 0xFF0000, 0x00FF00, 0x0000FF}));
  return gif;
}

// Graphic control flags: disposal in bits 2-4, transparency in bit 0.
constexpr uint8_t Disposal(int code, bool transparent = false) {
  // Disposal(2) gives 8, and Disposal(1, true) gives 4 | 1 = 5.
  return static_cast<uint8_t>(code << 2 | (transparent ? 1 : 0));
}

TEST(TFrameComposer, DisposalCornersAndTransparency) {
  // White stands for what a restore to background leaves bare when no background color is given.
  // What no frame has touched yet is expected in black instead, so K and W tell the two apart.
  constexpr uint32_t W = 0xFFFFFF, K = 0x000000, R = 0xFF0000, G = 0x00FF00, B = 0x0000FF;
  struct Case {
    const char* name;
    GifBuilder gif;
    std::vector<std::vector<uint32_t>> frames;
    // False skips only the comparison with ImageMagick at the end of the loop; the composer is
    // still checked against the frames written here.
    bool imageMagickReads = true;
  };
  // A frame's disposal acts when the next one is drawn, so its own expected row still shows it
  // whole. In the 5 x 4 case pixel (x, y) is entry 5y + x: the first frame covers 6 and 7, which
  // turn white for the second. That one paints 7, 8, 12 and 13 green, and restoring to previous
  // brings back white at 7 and black at 8 and 12, before the third puts blue at 13.
  const Case cases[] = {
      {"restore-previous on the first frame brings back the bare screen",
       Screen4x1().GraphicControl(Disposal(3), 0, 0).Image(0, 0, 2, 1, {1, 1}).Image(2, 0, 2, 1, {2, 2}).Trailer(),
       {{R, R, K, K}, {K, K, G, G}}},
      {"restore-previous goes back past a kept frame only to the screen before it",
       Screen4x1()
           .Image(0, 0, 4, 1, {1, 1, 1, 1})
           .GraphicControl(Disposal(3), 0, 0)
           .Image(1, 0, 2, 1, {2, 2})
           .Image(3, 0, 1, 1, {3})
           .Trailer(),
       {{R, R, R, R}, {R, G, G, R}, {R, R, R, B}}},
      {"restore-background clears the frame's rectangle only, to the bare screen, not the background entry",
       Screen4x1()
           .Image(0, 0, 4, 1, {1, 1, 1, 1})
           .GraphicControl(Disposal(2), 0, 0)
           .Image(1, 0, 2, 1, {2, 2})
           .Image(3, 0, 1, 1, {3})
           .Trailer(),
       {{R, R, R, R}, {R, G, G, R}, {R, W, W, B}}},
      {"transparent pixels let the frames below show; undefined disposal codes keep",
       Screen4x1()
           .GraphicControl(Disposal(5), 0, 0)
           .Image(0, 0, 4, 1, {1, 2, 3, 1})
           .GraphicControl(Disposal(1, true), 0, 0)
           .Image(0, 0, 4, 1, {0, 3, 0, 2})
           .Trailer(),
       {{R, G, B, R}, {R, B, B, G}}},
      {"frames on part of the screen: what none covers keeps the starting screen",
       GifBuilder()
           .Header(5, 4, Colors({0x000000, 0xFF0000, 0x00FF00, 0x0000FF}))
           .GraphicControl(Disposal(2), 0, 0)
           .Image(1, 1, 2, 1, {1, 1})
           .GraphicControl(Disposal(3), 0, 0)
           .Image(2, 1, 2, 2, {2, 2, 2, 2})
           .Image(3, 2, 1, 1, {3})
           .Trailer(),
       {{K, K, K, K, K, K, R, R, K, K, K, K, K, K, K, K, K, K, K, K},
        {K, K, K, K, K, K, W, G, G, K, K, K, G, G, K, K, K, K, K, K},
        {K, K, K, K, K, K, W, W, K, K, K, K, K, B, K, K, K, K, K, K}}},
      {"indexes past the table are black (ImageMagick refuses them)",
       GifBuilder()
           .Header(2, 1, Colors({0xFF0000, 0x00FF00}))
           .Image(0, 0, 2, 1, {1, 1})
           .Image(1, 0, 1, 1, {3}, {}, false, 2)
           .Trailer(),
       {{G, G}, {G, K}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBytesStream stream(c.gif.Bytes().data(), static_cast<int64_t>(c.gif.Size()));
    TGIFImage gif;
    gif.LoadFromStream(stream);
    EXPECT_EQ(ComposeAll(gif, std::nullopt), c.frames);
    // A band at a time, the rows are those of the whole bitmap.
    TFrameComposer composer(gif, std::nullopt);
    // The rows are asked of the same composer that has just made the whole bitmap, so the two
    // kinds of call are mixed for each frame.
    const int width = gif.Header().LogicalWidth;
    for (int i = 0; i < composer.Count(); ++i) {
      const std::unique_ptr<TBitmap> whole = composer.Compose(i);
      for (int y = 0; y < gif.Header().LogicalHeight; ++y) {
        std::vector<uint8_t> row(size_t{3} * static_cast<size_t>(width));
        composer.ComposeRows(i, y, 1, row.data(), row.size());
        // The length comes from the row buffer, which has no padding, while a scan line may be
        // filled up to whole 32-bit words. At 5 pixels, 15 bytes are compared and the 16th is left
        // out.
        EXPECT_TRUE(std::equal(row.begin(), row.end(), whole->ScanLine(y))) << "frame " << i << " row " << y;
      }
      // The screen's values show as the bitmap does, what is bare in white.
      std::vector<uint32_t> shown;
      // Zero means bare. A black pixel must therefore carry something above its low 24 bits, or it
      // would turn up white here; the mask takes that off again before comparing.
      for (const uint32_t value : composer.ComposeScreen(i)) shown.push_back(value ? value & 0xFFFFFF : W);
      EXPECT_EQ(shown, c.frames[static_cast<size_t>(i)]);
    }
    // The peer tool reads from a path, so the stream goes to disk. The directory belongs to this
    // round of the loop, which lets each case use the same file name.
    testing_support::TempDir dir;
    testing_support::WriteFileBytes(dir / "case.gif", c.gif.Bytes());
    if (!c.imageMagickReads) continue;
    const auto theirs =
        CoalescedFrames((dir / "case.gif").string(), gif.Header().LogicalWidth, gif.Header().LogicalHeight);
    ASSERT_TRUE(theirs);
    // This checks the expectations written above, not the composer, which was already held against
    // them. A failure here means the table of cases is in doubt.
    EXPECT_EQ(*theirs, c.frames) << "ImageMagick sees it otherwise";
  }
}

TEST(TFrameComposer, ItemsWithoutPictureAreNoFramesAndFramesMayBeAskedAgain) {
  const GifBuilder stream = Screen4x1()
                                .Image(0, 0, 4, 1, {1, 1, 1, 1})
                                .GraphicControl(Disposal(2), 0, 0)
                                .Image(0, 0, 2, 1, {2, 2})
                                .Image(2, 0, 2, 1, {3, 3})
                                .Comment({"after the last frame"})
                                .Trailer();
  TBytesStream bytes(stream.Bytes().data(), static_cast<int64_t>(stream.Size()));
  TGIFImage gif;
  gif.LoadFromStream(bytes);
  // A TColor has red in its low byte, so this background is red, not blue as the same digits would
  // be in the 0xRRGGBB values below.
  TFrameComposer composer(gif, 0x0000FF);
  // The three images count; the control extension and the comment do not.
  ASSERT_EQ(composer.Count(), 3);
  // The last frame is asked for first, then the one before it, then the last again. Going back
  // must not show what the later frame drew or cleared, and the repeat must give the same pixels.
  const auto third = Colors24(*composer.Compose(2));
  EXPECT_EQ(Colors24(*composer.Compose(1)), (std::vector<uint32_t>{0x00FF00, 0x00FF00, 0xFF0000, 0xFF0000}));
  EXPECT_EQ(Colors24(*composer.Compose(2)), third);
  // The second frame's rectangle was restored to the background, so the left half is the red
  // passed to the composer and not the green drawn there.
  EXPECT_EQ(third, (std::vector<uint32_t>{0xFF0000, 0xFF0000, 0x0000FF, 0x0000FF}));
}

}  // namespace
