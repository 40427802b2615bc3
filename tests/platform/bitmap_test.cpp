/*
 * Exercises TBitmap and TCanvas through GoogleTest: pixel layouts, row geometry, resizing,
 * conversions, palette ownership, copying, drawing and masks. Most tests build a bitmap with
 * MakeBitmap, Reset or Scrambled, run one operation, then compare the colors read back by Pixels
 * or ColorsOf with a list written row by row. Where the stored form matters, they look at raw
 * bytes through ScanLine instead. Palette handles are counted by process-wide counters, so tests
 * that pass handles around declare a PaletteAudit first, and it checks the counts after the
 * bitmaps are gone. Two small TGraphic classes stand in for graphics that are not bitmaps.
 */
#include "platform/bitmap.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/exceptions.h"

using testing::StrEq;
using testing::ThrowsMessage;

namespace {

// RGBQUAD stores blue first, so the arguments are swapped here and the tests can write colors in
// the usual red, green, blue order.
constexpr RGBQUAD Quad(uint8_t r, uint8_t g, uint8_t b) { return RGBQUAD{b, g, r, 0}; }

constexpr TColor kRed = RGB(255, 0, 0);
constexpr TColor kGreen = RGB(0, 255, 0);
constexpr TColor kBlue = RGB(0, 0, 255);

// The layouts that SetPixelFormat accepts in these tests. pfCustom is left out because asking for
// it throws.
const TPixelFormat kAllLayouts[] = {pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit};

// Checks at scope end that no palette was leaked or released twice.
class PaletteAudit {
 public:
  // Remembers the counts at the start instead of expecting zero, so palettes that were already
  // alive do not disturb the result.
  PaletteAudit() : live_(LivePaletteCount()), bad_(BadPaletteReleaseCount()) {}
  // Locals are destroyed in reverse order, so the audit must be declared before the bitmaps it
  // watches. Declared after them, it would run while they still hold their palettes and report a
  // leak.
  ~PaletteAudit() {
    EXPECT_EQ(LivePaletteCount(), live_) << "palette leaked";
    EXPECT_EQ(BadPaletteReleaseCount(), bad_) << "palette released twice";
  }

 private:
  size_t live_;
  size_t bad_;
};

// The caller owns the returned handle and must give it to a bitmap with SetPalette or delete it,
// or a PaletteAudit in scope reports it.
HPALETTE MakePalette(const std::vector<TColor>& colors) {
  std::vector<PALETTEENTRY> entries;
  for (TColor c : colors) entries.push_back({GetRValue(c), GetGValue(c), GetBValue(c), 0});
  return CreatePalette(PALETTE_VERSION, static_cast<uint16_t>(entries.size()), entries.data());
}

// Only reads the palette; the handle stays with whoever owned it.
std::vector<TColor> PaletteColors(HPALETTE palette) {
  std::vector<PALETTEENTRY> entries(GetPaletteEntryCount(palette));
  GetPaletteEntries(palette, 0, static_cast<unsigned>(entries.size()), entries.data());
  std::vector<TColor> colors;
  for (const PALETTEENTRY& e : entries) colors.push_back(RGB(e.peRed, e.peGreen, e.peBlue));
  return colors;
}

// Row by row from the top, so pixel (x, y) is element y * width + x. Reading through PixelColor
// makes pictures of different layouts comparable.
std::vector<TColor> Pixels(const TBitmap& bitmap) {
  std::vector<TColor> colors;
  for (int y = 0; y < bitmap.Height(); ++y)
    for (int x = 0; x < bitmap.Width(); ++x) colors.push_back(bitmap.PixelColor(x, y));
  return colors;
}

// A bitmap of the given layout whose pixels are colors (row by row).
std::unique_ptr<TBitmap> MakeBitmap(TPixelFormat format, int width, int height, const std::vector<TColor>& colors,
                                    std::vector<RGBQUAD> table = {}) {
  // The order matters: the layout decides what the table means, and the table must be in place
  // before SetPixelColor looks for the nearest entry. On a true-color layout the table is carried
  // along as a palette instead.
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->SetPixelFormat(format);
  if (!table.empty()) bitmap->SetColorTable(std::move(table));
  bitmap->SetSize(width, height);
  // at() throws when the list holds fewer than width * height colors, so a wrong test table fails
  // at once instead of reading past the end.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) bitmap->SetPixelColor(x, y, colors.at(static_cast<size_t>(y * width + x)));
  return bitmap;
}

// Notes which bitmap and rectangles it was asked to draw on and paints nothing. It does not
// override AssignTo, so assigning it to a bitmap ends in the base class's EConvertError.
class RecordingGraphic : public TGraphic {
 public:
  const char* ClassName() const override { return "TRecordingGraphic"; }
  bool Empty() const override { return false; }
  // The odd 7 x 5 size makes it visible when Draw derives a rectangle from it: drawn at (3, 4) it
  // must end at (10, 9).
  int Width() const override { return 7; }
  int Height() const override { return 5; }
  void LoadFromStream(TStream&) override {}
  void SaveToStream(TStream&) override {}
  void Draw(TCanvas& canvas, const TRect& rect) override {
    canvasBitmap = &canvas.Bitmap();
    rects.push_back(rect);
  }
  std::vector<TRect> rects;
  TBitmap* canvasBitmap = nullptr;
};

// Copies itself into a bitmap as a 1 x 1 red picture.
class RedDot : public TGraphic {
 public:
  const char* ClassName() const override { return "TRedDot"; }
  bool Empty() const override { return false; }
  int Width() const override { return 1; }
  int Height() const override { return 1; }
  void LoadFromStream(TStream&) override {}
  void SaveToStream(TStream&) override {}
  void Draw(TCanvas&, const TRect&) override {}

 protected:
  void AssignTo(TPersistent& dest) const override {
    // TBitmap::Assign hands over to this method for graphics it does not know. A destination that
    // is not a bitmap goes to the base class, which reports the failure.
    auto* bitmap = dynamic_cast<TBitmap*>(&dest);
    if (!bitmap) return TGraphic::AssignTo(dest);
    bitmap->SetPixelFormat(pf24bit);
    bitmap->SetSize(1, 1);
    bitmap->SetPixelColor(0, 0, kRed);
  }
};

}  // namespace

TEST(TBitmap, NewBitmapIsAnEmptyDisplayCompatibleOne) {
  TBitmap bitmap;
  EXPECT_TRUE(bitmap.Empty());
  EXPECT_EQ(bitmap.Width(), 0);
  EXPECT_EQ(bitmap.Height(), 0);
  EXPECT_EQ(bitmap.PixelFormat(), pfDevice);
  EXPECT_EQ(bitmap.HandleType(), bmDDB);
  EXPECT_EQ(bitmap.BitsPerPixel(), 32);
  EXPECT_EQ(bitmap.Palette(), nullptr);
  EXPECT_TRUE(bitmap.ColorTable().empty());
  EXPECT_EQ(ScreenBitsPerPixel() * ScreenPlanes(), 32);
}

