/*
 * Plays the part of an audio device and its stream clients, in memory and on zsys::Clock. Activate
 * makes a SimAudioClient; the host initialises it, arms the event if it asked for one, starts it,
 * and then repeats wait, GetBuffer and ReleaseBuffer. No thread plays the frames: calls that
 * depend on the position first bring it up to the present with AdvanceLocked. Clients and volume
 * objects share ownership of the endpoint and work under its mutex_, which methods ending in
 * Locked expect to be held. Tests script errors and device loss on the endpoint and read back
 * captured bytes and counters.
 */
#include "platform/audio/sim/SimEndpoint.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>

#include "platform/sys/Clock.h"

namespace zaudio {

namespace {

constexpr int64_t kNsPer100Ns = 100;
constexpr int64_t kNsPerSecond = 1'000'000'000;
// Durations and periods of a stream come in 100 ns units, clock times in ns: 10 ms is 100000 units
// but 10000000 ns.
constexpr int64_t kHundredNsPerSecond = 10'000'000;

// Exclusive matching: rate, channels, float or integer, container and valid bits, alignment.
bool SameStreamFormat(const WaveFormat& a, const WaveFormat& b) {
  return a.sampleRate == b.sampleRate && a.channels == b.channels && a.IsFloat() == b.IsFloat() &&
         a.bitsPerSample == b.bitsPerSample && a.EffectiveBits() == b.EffectiveBits() &&
         a.blockAlign == b.blockAlign;
}

}  // namespace

// Gives one copy of format per rate, in the order of rates and with duplicates kept; an empty list
// gives an empty result.
std::vector<WaveFormat> SimFormatsAtRates(const std::vector<uint32_t>& rates,
                                          const WaveFormat& format) {
  std::vector<WaveFormat> out;
  for (uint32_t r : rates) {
    WaveFormat f = format;
    f.sampleRate = r;
    // The byte rate depends on the sample rate, so it would be stale without this.
    f.UpdateByteRate();
    out.push_back(f);
  }
  return out;
}

// --- Session and endpoint volume ---

class SimSessionVolume final : public SessionVolume {
 public:
  explicit SimSessionVolume(std::shared_ptr<SimEndpoint> ep) : ep_(std::move(ep)) {}
  Result SetMasterVolume(float scalar) override {
    // The session settings are just stored for SessionScalar and SessionMute to read back.
    // Captured bytes are not scaled by them, and neither device loss nor the range is checked
    // here.
    std::lock_guard<std::mutex> g(ep_->mutex_);
    ep_->sessionScalar_ = scalar;
    return Result::kOk;
  }
  Result SetMute(bool mute) override {
    std::lock_guard<std::mutex> g(ep_->mutex_);
    ep_->sessionMute_ = mute;
    return Result::kOk;
  }

 private:
  std::shared_ptr<SimEndpoint> ep_;
};

class SimEndpointVolume final : public EndpointVolume {
 public:
  explicit SimEndpointVolume(std::shared_ptr<SimEndpoint> ep) : ep_(std::move(ep)) {}
  Result GetMasterVolumeLevelScalar(float* scalar) override {
    std::lock_guard<std::mutex> g(ep_->mutex_);
    if (ep_->GoneLocked()) return Result::kDeviceInvalidated;
    *scalar = ep_->config_.endpointScalar;
    return Result::kOk;
  }
  Result SetMasterVolumeLevelScalar(float scalar) override {
    std::lock_guard<std::mutex> g(ep_->mutex_);
    if (ep_->GoneLocked()) return Result::kDeviceInvalidated;
    // Written as a negated range so that NaN, which fails every comparison, is refused too.
    if (!(scalar >= 0.0f && scalar <= 1.0f)) return Result::kFail;
    ep_->config_.endpointScalar = scalar;
    // Counts sets made through this interface; SimEndpoint::SetEndpointVolume changes the same
    // value without counting.
    ++ep_->endpointVolumeSets_;
    return Result::kOk;
  }
  Result GetMute(bool* mute) override {
    std::lock_guard<std::mutex> g(ep_->mutex_);
    if (ep_->GoneLocked()) return Result::kDeviceInvalidated;
    *mute = ep_->config_.endpointMute;
    return Result::kOk;
  }
  Result SetMute(bool mute) override {
    std::lock_guard<std::mutex> g(ep_->mutex_);
    if (ep_->GoneLocked()) return Result::kDeviceInvalidated;
    ep_->config_.endpointMute = mute;
    return Result::kOk;
  }

