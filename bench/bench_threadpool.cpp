// Thread pool: submit-to-start latency, the cost of many empty tasks and the stop of an idle pool
// while other threads keep every core busy.
#include "foundation/ThreadPool.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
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

// Shutdown of an idle pool of 16 workers that wrote to thread-pool.log, while twice as many
// threads as there are cores spin: how long the stopping thread waits for the below-normal workers
// (the shut-down's case under load). Counters: the median and the slowest stop.
void BM_StopIdlePoolUnderLoad(benchmark::State& state) {
  bench::UseTemporaryDataFolder();
  std::atomic<bool> busy{true};
  std::vector<std::thread> load;
  const unsigned spinners = 2 * std::max(1u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < spinners; ++i) {
    load.emplace_back([&busy] {
      while (busy.load(std::memory_order_relaxed)) {
      }
    });
  }
  std::vector<double> stopsMs;
  for (auto _ : state) {
    ThreadPool::Options options;
    options.hardwareThreads = ThreadPool::kMaxWorkers;
    ThreadPool pool(options);
    for (int i = 0; i < 64; ++i) pool.Submit("Bench::Empty", [] {});
    pool.WaitIdle("Bench", ThreadPool::kInfinite);
    const int64_t start = NowNs();
    pool.Shutdown();
    const double ms = static_cast<double>(NowNs() - start) / 1e6;
    stopsMs.push_back(ms);
    state.SetIterationTime(ms / 1000.0);
  }
  busy.store(false);
  for (std::thread& t : load) t.join();
  std::sort(stopsMs.begin(), stopsMs.end());
  if (!stopsMs.empty()) {
    state.counters["median_ms"] = stopsMs[stopsMs.size() / 2];
    state.counters["max_ms"] = stopsMs.back();
  }
}
BENCHMARK(BM_StopIdlePoolUnderLoad)->UseManualTime()->Iterations(35)->Unit(benchmark::kMillisecond);

}  // namespace
