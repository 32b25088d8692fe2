// Play sources and list snapshots: the playing list saved into its snapshot before another list
// takes the queue, the track list showing the playing list, and the library play source (which
// category, with which filter, seeded a library-backed queue).

#include "browser/BrowseVocabulary.h"
#include "browser/LibraryBrowser.h"

// Keeps three things in step: the queue, the shown list in browse_ and the record in
// lists_.libraryPlay of the category that filled the queue. Adopting a category writes that record
// along with hashes of its unedited paths, and showing the play source reads it back to restore
// view, filter and selected row. BrowsePlayingList is the common step that puts the queue's tracks
// on show, and it clears the record when the queue does not come from a category. A view mode of 0
// in the record means that none is set.
void LibraryBrowser::SnapshotPlayingList() {
  // Another list may take the queue next: a list paged from the queue gets its own copy first.
  if (browse_.PagesCompact()) MaterializeCategoryList();
  switch (queue_.sourceKind) {
    case PlaylistSource::Temporary:
      SnapshotTemporaryList(queue_, lists_.temporary);
      break;
    case PlaylistSource::Cd:
    case PlaylistSource::Zip:
      SnapshotCdOrZipList();
      break;
    case PlaylistSource::Url:
      SnapshotUrlList();
      break;
    default:
      break;
  }
}

size_t LibraryBrowser::BrowsePlayingList() {
  DropShownList();  // the queue's list takes its place below
  const PlaylistSource s = queue_.sourceKind;
  if (s == PlaylistSource::Category) {
    browse_.kind = PlaylistSource::Category;
    browse_.savedId.clear();
    browse_.zipArchive.clear();
    // A category key already set is kept, which lets ShowLibraryPlaySource choose the category
    // before calling here. The recorded source only fills a gap.
    if (browse_.categoryKey.empty() && !lists_.libraryPlay.categoryKey.empty()) {
      browse_.categoryKey = lists_.libraryPlay.categoryKey;
      browse_.categoryView = lists_.libraryPlay.viewMode;
    }
  } else {
    ClearLibraryPlaySource();
    browse_.categoryKey.clear();
    browse_.savedId.clear();
    browse_.zipArchive.clear();
    switch (s) {
      case PlaylistSource::Saved:
        browse_.kind = s;
        browse_.savedId = queue_.sourceId;
        break;
      case PlaylistSource::Zip:
        browse_.kind = s;
        browse_.zipArchive = PlayingZipArchivePath();
        break;
      case PlaylistSource::Cd:
      case PlaylistSource::Url:
        browse_.kind = s;
        break;
      default:
        browse_.kind = PlaylistSource::Temporary;
        break;
    }
  }
  if (browse_.kind == PlaylistSource::Category) {
    // A category gets its own copy of the queue's tracks, while the other kinds show the queue's
    // list itself and need the new generation started separately.
    SetBrowseList(TakeQueueItemsCopy());
  } else {
    ShowQueueList();
    BeginNewListGeneration();
  }
  const bool valid = queue_.index >= 0 && static_cast<size_t>(queue_.index) < queue_.items.size();
  browse_.focusRow = valid ? queue_.index : -1;
  // Returns 0 when the queue has no valid current track, even if it holds items.
  return valid ? queue_.items.size() : 0;
}

void LibraryBrowser::AdoptBrowseAsLibraryPlaySource() {
  LibraryPlaySource& source = lists_.libraryPlay;
  source.viewMode = browse_.categoryView;
  if (IsSmartView(browse_.categoryView)) {
    // A smart view is identified by its view alone, so its key is derived from the view and no
    // filter is recorded.
    source.categoryKey = SmartListKeyOfView(browse_.categoryView);
    source.filter = LibraryFilter();
  } else {
    source.categoryKey = browse_.categoryKey;
    source.filter = IsLibraryFilterActive() ? filter_ : LibraryFilter();
  }
  RememberLibraryQueueBase();
}

void LibraryBrowser::RememberLibraryQueueBase() {
  LibraryPlaySource& source = lists_.libraryPlay;
  // viewMode_ is switched only while the paths are collected. An early return added before it is
  // put back would leave the browser in the wrong view.
  const int32_t saved = viewMode_;
  viewMode_ = source.viewMode;
  PathList base;
  if (!source.categoryKey.starts_with(kSmartKeyPrefix)) {
    base = AllPathsOfCategory(source.categoryKey, source.viewMode);
  } else {
    base = CollectSmartListPaths(source.viewMode);
  }
  // If the category yields no paths, the queue's own tracks serve as the base.
  source.baseHashes = HashPathKeys(base.empty() ? PathsView(queue_.items) : PathsView(base));
  viewMode_ = saved;
}

void LibraryBrowser::ShowLibraryPlaySource() {
  if (!host_.LibraryPaneVisible() || queue_.sourceKind != PlaylistSource::Category) return;
  const LibraryPlaySource& source = lists_.libraryPlay;
  // No view was recorded, so the queue is shown without changing view or filter.
  if (source.viewMode == 0) {
    BrowsePlayingList();
    RebuildLibraryPaneRows(true);
    return;
  }
  bool changed = false;
  if (viewMode_ != source.viewMode) {
    host_.EndLibraryInlineEdit();
    viewMode_ = source.viewMode;
    lastCategoryViewMode_ = source.viewMode;
    // Remembered orders are dropped when the view changes; a changed filter alone leaves them.
    ForgetCategoryOrders();
    changed = true;
  }
  if (!LibraryFiltersEqual(filter_, source.filter)) {
    filter_ = source.filter;
    changed = true;
  }
  browse_.kind = PlaylistSource::Category;
  browse_.savedId.clear();
  browse_.zipArchive.clear();
  // Set before BrowsePlayingList, which would otherwise keep the key of the category shown until
  // now.
  browse_.categoryKey = source.categoryKey;
  browse_.categoryView = source.viewMode;
  RebuildLibraryPaneRows(true);
  BrowsePlayingList();
  if (!rows_.empty()) {
    if (IsSmartView(viewMode_)) {
      selectedRow_ = 0;
    } else if (!source.categoryKey.empty()) {
      // Row 0 stays selected if no row carries the recorded key.
      selectedRow_ = 0;
      for (size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].kind == PlaylistSource::Category &&
            rows_[i].categoryKey == source.categoryKey) {
          selectedRow_ = static_cast<int32_t>(i);
          break;
        }
      }
    }
    EnsureLibraryRowVisible(selectedRow_);
  }
  if (changed) {
    PrefetchVisibleLibraryListCovers();
    host_.SaveSession();
  }
  const int32_t c = queue_.index;
  // The index is checked against the queue, since it may be negative or past the end when nothing
  // is current.
  if (c >= 0 && static_cast<size_t>(c) < queue_.items.size()) {
    browse_.focusRow = c;
    browse_.selectedRows = {c};
    browse_.anchorRow = c;
    EnsureBrowseTrackVisible(c);
    RememberBrowseScroll();
  }
}

void LibraryBrowser::ClearLibraryPlaySource() {
  LibraryPlaySource& source = lists_.libraryPlay;
  source.viewMode = 0;
  source.categoryKey.clear();
  source.filter = LibraryFilter();
  source.baseHashes.clear();
}

void LibraryBrowser::ResetLibraryAndBrowsePlaying() {
  // The playing list is put on show first, so the pane rows are rebuilt with browse_ already
  // describing it.
  BrowsePlayingList();
  RebuildLibraryPaneRows(true);
}
