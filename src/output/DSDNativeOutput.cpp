/*
 * Plays raw DSD either through a kernel-streaming pin of the device or, when no pin is kept,
 * through a vendor IASIO host. SetDsdPassthrough has to precede Open, which fails without it. Open
 * leaves the stream on one of the two roads, and Write, Drain, Pause, Resume, Prime and IsRunning
 * ask HostOpen first to pick it. ReleaseStream takes both roads down and is shared by Close, Fail
 * and the switch from pin to host. RequestAbort and ClearAbort may come from another thread and
 * reach the host through an atomic pointer and a call counter.
 */
#include "output/DSDNativeOutput.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "foundation/DopDiagLog.h"
#include "foundation/Failure.h"
#include "lib/text/Utf.h"
#include "output/DSDNativeOutputImpl.h"
#include "output/DsdRates.h"
#include "output/KsFilterDiscovery.h"
#include "output/KsPinStream.h"
#include "output/ProAudio.h"
#include "output/RenderDevices.h"
#include "output/UsbAudioHardware.h"
#include "platform/sys/Clock.h"

namespace {

constexpr int32_t kDefaultDsdChannels = 2;
// 500 polls of 2 ms bound the host wait in Drain to about one second.
constexpr int kHostDrainPolls = 500;
constexpr int kHostDrainPollMs = 2;
constexpr uint32_t kDopCarrierDivisor = 16;

std::string U8(const std::u16string& s) { return WideToUtf8(s); }

// The record's driver display text: "service (description)", or whichever of the two exists.
std::u16string DriverDisplayText(const UsbAudioHardwareInfo& hw) {
  if (!hw.service.empty() && !hw.description.empty())
    return hw.service + u" (" + hw.description + u")";
  return hw.service.empty() ? hw.description : hw.service;
}

}  // namespace

// Tells whether the rate g a pin reports fits the DSD bit rate b, counted in bytes or in bits,
// within 0.5%. For b = 2822400, the byte rate 352800 is accepted within 1764 and the bit rate
// within 14112; 176400 passes the first line but fits neither. Both values are positive by then,
// so the differences cannot overflow.
bool PinRateAccepted(int32_t g, int32_t b) {
  if (g < 1 || b < 1 || g < b / 16) return false;
  const int32_t byteRate = b / 8;
  if (byteRate >= 1 && std::abs(g - byteRate) <= std::max(1, b / 1600)) return true;
  return std::abs(g - b) <= std::max(1, b / 200);
}

namespace {

// On Windows the generic USB Audio class driver offers no native DSD pin. On Linux every USB DAC
// runs on snd-usb-audio, which does take DSD formats, so that driver does not close the pin road.
bool GenericDriverBlocksPin(const UsbAudioHardwareInfo& hw) {
  std::u16string svc = hw.service;
  for (char16_t& c : svc)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return hw.generic && svc != u"snd-usb-audio";
}

// Makes the host reachable by RequestAbort and ClearAbort (playback thread).
void PublishAbortHost(DSDNativeOutput::Impl& s) { s.abortHost.store(s.host.get()); }

// Makes the host unreachable for new aborts and waits for the ones in flight, which never block
// (playback thread, before the host is replaced or destroyed).
void WithdrawAbortHost(DSDNativeOutput::Impl& s) {
  // The pointer is cleared before the wait; the other way round, a call could pick the host up
  // after the counter was seen at zero.
  s.abortHost.store(nullptr);
  while (s.abortCalls.load() != 0) std::this_thread::yield();
}

// Runs f on the published host, if any, with the host kept alive for the call.
template <typename F>
void WithAbortHost(DSDNativeOutput::Impl& s, F f) {
  // Counted before the pointer is read, so a call that gets the host is already visible to
  // WithdrawAbortHost, which then waits for it.
  s.abortCalls.fetch_add(1);
  if (VendorIasioHost* h = s.abortHost.load()) f(*h);
  s.abortCalls.fetch_sub(1);
}

}  // namespace

DSDNativeOutput::DSDNativeOutput() : impl_(std::make_unique<Impl>()) {}

DSDNativeOutput::~DSDNativeOutput() {
  Close();
  WithdrawAbortHost(*impl_);
  if (impl_->host) {
    impl_->host->Close();
    impl_->host.reset();
  }
}

