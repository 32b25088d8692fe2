// Session save and load with a play queue of 10,000 entries (target: under 20 ms each).
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <filesystem>
#include <string>

#include "media/SessionStore.h"
#include "lib/text/Utf.h"

namespace {

constexpr int kQueueEntries = 10'000;

SessionState LargeSession() {
  SessionState s;
  for (int i = 0; i < kQueueEntries; ++i) {
    s.items.push_back(u"/home/user/Music/Artist " + Utf8ToWide(std::to_string(i / 12)) +
                      u"/Album/" + Utf8ToWide(std::to_string(i)) + u" - 曲目名称.flac");
  }
  s.index = kQueueEntries / 2;
  s.position = 123.456;
  s.skinId = "default";
  s.hasWindow = true;
  s.windowRight = 800;
  s.windowBottom = 600;
  return s;
}

std::u16string BenchPath() {
  static const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("zelvo-bench-session-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  return Utf8ToWide((dir / "session.json").string());
}

void BM_SessionSave(benchmark::State& state) {
  const SessionState s = LargeSession();
  SessionStore store(BenchPath());
  for (auto _ : state) {
    if (!store.Save(s)) state.SkipWithError(store.LastError().c_str());
  }
}
BENCHMARK(BM_SessionSave)->Unit(benchmark::kMillisecond);

void BM_SessionLoad(benchmark::State& state) {
  SessionStore store(BenchPath());
  if (!store.Save(LargeSession())) state.SkipWithError(store.LastError().c_str());
  SessionState loaded;
  for (auto _ : state) {
    if (!store.Load(loaded)) state.SkipWithError(store.LastError().c_str());
    benchmark::DoNotOptimize(loaded.items.data());
  }
  state.counters["items"] = static_cast<double>(loaded.items.size());
}
BENCHMARK(BM_SessionLoad)->Unit(benchmark::kMillisecond);

}  // namespace
