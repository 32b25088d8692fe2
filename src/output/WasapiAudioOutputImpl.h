#pragma once
// Private state of WasapiAudioOutput, shared by its source files.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "output/EndpointVolumeSave.h"
#include "output/WasapiAudioOutput.h"
#include "platform/audio/AudioEndpoint.h"
#include "platform/sys/System.h"

// Every field is touched only by the owner's thread, except `abort` (atomic) and `client`, whose
// replacement happens under clientLock so that RequestAbort can signal it from another thread.
struct WasapiAudioOutput::Impl {
  std::shared_ptr<zaudio::Endpoint> device;
  std::unique_ptr<zaudio::AudioClient> client;  // written under clientLock
  std::unique_ptr<zaudio::SessionVolume> sessionVolume;
  bool bufferEvent = false;  // the client's event is armed (event-driven streams)
  uint32_t bufferFrames = 0;
  uint32_t periodFrames = 0;  // the stream's period; 0 when the client does not tell
  // Room the last write left in a running polled stream's buffer (the device frees more as it
  // plays); UINT32_MAX when unknown (opened, paused, resumed or a write cut short since).
  uint32_t roomAfterWrite = UINT32_MAX;
  int64_t writeNs = 0;  // the process clock's time of that write
  bool started = false;
  bool paused = false;
  bool eventDriven = false;
  bool exclusiveWanted = false;
  bool exclusive = false;
  bool softwareVolume = false;
  float volume = 1.0f;
  std::atomic<bool> abort{false};
  std::string lastError;
  int32_t failureClass = 0;
  std::u16string deviceId;
  std::u16string deviceName;
  AudioOutputFormat format;
  int32_t preferredRate = 0;
  int32_t preferredChannels = 2;
  bool strictRate = false;
  int32_t sourceBits = 0;  // valid bits of the source; 0 = no preference
  int32_t bufferMs = 0;
  bool dop = false;
  bool nextDopMarkerHigh = false;
  EndpointVolumeSave endpointVolumeSave;
  bool quietRateNotice = false;
  // The notice of an exclusive open that fell back to another rate: set by the opening thread,
  // taken by the UI thread's timer.
  struct RateNotice {
    std::mutex lock;
    bool pending = false;  // guarded by lock
    std::string text;      // guarded by lock

    void Set(std::string words) {
      std::lock_guard<std::mutex> g(lock);
      text = std::move(words);
      pending = true;
    }
    void Clear() {
      std::lock_guard<std::mutex> g(lock);
      text.clear();
      pending = false;
    }
  } rateNotice;
  uint32_t underrunCount = 0;
  bool prefillWhilePaused = false;
  zsys::ScopedAudioPriority proAudio;  // the writing thread's, from its first write to the close

  std::mutex clientLock;  // guards the client pointer against RequestAbort

  void SetClient(std::unique_ptr<zaudio::AudioClient> c) {
    std::unique_ptr<zaudio::AudioClient> old;
    {
      std::lock_guard<std::mutex> g(clientLock);
      old = std::move(client);
      client = std::move(c);
    }
  }
};

// Failure classes of LastErrorCode.
inline constexpr int32_t kFailureDeviceGone = 1;
inline constexpr int32_t kFailureDeviceBusy = 2;

// printf into a text of at most cap - 1 bytes.
std::string WasapiPrintf(size_t cap, const char* format, ...) __attribute__((format(printf, 2, 3)));
