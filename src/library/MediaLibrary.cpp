// The media library object: construction, reset, persisting, folder membership and the track
// operations that the rest of the system calls.
#include "library/MediaLibrary.h"

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/AppDataDir.h"
#include "lib/text/PathBytes.h"
#include "lib/text/Utf.h"
#include "library/LibraryDimensions.h"
#include "library/LibrarySql.h"
#include "library/MediaLibraryImpl.h"
#include "media/CdLocations.h"
#include "media/Location.h"
#include "media/LocationText.h"
#include "media/NetworkLocations.h"
#include "metadata/ArtistList.h"
#include "metadata/DisplayTitle.h"
#include "metadata/LocationTitles.h"
#include "metadata/TagService.h"
#include "metadata/TagTextRepair.h"
#include "platform/fs/FileSystem.h"

namespace {

// Track operations turn a path into a key with PathKey, take the library mutex, and look in the
// hot cache first and the database rows second. A row whose key waits in pendingDelete still
// exists on disk, so the lookups that may meet one check that set before they load it. Changes are
// either written at once or staged in memory for a later flush. When another process holds the
// database locked, KeepRefusedWrite leaves the change in the pending sets for the worker, and the
// call still reports success. File reads and waits for the worker happen outside the mutex.
constexpr char16_t kLegacyJsonFileName[] = u"media-library.json";
constexpr char16_t kWalSuffix[] = u"-wal";
constexpr char16_t kShmSuffix[] = u"-shm";
constexpr size_t kInitialBuckets = 8;
constexpr int32_t kMaxRating = 5;

// Covers both a single CD track and a whole disc. Neither is a file with a write time or tags to
// read again, so the refresh operations return early for them.
bool IsCdPath(std::u16string_view path) {
  return CdRom::IsCdAudioUrl(path) || CdRom::IsCdDiscUrl(path);
}

// Repairs GBK read as Latin-1; text that stays garbled is dropped.
std::u16string GarbleChecked(std::u16string text) {
  // A successful repair ends the test, so repaired text is not judged a second time. Text is
  // cleared when the repair did nothing and it still looks garbled.
  if (!RepairGbkMojibake(text) && !text.empty() && LooksLikeMojibake(text)) text.clear();
  return text;
}

}  // namespace

MediaLibrary::Impl::Impl()
    : hot(kInitialBuckets), dirty(kInitialBuckets), pendingDelete(kInitialBuckets) {
  hot.max_load_factor(1.0f);
  dirty.max_load_factor(1.0f);
  pendingDelete.max_load_factor(1.0f);
  dbPath = DefaultDatabasePath();
  foldersCopyPath = zfs::JoinPath(GetAppDataDir(false), kFoldersCopyFileName);
}

MediaLibrary::MediaLibrary() : impl_(std::make_unique<Impl>()) {}

// The worker and the folder watch stop first (keeping the scan state), so that nothing uses the
// connection any more.
MediaLibrary::~MediaLibrary() {
  // The wait comes before the lock: the worker takes the same mutex to write its pending changes,
  // so holding it here would leave both sides waiting for each other.
  StopWorker(true, kNoTimeLimit);
  std::lock_guard<std::mutex> lock(impl_->mutex);
  Close();
}

std::mutex& MediaLibrary::Mutex() { return impl_->mutex; }
LibraryProgress& MediaLibrary::Progress() { return impl_->progress; }
int64_t MediaLibrary::TrackCount() const { return impl_->trackCount.load(); }
const std::u16string& MediaLibrary::DatabasePath() const { return impl_->dbPath; }

std::string MediaLibrary::LastError() {
  // The text is copied under the lock because a failing operation on another thread may replace it
  // at that moment.
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->lastError;
}

