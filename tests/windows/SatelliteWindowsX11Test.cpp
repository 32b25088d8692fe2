// The built-in skin's satellites on the X server of DISPLAY (Xvfb in CI): each satellite, read
// back with `xwd -id`, equals the off-screen render of its frame at most 2 per channel; an
// xdotool drag of the main window's background moves the docked group by the same distance, also
// in quick steps; and a drag or edge resize goes on past the window's edge without the keyboard
// focus. Skips without a display or without the built skin.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "engine/Equalizer.h"
#include "lib/text/Utf.h"
#include "platform/gpu/sim/HeadlessRenderTarget.h"
#include "platform/sys/Clock.h"
#include "render/RenderBackendManager.h"
#include "render/painters/PainterScale.h"
#include "skin/SkinSet.h"
#include "skin/UiScale.h"
#include "support/ConsoleRun.h"
#include "support/TempDir.h"
#include "support/X11WindowHarness.h"
#include "support/XDamageListener.h"
#include "windows/EqWindow.h"
#include "windows/FramePacer.h"
#include "windows/MainSkinWindow.h"
#include "windows/MainWindowHost.h"
#include "windows/SatelliteHost.h"
#include "windows/SatelliteWindow.h"
#include "windows/SatelliteWindows.h"

#include <SDL.h>

// Xlib last: its macros collide with names above.
#include <X11/Xlib.h>
#undef None
#undef CursorShape
#undef DestroyAll

namespace satellite_windows_x11_test {

namespace {

constexpr int kMaxChannelDiff = 2;
constexpr int kStartRounds = 24;

class FixedHost final : public MainWindowHost, public SatelliteHost {
 public:
  SkinSet* Skin() override { return &skin; }
  // Stopped, or a long track playing since playingSinceMs on the process clock.
  MainWindowPlayback Playback() override {
    MainWindowPlayback pb;
    if (playingSinceMs < 0) return pb;
    pb.state = 1;
    pb.open = true;
    pb.duration = kTrackSeconds;
    pb.position = static_cast<double>(zsys::Clock::Instance().NowMs() - playingSinceMs) / 1000.0;
    return pb;
  }
  // A tone whose loudness swells, so the spectrum moves.
  int32_t ReadVisSamples(float* dst, int32_t count, double* sampleRate) override {
    if (playingSinceMs < 0) return 0;
    const double t = static_cast<double>(zsys::Clock::Instance().NowMs()) / 1000.0;
    const double level = 0.5 + 0.4 * std::sin(t * 3.0);
    for (int32_t i = 0; i < count; ++i)
      dst[i] = static_cast<float>(level * std::sin(2.0 * 3.14159265 * 1000.0 * i / 48000.0));
    *sampleRate = 48000;
    return count;
  }
  static constexpr double kTrackSeconds = 240;
  int64_t playingSinceMs = -1;
  Equalizer* Eq() override { return &eq; }
  bool OnMainWindowDragged(int32_t left, int32_t top) override {
    if (!group) return false;
    group->MoveMain(left, top);
    return true;
  }
  SatelliteWindows* group = nullptr;
  SkinSet skin;
  Equalizer eq;
};

uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) |
         b[at + 3];
}

// A 32-bit ZPixmap xwd dump as BGR rows; false for anything else.
bool ReadXwd(const std::filesystem::path& file, std::vector<uint8_t>* bgra, int32_t* w,
             int32_t* h) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), {});
  constexpr size_t kHeaderFields = 25;
  if (b.size() < kHeaderFields * 4) return false;
  const uint32_t headerSize = Be32(b, 0);
  *w = static_cast<int32_t>(Be32(b, 16));
  *h = static_cast<int32_t>(Be32(b, 20));
  const uint32_t bitsPerPixel = Be32(b, 44);
  const uint32_t bytesPerLine = Be32(b, 48);
  const uint32_t colors = Be32(b, 76);
  constexpr uint32_t kZPixmap = 2;
  if (Be32(b, 8) != kZPixmap || bitsPerPixel != 32 || Be32(b, 28) != 0) return false;
  const size_t pixels = headerSize + size_t{colors} * 12;
  if (b.size() < pixels + size_t{bytesPerLine} * static_cast<size_t>(*h)) return false;
  bgra->assign(static_cast<size_t>(*w) * static_cast<size_t>(*h) * 4, 255);
  for (int32_t y = 0; y < *h; ++y) {
    for (int32_t x = 0; x < *w; ++x) {
      const size_t s = pixels + size_t{bytesPerLine} * static_cast<size_t>(y) + size_t(x) * 4;
      const size_t d = (static_cast<size_t>(y) * static_cast<size_t>(*w) + size_t(x)) * 4;
      for (int k = 0; k < 3; ++k) (*bgra)[d + k] = b[s + k];
    }
  }
  return true;
}

