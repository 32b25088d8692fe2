#pragma once
// Library browsing: what the list panes show and what their rows do. It holds the shown list of
// the track list (BrowseState, with the paging of large categories), the rows of the library panes
// with their view modes, the selection, and the library play source; the lists that wait beside
// the play queue live in ListSnapshots, shared with the media intake. A double click makes the
// shown list the play queue (the list that played keeps its snapshot) and plays; every change ends
// with NotifyPlaylistChanged. The application's pane host adapts it to the list panes and gives it
// a BrowseHost. UI thread only.
//
// The methods are split by concern: LibraryBrowser.cpp (notification and scrolling),
// LibraryBrowserList.cpp (the shown list and its paging), LibraryBrowserSources.cpp (play sources
// and snapshots), LibraryBrowserRows.cpp (library pane rows), LibraryBrowserViews.cpp (view modes
// and the second pane), LibraryBrowserSelection.cpp (selection and play dispatch),
// LibraryBrowserAdd.cpp (adding tracks), LibraryBrowserUrlList.cpp (the stream URL list),
// LibraryBrowserMediaLists.cpp (the CD and ZIP lists), LibraryBrowserSort.cpp (sorting the track
// list) and LibraryBrowserInterim.cpp (the steps that stand in for covers and the display cache
// until those exist).

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "browser/BrowseHost.h"
#include "browser/BrowseSort.h"
#include "browser/BrowseState.h"
#include "browser/ListSnapshots.h"
#include "foundation/CompactPathSet.h"
#include "foundation/LibraryFilter.h"
#include "foundation/SessionState.h"
#include "library/M3u.h"
#include "library/MediaLibrary.h"
#include "library/PlaylistStore.h"
#include "media/CdDiscInfo.h"
#include "windows/LibraryPaneRow.h"
#include "windows/LibraryViewMode.h"
#include "windows/ListPaneState.h"

struct PlaylistSummary;
class TrackDurationCache;
class TrackStats;
namespace zwin {
struct Menu;
}

class LibraryBrowser {
 public:
  // Slow-step limit of the window loads.
  static constexpr uint32_t kWindowLoadStallMs = 40;
  static constexpr std::string_view kFirstLibraryRole = "playlist.library";
  static constexpr std::string_view kSecondLibraryRole = "playlist.library2";

  LibraryBrowser(PlayQueue& queue, ListSnapshots& lists, BrowseHost& host);
  LibraryBrowser(const LibraryBrowser&) = delete;
  LibraryBrowser& operator=(const LibraryBrowser&) = delete;

  // ---- Services (each may be null) ----
  void SetLibrary(MediaLibrary* library) { library_ = library; }
  void SetPlaylistStore(PlaylistStore* store) { playlists_ = store; }
  void SetTrackStats(TrackStats* stats) { stats_ = stats; }
  void SetDurations(TrackDurationCache* durations) { durations_ = durations; }
  // Where the filter reads a row's texts (the display cache); without one, the media library.
  void SetDisplaySource(std::function<MediaTrackDisplay(const std::u16string&)> source) {
    displaySource_ = std::move(source);
  }
  // The main list pane's state (scroll rows, paint cache); null: a pane of its own.
  void SetPane(ListPaneState* pane) { pane_ = pane ? pane : &ownPane_; }
  // The second library pane's state; null: one of its own.
  void SetSecondPane(ListPaneState* pane) { pane2_ = pane ? pane : &ownPane2_; }
  MediaLibrary* Library() const { return library_; }
  PlaylistStore* Playlists() const { return playlists_; }

  // ---- State ----
  BrowseState& Browse() { return browse_; }
  const BrowseState& Browse() const { return browse_; }
  ListSnapshots& Lists() { return lists_; }
  PlayQueue& Queue() { return queue_; }
  ListPaneState& Pane() { return *pane_; }
  const std::vector<LibraryPaneRow>& Rows() const { return rows_; }
  // A row to update in place (its cover subject); null out of range.
  LibraryPaneRow* MutableRow(int32_t row) {
    return row >= 0 && static_cast<size_t>(row) < rows_.size() ? &rows_[static_cast<size_t>(row)]
                                                               : nullptr;
  }
  int32_t SelectedRow() const { return selectedRow_; }
  void SetSelectedRow(int32_t row) { selectedRow_ = row; }
  int32_t ViewMode() const { return viewMode_; }
  bool NowPlayingView() const { return nowPlayingView_; }
  void SetNowPlayingView(bool on) { nowPlayingView_ = on; }
  // The left pane shows the view the playing list is chosen in: the playlists view, or the
  // category view a list taken from the library came from.
  bool ShowsPlayingSourceView() const;
  LibraryFilter& Filter() { return filter_; }
  int32_t CategorySortMode() const { return categorySort_; }
  void SetCategorySortMode(int32_t mode) { categorySort_ = mode; }
  int32_t LastCategoryViewMode() const { return lastCategoryViewMode_; }
  // The track list has the keyboard focus (not the left pane).
  bool TrackListFocused() const { return !libraryFocused_; }
  // Moves on with every new shown list and every filter that changed the row count.
  uint64_t DisplayWarmGeneration() const { return displayWarmGeneration_; }

