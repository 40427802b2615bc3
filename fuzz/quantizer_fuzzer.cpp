// Fuzzes the best reduction. The first three bytes choose the picture and
// the work: width (byte 0 modulo 64, plus 1), the palette's most colors
// (byte 1, plus 1) and the dither kind (byte 2 modulo 8; 7, no kind, maps
// as closest). The rest are the pixels (blue, green, red), repeated to fill the
// picture, as many rows as they give (at least one).
// Every index must lie within the palette, the palette must hold at most the
// colors asked for, and a second run must give the same indexes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "colorreduce/quantizer.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  const int width = data[0] % 64 + 1;
  const int colors = data[1] + 1;
  const auto dither = static_cast<TDitherKind>(data[2] % 8);
  const size_t given = (size - 3) / 3;
  const int height = static_cast<int>(std::clamp<size_t>(given / static_cast<size_t>(width), 1, 64));
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = data[3 + i % (given * 3)];

  std::vector<const uint8_t*> rows;
  for (int y = 0; y < height; ++y) rows.push_back(pixels.data() + static_cast<size_t>(y) * width * 3);
  TColorHistogram histogram;
  histogram.AddRows(rows, width);
  const std::vector<TPaletteColor> palette = BuildBestPalette(histogram, colors);
  Check(!palette.empty() && palette.size() <= static_cast<size_t>(colors));

  std::vector<uint8_t> indexes[2];
  for (auto& out : indexes) {
    out.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0xFF);
    std::vector<uint8_t*> dests;
    for (int y = 0; y < height; ++y) dests.push_back(out.data() + static_cast<size_t>(y) * width);
    RemapToPalette(palette, dither, rows, dests, width);
  }
  Check(indexes[0] == indexes[1]);
  for (uint8_t index : indexes[0]) Check(index < palette.size());
  return 0;
}
