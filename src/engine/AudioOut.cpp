/*
 * Keeps one audio output behind a lasting set of settings and turns open, write, pause and close
 * requests into calls on it. Settings land in fields first, and EnsureBackend creates the output
 * on demand and pushes them into it, so they can be made before an output exists. Open starts
 * either WASAPI or native DSD, and moves to exclusive WASAPI when the native kind is asked for
 * PCM. Write packs samples when the device needs it and reopens a failed native DSD stream within
 * a small budget. Calls such as Open, Write and Pause end in NoteRunState, which publishes the run
 * state to other threads.
 */
#include "engine/AudioOut.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "engine/AudioOutNative.h"
#include "engine/EngineLog.h"
#include "foundation/Failure.h"
#include "lib/text/Utf.h"
#include "output/RenderDevices.h"
#include "output/WasapiAudioOutput.h"
#include "platform/sys/Clock.h"

namespace {

// Reopen attempts granted by one successful native DSD open. A recovered write does not refill
// them, so the two attempts are shared by all writes until the next Open.
constexpr int32_t kNativeRecoveryBudget = 2;
constexpr int64_t kFirstRecoveryWaitMs = 120;
constexpr int64_t kLaterRecoveryWaitMs = 250;
constexpr int64_t kRecoveryPollMs = 20;  // a stop or a pause ends the wait within one step
constexpr int32_t kDefaultBufferMs = 40;
constexpr int32_t kDefaultHintChannels = 2;

std::mutex g_factoryMutex;  // guards g_factory
AudioOut::Factory g_factory;

// Copies the factory under the lock and calls it after the lock is released, so a factory that
// itself calls SetFactory cannot deadlock. A null result from an installed factory is final: the
// built-in kinds are not tried after it.
std::unique_ptr<IAudioOutput> CreateOutput(int32_t kind) {
  AudioOut::Factory f;
  {
    std::lock_guard<std::mutex> g(g_factoryMutex);
    f = g_factory;
  }
  if (f) return f(kind);
  switch (kind) {
    case AudioOut::kWasapi:
      return std::make_unique<WasapiAudioOutput>();
    case AudioOut::kDsdNative:
      return AudioOutNative::Create();
    default:
      return nullptr;
  }
}

const AudioOutputFormat& ZeroFormat() {
  static const AudioOutputFormat kZero;
  return kZero;
}

constexpr uint32_t kS32Bytes = 4;
constexpr uint32_t kS24Bytes = 3;

// Packs 24-bit samples held in the top of 32-bit containers into three bytes each, rounding the
// low byte to nearest (a 24-bit source has none, so it stays bit-exact).
void PackS32ToS24(const uint8_t* src, uint32_t samples, uint8_t* dst) {
  for (uint32_t i = 0; i < samples; ++i) {
    int32_t v;
    std::memcpy(&v, src + size_t{i} * kS32Bytes, kS32Bytes);
    // The sum is 64-bit because adding 128 near the top of the range would overflow int32_t.
    // 0x12345680 becomes 0x123457, while 0x7FFFFFFF would round up to 0x800000, which reads as
    // negative in 24 bits, so it is held at 0x7FFFFF. The negative end needs no clamp, since
    // rounding only moves it towards zero.
    const int64_t rounded = std::min<int64_t>((int64_t{v} + 128) >> 8, (int64_t{1} << 23) - 1);
    const auto u = static_cast<uint32_t>(rounded);
    uint8_t* d = dst + size_t{i} * kS24Bytes;
    // Low byte first: 0x123457 is stored as 57 34 12.
    d[0] = static_cast<uint8_t>(u);
    d[1] = static_cast<uint8_t>(u >> 8);
    d[2] = static_cast<uint8_t>(u >> 16);
  }
}

int32_t HintRateFor(int32_t rate) { return rate > 0 ? rate : 0; }
int32_t HintChannelsFor(int32_t channels) { return channels > 0 ? channels : kDefaultHintChannels; }

}  // namespace

// Affects only outputs created afterwards; a holder that already has one keeps it.
void AudioOut::SetFactory(Factory factory) {
  std::lock_guard<std::mutex> g(g_factoryMutex);
  g_factory = std::move(factory);
}

const char* AudioOut::KindName(int32_t kind) {
  switch (kind) {
    case kWasapi:
      return "WASAPI";
    case kAsio:
      return "ASIO";
    case kDsdNative:
      return "DSDNative";
    default:
      return "Unknown";
  }
}

