// The window layer's conformance suite on the X server of DISPLAY (mandatory under the Xvfb of
// CI; one line and a skip without a display), and what only real windows show: the CLIPBOARD
// selection shared with other programs of the server.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "WindowConformance.h"
#include "platform/window/VirtualKeys.h"
#include "support/RequiredTools.h"
#include "support/X11Screen.h"
#include "support/X11SelectionPeer.h"
#include "support/X11WindowHarness.h"
#include "support/XDamageListener.h"

#include <SDL.h>
#include <SDL_syswm.h>

// Xlib last: its macros collide with names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace ztest {

INSTANTIATE_TYPED_TEST_SUITE_P(X11, WindowConformance, X11WindowHarness);

namespace {

class X11ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!X11WindowHarness::Available(&why)) GTEST_SKIP() << why;
    harness_ = std::make_unique<X11WindowHarness>();
    ASSERT_TRUE(peer_.Ok());
  }
  std::unique_ptr<X11WindowHarness> harness_;
  X11SelectionPeer peer_;
};

TEST_F(X11ClipboardTest, TextSetHereIsServedToOtherPrograms) {
  harness_->System().SetClipboardText(u"http://电台.example/live ü");
  struct Case {
    X11SelectionPeer::Target target;
    std::string want;
  };
  const Case cases[] = {
      {X11SelectionPeer::Target::Utf8String, "http://电台.example/live ü"},
      {X11SelectionPeer::Target::String, "http://??.example/live \xfc"},  // Latin-1
  };
  for (const Case& c : cases) {
    peer_.Ask(c.target);
    std::string answer;
    ASSERT_TRUE(harness_->RunUntil([&] { return peer_.TakeAnswer(&answer); }));
    EXPECT_EQ(answer, c.want);
  }
  // Read back here without asking the server's other programs.
  EXPECT_EQ(harness_->System().ClipboardText(), u"http://电台.example/live ü");
}

TEST_F(X11ClipboardTest, AnotherProgramsTextIsReadAndASilentOwnerGivesNothingAfterTheWait) {
  for (const bool silent : {false, true}) {
    peer_.Own("http://radio.example/one", silent);
    std::atomic<bool> stop{false};
    zsys::VirtualClock& clock = harness_->Clock();
    const int64_t before = clock.NowMs();
    // The silent owner's request is seen, then the clock passes the wait.
    std::thread owner([&] {
      peer_.Serve(stop, [&] {
        if (silent) clock.AdvanceMs(zwin::WindowSystem::kClipboardWaitMs);
      });
    });
    const std::u16string text = harness_->System().ClipboardText();
    stop = true;
    owner.join();
    EXPECT_EQ(text, silent ? u"" : u"http://radio.example/one") << silent;
    EXPECT_EQ(clock.NowMs() - before, silent ? zwin::WindowSystem::kClipboardWaitMs : 0);
  }
}

// A window of its own class at rect, shown and painted once; 0 when that could not be done.
zwin::WindowHandle ShowPainted(X11WindowHarness& harness, const char* className,
                               const zwin::ScreenRect& rect,
                               const std::shared_ptr<RecordingHandler>& handler,
                               zwin::ShowCommand command = zwin::ShowCommand::Show) {
  zwin::X11WindowSystem& x11 = harness.X11();
  x11.RegisterClass({className, false});
  zwin::WindowParams params;
  params.className = className;
  params.rect = rect;
  const zwin::WindowHandle w = x11.Create(params, handler);
  if (w == 0) return 0;
  x11.Show(w, command);
  if (!harness.RunUntil([&] { return !handler->paints.empty(); })) {
    x11.Destroy(w);
    return 0;
  }
  return w;
}

TEST(WindowX11, APartialFrameReachesTheServerAsItsRectanglesOnly) {
  std::string why;
  if (!X11WindowHarness::Available(&why)) GTEST_SKIP() << why;
  XDamageListener damage;
  ASSERT_TRUE(damage.Ok(&why)) << why;
  X11WindowHarness harness;
  zwin::X11WindowSystem& x11 = harness.X11();
  auto handler = std::make_shared<RecordingHandler>();
  const zwin::WindowHandle w = ShowPainted(harness, "damage", {100, 100, 260, 220}, handler);
  ASSERT_NE(w, 0u);  // 160 x 120
  ASSERT_TRUE(damage.Watch(x11.NativeId(w)));
  const std::shared_ptr<zwin::Window> window = x11.Find(w);

  std::vector<uint8_t> pixels(160 * 120 * 4, 0xFF);
  window->TakeFrame({pixels.data(), 160, 120, 160 * 4, false});  // the first frame: whole
  harness.Settle();  // the server has drawn it before the listener asks
  damage.Collect();
  damage.Reset();
  const zgpu::FrameRect rects[] = {{10, 10, 30, 20}, {100, 90, 150, 100}};
  window->TakeFrame({pixels.data(), 160, 120, 160 * 4, false, rects, 2});
  harness.Settle();
  damage.Collect();
  const XDamageListener::Window got = damage.Of(x11.NativeId(w));
  EXPECT_EQ(got.reports, 2);
  EXPECT_EQ(got.frames, 1);
  EXPECT_EQ(got.pixels, 20 * 10 + 50 * 10);
  x11.Destroy(w);
}

TEST(WindowX11, AFrameWrittenIntoTheWindowsImageShowsAsOneHandedOver) {
  std::string why;
  if (!X11WindowHarness::Available(&why)) GTEST_SKIP() << why;
  X11WindowHarness harness;
  zwin::X11WindowSystem& x11 = harness.X11();
  constexpr int32_t kW = 160;
  constexpr int32_t kH = 120;
  // Premultiplied BGRA at partial alpha: the window's colour shows through where it is opaque.
  const uint8_t first[4] = {0x20, 0x30, 0x40, 0x80};
  const uint8_t second[4] = {0x60, 0x10, 0x05, 0xC0};
  const zgpu::FrameRect rects[] = {{10, 10, 30, 20}, {100, 90, 150, 100}};
  auto paint = [](uint8_t* pixels, int32_t stride, const zgpu::FrameRect& r, const uint8_t* c) {
    for (int32_t y = r.top; y < r.bottom; ++y)
      for (int32_t x = r.left; x < r.right; ++x) std::memcpy(pixels + y * stride + x * 4, c, 4);
  };
  // The same two frames, handed over in memory of the caller's and written into the image.
  std::vector<uint8_t> shown[2];
  for (int inImage = 0; inImage < 2; ++inImage) {
    SCOPED_TRACE(inImage);
    auto handler = std::make_shared<RecordingHandler>();
    const zwin::WindowHandle w = ShowPainted(
        harness, "image", {100 + 200 * inImage, 100, 100 + 200 * inImage + kW, 100 + kH}, handler);
    ASSERT_NE(w, 0u);
    const std::shared_ptr<zwin::Window> window = x11.Find(w);
    std::vector<uint8_t> own(kW * kH * 4);
    for (int frame = 0; frame < 2; ++frame) {
      uint8_t* pixels = own.data();
      int32_t stride = kW * 4;
      if (inImage) {
        const zgpu::FrameBufferView image = window->FrameBuffer(kW, kH);
        ASSERT_NE(image.pixels, nullptr);
        EXPECT_EQ(image.holdsLastFrame, frame == 1);
        pixels = image.pixels;
        stride = image.stride;
      }
      if (frame == 0) {
        paint(pixels, stride, {0, 0, kW, kH}, first);
        window->TakeFrame({pixels, kW, kH, stride, false});
      } else {
        for (const zgpu::FrameRect& r : rects) paint(pixels, stride, r, second);
        window->TakeFrame({pixels, kW, kH, stride, false, rects, 2});
      }
    }
    harness.Settle();
    int32_t width = 0;
    int32_t height = 0;
    ASSERT_TRUE(x11.Capture(w, &shown[inImage], &width, &height));
    ASSERT_EQ(width, kW);
    ASSERT_EQ(height, kH);
    x11.Destroy(w);
  }
  EXPECT_TRUE(shown[0] == shown[1]);
  // Both colours reached the screen, each over the window's colour, opaque.
  EXPECT_EQ(shown[1][(15 * kW + 20) * 4 + 3], 0xFF);
  EXPECT_NE(std::memcmp(&shown[1][(15 * kW + 20) * 4], &shown[1][(50 * kW + 50) * 4], 3), 0);
}

