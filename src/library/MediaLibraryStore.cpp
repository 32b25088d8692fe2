// The track store: the hot cache with its dirty and pending-delete sets, reading and writing track
// rows one at a time or in batches, deletions, skipped files, the scan checkpoint, the flush of
// everything pending and the idle compaction.
#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "lib/text/PathBytes.h"
#include "lib/text/Utf.h"
#include "library/LibraryDimensions.h"
#include "library/LibraryPaths.h"
#include "library/LibrarySql.h"
#include "library/MediaLibrary.h"
#include "library/MediaLibraryImpl.h"
#include "library/TrackRow.h"
#include "media/LocalPaths.h"
#include "platform/fs/FileSystem.h"
#include "platform/sys/System.h"

namespace {

// Upper end of the range a stored rating is clamped to when read: a stored 7 comes back as 5 and a
// stored -1 as 0.
constexpr int kMaxRating = 5;
constexpr const char* kSavepointName = "persist_track";
void ReadSharedText(const zsqlite::Statement& row, int column, SharedText& field) {
  AssignSharedText(field, Utf8ToWide(row.ColumnText(column)));
}

}  // namespace

// Decodes by position, so the column order of each select that uses it must match these indexes.
// The columns from 9 on are optional and checked against the column count, which lets shorter
// selects share this reader. Returns false when the path decodes to nothing, since a record
// without a path has no key.
bool ReadTrackRow(const zsqlite::Statement& row, MediaLibrary::TrackRecord& out) {
  out = MediaLibrary::TrackRecord();
  out.path = PathFromBytes(row.ColumnText(0));
  if (out.path.empty()) return false;
  const int columns = row.ColumnCount();
  out.mtime = row.ColumnInt64(1);
  ReadSharedText(row, 2, out.tags.title);
  ReadSharedText(row, 3, out.tags.artist);
  ReadSharedText(row, 4, out.tags.albumArtist);
  ReadSharedText(row, 5, out.tags.album);
  ReadSharedText(row, 6, out.tags.genre);
  ReadSharedText(row, 7, out.tags.year);
  out.tags.rating = static_cast<int32_t>(std::clamp<int64_t>(row.ColumnInt64(8), 0, kMaxRating));
  // A select that stops before this column yields tagsReady true, while the other optional flags
  // fall back to false.
  out.tagsReady = columns >= 10 ? row.ColumnInt64(9) != 0 : true;
  out.userAdded = columns >= 11 && row.ColumnInt64(10) != 0;
  if (columns >= 12) out.tags.comment = Utf8ToWide(row.ColumnText(11));
  if (columns >= 13) out.tags.lyrics = Utf8ToWide(row.ColumnText(12));
  if (columns >= 14)
    out.tags.trackNumber = static_cast<int32_t>(std::max<int64_t>(row.ColumnInt64(13), 0));
  out.sessionTags = columns >= 15 && row.ColumnInt64(14) != 0;
  if (columns >= 16)
    out.tags.bitRate = static_cast<int32_t>(std::max<int64_t>(row.ColumnInt64(15), 0));
  // SQLite turns NULL into 0.0 when it is read as a double, so the test keeps the record's own
  // default instead of a length of zero.
  if (columns >= 17 && !row.ColumnIsNull(16)) out.duration = row.ColumnDouble(16);
  // The stored type goes with the record, so writing it back keeps what the bytes showed.
  if (columns >= 18) out.fileType = Utf8ToWide(row.ColumnText(17));
  return true;
}

// Reads one stored row by key without opening the database. False covers an empty key, a closed
// database, no such row and an error alike, but only an error goes to FailDb. With cache set, the
// stored row replaces the hot entry under that key, staged changes included, so look in the hot
// cache first, as HeldOrStoredTrack does.
bool MediaLibrary::LoadTrackRow(const std::u16string& key, TrackRecord& out, bool cache) {
  Impl& d = *impl_;
  out = TrackRecord();
  if (key.empty() || !d.db) return false;
  zsqlite::Statement query;
  if (!d.Prepare(query, libsql::kSelectTrackRow)) return false;
  query.BindText(1, PathToBytes(key));
  const int rc = query.Step();
  // SQLITE_DONE on the first step only means that no row has this key.
  if (rc != SQLITE_ROW) {
    if (rc != SQLITE_DONE) d.FailDb();
    return false;
  }
  if (!ReadTrackRow(query, out)) return false;
  if (cache) {
    InternTrackTexts(out.tags);
    d.hot.insert_or_assign(key, out);
    // The new entry is clean, so without its key as the one to keep, the trim could evict it at
    // once.
    TrimHotCache(&key);
  }
  return true;
}

// Changes memory only: the record waits in the hot cache, marked dirty, until FlushPending or
// another writer stores it. Staging cancels a pending deletion of the same key, so the later of
// the two requests wins.
void MediaLibrary::StageTrack(TrackRecord record) {
  Impl& d = *impl_;
  std::u16string key = PathKey(record.path);
  d.pendingDelete.erase(key);
  const auto cached = d.hot.find(key);
  // A user-added mark held in the cache survives a newer record that lacks it, such as one made by
  // a scan. DeleteScannedTracks spares cached records by this mark.
  if (!record.userAdded && cached != d.hot.end() && cached->second.userAdded)
    record.userAdded = true;
  InternTrackTexts(record.tags);
  d.hot.insert_or_assign(key, std::move(record));
  d.dirty.insert(key);
  TrimHotCache(&key);
}

void MediaLibrary::TrimHotCache() { TrimHotCache(nullptr); }

