/*
 * Keeps a SQLite catalogue of cover pictures (assets) and of the subjects that use them
 * (bindings), ranked so that a lookup yields the best one. Public calls that touch the database
 * take mutex_ and open the file on demand through OpenLocked: writers of new rows create it, while
 * lookups, removals and maintenance do without when it is absent. Remember writes an asset and its
 * binding in one transaction, and Lookup joins them again. Removing an asset takes its bindings
 * along by a foreign key, whereas assets left without bindings go in a separate orphan cleanup.
 */
#include "services/CoverCatalog.h"

#include <ctime>
#include <vector>

#include "foundation/AppDataDir.h"
#include "foundation/DataFile.h"
#include "foundation/PathText.h"
#include "foundation/RuntimeLog.h"
#include "lib/sqlite/Statement.h"
#include "lib/text/PathBytes.h"
#include "lib/text/Utf.h"
#include "platform/fs/FileSystem.h"
#include "services/CoverDiskCache.h"

namespace {

// Run at every open, hence IF NOT EXISTS; a table that already exists is not altered, so a new
// column needs its own migration. UNIQUE(source_type, source_key) is the conflict target of
// kAssetUpsert and must stay in step with it. The lookup index follows the filter and the sort
// order of kLookup.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS cover_assets("
    "id INTEGER PRIMARY KEY,"
    "source_type INTEGER NOT NULL,"
    "source_key TEXT NOT NULL,"
    "source_uri TEXT NOT NULL DEFAULT '',"
    "cache_anchor TEXT NOT NULL DEFAULT '',"
    "content_hash TEXT NOT NULL DEFAULT '',"
    "width INTEGER NOT NULL DEFAULT 0,"
    "height INTEGER NOT NULL DEFAULT 0,"
    "source_mtime INTEGER NOT NULL DEFAULT 0,"
    "etag TEXT NOT NULL DEFAULT '',"
    "last_modified TEXT NOT NULL DEFAULT '',"
    "failure_count INTEGER NOT NULL DEFAULT 0,"
    "retry_after INTEGER NOT NULL DEFAULT 0,"
    "created_at INTEGER NOT NULL,"
    "updated_at INTEGER NOT NULL,"
    "UNIQUE(source_type, source_key));"
    "CREATE TABLE IF NOT EXISTS cover_bindings("
    "subject_type INTEGER NOT NULL,"
    "subject_key TEXT NOT NULL,"
    "asset_id INTEGER NOT NULL REFERENCES cover_assets(id) ON DELETE CASCADE,"
    "priority INTEGER NOT NULL DEFAULT 0,"
    "confidence INTEGER NOT NULL DEFAULT 100,"
    "user_assigned INTEGER NOT NULL DEFAULT 0,"
    "created_at INTEGER NOT NULL,"
    "updated_at INTEGER NOT NULL,"
    "PRIMARY KEY(subject_type, subject_key, asset_id));"
    "CREATE INDEX IF NOT EXISTS idx_cover_bindings_lookup ON cover_bindings(subject_type, "
    "subject_key, user_assigned DESC, priority DESC, confidence DESC, updated_at DESC);"
    "CREATE INDEX IF NOT EXISTS idx_cover_bindings_asset ON cover_bindings(asset_id);";

// An empty text or a zero size in the new data keeps the stored value: after 300x300 with an
// anchor, a second write with width 0 and no anchor leaves both as they were. source_uri and
// source_mtime are replaced even by empty or zero values. created_at is missing from the update
// list and so keeps the first time. RETURNING gives the id for an insert and an update alike.
constexpr const char* kAssetUpsert =
    "INSERT INTO cover_assets(source_type, source_key, source_uri, cache_anchor, content_hash, "
    "width, height, source_mtime, etag, last_modified, created_at, updated_at) "
    "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
    "ON CONFLICT(source_type, source_key) DO UPDATE SET "
    "source_uri=excluded.source_uri, "
    "cache_anchor=CASE WHEN excluded.cache_anchor<>'' THEN excluded.cache_anchor "
    "ELSE cover_assets.cache_anchor END, "
    "content_hash=CASE WHEN excluded.content_hash<>'' THEN excluded.content_hash "
    "ELSE cover_assets.content_hash END, "
    "etag=CASE WHEN excluded.etag<>'' THEN excluded.etag ELSE cover_assets.etag END, "
    "last_modified=CASE WHEN excluded.last_modified<>'' THEN excluded.last_modified "
    "ELSE cover_assets.last_modified END, "
    "width=CASE WHEN excluded.width>0 THEN excluded.width ELSE cover_assets.width END, "
    "height=CASE WHEN excluded.height>0 THEN excluded.height ELSE cover_assets.height END, "
    "source_mtime=excluded.source_mtime, failure_count=0, retry_after=0, "
    "updated_at=excluded.updated_at RETURNING id;";

// The key includes the asset, so one subject can hold several pictures side by side. Binding the
// same pair again replaces its rank, the user flag included.
constexpr const char* kBindingUpsert =
    "INSERT INTO cover_bindings(subject_type, subject_key, asset_id, priority, confidence, "
    "user_assigned, created_at, updated_at) VALUES(?, ?, ?, ?, ?, ?, ?, ?) "
    "ON CONFLICT(subject_type, subject_key, asset_id) DO UPDATE SET "
    "priority=excluded.priority, confidence=excluded.confidence, "
    "user_assigned=excluded.user_assigned, updated_at=excluded.updated_at;";

// The user flag sorts before priority: a user-assigned binding of priority 0 beats an automatic
// one of 900. The id at the end settles full ties, so that a growing OFFSET walks the rows in a
// fixed order.
constexpr const char* kLookup =
    "SELECT a.id, a.source_type, a.source_key, a.source_uri, a.cache_anchor, a.content_hash, "
    "a.width, a.height, a.source_mtime, a.etag, a.last_modified, b.priority, b.confidence, "
    "b.user_assigned FROM cover_bindings b JOIN cover_assets a ON a.id=b.asset_id "
    "WHERE b.subject_type=? AND b.subject_key=? ORDER BY b.user_assigned DESC, b.priority DESC, "
    "b.confidence DESC, b.updated_at DESC, a.id DESC LIMIT 1 OFFSET ?;";

constexpr const char* kOrphanCleanup =
    "DELETE FROM cover_assets WHERE NOT EXISTS (SELECT 1 FROM cover_bindings b WHERE "
    "b.asset_id=cover_assets.id);";
constexpr const char* kDeleteBinding =
    "DELETE FROM cover_bindings WHERE subject_type=? AND subject_key=? AND asset_id=?;";
constexpr const char* kDeleteSubject =
    "DELETE FROM cover_bindings WHERE subject_type=? AND subject_key=?;";
// Bindings are not named here; ON DELETE CASCADE removes them, which works only while foreign_keys
// is on for the connection.
constexpr const char* kDeleteAssetBySource =
    "DELETE FROM cover_assets WHERE source_type=? AND source_key=?;";
constexpr const char* kAnchoredAssets =
    "SELECT id, source_type, cache_anchor, source_uri FROM cover_assets WHERE cache_anchor<>'';";
constexpr const char* kClearAnchor =
    "UPDATE cover_assets SET cache_anchor='', updated_at=? WHERE id=?;";
constexpr const char* kDeleteAssetById = "DELETE FROM cover_assets WHERE id=?;";

// The asset kind of list-cover images, which cannot be fetched again once their file is gone.
constexpr int kListCoverSourceType = 4;

int64_t WallSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

// An anchor is the ".img" path of a cache entry; the cache writes its JPEG and DDS files beside it
// with the extension replaced.
bool AnchorFileExists(const std::u16string& anchor) {
  // One of the three forms is enough to keep an anchor, since the ".img" file itself need not
  // exist.
  return zfs::IsRegularFile(anchor) || zfs::IsRegularFile(CoverJpegPath(anchor)) ||
         zfs::IsRegularFile(CoverDdsPath(anchor));
}

}  // namespace

