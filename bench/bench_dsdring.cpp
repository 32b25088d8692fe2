// Ring writer of the native DSD output at DSD256 on a simulated pin in real time: CPU share of
// the writing thread and its wake-ups per second (target: under 1 % of a core).

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <vector>

#include "output/DSDNativeOutput.h"
#include "platform/audio/NativeDsdDevice.h"
#include "platform/audio/sim/SimEndpoint.h"
#include "platform/audio/sim/SimEndpointEnumerator.h"
#include "platform/audio/sim/SimKs.h"
#include "platform/sys/Clock.h"

namespace {

constexpr int32_t kDsd256 = 11289600;
constexpr int32_t kByteRate = kDsd256 / 8;
constexpr int kChannels = 2;
constexpr size_t kChunkBytes = 16384;
constexpr int kMsPerIteration = 200;

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// A USB DAC endpoint and its simulated DSD256 pin, installed for the rig's lifetime.
struct Rig {
  zaudio::SimEndpointEnumerator endpoints;
  zaudio::ScopedDeviceEnumerator scopedEndpoints{endpoints};
  zaudio::SimKs ks;
  DSDNativeOutput out;
  bool ok = false;
  Rig();
  ~Rig() {
    out.Close();
    zaudio::NativeDsdSystem::SetInstance(nullptr);
  }
};

Rig::Rig() {
  zaudio::SimEndpointConfig c;
  c.id = u"{dsd}.dac";
  c.name = u"Bench DAC";
  c.identityPaths = {u"USB\\VID_20B1&PID_0008\\1"};
  endpoints.Add(zaudio::SimEndpoint::Create(c));
  zaudio::DevNode node;
  node.instanceId = u"USB\\VID_20B1&PID_0008\\1";
  node.service = u"tusbaudio";
  endpoints.AddDevNodeChain(node.instanceId, {node});

  ks.SetCapture(false);
  zaudio::KsDataRangeSpec range;
  range.subFormat = zaudio::kKsSubtypeAlsaDsd;
  range.minBits = range.maxBits = 1;
  range.minFrequency = 44100;
  range.maxFrequency = kDsd256;
  zaudio::SimKsPinSpec pin;
  pin.dataRanges = zaudio::BuildKsDataRanges({range});
  zaudio::SimKsFilterSpec filter;
  filter.path = u"\\\\?\\USB#VID_20B1&PID_0008#1#{x}\\WAVE_DSD";
  filter.instanceId = u"USB\\VID_20B1&PID_0008\\1";
  filter.pins = {pin};
  ks.AddFilter(filter);
  zaudio::NativeDsdSystem::SetInstance(&ks);

  out.SetDeviceId(c.id);
  out.SetDsdPassthrough(kDsd256, kChannels, true);
  ok = out.Open();
}

// Real time on the steady clock: the writer sleeps between device advances.
void BM_DsdRingWriterDsd256(benchmark::State& state) {
  Rig rig;
  DSDNativeOutput& out = rig.out;
  zaudio::SimKs& ks = rig.ks;
  if (!rig.ok) {
    state.SkipWithError(out.LastError().c_str());
    return;
  }
  const std::vector<uint8_t> chunk(kChunkBytes, 0x5A);
  const size_t perIteration =
      static_cast<size_t>(kByteRate) * kChannels * kMsPerIteration / 1000 / kChunkBytes;
  // Fill the ring once so the loop measures the steady state.
  for (int i = 0; i < 16; ++i) out.Write(chunk.data(), static_cast<int32_t>(chunk.size()));

  const uint64_t waits0 = ks.Waits();
  const double cpu0 = ThreadCpuSeconds();
  const auto real0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (size_t i = 0; i < perIteration; ++i)
      out.Write(chunk.data(), static_cast<int32_t>(chunk.size()));
  }
  const double real =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - real0).count();
  const double cpu = ThreadCpuSeconds() - cpu0;
  state.counters["cpu_percent_of_core"] = 100.0 * cpu / real;
  state.counters["wakeups_per_s"] = static_cast<double>(ks.Waits() - waits0) / real;
  state.counters["audio_s_per_real_s"] =
      static_cast<double>(state.iterations()) * kMsPerIteration / 1000.0 / real;
}
BENCHMARK(BM_DsdRingWriterDsd256)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// The writer's own work per second of DSD256 audio (copy, bit reversal, position reads), with
// the waits on a self-advancing virtual clock so no time is spent asleep.
void BM_DsdRingWriterWorkPerAudioSecond(benchmark::State& state) {
  zsys::VirtualClock clock;
  clock.SetAutoAdvance(true);
  zsys::ScopedClock scopedClock(clock);
  Rig rig;
  if (!rig.ok) {
    state.SkipWithError(rig.out.LastError().c_str());
    return;
  }
  const std::vector<uint8_t> chunk(kChunkBytes, 0x5A);
  const size_t perSecond = static_cast<size_t>(kByteRate) * kChannels / kChunkBytes;
  const double cpu0 = ThreadCpuSeconds();
  for (auto _ : state) {
    for (size_t i = 0; i < perSecond; ++i)
      rig.out.Write(chunk.data(), static_cast<int32_t>(chunk.size()));
  }
  // One iteration is one second of audio.
  state.counters["cpu_percent_of_core"] =
      100.0 * (ThreadCpuSeconds() - cpu0) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DsdRingWriterWorkPerAudioSecond)->Unit(benchmark::kMillisecond);

}  // namespace