// Evicts in the map's own order, not by age. Dirty entries are skipped because the hot copy is the
// only one with the unsaved change and FlushPending reads it from here. The cache can therefore
// stay above the limit: with three entries too many and only two of them clean, it ends one over.
void MediaLibrary::TrimHotCache(const std::u16string* keep) {
  Impl& d = *impl_;
  if (d.hot.size() <= kHotCacheLimit) return;
  bool removed = false;
  for (auto it = d.hot.begin(); it != d.hot.end() && d.hot.size() > kHotCacheLimit;) {
    if (d.dirty.contains(it->first) || (keep && it->first == *keep)) {
      ++it;
    } else {
      it = d.hot.erase(it);
      removed = true;
    }
  }
  if (removed) d.texts.Prune();
}

// Swaps six texts that tend to repeat between tracks for the pool's shared instances. Comment and
// lyrics are plain strings of the record and are left out.
void MediaLibrary::InternTrackTexts(TrackTags& tags) {
  SharedTextPool& pool = impl_->texts;
  for (SharedText* field :
       {&tags.title, &tags.artist, &tags.album, &tags.albumArtist, &tags.year, &tags.genre})
    *field = pool.Intern(*field);
}

bool MediaLibrary::BindTrackRow(zsqlite::Statement& upsert, const TrackRecord& record,
                                const std::vector<std::u16string>* artistKeys) {
  return BindTrackRow(upsert, record, artistKeys, nullptr);
}

// A null artistKeys means the keys are computed from the record here. A list that is given but
// empty is taken as it is, so the row is bound without an artist key.
bool MediaLibrary::BindTrackRow(zsqlite::Statement& upsert, const TrackRecord& record,
                                const std::vector<std::u16string>* artistKeys,
                                DirectoryMemo* memo) {
  if (!upsert) return false;
  RowValues row;
  PrepareRow(record, artistKeys ? *artistKeys : TrackArtistKeys(record.path, record.tags), row);
  return BindTrackRow(upsert, record, row, memo);
}

// Turns a record into the encoded strings that the upsert and the artist rows need, so that
// binding converts nothing. The index into text is the number of the upsert parameter; slots of
// numeric parameters, such as 3 or 10, stay empty, and BindTrackRow takes those values from the
// record.
void MediaLibrary::PrepareRow(const TrackRecord& record,
                              const std::vector<std::u16string>& artistKeys, RowValues& out) {
  // The texts go into the row's own strings, so that a row made again keeps their room (where
  // paths are told apart by case, the key is the path itself).
  if constexpr (kCaseSensitivePaths)
    out.key.assign(record.path);
  else
    out.key = PathKey(record.path);
  const TrackTags& t = record.tags;
  auto& text = out.text;
  // The setters below append, so a row reused for the next record must be emptied first: after
  // Rock, a Jazz track would otherwise get the genre RockJazz.
  for (std::string& value : text) value.clear();
  const auto set = [&text](int index, std::u16string_view value) {
    AppendWideAsUtf8(text[index], value);
  };
  // The key and the path are the name's bytes, as every path column holds them.
  const auto setPath = [&text](int index, std::u16string_view value) {
    AppendPathBytes(text[index], value);
  };
  const auto dimension = [&](int index, int32_t dim) { set(index, DimensionKey(dim, record)); };
  setPath(1, out.key);
  setPath(2, record.path);
  set(4, SharedTextView(t.title));
  set(5, SharedTextView(t.artist));
  set(6, SharedTextView(t.albumArtist));
  set(7, SharedTextView(t.album));
  set(8, SharedTextView(t.genre));
  set(9, SharedTextView(t.year));
  // The track row holds the first artist key only. The full list goes into artistKeys below, from
  // which WriteTrackArtists makes one row per key.
  if (!artistKeys.empty()) set(11, artistKeys.front());
  dimension(12, kDimGenre);
  dimension(13, kDimDecade);
  dimension(14, kDimAlbum);
  dimension(15, kDimYear);
  dimension(17, kDimRating);
  set(20, t.comment);
  set(21, t.lyrics);
  dimension(24, kDimFileType);
  dimension(25, kDimBitrate);
  out.artistKeys.resize(artistKeys.size());
  for (size_t i = 0; i < artistKeys.size(); ++i) {
    out.artistKeys[i].clear();
    AppendWideAsUtf8(out.artistKeys[i], artistKeys[i]);
  }
}

// Binds a prepared row, which must come from the same record, as the numbers are read from the
// record and the texts from the row. With kept set, the texts are bound through BindKeptText, and
// the row's strings must stay unchanged until the statement has been stepped and its bindings
// cleared. False means a directory id or a binding failed, and the caller must not step.
bool MediaLibrary::BindTrackRow(zsqlite::Statement& upsert, const TrackRecord& record,
                                const RowValues& row, DirectoryMemo* memo, bool kept) {
  if (!upsert) return false;
  int64_t directory = 0;
  const std::u16string_view dirPath = PathDirPart(std::u16string_view(record.path));
  // The folder is compared both as spelled and as keyed, so a folder that comes with another
  // spelling is looked up again and not served from the memo.
  const std::u16string_view dirKey = PathDirPart(std::u16string_view(row.key));
  if (memo)
    for (const DirectoryMemo::Entry& entry : memo->entries)
      if (entry.id != 0 && entry.path == dirPath && entry.key == dirKey) directory = entry.id;
  if (directory == 0) {
    directory = DirectoryId(record.path, row.key, true);
    if (directory == 0) return false;
    if (memo) {
      // The memo is a ring: once its slots are full, next wraps to 0 and the oldest entry is
      // overwritten.
      memo->entries[memo->next] = {std::u16string(dirPath), std::u16string(dirKey), directory};
      memo->next = (memo->next + 1) % memo->entries.size();
    }
  }
  const TrackTags& t = record.tags;
  for (int index : {1, 2, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 17, 20, 21, 24, 25})
    if (!(kept ? upsert.BindKeptText(index, row.text[index])
               : upsert.BindText(index, row.text[index])))
      return false;
  // Out-of-range numbers are folded to one value each before storing: a bit rate of -5 becomes 0,
  // and a duration of -3.5 becomes -1.0.
  return upsert.BindInt64(28, directory) && upsert.BindInt64(3, record.mtime) &&
         upsert.BindInt64(10, t.rating) && upsert.BindInt64(18, record.tagsReady ? 1 : 0) &&
         upsert.BindInt64(19, record.userAdded ? 1 : 0) && upsert.BindInt64(22, t.trackNumber) &&
         upsert.BindInt64(23, record.sessionTags ? 1 : 0) &&
         upsert.BindInt64(26, t.bitRate < 1 ? 0 : t.bitRate) &&
         upsert.BindDouble(27, record.duration < 0 ? -1.0 : record.duration);
}

