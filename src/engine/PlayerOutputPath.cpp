// Output path selection and fallbacks: native DSD, DoP on WASAPI exclusive, then PCM (exclusive or
// shared), each with its checks, retries and settle waits. Runs on the playback thread.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "engine/DsdRateName.h"
#include "engine/EngineLog.h"
#include "engine/PlayerImpl.h"
#include "engine/SettleTimes.h"
#include "foundation/Failure.h"
#include "lib/text/Utf.h"
#include "output/RenderDevices.h"
#include "platform/sys/Clock.h"

namespace {

// The rates the automatic DSD-to-PCM probe tries, highest first.
constexpr std::array<int32_t, 11> kStandardPcmRates = {
    1536000, 768000, 705600, 384000, 352800, 192000, 176400, 96000, 88200, 48000, 44100};
// DSD decoded to PCM on a backend other than WASAPI uses this fixed rate; neither the rate setting
// nor the remembered device rates are consulted there.
constexpr int32_t kDsdPcmRateOnNative = 96000;
constexpr int32_t kMinDsdToPcmRate = 8000;
constexpr int32_t kMaxDsdToPcmRate = 1536000;
constexpr int32_t kHighRate = 384000;
constexpr int32_t kVeryHighRate = 768000;
constexpr int32_t kDopRetriesBusy = 2;
constexpr int32_t kDopRetries = 4;
constexpr int32_t kDopBackoffBusyMs = 250;
constexpr int32_t kDopBackoffMs = 60;
constexpr int64_t kNsPerMs = 1'000'000;
// Every wait of the output path looks at the stop request at least this often.
constexpr int64_t kStopPollMs = 20;
// Both attempts belong to one TryOpenKsDsd call; the wait lies between them and does not follow
// the last one.
constexpr int32_t kNativeAttempts = 2;
constexpr int32_t kNativeRetryWaitMs = 160;
constexpr int32_t kDefaultDsdChannels = 2;
constexpr int32_t kDsdBitsPerByte = 8;
// Dividing the DSD bit rate by this gives the DoP frame rate: 2822400 / 16 = 176400.
constexpr int32_t kDopBitsPerFrame = 16;  // two DSD bytes per channel in each DoP frame
constexpr int32_t kDopContainer32Bytes = 4;
constexpr int32_t kDopContainer24Bytes = 3;
// Rate check of a native device: the byte rate within bitRate / 1600, the bit rate within / 200.
constexpr int32_t kByteRateTolerance = 1600;
constexpr int32_t kBitRateTolerance = 200;

// The DSD bit rate a track carries (its sample rate when the bit-rate field is unknown).
int32_t TrackDsdBitRate(const TrackInfo& track) {
  // DsdBitRateOf receives whichever field is known, so callers can treat the result as a bit rate
  // without checking which one the file supplied.
  return DsdBitRateOf(track.dsdBitRate >= 1 ? track.dsdBitRate : track.sampleRate);
}

int32_t TrackDsdChannels(const TrackInfo& track) {
  return track.channels < 1 ? kDefaultDsdChannels : track.channels;
}

// The device's negotiated rate g carries bitRate natively: g is the byte rate or the bit rate.
bool NativeRateMatches(int32_t g, int32_t bitRate) {
  // Accepts either unit, because g may count bytes or bits. For a bit rate of 2822400 the byte
  // rate is 352800, accepted within 2822400 / 1600 = 1764; read as a bit rate, g may differ by
  // 2822400 / 200 = 14112. The max with 1 keeps a tolerance of one for very small rates, and zero
  // or negative values of either argument never match.
  if (g <= 0) return false;
  const int32_t byteRate = bitRate / kDsdBitsPerByte;
  if (byteRate > 0 && std::abs(g - byteRate) <= std::max(1, bitRate / kByteRateTolerance))
    return true;
  return bitRate > 0 && std::abs(g - bitRate) <= std::max(1, bitRate / kBitRateTolerance);
}

}  // namespace

// Returns true when the full time has passed and false as soon as a stop is requested. The stop
// flag is tested before the deadline, so even a wait of 0 ms returns false if a stop is pending.
// Callers treat false as "give up", not as a failed wait.
bool Player::Impl::WaitUnlessStopped(int64_t ms) {
  auto& clock = zsys::Clock::Instance();
  const int64_t deadline = clock.NowNs() + ms * kNsPerMs;
  while (!stopRequested.load()) {
    const int64_t left = deadline - clock.NowNs();
    if (left <= 0) return true;
    // Sleeping in slices of at most 20 ms bounds how late a stop is noticed; the last slice is cut
    // to the time left so the wait does not overshoot by a whole slice.
    clock.SleepForNs(std::min(left, kStopPollMs * kNsPerMs));
  }
  return false;
}

