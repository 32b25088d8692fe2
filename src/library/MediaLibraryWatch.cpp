// Folder watching: one watch thread turns the change records of every library folder into worker
// tasks, delayed by 0.4 s so that the burst of records of one save becomes one task.
#include "foundation/RuntimeLog.h"
#include "library/MediaLibrary.h"
#include "library/MediaLibraryImpl.h"
#include "media/LocalPaths.h"
#include "platform/fs/Volumes.h"
#include "platform/sys/Clock.h"
#include "platform/sys/System.h"

namespace {

constexpr int64_t kChangeDelayNs = 400'000'000;

LibraryTaskKind KindOf(zfs::ChangeAction action) {
  switch (action) {
    case zfs::ChangeAction::Removed:
    case zfs::ChangeAction::RenamedOld:
      return LibraryTaskKind::PathRemoved;
    default:
      return LibraryTaskKind::PathChanged;
  }
}

}  // namespace

void MediaLibrary::StartWatching() {
  Impl& d = *impl_;
  LibraryWorkerState& w = d.worker;
  StopWatching();
  if (w.stop) return;
  std::vector<LibraryFolder> folders;
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    folders = d.folders;
  }
  std::unique_ptr<zfs::DirectoryWatcher> watcher = zfs::DirectoryWatcher::Create();
  if (!watcher) {
    w.watchFailure = !folders.empty();
    return;
  }
  bool failed = false;
  bool anyWatched = false;
  bool limitReached = false;
  uint64_t limit = 0;
  uint64_t directoriesNeeded = 0;
  std::vector<LibraryFolder> roots;
  for (const LibraryFolder& folder : folders) {
    if (folder.path.empty()) continue;
    if (w.stop) break;
    // A network share counts as not watched: only changes made on this machine would be seen.
    // One that does not answer costs the volume time limit and is left out.
    if (zfs::Volumes::Instance().Classify(folder.path).remote) {
      failed = true;
      if (!MediaSource::IsFolderAccessibleWithin(folder.path, MediaSource::kAccessProbeLimitMs))
        continue;
    }
    zfs::WatchStatus status;
    roots.push_back(folder);
    if (watcher->AddRoot(folder.path, folder.recursive, &status)) {
      anyWatched = true;
    } else {
      failed = true;
      anyWatched = anyWatched || status.winError == 0;  // partly watched
    }
    directoriesNeeded += status.directoriesNeeded;
    if (status.limitReached) {
      limitReached = true;
      limit = status.limit;
    }
  }
  if (limitReached) {
    RuntimeLog::Instance().Printf(
        "[MediaLibWatch] watch limit %llu reached: %llu directories need a watch",
        static_cast<unsigned long long>(limit), static_cast<unsigned long long>(directoriesNeeded));
  }
  w.watchFailure = failed || (!anyWatched && !folders.empty());
  if (w.stop || !anyWatched) return;
  {
    std::lock_guard<std::mutex> lock(w.watchMutex);
    w.watcher = std::move(watcher);
    w.watchRoots = std::move(roots);
  }
  ++w.threadCount;
  try {
    w.watchThread = std::thread([this, &w] {
      WatchLoop();
      --w.threadCount;
    });
  } catch (...) {
    --w.threadCount;
    std::lock_guard<std::mutex> lock(w.watchMutex);
    w.watcher.reset();
    w.watchRoots.clear();
    throw;
  }
}

void MediaLibrary::StopWatching() {
  LibraryWorkerState& w = impl_->worker;
  w.watchingStop = true;
  {
    std::lock_guard<std::mutex> lock(w.watchMutex);
    if (w.watcher) w.watcher->Wake();
  }
  if (w.watchThread.joinable()) w.watchThread.join();
  {
    std::lock_guard<std::mutex> lock(w.watchMutex);
    w.watcher.reset();
    w.watchRoots.clear();
  }
  w.watchingStop = false;
}

void MediaLibrary::WatchLoop() {
  LibraryWorkerState& w = impl_->worker;
  zsys::SetCurrentThreadBelowNormal();
  // Only this thread waits on the watcher; the worker replaces it only after joining this thread.
  zfs::DirectoryWatcher& watcher = *w.watcher;
  const std::vector<LibraryFolder> roots = w.watchRoots;
  std::vector<zfs::ChangeBatch> batches;
  while (!w.stop && !w.watchingStop) {
    batches.clear();
    if (!watcher.Wait(&batches)) {
      w.watchFailure = true;
      break;
    }
    if (w.stop || w.watchingStop) break;
    // Changes that arrive while the worker is busy are queued too; the queue merges repeats.
    const int64_t due = zsys::Clock::Instance().NowNs() + kChangeDelayNs;
    for (const zfs::ChangeBatch& batch : batches) {
      if (batch.root >= roots.size()) continue;
      const LibraryFolder& root = roots[batch.root];
      if (batch.unwatched) w.watchFailure = true;
      // A root that went away (deleted, moved, unmounted) queues nothing: what lay below it may
      // only be out of reach, and the next full reconcile looks again.
      if (batch.lost) {
        w.watchFailure = true;
        continue;
      }
      if (batch.overflow) {
        EnqueueTask(LibraryTask{LibraryTaskKind::FolderRescan, root.path, root.recursive, due});
        continue;
      }
      for (const zfs::ChangeRecord& record : batch.records)
        EnqueueTask(LibraryTask{KindOf(record.action), record.path, root.recursive, due});
    }
  }
}
