// Runtime log: lines per second written from 8 threads.
#include "foundation/RuntimeLog.h"

#include <benchmark/benchmark.h>

#include "BenchDataFolder.h"

namespace {

void BM_RuntimeLogLines(benchmark::State& state) {
  // Only one thread sets up the folder and starts the log. The others wait for it, because
  // benchmark threads enter the loop below together.
  if (state.thread_index() == 0) {
    bench::UseTemporaryDataFolder();
    RuntimeLog::Instance().Start();
  }
  int i = 0;
  for (auto _ : state)
    RuntimeLog::Instance().Printf("bench thread=%d line=%d path=%s", state.thread_index(), ++i,
                                  "/music/artist/album/track.flac");
  state.SetItemsProcessed(state.iterations());
}
// Wall time makes the item rate the combined lines per second of all threads.
BENCHMARK(BM_RuntimeLogLines)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
