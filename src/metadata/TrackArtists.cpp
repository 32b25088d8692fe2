/*
 * Works out a track's artist names from its tags, then its title, then its folder, stopping at the
 * first source that gives a list with names in it. The catalogue's ResolveCredit and AnalyzeCredit
 * split a source's text into names, which FilterKnown then thins out; tag text also passes through
 * CleanArtistList. An empty list is the signal to try the next source, so a helper that returned a
 * placeholder instead would cut the search short. The functions keep no state of their own and
 * share the ArtistCatalog instance.
 */
#include "metadata/TrackArtists.h"

#include <array>

#include "media/CdLocations.h"
#include "media/LocationText.h"
#include "media/NetworkLocations.h"
#include "metadata/ArtistCatalog.h"
#include "metadata/ArtistList.h"
#include "metadata/CreditChars.h"
#include "metadata/CreditText.h"
#include "metadata/DisplayTitle.h"

using namespace CreditChars;

namespace {

constexpr size_t kMinStemLength = 3;
// "A--B" has 4 units and stays an artist; "AB--C" has 5 and is taken for a file name.
constexpr size_t kMaxArtistWithDash = 4;

// The single dashes need a space on both sides, so a hyphenated name such as "Foo-Bar" does not
// match.
constexpr std::array<std::u16string_view, 6> kFileNameDashes = {u" - ", u" – ", u" — ",
                                                                u"--",  u"——",  u"－－"};

// The name of the folder that holds a location ("" for none).
std::u16string_view ParentFolderName(std::u16string_view location) {
  const size_t sep = MediaSource::LastPathSeparator(location);
  if (sep == std::u16string_view::npos) return {};
  return MediaSource::FileNamePart(location.substr(0, sep));
}

// Names come back in their own spelling and order; the catalogue is asked only whether it knows
// them. Of {A, B} with just A known, A remains; with neither known, both remain.
std::vector<std::u16string> FilterKnown(const std::vector<std::u16string>& names, bool dropJunk) {
  std::vector<std::u16string> kept;
  for (const auto& n : names)
    if (!dropJunk || !IsJunkArtistToken(n)) kept.push_back(n);
  // A lone name is kept even when the catalogue does not know it.
  if (kept.size() < 2) return kept;
  const ArtistCatalog& catalog = ArtistCatalog::Instance();
  std::vector<std::u16string> known;
  for (const auto& n : kept)
    if (!catalog.FindCanonical(n).empty()) known.push_back(n);
  return known.empty() ? kept : known;
}

}  // namespace

std::vector<std::u16string> KeepKnownArtists(const std::vector<std::u16string>& names) {
  return FilterKnown(names, true);
}

std::vector<std::u16string> PreferKnownArtists(const std::vector<std::u16string>& names) {
  return FilterKnown(names, false);
}

std::vector<std::u16string> GuessArtistsFromStem(std::u16string_view locationTitle) {
  const std::u16string_view t = TrimView(locationTitle);
  if (t.size() < kMinStemLength) return {};
  const ArtistCatalog& catalog = ArtistCatalog::Instance();
  std::vector<std::u16string> artists = KeepKnownArtists(catalog.AnalyzeCredit(t).artists);
  if (!artists.empty()) return artists;
  std::u16string artist, title;
  if (!SplitArtistTitle(t, artist, title)) return {};
  artists = KeepKnownArtists(catalog.ResolveCredit(artist).artists);
  // An artist part that gives no names is taken as written, except a bare number such as the "01"
  // of a track number.
  if (artists.empty() && !IsAllDigits(artist)) artists.push_back(std::move(artist));
  return artists;
}

std::vector<std::u16string> ArtistsFromFolderName(std::u16string_view folderName) {
  const std::u16string_view t = TrimView(folderName);
  if (t.empty() || t == u"." || t == u"..") return {};
  const ArtistCatalog& catalog = ArtistCatalog::Instance();
  std::vector<std::u16string> artists = catalog.AnalyzeCredit(t).artists;
  if (artists.empty()) artists = catalog.ResolveCredit(t).artists;
  return KeepKnownArtists(artists);
}