// The worker is stopped first, dropping its scan state; the sets it would have written are cleared
// here in any case.
void MediaLibrary::Reset() {
  Impl& d = *impl_;
  // Called without the mutex, as in the destructor, because a running task may need it to reach
  // its end.
  StopWorker(false, kNoTimeLimit);
  std::u16string path;
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    d.hot.clear();
    d.folders.clear();
    // Marks the list as neither given nor loaded. Left true, the empty list would pass for a
    // chosen one at the next open.
    d.foldersSet = false;
    d.startOver = LibraryStartOver::None;
    d.scanNewLibrary = false;
    d.dirty.clear();
    d.pendingDelete.clear();
    d.pendingMeta.clear();
    d.foldersUnsaved = false;
    d.trackCount = 0;
    // With an open connection the tables are emptied before the file is deleted. If the deletion
    // below then fails, the file left behind does not bring the old tracks back, provided these
    // statements succeeded.
    if (d.db) {
      Exec(libsql::kDeleteScanState);
      Exec(libsql::kDeleteAllTracks);
      Exec(libsql::kDeleteAllFolders);
    }
    // The path is copied for use after the lock is released. The connection closes before its
    // files go, since SQLite works on the "-wal" and "-shm" files for as long as the database is
    // open.
    path = d.dbPath;
    Close();
    ClearStoredScanFailure();
  }
  // With an empty path the suffixes alone would be names: path + "-wal" would mean a file called
  // "-wal" in the current directory.
  if (path.empty()) return;
  zfs::DeleteFile(path);
  zfs::DeleteFile(path + kWalSuffix);
  zfs::DeleteFile(path + kShmSuffix);
  zfs::DeleteFile(d.foldersCopyPath);
  zfs::DeleteFile(KeptChangesPath());
  zfs::DeleteFile(zfs::JoinPath(zfs::ParentPath(path), kLegacyJsonFileName));
}

// The folder list is saved first, and when that fails the flush is not tried. KeepRefusedWrite
// gets an empty function because the changes already sit in memory. True therefore means written
// or kept for the worker, not necessarily on disk.
bool MediaLibrary::Persist() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (!Open()) return false;
  // What a locked library refused stays pending for the worker.
  return (SaveFolders() && FlushPending(false)) || KeepRefusedWrite({});
}

bool MediaLibrary::HasFolders() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // The result is ignored on purpose: when the database does not open, the list in memory is the
  // answer.
  Open();
  return !impl_->folders.empty();
}

std::vector<LibraryFolder> MediaLibrary::Folders() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  Open();
  return impl_->folders;
}

bool MediaLibrary::ReplaceFolders(std::vector<LibraryFolder> folders) {
  Impl& d = *impl_;
  std::lock_guard<std::mutex> lock(d.mutex);
  if (!Open()) return false;
  // A folder named twice is kept once; a relative one is no place, nor one whose name holds a
  // control character (the callers tell why first).
  std::vector<LibraryFolder> checked;
  // Each folder is compared with those accepted before it, so the first of two equal entries stays
  // and the order given is kept. An empty text from RefusedFolder means that there is nothing
  // against the folder.
  for (LibraryFolder& folder : folders)
    if (RefusedFolder(folder.path, "list given").empty() &&
        AcceptsLibraryFolder(checked, folder.path))
      checked.push_back(std::move(folder));
  // The same folders again (a second run of the scan command) keep the scan state.
  const bool same = FolderSignature(checked) == FolderSignature(d.folders);
  // The comparison has to come before this move, which replaces the old list and empties checked.
  // Memory takes the new list before the save, so a refused save leaves the worker the right list
  // to write.
  d.folders = std::move(checked);
  d.foldersSet = true;
  // For a changed list the checkpoint goes first, so an unfinished scan is not resumed against
  // other folders. If the save is refused, foldersUnsaved keeps an earlier true: when list B was
  // refused and B is given again, same is true, yet B is still not on disk.
  if ((same || Exec(libsql::kDeleteScanState)) && SaveFolders()) return true;
  // Locked by another process: the worker saves the new list once it can.
  if (KeepRefusedWrite([&d, same] { d.foldersUnsaved = d.foldersUnsaved || !same; })) return true;
  // Damaged pages met on the way (the folder list's own, say) are not the new list's to suffer: a
  // new library starts now with it, as the worker would start one, and the scan fills it.
  return d.damaged && StartOver();
}

