#include "app/gif_directions.h"

#include <memory>

#include "gif/gif_image.h"
#include "platform/bitmap.h"
#include "platform/jpeg.h"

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

// The bitmap "gif -> bmp" writes and "gif -> jpg" compresses: what a bitmap
// taking the document would hold, which is the document's own bitmap, or an
// empty one (held by empty) for a document without frames. It is used from
// there: a copy would hold one more picture's worth of memory for nothing.
TBitmap& DocumentPicture(TGIFImage& gif, TBitmap& empty) {
  TBitmap* bitmap = gif.DocumentBitmap();
  return bitmap ? *bitmap : empty;
}

}  // namespace

void BmpToGif(const std::string& source, const std::string& target, const ConvertOptions& options) {
  auto bitmap = LoadSource<TBitmap>(source, options);
  auto gif = NewDocument(options);
  gif->Assign(bitmap.get());
  gif->SaveToNewFile(target);
}

void JpegToGif(const std::string& source, const std::string& target, const ConvertOptions& options) {
  auto jpeg = LoadSource<TJPEGImage>(source, options);
  // The frame takes the decoded picture as the bitmap a graphic hands over;
  // the JPEG picture and its compressed data are gone before the reduction.
  std::unique_ptr<TBitmap> bitmap = jpeg->TakeDecodedBitmap();
  jpeg.reset();
  auto gif = NewDocument(options);
  gif->Assign(bitmap.get());
  gif->SaveToNewFile(target);
}

void GifToBmp(const std::string& source, const std::string& target, const ConvertOptions& options) {
  auto gif = LoadGif(source, options);
  TBitmap empty;
  DocumentPicture(*gif, empty).SaveToNewFile(target);
}

void GifToJpeg(const std::string& source, const std::string& target, const ConvertOptions& options) {
  auto gif = LoadGif(source, options);
  // The JPEG picture keeps the document's bitmap itself rather than a copy:
  // the document is not used again.
  std::unique_ptr<TBitmap> bitmap = gif->TakeDocumentBitmap();
  if (!bitmap) bitmap = std::make_unique<TBitmap>();
  TJPEGImage jpeg;
  jpeg.OnProgress = options.progress;
  jpeg.TakeBitmap(std::move(bitmap));
  jpeg.SaveToNewFile(target);
}