void DSDNativeOutput::SetDeviceId(const std::u16string& endpointId) {
  impl_->endpointId = endpointId;
}

void DSDNativeOutput::SetFormatHint(int32_t rate, int32_t channels) {
  impl_->hintRate = rate;
  impl_->hintChannels = channels;
  DopDiagLog::Instance().Printf("KS SetFormatHint rate=%d ch=%d", rate, channels);
}

void DSDNativeOutput::SetDsdPassthrough(int32_t bitRate, int32_t channels, bool lsbFirst) {
  Impl& s = *impl_;
  s.dsdPassthrough = true;
  s.dsdBitRate = bitRate;
  s.dsdChannels = channels;
  s.lsbFirst = lsbFirst;
  // Open copies the bit order into bitReverse, so a stream that is already open has to be updated
  // here. Open reads the rate and channel count when it picks a format.
  if (s.open) s.bitReverse = lsbFirst;
  DopDiagLog::Instance().Printf("KS SetDsdPassthrough bitRate=%d ch=%d lsbFirst=%d", bitRate,
                                channels, lsbFirst ? 1 : 0);
}

// Leaves an open stream as it is; the next Open fails until SetDsdPassthrough is called again.
void DSDNativeOutput::ClearDsdPassthrough() {
  impl_->dsdPassthrough = false;
  DopDiagLog::Instance().Printf("KS ClearDsdPassthrough");
}

bool DSDNativeOutput::IsDsdPassthrough() const { return impl_->dsdPassthrough; }
bool DSDNativeOutput::AccessDenied() const { return impl_->accessDenied; }
bool DSDNativeOutput::NativeDsdEstablished() const { return impl_->nativeEstablished; }

// Records the error, tears the stream down and returns false, so callers can return its result.
// ReleaseStream leaves lastError and lastErrorCode alone, which is why they can be set before it.
bool DSDNativeOutput::Fail(const std::string& text, int32_t code) {
  impl_->lastError = text;
  impl_->lastErrorCode = code;
  DopDiagLog::Instance().Printf("KS %s", FailureText(text).c_str());
  ReleaseStream();
  return false;
}

// Resets the stream state but keeps the device id, the DSD settings, the format and the mode text,
// so Open can call it midway and go on with the vendor host.
void DSDNativeOutput::ReleaseStream() {
  Impl& s = *impl_;
  // Must come before the host is closed, or an abort from another thread could run on a destroyed
  // object.
  WithdrawAbortHost(s);
  if (s.host) {
    s.host->Close();
    std::unique_ptr<VendorIasioHost> host = std::move(s.host);
    host->Close();
  }
  if (s.pin) {
    // The pin is stopped while its handle is still valid, and let go before the filter it was
    // opened on.
    SetPinState(s.pin.get(), zaudio::KsPinState::kStop);
    s.pin.reset();
  }
  s.filter.reset();
  s.hasNotification = false;
  s.proAudio.Release();
  s.ringAddress = nullptr;
  s.ringSize = 0;
  s.writeCursor = 0;
  s.bitReverse = false;
  s.scratch.clear();
  s.memoryBarrier = false;
  s.positionRegister = false;
  s.registerWidth = 0;
  s.paused = false;
  s.open = false;
  s.nativeEstablished = false;
  s.firstWriteLogged = false;
}

