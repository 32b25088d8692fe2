// Frames of the main window in which only playback moves come from the scene of the last whole
// frame, with the visuals that follow playback painted again. Each such frame must equal a frame
// built whole from the same state, whatever changed without the window being told.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "lib/text/Utf.h"
#include "render/SceneFootprint.h"
#include "skin/DesignShortEdge.h"
#include "skin/SkinSet.h"
#include "support/ConsoleRun.h"
#include "support/SimWindowHarness.h"
#include "windows/MainSkinWindow.h"
#include "windows/MainWindowHost.h"

namespace {

constexpr double kSampleRate = 44100;

// A playing track whose every fact the test sets; the spectrum follows the clock.
class PlayingHost final : public MainWindowHost {
 public:
  explicit PlayingHost(zsys::Clock& clock) : clock_(clock) {}
  SkinSet* Skin() override { return &skin; }
  MainWindowPlayback Playback() override {
    MainWindowPlayback pb;
    pb.state = state;
    pb.open = true;
    pb.duration = 240;
    pb.position = position;
    return pb;
  }
  int32_t ReadVisSamples(float* dst, int32_t count, double* rate) override {
    const double t = static_cast<double>(clock_.NowMs()) / 1000.0;
    const double level = 0.5 + 0.4 * std::sin(t * 3.0);
    for (int32_t i = 0; i < count; ++i)
      dst[i] = static_cast<float>(level * std::sin(2.0 * M_PI * 1000.0 * i / kSampleRate));
    *rate = kSampleRate;
    return count;
  }
  void FillTextFacts(MainWindowTextFacts& facts) override {
    facts.nowPlayingTitle = title;
    facts.title = title;
    facts.artist = artist;
    facts.deviceName = device;
  }
  int32_t PlayMode() const override { return playMode; }
  bool IsActionChecked(const std::string&) override { return checked; }

  SkinSet skin;
  int32_t state = 1;
  double position = 10;
  std::u16string title = u"First title";
  std::u16string artist = u"First artist";
  std::u16string device = u"Speakers";
  int32_t playMode = 0;
  bool checked = false;

 private:
  zsys::Clock& clock_;
};

class MainWindowKeptFrameTest : public ::testing::Test {
 protected:
  MainWindowKeptFrameTest() : scope(harness.Sim()), host(harness.Clock()) {
    SetReferenceShortEdge(1080);
  }
  ~MainWindowKeptFrameTest() override { SetReferenceShortEdge(kDefaultDesignShortEdge); }

  ztest::SimWindowHarness harness;
  zwin::ScopedWindowSystem scope;
  PlayingHost host;
};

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

TEST_F(MainWindowKeptFrameTest, AKeptFrameEqualsAWholeFrameAfterEveryChangeNobodyAnnounced) {
  const std::string skinPath = ztest::ConsoleProgram("skins/kelvaro-ink-jade").string();
  ASSERT_TRUE(host.skin.Load(Utf8ToWide(skinPath))) << skinPath;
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
    harness.Clock().AdvanceMs(33);
    host.position += 0.033;
    ASSERT_TRUE(kept.PaintCssGpuFrame(width, height)) << step;
    harness.Sim().Invalidate(whole.Hwnd());
    ASSERT_TRUE(whole.PaintCssGpuFrame(width, height)) << step;
    ExpectSameScene(kept, whole, step);
  };
  struct Change {
    const char* name;
    std::function<void()> make;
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
  };
  for (const Change& change : changes) {
    change.make();
    for (int i = 0; i < 40; ++i) frame(std::string(change.name) + ", frame " + std::to_string(i));
  }
  // Most frames came from the kept scene: whole ones only after a change and once a second.
  EXPECT_GT(kept.KeptFrames(), static_cast<int64_t>(changes.size()) * 30);
  EXPECT_EQ(whole.KeptFrames(), 0);
}

TEST_F(MainWindowKeptFrameTest, AnInvalidationOrAnExposeBuildsTheNextFrameWhole) {
  ASSERT_TRUE(host.skin.Load(Utf8ToWide(ztest::ConsoleProgram("skins/kelvaro-ink-jade").string())));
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
    harness.Clock().AdvanceMs(33);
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
