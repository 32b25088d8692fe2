// Path intake: de-duplicating an import of 100,000 paths against a list of 100,000 (target: at most
// 2x inserting the same keys into a bare hash set), merging 40,000 handed-over paths into a
// 40,000-entry queue (target: at most 2x building the same 80,000-entry list from scratch), the
// deep folder scan of a 50,000-file tree (target: at most 1.3x a bare recursive walk with the
// same extension test), capturing plus saving a large session (target: at most 1.5x writing
// the same record bare, under 40 ms), the intake of 10,000 mixed handed-over paths, and the
// import of a 1,000,000-entry M3U as a saved playlist: the longest the UI thread went without
// answering its windows (target: under 100 ms) and the peak memory the import added (target: at
// most 3x the file's size plus 100 MB, from the process's peak resident size); and a folder of
// 40,000 files handed to the running program: the longest the UI thread went without answering
// its windows while the batch opened (target: under 100 ms); and a 1,000,000-entry M3U handed to
// the running program: the longest UI stall (target: under 100 ms), the time until its first entry
// is ready to play (target: under 2 s) and the peak resident size (target: at most 2x idle); and
// the million-entry M3U imported inside the running program's window: the longest UI stall
// (target: under 100 ms) and the peak resident size (target: at most 2x idle); the million
// entries added to the shown list, dropped on the track list and chosen with the add chooser: the
// longest UI stall (target: under 100 ms) and the peak resident size (target: at most 2x idle);
// and the skip walk over a handed list of 100,000 deleted files: its time for each entry and the
// longest UI stall (target: under 100 ms).
#include <benchmark/benchmark.h>
#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "BenchAppDialogs.h"
#include "app/intake/AppIntake.h"
#include "app/intake/PathIntake.h"
#include "app/intake/SingleInstance.h"
#include "app/session/SessionCapture.h"
#include "app/session/SessionVocabulary.h"
#include "app/window/PaneHost.h"
#include "app/window/SkinApp.h"
#include "app/window/SkinWindowMain.h"
#include "browser/LibraryBrowser.h"
#include "dialogs/AppDialogs.h"
#include "dialogs/ChooserParent.h"
#include "dialogs/DialogAppearanceWatch.h"
#include "engine/Player.h"
#include "lib/text/Utf.h"
#include "library/PlayQueue.h"
#include "media/AudioFileTypes.h"
#include "media/SessionStore.h"
#include "media/ZipAudio.h"
#include "platform/sys/Clock.h"
#include "platform/window/sim/SimWindowSystem.h"
#include "windows/MainSkinWindow.h"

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
    const PathList fresh = DedupeImportPaths(queue.items, DedupeImportPaths(PathList(), pending));
    queue.InsertAt(0, fresh);
    benchmark::DoNotOptimize(IndexOfPath(queue.items, pending.front()));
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
    queue.SetTemporaryList(DedupeImportPaths(PathList(), all), 0, PlayMode::Sequential);
    benchmark::DoNotOptimize(queue.items.size());
  }
}
BENCHMARK(BM_BuildQueueFromScratch)->Unit(benchmark::kMillisecond);

// A small file that starts like a FLAC stream: enough for the intake to take it.
void WriteFlacHeaded(const fs::path& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  char bytes[128] = {'f', 'L', 'a', 'C'};
  std::fwrite(bytes, 1, sizeof(bytes), f);
  std::fclose(f);
}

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
      WriteFlacHeaded(folder / file);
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
      WriteFlacHeaded(d / MixedFileName(i));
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

// A 1,000,000-entry M3U8 just under the 8 MiB cap: short relative names ("aB3.mp3", repeating).
constexpr int kHugeListEntries = 1'000'000;

const fs::path& HugeList() {
  static const fs::path file = [] {
    const fs::path dir = fs::temp_directory_path() / ("zm" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(fs::temp_directory_path() / ("zm" + std::to_string(getpid())), ec);
    });
    static constexpr char kChars[] =
        "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    constexpr int kBase = sizeof(kChars) - 1;
    std::string text;
    text.reserve(static_cast<size_t>(kHugeListEntries) * 8);
    for (int i = 0; i < kHugeListEntries; ++i) {
      const int n = i % (kBase * kBase * kBase);
      text += kChars[n / (kBase * kBase)];
      text += kChars[n / kBase % kBase];
      text += kChars[n % kBase];
      text += ".mp3\n";
    }
    const fs::path path = dir / "huge.m3u8";
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }();
  return file;
}

