// Kept apart from the rest of the table so that only users of DIB sections
// link the bitmap's color-table access.
#include <array>

#include "gif/color_map.h"

void TGIFColorMap::ImportDIBColorTable(const TCanvas& canvas) {
  ResetTable();
  std::array<RGBQUAD, 256> quads{};
  const unsigned count = GetDIBColorTable(canvas, 0, 256, quads.data());
  ImportQuads(quads.data(), static_cast<int>(count));
  ColorsChanged();
}
