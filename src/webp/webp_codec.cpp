/*
 * Reads and writes WebP through libwebp's C API, with its objects held by guards so that a thrown
 * EWebP still releases them. Reading starts from the file's features: ReadWebpInfo gives size,
 * alpha, compression and frame count, and TWebPFrames uses them to choose between one direct
 * decode and libwebp's animation decoder, which it creates at the first animated frame and keeps
 * between calls. DecodeWebp steps through those frames up to the one wanted. EncodeWebp goes the
 * other way: it imports the bitmap's pixels into a WebPPicture and collects the encoded bytes in
 * memory.
 */
#include "webp/webp_codec.h"

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>

#include <cstring>

#include "platform/bitmap.h"
#include "platform/stream.h"

namespace {

// The text lands behind "WebP error: " in EWebP, so it has no capital and no full stop. Codes
// without a case of their own share the default.
const char* StatusText(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
    case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "bitstream error";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "the file is truncated";
    default: return "the file does not decode";
  }
}

const char* EncodingErrorText(WebPEncodingError error) {
  switch (error) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: return "out of memory";
    case VP8_ENC_ERROR_BAD_DIMENSION: return "the picture is too large";
    case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
    case VP8_ENC_ERROR_PARTITION_OVERFLOW: return "the picture's data is too large for one partition";
    case VP8_ENC_ERROR_FILE_TOO_BIG: return "the file would be larger than 4 GiB";
    default: return "the picture does not encode";
  }
}

// Lets a unique_ptr own the C object, so that an exception thrown while the demuxer is open still
// deletes it.
struct DemuxerDeleter {
  void operator()(WebPDemuxer* demuxer) const { WebPDemuxDelete(demuxer); }
};
using Demuxer = std::unique_ptr<WebPDemuxer, DemuxerDeleter>;

struct AnimDecoderDeleter {
  void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

// Parses the headers without decoding pixels. The whole config is returned, not just its input
// part, because DecodeStill goes on to fill in the output part of the same struct.
WebPDecoderConfig FeaturesOf(const uint8_t* data, size_t size) {
  WebPDecoderConfig config;
  // The init functions return 0 when the library's ABI does not fit the headers this was compiled
  // with; the struct must not be used then.
  if (!WebPInitDecoderConfig(&config)) throw EWebP("libwebp's version does not match");
  const VP8StatusCode status = WebPGetFeatures(data, size, &config.input);
  if (status != VP8_STATUS_OK) throw EWebP(StatusText(status));
  return config;
}

std::unique_ptr<TBitmap> NewBitmap(int width, int height, bool alpha) {
  // The limits come before the allocation, so that a huge size in a small file fails here and not
  // in the vector below.
  CheckBitmapLimits(width, height, alpha ? 32 : 24);
  const TPixelFormat format = alpha ? pf32bit : pf24bit;
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->Reset(width, height, format,
                std::vector<uint8_t>(static_cast<size_t>(BytesPerScanline(width, BitsPerPixelOf(format))) *
                                     static_cast<size_t>(height)),
                {}, bmDIB);
  if (alpha) bitmap->AlphaFormat = afDefined;
  return bitmap;
}

// libwebp decodes straight into the bitmap's own rows, which saves a second buffer and a copy. The
// bitmap's format and the colorspace both follow info.alpha and must agree: 4 bytes a pixel for
// MODE_BGRA, 3 for MODE_BGR.
std::unique_ptr<TBitmap> DecodeStill(const uint8_t* data, size_t size, const WebpInfo& info) {
  auto bitmap = NewBitmap(info.width, info.height, info.alpha);
  WebPDecoderConfig config = FeaturesOf(data, size);
  config.output.colorspace = info.alpha ? MODE_BGRA : MODE_BGR;
  // With external memory libwebp neither allocates nor frees the pixels; it checks the stride and
  // size given below against the picture.
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = bitmap->ScanLine(0);
  config.output.u.RGBA.stride = static_cast<int>(bitmap->RowBytes());
  config.output.u.RGBA.size = static_cast<size_t>(bitmap->RowBytes()) * static_cast<size_t>(info.height);
  const VP8StatusCode status = WebPDecode(data, size, &config);
  // Called on failure as well, before the status is looked at. The pixels stay, since they belong
  // to the bitmap.
  WebPFreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK) throw EWebP(StatusText(status));
  return bitmap;
}

