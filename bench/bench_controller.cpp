// The application controller's settings and ReplayGain work:
// - SkinApp::ApplySettings of unchanged settings, beside SettingsStore::Save of the same settings
//   alone (target: at most 1.5x);
// - the track menu's ReplayGain scan of ten generated 30 s tracks, beside ReplayGain::AnalyzeFile
//   of the same ten alone (target: at most 1.15x), with the main window's frames per 100 ms of
//   the scan counted on the simulator (target: at least 1);
// - a track switch (the next entry played, the Player's switch followed) in a 40,000-entry list,
//   beside the same switch in a 20-entry list (target: at most 1.2x); the same with the main and
//   playlist windows of the built-in skin on the simulator, up to the playlist window's next
//   painted frame (BM_TrackSwitchInWindows).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchAppDialogs.h"
#include "app/intake/SingleInstance.h"
#include "app/window/SkinApp.h"
#include "app/window/SkinWindowMain.h"
#include "dialogs/AppDialogs.h"
#include "engine/EngineTestSupport.h"
#include "engine/Player.h"
#include "engine/ReplayGainAnalysis.h"
#include "foundation/SettingsStore.h"
#include "lib/text/Utf.h"
#include "metadata/ReplayGainTagValues.h"
#include "metadata/TagService.h"
#include "platform/sys/Clock.h"
#include "platform/window/sim/SimMenuPresenter.h"
#include "platform/window/sim/SimWindowSystem.h"
#include "support/SimAudioHarness.h"
#include "windows/MainSkinWindow.h"
#include "windows/PlaylistWindow.h"
#include "windows/SatelliteWindows.h"

