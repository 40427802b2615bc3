// Loads a GIF stream into a document; whatever loads and saves must read
// back without a warning and save to the very same bytes again. Bad input
// is meant to throw our own failures; anything else is a bug.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "gif/gif_image.h"
#include "platform/exceptions.h"
#include "platform/stream.h"

namespace {

// Frames may claim up to 65535 x 65535 pixels. While an input runs, single
// allocations above this fail as on a small machine, so such frames are
// refused (as the document refuses what it cannot hold) instead of slowing
// the fuzzer down.
constexpr size_t kMaxFuzzAllocation = size_t{4} << 20;
bool limitAllocations = false;

struct AllocationLimit {
  AllocationLimit() { limitAllocations = true; }
  ~AllocationLimit() { limitAllocations = false; }
};

std::vector<uint8_t> Save(TGIFImage& document) {
  TMemoryStream stream;
  document.SaveToStream(stream);
  return stream.Bytes();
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
  bool warned = false;
  again.WarningHandler = [&warned](TObject&, int, const std::string&) { warned = true; };
  TBytesStream copy(first.data(), static_cast<int64_t>(first.size()));
  again.LoadFromStream(copy);
  again.WarningHandler = nullptr;
  if (warned) std::abort();
  // Frames without pixels or extensions write nothing, so they are gone.
  if (again.Empty()) {
    for (const auto& frame : document.Frames()) {
      if (!frame->IsEmpty() || frame->ExtensionList().ItemCount() > 0) std::abort();
    }
    return;
  }
  // The descriptor flags count the tables of every frame, also of those that
  // wrote nothing; the rest must match byte for byte.
  std::vector<uint8_t> second;
  try {
    second = Save(again);
  } catch (const GIFException&) {
    // A frame without any color table is encoded for the largest table of
    // the document, which may have been in a frame that wrote nothing.
    bool tableless = false;
    for (const auto& frame : again.Frames()) {
      tableless = tableless || (!frame->IsEmpty() && frame->LocalColors().EntryCount() == 0);
    }
    if (!tableless || again.Header().GlobalTable().EntryCount() > 0) std::abort();
    return;
  }
  if (second.size() != first.size() || first.size() < 13) std::abort();
  second[10] = first[10];
  if (second != first) std::abort();
}

}  // namespace

// Every plain form of new and delete, so that all of them pair up (the
// sanitizer still watches the malloc and free beneath).
namespace {

void* Allocate(size_t size, bool limited) {
  if (limited && size > kMaxFuzzAllocation) return nullptr;
  return std::malloc(size ? size : 1);
}

void* AllocateOrThrow(size_t size) {
  if (void* memory = Allocate(size, limitAllocations)) return memory;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(size_t size) { return AllocateOrThrow(size); }
void* operator new[](size_t size) { return AllocateOrThrow(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size, limitAllocations); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size, limitAllocations); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  AllocationLimit limit;
  try {
    RoundTrip(data, size);
  } catch (const std::bad_alloc&) {
  }
  return 0;
}