bool MediaLibrary::IsInLibraryFolders(std::u16string_view path,
                                      const std::vector<LibraryFolder>& folders) {
  if (path.empty() || folders.empty()) return false;
  if (path.size() > 2 && path.find(u"://") != std::u16string_view::npos) return false;
  const std::u16string parent = zfs::ParentPath(path);
  for (const LibraryFolder& folder : folders) {
    if (folder.path.empty()) continue;
    const std::u16string folderKey = PathKey(folder.path);
    // A path that is the folder itself counts as inside, whether or not the folder is recursive.
    if (PathKey(path) == folderKey) return true;
    // A folder that is not recursive takes its direct children. With "/m", the file "/m/a.mp3" has
    // the parent "/m" and matches, while "/m/x/a.mp3" has "/m/x" and does not. The loop then goes
    // on, so a later entry may still accept the path.
    if (!folder.recursive) {
      if (PathKey(parent) == folderKey) return true;
    } else if (IsPathInsideFolder(path, folder.path)) {
      return true;
    }
  }
  return false;
}

bool MediaLibrary::FindTrack(std::u16string_view path, TrackRecord& out) {
  Impl& d = *impl_;
  const std::u16string key = PathKey(path);
  std::lock_guard<std::mutex> lock(d.mutex);
  // The cached record may hold changes that are not written yet, so it takes precedence over the
  // row. The database is not opened here; before its first opening, only cached tracks are found.
  const auto cached = d.hot.find(key);
  if (cached != d.hot.end()) {
    out = cached->second;
    return true;
  }
  // The row is still in the table until the flush deletes it, and loading it would bring a removed
  // track back.
  if (d.pendingDelete.contains(key)) return false;
  return LoadTrackRow(key, out, true);
}

MediaTrackDisplay MediaLibrary::BuildTrackDisplay(std::u16string_view path, int32_t scriptKind,
                                                  std::string_view uiLanguage) {
  Impl& d = *impl_;
  TrackTags tags;
  const std::u16string key = PathKey(path);
  {
    // The lock covers just the copying of the tags; the texts are built after it is released. A
    // track that is unknown or waiting for deletion leaves the tags empty, and its title then has
    // to come from the path.
    std::lock_guard<std::mutex> lock(d.mutex);
    const auto cached = d.hot.find(key);
    if (cached != d.hot.end()) {
      tags = cached->second.tags;
    } else if (!d.pendingDelete.contains(key)) {
      TrackRecord record;
      if (LoadTrackRow(key, record, true)) tags = record.tags;
    }
  }
  return TrackDisplayFromTags(path, std::move(tags), scriptKind, uiLanguage);
}

MediaTrackDisplay MediaLibrary::TrackDisplayFromTags(std::u16string_view path, TrackTags tags,
                                                     int32_t scriptKind,
                                                     std::string_view uiLanguage) {
  MediaTrackDisplay display;
  // The tags came by value, so the repair changes this copy and not the caller's record.
  tags.RepairMojibake();
  const std::u16string title = GarbleChecked(TrimSpace(SharedTextView(tags.title)));
  display.title = BuildDisplayTitle(title, TrackTitleFromPath(path), scriptKind);
  // The check sees the joined list, so text that stays garbled clears the whole artist line rather
  // than one name. It runs before the names are localized.
  display.artist = GarbleChecked(JoinArtists(TrackArtistNames(path, tags)));
  if (!display.artist.empty() && !uiLanguage.empty())
    display.artist = LocalizedArtistList(display.artist, uiLanguage);
  display.album = GarbleChecked(AlbumDimensionValue(SharedTextView(tags.album)));
  return display;
}

