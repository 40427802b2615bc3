#pragma once
// An LZW coder for files meant to be small: it chooses when to clear its
// string table, and where a pixel may take either of two indexes (the
// screen shows the same color whichever it is) it takes the one that
// continues the string being matched.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// When a full table is cleared. A table that stays full goes on with
// 12-bit codes and adds no strings, which every decoder follows.
enum TClearPolicy : uint8_t {
  cpWhenFull,   // at once, as the plain encoder does
  cpNever,      // never: the strings learnt first serve to the end
  cpOnDecline,  // when the recent codes cover markedly fewer pixels than
                // they did while the table was fresh
};

struct TLZWTrial {
  TClearPolicy policy = cpWhenFull;
  // A pixel with two indexes that starts a new string takes its
  // alternative rather than its own index.
  bool alternativeFirst = false;
};

class TSmallestLZWEncoder {
 public:
  TSmallestLZWEncoder();
  ~TSmallestLZWEncoder();
  TSmallestLZWEncoder(const TSmallestLZWEncoder&) = delete;
  TSmallestLZWEncoder& operator=(const TSmallestLZWEncoder&) = delete;

  // One complete image data section (the minimum code size byte, the data
  // sub-blocks, the terminator) of the pixels in file order, not
  // interlaced. minCodeSize is 2 to 8; every index is below 2^minCodeSize.
  // alternatives is empty, or holds for each pixel another index the pixel
  // may take (its own index where it has none). The indexes chosen are
  // written to chosen when it is not null (one per pixel).
  std::vector<uint8_t> Encode(int minCodeSize, std::span<const uint8_t> pixels, std::span<const uint8_t> alternatives,
                              const TLZWTrial& trial, std::vector<uint8_t>* chosen = nullptr);
  // The smallest of the trials worth making; never larger than the
  // smallest without alternatives.
  std::vector<uint8_t> EncodeSmallest(int minCodeSize, std::span<const uint8_t> pixels,
                                      std::span<const uint8_t> alternatives);

 private:
  class CodeTable;
  std::unique_ptr<CodeTable> table_;
  bool filled_ = false;  // the last Encode filled its table
  // Encode gives up (returns nothing) once its codes pass this many bytes.
  static constexpr size_t kNoLimit = SIZE_MAX;
  size_t limit_ = kNoLimit;
};
