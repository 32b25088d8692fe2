#pragma once
// What the application controller and the UI loop use of library browsing: the left pane's arrow
// keys, the track list's keyboard selection and start, the shown list's size and the pane rows'
// rebuild at start-up. The browsing subsystem implements it; until it lands NoLibraryBrowsing
// answers (no panes shown, no rows), so list keys pass through to the accelerators. UI thread.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/CompactPathSet.h"

// What the playback controller tells the lists (defaults: nothing to do, the shown list is the
// play queue).
class PlaybackBrowsing {
 public:
  virtual ~PlaybackBrowsing() = default;
  virtual void SelectPlayingTrackInBrowse() {}
  virtual void NotifyPlaylistChanged() {}
  virtual void NotifyPlaylistChrome() {}
  virtual void FollowPlayingTrack() {}
  virtual void FlushPendingListRepaint() {}
  virtual bool BrowseMatchesPlaying() { return true; }
  // Removes a deleted track from the library, the queue and the queue's saved list; false when
  // the browsing layer did not (the controller then removes it from the queue itself).
  virtual bool RemoveTrackEverywhere(const std::u16string& /*path*/) { return false; }
  // The same for deleted tracks the queue has let go already (copies still in it stay): the
  // other lists lose them in one pass each, and the queue's saved list is saved once. The library
  // is told apart, in batches of the walk's slices.
  virtual void RemoveTracksEverywhere(const CompactPathSet& /*paths*/) {}
  virtual void RemoveTracksFromLibrary(const std::vector<std::u16string>& /*paths*/) {}
  // The main list pane's paint cache reset, so its next paint is a full one.
  virtual void ResetMainListPaint() {}
};

class LibraryBrowsing : public PlaybackBrowsing {
 public:
  virtual ~LibraryBrowsing() = default;

  // Up and Down with Alt in the left library pane, with Ctrl through the view tabs (modifiers:
  // the key event's kMod*); true when it used the key.
  virtual bool HandleLibraryArrowKey(uint32_t virtualKey, uint32_t modifiers) = 0;
  // Starts the track list's focused row.
  virtual void PlayFocusedBrowseTrack() = 0;
  // Moves the track list's focus and selection by delta rows.
  virtual void MoveBrowseSelection(int32_t delta) = 0;
  // Whether the list panes are shown and how many rows the track list has (its virtual count for
  // a paged list).
  virtual bool ListPanesShown() const = 0;
  virtual int64_t TrackListRowCount() const = 0;
  // Repaints the window that shows the track list.
  virtual void InvalidateTrackList() = 0;

  // Start-up: the left pane's rows from the playlist index and the library; the view state reset.
  virtual void RebuildLibraryPaneRows(bool keepSelection) = 0;
  virtual void ResetLibraryViewState() = 0;
};

// Browsing before the subsystem exists: nothing shown, keys unused.
class NoLibraryBrowsing final : public LibraryBrowsing {
 public:
  bool HandleLibraryArrowKey(uint32_t, uint32_t) override { return false; }
  void PlayFocusedBrowseTrack() override {}
  void MoveBrowseSelection(int32_t) override {}
  bool ListPanesShown() const override { return false; }
  int64_t TrackListRowCount() const override { return 0; }
  void InvalidateTrackList() override {}
  void RebuildLibraryPaneRows(bool) override {}
  void ResetLibraryViewState() override {}
};
