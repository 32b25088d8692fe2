/*
 * Holds the SQL text by which the library's tables are created, migrated, filled, read and cleaned
 * up. A path is stored in two parts, a directories row and a file name in tracks or skipped_audio,
 * and the two views join them back into whole paths. Many statements take a whole path key and cut
 * it with ml_dir and ml_name, which are no SQLite built-ins, so a connection has to register both
 * before it prepares them. The schema comes first, then the added reason column and the key
 * migrations, since the later statements rely on their results.
 */
#pragma once
// Every statement the media library issues over its database, outside the browse queries: the
// schema script and the statement catalogue, word for word. Values are always bound (?n), never
// written into the text.

namespace libsql {

// Schema, in creation order; every statement carries IF NOT EXISTS, so running it on an existing
// file changes nothing.
inline constexpr const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);",
    "CREATE TABLE IF NOT EXISTS folders(path TEXT PRIMARY KEY NOT NULL, recursive INTEGER NOT NULL "
    "DEFAULT 1);",
    "CREATE TABLE IF NOT EXISTS directories(id INTEGER PRIMARY KEY, path TEXT NOT NULL, path_key "
    "TEXT NOT NULL UNIQUE, folder_key TEXT NOT NULL);",
    "CREATE INDEX IF NOT EXISTS idx_directories_folder ON directories(folder_key);",
    "CREATE TABLE IF NOT EXISTS tracks(id INTEGER PRIMARY KEY, directory_id INTEGER NOT NULL, "
    "filename TEXT NOT NULL, filename_key TEXT NOT NULL, mtime INTEGER NOT NULL DEFAULT 0, title "
    "TEXT, artist TEXT, album_artist TEXT, album TEXT, genre TEXT, year TEXT, rating INTEGER NOT "
    "NULL DEFAULT 0, dim_artist TEXT, dim_genre TEXT, dim_decade TEXT, dim_album TEXT, dim_year "
    "TEXT, dim_rating TEXT, dim_filetype TEXT, dim_bitrate TEXT, bitrate_kbps INTEGER NOT NULL "
    "DEFAULT 0, tags_ready INTEGER NOT NULL DEFAULT 0, user_added INTEGER NOT NULL DEFAULT 0, "
    "comment TEXT, lyrics TEXT, track_no INTEGER NOT NULL DEFAULT 0, session_tags INTEGER NOT NULL "
    "DEFAULT 0, duration_sec REAL NOT NULL DEFAULT -1, UNIQUE(directory_id, filename_key));",
    "CREATE INDEX IF NOT EXISTS idx_tracks_artist ON tracks(artist);",
    "CREATE INDEX IF NOT EXISTS idx_tracks_album ON tracks(album);",
    "CREATE INDEX IF NOT EXISTS idx_tracks_dim_artist ON tracks(dim_artist);",
    "CREATE INDEX IF NOT EXISTS idx_tracks_dim_genre ON tracks(dim_genre);",
    "CREATE INDEX IF NOT EXISTS idx_tracks_dim_decade ON tracks(dim_decade);",
    "CREATE INDEX IF NOT EXISTS idx_tracks_dim_album ON tracks(dim_album);",
    "CREATE INDEX IF NOT EXISTS idx_tracks_dim_year ON tracks(dim_year);",
    "CREATE INDEX IF NOT EXISTS idx_tracks_dim_rating ON tracks(dim_rating);",
    "CREATE INDEX IF NOT EXISTS idx_tracks_dim_filetype ON tracks(dim_filetype);",
    "CREATE INDEX IF NOT EXISTS idx_tracks_dim_bitrate ON tracks(dim_bitrate);",
    "CREATE INDEX IF NOT EXISTS idx_tracks_tags_ready ON tracks(tags_ready);",
    "CREATE INDEX IF NOT EXISTS idx_tracks_user_added ON tracks(user_added);",
    "CREATE TABLE IF NOT EXISTS artist_aliases(alias_key TEXT PRIMARY KEY NOT NULL, canonical_key "
    "TEXT NOT NULL, display_name TEXT);",
    "CREATE INDEX IF NOT EXISTS idx_artist_aliases_canonical ON artist_aliases(canonical_key);",
    "CREATE TABLE IF NOT EXISTS track_artists(track_id INTEGER NOT NULL, artist_key TEXT NOT NULL, "
    "PRIMARY KEY(track_id, artist_key)) WITHOUT ROWID;",
    "CREATE INDEX IF NOT EXISTS idx_track_artists_artist ON track_artists(artist_key);",
    "CREATE TABLE IF NOT EXISTS skipped_audio(id INTEGER PRIMARY KEY, directory_id INTEGER NOT "
    "NULL, filename_key TEXT NOT NULL, mtime INTEGER NOT NULL DEFAULT 0, UNIQUE(directory_id, "
    "filename_key));",
    "CREATE VIEW IF NOT EXISTS track_paths AS SELECT t.*, d.path || t.filename AS path, d.path_key "
    "|| t.filename_key AS path_key, d.folder_key AS dim_folder FROM tracks t JOIN directories d ON "
    "d.id=t.directory_id;",
    "CREATE VIEW IF NOT EXISTS skipped_paths AS SELECT s.*, d.path_key || s.filename_key AS "
    "path_key FROM skipped_audio s JOIN directories d ON d.id=s.directory_id;",
    "CREATE TRIGGER IF NOT EXISTS tracks_delete_artists AFTER DELETE ON tracks BEGIN DELETE FROM "
    "track_artists WHERE track_id=OLD.id; END;",
};