// An empty path gives an empty key, which Remember and ForgetAsset refuse.
std::string CatalogPathKey(std::u16string_view path) {
  if (path.empty()) return {};
  return PathToBytes(PathKey(LexicallyNormalPath(path)));
}

// The clock is a parameter so that a caller can supply its own time; an empty function falls back
// to wall-clock seconds.
CoverCatalog::CoverCatalog(std::u16string dbPath, std::function<int64_t()> nowSeconds)
    : dbPath_(std::move(dbPath)), nowSeconds_(std::move(nowSeconds)) {
  if (!nowSeconds_) nowSeconds_ = WallSeconds;
}

CoverCatalog::~CoverCatalog() { Close(); }

bool CoverCatalog::Open() {
  std::lock_guard lock(mutex_);
  return OpenLocked(IfMissing::Make);
}

void CoverCatalog::Close() {
  std::lock_guard lock(mutex_);
  CloseLocked();
}

// Unlike Close, after which the next call opens the file again, this is final: shut_ makes
// OpenLocked refuse from then on.
void CoverCatalog::Shut() {
  std::lock_guard lock(mutex_);
  shut_ = true;
  CloseLocked();
}

// The kept lookup statement belongs to the connection and has to end before it closes. The
// checkpoint moves the write-ahead log into the main file and empties the log; a failure may be
// ignored because SQLite picks the log up at the next open.
void CoverCatalog::CloseLocked() {
  lookup_.Finalize();
  if (!db_) return;
  std::string ignored;
  db_.Exec("PRAGMA wal_checkpoint(TRUNCATE);", &ignored);
  db_.Close();
}

