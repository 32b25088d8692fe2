// Pause, output resume and device loss in the playback thread. Only this thread pauses, closes,
// reopens and resumes the output; Player::Pause and Player::Resume only post the request.
#include "engine/EngineLog.h"
#include "engine/PlayerImpl.h"
#include "foundation/Failure.h"
#include "platform/sys/Clock.h"

namespace {

// A paused thread looks at its requests once a minute even when nothing wakes it.
constexpr int64_t kPausedWaitMaxMs = 60'000;
constexpr char kBusyNoSound[] = "error.engine.device_busy_no_sound";
constexpr char kAutoPaused[] = "error.engine.device_busy_paused";
constexpr char kOutputFailed[] = "error.engine.output_failed";

bool SameFormat(const AudioOutputFormat& a, const AudioOutputFormat& b) {
  return a.sampleRate == b.sampleRate && a.channels == b.channels && a.frameBytes == b.frameBytes &&
         a.sampleFormat == b.sampleFormat;
}

}  // namespace

bool Player::Impl::DeviceBusy() const {
  const int32_t code = output.LastErrorCode();
  return code == 1 || code == 2;
}

void Player::Impl::NotifyRequest() {
  { std::lock_guard<std::mutex> g(requestLock); }
  requestChanged.notify_all();
}

bool Player::Impl::WaitWhilePaused() {
  // A resume that arrived before this thread saw the pause still has to undo what the thread
  // did to the output (paused at the start, or closed by an automatic pause).
  if (!pauseRequested.load() && !outputHeldPaused) return !stopRequested.load();
  auto& clock = zsys::Clock::Instance();
  for (;;) {
    const AudioOutputFormat format = output.IsOpen() ? output.Format() : savedOutputFormat;
    outputHeldPaused = true;
    if (!pauseRequested.load()) {
      // Nothing to wait for: only the output needs its resume below.
    } else if (output.KindValue() == AudioOut::kWasapi && output.IsExclusive()) {
      // Exclusive mode gives the device up while paused so other programs can use it.
      if (output.IsOpen()) {
        output.ZeroRecoveryBudget();
        output.Close();
      }
    } else if (output.IsOpen()) {
      output.Pause();
    }
    {
      std::unique_lock<std::mutex> l(requestLock);
      while (pauseRequested.load() && !stopRequested.load() && !seekPending.load()) {
        clock.WaitForMs(requestChanged, l, kPausedWaitMaxMs, [this] {
          return !pauseRequested.load() || stopRequested.load() || seekPending.load();
        });
      }
    }
    if (stopRequested.load()) return false;
    if (ResumeOutput(format)) {
      outputHeldPaused = false;
      return true;
    }
    if (!DeviceBusy()) return false;
    std::string text = output.LastError();
    if (text.empty()) text = MakeFailure(kBusyNoSound);
    AutoPauseDeviceTaken(text);
  }
}

bool Player::Impl::ResumeOutput(const AudioOutputFormat& format) {
  if (output.IsOpen()) {
    // Harmless on a running output; needed when the pause was lifted before the thread had
    // given the exclusive device up.
    output.Resume();
    return true;
  }
  ApplyWasapiBufferRequest();
  if (dopActive) {
    output.EnableDop(dopRate, dopChannels);
    if (output.Open()) {
      output.SetUserPause(false);
      if (!ApplyOutputFormat(format)) return false;
      // The reopened stream begins with the output's own idle frames: continue their markers.
      dopPacker.markerPhase = output.DopMarkerPhase();
      return true;
    }
    output.SetWasapiDop(false);
    const std::string err = output.Output() ? output.Output()->LastError() : std::string();
    SetLastError(err.empty() ? "DoP resume failed (reopen after pause)"
                             : "DoP resume failed: " + err);
    return false;
  }
  bool opened = output.Open();
  if (!opened && output.IsExclusive()) {
    // Another program may hold the device exclusively: shared mode can still play.
    output.SetExclusiveWish(false);
    output.SetWasapiExclusive(false);
    opened = output.Open();
    output.SetExclusiveWish(true);
    output.SetWasapiExclusive(true);
  }
  if (opened) {
    output.SetUserPause(false);
    if (!ApplyOutputFormat(format)) return false;
    std::lock_guard<std::recursive_mutex> tl(trackLock);
    if (decoder.GetTrackInfo().isDsd && dsdOutputPath.load() == kPathNone)
      dsdOutputPath.store(kPathPcm);
    return true;
  }
  std::string text = output.LastError();
  if (text.empty()) text = MakeFailure(kBusyNoSound);
  SetLastError(text);
  return false;
}

