// Sorting the track list: the footer menu's keys and reverse flag, where a sort runs (at once on
// the UI thread, on a pool task for large lists and every sort by duration, or in the media
// library's SQL for large categories), its progress and end messages, and putting a finished order
// into effect. A sort on the pool carries a generation; every change of the shown list moves the
// generation on, so a result that arrives for another list is dropped.

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>

#include "browser/BrowseVocabulary.h"
#include "browser/LibraryBrowser.h"
#include "foundation/AppMessages.h"
#include "foundation/Localization.h"
#include "foundation/PathText.h"
#include "lib/text/Utf.h"
#include "platform/window/Menu.h"

namespace {

// Turns a chosen sort key into a new order of browse_.baseRows and carries that order into the
// queue or the stored list, the visible rows, the selection and the session. A pool sort is
// entered through EnterAsyncSort, works on its own copy of the paths and shares only sort_ with
// the browser: generation, percent and a result guarded by a mutex. Its messages come back to
// OnBrowseSortProgress and OnBrowseSortDone, which compare the generation before touching
// anything. sortRunning_ admits one sort at a time and is cleared either by the end message or by
// CancelBrowseSort.
constexpr int32_t kMaxSortPercent = 99;

// Keeps a reported percent within 0 to 99: -5 gives 0, 42 stays 42 and 100 gives 99. A running
// sort therefore never shows the negative value that stands for no sort.
int32_t ClampPercent(int64_t p) {
  return p < 1 ? 0 : static_cast<int32_t>(std::min<int64_t>(p, kMaxSortPercent));
}

}  // namespace

// ---- State and menu ----

void LibraryBrowser::RestoreTrackSort(int32_t key, bool reverse) {
  // A key outside the known range falls back to title. Only the setting is restored here; no list
  // is reordered.
  trackSort_ = key >= kBrowseSortTitle && key <= kBrowseSortCustom ? key : kBrowseSortTitle;
  trackSortReverse_ = reverse;
}

bool LibraryBrowser::AppendBrowseSortMenuItems(zwin::Menu& menu) const {
  // With fewer than two rows there is nothing to order, so the menu is left untouched and the
  // caller learns that nothing was added.
  if (browse_.RowCount() < 2) return false;
  for (const BrowseSortMenuEntry& e : kBrowseSortMenu) {
    // The command id is the first id plus the key, and RunBrowseSortCommand subtracts it again.
    // The keys in kBrowseSortMenu must therefore run from 0 without gaps, or a command would fall
    // outside the range tested there.
    menu.Add(kSortMenuFirst + static_cast<uint32_t>(e.key),
             Localize(trackSortReverse_ ? e.reversedText : e.text), trackSort_ == e.key);
  }
  menu.Add(kSortMenuCustom, Localize("menu.sort_custom"), trackSort_ == kBrowseSortCustom);
  menu.AddSeparator();
  menu.Add(kSortMenuReverse, Localize("menu.sort_reverse"), trackSortReverse_);
  return true;
}

bool LibraryBrowser::RunBrowseSortCommand(uint32_t command) {
  const bool sortCommand = command >= kSortMenuFirst && command <= kSortMenuCustom;
  // While a sort runs on the pool another one is ignored: its result would land on top.
  if (sortCommand && sortRunning_.load()) return true;
  if (command >= kSortMenuFirst && command < kSortMenuFirst + std::size(kBrowseSortMenu)) {
    trackSort_ = static_cast<int32_t>(command - kSortMenuFirst);
    SortBrowseList();
    return true;
  }
  if (command == kSortMenuReverse) {
    ToggleBrowseSortReverse();
    return true;
  }
  if (command == kSortMenuCustom) {
    SetBrowseSortCustom();
    return true;
  }
  return false;
}

BrowseSortSources LibraryBrowser::SortSources() const {
  BrowseSortSources s;
  s.library = library_;
  s.durations = durations_;
  // sortStats_ takes precedence over stats_. The fallback captures the TrackStats pointer and not
  // the browser, so that object has to outlive any pool sort that uses it.
  if (sortStats_) {
    s.stats = sortStats_;
  } else if (TrackStats* stats = stats_) {
    s.stats = [stats](const std::u16string& path) { return stats->Get(path); };
  }
  return s;
}