// Small frames go to the server through a shared ring of rows that starts again at its top once
// full: a run of them over several laps shows every frame's rectangles where they belong.
TEST(WindowX11, SmallFramesOverSeveralLapsOfTheirRingShowEachFramesRectangles) {
  std::string why;
  if (!X11WindowHarness::Available(&why)) GTEST_SKIP() << why;
  X11WindowHarness harness;
  zwin::X11WindowSystem& x11 = harness.X11();
  constexpr int32_t kW = 160;
  constexpr int32_t kH = 120;
  auto handler = std::make_shared<RecordingHandler>();
  const zwin::WindowHandle w =
      ShowPainted(harness, "ring", {100, 100, 100 + kW, 100 + kH}, handler);
  ASSERT_NE(w, 0u);
  const std::shared_ptr<zwin::Window> window = x11.Find(w);
  // Opaque pixels, so the screen shows them as they are.
  std::vector<uint8_t> pixels(kW * kH * 4, 0);
  auto paint = [&](const zgpu::FrameRect& r, uint32_t bgra) {
    for (int32_t y = r.top; y < r.bottom; ++y)
      for (int32_t x = r.left; x < r.right; ++x) std::memcpy(&pixels[(y * kW + x) * 4], &bgra, 4);
  };
  paint({0, 0, kW, kH}, 0xFF102030);
  window->TakeFrame({pixels.data(), kW, kH, kW * 4, false});
  // Each frame repaints the top half and a strip of its own in the bottom half: the ring (128 Ki
  // pixels) goes round every 13 frames.
  for (int32_t i = 0; i < kW / 4; ++i) {
    const zgpu::FrameRect rects[] = {{0, 0, kW, kH / 2}, {4 * i, kH / 2, 4 * i + 4, kH}};
    paint(rects[0], 0xFF000000u | static_cast<uint32_t>(i * 6) << 16 | 0x40);
    paint(rects[1], 0xFF000000u | static_cast<uint32_t>(i * 6) << 8 | 0x80);
    window->TakeFrame({pixels.data(), kW, kH, kW * 4, false, rects, 2});
  }
  harness.Settle();
  std::vector<uint8_t> shown;
  int32_t width = 0;
  int32_t height = 0;
  ASSERT_TRUE(x11.Capture(w, &shown, &width, &height));
  ASSERT_EQ(width, kW);
  ASSERT_EQ(height, kH);
  EXPECT_TRUE(shown == pixels);
  x11.Destroy(w);
}

// Where the server has the window, asked on a connection of its own.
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

// Whether the server has the window mapped, and the colour of its pixel (x, y) as another client
// reads it then (0 when unmapped).
bool ServerShows(uint64_t xid, int x, int y, unsigned long* pixel) {
  Display* d = zwin::X11WindowSystem::OpenDisplay(nullptr);
  if (!d) return false;
  XWindowAttributes a{};
  const bool viewable = XGetWindowAttributes(d, xid, &a) && a.map_state == IsViewable;
  *pixel = 0;
  if (viewable) {
    if (XImage* image = XGetImage(d, xid, x, y, 1, 1, AllPlanes, ZPixmap)) {
      *pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
      XDestroyImage(image);
    }
  }
  XCloseDisplay(d);
  return viewable;
}

// A window made to appear with its first frame stays unmapped after its show until the frame
// comes, and from its map on another client sees the frame in it; a later show of a window
// that has had its frame maps at once.
TEST(WindowX11, AWindowMadeToAppearWithItsFirstFrameMapsWithItDrawn) {
  std::string why;
  if (!X11WindowHarness::Available(&why)) GTEST_SKIP() << why;
  X11WindowHarness harness;
  zwin::X11WindowSystem& x11 = harness.X11();
  x11.RegisterClass({"first", false});
  auto handler = std::make_shared<RecordingHandler>();
  zwin::WindowParams params;
  params.className = "first";
  params.rect = {500, 100, 660, 220};  // 160 x 120
  params.mapWithFirstFrame = true;
  const zwin::WindowHandle w = x11.Create(params, handler);
  ASSERT_NE(w, 0u);
  const uint64_t xid = x11.NativeId(w);
  x11.Show(w, zwin::ShowCommand::ShowNoActivate);
  ASSERT_TRUE(harness.RunUntil([&] { return !handler->paints.empty(); }));
  EXPECT_TRUE(x11.IsVisible(w));  // shown for the program: it paints
  unsigned long pixel = 0;
  EXPECT_FALSE(ServerShows(xid, 80, 60, &pixel)) << "mapped before its first frame";
  EXPECT_EQ(handler->maps, 0);

  const uint8_t bgra[4] = {0x30, 0x90, 0xC0, 0xFF};  // opaque 0xC09030
  std::vector<uint8_t> pixels(160 * 120 * 4);
  for (size_t i = 0; i < pixels.size(); i += 4) std::memcpy(&pixels[i], bgra, 4);
  x11.Find(w)->TakeFrame({pixels.data(), 160, 120, 160 * 4, false});
  ASSERT_TRUE(ServerShows(xid, 80, 60, &pixel));
  EXPECT_EQ(pixel, 0xC09030u);
  // The server's map notice reaches the window's handler.
  EXPECT_TRUE(harness.RunUntil([&] { return handler->maps == 1; }));

  x11.Show(w, zwin::ShowCommand::Hide);
  harness.Settle();
  EXPECT_FALSE(ServerShows(xid, 80, 60, &pixel));
  x11.Show(w, zwin::ShowCommand::ShowNoActivate);
  harness.Settle();
  EXPECT_TRUE(ServerShows(xid, 80, 60, &pixel));
  EXPECT_TRUE(harness.RunUntil([&] { return handler->maps == 2; }));
  x11.Destroy(w);
}

