#include "platform/audio/linux/AlsaAudioClient.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/sys/Clock.h"
#include "platform/sys/System.h"

namespace zaudio {

namespace {

constexpr int64_t kDefaultPeriod = 100000;  // 10 ms in 100-ns units
constexpr int64_t kMinimumPeriod = 30000;   // 3 ms
constexpr int64_t kHundredNsPerMicrosecond = 10;
constexpr int64_t kPeriodsPerBuffer = 2;
// A shared stream through a sound server's plugin runs in periods of this length (60 ms). The
// plugin's thread wakes about twice a period whatever its length (the server's request, and the
// hand-over of each write), and the writer once: 40 ms periods cost the sound path about 88 wakes
// a second, 60 ms about 60. The plugin takes three periods or more to the buffer, so the writer
// still finds 120 ms queued when a period's room comes (80 ms with 40 ms periods).
constexpr int64_t kServerPeriod = 600000;
// Preferred mix rate and channels of a shared PCM that accepts many. A sound server's plugin
// offers every rate (1 to 384 kHz for PulseAudio's, whatever its sink runs at), so the server's
// own rate cannot be read through ALSA. An idle PulseAudio sink moves to the rate family of the
// stream that starts (48 kHz is its alternate rate), so a 48 kHz stream is not converted again
// there; a 44.1 kHz track is converted once, by us.
constexpr unsigned kPreferredMixRate = 48000;
constexpr unsigned kPreferredMixChannels = 2;
// Mix format candidates of a shared PCM, best first.
constexpr snd_pcm_format_t kMixFormats[] = {SND_PCM_FORMAT_FLOAT_LE, SND_PCM_FORMAT_S32_LE,
                                            SND_PCM_FORMAT_S16_LE, SND_PCM_FORMAT_S24_3LE};
constexpr uint32_t kMaskMono = 0x4;
constexpr uint32_t kMaskStereo = 0x3;

uint32_t DefaultMask(unsigned channels) {
  return channels == 1 ? kMaskMono : channels == 2 ? kMaskStereo : 0;
}

WaveFormat WaveFormatFromAlsa(snd_pcm_format_t f, unsigned rate, unsigned channels) {
  const auto ch = static_cast<uint16_t>(channels);
  switch (f) {
    case SND_PCM_FORMAT_FLOAT_LE:
      return WaveFormat::Extensible(rate, ch, 32, 32, true, DefaultMask(channels));
    case SND_PCM_FORMAT_S32_LE:
      return WaveFormat::Extensible(rate, ch, 32, 32, false, DefaultMask(channels));
    case SND_PCM_FORMAT_S24_3LE:
      return WaveFormat::Extensible(rate, ch, 24, 24, false, DefaultMask(channels));
    default:
      return WaveFormat::Extensible(rate, ch, 16, 16, false, DefaultMask(channels));
  }
}

// Sets access, one of the ALSA formats, channels and the exact rate on params; the chosen format
// in *choice.
int RestrictParams(snd_pcm_t* pcm, snd_pcm_hw_params_t* params, const WaveFormat& format,
                   bool exact, AlsaFormatChoice* choice) {
  int rc = snd_pcm_hw_params_any(pcm, params);
  if (rc < 0) return rc;
  if (exact) snd_pcm_hw_params_set_rate_resample(pcm, params, 0);
  rc = snd_pcm_hw_params_set_access(pcm, params, SND_PCM_ACCESS_RW_INTERLEAVED);
  if (rc < 0) return rc;
  rc = -EINVAL;
  for (const AlsaFormatChoice& c : AlsaFormatsFor(format)) {
    if (snd_pcm_hw_params_test_format(pcm, params, c.format) == 0) {
      rc = snd_pcm_hw_params_set_format(pcm, params, c.format);
      if (rc == 0) {
        *choice = c;
        break;
      }
    }
  }
  if (rc < 0) return rc;
  rc = snd_pcm_hw_params_set_channels(pcm, params, format.channels);
  if (rc < 0) return rc;
  return snd_pcm_hw_params_set_rate(pcm, params, format.sampleRate, 0);
}

bool SameStreamFormat(const WaveFormat& a, const WaveFormat& b) {
  return a.sampleRate == b.sampleRate && a.channels == b.channels && a.IsFloat() == b.IsFloat() &&
         a.bitsPerSample == b.bitsPerSample && a.EffectiveBits() == b.EffectiveBits() &&
         a.blockAlign == b.blockAlign;
}

// Sound servers whose ALSA plugin names itself "ALSA <-> NAME PCM I/O Plugin".
constexpr std::string_view kSoundServers[] = {"PulseAudio", "PipeWire", "JACK"};

}  // namespace

std::string AlsaSoundSystemName(snd_pcm_type_t type, std::string_view dumpFirstLine) {
  if (type == SND_PCM_TYPE_NULL) return "ALSA/null";
  if (type == SND_PCM_TYPE_IOPLUG || type == SND_PCM_TYPE_EXTPLUG) {
    for (std::string_view server : kSoundServers) {
      if (dumpFirstLine.find(server) != std::string_view::npos)
        return "ALSA/" + std::string(server);
    }
  }
  return "ALSA";
}

bool IsSoundServer(std::string_view soundSystem) {
  constexpr std::string_view kPrefix = "ALSA/";
  if (soundSystem.substr(0, kPrefix.size()) != kPrefix) return false;
  soundSystem.remove_prefix(kPrefix.size());
  return std::find(std::begin(kSoundServers), std::end(kSoundServers), soundSystem) !=
         std::end(kSoundServers);
}

Result AlsaErrorToResult(int err) {
  switch (-err) {
    case 0:
      return Result::kOk;
    case EBUSY:
    case EAGAIN:
      return Result::kDeviceInUse;
    case ENODEV:
    case ENOENT:
    case ENXIO:
    case EBADFD:
    case ESHUTDOWN:
      return Result::kDeviceInvalidated;
    default:
      return Result::kFail;
  }
}

std::vector<AlsaFormatChoice> AlsaFormatsFor(const WaveFormat& format) {
  const uint16_t container = format.bitsPerSample;
  const uint16_t valid = format.EffectiveBits();
  if (format.IsFloat() || (format.IsExtensible() && format.subFormatData1 == kSubFormatFloat)) {
    if (container == 32) return {{SND_PCM_FORMAT_FLOAT_LE, false}};
    if (container == 64) return {{SND_PCM_FORMAT_FLOAT64_LE, false}};
    return {};
  }
  if (container == 16 && valid == 16) return {{SND_PCM_FORMAT_S16_LE, false}};
  if (container == 24 && valid == 24) return {{SND_PCM_FORMAT_S24_3LE, false}};
  if (container == 32 && valid == 32) return {{SND_PCM_FORMAT_S32_LE, false}};
  if (container == 32 && valid == 24)
    return {{SND_PCM_FORMAT_S32_LE, false}, {SND_PCM_FORMAT_S24_LE, true}};
  return {};
}

UniqueFd::~UniqueFd() { Reset(); }

void UniqueFd::Reset(int fd) {
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}

AlsaAudioClient::AlsaAudioClient(AlsaPcmDescription description) : desc_(std::move(description)) {}

AlsaAudioClient::~AlsaAudioClient() {
  if (pcm_) snd_pcm_drop(pcm_.get());
  pcm_.reset();  // the plugin's threads end with the stream; then the writer's CPUs come back
  streamCpu_.Release();
}

zalsa::Pcm AlsaAudioClient::OpenSharedPcm(int* err) {
  zalsa::Pcm pcm = zalsa::OpenPcm(desc_.sharedPcm, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK, err);
  if (pcm || desc_.sharedFallbackPcm.empty() || *err == -EBUSY) return pcm;
  return zalsa::OpenPcm(desc_.sharedFallbackPcm, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK, err);
}

Result AlsaAudioClient::GetMixFormat(WaveFormat* out) {
  if (haveMix_) {
    *out = mix_;
    return Result::kOk;
  }
  int err = 0;
  zalsa::Pcm pcm = OpenSharedPcm(&err);
  if (!pcm) return AlsaErrorToResult(err);
  zalsa::HwParams params = zalsa::AllocHwParams();
  if (!params) return Result::kOutOfMemory;
  err = snd_pcm_hw_params_any(pcm.get(), params.get());
  if (err < 0) return AlsaErrorToResult(err);
  snd_pcm_format_t chosen = SND_PCM_FORMAT_UNKNOWN;
  for (snd_pcm_format_t f : kMixFormats) {
    if (snd_pcm_hw_params_test_format(pcm.get(), params.get(), f) == 0) {
      chosen = f;
      break;
    }
  }
  if (chosen == SND_PCM_FORMAT_UNKNOWN) return Result::kUnsupportedFormat;
  snd_pcm_hw_params_set_format(pcm.get(), params.get(), chosen);
  unsigned channels = kPreferredMixChannels;
  if (snd_pcm_hw_params_set_channels_near(pcm.get(), params.get(), &channels) < 0)
    return Result::kUnsupportedFormat;
  unsigned rate = kPreferredMixRate;
  int dir = 0;
  if (snd_pcm_hw_params_set_rate_near(pcm.get(), params.get(), &rate, &dir) < 0)
    return Result::kUnsupportedFormat;
  mix_ = WaveFormatFromAlsa(chosen, rate, channels);
  haveMix_ = true;
  *out = mix_;
  return Result::kOk;
}

Result AlsaAudioClient::IsFormatSupported(ShareMode mode, const WaveFormat& format) {
  if (mode == ShareMode::kShared) {
    WaveFormat mix;
    const Result r = GetMixFormat(&mix);
    if (Failed(r)) return r;
    return SameStreamFormat(mix, format) ? Result::kOk : Result::kFalse;
  }
  if (desc_.exclusivePcm.empty()) return Result::kExclusiveModeNotAllowed;
  if (AlsaFormatsFor(format).empty()) return Result::kUnsupportedFormat;
  if (pcm_) return Result::kAlreadyInitialized;
  // A format search probes many formats: the device stays open for them until Initialize.
  if (!probePcm_) {
    int err = 0;
    probePcm_ = zalsa::OpenPcm(desc_.exclusivePcm, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK, &err);
    if (!probePcm_) return AlsaErrorToResult(err);
  }
  zalsa::HwParams params = zalsa::AllocHwParams();
  if (!params) return Result::kOutOfMemory;
  AlsaFormatChoice choice{};
  return RestrictParams(probePcm_.get(), params.get(), format, true, &choice) < 0
             ? Result::kUnsupportedFormat
             : Result::kOk;
}

Result AlsaAudioClient::GetDevicePeriod(int64_t* defaultPeriod, int64_t* minimumPeriod) {
  if (defaultPeriod) *defaultPeriod = kDefaultPeriod;
  if (minimumPeriod) *minimumPeriod = kMinimumPeriod;
  return Result::kOk;
}

Result AlsaAudioClient::Initialize(ShareMode mode, bool eventCallback, int64_t bufferDuration,
                                   int64_t periodicity, const WaveFormat& format) {
  if (pcm_) return Result::kAlreadyInitialized;
  probePcm_.reset();
  if (format.blockAlign == 0 || format.channels == 0 || format.sampleRate == 0)
    return Result::kUnsupportedFormat;
  const bool exclusive = mode == ShareMode::kExclusive;
  if (exclusive && desc_.exclusivePcm.empty()) return Result::kExclusiveModeNotAllowed;
  if (!exclusive) {
    WaveFormat mix;
    const Result r = GetMixFormat(&mix);
    if (Failed(r)) return r;
    if (!SameStreamFormat(mix, format)) return Result::kUnsupportedFormat;
  }
  int err = 0;
  // The threads a sound server's plugin starts in the open inherit the opener's CPU (StreamCpu);
  // a stream that fails or turns out not to go through a sound server lets the CPU go.
  if (!exclusive) streamCpu_.BeginOpen();
  struct EndOpen {
    StreamCpu& cpu;
    bool keep = false;
    ~EndOpen() { cpu.EndOpen(keep); }
  } held{streamCpu_};
  // They inherit its scheduling too: a shared stream opens at the writer's audio priority, so the
  // plugin's thread runs at it. Beside a writer at a real-time priority an ordinary plugin thread
  // was preempted by each wake of the writer while it held the plugin's lock (the writer then
  // slept on the lock and woke once more a period), and busy threads could hold up its hand-over
  // of each write to the server. The opener's own schedule comes back after the open.
  zsys::ScopedAudioPriority openerPriority;
  if (!exclusive) openerPriority.Acquire();
  zalsa::Pcm pcm = exclusive ? zalsa::OpenPcm(desc_.exclusivePcm, SND_PCM_STREAM_PLAYBACK,
                                              SND_PCM_NONBLOCK, &err)
                             : OpenSharedPcm(&err);
  if (!pcm) return AlsaErrorToResult(err);
  zalsa::HwParams params = zalsa::AllocHwParams();
  if (!params) return Result::kOutOfMemory;
  AlsaFormatChoice choice{};
  err = RestrictParams(pcm.get(), params.get(), format, exclusive, &choice);
  if (err < 0) return err == -EINVAL ? Result::kUnsupportedFormat : AlsaErrorToResult(err);
  std::string soundSystem =
      AlsaSoundSystemName(snd_pcm_type(pcm.get()), zalsa::PcmDumpFirstLine(pcm.get()));

  // Without a periodicity a buffer of two default periods or more runs in two periods: a polled
  // writer refills half of it per wake.
  int64_t period = kDefaultPeriod;
  if (periodicity > 0)
    period = periodicity;
  else if (bufferDuration >= kPeriodsPerBuffer * kDefaultPeriod)
    period = bufferDuration / kPeriodsPerBuffer;
  unsigned periodUs = static_cast<unsigned>(period / kHundredNsPerMicrosecond);
  unsigned bufferUs =
      static_cast<unsigned>(std::max(bufferDuration, 2 * period) / kHundredNsPerMicrosecond);
  int dir = 0;
  if (!exclusive && periodicity <= 0 && IsSoundServer(soundSystem)) {
    // A sound server's plugin wakes its own thread once for every period the server asks for and
    // once for every write, and takes no fewer than a few periods in a buffer: its streams run in
    // long periods, as few as it takes, in a buffer at least as long as the one asked for.
    unsigned minPeriods = 0;
    snd_pcm_hw_params_get_periods_min(params.get(), &minPeriods, &dir);
    periodUs = static_cast<unsigned>(kServerPeriod / kHundredNsPerMicrosecond);
    // Whole periods, rounded up: the buffer is never shorter than the one asked for.
    const unsigned periods = std::max({(bufferUs + periodUs - 1) / periodUs, minPeriods, 2u});
    bufferUs = periodUs * periods;
    dir = 0;
    snd_pcm_hw_params_set_period_time_near(pcm.get(), params.get(), &periodUs, &dir);
    dir = 0;
    snd_pcm_hw_params_set_buffer_time_near(pcm.get(), params.get(), &bufferUs, &dir);
  } else if (periodicity > 0) {
    snd_pcm_hw_params_set_period_time_near(pcm.get(), params.get(), &periodUs, &dir);
    dir = 0;
    snd_pcm_hw_params_set_buffer_time_near(pcm.get(), params.get(), &bufferUs, &dir);
  } else {
    // The buffer's length is the one asked for; the periods are as long as the PCM allows within
    // it.
    snd_pcm_hw_params_set_buffer_time_near(pcm.get(), params.get(), &bufferUs, &dir);
    dir = 0;
    snd_pcm_hw_params_set_period_time_near(pcm.get(), params.get(), &periodUs, &dir);
  }
  err = snd_pcm_hw_params(pcm.get(), params.get());
  if (err < 0) return AlsaErrorToResult(err);
  snd_pcm_uframes_t bufferSize = 0;
  snd_pcm_uframes_t periodSize = 0;
  snd_pcm_hw_params_get_buffer_size(params.get(), &bufferSize);
  dir = 0;
  snd_pcm_hw_params_get_period_size(params.get(), &periodSize, &dir);
  if (bufferSize == 0) return Result::kBufferSizeError;
  canPause_ = snd_pcm_hw_params_can_pause(params.get()) != 0;

  // The stream starts only on Start; it stops on an under-run and is brought back by Recover.
  zalsa::SwParams sw = zalsa::AllocSwParams();
  if (!sw) return Result::kOutOfMemory;
  snd_pcm_sw_params_current(pcm.get(), sw.get());
  snd_pcm_uframes_t boundary = 0;
  snd_pcm_sw_params_get_boundary(sw.get(), &boundary);
  snd_pcm_sw_params_set_start_threshold(pcm.get(), sw.get(), boundary);
  snd_pcm_sw_params_set_avail_min(pcm.get(), sw.get(), std::max<snd_pcm_uframes_t>(periodSize, 1));
  err = snd_pcm_sw_params(pcm.get(), sw.get());
  if (err < 0) return AlsaErrorToResult(err);
  err = snd_pcm_prepare(pcm.get());
  if (err < 0) return AlsaErrorToResult(err);

  pcm_ = std::move(pcm);
  ioPlugin_ = snd_pcm_type(pcm_.get()) == SND_PCM_TYPE_IOPLUG;
  format_ = format;
  shift8_ = choice.shift8;
  eventCallback_ = eventCallback;
  bufferFrames_ = static_cast<uint32_t>(bufferSize);
  periodFrames_ = static_cast<uint32_t>(std::min<snd_pcm_uframes_t>(periodSize, bufferSize));
  if (snd_pcm_type(pcm_.get()) == SND_PCM_TYPE_NULL)
    pacer_ = std::make_unique<PcmPacer>(zsys::Clock::Instance(), format.sampleRate, bufferFrames_,
                                        static_cast<uint32_t>(periodSize));
  roomFds_.clear();
  if (!eventCallback && !pacer_) {
    const int count = snd_pcm_poll_descriptors_count(pcm_.get());
    if (count > 0) {
      roomFds_.resize(static_cast<size_t>(count));
      const int got =
          snd_pcm_poll_descriptors(pcm_.get(), roomFds_.data(), static_cast<unsigned>(count));
      roomFds_.resize(static_cast<size_t>(std::max(got, 0)));
    }
  }
  held.keep = !exclusive && (ioPlugin_ || IsSoundServer(soundSystem));
  soundSystem_ = std::move(soundSystem);
  staging_.assign(size_t{bufferFrames_} * format.blockAlign, uint8_t{0});
  return Result::kOk;
}

Result AlsaAudioClient::GetBufferSize(uint32_t* frames) {
  if (!pcm_) return Result::kNotInitialized;
  *frames = bufferFrames_;
  return Result::kOk;
}

Result AlsaAudioClient::SetEventHandle() {
  if (!pcm_) return Result::kNotInitialized;
  if (!eventCallback_) return Result::kEventHandleNotSet;
  const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) return Result::kFail;
  eventFd_.Reset(fd);
  const int count = snd_pcm_poll_descriptors_count(pcm_.get());
  if (count < 0) return AlsaErrorToResult(count);
  std::vector<pollfd> fds(static_cast<size_t>(count) + 1);
  if (count > 0) {
    const int got = snd_pcm_poll_descriptors(pcm_.get(), fds.data(), static_cast<unsigned>(count));
    if (got < 0) return AlsaErrorToResult(got);
  }
  fds[static_cast<size_t>(count)] = pollfd{fd, POLLIN, 0};
  pollFds_ = std::move(fds);
  return Result::kOk;
}

