// Incremental updates between full reconciles: one changed file, removed paths, the rescan of one
// folder, and the checks shared with the full reconcile (the stored state of a track, whether a
// folder can be seen at all).
#include <algorithm>

#include "lib/text/PathBytes.h"
#include "lib/text/Utf.h"
#include "library/AudioCollection.h"
#include "library/LibraryDimensions.h"
#include "library/LibraryPaths.h"
#include "library/LibrarySql.h"
#include "library/LibraryWorkerSql.h"
#include "library/MediaLibrary.h"
#include "library/MediaLibraryImpl.h"
#include "media/AudioFileTypes.h"
#include "media/CdLocations.h"
#include "media/LocalPaths.h"
#include "media/Location.h"
#include "media/PlayableAudio.h"
#include "media/ZipAudio.h"
#include "metadata/LocationTitles.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/Volumes.h"

namespace {

// A folder rescan writes its records in transactions of this many.
constexpr size_t kRescanBatch = 400;

}  // namespace

// Keys come from the batch's own KeyOf, so they compare equal to stored keys. Entries that fail
// IsValid are left out, which makes their rows count as absent when RemoveVanishedInFolder
// compares them.
PathKeySet CollectedKeys(const CollectedAudioBatch& batch) {
  PathKeySet keys;
  keys.reserve(batch.files.size());
  for (const CollectedAudioFile& f : batch.files)
    if (batch.IsValid(f)) keys.insert(batch.KeyOf(f));
  return keys;
}

// Reads seven neighbouring columns in a fixed order starting at first, so both selects that feed
// it must list them in that order. LoadStoredState passes 0; ReadDirectoryStates passes 1 because
// its column 0 holds the name key.
MediaLibrary::StoredState MediaLibrary::StoredStateAt(zsqlite::Statement& query, int first) {
  StoredState out;
  out.mtime = query.ColumnInt64(first);
  out.rating = static_cast<int32_t>(query.ColumnInt64(first + 1));
  out.tagsReady = query.ColumnInt64(first + 2) != 0;
  out.sessionTags = query.ColumnInt64(first + 3) != 0;
  out.bitrate = query.ColumnInt64(first + 4);
  out.album = Utf8ToWide(query.ColumnText(first + 5));
  out.userAdded = query.ColumnInt64(first + 6) != 0;
  return out;
}

// Needs d.mutex held by the caller. The statement belongs to the caller and is prepared on first
// use, so one can serve many keys. False covers both a missing row and a database failure, and out
// then holds the default state.
bool MediaLibrary::LoadStoredState(const std::u16string& key, StoredState& out,
                                   zsqlite::Statement& query) {
  Impl& d = *impl_;
  out = StoredState();
  if (key.empty() || !d.db) return false;
  if (!query && !d.Prepare(query, libsql::kSelectStoredState)) return false;
  query.Reset();
  query.ClearBindings();
  query.BindText(1, PathToBytes(key));
  if (query.Step() != SQLITE_ROW) return false;
  out = StoredStateAt(query, 0);
  // Ends the read at once instead of leaving the select open. The album text has already been
  // converted into out by then.
  query.Reset();
  return true;
}

// Keeps the rows of one directory at a time, so lookups sorted by directory cost one query per
// directory. The returned pointer refers into states.rows and is good until a call with another
// directory key. On a miss it locks d.mutex itself, so the caller must not hold it.
const MediaLibrary::StoredState* MediaLibrary::FindStoredStateInDirectory(
    std::string_view directoryKey, std::string_view nameKey, DirectoryStates& states) {
  Impl& d = *impl_;
  if (!states.loaded || states.directoryKey != directoryKey) {
    states.loaded = true;
    states.directoryKey = directoryKey;
    states.rows.clear();
    const auto ahead = states.ahead.find(directoryKey);
    if (ahead != states.ahead.end()) {
      // Rows read ahead are moved out and their entry erased, so a directory takes up memory in
      // one place and needs no lock here.
      states.rows = std::move(ahead->second);
      states.ahead.erase(ahead);
    } else {
      std::lock_guard<std::mutex> lock(d.mutex);
      if (!d.db) return nullptr;
      ReadDirectoryStates(directoryKey, states, false);
    }
  }
  const auto row = states.rows.find(nameKey);
  return row == states.rows.end() ? nullptr : &row->second;
}

