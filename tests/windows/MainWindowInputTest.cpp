// The main window's controls on the headless window system: hit codes, slider geometry, the
// press precedence and release dispatch, the seek hold, drops and the hover tips. Time moves
// only on the virtual clock.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "foundation/AppDataDir.h"
#include "foundation/AppMessages.h"
#include "foundation/Localization.h"
#include "foundation/RuntimeLog.h"
#include "lib/text/Utf.h"
#include "platform/window/Menu.h"
#include "render/LyricsSnapshot.h"
#include "skin/DesignShortEdge.h"
#include "skin/SkinSet.h"
#include "support/SimWindowHarness.h"
#include "support/TempDir.h"
#include "windows/MainSkinWindow.h"
#include "windows/MainWindowHost.h"
#include "windows/MainWindowVisualState.h"
#include "windows/TipWindow.h"

namespace {

class InputHost final : public MainWindowHost {
 public:
  SkinSet* Skin() override { return &skin; }
  MainWindowPlayback Playback() override { return playback; }
  bool Seek(double seconds) override {
    seeks.push_back(seconds);
    return true;
  }
  void SetVolume(float v) override { volumes.push_back(v); }
  bool DispatchAction(const ActionContext& c) override {
    if (c.action.starts_with("no.")) return false;
    dispatched.push_back(c.roleId + " " + c.action);
    return true;
  }
  void HandleMainWindowDrop(const std::vector<std::u16string>& paths) override {
    drops.push_back(paths);
  }
  void FillTextFacts(MainWindowTextFacts& facts) override {
    facts.hasCurrentLyricsLine = lyricLine;
    facts.nowPlayingTitle = u"A title";
  }
  void AdjustLyricsOffset(double delta) override { offsets.push_back(delta); }
  const LyricsSnapshotSource* LyricsSource() override { return &lyrics; }
  bool PlayerHoldsSeek() override { return holdsSeek; }
  int64_t SeekHoldMs() override { return holdMs; }

  SkinSet skin;
  MainWindowPlayback playback;
  std::vector<double> seeks;
  std::vector<float> volumes;
  std::vector<std::string> dispatched;
  std::vector<std::vector<std::u16string>> drops;
  bool lyricLine = false;
  std::vector<double> offsets;
  LyricsSnapshotHolder lyrics;
  bool holdsSeek = false;
  int64_t holdMs = 800;
};

class MainWindowInputTest : public ::testing::Test {
 protected:
  MainWindowInputTest() : scope(harness.Sim()) { SetReferenceShortEdge(1080); }
  ~MainWindowInputTest() override {
    window.reset();
    SetReferenceShortEdge(kDefaultDesignShortEdge);
  }

