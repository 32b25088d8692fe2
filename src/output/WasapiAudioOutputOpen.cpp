// Open: device choice with fallback to the default endpoint, client activation and initialisation
// with their retries, the exclusive format search (PCM and DoP) and the start of the stream.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "foundation/DopDiagLog.h"
#include "foundation/Failure.h"
#include "lib/text/Utf.h"
#include "output/EndpointVolumeSave.h"
#include "output/RenderDevices.h"
#include "output/WasapiAudioOutput.h"
#include "output/WasapiAudioOutputImpl.h"
#include "platform/sys/Clock.h"

using zaudio::Result;
using zaudio::ShareMode;
using zaudio::WaveFormat;

namespace {

// Retry waits in milliseconds.
constexpr std::array<unsigned, 2> kActivateInvalidatedWaitsMs = {80, 160};
// Adds up to 7.9 s of waiting before a busy device is given up.
constexpr std::array<unsigned, 8> kActivateBusyWaitsMs = {150, 250,  400,  600,
                                                          900, 1300, 1800, 2500};
// Adds up to 3.7 s, without the waits ActivateClient may add in each round.
constexpr std::array<unsigned, 6> kSharedBusyWaitsMs = {80, 160, 320, 640, 1000, 1500};
// Adds up to 7.9 s, again without the waits inside ActivateClient.
constexpr std::array<unsigned, 8> kExclusiveBusyWaitsMs = {150, 250,  400,  600,
                                                           900, 1300, 1800, 2500};

// Durations in 100-ns units.
constexpr int64_t kHundredNsPerMs = 10000;
constexpr int64_t kHundredNsPerSecond = 10'000'000;
constexpr int64_t kDefaultBufferDuration = 400000;  // 40 ms
constexpr int64_t kFallbackDevicePeriod = 100000;   // 10 ms

// Exclusive candidate rates after the preferred and the mix rate.
constexpr std::array<int32_t, 11> kExclusiveCandidateRates = {
    48000, 44100, 96000, 192000, 88200, 176400, 352800, 384000, 705600, 768000, 1536000};
// A preferred and a mix rate that are both missing from the list above fill two places, so the
// last entry, 1536000, is then left out.
constexpr size_t kMaxCandidateRates = 12;

// Speaker position bits: front centre for mono; front left and front right for stereo.
constexpr uint32_t kMaskMono = 0x4;
constexpr uint32_t kMaskStereo = 0x3;

// Names that pick a DoP endpoint when no device is set (lower case).
constexpr std::array<const char16_t*, 2> kDopDeviceNameHints = {u"topping", u"dx3"};

constexpr size_t kDopFailureBytes = 320;

// DoP idle silence.
constexpr uint8_t kDsdIdleByte = 0x69;
// A DoP DAC recognises the stream by these two markers taking turns from frame to frame, so the
// silence has to carry them as well.
constexpr uint8_t kDopMarkerLow = 0x05;
constexpr uint8_t kDopMarkerHigh = 0xFA;

// Both states can pass by themselves, for instance when another program lets go of the device, so
// the callers wait and try again.
bool IsBusyOrGone(Result r) { return r == Result::kDeviceInUse || r == Result::kDeviceInvalidated; }

void SleepMs(unsigned ms) { zsys::Clock::Instance().SleepForMs(ms); }

// Changes A to Z and leaves other characters alone, which is enough for the ASCII name hints it is
// compared with.
std::u16string AsciiLower(std::u16string s) {
  for (char16_t& c : s)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return s;
}

// P x ceil(max(d, P) / P).
int64_t AlignToPeriod(int64_t d, int64_t p) {
  // Gives whole periods and never less than one: d = 400000 with p = 101587 gives 4 periods,
  // 406348, and d = 50000 with p = 100000 gives 100000. p must be at least 1, which
  // InitializeExclusive sees to.
  const int64_t m = std::max(d, p);
  return p * ((m + p - 1) / p);
}

// frames x 10^7 / rate + 0.5, rounded down.
int64_t FramesToDuration(uint32_t frames, uint32_t rate) {
  // Rounds to the nearest unit: 480 frames at 44100 Hz are 108843.54, so 108844. The rate must not
  // be 0; the callers check it.
  return static_cast<int64_t>(static_cast<double>(frames) * kHundredNsPerSecond / rate + 0.5);
}

}  // namespace

