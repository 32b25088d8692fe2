// The list-cover lookup task and its sources, in order: the catalogue's remembered choice, the
// folders of the row's tracks, the list cache files, the artist's cached pictures and the music
// store. What it finds is written to the list cache files, recorded in the catalogue, stored in
// memory and announced to the window. Also the synchronous loads the request path uses.

#include <vector>

#include "foundation/PathText.h"
#include "foundation/RuntimeLog.h"
#include "foundation/UiStall.h"
#include "lib/text/Utf.h"
#include "media/LocalPaths.h"
#include "metadata/ArtistList.h"
#include "platform/fs/FileSystem.h"
#include "services/CoverArtService.h"
#include "services/CoverDownload.h"
#include "services/MusicStoreSearch.h"

namespace {

constexpr uint32_t kLoadListStallMs = 15;
constexpr uint32_t kLoadSyncStallMs = 40;
constexpr size_t kMaxArtistHints = 24;
constexpr size_t kMaxOtherHints = 12;
// Counts distinct remote folders, not tracks: several rows' tracks in one remote folder use up a
// single unit of this budget.
constexpr int kMaxRemoteFolders = 3;
constexpr int kBc7Format = 2;
constexpr int kLocalFileSource = 2, kDownloadSource = 3, kListSource = 4;
constexpr int kUserSource = 0;
// Each catalogue binding is recorded with a priority and a confidence. Priority falls as the
// evidence gets less direct: 900 for a picture tied to one track's path, 850 for a local picture
// of an album, folder or automatic row, 700 for an artist row's local picture, 500 for a store
// download and 400 for a picture read back from the list cache files. A new source needs a place
// in this order.
constexpr int kFolderPriority = 850, kFolderConfidence = 95;
constexpr int kArtistFolderPriority = 700, kArtistFolderConfidence = 75;
constexpr int kTrackPriority = 900, kTrackConfidence = 100;
constexpr int kListPriority = 400, kListConfidence = 60;
constexpr int kStorePriority = 500, kStoreConfidence = 85;

// A cover can lack an image or hold one that cannot be drawn. Both count as a miss, so the lookup
// goes on to its next source instead of delivering an empty picture.
bool Drawable(const DecodedCover& cover) { return cover.image && cover.image->IsDrawable(); }

// An unknown kind number becomes Auto instead of failing. Auto rows are told apart later, by the
// key's prefix in KeySubjectType and by whether they name an album in RunListCoverSources.
ListCoverKind KindOf(const ListCoverQuery& query) {
  switch (query.kind) {
    case 0:
      return ListCoverKind::Artist;
    case 1:
      return ListCoverKind::Album;
    case 2:
      return ListCoverKind::Folder;
    default:
      return ListCoverKind::Auto;
  }
}

// The catalogue's subject numbers are not the query's kind numbers: an artist is 0 in a query but
// 2 here, an album 1 in both, a folder 2 in a query but 3 here. An Auto row takes its type from
// the key, so a key starting with "al2:" gives 1; a key with none of the three prefixes gives 0.
int KeySubjectType(const ListCoverQuery& query, const std::string& key) {
  switch (KindOf(query)) {
    case ListCoverKind::Artist:
      return 2;
    case ListCoverKind::Album:
      return 1;
    case ListCoverKind::Folder:
      return 3;
    default:
      if (key.rfind("al2:", 0) == 0) return 1;
      if (key.rfind("a2:", 0) == 0) return 2;
      if (key.rfind("f:", 0) == 0) return 3;
      return 0;
  }
}

struct Subject {
  int type = 0;
  std::string key;
};

// What a row's answer is kept under in the catalogue: the subject it asks for. A list's row (one
// with a key of its own) asks for its first track's subject like any row of that subject and has
// no catalogue subject of its own: its tracks change, and a picture kept under the list would be
// handed on to the next first track's album and folder rows.
Subject RowSubject(const ListCoverQuery& query, const std::string& key) {
  return {KeySubjectType(query, key), key};
}

// The dot must come after the last slash, so a dot in a parent folder does not count: in
// "/m/Vol.1/Disc" the dot is at 6 and the last slash at 8, which gives false, while
// "/m/Vol.1/a.mp3" gives true. Callers use this to decide whether a hint names a track that can be
// bound by its own path.
bool HasExtension(std::u16string_view path) {
  const size_t slash = path.rfind(u'/');
  const size_t dot = path.find_last_of(u'.');
  return dot != std::u16string_view::npos && (slash == std::u16string_view::npos || dot > slash);
}

// Normalised, so that two spellings of one folder, such as "/m/a/../b" and "/m/b", do not count as
// two folders in the tried list.
std::u16string FolderOf(std::u16string_view path) {
  return LexicallyNormalPath(zfs::ParentPath(path));
}

// The folder probed for a folder row: the path itself when it names a folder, else its parent.
std::u16string RowFolder(std::u16string_view samplePath) { return CoverEvidenceFolder(samplePath); }

}  // namespace