// Connection set-up.
inline constexpr const char* kPragmaWal = "PRAGMA journal_mode=WAL;";
// In WAL mode this syncs at checkpoints instead of at each commit: a power cut may lose the latest
// commits but leaves the database consistent.
inline constexpr const char* kPragmaSynchronous = "PRAGMA synchronous=NORMAL;";
// Keeps temporary tables and indexes, such as those a sort or a NOT IN subquery may need, in
// memory instead of in files.
inline constexpr const char* kPragmaTempStore = "PRAGMA temp_store=MEMORY;";
// A full reconcile writes thousands of small transactions: checkpointing the WAL every 8,000 pages
// (32 MiB) instead of SQLite's 1,000 spares most of the copies and syncs; commits stay as durable.
inline constexpr const char* kPragmaBulkAutoCheckpoint = "PRAGMA wal_autocheckpoint=8000;";
// Brings the usual interval back after a bulk write. The setting belongs to the connection and is
// not stored in the file, so it has to be issued on the same connection that was given the bulk
// value.
inline constexpr const char* kPragmaAutoCheckpoint = "PRAGMA wal_autocheckpoint=1000;";
// The caller appends a positive number. The minus sign makes SQLite read it as KiB instead of
// pages, so "8192" appended asks for a cache of 8 MiB whatever the page size.
inline constexpr const char* kPragmaCacheSizePrefix = "PRAGMA cache_size=-";
// At most 256 MiB of the file (268435456 bytes) is read through a memory map; whatever lies beyond
// is read in the ordinary way.
inline constexpr const char* kPragmaMmapOn = "PRAGMA mmap_size=268435456;";
// Turns the map off, so a failed read comes back as an SQLite error code instead of a signal on a
// mapped page.
inline constexpr const char* kPragmaMmapOff = "PRAGMA mmap_size=0;";
// Copies the whole WAL into the database and cuts the WAL file to zero bytes. It needs other
// readers and writers out of the way, so it can wait on them or report busy.
inline constexpr const char* kPragmaCheckpointTruncate = "PRAGMA wal_checkpoint(TRUNCATE);";
// Copies what it can without waiting for anyone; frames that a reader still holds back stay for a
// later checkpoint, and the WAL file keeps its size.
inline constexpr const char* kPragmaCheckpointPassive = "PRAGMA wal_checkpoint(PASSIVE);";
// Frees what memory this connection can spare, its page cache above all; later reads have to fill
// the cache again.
inline constexpr const char* kPragmaShrinkMemory = "PRAGMA shrink_memory;";
// One row "ok" for whole pages, else one row per fault found.
inline constexpr const char* kPragmaQuickCheck = "PRAGMA quick_check;";
// Moves when another connection commits to the file.
inline constexpr const char* kPragmaDataVersion = "PRAGMA data_version;";
// The text to compare with the first row of kPragmaQuickCheck; any other text there describes a
// fault.
inline constexpr const char* kQuickCheckOk = "ok";

// Meta.
inline constexpr const char* kInsertMetaIfAbsentHead =
    "INSERT OR IGNORE INTO meta(key, value) VALUES('";
