// Row edits of the panes: tracks reordered by dragging, saved playlists reordered in the left
// pane, rows removed (one, or the selection). When the shown list plays, the edit is made on the
// play queue and the playing track is looked after: untouched it plays on, removed the next one
// plays (or is loaded, or playback stops). Each edit ends with the rows, the list's snapshot or
// store and the queue holding the same order.

#include <algorithm>

#include "browser/BrowseVocabulary.h"
#include "browser/LibraryBrowser.h"
#include "library/PlaylistStore.h"

namespace {

// Compared with host_.PlayerState() before a removal, to choose between playing the next track and
// only loading it.
constexpr int32_t kPlayerPlaying = 1;

// The rows sorted, each once, inside 0..count-1.
std::vector<int32_t> ValidRows(std::vector<int32_t> rows, int64_t count) {
  // std::unique drops only neighbouring duplicates, so the sort has to come first: {5, 2, 2, -1,
  // 9} with a count of 6 becomes {2, 5}.
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  std::erase_if(rows, [count](int32_t r) { return r < 0 || r >= count; });
  return rows;
}

// An index of a list that lost the entry at removed (-1 when the list became empty).
int32_t IndexAfterRemoval(int32_t index, int32_t removed, size_t newSize) {
  // With entry 2 removed, index 4 becomes 3 and index 2 stays 2, which now names the entry that
  // followed. If no entry followed, the index falls back to the new last one. An index of -1 stays
  // -1.
  if (newSize == 0) return -1;
  if (index > removed) return index - 1;
  return std::min(index, static_cast<int32_t>(newSize) - 1);
}

}  // namespace

// ---- Where a shown row lies ----

int32_t LibraryBrowser::BaseIndexOfShownRow(int64_t row) const {
  if (row < 0 || row >= browse_.RowCount()) return -1;
  // A virtual list, an unfiltered one and one without base rows are taken row for row.
  if (browse_.isVirtual) return static_cast<int32_t>(row);
  if (browse_.findText.empty() || browse_.baseRows.empty()) return static_cast<int32_t>(row);
  // The filter keeps the order: the row is the same occurrence of its path in the whole list.
  const std::u16string& path = browse_.rows[static_cast<size_t>(row)];
  // Counts the copies of the path above the row. With a base of {a, b, a} filtered to {a, a}, row
  // 1 has one copy above it, so the second a is wanted, at base index 2. This needs the filter to
  // keep every copy of a path.
  const auto occurrence = std::count(browse_.rows.begin(), browse_.rows.begin() + row, path);
  int64_t seen = 0;
  for (size_t i = 0; i < browse_.baseRows.size(); ++i) {
    if (browse_.baseRows[i] != path) continue;
    if (seen++ == occurrence) return static_cast<int32_t>(i);
  }
  return -1;
}

// ---- Moving rows ----

