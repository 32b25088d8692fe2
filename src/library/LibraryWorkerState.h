#pragma once
// What MediaLibrary keeps for its worker thread, its folder watch and the seams tests use. The
// flags and counters are atomics that the user interface reads without a lock; the rest says
// which mutex guards it.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/AppMessages.h"
#include "library/LibraryFolder.h"
#include "library/LibraryTaskQueue.h"
#include "media/TrackTags.h"
#include "platform/fs/DirectoryWatcher.h"

struct LibraryWorkerState {
  LibraryTaskQueue queue;  // with its own mutex, the queue mutex

  std::mutex threadMutex;  // guards thread and finished
  std::condition_variable threadEnded;
  std::thread thread;
  bool finished = false;  // the worker's body has returned

  std::atomic<bool> stop{false};    // the worker and the watch thread must end; never cleared
  std::atomic<bool> cancel{false};  // the running task gives up at its next check
  std::atomic<bool> busy{false};
  std::atomic<uint64_t> generation{0};
  std::atomic<int64_t> settleDeadline{0};    // clock nanoseconds, 0 none
  std::atomic<int64_t> lastProgressTick{0};  // clock milliseconds, 0 never
  std::atomic<int32_t> threadCount{0};       // worker and watch threads not finished

  std::mutex notifyMutex;  // guards the three below
  MessageTargetRef notifyWindow;
  uint32_t progressMessage = 0;
  uint32_t doneMessage = 0;

  // Folder watching. The watcher and its folders are replaced only by the worker, with the watch
  // thread joined; watchMutex guards them against Wake from StopWatching.
  std::mutex watchMutex;
  std::unique_ptr<zfs::DirectoryWatcher> watcher;
  std::vector<LibraryFolder> watchRoots;  // by root index of the watcher
  std::thread watchThread;
  std::atomic<bool> watchingStop{false};
  std::atomic<bool> watchFailure{false};
  // Whether a full reconcile starts the folder watch; a one-off scan that ends with it sets none.
  std::atomic<bool> watchFolders{true};

  // Seams (set before the worker starts).
  std::function<bool(std::u16string_view path, TrackTags& tags)> readTags;
  std::function<void(const char* what, size_t rows)> batchWritten;
};