// Head, key, middle, value and tail are joined in this order: with kMetaVersion and kVersionValue
// the result ends in VALUES('version', '1');. Key and value stand between the quotes as they are,
// so neither may hold a single quote. OR IGNORE leaves an existing row alone, so a value stored
// earlier stays readable.
inline constexpr const char* kInsertMetaIfAbsentMiddle = "', '";
inline constexpr const char* kInsertMetaIfAbsentTail = "');";
// No row means the key was never stored, which differs from an empty value: for path_keys and
// path_split the absence itself names the older rule.
inline constexpr const char* kSelectMeta = "SELECT value FROM meta WHERE key=?1;";
// Unlike the insert above, this replaces the value of a key that is already there.
inline constexpr const char* kUpsertMeta =
    "INSERT INTO meta(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET "
    "value=excluded.value;";
// Drops the progress numbers only; scan_state and scan_folder_sig stay.
inline constexpr const char* kDeleteScanCounts =
    "DELETE FROM meta WHERE key IN ('scan_index','scan_total');";
// Drops the state and the folder signature as well, so no trace of a scan is left. The names are
// spelled out in both deletes and must match the kMetaScan constants below, or a renamed key would
// leave its row behind.
inline constexpr const char* kDeleteScanState =
    "DELETE FROM meta WHERE key IN ('scan_state','scan_index','scan_total','scan_folder_sig');";

// Meta keys and values.
inline constexpr const char* kMetaVersion = "version";
inline constexpr const char* kVersionValue = "1";
inline constexpr const char* kMetaDimMediaVersion = "dim_media_ver";
inline constexpr const char* kDimMediaVersionValue = "2";
inline constexpr const char* kMetaSqlitePrimary = "sqlite_primary";
inline constexpr const char* kMetaScanState = "scan_state";
inline constexpr const char* kMetaScanIndex = "scan_index";
inline constexpr const char* kMetaScanTotal = "scan_total";
inline constexpr const char* kMetaScanFolderSig = "scan_folder_sig";
inline constexpr const char* kScanRunning = "running";
inline constexpr const char* kScanComplete = "complete";
// The rest of the key is appended after the colon, so there can be many such rows; the scan
// deletes above name their keys in full and never touch them.
inline constexpr const char* kMetaCdDiscNamePrefix = "cd_disc_name:";
// The path-key rule the stored keys were made by; absent for lower-cased keys.
inline constexpr const char* kMetaPathKeys = "path_keys";
inline constexpr const char* kPathKeysExact = "exact";
// path keeps the spelling the directory was stored with, so keys can be computed anew from it.
inline constexpr const char* kSelectDirectoryPaths = "SELECT id, path FROM directories;";
// Changes the keys in place: the id stays, so tracks and skipped files remain attached. path_key
// is UNIQUE, so the update fails if another directory already has the new key.
inline constexpr const char* kUpdateDirectoryKeys =
    "UPDATE directories SET path_key=?2, folder_key=?3 WHERE id=?1;";
// Under the exact rule a name is its own key, so one statement covers all tracks. skipped_audio
// has no filename column, hence no counterpart here.
inline constexpr const char* kResetFilenameKeys = "UPDATE tracks SET filename_key=filename;";
// The rule the stored rows split a path into directory and name by; absent when a backslash split
// it too.
inline constexpr const char* kMetaPathSplit = "path_split";
inline constexpr const char* kPathSplitSlash = "slash";
// The rows a backslash split from their names: their directory ends in one.
inline constexpr const char* kSelectBackslashSplitTracks =
    "SELECT t.id, d.path || t.filename, d.path_key || t.filename_key FROM tracks t JOIN "
    "directories d ON d.id=t.directory_id WHERE substr(d.path, -1)='\\';";
// Skipped rows store only the key of the name, so filename_key stands in for the name in the path
// column too.
inline constexpr const char* kSelectBackslashSplitSkipped =
    "SELECT s.id, d.path || s.filename_key, d.path_key || s.filename_key FROM skipped_audio s "
    "JOIN directories d ON d.id=s.directory_id WHERE substr(d.path, -1)='\\';";
// ?1 is the row, ?2 the id of its new directory, ?3 the whole path and ?4 the whole path key. A
// track "b.flac" in the directory "/m/a\" becomes "a\b.flac" in "/m/". The new directory row has
// to exist first, because ?2 is its id.
inline constexpr const char* kMoveTrackRow =
    "UPDATE tracks SET directory_id=?2, filename=ml_name(?3), filename_key=ml_name(?4) WHERE "
    "id=?1;";
// Uses the parameter numbers of kMoveTrackRow; ?3 is missing because there is no filename column
// to set.
inline constexpr const char* kMoveSkippedRow =
    "UPDATE skipped_audio SET directory_id=?2, filename_key=ml_name(?4) WHERE id=?1;";
