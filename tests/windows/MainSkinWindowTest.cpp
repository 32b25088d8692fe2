// The main window on the headless window system: design size, layout, the tick's rhythm, frames,
// maximising and closing. Time moves only on the virtual clock.

#include "windows/MainSkinWindow.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "foundation/AppMessages.h"
#include "skin/DesignShortEdge.h"
#include "skin/SkinManifest.h"
#include "skin/SkinSet.h"
#include "support/SimWindowHarness.h"
#include "support/TempDir.h"
#include "windows/MainWindowHost.h"

namespace {

// A host whose playback state the test sets.
class FakeHost final : public MainWindowHost {
 public:
  SkinSet* Skin() override { return noSkin ? nullptr : &skin; }
  MainWindowPlayback Playback() override { return playback; }
  void SaveSession() override { ++saves; }
  void Shutdown() override { ++shutdowns; }
  void OnPlaybackAborted() override { ++aborts; }
  bool DispatchAction(const ActionContext& c) override {
    dispatched.push_back(c.roleId + " " + c.action);
    return true;
  }
  std::vector<std::string> dispatched;
  std::vector<std::u16string> TakeHandedPaths() override { return std::move(handed); }
  int32_t OpenFiles(const std::vector<std::u16string>& paths) override {
    opened += static_cast<int32_t>(paths.size());
    return -1;
  }

  SkinSet skin;
  bool noSkin = false;
  MainWindowPlayback playback;
  std::vector<std::u16string> handed;
  int saves = 0;
  int shutdowns = 0;
  int aborts = 0;
  int32_t opened = 0;
};

struct Presented {
  bool immediate = false;
  int32_t panePaints = 0;
};

class MainSkinWindowTest : public ::testing::Test {
 protected:
  // The simulator's 1080-pixel monitor as the skin's reference: UI scale 1.
  MainSkinWindowTest() : scope(harness.Sim()) { SetReferenceShortEdge(1080); }
  ~MainSkinWindowTest() override {
    window.reset();
    SetReferenceShortEdge(kDefaultDesignShortEdge);
  }

  // A stylesheet skin: the window visual plus what each test adds (all children of it).
  void Stylesheet(int32_t designW = 0, int32_t designH = 0) { Stylesheet(host, designW, designH); }
  void Stylesheet(FakeHost& into, int32_t designW, int32_t designH) {
    SkinPackage& p = into.skin.package;
    p.loaded = true;
    into.skin.runtime.package = &p;
    Add("main.window", SkinVisualKind::Window, 0, 0, designW, designH, "", &into);
  }
  SkinRoleVisual& Add(const std::string& id, SkinVisualKind kind, int32_t x, int32_t y, int32_t w,
                      int32_t h, const std::string& parent = "main.window",
                      FakeHost* into = nullptr) {
    FakeHost& host = into ? *into : this->host;
    SkinRoleVisual v;
    v.id = id;
    v.kind = kind;
    v.x = x;
    v.y = y;
    v.width = w;
    v.height = h;
    v.parent = parent;
    v.paintOrder = static_cast<int32_t>(host.skin.package.visuals.size());
    host.skin.package.visualsOfRoleCache.clear();
    return host.skin.package.visuals.insert_or_assign(id, std::move(v)).first->second;
  }
  MainSkinWindow& Open() {
    window = std::make_unique<MainSkinWindow>(harness.Sim(), host);
    window->SetPresentFn([this](zwin::WindowHandle, WindowRenderScene&, bool immediate) {
      frames.push_back({immediate, window->ListPanePaintsThisFrame()});
      return true;
    });
    EXPECT_TRUE(window->Create());
    harness.Settle();
    return *window;
  }
  uint32_t TickPeriod() { return window->TickPeriodMs(); }