// Loads several directories under one hold of the mutex; FindStoredStateInDirectory then picks
// them up without locking.
void MediaLibrary::ReadStatesAhead(const std::vector<std::string>& directoryKeys,
                                   DirectoryStates& states) {
  Impl& d = *impl_;
  std::lock_guard<std::mutex> lock(d.mutex);
  if (!d.db) return;
  for (const std::string& key : directoryKeys) {
    // The current directory and those already waiting are skipped, so a key repeated in the list
    // is queried once.
    if ((states.loaded && states.directoryKey == key) || states.ahead.contains(key)) continue;
    ReadDirectoryStates(key, states, true);
  }
}

void MediaLibrary::ReadDirectoryStates(std::string_view directoryKey, DirectoryStates& states,
                                       bool ahead) {
  Impl& d = *impl_;
  zsqlite::Statement& query = states.query;
  // The subscript creates the entry even when the directory has no rows, so an empty directory
  // also counts as read ahead and is not queried again.
  DirectoryStates::Rows& rows = ahead ? states.ahead[std::string(directoryKey)] : states.rows;
  if (!d.Reuse(query, libsql::kSelectDirectoryStates)) return;
  query.BindText(1, directoryKey);
  int rc;
  while ((rc = query.Step()) == SQLITE_ROW) {
    rows.emplace(std::string(query.ColumnText(0)), StoredStateAt(query, 1));
  }
  // The loop ends on the first result that is not a row; anything but the normal end is reported
  // as a database failure.
  if (rc != SQLITE_DONE) d.FailDb();
  query.Reset();
}

// Needs d.mutex held. Errors lean towards true, because a wrong false would let an unmounted disk
// pass for an emptied folder and cost its rows.
bool MediaLibrary::HasRowsBelow(const std::u16string& folderKey) {
  Impl& d = *impl_;
  if (folderKey.empty() || !d.db) return false;
  zsqlite::Statement query;
  if (!d.Prepare(query, libsql::kSelectRowsBelow)) return true;  // unknown: assume there are
  const KeyRange tree = FolderKeyRange(PathToBytes(folderKey));
  query.BindText(1, tree.low);
  query.BindText(2, tree.high);
  // A step that yields no row is a failure here and also counts as rows present.
  return query.Step() != SQLITE_ROW || query.ColumnInt64(0) != 0;
}

namespace {

// The root path keeps its single separator: "/mnt/usb//" becomes "/mnt/usb", while "/" stays "/".
std::u16string WithoutTrailingSeparator(std::u16string_view path) {
  while (path.size() > 1 && path.back() == u'/') path.remove_suffix(1);
  return std::u16string(path);
}

// Whether a volume starts at the folder.
bool IsMountPoint(std::u16string_view folder) {
  // The folder must equal the start of its volume. With a volume key of "/mnt/usb", the folder
  // "/mnt/usb" matches and "/mnt/usb/Music" does not. An unknown volume counts as no mount point.
  const zfs::VolumeClass volume = zfs::Volumes::Instance().Classify(folder);
  return volume.known && !volume.key.empty() &&
         PathKey(WithoutTrailingSeparator(volume.key)) == PathKey(WithoutTrailingSeparator(folder));
}

}  // namespace

