// Path intake: de-duplicating an import of 100,000 paths against a list of 100,000 (target: at most
// 2x inserting the same keys into a bare hash set), merging 40,000 handed-over paths into a
// 40,000-entry queue (target: at most 2x building the same 80,000-entry list from scratch), the
// deep folder scan of a 50,000-file tree (target: at most 1.3x a bare recursive walk with the
// same extension test), capturing plus saving a large session (target: at most 1.5x writing
// the same record bare, under 40 ms), and the intake of 10,000 mixed handed-over paths.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/AppIntake.h"
#include "app/PathIntake.h"
#include "app/SessionCapture.h"
#include "app/SessionVocabulary.h"
#include "app/SingleInstance.h"
#include "foundation/SessionStore.h"
#include "lib/text/Utf.h"
#include "library/PlayQueue.h"
#include "media/ZipAudio.h"
#include "metadata/AudioFileTypes.h"

namespace fs = std::filesystem;

namespace {

constexpr int kImportPaths = 100'000;
constexpr int kTreeFiles = 50'000;
constexpr int kFilesPerFolder = 50;

PathList Paths(int n, const char16_t* prefix) {
  PathList paths;
  paths.reserve(n);
  for (int i = 0; i < n; ++i) {
    paths.push_back(prefix + Utf8ToWide(std::to_string(i / 20)) + u"/Track " +
                    Utf8ToWide(std::to_string(i)) + u".flac");
  }
  return paths;
}

void BM_DedupeImportPaths(benchmark::State& state) {
  const PathList existing = Paths(kImportPaths, u"/home/u/Music/Existing ");
  const PathList batch = Paths(kImportPaths, u"/home/u/Music/New ");
  for (auto _ : state) benchmark::DoNotOptimize(DedupeImportPaths(existing, batch).size());
}
BENCHMARK(BM_DedupeImportPaths)->Unit(benchmark::kMillisecond);

void BM_BareHashSetInsert(benchmark::State& state) {
  const PathList existing = Paths(kImportPaths, u"/home/u/Music/Existing ");
  const PathList batch = Paths(kImportPaths, u"/home/u/Music/New ");
  for (auto _ : state) {
    std::unordered_set<std::u16string> keys;
    keys.reserve(existing.size() + batch.size());
    for (const auto& p : existing) keys.insert(p);
    size_t added = 0;
    for (const auto& p : batch) added += keys.insert(p).second;
    benchmark::DoNotOptimize(added);
  }
}
BENCHMARK(BM_BareHashSetInsert)->Unit(benchmark::kMillisecond);

constexpr int kQueuedPaths = 40'000;
constexpr int kHandedPaths = 40'000;

// The handed paths as second starts send them: batches of at most the hand-off's path limit.
std::vector<PathList> HandOffBatches(const PathList& handed) {
  std::vector<PathList> batches;
  for (size_t at = 0; at < handed.size(); at += instance::kMaxPaths) {
    const size_t end = std::min(handed.size(), at + instance::kMaxPaths);
    batches.emplace_back(handed.begin() + static_cast<std::ptrdiff_t>(at),
                         handed.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return batches;
}

// What the program does with handed paths once their files are probed: each hand-off joins the
// pending batch (repeats dropped), then the batch goes in front of the temporary list, without
// the entries it holds already.
void BM_MergeHandedPathsIntoQueue(benchmark::State& state) {
  const PathList queued = Paths(kQueuedPaths, u"/home/u/Music/Queued ");
  const std::vector<PathList> batches =
      HandOffBatches(Paths(kHandedPaths, u"/home/u/Music/Handed "));
  for (auto _ : state) {
    state.PauseTiming();
    PlayQueue queue;
    queue.SetTemporaryList(queued, 0, PlayMode::Sequential);
    state.ResumeTiming();
    PathList pending;
    std::unordered_set<std::u16string> keys;
    for (const PathList& batch : batches) instance::QueuePendingPaths(pending, keys, batch);
    const PathList fresh = DedupeImportPaths(queue.items, DedupeImportPaths({}, pending));
    queue.InsertAt(0, fresh);
    benchmark::DoNotOptimize(IndexOfPathNoCase(queue.items, pending.front()));
  }
}
BENCHMARK(BM_MergeHandedPathsIntoQueue)->Unit(benchmark::kMillisecond);

// The same 80,000-entry list built from scratch: de-duplicated and made the temporary list.
void BM_BuildQueueFromScratch(benchmark::State& state) {
  PathList all = Paths(kHandedPaths, u"/home/u/Music/Handed ");
  const PathList queued = Paths(kQueuedPaths, u"/home/u/Music/Queued ");
  all.insert(all.end(), queued.begin(), queued.end());
  for (auto _ : state) {
    PlayQueue queue;
    queue.SetTemporaryList(DedupeImportPaths({}, all), 0, PlayMode::Sequential);
    benchmark::DoNotOptimize(queue.items.size());
  }
}
BENCHMARK(BM_BuildQueueFromScratch)->Unit(benchmark::kMillisecond);

// A tree of small FLAC-headed files, made once.
const fs::path& Tree() {
  static const fs::path root = [] {
    const fs::path dir =
        fs::temp_directory_path() / ("zelvo-bench-intake-" + std::to_string(getpid()));
    for (int i = 0; i < kTreeFiles; ++i) {
      std::string outer = "a";
      outer += std::to_string(i / 1000);
      std::string inner = "b";
      inner += std::to_string(i / kFilesPerFolder);
      std::string file = "t";
      file += std::to_string(i);
      file += ".flac";
      const fs::path folder = dir / outer / inner;
      if (i % kFilesPerFolder == 0) fs::create_directories(folder);
      FILE* f = std::fopen((folder / file).c_str(), "wb");
      if (f) {
        char bytes[128] = {'f', 'L', 'a', 'C'};  // a signature and enough body to count as audio
        std::fwrite(bytes, 1, sizeof(bytes), f);
        std::fclose(f);
      }
    }
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(fs::temp_directory_path() / ("zelvo-bench-intake-" + std::to_string(getpid())),
                     ec);
    });
    return dir;
  }();
  return root;
}

void BM_CollectAudioFilesDeep(benchmark::State& state) {
  const std::u16string root = Utf8ToWide(Tree().string());
  const std::atomic<bool> cancel{false};
  PathList result;
  for (auto _ : state) {
    CollectAudioFilesDeep({root}, result, cancel);
    benchmark::DoNotOptimize(result.size());
  }
  state.counters["files"] = static_cast<double>(result.size());
}
BENCHMARK(BM_CollectAudioFilesDeep)->Unit(benchmark::kMillisecond);

template <bool kSniff>
void BM_BareRecursiveWalk(benchmark::State& state) {
  const fs::path root = Tree();
  for (auto _ : state) {
    PathList result;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; it != end; it.increment(ec)) {
      if (ec) break;
      if (!it->is_regular_file(ec)) continue;
      std::u16string path = Utf8ToWide(it->path().string());
      if (kSniff ? IsPlayablePath(path) : IsAudioFile(path)) result.push_back(std::move(path));
    }
    SortInPathOrder(result);
    benchmark::DoNotOptimize(result.size());
  }
}
// The extension test alone, and the same playable test as the scan (which opens every file).
BENCHMARK(BM_BareRecursiveWalk<false>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareRecursiveWalk<true>)->Unit(benchmark::kMillisecond);

