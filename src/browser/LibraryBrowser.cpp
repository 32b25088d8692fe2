// Library browsing: construction, the list change notification, whether the track list shows the
// playing list, and the steps that bring the playing track, its list and a row into view.

#include "browser/LibraryBrowser.h"

#include <fmt/format.h>

#include <algorithm>

#include "browser/BrowseVocabulary.h"
#include "foundation/ListTraceNotes.h"
#include "foundation/Localization.h"
#include "foundation/PathText.h"
#include "windows/ListPaneMetrics.h"

LibraryBrowser::LibraryBrowser(PlayQueue& queue, ListSnapshots& lists, BrowseHost& host)
    : queue_(queue), lists_(lists), host_(host) {}

// Decides whether the shown list is the one in the queue. Categories are compared by content or by
// their description; the other lists by kind and, where several of a kind can exist, by archive
// path or id.
bool LibraryBrowser::BrowseMatchesPlaying() const {
  const PlaylistSource shown = browse_.kind;
  const PlaylistSource playing = queue_.sourceKind;
  switch (shown) {
    case PlaylistSource::Temporary:
      return playing == PlaylistSource::Temporary;
    case PlaylistSource::Category: {
      if (playing != PlaylistSource::Category) return false;
      const LibraryPlaySource& source = lists_.libraryPlay;
      if (browse_.isVirtual) {
        // A paged category holds only a window of its paths, so it is matched by view, key, filter
        // and length instead of path by path.
        return browse_.categoryView == source.viewMode &&
               source.categoryKey == browse_.categoryKey &&
               LibraryFiltersEqual(source.filter, filter_) &&
               queue_.items.size() == browse_.virtualCount;
      }
      // With a find text the rows are only the hits, so the unfiltered list is compared. An empty
      // baseRows means that rows is already the whole list.
      const PathList& reference =
          !browse_.findText.empty() && !browse_.baseRows.empty() ? browse_.baseRows : browse_.rows;
      // Equal lengths are also what keeps the index below valid for the queue.
      if (reference.size() != queue_.items.size()) return false;
      for (size_t i = 0; i < reference.size(); ++i) {
        if (!SamePath(reference[i], queue_.items[i])) return false;
      }
      return true;
    }
    case PlaylistSource::Cd:
    case PlaylistSource::Url:
      return playing == shown;
    case PlaylistSource::Zip: {
      if (playing != PlaylistSource::Zip) return false;
      const std::u16string archive = PlayingZipArchivePath();
      // Two lists without a known archive do not count as the same one.
      return !archive.empty() && !browse_.zipArchive.empty() &&
             SamePath(archive, browse_.zipArchive);
    }
    default:
      return playing == PlaylistSource::Saved && queue_.sourceId == browse_.savedId;
  }
}

int32_t LibraryBrowser::PlayingBrowseRow() const {
  // The queue index is translated because a find filter can leave the shown rows numbered
  // differently from the queue; -1 means the playing list is not shown.
  return BrowseMatchesPlaying() ? ShownRowOfQueueIndex(queue_.index) : -1;
}

// Brings the count and the sample path in line with the list. A list without any non-empty path
// leaves both sample fields empty, so no sample of the former content remains.
void LibraryBrowser::RefreshRowFrom(LibraryPaneRow& row, PathsView list) {
  row.trackCount = list.size();
  row.countText = FormatCountText(row.trackCount);
  row.samplePath = FirstNonEmptyPath(list);
  row.samplePaths.clear();
  if (!row.samplePath.empty()) row.samplePaths.push_back(row.samplePath);
}

