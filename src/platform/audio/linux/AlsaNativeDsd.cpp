/*
 * Presents ALSA cards that have playback PCMs as filter paths, opens such a path as a filter, and
 * lets the filter probe formats and create pins that stream DSD bytes to the hardware device. The
 * card number travels in the tail of the path, and the device list read when the filter opens
 * gives pin numbers their meaning. A pin receives a PCM that is already configured, gathers input
 * until it makes whole device frames, and repacks them when a sample holds more than one byte per
 * channel. PCMs are opened non-blocking, so the write loop does its own sleeping, abort checks and
 * stall timeout.
 */
#include "platform/audio/linux/AlsaNativeDsd.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include <fmt/format.h>

#include "lib/alsa/AlsaPtr.h"
#include "lib/text/Utf.h"
#include "platform/audio/linux/SysfsDeviceTree.h"
#include "platform/sys/Clock.h"

namespace zaudio {

namespace {

// Written by AlsaFilterPath and searched for by AlsaCardOfFilterPath. The card number follows it
// directly, so it must remain the last fixed part of a path.
constexpr char16_t kPathTail[] = u"#{alsa}\\WAVE_DSD_card";
constexpr int kWaitMs = 2;
// Ten times the device buffer asked for, so a device that is playing frees room long before this
// runs out.
constexpr int64_t kStallTimeoutMs = 2000;
constexpr int64_t kDrainSlackMs = 500;
constexpr unsigned kBufferUs = 200000;  // device buffer: 200 ms
constexpr unsigned kPeriodUs = 20000;
constexpr uint32_t kPcmRangeMaxBits = 32;
constexpr uint32_t kDsdBitsPerSample = 1;

// DSD formats in order of preference, with their bytes per channel per sample.
struct DsdFormat {
  snd_pcm_format_t format;
  int bytes;
  bool bigEndian;
};
// CreatePin takes the first entry the device accepts, so the order decides. DSD_U8 leads because
// its bytes go out as they came, without RepackDsd.
constexpr DsdFormat kDsdFormats[] = {
    {SND_PCM_FORMAT_DSD_U8, 1, true},      {SND_PCM_FORMAT_DSD_U32_BE, 4, true},
    {SND_PCM_FORMAT_DSD_U32_LE, 4, false}, {SND_PCM_FORMAT_DSD_U16_BE, 2, true},
    {SND_PCM_FORMAT_DSD_U16_LE, 2, false},
};

// ALSA calls return negative errno values, so the sign is taken off before the lookup; a positive
// errno passes through unchanged.
uint32_t ErrorOf(int rc) { return KsErrorFromErrno(rc < 0 ? -rc : rc); }

std::string PcmName(int card, int device) { return fmt::format("hw:{},{}", card, device); }

// Playback PCM device numbers of a card; false with an error when the card cannot be opened.
bool PlaybackDevices(int card, std::vector<int>& devices, uint32_t& error) {
  snd_ctl_t* raw = nullptr;
  const int rc = snd_ctl_open(&raw, fmt::format("hw:{}", card).c_str(), 0);
  if (rc < 0) {
    error = ErrorOf(rc);
    return false;
  }
  zalsa::Ctl ctl(raw);
  snd_pcm_info_t* infoRaw = nullptr;
  if (snd_pcm_info_malloc(&infoRaw) < 0) {
    error = kKsErrGenFailure;
    return false;
  }
  zalsa::PcmInfo info(infoRaw);
  int device = -1;
  // The walk starts from -1, and ALSA sets the number back to -1 after the last device, so both
  // the return code and the number end the loop. Device numbers may have gaps, so a pin index is
  // not a device number.
  while (snd_ctl_pcm_next_device(ctl.get(), &device) >= 0 && device >= 0) {
    snd_pcm_info_set_device(info.get(), static_cast<unsigned>(device));
    snd_pcm_info_set_subdevice(info.get(), 0);
    snd_pcm_info_set_stream(info.get(), SND_PCM_STREAM_PLAYBACK);
    // A capture-only device fails this query and is skipped without an error. An empty list with a
    // true return therefore means that the card opened but offers no playback.
    if (snd_ctl_pcm_info(ctl.get(), info.get()) >= 0) devices.push_back(device);
  }
  return true;
}

// The front of the chain is the card's own device. A card without a device directory, such as a
// virtual one, yields an empty chain and gets an id made from its number instead.
std::u16string CardInstanceId(int card) {
  const std::vector<DevNode> chain = SysfsDevNodeChain(SysfsCardDevicePath(card));
  if (!chain.empty() && !chain.front().instanceId.empty()) return chain.front().instanceId;
  return Utf8ToWide(fmt::format("SOUND\\CARD{}", card));
}

std::vector<KsInterfaceEntry> CardEntries() {
  std::vector<KsInterfaceEntry> out;
  int card = -1;
  while (snd_card_next(&card) >= 0 && card >= 0) {
    std::vector<int> devices;
    uint32_t error = 0;
    // A card that cannot be opened is left out and its error dropped, so one bad card does not end
    // the enumeration.
    if (!PlaybackDevices(card, devices, error) || devices.empty()) continue;
    const std::u16string instance = CardInstanceId(card);
    out.push_back({AlsaFilterPath(instance, card), instance});
  }
  return out;
}

// One stream of one playback device.
class AlsaDsdPin final : public NativeDsdPin {
 public:
  AlsaDsdPin(zalsa::Pcm pcm, const DsdFormat& format, int channels, int32_t actualRate)
      : pcm_(std::move(pcm)), format_(format), channels_(channels), actualRate_(actualRate) {}
  // Discards what is still queued instead of playing it out; a caller that wants the end heard
  // must call DrainStream first.
  ~AlsaDsdPin() override {
    if (pcm_) snd_pcm_drop(pcm_.get());
  }