// The session of the issue: 2048 items, 20 ZIP lists, 500 URLs, a 5000-path library queue.
SessionCaptureFacts LargeFacts(PlayQueue& queue, const PathList& base) {
  SessionCaptureFacts f;
  f.queue = &queue;
  f.hasPlayer = true;
  f.temporary = {true, Paths(2048, u"/home/u/Music/Temp "), 3, 0, {}, 0};
  for (int z = 0; z < 20; ++z) {
    ZipPlaylistState zip;
    zip.archive = u"/home/u/zips/" + Utf8ToWide(std::to_string(z)) + u".zip";
    zip.items = Paths(20, u"zip-audio:///home/u/zips/x ");
    f.zipPlaylists.push_back(std::move(zip));
  }
  f.urls.present = true;
  for (int u = 0; u < 500; ++u)
    f.urls.items.push_back(u"http://radio.example/" + Utf8ToWide(std::to_string(u)));
  f.playCategoryKey = u"Rock";
  f.queueBaseHashes = HashPathKeys(base);
  return f;
}

std::u16string BenchSessionPath() {
  static const fs::path dir =
      fs::temp_directory_path() / ("zelvo-bench-sess-" + std::to_string(getpid()));
  fs::create_directories(dir);
  return Utf8ToWide((dir / "session.json").string());
}

