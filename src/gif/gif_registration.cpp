/*
 * Enters the GIF document class in the picture registry for files and clipboard, and keeps two
 * platform answers after asking once.
 */
#include "gif/gif_registration.h"

#include <memory>

#include "gif/gif_image.h"
#include "platform/bitmap.h"
#include "platform/picture.h"

namespace {

std::unique_ptr<TGraphic> NewGIFImage() { return std::make_unique<TGIFImage>(); }

}  // namespace

void RegisterGIFFormat() {
  TPicture::RegisterFileFormat("GIF", "GIF Image", "TGIFImage", &NewGIFImage);
  TPicture::RegisterClipboardFormat(GIFClipboardFormat(), "TGIFImage", &NewGIFImage);
  // The result is dropped; the call makes the display's depth get measured now, at registration.
  PaletteDisplay();
}

void UnregisterGIFFormat() { TPicture::UnregisterGraphicClass("TGIFImage"); }

uint16_t GIFClipboardFormat() {
  static const uint16_t format = RegisterClipboardFormat("GIF Image");
  return format;
}

bool PaletteDisplay() {
  static const bool palette = ScreenBitsPerPixel() * ScreenPlanes() <= 8;
  return palette;
}
