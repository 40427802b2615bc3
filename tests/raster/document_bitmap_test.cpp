// The document and the platform's other graphics: its bitmap (the first
// frame on the logical screen), what a bitmap takes from it, taking a
// picture, adding frames from graphics, and the clipboard.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gif/gif_image.h"
#include "gif/gif_registration.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/jpeg.h"
#include "platform/picture.h"
#include "platform/stream.h"
#include "support/bmp_fixtures.h"
#include "support/gif_builder.h"

namespace {

using ::testing::ElementsAre;
using ::testing::StrEq;
using ::testing::ThrowsMessage;
using testing_support::Colors;
using testing_support::GifBuilder;
using testing_support::MakeBmp24;
using testing_support::MakeBmp8;

// Builds a document from GIF bytes through a stream that lives only inside this function. The
// tests ask for bitmaps after the return, so a loaded document has to work without its stream.
// Errors raised while loading pass to the caller.
std::unique_ptr<TGIFImage> Load(const std::vector<uint8_t>& bytes) {
  auto gif = std::make_unique<TGIFImage>();
  TMemoryStream stream(bytes);
  gif->LoadFromStream(stream);
  return gif;
}

// One frame covering a 3 x 2 screen: "RGB" over "WBG".
std::unique_ptr<TGIFImage> LoadCovering() {
  return Load(GifBuilder()
                  .Header(3, 2, Colors({0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}))
                  .Image(0, 0, 3, 2, {0, 1, 2, 3, 2, 1})
                  .Trailer()
                  .Bytes());
}

// The BMP counterpart of Load. An empty byte vector is allowed too: it gives a bitmap without an
// image, which the test of a first frame without pixels builds on.
std::unique_ptr<TBitmap> FromBmp(const std::vector<uint8_t>& bytes) {
  auto bitmap = std::make_unique<TBitmap>();
  TMemoryStream stream(bytes);
  bitmap->LoadFromStream(stream);
  return bitmap;
}

// The bitmap as letters, one per pixel: 'W' white, 'R', 'G', 'B', 'K'
// black, '?' anything else.
std::vector<std::string> Picture(const TBitmap& bitmap) {
  // Rows come top to bottom and compare colors, not indexes or formats, so an 8-bit and a 32-bit
  // bitmap with the same look give the same strings. A color that is slightly off shows as '?' and
  // fails the comparison.
  std::vector<std::string> rows;
  for (int y = 0; y < bitmap.Height(); ++y) {
    std::string row;
    for (int x = 0; x < bitmap.Width(); ++x) {
      switch (bitmap.PixelColor(x, y)) {
        case clWhite: row += 'W'; break;
        case RGB(255, 0, 0): row += 'R'; break;
        case RGB(0, 255, 0): row += 'G'; break;
        case RGB(0, 0, 255): row += 'B'; break;
        case clBlack: row += 'K'; break;
        default: row += '?'; break;
      }
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(TGIFImage, ADocumentWithoutFramesHasNoBitmapAndEmptiesOne) {
  TGIFImage gif;
  EXPECT_EQ(gif.DocumentBitmap(), nullptr);
  TBitmap bitmap;
  // The bitmap gets a size first, so that being empty afterwards shows that the assignment cleared
  // it and not that it was never filled.
  bitmap.SetSize(3, 3);
  bitmap.Assign(&gif);
  EXPECT_TRUE(bitmap.Empty());
  // A header without frames, too.
  auto headerOnly = Load(GifBuilder().Header(4, 4, Colors({0, 0xFFFFFF})).Trailer().Bytes());
  EXPECT_EQ(headerOnly->DocumentBitmap(), nullptr);
}

TEST(TGIFImage, AFrameCoveringTheScreenGivesItsRendering) {
  auto gif = LoadCovering();
  TGIFSubImage& frame = gif->Frames().ItemAt(0);
  int changes = 0;
  gif->OnChange = [&](TObject&) { ++changes; };
  TBitmap* screen = gif->DocumentBitmap();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(changes, 1);  // the bitmap took its picture, as when it draws the screen
  // Asking twice gives the same object and raises no second change: the document keeps the bitmap
  // it built until something makes it build another.
  EXPECT_EQ(gif->DocumentBitmap(), screen);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(screen->PixelFormat(), pf8bit);
  // The GIF's table has four colors, but the rendering's table is padded to the full 256 of an
  // 8-bit bitmap.
  EXPECT_EQ(screen->ColorTable().size(), 256u);
  EXPECT_THAT(Picture(*screen), ElementsAre("RGB", "WBG"));
  // A rendering made for the screen is the screen's: the frame keeps none
  // and renders an equal one when asked.
  EXPECT_EQ(frame.CachedBitmap(), nullptr);
  // This call makes the frame cache its own rendering, which sets up the second half of the test:
  // the same question again, but with a cached bitmap in the frame.
  const TBitmap* rendered = frame.RenderBitmap();
  ASSERT_NE(rendered, nullptr);
  EXPECT_NE(rendered, screen);
  EXPECT_EQ(screen->ColorTable(), rendered->ColorTable());
  // Compares indexes rather than colors on the lower row, whose pixels are 3, 2, 1, so a rendering
  // that only looked alike through a reordered table would fail.
  for (int x = 0; x < 3; ++x) EXPECT_EQ(screen->PixelIndex(x, 1), rendered->PixelIndex(x, 1));
  // One the frame holds already stays with it; the screen gets a copy.
  gif->ReleaseScreenBitmap();
  // After the release the pointer in screen is not used again; the document has to build its
  // bitmap anew, now from a frame that already holds a rendering.
  TBitmap* again = gif->DocumentBitmap();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(frame.CachedBitmap(), rendered);
  EXPECT_NE(again, rendered);
  EXPECT_THAT(Picture(*again), ElementsAre("RGB", "WBG"));

  TBitmap bitmap;
  bitmap.Assign(gif.get());
  EXPECT_EQ(bitmap.PixelFormat(), pf8bit);
  EXPECT_THAT(Picture(bitmap), ElementsAre("RGB", "WBG"));
}

TEST(TGIFImage, ASmallerFirstFrameLandsAtItsPlaceOnAWhiteScreen) {
  // 4 x 3 at (2, 1) on a 7 x 5 screen, with a global table.
  std::vector<uint8_t> pixels(12, 0);
  // In a frame 4 wide, pixel 5 is column 1 of row 1. With the frame at (2, 1) that is screen
  // column 3, row 2, the single 'B' in the expected picture.
  pixels[5] = 1;
  auto gif = Load(GifBuilder()
                      .Header(7, 5, Colors({0xFF0000, 0x0000FF}))
                      .Image(2, 1, 4, 3, pixels)
                      .Image(0, 0, 7, 5, std::vector<uint8_t>(35, 1))
                      .Trailer()
                      .Bytes());
  // The second image covers the whole screen in blue, so any trace of it in the bitmap would show
  // at once in the white border.
  TBitmap* screen = gif->DocumentBitmap();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->PixelFormat(), pfDevice);
  EXPECT_EQ(screen->BitsPerPixel(), 32);
  EXPECT_THAT(Picture(*screen), ElementsAre("WWWWWWW", "WWRRRRW", "WWRBRRW", "WWRRRRW", "WWWWWWW"));
  // It carries the document's palette, which a BMP writes as its table.
  ASSERT_NE(screen->Palette(), nullptr);
  // The count is that of the global table's two colors, not padded to 256 as in the rendering of a
  // covering frame.
  EXPECT_EQ(GetPaletteEntryCount(screen->Palette()), 2u);
}

TEST(TGIFImage, TakenBitmapIsTheDocumentsOwnAndTheDocumentMakesItAgain) {
  // Covering the screen, and smaller than it.
  auto covering = LoadCovering();
  auto smaller =
      Load(GifBuilder().Header(3, 2, Colors({0xFF0000, 0x0000FF})).Image(1, 0, 2, 1, {1, 0}).Trailer().Bytes());
  // The two documents take different ways to their bitmap, an 8-bit rendering of the frame and a
  // 32-bit screen, and handing over has to behave alike for both.
  for (TGIFImage* gif : {covering.get(), smaller.get()}) {
    const TBitmap* built = gif->DocumentBitmap();
    ASSERT_NE(built, nullptr);
    const std::vector<std::string> picture = Picture(*built);
    int changes = 0;
    gif->OnChange = [&](TObject&) { ++changes; };
    std::unique_ptr<TBitmap> taken = gif->TakeDocumentBitmap();
    // The very object built before is handed over, not a copy, so the caller now owns what the
    // document was holding.
    ASSERT_EQ(taken.get(), built);
    EXPECT_EQ(Picture(*taken), picture);
    // The taken bitmap tells the document nothing.
    taken->SetPixelColor(0, 0, clBlack);
    // The handler was set before the bitmap was taken, so the zero covers both the taking and the
    // black pixel drawn afterwards.
    EXPECT_EQ(changes, 0);
    // The taken bitmap is still alive here, so a different address proves a new object. Its
    // picture lacks the black pixel, which shows that drawing on the taken bitmap did not reach
    // the frame's own pixels.
    TBitmap* again = gif->DocumentBitmap();
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, taken.get());
    EXPECT_EQ(Picture(*again), picture);
  }
  TGIFImage empty;
  EXPECT_EQ(empty.TakeDocumentBitmap(), nullptr);
}

TEST(TGIFImage, LastBitmapIsTheDocumentsBitmapAndLeavesTheDocumentEmpty) {
  const auto colors = Colors({0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF});
  struct Case {
    const char* name;
    std::vector<uint8_t> gif;
  };
  // BMP rows are padded to multiples of four bytes. A frame 4 wide fills its rows exactly, while
  // one 3 wide needs a padding byte per row. The local table has no global one to fall back on,
  // and the smaller frame goes through the 32-bit screen.
  const Case cases[] = {
      // Rows of whole words: the frame's pixels become the bitmap's rows.
      {"4 wide", GifBuilder().Header(4, 2, colors).Image(0, 0, 4, 2, {0, 1, 2, 3, 3, 2, 1, 0}).Trailer().Bytes()},
      {"3 wide", GifBuilder().Header(3, 2, colors).Image(0, 0, 3, 2, {0, 1, 2, 3, 2, 1}).Trailer().Bytes()},
      {"local table",
       GifBuilder().Header(4, 1).Image(0, 0, 4, 1, {1, 0, 1, 0}, Colors({0x0000FF, 0xFF0000})).Trailer().Bytes()},
      {"smaller frame", GifBuilder().Header(5, 2, colors).Image(1, 0, 4, 1, {0, 1, 2, 3}).Trailer().Bytes()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The expected bitmap comes from a second document loaded from the same bytes, because taking
    // the last bitmap empties the document it is taken from.
    auto reference = Load(c.gif);
    TBitmap* expected = reference->DocumentBitmap();
    ASSERT_NE(expected, nullptr);
    auto gif = Load(c.gif);
    std::unique_ptr<TBitmap> last = gif->TakeLastDocumentBitmap();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->PixelFormat(), expected->PixelFormat());
    EXPECT_EQ(last->ColorTable(), expected->ColorTable());
    EXPECT_EQ(Picture(*last), Picture(*expected));
    // The saved bytes must match as well, which covers what the letters cannot show, such as the
    // row padding and the header fields.
    TMemoryStream ours, theirs;
    last->SaveToStream(ours);
    expected->SaveToStream(theirs);
    EXPECT_EQ(ours.Bytes(), theirs.Bytes());
    // Empty, and counting no pixels: a frame of the most a document holds fits.
    EXPECT_EQ(gif->Frames().ItemCount(), 0);
    EXPECT_EQ(gif->Frames().HeldPixels(), 0);
    EXPECT_EQ(gif->Width(), 0);
  }
  TGIFImage empty;
  EXPECT_EQ(empty.TakeLastDocumentBitmap(), nullptr);
  // Without colors anywhere it fails as the document's bitmap does, and the
  // document is empty all the same.
  auto colorless = Load(GifBuilder().Header(2, 1).Image(0, 0, 2, 1, {0, 1}).Trailer().Bytes());
  EXPECT_THAT([&] { colorless->TakeLastDocumentBitmap(); },
              ThrowsMessage<GIFException>(StrEq("No global or local color table defined")));
  EXPECT_EQ(colorless->Frames().ItemCount(), 0);
}

TEST(TGIFImage, OnlyTheFirstFrameCounts) {
  auto gif = Load(GifBuilder()
                      .Header(2, 1, Colors({0xFF0000, 0x00FF00}))
                      .Loop(0)
                      .GraphicControl(0x04, 10, 0)
                      .Image(0, 0, 2, 1, {0, 1})
                      .GraphicControl(0x04, 10, 0)
                      .Image(0, 0, 2, 1, {1, 1})
                      .GraphicControl(0x04, 10, 0)
                      .Image(0, 0, 1, 1, {0})
                      .Trailer()
                      .Bytes());
  ASSERT_EQ(gif->Frames().ItemCount(), 3);
  TBitmap bitmap;
  bitmap.Assign(gif.get());
  EXPECT_THAT(Picture(bitmap), ElementsAre("RG"));
}

TEST(TGIFImage, TransparencyAndTheBackgroundPlayNoPart) {
  // Index 1 is transparent and the background is index 2: the bitmap shows
  // index 1's color, and white outside the frame.
  auto gif = Load(GifBuilder()
                      .Header(3, 1, Colors({0xFF0000, 0x00FF00, 0x0000FF, 0}), 2)
                      .GraphicControl(0x01, 0, 1)
                      .Image(0, 0, 2, 1, {0, 1})
                      .Trailer()
                      .Bytes());
  TBitmap bitmap;
  bitmap.Assign(gif.get());
  // Column 0 is index 0, red. Column 1 is index 1, shown green although it is marked transparent.
  // Column 2 lies outside the frame, which is 2 wide, and is white instead of the blue background.
  EXPECT_THAT(Picture(bitmap), ElementsAre("RGW"));
}

TEST(TGIFImage, NoColorTableAnywhereFailsWhenTheBitmapIsAsked) {
  // A screen 2 wide is covered by the frame and one 3 wide is not, so both ways of building the
  // bitmap are tried. Loading succeeds in either case; the error comes only when colors are
  // needed.
  for (uint16_t screenWidth : {2, 3}) {
    SCOPED_TRACE(screenWidth);
    auto gif = Load(GifBuilder().Header(screenWidth, 1).Image(0, 0, 2, 1, {0, 1}, {}, false, 2).Trailer().Bytes());
    TBitmap bitmap;
    EXPECT_THAT([&] { bitmap.Assign(gif.get()); },
                ThrowsMessage<GIFException>(StrEq("No global or local color table defined")));
    EXPECT_TRUE(bitmap.Empty());
  }
}

TEST(TGIFImage, AFirstFrameWithoutPixelsGivesAnEmptyBitmap) {
  // The document holds one frame that holds no image.
  auto empty = FromBmp({});
  TGIFImage gif;
  gif.Assign(empty.get());
  ASSERT_EQ(gif.Frames().ItemCount(), 1);
  // A frame without an image still gives a bitmap object, only an empty one. A null pointer is
  // kept for a document that has no frames at all.
  TBitmap* screen = gif.DocumentBitmap();
  ASSERT_NE(screen, nullptr);
  EXPECT_TRUE(screen->Empty());
}

TEST(TGIFImage, AssignsItsBitmapToBitmapsOnly) {
  auto gif = Load(GifBuilder().Header(1, 1, Colors({0, 0xFFFFFF})).Image(0, 0, 1, 1, {1}).Trailer().Bytes());
  TJPEGImage jpeg;
  EXPECT_THAT([&] { gif->CopyInto(jpeg); },
              ThrowsMessage<EConvertError>(StrEq("Cannot assign a TGIFImage to a TJPEGImage")));
}

TEST(TGIFImage, TakesABitmapAsOneFrameOnAScreenOfItsSize) {
  std::vector<uint32_t> colors(320 * 200);
  // The multiplier is odd, so the low 24 bits differ for each of the 64,000 pixels. That is far
  // more colors than a GIF table can hold, which forces a color reduction.
  for (size_t i = 0; i < colors.size(); ++i) colors[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
  auto bitmap = FromBmp(MakeBmp24(320, 200, colors));
  TGIFImage gif;
  bool changed = false;
  gif.OnChange = [&](TObject&) { changed = true; };
  gif.Assign(bitmap.get());
  EXPECT_TRUE(changed);
  ASSERT_EQ(gif.Frames().ItemCount(), 1);
  const TGIFSubImage& frame = gif.Frames().ItemAt(0);
  EXPECT_EQ(frame.BoundsRect(), (TRect{0, 0, 320, 200}));
  EXPECT_EQ(gif.Width(), 320);
  EXPECT_EQ(gif.Height(), 200);
  // The reduced colors go into the frame's local table and the global one stays empty. A single
  // picture without extensions needs no more than the older GIF version.
  EXPECT_EQ(frame.LocalColors().EntryCount(), 256);
  EXPECT_EQ(gif.Header().GlobalTable().EntryCount(), 0);
  EXPECT_EQ(gif.RequiredVersion(), fr87a);

  // A second picture replaces the first.
  auto small = FromBmp(MakeBmp8(2, 2, {0xFF0000, 0x00FF00}, {0, 1, 1, 0}));
  // The size and the table both have to shrink, from 320 wide and 256 colors to 2 and 2, so
  // nothing of the first picture may linger.
  gif.Assign(small.get());
  ASSERT_EQ(gif.Frames().ItemCount(), 1);
  EXPECT_EQ(gif.Width(), 2);
  EXPECT_EQ(gif.Frames().ItemAt(0).LocalColors().EntryCount(), 2);
}

TEST(TGIFImage, TakesAJpegPictureThroughItsBitmap) {
  auto source = FromBmp(MakeBmp24(16, 8, std::vector<uint32_t>(128, 0x3366CC)));
  TJPEGImage jpeg;
  jpeg.Assign(source.get());
  TMemoryStream compressed;
  jpeg.SaveToStream(compressed);
  TJPEGImage loaded;
  // Saving left the stream at its end; without going back to the start the reader would find no
  // data.
  compressed.SetPosition(0);
  loaded.LoadFromStream(compressed);
  TGIFImage gif;
  gif.Assign(&loaded);
  ASSERT_EQ(gif.Frames().ItemCount(), 1);
  // Only the bounds are checked, since JPEG is lossy and the exact color need not survive.
  EXPECT_EQ(gif.Frames().ItemAt(0).BoundsRect(), (TRect{0, 0, 16, 8}));
}

TEST(TGIFImage, AFailedPictureLeavesNoFrame) {
  std::vector<uint32_t> colors;
  // The values 0 to 299 are 300 different colors, more than the 256 a table holds. With prKeep
  // they are not reduced, so the table overflows.
  for (uint32_t i = 0; i < 300; ++i) colors.push_back(i);
  auto bitmap = FromBmp(MakeBmp24(300, 1, colors));
  TGIFImage gif;
  gif.ReductionMethod = prKeep;
  EXPECT_THAT([&] { gif.Assign(bitmap.get()); }, ThrowsMessage<GIFException>(StrEq("Color table overflow")));
  EXPECT_TRUE(gif.Empty());
}

TEST(TGIFImage, WhatNoFrameCanTakeFailsAsAConversion) {
  TGIFImage other;
  TGIFImage gif;
  // The document gets a frame first, so that the final check shows a refused source also clears
  // what was there before. The temporary bitmap is gone after this statement, and the document
  // must not depend on it.
  gif.Assign(FromBmp(MakeBmp8(1, 1, {0}, {0})).get());
  EXPECT_THAT([&] { gif.Assign(&other.Header()); },
              ThrowsMessage<EConvertError>(StrEq("Cannot assign a TGIFHeader to a TGIFImage")));
  EXPECT_TRUE(gif.Empty());
}

TEST(TGIFImage, AddFrameMakesAFrameOfAGraphic) {
  TGIFImage gif;
  auto first = FromBmp(MakeBmp8(2, 1, {0xFF0000, 0x00FF00}, {0, 1}));
  auto second = FromBmp(MakeBmp8(1, 1, {0x0000FF}, {0}));
  EXPECT_EQ(gif.AddFrame(*first), 0);
  // The bitmap is built before the second frame is added, so the later assignment runs against a
  // document that had already made one. The pointer is not used after the addition.
  TBitmap* screen = gif.DocumentBitmap();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(gif.AddFrame(*second), 1);
  EXPECT_EQ(gif.Frames().ItemAt(1).BoundsRect(), (TRect{0, 0, 1, 1}));
  // The document's bitmap is made again.
  TBitmap bitmap;
  bitmap.Assign(&gif);
  EXPECT_THAT(Picture(bitmap), ElementsAre("RG"));

  std::vector<uint32_t> colors;
  for (uint32_t i = 0; i < 300; ++i) colors.push_back(i);
  auto tooMany = FromBmp(MakeBmp24(300, 1, colors));
  gif.ReductionMethod = prKeep;
  // Unlike a failed Assign, which leaves the document empty, a failed AddFrame removes only its
  // own frame: the two earlier ones stay.
  EXPECT_THAT([&] { gif.AddFrame(*tooMany); }, ThrowsMessage<GIFException>(StrEq("Color table overflow")));
  EXPECT_EQ(gif.Frames().ItemCount(), 2);
}

class TGIFImageClipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clipboard is one shared instance, so each test starts by registering the format and
    // dropping whatever an earlier test left behind.
    RegisterGIFFormat();
    TClipboard::Instance().Clear();
  }
  void TearDown() override {
    // The refusal flag also lives in the shared instance. It is reset here and not in the test
    // that sets it, so a test that stops early cannot make later ones fail.
    TClipboard::Instance().refuseData = false;
    TClipboard::Instance().Clear();
    UnregisterGIFFormat();
  }
};

TEST_F(TGIFImageClipboard, SavesABitmapAndTheGifStream) {
  auto gif = Load(GifBuilder().Header(2, 1, Colors({0xFF0000, 0x00FF00})).Image(0, 0, 2, 1, {1, 0}).Trailer().Bytes());
  uint16_t format = 0;
  std::vector<uint8_t> data;
  HPALETTE palette = nullptr;
  gif->SaveToClipboardFormat(format, data, palette);
  EXPECT_EQ(format, CF_BITMAP);
  // The caller owns the returned palette. The handle takes it before the first assertion that can
  // leave the test, so it is released on every way out.
  PaletteHandle owned(palette);
  ASSERT_NE(palette, nullptr);
  // The palette has to be a copy: if it were the bitmap's own, both the handle here and the
  // document's bitmap would release it.
  EXPECT_NE(palette, gif->DocumentBitmap()->Palette());
  EXPECT_THAT(Picture(*FromBmp(data)), ElementsAre("GR"));
  // The GIF itself is not returned through the arguments. Saving puts it on the clipboard
  // directly, as the same bytes SaveToStream writes.
  const std::vector<uint8_t>* stored = TClipboard::Instance().Data(GIFClipboardFormat());
  ASSERT_NE(stored, nullptr);
  TMemoryStream saved;
  gif->SaveToStream(saved);
  EXPECT_EQ(*stored, saved.Bytes());

  // Both formats read back.
  TGIFImage fromGif;
  // No data is passed for the GIF format, so the document fetches it from the clipboard, which
  // must still hold what was saved above. The bitmap format below reads the bytes it is given.
  fromGif.LoadFromClipboardFormat(GIFClipboardFormat(), nullptr);
  EXPECT_EQ(fromGif.Frames().ItemCount(), 1);
  TGIFImage fromBitmap;
  fromBitmap.LoadFromClipboardFormat(CF_BITMAP, &data);
  ASSERT_EQ(fromBitmap.Frames().ItemCount(), 1);
  TBitmap back;
  back.Assign(&fromBitmap);
  EXPECT_THAT(Picture(back), ElementsAre("GR"));
}

TEST_F(TGIFImageClipboard, FailuresAndAnEmptyDocument) {
  TGIFImage empty;
  uint16_t format = 0;
  std::vector<uint8_t> data;
  HPALETTE palette = nullptr;
  empty.SaveToClipboardFormat(format, data, palette);
  // With nothing to save, the format stays 0 and the clipboard is left without a GIF, and no error
  // is raised.
  EXPECT_EQ(format, 0);
  EXPECT_FALSE(TClipboard::Instance().HasFormat(GIFClipboardFormat()));

  const std::vector<uint8_t> text = {'h', 'i'};
  EXPECT_THAT([&] { empty.LoadFromClipboardFormat(1, &text); },
              ThrowsMessage<GIFException>(StrEq("Unsupported clipboard format")));

  auto gif = Load(GifBuilder().Header(1, 1, Colors({0, 0xFFFFFF})).Image(0, 0, 1, 1, {1}).Trailer().Bytes());
  // Makes the clipboard turn data away, so that storing the GIF fails and the document has to
  // report it as its own exception.
  TClipboard::Instance().refuseData = true;
  EXPECT_THAT([&] { gif->SaveToClipboardFormat(format, data, palette); },
              ThrowsMessage<GIFException>(StrEq("Failed to store GIF on clipboard")));
  // Takes over whatever palette the failed call left in the variable, so the error path does not
  // leak it.
  PaletteHandle owned(palette);
}

}  // namespace