// Stores one record with its directory and artist rows. It uses a savepoint, not a transaction, so
// that it can run inside the one FlushPending has open. trackCount is not adjusted here;
// FlushPending recounts after its commit.
bool MediaLibrary::PersistTrack(const TrackRecord& record) {
  Impl& d = *impl_;
  if (!Open()) return false;
  zsqlite::Savepoint savepoint(d.db, kSavepointName);
  std::string message;
  if (!savepoint.Begin(&message)) return d.FailExec(message);
  const std::u16string key = PathKey(record.path);
  const std::vector<std::u16string> keys = TrackArtistKeys(record.path, record.tags);
  bool inserted = false;
  int64_t id = 0;
  {
    zsqlite::Statement& upsert = d.trackUpsert;
    if (!d.Reuse(upsert, libsql::kUpsertTrack)) return false;
    const bool bound = BindTrackRow(upsert, record, &keys);
    id = StepTrackUpsert(upsert, bound, PathToBytes(key), inserted);
  }
  // StepTrackUpsert has already reported the failure, including that of a binding.
  if (id == 0) return false;
  std::vector<std::string> keysUtf8;
  keysUtf8.reserve(keys.size());
  for (const std::u16string& artistKey : keys) keysUtf8.push_back(WideToUtf8(artistKey));
  if (!WriteTrackArtists(id, inserted, keysUtf8)) return false;
  if (!savepoint.Release(&message)) return d.FailExec(message);
  // Inside an outer transaction this comes before the final commit, so a caller that rolls back
  // must mark the key dirty again, as FlushPending does.
  d.dirty.erase(key);
  return true;
}

// Runs the bound upsert and returns the id of the row it touched, or 0 on failure. A new row gives
// its id directly; an updated one is looked up by keyUtf8, which must therefore be the key bound
// as parameter 1. With bound false nothing is stepped and the call fails.
int64_t MediaLibrary::StepTrackUpsert(zsqlite::Statement& upsert, bool bound,
                                      std::string_view keyUtf8, bool& inserted) {
  Impl& d = *impl_;
  // An upsert that updates leaves the last inserted id alone (binding may have inserted a
  // directory row), so a non-zero id after the step is the id of the row it inserted.
  d.db.ClearLastInsertRowId();
  const bool stored = bound && upsert.StepDone();
  if (!stored) d.FailDb();
  upsert.Reset();
  if (!stored) return 0;
  const int64_t insertedId = d.db.LastInsertRowId();
  inserted = insertedId != 0;
  if (inserted) return insertedId;
  zsqlite::Statement& query = d.artists.trackId;
  if (!d.Reuse(query, libsql::kSelectTrackId)) return 0;
  query.BindText(1, keyUtf8);
  int64_t id = 0;
  const int rc = query.Step();
  // The id is copied out before Reset, after which the statement has no current row to read.
  if (rc == SQLITE_ROW) id = query.ColumnInt64(0);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) d.FailDb();
  query.Reset();
  // Finding no row is not an error to SQLite, but here the upsert has just updated that row. It is
  // reported with an empty message and the id stays 0, which callers take as failure.
  if (rc == SQLITE_DONE) d.FailExec({});
  return id;
}

// Replaces the artist rows of a track: the old ones go first, unless the track is new, then one
// row is written per key. It begins no transaction, so callers must have one or a savepoint open,
// or a failure halfway would leave the track with part of its artists.
bool MediaLibrary::WriteTrackArtists(int64_t id, bool inserted,
                                     const std::vector<std::string>& keys) {
  Impl& d = *impl_;
  if (!d.db) return true;
  ArtistStatements& statements = d.artists;
  // A row just inserted has no artist rows: those of an earlier row with its id went with it.
  if (!inserted) {
    zsqlite::Statement& remove = statements.remove;
    if (!d.Reuse(remove, libsql::kDeleteTrackArtists)) return false;
    remove.BindInt64(1, id);
    const bool removed = remove.StepDone() || d.FailDb();
    remove.Reset();
    if (!removed) return false;
  }
  zsqlite::Statement& insert = statements.insert;
  if (!d.Reuse(insert, libsql::kInsertTrackArtist)) return false;
  const auto insertKey = [&](std::string_view artistKey) {
    insert.Reset();
    insert.BindInt64(1, id);
    insert.BindText(2, artistKey);
    const bool done = insert.StepDone() || d.FailDb();
    insert.Reset();
    return done;
  };
  // A track without artists still gets one row, with an empty key, so it is not absent from the
  // artist table.
  if (keys.empty()) return insertKey({});
  for (const std::string& artistKey : keys)
    if (!insertKey(artistKey)) return false;
  return true;
}

