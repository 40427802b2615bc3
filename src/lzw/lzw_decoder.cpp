#include "lzw/lzw_decoder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>

#include "lzw/gif_stream.h"
#include "platform/exceptions.h"
#include "platform/stream.h"

static_assert(std::endian::native == std::endian::little,
              "codes are loaded and packed strings stored as little-endian words");

namespace {

// Passes over data sub-blocks up to and including the terminator (or the
// end of the stream).
void SkipSubBlocks(TStream& stream) {
  for (;;) {
    int length = ReadOneByte(stream);
    if (length <= 0) return;
    stream.Seek(length, soCurrent);
  }
}

// length bytes, from Word-sized to twice that, as two words that may
// overlap: the first at the start, the second ending at the end.
template <class Word>
inline void CopyTwoWords(uint8_t* dst, const uint8_t* src, int length) {
  Word a, b;
  std::memcpy(&a, src, sizeof a);
  std::memcpy(&b, src + length - static_cast<int>(sizeof b), sizeof b);
  std::memcpy(dst, &a, sizeof a);
  std::memcpy(dst + length - static_cast<int>(sizeof b), &b, sizeof b);
}

// Copies length bytes of a string stored earlier to dst; the two ranges do
// not overlap. Exact widths: bytes past the string keep their fill value.
inline void CopyString(uint8_t* dst, const uint8_t* src, int length) {
  if (length >= 8) {
    if (length <= 16) {
      CopyTwoWords<uint64_t>(dst, src, length);
    } else {
      std::memcpy(dst, src, static_cast<size_t>(length));
    }
  } else if (length >= 4) {
    CopyTwoWords<uint32_t>(dst, src, length);
  } else if (length >= 2) {
    CopyTwoWords<uint16_t>(dst, src, length);
  } else {
    *dst = *src;
  }
}

// The packed form of a string of length pixels with pixel appended, or 0
// when the longer string no longer fits one word.
inline uint64_t Extend(uint64_t string, int length, int pixel) {
  return length < TLZWDecoder::kPackedLength ? string | uint64_t{static_cast<uint8_t>(pixel)} << (8 * length) : 0;
}

}  // namespace

TLZWDecoder::TLZWDecoder(TStream& stream, int minCodeSize, const TWarningSink& warn)
    : stream_(&stream),
      warn_(&warn),
      minCodeSize_(minCodeSize),
      clearCode_(1 << minCodeSize),
      endCode_(clearCode_ + 1),
      codeSize_(minCodeSize + 1),
      codeLimit_(2 * clearCode_),
      freeCode_(clearCode_ + 2),
      streamSize_(stream.Size()) {}

TLZWDecoder::TLZWDecoder(const TLZWDecoder& state, TStream& stream, const TWarningSink& warn) : TLZWDecoder(state) {
  stream_ = &stream;
  warn_ = &warn;
  ForgetStoredStrings();
}

void TLZWDecoder::ForgetStoredStrings(const uint8_t* keepBegin, const uint8_t* keepEnd) {
  const auto kept = [&](const uint8_t* start, int length) {
    return start != nullptr && std::less_equal<>()(keepBegin, start) && std::less_equal<>()(start + length, keepEnd);
  };
  // Entries from freeCode_ on are given their place when they are defined.
  for (int code = clearCode_ + 2; code < freeCode_; ++code) {
    if (!kept(start_[code], length_[code])) start_[code] = nullptr;
  }
  if (!kept(prevStart_, static_cast<int>(prevEnd_ - prevStart_))) prevStart_ = prevEnd_ = nullptr;
}

void TLZWDecoder::Warn(const char* message) const {
  if (*warn_) (*warn_)(message);
}

bool TLZWDecoder::Refill() {
  if (dataEnded_) {
    // A partial code left after the terminator is dropped silently.
    if (bitPos_ >= bitEnd_) Warn("Decoder bit buffer under-run");
    return false;
  }
  // Fewer than 16 bits are unread here, so the last two bytes hold them all.
  bitBuffer_[0] = bitBuffer_[bufferBytes_ - 2];
  bitBuffer_[1] = bitBuffer_[bufferBytes_ - 1];
  int length = ReadOneByte(*stream_);
  if (length < 0) return false;
  if (length > 0) {
    int64_t remaining = streamSize_ - stream_->Position();
    if (remaining < length) {
      Warn("Premature end of data");
      length = static_cast<int>(std::max<int64_t>(remaining, 0));
    }
    if (length > 0) ReadExactly(*stream_, bitBuffer_.data() + 2, length);
  } else {
    // The terminator: bytes 2 onward keep what the previous sub-block left.
    dataEnded_ = true;
  }
  bufferBytes_ = length + 2;
  bitPos_ = bitPos_ - bitEnd_ + 16;
  bitEnd_ = 8 * (length + 2);
  return true;
}

