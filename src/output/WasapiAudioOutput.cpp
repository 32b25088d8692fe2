// Construction, settings, the query slots, failure texts and format parsing.
#include "output/WasapiAudioOutput.h"
#include "foundation/Failure.h"

#include <cstdarg>
#include <cstdio>

#include "foundation/DopDiagLog.h"
#include "output/RenderDevices.h"
#include "output/WasapiAudioOutputImpl.h"

using zaudio::Result;
using zaudio::WaveFormat;

namespace {

// Holds the side of the output that moves no audio: settings, state queries, failure texts and the
// reading of a wave format. The setters and queries share one heap-allocated Impl with the code
// that opens and feeds the stream. Setters store values, replacing numbers below 1, and Open turns
// them into a device, a format and a buffer that the queries then report. A step that fails leaves
// its text and class in the Impl, and FailOpen carries both across Close. ParseFormat fills the
// sample format and frame size that Open and the silence prefill depend on.
constexpr char kBackendName[] = "WASAPI";
// An HRESULT in hexadecimal, in bytes.
constexpr size_t kHresultTextBytes = 16;
// A format tag in hexadecimal, in bytes.
constexpr size_t kHexTagBytes = 8;

}  // namespace

std::string WasapiPrintf(size_t cap, const char* format, ...) {
  std::string buf(cap, '\0');
  va_list ap;
  va_start(ap, format);
  const int n = std::vsnprintf(buf.data(), cap, format, ap);
  va_end(ap);
  // vsnprintf returns the length the full text would have had, so a cut text needs the clamp: cap
  // 8 with 12 characters gives min(12, 7) = 7. The resize also drops the terminator, and an
  // encoding error (negative n) gives an empty text. cap must be at least 1, because cap - 1 would
  // wrap at 0.
  buf.resize(n < 0 ? 0 : std::min(static_cast<size_t>(n), cap - 1));
  return buf;
}

WasapiAudioOutput::WasapiAudioOutput() : impl_(CreateImpl()) {}

// Close has to run first because it still works on impl_, which DestroyImpl then frees.
WasapiAudioOutput::~WasapiAudioOutput() {
  Close();
  DestroyImpl(impl_);
}

WasapiAudioOutput::Impl* WasapiAudioOutput::CreateImpl() { return new Impl(); }

// The delete must stay in a source file that includes the Impl header; elsewhere the type is
// incomplete and its members would not be destroyed.
void WasapiAudioOutput::DestroyImpl(Impl* impl) { delete impl; }

// --- Settings ---

void WasapiAudioOutput::SetDeviceId(const std::u16string& id) {
  impl_->deviceId = id;
  if (!id.empty()) {
    std::u16string name = GetRenderDeviceFriendlyName(id);
    // An empty lookup result leaves the earlier name standing; Open replaces it with the name of
    // the endpoint it picks.
    if (!name.empty()) impl_->deviceName = std::move(name);
  } else {
    impl_->deviceName = GetDefaultRenderDeviceName();
  }
}

std::u16string WasapiAudioOutput::DeviceId() const { return impl_->deviceId; }

// Stores the wish. What the running stream got is in `exclusive`, which the initialisation steps
// set.
void WasapiAudioOutput::SetExclusive(bool exclusive) { impl_->exclusiveWanted = exclusive; }

void WasapiAudioOutput::SetFormatHint(int32_t rate, int32_t channels) {
  // Rate 0 makes the exclusive search try the mix format itself first; a hint of (0, 0) is stored
  // as rate 0 and 2 channels.
  impl_->preferredRate = rate < 1 ? 0 : rate;
  impl_->preferredChannels = channels < 1 ? 2 : channels;
}

void WasapiAudioOutput::SetStrictRate(bool strict) { impl_->strictRate = strict; }

void WasapiAudioOutput::SetSourceBits(int32_t bits) { impl_->sourceBits = bits < 1 ? 0 : bits; }