 private:
  std::shared_ptr<SimEndpoint> ep_;
};

// --- The stream client ---

class SimAudioClient final : public AudioClient {
 public:
  explicit SimAudioClient(std::shared_ptr<SimEndpoint> ep) : ep_(std::move(ep)) {}
  ~SimAudioClient() override {
    std::lock_guard<std::mutex> g(ep_->mutex_);
    // Gives back the exclusive slot taken in InitializeLocked; otherwise later exclusive clients
    // would get kDeviceInUse. The lock above means a client must not be destroyed while the
    // endpoint's mutex is held.
    if (initialized_ && mode_ == ShareMode::kExclusive) --ep_->exclusiveStreams_;
  }

  Result GetMixFormat(WaveFormat* out) override {
    std::lock_guard<std::mutex> g(ep_->mutex_);
    if (ep_->GoneLocked()) return Result::kDeviceInvalidated;
    *out = ep_->config_.mixFormat;
    return Result::kOk;
  }

  Result IsFormatSupported(ShareMode mode, const WaveFormat& format) override {
    std::lock_guard<std::mutex> g(ep_->mutex_);
    if (ep_->GoneLocked()) return Result::kDeviceInvalidated;
    // A refusal depends on the mode: kFalse for shared, kUnsupportedFormat for exclusive. The
    // latter also covers a device that forbids exclusive mode, which Initialize reports as
    // kExclusiveModeNotAllowed.
    return SupportedLocked(mode, format) ? Result::kOk
           : mode == ShareMode::kShared  ? Result::kFalse
                                         : Result::kUnsupportedFormat;
  }

  Result GetDevicePeriod(int64_t* defaultPeriod, int64_t* minimumPeriod) override {
    std::lock_guard<std::mutex> g(ep_->mutex_);
    if (ep_->GoneLocked()) return Result::kDeviceInvalidated;
    if (defaultPeriod) *defaultPeriod = ep_->config_.defaultPeriod;
    if (minimumPeriod) *minimumPeriod = ep_->config_.minimumPeriod;
    return Result::kOk;
  }

  Result Initialize(ShareMode mode, bool eventCallback, int64_t bufferDuration, int64_t periodicity,
                    const WaveFormat& format) override {
    std::lock_guard<std::mutex> g(ep_->mutex_);
    const Result r = InitializeLocked(mode, eventCallback, bufferDuration, periodicity, format);
    // Failed attempts are logged too. The size of captured_ at this moment marks where the bytes
    // of this stream begin in the capture.
    ep_->initializeCalls_.push_back(
        {mode, eventCallback, bufferDuration, periodicity, format, r, ep_->captured_.size()});
    return r;
  }

  Result GetBufferSize(uint32_t* frames) override {
    std::lock_guard<std::mutex> g(ep_->mutex_);
    if (ep_->GoneLocked()) return Result::kDeviceInvalidated;
    // Before initialisation a size is available in one case: after kBufferSizeNotAligned the host
    // reads the aligned frame count here and tries again with it.
    if (!initialized_ && alignedFrames_ == 0) return Result::kNotInitialized;
    *frames = initialized_ ? bufferFrames_ : alignedFrames_;
    return Result::kOk;
  }