// The spare byte of a pf32bit picture is opacity only while its giver says
// so: a copy keeps the word, new rows and a round trip through another
// layout drop it (the spare bytes come back as 0, which as opacity would
// make the picture vanish).
TEST(TBitmap, OpacityLastsAsLongAsThePixelsItWasGivenWith) {
  TBitmap bitmap;
  // The fourth byte of each pixel, 128 and 255 here, is the spare one. Reset alone leaves it
  // ignored until AlphaFormat says otherwise.
  bitmap.Reset(2, 1, pf32bit, {1, 2, 3, 128, 4, 5, 6, 255}, {}, bmDIB);
  EXPECT_EQ(bitmap.AlphaFormat, afIgnored);
  bitmap.AlphaFormat = afDefined;
  TBitmap copy;
  copy.Assign(&bitmap);
  EXPECT_EQ(copy.AlphaFormat, afDefined);
  copy.SetPixelFormat(pf24bit);
  copy.SetPixelFormat(pf32bit);
  EXPECT_EQ(copy.AlphaFormat, afIgnored);
  // The same bitmap had afDefined a moment ago; giving it new pixels through Reset must drop that.
  bitmap.Reset(2, 1, pf32bit, {}, {}, bmDIB);
  EXPECT_EQ(bitmap.AlphaFormat, afIgnored);
}

TEST(TBitmap, RowGeometry) {
  struct Case {
    int width;
    int bits;
    uint32_t rowBytes;
  };
  // Rows are padded to a multiple of 4 bytes. 33 pixels of 1 bit need 33 bits, which takes two
  // 32-bit units, so 8 bytes; 3 pixels of 24 bits need 9 bytes, padded to 12. Zero width gives
  // zero bytes.
  for (const Case& c : {Case{1, 1, 4}, Case{32, 1, 4}, Case{33, 1, 8}, Case{7, 4, 4}, Case{9, 4, 8}, Case{5, 8, 8},
                        Case{3, 24, 12}, Case{4, 24, 12}, Case{3, 16, 8}, Case{3, 32, 12}, Case{0, 24, 0}}) {
    SCOPED_TRACE(testing::Message() << c.width << " pixels of " << c.bits << " bits");
    EXPECT_EQ(BytesPerScanline(c.width, c.bits), c.rowBytes);
  }
  for (TPixelFormat format : kAllLayouts) {
    SCOPED_TRACE(static_cast<int>(format));
    TBitmap bitmap;
    bitmap.SetPixelFormat(format);
    bitmap.SetSize(13, 3);
    EXPECT_EQ(bitmap.RowBytes(), BytesPerScanline(13, bitmap.BitsPerPixel()));
    // Rows lie one after another in memory with the top row first, so the distance to the next row
    // is positive and equals RowBytes.
    EXPECT_EQ(bitmap.ScanLine(1) - bitmap.ScanLine(0), static_cast<ptrdiff_t>(bitmap.RowBytes()));
  }
}

TEST(TBitmap, SizeChangesKeepThePixelsThatFitAndWhitenTheRest) {
  for (TPixelFormat format : kAllLayouts) {
    SCOPED_TRACE(static_cast<int>(format));
    TBitmap bitmap;
    bitmap.SetPixelFormat(format);
    bitmap.SetSize(10, 3);
    EXPECT_EQ(bitmap.HandleType(), format == pfDevice ? bmDDB : bmDIB);
    for (TColor c : Pixels(bitmap)) ASSERT_EQ(c, clWhite);
    bitmap.SetPixelColor(1, 1, clBlack);
    bitmap.SetPixelColor(2, 1, clBlack);
    // This pixel lies outside the first 3 columns, so narrowing drops it. It must not come back
    // when the bitmap is widened again below.
    bitmap.SetPixelColor(9, 2, clBlack);

    bitmap.SetHeight(4);  // one row more
    bitmap.SetWidth(3);   // narrower than a byte of 1-bit pixels holds
    ASSERT_EQ(bitmap.Width(), 3);
    ASSERT_EQ(bitmap.Height(), 4);
    EXPECT_EQ(bitmap.RowBytes(), BytesPerScanline(3, bitmap.BitsPerPixel()));
    EXPECT_EQ(Pixels(bitmap), (std::vector<TColor>{clWhite, clWhite, clWhite,  //
                                                   clWhite, clBlack, clBlack,  //
                                                   clWhite, clWhite, clWhite,  //
                                                   clWhite, clWhite, clWhite}));
    // Widening from 3 to 12 pixels must whiten columns 3 to 11, including the unused bits of a
    // byte that is already there in the 1-bit and 4-bit layouts.
    bitmap.SetSize(12, 2);
    std::vector<TColor> expected(24, clWhite);
    // In a picture 12 wide, the black pixels (1, 1) and (2, 1) are elements 1 * 12 + 1 = 13 and
    // 14.
    expected[13] = expected[14] = clBlack;
    EXPECT_EQ(Pixels(bitmap), expected);
    EXPECT_EQ(bitmap.PixelFormat(), format);
  }
}

TEST(TBitmap, NewPixelsOfPaletteLayoutsTakeTheEntryNearestToWhite) {
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf8bit);
  // The table has no white, and (200, 200, 190) at index 1 comes closest, so new pixels must hold
  // 1 and not 0 or the last index.
  bitmap.SetColorTable({Quad(0, 0, 0), Quad(200, 200, 190), Quad(255, 0, 0)});
  bitmap.SetSize(2, 1);
  EXPECT_EQ(bitmap.ScanLine(0)[0], 1);
  EXPECT_EQ(bitmap.ScanLine(0)[1], 1);

  TBitmap noTable;
  // Reset with an empty table leaves a palette layout without entries. There is then nothing to
  // search, and new pixels get index 0.
  noTable.Reset(0, 0, pf4bit, {}, {}, bmDIB);
  noTable.SetSize(3, 1);
  EXPECT_EQ(noTable.ScanLine(0)[0], 0x00);
}

