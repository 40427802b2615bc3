#pragma once
// The LZW encoder and its string table.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#include "lzw/gif_encoder.h"

// What a clear does to a string table.
class TStringTable {
 public:
  virtual ~TStringTable() = default;
  virtual void EmptyAll() = 0;
};

// The string table of big frames: for every pixel value a row of 4096 slots, one per
// code, holding the code of that code's string extended by the pixel, or 0
// (stored codes are at least 6). A key is a string's code * 256 + the pixel
// that extends it. Following a string thus costs one load. Emptying clears
// only the slots filled since the last time, which are logged.
class THashTable final : public TStringTable {
 public:
  static constexpr int kCodes = 4096;

  // Allocates (zero pages, taken from the system as they are touched) and
  // empties; keys may hold pixels below pixelValues (1 to 256).
  explicit THashTable(int pixelValues = 256);
  void EmptyAll() override {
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
  // What the encoder's inner loop reads: the code of a string extended
  // by a pixel, or 0.
  class View {
   public:
    explicit View(const uint16_t* rows) : rows_(rows) {}
    size_t Follow(size_t code, unsigned pixel) const { return rows_[static_cast<size_t>(pixel) * kCodes + code]; }

   private:
    const uint16_t* rows_;
  };
  View Reader() const { return View(next_.get()); }

 private:
  struct FreeBlock {
    void operator()(void* block) const;
  };
  static uint32_t Slot(int key) { return static_cast<uint32_t>(key & 255) * kCodes + static_cast<uint32_t>(key >> 8); }
  std::unique_ptr<uint16_t[], FreeBlock> next_;
  std::unique_ptr<uint32_t[]> log_;
  int logged_ = 0;
};

// The string table of small frames, whose pixels would touch only a few
// slots of each page of THashTable's rows (every first touch of a page is a
// fault): 8192 slots of 4 bytes, open addressing, each slot the key in its
// high 20 bits and the code in its low 12 (0: empty; stored codes are at
// least 6), at most half of them full. Emptying clears them all.
class TSmallStringTable final : public TStringTable {
 public:
  static constexpr uint32_t kSlots = 8192;

  TSmallStringTable();
  void EmptyAll() override;
  void Store(int key, int code) {
    uint32_t slot = Hash(static_cast<uint32_t>(key));
    while (slots_[slot] != 0 && (slots_[slot] >> 12) != static_cast<uint32_t>(key)) slot = (slot + 1) & (kSlots - 1);
    slots_[slot] = (static_cast<uint32_t>(key) << 12) | static_cast<uint32_t>(code & 4095);
  }
  int Find(int key) const {
    const size_t code = Reader().Follow(static_cast<size_t>(key >> 8), static_cast<unsigned>(key & 255));
    return code != 0 ? static_cast<int>(code) : -1;
  }

  class View {
   public:
    explicit View(const uint32_t* slots) : slots_(slots) {}
    size_t Follow(size_t code, unsigned pixel) const {
      const uint32_t key = static_cast<uint32_t>(code) << 8 | pixel;
      for (uint32_t slot = Hash(key);; slot = (slot + 1) & (kSlots - 1)) {
        const uint32_t entry = slots_[slot];
        if (entry == 0) return 0;
        if ((entry >> 12) == key) return entry & 4095;
      }
    }

   private:
    const uint32_t* slots_;
  };
  View Reader() const { return View(slots_.get()); }

 private:
  static uint32_t Hash(uint32_t key) { return (key * 0x9E3779B1u) >> 19; }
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
  template <typename Table, bool kCheckColors>
  void EncodeWith(Table& table);
  // What follows sending a code whose string extended by the key's pixel
  // is new, when the next free code reaches nextEvent_: the width grows,
  // or the table is full and a clear goes out.
  template <typename Table>
  void GrowOrClear(Table& table, int key);
  void SetNextEvent() { nextEvent_ = static_cast<int16_t>(std::min<int>(codeCeiling_ + 1, 4095)); }
  // Codes are packed here rather than through the sub-block writer a byte
  // at a time: 32 bits at once into codeBytes_, handed on a few KiB at a
  // time (the sub-blocks are the same).
  void PutBits(int code, int width) {
    bits_ |= static_cast<uint64_t>(code) << held_;
    held_ += width;
    if (held_ >= 32) {
      const auto low = static_cast<uint32_t>(bits_);
      std::memcpy(codeBytes_.data() + filled_, &low, 4);
      filled_ += 4;
      bits_ >>= 32;
      held_ -= 32;
      if (filled_ >= kCodeBytes) HandOn();
    }
  }
  // Moves the whole bytes held in bits_ to codeBytes_.
  void MoveWholeBytes() {
    for (; held_ >= 8; held_ -= 8, bits_ >>= 8) codeBytes_[filled_++] = static_cast<uint8_t>(bits_);
  }
  // Writes codeBytes_ to the sub-block writer.
  void HandOn();

  static constexpr size_t kCodeBytes = 4096;
  uint64_t bits_ = 0;  // pending bits, the oldest in bit 0
  int held_ = 0;       // below 32 between codes
  size_t filled_ = 0;
  std::array<uint8_t, kCodeBytes + 8> codeBytes_{};

  int16_t currentCode_ = 0;
  int16_t nextFree_ = 0;
  int16_t nextEvent_ = 0;                // the lowest next free code that widens or clears
  TStringTable* stringTable_ = nullptr;  // lives for one EncodePixels call
};
