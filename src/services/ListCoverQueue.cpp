// List-cover requests: the queue drained one request at a time by a pump message on the UI thread,
// the start and end of the single lookup task, the keys finished per window, the remembered
// requests of keys whose lookup found nothing, and the next-cover command of a row.

#include <algorithm>
#include <utility>

#include "foundation/UiStall.h"
#include "lib/text/Utf.h"
#include "platform/fs/FileSystem.h"
#include "platform/sys/Clock.h"
#include "services/CoverArtService.h"

namespace {

constexpr uint32_t kEnsureStallMs = 40;
constexpr int64_t kNsPerMs = 1'000'000;
constexpr const char* kListTaskName = "CoverArtService::EnsureListCover";

bool HasSamples(const ListCoverQuery& query) {
  return !query.samplePath.empty() || !query.samplePaths.empty();
}

// Whether the key's list cache entry or the row's user cover is already on disk.
bool HasLocalListFile(const std::string& key, const ListCoverQuery& query, int format) {
  const std::u16string path = ListCoverDiskPath(key);
  if (!path.empty()) {
    // The format in use is probed first. The order can only save a disk check, as any one of the
    // three files is enough.
    const std::u16string first = format == 1 ? CoverJpegPath(path) : CoverDdsPath(path);
    const std::u16string second = format == 1 ? CoverDdsPath(path) : CoverJpegPath(path);
    if (zfs::IsRegularFile(first) || zfs::IsRegularFile(second) || zfs::IsRegularFile(path))
      return true;
  }
  return !query.coverKey.empty() && HasUserCover(query.coverKey);
}

}  // namespace

void CoverArtCore::PostListPump(const MessageTargetRef& window) {
  if (!closed_.load()) PostToWindow(window, WM_APP_LIST_COVER_PUMP, 0, 0);
}

// Answers the request from disk, remembers it or queues it; the lookup itself starts in
// EnsureListCoverEx once the pump message arrives, and that method comes back here when it cannot
// start at once. listQueue_ holds at most one request per key and queuedListKeys_ mirrors its
// keys, so both must change together under mutex_.
void CoverArtCore::EnsureListCover(const MessageTargetRef& window, uint32_t message,
                                   const ListCoverQuery& query, int size, bool urgent, bool force,
                                   int preferredIndex) {
  if (window.expired() || message == 0 || closed_.load()) return;
  const ListCoverQuery copy = PrimaryListCoverQuery(query);
  const std::string key = ListCoverSubjectKey(copy);
  if (key.empty()) return;
  size = NormalizeListCoverSize(size);
  if (!force && !HasSamples(copy) && TryListCoverDds(window, message, key, size)) return;
  const std::string cacheKey = ListCoverCacheKey(key, size);
  bool post = false;
  {
    std::lock_guard lock(mutex_);
    if (force) {
      settledListKeys_.erase(key);
    } else {
      if (listCache_.count(cacheKey) || inFlightListKeys_.count(key)) return;
      // A settled key is not queued again; the request is kept so that RerequestListCover can
      // replay it.
      if (settledListKeys_.count(key)) {
        RememberListRequestLocked(window, message, copy, size, key);
        return;
      }
    }
    if (queuedListKeys_.count(key)) {
      // A plain repeat of a queued key is dropped. An urgent or forced one moves the entry to the
      // front with its own window, query and size.
      if (!force && !urgent) return;
      const auto it = std::find_if(listQueue_.begin(), listQueue_.end(),
                                   [&key](const ListCoverRequest& r) { return r.key == key; });
      if (it != listQueue_.end()) {
        ListCoverRequest request = std::move(*it);
        listQueue_.erase(it);
        request.window = window;
        request.message = message;
        request.query = copy;
        request.size = size;
        // An urgent repeat without force leaves these fields alone, so a queued forced request
        // stays forced and keeps its preferred index.
        if (force) {
          request.force = true;
          request.hasLocalFile = false;
          request.preferredIndex = preferredIndex;
        }
        listQueue_.insert(listQueue_.begin(), std::move(request));
      }
    } else {
      queuedListKeys_.insert(key);
      ListCoverRequest request{window, message, copy, size, key, false, force, preferredIndex};
      if (!force) request.hasLocalFile = HasLocalListFile(key, copy, cache_.diskCacheFormat.load());
      if (force || urgent) {
        listQueue_.insert(listQueue_.begin(), std::move(request));
      } else if (request.hasLocalFile) {
        // A request that can be met from disk goes behind the leading run of such requests: with
        // two of them in front of three others, the new one becomes third.
        const auto end = std::find_if(listQueue_.begin(), listQueue_.end(),
                                      [](const ListCoverRequest& r) { return !r.hasLocalFile; });
        listQueue_.insert(end, std::move(request));
      } else {
        listQueue_.push_back(std::move(request));
      }
    }
    // The flag allows one pump message at a time. It is claimed under the lock, and the message is
    // posted after the lock is released.
    if (!listPumpPosted_) post = listPumpPosted_ = true;
  }
  if (post) PostListPump(window);
}