TEST(TBitmap, BadSizesAreRefusedAndLeaveTheBitmap) {
  TBitmap bitmap;
  bitmap.SetSize(4, 2);
  EXPECT_THAT([&] { bitmap.SetSize(-1, 2); },
              ThrowsMessage<EInvalidGraphicOperation>(StrEq("Invalid bitmap dimensions")));
  // 2^15 x 2^14 is 2^29 pixels, twice the limit. The size is checked before anything changes, so
  // the bitmap keeps its 4 x 2 pixels.
  EXPECT_THAT([&] { bitmap.SetSize(1 << 15, 1 << 14); },
              ThrowsMessage<EOutOfResources>(StrEq("Bitmap image is too large")));
  EXPECT_EQ(bitmap.Width(), 4);
  EXPECT_EQ(bitmap.Height(), 2);
  // 2^14 x 2^14 is 2^28 pixels, and at 4 bytes each 2^30 bytes. Both values are still allowed.
  EXPECT_NO_THROW(CheckBitmapLimits(1 << 14, 1 << 14, 32));  // exactly both limits
  // One row more at 1 bit per pixel takes only about 32 MB, so this case can fail on the pixel
  // count alone.
  EXPECT_THAT([] { CheckBitmapLimits(1 << 14, (1 << 14) + 1, 1); },
              ThrowsMessage<EOutOfResources>(StrEq("Bitmap image is too large")));
  // Six million million pixels do not fit in 32 bits, so the check must not rest on a 32-bit
  // product.
  EXPECT_THAT([] { CheckBitmapLimits(3000000, 2000000, 24); },
              ThrowsMessage<EOutOfResources>(StrEq("Bitmap image is too large")));
}

TEST(TBitmap, ScanLineOutsideTheRowsFails) {
  TBitmap bitmap;
  // An empty bitmap has no rows, so even index 0 is out of range.
  EXPECT_THAT([&] { bitmap.ScanLine(0); },
              ThrowsMessage<EInvalidGraphicOperation>(StrEq("Scan line index out of range")));
  bitmap.SetSize(2, 3);
  EXPECT_NO_THROW(bitmap.ScanLine(2));
  for (int row : {-1, 3}) {
    EXPECT_THAT([&] { bitmap.ScanLine(row); },
                ThrowsMessage<EInvalidGraphicOperation>(StrEq("Scan line index out of range")));
  }
  const TBitmap& constant = bitmap;
  EXPECT_THAT([&] { constant.ScanLine(3); },
              ThrowsMessage<EInvalidGraphicOperation>(StrEq("Scan line index out of range")));
  // Reading a color outside the picture gives kInvalidColor, whereas ScanLine throws. Column 2 is
  // the first one past a width of 2.
  EXPECT_EQ(bitmap.PixelColor(2, 0), kInvalidColor);
  EXPECT_EQ(bitmap.PixelColor(0, -1), kInvalidColor);
}

TEST(TBitmap, EveryLayoutWidensToTrueColorWithItsColors) {
  // Colors each layout holds exactly: 5-bit steps of 8 and 6-bit steps of 4
  // widen back to themselves, and the default tables have these entries.
  struct Case {
    TPixelFormat format;
    std::vector<TColor> colors;
  };
  const Case cases[] = {
      {pf1bit, {clBlack, clWhite, clWhite, clBlack}},
      {pf4bit, {RGB(128, 0, 0), RGB(0, 128, 128), RGB(192, 192, 192), kBlue}},
      {pf8bit, {RGB(51, 102, 153), kRed, RGB(0, 0, 0), RGB(255, 255, 255)}},
      {pf15bit, {RGB(8, 16, 24), kRed, clWhite, RGB(0, 132, 0)}},
      {pf16bit, {RGB(8, 4, 24), kGreen, clWhite, RGB(132, 130, 132)}},
      {pf24bit, {RGB(1, 2, 3), RGB(250, 251, 252), kBlue, clBlack}},
      {pf32bit, {RGB(1, 2, 3), RGB(250, 251, 252), kBlue, clBlack}},
      {pfDevice, {RGB(1, 2, 3), RGB(250, 251, 252), kBlue, clBlack}},
  };
  for (const Case& c : cases) {
    for (TPixelFormat target : {pf24bit, pf32bit, pfDevice}) {
      SCOPED_TRACE(testing::Message() << static_cast<int>(c.format) << " to " << static_cast<int>(target));
      auto bitmap = MakeBitmap(c.format, 2, 2, c.colors);
      ASSERT_EQ(Pixels(*bitmap), c.colors);
      // Widening must keep each color exactly, and the color table goes away because true-color
      // pixels no longer refer to it.
      bitmap->SetPixelFormat(target);
      EXPECT_EQ(bitmap->PixelFormat(), target);
      EXPECT_EQ(bitmap->HandleType(), target == pfDevice ? bmDDB : bmDIB);
      EXPECT_EQ(bitmap->RowBytes(), BytesPerScanline(2, bitmap->BitsPerPixel()));
      EXPECT_TRUE(bitmap->ColorTable().empty());
      EXPECT_EQ(Pixels(*bitmap), c.colors);
    }
  }
}

TEST(TBitmap, FifteenAndSixteenBitChannelsWidenByBitReplication) {
  TBitmap bitmap;
  // 0x4210 holds 16 in each 5-bit channel, and 16 widens to (16 << 3) | (16 >> 2) = 132. 0x0401
  // holds 1 in red and blue, which gives 8. Plain shifting would turn the full value 31 into 248
  // instead of 255.
  bitmap.Reset(3, 1, pf15bit, {0x10, 0x42, 0xFF, 0x7F, 0x01, 0x04}, {}, bmDIB);  // 0x4210, 0x7FFF, 0x0401
  EXPECT_EQ(bitmap.PixelColor(0, 0), RGB(132, 132, 132));
  EXPECT_EQ(bitmap.PixelColor(1, 0), clWhite);
  EXPECT_EQ(bitmap.PixelColor(2, 0), RGB(8, 0, 8));
  // In 16-bit pixels green has 6 bits: the 32 in 0x8410 widens to (32 << 2) | (32 >> 4) = 130,
  // while red and blue are 16 and become 132.
  bitmap.Reset(2, 1, pf16bit, {0x10, 0x84, 0xE0, 0x07}, {}, bmDIB);  // 0x8410, 0x07E0
  EXPECT_EQ(bitmap.PixelColor(0, 0), RGB(132, 130, 132));
  bitmap.SetPixelFormat(pf24bit);
  const uint8_t* row = bitmap.ScanLine(0);
  // The 24-bit row stores blue, green, red, so pure green reads 0, 255, 0, and the first pixel
  // ends with its red of 132.
  EXPECT_EQ(std::vector<uint8_t>(row, row + 6), (std::vector<uint8_t>{132, 130, 132, 0, 255, 0}));
}

