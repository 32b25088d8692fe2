/*
 * Plays a DSD stream through an ASIO driver, with a playback thread on one side and the driver's
 * callback thread on the other. Open loads the driver, moves it from PCM to DSD, creates the
 * buffers and publishes the host in a process-wide pointer, but starts nothing. The first Write
 * calls Prime, which starts the driver and waits until its callbacks alternate; after that Write
 * fills the ring and OnBufferSwitch empties it. Trouble reported by the driver is only latched as
 * a reopen reason, which makes Prime and Write fail until the owner opens again. Stop needs Resume
 * before more data flows, and Abort needs ClearAbort as well.
 */
#include "output/VendorIasioHost.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "foundation/DopDiagLog.h"
#include "foundation/Failure.h"
#include "lib/text/Utf.h"
#include "output/IAudioOutput.h"
#include "output/KsBitReverse.h"
#include "output/RenderDevices.h"
#include "platform/sys/Clock.h"

namespace {

// Binary 01101001 has four ones and four zeros, so a run of it averages to mid level. Bit-reversed
// it is 10010110, equally balanced, so silence needs no bit-order conversion per channel.
constexpr uint8_t kDsdIdle = 0x69;
constexpr int32_t kAsioTrue = 1;
constexpr int kMaxChannelsAllowed = 8;
constexpr int32_t kDefaultChannels = 2;
constexpr int32_t kDefaultSettleMs = 1000;
// Settle wait weights of the format switch: PCM warm-up, DSD set, rate confirm.
constexpr int32_t kSettleWeightWarmup = 120;
constexpr int32_t kSettleWeightDsdSet = 150;
constexpr int32_t kSettleWeightRate = 80;
// Must stay the sum of the three weights above (120 + 150 + 80), or the waits no longer add up to
// the configured total.
constexpr int32_t kSettleWeightTotal = 350;
constexpr int32_t kBaseRate48k = 48000;
constexpr int32_t kBaseRate44k = 44100;
constexpr double kRateToleranceHz = 1.0;
constexpr int32_t kMinRingFrames = 8192;
constexpr int32_t kRingMs = 150;
constexpr int32_t kIdleCallbacksForReady = 4;  // alternating idle callbacks before data flows
constexpr int32_t kPostReadySilence = 2;
constexpr int64_t kPrimeTimeoutMs = 1500;
constexpr int64_t kRingWaitMs = 50;
// A writer waiting on a full ring gives up when the driver has not called back for this long.
constexpr int64_t kCallbackStallMs = 2000;
constexpr int32_t kErrorMessageBytes = 256;
constexpr int32_t kCreateBufferRetrySizes[] = {64, 128, 256, 512, 1024};
// Eight one-bit samples fill one byte, so a size that is a multiple of 8 gives whole bytes per
// channel.
constexpr int32_t kBufferGranule = 8;

// Taken before ringMutex_ and primeMutex_ where they nest; taking it while holding either of those
// could deadlock against Teardown.
std::mutex g_hostLock;  // every open, close, prime start, stop and abort
std::atomic<VendorIasioHost*> g_activeHost{nullptr};
// Set while Open is still talking to the driver, so that reset and rate callbacks raised by the
// format switch find their host before it becomes active.
std::atomic<VendorIasioHost*> g_openingHost{nullptr};
// Callbacks currently running on a driver thread; teardown waits for 0 before it frees anything.
std::atomic<int32_t> g_callbacksInFlight{0};
std::atomic<int32_t> g_settleMs{kDefaultSettleMs};

const char* ReasonText(int32_t reason) {
  switch (reason) {
    case VendorIasioHost::kReopenReset:
      return "driver reset request";
    case VendorIasioHost::kReopenResync:
      return "driver resync request";
    case VendorIasioHost::kReopenRateChange:
      return "unexpected sample-rate change";
    case VendorIasioHost::kReopenStartupTimeout:
      return "startup callback timeout";
    case VendorIasioHost::kReopenCallbackStall:
      return "driver callback stall";
    default:
      return "none";
  }
}

// Marks a callback as running for its whole scope.
class CallbackScope {
 public:
  // The scope must be built before the callback loads a host pointer. Teardown clears the pointers
  // and then waits for the count to reach 0, so a callback that still saw the old pointer is
  // already counted.
  CallbackScope() { g_callbacksInFlight.fetch_add(1); }
  ~CallbackScope() { g_callbacksInFlight.fetch_sub(1); }
};

// Serves the rate and message callbacks, which may arrive during Open. Buffer switches use
// g_activeHost alone, because an opening host may not have its buffers yet.
VendorIasioHost* CallbackHost() {
  VendorIasioHost* h = g_activeHost.load();
  return h ? h : g_openingHost.load();
}

bool Near(double a, double b) { return std::fabs(a - b) <= kRateToleranceHz; }

}  // namespace

VendorIasioHost::VendorIasioHost() { ResetFlags(); }

VendorIasioHost::~VendorIasioHost() { Close(); }

void VendorIasioHost::SetSwitchSettleMs(int32_t ms) { g_settleMs.store(std::max(ms, 0)); }
int32_t VendorIasioHost::SwitchSettleMs() { return g_settleMs.load(); }

