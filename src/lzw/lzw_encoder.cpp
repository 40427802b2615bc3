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
  PackCode(code);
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
}

void TLZWEncoder::EmitClear() {
  TGIFEncoder::EmitClear();
  stringTable_->EmptyAll();
  nextFree_ = static_cast<int16_t>(clearCodeValue_ + 2);
}

void TLZWEncoder::EncodePixels() {
  // THashTable's rows take 8 KiB a pixel value, two pages, touched first at
  // scattered codes: a frame of fewer pixels than about a thousand a pixel
  // value spends more on those faults than a hashed table spends probing.
  const int64_t pixels = static_cast<int64_t>(width_) * height_;
  if (pixels < int64_t{colorLimit_} * 1024) {
    TSmallStringTable table;
    EncodeWith(table);
  } else {
    THashTable table(colorLimit_);
    EncodeWith(table);
  }
}

template <typename Table>
void TLZWEncoder::EncodeWith(Table& table) {
  stringTable_ = &table;
  EmitClear();

  currentCode_ = *cursor_++;
  if (currentCode_ >= colorLimit_) ThrowGIFError("Color not in color table");

  // The pixels in file order, a row (interlaced) or the whole frame at a
  // time, as AdvancePixel hands them out. Only what following a known string
  // needs stays in locals; a new string goes through NewString.
  // Following a string in THashTable is one load from the pixel's row,
  // indexed by the current code as it came from the table: nothing else
  // lies on the chain from one pixel to the next.
  const unsigned colorLimit = static_cast<unsigned>(colorLimit_);
  const typename Table::View strings = table.Reader();
  size_t current = static_cast<size_t>(currentCode_);
  auto encode = [&](unsigned pixel) {
    if (pixel >= colorLimit) {
      currentCode_ = static_cast<int16_t>(current);
      ThrowGIFError("Color not in color table");
    }
    const size_t code = strings.Follow(current, pixel);
    if (code != 0) {
      current = code;
    } else {
      const int from = static_cast<int>(current);
      NewString(table, from, from * 256 + static_cast<int>(pixel));
      current = pixel;
    }
  };
  for (;;) {
    const uint8_t* p = cursor_;
    const uint8_t* const end = p + (rowRemaining_ - 1);
    while (p < end) encode(*p++);
    cursor_ = end;
    rowRemaining_ = 1;
    if (!AdvancePixel()) break;
    // The first pixel of the next row, taken as the loop above would.
    encode(*cursor_++);
  }
  currentCode_ = static_cast<int16_t>(current);
  EmitCode(static_cast<int>(current));
  stringTable_ = nullptr;
}

template <typename Table>
void TLZWEncoder::NewString(Table& table, int code, int key) {
  // EmitCode(code), with the packing of PackCode: codes never exceed the
  // current width here, so no bits need masking.
  bitAccumulator_ |= static_cast<uint32_t>(code) << bitCount_;
  bitCount_ += codeSize_;
  while (bitCount_ >= 8) {
    blockWriter_->PutByte(static_cast<uint8_t>(bitAccumulator_));
    bitAccumulator_ >>= 8;
    bitCount_ -= 8;
  }
  if (nextFree_ > codeCeiling_) {
    // The decoder adds the entry that fills the current width right after
    // this code.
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
}
