// The satellite windows on the headless window system: creation beside the main window, which
// skins get them, showing, the equalizer's band drags and presets menu, the pacing of idle
// windows, the group moving with the main window and the lyrics' timing buttons. Time moves only
// on the virtual clock.

#include "windows/SatelliteWindows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/EqPresets.h"
#include "engine/Equalizer.h"
#include "foundation/AppMessages.h"
#include "platform/window/VirtualKeys.h"
#include "platform/window/sim/SimMenuPresenter.h"
#include "render/LyricsSnapshot.h"
#include "skin/DesignShortEdge.h"
#include "skin/SkinSet.h"
#include "support/SimWindowHarness.h"
#include "windows/EqWindow.h"
#include "windows/FramePacer.h"
#include "windows/LyricsWindow.h"
#include "windows/PlaylistWindow.h"
#include "windows/SatelliteHost.h"

namespace satellite_windows_test {

namespace {

class FakeHost final : public SatelliteHost {
 public:
  SkinSet* Skin() override { return &skin; }
  MainWindowPlayback Playback() override { return playback; }
  bool DispatchAction(const ActionContext& c) override {
    dispatched.push_back(c.action);
    return false;  // the windows fall back to the equalizer themselves
  }
  Equalizer* Eq() override { return &eq; }
  const LyricsSnapshotSource* Lyrics() override { return &lyrics; }
  void AdjustLyricsOffset(double seconds) override { offsets.push_back(seconds); }
  void SaveSession() override { ++saves; }
  bool StartingUp() override { return startingUp; }

  SkinSet skin;
  Equalizer eq;
  LyricsSnapshotHolder lyrics;
  MainWindowPlayback playback;
  std::vector<std::string> dispatched;
  std::vector<double> offsets;
  int saves = 0;
  bool startingUp = false;
};

class MainHandler final : public zwin::WindowHandler {};

class SatelliteWindowsTest : public ::testing::Test {
 protected:
  // The simulator's 1080-pixel monitor as the skin's reference: UI scale 1.
  SatelliteWindowsTest() : clockScope(harness.Clock()), scope(harness.Sim()) {
    SetReferenceShortEdge(1080);
    harness.Sim().RegisterClass({"mainTest", false});
  }
  ~SatelliteWindowsTest() override {
    windows.reset();
    if (main && harness.Sim().IsWindow(main)) harness.Sim().Destroy(main);
    SetReferenceShortEdge(kDefaultDesignShortEdge);
  }

  SkinRoleVisual& Add(const std::string& id, SkinVisualKind kind, int32_t x, int32_t y, int32_t w,
                      int32_t h, const std::string& parent) {
    SkinPackage& p = host.skin.package;
    p.loaded = true;
    host.skin.runtime.package = &p;
    SkinRoleVisual v;
    v.id = id;
    v.kind = kind;
    v.x = x;
    v.y = y;
    v.width = w;
    v.height = h;
    v.parent = parent;
    v.paintOrder = static_cast<int32_t>(p.visuals.size());
    p.visualsOfRoleCache.clear();
    return p.visuals.insert_or_assign(id, std::move(v)).first->second;
  }
  // A stylesheet skin with the three windows (sizes 0: no window visual).
  void Skin(int32_t eqW = 400, int32_t eqH = 200) {
    Add("main.window", SkinVisualKind::Window, 0, 0, 700, 180, "");
    Add("playlist.window", SkinVisualKind::Window, 0, 0, 550, 220, "");
    Add("playlist.list", SkinVisualKind::List, 10, 30, 500, 150, "playlist.window");
    if (eqW > 0) Add("eq.window", SkinVisualKind::Window, 0, 0, eqW, eqH, "");
    Add("eq.title", SkinVisualKind::Label, 10, 5, 100, 20, "eq.window");
    Add("lyrics.window", SkinVisualKind::Window, 0, 0, 300, 400, "");
    Add("lyrics.body", SkinVisualKind::Label, 0, 40, 300, 360, "lyrics.window");
  }
  // Eleven bands over x 0..440, travel y 40..140 (the slot's full height).
  SkinRoleVisual& Bands() {
    SkinRoleVisual& b = Add("eq.bands", SkinVisualKind::VSliderBank, 0, 40, 440, 100, "eq.window");
    b.bandCount = 11;
    return b;
  }
  void OpenMain(const zwin::ScreenRect& rect = {400, 300, 1100, 480}) {
    zwin::WindowParams params;
    params.className = "mainTest";
    params.rect = rect;
    main = harness.Sim().Create(params, mainHandler);
    harness.Sim().Show(main, zwin::ShowCommand::Show);
    windows = std::make_unique<SatelliteWindows>(harness.Sim(), host);
    windows->SetMainWindow(main);
    windows->SetPresentFn([this](zwin::WindowHandle w, WindowRenderScene&, bool) {
      ++presents[w];
      return true;
    });
    harness.Settle();
  }
  zwin::ScreenRect RectOf(zwin::WindowHandle w) {
    zwin::ScreenRect r;
    harness.Sim().GetRect(w, &r);
    return r;
  }
  // A press, moves and release at client points of a window.
  void Drag(zwin::WindowHandle w, std::vector<zwin::Point> points, uint32_t mods = 0) {
    const zwin::ScreenRect r = RectOf(w);
    const auto screen = [&](zwin::Point p) { return zwin::Point{r.left + p.x, r.top + p.y}; };
    harness.Move(screen(points.front()));
    harness.Button(screen(points.front()), zwin::MouseButton::Left, true, mods);
    harness.Settle();
    for (size_t i = 1; i < points.size(); ++i) {
      harness.Move(screen(points[i]));
      harness.Settle();
    }
    harness.Button(screen(points.back()), zwin::MouseButton::Left, false, mods);
    harness.Settle();
  }

