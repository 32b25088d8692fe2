// The full reconcile of the library folders against the database: the walk with stub rows of new
// and changed files, tag enrichment on the thread pool, and the deletion of rows whose files are
// gone, with a resumable checkpoint throughout and one diagnostic line per phase.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <thread>

#include "foundation/MemPool.h"
#include "foundation/RuntimeLog.h"
#include "foundation/ThreadPool.h"
#include "lib/text/PathBytes.h"
#include "lib/text/Utf.h"
#include "library/AudioCollection.h"
#include "library/LibraryDimensions.h"
#include "library/LibraryPaths.h"
#include "library/LibrarySql.h"
#include "library/LibraryWorkerSql.h"
#include "library/MediaLibrary.h"
#include "library/MediaLibraryImpl.h"
#include "media/Location.h"
#include "media/PlayableAudio.h"
#include "metadata/LocationTitles.h"
#include "metadata/TagService.h"
#include "platform/fs/Volumes.h"
#include "platform/sys/System.h"

namespace {

// Adds the time of its scope to a scan cost counter.
class ScanCostTimer {
 public:
  explicit ScanCostTimer(std::atomic<uint64_t>& counter)
      : counter_(counter), start_(std::chrono::steady_clock::now()) {}
  ~ScanCostTimer() {
    const auto spent = std::chrono::steady_clock::now() - start_;
    counter_.fetch_add(
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(spent).count()),
        std::memory_order_relaxed);
  }
  ScanCostTimer(const ScanCostTimer&) = delete;
  ScanCostTimer& operator=(const ScanCostTimer&) = delete;

 private:
  std::atomic<uint64_t>& counter_;
  std::chrono::steady_clock::time_point start_;
};

// Stub rows are written every 8 files while the library is empty (first results early), else
// every 64; enrichment writes 400 records per transaction.
constexpr size_t kFirstStubBatch = 8;
constexpr size_t kStubBatch = 64;
constexpr size_t kTagBatch = 400;
constexpr uint64_t kTagProgressEvery = 256;
// Directories whose stored states the tag reader reads at once, ahead of its files.
constexpr size_t kStatesAhead = 64;
constexpr size_t kScanLineBytes = 768;
constexpr size_t kSnapshotReasonBytes = 96;
// The page cache of the scan's writes, 4 MiB, instead of the usual 1 MiB and the mapped file.
constexpr const char* kPragmaScanCacheSize = "PRAGMA cache_size=-4096;";
// Tag readers at most, and the files each takes at a time.
constexpr uint32_t kMaxTagReaders = 4;
constexpr uint64_t kReaderRun = 400;
constexpr const char* kEnrichTaskNames[kMaxTagReaders] = {
    "MediaLibrary::EnrichTagsParallel#0", "MediaLibrary::EnrichTagsParallel#1",
    "MediaLibrary::EnrichTagsParallel#2", "MediaLibrary::EnrichTagsParallel#3"};
constexpr const char* kPrepareStubsTaskName = "MediaLibrary::PrepareStubs";
// Stub batches handed to the preparing task and not written yet, at most; the walk waits beyond.
constexpr size_t kStubBatchesAhead = 4;
// The bytes of a file read at its open: a small file whole, a larger one's head with its tags
// mostly; the playability test and the tag reader read from them.
constexpr size_t kScanHeadBytes = 65536;

}  // namespace

// The working state of one full reconcile.
struct MediaLibrary::Reconcile {
  Reconcile(MediaLibrary& library, uint64_t g) : lib(library), d(*library.impl_), generation(g) {}
  ~Reconcile() { StopPreparing(); }
  Reconcile(const Reconcile&) = delete;
  Reconcile& operator=(const Reconcile&) = delete;

  // Phase 1 for the record at index: a stub when it is new or changed, its tags marked for
  // reading when they must be read. False ends the walk's work.
  bool ProcessCollectedFile(uint64_t index);
  // The walk's callback: phase 1, then a stub write once enough stubs wait.
  void OnFile(uint64_t index);
  // Writes the waiting stubs with the checkpoint (or, forced, the checkpoint alone).
  bool FlushStubBatch(uint64_t index, uint64_t total, bool force);
  // A write failed: the walk's work ends and the scan reports the library's error.
  void Fail();
  // Before the scan's first write: the writes go through a larger page cache instead of the
  // mapped file. A batch's index pages then stay cached from one transaction to the next, and
  // the file, which grows with every batch, is not mapped again and again (each remap and its
  // page faults cost more than the reads they spare); the peak memory stays that of the mapped
  // file. A scan that finds nothing to write keeps the mapping for its reads.
  void UseWriteCache();
  // A stub batch with its checkpoint; the provisional tags and artist keys are filled in by the
  // preparing task.
  struct StubBatch {
    std::vector<TrackRecord> records;
    std::vector<RowValues> rows;
    uint64_t done = 0;
    uint64_t total = 0;
    bool taken = false;     // the preparing task works on it
    bool prepared = false;  // ready to be written
  };
  // Hands the waiting stubs to the preparing tasks (started at the first batches), which fill in
  // their tags and write them; the walk goes on meanwhile. Filling in a stub's tags (its artists
  // guessed from its path) costs more than writing it, so two tasks prepare batches side by side
  // where the process may use two processors; whichever prepared the batch at the front writes it
  // and those prepared after it.
  void QueueStubs();
  // Writes the prepared batches at the front of the queue, in walk order; with wait, every queued
  // batch (those the task could not take are prepared here). False when a write failed. Either
  // thread may call it; the batches are written one at a time, in walk order.
  bool WritePrepared(bool wait);
  bool WriteStubBatch(StubBatch& stubBatch);
  // Fills in a batch's provisional tags and makes its row values, and marks it prepared.
  void PrepareStubs(StubBatch& stubBatch);
  // A preparing task's body.
  void PrepareQueued();
  // Ends the preparing tasks and waits for them; the queue is written before.
  void StopPreparing();
  // Whether the album is only the file's folder name.
  bool FolderNameIsAlbum(const CollectedAudioFile& file, const std::u16string& album);

