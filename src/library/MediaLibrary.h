#pragma once
// The media library: the index of the user's audio files in "media-library.db" (SQLite, WAL) in
// the data directory. It holds the configured library folders, a bounded hot cache of track
// records with the dirty and pending-delete sets of changes not written yet, and the one
// connection; the library mutex (plain) guards all of them. The worker, folder watching and the
// browse queries build on this object.
//
// Operations that take the library mutex themselves are marked L; those marked M expect the
// caller to hold Mutex() and never lock it. Paths are wide text as the caller spells them; the
// library derives every key itself (PathKey). Failures return false, 0 or -1 and leave a
// UTF-8 text in LastError(); nothing throws to the caller. On a thread that never waits (a
// window's, zsqlite::NeverWaitOnThisThread), a write refused because another process holds the
// library locked succeeds all the same: it is kept in memory and the worker writes it later.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/AppMessages.h"
#include "foundation/LibraryFilter.h"
#include "library/LibraryBrowse.h"
#include "library/LibraryFolder.h"
#include "library/LibraryPaths.h"
#include "library/LibraryTask.h"
#include "media/TrackTags.h"

struct CollectedAudioBatch;
class CollectedKeyIndex;

namespace zsqlite {
class Statement;
}
namespace MediaSource {
class FileHead;
}

// The display texts of one track.
struct MediaTrackDisplay {
  std::u16string title;
  std::u16string artist;  // empty when unknown
  std::u16string album;   // empty when unknown or only the folder's name
};

// What the user interface shows of the running library task; read without a lock.
// What a running scan reports, one counter per phase: while it walks the folders (indeterminate,
// total 0) done counts the audio files found; while it reads tags done counts the tags read of
// total.
struct LibraryProgress {
  std::atomic<uint64_t> done{0};
  std::atomic<uint64_t> total{0};
  std::atomic<bool> indeterminate{false};
};

// Why a scan set an audio file aside. Stored with the skipped file (0 for a row stored before
// reasons were kept), so keep the numbers.
enum class SkipReason : uint8_t {
  TooSmall = 1,  // under kMinAudioFileBytes
  // 2 is retired: it stood for a file name that is not UTF-8, which every scan reads now.
  Unreadable = 3,   // it could not be opened or read
  OtherFormat = 4,  // a web page or XML document saved under an audio name
  TagsOnly = 5,     // a tag and no audio after it
  NoAudio = 6,      // nothing that plays
};
// The highest number a reason has.
inline constexpr size_t kSkipReasonCount = 6;
inline constexpr uint8_t kRetiredSkipReason = 2;
// The reasons in the order reports list them.
inline constexpr SkipReason kSkipReasons[] = {SkipReason::TooSmall, SkipReason::Unreadable,
                                              SkipReason::OtherFormat, SkipReason::TagsOnly,
                                              SkipReason::NoAudio};
// The locale key of a report line "{0} files skipped: <reason>" ({1}: the size limit in KB).
const char* SkipReasonCountKey(SkipReason reason);

// One audio file the last full scan set aside.
struct LibrarySkippedFile {
  std::u16string path;  // as the walk met it (a key's spelling where only the key is kept)
  SkipReason reason = SkipReason::NoAudio;
};

// What the last full scan met and set aside: found = the tracks it kept + the files skipped.
struct LibrarySkipped {
  uint64_t found = 0;  // audio files met by the walk (each once)
  uint64_t counts[kSkipReasonCount] = {};

  uint64_t Count(SkipReason reason) const { return counts[static_cast<size_t>(reason) - 1]; }
  uint64_t Total() const {
    uint64_t total = 0;
    for (uint64_t n : counts) total += n;
    return total;
  }
};

// What became of the folder list when a new library started in place of a damaged one.
enum class LibraryStartOver {
  None,           // no new library, or no folders to lose
  FoldersKept,    // the list came over (from memory or the copy beside the library) to be scanned
  FoldersLost,    // neither the damaged library nor the copy gave the list
  FoldersPartly,  // the copy, damaged too, gave part of the list: no word says it came over
};

