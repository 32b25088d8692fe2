// The media library's database file: opening and closing the connection, the schema, the
// application-defined path functions, meta values, the one-off dimension backfill, the folders
// table and directory rows.
#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/AppDataDir.h"
#include "foundation/DataFile.h"
#include "foundation/Failure.h"
#include "foundation/JsonEscapeUtf8.h"
#include "foundation/JsonScan.h"
#include "foundation/Localization.h"
#include "foundation/RuntimeLog.h"
#include "lib/text/PathBytes.h"
#include "lib/text/Utf.h"
#include "library/LibraryDimensions.h"
#include "library/LibraryPaths.h"
#include "library/LibrarySql.h"
#include "library/MediaLibrary.h"
#include "library/MediaLibraryImpl.h"
#include "metadata/TagService.h"
#include "platform/fs/FileSystem.h"

namespace {

// UTF-8 text, deterministic, innocuous.
constexpr int kPathFunctionFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
static_assert(kPathFunctionFlags == 2099201);

// Page cache of the connection in KiB.
constexpr int kCacheSizeKiB = 1024;

// Any non-null pointer marks ml_name; ml_dir is registered without user data.
char gNameMarker;

// The body of ml_dir (no user data) and ml_name (user data): the directory part of the text (up
// to and including its last separator) or its file-name part; NULL for NULL.
void MlPathPart(sqlite3_context* context, int argc, sqlite3_value** argv) {
  if (argc < 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(context);
    return;
  }
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  const std::string_view value(text ? text : "", static_cast<size_t>(sqlite3_value_bytes(argv[0])));
  const std::string_view part =
      sqlite3_user_data(context) ? PathNamePart(value) : PathDirPart(value);
  sqlite3_result_text64(context, part.data() ? part.data() : "", part.size(), SQLITE_TRANSIENT,
                        SQLITE_UTF8);
}

// How a new library made in place of a damaged one is told.
DataFile::NoteKind StartOverNote(LibraryStartOver startOver) {
  switch (startOver) {
    case LibraryStartOver::FoldersKept:
      return DataFile::NoteKind::Refilled;
    case LibraryStartOver::FoldersLost:
      return DataFile::NoteKind::RemadeEmpty;
    case LibraryStartOver::FoldersPartly:
    case LibraryStartOver::None:
      break;
  }
  return DataFile::NoteKind::Remade;
}

}  // namespace

bool MediaLibrary::Impl::FailDb() {
  lastError = db.ErrorMessage();
  lastErrorExtended = db.ErrorCode();
  lastErrorCode = lastErrorExtended & 0xFF;
  return false;
}

bool MediaLibrary::Impl::FailExec(const std::string& message) {
  lastError = message.empty() ? LocalizeUtf8(kExecFailedText) : message;
  lastErrorExtended = db ? db.ErrorCode() : 0;
  lastErrorCode = lastErrorExtended & 0xFF;
  return false;
}

bool MediaLibrary::Impl::Prepare(zsqlite::Statement& statement, const char* sql) {
  return statement.Prepare(db.get(), sql) || FailDb();
}

bool MediaLibrary::Impl::Reuse(zsqlite::Statement& statement, const char* sql) {
  if (!statement) return Prepare(statement, sql);
  statement.Reset();
  statement.ClearBindings();
  return true;
}

void MediaLibrary::Impl::FinalizeKept() {
  directoryLookup.Finalize();
  directoryUpsert.Finalize();
  trackUpsert.Finalize();
  metaUpsert.Finalize();
  artists.trackId.Finalize();
  artists.remove.Finalize();
  artists.insert.Finalize();
  pageRowById.Finalize();
  pagePathById.Finalize();
  pageSnapshot.Finalize();
}

bool MediaLibrary::Impl::Begin(zsqlite::Transaction& transaction) {
  std::string message;
  return transaction.Begin(&message) || FailExec(message);
}

bool MediaLibrary::Impl::Commit(zsqlite::Transaction& transaction) {
  std::string message;
  return transaction.Commit(&message) || FailExec(message);
}

bool MediaLibrary::Open() {
  Impl& d = *impl_;
  if (d.db) return true;
  zfs::CreateDirectories(zfs::ParentPath(d.dbPath));
  // A library in a folder that takes no files (a read-only disk) is read as it is.
  if (!d.startingOver && zfs::IsRegularFile(d.dbPath) &&
      !DataFile::FolderTakesFiles(zfs::ParentPath(d.dbPath)))
    return OpenReadOnly(kReadOnlyText);
  // A file that is no database, or a damaged one, would refuse every scan for ever: it is kept
  // aside for a look and a new library starts in its place (as it does when the worker kept one
  // aside). One that could not be kept aside is named all the same; a library that cannot be
  // opened for another reason (a full disk) is no damage.
  bool keptAside = d.startingOver;
  bool damaged = false;
  const auto fail = [&] {
    if (keptAside || damaged) DataFile::NoteUnreadable(d.dbPath);
    return !keptAside && !damaged && ReadInstead();
  };
  for (bool again = false;; again = true) {
    std::string message;
    if (!d.db.Open(PathToBytes(d.dbPath), &message)) {
      d.lastError = message.empty() ? LocalizeUtf8(kOpenFailedText) : message;
      d.lastErrorCode = d.lastErrorExtended = SQLITE_CANTOPEN;
      Close();
      return fail();
    }
    // A failed PRAGMA is recorded but does not stop the open.
    Exec(libsql::kPragmaWal);
    Exec(libsql::kPragmaSynchronous);
    Exec(libsql::kPragmaTempStore);
    ApplyCacheSize();
    Exec(libsql::kPragmaMmapOn);
    if (EnsureSchema()) break;
    const int code = d.db.ErrorCode() & 0xFF;  // the primary code of an extended one
    damaged = code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
    d.damaged = d.damaged || damaged;  // the close writes nothing more to a damaged file
    Close();
    d.damaged = false;
    if (again || !damaged || !DataFile::KeepAside(d.dbPath, "media library", {u"-wal", u"-shm"}))
      return fail();
    keptAside = true;
  }
  // A damaged file that could not be kept aside is used as it is, without starting over again.
  d.pagesChecked = d.damagedInPlace;
  if (!d.damagedInPlace) d.db.WatchForDamage([this] { OnDamagedPages(); });
  // The rows stored by an earlier run count from the start, not only after the first bulk change.
  d.trackCount = CountTracks();
  if (keptAside) {
    TakeOverFolders();
    // Noted once the list came over, with what became of it.
    DataFile::NoteUnreadable(d.dbPath, StartOverNote(std::exchange(d.startOver, {})));
  } else {
    LoadStoredFolders();
    LoadSkippedReport();
  }
  d.dataVersion = DataVersion();
  // Changes a lock kept from the library at the last end are written first; still refused (the
  // lock is there again), they wait for the worker like any kept change.
  if (!zfs::Exists(KeptChangesPath()) && !zfs::Exists(DataFile::TempPath(KeptChangesPath())))
    return true;
  LoadKeptChanges();
  if (HasKeptChanges() && !FlushPending(false)) KeepRefusedWrite({});
  return true;
}

