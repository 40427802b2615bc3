// Loads a GIF stream into a document; whatever loads and saves must read
// back without a warning and with the same content, and saving it again
// must settle on the same bytes. Bad input is meant to throw our own
// failures; anything else is a bug.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "allocation_limit.h"
#include "gif/gif_image.h"
#include "platform/exceptions.h"
#include "platform/stream.h"

namespace {

// Frames may claim up to 65535 x 65535 pixels. While an input runs, single
// allocations above this fail as on a small machine, so such frames are
// refused (as the document refuses what it cannot hold) instead of slowing
// the fuzzer down.
constexpr size_t kMaxFuzzAllocation = size_t{4} << 20;

std::vector<uint8_t> Save(TGIFImage& document) {
  TMemoryStream stream;
  document.SaveToStream(stream);
  return stream.Bytes();
}

std::vector<uint8_t> TableBytes(const TGIFColorMap& table) {
  return {table.Entries(), table.Entries() + table.EntryCount() * 3};
}

// What a document writes, in order: every extension's bytes, and for every
// frame with pixels its place, local table and pixels.
std::vector<std::vector<uint8_t>> Written(const TGIFImage& document) {
  std::vector<std::vector<uint8_t>> items;
  for (const auto& frame : document.Frames()) {
    for (const auto& extension : frame->ExtensionList()) {
      TMemoryStream stream;
      extension->SaveToStream(stream);
      items.push_back(stream.Bytes());
    }
    if (frame->IsEmpty()) continue;
    const TRect r = frame->BoundsRect();
    std::vector<uint8_t> image = {0x2C};
    for (int v : {r.left, r.top, r.right, r.bottom})
      image.insert(image.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)});
    const std::vector<uint8_t> table = TableBytes(frame->LocalColors());
    image.insert(image.end(), table.begin(), table.end());
    image.insert(image.end(), frame->Pixels(), frame->Pixels() + frame->PixelsSize());
    items.push_back(std::move(image));
  }
  return items;
}

// A copy keeps the screen, the global table and everything written, in the
// same order. (A frame of extensions only may join the image behind it.)
bool SameContent(const TGIFImage& a, const TGIFImage& b) {
  return a.Width() == b.Width() && a.Height() == b.Height() &&
         a.Header().BackgroundIndex == b.Header().BackgroundIndex && a.Header().PixelAspect == b.Header().PixelAspect &&
         TableBytes(a.Header().GlobalTable()) == TableBytes(b.Header().GlobalTable()) && Written(a) == Written(b);
}

// Loads bytes of our own: never a failure, never a warning.
void LoadOwn(TGIFImage& document, const std::vector<uint8_t>& bytes) {
  bool warned = false;
  document.WarningHandler = [&warned](TObject&, int, const std::string&) { warned = true; };
  TBytesStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
  document.LoadFromStream(stream);
  document.WarningHandler = nullptr;
  if (warned) std::abort();
}

void RoundTrip(const uint8_t* data, size_t size) {
  TBytesStream stream(data, static_cast<int64_t>(size));
  TGIFImage document;
  std::vector<uint8_t> first;
  try {
    document.LoadFromStream(stream);
    first = Save(document);
  } catch (const Exception&) {
    return;
  }
  TGIFImage again;
  LoadOwn(again, first);
  if (!SameContent(document, again)) std::abort();
  if (again.Empty()) return;
  // The tables of frames that wrote nothing counted in the first save (the
  // descriptor flags, and the code size of frames without any table); from
  // the second save on, the bytes stay the same.
  std::vector<uint8_t> second;
  try {
    second = Save(again);
  } catch (const GIFException&) {
    bool tableless = false;
    for (const auto& frame : again.Frames()) {
      tableless = tableless || (!frame->IsEmpty() && frame->LocalColors().EntryCount() == 0);
    }
    if (!tableless || again.Header().GlobalTable().EntryCount() > 0) std::abort();
    return;
  }
  TGIFImage third;
  LoadOwn(third, second);
  if (!SameContent(again, third) || Save(third) != second) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return CheckWithinLimit(kMaxFuzzAllocation, RoundTrip, data, size);
}