const char* AudioOut::SystemName(int32_t kind) {
  switch (kind) {
    case kWasapi:
      return "ALSA";
    case kAsio:
      return "ASIO/sim";
    case kDsdNative:
      return "ALSA/DSD";
    default:
      return "Unknown";
  }
}

// Prefers the name reported by an open WASAPI output; a closed output, another kind or an empty
// name falls back to the fixed name of the kind.
std::string AudioOut::SoundSystem() const {
  if (const WasapiAudioOutput* w = Wasapi(); w && w->IsOpen()) {
    std::string name = w->SoundSystem();
    if (!name.empty()) return name;
  }
  return SystemName(kind_);
}

AudioOut::AudioOut(int32_t kind) : kind_(kind) {}

AudioOut::~AudioOut() {
  recoveryBudget_ = 0;
  if (output_) output_->Close();
}

bool AudioOut::IsWasapiOutput() const { return Wasapi() != nullptr; }

// Decided by the object's real type, not by kind_, because a factory may return another class for
// the same kind. Null also when there is no output, so callers test the result.
WasapiAudioOutput* AudioOut::Wasapi() const {
  return dynamic_cast<WasapiAudioOutput*>(output_.get());
}

bool AudioOut::IsNativeOutput() const { return AudioOutNative::Is(output_.get()); }

// ---------------------------------------------------------------------------------------------
// Backend management

bool AudioOut::EnsureBackend() {
  if (output_) return true;
  if (kind_ == kWasapi || kind_ == kDsdNative) SetOutput(CreateOutput(kind_));
  // Both flags mirror what was written into the previous output. PushSettings sets the exclusive
  // one again from exclusiveWish_, but DoP is not pushed and has to be switched on again for a new
  // output.
  wasapiExclusive_ = false;
  wasapiDop_ = false;
  if (!output_) {
    error_ = MakeFailure("error.engine.output_backend_unsupported", {KindName(kind_)});
    return false;
  }
  PushSettings();
  return true;
}

// An unsupported kind is refused before anything changes, so the current output survives. Asking
// for the present kind while its output exists does nothing; otherwise the old output is closed
// and dropped before the new one is created.
bool AudioOut::SetBackend(int32_t kind) {
  if (kind != kWasapi && kind != kDsdNative) {
    error_ =
        MakeFailure("error.engine.output_backend_missing", {kind == kAsio ? "ASIO" : "Unknown"});
    return false;
  }
  if (kind == kind_ && output_) return true;
  recoveryBudget_ = 0;
  if (output_) output_->Close();
  kind_ = kind;
  SetOutput(nullptr);
  error_.clear();
  const bool ok = EnsureBackend();
  NoteRunState();
  return ok;
}

// Needs a WASAPI output, since the pointer is used without a test; PushSettings checks that first.
void AudioOut::PushWasapiSettings() {
  WasapiAudioOutput* w = Wasapi();
  w->SetDeviceId(deviceId_);
  SetWasapiExclusive(exclusiveWish_);
  w->SetFormatHint(HintRateFor(hintRate_), HintChannelsFor(hintChannels_));
  w->SetStrictRate(exactRateOnly_);
  w->SetSourceBits(sourceBits_);
  w->SetBufferMs(bufferMs_ > 0 ? bufferMs_ : 0);
}

void AudioOut::PushSettings() {
  if (IsWasapiOutput()) {
    PushWasapiSettings();
  } else if (IsNativeOutput()) {
    PushDsdSettings();
  }
}

void AudioOut::PushDsdSettings() {
  IAudioOutput* n = output_.get();
  if (!IsNativeOutput()) return;
  AudioOutNative::SetDeviceId(n, deviceId_);
  // The native output gets the hint as stored, zeros included, whereas WASAPI gets two channels in
  // place of an unset count.
  AudioOutNative::SetFormatHint(n, hintRate_, hintChannels_);
  if (dsdPassthrough_) {
    AudioOutNative::SetDsdPassthrough(n, dsdBitRate_, dsdChannels_, dsdLsbFirst_);
  } else {
    AudioOutNative::ClearDsdPassthrough(n);
  }
}

// ---------------------------------------------------------------------------------------------
// Settings

std::u16string AudioOut::DeviceId() const {
  std::lock_guard<std::mutex> g(shareLock_);
  return deviceId_;
}

