// A picture taken into a frame: palette bitmaps keep colors and indexes,
// others are reduced (or, for prKeep, have their colors collected in order
// of appearance), transparency comes from the mask, and other graphics and
// picture containers go through a bitmap.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "gif/gif_image.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/jpeg.h"
#include "platform/picture.h"
#include "platform/stream.h"
#include "support/bmp_fixtures.h"
#include "support/test_paths.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::StrEq;
using ::testing::ThrowsMessage;
using testing_support::CorpusPath;
using testing_support::MakeBmp24;
using testing_support::MakeBmp8;

// The bitmap comes out of the BMP loader instead of being filled by hand, so its layout and table
// are those of a loaded file.
std::unique_ptr<TBitmap> FromBmp(const std::vector<uint8_t>& bytes) {
  auto bitmap = std::make_unique<TBitmap>();
  TMemoryStream stream(bytes);
  bitmap->LoadFromStream(stream);
  return bitmap;
}

// A bitmap in a palette layout from rows of packed pixel bytes (padded here
// to whole 32-bit words) and a table of 0xRRGGBB colors.
std::unique_ptr<TBitmap> PaletteBitmap(TPixelFormat format, int width, const std::vector<std::vector<uint8_t>>& rows,
                                       const std::vector<uint32_t>& table) {
  // Three pixels of 4 bits need 12 bits and nine of 1 bit need 9; both come to a row of 4 bytes.
  const uint32_t rowBytes = BytesPerScanline(width, BitsPerPixelOf(format));
  std::vector<uint8_t> bytes;
  for (const auto& row : rows) {
    std::vector<uint8_t> padded = row;
    // A row shorter than the scan line gets zero bytes at its end; one given too long would be cut
    // without notice.
    padded.resize(rowBytes, 0);
    bytes.insert(bytes.end(), padded.begin(), padded.end());
  }
  std::vector<RGBQUAD> quads;
  // RGBQUAD starts with blue, and each cast keeps only the low byte: 0x112233 becomes blue 0x33,
  // green 0x22, red 0x11.
  for (uint32_t c : table) quads.push_back({uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), 0});
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->Reset(width, static_cast<int>(rows.size()), format, std::move(bytes), std::move(quads), bmDIB);
  return bitmap;
}

std::vector<uint8_t> PixelsOf(const TGIFSubImage& frame) {
  // This is a copy, so it stays valid when the frame is assigned again. The frame holds one index
  // byte a pixel with no padding between rows, which is why tests can compare it with a plain
  // list.
  return {frame.Pixels(), frame.Pixels() + frame.PixelsSize()};
}

// The table's entries as 0xRRGGBB.
std::vector<uint32_t> ColorsOf(const TGIFColorMap& table) {
  std::vector<uint32_t> colors;
  for (int i = 0; i < table.EntryCount(); ++i) {
    // Color map entries are three bytes with red first, the reverse of the order in a bitmap's
    // rows.
    const uint8_t* e = table.Entries() + i * 3;
    colors.push_back(uint32_t{e[0]} << 16 | uint32_t{e[1]} << 8 | e[2]);
  }
  return colors;
}

// Six levels a channel, 51 apart, with blue changing fastest, put the color of levels r, g, b at
// index 36r + 6g + b. That makes 216 colors; the remaining 40 entries are black, because the frame
// is expected to carry a full table of 256.
std::vector<uint32_t> WebSafeColors() {
  std::vector<uint32_t> colors;
  for (uint32_t r = 0; r < 6; ++r)
    for (uint32_t g = 0; g < 6; ++g)
      for (uint32_t b = 0; b < 6; ++b) colors.push_back((51 * r) << 16 | (51 * g) << 8 | 51 * b);
  colors.resize(256, 0);
  return colors;
}

// The web-safe lookup: (v + 3) div 51 per channel.
uint8_t WebSafeIndex(uint32_t rgb) {
  // A value moves up to a level once it is within three of it: 47 gives 50 div 51 = 0, 48 gives 1,
  // and 255 gives 5, so the result stays within 0 to 5. For 0x336699 the levels are 1, 2 and 3,
  // and the index is 36 + 12 + 3 = 51.
  auto level = [](uint32_t v) { return (v + 3) / 51; };
  return static_cast<uint8_t>(36 * level(rgb >> 16 & 0xFF) + 6 * level(rgb >> 8 & 0xFF) + level(rgb & 0xFF));
}

