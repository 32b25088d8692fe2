// The painters' lookup of a track row's texts in the display cache:
// - a hit against a bare std::unordered_map find of the same record (target: at most 2x);
// - the lookup's 99th percentile while a prefetch task resolves a page on another thread against
//   the same percentile idle (target: at most 2x).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "browser/TrackDisplayCache.h"
#include "lib/text/Utf.h"

namespace {

constexpr size_t kPaths = 2'000;

const std::vector<std::u16string>& Paths() {
  static const std::vector<std::u16string> paths = [] {
    std::vector<std::u16string> out;
    for (size_t i = 0; i < kPaths; ++i)
      out.push_back(Utf8ToWide("/home/user/Music/Artist/Album " + std::to_string(i / 12) + "/" +
                               std::to_string(i) + " Song.flac"));
    return out;
  }();
  return paths;
}

MediaTrackDisplay DisplayOf(const std::u16string& path) {
  return {u"Song " + path.substr(path.size() - 14), u"The Artist", u"An Album Title"};
}

// Resolving one path costs about a library lookup.
MediaTrackDisplay SlowResolve(const std::u16string& path) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
  while (std::chrono::steady_clock::now() < until) {
  }
  return DisplayOf(path);
}

// A cache holding every path; afterwards its tasks run inline or on a thread of their own.
struct FilledCache {
  bool threaded = false;  // filled inline
  std::vector<std::thread> threads;
  TrackDisplayCache cache;
  explicit FilledCache(bool threadedTasks)
      : cache([](const std::u16string& path, const std::string&) { return SlowResolve(path); },
              [this](const char*, std::function<void()> task, std::function<void()>) {
                if (threaded) {
                  threads.emplace_back(std::move(task));
                } else {
                  task();
                }
                return true;
              },
              [] { return std::string("en-US"); }) {
    for (size_t start = 0; start < kPaths; start += TrackDisplayCache::kMaxPagePaths) {
      for (size_t i = start; i < std::min(kPaths, start + TrackDisplayCache::kMaxPagePaths); ++i)
        cache.Lookup(Paths()[i]);
      cache.PrefetchVisible(MessageTargetRef());
      cache.BumpWarmGeneration();
    }
    threaded = threadedTasks;
  }
  ~FilledCache() {
    for (std::thread& t : threads) t.join();
  }
};

void BM_LookupHit(benchmark::State& state) {
  FilledCache filled(false);
  size_t i = 0;
  for (auto _ : state) {
    MediaTrackDisplay d = filled.cache.Lookup(Paths()[i++ % kPaths]);
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_LookupHit);

void BM_UnorderedMapFindBaseline(benchmark::State& state) {
  std::unordered_map<std::u16string, MediaTrackDisplay> map;
  for (const std::u16string& p : Paths()) map.emplace(p, DisplayOf(p));
  size_t i = 0;
  for (auto _ : state) {
    MediaTrackDisplay d = map.find(Paths()[i++ % kPaths])->second;  // the row takes a copy
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_UnorderedMapFindBaseline);

// The 99th percentile of single lookups (ns) of a filled cache, idle or with a prefetch task
// resolving the rows just asked for on another thread whenever none runs.
void LookupP99(benchmark::State& state, bool prefetching) {
  FilledCache filled(true);
  std::vector<int64_t> samples;
  samples.reserve(1 << 20);
  size_t i = 0;
  for (auto _ : state) {
    if (prefetching && i % 64 == 0) {
      filled.cache.BumpWarmGeneration();  // as a new list does: its page is resolved again
      filled.cache.PrefetchVisible(MessageTargetRef());
    }
    const auto start = std::chrono::steady_clock::now();
    MediaTrackDisplay d = filled.cache.Lookup(Paths()[i++ % kPaths]);
    samples.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count());
    benchmark::DoNotOptimize(d);
  }
  std::sort(samples.begin(), samples.end());
  state.counters["p99_ns"] = static_cast<double>(samples[samples.size() * 99 / 100]);
}

void BM_LookupP99Idle(benchmark::State& state) { LookupP99(state, false); }
BENCHMARK(BM_LookupP99Idle)->Iterations(200'000);

void BM_LookupP99Prefetching(benchmark::State& state) { LookupP99(state, true); }
BENCHMARK(BM_LookupP99Prefetching)->Iterations(200'000);

}  // namespace
