/*
 * Keeps a GIF color table as packed red, green, blue bytes, of which the first entryCount_ triples
 * are in use and the rest is spare room. Colors come in singly, from a stream, from a palette or
 * from another table. Sorting by use counts the pixels of the frames concerned, renumbers those
 * pixels and then moves the colors to match. The global and local tables share this work and
 * differ in which frames they count and renumber, and in whose palette is set to null when colors
 * change.
 */
#include "gif/color_map.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "gif/extensions.h"
#include "gif/gif_image.h"
#include "gif/header.h"
#include "gif/sub_image.h"
#include "lzw/gif_stream.h"
#include "platform/exceptions.h"
#include "platform/stream.h"

namespace {

// Ties a pixel count to the entry's position before sorting, so that the old index can still be
// found once the records have moved.
struct UsageRecord {
  uint32_t uses;
  uint32_t index;
};

// Most used first. The partition scheme fixes the order of records with
// equal counts, so it must stay exactly this one.
void SortRecords(UsageRecord* records, int left, int right) {
  int i;
  do {
    i = left;
    int j = right;
    // The pivot is a copied value, since the swaps below may move its record. Records equal to it
    // are swapped too, so the sort isn't stable: two records with equal counts come out in reverse
    // order.
    const uint32_t pivot = records[(left + right) / 2].uses;
    do {
      while (records[i].uses > pivot) ++i;
      while (records[j].uses < pivot) --j;
      if (i <= j) {
        std::swap(records[i], records[j]);
        ++i;
        --j;
      }
    } while (i <= j);
    // The left part is sorted by recursion, and the outer loop goes on with the right part.
    if (left < j) SortRecords(records, left, j);
    left = i;
  } while (i < right);
}

void CountPixels(const TGIFSubImage& frame, TGIFColorMap::TUsageTable& usage) {
  const uint8_t* pixels = frame.Pixels();
  const size_t size = static_cast<size_t>(frame.PixelsSize());
  // Adds to the counts already there, which lets the global table sum over several frames.
  for (size_t i = 0; i < size; ++i) ++usage[pixels[i]];
}

void RemapFrame(TGIFSubImage& frame, const TGIFColorMap::TColorRemap& map) {
  uint8_t* pixels = frame.Pixels();
  const size_t size = static_cast<size_t>(frame.PixelsSize());
  for (size_t i = 0; i < size; ++i) pixels[i] = map[pixels[i]];
  // The transparent index is a pixel value as well and must follow the same map, or another color
  // would turn transparent.
  if (frame.HasTransparency() && frame.ControlExtension()) {
    TGIFGraphicControlExtension& control = *frame.ControlExtension();
    control.SetTransparentEntry(map[control.TransparentEntry()]);
  }
}

}  // namespace

void TGIFColorMap::ResetTable() {
  entries_.clear();
  entries_.shrink_to_fit();
  entryCount_ = 0;
  sortedByUse_ = false;
}

void TGIFColorMap::EnsureCapacity(int count) {
  if (count < EntriesAllocated()) return;
  // Room grows to 16 entries first and then in steps of 32, up to 256: a count of 17 gives 32, and
  // 33 gives 64.
  int capacity = count <= 16 ? 16 : (count + 31) / 32 * 32;
  capacity = std::min(capacity, 256);
  entries_.resize(static_cast<size_t>(capacity) * 3);
}

int TGIFColorMap::TableBits() const { return BitsForColors(entryCount_); }

TColor TGIFColorMap::EntryColor(int index) {
  if (index < 0 || index >= entryCount_) {
    ReportWarning(1, "Invalid color index");
    // Entry 0 stands in for a bad index, which an empty table cannot offer, so this test has to
    // come before the fallback.
    if (entryCount_ == 0) ThrowGIFError("Color table is empty");
    index = 0;
  }
  const uint8_t* entry = &entries_[static_cast<size_t>(index) * 3];
  return RGB(entry[0], entry[1], entry[2]);
}

int TGIFColorMap::FindColor(TColor color) const {
  const uint8_t r = GetRValue(color), g = GetGValue(color), b = GetBValue(color);
  auto matches = [&](int i) {
    const uint8_t* entry = &entries_[static_cast<size_t>(i) * 3];
    return entry[0] == r && entry[1] == g && entry[2] == b;
  };
  // The direction decides between duplicates. With the same color at 2 and 7, a table sorted by
  // use gives 2, the more used one or its equal, and any other table gives 7.
  if (sortedByUse_) {
    for (int i = 0; i < entryCount_; ++i) {
      if (matches(i)) return i;
    }
  } else {
    for (int i = entryCount_ - 1; i >= 0; --i) {
      if (matches(i)) return i;
    }
  }
  return -1;
}