  ztest::SimWindowHarness harness;
  zsys::ScopedClock clockScope;
  zwin::ScopedWindowSystem scope;
  FakeHost host;
  std::shared_ptr<MainHandler> mainHandler = std::make_shared<MainHandler>();
  zwin::WindowHandle main = 0;
  std::unique_ptr<SatelliteWindows> windows;
  std::map<zwin::WindowHandle, int> presents;
};

TEST_F(SatelliteWindowsTest, EachWindowIsMadeBesideTheMainWindow) {
  Skin();
  OpenMain({400, 300, 1100, 480});  // a 700-pixel owner
  struct Case {
    int index;
    zwin::ScreenRect want;
    bool userResized;
  };
  const Case cases[] = {
      // Below, as wide as the owner; a width other than its design width counts as the user's.
      {DockGroup::kPlaylist, {400, 482, 1100, 702}, true},
      {DockGroup::kEqualizer, {1102, 300, 1502, 500}, false},
      {DockGroup::kLyrics, {98, 300, 398, 700}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    ASSERT_TRUE(windows->Ensure(c.index));
    SatelliteWindow* w = windows->Window(c.index);
    const zwin::ScreenRect r = RectOf(w->Hwnd());
    EXPECT_EQ(r.left, c.want.left);
    EXPECT_EQ(r.top, c.want.top);
    EXPECT_EQ(r.right, c.want.right);
    EXPECT_EQ(r.bottom, c.want.bottom);
    EXPECT_EQ(w->UserResized(), c.userResized);
    EXPECT_FALSE(w->Visible());  // made hidden
    EXPECT_EQ(harness.Sim().Owner(w->Hwnd()), main);
  }
}

TEST_F(SatelliteWindowsTest, OnlyStylesheetSkinsWithTheWindowGetOne) {
  // An image pack or atlas skin (no stylesheet package): nothing is made, the toggle does nothing.
  OpenMain();
  for (int i = 0; i < SatelliteWindows::kCount; ++i) {
    EXPECT_FALSE(windows->Ensure(i));
    windows->Toggle(i);
    EXPECT_FALSE(windows->Shown(i));
  }
  // A stylesheet skin without "eq.window": the skin's own scale 1, not 2.
  Skin(0, 0);
  ASSERT_TRUE(windows->Ensure(DockGroup::kEqualizer));
  EXPECT_EQ(windows->Equalizer().DesignWidth(), EqWindow::kDefaultDesignWidth);
  EXPECT_EQ(windows->Equalizer().DesignHeight(), EqWindow::kDefaultDesignHeight);
  // Panes embedded in the main window: no playlist window.
  host.skin.package.embeddedPanes = true;
  EXPECT_FALSE(windows->Available(DockGroup::kPlaylist));
}

TEST_F(SatelliteWindowsTest, ShowWaitsForTheMainWindowAndStartUp) {
  Skin();
  OpenMain();
  host.startingUp = true;
  windows->Show(DockGroup::kEqualizer, true);
  EXPECT_FALSE(windows->Shown(DockGroup::kEqualizer));
  host.startingUp = false;
  harness.Sim().Show(main, zwin::ShowCommand::Hide);
  windows->Show(DockGroup::kEqualizer, true);
  EXPECT_FALSE(windows->Shown(DockGroup::kEqualizer));
  harness.Sim().Show(main, zwin::ShowCommand::Show);
  windows->Toggle(DockGroup::kEqualizer);
  EXPECT_TRUE(windows->Shown(DockGroup::kEqualizer));
  windows->Toggle(DockGroup::kEqualizer);
  EXPECT_FALSE(windows->Shown(DockGroup::kEqualizer));
}

TEST_F(SatelliteWindowsTest, IdleSatellitesPresentNothingAfterTwoSeconds) {
  Skin();
  OpenMain();
  for (int i = 0; i < SatelliteWindows::kCount; ++i) windows->Show(i, true);
  harness.Advance(FramePacer::kKeepAliveMs + 200);
  std::map<zwin::WindowHandle, int> settled = presents;
  for (int i = 0; i < SatelliteWindows::kCount; ++i)
    EXPECT_GT(settled[windows->Window(i)->Hwnd()], 0) << i;
  harness.Advance(5000);
  EXPECT_EQ(presents, settled);
}

TEST_F(SatelliteWindowsTest, PacedFramesThatCannotHaveChangedAreLeftOut) {
  Skin();
  OpenMain();
  windows->Show(DockGroup::kEqualizer, true);
  harness.Advance(FramePacer::kKeepAliveMs + 200);
  SatelliteWindow* eq = windows->Window(DockGroup::kEqualizer);
  ASSERT_NE(eq, nullptr);
  const auto built = [&] { return presents[eq->Hwnd()]; };
  // A request whose change is drawn: then the frame settles and the pacer's frames are left out.
  int before = built();
  eq->RequestFrames();
  harness.Advance(1000);
  EXPECT_GE(eq->StillFrames(), 20);
  EXPECT_LE(built() - before, 6);
  // A change told by a request or an invalidation is drawn at the next frame.
  const auto nextFrameBuilds = [&](const std::function<void()>& tell) {
    harness.Advance(3 * FramePacer::kFramePeriodMs);
    const int was = built();
    tell();
    harness.Advance(FramePacer::kFramePeriodMs);
    return built() > was;
  };
  EXPECT_TRUE(nextFrameBuilds([&] { eq->RequestFrames(); }));
  EXPECT_TRUE(nextFrameBuilds([&] { harness.Sim().Invalidate(eq->Hwnd()); }));
  EXPECT_FALSE(nextFrameBuilds([] {}));
  // What changes untold is drawn within ten frames all the same.
  before = built();
  harness.Advance(10 * FramePacer::kFramePeriodMs);
  EXPECT_GT(built(), before);
}

TEST_F(SatelliteWindowsTest, BandDragSetsTheGainOfThatBand) {
  Skin(480, 200);
  Bands();
  OpenMain();
  windows->Show(DockGroup::kEqualizer, true);
  EqWindow& eq = windows->Equalizer();
  const int32_t pitch = 440 / 11;
  struct Case {
    int32_t band;
    int32_t toY;
    float wantDb;
  };
  const Case cases[] = {
      {0, 0, 12.0f},     // above the travel: clamped to the top
      {3, 90, 0.0f},     // half-way
      {10, 200, -12.0f}  // below: the bottom
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.band);
    const int32_t x = c.band * pitch + pitch / 2;
    ASSERT_EQ(eq.HitBand({x, 90}), c.band);
    Drag(eq.Hwnd(), {{x, 90}, {x, (90 + c.toY) / 2}, {x, c.toY}});
    const float got = c.band == 0 ? host.eq.Preamp() : host.eq.BandGain(c.band - 1);
    EXPECT_NEAR(got, c.wantDb, 0.01f);
    EXPECT_EQ(eq.DragBand(), -1);
  }
  EXPECT_EQ(host.saves, 3);
  // Nothing else moved.
  EXPECT_FLOAT_EQ(host.eq.BandGain(0), 0.0f);
  EXPECT_EQ(host.dispatched.front(), "eq.band");
}

TEST_F(SatelliteWindowsTest, PresetsMenuAppliesAndGreysEmptySnapshots) {
  Skin();
  OpenMain();
  ASSERT_TRUE(windows->Ensure(DockGroup::kEqualizer));
  EqWindow& eq = windows->Equalizer();
  zwin::SimMenuPresenter menus;
  eq.SetMenuPresenter(&menus);
  zwin::Menu menu = eq.BuildPresetsMenu();
  EXPECT_TRUE(menu.Find(EqWindow::kCmdSnapshotApplyA)->disabled);
  EXPECT_TRUE(menu.Find(EqWindow::kCmdSnapshotApplyB)->disabled);
  EXPECT_FALSE(eq.OnMenuCommand(EqWindow::kCmdSnapshotApplyA));  // empty: nothing, no save
  EXPECT_EQ(host.saves, 0);

  const int32_t preset = 13;
  menus.ScriptChoice(EqWindow::kCmdPresetFirst + preset);
  eq.ShowPresetsMenu();
  EXPECT_EQ(host.eq.PresetIndex(), preset);
  EXPECT_FLOAT_EQ(host.eq.BandGain(0), EqPresetTable()[preset].bands[0]);
  EXPECT_EQ(host.saves, 1);
  FramePacerEntry entry;
  ASSERT_TRUE(FramePacer::Instance().Entry(eq.Hwnd(), &entry));
  EXPECT_GT(entry.deadline, 0u);

  EXPECT_TRUE(eq.OnMenuCommand(EqWindow::kCmdSnapshotSaveA));
  menu = eq.BuildPresetsMenu();
  EXPECT_FALSE(menu.Find(EqWindow::kCmdSnapshotApplyA)->disabled);
  EXPECT_TRUE(menu.Find(EqWindow::kCmdSnapshotApplyB)->disabled);
  EXPECT_TRUE(menu.Find(EqWindow::kCmdPresetFirst + preset)->checked);
  EXPECT_EQ(menus.History().size(), 1u);
}

TEST_F(SatelliteWindowsTest, DockedSatellitesMoveWithTheMainWindow) {
  Skin();
  OpenMain({400, 300, 1100, 480});
  for (int i = 0; i < SatelliteWindows::kCount; ++i) windows->Show(i, true);
  std::array<zwin::ScreenRect, 4> before;
  const std::array<zwin::WindowHandle, 4> h = windows->Handles();
  for (size_t i = 0; i < 4; ++i) before[i] = RectOf(h[i]);
  windows->MoveMain(500, 350);
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(RectOf(h[i]).left, before[i].left + 100);
    EXPECT_EQ(RectOf(h[i]).top, before[i].top + 50);
  }
  // A window drag of the playlist (no Ctrl) moves the whole group as well.
  Drag(h[1], {{300, 100}, {310, 110}, {330, 130}});
  EXPECT_EQ(RectOf(h[0]).left, before[0].left + 130);
  EXPECT_EQ(RectOf(h[2]).left, before[2].left + 130);
}

// A satellite asked for on a small screen goes where it can be used: the group moves onto the
// work area when that brings it there, else it docks beside the main window where it lies on the
// work area, else it goes apart onto the work area.
TEST_F(SatelliteWindowsTest, ASatelliteAskedForLiesWhollyOnASmallWorkArea) {
  Skin();
  const zwin::ScreenRect work{0, 0, 1024, 560};
  struct Case {
    const char* name;
    zwin::ScreenRect main;
    int index;
    zwin::ScreenRect at;  // its docked place, reaching past the work area
    bool docked;          // docked where it ends
  } cases[] = {
      {"the group moves", {300, 360, 1000, 540}, 0, {300, 540, 850, 760}, true},
      {"beside the main window", {0, 100, 700, 280}, 1, {700, 100, 1100, 300}, true},
      {"apart", {12, 100, 1012, 500}, 1, {1012, 100, 1412, 300}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    harness.Sim().PlugMonitors({{{0, 0, 1024, 600}, work}});
    OpenMain(c.main);
    windows->Show(c.index, true);
    const std::array<zwin::WindowHandle, 4> h = windows->Handles();
    const zwin::WindowHandle w = h[static_cast<size_t>(c.index) + 1];
    harness.Sim().SetRect(w, c.at);
    windows->Dock().Capture(h[0], h[1], h[2], h[3]);
    windows->PlaceAskedSatellite(c.index);
    const zwin::ScreenRect r = RectOf(w);
    EXPECT_TRUE(r.left >= work.left && r.top >= work.top && r.right <= work.right &&
                r.bottom <= work.bottom)
        << r.left << "," << r.top << " to " << r.right << "," << r.bottom;
    EXPECT_EQ(r.right - r.left, c.at.right - c.at.left);
    EXPECT_EQ(windows->Dock().Satellite(c.index).docked, c.docked);
    const zwin::ScreenRect m = RectOf(h[0]);
    EXPECT_TRUE(m.left >= work.left && m.top >= work.top && m.right <= work.right &&
                m.bottom <= work.bottom);
    windows.reset();
    harness.Sim().Destroy(main);
  }
}

TEST_F(SatelliteWindowsTest, NudgeReleasedOverTheOtherButtonDoesNothing) {
  Skin();
  OpenMain();
  auto snapshot = std::make_shared<LyricsSnapshot>();
  snapshot->state = LyricsSnapshot::kReady;
  snapshot->synced = true;
  snapshot->lines = {{0.0, u"one", {}}, {5.0, u"two", {}}};
  host.lyrics.Set(snapshot);
  host.playback.open = true;
  host.playback.position = 1.0;
  windows->Show(DockGroup::kLyrics, true);
  LyricsWindow& lyrics = windows->Lyrics();
  const LyricsNudgeLayout nudge = lyrics.NudgeButtons();
  ASSERT_TRUE(nudge.visible);
  const zwin::Point first{(nudge.first.left + nudge.first.right) / 2,
                          (nudge.first.top + nudge.first.bottom) / 2};
  const zwin::Point second{(nudge.second.left + nudge.second.right) / 2,
                           (nudge.second.top + nudge.second.bottom) / 2};
  Drag(lyrics.Hwnd(), {first, second});
  EXPECT_TRUE(host.offsets.empty());
  Drag(lyrics.Hwnd(), {first, first});
  ASSERT_EQ(host.offsets.size(), 1u);
  EXPECT_DOUBLE_EQ(host.offsets[0], LyricsWindow::kNudgeSeconds);
  EXPECT_EQ(lyrics.PressedNudge(), -1);
}

}  // namespace

namespace {

TEST_F(SatelliteWindowsTest, EqualizerWithoutUsableBandsStillOpens) {
  struct Case {
    const char* name;
    bool bands;
    int32_t count;
  };
  const Case cases[] = {{"no eq.bands", false, 0}, {"0 slots", true, 0}, {"40 slots", true, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.skin.package.visuals.clear();
    host.skin.package.visualsOfRoleCache.clear();
    Skin(480, 200);
    if (c.bands) Bands().bandCount = c.count;
    OpenMain();
    windows->Show(DockGroup::kEqualizer, true);
    EqWindow& eq = windows->Equalizer();
    ASSERT_TRUE(eq.Visible());
    EXPECT_TRUE(eq.PaintFrame());
    if (!c.bands) {
      EXPECT_EQ(eq.HitBand({100, 90}), -1);
    }
    // A drag anywhere is a window drag then, or a clamped band: gains stay within ±12 dB.
    Drag(eq.Hwnd(), {{100, 90}, {100, 0}});
    for (int32_t b = 0; b < kEqBandCount; ++b) EXPECT_LE(std::fabs(host.eq.BandGain(b)), 12.0f);
    windows.reset();
    harness.Sim().Destroy(main);
    main = 0;
  }
}

TEST_F(SatelliteWindowsTest, ResizableSatelliteSizesFromItsBottomGrip) {
  Skin();
  host.skin.package.visuals.at("lyrics.window").resizable = 2;
  OpenMain();
  windows->Show(DockGroup::kLyrics, true);
  LyricsWindow& lyrics = windows->Lyrics();
  // With moves before the release, or a release that comes alone at the far point.
  for (const bool moves : {true, false}) {
    SCOPED_TRACE(moves ? "moves, release" : "release only");
    const zwin::ScreenRect before = RectOf(lyrics.Hwnd());
    const int32_t h = before.bottom - before.top;
    // The grip band lies around the frame's edge: a press 2 pixels inside the bottom.
    if (moves) {
      Drag(lyrics.Hwnd(), {{150, h - 2}, {150, h + 20}, {150, h + 60}});
    } else {
      harness.Move({before.left + 150, before.top + h - 2});
      harness.Button({before.left + 150, before.top + h - 2}, zwin::MouseButton::Left, true, 0);
      harness.Settle();
      harness.Button({before.left + 150, before.top + h + 60}, zwin::MouseButton::Left, false, 0);
      harness.Settle();
    }
    const zwin::ScreenRect after = RectOf(lyrics.Hwnd());
    EXPECT_EQ(after.top, before.top);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.bottom, before.bottom + 62);
    EXPECT_TRUE(lyrics.UserResized());
    EXPECT_EQ(lyrics.ClientHeight(), h + 62);
  }
}

}  // namespace

namespace {

TEST_F(SatelliteWindowsTest, PlaylistSeparatorDragResizesItsPanesAndPresentsAtOnce) {
  Add("main.window", SkinVisualKind::Window, 0, 0, 700, 180, "");
  Add("playlist.window", SkinVisualKind::Window, 0, 0, 600, 220, "");
  Add("playlist.left", SkinVisualKind::List, 0, 20, 200, 200, "playlist.window").flexX =
      2;  // grows
  SkinRoleVisual& bar =
      Add("playlist.bar", SkinVisualKind::Separator, 200, 20, 6, 200, "playlist.window");
  bar.parts["before"] = "playlist.left";
  bar.parts["after"] = "playlist.right";
  Add("playlist.right", SkinVisualKind::List, 206, 20, 394, 200, "playlist.window").flexX =
      2;                            // grows
  OpenMain({400, 300, 1000, 480});  // as wide as the playlist's design
  std::vector<bool> immediate;
  windows->SetPresentFn([&](zwin::WindowHandle, WindowRenderScene&, bool now) {
    immediate.push_back(now);
    return true;
  });
  windows->Show(DockGroup::kPlaylist, true);
  PlaylistWindow& playlist = windows->Playlist();
  const zwin::ScreenRect before = RectOf(playlist.Hwnd());
  immediate.clear();
  Drag(playlist.Hwnd(), {{203, 100}, {223, 100}, {253, 100}});
  const SkinRoleVisual& left = host.skin.package.visuals.at("playlist.left");
  EXPECT_EQ(playlist.MapRoleRect(left).Width(), 250);
  EXPECT_FALSE(immediate.empty());
  EXPECT_TRUE(immediate.front());  // the drag's frames
  // The window stayed where it was: a separator press is no window drag.
  EXPECT_EQ(RectOf(playlist.Hwnd()).left, before.left);
}

}  // namespace

namespace {

TEST_F(SatelliteWindowsTest, LyricsContextMenuFromTheKeyboardOpensAtTheCentre) {
  Skin();
  OpenMain();
  windows->Show(DockGroup::kLyrics, true);
  LyricsWindow& lyrics = windows->Lyrics();
  std::vector<zwin::Point> opened;
  lyrics.SetContextMenu([&](zwin::Point p) { opened.push_back(p); });
  const zwin::ScreenRect r = RectOf(lyrics.Hwnd());
  zwin::KeyEvent key;
  key.virtualKey = zwin::kVkF1 + 9;
  key.modifiers = zwin::kModShift;
  lyrics.OnKey(lyrics.Hwnd(), key);
  key.modifiers = 0;  // F10 alone is no menu request
  lyrics.OnKey(lyrics.Hwnd(), key);
  zwin::MouseEvent right;
  right.kind = zwin::MouseKind::Up;
  right.button = zwin::MouseButton::Right;
  right.client = {10, 20};
  lyrics.OnMouse(lyrics.Hwnd(), right);
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0], (zwin::Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2}));
  EXPECT_EQ(opened[1], (zwin::Point{r.left + 10, r.top + 20}));
}

}  // namespace

