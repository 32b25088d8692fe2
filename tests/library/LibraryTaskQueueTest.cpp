/*
 * Checks how one task queue, used without a worker, merges, cancels and releases tasks. Enqueue
 * reports whether a task was appended, merged or dropped; Take and TakeDueRemovals hand tasks out,
 * and Snapshot shows what is left. Due times are nanoseconds on a virtual clock that the tests
 * advance by hand, so taking a task before its time blocks until another thread moves the clock.
 */
#include "library/LibraryTaskQueue.h"

#include <gtest/gtest.h>

#include <future>

#include "platform/sys/Clock.h"

namespace {

constexpr int64_t kMs = 1'000'000;

// Due comes before flag here, the reverse of LibraryTask's own order, so that callers can leave
// the flag out.
LibraryTask Task(LibraryTaskKind kind, std::u16string path, int64_t due, bool flag = false) {
  return LibraryTask{kind, std::move(path), flag, due};
}

class LibraryTaskQueueTest : public ::testing::Test {
 protected:
  LibraryTaskQueueTest() : scoped_(clock_) {}
  int64_t Now() const { return clock_.NowNs(); }

  // The order of these members matters: clock_ must exist before scoped_ is built on it, and
  // queue_, declared last, is destroyed first.
  zsys::VirtualClock clock_;
  zsys::ScopedClock scoped_;
  LibraryTaskQueue queue_;
};

TEST_F(LibraryTaskQueueTest, ARepeatedChangeIsOneTaskPushedBackAndCaseMakesAnotherPath) {
  const int64_t first = Now();
  EXPECT_EQ(queue_.Enqueue(Task(LibraryTaskKind::PathChanged, u"/m/Song.flac", first + 400 * kMs)),
            LibraryTaskQueue::Added::Appended);
  EXPECT_EQ(queue_.Enqueue(Task(LibraryTaskKind::PathChanged, u"/m/Song.flac",
                                first + 300 * kMs + 400 * kMs, true)),
            LibraryTaskQueue::Added::Merged);
  // Names that differ in letter case are two files.
  EXPECT_EQ(queue_.Enqueue(Task(LibraryTaskKind::PathChanged, u"/m/song.flac", first)),
            LibraryTaskQueue::Added::Appended);
  // The second event of Song.flac moved its due time from 400 to 700 ms and set the flag, yet the
  // task kept its place ahead of song.flac, which is due sooner.
  const std::vector<LibraryTask> tasks = queue_.Snapshot();
  ASSERT_EQ(tasks.size(), 2u);
  EXPECT_EQ(tasks[0].path, u"/m/Song.flac");
  EXPECT_EQ(tasks[0].due, first + 700 * kMs);
  EXPECT_TRUE(tasks[0].flag);
}

TEST_F(LibraryTaskQueueTest, ChangeRemovalChangeWhileBusyKeepsTheFile) {
  // Three events of one file while the worker is busy elsewhere: the last one decides.
  const int64_t t0 = Now();
  queue_.Enqueue(Task(LibraryTaskKind::PathChanged, u"/m/a.flac", t0 + 400 * kMs));
  clock_.AdvanceNs(100 * kMs);
  queue_.Enqueue(Task(LibraryTaskKind::PathRemoved, u"/m/a.flac", Now() + 400 * kMs));
  clock_.AdvanceNs(100 * kMs);
  queue_.Enqueue(Task(LibraryTaskKind::PathChanged, u"/m/a.flac", Now() + 400 * kMs));
  clock_.AdvanceNs(1000 * kMs);
  // 1200 ms have passed and even the last due time, 600 ms, is over, so an empty result means the
  // removal has left the queue and is not just waiting.
  EXPECT_TRUE(queue_.TakeDueRemovals(Now()).empty());
  const std::optional<LibraryTask> taken = queue_.Take();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->kind, LibraryTaskKind::PathChanged);
  EXPECT_TRUE(queue_.Snapshot().empty());

  // The other way round the removal is what runs.
  queue_.Enqueue(Task(LibraryTaskKind::PathChanged, u"/m/b.flac", Now()));
  queue_.Enqueue(Task(LibraryTaskKind::PathRemoved, u"/m/b.flac", Now()));
  const std::vector<LibraryTask> tasks = queue_.Snapshot();
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].kind, LibraryTaskKind::PathRemoved);
}

