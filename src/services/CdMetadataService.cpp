/*
 * Looks up a disc's titles on a pool task and hands the result over through a stored slot and a
 * posted message. The generation ties the steps together: Request makes it current, Worker
 * compares its own copy with it between the slow steps, and TakeResult gives the result out for
 * the matching number alone. Cancel and the destructor move the generation on and then cancel the
 * transfers, so a running task sees that it is stale. The task holds the shared state rather than
 * the service, which may be gone before the task ends.
 */
#include "services/CdMetadataService.h"

#include <utility>

#include "foundation/AppDataDir.h"
#include "foundation/ThreadPool.h"
#include "lib/text/Utf.h"
#include "media/CdLocations.h"
#include "platform/fs/FileSystem.h"
#include "services/CddbLookup.h"
#include "services/MusicBrainzDisc.h"

namespace {

constexpr char16_t kCacheFolderName[] = u"cd-meta";
constexpr char kTaskName[] = "CdMetadataService::Request";
constexpr size_t kMinUsableCacheBytes = 40;
// Matched as exact text, so an empty list written with a blank after the colon is left to the
// parser.
constexpr std::string_view kEmptyReleases = "\"releases\":[]";
constexpr std::string_view kTitleKey = "\"title\"";

}  // namespace

// Owned jointly by the service and its queued or running tasks. The config is filled in by the
// constructor before a task exists and not changed afterwards, so tasks read it without the mutex.
struct CdMetadataService::Shared {
  CdMetadataConfig config;
  std::atomic<bool> network{true};
  std::atomic<int32_t> inFlight{0};
  std::atomic<uint64_t> generation{0};
  std::mutex mutex;  // guards result, resultGeneration, transfers
  CdMetadataResult result;
  uint64_t resultGeneration = 0;
  znet::TransferGroupPtr transfers;  // of the newest request's lookup

  // A snapshot only: the generation can move on right after the call, which is why Worker asks
  // again under the mutex before it stores.
  bool Current(uint64_t g) const { return generation.load() == g; }
  // Gives the newest lookup a group of its own and ends the transfers of the one before, which
  // is stale now; returns the new group.
  znet::TransferGroupPtr RenewTransfers();
  void Worker(const MessageTargetRef& window, uint32_t message, uint64_t g,
              const CdRom::DiscInfo& disc, const std::string& discKey,
              znet::TransferGroup* transfers);
  bool ReadCache(const std::u16string& path, std::string& text);
};

// A file that is empty or above the size limit is passed over but stays on disk. One of 1 to 39
// bytes, or one with an empty release list and no title key, is deleted, so the next lookup does
// not meet it again.
bool CdMetadataService::Shared::ReadCache(const std::u16string& path, std::string& text) {
  text.clear();
  if (!zfs::IsRegularFile(path) || !zfs::ReadWholeFile(path, &text)) return false;
  if (text.empty() || text.size() > kCdMetaMaxBytes) {
    text.clear();
    return false;
  }
  // A reply cut short, or a list of no releases without any title, is no answer: drop it.
  if (text.size() < kMinUsableCacheBytes || (text.find(kEmptyReleases) != std::string::npos &&
                                             text.find(kTitleKey) == std::string::npos)) {
    CdMetaLog("CdMeta: ignore empty cache bytes=%zu", text.size());
    zfs::DeleteFile(path);
    text.clear();
    return false;
  }
  CdMetaLog("CdMeta: cache hit bytes=%zu", text.size());
  return true;
}

znet::TransferGroupPtr CdMetadataService::Shared::RenewTransfers() {
  auto group = std::make_shared<znet::TransferGroup>();
  znet::TransferGroupPtr stale;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // The swap happens under the mutex and the cancelling after it, so the mutex is not held while
    // transfers are being ended. RenewTransfers locks for itself and must not be called with the
    // mutex held.
    stale = std::exchange(transfers, group);
  }
  if (stale) stale->CancelAll();
  return group;
}

