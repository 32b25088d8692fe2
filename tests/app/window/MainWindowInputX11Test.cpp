// The running program's main window on the X server of DISPLAY (Xvfb in CI), driven by xdotool
// as a user's mouse would: a click on the play button starts playback into the ALSA "null"
// device, and a drag on the background moves the window by the drag's distance. Skips without a
// display, xdotool or the built-in skin.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/window/SkinApp.h"
#include "engine/Player.h"
#include "engine/PlayerImpl.h"
#include "lib/text/Utf.h"
#include "platform/gpu/sim/HeadlessRenderTarget.h"
#include "render/LyricsSnapshot.h"
#include "render/RenderBackendManager.h"
#include "render/painters/PainterScale.h"
#include "skin/UiScale.h"
#include "support/AudioFixtures.h"
#include "support/ConsoleRun.h"
#include "support/RequiredTools.h"
#include "support/TempDir.h"
#include "support/X11WindowHarness.h"
#include "support/XwdImage.h"
#include "windows/CoverView.h"
#include "windows/MainSkinWindow.h"

namespace {

constexpr int kStartRounds = 24;
constexpr int kEdgeMargin = 12;

std::string Point(zwin::Point p) { return std::to_string(p.x) + " " + std::to_string(p.y); }

class MainWindowInputX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!ztest::X11WindowHarness::Available(&why)) GTEST_SKIP() << why;
    ASSERT_TRUE(ztest::HaveTool("xdotool"));
    const std::filesystem::path skinDir = ztest::ConsoleProgram("skins") / "kelvaro-ink-jade";
    if (!std::filesystem::exists(skinDir)) GTEST_SKIP() << "no built-in skin at " << skinDir;
    // Ten minutes of tone: long enough to be playing when the test looks.
    track = dir / "tone.flac";
    ASSERT_TRUE(ztest::RunFfmpeg(
        "-f lavfi -i sine=frequency=440:duration=600 -ac 2 -metadata title=\"Fixture Title\" "
        "-metadata artist=\"Fixture Artist\" " +
        ztest::Quoted(track)));

    harness = std::make_unique<ztest::X11WindowHarness>();
    scope = std::make_unique<zwin::ScopedWindowSystem>(harness->X11());
    player.Engine()->consoleQuiet.store(true);
    app.SetPlayer(&player);
    app.SetContentNetwork(false);
    ASSERT_TRUE(app.LoadSkin(u"", nullptr));
    SetPainterScaler([](int32_t length) { return ScaleForMainWindow(length); });
    window = std::make_unique<MainSkinWindow>(harness->X11(), app);
    app.SetMainWindow(window.get());
    app.BindActions();
    window->SetFramePresented([this] { ++presented; });
    ASSERT_TRUE(window->Create());
    for (int round = 0; round < kStartRounds && presented == 0; ++round)
      harness->RunUntil([&] { return presented > 0; });
    ASSERT_GT(presented, 0) << "no frame reached the window";
    harness->Settle();
  }
  void TearDown() override {
    if (window && window->Hwnd()) {
      harness->X11().Destroy(window->Hwnd());
      harness->RunUntil([&] { return window->Hwnd() == 0; });
    }
    window.reset();
    scope.reset();
    harness.reset();
  }
  zwin::Point ScreenOf(int32_t x, int32_t y) {
    zwin::ScreenRect r;
    harness->X11().GetRect(window->Hwnd(), &r);
    return {r.left + x, r.top + y};
  }

  ztest::TempDir dir;
  std::filesystem::path track;
  Player player;
  SkinApp app;
  std::unique_ptr<ztest::X11WindowHarness> harness;
  std::unique_ptr<zwin::ScopedWindowSystem> scope;
  std::unique_ptr<MainSkinWindow> window;
  int presented = 0;
};