  ztest::SimWindowHarness harness;
  zwin::ScopedWindowSystem scope;
  FakeHost host;
  std::unique_ptr<MainSkinWindow> window;
  std::vector<Presented> frames;
};

TEST_F(MainSkinWindowTest, DesignSizeOfEachSkinFamily) {
  struct Case {
    const char* name;
    int atlasScale;            // 0: a stylesheet skin
    int32_t windowW, windowH;  // the stylesheet's main.window size (0: none)
    int32_t wantW, wantH;
  };
  const Case cases[] = {
      {"atlas scale 1", 1, 0, 0, 550, 186},
      {"atlas scale 2", 2, 0, 0, 1100, 372},
      {"stylesheet without a window size", 0, 0, 0, 550, 186},
      {"stylesheet with a window size", 0, 640, 200, 640, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost fresh;
    if (c.atlasScale > 0) {
      fresh.skin.atlas.scale = c.atlasScale;
    } else {
      Stylesheet(fresh, c.windowW, c.windowH);
    }
    MainSkinWindow w(harness.Sim(), fresh);
    w.SetPresentFn([](zwin::WindowHandle, WindowRenderScene&, bool) { return true; });
    ASSERT_TRUE(w.Create());
    EXPECT_EQ(w.DesignWidth(), c.wantW);
    EXPECT_EQ(w.DesignHeight(), c.wantH);
    harness.Sim().Destroy(w.Hwnd());
    harness.Settle();
  }
}

TEST_F(MainSkinWindowTest, BuiltInLayoutFollowsTheAtlasScale) {
  host.skin.atlas.scale = 2;
  MainSkinWindow& w = Open();
  EXPECT_EQ(w.Controls().close, (RenderRect{1056, 12, 1088, 40}));
  // The visualiser sits inside the time display; the cover beside it, 48 pixels at least.
  EXPECT_EQ(w.Controls().vis, (RenderRect{24 + 280, 56 + 26, 24 + 280 + 420, 56 + 26 + 78}));
  EXPECT_EQ(w.Controls().cover.Width(), 78);
  EXPECT_TRUE(w.Controls().max.IsEmpty());
}

TEST_F(MainSkinWindowTest, StylesheetLayoutRules) {
  Stylesheet(400, 120);
  SkinRoleVisual& first = Add("main.play_a", SkinVisualKind::Button, 10, 10, 20, 20);
  first.action = "transport.play";
  SkinRoleVisual& second = Add("main.play_b", SkinVisualKind::Button, 50, 10, 20, 20);
  second.action = "transport.play_pause";
  Add("main.lcd", SkinVisualKind::Label, 100, 30, 120, 60);
  SkinRoleVisual& frame = Add("main.frame", SkinVisualKind::Decoration, 0, 0, 10, 10);
  frame.fitBounds = {"main.frame", "main.ring"};
  SkinRoleVisual& ring = Add("main.ring", SkinVisualKind::Decoration, 0, 0, 10, 10);
  ring.fitBounds = {"main.frame"};
  MainSkinWindow& w = Open();
  std::map<std::string, RenderRect> painted;
  w.AddRolePainter(
      [&](WindowRenderScene&, const SkinRoleVisual& v, const RenderRect& r, const RenderRectF*) {
        painted[v.id] = r;
        return false;
      });
  ASSERT_TRUE(w.PaintCssGpuFrame(400, 120));
  // The first play visual in paint order takes the play slot.
  EXPECT_EQ(w.Controls().play, w.MapRoleRect(host.skin.package.visuals.at("main.play_a")));
  EXPECT_FALSE(w.Controls().play.IsEmpty());
  // Without a main.vis the visualiser is the middle of the time display.
  const RenderRect lcd = w.Controls().lcd;
  EXPECT_EQ(w.Controls().vis, (RenderRect{lcd.left + lcd.Width() / 3, lcd.top + lcd.Height() / 6,
                                          lcd.left + lcd.Width() / 3 + lcd.Width() / 2,
                                          lcd.top + lcd.Height() / 6 + lcd.Height() / 2}));
  // Two fit-bounds visuals naming each other end: the inner request for the frame finds it
  // being computed and gets nothing, so the ring keeps its own rectangle and the frame fits it.
  EXPECT_EQ(painted.at("main.ring"), (RenderRect{0, 0, 10, 10}));
  EXPECT_EQ(painted.at("main.frame"), painted.at("main.ring"));
}

TEST_F(MainSkinWindowTest, RightPinnedNeighbourClampsAGrowingVisual) {
  Stylesheet(400, 120);
  SkinRoleVisual& grow = Add("main.grow", SkinVisualKind::Decoration, 10, 10, 200, 20);
  grow.flexX = 2;
  SkinRoleVisual& pinned = Add("main.pinned", SkinVisualKind::Decoration, 220, 10, 100, 20);
  pinned.flexX = 2;
  pinned.pinX = 1.0f;
  MainSkinWindow& w = Open();
  zwin::ScreenRect r;
  ASSERT_TRUE(harness.Sim().GetRect(w.Hwnd(), &r));
  harness.Sim().SetRect(w.Hwnd(), {r.left, r.top, r.left + 600, r.bottom});  // 1.5 x the design
  harness.Settle();
  ASSERT_EQ(w.ClientWidth(), 600);
  const RenderRect g = w.MapRoleRect(host.skin.package.visuals.at("main.grow"));
  // It ends at the neighbour's scaled left edge (220 x 1.5) minus the design gap of 10.
  EXPECT_EQ(g.right, 330 - 10);
}

TEST_F(MainSkinWindowTest, TickRunsSlowWhenIdleAndFastWhilePlaying) {
  host.skin.atlas.scale = 1;
  Open();
  harness.Sim().Advance(40);  // the first tick finds nothing to animate
  EXPECT_EQ(TickPeriod(), 200u);
  host.playback.state = 1;
  host.playback.open = true;
  harness.Sim().Advance(200);  // the first tick after play starts
  EXPECT_EQ(TickPeriod(), 33u);
  host.playback.state = 0;
  host.playback.open = false;
  harness.Sim().Advance(33);
  EXPECT_EQ(TickPeriod(), 200u);
}

TEST_F(MainSkinWindowTest, PathsHandedOverWhileHiddenRestoreThroughTheTrayCommand) {
  host.skin.atlas.scale = 1;
  MainSkinWindow& w = Open();
  harness.Sim().Show(w.Hwnd(), zwin::ShowCommand::Hide);
  host.handed = {u"/music/a.flac"};
  harness.Sim().SetTimer(w.Hwnd(), kTimerOpenHandedPaths, kOpenHandedPathsMs);
  harness.Sim().Advance(kOpenHandedPathsMs);
  EXPECT_EQ(host.opened, 1);
  harness.Settle();
  EXPECT_TRUE(harness.Sim().IsVisible(w.Hwnd()));
  const auto shows = harness.Sim().Shows();
  EXPECT_EQ(shows.back().second, zwin::ShowCommand::Restore);
}

TEST_F(MainSkinWindowTest, ListPanesPaintOncePerFrameAndDragsPresentImmediately) {
  Stylesheet(400, 200);
  host.skin.package.embeddedPanes = true;
  Add("playlist.list", SkinVisualKind::List, 0, 0, 200, 100);
  Add("playlist.queue", SkinVisualKind::List, 200, 0, 200, 100);
  MainSkinWindow& w = Open();
  int panePaints = 0;
  w.SetListPanePainter([&](WindowRenderScene&) { ++panePaints; });
  frames.clear();
  ASSERT_TRUE(w.PaintCssGpuFrame(400, 200));
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(panePaints, 1);
  EXPECT_FALSE(frames[0].immediate);
  w.SetResizing(true);
  ASSERT_TRUE(w.PaintCssGpuFrame(400, 200));
  EXPECT_TRUE(frames.back().immediate);
  EXPECT_EQ(panePaints, 2);
}

// Text typed into the main window reaches the panes it hosts once committed (an input method's
// composition in progress does not): the left pane's type-ahead takes it.
TEST_F(MainSkinWindowTest, CommittedTextReachesThePanes) {
  Stylesheet(400, 200);
  host.skin.package.embeddedPanes = true;
  MainSkinWindow& w = Open();
  std::vector<std::u16string> typed;
  MainSkinWindow::PaneInput input;
  input.text = [&](const zwin::TextInputEvent& e) {
    typed.push_back(e.text);
    return true;
  };
  w.SetPaneInput(std::move(input));
  ASSERT_TRUE(harness.Sim().SetFocus(w.Hwnd()));
  harness.Sim().InjectComposition(u"zh", 2);
  harness.Sim().InjectCommit(u"\u5468");
  harness.Sim().InjectCommit(u"\u00FC");
  harness.Settle();
  EXPECT_EQ(typed, (std::vector<std::u16string>{u"\u5468", u"\u00FC"}));
}

TEST_F(MainSkinWindowTest, ImageSkinsAreNotPaintedHere) {
  host.skin.atlas.scale = 1;
  MainSkinWindow& w = Open();
  frames.clear();
  EXPECT_FALSE(w.PaintCssGpuFrame(550, 186));
  EXPECT_TRUE(frames.empty());
}

TEST_F(MainSkinWindowTest, MaximiseTwiceRestoresTheExactRectangle) {
  Stylesheet(400, 120);
  MainSkinWindow& w = Open();
  harness.Sim().SetRect(w.Hwnd(), {37, 41, 437, 161});
  zwin::ScreenRect before;
  ASSERT_TRUE(harness.Sim().GetRect(w.Hwnd(), &before));
  w.ToggleMaximize();
  zwin::ScreenRect maxed;
  harness.Sim().GetRect(w.Hwnd(), &maxed);
  EXPECT_NE(maxed.right - maxed.left, before.right - before.left);
  w.ToggleMaximize();
  zwin::ScreenRect after;
  harness.Sim().GetRect(w.Hwnd(), &after);
  EXPECT_TRUE(after.left == before.left && after.top == before.top && after.right == before.right &&
              after.bottom == before.bottom);
  EXPECT_FALSE(w.Maximised());
}

TEST_F(MainSkinWindowTest, CloseInsideAHandlerDestroysAfterItOnce) {
  Stylesheet(400, 120);
  MainSkinWindow& w = Open();
  const zwin::WindowHandle h = w.Hwnd();
  harness.Sim().Post(h, WM_APP_EXIT, 0, 0);
  harness.Sim().InjectCloseRequest(h);
  harness.Settle();
  harness.Settle();
  EXPECT_FALSE(harness.Sim().IsWindow(h));
  EXPECT_EQ(host.shutdowns, 1);
  EXPECT_GE(host.saves, 1);
  EXPECT_EQ(w.Hwnd(), 0u);
}

// The lost-track watch runs on the first tick after playback starts and then every 1500 ms, with
// the time-limited accessibility test (a share that does not answer cannot hold the window).
TEST_F(MainSkinWindowTest, ALostTrackStopsPlaybackOnTheWatchRhythm) {
  host.skin.atlas.scale = 1;
  ztest::TempDir dir;
  const std::filesystem::path track = dir / "a.flac";
  std::ofstream(track) << "x";
  Open();
  host.playback.state = 1;
  host.playback.open = true;
  host.playback.path = track.u16string();
  harness.Sim().Advance(200);
  EXPECT_EQ(host.aborts, 0);
  std::filesystem::remove(track);
  harness.Sim().Advance(1000);  // ticks come, the watch waits for its period
  EXPECT_EQ(host.aborts, 0);
  harness.Sim().Advance(600);
  EXPECT_EQ(host.aborts, 1);
}

TEST_F(MainSkinWindowTest, AClickOnASkinControlDispatchesItsAction) {
  Stylesheet(400, 120);
  SkinRoleVisual& play = Add("main.play", SkinVisualKind::Button, 40, 30, 20, 20);
  play.action = "transport.play_pause";
  Add("main.art", SkinVisualKind::Decoration, 0, 0, 400, 120);  // above it, no action
  MainSkinWindow& w = Open();
  zwin::ScreenRect r;
  ASSERT_TRUE(harness.Sim().GetRect(w.Hwnd(), &r));
  harness.Sim().InjectClick({r.left + 45, r.top + 35});
  harness.Settle();
  harness.Sim().InjectClick({r.left + 5, r.top + 5});
  harness.Settle();
  EXPECT_EQ(host.dispatched, std::vector<std::string>{"main.play transport.play_pause"});
}

}  // namespace