// Writes a whole batch, and whatever alsoWrite adds, in one transaction. It does not lock, so the
// caller must hold the library mutex, as PersistTracksLocked does. Memory changes only after the
// commit: on failure the dirty keys and trackCount are as before.
bool MediaLibrary::PersistTracks(const std::vector<TrackRecord>& records,
                                 const std::vector<std::vector<std::u16string>>* keys,
                                 const std::function<bool()>& alsoWrite, bool keysExact) {
  Impl& d = *impl_;
  // An empty batch still goes on when alsoWrite is set; this is how a scan checkpoint can be saved
  // without any rows.
  if (records.empty() && !alsoWrite) return true;
  if (!Open()) return false;
  zsqlite::Transaction transaction(d.db);
  if (!d.Begin(transaction)) return false;
  // The lists are matched to records by position, so if the counts differ none of them is used:
  // with 10 records and 9 lists, all 10 are computed.
  const bool given = keys && keys->size() == records.size();
  std::vector<std::u16string> written;
  written.reserve(records.size());
  int64_t insertedRows = 0;
  {
    zsqlite::Statement& upsert = d.trackUpsert;
    if (!d.Reuse(upsert, libsql::kUpsertTrack)) return false;
    // The memo must not outlive the transaction: a directory inserted here disappears on rollback,
    // and a remembered id would then point to nothing.
    DirectoryMemo directory;
    // Must be declared before the guard below. Locals are destroyed in reverse order, so on each
    // way out the bindings are cleared while these strings still exist.
    RowValues row;
    // The statement stays with the connection: it keeps no text of these rows.
    struct Unbind {
      zsqlite::Statement& statement;
      ~Unbind() { statement.ClearBindings(); }
    } unbind{upsert};
    // The rows go in the order given (the scan's walk): their ids, and so each category's first
    // track, follow it.
    for (const TrackRecord& record : records) {
      // Keys not given (or given empty, unless exact) are computed once for the row and its
      // artist rows.
      const std::vector<std::u16string>* recordKeys = given ? &(*keys)[written.size()] : nullptr;
      // With keysExact an empty list means the track has no artists. Without it, an empty list
      // means they have not been worked out yet.
      if (!recordKeys || (recordKeys->empty() && !keysExact))
        PrepareRow(record, TrackArtistKeys(record.path, record.tags), row);
      else
        PrepareRow(record, *recordKeys, row);
      if (!WriteBatchRow(upsert, record, row, directory, insertedRows)) return false;
      // One key is added per stored record, so written.size() above is also the index of the
      // current record. Moving the key out is fine for the bindings, as they use its encoded copy
      // in text[1], and PrepareRow fills the key again.
      written.push_back(std::move(row.key));
    }
  }
  // Runs before the commit, so a failure here gives up the track rows as well.
  if (alsoWrite && !alsoWrite()) return false;
  if (!d.Commit(transaction)) return false;
  // The rows this batch added are counted as they were written: a count over the whole table
  // after every batch of a large scan cost more than the batch itself.
  d.trackCount += insertedRows;
  for (const std::u16string& key : written) d.dirty.erase(key);
  TrimHotCache();
  d.texts.Prune();
  return true;
}

// The same batch write for rows prepared beforehand, where rows[i] must be PrepareRow's result for
// records[i]. If the counts differ the rows are ignored and the other overload prepares them anew.
bool MediaLibrary::PersistTracks(const std::vector<TrackRecord>& records,
                                 const std::vector<RowValues>& rows,
                                 const std::function<bool()>& alsoWrite) {
  Impl& d = *impl_;
  if (rows.size() != records.size()) return PersistTracks(records, nullptr, alsoWrite);
  if (records.empty() && !alsoWrite) return true;
  if (!Open()) return false;
  zsqlite::Transaction transaction(d.db);
  if (!d.Begin(transaction)) return false;
  int64_t insertedRows = 0;
  {
    zsqlite::Statement& upsert = d.trackUpsert;
    if (!d.Reuse(upsert, libsql::kUpsertTrack)) return false;
    DirectoryMemo directory;
    // A failed row ends the loop through this flag and not by returning, so that ClearBindings
    // below runs in both cases.
    bool written = true;
    for (size_t i = 0; i < records.size() && written; ++i)
      written = WriteBatchRow(upsert, records[i], rows[i], directory, insertedRows);
    // The statement stays with the connection: it keeps no text of these rows.
    upsert.ClearBindings();
    if (!written) return false;
  }
  if (alsoWrite && !alsoWrite()) return false;
  if (!d.Commit(transaction)) return false;
  d.trackCount += insertedRows;
  for (const RowValues& row : rows) d.dirty.erase(row.key);
  TrimHotCache();
  d.texts.Prune();
  return true;
}

// Writes one track and its artist rows within the batch's transaction. insertedRows is a tally the
// caller adds to trackCount only once the commit has succeeded.
bool MediaLibrary::WriteBatchRow(zsqlite::Statement& upsert, const TrackRecord& record,
                                 const RowValues& row, DirectoryMemo& memo, int64_t& insertedRows) {
  // SQLite refuses to bind to a statement that has been stepped and not reset, so this comes
  // before the bindings of the next row.
  upsert.Reset();
  upsert.ClearBindings();
  const bool bound = BindTrackRow(upsert, record, row, &memo, true);
  bool inserted = false;
  // text[1] is the key in the form the table holds, as the lookup of an updated row needs it.
  const int64_t id = StepTrackUpsert(upsert, bound, row.text[1], inserted);
  if (id == 0) return false;
  if (inserted) ++insertedRows;
  return WriteTrackArtists(id, inserted, row.artistKeys);
}

namespace {

// The records as the batch writers store them: provisional tags filled in and artist keys
// computed, outside the library mutex. The keys are those of the filled copies, so an empty list
// is final: looking for artists again would find none again.
void PrepareBatch(const std::vector<MediaLibrary::TrackRecord>& records,
                  std::vector<MediaLibrary::TrackRecord>& copies,
                  std::vector<std::vector<std::u16string>>& keys) {
  copies = records;
  keys.clear();
  keys.resize(copies.size());
  for (size_t i = 0; i < copies.size(); ++i) MediaLibrary::FillMissingTags(copies[i], keys[i]);
}

}  // namespace

// Takes the library mutex itself, and std::mutex is not recursive, so the caller must not hold it.
// The slow part, filling in tags, is done before the lock is taken.
bool MediaLibrary::PersistTracksLocked(const std::vector<TrackRecord>& records) {
  std::vector<TrackRecord> copies;
  std::vector<std::vector<std::u16string>> keys;
  PrepareBatch(records, copies, keys);
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return PersistTracks(copies, &keys, {}, true);
}