bool CoverArtCore::TryListCoverFromDiskCache(const MessageTargetRef& window,
                                             const ListCoverQuery& query, int size) {
  const ListCoverQuery copy = PrimaryListCoverQuery(query);
  const std::string key = ListCoverSubjectKey(copy);
  if (key.empty() || HasSamples(copy)) return false;
  return TryListCoverDds(window, WM_APP_LIST_COVER_READY, key, NormalizeListCoverSize(size));
}

// Takes one request per message and keeps the chain going: if the request starts a task,
// ListTaskEnd posts the next pump; if it ends without one, the second half of this method does.
void CoverArtCore::PumpListCoverQueue() {
  ListCoverRequest request;
  {
    std::lock_guard lock(mutex_);
    // With a lookup running the flag must still be cleared, or ListTaskEnd would believe a pump is
    // on its way and the queue would stand still.
    if (listQueue_.empty() || runningListTasks_.load() > 0) {
      listPumpPosted_ = false;
      return;
    }
    request = std::move(listQueue_.front());
    listQueue_.erase(listQueue_.begin());
    // The key leaves the set before EnsureListCoverEx runs, which would otherwise take it for
    // still queued and not start the lookup.
    queuedListKeys_.erase(request.key);
    listPumpPosted_ = false;
  }
  EnsureListCoverEx(request.window, request.message, request.query, request.size, request.force,
                    request.preferredIndex);
  MessageTargetRef next;
  bool post = false;
  {
    std::lock_guard lock(mutex_);
    if (runningListTasks_.load() == 0 && !listQueue_.empty() && !listPumpPosted_) {
      listPumpPosted_ = true;
      next = listQueue_.front().window;
      post = true;
    }
  }
  if (post) PostListPump(next);
}