void CoverCatalog::LogSqlFailure(int rc) {
  const std::string message = db_ ? db_.ErrorMessage() : std::string();
  RuntimeLog::Instance().Printf("CoverCatalog SQL failed rc=%d error=%s", rc,
                                message.empty() ? "unknown" : message.c_str());
}

bool CoverCatalog::ExecLogged(const char* sql) {
  std::string error;
  if (db_.Exec(sql, &error)) return true;
  RuntimeLog::Instance().Printf("CoverCatalog SQL failed rc=%d error=%s", db_.ErrorCode(),
                                error.empty() ? "unknown" : error.c_str());
  return false;
}

// Tests the handle and the text, which ExecLogged takes for granted. It does not open the
// catalogue, so it returns false before the first open.
bool CoverCatalog::Exec(const char* sql) { return db_ && sql && ExecLogged(sql); }

// The caller holds mutex_. True means that db_ is usable; an open connection is reused, and a
// missing file counts as failure under IfMissing::Skip.
bool CoverCatalog::OpenLocked(IfMissing missing) {
  if (shut_) return false;
  if (db_) return true;
  std::u16string path = dbPath_;
  if (path.empty()) {
    // Without a data directory there is no catalogue (never a fixed name in a shared folder).
    const std::u16string dir = GetAppDataDir(missing == IfMissing::Make);
    if (dir.empty()) return false;
    path = dir + u"/" + Utf8ToWide(kFileName);
  }
  // Nothing remembered yet: there is nothing to read or forget, and making the file (its schema,
  // SQLite's page cache and parser) for that would only cost memory and a write.
  if (missing == IfMissing::Skip && !zfs::Exists(path)) return false;
  const std::u16string parent = zfs::ParentPath(path);
  uint32_t winError = 0;
  if (!parent.empty() && !zfs::CreateDirectories(parent, &winError)) {
    RuntimeLog::Instance().Printf("CoverCatalog create directory failed path=%s ec=%u",
                                  WideToUtf8(parent).c_str(), winError);
    return false;
  }
  const OpenResult result = OpenFileLocked(path);
  // Only damage leads to a second attempt. A locked or unreachable file returns false and stays in
  // place, since moving it aside would lose good bindings.
  if (result != OpenResult::Damaged) return result == OpenResult::Ok;
  // A damaged file would refuse every lookup and every user cover for ever: it is kept aside for
  // a look and a new catalogue starts (the cache files are still there to be found again).
  if (!MoveAsideLocked(path)) return false;
  return OpenFileLocked(path) == OpenResult::Ok;
}