bool LibraryBrowser::BrowseSortRunning() const { return sortRunning_.load(); }

int32_t LibraryBrowser::BrowseSortPercent() const { return sort_->percent.load(); }

// These five values identify the shown list. They are stored when a pool sort starts and compared
// when it ends.
LibraryBrowser::SortSource LibraryBrowser::CurrentSortSource() const {
  return {browse_.kind, browse_.savedId, browse_.categoryKey, browse_.categoryView,
          browse_.zipArchive};
}

// The anchor is the track to find again after the reorder: the current queue track if the shown
// list is playing, otherwise the focused row's path, or empty when no row has focus. It is a path
// because row numbers change with the sort.
std::u16string LibraryBrowser::SortAnchor(bool playing) const {
  if (playing && queue_.index >= 0 && static_cast<size_t>(queue_.index) < queue_.items.size())
    return queue_.CurrentItem();
  return browse_.focusRow >= 0 ? LoadedPathAt(browse_.focusRow) : std::u16string();
}

// ---- Starting a sort ----

void LibraryBrowser::PrepareSortRows(bool playing) {
  // Other kinds of list are left alone here; the callers fill their baseRows from rows.
  if (browse_.kind != PlaylistSource::Category) return;
  MaterializeCategoryList();
  // A playing category takes its order from the queue, which may differ from the rows kept
  // earlier. Otherwise existing baseRows are kept and rows are used only to fill an empty list.
  if (playing) {
    browse_.baseRows = queue_.items.ToVector();
  } else if (browse_.baseRows.empty()) {
    browse_.baseRows = browse_.rows;
  }
}

void LibraryBrowser::SortBrowseList() {
  if (sortRunning_.load()) return;
  // Custom means the order as it stands, so only the setting is saved.
  if (trackSort_ == kBrowseSortCustom) {
    host_.SaveSession();
    return;
  }
  if (browse_.PagesCompact()) MaterializeCategoryList();
  const bool playing = BrowseMatchesPlaying();
  // The anchor is taken before any rows are moved, while focusRow still points at the right track.
  const std::u16string anchor = SortAnchor(playing);
  if (browse_.kind == PlaylistSource::Category) {
    // The library may order a category only while it is not playing, because a playing list must
    // also be reordered in the queue, which ApplyBrowseSortResult does.
    if (!playing && LibrarySortOrderFor(trackSort_)) {
      // A paged category knows its full size only from virtualCount; its rows are just a window.
      const uint64_t count = browse_.isVirtual          ? browse_.virtualCount
                             : browse_.baseRows.empty() ? browse_.rows.size()
                                                        : browse_.baseRows.size();
      // If the pool cannot take the library sort, control falls through to the sort by paths
      // below. Small categories are sorted by the library at once, with the same fallback.
      if (count >= kAsyncSortRows && BeginAsyncBrowseSortViaDb(anchor)) return;
      if (count < kAsyncSortRows && SortCategoryInLibrary(trackSort_, trackSortReverse_)) {
        RememberCategoryOrder();
        RefreshAfterSort(anchor);
        return;
      }
    }
    PrepareSortRows(playing);
  }
  if (browse_.baseRows.empty()) browse_.baseRows = browse_.rows;
  if (browse_.baseRows.size() < 2) {
    host_.SaveSession();
    return;
  }
  // Size or the duration key sends the work to the pool: a list of two tracks sorted by duration
  // goes there too.
  const bool async = browse_.baseRows.size() >= kAsyncSortRows || trackSort_ == kBrowseSortDuration;
  if (async && sortRunner_.submit && sortRunner_.mainWindow) {
    BeginAsyncBrowseSort(browse_.baseRows, trackSort_, trackSortReverse_, anchor, playing);
    return;
  }
  // Without a pool to run on, the sort runs here.
  if (!SortBrowsePaths(browse_.baseRows, trackSort_, trackSortReverse_, SortSources(), {}, {}))
    return;
  ApplyBrowseSortResult(anchor, playing);
}