bool WasapiAudioOutput::ActivateClient() {
  Impl& s = *impl_;
  // The old client goes first, since a stream that still holds the device could make the new
  // activation report busy. After a failure the Impl therefore has no client.
  s.SetClient(nullptr);
  DopDiagLog& log = DopDiagLog::Instance();
  std::unique_ptr<zaudio::AudioClient> client;
  auto activate = [&]() -> Result {
    client.reset();
    // A missing device becomes an error that neither retry loop reacts to, so it fails at once.
    return s.device ? s.device->Activate(&client) : Result::kPointer;
  };
  Result hr = activate();
  // Waits 240 ms at most. The loop ends early on success or on a different error, and a device
  // that has become busy goes on to the next loop.
  if (hr == Result::kDeviceInvalidated) {
    for (unsigned wait : kActivateInvalidatedWaitsMs) {
      log.Printf("Wasapi Activate invalidated hr=0x%08X wait=%ums", zaudio::Code(hr), wait);
      SleepMs(wait);
      hr = activate();
      if (zaudio::Succeeded(hr)) {
        log.Printf("Wasapi Activate OK after invalidated wait");
        break;
      }
      if (hr != Result::kDeviceInvalidated) break;
    }
  }
  if (hr == Result::kDeviceInUse) {
    for (unsigned wait : kActivateBusyWaitsMs) {
      log.Printf("Wasapi Activate busy hr=0x%08X wait=%ums", zaudio::Code(hr), wait);
      SleepMs(wait);
      hr = activate();
      if (zaudio::Succeeded(hr)) {
        log.Printf("Wasapi Activate OK after busy wait");
        break;
      }
      // Here "gone" keeps the loop going too, as a device may switch between both states while
      // another program releases it.
      if (!IsBusyOrGone(hr)) break;
    }
  }
  // A success code without a client counts as a failure, so callers may use s.client after a true
  // result.
  if (zaudio::Failed(hr) || !client) {
    SetHresultError("Activate(IAudioClient)", zaudio::Failed(hr) ? hr : Result::kPointer);
    return false;
  }
  s.SetClient(std::move(client));
  return true;
}