namespace {

TEST_F(SatelliteWindowsTest, ASatelliteOnARemovedMonitorComesBack) {
  const zwin::MonitorInfo left{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}};
  const zwin::MonitorInfo right{{1920, 0, 3840, 1080}, {1920, 0, 3840, 1040}};
  harness.Sim().PlugMonitors({left, right});
  Skin();
  OpenMain({1219, 300, 1919, 480});
  windows->Show(DockGroup::kEqualizer, true);
  const zwin::WindowHandle eq = windows->Equalizer().Hwnd();
  ASSERT_GE(RectOf(eq).left, 1920);  // right of the main window: on the right monitor
  harness.Sim().PlugMonitors({left});
  harness.Settle();
  const zwin::ScreenRect r = RectOf(eq);
  EXPECT_LT(r.left, 1920);
  EXPECT_GE(r.left, 0);
  EXPECT_EQ(r.right - r.left, 400);  // moved, not resized
}

// A desktop that keeps the satellites on the screen shows a group dragged past the screen's
// edges elsewhere than the program put it: a skin's sizes applied again size each satellite at
// the program's own place, so the docking stays and the drag back puts every window where it
// began.
TEST_F(SatelliteWindowsTest, ASkinsSizesTakeTheProgramsPlacesNotThoseTheDesktopShows) {
  Skin();
  harness.Sim().KeepOwnedWindowsOnScreen(true);
  OpenMain({400, 300, 1100, 480});
  for (int i = 0; i < SatelliteWindows::kCount; ++i) windows->Show(i, true);
  harness.Settle();
  const std::array<zwin::WindowHandle, 4> h = windows->Handles();
  std::array<zwin::ScreenRect, 4> start{};
  for (size_t i = 0; i < h.size(); ++i) start[i] = RectOf(h[i]);
  windows->MoveMain(1100, 800);  // the playlist and the equalizer past the edges
  harness.Settle();
  std::array<zwin::ScreenRect, 4> placed{};
  bool kept = false;
  for (size_t i = 0; i < h.size(); ++i) {
    ASSERT_TRUE(harness.Sim().GetPlacedRect(h[i], &placed[i]));
    kept = kept || placed[i].left != RectOf(h[i]).left || placed[i].top != RectOf(h[i]).top;
  }
  ASSERT_TRUE(kept) << "the desktop kept no satellite on the screen";
  windows->OnSkinChanged();
  harness.Settle();
  for (size_t i = 0; i < h.size(); ++i) {
    SCOPED_TRACE(i);
    zwin::ScreenRect now;
    ASSERT_TRUE(harness.Sim().GetPlacedRect(h[i], &now));
    EXPECT_EQ(now.left, placed[i].left);
    EXPECT_EQ(now.top, placed[i].top);
  }
  windows->MoveMain(start[0].left, start[0].top);
  harness.Settle();
  for (size_t i = 0; i < h.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(RectOf(h[i]).left, start[i].left);
    EXPECT_EQ(RectOf(h[i]).top, start[i].top);
  }
}

}  // namespace

