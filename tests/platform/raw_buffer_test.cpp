#include "platform/raw_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>

// Whole pictures' bytes start as zero at every size, those in huge pages
// (from 8 MiB on) and the unaligned ends around them included.
TEST(PictureBytes, AreZerosOfTheSizeAsked) {
  for (size_t size : {size_t{0}, size_t{10}, (size_t{8} << 20) - 1, (size_t{9} << 20) + 5}) {
    SCOPED_TRACE(size);
    const std::vector<uint8_t> bytes = PictureBytes(size);
    ASSERT_EQ(bytes.size(), size);
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; }));
  }
}
