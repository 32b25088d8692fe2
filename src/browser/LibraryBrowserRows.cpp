// The rows of the library pane: the playlists view (temporary, CD, ZIP and URL lists, then the
// saved playlists) or a category view of the media library, rebuilt keeping the selection and the
// scroll; opening a row into the track list; the per-list memory of the track-list scroll.

#include <algorithm>

#include "browser/BrowseVocabulary.h"
#include "browser/LibraryBrowser.h"
#include "browser/LibraryRowOrder.h"
#include "foundation/Localization.h"
#include "foundation/PathText.h"
#include "foundation/Romanization.h"
#include "foundation/Text.h"
#include "library/PlaylistStore.h"
#include "metadata/ArtistList.h"
#include "windows/LibraryPaneSource.h"
#include "windows/ListPaneMetrics.h"

namespace {

// Builds rows_ from the view mode and the first pane's scope, then turns the chosen row into the
// shown track list in browse_. For a list that is playing, count and tracks come from queue_, not
// from the copy stored in lists_. A rebuild reads the old row and scroll before rows_ is cleared,
// then finds the selection again by key or id, since row numbers may have moved. Scroll memory is
// keyed by fields of browse_, so it is saved before those fields change and restored once the new
// list is set.
constexpr char kUnknownArtistKey[] = "library.unknown_artist";

// Sets the count, its text and the samples together so they cannot disagree. A row that was
// already filled is overwritten. With an empty first path samplePaths stays empty rather than
// holding one empty entry.
void SetRowList(LibraryPaneRow& row, uint64_t count, const std::u16string& first) {
  row.trackCount = count;
  row.countText = FormatCountText(count);
  row.samplePath = first;
  row.samplePaths.clear();
  if (!first.empty()) row.samplePaths.push_back(first);
}

void SetRowFromList(LibraryPaneRow& row, PathsView list) {
  SetRowList(row, list.size(), FirstNonEmptyPath(list));
}

}  // namespace

