/*
 * Turns a list row's query into the names its cover is kept under. ListCoverSubjectKey reduces the
 * artist to the primary name and builds one key from artist, album or folder; ListCoverCacheKey
 * adds a size to it, and ListCoverDiskPath maps it to a folder per key. The preferred index is
 * stored in that folder, so it belongs to the subject and not to one size. An empty key means that
 * the query names no subject, and the functions that take a key answer it with an empty string, 0
 * or false.
 */
#include "services/ListCoverKeys.h"

#include <charconv>

#include <fmt/format.h>

#include "foundation/Fnv1a.h"
#include "foundation/PathText.h"
#include "lib/text/PathBytes.h"
#include "lib/text/Utf.h"
#include "metadata/ArtistList.h"
#include "platform/fs/FileSystem.h"
#include "services/CoverDiskCache.h"
#include "services/CoverIdentity.h"

namespace {

std::string ArtistKey(const std::u16string& primary) {
  return primary.empty() ? std::string() : "a2:" + CoverCacheKey(WideToUtf8(primary));
}

std::string AlbumKey(const std::u16string& primary, const std::u16string& album) {
  if (album.empty()) return {};
  // The newline keeps the two parts apart: artist "ab" with album "c" gives another text than
  // artist "a" with album "bc".
  return "al2:" + CoverCacheKey(WideToUtf8(primary) + "\n" + WideToUtf8(album));
}

// A folder is named by its path as it is (the one path rule): two folders whose names differ in
// letter case or blanks are two subjects. A path the cache key's folding leaves alone keeps the
// key it had.
std::string FolderKey(const std::u16string& samplePath) {
  if (samplePath.empty()) return {};
  const std::string folder = PathToBytes(PathKey(CoverEvidenceFolder(samplePath)));
  return fmt::format("f:{:016x}", Fnv1a64(folder));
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
      // Auto and unknown kinds take the first subject the query can name: album, then artist, then
      // folder. The explicit kinds above do not fall back, so an Album query without an album gets
      // an empty key even when it has an artist.
      if (!query.album.empty()) return AlbumKey(primary, query.album);
      if (!primary.empty()) return ArtistKey(primary);
      return FolderKey(query.samplePath);
  }
}

std::string ListCoverCacheKey(const std::string& key, int size) {
  if (key.empty()) return {};
  return key + "#L" + std::to_string(NormalizeListCoverSize(size));
}

ListCoverQuery PrimaryListCoverQuery(const ListCoverQuery& query) {
  ListCoverQuery copy = query;
  copy.artist = PrimaryArtistName(query.artist);
  return copy;
}

std::u16string ListCoverDiskPath(const std::string& key) {
  if (key.empty()) return {};
  const std::u16string dir = CoverCacheDir();
  if (dir.empty()) return {};
  return zfs::JoinPath(zfs::JoinPath(zfs::JoinPath(dir, u"list"), Utf8ToWide(CoverCacheKey(key))),
                       u"0.img");
}

int ReadListPreferredIndex(const std::string& key) {
  const std::u16string path = ListCoverDiskPath(key);
  if (path.empty()) return 0;
  std::string text;
  if (!zfs::ReadWholeFile(zfs::JoinPath(zfs::ParentPath(path), u"preferred"), &text)) return 0;
  int value = 0;
  // from_chars does not skip leading blanks, so the loop does. Parsing stops at the newline that
  // WriteListPreferredIndex appends.
  const char* begin = text.data();
  while (begin < text.data() + text.size() && (*begin == ' ' || *begin == '\t')) ++begin;
  const auto [end, ec] = std::from_chars(begin, text.data() + text.size(), value);
  (void)end;
  // Text without a number, an overflow and a negative value read as 0, the same as a missing file.
  return ec == std::errc() && value > 0 ? value : 0;
}

bool WriteListPreferredIndex(const std::string& key, int index) {
  const std::u16string path = ListCoverDiskPath(key);
  if (path.empty() || index < 0) return false;
  const std::u16string folder = zfs::ParentPath(path);
  if (!zfs::CreateDirectories(folder)) return false;
  const std::string text = std::to_string(index) + "\n";
  return zfs::WriteFileAtomic(zfs::JoinPath(folder, u"preferred"), text);
}

uint64_t ListCoverQueryScore(const ListCoverQuery& query) {
  uint64_t v = 131u * query.samplePaths.size() + (query.samplePath.empty() ? 0u : 1u);
  const auto fold = [&v](const std::u16string& path) {
    const uint64_t h = Fnv1a64(std::u16string_view(path));
    v ^= h + v * 64u + v / 4u + 0x9e3779b9u;
  };
  if (!query.samplePath.empty()) fold(query.samplePath);
  for (const std::u16string& path : query.samplePaths)
    if (!path.empty()) fold(path);
  return v;
}