int TGIFColorMap::AppendColor(TColor color) {
  if (entryCount_ >= 256) ThrowGIFError("Color table overflow");
  // Growing may move the storage, so it has to happen before the entry's address is taken.
  if (entryCount_ >= EntriesAllocated()) EnsureCapacity(entryCount_ + 1);
  uint8_t* entry = &entries_[static_cast<size_t>(entryCount_) * 3];
  entry[0] = GetRValue(color);
  entry[1] = GetGValue(color);
  entry[2] = GetBValue(color);
  ++entryCount_;
  // The new color sits at the end whatever its use, so the table no longer counts as sorted.
  sortedByUse_ = false;
  ColorsChanged();
  return entryCount_ - 1;
}

int TGIFColorMap::AppendUniqueColor(TColor color) {
  int index = FindColor(color);
  // A color already present is found even in a full table; the overflow error arises only for a
  // new one.
  return index >= 0 ? index : AppendColor(color);
}

void TGIFColorMap::RemoveColor(int index) {
  if (index < 0 || index >= entryCount_) ThrowGIFError("Invalid color index");
  auto first = entries_.begin() + static_cast<ptrdiff_t>(index) * 3;
  // Later entries move down one place, and their indexes drop by one; pixel values are not
  // renumbered here. Copying forward is correct for this overlap because the target lies before
  // the source.
  std::copy(first + 3, entries_.begin() + static_cast<ptrdiff_t>(entryCount_) * 3, first);
  --entryCount_;
  sortedByUse_ = false;
  ColorsChanged();
}

void TGIFColorMap::WriteTable(TStream& stream) const {
  if (entryCount_ == 0) return;
  stream.WriteBuffer(entries_.data(), static_cast<int64_t>(entryCount_) * 3);
  // GIF color tables hold a power of two entries, so black fills the rest: 5 colors at 3 bits need
  // 3 more entries, 9 zero bytes.
  const int padding = (1 << TableBits()) - entryCount_;
  if (padding > 0) {
    const std::vector<uint8_t> zeros(static_cast<size_t>(padding) * 3, 0);
    stream.WriteBuffer(zeros.data(), static_cast<int64_t>(zeros.size()));
  }
}

void TGIFColorMap::ReadTable(TStream& stream, int count) {
  ResetTable();
  EnsureCapacity(count);
  ReadExactly(stream, entries_.data(), static_cast<int64_t>(count) * 3);
  // The count is set after the read, so a read that throws leaves the table empty.
  entryCount_ = count;
}

void TGIFColorMap::ImportPaletteHandle(HPALETTE palette) {
  ResetTable();
  std::array<PALETTEENTRY, 256> colors{};
  const int count = static_cast<int>(GetPaletteEntries(palette, 0, 256, colors.data()));
  if (count == 0) return;
  EnsureCapacity(count);
  for (int i = 0; i < count; ++i) {
    uint8_t* entry = &entries_[static_cast<size_t>(i) * 3];
    entry[0] = colors[static_cast<size_t>(i)].peRed;
    entry[1] = colors[static_cast<size_t>(i)].peGreen;
    entry[2] = colors[static_cast<size_t>(i)].peBlue;
  }
  entryCount_ = count;
  // This comes after the colors are copied, because it sets the owner's palette to null and the
  // handle passed in could be that very palette.
  ColorsChanged();
}

void TGIFColorMap::ImportQuads(const RGBQUAD* quads, int count) {
  ResetTable();
  if (count <= 0) return;
  count = std::min(count, 256);
  EnsureCapacity(count);
  for (int i = 0; i < count; ++i) {
    uint8_t* entry = &entries_[static_cast<size_t>(i) * 3];
    // RGBQUAD stores blue first and has a fourth byte, so the channels are copied by name and not
    // as a block.
    entry[0] = quads[i].rgbRed;
    entry[1] = quads[i].rgbGreen;
    entry[2] = quads[i].rgbBlue;
  }
  entryCount_ = count;
  ColorsChanged();
}

HPALETTE TGIFColorMap::MakePaletteHandle() const {
  if (entryCount_ == 0) return nullptr;
  std::vector<PALETTEENTRY> colors(static_cast<size_t>(entryCount_));
  for (int i = 0; i < entryCount_; ++i) {
    const uint8_t* entry = &entries_[static_cast<size_t>(i) * 3];
    colors[static_cast<size_t>(i)] = {entry[0], entry[1], entry[2], PC_NOCOLLAPSE};
  }
  return CreatePalette(PALETTE_VERSION, static_cast<uint16_t>(entryCount_), colors.data());
}

