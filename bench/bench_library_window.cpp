// Opening the artists view of a 50,000-track library (2,500 artists) in the playlist window of the
// built-in skin, on the simulated window system: from a click on the view list's "Artists" entry
// to the window's next painted frame with its rows (BM_OpenArtistsViewInWindow), beside
// ArtistSummaries of the same library alone (BM_ArtistSummariesOfTheSameLibrary). Target: at
// most 1.5x. The view switch without its frame (BM_SwitchToArtistsWithoutAFrame) shows where the
// click's time goes on the UI thread (a large view's values then come from the pool, awaited
// untimed). BM_ArtistsAlbumsSwitchUiThread: the UI thread's time of a switch between the artists
// and the albums views (the switch call, then the longest loop step until the new rows are in: a
// list built on the pool arrives in one). Target: at most 50 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchAppDialogs.h"
#include "BenchDataFolder.h"
#include "LibraryBenchRecords.h"
#include "app/intake/SingleInstance.h"
#include "app/window/PaneHost.h"
#include "app/window/SkinApp.h"
#include "app/window/SkinWindowMain.h"
#include "browser/LibraryBrowser.h"
#include "dialogs/AppDialogs.h"
#include "dialogs/SettingsDialog.h"
#include "foundation/Localization.h"
#include "lib/text/Utf.h"
#include "library/MediaLibrary.h"
#include "platform/window/sim/SimMenuPresenter.h"
#include "platform/window/sim/SimWindowSystem.h"
#include "skin/SkinRuntime.h"
#include "skin/WindowLayoutState.h"
#include "windows/LibraryViewMode.h"
#include "windows/LibraryViews.h"
#include "windows/ListScrollGeometry.h"
#include "windows/MainSkinWindow.h"
#include "windows/PlaylistWindow.h"
#include "windows/SatelliteWindows.h"

namespace {

constexpr size_t kTracks = 50'000;
constexpr size_t kArtists = 2'500;
constexpr size_t kBatch = 1'000;
constexpr size_t kTracksPerAlbum = 10;
constexpr int kMaxSteps = 10'000;  // a bound against a frame that never comes

MediaLibrary::TrackRecord Record(size_t i) {
  return bench::ArtistViewRecord(i, kArtists, kTracksPerAlbum);
}

// The library's database in the data folder, written before the program starts.
void WriteLibrary() {
  MediaLibrary lib;
  std::lock_guard<std::mutex> lock(lib.Mutex());
  if (!lib.Open()) std::abort();
  std::vector<MediaLibrary::TrackRecord> batch;
  for (size_t i = 0; i < kTracks; i += kBatch) {
    batch.clear();
    for (size_t j = i; j < i + kBatch; ++j) batch.push_back(Record(j));
    lib.PersistTracks(batch, nullptr);
  }
}

using bench::SilentDialogs;

// The program with the built-in skin and its playlist window, over the written library.
struct Program {
  zsys::VirtualClock clock;
  zwin::SimWindowSystem system{clock};
  zwin::ScopedWindowSystem scope{system};
  SilentDialogs dialogs;
  zwin::SimMenuPresenter menus;
  SkinAppServices services;
  std::unique_ptr<SkinApp> app;
  std::unique_ptr<MainSkinWindow> window;
  std::unique_ptr<SettingsDialogHost> host;
  MediaLibrary* library = nullptr;
  zwin::ScreenRect frame{};

  Program() {
    services.clock = &clock;
    services.dialogs = &dialogs;
    services.menus = &menus;
    services.mediaOverlay = false;
    services.exitProcess = [](int) {};
    app = std::make_unique<SkinApp>(services);
    window = std::make_unique<MainSkinWindow>(system, *app);
    int exitCode = 0;
    if (!StartSkinApplication(system, *app, {}, *window, &exitCode)) std::abort();
    app->StartSession(nullptr, {});
    if (!app->ShowSatellites("playlist")) std::abort();
    host = app->MakeSettingsHost();
    library = host->Library(false);
    if (!library) std::abort();
    system.Advance(100);
    system.GetRect(Playlist().Hwnd(), &frame);
  }
  PlaylistWindow& Playlist() { return app->Satellites()->Playlist(); }
  // The view list's entry of a view, in screen pixels.
  zwin::Point Entry(std::string_view key) {
    SkinSet& skin = *app->Skin();
    const SkinRoleVisual* list = skin.package.FindVisual("playlist.view_list");
    if (!list) std::abort();
    const ScopedLayoutPass pass(skin.layout);
    int32_t offset = 0;
    const IconListScroll layout =
        IconListScrollLayout(Playlist().MapRoleRect(*list), *list, &offset);
    const std::vector<LibraryViewEntry>& entries = LibraryViewListEntries();
    for (size_t i = 0; i < entries.size(); ++i) {
      RenderRect e;
      if (entries[i].key == key &&
          IconListEntryRect(layout.content, *list, offset, static_cast<int32_t>(i), &e))
        return {frame.left + (e.left + e.right) / 2, frame.top + (e.top + e.bottom) / 2};
    }
    std::abort();
  }
  // Between iterations: the simulator keeps every presented frame for its tests; dropped here, so
  // the list does not grow over the run and the next frames reuse the pixel buffers.
  void DropFrames() { system.ClearFrames(); }
  // Runs the loop until a large view's values read on the pool arrived (no task is left behind
  // for the next iteration).
  void AwaitViewRows() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (app->Browser().ViewRowsLoading() && std::chrono::steady_clock::now() < deadline) {
      system.Advance(1);
      std::this_thread::yield();
    }
  }
  // Clicks an entry and runs the loop until the playlist window painted its next frame: for a
  // view whose values are read on the pool, the frame after they arrived.
  void ClickAndSettle(zwin::Point at) {
    int32_t before = Playlist().PanePaints();
    system.InjectClick(at);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int steps = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      const bool loading = app->Browser().ViewRowsLoading();
      if (loading) {
        before = Playlist().PanePaints();
      } else if (Playlist().PanePaints() != before || ++steps > kMaxSteps) {
        break;
      }
      system.Advance(1);
      if (loading) std::this_thread::yield();
    }
  }
};