namespace {

namespace fs = std::filesystem;

constexpr int kTracks = 10;
constexpr int kTrackSeconds = 30;
constexpr int kFrameMs = 33;
constexpr double kFrameWindowMs = 100;
constexpr int32_t kSwitchWalk = 20;

fs::path BenchFolder() {
  static const fs::path folder = [] {
    fs::path p = fs::temp_directory_path() / "zelvo-bench-controller";
    fs::create_directories(p);
    return p;
  }();
  return folder;
}

using bench::SilentDialogs;

// Ten 30 s FLAC tracks of one album, made once by the ffmpeg tool.
const std::vector<std::u16string>& Tracks() {
  static const std::vector<std::u16string> tracks = [] {
    std::vector<std::u16string> out;
    for (int i = 0; i < kTracks; ++i) {
      std::string name = "t";
      name += std::to_string(i);
      name += ".flac";
      const fs::path file = BenchFolder() / name;
      if (!fs::exists(file)) {
        // Appended piece by piece: GCC 12 warns wrongly about a literal + string temporary.
        std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i ";
        cmd += "sine=frequency=";
        cmd += std::to_string(220 + 40 * i);
        cmd += ":sample_rate=44100:duration=";
        cmd += std::to_string(kTrackSeconds);
        cmd += " -ac 2 -metadata album=Bench \"";
        cmd += file.string();
        cmd += "\"";
        if (std::system(cmd.c_str()) != 0) std::abort();  // ffmpeg comes with scripts/setup
      }
      out.push_back(Utf8ToWide(file.string()));
    }
    return out;
  }();
  return tracks;
}

AppSettings SomeSettings() {
  AppSettings s;
  s.uiLanguage = "en-US";
  s.recentOpenUrls = {u"http://127.0.0.1/a", u"http://127.0.0.1/b"};
  s.dsdPcmSampleRate = 176400;
  return s;
}

void BM_SettingsSaveAlone(benchmark::State& state) {
  SettingsStore store(Utf8ToWide((BenchFolder() / "alone.json").string()));
  const AppSettings settings = SomeSettings();
  for (auto _ : state) benchmark::DoNotOptimize(store.Save(settings));
}
BENCHMARK(BM_SettingsSaveAlone)->Unit(benchmark::kMicrosecond);

void BM_ApplySettingsUnchanged(benchmark::State& state) {
  SilentDialogs dialogs;
  SkinAppServices services;
  services.dialogs = &dialogs;
  services.mediaOverlay = false;
  services.settingsPath = Utf8ToWide((BenchFolder() / "apply.json").string());
  SkinApp app(services);
  app.ApplySettings(SomeSettings());
  const AppSettings same = app.Settings();
  for (auto _ : state) app.ApplySettings(same);
}
BENCHMARK(BM_ApplySettingsUnchanged)->Unit(benchmark::kMicrosecond);

void BM_AnalyzeTenAlone(benchmark::State& state) {
  const std::vector<std::u16string>& tracks = Tracks();
  for (auto _ : state) {
    for (const std::u16string& path : tracks) {
      ReplayGainValues values;
      std::vector<double> blocks;
      std::string error;
      benchmark::DoNotOptimize(ReplayGain::AnalyzeFile(path, values, &error, nullptr, &blocks));
    }
  }
}
BENCHMARK(BM_AnalyzeTenAlone)->Unit(benchmark::kMillisecond)->Iterations(3);

// The scan's other part: the ReplayGain tags written into the ten files.
void BM_WriteTenAlone(benchmark::State& state) {
  const std::vector<std::u16string>& tracks = Tracks();
  ReplayGainTagValues values;
  values.hasTrackGain = values.hasTrackPeak = values.hasAlbumGain = values.hasAlbumPeak = true;
  values.trackGainDb = values.albumGainDb = -6.5f;
  values.trackPeak = values.albumPeak = 0.9f;
  for (auto _ : state) {
    for (const std::u16string& path : tracks) {
      std::string error;
      benchmark::DoNotOptimize(WriteFileReplayGain(path, values, &error));
    }
  }
}
BENCHMARK(BM_WriteTenAlone)->Unit(benchmark::kMillisecond)->Iterations(3);

// The main window's stand-in: a frame every 33 ms of its timer.
class FrameCounter final : public zwin::WindowHandler {
 public:
  void OnTimer(zwin::WindowHandle w, uint64_t) override { system->Invalidate(w); }
  void OnPaint(zwin::WindowHandle, zwin::PaintCause) override { ++frames; }
  zwin::WindowSystem* system = nullptr;
  int64_t frames = 0;
};

void BM_ReplayGainScanTen(benchmark::State& state) {
  const std::vector<std::u16string>& tracks = Tracks();
  zsys::VirtualClock clock;
  zwin::SimWindowSystem system(clock);
  zwin::ScopedWindowSystem scope(system);
  system.RegisterClass({"bench-main", false});
  auto counter = std::make_shared<FrameCounter>();
  counter->system = &system;
  zwin::WindowParams params;
  params.className = "bench-main";
  params.rect = {0, 0, 100, 100};
  const zwin::WindowHandle main = system.Create(params, counter);
  system.Show(main, zwin::ShowCommand::ShowNoActivate);
  system.SetTimer(main, 1, kFrameMs);
  SilentDialogs dialogs;
  SkinAppServices services;
  services.dialogs = &dialogs;
  services.clock = &clock;
  services.mediaOverlay = false;
  services.settingsPath = Utf8ToWide((BenchFolder() / "scan.json").string());
  SkinApp app(services);
  // The simulator's clock moves while the loop waits: frames per 100 ms of its time.
  int64_t simulatedMs = 0;
  for (auto _ : state) {
    const int64_t start = clock.NowMs();
    app.RunReplayGainScan(tracks, true);
    simulatedMs += clock.NowMs() - start;
  }
  system.Destroy(main);
  state.counters["frames_per_100ms"] =
      static_cast<double>(counter->frames) / (static_cast<double>(simulatedMs) / kFrameWindowMs);
}
BENCHMARK(BM_ReplayGainScanTen)->Unit(benchmark::kMillisecond)->Iterations(3);

// One 1 s track linked under as many names as the list has entries.
std::vector<std::u16string> LinkedTracks(int count) {
  const fs::path folder = BenchFolder() / ("list" + std::to_string(count));
  const fs::path one = BenchFolder() / "one-second.flac";
  if (!fs::exists(one)) {
    std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i ";
    cmd += "sine=frequency=440:sample_rate=48000:duration=1 -ac 2 \"";
    cmd += one.string();
    cmd += "\"";
    if (std::system(cmd.c_str()) != 0) std::abort();
  }
  fs::create_directories(folder);
  std::vector<std::u16string> out;
  for (int i = 0; i < count; ++i) {
    // Appended piece by piece: GCC 12 warns wrongly about a literal + string temporary.
    std::string name = "t";
    name += std::to_string(i);
    name += ".flac";
    const fs::path file = folder / name;
    if (!fs::exists(file)) fs::create_hard_link(one, file);
    out.push_back(Utf8ToWide(file.string()));
  }
  return out;
}

// The simulated 48 kHz stereo device the switches play to.
void AddBenchDac(ztest::SimAudioHarness& audio) {
  zaudio::SimEndpointConfig cfg;
  cfg.id = u"{sim}.dac";
  cfg.mixFormat = zaudio::WaveFormat::Extensible(48000, 2, 32, 32, true, 0x3);
  audio.AddEndpoint(cfg);
}

// The main window's tick steps of a switch: the next entry played, then the Player's own switch
// followed. The switches walk the first 20 entries of either list, so only the list's length
// differs.
void BM_TrackSwitch(benchmark::State& state) {
  const std::vector<std::u16string> tracks = LinkedTracks(static_cast<int>(state.range(0)));
  setenv("LOCALAPPDATA", BenchFolder().c_str(), 1);  // the session and statistics stay here
  ztest::SimAudioHarness audio;
  AddBenchDac(audio);
  ztest::ClockPump pump(audio.Clock(), 5);
  pump.Start();
  {
    SilentDialogs dialogs;
    SkinAppServices services;
    services.dialogs = &dialogs;
    services.mediaOverlay = false;
    services.settingsPath = Utf8ToWide((BenchFolder() / "switch.json").string());
    Player player;
    {
      SkinApp app(services);
      app.SetPlayer(&player);
      if (app.OpenFiles(tracks) != 0) state.SkipWithError("the list did not open");
      app.PlayAtIndex(0, 1);
      int32_t next = 0;
      for (auto _ : state) {
        next = (next + 1) % kSwitchWalk;
        app.PlayAtIndex(next, 1);
        app.SyncWithPlayerTrackSwitch();
      }
      app.StopPlayback();
    }
    player.Shutdown(1000);
  }
  pump.Stop();
}
BENCHMARK(BM_TrackSwitch)->Arg(20)->Arg(40000)->Unit(benchmark::kMillisecond)->MinTime(2);

// The same switches as the program makes them: the built-in skin's main window and its playlist
// window (the list's rows shown) on the simulated window system, each switch timed up to the
// playlist window's next painted frame.
void BM_TrackSwitchInWindows(benchmark::State& state) {
  constexpr int kMaxSteps = 10'000;  // a bound against a frame that never comes
  const std::vector<std::u16string> tracks = LinkedTracks(static_cast<int>(state.range(0)));
  // A data folder of its own each time: no list restored from the last run.
  const fs::path data = BenchFolder() / "windows";
  fs::remove_all(data);
  fs::create_directories(data);
  setenv("LOCALAPPDATA", data.c_str(), 1);
  ztest::SimAudioHarness audio;
  AddBenchDac(audio);
  ztest::ClockPump pump(audio.Clock(), 5);
  pump.Start();
  {
    zsys::VirtualClock clock;
    zwin::SimWindowSystem system{clock};
    zwin::ScopedWindowSystem scope{system};
    SilentDialogs dialogs;
    zwin::SimMenuPresenter menus;
    SkinAppServices services;
    services.clock = &clock;
    services.dialogs = &dialogs;
    services.menus = &menus;
    services.mediaOverlay = false;
    services.exitProcess = [](int) {};
    services.settingsPath = Utf8ToWide((BenchFolder() / "windows-switch.json").string());
    Player player;
    {
      SkinApp app(services);
      app.SetPlayer(&player);
      MainSkinWindow window(system, app);
      int exitCode = 0;
      if (!StartSkinApplication(system, app, {}, window, &exitCode)) std::abort();
      app.StartSession(nullptr, {});
      if (!app.ShowSatellites("playlist")) state.SkipWithError("no playlist window");
      if (app.OpenFiles(tracks) != 0) state.SkipWithError("the list did not open");
      system.Advance(100);
      PlaylistWindow& playlist = app.Satellites()->Playlist();
      const auto switchAndPaint = [&](int32_t index) {
        const int32_t before = playlist.PanePaints();
        app.PlayAtIndex(index, 1);
        app.SyncWithPlayerTrackSwitch();
        for (int i = 0; i < kMaxSteps && playlist.PanePaints() == before; ++i) system.Advance(1);
      };
      switchAndPaint(0);
      int32_t next = 0;
      for (auto _ : state) {
        next = (next + 1) % kSwitchWalk;
        switchAndPaint(next);
      }
      app.StopPlayback();
      app.Shutdown();
    }
    player.Shutdown(1000);
  }
  pump.Stop();
}
BENCHMARK(BM_TrackSwitchInWindows)->Arg(20)->Arg(40000)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace
