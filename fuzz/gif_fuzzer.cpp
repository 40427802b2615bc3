// Loads a GIF stream into a document; whatever loads and saves must read
// back without a warning and save to the very same bytes again. Bad input
// is meant to throw our own failures; anything else is a bug.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "gif/gif_image.h"
#include "platform/exceptions.h"
#include "platform/stream.h"

namespace {

std::vector<uint8_t> Save(TGIFImage& document) {
  TMemoryStream stream;
  document.SaveToStream(stream);
  return stream.Bytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TBytesStream stream(data, static_cast<int64_t>(size));
  TGIFImage document;
  std::vector<uint8_t> first;
  try {
    document.LoadFromStream(stream);
    first = Save(document);
  } catch (const Exception&) {
    return 0;
  }
  TGIFImage again;
  bool warned = false;
  again.WarningHandler = [&warned](TObject&, int, const std::string&) { warned = true; };
  TBytesStream copy(first.data(), static_cast<int64_t>(first.size()));
  again.LoadFromStream(copy);
  again.WarningHandler = nullptr;
  if (warned || Save(again) != first) std::abort();
  return 0;
}
