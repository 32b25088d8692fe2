#pragma once
// What the main window reads and drives of the application object. The application controller
// implements it (for now the interim SkinApp of src/app); tests give a stand-in. Every call runs
// on the UI thread. Operations whose subsystem does not exist yet have empty defaults, so the
// window's tick runs its steps in order and later controller work fills them in.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/ActionRegistry.h"
#include "platform/window/Menu.h"
#include "platform/window/WindowTypes.h"

class CoverImageSource;
class LyricsSnapshotSource;
struct MainWindowTextFacts;
struct MainMenuInput;

class SkinSet;
class UiScriptHost;

// The playback facts one tick reads, taken together.
struct MainWindowPlayback {
  int32_t state = 0;       // Player state: 0 stopped, 1 playing, 2 paused
  bool open = false;       // a track is open
  bool busy = false;       // an open or switch is under way on the playback side
  bool hasDecoder = true;  // the open track still has its decoder
  bool ended = false;      // the open track played to its end (taken, so reported once)
  bool aborted = false;    // the playback thread gave up on the open track (taken)
  double position = 0;     // seconds
  double duration = 0;     // seconds, 0 when unknown
  std::u16string path;     // the open track
};

class MainWindowHost {
 public:
  virtual ~MainWindowHost() = default;

  // The loaded skin; null when none is loaded.
  virtual SkinSet* Skin() = 0;
  virtual MainWindowPlayback Playback() = 0;
  // The Player's UI-refresh request, read and cleared at once.
  virtual bool TakeUiRefresh() { return false; }

  // Playback and queue.
  virtual void Play() {}
  virtual void Pause() {}
  virtual void StopPlayback() {}
  virtual void PlayAtIndex(int32_t /*index*/, int32_t /*reason*/) {}
  virtual void PlayPrevious() {}
  virtual bool Seek(double /*seconds*/) { return false; }
  virtual bool AutoAdvance() const { return true; }
  // The queue moved on at a track's end; false when there is no next entry.
  virtual bool AdvanceAtTrackEnd() { return false; }
  virtual int32_t QueueIndex() const { return -1; }
  virtual void CommitPlayCount(bool /*completed*/) {}
  virtual void OnPlaybackAborted() {}
  virtual void RefreshPlaybackUi() {}
  virtual float Volume() const { return 1.0f; }

  // The tick's hooks into the rest of the controller.
  virtual void ReportOutputOpenFailure() {}
  virtual void ReportPlaybackInterrupted() {}
  virtual void ShowPendingFormatError() {}
  virtual void StressTestStep() {}
  virtual void PollEphemeralLists() {}
  virtual void SyncWithPlayerTrackSwitch() {}
  virtual void TickListeningTime() {}
  virtual void AddPlayingTime(int64_t /*ms*/) {}
  virtual bool MediaLibraryBusy() const { return false; }

  // Paths handed over by a second instance, taken (the stored list becomes empty).
  virtual std::vector<std::u16string> TakeHandedPaths() { return {}; }
  // Adds paths to the queue; the index to play or -1.
  virtual int32_t OpenFiles(const std::vector<std::u16string>& /*paths*/) { return -1; }

  // A skin control's action; false when nothing serves it.
  virtual bool DispatchAction(const ActionContext& /*context*/) { return false; }

  virtual void SaveSession() {}
  // The main window is on the screen: the window system mapped it, or it was not mapped within
  // kMainMapWaitMs (the desktop keeps it off the screen). Once.
  virtual void OnMainWindowMapped() {}
  // The main window is going away: stop playback and background work.
  virtual void Shutdown() {}
  // The texts of the main window.
  virtual std::u16string NowPlayingTitleText() { return {}; }

  // --- playback
  // Timer 3: one heartbeat line in the runtime log.
  virtual void LogHeartbeat() {}
  // A private message the window does not handle itself (asynchronous open, list polls); true
  // when it was taken.
  virtual bool HandlePlaybackMessage(uint32_t /*message*/, uint64_t /*wParam*/,
                                     int64_t /*lParam*/) {
    return false;
  }
  // A transport command (play/pause, stop, previous, next, play modes); true when it was one.
  virtual bool RunTransportCommand(uint32_t /*command*/) { return false; }
  // --- end playback

