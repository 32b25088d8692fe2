// List covers in memory: the decoded pictures of every size that the row painters read, with their
// LRU order, reduction of a larger size, invalidation and aliasing of keys; and user covers, the
// pictures a user assigns to a row, kept in the user covers folder as DDS files.

#include <cstdio>
#include <cstring>

#include "foundation/RuntimeLog.h"
#include "lib/text/PathBytes.h"
#include "lib/text/Utf.h"
#include "platform/fs/FileSystem.h"
#include "services/CoverArtService.h"

namespace {

constexpr int kUserCoverDecodeSide = 1024;
constexpr char kUserCoverTaskName[] = "CoverArtService::SetUserCover";
constexpr int kUserSubjectType = 6;
constexpr int kUserSourceType = 0;
constexpr int kUserPriority = 1000, kUserConfidence = 100;
// Removes the asset rows that no binding refers to; ClearUserCover runs it after forgetting a
// row's binding.
constexpr const char* kDeleteOrphanAssets =
    "DELETE FROM cover_assets WHERE NOT EXISTS (SELECT 1 FROM cover_bindings b WHERE "
    "b.asset_id=cover_assets.id);";

bool Drawable(const DecodedCover& cover) { return cover.image && cover.image->IsDrawable(); }

// Builds key + "#L" + size in a stack buffer when it fits, so a cache hit allocates nothing.
class CacheKeyText {
 public:
  // Must spell the key exactly as ListCoverCacheKey does, since entries are stored under that text
  // and looked up under this one.
  CacheKeyText(std::string_view key, int size) {
    size = NormalizeListCoverSize(size);
    char digits[16];
    const int n = std::snprintf(digits, sizeof digits, "#L%d", size);
    // A key of 36 bytes with "#L256" takes 41 of the 96 bytes; longer keys fall back to the heap
    // string.
    if (key.size() + static_cast<size_t>(n) <= sizeof buffer_) {
      key.copy(buffer_, key.size());
      std::memcpy(buffer_ + key.size(), digits, static_cast<size_t>(n));
      view_ = std::string_view(buffer_, key.size() + static_cast<size_t>(n));
    } else {
      heap_ = std::string(key) + digits;
      view_ = heap_;
    }
  }
  std::string_view View() const { return view_; }

 private:
  char buffer_[96];
  std::string heap_;
  // Points into this object's own buffer_ or heap_, so it is valid only while the object lives,
  // and the object must not be copied or moved.
  std::string_view view_;
};

bool BeginsWithKey(std::string_view cacheKey, std::string_view key) {
  // The "#L" right after the key keeps longer keys apart: "u:1" matches "u:1#L256" but not
  // "u:12#L256". At least one character must follow it.
  return cacheKey.size() > key.size() + 2 && cacheKey.compare(0, key.size(), key) == 0 &&
         cacheKey.compare(key.size(), 2, "#L") == 0;
}

}  // namespace

// The caller holds mutex_. A hit becomes the most recently used entry; one that can no longer be
// drawn is removed from both the map and the LRU list and counts as a miss.
bool CoverArtCore::FindListEntryLocked(std::string_view cacheKey, DecodedCover& out) {
  const auto it = listCache_.find(cacheKey);
  if (it == listCache_.end()) return false;
  if (!Drawable(it->second.cover)) {
    listLru_.erase(it->second.lru);
    listCache_.erase(it);
    return false;
  }
  listLru_.splice(listLru_.begin(), listLru_, it->second.lru);
  out = it->second.cover;
  return true;
}

PixelImagePtr CoverArtCore::FindListCover(std::string_view key, int size) {
  if (key.empty()) return nullptr;
  const CacheKeyText cacheKey(key, size);
  std::lock_guard lock(mutex_);
  const auto it = listCache_.find(cacheKey.View());
  if (it == listCache_.end()) return nullptr;
  if (!Drawable(it->second.cover)) {
    listLru_.erase(it->second.lru);
    listCache_.erase(it);
    return nullptr;
  }
  // Moving the list node neither allocates nor invalidates the iterator kept in the entry.
  listLru_.splice(listLru_.begin(), listLru_, it->second.lru);
  return it->second.cover.image;
}

