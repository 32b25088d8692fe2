#pragma once
// Connects the media overlay controller to the application: its callbacks become window messages
// for the main window, and the now-playing state is pushed into it whenever the playback UI is
// refreshed. Pushes are coalesced: one asked for while a push runs is run once more afterwards
// through a posted WM_APP_SMTC_REFRESH, never by recursion. UI thread, except the two callbacks.

#include <cstdint>
#include <string>
#include <vector>

#include "app/shell/SmtcController.h"
#include "platform/window/MessageTarget.h"

// What a push needs from the application.
class SmtcNowPlayingSource {
 public:
  struct Track {
    bool open = false;     // a track is open in the player and the queue has a current entry
    std::u16string entry;  // the current queue entry
    std::u16string title;  // the resolved display texts (tags, file name and script applied)
    std::u16string artist;
    std::u16string album;
    int playerState = 0;  // 0 stopped, 1 playing, 2 paused
    double positionSeconds = 0;
    double durationSeconds = 0;
  };
  virtual ~SmtcNowPlayingSource() = default;
  virtual Track CurrentTrack() = 0;
  // The open flag, status, position and duration alone (the texts may be left empty).
  virtual Track CurrentTimeline() { return CurrentTrack(); }
  // The cover service: the generation of the current cover (0: none yet), the overlay's thumbnail
  // bytes (false when there are none), whether a cover is shown now.
  virtual uint64_t CoverGeneration() = 0;
  virtual bool OverlayThumbnail(std::vector<uint8_t>* bytes) = 0;
  virtual bool CoverShown() = 0;
  // The player's volume, 0..1, also with no track open.
  virtual double Volume() = 0;
};

// The position request in ms as WM_APP_SMTC_SEEK carries it: whole part of max(0, s) x 1000 + 0.5.
uint64_t SmtcSeekMillis(double seconds);

// Installs the controller's callbacks: each posts WM_APP_SMTC_BUTTON (the command) or
// WM_APP_SMTC_SEEK (ms) to the window while it exists, and touches nothing else.
void BindSmtcHandlers(SmtcController& controller, const MessageTargetRef& mainWindow);

class SmtcOverlayUpdates {
 public:
  // The timer pushes status and timeline again when the last push is this old.
  static constexpr int64_t kTimelineRefreshMs = 900;

  SmtcOverlayUpdates(SmtcSink& overlay, SmtcNowPlayingSource& source, MessageTargetRef mainWindow);

  // Pushes the volume, display data, status and timeline; force also pushes the thumbnail again.
  // Nothing while the overlay is detached.
  void Update(bool force);
  // The main window's timer: the volume whenever attached (the overlay signals only a change);
  // status and timeline when a track is shown and the last push is at least kTimelineRefreshMs
  // old (zsys::Clock time).
  void RefreshTimeline();

  const std::u16string& LastPushedPath() const { return lastPushedPath_; }
  // Whether the overlay shows other than now would push: another entry, status, title, artist or
  // album than the last push took (true before any push). Judged on what the push itself read,
  // so a state that moved on while it ran is pushed again.
  bool ShowsOtherThan(const SmtcNowPlayingSource::Track& now) const;

 private:
  void Push(bool force);

  SmtcSink& overlay_;
  SmtcNowPlayingSource& source_;
  MessageTargetRef window_;
  std::u16string lastPushedPath_;
  bool shownKnown_ = false;
  SmtcNowPlayingSource::Track shown_;  // what the last push took (texts and status)
  uint64_t lastThumbnailGeneration_ = 0;
  int64_t lastPushNs_ = 0;
  bool busy_ = false;
  bool pending_ = false;
  bool pendingForce_ = false;
};