  // --- input
  // What the main window's content visuals draw. FollowNowPlaying runs once per tick: the
  // application notices a new open track there and asks for its cover and lyrics.
  virtual void FollowNowPlaying() {}
  // The separate lyrics window's step of the tick (lyrics not embedded in the main window).
  virtual void TickLyricsWindow() {}
  // The application's part of the text facts (titles, stream texts, device, lyrics line).
  virtual void FillTextFacts(MainWindowTextFacts& /*facts*/) {}
  // The newest count mono samples of what plays (oldest first) and the rate; 0 when none.
  virtual int32_t ReadVisSamples(float* /*dst*/, int32_t /*count*/, double* /*sampleRate*/) {
    return 0;
  }
  virtual CoverImageSource* CoverSource() { return nullptr; }
  // WM_APP_COVER_READY of that request generation: false when a newer request makes it stale.
  virtual bool AcceptCoverReady(uint64_t /*generation*/) { return true; }
  virtual const LyricsSnapshotSource* LyricsSource() { return nullptr; }
  virtual double LyricsOffsetSeconds() { return 0; }
  // Moves the lyrics timing by delta seconds (the two timing buttons).
  virtual void AdjustLyricsOffset(double /*deltaSeconds*/) {}
  // Timer 9: the shifted lyrics are written back into the file's tags.
  virtual void EmbedLyricsIntoTags() {}
  // Hands the volume (0..1) to the playback side; never touches the output itself.
  virtual void SetVolume(float /*volume*/) {}
  // The play queue's mode: 0 sequential, 1 repeat one, 2 shuffle, 3 repeat all.
  virtual int32_t PlayMode() const { return 0; }
  virtual bool IsActionChecked(const std::string& /*action*/) { return false; }
  // Paths dropped on the window outside the track list.
  virtual void HandleMainWindowDrop(const std::vector<std::u16string>& /*paths*/) {}
  // The state the main menu shows.
  virtual void FillMainMenuInput(MainMenuInput& /*input*/) {}
  // A drag moves the window's top-left corner here; true when the application moved it (and the
  // windows docked to it), false to let the window move itself.
  virtual bool OnMainWindowDragged(int32_t /*left*/, int32_t /*top*/) { return false; }
  // The seek slider's hold after a seek: whether the Player still holds the seek itself, and how
  // long the slider waits for the position at most (800 ms; longer with a seek cross-fade).
  virtual bool PlayerHoldsSeek() { return false; }
  virtual int64_t SeekHoldMs() { return 800; }
  // --- input end

  // --- entry
  // A command of the accelerator table (and the other commands the application serves itself);
  // true when it was carried out.
  virtual bool HandleAppCommand(uint32_t /*command*/) { return false; }
  // Pushes the now-playing state into the media overlay (WM_APP_SMTC_REFRESH: its flag).
  virtual void UpdateSmtc(bool /*force*/) {}
  // The main window's tick: the overlay's status and timeline follow playback.
  virtual void RefreshSmtcTimeline() {}

  // --- skins
  // Loads the current skin again from disk (F5); false when it did not load.
  virtual bool ReloadSkin() { return false; }
  // Switches to the listed skin of that name; false when it is not listed or did not load.
  virtual bool ApplySkin(const std::u16string& /*name*/) { return false; }

  // --- session
  // A private message the window does not serve itself (the hand-off wake-up, the deferred
  // start-up audio); true when it was served.
  virtual bool HandleAppMessage(uint32_t /*message*/, uint64_t /*wParam*/, int64_t /*lParam*/) {
    return false;
  }

  // --- menus
  // Opens the main menu at a screen point (a right click on the main window, the skin's menu
  // button); the chosen command runs before this returns.
  virtual void ShowMainMenu(zwin::Point /*screen*/) {}
  // Runs a command of the main window's menus and accelerators through the command routing.
  virtual void RunMainCommand(uint32_t /*command*/) {}
  // The presenter every popup menu of the skin windows goes through (list pane menus too); null
  // while there is none. TrackPopup returns the chosen command, 0 when dismissed.
  virtual zwin::MenuPresenter* PopupMenus() { return nullptr; }

  // --- satellites
  // The window's client size changed (not a move).
  virtual void OnMainWindowResized() {}
  // New lyrics for the track arrived.
  virtual void OnLyricsReady() {}
  // WM_APP_TRACK_DISPLAYS_READY: the list rows whose texts arrived are drawn again.
  virtual void OnTrackDisplaysReady() {}
  // WM_APP_LIBRARY_CHANGED: a task of the media library changed what it holds.
  virtual void OnLibraryChanged() {}
  // The main window was minimised (true) or restored (false).
  virtual void OnMainWindowMinimized(bool /*minimized*/) {}
  // An application window (the main window or a satellite) became active.
  virtual void RaiseAppWindow(zwin::WindowHandle /*window*/) {}
  // The UI effect script over the main window (null: none); TickUiScript runs its frame before
  // the window builds its scene, with the window's move and resize state.
  virtual UiScriptHost* UiScript() { return nullptr; }
  virtual void TickUiScript(int32_t /*width*/, int32_t /*height*/, bool /*dragging*/,
                            bool /*resizing*/) {}
};