// Starts the single lookup task, or hands the request to the queue while another one runs. The
// checks of EnsureListCover are repeated because caches and key sets may have changed while the
// request waited.
void CoverArtCore::EnsureListCoverEx(const MessageTargetRef& window, uint32_t message,
                                     const ListCoverQuery& query, int size, bool force,
                                     int preferredIndex) {
  UiStallTimer stall("EnsureListCover", kEnsureStallMs);
  if (closed_.load()) return;
  const ListCoverQuery copy = PrimaryListCoverQuery(query);
  const std::string key = ListCoverSubjectKey(copy);
  if (key.empty()) return;
  size = NormalizeListCoverSize(size);
  const std::string cacheKey = ListCoverCacheKey(key, size);
  if (!force && !HasSamples(copy) && TryListCoverDds(window, message, key, size)) return;

  ListTask task;
  {
    // Locking is deferred because the branches differ: an unforced request only tries the lock and
    // goes to EnsureListCover if that fails, a forced one waits. The branch that goes on keeps the
    // lock until the key is marked in flight.
    std::unique_lock lock(mutex_, std::defer_lock);
    if (!force) {
      if (!lock.try_lock()) {
        EnsureListCover(window, message, copy, size, false, false, 0);
        return;
      }
      if (listCache_.count(cacheKey) || inFlightListKeys_.count(key) || queuedListKeys_.count(key))
        return;
      if (settledListKeys_.count(key)) {
        RememberListRequestLocked(window, message, copy, size, key);
        return;
      }
      if (runningListTasks_.load() > 0) {
        // EnsureListCover takes mutex_ itself, so the lock is given up first.
        lock.unlock();
        EnsureListCover(window, message, copy, size, false, false, preferredIndex);
        return;
      }
    } else {
      lock.lock();
      settledListKeys_.erase(key);
      if (inFlightListKeys_.count(key) || queuedListKeys_.count(key) ||
          runningListTasks_.load() > 0) {
        lock.unlock();
        EnsureListCover(window, message, copy, size, true, true, preferredIndex);
        return;
      }
    }
    inFlightListKeys_.insert(key);
    // Both counters are copied in the locked step that marks the key in flight. A later
    // ClearListCovers or RefetchListCover changes one of them, and IsListRequestCurrentLocked then
    // reports the task as stale.
    task.generation = listGeneration_;
    const auto refetch = listRefetchCounts_.find(key);
    task.refetch = refetch == listRefetchCounts_.end() ? 0 : refetch->second;
    task.transfers = std::make_shared<znet::TransferGroup>(zsys::Clock::Instance().NowNs() +
                                                           kListLookupDeadlineMs * kNsPerMs);
    listTransfers_ = task.transfers;
  }
  task.window = window;
  task.message = message;
  task.query = copy;
  task.key = key;
  task.size = size;
  task.force = force;
  task.preferredIndex = preferredIndex;
  // The counters go up before Submit, since the task may reach ListTaskEnd and lower them before
  // Submit returns.
  ++runningListTasks_;
  ++inFlight_;
  auto self = shared_from_this();
  // The captured self keeps the core alive while the task exists. When Submit refuses, no task
  // will do the bookkeeping of ListTaskEnd, so it is undone here.
  if (!Submit(kListTaskName, [self, task] { self->RunListCoverLookup(task); })) {
    --runningListTasks_;
    {
      std::lock_guard lock(inFlightMutex_);
      --inFlight_;
      inFlightDone_.notify_all();
    }
    std::lock_guard lock(mutex_);
    inFlightListKeys_.erase(key);
    if (listTransfers_ == task.transfers) listTransfers_.reset();
  }
}

void CoverArtCore::ListTaskEnd(const ListTask& task) {
  MessageTargetRef next;
  bool post = false;
  {
    std::lock_guard lock(mutex_);
    inFlightListKeys_.erase(task.key);
    // ClearListCovers or RefetchListCover may have taken the group out already; the comparison
    // makes sure that only the task's own group is dropped.
    if (listTransfers_ == task.transfers) listTransfers_.reset();
    // Lowered under the mutex that PumpListCoverQueue holds when it reads the counter: either the
    // pump sees no running task, or this method sees the cleared flag and posts again.
    --runningListTasks_;
    if (!listQueue_.empty() && !listPumpPosted_) {
      listPumpPosted_ = true;
      next = listQueue_.front().window;
      // The window of the next request may be gone by now, so the finished task's window carries
      // the pump instead.
      if (next.expired()) next = task.window;
      post = true;
    }
  }
  {
    std::lock_guard lock(inFlightMutex_);
    --inFlight_;
    inFlightDone_.notify_all();
  }
  if (post) PostListPump(next);
}

// The caller holds mutex_. A key without a refetch count reads as 0, so a task started at 0 is
// stale once a RefetchListCover of its key raises the count to 1.
bool CoverArtCore::IsListRequestCurrentLocked(const ListTask& task) {
  if (closed_.load() || listGeneration_ != task.generation) return false;
  const auto it = listRefetchCounts_.find(task.key);
  return (it == listRefetchCounts_.end() ? 0 : it->second) == task.refetch;
}

// Hands the finished keys over once: the window's entry is erased, so the next call returns
// nothing until new keys are recorded.
std::vector<std::string> CoverArtCore::TakeListCoverResults(const MessageTargetRef& window) {
  std::lock_guard lock(mutex_);
  const auto it = listResults_.find(window);
  if (it == listResults_.end()) return {};
  std::vector<std::string> keys(it->second.begin(), it->second.end());
  listResults_.erase(it);
  return keys;
}