void TGIFColorMap::Assign(const TPersistent* source) {
  // Without this test, assigning a table to itself would clear the colors before they were copied.
  if (source == this) return;
  const auto* other = dynamic_cast<const TGIFColorMap*>(source);
  if (!other) {
    TPersistent::Assign(source);
    return;
  }
  ResetTable();
  entries_.assign(other->entries_.size(), 0);
  // Only the entries in use are copied; the spare room stays zero.
  std::copy_n(other->entries_.begin(), static_cast<ptrdiff_t>(other->entryCount_) * 3, entries_.begin());
  entryCount_ = other->entryCount_;
  sortedByUse_ = other->sortedByUse_;
  ColorsChanged();
}

// Orders the table by falling pixel count and drops unused colors from the end of a reordered
// table. Pixels and colors move by the same map, so the frames look as before. Returns false when
// there are fewer than two entries to order.
bool TGIFColorMap::SortCommon() {
  if (entryCount_ <= 1) return false;
  sortedByUse_ = true;

  TUsageTable usage{};
  CountUsage(usage);
  std::array<UsageRecord, 256> records{};
  for (int i = 0; i < entryCount_; ++i) {
    records[static_cast<size_t>(i)] = {usage[static_cast<size_t>(i)], static_cast<uint32_t>(i)};
  }
  SortRecords(records.data(), 0, entryCount_ - 1);

  bool inPlace = true;
  for (int p = 0; p < entryCount_; ++p) {
    if (records[static_cast<size_t>(p)].index != static_cast<uint32_t>(p)) inPlace = false;
  }
  if (inPlace) return true;

  // Values past the table have no record; they keep their value, which
  // stays past the (possibly shorter) new table.
  TColorRemap map;
  for (size_t v = 0; v < map.size(); ++v) map[v] = static_cast<uint8_t>(v);
  // The map leads from old index to new position. Uses of 2, 9, 0, 5 sort to old indexes 1, 3, 0,
  // 2, so map[0] = 2, map[1] = 0, map[2] = 3 and map[3] = 1.
  for (int p = 0; p < entryCount_; ++p) map[records[static_cast<size_t>(p)].index] = static_cast<uint8_t>(p);
  RemapPixels(map);

  // The colors are moved from a copy, because writing in place would overwrite entries that have
  // not been moved yet.
  const std::vector<uint8_t> old(entries_.begin(), entries_.begin() + static_cast<ptrdiff_t>(entryCount_) * 3);
  for (int k = 0; k < entryCount_; ++k) {
    std::memcpy(&entries_[static_cast<size_t>(map[static_cast<size_t>(k)]) * 3], &old[static_cast<size_t>(k) * 3], 3);
  }
  for (int p = 0; p < entryCount_; ++p) {
    // Unused colors sort last, so the first zero count ends the table: in the example above, 3 of
    // 4 entries remain.
    if (records[static_cast<size_t>(p)].uses == 0) {
      entryCount_ = p;
      break;
    }
  }
  ColorsChanged();
  return true;
}

// --- global table ---

bool TGIFGlobalColorMap::SortByUsage() {
  // Without frames every count would be zero, and sorting would drop the colors as unused.
  if (owner_.Document().Frames().ItemCount() == 0) return false;
  return SortCommon();
}

void TGIFGlobalColorMap::ReportWarning(int severity, const std::string& message) {
  ReportDocumentWarning(owner_.Document(), *this, severity, message);
}

void TGIFGlobalColorMap::CountUsage(TUsageTable& usage) {
  for (const auto& frame : owner_.Document().Frames()) {
    if (&frame->EffectiveColorMap() == this) CountPixels(*frame, usage);
  }
}

void TGIFGlobalColorMap::RemapPixels(const TColorRemap& map) {
  for (const auto& frame : owner_.Document().Frames()) {
    // The test must pick the same frames as CountUsage does, since pixels that use another table
    // have to keep their values.
    if (&frame->EffectiveColorMap() == this) RemapFrame(*frame, map);
  }
}

void TGIFGlobalColorMap::ColorsChanged() { owner_.Document().SetPalette(nullptr); }

// --- local table ---

void TGIFLocalColorMap::ReportWarning(int severity, const std::string& message) {
  ReportDocumentWarning(owner_.Document(), *this, severity, message);
}

void TGIFLocalColorMap::CountUsage(TUsageTable& usage) { CountPixels(owner_, usage); }

void TGIFLocalColorMap::RemapPixels(const TColorRemap& map) { RemapFrame(owner_, map); }

void TGIFLocalColorMap::ColorsChanged() { owner_.SetFramePalette(nullptr); }

void TGIFColorMap::SwapRedAndBlue() {
  // Runs over the entries in use and moves none of them, so the order by use still holds; a second
  // call restores the colors.
  for (int i = 0; i < entryCount_; ++i) std::swap(entries_[i * 3], entries_[i * 3 + 2]);
}