// Updates the playlist rows in place. The queue is the first source for the list that plays, then
// comes the stored copy. A row with neither is skipped by continue and keeps its text and cover,
// except for the temporary list, which is shown as empty.
void LibraryBrowser::RefreshPlaylistsViewRows() {
  const PlaylistSource s = queue_.sourceKind;
  const bool match = BrowseMatchesPlaying();
  for (LibraryPaneRow& row : rows_) {
    switch (row.kind) {
      case PlaylistSource::Temporary:
        if (s == PlaylistSource::Temporary) {
          RefreshRowFrom(row, queue_.items);
        } else if (lists_.temporary.present) {
          RefreshRowFrom(row, lists_.temporary.items);
        } else {
          RefreshRowFrom(row, PathList());
          // The artist and album belonged to the former content, and RefreshRowFrom does not touch
          // them.
          row.artist.clear();
          row.album.clear();
        }
        break;
      case PlaylistSource::Saved: {
        const std::string id = RowPlaylistId(row);
        if (s == PlaylistSource::Saved && queue_.sourceId == id) {
          RefreshRowFrom(row, queue_.items);
        } else if (browse_.kind == PlaylistSource::Saved && browse_.savedId == id && !match) {
          RefreshRowFrom(row, ShownWholeList());
        } else {
          continue;
        }
        break;
      }
      case PlaylistSource::Cd:
        if (s == PlaylistSource::Cd) {
          RefreshRowFrom(row, queue_.items);
          row.displayName = queue_.sourceName;
          SnapshotCdOrZipList();
        } else if (lists_.cd.present) {
          RefreshRowFrom(row, lists_.cd.items);
          row.displayName = CdListDisplayName(lists_.cd.name);
        } else {
          continue;
        }
        break;
      case PlaylistSource::Zip: {
        const int32_t stored = FindZipPlaylist(row.zipArchive);
        if (s == PlaylistSource::Zip && !row.zipArchive.empty() &&
            SamePath(row.zipArchive, PlayingZipArchivePath())) {
          RefreshRowFrom(row, queue_.items);
          row.displayName = queue_.sourceName;
          SnapshotCdOrZipList();
        } else if (stored >= 0) {
          const ZipPlaylistState& state = lists_.zipPlaylists[static_cast<size_t>(stored)];
          RefreshRowFrom(row, state.items);
          row.displayName = ZipListDisplayName(state.name);
        } else {
          continue;
        }
        break;
      }
      case PlaylistSource::Url:
        if (s == PlaylistSource::Url) {
          RefreshRowFrom(row, queue_.items);
          row.displayName = Localize("name.url_playlist");
          UpdateLibraryRowCover(row, false);
          SnapshotUrlList();
          // The cover was already updated above, ahead of the snapshot, so the shared update after
          // the switch is skipped.
          continue;
        } else if (lists_.urls.present) {
          RefreshRowFrom(row, lists_.urls.items);
          row.displayName = Localize("name.url_playlist");
        } else {
          continue;
        }
        break;
      default:
        continue;
    }
    UpdateLibraryRowCover(row, false);
  }
}

void LibraryBrowser::NotifyPlaylistChanged() {
  // A list paged from the queue whose list the queue no longer holds (another list took the queue
  // without the shown one being loaded first): the track list shows the playing list.
  if (browse_.pagesQueue && !BrowseMatchesPlaying()) BrowsePlayingList();
  // Taken after the step above, because BrowsePlayingList may have changed the shown list.
  const bool match = BrowseMatchesPlaying();
  if (nowPlayingView_ && !match) nowPlayingView_ = false;
  const std::string detail =
      fmt::format("browseMatch={} queue={} virtual={} browseItems={} playlist={}", match ? 1 : 0, 0,
                  browse_.isVirtual ? 1 : 0, browse_.RowCount(), queue_.items.size());
  LogListArtistFlashNote("notify_playlist_changed", detail.c_str());
  pane_->InvalidatePaintCache("NotifyPlaylistChanged");
  if (match) {
    // A list shown as the playing one is the queue: it follows the queue's edits (a category
    // matches by its paths, so it holds them already).
    const bool mirror = browse_.kind != PlaylistSource::Category && browse_.findText.empty();
    // A category paged from the library only needs its visible window loaded; the queue is not
    // copied into it.
    if (browse_.isVirtual && !browse_.PagesCompact()) {
      EnsureBrowseVisibleForPaint();
    } else if (mirror) {
      // Unfiltered: paged from the queue when long, else one copy of it as the rows (baseRows
      // empty, as for a new list).
      ShowQueueList();
      EnsureBrowseVisibleForPaint();
    } else {
      // Reached by a filtered list and by a loaded category. RebuildBrowseRows works from the
      // whole list, so an empty baseRows is first filled from the queue, which holds the same list
      // as the match has shown.
      if (browse_.baseRows.empty() && !queue_.items.empty())
        browse_.baseRows = queue_.items.ToVector();
      RebuildBrowseRows();
    }
  }
  // In the other views the rows stand for category values, which a change of the queue does not
  // refresh here.
  if (host_.LibraryPaneVisible() && viewMode_ == kViewPlaylists) RefreshPlaylistsViewRows();
  host_.PlaylistChanged();
  host_.InvalidateListWindows();
}