// Returns how many rows stand before the saved playlists. With a temporary row, a CD, two ZIP
// lists and a URL list it returns 5, and the first saved playlist is row 5. The temporary row is
// added even without a stored list, so the result is at least 1 and row 0 is the temporary list.
int32_t LibraryBrowser::AppendPlaylistsViewRows(std::vector<LibraryPaneRow>& rows) {
  const PlaylistSource s = queue_.sourceKind;
  LibraryPaneRow temporary;
  temporary.kind = PlaylistSource::Temporary;
  temporary.displayName = Localize("name.temp_playlist");
  if (s == PlaylistSource::Temporary) {
    SetRowFromList(temporary, queue_.items);
  } else if (lists_.temporary.present) {
    SetRowFromList(temporary, lists_.temporary.items);
  } else {
    SetRowList(temporary, 0, {});
  }
  rows.push_back(std::move(temporary));

  // The snapshot comes before the test of lists_.cd.present, so the code below sees the state it
  // leaves.
  if (s == PlaylistSource::Cd) SnapshotCdOrZipList();
  if (lists_.cd.present) {
    LibraryPaneRow cd;
    cd.kind = PlaylistSource::Cd;
    std::u16string stored;
    // A non-empty name stored for this disc replaces the one in lists_, so building the rows also
    // updates the CD state. The mark is stripped here because CdListDisplayName makes the shown
    // name from the bare one.
    if (!lists_.cd.discId.empty() && library_ &&
        library_->GetCdDiscName(lists_.cd.discId, stored) && !stored.empty()) {
      lists_.cd.name = StripListMark(stored, Localize("name.cd_mark"));
    }
    const std::u16string base = lists_.cd.name.empty() ? DefaultCdListName() : lists_.cd.name;
    cd.displayName = CdListDisplayName(base);
    SetRowFromList(cd,
                   s == PlaylistSource::Cd ? PathsView(queue_.items) : PathsView(lists_.cd.items));
    rows.push_back(std::move(cd));
  }

  if (s == PlaylistSource::Zip) SnapshotCdOrZipList();
  const std::u16string playingArchive = PlayingZipArchivePath();
  const std::u16string zipMark = Localize("name.zip_mark");
  for (const ZipPlaylistState& state : lists_.zipPlaylists) {
    LibraryPaneRow zip;
    zip.kind = PlaylistSource::Zip;
    zip.zipArchive = state.archive;
    // The playing ZIP list is recognised by its archive path, not by its name. Its row then counts
    // the queue, which may have been edited since the stored copy was made.
    if (s == PlaylistSource::Zip && SamePath(playingArchive, state.archive)) {
      // A queue name that is empty once its mark is stripped names nothing, so the stored name is
      // used instead.
      zip.displayName = StripListMark(queue_.sourceName, zipMark).empty()
                            ? ZipListDisplayName(state.name)
                            : queue_.sourceName;
      SetRowFromList(zip, queue_.items);
    } else {
      zip.displayName = ZipListDisplayName(state.name);
      SetRowFromList(zip, state.items);
    }
    rows.push_back(std::move(zip));
  }
  // The playing archive may have no entry in lists_.zipPlaylists. It then gets a row made from the
  // queue alone; the negative lookup keeps it from appearing twice.
  if (s == PlaylistSource::Zip && !playingArchive.empty() && FindZipPlaylist(playingArchive) < 0) {
    LibraryPaneRow zip;
    zip.kind = PlaylistSource::Zip;
    zip.zipArchive = playingArchive;
    zip.displayName = ZipListDisplayName(StripListMark(queue_.sourceName, zipMark));
    SetRowFromList(zip, queue_.items);
    rows.push_back(std::move(zip));
  }

  if (s == PlaylistSource::Url) SnapshotUrlList();
  if (lists_.urls.present || s == PlaylistSource::Url) {
    LibraryPaneRow url;
    url.kind = PlaylistSource::Url;
    url.displayName = Localize("name.url_playlist");
    SetRowFromList(
        url, s == PlaylistSource::Url ? PathsView(queue_.items) : PathsView(lists_.urls.items));
    rows.push_back(std::move(url));
  }
  const size_t leading = rows.size();

  if (playlists_) {
    const bool match = BrowseMatchesPlaying();
    for (const PlaylistSummary& summary : playlists_->Summaries()) {
      LibraryPaneRow saved = PlaylistPaneRow(summary);
      // The queue goes first, then the list shown in the track pane if it is not the playing one.
      // Other playlists keep what their summary gave.
      if (s == PlaylistSource::Saved && queue_.sourceId == summary.id) {
        SetRowFromList(saved, queue_.items);
      } else if (browse_.kind == PlaylistSource::Saved && browse_.savedId == summary.id && !match) {
        SetRowFromList(saved, ShownWholeList());
      }
      rows.push_back(std::move(saved));
    }
  }
  // Letters and covers are set in a last pass, when names and sample paths are final for the
  // leading and the saved rows alike.
  for (size_t i = 0; i < rows.size(); ++i) {
    rows[i].indexLetter = IndexLetterOf(rows[i].displayName);
    UpdateLibraryRowCover(rows[i], true);
  }
  return static_cast<int32_t>(leading);
}