// Runs the steps in a fixed order and leaves through FailOpen when one fails, so no half-open
// stream stays behind. ParseFormat has to come before the prefill, which needs the frame size, and
// the initialisation before the buffer size and the services are asked for.
bool WasapiAudioOutput::Open() {
  Impl& s = *impl_;
  DopDiagLog& log = DopDiagLog::Instance();
  // A previous run that ended with a forced endpoint volume gets it back first.
  static std::once_flag restoreOnce;
  // Happens once per process, and before step 14 can force a volume of its own.
  std::call_once(restoreOnce, [] { RestorePendingEndpointVolumes(false); });

  // 1. Start from closed.
  Close();
  s.lastError.clear();
  s.failureClass = 0;
  // Close keeps a pending notice, so one from an earlier open is dropped here.
  s.rateNotice.Clear();

  zaudio::DeviceEnumerator& en = zaudio::DeviceEnumerator::Instance();

  // 4. The preferred device; a DoP stream without one looks for a known DoP DAC by name.
  std::u16string preferred = s.deviceId;
  // The hit goes into the local `preferred` alone. deviceId stays empty, so the next open searches
  // again, and a failed activation can still fall back to the default endpoint.
  if (s.dop && preferred.empty()) {
    for (const auto& ep : en.EnumerateActiveRenderEndpoints()) {
      const std::u16string name = AsciiLower(ep->FriendlyName());
      const std::u16string id = ep->Id();
      bool hit = false;
      for (const char16_t* hint : kDopDeviceNameHints)
        if (name.find(hint) != std::u16string::npos) hit = true;
      // The first endpoint with a matching name and a usable id wins.
      if (hit && !id.empty()) {
        preferred = id;
        break;
      }
    }
  }

  // 5. The endpoint.
  if (!preferred.empty()) {
    std::shared_ptr<zaudio::Endpoint> ep;
    const Result hr = en.GetDevice(preferred, &ep);
    if (zaudio::Succeeded(hr) && ep) {
      log.Printf("Wasapi preferred device state=0x%X (ACTIVE=1 NOTPRESENT=4)", ep->State());
      s.device = std::move(ep);
    } else {
      const Result getHr = zaudio::Failed(hr) ? hr : Result::kPointer;
      log.Printf("Wasapi preferred GetDevice fail hr=0x%08X, fallback default",
                 zaudio::Code(getHr));
      // Forgetting the id makes DeviceId report the default endpoint, and later opens go there
      // directly.
      s.deviceId.clear();
      preferred.clear();
      if (zaudio::Failed(en.GetDefaultEndpoint(&s.device)) || !s.device) {
        s.device.reset();
        // Called for the failure class; the next line replaces its text with one that covers both
        // devices.
        SetHresultError("GetDefaultAudioEndpoint", getHr);
        s.lastError = MakeFailure("error.output.device_and_default_unavailable");
        return FailOpen();
      }
      // The stream now runs on the default endpoint, as if no device had been asked for.
    }
  } else {
    const Result hr = en.GetDefaultEndpoint(&s.device);
    if (zaudio::Failed(hr) || !s.device) {
      s.device.reset();
      SetHresultError("GetDefaultAudioEndpoint", zaudio::Failed(hr) ? hr : Result::kNotFound);
      return FailOpen();
    }
  }

  // 6. Device name.
  s.deviceName = EndpointShownName(*s.device);

  // 7. Activation, with a fallback to the default endpoint for a preferred device.
  if (!ActivateClient()) {
    // Without a preferred device the default endpoint has just failed, so nothing is left to fall
    // back to.
    if (preferred.empty()) return FailOpen();
    log.Printf("Wasapi Activate failed on preferred, fallback default fault=%d err=%s",
               s.failureClass, FailureText(s.lastError).c_str());
    // When there is no default endpoint either, the caller gets the preferred device's own failure
    // back.
    const std::string savedError = s.lastError;
    const int32_t savedClass = s.failureClass;
    s.SetClient(nullptr);
    s.device.reset();
    if (zaudio::Failed(en.GetDefaultEndpoint(&s.device)) || !s.device) {
      s.device.reset();
      s.lastError =
          savedError.empty() ? MakeFailure("error.output.device_unavailable") : savedError;
      s.failureClass = savedClass;
      return FailOpen();
    }
    s.deviceId.clear();
    s.lastError.clear();
    s.failureClass = 0;
    s.deviceName = EndpointShownName(*s.device);
    if (!ActivateClient()) return FailOpen();
  }

  // 8. Mix format.
  WaveFormat mix;
  Result hr = s.client->GetMixFormat(&mix);
  if (zaudio::Failed(hr)) {
    SetHresultError("GetMixFormat", hr);
    return FailOpen();
  }

  if (s.exclusiveWanted) {
    // 9. Exclusive.
    WaveFormat chosen;
    if (!ChooseExclusiveFormat(mix, &chosen)) {
      if (s.lastError.empty()) s.lastError = MakeFailure("error.output.no_exclusive_format");
      return FailOpen();
    }
    // A hint of 44100 with a chosen 48000 leaves a notice. It is set before initialisation and
    // survives a failing open, because Close keeps it. With a strict rate the search tries the
    // hint alone, so the rates agree.
    if (!s.dop && !s.quietRateNotice && s.preferredRate > 0 &&
        static_cast<uint32_t>(s.preferredRate) != chosen.sampleRate) {
      const std::string desc =
          WasapiPrintf(96, "%u Hz / %u-bit%s / %u ch", chosen.sampleRate,
                       static_cast<unsigned>(chosen.EffectiveBits()),
                       chosen.IsFloat() ? " float" : "", static_cast<unsigned>(chosen.channels));
      s.rateNotice.Set(MakeFailure("error.output.exclusive_rate_resampled",
                                   {std::to_string(s.preferredRate), desc}));
    }
    if (!ParseFormat(chosen)) return FailOpen();
    // The DoP markers are fixed bit patterns in integer samples; a float stream would not carry
    // them unchanged.
    if (s.dop && (s.format.sampleFormat == kPcmFloat || s.format.sampleFormat == kPcmDouble)) {
      s.lastError =
          "DoP negotiated a float format (need 24/32-bit integer PCM); use ASIO DoP/Native.";
      log.Printf("Wasapi.Open DoP REJECT float format rate=%d frameSize=%d", s.format.sampleRate,
                 s.format.frameBytes);
      return FailOpen();
    }
    if (!InitializeExclusive(chosen)) return FailOpen();
  } else {
    // 10. Shared: always the mix format.
    if (!ParseFormat(mix)) return FailOpen();
    if (!InitializeShared(mix)) return FailOpen();
  }

  // 11. The user's volume reaches PCM only through the software volume.
  s.softwareVolume = !s.dop;

  // 12. Buffer event.
  if (s.eventDriven) {
    // An event-driven stream needs its event set after Initialize and before Start.
    hr = s.client->SetEventHandle();
    if (zaudio::Failed(hr)) {
      SetHresultError("SetEventHandle", hr);
      return FailOpen();
    }
    s.bufferEvent = true;
  }

  // 13. Buffer size and services.
  hr = s.client->GetBufferSize(&s.bufferFrames);
  if (zaudio::Failed(hr)) {
    SetHresultError("GetBufferSize", hr);
    return FailOpen();
  }
  s.periodFrames = s.client->StreamPeriodFrames();
  s.sessionVolume = s.client->GetSessionVolume();
  // Full session volume without mute keeps the session from scaling the samples on top of the
  // software volume. The step is skipped when the client offers no such service.
  if (s.sessionVolume) {
    s.sessionVolume->SetMasterVolume(1.0f);
    s.sessionVolume->SetMute(false);
  }

  // 14. DoP must reach the DAC unscaled.
  if (s.dop) ForceEndpointVolume(s.device.get(), &s.endpointVolumeSave, "Wasapi.DoP");

  // 15. Silence prefill and start.
  PrefillSilence();
  // Starts after the prefill so that the device has something to play until the first Write. The
  // prefill's result is not checked: a stream that could not be prefilled still starts.
  hr = s.client->Start();
  if (zaudio::Failed(hr)) {
    SetHresultError("Start", hr);
    return FailOpen();
  }

  // 16. Running.
  s.started = true;
  s.paused = false;
  s.abort.store(false);
  s.failureClass = 0;
  if (s.dop) {
    log.Printf(
        "Wasapi.Open DoP OK device=%s rate=%d ch=%d frameSize=%d bitsFmt=%s excl=%d bufFrames=%u "
        "softVol=%d hintWas=%d",
        WideToUtf8(s.deviceName).c_str(), s.format.sampleRate, s.format.channels,
        s.format.frameBytes, PcmSampleFormatName(s.format.sampleFormat), s.exclusive ? 1 : 0,
        s.bufferFrames, s.softwareVolume ? 1 : 0, s.preferredRate);
  }
  return true;
}

