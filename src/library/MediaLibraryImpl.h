#pragma once
// The state behind MediaLibrary, grouped by what it serves. Everything but the atomics is guarded
// by the library mutex.

#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "lib/sqlite/Database.h"
#include "lib/sqlite/Statement.h"
#include "lib/sqlite/Transaction.h"
#include "library/BrowseOrder.h"
#include "library/LibraryPaths.h"
#include "library/LibraryWorkerState.h"
#include "library/MediaLibrary.h"
#include "library/SharedTextPool.h"
#include "media/PlayableAudio.h"

// The reason a file that failed the playability test is skipped for.
inline SkipReason SkipReasonOf(MediaSource::AudioVerdict verdict) {
  switch (verdict) {
    case MediaSource::AudioVerdict::Unreadable:
      return SkipReason::Unreadable;
    case MediaSource::AudioVerdict::OtherFormat:
      return SkipReason::OtherFormat;
    case MediaSource::AudioVerdict::TagsOnly:
      return SkipReason::TagsOnly;
    case MediaSource::AudioVerdict::Playable:
    case MediaSource::AudioVerdict::NoAudio:
      break;
  }
  return SkipReason::NoAudio;
}

inline constexpr char16_t kDatabaseFileName[] = u"media-library.db";

// Locale keys of the library's failure texts where SQLite gives none.
inline constexpr const char* kExecFailedText = "error.library.exec";
inline constexpr const char* kOpenFailedText = "error.library.open";

// A failed scan's reason travels as one of these keys (or, for a failure SQLite names in no other
// way, its own message) and is put in words where it is shown.
inline constexpr const char* kReasonPrefix = "error.library.";
inline constexpr const char* kDiskFullText = "error.library.disk_full";
inline constexpr const char* kDiskIoText = "error.library.disk_io";
inline constexpr const char* kReadOnlyText = "error.library.read_only";
// A library file that refuses writes in a folder that takes files.
inline constexpr const char* kFileReadOnlyText = "error.library.file_read_only";
// A library another process holds locked for writing: read as it is until the lock goes.
inline constexpr const char* kWrittenElsewhereText = "error.library.written_elsewhere";
inline constexpr const char* kDamagedText = "error.library.damaged";
inline constexpr const char* kBusyText = "error.library.busy";
// A reason kept empty: the disk refused even its few bytes.
inline constexpr const char* kReasonLostText = "error.library.reason_lost";

// LibraryFolderRefusal of a folder given to the library or read from one of its stores (from
// names which), told in the log; empty when the folder can join the list.
std::string RefusedFolder(std::u16string_view path, const char* from);

// The statements that replace a track's artist rows, prepared on first use and kept on the
// connection like the other write statements.
struct MediaLibrary::ArtistStatements {
  zsqlite::Statement trackId;
  zsqlite::Statement remove;
  zsqlite::Statement insert;
};

// The directory rows of the last tracks written in one transaction: the rows of a batch mostly
// share their folder (a scan's tag readers hand in the rows of a few folders, interleaved), and
// within the transaction a directory row cannot change under them.
struct MediaLibrary::DirectoryMemo {
  struct Entry {
    std::u16string path;  // directory part as spelled
    std::u16string key;   // directory part of the key
    int64_t id = 0;
  };
  std::array<Entry, 4> entries;
  size_t next = 0;  // the entry the next directory looked up replaces
};

// A track row's bound texts in UTF-8, by parameter number, with its path key and artist keys:
// made from a record outside the library mutex (by the scan's reading threads), so the writer
// only binds them.
struct MediaLibrary::RowValues {
  static constexpr size_t kParameters = 28;  // of the track upsert, ?1 to ?28
  std::u16string key;
  std::array<std::string, kParameters + 1> text;
  std::vector<std::string> artistKeys;  // UTF-8; none: the track's one '' key
};

struct MediaLibrary::DirectoryStates {
  using Rows = std::unordered_map<std::string, StoredState, Fnv1aKeyHash, std::equal_to<>>;
  std::string directoryKey;  // UTF-8 directory part (with its separator) of the rows held
  bool loaded = false;
  Rows rows;                 // by UTF-8 file-name key
  zsqlite::Statement query;  // used under the library mutex only
  // Rows of the directories read ahead (ReadStatesAhead), by directory key: met later, they are
  // taken from here without the mutex.
  std::unordered_map<std::string, Rows, Fnv1aKeyHash, std::equal_to<>> ahead;
};

struct MediaLibrary::Impl {
  Impl();

