/*
 * Tests the color tables of a GIF, the local one of a frame and the global one of the document:
 * growth, reading and writing, search, import and export, and sorting by use. A test takes a table
 * from a frame or the header, changes it, and compares entry bytes, pixels or exceptions with
 * fixed values. A table does not stand alone: sorting renumbers the pixels of the frames that use
 * it, and color changes drop cached palettes. The sorting tests therefore build frames with
 * AddFrame, while Recorder catches the document's warnings.
 */
#include "gif/color_map.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gif/gif_image.h"
#include "platform/stream.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

// Gives the table as written out, padding included, whereas EntryBytes gives just the entries in
// use.
std::vector<uint8_t> Written(const TGIFColorMap& table) {
  TMemoryStream stream;
  table.WriteTable(stream);
  return stream.Bytes();
}

// Three bytes per entry, red first. The end comes from EntryCount, so spare capacity is left out.
std::vector<uint8_t> EntryBytes(const TGIFColorMap& table) {
  return {table.Entries(), table.Entries() + table.EntryCount() * 3};
}

// A frame of the document with the given size and pixels.
TGIFSubImage& AddFrame(TGIFImage& document, uint16_t width, uint16_t height, const std::vector<uint8_t>& pixels) {
  auto frame = std::make_unique<TGIFSubImage>(document);
  // Bounds 3 and 4 are width and height. The pixel list has to fit width * height, as the copy
  // below does not check it.
  frame->SetBound(3, width);
  frame->SetBound(4, height);
  std::copy(pixels.begin(), pixels.end(), frame->Pixels());
  // Taken before the move, which gives the document ownership but leaves the object in place, so
  // the reference holds as long as the document keeps the frame.
  TGIFSubImage& added = *frame;
  document.AddFrame(std::move(frame));
  return added;
}

// The handler captures this, so a recorder must not be moved or destroyed while its document may
// still warn.
struct Recorder {
  std::vector<std::string> warnings;
  void Attach(TGIFImage& document) {
    document.WarningHandler = [this](TObject&, int severity, const std::string& message) {
      EXPECT_EQ(severity, 1);
      warnings.push_back(message);
    };
  }
};

TEST(TGIFColorMap, CapacityGrowsIn16Then32EntryStepsUpTo256) {
  TGIFImage document;
  TGIFSubImage frame(document);
  TGIFLocalColorMap& table = frame.LocalColors();
  EXPECT_EQ(table.EntriesAllocated(), 0);
  // Capacity grows by 16 up to 32 entries and by 32 after that: entry 33 takes it to 64, 100
  // entries need 128 and 200 need 224. The counts have to rise, since the loop only adds colors to
  // one table.
  const struct {
    int count;
    int allocated;
  } steps[] = {{1, 16}, {16, 16}, {17, 32}, {32, 32}, {33, 64}, {100, 128}, {200, 224}, {256, 256}};
  for (const auto& step : steps) {
    while (table.EntryCount() < step.count) table.AppendColor(RGB(1, 2, 3));
    EXPECT_EQ(table.EntriesAllocated(), step.allocated) << step.count;
  }
  // A request beyond 256 is capped silently; the overflow shows only when a color is added, and
  // that leaves the count alone.
  table.EnsureCapacity(300);
  EXPECT_EQ(table.EntriesAllocated(), 256);
  EXPECT_THAT([&] { table.AppendColor(RGB(9, 9, 9)); }, ThrowsMessage<GIFException>(StrEq("Color table overflow")));
  EXPECT_EQ(table.EntryCount(), 256);
}

TEST(TGIFColorMap, WritesPaddingUpToAPowerOfTwo) {
  TGIFImage document;
  TGIFSubImage frame(document);
  TGIFLocalColorMap& table = frame.LocalColors();
  // An empty table writes nothing, not even the smallest size of two entries.
  EXPECT_TRUE(Written(table).empty());
  table.AppendColor(RGB(10, 20, 30));
  // One color is padded to 2 entries, three to 4, five to 8 and 129 to 256. The padding goes only
  // to the stream: the next color still follows directly after the last one.
  EXPECT_THAT(Written(table), ElementsAre(10, 20, 30, 0, 0, 0));
  table.AppendColor(RGB(1, 2, 3));
  table.AppendColor(RGB(4, 5, 6));
  EXPECT_THAT(Written(table), ElementsAre(10, 20, 30, 1, 2, 3, 4, 5, 6, 0, 0, 0));
  table.AppendColor(RGB(7, 8, 9));
  table.AppendColor(RGB(11, 12, 13));
  EXPECT_EQ(Written(table).size(), 8u * 3);
  while (table.EntryCount() < 129) table.AppendColor(RGB(1, 1, 1));
  const std::vector<uint8_t> bytes = Written(table);
  ASSERT_EQ(bytes.size(), 256u * 3);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 129 * 3, bytes.end()), std::vector<uint8_t>(127 * 3, 0));
}