// The subject is worked out through RowSubject, the same way RunListCoverSources does before it
// asks the catalogue. The two must stay in step, or a binding written here would not be found by
// the next lookup of the row.
void CoverArtCore::BindListSubjects(const ListTask& task, int sourceType,
                                    const std::string& sourceKey, const std::string& sourceUri,
                                    const std::u16string& cachePath, const DecodedCover& cover,
                                    int priority, int confidence) {
  const Subject row = RowSubject(task.query, task.key);
  BindCatalogAsset(row.type, row.key, sourceType, sourceKey, sourceUri, cachePath, cover, priority,
                   confidence, false);
}

void CoverArtCore::BindListLocal(const ListTask& task, const std::u16string& path,
                                 const DecodedCover& cover) {
  const bool artist = KindOf(task.query) == ListCoverKind::Artist;
  const Subject row = RowSubject(task.query, task.key);
  const int priority = artist ? kArtistFolderPriority : kFolderPriority;
  const int confidence = artist ? kArtistFolderConfidence : kFolderConfidence;
  BindLocalFile(row.type, row.key, path, cover, priority, confidence);
}

// Runs one lookup from start to end. The task is taken by value because the sources write to it as
// they go: the path of the picture they chose is kept in the task for DeliverListCover.
void CoverArtCore::RunListCoverLookup(ListTask task) {
  // Ends the task on every way out, the early returns included. The locks below are declared after
  // the guard and so are released before its destructor runs, which means ListTaskEnd is called
  // without mutex_ held by this method.
  struct Guard {
    CoverArtCore* core;
    const ListTask& task;
    ~Guard() { core->ListTaskEnd(task); }
  } guard{this, task};
  if (closed_.load()) return;
  MaintainOnce();
  {
    std::lock_guard lock(mutex_);
    if (!IsListRequestCurrentLocked(task)) return;
  }
  if (RunListCoverSources(task)) return;
  std::lock_guard lock(mutex_);
  if (!IsListRequestCurrentLocked(task)) return;
  // Reached only when no source delivered and the request is still current. The key is marked as
  // settled and the request is remembered with its window, message and size; a later delivery for
  // the key clears the mark again in FinishListDeliveryLocked.
  settledListKeys_.insert(task.key);
  RememberListRequestLocked(task.window, task.message, task.query, task.size, task.key);
}

