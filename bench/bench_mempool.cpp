// Memory pool: an alloc+free pair while 10,000 other blocks are live.
#include "foundation/MemPool.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

void BM_AllocFreePairWithLiveBlocks(benchmark::State& state) {
  MemPool pool;
  static const char kTag[] = "Bench.live";
  std::vector<void*> live;
  live.reserve(10'000);
  // Sizes step by 32 bytes from 64 (i = 0) to 2080 (i = 63), then start over at i = 64, so the
  // live blocks are of mixed sizes.
  for (int i = 0; i < 10'000; ++i)
    live.push_back(pool.Alloc(64 + (i % 64) * 32, MemCategory::ParseTemp, kTag));
  const uint64_t size = static_cast<uint64_t>(state.range(0));
  for (auto _ : state) {
    void* p = pool.Alloc(size, MemCategory::AudioBuf, "Bench.pair");
    // Makes the pointer count as used, so the optimizer must produce it.
    benchmark::DoNotOptimize(p);
    pool.Free(p);
  }
  // Runs after the timed loop, so these frees are not measured.
  for (void* p : live) pool.Free(p);
}
BENCHMARK(BM_AllocFreePairWithLiveBlocks)->Arg(256)->Arg(4096)->Arg(60000);

}  // namespace