// The process's resident and peak resident size in kB, from /proc/self/status.
uint64_t StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0)
      return std::strtoull(line.c_str() + std::strlen(field), nullptr, 10);
  }
  return 0;
}

// Starts the peak resident size again; the resident size now, in kB.
uint64_t RestartPeakKb() {
  std::ofstream("/proc/self/clear_refs") << "5";
  return StatusKb("VmRSS:");
}

// The peak resident size since RestartPeakKb in MB, less base (in kB).
double PeakMbAbove(uint64_t baseKb) {
  return static_cast<double>(StatusKb("VmHWM:") - baseKb) / 1024;
}

// The counters of the idle program's and the peak resident size, in MB.
void ReportIdleAndPeak(benchmark::State& state, double idleMb, double peakMb) {
  state.counters["idleMB"] = idleMb;
  state.counters["peakMB"] = peakMb;
  state.counters["peakAddedMB"] = peakMb - idleMb;
}

class AnsweringChooser final : public ChooserService {
 public:
  std::u16string file;
  bool Choose(zwin::WindowHandle, const ChooserRequest&,
              std::vector<std::u16string>* paths) override {
    *paths = {file};
    return true;
  }
};

// Wakes at every round of the UI thread and keeps the longest time between two wake-ups: how
// long the UI thread went without answering its windows. The frames the simulated windows
// presented meanwhile are dropped (the simulation keeps them all). Its 5 ms timer fires once for
// each 5 ms the simulated clock moves, which may be several rounds apart; with eachRound it also
// posts itself a message that each round answers, so a gap is one round.
struct StallWatch final : zwin::WindowHandler {
  static constexpr uint32_t kRoundMessage = 0x8000 + 900;
  zwin::SimWindowSystem* system = nullptr;
  std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
  double longestMs = 0;
  bool eachRound = false;
  void OnTimer(zwin::WindowHandle, uint64_t) override { Wake(); }
  int64_t OnMessage(zwin::WindowHandle w, uint32_t message, uint64_t, int64_t) override {
    if (message != kRoundMessage) return 0;
    Wake();
    if (eachRound) system->Post(w, kRoundMessage, 0, 0);
    return 0;
  }
  void Wake() {
    system->ClearFrames();
    const auto now = std::chrono::steady_clock::now();
    longestMs = std::max(longestMs, std::chrono::duration<double, std::milli>(now - last).count());
    last = now;
  }
};

// One import per iteration, into a fresh data folder, with the windows on a simulated window
// system (whose waits take no time, so the watch wakes at every round of the UI thread); wall
// time (a loaded machine lengthens the stalls).
void BM_ImportMillionEntryM3u(benchmark::State& state) {
  const fs::path& list = HugeList();
  const double fileMb = static_cast<double>(fs::file_size(list)) / (1024 * 1024);
  double longestStallMs = 0;
  double peakAddedMb = 0;
  size_t entries = 0;
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path data = list.parent_path() / ("data" + std::to_string(run++));
    fs::create_directories(data);
    setenv("LOCALAPPDATA", data.c_str(), 1);
    zsys::VirtualClock clock;
    zwin::SimWindowSystem system(clock);
    zwin::ScopedWindowSystem scope(system);
    AnsweringChooser chooser;
    chooser.file = Utf8ToWide(list.string());
    ChooserService::SetInstance(&chooser);
    {
      SkinAppServices services;
      services.mediaOverlay = false;
      services.settingsPath = Utf8ToWide((data / "settings.json").string());
      SkinApp app(services);
      system.RegisterClass({"stall-watch", false});
      auto watch = std::make_shared<StallWatch>();
      watch->system = &system;
      zwin::WindowParams params;
      params.className = "stall-watch";
      params.rect = {0, 0, 10, 10};
      const zwin::WindowHandle watcher = system.Create(params, watch);
      system.SetTimer(watcher, 1, 5);
      const uint64_t before = RestartPeakKb();
      state.ResumeTiming();
      watch->last = std::chrono::steady_clock::now();
      if (!app.ImportM3uCommand()) state.SkipWithError("import failed");
      watch->OnTimer(watcher, 1);
      state.PauseTiming();
      longestStallMs = std::max(longestStallMs, watch->longestMs);
      peakAddedMb = std::max(peakAddedMb, PeakMbAbove(before));
      entries = app.Browser().Browse().rows.size();
      system.Destroy(watcher);
    }
    ChooserService::SetInstance(nullptr);
    std::error_code ec;
    fs::remove_all(data, ec);
    state.ResumeTiming();
  }
  state.counters["entries"] = static_cast<double>(entries);
  state.counters["longestUiStallMs"] = longestStallMs;
  state.counters["peakAddedMB"] = peakAddedMb;
  state.counters["targetMB"] = 3 * fileMb + 100;
}
BENCHMARK(BM_ImportMillionEntryM3u)->Unit(benchmark::kMillisecond)->Iterations(3);