  // ---- The shown list and its paging ----
  void SetBrowseList(PathList list);
  // knownCount: the category's track count when the caller has it (a pane row built from the
  // library's summaries), which spares the library a count; a window that then comes back short
  // has the library count again.
  void BeginVirtualCategoryBrowse(const std::u16string& key,
                                  std::optional<uint64_t> knownCount = std::nullopt);
  std::u16string BrowsePathAt(int64_t row);
  void EnsureBrowsePathWindow(uint64_t first, uint64_t count);
  void EnsureBrowseVisibleForPaint();
  // Loads a paged list whole: a category from the library, a list paged from the queue as a copy
  // of the queue's list.
  void MaterializeCategoryList();
  // The shown list is the playing one (not a category, no find text): it shows the queue's list
  // again, paged from the queue when that is long, else as a copy held as the rows.
  void ShowQueueList();
  // The whole shown list unfiltered: the queue's list for a list paged from it.
  PathsView ShownWholeList() const {
    if (const CompactPaths* paged = PagedList()) return PathsView(*paged);
    return PathsView(browse_.WholeList());
  }
  // The entries a list paged from compactly held entries reads its rows from (the queue's, or a
  // saved list's own); null for any other list.
  const CompactPaths* PagedList() const {
    return browse_.pagesQueue ? &queue_.items : browse_.pagesHeld ? &browse_.heldList : nullptr;
  }
  void RebuildBrowseRows();
  // Always false (a find filter change is no list edit).
  bool ClearBrowseFilter();
  // The filter and the rows go, before another list is shown in their place (ClearBrowseFilter
  // would first copy a list that is dropped anyway).
  void DropShownList();
  // Sets the find text and filters the shown list (a paged list is loaded whole first).
  void SetBrowseFindText(const std::u16string& text);
  // The library's order code for a track sort of the shown category, or none.
  std::optional<CategorySortOrder> LibrarySortOrderFor(int32_t sortKey) const;
  bool SortCategoryInLibrary(int32_t sortKey, bool reverse);
  void MakeBrowseListPlayQueue();
  bool RemoveTrackEverywhere(const std::u16string& path);
  // Deleted tracks the play queue let go already (the skip walk's finds): the other lists lose
  // them in one pass each, the queue's saved list is saved and the lists told once. The library
  // loses them apart, in one transaction a batch.
  void RemoveTracksEverywhere(const CompactPathSet& paths);
  void RemoveTracksFromLibrary(const std::vector<std::u16string>& paths);
  // The label of an empty category value in the current view.
  std::u16string UnknownCategoryLabel() const;
  std::vector<std::u16string> CollectSmartListPaths(int32_t viewMode) const;
  // Every path of a category of a view ("smart:" keys: the smart lists), from the library.
  PathList PathsOfCategory(int32_t viewMode, const std::u16string& key);
  // The view modes, the last category view and the category sort a session stored (nothing is
  // rebuilt; a later rebuild shows them).
  void RestoreViewState(int32_t viewMode, int32_t viewMode2, int32_t lastCategoryView,
                        int32_t categorySort);
  // The shown list's key (MakeListSourceKey), as a session keeps it.
  std::string ShownListKey() const;
  // After the panes show the playing list at start-up: the view list's now-playing mark as a
  // session kept it (1, 0; -1 leaves it), and, with the mark clear, the row of the list that was
  // shown (by its key) selected and its list shown. A list that is gone leaves the playing list.
  void RestoreShownList(const std::string& listKey, int32_t nowPlayingView);

  // ---- Play sources and snapshots ----
  // The queue's order into the snapshot of the list it plays (CD, ZIP, URL or temporary).
  void SnapshotPlayingList();
  size_t BrowsePlayingList();
  void AdoptBrowseAsLibraryPlaySource();
  void RememberLibraryQueueBase();
  void ShowLibraryPlaySource();
  void ClearLibraryPlaySource();
  void ResetLibraryAndBrowsePlaying();

  // ---- Library pane rows ----
  void RebuildLibraryPaneRows(bool keepSelection);
  void RefreshLibraryPaneRows();
  int32_t BuildLibraryPaneRows(bool secondPane);
  void OpenLibraryRow(int32_t index);
  void RestoreLibraryPaneSelection(bool keepSelection, int32_t previousRow, int32_t previousScroll);
  void SelectBrowsedListRow(bool keepSelection);
  void RememberBrowseScroll();
  void RestoreBrowseScroll();
  std::u16string SelectedBrowsePath();
  // The rows above the saved playlists in the playlists view (at least 1).
  int32_t LeadingRowCount() const { return leadingRows_; }

  // ---- View modes and the second library pane ----
  void SetLibraryViewMode(int32_t mode);
  void SetLibraryViewModeForRole(std::string_view roleId, int32_t mode);
  void SetFocusedListPane(std::string_view roleId);
  void ApplySkinLibraryPaneDefaults();
  void ResetSecondLibraryPane();
  void WithSecondLibraryPaneRows(int32_t row, const std::function<void(int32_t)>& callback);
  void OnSecondLibraryPaneRowClick(int32_t row);
  void OnSecondLibraryPaneRowDoubleClick(int32_t row);
  const std::vector<LibraryPaneRow>& SecondRows() const { return rows2_; }
  int32_t SecondSelectedRow() const { return selected2_; }
  int32_t SecondViewMode() const { return viewMode2_; }
  void SetSecondViewMode(int32_t mode) { viewMode2_ = mode; }
  // 0 the first library pane holds the keyboard focus, 1 the second.
  int32_t LibraryFocus() const { return libraryFocus_; }

