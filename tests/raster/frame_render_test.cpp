// A frame rendered to a bitmap: the plain copy of its indexes, the dithered
// mapping to the web-safe palette with its fill index and serpentine mask
// cursor, the transparency mask, progress, failures, and drawing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "gif/gif_image.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/stream.h"
#include "support/gif_builder.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::StrEq;
using ::testing::ThrowsMessage;
using testing_support::Colors;
using testing_support::GifBuilder;

constexpr uint16_t kWebSafe = 0x0200;  // DrawFlags: web-safe palette on every display

// The defaulted equality lets a test compare whole lists of reports at once. The rectangle passed
// to the handler is not recorded, so no test here depends on it.
struct ProgressRecord {
  TProgressStage stage;
  int percent;
  bool redraw;
  std::string message;
  bool operator==(const ProgressRecord&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// ProgressRecord. Without it a failed comparison would not print the fields in this form.
void PrintTo(const ProgressRecord& r, std::ostream* os) {
  *os << "{" << int{r.stage} << ", " << r.percent << ", " << r.redraw << ", " << r.message << "}";
}

// A document loaded from a stream, with its progress reports recorded.
struct Loaded {
  TGIFImage document;
  std::vector<ProgressRecord> progress;
  // The order matters. DrawFlags is set before anything is loaded or rendered, and OnProgress is
  // hooked up only after LoadFromStream, so progress holds no reports from loading. The handler
  // captures this, so a Loaded must stay where it was built: a copy's handler would still write
  // into the first object's list.
  explicit Loaded(const std::vector<uint8_t>& bytes, uint16_t drawFlags = 0x060F) {
    document.DrawFlags = drawFlags;
    TMemoryStream stream(bytes);
    document.LoadFromStream(stream);
    document.OnProgress = [this](TObject&, TProgressStage stage, uint8_t percent, bool redraw, const TRect&,
                                 const std::string& message) {
      progress.push_back({stage, percent, redraw, message});
    };
  }
  TGIFSubImage& Frame(int index = 0) { return document.Frames().ItemAt(index); }
};

// Reads through PixelIndex, top row first and left to right, so row padding never enters the list
// and it can be compared directly with the pixels given to the builder.
std::vector<uint32_t> IndexesOf(const TBitmap& bitmap) {
  std::vector<uint32_t> indexes;
  for (int y = 0; y < bitmap.Height(); ++y) {
    for (int x = 0; x < bitmap.Width(); ++x) indexes.push_back(bitmap.PixelIndex(x, y));
  }
  return indexes;
}

// The set pixels of a monochrome mask, row by row as strings of '.' and '#'.
std::vector<std::string> MaskRows(const TBitmap& mask) {
  std::vector<std::string> rows;
  for (int y = 0; y < mask.Height(); ++y) {
    std::string row;
    for (int x = 0; x < mask.Width(); ++x) row += mask.PixelIndex(x, y) ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

// A negative transparent index means no graphic control block at all, because 0 is itself a valid
// index. When there is one it is written before the image, since in a GIF the block applies to the
// image that follows it.
std::vector<uint8_t> OneFrameGif(uint16_t width, uint16_t height, const std::vector<uint8_t>& pixels,
                                 const std::vector<uint8_t>& table, int transparent = -1) {
  GifBuilder gif;
  gif.Header(width, height);
  if (transparent >= 0) gif.GraphicControl(0x01, 0, static_cast<uint8_t>(transparent));
  gif.Image(0, 0, width, height, pixels, table).Trailer();
  return gif.Bytes();
}

// The web-safe index and color of a color, as the web-safe lookup maps it.
int WebSafeIndex(uint32_t rgb) {
  // Grid values are multiples of 51 and come out exactly: 0x336699 has levels 1, 2 and 3, so its
  // index is 36 + 12 + 3 = 51. Off the grid only the last three values below a step go up: 48
  // gives 1, while 47 and 0x1A (26) give 0.
  auto level = [](uint32_t v) { return static_cast<int>((v + 3) / 51); };
  return 36 * level(rgb >> 16 & 0xFF) + 6 * level(rgb >> 8 & 0xFF) + level(rgb & 0xFF);
}

TEST(TGIFSubImage, PlainRenderingCopiesTheIndexesUnderTheFramesColors) {
  Loaded gif(OneFrameGif(2, 2, {0, 1, 2, 3}, Colors({0xFF0000, 0x00FF00, 0x0000FF, 0x808080})));
  TBitmap* bitmap = gif.Frame().RenderBitmap();
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->PixelFormat(), pf8bit);
  EXPECT_EQ(bitmap->Width(), 2);
  EXPECT_EQ(bitmap->Height(), 2);
  EXPECT_THAT(IndexesOf(*bitmap), ElementsAre(0, 1, 2, 3));
  // The frame defines four colors, but the bitmap's table has 256 entries with the rest black.
  // RGBQUAD lists blue first, so the red of entry 0 is written {0, 0, 255, 0}.
  std::vector<RGBQUAD> expected(256, RGBQUAD{0, 0, 0, 0});
  expected[0] = {0, 0, 255, 0};
  expected[1] = {0, 255, 0, 0};
  expected[2] = {255, 0, 0, 0};
  expected[3] = {128, 128, 128, 0};
  EXPECT_EQ(bitmap->ColorTable(), expected);
  // Cached: the same object every time.
  EXPECT_EQ(gif.Frame().RenderBitmap(), bitmap);
  EXPECT_EQ(gif.Frame().CachedBitmap(), bitmap);
}

TEST(TGIFSubImage, AnIndexPastTheTableRendersBlack) {
  // The 3-bit minimum code size lets the image data carry index 7.
  GifBuilder builder;
  builder.Header(3, 1).Image(0, 0, 3, 1, {0, 7, 1}, Colors({0xFFFFFF, 0x00FF00, 0x0000FF, 0xFF0000}), false, 3);
  Loaded gif(builder.Trailer().Bytes());
  TBitmap* bitmap = gif.Frame().RenderBitmap();
  ASSERT_NE(bitmap, nullptr);
  // The index is kept as 7 rather than clamped to the last color. The black checked next comes
  // from the table entry, not from a changed pixel.
  EXPECT_THAT(IndexesOf(*bitmap), ElementsAre(0, 7, 1));
  EXPECT_EQ(bitmap->PixelColor(1, 0), clBlack);
  EXPECT_EQ(bitmap->PixelColor(0, 0), clWhite);
}

TEST(TGIFSubImage, RowsOfEveryWidthKeepTheirIndexes) {
  // Bitmap rows are padded to 4 bytes, frame rows are not.
  for (uint16_t width : {1, 3, 4, 5, 7}) {
    SCOPED_TRACE(width);
    std::vector<uint8_t> pixels;
    // The pattern runs on across row ends, so for width 5 the rows begin with 0, 1 and 2. A row
    // read from the wrong offset would then change the list.
    for (int i = 0; i < width * 3; ++i) pixels.push_back(static_cast<uint8_t>(i % 4));
    Loaded gif(OneFrameGif(width, 3, pixels, Colors({1, 2, 3, 4})));
    TBitmap* bitmap = gif.Frame().RenderBitmap();
    ASSERT_NE(bitmap, nullptr);
    EXPECT_THAT(IndexesOf(*bitmap), ElementsAreArray(pixels.begin(), pixels.end()));
  }
}

TEST(TGIFSubImage, AnEmptyFrameRendersNothingAndEmptiesABitmap) {
  TGIFImage document;
  // A frame built directly on the document, with no size and no image data. RenderBitmap answers
  // null for it before a single progress report is sent.
  TGIFSubImage frame(document);
  int reports = 0;
  document.OnProgress = [&](TObject&, TProgressStage, uint8_t, bool, const TRect&, const std::string&) { ++reports; };
  EXPECT_EQ(frame.RenderBitmap(), nullptr);
  EXPECT_EQ(reports, 0);

  TBitmap bitmap;
  bitmap.SetSize(4, 4);
  // The bitmap has a size beforehand, so being empty afterwards shows that Assign clears the old
  // content instead of leaving it alone when there is nothing to render.
  bitmap.Assign(&frame);
  EXPECT_TRUE(bitmap.Empty());
  // Rendering directly meets the DIB's own check.
  EXPECT_THAT([&] { frame.RenderPlain(); }, ThrowsMessage<GIFException>(StrEq("Invalid image dimensions")));
}

TEST(TGIFSubImage, AssignsItsRenderingToABitmapAndNothingElse) {
  Loaded gif(OneFrameGif(2, 1, {1, 0}, Colors({0xFF0000, 0x0000FF})));
  TBitmap bitmap;
  // Nothing has rendered the frame yet, so Assign has to trigger the rendering itself. The first
  // pixel has index 1, which is blue.
  bitmap.Assign(&gif.Frame());
  EXPECT_EQ(bitmap.PixelFormat(), pf8bit);
  EXPECT_THAT(IndexesOf(bitmap), ElementsAre(1, 0));
  EXPECT_EQ(bitmap.PixelColor(0, 0), RGB(0, 0, 255));
  TGIFImage other;
  // A header cannot take a frame, and the conversion error names both classes, source first.
  EXPECT_THAT([&] { other.Header().Assign(&gif.Frame()); },
              ThrowsMessage<EConvertError>(StrEq("Cannot assign a TGIFSubImage to a TGIFHeader")));
}

TEST(TGIFSubImage, PlainRenderingKeepsTransparentIndexesAndMasksThem) {
  // Widths of 10 and 17 give mask rows of one and two 16-bit words; the
  // bits past the width stay 0.
  for (uint16_t width : {10, 17}) {
    SCOPED_TRACE(width);
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * 2, 0);
    pixels[0] = 1;
    pixels[width - 1] = 1;
    // Position width + 8 is column 8 of row 1 for both widths, which is the first bit of the
    // mask's second byte. Together with the two ends of row 0 this covers the byte boundary and
    // the last used bit.
    pixels[width + 8] = 1;
    Loaded gif(OneFrameGif(width, 2, pixels, Colors({0x102030, 0x405060}), 1));
    TGIFSubImage& frame = gif.Frame();
    ASSERT_TRUE(frame.HasTransparency());
    TBitmap* bitmap = frame.RenderBitmap();
    ASSERT_NE(bitmap, nullptr);
    EXPECT_THAT(IndexesOf(*bitmap), ElementsAreArray(pixels.begin(), pixels.end()));
    // The mask is a by-product of rendering, so once the bitmap exists nothing is pending any
    // more.
    EXPECT_FALSE(frame.MaskPending());
    const TBitmap* mask = frame.TransparencyMask();
    ASSERT_NE(mask, nullptr);
    ASSERT_EQ(mask->Width(), width);
    std::string first(width, '.'), second(width, '.');
    first[0] = first[width - 1] = '#';
    second[8] = '#';
    EXPECT_THAT(MaskRows(*mask), ElementsAre(first, second));
    for (int y = 0; y < 2; ++y) {
      const uint8_t* row = mask->ScanLine(y);
      for (uint32_t byte = static_cast<uint32_t>(width) / 8; byte < mask->RowBytes(); ++byte) {
        // Bits are used from the high end. For width 10 the last partly used byte is byte 1, and
        // 0xFF00 >> 2 cut to a byte is 0xC0, its top two bits. For width 17 it is byte 2 with
        // 0x80. In the bytes after that no bit may be set.
        const uint8_t used = byte == static_cast<uint32_t>(width) / 8 ? static_cast<uint8_t>(0xFF00 >> (width % 8)) : 0;
        EXPECT_EQ(row[byte] & ~used, 0) << "row " << y << " byte " << byte;
      }
    }
    EXPECT_TRUE(frame.MaskAvailable());
  }
}

TEST(TGIFSubImage, ATransparentIndexNoPixelUsesGivesNoMaskAndIsNotRenderedAgain) {
  Loaded gif(OneFrameGif(2, 1, {0, 0}, Colors({0x102030, 0x405060}), 1));
  TGIFSubImage& frame = gif.Frame();
  TBitmap* bitmap = frame.RenderBitmap();
  EXPECT_EQ(frame.TransparencyMask(), nullptr);
  // Rendering always begins with a progress report, so an unchanged count proves that asking for
  // the mask did not render again. A frame that names a transparent index but never uses it would
  // otherwise be rendered at every question, since its mask stays null.
  const size_t reports = gif.progress.size();
  EXPECT_FALSE(frame.MaskAvailable());
  EXPECT_EQ(gif.progress.size(), reports);
  EXPECT_EQ(frame.RenderBitmap(), bitmap);
}

TEST(TGIFSubImage, MaskAvailableRendersAgainWhenAMaskIsPending) {
  Loaded gif(OneFrameGif(2, 1, {1, 0}, Colors({0x102030, 0x405060}), 1));
  TGIFSubImage& frame = gif.Frame();
  // Loading alone leaves the mask pending: the frame names a transparent index but has not been
  // rendered.
  ASSERT_TRUE(frame.MaskPending());
  EXPECT_TRUE(frame.MaskAvailable());
  EXPECT_FALSE(frame.MaskPending());
  // The rendering done to answer MaskAvailable is kept, so a later RenderBitmap can use the cached
  // bitmap.
  EXPECT_NE(frame.CachedBitmap(), nullptr);
  EXPECT_EQ(gif.progress.front().stage, psStarting);
}

TEST(TGIFSubImage, TheDrawFlagsAndTheDisplayChooseThePath) {
  // This display is true color: only bit 9 without bit 10 dithers.
  const struct {
    uint16_t flags;
    bool dithered;
  } cases[] = {{0x060F, false}, {0x0400, false}, {0x0000, false}, {0x0200, true}, {0x020F, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    Loaded gif(OneFrameGif(2, 1, {0, 1}, Colors({0x336699, 0xFFFFFF})), c.flags);
    EXPECT_EQ(gif.document.WantsWebPalette(), c.dithered);
    TBitmap* bitmap = gif.Frame().RenderBitmap();
    ASSERT_NE(bitmap, nullptr);
    if (c.dithered) {
      // The table is the web-safe palette; the colors are web-safe already.
      EXPECT_EQ(bitmap->ColorTable()[215], (RGBQUAD{255, 255, 255, 0}));
      // White is the last web-safe entry, 36 * 5 + 6 * 5 + 5 = 215.
      EXPECT_THAT(IndexesOf(*bitmap), ElementsAre(WebSafeIndex(0x336699), 215));
    } else {
      EXPECT_EQ(bitmap->ColorTable()[0], (RGBQUAD{0x99, 0x66, 0x33, 0}));
      EXPECT_THAT(IndexesOf(*bitmap), ElementsAre(0, 1));
    }
  }
}

TEST(TGIFSubImage, DitheredRenderingMapsWebSafeColorsExactly) {
  // Colors on the web-safe grid leave no error to spread, so every pixel
  // gets its own color's index, in both scan directions.
  const std::vector<uint32_t> colors = {0x000000, 0x336699, 0xFFCC00, 0x99FF33};
  std::vector<uint8_t> pixels;
  // Neighbours in a row always differ, and each row starts at another step than the one above: row
  // 0 is 0 3 2 1 0 3 2, row 1 begins 2 1 0. A right-to-left row stored mirrored would therefore be
  // noticed.
  for (int i = 0; i < 7 * 3; ++i) pixels.push_back(static_cast<uint8_t>((i * 3 + i / 7) % 4));
  Loaded gif(OneFrameGif(7, 3, pixels, Colors({0x000000, 0x336699, 0xFFCC00, 0x99FF33})), kWebSafe);
  TBitmap* bitmap = gif.Frame().RenderBitmap();
  ASSERT_NE(bitmap, nullptr);
  std::vector<uint32_t> expected;
  for (uint8_t p : pixels) expected.push_back(static_cast<uint32_t>(WebSafeIndex(colors[p])));
  EXPECT_EQ(IndexesOf(*bitmap), expected);
}

// Checks properties of the result rather than exact pixels, so it does not fix where the lighter
// pixels fall.
TEST(TGIFSubImage, DitheredRenderingSpreadsTheErrorOfOffGridColors) {
  // Gray 0x1A alone maps to black; with Floyd-Steinberg its error builds up
  // until a pixel turns gray 0x33, so a flat area is not all one index.
  std::vector<uint8_t> pixels(8 * 4, 0);
  Loaded gif(OneFrameGif(8, 4, pixels, Colors({0x1A1A1A, 0xFFFFFF})), kWebSafe);
  TBitmap* bitmap = gif.Frame().RenderBitmap();
  ASSERT_NE(bitmap, nullptr);
  const std::vector<uint32_t> indexes = IndexesOf(*bitmap);
  const auto gray = static_cast<uint32_t>(WebSafeIndex(0x333333));
  // The first pixel scanned has received no error yet, so it maps as the color alone would: 0x1A
  // is 26, nearer to 0 than to 51.
  EXPECT_EQ(indexes[0], 0u);
  EXPECT_NE(std::count(indexes.begin(), indexes.end(), gray), 0);
  // Red, green and blue are equal in the source, so they carry equal errors and step up together.
  // A third index would mean that the channels had drifted apart.
  for (uint32_t index : indexes) EXPECT_TRUE(index == 0 || index == gray) << index;
}

TEST(TGIFSubImage, DitheredTransparentPixelsTakeTheFillIndex) {
  // Fill: 36 * round(R/51) + 6 * round(G/51) + B div 51, plus one.
  const struct {
    uint32_t color;
    uint32_t fill;
  } cases[] = {{0x336699, 52}, {0x000000, 1}, {0xFFFFFF, 216}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fill);
    Loaded gif(OneFrameGif(3, 1, {0, 1, 0}, Colors({0x336699, c.color}), 1), kWebSafe);
    TBitmap* bitmap = gif.Frame().RenderBitmap();
    ASSERT_NE(bitmap, nullptr);
    // The opaque pixels around the transparent one have the web-safe color 0x336699 and keep its
    // own index, 51. In the first case both table entries are the same color, so only the
    // transparent index tells the pixels apart.
    EXPECT_THAT(IndexesOf(*bitmap), ElementsAre(52 - 1, c.fill, 52 - 1));
    ASSERT_NE(gif.Frame().TransparencyMask(), nullptr);
    EXPECT_THAT(MaskRows(*gif.Frame().TransparencyMask()), ElementsAre(".#."));
  }
  // 216 lies past the web-safe entries: its table entry is black.
  Loaded white(OneFrameGif(1, 1, {1}, Colors({0x336699, 0xFFFFFF}), 1), kWebSafe);
  EXPECT_EQ(white.Frame().RenderBitmap()->PixelColor(0, 0), clBlack);
}

TEST(TGIFSubImage, DitheredMaskFollowsTheSerpentineScan) {
  // Rows 1 and 3 run right to left; widths off a multiple of 8 put the
  // leftward cursor's first bit inside a byte.
  for (uint16_t width : {5, 8, 10, 13}) {
    SCOPED_TRACE(width);
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * 4, 0);
    std::vector<std::string> expected(4, std::string(width, '.'));
    // Each entry is a column and a row. The marks hit the first and last pixel of a rightward and
    // of a leftward row, plus pixels in between. In row 1 the leftward cursor starts at column
    // width - 1: for width 13 that is column 12, the fifth bit of byte 1, and for width 8 the last
    // bit of byte 0.
    const int marks[][2] = {{0, 0}, {width - 1, 0}, {0, 1}, {width - 1, 1}, {width / 2, 1}, {3, 2}, {width - 2, 3}};
    for (const auto& m : marks) {
      pixels[static_cast<size_t>(m[1]) * width + m[0]] = 2;
      expected[static_cast<size_t>(m[1])][static_cast<size_t>(m[0])] = '#';
    }
    Loaded gif(OneFrameGif(width, 4, pixels, Colors({0x336699, 0xFFCC00, 0x000000, 0xFFFFFF}), 2), kWebSafe);
    TBitmap* bitmap = gif.Frame().RenderBitmap();
    ASSERT_NE(bitmap, nullptr);
    ASSERT_NE(gif.Frame().TransparencyMask(), nullptr);
    EXPECT_EQ(MaskRows(*gif.Frame().TransparencyMask()), expected);
    // Opaque pixels are all of the web-safe color 0x336699; transparent
    // ones have the fill of black.
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < width; ++x) {
        // Black has index 0, so its fill is 0 + 1 = 1. The opaque color gives 36 + 12 + 3 = 51.
        const uint32_t want = expected[static_cast<size_t>(y)][static_cast<size_t>(x)] == '#' ? 1u : 51u;
        EXPECT_EQ(bitmap->PixelIndex(x, y), want) << x << "," << y;
      }
    }
  }
}

