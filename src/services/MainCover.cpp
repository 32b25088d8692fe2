// The main cover: requests, the search stages of a request, the cycle of a double click, and the
// publishing of what a stage found. Staleness (a newer generation or revision) is checked between
// stages; a stale task changes nothing and posts nothing.

#include <chrono>
#include <utility>

#include "foundation/PathText.h"
#include "foundation/RuntimeLog.h"
#include "foundation/ThreadPool.h"
#include "lib/text/PathBytes.h"
#include "lib/text/Utf.h"
#include "media/LocationText.h"
#include "metadata/ArtistList.h"
#include "platform/fs/FileSystem.h"
#include "platform/sys/Clock.h"
#include "services/CoverArtService.h"
#include "services/CoverDownload.h"

namespace {

// A catalog row whose source type is 0 or 2 names a picture file on disk. Rows of other types are
// used here only through the stored copy in their cacheAnchor.
constexpr int kUserCoverSource = 0;
constexpr int kLocalFileSource = 2;

uint64_t NowMs() { return static_cast<uint64_t>(zsys::Clock::Instance().NowMs()); }
std::string U8(std::u16string_view text) { return WideToUtf8(text); }
bool IsLocalKind(int sourceType) {
  return sourceType == kUserCoverSource || sourceType == kLocalFileSource;
}
// A decoded cover can carry dimensions without a usable picture, so both the image pointer and the
// image itself are tested before anything is shown.
bool Drawable(const DecodedCover& cover) { return cover.image && cover.image->IsDrawable(); }

// The catalog side works with wide text while a task carries UTF-8, so artist and album are
// converted here. An empty artist or album is passed on as empty, which is how the artist-only and
// folder-only queries below are made.
ListCoverQuery Query(ListCoverKind kind, const std::string& artist8, const std::string& album8,
                     const std::u16string& samplePath = {}) {
  ListCoverQuery q;
  q.kind = static_cast<int32_t>(kind);
  q.artist = Utf8ToWide(artist8);
  q.album = Utf8ToWide(album8);
  q.samplePath = samplePath;
  return q;
}

}  // namespace

// The reply cache's fetch function captures this object and goes through HttpGet, so its transfers
// are registered and end when the core closes. Without a submit function in the options, tasks run
// on the process's thread pool.
CoverArtCore::CoverArtCore(CoverArtOptions options)
    : submit_(std::move(options.submit)),
      catalog_(std::move(options.catalogPath)),
      replyCache_([this](const std::u16string& url, std::string& out) {
        return HttpGet(U8(url), out, CoverFetch::Text);
      }),
      musicStoreBase_(std::move(options.musicStoreBase)) {
  if (!submit_) {
    submit_ = [](const char* name, std::function<void()> task) {
      return ThreadPool::Instance().Submit(name, std::move(task));
    };
  }
}

void CoverArtCore::SetMusicStoreBase(std::string base) {
  std::lock_guard lock(mutex_);
  musicStoreBase_ = std::move(base);
}

// Refuses work once the core is closed. Callers raise inFlight_ before submitting and must lower
// it again when this returns false, since the task's own exit code will then never run.
bool CoverArtCore::Submit(const char* name, std::function<void()> task) {
  if (closed_.load()) return false;
  return submit_(name, std::move(task));
}

// A window message has two parameters, so the 64-bit generation is split: the low 32 bits go first
// and the high 32 bits second. Generation 0x100000002, for example, is posted as 2 and 1, and the
// receiver has to join them again.
void CoverArtCore::PostReady(const MessageTargetRef& window, uint32_t message,
                             uint64_t generation) {
  if (closed_.load()) return;
  PostToWindow(window, message, generation & 0xFFFFFFFFu, static_cast<int64_t>(generation >> 32));
}

// Takes mutex_ itself, so it must not be called with that lock held. The answer can be out of date
// as soon as it returns: it saves needless work between stages, while the publishing methods
// repeat the comparison under the lock that guards their writes.
bool CoverArtCore::IsStale(const Task& task) {
  if (closed_.load()) return true;
  std::lock_guard lock(mutex_);
  return generation_ != task.generation || revision_ != task.revision;
}

