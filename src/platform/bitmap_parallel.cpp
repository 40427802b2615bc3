/*
 * Splits rows into nearly equal ranges, one per leased CPU plus the calling thread; each range
 * keeps its exception in its own slot, so no lock is needed.
 */
#include "platform/bitmap_parallel.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/cpus.h"

int RowThreads(int rows, int64_t width) {
  if (rows <= 0 || width <= 0 || static_cast<int64_t>(rows) * width < kParallelPixels) return 1;
  // 100 rows of 20000 pixels pass the limit, yet 100 / 64 gives 1 thread.
  return std::clamp(rows / 64, 1, std::min(UsableCpus(), 8));
}

void ForEachRowRange(int rows, int64_t width, const std::function<void(int, int)>& work) {
  CpuLease cpus(RowThreads(rows, width) - 1);
  const int count = 1 + cpus.Count();
  if (count <= 1) {
    if (rows > 0) work(0, rows);
    return;
  }
  std::vector<std::exception_ptr> failures(static_cast<size_t>(count));
  auto run = [&](int part) {
    try {
      // Each end equals the next start: 10 rows in 3 parts give 0-3, 3-6, 6-10.
      work(static_cast<int>(static_cast<int64_t>(rows) * part / count),
           static_cast<int>(static_cast<int64_t>(rows) * (part + 1) / count));
    } catch (...) {
      failures[static_cast<size_t>(part)] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(static_cast<size_t>(count));
  std::vector<int> refused;
  for (int part = 1; part < count; ++part) {
    try {
      threads.emplace_back(run, part);
    } catch (const std::system_error&) {
      refused.push_back(part);
    }
  }
  run(0);
  for (int part : refused) run(part);
  // Threads use this function's locals by reference, so all must end before a rethrow unwinds
  // them.
  for (std::thread& thread : threads) thread.join();
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}