  // ---- Selection and play dispatch ----
  bool IsBrowseRowSelected(int64_t row);
  void OnTrackRowClick(int32_t row, uint32_t modifiers);
  void MoveBrowseSelection(int32_t delta);
  void SelectAllBrowseRows();
  void PlayFocusedBrowseTrack();
  void ResetBrowseSelectionToPlaying();
  void PlayBrowseTrackAt(int64_t row);
  void SelectLibraryRow(int32_t row);
  void HandleLibraryRowDoubleClick(int32_t row);

  // ---- Notification and scrolling ----
  void NotifyPlaylistChanged();
  // A copy of the queue's list made off the UI thread (a long list handed in), which the shown
  // playing list takes instead of copying the queue's list here, while it still equals that list.
  // An empty list drops a copy not taken.
  void OfferQueueCopy(PathList copy);
  void NotifyPlaylistChrome();
  // The library pane came into sight: the playlists view's rows, which follow the lists only
  // while the pane shows, take up what changed meanwhile.
  void OnLibraryPaneShown();
  bool BrowseMatchesPlaying() const;
  void SelectPlayingTrackInBrowse();
  void ScrollToPlayingTrack();
  void FollowPlayingTrack();
  void SelectPlayingListRow();
  void EnsureLibraryRowVisible(int32_t row);
  void EnsureBrowseTrackVisible(int64_t row);
  bool IsLibraryFilterActive() const { return !filter_.IsEmpty(); }
  // The playing row of a shown list that is the playing list, else -1.
  int32_t PlayingBrowseRow() const;

  // ---- Adding tracks to the shown list ----
  bool AddFilesToList(int32_t insertAt);
  bool AddFolderToList(int32_t insertAt);
  // The paths not yet in the shown list, before row insertAt (at its end when negative); the
  // paths chosen (rather than dropped) tell when they all were there already.
  bool AddPathsToBrowseList(CompactPaths paths, int32_t insertAt);
  void AddDroppedPathsToBrowseList(CompactPaths paths);
  // Writes the shown saved list and the queue's saved list; a write that fails shows the store's
  // error and puts the list back to what its file keeps.
  void SaveActiveListToStore();
  // The shown list takes no added tracks (the CD, ZIP and URL lists).
  bool ShownListIsReadOnly() const;

  // ---- Row covers (LibraryBrowserCovers.cpp) ----
  // The row's cover key, kind and names; resolveNames also takes the artist and album from the
  // row's first track. A row whose subject changed keeps its picture under the new subject.
  void UpdateLibraryRowCover(LibraryPaneRow& row, bool resolveNames);
  // The key of the row's user cover and cached picture; empty when the row has none.
  std::string LibraryRowCoverKey(const LibraryPaneRow& row) const;
  // The row exists and is the placeholder row of an empty category view.
  bool IsPlaceholderLibraryRow(int32_t row) const;
  // Asks for the covers of the rows in view (through the application's hook).
  void PrefetchVisibleLibraryListCovers();
  void ForgetListCoverRequests();
  // The application's side of the row covers: the alias of a row's old subject key to its new
  // one, the prefetch of the rows in view, and the end of the queued requests.
  struct CoverHooks {
    std::function<void(const std::string& from, const std::string& to)> alias;
    std::function<void()> prefetch;
    std::function<void()> forget;
  };
  void SetCoverHooks(CoverHooks hooks) { coverHooks_ = std::move(hooks); }

  // ---- Steps that stand in for the display cache ----
  // The display title, artist and album of a track (from the media library).
  MediaTrackDisplay ResolveTrackDisplay(std::u16string_view path);
  // The artist passes the filter's gender and kind lists (by the artist catalogue).
  bool ArtistPassesFilter(std::u16string_view artist) const;

  // ---- The stream URL list (LibraryBrowserUrlList.cpp) ----
  // The queue into the URL snapshot when it plays the URL list.
  void SnapshotUrlList();
  void ResetUrlPlaylistState();
  // The URL list becomes the play queue; false without one (or when the queue refuses it).
  bool ActivateUrlPlaylist();
  bool RestoreUrlPlaylistFromSession(const SessionState& session);
  // Removes the URL list (stops it when it plays; the temporary list comes back).
  void ClearUrlPlaylist();
  // Appends the URL to the URL list (the queue when it plays; play: it plays at once); false for
  // an empty URL or a queue that refused the list.
  bool AddUrlToUrlList(const std::u16string& url, bool play, const std::u16string& title);
  // Remembers a display title for the URL (trimmed; playlist file names, garbled texts and
  // non-URLs are ignored); without overwrite only where the URL has none yet.
  // True when the URL's title changed.
  bool SetUrlTitle(const std::u16string& url, std::u16string title, bool overwrite);
  std::u16string UrlDisplayTitle(std::u16string_view url) const;

