/*
 * Holds one GIF frame and moves it between the stream, memory and other frames. Loading reads the
 * extensions, the descriptor and the local table, then hands the image data to DecodeImageData;
 * saving keeps that order and ends in EncodeImageData. SetPixels and CountPassedPixels change what
 * the frame holds and adjust the pixel total of the list it is in, against which RequireRoomFor
 * checks new sizes. PlaceAndSize replaces the buffer on a new size and may grow the document's
 * screen, while loading and copying write the new descriptor directly.
 */
#include "gif/sub_image.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "colorreduce/fixed_palettes.h"
#include "gif/gif_image.h"
#include "lzw/gif_encoder.h"
#include "lzw/gif_stream.h"
#include "lzw/lzw_decoder.h"
#include "platform/byte_order.h"
#include "platform/raw_buffer.h"
#include "platform/stream.h"

namespace {

[[noreturn]] void RefuseSize(int width, int height) {
  ThrowGIFError("Image too large to hold (" + std::to_string(width) + " x " + std::to_string(height) + " pixels)");
}

}  // namespace

TGIFSubImage::TGIFSubImage(TGIFImage& document) : TGIFItem(document), localColors_(*this), extensionList_(document) {}

// Unlike ClearFrame this never resizes the document nor reports anything:
// a frame that dies in a failed load must leave the screen as it was read.
TGIFSubImage::~TGIFSubImage() { extensionList_.DeleteAll(); }

// --- geometry ---

uint16_t TGIFSubImage::GetBound(int index) const {
  switch (index) {
    case 1: return descriptor_.Left;
    case 2: return descriptor_.Top;
    case 3: return descriptor_.Width;
    case 4: return descriptor_.Height;
    default: return 0;
  }
}

void TGIFSubImage::SetBound(int index, uint16_t value) {
  TGIFImageDescriptor& d = descriptor_;
  switch (index) {
    case 1: PlaceAndSize(value, d.Top, d.Width, d.Height); break;
    case 2: PlaceAndSize(d.Left, value, d.Width, d.Height); break;
    case 3: PlaceAndSize(d.Left, d.Top, value, d.Height); break;
    case 4: PlaceAndSize(d.Left, d.Top, d.Width, value); break;
    default: break;
  }
}

void TGIFSubImage::PlaceAndSize(uint16_t left, uint16_t top, uint16_t width, uint16_t height) {
  // A mere move keeps the pixels, bitmap and mask. The comparison has to come before the fields
  // are overwritten, and the fields before AllocatePixels, which takes its size from them.
  const bool resized = width != descriptor_.Width || height != descriptor_.Height;
  descriptor_.Left = left;
  descriptor_.Top = top;
  descriptor_.Width = width;
  descriptor_.Height = height;
  if (resized) {
    ReleaseBitmap();
    ReleaseMask();
    ReleasePixels();
    AllocatePixels();
  }
  TGIFImage& document = Document();
  bool exceeded = false;
  // A screen cannot be wider than 65535; a frame reaching further is then
  // refused by the screen's own check.
  const int right = left + width;
  // With Left 10 and Width 100 on a screen 80 wide, right is 110: a warning goes out and the
  // screen is set to 110. A screen of width 0 is set to 110 without that warning.
  if (document.Width() < right) {
    if (document.Width() > 0) {
      exceeded = true;
      ReportWarning(1, "Image width too small for contained frames");
    }
    // Left and Width can add up to 131070; without the cap the cast would wrap, turning 65536 into
    // 0.
    document.SetWidth(static_cast<uint16_t>(std::min(right, 0xFFFF)));
  }
  const int bottom = top + height;
  if (document.Height() < bottom) {
    if (document.Height() > 0) {
      exceeded = true;
      ReportWarning(1, "Image height too small for contained frames");
    }
    document.SetHeight(static_cast<uint16_t>(std::min(bottom, 0xFFFF)));
  }
  if (exceeded) ReportWarning(1, "Image exceeds Logical Screen size");
}

TRect TGIFSubImage::BoundsRect() const {
  return {descriptor_.Left, descriptor_.Top, descriptor_.Left + descriptor_.Width,
          descriptor_.Top + descriptor_.Height};
}

