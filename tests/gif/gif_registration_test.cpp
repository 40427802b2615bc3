#include "gif/gif_registration.h"

#include <gtest/gtest.h>

#include <memory>

#include "gif/gif_image.h"
#include "platform/picture.h"

namespace {

TEST(GIFRegistration, RegistersTheFileAndClipboardFormats) {
  RegisterGIFFormat();
  const TFileFormat* format = TPicture::FormatForExtension("gif");
  ASSERT_NE(format, nullptr);
  EXPECT_EQ(format->description, "GIF Image");
  EXPECT_EQ(format->className, "TGIFImage");
  std::unique_ptr<TGraphic> graphic = format->create();
  EXPECT_NE(dynamic_cast<TGIFImage*>(graphic.get()), nullptr);
  EXPECT_EQ(GIFClipboardFormat(), RegisterClipboardFormat("GIF Image"));
  EXPECT_TRUE(TPicture::SupportsClipboardFormat(GIFClipboardFormat()));
  EXPECT_FALSE(PaletteDisplay()) << "the screen here is true color";

  UnregisterGIFFormat();
  EXPECT_EQ(TPicture::FormatForExtension("GIF"), nullptr);
  EXPECT_FALSE(TPicture::SupportsClipboardFormat(GIFClipboardFormat()));
}

}  // namespace