WaitStatus AlsaAudioClient::WaitForEvent(int timeoutMs) {
  if (!pcm_ || pollFds_.empty()) return WaitStatus::kFailed;
  if (pacer_) return pacer_->Wait(timeoutMs);
  streamCpu_.Join();
  const size_t pcmCount = pollFds_.size() - 1;
  for (auto& p : pollFds_) p.revents = 0;
  const int rc = poll(pollFds_.data(), pollFds_.size(), timeoutMs);
  if (rc < 0) return errno == EINTR ? WaitStatus::kTimeout : WaitStatus::kFailed;
  if (rc == 0) return WaitStatus::kTimeout;
  if (pollFds_[pcmCount].revents & POLLIN) {
    uint64_t value = 0;
    [[maybe_unused]] const ssize_t n = read(eventFd_.Get(), &value, sizeof value);
    return WaitStatus::kSignaled;
  }
  unsigned short revents = 0;
  if (snd_pcm_poll_descriptors_revents(pcm_.get(), pollFds_.data(), static_cast<unsigned>(pcmCount),
                                       &revents) < 0)
    return WaitStatus::kFailed;
  // POLLERR (under-run, unplug) also wakes the writer: its next call reports the state.
  return WaitStatus::kSignaled;
}

void AlsaAudioClient::SignalEvent() {
  if (pacer_) {
    pacer_->Signal();
    return;
  }
  const int fd = eventFd_.Get();
  if (fd < 0) return;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = write(fd, &one, sizeof one);
}

