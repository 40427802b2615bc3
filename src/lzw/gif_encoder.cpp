/*
 * Writes one GIF image data section: the code size byte, the codes in sub-blocks and a zero
 * terminator. Encode and EncodeRows differ in where the rows come from; both enter Run, which sets
 * up the code and cursor state, calls the subclass's EncodePixels and sends the end code. For
 * interlaced data or a row source, AdvancePixel gets each further row from NextRow.
 */
#include "lzw/gif_encoder.h"

#include <algorithm>

#include "lzw/gif_stream.h"
#include "lzw/lzw_encoder.h"
#include "lzw/rle_encoder.h"

namespace {

struct InterlacePass {
  int firstRow;
  int rowStep;
};
constexpr InterlacePass kPasses[4] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};

}  // namespace

void TGIFEncoder::Encode(TStream& stream, int pixelBits, int width, int height, bool interlaced, const uint8_t* source,
                         int colorLimit) {
  rowSource_ = nullptr;
  Run(stream, pixelBits, width, height, interlaced, source, colorLimit);
}

void TGIFEncoder::EncodeRows(TStream& stream, int pixelBits, int width, int height, const RowSource& row,
                             int colorLimit) {
  rowSource_ = &row;
  try {
    // Row 0 is fetched here and NextRow goes on with row 1, so no row is asked for twice.
    Run(stream, pixelBits, width, height, false, width > 0 && height > 0 ? row(0) : nullptr, colorLimit);
  } catch (...) {
    rowSource_ = nullptr;
    throw;
  }
  rowSource_ = nullptr;
}

void TGIFEncoder::Run(TStream& stream, int pixelBits, int width, int height, bool interlaced, const uint8_t* source,
                      int colorLimit) {
  stream_ = &stream;
  width_ = width;
  height_ = height;
  interlaced_ = interlaced;
  source_ = source;
  colorLimit_ = colorLimit;
  pixelBits_ = static_cast<uint8_t>(std::clamp(pixelBits, 2, 8));
  startCodeSize_ = pixelBits_ + 1;

  WriteOneByte(stream, pixelBits_);

  codeSize_ = startCodeSize_;
  codeCeiling_ = static_cast<int16_t>((1 << codeSize_) - 1);
  // With pixelBits_ 2 the clear code is 4, the end code 5 and the first free code 6, at a starting
  // width of 3 bits.
  clearCodeValue_ = static_cast<int16_t>(1 << pixelBits_);
  endCode_ = static_cast<int16_t>(clearCodeValue_ + 1);
  firstFreeCode_ = static_cast<int16_t>(clearCodeValue_ + 2);
  bitAccumulator_ = 0;
  bitCount_ = 0;

  // A plain buffer counts as one run of all its pixels, so its row ends need no handling.
  rowRemaining_ = interlaced || rowSource_ ? width : static_cast<int64_t>(width) * height;
  row_ = 0;
  passIndex_ = 0;
  cursor_ = source;

  TGIFWriter writer(stream);
  blockWriter_ = &writer;
  try {
    if (source != nullptr && height > 0 && width > 0) EncodePixels();
    EmitCode(endCode_);
  } catch (...) {
    // The data so far stays in the stream, the pending sub-block included,
    // but no terminator follows.
    blockWriter_ = nullptr;
    writer.Close();
    throw;
  }
  blockWriter_ = nullptr;
  writer.Close();
  WriteOneByte(stream, 0);
}

void TGIFEncoder::EmitClear() {
  clearPending_ = true;
  EmitCode(clearCodeValue_);
}

bool TGIFEncoder::NextRow() {
  rowRemaining_ = width_;
  if (rowSource_) {
    if (++row_ >= height_) return false;
    cursor_ = (*rowSource_)(row_);
    return true;
  }
  row_ += kPasses[passIndex_].rowStep;
  // Skips passes without a row: a height of 3 gives the order 0, 2, 1, since row 4 of the second
  // pass lies outside.
  while (row_ >= height_ && passIndex_ < 3) {
    ++passIndex_;
    row_ = kPasses[passIndex_].firstRow;
  }
  if (row_ >= height_) return false;
  cursor_ = source_ + static_cast<int64_t>(row_) * width_;
  return true;
}

std::unique_ptr<TGIFEncoder> CreateEncoder(TEncoderKind kind) {
  if (kind == ekRLE) return std::make_unique<TRLEEncoder>();
  return std::make_unique<TLZWEncoder>();
}