  // Zero means that the device runs at exactly the requested rate; another value is the byte rate
  // per channel it settled on.
  int32_t ActualRate() const override { return actualRate_; }

  // Maps pin states onto ALSA calls. paused_ records a hardware pause that succeeded, and both the
  // resume in kRun and the stall check in WriteStream go by it.
  bool SetState(KsPinState state, uint32_t& error) override {
    int rc = 0;
    switch (state) {
      case KsPinState::kStop:
        rc = snd_pcm_drop(pcm_.get());
        paused_ = false;
        break;
      case KsPinState::kAcquire:
        rc = snd_pcm_prepare(pcm_.get());
        break;
      case KsPinState::kPause:
        // ALSA can pause only a running stream. One that is merely prepared or has run dry is left
        // as it is, and the call still succeeds.
        if (snd_pcm_state(pcm_.get()) == SND_PCM_STATE_RUNNING) {
          rc = snd_pcm_pause(pcm_.get(), 1);
          paused_ = rc >= 0;
        }
        break;
      case KsPinState::kRun:
        if (paused_) {
          // A stream that ran dry before its pause waits prepared instead of running empty:
          // the first write starts it.
          snd_pcm_uframes_t buffer = 0;
          snd_pcm_uframes_t period = 0;
          // Free room as large as the whole buffer means that nothing is queued. If either query
          // fails, the stream counts as not dry and takes the plain resume below.
          const bool dry =
              snd_pcm_get_params(pcm_.get(), &buffer, &period) == 0 &&
              snd_pcm_avail_update(pcm_.get()) >= static_cast<snd_pcm_sframes_t>(buffer);
          if (dry) {
            rc = snd_pcm_drop(pcm_.get());
            // A dropped stream is back in its setup state and accepts no writes until it is
            // prepared again.
            if (rc >= 0) rc = snd_pcm_prepare(pcm_.get());
          } else {
            rc = snd_pcm_pause(pcm_.get(), 0);
          }
          // A failed resume keeps the flag set, so a later kRun tries again.
          paused_ = rc < 0;
        }
        // Otherwise the stream starts with the first write.
        break;
    }
    error = rc < 0 ? ErrorOf(rc) : 0;
    return rc >= 0;
  }