void WasapiAudioOutput::SetBufferMs(int32_t ms) { impl_->bufferMs = ms < 1 ? 0 : ms; }

void WasapiAudioOutput::SetDop(bool on, int32_t rate, int32_t channels) {
  impl_->dop = on;
  if (on) {
    // DoP goes through the exclusive branch of Open, and ChooseExclusiveFormat refuses it without
    // a rate, so both are set together. Switching DoP off leaves them as they are, so the caller
    // sets them again for a PCM stream.
    impl_->exclusiveWanted = true;
    SetFormatHint(rate, channels);
  }
}

void WasapiAudioOutput::SetQuietRateNotice(bool quiet) { impl_->quietRateNotice = quiet; }

bool WasapiAudioOutput::TakeRateFallbackNotice(std::string* out) {
  std::string text;
  {
    Impl::RateNotice& n = impl_->rateNotice;
    std::lock_guard<std::mutex> g(n.lock);
    // The opening thread may set a notice meanwhile, so flag and text are read and reset under one
    // lock. A notice is handed out once, and a null `out` still uses it up.
    if (!n.pending) return false;
    text = std::move(n.text);
    // A moved-from string holds an unspecified value, so it is emptied explicitly.
    n.text.clear();
    n.pending = false;
  }
  const bool nonEmpty = !text.empty();
  if (out) *out = std::move(text);
  return nonEmpty;
}

bool WasapiAudioOutput::NextDopMarkerHigh() const { return impl_->nextDopMarkerHigh; }

uint32_t WasapiAudioOutput::UnderrunCount() const { return impl_->underrunCount; }

// --- Query slots ---

bool WasapiAudioOutput::Prime() { return true; }

// Looks at `started` and not at `paused`.
bool WasapiAudioOutput::IsRunning() const { return IsOpen(); }

void WasapiAudioOutput::RequestAbort() {
  // The flag is set before the event is signalled, so a thread woken by the event already finds it
  // set. The lock keeps SetClient from swapping the client out, and so destroying it, during the
  // signal.
  impl_->abort.exchange(true);
  std::lock_guard<std::mutex> g(impl_->clientLock);
  if (impl_->client) impl_->client->SignalEvent();
}

void WasapiAudioOutput::ClearAbort() { impl_->abort.store(false); }

void WasapiAudioOutput::SetPrefillWhilePaused(bool on) { impl_->prefillWhilePaused = on; }

float WasapiAudioOutput::Volume() const { return impl_ ? impl_->volume : 1.0f; }

bool WasapiAudioOutput::IsOpen() const { return impl_->started; }

const AudioOutputFormat& WasapiAudioOutput::Format() const { return impl_->format; }

const char* WasapiAudioOutput::BackendName() const { return kBackendName; }

uint32_t WasapiAudioOutput::BufferMs() const {
  const Impl& s = *impl_;
  if (!s.started || s.format.sampleRate <= 0 || s.bufferFrames == 0) return 0;
  // The product is taken in 64 bits because 32 would overflow above 4,294,967 frames. The result
  // rounds down: 1920 frames at 48000 Hz give 40 ms, 1000 frames at 44100 Hz give 22.
  return static_cast<uint32_t>(uint64_t{s.bufferFrames} * 1000 /
                               static_cast<uint32_t>(s.format.sampleRate));
}

std::u16string WasapiAudioOutput::EndpointId() const {
  const Impl& s = *impl_;
  return s.started && s.device ? s.device->Id() : std::u16string();
}

std::string WasapiAudioOutput::DescribeMode() const {
  const Impl& s = *impl_;
  if (!s.started) return {};
  const char* mode =
      s.exclusive ? (s.eventDriven ? "output.mode.exclusive_event" : "output.mode.exclusive_polled")
                  : (s.eventDriven ? "output.mode.shared_event" : "output.mode.shared_polled");
  // No failure here: MakeFailure serves to pack a text key with its argument, such as
  // "output.mode.shared_event" with "40".
  return MakeFailure(mode, {std::to_string(BufferMs())});
}