namespace {

// A detached playlist dropped below the main window where its edge also meets the lyrics
// window's: the snap to the lyrics window must not pull it onto the main window.
TEST_F(SatelliteWindowsTest, AFreeSatelliteNeverLandsOnTheMainWindow) {
  Skin();
  host.skin.package.visuals.at("playlist.window").height = 488;
  host.skin.package.visuals.at("lyrics.window").width = 474;
  host.skin.package.visuals.at("lyrics.window").height = 555;
  host.skin.package.visuals.at("eq.window").width = 609;
  host.skin.package.visuals.at("eq.window").height = 318;
  OpenMain({410, 350, 1510, 730});
  for (int i = 0; i < SatelliteWindows::kCount; ++i) windows->Show(i, true);
  const std::array<zwin::WindowHandle, 4> h = windows->Handles();
  for (int32_t dy : {10, 30, 60}) {
    SCOPED_TRACE(dy);
    Drag(h[1], {{790, 268}, {790, 268 + dy}}, zwin::kModControl);
    const zwin::ScreenRect p = RectOf(h[1]);
    const zwin::ScreenRect m = RectOf(h[0]);
    const bool overlap =
        p.left < m.right && m.left < p.right && p.top < m.bottom && m.top < p.bottom;
    EXPECT_FALSE(overlap) << p.left << "," << p.top;
  }
}

}  // namespace