// Returns at least one name for a tag that is neither blank nor a placeholder: ResolveCredit is
// tried first, then AnalyzeCredit, and the trimmed tag itself is the last resort.
std::vector<std::u16string> SplitArtistField(std::u16string_view tagText) {
  const std::u16string_view t = TrimView(tagText);
  if (t.empty() || IsPlaceholderArtist(t)) return {};
  const ArtistCatalog& catalog = ArtistCatalog::Instance();
  const CreditAnalysis resolved = catalog.ResolveCredit(t);
  if (resolved.artists.empty()) {
    std::vector<std::u16string> analyzed = PreferKnownArtists(catalog.AnalyzeCredit(t).artists);
    if (analyzed.empty()) analyzed.emplace_back(t);
    return analyzed;
  }
  std::vector<std::u16string> artists = PreferKnownArtists(resolved.artists);
  // A single name unknown to the catalogue may be a credit that was not split, so AnalyzeCredit
  // gets a try; if it finds nothing, the name stays.
  if (artists.size() == 1 && catalog.FindCanonical(artists.front()).empty()) {
    const CreditAnalysis analyzed = catalog.AnalyzeCredit(t);
    if (!analyzed.artists.empty()) return PreferKnownArtists(analyzed.artists);
  }
  return artists;
}

std::vector<std::u16string> CleanArtistList(std::u16string_view album,
                                            const std::vector<std::u16string>& names,
                                            std::u16string_view creditText) {
  const ArtistCatalog& catalog = ArtistCatalog::Instance();
  std::vector<std::u16string> out;
  for (const auto& name : names) {
    if (IsPlaceholderArtist(name) || IsJunkArtistToken(name)) continue;
    std::u16string kept = name;
    if (catalog.IsWeakName(name)) {
      kept = catalog.ExpandWeakName(name, creditText, album);
      if (kept.empty()) continue;
    }
    bool present = false;
    // Compared after expansion, so a weak name that expands to an artist already listed is dropped
    // as a repeat.
    for (const auto& o : out) present = present || EqualsNoCase(o, kept);
    if (!present) out.push_back(std::move(kept));
  }
  // A lone "Foo - Bar" empties the list, which lets ArtistsFromTagFields move on to the album
  // artist. Lists of two or more names are not checked for dashes.
  if (out.size() == 1 && out.front().size() > kMaxArtistWithDash) {
    for (const auto dash : kFileNameDashes)
      if (out.front().find(dash) != std::u16string::npos) return {};
  }
  return out;
}

std::vector<std::u16string> ArtistsFromTagFields(std::u16string_view artistTag,
                                                 std::u16string_view albumArtistTag,
                                                 std::u16string_view album) {
  for (const std::u16string_view tag : {artistTag, albumArtistTag}) {
    if (IsPlaceholderArtist(tag)) continue;
    std::vector<std::u16string> artists = CleanArtistList(album, SplitArtistField(tag), tag);
    if (!artists.empty()) return artists;
  }
  // No tag survived cleaning, so the raw text is taken before the album is consulted: a tag "Foo -
  // Bar" rejected above comes back here whole.
  for (const std::u16string_view tag : {artistTag, albumArtistTag}) {
    const std::u16string_view t = TrimView(tag);
    if (!t.empty() && !IsPlaceholderArtist(t)) return {std::u16string(t)};
  }
  if (!TrimView(album).empty()) {
    std::u16string artist = ArtistCatalog::Instance().AlbumArtist(album);
    if (!artist.empty()) return {std::move(artist)};
  }
  return {};
}

std::vector<std::u16string> ResolveTrackArtists(std::u16string_view artistTag,
                                                std::u16string_view albumArtistTag,
                                                std::u16string_view locationTitle,
                                                std::u16string_view album,
                                                std::u16string_view location) {
  std::vector<std::u16string> artists = ArtistsFromTagFields(artistTag, albumArtistTag, album);
  if (!artists.empty()) return artists;
  artists = GuessArtistsFromStem(locationTitle);
  if (!artists.empty()) return artists;
  // A stream or CD address has no folder whose name could be an artist.
  if (location.empty() || MediaSource::IsNetworkStream(location) || CdRom::IsCdAudioUrl(location) ||
      CdRom::IsCdDiscUrl(location))
    return {};
  return ArtistsFromFolderName(ParentFolderName(location));
}

std::u16string ResolveTrackArtistsText(std::u16string_view artistTag,
                                       std::u16string_view albumArtistTag,
                                       std::u16string_view locationTitle, std::u16string_view album,
                                       std::u16string_view location) {
  return JoinArtists(
      ResolveTrackArtists(artistTag, albumArtistTag, locationTitle, album, location));
}
