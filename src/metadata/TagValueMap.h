#pragma once
// The key maps of FLAC Vorbis comments and FFmpeg metadata onto the fields of a TrackTags, and the
// one rule that applies a value to its field.

#include <string_view>

#include "media/TrackTags.h"

enum class TagField {
  None,
  Title,
  Artist,
  Album,
  AlbumArtist,
  Year,
  Genre,
  Comment,
  Lyrics,
  Track,
  Rating,
  FmpsRating  // a fraction 0 to 1
};

// TITLE, ARTIST, ALBUM, ALBUMARTIST, DATE, YEAR, GENRE, COMMENT, DESCRIPTION, LYRICS,
// UNSYNCED LYRICS, UNSYNCEDLYRICS, TRACKNUMBER, TRACK, RATING, FMPS_RATING (any case).
TagField VorbisCommentField(std::string_view key);
// title, artist, album, album_artist, date, year, genre, comment, description, lyrics,
// unsynced lyrics, unsyncedlyrics, track, rating, fmps_rating, fmps_rating_amarok_score (any case),
// and lyrics-LLL (an ID3 lyrics frame without a description, by its language).
TagField FFmpegMetadataField(std::string_view key);

// Where the values come from: Vorbis comments (one entry per value, several artists in several
// entries) or FFmpeg's metadata (one entry per key; ratings may be on the byte scale).
enum class TagSource { VorbisComment, FFmpeg };

// Texts take the value (the last one wins; an empty value empties the field), except that the
// artists of several Vorbis-comment entries are all kept, in order, joined as artists are
// joined; lyrics only when wanted and while still empty; the track number as atoi reads it; the
// rating only while none was found, by StarsFromRatingText (FMPS_RATING by StarsFromFraction).
void ApplyTagValue(TrackTags& out, TagField field, std::string_view utf8Value, bool withLyrics,
                   TagSource source);
