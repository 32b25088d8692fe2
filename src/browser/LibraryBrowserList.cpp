// The shown list of the track list: new lists, the paged category with its window of loaded
// paths, the find filter, loading a category whole, library sorts of a category, turning the shown
// category into the play queue, and removing a deleted file from every list.

#include <algorithm>
#include <mutex>

#include "browser/BrowseVocabulary.h"
#include "browser/BrowseWindow.h"
#include "browser/LibraryBrowser.h"
#include "browser/TextMatching.h"
#include "foundation/Localization.h"
#include "foundation/PathText.h"
#include "foundation/TrackStats.h"
#include "foundation/UiStall.h"
#include "library/TrackDurationCache.h"
#include "metadata/LocationTitles.h"

// Keeps the rows of the track list in one of two forms. Held whole, baseRows is the unfiltered
// list and rows what is shown; paged, rows is a window that starts at windowStart inside a list of
// virtualCount entries read from the library, the queue or a compactly held list.
// EnsureBrowsePathWindow moves that window on demand, and work that needs the whole list, such as
// a find or making it the queue, goes through MaterializeCategoryList, which ends paging. Deleting
// files goes over whichever form is in use, and over the stored temporary list as well.
void LibraryBrowser::BeginNewListGeneration() {
  // A sort of the list that was shown must not land on this one.
  CancelBrowseSort();
  ++displayWarmGeneration_;
  if (durations_) durations_->NewGeneration();
  if (host_.PanesShown()) host_.InvalidateListWindows();
}

// A find text that is already set stays in force: the list then goes to baseRows and rows is
// rebuilt as its matches.
void LibraryBrowser::SetBrowseList(PathList list) {
  // Paging has to end first, because RebuildBrowseRows treats a list still marked virtual as one
  // to load and would not filter the list given here.
  browse_.EndPaging();
  if (browse_.findText.empty()) {
    // Unfiltered, the list is held once, as the rows: baseRows stays empty (a list never
    // filtered) until a find text needs the whole list apart from the rows it shows.
    browse_.baseRows.clear();
    browse_.rows = std::move(list);
  } else {
    browse_.baseRows = std::move(list);
    RebuildBrowseRows();
  }
  BeginNewListGeneration();
}

void LibraryBrowser::ShowSavedList(bool read, CompactPaths items) {
  // Paging is used only for a list that was read, is long enough, has no find text and is not the
  // one playing. Any other list goes to ShowSavedRows as a full copy, or as an empty list when it
  // was not read.
  if (read && items.size() >= BrowseState::kQueuePagingRows && browse_.findText.empty() &&
      !BrowseMatchesPlaying()) {
    // The rows are read from the list's own entries a window at a time, as they are held.
    browse_.EndPaging();
    browse_.isVirtual = true;
    browse_.pagesHeld = true;
    // The count is taken before the next line moves the entries away.
    browse_.virtualCount = items.size();
    browse_.heldList = std::move(items);
    browse_.rows = PathList();
    browse_.baseRows = PathList();
    BeginNewListGeneration();
    return;
  }
  ShowSavedRows(read, read ? items.ToVector() : PathList());
}

void LibraryBrowser::ShowQueueList() {
  // A shorter queue is copied into rows instead. While paged, the count set here is only a
  // starting value: EnsureBrowsePathWindow takes it from the queue again before it plans a window.
  if (queue_.items.size() >= BrowseState::kQueuePagingRows) {
    // The rows are read from the queue a window at a time; the copies of the list go.
    browse_.isVirtual = true;
    browse_.pagesQueue = true;
    browse_.virtualCount = queue_.items.size();
    browse_.windowStart = 0;
    browse_.rows = PathList();
    browse_.baseRows = PathList();
    offeredQueueCopy_ = PathList();
    return;
  }
  browse_.EndPaging();
  browse_.baseRows.clear();
  browse_.rows = TakeQueueItemsCopy();
}

