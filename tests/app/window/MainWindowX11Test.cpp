// The started application's main window on a real X server, idle and while a track plays through
// the real Player into a simulated device: what the screen shows (xwd -id) is the off-screen
// render of the window's own frame, over the window's colour, at most 2 per channel off, with the
// LCD (and, while playing, the spectrum) masked; and the frame shows the track's texts.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/window/SkinApp.h"
#include "app/window/SkinWindowMain.h"
#include "dialogs/AppDialogs.h"
#include "engine/Player.h"
#include "engine/PlayerImpl.h"
#include "foundation/Localization.h"
#include "lib/text/Utf.h"
#include "platform/gpu/sim/HeadlessRenderTarget.h"
#include "platform/window/linux/X11WindowSystem.h"
#include "render/RenderBackendManager.h"
#include "render/painters/PainterScale.h"
#include "skin/SkinRoleVisual.h"
#include "skin/UiScale.h"
#include "support/AudioFixtures.h"
#include "support/SimAudioHarness.h"
#include "support/TempDir.h"
#include "support/XwdImage.h"
#include "windows/MainSkinWindow.h"

namespace fs = std::filesystem;

namespace {

constexpr int kTolerance = 2;
constexpr int kFrameWaitMs = 20000;
// Longer than any wait of the test: the track is still playing when the window is captured.
constexpr int kTrackSeconds = 30;
constexpr int64_t kDsd64BytesPerSecond = 2822400 / 8;

class RecordingDialogs : public AppDialogs {
 public:
  void ShowMessage(const std::u16string& text, const std::u16string&, MessageBoxIcon) override {
    shown.push_back(WideToUtf8(text));
  }
  std::vector<std::string> shown;
};

// Moves the virtual clock while a thread waits on it, never faster than real time, so a track
// plays at its own pace however long the window takes to show it.
class PacedClockPump {
 public:
  explicit PacedClockPump(zsys::VirtualClock& clock) : clock_(clock), thread_([this] { Run(); }) {}
  ~PacedClockPump() {
    run_.store(false);
    thread_.join();
  }
  PacedClockPump(const PacedClockPump&) = delete;
  PacedClockPump& operator=(const PacedClockPump&) = delete;

 private:
  static constexpr int kStepMs = 5;
  void Run() {
    while (run_.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kStepMs));
      if (clock_.Sleepers() == 0) continue;
      clock_.AdvanceMs(kStepMs);
      clock_.WaitForDueSleepers(1000);
    }
  }
  zsys::VirtualClock& clock_;
  std::atomic<bool> run_{true};
  std::thread thread_;
};

enum class Track { None, TaggedFlac, Dsf };

struct WindowCase {
  const char* name;
  Track track;
  int32_t dsdSetting;  // the user's DSD output choice: 0 convert to PCM, 1 DoP
  // What the frame shows: the two title lines and the stream line's format texts.
  const char16_t* title;
  const char16_t* artistLine;
  const char16_t* kind;
  const char* modeKey;  // localized output mode
  const char16_t* rate;
};

constexpr char16_t kTitle[] = u"春江花月夜 (Live)";
constexpr char16_t kArtist[] = u"彭修文 & Ensemble";
constexpr char16_t kAlbum[] = u"古曲精选";
constexpr char16_t kDsfStem[] = u"琵琶行";

const WindowCase kCases[] = {
    {"Idle", Track::None, 0, u"", u"", u"", nullptr, u""},
    {"TaggedFlac", Track::TaggedFlac, Player::Impl::kDsdToPcm, kTitle,
     u"彭修文 & Ensemble - 古曲精选", u"FLAC", "status.output_shared", u"44 KHZ"},
    {"DsfToPcm", Track::Dsf, Player::Impl::kDsdToPcm, kDsfStem, u"", u"DSD64→PCM",
     "status.output_shared", u"44 KHZ"},
    {"DsfAsDop", Track::Dsf, Player::Impl::kDsdDop, kDsfStem, u"", u"DSD64→DoP",
     "status.output_exclusive", u""},
};

