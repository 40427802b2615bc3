#include "colorreduce/octree.h"

#include <gtest/gtest.h>

#include <vector>

#include "colorreduce/dib.h"
#include "platform/stream.h"
#include "support/bmp_fixtures.h"

namespace {

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

std::vector<Rgb> Table(const TColorQuantizer& quantizer) {
  std::vector<Rgb> out;
  for (const RGBQUAD& q : quantizer.FillColorTable()) {
    EXPECT_EQ(q.rgbReserved, 0);
    out.push_back({q.rgbRed, q.rgbGreen, q.rgbBlue});
  }
  return out;
}

void Add(TColorQuantizer& quantizer, Rgb c, int times = 1) {
  for (int i = 0; i < times; ++i)
    quantizer.AddColor(static_cast<uint8_t>(c.r), static_cast<uint8_t>(c.g), static_cast<uint8_t>(c.b));
}

std::vector<Rgb> PaletteColors(HPALETTE palette) {
  std::vector<PALETTEENTRY> entries(GetPaletteEntryCount(palette));
  GetPaletteEntries(palette, 0, static_cast<unsigned>(entries.size()), entries.data());
  std::vector<Rgb> out;
  for (const PALETTEENTRY& e : entries) {
    EXPECT_EQ(e.peFlags, 0);
    out.push_back({e.peRed, e.peGreen, e.peBlue});
  }
  return out;
}

void Load(TBitmap& bitmap, int width, int height, const std::vector<uint32_t>& colors) {
  TMemoryStream stream(testing_support::MakeBmp24(width, height, colors));
  bitmap.LoadFromStream(stream);
}

}  // namespace

TEST(TColorQuantizer, OneColorOneExactLeaf) {
  TColorQuantizer quantizer(256, 8);
  Add(quantizer, {12, 200, 7}, 50);
  EXPECT_EQ(quantizer.LeafCount(), 1);
  EXPECT_EQ(Table(quantizer), (std::vector<Rgb>{{12, 200, 7}}));
}

TEST(TColorQuantizer, LeavesInTreeOrderBlueBeforeRed) {
  TColorQuantizer quantizer(256, 8);
  Add(quantizer, {255, 0, 0});
  Add(quantizer, {0, 0, 255});
  Add(quantizer, {0, 255, 0});
  Add(quantizer, {0, 0, 0});
  // Root child indexes: red 4, blue 1, green 2, black 0.
  EXPECT_EQ(Table(quantizer), (std::vector<Rgb>{{0, 0, 0}, {0, 0, 255}, {0, 255, 0}, {255, 0, 0}}));
}

TEST(TColorQuantizer, MaximumDistinctColorsKeptExactly) {
  TColorQuantizer quantizer(4, 8);
  const std::vector<Rgb> colors = {{10, 20, 30}, {10, 20, 31}, {200, 0, 0}, {201, 0, 0}};
  for (const Rgb& c : colors) Add(quantizer, c, 3);
  EXPECT_EQ(quantizer.LeafCount(), 4);
  EXPECT_EQ(Table(quantizer), (std::vector<Rgb>{{10, 20, 30}, {10, 20, 31}, {200, 0, 0}, {201, 0, 0}}));
}