// Like PersistTracksLocked, it must be called without the mutex. The checkpoint is written even
// when records is empty, because alsoWrite is set.
bool MediaLibrary::PersistScanBatch(const std::vector<TrackRecord>& records, uint64_t done,
                                    uint64_t total, const std::string& folderSignature) {
  std::vector<TrackRecord> copies;
  std::vector<std::vector<std::u16string>> keys;
  PrepareBatch(records, copies, keys);
  Impl& d = *impl_;
  std::lock_guard<std::mutex> lock(d.mutex);
  // The rows and the checkpoint that counts them are one transaction.
  return PersistTracks(
      copies, &keys, [&] { return WriteRunningCheckpoint(done, total, folderSignature); }, true);
}

// Writes the four values one after another and stops at the first failure. Call it inside a
// transaction, or a failure could leave a new index beside an old total.
bool MediaLibrary::WriteRunningCheckpoint(uint64_t done, uint64_t total,
                                          const std::string& folderSignature) {
  return SetMeta(libsql::kMetaScanState, libsql::kScanRunning) &&
         SetMeta(libsql::kMetaScanIndex, std::to_string(done)) &&
         SetMeta(libsql::kMetaScanTotal, std::to_string(total)) &&
         SetMeta(libsql::kMetaScanFolderSig, folderSignature);
}

// Writes what is waiting in memory: first a changed folder list, then in one transaction the
// deletions, dirty tracks, meta values and, if asked, the scan checkpoint. If that transaction
// fails, the sets are put back, so the next call tries the same work again.
bool MediaLibrary::FlushPending(bool writeCheckpoint) {
  Impl& d = *impl_;
  if (d.dirty.empty() && d.pendingDelete.empty() && d.pendingMeta.empty() && !d.foldersUnsaved &&
      !writeCheckpoint)
    return true;
  if (!Open()) return false;
  // A new folder list kept while the library was locked goes first, as the settings would have
  // saved it: the old list's scan state goes with it.
  if (d.foldersUnsaved && !(Exec(libsql::kDeleteScanState) && SaveFolders())) return false;
  zsqlite::Transaction transaction(d.db);
  if (!d.Begin(transaction)) return false;

  // A copy is needed because DeleteTrackRow erases from the set while this loop runs. It also
  // serves to restore the set after a rollback.
  const std::vector<std::u16string> deletions(d.pendingDelete.begin(), d.pendingDelete.end());
  std::vector<std::u16string> writes;
  bool ok = true;
  for (const std::u16string& key : deletions) {
    if (!DeleteTrackRow(key)) {
      ok = false;
      break;
    }
    d.hot.erase(key);
  }
  if (ok) {
    // Copied only after the deletions, which take their keys out of the dirty set, so a track just
    // deleted is not written again.
    const std::vector<std::u16string> dirty(d.dirty.begin(), d.dirty.end());
    for (const std::u16string& key : dirty) {
      const auto cached = d.hot.find(key);
      // With no record in the cache there is nothing to write, so the key is simply dropped.
      if (cached == d.hot.end()) {
        d.dirty.erase(key);
        continue;
      }
      // Noted before the write, so that a failing key is listed too. With A, B and C dirty and B
      // failing, writes holds A and B, C never left the set, and the restore gives all three
      // again.
      writes.push_back(key);
      if (!PersistTrack(cached->second)) {
        ok = false;
        break;
      }
    }
  }
  // Entries stay in pendingMeta until the commit, so a rollback has nothing to put back here.
  for (auto it = d.pendingMeta.begin(); ok && it != d.pendingMeta.end(); ++it)
    ok = SetMeta(it->first, it->second);
  if (ok && writeCheckpoint) {
    std::string state;
    // Read after the pending values were written, so a scan state among them counts. A completed
    // scan must not be marked as running again, and a total of 0 means there is no progress to
    // record.
    GetMeta(libsql::kMetaScanState, state);
    const uint64_t total = d.progress.total.load();
    if (total != 0 && state != libsql::kScanComplete)
      ok = WriteRunningCheckpoint(d.progress.done.load(), total, FolderSignature(d.folders));
  }
  if (ok && d.Commit(transaction)) {
    d.pendingMeta.clear();
    // The file goes only when nothing is left to save, since it may be needed as long as changes
    // are unwritten.
    if (d.dirty.empty() && d.pendingDelete.empty()) DropKeptChangesFile();
    d.trackCount = CountTracks();
    TrimHotCache();
    d.texts.Prune();
    return true;
  }
  // PersistTrack and DeleteTrackRow have already taken their keys out of the sets, while the rows
  // they wrote are undone here. Inserting the keys again brings memory back in line with the
  // database.
  transaction.Rollback();
  d.pendingDelete.insert(deletions.begin(), deletions.end());
  d.dirty.insert(writes.begin(), writes.end());
  return false;
}

// The state, the folder signature and the removal of the scan counts are committed together. Once
// the state reads complete, FlushPending no longer writes a running checkpoint.
bool MediaLibrary::MarkScanComplete(const std::string& folderSignature) {
  Impl& d = *impl_;
  if (!Open()) return false;
  zsqlite::Transaction transaction(d.db);
  return d.Begin(transaction) && SetMeta(libsql::kMetaScanState, libsql::kScanComplete) &&
         SetMeta(libsql::kMetaScanFolderSig, folderSignature) && Exec(libsql::kDeleteScanCounts) &&
         d.Commit(transaction);
}

