/*
 * Times UTF-8 to UTF-16 conversion and its reverse on short path-like strings that mix ASCII with
 * three-byte characters.
 */
#include "lib/text/Utf.h"

#include <benchmark/benchmark.h>

static void BM_Utf8ToWide(benchmark::State& state) {
  const std::string text = "C:/Music/\xE5\x91\xA8\xE6\x9D\xB0\xE4\xBC\xA6/Track 01.flac";
  for (auto _ : state) benchmark::DoNotOptimize(Utf8ToWide(text));
}
BENCHMARK(BM_Utf8ToWide);

// A library path and a title as the scan's rows hold them: mostly ASCII.
static void BM_AppendWideAsUtf8(benchmark::State& state) {
  const std::u16string path = u"/home/user/Music/Artist 12/Album 345 (Deluxe)/07 - Song 6789.flac";
  const std::u16string title = u"周杰伦 - Song of the Year";
  std::string out;
  for (auto _ : state) {
    // Clearing keeps the capacity in common libraries, so after the first pass the loop times
    // conversion, not allocation.
    out.clear();
    AppendWideAsUtf8(out, path);
    AppendWideAsUtf8(out, title);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_AppendWideAsUtf8);
