// The cover subject of each library pane row: its key (the user cover and the cached picture are
// kept under it), its kind by the view, and the artist and album it asks for. The requests
// themselves are the application's (the cover service lives there).

#include <cinttypes>
#include <cstdio>
#include <cwctype>

#include "browser/LibraryBrowser.h"
#include "lib/text/PathBytes.h"
#include "lib/text/Utf.h"
#include "metadata/ArtistCatalog.h"
#include "metadata/ArtistList.h"
#include "metadata/LocationTitles.h"
#include "metadata/TrackArtists.h"
#include "services/ListCoverKeys.h"

namespace {

constexpr uint64_t kFnvBasis = 0xcbf29ce484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001b3ull;
constexpr char16_t kPlaceholderKey[] = u"\u0001";
constexpr int32_t kViewArtistsAlt = 12;  // the artists view of the second pane

uint64_t FnvByte(uint64_t hash, uint8_t byte) { return (hash ^ byte) * kFnvPrime; }

std::string Hex16(uint64_t hash) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016" PRIx64, hash);
  return buf;
}

// Over the UTF-16 units of the archive path: the low byte lower-cased, then the high byte as it
// is, so the key does not depend on the case of ASCII letters.
std::string ZipKeyHash(const std::u16string& archive) {
  uint64_t hash = kFnvBasis;
  for (const char16_t unit : archive) {
    const auto low = static_cast<wint_t>(unit & 0xFF);
    hash = FnvByte(hash, static_cast<uint8_t>(std::towlower(low) & 0xFF));
    hash = FnvByte(hash, static_cast<uint8_t>(unit >> 8));
  }
  return Hex16(hash);
}

int32_t CoverKindForView(int32_t viewMode) {
  switch (viewMode) {
    case kViewArtists:
    case kViewArtistsAlt:
      return static_cast<int32_t>(ListCoverKind::Artist);
    case kViewAlbums:
      return static_cast<int32_t>(ListCoverKind::Album);
    case kViewFolders:
      return static_cast<int32_t>(ListCoverKind::Folder);
    default:
      return static_cast<int32_t>(ListCoverKind::Auto);
  }
}

std::u16string Trim(std::u16string_view text) {
  size_t a = 0, b = text.size();
  while (a < b && std::iswspace(static_cast<wint_t>(text[a]))) ++a;
  while (b > a && std::iswspace(static_cast<wint_t>(text[b - 1]))) --b;
  return std::u16string(text.substr(a, b - a));
}

// The row's query as it stands (no fallbacks).
ListCoverQuery RowQuery(const LibraryPaneRow& row) {
  ListCoverQuery q;
  q.kind = row.coverKind;
  std::u16string artist = Trim(row.artist);
  if (const size_t join = artist.find(kArtistJoin); join != std::u16string::npos)
    artist = Trim(std::u16string_view(artist).substr(0, join));
  q.artist = std::move(artist);
  q.album = row.album;
  q.samplePath = row.samplePath;
  q.coverKey = row.coverKey;
  return q;
}

// The catalogue's name of the first artist of a text; empty for none.
std::u16string PrimaryOf(std::u16string_view text) {
  return FirstArtist(text).empty() ? std::u16string() : PrimaryArtistName(text);
}

}  // namespace

std::string LibraryBrowser::LibraryRowCoverKey(const LibraryPaneRow& row) const {
  switch (row.kind) {
    case PlaylistSource::Temporary:
      return "temp";
    case PlaylistSource::Saved:
      return row.categoryKey.empty() ? std::string() : "saved_" + WideToUtf8(row.categoryKey);
    case PlaylistSource::Category: {
      if (row.categoryKey == kPlaceholderKey) return {};
      uint64_t hash = kFnvBasis;
      for (const char c : PathToBytes(row.categoryKey))  // a folder's key is its bytes
        hash = FnvByte(hash, static_cast<uint8_t>(c));
      return "cat_" + std::to_string(viewMode_) + "_" + Hex16(hash);
    }
    case PlaylistSource::Cd:
      return lists_.cd.discId.empty() ? std::string() : "cd_" + lists_.cd.discId;
    case PlaylistSource::Zip: {
      const std::u16string& archive = !row.zipArchive.empty() ? row.zipArchive : browse_.zipArchive;
      return archive.empty() ? std::string() : "zip_" + ZipKeyHash(archive);
    }
    default:
      return {};
  }
}