class MediaLibrary {
 public:
  // One track in memory.
  struct TrackRecord {
    std::u16string path;  // as spelled
    int64_t mtime = 0;    // last-write time, 100 ns ticks since 1601; 0 unknown
    TrackTags tags;
    double duration = -1.0;    // seconds, -1 unknown
    bool tagsReady = false;    // read from the file or given to the library
    bool userAdded = false;    // entered through the user rather than a scan
    bool sessionTags = false;  // given to the library; rescans keep them
    // The file type its bytes showed when they were read or as stored ("mp3" for MPEG audio
    // named .flac); empty: the type its name says.
    std::u16string fileType = {};
  };

  // A file with an audio extension that was not indexed.
  struct SkippedFile {
    std::u16string key;
    int64_t mtime = 0;
    SkipReason reason = SkipReason::TooSmall;
  };

  // Sizes of the in-memory store (M).
  struct StoreSizes {
    size_t cached = 0;
    size_t dirty = 0;
    size_t pendingDelete = 0;
  };

  static constexpr size_t kHotCacheLimit = 256;

  // The database path is fixed here (the data directory is not created); nothing is opened.
  MediaLibrary();
  // Closes the connection under the mutex.
  ~MediaLibrary();
  MediaLibrary(const MediaLibrary&) = delete;
  MediaLibrary& operator=(const MediaLibrary&) = delete;

  // The library mutex.
  std::mutex& Mutex();
  LibraryProgress& Progress();
  // Rows of the tracks table as last counted or adjusted; read without the mutex.
  int64_t TrackCount() const;
  // L.
  std::string LastError();
  const std::u16string& DatabasePath() const;

  // ---- Library object and track operations (all L unless marked) ----

  // Empties the library: caches, folder list, rows; closes it and deletes its files
  // ("media-library.db" with "-wal" and "-shm", the folder list's copy and "media-library.json").
  // The object stays usable; a later operation creates a new database.
  void Reset();
  // Writes the folder list and every pending change.
  bool Persist();
  bool HasFolders();
  // A copy of the folder list (loaded from the database on its first open).
  std::vector<LibraryFolder> Folders();
  // What the settings dialog does with a new folder list: store it, drop the scan checkpoint (kept
  // when the list is the one stored) and save the folders. A full rescan is the caller's next step.
  bool ReplaceFolders(std::vector<LibraryFolder> folders);
  // No mutex, no member state: callers pass a copy of the folder list or hold the mutex.
  static bool IsInLibraryFolders(std::u16string_view path,
                                 const std::vector<LibraryFolder>& folders);

  // Read-only lookups: served from the cache or, once the database is open, from its rows.
  bool FindTrack(std::u16string_view path, TrackRecord& out);
  MediaTrackDisplay BuildTrackDisplay(std::u16string_view path, int32_t scriptKind,
                                      std::string_view uiLanguage);
  // The display texts of a path from tags read elsewhere (the file's own), by the same rules.
  static MediaTrackDisplay TrackDisplayFromTags(std::u16string_view path, TrackTags tags,
                                                int32_t scriptKind, std::string_view uiLanguage);
  size_t PreloadTracks(const std::vector<std::u16string>& paths);
  bool SetRating(std::u16string_view path, int32_t rating);
  int32_t GetRating(std::u16string_view path);
  double GetDuration(std::u16string_view path);
  bool SetDuration(std::u16string_view path, double seconds);
  bool UpdateTrackTags(std::u16string_view path, const TrackTags& tags, bool persistNow,
                       bool userAdded, bool sessionTags);
  bool RefreshFolderNamedAlbum(std::u16string_view path);
  bool SetCdDiscName(std::string_view discId, std::u16string_view name);
  bool GetCdDiscName(std::string_view discId, std::u16string& name);
  void RefreshTrack(std::u16string_view path);
  void RenameTrack(std::u16string_view oldPath, std::u16string_view newPath);
  bool RemoveTrack(std::u16string_view path, bool now);
  // RemoveTrack now, for many paths in one transaction; how many the library held.
  size_t RemoveTracks(const std::vector<std::u16string>& paths);