// Belongs after both moves: a directory that a track or skipped file still points to is kept, so
// running it earlier would leave the old rows in place.
inline constexpr const char* kDeleteBackslashSplitDirectories =
    "DELETE FROM directories WHERE substr(path, -1)='\\' AND NOT EXISTS (SELECT 1 FROM tracks "
    "WHERE directory_id=directories.id) AND NOT EXISTS (SELECT 1 FROM skipped_audio WHERE "
    "directory_id=directories.id);";
// Path keys (UTF-8, one a line) of the scanned roots that were mount points when last seen.
inline constexpr const char* kMetaMountRoots = "mount_roots";

// Dimension backfill.
inline constexpr const char* kSelectBackfillRows =
    "SELECT path_key, path, IFNULL(bitrate_kbps, 0), IFNULL(tags_ready, 0), IFNULL(session_tags, "
    "0) FROM track_paths WHERE dim_filetype IS NULL OR dim_bitrate IS NULL OR dim_bitrate='' OR "
    "(IFNULL(bitrate_kbps, 0)=0 AND IFNULL(dim_bitrate,'') NOT IN ('lossless','dsd'));";
// ?5 is the whole path key, used twice. Looking up the directory and then the name lets SQLite use
// the unique indexes of both tables, while track_paths.path_key is a joined text that no index
// covers. For an unknown directory the subquery gives NULL, which equals nothing, so no row
// changes and no error is raised. A row written with bitrate 0 is selected for backfill again
// unless ?2 is 'lossless' or 'dsd'.
inline constexpr const char* kUpdateBackfillRow =
    "UPDATE tracks SET dim_filetype=?1, dim_bitrate=?2, bitrate_kbps=?3, tags_ready=?4 WHERE "
    "directory_id=(SELECT id FROM directories WHERE path_key=ml_dir(?5)) AND "
    "filename_key=ml_name(?5);";

// Directory rows.
inline constexpr const char* kSelectDirectory =
    "SELECT id,path,folder_key FROM directories WHERE path_key=?1;";
// A known path_key keeps its id, so its tracks stay attached while path and folder_key are
// refreshed. The update branch does not set last_insert_rowid; kSelectDirectory gives the id in
// either case.
inline constexpr const char* kUpsertDirectory =
    "INSERT INTO directories(path,path_key,folder_key) VALUES(?1,?2,?3) ON CONFLICT(path_key) DO "
    "UPDATE SET path=excluded.path,folder_key=excluded.folder_key;";

// Tracks.
inline constexpr const char* kUpsertTrack =
    "INSERT INTO tracks(filename_key, filename, directory_id, mtime, title, artist, album_artist, "
    "album, genre, year, rating, dim_artist, dim_genre, dim_decade, dim_album, dim_year, "
    "dim_rating, tags_ready, user_added, comment, lyrics, track_no, session_tags, dim_filetype, "
    "dim_bitrate, bitrate_kbps, duration_sec) "
    "VALUES(ml_name(?1),ml_name(?2),?28,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?17,?18,"
    "?19,?20,?21,?22,?23,?24,?25,?26,?27) ON CONFLICT(directory_id, filename_key) DO UPDATE SET "
    "filename=excluded.filename, mtime=excluded.mtime, title=excluded.title, "
    "artist=excluded.artist, album_artist=excluded.album_artist, album=excluded.album, "
    "genre=excluded.genre, year=excluded.year, rating=excluded.rating, "
    "dim_artist=excluded.dim_artist, dim_genre=excluded.dim_genre, "
    "dim_decade=excluded.dim_decade, dim_album=excluded.dim_album, dim_year=excluded.dim_year, "
    "dim_rating=excluded.dim_rating, tags_ready=excluded.tags_ready, "
    "user_added=MAX(IFNULL(tracks.user_added,0), IFNULL(excluded.user_added,0)), "
    "comment=excluded.comment, lyrics=excluded.lyrics, track_no=excluded.track_no, "
    "session_tags=excluded.session_tags, dim_filetype=excluded.dim_filetype, "
    "dim_bitrate=excluded.dim_bitrate, bitrate_kbps=excluded.bitrate_kbps, duration_sec=CASE WHEN "
    "excluded.duration_sec >= 0 THEN excluded.duration_sec ELSE IFNULL(tracks.duration_sec, -1) "
    "END;";