// Kept apart from the last error, because a fallback that succeeds still has something to report
// while the start itself has not failed.
void Player::Impl::NoteFallback(std::string text) {
  EngineLog("%s", FailureText(text).c_str());
  std::lock_guard<std::mutex> g(errorLock);
  fallbackNote = std::move(text);
}

// Encodes the DSD output as 1 for DoP, 2 for native and 0 for neither, the same code the settle
// methods take. The active flags win over dsdOutputPath, which is consulted when both are down.
int32_t Player::Impl::FromDsdOutput() const {
  if (dopActive) return 1;
  if (nativeDsdActive) return 2;
  const int32_t p = dsdOutputPath.load();
  return p == kPathDop ? 1 : (p == kPathNative ? 2 : 0);
}

// Both open attempts for DSD and each PCM attempt begin here, so a half-finished earlier path
// cannot leak its flags into the next one. It also switches pass-through and DoP off on the
// output, so a DSD path has to request its mode after this call, not before. The recursive lock
// lets a caller that already holds trackLock use it.
void Player::Impl::ResetDsdOutputMode() {
  std::lock_guard<std::recursive_mutex> tl(trackLock);
  dopActive = false;
  nativeDsdActive = false;
  dopRate = 0;
  dopChannels = 0;
  output.EnsureBackend();
  output.SetWasapiDop(false);
  output.SetDsdPassthrough(false);
  dsdOutputPath.store(kPathNone);
}

// An empty stored id stands for the default device. It is resolved to the current default's real
// id so that a remembered rate is tied to that device and does not follow the default when it
// moves to another one.
std::u16string Player::Impl::EffectiveDeviceId() const {
  std::u16string id = output.DeviceId();
  return id.empty() ? GetDefaultRenderDeviceId() : id;
}

// Zero means that no rate is known for this device, which OpenPcmPath takes as the cue to probe
// from the top.
int32_t Player::Impl::RememberedDsdToPcmRate(const std::u16string& deviceId) const {
  std::lock_guard<std::mutex> g(deviceRateLock);
  const auto it = deviceRates.find(deviceId);
  return it == deviceRates.end() ? 0 : it->second;
}

// Gives the rate to request, with 0 meaning no request: TryOpenPcmAt then clears the format hint.
// PCM tracks keep their own rate. DSD gets 96000 off WASAPI, 0 in shared mode, and in exclusive
// mode the user setting if it lies in 8000 to 1536000, otherwise the rate remembered for the
// device, which may again be 0.
int32_t Player::Impl::DsdToPcmTargetRate(const TrackInfo& track, int32_t rate) {
  if (rate < 1) rate = track.sampleRate;
  if (!track.isDsd) return rate;
  if (output.KindValue() != AudioOut::kWasapi) return kDsdPcmRateOnNative;
  if (!output.IsExclusive()) return 0;
  const int32_t setting = dsdToPcmRate.load();
  if (setting >= kMinDsdToPcmRate && setting <= kMaxDsdToPcmRate) return setting;
  return RememberedDsdToPcmRate(EffectiveDeviceId());
}

// ---------------------------------------------------------------------------------------------
// Start order