TEST(TBitmap, NarrowingToPaletteLayouts) {
  struct Case {
    const char* name;
    TPixelFormat from;
    std::vector<TColor> palette;  // carried by a true-color source, or the table of a palette source
    TPixelFormat to;
    std::vector<TColor> pixels;
    std::vector<TColor> expectedPixels;
    size_t expectedTableSize;
  };
  // The target table comes from the source's own table or palette when it fits the new layout,
  // otherwise from the default table of that layout. Pixels then take the nearest entry. For black
  // and white, red is nearer to black (one channel of 255 away against two) and yellow is nearer
  // to white.
  const Case cases[] = {
      {"true color to halftone",
       pf24bit,
       {},
       pf8bit,
       {kRed, RGB(250, 10, 10), RGB(128, 128, 128), clWhite},
       {kRed, kRed, RGB(128, 128, 128), clWhite},
       256},
      {"true color through its palette",
       pf24bit,
       {clBlack, RGB(10, 200, 30), clWhite},
       pf8bit,
       {RGB(12, 190, 40), RGB(20, 20, 20), RGB(240, 240, 240), RGB(10, 200, 30)},
       {RGB(10, 200, 30), clBlack, clWhite, RGB(10, 200, 30)},
       3},
      {"true color to the 16 colors",
       pf24bit,
       {},
       pf4bit,
       {RGB(250, 5, 5), RGB(0, 0, 120), RGB(190, 190, 190), clWhite},
       {kRed, RGB(0, 0, 128), RGB(192, 192, 192), clWhite},
       16},
      {"true color to black and white",
       pf32bit,
       {},
       pf1bit,
       {RGB(100, 100, 100), RGB(200, 200, 200), kRed, RGB(255, 255, 0)},
       {clBlack, clWhite, clBlack, clWhite},
       2},
      {"too big a palette for 4 bits",
       pf24bit,
       std::vector<TColor>(20, RGB(1, 2, 3)),
       pf4bit,
       {RGB(250, 5, 5), clBlack, clWhite, clWhite},
       {kRed, clBlack, clWhite, clWhite},
       16},
      {"1 bit widens with its table",
       pf1bit,
       {RGB(9, 9, 9), RGB(200, 0, 0)},
       pf8bit,
       {RGB(9, 9, 9), RGB(200, 0, 0), RGB(200, 0, 0), RGB(9, 9, 9)},
       {RGB(9, 9, 9), RGB(200, 0, 0), RGB(200, 0, 0), RGB(9, 9, 9)},
       2},
      {"8 bits with a small table narrows with it",
       pf8bit,
       {kRed, kGreen, kBlue},
       pf4bit,
       {kBlue, kGreen, kRed, kBlue},
       {kBlue, kGreen, kRed, kBlue},
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop and before the bitmap, so each case is checked for leaks by itself.
    PaletteAudit audit;
    std::vector<RGBQUAD> table;
    for (TColor color : c.palette) table.push_back(Quad(GetRValue(color), GetGValue(color), GetBValue(color)));
    auto bitmap = MakeBitmap(c.from, 2, 2, c.pixels, table);
    bitmap->SetPixelFormat(c.to);
    EXPECT_EQ(bitmap->PixelFormat(), c.to);
    EXPECT_EQ(bitmap->HandleType(), bmDIB);
    EXPECT_EQ(bitmap->ColorTable().size(), c.expectedTableSize);
    EXPECT_EQ(Pixels(*bitmap), c.expectedPixels);
  }
}

TEST(TBitmap, NarrowingKeepsIndexesThatFitAndMapsTheOthers) {
  TBitmap bitmap;
  // Index 2 repeats index 1's color; index 200 lies past the 3-entry table.
  bitmap.Reset(4, 1, pf8bit, {0, 2, 200, 1}, {Quad(0, 0, 0), Quad(255, 0, 0), Quad(255, 0, 0)}, bmDIB);
  bitmap.SetPixelFormat(pf4bit);
  ASSERT_EQ(bitmap.ColorTable().size(), 3u);
  // The left pixel sits in the high four bits, so indexes 0 and 2 make 0x02.
  EXPECT_EQ(bitmap.ScanLine(0)[0], 0x02);  // indexes 0 and 2
  EXPECT_EQ(bitmap.ScanLine(0)[1], 0x01);  // 200 showed black: nearest entry 0
  bitmap.SetPixelFormat(pf1bit);           // 3 entries do not fit 1 bit
  EXPECT_EQ(bitmap.ColorTable(), (std::vector<RGBQUAD>{Quad(0, 0, 0), Quad(255, 255, 255)}));
  // The table is now black and white. The red pixels are nearer to black than to white, so the
  // whole row turns black.
  EXPECT_EQ(Pixels(bitmap), (std::vector<TColor>{clBlack, clBlack, clBlack, clBlack}));
}

TEST(TBitmap, ConversionToTheSameLayoutChangesNothing) {
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf8bit);
  bitmap.SetSize(3, 3);
  // The address of the first row stays the same only if the pixels were not rebuilt, which
  // comparing colors alone would not show.
  const uint8_t* before = bitmap.ScanLine(0);
  int changes = 0;
  bitmap.OnChange = [&](TObject&) { ++changes; };
  bitmap.SetPixelFormat(pf8bit);
  EXPECT_EQ(bitmap.ScanLine(0), before);
  EXPECT_EQ(changes, 0);
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(4, 4);
  bitmap.Canvas().FillRect({0, 0, 1, 1});
  // One notification each for the new layout, the new size and the fill. The earlier request for
  // the layout it already had added none.
  EXPECT_EQ(changes, 3);
  EXPECT_THAT([&] { bitmap.SetPixelFormat(pfCustom); },
              ThrowsMessage<EInvalidGraphicOperation>(StrEq("Invalid pixel format")));
}

TEST(TBitmap, HandleTypeFollowsTheLayout) {
  TBitmap bitmap;
  bitmap.SetSize(2, 1);
  bitmap.SetPixelColor(0, 0, RGB(1, 2, 3));
  EXPECT_EQ(bitmap.HandleType(), bmDDB);
  // A display-compatible bitmap turned into a DIB needs a concrete layout and becomes pf32bit. The
  // way back leads to pfDevice whatever the true-color layout was.
  bitmap.SetHandleType(bmDIB);
  EXPECT_EQ(bitmap.PixelFormat(), pf32bit);
  bitmap.SetPixelFormat(pf24bit);
  EXPECT_EQ(bitmap.HandleType(), bmDIB);
  bitmap.SetHandleType(bmDDB);
  EXPECT_EQ(bitmap.PixelFormat(), pfDevice);
  EXPECT_EQ(bitmap.PixelColor(0, 0), RGB(1, 2, 3));

  TBitmap mono;
  mono.SetPixelFormat(pf1bit);
  mono.SetSize(3, 1);
  // One-bit bitmaps are the exception: they keep pf1bit when they become a DDB.
  mono.SetHandleType(bmDDB);
  EXPECT_EQ(mono.PixelFormat(), pf1bit);
  EXPECT_EQ(mono.HandleType(), bmDDB);
  EXPECT_TRUE(mono.Monochrome());
}