bool WasapiAudioOutput::TryExclusiveFormat(const WaveFormat& format, WaveFormat* out) {
  Impl& s = *impl_;
  // Compared with kOk and not through Succeeded, so another success code, such as "a similar
  // format would do", is no yes.
  if (s.client->IsFormatSupported(ShareMode::kExclusive, format) == Result::kOk) {
    *out = format;
    return true;
  }
  if (!s.dop || !s.device) return false;
  // DoP: some devices deny the probe but take the stream; a short test stream decides.
  std::unique_ptr<zaudio::AudioClient> test;
  // The trial uses a client of its own, which leaves s.client fresh for InitializeExclusive.
  if (zaudio::Failed(s.device->Activate(&test)) || !test) return false;
  int64_t period = 0;
  int64_t minimum = 0;
  test->GetDevicePeriod(&period, &minimum);
  // The result of GetDevicePeriod is not looked at: values still at 0 are replaced by 10 ms and by
  // the period.
  if (period < 1) period = kFallbackDevicePeriod;
  if (minimum < 1) minimum = period;
  Result hr = test->Initialize(ShareMode::kExclusive, false, period, 0, format);
  // Released before the next activation, because a test stream in exclusive mode would keep the
  // device busy.
  test.reset();
  if (zaudio::Failed(hr) && hr != Result::kBufferSizeNotAligned) {
    if (zaudio::Failed(s.device->Activate(&test)) || !test) return false;
    hr = test->Initialize(ShareMode::kExclusive, true, minimum, minimum, format);
    test.reset();
  }
  // "Not aligned" is a complaint about the buffer length and not about the format, so the format
  // counts as accepted. InitializeExclusive later repeats with the length the device reports.
  if (zaudio::Succeeded(hr) || hr == Result::kBufferSizeNotAligned) {
    *out = format;
    return true;
  }
  return false;
}

