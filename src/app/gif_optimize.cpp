#include "app/gif_optimize.h"

#include "gif/gif_image.h"
#include "platform/exceptions.h"
#include "platform/stream.h"
#include "raster/small_gif.h"

std::unique_ptr<TGIFImage> LoadGifToOptimize(const std::vector<uint8_t>& gif, const TProgressEvent& progress,
                                             const TWarningEvent& warning) {
  auto document = std::make_unique<TGIFImage>();
  document->OnProgress = progress;
  if (warning) document->WarningHandler = [warning](TObject&, int, const std::string& message) { warning(message); };
  TBytesStream stream(gif.data(), static_cast<int64_t>(gif.size()));
  document->LoadFromStream(stream);
  return document;
}

std::vector<uint8_t> OptimizedGif(TGIFImage& document, const std::vector<uint8_t>& gif) {
  if (document.Frames().ItemCount() == 0) {
    // What a plain copy would write: it refuses such a document.
    TMemoryStream scratch;
    document.SaveToStream(scratch);
  }
  std::vector<uint8_t> small;
  try {
    small = WriteSmallGif(AnimationOf(document));
  } catch (const GIFException&) {
    return gif;
  } catch (const EOutOfResources&) {
    return gif;
  }
  return small.size() < gif.size() ? small : gif;
}

std::vector<uint8_t> OptimizeGif(const std::vector<uint8_t>& gif, const TProgressEvent& progress) {
  std::unique_ptr<TGIFImage> document = LoadGifToOptimize(gif, progress);
  return OptimizedGif(*document, gif);
}