  // ---- The CD list and the ZIP lists (LibraryBrowserMediaLists.cpp) ----
  void SnapshotCdOrZipList();
  // Forgets the CD list (its metadata lookup with it).
  void ResetCdPlaylistState();
  // The archive of the playing ZIP list, else "".
  std::u16string PlayingZipArchivePath() const;
  // The archive's index in the ZIP lists (any case), -1 for "" or none.
  int32_t FindZipPlaylist(const std::u16string& archive) const;
  // Stores (or replaces) the archive's list; null when the archive or the items are empty.
  const ZipPlaylistState* StoreZipPlaylist(std::u16string archive, std::u16string name,
                                           PathList items, int32_t index, int32_t mode);
  void RemoveZipPlaylist(const std::u16string& archive);
  bool IsCdPlaylistDriveReady() const;
  // The CD list of the session, when the same disc is in a drive (items moved to its letter).
  bool RestoreCdPlaylistFromSession(const SessionState& session);
  // The ZIP lists of the session whose archives exist.
  bool RestoreZipPlaylistsFromSession(const SessionState& session);
  bool RestoreZipPlaylistEntry(const ZipPlaylistState& entry);
  // A stored list becomes the play queue; false without one, when the medium is gone (the list is
  // then forgotten) or when the queue refuses it.
  bool ActivateCdPlaylist();
  bool ActivateZipPlaylist(const std::u16string& archive);
  bool ActivateShownZipPlaylist();
  // The disc or the archive went away: its list goes, and when it played the temporary list
  // comes back.
  void DropCdPlaylist();
  void DropZipPlaylist(const std::u16string& archive);
  // The disc's tracks become the play queue (the CD list, sequential) and track 1 plays; false
  // when the disc has no tracks the queue takes.
  bool PlayAudioCd(const CdRom::DiscInfo& disc);
  // Rows before the saved playlists in the playlists view.
  int32_t LeadingPlaylistRowCount() const;
  std::u16string DefaultCdListName() const;
  std::u16string CdListDisplayName(const std::u16string& name) const;

  // ---- Editing the lists (LibraryBrowserEdit.cpp) ----
  // The end of a row drag in the track list: the selected rows (else the focused row) move before
  // dropRow. Refused while a find text filters the list.
  void DropDraggedTracksAt(int32_t dropRow);
  // The end of a row drag in the playlists view (its pane shown): the saved playlist moves before
  // toRow and stays selected.
  void DropDraggedPlaylistRowAt(int32_t fromRow, int32_t toRow);
  // Removes a track-list row (not of the CD list); the playing track removed, the next one plays
  // (paused: is loaded; the last row: playback stops).
  void RemoveBrowseTrackAt(int32_t row);
  void RemoveSelectedBrowseTracks();
  // The Delete key on the track list: the selected rows, else the focused row, else the playing
  // row of the playing list go. False (nothing done) while the first library pane is shown and
  // holds the focus: the key then deletes its selected playlist, which is the caller's.
  bool HandleDeleteKey();

  // ---- Opening a long saved playlist (LibraryBrowserSavedLoad.cpp) ----
  // A saved playlist of this many tracks or more is read off the UI thread, through the sort's
  // runner: its row shows an empty list at once and the tracks when the file has been read.
  static constexpr uint64_t kAsyncOpenEntries = 20'000;
  static constexpr const char* kSavedListTaskName = "SkinApp::ReadSavedList";
  // The read's end comes as the sort's end message (the runner's one message for the list's pool
  // work) with this bit set in the generation; OnBrowseSortDone hands it to OnSavedListRead.
  static constexpr uint64_t kListReadGenerationBit = uint64_t{1} << 62;
  void OnSavedListRead(uint64_t generation);
  // A switch to a category view of a library of this many tracks or more reads the view's
  // values on the pool (through the sort's runner): the pane shows no rows and the track list
  // no list until they arrive, then both show what a switch at once shows.
  static constexpr int64_t kAsyncViewTracks = 20'000;
  static constexpr const char* kViewRowsTaskName = "SkinApp::ReadViewRows";
  // The read's end comes as the sort's end message with this bit set in the generation;
  // OnBrowseSortDone hands it to OnViewRowsRead.
  static constexpr uint64_t kViewRowsGenerationBit = uint64_t{1} << 61;
  void OnViewRowsRead(uint64_t generation);
  // The first pane's rows of the shown view are still being read.
  bool ViewRowsLoading() const { return viewRowsLoad_ != nullptr; }
  // The shown saved playlist is still being read (its rows are not there yet).
  bool SavedListLoading() const;
  // A shown saved playlist still being read is read at once on the UI thread, before a step that
  // needs its tracks; the read in flight is dropped.
  void SettleSavedListLoad();