// The import's own steps without windows: the peak the read, the resolve and the playlist file
// added (what the job holds), then the peak once the new playlist is listed and shown (the track
// list keeps the shown rows and the unfiltered list, two copies of the paths).
void BM_ImportMillionEntryM3uSteps(benchmark::State& state) {
  const fs::path& list = HugeList();
  double jobPeakMb = 0;
  double shownPeakMb = 0;
  int run = 0;
  for (auto _ : state) {
    const fs::path data = list.parent_path() / ("steps" + std::to_string(run++));
    fs::create_directories(data);
    setenv("LOCALAPPDATA", data.c_str(), 1);
    {
      SkinAppServices services;
      services.mediaOverlay = false;
      services.settingsPath = Utf8ToWide((data / "settings.json").string());
      SkinApp app(services);
      if (!app.Browser().Playlists()) app.Panes()->OpenUserData();
      const uint64_t before = RestartPeakKb();
      auto import = app.Browser().PrepareM3uImport(Utf8ToWide(list.string()));
      LibraryBrowser::ReadM3uImport(*import, nullptr);
      LibraryBrowser::WriteM3uImport(*import, nullptr);
      jobPeakMb = std::max(jobPeakMb, PeakMbAbove(before));
      if (!app.Browser().FinishM3uImport(*import)) state.SkipWithError("import failed");
      shownPeakMb = std::max(shownPeakMb, PeakMbAbove(before));
    }
    std::error_code ec;
    fs::remove_all(data, ec);
  }
  state.counters["jobPeakAddedMB"] = jobPeakMb;
  state.counters["shownPeakAddedMB"] = shownPeakMb;
  state.counters["targetMB"] = 3 * static_cast<double>(fs::file_size(list)) / (1024 * 1024) + 100;
}
BENCHMARK(BM_ImportMillionEntryM3uSteps)->Unit(benchmark::kMillisecond)->Iterations(3);

// A folder of 40,000 small FLAC-headed files, made once.
constexpr int kHandedFolderFiles = 40'000;

const fs::path& HandedFolder() {
  static const fs::path dir = [] {
    const fs::path d =
        fs::temp_directory_path() / ("zelvo-bench-handed-" + std::to_string(getpid()));
    fs::create_directories(d / "music");
    for (int i = 0; i < kHandedFolderFiles; ++i) {
      std::string name = std::to_string(i);
      name += ".flac";
      WriteFlacHeaded(d / "music" / ("t" + name));
    }
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(fs::temp_directory_path() / ("zelvo-bench-handed-" + std::to_string(getpid())),
                     ec);
    });
    return d;
  }();
  return dir;
}

using bench::SilentDialogs;