class SatelliteWindowsX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!ztest::X11WindowHarness::Available(&why)) GTEST_SKIP() << why;
    const std::filesystem::path skinDir = ztest::ConsoleProgram("skins") / "kelvaro-ink-jade";
    if (!std::filesystem::exists(skinDir)) GTEST_SKIP() << "no built-in skin at " << skinDir;
    harness = std::make_unique<ztest::X11WindowHarness>();
    clockScope = std::make_unique<zsys::ScopedClock>(harness->Clock());
    scope = std::make_unique<zwin::ScopedWindowSystem>(harness->X11());
    ASSERT_TRUE(host.skin.Load(Utf8ToWide(skinDir.string())));
    SetPainterScaler([](int32_t length) { return ScaleForMainWindow(length); });
    main = std::make_unique<MainSkinWindow>(harness->X11(), host);
    main->SetFramePresented([this] { ++mainFrames; });
    ASSERT_TRUE(main->Create()) << harness->X11().LastError();
    satellites = std::make_unique<SatelliteWindows>(harness->X11(), host);
    satellites->SetMainWindow(main->Hwnd());
    host.group = satellites.get();
    WaitFor([this] { return mainFrames > 0; });
  }
  void TearDown() override {
    if (!harness) return;
    host.group = nullptr;
    satellites.reset();
    if (main && main->Hwnd()) {
      harness->X11().Destroy(main->Hwnd());
      harness->RunUntil([&] { return main->Hwnd() == 0; });
    }
  }
  // The GPU backend starts on its own thread; a loaded machine may take a while.
  void WaitFor(const std::function<bool()>& done) {
    for (int round = 0; round < kStartRounds && !done(); ++round) harness->RunUntil(done);
    ASSERT_TRUE(done());
    harness->Settle();
  }
  zwin::ScreenRect RectOf(zwin::WindowHandle w) {
    zwin::ScreenRect r;
    harness->X11().GetRect(w, &r);
    return r;
  }

  std::unique_ptr<ztest::X11WindowHarness> harness;
  std::unique_ptr<zsys::ScopedClock> clockScope;
  std::unique_ptr<zwin::ScopedWindowSystem> scope;
  FixedHost host;
  std::unique_ptr<MainSkinWindow> main;
  std::unique_ptr<SatelliteWindows> satellites;
  int mainFrames = 0;
};

