// The values of a track in the browse dimensions that need its whole record or the artist
// catalogue: artist names and keys, provisional tags, and the names shown for category values.
#include <string>
#include <vector>

#include "foundation/Localization.h"
#include "library/LibraryDimensions.h"
#include "library/LibraryPaths.h"
#include "library/MediaLibrary.h"
#include "media/LocationText.h"
#include "metadata/ArtistCatalog.h"
#include "metadata/ArtistList.h"
#include "metadata/DisplayTitle.h"
#include "metadata/LocationTitles.h"
#include "metadata/TagTextRepair.h"
#include "metadata/TrackArtists.h"
#include "platform/fs/FileSystem.h"

namespace {

using MediaSource::EqualsNoCase;

// CleanTitleFromFileStem of a file title, computed at most once.
class CleanTitle {
 public:
  explicit CleanTitle(std::u16string_view fileTitle) : fileTitle_(fileTitle) {}
  const std::u16string& Get() {
    if (!done_) {
      clean_ = CleanTitleFromFileStem(fileTitle_);
      done_ = true;
    }
    return clean_;
  }

 private:
  std::u16string_view fileTitle_;
  std::u16string clean_;
  bool done_ = false;
};

// An artist field that only repeats a title which the file name also carries counts as empty.
void DropTitleEcho(std::u16string& field, const std::u16string& title, CleanTitle& clean) {
  if (field.empty() || title.empty() || !EqualsNoCase(field, title)) return;
  const std::u16string& c = clean.Get();
  if (!c.empty() && EqualsNoCase(c, field)) field.clear();
}

}  // namespace

std::u16string MediaLibrary::DimensionValue(int32_t dimension, std::u16string_view path,
                                            const TrackTags& tags) {
  switch (dimension) {
    case kDimArtist: {
      std::vector<std::u16string> keys = TrackArtistKeys(path, tags);
      return keys.empty() ? std::u16string() : std::move(keys.front());
    }
    case kDimGenre:
      return TrimSpace(SharedTextView(tags.genre));
    case kDimDecade:
      return DecadeOfYearText(SharedTextView(tags.year));
    case kDimAlbum:
      return AlbumDimensionValue(SharedTextView(tags.album));
    case kDimYear: {
      const int32_t year = YearOfText(SharedTextView(tags.year));
      if (year == 0) return {};
      const std::string digits = std::to_string(year);
      return std::u16string(digits.begin(), digits.end());
    }
    case kDimFolder:
      return zfs::ParentPath(path);
    case kDimRating:
      return RatingDimensionValue(tags.rating);
    case kDimFileType:
      return FileTypeOfPath(path);
    case kDimBitrate:
      return BitrateBucketOf(path, tags);
    default:
      return {};
  }
}

std::u16string MediaLibrary::DimensionKey(int32_t dimension, const TrackRecord& record) {
  // The type the file's bytes showed stands before the one its name says.
  if (!record.fileType.empty() && dimension == kDimFileType)
    return DimensionValueKey(dimension, record.fileType);
  if (!record.fileType.empty() && dimension == kDimBitrate)
    return DimensionValueKey(dimension, BitrateBucketOfType(record.fileType, record.tags));
  return DimensionValueKey(dimension, DimensionValue(dimension, record.path, record.tags));
}

std::vector<std::u16string> MediaLibrary::TrackArtistNames(std::u16string_view path,
                                                           const TrackTags& tags) {
  TrackTags repaired = tags;
  repaired.RepairMojibake();
  const std::u16string title = TrimSpace(SharedTextView(repaired.title));
  std::u16string artist = TrimSpace(SharedTextView(repaired.artist));
  std::u16string albumArtist = TrimSpace(SharedTextView(repaired.albumArtist));
  const std::u16string album = TrimSpace(SharedTextView(repaired.album));
  if (LooksLikeMojibake(artist)) artist.clear();
  if (LooksLikeMojibake(albumArtist)) albumArtist.clear();
  const std::u16string fileTitle = TrackTitleFromPath(path);
  CleanTitle clean(fileTitle);
  DropTitleEcho(artist, title, clean);
  DropTitleEcho(albumArtist, title, clean);

  const ArtistCatalog& catalog = ArtistCatalog::Instance();
  std::vector<std::u16string> names;
  for (const std::u16string& candidate :
       ResolveTrackArtists(artist, albumArtist, fileTitle, album, path)) {
    std::u16string name = TrimSpace(candidate);
    if (name.empty() || LooksLikeMojibake(name) || IsPlaceholderArtist(name)) continue;
    const bool matchesField = (!artist.empty() && EqualsNoCase(name, artist)) ||
                              (!albumArtist.empty() && EqualsNoCase(name, albumArtist));
    if (catalog.IsWeakName(name)) {
      const std::u16string folderName = TrimSpace(zfs::LastComponent(zfs::ParentPath(path)));
      std::u16string full = catalog.ExpandWeakName(name, folderName, album);
      if (full.empty()) full = catalog.ExpandWeakName(name, fileTitle, album);
      // A short name split out of a credit or a file name is dropped unless it abbreviates a
      // known artist; one that is the whole artist tag is the artist ("Ar").
      if (full.empty() && !matchesField) continue;
      if (!full.empty()) name = std::move(full);
    }
    if (!title.empty() && EqualsNoCase(name, title)) {
      const std::u16string& c = clean.Get();
      const bool cleanDiffers = !c.empty() && !EqualsNoCase(c, name);
      if (!cleanDiffers && !matchesField) continue;
    }
    names.push_back(std::move(name));
  }
  return names;
}

