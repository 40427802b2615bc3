#pragma once
// Helpers of the LZW tests: a code packer and a code reader that follow the
// ordinary GIF width rules on their own, sub-block framing, a small GIF file
// walker, and giflib as an independent decoder and encoder.

#include <gif_lib.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace lzw_test {

struct Code {
  int value;
  int width;
};

// Packs codes least significant bit first; the last byte is padded with 0.
inline std::vector<uint8_t> PackCodes(const std::vector<Code>& codes) {
  std::vector<uint8_t> out;
  uint64_t bits = 0;
  int count = 0;
  for (const Code& code : codes) {
    bits |= static_cast<uint64_t>(code.value & ((1 << code.width) - 1)) << count;
    count += code.width;
    while (count >= 8) {
      out.push_back(static_cast<uint8_t>(bits));
      bits >>= 8;
      count -= 8;
    }
  }
  if (count > 0) out.push_back(static_cast<uint8_t>(bits));
  return out;
}

// The minimum code size byte, the bytes cut into sub-blocks of blockSize,
// and (unless left out) the terminator.
inline std::vector<uint8_t> Frame(int minCodeSize, const std::vector<uint8_t>& bytes, size_t blockSize = 255,
                                  bool terminator = true) {
  std::vector<uint8_t> out{static_cast<uint8_t>(minCodeSize)};
  for (size_t at = 0; at < bytes.size(); at += blockSize) {
    size_t n = std::min(blockSize, bytes.size() - at);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
               bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  if (terminator) out.push_back(0);
  return out;
}

// Gives codes their widths by the ordinary decoder rule: after a clear the
// width is minCodeSize + 1; every code but the first after a clear defines
// an entry while the table has room, and the width grows once the entry
// 2^width - 1 exists (never beyond 12).
class CodeWriter {
 public:
  explicit CodeWriter(int minCodeSize) : minCodeSize_(minCodeSize) { Reset(); }
  void Clear() {
    codes_.push_back({1 << minCodeSize_, width_});
    Reset();
  }
  void Put(int code) {
    codes_.push_back({code, width_});
    if (!first_ && next_ < 4096) {
      ++next_;
      if (next_ >= (1 << width_) && width_ < 12) ++width_;
    }
    first_ = false;
  }
  void End() { codes_.push_back({(1 << minCodeSize_) + 1, width_}); }
  int Width() const { return width_; }
  int NextEntry() const { return next_; }
  const std::vector<Code>& Codes() const { return codes_; }
  std::vector<uint8_t> Bytes() const { return PackCodes(codes_); }

 private:
  void Reset() {
    width_ = minCodeSize_ + 1;
    next_ = (1 << minCodeSize_) + 2;
    first_ = true;
  }
  int minCodeSize_;
  int width_ = 0;
  int next_ = 0;
  bool first_ = true;
  std::vector<Code> codes_;
};

// Pixels sent as their own codes only, with a clear every clearEvery codes
// (0: only at the start), then the end code.
inline std::vector<uint8_t> PlainData(int minCodeSize, const std::vector<int>& pixels, int clearEvery = 0) {
  CodeWriter writer(minCodeSize);
  writer.Clear();
  int sinceClear = 0;
  for (int pixel : pixels) {
    if (clearEvery > 0 && sinceClear == clearEvery) {
      writer.Clear();
      sinceClear = 0;
    }
    writer.Put(pixel);
    ++sinceClear;
  }
  writer.End();
  return writer.Bytes();
}

// The data sub-blocks from offset on (offset at the minimum code size byte)
// joined, with the offset behind the terminator.
struct SubBlocks {
  int minCodeSize = 0;
  std::vector<uint8_t> bytes;
  std::vector<size_t> lengths;
  size_t end = 0;
};
inline SubBlocks JoinSubBlocks(const std::vector<uint8_t>& data, size_t offset = 0) {
  SubBlocks out;
  out.minCodeSize = data.at(offset++);
  for (;;) {
    size_t n = data.at(offset++);
    if (n == 0) break;
    out.lengths.push_back(n);
    out.bytes.insert(out.bytes.end(), data.begin() + static_cast<std::ptrdiff_t>(offset),
                     data.begin() + static_cast<std::ptrdiff_t>(offset + n));
    offset += n;
  }
  out.end = offset;
  return out;
}

// Reads the codes of image data with the rule of CodeWriter, up to and
// including the end code.
inline std::vector<Code> ReadCodes(const std::vector<uint8_t>& data) {
  SubBlocks blocks = JoinSubBlocks(data);
  const int clear = 1 << blocks.minCodeSize;
  int width = blocks.minCodeSize + 1;
  int next = clear + 2;
  bool first = true;
  size_t bitPos = 0;
  std::vector<Code> codes;
  while (bitPos + width <= blocks.bytes.size() * 8) {
    int code = 0;
    for (int k = 0; k < width; ++k, ++bitPos) {
      code |= ((blocks.bytes[bitPos / 8] >> (bitPos % 8)) & 1) << k;
    }
    codes.push_back({code, width});
    if (code == clear + 1) break;
    if (code == clear) {
      width = blocks.minCodeSize + 1;
      next = clear + 2;
      first = true;
      continue;
    }
    if (!first && next < 4096) {
      ++next;
      if (next >= (1 << width) && width < 12) ++width;
    }
    first = false;
  }
  return codes;
}

inline std::vector<int> CodeValues(const std::vector<Code>& codes) {
  std::vector<int> out;
  for (const Code& code : codes) out.push_back(code.value);
  return out;
}

// Test pictures: noise over all 2^bits values, or long runs of few values.
inline std::vector<uint8_t> RandomPixels(size_t count, int bits, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out(count);
  for (auto& p : out) p = static_cast<uint8_t>(rng() & ((1u << bits) - 1));
  return out;
}
inline std::vector<uint8_t> RunPixels(size_t count, int bits, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out;
  out.reserve(count);
  while (out.size() < count) {
    size_t run = 1 + rng() % (rng() % 8 == 0 ? 3000 : 40);
    uint8_t value = static_cast<uint8_t>(rng() & ((1u << bits) - 1));
    for (size_t i = 0; i < run && out.size() < count; ++i) out.push_back(value);
  }
  return out;
}

// Row order of the four interlace passes.
inline std::vector<int> InterlacedRows(int height) {
  std::vector<int> rows;
  const int first[4] = {0, 4, 2, 1};
  const int step[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    for (int row = first[pass]; row < height; row += step[pass]) rows.push_back(row);
  }
  return rows;
}

// A whole GIF89a file around image data: a global table of 2^tableBits
// grey entries and one image descriptor at (0, 0).
inline std::vector<uint8_t> WrapInGif(const std::vector<uint8_t>& imageData, int width, int height, bool interlaced,
                                      int tableBits) {
  std::vector<uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
  auto put16 = [&](int v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  };
  put16(width);
  put16(height);
  out.push_back(static_cast<uint8_t>(0x80 | ((tableBits - 1) << 4) | (tableBits - 1)));
  out.push_back(0);  // background
  out.push_back(0);  // aspect
  for (int i = 0; i < (1 << tableBits); ++i) {
    for (int c = 0; c < 3; ++c) out.push_back(static_cast<uint8_t>(i * 255 / ((1 << tableBits) - 1)));
  }
  out.push_back(0x2C);
  put16(0);
  put16(0);
  put16(width);
  put16(height);
  out.push_back(interlaced ? 0x40 : 0x00);
  out.insert(out.end(), imageData.begin(), imageData.end());
  out.push_back(0x3B);
  return out;
}

// The images of a GIF file as the block structure gives them.
struct ImageBlock {
  int width = 0;
  int height = 0;
  bool interlaced = false;
  size_t dataOffset = 0;  // at the minimum code size byte
};
inline std::vector<ImageBlock> FindImages(const std::vector<uint8_t>& gif) {
  std::vector<ImageBlock> images;
  auto at = [&](size_t i) -> int {
    if (i >= gif.size()) throw std::out_of_range("truncated");
    return gif[i];
  };
  auto skipSubBlocks = [&](size_t& i) {
    for (;;) {
      int n = at(i++);
      if (n == 0) return;
      i += static_cast<size_t>(n);
    }
  };
  try {
    size_t i = 13;
    int flags = at(10);
    if (flags & 0x80) i += 3u * (2u << (flags & 7));
    for (;;) {
      int block = at(i++);
      if (block == 0x21) {
        ++i;
        skipSubBlocks(i);
      } else if (block == 0x2C) {
        ImageBlock image;
        image.width = at(i + 4) | at(i + 5) << 8;
        image.height = at(i + 6) | at(i + 7) << 8;
        int imageFlags = at(i + 8);
        image.interlaced = (imageFlags & 0x40) != 0;
        i += 9;
        if (imageFlags & 0x80) i += 3u * (2u << (imageFlags & 7));
        image.dataOffset = i;
        at(i);
        images.push_back(image);
        ++i;
        skipSubBlocks(i);
      } else {
        break;
      }
    }
  } catch (const std::out_of_range&) {
  }
  return images;
}

struct MemoryReader {
  const std::vector<uint8_t>* bytes;
  size_t position;
};
inline int ReadFromMemory(GifFileType* gif, GifByteType* buffer, int count) {
  auto* reader = static_cast<MemoryReader*>(gif->UserData);
  size_t n = std::min(static_cast<size_t>(count), reader->bytes->size() - reader->position);
  std::memcpy(buffer, reader->bytes->data() + reader->position, n);
  reader->position += n;
  return static_cast<int>(n);
}

// The frames giflib decodes from a GIF file (rows in natural order); false
// when giflib refuses the file.
inline bool GiflibDecode(const std::vector<uint8_t>& file, std::vector<std::vector<uint8_t>>& frames) {
  MemoryReader reader{&file, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&reader, ReadFromMemory, &error);
  if (gif == nullptr) return false;
  bool ok = DGifSlurp(gif) == GIF_OK;
  if (ok) {
    for (int i = 0; i < gif->ImageCount; ++i) {
      const SavedImage& image = gif->SavedImages[i];
      size_t size = static_cast<size_t>(image.ImageDesc.Width) * static_cast<size_t>(image.ImageDesc.Height);
      frames.emplace_back(image.RasterBits, image.RasterBits + size);
    }
  }
  DGifCloseFile(gif, &error);
  return ok;
}

struct MemoryWriter {
  std::vector<uint8_t> bytes;
};
inline int WriteToMemory(GifFileType* gif, const GifByteType* buffer, int count) {
  auto* writer = static_cast<MemoryWriter*>(gif->UserData);
  writer->bytes.insert(writer->bytes.end(), buffer, buffer + count);
  return count;
}

// giflib's image data (minimum code size byte to terminator) for the
// pixels; interlaced rows are handed over in pass order, as giflib wants.
inline std::vector<uint8_t> GiflibEncode(const std::vector<uint8_t>& pixels, int width, int height, bool interlaced,
                                         int bits) {
  MemoryWriter writer;
  int error = 0;
  GifFileType* gif = EGifOpen(&writer, WriteToMemory, &error);
  if (gif == nullptr) throw std::runtime_error("EGifOpen failed");
  ColorMapObject* map = GifMakeMapObject(1 << bits, nullptr);
  EGifPutScreenDesc(gif, width, height, bits, 0, map);
  EGifPutImageDesc(gif, 0, 0, width, height, interlaced, nullptr);
  std::vector<int> rows;
  if (interlaced) {
    rows = InterlacedRows(height);
  } else {
    for (int y = 0; y < height; ++y) rows.push_back(y);
  }
  std::vector<GifPixelType> line(static_cast<size_t>(width));
  for (int y : rows) {
    std::memcpy(line.data(), pixels.data() + static_cast<size_t>(y) * width, line.size());
    EGifPutLine(gif, line.data(), width);
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  std::vector<ImageBlock> images = FindImages(writer.bytes);
  if (images.size() != 1) throw std::runtime_error("giflib wrote no image");
  SubBlocks blocks = JoinSubBlocks(writer.bytes, images[0].dataOffset);
  return {writer.bytes.begin() + static_cast<std::ptrdiff_t>(images[0].dataOffset),
          writer.bytes.begin() + static_cast<std::ptrdiff_t>(blocks.end)};
}

}  // namespace lzw_test
