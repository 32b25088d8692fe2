#pragma once
// What the playback controller reaches outside itself, as small interfaces so the controller can
// be driven by fakes: the Player's surface (TransportPlayer), the library browsing it notifies
// (PlaybackBrowsing: until the browsing layer exists the shown list is the play queue and these
// calls do nothing), the message boxes (PlaybackDialogs) and the rest of the application
// (PlaybackHost). UI thread unless stated.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/playback/TrackSwitchFollower.h"
#include "browser/LibraryBrowsing.h"
#include "media/Location.h"

// The Player calls of open and play, the transport commands and the output paths.
class TransportPlayer : public PlayerControl {
 public:
  // Player::Open; any thread (the asynchronous open runs it on a pool task).
  virtual bool Open(const std::u16string& path) = 0;
  // The same for a location parsed already.
  virtual bool Open(const MediaSource::Location& location) { return Open(location.Text()); }
  virtual bool Play() = 0;
  // Player::Play held paused at once (a start-up track that waits for the play command).
  virtual bool PlayPaused() = 0;
  virtual void Pause() = 0;
  virtual void Resume() = 0;
  // Any thread.
  virtual void Close() = 0;
  // Stops the playback thread without a time limit; with a track open its played frames and
  // fallback position become 0 and a seek request is dropped. The track stays open.
  virtual void Halt() = 0;
  // 0 stopped, 1 playing, 2 paused.
  virtual int32_t State() = 0;
  virtual bool HasTrack() = 0;
  virtual bool ThreadRunning() = 0;
  virtual bool SeekRequested() = 0;
  virtual bool IoStalled() = 0;
  virtual bool SeekCrossfading() = 0;
  virtual double Position() = 0;
  // Any thread.
  virtual bool Seek(double seconds) = 0;
  virtual std::u16string CurrentPath() = 0;
  virtual std::string LastError() = 0;
  virtual bool TakeNotice(std::string& out) = 0;
  virtual bool IsDsdTrack() = 0;
  // The open track cannot seek (a live stream).
  virtual bool Unseekable() = 0;
  // Player::SetNextTrack: a gapless hand-over to path now.
  virtual bool HandOver(const std::u16string& path) = 0;
  virtual bool PrepareDopForNext(const std::u16string& path) = 0;
  // The engine's track-crossfade option, DoP and native DSD flags, and the crossfade request.
  virtual bool TrackCrossfadeOption() = 0;
  virtual bool BitPerfectDsdActive() = 0;
  virtual void RequestCrossfade(const std::u16string& path) = 0;

  // --- output
  // The requested DSD output mode (0 none, 1 DoP, 3 native).
  virtual int32_t RequestedDsdMode() = 0;
  virtual void SetRequestedDsdMode(int32_t mode) = 0;
  // 0 system (WASAPI), 1 ASIO, 2 native DSD.
  virtual int32_t BackendKind() = 0;
  virtual bool Exclusive() = 0;
  // Player::SetWasapiExclusive, ReopenOutputAtPosition, SetOutputDevice: the Player's own
  // commands, which stop and restart its thread around the change.
  virtual bool SetWasapiExclusive(bool exclusive) = 0;
  virtual bool ReopenOutputAtPosition() = 0;
  virtual bool SetOutputDevice(const std::u16string& id) = 0;
  virtual std::u16string DeviceId() = 0;
  virtual std::u16string DeviceDisplayName() = 0;
  // The device-busy flag, cleared by the read.
  virtual bool TakeDeviceBusy() = 0;
  virtual bool TakeRateFallbackNotice(std::string& out) = 0;

  // --- heartbeat
  virtual double Volume() = 0;
  virtual std::string DecoderBackendName() = 0;
  virtual std::string OutputBackendName() = 0;
};

enum class PlaybackBoxIcon { Warning, Information };

