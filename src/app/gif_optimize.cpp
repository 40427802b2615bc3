#include "app/gif_optimize.h"

#include "gif/gif_image.h"
#include "platform/exceptions.h"
#include "platform/stream.h"
#include "raster/small_gif.h"

std::vector<uint8_t> OptimizeGif(const std::vector<uint8_t>& gif, const TProgressEvent& progress) {
  TGIFImage document;
  document.OnProgress = progress;
  {
    TBytesStream stream(gif.data(), static_cast<int64_t>(gif.size()));
    document.LoadFromStream(stream);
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
