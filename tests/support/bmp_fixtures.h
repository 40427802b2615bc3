#pragma once
// Small BMP files built in memory for tests.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace testing_support {

// An uncompressed Windows BMP (40-byte header) of width x height at 24 bits
// per pixel; pixel (x, y) has the color colors[y * width + x] as 0xRRGGBB.
std::vector<uint8_t> MakeBmp24(int width, int height, const std::vector<uint32_t>& colors);

// An 8-bit BMP with the given table (0xRRGGBB entries) and indexes, top row first.
std::vector<uint8_t> MakeBmp8(int width, int height, const std::vector<uint32_t>& table,
                              const std::vector<uint8_t>& indexes);

// Every pixel of a BMP file as the platform bitmap reads it, 0xRRGGBB, top
// row first.
std::vector<uint32_t> PictureFileColors(const std::filesystem::path& file);

}  // namespace testing_support
