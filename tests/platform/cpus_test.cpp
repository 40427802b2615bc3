/*
 * Checks how many CPUs the process counts as its own and how they are lent out to threads. A quota
 * text and the affinity mask bound the count. A CpuShare put in force by UseCpuShare then limits
 * what CpuLease objects, and the row threads of ForEachRowRange, can take.
 */
#include "platform/cpus.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "platform/bitmap_parallel.h"

TEST(CpusOfQuota, ReadsACgroupCpuMaxLine) {
  struct Case {
    const char* text;
    std::optional<int> cpus;
  };
  // The text is a quota and a period, and the quotient rounds up: 150000 / 100000 = 1.5 gives 2,
  // and 1 / 100000 still gives 1. "max", a zero, a missing field or an extra one gives no limit at
  // all.
  for (const Case& c :
       {Case{"max 100000\n", std::nullopt}, Case{"200000 100000\n", 2}, Case{"150000 100000", 2},
        Case{"50000 100000\n", 1}, Case{"1 100000\n", 1}, Case{"400000 100000\n", 4}, Case{"", std::nullopt},
        Case{"100000", std::nullopt}, Case{"0 100000\n", std::nullopt}, Case{"abc 100000\n", std::nullopt},
        Case{"100000 0\n", std::nullopt}, Case{"100000 100000 7\n", std::nullopt}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CpusOfQuota(c.text), c.cpus);
  }
}

// The count follows the affinity mask, not the machine: a process bound to
// one CPU counts one.
TEST(UsableCpus, FollowTheAffinityMask) {
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  EXPECT_LE(UsableCpus(), CPU_COUNT(&set));
  EXPECT_GE(UsableCpus(), 1);
  // Finds a CPU that the mask allows, since CPU 0 may not be among them.
  int first = 0;
  while (!CPU_ISSET(first, &set)) ++first;
  // The mask is narrowed in a child so that the test process keeps its own. The child leaves
  // through _exit, which skips the exit handlers inherited from the parent, and status 100 marks a
  // mask that could not be set.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) ::_exit(100);
    ::_exit(CountUsableCpus());
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST(CpuShare, LendsNoMoreThanItHasAndTakesThemBack) {
  CpuShare share(3);
  {
    CpuLease none(0);
    EXPECT_EQ(none.Count(), 0);
  }
  UseCpuShare use(share);
  {
    CpuLease two(2);
    EXPECT_EQ(two.Count(), 2);
    CpuLease rest(5);
    // One of the three is left, so a request for 5 gets 1 instead of waiting or failing.
    EXPECT_EQ(rest.Count(), 1);
    CpuLease empty(1);
    EXPECT_EQ(empty.Count(), 0);
    // Hands its CPU back before the lease ends, which is why the next lease finds one.
    rest.Keep(0);
    CpuLease again(4);
    EXPECT_EQ(again.Count(), 1);
  }
  CpuLease all(9);
  EXPECT_EQ(all.Count(), 3);
}

// Row threads of a big picture take their CPUs from the calling thread's
// share: none left means the calling thread does every row alone.
TEST(CpuShare, RowThreadsStayWithinTheShare) {
  const int rows = 2048;
  const int64_t width = 1024;
  if (RowThreads(rows, width) <= 1) GTEST_SKIP() << "one usable CPU: no row threads to share";
  for (int spare : {0, 1}) {
    SCOPED_TRACE(spare);
    CpuShare share(spare);
    UseCpuShare use(share);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::atomic<int> covered{0};
    ForEachRowRange(rows, width, [&](int first, int end) {
      covered += end - first;
      std::lock_guard lock(mutex);
      threads.insert(std::this_thread::get_id());
    });
    EXPECT_EQ(covered, rows);
    // The calling thread works too and needs no lease, hence the 1.
    EXPECT_LE(threads.size(), static_cast<size_t>(1 + spare));
    CpuLease back(spare);
    EXPECT_EQ(back.Count(), spare) << "the row threads' CPUs were given back";
  }
}