// Tries the sources one after another and stops at the first that delivers. A forced task takes
// the short way: it skips the catalogue, the memory and file caches and the artist's cached
// pictures, cycles through the track folders and then goes to the store. True means the source's
// delivery branch was taken, even if the request was replaced during delivery; the store branches
// return the delivery's own result.
bool CoverArtCore::RunListCoverSources(ListTask& task) {
  const ListCoverQuery& q = task.query;
  const ListCoverKind kind = KindOf(q);
  const CoverIdentityTarget target = CoverIdentityTarget::FromQuery(q.kind, q.artist, q.album);
  const Subject row = RowSubject(q, task.key);
  const std::string cacheKey = ListCoverCacheKey(task.key, task.size);
  const bool hasAlbum = !q.album.empty();

  std::vector<std::u16string> hints;
  if (!q.samplePath.empty()) hints.push_back(q.samplePath);
  if (kind == ListCoverKind::Artist) {
    for (const std::u16string& p : q.samplePaths)
      if (!p.empty()) hints.push_back(p);
    // Paths that show evidence of the artist replace the whole hint list, but only if there is at
    // least one. Without that test an artist whose folders do not carry the name would lose every
    // hint.
    std::vector<std::u16string> evidence;
    for (const std::u16string& h : hints)
      if (PathHasArtistEvidence(h, q.artist)) evidence.push_back(h);
    if (!evidence.empty()) hints = std::move(evidence);
  }

  DecodedCover found;
  std::u16string chosen;
  if (task.force) {
    const int n = static_cast<int>(hints.size());
    for (int j = 0; j < n; ++j) {
      // Starts at the preferred index and wraps round, so each hint is tried once. The inner steps
      // make a negative index usable: with n = 3 and index -1, -1 % 3 is -1, adding 3 gives 2, and
      // the order is 2, 0, 1. The loop does not run when n is 0, so there is no division by zero.
      const int h = ((n + task.preferredIndex % n) % n + j) % n;
      int candidates = 0;
      if (!ProbeFolderCover(hints[h], task.size, found, "list_cycle", &chosen, task.preferredIndex,
                            &candidates, &target, u""))
        continue;
      BindListLocal(task, chosen, found);
      // The track itself is bound as well, under type 0 and its path key, at the higher track
      // priority. A hint that names a folder is skipped, as it has no track to bind.
      if (HasExtension(hints[h]))
        BindLocalFile(0, CatalogPathKey(hints[h]), chosen, found, kTrackPriority, kTrackConfidence);
      RuntimeLog::Instance().Printf(
          "CoverArt cycle selected local key=%s source=%s candidates=%d hint=%d/%d",
          task.key.c_str(), WideToUtf8(chosen).c_str(), candidates, h, n);
      task.sourcePath = chosen;
      DeliverListCover(task, found, nullptr, -1, "folder");
      return true;
    }
    RuntimeLog::Instance().Printf("CoverArt cycle local miss key=%s; falling back to network",
                                  task.key.c_str());
  } else {
    CoverCatalogRow catalogRow;
    // First pass over the catalogue: only a user's choice or a local file may come before the
    // folder probe. Bindings from a download or a list file wait for the second pass below, so
    // that a picture lying beside the tracks wins over them.
    if (TryCatalogBinding(row.type, row.key, task.size, found, &catalogRow, &target) &&
        (catalogRow.sourceType == kUserSource || catalogRow.sourceType == kLocalFileSource)) {
      DeliverListCover(task, found, nullptr, -1, "catalogue");
      return true;
    }
    // The folders of the row's tracks, each once; remote folders count against a budget.
    const size_t limit = kind == ListCoverKind::Artist ? kMaxArtistHints : kMaxOtherHints;
    std::vector<std::string> tried;
    int remote = 0;
    // The limit counts hints looked at, repeats included, while a repeated folder costs neither a
    // probe nor remote budget because it is skipped before the budget is counted. The fourth
    // distinct remote folder ends the loop.
    for (size_t i = 0; i < hints.size() && i < limit; ++i) {
      const std::u16string folder = FolderOf(hints[i]);
      const std::string folderKey = CatalogPathKey(folder);
      if (std::find(tried.begin(), tried.end(), folderKey) != tried.end()) continue;
      if (MediaSource::IsRemotePath(hints[i]) && ++remote > kMaxRemoteFolders) break;
      tried.push_back(folderKey);
      if (!ProbeFolderCover(hints[i], task.size, found,
                            kind == ListCoverKind::Artist ? "list_artist" : nullptr, &chosen, 0,
                            nullptr, &target, u""))
        continue;
      BindListLocal(task, chosen, found);
      if (HasExtension(hints[i]))
        BindLocalFile(0, CatalogPathKey(hints[i]), chosen, found, kTrackPriority, kTrackConfidence);
      if (kind == ListCoverKind::Artist)
        RuntimeLog::Instance().Printf(
            "CoverArt artist local selected key=%s hintIndex=%zu triedDirs=%zu path=%s",
            task.key.c_str(), i, tried.size(), WideToUtf8(chosen).c_str());
      // A source path tells DeliverListCover to copy this picture into the list cache files.
      // Without it the picture would be kept in memory only.
      task.sourcePath = chosen;
      DeliverListCover(task, found, nullptr, -1, "folder");
      return true;
    }
    // Second pass, now that the folders gave nothing: a binding from any source type will do.
    if (TryCatalogBinding(row.type, row.key, task.size, found, nullptr, &target)) {
      DeliverListCover(task, found, nullptr, -1, "catalogue");
      return true;
    }
    {
      std::lock_guard lock(mutex_);
      const auto it = listCache_.find(cacheKey);
      if (it != listCache_.end() && Drawable(it->second.cover))
        found = it->second.cover;
      else
        found = DecodedCover{};
    }
    if (Drawable(found)) {
      DeliverListCover(task, found, nullptr, -1, "list file");
      return true;
    }
    if (LoadListCacheFile(task.key, task.size, found)) {
      // Gives a picture known only from its cache file a catalogue binding too, at the lowest
      // priority used here, 400.
      BindListSubjects(task, kListSource, "list:" + task.key, "", ListCoverDiskPath(task.key),
                       found, kListPriority, kListConfidence);
      DeliverListCover(task, found, nullptr, -1, "list file");
      return true;
    }
    if (TryListCoverFromLargerSize(task.key, task.size, found)) {
      DeliverListCover(task, found, nullptr, -1, "list file");
      return true;
    }
    // For a remote sample the synchronous load is passed over and the artist's cached picture is
    // asked directly, whatever the row's kind.
    const bool remoteSample = !q.samplePath.empty() && MediaSource::IsRemotePath(q.samplePath);
    if (!remoteSample && TryLoadListCoverSync(q, task.key, task.size, found)) {
      DeliverListCover(task, found, nullptr, -1, "list file");
      return true;
    }
    if (remoteSample && !q.artist.empty() && TryArtistListCover(q.artist, task.size, found)) {
      DeliverListCover(task, found, nullptr, -1, "artist cache");
      return true;
    }
    // A folder row accepts a picture from its own folder without a name check and then falls back
    // to the artist. A row with an album accepts the sample's folder only if the folder's name
    // matches the album, so that a folder of mixed tracks does not lend its picture to each album
    // in it.
    if (kind == ListCoverKind::Folder) {
      if (ProbeFolderCover(RowFolder(q.samplePath), task.size, found, nullptr, nullptr, 0, nullptr,
                           &target, u"")) {
        DeliverListCover(task, found, nullptr, -1, "folder");
        return true;
      }
      if (!q.artist.empty() && TryArtistListCover(q.artist, task.size, found)) {
        DeliverListCover(task, found, nullptr, -1, "artist cache");
        return true;
      }
    } else if ((kind == ListCoverKind::Album || (kind == ListCoverKind::Auto && hasAlbum)) &&
               !q.samplePath.empty() &&
               FolderNameMatchesCoverName(FolderOf(q.samplePath), q.album) &&
               ProbeFolderCover(q.samplePath, task.size, found, nullptr, nullptr, 0, nullptr,
                                &target, u"")) {
      DeliverListCover(task, found, nullptr, -1, "folder");
      return true;
    }
  }

  // The music store, only with the network on.
  if (!networkEnabled_.load()) return false;
  const std::string artist8 = WideToUtf8(q.artist);
  const std::string album8 = WideToUtf8(q.album);
  // The album comes first in the search term, then the artist if there is one. A folder row
  // searches by album and, if that fails, by artist; an album row never falls back to an artist
  // search, which could return a different album's picture.
  const std::string albumTerm = artist8.empty() ? album8 : album8 + " " + artist8;
  if (kind == ListCoverKind::Folder) {
    if (hasAlbum && ListStoreSearch(task, albumTerm, false)) return true;
    return !artist8.empty() && ListStoreSearch(task, artist8, true);
  }
  if (kind == ListCoverKind::Album || (kind == ListCoverKind::Auto && hasAlbum))
    return hasAlbum && ListStoreSearch(task, albumTerm, false);
  if (!task.force && TryArtistListCover(q.artist, task.size, found)) {
    DeliverListCover(task, found, nullptr, -1, "artist cache");
    return true;
  }
  return !artist8.empty() && ListStoreSearch(task, artist8, true);
}

