#include "platform/bmp_codec.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <iterator>
#include <string>

#include "platform/byte_order.h"
#include "platform/exceptions.h"
#include "platform/raw_buffer.h"
#include "platform/stream.h"

namespace {

constexpr uint32_t kRgb = 0;
constexpr uint32_t kRle8 = 1;
constexpr uint32_t kRle4 = 2;
constexpr uint32_t kBitFields = 3;  // OS/2 2.x: 1-D Huffman
constexpr uint32_t kAlphaBitFields = 6;

constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kCoreHeaderSize = 12;  // OS/2 1.x
constexpr uint32_t kOs2HeaderSize = 64;   // OS/2 2.x, full length
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kHeaderBytesUsed = 56;  // up to and with the alpha mask

// What a file may make us allocate beyond what it holds: uncompressed rows
// missing from the file read as zero, and runs expand up to 255 pixels of 4
// bytes from 2 bytes; past a small allowance a picture must bring at least
// a fair share of its pixel bytes along.
constexpr int64_t kFreeStorage = int64_t{16} << 20;
constexpr int64_t kRawExpansion = 8;
constexpr int64_t kRleExpansion = 512;

int64_t RowBytes64(int64_t width, int bits) { return (width * bits + 31) / 32 * 4; }

struct InfoHeader {
  uint32_t size = 0;
  int64_t width = 0;
  int64_t height = 0;
  uint16_t planes = 0;
  uint16_t bits = 0;
  uint32_t compression = kRgb;
  uint32_t sizeImage = 0;
  uint32_t colorsUsed = 0;
  bool core = false;  // OS/2 1.x: 3-byte table entries
  bool os2 = false;   // OS/2 2.x: compression 3 is Huffman, 4 RLE24
  std::array<uint32_t, 3> masks{};
};

// The header after its 4-byte size field; fields the header is too short
// for stay zero.
InfoHeader ParseInfoHeader(uint32_t size, const uint8_t* h) {
  InfoHeader info;
  info.size = size;
  if (size == kCoreHeaderSize) {
    info.core = true;
    info.width = GetLE16(h + 4);
    info.height = GetLE16(h + 6);
    info.planes = GetLE16(h + 8);
    info.bits = GetLE16(h + 10);
    return info;
  }
  auto field = [&](uint32_t offset) { return offset + 4 <= size ? GetLE32(h + offset) : 0u; };
  info.os2 = size < kInfoHeaderSize || size == kOs2HeaderSize;
  info.width = static_cast<int32_t>(GetLE32(h + 4));
  info.height = static_cast<int32_t>(GetLE32(h + 8));
  info.planes = GetLE16(h + 12);
  info.bits = GetLE16(h + 14);
  info.compression = field(16);
  info.sizeImage = field(20);
  info.colorsUsed = field(32);
  if (!info.os2 && size >= 52) info.masks = {GetLE32(h + 40), GetLE32(h + 44), GetLE32(h + 48)};
  return info;
}

// How the pixel bytes of a file become rows.
enum PixelCoding : uint8_t { pcCopy, pcTwoBit, pcMasks, pcRle8, pcRle4 };

struct Layout {
  TPixelFormat format;
  PixelCoding coding;
};

Layout ChooseLayout(const InfoHeader& info) {
  switch (info.compression) {
    case kRgb:
      switch (info.bits) {
        case 1: return {pf1bit, pcCopy};
        case 2: return {pf4bit, pcTwoBit};
        case 4: return {pf4bit, pcCopy};
        case 8: return {pf8bit, pcCopy};
        case 16: return {pf15bit, pcCopy};
        case 24: return {pf24bit, pcCopy};
        case 32: return {pf32bit, pcCopy};
        default: throw EInvalidGraphic("Bitmap image has an unsupported bit count");
      }
    case kRle8:
      if (info.bits == 8) return {pfDevice, pcRle8};
      break;
    case kRle4:
      if (info.bits == 4) return {pfDevice, pcRle4};
      break;
    case kBitFields:
    case kAlphaBitFields:
      if (info.os2) break;
      if (info.bits == 16) {
        if (info.masks == std::array<uint32_t, 3>{0x7C00, 0x03E0, 0x001F}) return {pf15bit, pcCopy};
        if (info.masks == std::array<uint32_t, 3>{0xF800, 0x07E0, 0x001F}) return {pf16bit, pcCopy};
        return {pf24bit, pcMasks};
      }
      if (info.bits == 32) {
        if (info.masks == std::array<uint32_t, 3>{0xFF0000, 0xFF00, 0xFF}) return {pf32bit, pcCopy};
        return {pf32bit, pcMasks};
      }
      break;
    default: break;
  }
  // JPEG and PNG payloads, RLE24, Huffman, and compressions that do not fit
  // the bit count.
  throw EInvalidGraphic("Bitmap image has an unsupported compression");
}

struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
  explicit Channel(uint32_t m) : mask(m) {
    if (m == 0) return;
    shift = std::countr_zero(m);
    bits = std::bit_width(m >> shift);
  }
  uint8_t Of(uint32_t pixel) const { return mask ? WidenChannel((pixel & mask) >> shift, bits) : 0; }
};

