#pragma once
// The JPEG picture over libjpeg. It holds the compressed file whole; the
// header is parsed on load for the size and for grayscale, and pixels are
// decoded only when a bitmap is asked for. A picture assigned from a bitmap
// keeps a copy of it and compresses when saved.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/graphics.h"
#include "platform/picture_codec.h"

class TBitmap;
class JpegStripDecoder;

// The JPEG kind: FF D8 (libjpeg's start-of-image) starts the file. Its
// describe reads the header as TJPEGImage's load does.
const PictureCodec& JpegCodec();

// The size a JPEG picture decodes at: whole, or a half, a quarter or an
// eighth of its sides (rounded up), which libjpeg decodes the faster.
enum TJPEGScale : uint8_t { jsFullSize, jsHalf, jsQuarter, jsEighth };

class TJPEGImage : public TGraphic {
 public:
  TJPEGImage();
  ~TJPEGImage() override;
  TJPEGImage(const TJPEGImage&) = delete;
  TJPEGImage& operator=(const TJPEGImage&) = delete;

  const char* ClassName() const override { return "TJPEGImage"; }

  bool Empty() const override;
  int Width() const override;
  int Height() const override;
  // Whether the compressed picture has a single (gray) component.
  bool Grayscale() const { return grayscale_; }

  // The quality SaveToStream compresses at (baseline tables, sequential).
  int CompressionQuality = 90;
  // The size Bitmap decodes at; Width and Height stay the file's.
  TJPEGScale Scale = jsFullSize;

  void LoadFromStream(TStream& stream) override;
  // Writes the compressed data; a picture without data but with a bitmap is
  // compressed into the stream as it goes (and keeps no data). An empty
  // picture writes nothing.
  void SaveToStream(TStream& stream) override;

  // From a TBitmap: keeps a copy and drops the compressed data. From a
  // TJPEGImage: copies its data and its bitmap. Others: the default.
  void Assign(const TPersistent* source) override;
  // Assign from a bitmap that nobody needs afterwards: it is kept as it is
  // instead of copied.
  void TakeBitmap(std::unique_ptr<TBitmap> bitmap);
  void Draw(TCanvas& canvas, const TRect& rect) override;

  // The decoded picture (24-bit color; 8-bit with a gray palette for
  // grayscale files), decoded on first use and owned by the picture; the
  // assigned bitmap for a picture made from one. Raises EJPEG when the data
  // does not decode, EOutOfResources when it is larger than a bitmap may be.
  const TBitmap& Bitmap() const;
  // Bitmap(), handed over to the caller: what a TBitmap assigned from this
  // picture would hold, without the copy. The picture keeps its compressed
  // data and decodes again when asked; one made from a bitmap and not
  // compressed yet is left without a picture.
  std::unique_ptr<TBitmap> TakeDecodedBitmap();
  // Compresses the held bitmap now, unless there is compressed data already
  // (SaveToStream does it on demand). The held bitmap stays as it is.
  void Compress();
  const std::vector<uint8_t>& Data() const { return data_; }
  // Writes the decoded picture to stream as the BMP file its Bitmap() would
  // save, a strip at a time, without holding the picture: for compressed
  // data that decodes to 24-bit rows. False, with nothing written or
  // decoded, for any other picture. The stream must be able to seek.
  bool SaveBitmapStripsTo(TStream& stream) const;
  // The decoder of the rows SaveBitmapStripsTo writes, opened, for a
  // picture that decodes to 24-bit rows; nullptr for any other. It reads
  // this picture's data, which must stay as it is while it lives.
  std::unique_ptr<JpegStripDecoder> OpenStrips() const;

 protected:
  // A TBitmap takes the decoded picture.
  void AssignTo(TPersistent& dest) const override;

 private:
  std::vector<uint8_t> data_;  // the whole compressed file
  int width_ = 0;
  int height_ = 0;
  bool grayscale_ = false;
  mutable std::unique_ptr<TBitmap> bitmap_;  // decoded or assigned picture

  // Compresses the held bitmap (there must be one, not empty) into sink.
  void CompressInto(const std::function<void(const uint8_t*, size_t)>& sink);
};

// Compresses the uncompressed 24-bit BMP file at the bmp stream's position
// into target a strip at a time, without holding the picture: the bytes a
// TJPEGImage of that quality writes for the bitmap the file loads into.
// False, with the bmp stream back where it was and nothing written, for a
// file of any other layout (TBitmap loads those); a file that does not
// read fails as TBitmap's load does.
bool CompressBmpStrips(TStream& bmp, int quality, TStream& target);