// Flips the order that is already there instead of sorting again, so a, b, c becomes c, b, a and a
// custom order can be reversed as well. Tracks that compare equal swap places too, and no pool
// task is needed.
void LibraryBrowser::ToggleBrowseSortReverse() {
  if (sortRunning_.load()) return;
  trackSortReverse_ = !trackSortReverse_;
  if (browse_.RowCount() >= 2) {
    if (browse_.PagesCompact()) MaterializeCategoryList();
    const bool playing = BrowseMatchesPlaying();
    if (browse_.kind == PlaylistSource::Category) {
      PrepareSortRows(playing);
    } else if (browse_.baseRows.empty()) {
      browse_.baseRows = browse_.rows;
    }
    if (browse_.baseRows.size() >= 2) {
      const std::u16string anchor = SortAnchor(playing);
      std::reverse(browse_.baseRows.begin(), browse_.baseRows.end());
      ApplyBrowseSortResult(anchor, playing);
      return;
    }
  }
  // Reached with fewer than two rows: the flag has changed and is saved, but no order has.
  host_.SaveSession();
  NotifyPlaylistChanged();
}

void LibraryBrowser::SetBrowseSortCustom() {
  trackSort_ = kBrowseSortCustom;
  // Choosing custom moves no track; a category's present order is remembered so that it can be
  // shown again.
  if (browse_.kind == PlaylistSource::Category) RememberCategoryOrder();
  host_.SaveSession();
}

// ---- Sorts on the pool ----

bool LibraryBrowser::EnterAsyncSort(const std::u16string& anchor, bool anchorIsPlaying,
                                    uint64_t* generation, SortPost* post) {
  // All checks that can refuse come before the shared state is changed, so a false return leaves
  // nothing to undo.
  if (!sortRunner_.submit || !sortRunner_.mainWindow) return false;
  *post = sortRunner_.mainWindow();
  if (!*post) return false;                       // no main window to report to
  // exchange tests and sets the flag in one step, so two starts cannot both pass.
  if (sortRunning_.exchange(true)) return false;  // a second sort waits for none: it is dropped
  *generation = sort_->generation.fetch_add(1) + 1;
  // Anchor, play state and list identity are fixed at the start, because by the time the result
  // arrives the user may have moved on.
  sortAnchor_ = anchor;
  sortAnchorIsPlaying_ = anchorIsPlaying;
  sortSource_ = CurrentSortSource();
  BeginBrowseSortProgress(*generation);
  host_.SetWaitCursor(true);
  return true;
}

// Runs on pool threads and works only through its arguments, with no browser instance needed.
void LibraryBrowser::ReportSortProgress(const std::shared_ptr<SortShared>& shared,
                                        const SortPost& post, uint64_t generation,
                                        int32_t percent) {
  if (shared->generation.load() != generation) return;
  const int32_t p = ClampPercent(percent);
  int32_t stored = shared->percent.load();
  // Only a strictly higher percent is stored and posted, whichever thread reports it.
  while (p > stored) {
    // A failed exchange loads the current value into stored and the loop tests again. With 40
    // stored and 41 and 42 reported together, 41 gives up if 42 was stored first.
    if (shared->percent.compare_exchange_weak(stored, p)) {
      post(WM_APP_BROWSE_SORT_PROGRESS, generation, p);
      return;
    }
  }
}

