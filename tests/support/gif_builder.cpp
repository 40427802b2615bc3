/*
 * Builds GIF byte streams by appending to one growing buffer, so the order of the chained calls is
 * the order of the blocks in the file. Image data takes a path of its own: pixels become
 * fixed-width codes, the codes are packed into bytes, and the bytes are cut into sub-blocks. Sizes
 * and flags are derived from the tables and pixels passed in, without checking that they fit the
 * format.
 */
#include "support/gif_builder.h"

#include <algorithm>
#include <cstddef>

namespace testing_support {

namespace {

// The smallest number of bits, at least 1, whose power of two holds the entries: 4 give 2, 5 give
// 3.
int BitsFor(size_t entries) {
  int bits = 1;
  while ((size_t{1} << bits) < entries) ++bits;
  return bits;
}

// Codes packed least significant bit first.
class BitWriter {
 public:
  // New bits go above the count_ bits still waiting, and whole bytes leave from the bottom. Codes
  // 4, 1, 2 at width 3 build up 4 + 8 + 128 = 0x8C in 9 bits: one byte goes out and one bit stays.
  // The code must fit in width, or its high bits would spill into the next code.
  void Put(int code, int width) {
    accumulator_ |= static_cast<uint32_t>(code) << count_;
    count_ += width;
    while (count_ >= 8) {
      bytes_.push_back(static_cast<uint8_t>(accumulator_));
      accumulator_ >>= 8;
      count_ -= 8;
    }
  }
  std::vector<uint8_t> Finish() {
    // The last partial byte goes out with zeros in its unused high bits.
    if (count_ > 0) bytes_.push_back(static_cast<uint8_t>(accumulator_));
    return bytes_;
  }

 private:
  uint32_t accumulator_ = 0;
  int count_ = 0;
  std::vector<uint8_t> bytes_;
};

}  // namespace

std::vector<uint8_t> Colors(std::initializer_list<uint32_t> rgb) {
  std::vector<uint8_t> bytes;
  for (uint32_t c : rgb) {
    bytes.push_back(static_cast<uint8_t>(c >> 16));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
    bytes.push_back(static_cast<uint8_t>(c));
  }
  return bytes;
}

std::vector<uint8_t> TestColorTable(int count) {
  std::vector<uint8_t> table;
  for (int i = 0; i < count; ++i) {
    table.push_back(static_cast<uint8_t>(i));
    table.push_back(static_cast<uint8_t>(255 - i));
    table.push_back(static_cast<uint8_t>(i / 2));
  }
  return table;
}

std::vector<uint8_t> SubBlocks(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> out;
  // 300 bytes become a block of 255, a block of 45 and the terminator; empty input gives the
  // terminator alone.
  for (size_t start = 0; start < bytes.size(); start += 255) {
    const size_t length = std::min<size_t>(255, bytes.size() - start);
    out.push_back(static_cast<uint8_t>(length));
    out.insert(out.end(), bytes.begin() + static_cast<ptrdiff_t>(start),
               bytes.begin() + static_cast<ptrdiff_t>(start + length));
  }
  out.push_back(0);
  return out;
}

std::vector<uint8_t> PlainImageData(int minCodeSize, const std::vector<uint8_t>& pixels) {
  // The clear code is the first value above the pixel range and the end code is the one after it,
  // so codes need one bit more than pixels. For size 2 that is clear 4, end 5 and a width of 3.
  const int clear = 1 << minCodeSize;
  const int width = minCodeSize + 1;
  // After a clear a decoder adds one entry per code from the second code
  // on; clear - 2 codes keep it below the next width.
  const int perClear = clear - 2;
  BitWriter writer;
  writer.Put(clear, width);
  int sinceClear = 0;
  for (uint8_t pixel : pixels) {
    // Tested before the pixel is written, so a run that ends exactly at the limit gets no needless
    // clear; the end code still has the same width.
    if (sinceClear == perClear) {
      writer.Put(clear, width);
      sinceClear = 0;
    }
    writer.Put(pixel, width);
    ++sinceClear;
  }
  writer.Put(clear + 1, width);
  std::vector<uint8_t> out{static_cast<uint8_t>(minCodeSize)};
  const std::vector<uint8_t> blocks = SubBlocks(writer.Finish());
  out.insert(out.end(), blocks.begin(), blocks.end());
  return out;
}

void GifBuilder::Put16(uint16_t value) {
  bytes_.push_back(static_cast<uint8_t>(value));
  bytes_.push_back(static_cast<uint8_t>(value >> 8));
}

GifBuilder& GifBuilder::Header(uint16_t width, uint16_t height, const std::vector<uint8_t>& table, uint8_t background,
                               uint8_t aspect, const std::string& version) {
  bytes_.insert(bytes_.end(), {'G', 'I', 'F'});
  bytes_.insert(bytes_.end(), version.begin(), version.end());
  Put16(width);
  Put16(height);
  uint8_t flags = 0;
  if (!table.empty()) {
    // The size field stores bits - 1 and can only announce powers of two: 4 colors give 2 bits and
    // flags of 0x80 | 0x10 | 1 = 0x91. The table is appended as given, without padding, so its
    // length has to match.
    const int bits = BitsFor(table.size() / 3);
    flags = static_cast<uint8_t>(0x80 | ((bits - 1) << 4) | (bits - 1));
  }
  bytes_.push_back(flags);
  bytes_.push_back(background);
  bytes_.push_back(aspect);
  bytes_.insert(bytes_.end(), table.begin(), table.end());
  return *this;
}

GifBuilder& GifBuilder::GraphicControl(uint8_t flags, uint16_t delay, uint8_t transparentIndex) {
  bytes_.insert(bytes_.end(), {0x21, 0xF9, 0x04, flags});
  Put16(delay);
  bytes_.insert(bytes_.end(), {transparentIndex, 0x00});
  return *this;
}

GifBuilder& GifBuilder::Comment(const std::vector<std::string>& subBlocks) {
  bytes_.insert(bytes_.end(), {0x21, 0xFE});
  for (const std::string& block : subBlocks) {
    // An empty string writes a length of 0, which a reader takes as the terminator.
    bytes_.push_back(static_cast<uint8_t>(block.size()));
    bytes_.insert(bytes_.end(), block.begin(), block.end());
  }
  bytes_.push_back(0);
  return *this;
}

GifBuilder& GifBuilder::Application(const std::string& id, const std::vector<std::vector<uint8_t>>& subBlocks) {
  bytes_.insert(bytes_.end(), {0x21, 0xFF, 0x0B});
  std::string padded = id;
  // The block announces 11 bytes, so a shorter id is filled with zero bytes and a longer one is
  // cut.
  padded.resize(11, '\0');
  bytes_.insert(bytes_.end(), padded.begin(), padded.end());
  for (const auto& block : subBlocks) {
    bytes_.push_back(static_cast<uint8_t>(block.size()));
    bytes_.insert(bytes_.end(), block.begin(), block.end());
  }
  bytes_.push_back(0);
  return *this;
}

GifBuilder& GifBuilder::Loop(uint16_t count) {
  // The count follows the sub-block's leading 1, low byte first: 300 is written as 0x2C, 0x01.
  return Application("NETSCAPE2.0", {{0x01, static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)}});
}