// Summaries pass through the filters, become rows, are sorted and then get their index letters.
// Without a library there are no summaries, and the placeholder is the only row that can be added.
void LibraryBrowser::AppendCategoryRows(std::vector<LibraryPaneRow>& rows, int32_t viewMode) {
  const int32_t dimension = LibraryDimensionForView(viewMode);
  // The label is also the test for rows read ahead: a read made with another label or for another
  // view is not used, and the library is asked again.
  const std::u16string label = Localize(UnknownCategoryLabelKey(viewMode));
  const bool artistLists = !filter_.gender.empty() || !filter_.kind.empty();
  std::vector<CategorySummary> summaries;
  CategoryValueSet allowed;
  bool allowedApply = false;
  if (library_) {
    // The values read on the pool for this view, else read here.
    if (readViewRows_ && readViewRows_->viewMode == viewMode &&
        readViewRows_->unknownLabel == label) {
      summaries = std::move(readViewRows_->summaries);
      readViewRows_.reset();  // taken once: the second pane reads its own
    } else {
      summaries = library_->ArtistSummaries(dimension, label);
    }
    CategoryValueSet artists;
    bool artistSet = false;
    // Gender and kind are properties of artists. The artist view tests them on each name further
    // down; another view first collects the keys of the passing artists and hands them to the
    // library query.
    if (artistLists && viewMode != kViewArtists) {
      for (const CategorySummary& a :
           library_->ArtistSummaries(kDimArtist, Localize(kUnknownArtistKey))) {
        if (ArtistPassesFilter(a.displayName)) artists.insert(a.key);
      }
      // Tells "no artist passed", where an empty set is handed on, from "no artist filter", where
      // the query gets null.
      artistSet = true;
    }
    // If the query reports anything but kApplied, allowedApply stays false and the rows are kept,
    // instead of being checked against a set that was not filled for this filter.
    if (IsLibraryFilterActive()) {
      allowedApply =
          library_->DistinctCategoryValues(dimension, filter_, artistSet ? &artists : nullptr,
                                           allowed) == CategoryFilterResult::kApplied;
    }
  }
  const std::string language = CurrentUiLanguageCode();
  for (const CategorySummary& summary : summaries) {
    if (viewMode == kViewArtists && artistLists && !ArtistPassesFilter(summary.displayName))
      continue;
    if (allowedApply && !allowed.contains(summary.key)) continue;
    LibraryPaneRow row = CategoryPaneRow(viewMode, summary);
    if (viewMode == kViewArtists && !summary.displayName.empty()) {
      // The artist field is taken from the name as the library gives it; only the display name is
      // localized. The index letter later follows the display name.
      row.artist = PrimaryArtistName(summary.displayName);
      row.displayName = LocalizedArtistName(summary.displayName, language);
    }
    // A row with an empty key has no class to translate and keeps the name from CategoryPaneRow.
    if ((viewMode == kViewFileTypes || viewMode == kViewBitrates) && !summary.key.empty())
      row.displayName = MediaLibrary::LocalizedClassName(dimension, summary.key);
    UpdateLibraryRowCover(row, false);
    rows.push_back(std::move(row));
  }
  SortLibraryRows(rows, categorySort_);
  for (LibraryPaneRow& row : rows) {
    row.indexLetter = IsPlaceholderRow(row) ? 0 : IndexLetterOf(row.displayName);
  }
  // The hint appears only when there is nothing to read from: no library or no folders. If folders
  // exist and the filter hides every row, the pane stays empty and RestoreLibraryPaneSelection
  // takes its empty branch.
  if (rows.empty() && (!library_ || !library_->HasFolders())) {
    LibraryPaneRow placeholder;
    placeholder.kind = PlaylistSource::Category;
    placeholder.categoryKey = kPlaceholderKey;
    placeholder.displayName = Localize("library.empty_hint");
    placeholder.detail = Localize("library.empty_hint_detail");
    rows.push_back(std::move(placeholder));
  }
}

void LibraryBrowser::AppendSmartListRow(std::vector<LibraryPaneRow>& rows, int32_t viewMode) {
  const PathList list = CollectSmartListPaths(viewMode);
  if (list.empty()) return;
  static constexpr const char* kLabels[] = {
      "library.view.most_played", "library.view.recently_played", "library.view.favorites"};
  // Every mode other than the first two gets the favorites label, so the caller must have checked
  // IsSmartView.
  const size_t label = viewMode == kViewMostPlayed ? 0 : viewMode == kViewRecentlyPlayed ? 1 : 2;
  LibraryPaneRow row;
  row.kind = PlaylistSource::Category;
  row.categoryKey = SmartListKeyOfView(viewMode);
  row.displayName = Localize(kLabels[label]);
  SetRowFromList(row, list);
  UpdateLibraryRowCover(row, true);
  rows.push_back(std::move(row));
}

// The secondPane flag only chooses whose scope is asked; both panes' rows are built in rows_. In
// the playlists view a categories-only scope leads to AppendCategoryRows. Category and smart views
// return 1 even when they added no row.
int32_t LibraryBrowser::BuildLibraryPaneRows(bool secondPane) {
  rows_.clear();
  const int32_t scope =
      host_.LibraryScopeOfRole(secondPane ? kSecondLibraryRole : kFirstLibraryRole);
  if (viewMode_ == kViewPlaylists && scope != kScopeCategoriesOnly) {
    return AppendPlaylistsViewRows(rows_);
  }
  if (IsSmartView(viewMode_)) {
    AppendSmartListRow(rows_, viewMode_);
  } else {
    AppendCategoryRows(rows_, viewMode_);
  }
  return 1;
}

