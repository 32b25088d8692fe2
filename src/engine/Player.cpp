#include "engine/Player.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "engine/DsdRateName.h"
#include "engine/EngineLog.h"
#include "engine/PlayerImpl.h"
#include "engine/SettleTimes.h"
#include "engine/TrackSource.h"
#include "foundation/DopDiagLog.h"
#include "foundation/Failure.h"
#include "foundation/ThreadPool.h"
#include "lib/text/Utf.h"
#include "media/CdLocations.h"
#include "media/FFmpegApiMutex.h"
#include "platform/sys/Clock.h"

namespace {

constexpr char kAlreadyPlaying[] = "error.engine.already_playing";
constexpr char kNotOpen[] = "error.engine.no_file";

}  // namespace

// ---------------------------------------------------------------------------------------------
// Player::Impl

Player::Impl::Impl(int32_t outputKind, int32_t decoderKind) : output(outputKind) {
  (void)decoderKind;  // the holders pick their kind by location; 0 (FFmpeg) is the only start
}

Player::Impl::~Impl() {
  Stop(-1);
  if (thread.joinable()) thread.join();
  // A pool task may still finish a preparation or a seek: it works on this engine.
  std::unique_lock<std::mutex> l(poolTasks->lock);
  poolTasks->changed.wait(l,
                          [&] { return poolTasks->remoteSeeks == 0 && poolTasks->dopPreps == 0; });
}

void Player::Impl::SetState(int32_t s) {
  std::lock_guard<std::mutex> g(stateLock);
  state = s;
  starting = false;
}

int32_t Player::Impl::State() const {
  std::lock_guard<std::mutex> g(stateLock);
  return state;
}

bool Player::Impl::Starting() const {
  std::lock_guard<std::mutex> g(stateLock);
  return starting && !stopRequested.load();
}

int32_t Player::Impl::IntendedState() const {
  std::lock_guard<std::mutex> g(stateLock);
  if (!starting) return state;
  if (stopRequested.load()) return 0;
  return pauseRequested.load() ? 2 : 1;
}

void Player::Impl::SetLastError(std::string text) {
  std::lock_guard<std::mutex> g(errorLock);
  lastError = std::move(text);
}

std::string Player::Impl::LastErrorCopy() const {
  std::lock_guard<std::mutex> g(errorLock);
  return lastError;
}

bool Player::Impl::TakeFallbackNote(std::string& out) {
  std::lock_guard<std::mutex> g(errorLock);
  out = std::move(fallbackNote);
  fallbackNote.clear();
  return !out.empty();
}

void Player::Impl::ClearLastErrorAtStart() {
  std::lock_guard<std::mutex> g(errorLock);
  lastError = std::move(restartError);
  restartError.clear();
}

void Player::Impl::RaiseNotice(std::string text) {
  SetLastError(text);
  {
    std::lock_guard<std::mutex> g(noticeLock);
    notice = std::move(text);
  }
  noticePending.store(true);
}

bool Player::Impl::SameCdDrive(const std::u16string& next) {
  std::lock_guard<std::recursive_mutex> tl(trackLock);
  char16_t a = 0, b = 0;
  uint32_t ta = 0, tb = 0;
  return CdRom::ParseCdAudioUrl(path, a, ta) && CdRom::ParseCdAudioUrl(next, b, tb) && a != 0 &&
         a == b && decoder.IsOpen();
}

void Player::Impl::SetPathCopy(const std::u16string& p, const std::u16string& held) {
  std::lock_guard<std::mutex> g(pathCopyLock);
  pathCopy = p;
  heldExtensionCopy = held;
}

bool Player::Impl::WaitRemoteSeekTasks(int64_t waitMs) {
  PoolTasks& t = *poolTasks;
  std::unique_lock<std::mutex> l(t.lock);
  const auto gone = [&] { return t.remoteSeeks <= t.remoteSeeksLeft; };
  // Nothing to wait for: the clock is not involved (a waiter on it lets a test's clock move).
  if (gone()) return true;
  return zsys::Clock::Instance().WaitForMs(t.changed, l, waitMs, gone);
}

bool Player::Impl::SubmitPoolTask(const char* name, int32_t PoolTasks::*count,
                                  std::function<void()> run, std::function<void()> dropped) {
  std::shared_ptr<PoolTasks> tasks = poolTasks;
  {
    std::lock_guard<std::mutex> g(tasks->lock);
    ++((*tasks).*count);
  }
  auto leave = [tasks, count] {
    std::lock_guard<std::mutex> g(tasks->lock);
    --((*tasks).*count);
    tasks->remoteSeeksLeft = std::min(tasks->remoteSeeksLeft, tasks->remoteSeeks);
    tasks->changed.notify_all();
  };
  // The engine waits for the count before it goes away, so the task and its drop hook may use
  // it until they leave.
  const bool queued = ThreadPool::Instance().Submit(
      name,
      [run = std::move(run), leave] {
        run();
        leave();
      },
      [dropped = std::move(dropped), leave] {
        dropped();
        leave();
      });
  if (!queued) leave();
  return queued;
}

