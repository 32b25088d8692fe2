/*
 * Turns a track's location and tags into the texts stored and shown per browse dimension. A path
 * is first reduced to an extension, the extension to a file type through a table, and the type,
 * with the bit rate where needed, to a bit-rate class. Year texts go through one parser, which the
 * decade builds on. Empty text or 0 means that the track has no value there.
 */
#include "library/LibraryDimensions.h"

#include <array>
#include <string_view>

#include "library/LibraryPaths.h"
#include "media/CdLocations.h"
#include "media/LocationText.h"
#include "media/NetworkLocations.h"
#include "media/ZipAudio.h"
#include "metadata/LocationTitles.h"
#include "platform/fs/FileSystem.h"

namespace {

struct FileTypeRow {
  std::u16string_view extension;
  std::u16string_view type;
};

constexpr std::u16string_view kCdExtension = u".cdda";
constexpr std::u16string_view kOtherType = u"other";

// Matched exactly, so extensions must arrive in lower case with their dot. Several extensions
// share a type: ".opus" and ".spx" both count as "ogg".
constexpr std::array<FileTypeRow, 24> kFileTypes = {{
    {u".mp3", u"mp3"},  {u".mp2", u"mp3"},   {u".mp1", u"mp3"},  {u".flac", u"flac"},
    {u".wav", u"wav"},  {u".w64", u"wav"},   {u".rf64", u"wav"}, {u".ape", u"ape"},
    {u".dsf", u"dsd"},  {u".dff", u"dsd"},   {u".m4a", u"aac"},  {u".m4b", u"aac"},
    {u".mp4", u"aac"},  {u".aac", u"aac"},   {u".ogg", u"ogg"},  {u".oga", u"ogg"},
    {u".opus", u"ogg"}, {u".spx", u"ogg"},   {u".wma", u"wma"},  {u".aiff", u"aiff"},
    {u".aif", u"aiff"}, {u".aifc", u"aiff"}, {u".wv", u"wv"},    {u".cdda", u"cdda"},
}};

constexpr std::u16string_view kDsdType = u"dsd";
constexpr std::array<std::u16string_view, 6> kLosslessTypes = {u"flac", u"wav", u"ape",
                                                               u"aiff", u"wv",  u"cdda"};
// Together with "dsd" and the lossless types this covers each type that FileTypeOfExtension can
// return. A new type belongs in one of these lists, or its bit-rate need is reported wrongly.
constexpr std::array<std::u16string_view, 6> kTypesNeedingBitrate = {u"mp3", u"aac",   u"ogg",
                                                                     u"wma", u"other", u""};

// Bit-rate classes from the highest floor down; below the last floor the class is "below", at 0
// or less there is none.
struct BitrateFloor {
  int32_t kbps;
  std::u16string_view bucket;
};
constexpr std::array<BitrateFloor, 5> kBitrateFloors = {
    {{320, u"320"}, {256, u"256"}, {192, u"192"}, {128, u"128"}, {1, u"below"}}};

constexpr int32_t kYearDigits = 4;
constexpr int32_t kFirstYear = 1000;
constexpr int32_t kLastYear = 9999;
constexpr std::u16string_view kRatingSuffix = u" ★";

bool IsAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

}  // namespace

std::u16string TrimSpace(std::u16string_view text) {
  std::u16string out(text);
  TrimWhitespaceInPlace(out);
  return out;
}

std::u16string FileTypeOfPath(std::u16string_view path) {
  std::u16string extension;
  // CD and archive locations are tested before the general case, because their type does not come
  // from the location's plain path extension.
  if (CdRom::IsCdAudioUrl(path) || CdRom::IsCdDiscUrl(path)) {
    extension = kCdExtension;
  } else if (ZipAudio::IsZipAudioUrl(path)) {
    extension = ZipAudio::EntryExtension(path);
  } else {
    extension = MediaSource::ToLowerText(MediaSource::PathExtension(path));
  }
  return FileTypeOfExtension(extension);
}

std::u16string FileTypeOfExtension(std::u16string_view extension) {
  if (extension.empty()) return {};
  for (const FileTypeRow& row : kFileTypes)
    if (row.extension == extension) return std::u16string(row.type);
  return std::u16string(kOtherType);
}

std::u16string BitrateBucketOf(std::u16string_view path, const TrackTags& tags) {
  return BitrateBucketOfType(FileTypeOfPath(path), tags);
}

std::u16string BitrateBucketOfType(std::u16string_view type, const TrackTags& tags) {
  // The type decides first, so a FLAC file with a bit rate of 900 is "lossless" and not "320".
  if (type == kDsdType) return std::u16string(kDsdType);
  for (std::u16string_view lossless : kLosslessTypes)
    if (type == lossless) return u"lossless";
  // The first floor reached wins, hence the descending order: 300 misses 320 and gives "256", 100
  // falls through to "below", and 0 misses even the floor of 1.
  for (const BitrateFloor& floor : kBitrateFloors)
    if (tags.bitRate >= floor.kbps) return std::u16string(floor.bucket);
  return {};
}

bool FileTypeNeedsBitrate(std::u16string_view fileType) {
  for (std::u16string_view t : kTypesNeedingBitrate)
    if (fileType == t) return true;
  return false;
}

int32_t YearOfText(std::u16string_view yearText) {
  const std::u16string text = TrimSpace(yearText);
  size_t i = 0;
  while (i < text.size() && !IsAsciiDigit(text[i])) ++i;
  int32_t value = 0;
  int32_t digits = 0;
  // Stops after four digits, so longer digit runs are cut and value cannot overflow.
  for (; i < text.size() && digits < kYearDigits && IsAsciiDigit(text[i]); ++i, ++digits)
    value = value * 10 + (text[i] - u'0');
  // Only the first run of digits counts: in "05/2004" it ends after two, and the later year is not
  // tried. "0999" has four digits but the value 999, which is below the range.
  if (digits != kYearDigits || value < kFirstYear || value > kLastYear) return 0;
  return value;
}

std::u16string DecadeOfYearText(std::u16string_view yearText) {
  const int32_t year = YearOfText(yearText);
  if (year == 0) return {};
  // 1987 - 7 gives 1980, then "1980s". The text is pure ASCII, so widening it char by char is
  // exact.
  const std::string decade = std::to_string(year - year % 10) + "s";
  return std::u16string(decade.begin(), decade.end());
}

std::u16string AlbumDimensionValue(std::u16string_view album) {
  return TrimWhitespace(TrimSpace(album));
}

std::u16string RatingDimensionValue(int32_t rating) {
  if (rating < 1 || rating > 5) return {};
  // Adding to u'0' works for a single digit only, which the range check ensures: 4 gives "4".
  return std::u16string(1, static_cast<char16_t>(u'0' + rating));
}

std::u16string DimensionValueKey(int32_t dimension, std::u16string_view value) {
  // Folder values need the path rules so that they equal the keys made from paths elsewhere.
  return dimension == kDimFolder ? PathKey(value) : LibraryTextKey(value);
}

std::u16string CategoryDisplayFallback(int32_t dimension, std::u16string_view key) {
  if (key.empty()) return {};
  if (dimension == kDimFolder) {
    std::u16string last = zfs::LastComponent(key);
    // When the key has no last component to show, the whole key is used, so a non-empty key never
    // gets a blank name.
    return last.empty() ? std::u16string(key) : last;
  }
  if (dimension == kDimRating) return std::u16string(key) + std::u16string(kRatingSuffix);
  return std::u16string(key);
}