// The running program a second start hands its paths to: the main window with the built-in skin,
// on a simulated window system whose waits take no time, its start-up settled, and a window whose
// 5 ms timer times the UI thread's rounds. The data folder is made and named as the program's. It
// follows the desktop's look as the program does: run on a session bus where a desktop portal
// can be started (dbus-run-session with xdg-desktop-portal installed), the bus starts the portal
// for it, as on a desktop where no program has asked the portal yet.
class RunningProgram {
 public:
  explicit RunningProgram(const fs::path& data)
      : system_(clock_), scope_(system_), appearance_(system_) {
    fs::create_directories(data);
    setenv("LOCALAPPDATA", data.c_str(), 1);
    services_.clock = &clock_;
    services_.dialogs = &dialogs_;
    services_.mediaOverlay = false;
    services_.exitProcess = [](int) {};
    services_.settingsPath = Utf8ToWide((data / "settings.json").string());
    app_.emplace(services_);
    window_.emplace(system_, *app_);
    int exitCode = 0;
    if (!StartSkinApplication(system_, *app_, {}, *window_, &exitCode)) return;
    started_ = true;
    app_->SetSessionPath(Utf8ToWide((data / "session.json").string()));
    app_->StartSession(nullptr, {});
    system_.Advance(1000);  // the start-up settles
    system_.RegisterClass({"stall-watch", false});
    watch_->system = &system_;
    zwin::WindowParams params;
    params.className = "stall-watch";
    params.rect = {0, 0, 10, 10};
    watcher_ = system_.Create(params, watch_);
    system_.SetTimer(watcher_, 1, 5);
  }
  ~RunningProgram() {
    if (!started_) return;
    system_.Destroy(watcher_);
    system_.Destroy(window_->Hwnd());
  }

  bool Started() const { return started_; }
  SkinApp& App() { return *app_; }
  zwin::SimWindowSystem& System() { return system_; }
  // The watch starts again from now; with eachRound it times every round of the UI thread.
  void StartWatch(bool eachRound = false) {
    watch_->last = std::chrono::steady_clock::now();
    watch_->longestMs = 0;
    if (eachRound && !watch_->eachRound) system_.Post(watcher_, StallWatch::kRoundMessage, 0, 0);
    watch_->eachRound = eachRound;
  }
  // The longest time between two rounds of the UI thread since StartWatch, up to now.
  double LongestStallMs() {
    watch_->OnTimer(watcher_, 1);
    return watch_->longestMs;
  }

 private:
  zsys::VirtualClock clock_;
  zwin::SimWindowSystem system_;
  zwin::ScopedWindowSystem scope_;
  DialogAppearanceWatch appearance_;
  SilentDialogs dialogs_;
  SkinAppServices services_;
  std::optional<SkinApp> app_;
  std::optional<MainSkinWindow> window_;
  std::shared_ptr<StallWatch> watch_ = std::make_shared<StallWatch>();
  zwin::WindowHandle watcher_{};
  bool started_ = false;
};

// A folder of 40,000 files handed over to the running program (the main window with the built-in
// skin, on a simulated window system whose waits take no time): from the open timer to the list
// holding them, the longest the UI thread went without answering its windows (target: under
// 100 ms), beside the whole intake's time. Wall time: a loaded machine lengthens both.
void BM_HandedFolderLongestUiSlice(benchmark::State& state) {
  const fs::path& dir = HandedFolder();
  double longestStallMs = 0;
  size_t queued = 0;
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path data = dir / ("data" + std::to_string(run++));
    double stallMs = 0;
    {
      RunningProgram program(data);
      if (!program.Started()) {
        state.SkipWithError("no main window (is the built-in skin built?)");
        break;
      }
      // Queued for the open timer as a command line's (or a second start's) paths are.
      program.App().StartSession(nullptr, {(dir / "music").string()});
      state.ResumeTiming();
      program.StartWatch();
      for (int step = 0; step < 100000 && program.App().Queue().items.size() < kHandedFolderFiles;
           ++step)
        program.System().Advance(5);
      stallMs = program.LongestStallMs();
      state.PauseTiming();
      queued = program.App().Queue().items.size();
    }
    longestStallMs = std::max(longestStallMs, stallMs);
    std::error_code ec;
    fs::remove_all(data, ec);
    state.ResumeTiming();
  }
  state.counters["queued"] = static_cast<double>(queued);
  state.counters["longestUiStallMs"] = longestStallMs;
}
BENCHMARK(BM_HandedFolderLongestUiSlice)->Unit(benchmark::kMillisecond)->Iterations(3);