// Probes from the likeliest layout to the plainest and stops at the first hit: the device's own
// format, then three extensible layouts for each mask, then plain PCM. A DoP sample needs 24 bits,
// 16 of DSD data and 8 of marker, so 16-bit layouts are missing. `out` is written on a hit alone.
bool WasapiAudioOutput::TryDop24(int32_t rate, int32_t channels, WaveFormat* out) {
  Impl& s = *impl_;
  DopDiagLog& log = DopDiagLog::Instance();
  const auto r = static_cast<uint32_t>(rate);
  const auto ch = static_cast<uint16_t>(channels);

  WaveFormat device;
  if (s.device && s.device->ReadDeviceFormat(&device) && !device.IsFloat() &&
      device.bitsPerSample > 23) {
    // The rate and the byte rate that follows from it change; the rest stays as the device
    // describes it.
    device.sampleRate = r;
    device.UpdateByteRate();
    if (TryExclusiveFormat(device, out)) {
      log.Printf("tryDop24 hit deviceFmt bits=%u @%d", device.bitsPerSample, rate);
      return true;
    }
  }
  // Mask 0 names no speaker positions and serves devices that refuse the first mask.
  const uint32_t masks[] = {channels == 1 ? kMaskMono : kMaskStereo, 0};
  for (uint32_t mask : masks) {
    if (TryExclusiveFormat(WaveFormat::Extensible(r, ch, 32, 24, false, mask), out)) {
      log.Printf("tryDop24 hit 32in32 valid24 mask=0x%X", mask);
      return true;
    }
    if (TryExclusiveFormat(WaveFormat::Extensible(r, ch, 32, 32, false, mask), out)) {
      log.Printf("tryDop24 hit 32in32 valid32 mask=0x%X", mask);
      return true;
    }
    if (TryExclusiveFormat(WaveFormat::Extensible(r, ch, 24, 24, false, mask), out)) {
      log.Printf("tryDop24 hit packed24 mask=0x%X", mask);
      return true;
    }
  }
  if (TryExclusiveFormat(WaveFormat::Pcm(r, ch, 24), out)) {
    log.Printf("tryDop24 hit WAVE_FORMAT_PCM 24");
    return true;
  }
  if (TryExclusiveFormat(WaveFormat::Pcm(r, ch, 32), out)) {
    log.Printf("tryDop24 hit WAVE_FORMAT_PCM 32");
    return true;
  }
  return false;
}