GifBuilder& GifBuilder::Descriptor(uint16_t left, uint16_t top, uint16_t width, uint16_t height, uint8_t flags) {
  bytes_.push_back(0x2C);
  Put16(left);
  Put16(top);
  Put16(width);
  Put16(height);
  bytes_.push_back(flags);
  return *this;
}

GifBuilder& GifBuilder::Image(uint16_t left, uint16_t top, uint16_t width, uint16_t height,
                              const std::vector<uint8_t>& pixels, const std::vector<uint8_t>& localTable,
                              bool interlaced, int minCodeSize) {
  uint8_t flags = interlaced ? 0x40 : 0x00;
  // GIF image data has a minimum code size of at least 2, even for two colors.
  int bits = 2;
  if (!localTable.empty()) {
    const int tableBits = BitsFor(localTable.size() / 3);
    flags = static_cast<uint8_t>(flags | 0x80 | (tableBits - 1));
    bits = std::max(bits, tableBits);
  } else {
    // Without a local table the size comes from the highest pixel, not from the global table: a
    // highest value of 4 needs 3 bits.
    const uint8_t highest = pixels.empty() ? 0 : *std::max_element(pixels.begin(), pixels.end());
    while ((1 << bits) <= highest) ++bits;
  }
  Descriptor(left, top, width, height, flags);
  bytes_.insert(bytes_.end(), localTable.begin(), localTable.end());
  // A positive minCodeSize overrides the derived one; it must still cover every pixel.
  const std::vector<uint8_t> data = PlainImageData(minCodeSize > 0 ? minCodeSize : bits, pixels);
  bytes_.insert(bytes_.end(), data.begin(), data.end());
  return *this;
}

GifBuilder& GifBuilder::Raw(std::initializer_list<uint8_t> bytes) {
  bytes_.insert(bytes_.end(), bytes);
  return *this;
}

GifBuilder& GifBuilder::Raw(const std::vector<uint8_t>& bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

GifBuilder& GifBuilder::Trailer() {
  bytes_.push_back(0x3B);
  return *this;
}

}  // namespace testing_support