void LibraryBrowser::DropDraggedTracksAt(int32_t dropRow) {
  BrowseState& b = browse_;
  // Rows of a filtered list are not the list's own places.
  if (!b.findText.empty()) return;
  // The sort is cancelled and the list made whole before any row number is used, because the moves
  // below work on complete vectors.
  CancelBrowseSort();
  if (b.PagesCompact()) MaterializeCategoryList();
  if (b.kind == PlaylistSource::Category) {
    MaterializeCategoryList();
    // A category is reordered through baseRows, so an empty one is filled from the shown rows
    // first.
    if (b.baseRows.empty()) b.baseRows = b.rows;
  }
  const int64_t count = b.kind == PlaylistSource::Category && !b.baseRows.empty()
                            ? static_cast<int64_t>(b.baseRows.size())
                            : b.RowCount();
  if (count < 2) return;
  std::vector<int32_t> moved;
  // The selection wins over the focus row, which is moved only when no row is selected.
  if (!b.selectedRows.empty()) {
    moved.assign(b.selectedRows.begin(), b.selectedRows.end());
  } else if (b.focusRow >= 0) {
    moved.push_back(b.focusRow);
  }
  moved = ValidRows(std::move(moved), count);
  if (moved.empty()) return;
  // The target is a gap between rows, not a row: 0 lies before the first and count lies after the
  // last.
  const int32_t target = std::clamp<int32_t>(dropRow, 0, static_cast<int32_t>(count));
  const int32_t after = MoveInsertionPosition(static_cast<size_t>(count), moved, target);
  // A run of rows dropped where it stands changes nothing.
  if (moved.back() - moved.front() + 1 == static_cast<int32_t>(moved.size()) &&
      after == moved.front())
    return;
  const bool playing = BrowseMatchesPlaying();
  // Moves the entries of a stored list and lets its current index follow the same entry. A
  // negative index means no entry and is left alone. Both row vectors are then copied from the
  // result so that the pane and the stored list agree.
  const auto moveSnapshot = [&](PathList& items, int32_t& index) {
    items = MoveListItems(items, moved, target);
    if (index >= 0) index = MapIndexAfterMove(index, moved, after);
    b.baseRows = items;
    b.rows = items;
  };
  // The playing list is handled ahead of the kinds, so the queue takes the move first and the rows
  // are copied back from it. If the queue refuses the move, the rows keep their order.
  if (playing) {
    if (!queue_.MoveItems(moved, target)) return;
    host_.QueueEdited();
    b.baseRows = queue_.items.ToVector();
    b.rows = queue_.items.ToVector();
    SnapshotPlayingList();
  } else if (b.kind == PlaylistSource::Category) {
    // Only the base order is moved here; the shown rows are rebuilt from it.
    b.baseRows = MoveListItems(b.baseRows, moved, target);
    RebuildBrowseRows();
  } else if (b.kind == PlaylistSource::Saved && !b.savedId.empty()) {
    if (b.baseRows.empty()) b.baseRows = b.rows;
    b.baseRows = MoveListItems(b.baseRows, moved, target);
    b.rows = b.baseRows;
  } else if (b.kind == PlaylistSource::Cd) {
    moveSnapshot(lists_.cd.items, lists_.cd.index);
  } else if (b.kind == PlaylistSource::Zip) {
    // The archive's list is looked up by path, and without an entry for it there is no stored
    // order to change.
    const int32_t i = FindZipPlaylist(b.zipArchive);
    if (i < 0) return;
    ZipPlaylistState& zip = lists_.zipPlaylists[static_cast<size_t>(i)];
    moveSnapshot(zip.items, zip.index);
  } else if (b.kind == PlaylistSource::Url) {
    moveSnapshot(lists_.urls.items, lists_.urls.index);
    lists_.urls.present = !lists_.urls.items.empty();
  } else {
    // This branch also takes a saved list that has no id.
    moveSnapshot(lists_.temporary.items, lists_.temporary.index);
    lists_.temporary.present = !lists_.temporary.items.empty();
  }
  // The moved rows stay selected where they landed.
  b.selectedRows.clear();
  // Selection, focus and anchor go through the same mapping as the entries, so each stays on the
  // track it was on, including tracks that only shifted to make room.
  for (const int32_t r : moved) b.selectedRows.insert(MapIndexAfterMove(r, moved, after));
  if (b.focusRow >= 0) b.focusRow = MapIndexAfterMove(b.focusRow, moved, after);
  if (b.anchorRow >= 0) b.anchorRow = MapIndexAfterMove(b.anchorRow, moved, after);
  // The user's order is now the list's own.
  trackSort_ = kBrowseSortCustom;
  trackSortReverse_ = false;
  if (b.baseRows.empty() && !b.rows.empty()) b.baseRows = b.rows;
  // A category keeps its order through RememberCategoryOrder, even while it plays; the other kinds
  // go to the store. This runs after the rows and the sort mode are settled, so the new order is
  // what gets kept.
  if (b.kind == PlaylistSource::Category) {
    RememberCategoryOrder();
  } else if (playing || viewMode_ == kViewPlaylists) {
    SaveActiveListToStore();
  }
  host_.SaveSession();
  NotifyPlaylistChanged();
  host_.RefreshPlaybackUi();
}

void LibraryBrowser::DropDraggedPlaylistRowAt(int32_t fromRow, int32_t toRow) {
  // The caller's pane shows the rows (the drag happened in it).
  if (viewMode_ != kViewPlaylists || !playlists_) return;
  // The leading rows are not entries of the store, so a row's place there is its number less lead.
  // With lead 2, dragging row 3 to gap 6 calls Move(1, 4), and the row lands at 5 because its own
  // removal closes one place above the gap.
  const int32_t lead = LeadingPlaylistRowCount();
  const auto count = static_cast<int32_t>(rows_.size());
  if (fromRow < lead || fromRow >= count) return;
  toRow = std::clamp(toRow, lead, count);
  // The gaps just above and just below a row both leave it in place.
  if (toRow == fromRow || toRow == fromRow + 1) return;  // dropped where it stands
  if (!playlists_->Move(static_cast<size_t>(fromRow - lead), static_cast<size_t>(toRow - lead)))
    return;
  // The rows are rebuilt from the changed store before the selection is set, since the landing row
  // is a number in the new list.
  RebuildLibraryPaneRows(true);
  // The dragged row stays selected where it landed.
  const int32_t landed = toRow > fromRow ? toRow - 1 : toRow;
  selectedRow_ = std::clamp(landed, 0, static_cast<int32_t>(rows_.size()) - 1);
  host_.SaveSession();
  NotifyPlaylistChanged();
}