void AudioOut::NoteDeviceId(std::u16string id) {
  std::lock_guard<std::mutex> g(shareLock_);
  deviceId_ = std::move(id);
}

// The id is stored before EnsureBackend so that an output created there already receives it. The
// second write serves an output that existed before. Without any output the native helper does
// nothing.
void AudioOut::SetDeviceId(std::u16string id) {
  NoteDeviceId(std::move(id));
  EnsureBackend();
  if (WasapiAudioOutput* w = Wasapi()) {
    w->SetDeviceId(deviceId_);
  } else {
    AudioOutNative::SetDeviceId(output_.get(), deviceId_);
  }
}

void AudioOut::SetFormatHint(int32_t rate, int32_t channels) {
  hintRate_ = rate;
  hintChannels_ = channels;
  EnsureBackend();
  if (WasapiAudioOutput* w = Wasapi()) {
    w->SetFormatHint(HintRateFor(rate), HintChannelsFor(channels));
  } else {
    AudioOutNative::SetFormatHint(output_.get(), rate, channels);
  }
}

// Unlike SetFormatHint, this creates no output; the cleared fields reach a later one through
// PushSettings.
void AudioOut::ClearFormatHint() {
  hintRate_ = 0;
  hintChannels_ = 0;
  if (WasapiAudioOutput* w = Wasapi()) w->SetFormatHint(0, kDefaultHintChannels);
  AudioOutNative::SetFormatHint(output_.get(), 0, 0);
}

// The wish and the hint are stored first, so an output created by EnsureBackend starts out
// exclusive. With an output other than WASAPI only those fields change and DoP stays off.
void AudioOut::EnableDop(int32_t rate, int32_t channels) {
  exclusiveWish_ = true;
  if (rate > 0) hintRate_ = rate;
  if (channels > 0) hintChannels_ = channels;
  EnsureBackend();
  if (WasapiAudioOutput* w = Wasapi()) {
    w->SetDop(true, HintRateFor(rate), HintChannelsFor(channels));
    wasapiDop_ = true;
    SetWasapiExclusive(true);
  }
}

// Turns "follow the default" into a fixed endpoint id, so later opens stay on that device even if
// the system default moves. An id already chosen wins, and when no default is found the id stays
// empty.
void AudioOut::PinSystemDefaultDevice() {
  if (!deviceId_.empty()) return;
  std::u16string id = GetDefaultRenderDeviceId();
  if (id.empty()) return;
  EngineLog("AudioOut pin system default deviceIdLen=%zu", id.size());
  SetDeviceId(std::move(id));
}

// With an output, reports the mode last written into it; before one exists, the wish is the best
// answer.
bool AudioOut::IsExclusive() const {
  if (kind_ != kWasapi) return false;
  if (output_) return wasapiExclusive_;
  return exclusiveWish_;
}

void AudioOut::SetExactRateOnly(bool on) {
  exactRateOnly_ = on;
  if (WasapiAudioOutput* w = Wasapi()) w->SetStrictRate(on);
}

void AudioOut::SetSourceBits(int32_t bits) {
  sourceBits_ = bits > 0 ? bits : 0;
  if (WasapiAudioOutput* w = Wasapi()) w->SetSourceBits(sourceBits_);
}

void AudioOut::SetBufferMs(int32_t ms) {
  bufferMs_ = ms;
  if (WasapiAudioOutput* w = Wasapi()) w->SetBufferMs(ms > 0 ? ms : 0);
}

// Leaves exclusiveWish_ alone, so the next WASAPI open sets the flag from the wish again unless
// DoP is on.
void AudioOut::SetWasapiExclusive(bool on) {
  if (WasapiAudioOutput* w = Wasapi()) {
    w->SetExclusive(on);
    wasapiExclusive_ = on;
  }
}

void AudioOut::SetWasapiDop(bool on) {
  if (WasapiAudioOutput* w = Wasapi()) {
    w->SetDop(on, HintRateFor(hintRate_), HintChannelsFor(hintChannels_));
    wasapiDop_ = on;
    // DoP implies exclusive mode. Switching DoP off does not reset this flag; OpenBackend sets it
    // from the wish at the next open.
    if (on) wasapiExclusive_ = true;
  }
}

bool AudioOut::WasapiDop() const { return Wasapi() && wasapiDop_; }