// Rebuilds the rows without opening one, so browse_ and the track list stay as they are. Use
// RebuildLibraryPaneRows when the shown list must follow the rows.
void LibraryBrowser::RefreshLibraryPaneRows() {
  DropViewRowsLoad();
  filterMark_ = IsRegularCategoryView(viewMode_) && IsLibraryFilterActive();
  leadingRows_ = std::max(1, BuildLibraryPaneRows(false));
  pane_->firstMovableLibraryRow = leadingRows_;
  const auto n = static_cast<int32_t>(rows_.size());
  // Keeps the selection inside the new rows: row 7 of a list that now has 5 rows becomes row 4,
  // and an empty list gives 0.
  if (n == 0 || selectedRow_ < 0) {
    selectedRow_ = 0;
  } else if (selectedRow_ >= n) {
    selectedRow_ = n - 1;
  }
  pane_->InvalidatePaintCache("RefreshLibraryPaneRows");
}

void LibraryBrowser::RebuildLibraryPaneRows(bool keepSelection) {
  DropViewRowsLoad();  // a read in flight is for rows built now
  int32_t previousRow = -1;
  if (keepSelection && IsRegularCategoryView(viewMode_) &&
      host_.LibraryScopeOfRole(kFirstLibraryRole) != kScopeCategoriesOnly &&
      browse_.kind == PlaylistSource::Category && !browse_.categoryKey.empty()) {
    // Searches the old rows, so it must run before BuildLibraryPaneRows clears them. The index is
    // compared later with the row's new place to shift the scroll.
    for (size_t i = 0; i < rows_.size(); ++i) {
      if (rows_[i].kind == PlaylistSource::Category &&
          rows_[i].categoryKey == browse_.categoryKey) {
        previousRow = static_cast<int32_t>(i);
        break;
      }
    }
  }
  const int32_t previousScroll = pane_->topLibraryRow;
  const bool mark = IsRegularCategoryView(viewMode_) && IsLibraryFilterActive();
  if (mark != filterMark_) {
    filterMark_ = mark;
    pane_->InvalidatePaintCache("FilterMark");
  }
  leadingRows_ = std::max(1, BuildLibraryPaneRows(false));
  pane_->firstMovableLibraryRow = leadingRows_;
  pane_->InvalidatePaintCache("RebuildLibraryPaneRows");
  RestoreLibraryPaneSelection(keepSelection, previousRow, previousScroll);
  ResetSecondLibraryPane();
}

void LibraryBrowser::RestoreLibraryPaneSelection(bool keepSelection, int32_t previousRow,
                                                 int32_t previousScroll) {
  if (rows_.empty()) {
    // The scroll is saved under the old list's key here; after the fields below change, the same
    // call would file it under another list.
    RememberBrowseScroll();
    const bool keepKey = keepSelection && browse_.kind == PlaylistSource::Category;
    browse_.kind = PlaylistSource::Category;
    browse_.savedId.clear();
    browse_.zipArchive.clear();
    browse_.readError.clear();
    // With keepSelection the key outlives an empty pane, so when rows come back, for example after
    // a filter is lifted, the lookup below can find the same category again.
    if (!keepKey) browse_.categoryKey.clear();
    SetBrowseList({});
    browse_.focusRow = -1;
    RestoreBrowseScroll();
    return;
  }
  const bool categoryRows = viewMode_ != kViewPlaylists ||
                            host_.LibraryScopeOfRole(kFirstLibraryRole) == kScopeCategoriesOnly;
  if (!categoryRows) {
    SelectBrowsedListRow(keepSelection);
    return;
  }
  if (!keepSelection) {
    selectedRow_ = 0;
    OpenLibraryRow(0);
    return;
  }
  // Row 0 is the fallback when the browsed category is gone or another kind of list was shown.
  selectedRow_ = 0;
  if (browse_.kind == PlaylistSource::Category) {
    int32_t found = -1;
    for (size_t i = 0; i < rows_.size(); ++i) {
      if (rows_[i].kind == PlaylistSource::Category &&
          rows_[i].categoryKey == browse_.categoryKey) {
        found = static_cast<int32_t>(i);
        break;
      }
    }
    if (found >= 0) {
      selectedRow_ = found;
      if (previousRow >= 0 && previousRow != found) {
        const int32_t last = static_cast<int32_t>(rows_.size()) - 1;
        // Moves the scroll by as many rows as the selected row moved, so that row keeps its height
        // on screen. With scroll 10 and the row going from 14 to 17, the scroll becomes 13.
        SetLibraryScroll(std::clamp(previousScroll + (found - previousRow), 0, last));
      }
    }
  }
  // OpenLibraryRow resets the focus and may change the key, so both are copied first. The focus
  // returns only if the same category is shown and still has that row.
  const int32_t focus = browse_.focusRow;
  const std::u16string key = browse_.categoryKey;
  OpenLibraryRow(selectedRow_);
  if (browse_.categoryKey == key && focus >= 0 && focus < browse_.RowCount())
    browse_.focusRow = focus;
}

