// Thread pool: submit-to-start latency and the cost of many empty tasks.
#include "foundation/ThreadPool.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "BenchDataFolder.h"

namespace {

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Submit-to-start latency; arg 0: lines discarded, arg 1: lines written to thread-pool.log.
void BM_SubmitToStartLatency(benchmark::State& state) {
  bench::UseTemporaryDataFolder();
  ThreadPool::Options options;
  if (state.range(0) == 0) options.logSink = [](const std::string&) {};
  ThreadPool pool(options);
  std::vector<double> latenciesUs;
  for (auto _ : state) {
    std::atomic<int64_t> started{0};
    const int64_t submitted = NowNs();
    pool.Submit("Bench::Latency", [&] { started.store(NowNs(), std::memory_order_release); });
    int64_t s;
    while ((s = started.load(std::memory_order_acquire)) == 0) {
    }
    latenciesUs.push_back(static_cast<double>(s - submitted) / 1000.0);
    pool.WaitIdle("Bench", ThreadPool::kInfinite);
  }
  std::sort(latenciesUs.begin(), latenciesUs.end());
  if (!latenciesUs.empty()) {
    state.counters["median_us"] = latenciesUs[latenciesUs.size() / 2];
    state.counters["p99_us"] = latenciesUs[latenciesUs.size() * 99 / 100];
  }
}
BENCHMARK(BM_SubmitToStartLatency)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(20000)
    ->Unit(benchmark::kMicrosecond);

// 100,000 empty tasks submitted from one thread, until the pool is idle again.
void BM_HundredThousandEmptyTasks(benchmark::State& state) {
  bench::UseTemporaryDataFolder();
  ThreadPool::Options options;
  if (state.range(0) == 0) options.logSink = [](const std::string&) {};
  ThreadPool pool(options);
  constexpr int kTasks = 100'000;
  for (auto _ : state) {
    for (int i = 0; i < kTasks; ++i) pool.Submit("Bench::Empty", [] {});
    pool.WaitIdle("Bench", ThreadPool::kInfinite);
  }
  state.SetItemsProcessed(state.iterations() * kTasks);
}
BENCHMARK(BM_HundredThousandEmptyTasks)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
