// The open stream: the blocking write loop, under-run accounting, pause and resume, drain, close
// and the software volume.
#include <algorithm>
#include <cstring>

#include "foundation/DopDiagLog.h"
#include "foundation/Failure.h"
#include "output/ProAudio.h"
#include "output/WasapiAudioOutput.h"
#include "output/WasapiAudioOutputImpl.h"
#include "platform/sys/Clock.h"

using zaudio::Result;

namespace {

constexpr int kBufferWaitMs = 200;  // event wait of a write on a full buffer
// A running polled write waits until a period of the stream is free (at most this share of the
// buffer, or what is left of the data). A device that can be waited on (it wakes its waiter once a
// period is free) is waited on, so each period costs one wake and one write; after a wait, what is
// free is written once it is half a period or more. A wait on the device ends, at the latest, when
// the buffer would hold only a period, whatever the device's own wake does. Room short after a
// wait, or on a device that cannot be waited on, is waited for as the time the device needs to
// play a period, then on the device once more, then looked for every kPolledWriteSleepMs.
constexpr uint32_t kPolledWriteMaxShare = 2;
constexpr int kPolledDeviceWaits = 2;
constexpr int kPolledWriteSleepMs = 2;
constexpr int64_t kNsPerSecond = 1'000'000'000;
constexpr int64_t kNsPerMs = 1'000'000;
constexpr int kDrainEventWaitMs = 100;
constexpr int kDrainPolledSleepMs = 10;
constexpr uint32_t kDrainUnknownLimitMs = 3000;
constexpr uint32_t kDrainMinLimitMs = 500;
constexpr uint32_t kDrainBufferFactor = 3000;  // ms of limit per second of buffer
constexpr uint32_t kDrainSlackMs = 500;
constexpr uint32_t kUnderrunPaddingMs = 1;
constexpr int32_t kUnderrunLogIntervalMs = 200;
constexpr int32_t kDopVolumeLogIntervalMs = 5000;
// Gains at or above this leave samples untouched; at or below the low one they become silence.
constexpr float kUnityGain = 0.9999f;
constexpr float kSilentGain = 0.0001f;

template <typename T>
void ScaleInt(uint8_t* data, size_t samples, float g) {
  for (size_t i = 0; i < samples; ++i) {
    T v;
    std::memcpy(&v, data + i * sizeof(T), sizeof(T));
    v = static_cast<T>(static_cast<float>(v) * g);  // truncates toward zero
    std::memcpy(data + i * sizeof(T), &v, sizeof(T));
  }
}

template <typename T>
void ScaleFloat(uint8_t* data, size_t samples, T g) {
  for (size_t i = 0; i < samples; ++i) {
    T v;
    std::memcpy(&v, data + i * sizeof(T), sizeof(T));
    v *= g;
    std::memcpy(data + i * sizeof(T), &v, sizeof(T));
  }
}

// Packed 24-bit little-endian samples.
void ScaleS24(uint8_t* data, size_t samples, float g) {
  for (size_t i = 0; i < samples; ++i) {
    uint8_t* p = data + i * 3;
    int32_t v =
        static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                             static_cast<uint32_t>(p[2]) << 24) >>
        8;
    v = static_cast<int32_t>(static_cast<float>(v) * g);
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
  }
}

}  // namespace

void WasapiAudioOutput::ApplySoftwareVolume(uint8_t* data, uint32_t frames) const {
  const Impl& s = *impl_;
  float g = s.volume;
  if (!(g >= 0.0f)) g = 0.0f;
  if (g > 1.0f) g = 1.0f;
  if (g >= kUnityGain) return;
  const size_t bytes = size_t{frames} * static_cast<size_t>(s.format.frameBytes);
  if (g <= kSilentGain) {
    std::memset(data, 0, bytes);
    return;
  }
  const size_t samples = size_t{frames} * static_cast<size_t>(std::max(0, s.format.channels));
  switch (s.format.sampleFormat) {
    case kPcmS16:
      ScaleInt<int16_t>(data, samples, g);
      break;
    case kPcmS24:
      ScaleS24(data, samples, g);
      break;
    case kPcmS32:
      ScaleInt<int32_t>(data, samples, g);
      break;
    case kPcmFloat:
      ScaleFloat<float>(data, samples, g);
      break;
    case kPcmDouble:
      ScaleFloat<double>(data, samples, static_cast<double>(g));
      break;
    default:
      break;
  }
}