bool Player::Impl::OpenOutputPath(const TrackInfo& track) {
  // The native branch ends either in a return or in a switch to WASAPI with dsdMode set to DoP; in
  // the second case control drops into the DoP code below.
  if (output.KindValue() == AudioOut::kDsdNative) {
    bool attempted = false;
    if (TryOpenKsDsd(track, &attempted)) return true;
    // Not attempted means the track is not DSD, so nothing failed and PCM opens on the native
    // backend without a fallback note.
    if (!attempted) return OpenPcmPath(track);
    // Copied now because the steps of the fallback can replace the last error, and this text is
    // the one to report if the fallback fails too.
    const std::string before = LastErrorCopy();
    // A stop also makes the native attempt return false; leaving here keeps it from being reported
    // as a fallback.
    if (stopRequested.load()) return false;
    NoteFallback(MakeFailure("error.engine.native_fell_back", {FailureReason(before)}));
    if (!FallbackKsToWasapi()) {
      SetLastError(before.empty() ? MakeFailure("error.engine.fallback_failed") : before);
      return false;
    }
    // TryOpenDop skips unless the mode is DoP, so without this the DSD track would go straight to
    // PCM.
    dsdMode.store(kDsdDop);
  }

  bool attempted = false;
  if (TryOpenDop(track, &attempted)) {
    EngineLog("Start WASAPI DoP path active");
    return true;
  }
  // Skipped rather than failed: the track is not DSD, the mode is not DoP or the backend is not
  // WASAPI. Retrying could not change that.
  if (!attempted) {
    EngineLog("Start WASAPI no DoP attempt -> PCM");
    return OpenPcmPath(track);
  }
  // Sampled once, so the retry count and the wait step stay consistent through the loop. A busy
  // device gets 2 retries after 250 and 500 ms; otherwise there are 4 after 60, 120, 180 and 240
  // ms.
  const bool busy = DeviceBusy();
  const int32_t attempts = busy ? kDopRetriesBusy : kDopRetries;
  for (int32_t n = 1; n <= attempts; ++n) {
    EngineLog("Start WASAPI DoP FAIL attempt=%d/%d: %s", n, attempts,
              FailureText(LastErrorCopy()).c_str());
    if (!WaitUnlessStopped(static_cast<int64_t>(busy ? kDopBackoffBusyMs : kDopBackoffMs) * n))
      return false;
    // The failed output is taken down completely before the next try, so each retry negotiates
    // from a closed device.
    ResetDsdOutputMode();
    output.Close();
    if (TryOpenDop(track, &attempted)) {
      EngineLog("Start WASAPI DoP OK after retry");
      return true;
    }
  }
  const std::string kept = LastErrorCopy();
  if (stopRequested.load()) return false;
  NoteFallback(MakeFailure("error.engine.dop_fell_back", {FailureReason(kept)}));
  // Success here also sets dsdMode to DSD-to-PCM, so following tracks skip DoP until the mode is
  // set again.
  if (OpenWasapiSharedPcmPath(track)) return true;
  // The DoP error is put back if the shared path failed without leaving a text of its own.
  if (LastErrorCopy().empty() && !kept.empty()) SetLastError(kept);
  return false;
}

// ---------------------------------------------------------------------------------------------
// DSD paths