// Counts the rows newly read, not the tracks available. For three paths of which one is cached,
// one is stored and one is unknown, the result is 1.
size_t MediaLibrary::PreloadTracks(const std::vector<std::u16string>& paths) {
  if (paths.empty()) return 0;
  Impl& d = *impl_;
  std::lock_guard<std::mutex> lock(d.mutex);
  if (!Open()) return 0;
  size_t loaded = 0;
  TrackRecord record;
  for (const std::u16string& path : paths) {
    if (path.empty()) continue;
    const std::u16string key = PathKey(path);
    if (d.hot.contains(key) || d.pendingDelete.contains(key)) continue;
    if (LoadTrackRow(key, record, true)) ++loaded;
  }
  return loaded;
}

bool MediaLibrary::SetRating(std::u16string_view path, int32_t rating) {
  if (path.empty()) return false;
  Impl& d = *impl_;
  // Out-of-range ratings are moved to the nearest end: 7 becomes 5 and -1 becomes 0. The dimension
  // text is made from the clamped number, so the two columns written below agree.
  rating = std::clamp(rating, 0, kMaxRating);
  const std::string dimension = WideToUtf8(RatingDimensionValue(rating));
  const std::u16string key = PathKey(path);
  const std::string keyUtf8 = PathToBytes(key);
  std::lock_guard<std::mutex> lock(d.mutex);
  const auto cached = d.hot.find(key);
  if (cached != d.hot.end()) cached->second.tags.rating = rating;
  if (!Open()) return false;
  // A track without a row: the rating creates one, user added when the file lies outside the
  // folders.
  const auto newRecord = [&] {
    TrackRecord record;
    record.path.assign(path);
    record.mtime = zfs::FileLastWriteTime(path);
    record.tags.rating = rating;
    // Reads d.folders, so this function may be called only while the mutex is held. tagsReady
    // stays false because no tags were read from the file.
    record.userAdded = !IsInLibraryFolders(path, d.folders);
    return record;
  };
  // Locked by another process: the track with its rating waits in the cache for the worker.
  const auto keep = [&] {
    return KeepRefusedWrite([&] {
      TrackRecord record;
      if (!HeldOrStoredTrack(key, record)) {
        // Clearing the rating of a track that is neither cached nor stored needs no row, so
        // nothing is staged.
        if (rating == 0) return;
        record = newRecord();
      }
      record.tags.rating = rating;
      StageTrack(std::move(record));
    });
  };
  {
    zsqlite::Statement update;
    if (!d.Prepare(update, libsql::kUpdateRating)) return keep();
    update.BindInt64(1, rating);
    update.BindText(2, dimension);
    update.BindText(3, keyUtf8);
    // FailDb notes the error before keep asks whether a lock caused it.
    if (!update.StepDone()) return d.FailDb() || keep();
  }
  // A change count of 0 after the UPDATE means that the key has no row. For a rating of 0 that is
  // already the wanted state; otherwise a row has to be made below.
  if (d.db.Changes() > 0 || rating == 0) return true;
  // A cached track without a row was staged and not written yet. Its record got the new rating
  // above, so the whole record is written.
  if (cached != d.hot.end()) return PersistTrack(cached->second) || keep();
  TrackRecord record = newRecord();
  InternTrackTexts(record.tags);
  // The record enters the cache before the write, so that keep finds it there if the write is
  // refused.
  const auto inserted = d.hot.insert_or_assign(key, std::move(record)).first;
  const bool ok = PersistTrack(inserted->second);
  if (ok) d.trackCount = CountTracks();
  // The key protects the new record from eviction. Trimming comes after the last use of inserted,
  // which points into the cache.
  TrimHotCache(&key);
  return ok || keep();
}

int32_t MediaLibrary::GetRating(std::u16string_view path) {
  TrackRecord record;
  // The result 0 stands both for an unrated track and for one the library does not hold.
  return FindTrack(path, record) ? record.tags.rating : 0;
}