CoverCatalog::OpenResult CoverCatalog::OpenFileLocked(const std::u16string& path) {
  std::string error;
  if (!db_.Open(PathToBytes(path), &error, SQLITE_OPEN_FULLMUTEX)) {
    RuntimeLog::Instance().Printf("CoverCatalog open failed rc=%d path=%s error=%s",
                                  SQLITE_CANTOPEN, WideToUtf8(path).c_str(),
                                  error.empty() ? "no database handle" : error.c_str());
    return OpenResult::Failed;
  }
  // SQLite reads the file only when a statement needs it, so a damaged file usually shows up here
  // and not in Open. foreign_keys is a setting of the connection, not of the file, and must be set
  // at each open or the cascade does nothing.
  for (const char* sql : {"PRAGMA journal_mode=WAL;", "PRAGMA synchronous=NORMAL;",
                          "PRAGMA foreign_keys=ON;", kSchema}) {
    if (!ExecLogged(sql)) {
      // Read before Close, while the connection still holds the error. For example, the extended
      // code 779 & 0xFF gives 11, SQLITE_CORRUPT.
      const int code = db_.ErrorCode() & 0xFF;  // the primary code of an extended one
      RuntimeLog::Instance().Printf("CoverCatalog schema failed error=%s",
                                    db_.ErrorMessage().c_str());
      lookup_.Finalize();
      db_.Close();
      return code == SQLITE_NOTADB || code == SQLITE_CORRUPT ? OpenResult::Damaged
                                                             : OpenResult::Failed;
    }
  }
  return OpenResult::Ok;
}

// Called once OpenFileLocked has closed the damaged database. The "-wal" and "-shm" files go with
// it, because a leftover log must not meet a new database of the same name.
bool CoverCatalog::MoveAsideLocked(const std::u16string& path) {
  return DataFile::KeepAside(path, "cover catalogue", {u"-wal", u"-shm"});
}

// Stores the asset first, because the binding needs its id, and both in one transaction, so that a
// failed binding leaves no asset behind. Empty keys are refused before the file is opened or made.
bool CoverCatalog::Remember(const CoverAsset& asset, const CoverBinding& binding) {
  if (asset.sourceKey.empty() || binding.subjectKey.empty()) return false;
  std::lock_guard lock(mutex_);
  if (!OpenLocked(IfMissing::Make)) return false;
  // IMMEDIATE takes the write lock at once, so a busy database fails here and not between the two
  // inserts.
  if (!ExecLogged("BEGIN IMMEDIATE;")) return false;
  const int64_t now = nowSeconds_();

  bool ok = false;
  {
    // The enclosing block ends both statements before COMMIT, which SQLite refuses while a write
    // is still in progress.
    zsqlite::Statement upsert;
    if (upsert.Prepare(db_.get(), kAssetUpsert)) {
      upsert.BindInt64(1, asset.sourceType);
      upsert.BindText(2, asset.sourceKey);
      upsert.BindText(3, asset.sourceUri);
      upsert.BindText(4, asset.cacheAnchor);
      upsert.BindText(5, asset.contentHash);
      upsert.BindInt64(6, asset.width);
      upsert.BindInt64(7, asset.height);
      upsert.BindInt64(8, asset.sourceMtime);
      upsert.BindText(9, asset.etag);
      upsert.BindText(10, asset.lastModified);
      // Both times get the same value; on a conflict only updated_at is used.
      upsert.BindInt64(11, now);
      upsert.BindInt64(12, now);
      if (upsert.Step() == SQLITE_ROW) {
        const int64_t assetId = upsert.ColumnInt64(0);
        upsert.Finalize();
        zsqlite::Statement bind;
        if (bind.Prepare(db_.get(), kBindingUpsert)) {
          bind.BindInt64(1, binding.subjectType);
          bind.BindText(2, binding.subjectKey);
          bind.BindInt64(3, assetId);
          bind.BindInt64(4, binding.priority);
          bind.BindInt64(5, binding.confidence);
          bind.BindInt64(6, binding.userAssigned ? 1 : 0);
          bind.BindInt64(7, now);
          bind.BindInt64(8, now);
          ok = bind.StepDone();
        }
      }
    }
  }
  if (ok) return ExecLogged("COMMIT;");
  // Logged before ROLLBACK, which would replace the connection's error message.
  RuntimeLog::Instance().Printf("CoverCatalog remember failed error=%s",
                                db_.ErrorMessage().c_str());
  ExecLogged("ROLLBACK;");
  return false;
}

