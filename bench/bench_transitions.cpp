// Track transitions on the real clock. A simulated device in real time: the longest gap between
// the engine's output writes around a gapless switch and around a track crossfade, against the
// longest inside the track. A device that drains as fast as it is fed: a hard seek's time from the
// request to the first write of new audio, against a bare decoder seek plus its first read of the
// same file.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchTracks.h"
#include "BenchWrappedOutput.h"
#include "engine/AudioOut.h"
#include "engine/Player.h"
#include "engine/PlayerImpl.h"
#include "lib/text/Utf.h"
#include "media/FFmpegAudioDecoder.h"
#include "platform/audio/sim/SimEndpointEnumerator.h"
#include "platform/sys/Clock.h"

namespace {

using Steady = std::chrono::steady_clock;
constexpr int32_t kRate = 44100;
constexpr int32_t kFrameBytes = 4;  // s16 stereo
constexpr auto kPoll = std::chrono::microseconds(200);
constexpr size_t kSignatureBytes = 64;

const std::string& ShortA() {
  static const std::string p =
      bench::GeneratedFlac("zelvo-bench-switch-a.flac", 5, "anoisesrc=c=pink:r=44100:a=0.3:s=5");
  return p;
}
const std::string& ShortB() {
  static const std::string p =
      bench::GeneratedFlac("zelvo-bench-switch-b.flac", 3, "anoisesrc=c=pink:r=44100:a=0.3:s=6");
  return p;
}
const std::string& LongTrack() {
  static const std::string p = bench::GeneratedFlac("zelvo-bench-engine-10min.flac", 600,
                                                    "anoisesrc=c=pink:r=44100:a=0.3:s=3");
  return p;
}

// The output the engine writes to: a WASAPI output on the simulated device that notes when each
// write began and how many frames went before it, and the time of the first write that begins
// with an armed signature.
class TimedOutput final : public WrappedOutput {
 public:
  struct Write {
    Steady::time_point at;
    int64_t framesBefore;
  };
  static inline std::mutex mutex;  // guards the fields below
  static inline std::vector<Write> writes;
  static inline int64_t frames = 0;
  static inline std::vector<uint8_t> signature;
  static inline Steady::time_point signatureSeen;
  static inline bool seen = false;

  static void Reset() {
    std::lock_guard<std::mutex> g(mutex);
    writes.clear();
    frames = 0;
    signature.clear();
    seen = false;
  }

