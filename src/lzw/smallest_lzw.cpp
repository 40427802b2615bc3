#include "lzw/smallest_lzw.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

#include "lzw/gif_writer.h"
#include "platform/stream.h"

namespace {

constexpr int kCodes = 4096;
constexpr int kMaxCodeSize = 12;
// Every this many codes a full table's recent work is weighed.
constexpr int kDeclineWindow = 512;

// Codes packed least significant bit first.
class CodePacker {
 public:
  void Put(int code, int width) {
    bits_ |= static_cast<uint64_t>(code) << count_;
    count_ += width;
    written_ += width;
    while (count_ >= 8) {
      bytes_.push_back(static_cast<uint8_t>(bits_));
      bits_ >>= 8;
      count_ -= 8;
    }
  }
  // The last byte padded with 0 bits.
  std::vector<uint8_t>& Finish() {
    if (count_ > 0) bytes_.push_back(static_cast<uint8_t>(bits_));
    count_ = 0;
    bits_ = 0;
    return bytes_;
  }
  int64_t Written() const { return written_; }

 private:
  std::vector<uint8_t> bytes_;
  uint64_t bits_ = 0;
  int count_ = 0;
  int64_t written_ = 0;
};

}  // namespace

// For every index a row of 4096 slots, one per code: the code of that
// code's string extended by the index, or 0 (no stored code is that low).
// Emptying clears only the slots filled since, which are logged.
class TSmallestLZWEncoder::CodeTable {
 public:
  CodeTable()
      : next_(static_cast<uint16_t*>(std::calloc(size_t{256} * kCodes, sizeof(uint16_t)))),
        log_(std::make_unique<uint32_t[]>(kCodes)) {
    if (!next_) throw std::bad_alloc();
  }
  ~CodeTable() { std::free(next_); }
  CodeTable(const CodeTable&) = delete;
  CodeTable& operator=(const CodeTable&) = delete;

  void Empty() {
    for (int i = 0; i < logged_; ++i) next_[log_[i]] = 0;
    logged_ = 0;
  }
  int Find(unsigned pixel, size_t code) const { return next_[pixel * kCodes + code]; }
  void Store(unsigned pixel, size_t code, int value) {
    const uint32_t slot = static_cast<uint32_t>(pixel * kCodes + code);
    log_[logged_++] = slot;
    next_[slot] = static_cast<uint16_t>(value);
  }

 private:
  uint16_t* next_;
  std::unique_ptr<uint32_t[]> log_;
  int logged_ = 0;
};

TSmallestLZWEncoder::TSmallestLZWEncoder() : table_(std::make_unique<CodeTable>()) {}
TSmallestLZWEncoder::~TSmallestLZWEncoder() = default;