  // Failure helpers: each stores the text in lastError and returns false.
  bool FailDb();                              // SQLite's message for the connection
  bool FailExec(const std::string& message);  // sqlite3_exec's message, or kExecFailedText
  bool Prepare(zsqlite::Statement& statement, const char* sql);
  // A statement kept on the connection: prepared on first use, else reset with its bindings
  // cleared.
  bool Reuse(zsqlite::Statement& statement, const char* sql);
  // Finalizes the statements kept on the connection (before it closes).
  void FinalizeKept();
  bool Begin(zsqlite::Transaction& transaction);
  bool Commit(zsqlite::Transaction& transaction);

  std::mutex mutex;  // the library mutex

  // Folders, in configured order. foldersSet: the list was given or loaded, so the first open
  // does not read the folders table over it.
  std::vector<LibraryFolder> folders;
  bool foldersSet = false;
  // The copy of the folder list beside the library, written with every save of the list, so that
  // a damaged library cannot take the list with it.
  std::u16string foldersCopyPath;
  bool foldersCopyStale = false;  // its last write failed
  // A new library in place of a damaged one: set while it opens; what became of the folder list
  // (until told); and whether the worker's next task is the scan of the folders into it.
  bool startingOver = false;
  LibraryStartOver startOver = LibraryStartOver::None;
  bool scanNewLibrary = false;

  // Track store.
  PathKeyMap<TrackRecord> hot;  // hot cache by path key
  PathKeySet dirty;             // keys whose cached record is not written yet
  PathKeySet pendingDelete;     // keys whose row the next flush deletes
  // Kept for the next flush because the library was locked by another connection when a thread
  // that never waits wrote them: the folder list (its scan state dropped) and meta values by key.
  bool foldersUnsaved = false;
  std::map<std::string, std::string> pendingMeta;
  // The changes kept at the last end were taken into the sets above; the file goes once written.
  bool keptChangesLoaded = false;
  SharedTextPool texts;
  std::atomic<int64_t> trackCount{0};  // replaced or adjusted under the mutex, read without

  // Database.
  std::u16string dbPath;
  zsqlite::Database db;
  zsqlite::Statement directoryLookup;  // prepared on first use, finalized by Close
  zsqlite::Statement directoryUpsert;
  // The write statements of every batch, kept like the directory statements so that a scan's
  // thousands of small transactions do not compile them again each time.
  zsqlite::Statement trackUpsert;
  zsqlite::Statement metaUpsert;
  ArtistStatements artists;
  // The page reads of the browse listings (a row by id, a path by id), kept the same way.
  zsqlite::Statement pageRowById;
  zsqlite::Statement pagePathById;
  zsqlite::ReadStatements pageSnapshot;  // one read transaction around a page's reads
  std::string lastError;
  int lastErrorCode = 0;  // SQLite's primary result code behind lastError, 0 when none
  int lastErrorExtended = 0;  // the same extended
  BrowseOrder browse;     // kept order of the value paged last; cleared by Close
  // Damaged pages: met by a statement or by the page check (once per opened connection); the
  // worker keeps the file aside and starts a new library before its next task.
  std::atomic<bool> damaged{false};
  bool pagesChecked = false;
  // The connection's data version when opened or last asked: another connection's commit moves it.
  int64_t dataVersion = 0;
  // Opened read-only (its folder takes no files): no task runs, nothing is written.
  std::atomic<bool> readOnly{false};
  // Why it is read-only (a reason key), null when it is not; read without the mutex.
  std::atomic<const char*> readOnlyReason{nullptr};
  // Set while a read-only library tries to open for writing: a failure is not read instead.
  bool writableOnly = false;
  bool damagedInPlace = false;  // damage found but the file could not be kept aside
  // Why the last full scan's writes failed (empty when all were saved), and whether that is
  // still to be told.
  std::string scanFailure;
  bool scanFailureUntold = false;
  std::string scanFailureTold;  // told in this run: no failure is told again until one completes
  bool scanFailureNotKept = false;  // its file could not be written; tried again after a task
  // The reason of the last scan that failed, kept in a file beside the database until a scan
  // completes (a full disk may refuse the database a word more); loaded once.
  std::string storedScanFailure;
  bool storedScanFailureLoaded = false;
  bool storedScanFailureUntold = false;

  // Worker: what the running task reports.
  LibraryProgress progress;
  std::atomic<uint64_t> tagsRead{0};
  // Nanoseconds the scans spent in each part of their work, summed over the threads doing it.
  struct ScanCostCounters {
    std::atomic<uint64_t> tagRead{0}, artists{0}, rows{0}, database{0};
  } scanCostNs;
  // The last full scan's skipped files; its own mutex, so that the user interface never waits for
  // a batch being written.
  mutable std::mutex reportMutex;
  LibrarySkipped skipped;
  std::vector<LibrarySkippedFile> skippedFiles;
  LibraryWorkerState worker;
};
