#include "lzw/lzw_encoder.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "platform/exceptions.h"

THashTable::THashTable(int pixelValues)
    : next_(static_cast<uint16_t*>(
          std::calloc(static_cast<size_t>(std::clamp(pixelValues, 1, 256)) * kCodes, sizeof(uint16_t)))),
      log_(std::make_unique<uint32_t[]>(kCodes)) {
  if (!next_) throw std::bad_alloc();
}

void THashTable::FreeBlock::operator()(void* block) const { std::free(block); }

TSmallStringTable::TSmallStringTable() : slots_(std::make_unique<uint32_t[]>(kSlots)) {}

void TSmallStringTable::EmptyAll() { std::fill_n(slots_.get(), kSlots, 0u); }

void TLZWEncoder::EmitCode(int code) {
  PutBits(code, codeSize_);
  if (clearPending_) {
    codeSize_ = startCodeSize_;
    codeCeiling_ = static_cast<int16_t>((1 << codeSize_) - 1);
    clearPending_ = false;
  } else if (nextFree_ > codeCeiling_) {
    // The decoder adds the entry that fills the current width right after
    // this code.
    ++codeSize_;
    codeCeiling_ = static_cast<int16_t>(codeSize_ == 12 ? 4096 : (1 << codeSize_) - 1);
  }
  SetNextEvent();
  if (code == endCode_) {
    // The last byte is padded with 0 bits.
    MoveWholeBytes();
    if (held_ > 0) codeBytes_[filled_++] = static_cast<uint8_t>(bits_);
    bits_ = 0;
    held_ = 0;
    HandOn();
  }
}

void TLZWEncoder::HandOn() {
  const size_t count = filled_;
  filled_ = 0;
  if (count > 0) blockWriter_->Write(codeBytes_.data(), static_cast<int64_t>(count));
}

void TLZWEncoder::EmitClear() {
  TGIFEncoder::EmitClear();
  stringTable_->EmptyAll();
  nextFree_ = static_cast<int16_t>(clearCodeValue_ + 2);
  SetNextEvent();
}

void TLZWEncoder::EncodePixels() {
  // THashTable's rows take 8 KiB a pixel value, two pages, touched first at
  // scattered codes: a frame of fewer pixels than about a thousand a pixel
  // value spends more on those faults than a hashed table spends probing.
  // Pixels are bytes: with 256 colors or more none needs checking.
  const int64_t pixels = static_cast<int64_t>(width_) * height_;
  const bool check = colorLimit_ < 256;
  try {
    if (pixels < int64_t{colorLimit_} * 1024) {
      TSmallStringTable table;
      check ? EncodeWith<TSmallStringTable, true>(table) : EncodeWith<TSmallStringTable, false>(table);
    } else {
      THashTable table(colorLimit_);
      check ? EncodeWith<THashTable, true>(table) : EncodeWith<THashTable, false>(table);
    }
  } catch (...) {
    // The whole bytes packed so far go to the sub-block writer, as they
    // would have one by one; the bits of a partial byte are dropped.
    stringTable_ = nullptr;
    try {
      MoveWholeBytes();
      HandOn();
    } catch (...) {
      // The first failure is the one to report.
    }
    bits_ = 0;
    held_ = 0;
    filled_ = 0;
    throw;
  }
}

template <typename Table, bool kCheckColors>
void TLZWEncoder::EncodeWith(Table& table) {
  stringTable_ = &table;
  EmitClear();

  currentCode_ = *cursor_++;
  if (currentCode_ >= colorLimit_) ThrowGIFError("Color not in color table");

  // The pixels in file order, a row (interlaced) or the whole frame at a
  // time, as AdvancePixel hands them out. What following a string and
  // sending a code need stays in locals, written back to the members
  // around whatever else may use them; widening and clearing go through
  // GrowOrClear.
  // Following a string in THashTable is one load from the pixel's row,
  // indexed by the current code as it came from the table: nothing else
  // lies on the chain from one pixel to the next.
  const unsigned colorLimit = static_cast<unsigned>(colorLimit_);
  const typename Table::View strings = table.Reader();
  uint8_t* const out = codeBytes_.data();
  size_t current = static_cast<size_t>(currentCode_);
  uint64_t bits = bits_;
  int held = held_;
  size_t filled = filled_;
  int width = codeSize_;
  int nextFree = nextFree_;
  int nextEvent = nextEvent_;
  const auto save = [&] {
    bits_ = bits;
    held_ = held;
    filled_ = filled;
    nextFree_ = static_cast<int16_t>(nextFree);
    currentCode_ = static_cast<int16_t>(current);
  };
  const auto load = [&] {
    bits = bits_;
    held = held_;
    filled = filled_;
    width = codeSize_;
    nextFree = nextFree_;
    nextEvent = nextEvent_;
  };
  // After a new row the loop goes over all of its pixels, the first one
  // included; the first row's first pixel is taken already.
  const uint8_t* p = cursor_;
  const uint8_t* end = p + (rowRemaining_ - 1);
  for (;;) {
    while (p < end) {
      const unsigned pixel = *p++;
      if constexpr (kCheckColors) {
        if (pixel >= colorLimit) {
          save();
          ThrowGIFError("Color not in color table");
        }
      }
      const size_t code = strings.Follow(current, pixel);
      if (code != 0) {
        current = code;
        continue;
      }
      // The string of current extended by pixel is new: current goes out
      // (never wider than width, so no bits need masking).
      bits |= static_cast<uint64_t>(current) << held;
      held += width;
      if (held >= 32) {
        const auto low = static_cast<uint32_t>(bits);
        std::memcpy(out + filled, &low, 4);
        filled += 4;
        bits >>= 32;
        held -= 32;
        if (filled >= kCodeBytes) {
          save();
          HandOn();
          filled = 0;
        }
      }
      const int key = static_cast<int>(current) * 256 + static_cast<int>(pixel);
      if (nextFree < nextEvent) {
        table.Store(key, nextFree);
        ++nextFree;
      } else {
        save();
        GrowOrClear(table, key);
        load();
      }
      current = pixel;
    }
    cursor_ = end;
    rowRemaining_ = 1;
    save();
    if (!AdvancePixel()) break;
    p = cursor_;
    end = p + rowRemaining_;
  }
  EmitCode(static_cast<int>(current));
  stringTable_ = nullptr;
}

template <typename Table>
void TLZWEncoder::GrowOrClear(Table& table, int key) {
  if (nextFree_ > codeCeiling_) {
    // The decoder adds the entry that fills the current width right after
    // the code just sent.
    ++codeSize_;
    codeCeiling_ = static_cast<int16_t>(codeSize_ == 12 ? 4096 : (1 << codeSize_) - 1);
  }
  if (nextFree_ < 4095) {
    // 4094 is the highest code ever stored: a clear goes out as soon as a
    // new string would need 4095.
    table.Store(key, nextFree_);
    ++nextFree_;
  } else {
    EmitClear();
  }
  SetNextEvent();
}
