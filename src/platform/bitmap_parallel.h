#pragma once
// Work on the rows of one big picture spread over the cores. Only for work
// whose rows are independent of each other: every range gives the bytes it
// would give alone, so the result does not depend on how rows are split.

#include <cstdint>
#include <functional>

// Pictures from this many pixels on are worth the threads.
constexpr int64_t kParallelPixels = int64_t{1} << 20;

// How many threads ForEachRowRange wants for a picture of rows x width
// pixels: 1 below kParallelPixels, else up to the usable CPUs (at most 8),
// with at least 64 rows each.
int RowThreads(int rows, int64_t width);

// Calls work(first, end) for consecutive ranges that cover rows 0 .. rows-1,
// each on a thread of its own (the first on the calling thread), as many
// as RowThreads wants and the calling thread's CPU share lends. When the
// system refuses a thread, its range runs on the calling thread. The first
// exception thrown by any range is rethrown once every range has ended.
void ForEachRowRange(int rows, int64_t width, const std::function<void(int first, int end)>& work);
