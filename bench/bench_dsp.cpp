// The DSP chain and the ReplayGain analysis against bare loops of the same work, in one run:
// - equalizer (ten active bands, limiter on) plus crossfeed on 192 kHz stereo float against a bare
//   loop of the same ten biquads per sample in double;
// - ReplayGain analysis of a 10-minute 44.1 kHz FLAC against reading it through the same decoder
//   at 48 kHz stereo float, and eight files at once against one after another.
// BM_Summary reports the ratios: the single-threaded ones from the thread's CPU time, the
// parallel speed-up from wall time.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "AllocationCount.h"
#include "BenchDataFolder.h"
#include "BenchTracks.h"
#include "engine/Crossfeed.h"
#include "engine/Equalizer.h"
#include "engine/ReplayGainAnalysis.h"
#include "lib/text/Utf.h"
#include "media/FFmpegAudioDecoder.h"

namespace {

constexpr int32_t kDspRate = 192000;
constexpr int32_t kDspSeconds = 4;
constexpr int32_t kBlockFrames = kDspRate / 25;  // the playback thread's 40 ms chunks
constexpr int32_t kRockPreset = 13;              // all ten bands away from 0 dB
constexpr int kParallelFiles = 8;

double g_eqSeconds = 0, g_bareSeconds = 0, g_analyzeSeconds = 0, g_decodeSeconds = 0;
double g_sequentialSeconds = 0, g_parallelSeconds = 0;
double g_eqOnly = 0, g_cfOnly = 0;

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The fastest run so far (0: none yet); the least disturbed run is the fairest on a busy machine.
double Fastest(double best, double run) { return best > 0 && best < run ? best : run; }

// CPU seconds of the calling thread: single-threaded comparisons stay fair on a loaded machine.
double ThreadCpu() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::vector<float> Music(int32_t frames) {
  std::vector<float> v(static_cast<size_t>(frames) * 2);
  uint32_t seed = 12345;
  for (int32_t i = 0; i < frames; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const float noise = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    v[2 * i] = 0.3f * std::sin(0.01f * i) + 0.1f * noise;
    v[2 * i + 1] = 0.3f * std::sin(0.013f * i) - 0.1f * noise;
  }
  return v;
}

void BM_EqualizerAndCrossfeed192k(benchmark::State& state) {
  const AudioOutputFormat format{kDspRate, 2, 8, kPcmFloat, 0};
  Equalizer eq;
  eq.Configure(kDspRate, 2);
  eq.ApplyPreset(kRockPreset);
  eq.SetLimiter(true);
  eq.SetEnabled(true);
  Crossfeed cf;
  cf.Configure(kDspRate, 2);
  cf.SetEnabled(true);
  std::vector<float> audio = Music(kDspRate * kDspSeconds);
  const int32_t frames = static_cast<int32_t>(audio.size() / 2);
  eq.Process(reinterpret_cast<uint8_t*>(audio.data()), kBlockFrames, format);  // settles
  uint64_t news = 0;
  for (auto _ : state) {
    const uint64_t before = g_allocations.load();
    const double t0 = ThreadCpu();
    for (int32_t at = 0; at + kBlockFrames <= frames; at += kBlockFrames) {
      auto* block = reinterpret_cast<uint8_t*>(audio.data() + 2 * static_cast<size_t>(at));
      const double a = ThreadCpu();
      eq.Process(block, kBlockFrames, format);
      const double b = ThreadCpu();
      cf.Process(block, kBlockFrames, format);
      g_eqOnly += b - a;
      g_cfOnly += ThreadCpu() - b;
    }
    g_eqSeconds = Fastest(g_eqSeconds, ThreadCpu() - t0);
    news = g_allocations.load() - before;
    benchmark::DoNotOptimize(audio.data());
  }
  state.counters["new_calls"] = static_cast<double>(news);
  state.counters["eq_ms"] = g_eqOnly * 1000 / state.iterations();
  state.counters["cf_ms"] = g_cfOnly * 1000 / state.iterations();
  state.SetLabel("4 s of 192 kHz stereo float, 40 ms blocks");
}

// The same ten biquads (the equalizer's design) per sample in double, nothing else.
void BM_BareTenBiquads192k(benchmark::State& state) {
  Equalizer eq;
  eq.Configure(kDspRate, 2);
  eq.ApplyPreset(kRockPreset);
  const EqDesign design = eq.Design();
  EqBiquad f[2][kEqBandCount];
  for (auto& ch : f)
    for (int b = 0; b < kEqBandCount; ++b) ch[b] = design.filters[b];
  std::vector<float> audio = Music(kDspRate * kDspSeconds);
  for (auto _ : state) {
    const double t0 = ThreadCpu();
    for (size_t i = 0; i < audio.size(); i += 2) {
      for (int c = 0; c < 2; ++c) {
        double y = audio[i + c];
        for (EqBiquad& q : f[c]) {
          const double out = y * q.b0 + q.z1;
          q.z1 = y * q.b1 - out * q.a1 + q.z2;
          q.z2 = y * q.b2 - out * q.a2;
          y = out;
        }
        audio[i + c] = static_cast<float>(y);
      }
    }
    g_bareSeconds = Fastest(g_bareSeconds, ThreadCpu() - t0);
    benchmark::DoNotOptimize(audio.data());
  }
}

const std::string& TrackPath() {
  static const std::string path =
      bench::GeneratedFlac("zelvo-bench-rg-10min.flac", 600, "anoisesrc=c=pink:r=44100:a=0.3:s=5");
  return path;
}

void BM_DecodeAt48kFloat(benchmark::State& state) {
  const std::u16string path = Utf8ToWide(TrackPath());
  PoolBuf buf(MemCategory::AudioBuf, "bench.pcm");
  for (auto _ : state) {
    const double t0 = ThreadCpu();
    FFmpegAudioDecoder d;
    if (!d.Open(path) || !d.SetOutputFormat(AudioOutputFormat{48000, 2, 8, kPcmFloat, 0})) {
      state.SkipWithError(d.LastError().c_str());
      break;
    }
    int32_t frames = 0;
    int64_t total = 0;
    while (d.Read(buf, frames) && frames > 0) total += frames;
    benchmark::DoNotOptimize(total);
    g_decodeSeconds = Fastest(g_decodeSeconds, ThreadCpu() - t0);
  }
}

void BM_AnalyzeFile(benchmark::State& state) {
  const std::u16string path = Utf8ToWide(TrackPath());
  for (auto _ : state) {
    const double t0 = ThreadCpu();
    ReplayGainValues v;
    std::string error;
    if (!ReplayGain::AnalyzeFile(path, v, &error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    g_analyzeSeconds = Fastest(g_analyzeSeconds, ThreadCpu() - t0);
    state.counters["track_gain_db"] = v.trackGain;
  }
}

void BM_AnalyzeEightFiles(benchmark::State& state) {
  const bool parallel = state.range(0) != 0;
  const std::u16string path = Utf8ToWide(TrackPath());
  auto analyze = [&] {
    ReplayGainValues v;
    ReplayGain::AnalyzeFile(path, v, nullptr);
    benchmark::DoNotOptimize(v.trackGain);
  };
  for (auto _ : state) {
    const double t0 = Now();
    if (parallel) {
      std::vector<std::thread> threads;
      for (int i = 0; i < kParallelFiles; ++i) threads.emplace_back(analyze);
      for (std::thread& t : threads) t.join();
    } else {
      for (int i = 0; i < kParallelFiles; ++i) analyze();
    }
    (parallel ? g_parallelSeconds : g_sequentialSeconds) = Now() - t0;
  }
}

void BM_Summary(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(g_eqSeconds);
  state.counters["eq_crossfeed_vs_bare_biquads"] =
      g_bareSeconds > 0 ? g_eqSeconds / g_bareSeconds : 0;
  state.counters["analyze_vs_decode"] =
      g_decodeSeconds > 0 ? g_analyzeSeconds / g_decodeSeconds : 0;
  state.counters["eight_files_speedup"] =
      g_parallelSeconds > 0 ? g_sequentialSeconds / g_parallelSeconds : 0;
  state.counters["hardware_threads"] = std::thread::hardware_concurrency();
}

BENCHMARK(BM_EqualizerAndCrossfeed192k)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK(BM_BareTenBiquads192k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_DecodeAt48kFloat)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_AnalyzeFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_AnalyzeEightFiles)
    ->ArgName("parallel")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_Summary)->Iterations(1);

const bool kDataFolder = (bench::UseTemporaryDataFolder(), true);

}  // namespace