// The one place that clears a latched reopen reason. It runs on construction, at the start of Open
// and at the end of Teardown, so Resume alone can't revive a host whose driver asked for a reopen.
// A last index of -1 means no callback has been seen.
void VendorIasioHost::ResetFlags() {
  armed_ = false;
  ready_ = false;
  idleCallbacks_ = 0;
  lastBufferIndex_ = -1;
  postReadySilence_ = 0;
  reopenReason_ = kReopenNone;
  acceptRateNotifications_ = false;
}

// Taking and dropping each mutex closes the gap in which a waiter has tested its condition but is
// not yet asleep; without it the notification could be missed. The caller must hold neither mutex.
void VendorIasioHost::WakeAll() {
  { std::lock_guard<std::mutex> g(ringMutex_); }
  ringSignal_.notify_all();
  { std::lock_guard<std::mutex> g(primeMutex_); }
  callbackSignal_.notify_all();
}

// Bytes for one channel. A buffer of 512 is 512 one-bit samples, hence 64 bytes, unless the driver
// runs at the byte rate, where it is 512 bytes.
int32_t VendorIasioHost::BytesPerCallback() const {
  return framesAreBytes_ ? bufferSize_ : bufferSize_ / 8;
}

void VendorIasioHost::FillSilence(int32_t index) {
  const int32_t n = BytesPerCallback();
  if (n < 1 || index < 0 || index > 1) return;
  for (int32_t ch = 0; ch < channels_; ++ch) {
    // Entries are null before the buffers are created and after Teardown.
    if (bufferInfos_[ch].buffers[index])
      std::memset(bufferInfos_[ch].buffers[index], kDsdIdle, static_cast<size_t>(n));
  }
}

// Sleeps this step's share of the total, rounded to the nearest millisecond. With 1000 ms the
// three weights give 343, 429 and 229 ms. The total is read anew each time, so a change during a
// switch affects the waits still to come.
void VendorIasioHost::SettleWait(int32_t weight) {
  const int32_t total = g_settleMs.load();
  if (total <= 0) return;
  zsys::Clock::Instance().SleepForMs(
      (static_cast<int64_t>(total) * weight + kSettleWeightTotal / 2) / kSettleWeightTotal);
}

// The driver's answer is ignored, so this is a best-effort step. driver_ must not be null.
void VendorIasioHost::BackToPcm() {
  zaudio::AsioIoFormat io;
  io.formatType = zaudio::kAsioPcmFormat;
  driver_->Future(zaudio::kAsioSetIoFormat, &io);
}

// Setting a rate counts only if the driver reports it back within 1 Hz; an OK from SetSampleRate
// alone is not enough.
bool VendorIasioHost::TrySetRate(double rate) {
  double got = 0;
  return driver_->CanSampleRate(rate) == zaudio::kAseOk &&
         driver_->SetSampleRate(rate) == zaudio::kAseOk &&
         driver_->GetSampleRate(&got) == zaudio::kAseOk && Near(got, rate);
}

// Goes through PCM at a base rate, then to the DSD format, then to the DSD rate, with a settle
// wait after each. Once DSD has been requested, every failing exit puts the driver back to PCM.
bool VendorIasioHost::SelectDsdFormat(int32_t bitRate) {
  DopDiagLog& log = DopDiagLog::Instance();
  BackToPcm();
  // Picks the PCM rate of the same clock family: 3072000 is 64 x 48000 and gets 48000, while
  // 2822400 is not a multiple of 48000 and gets 44100.
  double base = bitRate % kBaseRate48k == 0 ? kBaseRate48k : kBaseRate44k;
  if (driver_->CanSampleRate(base) == zaudio::kAseOk) {
    driver_->SetSampleRate(base);
  } else if (driver_->CanSampleRate(kBaseRate44k) == zaudio::kAseOk) {
    driver_->SetSampleRate(kBaseRate44k);
    base = kBaseRate44k;
  }
  SettleWait(kSettleWeightWarmup);
  log.Printf("KS-IASIO PCM warm-up base=%.0f bitRate=%d settleTotal=%dms", base, bitRate,
             g_settleMs.load());

  zaudio::AsioIoFormat canDo, set, get;
  canDo.formatType = set.formatType = zaudio::kAsioDsdFormat;
  // Preset to a value that is not the DSD format, so an answer the driver never filled in can't
  // pass for a confirmation.
  get.formatType = -1;
  // The result of this query is only logged; some other answer here does not stop the switch,
  // which is judged by the Set and Get calls below.
  const zaudio::AsioError canDoResult = driver_->Future(zaudio::kAsioCanDoIoFormat, &canDo);
  const zaudio::AsioError setResult = driver_->Future(zaudio::kAsioSetIoFormat, &set);
  SettleWait(kSettleWeightDsdSet);
  const zaudio::AsioError getResult = driver_->Future(zaudio::kAsioGetIoFormat, &get);
  log.Printf("KS-IASIO SetIoFormat CanDo=%ld/fmt=%ld Set=%ld/fmt=%ld Get=%ld/fmt=%ld",
             static_cast<long>(canDoResult), static_cast<long>(canDo.formatType),
             static_cast<long>(setResult), static_cast<long>(set.formatType),
             static_cast<long>(getResult), static_cast<long>(get.formatType));
  // ASIO's future call has its own success code besides the plain OK, so both are taken as
  // success.
  auto ok = [](zaudio::AsioError e) { return e == zaudio::kAseSuccess || e == zaudio::kAseOk; };
  // A failing Get does not veto the switch, but a Get that succeeds and names another format does.
  const bool accepted = ok(setResult) && set.formatType == zaudio::kAsioDsdFormat &&
                        (!ok(getResult) || get.formatType == zaudio::kAsioDsdFormat);
  if (!accepted) {
    BackToPcm();
    return false;
  }

  const int32_t byteRate = bitRate / 8;
  // Drivers differ in how they count DSD: the bit rate is tried first, then the byte rate. For
  // 2822400 the second attempt is 352800.
  if (!TrySetRate(bitRate)) {
    if (byteRate < kBaseRate44k || !TrySetRate(byteRate)) {
      BackToPcm();
      return false;
    }
  }
  SettleWait(kSettleWeightRate);
  double actual = 0;
  // Read again after the wait, since the rate may have moved while the driver settled. This
  // reading, not the earlier attempt, decides the unit.
  driver_->GetSampleRate(&actual);
  const bool bitMatch = Near(actual, bitRate);
  const bool byteMatch = Near(actual, byteRate) && byteRate >= kBaseRate44k;
  if (bitMatch || byteMatch) {
    // Decides how BytesPerCallback reads the buffer size for the whole session, so it must be
    // settled before buffers are sized.
    framesAreBytes_ = byteMatch && !bitMatch;
    log.Printf("KS-IASIO rate set actual=%.0f bitRate=%d framesAreBytes=%d", actual, bitRate,
               framesAreBytes_ ? 1 : 0);
    return true;
  }
  log.Printf("KS-IASIO rate confirm mismatch got=%.0f wantBits=%.0f wantBytes=%.0f", actual,
             static_cast<double>(bitRate), static_cast<double>(byteRate));
  BackToPcm();
  return false;
}