// Runs at the start of the first task rather than in the constructor, so the catalog's upkeep
// happens once and on a worker.
void CoverArtCore::MaintainOnce() {
  std::call_once(maintainOnce_, [this] { catalog_.Maintain(); });
}

// Every request is made under a transfer group, a fresh one when the caller has none, and that
// group stays in groups_ for the length of the call so that Close can cancel it. The kind chooses
// only the deadline, a picture having its own.
bool CoverArtCore::HttpGet(const std::string& url, std::string& body, CoverFetch kind,
                           const znet::TransferGroupPtr& group) {
  if (closed_.load()) return false;
  const znet::TransferGroupPtr transfers = group ? group : std::make_shared<znet::TransferGroup>();
  std::multiset<znet::TransferGroupPtr>::iterator entry;
  {
    std::lock_guard lock(groupsMutex_);
    // One group may serve several requests at once, so groups_ is a multiset and the iterator is
    // kept: erasing by value would also remove the entries of the other running requests.
    entry = groups_.insert(transfers);
  }
  // Close sets closed_ before it walks groups_. A group inserted before the walk is cancelled
  // there, and one inserted after it sees closed_ here, so no transfer slips through between the
  // two.
  if (closed_.load()) transfers->CancelAll();  // a close that came in between
  const bool ok = CoverHttpGetText(
      Utf8ToWide(url), body, nullptr, transfers.get(),
      kind == CoverFetch::Picture ? kCoverPictureDeadlineMs : kCoverTextDeadlineMs);
  std::lock_guard lock(groupsMutex_);
  groups_.erase(entry);
  return ok;
}

// Gives the cache a fetch function for this one call, so that a miss is downloaded under the
// caller's group and ends with the caller's task. The group is captured by reference, so the
// function must not be kept beyond the call.
bool CoverArtCore::GetSearchReply(const std::string& url, std::string& out,
                                  const znet::TransferGroupPtr& group) {
  return replyCache_.GetSearchReply(
      Utf8ToWide(url), out, [this, &group](const std::u16string& address, std::string& reply) {
        return HttpGet(U8(address), reply, CoverFetch::Text, group);
      });
}

// Tries the JPEG form of the cache path, then the path itself, then the network. On success out
// holds the decoded picture and bytes the encoded data it came from, which lets a caller store the
// data without encoding it again.
bool CoverArtCore::LoadOrFetchArtwork(const std::string& url, const std::u16string& path,
                                      bool useCache, int size, DecodedCover& out,
                                      std::string& bytes, const znet::TransferGroupPtr& group) {
  out = DecodedCover{};
  bytes.clear();
  if (useCache && !path.empty()) {
    for (const std::u16string& file : {CoverJpegPath(path), path}) {
      if (!LoadEncodedCoverBytes(file, bytes)) continue;
      if (DecodeCoverImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out, size,
                           U8(file)))
        return true;
      // A file cut short or damaged would stand for the artwork for ever: it goes, and the
      // artwork is fetched anew.
      RuntimeLog::Instance().Printf("CoverArt cache file undecodable path=%s; fetching again",
                                    U8(file).c_str());
      // The deletion holds the cache file lock, which other users of the cache files, such as the
      // thumbnail code, also take while they read.
      std::lock_guard lock(cache_.cacheFileMutex);
      zfs::DeleteFile(file);
    }
    bytes.clear();
  }
  return HttpGet(url, bytes, CoverFetch::Picture, group) &&
         DecodeCoverImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out, size,
                          url);
}

// Describes only a picture that belongs to the current request. One held over from the previous
// request has imageCount_ 0 and is reported as not shown, although CurrentImage may still hand it
// out.
CoverArtCore::MainCoverInfo CoverArtCore::Info() {
  std::lock_guard lock(mutex_);
  MainCoverInfo info;
  if (imageCount_ < 1 || currentImages_.empty() || !currentImages_.front().image) return info;
  info.shown = true;
  info.artistStage = artistStage_;
  info.fromNumberedCache = fromNumberedCache_;
  info.imageIndex = imageIndex_;
  info.sourcePath = sourcePath_;
  info.width = currentImages_.front().width;
  info.height = currentImages_.front().height;
  return info;
}