  // ---- Sorting the track list (LibraryBrowserSort.cpp) ----
  // Where a large sort runs and reports: a named pool task, and the main window's post (asked on
  // the UI thread when a sort starts; the post itself runs on any thread; empty without a main
  // window, which drops the sort). Without a runner every sort runs at once on the UI thread.
  using SortPost = std::function<bool(uint32_t message, uint64_t wParam, int64_t lParam)>;
  struct SortRunner {
    std::function<bool(const char* name, std::function<void()> task)> submit;
    std::function<SortPost()> mainWindow;
  };
  static constexpr const char* kSortTaskName = "SkinApp::BrowseSort";
  static constexpr const char* kSortDbTaskName = "SkinApp::BrowseSortDb";
  // Lists of this size and more sort on the pool.
  static constexpr size_t kAsyncSortRows = 2048;
  static constexpr uint32_t kSortMenuFirst = 40070;  // 40070..40076 by key, then:
  static constexpr uint32_t kSortMenuReverse = 40077;
  static constexpr uint32_t kSortMenuCustom = 40078;
  void SetSortRunner(SortRunner runner) { sortRunner_ = std::move(runner); }
  // The statistics a sort by rating or play count reads (any thread); empty: the store's.
  void SetSortStats(std::function<TrackStatsEntry(const std::u16string&)> stats) {
    sortStats_ = std::move(stats);
  }
  int32_t TrackSort() const { return trackSort_; }
  bool TrackSortReverse() const { return trackSortReverse_; }
  // The key and reverse flag a session stored (nothing is sorted).
  void RestoreTrackSort(int32_t key, bool reverse);
  // The sort items of the track list's footer menu; false (nothing added) for fewer than 2 rows.
  bool AppendBrowseSortMenuItems(zwin::Menu& menu) const;
  // A command of that menu (40070..40078); false for other ids.
  bool RunBrowseSortCommand(uint32_t command);
  // Sorts the shown list by the current key and reverse flag.
  void SortBrowseList();
  // Reverses the shown order (whatever gave it) and flips the reverse flag.
  void ToggleBrowseSortReverse();
  // The shown order becomes the list's own (the key Custom); nothing is reordered.
  void SetBrowseSortCustom();
  // The sort sources of the engine (the library, the durations and the statistics).
  BrowseSortSources SortSources() const;
  bool BrowseSortRunning() const;
  // 0..99 while a sort on the pool runs, else -1.
  int32_t BrowseSortPercent() const;
  // WM_APP_BROWSE_SORT_DONE and WM_APP_BROWSE_SORT_PROGRESS of the main window.
  void OnBrowseSortDone(uint64_t generation);
  void OnBrowseSortProgress(uint64_t generation, int64_t percent);
  // Abandons a running sort (its result is dropped) and ends the progress display.
  void CancelBrowseSort();
  // The order of baseRows put into effect: into the queue when the shown list plays (its track
  // keeps playing), else into the shown list's snapshot.
  void ApplyBrowseSortResult(const std::u16string& anchor, bool anchorIsPlaying);
  // Selects the playing track's row, else the anchor's, and scrolls it into view.
  void SelectRowAfterSort(const std::u16string& anchor);
  // "<view mode>\x1f<category key>" of a shown category, else "".
  std::u16string CategoryOrderKey() const;
  // Remembers the shown order of the category for its next opening in this run.
  void RememberCategoryOrder();
  void ForgetCategoryOrders();
  // The remembered order of the shown category, or null.
  const PathList* RememberedCategoryOrder() const;

  // The track rows a track command acts on (row < 0: the selection), ascending, unchecked
  // against the list.
  std::vector<int32_t> CollectTargetTrackIndices(int32_t row) const;

  // ---- Commands of the playlists view (LibraryBrowserPlaylists.cpp) ----
  // What an in-place rename of a left-pane row changes: a saved playlist (its id), the CD list
  // (its disc id) or a ZIP list (its archive), with the text the editor starts with.
  struct RenameTarget {
    PlaylistSource kind = PlaylistSource::Saved;
    std::string id;
    std::u16string archive;
    std::u16string initial;
  };
  // The name trimmed (the new-playlist text when empty), made unique among the saved playlists
  // (case and surrounding blanks ignored) with " 2", " 3"... behind it.
  std::u16string UniquePlaylistName(std::u16string name);
  // The left-pane row of the saved playlist, -1 when none.
  int32_t FindSavedPlaylistRow(const std::string& id) const;
  // A new empty playlist (insertRow < 0: at the end, else at that row of the saved playlists),
  // selected, shown and opened for its name.
  void CreatePlaylist(int32_t insertRow);
  // Whether the row of the playlists view can be renamed in place, and what the edit changes.
  bool RenameTargetOf(int32_t row, RenameTarget* out) const;
  // The edited name stored; false keeps the editor open (an empty name, a refused one).
  bool CommitLibraryRename(const RenameTarget& target, const std::u16string& text);
  void RenameSelectedPlaylist();
  // A copy of the selected list as a new saved playlist, opened for its name.
  void SavePlaylistAs();
  void ClearSelectedPlaylist();
  void DeleteSelectedPlaylist();
  // The paths of the track rows a track command acts on (row < 0: the selection).
  PathList CollectTargetTrackPaths(int32_t row) const;
  // The add-to-playlist submenu's ids on track rows; false for other ids and on the CD list.
  bool HandleAddTracksToPlaylistCommand(uint32_t id, int32_t row);
  // The same ids on a left-pane row; false for other ids and playlists beyond the store's.
  bool HandleAddRowToPlaylistCommand(uint32_t id, int32_t row);
  // The tracks of a category row (every path of the category; a smart list's shown or stored
  // list); empty for other rows.
  PathList LibraryRowTrackPaths(int32_t row);
  // The three adding operations; true when added or when every track was there already.
  bool AddPathsToTemporaryList(PathList paths);
  bool AddPathsToSavedPlaylist(PathList paths, const PlaylistSummary& entry);
  bool CreatePlaylistFromPaths(PathList paths, std::u16string name);

  // ---- Find in the lists (LibraryBrowserFind.cpp) ----
  // The next track whose title, artist, album or location title holds the text (ignoring case):
  // first in the shown list from the last hit on, then, in the playlists view, in the lists of
  // the left pane. continueSearch goes on from the last hit while the shown list is unchanged.
  // True on a hit (selected and shown).
  bool FindInLibrary(const std::u16string& text, bool continueSearch);
  // The shown list's identity and order, for the continuation check.
  std::string FindSignature() const;
  bool FindMatchesTrack(const std::u16string& path, std::u16string_view text);
  const std::u16string& LastFindText() const { return lastFindText_; }

