#pragma once
// Test harness for code on the audio platform layer: a virtual clock and a SimEndpointEnumerator,
// both installed for the harness's lifetime, plus helpers to run a blocking call while the clock
// moves.

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/audio/sim/SimEndpoint.h"
#include "platform/audio/sim/SimEndpointEnumerator.h"
#include "platform/sys/Clock.h"
#include "platform/sys/System.h"

namespace ztest {

// What a USB Audio Class 1 DAC takes exclusively at each rate: 16-bit and packed 24-bit stereo.
inline std::vector<zaudio::WaveFormat> Uac1ExclusiveFormats(const std::vector<uint32_t>& rates) {
  std::vector<zaudio::WaveFormat> all =
      zaudio::SimFormatsAtRates(rates, zaudio::WaveFormat::Pcm(44100, 2, 16));
  for (const auto& f : zaudio::SimFormatsAtRates(
           rates, zaudio::WaveFormat::Extensible(44100, 2, 24, 24, false, 0x3)))
    all.push_back(f);
  return all;
}

class SimAudioHarness {
 public:
  // Writers on the simulated devices keep their threads' schedule: a test that wants the audio
  // priority's requests installs hooks of its own.
  SimAudioHarness() : scopedClock_(clock_), scopedEnumerator_(enumerator_) {
    zsys::SetAudioPriorityHooks({[](zsys::ThreadSchedule*) { return zsys::AudioPriorityGrant{}; },
                                 [](const zsys::ThreadSchedule&, const zsys::AudioPriorityGrant&) {}});
  }
  ~SimAudioHarness() { zsys::SetAudioPriorityHooks({}); }
  SimAudioHarness(const SimAudioHarness&) = delete;
  SimAudioHarness& operator=(const SimAudioHarness&) = delete;

  zsys::VirtualClock& Clock() { return clock_; }
  zaudio::SimEndpointEnumerator& Enumerator() { return enumerator_; }

  std::shared_ptr<zaudio::SimEndpoint> AddEndpoint(zaudio::SimEndpointConfig config = {}) {
    auto ep = zaudio::SimEndpoint::Create(std::move(config));
    enumerator_.Add(ep);
    return ep;
  }

  int64_t NowMs() const { return clock_.NowMs(); }

  // Runs fn on a thread and advances the clock by stepMs whenever that thread blocks on it and no
  // helper thread works, until fn returns (bounded by maxVirtualMs). Returns the virtual
  // milliseconds that passed.
  template <typename F>
  int64_t RunWhileClockMoves(F&& fn, int stepMs = 1, int64_t maxVirtualMs = 60'000) {
    const int64_t start = clock_.NowMs();
    std::atomic<bool> done{false};
    std::thread t([&] {
      fn();
      done.store(true);
    });
    while (!done.load() && clock_.NowMs() - start < maxVirtualMs) {
      if (!clock_.WaitForSleepers(1, 2)) continue;
      // Work handed to a helper thread (a decoder reading ahead) is done before time moves.
      if (clock_.HandedWork() > 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        continue;
      }
      clock_.AdvanceMs(stepMs);
      // A waiter notices the new time within a slice of real time; wait for it before moving on,
      // so virtual time does not run ahead of the thread.
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(3);
      while (clock_.Sleepers() > 0 && !done.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    // Let a caller stuck past the bound finish.
    while (!done.load()) {
      clock_.AdvanceMs(stepMs);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    t.join();
    return clock_.NowMs() - start;
  }

 private:
  zsys::VirtualClock clock_;
  zaudio::SimEndpointEnumerator enumerator_;
  zsys::ScopedClock scopedClock_;
  zaudio::ScopedDeviceEnumerator scopedEnumerator_;
};

}  // namespace ztest