bool AcceptsWebp(std::span<const uint8_t> head) { return IsWebpSignature(head.data(), head.size()); }

// Indexed by WebpInfo::Compression, so the order must stay that of the enum: kLossy, kLossless,
// kMixed.
constexpr const char* kCompressionNames[] = {"lossy", "lossless", "lossy and lossless"};

Facts DescribeWebpFile(TStream& stream) {
  const std::vector<uint8_t> bytes = RemainingBytes(stream);
  const WebpInfo info = ReadWebpInfo(bytes.data(), bytes.size());
  // The first chunk after the RIFF header: VP8, VP8L or VP8X.
  std::string header = bytes.size() >= 16 ? std::string(bytes.begin() + 12, bytes.begin() + 16) : std::string();
  while (!header.empty() && header.back() == ' ') header.pop_back();
  // The chunk name has lost its padding by now: "VP8 " is reported as "VP8", while "VP8L" and
  // "VP8X" stay as they are.
  return {
      {"width", int64_t{info.width}},
      {"height", int64_t{info.height}},
      {"depth", int64_t{info.alpha ? 32 : 24}},
      {"palette_size", int64_t{0}},
      {"compression", std::string(kCompressionNames[info.compression])},
      {"header", header},
      {"alpha", info.alpha},
      {"animated", info.animated},
      {"frames", int64_t{info.frames}},
  };
}

constexpr std::string_view kExtensions[] = {".webp"};

constexpr Leniency kLeniencies[] = {
    {"bytes past the RIFF chunk",
     "data after the end the RIFF header gives is ignored (libwebp reads only the chunk): files padded or followed by "
     "other data still show",
     "TWebPFrames.BytesPastTheRiffChunkAreIgnored"},
};

}  // namespace

const PictureCodec& WebpCodec() {
  static constexpr PictureCodec codec = {
      PictureKind::kWebp, "WebP", kExtensions, 12, AcceptsWebp, DescribeWebpFile, kLeniencies,
  };
  return codec;
}

struct TWebPFrames::Animation {
  std::unique_ptr<WebPAnimDecoder, AnimDecoderDeleter> decoder;
};

// The size test comes first, since the second comparison reads bytes 8 to 11. Bytes 4 to 7, the
// length, are not checked.
bool IsWebpSignature(const uint8_t* data, size_t size) {
  return size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0;
}

// A still picture is described by its features alone, with frames left at 1. An animation needs
// the demuxer too, because its frame count and each frame's compression are not among the
// features.
WebpInfo ReadWebpInfo(const uint8_t* data, size_t size) {
  const WebPDecoderConfig config = FeaturesOf(data, size);
  WebpInfo info;
  info.width = config.input.width;
  info.height = config.input.height;
  info.alpha = config.input.has_alpha != 0;
  info.animated = config.input.has_animation != 0;
  // libwebp's format is 1 for lossy, 2 for lossless and 0 for undefined or mixed. An animation's
  // value set here is replaced further down.
  info.compression = config.input.format == 2 ? WebpInfo::kLossless : WebpInfo::kLossy;
  if (!info.animated) return info;

  const WebPData whole = {data, size};
  const Demuxer demuxer(WebPDemux(&whole));
  if (!demuxer) throw EWebP("the animation's chunks are damaged");
  info.width = static_cast<int>(WebPDemuxGetI(demuxer.get(), WEBP_FF_CANVAS_WIDTH));
  info.height = static_cast<int>(WebPDemuxGetI(demuxer.get(), WEBP_FF_CANVAS_HEIGHT));
  info.frames = static_cast<int>(WebPDemuxGetI(demuxer.get(), WEBP_FF_FRAME_COUNT));
  bool lossy = false;
  bool lossless = false;
  WebPIterator frame;
  // The demuxer counts frames from 1. The iterator may be released only after a successful
  // WebPDemuxGetFrame, hence inside the if.
  if (WebPDemuxGetFrame(demuxer.get(), 1, &frame)) {
    do {
      WebPBitstreamFeatures features;
      // A frame whose header does not parse is passed over here and counts for neither kind; it
      // raises no error at this point.
      if (WebPGetFeatures(frame.fragment.bytes, frame.fragment.size, &features) == VP8_STATUS_OK) {
        (features.format == 2 ? lossless : lossy) = true;
      }
    } while (WebPDemuxNextFrame(&frame));
    WebPDemuxReleaseIterator(&frame);
  }
  // Both kinds seen gives kMixed, lossless alone kLossless. Everything else is kLossy, also when
  // no frame's header could be read.
  info.compression = lossy && lossless ? WebpInfo::kMixed : lossless ? WebpInfo::kLossless : WebpInfo::kLossy;
  return info;
}

