#include "lzw/lzw_row_decoder.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <vector>

#include "platform/raw_buffer.h"
#include "platform/stream.h"

// A reader of its own over a stream that others read and seek too: its
// position is its own, and it reads ahead in pieces rather than a
// sub-block at a time.
class TLZWRowDecoder::Window : public TStream {
 public:
  Window(TStream& source, int64_t position) : source_(source), position_(position), size_(source.Size()) {}

  int64_t Read(void* buffer, int64_t count) override {
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
      if ((position_ < start_ || position_ >= start_ + length_) && !Fill()) break;
      const int64_t n = std::min(count - done, start_ + length_ - position_);
      std::memcpy(out + done, bytes_.data() + (position_ - start_), static_cast<size_t>(n));
      done += n;
      position_ += n;
    }
    return done;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    switch (origin) {
      case soBeginning: position_ = offset; break;
      case soCurrent: position_ += offset; break;
      case soEnd: position_ = size_ + offset; break;
    }
    return position_;
  }
  int64_t Size() override { return size_; }

 private:
  static constexpr int64_t kPiece = int64_t{64} << 10;

  bool Fill() {
    source_.SetPosition(position_);
    start_ = position_;
    length_ = std::max<int64_t>(source_.Read(bytes_.data(), kPiece), 0);
    return length_ > 0;
  }

  TStream& source_;
  int64_t position_;
  int64_t size_;
  RawBuffer bytes_{static_cast<size_t>(kPiece)};
  int64_t start_ = 0;
  int64_t length_ = 0;
};

namespace {

// The pass (0 to 3) of an interlaced frame that row belongs to: rows 0, 8,
// 16, ... then 4, 12, ... then 2, 6, ... then the odd ones.
int PassOf(int row) {
  if (row % 8 == 0) return 0;
  if (row % 8 == 4) return 1;
  return row % 2 == 0 ? 2 : 3;
}

// The row of the given pass (0 to 3) that row is, and the rows the pass
// has in a frame of height rows.
int RowInPass(int row, int pass) {
  return pass == 0 ? row / 8 : pass == 1 ? (row - 4) / 8 : pass == 2 ? (row - 2) / 4 : row / 2;
}
int PassRows(int height, int pass) {
  return pass == 0 ? (height + 7) / 8 : pass == 1 ? (height + 3) / 8 : pass == 2 ? (height + 1) / 4 : height / 2;
}

}  // namespace

TLZWRowDecoder::TLZWRowDecoder(TStream& stream, int width, int height, bool interlaced, uint8_t fill,
                               const TWarningSink& warn, size_t held)
    : stream_(stream), width_(width), height_(height), fill_(fill) {
  const int minCodeSize = ReadMinCodeSize(stream, warn);
  if (minCodeSize < 0) {
    stopped_ = finished_ = true;
    return;
  }
  if (!interlaced) {
    decoder_ = std::make_unique<TLZWDecoder>(stream, minCodeSize, warn);
    stripCapacity_ =
        static_cast<int>(std::clamp<size_t>(kStripBytes / static_cast<size_t>(width), 1, static_cast<size_t>(height)));
    stripBytes_ = static_cast<size_t>(width) * static_cast<size_t>(stripCapacity_);
    strips_ = RawBuffer(2 * stripBytes_);
    return;
  }
  window_ = std::make_unique<Window>(stream, stream.Position());
  decoder_ = std::make_unique<TLZWDecoder>(*window_, minCodeSize, warn);
  // The last passes before the fourth that fit are held.
  const auto size = static_cast<size_t>(width);
  size_t bytes = 0;
  while (heldFrom_ > 0 && bytes + static_cast<size_t>(PassRows(height, heldFrom_ - 1)) * size <= held) {
    --heldFrom_;
    bytes += static_cast<size_t>(PassRows(height, heldFrom_)) * size;
  }
  for (int pass = heldFrom_ + 1; pass < 3; ++pass) {
    passOffset_[static_cast<size_t>(pass)] =
        passOffset_[static_cast<size_t>(pass - 1)] + static_cast<size_t>(PassRows(height, pass - 1)) * size;
  }
  if (bytes > 0) {
    held_ = PictureBytes(bytes);
    if (fill != 0) std::memset(held_.data(), fill, bytes);
  }
  try {
    for (int pass = 0; pass < 3 && !stopped_; ++pass) {
      const int rows = PassRows(height, pass);
      if (rows == 0) continue;
      if (pass < heldFrom_) {
        windows_[static_cast<size_t>(pass)] = std::make_unique<Window>(stream, window_->Position());
        passes_[static_cast<size_t>(pass)] =
            std::make_unique<TLZWDecoder>(*decoder_, *windows_[static_cast<size_t>(pass)], silent_);
        stopped_ = !decoder_->SkipPixels(int64_t{rows} * width);
      } else {
        uint8_t* out = held_.data() + passOffset_[static_cast<size_t>(pass)];
        for (int i = 0; i < rows && !stopped_; ++i, out += size) stopped_ = !decoder_->DeliverPixels(out, width);
      }
    }
  } catch (...) {
    Fail();
  }
}

