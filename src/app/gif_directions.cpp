#include "app/gif_directions.h"

#include <memory>
#include <string>

#include "gif/gif_image.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/jpeg.h"
#include "raster/frame_compose.h"

namespace {

// A new document with the run's settings; the window's runs keep a new
// document's defaults.
std::unique_ptr<TGIFImage> NewDocument(const ConvertOptions& options) {
  auto gif = std::make_unique<TGIFImage>();
  gif->ReductionMethod = options.reduction;
  gif->DitherKind = options.dither;
  gif->ReductionBitCount = options.reductionBits;
  gif->EncoderKind = options.encoder;
  gif->OnProgress = options.progress;
  return gif;
}

template <typename Graphic>
std::unique_ptr<Graphic> LoadSource(const std::string& name, const ConvertOptions& options) {
  auto graphic = std::make_unique<Graphic>();
  graphic->OnProgress = options.progress;
  graphic->LoadFromFile(name);
  return graphic;
}

std::unique_ptr<TGIFImage> LoadGif(const std::string& name, const ConvertOptions& options) {
  auto gif = NewDocument(options);
  gif->LoadFromFile(name);
  return gif;
}

// The bitmap "gif -> bmp" writes and "gif -> jpg" compresses. For the first
// frame without a background it is what a bitmap taking the document would
// hold, the document's own bitmap, or an empty one for a document without
// frames; it is used from there, as a copy would hold one more picture's
// worth of memory for nothing. Any other frame, and any frame on a
// background, is the screen composed up to that frame, held by held.
TBitmap& GifPicture(TGIFImage& gif, const ConvertOptions& options, std::unique_ptr<TBitmap>& held) {
  if (options.frame == 1 && !options.background) {
    if (TBitmap* bitmap = gif.DocumentBitmap()) return *bitmap;
    held = std::make_unique<TBitmap>();
    return *held;
  }
  TFrameComposer composer(gif, options.background);
  if (options.frame == 1 && composer.Count() == 0) {
    held = std::make_unique<TBitmap>();
  } else if (options.frame < 1 || options.frame > composer.Count()) {
    throw Exception("no frame " + std::to_string(options.frame) + " (the picture has " +
                    std::to_string(composer.Count()) + (composer.Count() == 1 ? " frame)" : " frames)"));
  } else {
    held = composer.Compose(options.frame - 1);
  }
  return *held;
}

}  // namespace

void BmpToGif(const std::string& source, NewTarget& target, const ConvertOptions& options) {
  auto bitmap = LoadSource<TBitmap>(source, options);
  auto gif = NewDocument(options);
  gif->Assign(bitmap.get());
  gif->SaveToStream(target.Stream());
}

void JpegToGif(const std::string& source, NewTarget& target, const ConvertOptions& options) {
  auto jpeg = LoadSource<TJPEGImage>(source, options);
  // The document takes a JPEG as the bitmap it decodes to, handed over
  // rather than copied; the JPEG picture and its compressed data are gone
  // before the reduction.
  std::unique_ptr<TBitmap> picture = JpegSourcePicture(*jpeg, options);
  jpeg.reset();
  auto gif = NewDocument(options);
  gif->Assign(picture.get());
  gif->SaveToStream(target.Stream());
}

void GifToBmp(const std::string& source, NewTarget& target, const ConvertOptions& options) {
  auto gif = LoadGif(source, options);
  std::unique_ptr<TBitmap> held;
  GifPicture(*gif, options, held).SaveToStream(target.Stream());
}

void GifToJpeg(const std::string& source, NewTarget& target, const ConvertOptions& options) {
  auto gif = LoadGif(source, options);
  std::unique_ptr<TBitmap> held;
  TJPEGImage jpeg;
  jpeg.OnProgress = options.progress;
  jpeg.CompressionQuality = options.jpegQuality;
  GifPicture(*gif, options, held);
  // The document's own bitmap is handed over rather than copied: the
  // document is not used again.
  if (!held) held = gif->TakeDocumentBitmap();
  // Nor are the frames' pixels, which need not wait for the compressor.
  gif.reset();
  jpeg.TakeBitmap(std::move(held));
  jpeg.SaveToStream(target.Stream());
}