void DecodeMaskedRow(const uint8_t* src, int width, int bits, const std::array<uint32_t, 3>& masks, TPixelFormat format,
                     uint8_t* dst) {
  Channel red(masks[0]), green(masks[1]), blue(masks[2]);
  int step = format == pf24bit ? 3 : 4;
  for (int x = 0; x < width; ++x) {
    uint32_t pixel = bits == 16 ? GetLE16(src + 2 * x) : GetLE32(src + 4 * x);
    uint8_t* p = dst + static_cast<size_t>(x) * step;
    p[0] = blue.Of(pixel);
    p[1] = green.Of(pixel);
    p[2] = red.Of(pixel);
    if (step == 4) p[3] = 0;
  }
}

void DecodeTwoBitRow(const uint8_t* src, int width, uint8_t* dst) {
  for (int x = 0; x < width; ++x) {
    uint32_t index = (src[x >> 2] >> (6 - 2 * (x & 3))) & 3u;
    dst[x >> 1] = static_cast<uint8_t>(dst[x >> 1] | ((x & 1) ? index : index << 4));
  }
}

// RLE8 / RLE4 into 32-bit rows. Runs are clipped at the row's end and
// nothing is written outside the picture; pixels no run reaches stay black.
// False when the data ends before the end-of-bitmap code and before the
// last row is filled: the runs were cut short.
bool DecodeRle(const std::vector<uint8_t>& data, bool four, int width, int64_t height, bool topDown,
               const std::array<uint32_t, 256>& colors, uint8_t* rows, uint32_t rowBytes) {
  int64_t x = 0;
  int64_t y = 0;
  size_t i = 0;
  const size_t n = data.size();
  auto put = [&](uint32_t index) {
    int64_t row = topDown ? y : height - 1 - y;
    uint8_t* p = rows + static_cast<size_t>(row) * rowBytes + static_cast<size_t>(x) * 4;
    uint32_t c = colors[index];
    p[0] = static_cast<uint8_t>(c);
    p[1] = static_cast<uint8_t>(c >> 8);
    p[2] = static_cast<uint8_t>(c >> 16);
    p[3] = 0;
  };
  while (i + 1 < n && y < height) {
    uint8_t count = data[i];
    uint8_t value = data[i + 1];
    i += 2;
    if (count > 0) {
      // Encoded run; RLE4 alternates the byte's high and low nibble.
      for (int k = 0; k < count && x < width; ++k, ++x) put(four ? ((k & 1) ? value & 0x0F : value >> 4) : value);
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++y;
    } else if (value == 1) {  // end of bitmap
      return true;
    } else if (value == 2) {  // delta: right, then down
      if (i + 1 >= n) return false;
      x += data[i];
      y += data[i + 1];
      i += 2;
    } else {  // absolute run of value pixels, padded to a 16-bit word
      size_t bytes = four ? (value + 1u) / 2 : value;
      for (int k = 0; k < value; ++k) {
        size_t at = i + (four ? static_cast<size_t>(k) / 2 : static_cast<size_t>(k));
        if (at >= n || x >= width) break;
        put(four ? ((k & 1) ? data[at] & 0x0F : data[at] >> 4) : data[at]);
        ++x;
      }
      i += bytes + (bytes & 1);
    }
  }
  // Writers may leave out the final end-of-line and end-of-bitmap codes.
  return y >= height || (y == height - 1 && x >= width);
}

constexpr char kTruncatedRows[] = "Bitmap image is truncated; the pixels it lacks read as zero";

}  // namespace