// Tries the exact size, then the others from the largest down, so a row can show a picture of
// another size while its own is absent. Each attempt locks separately, and a hit refreshes the
// entry that was found.
PixelImagePtr CoverArtCore::FindListCoverAnySize(std::string_view key, int size) {
  size = NormalizeListCoverSize(size);
  if (PixelImagePtr hit = FindListCover(key, size)) return hit;
  for (const int other : {512, 256, 128, 64}) {
    if (other == size) continue;
    if (PixelImagePtr hit = FindListCover(key, other)) return hit;
  }
  return nullptr;
}

void CoverArtCore::StoreListCoverLocked(const std::string& cacheKey, const DecodedCover& cover) {
  if (cacheKey.empty() || !Drawable(cover)) return;
  // An older entry is removed together with its list node; otherwise the key would stand in the
  // LRU list twice and a later eviction would remove the new picture.
  if (const auto it = listCache_.find(cacheKey); it != listCache_.end()) {
    listLru_.erase(it->second.lru);
    listCache_.erase(it);
  }
  listLru_.push_front(cacheKey);
  // The entry keeps an iterator to its own list node, so the key has to be in the list first.
  listCache_.emplace(cacheKey, ListEntry{cover, listLru_.begin()});
  while (listCache_.size() > kMaxListCacheEntries) {
    // The map entry goes first, because the key is read from the list node that the next line
    // destroys.
    listCache_.erase(listLru_.back());
    listLru_.pop_back();
  }
}

void CoverArtCore::StoreListCover(const std::string& cacheKey, const DecodedCover& cover) {
  std::lock_guard lock(mutex_);
  StoreListCoverLocked(cacheKey, cover);
}

size_t CoverArtCore::ListCacheSize() {
  std::lock_guard lock(mutex_);
  return listCache_.size();
}

// Takes the first drawable larger size in the order of kListCoverSizes. The result is false when
// DownscaleDecodedCover refuses that picture, for instance one marked to drop its CPU pixels.
bool CoverArtCore::TryListCoverFromLargerSize(const std::string& key, int size, DecodedCover& out) {
  out = DecodedCover{};
  if (key.empty()) return false;
  size = NormalizeListCoverSize(size);
  DecodedCover larger;
  {
    std::lock_guard lock(mutex_);
    for (const int candidate : kListCoverSizes) {
      if (candidate <= size) continue;
      const auto it = listCache_.find(ListCoverCacheKey(key, candidate));
      if (it != listCache_.end() && Drawable(it->second.cover)) {
        // The copy shares the picture and keeps it alive, so the reduction can run after the lock
        // is released.
        larger = it->second.cover;
        break;
      }
    }
  }
  if (!larger.image) return false;
  return DownscaleDecodedCover(larger, size, out) && Drawable(out);
}

void CoverArtCore::InvalidateListCover(const std::string& key) {
  if (key.empty()) return;
  {
    std::lock_guard lock(mutex_);
    for (auto it = listLru_.begin(); it != listLru_.end();) {
      if (BeginsWithKey(*it, key)) {
        // Erased from the map while the list node still holds the key.
        listCache_.erase(*it);
        it = listLru_.erase(it);
      } else {
        ++it;
      }
    }
    // A key left as settled or in flight could be taken as already handled, so both marks go
    // before the new request, which is made once mutex_ is free.
    settledListKeys_.erase(key);
    inFlightListKeys_.erase(key);
  }
  RerequestListCover(key);
}