TEST(TGIFColorMap, ReadTableTakesCountEntriesAndFailsShort) {
  TGIFImage document;
  TGIFSubImage frame(document);
  TGIFLocalColorMap& table = frame.LocalColors();
  // Seven bytes are two entries and one byte over: the first read takes 6, and the second finds a
  // single byte and throws.
  TMemoryStream stream({1, 2, 3, 4, 5, 6, 7});
  table.ReadTable(stream, 2);
  EXPECT_THAT(EntryBytes(table), ElementsAre(1, 2, 3, 4, 5, 6));
  EXPECT_FALSE(table.SortedByUse());
  EXPECT_EQ(stream.Position(), 6);
  EXPECT_THAT([&] { table.ReadTable(stream, 2); }, ThrowsMessage<GIFException>(StrEq("Premature end of data")));
  // The failed read has also dropped the two entries read before.
  EXPECT_EQ(table.EntryCount(), 0);
}

TEST(TGIFColorMap, FindColorTakesTheHighestMatchUntilSortedByUse) {
  TGIFImage document;
  TGIFSubImage& frame = AddFrame(document, 6, 1, {0, 1, 2, 3, 4, 5});
  TGIFLocalColorMap& table = frame.LocalColors();
  // RGB(7, 7, 7) stands at 2 and 5, so the result tells from which end the search begins.
  for (TColor c : {RGB(1, 0, 0), RGB(2, 0, 0), RGB(7, 7, 7), RGB(3, 0, 0), RGB(4, 0, 0), RGB(7, 7, 7)}) {
    table.AppendColor(c);
  }
  EXPECT_EQ(table.FindColor(RGB(7, 7, 7)), 5);
  EXPECT_EQ(table.FindColor(RGB(7, 7, 8)), -1);
  // Every entry used once: the sort leaves all six in place.
  EXPECT_TRUE(table.SortByUsage());
  EXPECT_TRUE(table.SortedByUse());
  EXPECT_EQ(table.EntryCount(), 6);
  // No entry has moved, so the change from 5 to 2 comes from the sorted state alone.
  EXPECT_EQ(table.FindColor(RGB(7, 7, 7)), 2);
  EXPECT_EQ(table.FindColor(0xFF000000u | RGB(7, 7, 7)), 2) << "bits 24-31 are ignored";
}

TEST(TGIFColorMap, AppendUniqueColorOnAFullTableFindsWithoutThrowing) {
  TGIFImage document;
  TGIFSubImage frame(document);
  TGIFLocalColorMap& table = frame.LocalColors();
  for (int i = 0; i < 256; ++i) table.AppendColor(RGB(static_cast<uint8_t>(i), 0, 0));
  // The search comes before the append, so a color already present needs no room; only a new one
  // throws.
  EXPECT_EQ(table.AppendUniqueColor(RGB(17, 0, 0)), 17);
  EXPECT_THAT([&] { table.AppendUniqueColor(RGB(0, 1, 0)); },
              ThrowsMessage<GIFException>(StrEq("Color table overflow")));
}

TEST(TGIFColorMap, RemoveColorMovesTheRestDownAndRefusesBadIndexes) {
  TGIFImage document;
  TGIFSubImage frame(document);
  TGIFLocalColorMap& table = frame.LocalColors();
  table.AppendColor(RGB(1, 1, 1));
  table.AppendColor(RGB(2, 2, 2));
  table.AppendColor(RGB(3, 3, 3));
  table.RemoveColor(0);
  EXPECT_THAT(EntryBytes(table), ElementsAre(2, 2, 2, 3, 3, 3));
  // With two entries left, -1 and 2 are the nearest indexes on either side of the valid 0 and 1.
  for (int bad : {-1, 2}) {
    EXPECT_THAT([&] { table.RemoveColor(bad); }, ThrowsMessage<GIFException>(StrEq("Invalid color index")));
  }
  EXPECT_EQ(table.EntryCount(), 2);
}

