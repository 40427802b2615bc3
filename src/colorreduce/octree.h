#pragma once
// Octree color quantizer: a palette made for the picture itself. Every
// pixel's color goes down a tree of up to eight levels whose leaves are
// colors; whenever there are more leaves than the palette may hold, the
// deepest and most recently created branch node is merged into a leaf.
// Each leaf's average color becomes one palette entry.

#include <cstdint>
#include <deque>
#include <vector>

#include "platform/bitmap.h"
#include "platform/palette.h"

class TDIBReader;

struct TOctreeNode {
  bool leaf = false;
  int32_t pixelCount = 0;
  // 64 bits: a leaf of a big picture gathers more than 2^31 / 255 pixels.
  int64_t redSum = 0;
  int64_t greenSum = 0;
  int64_t blueSum = 0;
  TOctreeNode* nextReducible = nullptr;  // next branch node of the same level
  TOctreeNode* children[8] = {};         // index 4 red + 2 green + blue bit
};

class TColorQuantizer {
 public:
  // maxColors is the most leaves kept after each pixel (taken as 1 to 256);
  // colorBits the depth of the leaves (taken as 1 to 8).
  TColorQuantizer(int maxColors, int colorBits);
  TColorQuantizer(const TColorQuantizer&) = delete;
  TColorQuantizer& operator=(const TColorQuantizer&) = delete;

  // Every pixel of the reader's 24-bit rows, top row first, left to right.
  void AddPicture(TDIBReader& reader);
  // count pixels of blue, green, red bytes.
  void AddPixels(const uint8_t* bgr, int count);
  // One pixel, merging until the leaves fit again.
  void AddColor(uint8_t red, uint8_t green, uint8_t blue);

  // The leaf colors in tree order (depth first, children 0 to 7), each
  // channel's sum divided by the pixel count; one entry per leaf.
  std::vector<RGBQUAD> FillColorTable() const;

  int LeafCount() const { return leafCount_; }
  int MaxColors() const { return maxColors_; }
  int ColorBits() const { return colorBits_; }

 private:
  TOctreeNode* root_ = nullptr;
  int leafCount_ = 0;
  TOctreeNode* reducibleNodes_[8] = {};  // per level, most recent first
  int maxColors_;
  int colorBits_;
  // Nodes live here; merged ones go back to the free list. Their number is
  // bounded by the leaves, so memory follows the palette size.
  std::deque<TOctreeNode> pool_;
  std::vector<TOctreeNode*> free_;

  TOctreeNode* CreateNode(int level);
  void DestroyNode(TOctreeNode* node);
  void InsertColor(TOctreeNode*& node, uint8_t red, uint8_t green, uint8_t blue, int level);
  bool MergeDeepestNode();
  void CollectLeafColors(const TOctreeNode* node, std::vector<RGBQUAD>& table) const;
};

// A new palette (the caller owns it) for the reader's 24-bit picture.
// Without system colors it holds the picture's leaf colors, colorCount (1 to
// 256) at most. With system colors it has 256 entries: the stock palette's
// first ten, 236 picture colors, its last ten; picture slots that no leaf
// fills are black.
HPALETTE BuildOptimizedPalette(TDIBReader& reader, int colorCount, int colorBits, bool withSystemColors);
// The same over bitmap, which is converted to pf24bit in place first.
HPALETTE BuildOptimizedPaletteFromBitmap(TBitmap& bitmap, int colorCount, int colorBits, bool withSystemColors);