// Deletes the stored row and forgets the key in both sets, but leaves the hot record for the
// caller to erase. An empty key or one without a row counts as success. The key must not be a
// reference to an element of those sets: the first erase could destroy it before the second uses
// it.
bool MediaLibrary::DeleteTrackRow(const std::u16string& key) {
  Impl& d = *impl_;
  if (key.empty()) return true;
  if (!Open()) return false;
  zsqlite::Statement remove;
  if (!d.Prepare(remove, libsql::kDeleteTrack)) return false;
  remove.BindText(1, PathToBytes(key));
  if (!remove.StepDone()) return d.FailDb();
  SubtractFromTrackCount(d.db.Changes());
  d.dirty.erase(key);
  d.pendingDelete.erase(key);
  return true;
}

// Never takes the count below zero: from 5, removing 3 leaves 2, while removing 8 is ignored and
// leaves 5.
void MediaLibrary::SubtractFromTrackCount(int64_t rows) {
  std::atomic<int64_t>& count = impl_->trackCount;
  if (rows > 0 && count.load() >= rows) count -= rows;
}

// Deletes the tracks and skipped files at or under a path and returns the number of track rows
// removed: 0 when there were none or the database is closed, -1 when reading or deleting them
// failed. No transaction is begun here, so a caller that needs all steps to hold together must
// open one.
int64_t MediaLibrary::DeletePathTree(const std::u16string& key) {
  Impl& d = *impl_;
  if (key.empty() || !d.db) return 0;
  const std::string keyUtf8 = PathToBytes(key);
  const KeyRange tree = FolderKeyRange(keyUtf8);
  // The three tree statements take the same parameters in the same order, so a change to one of
  // them must be made to all.
  const auto bindTree = [&](zsqlite::Statement& s) {
    s.BindText(1, keyUtf8);
    s.BindText(2, tree.low);
    s.BindText(3, tree.high);
  };
  const auto deleteSkipped = [&] {
    zsqlite::Statement remove;
    if (!d.Prepare(remove, libsql::kDeleteTreeSkipped)) return;
    bindTree(remove);
    if (!remove.StepDone()) d.FailDb();
  };

  // The keys are gathered before the delete, because afterwards the table can no longer tell which
  // cache entries to drop.
  std::vector<std::u16string> keys;
  {
    zsqlite::Statement query;
    if (!d.Prepare(query, libsql::kSelectTreeKeys)) return -1;
    bindTree(query);
    int rc;
    while ((rc = query.Step()) == SQLITE_ROW) {
      std::u16string found = PathFromBytes(query.ColumnText(0));
      if (!found.empty()) keys.push_back(std::move(found));
    }
    if (rc != SQLITE_DONE) {
      d.FailDb();
      return -1;
    }
  }
  // A folder without stored tracks may still have skipped files, so those are cleared before
  // returning.
  if (keys.empty()) {
    deleteSkipped();
    return 0;
  }
  int64_t removed = 0;
  {
    zsqlite::Statement remove;
    if (!d.Prepare(remove, libsql::kDeleteTreeTracks)) return -1;
    bindTree(remove);
    if (!remove.StepDone()) {
      d.FailDb();
      return -1;
    }
    // Read straight after the delete, as the next statement that changes rows replaces the value.
    removed = d.db.Changes();
  }
  SubtractFromTrackCount(removed);
  for (const std::u16string& k : keys) {
    d.hot.erase(k);
    d.dirty.erase(k);
    d.pendingDelete.erase(k);
  }
  // Skipped files refer to directories too, so they go before the sweep for directories that
  // nothing uses.
  deleteSkipped();
  Exec(libsql::kDeleteOrphanArtists);
  Exec(libsql::kDeleteOrphanDirectories);
  return removed;
}

// Clears what scanning brought in and keeps what the user added. The tables are cleared in one
// transaction, and the cache and sets follow only after its commit, so a failure leaves memory
// untouched.
bool MediaLibrary::DeleteScannedTracks() {
  Impl& d = *impl_;
  if (!Open()) return false;
  {
    zsqlite::Transaction transaction(d.db);
    if (!d.Begin(transaction) || !Exec(libsql::kDeleteScannedTracks) ||
        !Exec(libsql::kDeleteOrphanArtists) || !Exec(libsql::kDeleteOrphanDirectories) ||
        !Exec(libsql::kDeleteAllSkipped) || !d.Commit(transaction))
      return false;
  }
  std::erase_if(d.hot, [](const auto& entry) {
    return IsScannedKey(entry.first) && !entry.second.userAdded;
  });
  // Decided from the cached record alone: a key that is not in the hot cache does not count as
  // kept.
  const auto keptByUser = [&d](const std::u16string& key) {
    const auto cached = d.hot.find(key);
    return cached != d.hot.end() && cached->second.userAdded;
  };
  const auto dropScanned = [&](PathKeySet& set) {
    std::erase_if(set,
                  [&](const std::u16string& key) { return IsScannedKey(key) && !keptByUser(key); });
  };
  dropScanned(d.dirty);
  dropScanned(d.pendingDelete);
  d.trackCount = CountTracks();
  return true;
}

// Fills a map from key to the modification time the file had when it was skipped. The map is
// emptied first, and after a failure it may hold the rows read before the error, so use it only
// when this returns true.
bool MediaLibrary::LoadSkipped(PathKeyMap<int64_t>& skipped) {
  Impl& d = *impl_;
  skipped.clear();
  if (!d.db) return false;
  zsqlite::Statement query;
  if (!d.Prepare(query, libsql::kSelectSkippedWithTimes)) return false;
  int rc;
  while ((rc = query.Step()) == SQLITE_ROW) {
    std::u16string key = PathFromBytes(query.ColumnText(0));
    if (!key.empty()) skipped.insert_or_assign(std::move(key), query.ColumnInt64(1));
  }
  return rc == SQLITE_DONE || d.FailDb();
}