double MediaLibrary::GetDuration(std::u16string_view path) {
  TrackRecord record;
  return FindTrack(path, record) ? record.duration : -1.0;
}

bool MediaLibrary::SetDuration(std::u16string_view path, double seconds) {
  // Negative values are refused because -1 marks an unknown duration; 0 is accepted.
  if (path.empty() || seconds < 0) return false;
  Impl& d = *impl_;
  const std::u16string key = PathKey(path);
  std::lock_guard<std::mutex> lock(d.mutex);
  const auto cached = d.hot.find(key);
  if (cached != d.hot.end()) cached->second.duration = seconds;
  if (!Open()) return false;
  zsqlite::Statement update;
  if (!d.Prepare(update, libsql::kUpdateDuration)) return false;
  update.BindDouble(1, seconds);
  update.BindText(2, PathToBytes(key));
  // An UPDATE that matches no row succeeds as well, so true does not prove that the library holds
  // the track. Unlike SetRating, this makes no row.
  if (update.StepDone()) return true;
  d.FailDb();
  // Locked by another process: a track the library holds waits in the cache for the worker.
  return KeepRefusedWrite([&] {
    TrackRecord record;
    if (!HeldOrStoredTrack(key, record)) return;
    record.duration = seconds;
    StageTrack(std::move(record));
  });
}

bool MediaLibrary::UpdateTrackTags(std::u16string_view path, const TrackTags& tags, bool persistNow,
                                   bool userAdded, bool sessionTags) {
  if (path.empty()) return false;
  Impl& d = *impl_;
  const std::u16string key = PathKey(path);
  std::lock_guard<std::mutex> lock(d.mutex);
  // Starts from the record held so far, so that its duration, file type and write time survive the
  // new tags. With no record in either place, the defaults stand. The row is loaded without
  // caching because StageTrack puts the finished record into the cache.
  TrackRecord record;
  const auto cached = d.hot.find(key);
  if (cached != d.hot.end()) {
    record = cached->second;
  } else {
    LoadTrackRow(key, record, false);
  }
  record.path.assign(path);
  record.tags = tags;
  record.tagsReady = true;
  // Once set, the user-added mark stays, whereas sessionTags takes the caller's value each time.
  record.userAdded = userAdded || record.userAdded;
  record.sessionTags = sessionTags;
  if (record.mtime < 1) record.mtime = zfs::FileLastWriteTime(path);
  StageTrack(std::move(record));
  if (!persistNow) return true;
  // The record was moved into StageTrack, so the version to write is looked up in the cache again.
  const auto staged = d.hot.find(key);
  if (staged == d.hot.end()) return false;
  // Locked by another process: the staged record waits for the worker.
  if (!PersistTrack(staged->second)) return KeepRefusedWrite({});
  d.trackCount = CountTracks();
  return true;
}

bool MediaLibrary::RefreshFolderNamedAlbum(std::u16string_view path) {
  if (path.empty() || MediaSource::IsNetworkStream(path) || IsCdPath(path)) return false;
  TrackRecord record;
  // Session tags were given to the library rather than read from the file, so the file must not
  // replace them.
  if (!FindTrack(path, record) || record.sessionTags) return false;
  const std::u16string old = TrimSpace(SharedTextView(record.tags.album));
  // Stops when the album is a real one. For a file in a folder "Live", the album "Blue" ends here,
  // while "Live" or an empty album goes on to a fresh read of the file.
  if (record.tagsReady && !old.empty() && !IsFolderNameAlbum(path, old)) return false;
  TrackTags merged = record.tags;
  // Reads the file without the mutex, which FindTrack has already released; UpdateTrackTags takes
  // it again.
  MergeFileTags(path, merged);
  const std::u16string album = TrimSpace(SharedTextView(merged.album));
  // Writes only when the file gives a real, different album. An empty one, the old one in other
  // letter case or the folder's name again would gain nothing.
  if (album.empty() || MediaSource::EqualsNoCase(album, old) || IsFolderNameAlbum(path, album))
    return false;
  return UpdateTrackTags(path, merged, true, record.userAdded, false);
}