bool Player::Impl::TryOpenKsDsd(const TrackInfo& track, bool* attempted) {
  // The out value separates "does not apply" from "tried and failed"; OpenOutputPath picks plain
  // PCM for the first and the WASAPI fallback for the second. It may be null.
  if (attempted) *attempted = false;
  if (!track.isDsd || output.KindValue() != AudioOut::kDsdNative) return false;
  if (attempted) *attempted = true;
  ResetDsdOutputMode();
  const int32_t bitRate = TrackDsdBitRate(track);
  const int32_t channels = TrackDsdChannels(track);
  EngineLog("TryOpenKsDsd begin bitRate=%d ch=%d", bitRate, channels);
  // Must follow ResetDsdOutputMode, which has just turned pass-through off.
  output.SetDsdPassthrough(true, bitRate, channels, track.dsdLsbFirst);
  output.EnsureBackend();  // a new output takes the pass-through with the other settings

  std::string text;
  bool handshake = false;
  for (int32_t attempt = 1; attempt <= kNativeAttempts && !stopRequested.load(); ++attempt) {
    bool ok = output.Open();
    // Fetched after Open in each round, so the pointer is the output that this attempt is using.
    IAudioOutput* o = output.Output();
    const bool nativeOn = output.KindValue() == AudioOut::kDsdNative && output.DsdPassthrough();
    // A successful return from Open is not enough; the holder must also report itself open, or the
    // attempt counts as failed.
    if (ok && !output.IsOpen()) {
      output.SetError(MakeFailure("error.engine.output_not_open"));
      ok = false;
    } else if (ok && nativeOn) {
      // The output must accept its first data before it can count as started. Its own error is
      // copied to the holder, because the shared failure code below reads the text from there.
      if (o->Prime()) {
        output.SetError({});
      } else {
        output.SetError(o->LastError());
        ok = false;
      }
    }
    // All of these must hold together: opened, native pass-through still in force, and the stream
    // running. Anything less closes the output and uses up an attempt.
    if (ok && nativeOn && output.IsOpen() && o->IsRunning()) {
      EngineLog("TryOpenKsDsd Native handshake OK attempt=%d", attempt);
      handshake = true;
      break;
    }
    text = output.LastError();
    if (text.empty()) text = "Native startup handshake failed";
    EngineLog("TryOpenKsDsd Native attempt=%d FAIL: %s", attempt, FailureText(text).c_str());
    output.Close();
    // A stop during the wait ends the loop with the text of the failed attempt still in place.
    if (attempt < kNativeAttempts && !WaitUnlessStopped(kNativeRetryWaitMs)) break;
  }

  // A running stream is still not accepted until the backend confirms native DSD, the negotiated
  // rate fits the track and the decoder can deliver raw DSD. These checks are not retried; failing
  // one goes to the common cleanup below.
  if (handshake) {
    text.clear();
    if (output.KindValue() != AudioOut::kDsdNative || !output.NativeDsdEstablished()) {
      text = MakeFailure("error.engine.native_not_established");
    } else if (!NativeRateMatches(output.DeviceFormat().sampleRate, bitRate)) {
      const std::string name = DsdRateName(bitRate);
      text = name.empty() ? MakeFailure(kDsdRateUnsupported)
                          : MakeFailure("error.engine.dsd_rate_named_unsupported", {name});
    } else {
      std::lock_guard<std::recursive_mutex> tl(trackLock);
      // The decoder is switched last, once the device is known to fit, and under trackLock
      // together with the flags, so a holder of the lock sees either the old state or the complete
      // native one.
      if (decoder.EnableRawDsdOutput()) {
        nativeDsdActive = true;
        dsdOutputPath.store(kPathNative);
        // Data and frame layout of the previous format do not apply to raw DSD. Positions, frame
        // size, capacity and the look-ahead scratch are dropped together, so no old size is left
        // to be used with new positions.
        ResetRingPositions();
        ringFrameBytes = 0;
        ringCapacity = 0;
        aheadScratch.Reserve(0);
        EngineLog("TryOpenKsDsd Native OK");
        return true;
      }
      text = decoder.LastError();
      if (text.empty()) text = MakeFailure("error.engine.native_no_raw_dsd");
    }
  }

  // Every failure after the first reset ends here, with the output closed and pass-through off so
  // that a later PCM open does not inherit it.
  output.Close();
  output.SetDsdPassthrough(false);
  // The text is still empty when a stop was already pending and the loop never ran.
  if (text.empty()) text = "Native Open failed";
  SetLastError(text);
  EngineLog("TryOpenKsDsd Native FAIL: %s", FailureText(text).c_str());
  return false;
}

// Moves the same device choice to WASAPI in exclusive mode, which DoP needs because a shared mixer
// would alter the marked samples. A false return leaves the old output closed and pass-through
// off.
bool Player::Impl::FallbackKsToWasapi() {
  // Read before the backend changes, then applied again to the new one.
  const std::u16string kept = output.DeviceId();
  EngineLog("FallbackKsToWasapi keepDeviceIdLen=%zu", kept.size());
  output.Close();
  output.SetDsdPassthrough(false);
  if (!output.SetBackend(AudioOut::kWasapi)) return false;
  if (!kept.empty()) output.SetDeviceId(kept);
  // The wish is set before EnsureBackend and the mode itself after it, once there is a WASAPI
  // output to take it.
  output.SetExclusiveWish(true);
  output.EnsureBackend();
  output.SetWasapiExclusive(true);
  ResetDsdOutputMode();
  return true;
}

