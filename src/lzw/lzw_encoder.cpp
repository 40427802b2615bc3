#include "lzw/lzw_encoder.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/cpus.h"
#include "platform/exceptions.h"
#include "platform/raw_buffer.h"

namespace {

// Frames of fewer pixels pack their codes on the encoding thread: the
// packing saves less than a thread costs.
constexpr int64_t kThreadPixels = int64_t{1} << 20;

// The big-frame loop goes by spans of pixels and chooses for each from the
// last ones: where at least one pixel in kNewEvery starts a new string, a
// loop without a branch on that (a mispredicted branch costs more than the
// work done for every pixel); else a loop that branches.
constexpr size_t kSpan = 1024;
constexpr size_t kNewEvery = 16;

}  // namespace

// The big-frame loop's helpers must be inlined: called, they would take
// the loop's locals out of registers for good.
#define PICCONV_INLINE __attribute__((always_inline))

// Each code goes in with its width (code | width << 12) into chunks of a
// ring; the packing thread packs them in order, as PutBits does, and
// writes the bytes to the sub-block writer. Without the thread each chunk
// is packed when it fills. After the end code the last byte is padded;
// without it (the encoding failed) only whole bytes go out, as they would
// have without the pipe.
class TLZWEncoder::CodePipe {
 public:
  // A pipe with a packing thread when one is wanted and a CPU and a thread
  // are to be had.
  static std::unique_ptr<CodePipe> Open(TGIFWriter& writer, int endCode, bool threaded) {
    auto pipe = std::make_unique<CodePipe>(writer, endCode, threaded);
    if (pipe->cpu_.Count() == 0) return pipe;
    try {
      pipe->thread_ = std::thread([raw = pipe.get()] { raw->PackAhead(); });
    } catch (const std::system_error&) {
      // Packed here then, one chunk at a time.
    }
    if (!pipe->thread_.joinable()) pipe->cpu_.Keep(0);
    return pipe;
  }
  CodePipe(TGIFWriter& writer, int endCode, bool threaded)
      : writer_(writer),
        endCode_(endCode),
        cpu_(threaded && UsableCpus() > 1 ? 1 : 0),
        codes_(kChunk * (cpu_.Count() > 0 ? kChunks : 1)),
        bytes_(kCodeBytes + 8) {
    chunkStart_ = codes_.data();
    at = chunkStart_;
    end = at + kChunk;
  }
  ~CodePipe() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard lock(lock_);
      done_ = true;
      packerWake_.notify_one();
    }
    thread_.join();
  }
  CodePipe(const CodePipe&) = delete;
  CodePipe& operator=(const CodePipe&) = delete;

  // The next code goes to at; at == end means the chunk is full.
  uint16_t* at;
  uint16_t* end;

  // Hands on the full chunk and takes a free one.
  void Next() {
    if (!thread_.joinable()) {
      Pack(chunkStart_, static_cast<size_t>(at - chunkStart_));
      at = chunkStart_;
      return;
    }
    std::unique_lock lock(lock_);
    Publish();
    encoderWaits_ = true;
    encoderWake_.wait(lock, [&] { return made_ - packed_ < kChunks || failure_; });
    encoderWaits_ = false;
    if (failure_) std::rethrow_exception(failure_);
    chunkStart_ = codes_.data() + static_cast<size_t>(made_ % kChunks) * kChunk;
    at = chunkStart_;
    end = at + kChunk;
  }
  // Packs and writes what is left.
  void Finish() {
    if (!thread_.joinable()) {
      Pack(chunkStart_, static_cast<size_t>(at - chunkStart_));
      at = chunkStart_;
      WriteTail();
      return;
    }
    {
      std::lock_guard lock(lock_);
      Publish();
      done_ = true;
      packerWake_.notify_one();
    }
    thread_.join();
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  // The packing thread, once it has caught up, sleeps until half the
  // ring is full: a wake-up costs a system call, about as much as packing
  // a thousand codes.
  static constexpr size_t kChunk = 8192;
  static constexpr int kChunks = 8;
  static constexpr int kWakeAt = kChunks / 2;

  TGIFWriter& writer_;
  const int endCode_;
  CpuLease cpu_;  // the packing thread's
  std::vector<uint16_t> codes_;
  uint16_t* chunkStart_;
  size_t counts_[kChunks] = {};
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable packerWake_;
  std::condition_variable encoderWake_;
  int made_ = 0;    // chunks handed on
  int packed_ = 0;  // chunks packed, their places free again
  bool done_ = false;
  bool packerWaits_ = false;
  bool encoderWaits_ = false;
  std::exception_ptr failure_;
  // The packing's, on whichever thread packs.
  uint64_t bits_ = 0;
  int held_ = 0;
  std::vector<uint8_t> bytes_;
  size_t filled_ = 0;
  bool ended_ = false;

  // Under lock_.
  void Publish() {
    counts_[made_ % kChunks] = static_cast<size_t>(at - chunkStart_);
    ++made_;
    at = chunkStart_;
    end = chunkStart_;
    if (packerWaits_ && made_ - packed_ >= kWakeAt) packerWake_.notify_one();
  }

  void Pack(const uint16_t* code, size_t count) {
    for (const uint16_t* const stop = code + count; code < stop; ++code) {
      bits_ |= static_cast<uint64_t>(*code & 4095) << held_;
      held_ += *code >> 12;
      if (held_ >= 32) {
        const auto low = static_cast<uint32_t>(bits_);
        std::memcpy(bytes_.data() + filled_, &low, 4);
        filled_ += 4;
        bits_ >>= 32;
        held_ -= 32;
        if (filled_ >= kCodeBytes) {
          writer_.Write(bytes_.data(), static_cast<int64_t>(filled_));
          filled_ = 0;
        }
      }
      if ((*code & 4095) == endCode_) ended_ = true;
    }
  }

  void WriteTail() {
    for (; held_ >= 8; held_ -= 8, bits_ >>= 8) bytes_[filled_++] = static_cast<uint8_t>(bits_);
    // The last byte is padded with 0 bits.
    if (ended_ && held_ > 0) bytes_[filled_++] = static_cast<uint8_t>(bits_);
    held_ = 0;
    const size_t count = filled_;
    filled_ = 0;
    if (count > 0) writer_.Write(bytes_.data(), static_cast<int64_t>(count));
  }

  void PackAhead() {
    try {
      for (int next = 0;; ++next) {
        size_t count = 0;
        {
          std::unique_lock lock(lock_);
          if (made_ <= next && !done_) {
            packerWaits_ = true;
            packerWake_.wait(lock, [&] { return made_ - next >= kWakeAt || done_; });
            packerWaits_ = false;
          }
          if (made_ <= next) break;
          count = counts_[next % kChunks];
        }
        Pack(codes_.data() + static_cast<size_t>(next % kChunks) * kChunk, count);
        {
          std::lock_guard lock(lock_);
          packed_ = next + 1;
          if (encoderWaits_) encoderWake_.notify_one();
        }
      }
      WriteTail();
    } catch (...) {
      std::lock_guard lock(lock_);
      failure_ = std::current_exception();
      encoderWake_.notify_one();
    }
  }
};