  // ---- Database (M) ----

  // Opens (makes) the database; a file that is no database or a damaged one is kept aside as
  // "<file>.bad" and a new library starts in its place. Damaged pages met later (by any statement
  // or by the page check the worker runs before its first task) are kept aside the same way by
  // the worker. Nothing is written to a file known to be damaged. A new library takes the folder
  // list over (the one in memory, else the copy beside the library) and the worker's next task
  // scans the folders into it.
  bool Open();
  bool IsOpen() const;
  // The database file's place in the data folder, without a library object.
  static std::u16string DefaultDatabasePath();
  // The name of the folder list's copy beside the database: a copy of the library's own list, so
  // one found damaged while the library is whole is made again and nothing is lost.
  static constexpr char16_t kFoldersCopyFileName[] = u"library-folders.json";
  // Beside the database: changes another process's lock kept from it when the program ended,
  // written by the next opening for writing.
  static constexpr char16_t kKeptChangesFileName[] = u"media-library.kept-changes.json";
  // L, without waiting (a library in use answers false and is asked again later): whether another
  // connection (another process of the program, a console scan) changed the library since it was
  // opened or last asked. The library then reads its folder list, its track count and the report
  // of skipped files again, and forgets the tracks it held without changes of its own.
  bool TakeWrittenElsewhere();
  // Opened read-only: its folder takes no files, or the library could not be opened for writing
  // (a full disk, a read-only file, a log index that cannot be made); it is shown as it is, and no
  // task runs on it.
  bool IsReadOnly() const;
  // The locale key of why it is read-only (error.library.*); null when it is not. No lock.
  const char* ReadOnlyReason() const;
  // A read-only library tries on the worker to open for writing again; once it does, a full scan
  // runs (it finishes a scan that failed and starts the folder watch) and the done message goes
  // to the window. Nothing when it is not read-only.
  void TryWritableInBackground();
  // L, worker thread: the read-only library opened for writing in place of its reading; false
  // when it still cannot be (the reading stays as it was).
  bool TryWritable();
  void Close();
  bool Exec(const char* sql);
  void ApplyCacheSize();
  bool EnsureSchema();
  // A first scan writes its rows without the lookup indexes and builds them once at its end: on
  // a library holding no track, drops them and answers true. L. Every open re-creates a missing
  // one, so a scan stopped between the two leaves none missing for long.
  bool DeferLookupIndexes();
  // Re-creates the deferred indexes in one transaction with the schema's own statements. L.
  bool RestoreLookupIndexes();
  bool BackfillDimensions();
  // Rewrites the path keys of a database whose keys were lower-cased into the keys the path-key
  // rule makes now (once; skipped rows, which keep no spelling, are dropped and found again).
  bool MigratePathKeys();
  // Moves the rows of names holding a backslash, which an older rule split at that backslash, to
  // the directory their path names (once; the directories left empty go).
  bool MigratePathSplit();
  // False when the key has no row or the row could not be read; failed, when given, tells which.
  bool GetMeta(std::string_view key, std::string& value, bool* failed = nullptr);
  bool SetMeta(std::string_view key, std::string_view value);
  int64_t CountTracks();
  bool SaveFolders();
  bool MarkSqlitePrimary();
  int64_t DirectoryId(std::u16string_view path, std::u16string_view key, bool verify);

  // ---- Track store (M unless marked L) ----