uint8_t WidenChannel(uint32_t value, int bits) {
  if (bits >= 8) return static_cast<uint8_t>(value >> (bits - 8));
  if (bits <= 0) return 0;
  uint32_t wide = 0;
  int filled = 0;
  while (filled < 8) {
    wide = (wide << bits) | value;
    filled += bits;
  }
  return static_cast<uint8_t>(wide >> (filled - 8));
}

namespace {

// The info header from the stream's position (after the file header), its
// bit-field masks included; total is what the file holds from its start.
InfoHeader ReadInfoHeader(TStream& stream, int64_t total) {
  uint8_t header[kHeaderBytesUsed + 4] = {};
  stream.ReadBuffer(header, 4);
  const uint32_t headerSize = GetLE32(header);
  if (headerSize < kCoreHeaderSize || (headerSize > kCoreHeaderSize && headerSize < 16)) {
    throw EInvalidGraphic("Bitmap image is not valid");
  }
  // The header is read whole; past the fields used it is only skipped.
  if (static_cast<int64_t>(kFileHeaderSize) + headerSize > total) throw EReadError();
  uint32_t used = std::min<uint32_t>(headerSize, sizeof header);
  stream.ReadBuffer(header + 4, used - 4);
  if (headerSize > used) stream.Seek(headerSize - used, soCurrent);

  InfoHeader info = ParseInfoHeader(headerSize, header);
  if (info.planes != 1) throw EInvalidGraphic("Bitmap image is not valid");
  if ((info.compression == kBitFields || info.compression == kAlphaBitFields) && !info.os2 && headerSize < 52 &&
      (info.bits == 16 || info.bits == 32)) {
    // Masks follow a short header: red, green, blue (and alpha, unused).
    uint8_t masks[16];
    size_t count = info.compression == kAlphaBitFields ? 16 : 12;
    stream.ReadBuffer(masks, static_cast<int64_t>(count));
    info.masks = {GetLE32(masks), GetLE32(masks + 4), GetLE32(masks + 8)};
  }
  return info;
}

// The color table: colors-used entries, or a full table for up to 8 bits.
// Keeps what the layout uses in picture.colorTable and in rleColors (as
// colors for the run decoder); returns the table's end from the file's
// start.
int64_t ReadColorTable(TStream& stream, const InfoHeader& info, const Layout& layout, int64_t base, int64_t total,
                       BmpPicture& picture, std::array<uint32_t, 256>& rleColors) {
  const int64_t entries = info.colorsUsed ? info.colorsUsed : (info.bits <= 8 ? int64_t{1} << info.bits : 0);
  const int entrySize = info.core ? 3 : 4;
  const int64_t tableStart = stream.Position() - base;
  const int64_t tableEnd = tableStart + entries * entrySize;
  if (tableEnd > total) throw EReadError();
  std::vector<uint8_t> tableBytes(static_cast<size_t>(entries * entrySize));
  stream.ReadBuffer(tableBytes.data(), static_cast<int64_t>(tableBytes.size()));
  const bool paletteLayout = layout.format == pf1bit || layout.format == pf4bit || layout.format == pf8bit;
  const int64_t keep = std::min<int64_t>(entries, paletteLayout ? int64_t{1} << std::min<int>(info.bits, 8) : 256);
  for (int64_t e = 0; e < keep; ++e) {
    const uint8_t* q = tableBytes.data() + e * entrySize;
    picture.colorTable.push_back(RGBQUAD{q[0], q[1], q[2], 0});
    rleColors[static_cast<size_t>(e)] = q[0] | (q[1] << 8) | (q[2] << 16);
  }
  return tableEnd;
}

// The pixel rows, top row first, from the length bytes of the stream's
// position; pixel bytes the file lacks read as zero, with a warning.
std::vector<uint8_t> ReadPixelRows(TStream& stream, const InfoHeader& info, const Layout& layout, int64_t length,
                                   const std::array<uint32_t, 256>& rleColors, std::vector<std::string>& warnings) {
  const bool topDown = info.height < 0;
  const int64_t height = topDown ? -info.height : info.height;
  const int width = static_cast<int>(info.width);
  const uint32_t rowBytes = BytesPerScanline(width, BitsPerPixelOf(layout.format));
  const int64_t fileRowBytes = RowBytes64(info.width, info.bits);
  std::vector<uint8_t> rows = PictureBytes(static_cast<size_t>(static_cast<int64_t>(rowBytes) * height));
  if (layout.coding == pcCopy) {
    // Rows as they are stored go straight from the stream into place.
    bool cut = length < fileRowBytes * height;
    for (int64_t i = 0, at = 0; i < height && at < length; ++i, at += fileRowBytes) {
      uint8_t* dst = rows.data() + static_cast<size_t>(topDown ? i : height - 1 - i) * rowBytes;
      const int64_t wanted = std::min(fileRowBytes, length - at);
      if (stream.Read(dst, wanted) < wanted) {
        cut = true;
        break;
      }
    }
    if (cut) warnings.emplace_back(kTruncatedRows);
    return rows;
  }
  std::vector<uint8_t> data(static_cast<size_t>(length));
  data.resize(static_cast<size_t>(std::max<int64_t>(0, stream.Read(data.data(), length))));
  if (layout.coding == pcRle8 || layout.coding == pcRle4) {
    if (!DecodeRle(data, layout.coding == pcRle4, width, height, topDown, rleColors, rows.data(), rowBytes)) {
      warnings.emplace_back(kTruncatedRows);
    }
    return rows;
  }
  if (static_cast<int64_t>(data.size()) < fileRowBytes * height) warnings.emplace_back(kTruncatedRows);
  std::vector<uint8_t> fileRow(static_cast<size_t>(fileRowBytes));
  for (int64_t i = 0; i < height; ++i) {
    uint8_t* dst = rows.data() + static_cast<size_t>(topDown ? i : height - 1 - i) * rowBytes;
    int64_t at = i * fileRowBytes;
    if (at >= static_cast<int64_t>(data.size())) break;
    size_t present = static_cast<size_t>(std::min<int64_t>(fileRowBytes, static_cast<int64_t>(data.size()) - at));
    std::fill(fileRow.begin(), fileRow.end(), 0);
    std::memcpy(fileRow.data(), data.data() + at, present);
    if (layout.coding == pcTwoBit) {
      DecodeTwoBitRow(fileRow.data(), width, dst);
    } else {
      DecodeMaskedRow(fileRow.data(), width, info.bits, info.masks, layout.format, dst);
    }
  }
  return rows;
}

}  // namespace

