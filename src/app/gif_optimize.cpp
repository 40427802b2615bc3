#include "app/gif_optimize.h"

#include "gif/gif_image.h"
#include "gif/header.h"
#include "platform/exceptions.h"
#include "platform/stream.h"
#include "raster/small_gif.h"

namespace {

// The input as it stands from its signature on, the signature as other
// readers want it: ours takes one four bytes in and in any case, which
// others refuse. Only called on an input that loaded.
std::vector<uint8_t> FromSignature(const std::vector<uint8_t>& gif) {
  const size_t start = IsGIFSignature(gif.data()) ? 0 : kSignatureSlack;
  std::vector<uint8_t> bytes(gif.begin() + static_cast<std::ptrdiff_t>(start), gif.end());
  bytes[0] = 'G';
  bytes[1] = 'I';
  bytes[2] = 'F';
  return bytes;
}

}  // namespace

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
  std::vector<uint8_t> input = FromSignature(gif);
  std::vector<uint8_t> small;
  try {
    small = WriteSmallGif(AnimationOf(document));
  } catch (const GIFException&) {
    return input;
  } catch (const EOutOfResources&) {
    return input;
  }
  return small.size() < input.size() ? small : input;
}

std::vector<uint8_t> OptimizeGif(const std::vector<uint8_t>& gif, const TProgressEvent& progress) {
  std::unique_ptr<TGIFImage> document = LoadGifToOptimize(gif, progress);
  return OptimizedGif(*document, gif);
}