bool MediaLibrary::SetCdDiscName(std::string_view discId, std::u16string_view name) {
  if (discId.empty()) return false;
  Impl& d = *impl_;
  std::lock_guard<std::mutex> lock(d.mutex);
  if (!Open()) return false;
  const std::string key = std::string(libsql::kMetaCdDiscNamePrefix) + std::string(discId);
  // An empty name is stored like any other, and GetCdDiscName reads an empty value as no name, so
  // this is how a name is cleared.
  const std::string value = WideToUtf8(name);
  if (SetMeta(key, value)) {
    d.pendingMeta.erase(key);  // a kept older name is not written over this one
    return true;
  }
  // Locked by another process: the name waits for the worker.
  return KeepRefusedWrite([&] { d.pendingMeta[key] = value; });
}

bool MediaLibrary::GetCdDiscName(std::string_view discId, std::u16string& name) {
  name.clear();
  if (discId.empty()) return false;
  Impl& d = *impl_;
  std::lock_guard<std::mutex> lock(d.mutex);
  if (!Open()) return false;
  const std::string key = std::string(libsql::kMetaCdDiscNamePrefix) + std::string(discId);
  std::string value;
  // A kept name is newer than the stored one, which another process's lock prevented from being
  // replaced.
  if (const auto kept = d.pendingMeta.find(key); kept != d.pendingMeta.end())
    value = kept->second;
  else if (!GetMeta(key, value))
    return false;
  if (value.empty()) return false;
  name = Utf8ToWide(value);
  return true;
}

void MediaLibrary::RefreshTrack(std::u16string_view path) {
  if (path.empty() || IsCdPath(path)) return;
  Impl& d = *impl_;
  const std::u16string key = PathKey(path);
  // A path that is no longer a regular file is treated as a removal. Its key leaves dirty too, or
  // the flush would still count it as a change to write.
  if (!zfs::IsRegularFile(path)) {
    std::lock_guard<std::mutex> lock(d.mutex);
    d.hot.erase(key);
    d.dirty.erase(key);
    if (!DeleteTrackRow(key)) KeepRefusedWrite([&] { d.pendingDelete.insert(key); });
    d.trackCount = CountTracks();
    return;
  }
  // The rating is fetched in a short locked section of its own, so that the file can be read below
  // without holding up other threads.
  int32_t oldRating = 0;
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    const auto cached = d.hot.find(key);
    if (cached != d.hot.end()) {
      oldRating = cached->second.tags.rating;
    } else if (d.db) {
      zsqlite::Statement query;
      if (d.Prepare(query, libsql::kSelectRatingAndAge)) {
        query.BindText(1, PathToBytes(key));
        if (query.Step() == SQLITE_ROW) oldRating = static_cast<int32_t>(query.ColumnInt64(1));
      }
    }
  }
  TrackRecord record;
  record.path.assign(path);
  record.mtime = zfs::FileLastWriteTime(path);
  std::u16string heldExtension;
  // The file type comes from what the file holds, not from its name, so MPEG audio named ".flac"
  // is recorded as "mp3".
  MediaSource::JudgeAudio(MediaSource::Location(std::u16string(path)), nullptr, &heldExtension);
  record.fileType = FileTypeOfExtension(heldExtension);
  ReadFileTags(path, record.tags, nullptr, false);
  record.tagsReady = true;
  // A rating in the file wins; the library's fills in when the file has none. File 0 and library 4
  // give 4, file 3 and library 4 give 3.
  if (record.tags.rating < 1 && oldRating > 0) record.tags.rating = oldRating;
  std::lock_guard<std::mutex> lock(d.mutex);
  StageTrack(std::move(record));
}

