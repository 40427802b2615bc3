#pragma once
// libjpeg driven by hand, as the independent writer the JPEG tests compare
// our compressor with.

#include <cstdint>
#include <vector>

namespace testing_support {

// The stream libjpeg writes as cjpeg -quality N does it: RGB input (three
// bytes a pixel, top row first), its defaults, the quality with baseline
// tables.
std::vector<uint8_t> ReferenceJpeg(const std::vector<uint8_t>& rgb, int width, int height, int quality = 90);

}  // namespace testing_support