  bool Write(const void* data, int32_t bytes) override {
    {
      std::lock_guard<std::mutex> g(mutex);
      writes.push_back({Steady::now(), frames});
      frames += bytes / kFrameBytes;
      if (!signature.empty() && !seen && static_cast<size_t>(bytes) >= signature.size() &&
          std::memcmp(data, signature.data(), signature.size()) == 0) {
        seen = true;
        signatureSeen = Steady::now();
      }
    }
    return WrappedOutput::Write(data, bytes);
  }
};

// A simulated s16 device at 44.1 kHz, installed with the timed output for a scope.
struct Rig {
  Rig() {
    zaudio::SimEndpointConfig cfg;
    cfg.mixFormat = zaudio::WaveFormat::Pcm(kRate, 2, 16);
    ep = zaudio::SimEndpoint::Create(cfg);
    ep->SetCaptureEnabled(false);
    devices.Add(ep);
    AudioOut::SetFactory([](int32_t) { return std::make_unique<TimedOutput>(); });
    TimedOutput::Reset();
  }
  ~Rig() { AudioOut::SetFactory({}); }
  std::shared_ptr<zaudio::SimEndpoint> ep;
  zaudio::SimEndpointEnumerator devices;
  zaudio::ScopedDeviceEnumerator scoped{devices};
};

void WaitEnded(Player& player) {
  while (player.GetState() != 0 || player.Engine()->running.load())
    std::this_thread::sleep_for(kPoll);
}

// Longest gap (ms) between write starts whose stream position lies in [from, to) frames.
double LongestGap(int64_t from, int64_t to) {
  std::lock_guard<std::mutex> g(TimedOutput::mutex);
  double longest = 0;
  const auto& w = TimedOutput::writes;
  for (size_t i = 1; i < w.size(); ++i) {
    if (w[i].framesBefore < from || w[i].framesBefore >= to) continue;
    longest =
        std::max(longest, std::chrono::duration<double, std::milli>(w[i].at - w[i - 1].at).count());
  }
  return longest;
}

// Plays A then B (staged) on a device in real time; switchAt is where B begins in the stream.
void BM_WriteGapAroundSwitch(benchmark::State& state) {
  const bool crossfade = state.range(0) != 0;
  Rig rig;
  double around = 0;
  double inside = 0;
  for (auto _ : state) {
    TimedOutput::Reset();
    Player player;
    Player::Impl& e = *player.Engine();
    e.consoleQuiet.store(true);
    e.gaplessEnabled.store(true);
    e.trackCrossfadeEnabled.store(crossfade);
    if (!player.Open(Utf8ToWide(ShortA()))) {
      state.SkipWithError(player.LastError().c_str());
      break;
    }
    const int64_t aFrames = std::llround(e.duration.load() * kRate);
    {
      std::lock_guard<std::mutex> g(e.nextTrackLock);
      e.stagedNextPath = Utf8ToWide(ShortB());
    }
    player.Play();
    WaitEnded(player);
    if (!e.finished.load() || !e.trackSwitched.load()) {
      state.SkipWithError("did not switch and play to the end");
      break;
    }
    // The crossfade begins half a second before A's end.
    const int64_t switchAt = crossfade ? aFrames - kRate / 2 : aFrames;
    around = LongestGap(switchAt - kRate / 2, switchAt + kRate / 2);
    inside = LongestGap(kRate, switchAt - kRate);
  }
  state.counters["gap_around_switch_ms"] = around;
  state.counters["gap_inside_track_ms"] = inside;
  state.counters["ratio"] = inside > 0 ? around / inside : 0;
  state.SetLabel(crossfade ? "track crossfade, real-time device" : "gapless, real-time device");
}

// A bare decoder that has played a second: seek and first read of the 10-minute file, the first
// bytes kept as the signature the engine's first new write must begin with.
double BareSeekMs(double target, std::vector<uint8_t>& first) {
  FFmpegAudioDecoder d;
  if (!d.Open(Utf8ToWide(LongTrack())) ||
      !d.SetOutputFormat(AudioOutputFormat{kRate, 2, kFrameBytes, kPcmS16, 3}))
    return -1;
  PoolBuf buf(MemCategory::AudioBuf, "bench.seek");
  int32_t frames = 0;
  // Like the engine's decoder, this one has been reading before it seeks.
  for (int64_t read = 0; read < kRate && d.Read(buf, frames) && frames > 0;) read += frames;
  const auto t0 = Steady::now();
  if (!d.Seek(target) || !d.Read(buf, frames) || frames <= 0) return -1;
  const auto t1 = Steady::now();
  first.assign(buf.data, buf.data + std::min<size_t>(kSignatureBytes, buf.size));
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

void BM_HardSeekToFirstNewFrame(benchmark::State& state) {
  zsys::VirtualClock clock;
  clock.SetAutoAdvance(true);  // the device drains as fast as it is fed
  zsys::ScopedClock scopedClock(clock);
  Rig rig;
  const double targets[] = {100.0, 250.0, 400.0, 550.0, 50.0,  175.0, 325.0, 475.0,
                            25.0,  125.0, 275.0, 425.0, 575.0, 75.0,  225.0};
  std::vector<double> engineMs;
  std::vector<double> bareMs;
  for (auto _ : state) {
    Player player;
    Player::Impl& e = *player.Engine();
    e.consoleQuiet.store(true);
    e.trackCrossfadeEnabled.store(false);  // a local track without a ring: hard seeks
    if (!player.Open(Utf8ToWide(LongTrack())) || !player.Play()) {
      state.SkipWithError(player.LastError().c_str());
      break;
    }
    for (double target : targets) {
      std::vector<uint8_t> signature;
      const double bare = BareSeekMs(target, signature);
      if (bare < 0) {
        state.SkipWithError("bare seek failed");
        break;
      }
      {
        std::lock_guard<std::mutex> g(TimedOutput::mutex);
        TimedOutput::signature = signature;
        TimedOutput::seen = false;
      }
      const auto t0 = Steady::now();
      player.Seek(target);
      bool seen = false;
      while (!seen && Steady::now() - t0 < std::chrono::seconds(5)) {
        std::this_thread::sleep_for(kPoll);
        std::lock_guard<std::mutex> g(TimedOutput::mutex);
        if ((seen = TimedOutput::seen))
          engineMs.push_back(
              std::chrono::duration<double, std::milli>(TimedOutput::signatureSeen - t0).count());
      }
      if (!seen) {
        state.SkipWithError("the new audio never reached the output");
        break;
      }
      bareMs.push_back(bare);
    }
    player.Close();
  }
  auto median = [](std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double engine = median(engineMs);
  const double bare = median(bareMs);
  state.counters["engine_seek_to_write_ms"] = engine;
  state.counters["bare_seek_read_ms"] = bare;
  state.counters["ratio"] = bare > 0 ? engine / bare : 0;
  state.SetLabel("medians of 15 seeks a run, 10-minute FLAC");
}

BENCHMARK(BM_WriteGapAroundSwitch)
    ->ArgName("crossfade")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_HardSeekToFirstNewFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