// A 1,000,000-entry M3U8 handed to the running program (as a second start hands its arguments
// over): short relative names ("abcd.wv"), each naming a distinct hard link to one of a few
// small WavPack-headed files, made once.
constexpr int kHandedListEntries = 1'000'000;
constexpr int kHandedListTargets = 20;  // each file gets at most 50,000 links

const fs::path& HandedList() {
  static const fs::path file = [] {
    const fs::path dir = fs::temp_directory_path() / ("zh" + std::to_string(getpid()));
    fs::create_directories(dir / "t");
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(fs::temp_directory_path() / ("zh" + std::to_string(getpid())), ec);
    });
    for (int t = 0; t < kHandedListTargets; ++t) {
      FILE* f = std::fopen((dir / "t" / (std::to_string(t) + ".wv")).c_str(), "wb");
      if (!f) continue;
      char bytes[256] = {'w', 'v', 'p', 'k'};
      std::fwrite(bytes, 1, sizeof(bytes), f);
      std::fclose(f);
    }
    static constexpr char kChars[] =
        "abcdefghijklmnopqrstuvwxyz0123456789";  // one case: no two names are repeats
    constexpr int kBase = sizeof(kChars) - 1;
    std::string text;
    text.reserve(static_cast<size_t>(kHandedListEntries) * 8);
    for (int i = 0; i < kHandedListEntries; ++i) {
      std::string name;
      for (int n = i, d = 0; d < 4; ++d, n /= kBase) name += kChars[n % kBase];
      name += ".wv";
      const fs::path target = dir / "t" / (std::to_string(i % kHandedListTargets) + ".wv");
      if (::link(target.c_str(), (dir / name).c_str()) != 0 && errno != EEXIST) return fs::path();
      text += name;
      text += '\n';
    }
    const fs::path path = dir / "handed.m3u8";
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }();
  return file;
}

// The list handed over to the running program (the main window with the built-in skin, on a
// simulated window system whose waits take no time): from the open timer until the list plays
// its first entry (the queue holds it and the batch has ended), the time to the first entry
// (target: under 2 s); until the batch's session save is written too, the longest the UI thread
// went without answering its windows (target: under 100 ms) and the peak resident size against
// the idle program's (target: at most 2x). Wall time: a loaded machine lengthens the stall and
// the wait.
void BM_HandOffMillionEntryM3u(benchmark::State& state) {
  const fs::path& list = HandedList();
  if (list.empty()) {
    state.SkipWithError("could not make the list's files");
    return;
  }
  double longestStallMs = 0;
  double firstEntryMs = 0;
  double idleMb = 0;
  double peakMb = 0;
  size_t queued = 0;
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path data = list.parent_path() / ("data" + std::to_string(run++));
    {
      RunningProgram program(data);
      if (!program.Started()) {
        state.SkipWithError("no main window (is the built-in skin built?)");
        break;
      }
      SkinApp& app = program.App();
      program.System().Advance(20);
      const uint64_t idleKb = RestartPeakKb();
      // Queued for the open timer as a second start's paths are.
      app.StartSession(nullptr, {list.string()});
      state.ResumeTiming();
      const auto start = std::chrono::steady_clock::now();
      program.StartWatch();
      for (int step = 0; step < 200000; ++step) {
        program.System().Advance(5);
        if (!app.Queue().items.empty() && app.Queue().index >= 0) break;
      }
      const auto first = std::chrono::steady_clock::now();
      // The rounds after it, until the batch's session record (the list with it) is in the file:
      // its capture runs on the UI thread, its write beside it. The UI thread never waits for
      // the write, so the stall is read before the flush, which then has next to nothing to wait.
      const fs::path record = data / "session.json";
      for (int step = 0; step < 200000; ++step) {
        program.System().Advance(5);
        std::error_code ec;
        const uintmax_t size = fs::file_size(record, ec);
        if (step >= 200 && !ec && size > static_cast<uintmax_t>(kHandedListEntries) * 7) break;
      }
      const double stallMs = program.LongestStallMs();
      app.FlushSessionWrites();
      state.PauseTiming();
      longestStallMs = std::max(longestStallMs, stallMs);
      firstEntryMs =
          std::max(firstEntryMs, std::chrono::duration<double, std::milli>(first - start).count());
      idleMb = static_cast<double>(idleKb) / 1024;
      peakMb = std::max(peakMb, PeakMbAbove(0));
      queued = app.Queue().items.size();
    }
    std::error_code ec;
    fs::remove_all(data, ec);
    state.ResumeTiming();
  }
  state.counters["queued"] = static_cast<double>(queued);
  state.counters["longestUiStallMs"] = longestStallMs;
  state.counters["firstEntryMs"] = firstEntryMs;
  ReportIdleAndPeak(state, idleMb, peakMb);
}
BENCHMARK(BM_HandOffMillionEntryM3u)->Unit(benchmark::kMillisecond)->Iterations(1);

