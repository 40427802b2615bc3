#pragma once
// The run-length encoder: ordinary GIF image data without a string table of
// its own. Runs go out as pixel codes and as codes that any decoder has just
// defined as runs of that pixel (after a clear, p then FirstFreeCode,
// FirstFreeCode + 1, ... expand to 1, 2, 3, ... pixels of p).

#include <cstdint>

#include "lzw/gif_encoder.h"

class TRLEEncoder final : public TGIFEncoder {
 public:
  // The square root of x rounded down.
  static int64_t IntegerSqrt(int64_t x);
  // Codes needed to send count pixels of one value as triangles of at most
  // limit codes each.
  static int64_t TriangleCost(int64_t count, int64_t limit);

 protected:
  void EmitClear() override;
  void EncodePixels() override;

 private:
  void EmitPlain(int code);
  void FlushRun(int64_t count);
  void FlushAfterClear(int64_t count);
  void FlushByClearOrRepeat(int64_t count);
  void FlushWithRunCodes(int64_t count);
  void LiftClearLimit() { clearAt_ = codeBudget_; }
  void RestoreClearLimit();

  int codeBudget_ = 0;  // most codes between two clears
  int bumpStart_ = 0;
  int clearStart_ = 0;
  int runPixel_ = -1;
  // The decoder holds the run of k pixels of tablePixel_ as code
  // FirstFreeCode + k - 2 for 2 <= k <= tableRunMax_.
  int tableRunMax_ = 0;
  uint32_t tablePixel_ = 0;
  int codesSinceClear_ = 0;
  int clearAt_ = 0;
  int bumpAt_ = 0;
};
