/*
 * Chooses the title, artist and album to show for the current entry and remembers them between
 * paints. ResolveNowPlayingFields picks each field on its own, so one may come from the library
 * and another from the file's tags. The painters' functions go through ShownNowPlayingFields,
 * whose call to Ensure resolves again only when the entry changed or was marked stale. The two
 * title functions then let a lyrics line take the title's place. The cache has no lock, so its
 * callers must share one thread.
 */
#include "app/playback/NowPlayingTexts.h"

#include "foundation/PathText.h"
#include "foundation/Text.h"
#include "lib/text/Utf.h"
#include "media/NetworkLocations.h"
#include "metadata/LocationTitles.h"
#include "metadata/TagTextRepair.h"

namespace {

constexpr char16_t kReplacementChar = 0xFFFD;

// Only A to Z are folded; bytes of non-ASCII characters must match exactly.
bool EqualsAsciiNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Cuts an over-long text without splitting a surrogate pair.
void CutField(std::u16string& text) {
  if (text.size() <= kMaxNowPlayingFieldChars) return;
  size_t n = kMaxNowPlayingFieldChars;
  // With a high surrogate at index 1023 its other half lies beyond the cut, so 1023 units are kept
  // instead of 1024.
  if (text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  text.resize(n);
}

// Without tags the result is empty, which callers treat like a missing tag.
std::u16string Guarded(const TrackInfo* tags, std::string_view name) {
  if (tags == nullptr) return {};
  return DropIfMojibake(TrackInfoTagText(*tags, name));
}

bool BlankOrEmpty(std::u16string_view text) { return FirstNonBlankIndex(text) < 0; }

}  // namespace

std::u16string TrackInfoTagText(const TrackInfo& info, std::string_view name) {
  for (const TrackInfoTag& tag : info.tags) {
    if (!EqualsAsciiNoCase(tag.key, name)) continue;
    // The first tag of that name decides: when it is empty or not convertible, later tags of the
    // same name are not tried.
    if (tag.value.empty()) return {};
    std::u16string wide = Utf8ToWide(tag.value);
    // Invalid UTF-8 comes back with replacement characters: not convertible.
    if (wide.find(kReplacementChar) != std::u16string::npos) return {};
    return wide;
  }
  return {};
}

std::u16string DropIfMojibake(std::u16string text) {
  // Repair is tried first, because a repairable text may also look garbled and would be dropped
  // below. The cut waits until after it, since cutting first could split a two-byte GBK character.
  if (RepairGbkMojibake(text)) {
    CutField(text);
    return text;
  }
  if (LooksLikeMojibake(text)) return {};
  CutField(text);
  return text;
}

std::u16string JoinWithDash(std::u16string_view a, std::u16string_view b) {
  if (!a.empty() && !b.empty()) return std::u16string(a) + u" - " + std::u16string(b);
  return std::u16string(a.empty() ? b : a);
}

int64_t FirstNonBlankIndex(std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c != u' ' && c != u'\t' && c != u'\r' && c != u'\n') return static_cast<int64_t>(i);
  }
  return -1;
}

NowPlayingFields ResolveNowPlayingFields(NowPlayingSource& source, std::u16string_view path) {
  NowPlayingFields out;
  const NowPlayingFields display = source.ResolveTrackDisplay(path);
  const std::optional<TrackInfo> info = source.CurrentTrackInfo();
  // Points into info, so it is valid only as long as that local is.
  const TrackInfo* tags = info ? &*info : nullptr;
  const std::u16string stem = MediaSource::IsNetworkStream(path) ? source.UrlDisplayTitle(path)
                                                                 : TrackTitleFromPath(path);
  if (!display.title.empty()) {
    out.title = display.title;
  } else if (std::u16string t = Guarded(tags, "title"); !t.empty()) {
    out.title = std::move(t);
  } else {
    out.title = stem;
  }
  out.artist = !display.artist.empty() ? display.artist : Guarded(tags, "artist");
  std::u16string tagAlbum = Guarded(tags, "album");
  // A library album named like its folder yields to the playing file's own album tag once the
  // player has the file's tags; until then the library's album (read from the file) shows.
  if (display.album.empty() || (tags && IsFolderNameAlbum(path, display.album))) {
    // May be empty: a folder-named album is then left out rather than shown.
    out.album = std::move(tagAlbum);
  } else {
    out.album = display.album;
  }
  // Library texts and the stem have not been through the guard's cut, so the limit is applied to
  // all three here.
  CutField(out.title);
  CutField(out.artist);
  CutField(out.album);
  return out;
}