bool LibraryBrowser::BeginAsyncBrowseSort(PathList paths, int32_t key, bool reverse,
                                          const std::u16string& anchor, bool anchorIsPlaying) {
  if (paths.size() < 2) return false;
  uint64_t generation = 0;
  SortPost post;
  if (!EnterAsyncSort(anchor, anchorIsPlaying, &generation, &post)) return false;
  // The task owns its paths and holds sort_ by shared pointer, so the shared state lives as long
  // as the task does.
  auto task = [shared = sort_, post, sources = SortSources(), generation, key, reverse,
               paths = std::move(paths)]() mutable {
    // The end is posted whatever the engine did, so the running state always ends.
    try {
      const bool sorted = SortBrowsePaths(
          paths, key, reverse, sources,
          [&](int32_t p) { ReportSortProgress(shared, post, generation, p); },
          [&] { return shared->generation.load() != generation; });
      // Only a complete order of the current generation is published. After a failure or a cancel
      // the result is not written, and the end message alone is posted.
      if (sorted && shared->generation.load() == generation) {
        std::lock_guard lock(shared->resultMutex);
        shared->result = std::move(paths);
      }
    } catch (...) {
    }
    post(WM_APP_BROWSE_SORT_DONE, generation, 0);
  };
  if (sortRunner_.submit(kSortTaskName, std::move(task))) return true;
  // No task will post an end message, so the state entered by EnterAsyncSort is undone here.
  CancelBrowseSort();
  return false;
}

bool LibraryBrowser::BeginAsyncBrowseSortViaDb(const std::u16string& anchor) {
  // Not every key has an order in the library; for those the caller must sort by paths.
  const std::optional<CategorySortOrder> order = LibrarySortOrderFor(trackSort_);
  if (!order || !library_) return false;
  uint64_t generation = 0;
  SortPost post;
  if (!EnterAsyncSort(anchor, false, &generation, &post)) return false;
  // View, key, order and direction are copied now, since the browser's fields may change while the
  // query runs.
  auto task = [shared = sort_, post, library = library_, generation,
               dimension = LibraryDimensionForView(browse_.categoryView), key = browse_.categoryKey,
               order = *order, reverse = trackSortReverse_] {
    try {
      PathList sorted;
      library->SortedPathsInCategory(
          dimension, key, order, reverse, sorted, [&](uint64_t done, uint64_t total) {
            // Guards the division below against an empty total.
            if (total == 0) return;
            // The product comes before the division to keep precision: 250 of 500 gives 24750 /
            // 500 = 49. One of 500 would give 0 and is raised to 1, so that started work shows.
            int64_t p = static_cast<int64_t>(done * kMaxSortPercent / total);
            if (p == 0 && done > 0) p = 1;
            ReportSortProgress(shared, post, generation, static_cast<int32_t>(p));
          });
      if (shared->generation.load() == generation) {
        std::lock_guard lock(shared->resultMutex);
        shared->result = std::move(sorted);
      }
    } catch (...) {
    }
    post(WM_APP_BROWSE_SORT_DONE, generation, 0);
  };
  if (sortRunner_.submit(kSortDbTaskName, std::move(task))) return true;
  CancelBrowseSort();
  return false;
}

void LibraryBrowser::BeginBrowseSortProgress(uint64_t generation) {
  if (generation != sort_->generation.load()) return;
  sort_->percent.store(0);
  pane_->InvalidatePaintCache(nullptr);
  host_.InvalidateListWindows();
}

void LibraryBrowser::RepaintBrowseSortProgress() {
  // A negative percent means no sort is in progress; CancelBrowseSort relies on it.
  sort_->percent.store(-1);
  pane_->InvalidatePaintCache(nullptr);
  host_.InvalidateListWindows();
}

void LibraryBrowser::OnBrowseSortProgress(uint64_t generation, int64_t percent) {
  if (generation != sort_->generation.load()) return;
  sort_->percent.store(ClampPercent(percent));
  pane_->InvalidatePaintCache("BrowseSortProgress");
  host_.InvalidateListWindows();
}