// Stores the text, releases whatever Open had acquired so far and returns false, so callers can
// return its result directly. The host stays flagged as aborted until the next Open.
bool VendorIasioHost::FailOpen(const std::string& text) {
  lastError_ = text;
  DopDiagLog::Instance().Printf("KS-IASIO %s", FailureText(text).c_str());
  Teardown();
  return false;
}

bool VendorIasioHost::Open(const std::u16string& endpointId, const std::u16string& deviceName,
                           const std::u16string& service, int32_t bitRate, int32_t channels,
                           bool sourceLsbFirst, void* window) {
  // Close locks g_hostLock itself, so it has to finish before Open takes that non-recursive lock
  // below.
  Close();
  lastError_.clear();
  errorCode_ = 0;
  bitRate_ = bitRate;
  sourceLsbFirst_ = sourceLsbFirst;
  // Close has just raised both flags; left set, they would make Prime refuse and Write drop its
  // data.
  abort_ = false;
  stopping_ = false;
  ResetFlags();
  DopDiagLog& log = DopDiagLog::Instance();

  const AsioDriverEntry entry = FindVendorAsioDriver(deviceName, service);
  if (entry.name.empty()) return FailOpen("no matching vendor ASIO DLL for this WASAPI device");
  driverName_ = entry.name;
  dllPath_ = entry.dllPath;
  log.Printf("KS-IASIO load driver='%s' dll='%s' (no Steinberg SDK)",
             WideToUtf8(driverName_).c_str(), WideToUtf8(dllPath_).c_str());

  std::unique_lock<std::mutex> hostLock(g_hostLock);
  // Clears the opening pointer when Open ends, if it still names this host.
  struct OpeningGuard {
    // The guard is declared after hostLock and therefore destroyed first, so the pointer is
    // cleared while the lock is still held.
    VendorIasioHost* self;
    ~OpeningGuard() {
      VendorIasioHost* expected = self;
      g_openingHost.compare_exchange_strong(expected, nullptr);
    }
  } openingGuard{this};

  if (g_activeHost.load() != nullptr) return FailOpen("vendor IASIO already in use");
  // No apartment to initialise here: drivers are plain objects on this platform.

  uint32_t hr = 0;
  driver_ = zaudio::AsioDriverRegistry::Instance().Create(entry.clsid, hr);
  if (!driver_) {
    // Code 2 marks a driver object that could not be created; CheckReopen uses 1 for a required
    // reopen.
    errorCode_ = 2;
    return FailOpen(fmt::format("CoCreateInstance failed hr=0x{:08X}", hr));
  }
  if (driver_->Init(window) != kAsioTrue) {
    char message[kErrorMessageBytes] = {};
    driver_->GetErrorMessage(message);
    // Guarantees termination even if the driver fills all 256 bytes.
    message[kErrorMessageBytes - 1] = 0;
    // The driver's own words tell a device that is not connected from other failures.
    if (IsDeviceNotConnectedText(message))
      return FailOpen(MakeFailure(kOutputDeviceNotConnected, {message}));
    return FailOpen(std::string("init failed: ") + message);
  }
  g_openingHost.store(this);

  if (!SelectDsdFormat(bitRate)) return FailOpen("SetIoFormat(DSD) rejected");
  // Until here, rate callbacks caused by the switch itself were only logged. From now on an
  // unexpected rate requests a reopen.
  acceptRateNotifications_ = true;
  // A reset or resync request that arrived during the switch means the driver's state can't be
  // built upon, so Open fails before creating buffers.
  if (reopenReason_.load() != kReopenNone)
    return FailOpen(std::string("driver requested full reopen during format switch: ") +
                    ReasonText(reopenReason_.load()));

  int32_t inputs = 0, outputs = 0;
  if (driver_->GetChannels(&inputs, &outputs) != zaudio::kAseOk || outputs < 1)
    return FailOpen("getChannels failed");
  int32_t minSize = 0, maxSize = 0, preferred = 0, granularity = 0;
  if (driver_->GetBufferSize(&minSize, &maxSize, &preferred, &granularity) != zaudio::kAseOk)
    return FailOpen("getBufferSize failed");
  bufferSize_ = ChooseAsioBufferSize(minSize, maxSize, preferred);
  // A request below 1 becomes 2 channels, and the result never exceeds the driver's outputs or 8:
  // asking for 6 on a 2-output device gives 2.
  channels_ = std::clamp(std::min(outputs, channels < 1 ? kDefaultChannels : channels), 1,
                         kMaxChannelsAllowed);

  for (int32_t ch = 0; ch < kMaxChannels; ++ch) bufferInfos_[ch] = {};
  for (int32_t ch = 0; ch < channels_; ++ch) {
    bufferInfos_[ch].isInput = 0;
    bufferInfos_[ch].channelNum = ch;
  }
  callbacks_.bufferSwitch = &VendorIasioHost::AsioBufferSwitch;
  callbacks_.sampleRateDidChange = &VendorIasioHost::AsioSampleRateDidChange;
  callbacks_.asioMessage = &VendorIasioHost::AsioMessage;
  callbacks_.bufferSwitchTimeInfo = &VendorIasioHost::AsioBufferSwitchTimeInfo;
  bool created =
      driver_->CreateBuffers(bufferInfos_, channels_, bufferSize_, &callbacks_) == zaudio::kAseOk;
  if (!created) {
    const int32_t first = bufferSize_;
    std::vector<int32_t> sizes = {minSize};
    sizes.insert(sizes.end(), std::begin(kCreateBufferRetrySizes),
                 std::end(kCreateBufferRetrySizes));
    // Each candidate is clamped to the driver's limits, where 0 or less means no limit, and cut to
    // a multiple of 8. With limits 256 to 2048 and a first try of 512, the entries 64 and 128
    // become 256, 512 is skipped and 1024 stays.
    for (int32_t s : sizes) {
      if (minSize > 0) s = std::max(s, minSize);
      if (maxSize > 0) s = std::min(s, maxSize);
      s -= s % kBufferGranule;
      if (s == first || s < kBufferGranule) continue;
      if (driver_->CreateBuffers(bufferInfos_, channels_, s, &callbacks_) == zaudio::kAseOk) {
        bufferSize_ = s;
        created = true;
        break;
      }
    }
  }
  if (!created) return FailOpen("createBuffers failed");
  // Set before any further failure exit, because Teardown disposes of the buffers only when this
  // is true.
  buffersCreated_ = true;
  // The driver's answer to this first call tells whether it wants the notification; if so,
  // OnBufferSwitch repeats it after each filled buffer.
  outputReadySupported_ = driver_->OutputReady() == zaudio::kAseOk;

  for (int32_t ch = 0; ch < channels_; ++ch) {
    channelInfos_[ch] = {};
    channelInfos_[ch].channel = ch;
    channelInfos_[ch].isInput = 0;
    if (driver_->GetChannelInfo(&channelInfos_[ch]) != zaudio::kAseOk)
      return FailOpen("getChannelInfo failed");
    // Types are checked per channel and kept, because the bit order may differ between channels.
    // channelType_ below holds the first one for the log only.
    const int32_t type = channelInfos_[ch].type;
    if (type == zaudio::kAsioStDsdInt8Ner8)
      return FailOpen(
          fmt::format("output channel {} is ASIOSTDSDInt8NER8; unpacked "
                      "one-sample-per-byte DSD is not supported",
                      ch));
    if (type != zaudio::kAsioStDsdInt8Lsb1 && type != zaudio::kAsioStDsdInt8Msb1)
      return FailOpen(fmt::format(
          "output channel {} is not a supported packed DSD channel after SetIoFormat", ch));
  }
  channelType_ = channelInfos_[0].type;
  if (reopenReason_.load() != kReopenNone)
    return FailOpen(std::string("driver requested full reopen during setup: ") +
                    ReasonText(reopenReason_.load()));

  // A frame is one byte, eight DSD samples, for each channel. DSD at 2822400 in stereo becomes
  // 352800 frames per second of 2 bytes.
  format_ = {};
  format_.sampleRate = bitRate / 8;
  format_.channels = channels_;
  format_.frameBytes = channels_;
  format_.sampleFormat = kPcmUnknown;
  {
    std::lock_guard<std::mutex> g(ringMutex_);
    // Holds 150 ms but at least 8192 frames. At 352800 frames per second that is 52920 frames, or
    // 105840 bytes in stereo.
    ringCapacity_ = static_cast<size_t>(std::max<int64_t>(
        kMinRingFrames, static_cast<int64_t>(format_.sampleRate) * kRingMs / 1000));
    ring_.assign(ringCapacity_ * static_cast<size_t>(channels_), kDsdIdle);
    ringRead_ = ringWrite_ = ringCount_ = 0;
    // Sized up front so that the callback normally has no need to allocate.
    work_.assign(static_cast<size_t>(std::max(BytesPerCallback(), 0)) * channels_, kDsdIdle);
  }
  modeText_ = fmt::format("{} {}Hz DSD {}ch buf={} dll={}", WideToUtf8(driverName_), bitRate,
                          channels_, bufferSize_, WideToUtf8(dllPath_));

  open_ = true;
  // Published last, when buffers, channel types and ring are complete, since callbacks can reach
  // the host from this point. They still do nothing until Prime arms it.
  g_activeHost.store(this);
  started_ = false;
  FillSilence(1);

  // What is saved here is put back by Teardown, so the endpoint's volume is restored on each way
  // of closing.
  ForceEndpointVolumeFor(endpointId, deviceName, &volumeSave_);
  log.Printf(
      "KS-IASIO Native OK rate=%d ch=%d frame=%d chType=%ld buf=%ld framesAreBytes=%d "
      "bytesPerCb=%d driver=%s",
      format_.sampleRate, format_.channels, format_.frameBytes, static_cast<long>(channelType_),
      static_cast<long>(bufferSize_), framesAreBytes_ ? 1 : 0, BytesPerCallback(),
      modeText_.c_str());
  return true;
}