bool WasapiAudioOutput::Write(const void* data, int32_t bytes) {
  Impl& s = *impl_;
  if (!s.started || !s.client) return false;
  const int32_t frameBytes = s.format.frameBytes;
  if (frameBytes < 1) return false;
  if (bytes < frameBytes) return true;
  // A late wake of the writer on a busy machine empties the device's buffer: it writes at an
  // audio priority where the system allows one.
  JoinProAudio(s.proAudio, "Wasapi");
  const auto* src = static_cast<const uint8_t*>(data);
  size_t left = static_cast<size_t>(bytes);
  DopDiagLog& log = DopDiagLog::Instance();
  zsys::Clock& clock = zsys::Clock::Instance();
  bool waitedForSpace = false;  // a polled wait for the space it needs already slept its time
  int deviceWaits = 0;          // waits on the device for the space it needs
  // The padding seen before the last wait that should have freed room (on the device, or the
  // time of a period).
  uint32_t paddingBeforeWait = UINT32_MAX;
  bool deviceWaitable = true;  // false once the device said it cannot be waited on
  const bool polledRunning =
      !s.paused && !s.eventDriven && s.format.sampleRate >= 1 && s.bufferFrames != 0;
  uint32_t period = std::max<uint32_t>(1, s.bufferFrames / kPolledWriteMaxShare);
  if (s.periodFrames != 0) period = std::min(period, s.periodFrames);
  // A wait on the device ends by the time the buffer would hold only a period (from the padding
  // seen at seenNs), and within the buffer's time: a device that wakes its waiter later than its
  // room comes (a timer of its own, or interrupts at its period edges while the writes fall
  // between them) is never left to play almost empty before the write. Rounded down: an early
  // wake finds half a period free or more and writes it.
  auto roomWaitMs = [&](uint32_t paddingSeen, int64_t seenNs) {
    const int64_t bufferMs = int64_t{s.bufferFrames} * 1000 / s.format.sampleRate;
    const int64_t frames = paddingSeen > period ? int64_t{paddingSeen - period} : 0;
    const int64_t dueNs = seenNs + frames * kNsPerSecond / s.format.sampleRate;
    const int64_t ms = (dueNs - clock.NowNs()) / kNsPerMs;
    return static_cast<int>(
        std::clamp<int64_t>(ms, 0, std::clamp<int64_t>(bufferMs, 1, kBufferWaitMs)));
  };
  // The write before this one left less room than this one waits for: on a device that can be
  // waited on, the wait for a free period comes before the first look at the padding (a look
  // costs a sound server's plugin a round through its lock).
  if (polledRunning && !s.abort.load() && s.roomAfterWrite != UINT32_MAX) {
    const size_t needed = std::min<size_t>(left / static_cast<size_t>(frameBytes), period);
    if (s.roomAfterWrite < needed) {
      deviceWaitable =
          s.client->WaitForRoom(roomWaitMs(s.bufferFrames - s.roomAfterWrite, s.writeNs));
      if (deviceWaitable) deviceWaits = 1;
    }
  }
  s.roomAfterWrite = UINT32_MAX;

  for (;;) {
    if (s.abort.load()) {
      s.lastError = MakeFailure("error.output.write_aborted");
      return false;
    }
    if (s.paused && !s.prefillWhilePaused) return true;  // dropped while paused

    uint32_t padding = 0;
    Result hr = s.client->GetCurrentPadding(&padding);
    if (zaudio::Failed(hr)) {
      SetHresultError("GetCurrentPadding", hr);
      return false;
    }

    if (!s.paused && s.format.sampleRate >= 1 && s.bufferFrames != 0) {
      const auto rate = static_cast<uint32_t>(s.format.sampleRate);
      const uint32_t padMs = static_cast<uint32_t>(uint64_t{padding} * 1000 / rate);
      if (padMs <= kUnderrunPaddingMs) {
        ++s.underrunCount;
        const uint32_t bufMs = static_cast<uint32_t>(uint64_t{s.bufferFrames} * 1000 / rate);
        log.PrintfEvery("play-underrun", kUnderrunLogIntervalMs,
                        "play underrun #%u WASAPI pad=%ums/%ums frames=%u/%u rate=%d excl=%d "
                        "event=%d",
                        s.underrunCount, padMs, bufMs, padding, s.bufferFrames, s.format.sampleRate,
                        s.exclusive ? 1 : 0, s.eventDriven ? 1 : 0);
      }
    }

    // A running polled stream takes the data about a period at a time, not in whatever trickle
    // of space a short sleep freed (see kPolledWriteMaxShare); devices free their space in steps
    // that may fall a frame short of a period.
    if (!s.paused && !s.eventDriven && s.format.sampleRate >= 1 && s.bufferFrames != 0) {
      const uint32_t space = padding >= s.bufferFrames ? 0 : s.bufferFrames - padding;
      const size_t leftFrames = left / static_cast<size_t>(frameBytes);
      // The first look of a write on a device that can be waited on waits for a whole period;
      // after any wait, half of one will do.
      const bool waited = deviceWaits > 0 || waitedForSpace;
      const bool onDevice = deviceWaitable && deviceWaits < kPolledDeviceWaits &&
                            (deviceWaits == 0 || waitedForSpace);
      uint32_t want =
          deviceWaitable && !waited ? period : std::max<uint32_t>(1, period / kPolledWriteMaxShare);
      // A device that played nothing over a wait may wait to be filled up before it plays again
      // (a sound server's prebuffer after an under-run): it gets whatever room it has.
      if (padding >= paddingBeforeWait) want = 1;
      const auto enough = static_cast<uint32_t>(std::min<size_t>(leftFrames, want));
      if (space < enough) {
        paddingBeforeWait = UINT32_MAX;
        if (onDevice) {
          // As long as roomWaitMs allows: a device that hands its room back in a rhythm of its
          // own (a sound server) is waited on rather than looked at every few milliseconds.
          if (s.client->WaitForRoom(roomWaitMs(padding, clock.NowNs()))) {
            paddingBeforeWait = padding;
            ++deviceWaits;
            continue;
          }
          deviceWaitable = false;
          continue;
        }
        if (!waitedForSpace) {
          // The time the device needs to free a period, rounded up so that it has.
          paddingBeforeWait = padding;
          const int64_t rate = s.format.sampleRate;
          clock.SleepForNs((int64_t{period - space} * kNsPerSecond + rate - 1) / rate);
          waitedForSpace = true;
        } else {
          clock.SleepForMs(kPolledWriteSleepMs);
        }
        continue;
      }
    }

    if (padding >= s.bufferFrames) {
      if (s.paused && s.prefillWhilePaused) return true;  // the prefill is done
      if (s.eventDriven) {
        const zaudio::WaitStatus w = s.client->WaitForEvent(kBufferWaitMs);
        if (w == zaudio::WaitStatus::kFailed) {
          s.lastError = MakeFailure("error.output.wait_failed");
          s.failureClass = 0;
          return false;
        }
      } else {
        clock.SleepForMs(kPolledWriteSleepMs);
      }
      continue;
    }

    const uint32_t frames = static_cast<uint32_t>(
        std::min<size_t>(left / static_cast<size_t>(frameBytes), s.bufferFrames - padding));
    uint8_t* dst = nullptr;
    hr = s.client->GetBuffer(frames, &dst);
    if (zaudio::Failed(hr)) {
      SetHresultError("GetBuffer", hr);
      return false;
    }
    const size_t n = size_t{frames} * static_cast<size_t>(frameBytes);
    std::memcpy(dst, src, n);
    if (s.softwareVolume) ApplySoftwareVolume(dst, frames);
    hr = s.client->ReleaseBuffer(frames, 0);
    if (zaudio::Failed(hr)) {
      SetHresultError("ReleaseBuffer", hr);
      return false;
    }
    src += n;
    left -= n;
    if (polledRunning) {
      s.roomAfterWrite = s.bufferFrames - padding - frames;
      s.writeNs = clock.NowNs();
    }
    waitedForSpace = false;
    deviceWaits = 0;
    paddingBeforeWait = UINT32_MAX;
    if (left < static_cast<size_t>(frameBytes)) return true;
  }
}