std::string WasapiAudioOutput::SoundSystem() const {
  std::lock_guard<std::mutex> g(impl_->clientLock);
  return impl_->client ? impl_->client->SoundSystem() : std::string();
}

std::u16string WasapiAudioOutput::DeviceName() const {
  // The stored name wins; the lookups below are the fallback and their result is not kept.
  if (!impl_->deviceName.empty()) return impl_->deviceName;
  if (!impl_->deviceId.empty()) return GetRenderDeviceFriendlyName(impl_->deviceId);
  return GetDefaultRenderDeviceName();
}

bool WasapiAudioOutput::IsExclusive() const { return impl_->exclusive; }

int32_t WasapiAudioOutput::LastErrorCode() const { return impl_->failureClass; }

const std::string& WasapiAudioOutput::LastError() const { return impl_->lastError; }

// --- Failures ---

void WasapiAudioOutput::SetHresultError(const char* operation, Result hr) {
  // Three results have texts of their own; the rest share one that names the operation and the
  // code. Gone and busy also set a class that callers can test, while a refused exclusive mode
  // shows in the text alone.
  switch (hr) {
    case Result::kDeviceInvalidated:
      impl_->failureClass = kFailureDeviceGone;
      impl_->lastError = MakeFailure("error.output.device_gone");
      return;
    case Result::kDeviceInUse:
      impl_->failureClass = kFailureDeviceBusy;
      impl_->lastError = MakeFailure("error.output.device_busy");
      return;
    case Result::kExclusiveModeNotAllowed:
      impl_->failureClass = 0;
      impl_->lastError = MakeFailure("error.output.exclusive_not_allowed");
      return;
    default:
      impl_->failureClass = 0;
      impl_->lastError =
          MakeFailure("error.output.call_failed",
                      {operation, WasapiPrintf(kHresultTextBytes, "%08X", zaudio::Code(hr))});
      return;
  }
}

bool WasapiAudioOutput::FailOpen() {
  // Copied before Close and written back after it, so the caller sees the failure of the step that
  // broke whatever Close does to these fields. Returning false lets Open end with `return
  // FailOpen();`.
  std::string error = impl_->lastError;
  const int32_t failureClass = impl_->failureClass;
  Close();  // keeps a rate notice
  impl_->lastError = std::move(error);
  impl_->failureClass = failureClass;
  return false;
}

// --- Format parsing ---