namespace {

// The list panes hosted from outside: their mouse hook takes presses (no window drag then) and
// its drags present at once; their timers and the background work's reports bring frames; they
// hear the window hidden and destroyed.
TEST_F(SatelliteWindowsTest, PaneHooksTakeInputAndHearTheWindowGo) {
  Add("main.window", SkinVisualKind::Window, 0, 0, 700, 180, "");
  Add("playlist.window", SkinVisualKind::Window, 0, 0, 600, 220, "");
  Add("playlist.list", SkinVisualKind::List, 0, 20, 600, 200, "playlist.window");
  OpenMain({400, 300, 1000, 480});
  std::vector<bool> immediate;
  windows->SetPresentFn([&](zwin::WindowHandle, WindowRenderScene&, bool now) {
    immediate.push_back(now);
    return true;
  });
  PlaylistWindow& playlist = windows->Playlist();
  int presses = 0;
  int painted = 0;
  std::vector<uint64_t> timers;
  std::vector<bool> gone;
  playlist.SetPanePainter([&](WindowRenderScene&) { ++painted; });
  playlist.SetPaneMouse([&](const zwin::MouseEvent& e) {
    if (e.kind == zwin::MouseKind::Down) {
      ++presses;
      playlist.SetPaneDragging(true);
    }
    return true;
  });
  constexpr uint64_t kPaneTimer = 8;
  playlist.SetPaneTimer([&](uint64_t id) {
    timers.push_back(id);
    return id == kPaneTimer;
  });
  playlist.SetPaneGone([&](bool destroyed) { gone.push_back(destroyed); });
  windows->Show(DockGroup::kPlaylist, true);
  const zwin::WindowHandle w = playlist.Hwnd();
  harness.Advance(FramePacer::kKeepAliveMs + 200);
  EXPECT_GT(painted, 0);

  const zwin::ScreenRect before = RectOf(w);
  immediate.clear();
  Drag(w, {{100, 100}, {150, 100}, {200, 100}});
  harness.Advance(FramePacer::kFramePeriodMs * 3);
  EXPECT_EQ(presses, 1);
  EXPECT_EQ(RectOf(w).left, before.left);  // the panes took the press
  ASSERT_FALSE(immediate.empty());
  EXPECT_TRUE(std::all_of(immediate.begin(), immediate.end(), [](bool b) { return b; }));

  // The panes' timer and a report of their background work each bring frames again.
  const auto framesAfter = [&](const std::function<void()>& cause) {
    harness.Advance(FramePacer::kKeepAliveMs + 200);
    immediate.clear();
    cause();
    harness.Advance(FramePacer::kFramePeriodMs * 3);
    return !immediate.empty();
  };
  EXPECT_TRUE(framesAfter([&] { harness.Sim().SetTimer(w, kPaneTimer, 10); }));
  EXPECT_NE(std::find(timers.begin(), timers.end(), kPaneTimer), timers.end());
  harness.Sim().KillTimer(w, kPaneTimer);
  EXPECT_TRUE(framesAfter([&] { harness.Sim().Post(w, WM_APP_BROWSE_DURATION_READY, 0, 0); }));

  windows->Show(DockGroup::kPlaylist, false);
  EXPECT_EQ(gone, std::vector<bool>{false});
  harness.Sim().Destroy(w);
  EXPECT_EQ(gone, (std::vector<bool>{false, true}));
}

}  // namespace

