// The library worker: the one background thread that runs the queued tasks (full reconcile,
// changed and removed paths, folder rescans) one at a time, its bookkeeping after each task, the
// progress and done messages, and stopping it.
#include <system_error>

#include "foundation/RuntimeLog.h"
#include "library/LibraryPaths.h"
#include "library/LibrarySql.h"
#include "library/MediaLibrary.h"
#include "library/MediaLibraryImpl.h"
#include "metadata/TagService.h"
#include "platform/fs/FileSystem.h"
#include "platform/sys/Clock.h"
#include "platform/sys/System.h"

namespace {

// A queued change keeps the library counted as updating this long.
constexpr int64_t kSettleNs = 1'600'000'000;
// At most one progress message per this many milliseconds, however many threads report.
constexpr int64_t kProgressIntervalMs = 120;
constexpr int64_t kNsPerMs = 1'000'000;

}  // namespace

void MediaLibrary::SetNotifyWindow(MessageTargetRef window, uint32_t progressMessage,
                                   uint32_t doneMessage) {
  LibraryWorkerState& w = impl_->worker;
  std::lock_guard<std::mutex> lock(w.notifyMutex);
  w.notifyWindow = std::move(window);
  w.progressMessage = progressMessage;
  w.doneMessage = doneMessage;
}

void MediaLibrary::SetTagReader(TagReader reader) { impl_->worker.readTags = std::move(reader); }

void MediaLibrary::SetBatchObserver(BatchObserver observer) {
  impl_->worker.batchWritten = std::move(observer);
}

bool MediaLibrary::IsBusy() const { return impl_->worker.busy.load(); }
int64_t MediaLibrary::SettleDeadline() const { return impl_->worker.settleDeadline.load(); }
bool MediaLibrary::WatchFailed() const { return impl_->worker.watchFailure.load(); }
LibrarySkipped MediaLibrary::Skipped() const {
  return {impl_->skippedSmall.load(), impl_->skippedUnnamable.load()};
}
uint64_t MediaLibrary::Generation() const { return impl_->worker.generation.load(); }
std::vector<LibraryTask> MediaLibrary::QueuedTasks() const {
  return impl_->worker.queue.Snapshot();
}

bool MediaLibrary::ReadTags(std::u16string_view path, TrackTags& tags) {
  const LibraryWorkerState& w = impl_->worker;
  if (w.readTags) return w.readTags(path, tags);
  return ReadFileTags(path, tags, nullptr, false);
}

void MediaLibrary::NoteBatchWritten(const char* what, size_t rows) {
  if (impl_->worker.batchWritten) impl_->worker.batchWritten(what, rows);
}

bool MediaLibrary::Superseded(uint64_t generation) const {
  const LibraryWorkerState& w = impl_->worker;
  return w.cancel.load() || w.stop.load() || w.generation.load() != generation;
}

void MediaLibrary::RequestFullRescan() {
  LibraryWorkerState& w = impl_->worker;
  w.cancel = true;
  ++w.generation;
  EnqueueTask(
      LibraryTask{LibraryTaskKind::FullReconcile, {}, true, zsys::Clock::Instance().NowNs()});
}

void MediaLibrary::EnqueueTask(LibraryTask task) {
  LibraryWorkerState& w = impl_->worker;
  if (w.stop) return;
  EnsureWorker();
  if (w.queue.Enqueue(std::move(task), &w.busy) == LibraryTaskQueue::Added::Dropped) return;
  const int64_t settle = zsys::Clock::Instance().NowNs() + kSettleNs;
  int64_t current = w.settleDeadline.load();
  while (current < settle && !w.settleDeadline.compare_exchange_weak(current, settle)) {
  }
}

void MediaLibrary::CheckPagesInBackground() {
  LibraryWorkerState& w = impl_->worker;
  if (w.stop) return;
  EnsureWorker();
  // Not counted as a library update: nothing shows while the pages are read.
  w.queue.Enqueue(LibraryTask{LibraryTaskKind::CheckPages, {}, true, 0}, nullptr);
}

std::string MediaLibrary::ScanFailure() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->scanFailure;
}

