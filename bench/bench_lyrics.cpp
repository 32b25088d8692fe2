// Lyrics: parsing a 2 MiB LRC text against splitting it into lines, and the per-frame reads of a
// painter (Snapshot plus LineIndexAt on 2,000 lines) against a bare locked pointer copy and a
// linear scan of the times. The allocation counters show the per-frame path allocates nothing.
#include <benchmark/benchmark.h>

#include <fmt/format.h>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AllocationCount.h"
#include "foundation/ThreadPool.h"
#include "lib/text/Utf.h"
#include "services/LrcText.h"
#include "services/LyricsService.h"

namespace {

// Measures two lyrics costs, each beside a plain baseline working on the same data. The parse and
// split benchmarks share one generated text, so their bytes per second compare directly. The two
// lookup benchmarks each build a LoadedService, which writes a small lyrics file, requests it and
// blocks on a ReadyTarget until the result is posted; only then do they start counting allocations
// and stepping a playback position through the song.
constexpr size_t kLrcBytes = 2 * 1024 * 1024;
constexpr int kSnapshotLines = 2000;

// Appends whole lines until the size is reached, so the text can run over by part of a line.
// Stamps advance 10 ms per line: i = 6123 gives 61 whole seconds and 23 hundredths, written as
// [01:01.23].
std::string MakeLrc(size_t bytes) {
  std::string text = "[ar:Someone]\n[ti:Something]\n[offset:250]\n";
  for (int i = 0; text.size() < bytes; ++i) {
    text += fmt::format("[{:02d}:{:02d}.{:02d}]line {} of the song \xE4\xB8\xAD\xE6\x96\x87\n",
                        (i / 100) / 60 % 100, (i / 100) % 60, i % 100, i);
  }
  return text;
}

const std::string& Lrc() {
  static const std::string text = MakeLrc(kLrcBytes);
  return text;
}

void BM_ParseLrcText(benchmark::State& state) {
  std::vector<LyricsLine> lines;
  bool synced = false;
  for (auto _ : state) {
    ParseLrcText(Lrc(), lines, synced);
    benchmark::DoNotOptimize(lines.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Lrc().size()));
}
BENCHMARK(BM_ParseLrcText)->Unit(benchmark::kMillisecond);

// Baseline: the same text split into owned lines.
void BM_SplitLrcLines(benchmark::State& state) {
  std::vector<std::string> lines;
  for (auto _ : state) {
    lines.clear();
    const std::string& text = Lrc();
    size_t start = 0;
    // Every generated line ends in a newline, so after the last one start equals the size and no
    // empty line is added.
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      lines.emplace_back(text, start, end - start);
      start = end + 1;
    }
    benchmark::DoNotOptimize(lines.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Lrc().size()));
}
BENCHMARK(BM_SplitLrcLines)->Unit(benchmark::kMillisecond);

// A one-shot latch that ignores the message's contents. The flag is kept under the mutex, so a
// Post that comes before Wait is not lost: the predicate is already true and Wait returns at once.
class ReadyTarget final : public MessageTarget {
 public:
  void Post(uint32_t, uint64_t, int64_t) override {
    std::lock_guard lock(mutex_);
    done_ = true;
    cv_.notify_all();
  }
  void Wait() {
    std::unique_lock lock(mutex_);
    // Gives up after 30 seconds without reporting it, so a caller has to check what was loaded.
    cv_.wait_for(lock, std::chrono::seconds(30), [&] { return done_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
};

// A service holding a 2,000-line synced snapshot read from a local ".lrc".
struct LoadedService {
  LoadedService() {
    folder =
        std::filesystem::temp_directory_path() / fmt::format("zelvo-bench-lyrics-{}", getpid());
    std::filesystem::create_directories(folder);
    std::string text;
    for (int i = 0; i < kSnapshotLines; ++i) {
      text += fmt::format("[{:02d}:{:02d}.{:02d}]line {}\n", i / 60, i % 60, i % 100, i);
    }
    std::FILE* f = std::fopen((folder / "t.lrc").c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    service.SetOnlineEnabled(false);
    auto target = std::make_shared<ReadyTarget>();
    // Only t.lrc is written, not t.flac; the request names the track whose lyrics lie beside it.
    // The file is closed before this call, so a read on another thread finds it complete.
    service.Request(target, WM_APP_LYRICS_READY, 1, Utf8ToWide((folder / "t.flac").string()), u"",
                    u"t", u"", 0, false);
    target->Wait();
  }
  ~LoadedService() { std::filesystem::remove_all(folder); }

  std::filesystem::path folder;
  // Declared before the service, which holds a pointer to it, so the pool is destroyed after the
  // service.
  ThreadPool pool{ThreadPool::Options{-1, [](const std::string&) {}}};
  LyricsService service{LyricsSourceUrls{}, &pool};
};

void BM_SnapshotLineIndexAt(benchmark::State& state) {
  LoadedService loaded;
  if (loaded.service.Snapshot()->lines.size() != kSnapshotLines) {
    state.SkipWithError("the lyrics did not load");
    return;
  }
  double position = 0;
  const uint64_t before = g_allocations.load();
  for (auto _ : state) {
    auto snapshot = loaded.service.Snapshot();
    benchmark::DoNotOptimize(snapshot.get());
    benchmark::DoNotOptimize(loaded.service.LineIndexAt(position));
    // Steps of 0.37 s over lines about a second apart visit nearly every index, and the position
    // returns to 0 once it passes the last line.
    position = position > kSnapshotLines ? 0 : position + 0.37;
  }
  state.counters["allocs/iter"] =
      static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SnapshotLineIndexAt);

// Baseline: a locked shared_ptr copy and a linear scan of the times.
void BM_LockedCopyLinearScan(benchmark::State& state) {
  LoadedService loaded;
  std::mutex mutex;
  const std::shared_ptr<const LyricsSnapshot> current = loaded.service.Snapshot();
  double position = 0;
  const uint64_t before = g_allocations.load();
  for (auto _ : state) {
    std::shared_ptr<const LyricsSnapshot> copy;
    {
      std::lock_guard lock(mutex);
      copy = current;
    }
    int index = -1;
    // Stopping at the first later line needs ascending times, which the generated file has. At
    // position 1.0 the limit is 1.05: lines at 0.00 and 1.01 pass, 2.02 stops the scan, and index
    // is 1.
    for (const LyricsLine& line : copy->lines) {
      if (line.time > position + 0.05) break;
      ++index;
    }
    benchmark::DoNotOptimize(index);
    position = position > kSnapshotLines ? 0 : position + 0.37;
  }
  state.counters["allocs/iter"] =
      static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_LockedCopyLinearScan);

}  // namespace
