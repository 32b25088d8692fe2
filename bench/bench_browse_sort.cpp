// The track-list sort engine:
// - a sort by artist of 20,000 library tracks, beside MediaLibrary::FindTrack of the same paths
//   alone (target: at most 1.5x);
// - a sort by duration of 400 tracks whose durations are unknown, each probe taking 5 ms, beside
//   the same 400 probes run one after another (target: at most 0.35x of their wall time).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "BenchDataFolder.h"
#include "LibraryBenchRecords.h"
#include "browser/BrowseSort.h"
#include "library/MediaLibrary.h"
#include "library/TrackDurationCache.h"
#include "metadata/ArtistCatalog.h"

namespace {

constexpr size_t kTracks = 20'000;
constexpr size_t kBatch = 1'000;
constexpr size_t kUnknown = 400;
constexpr auto kProbeTime = std::chrono::milliseconds(5);

struct Fixture {
  std::unique_ptr<MediaLibrary> library;
  PathList paths;
};

// The library, written once per run; the paths in a shuffled order.
Fixture& Library() {
  static Fixture f = [] {
    bench::UseTemporaryDataFolder();
    ArtistCatalog::Instance().EnsureLoaded();
    Fixture out;
    out.library = std::make_unique<MediaLibrary>();
    std::lock_guard<std::mutex> lock(out.library->Mutex());
    out.library->Open();
    std::vector<MediaLibrary::TrackRecord> batch;
    for (size_t i = 0; i < kTracks; i += kBatch) {
      batch.clear();
      for (size_t j = i; j < i + kBatch; ++j) batch.push_back(bench::LibraryRecord(j));
      out.library->PersistTracks(batch, nullptr);
    }
    for (size_t i = 0; i < kTracks; ++i)
      out.paths.push_back(bench::LibraryRecord((i * 7919) % kTracks).path);
    return out;
  }();
  return f;
}

void BM_FindTrackOfEveryPath(benchmark::State& state) {
  Fixture& f = Library();
  MediaLibrary::TrackRecord record;
  for (auto _ : state) {
    size_t found = 0;
    for (const std::u16string& p : f.paths) found += f.library->FindTrack(p, record) ? 1 : 0;
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_FindTrackOfEveryPath)->Unit(benchmark::kMillisecond);

void BM_SortByArtist(benchmark::State& state) {
  Fixture& f = Library();
  BrowseSortSources sources;
  sources.library = f.library.get();
  for (auto _ : state) {
    PathList paths = f.paths;
    SortBrowsePaths(paths, kBrowseSortArtist, false, sources, {}, {});
    benchmark::DoNotOptimize(paths.data());
  }
}
BENCHMARK(BM_SortByArtist)->Unit(benchmark::kMillisecond);

double SlowProbe(const std::u16string&) {
  std::this_thread::sleep_for(kProbeTime);
  return 1;
}

PathList UnknownPaths() {
  PathList paths;
  for (size_t i = 0; i < kUnknown; ++i) paths.push_back(bench::LibraryRecord(kTracks + i).path);
  return paths;
}

void BM_ProbesOneAfterAnother(benchmark::State& state) {
  const PathList paths = UnknownPaths();
  for (auto _ : state) {
    double sum = 0;
    for (const std::u16string& p : paths) sum += SlowProbe(p);
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_ProbesOneAfterAnother)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_SortByDurationProbing(benchmark::State& state) {
  const PathList unknown = UnknownPaths();
  for (auto _ : state) {
    state.PauseTiming();
    // A cache of its own each time, so every duration is unknown again.
    TrackDurationCache durations(SlowProbe,
                                 [](const char*, std::function<void()>) { return false; });
    BrowseSortSources sources;
    sources.durations = &durations;
    PathList paths = unknown;
    state.ResumeTiming();
    SortBrowsePaths(paths, kBrowseSortDuration, false, sources, {}, {});
    benchmark::DoNotOptimize(paths.data());
  }
}
BENCHMARK(BM_SortByDurationProbing)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
