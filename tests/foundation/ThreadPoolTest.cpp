/*
 * Drives a worker pool through submitting, waiting, dropping, parallel parts and shutdown, and
 * checks much of it by the lines the pool logs. LineSink gathers those lines under its own lock,
 * as they come from the workers and from the calling threads. Gate holds workers inside a task, so
 * that the queue behind them stays put while a test acts on it. A closed gate has to be opened
 * before anything waits for the pool to finish, shutdown included, or that wait never ends.
 */
#include "foundation/ThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>

#include "platform/sys/Clock.h"
#include "support/LogMatch.h"

namespace {

// Collects a pool's log lines.
class LineSink {
 public:
  // The returned function keeps a pointer to this object, so the sink has to outlive the pool; the
  // tests declare it first for that reason.
  ThreadPool::LogSink Sink() {
    return [this](const std::string& line) {
      std::lock_guard<std::mutex> g(mutex_);
      lines_.push_back(line);
    };
  }
  // Returns a copy, so that callers can search the lines without holding the lock while workers go
  // on logging.
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> g(mutex_);
    return lines_;
  }
  size_t CountMatching(const std::string& pattern) {
    size_t n = 0;
    for (const std::string& l : Lines()) n += ztest::FullMatch(l, pattern) ? 1 : 0;
    return n;
  }
  bool Has(const std::string& line) {
    for (const std::string& l : Lines())
      if (l == line) return true;
    return false;
  }
  // Waits (real time, bounded) until a line matches; lines logged after the idle wake-up (RECYCLE)
  // may arrive after WaitIdle returned.
  bool WaitForMatch(const std::string& pattern) {
    // Up to 5000 looks with a 1 ms sleep after each miss: a line that never comes gives false
    // after about five seconds or more, not a hang.
    for (int i = 0; i < 5000; ++i) {
      if (CountMatching(pattern) > 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  void Clear() {
    std::lock_guard<std::mutex> g(mutex_);
    lines_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// A gate that tasks wait on until the test opens it.
class Gate {
 public:
  void Wait() {
    std::unique_lock<std::mutex> l(mutex_);
    // Counted and announced under the lock before blocking, so a test can know that a task has
    // really reached the gate.
    ++waiting_;
    cv_.notify_all();
    cv_.wait(l, [&] { return open_; });
  }
  // The count never goes down, so n means arrivals since the gate was made, not tasks blocked
  // right now.
  void WaitForWaiters(int n) {
    std::unique_lock<std::mutex> l(mutex_);
    cv_.wait(l, [&] { return waiting_ >= n; });
  }
  void Open() {
    std::lock_guard<std::mutex> g(mutex_);
    // Never closed again: a task that arrives later passes straight through.
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int waiting_ = 0;
  bool open_ = false;
};

// Fixes the thread count instead of asking the machine. The default of 4 gives four workers, which
// is why the tests below use four blockers to fill the pool.
ThreadPool::Options WithSink(LineSink& sink, int64_t hw = 4) {
  ThreadPool::Options o;
  o.hardwareThreads = hw;
  o.logSink = sink.Sink();
  return o;
}

TEST(ThreadPool, WorkerCountFollowsHardwareThreads) {
  struct Case {
    uint32_t hw;
    uint32_t workers;
  };
  // The count is held between 4 and 16: 2 is raised to 4, 8 stays 8 and 32 is cut to 16. An
  // unknown count of 0 also gives 4.
  const Case cases[] = {{0, 4}, {2, 4}, {4, 4}, {8, 8}, {16, 16}, {32, 16}};
  for (const Case& c : cases) EXPECT_EQ(ThreadPool::WorkerCountFor(c.hw), c.workers) << c.hw;

  LineSink sink;
  ThreadPool pool(WithSink(sink, 2));
  EXPECT_EQ(pool.WorkerCount(), 4u);
  // The pool's line precedes those of its workers, and hw shows the 2 passed in, not the 4 it was
  // raised to.
  EXPECT_EQ(sink.Lines().front(), "CREATE_POOL | by=ThreadPool::ctor | workers=4 | hw=2");
  EXPECT_EQ(
      sink.CountMatching(R"(CREATE_WORKER \| by=ThreadPool::ctor \| worker=[0-3] \| tid=\d+)"), 4u);
}

TEST(ThreadPool, LifeCycleLogLines) {
  LineSink sink;
  auto pool = std::make_unique<ThreadPool>(WithSink(sink));
  std::atomic<int> ran{0};
  ASSERT_TRUE(pool->Submit("Cover::Load", [&] { ++ran; }));
  // A null name is allowed and is logged as "anonymous".
  ASSERT_TRUE(pool->Submit(nullptr, [&] { ++ran; }));
  ASSERT_TRUE(pool->Submit("CoverArtService::EnsureListCover:7", [&] { ++ran; }));
  // An empty function is refused at once and leaves no SUBMIT line, so no worker ever tries to
  // call it.
  EXPECT_FALSE(pool->Submit("empty", std::function<void()>()));
  ASSERT_TRUE(pool->WaitIdle("Test", ThreadPool::kInfinite));
  EXPECT_EQ(ran.load(), 3);
  pool.reset();  // the destructor shuts down

  const std::string tid = R"(\d+)";
  // The pool is gone and its threads have ended, so the log is complete and can be read without
  // waiting.
  EXPECT_EQ(
      sink.CountMatching(R"(WORKER_READY \| by=ThreadPool::WorkerLoop \| worker=\d \| tid=\d+)"),
      4u);
  EXPECT_EQ(
      sink.CountMatching(R"(SUBMIT \| task=1 \| by=Cover::Load \| pending=\d+ \| active=\d+)"), 1u);
  EXPECT_EQ(sink.CountMatching(R"(SUBMIT \| task=2 \| by=anonymous \| pending=\d+ \| active=\d+)"),
            1u);
  EXPECT_EQ(sink.CountMatching(R"(SUBMIT \| task=3 .*)"), 0u);  // too frequent to log
  EXPECT_EQ(sink.CountMatching(R"(SUBMIT .*by=empty.*)"), 0u);
  EXPECT_EQ(
      sink.CountMatching(
          R"(ACQUIRE \| task=3 \| by=CoverArtService::EnsureListCover:7 \| worker=\d \| tid=\d+)"),
      1u);
  EXPECT_EQ(sink.CountMatching(
                R"(RECYCLE \| task=1 \| by=Cover::Load \| worker=\d \| tid=\d+ \| back_to_pool=1)"),
            1u);
  // The infinite timeout is logged as its plain number, the largest 32-bit unsigned value.
  EXPECT_TRUE(sink.Has("WAIT_IDLE | by=Test | begin | timeout_ms=4294967295"));
  EXPECT_TRUE(sink.Has("WAIT_IDLE | by=Test | done | pending=0 | active=0"));
  EXPECT_TRUE(sink.Has("SHUTDOWN | by=ThreadPool::Shutdown | drain=1 | joining=4"));
  EXPECT_EQ(
      sink.CountMatching(R"(DESTROY_WORKER \| by=ThreadPool::Shutdown \| worker=\d \| tid=\d+)"),
      4u);
  EXPECT_EQ(
      sink.CountMatching(
          R"(WORKER_EXIT \| by=ThreadPool::WorkerLoop \| worker=\d \| tid=\d+ \| reason=stopping)"),
      4u);
  EXPECT_EQ(sink.Lines().back(), "SHUTDOWN | by=ThreadPool::Shutdown | done");
}

TEST(ThreadPool, ThrowingTaskStillRecyclesItsWorker) {
  LineSink sink;
  ThreadPool pool(WithSink(sink));
  // An exception that left a thread's function would end the whole process, so the worker has to
  // catch it and still count the task as finished, or the next wait would never return.
  ASSERT_TRUE(pool.Submit("Thrower", [] { throw std::runtime_error("boom"); }));
  ASSERT_TRUE(pool.WaitIdle("Test", ThreadPool::kInfinite));
  EXPECT_TRUE(sink.WaitForMatch(R"(RECYCLE \| task=1 \| by=Thrower .*)"));
  std::atomic<bool> after{false};
  ASSERT_TRUE(pool.Submit("After", [&] { after = true; }));
  ASSERT_TRUE(pool.WaitIdle("Test", ThreadPool::kInfinite));
  EXPECT_TRUE(after.load());
}

TEST(ThreadPool, SubmitAfterShutdownBeganIsRefusedWhileQueuedTasksStillRun) {
  LineSink sink;
  ThreadPool pool(WithSink(sink));
  Gate gate;
  std::atomic<int> ran{0};
  for (int i = 0; i < 4; ++i)
    ASSERT_TRUE(pool.Submit("Blocker", [&] {
      gate.Wait();
      ++ran;
    }));
  // All four workers are now inside their tasks, so the next task has to stay in the queue.
  gate.WaitForWaiters(4);
  ASSERT_TRUE(pool.Submit("Queued", [&] { ++ran; }));
  // Shutdown blocks until the held tasks end, so it needs its own thread while this one probes and
  // then opens the gate.
  auto shutdown = std::async(std::launch::async, [&] { pool.Shutdown(); });
  // Once stopping is set, submissions are refused.
  while (pool.Submit("Probe", [&] { ++ran; })) std::this_thread::yield();
  EXPECT_TRUE(sink.Has("SUBMIT_REJECT | by=Probe | reason=stopping"));
  gate.Open();
  shutdown.get();
  // How many probes got in before the stop depends on timing, so they are counted from the log.
  // The 5 stands for the four blockers and the queued task: with two accepted probes, seven tasks
  // must have run.
  const size_t probes = sink.CountMatching(R"(SUBMIT \| task=\d+ \| by=Probe .*)");
  EXPECT_EQ(ran.load(), static_cast<int>(5 + probes));
  // The refusal also holds once Shutdown has returned, not just while it drains.
  EXPECT_FALSE(pool.Submit("Late", [] {}));
}

TEST(ThreadPool, WaitIdleLimits) {
  LineSink sink;
  ThreadPool pool(WithSink(sink));
  // A timeout of 0 only asks: true on an idle pool, false below while a task runs.
  EXPECT_TRUE(pool.WaitIdle("Idle", 0));
  Gate gate;
  ASSERT_TRUE(pool.Submit("Busy", [&] { gate.Wait(); }));
  gate.WaitForWaiters(1);
  EXPECT_FALSE(pool.WaitIdle("Zero", 0));
  // The task counts as active and not as pending, since a worker has already taken it.
  EXPECT_TRUE(sink.Has("WAIT_IDLE | by=Zero | timeout | pending=0 | active=1"));

  zsys::VirtualClock clock;
  zsys::ScopedClock useClock(clock);
  auto waiter = std::async(std::launch::async, [&] { return pool.WaitIdle(nullptr, 1000); });
  // Time may move only once the waiter sleeps on the virtual clock; moved sooner, its 1000 ms
  // would start from a later time and the steps below would not reach the end.
  ASSERT_TRUE(clock.WaitForSleepers(1));
  clock.AdvanceMs(999);
  // At 999 of 1000 ms the wait must still be on. The 20 ms of real time give a waiter that woke
  // too early the chance to show it.
  EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  clock.AdvanceMs(1);
  EXPECT_FALSE(waiter.get());
  EXPECT_TRUE(sink.Has("WAIT_IDLE | by=anonymous | timeout | pending=0 | active=1"));
  gate.Open();
  EXPECT_TRUE(pool.WaitIdle("After", ThreadPool::kInfinite));
}

TEST(ThreadPool, DroppedTasksRunTheirDropHookOnce) {
  LineSink sink;
  ThreadPool pool(WithSink(sink));
  EXPECT_EQ(pool.DropPending("Empty"), 0u);
  EXPECT_TRUE(sink.Has("DROP_PENDING | by=Empty | dropped=0"));

  Gate gate;
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(pool.Submit("Blocker", [&] { gate.Wait(); }));
  gate.WaitForWaiters(4);
  std::atomic<int> ran{0}, dropped{0};
  // The third argument is called in place of the task when the task is dropped. "Plain" has none,
  // so two tasks are dropped but only one hook runs.
  ASSERT_TRUE(pool.Submit(
      "Prefetch", [&] { ++ran; }, [&] { ++dropped; }));
  ASSERT_TRUE(pool.Submit("Plain", [&] { ++ran; }));
  // Only queued tasks are dropped; the four blockers are running and are not counted.
  EXPECT_EQ(pool.DropPending(nullptr), 2u);
  EXPECT_EQ(sink.CountMatching(
                R"(DROP \| task=\d+ \| by=Prefetch \| reason=drop_pending caller=anonymous)"),
            1u);
  EXPECT_TRUE(sink.Has("DROP_PENDING | by=anonymous | dropped=2"));
  gate.Open();
  // Dropped tasks must leave the pending count as well, or this wait would not end.
  ASSERT_TRUE(pool.WaitIdle("Test", ThreadPool::kInfinite));
  EXPECT_EQ(ran.load(), 0);
  EXPECT_EQ(dropped.load(), 1);
}

TEST(ThreadPool, ParallelForRunsNamedPartsAndSurvivesADrop) {
  LineSink sink;
  ThreadPool pool(WithSink(sink));
  std::atomic<int> calls{0};
  // Returns only after its parts have ended, so the count can be read at once.
  pool.ParallelFor(3, "Sort", [&] { ++calls; });
  EXPECT_EQ(calls.load(), 3);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(sink.CountMatching("SUBMIT \\| task=\\d+ \\| by=Sort#" + std::to_string(i) + " .*"),
              1u);
  EXPECT_TRUE(sink.Has("PARALLEL_BEGIN | by=Sort | workers=3"));
  EXPECT_TRUE(sink.Has("PARALLEL_END | by=Sort | workers=3"));

  // With every worker busy, the parts wait in the queue; dropping them releases the caller.
  Gate gate;
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(pool.Submit("Blocker", [&] { gate.Wait(); }));
  gate.WaitForWaiters(4);
  calls = 0;
  // The call blocks until its parts have run or been dropped, so it gets its own thread.
  auto run =
      std::async(std::launch::async, [&] { pool.ParallelFor(3, "Dropped", [&] { ++calls; }); });
  // Part 2 is the highest of parts 0 to 2. A drop made before all were submitted could leave one
  // queued behind the closed gate, with the caller still waiting.
  while (sink.CountMatching(R"(SUBMIT \| task=\d+ \| by=Dropped#2 .*)") == 0)
    std::this_thread::yield();
  pool.DropPending("Test");
  // The gate is still closed, so only the drop can have released the caller.
  EXPECT_EQ(run.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(calls.load(), 0);
  gate.Open();
}

// Stopping an idle pool wakes its workers only to end them: every line of the stop is written by
// the stopping thread, none by a below-normal worker taking its turn at the log file.
TEST(ThreadPool, StoppingAnIdlePoolLeavesTheLogToTheStoppingThread) {
  constexpr int kTasks = 20;
  std::mutex mutex;
  std::condition_variable recycled;
  int recycles = 0;
  int readies = 0;
  bool stopping = false;
  std::vector<std::thread::id> writers;  // of the lines the stop writes
  ThreadPool::Options o;
  // Gives eight workers, the 8 that the wait and the line count below rely on.
  o.hardwareThreads = 8;
  // Runs on whichever thread logs, so one mutex guards all these locals. They are declared before
  // the pool because it still logs while it stops.
  o.logSink = [&](const std::string& line) {
    std::lock_guard<std::mutex> g(mutex);
    if (stopping) writers.push_back(std::this_thread::get_id());
    if (line.starts_with("RECYCLE")) ++recycles;
    if (line.starts_with("WORKER_READY")) ++readies;
    recycled.notify_all();
  };
  ThreadPool pool(std::move(o));
  for (int i = 0; i < kTasks; ++i) ASSERT_TRUE(pool.Submit("Work", [] {}));
  {
    // Idle, with every task's last line written (it may come after the idle wake-up) and every
    // worker's first: on a busy machine a worker may first run after the others did all the work.
    std::unique_lock<std::mutex> g(mutex);
    recycled.wait(g, [&] { return recycles == kTasks && readies == 8; });
    // Set under the same lock as the check above, so no line can slip in between and be taken for
    // one of the stop's.
    stopping = true;
  }
  pool.Shutdown();
  std::lock_guard<std::mutex> g(mutex);
  size_t fromWorkers = 0;
  for (const std::thread::id& id : writers) fromWorkers += id != std::this_thread::get_id() ? 1 : 0;
  EXPECT_GE(writers.size(), 2u * 8u);  // an exit and a destroy line for each worker
  EXPECT_EQ(fromWorkers, 0u);
}

TEST(ThreadPool, InstanceIsSharedAndWorks) {
  std::promise<void> done;
  ASSERT_TRUE(
      ThreadPool::Instance().Submit(std::string("Instance::Probe"), [&] { done.set_value(); }));
  // Bounded, so that a shared pool that never runs the task fails the test instead of hanging it.
  EXPECT_EQ(done.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(&ThreadPool::Instance(), &ThreadPool::Instance());
}

}  // namespace
