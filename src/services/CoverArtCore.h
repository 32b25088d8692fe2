#pragma once
// The shared state of the cover-art service and the work its pool tasks do. Every task holds the
// core by shared pointer, so the service object can go away while a task is still inside a
// transfer or a decode: the service closes the core, cancels its transfers and releases it; a
// task that ends later finds the core closed and posts nothing. Lock order: the service mutex
// before the cache-file mutex; neither is held during file, network or decode work; the
// catalogue's and the identity cache's mutexes come last.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/AppMessages.h"
#include "foundation/Fnv1a.h"
#include "platform/net/CancelToken.h"
#include "services/CoverCatalog.h"
#include "services/CoverDiskCache.h"
#include "services/CoverIdentity.h"
#include "services/CoverImage.h"
#include "services/ListCoverKeys.h"
#include "services/SearchReplyCache.h"

// What a transfer fetches, which decides its deadline.
enum class CoverFetch { Text, Picture };

// Runs a named task on the pool; false when the pool refuses it.
using CoverTaskSubmit = std::function<bool(const char* name, std::function<void()> task)>;

struct CoverArtOptions {
  std::u16string catalogPath;  // empty: the data directory's catalogue
  CoverTaskSubmit submit;      // empty: the process's thread pool
  std::string musicStoreBase;  // base address of the music store ("" turns it off)
};

class CoverArtCore : public std::enable_shared_from_this<CoverArtCore> {
 public:
  static constexpr int kMainDecodeSize = 1024;
  static constexpr int64_t kKeepOldMs = 2000;
  static constexpr int kMaxCycleRows = 64;
  static constexpr int kMaxStoredArtistPictures = 8;
  static constexpr int kReloadRetryMs = 500;
  static constexpr int kReloadFailedHoldMs = 2000;
  static constexpr int kThumbnailSize = 256;
  static constexpr float kThumbnailJpegQuality = 0.88f;
  // The list lookup runs one at a time: its transfers together end this long after it started,
  // so one lookup stuck on a slow store cannot hold back every other row's cover.
  static constexpr int64_t kListLookupDeadlineMs = 20000;

  explicit CoverArtCore(CoverArtOptions options);

  // What the main cover shows now (for the console and diagnostics).
  struct MainCoverInfo {
    bool shown = false;
    bool artistStage = false;
    bool fromNumberedCache = false;
    int imageIndex = 0;
    std::u16string sourcePath;
    int width = 0;
    int height = 0;
  };
  MainCoverInfo Info();

  // The identity of one main-cover task.
  struct Task {
    MessageTargetRef window;
    uint32_t message = 0;
    uint64_t generation = 0;
    uint64_t revision = 0;
    std::string artist8;
    std::string album8;
    std::u16string audioPath;
    bool cycle = false;
    std::u16string currentSource;
    int currentIndex = -1;
    // The task's transfers, cancelled once a newer request or cycle makes the task stale.
    znet::TransferGroupPtr transfers;
  };

  // Main cover (the UI thread).
  void Request(const MessageTargetRef& window, uint32_t message, uint64_t generation,
               const std::u16string& artist, const std::u16string& album,
               const std::u16string& audioPath);
  PixelImagePtr CurrentImage(uint64_t nowMs);
  bool AdvanceNext();
  void ClearCurrent();
  void EnsureCurrentImageResident(const MessageTargetRef& window, uint32_t message);
  bool GetSmtcThumbnail(std::vector<uint8_t>& out);
  uint64_t Generation();
  // Stops every task from changing state or posting, cancels the transfers and waits (at most
  // timeoutMs of real time) for the tasks in flight.
  void Close(int timeoutMs);
  int InFlight() const { return inFlight_.load(); }

  // Catalogue and folder work (any thread).
  bool TryCatalogBinding(int subjectType, std::string_view subjectKey, int size, DecodedCover& out,
                         CoverCatalogRow* row, const CoverIdentityTarget* target);
  void BindLocalFile(int subjectType, std::string_view subjectKey, std::u16string_view imagePath,
                     const DecodedCover& cover, int priority, int confidence);
  void BindCatalogAsset(int subjectType, std::string_view subjectKey, int sourceType,
                        std::string_view sourceKey, std::string_view sourceUri,
                        std::u16string_view cachePath, const DecodedCover& cover, int priority,
                        int confidence, bool userAssigned);
  bool ProbeFolderCover(std::u16string_view hint, int size, DecodedCover& out, const char* context,
                        std::u16string* chosenPath, int32_t cycleIndex, int* candidateCount,
                        const CoverIdentityTarget* target, std::u16string_view currentPath);