// Searches the store for one term and delivers the result. The base address is copied under the
// lock and the lock released before the fetch, so the network wait does not block other users of
// mutex_.
bool CoverArtCore::ListStoreSearch(ListTask& task, const std::string& term, bool seedArtist) {
  std::string base;
  {
    std::lock_guard lock(mutex_);
    base = musicStoreBase_;
  }
  if (base.empty() || term.empty()) return false;
  DecodedCover found;
  std::string bytes;
  int chosen = -1;
  if (!FetchListCoverFromStore(task, MusicStoreAlbumSearchUrl(base, term), found, bytes, chosen))
    return false;
  // Empty bytes become a null pointer because DeliverListCover takes a non-null pointer as a sign
  // that there is something to write to disk.
  const std::string* delivered = bytes.empty() ? nullptr : &bytes;
  const bool ok = DeliverListCover(task, found, delivered, chosen, "store");
  // An artist search can also fill the artist's own picture cache. This runs even when the
  // delivery failed, since SeedArtistCoverCache checks for itself whether the request is still
  // current.
  if (seedArtist) SeedArtistCoverCache(task, WideToUtf8(task.query.artist), bytes);
  return ok;
}

// The caller must hold mutex_. All the bookkeeping of a delivery changes in this one step, so
// nobody can see a stored cover whose key still counts as settled or pending. A window that is
// gone gets no result entry, but the cover is stored all the same.
void CoverArtCore::FinishListDeliveryLocked(const ListTask& task, const std::string& cacheKey,
                                            const DecodedCover& cover, const char* source) {
  StoreListCoverLocked(cacheKey, cover);
  settledListKeys_.erase(task.key);
  pendingListRequests_.erase(task.key);
  if (!task.window.expired()) listResults_[task.window].insert(task.key);
  listSources_[task.key] = source;
}

