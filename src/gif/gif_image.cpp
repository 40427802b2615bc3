/*
 * Loads, saves, draws and copies a whole GIF document. Reading and writing both run header,
 * frames, trailer in that order, and the frame loop steps back one byte at the trailer so that the
 * trailer's own reader can consume it. Two caches hang off the document, a rendered bitmap and a
 * palette handle; changing the screen size or adding a frame drops the bitmap, while resetting the
 * document drops both. The frame list keeps a running pixel total, adjusted as frames enter and
 * leave it.
 */
#include "gif/gif_image.h"

#include <algorithm>

#include "colorreduce/fixed_palettes.h"
#include "gif/gif_format.h"
#include "gif/gif_registration.h"
#include "lzw/gif_stream.h"
#include "platform/stream.h"

namespace {

// The next byte that is not 0x00, or -1 at the end of the stream.
int SkipZeros(TStream& stream) {
  // An int, so that -1 for the end of the stream stays distinct from the data byte 0xFF.
  int byte;
  do {
    byte = ReadOneByte(stream);
  } while (byte == 0);
  return byte;
}

}  // namespace

// Defined here because the item and list bases see TGIFImage only as a forward declaration and
// cannot call its members themselves.
void ReportDocumentWarning(TGIFImage& document, TObject& sender, int severity, const std::string& message) {
  document.HandleWarning(sender, severity, message);
}

// What lands in the file is whatever the item's own SaveToStream writes: for a header that is the
// start of a GIF, not a complete one.
void TGIFItem::SaveToFile(const std::string& fileName) {
  TFileStream stream(fileName, fmCreate);
  SaveToStream(stream);
  stream.Close();
}

void TGIFItem::LoadFromFile(const std::string& fileName) {
  TFileStream stream(fileName, fmOpenRead);
  LoadFromStream(stream);
}

// --- the frame list ---

void TGIFImageList::LoadFromStream(TStream& stream, TGIFImage& document) {
  int byte = SkipZeros(stream);
  // A stream that ends without a trailer is accepted: the frames read so far stay, and the trailer
  // reader meets the same end without a warning.
  if (byte < 0) return;
  while (byte != gif::kTrailer) {
    // The frame reads its own introducer or separator, so the byte looked at here goes back first.
    // For an unknown byte such as 0x55 this means the trailer reader meets it again and adds its
    // own warning; the load still succeeds.
    stream.Seek(-1, soCurrent);
    if (byte != gif::kExtensionIntroducer && byte != gif::kImageSeparator) {
      ReportWarning(1, "Unknown GIF block type");
      return;
    }
    auto frame = std::make_unique<TGIFSubImage>(document);
    frame->LoadFromStream(stream);
    // Listed only once it is completely read, so a frame whose load throws never enters the
    // document or the pixel total.
    Append(std::move(frame));
    document.ProgressStep(*this, stream.Position(), stream.Size(), "Loading...");
    byte = SkipZeros(stream);
    if (byte < 0) return;
  }
  stream.Seek(-1, soCurrent);
}

void TGIFImageList::SaveToStream(TStream& stream) {
  const int count = ItemCount();
  // Saving changes no color table, so one look over all of them serves every frame.
  const int largestTableBits = Document().LargestTableBits();
  for (int i = 0; i < count; ++i) {
    ItemAt(i).SaveToStream(stream, largestTableBits);
    Document().ProgressStep(*this, i + 1, count, "Saving...");
  }
}

void TGIFImageList::Adopted(TGIFSubImage& frame) {
  frame.list_ = this;
  heldPixels_ += frame.CountedPixels();
}

// Must subtract the same count the frame stands for in the total; a buffer change while it is
// listed therefore has to adjust heldPixels_ as well.
void TGIFImageList::Released(TGIFSubImage& frame) {
  frame.list_ = nullptr;
  heldPixels_ -= frame.CountedPixels();
}

// --- the document ---

TGIFImage::TGIFImage() : frames_(*this), header_(*this) { ResetDocument(); }

TGIFImage::~TGIFImage() {
  StopPainters();
  ResetDocument();
}