int TLZWDecoder::ReadCode(int width) {
  if (startPending_) [[unlikely]] {
    // Decoding always begins as if a clear code had been read.
    startPending_ = false;
    return clearCode_;
  }
  // A code that would end exactly at the last bit already brings in the
  // next sub-block.
  if (bitPos_ + width >= bitEnd_) {
    if (!Refill()) return kNoData;
    // A sub-block too short to finish the code (a 1-byte sub-block under a
    // wide code): its bits are carried over and the next one supplies the rest.
    while (!dataEnded_ && bitPos_ + width > bitEnd_) {
      if (!Refill()) return kNoData;
    }
  }
  const uint8_t* p = bitBuffer_.data() + (bitPos_ >> 3);
  uint32_t bits = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16;
  int code = static_cast<int>((bits >> (bitPos_ & 7)) & ((1u << width) - 1));
  bitPos_ += width;
  return code;
}

void TLZWDecoder::ResetTable() {
  if (!tableReady_) {
    for (int i = 0; i < clearCode_; ++i) {
      prefix_[i] = 0;
      suffix_[i] = static_cast<uint16_t>(i);
      length_[i] = 1;
      packed_[i] = static_cast<uint8_t>(i);
      first_[i] = static_cast<uint16_t>(i);
    }
    std::fill(prefix_.begin() + clearCode_, prefix_.end(), 0);
    std::fill(suffix_.begin() + clearCode_, suffix_.end(), 0);
    std::fill(length_.begin() + clearCode_, length_.end(), 0);
    // The clear and end entries expand through entry 0 to two pixels of 0.
    length_[clearCode_] = 2;
    length_[endCode_] = 2;
    packed_[clearCode_] = 0;
    packed_[endCode_] = 0;
    first_[clearCode_] = 0;
    first_[endCode_] = 0;
    tableReady_ = true;
  } else {
    // Only the entries defined since the last clear differ from that state.
    const int first = clearCode_ + 2;
    std::fill(prefix_.begin() + first, prefix_.begin() + freeCode_, 0);
    std::fill(suffix_.begin() + first, suffix_.begin() + freeCode_, 0);
    std::fill(length_.begin() + first, length_.begin() + freeCode_, 0);
  }
  codeSize_ = minCodeSize_ + 1;
  codeLimit_ = 2 * clearCode_;
  freeCode_ = clearCode_ + 2;
  stackTop_ = 0;
}

void TLZWDecoder::AddEntry(int& freeCode, int& codeLimit, int& codeSize, int oldCode, int firstPixel,
                           const uint8_t* start) {
  if (freeCode >= kTableSize) return;
  start_[freeCode] = start;
  prefix_[freeCode] = static_cast<uint16_t>(oldCode);
  suffix_[freeCode] = static_cast<uint16_t>(firstPixel);
  const int oldLength = length_[oldCode];
  length_[freeCode] = oldCode < freeCode && oldLength != 0 ? static_cast<uint16_t>(oldLength + 1) : 0;
  packed_[freeCode] = Extend(packed_[oldCode], oldLength, firstPixel);
  ++freeCode;
  if (freeCode >= codeLimit && codeLimit < kTableSize) {
    codeLimit *= 2;
    ++codeSize;
  }
}

int TLZWDecoder::WalkString(uint8_t* out, int code, int length) const {
  uint8_t* p = out + length - 1;
  while (code >= clearCode_) {
    *p-- = static_cast<uint8_t>(suffix_[code]);
    code = prefix_[code];
  }
  *p = static_cast<uint8_t>(suffix_[code]);
  return suffix_[code];
}

void TLZWDecoder::Push(int value) {
  // Without a cycle a string fits in half the stack; a longer one can only
  // come from entries that refer to each other.
  if (stackTop_ == kStackSize) ThrowGIFError("Circular decoder table entry");
  stack_[stackTop_++] = static_cast<uint16_t>(value);
}