TLZWRowDecoder::~TLZWRowDecoder() = default;

void TLZWRowDecoder::Fail() {
  const std::exception_ptr failure = std::current_exception();
  stopped_ = finished_ = true;
  decoder_->ReadPixel();  // a failure here replaces the first, as in DecodeImageData
  std::rethrow_exception(failure);
}

void TLZWRowDecoder::Deliver(uint8_t* row) {
  std::memset(row, fill_, static_cast<size_t>(width_));
  if (stopped_) return;
  try {
    stopped_ = !decoder_->DeliverPixels(row, width_);
  } catch (...) {
    Fail();
  }
}

void TLZWRowDecoder::ReadRows(uint8_t* const* rows, int count) {
  if (count <= 0) return;
  const auto size = static_cast<size_t>(width_);
  if (!decoder_) {  // no data to decode
    for (int i = 0; i < count; ++i) std::memset(rows[i], fill_, size);
    next_ += count;
    return;
  }
  if (!window_) {
    // Decoded a strip at a time into strips of its own, so that a string
    // runs on over the end of a row as in a whole buffer.
    for (int i = 0; i < count; ++i, ++next_) {
      if (next_ >= stripFirst_ + stripRows_) {
        stripFirst_ = next_;
        stripRows_ = std::min(stripCapacity_, height_ - next_);
        turn_ ^= 1;
        uint8_t* strip = strips_.data() + stripBytes_ * static_cast<size_t>(turn_);
        const auto bytes = size * static_cast<size_t>(stripRows_);
        const uint8_t* other = strips_.data() + stripBytes_ * static_cast<size_t>(turn_ ^ 1);
        decoder_->ForgetStoredStrings(other, other + stripBytes_);
        std::memset(strip, fill_, bytes);
        if (!stopped_) {
          try {
            stopped_ = !decoder_->DeliverPixels(strip, static_cast<int64_t>(bytes));
          } catch (...) {
            Fail();
          }
        }
      }
      std::memcpy(
          rows[i],
          strips_.data() + stripBytes_ * static_cast<size_t>(turn_) + size * static_cast<size_t>(next_ - stripFirst_),
          size);
    }
    return;
  }
  // Interlaced: decoded into rows of its own, two strips in turn, so that
  // strings are copied from the strip before.
  if (stripBytes_ < size * static_cast<size_t>(count)) {
    for (const std::unique_ptr<TLZWDecoder>& pass : passes_) {
      if (pass) pass->ForgetStoredStrings();
    }
    decoder_->ForgetStoredStrings();
    stripBytes_ = size * static_cast<size_t>(count);
    strips_ = RawBuffer(2 * stripBytes_);
  }
  turn_ ^= 1;
  uint8_t* const strip = strips_.data() + stripBytes_ * static_cast<size_t>(turn_);
  const uint8_t* const other = strips_.data() + stripBytes_ * static_cast<size_t>(turn_ ^ 1);
  decoder_->ForgetStoredStrings(other, other + stripBytes_);
  for (const std::unique_ptr<TLZWDecoder>& pass : passes_) {
    if (pass) pass->ForgetStoredStrings(other, other + stripBytes_);
  }
  for (int i = 0; i < count; ++i) {
    const int row = next_ + i;
    const int pass = PassOf(row);
    if (pass < 3 && pass >= heldFrom_) {
      // Held rows go out as they are.
      std::memcpy(
          rows[i],
          held_.data() + passOffset_[static_cast<size_t>(pass)] + size * static_cast<size_t>(RowInPass(row, pass)),
          size);
      continue;
    }
    uint8_t* const out = strip + size * static_cast<size_t>(i);
    if (pass == 3) {
      Deliver(out);
    } else {
      std::unique_ptr<TLZWDecoder>& decoder = passes_[static_cast<size_t>(pass)];
      std::memset(out, fill_, size);
      if (decoder && !decoder->DeliverPixels(out, width_)) decoder.reset();
    }
    std::memcpy(rows[i], out, size);
  }
  next_ += count;
}

void TLZWRowDecoder::Finish() {
  if (!finished_) {
    finished_ = true;
    decoder_->ReadPixel();
  }
  // Where reading the data in its order left it.
  if (window_) stream_.SetPosition(window_->Position());
}

void SkipImageData(TStream& stream, int width, int height, const TWarningSink& warn) {
  const int minCodeSize = ReadMinCodeSize(stream, warn);
  if (minCodeSize < 0) return;
  if (width <= 0 || height <= 0) width = height = 0;
  auto decoder = std::make_unique<TLZWDecoder>(stream, minCodeSize, warn);
  std::exception_ptr failure;
  try {
    decoder->SkipPixels(int64_t{width} * height);
  } catch (...) {
    failure = std::current_exception();
  }
  decoder->ReadPixel();
  if (failure) std::rethrow_exception(failure);
}
