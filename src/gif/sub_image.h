#pragma once
// One frame of a GIF document: the image descriptor, the local color table,
// the extensions in front of the image and the decoded pixels, one color
// index per pixel, top row first, no padding.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "gif/color_map.h"
#include "gif/extensions.h"
#include "gif/gif_format.h"
#include "gif/gif_item.h"
#include "platform/bitmap.h"
#include "platform/palette.h"

class TCanvas;
class TDIBReader;
class TGIFImageList;
class TGIFSubImage;
class TStream;

// Reads a frame's image data as the document loads, in place of its
// decoding into the frame's pixels: called with the frame (its extensions,
// descriptor and local table read, its size within the limits its pixels
// would have to keep) and the stream at the data. True when it has read
// the data, which the frame then does not hold; false leaves the frame to
// decode it as ever.
using TImageDataReader = std::function<bool(TGIFSubImage& frame, TStream& stream)>;

// The image descriptor as it lies in the file (numbers little-endian there).
struct TGIFImageDescriptor {
  uint8_t SeparatorByte = gif::kImageSeparator;  // as read; kImageSeparator is written
  uint16_t Left = 0;
  uint16_t Top = 0;
  uint16_t Width = 0;
  uint16_t Height = 0;
  // 0x80 local table follows, 0x40 interlaced, 0x20 table sorted, 0x18
  // reserved, 0x07 table size N (2^(N+1) entries).
  uint8_t Flags = 0;
};

// The largest frame whose pixels are held: what a platform bitmap accepts.
// The descriptor allows 65535 x 65535; larger frames are refused.
constexpr int64_t kMaxFramePixels = kMaxBitmapPixels;
// What the frames of one document may hold together: a small file of many
// huge frames is refused rather than allowed to fill the memory.
constexpr int64_t kMaxDocumentPixels = int64_t{1} << 30;

class TGIFSubImage : public TGIFItem {
 public:
  // A new frame is not in the document's frame list.
  explicit TGIFSubImage(TGIFImage& document);
  // Releases everything the frame holds; the document's size is left alone.
  ~TGIFSubImage() override;
  const char* ClassName() const override { return "TGIFSubImage"; }

  // --- geometry ---
  const TGIFImageDescriptor& Descriptor() const { return descriptor_; }
  uint16_t Left() const { return descriptor_.Left; }
  uint16_t Top() const { return descriptor_.Top; }
  uint16_t Width() const { return descriptor_.Width; }
  uint16_t Height() const { return descriptor_.Height; }
  // 1 Left, 2 Top, 3 Width, 4 Height; other indexes give 0.
  uint16_t GetBound(int index) const;
  // Through PlaceAndSize; other indexes do nothing.
  void SetBound(int index, uint16_t value);
  // A new size gives a fresh zero-filled buffer (the pixels are lost) and
  // drops the bitmap and the mask. The document's screen grows to hold the
  // frame, with warnings unless the screen was 0.
  void PlaceAndSize(uint16_t left, uint16_t top, uint16_t width, uint16_t height);
  TRect BoundsRect() const;
  bool IsInterlaced() const { return descriptor_.Flags & gif::kImageInterlaced; }
  void SetInterlaced(bool interlaced);
  // No pixels to write: no buffer, or a width or height of 0.
  bool IsEmpty() const;

  // --- pixels ---
  // Width * Height zero bytes; none for a size of 0. A frame larger than
  // kMaxFramePixels, one that would take the document's frames past
  // kMaxDocumentPixels, or one whose buffer cannot be had, fails.
  void AllocatePixels();
  // Fails as AllocatePixels fails for a frame of size pixels that the
  // limits refuse.
  void RequireRoomFor(int64_t size) const;
  void ReleasePixels();
  // The frame's data has been read without being held (TImageDataReader):
  // its size counts toward the document's limit as its pixels would.
  void CountPassedPixels();
  // Allocates when there is no buffer; "Image is empty" for a size of 0.
  void RequirePixels();
  uint8_t* RowAt(int y);
  uint8_t PixelAt(int x, int y);
  uint8_t* Pixels() { return pixels_.data(); }
  const uint8_t* Pixels() const { return pixels_.data(); }
  int PixelsSize() const { return static_cast<int>(pixels_.size()); }

  // --- colors ---
  TGIFLocalColorMap& LocalColors() { return localColors_; }
  const TGIFLocalColorMap& LocalColors() const { return localColors_; }
  // The local table when it has entries, else the global table when it has
  // entries, else the (empty) local table.
  TGIFColorMap& EffectiveColorMap();
  const TGIFColorMap& EffectiveColorMap() const;
  // The frame's palette: the bitmap's, the cached one, the web-safe one, one
  // made from the local table, or the document's. Owned by whoever made it;
  // callers never release it.
  HPALETTE FramePalette() const;
  // The frame owns palette from now on (null is allowed).
  void SetFramePalette(HPALETTE palette);

  // --- extensions ---
  TGIFExtensionList& ExtensionList() { return extensionList_; }
  const TGIFExtensionList& ExtensionList() const { return extensionList_; }
  // A graphic control extension of this frame has its transparency bit set.
  bool HasTransparency() const { return hasTransparency_; }
  // The first graphic control extension made for this frame, if any.
  TGIFGraphicControlExtension* ControlExtension() { return controlExtension_; }
  const TGIFGraphicControlExtension* ControlExtension() const { return controlExtension_; }