bool WasapiAudioOutput::ChooseExclusiveFormat(const WaveFormat& mix, WaveFormat* out) {
  Impl& s = *impl_;
  if (s.dop) {
    // A DoP rate follows from the DSD stream and cannot be replaced by a near one, so there is
    // nothing to search without it.
    if (s.preferredRate <= 0) {
      s.lastError = "DoP missing sample rate";
      return false;
    }
    const int32_t channels = s.preferredChannels < 1 ? 2 : s.preferredChannels;
    if (TryDop24(s.preferredRate, channels, out)) return true;
    s.lastError =
        WasapiPrintf(kDopFailureBytes,
                     "device does not support exclusive PCM for DoP (%d Hz / %d ch, need "
                     "24/32-bit). Pick the DAC in Output, allow exclusive mode in Windows "
                     "sound settings, and close Foobar/ASIO apps using the device.",
                     s.preferredRate, channels);
    return false;
  }
  // Without a rate hint the device's own mix format is the best guess and skips the search when
  // exclusive mode takes it.
  if (s.preferredRate <= 0) {
    if (s.client->IsFormatSupported(ShareMode::kExclusive, mix) == Result::kOk) {
      *out = mix;
      return true;
    }
  }

  std::vector<int32_t> rates;
  // Keeps the order of insertion and drops duplicates. A hint of 44100 and a mix rate of 48000
  // give 44100, 48000, 96000, 192000 and so on.
  auto addRate = [&](int32_t r) {
    if (r > 0 && rates.size() < kMaxCandidateRates &&
        std::find(rates.begin(), rates.end(), r) == rates.end())
      rates.push_back(r);
  };
  addRate(s.preferredRate);
  // With a strict rate and no hint the list stays empty, so the search ends in the failure below.
  if (!s.strictRate) {
    addRate(static_cast<int32_t>(mix.sampleRate));
    for (int32_t r : kExclusiveCandidateRates) addRate(r);
  }
  std::vector<int32_t> channels;
  auto addChannels = [&](int32_t c) {
    if (c > 0 && std::find(channels.begin(), channels.end(), c) == channels.end())
      channels.push_back(c);
  };
  addChannels(s.preferredChannels);
  addChannels(2);
  addChannels(1);

  // The rate is the outer loop and so outranks the channel count: mono at the preferred rate is
  // taken before stereo at the next one.
  for (int32_t rate : rates) {
    for (int32_t ch : channels) {
      const auto r = static_cast<uint32_t>(rate);
      const auto c = static_cast<uint16_t>(ch);
      const uint32_t mask = ch == 1 ? kMaskMono : kMaskStereo;
      // The order decides between formats with enough bits. A 16-bit source gets 24 valid bits in
      // 32 where the device takes them, and 16-bit samples otherwise.
      const WaveFormat probes[] = {
          WaveFormat::Extensible(r, c, 32, 24, false, mask),
          WaveFormat::Extensible(r, c, 16, 16, false, mask),
          WaveFormat::Extensible(r, c, 24, 24, false, mask),
          WaveFormat::Extensible(r, c, 32, 32, false, mask),
          WaveFormat::Extensible(r, c, 32, 32, true, mask),
          WaveFormat::Pcm(r, c, 16),
          WaveFormat::Pcm(r, c, 24),
      };
      // A format with fewer valid bits than the source counts only when none at this rate and
      // channel count holds them (a 24-bit track on a DAC with 16 and packed 24 bits); then the
      // one closest to the source.
      const WaveFormat* widest = nullptr;
      for (const WaveFormat& f : probes) {
        if (s.client->IsFormatSupported(ShareMode::kExclusive, f) != Result::kOk) continue;
        if (f.EffectiveBits() >= s.sourceBits) {
          *out = f;
          return true;
        }
        // For a 32-bit source on a device with 16 and packed 24 bits, 16 is noted first and 24
        // then replaces it. The strict comparison keeps the earlier probe on a tie.
        if (!widest || f.EffectiveBits() > widest->EffectiveBits()) widest = &f;
      }
      // Settles for fewer bits here before another channel count or rate is tried, so the
      // preferred rate outranks the bit depth.
      if (widest) {
        *out = *widest;
        return true;
      }
    }
  }
  s.lastError = MakeFailure("error.output.no_exclusive_format_detail");
  return false;
}

