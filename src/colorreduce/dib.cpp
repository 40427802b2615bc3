#include "colorreduce/dib.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/byte_order.h"
#include "platform/exceptions.h"
#include "platform/stream.h"

namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kColorTableEntries = 256;

// Nothing is pending here: drawing on our bitmaps happens at once.
void GdiFlush() {}

// The BMP file image of a DIB read straight from its three parts (file
// header, header block, pixel block), so the picture is not copied once
// more on its way into the bitmap.
class DIBStream : public TStream {
 public:
  DIBStream(const uint8_t* fileHeader, const uint8_t* headerBlock, size_t headerSize, const uint8_t* pixels,
            size_t pixelSize)
      : parts_{{fileHeader, kFileHeaderSize}, {headerBlock, headerSize}, {pixels, pixelSize}},
        size_(static_cast<int64_t>(kFileHeaderSize + headerSize + pixelSize)) {}

  int64_t Read(void* buffer, int64_t count) override {
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    int64_t partStart = 0;
    for (const Part& part : parts_) {
      const auto partSize = static_cast<int64_t>(part.size);
      const int64_t from = position_ - partStart;
      if (count > done && from >= 0 && from < partSize) {
        const int64_t n = std::min(count - done, partSize - from);
        std::memcpy(out + done, part.data + from, static_cast<size_t>(n));
        done += n;
        position_ += n;
      }
      partStart += partSize;
    }
    return done;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    const int64_t base = origin == soBeginning ? 0 : (origin == soCurrent ? position_ : size_);
    position_ = std::clamp<int64_t>(base + offset, 0, size_);
    return position_;
  }
  int64_t Size() override { return size_; }

 private:
  struct Part {
    const uint8_t* data;
    size_t size;
  };
  Part parts_[3];
  int64_t size_;
  int64_t position_ = 0;
};

}  // namespace

void TDIBWriter::FreeBlock::operator()(uint8_t* block) const { std::free(block); }

uint32_t AlignedRowBytes(int width, int bitsPerPixel, int alignment) {
  const uint32_t align = static_cast<uint32_t>(alignment);
  const uint32_t bits = static_cast<uint32_t>(width) * static_cast<uint32_t>(bitsPerPixel) + align - 1;
  return (bits & ~(align - 1)) / 8;
}

void PaletteToQuads(uint8_t* entries, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    uint8_t* entry = entries + 4 * i;
    std::swap(entry[0], entry[2]);
    entry[3] = 0;
  }
}

TDIBReader::TDIBReader(TBitmap& bitmap, TPixelFormat pixelFormat) : TDIB(bitmap, pixelFormat) {
  bitmap_.SetPixelFormat(pixelFormat);
}

uint8_t* TDIBReader::RowPointer(int row) { return bitmap_.ScanLine(row); }

TDIBWriter::TDIBWriter(TBitmap& bitmap, TPixelFormat pixelFormat, int width, int height, HPALETTE palette)
    : TDIB(bitmap, pixelFormat), palette_(palette), height_(height), width_(width) {
  if (pixelFormat != pf8bit && pixelFormat != pf24bit) ThrowGIFError("Unsupported PixelFormat");
  // A negative width would give rows of a wrapped-around length.
  if (width <= 0 || height == 0) ThrowGIFError("Invalid image dimensions");
}

TDIBWriter::~TDIBWriter() {
  try {
    CommitToBitmap();
  } catch (...) {
    // Nowhere to report it from a destructor; see the header.
  }
  DropDIB();
}

void TDIBWriter::EnsureDIB() {
  if (!pixelBlock_) BuildDIB();
}

