#pragma once
// The application's side of the list panes: the library browsing (src/browser) adapted to the
// panes' model. The track list shows the browsing's shown list (a playlist, a special list or a
// paged library category), the library list its pane rows; clicks, double clicks and keys go to
// the browsing, which plays through the callbacks given here. Owns the ListPaneView that a skin
// window hosts (the main window when the skin embeds the panes, else the playlist window), and
// the media library and playlist store it opens for the user. UI thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "browser/BrowseHost.h"
#include "browser/LibraryBrowser.h"
#include "browser/LibraryBrowsing.h"
#include "browser/QueuePane.h"
#include "foundation/ActionRegistry.h"
#include "foundation/AppMessages.h"
#include "library/PlaylistStore.h"
#include "windows/ListPaneBrowsing.h"
#include "windows/ListPaneModel.h"
#include "windows/ListPaneView.h"

class ListFooter;
class MediaLibrary;
class TrackDisplayCache;
class TrackDurationCache;
class TrackStats;
struct PlayQueue;

class PaneHost final : public ListPaneModel,
                       public ListPaneBrowsing,
                       public LibraryBrowsing,
                       private BrowseHost {
 public:
  // What the panes ask of the rest of the application; each may be empty.
  struct Callbacks {
    std::function<void(int32_t index)> play;           // the app's PlayAtIndex
    std::function<bool(const ActionContext&)> action;  // the app's action registry
    std::function<bool(const std::string&)> checked;   // the app's checked state of an action
    std::function<void()> queueEdited;                 // entries moved or replaced
    std::function<int32_t()> playerState;              // 0 stopped, 1 playing, 2 paused
    std::function<bool()> hasTrack;                    // the Player has a track open
    // The play intent cleared and the Player halted; the Player closed and the current entry
    // loaded without starting (the now-playing texts forgotten when it does not load).
    std::function<void()> haltPlayer;
    std::function<void()> loadCurrent;
    std::function<void()> stop;
    std::function<void()> restartCurrent;  // the current entry again at the Player's position
    std::function<void()> saveSession;
    // The queue's list packed off the UI thread, for the session's saves.
    std::function<void(std::shared_ptr<const SessionPackedList>)> queuePacked;
    // Work off the UI thread while the windows answer; false when cancelled.
    std::function<bool(const std::function<void(const std::atomic<bool>&)>&)> runWhileAnswering;
    // After a stop: the Player closed, the lyrics and now-playing texts forgotten.
    std::function<void()> closePlayer;
    // The playing list's medium went away: the Player halted and closed without counting a play.
    std::function<void()> haltForGoneMedium;
    std::function<void()> refreshPlayback;
    // The CD list's metadata lookup starts, or is forgotten.
    std::function<void()> lookupCdMetadata;
    std::function<void()> forgetCdMetadata;
    // A message box: caption key, text, warning icon (else information).
    std::function<void(const char* caption, const std::u16string& text, bool warning)> message;
    // The "--library-scope" of a library visual (0 both, 1 playlists only, 2 categories only).
    std::function<int32_t(std::string_view roleId)> libraryScope;
    std::function<bool()> secondPaneVisible;
    // The add-files and add-folder choosers, each with its result ready to add (lists expanded,
    // only playable audio); false on Cancel.
    std::function<bool(bool insert, CompactPaths* out)> pickFiles;
    std::function<bool(std::vector<std::u16string>* out)> pickFolder;
    // The progress window of large batches (all empty: none).
    std::function<void(const std::u16string& title, const std::u16string& text)> progressOpen;
    std::function<void(int64_t done, int64_t total, const std::u16string& text)> progressUpdate;
    std::function<bool()> progressPump;  // false once the user cancelled
    std::function<void()> progressClose;
    // A track row's stars and favourite mark (from the statistics, never the library: it paints).
    std::function<void(const std::u16string& path, int32_t* rating, bool* favorite)> trackMarks;
    // The path is known to be gone (the skip walk found it missing): its row is never probed.
    std::function<bool(const std::u16string& path)> knownMissing;
    // The covers of the library rows in view are asked for (after each paint, and when the
    // browsing asks); the queued requests are forgotten (a view switch).
    std::function<void()> prefetchCovers;
    std::function<void()> forgetCoverRequests;
    // A row's old cover subject becomes its new one (the picture stays meanwhile).
    std::function<void(const std::string& from, const std::string& to)> aliasCover;
    // A Yes/No question (caption key, text); true for Yes.
    std::function<bool(const char* caption, const std::u16string& text)> question;
    // The in-place editor: opened over a left-pane row for its name, or closed uncommitted.
    std::function<bool(int32_t row)> beginRename;
    std::function<void()> endInlineEdit;
    std::function<void()> cancelDeepScan;
    std::function<uint64_t()> nowMs;
    // A bar chip's menu; a right click's menu on the lists; Alt/Ctrl with Up/Down.
    std::function<void(int32_t chip)> barChip;
    std::function<bool()> viewListFolded;  // the view list is folded away
    std::function<bool(bool library, ListPaneHit hit, int32_t row, PanePoint client)> contextMenu;
    std::function<bool(uint32_t virtualKey, uint32_t modifiers)> arrowKey;
    // The queue pane's sort menu, shown at the pane's sort chip; the chosen command or 0.
    std::function<uint32_t(const zwin::Menu& menu, const ListPaneState& pane)> queueSortMenu;
    // The skin shows the queue pane.
    std::function<bool()> queueVisible;
    // The main window sorts on the pool report to (expired: none); the wait cursor on it.
    std::function<MessageTargetRef()> mainWindow;
    std::function<void(bool wait)> waitCursor;
  };

  // system may be null (tests); library may be null (no library views); lists: the lists that
  // wait beside the queue (the application's), null for lists of its own.
  PaneHost(zwin::WindowSystem* system, PlayQueue& queue, MediaLibrary* library, Callbacks callbacks,
           ListSnapshots* lists = nullptr);
  ~PaneHost() override;
  PaneHost(const PaneHost&) = delete;
  PaneHost& operator=(const PaneHost&) = delete;

  ListPaneView& View() { return view_; }
  LibraryBrowser& Browser() { return browser_; }
  QueuePane& Queue() { return queuePane_; }
  // Hosts the panes in a window whose visuals have the role ("main" when the skin embeds the
  // panes in the main window, else "playlist"): the view paints into it and repaints it, and
  // duration probes report to it. Does nothing when the view is there already.
  void AttachWindow(zwin::WindowHandle window, std::string role);
  // Paints the panes, the window of a paged list loaded first.
  void Paint(WindowRenderScene& scene, SkinRuntime& skin, const RectMapFn& map);
  // Opens the user's media library when its database exists (a program start creates none) and
  // loads the saved playlists; both are kept by the host.
  void OpenUserData();
  // The names of the playlists that the load listed again (their files were in no index), once.
  std::vector<std::u16string> TakeRecoveredPlaylists();
  // The media library, opened when its database exists or, with create, made new (a first edit
  // that only the library can keep); null when there is none and it cannot be made.
  MediaLibrary* OpenLibrary(bool create);
  // Uses this store for the playlists view (loaded by the caller; null: none).
  void SetPlaylistStore(PlaylistStore* store);
  void SetTrackStats(TrackStats* stats);
  MediaLibrary* Library() const { return library_; }
  // The window that probes of durations report to (the hosting window).
  void SetNotifyWindow(zwin::WindowHandle window) { notifyWindow_ = window; }
  // The selected track rows, ascending.
  std::vector<int32_t> SelectedRows() const;
  // Draws the old and the new playing row again when the playing row or its pause changed since
  // the last call, so the play marker follows a track change at once. Cheap when nothing did.
  void FollowPlayingRow();
  // The track's cached texts are dropped and its rows drawn again.
  void InvalidateTrackDisplay(const std::u16string& path);
  // WM_APP_TRACK_DISPLAYS_READY: the visible rows whose texts the background resolved are drawn
  // again (the whole list when the shown list's page is still to be resolved).
  void OnTrackDisplaysReady();
  TrackDisplayCache& Displays() { return *displays_; }
  // The durations the rows and the footer show (cached; probed for the visible rows).
  TrackDurationCache& Durations() { return *durations_; }
  // The footer sums its totals again at its next paint (durations became known).
  void MarkFooterStale();
  // The library list's areas as the last paint laid them out; false before one (or without the
  // library visual).
  bool LibraryArea(ListArea* out) const {
    if (out) *out = libraryArea_;
    return hasLibraryArea_;
  }
  int32_t ViewModeValue() const { return browser_.ViewMode(); }

  // --- ListPaneModel
  int32_t TrackCount() override;
  bool TrackRow(int32_t row, PaneTrackRow* out) override;
  void TrackRowsPainted() override;
  bool IsTrackSelected(int32_t row) override;
  int32_t PlayingRow() override;
  bool Paused() override;
  bool NowPlayingView() override { return browser_.NowPlayingView(); }
  bool QueueEmpty() override;
  std::u16string FooterText() override;
  const std::vector<LibraryPaneRow>* LibraryRows() override;
  int32_t SelectedLibraryRow() override { return browser_.SelectedRow(); }
  uint64_t LibraryTrackCount() override;
  int32_t PlayModeValue() override;
  void OnTrackRowClick(int32_t row, uint32_t modifiers) override;
  void OnTrackRowDoubleClick(int32_t row) override;
  bool IsInMultiSelection(int32_t row) override;
  void DropTracksAt(int32_t sourceRow, int32_t drop) override;
  void OnLibraryRowClick(int32_t row) override;
  void OnLibraryRowDoubleClick(int32_t row) override;
  void DropLibraryRowAt(int32_t source, int32_t drop) override;
  void SwitchToView(int32_t viewMode) override;
  void LocateNowPlaying() override;
  bool DispatchAction(const ActionContext& context) override;
  bool IsActionChecked(const std::string& action) override;
  bool ViewListFolded() override;
  uint64_t OnTypeAheadTimer() override;
  void OnBarChip(int32_t chip) override;
  bool OnListContextMenu(bool library, ListPaneHit hit, int32_t row, PanePoint client) override;

  // --- PlaybackBrowsing (what the playback controller tells the lists)
  void SelectPlayingTrackInBrowse() override { browser_.SelectPlayingTrackInBrowse(); }
  void NotifyPlaylistChanged() override { browser_.NotifyPlaylistChanged(); }
  void NotifyPlaylistChrome() override { browser_.NotifyPlaylistChrome(); }
  void FollowPlayingTrack() override;
  bool BrowseMatchesPlaying() override { return browser_.BrowseMatchesPlaying(); }
  bool RemoveTrackEverywhere(const std::u16string& path) override;
  void RemoveTracksEverywhere(const CompactPathSet& paths) override;
  void RemoveTracksFromLibrary(const std::vector<std::u16string>& paths) override;
  void ResetMainListPaint() override { view_.Main().fullRepaint = true; }

  // --- LibraryBrowsing (the list keys of the UI loop)
  bool HandleLibraryArrowKey(uint32_t virtualKey, uint32_t modifiers) override {
    return callbacks_.arrowKey && callbacks_.arrowKey(virtualKey, modifiers);
  }
  void PlayFocusedBrowseTrack() override { browser_.PlayFocusedBrowseTrack(); }
  void MoveBrowseSelection(int32_t delta) override { browser_.MoveBrowseSelection(delta); }
  bool ListPanesShown() const override;
  int64_t TrackListRowCount() const override { return browser_.Browse().RowCount(); }
  void InvalidateTrackList() override;
  void RebuildLibraryPaneRows(bool keepSelection) override;
  void ResetLibraryViewState() override;

  // --- ListPaneBrowsing
  int32_t LeftPaneViewMode() const override { return browser_.ViewMode(); }
  bool SlowDurationProbe() const override { return false; }
  int32_t LibraryPaneHeaderHeight() const override;

 private:
  // --- BrowseHost
  void PlayAtIndex(int32_t index) override;
  void StopPlayback() override;
  bool PlayerActive() override;
  int32_t PlayerState() override;
  bool PlayerHasTrack() override;
  void HaltPlayer() override;
  void LoadCurrentEntry() override;
  void RestartCurrentAtPosition() override;
  void QueueEdited() override;
  void OfferPackedQueue(std::shared_ptr<const SessionPackedList> packed) override;
  bool RunWhileAnswering(const std::function<void(const std::atomic<bool>&)>& work) override;
  void SaveSession() override;
  void ClosePlayer() override;
  void HaltForGoneMedium() override;
  void RefreshPlaybackUi() override;
  void LookupCdMetadata() override;
  void ForgetCdMetadata() override;
  bool IsMissingLocalFile(std::u16string_view path) override;
  bool PickAudioFiles(bool insert, CompactPaths* out) override;
  bool PickAudioFolder(std::vector<std::u16string>* out) override;
  void ShowMessage(const char* captionKey, const std::u16string& text, bool warning) override;
  void ProgressOpen(const std::u16string& title, const std::u16string& text) override;
  void ProgressUpdate(int64_t done, int64_t total, const std::u16string& text) override;
  bool ProgressPump() override;
  void ProgressClose() override;
  bool PanesShown() override { return ListPanesShown(); }
  bool LibraryPaneVisible() override;
  bool SecondLibraryPaneVisible() override;
  int32_t LibraryScopeOfRole(std::string_view roleId) override;
  int32_t RowsPerPage(bool library) override;
  void InvalidateListWindows() override;
  bool AskYesNo(const char* captionKey, const std::u16string& text) override;
  void EndLibraryInlineEdit() override;
  bool BeginLibraryInlineRename(int32_t row) override;
  void CancelFolderDeepScan() override;
  uint64_t NowMs() override;
  void SetWaitCursor(bool wait) override;
  void PlaylistChanged() override;
  // A track row's title, artist, marks and duration (its probe asked for when unknown).
  void FillTrackRowTexts(const std::u16string& path, PaneTrackRow* out);
  // Rows the queue pane showed at its last paint, at least 1.
  int32_t QueueRowsPerPage();
  void ShowQueueSortMenu();

  zwin::WindowSystem* system_;
  std::unique_ptr<MediaLibrary> ownedLibrary_;
  std::unique_ptr<PlaylistStore> ownedPlaylists_;
  std::vector<std::u16string> recoveredPlaylists_;  // listed again by the load, not told yet
  PlayQueue& queue_;
  MediaLibrary* library_;
  Callbacks callbacks_;
  std::unique_ptr<ListSnapshots> ownLists_;
  std::unique_ptr<TrackDurationCache> durations_;
  // The rows' titles and artists, resolved off the UI thread from the library or the file's tags
  // (before the owned library goes, since its task may read it).
  std::atomic<MediaLibrary*> displayLibrary_{nullptr};
  std::unique_ptr<TrackDisplayCache> displays_;
  // The footer's focused length and list total, summed at most once a second per list, and
  // again when a probe asked for by a row answers.
  std::unique_ptr<ListFooter> footer_;
  static constexpr size_t kMaxProbesTracked = 256;
  std::unordered_set<std::u16string> probing_;
  uint64_t displayGeneration_ = 0;  // the browsing's list the cache was last told of
  int32_t markedRow_ = -1;          // the playing row and pause FollowPlayingRow last saw
  bool markedPaused_ = false;
  ListPaneView view_;
  LibraryBrowser browser_;
  QueuePane queuePane_;
  zwin::WindowHandle notifyWindow_ = 0;
  ListArea libraryArea_;
  bool hasLibraryArea_ = false;
};
