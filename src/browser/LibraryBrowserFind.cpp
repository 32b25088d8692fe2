// Find in the lists: the next track whose texts hold the searched text, in the shown list and
// then, in the playlists view, in every list of the left pane.

#include "browser/BrowseVocabulary.h"
#include "browser/LibraryBrowser.h"
#include "foundation/PathText.h"
#include "foundation/Text.h"
#include "lib/text/Utf.h"
#include "library/PlaylistStore.h"
#include "media/NetworkLocations.h"
#include "metadata/LocationTitles.h"

namespace {

// The text occurs in the field, unit by unit ignoring case.
bool ContainsNoCase(std::u16string_view field, std::u16string_view text) {
  // An empty text matches nothing, so a search never stops on every track.
  if (text.empty() || field.size() < text.size()) return false;
  // The last start still leaves room for the whole text: a field of 5 units and a text of 3 give
  // starts 0 to 2.
  for (size_t start = 0; start + text.size() <= field.size(); ++start) {
    size_t i = 0;
    while (i < text.size() && UpperUnit(field[start + i]) == UpperUnit(text[i])) ++i;
    if (i == text.size()) return true;
  }
  return false;
}

}  // namespace

// Describes what a remembered hit position depends on: view, list, filter, sort and row count.
// When any of these differs at the next search, the position is dropped and the search starts
// over.
std::string LibraryBrowser::FindSignature() const {
  const std::u16string& key =
      browse_.kind == PlaylistSource::Zip ? browse_.zipArchive : browse_.categoryKey;
  std::string s = std::to_string(viewMode_) + ":" +
                  MakeListSourceKey(browse_.kind, browse_.savedId, key) + ":" +
                  WideToUtf8(browse_.findText) + ":" + std::to_string(trackSort_) +
                  (trackSortReverse_ ? ":desc" : ":asc") + ":" + std::to_string(browse_.RowCount());
  s += nowPlayingView_ ? ":playing" : ":browse";
  return s;
}

bool LibraryBrowser::FindMatchesTrack(const std::u16string& path, std::u16string_view text) {
  if (path.empty()) return false;
  // The fields are tested one by one, so a text running from the title into the artist does not
  // match.
  const MediaTrackDisplay d = ResolveTrackDisplay(path);
  if (ContainsNoCase(d.title, text) || ContainsNoCase(d.artist, text) ||
      ContainsNoCase(d.album, text))
    return true;
  // A stream matches on the title stored for its URL.
  const std::u16string location =
      MediaSource::IsNetworkStream(path) ? UrlDisplayTitle(path) : TrackDisplayTitle(path);
  return ContainsNoCase(location, text);
}

// Gives the tracks behind a row of the left pane without opening it. For the playing list the
// queue is used instead of the stored snapshot; saved playlists are read from the store even then.
// A row with no list gives an empty one.
PathList LibraryBrowser::PlaylistsViewRowList(const LibraryPaneRow& row) {
  const PlaylistSource playing = queue_.sourceKind;
  switch (row.kind) {
    case PlaylistSource::Temporary:
      if (playing == PlaylistSource::Temporary) return queue_.items.ToVector();
      return lists_.temporary.present ? lists_.temporary.items : PathList{};
    case PlaylistSource::Saved: {
      SavedPlaylist stored;
      if (playlists_ && playlists_->ReadPlaylist(RowPlaylistId(row), stored))
        return stored.items.ToVector();
      return {};
    }
    case PlaylistSource::Cd:
      if (playing == PlaylistSource::Cd) return queue_.items.ToVector();
      return lists_.cd.present ? lists_.cd.items : PathList{};
    case PlaylistSource::Zip: {
      // Several archives can have rows, so the queue stands in only for the row of the archive
      // that plays.
      if (playing == PlaylistSource::Zip && SamePath(PlayingZipArchivePath(), row.zipArchive))
        return queue_.items.ToVector();
      const int32_t zip = FindZipPlaylist(row.zipArchive);
      return zip >= 0 ? lists_.zipPlaylists[static_cast<size_t>(zip)].items : PathList{};
    }
    case PlaylistSource::Url:
      if (playing == PlaylistSource::Url) return queue_.items.ToVector();
      return lists_.urls.present ? lists_.urls.items : PathList{};
    default:
      return {};
  }
}

