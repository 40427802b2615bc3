#pragma once
// The GIF document: header, frames, settings, palette, warnings and
// progress, and the reading and writing of whole GIF streams.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "colorreduce/reduction.h"
#include "gif/gif_item.h"
#include "gif/header.h"
#include "gif/sub_image.h"
#include "lzw/gif_encoder.h"
#include "platform/bitmap.h"
#include "platform/graphics.h"

class TGIFImage;
class TGIFPainter;

// The frames of a document in file order, owned.
class TGIFImageList : public TGIFList<TGIFSubImage> {
 public:
  using TGIFList<TGIFSubImage>::TGIFList;
  ~TGIFImageList() override { DeleteAll(); }
  const char* ClassName() const override { return "TGIFImageList"; }
  // The block loop: frames up to the trailer, which is left for the caller.
  void LoadFromStream(TStream& stream, TGIFImage& document);
  void SaveToStream(TStream& stream) override;

  // The pixels the listed frames hold together (or have passed, see
  // TGIFSubImage::CountPassedPixels), kept up to date as frames come, go
  // and change their buffers, so that the document-wide limit costs nothing
  // per frame.
  int64_t HeldPixels() const { return heldPixels_; }

 protected:
  void Adopted(TGIFSubImage& frame) override;
  void Released(TGIFSubImage& frame) override;

 private:
  friend class TGIFSubImage;
  int64_t heldPixels_ = 0;
};

class TGIFImage : public TGraphic {
 public:
  // The platform's clNone: no backdrop color.
  static constexpr TColor kNoColor = 0x1FFFFFFF;

  TGIFImage();
  ~TGIFImage() override;
  TGIFImage(const TGIFImage&) = delete;
  TGIFImage& operator=(const TGIFImage&) = delete;
  const char* ClassName() const override { return "TGIFImage"; }

  TGIFHeader& Header() { return header_; }
  const TGIFHeader& Header() const { return header_; }
  TGIFImageList& Frames() { return frames_; }
  const TGIFImageList& Frames() const { return frames_; }

  // --- settings (process-wide defaults; nothing changes them) ---
  // 0x0001 asynchronous painters, 0x0002 transparent, 0x0004 animate,
  // 0x0040 paint directly, 0x0100 tile, 0x0200 web-safe palette, 0x0400
  // only on a palette display.
  uint16_t DrawFlags = 0x060F;
  TPaletteReduction ReductionMethod = prWebSafe;
  int32_t ReductionBitCount = 8;
  int32_t ReductionColorCount = 256;  // the most colors of prBest's palette
  TDitherKind DitherKind = dkClosest;
  TEncoderKind EncoderKind = ekLZW;
  TGIFWarningHandler WarningHandler;
  // Takes the frames' image data as LoadFromStream reads it, when set.
  TImageDataReader ImageDataReader;
  // Told how far the reduction of a bitmap the document takes is; apart
  // from OnProgress, whose notifications stay as they are.
  TReductionProgress ReductionProgress;
  int32_t PainterPriority = 3;  // the platform's tpNormal
  int32_t PlaybackSpeed = 100;  // percent
  TColor BackdropColor = kNoColor;
  // Copied into every painter Draw starts.
  TNotifyEvent OnStartPaint, OnPaint, OnAfterPaint, OnLoop, OnEndPaint;

  // --- the graphic ---
  bool Empty() const override { return frames_.ItemCount() == 0; }
  int Width() const override { return header_.LogicalWidth; }
  int Height() const override { return header_.LogicalHeight; }
  // Refuse to shrink the screen below a frame ("Image width too small for
  // contained frames"), leaving it unchanged.
  void SetWidth(uint16_t value);
  void SetHeight(uint16_t value);
  // True only for this very document.
  bool Equals(const TGraphic& graphic) const { return &graphic == this; }

  // Reads a whole GIF stream, replacing the content. On failure the stream
  // is set back to where it stood and the document keeps the header and
  // the frames completed before the failure.
  void LoadFromStream(TStream& stream) override;
  // Writes the current content; "Unsupported GIF version" without frames.
  void SaveToStream(TStream& stream) override;
  void Draw(TCanvas& canvas, const TRect& rect) override;

