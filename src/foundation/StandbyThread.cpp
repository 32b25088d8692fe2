/*
 * Passes one job at a time from Start to the thread in Loop through job_. busy_ spans the
 * hand-over, the run and the release of the captures, and Wait and the destructor block on it.
 * Worker and waiters share one condition variable, hence notify_all.
 */
#include "foundation/StandbyThread.h"

#include <utility>

#include "platform/sys/System.h"

StandbyThread::StandbyThread(Priority priority) {
  thread_ = std::thread([this, priority] { Loop(priority); });
}

StandbyThread::~StandbyThread() {
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

bool StandbyThread::Start(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (busy_ || stopping_ || !job) return false;
    job_ = std::move(job);
    busy_ = true;
  }
  changed_.notify_all();
  return true;
}

bool StandbyThread::Busy() const {
  std::lock_guard lock(mutex_);
  return busy_;
}

void StandbyThread::Wait() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !busy_; });
}

void StandbyThread::Loop(Priority priority) {
  zsys::RunOnProcessProcessors();
  if (priority == Priority::Background) zsys::SetCurrentThreadBackground();
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || job_; });
    // A waiting job is taken before stopping_ counts; the loop ends only with none left.
    if (!job_) return;
    std::function<void()> job = std::move(job_);
    // A moved-from std::function may still test as set, which would end the next wait without a
    // job.
    job_ = nullptr;
    lock.unlock();
    job();
    // The job's captures go before it counts as returned: they may refer to the caller's frame.
    job = nullptr;
    lock.lock();
    busy_ = false;
    changed_.notify_all();
  }
}