TEST_F(SatelliteWindowsX11, EachSatelliteShowsItsOffScreenFrame) {
  for (int i = 0; i < SatelliteWindows::kCount; ++i) {
    SCOPED_TRACE(i);
    // One at a time beside the main window, so that it lies wholly on the screen.
    for (int j = 0; j < SatelliteWindows::kCount; ++j) satellites->Show(j, false);
    satellites->Show(i, true);
    satellites->FitGroupOnWorkArea();
    SatelliteWindow& window = *satellites->Window(i);
    ASSERT_TRUE(window.Visible());
    const int64_t before = window.FramesPresented();
    window.RequestFrames();
    WaitFor([&] { return window.FramesPresented() > before; });

    ztest::TempDir dir;
    const std::filesystem::path dump = dir / "satellite.xwd";
    const std::string cmd = "xwd -silent -id " +
                            std::to_string(harness->X11().NativeId(window.Hwnd())) + " -out " +
                            ztest::Quoted(dump);
    std::string out;
    ASSERT_EQ(ztest::RunCommand(cmd, out), 0) << out;
    std::vector<uint8_t> shown;
    int32_t w = 0;
    int32_t h = 0;
    ASSERT_TRUE(ReadXwd(dump, &shown, &w, &h));
    ASSERT_EQ(w, window.ClientWidth());
    ASSERT_EQ(h, window.ClientHeight());

    auto offscreen = std::make_shared<zgpu::HeadlessRenderTarget>(w, h);
    ASSERT_TRUE(RenderBackendManager::Instance().Present(offscreen, window.Scene(), true));
    const auto ref = offscreen->LastFrame();
    const SkinRoleVisual* win = host.skin.package.FindVisual(i == 0   ? "playlist.window"
                                                             : i == 1 ? "eq.window"
                                                                      : "lyrics.window");
    const uint32_t c = win && win->hasColor ? win->color : 0;  // 0x00BBGGRR
    const uint8_t back[3] = {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                             static_cast<uint8_t>(c)};
    int worst = 0;
    for (size_t p = 0; p + 3 < shown.size(); p += 4) {
      const int a = ref.bgra[p + 3];
      for (int k = 0; k < 3; ++k) {
        const int want = ref.bgra[p + k] + (255 - a) * back[k] / 255;
        worst = std::max(worst, std::abs(want - static_cast<int>(shown[p + k])));
      }
    }
    EXPECT_LE(worst, kMaxChannelDiff);
    RenderBackendManager::Instance().DropSurface(offscreen.get());
  }
}

// Where the server has the window (not what the window system remembers of it).
zwin::ScreenRect ServerRect(uint64_t xid) {
  Display* d = zwin::X11WindowSystem::OpenDisplay(nullptr);
  zwin::ScreenRect r;
  if (!d) return r;
  XWindowAttributes a{};
  ::Window child = 0;
  int x = 0;
  int y = 0;
  if (XGetWindowAttributes(d, xid, &a) &&
      XTranslateCoordinates(d, xid, DefaultRootWindow(d), 0, 0, &x, &y, &child)) {
    r = {x, y, x + a.width, y + a.height};
  }
  XCloseDisplay(d);
  return r;
}

// Runs xdotool while the window system pumps, so that the program sees the input as it comes.
bool XdotoolWhilePumping(zwin::X11WindowSystem& system, const std::string& args) {
  auto done =
      std::async(std::launch::async, [args] { return ztest::X11WindowHarness::Xdotool(args); });
  constexpr int kTimeoutMs = 20000;
  system.PumpUntil(
      [&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
      kTimeoutMs);
  return done.get();
}

TEST_F(SatelliteWindowsX11, TenSecondsOfPlayingDrawLittleOfTheMainWindowAndNothingOfTheLyrics) {
  ztest::XDamageListener damage;
  std::string why;
  ASSERT_TRUE(damage.Ok(&why)) << why;
  for (int i = 0; i < SatelliteWindows::kCount; ++i) satellites->Show(i, true);
  host.playingSinceMs = harness->Clock().NowMs();
  harness->Advance(FramePacer::kKeepAliveMs + 1000);  // first frames; the pacers fall silent
  const std::array<zwin::WindowHandle, 4> windows = satellites->Handles();
  for (zwin::WindowHandle w : windows) ASSERT_TRUE(damage.Watch(harness->X11().NativeId(w)));
  harness->Settle();
  damage.Collect();
  damage.Reset();
  constexpr int64_t kPlayMs = 10000;
  constexpr int64_t kStepMs = 33;
  for (int64_t t = 0; t < kPlayMs; t += kStepMs) {
    harness->Advance(kStepMs);
    harness->Settle();
    damage.Collect();
  }
  const uint64_t lyrics = harness->X11().NativeId(satellites->Window(DockGroup::kLyrics)->Hwnd());
  EXPECT_EQ(damage.Of(lyrics).reports, 0);
  const ztest::XDamageListener::Window shown = damage.Of(harness->X11().NativeId(main->Hwnd()));
  EXPECT_GE(shown.frames, kPlayMs / 1000);  // the spectrum, the time and the thumb move
  EXPECT_LT(shown.largestFrame, int64_t{main->ClientWidth()} * main->ClientHeight() / 4);
}

TEST_F(SatelliteWindowsX11, DraggingTheMainBackgroundMovesTheDockedGroup) {
  for (int i = 0; i < SatelliteWindows::kCount; ++i) satellites->Show(i, true);
  harness->Settle();
  const std::array<zwin::WindowHandle, 4> h = satellites->Handles();
  std::array<zwin::ScreenRect, 4> before;
  for (size_t i = 0; i < 4; ++i) before[i] = RectOf(h[i]);
  // A point of the main window's background: left of the time display, below the cover.
  const zwin::Point grab{before[0].left + main->ClientWidth() / 2,
                         before[0].top + main->ClientHeight() / 4};
  const zwin::Point to{grab.x + 200, grab.y + 100};
  harness->Move(grab);
  harness->Button(grab, zwin::MouseButton::Left, true, 0);
  harness->Move({grab.x + 100, grab.y + 50});
  harness->Move(to);
  harness->Button(to, zwin::MouseButton::Left, false, 0);
  WaitFor([&] { return RectOf(h[0]).left == before[0].left + 200; });
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(RectOf(h[i]).left, before[i].left + 200);
    EXPECT_EQ(RectOf(h[i]).top, before[i].top + 100);
  }
}

