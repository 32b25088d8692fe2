/*
 * Holds the worker's pending tasks, merges those that repeat each other and hands them out once
 * they are due. Enqueue and Stop change the list under the mutex, raise version_ and signal; Take
 * sleeps until the version moves or the earliest due time comes, then looks at the whole list
 * again. While a full reconcile is queued it is the only task, since it replaces the others and
 * later ones are dropped.
 */
#include "library/LibraryTaskQueue.h"

#include <algorithm>
#include <limits>

#include "library/LibraryPaths.h"
#include "platform/sys/Clock.h"

LibraryTaskQueue::Added LibraryTaskQueue::Enqueue(LibraryTask task, std::atomic<bool>* busy) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (stopped_) return Added::Dropped;
  Added result = Added::Appended;
  if (task.kind == LibraryTaskKind::FullReconcile) {
    std::erase_if(tasks_,
                  [](const LibraryTask& t) { return t.kind != LibraryTaskKind::FullReconcile; });
    if (fullReconcilePending_) {
      // Keeps the earlier time: a reconcile due at 500 that is asked for again at 200 runs at 200.
      for (LibraryTask& t : tasks_) t.due = std::min(t.due, task.due);
      result = Added::Merged;
    } else {
      tasks_.push_back(std::move(task));
      fullReconcilePending_ = true;
    }
  } else {
    // The queued full reconcile will see this change when it walks.
    if (fullReconcilePending_) return Added::Dropped;
    const std::u16string key = PathKey(task.path);
    // A change and a removal of one path cancel the earlier of the two: the latest event tells
    // whether the file is there, whatever order the queued tasks would run in.
    const LibraryTaskKind other =
        task.kind == LibraryTaskKind::PathChanged   ? LibraryTaskKind::PathRemoved
        : task.kind == LibraryTaskKind::PathRemoved ? LibraryTaskKind::PathChanged
                                                    : task.kind;
    if (other != task.kind)
      std::erase_if(
          tasks_, [&](const LibraryTask& t) { return t.kind == other && PathKey(t.path) == key; });
    auto same = std::find_if(tasks_.begin(), tasks_.end(), [&](const LibraryTask& t) {
      return t.kind == task.kind && PathKey(t.path) == key;
    });
    if (same != tasks_.end()) {
      // A repeated change pushes the task back.
      same->due = std::max(same->due, task.due);
      // Once one of the merged requests was recursive, the task stays recursive.
      same->flag = same->flag || task.flag;
      result = Added::Merged;
    } else {
      tasks_.push_back(std::move(task));
    }
  }
  // A sleeping Take compares this number, so without the change it would sleep past a new task
  // that is due sooner.
  ++version_;
  // Set while the mutex is still held, so Take cannot hand the task out before busy is true.
  if (busy) *busy = true;
  lock.unlock();
  signal_.notify_all();
  return result;
}

std::optional<LibraryTask> LibraryTaskQueue::Take(std::atomic<bool>* busy) {
  zsys::Clock& clock = zsys::Clock::Instance();
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (stopped_) return std::nullopt;
    const uint64_t seen = version_;
    auto changed = [&] { return stopped_ || version_ != seen; };
    if (tasks_.empty()) {
      signal_.wait(lock, changed);
      continue;
    }
    int64_t earliest = std::numeric_limits<int64_t>::max();
    for (const LibraryTask& t : tasks_) earliest = std::min(earliest, t.due);
    const int64_t now = clock.NowNs();
    if (now < earliest) {
      // Whether time or a change ends the wait, the loop starts over, because the earliest task
      // may be another one by then.
      clock.WaitUntilNs(signal_, lock, earliest, changed);
      continue;
    }
    auto chosen = std::find_if(tasks_.begin(), tasks_.end(), [&](const LibraryTask& t) {
      return t.kind == LibraryTaskKind::FullReconcile && t.due <= now;
    });
    // Picks the first due task in queue order, not the one due longest. One exists, as the
    // earliest due time is not after now.
    if (chosen == tasks_.end())
      chosen = std::find_if(tasks_.begin(), tasks_.end(),
                            [&](const LibraryTask& t) { return t.due <= now; });
    LibraryTask task = std::move(*chosen);
    tasks_.erase(chosen);
    if (task.kind == LibraryTaskKind::FullReconcile) {
      // Lowered as the task is handed out, so changes reported during the walk are queued instead
      // of dropped.
      fullReconcilePending_ = false;
      tasks_.clear();
    }
    ++version_;
    if (busy) *busy = true;
    return task;
  }
}

std::vector<std::u16string> LibraryTaskQueue::TakeDueRemovals(int64_t now) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::u16string> paths;
  std::erase_if(tasks_, [&](LibraryTask& t) {
    if (t.kind != LibraryTaskKind::PathRemoved || t.due > now) return false;
    // The path is moved out just before its task is erased; removals due later stay queued.
    paths.push_back(std::move(t.path));
    return true;
  });
  if (!paths.empty()) ++version_;
  return paths;
}

void LibraryTaskQueue::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Final: nothing sets it back, later tasks are dropped, and Take returns nothing even if tasks
    // were still waiting.
    stopped_ = true;
    tasks_.clear();
    fullReconcilePending_ = false;
    ++version_;
  }
  signal_.notify_all();
}

bool LibraryTaskQueue::Stopped() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopped_;
}

std::vector<LibraryTask> LibraryTaskQueue::Snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy, so the caller can read it without the lock while the queue moves on.
  return tasks_;
}

bool LibraryTaskQueue::FullReconcilePending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fullReconcilePending_;
}
