// Background jobs with the progress window: a job reporting its progress 100,000 times against
// the same job never reporting, in the same run (reports are coalesced: the UI takes the latest
// once per round). Target: at most 1.1x.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "dialogs/BackgroundJob.h"
#include "foundation/ThreadPool.h"
#include "platform/window/sim/SimWindowSystem.h"

namespace {

constexpr int32_t kSteps = 100000;
constexpr int kWorkPerStep = 200;

// Arg 0: the job never reports; arg 1: it reports every step.
void BM_ProgressJob(benchmark::State& state) {
  const bool report = state.range(0) != 0;
  zsys::VirtualClock clock;
  zwin::SimWindowSystem system(clock);
  zwin::ScopedWindowSystem scope(system);
  ThreadPool pool(ThreadPool::Options{4, [](const std::string&) {}});
  uint64_t sink = 0;
  for (auto _ : state) {
    const bool done = skinapp::RunBackgroundJobWithProgress(
        0, u"bench", u"",
        [&](std::atomic<bool>& cancel, const skinapp::ProgressFn& progress) {
          uint64_t h = 1469598103934665603ull;
          for (int32_t i = 0; i < kSteps && !cancel; ++i) {
            for (int k = 0; k < kWorkPerStep; ++k)
              h = (h ^ static_cast<uint64_t>(k + i)) * 1099511628211ull;
            if (report) progress(i, kSteps, nullptr);
          }
          sink += h;
        },
        &pool);
    benchmark::DoNotOptimize(done);
  }
  benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_ProgressJob)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