bool Player::Impl::ApplyOutputFormat(const AudioOutputFormat& format) {
  const AudioOutputFormat now = output.IsOpen() ? output.Format() : AudioOutputFormat{};
  if (SameFormat(now, format) && format.sampleRate > 0) {
    savedOutputFormat = format;
    PublishOpenedOutput();
    return true;
  }
  {
    std::lock_guard<std::recursive_mutex> tl(trackLock);
    const bool dsdPath = IsBitPerfectDsdActive();
    bool ok;
    if (!dsdPath) {
      ok = decoder.SetOutputFormat(now);
    } else {
      ok = decoder.EnableRawDsdOutput();
      if (ok && dopActive)
        dopPacker.Init(dopChannels, decoder.GetTrackInfo().dsdLsbFirst, dopContainer);
    }
    if (!ok) {
      SetLastError(decoder.LastError());
      return false;
    }
  }
  const int32_t oldRate = positionRate.load();
  const int32_t newRate = PositionRateFor(now);
  if (oldRate > 0 && newRate > 0 && oldRate != newRate) {
    // Keep the displayed position: the played frames are counted in the new rate from now on.
    const double frames = static_cast<double>(framesPlayed.load());
    framesPlayed.store(static_cast<int64_t>(frames / oldRate * newRate + 0.5));
  }
  positionRate.store(newRate);
  savedOutputFormat = now;
  PublishOpenedOutput();
  if (!IsBitPerfectDsdActive()) {
    ConfigureDsp(now);
    DropBufferedAudioAfterFormatChange();
  }
  return true;
}

void Player::Impl::DropBufferedAudioAfterFormatChange() {
  const int32_t buffered = ringFill + carryFrames;
  ++blockFormatEpoch;
  ResetRingPositions();
  const int32_t transition = transitionState.load();
  if (transition == kFadeIn || transition == kTrackCrossfade) FinishTransition();
  EngineLog("Output format changed: dropped %d buffered frames", buffered);
  // The decoder read ahead of what the device played; a local track resumes where it was heard.
  if (transitionState.load() != kNoTransition || remote.load() || !seekable.load() || IsCdTrack())
    return;
  const int32_t rate = positionRate.load();
  if (rate <= 0) return;
  const double at = static_cast<double>(framesPlayed.load()) / rate;
  std::lock_guard<std::recursive_mutex> tl(trackLock);
  if (!decoder.Seek(at)) EngineLog("Output format changed: seek back to %.3fs failed", at);
}

void Player::Impl::AutoPauseDeviceTaken(std::string text) {
  if (text.empty()) text = MakeFailure(kAutoPaused);
  EngineLog("AutoPause device taken: %s", FailureText(text).c_str());
  SetLastError(std::move(text));
  pauseRequested.store(true);
  SetState(2);
  output.ZeroRecoveryBudget();
  output.Close();
  outputHeldPaused = true;
  // Announced last: a resume the announcement prompts is never overwritten by this pause.
  outputOpenFailed.store(true);
}

Player::Impl::WriteResult Player::Impl::HandleWriteFailure() {
  Mark("write-fail");
  if (stopRequested.load()) return WriteResult::kDropped;
  if (DeviceBusy()) {
    AutoPauseDeviceTaken(output.LastError());
    return WriteResult::kDropped;
  }
  const std::string err = output.LastError();
  SetLastError(err.empty() ? MakeFailure(kOutputFailed) : err);
  return WriteResult::kFailed;
}