std::string MediaLibrary::TakeUntoldScanFailure() {
  Impl& d = *impl_;
  std::lock_guard<std::mutex> lock(d.mutex);
  if (!d.scanFailureUntold) return {};
  d.scanFailureUntold = false;
  return d.scanFailure;
}

void MediaLibrary::NoteScanFailure() {
  Impl& d = *impl_;
  if (!d.scanFailure.empty()) return;
  d.scanFailure = d.lastError.empty() ? kExecFailedText : d.lastError;
  d.scanFailureUntold = true;
  RuntimeLog::Instance().Printf("[MediaLibScan] the scan could not be saved: %s",
                                d.scanFailure.c_str());
}

void MediaLibrary::EnsureWorker() {
  LibraryWorkerState& w = impl_->worker;
  std::lock_guard<std::mutex> lock(w.threadMutex);
  if (w.stop || w.thread.joinable()) return;
  w.cancel = false;
  w.finished = false;
  ++w.threadCount;
  try {
    w.thread = std::thread([this, &w] {
      WorkerLoop();
      {
        std::lock_guard<std::mutex> guard(w.threadMutex);
        w.finished = true;
        --w.threadCount;
      }
      w.threadEnded.notify_all();
    });
  } catch (...) {
    --w.threadCount;
    throw;  // std::system_error to the code that queued the task
  }
}

void MediaLibrary::WorkerLoop() {
  LibraryWorkerState& w = impl_->worker;
  zsys::SetCurrentThreadBelowNormal();
  while (!w.stop) {
    std::optional<LibraryTask> task = w.queue.Take(&w.busy);
    if (!task || w.stop) break;
    RunTask(*task);
  }
  StopWatching();
  w.busy = false;
}

void MediaLibrary::RunTask(const LibraryTask& task) {
  Impl& d = *impl_;
  LibraryWorkerState& w = d.worker;
  const uint64_t g = w.generation.load();
  // A library whose pages are damaged is kept aside before any task reads it, and this task
  // becomes the scan of the folders into the new one.
  const LibraryTaskKind kind =
      ReplaceDamagedDatabase() ? LibraryTaskKind::FullReconcile : task.kind;
  if (kind == LibraryTaskKind::CheckPages) {
    w.busy = false;
    return;
  }
  w.cancel = false;
  w.busy = true;
  d.progress.done = 0;
  d.progress.total = 0;
  d.progress.indeterminate = false;
  PostProgress(g);

  bool everyFolderReached = true;
  // The rows a full reconcile kept without meeting their files, once it looked at every row.
  std::optional<std::vector<int64_t>> unmet;
  switch (kind) {
    case LibraryTaskKind::FullReconcile:
      // Watching starts before the walk, so that a change made after the walk passed its folder
      // is queued behind the reconcile instead of lost.
      StartWatching();
      {
        std::lock_guard<std::mutex> lock(d.mutex);
        d.scanFailure.clear();
        d.scanFailureUntold = false;
      }
      everyFolderReached = RunFullReconcile(g, &unmet);
      break;
    case LibraryTaskKind::PathChanged:
      if (zfs::IsDirectory(task.path)) {
        bool recursive = true;
        {
          std::lock_guard<std::mutex> lock(d.mutex);
          const std::u16string key = LibraryPathKey(task.path);
          for (const LibraryFolder& f : d.folders) {
            if (LibraryPathKey(f.path) == key || IsPathInsideFolder(task.path, f.path)) {
              recursive = f.recursive;
              break;
            }
          }
        }
        RescanFolder(task.path, recursive, g);
      } else {
        UpdateSinglePath(task.path, g);
      }
      break;
    case LibraryTaskKind::PathRemoved: {
      std::vector<std::u16string> paths{task.path};
      for (std::u16string& p : w.queue.TakeDueRemovals(zsys::Clock::Instance().NowNs()))
        paths.push_back(std::move(p));
      RemovePaths(paths);
      break;
    }
    case LibraryTaskKind::FolderRescan:
      RescanFolder(task.path, task.flag, g);
      break;
    case LibraryTaskKind::CheckPages:
      break;
  }

  if (!Superseded(g)) {
    if (kind == LibraryTaskKind::FullReconcile) {
      bool saved = Persist();
      {
        std::lock_guard<std::mutex> lock(d.mutex);
        if (!saved) NoteScanFailure();
        saved = d.scanFailure.empty();
      }
      // Rows of a folder that did not answer stay until it answers again, and so do all rows
      // when the scan could not save what it found.
      if (TrackCount() != 0 && everyFolderReached && saved)
        PruneVanishedTracks(unmet ? &*unmet : nullptr);
    } else {
      std::lock_guard<std::mutex> lock(d.mutex);
      FlushPending(false);
    }
    {
      std::lock_guard<std::mutex> lock(d.mutex);
      CompactIdle();
    }
    if (kind == LibraryTaskKind::FullReconcile) LogScanPhase("after_idle_caches", 0, 0, 0);
    MessageTargetRef target;
    uint32_t doneMessage = 0;
    {
      std::lock_guard<std::mutex> lock(w.notifyMutex);
      target = w.notifyWindow;
      doneMessage = w.doneMessage;
    }
    PostToWindow(target, doneMessage, g, 0);
  }
  w.busy = false;
  if (kind == LibraryTaskKind::FullReconcile) w.settleDeadline = 0;
}