bool AlsaAudioClient::WaitForRoom(int timeoutMs) {
  // The null PCM's room follows the clock (its pacer); event-driven streams wait on their event.
  if (!pcm_ || pacer_ || eventCallback_ || roomFds_.empty()) return false;
  streamCpu_.Join();
  // The PCM's own descriptors signal once a period is free (the stream's avail_min); an
  // under-run or a lost device also wakes it, and the next padding read reports the state. A
  // bare poll: the PCM's revents translation would take a sound server plugin's lock.
  for (auto& p : roomFds_) p.revents = 0;
  poll(roomFds_.data(), roomFds_.size(), timeoutMs);
  return true;
}

Result AlsaAudioClient::Recover(int err) {
  if (err == -EPIPE || err == -ESTRPIPE) {
    const int rc = snd_pcm_prepare(pcm_.get());
    if (rc < 0) return Result::kDeviceInvalidated;
    return Result::kOk;
  }
  const Result r = AlsaErrorToResult(err);
  return r == Result::kFail ? Result::kFail : r;
}

Result AlsaAudioClient::GetCurrentPadding(uint32_t* frames) {
  if (!pcm_) return Result::kNotInitialized;
  if (pacer_) {
    *frames = pacer_->Padding();
    return Result::kOk;
  }
  // A paused stream's pointer does not move; reading it needs no sync with the hardware. An I/O
  // plugin (a sound server's) asks its server for the pointer on every update: a sync first would
  // ask twice.
  const bool paused = snd_pcm_state(pcm_.get()) == SND_PCM_STATE_PAUSED;
  snd_pcm_sframes_t avail =
      paused || ioPlugin_ ? snd_pcm_avail_update(pcm_.get()) : snd_pcm_avail(pcm_.get());
  if (avail < 0) {
    const Result r = Recover(static_cast<int>(avail));
    if (Failed(r)) return r;
    avail = snd_pcm_avail(pcm_.get());
    if (avail < 0) return AlsaErrorToResult(static_cast<int>(avail));
  }
  const auto a = static_cast<uint64_t>(avail);
  *frames = a >= bufferFrames_ ? 0 : bufferFrames_ - static_cast<uint32_t>(a);
  return Result::kOk;
}