uint64_t CoverArtCore::Generation() {
  std::lock_guard lock(mutex_);
  return generation_;
}

// Requires mutex_ to be held. It leaves the request's key, folder and album as well as the
// generation alone, so a later cycle still knows what to search for after a search that found
// nothing.
void CoverArtCore::ClearPictureLocked() {
  currentImages_.clear();
  imageCount_ = 0;
  imageIndex_ = 0;
  sourcePath_.clear();
  sourceIsLocal_ = false;
  fromNumberedCache_ = false;
  reloadQueued_ = false;
  reloadNotBefore_ = 0;
}

void CoverArtCore::ClearRequestLocked() {
  ClearPictureLocked();
  requestKey_.clear();
  requestArtist_.clear();
  requestFolder_.clear();
  requestAlbum_.clear();
}

// Starts the search for a new track. It first makes older work stale, then either clears
// everything for an empty request, keeps the picture already shown for the same subject, or resets
// the state and queues a Worker. Each of these ways posts to the window, so it learns of the new
// generation at once.
void CoverArtCore::Request(const MessageTargetRef& window, uint32_t message, uint64_t generation,
                           const std::u16string& artist, const std::u16string& album,
                           const std::u16string& audioPath) {
  uint64_t revision = 0;
  znet::TransferGroupPtr stale;
  znet::TransferGroupPtr transfers = std::make_shared<znet::TransferGroup>();
  {
    std::lock_guard lock(mutex_);
    // The revision rises before anything else is decided, so tasks of the earlier request can no
    // longer publish while this one is still working out its key. The transfer group is exchanged
    // under the same lock and cancelled after it is released.
    revision = ++revision_;
    stale = std::exchange(mainTransfers_, transfers);
    cycleRunning_ = false;
    window_ = window;
    hasWindow_ = !window.expired();
    message_ = message;
    audioPath_ = audioPath;
  }
  // Every earlier task is stale now: its transfers end at once instead of holding a worker.
  if (stale) stale->CancelAll();
  const std::u16string canonical = PrimaryArtistName(artist);
  if (window.expired() || (canonical.empty() && album.empty())) {
    {
      std::lock_guard lock(mutex_);
      generation_ = generation;
      keepOldDeadline_ = 0;
      ClearRequestLocked();
    }
    PostReady(window, message, generation);
    return;
  }
  const std::string artist8 = U8(canonical);
  const std::string album8 = U8(album);
  const std::string key = CoverCacheKey(artist8);
  const std::u16string folder = LexicallyNormalPath(zfs::ParentPath(audioPath));
  {
    std::unique_lock lock(mutex_);
    // Key, folder and album must all match and a drawable picture must belong to the request, as
    // for the next track of an album in the same folder. Only the generation then moves on. An
    // empty key never matches, because it identifies no artist.
    if (!key.empty() && key == requestKey_ && folder == requestFolder_ && album == requestAlbum_ &&
        imageCount_ > 0 && !currentImages_.empty() && Drawable(currentImages_.front())) {
      generation_ = generation;
      const int count = imageCount_;
      lock.unlock();
      PostReady(window, message, generation);
      RuntimeLog::Instance().Printf(
          "CoverArt request skipped same artist gen=%llu key=%s imageCount=%d resident=1",
          static_cast<unsigned long long>(generation), key.c_str(), count);
      return;
    }
    generation_ = generation;
    // A pending deadline is not extended by a second request before any picture arrived.
    if (imageCount_ > 0 || keepOldDeadline_ == 0) keepOldDeadline_ = NowMs() + kKeepOldMs;
    imageCount_ = 0;
    imageIndex_ = 0;
    sourcePath_.clear();
    sourceIsLocal_ = false;
    fromNumberedCache_ = false;
    requestKey_ = key;
    requestArtist_ = artist8;
    requestFolder_ = folder;
    requestAlbum_ = album;
    reloadQueued_ = false;
    reloadNotBefore_ = 0;
  }
  PostReady(window, message, generation);
  RuntimeLog::Instance().Printf(
      "CoverArt request accepted gen=%llu key=%s path=%s sourceDir=%s gpuCompressed=1",
      static_cast<unsigned long long>(generation), key.c_str(), U8(audioPath).c_str(),
      U8(folder).c_str());
  RuntimeLog::Instance().Printf("CoverArt search artist input=%s canonical=%s album=%s",
                                U8(artist).c_str(), artist8.c_str(), album8.c_str());

  Task task{window,    message, generation, revision, artist8,  album8,
            audioPath, false,   {},         -1,       transfers};
  // Counted before the submit, as the task may finish before Submit returns and its exit code
  // lowers the count.
  ++inFlight_;
  auto self = shared_from_this();
  if (!Submit("CoverArtService::Request", [self, task] { self->Worker(task); })) {
    --inFlight_;
    {
      // No worker will ever replace the held-over picture, so it is dropped now instead of at the
      // deadline, unless a newer request has taken over the state meanwhile.
      std::lock_guard lock(mutex_);
      if (generation_ != generation) return;
      currentImages_.clear();
    }
    PostReady(window, message, generation);
  }
}