// Message boxes on the main window.
class PlaybackDialogs {
 public:
  virtual ~PlaybackDialogs() = default;
  virtual void ShowMessage(const std::u16string& text, const std::u16string& caption,
                           PlaybackBoxIcon icon) = 0;
};

// The rest of the application.
class PlaybackHost {
 public:
  virtual ~PlaybackHost() = default;
  // ResolveCdDiscUrl: "cd-disc://" to the drive's "cd-audio://" URL; false when it cannot.
  virtual bool Resolve(const std::u16string& entry, std::u16string& out) {
    out = entry;
    return !entry.empty();
  }
  virtual bool HasMainWindow() = 0;
  virtual bool MainWindowVisible() { return true; }
  // False when the playlist window exists and is hidden (the panes are embedded otherwise).
  virtual bool PlaylistWindowVisible() { return true; }
  // InvalidateRect of the main and the playlist window.
  virtual void InvalidateWindows() = 0;
  // Pool task; false when refused.
  virtual bool Submit(const char* name, std::function<void()> task) = 0;
  // Posts to the main window (any thread); false without one.
  virtual bool PostToMain(uint32_t message, uint64_t wParam, int64_t lParam) = 0;
  // One runtime-log line.
  virtual void Log(const std::string& line) = 0;
  // A steady clock in milliseconds (what the skip walk's slices are measured with).
  virtual int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  // A track that cannot be played, for the error stream: its entry and its failure (a packed
  // failure, foundation/Failure.h, or plain text).
  virtual void TellUnplayable(const std::u16string& /*entry*/, const std::string& /*failure*/) {}
  // The entries a skip walk passed over beyond those it named, for the error stream.
  virtual void TellMoreUnplayable(size_t /*count*/) {}

  // Now-playing state: lyrics and the now-playing caches cleared; the texts, cover and stream
  // line refreshed for the open track.
  virtual void ForgetNowPlaying() {}
  virtual void RefreshNowPlaying() {}
  // An asynchronous open has finished: what the opened stream tells of itself (its station name)
  // is taken.
  virtual void LearnFromOpenedStream() {}
  // The duration cache and the library's duration of an entry.
  virtual void StoreDuration(const std::u16string& /*entry*/, double /*seconds*/) {}
  // Listening statistics.
  virtual void CommitPlayCount(bool /*force*/) {}
  virtual void StartListeningRecord(const std::u16string& /*entry*/) {}
  // Tells the Player what follows (gapless, crossfade).
  virtual void UpdateNextTrackPreload() {}
  // The controller asked the Player itself to switch to path (DoP swap, crossfade, hand-over):
  // the Player's switch notice for it is the controller's own, not a track that ended.
  virtual void ExpectPlayerSwitch(const std::u16string& /*path*/) {}
  virtual void SaveSession() {}
  // While held, the saves the lists' edits ask for are dropped (the holder saves at its end).
  virtual void HoldSessionSaves(bool /*hold*/) {}
  // The entries flagged in removed left the queue's list in one edit, which had the stamp given
  // before it: the session's packed copy of the list follows that rather than packing it again.
  virtual void QueueEntriesRemoved(uint64_t /*stampBefore*/, std::vector<bool> /*removed*/) {}
  // A long job let go of much memory (a skip walk of many deleted files): the heap's free pages
  // are given back, off the UI thread, once what its end asked to write is written.
  virtual void GiveBackFreedHeap() {}
  // The media overlay brought up to date (not forced).
  virtual void UpdateOverlay() {}
  virtual void RememberPlayMode(int32_t /*skinCode*/) {}

  // Settings.
  virtual bool CrossfadeEnabled() { return false; }
  virtual int32_t DsdBitPerfectMode() { return 0; }
  virtual std::string SkinId() { return {}; }
  // What the windows run on ("X11") and the GPU renderer that draws them, for the heartbeat.
  virtual std::string WindowSystemName() { return {}; }
  virtual std::string RendererName() { return {}; }
  virtual std::u16string NowPlayingTitle() { return {}; }
};