  // Refusing the ring, its notifications and the position reads leaves WriteStream as the way to
  // deliver data.
  bool MapRing(uint32_t, bool, KsRingBuffer&, uint32_t& error) override {
    error = kKsErrNotSupported;
    return false;
  }
  bool RegisterNotification(uint32_t& error) override {
    error = kKsErrNotSupported;
    return false;
  }
  void WaitNotification(int ms) override { zsys::Clock::Instance().SleepForMs(ms); }
  bool PositionRegister(uint32_t&) override { return false; }
  uint64_t ReadPositionRegister() override { return 0; }
  bool ReadPresentationPosition(uint64_t&) override { return false; }
  bool ReadAudioPosition(uint64_t&) override { return false; }

  // Takes one byte per channel per frame and hands whole device frames to ALSA, looping until they
  // are all accepted. Success means queued, not played.
  bool WriteStream(const uint8_t* data, uint32_t bytes, const std::atomic<bool>& abort,
                   uint32_t& error) override {
    const size_t frameIn = static_cast<size_t>(channels_);
    // A trailing part of an input frame is dropped, so pending_ always starts and ends on a frame
    // boundary and the channels cannot swap.
    pending_.insert(pending_.end(), data, data + bytes - bytes % frameIn);
    const size_t group = static_cast<size_t>(format_.bytes);
    // Rounds down to whole device frames. With 2 channels and 4-byte samples, 30 pending bytes are
    // 15 input frames, cut to 12: 24 bytes go out as 3 device frames, and 6 bytes wait for the
    // next call.
    const size_t frames = pending_.size() / frameIn / group * group;
    if (frames == 0) return true;
    const uint8_t* out = pending_.data();
    if (format_.bytes > 1) {
      packed_.resize(frames * frameIn);
      RepackDsd(pending_.data(), frames, channels_, format_.bytes, format_.bigEndian,
                packed_.data());
      out = packed_.data();
    }
    // Device frames: one sample of `group` bytes per channel.
    snd_pcm_uframes_t left = frames / group;
    const size_t deviceFrameBytes = frameIn * group;
    zsys::Clock& clock = zsys::Clock::Instance();
    int64_t lastProgressMs = clock.NowMs();
    while (left > 0) {
      if (abort.load()) {
        error = kKsErrGenFailure;
        return false;
      }
      const snd_pcm_sframes_t n = snd_pcm_writei(pcm_.get(), out, left);
      if (n == -EAGAIN || n == 0) {
        // A running device that takes nothing for this long has stopped.
        if (paused_) {
          lastProgressMs = clock.NowMs();
        } else if (clock.NowMs() - lastProgressMs >= kStallTimeoutMs) {
          error = kKsErrGenFailure;
          return false;
        }
        clock.SleepForMs(kWaitMs);
        continue;
      }
      if (n < 0) {
        // Recovers from an under-run, a suspend or an interrupted call; other errors come back
        // unchanged and end the write. After a recovery the loop offers the same data again, since
        // the failed call took none of it.
        const int rc = snd_pcm_recover(pcm_.get(), static_cast<int>(n), 1);
        if (rc < 0) {
          error = ErrorOf(rc);
          return false;
        }
        continue;
      }
      lastProgressMs = clock.NowMs();
      // ALSA may accept fewer frames than offered and counts them in device frames, so the byte
      // pointer moves by n times deviceFrameBytes.
      out += static_cast<size_t>(n) * deviceFrameBytes;
      left -= static_cast<snd_pcm_uframes_t>(n);
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(frames * frameIn));
    error = 0;
    return true;
  }

  // Writes only queue: wait until the device buffer has played out, at most its length plus a
  // margin.
  void DrainStream(const std::atomic<bool>& abort) override {
    zsys::Clock& clock = zsys::Clock::Instance();
    // With the present constants this is 200 + 500 = 700 ms from now.
    const int64_t deadline = clock.NowMs() + kBufferUs / 1000 + kDrainSlackMs;
    while (!abort.load() && clock.NowMs() < deadline) {
      // A stream that ran dry, is paused or never started makes no progress, so waiting for it
      // would only use up the deadline.
      if (snd_pcm_state(pcm_.get()) != SND_PCM_STATE_RUNNING) return;
      snd_pcm_sframes_t delay = 0;
      if (snd_pcm_delay(pcm_.get(), &delay) < 0 || delay <= 0) return;
      clock.SleepForMs(kWaitMs);
    }
  }