// A count of 0 with a picture present means that it is held over from the previous request; it is
// given out until keepOldDeadline_ and then hidden without being erased. A nowMs of 0 asks for the
// clock's time.
PixelImagePtr CoverArtCore::CurrentImage(uint64_t nowMs) {
  if (nowMs == 0) nowMs = NowMs();
  std::lock_guard lock(mutex_);
  if (imageCount_ == 0 && keepOldDeadline_ != 0 && nowMs >= keepOldDeadline_) return nullptr;
  return currentImages_.empty() ? nullptr : currentImages_.front().image;
}

// Queues the search for another picture of the same track. The generation stays, so the window
// still accepts the messages, and only the revision rises, which makes a request or cycle still
// running stale. Returns false without a live window, while a cycle is already running, or when
// the task can't be queued.
bool CoverArtCore::AdvanceNext() {
  Task task;
  znet::TransferGroupPtr stale;
  {
    std::lock_guard lock(mutex_);
    if (!hasWindow_ || window_.expired() || cycleRunning_) return false;
    task.window = window_;
    task.message = message_;
    task.generation = generation_;
    task.revision = ++revision_;
    task.transfers = std::make_shared<znet::TransferGroup>();
    stale = std::exchange(mainTransfers_, task.transfers);
    cycleRunning_ = true;
    task.artist8 = requestArtist_;
    task.album8 = U8(requestAlbum_);
    task.audioPath = audioPath_;
    task.cycle = true;
    // These two fields say what is on screen, so the cycle can step past it. A numbered picture
    // has an empty source and an index of 0 or more; any other has its path and the index -1.
    task.currentSource = sourcePath_;
    task.currentIndex = fromNumberedCache_ ? imageIndex_ : -1;
  }
  if (stale) stale->CancelAll();
  RuntimeLog::Instance().Printf(
      "CoverArt main cycle queued gen=%llu revision=%llu source=%s diskIndex=%d",
      static_cast<unsigned long long>(task.generation),
      static_cast<unsigned long long>(task.revision), U8(task.currentSource).c_str(),
      task.currentIndex);
  ++inFlight_;
  auto self = shared_from_this();
  if (!Submit("CoverArtService::AdvanceNext", [self, task] { self->Worker(task); })) {
    --inFlight_;
    std::lock_guard lock(mutex_);
    // A request that came in between has already reset the flag, and a newer cycle may have set it
    // for itself, so it is cleared only while this revision is still the current one.
    if (revision_ == task.revision) cycleRunning_ = false;
    return false;
  }
  return true;
}

// Raises both counters, so tasks in flight can't publish whichever of the two they are compared
// by, and forgets the window, which makes AdvanceNext refuse until the next Request.
void CoverArtCore::ClearCurrent() {
  znet::TransferGroupPtr stale;
  {
    std::lock_guard lock(mutex_);
    ++generation_;
    ++revision_;
    stale = std::exchange(mainTransfers_, nullptr);
    window_.reset();
    hasWindow_ = false;
    audioPath_.clear();
    cycleRunning_ = false;
    keepOldDeadline_ = 0;
    ClearRequestLocked();
  }
  if (stale) stale->CancelAll();
}