// Needs d.mutex held. Mount points are remembered in the meta table because an unmounted one can
// no longer be told from a plain folder. Say "/mnt/usb" was stored while mounted: later it lists
// empty and IsMountPoint is false, but the entry stays, so with rows below it the root is added to
// batch.unavailable and removal spares those rows.
void MediaLibrary::MarkEmptyRootsWithRows(CollectedAudioBatch& batch,
                                          const std::vector<LibraryFolder>& roots) {
  std::string stored;
  GetMeta(libsql::kMetaMountRoots, stored);
  std::vector<std::u16string> mountRoots;
  for (size_t at = 0; at < stored.size();) {
    // Without a further newline the entry runs to the end of the text. For "/a\n/b\n" the entries
    // end at 2 and 5, and the loop stops at 6; blank entries are skipped.
    const size_t end = std::min(stored.find('\n', at), stored.size());
    if (end > at)
      mountRoots.push_back(PathFromBytes(std::string_view(stored).substr(at, end - at)));
    at = end + 1;
  }
  const std::vector<std::u16string> before = mountRoots;
  for (const LibraryFolder& root : roots) {
    const std::u16string key = PathKey(WithoutTrailingSeparator(root.path));
    const bool remembered =
        std::find(mountRoots.begin(), mountRoots.end(), key) != mountRoots.end();
    const bool listedEmpty =
        std::find(batch.emptyRoots.begin(), batch.emptyRoots.end(), key) != batch.emptyRoots.end();
    if (IsMountPoint(root.path)) {
      if (!remembered) mountRoots.push_back(key);
    } else if (remembered && !listedEmpty) {
      // Files in a folder that is no mount point: a plain folder now.
      std::erase(mountRoots, key);
    }
  }
  // An unmounted disk leaves its mount point as an empty folder: such a root that lists empty
  // while rows exist below it is out of reach, not emptied.
  for (const std::u16string& root : batch.emptyRoots) {
    const std::u16string key = PathKey(WithoutTrailingSeparator(root));
    if (std::find(mountRoots.begin(), mountRoots.end(), key) != mountRoots.end() &&
        HasRowsBelow(root))
      batch.unavailable.push_back(root);
  }
  // The list is written back only when this pass changed it, one path per line as the loop above
  // reads it.
  if (mountRoots != before) {
    std::string text;
    for (const std::u16string& key : mountRoots) text += PathToBytes(key) + "\n";
    SetMeta(libsql::kMetaMountRoots, text);
  }
}

// The probe with its time limit comes first, so a silent disk is caught before the listing could
// hang on it. Both run before the mutex is taken; the caller must not hold it.
bool MediaLibrary::FolderAnswers(const std::u16string& folder) {
  if (!MediaSource::IsFolderAccessibleWithin(folder, MediaSource::kAccessProbeLimitMs))
    return false;
  std::vector<zfs::DirEntry> entries;
  if (!zfs::ListDirectory(folder, &entries)) return false;
  if (!entries.empty()) return true;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // With no rows below there is nothing to lose, so an empty folder counts as answering.
  if (!HasRowsBelow(PathKey(folder))) return true;
  // Empty with rows below: out of reach only as a mount point (now or when last seen).
  CollectedAudioBatch probe;
  probe.emptyRoots.push_back(PathKey(WithoutTrailingSeparator(folder)));
  // With no roots passed, the remembered list is consulted but not changed. A folder mounted right
  // now but not yet remembered is caught by the IsMountPoint test below.
  MarkEmptyRootsWithRows(probe, {});
  return probe.unavailable.empty() && !IsMountPoint(folder);
}

// Cancel and stop are polled through the hook, so a stopped collection may leave the batch
// incomplete. Generation 0 turns progress reports off.
void MediaLibrary::CollectAudio(CollectedAudioBatch& out, const std::vector<LibraryFolder>& folders,
                                const PathKeyMap<int64_t>& storedSkipped, uint64_t generation,
                                std::function<void(CollectedAudioBatch&, uint64_t)> onFile,
                                size_t expectedFiles) {
  LibraryWorkerState& w = impl_->worker;
  AudioCollector::Hooks hooks;
  hooks.shouldStop = [&w] { return w.cancel.load() || w.stop.load(); };
  if (generation != 0) {
    hooks.progress = [this, generation](uint64_t audioCount) {
      // A count of zero leaves the earlier figure standing, though progress is still posted.
      if (audioCount != 0) impl_->progress.done = audioCount;
      PostProgress(generation);
    };
  }
  hooks.onFile = std::move(onFile);
  hooks.expectedFiles = expectedFiles;
  hooks.rootAnswers = [](std::u16string_view root) {
    return MediaSource::IsFolderAccessibleWithin(root, MediaSource::kAccessProbeLimitMs);
  };
  AudioCollector(out, storedSkipped, std::move(hooks)).Collect(folders);
}