// The window manager's close request that came while the loop was away is seen without being
// taken: the loop then delivers it to the window as ever.
TEST(WindowX11, ACloseRequestWaitingUnreadIsSeenAndStillDelivered) {
  std::string why;
  if (!X11WindowHarness::Available(&why)) GTEST_SKIP() << why;
  X11WindowHarness harness;
  zwin::X11WindowSystem& x11 = harness.X11();
  auto handler = std::make_shared<RecordingHandler>();
  const zwin::WindowHandle w = ShowPainted(harness, "close-waiting", {100, 100, 260, 220}, handler);
  ASSERT_NE(w, 0u);
  EXPECT_FALSE(x11.CloseRequestWaiting(w));
  ASSERT_TRUE(X11WindowHarness::RequestClose(static_cast<unsigned long>(x11.NativeId(w))));
  // Bounded: the request travels from another connection through the server.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  bool seen = false;
  while (!(seen = x11.CloseRequestWaiting(w)) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(seen);
  EXPECT_TRUE(x11.CloseRequestWaiting(w)) << "looking took the request";
  EXPECT_EQ(handler->closeRequests, 0);
  EXPECT_TRUE(harness.RunUntil([&] { return handler->closeRequests == 1; }));
}

// Another client's window over ours and then gone: the server lost our pixels there, and the
// window shows its last frame again from the image it keeps, without being drawn again. After a
// frame the window refused, nothing is kept and it is asked to draw.
TEST(WindowX11, AnUncoveredWindowShowsItsLastFrameAgainWithoutBeingDrawn) {
  std::string why;
  if (!X11WindowHarness::Available(&why)) GTEST_SKIP() << why;
  X11WindowHarness harness;
  zwin::X11WindowSystem& x11 = harness.X11();
  auto handler = std::make_shared<RecordingHandler>();
  const zwin::WindowHandle w = ShowPainted(harness, "kept", {700, 300, 860, 420}, handler,
                                           zwin::ShowCommand::ShowNoActivate);
  ASSERT_NE(w, 0u);  // 160 x 120
  const uint64_t xid = x11.NativeId(w);
  const uint8_t bgra[4] = {0x30, 0x90, 0xC0, 0xFF};  // opaque 0xC09030
  std::vector<uint8_t> pixels(160 * 120 * 4);
  for (size_t i = 0; i < pixels.size(); i += 4) std::memcpy(&pixels[i], bgra, 4);
  x11.Find(w)->TakeFrame({pixels.data(), 160, 120, 160 * 4, false});
  harness.Settle();

  Display* d = zwin::X11WindowSystem::OpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.background_pixel = 0x00FF00;
  const ::Window cover =
      XCreateWindow(d, DefaultRootWindow(d), 700, 300, 160, 120, 0, CopyFromParent, InputOutput,
                    CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
  // Covers the window, checks that the cover shows, and takes it away; the pixel seen then.
  const auto coverAndUncover = [&] {
    XMapRaised(d, cover);
    XSync(d, False);
    unsigned long pixel = 0;
    EXPECT_TRUE(ServerShows(cover, 80, 60, &pixel));
    EXPECT_EQ(pixel, 0x00FF00u);
    XUnmapWindow(d, cover);
    XSync(d, False);
    harness.Settle();  // the expose is read and answered
    harness.Settle();  // what it put is on the screen
    EXPECT_TRUE(ServerShows(xid, 80, 60, &pixel));
    return pixel;
  };
  size_t paints = handler->paints.size();
  EXPECT_EQ(coverAndUncover(), 0xC09030u);
  EXPECT_EQ(handler->paints.size(), paints);

  // A frame of the wrong size is refused: the window is drawn again on its next expose.
  x11.Find(w)->TakeFrame({pixels.data(), 100, 100, 100 * 4, false});
  paints = handler->paints.size();
  coverAndUncover();
  EXPECT_TRUE(harness.RunUntil([&] { return handler->paints.size() > paints; }));

  XDestroyWindow(d, cover);
  XCloseDisplay(d);
  x11.Destroy(w);
}

// Without a window manager a modal box stays above its owner when the owner maps late, with its
// first frame, on top of the others, and goes back up after another program raised the owner
// over it; a press on the box keeps it there.
TEST(WindowX11, AModalBoxStaysAboveAnOwnerMappedLateOrRaisedByAnotherProgram) {
  std::string why;
  if (!X11WindowHarness::Available(&why)) GTEST_SKIP() << why;
  X11WindowHarness harness;
  zwin::X11WindowSystem& x11 = harness.X11();
  x11.RegisterClass({"late", false});
  zwin::WindowParams params;
  params.className = "late";
  params.rect = {100, 100, 260, 220};  // 160 x 120
  params.mapWithFirstFrame = true;
  const zwin::WindowHandle main = x11.Create(params, std::make_shared<RecordingHandler>());
  params.rect = {200, 150, 400, 300};  // over the main window's corner
  params.mapWithFirstFrame = false;
  params.owner = main;
  auto boxHandler = std::make_shared<RecordingHandler>();
  const zwin::WindowHandle box = x11.Create(params, boxHandler);
  ASSERT_NE(main, 0u);
  ASSERT_NE(box, 0u);
  x11.Show(main, zwin::ShowCommand::ShowNoActivate);  // held for its first frame
  x11.Enable(main, false);
  x11.Show(box, zwin::ShowCommand::Show);
  ASSERT_TRUE(harness.RunUntil([&] { return !boxHandler->paints.empty(); }));
  const std::vector<uint8_t> pixels(160 * 120 * 4, 0xFF);
  x11.Find(main)->TakeFrame({pixels.data(), 160, 120, 160 * 4, false});
  using Order = std::vector<zwin::WindowHandle>;
  EXPECT_TRUE(harness.RunUntil([&] {
    return harness.Stacking({main, box}) == Order{main, box};
  })) << "the owner mapped over its box";

  char raise[64];
  std::snprintf(raise, sizeof raise, "windowraise 0x%llx",
                static_cast<unsigned long long>(x11.NativeId(main)));
  ASSERT_TRUE(X11WindowHarness::Xdotool(raise));
  EXPECT_TRUE(harness.RunUntil([&] {
    return harness.Stacking({main, box}) == Order{main, box};
  })) << "the box stayed under the raised owner";
  harness.Button({350, 250}, zwin::MouseButton::Left, true, 0);
  harness.Button({350, 250}, zwin::MouseButton::Left, false, 0);
  ASSERT_TRUE(harness.RunUntil([&] {
    return std::any_of(boxHandler->mouse.begin(), boxHandler->mouse.end(),
                       [](const zwin::MouseEvent& e) { return e.kind == zwin::MouseKind::Up; });
  }));
  EXPECT_EQ(harness.Stacking({main, box}), (Order{main, box}));
  x11.Destroy(box);
  x11.Destroy(main);
}

// Another program's window made transient for a window of ours that waits for it (as the chooser
// is for settings) stays over it, and it over the windows it blocks, without a window manager and
// under openbox (on a private server): after that window maps, after another program raises the
// blocked owner or the waiting window over it, and after a click on the blocked owner.
TEST(WindowX11, AnotherProgramsModalWindowStaysOverTheWindowItBlocksAndItsOwner) {
  for (const bool windowManager : {false, true}) {
    SCOPED_TRACE(windowManager ? "openbox" : "no window manager");
    std::unique_ptr<PrivateXServer> server;
    if (windowManager) {
      ASSERT_TRUE(HaveTool("Xvfb"));
      ASSERT_TRUE(HaveTool("openbox"));
      server = std::make_unique<PrivateXServer>(true);
      ASSERT_TRUE(server->Ok()) << server->Error();
    } else {
      std::string why;
      if (!X11WindowHarness::Available(&why) || WindowManagerRuns()) continue;
    }
    const int errors = zwin::X11WindowSystem::ErrorCount();
    X11WindowHarness harness;
    zwin::X11WindowSystem& x11 = harness.X11();
    x11.RegisterClass({"blocked", false});
    zwin::WindowParams params;
    params.className = "blocked";
    params.rect = {100, 100, 400, 300};
    const zwin::WindowHandle main = x11.Create(params, std::make_shared<RecordingHandler>());
    params.rect = {300, 150, 600, 400};
    params.owner = main;
    const zwin::WindowHandle box = x11.Create(params, std::make_shared<RecordingHandler>());
    ASSERT_NE(main, 0u);
    ASSERT_NE(box, 0u);
    x11.Show(main, zwin::ShowCommand::Show);
    x11.Show(box, zwin::ShowCommand::Show);
    x11.Enable(main, false);
    x11.Enable(box, false);
    ASSERT_TRUE(x11.BeginForeignModal(box));
    const uint64_t mainId = x11.NativeId(main);
    const uint64_t boxId = x11.NativeId(box);
    ASSERT_TRUE(harness.RunUntil([&] { return TopLevelOrder({mainId, boxId}).size() == 2; }));

    // The other program's window, transient for the box.
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    const Window foreign =
        XCreateSimpleWindow(other, DefaultRootWindow(other), 450, 250, 300, 200, 0, 0, 0xFFFFFF);
    XSetTransientForHint(other, foreign, static_cast<Window>(boxId));
    XMapWindow(other, foreign);
    XSync(other, False);
    const std::vector<uint64_t> wanted{mainId, boxId, foreign};
    const auto inOrder = [&] { return TopLevelOrder(wanted) == wanted; };
    EXPECT_TRUE(harness.RunUntil(inOrder)) << "as it maps";
    for (const uint64_t raised : {mainId, boxId}) {
      char raise[64];
      std::snprintf(raise, sizeof raise, "windowraise 0x%llx",
                    static_cast<unsigned long long>(raised));
      ASSERT_TRUE(X11WindowHarness::Xdotool(raise));
      EXPECT_TRUE(harness.RunUntil(inOrder)) << "after another program's raise of " << raised;
    }
    harness.Button({150, 150}, zwin::MouseButton::Left, true, 0);
    harness.Button({150, 150}, zwin::MouseButton::Left, false, 0);
    EXPECT_TRUE(harness.RunUntil(inOrder)) << "after a click on the blocked owner";

    XDestroyWindow(other, foreign);
    XCloseDisplay(other);
    x11.EndForeignModal(box);
    x11.Destroy(box);
    x11.Destroy(main);
    EXPECT_EQ(zwin::X11WindowSystem::ErrorCount(), errors);
  }
}

// Without a window manager nothing carries a minimise out: the window leaves the screen (it is
// unmapped) rather than staying there with a picture nothing paints any more, and a restore
// brings it back painted.
TEST(WindowX11, WithoutAWindowManagerAMinimisedWindowLeavesTheScreenUntilRestored) {
  std::string why;
  if (!X11WindowHarness::Available(&why)) GTEST_SKIP() << why;
  if (WindowManagerRuns()) GTEST_SKIP() << "a window manager runs on DISPLAY";
  X11WindowHarness harness;
  zwin::X11WindowSystem& x11 = harness.X11();
  auto handler = std::make_shared<RecordingHandler>();
  const zwin::WindowHandle w = ShowPainted(harness, "minimised", {100, 100, 300, 250}, handler);
  ASSERT_NE(w, 0u);
  const std::vector<uint64_t> xid{x11.NativeId(w)};
  ASSERT_EQ(TopLevelOrder(xid), xid);
  x11.Show(w, zwin::ShowCommand::Minimize);
  EXPECT_TRUE(x11.IsMinimized(w));
  EXPECT_TRUE(harness.RunUntil([&] { return TopLevelOrder(xid).empty(); }))
      << "the minimised window stayed on the screen";
  const size_t paints = handler->paints.size();
  x11.Show(w, zwin::ShowCommand::Restore);
  EXPECT_FALSE(x11.IsMinimized(w));
  EXPECT_TRUE(harness.RunUntil(
      [&] { return handler->paints.size() > paints && TopLevelOrder(xid) == xid; }));

  // The shown windows it owns leave the screen with it and come back above it; a hidden one
  // stays hidden.
  auto ownedHandler = std::make_shared<RecordingHandler>();
  x11.RegisterClass({"owned-minimised", false});
  zwin::WindowParams params;
  params.className = "owned-minimised";
  params.kind = zwin::WindowKind::Tool;
  params.owner = w;
  params.rect = {300, 100, 450, 250};
  const zwin::WindowHandle owned = x11.Create(params, ownedHandler);
  params.rect = {100, 250, 300, 400};
  const zwin::WindowHandle hidden = x11.Create(params, std::make_shared<RecordingHandler>());
  ASSERT_NE(owned, 0u);
  ASSERT_NE(hidden, 0u);
  x11.Show(owned, zwin::ShowCommand::ShowNoActivate);
  const std::vector<uint64_t> both{x11.NativeId(w), x11.NativeId(owned)};
  const std::vector<uint64_t> all{both[0], both[1], x11.NativeId(hidden)};
  ASSERT_TRUE(harness.RunUntil([&] { return TopLevelOrder(all) == both; }));
  x11.Show(w, zwin::ShowCommand::Minimize);
  EXPECT_TRUE(harness.RunUntil([&] { return TopLevelOrder(all).empty(); }))
      << "an owned window stayed on the screen";
  EXPECT_TRUE(x11.IsVisible(owned));
  const size_t ownedPaints = ownedHandler->paints.size();
  x11.Show(w, zwin::ShowCommand::Restore);
  EXPECT_TRUE(harness.RunUntil(
      [&] { return TopLevelOrder(all) == both && ownedHandler->paints.size() > ownedPaints; }));
  x11.Destroy(w);
}

// Under a window manager a window goes where it is asked and takes the size asked, made as
// satellites are (a tool window its main window owns); after every step the layer's rectangle
// is the one the server shows, and a window hidden and shown again shows where it was.
TEST(WindowX11, UnderAWindowManagerAWindowIsWhereItWasAskedAndWhereTheLayerSaysItIs) {
  for (const WindowManager manager : {WindowManager::Openbox, WindowManager::Xfwm4}) {
    SCOPED_TRACE(WindowManagerName(manager));
    ASSERT_TRUE(HaveTool("Xvfb"));
    ASSERT_TRUE(HaveTool(WindowManagerName(manager)));
    PrivateXServer server(manager);
    ASSERT_TRUE(server.Ok()) << server.Error();
    const int errors = zwin::X11WindowSystem::ErrorCount();
    X11WindowHarness harness;
    zwin::X11WindowSystem& x11 = harness.X11();
    x11.RegisterClass({"placed", false});
    zwin::WindowParams params;
    params.className = "placed";
    params.rect = {200, 200, 600, 400};
    const zwin::WindowHandle main = x11.Create(params, std::make_shared<RecordingHandler>());
    params.kind = zwin::WindowKind::Tool;
    params.owner = main;
    params.rect = {410, 732, 710, 932};
    const zwin::WindowHandle satellite = x11.Create(params, std::make_shared<RecordingHandler>());
    ASSERT_NE(main, 0u);
    ASSERT_NE(satellite, 0u);
    x11.Show(main, zwin::ShowCommand::Show);
    x11.Show(satellite, zwin::ShowCommand::ShowNoActivate);
    // Both shown, each where the layer has it.
    const auto placed = [&] {
      for (const zwin::WindowHandle w : {main, satellite}) {
        zwin::ScreenRect r;
        ShownPlace shown;
        if (!x11.GetRect(w, &r) || !ReadShownPlace(x11.NativeId(w), &shown) ||
            !(shown == ShownPlace{r.left, r.top, r.right - r.left, r.bottom - r.top, true})) {
          return false;
        }
      }
      return true;
    };
    const auto at = [&](zwin::WindowHandle w, const zwin::ScreenRect& want) {
      zwin::ScreenRect r;
      return x11.GetRect(w, &r) && r.left == want.left && r.top == want.top &&
             r.right == want.right && r.bottom == want.bottom;
    };
    ASSERT_TRUE(harness.RunUntil(placed)) << "as shown";
    const zwin::ScreenRect moved{211, 592, 611, 892};  // moved and taller
    ASSERT_TRUE(x11.SetRect(satellite, moved));
    EXPECT_TRUE(harness.RunUntil([&] { return placed() && at(satellite, moved); }))
        << "after a move and a resize";
    ASSERT_TRUE(x11.SetRect(satellite, moved));  // asked again: nothing changes
    zwin::ScreenRect mainRect;
    ASSERT_TRUE(x11.GetRect(main, &mainRect));
    const zwin::ScreenRect mainMoved{mainRect.left + 30, mainRect.top + 40, mainRect.right + 30,
                                     mainRect.bottom + 40};
    const zwin::ScreenRect satelliteMoved{moved.left + 30, moved.top + 40, moved.right + 30,
                                          moved.bottom + 40};
    EXPECT_EQ(x11.SetRects({{main, mainMoved}, {satellite, satelliteMoved}}), 2u);
    EXPECT_TRUE(harness.RunUntil([&] {
      return placed() && at(main, mainMoved) && at(satellite, satelliteMoved);
    })) << "after a group move";
    x11.Show(satellite, zwin::ShowCommand::Hide);
    x11.Show(satellite, zwin::ShowCommand::ShowNoActivate);
    EXPECT_TRUE(harness.RunUntil([&] { return placed() && at(satellite, satelliteMoved); }))
        << "shown again";
    x11.Destroy(satellite);
    x11.Destroy(main);
    EXPECT_EQ(zwin::X11WindowSystem::ErrorCount(), errors);
  }
}

// A window put past the screen's corner before it shows, as a restart puts a group left there: a
// window manager that keeps windows on the screen places it elsewhere as it maps it. The layer
// has it where it shows, and its placed rectangle (a group's docking reads it) stays the place
// the program gave it; a move someone else makes once it shows is its place again.
TEST(WindowX11, WhereAWindowManagerPlacesAWindowAsItMapsItIsNotTheProgramsPlace) {
  for (const WindowManager manager : {WindowManager::Absent, WindowManager::Openbox,
                                      WindowManager::Xfwm4, WindowManager::Metacity}) {
    SCOPED_TRACE(WindowManagerName(manager));
    ASSERT_TRUE(HaveTool("Xvfb"));
    if (manager != WindowManager::Absent) {
      ASSERT_TRUE(HaveTool(WindowManagerName(manager)));
    }
    PrivateXServer server(manager);
    ASSERT_TRUE(server.Ok()) << server.Error();
    X11WindowHarness harness;
    zwin::X11WindowSystem& x11 = harness.X11();
    x11.RegisterClass({"placed", false});
    zwin::WindowParams params;
    params.className = "placed";
    params.rect = {200, 200, 600, 400};
    const zwin::WindowHandle main = x11.Create(params, std::make_shared<RecordingHandler>());
    params.kind = zwin::WindowKind::Tool;
    params.owner = main;
    params.rect = {200, 400, 500, 600};
    const zwin::WindowHandle satellite = x11.Create(params, std::make_shared<RecordingHandler>());
    ASSERT_NE(main, 0u);
    ASSERT_NE(satellite, 0u);
    const auto shownAsTheLayerSays = [&](zwin::WindowHandle w) {
      zwin::ScreenRect r;
      ShownPlace shown;
      return x11.GetRect(w, &r) && ReadShownPlace(x11.NativeId(w), &shown) &&
             shown == ShownPlace{r.left, r.top, r.right - r.left, r.bottom - r.top, true};
    };
    const auto text = [](const zwin::ScreenRect& r) {
      return std::to_string(r.left) + "," + std::to_string(r.top) + " to " +
             std::to_string(r.right) + "," + std::to_string(r.bottom);
    };
    x11.Show(main, zwin::ShowCommand::Show);
    ASSERT_TRUE(harness.RunUntil([&] { return shownAsTheLayerSays(main); }));
    const zwin::ScreenRect past{PrivateXServer::kWidth - 100, PrivateXServer::kHeight - 80,
                                PrivateXServer::kWidth + 200, PrivateXServer::kHeight + 120};
    ASSERT_TRUE(x11.SetRect(satellite, past));  // hidden still
    harness.Settle();
    x11.Show(satellite, zwin::ShowCommand::ShowNoActivate);
    ASSERT_TRUE(harness.RunUntil([&] { return shownAsTheLayerSays(satellite); }));
    harness.Settle();
    zwin::ScreenRect shown;
    zwin::ScreenRect own;
    ASSERT_TRUE(x11.GetRect(satellite, &shown));
    ASSERT_TRUE(x11.GetPlacedRect(satellite, &own));
    EXPECT_EQ(text(own), text(past)) << "shown at " << text(shown);

    // Moved by another program: that is where it is now.
    ASSERT_TRUE(X11WindowHarness::Xdotool("windowmove " + std::to_string(x11.NativeId(satellite)) +
                                          " 300 500"));
    ASSERT_TRUE(harness.RunUntil([&] {
      zwin::ScreenRect r;
      return x11.GetRect(satellite, &r) && r.left != shown.left && shownAsTheLayerSays(satellite);
    }));
    harness.Settle();
    ASSERT_TRUE(x11.GetRect(satellite, &shown));
    ASSERT_TRUE(x11.GetPlacedRect(satellite, &own));
    EXPECT_EQ(text(own), text(shown));
    x11.Destroy(satellite);
    x11.Destroy(main);
  }
}

// A window manager that quits maps the windows it had minimised and leaves their state
// properties as they were: a minimised window that shows again is restored and paints.
TEST(WindowX11, AMinimisedWindowMappedByAWindowManagerThatQuitsIsRestoredAndPaints) {
  ASSERT_TRUE(HaveTool("Xvfb"));
  ASSERT_TRUE(HaveTool("openbox"));
  PrivateXServer server(WindowManager::Openbox);
  ASSERT_TRUE(server.Ok()) << server.Error();
  X11WindowHarness harness;
  zwin::X11WindowSystem& x11 = harness.X11();
  auto handler = std::make_shared<RecordingHandler>();
  const zwin::WindowHandle w = ShowPainted(harness, "left-behind", {100, 100, 300, 250}, handler);
  ASSERT_NE(w, 0u);
  const std::vector<uint64_t> xid{x11.NativeId(w)};
  ASSERT_TRUE(harness.RunUntil([&] { return TopLevelOrder(xid) == xid; }));
  x11.Show(w, zwin::ShowCommand::Minimize);
  ASSERT_TRUE(harness.RunUntil([&] { return TopLevelOrder(xid).empty(); }));
  ASSERT_TRUE(x11.IsMinimized(w));
  const size_t paints = handler->paints.size();
  server.StopWindowManager();
  EXPECT_TRUE(harness.RunUntil([&] {
    return !x11.IsMinimized(w) && handler->paints.size() > paints && TopLevelOrder(xid) == xid;
  }));
  x11.Destroy(w);
}

// A second press is a double click only within kDoubleClickRadiusPx of the first: a press on
// the next row of a list is a click of its own.
TEST(WindowX11, ASecondPressIsADoubleClickOnlyNearTheFirst) {
  std::string why;
  if (!X11WindowHarness::Available(&why)) GTEST_SKIP() << why;
  X11WindowHarness harness;
  zwin::X11WindowSystem& x11 = harness.X11();
  auto handler = std::make_shared<RecordingHandler>();
  x11.RegisterClass({"doubles", true});
  zwin::WindowParams params;
  params.className = "doubles";
  params.rect = {100, 100, 400, 300};
  const zwin::WindowHandle w = x11.Create(params, handler);
  ASSERT_NE(w, 0u);
  x11.Show(w, zwin::ShowCommand::Show);
  ASSERT_TRUE(harness.RunUntil([&] { return !handler->paints.empty(); }));
  // Presses come at the machine's pace: a long double-click time keeps the test off the clock.
  SDL_SetHint(SDL_HINT_MOUSE_DOUBLE_CLICK_TIME, "600000");
  const auto presses = [&] {
    std::vector<zwin::MouseEvent> out;
    for (const zwin::MouseEvent& e : handler->mouse)
      if (e.kind == zwin::MouseKind::Down || e.kind == zwin::MouseKind::DoubleClick)
        out.push_back(e);
    return out;
  };
  const auto click = [&](zwin::Point at) {
    harness.Button(at, zwin::MouseButton::Left, true, 0);
    harness.Button(at, zwin::MouseButton::Left, false, 0);
  };
  constexpr int32_t kRow = 30;  // a track row's height
  const struct {
    zwin::Point second;
    zwin::MouseKind kind;
  } cases[] = {
      {{150 + zwin::kDoubleClickRadiusPx, 150 - zwin::kDoubleClickRadiusPx},
       zwin::MouseKind::DoubleClick},
      {{150, 150 + zwin::kDoubleClickRadiusPx + 1}, zwin::MouseKind::Down},
      {{150, 150 + kRow}, zwin::MouseKind::Down},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second.y);
    const size_t before = presses().size();
    click({350, 250});  // far from the last press: a new first click
    click({150, 150});
    click(c.second);
    ASSERT_TRUE(harness.RunUntil([&] { return presses().size() == before + 3; }));
    EXPECT_EQ(presses()[before + 1].kind, zwin::MouseKind::Down);
    EXPECT_EQ(presses().back().kind, c.kind);
  }
  SDL_ResetHint(SDL_HINT_MOUSE_DOUBLE_CLICK_TIME);
  x11.Destroy(w);
}

// Without a window manager nothing moves the server's keyboard: hiding the focused window hands
// it to another shown window, and a press gives it to the pressed window when no window of ours
// holds it. Keys keep reaching the window that has the focus.
TEST(WindowX11, AHiddenFocusedWindowHandsTheKeyboardOnAndAPressTakesIt) {
  ASSERT_TRUE(HaveTool("Xvfb"));
  PrivateXServer server(WindowManager::Absent);
  ASSERT_TRUE(server.Ok()) << server.Error();
  X11WindowHarness harness;
  zwin::X11WindowSystem& x11 = harness.X11();
  auto first = std::make_shared<RecordingHandler>();
  auto second = std::make_shared<RecordingHandler>();
  const zwin::WindowHandle a = ShowPainted(harness, "keys-a", {100, 100, 300, 250}, first);
  const zwin::WindowHandle b = ShowPainted(harness, "keys-b", {400, 100, 600, 250}, second);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  ASSERT_EQ(x11.Focus(), b);
  const auto typed = [&](const std::shared_ptr<RecordingHandler>& h, char letter) {
    return std::any_of(h->keys.begin(), h->keys.end(), [letter](const zwin::KeyEvent& k) {
      return k.down && k.virtualKey == zwin::VkLetter(letter);
    });
  };
  x11.Show(b, zwin::ShowCommand::Hide);
  EXPECT_EQ(x11.Focus(), a);
  EXPECT_TRUE(harness.RunUntil([&] { return FocusedWindow() == x11.NativeId(a); }));
  ASSERT_TRUE(X11WindowHarness::Xdotool("key x"));
  EXPECT_TRUE(harness.RunUntil([&] { return typed(first, 'X'); }));

  // The keyboard on no window (another program's focused window went): a press brings it back.
  x11.Show(b, zwin::ShowCommand::ShowNoActivate);
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  XSetInputFocus(other, None, RevertToNone, CurrentTime);
  XSync(other, False);
  XCloseDisplay(other);
  harness.Button({450, 150}, zwin::MouseButton::Left, true, 0);
  harness.Button({450, 150}, zwin::MouseButton::Left, false, 0);
  EXPECT_TRUE(harness.RunUntil([&] { return x11.Focus() == b && FocusedWindow() != 0; }));
  ASSERT_TRUE(X11WindowHarness::Xdotool("key y"));
  EXPECT_TRUE(harness.RunUntil([&] { return typed(second, 'Y'); }));
  x11.Destroy(b);
  x11.Destroy(a);
}

// A focus the program sets takes the server's keyboard even from another window of its own, as
// when a window manager handed the keyboard on by its own choice once a window went (another
// program's chooser over a dialog): the window meant ends up the active one, under every
// desktop.
TEST(WindowX11, AFocusSetByTheProgramTakesTheKeyboardFromAnotherWindowOfOurs) {
  ASSERT_TRUE(HaveTool("Xvfb"));
  for (const WindowManager manager :
       {WindowManager::Absent, WindowManager::Openbox, WindowManager::Xfwm4}) {
    SCOPED_TRACE(WindowManagerName(manager));
    PrivateXServer server(manager);
    ASSERT_TRUE(server.Ok()) << server.Error();
    X11WindowHarness harness;
    zwin::X11WindowSystem& x11 = harness.X11();
    auto first = std::make_shared<RecordingHandler>();
    auto second = std::make_shared<RecordingHandler>();
    const zwin::WindowHandle a = ShowPainted(harness, "focus-a", {100, 100, 300, 250}, first);
    const zwin::WindowHandle b = ShowPainted(harness, "focus-b", {400, 100, 600, 250}, second);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    ASSERT_TRUE(harness.RunUntil([&] { return FocusedWindow() == x11.NativeId(b); }));
    // The desktop hands the keyboard to the other window.
    ASSERT_TRUE(X11WindowHarness::Xdotool("windowfocus --sync " + std::to_string(x11.NativeId(a))));
    ASSERT_TRUE(harness.RunUntil([&] { return FocusedWindow() == x11.NativeId(a); }));
    EXPECT_TRUE(x11.SetFocus(b));
    EXPECT_TRUE(harness.RunUntil([&] { return FocusedWindow() == x11.NativeId(b); }));
    EXPECT_EQ(x11.Focus(), b);
    x11.Destroy(b);
    x11.Destroy(a);
  }
}

// What xprop, another client of the server, reads of one property of a window.
std::string XpropLine(uint64_t xid, const char* property) {
  char command[96];
  std::snprintf(command, sizeof command, "xprop -id 0x%llx %s 2>&1",
                static_cast<unsigned long long>(xid), property);
  std::string out;
  if (FILE* pipe = popen(command, "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
  }
  return out;
}

// An owner set after creation is the window's transient-for for the window manager, and a
// removed owner leaves no property behind.
TEST(WindowX11, TheOwnerIsTheTransientForHintOthersRead) {
  std::string why;
  if (!X11WindowHarness::Available(&why)) GTEST_SKIP() << why;
  X11WindowHarness harness;
  zwin::X11WindowSystem& x11 = harness.X11();
  x11.RegisterClass({"owned", false});
  zwin::WindowParams params;
  params.className = "owned";
  params.rect = {100, 100, 260, 220};
  const zwin::WindowHandle main = x11.Create(params, std::make_shared<RecordingHandler>());
  params.rect = {260, 100, 400, 220};
  const zwin::WindowHandle satellite = x11.Create(params, std::make_shared<RecordingHandler>());
  ASSERT_NE(main, 0u);
  ASSERT_NE(satellite, 0u);
  const uint64_t xid = x11.NativeId(satellite);
  char mainId[32];
  std::snprintf(mainId, sizeof mainId, "0x%llx",
                static_cast<unsigned long long>(x11.NativeId(main)));
  const std::string before = XpropLine(xid, "WM_TRANSIENT_FOR");
  ASSERT_NE(before.find("WM_TRANSIENT_FOR"), std::string::npos) << before;  // xprop ran
  EXPECT_EQ(before.find(mainId), std::string::npos) << before;
  ASSERT_TRUE(x11.SetOwner(satellite, main));
  const std::string owned = XpropLine(xid, "WM_TRANSIENT_FOR");
  EXPECT_NE(owned.find(std::string("window id # ") + mainId), std::string::npos) << owned;
  ASSERT_TRUE(x11.SetOwner(satellite, 0));
  const std::string free = XpropLine(xid, "WM_TRANSIENT_FOR");
  EXPECT_NE(free.find("not found"), std::string::npos) << free;
  x11.Destroy(satellite);
  x11.Destroy(main);
}

// A group move followed at once by a move of one window (a drag's last step, then a restore):
// the server applies them in the order asked, so the window ends where the last one put it.
TEST(WindowX11, MovesOfAWindowReachTheServerInTheOrderAsked) {
  std::string why;
  if (!X11WindowHarness::Available(&why)) GTEST_SKIP() << why;
  X11WindowHarness harness;
  zwin::X11WindowSystem& x11 = harness.X11();
  auto handler = std::make_shared<RecordingHandler>();
  const zwin::WindowHandle w = ShowPainted(harness, "order", {100, 100, 260, 220}, handler);
  ASSERT_NE(w, 0u);
  constexpr int kRounds = 20;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    const int32_t shift = 10 * (round % 8);
    const zwin::ScreenRect dragged{400 + shift, 300, 560 + shift, 420};
    const zwin::ScreenRect back{100 + shift, 100, 260 + shift + round % 2, 220};
    x11.SetRects({{w, dragged}});
    x11.SetRect(w, back);
    harness.Settle();
    const zwin::ScreenRect onServer = ServerRect(x11.NativeId(w));
    ASSERT_EQ(onServer.left, back.left);
    ASSERT_EQ(onServer.right, back.right);
    harness.Settle();
    zwin::ScreenRect kept;
    ASSERT_TRUE(x11.GetRect(w, &kept));
    ASSERT_EQ(kept.left, back.left);
  }
  x11.Destroy(w);
}

// A drawn 300x200 window at (100, 100) of its own class, shown while no window has the keyboard
// focus (the pointer decides it), so a press takes our pointer grab, not SDL's capture. 0 when
// that could not be set up.
zwin::WindowHandle ShowWithoutTheFocus(X11WindowHarness& harness, const char* className,
                                       const std::shared_ptr<RecordingHandler>& handler) {
  zwin::X11WindowSystem& x11 = harness.X11();
  x11.RegisterClass({className, false});
  zwin::WindowParams params;
  params.className = className;
  params.rect = {100, 100, 400, 300};
  const zwin::WindowHandle w = x11.Create(params, handler);
  if (w == 0) return 0;
  x11.Show(w, zwin::ShowCommand::ShowNoActivate);
  Display* d = zwin::X11WindowSystem::OpenDisplay(nullptr);
  if (!harness.RunUntil([&] { return !handler->paints.empty(); }) || !d) {
    if (d) XCloseDisplay(d);
    x11.Destroy(w);
    return 0;
  }
  XSetInputFocus(d, PointerRoot, RevertToPointerRoot, CurrentTime);
  XSync(d, False);
  XCloseDisplay(d);
  harness.Settle();
  return w;
}

// Without the keyboard focus a press takes our pointer grab. When the move past the window's edge
// and the release reached the server before the press was handled, and SDL has reported neither,
// the drag still gets that move before its release.
TEST(WindowX11, AMoveAndReleaseAheadOfTheHandledPressStillReachTheDrag) {
  std::string why;
  if (!X11WindowHarness::Available(&why)) GTEST_SKIP() << why;
  X11WindowHarness harness;
  zwin::X11WindowSystem& x11 = harness.X11();
  auto handler = std::make_shared<RecordingHandler>();
  const zwin::WindowHandle w = ShowWithoutTheFocus(harness, "drag", handler);
  ASSERT_NE(w, 0u) << "no drawn window without the focus";
  bool gestureDone = false;
  handler->onMouse = [&](zwin::WindowHandle, const zwin::MouseEvent& e) {
    if (e.kind != zwin::MouseKind::Down) return;
    gestureDone = X11WindowHarness::Xdotool("mousemove_relative -- 150 0 mouseup 1");
    SDL_PumpEvents();
    SDL_FlushEvent(SDL_MOUSEMOTION);
    SDL_FlushEvent(SDL_MOUSEBUTTONUP);
    x11.SetCapture(w);
  };
  harness.Button({200, 200}, zwin::MouseButton::Left, true, 0);
  const auto up = [&] {
    return std::find_if(handler->mouse.begin(), handler->mouse.end(),
                        [](const auto& e) { return e.kind == zwin::MouseKind::Up; });
  };
  ASSERT_TRUE(harness.RunUntil([&] { return up() != handler->mouse.end(); }));
  ASSERT_TRUE(gestureDone);
  const auto release = up();
  ASSERT_NE(release, handler->mouse.begin());
  const zwin::MouseEvent& before = *(release - 1);
  EXPECT_EQ(before.kind, zwin::MouseKind::Move);
  EXPECT_EQ(before.client.x, 250);  // 350 on the screen
  EXPECT_EQ(release->client.x, 250);
  x11.Destroy(w);
}

// SDL's X connection, the one its windows' input comes on.
Display* SdlDisplay() {
  SDL_Window* window = SDL_GetMouseFocus();
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
    return nullptr;
  return info.info.x11.display;
}

// Without the keyboard focus a drag holds our pointer grab, and the server's button state ends it
// when SDL has not reported its release: the release never reaches SDL, or reaches it only after
// the drag ended. Either way the drag's release is delivered once, and the next click reaches the
// window whole, its press and its release.
TEST(WindowX11, AClickAfterADragWhoseReleaseSdlMissedArrivesWhole) {
  std::string why;
  if (!X11WindowHarness::Available(&why)) GTEST_SKIP() << why;
  X11WindowHarness harness;
  zwin::X11WindowSystem& x11 = harness.X11();
  auto handler = std::make_shared<RecordingHandler>();
  const zwin::WindowHandle w = ShowWithoutTheFocus(harness, "missed", handler);
  ASSERT_NE(w, 0u) << "no drawn window without the focus";
  zwin::WindowSystem& system = harness.System();
  handler->onMouse = [&](zwin::WindowHandle, const zwin::MouseEvent& e) {
    if (e.kind == zwin::MouseKind::Down) system.SetCapture(w);
    if (e.kind == zwin::MouseKind::Up) system.ReleaseCapture();
  };
  const auto buttons = [&] {
    std::vector<zwin::MouseKind> kinds;
    for (const zwin::MouseEvent& e : handler->mouse) {
      if (e.kind != zwin::MouseKind::Move && e.kind != zwin::MouseKind::Leave)
        kinds.push_back(e.kind);
    }
    return kinds;
  };
  enum class Release { Lost, Late };
  for (const Release release : {Release::Lost, Release::Late}) {
    SCOPED_TRACE(release == Release::Lost ? "lost" : "late");
    handler->mouse.clear();
    harness.Button({200, 200}, zwin::MouseButton::Left, true, 0);
    ASSERT_TRUE(harness.RunUntil([&] { return system.Capture() == w; }));
    // The release reaches the server and SDL's connection, and is taken off that connection's
    // queue before SDL reads it.
    ASSERT_TRUE(X11WindowHarness::Xdotool("mousemove 250 200 mouseup 1"));
    Display* sdl = SdlDisplay();
    ASSERT_NE(sdl, nullptr);
    XSync(sdl, False);
    XEvent up;
    ASSERT_TRUE(XCheckTypedEvent(sdl, ButtonRelease, &up));
    ASSERT_TRUE(harness.RunUntil([&] { return system.Capture() == 0; }));
    if (release == Release::Late) XPutBackEvent(sdl, &up);
    harness.Settle();
    harness.Button({260, 200}, zwin::MouseButton::Left, true, 0);
    harness.Button({260, 200}, zwin::MouseButton::Left, false, 0);
    ASSERT_TRUE(harness.RunUntil([&] { return buttons().size() >= 4; }));
    harness.Settle();
    EXPECT_EQ(buttons(),
              (std::vector<zwin::MouseKind>{zwin::MouseKind::Down, zwin::MouseKind::Up,
                                            zwin::MouseKind::Down, zwin::MouseKind::Up}));
    EXPECT_EQ(system.Capture(), 0u);
  }
  x11.Destroy(w);
}

// A move of the pointer over a window reaches it at the pointer's place: after a click (SDL reads
// such moves as XInput 2 motion, which comes without a core event's place) and under a drag's
// pointer grab taken without the keyboard focus.
TEST(WindowX11, AMoveOverAWindowArrivesWhereThePointerWent) {
  std::string why;
  if (!X11WindowHarness::Available(&why)) GTEST_SKIP() << why;
  X11WindowHarness harness;
  zwin::X11WindowSystem& x11 = harness.X11();
  auto handler = std::make_shared<RecordingHandler>();
  const zwin::WindowHandle w = ShowWithoutTheFocus(harness, "moves", handler);
  ASSERT_NE(w, 0u) << "no drawn window without the focus";
  zwin::WindowSystem& system = harness.System();
  handler->onMouse = [&](zwin::WindowHandle, const zwin::MouseEvent& e) {
    if (e.kind == zwin::MouseKind::Down) system.SetCapture(w);
    if (e.kind == zwin::MouseKind::Up) system.ReleaseCapture();
  };
  const auto moves = [&] {
    std::vector<zwin::Point> at;
    for (const zwin::MouseEvent& e : handler->mouse) {
      if (e.kind == zwin::MouseKind::Move) at.push_back(e.client);
    }
    return at;
  };
  struct Case {
    const char* name;
    bool held;
    zwin::Point to;  // on the screen; the window's corner is at (100, 100)
  };
  for (const Case& c : {Case{"after a click", false, {260, 230}},
                        Case{"under the drag's grab", true, {320, 170}}}) {
    SCOPED_TRACE(c.name);
    harness.Button({200, 200}, zwin::MouseButton::Left, true, 0);
    ASSERT_TRUE(harness.RunUntil([&] { return system.Capture() == w; }));
    if (!c.held) {
      harness.Button({200, 200}, zwin::MouseButton::Left, false, 0);
      ASSERT_TRUE(harness.RunUntil([&] { return system.Capture() == 0; }));
    }
    harness.Settle();
    handler->mouse.clear();
    harness.Move(c.to);
    ASSERT_TRUE(harness.RunUntil([&] { return !moves().empty(); }));
    harness.Settle();
    const zwin::Point last = moves().back();
    EXPECT_EQ(last.x, c.to.x - 100);
    EXPECT_EQ(last.y, c.to.y - 100);
    if (c.held) {
      harness.Button(c.to, zwin::MouseButton::Left, false, 0);
      ASSERT_TRUE(harness.RunUntil([&] { return system.Capture() == 0; }));
    }
  }
  x11.Destroy(w);
}

// Without the keyboard focus a capture is our pointer grab. A capture taken again while that grab
// is held, on the same window or moved to another, replaces it at once: the pointer is never free
// in between (the server reports no crossing for an ungrab), so a release at that moment still
// reaches SDL. Releasing the capture lets the pointer go.
TEST(WindowX11, ACaptureTakenAgainKeepsThePointerGrabbedThroughout) {
  std::string why;
  if (!X11WindowHarness::Available(&why)) GTEST_SKIP() << why;
  X11WindowHarness harness;
  zwin::X11WindowSystem& x11 = harness.X11();
  x11.RegisterClass({"regrab", false});
  auto handler = std::make_shared<RecordingHandler>();
  const auto make = [&](zwin::ScreenRect rect) {
    zwin::WindowParams params;
    params.className = "regrab";
    params.rect = rect;
    const zwin::WindowHandle w = x11.Create(params, handler);
    x11.Show(w, zwin::ShowCommand::ShowNoActivate);
    return w;
  };
  const zwin::WindowHandle a = make({100, 100, 400, 300});
  const zwin::WindowHandle b = make({500, 100, 700, 300});
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  ASSERT_TRUE(harness.RunUntil([&] { return handler->paints.size() >= 2; }));
  Display* watch = zwin::X11WindowSystem::OpenDisplay(nullptr);
  ASSERT_NE(watch, nullptr);
  XSetInputFocus(watch, PointerRoot, RevertToPointerRoot, CurrentTime);
  XSync(watch, False);
  harness.Move({200, 200});
  ASSERT_TRUE(harness.RunUntil([&] { return !handler->mouse.empty(); }));
  Display* sdl = SdlDisplay();
  ASSERT_NE(sdl, nullptr);
  // The pointer past both windows' edges: a grab's end shows as crossings between a window and
  // the root.
  harness.Move({20, 20});
  harness.Settle();
  const ::Window root = DefaultRootWindow(watch);
  for (const ::Window window :
       {root, static_cast<::Window>(x11.NativeId(a)), static_cast<::Window>(x11.NativeId(b))}) {
    XSelectInput(watch, window, EnterWindowMask | LeaveWindowMask);
  }
  // The crossings for an ungrab the server made since the last call, once SDL's requests are in.
  const auto ungrabs = [&] {
    XSync(sdl, False);
    XSync(watch, False);
    int count = 0;
    while (XPending(watch) > 0) {
      XEvent e;
      XNextEvent(watch, &e);
      if ((e.type == EnterNotify || e.type == LeaveNotify) && e.xcrossing.mode == NotifyUngrab)
        ++count;
    }
    return count;
  };
  // Whether another client can grab the pointer now (it lets go at once).
  const auto pointerFree = [&] {
    XSync(sdl, False);
    const int status = XGrabPointer(watch, root, False, ButtonPressMask, GrabModeAsync,
                                    GrabModeAsync, None, None, CurrentTime);
    if (status == GrabSuccess) XUngrabPointer(watch, CurrentTime);
    XSync(watch, False);
    return status == GrabSuccess;
  };
  zwin::WindowSystem& system = harness.System();
  struct Case {
    const char* name;
    zwin::WindowHandle second;
  };
  for (const Case& c : {Case{"same window", a}, Case{"another window", b}}) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(pointerFree());
    ASSERT_TRUE(system.SetCapture(a));
    ungrabs();
    ASSERT_FALSE(pointerFree()) << "the first capture holds no grab";
    ASSERT_TRUE(system.SetCapture(c.second));
    EXPECT_EQ(ungrabs(), 0) << "the pointer was free between the two grabs";
    EXPECT_FALSE(pointerFree());
    EXPECT_EQ(system.Capture(), c.second);
    system.ReleaseCapture();
    EXPECT_TRUE(pointerFree());
  }
  XCloseDisplay(watch);
  x11.Destroy(a);
  x11.Destroy(b);
}

