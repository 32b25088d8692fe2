// The left pane's type-ahead, the M3U import, huge lists and a deleted file:
// - a continued type-ahead over 5,000 artist rows that matches no name (every row visited, its
//   name romanised as far as it could still match), beside romanising the 5,000 names once
//   (target: at most 1.2x);
// - importing a 10,000-entry M3U8 as a saved playlist (read, named, stored, shown), beside ReadM3u
//   and the store's new playlist of the same entries alone (target: at most 1.3x);
// - the UI thread's part of importing a 1,000,000-entry M3U (the file read and stored before it)
//   and of opening a saved playlist of 659,000 entries (its file read on the pool, untimed)
//   (target: at most 100 ms each);
// - removing a deleted file from a shuffled play queue of 1,000,000 entries that names it 10,000
//   times, beside one pass that keeps the other entries and one new shuffle order alone
//   (target: at most 5x: every entry's path key looked up is the difference).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BenchDataFolder.h"
#include "browser/BrowseHost.h"
#include "browser/LibraryBrowser.h"
#include "foundation/Romanization.h"
#include "lib/text/Utf.h"
#include "library/M3u.h"
#include "library/MediaLibrary.h"
#include "library/PlaylistStore.h"

namespace {

constexpr size_t kArtists = 5'000;
constexpr size_t kEntries = 10'000;
constexpr uint64_t kKeyGapMs = 100;

// Latin names and Chinese names of three characters, alternating.
std::u16string ArtistName(size_t i) {
  if (i % 2 == 0) return Utf8ToWide("Artist " + std::to_string(i));
  std::u16string name;
  for (size_t k = 0, v = i; k < 3; ++k, v /= 97)
    name.push_back(static_cast<char16_t>(0x4E00 + 37 * (v % 97) + k));
  return name;
}

MediaLibrary& Library() {
  static const std::unique_ptr<MediaLibrary> library = [] {
    bench::UseTemporaryDataFolder();
    auto lib = std::make_unique<MediaLibrary>();
    std::lock_guard<std::mutex> lock(lib->Mutex());
    lib->Open();
    std::vector<MediaLibrary::TrackRecord> records;
    for (size_t i = 0; i < kArtists; ++i) {
      MediaLibrary::TrackRecord r;
      r.path = Utf8ToWide("/home/user/Music/" + std::to_string(i) + ".mp3");
      AssignSharedText(r.tags.title, Utf8ToWide("Song " + std::to_string(i)));
      AssignSharedText(r.tags.artist, ArtistName(i));
      r.tagsReady = true;
      records.push_back(std::move(r));
    }
    lib->PersistTracks(records, nullptr);
    return lib;
  }();
  return *library;
}

struct Browsing {
  PlayQueue queue;
  ListSnapshots lists;
  BrowseHost host;
  LibraryBrowser browser{queue, lists, host};
};

void BM_TypeAheadWithoutMatch(benchmark::State& state) {
  Browsing b;
  b.browser.SetLibrary(&Library());
  b.browser.SetLibraryViewMode(kViewArtists);
  uint64_t now = 1'000'000;
  for (auto _ : state) {
    state.PauseTiming();
    b.browser.ResetTypeAhead();
    b.browser.TypeAheadLibraryRow(u"Q", now);
    state.ResumeTiming();
    // "qx" starts no name and no initials: every row is visited.
    benchmark::DoNotOptimize(b.browser.TypeAheadLibraryRow(u"X", now + kKeyGapMs));
    now += 10 * LibraryBrowser::kTypeAheadWindowMs;
  }
  state.counters["rows"] = static_cast<double>(b.browser.Rows().size());
}

void BM_RomanizeNamesAlone(benchmark::State& state) {
  std::vector<std::u16string> names;
  for (size_t i = 0; i < kArtists; ++i) names.push_back(ArtistName(i));
  RomanizedText out;
  for (auto _ : state) {
    for (const std::u16string& name : names) {
      RomanizeInto(name, out);
      benchmark::DoNotOptimize(out.text.data());
    }
  }
}

// A file of the temporary data folder with the writer's lines.
std::u16string WriteListFile(const char* name, const std::function<void(std::ofstream&)>& write) {
  bench::UseTemporaryDataFolder();
  const std::filesystem::path path = std::filesystem::path(bench::TemporaryDataFolder()) / name;
  std::ofstream out(path);
  write(out);
  return path.u16string();
}

// The M3U8 file of kEntries local entries, written once.
const std::u16string& ListFile() {
  static const std::u16string file = WriteListFile("Evening.m3u8", [](std::ofstream& out) {
    out << "#EXTM3U\n";
    for (size_t i = 0; i < kEntries; ++i) {
      out << "#EXTINF:200,Artist " << i % 300 << " - Song " << i << "\n";
      out << "/home/user/Music/Album " << i / 12 << "/" << i << ".flac\n";
    }
  });
  return file;
}

std::u16string StoreFolder(const char* name) {
  bench::UseTemporaryDataFolder();
  const std::filesystem::path dir = std::filesystem::path(bench::TemporaryDataFolder()) / name;
  std::filesystem::remove_all(dir);
  return dir.u16string();
}

// Every iteration starts from an empty store: what one made is removed again, untimed, so that
// neither side pays for a store (and a list of names to avoid) growing with the iteration count.
void RemovePlaylists(PlaylistStore& store) {
  while (!store.Summaries().empty()) {
    const std::string id = store.Summaries().back().id;
    if (!store.Remove(id)) break;
  }
}

// A browser over an empty playlist store in the folder, the playlists view's rows built.
struct StoredBrowsing {
  PlaylistStore store;
  Browsing browsing;
  explicit StoredBrowsing(const char* folder) : store(StoreFolder(folder)) {
    store.Load();
    browsing.browser.SetPlaylistStore(&store);
    browsing.browser.RebuildLibraryPaneRows(false);
  }
};

void BM_ImportM3u(benchmark::State& state) {
  const std::u16string& file = ListFile();
  StoredBrowsing stored("import");
  PlaylistStore& store = stored.store;
  Browsing& b = stored.browsing;
  for (auto _ : state) {
    benchmark::DoNotOptimize(b.browser.ImportM3uPlaylist(file, ReadM3uPaths(file)));
    state.PauseTiming();
    RemovePlaylists(store);
    b.browser.RebuildLibraryPaneRows(false);
    state.ResumeTiming();
  }
}

void BM_ReadAndCreateAlone(benchmark::State& state) {
  const std::u16string& file = ListFile();
  PlaylistStore store(StoreFolder("alone"));
  store.Load();
  for (auto _ : state) {
    M3uPathList read = ReadM3uPaths(file);
    // Stored as the import stores it: the read list itself becomes the playlist's.
    PlaylistStore::NewPlaylist made;
    store.PrepareNew(u"Evening", &made);
    made.playlist.items = std::move(read.paths);
    PlaylistStore::WriteNew(made);
    benchmark::DoNotOptimize(store.AddNew(made));
    state.PauseTiming();
    RemovePlaylists(store);
    state.ResumeTiming();
  }
}

constexpr size_t kHugeListEntries = 1'000'000;
constexpr size_t kHugeSavedEntries = 659'000;

// An M3U of kHugeListEntries short relative names (the reader's size cap allows no more).
const std::u16string& HugeListFile() {
  static const std::u16string file = WriteListFile("Huge.m3u8", [](std::ofstream& out) {
    for (size_t i = 0; i < kHugeListEntries; ++i) out << i % 100 << ".mp3\n";
  });
  return file;
}

void BM_FinishHugeImport(benchmark::State& state) {
  StoredBrowsing stored("huge-import");
  PlaylistStore& store = stored.store;
  Browsing& b = stored.browsing;
  for (auto _ : state) {
    state.PauseTiming();
    const auto import = b.browser.PrepareM3uImport(HugeListFile());
    LibraryBrowser::ReadM3uImport(*import, nullptr);
    LibraryBrowser::WriteM3uImport(*import, nullptr);
    state.ResumeTiming();
    benchmark::DoNotOptimize(b.browser.FinishM3uImport(*import));
    state.PauseTiming();
    state.counters["rows"] = static_cast<double>(b.browser.Browse().RowCount());
    RemovePlaylists(store);
    b.browser.RebuildLibraryPaneRows(false);
    state.ResumeTiming();
  }
}

// A browser whose pool tasks wait until the benchmark runs them, untimed, and whose end messages
// are then handed to the browser (timed: that is the UI thread's part).
struct PooledBrowsing : Browsing {
  std::vector<std::function<void()>> tasks;
  std::vector<uint64_t> ends;
  PooledBrowsing() {
    LibraryBrowser::SortRunner runner;
    runner.submit = [this](const char*, std::function<void()> task) {
      tasks.push_back(std::move(task));
      return true;
    };
    runner.mainWindow = [this] {
      return [this](uint32_t, uint64_t generation, int64_t) {
        ends.push_back(generation);
        return true;
      };
    };
    browser.SetSortRunner(std::move(runner));
  }
  void RunTasks() {
    for (auto& task : tasks) task();
    tasks.clear();
  }
  void DeliverEnds() {
    for (const uint64_t generation : ends) browser.OnBrowseSortDone(generation);
    ends.clear();
  }
};

// A store in the folder holding one saved playlist of kHugeSavedEntries local paths.
void MakeHugeSavedStore(PlaylistStore& store) {
  store.Load();
  PathList items;
  for (size_t i = 0; i < kHugeSavedEntries; ++i)
    items.push_back(Utf8ToWide("/home/user/Music/" + std::to_string(i % 1000) + ".mp3"));
  store.Create(u"Huge", std::move(items));
}

void BM_OpenHugeSavedPlaylist(benchmark::State& state) {
  PlaylistStore store(StoreFolder("huge-saved"));
  MakeHugeSavedStore(store);
  PooledBrowsing b;
  b.browser.SetPlaylistStore(&store);
  b.browser.RebuildLibraryPaneRows(false);
  int32_t row = -1;
  for (size_t i = 0; i < b.browser.Rows().size(); ++i)
    if (b.browser.Rows()[i].kind == PlaylistSource::Saved) row = static_cast<int32_t>(i);
  for (auto _ : state) {
    state.PauseTiming();
    b.browser.SetBrowseList({});
    state.ResumeTiming();
    b.browser.OpenLibraryRow(row);
    b.browser.NotifyPlaylistChanged();
    // The file is read and parsed on the pool.
    state.PauseTiming();
    b.RunTasks();
    state.ResumeTiming();
    b.DeliverEnds();
  }
  state.counters["rows"] = static_cast<double>(b.browser.Browse().RowCount());
}

// The pool's part of that open (no target: the list shows when it ends, the window answering
// meanwhile): the file read and parsed.
void BM_ReadHugeSavedPlaylistOnPool(benchmark::State& state) {
  PlaylistStore store(StoreFolder("huge-saved-read"));
  MakeHugeSavedStore(store);
  const std::string id = store.Summaries().front().id;
  for (auto _ : state) {
    PlaylistStore::PendingRead read;
    store.PrepareRead(id, &read);
    PlaylistStore::ReadPrepared(read);
    benchmark::DoNotOptimize(read.playlist.items);
  }
}

constexpr size_t kQueueEntries = 1'000'000;
constexpr size_t kQueueNames = 100;

// kQueueEntries paths that cycle through kQueueNames names.
PathList QueueEntries() {
  PathList entries;
  entries.reserve(kQueueEntries);
  for (size_t i = 0; i < kQueueEntries; ++i)
    entries.push_back(Utf8ToWide("/home/user/Music/" + std::to_string(i % kQueueNames) + ".mp3"));
  return entries;
}

struct DeletedFileHost : BrowseHost {
  bool IsMissingLocalFile(std::u16string_view) override { return true; }
};

void BM_RemoveDeletedFileFromHugeQueue(benchmark::State& state) {
  const PathList entries = QueueEntries();
  PlayQueue queue;
  ListSnapshots lists;
  DeletedFileHost host;
  LibraryBrowser browser{queue, lists, host};
  for (auto _ : state) {
    state.PauseTiming();
    queue.SetTemporaryList(entries, 500'000, PlayMode::Shuffle);
    state.ResumeTiming();
    benchmark::DoNotOptimize(browser.RemoveTrackEverywhere(entries[7]));
  }
  state.counters["left"] = static_cast<double>(queue.items.size());
}

void BM_EraseRemoveAlone(benchmark::State& state) {
  const PathList entries = QueueEntries();
  PlayQueue queue;
  for (auto _ : state) {
    state.PauseTiming();
    queue.SetTemporaryList(entries, 500'000, PlayMode::Sequential);
    queue.mode = PlayMode::Shuffle;
    state.ResumeTiming();
    std::vector<bool> keep(queue.items.size());
    for (size_t i = 0; i < keep.size(); ++i) keep[i] = !queue.items.Equals(i, entries[7]);
    queue.items.KeepMarked(keep);
    queue.RebuildShuffleOrder();
  }
}

BENCHMARK(BM_TypeAheadWithoutMatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RomanizeNamesAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportM3u)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndCreateAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FinishHugeImport)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenHugeSavedPlaylist)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadHugeSavedPlaylistOnPool)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RemoveDeletedFileFromHugeQueue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EraseRemoveAlone)->Unit(benchmark::kMillisecond);

}  // namespace