  // Does not open the database.
  bool LoadTrackRow(const std::u16string& key, TrackRecord& out, bool cache);
  // The cached record of the key, else its stored row (not cached). False when it has neither.
  bool HeldOrStoredTrack(const std::u16string& key, TrackRecord& out);
  // The record becomes the cached, dirty version of its key.
  void StageTrack(TrackRecord record);
  // Whether changes wait for a flush (tracks, deletions, meta values, the folder list).
  bool HasKeptChanges() const;
  // Saves the changes waiting for a flush into the file beside the library (kKeptChangesFileName);
  // true when nothing waits or the file was saved, else false with the loss logged.
  bool SaveKeptChanges();
  // Takes the file's changes into the pending sets (once a run); a damaged file is kept aside and
  // told among the unreadable stores.
  void LoadKeptChanges();
  // Deletes the file once a flush wrote what it held.
  void DropKeptChangesFile();
  std::u16string KeptChangesPath() const;
  void TrimHotCache();
  void InternTrackTexts(TrackTags& tags);
  bool BindTrackRow(zsqlite::Statement& upsert, const TrackRecord& record,
                    const std::vector<std::u16string>* artistKeys);
  bool PersistTrack(const TrackRecord& record);
  // keys: one artist-key list per record, or null to compute them; an empty list is computed
  // again unless keysExact says the lists were made from these very records (empty then means
  // no artist). alsoWrite, when given, writes more in the same transaction after the rows; its
  // failure rolls everything back.
  bool PersistTracks(const std::vector<TrackRecord>& records,
                     const std::vector<std::vector<std::u16string>>* keys,
                     const std::function<bool()>& alsoWrite = {}, bool keysExact = false);
  struct RowValues;
  // The same with each record's row values made beforehand (PrepareRow), one per record.
  bool PersistTracks(const std::vector<TrackRecord>& records, const std::vector<RowValues>& rows,
                     const std::function<bool()>& alsoWrite);
  // The row values of a record with its artist keys; needs no database (any thread).
  static void PrepareRow(const TrackRecord& record, const std::vector<std::u16string>& artistKeys,
                         RowValues& out);
  bool PersistTracksLocked(const std::vector<TrackRecord>& records);  // L
  bool PersistScanBatch(const std::vector<TrackRecord>& records, uint64_t done, uint64_t total,
                        const std::string& folderSignature);  // L
  bool FlushPending(bool writeCheckpoint);
  bool MarkScanComplete(const std::string& folderSignature);
  bool DeleteTrackRow(const std::u16string& key);
  int64_t DeletePathTree(const std::u16string& key);
  bool DeleteScannedTracks();
  // Deletes the rows whose files are gone from folders that still answer. L. onlyRows: the ids of
  // the rows to look at, when not all of them.
  size_t PruneVanishedTracks(const std::vector<int64_t>* onlyRows = nullptr);
  bool LoadSkipped(PathKeyMap<int64_t>& skipped);
  bool AddSkipped(const std::u16string& key, int64_t mtime, SkipReason reason);
  // The stored reasons of skipped files (0 for a row stored without one).
  bool LoadSkipReasons(PathKeyMap<uint8_t>& reasons);
  bool RemoveSkipped(const std::u16string& key);
  bool UpdateSkipped(const std::vector<SkippedFile>& adds,
                     const std::vector<std::u16string>& removes);
  bool PruneSkipped(const PathKeySet& present);
  // Hands memory back after a worker task.
  void CompactIdle();
  StoreSizes Sizes() const;

  // ---- Worker, its tasks and folder watching ----

  static constexpr uint32_t kNoTimeLimit = 0xFFFFFFFFu;
  using TagReader = std::function<bool(std::u16string_view path, TrackTags& tags)>;
  using BatchObserver = std::function<void(const char* what, size_t rows)>;