// False means stop: the generation is superseded or the database did not open. True covers every
// other outcome, and an empty out->path then tells that nothing was staged; RescanFolder relies on
// both. The mutex is taken in short spans, so judging the file and reading its tags run without
// it, and the caller must not hold it.
bool MediaLibrary::UpdateSinglePath(std::u16string_view path, uint64_t generation,
                                    TrackRecord* out) {
  Impl& d = *impl_;
  if (out) *out = TrackRecord();
  if (Superseded(generation)) return false;
  if (CdRom::IsCdAudioUrl(path) || ZipAudio::IsZipAudioUrl(path)) return true;
  if (!IsAudioFile(path)) return true;
  // Only files that are there are looked at: a change reported for a file that is gone already
  // leaves no skipped row behind.
  zfs::FileStatus status;
  if (!zfs::GetStatus(path, &status) || !status.isRegular) return true;
  const std::u16string key = PathKey(path);
  const auto mtime = static_cast<int64_t>(status.writeTicks);
  std::u16string heldExtension;
  const MediaSource::AudioVerdict verdict =
      MediaSource::JudgeAudio(MediaSource::Location(std::u16string(path)), nullptr, &heldExtension);
  if (verdict != MediaSource::AudioVerdict::Playable) {
    std::lock_guard<std::mutex> lock(d.mutex);
    // Size goes before the verdict: an unplayable file below the minimum is recorded as TooSmall,
    // whatever the verdict says.
    if (Open())
      AddSkipped(key, mtime,
                 status.size < kMinAudioFileBytes ? SkipReason::TooSmall : SkipReasonOf(verdict));
    return true;
  }

  bool storedSkipped = false;
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    if (!Open()) return false;
    zsqlite::Statement query;
    if (d.Prepare(query, libsql::kSelectSkippedFile)) {
      query.BindText(1, PathToBytes(key));
      storedSkipped = query.Step() == SQLITE_ROW;
    }
  }
  if (status.size < kMinAudioFileBytes) {
    std::lock_guard<std::mutex> lock(d.mutex);
    AddSkipped(key, mtime, SkipReason::TooSmall);
    return true;
  }
  // The file passes now, so its old skipped row goes before the track is staged.
  if (storedSkipped) {
    std::lock_guard<std::mutex> lock(d.mutex);
    RemoveSkipped(key);
  }

  StoredState stored;
  bool found = false;
  bool cached = false;
  TrackTags storedTags;
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    // A record in d.hot takes the place of the table row, and its tags are kept at hand in case
    // reading the file fails.
    const auto hit = d.hot.find(key);
    if (hit != d.hot.end()) {
      const TrackRecord& r = hit->second;
      found = cached = true;
      stored.mtime = r.mtime;
      stored.rating = r.tags.rating;
      stored.tagsReady = r.tagsReady;
      stored.sessionTags = r.sessionTags;
      stored.bitrate = r.tags.bitRate;
      // A record in hand takes its album category by today's rule: nothing kept out to read for.
      stored.album.clear();
      stored.userAdded = r.userAdded;
      storedTags = r.tags;
    } else {
      zsqlite::Statement query;
      found = LoadStoredState(key, stored, query);
    }
  }
  if (found && stored.sessionTags) return true;  // the user's tags win
  // An equal time alone is not enough. A file with tags ready but bitrate 0, of a type that needs
  // one, is read again, as is one whose stored album is merely the folder name.
  if (found && stored.mtime == mtime && stored.tagsReady &&
      (stored.bitrate > 0 || !FileTypeNeedsBitrate(FileTypeOfPath(path))) &&
      !IsFolderNameAlbum(path, stored.album))
    return true;  // unchanged

  TrackRecord record;
  record.path = std::u16string(path);
  record.mtime = mtime;
  // The type follows the extension reported by JudgeAudio, not the one in the path.
  record.fileType = FileTypeOfExtension(heldExtension);
  if (ReadTags(path, record.tags)) {
    record.tagsReady = true;
  } else if (found) {
    // The stored state carries no full tags, so the whole row is loaded here to keep the known
    // tags when the file cannot be read.
    if (!cached) {
      std::lock_guard<std::mutex> lock(d.mutex);
      TrackRecord row;
      if (LoadTrackRow(key, row, false)) storedTags = row.tags;
    }
    record.tags = storedTags;
  }
  if (found) {
    record.userAdded = stored.userAdded;
    // A rating in the file wins: file 3 and stored 4 give 3, file 0 and stored 4 give 4.
    if (record.tags.rating <= 0 && stored.rating > 0) record.tags.rating = stored.rating;
  }
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    // Checked again under the lock, since a newer generation may have begun while the tags were
    // read.
    if (Superseded(generation)) return false;
    StageTrack(record);
  }
  if (out) *out = std::move(record);
  return true;
}

