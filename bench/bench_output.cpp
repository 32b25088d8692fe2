// The write loop of the endpoint output on a simulated endpoint in real time: CPU per second of
// audio (target: under 0.5 % of one core at 48 kHz stereo float) and heap allocations inside the
// loop (target: none). A shared stream through a sound server (120 ms of buffer in 40 ms periods,
// its room handed back once a period) also counts its writes and padding looks per second of
// audio (target: one of each per period, 25).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <new>
#include <vector>

#include "AllocationCount.h"
#include "output/WasapiAudioOutput.h"
#include "platform/audio/sim/SimEndpoint.h"
#include "platform/audio/sim/SimEndpointEnumerator.h"
#include "platform/sys/Clock.h"

namespace {

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kFrameBytes = kChannels * 4;
constexpr int kChunkFrames = 480;        // 10 ms per write, as the playback thread writes
constexpr int kChunksPerIteration = 25;  // 250 ms of audio

void RunWriteLoop(benchmark::State& state, bool exclusive) {
  zaudio::SimEndpointConfig cfg;
  cfg.mixFormat = zaudio::WaveFormat::Extensible(kRate, kChannels, 32, 32, true, 0x3);
  cfg.exclusiveFormats = {cfg.mixFormat};
  auto ep = zaudio::SimEndpoint::Create(cfg);
  ep->SetCaptureEnabled(false);
  if (exclusive) ep->FailInitialize(zaudio::Result::kFail, 1);  // take the event-driven road
  zaudio::SimEndpointEnumerator en;
  en.Add(ep);
  zaudio::ScopedDeviceEnumerator scoped(en);

  WasapiAudioOutput out;
  out.SetExclusive(exclusive);
  out.SetFormatHint(kRate, kChannels);
  out.SetVolume(0.5f);  // the software volume runs
  if (!out.Open()) {
    state.SkipWithError(out.LastError().c_str());
    return;
  }
  std::vector<uint8_t> chunk(kChunkFrames * kFrameBytes, 0x3F);
  // Warm-up: the first writes settle the buffer and open the diagnostic log.
  for (int i = 0; i < 10; ++i) out.Write(chunk.data(), static_cast<int32_t>(chunk.size()));
  double cpu = 0;
  double audio = 0;
  long allocs = 0;
  for (auto _ : state) {
    const long a0 = g_allocations.load();
    const double c0 = ProcessCpuSeconds();
    for (int i = 0; i < kChunksPerIteration; ++i)
      out.Write(chunk.data(), static_cast<int32_t>(chunk.size()));
    cpu += ProcessCpuSeconds() - c0;
    allocs += g_allocations.load() - a0;
    audio += static_cast<double>(kChunksPerIteration) * kChunkFrames / kRate;
  }
  out.Close();
  state.counters["cpu_pct_of_core"] = audio > 0 ? cpu / audio * 100.0 : 0.0;
  state.counters["allocs_in_loop"] = static_cast<double>(allocs);
  state.counters["underruns"] = static_cast<double>(ep->Underruns());
}

void BM_WriteLoopSharedPolled(benchmark::State& state) { RunWriteLoop(state, false); }

void BM_WriteLoopSoundServer(benchmark::State& state) {
  constexpr uint32_t kBufferFrames = kRate * 120 / 1000;
  constexpr int kServerChunkFrames = kRate / 25;  // 40 ms, as the playback thread writes PCM
  zaudio::SimEndpointConfig cfg;
  cfg.mixFormat = zaudio::WaveFormat::Extensible(kRate, kChannels, 32, 32, true, 0x3);
  cfg.bufferFrames = kBufferFrames;
  cfg.defaultPeriod = 400000;   // 40 ms
  cfg.roomStepNs = 40'000'000;  // room comes back once a period
  auto ep = zaudio::SimEndpoint::Create(cfg);
  zaudio::SimEndpointEnumerator en;
  en.Add(ep);
  zaudio::ScopedDeviceEnumerator scoped(en);
  WasapiAudioOutput out;
  out.SetFormatHint(kRate, kChannels);
  if (!out.Open()) {
    state.SkipWithError(out.LastError().c_str());
    return;
  }
  std::vector<uint8_t> chunk(kServerChunkFrames * kFrameBytes, 0x3F);
  for (int i = 0; i < 5; ++i) out.Write(chunk.data(), static_cast<int32_t>(chunk.size()));
  double audio = 0;
  size_t writes = 0;
  uint64_t looks = 0;
  for (auto _ : state) {
    ep->ClearCapture();
    const uint64_t looks0 = ep->PaddingReads();
    for (int i = 0; i < 10; ++i) out.Write(chunk.data(), static_cast<int32_t>(chunk.size()));
    writes += ep->Releases().size();
    looks += ep->PaddingReads() - looks0;
    audio += 10.0 * kServerChunkFrames / kRate;
  }
  out.Close();
  state.counters["writes_per_s"] = audio > 0 ? static_cast<double>(writes) / audio : 0.0;
  state.counters["padding_looks_per_s"] = audio > 0 ? static_cast<double>(looks) / audio : 0.0;
  state.counters["underruns"] = static_cast<double>(ep->Underruns());
}
void BM_WriteLoopExclusiveEvent(benchmark::State& state) { RunWriteLoop(state, true); }

// What the 2 ms sleeps of the polled loop cost alone (125 per 250 ms of audio): the floor set by
// the machine's timer wake-ups.
void BM_SleepOnlyBaseline(benchmark::State& state) {
  double cpu = 0;
  double audio = 0;
  for (auto _ : state) {
    const double c0 = ProcessCpuSeconds();
    for (int i = 0; i < 125; ++i) zsys::Clock::Instance().SleepForMs(2);
    cpu += ProcessCpuSeconds() - c0;
    audio += 0.25;
  }
  state.counters["cpu_pct_of_core"] = cpu / audio * 100.0;
}

BENCHMARK(BM_SleepOnlyBaseline)->Iterations(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteLoopSharedPolled)->Iterations(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteLoopExclusiveEvent)->Iterations(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteLoopSoundServer)->Iterations(4)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
