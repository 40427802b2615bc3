#pragma once
// Running the peer programs the tests compare with.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class TBitmap;

namespace testing_support {

// What a shell command wrote to its standard output; none when it failed.
std::optional<std::vector<uint8_t>> OutputOf(const std::string& command);

// ImageMagick's coalesced frames of a GIF file of the given screen size,
// each pixel 0xRRGGBB, white where the screen stays transparent; none when
// ImageMagick refuses the file.
std::optional<std::vector<std::vector<uint32_t>>> CoalescedFrames(const std::string& path, int width, int height);

// ImageMagick's reading of a picture file's first frame: red, green, blue
// and opacity bytes of every pixel, rows top first; none when it refuses.
std::optional<std::vector<uint8_t>> PeerRgba(const std::string& path);

// Our bitmap's pixels in the same order: red, green, blue and opacity
// (255 for layouts without it), rows top first.
std::vector<uint8_t> RgbaOf(const TBitmap& bitmap);

}  // namespace testing_support
