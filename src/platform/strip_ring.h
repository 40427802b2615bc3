#pragma once
// Strips of a picture made ahead on a thread of their own into a ring of
// buffers while the caller works on an earlier one, when a CPU is to be
// had; else each strip is made into one buffer when it is asked for.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/cpus.h"
#include "platform/raw_buffer.h"

class StripRing {
 public:
  // Fills buffer with strip's bytes; on the making thread when there is
  // one, one strip at a time. What it throws is thrown again by Strip.
  using Maker = std::function<void(int strip, uint8_t* buffer)>;

  // Without ahead no thread is asked for.
  StripRing(int strips, size_t stripBytes, bool ahead, Maker make);
  ~StripRing();
  StripRing(const StripRing&) = delete;
  StripRing& operator=(const StripRing&) = delete;

  // Strip's bytes; the strips before it are given back.
  uint8_t* Strip(int strip);

 private:
  static constexpr size_t kRing = 4;
  int strips_;
  Maker make_;
  CpuLease cpu_;  // the making thread's
  std::vector<RawBuffer> buffers_;
  std::thread worker_;
  int made_ = -1;  // without the thread: the strip in buffers_[0]
  std::mutex lock_;
  std::condition_variable changed_;
  int ready_ = 0;  // strips made so far
  int inUse_ = 0;  // the lowest strip the caller may still read
  int known_ = 0;  // the caller's: ready_ when it last looked
  bool stop_ = false;
  std::exception_ptr failure_;

  void MakeAhead();
};