void LibraryBrowser::OfferQueueCopy(PathList copy) { offeredQueueCopy_ = std::move(copy); }

// Uses up the copy left by OfferQueueCopy. It is returned only if it still equals the queue's
// items; otherwise, or with none offered, a fresh copy is made.
PathList LibraryBrowser::TakeQueueItemsCopy() {
  PathList offered = std::move(offeredQueueCopy_);
  // A moved-from list has no guaranteed content, so it is cleared to make sure the offer is not
  // used twice.
  offeredQueueCopy_.clear();
  if (!offered.empty() && offered == queue_.items) return offered;
  return queue_.items.ToVector();
}

void LibraryBrowser::OnLibraryPaneShown() {
  if (viewMode_ != kViewPlaylists) return;
  RefreshPlaylistsViewRows();
  pane_->InvalidatePaintCache("LibraryPaneShown");
}

// The light variant of NotifyPlaylistChanged: it marks the chrome for redrawing but neither
// compares lists nor rebuilds any rows.
void LibraryBrowser::NotifyPlaylistChrome() {
  LogListArtistFlashNote("notify_playlist_chrome");
  pane_->chromeDirty = true;
  host_.InvalidateListWindows();
}

void LibraryBrowser::SelectPlayingTrackInBrowse() {
  const int32_t c = PlayingBrowseRow();
  // When the playing list is not shown, the user's selection stays as it is.
  if (c < 0) return;
  browse_.focusRow = c;
  browse_.anchorRow = c;
  browse_.selectedRows = {c};
}

void LibraryBrowser::ScrollToPlayingTrack() {
  SelectPlayingTrackInBrowse();
  // A full repaint is requested even when the playing track has no row here and nothing scrolls.
  pane_->fullRepaint = true;
  if (const int32_t c = PlayingBrowseRow(); c >= 0) {
    EnsureBrowseTrackVisible(c);
    RememberBrowseScroll();
  }
  host_.InvalidateListWindows();
}

// Moves selection and scroll position like ScrollToPlayingTrack, but requests no repaint itself
// and changes nothing when the playing track has no row.
void LibraryBrowser::FollowPlayingTrack() {
  const int32_t c = PlayingBrowseRow();
  if (c < 0) return;
  browse_.focusRow = c;
  browse_.anchorRow = c;
  browse_.selectedRows = {c};
  EnsureBrowseTrackVisible(c);
  RememberBrowseScroll();
}

// The id counts only for saved lists and the archive only for zip lists; for the other kinds the
// first row of that kind is taken. Returns -1 when there is none.
int32_t LibraryBrowser::FindLibraryRow(PlaylistSource kind, const std::string& id,
                                       const std::u16string& archive) const {
  for (size_t i = 0; i < rows_.size(); ++i) {
    const LibraryPaneRow& r = rows_[i];
    if (r.kind != kind) continue;
    if (kind == PlaylistSource::Saved && RowPlaylistId(r) != id) continue;
    if (kind == PlaylistSource::Zip && !SamePath(r.zipArchive, archive)) continue;
    return static_cast<int32_t>(i);
  }
  return -1;
}

