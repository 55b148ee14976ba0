#include "sys/thread_parts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

namespace {

TEST(ThreadParts, RunsEveryPartOnceAndPartZeroOnTheCaller) {
  for (unsigned parts : {0u, 1u, 3u, 9u}) {
    std::mutex lock;
    std::multiset<unsigned> ran;
    std::thread::id zero_ran_on;
    run_parts(parts, [&](unsigned k) {
      const std::lock_guard<std::mutex> hold(lock);
      ran.insert(k);
      if (k == 0) zero_ran_on = std::this_thread::get_id();
    });
    std::multiset<unsigned> expected;
    for (unsigned k = 0; k < (parts == 0 ? 1 : parts); ++k) expected.insert(k);
    EXPECT_EQ(ran, expected) << parts << " parts";
    EXPECT_EQ(zero_ran_on, std::this_thread::get_id());
  }
}

// Workers that share a counter take every item once, however many run.
TEST(ThreadParts, WorkersSharingACounterTakeEachItemOnce) {
  for (unsigned threads : {1u, 2u, 5u}) {
    std::atomic<size_t> next{0};
    std::atomic<int> taken[100] = {};
    run_parts(threads, [&](unsigned) {
      for (size_t i = next++; i < 100; i = next++) ++taken[i];
    });
    for (const std::atomic<int>& count : taken) EXPECT_EQ(count.load(), 1) << threads << " threads";
  }
}

}  // namespace