  // --- caches ---
  // The rendered frame or the bitmap an import kept.
  TBitmap* CachedBitmap() { return cachedBitmap_.get(); }
  const TBitmap* CachedBitmap() const { return cachedBitmap_.get(); }
  // The monochrome mask of the transparent pixels.
  TBitmap* TransparencyMask() { return transparencyMask_.get(); }
  const TBitmap* TransparencyMask() const { return transparencyMask_.get(); }
  bool MaskPending() const { return maskPending_; }
  void ReleaseBitmap();
  void ReleaseMask();
  // Rendering and drawing (defined with the frame rasters).
  bool MaskAvailable();
  TBitmap* RenderBitmap();
  // A bitmap equal to RenderBitmap(), owned by the caller: a copy of the
  // cached one, or, when none is cached, a new rendering that the frame
  // hands over instead of keeping it. Null for an empty frame.
  std::unique_ptr<TBitmap> TakeRendering();
  // The 256-entry color table of the frame's plain rendering: the
  // palette's entries (at most 256) first, black after them.
  std::vector<RGBQUAD> RenderingTable() const;
  // TakeRendering() for a frame out of any list that is about to go: a plain
  // rendering whose rows need no padding takes the pixel buffer as its rows
  // instead of copying it, leaving the frame without pixels (and without a
  // mask, which it does not build).
  std::unique_ptr<TBitmap> TakeRenderingWithPixels();
  std::unique_ptr<TBitmap> RenderPlain();
  std::unique_ptr<TBitmap> RenderDithered();
  void DrawFrame(TCanvas& canvas, const TRect& rect, bool transparent, bool tile);

  // --- stream and version ---
  // Extensions first; then, unless a 0x3B or 0x00 follows them (or nothing),
  // the descriptor, the local table and the pixels.
  void LoadFromStream(TStream& stream) override;
  // An empty frame writes its extensions and nothing else.
  void SaveToStream(TStream& stream) override;
  // The same, given the document's LargestTableBits(), which a frame
  // without a local table codes its pixels with (the frame list works it
  // out once for all its frames).
  void SaveToStream(TStream& stream, int largestTableBits);
  void PrepareDescriptor();
  TFormatRevision RequiredVersion() const override;
  void ClearFrame();

  // From another frame: descriptor, pixels, local table, extensions and
  // bitmap. Null clears the frame.
  void Assign(const TPersistent* source) override;

  // --- import (defined with the frame rasters) ---
  // A bitmap, any other graphic (through a bitmap) or a picture container;
  // anything else fails with EConvertError.
  void AssignPicture(const TPersistent& source);
  // Palette bitmaps keep their colors and indexes; others are reduced with
  // the document's settings (converting source to 24 bits in place).
  void AssignBitmap(TBitmap& source);
  // AssignBitmap for a bitmap nobody needs afterwards: a palette bitmap
  // becomes the frame's bitmap itself, any other is let go once reduced, so
  // the picture is not held beside its reduction and the frame's pixels.
  void TakeBitmap(std::unique_ptr<TBitmap> source);
  // Both of them; owned, when given, holds source.
  void ImportBitmap(TBitmap& source, std::unique_ptr<TBitmap> owned);
  void ReadPixels8(TDIBReader& reader);
  void ReadPixels4(TDIBReader& reader);
  void ReadPixels1(TDIBReader& reader);
  void ReadPixels24(TDIBReader& reader);
  // Transparency from a monochrome mask (set bits are transparent pixels).
  void ApplyMaskHandle(TBitmap* mask);

 protected:
  // A bitmap takes a copy of the rendering (an empty frame empties it);
  // anything else fails with EConvertError.
  void AssignTo(TPersistent& dest) const override;

 private:
  friend class TGIFGraphicControlExtension;
  friend class TGIFImageList;

  // The buffer changes only here, so that the list holding the frame keeps
  // its count of pixels.
  void SetPixels(std::vector<uint8_t> pixels);
  // What the frame counts toward the document's limit.
  int64_t CountedPixels() const { return PixelsSize() + passedPixels_; }

  std::unique_ptr<TBitmap> cachedBitmap_;
  std::unique_ptr<TBitmap> transparencyMask_;
  bool maskPending_ = true;
  mutable PaletteHandle paletteHandle_;  // built by palette queries
  std::vector<uint8_t> pixels_;          // Width * Height, or empty
  int64_t passedPixels_ = 0;             // see CountPassedPixels
  TGIFLocalColorMap localColors_;
  TGIFImageDescriptor descriptor_;
  TGIFExtensionList extensionList_;
  bool hasTransparency_ = false;
  TGIFGraphicControlExtension* controlExtension_ = nullptr;  // owned by extensionList_
  TGIFImageList* list_ = nullptr;                            // the frame list holding the frame, if any
};

// What the frame's pixels hold where its data does not reach: the
// transparent index, or 0.
uint8_t ImageDataFill(const TGIFSubImage& frame);
// The frame's image data: a fresh buffer filled with ImageDataFill, then
// decoded from the stream; or read by the document's ImageDataReader.
void DecodeImageData(TGIFSubImage& frame, TStream& stream);
// The frame's pixels encoded with the document's encoder kind; a frame
// without a local table codes with largestTableBits, the document's
// LargestTableBits().
void EncodeImageData(const TGIFSubImage& frame, TStream& stream, int largestTableBits);