std::string DescribeWebp(const WebpInfo& info) {
  std::string text = "WebP " + std::to_string(info.width) + " x " + std::to_string(info.height) + ", " +
                     kCompressionNames[info.compression];
  if (info.alpha) text += ", alpha";
  if (info.animated) {
    text += ", animated, " + std::to_string(info.frames) + (info.frames == 1 ? " frame" : " frames");
  }
  return text;
}

TWebPFrames::TWebPFrames(const uint8_t* data, size_t size)
    : data_(data), size_(size), info_(ReadWebpInfo(data, size)) {}

// Defined here, where Animation is complete: the unique_ptr in the class needs its destructor.
TWebPFrames::~TWebPFrames() = default;

// Each call moves one frame on, and there is no way back. A still picture counts as a file of one
// frame, so its second call raises "no more frames".
std::unique_ptr<TBitmap> TWebPFrames::Next() {
  if (next_ >= info_.frames) throw EWebP("no more frames");
  if (!info_.animated) {
    ++next_;
    return DecodeStill(data_, size_, info_);
  }
  if (!animation_) {
    // WebPAnimDecoderNew allocates canvases of the full size, so the limits are checked before it
    // and not just in NewBitmap.
    CheckBitmapLimits(info_.width, info_.height, 32);
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) throw EWebP("libwebp's version does not match");
    options.color_mode = MODE_BGRA;
    const WebPData whole = {data_, size_};
    animation_ = std::make_unique<Animation>();
    animation_->decoder.reset(WebPAnimDecoderNew(&whole, &options));
    if (!animation_->decoder) throw EWebP("the animation's chunks are damaged");
  }
  uint8_t* canvas = nullptr;
  int timestamp = 0;
  // Frames are composed on top of their predecessors, so the decoder must go through them in
  // order. The timestamp is required by the call but not used.
  if (!WebPAnimDecoderGetNext(animation_->decoder.get(), &canvas, &timestamp)) {
    throw EWebP("frame " + std::to_string(next_ + 1) + " does not decode");
  }
  ++next_;
  // The canvas belongs to the decoder and is overwritten by the next call, so its rows are copied
  // out. They lie width * 4 bytes apart without padding.
  auto bitmap = NewBitmap(info_.width, info_.height, true);
  const size_t stride = static_cast<size_t>(info_.width) * 4;
  for (int y = 0; y < info_.height; ++y) {
    std::memcpy(bitmap->ScanLine(y), canvas + static_cast<size_t>(y) * stride, stride);
  }
  return bitmap;
}

std::unique_ptr<TBitmap> DecodeWebp(const uint8_t* data, size_t size, int given) {
  TWebPFrames frames(data, size);
  // -1 is the last frame.
  const int frame = given < 0 ? frames.Count() + 1 + given : given;
  if (frame < 1 || frame > frames.Count()) {
    throw Exception("no frame " + std::to_string(given) + " (the picture has " + std::to_string(frames.Count()) +
                    (frames.Count() == 1 ? " frame)" : " frames)"));
  }
  std::unique_ptr<TBitmap> bitmap;
  // The frames before the wanted one are decoded too, as it may build on them; each bitmap is
  // dropped when the next replaces it.
  for (int i = 0; i < frame; ++i) bitmap = frames.Next();
  return bitmap;
}

