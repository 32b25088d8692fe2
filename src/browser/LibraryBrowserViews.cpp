// The view modes of the library panes: switching the first pane, the second pane with its own view
// mode and rows, the library scope of each pane's visual, which pane holds the keyboard focus, and
// what a skin switch resets.

#include <algorithm>

#include "browser/BrowseVocabulary.h"
#include "browser/LibraryBrowser.h"
#include "foundation/AppMessages.h"
#include "foundation/Localization.h"

// Choosing the mode already set only ends the now-playing view. A real change builds the rows at
// once or, when BeginViewRowsLoad takes over, leaves that to OnViewRowsRead; the steps after it
// run in both cases.
void LibraryBrowser::SetLibraryViewMode(int32_t mode) {
  mode = NormalizeViewMode(mode);
  if (mode == viewMode_) {
    if (nowPlayingView_) {
      nowPlayingView_ = false;
      NotifyPlaylistChanged();
    }
    return;
  }
  nowPlayingView_ = false;
  host_.EndLibraryInlineEdit();
  RememberBrowseScroll();
  viewMode_ = mode;
  ForgetListCoverRequests();
  ForgetCategoryOrders();
  SetLibraryScroll(0);
  if (!BeginViewRowsLoad()) RebuildLibraryPaneRows(false);
  PrefetchVisibleLibraryListCovers();
  NotifyPlaylistChanged();
  host_.SaveSession();
}

// ---- The values of a large library's view, read on the pool ----

void LibraryBrowser::DropViewRowsLoad() {
  // The pool task holds its own reference, so letting go here cannot free the load under it. The
  // flag only stops a task that has not started; one already reading still posts, and
  // OnViewRowsRead ignores its generation.
  if (viewRowsLoad_) viewRowsLoad_->dropped.store(true);
  viewRowsLoad_.reset();
}

// True means the read is queued and the pane emptied until OnViewRowsRead. False leaves the rows
// as they were, and the caller must build them itself. An earlier load is dropped either way.
bool LibraryBrowser::BeginViewRowsLoad() {
  DropViewRowsLoad();
  // Only the plain value list reads long: a filter's reads and the other views stay at once.
  if (!library_ || !sortRunner_.submit || !sortRunner_.mainWindow) return false;
  if (!IsRegularCategoryView(viewMode_) || IsLibraryFilterActive()) return false;
  if (library_->TrackCount() < kAsyncViewTracks) return false;
  const SortPost post = sortRunner_.mainWindow();
  if (!post) return false;
  auto load = std::make_shared<ViewRowsLoad>();
  load->viewMode = viewMode_;
  load->dimension = LibraryDimensionForView(viewMode_);
  load->unknownLabel = Localize(UnknownCategoryLabelKey(viewMode_));
  // The counter steps first and the bit goes only into the load's copy, so a newer load has a
  // different number and a late message from an older one does not match.
  load->generation = ++viewRowsGeneration_ | kViewRowsGenerationBit;
  // The task captures what it needs and not `this`, so it touches no member of the browser from
  // the pool.
  auto task = [load, post, library = library_] {
    if (load->dropped.load()) return;  // switched away before it started
    try {
      load->summaries = library->ArtistSummaries(load->dimension, load->unknownLabel);
    } catch (...) {
      // A failed read counts as no values. The message is posted all the same, so the put-off
      // build still happens.
      load->summaries.clear();
    }
    post(WM_APP_BROWSE_SORT_DONE, load->generation, 0);
  };
  // Nothing shown has changed up to here, so a refused task can still fall back to the immediate
  // build.
  if (!sortRunner_.submit(kViewRowsTaskName, std::move(task))) return false;
  // Meanwhile the panes show what an empty view shows.
  CancelBrowseSort();
  filterMark_ = false;
  rows_.clear();
  selectedRow_ = 0;
  leadingRows_ = 1;
  pane_->firstMovableLibraryRow = leadingRows_;
  pane_->InvalidatePaintCache("ViewRowsLoading");
  RestoreLibraryPaneSelection(false, -1, 0);
  viewRowsLoad_ = std::move(load);
  return true;
}

// Second half of SetLibraryViewMode for a large library: a message from a dropped or replaced load
// ends at the generation check, and one for a view left meanwhile at the mode check.
void LibraryBrowser::OnViewRowsRead(uint64_t generation) {
  if (!viewRowsLoad_ || viewRowsLoad_->generation != generation) return;
  std::shared_ptr<ViewRowsLoad> load = std::move(viewRowsLoad_);
  viewRowsLoad_.reset();
  if (load->viewMode != viewMode_) return;
  // The build that was put off, with the values read.
  readViewRows_ = std::move(load);
  RebuildLibraryPaneRows(false);
  // The values serve this one rebuild; kept longer, they could feed a later rebuild after the
  // library had changed.
  readViewRows_.reset();
  PrefetchVisibleLibraryListCovers();
  NotifyPlaylistChanged();
  host_.SaveSession();  // the shown list's key came with the rows
}