void CoverArtCore::RememberListRequestLocked(const MessageTargetRef& window, uint32_t message,
                                             const ListCoverQuery& query, int size,
                                             const std::string& key) {
  if (window.expired() || message == 0 || key.empty()) return;
  const uint64_t score = ListCoverQueryScore(query);
  std::vector<RememberedRequest>& list = pendingListRequests_[key];
  const std::owner_less<MessageTargetRef> less;
  for (RememberedRequest& r : list) {
    // owner_less compares ownership and not the pointer, so two references of which neither is
    // less belong to the same window, even an expired one. This keeps one entry per window under
    // each key.
    if (less(r.window, window) || less(window, r.window)) continue;
    // A lower score leaves the stored request as it is, while an equal or higher one replaces it:
    // with 7 stored, 5 is ignored and 7 or 9 takes over.
    if (r.score > score) return;
    r.message = message;
    r.query = query;
    r.size = size;
    r.generation = requestGeneration_;
    r.score = score;
    return;
  }
  list.push_back({window, message, query, size, requestGeneration_, score});
}

void CoverArtCore::RerequestListCover(const std::string& key) {
  if (key.empty()) return;
  std::vector<RememberedRequest> requests;
  {
    std::lock_guard lock(mutex_);
    const auto it = pendingListRequests_.find(key);
    if (it == pendingListRequests_.end()) return;
    requests = std::move(it->second);
    pendingListRequests_.erase(it);
    // The key must be unsettled before the replay, or EnsureListCover would merely remember the
    // requests again.
    settledListKeys_.erase(key);
  }
  for (const RememberedRequest& r : requests) {
    {
      std::lock_guard lock(mutex_);
      // ForgetListRequests or ClearListCovers can run between two replays; the changed generation
      // then drops the remaining requests.
      if (r.generation != requestGeneration_) continue;
    }
    EnsureListCover(r.window, r.message, r.query, r.size, true, false, 0);
  }
}

// Changes what a later RerequestListCover will send and starts no lookup itself. An entry with a
// higher score keeps both its query and its size.
void CoverArtCore::UpdateListCoverQuery(const std::string& key, const ListCoverQuery& query) {
  if (key.empty()) return;
  const ListCoverQuery copy = PrimaryListCoverQuery(query);
  const uint64_t score = ListCoverQueryScore(copy);
  std::lock_guard lock(mutex_);
  const auto it = pendingListRequests_.find(key);
  if (it == pendingListRequests_.end()) return;
  for (RememberedRequest& r : it->second) {
    if (r.score > score) continue;
    r.query = copy;
    r.size = kDefaultListCoverSize;
    r.score = score;
  }
}

void CoverArtCore::ForgetListRequests() {
  std::lock_guard lock(mutex_);
  // Clearing the map does not reach requests that RerequestListCover has already taken out; the
  // new generation does.
  ++requestGeneration_;
  pendingListRequests_.clear();
  settledListKeys_.clear();
}

void CoverArtCore::SetNetworkEnabled(bool on) {
  const bool was = networkEnabled_.exchange(on);
  // Only the change from off to on unsettles the keys, so that they can be looked up again. The
  // remembered requests stay in place.
  if (on && !was) {
    std::lock_guard lock(mutex_);
    settledListKeys_.clear();
  }
}

// Empties the queue and the in-memory state but leaves runningListTasks_ alone: the running task
// is still counted until ListTaskEnd, so no second lookup starts beside it.
void CoverArtCore::ClearListCovers() {
  znet::TransferGroupPtr stale;
  {
    std::lock_guard lock(mutex_);
    stale = std::exchange(listTransfers_, nullptr);
    ++listGeneration_;
    ++requestGeneration_;
    pendingListRequests_.clear();
    listCache_.clear();
    listLru_.clear();
    inFlightListKeys_.clear();
    settledListKeys_.clear();
    listRefetchCounts_.clear();
    listResults_.clear();
    listQueue_.clear();
    queuedListKeys_.clear();
    listPumpPosted_ = false;
    listSources_.clear();
    ++userCoverEpoch_;
    userCoverAbsent_.clear();
    netListCache_.clear();
    netLru_.clear();
    // The map holds iterators into netLru_, so the two have to be emptied together.
    netLruPos_.clear();
  }
  // The running lookup is stale now: its transfers end at once.
  if (stale) stale->CancelAll();
  replyCache_.Clear();
}