TEST(TColorQuantizer, OneMoreColorMergesNewestDeepestBranch) {
  // (0, 0, 0) and (0, 0, 1) share a level-7 branch, as do (254, 254, 254)
  // and (255, 255, 255), made later. The fourth leaf is one too many: the
  // newer branch merges into its pixel-weighted average.
  TColorQuantizer quantizer(3, 8);
  Add(quantizer, {0, 0, 0});
  Add(quantizer, {0, 0, 1});
  Add(quantizer, {254, 254, 254}, 3);
  EXPECT_EQ(quantizer.LeafCount(), 3);
  Add(quantizer, {255, 255, 255}, 1);
  EXPECT_EQ(quantizer.LeafCount(), 3);
  // (3 * 254 + 255) div 4 = 254; red and green alike.
  EXPECT_EQ(Table(quantizer), (std::vector<Rgb>{{0, 0, 0}, {0, 0, 1}, {254, 254, 254}}));
  // The merged leaf takes further pixels of both colors.
  Add(quantizer, {255, 255, 255}, 4);
  EXPECT_EQ(quantizer.LeafCount(), 3);
  // (3 * 254 + 5 * 255) div 8 = 254.625.
  EXPECT_EQ(Table(quantizer)[2], (Rgb{254, 254, 254}));
  Add(quantizer, {255, 255, 255}, 8);  // (762 + 13 * 255) div 16 = 254.8
  Add(quantizer, {255, 255, 255}, 4);  // (762 + 17 * 255) div 20 = 254.85
  EXPECT_EQ(Table(quantizer)[2], (Rgb{254, 254, 254}));
  Add(quantizer, {255, 255, 255}, 100);  // (762 + 117 * 255) div 120 = 254.975
  EXPECT_EQ(Table(quantizer)[2], (Rgb{254, 254, 254}));
}

TEST(TColorQuantizer, MergedColorIsPixelWeightedAverage) {
  // Blue 0 and 8 meet first at level 4 (bit 3). With room for one color the
  // tree collapses into the root: (3 * 0 + 1 * 8) div 4 = 2 for blue.
  TColorQuantizer quantizer(1, 8);
  Add(quantizer, {100, 50, 0}, 3);
  Add(quantizer, {100, 50, 8}, 1);
  EXPECT_EQ(quantizer.LeafCount(), 1);
  EXPECT_EQ(Table(quantizer), (std::vector<Rgb>{{100, 50, 2}}));
}

TEST(TColorQuantizer, ColorsAfterAMergeGoWhereTheTreeNowLeads) {
  // Black's way down was taken before; after the tree has collapsed into the
  // root, black goes into the root like any color: (0 + 255) div 5 = 51.
  TColorQuantizer quantizer(1, 8);
  Add(quantizer, {0, 0, 0}, 3);
  Add(quantizer, {255, 255, 255});
  EXPECT_EQ(Table(quantizer), (std::vector<Rgb>{{63, 63, 63}}));
  Add(quantizer, {0, 0, 0});
  EXPECT_EQ(Table(quantizer), (std::vector<Rgb>{{51, 51, 51}}));

  // With room for two: black and white under the root, then a third color
  // (on black's side down to level 3) merges black's and the new branch back
  // to level 1 (blue 16 differs from black at bit 4). Black then lands in the
  // merged leaf: (3 * 0 + 1 * 0 + 16 * 2) div 6 = 5 for blue.
  TColorQuantizer two(2, 8);
  Add(two, {0, 0, 0}, 3);
  Add(two, {255, 255, 255});
  Add(two, {0, 0, 16}, 2);
  ASSERT_EQ(two.LeafCount(), 2);
  EXPECT_EQ(Table(two), (std::vector<Rgb>{{0, 0, 6}, {255, 255, 255}}));
  Add(two, {0, 0, 0});
  EXPECT_EQ(Table(two), (std::vector<Rgb>{{0, 0, 5}, {255, 255, 255}}));
}

TEST(TColorQuantizer, SingleChildMergeKeepsMerging) {
  // (0, 0, 3) makes a level-7 branch of its own (bit 1 of blue differs).
  // Merging it removes no leaf, so the older level-7 branch of (0, 0, 0) and
  // (0, 0, 1) merges as well.
  TColorQuantizer quantizer(2, 8);
  Add(quantizer, {0, 0, 0}, 3);
  Add(quantizer, {0, 0, 1}, 1);
  Add(quantizer, {0, 0, 3}, 1);
  EXPECT_EQ(quantizer.LeafCount(), 2);
  EXPECT_EQ(Table(quantizer), (std::vector<Rgb>{{0, 0, 0}, {0, 0, 3}}));
}

