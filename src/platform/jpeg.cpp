/*
 * Keeps a JPEG picture as compressed bytes, as a bitmap, or as both, and makes the missing form
 * from the other on demand. Loading fills data_ and drops bitmap_, while taking a bitmap does the
 * reverse; Bitmap() then decodes data_ into bitmap_, and Compress() goes the other way. Both
 * directions run through the libjpeg wrappers DecodeJpeg and CompressJpeg. The strip functions go
 * between JPEG and BMP without building a whole bitmap. The codec entry at the end recognizes and
 * describes a file from its bytes alone.
 */
#include "platform/jpeg.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "platform/bitmap.h"
#include "platform/bitmap_parallel.h"
#include "platform/bmp_codec.h"
#include "platform/exceptions.h"
#include "platform/exif.h"
#include "platform/jpeg_codec.h"
#include "platform/raw_buffer.h"
#include "platform/stream.h"
#include "platform/strip_ring.h"

namespace {

// Measured once: on a display of at most 8 bits per pixel color pictures
// decode to 8 bits as well.
bool ScreenHasPalette() {
  static const bool palette = ScreenBitsPerPixel() * ScreenPlanes() <= 8;
  return palette;
}

// The strips of a picture expanded into 24 bits, a strip at a time. For a
// big picture a thread of its own expands the next strips into a ring of
// buffers while libjpeg works on this one.
class StripExpander {
 public:
  // The strip count is rounded up: a picture one row taller than two strips has three. The
  // callback captures this, so the object has to stay at its address, and source has to outlive
  // it.
  explicit StripExpander(const TBitmap& source)
      : source_(source),
        stride_(size_t{3} * static_cast<size_t>(source.Width())),
        ring_((source.Height() + kJpegStripRows - 1) / kJpegStripRows, stride_ * kJpegStripRows,
              RowThreads(source.Height(), source.Width()) > 1,
              [this](int index, uint8_t* buffer) { Expand(index, buffer); }) {}

  // Rows are packed without padding, so a row 5 pixels wide takes 15 bytes.
  size_t Stride() const { return stride_; }

  // The rows of strip index; the strips before it are given back.
  uint8_t* Strip(int index) { return ring_.Strip(index); }

 private:
  const TBitmap& source_;
  size_t stride_;
  StripRing ring_;  // last: its thread uses the above

  void Expand(int index, uint8_t* buffer) const {
    // The last strip may be short, so the row count is cut to what is left of the picture.
    const int first = index * kJpegStripRows;
    source_.ExpandRows(first, std::min(kJpegStripRows, source_.Height() - first), buffer, stride_);
  }
};

}  // namespace

TJPEGImage::TJPEGImage() = default;
TJPEGImage::~TJPEGImage() = default;

// A picture made from a bitmap has no data until it is compressed, so both forms are asked.
bool TJPEGImage::Empty() const { return data_.empty() && (!bitmap_ || bitmap_->Empty()); }

int TJPEGImage::Width() const { return width_; }

int TJPEGImage::Height() const { return height_; }

void TJPEGImage::LoadFromStream(TStream& stream) {
  std::vector<uint8_t> bytes = RemainingBytes(stream);
  // The header is parsed before any member changes: a file libjpeg refuses raises here and leaves
  // the old picture in place.
  JpegHeader header = ReadJpegHeader(bytes.data(), bytes.size());
  data_ = std::move(bytes);
  width_ = header.width;
  height_ = header.height;
  grayscale_ = header.grayscale;
  // The old bitmap belongs to the replaced data; kept, it would be returned by Bitmap() as the new
  // picture.
  bitmap_.reset();
  Changed(*this);
}

void TJPEGImage::SaveToStream(TStream& stream) {
  // Compressed data comes first: a loaded file is written back byte for byte, and
  // CompressionQuality has no effect on it.
  if (data_.empty() && bitmap_ && !bitmap_->Empty()) {
    // Straight into the stream, so that the compressed file is not held
    // whole beside the picture; a later save compresses again, to the same
    // bytes.
    CompressInto([&](const uint8_t* bytes, size_t count) { stream.WriteBuffer(bytes, static_cast<int64_t>(count)); });
    return;
  }
  if (!data_.empty()) stream.WriteBuffer(data_.data(), static_cast<int64_t>(data_.size()));
}

