// The rectangles the main window keeps from one frame to the next: after each change that can move
// a visual, every kept rectangle equals a fresh layout of the same visual, and a frame in which
// nothing the layout reads changed lays out nothing. The built-in skin on the headless window
// system; frames are built and handed to a present that keeps nothing.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "lib/text/Utf.h"
#include "render/painters/PainterScale.h"
#include "skin/DesignShortEdge.h"
#include "skin/SkinSet.h"
#include "skin/UiScale.h"
#include "support/ConsoleRun.h"
#include "support/SimWindowHarness.h"
#include "windows/MainSkinWindow.h"
#include "windows/MainWindowHost.h"
#include "windows/MainWindowText.h"

namespace {

// Feeds the window a track whose playback facts stay the same at each call, so that rectangles
// move only through what a test does to the skin, the window size or the scale. The fixture puts a
// real MainSkinWindow on this host, and its tests run in one order: change some state, paint a
// frame, then look at the result. They judge the frame by comparing KeptRoleRect with a new
// MapRoleRect, or by watching the RoleRectsLaidOut counter. The changes go straight into the
// shared skin and host objects, and the tests never invalidate the window themselves.
class TitleHost final : public MainWindowHost {
 public:
  SkinSet* Skin() override { return &skin; }
  MainWindowPlayback Playback() override {
    MainWindowPlayback pb;
    pb.state = 1;
    pb.open = true;
    pb.duration = 240;
    pb.position = 12;
    return pb;
  }
  void FillTextFacts(MainWindowTextFacts& facts) override {
    facts.nowPlayingTitle = title;
    facts.title = title;
    facts.artist = u"Artist";
  }
  std::u16string NowPlayingTitleText() override { return title; }

  SkinSet skin;
  std::u16string title = u"Short";
};

class MainWindowRoleRectsTest : public ::testing::Test {
 protected:
  MainWindowRoleRectsTest() : scope(harness.Sim()) { SetReferenceShortEdge(1080); }
  // The window is null when SetUp stopped at an early assertion. Otherwise it is destroyed in the
  // simulated system first and Settle runs while the object still exists, so a late message finds
  // it alive. The reference edge is set outside the fixture and would carry over into later tests
  // if not put back.
  ~MainWindowRoleRectsTest() override {
    if (window && window->Hwnd()) harness.Sim().Destroy(window->Hwnd());
    harness.Settle();
    window.reset();
    SetReferenceShortEdge(kDefaultDesignShortEdge);
  }

  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(SkinDir())) << "no built-in skin at " << SkinDir();
    ASSERT_TRUE(host.skin.Load(Utf8ToWide(SkinDir().string())));
    SetPainterScaler([](int32_t length) { return ScaleForMainWindow(length); });
    window = std::make_unique<MainSkinWindow>(harness.Sim(), host);
    // Set before Create, so that a paint during creation or Settle already goes to this present.
    window->SetPresentFn([](zwin::WindowHandle, WindowRenderScene&, bool) { return true; });
    ASSERT_TRUE(window->Create());
    harness.Settle();
  }

  static std::filesystem::path SkinDir() {
    return ztest::ConsoleProgram("skins") / "kelvaro-ink-jade";
  }

  // Reads the client size at each call, so a frame after Resize is built at the new size.
  void Frame() { window->PaintCssGpuFrame(window->ClientWidth(), window->ClientHeight()); }

  // Every visual the main window lays out.
  std::vector<const SkinRoleVisual*> Visuals() {
    std::vector<const SkinRoleVisual*> out;
    for (const char* role : {"main", "playlist"}) {
      for (const SkinRoleVisual* v : host.skin.package.VisualsOfRole(role)) out.push_back(v);
    }
    return out;
  }
  // A fresh layout of every visual, by id.
  std::map<std::string, RenderRect> FreshRects() {
    std::map<std::string, RenderRect> out;
    for (const SkinRoleVisual* v : Visuals()) out[v->id] = window->MapRoleRect(*v);
    return out;
  }
  // Returns the skin's own visual, so a caller's edit changes what the next layout reads. An
  // unknown id fails the test but still yields a dummy to write to, as a function returning a
  // reference can't use ASSERT.
  SkinRoleVisual& Visual(const char* id) {
    SkinRoleVisual* v = host.skin.package.FindVisual(id);
    EXPECT_NE(v, nullptr) << id;
    static SkinRoleVisual none;
    return v ? *v : none;
  }
  // The top left corner stays put; negative values shrink the window.
  void Resize(int32_t dw, int32_t dh) {
    zwin::ScreenRect r;
    ASSERT_TRUE(harness.Sim().GetRect(window->Hwnd(), &r));
    r.right += dw;
    r.bottom += dh;
    ASSERT_TRUE(harness.Sim().SetRect(window->Hwnd(), r));
    harness.Settle();
  }

  // Declaration order matters: scope takes the harness's Sim, and the window holds on to both Sim
  // and host, so it comes last and goes first.
  ztest::SimWindowHarness harness;
  zwin::ScopedWindowSystem scope;
  TitleHost host;
  std::unique_ptr<MainSkinWindow> window;
};

