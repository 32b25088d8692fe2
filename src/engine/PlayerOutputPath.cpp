// Output path selection and fallbacks: native DSD, DoP on WASAPI exclusive, then PCM (exclusive or
// shared), each with its checks, retries and settle waits. Runs on the playback thread.
#include <algorithm>
#include <array>

#include "engine/EngineLog.h"
#include "engine/PlayerImpl.h"
#include "engine/SettleTimes.h"
#include "lib/text/Utf.h"
#include "output/RenderDevices.h"
#include "platform/sys/Clock.h"

namespace {

// The rates the automatic DSD-to-PCM probe tries, highest first.
constexpr std::array<int32_t, 11> kStandardPcmRates = {
    1536000, 768000, 705600, 384000, 352800, 192000, 176400, 96000, 88200, 48000, 44100};
constexpr int32_t kDsdPcmRateOnNative = 96000;
constexpr int32_t kMinDsdToPcmRate = 8000;
constexpr int32_t kMaxDsdToPcmRate = 1536000;
constexpr int32_t kHighRate = 384000;
constexpr int32_t kVeryHighRate = 768000;
constexpr int32_t kDopRetriesBusy = 2;
constexpr int32_t kDopRetries = 4;
constexpr int32_t kDopBackoffBusyMs = 250;
constexpr int32_t kDopBackoffMs = 60;

void SleepMs(int64_t ms) {
  if (ms > 0) zsys::Clock::Instance().SleepForMs(ms);
}

}  // namespace

int32_t Player::Impl::FromDsdOutput() const {
  if (dopActive) return 1;
  if (nativeDsdActive) return 2;
  const int32_t p = dsdOutputPath.load();
  return p == kPathDop ? 1 : (p == kPathNative ? 2 : 0);
}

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

std::u16string Player::Impl::EffectiveDeviceId() const {
  std::u16string id = output.DeviceId();
  return id.empty() ? GetDefaultRenderDeviceId() : id;
}

int32_t Player::Impl::RememberedDsdToPcmRate(const std::u16string& deviceId) const {
  std::lock_guard<std::mutex> g(deviceRateLock);
  const auto it = deviceRates.find(deviceId);
  return it == deviceRates.end() ? 0 : it->second;
}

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
  if (output.KindValue() == AudioOut::kDsdNative) {
    bool attempted = false;
    if (TryOpenKsDsd(track, &attempted)) return true;
    if (!attempted) return OpenPcmPath(track);
    const std::string before = LastErrorCopy();
    EngineLog("Start KS Native FAIL -> WASAPI DoP: %s", before.c_str());
    if (!FallbackKsToWasapi()) {
      SetLastError(before.empty() ? "无法回退 WASAPI" : before);
      return false;
    }
    dsdMode.store(kDsdDop);
  }

  bool attempted = false;
  if (TryOpenDop(track, &attempted)) {
    EngineLog("Start WASAPI DoP path active");
    return true;
  }
  if (!attempted) {
    EngineLog("Start WASAPI no DoP attempt -> PCM");
    return OpenPcmPath(track);
  }
  const bool busy = DeviceBusy();
  const int32_t attempts = busy ? kDopRetriesBusy : kDopRetries;
  for (int32_t n = 1; n <= attempts; ++n) {
    EngineLog("Start WASAPI DoP FAIL attempt=%d/%d: %s", n, attempts, LastErrorCopy().c_str());
    SleepMs(static_cast<int64_t>(busy ? kDopBackoffBusyMs : kDopBackoffMs) * n);
    ResetDsdOutputMode();
    output.Close();
    if (TryOpenDop(track, &attempted)) {
      EngineLog("Start WASAPI DoP OK after retry");
      return true;
    }
  }
  const std::string kept = LastErrorCopy();
  EngineLog("Start WASAPI DoP FAIL -> WASAPI shared: %s", kept.c_str());
  if (OpenWasapiSharedPcmPath(track)) return true;
  if (LastErrorCopy().empty() && !kept.empty()) SetLastError(kept);
  return false;
}

// ---------------------------------------------------------------------------------------------
// DSD paths. Native DSD and DoP arrive with the DSD output paths; until then neither applies, so
// every DSD track is converted to PCM by the decoder and takes the PCM path.

bool Player::Impl::TryOpenKsDsd(const TrackInfo& track, bool* attempted) {
  (void)track;
  if (attempted) *attempted = false;
  return false;
}

