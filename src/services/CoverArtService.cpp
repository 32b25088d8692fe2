/*
 * Turns a catalogue binding into a decoded cover, writes new bindings back, and starts and ends
 * the core behind the service. TryCatalogBinding takes the best row of a subject, then loads the
 * picture from the cache file or, for the kinds that allow it, from the source path. Rows that
 * prove wrong on the way are corrected or removed, so a call that returns false may still have
 * changed the catalogue. BindLocalFile and BindCatalogAsset describe the picture as an asset plus
 * a binding and hand both to Remember.
 */
#include "services/CoverArtService.h"

#include <ctime>

#include "foundation/RuntimeLog.h"
#include "lib/text/PathBytes.h"
#include "lib/text/Utf.h"
#include "platform/fs/FileSystem.h"

namespace {

// These numbers are stored in cover_assets.source_type, so changing one makes existing rows read
// as another kind. The 4 must also stay equal to kListCoverSourceType in the catalogue.
constexpr int kLocalFileSource = 2;
constexpr int kUserCoverSource = 0;
constexpr int kListCoverSource = 4;

bool Drawable(const DecodedCover& cover) { return cover.image && cover.image->IsDrawable(); }

}  // namespace

// Tries only the top row (offset 0). When that row is rejected and removed, the call still returns
// false, and the next call sees the binding ranked below it.
bool CoverArtCore::TryCatalogBinding(int subjectType, std::string_view subjectKey, int size,
                                     DecodedCover& out, CoverCatalogRow* rowOut,
                                     const CoverIdentityTarget* target) {
  out = DecodedCover{};
  if (size < 1) size = CoverArtService::kDefaultDecodeSize;
  CoverCatalogRow row;
  if (!catalog_.Lookup(subjectType, subjectKey, row, 0)) return false;

  if (row.sourceType == kLocalFileSource && target && !row.sourceUri.empty() &&
      !AcceptCoverIdentity(PathFromBytes(row.sourceUri), *target, "catalog")) {
    // Drops this subject's link only: another subject bound to the same picture keeps its binding,
    // and with it the asset.
    catalog_.ForgetBinding(subjectType, subjectKey, row.assetId);
    RuntimeLog::Instance().Printf(
        "CoverCatalog rejected mismatched local binding subjectType=%d subject=%s asset=%lld "
        "path=%s",
        subjectType, std::string(subjectKey).c_str(), static_cast<long long>(row.assetId),
        row.sourceUri.c_str());
    return false;
  }

  bool hit = false;
  if (!row.cacheAnchor.empty()) {
    hit = LoadCachedCover(cache_, PathFromBytes(row.cacheAnchor), size, out);
    if (!hit) {
      // The cached file is gone or bad: correct the catalogue and fall back to the source.
      if ((row.sourceType != kListCoverSource || !row.sourceUri.empty()) && row.assetId > 0)
        catalog_.ClearCacheAnchor(row.assetId);
      else
        catalog_.ForgetAsset(kListCoverSource, row.sourceKey);
      // Keeps the row handed out through rowOut from naming a cache file that did not load.
      row.cacheAnchor.clear();
    }
  }
  if (!hit) {
    // Only user covers and local files have a sourceUri that is read as a path here; any other
    // kind ends with its cache file.
    if ((row.sourceType != kUserCoverSource && row.sourceType != kLocalFileSource) ||
        row.sourceUri.empty())
      return false;
    const std::u16string source = PathFromBytes(row.sourceUri);
    // A stored time of 0 switches the check off. With 1000 stored and 1200 on disk the picture was
    // replaced since it was bound, so the asset goes, and its bindings to all subjects with it.
    if (row.sourceType == kLocalFileSource && row.sourceMtime != 0 &&
        zfs::FileLastWriteTime(source) != row.sourceMtime) {
      catalog_.ForgetAsset(kLocalFileSource, row.sourceKey);
      RuntimeLog::Instance().Printf("CoverCatalog stale local source subject=%s path=%s",
                                    std::string(subjectKey).c_str(), row.sourceUri.c_str());
      return false;
    }
    std::string bytes;
    if (!LoadEncodedCoverBytes(source, bytes) ||
        !DecodeCoverImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out, size,
                          row.sourceUri))
      return false;
  }
  // Written on success only, so a caller must not read rowOut after false.
  if (rowOut) *rowOut = row;
  RuntimeLog::Instance().Printf(
      "CoverCatalog hit subjectType=%d subject=%s asset=%lld sourceType=%d", subjectType,
      std::string(subjectKey).c_str(), static_cast<long long>(row.assetId), row.sourceType);
  return true;
}

void CoverArtCore::BindLocalFile(int subjectType, std::string_view subjectKey,
                                 std::u16string_view imagePath, const DecodedCover& cover,
                                 int priority, int confidence) {
  if (subjectKey.empty() || imagePath.empty() || !Drawable(cover)) return;
  CoverAsset asset;
  asset.sourceType = kLocalFileSource;
  // The key is the normalised path, so that spellings of one path meet in one asset; the URI keeps
  // the path as given, for opening the file.
  asset.sourceKey = CatalogPathKey(imagePath);
  asset.sourceUri = PathToBytes(imagePath);
  asset.width = cover.width;
  asset.height = cover.height;
  // Read with the same call that TryCatalogBinding compares against later.
  asset.sourceMtime = zfs::FileLastWriteTime(imagePath);
  CoverBinding binding;
  binding.subjectType = subjectType;
  binding.subjectKey = std::string(subjectKey);
  binding.priority = priority;
  binding.confidence = confidence;
  catalog_.Remember(asset, binding);
}

void CoverArtCore::BindCatalogAsset(int subjectType, std::string_view subjectKey, int sourceType,
                                    std::string_view sourceKey, std::string_view sourceUri,
                                    std::u16string_view cachePath, const DecodedCover& cover,
                                    int priority, int confidence, bool userAssigned) {
  if (subjectKey.empty() || sourceKey.empty() || !Drawable(cover)) return;
  CoverAsset asset;
  asset.sourceType = sourceType;
  asset.sourceKey = std::string(sourceKey);
  asset.sourceUri = std::string(sourceUri);
  asset.cacheAnchor = PathToBytes(cachePath);
  asset.width = cover.width;
  asset.height = cover.height;
  CoverBinding binding;
  binding.subjectType = subjectType;
  binding.subjectKey = std::string(subjectKey);
  binding.priority = priority;
  binding.confidence = confidence;
  binding.userAssigned = userAssigned;
  catalog_.Remember(asset, binding);
}

CoverArtService::CoverArtService(CoverArtOptions options)
    : core_(std::make_shared<CoverArtCore>(std::move(options))) {}

CoverArtService::CoverArtService(std::u16string catalogPath)
    : CoverArtService(CoverArtOptions{std::move(catalogPath), {}, {}}) {}

CoverArtService::~CoverArtService() {
  // Tasks keep the core; closing it stops them from posting and ends their transfers.
  core_->Close(kCloseWaitMs);
  core_->Catalog().Close();
}

void CoverArtService::Request(const MessageTargetRef& window, uint32_t message, uint64_t generation,
                              const std::u16string& artist, const std::u16string& album,
                              const std::u16string& /*title*/, const std::u16string& audioPath) {
  core_->Request(window, message, generation, artist, album, audioPath);
}