  // ---- Keys of the left pane (LibraryBrowserKeys.cpp) ----
  // Type-ahead: the letters or digits typed at nowMs (one character, or a word an input method
  // gives at once; any script) jump to the row whose name (or its romanisation's initials) begins
  // with what was typed, folded as the names are; texts at most kTypeAheadWindowMs apart continue
  // the text. True when a row was found.
  static constexpr uint64_t kTypeAheadWindowMs = 1200;
  bool TypeAheadLibraryRow(std::u16string_view typed, uint64_t nowMs);
  // Forgets the typed text (and the text the pane shows of it).
  void ResetTypeAhead();
  // At nowMs: once kTypeAheadWindowMs have passed since the last typed key the typed text and its
  // badge go (ResetTypeAhead); the milliseconds still to wait, 0 when nothing is pending.
  uint64_t ExpireTypeAhead(uint64_t nowMs);
  // Alt+Up/Down (delta -1/+1): the left pane's selection moves (no selection: Up the last row,
  // Down the first); false without rows.
  bool StepLibrarySelection(int32_t delta);
  // Ctrl+Up/Down: the neighbouring view tab (the now-playing tab first, no wrap); true also
  // when there is none.
  bool StepViewTab(int32_t delta);
  // The now-playing command: the playing list shown and its row selected.
  void LocateNowPlaying();

  // ---- M3U import and export (LibraryBrowserM3u.cpp) ----
  // Lists of 100 entries or more show the progress window while they are stored.
  static constexpr size_t kImportProgressEntries = 100;
  // An M3U file becomes a saved playlist named after the file's stem (made unique), then selected
  // and shown; the file's stream titles are kept for their URLs. HLS lists, unreadable and empty
  // files are refused with their message. The import goes in steps by thread, so that a list of
  // a million entries is read, resolved and stored off the UI thread:
  // - PrepareM3uImport (UI thread) names the new playlist;
  // - ReadM3uImport then WriteM3uImport (any thread; they touch nothing but the record) read and
  //   resolve the file and write the playlist's file, ending early when the cancel flag is set;
  // - FinishM3uImport (UI thread) reports what the file held, lists the playlist and shows it,
  //   true when the playlist was made; AbandonM3uImport drops an import that is not finished.
  struct M3uImport {
    std::u16string file;
    M3uPathList read;
    size_t entries = 0;                   // the entries read (their paths move to the playlist)
    PlaylistStore::NewPlaylist playlist;  // its tracks: the paths read
    bool named = false;                   // the store gave the playlist its name and id
    std::string storeError;               // why it did not
    bool keep = false;                    // the store's file gives the paths back as they are
  };
  std::shared_ptr<M3uImport> PrepareM3uImport(const std::u16string& file);
  static void ReadM3uImport(M3uImport& import, const std::atomic<bool>* cancel);
  static void WriteM3uImport(M3uImport& import, const std::atomic<bool>* cancel);
  bool FinishM3uImport(M3uImport& import);
  static void AbandonM3uImport(const M3uImport& import);
  // The steps at once on this thread, the file already read.
  bool ImportM3uPlaylist(const std::u16string& file, M3uPathList read);
  // The name and the unfiltered tracks of the selected list for an export; false (its message
  // shown) when the selection is missing, not a saved or temporary list, unreadable or empty.
  bool ExportableSelectedList(std::u16string* name, PathList* tracks);
  // The entries an M3U8 export writes for the tracks: the titles shown, known durations.
  std::vector<M3uItem> M3uExportItems(const PathList& tracks);
  // The suggested file name of an exported list: the name trimmed, characters that file names
  // cannot hold as '_', "playlist" when empty.
  static std::u16string SuggestedM3uFileName(const std::u16string& name);
  // The chosen export path with ".m3u8" appended unless it ends in ".m3u8" or ".m3u".
  static std::u16string WithM3uExtension(std::u16string path);

