/*
 * Checks a virtual clock with real threads: one thread blocks in a sleep or a timed wait while the
 * test thread moves the clock by hand, and the last test lets a sleep move it by itself.
 */
#include "platform/sys/Clock.h"

#include <gtest/gtest.h>

#include <thread>

TEST(VirtualClock, SleeperWakesOnlyWhenTimePassesItsDeadline) {
  zsys::VirtualClock clock;
  std::atomic<bool> woke{false};
  std::thread t([&] {
    clock.SleepForMs(20);
    woke = true;
  });
  // Time may move only after the thread counts as a sleeper; otherwise its 20 ms could start from
  // the advanced time and join() would hang.
  ASSERT_TRUE(clock.WaitForSleepers(1));
  clock.AdvanceMs(19);
  EXPECT_FALSE(woke.load());
  clock.AdvanceMs(1);
  t.join();
  EXPECT_TRUE(woke.load());
}

TEST(VirtualClock, TimedWaitEndsAtVirtualDeadlineOrPredicate) {
  zsys::VirtualClock clock;
  std::mutex m;
  std::condition_variable cv;
  bool flag = false;
  bool result = true;
  std::thread t([&] {
    std::unique_lock<std::mutex> l(m);
    result = clock.WaitForMs(cv, l, 500, [&] { return flag; });
  });
  ASSERT_TRUE(clock.WaitForSleepers(1));
  clock.AdvanceMs(500);
  t.join();
  EXPECT_FALSE(result);

  std::thread t2([&] {
    std::unique_lock<std::mutex> l(m);
    result = clock.WaitForMs(cv, l, 500, [&] { return flag; });
  });
  ASSERT_TRUE(clock.WaitForSleepers(1));
  {
    std::lock_guard<std::mutex> g(m);
    flag = true;
  }
  cv.notify_all();
  t2.join();
  EXPECT_TRUE(result);
}

TEST(VirtualClock, AutoAdvanceMovesTimeOnSleep) {
  zsys::VirtualClock clock(0);
  clock.SetAutoAdvance(true);
  clock.SleepForMs(120);
  EXPECT_EQ(clock.NowMs(), 120);
}