// Switching off keeps the last bit rate, channel count and bit order, which have no effect while
// the flag is false. No output is created here; one made later gets the values from
// PushDsdSettings.
void AudioOut::SetDsdPassthrough(bool on, int32_t bitRate, int32_t channels, bool lsbFirst) {
  dsdPassthrough_ = on;
  if (on) {
    dsdBitRate_ = bitRate;
    dsdChannels_ = channels;
    dsdLsbFirst_ = lsbFirst;
  }
  if (on) {
    AudioOutNative::SetDsdPassthrough(output_.get(), bitRate, channels, lsbFirst);
  } else {
    AudioOutNative::ClearDsdPassthrough(output_.get());
  }
  NoteRunState();
}

// PushSettings does not carry the volume. It is applied again after each successful open for
// playback, including a recovery.
void AudioOut::SetVolume(float volume) {
  volume_ = volume;
  if (output_) output_->SetVolume(volume);
}

bool AudioOut::TakeRateFallbackNotice(std::string& out) {
  out.clear();
  // The UI thread's timer asks while the playback thread may replace the output: it reads a
  // co-owning copy, and the output guards its notice itself.
  const std::shared_ptr<IAudioOutput> o = SharedOutput();
  auto* w = dynamic_cast<WasapiAudioOutput*>(o.get());
  return w && w->TakeRateFallbackNotice(&out) && !out.empty();
}

bool AudioOut::NativeDsdEstablished() const { return AudioOutNative::Established(output_.get()); }

bool AudioOut::DopMarkerPhase() const {
  const WasapiAudioOutput* w = Wasapi();
  return w && w->NextDopMarkerHigh();
}

// ---------------------------------------------------------------------------------------------
// Opening

std::shared_ptr<IAudioOutput> AudioOut::SharedOutput() const {
  std::lock_guard<std::mutex> g(shareLock_);
  return output_;
}

// The old pointer is moved out so that its destructor does not run under shareLock_, where it
// would hold up threads waiting in SharedOutput or DeviceId.
void AudioOut::SetOutput(std::shared_ptr<IAudioOutput> output) {
  std::shared_ptr<IAudioOutput> old;
  {
    std::lock_guard<std::mutex> g(shareLock_);
    old = std::move(output_);
    output_ = std::move(output);
  }
  // The old output goes here, outside the lock (unless another thread still holds a copy).
}

// Copies the output's state into atomics so that other threads can read it without touching
// output_. It has to run after any step that opens, closes, pauses or replaces the output, or
// those readers see a stale state.
void AudioOut::NoteRunState() {
  openSeen_.store(output_ && output_->IsOpen());
  nativeDsdRunning_.store(kind_ == kDsdNative && dsdPassthrough_ && output_ && output_->IsOpen() &&
                          output_->IsRunning());
}

bool AudioOut::Open() {
  // OpenBackend has several early returns; publishing the state here covers them all, failures
  // included.
  const bool ok = OpenBackend();
  NoteRunState();
  return ok;
}

bool AudioOut::OpenBackend() {
  // Stays zero for WASAPI streams, so a failed write there is reported at once instead of starting
  // a recovery.
  recoveryBudget_ = 0;
  error_.clear();
  if (kind_ == kDsdNative) return OpenDsdNative();
  if (!EnsureBackend()) {
    EngineLog("AudioOut.Open EnsureDevice fail: %s", FailureText(error_).c_str());
    return false;
  }
  IAudioOutput* o = output_.get();
  if (WasapiAudioOutput* w = Wasapi()) {
    const bool dop = wasapiDop_;
    // SetExclusiveWish only stores its value, so this is where a changed wish reaches an output
    // that already exists. DoP overrides the wish.
    SetWasapiExclusive(dop ? true : exclusiveWish_);
    w->SetDeviceId(deviceId_);
    w->SetFormatHint(HintRateFor(hintRate_), HintChannelsFor(hintChannels_));
    w->SetSourceBits(sourceBits_);
    w->SetBufferMs(bufferMs_ > 0 ? bufferMs_ : 0);
    EngineLog(
        "AudioOut.Open WASAPI prep dop=%d exclWanted=%d hint=%dHz/%dch bufMs=%d "
        "deviceIdLen=%zu",
        dop ? 1 : 0, (dop || exclusiveWish_) ? 1 : 0, hintRate_, hintChannels_,
        bufferMs_ > 0 ? bufferMs_ : kDefaultBufferMs, deviceId_.size());
  }
  if (o->Open()) {
    // The output's own id replaces the stored one after the open, and also after a failed open
    // below, so the holder and any later output work with the id the output reports.
    if (WasapiAudioOutput* w = Wasapi()) NoteDeviceId(w->DeviceId());
    o->SetVolume(volume_);
    recoveryBudget_ = 0;
    const AudioOutputFormat& f = o->Format();
    EngineLog("AudioOut.Open OK backend=%s rate=%d ch=%d frameSize=%d fmt=%s vol=%.3f detail=%s",
              o->BackendName(), f.sampleRate, f.channels, f.frameBytes,
              PcmSampleFormatName(f.sampleFormat), static_cast<double>(volume_),
              FailureText(o->DescribeMode()).c_str());
    return true;
  }
  error_ = o->LastError();
  if (WasapiAudioOutput* w = Wasapi()) NoteDeviceId(w->DeviceId());
  EngineLog("AudioOut.Open FAIL: %s", FailureText(error_).c_str());
  return false;
}