void MediaLibrary::RemovePaths(const std::vector<std::u16string>& paths) {
  Impl& d = *impl_;
  if (paths.empty()) return;
  std::vector<LibraryFolder> folders;
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    // Copied so the mutex is free again below: FolderAnswers locks it too, and std::mutex cannot
    // be taken twice by one thread.
    folders = d.folders;
  }
  // A removal below a library folder that cannot be seen now (unmounted, deleted, silent) is
  // not trusted: its rows stay until the folder answers again.
  PathKeyMap<bool> answers;
  std::vector<std::u16string> trusted;
  for (const std::u16string& path : paths) {
    if (path.empty()) continue;
    const std::u16string key = PathKey(path);
    const LibraryFolder* root = nullptr;
    for (const LibraryFolder& f : folders) {
      if (PathKey(f.path) == key || IsPathInsideFolder(path, f.path)) {
        root = &f;
        break;
      }
    }
    if (root) {
      const std::u16string rootKey = PathKey(root->path);
      auto answer = answers.find(rootKey);
      // Each library folder is probed once per call, however many paths lie in it. Paths outside
      // the library folders have no root and go ahead without a probe.
      if (answer == answers.end())
        answer = answers.emplace(rootKey, FolderAnswers(root->path)).first;
      if (!answer->second) continue;
    }
    trusted.push_back(key);
  }
  if (trusted.empty()) return;

  std::lock_guard<std::mutex> lock(d.mutex);
  if (!Open()) return;
  zsqlite::Transaction transaction(d.db);
  if (!d.Begin(transaction)) return;
  for (const std::u16string& key : trusted) {
    d.hot.erase(key);
    d.dirty.erase(key);
    d.pendingDelete.erase(key);
    // Whatever the name looks like, the rows of a file with this key and of a folder with this
    // key go: a folder named "Live.2019" is a folder too.
    if (DeletePathTree(key) < 0) {
      // One failed key undoes the removals of the whole call, and the count is then taken afresh
      // from the table.
      transaction.Rollback();
      d.trackCount = CountTracks();
      return;
    }
  }
  if (d.Commit(transaction)) NoteBatchWritten("removals", trusted.size());
}

// Collects first, then updates tracks in batches, and removes vanished rows last. The caller must
// not hold d.mutex, as several steps lock it.
void MediaLibrary::RescanFolder(std::u16string_view folder, bool recursive, uint64_t generation) {
  Impl& d = *impl_;
  PathKeyMap<int64_t> storedSkipped;
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    if (Open()) LoadSkipped(storedSkipped);
  }
  CollectedAudioBatch batch;
  CollectAudio(batch, {LibraryFolder{std::u16string(folder), recursive}}, storedSkipped, generation,
               nullptr);
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    // Has to come before the removal at the end, which spares rows below the folders marked
    // unavailable here.
    MarkEmptyRootsWithRows(batch, {LibraryFolder{std::u16string(folder), recursive}});
    UpdateSkipped(batch.newSkipped, batch.unskipped);
  }
  batch.newSkipped = {};
  batch.unskipped = {};
  batch.seenSkipped = {};
  if (Superseded(generation)) return;
  batch.SortFiles();
  d.progress.done = 0;
  d.progress.total = 0;
  d.progress.indeterminate = false;

  std::vector<TrackRecord> staged;
  // Runs at each full batch and once after the loop for the rest: 950 staged records are written
  // as 400, 400 and 150. An empty batch writes nothing.
  auto write = [&] {
    if (staged.empty()) return;
    PersistTracksLocked(staged);
    NoteBatchWritten("rescan", staged.size());
    staged.clear();
  };
  for (const CollectedAudioFile& f : batch.files) {
    // Leaving the loop still reaches the last write, so records already staged are saved.
    if (Superseded(generation)) break;
    if (!batch.IsValid(f)) continue;
    TrackRecord record;
    if (!UpdateSinglePath(batch.PathOf(f), generation, &record)) break;
    // An empty path means the file was unchanged, skipped or gone, so there is nothing to write.
    if (record.path.empty()) continue;
    staged.push_back(std::move(record));
    if (staged.size() >= kRescanBatch) write();
  }
  write();
  std::lock_guard<std::mutex> lock(d.mutex);
  if (!Superseded(generation)) RemoveVanishedInFolder(folder, batch);
}

