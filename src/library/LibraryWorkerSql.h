#pragma once
// Statements of the worker's tasks over the library schema. Parameters are always bound.

namespace libsql {

// What a scan needs of a stored track to tell whether its tags must be read again. The album is
// given only while it is kept out of its category (a row stored when an album named like its
// folder was not taken as one): once read again under today's rule, it is not read for that again.
inline constexpr const char* kSelectStoredState =
    "SELECT mtime, rating, IFNULL(tags_ready, 0), IFNULL(session_tags, 0), "
    "IFNULL(bitrate_kbps, 0), CASE WHEN IFNULL(dim_album, '')='' THEN album END, "
    "IFNULL(user_added, 0) FROM track_paths WHERE "
    "directory_id=(SELECT id FROM directories WHERE path_key=ml_dir(?1)) AND "
    "filename_key=ml_name(?1) LIMIT 1;";
// The same of every track of one directory (?1: the directory part of a path key), by file name.
inline constexpr const char* kSelectDirectoryStates =
    "SELECT filename_key, mtime, rating, IFNULL(tags_ready, 0), IFNULL(session_tags, 0), "
    "IFNULL(bitrate_kbps, 0), CASE WHEN IFNULL(dim_album, '')='' THEN album END, "
    "IFNULL(user_added, 0) FROM tracks WHERE "
    "directory_id=(SELECT id FROM directories WHERE path_key=?1);";
inline constexpr const char* kSelectSkippedFile =
    "SELECT 1 FROM skipped_paths WHERE directory_id=(SELECT id FROM directories WHERE "
    "path_key=ml_dir(?1)) AND filename_key=ml_name(?1) LIMIT 1;";
inline constexpr const char* kSelectAllKeysUserAdded =
    "SELECT path_key, IFNULL(user_added,0), id FROM track_paths;";
// Whether any track or skipped row lies below a folder (?1, ?2: the range FolderKeyRange gives).
inline constexpr const char* kSelectRowsBelow =
    "SELECT EXISTS(SELECT 1 FROM tracks WHERE directory_id IN (SELECT id FROM directories WHERE "
    "path_key>=?1 AND path_key<?2)) OR EXISTS(SELECT 1 FROM skipped_audio WHERE directory_id IN "
    "(SELECT id FROM directories WHERE path_key>=?1 AND path_key<?2));";

}  // namespace libsql
