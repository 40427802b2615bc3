// Taking a picture into a frame: another graphic through a bitmap, a
// bitmap through its palette or the document's color reduction, and
// transparency from a mask.

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "colorreduce/dib.h"
#include "colorreduce/reduction.h"
#include "gif/gif_image.h"
#include "gif/sub_image.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/picture.h"

namespace {

constexpr char kConverting[] = "Converting...";

void ReportRow(TGIFSubImage& frame, int row, int height) {
  if (row % 32 == 0) frame.Document().ProgressStep(frame, row, height, kConverting);
}

// Makes bitmap the graphic's size and draws the graphic on it.
void RenderGraphicToBitmap(TBitmap& bitmap, TGraphic& graphic) {
  bitmap.SetHeight(graphic.Height());
  bitmap.SetWidth(graphic.Width());
  bitmap.SetPixelFormat(pf24bit);
  bitmap.Canvas().Draw(0, 0, graphic);
}

}  // namespace

void TGIFSubImage::AssignPicture(const TPersistent& source) {
  if (const auto* bitmap = dynamic_cast<const TBitmap*>(&source)) {
    // The reduction works on the caller's bitmap in place, as the
    // platform's assignment hands it over.
    AssignBitmap(const_cast<TBitmap&>(*bitmap));
    return;
  }
  // Icons and metafiles have no graphic class in this platform; any other
  // graphic hands over a bitmap or draws itself on one.
  if (const auto* graphic = dynamic_cast<const TGraphic*>(&source)) {
    ClearFrame();
    if (graphic->Empty()) return;
    auto& picture = const_cast<TGraphic&>(*graphic);
    TBitmap temporary;
    try {
      temporary.Assign(graphic);
    } catch (const Exception&) {
      // The graphic cannot hand over a bitmap: draw it instead.
      temporary.Assign(nullptr);
      RenderGraphicToBitmap(temporary, picture);
    }
    AssignBitmap(temporary);
    return;
  }
  if (const auto* container = dynamic_cast<const TPicture*>(&source)) {
    Assign(container->Graphic());
    return;
  }
  TGIFItem::Assign(&source);
}

void TGIFImage::TakeBitmap(std::unique_ptr<TBitmap> bitmap) {
  ResetDocument();
  auto frame = std::make_unique<TGIFSubImage>(*this);
  frame->TakeBitmap(std::move(bitmap));
  AddFrame(std::move(frame));
}

void TGIFSubImage::AssignBitmap(TBitmap& source) { ImportBitmap(source, nullptr); }

void TGIFSubImage::TakeBitmap(std::unique_ptr<TBitmap> source) {
  TBitmap& bitmap = *source;
  ImportBitmap(bitmap, std::move(source));
}

void TGIFSubImage::ImportBitmap(TBitmap& source, std::unique_ptr<TBitmap> owned) {
  ClearFrame();
  // A palette made for the former colors is stale. Dropped now, while there
  // is no bitmap: dropped later, when the new colors come in, it would take
  // the bitmap being read along with it.
  SetFramePalette(nullptr);
  if (source.Empty()) return;
  // A descriptor holds 16-bit sizes; cut to them, a wider picture would
  // lose all but a sliver of itself.
  if (source.Width() > 0xFFFF || source.Height() > 0xFFFF) {
    ThrowGIFError("Image too large to hold (" + std::to_string(source.Width()) + " x " +
                  std::to_string(source.Height()) + " pixels)");
  }
  SetBound(3, static_cast<uint16_t>(source.Width()));
  SetBound(4, static_cast<uint16_t>(source.Height()));
  // The buffer the new size brought is made anew below, once the source is
  // reduced; not held beside the reduction.
  ReleasePixels();

  TGIFImage& document = Document();
  const TPixelFormat format = source.PixelFormat();
  // The mask of a transparent source, taken before a source that is ours
  // goes; otherwise after the rows, from the source.
  const bool transparent = source.Transparent;
  std::unique_ptr<TBitmap> mask;
  bool sourceGone = false;
  const bool paletted = format == pf1bit || format == pf4bit || format == pf8bit;
  // The best palette of a transparent source leaves the table an entry for
  // the transparent color, which a full table would go without.
  const int bestColors = transparent ? std::min(document.ReductionColorCount, 255) : document.ReductionColorCount;
  // The best reduction holds to its number of colors also where a paletted
  // source's table is larger; other reductions keep such a source as it is.
  const bool overColors =
      paletted && document.ReductionMethod == prBest && source.ColorTable().size() > static_cast<size_t>(bestColors);
  if (paletted && !overColors) {
    if (owned) {
      // Nobody else has it: it is the copy the frame would keep.
      cachedBitmap_ = std::move(owned);
      cachedBitmap_->OnChange = nullptr;
      cachedBitmap_->OnProgress = nullptr;
    } else {
      cachedBitmap_ = std::make_unique<TBitmap>();
      cachedBitmap_->Assign(&source);
    }
  } else {
    // A paletted source that is not ours is reduced from a copy, as the
    // reduction turns what it reduces into 24 bits.
    std::unique_ptr<TBitmap> copy;
    if (paletted && !owned) {
      copy = std::make_unique<TBitmap>();
      copy->Assign(&source);
    }
    cachedBitmap_ = ReduceToPalette(copy ? *copy : source, document.ReductionMethod, document.DitherKind, nullptr,
                                    document.ReductionBitCount, bestColors, document.ReductionProgress);
    if (owned) {
      if (transparent) mask = source.MaskHandle();
      owned.reset();
      sourceGone = true;
    }
  }
  TPixelFormat layout = cachedBitmap_->PixelFormat();
  AllocatePixels();
  TProgressScope(document, *this, kConverting, TProgressScope::rdIfPaletteModified).Run([&] {
    if (layout != pf1bit && layout != pf4bit && layout != pf8bit && layout != pf24bit) layout = pf24bit;
    {
      TDIBReader reader(*cachedBitmap_, layout);
      switch (layout) {
        case pf1bit: ReadPixels1(reader); break;
        case pf4bit: ReadPixels4(reader); break;
        case pf8bit: ReadPixels8(reader); break;
        default: ReadPixels24(reader); break;
      }
    }
    if (transparent) {
      if (!sourceGone) mask = source.MaskHandle();
      ApplyMaskHandle(mask.get());
    }
  });
}