// Like LoadSkipped, but maps each key to its reason, stored by BindSkipped as the number of a
// SkipReason.
bool MediaLibrary::LoadSkipReasons(PathKeyMap<uint8_t>& reasons) {
  Impl& d = *impl_;
  reasons.clear();
  if (!d.db) return false;
  zsqlite::Statement query;
  if (!d.Prepare(query, libsql::kSelectSkippedReasons)) return false;
  int rc;
  while ((rc = query.Step()) == SQLITE_ROW) {
    std::u16string key = PathFromBytes(query.ColumnText(0));
    if (!key.empty())
      reasons.insert_or_assign(std::move(key), static_cast<uint8_t>(query.ColumnInt64(1)));
  }
  return rc == SQLITE_DONE || d.FailDb();
}

bool MediaLibrary::BindSkipped(zsqlite::Statement& upsert, const std::u16string& key, int64_t mtime,
                               SkipReason reason) {
  // A directory first met through a skipped file is stored with its key's spelling.
  const int64_t directory = DirectoryId(key, key, false);
  if (directory == 0) return false;
  // UpdateSkipped uses one statement for many files, so the previous run must be reset before new
  // values can be bound.
  upsert.Reset();
  upsert.ClearBindings();
  return upsert.BindText(1, PathToBytes(key)) && upsert.BindInt64(2, mtime) &&
         upsert.BindInt64(3, directory) && upsert.BindInt64(4, static_cast<int64_t>(reason));
}

bool MediaLibrary::AddSkipped(const std::u16string& key, int64_t mtime, SkipReason reason) {
  Impl& d = *impl_;
  if (key.empty()) return true;
  if (!Open()) return false;
  zsqlite::Statement upsert;
  if (!d.Prepare(upsert, libsql::kUpsertSkipped)) return false;
  if (!BindSkipped(upsert, key, mtime, reason)) return false;
  return upsert.StepDone() || d.FailDb();
}

// Unlike AddSkipped, this does not open the database: when it is closed, the call does nothing and
// reports success.
bool MediaLibrary::RemoveSkipped(const std::u16string& key) {
  Impl& d = *impl_;
  if (key.empty() || !d.db) return true;
  zsqlite::Statement remove;
  if (!d.Prepare(remove, libsql::kDeleteSkipped)) return false;
  remove.BindText(1, PathToBytes(key));
  return remove.StepDone() || d.FailDb();
}

// Applies both lists in one transaction, additions first, so a key that is in both ends up
// removed. Empty keys are passed over.
bool MediaLibrary::UpdateSkipped(const std::vector<SkippedFile>& adds,
                                 const std::vector<std::u16string>& removes) {
  Impl& d = *impl_;
  if (adds.empty() && removes.empty()) return true;
  if (!Open()) return false;
  zsqlite::Transaction transaction(d.db);
  if (!d.Begin(transaction)) return false;
  {
    zsqlite::Statement upsert;
    if (!d.Prepare(upsert, libsql::kUpsertSkipped)) return false;
    for (const SkippedFile& add : adds) {
      if (add.key.empty()) continue;
      if (!BindSkipped(upsert, add.key, add.mtime, add.reason) || !upsert.StepDone())
        return d.FailDb();
    }
  }
  {
    zsqlite::Statement remove;
    if (!d.Prepare(remove, libsql::kDeleteSkipped)) return false;
    for (const std::u16string& key : removes) {
      if (key.empty()) continue;
      remove.Reset();
      remove.BindText(1, PathToBytes(key));
      if (!remove.StepDone()) return d.FailDb();
    }
  }
  return d.Commit(transaction);
}

// Drops the skipped files whose keys are not in present, so that set must be complete: an empty
// one removes them all. The query ends with its scope, before UpdateSkipped begins to write.
bool MediaLibrary::PruneSkipped(const PathKeySet& present) {
  Impl& d = *impl_;
  if (!Open()) return false;
  std::vector<std::u16string> gone;
  {
    zsqlite::Statement query;
    if (!d.Prepare(query, libsql::kSelectSkippedKeys)) return false;
    while (query.Step() == SQLITE_ROW) {
      std::u16string key = PathFromBytes(query.ColumnText(0));
      if (!present.contains(key)) gone.push_back(std::move(key));
    }
  }
  return gone.empty() || UpdateSkipped({}, gone);
}

namespace {

// What a folder says about the files in it: nothing when it is missing, cannot be listed or does
// not answer in time (an unplugged disk, a share that is down); else the names of its files.
struct FolderListing {
  // Keeps a folder that is there but empty apart from one that is silent: the first is answered
  // with no files, so its tracks count as gone, while the tracks of the second stay.
  bool answered = false;
  std::unordered_set<std::u16string, Fnv1aWideKeyHash> files;  // names as spelled
};

FolderListing ListFolderFiles(const std::u16string& folder) {
  FolderListing listing;
  // The probe is what bounds the wait: the listing itself is given no limit, so it is tried only
  // once the folder has answered in time.
  if (!MediaSource::IsFolderAccessibleWithin(folder, MediaSource::kAccessProbeLimitMs))
    return listing;
  std::vector<std::u16string> names;
  if (!zfs::ListRegularFileNames(folder, &names)) return listing;
  listing.answered = true;
  for (std::u16string& name : names) listing.files.insert(std::move(name));
  return listing;
}

// Rows read per lock, and folder listings kept, by PruneVanishedTracks.
constexpr int64_t kPruneChunkRows = 4096;
constexpr size_t kPruneListingsKept = 16;

// Such a path is no file in a folder that could be listed, so the prune leaves its row alone.
bool IsLocationUrl(std::u16string_view path) {
  return path.size() > 2 && path.find(u"://") != std::u16string_view::npos;
}

}  // namespace