namespace {

// A satellite keeps the rectangles of one frame for the next: after each change that can move a
// visual, every kept rectangle equals a fresh layout of it.
TEST_F(SatelliteWindowsTest, KeptRectanglesEqualAFreshLayoutAfterEveryChange) {
  Add("main.window", SkinVisualKind::Window, 0, 0, 700, 180, "");
  SkinRoleVisual& window = Add("playlist.window", SkinVisualKind::Window, 0, 0, 600, 220, "");
  window.resizable = 3;
  Add("playlist.left", SkinVisualKind::List, 0, 20, 200, 200, "playlist.window").flexX = 2;
  SkinRoleVisual& bar =
      Add("playlist.bar", SkinVisualKind::Separator, 200, 20, 6, 200, "playlist.window");
  bar.parts["before"] = "playlist.left";
  bar.parts["after"] = "playlist.right";
  Add("playlist.right", SkinVisualKind::List, 206, 20, 394, 200, "playlist.window").flexX = 2;
  Add("playlist.title", SkinVisualKind::Label, 10, 2, 100, 16, "playlist.window");
  OpenMain({400, 300, 1000, 480});
  windows->Show(DockGroup::kPlaylist, true);
  PlaylistWindow& playlist = windows->Playlist();
  const auto visual = [&](const char* id) -> SkinRoleVisual& {
    return host.skin.package.visuals.at(id);
  };
  const auto rects = [&] {
    std::map<std::string, RenderRect> out;
    for (const char* id : {"playlist.left", "playlist.bar", "playlist.right", "playlist.title"})
      out[id] = playlist.MapRoleRect(visual(id));
    return out;
  };
  struct Change {
    const char* what;
    std::function<void()> apply;
  };
  const Change changes[] = {
      {"the separator dragged",
       [&] {
         Drag(playlist.Hwnd(), {{203, 100}, {243, 100}});
       }},
      {"a wider window",
       [&] {
         zwin::ScreenRect r = RectOf(playlist.Hwnd());
         r.right += 80;
         harness.Sim().SetRect(playlist.Hwnd(), r);
       }},
      {"the title hidden", [&] { host.skin.runtime.SetVisualState("playlist.title", 0); }},
      {"the title shown", [&] { host.skin.runtime.SetVisualState("playlist.title", 1); }},
      {"a design rectangle edited", [&] { visual("playlist.title").x += 7; }},
  };
  ASSERT_TRUE(playlist.PaintFrame());
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    const std::map<std::string, RenderRect> before = rects();
    c.apply();
    harness.Settle();
    ASSERT_TRUE(playlist.PaintFrame());
    const std::map<std::string, RenderRect> after = rects();
    EXPECT_NE(before, after) << "the change moves nothing";
    size_t kept = 0;
    for (const auto& [id, fresh] : after) {
      const RenderRect* r = playlist.KeptRoleRect(visual(id.c_str()));
      if (!r) continue;
      ++kept;
      EXPECT_EQ(*r, fresh) << id;
    }
    EXPECT_GT(kept, 0u);
  }
}

}  // namespace

}  // namespace satellite_windows_test