TEST(TBitmap, PaletteOfAPaletteLayoutIsMadeOnceFromTheTable) {
  PaletteAudit audit;
  TBitmap bitmap;
  bitmap.Reset(1, 1, pf4bit, {}, {Quad(1, 2, 3), Quad(4, 5, 6)}, bmDIB);
  HPALETTE palette = bitmap.Palette();
  ASSERT_NE(palette, nullptr);
  // The handle is made on the first request and kept, so asking again must not create a second
  // palette.
  EXPECT_EQ(bitmap.Palette(), palette);
  EXPECT_EQ(PaletteColors(palette), (std::vector<TColor>{RGB(1, 2, 3), RGB(4, 5, 6)}));

  bitmap.SetColorTable({Quad(7, 8, 9)});
  // The old handle described the old table, so replacing the table releases it. A caller must not
  // hold on to a handle from Palette() across SetColorTable.
  EXPECT_FALSE(IsLivePalette(palette));
  EXPECT_EQ(PaletteColors(bitmap.Palette()), (std::vector<TColor>{RGB(7, 8, 9)}));
}

TEST(TBitmap, SetPaletteTakesOwnership) {
  PaletteAudit audit;
  HPALETTE first = MakePalette({kRed, kGreen});
  HPALETTE second = MakePalette({kBlue});
  {
    TBitmap bitmap;
    bitmap.SetPalette(first);
    EXPECT_EQ(bitmap.Palette(), first);
    // Releasing the old handle before storing the new one would destroy the palette here, because
    // both are the same.
    bitmap.SetPalette(first);  // its own handle again
    EXPECT_TRUE(IsLivePalette(first));
    bitmap.SetPalette(second);
    EXPECT_FALSE(IsLivePalette(first));
    EXPECT_EQ(bitmap.Palette(), second);
    // The stock palette is shared, so neither a replacement nor the bitmap's destructor may delete
    // it. The entry count after the scope shows that it survived.
    bitmap.SetPalette(GetStockPalette());  // never released
    EXPECT_FALSE(IsLivePalette(second));
  }
  EXPECT_EQ(GetPaletteEntryCount(GetStockPalette()), 20u);
}

TEST(TBitmap, PaletteGivenToAPaletteLayoutBecomesItsTable) {
  PaletteAudit audit;
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf1bit);
  HPALETTE palette = MakePalette({kRed, kGreen, kBlue});
  bitmap.SetPalette(palette);
  EXPECT_EQ(bitmap.Palette(), palette);
  // One bit reaches two entries, so the third color is left out of the table, while the bitmap
  // still hands out the original handle.
  EXPECT_EQ(bitmap.ColorTable(), (std::vector<RGBQUAD>{Quad(255, 0, 0), Quad(0, 255, 0)}));
}

TEST(TBitmap, ReleasePaletteHandsTheHandleOver) {
  PaletteAudit audit;
  HPALETTE released = nullptr;
  {
    TBitmap bitmap;
    bitmap.Reset(1, 1, pf8bit, {}, {Quad(1, 1, 1)}, bmDIB);
    // After this call the handle belongs to the caller. The bitmap still has its table, so the
    // next Palette() makes a fresh handle, which the destructor releases.
    released = bitmap.ReleasePalette();
    ASSERT_NE(released, nullptr);
    HPALETTE again = bitmap.Palette();  // a new one, still the bitmap's
    EXPECT_NE(again, released);
  }
  EXPECT_TRUE(IsLivePalette(released));
  // The test now owns this handle; without the delete, the audit would report a leak.
  EXPECT_TRUE(DeleteObject(released));
}

TEST(TBitmap, ConversionKeepsAHandedOutPaletteAlive) {
  PaletteAudit audit;
  TBitmap bitmap;
  bitmap.Reset(2, 1, pf8bit, {0, 1}, {Quad(10, 20, 30), Quad(40, 50, 60)}, bmDIB);
  HPALETTE palette = bitmap.Palette();
  // The true-color picture no longer needs a table, but it keeps the palette handle. Converting
  // back uses that palette, so (40, 50, 60) finds index 1 again and the caller's handle stays
  // valid throughout.
  bitmap.SetPixelFormat(pf24bit);
  EXPECT_EQ(bitmap.Palette(), palette);  // carried on by the true-color picture
  EXPECT_EQ(bitmap.PixelColor(1, 0), RGB(40, 50, 60));
  bitmap.SetPixelFormat(pf8bit);  // back through that palette
  EXPECT_EQ(bitmap.Palette(), palette);
  EXPECT_EQ(bitmap.ColorTable().size(), 2u);
  EXPECT_EQ(bitmap.ScanLine(0)[1], 1);
}

TEST(TBitmap, AssignMakesADeepCopy) {
  PaletteAudit audit;
  TBitmap source;
  // Two 4-bit pixels share a byte and each row is padded to 4 bytes: row 0 holds indexes 1, 2, 3
  // and row 1 holds 0, 1, 2.
  source.Reset(3, 2, pf4bit, {0x12, 0x30, 0, 0, 0x01, 0x20, 0, 0},
               {Quad(0, 0, 0), Quad(255, 0, 0), Quad(0, 255, 0), Quad(0, 0, 255)}, bmDIB);
  source.Transparent = true;
  // Setting a color by hand also switches TransparentMode to tmFixed, which the copy must take
  // over along with the color.
  source.SetTransparentColor(kGreen);
  HPALETTE sourcePalette = source.Palette();

  TBitmap copy;
  copy.Assign(&source);
  EXPECT_EQ(copy.Width(), 3);
  EXPECT_EQ(copy.Height(), 2);
  EXPECT_EQ(copy.PixelFormat(), pf4bit);
  EXPECT_EQ(copy.HandleType(), bmDIB);
  EXPECT_EQ(copy.ColorTable(), source.ColorTable());
  EXPECT_EQ(Pixels(copy), Pixels(source));
  EXPECT_TRUE(copy.Transparent);
  EXPECT_EQ(copy.TransparentMode, tmFixed);
  EXPECT_EQ(copy.TransparentColor(), kGreen);
  ASSERT_NE(copy.Palette(), nullptr);
  // The copy must have a handle of its own. If both bitmaps held the same one, each would release
  // it.
  EXPECT_NE(copy.Palette(), sourcePalette);

  copy.ScanLine(0)[0] = 0x33;
  EXPECT_EQ(source.ScanLine(0)[0], 0x12);
  // Assigning a bitmap to itself must not clear the pixels before copying them.
  copy.Assign(&copy);
  EXPECT_EQ(copy.ScanLine(0)[0], 0x33);
}