// Order matters: the state is cleared first, then closed_ is set, then the registered transfers
// are cancelled, so workers waiting on the network return soon. The wait ends after timeoutMs even
// if tasks remain; those hold a shared reference that keeps the core alive.
void CoverArtCore::Close(int timeoutMs) {
  ClearCurrent();
  ClearListCovers();
  replyCache_.Clear();
  closed_.store(true);
  {
    std::lock_guard lock(groupsMutex_);
    for (const auto& group : groups_) group->CancelAll();
  }
  std::unique_lock lock(inFlightMutex_);
  inFlightDone_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [this] { return inFlight_.load() == 0; });
}

// Runs on a pool thread. The Exit object does the bookkeeping on every way out, including the
// early return for a closed core.
void CoverArtCore::Worker(Task task) {
  struct Exit {
    CoverArtCore* core;
    const Task& task;
    ~Exit() {
      {
        std::lock_guard lock(core->mutex_);
        // A stale task must not clear the flag, as it may by now belong to a newer cycle.
        if (core->revision_ == task.revision) core->cycleRunning_ = false;
      }
      // The count is lowered under the mutex that Close waits with. Otherwise the change could
      // fall between Close's test of the count and its sleep, and the notification would be
      // missed.
      std::lock_guard lock(core->inFlightMutex_);
      --core->inFlight_;
      core->inFlightDone_.notify_all();
    }
  } exit{this, task};
  if (closed_.load()) return;
  MaintainOnce();
  if (task.cycle)
    RunCycleStages(task);
  else
    RunRequestStages(task);
}

// Goes from the nearest source to the farthest: the track's own subject, local files bound in the
// catalog to its folder, album and artist, then the full album and artist stages, and last the
// music store. The first stage to publish ends the search, and true means that a picture was
// shown.
bool CoverArtCore::RunRequestStages(const Task& task) {
  const bool hasAudio = !task.audioPath.empty();
  const ListCoverQuery autoQuery =
      Query(ListCoverKind::Auto, task.artist8, task.album8, task.audioPath);
  if (hasAudio && TrySubjectStage(task, autoQuery, false)) return true;
  if (IsStale(task)) return false;
  if (hasAudio) {
    const std::string folderKey = CatalogPathKey(zfs::ParentPath(task.audioPath));
    // The identity comes from the track's own query and is used for all four lookups, so a picture
    // bound to a folder or an artist is still checked against this track's artist and album.
    const CoverIdentityTarget target =
        CoverIdentityTarget::FromQuery(autoQuery.kind, autoQuery.artist, autoQuery.album);
    if (TryCatalogSubject(task, 0, folderKey, false, target, folderKey)) return true;
    const std::string folderSubject =
        ListCoverSubjectKey(Query(ListCoverKind::Folder, "", "", task.audioPath));
    if (TryCatalogSubject(task, 3, folderSubject, false, target, folderKey)) return true;
    if (!task.album8.empty() &&
        TryCatalogSubject(
            task, 1, ListCoverSubjectKey(Query(ListCoverKind::Album, task.artist8, task.album8)),
            false, target, folderKey))
      return true;
    if (!task.artist8.empty() &&
        TryCatalogSubject(task, 2,
                          ListCoverSubjectKey(Query(ListCoverKind::Artist, task.artist8, "")), true,
                          target, folderKey))
      return true;
  }
  const ListCoverQuery albumQuery = Query(ListCoverKind::Album, task.artist8, task.album8);
  const ListCoverQuery artistQuery = Query(ListCoverKind::Artist, task.artist8, "");
  if (!task.album8.empty() && TrySubjectStage(task, albumQuery, false)) return true;
  if (!task.artist8.empty() && TrySubjectStage(task, artistQuery, true)) return true;
  if (!task.album8.empty() && SearchMusicStore(task, albumQuery, false)) return true;
  if (!task.artist8.empty() && SearchMusicStore(task, artistQuery, true)) return true;

  {
    // The test and the clearing share one lock, so a search that found nothing can't wipe the
    // picture of a newer request.
    std::lock_guard lock(mutex_);
    if (closed_.load() || generation_ != task.generation || revision_ != task.revision)
      return false;
    ClearPictureLocked();  // the keep-old deadline stays
  }
  RuntimeLog::Instance().Printf(
      "CoverArt main exhausted gen=%llu artist=%s album=%s result=placeholder",
      static_cast<unsigned long long>(task.generation), task.artist8.c_str(), task.album8.c_str());
  PostReady(task.window, task.message, task.generation);
  return false;
}

