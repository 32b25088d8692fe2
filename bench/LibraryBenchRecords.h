#pragma once
// Deterministic library records for the benchmarks: album folders of 20 tracks by 1,500 artists
// (every seventh album with a guest), MP3 and FLAC or MP3 alone, years over six decades.

#include <string>

#include "lib/text/Utf.h"
#include "library/MediaLibrary.h"

namespace bench {

struct LibraryShape {
  bool oneFormat = false;  // every track an MP3 of 320 kbit/s
  size_t genres = 0;       // > 0: genre "Genre k" with k = index % genres, else six real genres
};

inline constexpr size_t kTracksPerFolder = 20;

inline MediaLibrary::TrackRecord LibraryRecord(size_t i, const LibraryShape& shape = {}) {
  static const char* kGenres[] = {"Rock", "Jazz", "Pop", "Classical", "流行", "Electronic"};
  const size_t album = i / kTracksPerFolder;
  const std::string artist = "Artist " + std::to_string(album % 1500);
  const bool flac = !shape.oneFormat && album % 3 == 0;
  MediaLibrary::TrackRecord r;
  r.path = Utf8ToWide("/home/user/Music/" + artist + "/Album " + std::to_string(album) + "/" +
                      std::to_string(i % kTracksPerFolder + 1) + " - Song " + std::to_string(i) +
                      (flac ? ".flac" : ".mp3"));
  r.mtime = 133'000'000'000'000'000LL + static_cast<int64_t>(i);
  AssignSharedText(r.tags.title, Utf8ToWide("Song " + std::to_string(i)));
  AssignSharedText(
      r.tags.artist,
      Utf8ToWide(album % 7 == 0 ? artist + " feat. Guest " + std::to_string(album % 40) : artist));
  AssignSharedText(r.tags.album, Utf8ToWide("Album " + std::to_string(album)));
  AssignSharedText(r.tags.year, Utf8ToWide(std::to_string(1960 + album % 60)));
  AssignSharedText(r.tags.genre,
                   Utf8ToWide(shape.genres > 0 ? "Genre " + std::to_string(i % shape.genres)
                                               : std::string(kGenres[album % 6])));
  r.tags.trackNumber = static_cast<int32_t>(i % kTracksPerFolder + 1);
  r.tags.bitRate = flac ? 900 : 320;
  r.duration = 200.0 + static_cast<double>(i % 100);
  r.tagsReady = true;
  return r;
}

// A flat library for the artist views: track i by "Artist i % artists", albums of
// tracksPerAlbum tracks per artist, every track an MP3 of 320 kbit/s.
inline MediaLibrary::TrackRecord ArtistViewRecord(size_t i, size_t artists, size_t tracksPerAlbum) {
  const size_t artist = i % artists;
  const size_t album = i / (artists * tracksPerAlbum);
  MediaLibrary::TrackRecord r;
  r.path = Utf8ToWide("/home/user/Music/Artist " + std::to_string(artist) + "/Album " +
                      std::to_string(album) + "/" + std::to_string(i) + ".mp3");
  r.mtime = 133'000'000'000'000'000LL + static_cast<int64_t>(i);
  AssignSharedText(r.tags.title, Utf8ToWide("Song " + std::to_string(i)));
  AssignSharedText(r.tags.artist, Utf8ToWide("Artist " + std::to_string(artist)));
  AssignSharedText(r.tags.album, Utf8ToWide("Album " + std::to_string(album)));
  r.tags.bitRate = 320;
  r.duration = 200.0;
  r.tagsReady = true;
  return r;
}

}  // namespace bench