TEST_F(MainWindowRoleRectsTest, KeptRectanglesEqualAFreshLayoutAfterEveryChange) {
  struct Change {
    const char* what;
    std::function<void()> apply;
    bool moves;  // the change moves at least one visual
  };
  // The changes add up, each starting from what the earlier ones left: widths +120 and -120 cancel
  // out, and a pane is made a split before its stored size is set. That size is the design width
  // plus 40, so it differs from the design whatever the skin says.
  const Change changes[] = {
      {"a wider window", [&] { Resize(120, 0); }, true},
      {"a taller window", [&] { Resize(0, 60); }, true},
      {"the window back to its size", [&] { Resize(-120, -60); }, true},
      {"the lcd hidden", [&] { host.skin.runtime.SetVisualState("main.lcd", 0); }, true},
      {"the lcd shown", [&] { host.skin.runtime.SetVisualState("main.lcd", 1); }, true},
      {"the lcd made a split pane", [&] { Visual("main.lcd").splitEast = true; }, false},
      {"the split pane's stored size",
       [&] { host.skin.splitDrag.sizes["main.lcd"] = Visual("main.lcd").width + 40; }, true},
      {"the split size forgotten", [&] { host.skin.splitDrag.sizes.clear(); }, true},
      {"the seek bar made a north split pane", [&] { Visual("main.seek").splitNorth = true; },
       false},
      {"the north split's stored top", [&] { host.skin.splitDrag.northTop = 20; }, true},
      {"a design rectangle edited", [&] { Visual("main.lcd").x += 7; }, true},
      {"a design size edited", [&] { Visual("main.lcd").width += 9; }, true},
      {"the UI scale", [&] { SetReferenceShortEdge(720); }, true},
      {"the UI scale back", [&] { SetReferenceShortEdge(1080); }, false},
      {"the library navigation folded", [&] { host.skin.layout.libraryNavigationCollapsed = true; },
       false},
      {"a longer title", [&] { host.title = u"A much longer title than before, far longer"; },
       false},
      {"the skin loaded again",
       [&] { ASSERT_TRUE(host.skin.Load(Utf8ToWide(SkinDir().string()))); }, false},
  };
  // Gives the window rectangles to keep before the first change; without it that change would meet
  // nothing stale.
  Frame();
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    const std::map<std::string, RenderRect> before = FreshRects();
    c.apply();
    Frame();
    const std::map<std::string, RenderRect> after = FreshRects();
    // False makes no demand either way; it doesn't claim that the rectangles stay where they were.
    if (c.moves) {
      EXPECT_NE(before, after) << "the change moves nothing";
    }
    size_t kept = 0;
    // Listed anew for each change, since loading the skin again may replace the visuals that older
    // pointers refer to.
    for (const SkinRoleVisual* v : Visuals()) {
      const RenderRect* r = window->KeptRoleRect(*v);
      if (!r) continue;
      ++kept;
      const RenderRect& fresh = after.at(v->id);
      EXPECT_EQ(*r, fresh) << v->id << ": kept " << r->left << "," << r->top << "," << r->right
                           << "," << r->bottom << " against " << fresh.left << "," << fresh.top
                           << "," << fresh.right << "," << fresh.bottom;
    }
    // Visuals without a kept rectangle are skipped above, so this stops the loop from passing with
    // nothing compared.
    EXPECT_GT(kept, 0u);
  }
}

TEST_F(MainWindowRoleRectsTest, AFrameInWhichNothingTheLayoutReadsChangedLaysOutNothing) {
  Frame();
  const int64_t first = window->RoleRectsLaidOut();
  // Rules out a counter stuck at zero, which would make the equality below hold for nothing.
  EXPECT_GT(first, 0);
  host.title = u"Another title";
  Frame();
  Frame();
  EXPECT_EQ(window->RoleRectsLaidOut(), first);
  // Hiding a visual must raise the count again, which shows that the still counter before came
  // from unchanged layout input and not from frames that had stopped checking.
  host.skin.runtime.SetVisualState("main.lcd", 0);
  Frame();
  EXPECT_GT(window->RoleRectsLaidOut(), first);
}

}  // namespace