bool WasapiAudioOutput::ParseFormat(const WaveFormat& f) {
  // The fields are written as parsing goes on, so after a false return the format may be partly
  // filled.
  AudioOutputFormat& out = impl_->format;
  out.sampleRate = static_cast<int32_t>(f.sampleRate);
  out.channels = f.channels;
  out.frameBytes = f.blockAlign;
  out.channelMask = 0;
  DopDiagLog& log = DopDiagLog::Instance();

  const auto unsupportedBits = [&](int isFloat, unsigned bits) {
    impl_->lastError = MakeFailure("error.output.bits_unsupported",
                                   {std::to_string(isFloat), std::to_string(bits)});
    return false;
  };
  const auto unsupportedTag = [&]() {
    impl_->lastError = MakeFailure(
        "error.output.mix_format_unsupported",
        {WasapiPrintf(kHexTagBytes, "%04X", f.tag), std::to_string(f.bitsPerSample),
         std::to_string(f.channels), std::to_string(f.sampleRate), std::to_string(f.blockAlign)});
    return false;
  };
  const auto floatRule = [&](unsigned bits) {
    if (bits == 32) {
      out.sampleFormat = kPcmFloat;
      return true;
    }
    if (bits == 64) {
      out.sampleFormat = kPcmDouble;
      return true;
    }
    return unsupportedBits(1, bits);
  };
  // 24 valid bits in a container of `container` bits.
  const auto integerRule = [&](unsigned bits, unsigned container) {
    // 24 valid bits in 32 become S32 because the valid bits sit at the top of the container and
    // the low byte is padding. 24 in 24 is packed S24; 24 bits in another container are refused.
    if (bits == 16) {
      out.sampleFormat = kPcmS16;
    } else if (bits == 32) {
      out.sampleFormat = kPcmS32;
    } else if (bits == 24 && container == 32) {
      out.sampleFormat = kPcmS32;
    } else if (bits == 24 && container == 24) {
      out.sampleFormat = kPcmS24;
    } else if (bits == 24) {
      impl_->lastError = MakeFailure("error.output.packed_24_unsupported");
      return false;
    } else {
      return unsupportedBits(0, bits);
    }
    return true;
  };

  bool ok = false;
  if (f.tag == zaudio::kWaveFormatIeeeFloat) {
    ok = floatRule(f.bitsPerSample);
  } else if (f.tag == zaudio::kWaveFormatPcm) {
    // A plain PCM tag has no separate valid bits, so the sample size is also the container: 24
    // bits here mean packed S24.
    ok = integerRule(f.bitsPerSample, f.bitsPerSample);
  } else if (f.tag == zaudio::kWaveFormatExtensible) {
    out.channelMask = f.channelMask;
    // Zero valid bits mean the container is full. With 24 valid bits in 32 this gives bits 24,
    // container 32 and so S32.
    const unsigned bits = f.validBits != 0 ? f.validBits : f.bitsPerSample;
    const unsigned container = f.bitsPerSample;
    const uint32_t data1 = f.subFormatData1;
    // kDone: `ok` holds the answer. kOther: the subformat says nothing usable, so the bit count
    // decides. kLeft: last resort, which a 32-bit DoP stream alone passes.
    enum class Rule { kDone, kOther, kLeft };
    Rule rule = Rule::kDone;
    if (data1 == zaudio::kSubFormatPcm) {
      if (f.subFormatStandard) {
        ok = integerRule(bits, container);
      } else if (bits == 16 || bits == 24 || bits == 32) {
        log.Printf("ParseFormat: SubFormat Data1=1 bits=%u -> treat as PCM", bits);
        ok = integerRule(bits, container);
      } else {
        rule = Rule::kLeft;
      }
    } else if (data1 == zaudio::kSubFormatFloat) {
      if (f.subFormatStandard) {
        ok = floatRule(bits);
      } else if (bits == 32) {
        log.Printf("ParseFormat: SubFormat Data1=3 bits=32 -> treat as float {%08X}", data1);
        out.sampleFormat = kPcmFloat;
        ok = true;
      } else {
        rule = Rule::kOther;
      }
    } else {
      rule = Rule::kOther;
    }
    if (rule == Rule::kOther) {
      if (bits == 16 || bits == 24) {
        log.Printf("ParseFormat: unknown SubFormat {%08X-...} bits=%u -> treat as PCM", data1,
                   bits);
        ok = integerRule(bits, container);
        rule = Rule::kDone;
      } else {
        rule = Rule::kLeft;
      }
    }
    if (rule == Rule::kLeft) {
      if (bits == 32 && impl_->dop) {
        log.Printf("ParseFormat: DoP unknown SubFormat {%08X-...} bits=32 -> PCM", data1);
        // DoP puts its markers into integer samples, so an unnamed 32-bit format is read as
        // integer. Without DoP it could as well be float and is refused.
        out.sampleFormat = kPcmS32;
        ok = true;
      } else {
        ok = unsupportedTag();
      }
    }
  } else {
    ok = unsupportedTag();
  }
  if (!ok) return false;
  // A format that reports no block size gets one from its sample size and channel count.
  if (out.frameBytes < 1) out.frameBytes = PcmBytesPerSample(out.sampleFormat) * out.channels;
  return out.sampleRate >= 1 && out.channels >= 1 && out.frameBytes >= 1;
}