  // Where the progress and done messages go (the main window); a zero id posts nothing.
  void SetNotifyWindow(MessageTargetRef window, uint32_t progressMessage, uint32_t doneMessage);
  // Cancels the running task and queues a full reconcile under a new generation. The first task
  // starts the worker thread (std::system_error when it cannot be created).
  void RequestFullRescan();
  void EnqueueTask(LibraryTask task);
  // Has the worker check the database's pages for damage, off the calling thread.
  void CheckPagesInBackground();
  // Why the last full scan's results could not all be saved (the library's error then); empty
  // when they were. L.
  std::string ScanFailure();
  // The same once per failed scan, for the one message that tells it; empty afterwards. L.
  std::string TakeUntoldScanFailure();
  // A scan that could not start because its folders could not be saved fails with the library's
  // error as its reason, kept like a failed scan's. L.
  void NoteScanNotStarted();
  // Whether the last full scan could not be saved (in this run or an earlier one) and the library
  // has folders to scan again and may be written. L.
  bool ScanToFinish();
  // Ends the worker and the folder watch for good, waiting at most timeoutMs (kNoTimeLimit: no
  // limit); true when both ended. Keeping the scan state writes everything pending with the
  // checkpoint of an unfinished scan; otherwise pending changes and the checkpoint are dropped.
  // Not from the worker thread.
  bool StopWorker(bool keepScanState, uint32_t timeoutMs);
  // What the user interface reads without a lock.
  bool IsBusy() const;
  int64_t SettleDeadline() const;  // clock nanoseconds; 0 none
  bool WatchFailed() const;        // some library folder is not watched
  LibrarySkipped Skipped() const;  // as the last full scan counted them
  // The files the last full scan set aside, each with its reason, by path.
  std::vector<LibrarySkippedFile> SkippedFiles() const;
  // Tags read from files by this object so far.
  uint64_t TagsRead() const;
  // Where the scans of this object spent their time so far: seconds inside each part, summed over
  // the threads doing it (a thread waiting for a processor counts on).
  struct ScanCosts {
    double tagRead = 0;   // opening the files and reading their heads and tags
    double artists = 0;   // the artists and missing tags guessed from tags, names and folders
    double rows = 0;      // the row values made of each record
    double database = 0;  // writing the rows
  };
  ScanCosts ScanCostsSoFar() const;
  uint64_t Generation() const;
  std::vector<LibraryTask> QueuedTasks() const;
  // Seams, set before the first task: how tags are read (ReadFileTags without lyrics by default),
  // and who hears of every batch a task writes ("stubs", "tags", "rescan", "removals") with its
  // row count.
  void SetTagReader(TagReader reader);
  void SetBatchObserver(BatchObserver observer);
  // Whether a full scan watches the library folders for changes (it does unless told here): a
  // scan run once and left sets no watches.
  void SetWatchFolders(bool watch);

  // The tasks, on the worker thread. A task whose generation is overtaken, or that is cancelled
  // or stopped, gives up at its next check; what it wrote stays.
  // Returns false when some library folder could not be reached (its rows were kept). unmet, when
  // given, receives the ids of the rows kept that the walk did not meet (user rows, rows outside
  // the folders, archive and CD rows) once every row was looked at; else it stays empty.
  bool RunFullReconcile(uint64_t generation, std::optional<std::vector<int64_t>>* unmet = nullptr);
  // False when cancelled or overtaken (or the database cannot open); out receives the staged
  // record, or an empty one.
  bool UpdateSinglePath(std::u16string_view path, uint64_t generation, TrackRecord* out = nullptr);
  void RemovePaths(const std::vector<std::u16string>& paths);
  void RescanFolder(std::u16string_view folder, bool recursive, uint64_t generation);
  // M: whether track or skipped rows lie below a folder key (its tree, by FolderKeyRange).
  bool HasRowsBelow(const std::u16string& folderKey);
  // The walk of folders (AudioCollection.h); with generation 0 it reports no progress.
  void CollectAudio(CollectedAudioBatch& out, const std::vector<LibraryFolder>& folders,
                    const PathKeyMap<int64_t>& storedSkipped, uint64_t generation,
                    std::function<void(CollectedAudioBatch&, uint64_t index)> onFile,
                    size_t expectedFiles = 0);
  void EnrichTagsParallel(const CollectedAudioBatch& batch,
                          const std::vector<uint64_t>& needTagIndexes, uint64_t generation);
  // M: rows whose files the walk did not find (present: what it found; batch: the folders it
  // could not reach).
  void RemoveVanishedTracks(const CollectedKeyIndex& present, const CollectedAudioBatch& batch,
                            std::optional<std::vector<int64_t>>* unmet = nullptr);
  void RemoveVanishedInFolder(std::u16string_view folder, const CollectedAudioBatch& batch);
  // At most one progress message per 120 ms, from any thread.
  void PostProgress(uint64_t generation);
  // Tells the window a task of that generation is done.
  void PostDone(uint64_t generation);
  void LogScanPhase(const char* phase, uint64_t collected, uint64_t needTag, uint64_t dirPool);
  // Worker thread only.
  void StartWatching();
  void StopWatching();

