#pragma once
// The cover-art service: the main cover of the playing track (catalogue bindings, the pictures
// beside the track, the artist's numbered pictures, the music store), its cycle on a double
// click, the reload of a picture the renderer let go and the media overlay's thumbnail. Searches
// run on named pool tasks; a result is kept under the service mutex and announced to the window
// that asked with its ready message, and the window then takes the picture with CurrentImage.
// The work and its state live in a core that the tasks share, so destroying the service never
// frees what a running task uses.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "services/CoverArtCore.h"

struct FolderCoverCandidate {
  int32_t score = 0;
  std::u16string path;
};

// The file-name score of a picture beside a track (0: never a candidate).
int32_t ScoreCoverFileName(std::u16string_view path, bool inSubFolder);
// Candidates of one folder (not recursive, at most 512 entries looked at), in listing order.
void CollectFolderCandidates(std::u16string_view folder, bool inSubFolder,
                             std::vector<FolderCoverCandidate>& out);
// Why the calling thread's last folder probe found nothing ("no_unambiguous_candidate", ...), or
// "" after a probe that found a picture.
const char* LastFolderProbeReason();

class CoverArtService {
 public:
  // Priorities and confidences of the bindings the main cover writes.
  static constexpr int kSubjectFolderPriority = 850, kSubjectFolderConfidence = 95;
  static constexpr int kRebindPriority = 800, kRebindConfidence = 90;
  static constexpr int kCyclePriority = 900, kCycleConfidence = 100;
  static constexpr int kDefaultDecodeSize = 256;
  // The destructor waits this long at most for tasks in flight.
  static constexpr int kCloseWaitMs = 100;

  explicit CoverArtService(CoverArtOptions options = {});
  explicit CoverArtService(std::u16string catalogPath);
  ~CoverArtService();
  CoverArtService(const CoverArtService&) = delete;
  CoverArtService& operator=(const CoverArtService&) = delete;

  // Ends the service without waiting: nothing current, no list covers, every transfer cancelled
  // and no task posts afterwards. A task still running keeps the core until it ends, so whoever
  // closes at shut-down lets the pool's bounded wait cover it; the destructor then finds none.
  void Close() { core_->Close(0); }

  void Request(const MessageTargetRef& window, uint32_t message, uint64_t generation,
               const std::u16string& artist, const std::u16string& album,
               const std::u16string& title, const std::u16string& audioPath);
  // now: process-clock milliseconds, 0 reads the clock.
  PixelImagePtr CurrentImage(uint64_t nowMs = 0) { return core_->CurrentImage(nowMs); }
  bool AdvanceNext() { return core_->AdvanceNext(); }
  void ClearCurrent() { core_->ClearCurrent(); }
  // Switching the network on lets keys whose lookup found nothing search again.
  void SetNetworkEnabled(bool on) { core_->SetNetworkEnabled(on); }
  void SetDiskCacheFormat(int format) { core_->Cache().diskCacheFormat.store(format == 1 ? 1 : 0); }
  void SetMusicStoreBase(std::string base) { core_->SetMusicStoreBase(std::move(base)); }
  void EnsureCurrentImageResident(const MessageTargetRef& window, uint32_t message) {
    core_->EnsureCurrentImageResident(window, message);
  }
  bool GetSmtcThumbnail(std::vector<uint8_t>& out) { return core_->GetSmtcThumbnail(out); }
  uint64_t Generation() { return core_->Generation(); }
  CoverArtCore::MainCoverInfo Info() { return core_->Info(); }
  // Search, cycle, reload and user-cover tasks submitted and not yet finished.
  int TasksInFlight() const { return core_->InFlight(); }

  CoverCacheContext& Cache() { return core_->Cache(); }
  CoverCatalog& Catalog() { return core_->Catalog(); }