// A loop that has been quiet for a while no longer pumps SDL at every wake. What then comes on
// SDL's connection still reaches the windows: a focus change, which SDL reports a moment after its
// event, and a close request, at the round after it came rather than at the next spaced pump.
TEST(WindowX11, WhatComesOnSdlsConnectionReachesALoopThatStoppedPumpingIt) {
  std::string why;
  if (!X11WindowHarness::Available(&why)) GTEST_SKIP() << why;
  X11WindowHarness harness;
  zwin::X11WindowSystem& x11 = harness.X11();
  auto handler = std::make_shared<RecordingHandler>();
  const zwin::WindowHandle w = ShowPainted(harness, "quiet", {100, 100, 300, 200}, handler);
  ASSERT_NE(w, 0u);
  harness.DesktopActivate(0);
  ASSERT_TRUE(harness.RunUntil([&] { return x11.Active() == 0; }));
  // Runs the loop (no round trip of ours: a request counts as SDL having work) until a wait and
  // the round after it went by without an SDL pump; then acts and counts the rounds until what it
  // did arrived (-1: it never did).
  const auto roundsAfterQuiet = [&x11](const std::function<void()>& act,
                                       const std::function<bool()>& arrived) {
    uint64_t pumps = x11.SdlPumps();
    int rounds = -1;
    const bool done = x11.PumpUntil(
        [&] {
          if (rounds >= 0) {
            ++rounds;
            return arrived();
          }
          if (std::exchange(pumps, x11.SdlPumps()) == pumps) {
            act();
            rounds = 0;
          }
          return false;
        },
        10000);
    return done ? rounds : -1;
  };

  const int activations = handler->activations;
  EXPECT_GT(
      roundsAfterQuiet([&] { harness.DesktopActivate(w); }, [&] { return x11.Active() == w; }), 0);
  EXPECT_EQ(handler->activations, activations + 1);

  const int rounds =
      roundsAfterQuiet([&] { ASSERT_TRUE(X11WindowHarness::RequestClose(x11.NativeId(w))); },
                       [&] { return handler->closeRequests > 0; });
  // Each round without it waited on the connection; one that passed over what stood there would
  // spin until its next spaced pump, thousands of rounds.
  EXPECT_GT(rounds, 0);
  EXPECT_LT(rounds, 100);
  if (x11.IsWindow(w)) x11.Destroy(w);
}