void LibraryBrowser::OnBrowseSortDone(uint64_t generation) {
  // The end message is shared with two other background reads, told apart by a bit in the
  // generation. These tests must come before the comparison with the sort's own generation, which
  // would drop them.
  if (generation & kListReadGenerationBit) {
    OnSavedListRead(generation);
    return;
  }
  if (generation & kViewRowsGenerationBit) {
    OnViewRowsRead(generation);
    return;
  }
  // A stale end message must not clear the running flag, which may by now belong to a newer sort.
  if (generation != sort_->generation.load()) return;
  // The running state ends before the checks below, so a result that is then dropped still leaves
  // no progress or wait cursor behind.
  sortRunning_.store(false);
  host_.SetWaitCursor(false);
  PathList result;
  {
    std::lock_guard lock(sort_->resultMutex);
    result = std::move(sort_->result);
    // A moved-from list has no guaranteed content; clearing it keeps this order from being taken
    // for a later sort's result.
    sort_->result.clear();
  }
  RepaintBrowseSortProgress();
  // The order belongs to the list the sort started on, and to the queue only while that list
  // still plays.
  if (sortSource_ != CurrentSortSource()) return;
  if (sortAnchorIsPlaying_ && !BrowseMatchesPlaying()) return;
  // An empty result means the sort failed or was stopped, and the shown order stays.
  if (result.size() < 2) return;
  browse_.baseRows = std::move(result);
  // baseRows now holds the whole list, so the list no longer pages from its former source.
  browse_.EndPaging();
  ApplyBrowseSortResult(sortAnchor_, sortAnchorIsPlaying_);
}

void LibraryBrowser::CancelBrowseSort() {
  if (!sortRunning_.load() && sort_->percent.load() < 0) return;
  // Moving the generation on makes the task's later messages stale. OnBrowseSortDone will ignore
  // its end, so the flag, percent and cursor are reset here.
  sort_->generation.fetch_add(1);
  sortRunning_.store(false);
  RepaintBrowseSortProgress();
  host_.SetWaitCursor(false);
}

// ---- Putting an order into effect ----

void LibraryBrowser::ApplyBrowseSortResult(const std::u16string& anchor, bool anchorIsPlaying) {
  if (anchorIsPlaying) {
    // The queue needs the playing track's place in the new order. If b plays in c, b, a and the
    // list becomes a, b, c, the index stays 1; for c it would go from 0 to 2. An anchor that is
    // not found leaves 0.
    int32_t current = 0;
    if (!anchor.empty()) {
      const auto found = std::find_if(browse_.baseRows.begin(), browse_.baseRows.end(),
                                      [&](const std::u16string& p) { return SamePath(p, anchor); });
      if (found != browse_.baseRows.end())
        current = static_cast<int32_t>(found - browse_.baseRows.begin());
    }
    if (!queue_.ReplaceItems(browse_.baseRows, current)) return;
    host_.QueueEdited();
    // Read back from the queue, so the shown order is the one the queue really holds.
    browse_.baseRows = queue_.items.ToVector();
    SnapshotPlayingList();
    RebuildBrowseRows();
    SelectRowAfterSort(anchor);
    SaveActiveListToStore();
  } else {
    // The list is not playing, so its stored order changes and the queue is left alone.
    SaveSortedListSnapshot(anchor);
    RebuildBrowseRows();
    SelectRowAfterSort(anchor);
  }
  NotifyPlaylistChanged();
  host_.RefreshPlaybackUi();
  host_.SaveSession();
}

void LibraryBrowser::SaveSortedListSnapshot(const std::u16string& anchor) {
  const PathList& order = browse_.baseRows;
  // Moves a stored list's index to the anchor's new place, and leaves the index as it was when the
  // anchor is empty or not found.
  const auto indexOfAnchor = [&](int32_t* index) {
    if (anchor.empty()) return;
    const auto found = std::find_if(order.begin(), order.end(),
                                    [&](const std::u16string& p) { return SamePath(p, anchor); });
    if (found != order.end()) *index = static_cast<int32_t>(found - order.begin());
  };
  switch (browse_.kind) {
    case PlaylistSource::Temporary:
      lists_.temporary.items = order;
      lists_.temporary.present = !order.empty();
      indexOfAnchor(&lists_.temporary.index);
      break;
    case PlaylistSource::Category:
      RememberCategoryOrder();
      break;
    case PlaylistSource::Cd:
      lists_.cd.items = order;
      indexOfAnchor(&lists_.cd.index);
      break;
    case PlaylistSource::Zip: {
      const int32_t i = FindZipPlaylist(browse_.zipArchive);
      if (i < 0) break;
      ZipPlaylistState& zip = lists_.zipPlaylists[static_cast<size_t>(i)];
      zip.items = order;
      indexOfAnchor(&zip.index);
      break;
    }
    case PlaylistSource::Url:
      lists_.urls.items = order;
      lists_.urls.present = !order.empty();
      indexOfAnchor(&lists_.urls.index);
      break;
    default:  // a saved playlist keeps its file's order until it is edited
      break;
  }
}

