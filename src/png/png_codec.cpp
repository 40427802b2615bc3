/*
 * Turns PNG bytes into a TBitmap and a TBitmap into PNG bytes, with libpng doing the parsing and
 * compression. Reader and Writer each own a pair of libpng structs, an ErrorTrap and the memory
 * end of the transfer; their Run() turns a libpng failure into EPNG. Decoding reads the header
 * chunks, checks the limits, picks a layout with matching transforms, has libpng apply these to
 * its info, and only then reads pixels. Encoding prepares the palette, opacities and row pointers
 * first, so that the libpng step itself only uses finished data.
 */
#include "png/png_codec.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <new>

#include "platform/bitmap.h"
#include "platform/stream.h"

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// libpng's failure text and the way back into our frames; the png_struct's
// error pointer points here.
struct ErrorTrap {
  std::jmp_buf jump;
  char text[200] = {};
  std::vector<std::string> warnings;  // what libpng got past, in order
};

// The text must be copied before the jump, because libpng may have built the message in a frame
// the jump abandons. At most 199 characters are taken, which leaves the zero in the last byte of
// text as the terminator.
[[noreturn]] void ErrorExit(png_structp png, png_const_charp message) {
  auto* trap = static_cast<ErrorTrap*>(png_get_error_ptr(png));
  std::strncpy(trap->text, message ? message : "", sizeof trap->text - 1);
  std::longjmp(trap->jump, 1);
}

// Warnings (a dropped ancillary chunk, say) are not failures: they are
// kept for the reader's caller. Nothing may throw through libpng, so a
// warning that finds no memory is dropped.
void Warning(png_structp png, png_const_charp message) {
  auto* trap = static_cast<ErrorTrap*>(png_get_error_ptr(png));
  try {
    trap->warnings.emplace_back(message ? message : "");
  } catch (const std::bad_alloc&) {
  }
}

// Runs body with libpng's error exit aimed here; true when libpng bailed
// out. body holds nothing that needs destroying: the longjmp skips its
// frame.
template <typename Body>
bool Bailed(ErrorTrap& trap, Body body) {
  // setjmp gives 0 on the first pass and 1 when ErrorExit jumps back. body is called from this
  // same frame because a longjmp needs the frame that called setjmp to be still active.
  if (setjmp(trap.jump) != 0) return true;
  body();
  return false;
}

// A read cursor over bytes it does not own: they must outlive the Reader. position never passes
// size.
struct MemorySource {
  const uint8_t* data;
  size_t size;
  size_t position = 0;
};

void ReadMemory(png_structp png, png_bytep out, png_size_t count) {
  auto* source = static_cast<MemorySource*>(png_get_io_ptr(png));
  // Comparing with what is left cannot wrap, as position + count could. With size 100 and position
  // 90, a request for 20 exceeds the 10 left; png_error does not return, so nothing is copied.
  if (count > source->size - source->position) png_error(png, "unexpected end of file");
  std::memcpy(out, source->data + source->position, count);
  source->position += count;
}