TEST(TGIFColorMap, EntryColorOutsideTheTableWarnsAndTakesEntryZero) {
  TGIFImage document;
  Recorder recorder;
  recorder.Attach(document);
  TGIFSubImage frame(document);
  TGIFLocalColorMap& table = frame.LocalColors();
  // An empty table has no entry 0 to fall back on, so the warning goes out first and then the call
  // throws.
  EXPECT_THAT([&] { table.EntryColor(0); }, ThrowsMessage<GIFException>(StrEq("Color table is empty")));
  EXPECT_THAT(recorder.warnings, ElementsAre("Invalid color index"));
  table.AppendColor(RGB(10, 20, 30));
  table.AppendColor(RGB(40, 50, 60));
  EXPECT_EQ(table.EntryColor(1), RGB(40, 50, 60));
  EXPECT_EQ(table.EntryColor(2), RGB(10, 20, 30));
  EXPECT_EQ(table.EntryColor(-1), RGB(10, 20, 30));
  // One warning from the empty table and one each for 2 and -1; index 1 adds none.
  EXPECT_EQ(recorder.warnings.size(), 3u);
}

TEST(TGIFColorMap, ImportsPalettesAndQuads) {
  TGIFImage document;
  TGIFSubImage frame(document);
  TGIFLocalColorMap& table = frame.LocalColors();
  const PALETTEENTRY entries[] = {{1, 2, 3, PC_RESERVED}, {4, 5, 6, 0}, {7, 8, 9, 0}};
  PaletteHandle palette(CreatePalette(PALETTE_VERSION, 3, entries));
  table.ImportPaletteHandle(palette.get());
  EXPECT_THAT(EntryBytes(table), ElementsAre(1, 2, 3, 4, 5, 6, 7, 8, 9));
  // A null handle empties the table instead of keeping the earlier colors.
  table.ImportPaletteHandle(nullptr);
  EXPECT_EQ(table.EntryCount(), 0);

  // RGBQUAD begins with blue, so {30, 20, 10} is imported as 10, 20, 30; the fourth byte, here 99,
  // is ignored.
  const RGBQUAD quads[] = {{30, 20, 10, 0}, {60, 50, 40, 99}};
  table.ImportQuads(quads, 2);
  EXPECT_THAT(EntryBytes(table), ElementsAre(10, 20, 30, 40, 50, 60));
}

TEST(TGIFColorMap, ImportsTheColorTableOfADIB) {
  TGIFImage document;
  TGIFSubImage frame(document);
  TGIFLocalColorMap& table = frame.LocalColors();
  TBitmap bitmap;
  bitmap.SetSize(2, 2);
  bitmap.SetPixelFormat(pf8bit);
  // Three quads come back as three entries: the import does not fill up to 256.
  bitmap.SetColorTable({{30, 20, 10, 0}, {60, 50, 40, 0}, {90, 80, 70, 0}});
  table.ImportDIBColorTable(bitmap.Canvas());
  EXPECT_THAT(EntryBytes(table), ElementsAre(10, 20, 30, 40, 50, 60, 70, 80, 90));
  TBitmap trueColor;
  trueColor.SetSize(1, 1);
  // This bitmap was given no color table, and importing it clears the map.
  table.ImportDIBColorTable(trueColor.Canvas());
  EXPECT_EQ(table.EntryCount(), 0);
}

TEST(TGIFColorMap, MakePaletteHandleMarksEntriesNoCollapse) {
  TGIFImage document;
  TGIFSubImage frame(document);
  TGIFLocalColorMap& table = frame.LocalColors();
  EXPECT_EQ(table.MakePaletteHandle(), nullptr);
  table.AppendColor(RGB(1, 2, 3));
  table.AppendColor(RGB(4, 5, 6));
  // The caller owns the new palette, so it goes straight into a PaletteHandle.
  PaletteHandle palette(table.MakePaletteHandle());
  PALETTEENTRY entries[2];
  ASSERT_EQ(GetPaletteEntries(palette.get(), 0, 2, entries), 2u);
  EXPECT_EQ(GetPaletteEntryCount(palette.get()), 2u);
  EXPECT_EQ(entries[1].peRed, 4);
  EXPECT_EQ(entries[1].peBlue, 6);
  EXPECT_EQ(entries[0].peFlags, PC_NOCOLLAPSE);
}

