#include "foundation/ThreadPool.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "foundation/LogText.h"
#include "foundation/ThreadPoolLog.h"
#include "platform/sys/Clock.h"
#include "platform/sys/CrashCapture.h"
#include "platform/sys/System.h"

namespace {

constexpr char kAnonymous[] = "anonymous";
// Submissions of these tasks are too frequent to log; their ACQUIRE and RECYCLE lines stay.
constexpr char kQuietSubmitPrefix[] = "CoverArtService::EnsureListCover";
constexpr size_t kParallelNameBytes = 160;

const char* NameOr(const char* name) { return (name && *name) ? name : kAnonymous; }

}  // namespace

ThreadPool& ThreadPool::Instance() {
  static ThreadPool pool;
  return pool;
}

uint32_t ThreadPool::WorkerCountFor(uint32_t hardwareThreads) {
  if (hardwareThreads < kMinWorkers) return kMinWorkers;
  if (hardwareThreads > kMaxWorkers) return kMaxWorkers;
  return hardwareThreads;
}

ThreadPool::ThreadPool() { Start(Options{}); }

ThreadPool::ThreadPool(Options options) { Start(std::move(options)); }

ThreadPool::~ThreadPool() { Shutdown(); }

void ThreadPool::Log(const char* format, ...) {
  if (!format) return;
  if (!logSink_) {
    ThreadPoolLog::Instance().EnsureOpen();
    if (!ThreadPoolLog::Instance().IsOpen()) return;
  }
  char buf[ThreadPoolLog::kPrintfBufferBytes];
  va_list args;
  va_start(args, format);
  const int n = vsnprintf(buf, sizeof(buf), format, args);
  va_end(args);
  if (n < 0) return;
  if (logSink_)
    logSink_(buf);
  else
    ThreadPoolLog::Instance().WriteLine(buf);
}

void ThreadPool::Start(Options options) {
  logSink_ = std::move(options.logSink);
  const uint32_t hw = options.hardwareThreads < 0 ? zsys::HardwareThreads()
                                                  : static_cast<uint32_t>(options.hardwareThreads);
  workerCount_ = WorkerCountFor(hw);
  Log("CREATE_POOL | by=ThreadPool::ctor | workers=%u | hw=%u", workerCount_, hw);
  std::unique_lock<std::mutex> l(lock_);
  workerTids_.assign(workerCount_, 0);
  // Every worker starts before the first is waited for: each wait is a turn of a below-normal
  // thread, and one by one they added up on a busy machine during the program's start.
  for (uint32_t i = 0; i < workerCount_; ++i) workers_.emplace_back([this, i] { WorkerLoop(i); });
  // Each worker publishes its kernel thread id first thing.
  idle_.wait(l, [&] {
    return std::none_of(workerTids_.begin(), workerTids_.end(), [](uint64_t t) { return t == 0; });
  });
  const std::vector<uint64_t> tids = workerTids_;
  l.unlock();
  for (uint32_t i = 0; i < workerCount_; ++i) {
    Log("CREATE_WORKER | by=ThreadPool::ctor | worker=%u | tid=%llu", i,
        static_cast<unsigned long long>(tids[i]));
  }
}

bool ThreadPool::Submit(const char* name, std::function<void()> task) {
  return Submit(name, std::move(task), nullptr);
}

bool ThreadPool::Submit(const char* name, std::function<void()> task,
                        std::function<void()> onDropped) {
  if (!task) return false;
  const char* taskName = NameOr(name);
  uint64_t id;
  size_t pending;
  uint32_t active;
  {
    std::unique_lock<std::mutex> g(lock_);
    if (stopping_) {
      g.unlock();
      Log("SUBMIT_REJECT | by=%s | reason=stopping", taskName);
      return false;
    }
    id = nextTaskId_++;
    queue_.push_back(Task{std::move(task), std::move(onDropped), taskName, id});
    pending = queue_.size();
    active = active_;
  }
  // Wake first: the log line's file write stays out of the submit-to-start path.
  workAvailable_.notify_one();
  if (strncmp(taskName, kQuietSubmitPrefix, sizeof(kQuietSubmitPrefix) - 1) != 0)
    Log("SUBMIT | task=%llu | by=%s | pending=%zu | active=%u", static_cast<unsigned long long>(id),
        taskName, pending, active);
  return true;
}

void ThreadPool::WorkerLoop(uint32_t index) {
  // The id first: the pool's start waits for it, and the worker's own set-up is no part of it.
  const unsigned long long tid = zsys::CurrentThreadId();
  {
    std::lock_guard<std::mutex> g(lock_);
    workerTids_[index] = tid;
  }
  idle_.notify_all();
  zsys::SetCurrentThreadBelowNormal();
  zsys::RunOnProcessProcessors();
  zsys::EnsureThreadAltStack();  // a task's stack overflow is still reported
  Log("WORKER_READY | by=ThreadPool::WorkerLoop | worker=%u | tid=%llu", index, tid);
  for (;;) {
    std::unique_lock<std::mutex> l(lock_);
    workAvailable_.wait(l, [&] { return stopping_ || !queue_.empty(); });
    // The exit line is Shutdown's to write once the worker is joined: a stopping worker touches
    // nothing shared, so that an idle pool's stop never waits for its below-normal workers to take
    // turns at the log file.
    if (queue_.empty()) return;
    Task task = std::move(queue_.front());
    queue_.pop_front();
    ++active_;
    l.unlock();
    Log("ACQUIRE | task=%llu | by=%s | worker=%u | tid=%llu",
        static_cast<unsigned long long>(task.id), task.name.c_str(), index, tid);
    try {
      task.callable();
    } catch (...) {
      // A task's exception never reaches the pool.
    }
    l.lock();
    --active_;
    const bool nowIdle = IsIdleLocked();
    l.unlock();
    if (nowIdle) idle_.notify_all();
    Log("RECYCLE | task=%llu | by=%s | worker=%u | tid=%llu | back_to_pool=1",
        static_cast<unsigned long long>(task.id), task.name.c_str(), index, tid);
    // The task (and what it captured) is released only now, after it was counted as finished.
  }
}

