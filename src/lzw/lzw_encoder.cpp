#include "lzw/lzw_encoder.h"

#include <algorithm>

#include "platform/exceptions.h"

THashTable::THashTable() : slots_(new uint32_t[kSlots]) { EmptyAll(); }

void THashTable::EmptyAll() { std::fill_n(slots_.get(), kSlots, 0xFFFFFFFFu); }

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
  THashTable table;
  stringTable_ = &table;
  EmitClear();

  currentCode_ = *cursor_++;
  if (currentCode_ >= colorLimit_) ThrowGIFError("Color not in color table");
  int current = currentCode_;
  while (AdvancePixel()) {
    int pixel = *cursor_++;
    if (pixel >= colorLimit_) {
      currentCode_ = static_cast<int16_t>(current);
      ThrowGIFError("Color not in color table");
    }
    int key = current * 256 + pixel;
    int code = table.Find(key);
    if (code >= 0) {
      current = code;
      continue;
    }
    EmitCode(current);
    current = pixel;
    if (nextFree_ < 4095) {
      // 4094 is the highest code ever stored: a clear goes out as soon as a
      // new string would need 4095.
      table.Store(key, nextFree_);
      ++nextFree_;
    } else {
      EmitClear();
    }
  }
  currentCode_ = static_cast<int16_t>(current);
  EmitCode(current);
  stringTable_ = nullptr;
}