// Only the first reason is kept; later ones still drop readiness and wake the waiters. Nothing is
// closed here, which makes it usable from a driver callback. WakeAll takes ringMutex_, so the
// caller must not hold it.
void VendorIasioHost::RequestReopen(int32_t reason) {
  int32_t expected = kReopenNone;
  if (reopenReason_.compare_exchange_strong(expected, reason))
    DopDiagLog::Instance().Printf("KS-IASIO request full reopen: %s", ReasonText(reason));
  ready_ = false;
  postReadySilence_ = 0;
  WakeAll();
}

// Returns true when the operation must fail. The reason is not consumed, so each later Prime or
// Write on an open host fails too until it is reopened.
bool VendorIasioHost::CheckReopen(const char* operation) {
  const int32_t reason = reopenReason_.load();
  if (reason == kReopenNone) return false;
  lastError_ =
      std::string(operation) + ": full Native reopen required (" + ReasonText(reason) + ")";
  errorCode_ = 1;
  DopDiagLog::Instance().Printf("KS-IASIO %s", FailureText(lastError_).c_str());
  return true;
}

// Starts the driver if needed and blocks for up to 1.5 s until four callbacks with alternating
// indices have been counted. Returns true at once when the stream is already running.
bool VendorIasioHost::Prime() {
  DopDiagLog& log = DopDiagLog::Instance();
  if (!open_ || !driver_) {
    lastError_ = "vendor IASIO is not open";
    return false;
  }
  if (CheckReopen("prime")) return false;
  if (ready_ && started_) return true;
  if (abort_ || stopping_) {
    lastError_ = "vendor IASIO prime aborted";
    return false;
  }
  {
    std::lock_guard<std::mutex> hostLock(g_hostLock);
    // Checked again because another thread may have closed the host while this one waited for the
    // lock.
    if (!open_) {
      lastError_ = "vendor IASIO closed while priming";
      return false;
    }
    if (CheckReopen("prime")) return false;
    if (!started_) {
      ready_ = false;
      postReadySilence_ = 0;
      idleCallbacks_ = 0;
      lastBufferIndex_ = -1;
      // Armed before Start, as the driver may call back before Start returns and an unarmed
      // callback is neither filled nor counted.
      armed_ = true;
      acceptRateNotifications_ = true;
      FillSilence(1);
      started_ = true;
      if (driver_->Start() != zaudio::kAseOk) {
        started_ = false;
        armed_ = false;
        lastError_ = "vendor IASIO start failed during Native prime";
        log.Printf("KS-IASIO %s", FailureText(lastError_).c_str());
        return false;
      }
      log.Printf("KS-IASIO Native prime started; waiting for %u alternating idle callbacks",
                 static_cast<unsigned>(kIdleCallbacksForReady));
    }
  }
  {
    zsys::Clock& clock = zsys::Clock::Instance();
    // The host lock has been released by now, so Stop, Abort and Close can get through during the
    // wait; the condition lists the flags they raise.
    std::unique_lock<std::mutex> l(primeMutex_);
    clock.WaitUntilNs(callbackSignal_, l, clock.NowNs() + kPrimeTimeoutMs * 1'000'000, [&] {
      return ready_ || reopenReason_.load() != kReopenNone || abort_ || stopping_ || !open_;
    });
  }
  if (CheckReopen("prime")) return false;
  if (abort_ || stopping_ || !open_) {
    lastError_ = "vendor IASIO prime aborted while waiting for callbacks";
    return false;
  }
  if (ready_) {
    // Makes the next two callbacks play idle bytes and leave the ring untouched.
    postReadySilence_ = kPostReadySilence;
    log.Printf("KS-IASIO Native prime ready callbacks=%u lastBuffer=%ld postReadySilence=%u",
               static_cast<unsigned>(idleCallbacks_.load()),
               static_cast<long>(lastBufferIndex_.load()),
               static_cast<unsigned>(postReadySilence_.load()));
    return !CheckReopen("prime");
  }
  // No readiness in time is latched like a driver request, and CheckReopen then turns it into the
  // error text and code.
  RequestReopen(kReopenStartupTimeout);
  CheckReopen("prime");
  return false;
}