void MediaLibrary::PostProgress(uint64_t generation) {
  LibraryWorkerState& w = impl_->worker;
  MessageTargetRef target;
  uint32_t message = 0;
  {
    std::lock_guard<std::mutex> lock(w.notifyMutex);
    target = w.notifyWindow;
    message = w.progressMessage;
  }
  if (message == 0 || target.expired()) return;
  const int64_t now = zsys::Clock::Instance().NowMs();
  int64_t last = w.lastProgressTick.load();
  if (last != 0 && now - last < kProgressIntervalMs) return;
  if (!w.lastProgressTick.compare_exchange_strong(last, now)) {
    if (now - last < kProgressIntervalMs) return;
    w.lastProgressTick = now;
  }
  PostToWindow(target, message, generation, 0);
}

bool MediaLibrary::StopWorker(bool keepScanState, uint32_t timeoutMs) {
  Impl& d = *impl_;
  LibraryWorkerState& w = d.worker;
  const bool wasBusy = w.busy.load();
  const uint64_t doneBefore = d.progress.done.load();
  const uint64_t totalBefore = d.progress.total.load();

  w.stop = true;
  w.cancel = true;
  ++w.generation;
  w.queue.Stop();

  bool stopped = false;
  {
    std::unique_lock<std::mutex> lock(w.threadMutex);
    if (w.thread.joinable()) {
      auto ended = [&w] { return w.finished; };
      bool inTime = true;
      if (timeoutMs == kNoTimeLimit) {
        w.threadEnded.wait(lock, ended);
      } else {
        zsys::Clock& clock = zsys::Clock::Instance();
        inTime =
            clock.WaitUntilNs(w.threadEnded, lock, clock.NowNs() + timeoutMs * kNsPerMs, ended);
      }
      if (inTime) {
        std::thread worker = std::move(w.thread);
        lock.unlock();
        worker.join();
        stopped = w.threadCount.load() == 0;
      }
    } else {
      stopped = w.threadCount.load() == 0;
    }
  }

  if (keepScanState) {
    if (stopped && (wasBusy || totalBefore != 0)) {
      std::lock_guard<std::mutex> lock(d.mutex);
      if (totalBefore != 0 && d.progress.done == 0 && d.progress.total == 0) {
        d.progress.done = doneBefore;
        d.progress.total = totalBefore;
      }
      FlushPending(true);
      d.progress.done = 0;
      d.progress.total = 0;
    }
  } else {
    std::lock_guard<std::mutex> lock(d.mutex);
    d.dirty.clear();
    d.pendingDelete.clear();
    if (d.db) Exec(libsql::kDeleteScanState);
  }
  w.busy = false;
  d.progress.done = 0;
  d.progress.total = 0;
  return stopped;
}
