/*
 * Encodes pixels as GIF LZW codes without searching a string table: equal pixels are gathered into
 * runs, and each run's codes are computed from the order in which a decoder adds entries.
 * EncodePixels sets the limits and collects the runs; FlushRun picks how each is sent. After a
 * clear, a run goes out as strings of 1, 2, 3, ... pixels, so a string of n >= 2 pixels has code
 * firstFreeCode_ + n - 2. EmitPlain counts the codes to keep their width in step with the decoder.
 */
#include "lzw/rle_encoder.h"

#include "platform/exceptions.h"

// Newton's iteration, rounding down. For 8 the root goes 4, 3, 2 and would then swing back to 3,
// so root + 1 also ends the loop.
int64_t TRLEEncoder::IntegerSqrt(int64_t x) {
  if (x < 2) return x;
  // Start from 2^k, k being the number of divisions by 4 that bring x to
  // 0: at or above the root, so the iteration comes down to it.
  int64_t root = 1;
  for (int64_t rest = x; rest > 0; rest /= 4) root *= 2;
  for (;;) {
    int64_t next = (root + x / root) / 2;
    if (next == root || next == root + 1) return root;
    root = next;
  }
}

// Codes needed when each string is one pixel longer than the last and the table restarts after
// limit codes: 10 pixels take 4 (1 + 2 + 3 + 4), 11 take 5.
int64_t TRLEEncoder::TriangleCost(int64_t count, int64_t limit) {
  int64_t triangle = limit * (limit + 1) / 2;
  int64_t cost = 0;
  if (triangle > 0 && count >= triangle) {
    cost += count / triangle * limit;
    count %= triangle;
  }
  if (count > 0) {
    // The smallest n with n * (n + 1) >= 2 * count.
    int64_t n = IntegerSqrt(count);
    while (n > 0 && n * (n + 1) >= 2 * count) --n;
    while (n * (n + 1) < 2 * count) ++n;
    cost += n;
  }
  return cost;
}

void TRLEEncoder::EmitClear() {
  bumpAt_ = bumpStart_;
  clearAt_ = clearStart_;
  codesSinceClear_ = 0;
  tableRunMax_ = 0;
  TGIFEncoder::EmitClear();
  codeSize_ = startCodeSize_;
}

void TRLEEncoder::EmitPlain(int code) {
  clearPending_ = false;
  PackCode(code);
  ++codesSinceClear_;
  // The decoder's next free code is ClearCodeValue + 1 + codesSinceClear_,
  // so it widens its codes exactly here.
  if (codesSinceClear_ >= bumpAt_) {
    ++codeSize_;
    // With clear code 256, the widths grow after 255 and 767 codes.
    bumpAt_ += 1 << (codeSize_ - 1);
  }
  if (codesSinceClear_ >= clearAt_) EmitClear();
}

void TRLEEncoder::RestoreClearLimit() {
  clearAt_ = clearStart_;
  if (codesSinceClear_ >= clearAt_) EmitClear();
}

void TRLEEncoder::FlushAfterClear(int64_t count) {
  LiftClearLimit();
  tablePixel_ = static_cast<uint32_t>(runPixel_);
  int64_t n = 1;
  while (count > 0) {
    if (n == 1) {
      tableRunMax_ = 1;
      EmitPlain(runPixel_);
      --count;
    } else if (count >= n) {
      // Set before the code goes out, as a clear inside EmitPlain must leave it 0.
      tableRunMax_ = static_cast<int>(n);
      EmitPlain(static_cast<int>(firstFreeCode_ + n - 2));
      count -= n;
    } else if (count == 1) {
      ++tableRunMax_;
      EmitPlain(runPixel_);
      break;
    } else {
      // The decoder adds the previous string plus one pixel even for a shorter code: 8 pixels go
      // as 1, 2, 3, 2 and leave a string of 4.
      ++tableRunMax_;
      EmitPlain(static_cast<int>(firstFreeCode_ + count - 2));
      break;
    }
    n = codesSinceClear_ == 0 ? 1 : n + 1;  // a clear starts a new triangle
  }
  RestoreClearLimit();
}

void TRLEEncoder::FlushByClearOrRepeat(int64_t count) {
  // 5 pixels cost 1 + 3 codes with a clear, so they get one; 4 gain nothing and are repeated.
  if (1 + TriangleCost(count, codeBudget_) < count) {
    EmitClear();
    FlushAfterClear(count);
  } else {
    for (int64_t i = 0; i < count; ++i) EmitPlain(runPixel_);
  }
}

void TRLEEncoder::FlushWithRunCodes(int64_t count) {
  int64_t longest = tableRunMax_;
  int64_t repeats = count / longest;
  int64_t rest = count % longest;
  int64_t restCodes = rest > 0 ? 1 : 0;
  if (codesSinceClear_ + repeats + restCodes > codeBudget_) {
    // The budget runs out: a clear and a triangle finish the run.
    repeats = codeBudget_ - codesSinceClear_;
    rest = count - repeats * longest;
    restCodes = 1 + TriangleCost(rest, codeBudget_);
  }
  if (1 + TriangleCost(count, codeBudget_) < repeats + restCodes) {
    EmitClear();
    FlushAfterClear(count);
    return;
  }
  LiftClearLimit();
  for (int64_t i = 0; i < repeats; ++i) EmitPlain(static_cast<int>(firstFreeCode_ + longest - 2));
  if (rest > 0) {
    // The last repeat may have set off a clear, which wipes the run codes.
    if (clearPending_) {
      FlushAfterClear(rest);
    } else if (rest == 1) {
      EmitPlain(runPixel_);
    } else {
      EmitPlain(static_cast<int>(firstFreeCode_ + rest - 2));
    }
  }
  RestoreClearLimit();
}

void TRLEEncoder::FlushRun(int64_t count) {
  if (count == 1) {
    EmitPlain(runPixel_);
  } else if (clearPending_) {
    FlushAfterClear(count);
  } else if (tableRunMax_ < 2 || tablePixel_ != static_cast<uint32_t>(runPixel_)) {
    FlushByClearOrRepeat(count);
  } else {
    FlushWithRunCodes(count);
  }
}

void TRLEEncoder::EncodePixels() {
  bumpStart_ = clearCodeValue_ - 1;
  clearStart_ = pixelBits_ <= 3 ? 9 : clearCodeValue_ - 2;
  codeBudget_ = 4095 - firstFreeCode_;
  EmitClear();

  // Matches no pixel, so the first one starts a run.
  runPixel_ = -1;
  int64_t count = 0;
  do {
    int pixel = *cursor_++;
    if (pixel >= colorLimit_) ThrowGIFError("Color not in color table");
    if (count > 0 && pixel != runPixel_) {
      FlushRun(count);
      count = 0;
    }
    if (pixel == runPixel_) {
      ++count;
    } else {
      runPixel_ = pixel;
      count = 1;
    }
  } while (AdvancePixel());
  FlushRun(count);
}