Result AlsaAudioClient::GetBuffer(uint32_t frames, uint8_t** data) {
  if (!pcm_) return Result::kNotInitialized;
  if (pendingFrames_ != 0) return Result::kOutOfOrder;
  if (frames > bufferFrames_) return Result::kBufferTooLarge;
  pendingFrames_ = frames;
  *data = staging_.data();
  return Result::kOk;
}

Result AlsaAudioClient::ReleaseBuffer(uint32_t frames, uint32_t flags) {
  if (!pcm_) return Result::kNotInitialized;
  if (frames > pendingFrames_) return Result::kInvalidSize;
  pendingFrames_ = 0;
  if (frames == 0) return Result::kOk;
  const size_t bytes = size_t{frames} * format_.blockAlign;
  if (flags & kBufferFlagSilent) std::memset(staging_.data(), 0, bytes);
  if (shift8_) {
    // 24 valid bits left-justified in 32 -> right-justified for S24_LE.
    for (size_t i = 0; i + 4 <= bytes; i += 4) {
      int32_t s;
      std::memcpy(&s, staging_.data() + i, 4);
      s >>= 8;
      std::memcpy(staging_.data() + i, &s, 4);
    }
  }
  const uint8_t* p = staging_.data();
  snd_pcm_uframes_t left = frames;
  while (left > 0) {
    const snd_pcm_sframes_t n = snd_pcm_writei(pcm_.get(), p, left);
    if (n == -EAGAIN) {
      snd_pcm_wait(pcm_.get(), 10);
      continue;
    }
    if (n < 0) {
      const Result r = Recover(static_cast<int>(n));
      if (Failed(r)) return r;
      continue;
    }
    left -= static_cast<snd_pcm_uframes_t>(n);
    p += static_cast<size_t>(n) * format_.blockAlign;
  }
  if (pacer_) pacer_->Wrote(frames);
  // After an under-run the PCM waits prepared; a running stream starts again with the new data.
  if (running_ && snd_pcm_state(pcm_.get()) == SND_PCM_STATE_PREPARED) {
    const int rc = snd_pcm_start(pcm_.get());
    if (rc < 0) return AlsaErrorToResult(rc);
  }
  return Result::kOk;
}