TEST(TColorQuantizer, MergingThreeLeavesRemovesTwo) {
  TColorQuantizer quantizer(2, 8);
  Add(quantizer, {0, 0, 0});
  Add(quantizer, {0, 0, 1});
  EXPECT_EQ(quantizer.LeafCount(), 2);
  Add(quantizer, {0, 1, 0});
  EXPECT_EQ(quantizer.LeafCount(), 1);
  EXPECT_EQ(Table(quantizer), (std::vector<Rgb>{{0, 0, 0}}));
}

TEST(TColorQuantizer, FewerColorBitsMeansShallowerLeaves) {
  // With 2 bits, colors that agree in their top two bits share a leaf.
  TColorQuantizer quantizer(256, 2);
  Add(quantizer, {0, 0, 0});
  Add(quantizer, {63, 63, 63});
  Add(quantizer, {64, 0, 0});
  EXPECT_EQ(quantizer.LeafCount(), 2);
  EXPECT_EQ(Table(quantizer), (std::vector<Rgb>{{31, 31, 31}, {64, 0, 0}}));
}

TEST(TColorQuantizer, BigLeafAveragesWithoutOverflow) {
  // 9 million white pixels sum to 2.3e9 per channel, past 32 bits.
  TColorQuantizer quantizer(256, 8);
  std::vector<uint8_t> row(3 * 4500, 255);
  for (int y = 0; y < 2000; ++y) quantizer.AddPixels(row.data(), 4500);
  EXPECT_EQ(Table(quantizer), (std::vector<Rgb>{{255, 255, 255}}));
}

TEST(TColorQuantizer, AddPictureReadsRowsTopFirst) {
  // With room for one color per pixel read, merging order would differ if
  // rows were read bottom first: (10, 0, 0) and (11, 0, 0) share a level-7
  // branch made before that of (20, 0, 0) and (21, 0, 0).
  TBitmap bitmap;
  Load(bitmap, 2, 2, {0x0A0000, 0x0B0000, 0x140000, 0x150000});
  TDIBReader reader(bitmap, pf24bit);
  TColorQuantizer quantizer(3, 8);
  quantizer.AddPicture(reader);
  EXPECT_EQ(Table(quantizer), (std::vector<Rgb>{{10, 0, 0}, {11, 0, 0}, {20, 0, 0}}));
}

namespace {

// The quantizer's rules at their plainest: every color walks down from the
// root, and the deepest, newest branch merges while there are too many
// leaves. The quantizer's shortcuts and runs must not change the outcome.
class PlainOctree {
 public:
  PlainOctree(int maxColors, int colorBits) : max_(maxColors), bits_(colorBits) {}
  void Add(Rgb c) {
    int at = 0;
    for (int level = 0;; ++level) {
      if (nodes_[static_cast<size_t>(at)].leaf) break;
      const int shift = 7 - level;
      const int child = ((c.r >> shift) & 1) << 2 | ((c.g >> shift) & 1) << 1 | ((c.b >> shift) & 1);
      int next = nodes_[static_cast<size_t>(at)].children[child];
      if (next == 0) {
        next = static_cast<int>(nodes_.size());
        nodes_.push_back(Node{level + 1 == bits_});
        if (level + 1 == bits_) {
          ++leaves_;
        } else {
          reducible_[static_cast<size_t>(level + 1)].push_back(next);
        }
        nodes_[static_cast<size_t>(at)].children[child] = next;
      }
      at = next;
    }
    Node& leaf = nodes_[static_cast<size_t>(at)];
    ++leaf.count;
    leaf.sum[0] += c.r, leaf.sum[1] += c.g, leaf.sum[2] += c.b;
    while (leaves_ > max_) {
      int level = bits_ - 1;
      while (level > 0 && reducible_[static_cast<size_t>(level)].empty()) --level;
      if (reducible_[static_cast<size_t>(level)].empty()) break;
      Node& node = nodes_[static_cast<size_t>(reducible_[static_cast<size_t>(level)].back())];
      reducible_[static_cast<size_t>(level)].pop_back();
      int merged = 0;
      for (int& child : node.children) {
        if (child == 0) continue;
        const Node& gone = nodes_[static_cast<size_t>(child)];
        node.count += gone.count;
        for (int i = 0; i < 3; ++i) node.sum[i] += gone.sum[i];
        child = 0;
        ++merged;
      }
      node.leaf = true;
      leaves_ -= merged - 1;
    }
  }
  std::vector<Rgb> Table() const {
    std::vector<Rgb> out;
    Collect(0, out);
    return out;
  }