// Blocks until all whole frames are in the ring. Returns true when they are queued or when the
// stream is stopping, false on abort, a required reopen or a failed Prime. It primes on demand, so
// callers need not call Prime first.
bool VendorIasioHost::Write(const uint8_t* data, int32_t bytes) {
  if (!open_ || !data) return false;
  const int32_t frameBytes = format_.frameBytes;
  if (frameBytes < 1) return false;
  if (CheckReopen("write")) return false;
  // Zero bytes succeed, while less than one frame fails. Callers should pass whole frames: 7 bytes
  // of stereo queue 3 frames and the last byte is not taken.
  if (bytes < frameBytes) return bytes == 0;
  if (stopping_) return true;
  if (!open_ || !started_ || !ready_ || reopenReason_.load() != kReopenNone) {
    if (!Prime()) return false;
  }
  zsys::Clock& clock = zsys::Clock::Instance();
  const size_t frames = static_cast<size_t>(bytes / frameBytes);
  const size_t fb = static_cast<size_t>(frameBytes);
  size_t done = 0;
  while (done < frames) {
    // Tested before stopping_, because Abort raises both flags and the other order would report an
    // aborted write as a success.
    if (abort_) {
      lastError_ = "vendor IASIO write aborted";
      return false;
    }
    if (stopping_) return true;
    if (CheckReopen("write")) return false;
    size_t copied = 0;
    {
      std::unique_lock<std::mutex> l(ringMutex_);
      auto blocked = [&] {
        return ringCount_ >= ringCapacity_ && !abort_ && !stopping_ &&
               reopenReason_.load() == kReopenNone;
      };
      // Progress is measured in callbacks, not free space, so a driver that is alive but still
      // playing idle bytes is not taken for a stalled one.
      uint64_t seen = bufferSwitches_.load();
      int64_t lastProgressMs = clock.NowMs();
      while (blocked()) {
        clock.WaitForMs(ringSignal_, l, kRingWaitMs, [&] { return !blocked(); });
        if (bufferSwitches_.load() != seen) {
          seen = bufferSwitches_.load();
          lastProgressMs = clock.NowMs();
        } else if (blocked() && clock.NowMs() - lastProgressMs >= kCallbackStallMs) {
          // RequestReopen locks ringMutex_ through WakeAll, so calling it with the lock held would
          // deadlock. The latched reason then ends the wait and CheckReopen below fails the write.
          l.unlock();
          RequestReopen(kReopenCallbackStall);
          l.lock();
        }
      }
      if (abort_) {
        lastError_ = "vendor IASIO write aborted";
        return false;
      }
      if (stopping_) return true;
      if (CheckReopen("write")) return false;
      while (done < frames && ringCount_ < ringCapacity_) {
        // Copies up to the nearest of three ends: the input, the free space or the end of the
        // ring. With 52920 frames of capacity and the write position at 52900, 100 frames go in as
        // 20 and then 80 from the start.
        const size_t run =
            std::min({frames - done, ringCapacity_ - ringCount_, ringCapacity_ - ringWrite_});
        std::memcpy(ring_.data() + ringWrite_ * fb, data + done * fb, run * fb);
        ringWrite_ = (ringWrite_ + run) % ringCapacity_;
        ringCount_ += run;
        done += run;
        copied += run;
      }
    }
    if (copied == 0) clock.SleepForMs(1);
  }
  return true;
}

