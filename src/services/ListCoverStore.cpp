// The music-store lookup of list covers: one search gives up to 20 artworks; the first that can be
// had becomes the row's picture. Artworks are kept in the URL entries of the disk cache and,
// decoded, in a small in-memory cache by address and size, so rows that share an artwork cost at
// most one download per artwork and size. A forced request steps through the artworks by its
// preferred index.

#include <algorithm>

#include "foundation/RuntimeLog.h"
#include "lib/text/Utf.h"
#include "platform/fs/FileSystem.h"
#include "services/CoverArtService.h"
#include "services/CoverDownload.h"

namespace {

bool Drawable(const DecodedCover& cover) { return cover.image && cover.image->IsDrawable(); }

std::string NetKey(const std::string& address, int size) {
  return address + "#L" + std::to_string(NormalizeListCoverSize(size));
}

// The cached encoded bytes of an artwork: the JPEG sibling of its URL entry, else the legacy file.
bool LoadListCoverCacheBytes(const std::string& address, std::string& bytes) {
  bytes.clear();
  if (address.empty()) return false;
  const std::u16string path = UrlCachePath(address);
  if (path.empty()) return false;
  // An empty file counts as a miss, so an empty JPEG sibling still lets the legacy file be tried.
  return (LoadEncodedCoverBytes(CoverJpegPath(path), bytes) && !bytes.empty()) ||
         (LoadEncodedCoverBytes(path, bytes) && !bytes.empty());
}

}  // namespace

// The caller holds mutex_. Recency is kept per address and not per size, so using one size keeps
// the other sizes of that artwork as well.
void CoverArtCore::TouchNetListCoverLocked(const std::string& address) {
  if (const auto it = netLruPos_.find(address); it != netLruPos_.end()) {
    // splice moves the node without invalidating iterators, so the position stored in netLruPos_
    // stays right.
    netLru_.splice(netLru_.begin(), netLru_, it->second);
  } else {
    netLru_.push_front(address);
    netLruPos_.emplace(address, netLru_.begin());
  }
  while (netLru_.size() > kMaxNetListAddresses) {
    // This refers to the string inside the last node, so pop_back has to come after the erasures
    // that use it.
    const std::string& last = netLru_.back();
    for (const int size : kListCoverSizes) netListCache_.erase(NetKey(last, size));
    netLruPos_.erase(last);
    netLru_.pop_back();
  }
}

void CoverArtCore::StoreNetListCover(const std::string& address, int size,
                                     const DecodedCover& cover) {
  if (address.empty() || !Drawable(cover)) return;
  std::lock_guard lock(mutex_);
  netListCache_[NetKey(address, size)] = cover;
  TouchNetListCoverLocked(address);
}

bool CoverArtCore::HasNetListCover(const std::string& address, int size) {
  std::lock_guard lock(mutex_);
  return netListCache_.count(NetKey(address, size)) > 0;
}

// Looks in memory first, then on disk, and keeps a disk hit in memory for the next row. The result
// speaks for the picture only: bytes may come back empty although the method returns true.
bool CoverArtCore::FindOrLoadNetListCover(const std::string& address, int size, DecodedCover& out,
                                          std::string* bytes) {
  out = DecodedCover{};
  if (bytes) bytes->clear();
  if (address.empty()) return false;
  size = NormalizeListCoverSize(size);
  const std::string key = NetKey(address, size);
  bool hit = false;
  {
    std::lock_guard lock(mutex_);
    const auto it = netListCache_.find(key);
    if (it != netListCache_.end()) {
      // An entry that cannot be drawn is removed and treated as a miss, so the disk copy gets its
      // chance.
      if (Drawable(it->second)) {
        out = it->second;
        TouchNetListCoverLocked(address);
        hit = true;
      } else {
        netListCache_.erase(it);
      }
    }
  }
  if (!hit) {
    // Loading and decoding run without mutex_. If another thread stores the same key meanwhile,
    // the assignment below just replaces its entry.
    if (!LoadCachedCover(cache_, UrlCachePath(address), size, out) || !Drawable(out)) {
      out = DecodedCover{};
      return false;
    }
    std::lock_guard lock(mutex_);
    netListCache_[key] = out;
    TouchNetListCoverLocked(address);
  }
  if (bytes) LoadListCoverCacheBytes(address, *bytes);
  return true;
}

