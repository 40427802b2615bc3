#pragma once
// Turning and mirroring a picture as an EXIF orientation asks.

#include <memory>

class TBitmap;

// source shown as orientation (1 to 8) says: 2 mirrored left to right, 3
// turned half round, 4 mirrored top to bottom, 5 mirrored along the
// top-left to bottom-right diagonal, 6 turned a quarter clockwise, 7
// mirrored along the other diagonal, 8 turned a quarter counter-clockwise.
// 5 to 8 swap width and height. Palette pictures keep their table and
// indexes; other layouts than 8, 24 and 32 bits come out as 24 bits. 1 (and
// anything else) gives a plain copy.
std::unique_ptr<TBitmap> Oriented(const TBitmap& source, int orientation);