void LibraryBrowser::SetLibraryViewModeForRole(std::string_view roleId, int32_t mode) {
  if (roleId != kSecondLibraryRole) {
    SetLibraryViewMode(mode);
    return;
  }
  if (!host_.SecondLibraryPaneVisible()) return;
  // The scope of the second pane's visual may not allow every mode, so the comparison below uses
  // the clamped one. A request that clamps to the current mode does nothing.
  mode = ClampViewModeForScope(host_.LibraryScopeOfRole(kSecondLibraryRole), mode);
  if (mode == viewMode2_) return;
  viewMode2_ = mode;
  // The pane carries a copy of viewMode2_, so the two have to change together here, in
  // ApplySkinLibraryPaneDefaults and in RestoreViewState.
  pane2_->hasOwnViewMode = true;
  pane2_->ownViewMode = mode;
  ForgetListCoverRequests();
  if (pane2_->topLibraryRow != 0) {
    pane2_->topLibraryRow = 0;
    pane2_->InvalidatePaintCache("SetLibraryScroll");
  }
  selected2_ = 0;
  ResetSecondLibraryPane();
  NotifyPlaylistChanged();
  host_.SaveSession();
}

void LibraryBrowser::SetFocusedListPane(std::string_view roleId) {
  const int32_t target = roleId == kSecondLibraryRole ? 1 : 0;
  if (target == 1 && !host_.SecondLibraryPaneVisible()) return;
  if (target == libraryFocus_) return;
  libraryFocus_ = target;
  // focusedList_ counts the library panes from 1: target 0 gives 1, target 1 gives 2. Code that
  // sets libraryFocus_ has to set both.
  focusedList_ = target + 1;
  pane_->InvalidatePaintCache("LibraryFocus");
  pane2_->InvalidatePaintCache("LibraryFocus");
}

// Fits both panes to the scopes their visuals have after a skin switch. A mode still allowed
// stays; the first pane is rebuilt only when its mode had to change, the second whenever it shows.
void LibraryBrowser::ApplySkinLibraryPaneDefaults() {
  if (pane2_->libraryVisualId != kSecondLibraryRole || !pane2_->trackVisualId.empty()) {
    pane2_->SetVisualIds(kSecondLibraryRole, "");
    pane2_->fullRepaint = true;
  }
  const int32_t first =
      ClampViewModeForScope(host_.LibraryScopeOfRole(kFirstLibraryRole), viewMode_);
  if (first != viewMode_) {
    viewMode_ = first;
    if (first != kViewPlaylists) lastCategoryViewMode_ = first;
    RebuildLibraryPaneRows(false);
  }
  if (!host_.SecondLibraryPaneVisible()) {
    rows2_.clear();
    selected2_ = 0;
    // A hidden pane cannot keep the keyboard focus, so it goes back to the first one.
    if (libraryFocus_ == 1) {
      libraryFocus_ = 0;
      focusedList_ = 1;
    }
    return;
  }
  viewMode2_ = ClampViewModeForScope(host_.LibraryScopeOfRole(kSecondLibraryRole), viewMode2_);
  if (!pane2_->hasOwnViewMode || pane2_->ownViewMode != viewMode2_) {
    pane2_->hasOwnViewMode = true;
    pane2_->ownViewMode = viewMode2_;
    pane2_->InvalidatePaintCache("SecondPaneViewMode");
  }
  ResetSecondLibraryPane();
}

// BuildLibraryPaneRows works on the first pane's members, so these are set aside, the second
// pane's mode is put in, the result is taken out and the first pane's state put back. Nothing that
// expects the first pane's rows may run between the swap and the restore.
void LibraryBrowser::BuildSecondPaneRows() {
  std::vector<LibraryPaneRow> first = std::move(rows_);
  const int32_t firstMode = viewMode_;
  const int32_t firstLeading = leadingRows_;
  viewMode_ = viewMode2_;
  // At least one leading row is kept, the same value ResetSecondLibraryPane starts from.
  leadingRows2_ = std::max(1, BuildLibraryPaneRows(true));
  rows2_ = std::move(rows_);
  rows_ = std::move(first);
  viewMode_ = firstMode;
  leadingRows_ = firstLeading;
}

// Drops the selection to row 0, so a caller that wants to keep one must put it back afterwards, as
// WithSecondLibraryPaneRows does.
void LibraryBrowser::ResetSecondLibraryPane() {
  if (pane2_->libraryVisualId != kSecondLibraryRole) pane2_->SetVisualIds(kSecondLibraryRole, "");
  rows2_.clear();
  selected2_ = 0;
  leadingRows2_ = 1;
  pane2_->firstMovableLibraryRow = 1;
  // The second pane's rows exist whenever it shows, built by the first pane's rules.
  if (host_.SecondLibraryPaneVisible()) BuildSecondPaneRows();
  pane2_->firstMovableLibraryRow = leadingRows2_;
}