namespace {

// What the headers of a BMP file say, read and checked, the stream at the
// first pixel byte.
struct BmpLayout {
  InfoHeader info;
  Layout layout{};
  int64_t height = 0;
  int64_t length = 0;  // the pixel bytes to read
  int64_t pixelStart = 0;
  std::array<uint32_t, 256> rleColors{};
};

// False for an empty stream.
bool ReadBmpLayout(TStream& stream, BmpPicture& picture, BmpLayout& out) {
  const int64_t base = stream.Position();
  uint8_t fileHeader[kFileHeaderSize];
  const int64_t got = stream.Read(fileHeader, sizeof fileHeader);
  if (got <= 0) return false;
  if (got < static_cast<int64_t>(sizeof fileHeader)) throw EReadError();
  if (fileHeader[0] != 'B' || fileHeader[1] != 'M') throw EInvalidGraphic("Bitmap image is not valid");
  const uint32_t pixelOffset = GetLE32(fileHeader + 10);
  // Measured only past the letters: a pipe or a device shows its size only
  // once it has been read to its end, and one that holds no bitmap at all
  // (/dev/zero) is refused without that.
  const int64_t total = stream.Size() - base;

  const InfoHeader info = ReadInfoHeader(stream, total);
  picture.header = {info.size,        info.width,      info.height, info.bits,
                    info.compression, info.colorsUsed, info.core,   info.os2};
  const Layout layout = ChooseLayout(info);
  if (info.width <= 0 || info.height == 0) throw EInvalidGraphic("Bitmap image has an invalid size");
  const int64_t height = info.height < 0 ? -info.height : info.height;
  CheckBitmapLimits(info.width, height, BitsPerPixelOf(layout.format));
  const int64_t storage =
      static_cast<int64_t>(BytesPerScanline(static_cast<int>(info.width), BitsPerPixelOf(layout.format))) * height;

  std::array<uint32_t, 256> rleColors{};
  const int64_t tableEnd = ReadColorTable(stream, info, layout, base, total, picture, rleColors);

  // The rows start at the file header's offset when it points past the
  // table and into the file; otherwise right after the table. Writers that
  // leave a gap before the rows (aligned pixel data, a table shorter than
  // the room kept for it) say so only there: read from the table's end,
  // such a file would come out shifted by the gap, its pixels wrong.
  const int64_t pixelStart = pixelOffset >= tableEnd && pixelOffset < total ? pixelOffset : tableEnd;
  stream.SetPosition(base + pixelStart);
  const int64_t fileRowBytes = RowBytes64(info.width, info.bits);
  int64_t length = info.sizeImage ? info.sizeImage : fileRowBytes * height;
  length = std::min(length, total - pixelStart);
  const bool rle = layout.coding == pcRle8 || layout.coding == pcRle4;
  if (!rle) length = std::min(length, fileRowBytes * height);
  if (storage > kFreeStorage + (rle ? kRleExpansion : kRawExpansion) * length) {
    throw EInvalidGraphic("Bitmap image is truncated");
  }
  picture.width = static_cast<int>(info.width);
  picture.height = static_cast<int>(height);
  picture.format = layout.format;
  picture.handleType = rle ? bmDDB : bmDIB;
  out.info = info;
  out.layout = layout;
  out.height = height;
  out.length = length;
  out.pixelStart = base + pixelStart;
  out.rleColors = rleColors;
  return true;
}

// Whether the rows are stored as they are and all in the file: then they
// read without a fault or a warning.
bool AllRowsStored(const BmpLayout& layout) {
  return layout.layout.coding == pcCopy &&
         layout.length >= RowBytes64(layout.info.width, layout.info.bits) * layout.height;
}

}  // namespace