  SkinRoleVisual& Add(const std::string& id, SkinVisualKind kind, int32_t x, int32_t y, int32_t w,
                      int32_t h, const std::string& action = "") {
    SkinRoleVisual v;
    v.id = id;
    v.kind = kind;
    v.x = x;
    v.y = y;
    v.width = w;
    v.height = h;
    v.action = action;
    if (id != "main.window") v.parent = "main.window";
    v.paintOrder = static_cast<int32_t>(host.skin.package.visuals.size());
    host.skin.package.visualsOfRoleCache.clear();
    return host.skin.package.visuals.insert_or_assign(id, std::move(v)).first->second;
  }
  // A stylesheet skin with one control of each family (design 400 x 120, UI scale 1).
  void ControlsSkin() {
    host.skin.package.loaded = true;
    host.skin.runtime.package = &host.skin.package;
    Add("main.window", SkinVisualKind::Window, 0, 0, 400, 120);
    Add("main.btn", SkinVisualKind::Button, 10, 10, 20, 20, "transport.next");
    Add("main.tog", SkinVisualKind::Toggle, 40, 10, 20, 20, "window.toggle_eq");
    Add("main.shuffle", SkinVisualKind::Part, 70, 10, 20, 20);
    Add("main.play_mode", SkinVisualKind::PlayMode, 100, 10, 20, 20);
    Add("main.seek_back", SkinVisualKind::SeekStep, 130, 10, 20, 20);
    Add("main.bogus", SkinVisualKind::Button, 160, 10, 20, 20, "no.such.action");
    Add("main.seek", SkinVisualKind::HSlider, 10, 60, 200, 10);
    Add("main.volume", SkinVisualKind::HSlider, 260, 60, 100, 10);
    Add("main.vis", SkinVisualKind::Part, 10, 85, 60, 30);
    Add("main.cover", SkinVisualKind::Part, 80, 85, 30, 30);
    Add("main.title", SkinVisualKind::Label, 150, 85, 100, 20);
  }
  MainSkinWindow& Open() {
    window = std::make_unique<MainSkinWindow>(harness.Sim(), host);
    window->SetPresentFn([](zwin::WindowHandle, WindowRenderScene&, bool) { return true; });
    EXPECT_TRUE(window->Create());
    harness.Settle();
    return *window;
  }
  zwin::Point Screen(int32_t x, int32_t y) {
    zwin::ScreenRect r;
    harness.Sim().GetRect(window->Hwnd(), &r);
    return {r.left + x, r.top + y};
  }
  void Down(int32_t x, int32_t y) {
    harness.Sim().InjectButton(Screen(x, y), zwin::MouseButton::Left, true);
    harness.Settle();
  }
  void Up(int32_t x, int32_t y) {
    harness.Sim().InjectButton(Screen(x, y), zwin::MouseButton::Left, false);
    harness.Settle();
  }
  void MoveTo(int32_t x, int32_t y) {
    harness.Sim().InjectMove(Screen(x, y));
    harness.Settle();
  }
  void Playing(double position, double duration) {
    host.playback.open = true;
    host.playback.state = 1;
    host.playback.position = position;
    host.playback.duration = duration;
  }

