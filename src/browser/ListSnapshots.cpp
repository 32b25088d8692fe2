/*
 * Holds the helpers behind the waiting lists: cleaning list names of their marks, finding streams
 * in a list, keeping stream titles, and hashing paths. Streams are compared in two ways: list
 * lookups use the normalised URL from UrlComparisonForm, while titles are stored and found by
 * NormalizedPathKey, so StoreUrlTitle and UrlDisplayTitleIn must keep using the same key. The
 * functions hold no state of their own; the title map and the snapshots belong to the caller.
 */
#include "browser/ListSnapshots.h"

#include "foundation/Fnv1a.h"
#include "foundation/Localization.h"
#include "foundation/PathText.h"
#include "media/LocationText.h"
#include "media/NetworkLocations.h"
#include "metadata/TagTextRepair.h"

namespace {

// Playlist file names are no station names.
constexpr std::u16string_view kPlaylistExtensions[] = {u".m3u8", u".m3u", u".pls", u".asx"};

bool HasPlaylistExtension(std::u16string_view title) {
  const size_t dot = title.rfind(u'.');
  // A dot at the very end has no extension behind it, so "Live." remains a usable title.
  if (dot == std::u16string_view::npos || dot + 1 >= title.size()) return false;
  const std::u16string_view extension = title.substr(dot);
  for (std::u16string_view e : kPlaylistExtensions) {
    if (MediaSource::EqualsNoCase(extension, e)) return true;
  }
  return false;
}

}  // namespace

bool LibraryFiltersEqual(const LibraryFilter& a, const LibraryFilter& b) {
  return a.gender == b.gender && a.kind == b.kind && a.genre == b.genre && a.decade == b.decade &&
         a.rating == b.rating && a.fileType == b.fileType && a.bitrate == b.bitrate;
}

std::u16string StripListMark(const std::u16string& name, const std::u16string& mark) {
  std::u16string out = name;
  TrimWhitespaceInPlace(out);
  if (mark.empty() || out.empty()) return out;
  const std::u16string suffix = u"(" + mark + u")";
  // With the mark "CD", "Mix (CD)" loses its last four units and then the space, leaving "Mix".
  if (out.size() >= suffix.size() &&
      MediaSource::EqualsNoCase(std::u16string_view(out).substr(out.size() - suffix.size()),
                                suffix)) {
    out.resize(out.size() - suffix.size());
    TrimWhitespaceInPlace(out);
    return out;
  }
  if (MediaSource::StartsWithNoCase(out, mark)) {
    // With the mark "CD", "CD - Mix" starts the cut at 2, and the space, hyphen and space take it
    // to 5, leaving "Mix".
    size_t cut = mark.size();
    while (cut < out.size() && (MediaSource::IsWideSpace(out[cut]) || out[cut] == u'-' ||
                                out[cut] == u'\u00B7' || out[cut] == u'|' || out[cut] == u':'))
      ++cut;
    out.erase(0, cut);
  }
  return out;
}

std::u16string ZipListDisplayName(const std::u16string& name) {
  const std::u16string mark = Localize("name.zip_mark");
  // Each call takes off at most one mark, so a name with both the localised mark and a plain "ZIP"
  // needs several passes.
  std::u16string base = StripListMark(StripListMark(StripListMark(name, mark), u"ZIP"), u"Zip");
  constexpr std::u16string_view kZip = u".zip";
  if (base.size() >= kZip.size() &&
      MediaSource::EqualsNoCase(std::u16string_view(base).substr(base.size() - kZip.size()), kZip))
    base.resize(base.size() - kZip.size());
  while (!base.empty() && MediaSource::IsWideSpace(base.back())) base.pop_back();
  if (base.empty()) base = u"zip";
  return base + u" (" + mark + u")";
}

bool UrlComparisonForm(std::u16string_view url, std::u16string& out) {
  return MediaSource::NormalizeNetworkUrl(ToForwardSlashes(url), out) ||
         MediaSource::NormalizeNetworkUrl(url, out);
}

bool UrlListContains(std::u16string_view url, PathsView list) {
  return UrlListIndexOf(url, list) >= 0;
}

// Normalises the entries anew on each call until one matches, so the cost grows with the list; for
// many lookups a set of forms, as in RestoreUrlPlaylistFromSession, is cheaper.
int32_t UrlListIndexOf(std::u16string_view url, PathsView list) {
  std::u16string form;
  std::u16string item;
  for (size_t i = 0; i < list.size(); ++i) {
    list.CopyInto(i, item);
    if (UrlComparisonForm(item, form) && MediaSource::EqualsNoCase(form, url))
      return static_cast<int32_t>(i);
  }
  return -1;
}

bool StoreUrlTitle(UrlTitleMap& titles, std::u16string_view url, std::u16string title,
                   bool overwrite) {
  TrimWhitespaceInPlace(title);
  if (title.empty() || HasPlaylistExtension(title) || LooksLikeMojibake(title)) return false;
  std::u16string key = NormalizedPathKey(url);
  if (key.empty()) return false;
  // The title is passed as a copy because it is still needed below when the key exists already.
  const auto [at, added] = titles.try_emplace(std::move(key), title);
  if (added) return true;
  // An unchanged title returns false too, so true always means the map differs from before.
  if (!overwrite || at->second == title) return false;
  at->second = std::move(title);
  return true;
}

std::u16string UrlDisplayTitleIn(const UrlTitleMap& titles, std::u16string_view url) {
  const std::u16string key = NormalizedPathKey(url);
  if (!key.empty()) {
    const auto found = titles.find(key);
    if (found != titles.end() && !found->second.empty()) return found->second;
  }
  return MediaSource::NetworkStreamDisplayName(url);
}

size_t WideKeyHash::operator()(const std::u16string& key) const {
  return static_cast<size_t>(Fnv1a64(std::u16string_view(key)));
}

void SnapshotTemporaryList(const PlayQueue& queue, TemporaryListSnapshot& snapshot) {
  snapshot.items = queue.items.ToVector();
  snapshot.index = queue.index;
  snapshot.mode = queue.mode;
  snapshot.present = !snapshot.items.empty();
}

uint64_t HashPathKey(std::u16string_view path) {
  uint64_t h = kFnv1a64OffsetBasis;
  // Takes a whole unit per step, multiplying by the squared prime in place of two byte steps. For
  // units below 256 that equals the bytewise hash, as the zero high byte changes nothing; for
  // larger units it does not, so compare these hashes only with each other. PathKeyUnit is applied
  // on the fly, which saves building a key string.
  for (const char16_t unit : path) h = (h ^ PathKeyUnit(unit)) * kFnv1a64PrimeSquared;
  return h;
}

// Hash i belongs to path i; duplicates are kept.
std::vector<uint64_t> HashPathKeys(PathsView paths) {
  std::vector<uint64_t> hashes;
  hashes.reserve(paths.size());
  for (const std::u16string& p : paths) hashes.push_back(HashPathKey(p));
  return hashes;
}