void WasapiAudioOutput::Drain() {
  Impl& s = *impl_;
  if (!s.started || !s.client) return;
  uint32_t limitMs = kDrainUnknownLimitMs;
  if (s.format.sampleRate >= 1 && s.bufferFrames != 0) {
    const uint32_t bufferPart = static_cast<uint32_t>(
        uint64_t{s.bufferFrames} * kDrainBufferFactor / static_cast<uint32_t>(s.format.sampleRate));
    limitMs = std::max(kDrainMinLimitMs, bufferPart + kDrainSlackMs);
  }
  if (s.abort.load()) return;
  zsys::Clock& clock = zsys::Clock::Instance();
  const int64_t start = clock.NowMs();
  for (;;) {
    if (clock.NowMs() - start >= limitMs) {
      DopDiagLog::Instance().Printf("Wasapi Drain timeout maxWaitMs=%u", limitMs);
      break;
    }
    uint32_t padding = 0;
    if (zaudio::Failed(s.client->GetCurrentPadding(&padding)) || padding == 0) break;
    if (s.eventDriven)
      s.client->WaitForEvent(kDrainEventWaitMs);
    else
      clock.SleepForMs(kDrainPolledSleepMs);
    if (s.abort.load()) return;
  }
  if (!s.abort.load()) s.client->Stop();
}