// Sets up the paging state without loading a path; the first EnsureBrowsePathWindow reads rows. A
// knownCount saves the library from counting the category.
void LibraryBrowser::BeginVirtualCategoryBrowse(const std::u16string& key,
                                                std::optional<uint64_t> knownCount) {
  browse_.isVirtual = true;
  browse_.categoryKey = key;
  // The view is stored beside the key because later window loads look up the dimension from
  // categoryView, so they still find this category after viewMode_ has changed.
  browse_.categoryView = viewMode_;
  browse_.findText.clear();
  if (knownCount) {
    browse_.virtualCount = *knownCount;
  } else {
    int64_t count = 0;
    if (library_) count = library_->CountInCategory(LibraryDimensionForView(viewMode_), key);
    // A negative count becomes 0 before the cast; cast directly, -1 would turn into the largest
    // uint64_t value.
    browse_.virtualCount = static_cast<uint64_t>(std::max<int64_t>(0, count));
  }
  browse_.windowStart = 0;
  browse_.baseRows.clear();
  browse_.rows.clear();
  browse_.focusRow = -1;
  BeginNewListGeneration();
}

// Reads only what is already in memory and gives an empty path for a row outside it. With
// windowStart 200 and 100 rows loaded, row 250 is rows[50], while rows 199 and 300 give an empty
// path.
std::u16string LibraryBrowser::LoadedPathAt(int64_t row) const {
  if (row < 0) return {};
  // A list paged from compactly held entries has every row at hand there.
  if (const CompactPaths* paged = PagedList())
    return static_cast<uint64_t>(row) < paged->size() ? (*paged)[static_cast<size_t>(row)]
                                                      : std::u16string();
  const uint64_t start = browse_.isVirtual ? browse_.windowStart : 0;
  // Must come before the subtraction: the values are unsigned, so row 199 with start 200 would
  // wrap to a huge index.
  if (static_cast<uint64_t>(row) < start) return {};
  const uint64_t at = static_cast<uint64_t>(row) - start;
  return at < browse_.rows.size() ? browse_.rows[at] : std::u16string();
}

// Unlike LoadedPathAt, this may replace the loaded window to reach the row, so references into
// browse_.rows do not survive the call.
std::u16string LibraryBrowser::BrowsePathAt(int64_t row) {
  if (row < 0 || row >= browse_.RowCount()) return {};
  if (browse_.isVirtual) EnsureBrowsePathWindow(static_cast<uint64_t>(row), 1);
  return LoadedPathAt(row);
}

void LibraryBrowser::EnsureBrowsePathWindow(uint64_t first, uint64_t count) {
  if (!browse_.isVirtual) return;
  // The queue can grow or shrink while it is shown, so its size is taken again before the window
  // is planned.
  if (browse_.pagesQueue) browse_.virtualCount = queue_.items.size();
  // The plan weighs the wanted range against the window already loaded; when it asks for no load,
  // rows and windowStart stay as they are.
  const BrowseWindowPlan plan = PlanBrowseWindow(browse_.virtualCount, first, count,
                                                 browse_.windowStart, browse_.rows.size());
  if (!plan.load) return;
  UiStallTimer stall("EnsureBrowsePathWindow", kWindowLoadStallMs);
  PathList rows;
  // Entries held in memory are copied straight from their range, with no library query and no
  // recount.
  if (const CompactPaths* paged = PagedList()) {
    const auto begin = paged->begin() + static_cast<std::ptrdiff_t>(plan.start);
    rows.assign(begin, begin + static_cast<std::ptrdiff_t>(plan.count));
    browse_.rows = std::move(rows);
    browse_.windowStart = plan.start;
    return;
  }
  const int32_t dimension = LibraryDimensionForView(browse_.categoryView);
  if (library_) {
    rows = library_->PathsForRange(dimension, browse_.categoryKey, plan.start, plan.count, true);
    // Fewer rows than the count promised: the category changed since it was counted.
    if (rows.size() < plan.count) {
      const int64_t count = library_->CountInCategory(dimension, browse_.categoryKey);
      browse_.virtualCount = static_cast<uint64_t>(std::max<int64_t>(0, count));
    }
  }
  browse_.rows = std::move(rows);
  // windowStart must change together with rows, since LoadedPathAt subtracts it to index them.
  browse_.windowStart = plan.start;
}

void LibraryBrowser::EnsureBrowseVisibleForPaint() {
  if (!browse_.isVirtual) return;
  UiStallTimer stall("EnsureBrowseVisibleForPaint", kWindowLoadStallMs);
  const uint64_t n = browse_.virtualCount;
  if (n == 0) {
    SetTrackScroll(0);
    return;
  }
  // Holds the top row inside the list: with 40 rows left and a top row of 90, the scroll becomes
  // 39.
  SetTrackScroll(std::clamp<int64_t>(pane_->topTrackRow, 0, static_cast<int64_t>(n) - 1));
  EnsureBrowsePathWindow(static_cast<uint64_t>(pane_->topTrackRow), kBrowsePaintRows);
  // The load can come back empty, for example when the category shrank and was recounted in the
  // process. The view then returns to the top instead of painting nothing.
  if (pane_->topTrackRow != 0 && browse_.rows.empty()) {
    EnsureBrowsePathWindow(0, kBrowseTopRows);
    SetTrackScroll(0);
  }
}