  // The document's palette (owned by the document, its bitmap or a frame);
  // "No global or local color table defined" when nothing has colors.
  HPALETTE GetPalette() const;
  HPALETTE Palette() const override { return GetPalette(); }
  // The document owns palette from now on.
  void SetPalette(HPALETTE palette);
  bool WantsWebPalette() const;

  // None, another document, or (through a new frame) any picture a frame
  // can take.
  void Assign(const TPersistent* source) override;
  // Appends a frame of this document; returns its index. Anything else
  // fails with "Object type not supported for operation".
  int AddFrame(std::unique_ptr<TGIFSubImage> frame);
  // A new frame that takes the graphic.
  int AddFrame(const TGraphic& graphic);
  // Assign(bitmap) for a bitmap nobody needs afterwards, which the new
  // frame lets go as soon as it can (TGIFSubImage::TakeBitmap).
  void TakeBitmap(std::unique_ptr<TBitmap> bitmap);
  // The first frame as a picture of the logical screen (frame rasters).
  TBitmap* DocumentBitmap();
  // DocumentBitmap() handed over to the caller, for one who needs the
  // document no more: a bitmap taking the document would hold the same,
  // without the copy. The document drops it, and builds it anew when asked.
  std::unique_ptr<TBitmap> TakeDocumentBitmap();
  // TakeDocumentBitmap() for the document's last use: where the first
  // frame's rendering would copy its pixels unchanged, they become the
  // bitmap's rows, so the picture is not held twice. The document is left
  // empty, as ResetDocument() leaves it, also after a failure.
  std::unique_ptr<TBitmap> TakeLastDocumentBitmap();
  // Whether frame, being read as the document's first (no frame listed
  // yet), will make TakeLastDocumentBitmap() an 8-bit bitmap of its own
  // indexes as they stand, with its RenderingTable(): it covers the whole
  // screen, it has colors and is not dithered to the web-safe palette.
  bool FirstFrameIsItsIndexes(const TGIFSubImage& frame) const;
  // Whether DocumentBitmap() is a screen that the first frame does not
  // cover, made and drawn on: then DrawDocumentRows gives its rows a band
  // at a time, without the whole screen.
  bool FirstFrameLeavesScreen() const;
  // Makes band the rows top .. top + count - 1 of what DocumentBitmap()
  // would hold (FirstFrameLeavesScreen() must hold), failing as it fails.
  void DrawDocumentRows(TBitmap& band, int top, int count);

  // Clipboard data of the registered "GIF Image" format, or of the
  // platform's bitmap format (a BMP file image, which carries its own
  // colors, so palette is not needed); data null takes it from the
  // clipboard. Anything else fails with "Unsupported clipboard format".
  void LoadFromClipboardFormat(uint16_t format, const std::vector<uint8_t>* data, HPALETTE palette = nullptr);
  // Fills in what a bitmap would (CF_BITMAP, the document's bitmap as a BMP
  // file image, and a copy of its palette that the receiver owns, or null)
  // and puts the GIF stream on the clipboard as "GIF Image". An empty
  // document does nothing.
  void SaveToClipboardFormat(uint16_t& format, std::vector<uint8_t>& data, HPALETTE& palette);

  // Back to a new document, settings and handlers excepted.
  void ResetDocument();
  void ReleaseScreenBitmap();
  void HandleWarning(TObject& sender, int severity, const std::string& message);

  TFormatRevision RequiredVersion() const;
  // Over the global table and every local table.
  int LargestTableBits() const;
  int LargestResolutionBits() const;

 protected:
  // A bitmap takes the document's bitmap; anything else fails.
  void AssignTo(TPersistent& dest) const override;

 private:
  void StopPainters();

  bool drawingNow_ = false;
  // Palette queries build the palette cache.
  mutable bool inPaletteQuery_ = false;
  TGIFImageList frames_;
  TGIFHeader header_;
  mutable PaletteHandle screenPalette_;
  // Animation painters started by Draw; not owned.
  std::mutex painterLock_;
  std::vector<TGIFPainter*> painters_;
  std::unique_ptr<TBitmap> screenBitmap_;
  TGIFPainter* activePainter_ = nullptr;
};