int TLZWDecoder::Step(uint8_t* out, int64_t room) {
  int code = ReadCode(codeSize_);
  if (code == kNoData) return kNoData;

  if (code == clearCode_) {
    ResetTable();
    int first;
    do {  // clear codes in a row act as one
      first = ReadCode(codeSize_);
      firstPixel_ = first;
      oldCode_ = first;
    } while (first == clearCode_);
    if (first == kNoData) return kNoData;
    // The first code after a clear is a pixel value as it stands, whatever
    // its value.
    if (room > 0) {
      *out = static_cast<uint8_t>(first);
      // A value past the roots is stored as it stands, not as its string.
      prevStart_ = first < clearCode_ ? out : nullptr;
      prevEnd_ = out + 1;
      return 1;
    }
    prevStart_ = nullptr;
    Push(first);
    return 0;
  }

  if (code == endCode_) {
    if (!dataEnded_) SkipSubBlocks(*stream_);
    endSeen_ = true;
    return kEndCode;
  }

  if (oldCode_ == kNoData) return kNoData;  // only after a stop; nothing to build on
  const int inCode = code;
  // The code about to be defined (or a larger one): the previous string and
  // its own first pixel.
  const bool undefined = code >= freeCode_;
  const int tail = firstPixel_;
  if (undefined) code = oldCode_;

  const int length = length_[code];
  const int total = length + (undefined ? 1 : 0);
  if (length != 0 && total <= room) {
    if (undefined) out[length] = static_cast<uint8_t>(tail);
    firstPixel_ = WalkString(out, code, length);
    // The new entry's string starts with the previous one, if that lies
    // just before this one; pixel values wider than a byte cannot be read
    // back from the pixels.
    AddEntry(freeCode_, codeLimit_, codeSize_, oldCode_, firstPixel_,
             prevEnd_ == out && clearCode_ <= 256 ? prevStart_ : nullptr);
    prevStart_ = !undefined || tail == firstPixel_ ? out : nullptr;
    prevEnd_ = out + total;
    oldCode_ = inCode;
    return total;
  }

  // The string goes on the stack, last pixel first: copied from where it
  // is stored, if it is (known strings have no cycles and fit the empty
  // stack), else walked.
  uint64_t packed = 0;
  const uint8_t* stored = nullptr;
  if (length != 0 && clearCode_ <= 256) {
    if (length <= kPackedLength) {
      packed = packed_[code];
      stored = reinterpret_cast<const uint8_t*>(&packed);
    } else {
      stored = start_[code];
    }
  }
  if (undefined) Push(tail);
  if (stored != nullptr) {
    for (int i = length - 1; i >= 0; --i) stack_[stackTop_++] = stored[i];
    firstPixel_ = stored[0];
  } else {
    while (code >= clearCode_) {
      Push(suffix_[code]);
      if (prefix_[code] == code) ThrowGIFError("Circular decoder table entry");
      code = prefix_[code];
    }
    firstPixel_ = suffix_[code];
    Push(firstPixel_);
  }
  AddEntry(freeCode_, codeLimit_, codeSize_, oldCode_, firstPixel_, nullptr);
  prevStart_ = nullptr;
  oldCode_ = inCode;
  return 0;
}

