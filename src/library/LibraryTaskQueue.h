#pragma once
// The task queue of the library worker: coalesces repeated requests by kind and path key, lets a
// change or removal of a path cancel the queued one of the other kind, lets a queued full reconcile
// absorb everything else, and hands the worker the next task once it is due on the process clock.
// Thread-safe; it has its own mutex (the queue mutex).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "library/LibraryTask.h"

class LibraryTaskQueue {
 public:
  enum class Added {
    Dropped,   // refused: stopped, or covered by a queued full reconcile
    Appended,  // queued as a new task
    Merged,    // folded into a queued task of the same kind and path
  };

  // busy, when given, is set under the queue mutex once the task was queued or merged, so that
  // the worker cannot take and finish the task before the flag is up.
  Added Enqueue(LibraryTask task, std::atomic<bool>* busy = nullptr);

  // Blocks until a task is due and takes it: a due full reconcile first (which then discards
  // every other task), else the first due task in queue order. Nothing once stopped. busy, when
  // given, is set under the queue mutex as the task is taken, so that no one sees the worker idle
  // while it holds a task.
  std::optional<LibraryTask> Take(std::atomic<bool>* busy = nullptr);
  // Takes the paths of the queued removals that are due at now, in queue order.
  std::vector<std::u16string> TakeDueRemovals(int64_t now);

  // Drops every queued task and refuses all later ones; a waiting Take returns nothing.
  void Stop();
  bool Stopped() const;

  std::vector<LibraryTask> Snapshot() const;
  bool FullReconcilePending() const;

 private:
  mutable std::mutex mutex_;  // guards everything below
  std::condition_variable signal_;
  std::vector<LibraryTask> tasks_;     // in insertion order
  bool fullReconcilePending_ = false;  // from queueing a full reconcile until it is taken
  bool stopped_ = false;
  uint64_t version_ = 0;  // counts changes, so that a waiting Take looks again
};
