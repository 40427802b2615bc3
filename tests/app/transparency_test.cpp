// Pictures with opacity into targets without it (composed over the
// background) and into GIFs (wholly transparent pixels keyed).
#include "app/transparency.h"

#include <gtest/gtest.h>

#include <vector>

#include "gif/gif_image.h"
#include "platform/bitmap.h"
#include "support/peer_tools.h"
#include "support/test_paths.h"

namespace {

using testing_support::PeerRgba;
using testing_support::TempDir;

struct Pixel {
  uint8_t red, green, blue, opacity;
};

// A one-row pf32bit picture with opacity.
std::unique_ptr<TBitmap> Row(const std::vector<Pixel>& pixels) {
  const int width = static_cast<int>(pixels.size());
  // At 32 bits a pixel fills four bytes, so the row needs no padding and pixel i starts at 4 * i,
  // blue first.
  std::vector<uint8_t> rows(BytesPerScanline(width, 32));
  for (size_t i = 0; i < pixels.size(); ++i) {
    rows[4 * i] = pixels[i].blue;
    rows[4 * i + 1] = pixels[i].green;
    rows[4 * i + 2] = pixels[i].red;
    rows[4 * i + 3] = pixels[i].opacity;
  }
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->Reset(width, 1, pf32bit, std::move(rows), {}, bmDIB);
  // Marks the fourth byte as opacity; a test below sets afIgnored instead, and its picture then
  // counts as one without opacity.
  bitmap->AlphaFormat = afDefined;
  return bitmap;
}

TEST(ComposedOver, MixesEachPixelWithTheBackgroundByItsOpacity) {
  const std::unique_ptr<TBitmap> composed =
      ComposedOver(Row({{200, 100, 0, 255}, {200, 100, 0, 0}, {200, 100, 0, 128}, {0, 0, 0, 1}}), RGB(0, 50, 255));
  ASSERT_EQ(composed->PixelFormat(), pf24bit);
  EXPECT_EQ(composed->PixelColor(0, 0), RGB(200, 100, 0));
  EXPECT_EQ(composed->PixelColor(1, 0), RGB(0, 50, 255));
  // (200 * 128 + 0 * 127 + 127) / 255 = 100, (100 * 128 + 50 * 127 + 127) / 255 = 75, (0 + 255 * 127 + 127) / 255 =
  // 127.
  EXPECT_EQ(composed->PixelColor(2, 0), RGB(100, 75, 127));
  // Opacity 1 still counts: blue is (0 * 1 + 255 * 254 + 127) / 255 = 254, one less than the
  // background, while green, (50 * 254 + 127) / 255, rounds back to 50.
  EXPECT_EQ(composed->PixelColor(3, 0), RGB(0, 50, 254));
}

TEST(ComposedOver, PicturesWithoutOpacityStayAsTheyAre) {
  std::unique_ptr<TBitmap> spare = Row({{1, 2, 3, 0}});
  spare->AlphaFormat = afIgnored;
  // Taken before the move, which leaves spare empty. The same address afterwards means the bitmap
  // itself came back and no copy, although its pixel has a fourth byte of 0.
  const TBitmap* address = spare.get();
  EXPECT_EQ(ComposedOver(std::move(spare), clWhite).get(), address);
}

TEST(KeyedForGif, WhollyTransparentPixelsTakeAnUnusedColorThatBecomesTheGifsTransparentIndex) {
  // Black is used, so the key is the next color up: red 1.
  const std::unique_ptr<TBitmap> keyed =
      KeyedForGif(Row({{0, 0, 0, 255}, {9, 9, 9, 0}, {255, 0, 0, 128}, {0, 0, 255, 255}, {9, 9, 9, 0}}), clWhite);
  ASSERT_EQ(keyed->PixelFormat(), pf24bit);
  EXPECT_TRUE(keyed->Transparent);
  EXPECT_EQ(keyed->TransparentColor(), RGB(1, 0, 0));
  EXPECT_EQ(keyed->PixelColor(1, 0), RGB(1, 0, 0));
  EXPECT_EQ(keyed->PixelColor(2, 0), RGB(255, 127, 127));  // half red over white

  TGIFImage gif;
  gif.ReductionMethod = prKeep;
  auto copy = std::make_unique<TBitmap>();
  // TakeBitmap is given ownership, so it gets a copy and keyed stays whole.
  copy->Assign(keyed.get());
  gif.TakeBitmap(std::move(copy));
  TempDir dir;
  gif.SaveToFile((dir / "keyed.gif").string());
  const auto rgba = PeerRgba((dir / "keyed.gif").string());
  ASSERT_TRUE(rgba);
  const std::vector<uint8_t> expected = {0, 0, 0, 255, 0, 0, 0, 0, 255, 127, 127, 255, 0, 0, 255, 255, 0, 0, 0, 0};
  ASSERT_EQ(rgba->size(), expected.size());
  for (size_t i = 0; i < expected.size(); i += 4) {
    SCOPED_TRACE(i / 4);
    EXPECT_EQ((*rgba)[i + 3], expected[i + 3]);
    // A transparent pixel has no color to hold to, so its three color bytes are compared with
    // nothing; the zeros in expected just fill the place.
    if (expected[i + 3] != 0) {
      EXPECT_EQ(
          std::vector<uint8_t>(rgba->begin() + static_cast<long>(i), rgba->begin() + static_cast<long>(i) + 3),
          std::vector<uint8_t>(expected.begin() + static_cast<long>(i), expected.begin() + static_cast<long>(i) + 3));
    }
  }
}

TEST(KeyedForGif, WithoutAWhollyTransparentPixelThePictureIsOnlyComposed) {
  // Opacity 1 is not wholly transparent, so no key is needed. White over black at 1 gives (255 * 1
  // + 0 * 254 + 127) / 255 = 1 in each channel.
  const std::unique_ptr<TBitmap> keyed = KeyedForGif(Row({{0, 0, 0, 255}, {255, 255, 255, 1}}), clBlack);
  EXPECT_FALSE(keyed->Transparent);
  EXPECT_EQ(keyed->PixelColor(1, 0), RGB(1, 1, 1));
}

}  // namespace