// Opens the device at the carrier rate, switches the decoder to raw DSD, then derives the
// container from what the device really negotiated. DoP counts as active only after all three
// succeed; each failure closes what was opened and clears the DoP request. As in TryOpenKsDsd,
// attempted tells a skip from a failure.
bool Player::Impl::TryOpenDop(const TrackInfo& track, bool* attempted) {
  if (attempted) *attempted = false;
  ResetDsdOutputMode();
  if (dsdMode.load() != kDsdDop || !track.isDsd) {
    EngineLog("TryOpenDop skip mode=%d isDsd=%d", dsdMode.load(), track.isDsd ? 1 : 0);
    return false;
  }
  if (output.KindValue() != AudioOut::kWasapi) {
    EngineLog("TryOpenDop skip backend=%s", output.BackendName());
    return false;
  }
  if (attempted) *attempted = true;
  const int32_t bitRate = TrackDsdBitRate(track);
  // Each DoP frame carries 16 DSD bits per channel, so 2822400 gives 176400 and 5644800 gives
  // 352800. A rate that does not divide evenly has no exact carrier and becomes 0, which is
  // refused below.
  const int32_t carrier = bitRate >= kDopBitsPerFrame && bitRate % kDopBitsPerFrame == 0
                              ? bitRate / kDopBitsPerFrame
                              : 0;
  const int32_t channels = TrackDsdChannels(track);
  EngineLog("TryOpenDop begin bitRate=%d dopRate=%d ch=%d lsbFirst=%d", bitRate, carrier, channels,
            track.dsdLsbFirst ? 1 : 0);
  if (carrier == 0) {
    SetLastError(fmt::format("cannot compute DoP sample rate (DSD bitRate={} sourceRate={})",
                             track.dsdBitRate, track.sampleRate));
    return false;
  }

  // The carrier format must be requested before Open, which negotiates with it.
  output.EnableDop(carrier, channels);
  if (!output.Open()) {
    // The error is copied before the DoP request is withdrawn, so that call cannot disturb the
    // text.
    const std::string err = output.LastError();
    output.SetWasapiDop(false);
    const std::string device = WideToUtf8(output.DeviceDisplayName());
    SetLastError(err.empty() ? "WASAPI DoP Open failed" : err);
    EngineLog("TryOpenDop Open FAIL device=%s err=%s", device.c_str(), FailureText(err).c_str());
    return false;
  }
  {
    std::lock_guard<std::recursive_mutex> tl(trackLock);
    if (!decoder.EnableRawDsdOutput()) {
      const std::string err = decoder.LastError();
      output.Close();
      output.SetWasapiDop(false);
      SetLastError(err.empty() ? "DoP: SetRawDsdOutput failed" : err);
      return false;
    }
  }
  // The container follows from the frame size: for two channels, 8 bytes mean 32-bit samples and 6
  // bytes mean 24-bit ones. Any other size cannot hold DoP words as the packer lays them out.
  const AudioOutputFormat f = output.DeviceFormat();
  int32_t container;
  if (f.frameBytes == kDopContainer32Bytes * channels) {
    container = DopPacker::kContainer32;
  } else if (f.frameBytes == kDopContainer24Bytes * channels) {
    container = DopPacker::kContainer24;
  } else {
    SetLastError(fmt::format("DoP frame size mismatch (device frameSize={}, expected {} or {})",
                             f.frameBytes, kDopContainer32Bytes * channels,
                             kDopContainer24Bytes * channels));
    output.Close();
    output.SetWasapiDop(false);
    return false;
  }
  {
    // Packer, flags and ring state change under one lock, so no holder of trackLock sees DoP
    // active with an unprepared packer. Init comes before the marker phase is assigned, so that
    // the phase taken from the output is the one that stays.
    std::lock_guard<std::recursive_mutex> tl(trackLock);
    dopContainer = container;
    dopPacker.Init(channels, track.dsdLsbFirst, container);
    dopActive = true;
    dopRate = carrier;
    dopChannels = channels;
    // The first packed frame continues the alternation of the output's own idle prefill.
    dopPacker.markerPhase = output.DopMarkerPhase();
    dsdOutputPath.store(kPathDop);
    ResetRingPositions();
    ringFrameBytes = 0;
    ringCapacity = 0;
    aheadScratch.Reserve(0);
  }
  EngineLog("TryOpenDop OK wantRate=%d gotRate=%d frameSize=%d fmt=%s container=%s device=%s",
            carrier, f.sampleRate, f.frameBytes, PcmSampleFormatName(f.sampleFormat),
            container == DopPacker::kContainer32 ? "32" : "24",
            WideToUtf8(output.DeviceDisplayName()).c_str());
  return true;
}

// ---------------------------------------------------------------------------------------------
// PCM