TEST(TGIFColorMap, AssignCopiesEntriesCountAndSortFlag) {
  TGIFImage document;
  // Entry 1 has two pixels and entry 0 one, so the sort swaps them and sets the flag that Assign
  // has to carry over.
  TGIFSubImage& frame = AddFrame(document, 3, 1, {1, 1, 0});
  TGIFLocalColorMap& source = frame.LocalColors();
  source.AppendColor(RGB(1, 1, 1));
  source.AppendColor(RGB(2, 2, 2));
  source.SortByUsage();
  TGIFGlobalColorMap& target = document.Header().GlobalTable();
  target.Assign(&source);
  EXPECT_THAT(EntryBytes(target), ElementsAre(2, 2, 2, 1, 1, 1));
  EXPECT_TRUE(target.SortedByUse());
  EXPECT_EQ(target.EntriesAllocated(), source.EntriesAllocated());
  // Self-assignment must not clear the entries before copying them.
  target.Assign(&target);
  EXPECT_EQ(target.EntryCount(), 2);
  EXPECT_THROW(target.Assign(&document), EConvertError);
}

// --- sorting by use ---

TEST(TGIFColorMap, SortByUsageDropsUnusedEntriesAndRenumbersPixels) {
  TGIFImage document;
  // Entry 3 is used three times, entry 1 twice, 0 and 2 not at all. So 3 becomes 0, 1 stays 1, and
  // the other two are dropped.
  TGIFSubImage& frame = AddFrame(document, 5, 1, {3, 1, 3, 3, 1});
  TGIFLocalColorMap& table = frame.LocalColors();
  for (int i = 0; i < 4; ++i) table.AppendColor(RGB(static_cast<uint8_t>(10 * i), 0, 0));
  EXPECT_TRUE(table.SortByUsage());
  EXPECT_THAT(EntryBytes(table), ElementsAre(30, 0, 0, 10, 0, 0));
  EXPECT_THAT(std::vector<uint8_t>(frame.Pixels(), frame.Pixels() + 5), ElementsAre(0, 1, 0, 0, 1));
  EXPECT_TRUE(table.SortedByUse());
}

TEST(TGIFColorMap, SortByUsageInOrderSendsNoNotification) {
  TGIFImage document;
  // Uses of 3, 2 and 1 already fall, so nothing moves.
  TGIFSubImage& frame = AddFrame(document, 6, 1, {0, 0, 0, 1, 1, 2});
  TGIFLocalColorMap& table = frame.LocalColors();
  for (int i = 0; i < 3; ++i) table.AppendColor(RGB(static_cast<uint8_t>(i), 0, 0));
  // A palette cached by the frame would be dropped by a change notification.
  HPALETTE palette = frame.FramePalette();
  EXPECT_TRUE(table.SortByUsage());
  EXPECT_EQ(frame.FramePalette(), palette);
  EXPECT_TRUE(table.SortedByUse());
  EXPECT_EQ(table.EntryCount(), 3);
}

TEST(TGIFColorMap, SortByUsageNeedsTwoEntries) {
  TGIFImage document;
  TGIFSubImage& frame = AddFrame(document, 1, 1, {0});
  TGIFLocalColorMap& table = frame.LocalColors();
  // With fewer than two entries the call returns false and leaves the sorted flag unset.
  EXPECT_FALSE(table.SortByUsage());
  table.AppendColor(RGB(1, 1, 1));
  EXPECT_FALSE(table.SortByUsage());
  EXPECT_FALSE(table.SortedByUse());
}

// Ties keep the order this partition scheme gives them: counts 2,5,2,5,1,2
// sort to the entries 3, 1, 5, 0, 2, 4.
TEST(TGIFColorMap, SortByUsageOrdersTiesByItsPartitionScheme) {
  TGIFImage document;
  std::vector<uint8_t> pixels;
  const int counts[] = {2, 5, 2, 5, 1, 2};
  for (int entry = 0; entry < 6; ++entry) pixels.insert(pixels.end(), static_cast<size_t>(counts[entry]), entry);
  TGIFSubImage& frame = AddFrame(document, static_cast<uint16_t>(pixels.size()), 1, pixels);
  TGIFLocalColorMap& table = frame.LocalColors();
  // Red holds the old entry number, so the first byte of a sorted entry shows where it came from.
  for (int i = 0; i < 6; ++i) table.AppendColor(RGB(static_cast<uint8_t>(i), 0, 0));
  table.SortByUsage();
  std::vector<int> order;
  for (int i = 0; i < table.EntryCount(); ++i) order.push_back(table.Entries()[i * 3]);
  // A stable sort would give 1, 3, 0, 2, 5, 4, so exchanging the algorithm changes the resulting
  // tables.
  EXPECT_THAT(order, ElementsAre(3, 1, 5, 0, 2, 4));
}