 private:
  struct Node {
    bool leaf = false;
    int64_t count = 0;
    int64_t sum[3] = {0, 0, 0};
    int children[8] = {};
  };
  int max_, bits_, leaves_ = 0;
  std::vector<Node> nodes_{Node{}};
  std::vector<int> reducible_[8] = {{0}};

  void Collect(int at, std::vector<Rgb>& out) const {
    const Node& node = nodes_[static_cast<size_t>(at)];
    if (node.leaf) {
      if (node.count == 0) {
        out.push_back({0, 0, 0});
      } else {
        out.push_back({static_cast<int>(node.sum[0] / node.count), static_cast<int>(node.sum[1] / node.count),
                       static_cast<int>(node.sum[2] / node.count)});
      }
      return;
    }
    for (int child : node.children)
      if (child != 0) Collect(child, out);
  }
};

}  // namespace

// Streams of colors that keep the tree changing near its top: runs of one
// color, colors of a few coarse cells and far ones between, with room for
// few or many leaves at any depth.
TEST(TColorQuantizer, ShortcutsAndRunsLeadWhereAWalkFromTheRootLeads) {
  uint32_t state = 99;
  const auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  for (const int bits : {2, 4, 5, 8}) {
    for (const int colors : {1, 2, 3, 7, 40, 256}) {
      SCOPED_TRACE(testing::Message() << bits << " bits, " << colors << " colors");
      TColorQuantizer quantizer(colors, bits);
      PlainOctree plain(colors, bits);
      Rgb color{0, 0, 0};
      for (int i = 0; i < 20000; ++i) {
        const uint32_t r = next();
        if (r % 4 != 0) {
          // A new color: near a cell corner most of the time, anywhere else.
          const int cell = static_cast<int>(r >> 4) % 5;
          color =
              r % 7 == 0
                  ? Rgb{static_cast<int>(r >> 8) & 255, static_cast<int>(r >> 16) & 255, static_cast<int>(r >> 3) & 255}
                  : Rgb{cell * 60 + static_cast<int>(r >> 12) % 9, 200 - cell * 40 + static_cast<int>(r >> 15) % 5,
                        static_cast<int>(r >> 18) % 3 * 100};
        }
        Add(quantizer, color);
        plain.Add(color);
      }
      ASSERT_EQ(Table(quantizer), plain.Table());
    }
  }
}

TEST(BuildOptimizedPalette, PaletteEndsAtLastLeaf) {
  TBitmap bitmap;
  Load(bitmap, 3, 1, {0xFF0000, 0x0000FF, 0xFF0000});
  TDIBReader reader(bitmap, pf24bit);
  PaletteHandle palette(BuildOptimizedPalette(reader, 256, 8, false));
  EXPECT_EQ(PaletteColors(palette.get()), (std::vector<Rgb>{{0, 0, 255}, {255, 0, 0}}));
}