// Publishes a found picture in three stages: write the cache files, bind the catalogue, then store
// in memory and post. The request's currency is checked before each stage, because a newer request
// may replace this one during the slow disk work; a replaced request returns false and is not
// announced.
bool CoverArtCore::DeliverListCover(ListTask& task, DecodedCover cover, const std::string* bytes,
                                    int chosenIndex, const char* source) {
  if (!Drawable(cover)) return false;
  const std::string cacheKey = ListCoverCacheKey(task.key, task.size);
  PixelImagePtr replaced;
  // Disk work is only for pictures with a source path, downloaded bytes or a chosen index. Hits
  // from the catalogue, the memory cache or the list files carry none of these and go straight to
  // publishing.
  if (!task.sourcePath.empty() || bytes || chosenIndex >= 0) {
    std::unique_lock lock(mutex_);
    if (!IsListRequestCurrentLocked(task)) return false;
    // The file lock is taken while mutex_ is still held, so the request cannot be replaced between
    // the check and the start of the file work. mutex_ is then released to keep it free during
    // disk access. The order is mutex_ first, file lock second; it is taken again only after this
    // block has let the file lock go, and reversing that could deadlock.
    std::lock_guard fileLock(cache_.cacheFileMutex);
    lock.unlock();
    const std::u16string path = ListCoverDiskPath(task.key);
    bool written = false;
    if (!path.empty() && !task.sourcePath.empty()) {
      // The configured format decides which copy is tried first; the other is the fallback. Format
      // 1 puts JPEG first, any other value DDS.
      if (cache_.diskCacheFormat.load() == 1)
        written = CopyJpegCacheEntry(task.sourcePath, path) ||
                  CopyDdsCacheEntry(task.sourcePath, path, task.size);
      else
        written = CopyDdsCacheEntry(task.sourcePath, path, task.size) ||
                  CopyJpegCacheEntry(task.sourcePath, path);
    }
    // Only when no copy could be made are the downloaded bytes decoded and written anew.
    if (!path.empty() && !written && bytes && !bytes->empty()) {
      DecodedCover full;
      written = DecodeCoverImage(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size(),
                                 full, kMainDecodeSize, task.sourceAddress) &&
                zfs::CreateDirectories(zfs::ParentPath(path)) &&
                WriteCoverCacheFile(cache_, path, full, task.size);
    }
    if (written) {
      // The old-style file at the bare path goes once a new entry is written. LoadListCoverDds
      // turns a DDS down when a newer file exists at that path, so leaving it could hide the new
      // entry.
      if (zfs::IsRegularFile(path)) zfs::DeleteFile(path);
      DecodedCover reloaded;
      if (LoadCachedCover(cache_, path, task.size, reloaded, true) && Drawable(reloaded)) {
        // The picture as read back from the cache takes over from the one found. The old image is
        // remembered so that the network cache entries sharing it can be switched to the new one
        // below and do not keep it alive.
        replaced = cover.image;
        cover = reloaded;
      }
    }
    if (chosenIndex >= 0) WriteListPreferredIndex(task.key, chosenIndex);
  }
  {
    std::lock_guard lock(mutex_);
    if (!IsListRequestCurrentLocked(task)) return false;
  }
  // Only a picture with a source address is bound here as a download; folder finds were already
  // bound by BindListLocal before they were delivered.
  if (!task.sourceAddress.empty())
    BindListSubjects(task, kDownloadSource, task.sourceAddress, task.sourceAddress,
                     task.sourcePath.empty() ? ListCoverDiskPath(task.key) : task.sourcePath, cover,
                     kStorePriority, kStoreConfidence);
  {
    std::lock_guard lock(mutex_);
    if (!IsListRequestCurrentLocked(task)) return false;
    if (replaced)
      for (auto& [netKey, entry] : netListCache_)
        if (entry.image == replaced) entry = cover;
    FinishListDeliveryLocked(task, cacheKey, cover, source);
  }
  // Posted after the lock is released. The message carries no key, so the result set must be
  // filled before it goes out.
  if (!closed_.load()) PostToWindow(task.window, task.message, 0, 0);
  return true;
}