  // ---- Dimension values, artist keys and category names (pure) ----

  static std::u16string DimensionValue(int32_t dimension, std::u16string_view path,
                                       const TrackTags& tags);
  // The value lower-cased: what the dimension column stores.
  static std::u16string DimensionKey(int32_t dimension, const TrackRecord& record);
  static std::vector<std::u16string> TrackArtistNames(std::u16string_view path,
                                                      const TrackTags& tags);
  static std::vector<std::u16string> TrackArtistKeys(std::u16string_view path,
                                                     const TrackTags& tags);
  // Provisional title, artist and album artist of a record whose tags are not ready.
  static void FillMissingTags(TrackRecord& record);
  // The same, and the record's artist keys as TrackArtistKeys gives them for the filled tags:
  // from the artists the fill found when it left the artist fields as they were, else computed.
  static void FillMissingTags(TrackRecord& record, std::vector<std::u16string>& artistKeys);
  static std::u16string CategoryDisplayName(int32_t dimension, std::u16string_view key,
                                            std::u16string_view samplePath,
                                            const TrackTags& sampleTags);
  // The name of a file-type or bit-rate class ("flac", "lossless") in the interface language;
  // empty for another dimension or an empty key.
  static std::u16string LocalizedClassName(int32_t dimension, std::u16string_view key);

  // ---- Browse queries (L) ----
  // A dimension is a LibraryDimension; a value is matched lower-cased, and '' selects the tracks
  // whose column is empty. Tracks of audio CDs are never listed, and an album lists only tracks
  // whose tags are ready. Without an open connection the results are empty; a failed statement
  // leaves SQLite's message in LastError().

  // PathsForRange without a limit.
  static constexpr uint64_t kAllRows = UINT64_MAX;
  // Tracks read in full (and cached) by a warm page of at most this many rows.
  static constexpr uint64_t kWarmPageLimit = 256;

  // Every value of the dimension with its display name, a sample track and its track count, in
  // pane order (the empty value, shown as unknownLabel, last).
  std::vector<CategorySummary> ArtistSummaries(int32_t dimension, std::u16string_view unknownLabel);
  int64_t CountInCategory(int32_t dimension, std::u16string_view value);
  // One page of the value's paths ordered by path (case-insensitive). A warm page of at most
  // kWarmPageLimit rows also fills the hot cache with the tracks it read.
  std::vector<std::u16string> PathsForRange(int32_t dimension, std::u16string_view value,
                                            uint64_t offset, uint64_t limit, bool warm);
  size_t AllPathsInCategory(int32_t dimension, std::u16string_view value,
                            std::vector<std::u16string>& out);
  // Runs on pool tasks; progress (may be empty) is called with the mutex held.
  size_t SortedPathsInCategory(int32_t dimension, std::u16string_view value,
                               CategorySortOrder order, bool reverse,
                               std::vector<std::u16string>& out,
                               const CategoryProgressFn& progress);
  // The path's row in PathsForRange(dimension, value, 0, kAllRows); -1 when that listing leaves
  // it out.
  int32_t IndexOfPathInCategory(int32_t dimension, std::u16string_view value,
                                std::u16string_view path);
  // The dimension values that the filter's genre, decade, rating, file-type and bit-rate lists
  // and the artist keys (derived by the caller from its gender and kind lists; null for none)
  // let through.
  CategoryFilterResult DistinctCategoryValues(int32_t dimension, const LibraryFilter& filter,
                                              const CategoryValueSet* artistKeys,
                                              CategoryValueSet& out);
  // The stored track's value in the dimension, lower-cased (from the path alone when the track
  // is not in the library).
  std::u16string CategoryValueOfPath(int32_t dimension, std::u16string_view path);