void TGIFImage::ResetDocument() {
  StopPainters();
  ReleaseScreenBitmap();
  frames_.DeleteAll();
  header_.GlobalTable().ResetTable();
  header_.LogicalHeight = 0;
  header_.LogicalWidth = 0;
  // Comes after the frames and the global table are emptied, because the flags are computed from
  // both.
  header_.RecomputeDescriptorFlags();
  // The bitmap is already gone here, so this frees the cached palette without a change
  // notification.
  SetPalette(nullptr);
}

// No painter exists in this program (Draw paints frame by frame), so there
// is never one to wait for.
void TGIFImage::StopPainters() {
  {
    std::lock_guard lock(painterLock_);
    painters_.clear();
  }
  ReleaseScreenBitmap();
}

void TGIFImage::ReleaseScreenBitmap() {
  activePainter_ = nullptr;
  screenBitmap_.reset();
}

void TGIFImage::HandleWarning(TObject& sender, int severity, const std::string& message) {
  // With no handler set the warning is dropped and the caller carries on.
  if (WarningHandler) WarningHandler(sender, severity, message);
}

// Every frame is checked before anything is stored. A frame at left 10 with width 100 needs 110,
// so 109 throws and 110 passes.
void TGIFImage::SetWidth(uint16_t value) {
  for (const auto& frame : frames_) {
    if (value < frame->Left() + frame->Width()) ThrowGIFError("Image width too small for contained frames");
  }
  if (value != header_.LogicalWidth) {
    header_.LogicalWidth = value;
    ReleaseScreenBitmap();
    Changed(*this);
  }
}

void TGIFImage::SetHeight(uint16_t value) {
  for (const auto& frame : frames_) {
    if (value < frame->Top() + frame->Height()) ThrowGIFError("Image height too small for contained frames");
  }
  if (value != header_.LogicalHeight) {
    header_.LogicalHeight = value;
    ReleaseScreenBitmap();
    Changed(*this);
  }
}

// The default DrawFlags 0x060F hold both bits, so by default the web-safe palette is used only on
// a palette display.
bool TGIFImage::WantsWebPalette() const { return (DrawFlags & 0x0200) && (!(DrawFlags & 0x0400) || PaletteDisplay()); }

HPALETTE TGIFImage::GetPalette() const {
  // Frame 0 without colors asks the document, which asks frame 0 again.
  if (inPaletteQuery_) ThrowGIFError("No global or local color table defined");
  // Set only after the check above, so a nested query throws without clearing the flag of the
  // outer one; the guard clears it on every way out, exceptions included.
  inPaletteQuery_ = true;
  struct Guard {
    bool& flag;
    ~Guard() { flag = false; }
  } guard{inPaletteQuery_};

  if (screenBitmap_ && screenBitmap_->Palette()) return screenBitmap_->Palette();
  if (screenPalette_) return screenPalette_.get();
  if (WantsWebPalette()) {
    screenPalette_.reset(CreateWebSafePalette());
    return screenPalette_.get();
  }
  if (header_.GlobalTable().EntryCount() > 0) {
    screenPalette_.reset(header_.GlobalTable().MakePaletteHandle());
    return screenPalette_.get();
  }
  // Not stored in screenPalette_, which would then own a handle that belongs to the frame.
  if (frames_.ItemCount() > 0) return frames_.ItemAt(0).FramePalette();
  return nullptr;
}

void TGIFImage::SetPalette(HPALETTE palette) {
  // Passing the handle already held must stop here, or the reset below would free the palette that
  // is being set.
  if (palette == screenPalette_.get()) return;
  screenPalette_.reset();
  // Only a rendered bitmap with another palette makes this a visible change; otherwise the handle
  // is swapped silently.
  const bool replace = screenBitmap_ && palette != screenBitmap_->Palette();
  screenPalette_.reset(palette);
  if (replace) {
    ReleaseScreenBitmap();
    PaletteModified = true;
    Changed(*this);
  }
}

// Stays frNone without frames, which the header refuses to save. fr89a is the highest value, so
// the search can stop there.
TFormatRevision TGIFImage::RequiredVersion() const {
  TFormatRevision version = frNone;
  for (const auto& frame : frames_) {
    version = std::max(version, frame->RequiredVersion());
    if (version == fr89a) break;
  }
  return version;
}

int TGIFImage::LargestTableBits() const {
  int bits = header_.GlobalTable().TableBits();
  for (const auto& frame : frames_) bits = std::max(bits, frame->LocalColors().TableBits());
  return bits;
}