TEST(TGIFSubImage, ProgressEvery32RowsAndAtTheEnds) {
  std::vector<uint8_t> pixels(300, 0);
  Loaded gif(OneFrameGif(1, 300, pixels, Colors({0, 0xFFFFFF})));
  ASSERT_NE(gif.Frame().RenderBitmap(), nullptr);
  std::vector<ProgressRecord> expected = {{psStarting, 0, false, "Rendering..."}};
  // These are rows 0, 32, 64 up to 288 of 300, as percentages rounded to the nearest: row 32 is
  // 10.67 and gives 11, row 64 is 21.33 and gives 21, row 288 gives 96.
  for (int percent : {0, 11, 21, 32, 43, 53, 64, 75, 85, 96})
    expected.push_back({psRunning, percent, false, "Rendering..."});
  // The last report asks for a redraw when the palette changed.
  expected.push_back({psEnding, 100, gif.document.PaletteModified, "Rendering..."});
  EXPECT_EQ(gif.progress, expected);
}

TEST(TGIFSubImage, AFrameWithoutAnyColorTableFailsAndKeepsNoBitmap) {
  GifBuilder builder;
  // Neither the header nor the image gets a table. The minimum code size of 2 is passed
  // explicitly, so the image data can still be written and loading succeeds; the failure comes
  // only with rendering.
  builder.Header(2, 1).Image(0, 0, 2, 1, {0, 1}, {}, false, 2).Trailer();
  Loaded gif(builder.Bytes());
  // A palette changed before still gets told, failure or not.
  gif.document.PaletteModified = true;
  int changes = 0;
  gif.document.OnChange = [&](TObject&) { ++changes; };
  EXPECT_THAT([&] { gif.Frame().RenderBitmap(); },
              ThrowsMessage<GIFException>(StrEq("No global or local color table defined")));
  EXPECT_EQ(gif.Frame().CachedBitmap(), nullptr);
  ASSERT_FALSE(gif.progress.empty());
  EXPECT_EQ(gif.progress.back().stage, psEnding);
  // A failed rendering still closes its reports with psEnding, but at 0 instead of 100 percent, so
  // a handler can count on a matching end for every start.
  EXPECT_EQ(gif.progress.back().percent, 0);
  EXPECT_EQ(changes, 1);
}