// The steps depend on each other: settings are validated, the picture gets its size and use_argb,
// then the pixels are imported, and the writer is attached before WebPEncode runs.
std::vector<uint8_t> EncodeWebp(const TBitmap& bitmap, const WebpSettings& settings) {
  if (bitmap.Empty()) throw EWebP("the picture is empty");
  const int width = bitmap.Width();
  const int height = bitmap.Height();
  if (width > kMaxWebpSide || height > kMaxWebpSide) {
    throw EWebP("the picture is larger than " + std::to_string(kMaxWebpSide) + " x " + std::to_string(kMaxWebpSide));
  }
  WebPConfig config;
  if (!WebPConfigInit(&config)) throw EWebP("libwebp's version does not match");
  config.quality = static_cast<float>(settings.quality);
  config.lossless = settings.lossless ? 1 : 0;
  // Refuses a quality outside 0 to 100.
  if (!WebPValidateConfig(&config)) throw EWebP("invalid settings");

  WebPPicture picture;
  if (!WebPPictureInit(&picture)) throw EWebP("libwebp's version does not match");
  picture.width = width;
  picture.height = height;
  // Must be set before the import, which converts to YUV when it is 0. Lossless needs the ARGB
  // samples, as that conversion loses color.
  picture.use_argb = settings.lossless ? 1 : 0;
  struct PictureGuard {
    WebPPicture& picture;
    ~PictureGuard() { WebPPictureFree(&picture); }
  } pictureGuard{picture};

  int imported = 0;
  // Real opacity goes before a transparent color: a bitmap with both keeps its alpha channel and
  // the color is ignored.
  if (bitmap.PixelFormat() == pf32bit && bitmap.AlphaFormat == afDefined) {
    imported = WebPPictureImportBGRA(&picture, bitmap.ScanLine(0), static_cast<int>(bitmap.RowBytes()));
  } else if (bitmap.Transparent) {
    // Blue, green, red and opacity: none where the transparent color is.
    const TColor transparent = bitmap.TransparentColor() & 0xFFFFFF;
    // A TColor holds blue in bits 16 to 23, green in 8 to 15 and red in 0 to 7: 0xFF8000 is
    // written as FF 80 00 and then the opacity. The mask drops the top byte on both sides, so that
    // it cannot spoil the comparison.
    std::vector<TColor> colors(static_cast<size_t>(width));
    std::vector<uint8_t> rows(static_cast<size_t>(width) * 4 * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
      bitmap.ReadColors(0, y, width, colors.data());
      uint8_t* out = rows.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
      for (int x = 0; x < width; ++x) {
        const TColor color = colors[static_cast<size_t>(x)] & 0xFFFFFF;
        out[4 * x] = static_cast<uint8_t>(color >> 16);
        out[4 * x + 1] = static_cast<uint8_t>(color >> 8);
        out[4 * x + 2] = static_cast<uint8_t>(color);
        out[4 * x + 3] = color == transparent ? 0 : 0xFF;
      }
    }
    imported = WebPPictureImportBGRA(&picture, rows.data(), width * 4);
  } else if (bitmap.PixelFormat() == pf24bit) {
    imported = WebPPictureImportBGR(&picture, bitmap.ScanLine(0), static_cast<int>(bitmap.RowBytes()));
  } else {
    // Other formats, including pf32bit without afDefined, are expanded to three bytes a pixel and
    // become opaque.
    std::vector<uint8_t> rows(static_cast<size_t>(width) * 3 * static_cast<size_t>(height));
    bitmap.ExpandRows(0, height, rows.data(), static_cast<size_t>(width) * 3);
    imported = WebPPictureImportBGR(&picture, rows.data(), width * 3);
  }
  if (!imported) throw EWebP("out of memory");

  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  struct WriterGuard {
    WebPMemoryWriter& writer;
    ~WriterGuard() { WebPMemoryWriterClear(&writer); }
  } writerGuard{writer};
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  // On failure the reason is in picture.error_code, and both guards free what was built up.
  if (!WebPEncode(&config, &picture)) throw EWebP(EncodingErrorText(picture.error_code));
  // The bytes are copied before writerGuard clears the writer's buffer.
  return std::vector<uint8_t>(writer.mem, writer.mem + writer.size);
}