// One less than the table bits, as the header field stores it: a largest table of 256 entries has
// 8 bits and gives 7.
int TGIFImage::LargestResolutionBits() const {
  int bits = header_.GlobalTable().TableBits() - 1;
  for (const auto& frame : frames_) bits = std::max(bits, frame->LocalColors().TableBits() - 1);
  return bits;
}

void TGIFImage::LoadFromStream(TStream& stream) {
  TProgressScope(*this, *this, "Loading...", TProgressScope::rdAlways).Run([&] {
    // The old content goes before the first byte is read, so a failed load does not bring it back.
    ResetDocument();
    const int64_t start = stream.Position();
    try {
      header_.LoadFromStream(stream);
      frames_.LoadFromStream(stream, *this);
      TGIFTrailer(*this).LoadFromStream(stream);
    } catch (...) {
      // A failed load leaves the stream where it began.
      stream.SetPosition(start);
      throw;
    }
  });
}

void TGIFImage::SaveToStream(TStream& stream) {
  TProgressScope(*this, *this, "Saving...", TProgressScope::rdAlways).Run([&] {
    // Goes first also because it throws for a document without frames before any byte is written.
    header_.SaveToStream(stream);
    frames_.SaveToStream(stream);
    TGIFTrailer(*this).SaveToStream(stream);
  });
}

void TGIFImage::Draw(TCanvas& canvas, const TRect& rect) {
  // A Draw that arrives while another is running returns without painting; Reset lifts the block
  // even when DrawFrame throws.
  if (drawingNow_ || frames_.ItemCount() == 0) return;
  drawingNow_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{drawingNow_};
  // There is no animation painter: an animated document draws its first
  // frame, as a single frame does.
  frames_.ItemAt(0).DrawFrame(canvas, rect, DrawFlags & 0x0002, DrawFlags & 0x0100);
}

int TGIFImage::AddFrame(std::unique_ptr<TGIFSubImage> frame) {
  // A frame refers to its document for life, so one made for another document cannot be taken
  // over.
  if (!frame || &frame->Document() != this) ThrowGIFError("Object type not supported for operation");
  const int index = frames_.Append(std::move(frame));
  ReleaseScreenBitmap();
  Changed(*this);
  return index;
}

int TGIFImage::AddFrame(const TGraphic& graphic) {
  auto frame = std::make_unique<TGIFSubImage>(*this);
  // Filled before it is listed, so a graphic that cannot be converted leaves the document as it
  // was.
  frame->Assign(&graphic);
  return AddFrame(std::move(frame));
}

void TGIFImage::Assign(const TPersistent* source) {
  if (source == this) return;
  if (!source) {
    ResetDocument();
    return;
  }
  if (const auto* other = dynamic_cast<const TGIFImage*>(source)) {
    ResetDocument();
    // Whatever the copy reports goes to the source's handlers, and after
    // its end to none.
    OnProgress = other->OnProgress;
    WarningHandler = other->WarningHandler;
    TProgressScope progress(*this, *this, "Copying...", TProgressScope::rdNever);
    progress.afterEnd = [this] {
      OnProgress = nullptr;
      WarningHandler = nullptr;
    };
    progress.Run([&] {
      header_.Assign(&other->header_);
      PainterPriority = other->PainterPriority;
      BackdropColor = other->BackdropColor;
      DrawFlags = other->DrawFlags;
      ReductionMethod = other->ReductionMethod;
      DitherKind = other->DitherKind;
      ReductionColorCount = other->ReductionColorCount;
      const int count = other->frames_.ItemCount();
      for (int i = 0; i < count; ++i) {
        // Each frame is made anew for this document, since AddFrame refuses the source's own.
        auto frame = std::make_unique<TGIFSubImage>(*this);
        frame->Assign(&other->frames_.ItemAt(i));
        AddFrame(std::move(frame));
        progress.Step(*this, i + 1, count);
      }
    });
    return;
  }
  ResetDocument();
  auto frame = std::make_unique<TGIFSubImage>(*this);
  try {
    frame->Assign(source);
  } catch (const EConvertError&) {
    // No frame can take this source, so the base class gets its turn; by now the document is
    // already empty. Other exceptions pass through.
    frame.reset();
    TGraphic::Assign(source);
    return;
  }
  AddFrame(std::move(frame));
}