// Walks the artworks of one search reply from a start position, wrapping round, until one can be
// drawn. An unforced request tries memory and disk, then scaling down a larger copy, then
// LoadOrFetchArtwork; a forced one goes straight to the last step. On success chosenIndex is the
// position in the list without duplicates, not in the raw reply.
bool CoverArtCore::FetchListCoverFromStore(ListTask& task, const std::string& searchUrl,
                                           DecodedCover& out, std::string& bytes,
                                           int& chosenIndex) {
  out = DecodedCover{};
  bytes.clear();
  chosenIndex = -1;
  task.sourcePath.clear();
  task.sourceAddress.clear();
  std::string reply;
  const bool replied = task.force ? HttpGet(searchUrl, reply, CoverFetch::Text, task.transfers)
                                  : GetSearchReply(searchUrl, reply, task.transfers);
  if (!replied) return false;
  std::vector<std::string> found;
  ExtractArtworkUrls(reply, found);
  std::vector<std::string> addresses;
  for (const std::string& raw : found) {
    // Duplicates are judged after upscaling, since different raw addresses can become the same
    // one. Left in, they would make a step of the preferred index land on the same picture.
    std::string address = UpscaleArtworkUrl(raw);
    if (address.empty() ||
        std::find(addresses.begin(), addresses.end(), address) != addresses.end())
      continue;
    addresses.push_back(std::move(address));
  }
  if (addresses.empty()) return false;
  const int n = static_cast<int>(addresses.size());
  // In C++ the remainder keeps the sign of the index, so n is added before the second one. With
  // five artworks, index 12 starts at 2 and index -1 at 4.
  const int start = task.force ? (n + task.preferredIndex % n) % n : 0;
  for (int j = 0; j < n; ++j) {
    if (closed_.load()) return false;
    const int i = (start + j) % n;
    const std::string& address = addresses[i];
    const std::u16string urlPath = UrlCachePath(address);
    if (!task.force) {
      if (FindOrLoadNetListCover(address, task.size, out, &bytes)) {
        task.sourcePath = urlPath;
        task.sourceAddress = address;
        chosenIndex = i;
        return true;
      }
      for (const int larger : kListCoverSizes) {
        // For size 128 this tries 256 and then 512. The scaled picture is stored under its own
        // size, so the next row finds it directly.
        if (larger <= task.size) continue;
        DecodedCover scratch;
        if (!FindOrLoadNetListCover(address, larger, scratch, nullptr)) continue;
        if (!DownscaleDecodedCover(scratch, task.size, out) || !Drawable(out)) continue;
        StoreNetListCover(address, task.size, out);
        LoadListCoverCacheBytes(address, bytes);
        task.sourcePath = urlPath;
        task.sourceAddress = address;
        chosenIndex = i;
        return true;
      }
    }
    std::string artwork;
    DecodedCover decoded;
    if (!LoadOrFetchArtwork(address, urlPath, !task.force, kMainDecodeSize, decoded, artwork,
                            task.transfers))
      continue;
    bool ok = false;
    bool written = false;
    {
      std::lock_guard lock(cache_.cacheFileMutex);
      written = !urlPath.empty() && zfs::CreateDirectories(zfs::ParentPath(urlPath)) &&
                WriteCoverCacheFile(cache_, urlPath, decoded, task.size);
      // The plain file at urlPath is deleted only after the write has succeeded, so a failed write
      // leaves it in place. The reload below uses urlPath as the name of the cache entry.
      if (written && zfs::IsRegularFile(urlPath)) zfs::DeleteFile(urlPath);
    }
    if (written) {
      if (!LoadCachedCover(cache_, urlPath, task.size, out) || !Drawable(out)) continue;
      task.sourcePath = urlPath;
      ok = true;
    } else {
      // Without a cache file the picture is decoded from the bytes in memory. task.sourcePath then
      // stays empty, and only the address names the source.
      ok = DecodeCoverImage(reinterpret_cast<const uint8_t*>(artwork.data()), artwork.size(), out,
                            task.size, address) &&
           Drawable(out);
    }
    if (!ok) continue;
    StoreNetListCover(address, task.size, out);
    bytes = std::move(artwork);
    task.sourceAddress = address;
    chosenIndex = i;
    return true;
  }
  // A failed attempt may have left something in out, so it is reset before reporting that no
  // artwork could be had.
  out = DecodedCover{};
  return false;
}