// With keepSelection only the row number is set and the shown tracks are not reloaded. The
// temporary list, a category or a list that is not found gives row 0.
void LibraryBrowser::SelectBrowsedListRow(bool keepSelection) {
  if (keepSelection) {
    int32_t row = -1;
    switch (browse_.kind) {
      case PlaylistSource::Saved:
      case PlaylistSource::Cd:
      case PlaylistSource::Zip:
      case PlaylistSource::Url:
        row = FindLibraryRow(browse_.kind, browse_.savedId, browse_.zipArchive);
        break;
      default:
        break;
    }
    selectedRow_ = std::max(0, row);
    return;
  }
  if (!rows_.empty()) {
    selectedRow_ = 0;
    OpenLibraryRow(0);
  }
}

// Makes a row the shown list: its identity goes into browse_, then its tracks, then the remembered
// scroll. An index outside rows_ changes nothing. Pending sorts and saved-list reads are dropped
// first, so a late result cannot land in the new list.
void LibraryBrowser::OpenLibraryRow(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= rows_.size()) return;
  CancelBrowseSort();
  savedLoad_.reset();  // a read still in flight is for the list that was shown
  RememberBrowseScroll();
  selectedRow_ = index;
  browse_.focusRow = -1;
  browse_.selectedRows.clear();
  browse_.anchorRow = -1;
  browse_.readError.clear();
  // A copy, so the steps below do not depend on rows_ staying as it is.
  const LibraryPaneRow row = rows_[static_cast<size_t>(index)];
  if (row.kind == PlaylistSource::Category) {
    browse_.kind = PlaylistSource::Category;
    browse_.savedId.clear();
    browse_.zipArchive.clear();
    browse_.categoryKey = row.categoryKey;
    browse_.categoryView = viewMode_;
    DropShownList();
    if (IsPlaceholderRow(row)) {
      SetBrowseList({});
    } else if (const PathList* order = RememberedCategoryOrder(); order && order->size() >= 2) {
      // A remembered order of two or more paths is shown as it stands and marked as custom sort.
      // With fewer there is no order to keep, and the normal branch runs.
      browse_.EndPaging();
      browse_.baseRows = *order;
      trackSort_ = kBrowseSortCustom;
      trackSortReverse_ = false;
      RebuildBrowseRows();
    } else {
      // Custom sort belongs to a remembered order. Without one the sort goes back to title, so it
      // does not carry over from the category shown before.
      if (trackSort_ == kBrowseSortCustom) trackSort_ = kBrowseSortTitle;
      if (IsSmartView(viewMode_)) {
        SetBrowseList(CollectSmartListPaths(viewMode_));
      } else {
        BeginVirtualCategoryBrowse(row.categoryKey, row.trackCount);
      }
    }
    browse_.focusRow = -1;
    // The scroll is limited by the row count, so the list must be set first; what is visible
    // depends on the scroll, so that step comes last.
    RestoreBrowseScroll();
    EnsureBrowseVisibleForPaint();
    return;
  }
  browse_.categoryKey.clear();
  DropShownList();
  browse_.kind = row.kind;
  if (row.kind == PlaylistSource::Saved) {
    browse_.savedId = RowPlaylistId(row);
    browse_.zipArchive.clear();
    // A list already in memory for this id replaces the file read. It is taken once and both
    // fields are cleared, so the next opening reads the store again.
    if (!savedInHandId_.empty() && savedInHandId_ == browse_.savedId) {
      CompactPaths inHand = std::move(savedInHand_);
      savedInHandId_.clear();
      savedInHand_.clear();
      ShowSavedList(true, std::move(inHand));
    } else if (!BeginSavedListLoad()) {
      SavedPlaylist playlist;
      const bool read = playlists_ && playlists_->ReadPlaylist(browse_.savedId, playlist);
      ShowSavedList(read, std::move(playlist.items));
    }
    // While a pool read is in flight there are no rows and this gives scroll 0. The remembered
    // value stays in the map, and OnSavedListRead restores again when the tracks arrive.
    RestoreBrowseScroll();
    return;
  }
  browse_.savedId.clear();
  browse_.zipArchive = row.kind == PlaylistSource::Zip ? row.zipArchive : std::u16string();
  // The kind alone identifies the temporary, CD and URL lists. There can be several ZIP lists, so
  // their archive must match too.
  const bool playing =
      queue_.sourceKind == row.kind &&
      (row.kind != PlaylistSource::Zip ||
       (!row.zipArchive.empty() && SamePath(row.zipArchive, PlayingZipArchivePath())));
  if (playing) {
    SetBrowseList(queue_.items.ToVector());
    const bool valid = queue_.index >= 0 && static_cast<size_t>(queue_.index) < queue_.items.size();
    browse_.focusRow = valid ? queue_.index : -1;
  } else {
    PathList list;
    switch (row.kind) {
      case PlaylistSource::Temporary:
        if (lists_.temporary.present) list = lists_.temporary.items;
        break;
      case PlaylistSource::Cd:
        if (lists_.cd.present) list = lists_.cd.items;
        break;
      case PlaylistSource::Zip:
        if (const int32_t z = FindZipPlaylist(row.zipArchive); z >= 0)
          list = lists_.zipPlaylists[static_cast<size_t>(z)].items;
        break;
      case PlaylistSource::Url:
        if (lists_.urls.present) list = lists_.urls.items;
        break;
      default:
        break;
    }
    SetBrowseList(std::move(list));
  }
  RestoreBrowseScroll();
}