TEST(BuildOptimizedPalette, SystemColorsAroundPictureColors) {
  TBitmap bitmap;
  Load(bitmap, 2, 1, {0x102030, 0x102030});
  PaletteHandle palette(BuildOptimizedPaletteFromBitmap(bitmap, 16, 8, true));
  const std::vector<Rgb> got = PaletteColors(palette.get());
  ASSERT_EQ(got.size(), 256u);
  std::vector<PALETTEENTRY> stock(20);
  ASSERT_EQ(GetPaletteEntries(GetStockPalette(), 0, 20, stock.data()), 20u);
  for (size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(got[i], (Rgb{stock[i].peRed, stock[i].peGreen, stock[i].peBlue})) << i;
    EXPECT_EQ(got[246 + i], (Rgb{stock[10 + i].peRed, stock[10 + i].peGreen, stock[10 + i].peBlue})) << i;
  }
  EXPECT_EQ(got[10], (Rgb{0x10, 0x20, 0x30}));
  // Picture slots without a leaf are black, a color the palette has anyway.
  for (size_t i = 11; i < 246; ++i) EXPECT_EQ(got[i], (Rgb{0, 0, 0})) << i;
}

TEST(BuildOptimizedPalette, SystemColorsLeave236PictureColors) {
  // 300 distinct grays; with system colors the quantizer keeps 236 leaves at
  // most, and they all lie between the two system blocks.
  TBitmap bitmap;
  std::vector<uint32_t> colors;
  for (int i = 0; i < 300; ++i)
    colors.push_back(static_cast<uint32_t>(i % 256) * 0x010101u + (i >= 256 ? 0x010000u : 0));
  Load(bitmap, 300, 1, colors);
  PaletteHandle with(BuildOptimizedPaletteFromBitmap(bitmap, 256, 8, true));
  EXPECT_EQ(GetPaletteEntryCount(with.get()), 256u);
  TDIBReader reader(bitmap, pf24bit);
  TColorQuantizer quantizer(236, 8);
  quantizer.AddPicture(reader);
  const std::vector<Rgb> leaves = Table(quantizer);
  EXPECT_LE(leaves.size(), 236u);
  const std::vector<Rgb> got = PaletteColors(with.get());
  for (size_t i = 0; i < leaves.size(); ++i) EXPECT_EQ(got[10 + i], leaves[i]) << i;
}

TEST(BuildOptimizedPalette, CountsAndBitsOutsideTheirRange) {
  TBitmap bitmap;
  Load(bitmap, 4, 1, {0x000000, 0x0000FF, 0x00FF00, 0xFF0000});
  TDIBReader reader(bitmap, pf24bit);
  struct Case {
    int count, bits;
    size_t entries;
  };
  // A count of 0 or less is one color; above 256 is 256; bits beyond 8 are
  // 8; bits below 1 are 1, whose only branch is the root: merging it leaves
  // one color.
  for (const Case& c :
       {Case{0, 8, 1}, Case{-3, 8, 1}, Case{1000, 8, 4}, Case{256, 12, 4}, Case{2, 0, 1}, Case{4, 1, 4}}) {
    SCOPED_TRACE(testing::Message() << c.count << " colors, " << c.bits << " bits");
    PaletteHandle palette(BuildOptimizedPalette(reader, c.count, c.bits, false));
    EXPECT_EQ(GetPaletteEntryCount(palette.get()), c.entries);
  }
}

TEST(BuildOptimizedPaletteFromBitmap, ConvertsBitmapTo24Bit) {
  const size_t live = LivePaletteCount();
  {
    TBitmap bitmap;
    TMemoryStream stream(testing_support::MakeBmp8(2, 1, {0x336699, 0xFFFFFF}, {0, 1}));
    bitmap.LoadFromStream(stream);
    HPALETTE palette = BuildOptimizedPaletteFromBitmap(bitmap, 256, 8, false);
    EXPECT_EQ(bitmap.PixelFormat(), pf24bit);
    EXPECT_EQ(PaletteColors(palette), (std::vector<Rgb>{{0x33, 0x66, 0x99}, {255, 255, 255}}));
    EXPECT_TRUE(DeleteObject(palette));
  }
  EXPECT_EQ(LivePaletteCount(), live);
}