// ---- Removing rows ----

bool LibraryBrowser::EraseFromShownList(const std::vector<int32_t>& descending) {
  BrowseState& b = browse_;
  if (b.pagesHeld) MaterializeCategoryList();  // a long saved list is edited loaded whole
  // Indices outside the list are skipped. The current index is adjusted after each erase against
  // the size at that moment, so several removals add up correctly.
  const auto eraseFrom = [&](PathList& items, int32_t* index) {
    for (const int32_t i : descending) {
      if (i < 0 || static_cast<size_t>(i) >= items.size()) continue;
      items.erase(items.begin() + i);
      if (index) *index = IndexAfterRemoval(*index, i, items.size());
    }
    b.baseRows = items;
  };
  if (BrowseMatchesPlaying()) {
    bool removed = false;
    for (const int32_t i : descending) {
      // Stops at the first index the queue refuses; the entries already removed stay removed, and
      // the edit still counts as done.
      if (!queue_.RemoveAt(i)) break;
      removed = true;
    }
    if (!removed) return false;
    host_.QueueEdited();
    if (b.pagesQueue) {
      ShowQueueList();  // the window reloads from the queue
    } else {
      b.baseRows = queue_.items.ToVector();
    }
    if (queue_.sourceKind != PlaylistSource::Temporary) SnapshotPlayingList();
  } else if (b.kind == PlaylistSource::Saved && !b.savedId.empty()) {
    // A saved list has no current index to keep, so it is edited as a local list that then becomes
    // the base rows.
    PathList list = b.WholeList();
    eraseFrom(list, nullptr);
  } else if (b.kind == PlaylistSource::Zip) {
    const int32_t z = FindZipPlaylist(b.zipArchive);
    if (z < 0) return false;
    ZipPlaylistState& zip = lists_.zipPlaylists[static_cast<size_t>(z)];
    eraseFrom(zip.items, &zip.index);
  } else if (b.kind == PlaylistSource::Url) {
    eraseFrom(lists_.urls.items, &lists_.urls.index);
    lists_.urls.present = !lists_.urls.items.empty();
  } else {
    eraseFrom(lists_.temporary.items, &lists_.temporary.index);
    lists_.temporary.present = !lists_.temporary.items.empty();
  }
  RebuildBrowseRows();
  return true;
}

// Returns true when the URL list was emptied and cleared, which tells the caller to end there. The
// playing argument must be the state from before the removal.
bool LibraryBrowser::ClearEmptiedUrlList(bool playing) {
  if (browse_.kind != PlaylistSource::Url) return false;
  const bool empty =
      playing ? queue_.items.empty() : !lists_.urls.present || lists_.urls.items.empty();
  if (!empty) return false;
  ClearUrlPlaylist();
  return true;
}

void LibraryBrowser::RemoveBrowseTrackAt(int32_t row) {
  BrowseState& b = browse_;
  if (b.kind == PlaylistSource::Cd || row < 0 || row >= b.RowCount()) return;
  CancelBrowseSort();
  // A category is made the play queue first, so the removal is done on the queue. The row is
  // checked again afterwards, since the list may have changed length.
  if (b.kind == PlaylistSource::Category) MakeBrowseListPlayQueue();
  if (row >= b.RowCount()) return;
  const int32_t index = BaseIndexOfShownRow(row);
  if (index < 0) return;
  // Everything about the current track is read before the erase, because afterwards queue_.index
  // may name another track.
  const bool playing = BrowseMatchesPlaying();
  const bool wasCurrent = playing && index == queue_.index && host_.PlayerHasTrack();
  const bool wasPlaying = wasCurrent && host_.PlayerState() == kPlayerPlaying;
  const size_t oldSize = playing ? queue_.items.size() : 0;
  if (!EraseFromShownList({index})) return;
  // When the focused row itself goes, focus moves to the playing track's row, or to none if this
  // list is not playing. A focus below the removed row moves up with its track.
  if (b.focusRow == row) {
    b.focusRow = playing ? ShownRowOfQueueIndex(queue_.index) : -1;
  } else if (b.focusRow > row) {
    --b.focusRow;
  }
  b.focusRow = std::min<int32_t>(b.focusRow, static_cast<int32_t>(b.RowCount()) - 1);
  if (ClearEmptiedUrlList(playing)) return;
  RebuildLibraryPaneRows(true);
  SaveActiveListToStore();
  if (wasCurrent) {
    // True when the last entry was removed: index 4 of 5 gives 5 >= 5. No track follows it, so
    // playback stops instead of going on.
    if (queue_.items.empty() || static_cast<size_t>(index) + 1 >= oldSize) {
      host_.StopPlayback();
      host_.LoadCurrentEntry();
    } else if (wasPlaying) {
      ResetBrowseSelectionToPlaying();
      host_.PlayAtIndex(queue_.index);  // the track that followed
      NotifyPlaylistChanged();
      host_.RefreshPlaybackUi();
      return;
    } else {
      // The removed track was loaded but not playing, so its successor is loaded without being
      // started.
      host_.HaltPlayer();
      host_.LoadCurrentEntry();
    }
  }
  ResetBrowseSelectionToPlaying();
  NotifyPlaylistChanged();
  host_.RefreshPlaybackUi();
}