// One call of the progress handler, without the sender, the flag and the rectangle, which these
// tests do not look at. The defaulted comparison is what lets matchers take whole records.
struct ProgressRecord {
  TProgressStage stage;
  int percent;
  std::string message;
  bool operator==(const ProgressRecord&) const = default;
};

// GoogleTest finds this overload through the record's namespace. Without it a failed comparison
// would print the raw bytes of the record.
void PrintTo(const ProgressRecord& r, std::ostream* os) {
  *os << "{" << int{r.stage} << ", " << r.percent << ", " << r.message << "}";
}

// A document with one frame and a log of its progress calls. The order of the members matters: the
// frame is built with a reference to gif, so gif has to be declared first, and it is then also
// destroyed after the frame.
struct Document {
  TGIFImage gif;
  TGIFSubImage frame{gif};
  std::vector<ProgressRecord> progress;
  Document() {
    // The handler captures this, so a Document has to stay where it was built; a copy would go on
    // writing into the first one's log.
    gif.OnProgress = [this](TObject&, TProgressStage stage, uint8_t percent, bool, const TRect&,
                            const std::string& message) {
      progress.push_back({stage, percent, message});
    };
  }
};

TEST(TGIFSubImage, An8BitBitmapKeepsItsColorsAndIndexes) {
  std::vector<uint32_t> table;
  // Multiplying by an odd number modulo 256 repeats no value, so all 256 entries differ and a
  // swapped or merged one would show.
  for (uint32_t i = 0; i < 256; ++i) table.push_back((i * 7 % 256) << 16 | (255 - i) << 8 | (i * 13 % 256));
  std::vector<uint8_t> indexes;
  // The 272 pixels run through all 256 indexes once, out of order, and then repeat the first 16,
  // so each table entry is in use.
  for (int i = 0; i < 16 * 17; ++i) indexes.push_back(static_cast<uint8_t>(i * 37 % 256));
  auto bitmap = FromBmp(MakeBmp8(16, 17, table, indexes));
  Document doc;
  doc.frame.Assign(bitmap.get());
  EXPECT_EQ(doc.frame.Width(), 16);
  EXPECT_EQ(doc.frame.Height(), 17);
  // The table is compared in order and whole: an import of 8-bit pixels neither sorts nor drops
  // entries when no transparency is asked for.
  EXPECT_EQ(ColorsOf(doc.frame.LocalColors()), table);
  EXPECT_EQ(PixelsOf(doc.frame), indexes);
  // The frame keeps its own copy of the bitmap; the source is as it was.
  ASSERT_NE(doc.frame.CachedBitmap(), nullptr);
  EXPECT_NE(doc.frame.CachedBitmap(), bitmap.get());
  EXPECT_EQ(bitmap->PixelFormat(), pf8bit);
  // The document's screen grew to the frame silently.
  EXPECT_EQ(doc.gif.Width(), 16);
  EXPECT_EQ(doc.gif.Height(), 17);
}