// A loop that never waits (each round's posted work posts the next, as a long list's walk does)
// has no poll to say what came on SDL's connection. A close request that came there reaches the
// window in the round after it, not at the next spaced pump up to a second later.
TEST(WindowX11, ALoopKeptBusyByPostedWorkTakesACloseRequestAtItsNextRound) {
  std::string why;
  if (!X11WindowHarness::Available(&why)) GTEST_SKIP() << why;
  X11WindowHarness harness;
  zwin::X11WindowSystem& x11 = harness.X11();
  auto handler = std::make_shared<RecordingHandler>();
  const zwin::WindowHandle w = ShowPainted(harness, "busy", {100, 100, 300, 200}, handler);
  ASSERT_NE(w, 0u);
  // Each round's work makes a round trip on a connection of the test's own: the server has then
  // sent out what it had to send before it.
  Display* own = XOpenDisplay(nullptr);
  ASSERT_NE(own, nullptr);
  constexpr uint32_t kWork = 0x8765;
  handler->onMessage = [&](zwin::WindowHandle h, uint32_t message, uint64_t, int64_t) {
    if (message != kWork) return;
    XSync(own, False);
    x11.Post(h, kWork, 0, 0);
  };
  x11.Post(w, kWork, 0, 0);
  // Once a round went by without an SDL pump, the close request is sent; then the rounds until
  // it arrived are counted.
  uint64_t pumps = x11.SdlPumps();
  int rounds = -1;
  const bool arrived = x11.PumpUntil(
      [&] {
        if (rounds >= 0) {
          ++rounds;
          return handler->closeRequests > 0;
        }
        if (std::exchange(pumps, x11.SdlPumps()) == pumps) {
          rounds = 0;
          if (!X11WindowHarness::RequestClose(x11.NativeId(w))) return true;
        }
        return false;
      },
      10000);
  ASSERT_TRUE(arrived);
  EXPECT_EQ(handler->closeRequests, 1);
  EXPECT_EQ(rounds, 1) << "the loop passed over what stood on SDL's connection";
  XCloseDisplay(own);
  if (x11.IsWindow(w)) x11.Destroy(w);
}

}  // namespace
}  // namespace ztest