// Stores a store picture as the artist's first cached image, which TryArtistListCover can then
// load as index 0. It does nothing if the artist already has an image. The count and the write
// happen under one hold of the file lock, taken in the same order as in DeliverListCover.
void CoverArtCore::SeedArtistCoverCache(const ListTask& task, const std::string& artist8,
                                        const std::string& bytes) {
  if (artist8.empty()) return;
  std::unique_lock lock(mutex_);
  if (!IsListRequestCurrentLocked(task)) return;
  std::lock_guard fileLock(cache_.cacheFileMutex);
  lock.unlock();
  if (CountCachedImages(artist8) >= 1) return;
  const std::u16string dir = CoverCacheDir();
  if (dir.empty()) return;
  const std::u16string folder = zfs::JoinPath(dir, Utf8ToWide(CoverCacheKey(artist8)));
  if (!zfs::CreateDirectories(folder)) return;
  const std::u16string target = zfs::JoinPath(folder, u"0.img");
  bool written = false;
  if (!task.sourcePath.empty()) {
    if (cache_.diskCacheFormat.load() == 1)
      written = CopyJpegCacheEntry(task.sourcePath, target) ||
                CopyDdsCacheEntry(task.sourcePath, target, task.size);
    else
      written = CopyDdsCacheEntry(task.sourcePath, target, task.size) ||
                CopyJpegCacheEntry(task.sourcePath, target);
  }
  if (!written && !bytes.empty()) {
    DecodedCover full;
    written = DecodeCoverImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), full,
                               kMainDecodeSize, task.sourceAddress) &&
              WriteCoverCacheFile(cache_, target, full, task.size);
  }
  if (written && zfs::IsRegularFile(target)) zfs::DeleteFile(target);
}