bool Player::Impl::FallbackKsToWasapi() {
  const std::u16string kept = output.DeviceId();
  EngineLog("FallbackKsToWasapi keepDeviceIdLen=%zu", kept.size());
  output.Close();
  output.SetDsdPassthrough(false);
  if (!output.SetBackend(AudioOut::kWasapi)) return false;
  if (!kept.empty()) output.SetDeviceId(kept);
  output.SetExclusiveWish(true);
  output.EnsureBackend();
  output.SetWasapiExclusive(true);
  ResetDsdOutputMode();
  return true;
}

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
  EngineLog("TryOpenDop skip: DoP output is not part of this build");
  return false;
}

// ---------------------------------------------------------------------------------------------
// PCM

bool Player::Impl::OpenPcmPath(const TrackInfo& track) {
  ApplyWasapiBufferRequest();
  const int32_t requested = DsdToPcmTargetRate(track, trackRate.load());
  channelsForOpen = track.channels < 1 ? 2 : track.channels;
  bitsForOpen = track.isDsd ? 0 : track.bitsPerSample;
  autoProbe = track.isDsd && dsdToPcmRate.load() == 0 && output.KindValue() == AudioOut::kWasapi &&
              output.IsExclusive();
  autoKey = autoProbe ? EffectiveDeviceId() : std::u16string();
  int32_t cached = 0;
  int32_t working = requested;
  if (autoProbe) {
    cached = RememberedDsdToPcmRate(autoKey);
    working = cached > 0 ? cached : kStandardPcmRates[0];
  }

  // Give the device time to leave a DSD mode before PCM opens.
  if (output.IsExclusive()) {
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
      SleepMs(wait);
    }
  } else if (!track.isDsd) {
    SettleAfterPriorDsd();
  } else {
    SettleBeforeSharedDsdToPcm(track, FromDsdOutput());
  }

  if (autoProbe) {
    bool busyStop = false;
    if (cached > 0) {
      if (stopRequested.load()) return false;
      EngineLog("DSD->PCM auto actual-open probe rate=%d cached=%d deviceIdLen=%zu", cached, 1,
                autoKey.size());
      working = cached;
      if (TryOpenPcmAt(cached, true)) return RememberAutoRate();
      busyStop = DeviceBusy();
      if (!busyStop) {
        {
          std::lock_guard<std::mutex> g(deviceRateLock);
          deviceRates.erase(autoKey);
        }
        for (int32_t r : kStandardPcmRates) {
          if (r == cached) continue;
          if (stopRequested.load()) return false;
          EngineLog("DSD->PCM auto reprobe rate=%d deviceIdLen=%zu", r, autoKey.size());
          working = r;
          if (TryOpenPcmAt(r, true)) return RememberAutoRate();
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
    return RememberAutoRate();
  }

  const bool exclusiveNow = output.IsExclusive();
  std::string err = LastErrorCopy();
  if (err.empty()) err = output.LastError();
  if (output.KindValue() == AudioOut::kWasapi && (exclusiveNow || track.isDsd)) {
    const bool busy = DeviceBusy();
    const bool sharedDsd = track.isDsd && !output.IsExclusive();
    const int32_t retries = (busy || working >= kHighRate || sharedDsd) ? 4 : 2;
    for (int32_t n = 1; n <= retries; ++n) {
      if (stopRequested.load()) break;
      const int32_t base = busy ? 250 : (working >= kHighRate ? 200 : (sharedDsd ? 150 : 100));
      const int32_t wait = base * n;
      EngineLog("OpenPcmPath %s retry %d/%d hint=%d wait=%ums err=%s",
                output.IsExclusive() ? "exclusive" : "shared", n, retries, working,
                static_cast<unsigned>(wait), LastErrorCopy().c_str());
      SleepMs(wait);
      output.Close();
      if (TryOpenPcmAt(working, autoProbe)) {
        EngineLog("OpenPcmPath OK after retry %d", n);
        return RememberAutoRate();
      }
    }
  }
  SetLastError(err.empty() ? "无法打开音频输出设备" : err);
  if (DeviceBusy() || (output.KindValue() == AudioOut::kWasapi && exclusiveNow))
    outputOpenFailed.store(true);
  return false;
}

bool Player::Impl::TryOpenPcmAt(int32_t rate, bool probe) {
  ResetDsdOutputMode();
  if (rate < 1) {
    output.ClearFormatHint();
  } else {
    output.SetFormatHint(rate, channelsForOpen);
  }
  output.SetSourceBits(bitsForOpen);
  output.SetExactRateOnly(probe);
  const bool opened = output.Open();
  output.SetExactRateOnly(false);
  if (!opened) {
    SetLastError(output.LastError());
    return false;
  }
  const AudioOutputFormat f = output.Format();
  if (f.sampleFormat == 0 || f.sampleRate <= 0 || f.channels <= 0 || f.frameBytes <= 0) {
    EngineLog("OpenPcmPath reject non-PCM out sf=%d rate=%d ch=%d frame=%d backend=%s",
              f.sampleFormat, f.sampleRate, f.channels, f.frameBytes, output.BackendName());
    output.Close();
    SetLastError("不支持的输出采样格式");
    return false;
  }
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

bool Player::Impl::RememberAutoRate() {
  {
    std::lock_guard<std::recursive_mutex> tl(trackLock);
    if (decoder.GetTrackInfo().isDsd) dsdOutputPath.store(kPathPcm);
  }
  if (!autoProbe) return true;
  const int32_t rate = output.Format().sampleRate;
  if (!autoKey.empty() && rate > 0) {
    std::lock_guard<std::mutex> g(deviceRateLock);
    deviceRates[autoKey] = rate;
  }
  EngineLog("DSD->PCM auto rate remembered deviceIdLen=%zu rate=%d", autoKey.size(), rate);
  return true;
}

bool Player::Impl::OpenWasapiSharedPcmPath(const TrackInfo& track) {
  const int32_t from = FromDsdOutput();
  const std::u16string kept = output.DeviceId();
  const std::string prev = LastErrorCopy();
  EngineLog("OpenWasapiSharedPcmPath keepDeviceIdLen=%zu isDsd=%d prevErr=%s", kept.size(),
            track.isDsd ? 1 : 0, prev.c_str());
  output.Close();
  SettleBeforeSharedDsdToPcm(track, from);
  ResetDsdOutputMode();
  channelsForOpen = track.channels < 1 ? 2 : track.channels;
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
    const int32_t retries = busy ? 4 : 3;
    for (int32_t i = 1; i <= retries; ++i) {
      const int32_t wait = i * (busy ? 250 : 150);
      EngineLog("OpenWasapiSharedPcmPath retry %d/%d wait=%ums err=%s", i, retries,
                static_cast<unsigned>(wait), LastErrorCopy().c_str());
      SleepMs(wait);
      output.Close();
      if (OpenShared(kept)) {
        EngineLog("OpenWasapiSharedPcmPath OK after retry %d", i);
        return succeed();
      }
    }
  }
  SetLastError(err.empty() ? "无法打开 WASAPI 共享输出" : err);
  return false;
}

bool Player::Impl::OpenShared(const std::u16string& keptDeviceId) {
  if (output.KindValue() != AudioOut::kWasapi) {
    if (!output.SetBackend(AudioOut::kWasapi)) {
      const std::string err = output.LastError();
      SetLastError(err.empty() ? "无法回退 WASAPI 共享" : err);
      return false;
    }
    if (!keptDeviceId.empty()) output.SetDeviceId(keptDeviceId);
  }
  output.SetExclusiveWish(false);
  output.SetWasapiExclusive(false);
  output.ClearFormatHint();
  ApplyWasapiBufferRequest();
  if (!output.Open()) {
    SetLastError(output.LastError());
    return false;
  }
  std::lock_guard<std::recursive_mutex> tl(trackLock);
  if (!decoder.SetOutputFormat(output.Format())) {
    SetLastError(decoder.LastError());
    output.Close();
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Settle waits

void Player::Impl::SettleBeforeSharedDsdToPcm(const TrackInfo& track, int32_t from) {
  if (!track.isDsd) return;
  if (from == 0) from = priorDsdOutput;
  if (from != 1 && from != 2) return;
  output.Close();
  int32_t wait = DsdToPcmSettleTime.load();
  if (from == 2) wait = std::max(wait, DsdNativeSettleTime.load());
  EngineLog("Open DSD->PCM shared settle %dms from=%d", wait, from);
  SleepMs(wait);
}

void Player::Impl::SettleAfterPriorDsd() {
  if (priorDsdOutput != 1 && priorDsdOutput != 2) return;
  ResetDsdOutputMode();
  output.Close();
  int32_t wait = DsdToPcmSettleTime.load();
  if (priorDsdOutput == 2) wait = std::max(wait, DsdNativeSettleTime.load());
  EngineLog("OpenPcmPath prior DSD output->PCM settle %dms from=%d backend=%s", wait,
            priorDsdOutput, output.BackendName());
  SleepMs(wait);
}
