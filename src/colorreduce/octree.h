#pragma once
// Octree color quantizer: a palette made for the picture itself. Every
// pixel's color goes down a tree of up to eight levels whose leaves are
// colors; whenever there are more leaves than the palette may hold, the
// deepest and most recently created branch node is merged into a leaf.
// Each leaf's average color becomes one palette entry.

#include <cstdint>
#include <deque>
#include <vector>

#include "colorreduce/reduction_progress.h"
#include "platform/bitmap.h"
#include "platform/palette.h"

class TDIBReader;

struct TOctreeNode {
  bool leaf = false;
  uint8_t level = 0;  // depth below the root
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

  // Where a color's way down the tree reaches the shortcut level (or stops
  // at a leaf above it), per top kShortcutBits of each channel: the tree
  // changes seldom once it has taken shape, so most pixels start their walk
  // there. An entry holds while the tree down to that level stays as it was
  // when the entry was made: a node created at that level or above, or one
  // above it merged, starts a new shortcut generation.
  static constexpr int kShortcutBits = 4;
  struct Shortcut {
    TOctreeNode* node = nullptr;
    uint64_t generation = 0;
  };
  std::vector<Shortcut> shortcuts_;
  uint64_t shortcutGeneration_ = 1;
  // Any node created or merged starts a new generation.
  uint64_t generation_ = 1;
  // The leaf the last color added went to, while the tree stays as it was
  // then (generation 0: never): a run of one color goes straight to it.
  struct LastColor {
    uint32_t color = 0;
    TOctreeNode* leaf = nullptr;
    uint64_t generation = 0;
  };
  LastColor last_;

  TOctreeNode* CreateNode(int level);
  void DestroyNode(TOctreeNode* node);
  // Goes on down from *at, a link at the given level, creating what is
  // missing, and adds the color to the leaf it ends at, which it returns.
  TOctreeNode* InsertColor(TOctreeNode** at, uint8_t red, uint8_t green, uint8_t blue, int level);
  // The node at the shortcut level on the color's way, or the leaf above it;
  // null when a node on the way is missing.
  TOctreeNode* FindShortcut(uint8_t red, uint8_t green, uint8_t blue) const;
  bool MergeDeepestNode();
  void CollectLeafColors(const TOctreeNode* node, std::vector<RGBQUAD>& table) const;
};

// The palette BuildOptimizedPalette makes, from rows handed over one at a
// time, top row first: the picture need not be held whole.
class TOptimizedPaletteBuilder {
 public:
  TOptimizedPaletteBuilder(int colorCount, int colorBits, bool withSystemColors);
  // width pixels of blue, green, red bytes: the next row.
  void AddRow(const uint8_t* bgr, int width) { quantizer_.AddPixels(bgr, width); }
  // A new palette (the caller owns it) of the rows added so far.
  HPALETTE CreatePalette() const;

 private:
  int colorCount_;
  bool withSystemColors_;
  TColorQuantizer quantizer_;
};

// A new palette (the caller owns it) for the reader's 24-bit picture.
// Without system colors it holds the picture's leaf colors, colorCount (1 to
// 256) at most. With system colors it has 256 entries: the stock palette's
// first ten, 236 picture colors, its last ten; picture slots that no leaf
// fills are black. progress is told of the rows gone through
// (rsBuildingPalette).
HPALETTE BuildOptimizedPalette(TDIBReader& reader, int colorCount, int colorBits, bool withSystemColors,
                               const TReductionProgress& progress = {});
// The same over bitmap, which is converted to pf24bit in place first.
HPALETTE BuildOptimizedPaletteFromBitmap(TBitmap& bitmap, int colorCount, int colorBits, bool withSystemColors,
                                         const TReductionProgress& progress = {});