int64_t TLZWDecoder::FastRun(uint8_t* out, int64_t count) {
  // Pixel values wider than a byte cannot be read back from the pixels or
  // kept in the packed strings: Step decodes those frames code by code.
  if (startPending_ || oldCode_ == kNoData || clearCode_ > 256 || count <= 0) return 0;
  // The state lives in locals here: the pixel stores may alias anything, so
  // members would be reloaded after each of them.
  const uint8_t* const buffer = bitBuffer_.data();
  const uint16_t* const lengths = length_.data();
  const uint64_t* const packed = packed_.data();
  const uint8_t* const* const starts = start_.data();
  const int clearCode = clearCode_;
  const int bitEnd = bitEnd_;
  int bitPos = bitPos_;
  int codeSize = codeSize_;
  int codeLimit = codeLimit_;
  int freeCode = freeCode_;
  int oldCode = oldCode_;
  int firstPixel = firstPixel_;
  uint8_t* p = out;
  uint8_t* const end = out + count;
  // Short strings are stored as all eight bytes of their packed form; the
  // bytes past a string are overwritten by the strings that follow, and
  // those left over when the run stops get the fill value back. Nothing at
  // or past p has been written yet, so the last byte still holds it.
  const uint8_t fill = end[-1];
  // Where the previous code's string was stored, null if not whole.
  const uint8_t* prevStart = prevEnd_ == out ? prevStart_ : nullptr;

  while (bitPos + codeSize < bitEnd) {
    uint32_t bits;
    std::memcpy(&bits, buffer + (bitPos >> 3), sizeof bits);
    int code = static_cast<int>((bits >> (bitPos & 7)) & ((1u << codeSize) - 1));
    int length;
    uint8_t* const here = p;
    // False when the pixels stored differ from the code's string: damaged
    // data can leave a last pixel that is not the previous string's first.
    bool whole = true;
    const int64_t room = end - p;
    if (code < freeCode && static_cast<unsigned>(code - clearCode) >= 2 && (length = lengths[code]) != 0 &&
        length <= room) {
      if (length <= kPackedLength && room >= kPackedLength) {
        const uint64_t string = packed[code];
        std::memcpy(p, &string, sizeof string);
        firstPixel = static_cast<uint8_t>(string);
      } else if (const uint8_t* src = starts[code]; src != nullptr && length > kPackedLength) {
        CopyString(p, src, length);
        firstPixel = src[0];
      } else {
        firstPixel = WalkString(p, code, length);
        // A string no longer stored anywhere (its pixels given back) is
        // copied from here from now on.
        if (length > kPackedLength) start_[code] = p;
      }
      p += length;
    } else if (code == freeCode && oldCode < freeCode && (length = lengths[oldCode]) != 0 && length < room) {
      // The code about to be defined: the previous string and its first pixel.
      int first;
      if (length < kPackedLength && room >= kPackedLength) {
        const uint64_t string = packed[oldCode] | static_cast<uint64_t>(firstPixel) << (8 * length);
        std::memcpy(p, &string, sizeof string);
        first = static_cast<uint8_t>(string);
      } else if (const uint8_t* src = prevStart != nullptr ? prevStart : starts[oldCode]; src != nullptr) {
        // The previous string where it was stored last, or where its entry was.
        CopyString(p, src, length);
        p[length] = static_cast<uint8_t>(firstPixel);
        first = src[0];
      } else {
        first = WalkString(p, oldCode, length);
        p[length] = static_cast<uint8_t>(firstPixel);
        if (length > kPackedLength) start_[oldCode] = p;
      }
      whole = firstPixel == first;
      firstPixel = first;
      p += length + 1;
    } else {
      break;  // clear, end, a damaged entry, or a string that does not fit
    }
    bitPos += codeSize;
    AddEntry(freeCode, codeLimit, codeSize, oldCode, firstPixel, prevStart);
    prevStart = whole ? here : nullptr;
    oldCode = code;
  }
  // At most seven bytes past the last string can have been overwritten.
  std::memset(p, fill, static_cast<size_t>(std::min<int64_t>(end - p, kPackedLength - 1)));

  bitPos_ = bitPos;
  codeSize_ = codeSize;
  codeLimit_ = codeLimit;
  freeCode_ = freeCode;
  oldCode_ = oldCode;
  firstPixel_ = firstPixel;
  if (p != out) {
    prevStart_ = prevStart;
    prevEnd_ = p;
  }
  return p - out;
}

int TLZWDecoder::DecodeStep() {
  if (endSeen_) return kEndCode;
  const int result = Step(nullptr, 0);
  if (result == kNoData || result == kEndCode) return result;
  return stack_[--stackTop_];
}

int TLZWDecoder::ReadPixel() {
  if (stackTop_ > 0) return stack_[--stackTop_];
  return DecodeStep();
}

