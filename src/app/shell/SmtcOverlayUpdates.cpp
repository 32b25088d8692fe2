/*
 * Copies the now-playing state from the source into the overlay, and posts the overlay's commands
 * and seeks to the main window as messages. Update does a full push and folds calls that arrive
 * during one into a single posted repeat; RefreshTimeline sends only volume, status and timeline,
 * at a limited rate. Both share the record of the last pushed entry, cover generation and time.
 */
#include "app/shell/SmtcOverlayUpdates.h"

#include <cmath>
#include <limits>

#include "foundation/AppMessages.h"
#include "metadata/TagTextRepair.h"
#include "platform/sys/Clock.h"

namespace {

constexpr double kMillisPerSecond = 1000.0;
constexpr int64_t kNanosPerMilli = 1'000'000;

// Garbled tag text shows as nothing rather than as the garble.
std::u16string Guarded(std::u16string text) {
  if (!text.empty() && LooksLikeMojibake(text)) text.clear();
  return text;
}

}  // namespace

uint64_t SmtcSeekMillis(double seconds) {
  if (!(seconds > 0)) return 0;
  // Rounds to the nearest millisecond: 1.2346 s gives 1235.
  const double ms = seconds * kMillisPerSecond + 0.5;
  if (ms >= static_cast<double>(std::numeric_limits<uint64_t>::max())) {
    return std::numeric_limits<uint64_t>::max();
  }
  return static_cast<uint64_t>(ms);
}

void BindSmtcHandlers(SmtcController& controller, const MessageTargetRef& mainWindow) {
  // Posting lets the bus call return at once; the window acts on the command later.
  controller.SetCommandHandler([mainWindow](SmtcController::Command command) {
    PostToWindow(mainWindow, WM_APP_SMTC_BUTTON, static_cast<uint64_t>(command), 0);
  });
  controller.SetSeekHandler([mainWindow](double seconds) {
    PostToWindow(mainWindow, WM_APP_SMTC_SEEK, SmtcSeekMillis(seconds), 0);
  });
}

SmtcOverlayUpdates::SmtcOverlayUpdates(SmtcSink& overlay, SmtcNowPlayingSource& source,
                                       MessageTargetRef mainWindow)
    : overlay_(overlay), source_(source), window_(std::move(mainWindow)) {}

void SmtcOverlayUpdates::Update(bool force) {
  if (!overlay_.IsAttached()) return;
  if (busy_) {
    pending_ = true;
    // Once one of the folded calls was forced, the repeat is forced too.
    pendingForce_ = pendingForce_ || force;
    return;
  }
  busy_ = true;
  // Busy is cleared and the repeat posted however the push ends.
  struct EndOfPush {
    SmtcOverlayUpdates& self;
    ~EndOfPush() {
      self.busy_ = false;
      if (self.pending_) {
        const bool repeatForced = self.pendingForce_;
        self.pending_ = false;
        self.pendingForce_ = false;
        PostToWindow(self.window_, WM_APP_SMTC_REFRESH, repeatForced ? 1 : 0, 0);
      }
    }
  } end{*this};
  Push(force);
}

// Position and duration are left out, as they change without the track changing.
bool SmtcOverlayUpdates::ShowsOtherThan(const SmtcNowPlayingSource::Track& now) const {
  if (!shownKnown_ || now.open != shown_.open) return true;
  if (!now.open) return false;
  return now.entry != shown_.entry || now.playerState != shown_.playerState ||
         now.title != shown_.title || now.artist != shown_.artist || now.album != shown_.album;
}

void SmtcOverlayUpdates::Push(bool force) {
  overlay_.SetVolume(source_.Volume());
  const SmtcNowPlayingSource::Track track = source_.CurrentTrack();
  shownKnown_ = true;
  shown_ = track;
  if (!track.open) {
    // With no path, RefreshTimeline stops after the volume.
    lastPushedPath_.clear();
    lastThumbnailGeneration_ = 0;
    overlay_.ClearDisplay();
    overlay_.SetPlaybackStatus(0);
    return;
  }
  if (track.entry != lastPushedPath_) {
    lastPushedPath_ = track.entry;
    lastThumbnailGeneration_ = 0;
    force = true;
  }
  std::vector<uint8_t> bytes;
  // Read before the bytes, so a cover that arrives in between counts as new on the next push.
  const uint64_t generation = source_.CoverGeneration();
  if (force) {
    if (source_.OverlayThumbnail(&bytes)) lastThumbnailGeneration_ = generation;
  } else if (generation != 0 && generation != lastThumbnailGeneration_ &&
             source_.OverlayThumbnail(&bytes)) {
    lastThumbnailGeneration_ = generation;
    force = true;
  }
  // An empty thumbnail never replaces one while the cover service still shows a cover.
  const bool updateThumbnail = force && !(bytes.empty() && source_.CoverShown());
  overlay_.SetDisplay(track.title, Guarded(track.artist), Guarded(track.album), bytes,
                      updateThumbnail);
  // The timeline follows the status, so the source's position replaces the one the controller
  // carried forward.
  overlay_.SetPlaybackStatus(track.playerState);
  overlay_.SetTimeline(track.positionSeconds, track.durationSeconds);
  lastPushNs_ = zsys::Clock::Instance().NowNs();
}

void SmtcOverlayUpdates::RefreshTimeline() {
  if (!overlay_.IsAttached() || busy_) return;
  // Sent before the rate limit, so volume changes are not held back.
  overlay_.SetVolume(source_.Volume());
  if (lastPushedPath_.empty()) return;
  const int64_t now = zsys::Clock::Instance().NowNs();
  // Zero means nothing was pushed yet; a full push restarts the interval too.
  if (lastPushNs_ != 0 && now - lastPushNs_ < kTimelineRefreshMs * kNanosPerMilli) return;
  const SmtcNowPlayingSource::Track track = source_.CurrentTimeline();
  if (!track.open) return;
  overlay_.SetPlaybackStatus(track.playerState);
  overlay_.SetTimeline(track.positionSeconds, track.durationSeconds);
  lastPushNs_ = now;
}
