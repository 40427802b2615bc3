#pragma once
// Pictures may claim far more memory than an input holds. While an
// AllocationLimit lives, single allocations above its size fail as on a
// small machine (std::bad_alloc, or null from the nothrow forms), so such
// pictures are refused, as the readers refuse what they cannot hold,
// instead of slowing the fuzzer down. Every fuzzer program links the
// replaced operators new and delete that enforce it.

#include <cstddef>
#include <cstdint>

class AllocationLimit {
 public:
  explicit AllocationLimit(size_t maxBytes);
  ~AllocationLimit();
  AllocationLimit(const AllocationLimit&) = delete;
  AllocationLimit& operator=(const AllocationLimit&) = delete;
};

// Runs check on an input under a limit of maxBytes; an allocation refused
// by the limit ends the input quietly. Returns libFuzzer's 0.
int CheckWithinLimit(size_t maxBytes, void (*check)(const uint8_t* data, size_t size), const uint8_t* data,
                     size_t size);
