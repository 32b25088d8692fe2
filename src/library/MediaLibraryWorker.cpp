// The library worker: the one background thread that runs the queued tasks (full reconcile,
// changed and removed paths, folder rescans) one at a time, its bookkeeping after each task, the
// progress and done messages, and stopping it.
#include <algorithm>
#include <system_error>

#include "foundation/RuntimeLog.h"
#include "library/LibraryPaths.h"
#include "library/LibrarySql.h"
#include "library/MediaLibrary.h"
#include "library/MediaLibraryImpl.h"
#include "media/Location.h"
#include "media/PlayableAudio.h"
#include "metadata/TagService.h"
#include "platform/fs/File.h"
#include "platform/fs/FileSystem.h"
#include "platform/sys/Clock.h"
#include "platform/sys/System.h"

namespace {

// A queued change keeps the library counted as updating this long.
constexpr int64_t kSettleNs = 1'600'000'000;
// At most one progress message per this many milliseconds, however many threads report.
constexpr int64_t kProgressIntervalMs = 120;
constexpr int64_t kNsPerMs = 1'000'000;
// How long after a library found locked by another connection its kept changes are tried again.
constexpr int64_t kKeptWriteRetryNs = 1'000'000'000;
// Beside the database: the reason of the last scan that could not be saved.
constexpr char16_t kScanFailureFileName[] = u"media-library.scan-failure";

// The reason kept for a failure with SQLite's primary result code: a key for the failures a user
// can act on, else SQLite's own message (message: lastError).
std::string ScanFailureReason(int code, const std::string& message) {
  // A statement's failure read after its transaction rolled back has lost its code, not its text.
  if (code == SQLITE_OK || code == SQLITE_ERROR) {
    for (const int known : {SQLITE_FULL, SQLITE_IOERR, SQLITE_READONLY, SQLITE_PERM, SQLITE_BUSY,
                            SQLITE_LOCKED, SQLITE_CANTOPEN, SQLITE_CORRUPT, SQLITE_NOTADB})
      if (message == sqlite3_errstr(known)) code = known;
  }
  switch (code) {
    case SQLITE_FULL:
      return kDiskFullText;
    case SQLITE_IOERR:
      return kDiskIoText;
    case SQLITE_READONLY:
    case SQLITE_PERM:
      return kReadOnlyText;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return kBusyText;
    case SQLITE_CANTOPEN:
      return kOpenFailedText;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return kDamagedText;
    default:
      return message.empty() ? kExecFailedText : message;
  }
}

// A kept reason in the interface's language.
std::string ScanFailureWords(const std::string& reason) {
  return reason.starts_with(kReasonPrefix) ? LocalizeUtf8(reason.c_str()) : reason;
}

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

void MediaLibrary::SetWatchFolders(bool watch) { impl_->worker.watchFolders = watch; }

void MediaLibrary::SetBatchObserver(BatchObserver observer) {
  impl_->worker.batchWritten = std::move(observer);
}

bool MediaLibrary::IsBusy() const { return impl_->worker.busy.load(); }
int64_t MediaLibrary::SettleDeadline() const { return impl_->worker.settleDeadline.load(); }
bool MediaLibrary::WatchFailed() const { return impl_->worker.watchFailure.load(); }
LibrarySkipped MediaLibrary::Skipped() const {
  std::lock_guard<std::mutex> lock(impl_->reportMutex);
  return impl_->skipped;
}
std::vector<LibrarySkippedFile> MediaLibrary::SkippedFiles() const {
  std::lock_guard<std::mutex> lock(impl_->reportMutex);
  return impl_->skippedFiles;
}
uint64_t MediaLibrary::TagsRead() const { return impl_->tagsRead.load(); }

const char* SkipReasonCountKey(SkipReason reason) {
  switch (reason) {
    case SkipReason::TooSmall:
      return "library.scan_skipped_small";
    case SkipReason::Unreadable:
      return "library.scan_skipped_unreadable";
    case SkipReason::OtherFormat:
      return "library.scan_skipped_other_format";
    case SkipReason::TagsOnly:
      return "library.scan_skipped_tags_only";
    case SkipReason::NoAudio:
      break;
  }
  return "library.scan_skipped_no_audio";
}

void MediaLibrary::ReportSkipped(std::vector<LibrarySkippedFile> files, uint64_t found) {
  Impl& d = *impl_;
  LibrarySkipped counts;
  counts.found = found;
  for (const LibrarySkippedFile& file : files)
    ++counts.counts[static_cast<size_t>(file.reason) - 1];
  std::lock_guard<std::mutex> lock(d.reportMutex);
  d.skipped = counts;
  d.skippedFiles = std::move(files);
}

void MediaLibrary::ReportSkipped(LibrarySkippedFile file) {
  Impl& d = *impl_;
  std::lock_guard<std::mutex> lock(d.reportMutex);
  ++d.skipped.counts[static_cast<size_t>(file.reason) - 1];
  // Kept in path order: the files read after the walk come in its order, mostly at the end.
  const auto at = std::upper_bound(
      d.skippedFiles.begin(), d.skippedFiles.end(), file,
      [](const LibrarySkippedFile& a, const LibrarySkippedFile& b) { return a.path < b.path; });
  d.skippedFiles.insert(at, std::move(file));
}
uint64_t MediaLibrary::Generation() const { return impl_->worker.generation.load(); }
std::vector<LibraryTask> MediaLibrary::QueuedTasks() const {
  return impl_->worker.queue.Snapshot();
}

bool MediaLibrary::ReadTags(std::u16string_view path, TrackTags& tags,
                            MediaSource::FileHead* head) {
  const LibraryWorkerState& w = impl_->worker;
  ++impl_->tagsRead;
  if (w.readTags) return w.readTags(path, tags);
  if (head && head->IsOpen())
    return ReadFileTags(MediaSource::Location(std::u16string(path)), tags, nullptr, false, head);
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
  if (w.stop || impl_->readOnly) return;
  EnsureWorker();
  if (w.queue.Enqueue(std::move(task), &w.busy) == LibraryTaskQueue::Added::Dropped) return;
  const int64_t settle = zsys::Clock::Instance().NowNs() + kSettleNs;
  int64_t current = w.settleDeadline.load();
  while (current < settle && !w.settleDeadline.compare_exchange_weak(current, settle)) {
  }
}

void MediaLibrary::CheckPagesInBackground() {
  LibraryWorkerState& w = impl_->worker;
  if (w.stop || impl_->readOnly) return;
  EnsureWorker();
  // Not counted as a library update: nothing shows while the pages are read.
  w.queue.Enqueue(LibraryTask{LibraryTaskKind::CheckPages, {}, true, 0}, nullptr);
}

bool MediaLibrary::KeepRefusedWrite(const std::function<void()>& keep) {
  Impl& d = *impl_;
  // A library read as it is because another process held it locked at the open keeps a window's
  // changes until it opens for writing (whose scan ends in a flush). A thread that may wait (the
  // console's) is refused as before and says why.
  const bool lockedAtOpen = d.db && d.readOnly && d.readOnlyReason.load() == kWrittenElsewhereText;
  if (!zsqlite::ThisThreadNeverWaits() || !d.db ||
      (!lockedAtOpen && (d.lastErrorCode != SQLITE_BUSY || d.readOnly)))
    return false;
  if (keep) keep();
  RuntimeLog::Instance().WriteLine(
      "media library: locked by another process; the change is kept for the worker to write");
  LibraryWorkerState& w = d.worker;
  if (w.stop) return true;  // kept for the last flush
  try {
    EnsureWorker();
  } catch (const std::system_error&) {
    return true;  // kept for the next task's flush
  }
  w.queue.Enqueue(
      LibraryTask{lockedAtOpen ? LibraryTaskKind::OpenWritable : LibraryTaskKind::WritePending,
                  {},
                  true,
                  0},
      nullptr);
  return true;
}

void MediaLibrary::WriteKeptChanges() {
  Impl& d = *impl_;
  LibraryWorkerState& w = d.worker;
  const uint64_t g = w.generation.load();
  const int64_t tried = zsys::Clock::Instance().NowNs();
  bool written = false;
  bool locked = false;
  {
    // The library mutex is never held while waiting for another process: every thread that uses
    // the library would wait behind it.
    const zsqlite::NeverWaitOnThisThread neverWait;
    std::lock_guard<std::mutex> lock(d.mutex);
    written = FlushPending(false);
    locked = !written && d.lastErrorCode == SQLITE_BUSY;
  }
  w.busy = false;
  if (locked) {
    w.queue.Enqueue(LibraryTask{LibraryTaskKind::WritePending, {}, true, tried + kKeptWriteRetryNs},
                    nullptr);
    return;
  }
  if (!written || w.stop) return;
  PostDone(g);
}

void MediaLibrary::TryWritableInBackground() {
  LibraryWorkerState& w = impl_->worker;
  if (w.stop || !impl_->readOnly) return;
  EnsureWorker();
  // Not counted as a library update: nothing shows while it tries; a try still queued takes
  // this one in.
  w.queue.Enqueue(LibraryTask{LibraryTaskKind::OpenWritable, {}, true, 0}, nullptr);
}

std::string MediaLibrary::ScanFailure() {
  Impl& d = *impl_;
  std::lock_guard<std::mutex> lock(d.mutex);
  LoadStoredScanFailure();
  return ScanFailureWords(d.scanFailure.empty() ? d.storedScanFailure : d.scanFailure);
}

std::string MediaLibrary::TakeUntoldScanFailure() {
  Impl& d = *impl_;
  std::lock_guard<std::mutex> lock(d.mutex);
  LoadStoredScanFailure();
  if (d.scanFailureUntold) {
    d.scanFailureUntold = false;
    d.storedScanFailureUntold = false;
    d.scanFailureTold = d.scanFailure;
    return ScanFailureWords(d.scanFailure);
  }
  // A failure left by an earlier run (the console's scan) is told once too.
  if (!d.storedScanFailureUntold) return {};
  d.storedScanFailureUntold = false;
  d.scanFailureTold = d.storedScanFailure;
  return ScanFailureWords(d.storedScanFailure);
}

bool MediaLibrary::ScanToFinish() {
  Impl& d = *impl_;
  std::lock_guard<std::mutex> lock(d.mutex);
  LoadStoredScanFailure();
  return !(d.scanFailure.empty() && d.storedScanFailure.empty()) && !d.folders.empty() &&
         !d.readOnly;
}

void MediaLibrary::NoteScanFailure() {
  Impl& d = *impl_;
  if (!d.scanFailure.empty()) return;
  // A library read as it is fails for the reason it could not be opened for writing.
  const char* readOnly = d.readOnlyReason.load();
  d.scanFailure = readOnly ? readOnly : ScanFailureReason(d.lastErrorCode, d.lastError);
  // A scan that fails again before one completes (the disk still full when a change in the folders
  // ran it again, or the failure an earlier run left and this start told) is not told again, in
  // whatever words its statement failed this time.
  d.scanFailureUntold = d.scanFailureTold.empty();
  RuntimeLog::Instance().Printf("[MediaLibScan] the scan could not be saved: %s (%s)",
                                d.scanFailure.c_str(), d.lastError.c_str());
  StoreScanFailure(d.scanFailure);
}

void MediaLibrary::NoteScanNotStarted() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  NoteScanFailure();
}