// Runs on the driver's thread and fills one half of the double buffer. It plays idle bytes while
// counting towards readiness, then for the silent callbacks set by Prime, and only then takes data
// from the ring.
void VendorIasioHost::OnBufferSwitch(int32_t index) {
  if (!open_ || !armed_ || (index != 0 && index != 1) || channels_ <= 0 || bufferSize_ <= 0) return;
  bufferSwitches_.fetch_add(1);
  if (!ready_ || reopenReason_.load() != kReopenNone) {
    FillSilence(index);
    if (reopenReason_.load() == kReopenNone) {
      const int32_t previous = lastBufferIndex_.exchange(index);
      // Counts strict alternation: indices 0, 1, 0, 1 reach 4 and make the host ready, while 0, 1,
      // 1 starts again at 1. The callback that completes the count still plays idle bytes.
      const int32_t count = (previous == -1 || previous == index) ? 1 : idleCallbacks_.load() + 1;
      idleCallbacks_ = count;
      if (count >= kIdleCallbacksForReady) ready_ = true;
    }
    WakeAll();
  } else if (postReadySilence_.load() > 0) {
    postReadySilence_.fetch_sub(1);
    FillSilence(index);
    { std::lock_guard<std::mutex> g(ringMutex_); }
    ringSignal_.notify_all();
  } else {
    const int32_t n = BytesPerCallback();
    if (n < 1) {
      FillSilence(index);
    } else {
      // One frame holds one byte per channel, so bytes per channel and ring frames are the same
      // number here.
      const size_t need = static_cast<size_t>(n);
      const size_t ch = static_cast<size_t>(channels_);
      bool moved = false;
      {
        std::lock_guard<std::mutex> g(ringMutex_);
        if (work_.size() < need * ch) work_.resize(need * ch, kDsdIdle);
        // All or nothing: when fewer frames are queued than one callback needs, they stay in the
        // ring for a later callback and this buffer is filled with idle bytes.
        if (!abort_ && !stopping_ && ringCount_ >= need) {
          size_t copied = 0;
          while (copied < need) {
            const size_t run = std::min(need - copied, ringCapacity_ - ringRead_);
            std::memcpy(work_.data() + copied * ch, ring_.data() + ringRead_ * ch, run * ch);
            ringRead_ = (ringRead_ + run) % ringCapacity_;
            copied += run;
          }
          ringCount_ -= need;
          moved = true;
        }
      }
      // The lock is held only for the copy into work_; sorting into channels happens after it, so
      // the writer is not held up by that.
      ringSignal_.notify_all();
      if (!moved) {
        FillSilence(index);
      } else {
        for (size_t c = 0; c < ch; ++c) {
          auto* dst = static_cast<uint8_t*>(bufferInfos_[c].buffers[index]);
          if (!dst) continue;
          const int32_t type = channelInfos_[c].type;
          // Lsb1 channels play the lowest bit first and Msb1 channels the highest. Bytes are
          // reversed only where the source order differs, so that 0x01 becomes 0x80.
          const bool reverse = (type == zaudio::kAsioStDsdInt8Msb1 && sourceLsbFirst_) ||
                               (type == zaudio::kAsioStDsdInt8Lsb1 && !sourceLsbFirst_);
          // Frames are interleaved, so a channel starts at its own offset and steps by the channel
          // count: in stereo, channel 1 reads bytes 1, 3, 5.
          const uint8_t* src = work_.data() + c;
          if (reverse) {
            for (size_t i = 0; i < need; ++i) dst[i] = DsdReverseBits(src[i * ch]);
          } else {
            for (size_t i = 0; i < need; ++i) dst[i] = src[i * ch];
          }
        }
      }
    }
  }
  // Reached on the idle paths too, since the driver waits for the same signal whatever the buffer
  // holds.
  if (outputReadySupported_ && driver_) driver_->OutputReady();
}

