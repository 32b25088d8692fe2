#include "foundation/StandbyThread.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Jobs run one at a time on the one thread made with the object, never on the caller's; a job
// handed over while another runs is refused and the running one goes on.
TEST(StandbyThreadTest, RunsEachJobOnTheSameThreadOneAtATime) {
  StandbyThread standby;
  std::vector<std::thread::id> ran;
  for (int i = 0; i < 3; ++i) {
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    ASSERT_TRUE(standby.Start([&, released] {
      ran.push_back(std::this_thread::get_id());
      started.set_value();
      released.wait();
    }));
    started.get_future().wait();
    EXPECT_TRUE(standby.Busy());
    bool refusedRan = false;
    EXPECT_FALSE(standby.Start([&] { refusedRan = true; }));
    release.set_value();
    standby.Wait();
    EXPECT_FALSE(standby.Busy());
    EXPECT_FALSE(refusedRan);
  }
  ASSERT_EQ(ran.size(), 3u);
  EXPECT_NE(ran[0], std::this_thread::get_id());
  EXPECT_EQ(ran[1], ran[0]);
  EXPECT_EQ(ran[2], ran[0]);
  EXPECT_FALSE(standby.Start(nullptr));
}

// A job's captures are gone once Wait returns (they may refer to the caller's frame), and the
// end of the object waits for a job still running.
TEST(StandbyThreadTest, WaitAndTheEndComeAfterTheJobAndItsCaptures) {
  auto standby = std::make_unique<StandbyThread>();
  auto held = std::make_shared<int>(1);
  std::weak_ptr<int> watch = held;
  ASSERT_TRUE(standby->Start([held = std::move(held)] {}));
  standby->Wait();
  EXPECT_TRUE(watch.expired());

  std::promise<void> started;
  std::atomic<bool> finished{false};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  ASSERT_TRUE(standby->Start([&, released] {
    started.set_value();
    released.wait();
    finished.store(true);
  }));
  started.get_future().wait();
  std::thread ender([&] { standby.reset(); });
  release.set_value();
  ender.join();
  EXPECT_TRUE(finished.load());
}

// The nice value of the calling thread.
int ThreadNice() { return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid))); }

// A background standby thread's jobs run below the caller's priority (the reader of a huge list
// beside the window's first frames); a normal one's at the caller's.
TEST(StandbyThreadTest, ABackgroundThreadRunsItsJobsBelowTheCallersPriority) {
  const int callers = ThreadNice();
  for (const auto priority :
       {StandbyThread::Priority::Normal, StandbyThread::Priority::Background}) {
    StandbyThread standby(priority);
    int jobs = callers;
    ASSERT_TRUE(standby.Start([&] { jobs = ThreadNice(); }));
    standby.Wait();
    if (priority == StandbyThread::Priority::Normal || callers >= 10) {
      EXPECT_EQ(jobs, callers);
    } else {
      EXPECT_EQ(jobs, 10);
    }
  }
}

}  // namespace