std::vector<uint8_t> TSmallestLZWEncoder::Encode(int minCodeSize, std::span<const uint8_t> pixels,
                                                 std::span<const uint8_t> alternatives, const TLZWTrial& trial,
                                                 std::vector<uint8_t>* chosen) {
  minCodeSize = std::clamp(minCodeSize, 2, 8);
  const int clear = 1 << minCodeSize;
  const int end = clear + 1;
  const bool twoWays = alternatives.size() == pixels.size() && !pixels.empty();
  CodeTable& table = *table_;
  CodePacker out;
  int codeSize = minCodeSize + 1;
  int nextFree = clear + 2;
  table.Empty();
  // No pixels: the end code alone, as the plain encoder writes it.
  if (!pixels.empty()) out.Put(clear, codeSize);
  filled_ = false;
  if (chosen) chosen->assign(pixels.size(), 0);
  const int64_t limitBits = limit_ == kNoLimit ? INT64_MAX : static_cast<int64_t>(limit_) * 8;

  // What a fresh table did, pixels per bit from the last clear until it
  // filled; a full table that does worse than that for a while is better
  // rebuilt.
  int64_t clearPixel = 0, clearBits = out.Written();
  double freshRate = 0;
  int64_t windowPixel = 0, windowBits = 0;
  int windowCodes = 0;

  auto restart = [&](size_t at) {
    out.Put(clear, codeSize);
    table.Empty();
    codeSize = minCodeSize + 1;
    nextFree = clear + 2;
    clearPixel = static_cast<int64_t>(at);
    clearBits = out.Written();
  };

  if (!pixels.empty()) {
    size_t current = twoWays && trial.alternativeFirst ? alternatives[0] : pixels[0];
    if (chosen) (*chosen)[0] = static_cast<uint8_t>(current);
    for (size_t i = 1; i < pixels.size(); ++i) {
      unsigned own = pixels[i];
      unsigned other = twoWays ? alternatives[i] : own;
      if (trial.alternativeFirst) std::swap(own, other);
      int code = table.Find(own, current);
      if (code == 0 && other != own && (code = table.Find(other, current)) != 0) own = other;
      if (chosen) (*chosen)[i] = static_cast<uint8_t>(own);
      if (code != 0) {
        current = static_cast<size_t>(code);
        continue;
      }
      out.Put(static_cast<int>(current), codeSize);
      if (out.Written() > limitBits) return {};
      const int before = nextFree;
      if (nextFree < kCodes) {
        table.Store(own, current, nextFree++);
        if (nextFree == kCodes) {
          filled_ = true;
          freshRate = static_cast<double>(static_cast<int64_t>(i) - clearPixel) /
                      static_cast<double>(std::max<int64_t>(1, out.Written() - clearBits));
          windowPixel = static_cast<int64_t>(i);
          windowBits = out.Written();
          windowCodes = 0;
        }
      } else if (trial.policy == cpWhenFull) {
        restart(i);
        current = own;
        continue;
      } else if (trial.policy == cpOnDecline && ++windowCodes == kDeclineWindow) {
        const double rate = static_cast<double>(static_cast<int64_t>(i) - windowPixel) /
                            static_cast<double>(out.Written() - windowBits);
        if (rate < freshRate) {
          restart(i);
          current = own;
          continue;
        } else {
          windowPixel = static_cast<int64_t>(i);
          windowBits = out.Written();
          windowCodes = 0;
        }
      }
      // The decoder widens its codes once it has defined the entry that
      // fills the current width, which it does on reading this code.
      if (before >= (1 << codeSize) && codeSize < kMaxCodeSize) ++codeSize;
      current = own;
    }
    out.Put(static_cast<int>(current), codeSize);
    if (nextFree < kCodes && nextFree >= (1 << codeSize) && codeSize < kMaxCodeSize) ++codeSize;
  }
  out.Put(end, codeSize);

  TMemoryStream stream;
  const uint8_t size = static_cast<uint8_t>(minCodeSize);
  stream.Write(&size, 1);
  {
    TGIFWriter writer(stream);
    const std::vector<uint8_t>& bytes = out.Finish();
    writer.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    writer.Close();
  }
  const uint8_t terminator = 0;
  stream.Write(&terminator, 1);
  return std::move(stream.Bytes());
}

std::vector<uint8_t> TSmallestLZWEncoder::EncodeSmallest(int minCodeSize, std::span<const uint8_t> pixels,
                                                         std::span<const uint8_t> alternatives) {
  const bool twoWays = alternatives.size() == pixels.size() && !pixels.empty();
  // Where a pixel may take either index: preferring the other one (which
  // usually continues a run of transparency), its own, and (as the choice
  // is greedy) not using the other at all.
  TLZWTrial best{cpWhenFull, twoWays};
  std::vector<uint8_t> smallest = Encode(minCodeSize, pixels, alternatives, best);
  bool filled = filled_;
  bool useAlternatives = twoWays;
  // A trial stops as soon as it has written more than the smallest so far.
  limit_ = smallest.size();
  auto better = [&](std::vector<uint8_t>& bytes) {
    if (bytes.empty() || bytes.size() >= smallest.size()) return false;
    smallest = std::move(bytes);
    limit_ = smallest.size();
    filled = filled_;
    return true;
  };
  if (twoWays) {
    std::vector<uint8_t> bytes = Encode(minCodeSize, pixels, alternatives, {cpWhenFull, false});
    if (better(bytes)) best = {cpWhenFull, false};
    bytes = Encode(minCodeSize, pixels, {}, {cpWhenFull, false});
    if (better(bytes)) {
      best = {cpWhenFull, false};
      useAlternatives = false;
    }
  }
  // Until the table fills, the policies do the same.
  if (filled) {
    for (TClearPolicy policy : {cpNever, cpOnDecline}) {
      std::vector<uint8_t> bytes =
          Encode(minCodeSize, pixels, useAlternatives ? alternatives : std::span<const uint8_t>{},
                 {policy, best.alternativeFirst});
      better(bytes);
    }
  }
  limit_ = kNoLimit;
  return smallest;
}
