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

std::vector<uint8_t> OptimizeGif(const std::vector<uint8_t>& gif, const TProgressEvent& progress) {
  TGIFImage document;
  document.OnProgress = progress;
  {
    TBytesStream stream(gif.data(), static_cast<int64_t>(gif.size()));
    document.LoadFromStream(stream);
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