  // A GET through the service, within the deadline of its kind: cancelled when the service closes
  // or with its group (a task's transfers; null: none).
  bool HttpGet(const std::string& url, std::string& body, CoverFetch kind,
               const znet::TransferGroupPtr& group = nullptr);
  bool GetSearchReply(const std::string& url, std::string& out,
                      const znet::TransferGroupPtr& group = nullptr);
  // The artwork at url decoded to a longest side of size: from the encoded files of its cache
  // entry at path when useCache (a file there that does not decode is deleted), else downloaded.
  // bytes receives the encoded picture. False when nothing decodes.
  bool LoadOrFetchArtwork(const std::string& url, const std::u16string& path, bool useCache,
                          int size, DecodedCover& out, std::string& bytes,
                          const znet::TransferGroupPtr& group);

  CoverCacheContext& Cache() { return cache_; }
  CoverCatalog& Catalog() { return catalog_; }
  std::atomic<bool>& NetworkEnabled() { return networkEnabled_; }
  SearchReplyCache& ReplyCache() { return replyCache_; }
  void SetMusicStoreBase(std::string base);

  // List covers: the in-memory list cache (any thread).
  static constexpr size_t kMaxListCacheEntries = 96;
  static constexpr size_t kMaxNetListAddresses = 64;
  PixelImagePtr FindListCover(std::string_view key, int size);
  PixelImagePtr FindListCoverAnySize(std::string_view key, int size);
  void StoreListCover(const std::string& cacheKey, const DecodedCover& cover);
  bool TryListCoverFromLargerSize(const std::string& key, int size, DecodedCover& out);
  void InvalidateListCover(const std::string& key);
  void AliasListCover(const std::string& fromKey, const std::string& toKey);
  size_t ListCacheSize();

  // User covers (the UI thread). SetUserCover checks its arguments and leaves the rest to a pool
  // task, which posts WM_APP_LIST_COVER_READY when done: the row's "u:" key among the window's
  // results on success, else UserCoverError names the failed step.
  bool SetUserCover(const std::string& rowKey, const std::u16string& imagePath,
                    const MessageTargetRef& window, std::string* error);
  std::string UserCoverError(const std::string& rowKey);
  bool ClearUserCover(const std::string& rowKey);
  bool LoadUserListCover(const std::string& rowKey, int size);

  // Requests, the queue and its pump (the UI thread).
  void EnsureListCover(const MessageTargetRef& window, uint32_t message,
                       const ListCoverQuery& query, int size, bool urgent, bool force,
                       int preferredIndex);
  bool TryListCoverFromDiskCache(const MessageTargetRef& window, const ListCoverQuery& query,
                                 int size);
  void PumpListCoverQueue();
  std::vector<std::string> TakeListCoverResults(const MessageTargetRef& window);
  void RefetchListCover(const MessageTargetRef& window, const ListCoverQuery& query, int size,
                        int step);
  void UpdateListCoverQuery(const std::string& key, const ListCoverQuery& query);
  void ForgetListRequests();
  void ClearListCovers();
  void SetNetworkEnabled(bool on);
  int RunningListTasks() const { return runningListTasks_.load(); }
  size_t QueuedListRequests();
  bool IsListKeySettled(const std::string& key);
  // Where the key's last delivered picture came from ("catalogue", "folder", "list file",
  // "artist cache", "store", "user"), or "".
  std::string ListCoverSource(const std::string& key);

  // The synchronous loads of the request path and the lookup task.
  bool LoadListCacheFile(const std::string& key, int size, DecodedCover& out);
  bool TryListCoverDds(const MessageTargetRef& window, uint32_t message, const std::string& key,
                       int size);
  bool TryArtistListCover(const std::u16string& artist, int size, DecodedCover& out);
  bool TryLoadListCoverSync(const ListCoverQuery& query, const std::string& key, int size,
                            DecodedCover& out);
  // The network list-cover cache of store artworks by address and size.
  bool FindOrLoadNetListCover(const std::string& address, int size, DecodedCover& out,
                              std::string* bytes);
  void StoreNetListCover(const std::string& address, int size, const DecodedCover& cover);
  bool HasNetListCover(const std::string& address, int size);

