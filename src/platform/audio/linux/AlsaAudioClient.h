#pragma once
// A stream client on an ALSA PCM. Exclusive streams open the endpoint's own PCM with exactly the
// asked format (no resampling); shared streams open its shared PCM (or its fallback) at the mix
// format, the PCM's preferred format. Padding comes from snd_pcm_avail; event-driven waits poll the
// PCM's descriptors together with an eventfd that SignalEvent writes. The "null" PCM takes
// samples as fast as they come; a stream on it keeps a wall-clock playhead (PcmPacer) instead, so
// its writer runs at the stream's rate as on a real card.

#include <alsa/asoundlib.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <string_view>

#include "lib/alsa/AlsaPtr.h"
#include "platform/audio/AudioEndpoint.h"
#include "platform/audio/linux/AlsaDeviceEnumerator.h"
#include "platform/audio/linux/PcmPacer.h"
#include "platform/audio/linux/StreamCpu.h"

namespace zaudio {

// Maps an ALSA error number (negative errno) onto the layer's results: -EBUSY -> kDeviceInUse,
// -ENODEV/-ENOENT/-ENXIO/-EBADFD -> kDeviceInvalidated, anything else -> kFail.
Result AlsaErrorToResult(int err);

// The ALSA sample formats that can carry a wave format, best first; `shift8` tells that the
// samples must move down by 8 bits (24 valid bits left-justified in 32 -> S24_LE).
struct AlsaFormatChoice {
  snd_pcm_format_t format;
  bool shift8;
};
std::vector<AlsaFormatChoice> AlsaFormatsFor(const WaveFormat& format);

// The sound system an open PCM plays through, from its type and the first line ALSA prints about
// it: "ALSA" for devices and ALSA's own plugins, "ALSA/PulseAudio" or "ALSA/PipeWire" when a
// sound server's plugin takes the stream, "ALSA/null" for the null device.
std::string AlsaSoundSystemName(snd_pcm_type_t type, std::string_view dumpFirstLine);

// Whether a sound system name (above) is a sound server's: a shared stream through one runs in
// 60 ms periods, as few as the server's plugin takes, in a buffer at least as long as asked for.
bool IsSoundServer(std::string_view soundSystem);

// An owned file descriptor (eventfd).
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int Get() const { return fd_; }
  // Closes the held descriptor and takes fd.
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

class AlsaAudioClient final : public AudioClient {
 public:
  explicit AlsaAudioClient(AlsaPcmDescription description);
  ~AlsaAudioClient() override;

  Result GetMixFormat(WaveFormat* out) override;
  Result IsFormatSupported(ShareMode mode, const WaveFormat& format) override;
  Result GetDevicePeriod(int64_t* defaultPeriod, int64_t* minimumPeriod) override;
  Result Initialize(ShareMode mode, bool eventCallback, int64_t bufferDuration, int64_t periodicity,
                    const WaveFormat& format) override;
  Result GetBufferSize(uint32_t* frames) override;
  uint32_t StreamPeriodFrames() const override { return periodFrames_; }
  bool WaitForRoom(int timeoutMs) override;
  Result SetEventHandle() override;
  WaitStatus WaitForEvent(int timeoutMs) override;
  void SignalEvent() override;
  Result GetCurrentPadding(uint32_t* frames) override;
  Result GetBuffer(uint32_t frames, uint8_t** data) override;
  Result ReleaseBuffer(uint32_t frames, uint32_t flags) override;
  Result Start() override;
  Result Stop() override;
  std::unique_ptr<SessionVolume> GetSessionVolume() override;
  std::string SoundSystem() const override { return soundSystem_; }

 private:
  // The shared PCM, or its fallback when it cannot be opened for a reason other than busy.
  zalsa::Pcm OpenSharedPcm(int* err);
  // Brings the PCM back after an under-run; kDeviceInvalidated when it cannot.
  Result Recover(int err);
  // Starts the prepared PCM if it holds audio; an empty one would under-run at once, so it waits
  // for the first release to start it. An ALSA error number, or 0.
  int StartHolding();

  AlsaPcmDescription desc_;
  zalsa::Pcm pcm_;       // the open stream after Initialize
  zalsa::Pcm probePcm_;  // the exclusive PCM held open across format probes, until Initialize
  bool haveMix_ = false;
  WaveFormat mix_;
  WaveFormat format_;
  bool shift8_ = false;
  bool canPause_ = false;
  bool eventCallback_ = false;
  bool running_ = false;   // Start was called and Stop not since
  bool ioPlugin_ = false;  // the stream is an I/O plugin's (a sound server's)
  uint32_t bufferFrames_ = 0;
  uint32_t periodFrames_ = 0;
  uint32_t pendingFrames_ = 0;
  std::vector<uint8_t> staging_;
  std::vector<pollfd> pollFds_;  // PCM descriptors, then the eventfd
  std::vector<pollfd> roomFds_;  // a polled stream's PCM descriptors, waited on for room
  UniqueFd eventFd_;
  std::unique_ptr<PcmPacer> pacer_;  // set for a "null" PCM only
  std::string soundSystem_;          // what the open stream plays through
  // A shared stream through a sound server: its writer and the plugin's thread on one CPU.
  StreamCpu streamCpu_;
};

}  // namespace zaudio