// Checks the whole table, or only the row ids in onlyRows, and returns how many tracks were found
// gone; 0 also stands for a failure. It takes the library mutex itself, once per chunk and again
// for the deletions, so the caller must not hold it. Folders are listed between those locks.
size_t MediaLibrary::PruneVanishedTracks(const std::vector<int64_t>* onlyRows) {
  Impl& d = *impl_;
  struct Row {
    std::u16string key;
    std::u16string path;
  };
  // A row goes only when its folder answered and no longer holds the file; rows of folders that
  // are missing or silent stay, so an unplugged disk costs no ratings or user rows. The rows are
  // read a chunk at a time and only the listings of the last folders are kept, so a large library
  // costs little memory and the lock is held only while a chunk is read.
  std::vector<std::u16string> vanished;
  std::unordered_map<std::u16string, FolderListing> folders;
  std::vector<Row> rows;
  // The highest row id read so far. The next chunk starts after it, so rows added or deleted
  // between two locks do not shift the position, as they would with an offset.
  int64_t after = 0;
  size_t nextListed = 0;  // into onlyRows
  for (;;) {
    rows.clear();
    // Counts rows read, not rows kept. If one of 4096 rows has an empty key, rows holds 4095, yet
    // read is 4096 and the loop rightly goes on.
    int64_t read = 0;
    {
      std::lock_guard<std::mutex> lock(d.mutex);
      if (!Open()) return 0;
      zsqlite::Statement query;
      if (!d.Prepare(query,
                     onlyRows ? libsql::kSelectKeyAndPathById : libsql::kSelectKeysAndPathsAfter))
        return 0;
      int rc = SQLITE_DONE;
      auto take = [&] {
        Row row{PathFromBytes(query.ColumnText(1)), PathFromBytes(query.ColumnText(2))};
        if (!row.key.empty()) rows.push_back(std::move(row));
      };
      if (onlyRows) {
        // An id without a row counts towards the chunk as well, which keeps the time under the
        // lock bounded even if most ids are stale.
        for (; nextListed < onlyRows->size() && read < kPruneChunkRows; ++nextListed, ++read) {
          query.Reset();
          query.BindInt64(1, (*onlyRows)[nextListed]);
          rc = query.Step();
          if (rc == SQLITE_ROW)
            take();
          else if (rc != SQLITE_DONE)
            break;
        }
        // Each id is looked up with a single step, so the last result may be a row. It is turned
        // into the normal end, leaving only errors for the test below.
        if (rc == SQLITE_ROW) rc = SQLITE_DONE;
      } else {
        query.BindInt64(1, after);
        query.BindInt64(2, kPruneChunkRows);
        while ((rc = query.Step()) == SQLITE_ROW) {
          ++read;
          after = query.ColumnInt64(0);
          take();
        }
      }
      // An error ends the whole prune: what was found gone so far is dropped and nothing is
      // deleted.
      if (rc != SQLITE_DONE) {
        d.FailDb();
        return 0;
      }
    }
    for (const Row& row : rows) {
      // A row that has a key but no path can never be matched to a file, so it goes without a
      // check.
      if (row.path.empty()) {
        vanished.push_back(row.key);
        continue;
      }
      if (IsLocationUrl(row.path)) continue;
      const std::u16string folder = zfs::ParentPath(row.path);
      auto listing = folders.find(folder);
      if (listing == folders.end()) {
        // At 16 listings the map is emptied as a whole, so the seventeenth folder starts afresh. A
        // folder met again later is simply listed again.
        if (folders.size() >= kPruneListingsKept) folders.clear();
        listing = folders.emplace(folder, ListFolderFiles(folder)).first;
      }
      // The name is taken from the path and not from the key, since the listing has names as
      // spelled and the key may differ in case.
      if (listing->second.answered && !listing->second.files.contains(zfs::LastComponent(row.path)))
        vanished.push_back(row.key);
    }
    // A short chunk is the last one. If exactly 4096 rows were left, one more round reads 0 and
    // ends here.
    if (read < kPruneChunkRows) break;
  }
  if (vanished.empty()) return 0;

  std::lock_guard<std::mutex> lock(d.mutex);
  if (!Open()) return 0;
  for (const std::u16string& key : vanished) {
    // DeleteTrackRow does not touch the hot cache, so the record is dropped here, or it would
    // still be found there.
    d.hot.erase(key);
    d.dirty.erase(key);
    DeleteTrackRow(key);
  }
  d.trackCount = CountTracks();
  return vanished.size();
}

// Gives memory back while the library is idle. Entries go first, then the tables and the text pool
// shrink, as they can only give up room that is no longer used. Dirty records stay, being the only
// copy of unsaved changes.
void MediaLibrary::CompactIdle() {
  Impl& d = *impl_;
  std::erase_if(d.hot, [&d](const auto& entry) { return !d.dirty.contains(entry.first); });
  ShrinkHashTable(d.hot);
  ShrinkHashTable(d.dirty);
  ShrinkHashTable(d.pendingDelete);
  d.texts.Compact();
  if (d.db) {
    // A passive checkpoint moves what it can from the write-ahead log without waiting for other
    // connections.
    d.db.Exec(libsql::kPragmaCheckpointPassive, nullptr);
    d.db.Exec(libsql::kPragmaShrinkMemory, nullptr);
    d.db.ReleaseMemory();
    // Switching memory mapping off releases the mapped pages. It has to be switched on again right
    // after, or later reads would go without it.
    d.db.Exec(libsql::kPragmaMmapOff, nullptr);
    d.db.Exec(libsql::kPragmaMmapOn, nullptr);
    ApplyCacheSize();
  }
  // The process working-set trim that follows on other systems has no counterpart here.
  zsys::ReleaseFreeHeap();
}

MediaLibrary::StoreSizes MediaLibrary::Sizes() const {
  const Impl& d = *impl_;
  return {d.hot.size(), d.dirty.size(), d.pendingDelete.size()};
}

// The cache is asked first because a dirty record there is newer than the stored row. A record
// read from the table is not cached, so lookups through here evict nothing.
bool MediaLibrary::HeldOrStoredTrack(const std::u16string& key, TrackRecord& out) {
  Impl& d = *impl_;
  const auto held = d.hot.find(key);
  if (held == d.hot.end()) return LoadTrackRow(key, out, false);
  out = held->second;
  return true;
}