// With pass-through on, opens the raw DSD stream and grants the recovery budget. With it off,
// replaces the native output by an exclusive WASAPI one; kind_ and exclusiveWish_ keep their new
// values, so later opens take the WASAPI path directly.
bool AudioOut::OpenDsdNative() {
  recoveryBudget_ = 0;
  accessDenied_ = false;
  error_.clear();
  if (!EnsureBackend()) return false;
  // Comes before the push so that the native output receives the pinned id. The WASAPI path below
  // then uses the same endpoint.
  PinSystemDefaultDevice();
  PushDsdSettings();
  if (dsdPassthrough_) {
    if (output_->Open()) {
      output_->SetVolume(volume_);
      recoveryBudget_ = kNativeRecoveryBudget;
      EngineLog("AudioOut.Open DSDNative OK %s", FailureText(output_->DescribeMode()).c_str());
      return true;
    }
    recoveryBudget_ = 0;
    error_ = output_->LastError();
    accessDenied_ = AudioOutNative::AccessDenied(output_.get());
    EngineLog("AudioOut.Open DSDNative FAIL denied=%d: %s", accessDenied_ ? 1 : 0,
              FailureText(error_).c_str());
    return false;
  }
  // PCM asked of the native device: WASAPI exclusive on the same endpoint plays it.
  recoveryBudget_ = 0;
  // The native output is closed and dropped first, because EnsureBackend creates nothing while
  // output_ is set. The exclusive wish is set before that call so that the new output receives it.
  output_->Close();
  SetOutput(nullptr);
  kind_ = kWasapi;
  exclusiveWish_ = true;
  if (!EnsureBackend()) return false;
  IAudioOutput* o = output_.get();
  if (WasapiAudioOutput* w = Wasapi()) {
    SetWasapiExclusive(true);
    w->SetDeviceId(deviceId_);
    w->SetBufferMs(bufferMs_ > 0 ? bufferMs_ : 0);
    w->SetFormatHint(HintRateFor(hintRate_), HintChannelsFor(hintChannels_));
    w->SetSourceBits(sourceBits_);
  }
  if (o->Open()) {
    o->SetVolume(volume_);
    recoveryBudget_ = 0;
    EngineLog("AudioOut.Open KS PCM -> WASAPI exclusive OK");
    return true;
  }
  error_ = o->LastError();
  return false;
}

// Tries whether the device opens with the given DSD parameters, without playing. The pass-through
// fields are put back afterwards, but the holder stays on the native kind and a device id pinned
// here remains. An existing native output is used for the trial and closed again when it succeeds.
bool AudioOut::ProbeKsNativeOpen(int32_t dsdBitRate, int32_t channels, bool lsbFirst) {
  accessDenied_ = false;
  error_.clear();
  const bool savedOn = dsdPassthrough_;
  const int32_t savedRate = dsdBitRate_;
  const int32_t savedChannels = dsdChannels_;
  const bool savedLsb = dsdLsbFirst_;
  if (kind_ != kDsdNative) {
    recoveryBudget_ = 0;
    if (output_) output_->Close();
    SetOutput(nullptr);
    kind_ = kDsdNative;
  }
  // Returns before the pass-through fields are overwritten, so there is nothing to restore yet.
  if (!EnsureBackend()) return false;
  PinSystemDefaultDevice();
  dsdPassthrough_ = true;
  dsdBitRate_ = dsdBitRate;
  dsdChannels_ = channels;
  dsdLsbFirst_ = lsbFirst;
  PushDsdSettings();
  bool ok;
  if (output_->Open()) {
    output_->Close();
    EngineLog("AudioOut.ProbeKsNativeOpen OK rate=%d ch=%d dsdBitRate=%d",
              dsdBitRate > 0 ? dsdBitRate / 8 : 0, channels, dsdBitRate);
    ok = true;
  } else {
    error_ = output_->LastError();
    accessDenied_ = AudioOutNative::AccessDenied(output_.get());
    EngineLog("AudioOut.ProbeKsNativeOpen FAIL denied=%d rate=%d ch=%d: %s", accessDenied_ ? 1 : 0,
              dsdBitRate, channels, FailureText(error_).c_str());
    ok = false;
  }
  dsdPassthrough_ = savedOn;
  dsdBitRate_ = savedRate;
  dsdChannels_ = savedChannels;
  dsdLsbFirst_ = savedLsb;
  // The output still holds the trial values; pushing the restored fields replaces them, or clears
  // pass-through if it was off.
  PushDsdSettings();
  NoteRunState();
  return ok;
}