bool WasapiAudioOutput::InitializeShared(const WaveFormat& format) {
  Impl& s = *impl_;
  DopDiagLog& log = DopDiagLog::Instance();
  // 100 ms become 1,000,000 units; 0 means the default of 400,000.
  const int64_t d = s.bufferMs > 0 ? int64_t{s.bufferMs} * kHundredNsPerMs : kDefaultBufferDuration;
  // Tells a failed activation from a failed Initialize, since a different buffer length can help
  // with the second alone.
  bool activationFailed = false;
  auto attempt = [&](bool event, int64_t duration) -> Result {
    activationFailed = false;
    if (!ActivateClient()) {
      activationFailed = true;
      return Result::kFail;
    }
    return s.client->Initialize(ShareMode::kShared, event, duration, 0, format);
  };
  auto round = [&]() -> Result {
    Result r = attempt(false, d);
    // The second try is worth making when the caller asked for another length than the 40 ms it
    // uses.
    if (zaudio::Failed(r) && !activationFailed && d != kDefaultBufferDuration)
      r = attempt(false, kDefaultBufferDuration);
    return r;
  };

  Result hr = round();
  if (zaudio::Succeeded(hr)) {
    s.eventDriven = false;
    s.exclusive = false;
    return true;
  }
  if (IsBusyOrGone(hr)) {
    for (unsigned wait : kSharedBusyWaitsMs) {
      log.Printf("Wasapi shared busy hr=0x%08X wait=%ums", zaudio::Code(hr), wait);
      SleepMs(wait);
      hr = round();
      if (zaudio::Succeeded(hr)) {
        log.Printf("Wasapi shared Initialize OK after busy wait");
        s.eventDriven = false;
        s.exclusive = false;
        return true;
      }
      if (!IsBusyOrGone(hr)) break;
    }
  }
  // Last resort: event-driven with duration 0, which leaves the buffer length to the audio engine.
  // It is also reached after an error that is not worth waiting for.
  hr = attempt(true, 0);
  if (zaudio::Succeeded(hr)) {
    s.eventDriven = true;
    s.exclusive = false;
    return true;
  }
  SetHresultError("Initialize(shared)", activationFailed ? Result::kFail : hr);
  return false;
}

bool WasapiAudioOutput::InitializeExclusive(const WaveFormat& format) {
  Impl& s = *impl_;
  DopDiagLog& log = DopDiagLog::Instance();
  int64_t p = 0;
  int64_t pmin = 0;
  // Both periods end up at 1 or more, which AlignToPeriod needs as its divisor.
  if (zaudio::Failed(s.client->GetDevicePeriod(&p, &pmin)) || p < 1) p = kFallbackDevicePeriod;
  if (pmin < 1) pmin = p;
  const int64_t d = s.bufferMs > 0 ? int64_t{s.bufferMs} * kHundredNsPerMs : kDefaultBufferDuration;
  // An exclusive buffer is asked for in whole periods: 40 ms with a 3 ms period become 14 periods,
  // 42 ms.
  const int64_t d1 = AlignToPeriod(d, p);
  auto init = [&](bool event, int64_t duration, int64_t periodicity) {
    return s.client->Initialize(ShareMode::kExclusive, event, duration, periodicity, format);
  };
  auto done = [&](bool event) {
    s.eventDriven = event;
    s.exclusive = true;
    return true;
  };

  // 1. Polled with the aligned duration.
  Result hr = init(false, d1, 0);
  if (zaudio::Succeeded(hr)) return done(false);
  // 2. Busy or gone: bounded retries.
  if (IsBusyOrGone(hr)) {
    for (unsigned wait : kExclusiveBusyWaitsMs) {
      log.Printf("Wasapi exclusive busy hr=0x%08X wait=%ums", zaudio::Code(hr), wait);
      SleepMs(wait);
      // Attempts after the first run on a newly activated client. When activation fails,
      // ActivateClient has already recorded the error, so returning false is enough.
      if (!ActivateClient()) return false;
      hr = init(false, d1, 0);
      if (zaudio::Succeeded(hr)) {
        log.Printf("Wasapi exclusive Initialize OK after busy wait");
        return done(false);
      }
      if (!IsBusyOrGone(hr)) break;
    }
  }
  // 3. Not aligned: the size the device reported.
  if (hr == Result::kBufferSizeNotAligned) {
    uint32_t frames = 0;
    // After a "not aligned" result the client reports the next fitting size. It must be read now,
    // because ActivateClient replaces this client.
    s.client->GetBufferSize(&frames);
    if (!ActivateClient()) return false;
    // 1792 frames at 44100 Hz become 406349 units. Without a size or a rate the aligned duration
    // is tried again.
    const int64_t duration =
        (frames && format.sampleRate) ? FramesToDuration(frames, format.sampleRate) : d1;
    hr = init(false, duration, 0);
    if (zaudio::Succeeded(hr)) return done(false);
  }
  // 4. A set buffer length: the default one.
  if (s.bufferMs > 0) {
    // With no length set, the first attempt already used the default, so this step would repeat
    // it.
    if (!ActivateClient()) return false;
    hr = init(false, AlignToPeriod(kDefaultBufferDuration, p), 0);
    if (zaudio::Succeeded(hr)) return done(false);
  }
  // 5. Event-driven at the minimum period.
  if (!ActivateClient()) return false;
  // Event-driven exclusive streams need equal buffer length and period, hence the same value
  // twice, here and in the repeat below.
  hr = init(true, pmin, pmin);
  if (hr == Result::kBufferSizeNotAligned) {
    uint32_t frames = 0;
    s.client->GetBufferSize(&frames);
    if (!ActivateClient()) return false;
    const int64_t duration =
        (frames && format.sampleRate) ? FramesToDuration(frames, format.sampleRate) : pmin;
    hr = init(true, duration, duration);
  }
  if (zaudio::Succeeded(hr)) return done(true);
  // Reports the result of the last attempt, not of those before it.
  SetHresultError("Initialize(exclusive)", hr);
  return false;
}