TEST_F(SatelliteWindowsX11, IdleSatellitesPresentNothingAfterTwoSeconds) {
  for (int i = 0; i < SatelliteWindows::kCount; ++i) satellites->Show(i, true);
  WaitFor([&] {
    for (int i = 0; i < SatelliteWindows::kCount; ++i) {
      if (satellites->Window(i)->FramesPresented() == 0) return false;
    }
    return true;
  });
  harness->Advance(FramePacer::kKeepAliveMs + 200);
  std::array<int64_t, SatelliteWindows::kCount> settled{};
  for (int i = 0; i < SatelliteWindows::kCount; ++i)
    settled[i] = satellites->Window(i)->FramesPresented();
  harness->Advance(5000);
  harness->Settle();
  for (int i = 0; i < SatelliteWindows::kCount; ++i)
    EXPECT_EQ(satellites->Window(i)->FramesPresented(), settled[i]) << i;
}

TEST_F(SatelliteWindowsX11, AnXdotoolDragOnABandChangesThatBandOnly) {
  satellites->Show(DockGroup::kEqualizer, true);
  satellites->FitGroupOnWorkArea();
  EqWindow& eq = satellites->Equalizer();
  WaitFor([&] { return eq.FramesPresented() > 0; });
  const SkinRoleVisual* bands = host.skin.package.FindVisual("eq.bands");
  ASSERT_NE(bands, nullptr);
  const RenderRect r = eq.MapRoleRect(*bands);
  // The thumb of band 3 sits half-way (0 dB): find it along the middle of the bands.
  const int32_t band = 3;
  int32_t x = -1;
  const int32_t y = (r.top + r.bottom) / 2;
  for (int32_t at = r.left; at < r.right && x < 0; ++at) {
    if (eq.HitBand({at, y}) == band) x = at;
  }
  ASSERT_GE(x, 0);
  x += 2;
  const zwin::ScreenRect w = RectOf(eq.Hwnd());
  const zwin::Point press{w.left + x, w.top + y};
  harness->Move(press);
  harness->Button(press, zwin::MouseButton::Left, true, 0);
  harness->Move({press.x, press.y - 20});
  harness->Move({press.x, w.top});  // above the travel: the top
  harness->Button({press.x, w.top}, zwin::MouseButton::Left, false, 0);
  WaitFor([&] { return eq.DragBand() == -1 && host.eq.BandGain(band - 1) > 11.9f; });
  for (int32_t b = 0; b < kEqBandCount; ++b) {
    if (b != band - 1) {
      EXPECT_FLOAT_EQ(host.eq.BandGain(b), 0.0f) << b;
    }
  }
  EXPECT_FLOAT_EQ(host.eq.Preamp(), 0.0f);
}

