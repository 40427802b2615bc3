#include "platform/raw_buffer.h"

#include <sys/mman.h>

#include <cstdint>

namespace {

// Below this, a picture's rows lie in memory that malloc reuses: faults are
// not what costs.
constexpr size_t kHugeFrom = size_t{8} << 20;
constexpr uintptr_t kHugePage = uintptr_t{2} << 20;

}  // namespace

void AdviseHugePages(void* block, size_t size) {
  const auto begin = (reinterpret_cast<uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
  const auto end = (reinterpret_cast<uintptr_t>(block) + size) & ~(kHugePage - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

std::vector<uint8_t> PictureBytes(size_t size) {
  std::vector<uint8_t> bytes;
  if (size >= kHugeFrom) {
    bytes.reserve(size);
    AdviseHugePages(bytes.data(), size);
  }
  bytes.resize(size);
  return bytes;
}