TEST(TGIFColorMap, SortByUsageRemapsTheTransparentIndex) {
  TGIFImage document;
  TGIFSubImage& frame = AddFrame(document, 4, 1, {0, 1, 1, 1});
  TGIFLocalColorMap& table = frame.LocalColors();
  table.AppendColor(RGB(1, 1, 1));
  table.AppendColor(RGB(2, 2, 2));
  auto control = std::make_unique<TGIFGraphicControlExtension>(frame);
  control->SetUsesTransparency(true);
  // Entry 1 has three uses against one, so the entries swap and the transparent index has to
  // follow its color from 0 to 1.
  control->SetTransparentEntry(0);
  TGIFGraphicControlExtension& extension = *control;
  frame.ExtensionList().Append(std::move(control));
  table.SortByUsage();
  EXPECT_EQ(extension.TransparentEntry(), 1);
  EXPECT_THAT(std::vector<uint8_t>(frame.Pixels(), frame.Pixels() + 4), ElementsAre(1, 0, 0, 0));
}

TEST(TGIFColorMap, PixelsPastTheTableKeepTheirValueWhenSorted) {
  TGIFImage document;
  // The 9 lies past the two entries and has no new number, while entries 1 (two uses) and 0 (one
  // use) swap around it.
  TGIFSubImage& frame = AddFrame(document, 4, 1, {1, 9, 1, 0});
  TGIFLocalColorMap& table = frame.LocalColors();
  table.AppendColor(RGB(1, 1, 1));
  table.AppendColor(RGB(2, 2, 2));
  table.SortByUsage();
  EXPECT_THAT(std::vector<uint8_t>(frame.Pixels(), frame.Pixels() + 4), ElementsAre(0, 9, 0, 1));
}

TEST(TGIFGlobalColorMap, SortByUsageCountsEveryFrameThatUsesIt) {
  TGIFImage document;
  TGIFGlobalColorMap& global = document.Header().GlobalTable();
  EXPECT_FALSE(global.SortByUsage()) << "no frames";
  for (int i = 0; i < 3; ++i) global.AppendColor(RGB(static_cast<uint8_t>(i), 0, 0));
  TGIFSubImage& first = AddFrame(document, 2, 1, {0, 2});
  // This frame gets its own table, so its zeros do not count for the global one. With them entry 0
  // would have 4 uses and come first.
  TGIFSubImage& local = AddFrame(document, 3, 1, {0, 0, 0});
  local.LocalColors().AppendColor(RGB(9, 9, 9));
  TGIFSubImage& last = AddFrame(document, 2, 1, {2, 1});
  EXPECT_TRUE(global.SortByUsage());
  std::vector<int> order;
  for (int i = 0; i < global.EntryCount(); ++i) order.push_back(global.Entries()[i * 3]);
  // Entry 2 is used twice, 0 and 1 once each, and the tie puts 1 before 0. So 0 and 2 trade
  // numbers in the pixels, and 1 keeps its own.
  EXPECT_THAT(order, ElementsAre(2, 1, 0));
  EXPECT_THAT(std::vector<uint8_t>(first.Pixels(), first.Pixels() + 2), ElementsAre(2, 0));
  EXPECT_THAT(std::vector<uint8_t>(last.Pixels(), last.Pixels() + 2), ElementsAre(0, 1));
  EXPECT_THAT(std::vector<uint8_t>(local.Pixels(), local.Pixels() + 3), ElementsAre(0, 0, 0));
}

TEST(TGIFGlobalColorMap, ColorChangesDropTheDocumentPalette) {
  TGIFImage document;
  TGIFGlobalColorMap& global = document.Header().GlobalTable();
  global.AppendColor(RGB(1, 2, 3));
  // Counted before the first GetPalette, so the final live + 1 shows that the second palette
  // replaced the first.
  const size_t live = LivePaletteCount();
  // The document owns and caches this handle, so the test must not delete it.
  HPALETTE first = document.GetPalette();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(document.GetPalette(), first);
  global.AppendColor(RGB(4, 5, 6));
  EXPECT_FALSE(IsLivePalette(first));
  HPALETTE second = document.GetPalette();
  EXPECT_EQ(GetPaletteEntryCount(second), 2u);
  EXPECT_EQ(LivePaletteCount(), live + 1);
}

}  // namespace
