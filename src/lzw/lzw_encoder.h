#pragma once
// The LZW encoder and its string table.

#include <cstdint>
#include <memory>

#include "lzw/gif_encoder.h"

// The string table: for every pixel value a row of 4096 slots, one per
// code, holding the code of that code's string extended by the pixel, or 0
// (stored codes are at least 6). A key is a string's code * 256 + the pixel
// that extends it. Following a string thus costs one load. Emptying clears
// only the slots filled since the last time, which are logged.
class THashTable {
 public:
  static constexpr int kCodes = 4096;

  // Allocates (zero pages, taken from the system as they are touched) and
  // empties; keys may hold pixels below pixelValues (1 to 256).
  explicit THashTable(int pixelValues = 256);
  void EmptyAll() {
    for (int i = 0; i < logged_; ++i) next_[log_[i]] = 0;
    logged_ = 0;
  }
  void Store(int key, int code) {
    uint32_t slot = Slot(key);
    if (next_[slot] == 0 && logged_ < kCodes) log_[logged_++] = slot;
    next_[slot] = static_cast<uint16_t>(code & 4095);
  }
  // The code stored for key, or -1.
  int Find(int key) const {
    int code = next_[Slot(key)];
    return code != 0 ? code : -1;
  }
  // The row of a pixel value, indexed by code, for the encoder's inner loop.
  const uint16_t* Row(int pixel) const { return next_.get() + static_cast<size_t>(pixel) * kCodes; }

 private:
  struct FreeBlock {
    void operator()(void* block) const;
  };
  static uint32_t Slot(int key) { return static_cast<uint32_t>(key & 255) * kCodes + static_cast<uint32_t>(key >> 8); }
  std::unique_ptr<uint16_t[], FreeBlock> next_;
  std::unique_ptr<uint32_t[]> log_;
  int logged_ = 0;
};

class TLZWEncoder final : public TGIFEncoder {
 protected:
  // Packs the code, then resets the width after a clear or widens it once
  // the decoder will have filled the current width.
  void EmitCode(int code) override;
  void EmitClear() override;
  void EncodePixels() override;

 private:
  // Sends code, whose string extended by the key's pixel is new, and stores
  // that string under key (or clears when the table is full).
  void NewString(int code, int key);

  int16_t currentCode_ = 0;
  int16_t nextFree_ = 0;
  THashTable* stringTable_ = nullptr;  // lives for one EncodePixels call
};