bool VendorIasioHost::Stop() {
  if (!open_) return true;
  // Flags are raised and waiters woken before the host lock is taken, so a blocked Write or Prime
  // returns and further callbacks leave early.
  stopping_ = true;
  armed_ = false;
  ready_ = false;
  postReadySilence_ = 0;
  acceptRateNotifications_ = false;
  WakeAll();
  std::lock_guard<std::mutex> hostLock(g_hostLock);
  // The exchange lets just one of Stop, Abort and Teardown stop the driver for each start.
  if (started_.exchange(false) && driver_) {
    driver_->Stop();
    DopDiagLog::Instance().Printf("KS-IASIO Pause stop");
  }
  std::lock_guard<std::mutex> g(ringMutex_);
  // Queued audio is discarded, so playback after Resume begins with newly written data.
  ringCount_ = ringRead_ = ringWrite_ = 0;
  return true;
}

// Resets flags only. started_ is still false after Stop, so the next Write or Prime starts the
// driver again and repeats the callback count. A pending abort or reopen reason stays in force.
void VendorIasioHost::Resume() {
  stopping_ = false;
  armed_ = false;
  ready_ = false;
  postReadySilence_ = 0;
  idleCallbacks_ = 0;
  lastBufferIndex_ = -1;
  acceptRateNotifications_ = true;
  WakeAll();
}

void VendorIasioHost::Abort() {
  abort_ = true;
  stopping_ = true;
  armed_ = false;
  ready_ = false;
  postReadySilence_ = 0;
  acceptRateNotifications_ = false;
  WakeAll();
  // Never wait for the host lock: an open holds it through the format switch and its settle
  // waits (about a second). Whoever holds it sees the abort flag; a driver left running stops
  // when the stream is closed.
  std::unique_lock<std::mutex> hostLock(g_hostLock, std::try_to_lock);
  if (!hostLock.owns_lock()) {
    DopDiagLog::Instance().Printf("KS-IASIO abort while the host is busy");
    return;
  }
  if (started_.exchange(false) && driver_) {
    driver_->Stop();
    DopDiagLog::Instance().Printf("KS-IASIO abort stop");
  }
}

// Leaves stopping_ set; without Resume, Write would keep accepting data and dropping it.
void VendorIasioHost::ClearAbort() { abort_ = false; }