// The transfers parameter hides the member of the same name on purpose of use: this lookup stays
// with its own group, while the member may already belong to a newer request. The pointer stays
// valid because the task's closure holds the group. An early return posts nothing, so the window
// hears of successes alone.
void CdMetadataService::Shared::Worker(const MessageTargetRef& window, uint32_t message, uint64_t g,
                                       const CdRom::DiscInfo& disc, const std::string& discKey,
                                       znet::TransferGroup* transfers) {
  // This id names the cache file and goes into the MusicBrainz request; discKey is the caller's
  // own key and is merely passed through to the result.
  const std::string discId = CdRom::MusicBrainzDiscId(disc);
  if (discId.empty()) {
    CdMetaLog("CdMeta: MusicBrainz DiscID empty (TOC incomplete)");
    return;
  }
  const std::u16string toc = MusicBrainzToc(disc);
  CdMetaLog("CdMeta: mbDiscId=%s ourDiscId=%s toc=%s", discId.c_str(), discKey.c_str(),
            WideToUtf8(toc).c_str());
  if (!Current(g)) {
    CdMetaLog("CdMeta: cancelled after DiscID");
    return;
  }
  const int trackCount = static_cast<int>(disc.tracks.size());
  const std::u16string folder = config.cacheFolder.empty()
                                    ? zfs::JoinPath(GetAppDataDir(true), kCacheFolderName)
                                    : config.cacheFolder;
  const std::u16string cachePath = CdMetaCachePath(folder, discId);
  CdMetadataResult found;
  bool haveResult = false;
  std::string cached;
  if (ReadCache(cachePath, cached)) {
    if (MbParseDiscReply(cached, discId, trackCount, found) && !found.tracks.empty()) {
      haveResult = true;
    } else if (found.found) {
      // A damaged reply (one cut short) can still name an album but has no tracks: kept, it
      // would be the wrong answer for ever.
      CdMetaLog("CdMeta: cache without tracks deleted bytes=%zu", cached.size());
      zfs::DeleteFile(cachePath);
      found = CdMetadataResult();
    } else {
      CdMetaLog("CdMeta: cache unusable, will query network");
    }
  }
  if (!haveResult) {
    // The cache has been tried by now, so a switched-off network still allows cached titles.
    if (!network.load()) {
      CdMetaLog("CdMeta: network disabled, no usable cache");
      return;
    }
    if (!Current(g)) {
      CdMetaLog("CdMeta: cancelled before HTTP");
      return;
    }
    if (!config.musicBrainzBase.empty()) {
      std::string body;
      int status = 0;
      const std::string url = MusicBrainzDiscUrl(config.musicBrainzBase, discId, toc);
      if (CdMetaHttpGet(url, config.contactUrl, body, status, transfers)) {
        CdMetaLog("CdMeta: MusicBrainz HTTP ok status=%d jsonBytes=%zu", status, body.size());
        if (MbParseDiscReply(body, discId, trackCount, found)) {
          // Only a reply with tracks is kept: the cache holds no answer it would later refuse.
          if (!found.tracks.empty()) WriteCdMetaCache(cachePath, body);
          // A parsed reply without tracks still counts as the answer: it is not cached, but the
          // CDDB server is not asked either.
          haveResult = true;
        } else {
          CdMetaLog("CdMeta: MusicBrainz parse miss jsonBytes=%zu", body.size());
        }
      } else {
        CdMetaLog("CdMeta: MusicBrainz HTTP fail status=%d jsonBytes=%zu", status, body.size());
      }
    }
    if (!haveResult) {
      // Asked again because the MusicBrainz request may have taken seconds, in which the switch or
      // the generation can have changed.
      if (network.load() && Current(g)) {
        CdMetaLog("CdMeta: fallback gnudb");
        haveResult = CddbLookup(config.cddbBase, config.contactUrl, disc, found, transfers);
      }
      if (!haveResult) {
        CdMetaLog("CdMeta: not found (MusicBrainz + gnudb)");
        return;
      }
    }
  }
  // Set after the lookups, since CddbLookup starts by resetting the whole result.
  found.discKey = discKey;
  CdMetaLog("CdMeta: found album=\"%s\" artist=\"%s\" year=%s tracks=%zu release=%s",
            WideToUtf8(found.albumTitle).c_str(), WideToUtf8(found.albumArtist).c_str(),
            WideToUtf8(found.date).c_str(), found.tracks.size(), found.releaseId.c_str());
  if (!Current(g)) {
    CdMetaLog("CdMeta: cancelled after parse");
    return;
  }
  {
    std::unique_lock<std::mutex> lock(mutex);
    // This check and the store share one lock. Cancel first moves the generation and then clears
    // the slot under the same mutex, so either the change is seen here or Cancel removes what was
    // just stored.
    if (!Current(g)) {
      lock.unlock();
      CdMetaLog("CdMeta: cancelled before notify");
      return;
    }
    result = std::move(found);
    resultGeneration = g;
  }
  // Posted after the result is stored and the mutex released, so the window can take it as soon as
  // the message arrives.
  PostToWindow(window, message, g, 0);
}