// The order is a local file from the catalog, a picture in the track's folder, the artist's
// numbered pictures, and last a catalog row of another kind. Such a row is found first but held
// back in cover and row, so that local pictures go before it.
bool CoverArtCore::TrySubjectStage(const Task& task, const ListCoverQuery& query,
                                   bool artistStage) {
  if (IsStale(task)) return false;
  const std::string key = ListCoverSubjectKey(query);
  const CoverIdentityTarget target =
      CoverIdentityTarget::FromQuery(query.kind, query.artist, query.album);
  // Album and track subjects are looked up as type 1 and artists as type 2; the same type is used
  // for the binding made below.
  const int type = artistStage ? 2 : 1;
  DecodedCover cover;
  CoverCatalogRow row;
  const bool hit = TryCatalogBinding(type, key, kMainDecodeSize, cover, &row, &target);
  if (hit && IsLocalKind(row.sourceType)) {
    // An anchored row is shown from its stored copy, and others from the source file. The flag
    // passed on is therefore true only without an anchor, and it later decides how
    // ReloadGpuEvicted and GetSmtcThumbnail read the path.
    const bool anchored = !row.cacheAnchor.empty();
    return PublishMain(task, cover, PathFromBytes(anchored ? row.cacheAnchor : row.sourceUri),
                       !anchored, artistStage);
  }
  DecodedCover found;
  std::u16string path;
  if (ProbeFolderCover(task.audioPath, kMainDecodeSize, found,
                       artistStage ? "main-artist" : "main-album", &path, 0, nullptr, &target,
                       u"")) {
    // Binding the file to the subject lets a later lookup find it in the catalog without probing
    // the folder again.
    BindLocalFile(type, key, path, found, CoverArtService::kSubjectFolderPriority,
                  CoverArtService::kSubjectFolderConfidence);
    return PublishMain(task, found, path, true, artistStage);
  }
  if (artistStage && ShowNumberedArtistImage(task, CountCachedImages(task.artist8))) return true;
  if (hit) return PublishMain(task, cover, PathFromBytes(row.cacheAnchor), false, artistStage);
  return false;
}

// Accepts only rows that name a local file. A row of another kind counts as a miss here and is
// left for TrySubjectStage, which ranks it behind the folder's pictures.
bool CoverArtCore::TryCatalogSubject(const Task& task, int type, const std::string& key,
                                     bool artistStage, const CoverIdentityTarget& target,
                                     const std::string& folderKey) {
  if (key.empty() || IsStale(task)) return false;
  DecodedCover cover;
  CoverCatalogRow row;
  if (!TryCatalogBinding(type, key, kMainDecodeSize, cover, &row, &target) ||
      !IsLocalKind(row.sourceType))
    return false;
  // Whatever subject led to the picture, it is also bound to the track's folder as type 0, which
  // is the first of these lookups for the next track from that folder.
  if (!folderKey.empty() && !row.sourceUri.empty())
    BindLocalFile(0, folderKey, PathFromBytes(row.sourceUri), cover,
                  CoverArtService::kRebindPriority, CoverArtService::kRebindConfidence);
  const bool anchored = !row.cacheAnchor.empty();
  return PublishMain(task, cover, PathFromBytes(anchored ? row.cacheAnchor : row.sourceUri),
                     !anchored, artistStage);
}

