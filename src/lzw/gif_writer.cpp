#include "lzw/gif_writer.h"

#include <algorithm>
#include <cstring>

#include "platform/exceptions.h"

int64_t TGIFStream::Read(void*, int64_t) { throw Exception("Invalid stream operation"); }

int64_t TGIFStream::Write(const void*, int64_t) { throw Exception("Invalid stream operation"); }

int64_t TGIFStream::Seek(int64_t, TSeekOrigin) { throw Exception("Invalid stream operation"); }

TGIFWriter::~TGIFWriter() {
  try {
    Close();
  } catch (...) {
    // A destructor cannot report; Encode closes explicitly.
  }
}

int64_t TGIFWriter::Write(const void* buffer, int64_t count) {
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    int64_t n = std::min<int64_t>(count - done, 256 - blockFill_);
    std::memcpy(block_.data() + blockFill_, bytes + done, static_cast<size_t>(n));
    blockFill_ += static_cast<int>(n);
    done += n;
    // Pending again after every flush that leaves bytes behind it, so the
    // tail of a long write is not lost; nothing written, nothing pending
    // (an empty sub-block would end the data).
    blockPending_ = true;
    if (blockFill_ == 256) FlushBlock();
  }
  return count;
}

void TGIFWriter::FlushBlock() {
  if (blockFill_ > 0) {
    // The state is reset before writing, so a failed write is not retried
    // by the destructor.
    int fill = blockFill_;
    blockFill_ = 1;
    blockPending_ = false;
    block_[0] = static_cast<uint8_t>(fill - 1);
    target_.WriteBuffer(block_.data(), fill);
  }
}
