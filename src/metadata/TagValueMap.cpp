/*
 * Maps the key names of Vorbis comments and FFmpeg metadata to a TagField and writes values into
 * the matching TrackTags field. A key is looked up with the function for its source, and the
 * result goes to ApplyTagValue along with that source, which decides how artists join and how
 * ratings are read. Entries are applied one at a time onto the same record, so their order
 * matters: later texts and track numbers replace earlier ones, while lyrics and ratings keep the
 * first usable value.
 */
#include "metadata/TagValueMap.h"

#include <algorithm>
#include <array>

#include "lib/text/Utf.h"
#include "media/LocationText.h"
#include "metadata/ArtistList.h"
#include "metadata/TagNumbers.h"

namespace {

struct KeyField {
  std::string_view key;
  TagField field;
};

constexpr std::array<KeyField, 16> kVorbisKeys = {{
    {"TITLE", TagField::Title},
    {"ARTIST", TagField::Artist},
    {"ALBUM", TagField::Album},
    {"ALBUMARTIST", TagField::AlbumArtist},
    {"DATE", TagField::Year},
    {"YEAR", TagField::Year},
    {"GENRE", TagField::Genre},
    {"COMMENT", TagField::Comment},
    {"DESCRIPTION", TagField::Comment},
    {"LYRICS", TagField::Lyrics},
    {"UNSYNCED LYRICS", TagField::Lyrics},
    {"UNSYNCEDLYRICS", TagField::Lyrics},
    {"TRACKNUMBER", TagField::Track},
    {"TRACK", TagField::Track},
    {"RATING", TagField::Rating},
    {"FMPS_RATING", TagField::FmpsRating},
}};

// The Amarok score key maps to Rating, not FmpsRating, so it is read by StarsFromRatingText rather
// than as a fraction.
constexpr std::array<KeyField, 16> kFFmpegKeys = {{
    {"title", TagField::Title},
    {"artist", TagField::Artist},
    {"album", TagField::Album},
    {"album_artist", TagField::AlbumArtist},
    {"date", TagField::Year},
    {"year", TagField::Year},
    {"genre", TagField::Genre},
    {"comment", TagField::Comment},
    {"description", TagField::Comment},
    {"lyrics", TagField::Lyrics},
    {"unsynced lyrics", TagField::Lyrics},
    {"unsyncedlyrics", TagField::Lyrics},
    {"track", TagField::Track},
    {"rating", TagField::Rating},
    {"fmps_rating", TagField::FmpsRating},
    {"fmps_rating_amarok_score", TagField::Rating},
}};

template <size_t N>
TagField Lookup(const std::array<KeyField, N>& table, std::string_view key) {
  // Equal lengths turn the prefix test into a whole-key match; without that check a key such as
  // TRACKTOTAL would match TRACK.
  for (const KeyField& k : table)
    if (key.size() == k.key.size() && MediaSource::StartsWithNoCaseAscii(key, k.key))
      return k.field;
  return TagField::None;
}

}  // namespace

TagField VorbisCommentField(std::string_view key) { return Lookup(kVorbisKeys, key); }

TagField FFmpegMetadataField(std::string_view key) {
  // FFmpeg names ID3 lyrics without a description by their language: "lyrics-eng".
  constexpr std::string_view kLyricsPrefix = "lyrics-";
  constexpr size_t kLanguageBytes = 3;
  // "lyrics-eng" has 7 + 3 = 10 bytes and matches; "lyrics-en" falls through to the table and
  // gives None.
  if (key.size() == kLyricsPrefix.size() + kLanguageBytes &&
      MediaSource::StartsWithNoCaseAscii(key, kLyricsPrefix) &&
      std::all_of(key.begin() + kLyricsPrefix.size(), key.end(),
                  [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }))
    return TagField::Lyrics;
  return Lookup(kFFmpegKeys, key);
}

namespace {

// Another value of a Vorbis-comment artist key joins the ones before it.
void AddArtist(SharedText& field, std::string_view value, TagSource source) {
  std::u16string text = Utf8ToWide(value);
  // Entries "A" and "B" go to JoinArtists in that order. An FFmpeg value, a first value or an
  // empty one skips the join and is assigned as it is, so an empty entry clears the artists
  // gathered before it.
  if (source == TagSource::VorbisComment && !text.empty() && !SharedTextView(field).empty())
    text = JoinArtists({std::u16string(SharedTextView(field)), std::move(text)});
  AssignSharedText(field, std::move(text));
}

}  // namespace

void ApplyTagValue(TrackTags& out, TagField field, std::string_view value, bool withLyrics,
                   TagSource source) {
  switch (field) {
    case TagField::Title:
      return AssignSharedText(out.title, Utf8ToWide(value));
    case TagField::Artist:
      return AddArtist(out.artist, value, source);
    case TagField::Album:
      return AssignSharedText(out.album, Utf8ToWide(value));
    case TagField::AlbumArtist:
      return AddArtist(out.albumArtist, value, source);
    case TagField::Year:
      return AssignSharedText(out.year, Utf8ToWide(value));
    case TagField::Genre:
      return AssignSharedText(out.genre, Utf8ToWide(value));
    case TagField::Comment:
      out.comment = Utf8ToWide(value);
      return;
    case TagField::Lyrics:
      if (withLyrics && out.lyrics.empty()) out.lyrics = Utf8ToWide(value);
      return;
    case TagField::Track:
      out.trackNumber = LeadingDecimal(value);
      return;
    case TagField::Rating:
      // Below 1 means no rating yet, so a value that yields 0 stars leaves the field open to a
      // later rating key.
      if (out.rating < 1) out.rating = StarsFromRatingText(value, source == TagSource::FFmpeg);
      return;
    case TagField::FmpsRating:
      if (out.rating < 1) out.rating = StarsFromFraction(value);
      return;
    case TagField::None:
      return;
  }
}