void LibraryBrowser::RefreshAfterSort(const std::u16string& anchor) {
  // The library already supplied this order, so unlike ApplyBrowseSortResult there is no queue or
  // snapshot to update.
  RebuildBrowseRows();
  SelectRowAfterSort(anchor);
  NotifyPlaylistChanged();
  host_.RefreshPlaybackUi();
  host_.SaveSession();
}

void LibraryBrowser::SelectRowAfterSort(const std::u16string& anchor) {
  // The old row numbers point at other tracks now. They are cleared first, so nothing stays
  // selected if no track is found below.
  browse_.focusRow = -1;
  browse_.selectedRows.clear();
  browse_.anchorRow = -1;
  // A list paged from the queue is searched in the queue's list, whose places are its rows.
  const CompactPaths* paged = PagedList();
  const PathsView rows = paged ? PathsView(*paged) : PathsView(browse_.rows);
  // Rows of a window are counted from its start: place 3 in a window starting at 200 is row 203.
  const uint64_t first = paged ? 0 : browse_.windowStart;
  const auto select = [&](const std::u16string& path) {
    if (path.empty()) return false;
    for (size_t i = 0; i < rows.size(); ++i) {
      // With duplicate paths the first match is selected.
      if (!SamePath(rows[i], path)) continue;
      const auto row = static_cast<int32_t>(i + first);
      browse_.focusRow = row;
      browse_.selectedRows.insert(row);
      browse_.anchorRow = row;
      return true;
    }
    return false;
  };
  const bool current = queue_.index >= 0 && static_cast<size_t>(queue_.index) < queue_.items.size();
  // The current queue track is preferred, even when another list is shown; the anchor is tried
  // only if that track is not among these rows.
  if (!(current && select(queue_.CurrentItem())) && !select(anchor)) return;
  EnsureBrowseTrackVisible(browse_.focusRow);
  RememberBrowseScroll();
}

// ---- Remembered category orders ----

std::u16string LibraryBrowser::CategoryOrderKey() const {
  if (browse_.kind != PlaylistSource::Category || browse_.categoryKey.empty()) return {};
  // The view number is part of the key, so the same category key in two views keeps two orders.
  // View 2 with key Rock gives 2, the separator U+001F, then Rock.
  return Utf8ToWide(std::to_string(browse_.categoryView)) + u'\x1f' + browse_.categoryKey;
}

void LibraryBrowser::RememberCategoryOrder() {
  const std::u16string key = CategoryOrderKey();
  // A paged category holds only a window of its order (the library's own).
  if (key.empty() || browse_.isVirtual) return;
  // baseRows is the full order when filled; rows serve only when it is empty. An empty list is not
  // stored, so it cannot replace an order remembered earlier.
  const PathList& source = browse_.baseRows.empty() ? browse_.rows : browse_.baseRows;
  if (source.empty()) return;
  categoryOrders_[key] = source;
}

void LibraryBrowser::ForgetCategoryOrders() { categoryOrders_.clear(); }

const PathList* LibraryBrowser::RememberedCategoryOrder() const {
  const std::u16string key = CategoryOrderKey();
  if (key.empty()) return nullptr;
  const auto found = categoryOrders_.find(key);
  // The pointer leads into categoryOrders_, so it must not be kept across ForgetCategoryOrders.
  return found == categoryOrders_.end() ? nullptr : &found->second;
}
