#pragma once
// The key maps of FLAC Vorbis comments and FFmpeg metadata onto the fields of a TrackTags, and the
// one rule that applies a value to its field.

#include <string_view>

#include "metadata/TrackTags.h"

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
  Rating
};

// TITLE, ARTIST, ALBUM, ALBUMARTIST, DATE, YEAR, GENRE, COMMENT, DESCRIPTION, LYRICS,
// UNSYNCED LYRICS, TRACKNUMBER, TRACK, RATING, FMPS_RATING (any case).
TagField VorbisCommentField(std::string_view key);
// title, artist, album, album_artist, date, year, genre, comment, description, lyrics,
// unsynced lyrics, track, rating, fmps_rating, fmps_rating_amarok_score (any case).
TagField FFmpegMetadataField(std::string_view key);

// Texts take the value (the last one wins; an empty value empties the field); lyrics only when
// wanted and while still empty; the track number as atoi reads it; the rating only while none was
// found, by StarsFromRatingText.
void ApplyTagValue(TrackTags& out, TagField field, std::string_view utf8Value, bool withLyrics,
                   bool allowByteScale);