void LibraryBrowser::SetTrackScroll(int32_t row) {
  // Painting calls this each time for a paged list, so an unchanged row must not throw away the
  // paint cache.
  if (pane_->topTrackRow == row) return;
  pane_->topTrackRow = row;
  pane_->InvalidatePaintCache("SetTrackScroll");
}

void LibraryBrowser::MaterializeCategoryList() {
  if (!browse_.isVirtual) return;
  // The full copy is made before EndPaging, which ends the paging state that the pointer was taken
  // from.
  if (const CompactPaths* paged = PagedList()) {
    // Unfiltered, the copy is held once, as the rows.
    PathList all = paged->ToVector();
    browse_.EndPaging();
    if (browse_.findText.empty()) {
      browse_.baseRows.clear();
      browse_.rows = std::move(all);
    } else {
      browse_.baseRows = std::move(all);
      RebuildBrowseRows();
    }
    return;
  }
  // The category is read in full before EndPaging. RebuildBrowseRows then sees a list held whole
  // and either copies or filters baseRows.
  browse_.baseRows = AllPathsOfCategory(browse_.categoryKey, browse_.categoryView);
  browse_.EndPaging();
  RebuildBrowseRows();
}

PathList LibraryBrowser::AllPathsOfCategory(const std::u16string& key, int32_t viewMode) {
  if (!library_) return {};
  return library_->PathsForRange(LibraryDimensionForView(viewMode), key, 0, MediaLibrary::kAllRows,
                                 false);
}

void LibraryBrowser::RebuildBrowseRows() {
  // A paged list without a find text needs no rebuild. With one, MaterializeCategoryList loads
  // everything, ends paging and calls back here, and that second call takes the filtering path
  // below.
  if (browse_.isVirtual) {
    if (browse_.findText.empty()) return;
    MaterializeCategoryList();  // filters on its way back
    return;
  }
  if (browse_.findText.empty()) {
    browse_.rows = browse_.baseRows;
    return;
  }
  const size_t before = browse_.rows.size();
  PathList rows;
  for (const std::u16string& path : browse_.baseRows) {
    const MediaTrackDisplay display = ResolveTrackDisplay(path);
    bool match = false;
    // One matching field among title, artist and album is enough. The display title of the path
    // and the path itself are tried only when none of the three matched.
    for (const std::u16string* field : {&display.title, &display.artist, &display.album}) {
      match = match || (!field->empty() && MatchesSearchText(*field, browse_.findText));
    }
    if (!match) {
      const std::u16string name = TrackDisplayTitle(path);
      match = (!name.empty() && MatchesSearchText(name, browse_.findText)) ||
              MatchesSearchText(path, browse_.findText);
    }
    if (match) rows.push_back(path);
  }
  browse_.rows = std::move(rows);
  if (browse_.rows.size() != before) ++displayWarmGeneration_;
}

bool LibraryBrowser::ClearBrowseFilter() {
  browse_.findText.clear();
  // A paged list has only its text cleared, as its rows are a window and not a filtered copy.
  if (!browse_.isVirtual) {
    // Empty baseRows beside filled rows means the list was never filtered, so rows is the whole
    // list. Without this copy the next line would empty the view.
    if (browse_.baseRows.empty() && !browse_.rows.empty()) browse_.baseRows = browse_.rows;
    browse_.rows = browse_.baseRows;
  }
  return false;
}

void LibraryBrowser::DropShownList() {
  browse_.findText.clear();
  browse_.rows.clear();
  browse_.baseRows.clear();
}

void LibraryBrowser::SetBrowseFindText(const std::u16string& text) {
  // The filter reads from baseRows, which is empty for a list never filtered, so the rows are
  // copied there first. A paged list is skipped, since materializing it fills baseRows.
  if (!browse_.isVirtual && browse_.baseRows.empty() && !browse_.rows.empty())
    browse_.baseRows = browse_.rows;
  browse_.findText = text;
  RebuildBrowseRows();
  // Selection, focus and anchor are row numbers of the former rows and would point at other tracks
  // after the filter.
  browse_.selectedRows.clear();
  browse_.focusRow = -1;
  browse_.anchorRow = -1;
  pane_->InvalidatePaintCache("SetBrowseFindText");
}

