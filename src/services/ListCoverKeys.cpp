#include "services/ListCoverKeys.h"

#include "lib/text/Utf.h"
#include "metadata/ArtistList.h"
#include "services/CoverDiskCache.h"
#include "services/CoverIdentity.h"

namespace {

constexpr int kDefaultListSize = 256;

std::string ArtistKey(const std::u16string& primary) {
  return primary.empty() ? std::string() : "a2:" + CoverCacheKey(WideToUtf8(primary));
}

std::string AlbumKey(const std::u16string& primary, const std::u16string& album) {
  if (album.empty()) return {};
  return "al2:" + CoverCacheKey(WideToUtf8(primary) + "\n" + WideToUtf8(album));
}

std::string FolderKey(const std::u16string& samplePath) {
  if (samplePath.empty()) return {};
  return "f:" + CoverCacheKey(WideToUtf8(CoverEvidenceFolder(samplePath)));
}

}  // namespace

std::string ListCoverSubjectKey(const ListCoverQuery& query) {
  const std::u16string primary = PrimaryArtistName(query.artist);
  switch (static_cast<ListCoverKind>(query.kind)) {
    case ListCoverKind::Artist:
      return ArtistKey(primary);
    case ListCoverKind::Album:
      return AlbumKey(primary, query.album);
    case ListCoverKind::Folder:
      return FolderKey(query.samplePath);
    default:
      if (!query.album.empty()) return AlbumKey(primary, query.album);
      if (!primary.empty()) return ArtistKey(primary);
      return FolderKey(query.samplePath);
  }
}

std::string ListCoverCacheKey(const std::string& key, int size) {
  if (key.empty()) return {};
  return key + "#L" + std::to_string(size < 1 ? kDefaultListSize : size);
}