// Not copyable, because libpng keeps the addresses of trap_ and source_ and the destructor
// releases the structs.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : source_{data, size} {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &trap_, ErrorExit, Warning);
    if (!png_) throw EOutOfMemory();
    info_ = png_create_info_struct(png_);
    if (!info_) throw EOutOfMemory();
  }
  ~Reader() { png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr); }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  void ReadInfo() {
    Run([&] {
      png_set_read_fn(png_, &source_, ReadMemory);
      // The bitmap limits are checked on our side; libpng's own cap of a
      // million pixels a side is only lifted to what PNG allows.
      png_set_user_limits(png_, 0x7FFFFFFF, 0x7FFFFFFF);
      png_set_chunk_malloc_max(png_, kMaxPngChunkBytes);
      // Damage in the picture is an error, not a warning.
      png_set_benign_errors(png_, 0);
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
      // Mutated bytes seldom keep their CRCs and checksums right: the
      // fuzzer would never get past the first chunk it changes.
      png_set_crc_action(png_, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
      png_set_option(png_, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
      // Stops ahead of the image data, so the dimensions can be checked before any pixels are
      // allocated.
      png_read_info(png_, info_);
    });
  }

  // Describes the file as stored, so it has to be taken before png_read_update_info, which
  // rewrites libpng's info to describe the transformed rows.
  PngInfo Info() const {
    PngInfo info;
    info.width = static_cast<int>(png_get_image_width(png_, info_));
    info.height = static_cast<int>(png_get_image_height(png_, info_));
    info.bitDepth = png_get_bit_depth(png_, info_);
    info.colorType = static_cast<PngColorType>(png_get_color_type(png_, info_));
    info.interlaced = png_get_interlace_type(png_, info_) == PNG_INTERLACE_ADAM7;
    // Colour types 4 and 6 contain the alpha mask bit (4); types 0, 2 and 3 do not and count as
    // having alpha only through a tRNS chunk.
    info.alpha = (info.colorType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png_, info_, PNG_INFO_tRNS) != 0;
    png_colorp colors = nullptr;
    if (png_get_PLTE(png_, info_, &colors, &info.paletteSize) == 0) info.paletteSize = 0;
    return info;
  }

  // The entries are copied out of libpng's memory, so the table outlives the reader. Red and blue
  // change places, since RGBQUAD starts with blue; without a PLTE the table is empty.
  std::vector<RGBQUAD> Palette() const {
    png_colorp colors = nullptr;
    int count = 0;
    std::vector<RGBQUAD> table;
    if (png_get_PLTE(png_, info_, &colors, &count) == 0) return table;
    for (int i = 0; i < count; ++i) table.push_back({colors[i].blue, colors[i].green, colors[i].red, 0});
    return table;
  }

  // The throw comes after Bailed has returned, when libpng's frames are already gone.
  template <typename Body>
  void Run(Body body) {
    if (Bailed(trap_, body)) throw EPNG(trap_.text);
  }

  png_structp png() { return png_; }
  png_infop info() { return info_; }
  const std::vector<std::string>& Warnings() const { return trap_.warnings; }

 private:
  MemorySource source_;
  ErrorTrap trap_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

// Spreads the levels evenly from black to white: 2 levels give 0 and 255, 256 levels give each
// index its own value. levels must be at least 2, or the division is by zero.
std::vector<RGBQUAD> GrayTable(int levels) {
  std::vector<RGBQUAD> table(static_cast<size_t>(levels));
  for (int i = 0; i < levels; ++i) {
    const auto v = static_cast<uint8_t>(i * 255 / (levels - 1));
    table[static_cast<size_t>(i)] = {v, v, v, 0};
  }
  return table;
}

// The layout a decoded file gets, with the transforms that bring libpng's
// rows to it.
TPixelFormat SetUpTransforms(png_structp png, const PngInfo& info) {
  if (info.bitDepth == 16) png_set_scale_16(png);
  // Must be set before png_read_update_info prepares the rows. The pass count it returns is not
  // needed, as png_read_image goes through the passes itself.
  png_set_interlace_handling(png);
  if (info.alpha) {
    png_set_expand(png);  // palette to RGB, tRNS to alpha, low gray depths to 8
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_bgr(png);
    return pf32bit;
  }
  if (info.colorType == kPngPalette) {
    // No 2-bit layout is used here, so packing widens each index to a byte: a row of 10 pixels
    // grows from 3 bytes to 10. Depths 1 and 4 stay packed as in the file.
    if (info.bitDepth == 2) png_set_packing(png);
    return info.bitDepth == 1 ? pf1bit : info.bitDepth == 4 ? pf4bit : pf8bit;
  }
  if (info.colorType == kPngGray) {
    if (info.bitDepth == 1) return pf1bit;
    // Samples are scaled as well as widened: a 2-bit 2 becomes 170. That is why DecodePng can pair
    // these rows with the 256-level gray table.
    if (info.bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    return pf8bit;
  }
  // Only RGB without transparency gets this far; the alpha branch has taken gray+alpha and RGBA.
  png_set_bgr(png);
  return pf24bit;
}

struct MemorySink {
  std::vector<uint8_t> bytes;
};

void WriteMemory(png_structp png, png_bytep data, png_size_t count) {
  auto* sink = static_cast<MemorySink*>(png_get_io_ptr(png));
  // No exception may cross libpng's frames: a refused allocation becomes
  // libpng's own failure.
  bool refused = false;
  try {
    sink->bytes.insert(sink->bytes.end(), data, data + count);
  } catch (const std::bad_alloc&) {
    // png_error waits until the handler has ended, because a longjmp out of it would skip the
    // release of the caught exception.
    refused = true;
  }
  if (refused) png_error(png, "out of memory");
}

// Memory needs no flushing, but given a null function libpng would fall back on its own, which
// expects a FILE.
void Flush(png_structp) {}

// The writing counterpart of Reader, tied to its address in the same way through trap_ and sink_.
class Writer {
 public:
  Writer() {
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, &trap_, ErrorExit, Warning);
    if (!png_) throw EOutOfMemory();
    info_ = png_create_info_struct(png_);
    if (!info_) throw EOutOfMemory();
  }
  ~Writer() { png_destroy_write_struct(&png_, info_ ? &info_ : nullptr); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  template <typename Body>
  void Run(Body body) {
    if (Bailed(trap_, body)) throw EPNG(trap_.text);
  }

  png_structp png() { return png_; }
  png_infop info() { return info_; }
  MemorySink& sink() { return sink_; }

 private:
  ErrorTrap trap_;
  MemorySink sink_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

// The rows a layout without a PNG form of its own is written from:
// blue, green, red.
std::vector<uint8_t> BgrRows(const TBitmap& bitmap) {
  // Rows are packed without padding, 15 bytes for 5 pixels. EncodePng steps its row pointers by
  // the same width * 3, so the two must change together.
  const size_t stride = static_cast<size_t>(bitmap.Width()) * 3;
  std::vector<uint8_t> rows(stride * static_cast<size_t>(bitmap.Height()));
  bitmap.ExpandRows(0, bitmap.Height(), rows.data(), stride);
  return rows;
}

const char* ColorTypeName(PngColorType type) {
  switch (type) {
    case kPngGray: return "gray";
    case kPngRgb: return "RGB";
    case kPngPalette: return "palette";
    case kPngGrayAlpha: return "gray+alpha";
    case kPngRgba: return "RGBA";
  }
  return "unknown";
}

// Samples per pixel, which times the bit depth gives the depth fact: 16-bit RGBA is 64, a 4-bit
// palette file 4. Gray and palette share the default of 1.
int Channels(PngColorType type) {
  switch (type) {
    case kPngRgb: return 3;
    case kPngGrayAlpha: return 2;
    case kPngRgba: return 4;
    default: return 1;
  }
}

bool AcceptsPng(std::span<const uint8_t> head) { return IsPngSignature(head.data(), head.size()); }

// Only the chunks before the image data are parsed, so damage inside the image data goes unnoticed
// here.
Facts DescribePngFile(TStream& stream) {
  const std::vector<uint8_t> bytes = RemainingBytes(stream);
  const PngInfo info = ReadPngInfo(bytes.data(), bytes.size());
  return {
      {"width", int64_t{info.width}},
      {"height", int64_t{info.height}},
      {"depth", int64_t{info.bitDepth} * Channels(info.colorType)},
      {"palette_size", int64_t{info.paletteSize}},
      {"compression", std::string("deflate")},
      {"header", std::string("IHDR")},
      {"color_type", std::string(ColorTypeName(info.colorType))},
      {"bit_depth", int64_t{info.bitDepth}},
      {"interlace", std::string(info.interlaced ? "Adam7" : "none")},
      {"alpha", info.alpha},
  };
}

constexpr std::string_view kExtensions[] = {".png"};

// True as long as ReadInfo keeps libpng's default CRC handling, which only the fuzzing build
// changes.
constexpr Leniency kLeniencies[] = {
    {"an ancillary chunk with a bad CRC",
     "the chunk is dropped and the picture read with libpng's warning (\"PNG: tEXt: CRC error\"; libpng's default; a "
     "critical chunk with a bad CRC fails): a damaged comment or time stamp costs nothing that is shown",
     "PngDecode.DropsAnAncillaryChunkWithABadCrc"},
};

}  // namespace

const PictureCodec& PngCodec() {
  static constexpr PictureCodec codec = {
      PictureKind::kPng, "PNG", kExtensions, sizeof kSignature, AcceptsPng, DescribePngFile, kLeniencies,
  };
  return codec;
}

// The size is tested first, so fewer than eight bytes give false without being read.
bool IsPngSignature(const uint8_t* data, size_t size) {
  return size >= sizeof kSignature && std::memcmp(data, kSignature, sizeof kSignature) == 0;
}

PngInfo ReadPngInfo(const uint8_t* data, size_t size) {
  Reader reader(data, size);
  reader.ReadInfo();
  return reader.Info();
}

// A 16 by 16 palette file of depth 1 with a tRNS chunk gives "PNG 16 x 16, palette, 1 bit, alpha".
std::string DescribePng(const PngInfo& info) {
  const char* type = ColorTypeName(info.colorType);
  std::string text = "PNG " + std::to_string(info.width) + " x " + std::to_string(info.height) + ", " + type + ", " +
                     std::to_string(info.bitDepth) + (info.bitDepth == 1 ? " bit" : " bits");
  if (info.interlaced) text += ", interlaced";
  if (info.alpha) text += ", alpha";
  return text;
}

std::unique_ptr<TBitmap> DecodePng(const uint8_t* data, size_t size, const TWarningEvent& warning) {
  Reader reader(data, size);
  reader.ReadInfo();
  const PngInfo info = reader.Info();
  // Checked at 32 bits, the widest layout chosen below, and before the buffers are sized from the
  // file's own numbers. ReadInfo raised libpng's limits, so this is the check that counts.
  CheckBitmapLimits(info.width, info.height, 32);
  const TPixelFormat format = SetUpTransforms(reader.png(), info);
  reader.Run([&] { png_read_update_info(reader.png(), reader.info()); });
  const uint32_t rowBytes = BytesPerScanline(info.width, BitsPerPixelOf(format));
  // libpng writes through bare row pointers, so a row longer than rowBytes would run into the next
  // one and, at the last row, past the buffer. A shorter row is fine.
  if (png_get_rowbytes(reader.png(), reader.info()) > rowBytes) throw EPNG("unexpected row size");
  std::vector<uint8_t> pixels(static_cast<size_t>(rowBytes) * static_cast<size_t>(info.height));
  std::vector<png_bytep> rows(static_cast<size_t>(info.height));
  // The pointers lead into pixels, which must not be resized or moved until the image is read.
  for (size_t y = 0; y < rows.size(); ++y) rows[y] = pixels.data() + y * rowBytes;
  // The vectors live outside the lambda, so a longjmp skips no destructor. png_read_end goes on to
  // IEND, which makes a file cut off after its pixels fail too.
  reader.Run([&] {
    png_read_image(reader.png(), rows.data());
    png_read_end(reader.png(), nullptr);
  });

  std::vector<RGBQUAD> table;
  if (format != pf24bit && format != pf32bit) {
    if (info.colorType == kPngPalette) {
      table = reader.Palette();
    } else {
      // For 1-bit gray, index 0 is black and 1 is white; in the 8-bit layout the index is the gray
      // value itself.
      table = GrayTable(format == pf1bit ? 2 : 256);
    }
  }
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->Reset(info.width, info.height, format, std::move(pixels), std::move(table), bmDIB);
  if (format == pf32bit) bitmap->AlphaFormat = afDefined;
  // Reported last, with no libpng call under way, so the handler may throw. When decoding fails,
  // the collected warnings go with the reader.
  if (warning) {
    for (const std::string& text : reader.Warnings()) warning("PNG: " + text);
  }
  return bitmap;
}

std::vector<uint8_t> EncodePng(const TBitmap& bitmap, int compressionLevel) {
  if (bitmap.Empty()) throw EPNG("the picture is empty");
  const int width = bitmap.Width();
  const int height = bitmap.Height();
  const TPixelFormat format = bitmap.PixelFormat();
  const bool palette = IsPaletteLayout(format);
  // Without afDefined the fourth byte is not taken as opacity, and the picture takes the BgrRows
  // path to plain RGB.
  const bool alpha = format == pf32bit && bitmap.AlphaFormat == afDefined;

  std::vector<png_color> colors;
  std::vector<uint8_t> opacity;
  if (palette) {
    // The mask leaves the three colour bytes, red lowest, to match the value built for each entry:
    // red 255, green 128, blue 0 is 0x0080FF.
    const TColor transparent = bitmap.TransparentColor() & 0xFFFFFF;
    for (const RGBQUAD& entry : bitmap.ColorTable()) {
      colors.push_back({entry.rgbRed, entry.rgbGreen, entry.rgbBlue});
      const TColor color = entry.rgbRed | (entry.rgbGreen << 8) | (entry.rgbBlue << 16);
      // Every entry of the transparent color becomes 0, duplicates too. Opacities FF, 0, FF, FF
      // are then cut to FF, 0; with no match the list ends empty and no tRNS is written.
      opacity.push_back(bitmap.Transparent && color == transparent ? 0 : 0xFF);
    }
    // tRNS lists entries up to the last transparent one.
    while (!opacity.empty() && opacity.back() == 0xFF) opacity.pop_back();
    // A palette PNG must have at least one PLTE entry.
    if (colors.empty()) colors.push_back({0, 0, 0});
  }
  std::vector<uint8_t> converted;
  std::vector<png_const_bytep> rows(static_cast<size_t>(height));
  // These rows are handed over in place, so the bitmap must stay unchanged until the writer is
  // done.
  if (palette || alpha || format == pf24bit) {
    for (int y = 0; y < height; ++y) rows[static_cast<size_t>(y)] = bitmap.ScanLine(y);
  } else {
    converted = BgrRows(bitmap);
    for (int y = 0; y < height; ++y) {
      rows[static_cast<size_t>(y)] = converted.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 3;
    }
  }

  Writer writer;
  writer.Run([&] {
    png_structp png = writer.png();
    png_infop info = writer.info();
    png_set_write_fn(png, &writer.sink(), WriteMemory, Flush);
    png_set_compression_level(png, compressionLevel);
    const int depth = palette ? BitsPerPixelOf(format) : 8;
    const int type = palette ? PNG_COLOR_TYPE_PALETTE : alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB;
    // IHDR comes first because the palette is checked against its colour type and depth.
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), depth, type,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (palette) {
      png_set_PLTE(png, info, colors.data(), static_cast<int>(colors.size()));
      if (!opacity.empty()) png_set_tRNS(png, info, opacity.data(), static_cast<int>(opacity.size()), nullptr);
    }
    png_write_info(png, info);
    // Swaps red and blue in the rows only and leaves alpha fourth; palette rows hold indexes and
    // have nothing to swap.
    if (!palette) png_set_bgr(png);
    png_write_rows(png, const_cast<png_bytepp>(rows.data()), static_cast<png_uint_32>(height));
    png_write_end(png, nullptr);
  });
  // Reached only after png_write_end succeeded, so a partial file is never returned. The move is
  // spelled out because a member of writer would otherwise be copied.
  return std::move(writer.sink().bytes);
}