void LibraryBrowser::RemoveSelectedBrowseTracks() {
  BrowseState& b = browse_;
  if (b.kind == PlaylistSource::Cd) return;
  CancelBrowseSort();
  if (b.kind == PlaylistSource::Category) MakeBrowseListPlayQueue();
  const std::vector<int32_t> selected =
      ValidRows({b.selectedRows.begin(), b.selectedRows.end()}, b.RowCount());
  if (selected.empty()) return;
  // A single row takes the simpler path, which also looks after the focus row.
  if (selected.size() == 1) {
    RemoveBrowseTrackAt(selected.front());
    return;
  }
  // The list's own places of the rows, highest first, so lower ones stay valid while removing.
  std::vector<int32_t> indices;
  // All rows are translated before anything is erased, since the translation counts copies in the
  // unchanged lists.
  for (const int32_t r : selected) {
    const int32_t i = BaseIndexOfShownRow(r);
    if (i >= 0) indices.push_back(i);
  }
  std::sort(indices.rbegin(), indices.rend());
  if (indices.empty()) return;
  const bool playing = BrowseMatchesPlaying();
  const auto isRemoved = [&](int32_t i) {
    return std::find(indices.begin(), indices.end(), i) != indices.end();
  };
  const bool currentRemoved = playing && isRemoved(queue_.index) && host_.PlayerHasTrack();
  bool wasPlaying = false;
  int32_t next = -1;
  if (currentRemoved) {
    // Read before HaltPlayer below, which would otherwise hide that the track was playing.
    wasPlaying = host_.PlayerState() == kPlayerPlaying;
    // Looks for the first entry after the current one that survives; next stays -1 if there is
    // none.
    for (auto i = static_cast<size_t>(queue_.index) + 1; i < queue_.items.size(); ++i) {
      if (!isRemoved(static_cast<int32_t>(i))) {
        next = static_cast<int32_t>(i);
        break;
      }
    }
    // Turns next into its place after the removal. With 1, 2 and 4 removed and 2 current, next is
    // 3; two removed entries lie below it, so it becomes 1.
    if (next >= 0) {
      next -= static_cast<int32_t>(
          std::count_if(indices.begin(), indices.end(), [next](int32_t i) { return i < next; }));
    }
    host_.HaltPlayer();
  }
  if (!EraseFromShownList(indices)) return;
  if (ClearEmptiedUrlList(playing)) return;
  RebuildLibraryPaneRows(true);
  SaveActiveListToStore();
  if (currentRemoved) {
    if (queue_.items.empty() || next < 0) {
      host_.StopPlayback();
      host_.LoadCurrentEntry();
    } else if (wasPlaying) {
      ResetBrowseSelectionToPlaying();
      host_.PlayAtIndex(next);
    } else {
      // Nothing was playing, so the queue only moves to the surviving track and loads it.
      if (static_cast<size_t>(next) < queue_.items.size()) MoveCurrentIndexTo(next);
      host_.LoadCurrentEntry();
    }
  }
  ResetBrowseSelectionToPlaying();
  NotifyPlaylistChanged();
  host_.RefreshPlaybackUi();
}

// Returns false only when the left pane has the focus, leaving the key unhandled here. Otherwise
// it returns true, even if there was no row to remove.
bool LibraryBrowser::HandleDeleteKey() {
  if (host_.LibraryPaneVisible() && libraryFocused_ && libraryFocus_ == 0) return false;
  BrowseState& b = browse_;
  if (b.selectedRows.size() >= 2) {
    RemoveSelectedBrowseTracks();
    return true;
  }
  // With fewer than two rows selected, the row is the selected one, else the focused one, else the
  // playing track of the shown list.
  int32_t row = -1;
  if (!b.selectedRows.empty()) {
    row = *b.selectedRows.begin();
  } else if (b.focusRow >= 0) {
    row = b.focusRow;
  } else if (BrowseMatchesPlaying() && queue_.index >= 0 &&
             static_cast<size_t>(queue_.index) < queue_.items.size()) {
    row = queue_.index;
  }
  if (row >= 0 && row < b.RowCount()) RemoveBrowseTrackAt(row);
  return true;
}
