/*
 * Makes a picture's strips in rising order on a worker thread while the caller reads an earlier
 * one from a ring of four buffers. Strip() publishes the strip in use as inUse_, which frees older
 * buffers, and MakeAhead() publishes progress as ready_; both go through lock_ and changed_. With
 * the worker running, callers must ask in rising order, since earlier strips get overwritten.
 */
#include "platform/strip_ring.h"

#include <system_error>
#include <utility>

StripRing::StripRing(int strips, size_t stripBytes, bool ahead, Maker make)
    : strips_(strips), make_(std::move(make)), cpu_(ahead ? 1 : 0) {
  const size_t ring = cpu_.Count() > 0 ? kRing : 1;
  for (size_t i = 0; i < ring; ++i) buffers_.emplace_back(stripBytes);
  if (cpu_.Count() == 0) return;
  try {
    worker_ = std::thread([this] { MakeAhead(); });
  } catch (const std::system_error&) {
    // No thread to be had: each strip is made when asked for.
    buffers_.resize(1);
  }
}

StripRing::~StripRing() {
  if (!worker_.joinable()) return;
  {
    std::lock_guard lock(lock_);
    stop_ = true;
  }
  changed_.notify_all();
  // The worker looks at stop_ only between strips, so this waits for one still being made.
  worker_.join();
}

uint8_t* StripRing::Strip(int strip) {
  if (!worker_.joinable()) {
    if (strip != made_) {
      make_(strip, buffers_[0].data());
      made_ = strip;
    }
    return buffers_[0].data();
  }
  // Asked again for the strip in use, once made: no lock needed.
  if (strip >= known_ || strip != inUse_) {
    std::unique_lock lock(lock_);
    inUse_ = strip;
    changed_.notify_all();
    changed_.wait(lock, [&] { return ready_ > strip || failure_; });
    if (failure_) std::rethrow_exception(failure_);
    known_ = ready_;
  }
  return buffers_[static_cast<size_t>(strip) % kRing].data();
}

void StripRing::MakeAhead() {
  try {
    for (int strip = 0; strip < strips_; ++strip) {
      {
        // Its buffer held strip - kRing, which must be given back.
        std::unique_lock lock(lock_);
        // With strip 0 in use, strips 0 to 3 are made; strip 4 shares buffer 0 and waits until
        // inUse_ is 1.
        changed_.wait(lock, [&] { return stop_ || strip - inUse_ < static_cast<int>(kRing); });
        if (stop_) return;
      }
      make_(strip, buffers_[static_cast<size_t>(strip) % kRing].data());
      {
        std::lock_guard lock(lock_);
        ready_ = strip + 1;
      }
      changed_.notify_all();
    }
  } catch (...) {
    {
      std::lock_guard lock(lock_);
      failure_ = std::current_exception();
    }
    changed_.notify_all();
  }
}