bool Player::Impl::OpenPcmPath(const TrackInfo& track) {
  ApplyWasapiBufferRequest();
  // May be 0, which leaves the choice of rate to the output.
  const int32_t requested = DsdToPcmTargetRate(track, trackRate.load());
  channelsForOpen = track.channels < 1 ? 2 : track.channels;
  bitsForOpen = track.isDsd ? 0 : track.bitsPerSample;
  // The search runs just for DSD on WASAPI exclusive with the setting at 0. Elsewhere the
  // requested rate is used as it stands.
  autoProbe = track.isDsd && dsdToPcmRate.load() == 0 && output.KindValue() == AudioOut::kWasapi &&
              output.IsExclusive();
  // Fixed once here, so the rate is stored under the device that was probed even if the default
  // device changes meanwhile.
  autoKey = autoProbe ? EffectiveDeviceId() : std::u16string();
  int32_t cached = 0;
  int32_t working = requested;
  if (autoProbe) {
    cached = RememberedDsdToPcmRate(autoKey);
    // Without a remembered rate the highest one is assumed, which also gives the longest settle
    // wait below.
    working = cached > 0 ? cached : kStandardPcmRates[0];
  }

  // Give the device time to leave a DSD mode before PCM opens.
  if (output.IsExclusive()) {
    // The wait is skipped when exclusiveDsdToPcmCarryOver is set. Higher target rates add to it:
    // with a settle time of 400 ms, 768000 and above waits 600 ms, 384000 waits 500 ms, and lower
    // rates wait 400 ms.
    if (track.isDsd && dsdMode.load() == kDsdToPcm && output.KindValue() == AudioOut::kWasapi &&
        !exclusiveDsdToPcmCarryOver) {
      output.Close();
      const int32_t settle = DsdToPcmSettleTime.load();
      int32_t wait = settle;
      if (working >= kVeryHighRate) {
        wait += settle / 2;
      } else if (working >= kHighRate) {
        wait += settle / 4;
      }
      EngineLog("Open DSD->PCM exclusive settle %dms hint=%d", wait, working);
      if (!WaitUnlessStopped(wait)) return false;
    }
  } else if (!track.isDsd) {
    if (!SettleAfterPriorDsd()) return false;
  } else if (!SettleBeforeSharedDsdToPcm(track, FromDsdOutput())) {
    return false;
  }

  if (autoProbe) {
    bool busyStop = false;
    // The remembered rate is tried alone first, which spares the device a run through the whole
    // table. Each candidate is a real open, not a format query, and a success stays open for
    // playback.
    if (cached > 0) {
      if (stopRequested.load()) return false;
      EngineLog("DSD->PCM auto actual-open probe rate=%d cached=%d deviceIdLen=%zu", cached, 1,
                autoKey.size());
      working = cached;
      if (TryOpenPcmAt(cached, true)) return RememberAutoRate();
      // Busy says nothing about whether the rate is supported, so the remembered value is kept and
      // the retries below try it again.
      busyStop = DeviceBusy();
      if (!busyStop) {
        {
          std::lock_guard<std::mutex> g(deviceRateLock);
          // The device was free and still refused, so the entry is stale. It goes before the new
          // search, which stores the winner.
          deviceRates.erase(autoKey);
        }
        for (int32_t r : kStandardPcmRates) {
          if (r == cached) continue;
          if (stopRequested.load()) return false;
          EngineLog("DSD->PCM auto reprobe rate=%d deviceIdLen=%zu", r, autoKey.size());
          working = r;
          if (TryOpenPcmAt(r, true)) return RememberAutoRate();
          // A busy device would refuse every lower rate as well; going on would end at a
          // needlessly low one. The search stops with working at this rate for the retries.
          if (DeviceBusy()) break;
        }
      }
    } else {
      for (int32_t r : kStandardPcmRates) {
        if (stopRequested.load()) return false;
        EngineLog("DSD->PCM auto actual-open probe rate=%d cached=%d deviceIdLen=%zu", r, 0,
                  autoKey.size());
        working = r;
        if (TryOpenPcmAt(r, true)) return RememberAutoRate();
        if (DeviceBusy()) break;
      }
    }
  } else if (TryOpenPcmAt(requested, false)) {
    // With automatic mode off this just records the PCM path and returns true.
    return RememberAutoRate();
  }

  const bool exclusiveNow = output.IsExclusive();
  std::string err = LastErrorCopy();
  // A probe refused for its actual rate sets no last error, so the output's own text is the second
  // source.
  if (err.empty()) err = output.LastError();
  if (output.KindValue() == AudioOut::kWasapi && (exclusiveNow || track.isDsd)) {
    const bool busy = DeviceBusy();
    const bool sharedDsd = track.isDsd && !output.IsExclusive();
    // A busy device, a rate of 384000 or more, and shared DSD get 4 tries, the rest 2. The wait is
    // the base times the try number: busy gives 250, 500, 750 and 1000 ms, a plain exclusive open
    // 100 and 200 ms.
    const int32_t retries = (busy || working >= kHighRate || sharedDsd) ? 4 : 2;
    for (int32_t n = 1; n <= retries; ++n) {
      if (stopRequested.load()) break;
      const int32_t base = busy ? 250 : (working >= kHighRate ? 200 : (sharedDsd ? 150 : 100));
      const int32_t wait = base * n;
      EngineLog("OpenPcmPath %s retry %d/%d hint=%d wait=%ums err=%s",
                output.IsExclusive() ? "exclusive" : "shared", n, retries, working,
                static_cast<unsigned>(wait), FailureText(LastErrorCopy()).c_str());
      if (!WaitUnlessStopped(wait)) return false;
      output.Close();
      // Repeats the last rate tried, with the same exactness as the search; the table is not
      // walked again.
      if (TryOpenPcmAt(working, autoProbe)) {
        EngineLog("OpenPcmPath OK after retry %d", n);
        return RememberAutoRate();
      }
    }
  }
  // Reports the error of the first round, not the one of the last retry.
  SetLastError(err.empty() ? MakeFailure("error.engine.output_open_failed") : err);
  if (DeviceBusy() || (output.KindValue() == AudioOut::kWasapi && exclusiveNow))
    outputOpenFailed.store(true);
  return false;
}