// Needs d.mutex held. Keys are gathered first and deleted afterwards, so the select is closed
// before DeleteCandidates opens its transaction.
void MediaLibrary::RemoveVanishedInFolder(std::u16string_view folder,
                                          const CollectedAudioBatch& batch) {
  Impl& d = *impl_;
  if (!d.db || folder.empty()) return;
  std::u16string key = PathKey(folder);
  while (key.size() > 1 && key.back() == u'/') key.pop_back();
  if (IsKeyBelowAny(key, batch.unavailable)) return;  // the folder itself was out of reach
  const PathKeySet present = CollectedKeys(batch);
  const std::string keyUtf8 = PathToBytes(key);
  std::vector<std::u16string> candidates;
  {
    zsqlite::Statement query;
    if (!d.Prepare(query, libsql::kSelectTreeKeys)) return;
    query.BindText(1, keyUtf8);
    const KeyRange tree = FolderKeyRange(keyUtf8);
    query.BindText(2, tree.low);
    query.BindText(3, tree.high);
    while (query.Step() == SQLITE_ROW) {
      std::u16string row = PathFromBytes(query.ColumnText(0));
      // A row stays when its key is not a scanned one, its second column is set, its file was just
      // collected, or it lies below a folder out of reach.
      if (row.empty() || !IsScannedKey(row) || query.ColumnInt64(1) != 0 || present.contains(row) ||
          IsKeyBelowAny(row, batch.unavailable))
        continue;
      candidates.push_back(std::move(row));
    }
  }
  if (candidates.empty()) return;
  DeleteCandidates(candidates);
}

// Deletes all keys or none, in one transaction; needs d.mutex held.
bool MediaLibrary::DeleteCandidates(const std::vector<std::u16string>& keys) {
  Impl& d = *impl_;
  int64_t deleted = 0;
  {
    zsqlite::Transaction transaction(d.db);
    if (!d.Begin(transaction)) return false;
    zsqlite::Statement remove;
    if (!d.Prepare(remove, libsql::kDeleteTrack)) return false;
    for (const std::u16string& key : keys) {
      remove.Reset();
      remove.ClearBindings();
      remove.BindText(1, PathToBytes(key));
      if (!remove.StepDone()) {
        d.FailDb();
        transaction.Rollback();
        d.trackCount = CountTracks();
        return false;
      }
      // Counts rows really deleted, so a key without a row adds nothing.
      deleted += d.db.Changes();
      d.hot.erase(key);
      d.dirty.erase(key);
      d.pendingDelete.erase(key);
    }
    remove.Finalize();
    if (!d.Commit(transaction)) {
      d.trackCount = CountTracks();
      return false;
    }
  }
  // Runs after the commit, when artists and directories that lost their last track can be found.
  // It lies outside the transaction, so the deletions stand whatever happens here.
  Exec(libsql::kDeleteOrphanArtists);
  Exec(libsql::kDeleteOrphanDirectories);
  // Subtracting is cheaper than counting, but must not go below zero: 500 less 3 gives 497, while
  // a count of 2 with 3 deleted is recounted.
  if (d.trackCount.load() >= deleted) {
    d.trackCount -= deleted;
  } else {
    d.trackCount = CountTracks();
  }
  return true;
}