bool ThreadPool::WaitIdle(const char* caller, uint32_t timeoutMs) {
  const char* by = NameOr(caller);
  Log("WAIT_IDLE | by=%s | begin | timeout_ms=%u", by, timeoutMs);
  std::unique_lock<std::mutex> l(lock_);
  bool result;
  if (timeoutMs == kInfinite) {
    idle_.wait(l, [&] { return IsIdleLocked(); });
    result = true;
  } else {
    zsys::Clock& clock = zsys::Clock::Instance();
    const int64_t deadline = clock.NowNs() + static_cast<int64_t>(timeoutMs) * 1'000'000;
    result =
        IsIdleLocked() || clock.WaitUntilNs(idle_, l, deadline, [&] { return IsIdleLocked(); });
  }
  // The line is written outside the lock: a worker that finishes meanwhile never waits on the file.
  const size_t pending = queue_.size();
  const uint32_t active = active_;
  l.unlock();
  Log("WAIT_IDLE | by=%s | %s | pending=%zu | active=%u", by, result ? "done" : "timeout", pending,
      active);
  return result;
}

void ThreadPool::RunDropHook(Task& task) {
  if (!task.onDropped) return;
  try {
    task.onDropped();
  } catch (...) {
  }
}

size_t ThreadPool::DropPending(const char* caller) {
  const char* by = NameOr(caller);
  std::deque<Task> dropped;
  bool wake = false;
  {
    std::lock_guard<std::mutex> g(lock_);
    dropped.swap(queue_);
    wake = !dropped.empty() && active_ == 0;
  }
  for (const Task& t : dropped)
    Log("DROP | task=%llu | by=%s | reason=drop_pending caller=%s",
        static_cast<unsigned long long>(t.id), t.name.c_str(), by);
  // Drop hooks run outside the lock: they may submit again or take their owner's locks.
  for (Task& t : dropped) RunDropHook(t);
  const size_t count = dropped.size();
  dropped.clear();
  if (wake) idle_.notify_all();
  Log("DROP_PENDING | by=%s | dropped=%zu", by, count);
  return count;
}

void ThreadPool::ParallelFor(uint32_t count, const char* name, const std::function<void()>& body) {
  if (count == 0 || !body) return;
  const char* runName = NameOr(name);
  Log("PARALLEL_BEGIN | by=%s | workers=%u", runName, count);
  struct State {
    std::mutex mutex;
    std::condition_variable done;
    uint32_t remaining;
  };
  State state;
  state.remaining = count;
  auto finishOne = [&state] {
    std::lock_guard<std::mutex> g(state.mutex);
    if (--state.remaining == 0) state.done.notify_all();
  };
  for (uint32_t i = 0; i < count; ++i) {
    char taskName[kParallelNameBytes];
    snprintf(taskName, sizeof(taskName), "%s#%u", runName, i);
    const bool queued = Submit(
        taskName,
        [&body, finishOne] {
          try {
            body();
          } catch (...) {
          }
          finishOne();
        },
        finishOne);  // a dropped part counts as finished, so the caller is released
    if (!queued) finishOne();
  }
  {
    std::unique_lock<std::mutex> l(state.mutex);
    state.done.wait(l, [&] { return state.remaining == 0; });
  }
  Log("PARALLEL_END | by=%s | workers=%u", runName, count);
}

void ThreadPool::Shutdown() {
  std::vector<std::thread> workers;
  std::vector<uint64_t> tids;
  {
    std::lock_guard<std::mutex> g(lock_);
    if (stopping_ && workers_.empty()) return;
    stopping_ = true;
    // Only one caller joins the workers.
    workers.swap(workers_);
    tids = workerTids_;
  }
  // Wake first: the workers end while the line is written.
  workAvailable_.notify_all();
  Log("SHUTDOWN | by=ThreadPool::Shutdown | drain=%d | joining=%zu", 1, workers.size());
  for (size_t i = 0; i < workers.size(); ++i) {
    if (workers[i].joinable()) workers[i].join();
    const auto tid = static_cast<unsigned long long>(i < tids.size() ? tids[i] : 0);
    Log("WORKER_EXIT | by=ThreadPool::WorkerLoop | worker=%zu | tid=%llu | reason=stopping", i,
        tid);
    Log("DESTROY_WORKER | by=ThreadPool::Shutdown | worker=%zu | tid=%llu", i, tid);
  }
  std::deque<Task> left;
  {
    std::lock_guard<std::mutex> g(lock_);
    active_ = 0;
    left.swap(queue_);
  }
  Log("SHUTDOWN | by=ThreadPool::Shutdown | done");
  for (Task& t : left) RunDropHook(t);
  idle_.notify_all();
}