void TGIFSubImage::SetInterlaced(bool interlaced) {
  descriptor_.Flags = static_cast<uint8_t>(interlaced ? descriptor_.Flags | gif::kImageInterlaced
                                                      : descriptor_.Flags & ~gif::kImageInterlaced);
}

bool TGIFSubImage::IsEmpty() const { return pixels_.empty() || descriptor_.Width == 0 || descriptor_.Height == 0; }

// --- pixels ---

void TGIFSubImage::AllocatePixels() {
  // The old buffer goes first, so that it neither counts against the document's limit in
  // RequireRoomFor nor lies in memory beside the new one.
  ReleasePixels();
  const int64_t size = int64_t{descriptor_.Width} * descriptor_.Height;
  if (size == 0) return;
  RequireRoomFor(size);
  std::vector<uint8_t> pixels;
  try {
    pixels = PictureBytes(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    RefuseSize(descriptor_.Width, descriptor_.Height);
  }
  SetPixels(std::move(pixels));
}

void TGIFSubImage::RequireRoomFor(int64_t size) const {
  if (size > kMaxFramePixels) RefuseSize(descriptor_.Width, descriptor_.Height);
  // A frame being read holds nothing, so whatever the list counts is the others'.
  if (Document().Frames().HeldPixels() + size > kMaxDocumentPixels) RefuseSize(descriptor_.Width, descriptor_.Height);
}

void TGIFSubImage::ReleasePixels() { SetPixels({}); }

void TGIFSubImage::CountPassedPixels() {
  const int64_t size = int64_t{descriptor_.Width} * descriptor_.Height;
  // The difference has to be taken before the members change, since CountedPixels reads them. A
  // second call for the same size adds 0.
  if (list_) list_->heldPixels_ += size - CountedPixels();
  pixels_.clear();
  passedPixels_ = size;
}

// Adds only the difference to the list's total: 400 bytes in place of 100 add 300. A frame counts
// either its buffer or its passed size, so passedPixels_ returns to 0.
void TGIFSubImage::SetPixels(std::vector<uint8_t> pixels) {
  if (list_) list_->heldPixels_ += static_cast<int64_t>(pixels.size()) - CountedPixels();
  passedPixels_ = 0;
  pixels_ = std::move(pixels);
}

// A frame whose data was passed to a reader has no buffer either, and gets one of zeros here. The
// second test catches a width or height of 0, for which AllocatePixels returns without a buffer.
void TGIFSubImage::RequirePixels() {
  if (pixels_.empty()) AllocatePixels();
  if (pixels_.empty()) ThrowGIFError("Image is empty");
}

uint8_t* TGIFSubImage::RowAt(int y) {
  if (y < 0 || y > descriptor_.Height - 1) ThrowGIFError("Invalid pixel coordinates");
  RequirePixels();
  return pixels_.data() + static_cast<size_t>(y) * descriptor_.Width;
}

uint8_t TGIFSubImage::PixelAt(int x, int y) {
  if (x < 0 || x > descriptor_.Width - 1) ThrowGIFError("Invalid pixel coordinates");
  return RowAt(y)[x];
}

// --- colors ---

namespace {

// The local table when it has entries, else the global table when it has
// entries, else the (empty) local table; for both constnesses.
template <class Table>
Table& Effective(Table& local, Table& global) {
  return local.EntryCount() > 0 || global.EntryCount() == 0 ? local : global;
}

}  // namespace

TGIFColorMap& TGIFSubImage::EffectiveColorMap() {
  return Effective<TGIFColorMap>(localColors_, Document().Header().GlobalTable());
}

const TGIFColorMap& TGIFSubImage::EffectiveColorMap() const {
  const TGIFImage& document = Document();
  return Effective<const TGIFColorMap>(localColors_, document.Header().GlobalTable());
}

// A handle made here is kept and from then on comes before the web-safe and local choices, so
// later calls do not build another. The document's palette is returned without being stored, since
// the frame does not own it.
HPALETTE TGIFSubImage::FramePalette() const {
  if (cachedBitmap_ && cachedBitmap_->Palette()) return cachedBitmap_->Palette();
  if (paletteHandle_) return paletteHandle_.get();
  if (Document().WantsWebPalette()) {
    paletteHandle_.reset(CreateWebSafePalette());
    return paletteHandle_.get();
  }
  if (localColors_.EntryCount() > 0) {
    paletteHandle_.reset(localColors_.MakePaletteHandle());
    return paletteHandle_.get();
  }
  return Document().GetPalette();
}

void TGIFSubImage::SetFramePalette(HPALETTE palette) {
  // Setting the handle already held must do nothing: the reset below would release the very
  // palette that is then stored again.
  if (palette == paletteHandle_.get()) return;
  paletteHandle_.reset();
  const bool changed = cachedBitmap_ && cachedBitmap_->Palette() != palette;
  paletteHandle_.reset(palette);
  if (changed) {
    ReleaseBitmap();
    Document().PaletteModified = true;
    Document().Changed(*this);
  }
}

// --- caches ---

void TGIFSubImage::ReleaseBitmap() { cachedBitmap_.reset(); }

void TGIFSubImage::ReleaseMask() {
  transparencyMask_.reset();
  maskPending_ = true;
}

// --- stream and version ---

void TGIFSubImage::LoadFromStream(TStream& stream) {
  ClearFrame();
  extensionList_.LoadFromStream(stream, *this);
  // Looks one byte ahead and steps back, so a trailer or 0 byte is still in the stream for the
  // caller. The frame then keeps its extensions but has no image.
  const int next = ReadOneByte(stream);
  if (next < 0) return;
  stream.Seek(-1, soCurrent);
  if (next == gif::kTrailer || next == 0) return;

  uint8_t bytes[gif::kImageDescriptorSize];
  ReadExactly(stream, bytes, sizeof bytes);
  // The fields are set directly, not through PlaceAndSize, which would allocate pixels before the
  // document's ImageDataReader had a chance to take the data.
  descriptor_.SeparatorByte = bytes[0];
  descriptor_.Left = GetLE16(bytes + 1);
  descriptor_.Top = GetLE16(bytes + 3);
  descriptor_.Width = GetLE16(bytes + 5);
  descriptor_.Height = GetLE16(bytes + 7);
  descriptor_.Flags = bytes[9];
  // One zero is enough to replace both sizes: 0 x 50 on a 320 x 200 screen becomes 320 x 200. Left
  // and Top stay as read.
  if (descriptor_.Height == 0 || descriptor_.Width == 0) {
    descriptor_.Height = static_cast<uint16_t>(Document().Height());
    descriptor_.Width = static_cast<uint16_t>(Document().Width());
    ReportWarning(1, "Image exceeds Logical Screen size");
  }
  if (descriptor_.Flags & gif::kImageLocalTable) {
    localColors_.ReadTable(stream, gif::TableEntries(descriptor_.Flags & gif::kImageTableSize));
  }
  DecodeImageData(*this, stream);
}

void TGIFSubImage::SaveToStream(TStream& stream) { SaveToStream(stream, Document().LargestTableBits()); }

void TGIFSubImage::SaveToStream(TStream& stream, int largestTableBits) {
  extensionList_.SaveToStream(stream);
  if (IsEmpty()) return;
  // Must run before the flags are written and the pixels encoded: it may clear the interlace bit,
  // which EncodeImageData reads to choose the row order.
  PrepareDescriptor();
  uint8_t bytes[gif::kImageDescriptorSize];
  // A descriptor read behind a stray byte kept that byte as its separator;
  // an image can only be written behind kImageSeparator.
  bytes[0] = gif::kImageSeparator;
  PutLE16(bytes + 1, descriptor_.Left);
  PutLE16(bytes + 3, descriptor_.Top);
  PutLE16(bytes + 5, descriptor_.Width);
  PutLE16(bytes + 7, descriptor_.Height);
  bytes[9] = descriptor_.Flags;
  stream.WriteBuffer(bytes, sizeof bytes);
  localColors_.WriteTable(stream);
  EncodeImageData(*this, stream, largestTableBits);
}

void TGIFSubImage::PrepareDescriptor() {
  if (localColors_.EntryCount() > 0) {
    // A frame with a local table is written in plain row order.
    uint8_t flags = gif::kImageLocalTable;
    if (localColors_.SortedByUse()) flags |= gif::kImageSorted;
    flags |= static_cast<uint8_t>((localColors_.TableBits() - 1) & gif::kImageTableSize);
    descriptor_.Flags = flags;
  } else {
    // Drops the table, sort and size bits that may remain from loading: 0xC7 becomes 0x40.
    descriptor_.Flags &= gif::kImageInterlaced | gif::kImageReserved;
  }
}

TFormatRevision TGIFSubImage::RequiredVersion() const {
  TFormatRevision version = localColors_.SortedByUse() ? fr89a : fr87a;
  for (const auto& extension : extensionList_) {
    if (version >= fr89a) break;
    version = std::max(version, extension->RequiredVersion());
  }
  return version;
}

void TGIFSubImage::ClearFrame() {
  extensionList_.DeleteAll();
  localColors_.ResetTable();
  ReleasePixels();
  // Left, Top and the flags keep their values. PlaceAndSize drops the bitmap and mask only when
  // the size changes, so both are released again below for a frame that was already 0 x 0.
  SetBound(4, 0);
  SetBound(3, 0);
  hasTransparency_ = false;
  // The control extension belonged to the list emptied above, so the pointer must not outlive it.
  controlExtension_ = nullptr;
  ReleaseBitmap();
  ReleaseMask();
}

void TGIFSubImage::Assign(const TPersistent* source) {
  if (source == this) return;
  if (!source) {
    ClearFrame();
    return;
  }
  if (const auto* frame = dynamic_cast<const TGIFSubImage*>(source)) {
    ClearFrame();
    // A frame without pixels still carries its extensions (the comments
    // after the last image, say); they are copied as well.
    descriptor_ = frame->descriptor_;
    hasTransparency_ = frame->hasTransparency_;
    if (!frame->IsEmpty()) {
      AllocatePixels();
      if (!pixels_.empty() && !frame->pixels_.empty()) {
        std::memcpy(pixels_.data(), frame->pixels_.data(), std::min(pixels_.size(), frame->pixels_.size()));
      }
    }
    localColors_.Assign(&frame->localColors_);
    for (const auto& extension : frame->extensionList_) extensionList_.Append(extension->CopyFor(*this));
    if (frame->cachedBitmap_) {
      cachedBitmap_ = std::make_unique<TBitmap>();
      cachedBitmap_->Assign(frame->cachedBitmap_.get());
    }
    return;
  }
  AssignPicture(*source);
}

// --- image data ---

uint8_t ImageDataFill(const TGIFSubImage& frame) {
  const TGIFGraphicControlExtension* control = frame.ControlExtension();
  return frame.HasTransparency() && control ? static_cast<uint8_t>(control->TransparentEntry()) : 0;
}

void DecodeImageData(TGIFSubImage& frame, TStream& stream) {
  if (const TImageDataReader& reader = frame.Document().ImageDataReader) {
    // The frame's own pixels go first so that they do not count against it, and the limits are
    // checked before the reader is called.
    frame.ReleasePixels();
    frame.RequireRoomFor(int64_t{frame.Width()} * frame.Height());
    // Nothing rewinds the stream after a reader returns false, so such a reader must leave it at
    // the start of the data.
    if (reader(frame, stream)) {
      frame.CountPassedPixels();
      return;
    }
  }
  frame.AllocatePixels();
  const uint8_t fill = ImageDataFill(frame);
  // The new buffer is already zero, so only another index needs filling in. This comes before
  // decoding, so that pixels the data does not reach keep the transparent index.
  if (fill != 0) std::fill_n(frame.Pixels(), frame.PixelsSize(), fill);
  DecodeImageData(stream, frame.PixelsSize() > 0 ? frame.Pixels() : nullptr, frame.Width(), frame.Height(),
                  frame.IsInterlaced(), [&frame](const std::string& message) { frame.ReportWarning(1, message); });
}

void EncodeImageData(const TGIFSubImage& frame, TStream& stream, int largestTableBits) {
  const TGIFLocalColorMap& local = frame.LocalColors();
  int bits;
  int colorLimit;
  // A local table of 5 entries makes index 5 an error even though the code size could hold it.
  // Without a local table the limit is the full range of the bits, 256 for 8.
  if (local.EntryCount() > 0) {
    bits = local.TableBits();
    colorLimit = local.EntryCount();
  } else {
    bits = largestTableBits;
    colorLimit = 1 << bits;
  }
  std::unique_ptr<TGIFEncoder> encoder = CreateEncoder(frame.Document().EncoderKind);
  encoder->Encode(stream, bits, frame.Width(), frame.Height(), frame.IsInterlaced(), frame.Pixels(), colorLimit);
}