  uint32_t StreamPeriodFrames() const override {
    std::lock_guard<std::mutex> g(ep_->mutex_);
    if (!initialized_) return 0;
    // Adding half a second's worth of units rounds to the nearest frame: 5 ms at 44100 Hz is 220.5
    // and gives 221. The clamp keeps the period within the buffer.
    const int64_t frames =
        (period_ * format_.sampleRate + kHundredNsPerSecond / 2) / kHundredNsPerSecond;
    return static_cast<uint32_t>(std::clamp<int64_t>(frames, 1, bufferFrames_));
  }

  Result SetEventHandle() override {
    std::lock_guard<std::mutex> g(ep_->mutex_);
    if (!initialized_) return Result::kNotInitialized;
    if (!eventCallback_) return Result::kEventHandleNotSet;
    eventArmed_ = true;
    return Result::kOk;
  }

  // Returns kSignaled for three reasons: a SignalEvent, a lost device, or a period boundary passed
  // while running with the event armed.
  WaitStatus WaitForEvent(int timeoutMs) override {
    zsys::Clock& clock = zsys::Clock::Instance();
    std::unique_lock<std::mutex> l(ep_->mutex_);
    if (!initialized_) return WaitStatus::kFailed;
    const int64_t deadline = clock.NowNs() + int64_t{timeoutMs} * 1'000'000;
    for (;;) {
      const int64_t now = clock.NowNs();
      // The period index comes from runNs_, so the position must be current before the tests
      // below.
      AdvanceLocked(now);
      // A vanished device wakes its waiter so the next stream call reports it.
      if (signaled_ || ep_->GoneLocked()) {
        signaled_ = false;
        return WaitStatus::kSignaled;
      }
      if (eventArmed_ && running_ && PeriodIndexLocked() > lastEventPeriod_) {
        // Jumps to the current period, so several periods missed between two waits give one event
        // and not a burst.
        lastEventPeriod_ = PeriodIndexLocked();
        return WaitStatus::kSignaled;
      }
      // Tested after the events, so a timeout of 0 still reports one that is already due.
      if (now >= deadline) return WaitStatus::kTimeout;
      int64_t wake = deadline;
      if (eventArmed_ && running_) {
        const int64_t periodNs = PeriodNsLocked();
        // With a 10 ms period and 23 ms of run time, the next boundary is 7 ms away.
        const int64_t toNext = periodNs - runNs_ % periodNs;
        wake = std::min(wake, now + toNext);
      }
      // The predicate covers SignalEvent alone; period boundaries are found by waking at the
      // computed time and going round the loop.
      clock.WaitUntilNs(cv_, l, wake, [this] { return signaled_; });
    }
  }

  void SignalEvent() override {
    {
      std::lock_guard<std::mutex> g(ep_->mutex_);
      // The flag stays set until a wait consumes it, so a signal sent before the wait is not lost.
      signaled_ = true;
    }
    cv_.notify_all();
  }

  Result GetCurrentPadding(uint32_t* frames) override {
    std::lock_guard<std::mutex> g(ep_->mutex_);
    if (ep_->GoneLocked()) return Result::kDeviceInvalidated;
    if (!initialized_) return Result::kNotInitialized;
    AdvanceLocked(zsys::Clock::Instance().NowNs());
    ++ep_->paddingReads_;
    *frames = ReportedPaddingLocked();
    return Result::kOk;
  }