std::u16string MediaLibrary::ScanFailurePath() const {
  if (impl_->dbPath.empty()) return {};
  return zfs::JoinPath(zfs::ParentPath(impl_->dbPath), kScanFailureFileName);
}

void MediaLibrary::LoadStoredScanFailure() {
  Impl& d = *impl_;
  if (d.storedScanFailureLoaded) return;
  d.storedScanFailureLoaded = true;
  std::string text;
  const std::u16string path = ScanFailurePath();
  if (path.empty() || !zfs::Exists(path)) return;
  // An empty file: the reason itself could not be written.
  zfs::ReadWholeFile(path, &text);
  d.storedScanFailure = text.empty() ? kReasonLostText : text;
  d.storedScanFailureUntold = true;
}

void MediaLibrary::StoreScanFailure(const std::string& reason) {
  Impl& d = *impl_;
  d.storedScanFailureLoaded = true;
  d.storedScanFailure = reason;
  d.storedScanFailureUntold = false;  // this run tells it through scanFailure
  // Created first and written after: on a disk that is full the empty file still says that a
  // scan failed, and the reason is written again after the worker's next task until it is there.
  const std::u16string path = ScanFailurePath();
  zfs::File file;
  d.scanFailureNotKept = !path.empty() && !(file.Open(path, zfs::OpenMode::CreateTruncate) &&
                                            file.Write(reason) && file.Flush());
}