// The million distinct entries of the handed list above, dropped on the running program's main
// window (the main window with the built-in skin, on a simulated window system whose waits take
// no time): from the drop until the list plays its first entry and the batch's session save is
// written, the longest the UI thread went without answering its windows (target: under 100 ms)
// and the peak resident size against the idle program's (target: as the hand-off's above). Wall
// time: a loaded machine lengthens the stall.
void BM_DropMillionEntryM3u(benchmark::State& state) {
  const fs::path& list = HandedList();
  if (list.empty()) {
    state.SkipWithError("could not make the list's files");
    return;
  }
  double longestStallMs = 0;
  double idleMb = 0;
  double peakMb = 0;
  size_t queued = 0;
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path data = list.parent_path() / ("drop" + std::to_string(run++));
    {
      RunningProgram program(data);
      if (!program.Started()) {
        state.SkipWithError("no main window (is the built-in skin built?)");
        break;
      }
      SkinApp& app = program.App();
      program.System().Advance(20);
      const uint64_t idleKb = RestartPeakKb();
      state.ResumeTiming();
      program.StartWatch();
      app.HandleMainWindowDrop({Utf8ToWide(list.string())});
      // The rounds after it, until the batch's session record (the list with it) is in the file.
      const fs::path record = data / "session.json";
      for (int step = 0; step < 200000; ++step) {
        program.System().Advance(5);
        std::error_code ec;
        const uintmax_t size = fs::file_size(record, ec);
        if (step >= 200 && !ec && size > static_cast<uintmax_t>(kHandedListEntries) * 7) break;
      }
      const double stallMs = program.LongestStallMs();
      app.FlushSessionWrites();
      state.PauseTiming();
      longestStallMs = std::max(longestStallMs, stallMs);
      idleMb = static_cast<double>(idleKb) / 1024;
      peakMb = std::max(peakMb, PeakMbAbove(0));
      queued = app.Queue().items.size();
    }
    std::error_code ec;
    fs::remove_all(data, ec);
    state.ResumeTiming();
  }
  state.counters["queued"] = static_cast<double>(queued);
  state.counters["longestUiStallMs"] = longestStallMs;
  ReportIdleAndPeak(state, idleMb, peakMb);
}
BENCHMARK(BM_DropMillionEntryM3u)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same million distinct entries put in the shown (empty, playing) list of the playlists view
// by the two roads that add rather than open: dropped on the track list (0) and chosen with the
// add chooser (1). From the drop or command until the list holds them and its session record is
// in the file: the longest UI stall (target: under 100 ms) and the peak resident size against the
// idle program's (target: at most 2x). Wall time: a loaded machine lengthens the stall.
void BM_AddMillionEntryM3uToShownList(benchmark::State& state) {
  const fs::path& list = HandedList();
  if (list.empty()) {
    state.SkipWithError("could not make the list's files");
    return;
  }
  const bool chooser = state.range(0) == 1;
  double longestStallMs = 0;
  double idleMb = 0;
  double peakMb = 0;
  size_t queued = 0;
  size_t shown = 0;
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path data = list.parent_path() / ("add" + std::to_string(run++));
    {
      RunningProgram program(data);
      if (!program.Started()) {
        state.SkipWithError("no main window (is the built-in skin built?)");
        break;
      }
      SkinApp& app = program.App();
      app.Browser().SetLibraryViewMode(kViewPlaylists);
      program.System().Advance(20);
      AnsweringChooser answer;
      answer.file = Utf8ToWide(list.string());
      ChooserService::SetInstance(&answer);
      const uint64_t idleKb = RestartPeakKb();
      state.ResumeTiming();
      program.StartWatch();
      if (chooser) {
        if (!app.AddFilesCommand(-1)) state.SkipWithError("the add command added nothing");
      } else {
        app.IntakeListDrop({Utf8ToWide(list.string())}, true);
      }
      const fs::path record = data / "session.json";
      for (int step = 0; step < 200000; ++step) {
        program.System().Advance(5);
        std::error_code ec;
        const uintmax_t size = fs::file_size(record, ec);
        if (step >= 200 && !ec && size > static_cast<uintmax_t>(kHandedListEntries) * 7) break;
      }
      const double stallMs = program.LongestStallMs();
      app.FlushSessionWrites();
      state.PauseTiming();
      ChooserService::SetInstance(nullptr);
      longestStallMs = std::max(longestStallMs, stallMs);
      idleMb = static_cast<double>(idleKb) / 1024;
      peakMb = std::max(peakMb, PeakMbAbove(0));
      queued = app.Queue().items.size();
      shown = static_cast<size_t>(app.Browser().Browse().RowCount());
    }
    std::error_code ec;
    fs::remove_all(data, ec);
    state.ResumeTiming();
  }
  state.counters["queued"] = static_cast<double>(queued);
  state.counters["shown"] = static_cast<double>(shown);
  state.counters["longestUiStallMs"] = longestStallMs;
  ReportIdleAndPeak(state, idleMb, peakMb);
}
BENCHMARK(BM_AddMillionEntryM3uToShownList)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// A list of n deleted files (names in a folder that is there) followed by one file that is there,
// made once for each n for the skip walk below.
const fs::path& MissingList(int n) {
  static std::map<int, fs::path> lists;
  fs::path& file = lists[n];
  if (!file.empty()) return file;
  const fs::path dir =
      fs::temp_directory_path() / ("zw" + std::to_string(getpid())) / std::to_string(n);
  fs::create_directories(dir);
  static const bool cleaned = [] {
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(fs::temp_directory_path() / ("zw" + std::to_string(getpid())), ec);
    });
    return true;
  }();
  (void)cleaned;
  WriteFlacHeaded(dir / "last.flac");
  std::string text;
  // Four base-36 letters and ".wv": a million of them stay within the largest list read.
  constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  for (int i = 0; i < n; ++i) {
    for (int d = 36 * 36 * 36; d > 0; d /= 36) text += kDigits[(i / d) % 36];
    text += ".wv\n";
  }
  text += "last.flac\n";
  file = dir / "missing.m3u8";
  std::ofstream(file, std::ios::binary) << text;
  return file;
}