// Reads the file cache only and leaves the memory cache alone; storing the result is up to the
// caller. On a miss, out may not be relied on.
bool CoverArtCore::LoadListCacheFile(const std::string& key, int size, DecodedCover& out) {
  UiStallTimer stall("LoadListCacheFile", kLoadListStallMs);
  out = DecodedCover{};
  const std::u16string path = ListCoverDiskPath(key);
  return !path.empty() && LoadCachedCover(cache_, path, NormalizeListCoverSize(size), out) &&
         Drawable(out);
}

namespace {

// Loads a list cover only if a ready BC7 DDS exists and is up to date, with no decoding of other
// formats as a fallback.
bool LoadListCoverDds(const std::string& key, int size, DecodedCover& out) {
  out = DecodedCover{};
  if (key.empty()) return false;
  const std::u16string path = ListCoverDiskPath(key);
  if (path.empty()) return false;
  const std::u16string dds = CoverDdsPath(path);
  zfs::FileStatus legacy;
  if (!zfs::GetStatus(path, &legacy)) return false;
  // If the old-style file is there, the DDS must exist and be at least as new, otherwise it was
  // made from an earlier picture. Equal times are accepted.
  if (legacy.exists &&
      (!zfs::IsRegularFile(dds) || zfs::FileLastWriteTime(dds) < zfs::FileLastWriteTime(path)))
    return false;
  PixelImagePtr image;
  if (!LoadDdsIfFresh(dds, CoverLodDdsPath(path, size), image) || !image || !image->IsDrawable() ||
      static_cast<int>(image->format) != kBc7Format)
    return false;
  out.image = image;
  out.width = image->width;
  out.height = image->height;
  return true;
}

}  // namespace

// The quick route for a row. True means nothing more is needed for the key: it is empty, already
// in memory, already being looked up, or was loaded just now. False means this route has no
// answer.
bool CoverArtCore::TryListCoverDds(const MessageTargetRef& window, uint32_t message,
                                   const std::string& key, int size) {
  if (key.empty()) return true;
  size = NormalizeListCoverSize(size);
  const std::string cacheKey = ListCoverCacheKey(key, size);
  uint64_t generation = 0, refetch = 0;
  {
    std::lock_guard lock(mutex_);
    if (listCache_.count(cacheKey) || inFlightListKeys_.count(key)) return true;
    // The generation and the key's refetch count are noted before the file is read without the
    // lock, and compared afterwards. If either has moved, the picture read may be out of date and
    // is dropped.
    generation = listGeneration_;
    const auto it = listRefetchCounts_.find(key);
    refetch = it == listRefetchCounts_.end() ? 0 : it->second;
  }
  const std::u16string path = ListCoverDiskPath(key);
  if (path.empty()) return false;
  // With JPEG as the configured format, an existing JPEG entry makes this route step aside even if
  // a DDS is there too.
  if (cache_.diskCacheFormat.load() == 1 && zfs::IsRegularFile(CoverJpegPath(path))) return false;
  if (!zfs::IsRegularFile(CoverDdsPath(path))) return false;
  DecodedCover cover;
  if (!LoadListCoverDds(key, size, cover)) return false;
  {
    std::lock_guard lock(mutex_);
    const auto it = listRefetchCounts_.find(key);
    if (generation != listGeneration_ ||
        refetch != (it == listRefetchCounts_.end() ? 0 : it->second) || listCache_.count(cacheKey))
      return true;
    StoreListCoverLocked(cacheKey, cover);
    settledListKeys_.erase(key);
    if (!window.expired()) listResults_[window].insert(key);
    listSources_[key] = "list file";
  }
  if (!closed_.load()) PostToWindow(window, message, 0, 0);
  return true;
}