// Also true while the silent callbacks after Prime run and while the ring is empty; it describes
// the driver's state, not whether music is heard.
bool VendorIasioHost::IsStreaming() const {
  return open_ && started_ && ready_ && reopenReason_.load() == kReopenNone;
}

// In frames of one byte per channel: 35280 frames at 352800 per second are 100 ms.
size_t VendorIasioHost::QueuedFrames() const {
  std::lock_guard<std::mutex> g(ringMutex_);
  return ringCount_;
}

// Runs with the host lock held. The driver is stopped and every running callback has left before
// the host stops being reachable and before the buffers and the driver are released.
void VendorIasioHost::Teardown() {
  // Must cope with a half-opened host, as FailOpen calls it at various stages; hence the tests for
  // the driver, the buffers and the saved volume below.
  abort_ = true;
  stopping_ = true;
  armed_ = false;
  ready_ = false;
  acceptRateNotifications_ = false;
  open_ = false;
  WakeAll();
  if (driver_ && started_.exchange(false)) driver_->Stop();
  started_ = false;
  VendorIasioHost* self = this;
  // Clears the pointer only if it names this host, so a second host that fails with "already in
  // use" does not unseat the active one.
  g_activeHost.compare_exchange_strong(self, nullptr);
  // A failed exchange overwrites self with the value it found, so it has to be set again.
  self = this;
  g_openingHost.compare_exchange_strong(self, nullptr);
  while (g_callbacksInFlight.load() != 0) std::this_thread::yield();
  if (driver_) {
    // The order matters: buffers are disposed of while the driver object exists, then the format
    // goes back to PCM, then the driver is released.
    if (buffersCreated_) driver_->DisposeBuffers();
    BackToPcm();
    driver_.reset();
  }
  buffersCreated_ = false;
  outputReadySupported_ = false;
  if (volumeSave_.saved) {
    RestoreEndpointVolume(volumeSave_);
    volumeSave_ = EndpointVolumeSave{};
  }
  comInitialised_ = false;
  for (auto& b : bufferInfos_) b = {};
  {
    std::lock_guard<std::mutex> g(ringMutex_);
    ringCount_ = ringRead_ = ringWrite_ = 0;
  }
  ResetFlags();
}

// Raises the flags and wakes waiters before asking for the lock, so a blocked Write or Prime can
// leave. Calling it twice, or on a host that was never opened, is harmless.
void VendorIasioHost::Close() {
  abort_ = true;
  stopping_ = true;
  WakeAll();
  std::lock_guard<std::mutex> hostLock(g_hostLock);
  Teardown();
}

void VendorIasioHost::AsioBufferSwitch(int32_t index, int32_t) {
  CallbackScope scope;
  if (VendorIasioHost* h = g_activeHost.load()) h->OnBufferSwitch(index);
}

zaudio::AsioTime* VendorIasioHost::AsioBufferSwitchTimeInfo(zaudio::AsioTime* params, int32_t index,
                                                            int32_t) {
  CallbackScope scope;
  if (VendorIasioHost* h = g_activeHost.load()) h->OnBufferSwitch(index);
  return params;
}

void VendorIasioHost::AsioSampleRateDidChange(double rate) {
  CallbackScope scope;
  VendorIasioHost* h = CallbackHost();
  if (!h) return;
  DopDiagLog& log = DopDiagLog::Instance();
  // Notifications during opening, stopping or teardown are expected side effects and must not
  // latch a reopen.
  if (!h->acceptRateNotifications_) {
    log.Printf("KS-IASIO sample-rate notification during host transition rate=%.0f", rate);
    return;
  }
  // Both units count as the stream's own rate: for 2822400 also 352800. A change to 44100, for
  // example, requests a reopen.
  if (Near(rate, h->bitRate_) || Near(rate, h->bitRate_ / 8)) {
    log.Printf("KS-IASIO sample-rate notification accepted rate=%.0f", rate);
    return;
  }
  h->RequestReopen(kReopenRateChange);
}

int32_t VendorIasioHost::AsioMessage(int32_t selector, int32_t value, void*, double*) {
  CallbackScope scope;
  switch (selector) {
    case zaudio::kAsioSelectorSupported:
      return (value == zaudio::kAsioEngineVersion || value == zaudio::kAsioResetRequest ||
              value == zaudio::kAsioResyncRequest || value == zaudio::kAsioSupportsTimeInfo ||
              value == zaudio::kAsioSupportsTimeCode)
                 ? 1
                 : 0;
    case zaudio::kAsioEngineVersion:
      // Tells the driver that the host follows version 2 of the ASIO interface.
      return 2;
    case zaudio::kAsioResetRequest:
    case zaudio::kAsioResyncRequest:
      // The request is only recorded. Tearing down from here would never finish, because Teardown
      // waits for running callbacks and this is one of them.
      if (VendorIasioHost* h = CallbackHost())
        h->RequestReopen(selector == zaudio::kAsioResetRequest ? kReopenReset : kReopenResync);
      return 1;
    case zaudio::kAsioSupportsTimeInfo:
      // Allows the driver to use the time-info variant of the buffer callback; both variants end
      // in OnBufferSwitch.
      return 1;
    default:
      return 0;
  }
}