bool Player::Impl::Stop(int32_t waitMs) {
  auto& clock = zsys::Clock::Instance();
  const int64_t deadlineMs = waitMs < 0 ? -1 : clock.NowMs() + waitMs;
  auto leftMs = [&]() -> int64_t {
    return deadlineMs < 0 ? -1 : std::max<int64_t>(0, deadlineMs - clock.NowMs());
  };
  stopRequested.store(true);
  pauseRequested.store(false);
  seekPending.store(false);
  SetSeekInProgress(false);
  seekTargetShown.store(false);
  remoteSeekSubmitted.store(false);
  remoteSeekResult.store(0);
  outputOpenFailed.store(false);
  CancelDopPrep();
  // Abort the decoders' running reads and seeks (no lock: the thread may hold the track lock in
  // a slow read). The playback thread may replace these objects meanwhile; the copies keep the
  // ones aborted here alive until the call is done.
  if (std::shared_ptr<IAudioDecoder> d = decoder.Shared()) d->RequestAbort();
  if (std::shared_ptr<IAudioDecoder> d = nextDecoder.Shared()) d->RequestAbort();
  output.SetAbortFlag(true);
  if (std::shared_ptr<IAudioOutput> o = output.SharedOutput()) o->RequestAbort();
  // A paused output never holds the thread: the thread itself pauses and resumes the output, and
  // a paused thread wakes at the request. A start that waits for its first blocks decoded wakes
  // too.
  NotifyRequest();
  decoder.WakeAheadWaiters();

  // A remote seek task moves the decoder without the track lock. The caller's limit bounds the
  // wait for it; without one it is 6 s, after which the thread's end leaves that decoder to the
  // task (which co-owns it) rather than closing it under the task.
  if (!WaitRemoteSeekTasks(deadlineMs < 0 ? kRemoteSeekStopWaitMs : leftMs()) && deadlineMs >= 0)
    return false;
  if (thread.joinable()) {
    if (deadlineMs < 0) {
      thread.join();
    } else {
      std::unique_lock<std::mutex> l(threadEndLock);
      const bool ended = clock.WaitForMs(threadEndCv, l, leftMs(), [&] { return threadEnded; });
      l.unlock();
      if (!ended) return false;
      thread.join();
    }
  }
  running.store(false);
  {
    std::lock_guard<std::mutex> g(errorLock);
    if (FailureIs(lastError, kDecodeInterrupted)) lastError.clear();
  }
  starving.store(false);
  starveHardPaused = false;
  starveDeferred = false;
  if (IAudioOutput* o = output.Output()) o->SetPrefillWhilePaused(false);
  repaintRequested.store(true);
  {
    std::unique_lock<std::recursive_mutex> tl(trackLock, std::try_to_lock);
    std::lock_guard<std::mutex> g(nextTrackLock);
    ResetTransitions();
  }
  SetState(0);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Player

Player::Player(int32_t outputKind, int32_t decoderKind)
    : impl_(std::make_unique<Impl>(outputKind, decoderKind)) {}

Player::~Player() {
  if (impl_) Close();
}

bool Player::Open(const std::u16string& path) { return Open(MediaSource::Location(path)); }

bool Player::Open(const MediaSource::Location& location) {
  if (!impl_) return false;
  Impl& e = *impl_;
  const std::u16string& path = location.Text();
  // Its diagnostic lines never hold the caller (the windows) on the disk.
  const DopDiagLog::DeferredWrites deferred;
  // The pool's duration probes wait while the track opens (not for a stream: its open may take
  // its whole time-out without the lock).
  std::optional<ScopedFFmpegPriority> priority;
  if (!location.IsNetworkStream()) priority.emplace();
  if (e.SameCdDrive(path)) {
    // Another track of the same disc: keep the CD decoder (and its drive) open.
    e.Stop(-1);
    e.output.ZeroRecoveryBudget();
    e.output.Close();
    {
      std::lock_guard<std::recursive_mutex> tl(e.trackLock);
      e.open.store(false);
      std::lock_guard<std::mutex> g(e.nextTrackLock);
      e.ResetTransitions();
      e.stagedNextPath.clear();
      e.switchedToPath.clear();
    }
    e.trackSwitched.store(false);
    e.trackRate.store(0);
    e.positionRate.store(0);
    e.duration.store(0.0);
    e.framesPlayed.store(0);
    e.positionFallback.store(0.0);
    e.seekPending.store(false);
  } else {
    Close();
  }
  if (e.dsdToPcmSettlePending) {
    e.dsdToPcmSettlePending = false;
    if (!TrackSource::IsDsdFile(path)) {
      e.output.Close();
      const int32_t wait = DsdToPcmSettleTime.load();
      EngineLog("Open DSD->PCM settle %dms path=%s", wait, WideToUtf8(path).c_str());
      if (wait > 0) zsys::Clock::Instance().SleepForMs(wait);
      e.priorDsdOutput = 0;
    }
  }
  std::lock_guard<std::recursive_mutex> tl(e.trackLock);
  e.path = path;
  e.SetPathCopy(path);
  e.aborted.store(false);
  e.finished.store(false);
  if (e.decoder.Open(location)) {
    e.decoder.Decoder()->ApplyIoBuffer();
    const TrackInfo& info = e.decoder.GetTrackInfo();
    if (!info.heldExtension.empty()) e.SetPathCopy(path, info.heldExtension);
    e.trackRate.store(info.sampleRate);
    e.duration.store(info.duration);
    e.framesPlayed.store(0);
    e.positionFallback.store(0.0);
    e.seekPending.store(false);
    e.open.store(true);
    e.SetLastError({});
    e.hasVideo.store(info.hasVideo);
    e.seekable.store(info.seekable);
    e.trackDsdBitRate.store(
        info.isDsd ? DsdBitRateOf(info.dsdBitRate >= 1 ? info.dsdBitRate : info.sampleRate) : 0);
    e.trackChannels.store(info.channels);
    e.remote.store(location.IsRemote());
    e.ApplyDsdDspBypass(info.isDsd);
    e.UpdateReplayGainScale();
    return true;
  }
  std::string err = e.decoder.LastError();
  if (err.empty() && e.decoder.Decoder()) err = e.decoder.Decoder()->LastError();
  e.SetLastError(std::move(err));
  if (IAudioDecoder* d = e.decoder.Decoder()) d->Close();
  e.open.store(false);
  e.hasVideo.store(false);
  e.remote.store(false);
  return false;
}

bool Player::Play(bool startPaused) {
  if (!impl_) return false;
  Impl& e = *impl_;
  // A running thread is refused before the track lock: it may hold that lock in a slow read.
  if (e.thread.joinable()) {
    if (e.running.load()) {
      e.SetLastError(MakeFailure(kAlreadyPlaying));
      return false;
    }
    e.thread.join();
  }
  bool trackOpen;
  {
    std::lock_guard<std::recursive_mutex> tl(e.trackLock);
    trackOpen = e.open.load() && e.decoder.IsOpen();
  }
  if (!trackOpen) {
    e.open.store(false);
    e.SetLastError(MakeFailure(kNotOpen));
    return false;
  }
  // Every request flag is reset here, before the thread exists: the thread itself clears none,
  // so a stop (or a crossfade request) made right after Play returns is never lost.
  e.stopRequested.store(false);
  e.pauseRequested.store(startPaused);
  e.finished.store(false);
  e.output.SetAbortFlag(false);
  if (IAudioOutput* o = e.output.Output()) o->ClearAbort();
  {
    std::lock_guard<std::recursive_mutex> tl(e.trackLock);
    if (IAudioDecoder* d = e.decoder.Decoder()) d->ClearAbort();
    if (IAudioDecoder* d = e.nextDecoder.Decoder()) d->ClearAbort();
    std::lock_guard<std::mutex> g(e.nextTrackLock);
    e.crossfadeRequested.store(false);
    e.crossfadePath.clear();
  }
  e.noticePending.store(false);
  {
    std::lock_guard<std::mutex> g(e.noticeLock);
    e.notice.clear();
  }
  e.running.store(true);
  {
    std::lock_guard<std::mutex> g(e.stateLock);
    e.starting = true;
  }
  {
    std::lock_guard<std::mutex> g(e.threadEndLock);
    e.threadEnded = false;
  }
  e.thread = std::thread([&e] { e.PlaybackThread(); });
  return true;
}

void Player::Pause() {
  if (!impl_ || !impl_->running.load()) return;
  Impl& e = *impl_;
  // The playback thread pauses (or, in exclusive mode, releases) the device itself at its next
  // check, at most one written chunk later; the output is never driven from two threads.
  e.output.SetUserPause(true);
  e.pauseRequested.store(true);
  e.SetState(2);
}

void Player::Resume() {
  if (!impl_ || !impl_->running.load()) return;
  Impl& e = *impl_;
  // The playback thread resumes or reopens the output when it sees the request. The user no
  // longer holds the output paused: native write recovery may run again (the thread may not even
  // have seen the pause).
  e.output.SetUserPause(false);
  // The state before the request: the woken thread may end (and set 0) at once.
  e.SetState(1);
  e.pauseRequested.store(false);
  e.NotifyRequest();
}

void Player::Close() {
  if (!impl_) return;
  Impl& e = *impl_;
  e.Stop(-1);
  e.output.ZeroRecoveryBudget();
  e.output.Close();
  {
    std::lock_guard<std::recursive_mutex> tl(e.trackLock);
    e.open.store(false);
    if (IAudioDecoder* d = e.decoder.Decoder()) d->Close();
    std::lock_guard<std::mutex> g(e.nextTrackLock);
    e.ResetTransitions();
    e.stagedNextPath.clear();
    e.switchedToPath.clear();
    e.path.clear();
    // With the track lock still held: cleared after it, an open that another thread made in
    // between would play with no path to show.
    e.SetPathCopy({});
  }
  e.trackSwitched.store(false);
  e.trackDsdBitRate.store(0);
  e.trackChannels.store(0);
  e.hasVideo.store(false);
  e.remote.store(false);
  e.trackRate.store(0);
  e.positionRate.store(0);
  e.duration.store(0.0);
  e.framesPlayed.store(0);
  e.positionFallback.store(0.0);
  e.seekPending.store(false);
  e.ApplyDsdDspBypass(false);
}

bool Player::Shutdown(int32_t waitMs) {
  if (!impl_) return true;
  Impl& e = *impl_;
  if (!e.Stop(waitMs)) return false;
  std::unique_lock<std::recursive_mutex> tl(e.trackLock, std::try_to_lock);
  if (!tl.owns_lock()) return false;
  tl.unlock();
  Close();
  return true;
}

int32_t Player::GetState() const { return impl_ ? impl_->State() : 0; }
bool Player::Starting() const { return impl_ && impl_->Starting(); }
int32_t Player::IntendedState() const { return impl_ ? impl_->IntendedState() : 0; }

double Player::Position() const {
  if (!impl_) return 0.0;
  const Impl& e = *impl_;
  if (e.seekPending.load() || e.seekTargetShown.load()) return e.seekTarget.load();
  const int32_t rate = e.positionRate.load();
  if (rate == 0) return e.positionFallback.load();
  double pos = static_cast<double>(e.framesPlayed.load()) / rate;
  const double dur = e.duration.load();
  if (dur > 0 && pos > dur) pos = dur;
  return pos;
}

bool Player::TakeNotice(std::string& out) {
  out.clear();
  if (!impl_) return false;
  Impl& e = *impl_;
  if (e.noticePending.exchange(false)) {
    std::lock_guard<std::mutex> g(e.noticeLock);
    out = std::move(e.notice);
    e.notice.clear();
  }
  return !out.empty();
}

TrackInfo Player::CurrentTrackInfo() const {
  if (!impl_) return {};
  std::unique_lock<std::recursive_mutex> tl(impl_->trackLock, std::try_to_lock);
  if (!tl.owns_lock() || !impl_->decoder.IsOpen()) return {};
  return impl_->decoder.GetTrackInfo();
}

void Player::SetVolume(float volume) {
  if (!impl_) return;
  const float v = volume >= 0.0f ? (volume > 1.0f ? 1.0f : volume) : 0.0f;
  impl_->volumeWish.store(v, std::memory_order_relaxed);
}

float Player::Volume() const {
  return impl_ ? impl_->volumeWish.load(std::memory_order_relaxed) : 1.0f;
}

std::u16string Player::OpenedDeviceName() const {
  if (!impl_) return {};
  std::lock_guard<std::mutex> g(impl_->openedDeviceLock);
  return impl_->openedDeviceName;
}

std::string Player::OutputSoundSystem() const {
  if (!impl_) return {};
  {
    std::lock_guard<std::mutex> g(impl_->openedDeviceLock);
    if (!impl_->openedSoundSystem.empty()) return impl_->openedSoundSystem;
  }
  return AudioOut::SystemName(impl_->output.KindValue());
}

std::u16string Player::CurrentPath() const {
  if (!impl_) return {};
  std::lock_guard<std::mutex> g(impl_->pathCopyLock);
  return impl_->pathCopy;
}

std::u16string Player::CurrentHeldExtension() const {
  if (!impl_) return {};
  std::lock_guard<std::mutex> g(impl_->pathCopyLock);
  return impl_->heldExtensionCopy;
}

std::string Player::LastError() const { return impl_ ? impl_->LastErrorCopy() : std::string(); }

void Player::RefreshReplayGain() {
  if (!impl_) return;
  std::lock_guard<std::recursive_mutex> tl(impl_->trackLock);
  impl_->UpdateReplayGainScale();
}
