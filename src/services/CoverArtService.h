#pragma once
// The cover-art service. This holds its core: the cache-file mutex and disk-cache format that the
// disk cache works with, the cover catalogue, the catalogue bindings checked against the identity
// rules, and the folder probe that finds a picture beside a track. Pool tasks call these; nothing
// here touches a window.

#include <cstdint>
#include <string>
#include <string_view>

#include "services/CoverCatalog.h"
#include "services/CoverDiskCache.h"
#include "services/CoverIdentity.h"
#include "services/CoverImage.h"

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

  // catalogPath: the catalogue file (empty: the data directory's).
  explicit CoverArtService(std::u16string catalogPath = {});
  ~CoverArtService();
  CoverArtService(const CoverArtService&) = delete;
  CoverArtService& operator=(const CoverArtService&) = delete;

  CoverCacheContext& Cache() { return cache_; }
  CoverCatalog& Catalog() { return catalog_; }

  bool TryCatalogBinding(int subjectType, std::string_view subjectKey, int size, DecodedCover& out,
                         CoverCatalogRow* row, const CoverIdentityTarget* target);
  void BindLocalFile(int subjectType, std::string_view subjectKey, std::u16string_view imagePath,
                     const DecodedCover& cover, int priority, int confidence);
  void BindCatalogAsset(int subjectType, std::string_view subjectKey, int sourceType,
                        std::string_view sourceKey, std::string_view sourceUri,
                        std::u16string_view cachePath, const DecodedCover& cover, int priority,
                        int confidence, bool userAssigned);

  // Finds a picture beside hint (a track or a folder). context: log context (null: no probe log
  // lines); chosenPath and candidateCount may be null; target null: no identity check.
  bool ProbeFolderCover(std::u16string_view hint, int size, DecodedCover& out, const char* context,
                        std::u16string* chosenPath, int32_t cycleIndex, int* candidateCount,
                        const CoverIdentityTarget* target, std::u16string_view currentPath);

 private:
  bool TryFolderCandidate(std::u16string_view path, int size, DecodedCover& out,
                          std::u16string* chosenPath, const CoverIdentityTarget* target,
                          std::u16string_view currentPath, const char* context,
                          int* identityRejected);
  bool ProbeArtistParentFolders(std::u16string_view folder, int size, DecodedCover& out,
                                std::u16string* chosenPath, const CoverIdentityTarget* target,
                                std::u16string_view currentPath, const char* context);

  CoverCacheContext cache_;
  CoverCatalog catalog_;
};