  MediaLibrary& lib;
  Impl& d;
  const uint64_t generation;
  std::vector<LibraryFolder> folders;
  std::string signature;
  PathKeyMap<int64_t> storedSkipped;
  CollectedAudioBatch batch;
  std::vector<TrackRecord> stubs;
  uint64_t processed = 0;
  std::atomic<bool> abort{false};
  bool writeCache = false;  // guarded by writeMutex once the preparing task may run
  // Held through the writing of queued batches, so that they are written in walk order.
  std::mutex writeMutex;
  std::mutex stubMutex;  // guards the members below; never held with the library mutex
  std::condition_variable stubQueued, stubPrepared;
  std::deque<StubBatch> stubQueue;  // walk order
  // Row values of written stub batches, made again for the next: their texts keep their room.
  std::vector<RowValues> spareRows;
  const uint32_t preparers = zsys::UsableProcessors() > 1 ? 2 : 1;
  size_t batchesQueued = 0;
  uint32_t preparing = 0;  // preparing tasks running or queued
  bool stopPreparing = false;
  DirectoryStates states;
  std::vector<std::string> dirKeys;  // key part of each directory of the batch met so far
  struct {
    bool valid = false;
    uint32_t directoryIndex = 0;
    std::u16string album;
    bool isFolderName = false;
  } albumMemo;
};

bool MediaLibrary::Reconcile::ProcessCollectedFile(uint64_t index) {
  if (lib.Superseded(generation)) {
    abort = true;
    return false;
  }
  CollectedAudioFile& file = batch.files[index];
  if (!batch.IsValid(file)) {
    ++processed;
    return true;
  }
  // The stored state is found by the key's parts, the directory's made once per directory.
  const std::string_view name = batch.NameOf(file);
  std::string nameStorage;
  while (dirKeys.size() <= file.directoryIndex)
    dirKeys.push_back(CollectedDirKey(batch.dirs[dirKeys.size()]));
  const std::string_view dirKey = dirKeys[file.directoryIndex];
  const std::string_view nameKey = CollectedNameKey(name, nameStorage);
  const StoredState* stored = lib.FindStoredStateInDirectory(dirKey, nameKey, states);
  if (stored && stored->sessionTags) {
    // The user's edited tags win.
  } else if (stored && stored->mtime == file.mtime) {
    if (!stored->tagsReady ||
        (stored->bitrate <= 0 && FileTypeNeedsBitrate(FileTypeOfPath(batch.KeyOf(file))))) {
      file.needsTags = true;
    } else if (FolderNameIsAlbum(file, stored->album)) {
      file.needsTags = true;  // stored by an older rule: read again to take its album category
    }
  } else {
    TrackRecord stub;
    stub.path = batch.PathOf(file);
    stub.mtime = file.mtime;
    stub.tags.bitRate = Mp3BitrateOf(stub.path);
    if (stored && stored->rating > 0) stub.tags.rating = stored->rating;
    stubs.push_back(std::move(stub));
    file.needsTags = true;
  }
  ++processed;
  return true;
}

bool MediaLibrary::Reconcile::FolderNameIsAlbum(const CollectedAudioFile& file,
                                                const std::u16string& album) {
  // The answer depends on the folder and the album alone; the files of a folder mostly share
  // their album, so the last answer is kept.
  if (album.empty()) return false;
  if (!albumMemo.valid || albumMemo.directoryIndex != file.directoryIndex ||
      albumMemo.album != album) {
    albumMemo.valid = true;
    albumMemo.directoryIndex = file.directoryIndex;
    albumMemo.album = album;
    albumMemo.isFolderName = IsFolderNameAlbum(batch.PathOf(file), album);
  }
  return albumMemo.isFolderName;
}