void TDIBWriter::BuildDIB() {
  DropDIB();
  try {
    const bool paletted = pixelFormat_ == pf8bit;
    headerBlockSize_ = paletted ? kInfoHeaderSize + kColorTableEntries * 4 : kInfoHeaderSize;
    headerBlock_ = std::make_unique<uint8_t[]>(headerBlockSize_);
    uint8_t* h = headerBlock_.get();
    PutLE32(h + 0, kInfoHeaderSize);
    PutLE32(h + 4, static_cast<uint32_t>(width_));
    PutLE32(h + 8, static_cast<uint32_t>(height_));
    PutLE16(h + 12, 1);  // planes
    PutLE16(h + 14, static_cast<uint16_t>(BitsPerPixel()));
    PutLE32(h + 16, 0);  // uncompressed
    PutLE32(h + 20, 0);  // image size
    PutLE32(h + 24, 0);  // resolutions
    PutLE32(h + 28, 0);
    uint32_t used = 0;
    uint32_t important = 0;
    if (paletted) {
      uint8_t* table = h + kInfoHeaderSize;
      unsigned count = palette_ ? GetPaletteEntryCount(palette_) : 0;
      // The table has 256 entries; a larger palette gives its first 256.
      count = std::min<unsigned>(count, kColorTableEntries);
      PALETTEENTRY entries[kColorTableEntries];
      if (count > 0) count = GetPaletteEntries(palette_, 0, count, entries);
      std::memcpy(table, entries, count * 4);
      PaletteToQuads(table, count);
      std::memset(table + count * 4, 0, (kColorTableEntries - count) * 4);
      used = kColorTableEntries;
      important = count;
    }
    PutLE32(h + 32, used);
    PutLE32(h + 36, important);

    const uint64_t rows = static_cast<uint64_t>(std::llabs(static_cast<long long>(height_)));
    const uint64_t size = uint64_t{AlignedRowBytes(width_, BitsPerPixel(), 32)} * rows;
    // Beyond what any bitmap accepts, and the stream's 32-bit size field.
    if (size > static_cast<uint64_t>(kMaxBitmapBytes)) throw EOutOfMemory("Failed to allocate memory for GIF DIB");
    // Zeroed: the bytes behind each row's last pixel, and the pixels of a
    // user that stopped early on a failure (the destructor still commits),
    // carry no leftover memory into the bitmap or a file. calloc takes fresh
    // pages from the system zero already instead of clearing them itself.
    pixelBlock_.reset(static_cast<uint8_t*>(std::calloc(static_cast<size_t>(size), 1)));
    if (!pixelBlock_) throw EOutOfMemory("Failed to allocate memory for GIF DIB");
    pixelBlockSize_ = size;
  } catch (...) {
    DropDIB();
    throw;
  }
}

void TDIBWriter::DropDIB() {
  headerBlock_.reset();
  pixelBlock_.reset();
  pixelBlockSize_ = 0;
}

uint8_t* TDIBWriter::RowPointer(int row) {
  EnsureDIB();
  if (!pixelBlock_) ThrowGIFError("Image has no DIB");
  if (row < 0 || row >= height_) throw EInvalidGraphicOperation("Scan line index out of range");
  GdiFlush();
  const size_t rowBytes = AlignedRowBytes(width_, BitsPerPixel(), 32);
  const size_t r = height_ > 0 ? static_cast<size_t>(height_ - 1 - row) : static_cast<size_t>(row);
  return pixelBlock_.get() + rowBytes * r;
}

void TDIBWriter::FileHeader(uint8_t* f) const {
  PutLE16(f + 0, 0x4D42);  // "BM"
  PutLE32(f + 2, static_cast<uint32_t>(kFileHeaderSize + headerBlockSize_ + pixelBlockSize_));
  PutLE16(f + 6, 0);
  PutLE16(f + 8, 0);
  PutLE32(f + 10, kFileHeaderSize + headerBlockSize_);
}

std::vector<uint8_t> TDIBWriter::BmpStream() const {
  if (!pixelBlock_) return {};
  std::vector<uint8_t> bytes(kFileHeaderSize + headerBlockSize_ + pixelBlockSize_);
  FileHeader(bytes.data());
  std::memcpy(bytes.data() + kFileHeaderSize, headerBlock_.get(), headerBlockSize_);
  std::memcpy(bytes.data() + kFileHeaderSize + headerBlockSize_, pixelBlock_.get(), pixelBlockSize_);
  return bytes;
}

void TDIBWriter::CommitToBitmap() {
  if (!pixelBlock_) return;
  uint8_t fileHeader[kFileHeaderSize];
  FileHeader(fileHeader);
  DIBStream stream(fileHeader, headerBlock_.get(), headerBlockSize_, pixelBlock_.get(), pixelBlockSize_);
  bitmap_.LoadFromStream(stream);
}