  ztest::SimWindowHarness harness;
  zwin::ScopedWindowSystem scope;
  InputHost host;
  std::unique_ptr<MainSkinWindow> window;
};

TEST(MainWindowVisualState, FixedCodesOfVisualIds) {
  const std::map<std::string, int32_t> kCases = {
      {"main.close", 7},      {"main.min", 8},      {"main.max", 9},
      {"main.menu", 10},      {"main.shuffle", 15}, {"main.repeat", 16},
      {"main.play_mode", 17}, {"main.vis", 0},      {"main.play", 0},
  };
  for (const auto& [id, code] : kCases) EXPECT_EQ(HitCodeOfVisualId(id), code) << id;
}

TEST(MainWindowVisualState, SliderGeometry) {
  const RenderRect knobRect{0, 0, 100, 100};
  SkinRoleVisual knob;
  knob.kind = SkinVisualKind::HSlider;
  knob.rotarySlider = true;
  EXPECT_FLOAT_EQ(SliderValueAt(knobRect, 50, 50, 0, 0, &knob), 0.5f);   // the centre
  EXPECT_FLOAT_EQ(SliderValueAt(knobRect, 50, 0, 0, 0, &knob), 0.5f);    // the top
  EXPECT_FLOAT_EQ(SliderValueAt(knobRect, 51, 100, 0, 0, &knob), 1.0f);  // clamped at 135
  EXPECT_FLOAT_EQ(SliderValueAt(knobRect, 49, 100, 0, 0, &knob), 0.0f);  // clamped at -135
  float angle = 0;
  EXPECT_FALSE(KnobAngleAt(knobRect, 52, 52, &angle));  // inside the dead radius
  EXPECT_FLOAT_EQ(KnobAngleDelta(170, -170), 20);       // across the bottom gap, no jump

  // A thumb offset of 60 % acts as 49 %.
  SkinRoleVisual sixty;
  sixty.thumbOffsetStart = sixty.thumbOffsetEnd = 60;
  SkinRoleVisual fortyNine;
  fortyNine.thumbOffsetStart = fortyNine.thumbOffsetEnd = 49;
  const RenderRect bar{0, 0, 200, 10};
  EXPECT_EQ(LinearSliderTrack(bar, &sixty).left, LinearSliderTrack(bar, &fortyNine).left);
  EXPECT_EQ(LinearSliderTrack(bar, &sixty).length, LinearSliderTrack(bar, &fortyNine).length);
  // Linear values and grabs.
  struct Case {
    int32_t x, grab, thumb;
    float value;
  };
  const Case kLinear[] = {{0, 0, 0, 0.0f},
                          {100, 0, 0, 0.5f},
                          {250, 0, 0, 1.0f},
                          {100, 7, 14, 0.5f},
                          {-20, 7, 14, 0.0f}};
  for (const Case& c : kLinear)
    EXPECT_FLOAT_EQ(SliderValueAt(bar, c.x, 5, c.grab, c.thumb, nullptr), c.value) << c.x;
  EXPECT_EQ(SliderGrabOffset(0.5f, bar, 95, 14, nullptr), 2);   // on the thumb [93, 107)
  EXPECT_EQ(SliderGrabOffset(0.5f, bar, 150, 14, nullptr), 7);  // off it: the middle
}

TEST_F(MainWindowInputTest, HitCodesOfAStylesheetSkin) {
  ControlsSkin();
  MainSkinWindow& w = Open();
  struct Case {
    int32_t x, y, code;
  };
  const Case kCases[] = {
      {20, 20, kHitButtonVisual},    {50, 20, kHitToggleVisual}, {80, 20, kHitShuffle},
      {110, 20, kHitPlayModeVisual}, {140, 20, kHitStepVisual},  {110, 65, kHitSeekBar},
      {310, 65, kHitVolumeBar},      {30, 100, kHitVisualizer},  {95, 100, kHitCover},
      {200, 95, kHitTitle},          {380, 110, kHitNone},
  };
  for (const Case& c : kCases) EXPECT_EQ(w.HitTest(c.x, c.y), c.code) << c.x << "," << c.y;
  // Nothing hovered or pressed: no visual reports either.
  const GpuRoleState vis = w.RoleStateOf(*host.skin.package.FindVisual("main.vis"));
  EXPECT_FALSE(vis.hover);
  EXPECT_FALSE(vis.pressed);
}

TEST_F(MainWindowInputTest, HitCodesOfAnImageSkin) {
  MainSkinWindow& w = Open();  // no stylesheet: the built-in fixed rectangles
  struct Case {
    int32_t x, y, code;
  };
  const Case kCases[] = {
      {536, 12, kHitClose}, {516, 12, kHitMinimize},  {496, 12, kHitMenu},
      {30, 160, kHitPrev},  {70, 160, kHitPlayPause}, {150, 160, kHitStop},
      {200, 160, kHitNext}, {200, 118, kHitSeekBar},  {300, 163, kHitVolumeBar},
      {100, 10, kHitTitle}, {20, 60, kHitNone},
  };
  for (const Case& c : kCases) EXPECT_EQ(w.HitTest(c.x, c.y), c.code) << c.x << "," << c.y;
}

TEST_F(MainWindowInputTest, AControlActsOnlyWhenReleasedOverItself) {
  ControlsSkin();
  Open();
  Down(20, 20);
  MoveTo(300, 100);
  Up(300, 100);
  EXPECT_TRUE(host.dispatched.empty());
  Down(20, 20);
  MoveTo(300, 100);
  MoveTo(21, 21);
  Up(21, 21);
  EXPECT_EQ(host.dispatched, std::vector<std::string>{"main.btn transport.next"});
}

TEST_F(MainWindowInputTest, SeekPressesAndDrags) {
  ControlsSkin();
  Playing(0, 100);
  MainSkinWindow& w = Open();
  // The thumb sits at 0: [3, 17). A press on it without a 2 px move seeks nothing.
  Down(10, 65);
  MoveTo(11, 65);
  Up(11, 65);
  EXPECT_TRUE(host.seeks.empty());
  EXPECT_FALSE(w.SeekPending());
  // A press on the track away from the thumb seeks at once, and the release does not again.
  Down(110, 65);
  Up(110, 65);
  ASSERT_EQ(host.seeks.size(), 1u);
  EXPECT_DOUBLE_EQ(host.seeks[0], 50);
  // Dragging the thumb previews and seeks once, at the release.
  host.seeks.clear();
  Down(10, 65);
  MoveTo(40, 65);
  MoveTo(60, 65);
  EXPECT_TRUE(host.seeks.empty());
  EXPECT_FLOAT_EQ(w.SeekDisplayFraction(), 0.25f);
  Up(60, 65);
  ASSERT_EQ(host.seeks.size(), 1u);
  EXPECT_DOUBLE_EQ(host.seeks[0], 25);
  // Without an open track a press changes nothing.
  host.seeks.clear();
  host.playback = {};
  Down(110, 65);
  Up(110, 65);
  EXPECT_TRUE(host.seeks.empty());
}

TEST_F(MainWindowInputTest, TheSeekHoldLastsUntilCaughtUpOrTimedOut) {
  ControlsSkin();
  Playing(0, 100);
  MainSkinWindow& w = Open();
  Down(110, 65);
  Up(110, 65);
  ASSERT_TRUE(w.SeekPending());
  harness.Sim().Advance(700);
  EXPECT_TRUE(w.SeekPending());
  EXPECT_FLOAT_EQ(w.SeekDisplayFraction(), 0.5f);
  harness.Sim().Advance(150);
  EXPECT_FALSE(w.SeekPending());
  // Caught up: within 0.35 s of the target.
  Down(110, 65);
  Up(110, 65);
  ASSERT_TRUE(w.SeekPending());
  host.playback.position = 49.8;
  harness.Sim().Advance(40);
  EXPECT_FALSE(w.SeekPending());
  // A longer hold (a seek cross-fade), and a Player still holding the seek itself.
  host.playback.position = 0;
  host.holdMs = 1000;
  Down(110, 65);
  Up(110, 65);
  harness.Sim().Advance(900);
  EXPECT_TRUE(w.SeekPending());
  host.holdsSeek = true;
  harness.Sim().Advance(300);
  EXPECT_TRUE(w.SeekPending());
  host.holdsSeek = false;
  harness.Sim().Advance(40);
  EXPECT_FALSE(w.SeekPending());
}

TEST_F(MainWindowInputTest, VolumeAppliesOnEveryMovePastTheThreshold) {
  ControlsSkin();
  Open();
  // The volume starts at 1: the thumb is [353, 367).
  Down(360, 65);
  MoveTo(361, 65);
  EXPECT_TRUE(host.volumes.empty());
  MoveTo(330, 65);
  MoveTo(320, 65);
  Up(320, 65);
  ASSERT_EQ(host.volumes.size(), 2u);
  EXPECT_FLOAT_EQ(host.volumes[0], 0.7f);
  EXPECT_FLOAT_EQ(host.volumes[1], 0.6f);
  EXPECT_FLOAT_EQ(window->VolumeValue(), 0.6f);
}

// A press in the right edge's band, dragged 30 px to the right: with a move before the release,
// or a release that comes alone at the far point (moves a busy machine never delivered).
struct EdgeDrag {
  zwin::ScreenRect before, after;
};

class EdgeBandTest : public MainWindowInputTest, public ::testing::WithParamInterface<bool> {};

TEST_P(EdgeBandTest, TheEdgeBandResizesOnlyAResizableWindow) {
  const bool resizable = GetParam();
  ControlsSkin();
  host.skin.package.visuals["main.window"].resizable = resizable ? 2 : 1;
  MainSkinWindow& w = Open();
  for (const bool moveFirst : {true, false}) {
    SCOPED_TRACE(moveFirst ? "move, release" : "release only");
    EdgeDrag d;
    harness.Sim().GetRect(w.Hwnd(), &d.before);
    const int32_t x = w.ClientWidth() - 3;      // inside the 6 px band
    const zwin::Point to = Screen(x + 30, 40);  // where the pointer goes, fixed before the drag
    Down(x, 40);
    if (moveFirst) {
      harness.Sim().InjectMove(to);
      harness.Settle();
    }
    harness.Sim().InjectButton(to, zwin::MouseButton::Left, false);
    harness.Settle();
    harness.Sim().GetRect(w.Hwnd(), &d.after);
    if (resizable) {
      EXPECT_EQ(d.after.right - d.after.left, d.before.right - d.before.left + 30);
      EXPECT_EQ(d.after.left, d.before.left);
    } else {
      EXPECT_EQ(d.after.right - d.after.left, d.before.right - d.before.left);  // it moved instead
      EXPECT_EQ(d.after.left, d.before.left + 30);
    }
    harness.Sim().SetRect(w.Hwnd(), d.before);
    harness.Settle();
  }
}

INSTANTIATE_TEST_SUITE_P(ResizableOrFixed, EdgeBandTest, ::testing::Bool());

TEST_F(MainWindowInputTest, ADropGoesToTheListWhereItLiesElseToTheApplication) {
  ControlsSkin();
  MainSkinWindow& w = Open();
  std::vector<zwin::Point> listDrops;
  w.SetListDropHandler([&](const zwin::DropEvent& e) {
    if (e.client.x >= 100) return false;
    listDrops.push_back(e.client);
    return true;
  });
  harness.Sim().InjectDrop(Screen(50, 50), {u"/a.flac"});
  harness.Settle();
  harness.Sim().InjectDrop(Screen(300, 50), {u"/b.flac"});
  harness.Settle();
  ASSERT_EQ(listDrops.size(), 1u);
  ASSERT_EQ(host.drops.size(), 1u);
  EXPECT_EQ(host.drops[0], std::vector<std::u16string>{u"/b.flac"});
}

// A skin's action nothing serves is noted once, for the skin's maker, in the run log; the user's
// terminal is told nothing.
TEST_F(MainWindowInputTest, AnUnboundActionIsReportedOncePerName) {
  ztest::TempDir base;
  ztest::ScopedEnv data("LOCALAPPDATA", base.Str().c_str());
  ResetAppDataStateForTesting();
  RuntimeLog& log = RuntimeLog::Instance();
  log.Stop();
  ASSERT_TRUE(log.Start());
  ControlsSkin();
  Open();
  testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i) {
    Down(170, 20);
    Up(170, 20);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  log.Stop();
  const std::string err = ztest::ReadFile(WideToUtf8(log.LogPath()));
  const size_t first = err.find("no.such.action");
  ASSERT_NE(first, std::string::npos) << err;
  EXPECT_EQ(err.find("no.such.action", first + 1), std::string::npos) << err;
  EXPECT_NE(err.find("unbound"), std::string::npos) << err;
}

TEST_F(MainWindowInputTest, ThePlayModeTipShowsAfterTwoSecondsOfRest) {
  ControlsSkin();
  MainSkinWindow& w = Open();
  MoveTo(110, 20);
  harness.Sim().Advance(1900);
  EXPECT_FALSE(w.Tip().Visible());
  harness.Sim().Advance(100);
  ASSERT_TRUE(w.Tip().Visible());
  EXPECT_EQ(w.Tip().Text(), std::u16string(Localize("menu.mode_seq")));
  const zwin::Point cursor = Screen(110, 20);
  EXPECT_EQ(w.Tip().Rect().left, cursor.x + kTipCursorDx);
  EXPECT_EQ(w.Tip().Rect().top, cursor.y + kTipCursorDy);
  // 5 px keeps it up and moves it along; 7 px hides it and waits 2 s again.
  MoveTo(115, 20);
  EXPECT_TRUE(w.Tip().Visible());
  EXPECT_EQ(w.Tip().Rect().left, cursor.x + 5 + kTipCursorDx);
  MoveTo(117, 20);
  EXPECT_FALSE(w.Tip().Visible());
  harness.Sim().Advance(1900);
  EXPECT_FALSE(w.Tip().Visible());
  harness.Sim().Advance(100);
  EXPECT_TRUE(w.Tip().Visible());
  // Leaving the visual hides it.
  MoveTo(380, 110);
  EXPECT_FALSE(w.Tip().Visible());
}

TEST_F(MainWindowInputTest, TheLyricsTimingButtonsTipAndAct) {
  ControlsSkin();
  Add("main.track", SkinVisualKind::Label, 200, 30, 180, 20);
  host.lyricLine = true;
  MainSkinWindow& w = Open();
  harness.Sim().RedrawNow(w.Hwnd());  // the frame lays out the timing buttons
  const LyricsNudgeLayout nudge =
      ComputeNudgeButtons(w.MapRoleRect(*host.skin.package.FindVisual("main.track")), 0, 0, true);
  ASSERT_TRUE(nudge.visible);
  const auto centre = [](const RenderRect& r) {
    return std::pair{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  };
  const auto [x0, y0] = centre(nudge.first);
  const auto [x1, y1] = centre(nudge.second);
  MoveTo(x0, y0);
  harness.Sim().Advance(390);
  EXPECT_FALSE(w.Tip().Visible());
  harness.Sim().Advance(10);
  ASSERT_TRUE(w.Tip().Visible());
  EXPECT_EQ(w.Tip().Text(), std::u16string(Localize("menu.lyrics_later")));
  // Straight to the second button: armed again, with its own text.
  MoveTo(x1, y1);
  EXPECT_FALSE(w.Tip().Visible());
  harness.Sim().Advance(400);
  ASSERT_TRUE(w.Tip().Visible());
  EXPECT_EQ(w.Tip().Text(), std::u16string(Localize("menu.lyrics_earlier")));
  // A press hides it; a release over the pressed button moves the lyrics.
  Down(x1, y1);
  EXPECT_FALSE(w.Tip().Visible());
  Up(x1, y1);
  Down(x0, y0);
  MoveTo(x1, y1);
  Up(x1, y1);  // released off the pressed one: nothing
  EXPECT_EQ(host.offsets, std::vector<double>{-0.5});
}

// Shows nothing; records where and what it was asked to show and answers a fixed command.
class RecordingPresenter final : public zwin::MenuPresenter {
 public:
  uint32_t TrackPopup(zwin::WindowHandle, const zwin::Menu& menu, zwin::Point screen) override {
    shown.push_back(screen);
    items = menu.items.size();
    return answer;
  }
  std::vector<zwin::Point> shown;
  size_t items = 0;
  uint32_t answer = 0;
};

TEST_F(MainWindowInputTest, ARightClickOpensTheMainMenuWhereItHappened) {
  ControlsSkin();
  MainSkinWindow& w = Open();
  RecordingPresenter presenter;
  w.SetMenuPresenter(&presenter);
  const zwin::Point at = Screen(300, 100);
  harness.Sim().InjectClick(at, zwin::MouseButton::Right);
  harness.Settle();
  ASSERT_EQ(presenter.shown.size(), 1u);
  EXPECT_EQ(presenter.shown[0], at);
  EXPECT_GT(presenter.items, 0u);
  // The command chosen runs as the window's command: exit closes the window.
  presenter.answer = kCmdExit;
  harness.Sim().InjectClick(at, zwin::MouseButton::Right);
  harness.Settle();
  EXPECT_FALSE(harness.Sim().IsWindow(w.Hwnd()));
}

TEST_F(MainWindowInputTest, DraggingTheLyricsSeeksToTheLineDraggedTo) {
  ControlsSkin();
  host.skin.package.lyricsLayout = 1;  // the lyrics view inside the main window
  Add("main.lyrics", SkinVisualKind::Part, 260, 5, 130, 40).lineHeight = 10;
  Playing(0, 100);
  MainSkinWindow& w = Open();
  ASSERT_EQ(w.HitTest(320, 25), kHitLyrics);
  // Without timed lyrics the press moves the window instead, and nothing is sought.
  Down(320, 25);
  Up(320, 25);
  EXPECT_TRUE(host.seeks.empty());
  auto timed = std::make_shared<LyricsSnapshot>();
  timed->state = LyricsSnapshot::kReady;
  timed->synced = true;
  for (int i = 0; i < 5; ++i) timed->lines.push_back({10.0 * i, u"line", {}});
  host.lyrics.Set(timed);
  // Two lines up (20 px at 10 px a line): the third line's time.
  const zwin::Point press = Screen(320, 25);
  harness.Sim().InjectButton(press, zwin::MouseButton::Left, true);
  harness.Settle();
  harness.Sim().InjectMove({press.x, press.y - 20});
  harness.Settle();
  EXPECT_TRUE(host.seeks.empty());
  harness.Sim().InjectButton({press.x, press.y - 20}, zwin::MouseButton::Left, false);
  harness.Settle();
  EXPECT_EQ(host.seeks, std::vector<double>{20});
}

TEST_F(MainWindowInputTest, TheTipStaysAboveAPanelAtTheBottom) {
  // One monitor whose work area ends 40 px above its bottom edge.
  harness.Sim().PlugMonitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}});
  ControlsSkin();
  MainSkinWindow& w = Open();
  // The play-mode visual's row (design y 10..30) sits just above the panel.
  zwin::ScreenRect r;
  harness.Sim().GetRect(w.Hwnd(), &r);
  harness.Sim().SetRect(w.Hwnd(),
                        {1000, 1015, 1000 + (r.right - r.left), 1015 + (r.bottom - r.top)});
  harness.Settle();
  MoveTo(110, 20);
  harness.Sim().Advance(2000);
  ASSERT_TRUE(w.Tip().Visible());
  const zwin::Point cursor = Screen(110, 20);
  EXPECT_LE(w.Tip().Rect().bottom, 1040);
  EXPECT_LT(w.Tip().Rect().bottom, cursor.y);  // opened above the cursor
}

TEST(TipPlacement, FlipsAtTheWorkAreaEdges) {
  // A 1920 x 1080 monitor with a 40 px panel at the bottom: the work area ends at 1040.
  const zwin::ScreenRect work{0, 0, 1920, 1040};
  struct Case {
    zwin::Point cursor;
    int32_t left, top;
  };
  // The tip is 100 + 14 wide and 16 + 10 tall.
  const Case kCases[] = {
      {{500, 500}, 514, 518},               // below and right of the cursor
      {{1850, 500}, 1920 - 114 - 14, 518},  // near the right edge: left of it
      {{500, 1010}, 514, 1010 - 26 - 8},    // above the panel, not under it
      {{1850, 1010}, 1792, 976},            // both
  };
  for (const Case& c : kCases) {
    const zwin::ScreenRect r = PlaceTip(c.cursor, 100, 16, work);
    EXPECT_EQ(r.left, c.left) << c.cursor.x << "," << c.cursor.y;
    EXPECT_EQ(r.top, c.top) << c.cursor.x << "," << c.cursor.y;
    EXPECT_LE(r.bottom, work.bottom);
    EXPECT_EQ(r.right - r.left, 114);
  }
}

}  // namespace