 private:
  zalsa::Pcm pcm_;
  DsdFormat format_;
  int channels_;
  int32_t actualRate_;
  bool paused_ = false;
  std::vector<uint8_t> pending_;  // input bytes not yet a whole device frame
  // Scratch space for RepackDsd, kept as a member so that its storage is reused from one write to
  // the next.
  std::vector<uint8_t> packed_;
};

class AlsaDsdFilter final : public NativeDsdFilter {
 public:
  AlsaDsdFilter(int card, std::vector<int> devices) : card_(card), devices_(std::move(devices)) {}

  bool PinCount(uint32_t& count, uint32_t&) override {
    count = static_cast<uint32_t>(devices_.size());
    return true;
  }
  bool PinDataFlow(uint32_t pin, int32_t& flow, uint32_t& error) override {
    if (pin >= devices_.size()) return Invalid(error);
    flow = kKsDataFlowIn;
    return true;
  }
  bool PinCommunication(uint32_t pin, int32_t& comm, uint32_t& error) override {
    if (pin >= devices_.size()) return Invalid(error);
    comm = kKsCommSink;
    return true;
  }

  // Opens the device just for this query and closes it on return, so it can fail as busy while a
  // stream holds the device.
  bool PinDataRanges(uint32_t pin, std::vector<uint8_t>& reply, uint32_t& error) override {
    if (pin >= devices_.size()) return Invalid(error);
    int rc = 0;
    zalsa::Pcm pcm = zalsa::OpenPcm(PcmName(card_, devices_[pin]), SND_PCM_STREAM_PLAYBACK,
                                    SND_PCM_NONBLOCK, &rc);
    if (!pcm) {
      error = ErrorOf(rc);
      return false;
    }
    zalsa::HwParams any = zalsa::AllocHwParams();
    if (!any || snd_pcm_hw_params_any(pcm.get(), any.get()) < 0) {
      error = kKsErrGenFailure;
      return false;
    }
    std::vector<KsDataRangeSpec> ranges;
    unsigned maxChannels = 2;
    snd_pcm_hw_params_get_channels_max(any.get(), &maxChannels);
    for (const DsdFormat& f : kDsdFormats) {
      // Setting a format narrows the parameter set for good, so each format is tried on its own
      // copy of the full set.
      zalsa::HwParams p = zalsa::CopyHwParams(any.get());
      if (!p || snd_pcm_hw_params_set_format(pcm.get(), p.get(), f.format) < 0) continue;
      unsigned lo = 0, hi = 0;
      int dir = 0;
      snd_pcm_hw_params_get_rate_min(p.get(), &lo, &dir);
      snd_pcm_hw_params_get_rate_max(p.get(), &hi, &dir);
      KsDataRangeSpec r;
      r.subFormat = kKsSubtypeAlsaDsd;
      r.maxChannels = maxChannels;
      r.minBits = r.maxBits = kDsdBitsPerSample;
      // ALSA rates count samples of f.bytes bytes. A DSD_U32 window of 44100 to 192000 is
      // therefore reported as 176400 to 768000.
      r.minFrequency = lo * static_cast<unsigned>(f.bytes);
      r.maxFrequency = hi * static_cast<unsigned>(f.bytes);
      ranges.push_back(r);
    }
    // The PCM range uses the full set, so its limits span all formats. It is added even when no
    // DSD format matched, so its presence says nothing about DSD support.
    unsigned lo = 0, hi = 0;
    int dir = 0;
    snd_pcm_hw_params_get_rate_min(any.get(), &lo, &dir);
    snd_pcm_hw_params_get_rate_max(any.get(), &hi, &dir);
    KsDataRangeSpec pcmRange;
    pcmRange.maxChannels = maxChannels;
    pcmRange.maxBits = kPcmRangeMaxBits;
    pcmRange.minFrequency = lo;
    pcmRange.maxFrequency = hi;
    ranges.push_back(pcmRange);
    reply = BuildKsDataRanges(ranges);
    return true;
  }