int64_t MediaLibrary::DataVersion() {
  Impl& d = *impl_;
  zsqlite::Statement query;
  if (!d.db || !query.Prepare(d.db.get(), libsql::kPragmaDataVersion) || query.Step() != SQLITE_ROW)
    return 0;
  return query.ColumnInt64(0);
}

bool MediaLibrary::TakeWrittenElsewhere() {
  Impl& d = *impl_;
  std::unique_lock<std::mutex> lock(d.mutex, std::try_to_lock);
  if (!lock.owns_lock() || !d.db || d.readOnly) return false;
  const int64_t version = DataVersion();
  if (version == 0 || version == d.dataVersion) return false;
  d.dataVersion = version;
  RuntimeLog::Instance().WriteLine("media library: changed by another process; read again");
  std::erase_if(d.hot, [&d](const auto& entry) { return !d.dirty.contains(entry.first); });
  d.browse.Clear();
  d.trackCount = CountTracks();
  // A list kept for the worker to save is newer than the stored one.
  if (!d.foldersUnsaved) {
    const std::vector<LibraryFolder> before = std::move(d.folders);
    d.folders.clear();
    d.foldersSet = false;
    LoadStoredFolders();
    if (!d.foldersSet) {
      d.folders = before;
      d.foldersSet = true;
    }
  }
  {
    std::lock_guard<std::mutex> report(d.reportMutex);
    d.skipped = {};
    d.skippedFiles.clear();
  }
  LoadSkippedReport();
  return true;
}