TEST(TBitmap, AssignOfNothingEmptiesAndOtherGraphicsAreAsked) {
  PaletteAudit audit;
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(5, 5);
  // The bitmap owns this palette, so assigning nullptr has to release it as well as the pixels.
  bitmap.SetPalette(MakePalette({kRed}));
  bitmap.Assign(nullptr);
  EXPECT_TRUE(bitmap.Empty());
  EXPECT_EQ(bitmap.PixelFormat(), pfDevice);
  EXPECT_EQ(bitmap.Palette(), nullptr);

  RedDot dot;
  // The bitmap cannot read a RedDot itself, so the picture arrives through RedDot::AssignTo.
  bitmap.Assign(&dot);
  EXPECT_EQ(bitmap.PixelColor(0, 0), kRed);

  RecordingGraphic stranger;
  EXPECT_THAT([&] { bitmap.Assign(&stranger); },
              ThrowsMessage<EConvertError>(StrEq("Cannot assign a TRecordingGraphic to a TBitmap")));
}

TEST(TBitmap, ResetTakesRowsAndTable) {
  PaletteAudit audit;
  TBitmap bitmap;
  // pfDevice wins over the requested bmDIB. Only one of four pixels has bytes, and the table
  // becomes a palette because a true-color picture has no color table.
  bitmap.Reset(2, 2, pfDevice, {1, 2, 3, 0}, {Quad(9, 9, 9)}, bmDIB);
  EXPECT_EQ(bitmap.HandleType(), bmDDB);
  EXPECT_EQ(bitmap.PixelColor(0, 0), RGB(3, 2, 1));
  EXPECT_EQ(bitmap.PixelColor(1, 1), clBlack);  // missing bytes are zero
  EXPECT_TRUE(bitmap.ColorTable().empty());
  EXPECT_EQ(PaletteColors(bitmap.Palette()), (std::vector<TColor>{RGB(9, 9, 9)}));
  // An 8-bit index reaches 256 entries, so the other 44 are cut off.
  bitmap.Reset(1, 1, pf8bit, {5}, std::vector<RGBQUAD>(300, Quad(1, 1, 1)), bmDIB);
  EXPECT_EQ(bitmap.ColorTable().size(), 256u);
  EXPECT_EQ(bitmap.PixelColor(0, 0), RGB(1, 1, 1));
}

TEST(TCanvas, FillRectIsClippedAndUsesTheBrush) {
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(4, 3);
  TCanvas& canvas = bitmap.Canvas();
  EXPECT_EQ(canvas.ClipRect(), (TRect{0, 0, 4, 3}));
  canvas.Brush.Color = kRed;
  // Right and bottom are exclusive and the rectangle is clipped to the 4 x 3 picture, so columns 0
  // to 1 of rows 1 to 2 are painted.
  canvas.FillRect({-2, 1, 2, 9});
  EXPECT_EQ(Pixels(bitmap), (std::vector<TColor>{clWhite, clWhite, clWhite, clWhite,  //
                                                 kRed, kRed, clWhite, clWhite,        //
                                                 kRed, kRed, clWhite, clWhite}));
  canvas.FillRect({3, 0, 3, 3});  // empty
  canvas.FillRect({9, 9, 12, 12});
  EXPECT_EQ(bitmap.PixelColor(3, 0), clWhite);
}

TEST(TCanvas, PaletteLayoutsDrawTheNearestEntry) {
  TBitmap bitmap;
  bitmap.Reset(3, 1, pf8bit, {}, {Quad(0, 0, 0), Quad(250, 0, 0), Quad(255, 255, 255)}, bmDIB);
  // The brush color is not in the table. Entry 1, (250, 0, 0), is closest, so the fill writes
  // index 1, and reading it back gives the table's color and not the brush's.
  bitmap.Canvas().Brush.Color = RGB(200, 30, 30);
  bitmap.Canvas().FillRect({0, 0, 2, 1});
  bitmap.Canvas().SetPixel(2, 0, RGB(240, 240, 240));
  const uint8_t* row = bitmap.ScanLine(0);
  EXPECT_EQ(std::vector<uint8_t>(row, row + 3), (std::vector<uint8_t>{1, 1, 2}));
  EXPECT_EQ(bitmap.Canvas().Pixel(0, 0), RGB(250, 0, 0));
  EXPECT_EQ(bitmap.Canvas().Pixel(3, 0), kInvalidColor);
  bitmap.Canvas().SetPixel(-1, 0, clBlack);  // ignored
  EXPECT_EQ(NearestColorIndex({}, kRed), 0);
}

TEST(TCanvas, StretchDrawScalesByNearestPixelAndClips) {
  auto source = MakeBitmap(pf24bit, 2, 2, {kRed, kGreen, kBlue, clBlack});
  TBitmap target;
  target.SetSize(4, 4);
  target.Canvas().StretchDraw({0, 0, 4, 4}, *source);
  EXPECT_EQ(Pixels(target), (std::vector<TColor>{kRed, kRed, kGreen, kGreen,      //
                                                 kRed, kRed, kGreen, kGreen,      //
                                                 kBlue, kBlue, clBlack, clBlack,  //
                                                 kBlue, kBlue, clBlack, clBlack}));
  target.Canvas().Brush.Color = clWhite;
  target.Canvas().FillRect(target.Canvas().ClipRect());
  // The source covers columns 3 to 4 and rows -1 to 0, so only its pixel (0, 1), the blue one,
  // lands inside at (3, 0).
  target.Canvas().Draw(3, -1, *source);  // own size, mostly outside
  EXPECT_EQ(target.PixelColor(3, 0), kBlue);
  EXPECT_EQ(target.PixelColor(2, 0), clWhite);
  EXPECT_EQ(target.PixelColor(3, 1), clWhite);

  auto row = MakeBitmap(pf24bit, 4, 1, {kRed, kGreen, kBlue, clBlack});
  TBitmap narrow;
  narrow.SetSize(2, 1);
  narrow.Canvas().StretchDraw({0, 0, 2, 1}, *row);
  // Target column x reads source column x * 4 / 2, that is 0 and 2, so the colors between are
  // skipped and not blended.
  EXPECT_EQ(Pixels(narrow), (std::vector<TColor>{kRed, kBlue}));
  narrow.Canvas().StretchDraw({2, 0, 0, 1}, *row);  // inverted: nothing
  EXPECT_EQ(Pixels(narrow), (std::vector<TColor>{kRed, kBlue}));
}

TEST(TCanvas, PaletteBitmapOntoTheSameTableCopiesIndexes) {
  std::vector<RGBQUAD> table = {Quad(0, 0, 0), Quad(255, 0, 0), Quad(255, 0, 0)};
  TBitmap source;
  source.Reset(2, 1, pf8bit, {2, 1}, table, bmDIB);
  TBitmap target;
  target.Reset(2, 1, pf4bit, {0x00}, table, bmDIB);
  target.Canvas().Draw(0, 0, source);
  // Indexes 2 and 1 arrive unchanged as 0x21 although both are red. Matching by color would lose
  // the difference.
  EXPECT_EQ(target.ScanLine(0)[0], 0x21);
}