bool TLZWDecoder::DeliverPixels(uint8_t* out, int64_t count) {
  while (count > 0) {
    if (stackTop_ > 0) {
      int64_t n = std::min<int64_t>(stackTop_, count);
      for (int64_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(stack_[--stackTop_]);
      out += n;
      count -= n;
      continue;
    }
    if (endSeen_) return false;
    int64_t fast = FastRun(out, count);
    out += fast;
    count -= fast;
    if (count == 0) break;
    const int delivered = Step(out, count);
    if (delivered == kNoData || delivered == kEndCode) return false;
    out += delivered;
    count -= delivered;
  }
  return true;
}

int64_t TLZWDecoder::SkipRun(int64_t count) {
  // As FastRun: wider pixel values go code by code through Step.
  if (startPending_ || oldCode_ == kNoData || clearCode_ > 256 || count <= 0) return 0;
  const uint8_t* const buffer = bitBuffer_.data();
  const int clearCode = clearCode_;
  const int bitEnd = bitEnd_;
  int bitPos = bitPos_;
  int codeSize = codeSize_;
  int codeLimit = codeLimit_;
  int freeCode = freeCode_;
  int oldCode = oldCode_;
  int firstPixel = firstPixel_;
  int64_t done = 0;
  while (bitPos + codeSize < bitEnd) {
    uint32_t bits;
    std::memcpy(&bits, buffer + (bitPos >> 3), sizeof bits);
    const int code = static_cast<int>((bits >> (bitPos & 7)) & ((1u << codeSize) - 1));
    const int64_t room = count - done;
    int length;
    if (code < freeCode && static_cast<unsigned>(code - clearCode) >= 2 && (length = length_[code]) != 0 &&
        length <= room) {
      firstPixel = first_[code];
      done += length;
    } else if (code == freeCode && oldCode < freeCode && (length = length_[oldCode]) != 0 && length < room) {
      firstPixel = first_[oldCode];
      done += length + 1;
    } else {
      break;
    }
    bitPos += codeSize;
    const int defined = freeCode;
    AddEntry(freeCode, codeLimit, codeSize, oldCode, firstPixel, nullptr);
    if (freeCode == defined + 1) first_[defined] = first_[oldCode];
    oldCode = code;
  }
  bitPos_ = bitPos;
  codeSize_ = codeSize;
  codeLimit_ = codeLimit;
  freeCode_ = freeCode;
  oldCode_ = oldCode;
  firstPixel_ = firstPixel;
  if (done > 0) prevStart_ = prevEnd_ = nullptr;
  return done;
}

bool TLZWDecoder::SkipPixels(int64_t count) {
  while (count > 0) {
    if (stackTop_ > 0) {
      const int64_t n = std::min<int64_t>(stackTop_, count);
      stackTop_ -= static_cast<int>(n);
      count -= n;
      continue;
    }
    if (endSeen_) return false;
    count -= SkipRun(count);
    if (count == 0) break;
    // Anything else goes on the stack as DecodeStep puts it there.
    const int defined = freeCode_;
    const int result = Step(nullptr, 0);
    if (result == kNoData || result == kEndCode) return false;
    if (freeCode_ == defined + 1) first_[defined] = first_[prefix_[defined]];
  }
  return true;
}

int ReadMinCodeSize(TStream& stream, const TWarningSink& warn) {
  const int minCodeSize = ReadOneByte(stream);
  if (minCodeSize < 0) return -1;  // no image data at all
  if (minCodeSize > TLZWDecoder::kMaxMinCodeSize) {
    // Codes would be wider than 12 bits and the roots would not fit the
    // 4096-entry table.
    if (warn) warn("Invalid LZW code size");
    SkipSubBlocks(stream);
    return -1;
  }
  return minCodeSize;
}

void DecodeImageData(TStream& stream, uint8_t* pixels, int width, int height, bool interlaced,
                     const TWarningSink& warn) {
  const int minCodeSize = ReadMinCodeSize(stream, warn);
  if (minCodeSize < 0) return;  // the fill value stays
  if (pixels == nullptr || width <= 0 || height <= 0) width = height = 0;

  auto decoder = std::make_unique<TLZWDecoder>(stream, minCodeSize, warn);
  std::exception_ptr failure;
  try {
    if (!interlaced) {
      decoder->DeliverPixels(pixels, static_cast<int64_t>(width) * height);
    } else {
      // Rows 0, 8, 16, ... then 4, 12, ... then 2, 6, ... then 1, 3, 5, ...
      int row = 0;
      int step = 8;
      int pass = 0;
      for (int i = 0; i < height; ++i) {
        if (!decoder->DeliverPixels(pixels + static_cast<int64_t>(row) * width, width)) break;
        row += step;
        while (row >= height) {
          if (pass > 0) step /= 2;
          ++pass;
          row = step / 2;
        }
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // Once more, so that well-formed data has its end code and terminator
  // consumed. A failure here replaces the one above.
  decoder->ReadPixel();
  if (failure) std::rethrow_exception(failure);
}
