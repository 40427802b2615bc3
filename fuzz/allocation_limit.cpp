#include "allocation_limit.h"

#include <cstdlib>
#include <new>

namespace {

// 0 while no limit is in force. The fuzzers run one input at a time on one
// thread.
size_t limitBytes = 0;

void* Allocate(size_t size) {
  if (limitBytes != 0 && size > limitBytes) return nullptr;
  return std::malloc(size ? size : 1);
}

void* AllocateOrThrow(size_t size) {
  if (void* memory = Allocate(size)) return memory;
  throw std::bad_alloc();
}

}  // namespace

AllocationLimit::AllocationLimit(size_t maxBytes) { limitBytes = maxBytes; }
AllocationLimit::~AllocationLimit() { limitBytes = 0; }

int CheckWithinLimit(size_t maxBytes, void (*check)(const uint8_t* data, size_t size), const uint8_t* data,
                     size_t size) {
  AllocationLimit limit(maxBytes);
  try {
    check(data, size);
  } catch (const std::bad_alloc&) {
  }
  return 0;
}

// Every plain form of new and delete, so that all of them pair up (the
// sanitizer still watches the malloc and free beneath).
void* operator new(size_t size) { return AllocateOrThrow(size); }
void* operator new[](size_t size) { return AllocateOrThrow(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