  // Paces a host that polls instead of using events. True means that the call slept, not that room
  // is free; false means that nothing was waited for and the caller must pace itself.
  bool WaitForRoom(int timeoutMs) override {
    zsys::Clock& clock = zsys::Clock::Instance();
    int64_t waitNs = int64_t{timeoutMs} * 1'000'000;
    {
      std::lock_guard<std::mutex> g(ep_->mutex_);
      const int64_t step = ep_->config_.roomStepNs;
      const int64_t tick = ep_->config_.wakeTickNs;
      if (!initialized_ || eventCallback_ || (step <= 0 && tick <= 0)) return false;
      const int64_t now = clock.NowNs();
      AdvanceLocked(now);
      if (tick > 0) {
        // Ticks are counted from the initialise, running or not: with a 15 ms tick and 40 ms gone
        // by, the wait is 5 ms.
        waitNs = std::min(waitNs, tick - (now - initNs_) % tick);  // next tick
      } else if (running_) {
        // Steps follow run time: with a 10 ms step and 23 ms run, the wait is 7 ms. A stopped
        // stream without a tick waits the whole timeout.
        waitNs = std::min(waitNs, (runNs_ / step + 1) * step - runNs_);  // next step
      }
    }
    // Sleeps without the lock so other threads can use the endpoint, and for at least 1 ns even
    // when the timeout is 0.
    clock.SleepForNs(std::max<int64_t>(waitNs, 1));
    return true;
  }

  Result GetBuffer(uint32_t frames, uint8_t** data) override {
    std::lock_guard<std::mutex> g(ep_->mutex_);
    if (ep_->GoneLocked()) return Result::kDeviceInvalidated;
    if (!initialized_) return Result::kNotInitialized;
    // A buffer obtained earlier must be released first. A request for 0 frames leaves nothing
    // pending and does not block the next one.
    if (pendingFrames_ != 0) return Result::kOutOfOrder;
    AdvanceLocked(zsys::Clock::Instance().NowNs());
    const uint32_t padding = ReportedPaddingLocked();
    // The reported padding never exceeds bufferFrames_, so this unsigned subtraction cannot wrap.
    // With 600 of 1024 frames queued, 424 fit and 425 are refused.
    if (frames > bufferFrames_ - padding) return Result::kBufferTooLarge;
    pendingFrames_ = frames;
    pendingPadding_ = padding;
    *data = staging_.data();
    return Result::kOk;
  }

  Result ReleaseBuffer(uint32_t frames, uint32_t flags) override {
    std::lock_guard<std::mutex> g(ep_->mutex_);
    if (ep_->GoneLocked()) return Result::kDeviceInvalidated;
    // Fewer frames than requested may be released, but not more; after this error the buffer is
    // still pending.
    if (frames > pendingFrames_) return Result::kInvalidSize;
    pendingFrames_ = 0;
    // Releasing 0 frames gives the buffer back without queueing or recording anything.
    if (frames == 0) return Result::kOk;
    // Time up to now is charged to the frames queued before. Adding the new frames first could
    // hide an underrun.
    AdvanceLocked(zsys::Clock::Instance().NowNs());
    const bool silent = (flags & kBufferFlagSilent) != 0;
    if (ep_->captureEnabled_) {
      const size_t bytes = size_t{frames} * format_.blockAlign;
      if (silent)
        ep_->captured_.insert(ep_->captured_.end(), bytes, uint8_t{0});
      else
        ep_->captured_.insert(ep_->captured_.end(), staging_.data(), staging_.data() + bytes);
      // running_ separates frames queued before Start from those queued during play; the padding
      // is the one seen at GetBuffer, not at this release.
      ep_->releases_.push_back({frames, silent, running_, pendingPadding_});
    }
    padding_ += frames;
    // Fresh data ends the gap, so the next time the queue runs dry counts as a new underrun.
    starved_ = false;
    return Result::kOk;
  }

  Result Start() override {
    std::lock_guard<std::mutex> g(ep_->mutex_);
    if (ep_->GoneLocked()) return Result::kDeviceInvalidated;
    if (!initialized_) return Result::kNotInitialized;
    // An event-driven stream must have called SetEventHandle first.
    if (eventCallback_ && !eventArmed_) return Result::kEventHandleNotSet;
    if (running_) return Result::kNotStopped;
    running_ = true;
    // Play resumes from this moment, so the time spent stopped consumes no frames. runNs_ and
    // consumed_ carry on from the last Stop.
    lastNs_ = zsys::Clock::Instance().NowNs();
    ++ep_->startCount_;
    return Result::kOk;
  }

