#pragma once
// What the browsing code needs of the application around it: playback, the session, message
// boxes and the progress window of large batches, the file choosers, and the windows that host the
// list panes. The application implements it over its controller and windows; tests give a
// recording fake. Every operation has a harmless default. UI thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/CompactPaths.h"
#include "foundation/SessionPackedList.h"

class BrowseHost {
 public:
  virtual ~BrowseHost() = default;

  // ---- Playback ----
  // Plays the queue's entry (unplayable entries are skipped forwards).
  virtual void PlayAtIndex(int32_t /*index*/) {}
  virtual void StopPlayback() {}
  // The Player is playing or paused, or its playback thread still runs.
  virtual bool PlayerActive() { return false; }
  // 0 stopped, 1 playing, 2 paused.
  virtual int32_t PlayerState() { return 0; }
  // The Player has a track open.
  virtual bool PlayerHasTrack() { return false; }
  // The play intent cleared and the Player halted (its track stays open).
  virtual void HaltPlayer() {}
  // The Player closed, then the queue's current entry opened without starting; without one, or
  // when it does not open, the now-playing texts are forgotten.
  virtual void LoadCurrentEntry() {}
  // Opens the queue's current entry again at the Player's present position.
  virtual void RestartCurrentAtPosition() {}
  // The queue's entries were replaced or edited (per-entry open failures are forgotten).
  virtual void QueueEdited() {}
  // The queue's list as it is now, packed off the UI thread: the session's saves take it rather
  // than pack the list on the UI thread, until the list changes.
  virtual void OfferPackedQueue(std::shared_ptr<const SessionPackedList> /*packed*/) {}
  // Runs work off the UI thread while the windows keep answering (the progress window, when it
  // shows, keeps pumping); false when it was cancelled (Cancel, or the program closing), which
  // the work hears through its flag. Here: at once, on this thread.
  virtual bool RunWhileAnswering(const std::function<void(const std::atomic<bool>&)>& work) {
    const std::atomic<bool> never{false};
    work(never);
    return true;
  }
  virtual void SaveSession() {}
  // After StopPlayback: the Player closed, the lyrics and the now-playing texts forgotten (the
  // list that played is gone).
  virtual void ClosePlayer() {}
  // The medium of the playing list went away: the play intent cleared, the Player stopped (its
  // position reset) and closed without counting a play, the lyrics and the now-playing texts
  // forgotten. A pending open is left alone.
  virtual void HaltForGoneMedium() {}
  virtual void RefreshPlaybackUi() {}
  // The CD list's metadata lookup starts, or is forgotten (an answer in flight is dropped).
  virtual void LookupCdMetadata() {}
  virtual void ForgetCdMetadata() {}

  // ---- Files ----
  // A local file that was deleted from a folder that is still there (not one that went away with
  // its volume or cannot be read).
  virtual bool IsMissingLocalFile(std::u16string_view /*path*/) { return false; }
  // The add-files chooser (insert: for an insert rather than an append); false on Cancel.
  virtual bool PickAudioFiles(bool /*insert*/, CompactPaths* /*out*/) {
    return false;
  }
  // The folder chooser and the scan of the chosen folder for audio files; false on Cancel, a
  // cancelled scan or a folder without audio.
  virtual bool PickAudioFolder(std::vector<std::u16string>* /*out*/) { return false; }

  // ---- Messages and the progress window ----
  // A message box with a caption key; warning or information icon.
  virtual void ShowMessage(const char* /*captionKey*/, const std::u16string& /*text*/,
                           bool /*warning*/) {}
  virtual void ProgressOpen(const std::u16string& /*title*/, const std::u16string& /*text*/) {}
  virtual void ProgressUpdate(int64_t /*done*/, int64_t /*total*/, const std::u16string& /*text*/) {
  }
  // A question with Yes and No under a caption key; true for Yes.
  virtual bool AskYesNo(const char* /*captionKey*/, const std::u16string& /*text*/) {
    return false;
  }
  // Pumps the window's messages; false once the user cancelled.
  virtual bool ProgressPump() { return true; }
  virtual void ProgressClose() {}

  // ---- The windows of the panes ----
  // The list panes are shown (their window exists and shows).
  virtual bool PanesShown() { return false; }
  // The library pane is shown with them.
  virtual bool LibraryPaneVisible() { return false; }
  virtual bool SecondLibraryPaneVisible() { return false; }
  // The "--library-scope" of a library visual (0 both, 1 playlists only, 2 categories only).
  virtual int32_t LibraryScopeOfRole(std::string_view /*roleId*/) { return 0; }
  // Whole rows the track list (library false) or the library list shows, at least 1.
  virtual int32_t RowsPerPage(bool /*library*/) { return 1; }
  // Repaints the windows that show the panes.
  virtual void InvalidateListWindows() {}
  // The lists changed (the end of NotifyPlaylistChanged): the queue pane follows the queue.
  virtual void PlaylistChanged() {}
  // The wait cursor while a sort runs on the pool, the arrow again after.
  virtual void SetWaitCursor(bool /*wait*/) {}
  // Closes an inline edit box of the library pane without committing it.
  virtual void EndLibraryInlineEdit() {}
  // Opens the in-place editor over a row of the playlists view for its new name (the browser's
  // RenameTargetOf and CommitLibraryRename serve it); false when it did not open.
  virtual bool BeginLibraryInlineRename(int32_t /*row*/) { return false; }
  // The deep scan of dropped folders stops adding to the lists.
  virtual void CancelFolderDeepScan() {}
  // Milliseconds of the application's clock (type-ahead timing).
  virtual uint64_t NowMs() { return 0; }
};