void MediaLibrary::Reconcile::UseWriteCache() {
  if (writeCache) return;
  writeCache = true;
  std::lock_guard<std::mutex> lock(d.mutex);
  if (!d.db) return;
  lib.Exec(libsql::kPragmaMmapOff);
  lib.Exec(kPragmaScanCacheSize);
}

void MediaLibrary::Reconcile::OnFile(uint64_t index) {
  if (!ProcessCollectedFile(index)) return;
  // (A batch handed over counts as written: its rows are on their way.)
  const size_t threshold =
      lib.TrackCount() != 0 || batchesQueued != 0 ? kStubBatch : kFirstStubBatch;
  if (stubs.size() < threshold) return;
  QueueStubs();
}

void MediaLibrary::Reconcile::QueueStubs() {
  StubBatch queued;
  queued.records.swap(stubs);
  queued.done = processed;
  queued.total = batch.files.size();
  bool start = false;
  size_t waiting = 0;
  {
    std::lock_guard<std::mutex> lock(stubMutex);
    stubQueue.push_back(std::move(queued));
    waiting = stubQueue.size();
    start = preparing < preparers && !stopPreparing;
    if (start) ++preparing;
  }
  ++batchesQueued;
  stubQueued.notify_one();
  if (start) {
    auto dropped = [this] {
      std::lock_guard<std::mutex> lock(stubMutex);
      --preparing;
      stubPrepared.notify_all();
    };
    if (!ThreadPool::Instance().Submit(
            kPrepareStubsTaskName, [this] { PrepareQueued(); }, dropped))
      dropped();
  }
  // Memory stays bounded however far the writes fall behind: the walk waits for the task, or
  // writes itself when no task runs.
  if (waiting <= kStubBatchesAhead) return;
  {
    std::unique_lock<std::mutex> lock(stubMutex);
    stubPrepared.wait(lock,
                      [this] { return stubQueue.size() <= kStubBatchesAhead || preparing == 0; });
    if (stubQueue.size() <= kStubBatchesAhead) return;
  }
  WritePrepared(true);
}

void MediaLibrary::Reconcile::PrepareQueued() {
  for (;;) {
    StubBatch* next = nullptr;
    {
      std::unique_lock<std::mutex> lock(stubMutex);
      const auto untaken = [this] {
        for (StubBatch& queued : stubQueue)
          if (!queued.taken) return &queued;
        return static_cast<StubBatch*>(nullptr);
      };
      stubQueued.wait(lock, [&] { return stopPreparing || untaken() != nullptr; });
      next = untaken();
      if (!next) {
        --preparing;
        stubPrepared.notify_all();
        return;
      }
      next->taken = true;
    }
    // (The batch stays where it is: only prepared batches leave the queue.)
    PrepareStubs(*next);
    stubPrepared.notify_all();
    // The batches at the front are written here, off the walk's thread.
    WritePrepared(false);
  }
}

bool MediaLibrary::Reconcile::WritePrepared(bool wait) {
  std::lock_guard<std::mutex> writing(writeMutex);
  bool ok = true;
  for (;;) {
    bool prepareHere = false;
    {
      std::unique_lock<std::mutex> lock(stubMutex);
      if (stubQueue.empty()) return ok;
      StubBatch& front = stubQueue.front();
      if (!front.prepared) {
        if (!wait) return ok;
        // A batch the task has not taken yet is prepared here rather than waited for.
        if (!front.taken) {
          front.taken = true;
          prepareHere = true;
        } else {
          stubPrepared.wait(lock, [this] { return stubQueue.front().prepared; });
        }
      }
    }
    // (Only the walk's thread adds to the queue, and only the holder of writeMutex takes from
    // it; the task touches the batch it prepares alone.)
    if (prepareHere) PrepareStubs(stubQueue.front());
    StubBatch front;
    {
      std::lock_guard<std::mutex> lock(stubMutex);
      front = std::move(stubQueue.front());
      stubQueue.pop_front();
    }
    ok = WriteStubBatch(front) && ok;
    {
      std::lock_guard<std::mutex> lock(stubMutex);
      for (RowValues& spare : front.rows) {
        if (spareRows.size() >= kStubBatch) break;
        spareRows.push_back(std::move(spare));
      }
    }
    // The walk may wait for room in the queue.
    stubPrepared.notify_all();
  }
}

void MediaLibrary::Reconcile::PrepareStubs(StubBatch& stubBatch) {
  {
    std::lock_guard<std::mutex> lock(stubMutex);
    while (stubBatch.rows.size() < stubBatch.records.size() && !spareRows.empty()) {
      stubBatch.rows.push_back(std::move(spareRows.back()));
      spareRows.pop_back();
    }
  }
  stubBatch.rows.resize(stubBatch.records.size());
  std::vector<std::u16string> artistKeys;
  for (size_t i = 0; i < stubBatch.records.size(); ++i) {
    {
      ScanCostTimer timer(d.scanCostNs.artists);
      FillMissingTags(stubBatch.records[i], artistKeys);
    }
    ScanCostTimer timer(d.scanCostNs.rows);
    PrepareRow(stubBatch.records[i], artistKeys, stubBatch.rows[i]);
  }
  std::lock_guard<std::mutex> lock(stubMutex);
  stubBatch.prepared = true;
}