 private:
  struct Impl;
  struct Reconcile;
  // What a scan needs of a stored track.
  struct StoredState {
    int64_t mtime = 0;
    int32_t rating = 0;
    bool tagsReady = false;
    bool sessionTags = false;
    int64_t bitrate = 0;
    std::u16string album;  // only while kept out of its category (stored by an older rule)
    bool userAdded = false;
  };
  // A stored state from a row's columns, from first on (modification time, rating, tags read,
  // session tags, bit rate, album, added by the user).
  static StoredState StoredStateAt(zsqlite::Statement& query, int first);

  void EnsureWorker();
  // M, after a write failed. When it failed because another connection (another process's scan)
  // holds the library locked, on a thread that never waits (the window's), keep runs (when given)
  // to keep what was to be written for the flush (a dirty record, a pending deletion, the folder
  // list, a meta value) and the worker is asked to write it once the lock is free; true then.
  // False for any other failure, which stands.
  bool KeepRefusedWrite(const std::function<void()>& keep);
  // Worker: writes what KeepRefusedWrite kept, without waiting for the lock; a library still
  // locked is tried again a while later.
  void WriteKeptChanges();
  // A statement met damaged pages: the worker starts over with a new library.
  void OnDamagedPages();
  // Once per opened connection: SQLite's quick check of the pages, on a connection of its own.
  // L.
  void CheckPagesOnce();
  // When damage was found: the file is kept aside and noted, and a new library (with the folder
  // list) opens in its place. True when it was replaced, or when a library started over at its
  // open still waits for its scan. L.
  bool ReplaceDamagedDatabase();
  // M: the damaged file is kept aside and a new library (with the folder list) opens in its place,
  // its scan left to the worker's next task. False when the file stays or the new one did not open.
  bool StartOver();
  // M: the library as it is, where nothing can be written beside it; reason: why (a locale key).
  bool OpenReadOnly(const char* reason);
  // M: after Open failed for the reason in the last error: a library there that cannot be written
  // now (a full disk, a read-only file) is read as it is instead.
  bool ReadInstead();
  // M: PRAGMA data_version of the connection; 0 when it cannot be read.
  int64_t DataVersion();
  // M: a write of the running full scan failed; the first reason is kept.
  void NoteScanFailure();
  void WorkerLoop();
  void RunTask(const LibraryTask& task);
  void WatchLoop();
  // The task of this generation must give up: cancelled, stopped or overtaken.
  bool Superseded(uint64_t generation) const;
  // Through head, when given and open, for the readers that can (the tag reader seam reads on its
  // own).
  bool ReadTags(std::u16string_view path, TrackTags& tags, MediaSource::FileHead* head = nullptr);
  void NoteBatchWritten(const char* what, size_t rows);
  // M. query is prepared on first use and kept by the caller.
  bool LoadStoredState(const std::u16string& key, StoredState& out, zsqlite::Statement& query);
  // The stored states of the directory a scan is in, read in one query when it enters the
  // directory rather than one query per file.
  struct DirectoryStates;
  // L (takes the mutex when it reads a directory): the stored state by the UTF-8 key's two parts,
  // directory (with its separator) and name, through the states of the key's directory, read when
  // the key leaves the directory read last; not copied: the state stays valid until the states
  // read another directory.
  const StoredState* FindStoredStateInDirectory(std::string_view directoryKey,
                                                std::string_view nameKey, DirectoryStates& states);
  // L (takes the mutex once for all): reads the states of the directories by their UTF-8 keys
  // (with the separator) into the states' read-ahead, so that a reader meeting them next does not
  // wait for the mutex at each directory while batches are written.
  void ReadStatesAhead(const std::vector<std::string>& directoryKeys, DirectoryStates& states);
  // M: the stored states of one directory, into the states' rows or their read-ahead.
  void ReadDirectoryStates(std::string_view directoryKey, DirectoryStates& states, bool ahead);
  // M: roots that listed empty while rows exist below them count as out of reach when they are
  // mount points or were when last seen (an unmounted disk leaves an empty folder); a plain
  // folder that was emptied is just empty. Remembers which of the roots are mount points.
  void MarkEmptyRootsWithRows(CollectedAudioBatch& batch, const std::vector<LibraryFolder>& roots);
  // Whether a folder can be seen: there within the volume time limit, listable, and not empty
  // while rows exist below it. Takes the mutex for the row check.
  bool FolderAnswers(const std::u16string& folder);
  // M: deletes the rows of the keys in one transaction, with the orphan clean-up.
  bool DeleteCandidates(const std::vector<std::u16string>& keys);