void BM_CaptureAndSaveSession(benchmark::State& state) {
  const PathList base = Paths(5000, u"/home/u/Music/Lib ");
  PathList moved = base;
  std::swap(moved[0], moved[4999]);
  PlayQueue queue;
  queue.SetTemporaryList(moved, 10, PlayMode::Sequential);
  queue.SetSourceLibrary(u"Rock");
  const SessionCaptureFacts facts = LargeFacts(queue, base);
  SessionStore store(BenchSessionPath());
  for (auto _ : state) {
    if (!store.Save(CaptureSessionRecord(facts))) state.SkipWithError(store.LastError().c_str());
  }
}
BENCHMARK(BM_CaptureAndSaveSession)->Unit(benchmark::kMillisecond);

void BM_BareSessionWrite(benchmark::State& state) {
  const PathList base = Paths(5000, u"/home/u/Music/Lib ");
  PathList moved = base;
  std::swap(moved[0], moved[4999]);
  PlayQueue queue;
  queue.SetTemporaryList(moved, 10, PlayMode::Sequential);
  queue.SetSourceLibrary(u"Rock");
  const SessionState record = CaptureSessionRecord(LargeFacts(queue, base));
  const std::string path = WideToUtf8(BenchSessionPath()) + ".bare";
  for (auto _ : state) {
    const std::string text = SessionStore::BuildText(record);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
  }
}
BENCHMARK(BM_BareSessionWrite)->Unit(benchmark::kMillisecond);

// The intake of 10,000 handed-over paths of every kind: 4,000 local files, 3,000 ZIP entries of
// 100 archives and 3,000 stream addresses. They wait as pending paths, are expanded off the UI
// thread, split into files and addresses, and the files are opened into the temporary list.
constexpr int kMixedFiles = 4'000;
constexpr int kMixedZipEntries = 3'000;
constexpr int kMixedStreams = 3'000;
constexpr int kZipArchives = 100;

std::string MixedFileName(int i) {
  std::string name = "m";
  name += std::to_string(i);
  name += ".flac";
  return name;
}

PathList MixedPaths() {
  static const fs::path dir = [] {
    const fs::path d =
        fs::temp_directory_path() / ("zelvo-bench-mixed-" + std::to_string(getpid()));
    fs::create_directories(d);
    for (int i = 0; i < kMixedFiles; ++i) {
      FILE* f = std::fopen((d / MixedFileName(i)).c_str(), "wb");
      if (!f) continue;
      char bytes[128] = {'f', 'L', 'a', 'C'};
      std::fwrite(bytes, 1, sizeof(bytes), f);
      std::fclose(f);
    }
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(fs::temp_directory_path() / ("zelvo-bench-mixed-" + std::to_string(getpid())),
                     ec);
    });
    return d;
  }();
  PathList paths;
  int file = 0;
  for (int i = 0; i < kMixedFiles + kMixedZipEntries + kMixedStreams; ++i) {
    const std::string n = std::to_string(i);
    switch (i % 10) {
      case 0:
      case 3:
      case 6:
        paths.push_back(ZipAudio::MakeZipAudioUrl(
            Utf8ToWide("/home/u/zips/Album " + std::to_string(i % kZipArchives) + ".zip"),
            Utf8ToWide("CD1/Track " + n + ".mp3")));
        break;
      case 1:
      case 4:
      case 8:
        paths.push_back(Utf8ToWide("http://radio.example/live/" + n + "/stream.mp3"));
        break;
      default:
        paths.push_back(Utf8ToWide((dir / MixedFileName(file++)).string()));
    }
  }
  return paths;
}

void BM_IntakeOfMixedPaths(benchmark::State& state) {
  const PathList handed = MixedPaths();
  size_t queued = 0;
  for (auto _ : state) {
    PlayQueue queue;
    AppIntake intake(queue, {});
    intake.QueuePendingOpenPaths(handed);
    IntakePaths files;
    PathList addresses;
    for (IntakePath& path : intake.TakePendingIntakePaths()) {
      if (path.location.IsNetworkStream()) {
        addresses.push_back(path.location.Text());
      } else {
        files.push_back(std::move(path));
      }
    }
    intake.Media().OpenFilesWithProgress(files, true);
    queue.Append(addresses);
    queued = queue.items.size();
    benchmark::DoNotOptimize(queued);
  }
  state.counters["queued"] = static_cast<double>(queued);
}
BENCHMARK(BM_IntakeOfMixedPaths)->Unit(benchmark::kMillisecond);

}  // namespace