bool MediaLibrary::Reconcile::WriteStubBatch(StubBatch& stubBatch) {
  UseWriteCache();
  bool ok = false;
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    ScanCostTimer timer(d.scanCostNs.database);
    // The rows and the checkpoint that counts them are one transaction.
    ok = lib.PersistTracks(stubBatch.records, stubBatch.rows, [&] {
      return lib.WriteRunningCheckpoint(stubBatch.done, stubBatch.total, signature);
    });
  }
  if (ok) lib.NoteBatchWritten("stubs", stubBatch.records.size());
  std::this_thread::yield();
  if (!ok) {
    Fail();
    return false;
  }
  // The rows written show in the lists; the walk's counter stays the files found.
  lib.PostProgress(generation);
  return true;
}

void MediaLibrary::Reconcile::StopPreparing() {
  std::unique_lock<std::mutex> lock(stubMutex);
  stopPreparing = true;
  stubQueued.notify_all();
  stubPrepared.wait(lock, [this] { return preparing == 0; });
}

void MediaLibrary::Reconcile::Fail() {
  abort = true;
  std::lock_guard<std::mutex> lock(d.mutex);
  lib.NoteScanFailure();
}

bool MediaLibrary::Reconcile::FlushStubBatch(uint64_t index, uint64_t total, bool force) {
  // The batches handed over go first, in walk order.
  WritePrepared(true);
  StopPreparing();
  bool ok = true;
  if (!stubs.empty()) {
    UseWriteCache();
    ok = lib.PersistScanBatch(stubs, index, total, signature);
    if (ok) lib.NoteBatchWritten("stubs", stubs.size());
    stubs.clear();
    std::this_thread::yield();
  } else if (force) {
    std::lock_guard<std::mutex> lock(d.mutex);
    ok = lib.Open() && lib.SetMeta(libsql::kMetaScanState, libsql::kScanRunning) &&
         lib.SetMeta(libsql::kMetaScanIndex, std::to_string(index)) &&
         lib.SetMeta(libsql::kMetaScanTotal, std::to_string(total)) &&
         lib.SetMeta(libsql::kMetaScanFolderSig, signature);
  }
  if (!ok) Fail();
  return ok;
}

