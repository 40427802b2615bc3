#pragma once
// The frames of a GIF as a player shows them, decoded and composed with
// giflib: the screen starts transparent, background disposal clears to
// transparent, previous disposal restores the screen before the frame.

#include <cstdint>
#include <vector>

namespace testing_support {

struct GiflibAnimation {
  bool readable = false;
  int width = 0, height = 0;
  // One value a pixel: 0x01RRGGBB opaque, 0 transparent.
  std::vector<std::vector<uint32_t>> screens;
  std::vector<int> delays;
  struct Box {
    int left, top, width, height;
    friend bool operator==(const Box&, const Box&) = default;
  };
  std::vector<Box> boxes;  // of each frame as written
  int loopCount = -1;      // -1 without a loop extension
  std::vector<std::vector<uint8_t>> comments;
};

// Frames of width or height 0 are none to a player and are left out.
GiflibAnimation GiflibFrames(const std::vector<uint8_t>& file);

}  // namespace testing_support
