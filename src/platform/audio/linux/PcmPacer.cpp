/*
 * Imitates a playing device by turning running clock time into frames played and taking those off
 * the queue. Stop, Wrote, Padding and Wait first bring the playhead up to the present through
 * AdvanceLocked, so no timer thread is needed. Wait derives period events from the same frame
 * count and sleeps until the next is due.
 */
#include "platform/audio/linux/PcmPacer.h"

#include <algorithm>

namespace zaudio {

namespace {

constexpr int64_t kNsPerSecond = 1'000'000'000;
constexpr int64_t kNsPerMs = 1'000'000;

}  // namespace

PcmPacer::PcmPacer(zsys::Clock& clock, uint32_t rate, uint32_t bufferFrames, uint32_t periodFrames)
    : clock_(clock),
      rate_(std::max<uint32_t>(rate, 1)),
      bufferFrames_(bufferFrames),
      periodFrames_(std::clamp<uint32_t>(periodFrames, 1, std::max<uint32_t>(bufferFrames, 1))) {}

void PcmPacer::Start() {
  std::lock_guard<std::mutex> g(mutex_);
  if (running_) return;
  running_ = true;
  lastNs_ = clock_.NowNs();
}

void PcmPacer::Stop() {
  std::lock_guard<std::mutex> g(mutex_);
  // Must come before the flag is cleared, since AdvanceLocked does nothing on a stopped stream and
  // the last stretch would be lost.
  AdvanceLocked(clock_.NowNs());
  running_ = false;
}

void PcmPacer::Reset() {
  std::lock_guard<std::mutex> g(mutex_);
  lastNs_ = clock_.NowNs();
  runNs_ = 0;
  elapsed_ = 0;
  lastEvent_ = 0;
  queued_ = 0;
}

void PcmPacer::Wrote(uint32_t frames) {
  std::lock_guard<std::mutex> g(mutex_);
  AdvanceLocked(clock_.NowNs());
  queued_ = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{queued_} + frames, bufferFrames_));
}

uint32_t PcmPacer::Padding() {
  std::lock_guard<std::mutex> g(mutex_);
  AdvanceLocked(clock_.NowNs());
  return queued_;
}

WaitStatus PcmPacer::Wait(int timeoutMs) {
  std::unique_lock<std::mutex> l(mutex_);
  const int64_t deadline = clock_.NowNs() + int64_t{std::max(timeoutMs, 0)} * kNsPerMs;
  for (;;) {
    const int64_t now = clock_.NowNs();
    AdvanceLocked(now);
    if (signaled_) {
      signaled_ = false;
      return WaitStatus::kSignaled;
    }
    // Periods that ended while nobody waited leave one event set, as a device's event does.
    const int64_t period = elapsed_ / periodFrames_;
    if (period > lastEvent_) {
      lastEvent_ = period;
      return WaitStatus::kSignaled;
    }
    if (now >= deadline) return WaitStatus::kTimeout;
    int64_t wake = deadline;
    if (running_) wake = std::min(wake, now + (NextEventRunNsLocked() - runNs_));
    // A period's end does not wake the condition; the wait just reaches its time, and the next
    // pass finds the new period.
    clock_.WaitUntilNs(cv_, l, wake, [this] { return signaled_; });
  }
}

void PcmPacer::Signal() {
  {
    std::lock_guard<std::mutex> g(mutex_);
    signaled_ = true;
  }
  cv_.notify_all();
}

void PcmPacer::AdvanceLocked(int64_t now) {
  if (!running_ || now <= lastNs_) return;
  runNs_ += now - lastNs_;
  lastNs_ = now;
  // Computed from the total running time, so rounding does not add up over many calls. At 48000
  // the product outgrows 64 bits after about 53 hours.
  const auto target = static_cast<int64_t>(static_cast<__int128>(runNs_) * rate_ / kNsPerSecond);
  const int64_t played = target - elapsed_;
  elapsed_ = target;
  // Time past the written end is an under-run: it plays nothing and is not owed later.
  queued_ -= static_cast<uint32_t>(std::min<int64_t>(played, queued_));
}

int64_t PcmPacer::NextEventRunNsLocked() const {
  const __int128 frames = static_cast<__int128>(lastEvent_ + 1) * periodFrames_;
  // Rounds up: 1024 frames at 48000 give 21333334 ns, while one nanosecond less counts just 1023
  // frames and no event.
  return static_cast<int64_t>((frames * kNsPerSecond + rate_ - 1) / rate_);
}

}  // namespace zaudio
