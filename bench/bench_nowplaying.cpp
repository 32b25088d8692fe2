// The UI-thread steps of playback: the listening tick while a statistics save of 50,000 entries
// runs on another thread (against the tick with nothing to save), and the footer total of a
// 100,000-entry queue recomputed once a second (against a 10-entry queue). Targets: p99 and mean
// at most 1.2x their baselines.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/playback/ListeningStats.h"
#include "app/playback/PlaybackTexts.h"
#include "foundation/CompactPaths.h"
#include "lib/text/Utf.h"

namespace {

constexpr int kStatsEntries = 50'000;

class BenchHost : public ListeningHost {
 public:
  double CachedDuration(std::u16string_view) override { return 200; }
  double PlayerDurationFor(std::u16string_view) override { return 0; }
  std::u16string StableTrackKey(std::u16string_view) override { return {}; }
  int64_t UnixNow() override { return 1; }
  void OnPlayCommitted() override {}
};

std::u16string BenchPath() {
  static const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("zelvo-bench-np-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  return Utf8ToWide((dir / "track-stats.json").string());
}

// Arg 0: nothing to save; 1: a save of 50,000 entries keeps running on a helper thread.
void BM_ListeningTick(benchmark::State& state) {
  zsys::VirtualClock clock;
  zsys::ScopedClock scoped(clock);
  BenchHost host;
  TrackStats stats;
  stats.Load(BenchPath());
  {
    std::lock_guard lock(stats.mutex);
    for (int i = 0; i < kStatsEntries; ++i) {
      stats.FindOrCreate(u"/home/user/Music/Album/" + Utf8ToWide(std::to_string(i)) + u".flac")
          .playCount = 1;
    }
  }
  std::mutex threadsMutex;
  std::vector<std::thread> threads;
  int started = 0;
  ListeningStats listening(stats, host, [&](std::function<void()> task) {
    std::lock_guard lock(threadsMutex);
    threads.emplace_back(std::move(task));
    ++started;
    return true;
  });
  const bool saving = state.range(0) != 0;
  listening.Tick(true, u"/m/a.flac");
  std::vector<double> samples;
  for (auto _ : state) {
    int startedNow = 0;
    {
      std::lock_guard lock(threadsMutex);
      startedNow = started;
    }
    if (saving && listening.SaveCount() == startedNow) {
      {
        std::lock_guard lock(stats.mutex);
        stats.dirty = true;
      }
      listening.RequestSave();
    }
    clock.AdvanceMs(33);
    const auto t0 = std::chrono::steady_clock::now();
    listening.Tick(true, u"/m/a.flac");
    samples.push_back(std::chrono::duration<double, std::micro>(
                          std::chrono::steady_clock::now() - t0).count());
  }
  listening.WaitForSaves();
  std::lock_guard lock(threadsMutex);
  for (std::thread& t : threads) t.join();
  std::sort(samples.begin(), samples.end());
  if (!samples.empty()) {
    state.counters["p99_us"] = samples[samples.size() * 99 / 100];
    state.counters["saves"] = listening.SaveCount();
  }
}
BENCHMARK(BM_ListeningTick)->Arg(0)->Arg(1)->Iterations(3000);

// Footer text of the playing list with entries known durations, one recompute a second.
void BM_FooterTick(benchmark::State& state) {
  CompactPaths queue;
  for (int64_t i = 0; i < state.range(0); ++i) {
    queue.push_back(u"/home/user/Music/" + Utf8ToWide(std::to_string(i)) + u".flac");
  }
  ListFooter footer([](std::u16string_view p) { return static_cast<double>(p.size()); });
  const std::u16string focused = queue[0];  // the list hands its entries out by value
  ListFooter::Input in{focused, true, &queue, nullptr, "queue", 0};
  for (auto _ : state) {
    in.nowMs += 33;  // a 30 fps tick: one recompute in about 30 ticks
    benchmark::DoNotOptimize(footer.Text(in));
  }
}
BENCHMARK(BM_FooterTick)->Arg(10)->Arg(100'000);

}  // namespace