bool MediaLibrary::RunFullReconcile(uint64_t generation,
                                    std::optional<std::vector<int64_t>>* unmet) {
  Impl& d = *impl_;
  LogScanPhase("reconcile_begin", 0, 0, 0);
  Reconcile r(*this, generation);
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    Open();  // the stored folder list comes with the first open
    r.folders = d.folders;
    Exec(libsql::kPragmaBulkAutoCheckpoint);
  }
  // The usual checkpoint interval, mapping and page cache come back however the reconcile ends.
  struct AutoCheckpointRestore {
    MediaLibrary& lib;
    ~AutoCheckpointRestore() {
      std::lock_guard<std::mutex> lock(lib.impl_->mutex);
      if (!lib.impl_->db) return;
      lib.Exec(libsql::kPragmaAutoCheckpoint);
      lib.ApplyCacheSize();
      lib.Exec(libsql::kPragmaMmapOn);
    }
  } restore{*this};
  r.signature = FolderSignature(r.folders);

  if (r.folders.empty()) {
    bool ran = false;
    {
      std::lock_guard<std::mutex> lock(d.mutex);
      if (!Superseded(generation)) {
        DeleteScannedTracks();
        MarkScanComplete(r.signature);
        ran = true;
      }
    }
    if (ran) {
      d.progress.indeterminate = false;
      d.progress.total = 0;
      d.progress.done = 0;
      PostProgress(generation);
      LogScanPhase("reconcile_empty_folders", 0, 0, 0);
    }
    return true;
  }

  // A first scan builds the lookup indexes once over its rows, before it is told complete; a scan
  // that ends otherwise builds them as it ends.
  struct LookupIndexRestore {
    MediaLibrary& lib;
    bool deferred = false;
    bool Restore() {
      if (!deferred) return true;
      deferred = false;
      return lib.RestoreLookupIndexes();
    }
    ~LookupIndexRestore() {
      if (!deferred) return;
      std::lock_guard<std::mutex> lock(lib.impl_->mutex);
      Restore();
    }
  } indexes{*this};
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    if (Open()) LoadSkipped(r.storedSkipped);
    indexes.deferred = DeferLookupIndexes();
  }
  d.progress.indeterminate = true;
  d.progress.done = 0;
  d.progress.total = 0;
  PostProgress(generation);

  // The stored tracks are what the walk expects to meet.
  CollectAudio(
      r.batch, r.folders, r.storedSkipped, generation,
      [&r](CollectedAudioBatch&, uint64_t index) { r.OnFile(index); },
      static_cast<size_t>(std::max<int64_t>(TrackCount(), 0)));
  // The stubs handed over during the walk are written before anything else.
  r.WritePrepared(true);
  r.StopPreparing();

  if (r.abort || Superseded(generation)) {
    r.FlushStubBatch(r.processed, r.batch.files.size(), true);
    {
      std::lock_guard<std::mutex> lock(d.mutex);
      UpdateSkipped(r.batch.newSkipped, r.batch.unskipped);
    }
    d.progress.indeterminate = false;
    return r.batch.unavailable.empty();
  }

  {
    // Every file the walk set aside, named with its reason: the small ones, and the ones set
    // aside before and unchanged since, by their stored reason.
    std::vector<LibrarySkippedFile> skipped;
    skipped.reserve(r.batch.newSkipped.size() + r.batch.keptSkipped.size());
    for (const SkippedFile& file : r.batch.newSkipped)
      skipped.push_back({file.key, SkipReason::TooSmall});
    const uint64_t found = r.batch.files.size() + skipped.size() + r.batch.keptSkipped.size();
    std::lock_guard<std::mutex> lock(d.mutex);
    MarkEmptyRootsWithRows(r.batch, r.folders);
    if (!UpdateSkipped(r.batch.newSkipped, r.batch.unskipped)) NoteScanFailure();
    if (!r.batch.keptSkipped.empty()) {
      PathKeyMap<uint8_t> reasons;
      LoadSkipReasons(reasons);
      for (const std::u16string& key : r.batch.keptSkipped) {
        const auto stored = reasons.find(key);
        const uint8_t reason = stored == reasons.end() ? 0 : stored->second;
        skipped.push_back({key, reason >= static_cast<uint8_t>(SkipReason::Unreadable) &&
                                        reason <= kSkipReasonCount
                                    ? static_cast<SkipReason>(reason)
                                    : SkipReason::NoAudio});
      }
    }
    std::sort(
        skipped.begin(), skipped.end(),
        [](const LibrarySkippedFile& a, const LibrarySkippedFile& b) { return a.path < b.path; });
    ReportSkipped(std::move(skipped), found);
    // Skipped rows below a folder out of reach stay, like its track rows.
    for (const auto& [key, mtime] : r.storedSkipped)
      if (IsKeyBelowAny(key, r.batch.unavailable)) r.batch.seenSkipped.insert(key);
    for (std::u16string& key : r.batch.keptSkipped) r.batch.seenSkipped.insert(std::move(key));
    PruneSkipped(r.batch.seenSkipped);
    r.states.query.Finalize();
  }
  r.batch.newSkipped = {};
  r.batch.unskipped = {};
  r.batch.keptSkipped = {};
  r.batch.seenSkipped = {};
  r.storedSkipped = {};

  const uint64_t files = r.batch.files.size();
  const auto needTag =
      static_cast<uint64_t>(std::count_if(r.batch.files.begin(), r.batch.files.end(),
                                          [](const CollectedAudioFile& f) { return f.needsTags; }));
  // The tags are read in collected-file order; with none to read the order serves nothing.
  if (needTag != 0) r.batch.SortFiles();
  LogScanPhase("after_collect", files, needTag, r.batch.dirs.size());
  // From here the counter is the tags read of those to read.
  d.progress.indeterminate = false;
  d.progress.total = needTag;
  d.progress.done = 0;
  PostProgress(generation);

  const bool stubsSaved = r.FlushStubBatch(files, files, true);
  LogScanPhase("phase1_stubs_done", files, needTag, r.batch.dirs.size());

  std::vector<uint64_t> needTagIndexes;
  needTagIndexes.reserve(needTag);
  for (uint64_t i = 0; i < files; ++i)
    if (r.batch.files[i].needsTags && r.batch.IsValid(r.batch.files[i]))
      needTagIndexes.push_back(i);
  if (!needTagIndexes.empty() && !Superseded(generation) && stubsSaved) {
    r.UseWriteCache();
    EnrichTagsParallel(r.batch, needTagIndexes, generation);
  } else {
    d.progress.done = needTag;
    PostProgress(generation);
  }
  needTagIndexes = {};

  const bool everyFolderReached = r.batch.unavailable.empty();
  r.dirKeys = {};
  CollectedKeyIndex present(r.batch);
  bool ran = false;
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    if (!Superseded(generation)) {
      // A scan that could not save what it found is not complete: its rows stay as they are.
      if (!indexes.Restore()) NoteScanFailure();
      if (d.scanFailure.empty()) {
        RemoveVanishedTracks(present, r.batch, unmet);
        if (!MarkScanComplete(r.signature)) NoteScanFailure();
      }
      ran = true;
    }
  }
  if (!everyFolderReached) {
    d.worker.watchFailure = true;
    for (const std::u16string& folder : r.batch.unavailable)
      RuntimeLog::Instance().Printf("[MediaLibScan] out of reach, rows kept: %s",
                                    WideToUtf8(folder).c_str());
  }
  if (ran) {
    r.batch = CollectedAudioBatch();
    LogScanPhase("reconcile_end", 0, 0, 0);
  }
  return everyFolderReached;
}