bool Inside(const RenderRect& r, int32_t x, int32_t y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// The largest channel difference between the window on the screen and the off-screen render of
// the frame it last presented, over the window's colour, outside the masked rectangles.
void CompareScreenWithOffScreen(zwin::X11WindowSystem& system, MainSkinWindow& window,
                                SkinApp& app, const std::vector<RenderRect>& masked,
                                const fs::path& dump, int* worst) {
  system.Sync();
  ztest::XwdImage image;
  std::string error;
  ASSERT_TRUE(ztest::CaptureXwd(system.NativeId(window.Hwnd()), dump.string(), &image, &error))
      << error;

  WindowRenderScene& scene = window.Scene();
  const int32_t width = window.ClientWidth();
  const int32_t height = window.ClientHeight();
  ASSERT_EQ(image.width, width);
  ASSERT_EQ(image.height, height);
  auto offscreen = std::make_shared<zgpu::HeadlessRenderTarget>(width, height);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFrameWaitMs);
  while (!RenderBackendManager::Instance().Present(offscreen, scene, true)) {
    ASSERT_LT(std::chrono::steady_clock::now(), end);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  RenderBackendManager::Instance().DropSurface(offscreen.get());
  const auto reference = offscreen->LastFrame();

  // The colour the frame sits on where the screen shows no transparency (0xRRGGBB).
  uint32_t behind = 0;
  if (const SkinRoleVisual* v = app.Skin()->package.FindVisual("main.window"); v && v->hasColor)
    behind = ((v->color & 0xFF) << 16) | (v->color & 0xFF00) | ((v->color >> 16) & 0xFF);
  std::set<uint32_t> colours;  // the skin is drawn, not a blank frame
  for (int32_t y = 0; y < height; y += 4) {
    for (int32_t x = 0; x < width; x += 4) colours.insert(image.Pixel(x, y));
  }
  EXPECT_GT(colours.size(), 16u);
  *worst = ztest::WorstDifferenceOver(
      image, [&](int32_t x, int32_t y) { return reference.Pixel(x, y); }, behind,
      [&](int32_t x, int32_t y) {
        for (const RenderRect& r : masked) {
          if (Inside(r, x, y)) return true;
        }
        return false;
      });
}

// The track the case plays, generated into dir; empty for none.
std::u16string MakeTrack(const WindowCase& c, const ztest::TempDir& dir) {
  if (c.track == Track::TaggedFlac) {
    const fs::path path = dir / "tagged.flac";
    const bool made = ztest::RunFfmpeg(
        "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=" +
        std::to_string(kTrackSeconds) + " -ac 2 -metadata 'title=" + WideToUtf8(kTitle) +
        "' -metadata 'artist=" + WideToUtf8(kArtist) + "' -metadata 'album=" + WideToUtf8(kAlbum) +
        "' " + path.string());
    return made ? path.u16string() : std::u16string();
  }
  if (c.track == Track::Dsf) {
    const fs::path path = dir / (WideToUtf8(kDsfStem) + ".dsf");
    return ztest::WriteDsf(path, 2, kTrackSeconds * kDsd64BytesPerSecond) ? path.u16string()
                                                                          : std::u16string();
  }
  return {};
}

// A 44.1 kHz shared device that also takes DoP of DSD64 (24 bits in 32 at 176.4 kHz) exclusively.
zaudio::SimEndpointConfig DacConfig() {
  zaudio::SimEndpointConfig cfg;
  cfg.id = u"{sim}.dac";
  cfg.name = u"Sim DAC";
  cfg.mixFormat = zaudio::WaveFormat::Extensible(44100, 2, 32, 32, true, 0x3);
  cfg.exclusiveFormats = {zaudio::WaveFormat::Extensible(176400, 2, 32, 24, false, 0x3)};
  return cfg;
}

void PrintTo(const WindowCase& c, std::ostream* out) { *out << c.name; }

class MainWindowX11 : public testing::TestWithParam<WindowCase> {};

TEST_P(MainWindowX11, TheScreenShowsTheOffScreenRenderOfTheWindow) {
  const WindowCase& c = GetParam();
  std::string why;
  if (!zwin::X11WindowSystem::Available(&why)) GTEST_SKIP() << why;
  if (!fs::exists(WideToUtf8(SkinApp::BuiltInSkinPath())))
    GTEST_SKIP() << "the built-in skin is not built";
  ztest::TempDir dir;
  const bool plays = c.track != Track::None;
  const std::u16string track = MakeTrack(c, dir);
  if (plays) {
    ASSERT_FALSE(track.empty()) << ztest::FixtureError();
  }

  ztest::SimAudioHarness audio;  // the Player's clock and devices
  auto endpoint = audio.AddEndpoint(DacConfig());
  endpoint->SetCaptureEnabled(false);
  PacedClockPump pump(audio.Clock());
  Player player;
  player.Engine()->consoleQuiet.store(true);

  zsys::SteadyClock clock;
  zwin::X11WindowSystem system(clock);
  if (system.Transparent()) GTEST_SKIP() << "a compositor runs on this display";
  zwin::ScopedWindowSystem scope(system);
  SetPainterScaler([](int32_t length) { return ScaleForMainWindow(length); });

  RecordingDialogs dialogs;
  SkinAppServices services;
  services.clock = &clock;
  services.dialogs = &dialogs;
  services.mediaOverlay = false;
  const fs::path settings = dir / "settings.json";
  ztest::WriteFile(settings, "{\"dsdBitPerfectMode\": " + std::to_string(c.dsdSetting) + "}");
  services.settingsPath = settings.u16string();
  SkinApp app(services);
  app.SetContentNetwork(false);
  if (plays) app.SetPlayer(&player);
  MainSkinWindow window(system, app);
  int frames = 0;
  // The last frame presented shows the track's title, and was built after audio reached the
  // device (the output and its DSD road were settled).
  bool titleShown = false;
  bool flowing = false;
  window.SetFramePresented([&] {
    ++frames;
    titleShown = plays && flowing && window.FrameFacts().title == c.title;
    flowing = endpoint->PlayedFrames() > 0;
  });
  int exitCode = 0;
  ASSERT_TRUE(StartSkinApplication(system, app, SkinAppStart{}, window, &exitCode));
  const zwin::WindowHandle w = window.Hwnd();
  ASSERT_TRUE(system.PumpUntil([&] { return frames > 0; }, kFrameWaitMs));

  std::vector<RenderRect> masked = {window.Controls().lcd};
  if (plays) {
    ASSERT_EQ(app.OpenFiles({track}), 0);
    app.PlayAtIndex(0, 1);
    ASSERT_TRUE(system.PumpUntil([&] { return titleShown; }, kFrameWaitMs))
        << WideToUtf8(window.FrameFacts().title) << " " << player.LastError();
    EXPECT_EQ(player.GetState(), 1);
    masked.push_back(window.Controls().vis);

    const MainWindowTextFacts& facts = window.FrameFacts();
    EXPECT_EQ(WideToUtf8(facts.artist), WideToUtf8(c.artistLine));
    EXPECT_TRUE(facts.hasStatusTexts);
    EXPECT_EQ(WideToUtf8(facts.statusTexts[0]), WideToUtf8(c.kind));
    EXPECT_EQ(WideToUtf8(facts.statusTexts[1]), WideToUtf8(Localize(c.modeKey)));
    EXPECT_EQ(WideToUtf8(facts.statusTexts[2]), WideToUtf8(c.rate));
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.shown.front();
  }

  int worst = 0;
  ASSERT_NO_FATAL_FAILURE(
      CompareScreenWithOffScreen(system, window, app, masked, dir / "main.xwd", &worst));
  EXPECT_LE(worst, kTolerance);
  system.RequestClose(w);
  system.PumpUntil([&] { return !system.IsWindow(w); }, kFrameWaitMs);
  player.Shutdown(1000);
}

INSTANTIATE_TEST_SUITE_P(Cases, MainWindowX11, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<WindowCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