 private:
  // One list lookup task: its inputs, snapshots and what it chose.
  struct ListTask {
    MessageTargetRef window;
    uint32_t message = 0;
    uint64_t generation = 0;
    uint64_t refetch = 0;
    ListCoverQuery query;
    std::string key;
    int size = 0;
    bool force = false;
    int preferredIndex = 0;
    std::u16string sourcePath;
    std::string sourceAddress;
    znet::TransferGroupPtr transfers;  // ends kListLookupDeadlineMs after the start
  };
  struct ListCoverRequest {
    MessageTargetRef window;
    uint32_t message = 0;
    ListCoverQuery query;
    int size = 0;
    std::string key;
    bool hasLocalFile = false;
    bool force = false;
    int preferredIndex = 0;
  };
  struct RememberedRequest {
    MessageTargetRef window;
    uint32_t message = 0;
    ListCoverQuery query;
    int size = 0;
    uint32_t generation = 0;
    uint64_t score = 0;
  };
  struct ListEntry {
    DecodedCover cover;
    std::list<std::string>::iterator lru;
  };
  template <typename V>
  using KeyMap = std::unordered_map<std::string, V, Fnv1aKeyHash, std::equal_to<>>;
  using KeySet = std::unordered_set<std::string, Fnv1aKeyHash, std::equal_to<>>;

  void StoreListCoverLocked(const std::string& cacheKey, const DecodedCover& cover);
  bool FindListEntryLocked(std::string_view cacheKey, DecodedCover& out);
  void RememberListRequestLocked(const MessageTargetRef& window, uint32_t message,
                                 const ListCoverQuery& query, int size, const std::string& key);
  void RerequestListCover(const std::string& key);
  // A user cover of the row was written or removed: its disk is looked at again.
  void ForgetUserCoverAbsence(const std::string& rowKey);
  void EnsureListCoverEx(const MessageTargetRef& window, uint32_t message,
                         const ListCoverQuery& query, int size, bool force, int preferredIndex);
  void PostListPump(const MessageTargetRef& window);
  void ListTaskEnd(const ListTask& task);
  bool IsListRequestCurrentLocked(const ListTask& task);
  void RunListCoverLookup(ListTask task);
  bool RunListCoverSources(ListTask& task);
  bool DeliverListCover(ListTask& task, DecodedCover cover, const std::string* bytes,
                        int chosenIndex, const char* source);
  void FinishListDeliveryLocked(const ListTask& task, const std::string& cacheKey,
                                const DecodedCover& cover, const char* source);
  void SeedArtistCoverCache(const ListTask& task, const std::string& artist8,
                            const std::string& bytes);
  bool FetchListCoverFromStore(ListTask& task, const std::string& searchUrl, DecodedCover& out,
                               std::string& bytes, int& chosenIndex);
  bool ListStoreSearch(ListTask& task, const std::string& term, bool seedArtist);
  void TouchNetListCoverLocked(const std::string& address);
  void BindListSubjects(const ListTask& task, int sourceType, const std::string& sourceKey,
                        const std::string& sourceUri, const std::u16string& cachePath,
                        const DecodedCover& cover, int priority, int confidence);
  void BindListLocal(const ListTask& task, const std::u16string& path, const DecodedCover& cover);

  bool Submit(const char* name, std::function<void()> task);
  void PostReady(const MessageTargetRef& window, uint32_t message, uint64_t generation);
  bool IsStale(const Task& task);
  void MaintainOnce();