// Gives no order for a list that is not a category, for the placeholder key and for sort keys not
// named in the switch; SortCategoryInLibrary then returns false.
std::optional<CategorySortOrder> LibraryBrowser::LibrarySortOrderFor(int32_t sortKey) const {
  if (browse_.kind != PlaylistSource::Category || browse_.categoryKey == kPlaceholderKey)
    return std::nullopt;
  switch (sortKey) {
    case kBrowseSortArtist:
      return kSortByArtist;
    case kBrowseSortAlbum:
      return kSortByAlbum;
    case kBrowseSortDuration:
      return kSortByDuration;
    case kBrowseSortRating:
      return kSortByRating;
    case kBrowseSortFileName:
      return kSortByPath;
    default:
      return std::nullopt;
  }
}

// On false the shown list is untouched. On success the sorted paths replace baseRows, and a find
// text in force is applied to them again.
bool LibraryBrowser::SortCategoryInLibrary(int32_t sortKey, bool reverse) {
  const std::optional<CategorySortOrder> order = LibrarySortOrderFor(sortKey);
  if (!order || !library_) return false;
  PathList sorted;
  const int32_t dimension = LibraryDimensionForView(browse_.categoryView);
  library_->SortedPathsInCategory(dimension, browse_.categoryKey, *order, reverse, sorted, {});
  // An empty result is accepted only if the category really has no tracks; otherwise it counts as
  // a failed sort and must not blank the list.
  if (sorted.empty() && library_->CountInCategory(dimension, browse_.categoryKey) > 0) return false;
  browse_.baseRows = std::move(sorted);
  browse_.EndPaging();
  RebuildBrowseRows();
  return true;
}

void LibraryBrowser::MakeBrowseListPlayQueue() {
  if (browse_.kind != PlaylistSource::Category) return;
  CancelBrowseSort();
  MaterializeCategoryList();
  // A copy, because baseRows is overwritten further down. Empty baseRows means that rows already
  // is the whole list.
  const PathList list = browse_.baseRows.empty() ? browse_.rows : browse_.baseRows;
  if (!BrowseMatchesPlaying()) {
    host_.StopPlayback();
    // The playing list has to be recorded before SetTemporaryList overwrites the queue.
    SnapshotPlayingList();
    const int32_t start =
        browse_.focusRow >= 0 && static_cast<size_t>(browse_.focusRow) < list.size()
            ? browse_.focusRow
            : 0;
    // An empty category gives an empty queue of that category, which the edit then fills.
    queue_.SetTemporaryList(list, start, queue_.mode);
    host_.QueueEdited();
    AdoptBrowseAsLibraryPlaySource();
    SetCategorySourceName();
  }
  browse_.EndPaging();
  // The base list is taken back from the queue, so that it holds the queue's entries in the
  // queue's order.
  browse_.baseRows = queue_.items.ToVector();
  RebuildBrowseRows();
  if (BrowseMatchesPlaying() && queue_.index >= 0 &&
      static_cast<size_t>(queue_.index) < queue_.items.size())
    browse_.focusRow = queue_.index;
  RebuildLibraryPaneRows(true);
}

void LibraryBrowser::SetCategorySourceName() {
  std::u16string name;
  // The name comes from the selected row only when that row is a category; otherwise the source
  // gets an empty name.
  if (selectedRow_ >= 0 && static_cast<size_t>(selectedRow_) < rows_.size() &&
      rows_[static_cast<size_t>(selectedRow_)].kind == PlaylistSource::Category)
    name = rows_[static_cast<size_t>(selectedRow_)].displayName;
  queue_.SetSourceLibrary(name);
  queue_.sourceId.clear();
}

bool LibraryBrowser::RemoveTrackEverywhere(const std::u16string& path) {
  // Acts only when the host reports the local file as missing; a path that is still there is left
  // in all the lists.
  if (!host_.IsMissingLocalFile(path)) return false;
  CompactPathSet paths;
  paths.Insert(path);
  return RemoveDeletedTracks(paths, true);
}

void LibraryBrowser::RemoveTracksEverywhere(const CompactPathSet& paths) {
  RemoveDeletedTracks(paths, false);
}

