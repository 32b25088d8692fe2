// Localize lookups: a hit must stay one hash and one probe without allocating; a miss after the
// first costs a second probe.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "AllocationCount.h"
#include "foundation/Localization.h"
#include "lib/text/Utf.h"

namespace {

// Times Localize against a generated zh-CN table, cycling through keys that exist in one benchmark
// and through three absent ones in the other. Both call PrepareLocales before their loop; the
// first call installs the table for the whole process and later calls return at once, so the
// benchmarks can run alone or in either order.
constexpr int kKeyCount = 400;

// A locale folder with kKeyCount keys, built once.
void PrepareLocales() {
  static bool done = false;
  if (done) return;
  done = true;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("zelvo-bench-locale-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir / "locales");
  std::string json = "{\n";
  for (int i = 0; i < kKeyCount; ++i) {
    json += "  \"dlg.bench.key_" + std::to_string(i) + "\": \"文本 " + std::to_string(i) + "\",\n";
  }
  json += "}\n";
  // The temporary stream closes at the end of this statement, so the file is fully written before
  // SetUiLanguage runs. The folder is deleted straight after that, so the strings must be in
  // memory by then.
  std::ofstream(dir / "locales" / "zh-CN.json") << json;
  SetExecutableDir(Utf8ToWide(dir.string()));
  SetUiLanguage("zh-CN");
  std::filesystem::remove_all(dir);
}

void BM_LocalizeHit(benchmark::State& state) {
  PrepareLocales();
  std::vector<std::string> keys;
  for (int i = 0; i < kKeyCount; ++i) keys.push_back("dlg.bench.key_" + std::to_string(i));
  size_t i = 0;
  // Read after the keys are built, so their own allocations stay out of the counter.
  const uint64_t before = g_allocations.load();
  for (auto _ : state) {
    benchmark::DoNotOptimize(Localize(keys[i].c_str()));
    if (++i == keys.size()) i = 0;
  }
  state.counters["allocs_per_lookup"] = benchmark::Counter(
      static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations()));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LocalizeHit)->Iterations(1'000'000);

void BM_LocalizeMiss(benchmark::State& state) {
  PrepareLocales();
  const std::string keys[] = {"menu.not_there", "status.missing_key", "msg.absent.entirely"};
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Localize(keys[i].c_str()));
    if (++i == std::size(keys)) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LocalizeMiss)->Iterations(1'000'000);

}  // namespace