// Nothing is stored while the pane is hidden: RestoreBrowseScroll sets the scroll to 0 then, and
// storing that would wipe the remembered place.
void LibraryBrowser::RememberBrowseScroll() {
  if (!host_.LibraryPaneVisible()) return;
  const std::u16string& third =
      browse_.kind == PlaylistSource::Zip ? browse_.zipArchive : browse_.categoryKey;
  browseScroll_[MakeListSourceKey(browse_.kind, browse_.savedId, third)] = pane_->topTrackRow;
}

void LibraryBrowser::RestoreBrowseScroll() {
  if (!host_.LibraryPaneVisible()) {
    SetTrackScroll(0);
    return;
  }
  const std::u16string& third =
      browse_.kind == PlaylistSource::Zip ? browse_.zipArchive : browse_.categoryKey;
  const auto found = browseScroll_.find(MakeListSourceKey(browse_.kind, browse_.savedId, third));
  // The list may have shrunk since. A stored 50 in a list of 30 rows with 20 to a page becomes 10,
  // the last full page.
  int64_t scroll = found == browseScroll_.end() ? 0 : std::max(0, found->second);
  const int64_t n = browse_.RowCount();
  const int64_t page = std::max(1, host_.RowsPerPage(false));
  scroll = n <= 0 ? 0 : std::clamp<int64_t>(scroll, 0, std::max<int64_t>(0, n - page));
  SetTrackScroll(static_cast<int32_t>(scroll));
}

// The focused row goes first, then the lowest selected one. A focused row without a loaded path
// falls through to the selection; an empty result means neither gave a path.
std::u16string LibraryBrowser::SelectedBrowsePath() {
  if (browse_.focusRow >= 0) {
    std::u16string path = LoadedPathAt(browse_.focusRow);
    if (!path.empty()) return path;
  }
  if (!browse_.selectedRows.empty()) return LoadedPathAt(*browse_.selectedRows.begin());
  return {};
}