// Ten quick 17-pixel steps of a drag, back and forth: a move event of an earlier step that
// arrives after a later step must not put a window back, so every docked satellite stays at its
// offset from the main window, on the server too.
TEST_F(SatelliteWindowsX11, QuickDragStepsKeepEveryDockedSatelliteAtItsOffset) {
  constexpr int kDrags = 6;
  constexpr int kSteps = 10;
  constexpr int kStepPx = 17;
  for (int i = 0; i < SatelliteWindows::kCount; ++i) satellites->Show(i, true);
  satellites->FitGroupOnWorkArea();
  harness->Settle();
  const std::array<zwin::WindowHandle, 4> h = satellites->Handles();
  std::array<zwin::Point, 4> offset{};
  for (size_t i = 1; i < 4; ++i) {
    offset[i] = {RectOf(h[i]).left - RectOf(h[0]).left, RectOf(h[i]).top - RectOf(h[0]).top};
  }
  for (int drag = 0; drag < kDrags; ++drag) {
    SCOPED_TRACE(drag);
    const zwin::ScreenRect start = RectOf(h[0]);
    const zwin::Point grab{start.left + main->ClientWidth() / 2,
                           start.top + main->ClientHeight() / 4};
    const int step = drag % 2 == 0 ? kStepPx : -kStepPx;
    std::string args =
        "mousemove " + std::to_string(grab.x) + " " + std::to_string(grab.y) + " mousedown 1";
    for (int s = 0; s < kSteps; ++s)
      args += " mousemove_relative -- " + std::to_string(step) + " 0";
    ASSERT_TRUE(XdotoolWhilePumping(harness->X11(), args + " mouseup 1"));
    WaitFor([&] { return RectOf(h[0]).left == start.left + kSteps * step; });
    for (size_t i = 1; i < 4; ++i) {
      SCOPED_TRACE(i);
      const zwin::ScreenRect onServer = ServerRect(harness->X11().NativeId(h[i]));
      const zwin::ScreenRect mainOnServer = ServerRect(harness->X11().NativeId(h[0]));
      EXPECT_EQ(RectOf(h[i]).left - RectOf(h[0]).left, offset[i].x);
      EXPECT_EQ(RectOf(h[i]).top - RectOf(h[0]).top, offset[i].y);
      EXPECT_EQ(onServer.left - mainOnServer.left, offset[i].x);
      EXPECT_EQ(onServer.top - mainOnServer.top, offset[i].y);
    }
  }
}