// Gives the id that the track_artists statements below need; no row when the directory or the name
// is unknown.
inline constexpr const char* kSelectTrackId =
    "SELECT id FROM tracks WHERE directory_id=(SELECT id FROM directories WHERE "
    "path_key=ml_dir(?1)) AND filename_key=ml_name(?1);";
// Run before a track's artists are inserted anew, or artists no longer named by its tags would
// stay linked.
inline constexpr const char* kDeleteTrackArtists = "DELETE FROM track_artists WHERE track_id=?1;";
// The primary key is the pair of track and artist, so an artist listed twice for one track is
// stored once instead of failing.
inline constexpr const char* kInsertTrackArtist =
    "INSERT OR IGNORE INTO track_artists(track_id, artist_key) VALUES(?1,?2);";
// Readers take the columns by position, so a new one belongs at the end. The text columns from
// title to genre and year, comment, lyrics and dim_filetype can come back NULL; a duration of -1
// means that none is known.
inline constexpr const char* kSelectTrackRow =
    "SELECT path, mtime, title, artist, album_artist, album, genre, year, rating, "
    "IFNULL(tags_ready, 1), IFNULL(user_added, 0), comment, lyrics, IFNULL(track_no, 0), "
    "IFNULL(session_tags, 0), IFNULL(bitrate_kbps, 0), IFNULL(duration_sec, -1), dim_filetype FROM "
    "track_paths WHERE directory_id=(SELECT id FROM directories WHERE path_key=ml_dir(?1)) AND "
    "filename_key=ml_name(?1) LIMIT 1;";
inline constexpr const char* kSelectRatingAndAge =
    "SELECT mtime, rating, IFNULL(tags_ready, 0), IFNULL(session_tags, 0), IFNULL(bitrate_kbps, 0) "
    "FROM track_paths WHERE directory_id=(SELECT id FROM directories WHERE path_key=ml_dir(?1)) "
    "AND filename_key=ml_name(?1) LIMIT 1;";
// The rows after a track id, in id order, a chunk at a time.
inline constexpr const char* kSelectKeysAndPathsAfter =
    "SELECT id, path_key, path FROM track_paths WHERE id>?1 ORDER BY id LIMIT ?2;";
// Has the same columns as kSelectKeysAndPathsAfter, so one row reader serves both.
inline constexpr const char* kSelectKeyAndPathById =
    "SELECT id, path_key, path FROM track_paths WHERE id=?1;";
// Number and dimension text change in one statement, so a browse by rating cannot disagree with
// the stored rating.
inline constexpr const char* kUpdateRating =
    "UPDATE tracks SET rating=?1, dim_rating=?2 WHERE directory_id=(SELECT id FROM directories "
    "WHERE path_key=ml_dir(?3)) AND filename_key=ml_name(?3);";
// Writes the bound value as it is, whereas kUpsertTrack keeps the stored length when the new one
// is negative.
inline constexpr const char* kUpdateDuration =
    "UPDATE tracks SET duration_sec=?1 WHERE directory_id=(SELECT id FROM directories WHERE "
    "path_key=ml_dir(?2)) AND filename_key=ml_name(?2);";
// The trigger tracks_delete_artists removes the artist links. The directory row stays, even when
// empty, until kDeleteOrphanDirectories runs.
inline constexpr const char* kDeleteTrack =
    "DELETE FROM tracks WHERE directory_id=(SELECT id FROM directories WHERE path_key=ml_dir(?1)) "
    "AND filename_key=ml_name(?1);";
// ?1 is the path's own key, for the case that it is a file; ?2 is a LIKE pattern over directory
// keys, for the case that it is a folder. A %, _ or backslash in the name needs a backslash before
// it: "/m/50%" gives "/m/50\%/%", which also matches the folder's own key "/m/50%/", since the
// last % may stand for nothing.
inline constexpr const char* kSelectTreeKeys =
    "SELECT path_key,IFNULL(user_added,0) FROM track_paths WHERE (directory_id=(SELECT id FROM "
    "directories WHERE path_key=ml_dir(?1)) AND filename_key=ml_name(?1)) OR directory_id IN "
    "(SELECT id FROM directories WHERE path_key LIKE ?2 ESCAPE '\\');";
// Takes the same two values as kSelectTreeKeys and has the same condition. Tracks the user added
// go too, so a caller that wants to spare them has to look at user_added first.
inline constexpr const char* kDeleteTreeTracks =
    "DELETE FROM tracks WHERE (directory_id=(SELECT id FROM directories WHERE path_key=ml_dir(?1)) "
    "AND filename_key=ml_name(?1)) OR directory_id IN (SELECT id FROM directories WHERE path_key "
    "LIKE ?2 ESCAPE '\\');";
