#pragma once
// The playhead of a PCM that swallows samples as fast as they come (ALSA's "null" device), kept on
// a zsys::Clock so its writer is paced as by a real card: frames written stay queued until the
// stream's rate, over the time the stream has run, has played them. The queue never exceeds the
// buffer; an under-run leaves it empty and frames written later play from then on. The device
// event fires once per period of running time and stays set until a wait takes it.

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/audio/AudioEndpoint.h"
#include "platform/sys/Clock.h"

namespace zaudio {

class PcmPacer {
 public:
  PcmPacer(zsys::Clock& clock, uint32_t rate, uint32_t bufferFrames, uint32_t periodFrames);
  PcmPacer(const PcmPacer&) = delete;
  PcmPacer& operator=(const PcmPacer&) = delete;

  // The playhead moves from now on.
  void Start();
  // Freezes the playhead and the queue (a paused stream).
  void Stop();
  // Empties the queue (a dropped stream); the running state stays.
  void Reset();
  void Wrote(uint32_t frames);
  // Frames written and not yet played.
  uint32_t Padding();
  // Waits until the period event, Signal, or timeoutMs pass on the clock.
  WaitStatus Wait(int timeoutMs);
  // Sets the event from any thread.
  void Signal();

 private:
  void AdvanceLocked(int64_t now);
  // Running time at which the period after lastEvent_ ends.
  int64_t NextEventRunNsLocked() const;

  zsys::Clock& clock_;
  const uint32_t rate_;
  const uint32_t bufferFrames_;
  const uint32_t periodFrames_;
  std::mutex mutex_;  // guards everything below
  std::condition_variable cv_;
  bool running_ = false;
  bool signaled_ = false;
  int64_t lastNs_ = 0;     // clock time the playhead was last moved to
  int64_t runNs_ = 0;      // running time since the last reset
  int64_t elapsed_ = 0;    // frames the running time has played (or starved through)
  int64_t lastEvent_ = 0;  // period index of the last event taken
  uint32_t queued_ = 0;
};

}  // namespace zaudio