TEST(TCanvas, CopyModesAndTransparency) {
  auto source = MakeBitmap(pf24bit, 2, 1, {RGB(0x0F, 0xF0, 0x55), kGreen});
  auto target = MakeBitmap(pfDevice, 2, 1, {RGB(0xFF, 0xFF, 0x00), RGB(1, 2, 3)});
  // Each draw works on the result of the one before. For the first pixel, XOR gives FF^0F = F0,
  // FF^F0 = 0F and 00^55 = 55; AND then leaves 00, 00, 55, and OR brings back 0F, F0, 55.
  target->Canvas().CopyMode = cmSrcInvert;
  target->Canvas().Draw(0, 0, *source);
  EXPECT_EQ(target->PixelColor(0, 0), RGB(0xF0, 0x0F, 0x55));
  target->Canvas().CopyMode = cmSrcAnd;
  target->Canvas().Draw(0, 0, *source);
  EXPECT_EQ(target->PixelColor(0, 0), RGB(0x00, 0x00, 0x55));
  target->Canvas().CopyMode = cmSrcPaint;
  target->Canvas().Draw(0, 0, *source);
  EXPECT_EQ(target->PixelColor(0, 0), RGB(0x0F, 0xF0, 0x55));

  target->Canvas().CopyMode = cmSrcCopy;
  source->Transparent = true;
  source->SetTransparentColor(kGreen);
  target->SetPixelColor(1, 0, RGB(7, 7, 7));
  // The second source pixel has the transparent color, so the gray set just before must stay.
  target->Canvas().Draw(0, 0, *source);
  EXPECT_EQ(target->PixelColor(1, 0), RGB(7, 7, 7));
}

TEST(TCanvas, DrawingABitmapOntoItselfReadsTheOldPixels) {
  auto bitmap = MakeBitmap(pf24bit, 1, 3, {kRed, kGreen, kBlue});
  // The picture moves down one row over itself and its last row is clipped. Copying in place from
  // the top would read row 1 after it was overwritten, and all three rows would be red.
  bitmap->Canvas().StretchDraw({0, 1, 1, 4}, *bitmap);
  EXPECT_EQ(Pixels(*bitmap), (std::vector<TColor>{kRed, kRed, kGreen}));
}

TEST(TCanvas, OtherGraphicsDrawThemselves) {
  TBitmap bitmap;
  bitmap.SetSize(10, 10);
  RecordingGraphic graphic;
  // The graphic gets the rectangle as given, although it reaches beyond the 10 x 10 bitmap;
  // clipping is not done for it.
  bitmap.Canvas().StretchDraw({1, 2, 30, 40}, graphic);
  bitmap.Canvas().Draw(3, 4, graphic);
  bitmap.Canvas().StretchDraw({5, 5, 5, 9}, graphic);  // empty: not asked
  EXPECT_EQ(graphic.canvasBitmap, &bitmap);
  EXPECT_EQ(graphic.rects, (std::vector<TRect>{{1, 2, 30, 40}, {3, 4, 10, 9}}));
}

TEST(TBitmap, CreateBitmapReadsWordAlignedRowsTopFirst) {
  // Width 10: 2 bytes a row. Row 0: pixels 0 and 2 set; row 1: all ten.
  const uint8_t narrow[] = {0xA0, 0x00, 0xFF, 0xC0};
  auto mask = CreateBitmap(10, 2, 1, 1, narrow);
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(mask->PixelFormat(), pf1bit);
  EXPECT_EQ(mask->HandleType(), bmDDB);
  EXPECT_TRUE(mask->Monochrome());
  EXPECT_EQ(mask->ColorTable(), (std::vector<RGBQUAD>{Quad(0, 0, 0), Quad(255, 255, 255)}));
  EXPECT_EQ(mask->PixelColor(0, 0), clWhite);
  EXPECT_EQ(mask->PixelColor(1, 0), clBlack);
  EXPECT_EQ(mask->PixelColor(2, 0), clWhite);
  EXPECT_EQ(mask->PixelIndex(2, 0), 1u);
  EXPECT_EQ(mask->PixelIndex(3, 0), 0u);
  for (int x = 0; x < 10; ++x) EXPECT_EQ(mask->PixelColor(x, 1), clWhite);

  // Width 17: 4 bytes a row, so row 1 starts at byte 4.
  const uint8_t wide[] = {0x00, 0x00, 0x80, 0x00, 0x80, 0x00, 0x00, 0x00};
  mask = CreateBitmap(17, 2, 1, 1, wide);
  // Pixel 16 is the highest bit of the third byte, 0x80.
  EXPECT_EQ(mask->PixelColor(16, 0), clWhite);
  EXPECT_EQ(mask->PixelColor(0, 1), clWhite);
  EXPECT_EQ(mask->PixelColor(16, 1), clBlack);

  // Anything but one plane of one bit, or an empty size, gives a null result and no exception.
  // Missing pixel data is allowed and counts as all zero bits.
  EXPECT_EQ(CreateBitmap(4, 4, 1, 8, nullptr), nullptr);
  EXPECT_EQ(CreateBitmap(4, 4, 2, 1, nullptr), nullptr);
  EXPECT_EQ(CreateBitmap(0, 4, 1, 1, nullptr), nullptr);
  EXPECT_EQ(CreateBitmap(3, 1, 1, 1, nullptr)->PixelColor(2, 0), clBlack);
}

TEST(TBitmap, MaskHandleMarksTheTransparentColor) {
  auto bitmap = MakeBitmap(pf24bit, 3, 2,
                           {kRed, kGreen, kRed,  //
                            kGreen, kBlue, kRed});
  // Until a color is set, the transparent color is read from the bottom left pixel, here (0, 1).
  EXPECT_EQ(bitmap->TransparentColor(), kGreen);  // bottom left
  auto mask = bitmap->MaskHandle();
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(mask->PixelFormat(), pf1bit);
  EXPECT_EQ(Pixels(*mask), (std::vector<TColor>{clBlack, clWhite, clBlack, clWhite, clBlack, clBlack}));

  bitmap->SetTransparentColor(kRed);
  EXPECT_EQ(bitmap->TransparentMode, tmFixed);
  mask = bitmap->MaskHandle();
  // Row 0 is red, green, red, which makes the bits 101 and so 0xA0 from the left. Row 1 has red
  // only in its third pixel: 001, or 0x20.
  EXPECT_EQ(mask->ScanLine(0)[0], 0xA0);
  EXPECT_EQ(mask->ScanLine(1)[0], 0x20);

  // An 8-bit reading of the mask gives 1 where transparent.
  mask->SetPixelFormat(pf8bit);
  EXPECT_EQ(std::vector<uint8_t>(mask->ScanLine(1), mask->ScanLine(1) + 3), (std::vector<uint8_t>{0, 0, 1}));

  TBitmap empty;
  EXPECT_EQ(empty.MaskHandle(), nullptr);
}