  bool TryCatalogBinding(int subjectType, std::string_view subjectKey, int size, DecodedCover& out,
                         CoverCatalogRow* row, const CoverIdentityTarget* target) {
    return core_->TryCatalogBinding(subjectType, subjectKey, size, out, row, target);
  }
  void BindLocalFile(int subjectType, std::string_view subjectKey, std::u16string_view imagePath,
                     const DecodedCover& cover, int priority, int confidence) {
    core_->BindLocalFile(subjectType, subjectKey, imagePath, cover, priority, confidence);
  }
  void BindCatalogAsset(int subjectType, std::string_view subjectKey, int sourceType,
                        std::string_view sourceKey, std::string_view sourceUri,
                        std::u16string_view cachePath, const DecodedCover& cover, int priority,
                        int confidence, bool userAssigned) {
    core_->BindCatalogAsset(subjectType, subjectKey, sourceType, sourceKey, sourceUri, cachePath,
                            cover, priority, confidence, userAssigned);
  }
  // Finds a picture beside hint (a track or a folder). context: log context (null: no probe log
  // lines); chosenPath and candidateCount may be null; target null: no identity check.
  bool ProbeFolderCover(std::u16string_view hint, int size, DecodedCover& out, const char* context,
                        std::u16string* chosenPath, int32_t cycleIndex, int* candidateCount,
                        const CoverIdentityTarget* target, std::u16string_view currentPath) {
    return core_->ProbeFolderCover(hint, size, out, context, chosenPath, cycleIndex, candidateCount,
                                   target, currentPath);
  }

  // List covers: the in-memory list cache that row painters read.
  PixelImagePtr FindListCover(std::string_view key, int size) {
    return core_->FindListCover(key, size);
  }
  PixelImagePtr FindListCoverAnySize(std::string_view key, int size) {
    return core_->FindListCoverAnySize(key, size);
  }
  void StoreListCover(const std::string& cacheKey, const DecodedCover& cover) {
    core_->StoreListCover(cacheKey, cover);
  }
  bool TryListCoverFromLargerSize(const std::string& key, int size, DecodedCover& out) {
    return core_->TryListCoverFromLargerSize(key, size, out);
  }
  void InvalidateListCover(const std::string& key) { core_->InvalidateListCover(key); }
  void AliasListCover(const std::string& fromKey, const std::string& toKey) {
    core_->AliasListCover(fromKey, toKey);
  }

  // User covers of library rows. SetUserCover returns at once ("empty" in error for a missing
  // key or path); a pool task reads, decodes and stores the picture and then posts
  // WM_APP_LIST_COVER_READY to the window: "u:" + row key is among its results when the cover is
  // set, else UserCoverError gives the failed step ("read", "decode" or "write"). The task counts
  // in TasksInFlight.
  bool SetUserCover(const std::string& rowKey, const std::u16string& imagePath,
                    const MessageTargetRef& window, std::string* error = nullptr) {
    return core_->SetUserCover(rowKey, imagePath, window, error);
  }
  std::string UserCoverError(const std::string& rowKey) { return core_->UserCoverError(rowKey); }
  bool ClearUserCover(const std::string& rowKey) { return core_->ClearUserCover(rowKey); }
  bool LoadUserListCover(const std::string& rowKey, int size) {
    return core_->LoadUserListCover(rowKey, size);
  }

  // List-cover requests. A window pumps the queue on WM_APP_LIST_COVER_PUMP and takes its
  // finished keys on its ready message.
  void EnsureListCover(const MessageTargetRef& window, uint32_t message,
                       const ListCoverQuery& query, int size, bool urgent, bool force = false,
                       int preferredIndex = 0) {
    core_->EnsureListCover(window, message, query, size, urgent, force, preferredIndex);
  }
  void RequestListCover(const MessageTargetRef& window, uint32_t message,
                        const ListCoverQuery& query, int size, bool urgent) {
    core_->EnsureListCover(window, message, query, size, urgent, false, 0);
  }
  bool TryListCoverFromDiskCache(const MessageTargetRef& window, const ListCoverQuery& query,
                                 int size) {
    return core_->TryListCoverFromDiskCache(window, query, size);
  }
  void PumpListCoverQueue() { core_->PumpListCoverQueue(); }
  std::vector<std::string> TakeListCoverResults(const MessageTargetRef& window) {
    return core_->TakeListCoverResults(window);
  }
  void RefetchListCover(const MessageTargetRef& window, const ListCoverQuery& query, int size,
                        int step) {
    core_->RefetchListCover(window, query, size, step);
  }
  void UpdateListCoverQuery(const std::string& key, const ListCoverQuery& query) {
    core_->UpdateListCoverQuery(key, query);
  }
  void ForgetListRequests() { core_->ForgetListRequests(); }
  void ClearListCovers() { core_->ClearListCovers(); }
  std::string ListCoverSource(const std::string& key) { return core_->ListCoverSource(key); }
  CoverArtCore& Core() { return *core_; }

 private:
  std::shared_ptr<CoverArtCore> core_;
};
