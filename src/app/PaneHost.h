#pragma once
// The application's side of the list panes: the track list is the play queue (rows select,
// drag to reorder, double-click to play), the library list shows the saved playlists after the
// temporary list, or the values of a category view of the media library when it exists. Owns the
// ListPaneView that a skin window hosts (the main window when the skin embeds the panes, else
// the playlist window). UI thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browser/LibraryBrowsing.h"
#include "foundation/ActionRegistry.h"
#include "library/PlaylistStore.h"
#include "windows/ListPaneBrowsing.h"
#include "windows/ListPaneModel.h"
#include "windows/ListPaneView.h"

class MediaLibrary;
class MediaLibraryPaneSource;
class TrackDisplayCache;
class TrackDurationCache;
struct PlayQueue;

class PaneHost final : public ListPaneModel, public ListPaneBrowsing, public LibraryBrowsing {
 public:
  struct Callbacks {
    std::function<void(int32_t index)> play;           // the app's PlayAtIndex
    std::function<bool(const ActionContext&)> action;  // the app's action registry
    std::function<void()> queueEdited;                 // rows moved or replaced
    std::function<int32_t()> playerState;              // 0 stopped, 1 playing, 2 paused
  };

  // system may be null (tests); library may be null (no library views).
  PaneHost(zwin::WindowSystem* system, PlayQueue& queue, MediaLibrary* library,
           Callbacks callbacks);
  ~PaneHost() override;
  PaneHost(const PaneHost&) = delete;
  PaneHost& operator=(const PaneHost&) = delete;

  ListPaneView& View() { return view_; }
  // Hosts the panes in a window whose visuals have the role ("main" when the skin embeds the
  // panes in the main window, else "playlist"): the view paints into it and repaints it, and
  // duration probes report to it. Does nothing when the view is there already.
  void AttachWindow(zwin::WindowHandle window, std::string role);
  // Opens the user's media library when its database exists (a program start creates none) and
  // loads the saved playlists; both are kept by the host.
  void OpenUserData();
  // Uses this store for the playlists view (loaded by the caller; null: none).
  void SetPlaylistStore(PlaylistStore* store);
  // The window that probes of durations report to (the hosting window).
  void SetNotifyWindow(zwin::WindowHandle window) { notifyWindow_ = window; }
  // Re-reads the library rows (view switch, library changed).
  void RefreshLibraryRows();
  // The selected track rows, ascending.
  std::vector<int32_t> SelectedRows() const;
  // Draws the old and the new playing row again when the playing row or its pause changed since
  // the last call, so the play marker follows a track change at once. Cheap when nothing did.
  void FollowPlayingRow();
  int32_t ViewModeValue() const { return viewMode_; }

  // --- ListPaneModel
  int32_t TrackCount() override;
  bool TrackRow(int32_t row, PaneTrackRow* out) override;
  void TrackRowsPainted() override;
  bool IsTrackSelected(int32_t row) override;
  int32_t PlayingRow() override;
  bool Paused() override;
  bool NowPlayingView() override { return nowPlayingView_; }
  std::u16string FooterText() override;
  const std::vector<LibraryPaneRow>* LibraryRows() override;
  int32_t SelectedLibraryRow() override { return selectedLibraryRow_; }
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

  // --- LibraryBrowsing (the list keys of the UI loop, until the browsing work owns them)
  bool HandleLibraryArrowKey(uint32_t /*virtualKey*/) override { return false; }
  void PlayFocusedBrowseTrack() override;
  void MoveBrowseSelection(int32_t delta) override;
  bool ListPanesShown() const override;
  int64_t TrackListRowCount() const override { return static_cast<int64_t>(queue_.items.size()); }
  void InvalidateTrackList() override;
  void RebuildLibraryPaneRows(bool keepSelection) override;
  void ResetLibraryViewState() override;

  // --- ListPaneBrowsing
  int32_t LeftPaneViewMode() const override { return viewMode_; }
  bool SlowDurationProbe() const override { return false; }
  int32_t LibraryPaneHeaderHeight() const override;

 private:
  void SyncSelectionSize();

  zwin::WindowSystem* system_;
  std::unique_ptr<MediaLibrary> ownedLibrary_;
  std::unique_ptr<PlaylistStore> ownedPlaylists_;
  PlayQueue& queue_;
  MediaLibrary* library_;
  Callbacks callbacks_;
  PlaylistStore* playlists_ = nullptr;
  std::unique_ptr<MediaLibraryPaneSource> source_;
  std::unique_ptr<TrackDurationCache> durations_;
  // The rows' titles and artists, resolved off the UI thread from the library or the file's tags
  // (before the owned library goes, since its task may read it).
  std::atomic<MediaLibrary*> displayLibrary_{nullptr};
  std::unique_ptr<TrackDisplayCache> displays_;
  int32_t paintedRows_ = -1;  // the row count the rows were last painted with
  int32_t markedRow_ = -1;    // the playing row and pause FollowPlayingRow last saw
  bool markedPaused_ = false;
  ListPaneView view_;
  zwin::WindowHandle notifyWindow_ = 0;
  std::vector<uint8_t> selected_;  // per queue row
  int32_t anchor_ = -1;
  int32_t viewMode_ = 0;
  bool nowPlayingView_ = true;
  int32_t selectedLibraryRow_ = 0;
  std::vector<LibraryPaneRow> libraryRows_;
};