  Result Stop() override {
    std::lock_guard<std::mutex> g(ep_->mutex_);
    if (ep_->GoneLocked()) return Result::kDeviceInvalidated;
    if (!initialized_) return Result::kNotInitialized;
    if (!running_) return Result::kFalse;
    // Must precede clearing running_, because AdvanceLocked ignores a stopped stream and the last
    // stretch would go unplayed. Frames still queued stay for the next Start.
    AdvanceLocked(zsys::Clock::Instance().NowNs());
    running_ = false;
    ++ep_->stopCount_;
    return Result::kOk;
  }

  std::unique_ptr<SessionVolume> GetSessionVolume() override {
    std::lock_guard<std::mutex> g(ep_->mutex_);
    if (!initialized_ || !ep_->config_.hasSessionVolume) return nullptr;
    return std::make_unique<SimSessionVolume>(ep_);
  }

  std::string SoundSystem() const override {
    std::lock_guard<std::mutex> g(ep_->mutex_);
    return initialized_ ? "Sim" : "";
  }

 private:
  // Shared mode accepts the mix format besides its list; exclusive mode accepts its list alone,
  // and nothing when it is not allowed.
  bool SupportedLocked(ShareMode mode, const WaveFormat& f) const {
    const SimEndpointConfig& c = ep_->config_;
    if (mode == ShareMode::kShared) {
      if (SameStreamFormat(f, c.mixFormat)) return true;
      return std::any_of(c.sharedFormats.begin(), c.sharedFormats.end(),
                         [&](const WaveFormat& s) { return SameStreamFormat(f, s); });
    }
    if (!c.exclusiveAllowed) return false;
    return std::any_of(c.exclusiveFormats.begin(), c.exclusiveFormats.end(),
                       [&](const WaveFormat& s) { return SameStreamFormat(f, s); });
  }

  // Checks everything before changing the stream state, so a failed attempt leaves the client
  // uninitialised and free to try again. A success is final for this client.
  Result InitializeLocked(ShareMode mode, bool eventCallback, int64_t bufferDuration,
                          int64_t periodicity, const WaveFormat& format) {
    if (ep_->GoneLocked()) return Result::kDeviceInvalidated;
    if (initialized_) return Result::kAlreadyInitialized;
    // Scripted errors come before the mode and format checks, so they are returned whatever the
    // host asked for, and each attempt uses one up.
    if (ep_->initializeErrorsLeft_ > 0) {
      --ep_->initializeErrorsLeft_;
      return ep_->initializeError_;
    }
    const SimEndpointConfig& c = ep_->config_;
    if (mode == ShareMode::kExclusive) {
      if (!c.exclusiveAllowed) return Result::kExclusiveModeNotAllowed;
      if (ep_->exclusiveStreams_ > 0) return Result::kDeviceInUse;
    }
    if (!SupportedLocked(mode, format)) return Result::kUnsupportedFormat;
    if (format.blockAlign == 0 || format.sampleRate == 0) return Result::kUnsupportedFormat;
    // Happens once, for an exclusive request whose format was accepted. The frame count is kept
    // for GetBufferSize and the script is cleared, so the retry passes this point.
    if (mode == ShareMode::kExclusive && ep_->notAlignedFrames_ != 0) {
      alignedFrames_ = ep_->notAlignedFrames_;
      ep_->notAlignedFrames_ = 0;
      return Result::kBufferSizeNotAligned;
    }
    // The requested duration is raised to at least the default period, but a configured
    // bufferFrames overrides both. 20 ms at 48000 Hz gives 960 frames.
    int64_t duration = std::max(bufferDuration, c.defaultPeriod);
    uint32_t frames = c.bufferFrames;
    if (frames == 0)
      frames = static_cast<uint32_t>((duration * format.sampleRate + kHundredNsPerSecond / 2) /
                                     kHundredNsPerSecond);
    // At least one frame keeps the bounds of the clamp in StreamPeriodFrames in order.
    if (frames == 0) frames = 1;
    mode_ = mode;
    eventCallback_ = eventCallback;
    period_ = periodicity > 0 ? periodicity : c.defaultPeriod;
    // PeriodNsLocked is used as a divisor, so the period must not be 0; the fallback is 10 ms.
    if (period_ <= 0) period_ = 100000;
    format_ = format;
    bufferFrames_ = frames;
    staging_.assign(size_t{frames} * format.blockAlign, uint8_t{0});
    initialized_ = true;
    initNs_ = zsys::Clock::Instance().NowNs();
    if (mode == ShareMode::kExclusive) ++ep_->exclusiveStreams_;
    return Result::kOk;
  }