TEST(TGIFSubImage, PaletteRowsUnpackTheirMostSignificantBitsFirst) {
  // The bits after the last pixel of a row are set in some cases, to show that they are not read
  // as pixels. In the 4-bit case 0x12 0x3F gives 1, 2, 3 and the F is passed over. In the 1-bit
  // case 0x5F is 01011111, of which only 0, 1, 0 count. Nine pixels reach into a second byte: 0x81
  // gives the first eight and the top bit of 0x80 the ninth.
  const struct {
    const char* name;
    TPixelFormat format;
    int width;
    std::vector<std::vector<uint8_t>> rows;
    std::vector<uint8_t> pixels;
  } cases[] = {
      {"4-bit", pf4bit, 3, {{0x12, 0x3F}, {0xF0, 0x0E}}, {1, 2, 3, 15, 0, 0}},
      {"1-bit", pf1bit, 3, {{0xA0}, {0x5F}}, {1, 0, 1, 0, 1, 0}},
      {"1-bit, 9 wide", pf1bit, 9, {{0x81, 0x80}}, {1, 0, 0, 0, 0, 0, 0, 1, 1}},
      {"8-bit, 5 wide", pf8bit, 5, {{9, 8, 7, 6, 5}, {0, 1, 2, 3, 4}}, {9, 8, 7, 6, 5, 0, 1, 2, 3, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> table;
    // The 1-bit table gets 2 entries and the 4-bit one 16. The 8-bit table stops at 16 as well,
    // enough for its highest index of 9, and so shows that a short table is not filled up to 256.
    for (uint32_t i = 0; i < (1u << BitsPerPixelOf(c.format)) && i < 16; ++i) table.push_back(0x010203 * i);
    auto bitmap = PaletteBitmap(c.format, c.width, c.rows, table);
    Document doc;
    doc.frame.Assign(bitmap.get());
    EXPECT_EQ(PixelsOf(doc.frame), c.pixels);
    EXPECT_EQ(ColorsOf(doc.frame.LocalColors()), table);
  }
}

TEST(TGIFSubImage, TrueColorPixelsGoToTheWebSafePaletteByNearestLevel) {
  // Every channel value where the level changes: 47/48, 98/99, 149/150,
  // 200/201, 251/252.
  const std::vector<uint32_t> colors = {0x000000, 0x2F2F2F, 0x303030, 0x626262, 0x636363, 0x959595, 0x969696,
                                        0xC8C8C8, 0xC9C9C9, 0xFBFBFB, 0xFCFCFC, 0xFFFFFF, 0x30C9FC, 0xFC0062};
  auto bitmap = FromBmp(MakeBmp24(7, 2, colors));
  Document doc;
  doc.frame.Assign(bitmap.get());
  EXPECT_EQ(ColorsOf(doc.frame.LocalColors()), WebSafeColors());
  std::vector<uint8_t> expected;
  // The last two colors have a different level in each channel or nearly so, and would show
  // channels taken in the wrong order: 0x30C9FC has levels 1, 4, 5 and index 65, 0xFC0062 has
  // levels 5, 0, 1 and index 181.
  for (uint32_t c : colors) expected.push_back(WebSafeIndex(c));
  EXPECT_EQ(PixelsOf(doc.frame), expected);
  // What the frame keeps is the reduced picture, not the 24-bit one it was given.
  EXPECT_EQ(doc.frame.CachedBitmap()->PixelFormat(), pf8bit);
}

TEST(TGIFSubImage, OtherLayoutsAreTurnedTo24BitsInPlaceAndReduced) {
  auto bitmap = FromBmp(MakeBmp24(2, 1, {0x336699, 0xFFFFFF}));
  bitmap->SetPixelFormat(pf32bit);
  Document doc;
  doc.frame.Assign(bitmap.get());
  // The conversion is done on the caller's own bitmap, which comes back from Assign in another
  // layout. Palette bitmaps, by contrast, are left as they were.
  EXPECT_EQ(bitmap->PixelFormat(), pf24bit);
  // White has level 5 in each channel: 180 + 30 + 5 = 215, the last entry before the black
  // filling.
  EXPECT_THAT(PixelsOf(doc.frame), ElementsAre(WebSafeIndex(0x336699), 215));
}

TEST(TGIFSubImage, KeepCollectsTheColorsInTheOrderTheyFirstAppear) {
  constexpr uint32_t R = 0xFF0000, G = 0x00FF00, B = 0x0000FF;
  // Twelve colors outrun the ring of eight recent answers; the answers
  // must not change.
  std::vector<uint32_t> many;
  // The colors differ only in the upper half of red, from 0x000010 to 0xB00010, so a comparison
  // that ignored those bits would merge them.
  for (uint32_t i = 0; i < 12; ++i) many.push_back(0x100000 * i + 0x10);
  std::vector<uint32_t> cycling;
  std::vector<uint8_t> cyclingIndexes;
  for (int pass = 0; pass < 3; ++pass) {
    for (int i = 0; i < 12; ++i) {
      // The first pass goes upward, which fixes the order of the table. The second goes down from
      // 11, so its first eight colors are the ones seen last and the other four are older. The
      // third goes in steps of 5 modulo 12 (0, 5, 10, 3 and so on), which meets each color once
      // because 5 and 12 share no factor.
      const int k = pass == 1 ? 11 - i : (i * 5) % 12;
      cycling.push_back(many[static_cast<size_t>(pass == 0 ? i : k)]);
      cyclingIndexes.push_back(static_cast<uint8_t>(pass == 0 ? i : k));
    }
  }
  const struct {
    const char* name;
    int width;
    std::vector<uint32_t> pixels;
    std::vector<uint32_t> colors;
    std::vector<uint8_t> indexes;
  } cases[] = {
      {"red green red blue", 4, {R, G, R, B, B, B, G, R}, {R, G, B}, {0, 1, 0, 2, 2, 2, 1, 0}},
      {"twelve colors cycling", 12, cycling, many, cyclingIndexes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bitmap = FromBmp(MakeBmp24(c.width, static_cast<int>(c.pixels.size()) / c.width, c.pixels));
    Document doc;
    // The method belongs to the document, not to the frame, and has to be set before Assign, which
    // reduces at once.
    doc.gif.ReductionMethod = prKeep;
    doc.frame.Assign(bitmap.get());
    EXPECT_EQ(ColorsOf(doc.frame.LocalColors()), c.colors);
    EXPECT_EQ(PixelsOf(doc.frame), c.indexes);
  }
}

TEST(TGIFSubImage, KeepFailsOnThe257thColor) {
  std::vector<uint32_t> pixels;
  // Green and blue rise together up to 0x00FFFF; the last value, 256 * 0x0101 = 0x010100, carries
  // into red and is still a color of its own.
  for (uint32_t i = 0; i < 257; ++i) pixels.push_back(i * 0x0101);
  auto bitmap = FromBmp(MakeBmp24(257, 1, pixels));
  Document doc;
  doc.gif.ReductionMethod = prKeep;
  EXPECT_THAT([&] { doc.frame.Assign(bitmap.get()); }, ThrowsMessage<GIFException>(StrEq("Color table overflow")));
  ASSERT_FALSE(doc.progress.empty());
  // A conversion that fails still closes its progress, so a handler that opened something at
  // psStarting can put it away. The percentage is 0 here, against 100 after a finished conversion.
  EXPECT_EQ(doc.progress.back(), (ProgressRecord{psEnding, 0, "Converting..."}));

  // 256 distinct colors still fit.
  pixels.pop_back();
  // The same frame is used again on purpose: the failed import must not keep it from taking the
  // next bitmap.
  auto fits = FromBmp(MakeBmp24(256, 1, pixels));
  doc.frame.Assign(fits.get());
  EXPECT_EQ(doc.frame.LocalColors().EntryCount(), 256);
}

TEST(TGIFSubImage, ProgressEvery32RowsWhileConverting) {
  // With 100 rows the row number and the percentage are the same, so the calls at rows 0, 32, 64
  // and 96 can be read straight from the records.
  auto bitmap = FromBmp(MakeBmp24(1, 100, std::vector<uint32_t>(100, 0x123456)));
  Document doc;
  doc.frame.Assign(bitmap.get());
  // ElementsAre takes the list in order and allows nothing extra, so one more call during the
  // import would fail here too.
  EXPECT_THAT(
      doc.progress,
      ElementsAre(ProgressRecord{psStarting, 0, "Converting..."}, ProgressRecord{psRunning, 0, "Converting..."},
                  ProgressRecord{psRunning, 32, "Converting..."}, ProgressRecord{psRunning, 64, "Converting..."},
                  ProgressRecord{psRunning, 96, "Converting..."}, ProgressRecord{psEnding, 100, "Converting..."}));
}

TEST(TGIFSubImage, AnEmptyBitmapLeavesAClearedFrame) {
  Document doc;
  // The frame gets a picture first, since clearing one that was empty already would prove nothing.
  auto picture = FromBmp(MakeBmp8(2, 2, {0xFF0000, 0x00FF00}, {0, 1, 1, 0}));
  doc.frame.Assign(picture.get());
  ASSERT_FALSE(doc.frame.IsEmpty());
  TBitmap empty;
  doc.frame.Assign(&empty);
  EXPECT_TRUE(doc.frame.IsEmpty());
  EXPECT_EQ(doc.frame.Width(), 0);
  EXPECT_EQ(doc.frame.Height(), 0);
  EXPECT_EQ(doc.frame.LocalColors().EntryCount(), 0);
  EXPECT_EQ(doc.frame.CachedBitmap(), nullptr);
  // The log still holds the calls of the first import. Whether the empty bitmap reports progress
  // at all is left open; what counts is that no conversion stays unfinished.
  EXPECT_TRUE(doc.progress.empty() || doc.progress.back().stage == psEnding);
}

TEST(TGIFSubImage, AFramePaletteOfFormerColorsDoesNotOutliveANewImport) {
  Document doc;
  auto first = FromBmp(MakeBmp8(2, 1, {0xFF0000, 0x00FF00}, {0, 1}));
  doc.frame.Assign(first.get());
  // A palette made and cached from the first colors...
  doc.frame.ReleaseBitmap();
  HPALETTE old = doc.frame.FramePalette();
  ASSERT_NE(old, nullptr);
  // ...is dropped by the next import, which reads its new bitmap whole.
  auto second = FromBmp(MakeBmp8(3, 1, {0x0000FF, 0xFFFFFF, 0x808080}, {2, 1, 0}));
  doc.frame.Assign(second.get());
  EXPECT_THAT(PixelsOf(doc.frame), ElementsAre(2, 1, 0));
  EXPECT_THAT(ColorsOf(doc.frame.LocalColors()), ElementsAre(0x0000FFu, 0xFFFFFFu, 0x808080u));
  PALETTEENTRY entry{};
  // Entry 2 exists only in the second table, where it is the gray 0x808080; the first table had
  // two colors, so a palette left over from it could not give this answer. The call returns the
  // number of entries it copied, hence 1.
  ASSERT_EQ(GetPaletteEntries(doc.frame.FramePalette(), 2, 1, &entry), 1u);
  EXPECT_EQ(entry.peRed, 0x80);
}

TEST(TGIFSubImage, LeftAndTopSurviveAnImport) {
  Document doc;
  // The size given here is replaced by that of the bitmap; only the position is to stay.
  doc.frame.PlaceAndSize(3, 4, 1, 1);
  auto bitmap = FromBmp(MakeBmp8(2, 2, {0, 0xFFFFFF}, {0, 1, 1, 0}));
  doc.frame.Assign(bitmap.get());
  // Right and bottom lie one past the last pixel: 3 + 2 = 5 and 4 + 2 = 6.
  EXPECT_EQ(doc.frame.BoundsRect(), (TRect{3, 4, 5, 6}));
}

TEST(TGIFSubImage, ABitmapWiderThanAFrameCanBeIsRefused) {
  // GIF stores a frame's width in 16 bits, where 65537 would wrap round to 1. The bitmap has to be
  // refused with its true size in the message, not taken as one pixel wide.
  auto bitmap = FromBmp(MakeBmp24(65537, 1, std::vector<uint32_t>(65537, 0x336699)));
  Document doc;
  EXPECT_THAT([&] { doc.frame.Assign(bitmap.get()); },
              ThrowsMessage<GIFException>(StrEq("Image too large to hold (65537 x 1 pixels)")));
  EXPECT_TRUE(doc.frame.IsEmpty());
}

// The table is in 0xRRGGBB and the transparent color is a TColor with red in the low byte, so the
// cases build the latter with RGB instead of copying the digits.
struct TransparencyCase {
  const char* name;
  std::vector<uint32_t> table;
  std::vector<uint8_t> indexes;
  TColor transparent;  // the color the mask picks
  bool expectTransparency;
};

TEST(TGIFSubImage, TransparentBitmapsGetAnExtraEntryAndAControlExtension) {
  std::vector<uint32_t> full;
  std::vector<uint8_t> all;
  for (uint32_t i = 0; i < 256; ++i) {
    // The 256 colors differ and each is used by one pixel, so sorting by use frees no entry and no
    // index is left for transparency, although black does occur.
    full.push_back(i << 16 | i);
    all.push_back(static_cast<uint8_t>(i));
  }
  const TransparencyCase cases[] = {
      // Green is used twice, red and blue once, white never.
      {"some pixels", {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}, {0, 1, 1, 2}, RGB(0, 255, 0), true},
      {"no pixel of that color", {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}, {0, 1, 1, 2}, RGB(1, 2, 3), false},
      {"no room left", full, all, RGB(0, 0, 0), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bitmap = FromBmp(MakeBmp8(static_cast<int>(c.indexes.size()), 1, c.table, c.indexes));
    // Both the flag and the color have to be set before Assign, because the import takes the mask
    // from the bitmap.
    bitmap->Transparent = true;
    bitmap->SetTransparentColor(c.transparent);
    Document doc;
    doc.frame.Assign(bitmap.get());
    const std::vector<uint32_t> colors = ColorsOf(doc.frame.LocalColors());
    const std::vector<uint8_t> pixels = PixelsOf(doc.frame);
    if (c.table.size() < 256) {
      // Sorted by use, unused entries gone: green first.
      ASSERT_GE(colors.size(), 3u);
      EXPECT_EQ(colors[0], 0x00FF00u);
    }
    if (!c.expectTransparency) {
      EXPECT_FALSE(doc.frame.HasTransparency());
      EXPECT_EQ(doc.frame.ExtensionList().ItemCount(), 0);
      // White is used by no pixel, so four entries become three; the full table keeps all 256.
      EXPECT_EQ(colors.size(), c.table.size() < 256 ? 3u : 256u);
      // Sorting renumbers the entries, so the pixels are compared by the color they lead to and
      // not by index.
      for (size_t x = 0; x < pixels.size(); ++x) EXPECT_EQ(colors.at(pixels[x]), c.table[c.indexes[x]]);
      continue;
    }
    // The transparent pixels point at a black entry appended after the
    // sorted ones; the others keep their colors.
    ASSERT_EQ(colors.size(), 4u);
    EXPECT_EQ(colors[3], 0x000000u);
    ASSERT_EQ(pixels.size(), 4u);
    EXPECT_EQ(pixels[1], 3);
    EXPECT_EQ(pixels[2], 3);
    EXPECT_EQ(colors.at(pixels[0]), 0xFF0000u);
    EXPECT_EQ(colors.at(pixels[3]), 0x0000FFu);
    ASSERT_TRUE(doc.frame.HasTransparency());
    ASSERT_NE(doc.frame.ControlExtension(), nullptr);
    EXPECT_EQ(doc.frame.ControlExtension()->TransparentEntry(), 3);
    // The graphic control extension that carries the transparent index came with version 89a.
    EXPECT_EQ(doc.frame.RequiredVersion(), fr89a);
  }
}

TEST(TGIFSubImage, BestReductionLeavesTransparencyItsEntry) {
  // 400 colors, one of them the transparent one.
  std::vector<uint32_t> colors;
  // The odd multiplier makes the values differ modulo 2^24, so these are 400 distinct colors. The
  // product may wrap at 32 bits without harm, since the mask keeps only the low 24.
  for (uint32_t i = 0; i < 400; ++i) colors.push_back(i * 0x9E3779u & 0xFFFFFFu);
  auto bitmap = FromBmp(MakeBmp24(20, 20, colors));
  bitmap->Transparent = true;
  bitmap->SetTransparentColor(RGB(colors[7] >> 16, (colors[7] >> 8) & 0xFF, colors[7] & 0xFF));
  Document doc;
  doc.gif.ReductionMethod = prBest;
  doc.frame.Assign(bitmap.get());
  ASSERT_TRUE(doc.frame.HasTransparency());
  // The limit includes the entry for transparency, so the reduction itself has to stop one short
  // of a full table.
  EXPECT_LE(doc.frame.LocalColors().EntryCount(), 256);
  const std::vector<uint8_t> pixels = PixelsOf(doc.frame);
  const auto entry = static_cast<uint8_t>(doc.frame.ControlExtension()->TransparentEntry());
  // Only pixel 7 has the transparent color. A count above one would mean that the reduction had
  // mapped some visible pixel to the transparent entry, and it would vanish on screen.
  EXPECT_EQ(std::count(pixels.begin(), pixels.end(), entry), 1);
  EXPECT_EQ(pixels[7], entry);
}

TEST(TGIFSubImage, BestReductionCutsDownALargerPaletteOfTheCallersBitmapOrItsOwn) {
  std::vector<uint32_t> table;
  std::vector<uint8_t> indexes;
  for (uint32_t i = 0; i < 256; ++i) {
    table.push_back(i << 16 | (255 - i));
    indexes.push_back(static_cast<uint8_t>(i));
  }
  auto source = FromBmp(MakeBmp8(16, 16, table, indexes));
  TGIFImage assigned, taken;
  for (TGIFImage* gif : {&assigned, &taken}) {
    gif->ReductionMethod = prBest;
    // The bitmaps have 256 colors, which a GIF table could hold as they are; the lower limit set
    // here is what forces a reduction.
    gif->ReductionColorCount = 8;
  }
  assigned.Assign(source.get());
  // TakeBitmap becomes the owner of its bitmap, while Assign above works from one the caller
  // keeps. Both have to be built from the same table and indexes for the saved bytes to agree.
  taken.TakeBitmap(FromBmp(MakeBmp8(16, 16, table, indexes)));
  for (TGIFImage* gif : {&assigned, &taken}) {
    ASSERT_EQ(gif->Frames().ItemCount(), 1);
    EXPECT_LE(gif->Frames().ItemAt(0).LocalColors().EntryCount(), 8);
  }
  TMemoryStream a, b;
  assigned.SaveToStream(a);
  taken.SaveToStream(b);
  EXPECT_EQ(a.Bytes(), b.Bytes());
  // The caller's bitmap is left as it was.
  EXPECT_EQ(source->PixelFormat(), pf8bit);
  EXPECT_EQ(source->ColorTable().size(), 256u);
}

TEST(TGIFSubImage, JpegPicturesComeInAsTheirDecodedBitmaps) {
  for (const char* file : {"jpeg/wuffs/peacock.grayscale.jpeg", "jpeg/wuffs/hippopotamus.jpeg"}) {
    SCOPED_TRACE(file);
    TJPEGImage jpeg;
    jpeg.LoadFromFile(CorpusPath(file).string());
    TBitmap decoded;
    // The same picture decoded into a plain bitmap serves as the reference, so the test checks the
    // way into the frame and not the decoder.
    decoded.Assign(&jpeg);
    Document doc;
    doc.frame.Assign(&jpeg);
    ASSERT_EQ(doc.frame.Width(), decoded.Width());
    ASSERT_EQ(doc.frame.Height(), decoded.Height());
    std::vector<uint8_t> expected;
    if (jpeg.Grayscale()) {
      // 8 bits with the decoder's gray levels: kept as they are.
      ASSERT_EQ(decoded.PixelFormat(), pf8bit);
      for (int y = 0; y < decoded.Height(); ++y)
        for (int x = 0; x < decoded.Width(); ++x) expected.push_back(static_cast<uint8_t>(decoded.PixelIndex(x, y)));
      // The table keeps the size the decoder gave it; gray pictures do not go through the web-safe
      // palette.
      EXPECT_EQ(doc.frame.LocalColors().EntryCount(), static_cast<int>(decoded.ColorTable().size()));
    } else {
      for (int y = 0; y < decoded.Height(); ++y)
        for (int x = 0; x < decoded.Width(); ++x) {
          const TColor c = decoded.PixelColor(x, y);
          // PixelColor gives a TColor, whose channels have to be put back into 0xRRGGBB before the
          // lookup.
          expected.push_back(WebSafeIndex(uint32_t{GetRValue(c)} << 16 | uint32_t{GetGValue(c)} << 8 | GetBValue(c)));
        }
      EXPECT_EQ(ColorsOf(doc.frame.LocalColors()), WebSafeColors());
    }
    EXPECT_EQ(PixelsOf(doc.frame), expected);
  }
}

TEST(TGIFSubImage, PicturesHandOverTheirGraphic) {
  TPicture picture;
  Document doc;
  auto bitmap = FromBmp(MakeBmp8(2, 1, {0xFF0000, 0x00FF00}, {1, 0}));
  // This fills the frame, so that the assignment of the empty picture below has something to
  // clear.
  doc.frame.Assign(bitmap.get());
  // An empty picture clears the frame.
  doc.frame.Assign(&picture);
  EXPECT_TRUE(doc.frame.IsEmpty());
  // The picture becomes the owner of the bitmap; the frame then reads the indexes of that graphic
  // as if it had been assigned directly.
  picture.SetGraphic(FromBmp(MakeBmp8(3, 1, {0xFF0000, 0x00FF00}, {1, 0, 1})));
  doc.frame.Assign(&picture);
  EXPECT_THAT(PixelsOf(doc.frame), ElementsAre(1, 0, 1));
}

// A graphic that cannot hand over a bitmap, only draw itself: red, then
// blue, or a failure.
class DrawnGraphic : public TGraphic {
 public:
  // With fails set, Draw throws before it touches the canvas.
  explicit DrawnGraphic(bool fails = false) : fails_(fails) {}
  const char* ClassName() const override { return "DrawnGraphic"; }
  bool Empty() const override { return false; }
  int Width() const override { return 2; }
  int Height() const override { return 1; }
  void LoadFromStream(TStream&) override {}
  void SaveToStream(TStream&) override {}
  void Draw(TCanvas& canvas, const TRect& rect) override {
    if (fails_) throw EInvalidGraphic("Cannot draw");
    // Drawing starts at the rectangle's corner and not at 0, 0, so the two pixels land inside
    // whatever area the caller chooses.
    canvas.SetPixel(rect.left, rect.top, RGB(255, 0, 0));
    canvas.SetPixel(rect.left + 1, rect.top, RGB(0, 0, 255));
  }

 private:
  bool fails_;
};

TEST(TGIFSubImage, AGraphicWithoutABitmapIsDrawnOnOne) {
  Document doc;
  DrawnGraphic graphic;
  doc.frame.Assign(&graphic);
  // The drawn bitmap takes the usual way through the web-safe palette, so red comes out as 180 and
  // blue as 5.
  EXPECT_THAT(PixelsOf(doc.frame), ElementsAre(WebSafeIndex(0xFF0000), WebSafeIndex(0x0000FF)));
  DrawnGraphic broken(true);
  // The exception has to pass through Assign with its type and message unchanged.
  EXPECT_THAT([&] { doc.frame.Assign(&broken); }, ThrowsMessage<EInvalidGraphic>(StrEq("Cannot draw")));
}

TEST(TGIFSubImage, AReductionThatGivesUpFailsOnTheRows) {
  // prCustom without a palette has no colors to map to.
  auto bitmap = FromBmp(MakeBmp24(2, 1, {0x336699, 0xFFFFFF}));
  Document doc;
  // The method is chosen and no palette given, so the reduction has nothing to return. The import
  // notices only when it asks for the first row, which is why the error is one about scan lines
  // and not a GIFException.
  doc.gif.ReductionMethod = prCustom;
  EXPECT_THAT([&] { doc.frame.Assign(bitmap.get()); },
              ThrowsMessage<EInvalidGraphicOperation>(StrEq("Scan line index out of range")));
}

TEST(TGIFSubImage, SomethingThatIsNoPictureCannotBeTaken) {
  Document doc;
  // A header can be passed to Assign but is neither a graphic nor a picture. The message names
  // both classes, source first.
  EXPECT_THAT([&] { doc.frame.Assign(&doc.gif.Header()); },
              ThrowsMessage<EConvertError>(StrEq("Cannot assign a TGIFHeader to a TGIFSubImage")));
}

}  // namespace

TEST(TGIFImage, TakingABitmapGivesWhatAssigningItGives) {
  // Each source twice: one assigned, one taken; the documents save alike.
  using Make = std::unique_ptr<TBitmap> (*)();
  struct Case {
    const char* name;
    Make make;
    TPaletteReduction reduction;
  };
  const Case cases[] = {
      {"24 bit",
       [] {
         return FromBmp(MakeBmp24(3, 2, {0x336699, 0xFFFFFF, 0x102030, 0xFF0000, 0x00FF00, 0x0000FF}));
       },
       prWebSafe},
      {"24 bit kept",
       [] {
         return FromBmp(MakeBmp24(2, 1, {0x336699, 0x123456}));
       },
       prKeep},
      {"32 bit",
       [] {
         auto bitmap = FromBmp(MakeBmp24(2, 2, {0x336699, 0xFFFFFF, 0x000000, 0x808080}));
         bitmap->SetPixelFormat(pf32bit);
         return bitmap;
       },
       prOctree},
      {"8 bit",
       [] {
         return FromBmp(MakeBmp8(3, 1, {0xFF0000, 0x00FF00, 0x0000FF}, {2, 0, 1}));
       },
       prWebSafe},
      {"1 bit",
       [] {
         return PaletteBitmap(pf1bit, 3, {{0xA0}}, {0x000000, 0xFFFFFF});
       },
       prWebSafe},
      {"transparent",
       [] {
         auto bitmap = FromBmp(MakeBmp24(3, 1, {0x336699, 0xFFFFFF, 0x336699}));
         bitmap->Transparent = true;
         bitmap->SetTransparentColor(RGB(0x33, 0x66, 0x99));
         return bitmap;
       },
       prWebSafe},
      {"transparent 8 bit",
       [] {
         auto bitmap = FromBmp(MakeBmp8(3, 1, {0xFF0000, 0x00FF00, 0x0000FF}, {2, 0, 1}));
         bitmap->Transparent = true;
         bitmap->SetTransparentColor(RGB(0, 0, 255));
         return bitmap;
       },
       prWebSafe},
      {"empty", [] { return std::make_unique<TBitmap>(); }, prWebSafe},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TGIFImage assigned, taken;
    // The reduction is set on both documents before either import, since it is applied during the
    // import.
    assigned.ReductionMethod = taken.ReductionMethod = c.reduction;
    std::unique_ptr<TBitmap> source = c.make();
    assigned.Assign(source.get());
    // A second bitmap is made, not the first one passed on: TakeBitmap keeps what it gets, and
    // Assign may already have changed the layout of its source, as it does with 32 bits.
    taken.TakeBitmap(c.make());
    TMemoryStream a, b;
    assigned.SaveToStream(a);
    taken.SaveToStream(b);
    EXPECT_EQ(a.Bytes(), b.Bytes());
    // The empty bitmap is expected to give a frame as well, so that case too has exactly one.
    ASSERT_EQ(taken.Frames().ItemCount(), 1);
    const TBitmap* kept = taken.Frames().ItemAt(0).CachedBitmap();
    const TBitmap* keptToo = assigned.Frames().ItemAt(0).CachedBitmap();
    // Both documents must agree on whether a bitmap is kept at all; only then can the layouts be
    // compared.
    ASSERT_EQ(kept == nullptr, keptToo == nullptr);
    if (kept) {
      EXPECT_EQ(kept->PixelFormat(), keptToo->PixelFormat());
    }
    // The mask of a source let go early was taken in time.
    EXPECT_EQ(taken.Frames().ItemAt(0).HasTransparency(), std::string(c.name).starts_with("transparent"));
  }
}
