#pragma once
// The LZW encoder and its string table.

#include <array>
#include <cstdint>
#include <memory>

#include "lzw/gif_encoder.h"

// The string table: an open-addressing hash of 32-bit slots. A slot holds
// key * 4096 + code (key in the upper 20 bits, code in the lower 12); it is
// empty when its upper 20 bits are all 1. A key is a string's code * 256 +
// the pixel that extends it, so it never reaches 0xFFFFF. At most 4089
// strings are stored between two clears, so the table stays half empty.
class THashTable {
 public:
  static constexpr int kSlots = 16384;
  // 14 bits of the golden-ratio product of each pixel value; a code (below
  // 4096) xored with one stays below kSlots.
  static constexpr auto kPixelScramble = [] {
    std::array<uint16_t, 256> table{};
    for (uint32_t p = 0; p < 256; ++p) table[p] = static_cast<uint16_t>(((p + 1) * 0x9E3779B1u) >> 18);
    return table;
  }();

  THashTable();  // allocates and empties
  void EmptyAll();
  void Store(int key, int code) {
    int slot = HashSlot(key);
    while (!IsEmpty(slots_[slot])) slot = NextProbe(slot);
    slots_[slot] = static_cast<uint32_t>(key) << 12 | static_cast<uint32_t>(code & 4095);
  }
  // The code stored for key, or -1.
  int Find(int key) const {
    int slot = HashSlot(key);
    for (;;) {
      uint32_t entry = slots_[slot];
      if ((entry >> 12) == static_cast<uint32_t>(key)) return static_cast<int>(entry & 4095);
      if (IsEmpty(entry)) return -1;
      slot = NextProbe(slot);
    }
  }

  // The code xored with a fixed scramble of the pixel: one operation on
  // the code, so following a string costs little more than a load.
  static int HashSlot(int key) { return HashSlot(key >> 8, key & 255); }
  static int HashSlot(int code, int pixel) { return code ^ kPixelScramble[pixel]; }
  // Jumps by an odd step, so a probe visits every slot before it comes
  // back, and neighbouring first slots do not share their probes.
  static int NextProbe(int slot) { return (slot + 0x9E5) & (kSlots - 1); }

  // The slots themselves, for the encoder's inner loop.
  uint32_t* Slots() { return slots_.get(); }
  static bool IsEmpty(uint32_t entry) { return (entry >> 12) == 0xFFFFF; }

 private:
  std::unique_ptr<uint32_t[]> slots_;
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
  // that string under key in freeSlot (or clears when the table is full).
  void NewString(int code, int key, int freeSlot);

  int16_t currentCode_ = 0;
  int16_t nextFree_ = 0;
  THashTable* stringTable_ = nullptr;  // lives for one EncodePixels call
};