  int64_t PeriodNsLocked() const { return period_ * kNsPer100Ns; }

  // The padding the device reports: a device that hands its room back in steps counts the frames
  // it played since its last step.
  uint32_t ReportedPaddingLocked() const {
    const int64_t step = ep_->config_.roomStepNs;
    if (step <= 0) return padding_;
    // Rounds run time down to the last whole step. With a 10 ms step at 48000 Hz and 23 ms run,
    // 1104 frames are consumed but 960 handed back, so 144 still count as padding.
    const int64_t handedNs = runNs_ / step * step;
    const int64_t handed = std::min<int64_t>(
        consumed_,
        static_cast<int64_t>(static_cast<__int128>(handedNs) * format_.sampleRate / kNsPerSecond));
    const int64_t withheld = consumed_ - handed;
    // The cap matters after an underrun, when withheld can exceed what the buffer holds; GetBuffer
    // relies on it.
    return static_cast<uint32_t>(std::min<int64_t>(bufferFrames_, padding_ + withheld));
  }
  int64_t PeriodIndexLocked() const { return runNs_ / PeriodNsLocked(); }

  // Moves the device clock to `now`: frames play at the stream rate while running.
  void AdvanceLocked(int64_t now) {
    if (!running_) return;
    const int64_t elapsed = now - lastNs_;
    if (elapsed <= 0) return;
    lastNs_ = now;
    runNs_ += elapsed;
    // Computed from the total run time, so rounding does not add up: ten advances of 1 ms at 44100
    // Hz consume 441 frames, not 10 times 44. The product is 128 bits wide because 64 would
    // overflow after about 53 hours at 48000 Hz.
    const int64_t target =
        static_cast<int64_t>(static_cast<__int128>(runNs_) * format_.sampleRate / kNsPerSecond);
    const int64_t want = target - consumed_;
    // Moves on even when too few frames are queued, so frames missed in a gap are not made up
    // later.
    consumed_ = target;
    if (want <= 0) return;
    if (static_cast<uint64_t>(want) > padding_) {
      // Counts a gap once, however many calls fall into it. With 100 frames queued and 480 due,
      // 100 are played and one underrun is added; exactly 480 queued is none.
      if (!starved_) ++ep_->underruns_;
      starved_ = true;
      ep_->playedFrames_ += padding_;
      padding_ = 0;
    } else {
      padding_ -= static_cast<uint32_t>(want);
      ep_->playedFrames_ += static_cast<uint64_t>(want);
    }
  }