  // Tries the formats in table order on one open PCM and hands that PCM to the pin on the first
  // success. status and error carry the same code throughout.
  std::unique_ptr<NativeDsdPin> CreatePin(const KsPinConnect& c, uint32_t& status,
                                          uint32_t& error) override {
    // Preset for the case where the loop ends without a format that fits.
    status = error = kKsErrNotSupported;
    if (c.pinId >= devices_.size() || c.channels < 1 || c.rate < 1 || c.containerBits != 8) {
      status = error = kKsErrInvalidParameter;
      return nullptr;
    }
    int rc = 0;
    zalsa::Pcm pcm = zalsa::OpenPcm(PcmName(card_, devices_[c.pinId]), SND_PCM_STREAM_PLAYBACK,
                                    SND_PCM_NONBLOCK, &rc);
    if (!pcm) {
      status = error = ErrorOf(rc);
      return nullptr;
    }
    for (const DsdFormat& f : kDsdFormats) {
      // c.rate is in bytes per second per channel and must split into whole samples. A rate of
      // 352800 runs DSD_U32 at 88200 and DSD_U16 at 176400, while 44102 skips DSD_U32 but passes
      // DSD_U16 at 22051.
      if (c.rate % f.bytes != 0) continue;
      // Each attempt needs a fresh set, because a rejected one keeps the limits applied before the
      // failure.
      zalsa::HwParams p = zalsa::AllocHwParams();
      if (!p || snd_pcm_hw_params_any(pcm.get(), p.get()) < 0) break;
      unsigned rate = static_cast<unsigned>(c.rate / f.bytes);
      unsigned bufferUs = kBufferUs, periodUs = kPeriodUs;
      int dir = 0;
      if (snd_pcm_hw_params_set_access(pcm.get(), p.get(), SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
          snd_pcm_hw_params_set_format(pcm.get(), p.get(), f.format) < 0 ||
          snd_pcm_hw_params_set_channels(pcm.get(), p.get(), static_cast<unsigned>(c.channels)) <
              0 ||
          snd_pcm_hw_params_set_rate_near(pcm.get(), p.get(), &rate, &dir) < 0)
        continue;
      // Buffer and period lengths are wishes: their results are ignored, and a device may settle
      // on other values.
      snd_pcm_hw_params_set_buffer_time_near(pcm.get(), p.get(), &bufferUs, &dir);
      snd_pcm_hw_params_set_period_time_near(pcm.get(), p.get(), &periodUs, &dir);
      // On success ALSA also prepares the PCM, so the pin can be written to without a kAcquire
      // first.
      if (snd_pcm_hw_params(pcm.get(), p.get()) < 0) continue;
      // The rate may have moved to the nearest one supported. For a request of 352800 in DSD_U32,
      // 88200 gives 352800 and is passed on as 0, while 96000 gives 384000.
      const int32_t actual = static_cast<int32_t>(rate) * f.bytes;
      status = error = 0;
      return std::make_unique<AlsaDsdPin>(std::move(pcm), f, c.channels,
                                          actual == c.rate ? 0 : actual);
    }
    return nullptr;
  }

 private:
  static bool Invalid(uint32_t& error) {
    error = kKsErrInvalidParameter;
    return false;
  }

  int card_;
  std::vector<int> devices_;
};

}  // namespace

// For card 1, the id USB\VID_1234&PID_5678\1-2 becomes
// \\?\USB#VID_1234&PID_5678#1-2#{alsa}\WAVE_DSD_card1.
std::u16string AlsaFilterPath(const std::u16string& instanceId, int card) {
  std::u16string inst = instanceId;
  std::replace(inst.begin(), inst.end(), u'\\', u'#');
  return u"\\\\?\\" + inst + kPathTail + Utf8ToWide(std::to_string(card));
}

int AlsaCardOfFilterPath(const std::u16string& path) {
  const size_t at = path.rfind(kPathTail);
  if (at == std::u16string::npos) return -1;
  const std::u16string digits = path.substr(at + std::char_traits<char16_t>::length(kPathTail));
  // At most four digits keep the number at 9999 or below, so the sum cannot overflow.
  if (digits.empty() || digits.size() > 4) return -1;
  int card = 0;
  for (char16_t c : digits) {
    if (c < u'0' || c > u'9') return -1;
    card = card * 10 + (c - u'0');
  }
  return card;
}

// Collects each channel's bytes, which lie `channels` apart in the input, into one sample. For 2
// channels and 4 bytes, L0 R0 L1 R1 L2 R2 L3 R3 becomes L0 L1 L2 L3 R0 R1 R2 R3 in big-endian and
// L3 L2 L1 L0 R3 R2 R1 R0 in little-endian. The two buffers must not overlap, as output would
// overwrite bytes still to be read.
void RepackDsd(const uint8_t* in, size_t frames, int channels, int bytesPerSample, bool bigEndian,
               uint8_t* out) {
  const size_t ch = static_cast<size_t>(channels);
  const size_t k = static_cast<size_t>(bytesPerSample);
  for (size_t g = 0; g < frames / k; ++g) {
    const uint8_t* src = in + g * k * ch;
    uint8_t* dst = out + g * k * ch;
    for (size_t c = 0; c < ch; ++c)
      for (size_t i = 0; i < k; ++i) dst[c * k + (bigEndian ? i : k - 1 - i)] = src[i * ch + c];
  }
}

std::vector<KsInterfaceEntry> AlsaNativeDsdSystem::EnumerateInterfaces(KsInterfaceClass cls) {
  if (cls == KsInterfaceClass::kVendorPrivate) return {};  // no vendor interfaces here
  return CardEntries();
}

std::vector<std::u16string> AlsaNativeDsdSystem::TopologyAdapterPaths(
    const std::u16string& endpointId) {
  // "hw:CARD=<id>,DEV=<n>" or "hw:<n>,<m>": the endpoint's card.
  const std::string id = WideToUtf8(endpointId);
  const size_t colon = id.find(':');
  if (colon == std::string::npos) return {};
  std::string card = id.substr(colon + 1);
  // Both "hw:CARD=Foo,DEV=0" and "hw:1,0" are cut down to the card part, "Foo" or "1";
  // snd_card_get_index accepts an id or a number.
  if (card.rfind("CARD=", 0) == 0) card.erase(0, 5);
  card = card.substr(0, card.find(','));
  const int index = snd_card_get_index(card.c_str());
  if (index < 0) return {};
  std::vector<int> devices;
  uint32_t error = 0;
  // The same condition as in CardEntries, so a card that the enumeration leaves out gets no path
  // here either.
  if (!PlaybackDevices(index, devices, error) || devices.empty()) return {};
  return {AlsaFilterPath(CardInstanceId(index), index)};
}

std::unique_ptr<NativeDsdFilter> AlsaNativeDsdSystem::OpenFilter(const std::u16string& path,
                                                                 uint32_t& error) {
  const int card = AlsaCardOfFilterPath(path);
  if (card < 0) {
    error = kKsErrFileNotFound;
    return nullptr;
  }
  std::vector<int> devices;
  if (!PlaybackDevices(card, devices, error)) return nullptr;
  // A card whose playback devices another program holds (or we may not open) is refused as a
  // busy or access-denied filter.
  int firstError = 0;
  // A card without playback devices has nothing to probe and opens as a filter with no pins.
  bool anyOpens = devices.empty();
  for (int device : devices) {
    int rc = 0;
    zalsa::Pcm probe =
        zalsa::OpenPcm(PcmName(card, device), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK, &rc);
    // One device that opens is enough. The probe closes at the end of its pass, so it does not
    // hold the device when CreatePin opens it.
    if (probe) {
      anyOpens = true;
      break;
    }
    if (firstError == 0) firstError = rc;
  }
  if (!anyOpens) {
    error = ErrorOf(firstError);
    return nullptr;
  }
  error = 0;
  return std::make_unique<AlsaDsdFilter>(card, std::move(devices));
}

}  // namespace zaudio
