// Output switching (exclusive or shared mode, another device, the native DSD backend, a reopen
// where playback stands) and the DSD output settings and queries. UI thread: every switch stops
// the playback thread first, so the output holder is reconfigured while nothing else uses it.
#include <mutex>

#include "engine/DsdRateName.h"
#include "engine/EngineLog.h"
#include "engine/PlayerImpl.h"
#include "foundation/Failure.h"
#include "platform/sys/Clock.h"

namespace {

// The pauses grow by 20 ms per try: 20, 40 and so on up to 140 ms, 560 ms in all when every
// attempt fails.
constexpr int32_t kProbeAttempts = 8;
constexpr int32_t kProbeStepMs = 20;
constexpr int32_t kDopRestartRetryMs = 100;
constexpr int32_t kDopReopenPauseMs = 80;
constexpr int32_t kMinDsdToPcmRate = 8000;
constexpr int32_t kMaxDsdToPcmRate = 1536000;
// What a device switch probes a native device with while no DSD track is open.
constexpr int32_t kDefaultProbeDsdBitRate = 2822400;
constexpr int32_t kDefaultDsdChannels = 2;
constexpr char kEnterExclusiveFailed[] = "error.engine.enter_exclusive_failed";
constexpr char kLeaveExclusiveFailed[] = "error.engine.leave_exclusive_failed";
constexpr char kDeviceSwitchFailed[] = "error.engine.device_switch_failed";

// Takes 64 bits so that an unsigned rate above the 32-bit signed range is compared as a large
// number and refused, instead of turning negative.
bool IsDsdToPcmRate(int64_t rate) { return rate >= kMinDsdToPcmRate && rate <= kMaxDsdToPcmRate; }

void SleepMs(int64_t ms) { zsys::Clock::Instance().SleepForMs(ms); }

// What a switch restores: the state and the position.
struct Remembered {
  bool playing = false;
  bool paused = false;
  double position = 0;
};

// A thread still opening its output counts in the state it starts in.
Remembered Remember(const Player& player) {
  // States 1 and 2 are playing and paused; any other leaves both flags false, and a switch then
  // has nothing to restart.
  const int32_t state = player.IntendedState();
  return {state == 1, state == 2, player.Position()};
}

void StopThread(Player::Impl& e) {
  // A thread that ended by itself is no longer running but is still joinable, so both are checked
  // before the output is touched.
  if (e.running.load() || e.thread.joinable()) e.Stop(-1);
}

// Returns a copy taken under trackLock, or a default TrackInfo when nothing is open, so callers
// can use it without holding the lock.
TrackInfo OpenTrack(Player::Impl& e) {
  std::lock_guard<std::recursive_mutex> tl(e.trackLock);
  return e.open.load() ? e.decoder.GetTrackInfo() : TrackInfo{};
}

// Plays again from the remembered position in the remembered state. A failed switch hands its
// text to the restart: the restarted thread keeps it instead of clearing the last error.
bool Restart(Player& player, const Remembered& r, const std::string& failure = {}) {
  Player::Impl& e = *player.Engine();
  // Must be in place before Play, since the new thread may look at it as soon as it starts.
  if (!failure.empty()) {
    std::lock_guard<std::mutex> g(e.errorLock);
    e.restartError = failure;
  }
  const bool ok = player.Seek(r.position) && player.Play(r.paused);
  if (!failure.empty()) {
    // No thread took the text over, so it is withdrawn; otherwise a later, unrelated start would
    // report this failure.
    if (!ok) {
      std::lock_guard<std::mutex> g(e.errorLock);
      e.restartError.clear();
    }
    // Set once more, so an error from Seek or Play does not hide why the switch failed.
    e.SetLastError(failure);
  }
  return ok;
}

}  // namespace

// Gives a device that was just released some time to become available. Busy ends the tries at
// once, because another user of the device will not go away within these short pauses. The
// callback must leave the output closed when it succeeds, as the playback thread opens it again.
bool Player::Impl::ProbeOutput(const std::function<bool()>& open) {
  for (int32_t attempt = 1; attempt <= kProbeAttempts; ++attempt) {
    if (attempt > 1) SleepMs(static_cast<int64_t>(attempt - 1) * kProbeStepMs);
    if (open()) return true;
    if (DeviceBusy()) return false;
  }
  return false;
}

// Lets the probe request what playback will request later, so that a successful probe says
// something about the coming start. Without an open track there is nothing to match.
void Player::Impl::SetSwitchFormatHint(bool trackOpen, const TrackInfo& track) {
  const int32_t rate = trackRate.load();
  if (trackOpen && rate > 0) {
    output.SetFormatHint(DsdToPcmTargetRate(track, rate),
                         track.channels < 1 ? kDefaultDsdChannels : track.channels);
  } else {
    output.ClearFormatHint();
  }
}