// One complete attempt: request, open, check the format, hand it to the decoder. On failure after
// a successful open it closes the output again, so true means that device and decoder agree. With
// probe set, an open at any other rate is a refusal.
bool Player::Impl::TryOpenPcmAt(int32_t rate, bool probe) {
  ResetDsdOutputMode();
  if (rate < 1) {
    output.ClearFormatHint();
  } else {
    output.SetFormatHint(rate, channelsForOpen);
  }
  output.SetSourceBits(bitsForOpen);
  // Applies to this one Open and is cleared directly after it, on success and failure alike, so an
  // ordinary open later may again settle for another rate.
  output.SetExactRateOnly(probe);
  const bool opened = output.Open();
  output.SetExactRateOnly(false);
  if (!opened) {
    SetLastError(output.LastError());
    return false;
  }
  const AudioOutputFormat f = output.Format();
  // Guards the decoder against a format it cannot convert to, with any field missing or zero.
  if (f.sampleFormat == 0 || f.sampleRate <= 0 || f.channels <= 0 || f.frameBytes <= 0) {
    EngineLog("OpenPcmPath reject non-PCM out sf=%d rate=%d ch=%d frame=%d backend=%s",
              f.sampleFormat, f.sampleRate, f.channels, f.frameBytes, output.BackendName());
    output.Close();
    SetLastError(MakeFailure("error.engine.sample_format_unsupported"));
    return false;
  }
  // Second check on the exact rate, made on the format really in use. Accepting 48000 for a
  // requested 192000 would end the search early and remember the wrong rate.
  if (probe && f.sampleRate != rate) {
    EngineLog("DSD->PCM auto probe reject requested=%d actual=%d", rate, f.sampleRate);
    output.Close();
    return false;
  }
  std::lock_guard<std::recursive_mutex> tl(trackLock);
  if (!decoder.SetOutputFormat(f)) {
    SetLastError(decoder.LastError());
    output.Close();
    return false;
  }
  return true;
}

// Final step of every successful PCM open in OpenPcmPath; it returns true so callers can return it
// directly. trackLock is released before deviceRateLock is taken, so the two are not nested here.
bool Player::Impl::RememberAutoRate() {
  {
    std::lock_guard<std::recursive_mutex> tl(trackLock);
    if (decoder.GetTrackInfo().isDsd) dsdOutputPath.store(kPathPcm);
  }
  if (!autoProbe) return true;
  // Takes the rate from the open output, not from the loop variable, so what is stored is what the
  // device runs at.
  const int32_t rate = output.Format().sampleRate;
  if (!autoKey.empty() && rate > 0) {
    std::lock_guard<std::mutex> g(deviceRateLock);
    deviceRates[autoKey] = rate;
  }
  EngineLog("DSD->PCM auto rate remembered deviceIdLen=%zu rate=%d", autoKey.size(), rate);
  return true;
}