MediaLibrary::ScanCosts MediaLibrary::ScanCostsSoFar() const {
  const Impl::ScanCostCounters& c = impl_->scanCostNs;
  const auto seconds = [](const std::atomic<uint64_t>& ns) {
    return static_cast<double>(ns) / 1e9;
  };
  return {seconds(c.tagRead), seconds(c.artists), seconds(c.rows), seconds(c.database)};
}

void MediaLibrary::EnrichTagsParallel(const CollectedAudioBatch& batch,
                                      const std::vector<uint64_t>& needTagIndexes,
                                      uint64_t generation) {
  Impl& d = *impl_;
  if (needTagIndexes.empty()) return;
  LogScanPhase("phase2_tags_begin", batch.files.size(), needTagIndexes.size(), batch.dirs.size());

  // Pool tasks read the tags; this thread writes each full batch meanwhile, so the reading goes
  // on while a batch is written. The readers wait when two batches are waiting, so memory stays
  // bounded however far the writes fall behind. Opening and reading a file is most of a read's
  // time and much of it waits on the system, so there is a reader a processor the process may
  // run on, up to four; each takes a run of files at a time, whose directories it reads the stored
  // states of. A tag reader given by the caller is called from one thread.
  const uint32_t readers =
      d.worker.readTags ? 1u : std::clamp(zsys::UsableProcessors(), 1u, kMaxTagReaders);
  std::atomic<uint64_t> next{0};     // the first position no reader has taken
  std::atomic<uint64_t> handled{0};  // positions done with, for the progress
  // A batch could not be written: reading more tags serves nothing.
  std::atomic<bool> failed{false};
  // Guards results, resultRows, written and readersDone; never held with the library mutex.
  std::mutex resultMutex;
  std::condition_variable batchReady, roomFreed;
  std::vector<TrackRecord> results;
  // The row values of each result (artist keys, texts in UTF-8, dimension keys), made by the
  // reader: the writer's thread is the scan's busiest, and none of them needs the database.
  std::vector<RowValues> resultRows;
  // Batches written, handed back so that the readers, which made their texts, free them: freed
  // on the writer's thread, each text went back to a reader's heap under its lock, and the
  // writer is the scan's busiest thread.
  struct WrittenBatch {
    std::vector<TrackRecord> records;
    std::vector<RowValues> rows;
  };
  std::vector<WrittenBatch> written;
  uint32_t readersDone = 0;
  results.reserve(kTagBatch);
  resultRows.reserve(kTagBatch);

  const uint64_t count = needTagIndexes.size();
  // The stored states of the directories of a run of files are read under one hold of the
  // mutex: taking it at every directory would wait for most of each batch being written.
  auto readAhead = [&](uint64_t from, uint64_t end, std::string directoryKey,
                       DirectoryStates& states) {
    std::vector<std::string> keys;
    keys.push_back(std::move(directoryKey));
    uint32_t last = batch.files[needTagIndexes[from]].directoryIndex;
    for (uint64_t q = from + 1; q < end && keys.size() < kStatesAhead; ++q) {
      const uint64_t index = needTagIndexes[q];
      if (index >= batch.files.size() || !batch.IsValid(batch.files[index])) continue;
      const uint32_t directory = batch.files[index].directoryIndex;
      if (directory == last) continue;
      last = directory;
      keys.push_back(CollectedDirKey(batch.dirs[directory]));
    }
    states.ahead.clear();
    ReadStatesAhead(keys, states);
  };
  // Reads the file at position p of the list (end: the end of the reader's run) and hands its
  // record to the writer.
  struct ReaderState {
    DirectoryStates states;      // each reader reads its own directories
    MediaSource::FileHead head;  // and opens its files through its own buffer
    // Row values of written batches, made again for the next files: their texts keep their room.
    std::vector<RowValues> spareRows;
    bool inDirectory = false;
    uint32_t directory = 0;
    std::string directoryKey;  // the UTF-8 key part of the directory, as the walk makes it
    std::string nameStorage;
  };
  auto readOne = [&](uint64_t p, uint64_t end, ReaderState& reader) {
    const uint64_t index = needTagIndexes[p];
    if (index >= batch.files.size() || !batch.IsValid(batch.files[index])) return;
    const CollectedAudioFile& file = batch.files[index];
    DirectoryStates& states = reader.states;
    MediaSource::FileHead& head = reader.head;
    if (!reader.inDirectory || file.directoryIndex != reader.directory) {
      reader.inDirectory = true;
      reader.directory = file.directoryIndex;
      reader.directoryKey = CollectedDirKey(batch.dirs[reader.directory]);
      const std::string& key = reader.directoryKey;
      if (!(states.loaded && states.directoryKey == key) && !states.ahead.contains(key))
        readAhead(p, end, key, states);
    }
    std::u16string path = batch.PathOf(file);
    // The stored state is found by the key's parts, as the walk finds it, and not copied.
    const StoredState* stored = FindStoredStateInDirectory(
        reader.directoryKey, CollectedNameKey(batch.NameOf(file), reader.nameStorage), states);
    if (stored && stored->sessionTags) return;
    const int32_t storedRating = stored ? stored->rating : 0;
    // One open and one read of the file's head serve the playability test, the type its bytes
    // show and the tag reader.
    std::optional<ScanCostTimer> readTimer(std::in_place, d.scanCostNs.tagRead);
    const MediaSource::Location location(path);
    std::u16string heldExtension;
    const MediaSource::AudioVerdict verdict =
        head.Open(path, kScanHeadBytes) ? MediaSource::JudgeAudio(location, &head, &heldExtension)
                                        : MediaSource::AudioVerdict::Unreadable;
    if (verdict != MediaSource::AudioVerdict::Playable) {
      head.Close();
      const std::u16string key = PathKey(path);
      const SkipReason reason = SkipReasonOf(verdict);
      {
        std::lock_guard<std::mutex> lock(d.mutex);
        AddSkipped(key, file.mtime, reason);
        DeleteTrackRow(key);
        d.hot.erase(key);
        d.dirty.erase(key);
      }
      ReportSkipped({path, reason});
      return;
    }
    TrackRecord record;
    record.path = std::move(path);  // (the record's path from here on)
    record.mtime = file.mtime;
    record.fileType = FileTypeOfExtension(heldExtension);
    // A read that finds nothing (an untagged file) or fails keeps what is stored, and counts as
    // done all the same: the file is read again when it changes, not on every scan.
    record.tagsReady = true;
    const bool read = ReadTags(record.path, record.tags, &head);
    head.Close();
    readTimer.reset();
    if (!read) {
      std::lock_guard<std::mutex> lock(d.mutex);
      TrackRecord row;
      if (LoadTrackRow(PathKey(record.path), row, false)) record.tags = row.tags;
    }
    if (record.tags.rating <= 0 && storedRating > 0) record.tags.rating = storedRating;
    RowValues row;
    if (!reader.spareRows.empty()) {
      row = std::move(reader.spareRows.back());
      reader.spareRows.pop_back();
    }
    std::vector<std::u16string> artistKeys;
    {
      ScanCostTimer timer(d.scanCostNs.artists);
      artistKeys = TrackArtistKeys(record.path, record.tags);
    }
    {
      ScanCostTimer timer(d.scanCostNs.rows);
      PrepareRow(record, artistKeys, row);
    }
    std::unique_lock<std::mutex> lock(resultMutex);
    roomFreed.wait(
        lock, [&] { return results.size() < 2 * kTagBatch || failed || Superseded(generation); });
    results.push_back(std::move(record));
    resultRows.push_back(std::move(row));
    if (results.size() >= kTagBatch) batchReady.notify_one();
    std::vector<WrittenBatch> toFree;
    toFree.swap(written);
    lock.unlock();
    for (WrittenBatch& freed : toFree)
      for (RowValues& spare : freed.rows) {
        if (reader.spareRows.size() >= kTagBatch) break;
        reader.spareRows.push_back(std::move(spare));
      }
  };
  auto enrich = [&](ReaderState& reader) {
    uint64_t p = 0, end = 0;
    while (!Superseded(generation) && !failed) {
      if (p == end) {
        p = next.fetch_add(kReaderRun);
        if (p >= count) return;
        end = std::min(p + kReaderRun, count);
      }
      readOne(p, end, reader);
      ++p;
      const uint64_t done = ++handled;
      d.progress.done = done;
      d.progress.total = count;
      d.progress.indeterminate = false;
      if (done % kTagProgressEvery == 0 || done == count) PostProgress(generation);
    }
  };
  auto finish = [&] {
    std::lock_guard<std::mutex> lock(resultMutex);
    if (++readersDone == readers) batchReady.notify_one();
  };
  auto body = [&] {
    // The files' volumes are asked about at every file: the mount table is looked at once.
    zfs::MountTableHold mountTable;
    ReaderState reader;
    try {
      enrich(reader);
    } catch (...) {
      // What was read is still written, and the waiting writer is released below.
    }
    {
      std::lock_guard<std::mutex> lock(d.mutex);
      reader.states.query.Finalize();
    }
    finish();
  };
  for (uint32_t i = 0; i < readers; ++i)
    if (!ThreadPool::Instance().Submit(kEnrichTaskNames[i], body, finish)) finish();

  // Writes a batch of 400, or when the reader is done what is left (also after a cancellation:
  // what was read is written), until the reader is done and nothing is left.
  for (;;) {
    std::vector<TrackRecord> records;
    std::vector<RowValues> rows;
    bool last = false;
    {
      std::unique_lock<std::mutex> lock(resultMutex);
      batchReady.wait(lock, [&] { return readersDone == readers || results.size() >= kTagBatch; });
      last = readersDone == readers;
      records.swap(results);
      rows.swap(resultRows);
      results.reserve(kTagBatch);
      resultRows.reserve(kTagBatch);
    }
    roomFreed.notify_all();
    if (!records.empty() && !failed) {
      bool ok = false;
      {
        std::lock_guard<std::mutex> lock(d.mutex);
        ScanCostTimer timer(d.scanCostNs.database);
        ok = PersistTracks(records, rows, {});
        if (!ok) NoteScanFailure();
      }
      if (ok) NoteBatchWritten("tags", records.size());
      if (!ok) {
        std::lock_guard<std::mutex> lock(resultMutex);
        failed = true;
        roomFreed.notify_all();
      }
      std::this_thread::yield();
    }
    {
      std::lock_guard<std::mutex> lock(resultMutex);
      written.push_back({std::move(records), std::move(rows)});
    }
    if (last) break;
  }
  PostProgress(generation);
  LogScanPhase("phase2_tags_end", batch.files.size(), count, batch.dirs.size());
}

