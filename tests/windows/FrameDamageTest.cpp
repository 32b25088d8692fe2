// What the built-in skin's windows put on the screen while a track plays or rests, counted on the
// headless window system: frames and their pixels, on the virtual clock, through the GPU backend.
// A window presents only what changed: the time once a second, a marquee that moves, nothing at
// all for the lyrics window that shows "No lyrics". While only playback moves, the main window's
// frames keep the scene of its last whole frame and paint the spectrum, the time and the seek
// slider again: each such frame equals one built whole from the same state.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lib/text/Utf.h"
#include "platform/sys/Clock.h"
#include "render/SceneFootprint.h"
#include "render/painters/PainterScale.h"
#include "skin/SkinSet.h"
#include "skin/UiScale.h"
#include "support/ConsoleRun.h"
#include "support/SimWindowHarness.h"
#include "support/ToneSamples.h"
#include "windows/LyricsWindow.h"
#include "windows/MainSkinWindow.h"
#include "windows/MainWindowHost.h"
#include "windows/MainWindowText.h"
#include "windows/SatelliteHost.h"
#include "windows/SatelliteWindows.h"

namespace {

constexpr int64_t kTickMs = 33;
// A long track: the seek thumb moves less than a pixel a second.
constexpr double kDurationSeconds = 1800;
constexpr char16_t kLongTitle[] =
    u"A title far wider than the track line of the main window, so that it has to scroll";

// The application as the windows see it: a track that plays (or rests) on the virtual clock.
class PlayingHost final : public MainWindowHost, public SatelliteHost {
 public:
  explicit PlayingHost(zsys::Clock& clock) : clock_(clock) {}
  SkinSet* Skin() override { return &skin; }
  MainWindowPlayback Playback() override {
    MainWindowPlayback pb;
    pb.state = state;
    pb.open = state != 0;
    pb.duration = kDurationSeconds;
    pb.position = position >= 0 ? position : static_cast<double>(clock_.NowMs() - startMs) / 1000.0;
    return pb;
  }
  void FillTextFacts(MainWindowTextFacts& facts) override {
    facts.nowPlayingTitle = title;
    facts.title = title;
    facts.artist = artist;
    facts.deviceName = device;
  }
  std::u16string NowPlayingTitleText() override { return title; }
  int32_t ReadVisSamples(float* dst, int32_t count, double* rate) override {
    if (!tone) return 0;
    return ztest::FillToneSamples(dst, count, static_cast<double>(clock_.NowMs()) / 1000.0, rate);
  }
  int32_t PlayMode() const override { return playMode; }
  bool IsActionChecked(const std::string&) override { return checked; }

  SkinSet skin;
  int32_t state = 1;
  int64_t startMs = 0;
  double position = -1;  // set: the position stands there
  std::u16string title = u"Short";
  std::u16string artist = u"Artist";
  std::u16string device;
  bool tone = false;  // the spectrum gets a tone
  int32_t playMode = 0;
  bool checked = false;

 private:
  zsys::Clock& clock_;
};

class FrameDamageTest : public ::testing::Test {
 protected:
  FrameDamageTest() : clockScope(harness.Clock()), scope(harness.Sim()), host(harness.Clock()) {}

  void SetUp() override {
    const std::filesystem::path skinDir = ztest::ConsoleProgram("skins") / "kelvaro-ink-jade";
    ASSERT_TRUE(std::filesystem::exists(skinDir)) << "no built-in skin at " << skinDir;
    ASSERT_TRUE(host.skin.Load(Utf8ToWide(skinDir.string())));
    SetPainterScaler([](int32_t length) { return ScaleForMainWindow(length); });
    host.startMs = harness.Clock().NowMs();
  }
  void TearDown() override {
    satellites.reset();
    if (main && main->Hwnd()) harness.Sim().Destroy(main->Hwnd());
    harness.Settle();
  }

