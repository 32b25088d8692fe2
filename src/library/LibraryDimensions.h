#pragma once
// The values a track has in the library's browse dimensions, computed from its location and tags:
// file-type and bit-rate classes, decade and year of a year text, and the names shown for values
// when no sample track helps. Pure; any thread, no library lock. (The rules that need the whole
// record or the artist catalogue are MediaLibrary's static members.)

#include <cstdint>
#include <string>
#include <string_view>

#include "media/TrackTags.h"

// The browse dimensions, numbered as the browse queries number them.
enum LibraryDimension : int32_t {
  kDimArtist = 0,
  kDimGenre = 1,
  kDimDecade = 2,
  kDimAlbum = 3,
  kDimYear = 4,
  kDimFolder = 5,
  kDimRating = 6,
  kDimFileType = 7,
  kDimBitrate = 8,
};

// The key of a dimension value: a folder's path key, else the lower-cased text.
std::u16string DimensionValueKey(int32_t dimension, std::u16string_view value);

// The text without leading and trailing white space (iswspace).
std::u16string TrimSpace(std::u16string_view text);

// "mp3", "flac", "wav", "ape", "dsd", "aac", "ogg", "wma", "aiff", "wv", "cdda" (CD tracks),
// "other" for any other extension, empty for none.
std::u16string FileTypeOfPath(std::u16string_view path);
// The same for an extension (lower case, with its dot).
std::u16string FileTypeOfExtension(std::u16string_view extension);
// "dsd", "lossless", or by the tags' bit rate "320", "256", "192", "128", "below"; empty when
// the bit rate is unknown.
std::u16string BitrateBucketOf(std::u16string_view path, const TrackTags& tags);
// The same for a file type.
std::u16string BitrateBucketOfType(std::u16string_view fileType, const TrackTags& tags);
// True for the file types whose bit-rate class needs a bit rate: "mp3", "aac", "ogg", "wma",
// "other" and the empty type.
bool FileTypeNeedsBitrate(std::u16string_view fileType);

// The four-digit year (1000 to 9999) that a year text starts with once white space and leading
// non-digits are skipped; 0 when there is none. " 1987 " and "19870" give 1987, "05/2004" none.
int32_t YearOfText(std::u16string_view yearText);
// "1980s" style decade of the year text, empty when it has no year.
std::u16string DecadeOfYearText(std::u16string_view yearText);

// The album value: the trimmed album. The library's albums are the files' own tags, so one named
// like its folder ("Artist/Album/") is the album.
std::u16string AlbumDimensionValue(std::u16string_view album);
// "1" to "5", empty for any other rating.
std::u16string RatingDimensionValue(int32_t rating);

// The name shown for a category value without a sample track: the last component of a folder
// key, "5 ★" for a rating, the key itself otherwise; empty for an empty key.
std::u16string CategoryDisplayFallback(int32_t dimension, std::u16string_view key);
