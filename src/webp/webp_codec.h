#pragma once
// WebP files over libwebp (still pictures) and libwebpdemux (animations),
// from and to bitmaps held in memory. libwebp reports failures as status
// codes; they come out as EWebP.
//
// What the reader accepts beyond a clean file is WebpCodec's leniencies
// list. Metadata chunks (EXIF, XMP, ICCP) are skipped; colors are taken as
// sRGB.
// An animation's frames are composed on its canvas as a player shows them,
// starting from a transparent canvas (the background color is only a hint).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "platform/picture_codec.h"

class TBitmap;

// "WebP error: %s", %s saying what libwebp found ("bitstream error").
class EWebP : public Exception {
 public:
  explicit EWebP(const std::string& text) : Exception("WebP error: " + text) {}
};

// "RIFF", four bytes of length, "WEBP".
bool IsWebpSignature(const uint8_t* data, size_t size);

// The WebP kind: the RIFF header of a WebP file starts it. Its describe
// reads the file's features as the reader does (libwebp's, and the
// demuxer's for an animation).
const PictureCodec& WebpCodec();

struct WebpInfo {
  int width = 0;  // of the canvas, for animations
  int height = 0;
  // VP8 (lossy), VP8L (lossless), or both among an animation's frames.
  enum Compression : uint8_t { kLossy, kLossless, kMixed } compression = kLossy;
  bool alpha = false;
  bool animated = false;
  int frames = 1;
};

WebpInfo ReadWebpInfo(const uint8_t* data, size_t size);

// What info shows of a file: "WebP 640 x 480, lossy, alpha, animated,
// 12 frames".
std::string DescribeWebp(const WebpInfo& info);

// The frames of a file one after the other, each as a player shows it:
// pf24bit for a still picture without alpha, pf32bit with AlphaFormat
// afDefined otherwise (animations always: their canvas starts transparent).
// Pictures past the bitmap limits raise EOutOfResources before decoding.
// The data must outlive the object.
class TWebPFrames {
 public:
  TWebPFrames(const uint8_t* data, size_t size);
  ~TWebPFrames();
  TWebPFrames(const TWebPFrames&) = delete;
  TWebPFrames& operator=(const TWebPFrames&) = delete;

  int Count() const { return info_.frames; }
  const WebpInfo& Info() const { return info_; }
  // The next frame; raises EWebP past the last one.
  std::unique_ptr<TBitmap> Next();

 private:
  struct Animation;
  const uint8_t* data_;
  size_t size_;
  WebpInfo info_;
  int next_ = 0;
  std::unique_ptr<Animation> animation_;
};

// Frame number frame (from 1) of the file. Raises Exception "no frame N
// (the picture has M frames)" when there is none.
std::unique_ptr<TBitmap> DecodeWebp(const uint8_t* data, size_t size, int frame = 1);

// libwebp's largest side.
constexpr int kMaxWebpSide = 16383;

struct WebpSettings {
  // Lossy: libwebp's quality, 0 to 100. The project's JPEG default, so
  // that one --quality means the same for both.
  int quality = 90;
  // VP8L: exact colors; quality then sets the effort.
  bool lossless = false;
};

// A complete still WebP file of the bitmap: pf32bit with afDefined keeps
// its opacity, a Transparent bitmap gets its transparent color's pixels
// transparent, every other picture is opaque. Raises EWebP for an empty
// picture and for one with a side past kMaxWebpSide.
std::vector<uint8_t> EncodeWebp(const TBitmap& bitmap, const WebpSettings& settings = {});
