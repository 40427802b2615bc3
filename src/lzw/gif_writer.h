#pragma once
// The sub-block writer: image data goes out in data sub-blocks of at most
// 255 bytes, each behind its length byte.

#include <array>
#include <cstdint>

#include "platform/stream.h"

// A write-only stream over a target stream that it does not own. Reading,
// writing and seeking raise "Invalid stream operation"; TGIFWriter opens
// up writing.
class TGIFStream : public TStream {
 public:
  explicit TGIFStream(TStream& target) : target_(target) {}

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;

 protected:
  TStream& target_;
  // Byte 0 is reserved for the sub-block's length byte; data goes into
  // bytes 1 to 255.
  std::array<uint8_t, 256> block_{};
  int blockFill_ = 1;
};

class TGIFWriter : public TGIFStream {
 public:
  explicit TGIFWriter(TStream& target) : TGIFStream(target) {}
  // Writes the last, partial sub-block if anything is pending. Errors are
  // dropped here; callers that care call Close first.
  ~TGIFWriter() override;
  TGIFWriter(const TGIFWriter&) = delete;
  TGIFWriter& operator=(const TGIFWriter&) = delete;

  // Appends count bytes, writing every sub-block that fills; returns count.
  int64_t Write(const void* buffer, int64_t count) override;
  void PutByte(uint8_t value) {
    blockPending_ = true;
    block_[blockFill_++] = value;
    if (blockFill_ == 256) FlushBlock();
  }
  // Writes the sub-block held so far with the target's checked write.
  void FlushBlock();
  // Writes the pending partial sub-block, if any (what destruction does,
  // but with errors passed on).
  void Close() {
    if (blockPending_) FlushBlock();
  }

 private:
  bool blockPending_ = false;
};