// A pool passed in is not owned and has to outlive the calls to Request.
CdMetadataService::CdMetadataService(CdMetadataConfig config, ThreadPool* pool)
    : shared_(std::make_shared<Shared>()), pool_(pool ? pool : &ThreadPool::Instance()) {
  shared_->config = std::move(config);
}

CdMetadataService::~CdMetadataService() {
  // A lookup still running finds nothing current and its transfers end at once.
  shared_->generation.fetch_add(1);
  shared_->RenewTransfers();
}

// Read by a task before it goes to the network; a transfer already under way is not ended by
// switching off.
void CdMetadataService::SetNetworkEnabled(bool on) { shared_->network.store(on); }

void CdMetadataService::Request(MessageTargetRef window, uint32_t message, uint64_t generation,
                                CdRom::DiscInfo disc, std::string discKey) {
  // Done before the arguments are checked, so even a skipped request makes the previous lookup
  // stale. A generation must not be reused while a task carrying it may still run, or that task
  // would count as current again.
  shared_->generation.store(generation);
  znet::TransferGroupPtr transfers = shared_->RenewTransfers();
  if (window.expired() || discKey.empty() || disc.tracks.empty()) {
    CdMetaLog("CdMeta: skip submit hwnd=%p discId=%s tracks=%zu",
              static_cast<void*>(window.lock().get()), discKey.c_str(), disc.tracks.size());
    return;
  }
  CdMetaLog("CdMeta: submit gen=%llu discId=%s tracks=%zu first=%d last=%d leadoutLba=%d",
            static_cast<unsigned long long>(generation), discKey.c_str(), disc.tracks.size(),
            disc.firstTrack, disc.lastTrack, disc.leadOut);
  // Raised before the submit, because a task could finish before Submit returns and would
  // otherwise take the count below zero.
  shared_->inFlight.fetch_add(1);
  std::shared_ptr<Shared> shared = shared_;
  auto done = [shared] { shared->inFlight.fetch_sub(1); };
  // The closure captures shared, not this, so it works without the service. Window, disc and key
  // are moved into it and must not be read after this point; the log line above needs them first.
  const bool queued = pool_->Submit(
      kTaskName,
      [shared, window = std::move(window), message, generation, disc = std::move(disc),
       key = std::move(discKey), transfers, done] {
        shared->Worker(window, message, generation, disc, key, transfers.get());
        done();
      },
      done);
  if (!queued) {
    shared_->inFlight.fetch_sub(1);
    CdMetaLog("CdMeta: thread pool submit failed");
  }
}

void CdMetadataService::Cancel() {
  shared_->generation.fetch_add(1);
  // Has to come before the lock below: it takes the same mutex, which is not recursive.
  shared_->RenewTransfers();
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->result = CdMetadataResult();
  shared_->resultGeneration = 0;
}

// On false, out is left untouched. The found test matters for generation 0, which equals the
// number of an empty slot.
bool CdMetadataService::TakeResult(uint64_t generation, CdMetadataResult& out) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  if (generation != shared_->resultGeneration || !shared_->result.found) return false;
  out = std::move(shared_->result);
  shared_->result = CdMetadataResult();
  shared_->resultGeneration = 0;
  return out.found;
}

int32_t CdMetadataService::InFlight() const { return shared_->inFlight.load(); }