// Last resort after DoP: shared mode, with the system's format and no rate request. It makes a
// first try and then retries, and changes dsdMode only on success.
bool Player::Impl::OpenWasapiSharedPcmPath(const TrackInfo& track) {
  // Must be read before ResetDsdOutputMode clears the flags it is computed from.
  const int32_t from = FromDsdOutput();
  const std::u16string kept = output.DeviceId();
  const std::string prev = LastErrorCopy();
  EngineLog("OpenWasapiSharedPcmPath keepDeviceIdLen=%zu isDsd=%d prevErr=%s", kept.size(),
            track.isDsd ? 1 : 0, FailureText(prev).c_str());
  output.Close();
  if (!SettleBeforeSharedDsdToPcm(track, from)) return false;
  ResetDsdOutputMode();
  channelsForOpen = track.channels < 1 ? 2 : track.channels;
  // Shared by the first try and the retries. The mode change keeps the next start from trying DoP
  // again.
  auto succeed = [&] {
    if (track.isDsd) dsdOutputPath.store(kPathPcm);
    dsdMode.store(kDsdToPcm);
    return true;
  };
  if (OpenShared(kept)) return succeed();
  std::string err = LastErrorCopy();
  if (err.empty()) err = output.LastError();
  if (output.KindValue() == AudioOut::kWasapi) {
    const bool busy = DeviceBusy();
    // Busy waits 250, 500, 750 and 1000 ms; otherwise 150, 300 and 450 ms.
    const int32_t retries = busy ? 4 : 3;
    for (int32_t i = 1; i <= retries; ++i) {
      const int32_t wait = i * (busy ? 250 : 150);
      EngineLog("OpenWasapiSharedPcmPath retry %d/%d wait=%ums err=%s", i, retries,
                static_cast<unsigned>(wait), FailureText(LastErrorCopy()).c_str());
      if (!WaitUnlessStopped(wait)) return false;
      output.Close();
      if (OpenShared(kept)) {
        EngineLog("OpenWasapiSharedPcmPath OK after retry %d", i);
        return succeed();
      }
    }
  }
  SetLastError(err.empty() ? MakeFailure("error.engine.shared_open_failed") : err);
  return false;
}

bool Player::Impl::OpenShared(const std::u16string& keptDeviceId) {
  // Only a real backend change needs the device id applied again; an output already on WASAPI
  // keeps the one it has.
  if (output.KindValue() != AudioOut::kWasapi) {
    if (!output.SetBackend(AudioOut::kWasapi)) {
      const std::string err = output.LastError();
      SetLastError(err.empty() ? MakeFailure("error.engine.shared_fallback_failed") : err);
      return false;
    }
    if (!keptDeviceId.empty()) output.SetDeviceId(keptDeviceId);
  }
  // The wish is cleared along with the mode, so a later open does not go back to exclusive.
  output.SetExclusiveWish(false);
  output.SetWasapiExclusive(false);
  output.ClearFormatHint();
  ApplyWasapiBufferRequest();
  if (!output.Open()) {
    SetLastError(output.LastError());
    return false;
  }
  std::lock_guard<std::recursive_mutex> tl(trackLock);
  // The decoder converts to whatever format shared mode gave, so the device format is adopted, not
  // checked against the track.
  if (!decoder.SetOutputFormat(output.Format())) {
    SetLastError(decoder.LastError());
    output.Close();
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Settle waits

bool Player::Impl::SettleBeforeSharedDsdToPcm(const TrackInfo& track, int32_t from) {
  if (!track.isDsd) return true;
  if (from == 0) from = priorDsdOutput;
  if (from != 1 && from != 2) return true;
  output.Close();
  int32_t wait = DsdToPcmSettleTime.load();
  // Leaving native DSD takes the longer of the two times: 300 and 500 ms give 500, not 800.
  if (from == 2) wait = std::max(wait, DsdNativeSettleTime.load());
  EngineLog("Open DSD->PCM shared settle %dms from=%d", wait, from);
  return WaitUnlessStopped(wait);
}

// The counterpart for PCM tracks, based on priorDsdOutput alone. The DSD request is cleared as
// well as the output closed, so the PCM open that follows starts without it.
bool Player::Impl::SettleAfterPriorDsd() {
  if (priorDsdOutput != 1 && priorDsdOutput != 2) return true;
  ResetDsdOutputMode();
  output.Close();
  int32_t wait = DsdToPcmSettleTime.load();
  if (priorDsdOutput == 2) wait = std::max(wait, DsdNativeSettleTime.load());
  EngineLog("OpenPcmPath prior DSD output->PCM settle %dms from=%d backend=%s", wait,
            priorDsdOutput, output.BackendName());
  return WaitUnlessStopped(wait);
}
