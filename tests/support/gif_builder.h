#pragma once
// Builds GIF streams block by block for tests to load or to mutate. Every
// call appends bytes exactly as named; nothing is checked, so a test can
// just as well build a broken stream.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace testing_support {

// count entries of red, green, blue: entry i is (i, 255 - i, i / 2).
std::vector<uint8_t> TestColorTable(int count);

// A color table's bytes (red, green, blue) of colors written as 0xRRGGBB.
std::vector<uint8_t> Colors(std::initializer_list<uint32_t> rgb);

// Image data that any decoder reads as pixels: the minimum code size
// byte, sub-blocks of codes, the terminator. Every pixel is one code and a
// clear code comes before the code width would grow. minCodeSize 2 to 8,
// every pixel below 2^minCodeSize.
std::vector<uint8_t> PlainImageData(int minCodeSize, const std::vector<uint8_t>& pixels);

// The bytes as sub-blocks of at most 255 bytes, then the terminator.
std::vector<uint8_t> SubBlocks(const std::vector<uint8_t>& bytes);

class GifBuilder {
 public:
  // "GIF" + version, the logical screen descriptor, and a global table of
  // table.size() / 3 entries (a power of two from 2 to 256) when not empty.
  GifBuilder& Header(uint16_t width, uint16_t height, const std::vector<uint8_t>& table = {}, uint8_t background = 0,
                     uint8_t aspect = 0, const std::string& version = "89a");
  GifBuilder& GraphicControl(uint8_t flags, uint16_t delay, uint8_t transparentIndex);
  // Each string is one sub-block (at most 255 bytes).
  GifBuilder& Comment(const std::vector<std::string>& subBlocks);
  // An application extension with an 11-byte identifier and raw sub-blocks.
  GifBuilder& Application(const std::string& id, const std::vector<std::vector<uint8_t>>& subBlocks);
  // "NETSCAPE2.0" with its loop sub-block.
  GifBuilder& Loop(uint16_t count);
  // A whole image: descriptor, local table (when not empty) and plain image
  // data of the pixels. interlaced sets the flag; the pixels are then given
  // in the order they lie in the file.
  GifBuilder& Image(uint16_t left, uint16_t top, uint16_t width, uint16_t height, const std::vector<uint8_t>& pixels,
                    const std::vector<uint8_t>& localTable = {}, bool interlaced = false, int minCodeSize = 0);
  // The ten descriptor bytes only.
  GifBuilder& Descriptor(uint16_t left, uint16_t top, uint16_t width, uint16_t height, uint8_t flags);
  GifBuilder& Raw(std::initializer_list<uint8_t> bytes);
  GifBuilder& Raw(const std::vector<uint8_t>& bytes);
  GifBuilder& Trailer();

  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  size_t Size() const { return bytes_.size(); }

 private:
  void Put16(uint16_t value);
  std::vector<uint8_t> bytes_;
};

}  // namespace testing_support