void TJPEGImage::Compress() {
  if (!data_.empty() || !bitmap_ || bitmap_->Empty()) return;
  std::vector<uint8_t> bytes;
  // Photo-like pictures come to about a bit per pixel at quality 90.
  bytes.reserve(static_cast<size_t>(bitmap_->Width()) * static_cast<size_t>(bitmap_->Height()) / 8);
  // The bytes gather in a local vector, so a failure halfway leaves data_ empty and not cut short.
  CompressInto([&](const uint8_t* data, size_t count) { bytes.insert(bytes.end(), data, data + count); });
  data_ = std::move(bytes);
}

void TJPEGImage::CompressInto(const JpegByteSink& sink) {
  TBitmap& source = *bitmap_;
  const int width = source.Width();
  const int height = source.Height();
  const TPixelFormat format = source.PixelFormat();
  if (format == pf24bit || source.BitsPerPixel() == 32) {
    // The compressor reads these rows as they are.
    const JpegRowLayout layout = format == pf24bit ? JpegRowLayout::kBgr : JpegRowLayout::kBgrx;
    CompressJpeg(
        width, height, layout, CompressionQuality,
        [&](int first, int count, uint8_t** rows) {
          // These are addresses of the bitmap's own rows, so no pixel is copied on the way to
          // libjpeg.
          for (int i = 0; i < count; ++i) rows[i] = source.ScanLine(first + i);
        },
        sink);
    return;
  }
  // Other layouts expand a strip at a time into 24 bits, as converting the
  // picture would; the held bitmap stays as it is, and no converted copy
  // of the whole picture is made.
  StripExpander expander(source);
  CompressJpeg(
      width, height, JpegRowLayout::kBgr, CompressionQuality,
      [&](int first, int count, uint8_t** rows) {
        // CompressJpeg asks for kJpegStripRows rows at a time from row 0, and just the last
        // request may be shorter. So first divides evenly, and the strips are asked for in rising
        // order, as the ring needs, since it gives back the earlier ones.
        uint8_t* strip = expander.Strip(first / kJpegStripRows);
        for (int i = 0; i < count; ++i) rows[i] = strip + expander.Stride() * static_cast<size_t>(i);
      },
      sink);
}

const TBitmap& TJPEGImage::Bitmap() const {
  // The result is cached in a mutable member, and the reference holds until the bitmap is replaced
  // or taken. An empty picture gets an empty bitmap, so there is one to return in that case too.
  if (!bitmap_) {
    auto bitmap = std::make_unique<TBitmap>();
    if (!data_.empty()) {
      // Scale becomes libjpeg's denominator: jsEighth is 3, and 1 << 3 is 8. It is read just here,
      // so a bitmap already held keeps the size it has.
      JpegPixels pixels = DecodeJpeg(data_.data(), data_.size(), ScreenHasPalette(), 1 << Scale);
      bitmap->Reset(pixels.width, pixels.height, pixels.format, std::move(pixels.rows), std::move(pixels.colorTable),
                    bmDIB);
      for (const std::string& text : pixels.warnings) Warning(text);
    }
    // Stored last, so a decode that raises leaves no bitmap and the next call tries again.
    bitmap_ = std::move(bitmap);
  }
  return *bitmap_;
}