// The single place where a picture that has a path becomes the main cover. False means that the
// cover can't be drawn or the task is stale, and nothing has changed then.
bool CoverArtCore::PublishMain(const Task& task, const DecodedCover& cover,
                               const std::u16string& sourcePath, bool sourceIsLocal,
                               bool artistStage) {
  if (!Drawable(cover)) return false;
  {
    std::lock_guard lock(mutex_);
    // Compared under the same lock as the writes below. With IsStale and a second lock, a new
    // request could slip in between and have its state overwritten.
    if (closed_.load() || generation_ != task.generation || revision_ != task.revision)
      return false;
    currentImages_.assign(1, cover);
    imageCount_ = 1;
    imageIndex_ = 0;
    sourcePath_ = sourcePath;
    sourceIsLocal_ = sourceIsLocal;
    fromNumberedCache_ = false;
    artistStage_ = artistStage;
    reloadQueued_ = false;
    reloadNotBefore_ = 0;
  }
  RuntimeLog::Instance().Printf("CoverArt main ready gen=%llu stage=%s source=%s",
                                static_cast<unsigned long long>(task.generation),
                                artistStage ? "artist" : "album", U8(sourcePath).c_str());
  PostReady(task.window, task.message, task.generation);
  return true;
}

// Shows one of the artist's cached pictures, numbered from 0 to count - 1. A request starts at the
// remembered index, a cycle at the one after the current picture; entries that fail to load are
// passed over.
bool CoverArtCore::ShowNumberedArtistImage(const Task& task, int count) {
  if (count <= 0 || IsStale(task)) return false;
  const std::string key = CoverCacheKey(task.artist8);
  const int current = task.cycle ? task.currentIndex : -1;
  int start = current >= 0 ? current + 1 : ReadPreferredIndex(key);
  // With 3 pictures and index 2 on screen, start becomes 3 % 3 = 0, so 0 and 1 are tried and 2 is
  // skipped as the current one. A remembered index 5 from a time with more pictures becomes 2.
  // With one picture already shown, a cycle finds nothing here.
  start %= count;
  for (int j = 0; j < count && !IsStale(task); ++j) {
    const int b = (start + j) % count;
    if (task.cycle && b == current) continue;
    DecodedCover cover;
    if (!LoadCachedImageAt(cache_, task.artist8, b, cover, 0)) continue;
    {
      std::lock_guard lock(mutex_);
      if (closed_.load() || generation_ != task.generation || revision_ != task.revision)
        return false;
      currentImages_.assign(1, cover);
      imageCount_ = count;
      imageIndex_ = b;
      // Numbered pictures have no path: the empty source with fromNumberedCache_ set tells the
      // reload and the thumbnail to use imageIndex_ instead.
      sourcePath_.clear();
      sourceIsLocal_ = false;
      fromNumberedCache_ = true;
      artistStage_ = true;
      reloadQueued_ = false;
      reloadNotBefore_ = 0;
    }
    // Only a cycle, which the user asked for, changes the remembered index; a plain request just
    // reads it.
    if (task.cycle) WritePreferredIndex(key, b);
    PostReady(task.window, task.message, task.generation);
    return true;
  }
  return false;
}