  // The main window, once the GPU backend (started on its own thread) showed its first frame.
  void OpenMain() {
    main = std::make_unique<MainSkinWindow>(harness.Sim(), host);
    ASSERT_TRUE(main->Create());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (harness.Sim().FramesOf(main->Hwnd()) == 0) {
      ASSERT_LT(std::chrono::steady_clock::now(), end) << "the GPU backend did not start";
      harness.Sim().PumpOnce();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  struct Count {
    size_t frames = 0;
    int64_t largest = 0;  // pixels of the largest frame
  };
  Count FramesOf(zwin::WindowHandle window) {
    Count c;
    for (const zwin::SimWindowSystem::Frame& f : harness.Sim().Frames()) {
      if (f.window != window) continue;
      ++c.frames;
      c.largest = std::max(c.largest, f.PresentedPixels());
    }
    return c;
  }
  int64_t Pixels(zwin::WindowHandle window) {
    int32_t w = 0;
    int32_t h = 0;
    harness.Sim().GetClientSize(window, &w, &h);
    return int64_t{w} * h;
  }

  ztest::SimWindowHarness harness;
  zsys::ScopedClock clockScope;
  zwin::ScopedWindowSystem scope;
  PlayingHost host;
  std::unique_ptr<MainSkinWindow> main;
  std::unique_ptr<SatelliteWindows> satellites;
};

TEST_F(FrameDamageTest, APlayingMainWindowShowsTheTimeOnceASecondInASmallFrame) {
  ASSERT_TRUE(host.skin.runtime.SetVisualState("main.vis", 0));  // the spectrum off
  OpenMain();
  harness.Advance(2000);  // the play state and the first seconds settle
  harness.Sim().ClearFrames();
  constexpr int64_t kSeconds = 10;
  harness.Advance(kSeconds * 1000);
  const Count c = FramesOf(main->Hwnd());
  EXPECT_GE(c.frames, static_cast<size_t>(kSeconds) - 1);  // the time moves on every second
  EXPECT_LE(c.frames, static_cast<size_t>(2 * kSeconds));
  EXPECT_LE(c.largest, Pixels(main->Hwnd()) / 10);
}

TEST_F(FrameDamageTest, APausedLongTitleRestsWithoutFramesThenWakesOnceToScroll) {
  host.state = 2;
  host.title = kLongTitle;
  OpenMain();
  harness.Advance(1000);
  harness.Sim().ClearFrames();
  // The rest: no frame, and the tick stays slow.
  const int64_t restLeft = static_cast<int64_t>(kMarqueeRestMs) - 1000 - 200;
  harness.Advance(restLeft);
  EXPECT_EQ(FramesOf(main->Hwnd()).frames, 0u);
  EXPECT_EQ(main->TickPeriodMs(), 200u);
  // The rest's end wakes the window: the line scrolls, frame after frame, in its own box.
  harness.Advance(1000);
  const Count scrolling = FramesOf(main->Hwnd());
  EXPECT_GE(scrolling.frames, 10u);
  EXPECT_LE(scrolling.largest, Pixels(main->Hwnd()) / 4);
  EXPECT_EQ(main->TickPeriodMs(), static_cast<uint32_t>(kTickMs));
}

TEST_F(FrameDamageTest, TheLyricsWindowShowingNoLyricsStaysStillWhileATrackPlays) {
  OpenMain();
  satellites = std::make_unique<SatelliteWindows>(harness.Sim(), host);
  satellites->SetMainWindow(main->Hwnd());
  satellites->Show(DockGroup::kLyrics, true);
  LyricsWindow& lyrics = satellites->Lyrics();
  ASSERT_TRUE(lyrics.Visible());
  harness.Advance(3000);  // its first frames, and the pacer's keep-alive
  ASSERT_GT(FramesOf(lyrics.Hwnd()).frames, 0u);
  harness.Sim().ClearFrames();
  const int64_t painted = lyrics.FramesPresented();
  harness.Advance(5000);
  EXPECT_EQ(FramesOf(lyrics.Hwnd()).frames, 0u);
  EXPECT_EQ(lyrics.FramesPresented(), painted);  // not even a frame built to find nothing new
}

// Every item of the two scenes, role by role, as the presenter compares them.
void ExpectSameScene(MainSkinWindow& kept, MainSkinWindow& whole, const std::string& step) {
  SceneFootprint a;
  SceneFootprint b;
  kept.Scene().TakeFootprint(&a);
  whole.Scene().TakeFootprint(&b);
  ASSERT_EQ(a.roles.size(), b.roles.size()) << step;
  for (size_t i = 0; i < a.roles.size(); ++i) {
    EXPECT_EQ(a.roles[i].key, b.roles[i].key) << step << ", role " << i;
    EXPECT_EQ(a.roles[i].first, b.roles[i].first) << step << ", role " << i;
    EXPECT_EQ(a.roles[i].count, b.roles[i].count) << step << ", role " << i;
  }
  ASSERT_EQ(a.marks.size(), b.marks.size()) << step;
  int differing = 0;
  for (size_t i = 0; i < a.marks.size(); ++i) differing += a.marks[i].hash != b.marks[i].hash;
  EXPECT_EQ(differing, 0) << step;
}

TEST_F(FrameDamageTest, AKeptFrameEqualsAWholeFrameAfterEveryChangeNobodyAnnounced) {
  host.tone = true;
  host.position = 10;
  host.device = u"Speakers";
  // Both windows read the same host: the one under test keeps its scene where it may, the other
  // is invalidated before every frame and so builds each one whole.
  MainSkinWindow kept(harness.Sim(), host);
  MainSkinWindow whole(harness.Sim(), host);
  for (MainSkinWindow* w : {&kept, &whole}) {
    w->SetPresentFn([](zwin::WindowHandle, WindowRenderScene&, bool) { return true; });
    ASSERT_TRUE(w->Create());
  }
  harness.Settle();
  int32_t width = 0;
  int32_t height = 0;
  ASSERT_TRUE(harness.Sim().GetClientSize(kept.Hwnd(), &width, &height));

  const auto frame = [&](const std::string& step) {
    harness.Clock().AdvanceMs(kTickMs);
    host.position += 0.033;
    ASSERT_TRUE(kept.PaintCssGpuFrame(width, height)) << step;
    harness.Sim().Invalidate(whole.Hwnd());
    ASSERT_TRUE(whole.PaintCssGpuFrame(width, height)) << step;
    ExpectSameScene(kept, whole, step);
  };
  struct Change {
    const char* name;
    std::function<void()> make;
    int64_t frames = 40;
  };
  const std::vector<Change> changes = {
      {"nothing but playback", [] {}},
      {"a new title", [&] { host.title = u"Second title, much longer than the first one was"; }},
      {"a new artist", [&] { host.artist = u"Second artist"; }},
      {"another device", [&] { host.device = u"Headphones"; }},
      {"shuffle", [&] { host.playMode = 2; }},
      {"a checked toggle", [&] { host.checked = true; }},
      {"paused", [&] { host.state = 2; }},
      {"playing again", [&] { host.state = 1; }},
      {"a jump to another minute", [&] { host.position = 125; }},
      // Past the marquee's rest: the line starts to scroll.
      {"a title too long for its line", [&] { host.title = kLongTitle; },
       static_cast<int64_t>(kMarqueeRestMs) / kTickMs + 60},
  };
  for (const Change& change : changes) {
    change.make();
    for (int64_t i = 0; i < change.frames; ++i)
      frame(std::string(change.name) + ", frame " + std::to_string(i));
  }
  // Most frames came from the kept scene: whole ones only after a change and once a second.
  EXPECT_GT(kept.KeptFrames(), static_cast<int64_t>(changes.size()) * 30);
  EXPECT_EQ(whole.KeptFrames(), 0);
}

TEST_F(FrameDamageTest, AnInvalidationOrAnExposeBuildsTheNextFrameWhole) {
  host.tone = true;
  host.position = 10;
  MainSkinWindow window(harness.Sim(), host);
  window.SetPresentFn([](zwin::WindowHandle, WindowRenderScene&, bool) { return true; });
  ASSERT_TRUE(window.Create());
  harness.Settle();
  int32_t width = 0;
  int32_t height = 0;
  ASSERT_TRUE(harness.Sim().GetClientSize(window.Hwnd(), &width, &height));
  ASSERT_TRUE(window.PaintCssGpuFrame(width, height));
  const auto keptAfter = [&](const std::function<void()>& before) {
    before();
    harness.Clock().AdvanceMs(kTickMs);
    const int64_t was = window.KeptFrames();
    EXPECT_TRUE(window.PaintCssGpuFrame(width, height));
    return window.KeptFrames() > was;
  };
  EXPECT_TRUE(keptAfter([] {}));
  EXPECT_TRUE(keptAfter([&] { harness.Sim().RequestFrame(window.Hwnd()); }));
  EXPECT_FALSE(keptAfter([&] { harness.Sim().Invalidate(window.Hwnd()); }));
  EXPECT_TRUE(keptAfter([] {}));
  // A second after the last whole frame the next one is whole again.
  EXPECT_FALSE(keptAfter([&] { harness.Clock().AdvanceMs(1000); }));
  EXPECT_TRUE(keptAfter([] {}));
  const int64_t was = window.KeptFrames();
  window.OnPaint(window.Hwnd(), zwin::PaintCause::Exposed);
  EXPECT_EQ(window.KeptFrames(), was);
  EXPECT_TRUE(keptAfter([] {}));
}

}  // namespace