  std::shared_ptr<SimEndpoint> ep_;
  // All below guarded by ep_->mutex_.
  std::condition_variable cv_;
  bool initialized_ = false;
  ShareMode mode_ = ShareMode::kShared;
  bool eventCallback_ = false;
  bool eventArmed_ = false;
  bool signaled_ = false;
  bool running_ = false;
  bool starved_ = false;
  int64_t period_ = 0;
  WaveFormat format_;
  uint32_t bufferFrames_ = 0;
  // Set by a kBufferSizeNotAligned failure and read by GetBufferSize until the client is
  // initialised.
  uint32_t alignedFrames_ = 0;
  // Frames released by the host and not yet played; stays between 0 and bufferFrames_.
  uint32_t padding_ = 0;
  uint32_t pendingFrames_ = 0;
  int64_t lastNs_ = 0;
  int64_t initNs_ = 0;           // clock time of the initialise
  uint32_t pendingPadding_ = 0;  // the padding at the last GetBuffer
  // Time spent running, summed over all starts; periods and room steps are measured on it.
  int64_t runNs_ = 0;
  // Frames due by runNs_, whether or not the host had supplied them.
  int64_t consumed_ = 0;
  int64_t lastEventPeriod_ = 0;
  std::vector<uint8_t> staging_;
};

// --- SimEndpoint ---

SimEndpoint::SimEndpoint(SimEndpointConfig config) : config_(std::move(config)) {}

// The endpoint must be owned by a shared_ptr, because Activate and ActivateEndpointVolume call
// shared_from_this.
std::shared_ptr<SimEndpoint> SimEndpoint::Create(SimEndpointConfig config) {
  return std::make_shared<SimEndpoint>(std::move(config));
}

// Device loss is worked out on demand from the clock. With no time set the device stays; a time
// already past takes effect at once.
bool SimEndpoint::GoneLocked() const {
  return invalidAtNs_ && zsys::Clock::Instance().NowNs() >= *invalidAtNs_;
}

std::u16string SimEndpoint::Id() const {
  std::lock_guard<std::mutex> g(mutex_);
  return config_.id;
}

std::u16string SimEndpoint::FriendlyName() const {
  std::lock_guard<std::mutex> g(mutex_);
  return config_.name;
}

uint32_t SimEndpoint::State() const {
  std::lock_guard<std::mutex> g(mutex_);
  return GoneLocked() ? kDeviceNotPresent : config_.state;
}

Result SimEndpoint::Activate(std::unique_ptr<AudioClient>* out) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    // Counted before the checks, so failed attempts are included.
    ++activateCount_;
    if (GoneLocked()) return Result::kDeviceInvalidated;
    // A lost device is reported first and uses up no scripted error; an inactive state is looked
    // at after the scripted errors.
    if (activateErrorsLeft_ > 0) {
      --activateErrorsLeft_;
      return activateError_;
    }
    if ((config_.state & kDeviceActive) == 0) return Result::kDeviceInvalidated;
  }
  // Outside the lock: replacing *out destroys an older client, which takes the lock itself.
  *out = std::make_unique<SimAudioClient>(shared_from_this());
  return Result::kOk;
}

Result SimEndpoint::ActivateEndpointVolume(std::unique_ptr<EndpointVolume>* out) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (GoneLocked()) return Result::kDeviceInvalidated;
    if (!config_.hasEndpointVolume) return Result::kFail;
  }
  *out = std::make_unique<SimEndpointVolume>(shared_from_this());
  return Result::kOk;
}

bool SimEndpoint::ReadDeviceFormat(WaveFormat* out) const {
  std::lock_guard<std::mutex> g(mutex_);
  // Returns before touching *out when the device has no format of its own.
  if (!config_.deviceFormat) return false;
  *out = *config_.deviceFormat;
  return true;
}

std::vector<std::u16string> SimEndpoint::IdentityPaths() const {
  std::lock_guard<std::mutex> g(mutex_);
  return config_.identityPaths;
}

SoundCard SimEndpoint::Card() const {
  std::lock_guard<std::mutex> g(mutex_);
  return config_.card;
}

bool SimEndpoint::HasHardware() const {
  std::lock_guard<std::mutex> g(mutex_);
  return config_.hasHardware;
}

// The next `times` activations that find the device present return r; 0 cancels a script still
// pending.
void SimEndpoint::FailActivate(Result r, int times) {
  std::lock_guard<std::mutex> g(mutex_);
  activateError_ = r;
  activateErrorsLeft_ = times;
}

void SimEndpoint::FailInitialize(Result r, int times) {
  std::lock_guard<std::mutex> g(mutex_);
  initializeError_ = r;
  initializeErrorsLeft_ = times;
}