void TJPEGImage::Assign(const TPersistent* source) {
  if (source == this) return;
  if (const auto* jpeg = dynamic_cast<const TJPEGImage*>(source)) {
    std::unique_ptr<TBitmap> bitmap;
    // The bitmap is copied before any member changes, so a failure there leaves this picture as it
    // was. A source made from a bitmap may have nothing else to copy.
    if (jpeg->bitmap_) {
      bitmap = std::make_unique<TBitmap>();
      bitmap->Assign(jpeg->bitmap_.get());
    }
    data_ = jpeg->data_;
    width_ = jpeg->width_;
    height_ = jpeg->height_;
    grayscale_ = jpeg->grayscale_;
    CompressionQuality = jpeg->CompressionQuality;
    Scale = jpeg->Scale;
    bitmap_ = std::move(bitmap);
    Changed(*this);
    return;
  }
  if (const auto* sourceBitmap = dynamic_cast<const TBitmap*>(source)) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->Assign(sourceBitmap);
    TakeBitmap(std::move(bitmap));
    return;
  }
  TGraphic::Assign(source);
}

void TJPEGImage::TakeBitmap(std::unique_ptr<TBitmap> bitmap) {
  // Stale data would win over the new bitmap in SaveToStream and stop Compress from doing
  // anything. The bitmap must not be null, as its size is read next.
  data_.clear();
  width_ = bitmap->Width();
  height_ = bitmap->Height();
  grayscale_ = false;
  bitmap_ = std::move(bitmap);
  Changed(*this);
}

std::unique_ptr<TBitmap> TJPEGImage::TakeDecodedBitmap() {
  // Called for its effect: it makes sure bitmap_ is set before it is moved out. The move leaves
  // the member null, which is what makes a later Bitmap() decode again.
  Bitmap();
  return std::move(bitmap_);
}

void TJPEGImage::AssignTo(TPersistent& dest) const {
  if (auto* bitmap = dynamic_cast<TBitmap*>(&dest)) {
    bitmap->Assign(&Bitmap());
    return;
  }
  TGraphic::AssignTo(dest);
}

void TJPEGImage::Draw(TCanvas& canvas, const TRect& rect) {
  // Fills bitmap_, which the next line dereferences.
  Bitmap();
  canvas.StretchDraw(rect, *bitmap_);
}

std::unique_ptr<JpegStripDecoder> TJPEGImage::OpenStrips() const {
  // The strip decoder yields full-size 24-bit rows, so palette screens and reduced scales are
  // turned away before a header is parsed. Grayscale and CMYK files show up just after Open,
  // through Streams().
  if (data_.empty() || ScreenHasPalette() || Scale != jsFullSize) return nullptr;
  auto decoder = std::make_unique<JpegStripDecoder>();
  decoder->Open(data_.data(), data_.size());
  if (!decoder->Streams()) return nullptr;
  return decoder;
}

bool TJPEGImage::SaveBitmapStripsTo(TStream& stream) const {
  std::unique_ptr<JpegStripDecoder> opened = OpenStrips();
  if (!opened) return false;
  JpegStripDecoder& decoder = *opened;
  const int height = decoder.Height();
  BmpRowWriter writer(stream, decoder.Width(), height);
  const size_t stride = writer.RowBytes();
  // Strips of about a megabyte; libjpeg leaves the rows' padding alone, so
  // it is cleared once.
  const int stripRows = static_cast<int>(std::clamp<size_t>((size_t{1} << 20) / stride, 16, 256));
  const int rowsHeld = std::min(stripRows, height);
  RawBuffer strip(stride * static_cast<size_t>(rowsHeld));
  const size_t pixelBytes = size_t{3} * static_cast<size_t>(decoder.Width());
  for (int i = 0; i < rowsHeld; ++i) {
    // The padding goes into the file with the rows, so it must hold defined bytes. The buffer is
    // reused, so clearing it before the loop covers every strip.
    std::fill(strip.data() + stride * static_cast<size_t>(i) + pixelBytes, strip.data() + stride * (i + size_t{1}), 0);
  }
  std::vector<uint8_t*> rows(static_cast<size_t>(rowsHeld));
  for (int first = 0; first < height; first += rowsHeld) {
    // In a strip of 3 rows, picture row 0 goes to slot 2 and row 2 to slot 0. Counting down from
    // count, not rowsHeld, keeps a short last strip packed at the buffer's start.
    const int count = std::min(rowsHeld, height - first);
    // In file order, the strip's bottom row first.
    for (int i = 0; i < count; ++i)
      rows[static_cast<size_t>(i)] = strip.data() + stride * static_cast<size_t>(count - 1 - i);
    decoder.ReadRows(rows.data(), count);
    // Strips come from the top of the picture while the file starts with its bottom, so the writer
    // is told which rows these are.
    writer.WriteRows(first, count, strip.data());
  }
  // Asked for after the last row, because libjpeg raises warnings while it reads the scans.
  for (const std::string& text : decoder.Warnings()) Warning(text);
  return true;
}

