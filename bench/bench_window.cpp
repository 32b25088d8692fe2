// The window layer: a message posted from a worker to a handler against a bare condition-variable
// hand-off, and 1,000 windows with one timer each over 10 s of virtual time against a plain
// priority queue of the same deadlines.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

#include "platform/window/sim/SimWindowSystem.h"

namespace {

constexpr int kWindows = 1000;
constexpr int64_t kRunMs = 10'000;

// A steady clock lets stamps from two threads be subtracted without a wall-clock adjustment
// getting into the latency.
int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Sorts the caller's samples in place and picks by index without interpolation: with 200 samples,
// p50 is element 100 and p99 is element 198. The second index stays below the size for any
// non-empty vector, and an empty one returns before a counter is set.
void ReportP99(benchmark::State& state, std::vector<double>& latenciesUs) {
  std::sort(latenciesUs.begin(), latenciesUs.end());
  if (latenciesUs.empty()) return;
  state.counters["p50_us"] = latenciesUs[latenciesUs.size() / 2];
  state.counters["p99_us"] = latenciesUs[latenciesUs.size() * 99 / 100];
}

// Leaves the arrival time in an atomic, where zero means that nothing has arrived since the last
// reset. The release store pairs with the acquire load in the benchmark's spin loop.
class StampHandler : public zwin::WindowHandler {
 public:
  int64_t OnMessage(zwin::WindowHandle, uint32_t, uint64_t, int64_t) override {
    received.store(NowNs(), std::memory_order_release);
    return 0;
  }
  std::atomic<int64_t> received{0};
};

void BM_PostToHandlerRoundTrip(benchmark::State& state) {
  zsys::VirtualClock clock;
  zwin::SimWindowSystem system(clock);
  system.RegisterClass({"bench", false});
  auto handler = std::make_shared<StampHandler>();
  zwin::WindowParams p;
  p.className = "bench";
  const zwin::WindowHandle w = system.Create(p, handler);
  // The message loop gets its own thread, so the benchmark thread plays the posting worker.
  std::thread ui([&] { system.Run(); });
  std::vector<double> latenciesUs;
  for (auto _ : state) {
    // The reset has to come before the post: after it, it could wipe out the new stamp and leave
    // the spin below waiting forever.
    handler->received.store(0, std::memory_order_relaxed);
    const int64_t sent = NowNs();
    system.Post(w, 0x8001, 0, 0);
    int64_t got;
    while ((got = handler->received.load(std::memory_order_acquire)) == 0) {
    }
    latenciesUs.push_back(static_cast<double>(got - sent) / 1000.0);
  }
  // Run must return before the join can, so the quit goes first.
  system.Quit(0);
  ui.join();
  ReportP99(state, latenciesUs);
}
// Much of the work happens on the other thread, so wall time and not this thread's CPU time has to
// set the iteration count.
BENCHMARK(BM_PostToHandlerRoundTrip)->UseRealTime();

// The baseline: one value handed to a waiting thread through a condition variable.
void BM_ConditionVariableHandOff(benchmark::State& state) {
  std::mutex mutex;
  std::condition_variable cv;
  int64_t handed = 0;  // guarded by mutex
  bool stop = false;   // guarded by mutex
  std::atomic<int64_t> received{0};
  std::thread waiter([&] {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      // The predicate is tested before sleeping, so a notify that comes while the waiter is still
      // busy is not lost, and a spurious wake-up goes back to sleep.
      cv.wait(lock, [&] { return handed != 0 || stop; });
      if (stop) return;
      // Without this the predicate would stay true and the next wait would return with no new
      // hand-off.
      handed = 0;
      received.store(NowNs(), std::memory_order_release);
    }
  });
  std::vector<double> latenciesUs;
  for (auto _ : state) {
    received.store(0, std::memory_order_relaxed);
    const int64_t sent = NowNs();
    {
      std::lock_guard<std::mutex> lock(mutex);
      handed = 1;
    }
    cv.notify_one();
    int64_t got;
    while ((got = received.load(std::memory_order_acquire)) == 0) {
    }
    latenciesUs.push_back(static_cast<double>(got - sent) / 1000.0);
  }
  {
    // Setting the flag under the mutex keeps it from falling between the waiter's test and its
    // sleep, where the notify would be missed.
    std::lock_guard<std::mutex> lock(mutex);
    stop = true;
  }
  cv.notify_one();
  waiter.join();
  ReportP99(state, latenciesUs);
}
BENCHMARK(BM_ConditionVariableHandOff)->UseRealTime();

class CountingHandler : public zwin::WindowHandler {
 public:
  void OnTimer(zwin::WindowHandle, uint64_t) override { ++fired; }
  int64_t fired = 0;
};

void BM_ThousandWindowTimersOverTenSeconds(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    zsys::VirtualClock clock;
    auto system = std::make_unique<zwin::SimWindowSystem>(clock);
    system->RegisterClass({"bench", false});
    auto handler = std::make_shared<CountingHandler>();
    for (int i = 0; i < kWindows; ++i) {
      zwin::WindowParams p;
      p.className = "bench";
      const zwin::WindowHandle w = system->Create(p, handler);
      // Periods run from 33 ms (i = 0) to 82 ms (i = 49) and then repeat, so 20 windows share each
      // period and their deadlines coincide.
      system->SetTimer(w, 1, 33 + i % 50);
    }
    state.ResumeTiming();
    system->Advance(kRunMs);
    benchmark::DoNotOptimize(handler->fired);
    state.PauseTiming();
    system.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ThousandWindowTimersOverTenSeconds)->Unit(benchmark::kMillisecond);

// The baseline: the same deadlines through a priority queue, each re-armed after it fires.
void BM_PriorityQueueOfTheSameDeadlines(benchmark::State& state) {
  for (auto _ : state) {
    using Item = std::pair<int64_t, int>;  // deadline, period
    // std::greater turns the queue into a min-heap: the earliest deadline is on top, with ties
    // ordered by period.
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
    for (int i = 0; i < kWindows; ++i) queue.push({33 + i % 50, 33 + i % 50});
    int64_t fired = 0;
    // A deadline exactly at the end still counts: a 40 ms period fires 250 times, the last at
    // 10,000.
    while (!queue.empty() && queue.top().first <= kRunMs) {
      Item top = queue.top();
      queue.pop();
      ++fired;
      // The next deadline is counted from the old one, so periods do not drift.
      top.first += top.second;
      queue.push(top);
    }
    benchmark::DoNotOptimize(fired);
  }
}
BENCHMARK(BM_PriorityQueueOfTheSameDeadlines)->Unit(benchmark::kMillisecond);

}  // namespace