 private:
  // Both adding roads: the batch cleared of what the list holds and of its own repeats, in place
  // (it stays compact), then put in the shown list; chosen: see AddPathsToBrowseList.
  bool AddToShownList(CompactPaths paths, int32_t insertAt, bool chosen);
  // The deleted tracks gone from every list and, with the queue, the library; without it the
  // queue let them go already. True when a list changed.
  bool RemoveDeletedTracks(const CompactPathSet& paths, bool withQueue);
  // The shown list became a new list: the display warm generation and the duration probes start
  // over and the list windows repaint.
  void BeginNewListGeneration();
  // Replaces the queue with a list that becomes the playing category (the double-click roads).
  void SetCategorySourceName();
  void MoveCurrentIndexTo(int32_t index);
  // The path at a track-list row relative to the loaded window (any row of a list paged from the
  // queue), or empty.
  std::u16string LoadedPathAt(int64_t row) const;
  // The rows of the playlists view; the number of rows above the saved playlists.
  int32_t AppendPlaylistsViewRows(std::vector<LibraryPaneRow>& rows);
  void AppendCategoryRows(std::vector<LibraryPaneRow>& rows, int32_t viewMode);
  void AppendSmartListRow(std::vector<LibraryPaneRow>& rows, int32_t viewMode);
  void RefreshRowFrom(LibraryPaneRow& row, PathsView list);
  // After a failed write: the saved list, and the queue when it plays from it, as its file keeps
  // it.
  void RevertSavedListToStore(const std::string& id);
  void RefreshPlaylistsViewRows();
  // The category list of the shown key in the current view (every path), from the library.
  PathList AllPathsOfCategory(const std::u16string& key, int32_t viewMode);
  void SetLibraryScroll(int32_t row);
  // The second pane's rows built for its view mode (while it shows).
  void BuildSecondPaneRows();
  void SetTrackScroll(int32_t row);
  // The common double-click tails of the left pane.
  void PlayRememberedEntry(const std::u16string& path, int32_t row);
  bool DoubleClickCategoryRow(int32_t row, bool wasShown, const std::u16string& path,
                              int32_t remembered);
  bool DoubleClickTemporaryRow(bool wasShown);
  bool DoubleClickSavedRow(int32_t row, bool wasShown, const std::u16string& path,
                           int32_t remembered);
  // The playing list's medium went away: the Player halted and the temporary list (or an empty
  // one) back in the queue.
  void BringBackTemporaryList();
  // The end of a drop of a CD or ZIP list: the rows rebuilt (row 0 opened when the gone list was
  // shown without playing), the panes told, the session saved.
  void EndMediumDrop(bool openFirstRow);
  void PlayTrackFromTemporary(int64_t row);
  void PlayTrackFromSpecialList(int64_t row);
  void PlayTrackFromSaved(int64_t row);
  void PlayTrackFromCategory(int64_t row, const std::u16string& path);
  // The track-list row of the queue's entry (the entry's place among the filtered rows while a
  // find text is set); -1 when it is not shown.
  int32_t ShownRowOfQueueIndex(int32_t index) const;
  int32_t FindLibraryRow(PlaylistSource kind, const std::string& id,
                         const std::u16string& archive) const;
  // After a new saved playlist: rows rebuilt, its row selected, opened and shown (rename: its
  // name opened for editing), the session saved.
  void ShowNewPlaylist(const std::string& id, bool rename);
  // The first row from start (wrapping, placeholders skipped) whose name matches the text: one
  // character its index letter, more the initials or the sort key of its romanisation (whole:
  // equal to one of them, else beginning with the text); -1 when none.
  int32_t FindLibraryRowByPrefix(const std::u16string& text, int32_t start, bool whole) const;
  // The rows from start, romanised once each: the first whole match (the scan ends there when
  // stopAtWhole) and the first row beginning with the text (the scan ends there otherwise).
  // What the single-letter search and the next-letter fallback would find, gathered by a scan
  // from row 0 so that a continued search that fails needs no further pass over the rows.
  struct LetterWatch {
    char16_t letter = 0;  // upper-cased key letter
    int32_t from = 0;     // where the single-letter search starts (it wraps)
    bool descending = false;
    int32_t firstFrom = -1;  // first row at or after from with the letter
    int32_t firstAny = -1;   // first row with the letter
    int32_t beyond = -1;     // first row whose letter comes after it in the sort direction
    int32_t SingleLetterRow() const { return firstFrom >= 0 ? firstFrom : firstAny; }
  };
  void ScanRowsForText(const std::u16string& text, int32_t start, bool stopAtWhole,
                       int32_t* wholeRow, int32_t* prefixRow, LetterWatch* watch = nullptr) const;
  // The list a left-pane row of the playlists view holds (for the find).
  PathList PlaylistsViewRowList(const LibraryPaneRow& row);
  // The unfiltered tracks of the selected list for a copy or an export (saved or temporary row);
  // false when a saved playlist could not be read (the message shown under caption).
  bool SelectedListTracks(const LibraryPaneRow& row, const char* failCaption, PathList* out);

  PlayQueue& queue_;
  ListSnapshots& lists_;
  BrowseHost& host_;
  MediaLibrary* library_ = nullptr;
  PlaylistStore* playlists_ = nullptr;
  TrackStats* stats_ = nullptr;
  TrackDurationCache* durations_ = nullptr;
  std::function<MediaTrackDisplay(const std::u16string&)> displaySource_;
  CoverHooks coverHooks_;
  ListPaneState ownPane_;
  ListPaneState* pane_ = &ownPane_;
  ListPaneState ownPane2_;
  ListPaneState* pane2_ = &ownPane2_;

  BrowseState browse_;
  uint64_t displayWarmGeneration_ = 0;
  // The tracks of a saved playlist just written, for the open of its row that follows (the
  // file would give the same back); empty id: none.
  std::string savedInHandId_;
  CompactPaths savedInHand_;
  // See OfferQueueCopy; taken (or dropped) by the first use.
  PathList offeredQueueCopy_;
  // The queue's list for the shown rows: the offered copy when it equals that list, else a copy.
  PathList TakeQueueItemsCopy();

  // The first library pane.
  std::vector<LibraryPaneRow> rows_;
  int32_t selectedRow_ = 0;
  int32_t viewMode_ = kViewPlaylists;
  bool nowPlayingView_ = true;
  bool libraryFocused_ = false;
  int32_t leadingRows_ = 1;
  bool filterMark_ = false;
  int32_t lastCategoryViewMode_ = kViewArtists;
  int32_t categorySort_ = 0;
  int32_t trackSort_ = kBrowseSortTitle;
  bool trackSortReverse_ = false;