  struct ArtistStatements;
  struct DirectoryMemo;

  // Steps a track upsert that was bound (or failed to be); the id of the row it inserted or
  // updated (an updated row found by its UTF-8 path key), 0 after a failure. inserted: the row
  // is new.
  int64_t StepTrackUpsert(zsqlite::Statement& upsert, bool bound, std::string_view keyUtf8,
                          bool& inserted);
  // Makes the artist rows of the track with the id those of the UTF-8 keys (its one '' key when
  // none is given); inserted: the track row was just inserted.
  bool WriteTrackArtists(int64_t trackId, bool inserted, const std::vector<std::string>& keys);
  // memo: the directory of the previous row of the same transaction, reused when this row's
  // directory is spelled the same.
  bool BindTrackRow(zsqlite::Statement& upsert, const TrackRecord& record,
                    const std::vector<std::u16string>* artistKeys, DirectoryMemo* memo);
  // kept: the row's texts outlive the step and are bound without a copy.
  bool BindTrackRow(zsqlite::Statement& upsert, const TrackRecord& record, const RowValues& row,
                    DirectoryMemo* memo, bool kept = false);
  // One row of a batch and its artist rows; counts the row when it was inserted.
  bool WriteBatchRow(zsqlite::Statement& upsert, const TrackRecord& record, const RowValues& row,
                     DirectoryMemo& memo, int64_t& insertedRows);

  // The folders table read into a folder list that was neither given nor loaded yet, or the copy
  // beside the library when the table cannot be read or the library never had a list (M).
  void LoadStoredFolders();
  // M: the folder list of a new library in place of a damaged one (see Open), saved into it.
  void TakeOverFolders();
  // What the copy of the folder list beside the library held when it was read.
  enum class FoldersCopy { Missing, Whole, Damaged };
  // M: reads the copy of the folder list beside the library into out. Damaged: it is no list, or
  // an entry of it is no folder of a list (no path, a control character in it); out then holds
  // the folders that could be read.
  FoldersCopy ReadFoldersCopy(std::vector<LibraryFolder>& out) const;
  // M: keeps a damaged copy aside as it was found; false when it stays where it is.
  bool KeepFoldersCopyAside() const;
  // M: writes the copy unless it holds the list already; one not written is written again after
  // the worker's next task. A damaged copy is kept aside first, and not written over when it
  // cannot be.
  void WriteFoldersCopy();
  // Trims the cache, never evicting keep (the record just loaded or staged).
  void TrimHotCache(const std::u16string* keep);
  bool WriteRunningCheckpoint(uint64_t done, uint64_t total, const std::string& folderSignature);
  void SubtractFromTrackCount(int64_t rows);
  bool BindSkipped(zsqlite::Statement& upsert, const std::u16string& key, int64_t mtime,
                   SkipReason reason);
  // The report of skipped files: replaced by a scan's walk, added to while it reads tags.
  void ReportSkipped(std::vector<LibrarySkippedFile> files, uint64_t found);
  void ReportSkipped(LibrarySkippedFile file);
  // M: the report of skipped files from the stored rows (what the last full scan set aside),
  // unless a scan of this run made one.
  void LoadSkippedReport();
  // The reason of the last failed scan kept beside the database until a scan completes (M).
  void LoadStoredScanFailure();
  std::u16string ScanFailurePath() const;
  void StoreScanFailure(const std::string& reason);
  void ClearStoredScanFailure();

  std::unique_ptr<Impl> impl_;
};
