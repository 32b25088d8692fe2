// Runtime log: lines per second written from 8 threads.
#include "foundation/RuntimeLog.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string& TemporaryDataFolder() {
  static std::string folder;
  return folder;
}

void RemoveTemporaryDataFolder() {
  std::error_code ec;
  std::filesystem::remove_all(TemporaryDataFolder(), ec);
}

void UseTemporaryDataFolder() {
  static const bool done = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zelvo-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data())) {
      setenv("LOCALAPPDATA", tmpl.c_str(), 1);
      TemporaryDataFolder() = tmpl;
      std::atexit(RemoveTemporaryDataFolder);
    }
    return true;
  }();
  (void)done;
}

void BM_RuntimeLogLines(benchmark::State& state) {
  if (state.thread_index() == 0) {
    UseTemporaryDataFolder();
    RuntimeLog::Instance().Start();
  }
  int i = 0;
  for (auto _ : state)
    RuntimeLog::Instance().Printf("bench thread=%d line=%d path=%s", state.thread_index(), ++i,
                                  "/music/artist/album/track.flac");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RuntimeLogLines)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