BmpPicture ReadBmp(TStream& stream) {
  BmpPicture picture;
  BmpLayout layout;
  if (!ReadBmpLayout(stream, picture, layout)) return picture;
  picture.rows = ReadPixelRows(stream, layout.info, layout.layout, layout.length, layout.rleColors, picture.warnings);
  return picture;
}

std::unique_ptr<BmpRowReader> BmpRowReader::Open(TStream& stream) {
  const int64_t start = stream.Position();
  BmpPicture picture;
  BmpLayout layout;
  if (!ReadBmpLayout(stream, picture, layout)) {
    stream.SetPosition(start);
    return nullptr;
  }
  // Only uncompressed 24-bit rows that are all in the file go straight
  // from it; the rest ReadBmp decodes whole.
  if (layout.layout.format != pf24bit || !AllRowsStored(layout)) {
    stream.SetPosition(start);
    return nullptr;
  }
  std::unique_ptr<BmpRowReader> reader(new BmpRowReader(stream));
  reader->width_ = picture.width;
  reader->height_ = picture.height;
  reader->topDown_ = layout.info.height < 0;
  reader->rowBytes_ = static_cast<uint32_t>(RowBytes64(layout.info.width, layout.info.bits));
  reader->pixelStart_ = layout.pixelStart;
  return reader;
}

void BmpRowReader::ReadRows(int first, int count, uint8_t* buffer, uint8_t** rows) {
  if (count <= 0) return;
  // The strip's rows are one run of bytes in the file; bottom row first,
  // they lie there last to first.
  const int64_t firstInFile = topDown_ ? first : height_ - (first + count);
  stream_.SetPosition(pixelStart_ + firstInFile * rowBytes_);
  stream_.ReadBuffer(buffer, static_cast<int64_t>(rowBytes_) * count);
  for (int i = 0; i < count; ++i) {
    rows[i] = buffer + size_t{rowBytes_} * static_cast<size_t>(topDown_ ? i : count - 1 - i);
  }
}

namespace {

// The file header, info header, masks and color table of an uncompressed
// picture, bottom row first.
std::vector<uint8_t> BmpHead(int width, int height, int bits, bool masks, const std::vector<RGBQUAD>& table);

}  // namespace

namespace {

// The color table WriteBmp writes for bitmap: a palette layout's own, or
// the palette a true-color bitmap carries.
std::vector<RGBQUAD> TableToWrite(const TBitmap& bitmap) {
  const TPixelFormat format = bitmap.PixelFormat();
  std::vector<RGBQUAD> table;
  if (format == pf1bit || format == pf4bit || format == pf8bit) {
    table = bitmap.ColorTable();
    // Without entries the colors-used field would claim a full table.
    if (table.empty()) table.assign(size_t{1} << bitmap.BitsPerPixel(), RGBQUAD{0, 0, 0, 0});
  } else if (HPALETTE palette = bitmap.Palette()) {
    std::vector<PALETTEENTRY> entries(256);
    entries.resize(GetPaletteEntries(palette, 0, 256, entries.data()));
    for (const PALETTEENTRY& e : entries) table.push_back(RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0});
  }
  return table;
}

}  // namespace