TLZWEncoder::TLZWEncoder() = default;
TLZWEncoder::~TLZWEncoder() = default;

THashTable::THashTable(int pixelValues) : log_(std::make_unique<uint32_t[]>(kCodes)) {
  const int rows = std::clamp(pixelValues, 1, 256);
  constexpr size_t kHugePage = size_t{2} << 20;
  const size_t bytes = (static_cast<size_t>(rows) * kCodes * sizeof(uint16_t) + kHugePage - 1) & ~(kHugePage - 1);
  void* block = std::aligned_alloc(kHugePage, bytes);
  if (block == nullptr) throw std::bad_alloc();
  next_.reset(static_cast<uint16_t*>(block));
  AdviseHugePages(block, bytes);
  for (int pixel = 0; pixel < rows; ++pixel) {
    std::fill_n(next_.get() + static_cast<size_t>(pixel) * kCodes, kCodes, static_cast<uint16_t>(pixel));
  }
}

void THashTable::FreeBlock::operator()(void* block) const { std::free(block); }

TSmallStringTable::TSmallStringTable() : slots_(std::make_unique<uint32_t[]>(kSlots)) {}

void TSmallStringTable::EmptyAll() { std::fill_n(slots_.get(), kSlots, 0u); }

void TLZWEncoder::Send(int code) {
  if (!pipe_) {
    PutBits(code, codeSize_);
    return;
  }
  try {
    *pipe_->at++ = static_cast<uint16_t>(code | codeSize_ << 12);
    if (pipe_->at == pipe_->end) pipe_->Next();
    if (code == endCode_) {
      pipe_->Finish();
      pipe_.reset();
    }
  } catch (...) {
    pipe_.reset();
    throw;
  }
}