namespace {

// Artist names lower-cased, without repeats, in credit order.
std::vector<std::u16string> ArtistKeysOf(const std::vector<std::u16string>& names) {
  std::vector<std::u16string> keys;
  for (const std::u16string& name : names) {
    std::u16string key = LibraryTextKey(name);
    bool seen = false;
    for (const std::u16string& k : keys) seen = seen || k == key;
    if (!seen) keys.push_back(std::move(key));
  }
  return keys;
}

// Fills the provisional tags; true when the artist fields were left as they were, so that the
// names found are those of the filled tags.
bool FillMissingTagsWithNames(MediaLibrary::TrackRecord& record,
                              std::vector<std::u16string>& names) {
  TrackTags& tags = record.tags;
  if (TrimSpace(SharedTextView(tags.title)).empty()) {
    // The cleaned file title, else the file title itself.
    const std::u16string fileTitle = TrackTitleFromPath(record.path);
    std::u16string title = CleanTitleFromFileStem(fileTitle);
    if (title.empty()) title = fileTitle;
    if (!title.empty()) AssignSharedText(tags.title, std::move(title));
  }
  names = MediaLibrary::TrackArtistNames(record.path, tags);
  if (names.empty()) return true;
  bool unchanged = true;
  if (TrimSpace(SharedTextView(tags.artist)).empty()) {
    AssignSharedText(tags.artist, std::u16string(names.front()));
    unchanged = false;
  }
  if (TrimSpace(SharedTextView(tags.albumArtist)).empty() && names.size() >= 2) {
    AssignSharedText(tags.albumArtist, JoinArtists(names));
    unchanged = false;
  }
  return unchanged;
}

}  // namespace

std::vector<std::u16string> MediaLibrary::TrackArtistKeys(std::u16string_view path,
                                                          const TrackTags& tags) {
  return ArtistKeysOf(TrackArtistNames(path, tags));
}

void MediaLibrary::FillMissingTags(TrackRecord& record) {
  if (record.tagsReady) return;
  std::vector<std::u16string> names;
  FillMissingTagsWithNames(record, names);
}

void MediaLibrary::FillMissingTags(TrackRecord& record, std::vector<std::u16string>& artistKeys) {
  // A stub's artists are looked for once when the fill left its artist fields alone: the
  // catalogue matching behind them is the costly part of writing a stub.
  std::vector<std::u16string> names;
  if (!record.tagsReady && FillMissingTagsWithNames(record, names))
    artistKeys = ArtistKeysOf(names);
  else
    artistKeys = TrackArtistKeys(record.path, record.tags);
}

std::u16string MediaLibrary::LocalizedClassName(int32_t dimension, std::u16string_view key) {
  if (key.empty() || (dimension != kDimFileType && dimension != kDimBitrate)) return {};
  std::string name = dimension == kDimFileType ? "library.filetype." : "library.bitrate.";
  // The class keys are ASCII words.
  for (char16_t c : key)
    if (c < 128) name.push_back(static_cast<char>(c));
  return Localize(name.c_str());
}

std::u16string MediaLibrary::CategoryDisplayName(int32_t dimension, std::u16string_view key,
                                                 std::u16string_view samplePath,
                                                 const TrackTags& sampleTags) {
  if (key.empty()) return {};
  switch (dimension) {
    case kDimFolder: {
      std::u16string name = zfs::LastComponent(zfs::ParentPath(samplePath));
      return name.empty() ? CategoryDisplayFallback(dimension, key) : name;
    }
    case kDimGenre: {
      TrackTags repaired = sampleTags;
      repaired.RepairMojibake();
      std::u16string genre = TrimSpace(SharedTextView(repaired.genre));
      return genre.empty() ? std::u16string(key) : genre;
    }
    case kDimAlbum: {
      TrackTags repaired = sampleTags;
      repaired.RepairMojibake();
      std::u16string album = AlbumDimensionValue(SharedTextView(repaired.album));
      return album.empty() ? std::u16string(key) : album;
    }
    case kDimArtist: {
      const std::u16string title = TrimSpace(SharedTextView(sampleTags.title));
      const std::u16string clean = CleanTitleFromFileStem(TrackTitleFromPath(samplePath));
      for (std::u16string& name : TrackArtistNames(samplePath, sampleTags)) {
        if (LibraryTextKey(name) != key) continue;
        if (title.empty() || !EqualsNoCase(name, title) ||
            (!clean.empty() && !EqualsNoCase(clean, name)))
          return std::move(name);
        return std::u16string(key);
      }
      return std::u16string(key);
    }
    default:
      return CategoryDisplayFallback(dimension, key);
  }
}
