#pragma once
// The LZW encoder and its string table.

#include <cstdint>
#include <memory>

#include "lzw/gif_encoder.h"

// The string table: an open-addressing hash of 8009 slots of 32 bits. A
// slot holds key * 4096 + code (key in the upper 20 bits, code in the lower
// 12); it is empty when its upper 20 bits are all 1. A key is a string's
// code * 256 + the pixel that extends it, so it never reaches 0xFFFFF.
class THashTable {
 public:
  static constexpr int kSlots = 8009;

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
      if (IsEmpty(entry)) return -1;
      if ((entry >> 12) == static_cast<uint32_t>(key)) return static_cast<int>(entry & 4095);
      slot = NextProbe(slot);
    }
  }

  static int HashSlot(int key) { return (key ^ (key >> 4)) % kSlots; }
  // Steps down one slot at a time (wrapping from 0 to the top), so a probe
  // visits every slot before it comes back.
  static int NextProbe(int slot) { return slot == 0 ? kSlots - 1 : slot - 1; }

 private:
  static bool IsEmpty(uint32_t entry) { return (entry >> 12) == 0xFFFFF; }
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
  int16_t currentCode_ = 0;
  int16_t nextFree_ = 0;
  THashTable* stringTable_ = nullptr;  // lives for one EncodePixels call
};
