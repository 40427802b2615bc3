// The document as a bitmap: the first frame on its logical screen, what a
// bitmap takes from the document, drawing, and the clipboard.

#include <memory>

#include "gif/gif_image.h"
#include "gif/gif_registration.h"
#include "gif/sub_image.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/picture.h"
#include "platform/stream.h"

TBitmap* TGIFImage::DocumentBitmap() {
  if (frames_.ItemCount() == 0) return nullptr;
  if (screenBitmap_) return screenBitmap_.get();
  TGIFSubImage& first = frames_.ItemAt(0);
  try {
    if (first.Width() == header_.LogicalWidth && first.Height() == header_.LogicalHeight) {
      // The screen is the frame: the bitmap is its rendering, taken over
      // rather than copied when it was made just for this.
      screenBitmap_ = first.TakeRendering();
      if (!screenBitmap_) screenBitmap_ = std::make_unique<TBitmap>();
      screenBitmap_->OnChange = [this](TObject&) { Changed(*this); };
      // Taking the picture is the bitmap's change, as drawing the screen is.
      Changed(*this);
      return screenBitmap_.get();
    }
    screenBitmap_ = std::make_unique<TBitmap>();
    screenBitmap_->OnChange = [this](TObject&) { Changed(*this); };
    screenBitmap_->SetPalette(CopyPalette(GetPalette()));
    screenBitmap_->SetHeight(header_.LogicalHeight);
    screenBitmap_->SetWidth(header_.LogicalWidth);
    TCanvas& canvas = screenBitmap_->Canvas();
    first.DrawFrame(canvas, canvas.ClipRect(), false, false);
  } catch (...) {
    screenBitmap_.reset();
    throw;
  }
  return screenBitmap_.get();
}

bool TGIFImage::FirstFrameLeavesScreen() const {
  if (frames_.ItemCount() == 0 || screenBitmap_) return false;
  const TGIFSubImage& first = frames_.ItemAt(0);
  return first.Width() != header_.LogicalWidth || first.Height() != header_.LogicalHeight;
}

bool TGIFImage::FirstFrameIsItsIndexes(const TGIFSubImage& frame) const {
  return frames_.ItemCount() == 0 && !screenBitmap_ && frame.Width() > 0 && frame.Height() > 0 &&
         frame.Width() == header_.LogicalWidth && frame.Height() == header_.LogicalHeight && !WantsWebPalette() &&
         (frame.LocalColors().EntryCount() > 0 || header_.GlobalTable().EntryCount() > 0);
}

void TGIFImage::DrawDocumentRows(TBitmap& band, int top, int count) {
  // Made as DocumentBitmap() makes the screen, count rows high; the frame
  // lands where it would, and the rows it draws are the screen's rows:
  // drawing picks each target row's source row from its place in the
  // frame's rectangle, whatever the band cuts off.
  band.Assign(nullptr);
  band.SetPalette(CopyPalette(GetPalette()));
  band.SetHeight(count);
  band.SetWidth(header_.LogicalWidth);
  TCanvas& canvas = band.Canvas();
  TRect screen = canvas.ClipRect();
  screen.top = -top;
  screen.bottom = header_.LogicalHeight - top;
  frames_.ItemAt(0).DrawFrame(canvas, screen, false, false);
}

std::unique_ptr<TBitmap> TGIFImage::TakeDocumentBitmap() {
  if (!DocumentBitmap()) return nullptr;
  std::unique_ptr<TBitmap> bitmap = std::move(screenBitmap_);
  // It tells this document of its changes no more.
  bitmap->OnChange = nullptr;
  ReleaseScreenBitmap();
  return bitmap;
}

std::unique_ptr<TBitmap> TGIFImage::TakeLastDocumentBitmap() {
  std::unique_ptr<TBitmap> bitmap;
  try {
    if (frames_.ItemCount() > 0 && !screenBitmap_ && frames_.ItemAt(0).Width() == header_.LogicalWidth &&
        frames_.ItemAt(0).Height() == header_.LogicalHeight) {
      // Its palette is found while it is still the document's first frame
      // (without colors anywhere that fails, as rendering it does); out of
      // the list, the frame may give its pixels away.
      frames_.ItemAt(0).FramePalette();
      std::unique_ptr<TGIFSubImage> first = frames_.Detach(frames_.ItemAt(0));
      bitmap = first->TakeRenderingWithPixels();
      if (!bitmap) bitmap = std::make_unique<TBitmap>();
      // Taking the picture is the bitmap's change, as in DocumentBitmap().
      Changed(*this);
    } else {
      bitmap = TakeDocumentBitmap();
    }
  } catch (...) {
    ResetDocument();
    throw;
  }
  ResetDocument();
  return bitmap;
}

void TGIFImage::AssignTo(TPersistent& dest) const {
  if (auto* bitmap = dynamic_cast<TBitmap*>(&dest)) {
    // The document's bitmap is a cache: building it changes no content.
    bitmap->Assign(const_cast<TGIFImage*>(this)->DocumentBitmap());
    return;
  }
  TGraphic::AssignTo(dest);
}

void TGIFImage::LoadFromClipboardFormat(uint16_t format, const std::vector<uint8_t>* data, HPALETTE) {
  if (!data) data = TClipboard::Instance().Data(format);
  if (data && format == GIFClipboardFormat()) {
    TBytesStream stream(data->data(), static_cast<int64_t>(data->size()));
    LoadFromStream(stream);
    return;
  }
  if (data && format == CF_BITMAP) {
    TBytesStream stream(data->data(), static_cast<int64_t>(data->size()));
    TBitmap bitmap;
    bitmap.LoadFromStream(stream);
    Assign(&bitmap);
    return;
  }
  ThrowGIFError("Unsupported clipboard format");
}

void TGIFImage::SaveToClipboardFormat(uint16_t& format, std::vector<uint8_t>& data, HPALETTE& palette) {
  if (Empty()) return;
  if (TBitmap* bitmap = DocumentBitmap()) {
    TMemoryStream bmp;
    bitmap->SaveToStream(bmp);
    format = CF_BITMAP;
    data = bmp.Bytes();
    palette = bitmap->Palette() ? CopyPalette(bitmap->Palette()) : nullptr;
  }
  TMemoryStream gif;
  SaveToStream(gif);
  if (!TClipboard::Instance().SetData(GIFClipboardFormat(), gif.Bytes())) {
    ThrowGIFError("Failed to store GIF on clipboard");
  }
}
