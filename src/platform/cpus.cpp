/*
 * Works out how many CPUs the process can use and hands out shares of them to threads. The count
 * is the affinity mask's, lowered to the smallest cgroup quota found, and never below 1.
 * UseCpuShare sets a thread-local pointer that a CpuLease reads once when built; the lease takes
 * from that share and gives back to the same one, so the share must outlive it.
 */
#include "platform/cpus.h"

#include <sched.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <string>

namespace {

thread_local CpuShare* currentShare = nullptr;

int AffinityCpus() {
  // The mask may be wider than cpu_set_t on machines of many CPUs.
  for (int size = 1024; size <= (1 << 20); size *= 2) {
    cpu_set_t* set = CPU_ALLOC(size);
    if (!set) break;
    const size_t bytes = CPU_ALLOC_SIZE(size);
    CPU_ZERO_S(bytes, set);
    if (sched_getaffinity(0, bytes, set) == 0) {
      const int count = CPU_COUNT_S(bytes, set);
      CPU_FREE(set);
      return count;
    }
    CPU_FREE(set);
    // EINVAL means the mask was too small for the kernel, so the size doubles; another error ends
    // the search with 1.
    if (errno != EINVAL) break;
  }
  return 1;
}

// A file that can't be opened reads as empty text, which CpusOfQuota takes as no quota.
std::string ReadText(const std::string& path) {
  std::ifstream file(path);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The cgroup v2 group of this process ("0::/a/b" in /proc/self/cgroup) and
// the lowest quota on its way up to the root.
std::optional<int> CgroupCpus() {
  const std::string groups = ReadText("/proc/self/cgroup");
  const size_t start = groups.rfind("0::");
  if (start == std::string::npos || (start != 0 && groups[start - 1] != '\n')) return std::nullopt;
  const size_t end = groups.find('\n', start);
  std::string group = groups.substr(start + 3, end == std::string::npos ? std::string::npos : end - start - 3);
  std::optional<int> lowest;
  for (;;) {
    const std::optional<int> quota = CpusOfQuota(ReadText("/sys/fs/cgroup" + group + "/cpu.max"));
    if (quota && (!lowest || *quota < *lowest)) lowest = quota;
    if (group.empty() || group == "/") break;
    // "/a/b" becomes "/a", then the empty string, whose cpu.max is read last.
    group.erase(group.find_last_of('/'));
  }
  return lowest;
}

}  // namespace

std::optional<int> CpusOfQuota(std::string_view cpuMax) {
  const size_t space = cpuMax.find(' ');
  if (space == std::string_view::npos || cpuMax.substr(0, space) == "max") return std::nullopt;
  long long quota = 0;
  long long period = 0;
  const char* first = cpuMax.data();
  const char* last = cpuMax.data() + cpuMax.size();
  const auto q = std::from_chars(first, first + space, quota);
  const auto p = std::from_chars(first + space + 1, last, period);
  if (q.ec != std::errc() || q.ptr != first + space || p.ec != std::errc() || quota <= 0 || period <= 0) {
    return std::nullopt;
  }
  if (p.ptr != last && *p.ptr != '\n') return std::nullopt;
  // Rounds up: (150000 + 99999) / 100000 = 2. The cap keeps the result within int.
  const long long cpus = (quota + period - 1) / period;
  return static_cast<int>(cpus > 1 << 20 ? 1 << 20 : cpus);
}

int CountUsableCpus() {
  int count = AffinityCpus();
  if (const std::optional<int> quota = CgroupCpus(); quota && *quota < count) count = *quota;
  return count < 1 ? 1 : count;
}

int UsableCpus() {
  static const int cpus = CountUsableCpus();
  return cpus;
}

int CpuShare::Take(int wanted) {
  int spare = spare_.load(std::memory_order_acquire);
  for (;;) {
    const int taken = wanted < spare ? wanted : spare;
    if (taken <= 0) return 0;
    // A failed exchange reloads spare, so the next round works out taken from the current value
    // and the count can't drop below zero.
    if (spare_.compare_exchange_weak(spare, spare - taken, std::memory_order_acq_rel)) return taken;
  }
}

// Scopes nest: each restores the pointer it found, so they must end in reverse order on the thread
// that began them.
UseCpuShare::UseCpuShare(CpuShare& share) : outer_(currentShare) { currentShare = &share; }
UseCpuShare::~UseCpuShare() { currentShare = outer_; }
CpuShare* UseCpuShare::Current() { return currentShare; }

CpuLease::CpuLease(int wanted) : share_(currentShare), count_(wanted > 0 ? wanted : 0) {
  if (share_) count_ = share_->Take(count_);
}
CpuLease::~CpuLease() { Keep(0); }
void CpuLease::Keep(int count) {
  // A lease only shrinks; after Keep(2) the destructor returns just those 2.
  if (count >= count_) return;
  if (share_) share_->Give(count_ - count);
  count_ = count;
}