// Returns the binding at position offset of the ranking: 0 is the best, 1 the next. out is cleared
// first, so it holds no old data after false.
bool CoverCatalog::Lookup(int subjectType, std::string_view subjectKey, CoverCatalogRow& out,
                          int offset) {
  out = CoverCatalogRow{};
  if (subjectKey.empty()) return false;
  std::lock_guard lock(mutex_);
  if (!OpenLocked(IfMissing::Skip)) return false;
  // Prepared once and kept until the connection closes, as lookups would otherwise parse the same
  // SQL each time.
  if (!lookup_ && !lookup_.Prepare(db_.get(), kLookup)) return false;
  zsqlite::Statement& query = lookup_;
  query.Reset();
  query.BindInt64(1, subjectType);
  query.BindText(2, subjectKey);
  query.BindInt64(3, offset < 0 ? 0 : offset);
  if (query.Step() != SQLITE_ROW) {
    query.Reset();
    return false;
  }
  // Column numbers follow the SELECT list of kLookup, so a column added in its middle shifts the
  // ones after it.
  out.assetId = query.ColumnInt64(0);
  out.sourceType = static_cast<int>(query.ColumnInt64(1));
  out.sourceKey = query.ColumnText(2);
  out.sourceUri = query.ColumnText(3);
  out.cacheAnchor = query.ColumnText(4);
  out.contentHash = query.ColumnText(5);
  out.width = static_cast<int>(query.ColumnInt64(6));
  out.height = static_cast<int>(query.ColumnInt64(7));
  out.sourceMtime = query.ColumnInt64(8);
  out.etag = query.ColumnText(9);
  out.lastModified = query.ColumnText(10);
  out.priority = static_cast<int>(query.ColumnInt64(11));
  out.confidence = static_cast<int>(query.ColumnInt64(12));
  out.userAssigned = query.ColumnInt64(13) != 0;
  query.Reset();  // ends the read so writers and checkpoints are not held up
  return true;
}

bool CoverCatalog::ForgetBinding(int subjectType, std::string_view subjectKey, int64_t assetId) {
  if (subjectKey.empty() || assetId < 1) return false;
  std::lock_guard lock(mutex_);
  if (!OpenLocked(IfMissing::Skip)) return false;
  zsqlite::Statement del;
  if (!del.Prepare(db_.get(), kDeleteBinding)) return false;
  del.BindInt64(1, subjectType);
  del.BindText(2, subjectKey);
  del.BindInt64(3, assetId);
  if (!del.StepDone()) return false;
  // The asset may have lost its last binding. A failure here is only logged, because the binding
  // itself is already gone and Maintain repeats the cleanup.
  ExecLogged(kOrphanCleanup);
  return true;
}