void TGIFSubImage::ReadPixels8(TDIBReader& reader) {
  TBitmap& bitmap = *cachedBitmap_;
  if (bitmap.HandleType() == bmDIB) {
    localColors_.ImportDIBColorTable(bitmap.Canvas());
  } else {
    localColors_.ImportPaletteHandle(bitmap.Palette());
  }
  const int width = Width();
  const int height = Height();
  for (int y = 0; y < height; ++y) {
    ReportRow(*this, y, height);
    std::memcpy(RowAt(y), reader.RowPointer(y), static_cast<size_t>(width));
  }
}

void TGIFSubImage::ReadPixels4(TDIBReader& reader) {
  localColors_.ImportPaletteHandle(cachedBitmap_->Palette());
  const int width = Width();
  const int height = Height();
  for (int y = 0; y < height; ++y) {
    ReportRow(*this, y, height);
    const uint8_t* row = reader.RowPointer(y);
    uint8_t* out = RowAt(y);
    for (int x = 0; x < width; ++x) out[x] = (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
  }
}

void TGIFSubImage::ReadPixels1(TDIBReader& reader) {
  localColors_.ImportPaletteHandle(cachedBitmap_->Palette());
  const int width = Width();
  const int height = Height();
  for (int y = 0; y < height; ++y) {
    ReportRow(*this, y, height);
    const uint8_t* row = reader.RowPointer(y);
    uint8_t* out = RowAt(y);
    for (int x = 0; x < width; ++x) out[x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
  }
}

void TGIFSubImage::ReadPixels24(TDIBReader& reader) {
  // While the rows are read the table holds keys blue + 256 green + 65536
  // red, so its entries are blue, green, red; they are turned round after.
  struct Slot {
    uint32_t key = 0;
    uint8_t index = 0;
    bool used = false;
  };
  std::array<Slot, 8> ring{};
  int current = 0;
  const int width = Width();
  const int height = Height();
  for (int y = 0; y < height; ++y) {
    ReportRow(*this, y, height);
    const uint8_t* row = reader.RowPointer(y);
    uint8_t* out = RowAt(y);
    for (int x = 0; x < width; ++x, row += 3) {
      const uint32_t key = row[0] | (static_cast<uint32_t>(row[1]) << 8) | (static_cast<uint32_t>(row[2]) << 16);
      int found = -1;
      for (int probe = 0, slot = current; probe < 8; ++probe, slot = (slot + 7) & 7) {
        if (!ring[slot].used) break;
        if (ring[slot].key == key) {
          found = ring[slot].index;
          current = slot;
          break;
        }
      }
      if (found < 0) {
        found = localColors_.AppendUniqueColor(key);
        current = (current + 1) & 7;
        ring[current] = Slot{key, static_cast<uint8_t>(found), true};
      }
      out[x] = static_cast<uint8_t>(found);
    }
  }
  localColors_.SwapRedAndBlue();
}

void TGIFSubImage::ApplyMaskHandle(TBitmap* mask) {
  if (!mask) return;
  // Read through a copy: the reader converts what it reads in place, and
  // the mask stays its owner's as it was.
  TBitmap wrapper;
  wrapper.Assign(mask);
  localColors_.SortByUsage();
  const int count = localColors_.EntryCount();
  if (count == 0 || count >= 256) return;
  const int transparent = localColors_.AppendColor(RGB(0, 0, 0));
  TDIBReader reader(wrapper, pf8bit);
  bool any = false;
  const int width = Width();
  const int height = Height();
  for (int y = 0; y < height; ++y) {
    const uint8_t* maskRow = reader.RowPointer(y);
    uint8_t* out = RowAt(y);
    for (int x = 0; x < width; ++x) {
      if (maskRow[x] != 0) {
        out[x] = static_cast<uint8_t>(transparent);
        any = true;
      }
    }
  }
  if (any) {
    auto control = std::make_unique<TGIFGraphicControlExtension>(*this);
    control->SetUsesTransparency(true);
    control->SetTransparentEntry(transparent);
    extensionList_.Append(std::move(control));
  } else {
    localColors_.RemoveColor(transparent);
  }
}