void TLZWEncoder::EmitCode(int code) {
  const bool piped = pipe_ != nullptr;
  Send(code);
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
  if (code == endCode_ && !piped) {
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
  // THashTable's rows take 8 KiB a pixel value, all filled when it is
  // made: a frame of fewer pixels than about a thousand a pixel value
  // spends more on that than a hashed table spends probing.
  // Pixels are bytes: with 256 colors or more none needs checking.
  const int64_t pixels = static_cast<int64_t>(width_) * height_;
  const bool check = colorLimit_ < 256;
  try {
    if (pixels < int64_t{colorLimit_} * 1024) {
      TSmallStringTable table;
      check ? EncodeWith<TSmallStringTable, true>(table) : EncodeWith<TSmallStringTable, false>(table);
    } else {
      THashTable table(colorLimit_);
      pipe_ = CodePipe::Open(*blockWriter_, endCode_, pixels >= kThreadPixels);
      check ? EncodeBig<true>(table) : EncodeBig<false>(table);
    }
  } catch (...) {
    // The whole bytes packed so far go to the sub-block writer, as they
    // would have one by one; the bits of a partial byte are dropped.
    stringTable_ = nullptr;
    try {
      if (pipe_) {
        pipe_->Finish();
      } else {
        MoveWholeBytes();
        HandOn();
      }
    } catch (...) {
      // The first failure is the one to report.
    }
    pipe_.reset();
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
      if (nextFree < nextEvent) {
        table.StoreNew(current, pixel, nextFree);
        ++nextFree;
      } else {
        save();
        GrowOrClear(table, static_cast<int>(current) * 256 + static_cast<int>(pixel));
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

template <bool kCheckColors>
void TLZWEncoder::EncodeBig(THashTable& table) {
  stringTable_ = &table;
  EmitClear();

  currentCode_ = *cursor_++;
  if (currentCode_ >= colorLimit_) ThrowGIFError("Color not in color table");

  // As in EncodeWith, with the codes going into the pipe. The slot of a
  // string not stored holds the pixel, a code below the clear code: the
  // code to go on with is the slot's either way.
  constexpr size_t kCodes = THashTable::kCodes;
  const size_t colorLimit = static_cast<size_t>(colorLimit_);
  const size_t roots = static_cast<size_t>(clearCodeValue_);
  uint16_t* const rows = table.Rows();
  uint32_t* const log = table.Log();
  // Every string stored is logged: the log holds nextFree - firstFree
  // slots (firstFree is the clear code + 2).
  const size_t firstFree = roots + 2;
  size_t current = static_cast<size_t>(currentCode_);
  size_t nextFree = static_cast<size_t>(nextFree_);
  size_t nextEvent = static_cast<size_t>(nextEvent_);
  size_t widthBits = static_cast<size_t>(codeSize_) << 12;
  uint16_t* at = pipe_->at;
  uint16_t* atEnd = pipe_->end;
  const auto save = [&]() PICCONV_INLINE {
    pipe_->at = at;
    table.SetLogged(static_cast<int>(nextFree - firstFree));
    nextFree_ = static_cast<int16_t>(nextFree);
    currentCode_ = static_cast<int16_t>(current);
  };
  const auto load = [&]() PICCONV_INLINE {
    at = pipe_->at;
    atEnd = pipe_->end;
    nextFree = static_cast<size_t>(nextFree_);
    nextEvent = static_cast<size_t>(nextEvent_);
    widthBits = static_cast<size_t>(codeSize_) << 12;
  };
  // current's string extended by pixel is new: current goes out, then the
  // string is stored, or the width grows, or a clear goes out.
  const auto newString = [&](size_t pixel) PICCONV_INLINE {
    *at++ = static_cast<uint16_t>(current | widthBits);
    if (at == atEnd) {
      save();
      pipe_->Next();
      load();
    }
    if (nextFree < nextEvent) {
      const size_t slot = pixel * kCodes + current;
      log[nextFree - firstFree] = static_cast<uint32_t>(slot);
      rows[slot] = static_cast<uint16_t>(nextFree++);
    } else {
      save();
      GrowOrClear(table, static_cast<int>(current * 256 + pixel));
      load();
    }
  };
  const auto checkColor = [&](size_t pixel) PICCONV_INLINE {
    if constexpr (kCheckColors) {
      if (pixel >= colorLimit) {
        save();
        ThrowGIFError("Color not in color table");
      }
    }
  };

  bool branchFree = true;
  size_t seen = 0;  // pixels and new strings since the loop was chosen
  size_t started = 0;
  const uint8_t* p = cursor_;
  const uint8_t* end = p + (rowRemaining_ - 1);
  for (;;) {
    while (p < end) {
      const uint8_t* const stop = end - p > static_cast<ptrdiff_t>(kSpan) ? p + kSpan : end;
      seen += static_cast<size_t>(stop - p);
      if (branchFree) {
        // New strings counted by the codes that went in. Codes and
        // stored strings advance together, so one limit on at stands for
        // both the chunk's end and the next free code that widens or
        // clears; once there, pixels go one at a time until the next new
        // string has been dealt with.
        const uint16_t* countedFrom = at;
        const auto limitOf = [&]() PICCONV_INLINE {
          return at + std::min(static_cast<size_t>(atEnd - at), nextEvent - nextFree);
        };
        const uint16_t* limit = limitOf();
        while (p < stop) {
          if (at == limit) [[unlikely]] {
            if (at == atEnd) {
              started += static_cast<size_t>(at - countedFrom);
              save();
              pipe_->Next();
              load();
              countedFrom = at;
            }
            if (nextFree >= nextEvent) {
              const size_t pixel = *p++;
              checkColor(pixel);
              const size_t next = rows[pixel * kCodes + current];
              if (next < roots) {
                // newString may take a fresh chunk.
                started += static_cast<size_t>(at - countedFrom) + 1;
                newString(pixel);
                countedFrom = at;
              }
              current = next;
            }
            limit = limitOf();
            continue;
          }
          const size_t pixel = *p++;
          checkColor(pixel);
          uint16_t* row = rows + pixel * kCodes;
          // The row's address is made apart from the current code, so that
          // the load is the only step from one code to the next (the
          // compiler would otherwise add the code in first).
          asm("" : "+r"(row));
          const size_t next = row[current];
          // Every step done whether or not the string is new, in
          // arithmetic that the compiler cannot turn into a branch: fresh
          // is 1 for a new string (next is below roots), else 0; a slot
          // that holds a string is rewritten with its own code.
          const size_t fresh = (next - roots) >> 63;
          *at = static_cast<uint16_t>(current | widthBits);
          at += fresh;
          row[current] = static_cast<uint16_t>(next ^ ((next ^ nextFree) & (0 - fresh)));
          log[nextFree - firstFree] = static_cast<uint32_t>(pixel * kCodes + current);
          nextFree += fresh;
          current = next;
        }
        started += static_cast<size_t>(at - countedFrom);
      } else {
        while (p < stop) {
          const size_t pixel = *p++;
          checkColor(pixel);
          const size_t next = rows[pixel * kCodes + current];
          if (next >= roots) {
            current = next;
            continue;
          }
          newString(pixel);
          ++started;
          current = pixel;
        }
      }
      if (seen >= kSpan) {
        branchFree = started * kNewEvery >= seen;
        seen = 0;
        started = 0;
      }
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
