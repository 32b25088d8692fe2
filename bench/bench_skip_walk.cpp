// The skip walk alone, over a list of deleted files in a folder that is there (1,000,000 by
// default), with the Player and the controller the program has and the UI loop's rounds run as
// the walk posts them: what the heap holds in use beyond the list itself at the walk's fullest
// (sampled between its slices), what it still holds once the walk ended, the resident size then
// and once the free pages were given back, and the allocations for each entry (targets, with a
// million deleted files: at its fullest the walk holds less beyond the list than the list itself;
// once it ended, the process holds less than it held with the list). The program's own figures
// against its idle size are in bench_missing_list.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "AllocationCount.h"
#include "app/playback/PlaybackController.h"
#include "app/playback/PlayerTransport.h"
#include "engine/Player.h"
#include "foundation/AppMessages.h"
#include "lib/text/Utf.h"
#include "platform/sys/System.h"

namespace {

namespace fs = std::filesystem;

constexpr double kBytesPerMb = 1024.0 * 1024.0;

// The application as the walk reaches it: a main window that takes the slices' messages, the
// lists and the library told of what was found (they hold nothing here).
class Host final : public PlaybackHost, public PlaybackBrowsing, public PlaybackDialogs {
 public:
  bool HasMainWindow() override { return true; }
  void InvalidateWindows() override {}
  bool Submit(const char*, std::function<void()> task) override {
    task();
    return true;
  }
  bool PostToMain(uint32_t message, uint64_t wParam, int64_t) override {
    if (message == WM_APP_SKIP_WALK_ON) slices.push_back(wParam);
    return true;
  }
  void Log(const std::string&) override {}
  void ShowMessage(const std::u16string&, const std::u16string&, PlaybackBoxIcon) override {}
  void GiveBackFreedHeap() override { ++giveBacks; }

  std::deque<uint64_t> slices;
  int giveBacks = 0;
};

// Bytes the heap hands out now (every arena, the large blocks mapped apart included).
double HeapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd);
}

// A field of /proc/self/status in bytes (VmRSS: resident now; VmHWM: its peak since the last
// reset).
double StatusBytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0)
      return static_cast<double>(std::strtoull(line.c_str() + std::strlen(field), nullptr, 10)) *
             1024;
  }
  return 0;
}

// The peak resident size starts again from what the process holds now.
void ResetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Arg: the number of deleted files. Counters (MB): the heap in use for the list; beyond it at the
// walk's fullest (sampled between its slices) and once the walk ended (the list is gone then:
// below zero); the resident size beyond the list's at its peak during the walk, at its end, and
// after the trim the walk asks for there; allocations for each entry; the trims asked for.
void BM_SkipWalkMemory(benchmark::State& state) {
  const auto entries = static_cast<size_t>(state.range(0));
  std::string folderText = (fs::temp_directory_path() / "zelvo-walk-XXXXXX").string();
  if (!mkdtemp(folderText.data())) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::u16string folder = Utf8ToWide(folderText);
  zsys::MergeFreedBlocksAsFreed();  // as the program's main does
  for (auto _ : state) {
    state.PauseTiming();
    Host host;
    Player player;
    PlayerTransport transport(player);
    PlayQueue queue;
    PlaybackController controller(queue, transport, host, host, host);
    zsys::ReleaseFreeHeap();
    const double before = HeapInUse();
    {
      CompactPaths items;
      items.reserve(entries);
      for (size_t i = 0; i < entries; ++i)
        items.push_back(folder + u"/" + Utf8ToWide(std::to_string(i)) + u".wv");
      queue.SetTemporaryList(std::move(items), 0, PlayMode::Sequential);
    }
    const double withList = HeapInUse();
    const double residentWithList = StatusBytes("VmRSS:");
    ResetPeakResident();
    const uint64_t allocationsBefore = g_allocations.load();
    state.ResumeTiming();
    controller.TryPlayCurrentOrSkip(1, -1);
    double fullest = HeapInUse();
    while (!host.slices.empty()) {
      const uint64_t generation = host.slices.front();
      host.slices.pop_front();
      fullest = std::max(fullest, HeapInUse());
      controller.ContinueSkipWalk(generation);
    }
    state.PauseTiming();
    const uint64_t allocations = g_allocations.load() - allocationsBefore;
    const double after = HeapInUse();
    const double residentPeak = StatusBytes("VmHWM:");
    const double residentEnd = StatusBytes("VmRSS:");
    if (host.giveBacks > 0) zsys::ReleaseFreeHeap();
    const double residentTrimmed = StatusBytes("VmRSS:");
    state.counters["list_mb"] = (withList - before) / kBytesPerMb;
    state.counters["walk_fullest_mb"] = (fullest - withList) / kBytesPerMb;
    state.counters["walk_end_mb"] = (after - withList) / kBytesPerMb;
    state.counters["rss_peak_mb"] = (residentPeak - residentWithList) / kBytesPerMb;
    state.counters["rss_end_mb"] = (residentEnd - residentWithList) / kBytesPerMb;
    state.counters["rss_given_back_mb"] = (residentTrimmed - residentWithList) / kBytesPerMb;
    state.counters["allocations_per_entry"] =
        static_cast<double>(allocations) / static_cast<double>(entries);
    state.counters["left"] = static_cast<double>(queue.items.size());
    state.counters["give_backs"] = host.giveBacks;
    player.Shutdown(3000);
    state.ResumeTiming();
  }
  std::error_code ec;
  fs::remove_all(folderText, ec);
}
BENCHMARK(BM_SkipWalkMemory)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