// Tries the pin first and the vendor host second. A device that is neither USB nor offers a
// private driver interface is refused before either is tried.
bool DSDNativeOutput::Open() {
  Impl& s = *impl_;
  DopDiagLog& log = DopDiagLog::Instance();
  Close();
  s.lastError.clear();
  s.accessDenied = false;
  s.lastErrorCode = 0;
  s.abort = false;

  // The resolved id is stored, so later calls of Open stay with this device even if the system
  // default changes, until SetDeviceId sets another.
  if (s.endpointId.empty()) {
    s.endpointId = GetDefaultRenderDeviceId();
    log.Printf("KS Open resolve system default deviceId=%s", U8(s.endpointId).c_str());
  }
  log.Printf(
      "KS Open begin native=%d hintRate=%d hintCh=%d dsdBitRate=%d dsdCh=%d lsb=%d deviceId=%s",
      s.dsdPassthrough ? 1 : 0, s.hintRate, s.hintChannels, s.dsdBitRate, s.dsdChannels,
      s.lsbFirst ? 1 : 0, U8(s.endpointId).c_str());
  if (!s.dsdPassthrough) return Fail(MakeFailure("error.output.native_only"), 0);

  const UsbAudioHardwareInfo hw = QueryUsbAudioHardware(s.endpointId);
  s.deviceName = hw.name.empty() ? GetRenderDeviceFriendlyName(s.endpointId) : hw.name;
  s.modeText = U8(hw.hardwareId);
  const std::u16string display = DriverDisplayText(hw);
  if (!display.empty()) {
    if (!s.modeText.empty()) s.modeText += ' ';
    s.modeText += U8(display);
  }
  if (hw.generic) s.modeText += " ks=usbaudio2";
  log.Printf("KS Open usb name=%s hw=%s svc=%s desc=%s uac2=%d xmosVid=%d", U8(hw.name).c_str(),
             U8(hw.hardwareId).c_str(), U8(hw.service).c_str(), U8(hw.description).c_str(),
             hw.generic ? 1 : 0, hw.xmos ? 1 : 0);

  const bool usb = hw.IsUsbDevice();
  const bool privateIfc = usb ? false : HasPrivateDriverInterface(hw);
  if (!usb && !privateIfc) {
    Fail(MakeFailure("error.output.no_native_driver"), 0);
    log.Printf("KS Open reject no driver entry hw=%s svc=%s inst=%s", U8(hw.hardwareId).c_str(),
               U8(hw.service).c_str(), U8(hw.instanceId).c_str());
    return false;
  }

  // This step and the next return without Fail: Close has left nothing open that would need
  // releasing.
  if (!PickFilterPath(s, hw)) {
    log.Printf("KS Open PickFilterPath fail: %s", FailureText(s.lastError).c_str());
    return false;
  }
  s.filter = OpenKsFilter(s, s.filterPath);
  if (!s.filter) {
    log.Printf("KS Open CreateFile filter fail: %s", FailureText(s.lastError).c_str());
    return false;
  }
  log.Printf("KS Open filter handle=%p path=%s", static_cast<void*>(s.filter.get()),
             U8(s.filterPath).c_str());
  // No kernel control interface exists here; the mode text says so.
  s.modeText += " ikscontrol=0";

  uint32_t pinId = 0;
  // From here on the filter is open, so failures go through Fail to release it.
  if (!FindRenderSinkPin(s, pinId)) return Fail(s.lastError, 0);

  const bool dsdRange = PinHasDsdRange(s, pinId);
  const uint32_t pinMaxHz = PinMaxSampleRate(s, pinId);
  const int32_t bitRate = s.dsdBitRate;
  // The DoP carrier rate this DSD rate would need: 176400 for DSD64.
  const uint32_t dsdRate = DsdRateFromCarrierRate(static_cast<uint32_t>(std::max(bitRate, 0)));
  const int32_t dopPcmHz = (dsdRate >= kDopCarrierDivisor && dsdRate % kDopCarrierDivisor == 0)
                               ? static_cast<int32_t>(dsdRate / kDopCarrierDivisor)
                               : 0;
  log.Printf("KS Open renderPin=%lu dsdRange=%d pinMaxHz=%lu dopPcmHz=%d",
             static_cast<unsigned long>(pinId), dsdRange ? 1 : 0,
             static_cast<unsigned long>(pinMaxHz), dopPcmHz);
  const int32_t channels = s.dsdChannels < 1 ? kDefaultDsdChannels : s.dsdChannels;

  if (dsdRange && !GenericDriverBlocksPin(hw)) {
    // The format changes only when the pin is kept.
    AudioOutputFormat pinFormat = s.format;
    if (TryOpenNativeKsPin(s.filter.get(), pinId, bitRate, channels, s.pin, &pinFormat,
                           &s.lastError)) {
      const int32_t g = pinFormat.sampleRate;
      // A pin that opened at another rate is closed again, so the vendor host gets its turn;
      // s.format stays as it was.
      if (PinRateAccepted(g, bitRate)) {
        s.format = pinFormat;
        s.bitReverse = s.lsbFirst;
      } else {
        log.Printf("KS Native reject rate mismatch got=%d wantByte=%d wantBit=%d", g, bitRate / 8,
                   bitRate);
        s.lastError = MakeFailure(kDsdRateUnsupported);
        SetPinState(s.pin.get(), zaudio::KsPinState::kStop);
        s.pin.reset();
      }
    } else {
      log.Printf("KS Native pin failed on every format: %s", FailureText(s.lastError).c_str());
      s.pin.reset();
    }
  } else {
    log.Printf("KS Native pin unavailable uac2=%d dsdRange=%d", hw.generic ? 1 : 0,
               dsdRange ? 1 : 0);
  }

  if (!s.pin) {
    // A pinMaxHz of 0 skips the check. Otherwise a needed carrier rate of 352800 against a limit
    // of 192000 ends Open here, without trying the vendor host.
    if (pinMaxHz != 0 && dopPcmHz > 0 && static_cast<uint32_t>(dopPcmHz) > pinMaxHz) {
      log.Printf("KS Native reject vendor: dopPcmHz=%d > pinMaxHz=%lu bitRate=%d", dopPcmHz,
                 static_cast<unsigned long>(pinMaxHz), bitRate);
      return Fail(MakeFailure(kDsdRateUnsupported), 0);
    }
    log.Printf("KS Native pin unavailable, try vendor ASIO DLL without Steinberg SDK");
    // Closes the filter, so the vendor driver does not meet it still held by this object.
    ReleaseStream();
    s.host = std::make_unique<VendorIasioHost>();
    // Published before the host's Open, so RequestAbort can reach it while that call is running.
    PublishAbortHost(s);
    if (s.host->Open(s.endpointId, s.deviceName, hw.service, bitRate, channels, s.lsbFirst,
                     nullptr)) {
      s.format = s.host->Format();
      s.modeText = s.host->ModeText();
      s.dsdPassthrough = true;
      s.open = true;
      s.nativeEstablished = true;
      s.lastErrorCode = 0;
      log.Printf("KS Open OK via vendor IASIO Native (no ASIO SDK)");
      return true;
    }
    // Text and code are copied out before the host that holds them is destroyed.
    const std::string text = s.host->LastError();
    // 1: a full reopen is required; 2: the driver object could not be created.
    const int32_t code = s.host->ErrorCode();
    WithdrawAbortHost(s);
    s.host->Close();
    s.host.reset();
    return Fail(text.empty() ? MakeFailure("error.output.native_open_failed") : text, code);
  }

  uint32_t stateError = 0;
  if (!StartKsStream(s, stateError))
    return Fail(MakeFailure("error.output.ks_run_failed", {Win32Text(stateError)}), 2);
  s.open = true;
  s.nativeEstablished = true;
  s.lastErrorCode = 0;
  log.Printf("KS Open OK path=%s pin=%lu rate=%d ch=%d frame=%d native=%d rtBuf=%lu ikscontrol=%d",
             U8(s.filterPath).c_str(), static_cast<unsigned long>(pinId), s.format.sampleRate,
             s.format.channels, s.format.frameBytes, s.dsdPassthrough ? 1 : 0,
             static_cast<unsigned long>(s.ringSize), 0);
  return true;
}