TEST_F(LibraryTaskQueueTest, AQueuedFullReconcileAbsorbsEveryChange) {
  queue_.Enqueue(Task(LibraryTaskKind::PathChanged, u"/m/a.flac", Now() + 400 * kMs));
  queue_.Enqueue(Task(LibraryTaskKind::FolderRescan, u"/m", Now() + 400 * kMs));
  EXPECT_EQ(queue_.Enqueue(Task(LibraryTaskKind::FullReconcile, u"", Now() + 10 * kMs)),
            LibraryTaskQueue::Added::Appended);
  EXPECT_EQ(queue_.Snapshot().size(), 1u);
  EXPECT_EQ(queue_.Enqueue(Task(LibraryTaskKind::PathRemoved, u"/m/b.flac", Now())),
            LibraryTaskQueue::Added::Dropped);
  // A second request before the worker takes the first: one task, the earlier due time.
  EXPECT_EQ(queue_.Enqueue(Task(LibraryTaskKind::FullReconcile, u"", Now())),
            LibraryTaskQueue::Added::Merged);
  ASSERT_EQ(queue_.Snapshot().size(), 1u);
  // Reconciles due at +10 ms and +0 ms merge to +0, while a repeated path change takes the later
  // time.
  EXPECT_EQ(queue_.Snapshot()[0].due, Now());
  EXPECT_TRUE(queue_.FullReconcilePending());

  const std::optional<LibraryTask> taken = queue_.Take();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->kind, LibraryTaskKind::FullReconcile);
  EXPECT_FALSE(queue_.FullReconcilePending());
  EXPECT_TRUE(queue_.Snapshot().empty());
  // Once it runs, changes queue again.
  EXPECT_EQ(queue_.Enqueue(Task(LibraryTaskKind::PathChanged, u"/m/a.flac", Now())),
            LibraryTaskQueue::Added::Appended);
}

TEST_F(LibraryTaskQueueTest, DueRemovalsAreTakenTogetherAndLaterOnesStay) {
  const int64_t t0 = Now();
  queue_.Enqueue(Task(LibraryTaskKind::PathRemoved, u"/m/1.flac", t0 + 400 * kMs));
  queue_.Enqueue(Task(LibraryTaskKind::PathChanged, u"/m/x.flac", t0 + 400 * kMs));
  queue_.Enqueue(Task(LibraryTaskKind::PathRemoved, u"/m/2.flac", t0 + 410 * kMs));
  queue_.Enqueue(Task(LibraryTaskKind::PathRemoved, u"/m/3.flac", t0 + 420 * kMs));
  queue_.Enqueue(Task(LibraryTaskKind::PathRemoved, u"/m/4.flac", t0 + 900 * kMs));
  clock_.AdvanceMs(500);
  // At 500 ms four of the five tasks are due. 1.flac and x.flac share the 400 ms due time, and the
  // one queued first comes out.
  const std::optional<LibraryTask> first = queue_.Take();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->path, u"/m/1.flac");
  // x.flac is due as well but is a change, so the batch passes over it and gathers the removals
  // queued behind it.
  EXPECT_EQ(queue_.TakeDueRemovals(Now()),
            (std::vector<std::u16string>{u"/m/2.flac", u"/m/3.flac"}));
  const std::vector<LibraryTask> left = queue_.Snapshot();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].path, u"/m/x.flac");
  EXPECT_EQ(left[1].path, u"/m/4.flac");
}

TEST_F(LibraryTaskQueueTest, TakeWaitsForTheDueTimeAndNothingOnceStopped) {
  queue_.Enqueue(Task(LibraryTaskKind::PathChanged, u"/m/a.flac", Now() + 400 * kMs));
  auto taken = std::async(std::launch::async, [&] { return queue_.Take(); });
  // Take must be asleep before the clock moves, or it could start with only 1 ms left to wait.
  ASSERT_TRUE(clock_.WaitForSleepers(1));
  clock_.AdvanceMs(399);
  ASSERT_TRUE(clock_.WaitForDueSleepers());
  // This wait runs in real time while the virtual clock stands at 399 ms, so a Take that returned
  // early would show.
  EXPECT_EQ(taken.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  clock_.AdvanceMs(1);
  ASSERT_TRUE(taken.get());

  // Stop may run before or after Take begins to wait, and Take has to come back empty either way.
  // The thread is joined before the queue it refers to leaves scope.
  auto stopped = std::async(std::launch::async, [&] {
    LibraryTaskQueue empty;
    std::thread stopper([&] { empty.Stop(); });
    auto t = empty.Take();
    stopper.join();
    return t;
  });
  EXPECT_FALSE(stopped.get());
  queue_.Stop();
  EXPECT_EQ(queue_.Enqueue(Task(LibraryTaskKind::PathChanged, u"/m/c.flac", Now())),
            LibraryTaskQueue::Added::Dropped);
  EXPECT_FALSE(queue_.Take());
}

}  // namespace
