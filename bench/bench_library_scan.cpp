// A full reconcile of 100,000 generated small tagged FLAC files (5,120 bytes each, 1,000 folders)
// into an empty library with a warm cache, against a bare open + 4 KiB read + close loop over the
// same files in the same run (targets: 20,000 files/s or more, at most 3.4x the loop); then a
// second reconcile of the unchanged tree (0 tag reads, at most half the first's time), and a third
// one by a new library given the same folders, as a second run of the program's scan command
// (0 tag reads, at most 0.2x the first's time); neither rescan opens a file of the tree. Reports
// the peak resident set (VmHWM) through both reconciles beside the resident set before the library
// opened (target: 120 MB at most). The times come twice: wall clock, and the CPU time of the
// process (the worker and the pool task; the caller only waits), which other work on a shared
// machine does not stretch; the first scan's CPU time per file is reported too. Where the first
// scan's time went comes as the time inside each part of its work, summed over the threads doing
// it: reading the files' heads and tags, guessing artists, making the row values, writing rows;
// and the heap allocations of the first scan per file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AllocationCount.h"
#include "BenchDataFolder.h"
#include "LibraryChangedWaiter.h"
#include "foundation/AppMessages.h"
#include "lib/text/Utf.h"
#include "library/MediaLibrary.h"
#include "platform/fs/FaultInjector.h"
#include "support/TagFixtures.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 100;
constexpr size_t kFileBytes = 5120;
constexpr size_t kBareReadBytes = 4096;

// VmRSS or VmHWM of this process in bytes.
uint64_t StatusBytes(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1)) * 1024;
  }
  return 0;
}

struct Tree {
  fs::path root;
  std::vector<std::string> files;
};

const Tree& Files() {
  static const Tree tree = [] {
    bench::UseTemporaryDataFolder();
    Tree t;
    t.root = fs::path(bench::TemporaryDataFolder()) / "music";
    using namespace tagtest;
    for (int f = 0; f < kFolders; ++f) {
      const fs::path folder =
          t.root / ("Artist " + std::to_string(f % 100)) / ("Disc " + std::to_string(f));
      fs::create_directories(folder);
      for (int i = 0; i < kFilesPerFolder; ++i) {
        const std::string title = "Song " + std::to_string(f * kFilesPerFolder + i);
        std::vector<FlacBlockSpec> blocks = {
            {0, StreamInfoBody()},
            {4, VorbisCommentBody("zelvo",
                                  {"TITLE=" + title, "ARTIST=Artist " + std::to_string(f % 100),
                                   "ALBUM=Album " + std::to_string(f)})}};
        const size_t bare = FlacFile(blocks, FlacAudio()).size();
        blocks.push_back({1, std::string(kFileBytes - bare - 4, '\0')});
        const fs::path file = folder / (std::to_string(i + 1) + " " + title + ".flac");
        std::ofstream(file, std::ios::binary) << FlacFile(blocks, FlacAudio());
        t.files.push_back(file.string());
      }
    }
    return t;
  }();
  return tree;
}

// The bare loop: what reading every file once costs.
double BareLoopSeconds(const Tree& tree) {
  const auto start = std::chrono::steady_clock::now();
  char buffer[kBareReadBytes];
  for (const std::string& file : tree.files) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    benchmark::DoNotOptimize(::read(fd, buffer, sizeof buffer));
    ::close(fd);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// CPU seconds of every thread of the process so far.
double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Timing {
  double wall = 0;
  double cpu = 0;  // the worker's and the pool task's: the caller only waits
};

Timing Reconcile(MediaLibrary& library, LibraryChangedWaiter& window) {
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = ProcessCpuSeconds();
  library.RequestFullRescan();
  window.WaitFor(library.Generation());
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
          ProcessCpuSeconds() - cpuStart};
}

