/*
 * Checks that cancelling through a shared registry ends blocked transfers on other threads, and
 * that a token's identity and one-time wake-up survive late calls. Worker threads share the
 * registry with the test thread, so the tests first wait until each worker is known to have
 * started.
 */
#include "platform/net/CancelToken.h"

#include <gtest/gtest.h>

#include <future>

#include "platform/net/sim/BlockingTransfer.h"

namespace {

TEST(CancelRegistry, CancelAllEndsEveryBlockedTransfer) {
  znet::CancelRegistry registry;
  std::vector<std::future<std::string>> transfers;
  std::atomic<int> registered{0};
  for (int i = 0; i < 3; ++i) {
    transfers.push_back(std::async(std::launch::async, [&] {
      znet::BlockingTransfer t(registry);
      // Counted only after the transfer is constructed, so three here means three registry
      // entries. CancelAll may still arrive before Run blocks, and Run must report "cancelled"
      // then too.
      ++registered;
      std::string error;
      const bool completed = t.Run(60'000, &error);
      return completed ? std::string("completed") : error;
    }));
  }
  while (registered.load() < 3) std::this_thread::yield();
  EXPECT_EQ(registry.Count(), 3u);
  registry.CancelAll();
  EXPECT_EQ(registry.Count(), 0u);
  for (auto& f : transfers) {
    // Five seconds is far below the 60,000 ms run time, so a ready future means cancellation ended
    // it.
    ASSERT_EQ(f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(f.get(), "cancelled");
  }
  registry.CancelAll();  // empty: nothing happens
}

TEST(CancelRegistry, LateUnregisterCannotReachANewerToken) {
  znet::CancelRegistry registry;
  auto old = std::make_shared<znet::CancelToken>();
  registry.Register(old);
  registry.CancelAll();
  auto newer = std::make_shared<znet::CancelToken>();
  registry.Register(newer);
  registry.Unregister(old);  // the old owner's second close
  EXPECT_TRUE(registry.Contains(newer));
  EXPECT_FALSE(newer->IsCancelled());
  int woken = 0;
  newer->SetWaker([&] { ++woken; });
  newer->Cancel();
  newer->Cancel();
  EXPECT_EQ(woken, 1);
  int late = 0;
  old->SetWaker([&] { ++late; });  // already cancelled: runs at once
  EXPECT_EQ(late, 1);
}

TEST(CancelRegistry, TransferCompletesOnTheVirtualClock) {
  zsys::VirtualClock clock;
  zsys::ScopedClock use(clock);
  znet::CancelRegistry registry;
  auto run = std::async(std::launch::async, [&] {
    znet::BlockingTransfer t(registry);
    return t.Run(1000);
  });
  // Advancing before the worker sleeps would move time past nothing and leave Run waiting on a
  // stopped clock.
  ASSERT_TRUE(clock.WaitForSleepers(1));
  clock.AdvanceMs(1000);
  EXPECT_TRUE(run.get());
  EXPECT_EQ(registry.Count(), 0u);
}

}  // namespace
