#include "colorreduce/octree.h"

#include <algorithm>

#include "colorreduce/dib.h"

namespace {

// Bit 7 - level of each channel picks the child: red 4, green 2, blue 1.
inline unsigned ChildIndex(uint8_t red, uint8_t green, uint8_t blue, int level) {
  // For (200, 100, 50), level 0 reads bit 7 of each channel, 1 0 0, giving child 4; level 1 reads
  // bit 6, 1 1 0, giving child 6.
  const unsigned shift = 7u - static_cast<unsigned>(level);
  return (((red >> shift) & 1u) << 2u) | (((green >> shift) & 1u) << 1u) | ((blue >> shift) & 1u);
}

}  // namespace

// The clamp to 8 bits keeps branch levels within 0 to 7, the range of reducibleNodes_ and of the
// bit shifts. Shortcuts start at generation 0 and the tree at 1, so every shortcut begins
// outdated.
TColorQuantizer::TColorQuantizer(int maxColors, int colorBits)
    : maxColors_(std::clamp(maxColors, 1, 256)),
      colorBits_(std::clamp(colorBits, 1, 8)),
      shortcuts_(size_t{1} << (3 * kShortcutBits)) {}

TOctreeNode* TColorQuantizer::CreateNode(int level) {
  ++generation_;
  if (level <= kShortcutBits) ++shortcutGeneration_;
  TOctreeNode* node;
  if (free_.empty()) {
    node = &pool_.emplace_back();
  } else {
    node = free_.back();
    free_.pop_back();
    *node = TOctreeNode{};
  }
  node->level = static_cast<uint8_t>(level);
  if (level == colorBits_) {
    node->leaf = true;
    ++leafCount_;
  } else {
    node->nextReducible = reducibleNodes_[level];
    reducibleNodes_[level] = node;
  }
  return node;
}

void TColorQuantizer::DestroyNode(TOctreeNode* node) { free_.push_back(node); }

TOctreeNode* TColorQuantizer::InsertColor(TOctreeNode** at, uint8_t red, uint8_t green, uint8_t blue, int level) {
  for (;; ++level) {
    if (!*at) *at = CreateNode(level);
    TOctreeNode* node = *at;
    if (node->leaf) {
      node->pixelCount += 1;
      node->redSum += red;
      node->greenSum += green;
      node->blueSum += blue;
      return node;
    }
    at = &node->children[ChildIndex(red, green, blue, level)];
  }
}

TOctreeNode* TColorQuantizer::FindShortcut(uint8_t red, uint8_t green, uint8_t blue) const {
  TOctreeNode* node = root_;
  for (int level = 0; node && !node->leaf && level < kShortcutBits; ++level)
    node = node->children[ChildIndex(red, green, blue, level)];
  return node;
}

bool TColorQuantizer::MergeDeepestNode() {
  int level = colorBits_ - 1;
  while (level > 0 && !reducibleNodes_[level]) --level;
  TOctreeNode* node = reducibleNodes_[level];
  if (!node) return false;  // the root is a leaf already
  ++generation_;
  // Its children go: below the shortcut level, no shortcut led to them.
  if (level < kShortcutBits) ++shortcutGeneration_;
  reducibleNodes_[level] = node->nextReducible;
  node->nextReducible = nullptr;
  int64_t red = 0, green = 0, blue = 0;
  int children = 0;
  // Every list below this level is empty, so the children are all leaves.
  for (TOctreeNode*& child : node->children) {
    if (!child) continue;
    node->pixelCount += child->pixelCount;
    red += child->redSum;
    green += child->greenSum;
    blue += child->blueSum;
    DestroyNode(child);
    child = nullptr;
    ++children;
  }
  node->leaf = true;
  node->redSum = red;
  node->greenSum = green;
  node->blueSum = blue;
  leafCount_ -= children - 1;
  return true;
}

void TColorQuantizer::AddColor(uint8_t red, uint8_t green, uint8_t blue) {
  const uint32_t color = uint32_t{red} << 16 | uint32_t{green} << 8 | blue;
  if (color == last_.color && last_.generation == generation_) {
    // The tree is as it was when this color last went in: the walk would
    // end at the same leaf, creating and merging nothing.
    TOctreeNode* leaf = last_.leaf;
    leaf->pixelCount += 1;
    leaf->redSum += red;
    leaf->greenSum += green;
    leaf->blueSum += blue;
    return;
  }
  constexpr unsigned drop = 8 - kShortcutBits;
  Shortcut& shortcut = shortcuts_[(static_cast<size_t>(red >> drop) << (2 * kShortcutBits)) |
                                  (static_cast<size_t>(green >> drop) << kShortcutBits) | (blue >> drop)];
  if (shortcut.generation != shortcutGeneration_) {
    shortcut.node = FindShortcut(red, green, blue);
    shortcut.generation = shortcutGeneration_;
  }
  TOctreeNode* leaf;
  if (TOctreeNode* node = shortcut.node) {
    // The walk from the root would have come to node the same way.
    leaf = InsertColor(&node, red, green, blue, node->level);
  } else {
    leaf = InsertColor(&root_, red, green, blue, 0);
  }
  const uint64_t inserted = generation_;
  while (leafCount_ > maxColors_ && MergeDeepestNode()) {
  }
  // A merge may have taken the leaf.
  last_ = {color, leaf, generation_ == inserted ? generation_ : 0};
}