bool DSDNativeOutput::Write(const void* data, int32_t bytes) {
  Impl& s = *impl_;
  if (s.HostOpen()) {
    if (s.host->Write(static_cast<const uint8_t*>(data), bytes)) return true;
    s.lastError = s.host->LastError();
    // Code 1, a full reopen, is passed on; other host codes become 0.
    s.lastErrorCode = s.host->ErrorCode() == 1 ? 1 : 0;
    return false;
  }
  if (!s.open || !data || bytes <= 0) {
    s.lastError = MakeFailure("error.output.ks_not_open");
    DopDiagLog::Instance().Printf("KS Write reject open=%d bytes=%d", s.open ? 1 : 0, bytes);
    return false;
  }
  return KsStreamWrite(s, static_cast<const uint8_t*>(data), bytes);
}

void DSDNativeOutput::Drain() {
  Impl& s = *impl_;
  if (s.HostOpen()) {
    zsys::Clock& clock = zsys::Clock::Instance();
    for (int i = 0; i < kHostDrainPolls; ++i) {
      // Ends early on an empty queue or an abort; after the last poll Drain returns even if frames
      // are still queued.
      if (s.host->QueuedFrames() == 0 || s.host->AbortPending()) return;
      clock.SleepForMs(kHostDrainPollMs);
    }
    return;
  }
  KsStreamDrain(s);
}