  void Worker(Task task);
  // The pool task of SetUserCover: read, decode, store as DDS with levels, bind and announce.
  void StoreUserCover(const std::string& rowKey, const std::u16string& imagePath,
                      const MessageTargetRef& window);
  bool RunRequestStages(const Task& task);
  bool RunCycleStages(const Task& task);
  bool PublishMain(const Task& task, const DecodedCover& cover, const std::u16string& sourcePath,
                   bool sourceIsLocal, bool artistStage);
  bool ShowNumberedArtistImage(const Task& task, int count);
  bool TrySubjectStage(const Task& task, const ListCoverQuery& query, bool artistStage);
  bool TryCatalogSubject(const Task& task, int type, const std::string& key, bool artistStage,
                         const CoverIdentityTarget& target, const std::string& folderKey);
  bool SearchMusicStore(const Task& task, const ListCoverQuery& query, bool artistStage);
  void ReloadGpuEvicted(MessageTargetRef window, uint32_t message, uint64_t generation,
                        std::string artist8, std::string key, int index, std::u16string sourcePath,
                        bool sourceIsLocal);
  void ClearPictureLocked();
  // The picture and the request's subject (key, artist, folder, album).
  void ClearRequestLocked();

  bool TryFolderCandidate(std::u16string_view path, int size, DecodedCover& out,
                          std::u16string* chosenPath, const CoverIdentityTarget* target,
                          std::u16string_view currentPath, const char* context,
                          int* identityRejected);
  bool ProbeArtistParentFolders(std::u16string_view folder, int size, DecodedCover& out,
                                std::u16string* chosenPath, const CoverIdentityTarget* target,
                                std::u16string_view currentPath, const char* context);

  CoverTaskSubmit submit_;
  CoverCacheContext cache_;
  CoverCatalog catalog_;
  SearchReplyCache replyCache_;
  std::once_flag maintainOnce_;
  std::atomic<bool> networkEnabled_{true};
  std::atomic<int> inFlight_{0};
  std::atomic<int> runningListTasks_{0};
  std::atomic<bool> closed_{false};

  std::mutex groupsMutex_;  // guards groups_
  // The groups of the transfers running now (one entry per transfer), all cancelled by Close.
  std::multiset<znet::TransferGroupPtr> groups_;
  std::mutex inFlightMutex_;
  std::condition_variable inFlightDone_;

  std::mutex mutex_;  // the service mutex: guards every member below
  std::string musicStoreBase_;
  std::vector<DecodedCover> currentImages_;
  int imageCount_ = 0;
  int imageIndex_ = 0;
  std::string requestKey_;
  std::string requestArtist_;
  std::u16string requestFolder_;
  std::u16string requestAlbum_;
  std::u16string audioPath_;
  MessageTargetRef window_;
  bool hasWindow_ = false;
  uint32_t message_ = 0;
  uint64_t revision_ = 0;
  bool cycleRunning_ = false;
  std::u16string sourcePath_;
  bool sourceIsLocal_ = false;
  bool fromNumberedCache_ = false;
  bool artistStage_ = false;
  znet::TransferGroupPtr mainTransfers_;  // of the newest main-cover task
  uint64_t generation_ = 0;
  uint64_t keepOldDeadline_ = 0;
  bool reloadQueued_ = false;
  uint64_t reloadNotBefore_ = 0;

  // List covers.
  KeyMap<ListEntry> listCache_;
  std::list<std::string> listLru_;
  KeySet inFlightListKeys_;
  KeySet settledListKeys_;
  KeyMap<std::vector<RememberedRequest>> pendingListRequests_;
  uint32_t requestGeneration_ = 1;
  uint64_t listGeneration_ = 0;
  znet::TransferGroupPtr listTransfers_;  // of the running list lookup
  KeyMap<uint64_t> listRefetchCounts_;
  std::vector<ListCoverRequest> listQueue_;
  KeySet queuedListKeys_;
  bool listPumpPosted_ = false;
  std::map<MessageTargetRef, std::set<std::string>, std::owner_less<MessageTargetRef>> listResults_;
  KeyMap<std::string> listSources_;
  KeyMap<std::string> userCoverErrors_;  // the failed step of a row's last user cover
  // Rows found without a user cover on disk, so paints and prefetches do not look again; the
  // epoch moves when a user cover is written or removed, so a look that began before that
  // records nothing.
  KeySet userCoverAbsent_;
  uint64_t userCoverEpoch_ = 0;
  KeyMap<DecodedCover> netListCache_;
  std::list<std::string> netLru_;
  KeyMap<std::list<std::string>::iterator> netLruPos_;
};