void NowPlayingTextCache::Ensure(NowPlayingSource& source, std::u16string_view currentEntry) {
  if (currentEntry.empty()) {
    Invalidate();
    return;
  }
  // Compared before path_ is overwritten below; it tells a stale entry from a new one.
  const bool samePath = SamePath(path_, currentEntry);
  if (valid_ && samePath) return;
  NowPlayingFields fresh = ResolveNowPlayingFields(source, currentEntry);
  ++resolves_;
  // For the same entry a field that resolves empty keeps its old text, for instance when the
  // track's info could not be had at this moment. A new entry inherits nothing.
  if (samePath) {
    if (fresh.title.empty()) fresh.title = fields_.title;
    if (fresh.artist.empty()) fresh.artist = fields_.artist;
    if (fresh.album.empty()) fresh.album = fields_.album;
  }
  path_ = std::u16string(currentEntry);
  fields_ = std::move(fresh);
  valid_ = true;
}

// Resolves nothing itself; the next Ensure does. A path other than the cached one is ignored.
void NowPlayingTextCache::MarkStale(std::u16string_view path) {
  if (SamePath(path_, path)) valid_ = false;
}

// Clears first, so a tag that was removed shows as empty, where MarkStale and Ensure would keep
// its old text. currentEntry must not be a view of the cache's own path, which is cleared before
// it is read.
void NowPlayingTextCache::Refresh(NowPlayingSource& source, std::u16string_view currentEntry) {
  Invalidate();
  if (currentEntry.empty()) return;
  fields_ = ResolveNowPlayingFields(source, currentEntry);
  ++resolves_;
  path_ = std::u16string(currentEntry);
  valid_ = true;
}

namespace {

bool Shows(int32_t state) { return state == 1 || state == 2; }

}  // namespace

// Stopped gives three empty texts, without even the idle text; that stands in for the title when
// there is no current entry or no title was found.
NowPlayingFields ShownNowPlayingFields(const TitleRoleInput& in, NowPlayingTextCache& cache,
                                       NowPlayingSource& source) {
  NowPlayingFields shown;
  if (!Shows(in.state)) return shown;
  if (in.currentEntry.empty()) {
    shown.title = in.idleText;
    return shown;
  }
  cache.Ensure(source, in.currentEntry);
  // A copy, so the idle text put in below does not get into the cache.
  shown = cache.Fields();
  if (shown.title.empty()) shown.title = in.idleText;
  return shown;
}

std::u16string NowPlayingTitleText(const TitleRoleInput& in, NowPlayingTextCache& cache,
                                   NowPlayingSource& source) {
  // A lyrics line returns before the cache is touched, so nothing is resolved. A blank line, as in
  // an instrumental break, falls back to the title.
  if (Shows(in.state) && !in.currentEntry.empty() && in.lyricsLine &&
      !BlankOrEmpty(*in.lyricsLine))
    return *in.lyricsLine;
  return ShownNowPlayingFields(in, cache, source).title;
}

void TitleAndArtistTexts(const TitleRoleInput& in, NowPlayingTextCache& cache,
                         NowPlayingSource& source, std::u16string& first, std::u16string& second) {
  // Resolved even when a lyrics line is shown, because the second line needs artist and album: "A"
  // and "B" give "A - B" under the lyrics.
  NowPlayingFields shown = ShownNowPlayingFields(in, cache, source);
  second = JoinWithDash(shown.artist, shown.album);
  // The same condition as in NowPlayingTitleText; the two must change together, or the title forms
  // disagree on when lyrics show.
  if (Shows(in.state) && !in.currentEntry.empty() && in.lyricsLine &&
      !BlankOrEmpty(*in.lyricsLine)) {
    first = *in.lyricsLine;
  } else {
    first = std::move(shown.title);
  }
}