void WriteBmp(const TBitmap& bitmap, TStream& stream) {
  if (bitmap.Empty()) return;
  const std::vector<uint8_t> head = BmpHead(bitmap.Width(), bitmap.Height(), bitmap.BitsPerPixel(),
                                            bitmap.PixelFormat() == pf16bit, TableToWrite(bitmap));
  stream.WriteBuffer(head.data(), static_cast<int64_t>(head.size()));
  const uint32_t rowBytes = bitmap.RowBytes();
  for (int y = bitmap.Height() - 1; y >= 0; --y) stream.WriteBuffer(bitmap.ScanLine(y), rowBytes);
}

BmpRowWriter::BmpRowWriter(TStream& stream, int width, int height) : BmpRowWriter(stream, width, height, {}) {}

BmpRowWriter::BmpRowWriter(TStream& stream, int width, int height, const std::vector<RGBQUAD>& table)
    : stream_(stream), height_(height), rowBytes_(BytesPerScanline(width, table.empty() ? 24 : 8)) {
  const std::vector<uint8_t> head = BmpHead(width, height, table.empty() ? 24 : 8, false, table);
  pixelStart_ = stream.Position() + static_cast<int64_t>(head.size());
  stream_.WriteBuffer(head.data(), static_cast<int64_t>(head.size()));
}

BmpRowWriter::BmpRowWriter(TStream& stream, const TBitmap& like, int height)
    : stream_(stream), height_(height), rowBytes_(like.RowBytes()) {
  const std::vector<uint8_t> head =
      BmpHead(like.Width(), height, like.BitsPerPixel(), like.PixelFormat() == pf16bit, TableToWrite(like));
  pixelStart_ = stream.Position() + static_cast<int64_t>(head.size());
  stream_.WriteBuffer(head.data(), static_cast<int64_t>(head.size()));
}

void BmpRowWriter::WriteRows(int first, int count, const uint8_t* rows) {
  if (count <= 0) return;
  stream_.SetPosition(pixelStart_ + static_cast<int64_t>(height_ - (first + count)) * rowBytes_);
  stream_.WriteBuffer(rows, static_cast<int64_t>(rowBytes_) * count);
}

namespace {

std::vector<uint8_t> BmpHead(int width, int height, int bits, bool masks, const std::vector<RGBQUAD>& table) {
  const uint32_t rowBytes = BytesPerScanline(width, bits);
  const uint32_t imageSize = rowBytes * static_cast<uint32_t>(height);
  const uint32_t offset =
      static_cast<uint32_t>(kFileHeaderSize + kInfoHeaderSize + (masks ? 12 : 0) + table.size() * 4);

  std::vector<uint8_t> head;
  head.reserve(offset);
  head.push_back('B');
  head.push_back('M');
  AppendLE32(head, offset + imageSize);
  AppendLE16(head, 0);
  AppendLE16(head, 0);
  AppendLE32(head, offset);
  AppendLE32(head, kInfoHeaderSize);
  AppendLE32(head, static_cast<uint32_t>(width));
  AppendLE32(head, static_cast<uint32_t>(height));  // positive: bottom row first
  AppendLE16(head, 1);
  AppendLE16(head, static_cast<uint16_t>(bits));
  AppendLE32(head, masks ? kBitFields : kRgb);
  AppendLE32(head, imageSize);
  AppendLE32(head, 0);
  AppendLE32(head, 0);
  AppendLE32(head, static_cast<uint32_t>(table.size()));
  AppendLE32(head, 0);
  if (masks) {
    AppendLE32(head, 0xF800);
    AppendLE32(head, 0x07E0);
    AppendLE32(head, 0x001F);
  }
  for (const RGBQUAD& q : table) {
    head.push_back(q.rgbBlue);
    head.push_back(q.rgbGreen);
    head.push_back(q.rgbRed);
    head.push_back(0);
  }
  return head;
}

}  // namespace