bool WasapiAudioOutput::PrefillSilence() {
  Impl& s = *impl_;
  if (!s.client || s.bufferFrames == 0 || s.format.frameBytes < 1) return false;
  // Half the buffer gives the device time until the first Write and leaves the other half free for
  // it: 1920 frames give 960. A one-frame buffer would round down to 0, so at least 1 is asked
  // for.
  const uint32_t target = std::max<uint32_t>(1, s.bufferFrames / 2);
  uint32_t padding = 0;
  if (zaudio::Failed(s.client->GetCurrentPadding(&padding))) return false;
  // Enough is queued already, so nothing is added.
  if (padding >= target) return true;
  const uint32_t frames = target - padding;
  uint8_t* data = nullptr;
  if (zaudio::Failed(s.client->GetBuffer(frames, &data)) || !data) return false;
  // For PCM the silent flag is enough and the bytes need no writing. DoP goes on below, because
  // plain silence would carry no markers and the DAC would stop reading the stream as DSD.
  if (!s.dop) return zaudio::Succeeded(s.client->ReleaseBuffer(frames, zaudio::kBufferFlagSilent));

  const int32_t channels = std::max(1, s.format.channels);
  const int32_t sampleBytes = s.format.frameBytes / channels;
  bool low = true;  // the first prefilled frame carries 0x05
  for (uint32_t i = 0; i < frames; ++i) {
    const uint8_t marker = low ? kDopMarkerLow : kDopMarkerHigh;
    uint8_t* frame = data + size_t{i} * static_cast<size_t>(s.format.frameBytes);
    for (int32_t c = 0; c < channels; ++c) {
      uint8_t* sample = frame + c * sampleBytes;
      if (sampleBytes == 4) {
        // Samples are little-endian, so the marker comes last to land in the top byte, with two
        // idle bytes below it. In a 32-bit sample the lowest byte is padding and stays 0.
        const uint8_t idle[4] = {0x00, kDsdIdleByte, kDsdIdleByte, marker};
        std::memcpy(sample, idle, 4);
      } else if (sampleBytes == 3) {
        const uint8_t idle[3] = {kDsdIdleByte, kDsdIdleByte, marker};
        std::memcpy(sample, idle, 3);
      }
    }
    // A frame with the low marker must be followed by a high one, so `low` is also the answer for
    // the next frame. Three frames go 05, FA, 05 and leave true; 960 end on FA and leave false.
    // Write can then go on without breaking the alternation.
    s.nextDopMarkerHigh = low;
    low = !low;
  }
  // Flag 0, since the silent flag would make the device ignore the bytes just written.
  return zaudio::Succeeded(s.client->ReleaseBuffer(frames, 0));
}