TEST(TGIFSubImage, AnAbortFromTheProgressHandlerLeavesNoBitmap) {
  Loaded gif(OneFrameGif(1, 40, std::vector<uint8_t>(40, 0), Colors({0, 0xFFFFFF})));
  std::vector<int> stages;
  gif.document.OnProgress = [&](TObject&, TProgressStage stage, uint8_t, bool, const TRect&, const std::string&) {
    stages.push_back(stage);
    // It throws only while running, so the closing report can still arrive. Unlike the
    // GIFException above, EAbort does not reach the caller: RenderBitmap turns it into a null
    // result. Forty rows would give running reports at rows 0 and 32; the single psRunning below
    // shows that work stopped at the first.
    if (stage == psRunning) throw EAbort();
  };
  EXPECT_EQ(gif.Frame().RenderBitmap(), nullptr);
  EXPECT_EQ(gif.Frame().CachedBitmap(), nullptr);
  EXPECT_THAT(stages, ElementsAre(psStarting, psRunning, psEnding));
}

// A white canvas of the given size.
std::unique_ptr<TBitmap> Canvas(int width, int height) {
  auto canvas = std::make_unique<TBitmap>();
  canvas->SetPixelFormat(pf24bit);
  canvas->SetSize(width, height);
  return canvas;
}