namespace {

constexpr uint8_t kSignature[] = {'B', 'M'};

bool AcceptsBmp(std::span<const uint8_t> head) {
  return head.size() >= sizeof kSignature && std::equal(std::begin(kSignature), std::end(kSignature), head.begin());
}

std::string HeaderName(const BmpHeader& header) {
  if (header.core) return "OS/2 1.x";
  if (header.os2) return "OS/2 2.x";
  switch (header.size) {
    case kInfoHeaderSize: return "BITMAPINFOHEADER";
    case 52: return "BITMAPV2INFOHEADER";
    case 56: return "BITMAPV3INFOHEADER";
    case 108: return "BITMAPV4HEADER";
    case 124: return "BITMAPV5HEADER";
    default: return "unknown";
  }
}

std::string CompressionName(const BmpHeader& header) {
  const bool os2 = header.core || header.os2;
  switch (header.compression) {
    case kRgb: return "none";
    case kRle8: return "RLE8";
    case kRle4: return "RLE4";
    case kBitFields: return os2 ? "Huffman 1D" : "bit fields";
    case 4: return os2 ? "RLE24" : "JPEG";
    case 5: return "PNG";
    case kAlphaBitFields: return "alpha bit fields";
    default: return "unknown (" + std::to_string(header.compression) + ")";
  }
}

Facts DescribeBmp(TStream& stream) {
  // Rows all stored as they are tell nothing the headers do not: they are
  // not read. Others are read as a conversion reads them, and fail as it
  // fails.
  BmpPicture picture;
  BmpLayout layout;
  if (ReadBmpLayout(stream, picture, layout) && !AllRowsStored(layout)) {
    ReadPixelRows(stream, layout.info, layout.layout, layout.length, layout.rleColors, picture.warnings);
  }
  const BmpHeader& header = picture.header;
  if (header.size == 0) throw Exception("the file is empty");
  const int64_t entries = header.colorsUsed ? header.colorsUsed : (header.bits <= 8 ? int64_t{1} << header.bits : 0);
  return {
      {"width", header.width < 0 ? -header.width : header.width},
      {"height", header.height < 0 ? -header.height : header.height},
      {"depth", int64_t{header.bits}},
      {"palette_size", entries},
      {"compression", CompressionName(header)},
      {"header", HeaderName(header)},
      {"header_size", int64_t{header.size}},
      {"top_down", header.height < 0},
  };
}

constexpr std::string_view kExtensions[] = {".bmp"};

constexpr Leniency kLeniencies[] = {
    {"rows the file lacks",
     "pixel bytes missing at the end of the file read as zero (index 0, or black), as long as the file brings a fair "
     "share of them (else \"Bitmap image is truncated\"): cut-off downloads keep what they hold",
     "BmpReader.PixelBytesTheFileLacksReadAsZero"},
    {"pixel offset off the mark",
     "a pixel offset inside the color table or past the file's end is ignored and the rows start after the table; "
     "one past the table is followed, so that writers that align their rows read right",
     "BmpReader.PixelRowsStartAtTheOffsetWhenItLiesPastTheTable"},
    {"runs past their row or picture",
     "RLE4 and RLE8 runs are clipped at the row's end, a missing end-of-bitmap code ends the picture, and pixels no "
     "run reaches stay black: encoders that overrun a row still give their picture",
     "BmpReader.RunLengthEscapes"},
    {"2-bit pixels", "a bit count of 2, which Windows CE writes, reads as 4-bit indexes into the same table",
     "BmpReader.TwoBitPixelsWidenToFourBitIndexes"},
    {"short or odd info headers",
     "OS/2 2.x headers of 16 to 64 bytes, and Windows headers of any length from 40 bytes, are read as far as their "
     "fields go; the fields they lack count as zero",
     "BmpReader.HeaderKinds"},
    {"color tables longer than the picture needs",
     "a colors-used count beyond what the bit count indexes is read past; the entries the pixels cannot reach are "
     "dropped (a true-color file keeps at most 256 as its palette)",
     "BmpReader.ColorTableLength"},
};

}  // namespace

const PictureCodec& BmpCodec() {
  static constexpr PictureCodec codec = {
      PictureKind::kBmp, "BMP", kExtensions, sizeof kSignature, AcceptsBmp, DescribeBmp, kLeniencies,
  };
  return codec;
}