// atNs is an absolute time on zsys::Clock, not a delay.
void SimEndpoint::InvalidateAt(int64_t atNs) {
  std::lock_guard<std::mutex> g(mutex_);
  invalidAtNs_ = atNs;
}

void SimEndpoint::NotAlignedOnFirstInitialize(uint32_t alignedFrames) {
  std::lock_guard<std::mutex> g(mutex_);
  notAlignedFrames_ = alignedFrames;
}

void SimEndpoint::SetState(uint32_t state) {
  std::lock_guard<std::mutex> g(mutex_);
  config_.state = state;
}

// Replaces volume, mute and state along with the rest, but keeps counters, captures and scripted
// errors. Open clients see new settings on their next call, while their format, period and buffer
// size stay as initialised.
void SimEndpoint::SetConfig(const SimEndpointConfig& config) {
  std::lock_guard<std::mutex> g(mutex_);
  config_ = config;
}

// When off, neither bytes nor release records are added, but frames still play and the counters go
// on.
void SimEndpoint::SetCaptureEnabled(bool on) {
  std::lock_guard<std::mutex> g(mutex_);
  captureEnabled_ = on;
}

// Acts as a change from outside the host: there is no range check and EndpointVolumeSetCount does
// not move.
void SimEndpoint::SetEndpointVolume(float scalar, bool mute) {
  std::lock_guard<std::mutex> g(mutex_);
  config_.endpointScalar = scalar;
  config_.endpointMute = mute;
}

std::vector<uint8_t> SimEndpoint::Captured() const {
  std::lock_guard<std::mutex> g(mutex_);
  return captured_;
}

std::vector<SimEndpoint::Release> SimEndpoint::Releases() const {
  std::lock_guard<std::mutex> g(mutex_);
  return releases_;
}

std::vector<SimEndpoint::InitializeCall> SimEndpoint::InitializeCalls() const {
  std::lock_guard<std::mutex> g(mutex_);
  return initializeCalls_;
}

uint32_t SimEndpoint::Underruns() const {
  std::lock_guard<std::mutex> g(mutex_);
  return underruns_;
}

uint64_t SimEndpoint::PaddingReads() const {
  std::lock_guard<std::mutex> g(mutex_);
  return paddingReads_;
}

// Counts frames that were really queued, so the missing part of an underrun is left out.
uint64_t SimEndpoint::PlayedFrames() const {
  std::lock_guard<std::mutex> g(mutex_);
  return playedFrames_;
}

int SimEndpoint::ActivateCount() const {
  std::lock_guard<std::mutex> g(mutex_);
  return activateCount_;
}

int SimEndpoint::StartCount() const {
  std::lock_guard<std::mutex> g(mutex_);
  return startCount_;
}

int SimEndpoint::StopCount() const {
  std::lock_guard<std::mutex> g(mutex_);
  return stopCount_;
}

float SimEndpoint::EndpointScalar() const {
  std::lock_guard<std::mutex> g(mutex_);
  return config_.endpointScalar;
}

bool SimEndpoint::EndpointMute() const {
  std::lock_guard<std::mutex> g(mutex_);
  return config_.endpointMute;
}

int SimEndpoint::EndpointVolumeSetCount() const {
  std::lock_guard<std::mutex> g(mutex_);
  return endpointVolumeSets_;
}

float SimEndpoint::SessionScalar() const {
  std::lock_guard<std::mutex> g(mutex_);
  return sessionScalar_;
}

bool SimEndpoint::SessionMute() const {
  std::lock_guard<std::mutex> g(mutex_);
  return sessionMute_;
}

// The entries of InitializeCalls stay, and their capture positions still count from before the
// clear.
void SimEndpoint::ClearCapture() {
  std::lock_guard<std::mutex> g(mutex_);
  captured_.clear();
  releases_.clear();
}

}  // namespace zaudio
