#pragma once
// The cover catalogue: one SQLite file ("cover_catalog.db" in the data directory) that remembers
// which picture was chosen for which subject (track, album, artist, folder, list row, user cover)
// and where it came from, so later lookups skip folder scans and web searches. Facts only: the
// callers decide what to trust. Every text reaches SQL as a bound parameter.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "lib/sqlite/Database.h"
#include "lib/sqlite/Statement.h"

struct CoverAsset {
  int sourceType = 0;
  std::string sourceKey;
  std::string sourceUri;
  std::string cacheAnchor;
  std::string contentHash;
  std::string etag;
  std::string lastModified;
  int64_t sourceMtime = 0;
  int width = 0;
  int height = 0;
};

struct CoverBinding {
  int subjectType = 0;
  std::string subjectKey;
  int priority = 0;
  int confidence = 100;
  bool userAssigned = false;
};

struct CoverCatalogRow {
  int64_t assetId = 0;
  int sourceType = 0;
  std::string sourceKey;
  std::string sourceUri;
  std::string cacheAnchor;
  std::string contentHash;
  int width = 0;
  int height = 0;
  int64_t sourceMtime = 0;
  std::string etag;
  std::string lastModified;
  int priority = 0;
  int confidence = 0;
  bool userAssigned = false;
};

// The catalogue key of a local file: the path key (PathKey) of the lexically normal path, in
// UTF-8; "" for an empty path.
std::string CatalogPathKey(std::u16string_view path);

class CoverCatalog {
 public:
  static constexpr const char* kFileName = "cover_catalog.db";
  // A file that is no database, or a damaged one, is kept aside as "<file>.bad" and a new one made.

  // dbPath: the database file; empty means "cover_catalog.db" in the data directory.
  // nowSeconds: wall-clock seconds since 1970 (tests pass their own).
  explicit CoverCatalog(std::u16string dbPath = {}, std::function<int64_t()> nowSeconds = {});
  ~CoverCatalog();
  CoverCatalog(const CoverCatalog&) = delete;
  CoverCatalog& operator=(const CoverCatalog&) = delete;

  // Opens the catalogue, making the file when there is none.
  bool Open();
  void Close();
  // Closes and never opens again (the data directory is about to be wiped).
  void Shut();

  // Makes the file when there is none. The reads and removals below never make it: with no file
  // they find nothing (false, 0).
  bool Remember(const CoverAsset& asset, const CoverBinding& binding);
  // The offset-th best binding of the subject (0 is the best); a negative offset counts as 0.
  bool Lookup(int subjectType, std::string_view subjectKey, CoverCatalogRow& out, int offset = 0);
  bool ForgetBinding(int subjectType, std::string_view subjectKey, int64_t assetId);
  // Every binding of a subject (a user cover cleared).
  bool ForgetSubject(int subjectType, std::string_view subjectKey);
  bool ForgetAsset(int sourceType, std::string_view sourceKey);
  // Clears the cache anchor of one asset whose cached file failed to load.
  bool ClearCacheAnchor(int64_t assetId);
  // Drops orphans and anchors whose cache files are gone; returns the rows invalidated.
  size_t Maintain();

  // Runs a statement without parameters; the caller holds Mutex() and has opened the catalogue.
  bool Exec(const char* sql);
  std::mutex& Mutex() { return mutex_; }

 private:
  enum class OpenResult { Ok, Failed, Damaged };
  enum class IfMissing { Make, Skip };
  bool OpenLocked(IfMissing missing);
  OpenResult OpenFileLocked(const std::u16string& path);
  // Keeps the file (and its journal files) aside as "<file>.bad" (numbered after earlier copies).
  bool MoveAsideLocked(const std::u16string& path);
  void CloseLocked();
  void LogSqlFailure(int rc);
  bool ExecLogged(const char* sql);

  std::mutex mutex_;  // guards db_, shut_ (held for each whole operation)
  zsqlite::Database db_;
  zsqlite::Statement lookup_;  // prepared once per connection; guarded by mutex_
  bool shut_ = false;
  std::u16string dbPath_;
  std::function<int64_t()> nowSeconds_;
};