// ---------------------------------------------------------------------------------------------
// Writing with native recovery

bool AudioOut::Write(const uint8_t* data, uint32_t bytes) {
  const bool ok = WriteBackend(data, bytes);
  NoteRunState();
  return ok;
}

// Writes one block. Only a native DSD stream with pass-through on gets a second chance: close,
// wait, reopen, check the format, prime, then write the block again. False means the block was not
// accepted, with the reason in error_.
bool AudioOut::WriteBackend(const uint8_t* data, uint32_t bytes) {
  if (!output_ || !output_->IsOpen()) {
    error_ = MakeFailure("error.engine.output_not_open");
    return false;
  }
  if (PacksS24()) {
    // 24-in-32 from the engine becomes the device's three-byte samples.
    const uint32_t samples = bytes / kS32Bytes;
    if (!packed_.Reserve(uint64_t{samples} * kS24Bytes)) {
      error_ = MakeFailure("error.engine.output_failed");
      return false;
    }
    PackS32ToS24(data, samples, packed_.data);
    data = packed_.data;
    bytes = samples * kS24Bytes;
  }
  // A copy, not a reference, because reopening may change the output's format and the old one is
  // needed for the comparison.
  const AudioOutputFormat before = output_->Format();
  if (output_->Write(data, static_cast<int32_t>(bytes))) return true;
  error_ = output_->LastError();
  // A stop or pause request also ends here, so a write that fails because of it does not reopen
  // the device.
  if (!(kind_ == kDsdNative && dsdPassthrough_) || Stopping() || recoveryBudget_ <= 0) return false;
  const std::string firstError = error_;
  auto& clock = zsys::Clock::Instance();
  while (recoveryBudget_ > 0 && !Stopping()) {
    const int32_t b = recoveryBudget_;
    const int32_t attempt = kNativeRecoveryBudget + 1 - b;
    // Spent before the attempt, so each "continue" below counts as a used attempt and the loop
    // must end. With 2 left this is attempt 1 and waits 120 ms; with 1 left it is attempt 2 and
    // waits 250 ms.
    recoveryBudget_ = b - 1;
    EngineLog("AudioOut Native recovery attempt=%d remaining=%d firstError=%s", attempt,
              recoveryBudget_, FailureText(firstError).c_str());
    // Checked before Close, so a pause arriving here leaves the output as it is.
    if (userPause_.load()) break;
    output_->Close();
    if (Stopping()) break;
    const int64_t waitMs = b == kNativeRecoveryBudget ? kFirstRecoveryWaitMs : kLaterRecoveryWaitMs;
    const int64_t deadline = clock.NowNs() + waitMs * 1'000'000;
    for (int64_t now = clock.NowNs(); now < deadline && !Stopping(); now = clock.NowNs()) {
      // Rounded up to whole milliseconds: 0.4 ms left sleeps 1 ms, where rounding down would give
      // 0 and spin until the deadline. Steps are capped at 20 ms so that Stopping() is checked
      // often.
      const int64_t leftMs = (deadline - now + 999'999) / 1'000'000;
      clock.SleepForMs(std::min(leftMs, kRecoveryPollMs));
    }
    if (Stopping()) break;
    PushSettings();
    if (!output_->Open()) {
      error_ = output_->LastError();
      EngineLog("AudioOut Native recovery Open FAIL attempt=%d: %s", attempt,
                FailureText(error_).c_str());
      continue;
    }
    // A pause may arrive while the device reopens. The new stream is then paused rather than
    // closed, so Resume has an open output to continue, and this write fails.
    if (userPause_.load()) {
      output_->Pause();
      error_ = MakeFailure("error.engine.native_recovery_paused");
      break;
    }
    output_->SetVolume(volume_);
    const AudioOutputFormat& now = output_->Format();
    // The block was laid out for the old format, so a stream with another rate, channel count or
    // frame size must not receive it.
    if (now.sampleRate != before.sampleRate || now.channels != before.channels ||
        now.frameBytes != before.frameBytes) {
      error_ = MakeFailure("error.engine.native_format_changed");
      EngineLog("AudioOut Native recovery format mismatch attempt=%d old=%d/%d/%d new=%d/%d/%d",
                attempt, before.sampleRate, before.channels, before.frameBytes, now.sampleRate,
                now.channels, now.frameBytes);
      continue;
    }
    if (!output_->Prime()) {
      error_ = output_->LastError();
      EngineLog("AudioOut Native recovery prime FAIL attempt=%d: %s", attempt,
                FailureText(error_).c_str());
      continue;
    }
    // The whole block goes out again from its first byte, already packed if packing applied.
    if (!output_->Write(data, static_cast<int32_t>(bytes))) {
      error_ = output_->LastError();
      EngineLog("AudioOut Native recovery Write FAIL attempt=%d: %s", attempt,
                FailureText(error_).c_str());
      continue;
    }
    // Failures of earlier attempts are wiped so that LastError does not report a fault that was
    // overcome.
    error_.clear();
    EngineLog("AudioOut Native recovery OK attempt=%d", attempt);
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Forwarders

void AudioOut::Close() {
  recoveryBudget_ = 0;
  if (output_) output_->Close();
  NoteRunState();
}

// The flag is raised before the output is paused, so a failing write sees Stopping() and starts no
// recovery. It stays raised even if the output refuses. With nothing open the call succeeds.
bool AudioOut::Pause() {
  userPause_.store(true);
  const bool ok = !(output_ && output_->IsOpen() && !output_->Pause());
  if (!ok) error_ = output_->LastError();
  NoteRunState();
  return ok;
}

// The pause flag is lowered only once the output has resumed or when none is open; after a refusal
// the holder still counts as paused and Stopping() remains true.
bool AudioOut::Resume() {
  const bool ok = !(output_ && output_->IsOpen() && !output_->Resume());
  if (ok) {
    userPause_.store(false);
  } else {
    error_ = output_->LastError();
  }
  NoteRunState();
  return ok;
}

// The reference may point into the output, so copy the value if it is needed after a reopen or a
// change of output.
const AudioOutputFormat& AudioOut::DeviceFormat() const {
  return output_ && output_->IsOpen() ? output_->Format() : ZeroFormat();
}

// Both Format and WriteBackend ask this, which keeps the announced format and the packing in step.
// DoP data is excluded and reaches the output unchanged.
bool AudioOut::PacksS24() const {
  return output_ && output_->IsOpen() && output_->Format().sampleFormat == kPcmS24 &&
         !(Wasapi() && wasapiDop_);
}

AudioOutputFormat AudioOut::Format() const {
  AudioOutputFormat f = DeviceFormat();
  if (PacksS24()) {
    f.sampleFormat = kPcmS32;
    // For stereo this gives 8 bytes per frame, against 6 on the device.
    f.frameBytes = f.channels * kS32Bytes;
  }
  return f;
}

const char* AudioOut::BackendName() const {
  return output_ ? output_->BackendName() : KindName(kind_);
}

std::string AudioOut::DescribeMode() const { return output_ ? output_->DescribeMode() : ""; }

// Only the WASAPI kind falls back to the system default's name; for other kinds an unknown name
// stays empty.
std::u16string AudioOut::DeviceDisplayName() const {
  if (output_) {
    std::u16string name = output_->DeviceName();
    if (!name.empty()) return name;
  }
  return kind_ == kWasapi ? GetDefaultRenderDeviceName() : std::u16string();
}

int32_t AudioOut::LastErrorCode() const { return output_ ? output_->LastErrorCode() : 0; }

// The holder's own text comes first, as it also covers failures without an output; the output's
// text is used only while the holder's is empty.
const std::string& AudioOut::LastError() const {
  if (!error_.empty() || !output_) return error_;
  return output_->LastError();
}