void DSDNativeOutput::Close() {
  Impl& s = *impl_;
  DopDiagLog::Instance().Printf("KS Close open=%d pin=%p filter=%p", s.open ? 1 : 0,
                                static_cast<void*>(s.pin.get()),
                                static_cast<void*>(s.filter.get()));
  ReleaseStream();
}

bool DSDNativeOutput::Pause() {
  Impl& s = *impl_;
  if (s.HostOpen()) return s.host->Stop();
  if (!s.open) return true;
  DopDiagLog::Instance().Printf("KS Pause");
  const bool ok = SetPinState(s.pin.get(), zaudio::KsPinState::kPause);
  if (ok) {
    s.paused = true;
    // Realigned under streamLock once the pin has paused; after a failed state change neither the
    // flag nor the cursor is touched.
    std::lock_guard<std::mutex> g(s.streamLock);
    ResyncWriteCursor(s);
  }
  return ok;
}

bool DSDNativeOutput::Resume() {
  Impl& s = *impl_;
  if (s.HostOpen()) {
    s.host->Resume();
    DopDiagLog::Instance().Printf("KS-IASIO Resume requires idle callback prime");
    return true;
  }
  if (!s.open) return true;
  DopDiagLog::Instance().Printf("KS Resume");
  // The ring plays what it holds from here on, before this thread's next write.
  JoinProAudio(s.proAudio, "KS");
  {
    // The cursor is realigned before the pin runs, because from then on the play position moves.
    std::lock_guard<std::mutex> g(s.streamLock);
    ResyncWriteCursor(s);
  }
  const bool ok = SetPinState(s.pin.get(), zaudio::KsPinState::kRun);
  if (ok) s.paused = false;
  return ok;
}

bool DSDNativeOutput::Prime() {
  Impl& s = *impl_;
  if (s.HostOpen()) {
    if (s.host->Prime()) return true;
    s.lastError = s.host->LastError();
    s.lastErrorCode = s.host->ErrorCode() == 1 ? 1 : 0;
    return false;
  }
  // The pin has no separate prime step here, so being open is the answer.
  return s.open;
}

bool DSDNativeOutput::IsRunning() const {
  const Impl& s = *impl_;
  if (s.HostOpen()) return s.host->IsStreaming();
  // A paused pin stream still counts as running, whereas a host is asked whether it streams.
  return s.open;
}

void DSDNativeOutput::RequestAbort() {
  Impl& s = *impl_;
  DopDiagLog::Instance().Printf("KS RequestAbort");
  // The flag is set even when no host is published, and stays set until ClearAbort or the next
  // Open resets it.
  s.abort = true;
  WithAbortHost(s, [](VendorIasioHost& h) { h.Abort(); });
}

void DSDNativeOutput::ClearAbort() {
  Impl& s = *impl_;
  s.abort = false;
  WithAbortHost(s, [](VendorIasioHost& h) { h.ClearAbort(); });
}

void DSDNativeOutput::SetPrefillWhilePaused(bool) {}
void DSDNativeOutput::SetVolume(float gain) { impl_->volume = gain; }
float DSDNativeOutput::Volume() const { return impl_->volume; }
bool DSDNativeOutput::IsOpen() const { return impl_->open; }
const AudioOutputFormat& DSDNativeOutput::Format() const { return impl_->format; }
const char* DSDNativeOutput::BackendName() const { return "DSDNative"; }
std::string DSDNativeOutput::DescribeMode() const { return impl_->modeText; }
std::u16string DSDNativeOutput::DeviceName() const { return impl_->deviceName; }
bool DSDNativeOutput::IsExclusive() const { return impl_->open; }
int32_t DSDNativeOutput::LastErrorCode() const { return impl_->lastErrorCode; }
const std::string& DSDNativeOutput::LastError() const { return impl_->lastError; }
