// Timer 1 of the main window: the playback poll and the repaint rhythm. It runs at 33 ms while
// something moves and at 200 ms otherwise.
#include <algorithm>

#include "foundation/AppMessages.h"
#include "media/LocalPaths.h"
#include "render/UiScriptHost.h"
#include "skin/SkinSet.h"
#include "windows/MainSkinWindow.h"
#include "windows/MainWindowHost.h"

namespace {

// How often the open track's location is checked while playback runs.
constexpr int64_t kAccessCheckMs = 1500;
constexpr int64_t kEphemeralPollMs = 2000;
// Housekeeping (the heartbeat) about once a second: ticks at 33 ms, ticks at 200 ms. The
// heartbeat rides the tick so that it wakes the loop no more often than the tick does.
constexpr int32_t kHousekeepingFastTicks = 30;
constexpr int32_t kHousekeepingSlowTicks = 5;

}  // namespace

void MainSkinWindow::OnTick() {
  if (!hwnd_) return;
  const int64_t now = system_.Clock().NowMs();
  // 1-3: what the playback side left for the interface.
  host_.ReportOutputOpenFailure();
  if (host_.TakeUiRefresh()) Invalidate();
  host_.ReportPlaybackInterrupted();
  host_.ShowPendingFormatError();
  host_.StressTestStep();
  // 4: the type-ahead highlight belongs to the list panes, which keep their own expiry.

  MainWindowPlayback pb = host_.Playback();
  // 5: a track whose location went away (a dead share, a pulled drive) stops playback. The test
  // is time-limited so a share that does not answer cannot freeze the window.
  if (pb.busy || pb.state == 1 || pb.state == 2) {
    if (lastAccessCheckMs_ < 0 || now - lastAccessCheckMs_ >= kAccessCheckMs) {
      lastAccessCheckMs_ = now;
      if (pb.open && (!pb.hasDecoder || !MediaSource::IsAccessibleWithin(
                                            pb.path, MediaSource::kAccessProbeLimitMs))) {
        host_.OnPlaybackAborted();
        pb = host_.Playback();
      }
    }
  } else {
    lastAccessCheckMs_ = -1;
  }
  // 6, 7.
  if (lastEphemeralPollMs_ < 0 || now - lastEphemeralPollMs_ >= kEphemeralPollMs) {
    lastEphemeralPollMs_ = now;
    host_.PollEphemeralLists();
  }
  host_.SyncWithPlayerTrackSwitch();
  // 8: end of track.
  if (host_.AutoAdvance() && pb.open && !pb.busy && pb.state != 1 && pb.state != 2) {
    if (pb.ended) {
      host_.CommitPlayCount(true);
      if (host_.AdvanceAtTrackEnd()) {
        host_.PlayAtIndex(host_.QueueIndex(), 1);
      } else {
        host_.StopPlayback();
      }
    } else if (pb.aborted) {
      host_.OnPlaybackAborted();
    }
    pb = host_.Playback();
  }
  // 9: the seek slider lets go of its target once playback caught up. 10: the lyrics scroll
  // eases toward the sung line.
  SettlePendingSeek();
  host_.FollowNowPlaying();
  if (LyricsViewActive()) {
    if (AdvanceLyricsScroll(lyricsScroll_, CurrentLyrics(), {pb.open, pb.position, pb.duration}))
      Invalidate();
  } else {
    host_.TickLyricsWindow();
  }
  // 11: the listening clock.
  if (lastListenTickMs_ >= 0 && pb.state == 1) host_.AddPlayingTime(now - lastListenTickMs_);
  lastListenTickMs_ = now;
  // 12: play state changes repaint.
  const int32_t playState = pb.state == 1 ? 0 : pb.state == 2 ? 1 : 2;
  if (playState != lastPlayState_) {
    lastPlayState_ = playState;
    if (system_.IsVisible(hwnd_)) Invalidate();
  }
  // 13.
  host_.TickListeningTime();
  // 14: the media overlay's status and timeline (--- entry).
  host_.RefreshSmtcTimeline();
  // 15: the skin's clock for its animations.
  if (SkinSet* skin = host_.Skin(); skin && skin->package.loaded) skin->Tick(pb.state == 1);
  // 16: continuous painting. A marquee line that rests wakes the window once, at the rest's end.
  const bool continuous = UiNeedsContinuousPaint(true);
  // Not an invalidation: a frame of what moves may come from the kept scene.
  if (continuous && system_.IsVisible(hwnd_) && !minimised_) system_.RequestFrame(hwnd_);
  ArmMarqueeWake(continuous ? 0 : textState_.NextRestEndMs());
  // 17: the tick's own period follows.
  if (continuous != continuous_) {
    continuous_ = continuous;
    system_.SetTimer(hwnd_, kTimerMainTick, continuous ? kFastTick : kSlowTick,
                     zwin::WindowSystem::TimerPhase::Shared);
  }
  // 18: housekeeping about once a second.
  if (++housekeepingCount_ >= (continuous ? kHousekeepingFastTicks : kHousekeepingSlowTicks)) {
    housekeepingCount_ = 0;
    host_.LogHeartbeat();  // --- playback
  }
}

void MainSkinWindow::ArmMarqueeWake(uint64_t atMs) {
  if (atMs == marqueeWakeMs_) return;
  marqueeWakeMs_ = atMs;
  if (atMs == 0) {
    system_.KillTimer(hwnd_, kTimerMarqueeWake);
    return;
  }
  const uint64_t now = static_cast<uint64_t>(system_.Clock().NowMs());
  const uint64_t wait = atMs > now ? atMs - now : 1;
  system_.SetTimer(hwnd_, kTimerMarqueeWake,
                   static_cast<uint32_t>(std::min<uint64_t>(wait, kMarqueeRestMs)));
}

void MainSkinWindow::OnMarqueeWake() {
  system_.KillTimer(hwnd_, kTimerMarqueeWake);
  marqueeWakeMs_ = 0;
  if (system_.IsVisible(hwnd_) && !minimised_) Invalidate();
}

bool MainSkinWindow::UiNeedsContinuousPaint(bool /*includeShaders*/) {
  // 1: drags of this window.
  if (resizing_ || seekDragging_ || seekPending_ || separatorDragging_ || splitEdgeDragging_)
    return true;
  // 5: playback, and a busy library.
  const MainWindowPlayback pb = host_.Playback();
  if (pb.state == 1 || pb.busy) return true;
  if (host_.MediaLibraryBusy()) return true;
  // Marquees and cover fades, and a running effect script; spinning and breathing visuals and
  // shaders add their own reasons when they exist.
  if (textState_.Animating() || coverFading_ || lyricsDragging_) return true;
  if (const UiScriptHost* script = host_.UiScript(); script && script->IsActive()) return true;
  return false;
}