// The list handed over to the running program (the main window with the built-in skin, on a
// simulated window system whose waits take no time): from the hand-off, the list's opening and
// the skip walk from its first entry over the 10,000 or 100,000 deleted files, each dropped from
// the lists, until only the file that is there is left. The time, the time for each entry (the same
// for any length: 10,000 entries take a tenth) and the longest the UI thread went without answering
// its windows, every round timed (target: under 100 ms). Wall time: a loaded machine lengthens
// them.
void BM_SkipWalkOverMissingFiles(benchmark::State& state) {
  const int entries = static_cast<int>(state.range(0));
  const fs::path& list = MissingList(entries);
  double longestStallMs = 0;
  double walkMs = 0;
  size_t left = 0;
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path data = list.parent_path() / ("data" + std::to_string(run++));
    {
      Player player;  // the walk opens each entry in it
      RunningProgram program(data);
      if (!program.Started()) {
        state.SkipWithError("no main window (is the built-in skin built?)");
        break;
      }
      SkinApp& app = program.App();
      app.SetPlayer(&player);
      state.ResumeTiming();
      // From the hand-off: the list opens, then the walk goes over it (from inside the opening's
      // own rounds on).
      const auto start = std::chrono::steady_clock::now();
      program.StartWatch(true);
      app.StartSession(nullptr, {list.string()});
      for (int step = 0; step < 2000000; ++step) {
        program.System().Advance(5);
        if (app.Queue().items.size() == 1) break;
      }
      const auto end = std::chrono::steady_clock::now();
      const double stallMs = program.LongestStallMs();
      state.PauseTiming();
      longestStallMs = std::max(longestStallMs, stallMs);
      walkMs = std::max(walkMs, std::chrono::duration<double, std::milli>(end - start).count());
      left = app.Queue().items.size();
    }
    std::error_code ec;
    fs::remove_all(data, ec);
    state.ResumeTiming();
  }
  state.counters["entriesLeft"] = static_cast<double>(left);
  state.counters["walkMs"] = walkMs;
  state.counters["usPerEntry"] = walkMs * 1000 / entries;
  state.counters["longestUiStallMs"] = longestStallMs;
}
BENCHMARK(BM_SkipWalkOverMissingFiles)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The 1,000,000-entry M3U8 of the import above, imported inside the running program (the main
// window with the built-in skin, on a simulated window system whose waits take no time) through
// the playlists view's import command: from the command until the new list is shown and its
// first rows painted, the longest the UI thread went without answering its windows (target:
// under 100 ms) and the peak resident size against the idle program's (target: at most 2x).
// The first run of the process also pays the first paint of the progress window and of the main
// window's playlists view (their fonts and glyphs); the later runs' longest stall is apart.
// Wall time: a loaded machine lengthens the stall.
void WindowImport(benchmark::State& state, const fs::path& list) {
  if (list.empty()) {
    state.SkipWithError("could not make the list");
    return;
  }
  double longestStallMs = 0;
  double warmStallMs = 0;
  double idleMb = 0;
  double peakMb = 0;
  size_t shown = 0;
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path data = list.parent_path() / ("window" + std::to_string(run++));
    {
      RunningProgram program(data);
      if (!program.Started()) {
        state.SkipWithError("no main window (is the built-in skin built?)");
        break;
      }
      SkinApp& app = program.App();
      app.Browser().SetLibraryViewMode(kViewPlaylists);
      program.System().Advance(20);
      AnsweringChooser chooser;
      chooser.file = Utf8ToWide(list.string());
      ChooserService::SetInstance(&chooser);
      const uint64_t idleKb = RestartPeakKb();
      state.ResumeTiming();
      program.StartWatch();
      if (!app.ImportM3uCommand()) state.SkipWithError("import failed");
      // The rounds after it: the new list paints, its deferred work runs.
      for (int step = 0; step < 200; ++step) program.System().Advance(5);
      const double stallMs = program.LongestStallMs();
      state.PauseTiming();
      ChooserService::SetInstance(nullptr);
      longestStallMs = std::max(longestStallMs, stallMs);
      if (run > 1) warmStallMs = std::max(warmStallMs, stallMs);
      idleMb = static_cast<double>(idleKb) / 1024;
      peakMb = std::max(peakMb, PeakMbAbove(0));
      shown = static_cast<size_t>(app.Browser().Browse().RowCount());
    }
    std::error_code ec;
    fs::remove_all(data, ec);
    state.ResumeTiming();
  }
  state.counters["shown"] = static_cast<double>(shown);
  state.counters["longestUiStallMs"] = longestStallMs;
  state.counters["warmLongestUiStallMs"] = warmStallMs;
  ReportIdleAndPeak(state, idleMb, peakMb);
}
void BM_WindowImportMillionEntryM3u(benchmark::State& state) { WindowImport(state, HugeList()); }
BENCHMARK(BM_WindowImportMillionEntryM3u)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same with the handed list's million distinct entries (what a hand-off of it holds).
void BM_WindowImportMillionDistinctM3u(benchmark::State& state) {
  WindowImport(state, HandedList());
}
BENCHMARK(BM_WindowImportMillionDistinctM3u)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