void LibraryBrowser::RemoveTracksFromLibrary(const std::vector<std::u16string>& paths) {
  if (library_ && !paths.empty()) library_->RemoveTracks(paths);
}

bool LibraryBrowser::RemoveDeletedTracks(const CompactPathSet& paths, bool withQueue) {
  if (paths.empty()) return false;
  // With withQueue false the library and the queue are left alone here, and changed starts true,
  // so the save and the notifications below run even if no list held a path.
  bool changed = !withQueue;
  if (library_ && withQueue) {
    // RemoveTrack stands on the left of the ||, so it runs for each path even after changed has
    // become true.
    for (const std::u16string& path : paths.Paths())
      changed = library_->RemoveTrack(path, true) || changed;
  }
  const auto gone = [&paths](const std::u16string& p) { return paths.Contains(p); };
  const bool fromBase = std::erase_if(browse_.baseRows, gone) > 0;
  ShrinkIfMostlyEmpty(browse_.baseRows);
  if (browse_.pagesHeld) {
    // Marks what stays and compacts once: for entries a, b, c with b deleted the marks are true,
    // false, true. The entry string is reused to save an allocation per row.
    std::vector<bool> keep(browse_.heldList.size(), true);
    std::u16string entry;
    for (size_t i = 0; i < keep.size(); ++i) {
      browse_.heldList.CopyInto(i, entry);
      keep[i] = !gone(entry);
    }
    browse_.heldList.KeepMarked(keep);
    browse_.virtualCount = browse_.heldList.size();
    browse_.rows.clear();
    changed = true;
  } else if (browse_.isVirtual) {
    // The subtraction is capped because the count is unsigned: 3 rows less 5 paths gives 0 instead
    // of wrapping. A paged queue is counted further down, after its own removal.
    if (!browse_.pagesQueue)
      browse_.virtualCount -= std::min<uint64_t>(browse_.virtualCount, paths.size());
    // The window is dropped because entries behind a deleted one have moved up.
    browse_.rows.clear();
    changed = true;
  } else {
    const bool fromRows = std::erase_if(browse_.rows, gone) > 0;
    changed = changed || fromBase || fromRows;
  }
  ShrinkIfMostlyEmpty(browse_.rows);
  TemporaryListSnapshot& temp = lists_.temporary;
  // A temporary list that loses its last item is no longer present and its index becomes -1. With
  // 5 items, index 4 and two deleted, the index becomes 2.
  if (temp.present && std::erase_if(temp.items, gone) > 0) {
    ShrinkIfMostlyEmpty(temp.items);
    temp.present = !temp.items.empty();
    if (temp.index >= static_cast<int32_t>(temp.items.size()))
      temp.index = static_cast<int32_t>(temp.items.size()) - 1;
    changed = true;
  }
  if (withQueue && queue_.RemoveIf(gone) > 0) changed = true;
  if (browse_.pagesQueue) browse_.virtualCount = queue_.items.size();
  if (!changed) return false;
  host_.QueueEdited();
  const int64_t count = browse_.RowCount();
  // Keeps the focus inside the shortened list: focus 9 with 6 rows left becomes 5, and an empty
  // list gives -1, which leaves nothing selected below.
  if (browse_.focusRow >= count) browse_.focusRow = static_cast<int32_t>(count) - 1;
  browse_.selectedRows.clear();
  if (browse_.focusRow >= 0) browse_.selectedRows.insert(browse_.focusRow);
  SaveActiveListToStore();
  NotifyPlaylistChanged();
  return true;
}

std::u16string LibraryBrowser::UnknownCategoryLabel() const {
  return Localize(UnknownCategoryLabelKey(viewMode_));
}

std::vector<std::u16string> LibraryBrowser::CollectSmartListPaths(int32_t viewMode) const {
  if (!stats_) return {};
  switch (viewMode) {
    case kViewMostPlayed:
      return stats_->MostPlayed();
    case kViewRecentlyPlayed:
      return stats_->RecentlyPlayed();
    case kViewFavorites:
      return stats_->Favorites();
    default:
      return {};
  }
}

// Keys with the smart prefix are answered from the play statistics by view; other keys are read
// from the library.
PathList LibraryBrowser::PathsOfCategory(int32_t viewMode, const std::u16string& key) {
  if (key.starts_with(kSmartKeyPrefix)) return CollectSmartListPaths(viewMode);
  return AllPathsOfCategory(key, viewMode);
}