void MediaLibrary::RenameTrack(std::u16string_view oldPath, std::u16string_view newPath) {
  if (oldPath.empty() || newPath.empty() || oldPath == newPath) return;
  Impl& d = *impl_;
  const std::u16string oldKey = PathKey(oldPath);
  std::lock_guard<std::mutex> lock(d.mutex);
  TrackRecord record;
  const auto cached = d.hot.find(oldKey);
  if (cached != d.hot.end()) {
    // The record is moved out of the cache and its emptied entry erased at once. A track that is
    // not cached is loaded from its row, and one with neither has nothing to rename.
    record = std::move(cached->second);
    d.hot.erase(cached);
  } else if (!LoadTrackRow(oldKey, record, false)) {
    return;
  }
  d.dirty.erase(oldKey);
  if (!DeleteTrackRow(oldKey)) KeepRefusedWrite([&] { d.pendingDelete.insert(oldKey); });
  record.path.assign(newPath);
  record.mtime = zfs::FileLastWriteTime(newPath);
  // Staging comes last: should both spellings give the same key, an earlier dirty mark would be
  // lost to the erase above. The new row is written by a later flush.
  StageTrack(std::move(record));
}

bool MediaLibrary::RemoveTrack(std::u16string_view path, bool now) {
  if (path.empty()) return false;
  Impl& d = *impl_;
  const std::u16string key = PathKey(path);
  std::lock_guard<std::mutex> lock(d.mutex);
  const bool wasCached = d.hot.erase(key) > 0;
  d.dirty.erase(key);
  if (now) {
    const bool done = DeleteTrackRow(key);
    // Locked by another process: the row goes with the worker's flush.
    if (!done && KeepRefusedWrite([&] {
          // The row still exists, so CountTracks would include it; the count is lowered by hand
          // instead and stops at 0.
          d.pendingDelete.insert(key);
          if (d.trackCount.load() > 0) --d.trackCount;
        }))
      return true;
    // The change count is read only after a successful delete, since otherwise it could belong to
    // an earlier statement.
    const bool deleted = done && d.db.Changes() > 0;
    d.trackCount = CountTracks();
    return wasCached || deleted;
  }
  // The deferred way leaves the row to the flush and answers true without checking whether there
  // was one.
  d.pendingDelete.insert(key);
  if (d.trackCount.load() > 0) --d.trackCount;
  return true;
}

size_t MediaLibrary::RemoveTracks(const std::vector<std::u16string>& paths) {
  Impl& d = *impl_;
  std::lock_guard<std::mutex> lock(d.mutex);
  if (paths.empty() || !Open()) return 0;
  // One transaction: a row deleted alone would be a commit (and a sync) of its own.
  // Locked by another process: the rows go with the worker's flush (the transaction rolled back).
  const auto keep = [&] {
    size_t kept = 0;
    if (!KeepRefusedWrite([&] {
          for (const std::u16string& path : paths) {
            if (path.empty()) continue;
            const std::u16string key = PathKey(path);
            // The loop below may have stopped partway, so every path given is handled again;
            // erasing a key twice does no harm.
            d.hot.erase(key);
            d.dirty.erase(key);
            d.pendingDelete.insert(key);
            ++kept;
          }
        }))
      return size_t{0};
    return kept;
  };
  size_t removed = 0;
  {
    zsqlite::Transaction transaction(d.db);
    if (!d.Begin(transaction)) return keep();
    for (const std::u16string& path : paths) {
      if (path.empty()) continue;
      const std::u16string key = PathKey(path);
      const bool wasCached = d.hot.erase(key) > 0;
      d.dirty.erase(key);
      if (!DeleteTrackRow(key)) {
        // The rollback brings back the rows deleted so far, which is why keep marks the whole list
        // for deletion and not just the path that failed.
        transaction.Rollback();
        return keep();
      }
      // A path listed twice counts once: the second time it is no longer cached and the delete
      // changes no row.
      if (wasCached || d.db.Changes() > 0) ++removed;
    }
    if (!d.Commit(transaction)) return keep();
  }
  d.trackCount = CountTracks();
  return removed;
}