TEST_F(MainWindowInputX11, AClickOnPlayStartsPlayback) {
  ASSERT_EQ(app.OpenFiles({Utf8ToWide(track.string())}), 0);
  ASSERT_EQ(player.GetState(), 0);
  // The play button: the topmost visual with the play action.
  const SkinRoleVisual* play = app.Skin()->package.FindVisual("main.play");
  ASSERT_NE(play, nullptr);
  const RenderRect r = window->MapRoleRect(*play);
  ASSERT_FALSE(r.IsEmpty());
  const zwin::Point centre = ScreenOf((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  ASSERT_TRUE(ztest::X11WindowHarness::Xdotool("mousemove " + Point(centre) + " click 1"));
  Player::Impl& e = *player.Engine();
  EXPECT_TRUE(harness->RunUntil([&] {
    return player.GetState() == 1 || e.framesPlayed.load() > 0;
  })) << "playback did not start: "
      << player.LastError() << " state " << player.GetState() << " hover " << window->HoverCode()
      << " at " << Point(centre);
  EXPECT_EQ(app.QueueIndex(), 0);
  player.Shutdown(3000);
}

ztest::XwdImage Capture(ztest::X11WindowHarness& harness, const MainSkinWindow& window,
                        const std::filesystem::path& file);

// The cover beside the track and its .lrc reach the real window: once the services answered,
// the cover visual shows the picture's colour and the track line its lyric.
TEST_F(MainWindowInputX11, ThePlayingTracksCoverAndLyricsReachTheWindow) {
  // A pure red folder picture and lyrics from the first second on.
  ASSERT_TRUE(ztest::RunFfmpeg("-f lavfi -i color=c=red:s=64x64 -frames:v 1 " +
                               ztest::Quoted(dir / "cover.jpg")));
  {
    std::FILE* f = std::fopen((dir / "tone.lrc").string().c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("[00:00.00]Fixture lyric line\n[00:30.00]Second line\n[09:00.00]Late line\n", f);
    std::fclose(f);
  }
  ASSERT_EQ(app.OpenFiles({Utf8ToWide(track.string())}), 0);
  // Started paused, so the frame shows a track held still.
  ASSERT_TRUE(player.Open(Utf8ToWide(track.string())));
  ASSERT_TRUE(player.Play(true));
  ASSERT_TRUE(harness->RunUntil([&] { return player.GetState() == 2; })) << player.GetState();
  // The tick follows the track and asks the services; their answers repaint the window.
  const auto ready = [&] {
    harness->Advance(40);
    CoverImageSource* cover = app.CoverSource();
    const LyricsSnapshotSource* lyrics = app.LyricsSource();
    return cover && CoverIsDrawable(cover->CurrentImage(0)) && lyrics &&
           lyrics->Snapshot()->state == LyricsSnapshot::kReady;
  };
  for (int round = 0; round < kStartRounds && !ready(); ++round) harness->RunUntil(ready);
  ASSERT_TRUE(ready()) << "the cover or the lyrics never arrived: cover source "
                       << (app.CoverSource() != nullptr) << " lyrics state "
                       << (app.LyricsSource() ? int{app.LyricsSource()->Snapshot()->state} : -1);
  // The cover's cross-fade starts with the first frame that paints the picture, which a busy
  // machine may not have built yet when the services answered: one frame now, then one past the
  // cross-fade.
  for (const int64_t ms : {0, 400}) {
    harness->Advance(ms);
    const int before = presented;
    harness->X11().Invalidate(window->Hwnd());
    ASSERT_TRUE(harness->RunUntil([&] { return presented > before; }));
  }
  harness->Settle();

  const ztest::XwdImage shot = Capture(*harness, *window, dir / "main.xwd");
  ASSERT_EQ(shot.width, window->ClientWidth());
  ASSERT_EQ(shot.height, window->ClientHeight());
  // The screen shows the frame the window built: the same scene rendered off screen, composed
  // over the window's opaque colour, differs by at most 2 per channel (the time display and the
  // spectrum, which move between frames, left out).
  auto offscreen = std::make_shared<zgpu::HeadlessRenderTarget>(shot.width, shot.height);
  ASSERT_TRUE(RenderBackendManager::Instance().Present(offscreen, window->Scene(), true));
  const auto ref = offscreen->LastFrame();
  ASSERT_EQ(ref.width, shot.width);
  const SkinRoleVisual* win = app.Skin()->package.FindVisual("main.window");
  const uint32_t c = win && win->hasColor ? win->color : 0;  // 0x00BBGGRR
  const int back[3] = {static_cast<int>((c >> 16) & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                       static_cast<int>(c & 0xFF)};
  const auto maskOf = [&](const char* id) {
    return window->MapRoleRect(*app.Skin()->package.FindVisual(id));
  };
  const RenderRect masks[] = {maskOf("main.lcd"), maskOf("main.vis"), maskOf("main.position")};
  int worst = 0;
  for (int32_t y = 0; y < shot.height; ++y) {
    for (int32_t x = 0; x < shot.width; ++x) {
      bool masked = false;
      for (const RenderRect& m : masks)
        masked = masked || (x >= m.left && x < m.right && y >= m.top && y < m.bottom);
      if (masked) continue;
      const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(shot.width) + size_t(x)) * 4;
      const int a = ref.bgra[i + 3];
      const uint32_t px = shot.Pixel(x, y);
      const int shown[3] = {static_cast<int>(px & 0xFF), static_cast<int>((px >> 8) & 0xFF),
                            static_cast<int>((px >> 16) & 0xFF)};
      for (int k = 0; k < 3; ++k) {
        const int want = ref.bgra[i + k] + (255 - a) * back[k] / 255;
        worst = std::max(worst, std::abs(want - shown[k]));
      }
    }
  }
  EXPECT_LE(worst, 2);
  RenderBackendManager::Instance().DropSurface(offscreen.get());
  const RenderRect cover = window->MapRoleRect(*app.Skin()->package.FindVisual("main.cover"));
  const uint32_t centre =
      shot.Pixel((cover.left + cover.right) / 2, (cover.top + cover.bottom) / 2);
  EXPECT_GT((centre >> 16) & 0xFF, 200u) << std::hex << centre;  // red
  EXPECT_LT((centre >> 8) & 0xFF, 60u) << std::hex << centre;
  // The track line holds text: bright pixels on the dark board.
  const RenderRect line = window->MapRoleRect(*app.Skin()->package.FindVisual("main.track"));
  int bright = 0;
  for (int32_t y = line.top; y < line.bottom; ++y) {
    for (int32_t x = line.left; x < line.right; ++x) {
      if (((shot.Pixel(x, y) >> 8) & 0xFF) > 180) ++bright;
    }
  }
  EXPECT_GT(bright, 100) << "no text in the track line";
  player.Shutdown(3000);
}

// The window as the screen shows it now.
ztest::XwdImage Capture(ztest::X11WindowHarness& harness, const MainSkinWindow& window,
                        const std::filesystem::path& file) {
  ztest::XwdImage shot;
  std::string out;
  std::string error;
  EXPECT_EQ(
      ztest::RunCommand("xwd -silent -id " + std::to_string(harness.X11().NativeId(window.Hwnd())) +
                            " -out " + ztest::Quoted(file),
                        out),
      0)
      << out;
  EXPECT_TRUE(ztest::ReadXwd(file.string(), &shot, &error)) << error;
  return shot;
}

TEST_F(MainWindowInputX11, HoverChangesOnlyThatButtonsPixels) {
  MainSkinWindow& w = *window;
  const RenderRect next = w.MapRoleRect(*app.Skin()->package.FindVisual("main.next"));
  ASSERT_FALSE(next.IsEmpty());
  const auto frame = [&](const char* what) {
    const int before = presented;
    EXPECT_TRUE(harness->RunUntil([&] { return presented > before; })) << what;
    harness->Settle();
  };
  // The pointer away from every control first.
  ASSERT_TRUE(ztest::X11WindowHarness::Xdotool("mousemove " + Point(ScreenOf(-50, -50))));
  harness->X11().Invalidate(w.Hwnd());
  frame("idle");
  const ztest::XwdImage idle = Capture(*harness, w, dir / "idle.xwd");
  const int before = presented;
  ASSERT_TRUE(ztest::X11WindowHarness::Xdotool(
      "mousemove " + Point(ScreenOf((next.left + next.right) / 2, (next.top + next.bottom) / 2))));
  // The hover repaints the window.
  ASSERT_TRUE(
      harness->RunUntil([&] { return w.HoverCode() == kHitButtonVisual && presented > before; }));
  harness->Settle();
  const ztest::XwdImage hover = Capture(*harness, w, dir / "hover.xwd");
  ASSERT_EQ(idle.width, hover.width);
  ASSERT_EQ(idle.height, hover.height);
  int inside = 0;
  int outside = 0;
  for (int32_t y = 0; y < idle.height; ++y) {
    for (int32_t x = 0; x < idle.width; ++x) {
      if (idle.Pixel(x, y) == hover.Pixel(x, y)) continue;
      const bool in = x >= next.left && x < next.right && y >= next.top && y < next.bottom;
      (in ? inside : outside) += 1;
    }
  }
  EXPECT_GT(inside, 0) << "the hovered button did not change";
  EXPECT_EQ(outside, 0) << "pixels outside the hovered button changed";
}

TEST_F(MainWindowInputX11, ADragOnTheBackgroundMovesTheWindow) {
  // A point of the background: no control there and away from the resize band.
  zwin::Point grab{-1, -1};
  for (int32_t y = kEdgeMargin; y < window->ClientHeight() - kEdgeMargin && grab.x < 0; y += 4) {
    for (int32_t x = kEdgeMargin; x < window->ClientWidth() - kEdgeMargin; x += 4) {
      if (window->HitTest(x, y) == kHitNone) {
        grab = {x, y};
        break;
      }
    }
  }
  ASSERT_GE(grab.x, 0) << "no background point";
  zwin::ScreenRect before;
  ASSERT_TRUE(harness->X11().GetRect(window->Hwnd(), &before));
  const zwin::Point from = ScreenOf(grab.x, grab.y);
  const zwin::Point to{from.x + 40, from.y + 30};
  ASSERT_TRUE(ztest::X11WindowHarness::Xdotool("mousemove " + Point(from) + " mousedown 1"));
  harness->Settle();
  ASSERT_TRUE(ztest::X11WindowHarness::Xdotool("mousemove " + Point({from.x + 20, from.y + 15})));
  harness->Settle();
  ASSERT_TRUE(ztest::X11WindowHarness::Xdotool("mousemove " + Point(to) + " mouseup 1"));
  zwin::ScreenRect after;
  EXPECT_TRUE(harness->RunUntil([&] {
    harness->X11().GetRect(window->Hwnd(), &after);
    return after.left == before.left + 40 && after.top == before.top + 30;
  })) << "moved to "
      << after.left << "," << after.top << " from " << before.left << "," << before.top;
  EXPECT_EQ(after.right - after.left, before.right - before.left);
}

}  // namespace