TEST(TBitmap, GetDIBColorTableCopiesFromTheCanvasBitmap) {
  TBitmap bitmap;
  bitmap.Reset(1, 1, pf8bit, {}, {Quad(1, 2, 3), Quad(4, 5, 6), Quad(7, 8, 9)}, bmDIB);
  RGBQUAD colors[5] = {};
  // Five entries are asked for from index 1, but the table of three has only two left. The return
  // value tells how many were copied.
  EXPECT_EQ(GetDIBColorTable(bitmap.Canvas(), 1, 5, colors), 2u);
  EXPECT_EQ(colors[0], Quad(4, 5, 6));
  EXPECT_EQ(colors[1], Quad(7, 8, 9));
  EXPECT_EQ(GetDIBColorTable(bitmap.Canvas(), 3, 1, colors), 0u);
  bitmap.SetPixelFormat(pf24bit);
  EXPECT_EQ(GetDIBColorTable(bitmap.Canvas(), 0, 256, colors), 0u);
}

namespace {

// A picture of every layout filled with arbitrary bytes; palette layouts get
// a table shorter than their indexes reach, so some pixels show black.
std::unique_ptr<TBitmap> Scrambled(TPixelFormat format, int width, int height, uint32_t seed) {
  // Reset takes rows already padded to 4 bytes, so the buffer size comes from BytesPerScanline and
  // not from the width.
  const uint32_t rowBytes = BytesPerScanline(width, BitsPerPixelOf(format));
  std::vector<uint8_t> rows(size_t{rowBytes} * static_cast<size_t>(height));
  uint32_t state = seed;
  for (uint8_t& byte : rows) {
    // The unsigned arithmetic wraps around by definition, so a given seed yields the same picture
    // on every run. The byte is taken from the top bits of the state.
    state = state * 1664525u + 1013904223u;
    byte = static_cast<uint8_t>(state >> 24);
  }
  std::vector<RGBQUAD> table;
  if (IsPaletteLayout(format)) {
    // 11 of 16 and 200 of 256 entries leave indexes without a color. The 1-bit table has both of
    // its entries.
    const size_t entries = format == pf1bit ? 2 : format == pf4bit ? 11 : 200;
    for (size_t i = 0; i < entries; ++i) {
      // The values are in storage order, blue first, and the casts keep the low 8 bits: entry 7
      // has blue 7 * 37 = 259, stored as 3.
      table.push_back({static_cast<uint8_t>(i * 37), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 5), 0});
    }
  }
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->Reset(width, height, format, std::move(rows), std::move(table), format == pfDevice ? bmDDB : bmDIB);
  return bitmap;
}

// Element i is pixel (i % width, i / width). The tests on big pictures use this to find a pixel
// again from its position in the list.
std::vector<TColor> ColorsOf(const TBitmap& bitmap) {
  std::vector<TColor> colors;
  for (int y = 0; y < bitmap.Height(); ++y) {
    for (int x = 0; x < bitmap.Width(); ++x) colors.push_back(bitmap.PixelColor(x, y));
  }
  return colors;
}

}  // namespace

TEST(TBitmap, ExpandedRowsAreTheColorsOfThePixels) {
  for (TPixelFormat format : kAllLayouts) {
    SCOPED_TRACE(static_cast<int>(format));
    auto bitmap = Scrambled(format, 13, 6, 99);
    const size_t stride = 3 * 13 + 5;  // a gap after each row stays untouched
    std::vector<uint8_t> out(stride * 4, 0xEE);
    // Starts at row 1 and writes 4 rows, so output row y is bitmap row y + 1. Each pixel takes
    // three bytes, blue first.
    bitmap->ExpandRows(1, 4, out.data(), stride);
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 13; ++x) {
        const uint8_t* p = out.data() + stride * static_cast<size_t>(y) + 3 * static_cast<size_t>(x);
        EXPECT_EQ(RGB(p[2], p[1], p[0]), bitmap->PixelColor(x, y + 1)) << x << "," << y;
      }
      // Byte 39 is the first one after 13 pixels of 3 bytes; it still has its filler value if the
      // row did not run over.
      EXPECT_EQ(out[stride * static_cast<size_t>(y) + 39], 0xEE);
    }
    // Rows 3 to 6 are asked for, but a picture of height 6 ends at row 5.
    EXPECT_THAT([&] { bitmap->ExpandRows(3, 4, out.data(), stride); },
                ThrowsMessage<EInvalidGraphicOperation>(StrEq("Scan line index out of range")));
  }
}

TEST(TBitmap, ConversionsOfBigPicturesSplitAcrossThreadsKeepEveryPixel) {
  // Over a million pixels, odd sizes: the rows go to several threads.
  const int width = 1031, height = 1029;
  for (TPixelFormat from : kAllLayouts) {
    for (TPixelFormat to : {pf24bit, pf32bit, pf16bit}) {
      if (from == to) continue;
      SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to));
      auto bitmap = Scrambled(from, width, height, 5);
      std::vector<TColor> before = ColorsOf(*bitmap);
      bitmap->SetPixelFormat(to);
      if (to == pf16bit) {
        // Five and six bits a channel: compare with the pixel converted alone.
        TBitmap one;
        // Looks at about 260 pixels spread over different columns, since converting every pixel
        // alone would take long. A color set on a single pf16bit pixel must round the same way as
        // the conversion of whole rows.
        for (size_t i = 0; i < before.size(); i += 4099) {
          one.Reset(1, 1, to, {}, {}, bmDIB);
          one.SetPixelColor(0, 0, before[i]);
          const int x = static_cast<int>(i % width), y = static_cast<int>(i / width);
          ASSERT_EQ(bitmap->PixelColor(x, y), one.PixelColor(0, 0)) << x << "," << y;
        }
      } else {
        EXPECT_TRUE(ColorsOf(*bitmap) == before);
      }
    }
  }
}

TEST(TBitmap, NarrowingBigPicturesSplitAcrossThreadsTakesTheNearestEntries) {
  // The source has no palette, so the 8-bit picture gets the default table.
  auto bitmap = Scrambled(pf24bit, 1100, 1000, 17);
  std::vector<TColor> before = ColorsOf(*bitmap);
  bitmap->SetPixelFormat(pf8bit);
  const std::vector<RGBQUAD>& table = bitmap->ColorTable();
  // The step shares no factor with the width, so the samples move through all columns. Indexes are
  // compared instead of colors, so the threaded conversion must pick the very entry that
  // NearestColorIndex picks, even between equally near ones.
  for (size_t i = 0; i < before.size(); i += 997) {
    const int x = static_cast<int>(i % 1100), y = static_cast<int>(i / 1100);
    ASSERT_EQ(bitmap->PixelIndex(x, y), NearestColorIndex(table, before[i])) << x << "," << y;
  }
}
