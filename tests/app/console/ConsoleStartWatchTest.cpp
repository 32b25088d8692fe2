// The console start's stop watch: a stop asked for before the start is over is taken on the
// watch's own thread, once; after Done nothing is taken there.
#include "app/console/ConsoleStartWatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <future>
#include <thread>

namespace {

// A bound against a hang only: the watch looks at the flag every few milliseconds.
constexpr auto kHangLimit = std::chrono::seconds(30);

TEST(ConsoleStartWatch, AStopDuringTheStartIsTakenOnTheWatchsThreadOnce) {
  volatile std::sig_atomic_t stop = 0;
  std::atomic<int> taken{0};
  std::promise<std::thread::id> takenOn;
  ConsoleStartWatch watch(&stop, [&] {
    if (taken.fetch_add(1) == 0) takenOn.set_value(std::this_thread::get_id());
  });
  stop = 1;  // as the signal handler sets it, while the start's own thread is busy
  std::future<std::thread::id> on = takenOn.get_future();
  ASSERT_EQ(on.wait_for(kHangLimit), std::future_status::ready);
  EXPECT_NE(on.get(), std::this_thread::get_id());
  watch.Done();
  watch.Done();
  EXPECT_EQ(taken.load(), 1);
}

TEST(ConsoleStartWatch, AStopAfterTheStartIsLeftToTheRun) {
  volatile std::sig_atomic_t stop = 0;
  std::atomic<int> taken{0};
  {
    ConsoleStartWatch watch(&stop, [&] { taken.fetch_add(1); });
    watch.Done();
    stop = 1;
  }
  EXPECT_EQ(taken.load(), 0);
}

}  // namespace