void MediaLibrary::ClearStoredScanFailure() {
  Impl& d = *impl_;
  d.storedScanFailureLoaded = true;
  d.storedScanFailure.clear();
  d.storedScanFailureUntold = false;
  d.scanFailureTold.clear();
  d.scanFailureNotKept = false;
  const std::u16string path = ScanFailurePath();
  if (!path.empty()) zfs::DeleteFile(path);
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
  if (task.kind == LibraryTaskKind::OpenWritable && !TryWritable()) {
    w.busy = false;
    return;
  }
  const uint64_t g = w.generation.load();
  // A library whose pages are damaged is kept aside before any task reads it, and this task
  // becomes the scan of the folders into the new one.
  // A library opened for writing after it was read as it is scans what changed meanwhile (and
  // finishes a scan that failed); the scan starts the folder watch.
  LibraryTaskKind kind = ReplaceDamagedDatabase() || task.kind == LibraryTaskKind::OpenWritable
                             ? LibraryTaskKind::FullReconcile
                             : task.kind;
  // A change in the folders while the last scan could not be saved (a full disk) runs the whole
  // scan again: the disk may have room now.
  if (kind != LibraryTaskKind::FullReconcile && kind != LibraryTaskKind::CheckPages &&
      kind != LibraryTaskKind::WritePending && ScanToFinish())
    kind = LibraryTaskKind::FullReconcile;
  if (kind == LibraryTaskKind::CheckPages) {
    w.busy = false;
    return;
  }
  if (kind == LibraryTaskKind::WritePending) {
    WriteKeptChanges();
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
      if (w.watchFolders) StartWatching();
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
          const std::u16string key = PathKey(task.path);
          for (const LibraryFolder& f : d.folders) {
            if (PathKey(f.path) == key || IsPathInsideFolder(task.path, f.path)) {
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
    case LibraryTaskKind::OpenWritable:
    case LibraryTaskKind::WritePending:
      break;
  }

  if (!Superseded(g)) {
    if (kind == LibraryTaskKind::FullReconcile) {
      bool saved = Persist();
      {
        std::lock_guard<std::mutex> lock(d.mutex);
        if (!saved) NoteScanFailure();
        saved = d.scanFailure.empty();
        // A scan that completed ends what an earlier failure left.
        if (saved) ClearStoredScanFailure();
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
      // A copy of the folder list, and the reason of a failed scan, that could not be written (a
      // full disk) are tried again.
      if (d.foldersCopyStale && d.foldersSet) WriteFoldersCopy();
      if (d.scanFailureNotKept && !d.scanFailure.empty()) StoreScanFailure(d.scanFailure);
      CompactIdle();
    }
    if (kind == LibraryTaskKind::FullReconcile) LogScanPhase("after_idle_caches", 0, 0, 0);
    PostDone(g);
  }
  w.busy = false;
  if (kind == LibraryTaskKind::FullReconcile) w.settleDeadline = 0;
}

void MediaLibrary::PostDone(uint64_t generation) {
  LibraryWorkerState& w = impl_->worker;
  MessageTargetRef target;
  uint32_t doneMessage = 0;
  {
    std::lock_guard<std::mutex> lock(w.notifyMutex);
    target = w.notifyWindow;
    doneMessage = w.doneMessage;
  }
  PostToWindow(target, doneMessage, generation, 0);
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
    // Changes kept while another process held the library locked are written too, if they can be.
    bool kept = false;
    {
      std::lock_guard<std::mutex> lock(d.mutex);
      kept = !d.dirty.empty() || !d.pendingDelete.empty() || !d.pendingMeta.empty() ||
             d.foldersUnsaved;
    }
    if (stopped && (wasBusy || totalBefore != 0 || kept)) {
      std::lock_guard<std::mutex> lock(d.mutex);
      if (totalBefore != 0 && d.progress.done == 0 && d.progress.total == 0) {
        d.progress.done = doneBefore;
        d.progress.total = totalBefore;
      }
      FlushPending(true);
      d.progress.done = 0;
      d.progress.total = 0;
      // What another process's lock still refuses (this thread may not wait for it) is kept in a
      // file the next start writes.
      SaveKeptChanges();
    }
  } else {
    std::lock_guard<std::mutex> lock(d.mutex);
    d.dirty.clear();
    d.pendingDelete.clear();
    d.pendingMeta.clear();
    if (d.db) Exec(libsql::kDeleteScanState);
  }
  w.busy = false;
  d.progress.done = 0;
  d.progress.total = 0;
  return stopped;
}