// Finds a picture for an artist on behalf of any row. It builds an artist query to get the key an
// artist row would have, so it can reuse that row's cover: first from memory, then from a larger
// size, and last from the artist's cached images.
bool CoverArtCore::TryArtistListCover(const std::u16string& artist, int size, DecodedCover& out) {
  out = DecodedCover{};
  if (artist.empty()) return false;
  size = NormalizeListCoverSize(size);
  ListCoverQuery query;
  query.kind = static_cast<int32_t>(ListCoverKind::Artist);
  query.artist = artist;
  const std::string key = ListCoverSubjectKey(query);
  if (key.empty()) return false;
  {
    std::lock_guard lock(mutex_);
    if (FindListEntryLocked(ListCoverCacheKey(key, size), out)) return true;
  }
  if (TryListCoverFromLargerSize(key, size, out)) return true;
  const std::string artist8 = WideToUtf8(PrimaryArtistName(artist));
  return CountCachedImages(artist8) > 0 && LoadCachedImageAt(cache_, artist8, 0, out, size) &&
         Drawable(out);
}

// Answers from the disk alone: no store search and no catalogue. The row's own list files come
// first, then a folder probe, then related subjects. The result goes to out only; it is neither
// bound nor stored in memory.
bool CoverArtCore::TryLoadListCoverSync(const ListCoverQuery& query, const std::string& key,
                                        int size, DecodedCover& out) {
  UiStallTimer stall("TryLoadListCoverSync", kLoadSyncStallMs);
  out = DecodedCover{};
  if (key.empty()) return false;
  size = NormalizeListCoverSize(size);
  if (LoadListCacheFile(key, size, out) || TryListCoverFromLargerSize(key, size, out)) return true;
  const ListCoverKind kind = KindOf(query);
  // Folder probes are left out for remote paths and for drives with a seek penalty, where the wait
  // could be long for a synchronous call. The cache file checks above are made regardless.
  const bool folderAllowed = !query.samplePath.empty() &&
                             !MediaSource::IsRemotePath(query.samplePath) &&
                             !MediaSource::HasSeekPenalty(query.samplePath);
  const CoverIdentityTarget target =
      CoverIdentityTarget::FromQuery(query.kind, query.artist, query.album);
  if (folderAllowed &&
      (kind == ListCoverKind::Folder ||
       (kind == ListCoverKind::Auto && query.artist.empty() && query.album.empty())) &&
      ProbeFolderCover(RowFolder(query.samplePath), size, out, nullptr, nullptr, 0, nullptr,
                       &target, u""))
    return true;
  if (kind == ListCoverKind::Folder) {
    if (!query.album.empty()) {
      // A folder row with an album may borrow that album's list file. The copied query changes
      // only its kind, so the key is the one the album's own row uses.
      ListCoverQuery album = query;
      album.kind = static_cast<int32_t>(ListCoverKind::Album);
      if (LoadListCacheFile(ListCoverSubjectKey(album), size, out)) return true;
    }
    return !query.artist.empty() && TryArtistListCover(query.artist, size, out);
  }
  if (kind == ListCoverKind::Album || (kind == ListCoverKind::Auto && !query.album.empty())) {
    return folderAllowed && FolderNameMatchesCoverName(FolderOf(query.samplePath), query.album) &&
           ProbeFolderCover(query.samplePath, size, out, nullptr, nullptr, 0, nullptr, &target,
                            u"");
  }
  if (kind == ListCoverKind::Artist || kind == ListCoverKind::Auto)
    return !query.artist.empty() && TryArtistListCover(query.artist, size, out);
  return false;
}
