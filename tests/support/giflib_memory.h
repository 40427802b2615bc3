#pragma once
// Opening a GIF held in memory with giflib, the independent decoder that
// tests and benchmarks compare against.

#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace testing_support {

struct GiflibMemoryReader {
  const std::vector<uint8_t>* bytes;
  size_t position = 0;
};

inline int GiflibReadMemory(GifFileType* file, GifByteType* buffer, int count) {
  auto* reader = static_cast<GiflibMemoryReader*>(file->UserData);
  const size_t n = std::min(static_cast<size_t>(count), reader->bytes->size() - reader->position);
  std::copy_n(reader->bytes->data() + reader->position, n, buffer);
  reader->position += n;
  return static_cast<int>(n);
}

// A giflib handle over the reader's bytes; the reader outlives the handle.
inline GifFileType* OpenGifInMemory(GiflibMemoryReader& reader, int* error) {
  return DGifOpen(&reader, GiflibReadMemory, error);
}

}  // namespace testing_support
