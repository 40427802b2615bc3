/*
 * Runs other picture programs through the shell and turns what they print into pixels a test can
 * compare. Both ImageMagick readers go through OutputOf, so a failed command reaches their callers
 * as an empty optional. RgbaOf lays a TBitmap out in the same byte order as PeerRgba, which lets a
 * test compare the two vectors directly.
 */
#include "support/peer_tools.h"

#include <sys/wait.h>

#include <cstdio>

#include "platform/bitmap.h"

namespace testing_support {

std::optional<std::vector<uint8_t>> OutputOf(const std::string& command) {
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return std::nullopt;
  std::vector<uint8_t> out;
  uint8_t buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.insert(out.end(), buffer, buffer + n);
  const int status = pclose(pipe);
  // Bytes that arrived before a nonzero exit or a killing signal are discarded, so half a picture
  // is never compared.
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

std::optional<std::vector<std::vector<uint32_t>>> CoalescedFrames(const std::string& path, int width, int height) {
  const auto rgba = OutputOf(std::string(PICCONV_CONVERT) + " '" + path + "' -coalesce -depth 8 rgba:-");
  if (!rgba) return std::nullopt;
  const size_t frameBytes = size_t{4} * static_cast<size_t>(width) * static_cast<size_t>(height);
  std::vector<std::vector<uint32_t>> frames;
  // A 24 x 24 screen gives 2304 bytes a frame. An incomplete frame at the end is dropped, and a
  // zero size must not enter the loop because f would never advance.
  for (size_t f = 0; frameBytes > 0 && f + frameBytes <= rgba->size(); f += frameBytes) {
    std::vector<uint32_t>& frame = frames.emplace_back();
    for (size_t i = f; i < f + frameBytes; i += 4) {
      const uint8_t* p = rgba->data() + i;
      frame.push_back(p[3] == 0 ? 0xFFFFFF : uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]);
    }
  }
  return frames;
}

std::optional<std::vector<uint8_t>> PeerRgba(const std::string& path) {
  return OutputOf(std::string(PICCONV_CONVERT) + " '" + path + "[0]' -depth 8 rgba:-");
}

std::vector<uint8_t> RgbaOf(const TBitmap& bitmap) {
  std::vector<uint8_t> rgba;
  const bool alpha = bitmap.PixelFormat() == pf32bit && bitmap.AlphaFormat == afDefined;
  for (int y = 0; y < bitmap.Height(); ++y) {
    for (int x = 0; x < bitmap.Width(); ++x) {
      const TColor color = bitmap.PixelColor(x, y);
      rgba.insert(rgba.end(), {GetRValue(color), GetGValue(color), GetBValue(color),
                               alpha ? bitmap.ScanLine(y)[4 * x + 3] : uint8_t{255}});
    }
  }
  return rgba;
}

}  // namespace testing_support