namespace {

// A path as the file name of an SQLite URI: the characters that end or escape it are escaped.
std::string UriFileName(const std::string& path) {
  std::string out;
  for (const char c : path) {
    if (c == '%' || c == '?' || c == '#') {
      out += fmt::format("%{:02x}", static_cast<unsigned char>(c));
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

namespace {

// Why a library that is there cannot be opened for writing, by SQLite's extended code: the key of
// the reason told while it is read as it is; null when it is not read instead (damage). A log
// index that cannot grow is a full disk; a library another process holds locked is read as it is
// (a reader of a logged library never waits for its writer) until the lock goes.
const char* ReadOnlyReasonOf(int extended) {
  if (extended == SQLITE_IOERR_SHMSIZE) return kDiskFullText;
  switch (extended & 0xFF) {
    case SQLITE_FULL:
      return kDiskFullText;
    case SQLITE_IOERR:
      return kDiskIoText;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return kWrittenElsewhereText;
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
      return kReadOnlyText;
    default:
      return nullptr;
  }
}

uint32_t BigEndian32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// The running checksum of the log over bytes (a multiple of 8), in the byte order its header
// names.
void LogChecksum(bool bigEndian, const unsigned char* bytes, size_t size, uint32_t sum[2]) {
  for (size_t i = 0; i + 8 <= size; i += 8) {
    uint32_t a, b;
    if (bigEndian) {
      a = BigEndian32(bytes + i);
      b = BigEndian32(bytes + i + 4);
    } else {
      std::memcpy(&a, bytes + i, 4);
      std::memcpy(&b, bytes + i + 4, 4);
    }
    sum[0] += a + sum[1];
    sum[1] += b + sum[0];
  }
}

// The database as its file and its log hold it together, for a reading where the log's index
// beside it is lost and cannot be made: the file's pages with the log's committed frames over
// them (frames of the log's current salt, whose checksums hold, up to the last commit), marked
// as a file without a log. False when the files cannot be read or the log adds nothing.
bool ReadLoggedImage(const std::u16string& dbPath, std::string& image) {
  std::string log;
  if (!zfs::ReadWholeFile(dbPath, &image) || !zfs::ReadWholeFile(dbPath + u"-wal", &log))
    return false;
  constexpr size_t kLogHeader = 32, kFrameHeader = 24;
  if (log.size() < kLogHeader) return false;
  const auto* head = reinterpret_cast<const unsigned char*>(log.data());
  const uint32_t magic = BigEndian32(head);
  const size_t pageSize = BigEndian32(head + 8);
  if ((magic & ~1u) != 0x377f0682u || pageSize < 512 || pageSize > 65536 ||
      (pageSize & (pageSize - 1)) != 0)
    return false;
  const bool bigEndian = (magic & 1u) != 0;
  uint32_t sum[2] = {0, 0};
  LogChecksum(bigEndian, head, 24, sum);
  if (sum[0] != BigEndian32(head + 24) || sum[1] != BigEndian32(head + 28)) return false;
  std::vector<std::pair<uint32_t, size_t>> pending;  // page and offset of frames since a commit
  std::vector<std::pair<uint32_t, size_t>> committed;
  size_t pages = 0;
  for (size_t at = kLogHeader; at + kFrameHeader + pageSize <= log.size();
       at += kFrameHeader + pageSize) {
    const auto* frame = head + at;
    if (BigEndian32(frame + 8) != BigEndian32(head + 16) ||
        BigEndian32(frame + 12) != BigEndian32(head + 20))
      break;
    LogChecksum(bigEndian, frame, 8, sum);
    LogChecksum(bigEndian, frame + kFrameHeader, pageSize, sum);
    if (sum[0] != BigEndian32(frame + 16) || sum[1] != BigEndian32(frame + 20)) break;
    const uint32_t page = BigEndian32(frame);
    if (page == 0) break;
    pending.emplace_back(page, at + kFrameHeader);
    if (const uint32_t commitPages = BigEndian32(frame + 4); commitPages != 0) {
      committed.insert(committed.end(), pending.begin(), pending.end());
      pending.clear();
      pages = commitPages;
    }
  }
  if (committed.empty()) return false;
  // The pages a commit claims are bounded by what the two files hold: every page past the file's
  // end was written to the log. A larger claim (a damaged or forged log) fails the reading rather
  // than sizing the image from it.
  size_t highest = (image.size() + pageSize - 1) / pageSize;
  for (const auto& entry : committed) highest = std::max<size_t>(highest, entry.first);
  if (pages == 0 || pages > highest) return false;
  image.resize(pages * pageSize);
  for (const auto& [page, offset] : committed)
    if (page <= pages) image.replace((page - 1) * pageSize, pageSize, log, offset, pageSize);
  if (image.size() < 100) return false;
  image[18] = image[19] = 1;  // read and written without a log
  return true;
}

// The image as the connection's main database, read-only, in memory SQLite owns.
bool DeserializeReadOnly(sqlite3* db, const std::string& image) {
  auto* bytes = static_cast<unsigned char*>(sqlite3_malloc64(image.size()));
  if (!bytes) return false;
  std::memcpy(bytes, image.data(), image.size());
  const auto size = static_cast<sqlite3_int64>(image.size());
  return sqlite3_deserialize(db, "main", bytes, size, size,
                             SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_READONLY) ==
         SQLITE_OK;
}

}  // namespace

bool MediaLibrary::ReadInstead() {
  Impl& d = *impl_;
  const char* reason = ReadOnlyReasonOf(d.lastErrorExtended);
  if (!reason || d.startingOver || d.writableOnly || !zfs::IsRegularFile(d.dbPath)) return false;
  // Refused in a folder that takes files: the file is to blame, not its folder.
  if (reason == kReadOnlyText && DataFile::FolderTakesFiles(zfs::ParentPath(d.dbPath)))
    reason = kFileReadOnlyText;
  const std::string error = d.lastError;
  RuntimeLog::Instance().Printf("media library: cannot be opened for writing (%s); read as it is",
                                error.c_str());
  if (OpenReadOnly(reason)) return true;
  d.lastError = error;  // the reason it could not be written, not the reading's
  return false;
}

bool MediaLibrary::OpenReadOnly(const char* reason) {
  Impl& d = *impl_;
  // Rows whose log was not copied into the file yet are read through the log, which SQLite can
  // do read-only while the log's index beside it is there; where the index is lost or cannot be
  // used, the file and its log are read together into memory. Without a log: immutable, so no
  // lock, no log and no shared-memory file is made beside it (none can be).
  const std::string file = "file:" + UriFileName(PathToBytes(d.dbPath));
  zfs::FileStatus log, index;
  const bool logged = zfs::GetStatus(d.dbPath + u"-wal", &log) && log.exists && log.size > 0;
  const bool indexed = zfs::GetStatus(d.dbPath + u"-shm", &index) && index.exists;
  enum class Reading { ThroughLog, InMemory, AsItIs };
  for (const Reading way : {Reading::ThroughLog, Reading::InMemory, Reading::AsItIs}) {
    if ((way != Reading::AsItIs && !logged) || (way == Reading::ThroughLog && !indexed)) continue;
    std::string message;
    zsqlite::Statement probe;
    bool opened = false;
    if (way == Reading::InMemory) {
      std::string image;
      opened = ReadLoggedImage(d.dbPath, image) && d.db.Open(":memory:", &message) &&
               DeserializeReadOnly(d.db.get(), image);
    } else {
      opened = d.db.Open(file + (way == Reading::AsItIs ? "?mode=ro&immutable=1" : "?mode=ro"),
                         &message, SQLITE_OPEN_URI);
    }
    if (opened &&
        d.db.CreateScalarFunction("ml_dir", 1, kPathFunctionFlags, nullptr, MlPathPart) &&
        d.db.CreateScalarFunction("ml_name", 1, kPathFunctionFlags, &gNameMarker, MlPathPart) &&
        probe.Prepare(d.db.get(), libsql::kCountTracks) && probe.Step() == SQLITE_ROW)
      break;
    d.lastError = d.db ? d.db.ErrorMessage() : message;
    const int code = d.db.ErrorCode() & 0xFF;
    probe.Finalize();
    d.db.Close();
    if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT) {
      DataFile::NoteUnreadable(d.dbPath);
      return false;
    }
  }
  if (!d.db) return false;
  RuntimeLog::Instance().Printf("media library: opened read-only (%s)", reason);
  d.readOnly = true;
  d.readOnlyReason = reason;
  d.pagesChecked = true;
  ApplyCacheSize();
  d.trackCount = CountTracks();
  LoadStoredFolders();
  LoadSkippedReport();
  return true;
}

bool MediaLibrary::TryWritable() {
  Impl& d = *impl_;
  // The library mutex is never held while waiting for another process: a library still locked
  // is tried again at the window's next look.
  const zsqlite::NeverWaitOnThisThread neverWait;
  std::lock_guard<std::mutex> lock(d.mutex);
  if (!d.db || !d.readOnly) return false;
  // Still a folder that takes no files: nothing to try.
  if (!DataFile::FolderTakesFiles(zfs::ParentPath(d.dbPath))) return false;
  // The reading stays, with the order of the listing shown, until the library opens for writing.
  d.FinalizeKept();
  zsqlite::Database reading;
  reading.Swap(d.db);
  BrowseOrder shown;
  std::swap(shown, d.browse);
  const char* reason = d.readOnlyReason.load();
  d.readOnly = false;
  d.readOnlyReason = nullptr;
  d.writableOnly = true;
  // (A folder that stopped taking files meanwhile is read again: that is no opening for writing.)
  const bool opened = Open() && !d.readOnly;
  d.writableOnly = false;
  if (opened) {
    RuntimeLog::Instance().WriteLine("media library: opened for writing again");
    return true;
  }
  Close();
  d.db.Swap(reading);
  std::swap(shown, d.browse);
  d.readOnly = true;
  d.readOnlyReason = reason;
  return false;
}

const char* MediaLibrary::ReadOnlyReason() const { return impl_->readOnlyReason.load(); }

void MediaLibrary::LoadSkippedReport() {
  Impl& d = *impl_;
  {
    std::lock_guard<std::mutex> lock(d.reportMutex);
    if (d.skipped.found != 0 || !d.skippedFiles.empty()) return;  // this run's scan made one
  }
  PathKeyMap<uint8_t> reasons;
  if (!LoadSkipReasons(reasons) || reasons.empty()) return;
  std::vector<LibrarySkippedFile> files;
  files.reserve(reasons.size());
  for (auto& [key, stored] : reasons) {
    // A row stored before reasons were kept, or with a reason no row takes, has no audio to tell.
    const bool known = stored >= static_cast<uint8_t>(SkipReason::TooSmall) &&
                       stored <= kSkipReasonCount && stored != kRetiredSkipReason;
    files.push_back({key, known ? static_cast<SkipReason>(stored) : SkipReason::NoAudio});
  }
  std::sort(
      files.begin(), files.end(),
      [](const LibrarySkippedFile& a, const LibrarySkippedFile& b) { return a.path < b.path; });
  const uint64_t found =
      static_cast<uint64_t>(std::max<int64_t>(0, d.trackCount.load())) + files.size();
  ReportSkipped(std::move(files), found);
}

void MediaLibrary::OnDamagedPages() {
  if (impl_->damaged.exchange(true)) return;
  RuntimeLog::Instance().WriteLine("media library: a statement met damaged pages");
  RequestFullRescan();
}

void MediaLibrary::CheckPagesOnce() {
  Impl& d = *impl_;
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    if (!d.db || d.pagesChecked) return;
    d.pagesChecked = true;
  }
  // A connection of its own reads the pages, so the library stays free for its users meanwhile.
  zsqlite::Database check;
  zsqlite::Statement query;
  if (!check.Open(PathToBytes(d.dbPath), nullptr) ||
      !query.Prepare(check.get(), libsql::kPragmaQuickCheck)) {
    const int code = check.ErrorCode() & 0xFF;
    if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) d.damaged = true;
    return;
  }
  const int rc = query.Step();
  const bool whole = rc == SQLITE_ROW && query.ColumnText(0) == libsql::kQuickCheckOk;
  // Anything but a finding of damage (a busy or unreadable file) leaves the library as it is.
  const int code = rc & 0xFF;
  if (whole || (rc != SQLITE_ROW && code != SQLITE_CORRUPT && code != SQLITE_NOTADB)) return;
  RuntimeLog::Instance().Printf(
      "media library: the page check found damage: %s",
      rc == SQLITE_ROW ? std::string(query.ColumnText(0)).c_str() : check.ErrorMessage().c_str());
  d.damaged = true;
}

bool MediaLibrary::ReplaceDamagedDatabase() {
  Impl& d = *impl_;
  CheckPagesOnce();
  std::lock_guard<std::mutex> lock(d.mutex);
  if (!d.damaged) return std::exchange(d.scanNewLibrary, false);
  const bool opened = StartOver();
  d.scanNewLibrary = false;  // this task becomes the scan
  return opened;
}

bool MediaLibrary::StartOver() {
  Impl& d = *impl_;
  Close();
  // (The flag stays set until the new library is open: the close may meet the damage again.)
  d.damagedInPlace = !DataFile::KeepAside(d.dbPath, "media library", {u"-wal", u"-shm"});
  d.damaged = false;
  if (d.damagedInPlace) return false;
  // The rows read from the damaged file go with it; changes not written yet stay for the new one.
  std::erase_if(d.hot, [&d](const auto& entry) { return !d.dirty.contains(entry.first); });
  d.trackCount = 0;
  d.startingOver = true;
  const bool opened = Open();
  d.startingOver = false;
  return opened;
}

bool MediaLibrary::IsOpen() const { return static_cast<bool>(impl_->db); }
bool MediaLibrary::IsReadOnly() const { return impl_->readOnly.load(); }

std::u16string MediaLibrary::DefaultDatabasePath() {
  return zfs::JoinPath(GetAppDataDir(false), kDatabaseFileName);
}

void MediaLibrary::Close() {
  Impl& d = *impl_;
  if (!d.db) return;
  d.FinalizeKept();
  d.browse.Clear();
  if (d.readOnly) {
    d.readOnly = false;
    d.readOnlyReason = nullptr;
  } else if (d.damaged) {
    // A file known to be damaged is kept aside as it was found: no checkpoint copies the log's
    // pages into it, now or as the connection closes.
    sqlite3_db_config(d.db.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  } else {
    d.db.Exec(libsql::kPragmaCheckpointTruncate, nullptr);
  }
  d.db.Close();
}

bool MediaLibrary::Exec(const char* sql) {
  Impl& d = *impl_;
  if (!d.db || !sql) return false;
  std::string message;
  return d.db.Exec(sql, &message) || d.FailExec(message);
}

void MediaLibrary::ApplyCacheSize() {
  if (!impl_->db) return;
  const std::string sql = libsql::kPragmaCacheSizePrefix + std::to_string(kCacheSizeKiB) + ";";
  Exec(sql.c_str());
}

bool MediaLibrary::EnsureSchema() {
  Impl& d = *impl_;
  bool ok = d.db.CreateScalarFunction("ml_dir", 1, kPathFunctionFlags, nullptr, MlPathPart) &&
            d.db.CreateScalarFunction("ml_name", 1, kPathFunctionFlags, &gNameMarker, MlPathPart);
  for (const char* statement : libsql::kSchema) {
    if (!ok) break;
    ok = d.db.Exec(statement, nullptr);
  }
  if (!ok) return d.FailDb();
  {
    zsqlite::Statement probe;
    if (!probe.Prepare(d.db.get(), libsql::kProbeSkippedReason) &&
        !d.db.Exec(libsql::kAddSkippedReason, nullptr)) {
      const std::string message = d.db.ErrorMessage();
      const int code = d.db.ErrorCode() & 0xFF;
      // Another process opening the same new library at the same time may have added it first.
      if (!probe.Prepare(d.db.get(), libsql::kProbeSkippedReason)) {
        d.lastError = message;
        d.lastErrorCode = code;
        return false;
      }
    }
  }
  if (!MigratePathKeys() || !MigratePathSplit()) return false;
  if (!BackfillDimensions()) return false;
  const std::string versionRow = std::string(libsql::kInsertMetaIfAbsentHead) +
                                 libsql::kMetaVersion + libsql::kInsertMetaIfAbsentMiddle +
                                 libsql::kVersionValue + libsql::kInsertMetaIfAbsentTail;
  return Exec(versionRow.c_str());
}

namespace {

// One entry of the schema after its tables: an index, a view or a trigger.
struct SchemaEntry {
  const char* statement;
  std::string_view kind;  // "INDEX", "VIEW" or "TRIGGER"
  std::string_view name;
};

// Calls f(entry) for each entry a first scan makes again at its end, in schema order: every index,
// view and trigger from the first index on tracks on, so that they stand in the schema in the
// order a new file has them. None of those indexes is unique; the keys conflicts are found by are
// the tables' own.
template <typename F>
bool ForEachRebuiltEntry(F&& f) {
  constexpr std::string_view kCreate = "CREATE ", kIfNotExists = " IF NOT EXISTS ";
  bool reached = false;
  for (const char* text : libsql::kSchema) {
    const std::string_view statement(text);
    const size_t kindEnd = statement.find(kIfNotExists);
    const std::string_view kind = statement.substr(kCreate.size(), kindEnd - kCreate.size());
    if (kind == "TABLE") continue;
    if (!reached && (kind != "INDEX" || statement.find(" ON tracks(") == std::string_view::npos))
      continue;
    reached = true;
    const size_t nameBegin = kindEnd + kIfNotExists.size();
    if (!f(SchemaEntry{text, kind,
                       statement.substr(nameBegin, statement.find(' ', nameBegin) - nameBegin)}))
      return false;
  }
  return true;
}

}  // namespace

bool MediaLibrary::DeferLookupIndexes() {
  Impl& d = *impl_;
  if (!Open() || d.readOnly || d.trackCount.load() != 0) return false;
  zsqlite::Transaction transaction(d.db);
  return d.Begin(transaction) && ForEachRebuiltEntry([this](const SchemaEntry& entry) {
           if (entry.kind != "INDEX") return true;
           const std::string drop = "DROP INDEX IF EXISTS " + std::string(entry.name) + ";";
           return Exec(drop.c_str());
         }) &&
         d.Commit(transaction);
}

bool MediaLibrary::RestoreLookupIndexes() {
  Impl& d = *impl_;
  if (!d.db) return false;
  zsqlite::Transaction transaction(d.db);
  // The views and the trigger stay through the scan; they are made again after the indexes only
  // to keep the schema's order.
  return d.Begin(transaction) && ForEachRebuiltEntry([this](const SchemaEntry& entry) {
           if (entry.kind == "INDEX") return true;
           const std::string drop =
               "DROP " + std::string(entry.kind) + " IF EXISTS " + std::string(entry.name) + ";";
           return Exec(drop.c_str());
         }) &&
         ForEachRebuiltEntry([this](const SchemaEntry& entry) { return Exec(entry.statement); }) &&
         d.Commit(transaction);
}

bool MediaLibrary::MigratePathKeys() {
  Impl& d = *impl_;
  if (!d.db) return false;
  const char* rule = kCaseSensitivePaths ? libsql::kPathKeysExact : "";
  std::string stored;
  bool failed = false;
  // A key that cannot be read is no sign of an older library: nothing is rewritten then.
  GetMeta(libsql::kMetaPathKeys, stored, &failed);
  if (failed) return false;
  if (stored == rule) return true;
  {
    zsqlite::Transaction transaction(d.db);  // declared first: statements finalize before rollback
    if (!d.Begin(transaction)) return false;
    struct Dir {
      int64_t id;
      std::u16string path;
    };
    std::vector<Dir> dirs;
    {
      zsqlite::Statement query;
      if (!d.Prepare(query, libsql::kSelectDirectoryPaths)) return false;
      int rc;
      while ((rc = query.Step()) == SQLITE_ROW)
        dirs.push_back({query.ColumnInt64(0), PathFromBytes(query.ColumnText(1))});
      if (rc != SQLITE_DONE) return d.FailDb();
    }
    zsqlite::Statement update;
    if (!d.Prepare(update, libsql::kUpdateDirectoryKeys)) return false;
    for (const Dir& dir : dirs) {
      update.Reset();
      update.ClearBindings();
      std::u16string folder = dir.path;
      if (folder.size() > 1 && folder.back() == u'/') folder.pop_back();
      update.BindInt64(1, dir.id);
      update.BindText(2, PathToBytes(PathKey(dir.path)));
      update.BindText(3, PathToBytes(PathKey(folder)));
      if (!update.StepDone()) return d.FailDb();
    }
    update.Finalize();
    const char* filenames = kCaseSensitivePaths ? libsql::kResetFilenameKeys : nullptr;
    if ((filenames && !Exec(filenames)) || !Exec(libsql::kDeleteAllSkipped)) return false;
    if (!d.Commit(transaction)) return false;
  }
  return SetMeta(libsql::kMetaPathKeys, rule);
}

bool MediaLibrary::MigratePathSplit() {
  Impl& d = *impl_;
  if (!d.db) return false;
  std::string stored;
  bool failed = false;
  GetMeta(libsql::kMetaPathSplit, stored, &failed);
  if (failed) return false;
  if (stored == libsql::kPathSplitSlash) return true;
  {
    zsqlite::Transaction transaction(d.db);  // declared first: statements finalize before rollback
    if (!d.Begin(transaction)) return false;
    struct Row {
      int64_t id;
      std::string path, key;
    };
    const auto move = [&](const char* select, const char* update) {
      std::vector<Row> rows;
      {
        zsqlite::Statement query;
        if (!d.Prepare(query, select)) return false;
        int rc;
        while ((rc = query.Step()) == SQLITE_ROW)
          rows.push_back({query.ColumnInt64(0), std::string(query.ColumnText(1)),
                          std::string(query.ColumnText(2))});
        if (rc != SQLITE_DONE) return d.FailDb();
      }
      zsqlite::Statement statement;
      if (!d.Prepare(statement, update)) return false;
      for (const Row& row : rows) {
        const int64_t directory =
            DirectoryId(PathFromBytes(row.path), PathFromBytes(row.key), false);
        if (directory == 0) return false;
        statement.Reset();
        statement.ClearBindings();
        statement.BindInt64(1, row.id);
        statement.BindInt64(2, directory);
        statement.BindText(3, row.path);
        statement.BindText(4, row.key);
        if (!statement.StepDone()) return d.FailDb();
      }
      return true;
    };
    if (!move(libsql::kSelectBackslashSplitTracks, libsql::kMoveTrackRow) ||
        !move(libsql::kSelectBackslashSplitSkipped, libsql::kMoveSkippedRow) ||
        !Exec(libsql::kDeleteBackslashSplitDirectories) || !d.Commit(transaction))
      return false;
  }
  return SetMeta(libsql::kMetaPathSplit, libsql::kPathSplitSlash);
}

bool MediaLibrary::BackfillDimensions() {
  Impl& d = *impl_;
  if (!d.db) return false;
  std::string version;
  bool failed = false;
  if (GetMeta(libsql::kMetaDimMediaVersion, version, &failed) &&
      version == libsql::kDimMediaVersionValue)
    return true;
  if (failed) return false;

  struct Row {
    std::string key;
    std::u16string path;
    int64_t bitrate = 0;
    bool ready = false;
    bool sessionTags = false;
  };
  std::vector<Row> rows;
  {
    zsqlite::Statement query;
    if (!d.Prepare(query, libsql::kSelectBackfillRows)) return false;
    int rc;
    while ((rc = query.Step()) == SQLITE_ROW) {
      Row row;
      row.key = query.ColumnText(0);
      if (row.key.empty()) continue;
      row.path = PathFromBytes(query.ColumnText(1));
      row.bitrate = query.ColumnInt64(2);
      row.ready = query.ColumnInt64(3) != 0;
      row.sessionTags = query.ColumnInt64(4) != 0;
      rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) return d.FailDb();
  }

  zsqlite::Transaction transaction(d.db);  // declared first: statements finalize before rollback
  zsqlite::Statement update;
  if (!d.Prepare(update, libsql::kUpdateBackfillRow)) return false;
  if (!d.Begin(transaction)) return false;
  for (const Row& row : rows) {
    TrackRecord record;
    record.path = row.path;
    record.tags.bitRate = static_cast<int32_t>(row.bitrate);
    if (record.tags.bitRate < 1) {
      const int fromFile = Mp3BitrateOf(row.path);
      if (fromFile >= 1) record.tags.bitRate = fromFile;
    }
    const std::u16string fileType = DimensionKey(kDimFileType, record);
    const std::u16string bucket = DimensionKey(kDimBitrate, record);
    bool ready = row.ready;
    if (!row.sessionTags && record.tags.bitRate < 1 && FileTypeNeedsBitrate(fileType))
      ready = false;
    update.Reset();
    update.ClearBindings();
    update.BindText(1, WideToUtf8(fileType));
    update.BindText(2, WideToUtf8(bucket));
    update.BindInt64(3, record.tags.bitRate < 1 ? 0 : record.tags.bitRate);
    update.BindInt64(4, ready ? 1 : 0);
    update.BindText(5, row.key);
    if (!update.StepDone()) return d.FailDb();
  }
  update.Finalize();
  if (!d.Commit(transaction)) return false;
  return SetMeta(libsql::kMetaDimMediaVersion, libsql::kDimMediaVersionValue);
}

bool MediaLibrary::GetMeta(std::string_view key, std::string& value, bool* failed) {
  Impl& d = *impl_;
  value.clear();
  if (failed) *failed = true;
  if (!d.db || key.empty()) return false;
  zsqlite::Statement query;
  if (!d.Prepare(query, libsql::kSelectMeta)) return false;
  query.BindText(1, key);
  const int rc = query.Step();
  if (failed) *failed = rc != SQLITE_ROW && rc != SQLITE_DONE;
  if (rc == SQLITE_ROW) {
    value = query.ColumnText(0);
    return true;
  }
  if (rc != SQLITE_DONE) d.FailDb();
  return false;
}

bool MediaLibrary::SetMeta(std::string_view key, std::string_view value) {
  Impl& d = *impl_;
  if (key.empty() || !Open()) return false;
  zsqlite::Statement& upsert = d.metaUpsert;
  if (!d.Reuse(upsert, libsql::kUpsertMeta)) return false;
  upsert.BindText(1, key);
  upsert.BindText(2, value);
  const bool done = upsert.StepDone() || d.FailDb();
  upsert.Reset();
  return done;
}

int64_t MediaLibrary::CountTracks() {
  Impl& d = *impl_;
  if (!d.db) return 0;
  zsqlite::Statement query;
  if (!d.Prepare(query, libsql::kCountTracks)) return 0;
  return query.Step() == SQLITE_ROW ? query.ColumnInt64(0) : 0;
}

bool MediaLibrary::SaveFolders() {
  Impl& d = *impl_;
  if (!Open()) return false;
  // A list that could be read neither from the library nor from its copy is not known: nothing
  // is written over what may still be rescued of it.
  if (!d.foldersSet) return true;
  zsqlite::Transaction transaction(d.db);
  if (!d.Begin(transaction)) return false;
  if (!Exec(libsql::kDeleteAllFolders)) return false;
  zsqlite::Statement insert;
  if (!d.Prepare(insert, libsql::kInsertFolder)) return false;
  for (const LibraryFolder& folder : d.folders) {
    insert.BindText(1, PathToBytes(folder.path));
    insert.BindInt64(2, folder.recursive ? 1 : 0);
    if (!insert.StepDone()) return d.FailDb();
    insert.Reset();
    insert.ClearBindings();
  }
  insert.Finalize();
  if (!d.Commit(transaction)) return false;
  d.foldersUnsaved = false;
  MarkSqlitePrimary();
  WriteFoldersCopy();
  return true;
}

bool MediaLibrary::MarkSqlitePrimary() { return SetMeta(libsql::kMetaSqlitePrimary, "1"); }

std::string RefusedFolder(std::u16string_view path, const char* from) {
  std::string refusal = LibraryFolderRefusal(path);
  if (!refusal.empty())
    RuntimeLog::Instance().Printf("media library: a folder of the %s is left out: %s", from,
                                  FailureText(refusal).c_str());
  return refusal;
}

void MediaLibrary::LoadStoredFolders() {
  Impl& d = *impl_;
  if (d.foldersSet) return;
  zsqlite::Statement query;
  if (!query.Prepare(d.db.get(), libsql::kSelectFolders)) return;
  std::vector<LibraryFolder> folders;
  int rc;
  while ((rc = query.Step()) == SQLITE_ROW) {
    LibraryFolder folder;
    folder.path = PathFromBytes(query.ColumnText(0));
    folder.recursive = query.ColumnInt64(1) != 0;
    if (RefusedFolder(folder.path, "library").empty()) folders.push_back(std::move(folder));
  }
  const bool read = rc == SQLITE_DONE;
  query.Finalize();
  // A library that never had a list saved into it (one made anew where its file went missing)
  // takes the list its copy keeps, as a new library in place of a damaged one does.
  if (read && folders.empty() && !d.readOnly) {
    std::string saved;
    bool failed = false;
    std::vector<LibraryFolder> kept;
    if (!GetMeta(libsql::kMetaSqlitePrimary, saved, &failed) && !failed &&
        ReadFoldersCopy(kept) != FoldersCopy::Missing && !kept.empty()) {
      RuntimeLog::Instance().WriteLine("media library: a new library takes the folder list's copy");
      TakeOverFolders();
      return;
    }
  }
  // A table that cannot be read (its pages are damaged) has the copy stand in for it, as much of
  // it as can be read.
  if (!read) {
    if (ReadFoldersCopy(folders) != FoldersCopy::Whole && folders.empty()) return;
    RuntimeLog::Instance().WriteLine("media library: the folder list was read from its copy");
  }
  if (d.folders.empty()) d.folders = std::move(folders);
  d.foldersSet = true;
  // The copy says what the library's own list says: one missing (a library made before copies
  // were kept), damaged or left behind by an older list is written again.
  if (read && !d.readOnly) WriteFoldersCopy();
}

void MediaLibrary::TakeOverFolders() {
  Impl& d = *impl_;
  FoldersCopy copy = FoldersCopy::Whole;
  if (!d.foldersSet) {
    std::vector<LibraryFolder> folders;
    copy = ReadFoldersCopy(folders);
    if (copy == FoldersCopy::Damaged) {
      // Kept as found beside the damaged library, and named with it in one message (the library
      // notes its own file after this).
      KeepFoldersCopyAside();
      DataFile::NoteUnreadable(d.foldersCopyPath);
    }
    d.folders = std::move(folders);
    d.foldersSet = true;
    if (copy != FoldersCopy::Whole && d.folders.empty()) {
      RuntimeLog::Instance().WriteLine("media library: the folder list was lost with the library");
      d.startOver = LibraryStartOver::FoldersLost;
      return;
    }
  }
  if (d.folders.empty()) return;
  d.startOver = copy == FoldersCopy::Damaged ? LibraryStartOver::FoldersPartly
                                             : LibraryStartOver::FoldersKept;
  d.scanNewLibrary = true;
  if (!SaveFolders()) {
    RuntimeLog::Instance().Printf("media library: the folder list was not saved: %s",
                                  d.lastError.c_str());
  }
}

MediaLibrary::FoldersCopy MediaLibrary::ReadFoldersCopy(std::vector<LibraryFolder>& out) const {
  const std::u16string& path = impl_->foldersCopyPath;
  out.clear();
  std::string text;
  std::vector<std::string> items;
  if (!DataFile::Read(path, &text)) {
    // One there that cannot be read is no missing one.
    return zfs::Exists(path) || zfs::Exists(DataFile::TempPath(path)) ? FoldersCopy::Damaged
                                                                      : FoldersCopy::Missing;
  }
  if (!JsonIsWellFormedObject(text) || !JsonFindObjectArray(text, "folders", items))
    return FoldersCopy::Damaged;
  FoldersCopy state = FoldersCopy::Whole;
  for (const std::string& item : items) {
    LibraryFolder folder;
    std::string written;
    if (!JsonFindString(item, "path", written) || written.empty()) {
      state = FoldersCopy::Damaged;
      continue;
    }
    folder.path = PathFromJsonString(written);
    JsonFindBool(item, "recursive", folder.recursive);
    // Each folder passes the checks a folder the user adds passes: a relative one or one named
    // twice is left out; one holding a control character was never written so, and marks the copy
    // damaged.
    const std::string refusal = RefusedFolder(folder.path, "copy of the folder list");
    if (FailureIs(refusal, kFolderControlText)) state = FoldersCopy::Damaged;
    if (refusal.empty() && AcceptsLibraryFolder(out, folder.path)) out.push_back(std::move(folder));
  }
  return state;
}

bool MediaLibrary::KeepFoldersCopyAside() const {
  const std::u16string& path = impl_->foldersCopyPath;
  // (A save stopped by a kill leaves its text in the temporary alone.)
  return DataFile::KeepAside(zfs::Exists(path) ? path : DataFile::TempPath(path),
                             "copy of the folder list");
}

void MediaLibrary::WriteFoldersCopy() {
  Impl& d = *impl_;
  std::string text = "{\"version\": 1, \"folders\": [";
  for (size_t i = 0; i < d.folders.size(); ++i) {
    text += i == 0 ? "\n  {\"path\": \"" : ",\n  {\"path\": \"";
    AppendJsonEscapedPath(text, d.folders[i].path);
    text += d.folders[i].recursive ? "\", \"recursive\": true}" : "\", \"recursive\": false}";
  }
  text += d.folders.empty() ? "]}\n" : "\n]}\n";
  std::string found;
  if (zfs::ReadWholeFile(d.foldersCopyPath, &found) && found == text) {
    d.foldersCopyStale = false;
    return;
  }
  std::vector<LibraryFolder> held;
  if (ReadFoldersCopy(held) == FoldersCopy::Damaged && !KeepFoldersCopyAside()) {
    RuntimeLog::Instance().WriteLine(
        "media library: the damaged copy of the folder list stays; it is not written over");
    d.foldersCopyStale = true;
    return;
  }
  std::string error;
  d.foldersCopyStale = !DataFile::Save(d.foldersCopyPath, text, {}, error);
  if (d.foldersCopyStale)
    RuntimeLog::Instance().WriteLine("media library: the copy of the folder list was not saved");
}

int64_t MediaLibrary::DirectoryId(std::u16string_view path, std::u16string_view key, bool verify) {
  Impl& d = *impl_;
  if (!d.db) return 0;
  const std::string pathUtf8 = PathToBytes(path);
  const std::string keyUtf8 = PathToBytes(key);
  const std::string folderKey = PathToBytes(PathKey(zfs::ParentPath(path)));
  const std::string_view dirPath = PathDirPart(pathUtf8);
  const std::string_view dirKey = PathDirPart(keyUtf8);

  if (!d.directoryLookup && !d.Prepare(d.directoryLookup, libsql::kSelectDirectory)) return 0;
  zsqlite::Statement& lookup = d.directoryLookup;
  lookup.Reset();
  lookup.BindText(1, dirKey);
  int64_t found = 0;
  const int rc = lookup.Step();
  if (rc == SQLITE_ROW) {
    const int64_t id = lookup.ColumnInt64(0);
    if (id != 0) {
      if (!verify || (lookup.ColumnText(1) == dirPath && lookup.ColumnText(2) == folderKey)) {
        lookup.Reset();
        return id;
      }
      found = id;
    }
  } else if (rc != SQLITE_DONE) {
    d.FailDb();
    lookup.Reset();
    return 0;
  }
  lookup.Reset();

  if (!d.directoryUpsert && !d.Prepare(d.directoryUpsert, libsql::kUpsertDirectory)) return 0;
  zsqlite::Statement& upsert = d.directoryUpsert;
  upsert.Reset();
  upsert.BindText(1, dirPath);
  upsert.BindText(2, dirKey);
  upsert.BindText(3, folderKey);
  const bool done = upsert.StepDone();
  if (!done) d.FailDb();
  upsert.Reset();
  if (!done) return 0;
  return found != 0 ? found : d.db.LastInsertRowId();
}