// The rectangle holding the pixels of that color; empty when none does.
TRect AreaOf(const TBitmap& bitmap, TColor color) {
  // Starts inside out, with the left and top at their largest and the right and bottom at 0, so
  // the first match sets all four sides. Right and bottom are exclusive, so any match makes right
  // at least 1 and a 0 at the end means none was found. Only the outline is measured; gaps inside
  // it do not show.
  TRect area{bitmap.Width(), bitmap.Height(), 0, 0};
  for (int y = 0; y < bitmap.Height(); ++y) {
    for (int x = 0; x < bitmap.Width(); ++x) {
      if (bitmap.PixelColor(x, y) != color) continue;
      area.left = std::min(area.left, x);
      area.top = std::min(area.top, y);
      area.right = std::max(area.right, x + 1);
      area.bottom = std::max(area.bottom, y + 1);
    }
  }
  return area.right == 0 ? TRect{} : area;
}

TEST(TGIFSubImage, DrawFrameScalesTheFramesPlaceOnTheScreenIntoTheRectangle) {
  GifBuilder builder;
  builder.Header(100, 50).Image(10, 5, 20, 10, std::vector<uint8_t>(200, 1), Colors({0xFFFFFF, 0xFF0000})).Trailer();
  Loaded gif(builder.Bytes());
  auto canvas = Canvas(200, 100);
  // The 100x50 screen goes into 200x100, so both scales are 2: the frame at 10,5 with size 20x10
  // covers 20,10 to 60,30. The two flags that follow the rectangle choose drawing through the mask
  // and tiling.
  gif.Frame().DrawFrame(canvas->Canvas(), TRect{0, 0, 200, 100}, false, false);
  EXPECT_EQ(AreaOf(*canvas, RGB(255, 0, 0)), (TRect{20, 10, 60, 30}));

  // The identity when the rectangle is the screen, and offsets carry over.
  auto plain = Canvas(120, 60);
  gif.Frame().DrawFrame(plain->Canvas(), TRect{10, 10, 110, 60}, false, false);
  EXPECT_EQ(AreaOf(*plain, RGB(255, 0, 0)), (TRect{20, 15, 40, 25}));
}

