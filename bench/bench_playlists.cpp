// Playlist files. Targets: ReadM3u of an 8 MiB list of 100,000 entries at most 2x a bare loop that
// joins the same lines to the list's folder and makes them lexically normal; SetTracks of 10,000
// items at most 1.2x an atomic write of the same bytes.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchDataFolder.h"
#include "lib/text/Utf.h"
#include "library/M3u.h"
#include "library/PlaylistStore.h"
#include "platform/fs/FileSystem.h"

namespace {

constexpr int kListEntries = 100'000;
constexpr int kPlaylistItems = 10'000;

// Made once per process on first use. The pid in the path keeps two concurrent runs apart, and the
// extra "lists" level means that a leading ".." in an entry still lands inside this run's own
// "playlists-" folder.
const std::filesystem::path& BenchFolder() {
  static const std::filesystem::path dir = [] {
    bench::UseTemporaryDataFolder();
    std::filesystem::path d = std::filesystem::path(bench::TemporaryDataFolder()) /
                              ("playlists-" + std::to_string(getpid())) / "lists";
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

// Entry lines of about 80 bytes: relative paths with "." and ".." steps, some absolute.
std::vector<std::string> ListLines() {
  std::vector<std::string> lines;
  lines.reserve(kListEntries);
  for (int i = 0; i < kListEntries; ++i) {
    const std::string n = std::to_string(i);
    // Every tenth entry is absolute, so joining it to the list's folder yields the entry itself.
    // The others need normalising: 121 gives "../Music/Artist 1/./Album 10/../Album/121 - ...",
    // where "./" goes and "Album 10/.." cancels out, leaving "../Music/Artist 1/Album/121 - ...".
    if (i % 10 == 0) {
      lines.push_back("/home/user/Music/Artist " + std::to_string(i / 120) + "/Album/" + n +
                      " - A Track Title Of Some Length (Remaster).flac");
    } else {
      lines.push_back("../Music/Artist " + std::to_string(i / 120) + "/./Album " +
                      std::to_string(i / 12) + "/../Album/" + n +
                      " - Track Title (Live At Hall).mp3");
    }
  }
  return lines;
}

const std::filesystem::path& ListFile() {
  static const std::filesystem::path path = [] {
    const std::filesystem::path p = BenchFolder() / "big.m3u8";
    // The stream is destroyed as the lambda returns, so the file is flushed and closed before a
    // caller gets its path.
    std::ofstream out(p, std::ios::binary);
    out << "#EXTM3U\n";
    for (const std::string& line : ListLines()) out << line << '\n';
    return p;
  }();
  return path;
}

void BM_ReadM3u(benchmark::State& state) {
  const std::u16string path = Utf8ToWide(ListFile().string());
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(ListFile()));
  for (auto _ : state) {
    const M3uParseResult r = ReadM3u(path);
    // The "#EXTM3U" header is no entry, so the count must equal the number of generated lines; a
    // parser that drops some would otherwise look fast.
    if (r.items.size() != kListEntries) state.SkipWithError("entries lost");
    benchmark::DoNotOptimize(r.items.data());
  }
}
BENCHMARK(BM_ReadM3u)->Unit(benchmark::kMillisecond);

// The baseline: the same lines joined to the folder and made lexically normal, nothing else.
void BM_JoinAndNormalBaseline(benchmark::State& state) {
  // Built before the loop, so the baseline pays neither for generating the lines nor for reading a
  // file.
  const std::vector<std::string> lines = ListLines();
  const std::filesystem::path base = ListFile().parent_path();
  for (auto _ : state) {
    for (const std::string& line : lines) {
      const std::filesystem::path p = (base / line).lexically_normal();
      benchmark::DoNotOptimize(p.native().data());
    }
  }
}
BENCHMARK(BM_JoinAndNormalBaseline)->Unit(benchmark::kMillisecond);

std::vector<std::u16string> PlaylistItems() {
  std::vector<std::u16string> items;
  items.reserve(kPlaylistItems);
  for (int i = 0; i < kPlaylistItems; ++i) {
    // Twelve items share an artist: item 25 lies under "Artist 2/Album/25". The Chinese ending
    // puts characters beyond ASCII in each path, so writing them takes a real text conversion.
    items.push_back(u"/home/user/Music/Artist " + Utf8ToWide(std::to_string(i / 12)) + u"/Album/" +
                    Utf8ToWide(std::to_string(i)) + u" - 曲目名称.flac");
  }
  return items;
}

void BM_PlaylistStoreSetTracks(benchmark::State& state) {
  const std::filesystem::path folder = BenchFolder() / "store";
  // The library may call this function several times while it settles the iteration count; each
  // call starts without the playlist of the one before.
  std::filesystem::remove_all(folder);
  PlaylistStore store(Utf8ToWide(folder.string()));
  std::string id;
  if (!store.Load() || !store.Create(u"Bench", {}, &id)) state.SkipWithError("no store");
  const std::vector<std::u16string> items = PlaylistItems();
  for (auto _ : state) {
    state.PauseTiming();
    // SetTracks is given the list by move, so every iteration needs a fresh copy, made while the
    // clock is stopped.
    std::vector<std::u16string> copy = items;
    state.ResumeTiming();
    if (!store.SetTracks(id, std::move(copy))) state.SkipWithError(store.LastError().c_str());
  }
}
BENCHMARK(BM_PlaylistStoreSetTracks)->Unit(benchmark::kMillisecond);

// The baseline: an atomic write of the playlist file's bytes.
void BM_AtomicWriteBaseline(benchmark::State& state) {
  SavedPlaylist p;
  p.id = "pl_bench";
  p.name = u"Bench";
  p.items = PlaylistItems();
  // Rendered once outside the loop, so only the write is timed; the gap to SetTracks is then what
  // the store adds, such as building this text.
  const std::string bytes = PlaylistStore::PlaylistText(p);
  const std::u16string path = Utf8ToWide((BenchFolder() / "atomic.json").string());
  state.counters["bytes"] = static_cast<double>(bytes.size());
  for (auto _ : state) {
    if (!zfs::WriteFileAtomic(path, bytes)) state.SkipWithError("write failed");
  }
}
BENCHMARK(BM_AtomicWriteBaseline)->Unit(benchmark::kMillisecond);

}  // namespace
