/*
 * Paints on a bitmap: solid fills, single pixels and scaled copies of graphics, all clipped to the
 * target. A canvas Draw becomes a StretchDraw at the graphic's own size, which hands over to the
 * graphic's Draw. For a bitmap, that takes the nearest source pixel for each target pixel and
 * writes row by row, either as table indexes or as colors combined by CopyMode. Changed is called
 * on the target once, after the last write.
 */
#include <algorithm>
#include <vector>

#include "platform/bitmap.h"

namespace {

TColor Combine(TCopyMode mode, TColor source, TColor dest) {
  switch (mode) {
    case cmSrcInvert: return (source ^ dest) & 0xFFFFFF;
    case cmSrcAnd: return source & dest & 0xFFFFFF;
    case cmSrcPaint: return (source | dest) & 0xFFFFFF;
    // Modes without a case of their own act as a plain copy.
    default: return source & 0xFFFFFF;
  }
}

// The clipped part of rect on a width x height bitmap; false when nothing is left.
bool Clip(const TRect& rect, int width, int height, TRect& clipped) {
  clipped.left = std::max(rect.left, 0);
  clipped.top = std::max(rect.top, 0);
  clipped.right = std::min(rect.right, width);
  clipped.bottom = std::min(rect.bottom, height);
  // A rect wholly outside ends up inverted and fails here: columns 12 to 20 on a width of 10 clip
  // to 12 to 10.
  return clipped.left < clipped.right && clipped.top < clipped.bottom;
}

}  // namespace

TRect TCanvas::ClipRect() const { return TRect{0, 0, bitmap_.Width(), bitmap_.Height()}; }

void TCanvas::FillRect(const TRect& rect) {
  TRect area;
  if (!Clip(rect, bitmap_.Width(), bitmap_.Height(), area)) return;
  std::vector<TColor> colors(static_cast<size_t>(area.Width()), Brush.Color);
  for (int y = area.top; y < area.bottom; ++y) bitmap_.WriteColors(area.left, y, area.Width(), colors.data());
  bitmap_.Changed(bitmap_);
}

void TCanvas::Draw(int x, int y, TGraphic& graphic) {
  StretchDraw(TRect{x, y, x + graphic.Width(), y + graphic.Height()}, graphic);
}

void TCanvas::StretchDraw(const TRect& rect, TGraphic& graphic) {
  if (rect.Width() <= 0 || rect.Height() <= 0 || graphic.Empty()) return;
  graphic.Draw(*this, rect);
}

TColor TCanvas::Pixel(int x, int y) const { return bitmap_.PixelColor(x, y); }

void TCanvas::SetPixel(int x, int y, TColor color) {
  if (x < 0 || y < 0 || x >= bitmap_.Width() || y >= bitmap_.Height()) return;
  bitmap_.SetPixelColor(x, y, color);
  bitmap_.Changed(bitmap_);
}

void TBitmap::Draw(TCanvas& canvas, const TRect& rect) {
  TBitmap& dest = canvas.Bitmap();
  if (Empty() || rect.Width() <= 0 || rect.Height() <= 0) return;
  TRect area;
  if (!Clip(rect, dest.Width(), dest.Height(), area)) return;
  if (&dest == this) {
    // Drawing a bitmap onto itself reads from a copy.
    TBitmap copy;
    copy.Assign(this);
    // The copy is a different object from dest, so the nested call gets past this test and does
    // the drawing.
    copy.Draw(canvas, rect);
    return;
  }

  // Source column and row of each target pixel: nearest pixel, left/top aligned.
  const int64_t rectWidth = rect.Width();
  const int64_t rectHeight = rect.Height();
  std::vector<int> sourceX(static_cast<size_t>(area.Width()));
  for (int x = area.left; x < area.right; ++x) {
    // Measured from the unclipped rect, so clipping does not shift the picture; 2 source columns
    // over 4 target columns give 0, 0, 1, 1.
    sourceX[static_cast<size_t>(x - area.left)] = static_cast<int>((x - rect.left) * int64_t{width_} / rectWidth);
  }

  const TColor transparent = TransparentColor() & 0xFFFFFF;
  // Indexes mean the same color only under equal tables; transparency and the other copy modes
  // need real colors.
  const bool copyIndexes = canvas.CopyMode == cmSrcCopy && !Transparent && IsPaletteLayout(format_) &&
                           IsPaletteLayout(dest.format_) && colorTable_ == dest.colorTable_;
  std::vector<TColor> sourceRow(static_cast<size_t>(width_));
  std::vector<TColor> destRow(static_cast<size_t>(area.Width()));
  int loadedRow = -1;
  for (int y = area.top; y < area.bottom; ++y) {
    int sy = static_cast<int>((y - rect.top) * int64_t{height_} / rectHeight);
    if (copyIndexes) {
      // Same table: the indexes carry over, duplicates in the table included.
      for (int x = area.left; x < area.right; ++x) {
        dest.SetPixelIndex(x, y, PixelIndex(sourceX[static_cast<size_t>(x - area.left)], sy));
      }
      continue;
    }
    // When enlarging, neighboring target rows often share a source row, which is then read once.
    if (sy != loadedRow) {
      ReadColors(0, sy, width_, sourceRow.data());
      loadedRow = sy;
    }
    bool blend = canvas.CopyMode != cmSrcCopy || Transparent;
    // The whole row is written back below, so pixels skipped as transparent must already hold the
    // target's colors.
    if (blend) dest.ReadColors(area.left, y, area.Width(), destRow.data());
    for (size_t i = 0; i < destRow.size(); ++i) {
      TColor source = sourceRow[static_cast<size_t>(sourceX[i])];
      if (Transparent && source == transparent) continue;
      destRow[i] = Combine(canvas.CopyMode, source, blend ? destRow[i] : 0);
    }
    dest.WriteColors(area.left, y, area.Width(), destRow.data());
  }
  dest.Changed(dest);
}