bool CompressBmpStrips(TStream& bmp, int quality, TStream& target) {
  std::unique_ptr<BmpRowReader> reader = BmpRowReader::Open(bmp);
  if (!reader) return false;
  // One buffer serves the whole picture: CompressJpeg has passed a strip to libjpeg before it asks
  // for the next.
  RawBuffer strip(size_t{reader->RowBytes()} * kJpegStripRows);
  CompressJpeg(
      reader->Width(), reader->Height(), JpegRowLayout::kBgr, quality,
      [&](int first, int count, uint8_t** rows) { reader->ReadRows(first, count, strip.data(), rows); },
      [&](const uint8_t* bytes, size_t count) { target.WriteBuffer(bytes, static_cast<int64_t>(count)); });
  return true;
}

namespace {

// libjpeg's first_marker: the file must open with SOI.
constexpr uint8_t kStartOfImage[] = {0xFF, 0xD8};

bool AcceptsJpeg(std::span<const uint8_t> head) {
  // The length is checked first, so a shorter head is refused without reading past its end.
  return head.size() >= sizeof kStartOfImage &&
         std::equal(std::begin(kStartOfImage), std::end(kStartOfImage), head.begin());
}

std::string CompressionName(int frameMarker) {
  switch (frameMarker) {
    case 0xC0: return "baseline";
    case 0xC1: return "extended";
    case 0xC2: return "progressive";
    case 0xC3: return "lossless";
    // 0xC9 and above are the arithmetic-coded frames; what remains below, such as 0xC5, is
    // hierarchical.
    default: return frameMarker >= 0xC9 ? "arithmetic" : "hierarchical";
  }
}

Facts DescribeJpeg(TStream& stream) {
  // The whole file is read, for the EXIF lookup too, but no pixels are decoded. The depth is the
  // file's own: 4 components give 32, though such a picture decodes to 24-bit rows.
  const std::vector<uint8_t> bytes = RemainingBytes(stream);
  const JpegHeader header = ReadJpegHeader(bytes.data(), bytes.size());
  return {
      {"width", int64_t{header.width}},
      {"height", int64_t{header.height}},
      {"depth", int64_t{8} * header.components},
      {"palette_size", int64_t{0}},
      {"compression", CompressionName(header.frameMarker)},
      {"header", header.firstApp.empty() ? std::string("none") : header.firstApp},
      {"components", int64_t{header.components}},
      {"progressive", header.progressive},
      {"orientation", int64_t{JpegOrientation(bytes.data(), bytes.size())}},
  };
}

constexpr std::string_view kExtensions[] = {".jpg", ".jpeg"};

constexpr Leniency kLeniencies[] = {
    {"data cut short or corrupt after the first scan begins",
     "a file that ends inside its scans, or whose entropy-coded data is damaged, decodes with the rest of the picture "
     "filled in and libjpeg's warning told, as viewers show such files",
     "TJPEGImage.EveryCutOfAFileFailsCleanlyOrDecodes"},
};

}  // namespace

const PictureCodec& JpegCodec() {
  // Static, so the returned reference stays good for the whole run.
  static constexpr PictureCodec codec = {
      PictureKind::kJpeg, "JPEG", kExtensions, sizeof kStartOfImage, AcceptsJpeg, DescribeJpeg, kLeniencies,
  };
  return codec;
}