int AlsaAudioClient::StartHolding() {
  if (snd_pcm_avail(pcm_.get()) >= static_cast<snd_pcm_sframes_t>(bufferFrames_)) return 0;
  return snd_pcm_start(pcm_.get());
}

Result AlsaAudioClient::Start() {
  if (!pcm_) return Result::kNotInitialized;
  if (running_) return Result::kNotStopped;
  int rc = 0;
  switch (snd_pcm_state(pcm_.get())) {
    case SND_PCM_STATE_PAUSED:
      // A paused stream that ran dry before its pause would run empty until the first write and
      // play a gap there: it waits prepared instead, as an unstarted one does.
      if (snd_pcm_avail_update(pcm_.get()) < static_cast<snd_pcm_sframes_t>(bufferFrames_)) {
        rc = snd_pcm_pause(pcm_.get(), 0);
        break;
      }
      rc = snd_pcm_drop(pcm_.get());
      if (rc == 0) rc = snd_pcm_prepare(pcm_.get());
      if (pacer_) pacer_->Reset();
      break;
    case SND_PCM_STATE_XRUN:
      rc = snd_pcm_prepare(pcm_.get());
      if (rc == 0) rc = StartHolding();
      break;
    case SND_PCM_STATE_PREPARED:
      rc = StartHolding();
      break;
    case SND_PCM_STATE_DISCONNECTED:
      return Result::kDeviceInvalidated;
    default:
      break;
  }
  if (rc < 0) return AlsaErrorToResult(rc);
  running_ = true;
  if (pacer_) pacer_->Start();
  return Result::kOk;
}

Result AlsaAudioClient::Stop() {
  if (!pcm_) return Result::kNotInitialized;
  if (!running_) return Result::kFalse;
  running_ = false;
  if (pacer_) pacer_->Stop();
  if (snd_pcm_state(pcm_.get()) != SND_PCM_STATE_RUNNING) return Result::kOk;
  int rc = canPause_ ? snd_pcm_pause(pcm_.get(), 1) : -ENOSYS;
  if (rc < 0) {
    // Without pause support the queued audio is dropped; the stream waits prepared.
    rc = snd_pcm_drop(pcm_.get());
    if (rc == 0) rc = snd_pcm_prepare(pcm_.get());
    if (pacer_) pacer_->Reset();
  }
  return rc < 0 ? AlsaErrorToResult(rc) : Result::kOk;
}

std::unique_ptr<SessionVolume> AlsaAudioClient::GetSessionVolume() { return nullptr; }

}  // namespace zaudio