bool LibraryBrowser::IsPlaceholderLibraryRow(int32_t row) const {
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return false;
  const LibraryPaneRow& r = rows_[static_cast<size_t>(row)];
  return r.kind == PlaylistSource::Category && r.categoryKey == kPlaceholderKey;
}

void LibraryBrowser::UpdateLibraryRowCover(LibraryPaneRow& row, bool resolveNames) {
  const int32_t kind = CoverKindForView(viewMode_);
  if (IsLabelledListRow(row)) {
    row.coverKey = LibraryRowCoverKey(row);
    row.coverKind = kind;
    row.artist.clear();
    row.album.clear();
    return;
  }
  if (!resolveNames) {
    row.coverKey = LibraryRowCoverKey(row);
    row.coverKind = kind;
    if (kind == static_cast<int32_t>(ListCoverKind::Artist) && row.artist.empty())
      row.artist = row.displayName;
    if (kind == static_cast<int32_t>(ListCoverKind::Album) && row.album.empty())
      row.album = row.displayName;
    return;
  }
  // The subject keys the row had, for the aliases below (a row built without names needs none:
  // a whole view of rows is built that way).
  const std::string before = ListCoverSubjectKey(RowQuery(row));
  // The first track's folder picture, shown until the row's own subject has one.
  std::string folder;
  if (!row.samplePath.empty()) {
    ListCoverQuery q;
    q.kind = static_cast<int32_t>(ListCoverKind::Folder);
    q.samplePath = row.samplePath;
    folder = ListCoverSubjectKey(q);
  }
  row.coverKey = LibraryRowCoverKey(row);
  std::u16string trackArtist, trackAlbum;
  if (!row.samplePath.empty()) {
    if (library_) {
      const MediaTrackDisplay d = library_->BuildTrackDisplay(row.samplePath, 0, "");
      trackArtist = d.artist;
      trackAlbum = d.album;
    }
    if (trackArtist.empty()) {
      trackArtist =
          JoinArtists(ResolveTrackArtists(u"", u"", TrackTitleFromPath(row.samplePath), u"", u""));
    }
  }
  const std::u16string primary = PrimaryOf(trackArtist);
  row.coverKind = kind;
  switch (kind) {
    case static_cast<int32_t>(ListCoverKind::Artist):
      if (row.artist.empty()) row.artist = primary.empty() ? row.displayName : primary;
      row.album = trackAlbum;
      break;
    case static_cast<int32_t>(ListCoverKind::Album):
      if (row.album.empty()) row.album = !row.displayName.empty() ? row.displayName : trackAlbum;
      row.artist = primary;
      break;
    default:
      row.artist = primary;
      row.album = trackAlbum;
      break;
  }
  const std::string after = ListCoverSubjectKey(RowQuery(row));
  if (after.empty()) return;
  // The row keeps showing its old picture (or its folder's) while the better subject is looked
  // for; the alias fills only the sizes the new subject lacks.
  if (!coverHooks_.alias) return;
  if (!before.empty() && before != after) coverHooks_.alias(before, after);
  if (!folder.empty() && folder != after && folder != before) coverHooks_.alias(folder, after);
}

void LibraryBrowser::PrefetchVisibleLibraryListCovers() {
  if (coverHooks_.prefetch) coverHooks_.prefetch();
}

void LibraryBrowser::ForgetListCoverRequests() {
  if (coverHooks_.forget) coverHooks_.forget();
}
