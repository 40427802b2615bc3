#pragma once
// Decoding of GIF image data: the LZW minimum code size byte, the data
// sub-blocks and their terminator, into a buffer of palette indexes.

#include <array>
#include <cstdint>
#include <functional>
#include <string>

class TStream;

// Receives the decoder's warnings (all of severity 1).
using TWarningSink = std::function<void(const std::string& message)>;

// Decodes the image data at the stream's position into pixels, which holds
// width * height bytes (top row first, no padding) and has been filled with
// the frame's fill value by the caller. Interlaced data is delivered in its
// four passes. Leaves the stream behind the last byte consumed. Raises
// GIFException only for the decoder's errors; warnings go to warn.
//
// pixels may be null when width or height is 0: the data is then read
// without storing anything. A minimum code size above 11 cannot be decoded
// with 12-bit codes: that frame is skipped with the warning "Invalid LZW
// code size", its data sub-blocks are passed over and the pixels keep the
// fill value. Nothing is read after the end code and its terminator, even
// when the end code came before the last pixel. Table entries that expand
// into each other without end raise "Circular decoder table entry", as an
// entry that is its own prefix does.
void DecodeImageData(TStream& stream, uint8_t* pixels, int width, int height, bool interlaced,
                     const TWarningSink& warn);

// The minimum code size at the stream's position, as DecodeImageData reads
// it: -1 when there is nothing to decode, for a stream that has ended or a
// size above TLZWDecoder::kMaxMinCodeSize (its sub-blocks passed over with
// the warning "Invalid LZW code size").
int ReadMinCodeSize(TStream& stream, const TWarningSink& warn);

// The state of one decoding run. It reads lazily: a sub-block is taken
// from the stream only when the next code needs its bits.
class TLZWDecoder {
 public:
  static constexpr int kTableSize = 4096;
  static constexpr int kStackSize = 8192;
  static constexpr int kMaxMinCodeSize = 11;
  // Strings up to this long are also kept packed into one word.
  static constexpr int kPackedLength = 8;
  // What ReadCode, DecodeStep and ReadPixel give instead of a code or a
  // pixel.
  static constexpr int kNoData = -1;   // no more data can be had
  static constexpr int kEndCode = -2;  // the end code has been read

  // minCodeSize must be 0 to kMaxMinCodeSize. stream and warn must outlive
  // the decoder.
  TLZWDecoder(TStream& stream, int minCodeSize, const TWarningSink& warn);
  // A decoder that goes on from where state stands, reading its further
  // sub-blocks from stream (which stands where state's stream stood) and
  // warning to warn. It keeps no string stored where state's pixels went.
  TLZWDecoder(const TLZWDecoder& state, TStream& stream, const TWarningSink& warn);

  // The next code of width bits, or kNoData.
  int ReadCode(int width);
  // Reads codes until a pixel can be delivered: that pixel, kNoData, or
  // kEndCode once the end code has been read.
  int DecodeStep();
  // The next pixel (its full value; the frame stores the low 8 bits), or
  // kNoData or kEndCode as DecodeStep gives them.
  int ReadPixel();
  // Stores the next count pixels at out, as count calls of ReadPixel would;
  // false when ReadPixel would have given kNoData or kEndCode first (the
  // pixels before it are stored).
  bool DeliverPixels(uint8_t* out, int64_t count);
  // DeliverPixels without the pixels: reads the same codes, builds the same
  // table, warns and fails alike, and leaves the decoder as DeliverPixels
  // would (but for SkipPixels and the strings it keeps stored).
  bool SkipPixels(int64_t count);
  // The pixels delivered so far may change from now on, but for those in
  // [keepBegin, keepEnd): strings stored elsewhere are no longer copied
  // from there.
  void ForgetStoredStrings(const uint8_t* keepBegin = nullptr, const uint8_t* keepEnd = nullptr);

 private:
  // Delivers pixels while nothing but ordinary codes come: roots and table
  // entries of known length that fit, with the bits in the buffer. Stops
  // (without taking the code) at anything else and returns the count stored.
  int64_t FastRun(uint8_t* out, int64_t count);
  // FastRun counting the pixels instead of storing them.
  int64_t SkipRun(int64_t count);
  // One DecodeStep. A string of known length that fits into room bytes is
  // written to out directly and its length returned; otherwise its pixels
  // are left on the stack and 0 is returned. kNoData or kEndCode as
  // DecodeStep gives them.
  int Step(uint8_t* out, int64_t room);
  // Brings in the next sub-block; false when ReadCode has to give -1.
  bool Refill();
  // Writes the string of an entry of known length to out by walking its
  // prefixes; returns its first pixel.
  int WalkString(uint8_t* out, int code, int length) const;
  void ResetTable();
  // Defines entry freeCode as the string of oldCode followed by firstPixel,
  // stored whole in the pixels at start (null if not), and widens the codes
  // once freeCode reaches codeLimit; a full table takes no entry until the
  // next clear. The counters are passed, so that FastRun can keep them in
  // locals.
  void AddEntry(int& freeCode, int& codeLimit, int& codeSize, int oldCode, int firstPixel, const uint8_t* start);
  void Push(int value);
  void Warn(const char* message) const;

  TStream* stream_;
  const TWarningSink* warn_;

  int minCodeSize_;
  int clearCode_;
  int endCode_;
  int codeSize_;
  int codeLimit_;
  int freeCode_;
  // Taken once: reading does not change it, and asking a file for its size
  // costs a system call per sub-block.
  int64_t streamSize_;
  int oldCode_ = 0;
  int firstPixel_ = 0;
  int bufferBytes_ = 2;
  int bitPos_ = 0;
  int bitEnd_ = 0;
  bool startPending_ = true;
  bool dataEnded_ = false;
  // The end code has been read: nothing after it belongs to this frame.
  bool endSeen_ = false;
  // The tables hold the state of a clear but for the entries defined since.
  bool tableReady_ = false;
  int stackTop_ = 0;

  std::array<uint16_t, kTableSize> prefix_{};
  std::array<uint16_t, kTableSize> suffix_{};
  // Length of each entry's string while that string is fixed until the next
  // clear code (its chain of prefixes only points to older entries); 0 for
  // entries built on codes not yet defined, whose strings may still change.
  std::array<uint16_t, kTableSize> length_{};
  std::array<uint16_t, kStackSize> stack_{};
  // Where an entry of nonzero length has its string in the pixels already
  // (null if nowhere whole): such a string is copied, not walked. Only used
  // while pixel values fit a byte.
  std::array<const uint8_t*, kTableSize> start_{};
  // The pixels of each entry of length 1 to kPackedLength, first pixel in
  // the lowest byte, while pixel values fit a byte.
  std::array<uint64_t, kTableSize> packed_{};
  // The first pixel of each entry of nonzero length, kept only while
  // skipping (SkipPixels finds a string's first pixel here, not by walking).
  std::array<uint16_t, kTableSize> first_{};
  // The previous code's string as stored in the pixels: [prevStart_,
  // prevEnd_), prevStart_ null when it was not stored whole.
  const uint8_t* prevStart_ = nullptr;
  const uint8_t* prevEnd_ = nullptr;
  // Bytes 0 and 1 carry the last two bytes of the previous sub-block, the
  // current sub-block starts at byte 2. Two spare bytes let a code be taken
  // with a four-byte load.
  std::array<uint8_t, 258 + 2> bitBuffer_{};
};
