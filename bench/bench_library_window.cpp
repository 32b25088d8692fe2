// Opening the artists view of a 50,000-track library (2,500 artists) in the playlist window of the
// built-in skin, on the simulated window system: from a click on the view list's "Artists" entry
// to the window's next painted frame (BM_OpenArtistsViewInWindow), beside ArtistSummaries of
// the same library alone (BM_ArtistSummariesOfTheSameLibrary). Target: at most 1.5x. The view
// switch without its frame (BM_SwitchToArtistsWithoutAFrame) shows where the time goes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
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
  // Clicks an entry and runs the loop until the playlist window painted its next frame.
  void ClickAndSettle(zwin::Point at) {
    const int32_t before = Playlist().PanePaints();
    system.InjectClick(at);
    for (int i = 0; i < kMaxSteps && Playlist().PanePaints() == before; ++i) system.Advance(1);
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
  }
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
BENCHMARK(BM_SwitchToArtistsWithoutAFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArtistSummariesOfTheSameLibrary)->Unit(benchmark::kMillisecond);

}  // namespace