void LibraryBrowser::SelectPlayingListRow() {
  const int32_t c = queue_.index;
  // Without a valid playing entry, as in an empty queue, neither pane is changed.
  if (c < 0 || static_cast<size_t>(c) >= queue_.items.size()) return;
  const PlaylistSource s = queue_.sourceKind;
  if (host_.LibraryPaneVisible()) {
    if (s == PlaylistSource::Category) {
      ShowLibraryPlaySource();
    } else {
      // A pane limited to categories cannot switch to the playlists view, so it keeps its mode and
      // takes the other branch.
      if (host_.LibraryScopeOfRole(kFirstLibraryRole) != kScopeCategoriesOnly &&
          viewMode_ != kViewPlaylists) {
        // The inline edit belongs to a row of the old view, so it ends before the rows are
        // replaced.
        host_.EndLibraryInlineEdit();
        viewMode_ = kViewPlaylists;
        SetLibraryScroll(0);
        BrowsePlayingList();
        RebuildLibraryPaneRows(true);
        PrefetchVisibleLibraryListCovers();
        host_.SaveSession();
      } else {
        BrowsePlayingList();
        RebuildLibraryPaneRows(true);
      }
      // The temporary list uses row 0, and a list whose row cannot be found falls back to it as
      // well.
      int32_t row = 0;
      if (s != PlaylistSource::Temporary) {
        row = FindLibraryRow(s, queue_.sourceId, PlayingZipArchivePath());
        if (row < 0) row = 0;
      }
      // False only when the pane has no rows at all, in which case the selection is left alone.
      if (row < static_cast<int32_t>(rows_.size())) {
        selectedRow_ = row;
        EnsureLibraryRowVisible(row);
      }
    }
  }
  // Covers the hidden library pane, where the block above did not bring the playing list into the
  // track list.
  if (s != PlaylistSource::Category && !BrowseMatchesPlaying()) BrowsePlayingList();
  browse_.focusRow = c;
  browse_.selectedRows = {c};
  browse_.anchorRow = c;
  EnsureBrowseTrackVisible(c);
  RememberBrowseScroll();
  // Comes last, so that the refresh already sees the new selection and scroll position.
  NotifyPlaylistChanged();
}

void LibraryBrowser::SetLibraryScroll(int32_t row) {
  // Without this check each call for the current row would throw away the paint cache for nothing.
  if (pane_->topLibraryRow == row) return;
  pane_->InvalidatePaintCache(nullptr);
  pane_->topLibraryRow = row;
  pane_->InvalidatePaintCache("SetLibraryScroll");
}

namespace {

// The top row that shows row r on a page of p rows starting at top, within count rows.
int32_t TopRowShowing(int64_t r, int64_t top, int64_t p, int64_t count) {
  // Scrolls as little as possible. With 10 rows per page and top 20, row 25 keeps 20, row 35 gives
  // 35 - 10 + 1 = 26 and row 5 gives 5.
  int64_t next = top;
  if (r >= top) {
    if (r >= top + p) next = r - p + 1;
  } else {
    next = r;
  }
  // Keeps the last page full: 30 rows at 10 per page allow a top of at most 20. A list shorter
  // than a page always starts at 0.
  return static_cast<int32_t>(std::clamp<int64_t>(next, 0, std::max<int64_t>(0, count - p)));
}

}  // namespace

void LibraryBrowser::EnsureLibraryRowVisible(int32_t row) {
  if (!host_.LibraryPaneVisible()) return;
  const auto count = static_cast<int64_t>(rows_.size());
  if (row < 0 || row >= count) return;
  // At least one row per page is assumed, since a page of 0 would put the top one past the wanted
  // row.
  const int32_t p = std::max(1, host_.RowsPerPage(true));
  const int32_t top = TopRowShowing(row, pane_->topLibraryRow, p, count);
  if (top != pane_->topLibraryRow) SetLibraryScroll(top);
}

void LibraryBrowser::EnsureBrowseTrackVisible(int64_t row) {
  // For a paged list this is the total and not the loaded window, so a row outside the window can
  // be scrolled to as well.
  const int64_t count = browse_.RowCount();
  if (row < 0 || row >= count) return;
  const int32_t p = std::max(1, host_.RowsPerPage(false));
  const int32_t top = TopRowShowing(row, pane_->topTrackRow, p, count);
  // An unchanged top keeps the paint cache.
  if (top == pane_->topTrackRow) return;
  pane_->InvalidatePaintCache(nullptr);
  SetTrackScroll(top);
}