// Looks for a picture other than the current one: in the folder, among local catalog rows, among
// stored ones, then in the store. When nothing is found the state stays untouched and no message
// is posted, so the current picture remains.
bool CoverArtCore::RunCycleStages(const Task& task) {
  const std::u16string& s = task.currentSource;
  const int i = task.currentIndex;
  const ListCoverQuery autoQuery =
      Query(ListCoverKind::Auto, task.artist8, task.album8, task.audioPath);
  const CoverIdentityTarget target =
      CoverIdentityTarget::FromQuery(autoQuery.kind, autoQuery.artist, autoQuery.album);
  if (IsStale(task)) return false;
  DecodedCover found;
  std::u16string path;
  if (ProbeFolderCover(task.audioPath, kMainDecodeSize, found, "main_cycle", &path, 1, nullptr,
                       &target, s)) {
    // The search ends here even when the task has become stale; in that case the find is neither
    // bound nor shown.
    if (!IsStale(task)) {
      BindLocalFile(0, CatalogPathKey(task.audioPath), path, found, CoverArtService::kCyclePriority,
                    CoverArtService::kCycleConfidence);
      PublishMain(task, found, path, true, false);
    }
    return true;
  }

  struct Subject {
    int type;
    std::string key;
    bool artistStage;
  };
  const Subject subjects[] = {
      {0, CatalogPathKey(task.audioPath), false},
      {3, CatalogPathKey(zfs::ParentPath(task.audioPath)), false},
      {1, ListCoverSubjectKey(autoQuery), false},
      {1, ListCoverSubjectKey(Query(ListCoverKind::Album, task.artist8, task.album8)), false},
      {2, ListCoverSubjectKey(Query(ListCoverKind::Artist, task.artist8, "")), true},
  };
  // The first pass takes rows of local files, the second all others. When a numbered picture is on
  // screen, its successors come between the passes; otherwise the numbered pictures wait until
  // both passes have failed.
  for (int pass = 0; pass < 2; ++pass) {
    const bool localPass = pass == 0;
    if (!localPass && i >= 0 && ShowNumberedArtistImage(task, CountCachedImages(task.artist8)))
      return true;
    for (const Subject& subject : subjects) {
      if (IsStale(task)) return false;
      if (subject.key.empty()) continue;
      std::vector<CoverCatalogRow> kept;
      // Ranks are read until the first missing one, at most kMaxCycleRows. Rows that belong to the
      // other pass still use up a rank.
      for (int rank = 0; rank < kMaxCycleRows; ++rank) {
        CoverCatalogRow row;
        if (!catalog_.Lookup(subject.type, subject.key, row, rank)) break;
        if (IsLocalKind(row.sourceType) == localPass) kept.push_back(std::move(row));
      }
      if (kept.empty()) continue;
      const auto candidateOf = [](const CoverCatalogRow& row) {
        return PathFromBytes(row.cacheAnchor.empty() ? row.sourceUri : row.cacheAnchor);
      };
      // Starts behind the row on screen and wraps around. With rows A, B, C and B shown, start is
      // 2, so C and A are tried and B is skipped. If the shown picture is not among the rows, the
      // walk starts at 0.
      size_t start = 0;
      for (size_t k = 0; k < kept.size(); ++k)
        if (candidateOf(kept[k]) == s) start = k + 1;
      for (size_t j = 0; j < kept.size(); ++j) {
        if (IsStale(task)) return false;
        const CoverCatalogRow& row = kept[(start + j) % kept.size()];
        const std::u16string candidate = candidateOf(row);
        if (candidate.empty() || candidate == s) continue;
        // The source is compared as well as the candidate, since an anchored row may be a stored
        // copy of the very file on screen. The lookup above was given no identity, so local files
        // are checked against the track here.
        if (localPass && (PathFromBytes(row.sourceUri) == s ||
                          !AcceptCoverIdentity(PathFromBytes(row.sourceUri), target, "main_cycle")))
          continue;
        DecodedCover cover;
        bool loaded = false;
        if (localPass && row.cacheAnchor.empty()) {
          std::string bytes;
          loaded = LoadEncodedCoverBytes(PathFromBytes(row.sourceUri), bytes) &&
                   DecodeCoverImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                    cover, kMainDecodeSize, row.sourceUri);
        } else if (!row.cacheAnchor.empty()) {
          // A row that is not local and has no anchor has nothing on disk to load, so it stays
          // unloaded and the walk goes on.
          loaded = LoadCachedCover(cache_, PathFromBytes(row.cacheAnchor), kMainDecodeSize, cover);
        }
        if (loaded && PublishMain(task, cover, candidate, localPass && row.cacheAnchor.empty(),
                                  subject.artistStage))
          return true;
      }
    }
  }
  if (i < 0 && !task.artist8.empty() &&
      ShowNumberedArtistImage(task, CountCachedImages(task.artist8)))
    return true;
  if (!task.album8.empty() &&
      SearchMusicStore(task, Query(ListCoverKind::Album, task.artist8, task.album8), false))
    return true;
  if (!task.artist8.empty() &&
      SearchMusicStore(task, Query(ListCoverKind::Artist, task.artist8, ""), true))
    return true;
  RuntimeLog::Instance().Printf(
      "CoverArt main cycle no replacement gen=%llu cancelled=%d network=%d; keeping current",
      static_cast<unsigned long long>(task.generation), IsStale(task) ? 1 : 0,
      networkEnabled_.load() ? 1 : 0);
  return false;
}