void MediaLibrary::RemoveVanishedTracks(const CollectedKeyIndex& present,
                                        const CollectedAudioBatch& batch,
                                        std::optional<std::vector<int64_t>>* unmet) {
  Impl& d = *impl_;
  if (!Open()) return;
  auto kept = [&](const std::u16string& key, bool userAdded) {
    return !IsScannedKey(key) || userAdded || present.Contains(key) ||
           IsKeyBelowAny(key, batch.unavailable);
  };
  std::vector<std::u16string> candidates;
  std::vector<int64_t> keptUnmet;
  {
    zsqlite::Statement query;
    if (!d.Prepare(query, libsql::kSelectAllKeysUserAdded)) return;
    int rc;
    while ((rc = query.Step()) == SQLITE_ROW) {
      // A row the walk met stays; only the others are looked at in full.
      const std::string_view keyUtf8 = query.ColumnText(0);
      if (keyUtf8.empty() || present.Contains(keyUtf8)) continue;
      std::u16string key = PathFromBytes(keyUtf8);
      if (key.empty()) continue;
      if (!kept(key, query.ColumnInt64(1) != 0))
        candidates.push_back(std::move(key));
      else
        keptUnmet.push_back(query.ColumnInt64(2));
    }
    if (unmet && rc == SQLITE_DONE) *unmet = std::move(keptUnmet);
  }
  auto sweepHotCache = [&] {
    std::erase_if(d.hot, [&](const auto& entry) {
      if (kept(entry.first, entry.second.userAdded)) return false;
      d.dirty.erase(entry.first);
      return true;
    });
  };
  if (candidates.empty()) {
    sweepHotCache();
    d.trackCount = CountTracks();
    return;
  }
  if (present.Size() == 0 && batch.unavailable.empty()) {
    DeleteScannedTracks();
    return;
  }
  if (DeleteCandidates(candidates)) {
    sweepHotCache();
    d.trackCount = CountTracks();
  }
}

