#include "lib/text/Utf.h"

#include <benchmark/benchmark.h>

static void BM_Utf8ToWide(benchmark::State& state) {
  const std::string text = "C:/Music/\xE5\x91\xA8\xE6\x9D\xB0\xE4\xBC\xA6/Track 01.flac";
  for (auto _ : state) benchmark::DoNotOptimize(Utf8ToWide(text));
}
BENCHMARK(BM_Utf8ToWide);