TEST(TGIFSubImage, DrawFrameThroughTheMaskKeepsTheCanvasWhereTransparent) {
  GifBuilder builder;
  builder.Header(3, 1).GraphicControl(0x01, 0, 1).Image(0, 0, 3, 1, {0, 1, 0}, Colors({0x0000FF, 0x00FF00})).Trailer();
  Loaded gif(builder.Bytes());
  auto opaque = Canvas(3, 1);
  gif.Frame().DrawFrame(opaque->Canvas(), TRect{0, 0, 3, 1}, false, false);
  // Without the mask the transparent pixel is painted in its table color, green. With it, below,
  // the canvas keeps its white there.
  EXPECT_EQ(opaque->PixelColor(1, 0), RGB(0, 255, 0));
  auto masked = Canvas(3, 1);
  gif.Frame().DrawFrame(masked->Canvas(), TRect{0, 0, 3, 1}, true, false);
  EXPECT_EQ(masked->PixelColor(0, 0), RGB(0, 0, 255));
  EXPECT_EQ(masked->PixelColor(1, 0), clWhite);
  EXPECT_EQ(masked->PixelColor(2, 0), RGB(0, 0, 255));
}

TEST(TGIFSubImage, DrawFrameTilesFromTheFramesPlace) {
  GifBuilder builder;
  builder.Header(3, 2).Image(1, 1, 2, 1, {1, 0}, Colors({0x0000FF, 0xFF0000})).Trailer();
  Loaded gif(builder.Bytes());
  auto canvas = Canvas(7, 4);
  // Copies repeat at the frame's own size of 2x1, not at the screen's 3x2. They start at the
  // frame's place, 1,1, and go right and down only, so row 0 and column 0 stay white. Columns 1 to
  // 6 hold three copies and rows 1 to 3 one each.
  gif.Frame().DrawFrame(canvas->Canvas(), TRect{0, 0, 7, 4}, false, true);
  std::vector<std::string> rows;
  for (int y = 0; y < 4; ++y) {
    std::string row;
    for (int x = 0; x < 7; ++x) {
      const TColor c = canvas->PixelColor(x, y);
      row += c == RGB(255, 0, 0) ? 'R' : c == RGB(0, 0, 255) ? 'B' : '.';
    }
    rows.push_back(row);
  }
  EXPECT_THAT(rows, ElementsAre(".......", ".RBRBRB", ".RBRBRB", ".RBRBRB"));
}

TEST(TGIFImage, DrawPaintsTheFirstFrame) {
  GifBuilder builder;
  // Both frames use the header's global table. The first is all red and the second all green, so
  // the color on the canvas tells which one was drawn.
  builder.Header(2, 1, Colors({0xFF0000, 0x00FF00})).Image(0, 0, 2, 1, {0, 0}).Image(0, 0, 2, 1, {1, 1}).Trailer();
  Loaded gif(builder.Bytes());
  auto canvas = Canvas(4, 2);
  gif.document.Draw(canvas->Canvas(), TRect{0, 0, 4, 2});
  EXPECT_EQ(AreaOf(*canvas, RGB(255, 0, 0)), (TRect{0, 0, 4, 2}));

  // A document without frames draws nothing and does not throw.
  TGIFImage empty;
  auto untouched = Canvas(2, 2);
  empty.Draw(untouched->Canvas(), TRect{0, 0, 2, 2});
  EXPECT_EQ(AreaOf(*untouched, clWhite), (TRect{0, 0, 2, 2}));
}

}  // namespace