void MediaLibrary::LogScanPhase(const char* phase, uint64_t collected, uint64_t needTag,
                                uint64_t dirPool) {
  Impl& d = *impl_;
  if (!phase || !*phase) phase = "scan";
  zsys::ProcessMemory memory;
  zsys::QueryProcessMemory(&memory);
  size_t tracks = 0, hot = 0, dirty = 0, pendingDelete = 0, pooled = 0;
  uint64_t hotPathBytes = 0, pooledBytes = 0;
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    tracks = static_cast<size_t>(std::max<int64_t>(d.trackCount.load(), 0));
    hot = d.hot.size();
    dirty = d.dirty.size();
    pendingDelete = d.pendingDelete.size();
    pooled = d.texts.Size();
    for (const auto& [key, record] : d.hot)
      hotPathBytes += 2 * (key.capacity() + record.path.capacity());
    pooledBytes = d.texts.ReservedBytes();
  }
  char line[kScanLineBytes];
  std::snprintf(line, sizeof line,
                "[MediaLibScan] phase=%s proc_ws=%s proc_private=%s collected=%zu need_tag=%zu "
                "pending_batch=%zu dir_pool=%zu db_tracks=%zu hot_cache=%zu dirty=%zu "
                "pending_del=%zu hot_path_bytes~%s intern_strings=%zu intern_bytes~%s",
                phase, MemPool::FormatBytes(memory.workingSet).c_str(),
                MemPool::FormatBytes(memory.privateBytes).c_str(), static_cast<size_t>(collected),
                static_cast<size_t>(needTag), size_t{0}, static_cast<size_t>(dirPool), tracks, hot,
                dirty, pendingDelete, MemPool::FormatBytes(hotPathBytes).c_str(), pooled,
                MemPool::FormatBytes(pooledBytes).c_str());
  MemPool::Instance().WriteLog(line);
  char reason[kSnapshotReasonBytes];
  std::snprintf(reason, sizeof reason, "MediaLibScan/%s", phase);
  MemPool::Instance().LogSnapshot(reason);
}