  // The track-list sort (LibraryBrowserSort.cpp).
  // What a sort task shares with the UI thread; the task keeps it alive.
  struct SortShared {
    std::atomic<uint64_t> generation{0};
    std::atomic<int32_t> percent{-1};
    std::mutex resultMutex;
    PathList result;  // guarded by resultMutex
  };
  // Which list a sort started on.
  struct SortSource {
    PlaylistSource kind = PlaylistSource::Temporary;
    std::string savedId;
    std::u16string categoryKey;
    int32_t categoryView = 0;
    std::u16string zipArchive;
    bool operator==(const SortSource&) const = default;
  };
  SortSource CurrentSortSource() const;
  // The anchor of a sort: the playing track when the shown list plays, else the focused row.
  std::u16string SortAnchor(bool playing) const;
  // Loads a category whole for a sort; the playing category takes the queue's order.
  void PrepareSortRows(bool playing);
  bool BeginAsyncBrowseSort(PathList paths, int32_t key, bool reverse, const std::u16string& anchor,
                            bool anchorIsPlaying);
  bool BeginAsyncBrowseSortViaDb(const std::u16string& anchor);
  // Marks a sort as running; false when one runs already or nothing can report its end.
  bool EnterAsyncSort(const std::u16string& anchor, bool anchorIsPlaying, uint64_t* generation,
                      SortPost* post);
  void BeginBrowseSortProgress(uint64_t generation);
  void RepaintBrowseSortProgress();
  // The progress callback of a sort task.
  static void ReportSortProgress(const std::shared_ptr<SortShared>& shared, const SortPost& post,
                                 uint64_t generation, int32_t percent);
  void SaveSortedListSnapshot(const std::u16string& anchor);
  void RefreshAfterSort(const std::u16string& anchor);

  // The place in the whole list (baseRows, or the queue of the playing list) of a shown row; the
  // same occurrence of its path while a find text filters the rows. -1 outside.
  int32_t BaseIndexOfShownRow(int64_t row) const;
  // Erases the entries (places in the whole list, highest first) from the shown list: from the
  // queue when it plays, else from the list's snapshot; the rows rebuilt. False when nothing went.
  bool EraseFromShownList(const std::vector<int32_t>& descending);
  // The URL list lost its last entry: it goes (true).
  bool ClearEmptiedUrlList(bool playing);

  // The read of a long saved playlist in flight (null: none); its generation is in the post.
  struct SavedListLoad;
  std::shared_ptr<SavedListLoad> savedLoad_;
  uint64_t savedLoadGeneration_ = 0;
  // Starts the read of the shown saved playlist on the pool; false when it is short or nothing
  // can run it (the caller reads it at once).
  bool BeginSavedListLoad();
  // A double click on the row of the list being read: it plays when the read ends.
  void PlaySavedListWhenRead();
  // The shown saved playlist gets the tracks read (read false: the store could not give them); a
  // long one is paged from them as they are held.
  void ShowSavedList(bool read, CompactPaths items);
  void ShowSavedRows(bool read, PathList items);

  // The read of the first pane's category values in flight (null: none).
  struct ViewRowsLoad {
    int32_t viewMode = 0;
    int32_t dimension = 0;
    std::u16string unknownLabel;
    uint64_t generation = 0;
    // Set when a switch or a rebuild dropped the read: a task not started yet does nothing.
    std::atomic<bool> dropped{false};
    // Written by the task, read by the UI thread only after the task's end message.
    std::vector<CategorySummary> summaries;
  };
  std::shared_ptr<ViewRowsLoad> viewRowsLoad_;
  uint64_t viewRowsGeneration_ = 0;
  // Values read on the pool for the next build of the first pane's rows of their view.
  std::shared_ptr<ViewRowsLoad> readViewRows_;
  // Starts the read of the shown view's values on the pool and empties the panes meanwhile;
  // false when the library is small or nothing can run it (the caller builds the rows at once).
  bool BeginViewRowsLoad();
  void DropViewRowsLoad();

  SortRunner sortRunner_;
  std::function<TrackStatsEntry(const std::u16string&)> sortStats_;
  std::shared_ptr<SortShared> sort_ = std::make_shared<SortShared>();
  std::atomic<bool> sortRunning_{false};
  std::u16string sortAnchor_;
  bool sortAnchorIsPlaying_ = false;
  SortSource sortSource_;
  std::unordered_map<std::u16string, PathList, WideKeyHash> categoryOrders_;
  LibraryFilter filter_;
  // The first visible track row of each list, by list source key.
  std::map<std::string, int32_t> browseScroll_;

  // Find: the last text and the shown list it was searched in, whether that list held no match,
  // and the last hit (a left-pane row and a position in its list, or a shown row).
  std::u16string lastFindText_;
  std::string lastFindSignature_;
  bool shownListExhausted_ = false;
  int32_t lastHitRow_ = -1;
  int32_t lastHitPosition_ = -1;

  // Type-ahead: the letter and row of the last jump, the text typed so far and when the last
  // key came (none before the first).
  char16_t typeAheadLetter_ = 0;
  int32_t typeAheadMatch_ = -1;
  std::u16string typedText_;
  std::optional<uint64_t> lastKeyMs_;

  // The second library pane.
  std::vector<LibraryPaneRow> rows2_;
  int32_t selected2_ = 0;
  int32_t viewMode2_ = kViewFolders;
  int32_t leadingRows2_ = 1;
  int32_t libraryFocus_ = 0;
  int32_t focusedList_ = 0;  // 1 first library pane, 2 second, 0 none
};