bool LibraryBrowser::FindInLibrary(const std::u16string& text, bool continueSearch) {
  if (text.empty()) return false;
  // A search goes on only with the same text in an unchanged list; otherwise all remembered
  // positions are reset.
  const bool continuing =
      continueSearch && text == lastFindText_ && FindSignature() == lastFindSignature_;
  if (!continuing) {
    shownListExhausted_ = false;
    lastHitRow_ = -1;
    lastHitPosition_ = -1;
  }
  lastFindText_ = text;

  if (!shownListExhausted_) {
    const int64_t n = browse_.RowCount();
    // Starts one past the last hit and wraps: with 10 rows, a hit at 9 continues at 0. The loop
    // covers all n rows, so the last hit is tested last and a sole match is found again.
    const int64_t start = continuing && lastHitPosition_ >= 0 && lastHitPosition_ < n
                              ? (lastHitPosition_ + 1) % n
                              : 0;
    for (int64_t i = 0; i < n; ++i) {
      const int64_t row = (start + i) % n;
      if (!FindMatchesTrack(BrowsePathAt(row), text)) continue;
      const auto r = static_cast<int32_t>(row);
      lastHitPosition_ = r;
      browse_.focusRow = r;
      browse_.anchorRow = r;
      browse_.selectedRows = {r};
      EnsureBrowseTrackVisible(r);
      NotifyPlaylistChanged();
      lastFindSignature_ = FindSignature();
      return true;
    }
    // Later continued searches skip the shown list and go straight to the other lists.
    shownListExhausted_ = true;
    lastHitRow_ = -1;
    lastHitPosition_ = -1;
  }
  if (viewMode_ != kViewPlaylists) return false;

  // The other lists, from after the last hit, then once more up to it.
  const bool hadHit = continuing && lastHitRow_ >= 0;
  const int32_t hitRow = lastHitRow_;
  const int32_t hitPosition = lastHitPosition_;
  // The first pass takes what lies after the last hit, the second the rest including the hit
  // itself. For a hit at row 2, position 5, pass 0 begins at position 6 of row 2, and pass 1 runs
  // from row 0 up to that hit. Without an earlier hit, one pass covers everything.
  for (int pass = 0; pass < (hadHit ? 2 : 1); ++pass) {
    for (size_t r = 0; r < rows_.size(); ++r) {
      const auto row = static_cast<int32_t>(r);
      // A local list, so path below stays valid when OpenLibraryRow replaces the shown rows.
      const PathList list = PlaylistsViewRowList(rows_[r]);
      for (size_t j = 0; j < list.size(); ++j) {
        const auto position = static_cast<int32_t>(j);
        const bool after = !hadHit || row > hitRow || (row == hitRow && position > hitPosition);
        if (after != (pass == 0)) continue;
        const std::u16string& path = list[j];
        if (!FindMatchesTrack(path, text)) continue;
        // The k-th copy of the path in its list is the k-th among the shown rows.
        size_t k = 0;
        // In {a, b, a} the hit at position 2 has one copy before it, so k is 1 and the loop below
        // passes over the first a.
        for (size_t before = 0; before < j; ++before) k += list[before] == path ? 1 : 0;
        // The filter is cleared so that it cannot hide the hit or upset the counting of copies.
        ClearBrowseFilter();
        OpenLibraryRow(row);
        int32_t shown = -1;
        // A list paged from the queue: the queue's places are its rows.
        const CompactPaths* paged = PagedList();
        const PathsView shownRows = paged ? PathsView(*paged) : PathsView(browse_.rows);
        std::u16string shownPath;
        for (size_t t = 0; t < shownRows.size(); ++t) {
          shownRows.CopyInto(t, shownPath);
          if (shownPath != path) continue;
          if (k == 0) {
            shown = static_cast<int32_t>(t);
            break;
          }
          --k;
        }
        // The opened list does not show this copy, so the search goes on with the next track.
        if (shown < 0) continue;
        lastHitRow_ = row;
        lastHitPosition_ = position;
        nowPlayingView_ = false;
        EnsureLibraryRowVisible(row);
        browse_.focusRow = shown;
        browse_.anchorRow = shown;
        browse_.selectedRows = {shown};
        EnsureBrowseTrackVisible(shown);
        NotifyPlaylistChanged();
        // Taken after the row is opened and nowPlayingView_ is cleared, as both go into the
        // signature. An earlier one would not match at the next call, and the search would start
        // over.
        lastFindSignature_ = FindSignature();
        return true;
      }
    }
  }
  // Lists may have been opened without a hit, so the signature is renewed here too.
  lastFindSignature_ = FindSignature();
  EnsureBrowseVisibleForPaint();
  return false;
}
