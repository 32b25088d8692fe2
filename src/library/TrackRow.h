#pragma once
// Decoding a row of the library's track row order ("path, mtime, title, artist, album_artist,
// album, genre, year, rating, tags_ready, user_added, comment, lyrics, track_no, session_tags,
// bitrate_kbps, duration_sec") into a record. Statements that select only the first columns of
// that order are read as far as they go.

#include "lib/sqlite/Statement.h"
#include "library/MediaLibrary.h"

// False when the path column is empty.
bool ReadTrackRow(const zsqlite::Statement& row, MediaLibrary::TrackRecord& out);