// Lends the second pane's rows, mode and selection to the first pane's members while the callback
// runs, so handlers such as SelectLibraryRow serve both panes. Afterwards the first pane's values
// return, so a change the callback makes to rows_ or viewMode_ does not last; its selection is
// carried over to the second pane.
void LibraryBrowser::WithSecondLibraryPaneRows(int32_t row,
                                               const std::function<void(int32_t)>& callback) {
  if (row < 0 || static_cast<size_t>(row) >= rows2_.size() || !callback) return;
  if (host_.SecondLibraryPaneVisible() && libraryFocus_ != 1) {
    libraryFocus_ = 1;
    focusedList_ = 2;
    pane_->InvalidatePaintCache("LibraryFocus");
    pane2_->InvalidatePaintCache("LibraryFocus");
  }
  std::vector<LibraryPaneRow> firstRows = std::move(rows_);
  const int32_t firstSelected = selectedRow_;
  const int32_t firstMode = viewMode_;
  rows_ = rows2_;
  viewMode_ = viewMode2_;
  selectedRow_ = selected2_;
  callback(row);
  // Read before selectedRow_ gets the first pane's value back.
  int32_t selected = selectedRow_;
  viewMode_ = firstMode;
  rows_ = std::move(firstRows);
  selectedRow_ = firstSelected;
  RefreshLibraryPaneRows();
  ResetSecondLibraryPane();
  // The reset rebuilt the rows; the row the callback chose stays selected.
  if (!rows2_.empty())
    selected2_ = std::clamp(selected, 0, static_cast<int32_t>(rows2_.size()) - 1);
  pane_->InvalidatePaintCache("SecondPaneRows");
  pane2_->InvalidatePaintCache("SecondPaneRows");
}

void LibraryBrowser::OnSecondLibraryPaneRowClick(int32_t row) {
  WithSecondLibraryPaneRows(row, [this](int32_t r) { SelectLibraryRow(r); });
  NotifyPlaylistChanged();
}

void LibraryBrowser::OnSecondLibraryPaneRowDoubleClick(int32_t row) {
  WithSecondLibraryPaneRows(row, [this](int32_t r) { HandleLibraryRowDoubleClick(r); });
  NotifyPlaylistChanged();
}

// Sets the fields only and builds no rows. A saved last category view that is the playlists view
// is ignored, so the category view held so far stays.
void LibraryBrowser::RestoreViewState(int32_t viewMode, int32_t viewMode2, int32_t lastCategoryView,
                                      int32_t categorySort) {
  viewMode_ = NormalizeViewMode(viewMode);
  viewMode2_ = NormalizeViewMode(viewMode2);
  pane2_->hasOwnViewMode = true;
  pane2_->ownViewMode = viewMode2_;
  if (lastCategoryView != kViewPlaylists)
    lastCategoryViewMode_ = NormalizeViewMode(lastCategoryView);
  categorySort_ = categorySort;
}

namespace {

// Has to form the key as ShownListKey does, since RestoreShownList compares the two as text.
std::string RowListKey(const LibraryPaneRow& row) {
  return MakeListSourceKey(row.kind, RowPlaylistId(row),
                           row.kind == PlaylistSource::Zip ? row.zipArchive : row.categoryKey);
}

}  // namespace

std::string LibraryBrowser::ShownListKey() const {
  return MakeListSourceKey(
      browse_.kind, browse_.savedId,
      browse_.kind == PlaylistSource::Zip ? browse_.zipArchive : browse_.categoryKey);
}

void LibraryBrowser::RestoreShownList(const std::string& listKey, int32_t nowPlayingView) {
  // A negative value leaves the mark alone, 0 clears it, and 1 sets it only if the shown list is
  // the playing one.
  if (nowPlayingView >= 0) nowPlayingView_ = nowPlayingView == 1 && BrowseMatchesPlaying();
  if (listKey.empty()) return;
  // The playing list, shown already, keeps its rows and focus; with the mark set it stays shown.
  const bool shown = listKey == ShownListKey();
  if (nowPlayingView_ && !shown) return;
  // The first row with the key wins. When none has it, for example because the list is gone, the
  // view stays as it is.
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (IsPlaceholderRow(rows_[i]) || RowListKey(rows_[i]) != listKey) continue;
    const auto row = static_cast<int32_t>(i);
    if (shown) {
      // Only the selection moves; opening the row again would load a list that is shown already.
      selectedRow_ = row;
    } else {
      OpenLibraryRow(row);
    }
    EnsureLibraryRowVisible(row);
    NotifyPlaylistChanged();
    return;
  }
}
