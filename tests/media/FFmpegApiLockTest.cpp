#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "media/FFmpegApiMutex.h"

namespace {

// Takes the lock as a background probe does and keeps it until told to let go.
struct BackgroundTaker {
  std::atomic<bool> took{false};
  std::atomic<bool> letGo{false};
  std::thread thread{[this] {
    const ScopedFFmpegBackground background;
    std::unique_lock<std::mutex> lock = LockFFmpegApi();
    took.store(true);
    while (!letGo.load()) std::this_thread::yield();
  }};
  ~BackgroundTaker() {
    letGo.store(true);
    thread.join();
  }
};

}  // namespace

TEST(FFmpegApiLock, BackgroundProbesWaitWhileAnOpenHasThePriority) {
  std::optional<ScopedFFmpegPriority> open;
  open.emplace();
  BackgroundTaker probe;
  // The probe either waits at the gate or (without one) has the lock.
  while (FFmpegApiBackgroundWaiting() == 0 && !probe.took.load()) std::this_thread::yield();
  EXPECT_FALSE(probe.took.load());
  {
    // The open's own takes go through at once.
    const std::unique_lock<std::mutex> first = LockFFmpegApi();
    EXPECT_TRUE(first.owns_lock());
  }
  {
    const std::unique_lock<std::mutex> second = LockFFmpegApi();
    EXPECT_TRUE(second.owns_lock());
  }
  EXPECT_FALSE(probe.took.load());
  open.reset();
  while (!probe.took.load()) std::this_thread::yield();
}

TEST(FFmpegApiLock, BackgroundProbesTakeTheLockOnceNoOpenWaits) {
  std::optional<ScopedFFmpegPriority> open;
  open.emplace();
  BackgroundTaker probe;
  while (FFmpegApiBackgroundWaiting() == 0 && !probe.took.load()) std::this_thread::yield();
  open.reset();
  while (!probe.took.load()) std::this_thread::yield();
  EXPECT_EQ(FFmpegApiBackgroundWaiting(), 0);
  probe.letGo.store(true);
  // A plain caller gets it after the probe.
  const std::unique_lock<std::mutex> after = LockFFmpegApi();
  EXPECT_TRUE(after.owns_lock());
}