bool WasapiAudioOutput::Pause() {
  Impl& s = *impl_;
  if (!s.started || s.paused) return true;
  const Result hr = s.client->Stop();
  if (zaudio::Failed(hr)) {
    SetHresultError("Pause/Stop", hr);
    return false;
  }
  s.paused = true;
  s.roomAfterWrite = UINT32_MAX;
  return true;
}

bool WasapiAudioOutput::Resume() {
  Impl& s = *impl_;
  if (!s.started || !s.paused) return true;
  // The resumed stream plays what it holds (a prefill of half the buffer) while this thread
  // fetches and converts its first block: a thread at an ordinary priority waited out that audio
  // on a busy machine before its first write raised it.
  JoinProAudio(s.proAudio, "Wasapi");
  const Result hr = s.client->Start();
  if (zaudio::Failed(hr)) {
    SetHresultError("Resume/Start", hr);
    return false;
  }
  s.paused = false;
  s.roomAfterWrite = UINT32_MAX;
  return true;
}

void WasapiAudioOutput::Close() {
  Impl& s = *impl_;
  if (s.started && s.client) s.client->Stop();
  s.proAudio.Release();
  s.sessionVolume.reset();
  s.SetClient(nullptr);
  s.started = false;
  s.paused = false;
  s.eventDriven = false;
  s.exclusive = false;
  s.softwareVolume = false;
  s.underrunCount = 0;
  s.bufferFrames = 0;
  s.periodFrames = 0;
  s.roomAfterWrite = UINT32_MAX;
  s.format = AudioOutputFormat{};
  s.bufferEvent = false;
  if (s.endpointVolumeSave.saved) {
    RestoreEndpointVolume(s.endpointVolumeSave);
    s.endpointVolumeSave = EndpointVolumeSave{};
  }
  s.device.reset();
  s.abort.store(false);
}

void WasapiAudioOutput::SetVolume(float gain) {
  Impl& s = *impl_;
  s.volume = !(gain >= 0.0f) ? 0.0f : (gain > 1.0f ? 1.0f : gain);
  if (s.dop && s.device) ForceEndpointVolume(s.device.get(), &s.endpointVolumeSave, "Wasapi.DoP");
  if (s.sessionVolume) {
    s.sessionVolume->SetMasterVolume(1.0f);
    s.sessionVolume->SetMute(false);
    if (s.dop)
      DopDiagLog::Instance().PrintfEvery(
          "wasapi-dop-vol", kDopVolumeLogIntervalMs,
          "Wasapi.ApplyVolume DoP force session=1.0 endpointFull (uiVol=%.3f)",
          static_cast<double>(s.volume));
  }
}