bool Player::SetWasapiExclusive(bool exclusive) {
  if (!impl_) return false;
  Impl& e = *impl_;
  AudioOut& out = e.output;
  // Already in the wanted mode: playback goes on without an interruption.
  if (out.KindValue() == AudioOut::kWasapi && out.IsExclusive() == exclusive) return true;
  // State, position and old settings are read before the thread stops, while they still describe
  // what was playing.
  const Remembered r = Remember(*this);
  const bool oldWish = out.ExclusiveWish();
  const int32_t oldKind = out.KindValue();
  StopThread(e);
  e.ResetDsdOutputMode();
  if (oldKind != AudioOut::kWasapi && !out.SetBackend(AudioOut::kWasapi)) {
    e.SetLastError(out.LastError());
    return false;
  }
  out.SetExclusiveWish(exclusive);
  out.SetWasapiExclusive(exclusive);
  const bool trackOpen = e.open.load();
  // With nothing open or playing, the setting is stored without a probe; a later start will find
  // out whether it works.
  if (!trackOpen && !r.playing && !r.paused) return true;
  const bool restart = trackOpen && (r.playing || r.paused);
  const TrackInfo track = OpenTrack(e);

  if (exclusive && trackOpen && track.isDsd && e.dsdMode.load() == Impl::kDsdDop) {
    // DoP opens its own exclusive format when the track starts: no probe.
    std::string dropped;
    // Drops a pending notice about a changed rate, which would refer to the output from before the
    // switch.
    out.TakeRateFallbackNotice(dropped);
    if (!restart) return true;
    if (!Seek(r.position)) return false;
    if (Play(r.paused)) return true;
    EngineLog("SetWasapiExclusive DoP Start fail, retry once: %s",
              FailureText(e.LastErrorCopy()).c_str());
    // One more try after 100 ms, with the DSD state cleared in between so the second start does
    // not build on the first. A second failure is returned without going back to the old mode.
    SleepMs(kDopRestartRetryMs);
    e.ResetDsdOutputMode();
    return Seek(r.position) && Play(r.paused);
  }

  e.SetSwitchFormatHint(trackOpen, track);
  const bool ok = e.ProbeOutput([&] {
    if (!out.Open()) return false;
    // Clears what the recovery count holds, so the new output starts from zero.
    out.ZeroRecoveryBudget();
    out.Close();
    return true;
  });
  if (ok) return restart ? Restart(*this, r) : true;

  // The backend is restored first, then wish and mode, so the last two reach the restored output.
  if (oldKind != AudioOut::kWasapi) out.SetBackend(oldKind);
  out.SetExclusiveWish(oldWish);
  out.SetWasapiExclusive(oldWish);
  std::string err = out.LastError();
  if (err.empty()) err = MakeFailure(exclusive ? kEnterExclusiveFailed : kLeaveExclusiveFailed);
  if (restart) {
    // Playback resumes in the old mode, yet the method returns false and the last error holds the
    // reason for the failed switch.
    Restart(*this, r, err);
  } else {
    e.SetLastError(err);
  }
  return false;
}

bool Player::SetOutputDevice(const std::u16string& id) {
  if (!impl_) return false;
  Impl& e = *impl_;
  AudioOut& out = e.output;
  if (id == out.DeviceId()) return true;
  const Remembered r = Remember(*this);
  const std::u16string oldId = out.DeviceId();
  StopThread(e);
  // Set after the thread has stopped; the old id is kept for the way back.
  out.SetDeviceId(id);
  const bool trackOpen = e.open.load();
  if (!trackOpen && !r.playing && !r.paused) return true;
  const bool restart = trackOpen && (r.playing || r.paused);
  const TrackInfo track = OpenTrack(e);

  e.SetSwitchFormatHint(trackOpen, track);
  int32_t bitRate = kDefaultProbeDsdBitRate;
  int32_t channels = kDefaultDsdChannels;
  bool lsbFirst = false;
  // An open DSD track is probed with its own rate, channels and bit order, so success means the
  // new device can play this track and not just DSD in general.
  if (trackOpen && track.isDsd) {
    bitRate = DsdBitRateOf(track.dsdBitRate >= 1 ? track.dsdBitRate : track.sampleRate);
    channels = track.channels < 1 ? kDefaultDsdChannels : track.channels;
    lsbFirst = track.dsdLsbFirst;
  }
  const bool ok = e.ProbeOutput([&] {
    // The native backend has its own probe, which needs the DSD parameters; the other backends are
    // tested by a plain open and close.
    if (out.KindValue() == AudioOut::kDsdNative)
      return out.ProbeKsNativeOpen(bitRate, channels, lsbFirst);
    if (!out.Open()) return false;
    out.ZeroRecoveryBudget();
    out.Close();
    return true;
  });
  if (ok) {
    // The probe passing does not guarantee the start. If playback cannot resume, the old device
    // comes back and is started again, and the last error stays whatever those starts left.
    if (!restart || Restart(*this, r)) return true;
    out.SetDeviceId(oldId);
    Restart(*this, r);
    return false;
  }

  // Read before the old id is restored, so that call cannot replace the text.
  std::string err = out.LastError();
  if (err.empty()) err = MakeFailure(kDeviceSwitchFailed);
  out.SetDeviceId(oldId);
  if (restart) {
    Restart(*this, r, err);
  } else {
    e.SetLastError(err);
  }
  return false;
}

