// The music-store stages of the main cover: an album search shows the first usable picture; an
// artist search stores up to eight pictures as the artist's numbered pictures, shows the first at
// once and finally the preferred one. Every address is fetched at most once per search, and a
// picture already cached or stored costs no download.

#include <set>

#include "foundation/RuntimeLog.h"
#include "lib/text/Utf.h"
#include "platform/fs/FileSystem.h"
#include "services/CoverArtService.h"
#include "services/CoverDownload.h"
#include "services/MusicStoreSearch.h"

namespace {

// Turns a store search reply into shown cover pictures. Addresses are taken in reply order,
// enlarged, then read from the cover cache or downloaded. An album search, or any search that
// cycles, publishes the first picture it gets; a plain artist search copies pictures into the
// artist's folder and shows them from there. Staleness is tested again after slow steps, since the
// task may go stale while a request runs.
constexpr int kStoreSourceType = 3;
constexpr int kAlbumStorePriority = 500, kAlbumStoreConfidence = 85;
constexpr int kArtistStorePriority = 450, kArtistStoreConfidence = 70;

}  // namespace

bool CoverArtCore::SearchMusicStore(const Task& task, const ListCoverQuery& query,
                                    bool artistStage) {
  if (IsStale(task) || !networkEnabled_.load()) return false;
  const std::string& term = artistStage ? task.artist8 : task.album8;
  if (term.empty()) return false;
  std::string base;
  {
    // The base address is copied out so that this lock is not held through the request below.
    std::lock_guard lock(mutex_);
    base = musicStoreBase_;
  }
  if (base.empty()) return false;  // the store is off
  RuntimeLog::Instance().Printf("CoverArt main network gen=%llu stage=%s term=%s",
                                static_cast<unsigned long long>(task.generation),
                                artistStage ? "artist" : "album", term.c_str());
  std::string reply;
  if (!GetSearchReply(MusicStoreAlbumSearchUrl(base, term), reply, task.transfers) || IsStale(task))
    return false;
  std::vector<std::string> addresses;
  ExtractArtworkUrls(reply, addresses);

  const std::u16string& s = task.currentSource;
  // Puts the address after the shown picture first. With A B C D and B shown, k is 1 and the order
  // becomes C D A B, so repeated cycling wraps round the list.
  if (task.cycle && !s.empty()) {
    for (size_t k = 0; k < addresses.size(); ++k) {
      if (UrlCachePath(UpscaleArtworkUrl(addresses[k])) == s) {
        std::rotate(addresses.begin(), addresses.begin() + static_cast<ptrdiff_t>(k + 1),
                    addresses.end());
        break;
      }
    }
  }

  const std::string subjectKey = ListCoverSubjectKey(query);
  const int subjectType = artistStage ? 2 : 1;
  const std::string artistKey = CoverCacheKey(task.artist8);
  int stored = 0;
  // Holds enlarged addresses, so two that enlarge to the same one count once.
  std::set<std::string> tried;
  for (const std::string& address : addresses) {
    if (IsStale(task) || !networkEnabled_.load()) break;
    const std::string url = UpscaleArtworkUrl(address);
    if (url.empty() || !tried.insert(url).second) continue;
    const std::u16string path = UrlCachePath(url);
    if (task.cycle && path == s) continue;

    DecodedCover picture;
    bool inCache = LoadCachedCover(cache_, path, kMainDecodeSize, picture);
    if (!inCache) {
      std::string bytes;
      if (!LoadOrFetchArtwork(url, path, true, kMainDecodeSize, picture, bytes, task.transfers) ||
          IsStale(task))
        continue;
      // The lock ends with this block, before the same mutex is taken again for the copy. If the
      // write fails, the picture can still be shown, but without a cache path it is neither bound
      // nor copied.
      std::lock_guard lock(cache_.cacheFileMutex);
      inCache = WriteCoverCacheFile(cache_, path, picture, 0);
    }
    if (IsStale(task)) return false;
    if (inCache)
      BindCatalogAsset(subjectType, subjectKey, kStoreSourceType, url, url, path, picture,
                       artistStage ? kArtistStorePriority : kAlbumStorePriority,
                       artistStage ? kArtistStoreConfidence : kAlbumStoreConfidence, false);
    if (task.cycle || !artistStage)
      return PublishMain(task, picture, inCache ? path : std::u16string(), false, artistStage);

    bool copied = false;
    if (inCache && !artistKey.empty()) {
      const std::u16string dir = CoverCacheDir();
      if (!dir.empty()) {
        const std::u16string folder = zfs::JoinPath(dir, Utf8ToWide(artistKey));
        // File names count from 0: the first picture becomes 0.img. stored rises only after a
        // successful copy, so the numbers have no gaps.
        const std::u16string target =
            zfs::JoinPath(folder, Utf8ToWide(std::to_string(stored) + ".img"));
        std::lock_guard lock(cache_.cacheFileMutex);
        zfs::CreateDirectories(folder);
        // The cached entry may be in either form; the one matching the current setting is tried
        // first, the other is the fallback.
        if (cache_.diskCacheFormat.load() == 1)
          copied = CopyJpegCacheEntry(path, target) || CopyDdsCacheEntry(path, target, 0);
        else
          copied = CopyDdsCacheEntry(path, target, 0) || CopyJpegCacheEntry(path, target);
      }
    }
    // Without a copy there is no numbered picture to show: the very first is published directly,
    // while a later failure ends the loop and keeps those already stored.
    if (!copied) {
      if (stored == 0)
        return PublishMain(task, picture, inCache ? path : std::u16string(), false, artistStage);
      break;
    }
    ++stored;
    if (stored == 1) ShowNumberedArtistImage(task, 1);
    if (stored == kMaxStoredArtistPictures) return ShowNumberedArtistImage(task, stored);
  }
  return stored >= 1 && ShowNumberedArtistImage(task, stored);
}
