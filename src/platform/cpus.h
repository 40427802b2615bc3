#pragma once
// The CPUs this process may run on, and the share of them that the row
// threads of files converted at a time draw from.

#include <atomic>
#include <optional>
#include <string_view>

// The CPUs of the process's affinity mask, lowered to a cgroup's CPU
// quota where one is set on its group or a group above it (at least 1).
// Found once; the mask is the one the process had then.
int UsableCpus();

// The same, found again now.
int CountUsableCpus();

// The CPUs that a cgroup's cpu.max grants: "max 100000" none (nullopt),
// "150000 100000" two (a part of a CPU counts as one). Nullopt for a text
// that is no quota.
std::optional<int> CpusOfQuota(std::string_view cpuMax);

// CPUs that row threads may take beside the threads that already run:
// files converted at a time keep their own thread each and share what the
// machine has left.
class CpuShare {
 public:
  explicit CpuShare(int spare) : spare_(spare > 0 ? spare : 0) {}
  CpuShare(const CpuShare&) = delete;
  CpuShare& operator=(const CpuShare&) = delete;
  // Up to wanted CPUs, as many as are free now (0 when none).
  int Take(int wanted);
  void Give(int count) { spare_.fetch_add(count, std::memory_order_acq_rel); }

 private:
  std::atomic<int> spare_;
};

// While one lives, the row threads started from this thread take their
// CPUs from share; without one they may take every usable CPU.
class UseCpuShare {
 public:
  explicit UseCpuShare(CpuShare& share);
  ~UseCpuShare();
  UseCpuShare(const UseCpuShare&) = delete;
  UseCpuShare& operator=(const UseCpuShare&) = delete;
  // The share of the calling thread, or nullptr.
  static CpuShare* Current();

 private:
  CpuShare* outer_;
};

// CPUs for threads beside the calling one, held while it lives: from the
// calling thread's share where it has one, else as many as asked for.
class CpuLease {
 public:
  explicit CpuLease(int wanted);
  ~CpuLease();
  CpuLease(const CpuLease&) = delete;
  CpuLease& operator=(const CpuLease&) = delete;
  int Count() const { return count_; }
  // Gives back all but count of them.
  void Keep(int count);

 private:
  CpuShare* share_;
  int count_;
};