// The counterpart for skipped files, which live in a table of their own and would outlast the
// tracks.
inline constexpr const char* kDeleteTreeSkipped =
    "DELETE FROM skipped_audio WHERE (directory_id=(SELECT id FROM directories WHERE "
    "path_key=ml_dir(?1)) AND filename_key=ml_name(?1)) OR directory_id IN (SELECT id FROM "
    "directories WHERE path_key LIKE ?2 ESCAPE '\\');";
// Leaves tracks the user added and the two kinds of location no scan produces. The prefixes repeat
// those in IsScannedKey and have to change together with them.
inline constexpr const char* kDeleteScannedTracks =
    "DELETE FROM tracks WHERE directory_id IN (SELECT id FROM directories WHERE path_key NOT LIKE "
    "'cd-disc://%' AND path_key NOT LIKE 'zip-audio://%') AND IFNULL(user_added,0)=0;";
// Sweeps links whose track is gone. NOT IN is exact here because tracks.id, an INTEGER PRIMARY
// KEY, is never NULL.
inline constexpr const char* kDeleteOrphanArtists =
    "DELETE FROM track_artists WHERE track_id NOT IN (SELECT id FROM tracks);";
// Both tables are asked, since a directory may hold nothing but skipped files.
inline constexpr const char* kDeleteOrphanDirectories =
    "DELETE FROM directories WHERE NOT EXISTS (SELECT 1 FROM tracks WHERE "
    "directory_id=directories.id) AND NOT EXISTS (SELECT 1 FROM skipped_audio WHERE "
    "directory_id=directories.id);";
inline constexpr const char* kCountTracks = "SELECT COUNT(*) FROM tracks;";
// The delete trigger runs for each row, so track_artists is emptied of these tracks as well;
// directories and skipped files stay.
inline constexpr const char* kDeleteAllTracks = "DELETE FROM tracks;";

// Skipped files.
inline constexpr const char* kSelectSkippedWithTimes = "SELECT path_key, mtime FROM skipped_paths;";
inline constexpr const char* kSelectSkippedKeys = "SELECT path_key FROM skipped_paths;";
// ?1 is the whole path key, ?2 the time, ?3 the directory's id and ?4 the reason. kSchema creates
// the table without a reason column, so this cannot be prepared until kAddSkippedReason has run.
inline constexpr const char* kUpsertSkipped =
    "INSERT INTO skipped_audio(directory_id, filename_key, mtime, reason) VALUES(?3, ml_name(?1), "
    "?2, ?4) ON CONFLICT(directory_id, filename_key) DO UPDATE SET mtime=excluded.mtime, "
    "reason=excluded.reason;";
// The view selects s.*, so it shows the reason column once the table has it.
inline constexpr const char* kSelectSkippedReasons = "SELECT path_key, reason FROM skipped_paths;";
// Why each file was skipped (a SkipReason), added to files made before reasons were kept; a row
// stored without one reads 0.
inline constexpr const char* kProbeSkippedReason = "SELECT reason FROM skipped_audio LIMIT 0;";
// Run only when kProbeSkippedReason fails to prepare: ADD COLUMN has no IF NOT EXISTS and fails on
// a column that is already there. SQLite accepts a NOT NULL column on an existing table only with
// a default that is not NULL.
inline constexpr const char* kAddSkippedReason =
    "ALTER TABLE skipped_audio ADD COLUMN reason INTEGER NOT NULL DEFAULT 0;";
inline constexpr const char* kDeleteSkipped =
    "DELETE FROM skipped_audio WHERE directory_id=(SELECT id FROM directories WHERE "
    "path_key=ml_dir(?1)) AND filename_key=ml_name(?1);";
inline constexpr const char* kDeleteAllSkipped = "DELETE FROM skipped_audio;";

// Folders.
inline constexpr const char* kDeleteAllFolders = "DELETE FROM folders;";
// The list is replaced by kDeleteAllFolders and one insert per folder, in list order, so that the
// row ids keep that order. path is the primary key, so a path given twice fails; without a shared
// transaction that would leave a shortened list.
inline constexpr const char* kInsertFolder = "INSERT INTO folders(path, recursive) VALUES(?1, ?2);";
// Reads the folder list back in the order it was written.
inline constexpr const char* kSelectFolders = "SELECT path, recursive FROM folders ORDER BY rowid;";

}  // namespace libsql