size_t CoverArtCore::QueuedListRequests() {
  std::lock_guard lock(mutex_);
  return listQueue_.size();
}

std::string CoverArtCore::ListCoverSource(const std::string& key) {
  std::lock_guard lock(mutex_);
  const auto it = listSources_.find(key);
  return it == listSources_.end() ? std::string() : it->second;
}

bool CoverArtCore::IsListKeySettled(const std::string& key) {
  std::lock_guard lock(mutex_);
  return settledListKeys_.count(key) > 0;
}

// Moves a row to another artwork: makes a running lookup of the key stale, deletes the stored
// pictures, saves the new index and starts a forced request. If a lookup is still winding down,
// EnsureListCoverEx puts that request at the front of the queue.
void CoverArtCore::RefetchListCover(const MessageTargetRef& window, const ListCoverQuery& query,
                                    int size, int step) {
  const ListCoverQuery copy = PrimaryListCoverQuery(query);
  const std::string key = ListCoverSubjectKey(copy);
  if (key.empty()) return;
  size = NormalizeListCoverSize(size);
  int index = 0;
  znet::TransferGroupPtr stale;
  {
    std::unique_lock lock(mutex_);
    // The lock order is mutex_ first, then cacheFileMutex. mutex_ is released before the disk
    // work, while cacheFileMutex stays held until the new index is written.
    std::lock_guard fileLock(cache_.cacheFileMutex);
    ++listRefetchCounts_[key];
    // A running lookup of the key is stale now: its transfers end at once.
    if (inFlightListKeys_.count(key)) stale = std::exchange(listTransfers_, nullptr);
    lock.unlock();
    if (stale) stale->CancelAll();
    const std::u16string path = ListCoverDiskPath(key);
    if (!path.empty()) {
      // Three base files and four sizes make seven candidates. The "preferred" file in the same
      // folder is not among them, so the index survives and can be read below.
      std::vector<std::u16string> files{path, CoverJpegPath(path), CoverDdsPath(path)};
      for (const int s : kListCoverSizes) files.push_back(CoverLodDdsPath(path, s));
      for (const std::u16string& file : files)
        if (zfs::IsRegularFile(file)) zfs::DeleteFile(file);
    }
    // Matches only at the start of the key, so album keys with "al2:" are left out. An artist also
    // has pictures under the artist's own cache folder and subject path, and these go too.
    if (key.rfind("a2:", 0) == 0 && !copy.artist.empty()) {
      const std::string artist8 = WideToUtf8(copy.artist);
      const std::u16string dir = CoverCacheDir();
      if (!dir.empty()) {
        const std::u16string folder = zfs::JoinPath(dir, Utf8ToWide(CoverCacheKey(artist8)));
        if (zfs::IsDirectory(folder)) zfs::RemoveAll(folder);
      }
      const std::u16string subject = SubjectCachePath(artist8);
      if (!subject.empty()) {
        std::vector<std::u16string> files{subject, CoverJpegPath(subject), CoverDdsPath(subject)};
        for (const int s : kListCoverSizes) files.push_back(CoverLodDdsPath(subject, s));
        for (const std::u16string& file : files)
          if (zfs::IsRegularFile(file)) zfs::DeleteFile(file);
      }
    }
    // Step 0 counts as one forward: with 2 stored, step 0 gives 3 and step -1 gives 1.
    index = ReadListPreferredIndex(key) + (step == 0 ? 1 : step);
    WriteListPreferredIndex(key, index);
  }
  InvalidateListCover(key);
  EnsureListCoverEx(window, WM_APP_LIST_COVER_READY, copy, size, true, index);
}