Program& TheProgram() {
  static const std::unique_ptr<Program> program = [] {
    bench::UseTemporaryDataFolder();
    WriteLibrary();
    return std::make_unique<Program>();
  }();
  return *program;
}

void BM_OpenArtistsViewInWindow(benchmark::State& state) {
  Program& p = TheProgram();
  const zwin::Point playlists = p.Entry("playlists");
  const zwin::Point artists = p.Entry("artists");
  for (auto _ : state) {
    state.PauseTiming();
    p.ClickAndSettle(playlists);
    p.DropFrames();
    state.ResumeTiming();
    p.ClickAndSettle(artists);
  }
  if (p.app->Browser().ViewMode() != kViewArtists) state.SkipWithError("not in the artists view");
  state.counters["rows"] = static_cast<double>(p.app->Browser().Rows().size());
}

// The view switch alone, without the loop that paints the frame: where the time of the click goes.
void BM_SwitchToArtistsWithoutAFrame(benchmark::State& state) {
  Program& p = TheProgram();
  const zwin::Point playlists = p.Entry("playlists");
  for (auto _ : state) {
    state.PauseTiming();
    p.ClickAndSettle(playlists);
    p.DropFrames();
    state.ResumeTiming();
    p.app->Panes()->SwitchToView(kViewArtists);
    state.PauseTiming();
    p.AwaitViewRows();
    state.ResumeTiming();
  }
}

double MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// state.range(0) 0: the rows built at once on the UI thread (the browser without its pool runner,
// as every switch was built before the pool read them); 1: the values read on the pool. The
// at-once row runs last: it takes the runner away for good.
void BM_ArtistsAlbumsSwitchUiThread(benchmark::State& state) {
  Program& p = TheProgram();
  LibraryBrowser& browser = p.app->Browser();
  if (state.range(0) == 0) browser.SetSortRunner({});
  bool albums = true;
  double switchSum = 0;
  double arrivalSum = 0;
  double worst = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    p.app->Panes()->SwitchToView(albums ? kViewAlbums : kViewArtists);
    const double switchMs = MsSince(start);
    // The loop's steps until the rows are in; the longest is the arrival's.
    double arrivalMs = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (browser.Rows().empty() && std::chrono::steady_clock::now() < deadline) {
      const auto step = std::chrono::steady_clock::now();
      p.system.Advance(1);
      arrivalMs = std::max(arrivalMs, MsSince(step));
      if (browser.Rows().empty()) std::this_thread::yield();
    }
    if (browser.Rows().empty()) state.SkipWithError("the rows never came");
    state.SetIterationTime((switchMs + arrivalMs) / 1000.0);
    switchSum += switchMs;
    arrivalSum += arrivalMs;
    worst = std::max(worst, std::max(switchMs, arrivalMs));
    p.DropFrames();
    albums = !albums;
  }
  const auto n = static_cast<double>(std::max<int64_t>(1, state.iterations()));
  state.counters["switch_ms"] = switchSum / n;
  state.counters["arrival_ms"] = arrivalSum / n;
  state.counters["longest_ms"] = worst;
}

void BM_ArtistSummariesOfTheSameLibrary(benchmark::State& state) {
  MediaLibrary& lib = *TheProgram().library;
  const std::u16string label = Localize("library.unknown_artist");
  for (auto _ : state) {
    std::vector<CategorySummary> values = lib.ArtistSummaries(kDimArtist, label);
    benchmark::DoNotOptimize(values.data());
  }
}

BENCHMARK(BM_OpenArtistsViewInWindow)->Unit(benchmark::kMillisecond);
// Fixed iterations: each one waits untimed for the pool's read.
BENCHMARK(BM_SwitchToArtistsWithoutAFrame)->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArtistSummariesOfTheSameLibrary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArtistsAlbumsSwitchUiThread)
    ->Arg(1)
    ->Arg(0)
    ->Iterations(30)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