void BM_FullReconcile(benchmark::State& state) {
  const Tree& tree = Files();
  const auto files = static_cast<double>(tree.files.size());
  for (auto _ : state) {
    BareLoopSeconds(tree);  // warms the cache
    const double bareCpuStart = ProcessCpuSeconds();
    const double bare = BareLoopSeconds(tree);
    const double bareCpu = ProcessCpuSeconds() - bareCpuStart;
    const uint64_t rssBefore = StatusBytes("VmRSS");

    fs::remove_all(fs::path(bench::TemporaryDataFolder()) / "Zelvo Music Suite");
    auto window = std::make_shared<LibraryChangedWaiter>();
    Timing first, second, restart;
    uint64_t firstReads = 0, secondReads = 0, restartReads = 0, secondOpens = 0;
    // Files of the tree opened by a rescan of the unchanged tree (its walk only stats them).
    std::atomic<uint64_t> opens{0};
    const auto countOpen = [&opens](zfs::FsOp op, std::u16string_view) {
      if (op == zfs::FsOp::Open) ++opens;
      return 0;
    };
    int64_t tracks = 0;
    MediaLibrary::ScanCosts firstCosts;
    uint64_t firstAllocations = 0;
    {
      // The library's own tag reading, counted by the library.
      MediaLibrary library;
      library.SetNotifyWindow(window, WM_APP_LIBRARY_PROGRESS, WM_APP_LIBRARY_CHANGED);
      library.ReplaceFolders({{Utf8ToWide(tree.root.string()), true}});
      const uint64_t allocationsBefore = g_allocations.load();
      first = Reconcile(library, *window);
      firstAllocations = g_allocations.load() - allocationsBefore;
      firstCosts = library.ScanCostsSoFar();
      firstReads = library.TagsRead();
      zfs::ScopedFaultInjector countOpens(countOpen);
      second = Reconcile(library, *window);
      secondReads = library.TagsRead() - firstReads;
      secondOpens = opens.exchange(0);
      library.StopWorker(true, MediaLibrary::kNoTimeLimit);
    }
    {
      MediaLibrary library;
      library.SetNotifyWindow(window, WM_APP_LIBRARY_PROGRESS, WM_APP_LIBRARY_CHANGED);
      library.ReplaceFolders({{Utf8ToWide(tree.root.string()), true}});
      zfs::ScopedFaultInjector countOpens(countOpen);
      restart = Reconcile(library, *window);
      restartReads = library.TagsRead();
      tracks = library.TrackCount();
      library.StopWorker(true, MediaLibrary::kNoTimeLimit);
    }
    state.SetIterationTime(first.wall);
    state.counters["files_per_s"] = files / first.wall;
    state.counters["bare_loop_ms"] = bare * 1e3;
    state.counters["first_ms"] = first.wall * 1e3;
    state.counters["vs_bare_loop"] = first.wall / bare;
    state.counters["second_ms"] = second.wall * 1e3;
    state.counters["second_vs_first"] = second.wall / first.wall;
    // The same in CPU time, which a machine shared with other work does not stretch.
    state.counters["files_per_cpu_s"] = files / first.cpu;
    state.counters["bare_loop_cpu_ms"] = bareCpu * 1e3;
    state.counters["first_cpu_ms"] = first.cpu * 1e3;
    // What one file of the first scan costs: its stub, its tag read and its tagged row.
    state.counters["first_cpu_us_per_file"] = first.cpu * 1e6 / files;
    state.counters["first_allocs_per_file"] = static_cast<double>(firstAllocations) / files;
    state.counters["cpu_vs_bare_loop"] = first.cpu / bareCpu;
    state.counters["first_tag_read_ms"] = firstCosts.tagRead * 1e3;
    state.counters["first_artists_ms"] = firstCosts.artists * 1e3;
    state.counters["first_rows_ms"] = firstCosts.rows * 1e3;
    state.counters["first_database_ms"] = firstCosts.database * 1e3;
    state.counters["second_cpu_ms"] = second.cpu * 1e3;
    state.counters["tags_first"] = static_cast<double>(firstReads);
    state.counters["tags_second"] = static_cast<double>(secondReads);
    state.counters["restart_ms"] = restart.wall * 1e3;
    state.counters["restart_vs_first"] = restart.wall / first.wall;
    state.counters["tags_restart"] = static_cast<double>(restartReads);
    state.counters["opens_second"] = static_cast<double>(secondOpens);
    state.counters["opens_restart"] = static_cast<double>(opens.load());
    state.counters["tracks"] = static_cast<double>(tracks);
    state.counters["rss_before_MB"] = static_cast<double>(rssBefore) / (1 << 20);
    state.counters["vmhwm_MB"] = static_cast<double>(StatusBytes("VmHWM")) / (1 << 20);
  }
}

BENCHMARK(BM_FullReconcile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