void CoverArtCore::AliasListCover(const std::string& fromKey, const std::string& toKey) {
  if (fromKey.empty() || toKey.empty() || fromKey == toKey) return;
  std::lock_guard lock(mutex_);
  for (const int size : kListCoverSizes) {
    const auto from = listCache_.find(ListCoverCacheKey(fromKey, size));
    if (from == listCache_.end() || !Drawable(from->second.cover)) continue;
    const std::string to = ListCoverCacheKey(toKey, size);
    // A picture that toKey already has is kept; only its missing sizes are filled in.
    if (listCache_.count(to)) continue;
    // Storing may evict the very entry this iterator points to, so the cover is copied first.
    const DecodedCover cover = from->second.cover;
    StoreListCoverLocked(to, cover);
  }
  settledListKeys_.erase(toKey);
}

// A true result means only that the task was queued. The outcome arrives with the ready message,
// after which UserCoverError gives the error word, or an empty string on success.
bool CoverArtCore::SetUserCover(const std::string& rowKey, const std::u16string& imagePath,
                                const MessageTargetRef& window, std::string* error) {
  if (error) error->clear();
  if (rowKey.empty() || imagePath.empty()) {
    if (error) *error = "empty";
    return false;
  }
  {
    std::lock_guard lock(mutex_);
    userCoverErrors_.erase(rowKey);
  }
  // Reading, decoding and writing a picture of any size would freeze the window: a pool task does
  // it and announces the outcome with the ready message.
  ++inFlight_;
  // The task holds this reference, so the object outlives it.
  auto self = shared_from_this();
  if (!Submit(kUserCoverTaskName, [self, rowKey, imagePath, window] {
        self->StoreUserCover(rowKey, imagePath, window);
        // The count changes under the mutex, so a thread waiting on inFlightDone_ cannot miss the
        // change between its test and its sleep.
        std::lock_guard lock(self->inFlightMutex_);
        --self->inFlight_;
        self->inFlightDone_.notify_all();
      })) {
    std::lock_guard lock(inFlightMutex_);
    --inFlight_;
    inFlightDone_.notify_all();
    if (error) *error = "write";  // the pool takes no more work: the program is ending
    return false;
  }
  return true;
}

void CoverArtCore::StoreUserCover(const std::string& rowKey, const std::u16string& imagePath,
                                  const MessageTargetRef& window) {
  const std::string subject = "u:" + rowKey;
  // Ends the job both ways: a word records a failure, null a success. The state is written before
  // the message is posted, so the window finds it when the message arrives.
  const auto finish = [&](const char* word) {
    {
      std::lock_guard lock(mutex_);
      if (word) {
        userCoverErrors_[rowKey] = word;
      } else {
        settledListKeys_.erase(subject);
        if (!window.expired()) listResults_[window].insert(subject);
      }
    }
    if (word)
      RuntimeLog::Instance().Printf("CoverArt user cover failed key=%s path=%s error=%s",
                                    rowKey.c_str(), WideToUtf8(imagePath).c_str(), word);
    if (!closed_.load()) PostToWindow(window, WM_APP_LIST_COVER_READY, 0, 0);
  };
  if (closed_.load()) return;
  const std::u16string path = UserCoverPath(rowKey);
  std::string bytes;
  if (!LoadEncodedCoverBytes(imagePath, bytes) || bytes.empty()) return finish("read");
  DecodedCover decoded;
  if (!DecodeCoverImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), decoded,
                        kUserCoverDecodeSide, WideToUtf8(imagePath)) ||
      !Drawable(decoded))
    return finish("decode");
  {
    // Held over creating the folder, writing and deleting, so ClearUserCover cannot remove files
    // halfway through.
    std::lock_guard lock(cache_.cacheFileMutex);
    if (path.empty() || !zfs::CreateDirectories(zfs::ParentPath(path)) ||
        !WriteDdsCacheFiles(path, decoded, -1))
      return finish("write");
    zfs::DeleteFile(path);
  }
  // Runs after the files are written: a lookup that missed them earlier then sees a changed epoch
  // and cannot mark the row as having no cover.
  ForgetUserCoverAbsence(rowKey);
  // Old sizes must go before the new picture is stored below; in the other order this call would
  // remove the new one as well.
  InvalidateListCover(subject);
  DecodedCover stored;
  // Read back from the disk, which proves that the written files can be loaded and gives the
  // picture at the default list size.
  if (!LoadCachedCover(cache_, path, kDefaultListCoverSize, stored) || !Drawable(stored))
    return finish("write");
  BindCatalogAsset(kUserSubjectType, subject, kUserSourceType, rowKey, PathToBytes(imagePath), path,
                   stored, kUserPriority, kUserConfidence, true);
  {
    std::lock_guard lock(mutex_);
    StoreListCoverLocked(ListCoverCacheKey(subject, kDefaultListCoverSize), stored);
  }
  finish(nullptr);
}