// Removes every binding of the subject but no assets; those left unused stay until ForgetBinding
// or Maintain runs the orphan cleanup.
bool CoverCatalog::ForgetSubject(int subjectType, std::string_view subjectKey) {
  if (subjectKey.empty()) return false;
  std::lock_guard lock(mutex_);
  if (!OpenLocked(IfMissing::Skip)) return false;
  zsqlite::Statement del;
  if (!del.Prepare(db_.get(), kDeleteSubject)) return false;
  del.BindInt64(1, subjectType);
  del.BindText(2, subjectKey);
  return del.StepDone();
}

// Reaches further than ForgetBinding: the cascade takes the picture away from every subject bound
// to it.
bool CoverCatalog::ForgetAsset(int sourceType, std::string_view sourceKey) {
  if (sourceKey.empty()) return false;
  std::lock_guard lock(mutex_);
  if (!OpenLocked(IfMissing::Skip)) return false;
  zsqlite::Statement del;
  if (!del.Prepare(db_.get(), kDeleteAssetBySource)) return false;
  del.BindInt64(1, sourceType);
  del.BindText(2, sourceKey);
  return del.StepDone();
}

// Keeps the asset and its bindings, so the picture can still be loaded from its source and given a
// new anchor by a later Remember.
bool CoverCatalog::ClearCacheAnchor(int64_t assetId) {
  if (assetId < 1) return false;
  std::lock_guard lock(mutex_);
  if (!OpenLocked(IfMissing::Skip)) return false;
  zsqlite::Statement clear;
  if (!clear.Prepare(db_.get(), kClearAnchor)) return false;
  clear.BindInt64(1, nowSeconds_());
  clear.BindInt64(2, assetId);
  return clear.StepDone();
}

// Compares the stored anchors with the files on disk and returns how many assets it changed or
// deleted for a missing file; orphans are not in that count. The first cleanup spares unused
// assets the file checks.
size_t CoverCatalog::Maintain() {
  std::lock_guard lock(mutex_);
  if (!OpenLocked(IfMissing::Skip)) return 0;
  ExecLogged(kOrphanCleanup);

  struct Anchored {
    int64_t id;
    int sourceType;
    std::u16string anchor;
    bool hasUri;
  };
  // The rows are collected before any is changed, because updating cover_assets while a SELECT
  // still walks it leaves open which rows the SELECT returns. A failed query leaves the list
  // empty, and the result is then 0.
  std::vector<Anchored> anchored;
  {
    zsqlite::Statement query;
    if (query.Prepare(db_.get(), kAnchoredAssets)) {
      while (query.Step() == SQLITE_ROW) {
        anchored.push_back({query.ColumnInt64(0), static_cast<int>(query.ColumnInt64(1)),
                            PathFromBytes(query.ColumnText(2)), !query.ColumnText(3).empty()});
      }
    } else {
      LogSqlFailure(db_.ErrorCode());
    }
  }

  size_t invalidated = 0;
  for (const Anchored& a : anchored) {
    if (AnchorFileExists(a.anchor)) continue;
    zsqlite::Statement change;
    // A list cover without a URI has nothing to load from once its file is gone, so the whole
    // asset goes. With a URI, or for another kind, only the anchor is emptied.
    if (a.sourceType == kListCoverSourceType && !a.hasUri) {
      if (!change.Prepare(db_.get(), kDeleteAssetById)) continue;
      change.BindInt64(1, a.id);
    } else {
      if (!change.Prepare(db_.get(), kClearAnchor)) continue;
      change.BindInt64(1, nowSeconds_());
      change.BindInt64(2, a.id);
    }
    // A statement can finish without touching a row, so the number of changes is tested as well.
    if (change.StepDone() && db_.Changes() > 0) ++invalidated;
  }
  ExecLogged(kOrphanCleanup);
  if (invalidated > 0)
    RuntimeLog::Instance().Printf("CoverCatalog maintenance invalidated=%zu", invalidated);
  return invalidated;
}