// Makes no probe: whether the device accepts native DSD shows when the playback thread opens it,
// and OpenOutputPath falls back to WASAPI if it does not.
bool Player::SwitchToDsdNativeBackend() {
  if (!impl_) return false;
  Impl& e = *impl_;
  if (e.output.KindValue() == AudioOut::kDsdNative) return true;
  const Remembered r = Remember(*this);
  StopThread(e);
  e.ResetDsdOutputMode();
  if (!e.output.SetBackend(AudioOut::kDsdNative)) {
    e.SetLastError(e.output.LastError());
    return false;
  }
  if (!r.playing && !r.paused) return true;
  return Restart(*this, r);
}

// Returns true when there is nothing to reopen, so false always means that the restart failed.
bool Player::ReopenOutputAtPosition() {
  if (!impl_) return true;
  Impl& e = *impl_;
  if (!e.open.load()) return true;
  const Remembered r = Remember(*this);
  // A running thread counts even if the state is neither playing nor paused.
  if (!r.playing && !r.paused && !e.running.load()) return true;
  e.Stop(-1);
  {
    std::lock_guard<std::recursive_mutex> tl(e.trackLock);
    // Done after Stop and before the restart, for the current and the next track, so an abort
    // request still pending does not cut off their next reads.
    if (IAudioDecoder* d = e.decoder.Decoder()) d->ClearAbort();
    if (IAudioDecoder* d = e.nextDecoder.Decoder()) d->ClearAbort();
  }
  e.ResetDsdOutputMode();
  e.output.ZeroRecoveryBudget();
  e.output.Close();
  // A DAC leaving DoP needs a moment before the stream comes back.
  if (e.dsdMode.load() == Impl::kDsdDop) SleepMs(kDopReopenPauseMs);
  return Restart(*this, r);
}

int32_t Player::OutputDsdMode() const {
  if (!impl_) return 0;
  const Impl& e = *impl_;
  // Atomics only: the playback thread may replace the output at any time.
  if (e.nativeDsdActive.load())
    return e.output.NativeDsdRunning() ? Impl::kPathNative : Impl::kPathNone;
  if (e.dopActive.load()) return Impl::kPathDop;
  return e.dsdOutputPath.load() == Impl::kPathPcm ? Impl::kPathPcm : Impl::kPathNone;
}

std::string Player::CurrentDsdRateName() const {
  if (!impl_ || !impl_->open.load()) return {};
  TrackInfo track;
  {
    std::lock_guard<std::recursive_mutex> tl(impl_->trackLock);
    track = impl_->decoder.GetTrackInfo();
  }
  if (!track.isDsd) return {};
  // Works on the copy, so trackLock is not held while the name is looked up.
  return DsdRateName(DsdBitRateOf(track.dsdBitRate >= 1 ? track.dsdBitRate : track.sampleRate));
}

void Player::SetDsdToPcmRate(uint32_t rate) {
  if (!impl_) return;
  Impl& e = *impl_;
  // A rate outside 8000 to 1536000 becomes 0, which turns the automatic search on.
  e.dsdToPcmRate.store(IsDsdToPcmRate(rate) ? static_cast<int32_t>(rate) : 0);
  std::lock_guard<std::mutex> g(e.deviceRateLock);
  // Remembered rates are dropped on every call, so the next automatic start searches again from
  // 1536000 down.
  e.deviceRates.clear();
}

// Replaces the whole table instead of merging. Entries with an empty id or a rate out of range are
// skipped, and of two entries for one device the later wins.
void Player::SetDsdToPcmDeviceRates(const std::vector<DsdPcmDeviceRate>& rates) {
  if (!impl_) return;
  Impl& e = *impl_;
  std::lock_guard<std::mutex> g(e.deviceRateLock);
  e.deviceRates.clear();
  for (const DsdPcmDeviceRate& r : rates) {
    if (r.deviceId.empty() || !IsDsdToPcmRate(r.sampleRate)) continue;
    e.deviceRates[r.deviceId] = r.sampleRate;
  }
}

// Copies the table under the lock, so the caller can store it while playback goes on adding rates.
// SetDsdToPcmDeviceRates takes the same form back.
std::vector<DsdPcmDeviceRate> Player::DsdToPcmDeviceRates() const {
  std::vector<DsdPcmDeviceRate> out;
  if (!impl_) return out;
  std::lock_guard<std::mutex> g(impl_->deviceRateLock);
  for (const auto& [id, rate] : impl_->deviceRates) out.push_back({id, rate});
  return out;
}