void TColorQuantizer::AddPixels(const uint8_t* bgr, int count) {
  for (int x = 0; x < count; ++x, bgr += 3) AddColor(bgr[2], bgr[1], bgr[0]);
}

void TColorQuantizer::AddPicture(TDIBReader& reader) {
  TBitmap& bitmap = reader.Bitmap();
  const int width = bitmap.Width();
  const int height = bitmap.Height();
  for (int row = 0; row < height; ++row) AddPixels(reader.RowPointer(row), width);
}

void TColorQuantizer::CollectLeafColors(const TOctreeNode* node, std::vector<RGBQUAD>& table) const {
  if (node->leaf) {
    RGBQUAD quad{0, 0, 0, 0};
    if (node->pixelCount > 0) {
      // The division rounds down: reds 10 and 13 average to 23 / 2 = 11.
      quad.rgbRed = static_cast<uint8_t>(node->redSum / node->pixelCount);
      quad.rgbGreen = static_cast<uint8_t>(node->greenSum / node->pixelCount);
      quad.rgbBlue = static_cast<uint8_t>(node->blueSum / node->pixelCount);
    }
    table.push_back(quad);
    return;
  }
  for (const TOctreeNode* child : node->children)
    if (child) CollectLeafColors(child, table);
}

std::vector<RGBQUAD> TColorQuantizer::FillColorTable() const {
  std::vector<RGBQUAD> table;
  table.reserve(static_cast<size_t>(leafCount_));
  if (root_) CollectLeafColors(root_, table);
  return table;
}

// With system colors the quantizer fills the 236 entries between the stock
// palette's first and last ten.
TOptimizedPaletteBuilder::TOptimizedPaletteBuilder(int colorCount, int colorBits, bool withSystemColors)
    : colorCount_(std::clamp(colorCount, 1, 256)),
      withSystemColors_(withSystemColors),
      quantizer_(withSystemColors ? 236 : colorCount_, colorBits) {}

HPALETTE TOptimizedPaletteBuilder::CreatePalette() const {
  std::vector<PALETTEENTRY> entries;
  size_t start = 0;
  if (withSystemColors_) {
    PALETTEENTRY system[20] = {};
    GetPaletteEntries(GetStockPalette(), 0, 20, system);
    entries.assign(256, PALETTEENTRY{0, 0, 0, 0});
    std::copy(system, system + 10, entries.begin());
    std::copy(system + 10, system + 20, entries.begin() + 246);
    start = 10;
  }
  const std::vector<RGBQUAD> table = quantizer_.FillColorTable();
  const size_t leaves = std::min(table.size(), static_cast<size_t>(quantizer_.MaxColors()));
  // Without system colors the palette ends at the last leaf (one black entry
  // for a picture without pixels), so no index can name a color the picture
  // never had.
  if (!withSystemColors_) entries.assign(std::max<size_t>(leaves, 1), PALETTEENTRY{0, 0, 0, 0});
  for (size_t i = 0; i < leaves; ++i)
    entries[start + i] = PALETTEENTRY{table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue, 0};
  return ::CreatePalette(PALETTE_VERSION, static_cast<uint16_t>(entries.size()), entries.data());
}

HPALETTE BuildOptimizedPalette(TDIBReader& reader, int colorCount, int colorBits, bool withSystemColors,
                               const TReductionProgress& progress) {
  TOptimizedPaletteBuilder builder(colorCount, colorBits, withSystemColors);
  // The rows one by one, top row first, telling how far.
  const int width = reader.Bitmap().Width(), height = reader.Bitmap().Height();
  TellRows(progress, rsBuildingPalette, 0, height);
  for (int row = 0; row < height; ++row) {
    builder.AddRow(reader.RowPointer(row), width);
    TellRows(progress, rsBuildingPalette, row + 1, height);
  }
  return builder.CreatePalette();
}

HPALETTE BuildOptimizedPaletteFromBitmap(TBitmap& bitmap, int colorCount, int colorBits, bool withSystemColors,
                                         const TReductionProgress& progress) {
  TDIBReader reader(bitmap, pf24bit);
  return BuildOptimizedPalette(reader, colorCount, colorBits, withSystemColors, progress);
}
