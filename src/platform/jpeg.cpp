#include "platform/jpeg.h"

#include <algorithm>

#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/jpeg_codec.h"
#include "platform/stream.h"

namespace {

// Measured once: on a display of at most 8 bits per pixel color pictures
// decode to 8 bits as well.
bool ScreenHasPalette() {
  static const bool palette = ScreenBitsPerPixel() * ScreenPlanes() <= 8;
  return palette;
}

// Everything from the stream's position to its end.
std::vector<uint8_t> ReadRest(TStream& stream) {
  int64_t hint = std::max<int64_t>(stream.Size() - stream.Position(), 0);
  std::vector<uint8_t> bytes(static_cast<size_t>(hint));
  int64_t got = hint > 0 ? stream.Read(bytes.data(), hint) : 0;
  bytes.resize(static_cast<size_t>(std::max<int64_t>(got, 0)));
  // A stream whose size was no promise: take whatever else it gives.
  std::vector<uint8_t> chunk(64 * 1024);
  for (;;) {
    got = stream.Read(chunk.data(), static_cast<int64_t>(chunk.size()));
    if (got <= 0) break;
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
  }
  return bytes;
}

}  // namespace

TJPEGImage::TJPEGImage() = default;
TJPEGImage::~TJPEGImage() = default;

bool TJPEGImage::Empty() const { return data_.empty() && (!bitmap_ || bitmap_->Empty()); }

int TJPEGImage::Width() const { return width_; }

int TJPEGImage::Height() const { return height_; }

void TJPEGImage::LoadFromStream(TStream& stream) {
  std::vector<uint8_t> bytes = ReadRest(stream);
  JpegHeader header = ReadJpegHeader(bytes.data(), bytes.size());
  data_ = std::move(bytes);
  width_ = header.width;
  height_ = header.height;
  grayscale_ = header.grayscale;
  bitmap_.reset();
  Changed(*this);
}

void TJPEGImage::SaveToStream(TStream& stream) {
  Compress();
  if (!data_.empty()) stream.WriteBuffer(data_.data(), static_cast<int64_t>(data_.size()));
}

void TJPEGImage::Compress() {
  if (!data_.empty() || !bitmap_ || bitmap_->Empty()) return;
  TBitmap& source = *bitmap_;
  const int width = source.Width();
  const int height = source.Height();
  const TPixelFormat format = source.PixelFormat();
  if (format == pf24bit || source.BitsPerPixel() == 32) {
    // The compressor reads these rows as they are.
    const JpegRowLayout layout = format == pf24bit ? JpegRowLayout::kBgr : JpegRowLayout::kBgrx;
    data_ = CompressJpeg(width, height, layout, CompressionQuality, [&](int first, int count, uint8_t** rows) {
      for (int i = 0; i < count; ++i) rows[i] = source.ScanLine(first + i);
    });
    return;
  }
  // Other layouts expand a strip at a time into 24 bits, as converting the
  // picture would; the held bitmap stays as it is, and no converted copy
  // of the whole picture is made.
  const size_t stride = size_t{3} * static_cast<size_t>(width);
  std::vector<uint8_t> strip(stride * kJpegStripRows);
  data_ = CompressJpeg(width, height, JpegRowLayout::kBgr, CompressionQuality,
                       [&](int first, int count, uint8_t** rows) {
                         source.ExpandRows(first, count, strip.data(), stride);
                         for (int i = 0; i < count; ++i) rows[i] = strip.data() + stride * static_cast<size_t>(i);
                       });
}

const TBitmap& TJPEGImage::Bitmap() const {
  if (!bitmap_) {
    auto bitmap = std::make_unique<TBitmap>();
    if (!data_.empty()) {
      JpegPixels pixels = DecodeJpeg(data_.data(), data_.size(), ScreenHasPalette());
      bitmap->Reset(pixels.width, pixels.height, pixels.format, std::move(pixels.rows),
                    std::move(pixels.colorTable), bmDIB);
    }
    bitmap_ = std::move(bitmap);
  }
  return *bitmap_;
}

void TJPEGImage::Assign(const TPersistent* source) {
  if (source == this) return;
  if (const auto* jpeg = dynamic_cast<const TJPEGImage*>(source)) {
    std::unique_ptr<TBitmap> bitmap;
    if (jpeg->bitmap_) {
      bitmap = std::make_unique<TBitmap>();
      bitmap->Assign(jpeg->bitmap_.get());
    }
    data_ = jpeg->data_;
    width_ = jpeg->width_;
    height_ = jpeg->height_;
    grayscale_ = jpeg->grayscale_;
    CompressionQuality = jpeg->CompressionQuality;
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
  data_.clear();
  width_ = bitmap->Width();
  height_ = bitmap->Height();
  grayscale_ = false;
  bitmap_ = std::move(bitmap);
  Changed(*this);
}

std::unique_ptr<TBitmap> TJPEGImage::TakeDecodedBitmap() {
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
  Bitmap();
  canvas.StretchDraw(rect, *bitmap_);
}
