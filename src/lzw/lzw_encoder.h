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

// The string table of big frames: for every pixel value a row of 4096
// slots, one per code, holding the code of that code's string extended by
// the pixel or, while that string is not stored, the pixel itself. A key is
// a string's code * 256 + the pixel that extends it; stored codes are at
// least pixelValues (an encoder stores codes from its clear code + 2 on).
// Either way a slot holds the code that encoding goes on with (the pixel
// starts a new string), so following a string is one load and nothing
// waits on whether it was stored. Emptying restores only the slots filled
// since the last time, which are logged.
class THashTable final : public TStringTable {
 public:
  static constexpr int kCodes = 4096;

  // Allocates and empties the rows of pixels below pixelValues (1 to 256),
  // which keys may hold. Emptying writes every slot: the rows lie in one
  // block of huge pages where the system offers them (one fault instead of
  // up to 512).
  explicit THashTable(int pixelValues = 256);
  void EmptyAll() override {
    for (int i = 0; i < logged_; ++i) next_[log_[i]] = static_cast<uint16_t>(log_[i] / kCodes);
    logged_ = 0;
  }
  void Store(int key, int code) {
    uint32_t slot = Slot(key);
    if (next_[slot] == (key & 255) && logged_ < kCodes) log_[logged_++] = slot;
    next_[slot] = static_cast<uint16_t>(code & 4095);
  }
  // The code stored for key, or -1.
  int Find(int key) const {
    int code = next_[Slot(key)];
    return code != (key & 255) ? code : -1;
  }

  // The encoder's inner loop works on the rows (pixel * kCodes + code) and
  // the log of filled slots itself, which has room for one entry more
  // than a table of strings needs.
  uint16_t* Rows() const { return next_.get(); }
  uint32_t* Log() const { return log_.get(); }
  int Logged() const { return logged_; }
  void SetLogged(int logged) { logged_ = logged; }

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
  void StoreNew(size_t code, unsigned pixel, int value) { Store(static_cast<int>(code << 8 | pixel), value); }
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
 public:
  TLZWEncoder();
  ~TLZWEncoder() override;
  TLZWEncoder(const TLZWEncoder&) = delete;
  TLZWEncoder& operator=(const TLZWEncoder&) = delete;

 protected:
  // Packs the code, then resets the width after a clear or widens it once
  // the decoder will have filled the current width.
  void EmitCode(int code) override;
  void EmitClear() override;
  void EncodePixels() override;

 private:
  // Small frames: codes packed as they go.
  template <typename Table, bool kCheckColors>
  void EncodeWith(Table& table);
  // Big frames: codes with their widths through pipe_.
  template <bool kCheckColors>
  void EncodeBig(THashTable& table);
  // What follows sending a code whose string extended by the key's pixel
  // is new, when the next free code reaches nextEvent_: the width grows,
  // or the table is full and a clear goes out.
  template <typename Table>
  void GrowOrClear(Table& table, int key);
  void SetNextEvent() { nextEvent_ = static_cast<int16_t>(std::min<int>(codeCeiling_ + 1, 4095)); }
  // Sends code at the current width: packed here, or into the pipe.
  void Send(int code);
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

  // Codes, each with its width, packed and written a chunk at a time: on
  // a thread of their own when a CPU is to be had (the sub-block writer is
  // then its until the end code), else as each chunk fills.
  class CodePipe;
  std::unique_ptr<CodePipe> pipe_;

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