// Without the keyboard focus the window system cannot borrow SDL's capture: a jump of the pointer
// past the window's edge still moves the window, and still moves its right edge.
TEST_F(SatelliteWindowsX11, ADragOrEdgeResizeWithoutTheFocusGoesPastTheWindowsEdge) {
  constexpr int32_t kPastEdgePx = 100;
  for (const bool resize : {false, true}) {
    SCOPED_TRACE(resize ? "resize" : "drag");
    Display* d = zwin::X11WindowSystem::OpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    XSetInputFocus(d, PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(d, False);
    XCloseDisplay(d);
    harness->Settle();
    const zwin::ScreenRect start = RectOf(main->Hwnd());
    // The background left of the time display, or the right edge's resize band; one jump of the
    // pointer lands past the right edge.
    const zwin::Point grab =
        resize ? zwin::Point{start.right - 2, start.top + main->ClientHeight() / 2}
               : zwin::Point{start.left + main->ClientWidth() / 2,
                             start.top + main->ClientHeight() / 4};
    const int32_t jump = start.right - grab.x + kPastEdgePx;
    ASSERT_TRUE(XdotoolWhilePumping(harness->X11(), "mousemove " + std::to_string(grab.x) + " " +
                                                        std::to_string(grab.y) +
                                                        " mousedown 1 mousemove_relative -- " +
                                                        std::to_string(jump) + " 0 mouseup 1"));
    // The gesture is over when its release ended the drag: the window is there and lets go of
    // the pointer.
    WaitFor([&] {
      return RectOf(main->Hwnd()).right == start.right + jump && harness->System().Capture() == 0;
    });
    EXPECT_EQ(RectOf(main->Hwnd()).left, resize ? start.left : start.left + jump);
    // Back where it was for the next case, on the server too.
    harness->X11().SetRect(main->Hwnd(), start);
    WaitFor([&] {
      const zwin::ScreenRect onServer = ServerRect(harness->X11().NativeId(main->Hwnd()));
      return onServer.left == start.left && onServer.right == start.right;
    });
  }
}

// Press, moves and release in one go, with the keyboard focus or without, and a move on after
// the release that came with them, or a release that never reaches SDL's queue: the drag ends at
// the release, and a later move of the pointer leaves the docked group where the drag put it.
TEST_F(SatelliteWindowsX11, AReleaseRightAfterThePressOrUnseenBySdlEndsTheDrag) {
  constexpr int32_t kDragPx = 30;
  constexpr int32_t kOnPx = 40;  // the pointer's way on after the release
  for (int i = 0; i < SatelliteWindows::kCount; ++i) satellites->Show(i, true);
  satellites->FitGroupOnWorkArea();
  harness->Settle();
  enum class Release { InOneGo, InOneGoFocused, UnseenBySdl };
  int round = 0;
  for (const Release release : {Release::InOneGo, Release::InOneGoFocused, Release::UnseenBySdl,
                                Release::InOneGo, Release::InOneGoFocused, Release::UnseenBySdl}) {
    SCOPED_TRACE(static_cast<int>(release));
    Display* d = zwin::X11WindowSystem::OpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    XSetInputFocus(
        d, release == Release::InOneGoFocused ? harness->X11().NativeId(main->Hwnd()) : PointerRoot,
        RevertToPointerRoot, CurrentTime);
    XSync(d, False);
    XCloseDisplay(d);
    harness->Settle();
    const zwin::ScreenRect start = RectOf(main->Hwnd());
    const zwin::Point grab{start.left + main->ClientWidth() / 2,
                           start.top + main->ClientHeight() / 4};
    const int32_t step = round++ < 3 ? kDragPx : -kDragPx;
    const std::string press = "mousemove " + std::to_string(grab.x) + " " + std::to_string(grab.y) +
                              " mousedown 1 mousemove " + std::to_string(grab.x + step / 2) + " " +
                              std::to_string(grab.y) + " mousemove " +
                              std::to_string(grab.x + step) + " " + std::to_string(grab.y);
    if (release == Release::UnseenBySdl) {
      ASSERT_TRUE(XdotoolWhilePumping(harness->X11(), press));
      WaitFor([&] { return RectOf(main->Hwnd()).left == start.left + step; });
      ASSERT_NE(harness->System().Capture(), 0u);
      ASSERT_TRUE(ztest::X11WindowHarness::Xdotool("mouseup 1"));
      SDL_PumpEvents();
      SDL_FlushEvent(SDL_MOUSEBUTTONUP);
    } else {
      ASSERT_TRUE(ztest::X11WindowHarness::Xdotool(press + " mouseup 1 mousemove_relative -- " +
                                                   std::to_string(kOnPx) + " " +
                                                   std::to_string(kOnPx)));
    }
    WaitFor([&] {
      return RectOf(main->Hwnd()).left != start.left && harness->System().Capture() == 0;
    });
    EXPECT_EQ(RectOf(main->Hwnd()).left, start.left + step);
    EXPECT_EQ(RectOf(main->Hwnd()).top, start.top);
    ASSERT_TRUE(XdotoolWhilePumping(harness->X11(), "mousemove_relative -- 0 40"));
    harness->Settle();
    harness->X11().PumpOnce();
    EXPECT_EQ(RectOf(main->Hwnd()).left, start.left + step);
    EXPECT_EQ(RectOf(main->Hwnd()).top, start.top);
  }
}

}  // namespace

}  // namespace satellite_windows_x11_test
