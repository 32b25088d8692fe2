// What a first scan costs the disk and the files: a full reconcile of generated small tagged FLAC
// files (5,120 bytes each, 100 to a folder, varied artists, albums, genres and years) into an empty
// library, through the library's own tag reading. Reports the bytes the process wrote per file and
// the same as 4 KiB pages (the database, its log and checkpoints: the scan writes nothing else of
// size), files per second, and how often the scan opened and read each file of the tree. Run at
// three sizes: the writes per file should not grow with the library.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BenchDataFolder.h"
#include "LibraryChangedWaiter.h"
#include "foundation/AppMessages.h"
#include "lib/text/Utf.h"
#include "library/MediaLibrary.h"
#include "platform/fs/FaultInjector.h"
#include "support/TagFixtures.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFilesPerFolder = 100;
constexpr size_t kFileBytes = 5120;
constexpr double kPageBytes = 4096;

// "wchar" of /proc/self/io: bytes this process handed to write calls.
uint64_t BytesWritten() {
  std::ifstream in("/proc/self/io");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("wchar:", 0) == 0) return std::stoull(line.substr(6));
  }
  return 0;
}

// A tree of files per count, made once.
const fs::path& Tree(int files) {
  static std::map<int, fs::path> trees;
  auto it = trees.find(files);
  if (it != trees.end()) return it->second;
  bench::UseTemporaryDataFolder();
  const fs::path root = fs::path(bench::TemporaryDataFolder()) / ("music-" + std::to_string(files));
  using namespace tagtest;
  for (int n = 0; n < files; ++n) {
    const int folder = n / kFilesPerFolder;
    const std::string artist = "Artist " + std::to_string(folder % 97);
    const std::string album = "Album " + std::to_string(folder);
    const fs::path dir = root / artist / album;
    if (n % kFilesPerFolder == 0) fs::create_directories(dir);
    const std::string title = "Song " + std::to_string(n);
    std::vector<FlacBlockSpec> blocks = {
        {0, StreamInfoBody()},
        {4,
         VorbisCommentBody("zelvo", {"TITLE=" + title, "ARTIST=" + artist, "ALBUM=" + album,
                                     "GENRE=Genre " + std::to_string(folder % 31),
                                     "DATE=" + std::to_string(1950 + folder % 70),
                                     "TRACKNUMBER=" + std::to_string(n % kFilesPerFolder + 1)})}};
    const size_t bare = FlacFile(blocks, FlacAudio()).size();
    blocks.push_back({1, std::string(kFileBytes - bare - 4, '\0')});
    std::ofstream(dir / (std::to_string(n % kFilesPerFolder + 1) + " " + title + ".flac"),
                  std::ios::binary)
        << FlacFile(blocks, FlacAudio());
  }
  return trees.emplace(files, root).first->second;
}

void BM_FirstScanWrites(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  const fs::path& root = Tree(files);
  const std::u16string rootText = Utf8ToWide(root.string());
  for (auto _ : state) {
    fs::remove_all(fs::path(bench::TemporaryDataFolder()) / "Zelvo Music Suite");
    std::atomic<uint64_t> opens{0}, reads{0};
    // Opens and reads of the tree's files (the database's own go through SQLite).
    zfs::ScopedFaultInjector count([&](zfs::FsOp op, std::u16string_view path) {
      if (path.substr(0, rootText.size()) != rootText) return 0;
      if (op == zfs::FsOp::Open) ++opens;
      if (op == zfs::FsOp::Read) ++reads;
      return 0;
    });
    auto window = std::make_shared<LibraryChangedWaiter>();
    double seconds = 0;
    uint64_t written = 0;
    int64_t tracks = 0;
    {
      MediaLibrary library;
      library.SetNotifyWindow(window, WM_APP_LIBRARY_PROGRESS, WM_APP_LIBRARY_CHANGED);
      library.ReplaceFolders({{rootText, true}});
      const uint64_t before = BytesWritten();
      const auto start = std::chrono::steady_clock::now();
      library.RequestFullRescan();
      window->WaitFor(library.Generation());
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      written = BytesWritten() - before;
      tracks = library.TrackCount();
      library.StopWorker(true, MediaLibrary::kNoTimeLimit);
    }
    const auto n = static_cast<double>(files);
    state.SetIterationTime(seconds);
    state.counters["files_per_s"] = n / seconds;
    state.counters["bytes_written_per_file"] = static_cast<double>(written) / n;
    state.counters["page_writes_per_file"] = static_cast<double>(written) / kPageBytes / n;
    state.counters["opens_per_file"] = static_cast<double>(opens.load()) / n;
    state.counters["reads_per_file"] = static_cast<double>(reads.load()) / n;
    state.counters["tracks"] = static_cast<double>(tracks);
  }
}

BENCHMARK(BM_FirstScanWrites)
    ->Arg(2000)
    ->Arg(20000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

}  // namespace
