#include "gif/gif_registration.h"

#include <gtest/gtest.h>

#include <memory>

#include "gif/gif_image.h"
#include "platform/picture.h"
#include "platform/stream.h"
#include "support/gif_builder.h"

namespace {

using testing_support::GifBuilder;
using testing_support::TestColorTable;

// The registry leaves a test as it found it: without the GIF format.
class GIFRegistration : public ::testing::Test {
 protected:
  void TearDown() override { UnregisterGIFFormat(); }
};

// What the registry hands out for "gif" is a GIF document that reads a file.
TEST_F(GIFRegistration, TheFormatMakesDocumentsThatLoadGIFs) {
  RegisterGIFFormat();
  const TFileFormat* format = TPicture::FormatForExtension(".Gif");
  ASSERT_NE(format, nullptr);
  EXPECT_EQ(format->description, "GIF Image");
  EXPECT_EQ(format->className, "TGIFImage");
  std::unique_ptr<TGraphic> graphic = format->create();
  ASSERT_NE(dynamic_cast<TGIFImage*>(graphic.get()), nullptr);

  const std::vector<uint8_t> bytes =
      GifBuilder().Header(3, 2, TestColorTable(4)).Image(0, 0, 3, 2, {0, 1, 2, 3, 2, 1}).Trailer().Bytes();
  TBytesStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
  graphic->LoadFromStream(stream);
  EXPECT_EQ(graphic->Width(), 3);
  EXPECT_EQ(graphic->Height(), 2);

  EXPECT_EQ(GIFClipboardFormat(), RegisterClipboardFormat("GIF Image"));
  EXPECT_NE(GIFClipboardFormat(), CF_BITMAP);
  EXPECT_TRUE(TPicture::SupportsClipboardFormat(GIFClipboardFormat()));
}

// Leaving takes every GIF entry, however often it was made, and only those.
TEST_F(GIFRegistration, UnregisteringRemovesTheGIFEntriesOnly) {
  TPicture::RegisterFileFormat("BMP", "Bitmaps", "TBitmap", [] { return std::unique_ptr<TGraphic>(); });
  TPicture::RegisterClipboardFormat(CF_BITMAP, "TBitmap", [] { return std::unique_ptr<TGraphic>(); });
  RegisterGIFFormat();
  RegisterGIFFormat();
  UnregisterGIFFormat();

  EXPECT_EQ(TPicture::FormatForExtension("GIF"), nullptr);
  EXPECT_FALSE(TPicture::SupportsClipboardFormat(GIFClipboardFormat()));
  for (const TFileFormat& format : TPicture::FileFormats()) EXPECT_NE(format.className, "TGIFImage");
  ASSERT_NE(TPicture::FormatForExtension("bmp"), nullptr);
  EXPECT_EQ(TPicture::FormatForExtension("bmp")->className, "TBitmap");
  EXPECT_TRUE(TPicture::SupportsClipboardFormat(CF_BITMAP));
  TPicture::UnregisterGraphicClass("TBitmap");
}

}  // namespace