std::string CoverArtCore::UserCoverError(const std::string& rowKey) {
  std::lock_guard lock(mutex_);
  const auto it = userCoverErrors_.find(rowKey);
  return it == userCoverErrors_.end() ? std::string() : it->second;
}

bool CoverArtCore::ClearUserCover(const std::string& rowKey) {
  if (rowKey.empty()) return false;
  bool ok = true;
  const std::u16string path = UserCoverPath(rowKey);
  if (!path.empty()) {
    std::lock_guard lock(cache_.cacheFileMutex);
    std::vector<std::u16string> files{path, CoverDdsPath(path)};
    for (const int size : kListCoverSizes) files.push_back(CoverLodDdsPath(path, size));
    for (const std::u16string& file : files) {
      zfs::FileStatus status;
      // A failure is remembered but does not stop the loop, so the remaining files are still
      // deleted. A file that does not exist is no failure.
      if (!zfs::GetStatus(file, &status))
        ok = false;
      else if (status.exists && !zfs::DeleteFile(file))
        ok = false;
    }
  }
  ForgetUserCoverAbsence(rowKey);
  const std::string subject = "u:" + rowKey;
  if (catalog_.ForgetSubject(kUserSubjectType, subject)) {
    std::lock_guard lock(catalog_.Mutex());
    catalog_.Exec(kDeleteOrphanAssets);
  }
  catalog_.ForgetAsset(kUserSourceType, rowKey);
  InvalidateListCover(subject);
  return ok;
}

// Call after each change to a row's cover files. The epoch is shared by all rows, so a change to
// one row also stops lookups under way for others from recording an absence; they merely look
// again later.
void CoverArtCore::ForgetUserCoverAbsence(const std::string& rowKey) {
  std::lock_guard lock(mutex_);
  ++userCoverEpoch_;
  userCoverAbsent_.erase(rowKey);
}

// True means that the cover is now in listCache_ at the normalized size, either found there or
// just loaded from disk.
bool CoverArtCore::LoadUserListCover(const std::string& rowKey, int size) {
  if (rowKey.empty()) return false;
  size = NormalizeListCoverSize(size);
  uint64_t epoch = 0;
  {
    // Most rows have no picture of the user's: answered before any key is built.
    std::lock_guard lock(mutex_);
    if (userCoverAbsent_.count(rowKey)) return false;
    epoch = userCoverEpoch_;
  }
  const std::string subject = "u:" + rowKey;
  const std::string cacheKey = ListCoverCacheKey(subject, size);
  {
    std::lock_guard lock(mutex_);
    if (listCache_.count(cacheKey)) return true;
  }
  DecodedCover cover;
  const std::u16string path = UserCoverPath(rowKey);
  if (path.empty() || !LoadCachedCover(cache_, path, size, cover) || !Drawable(cover)) {
    // A failed load alone does not prove absence, so the row is remembered as having no cover only
    // when HasUserCover says so too.
    if (!HasUserCover(rowKey)) {
      std::lock_guard lock(mutex_);
      // If the lookup began at epoch 7 and a cover was set meanwhile, the epoch is now 8 and the
      // outdated answer is not recorded.
      if (epoch == userCoverEpoch_) userCoverAbsent_.insert(rowKey);
    }
    return false;
  }
  std::lock_guard lock(mutex_);
  StoreListCoverLocked(cacheKey, cover);
  settledListKeys_.erase(subject);
  return true;
}
