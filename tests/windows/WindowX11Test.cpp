// Real windows on the X server of DISPLAY (the Xvfb of CI, where these tests are mandatory;
// without a display they skip with one line): frames on screen against the off-screen render,
// the ARGB visual under a compositor, work areas, click-through tips and X resources.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <set>
#include <thread>
#include <vector>

#include "platform/gpu/sim/HeadlessRenderTarget.h"
#include "platform/window/linux/X11WindowSystem.h"
#include "render/RenderBackendManager.h"
#include "render/WindowRenderScene.h"
#include "support/TempDir.h"
#include "support/WindowHarness.h"
#include "support/X11WindowHarness.h"
#include "support/XdndSource.h"
#include "support/XwdImage.h"

// Xlib last: its macros collide with names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>
#undef None
#undef CursorShape
#undef DestroyAll

extern char** environ;

namespace window_x11_test {

namespace {

constexpr int32_t kW = 120;
constexpr int32_t kH = 80;
constexpr uint32_t kOpaque = 0x304050;  // 0xRRGGBB behind an opaque window
constexpr int kTolerance = 2;

bool PresentWhenReady(const zgpu::RenderTargetRef& target, WindowRenderScene& scene) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!RenderBackendManager::Instance().Present(target, scene, true)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void RoundedScene(WindowRenderScene& scene) {
  scene.Reset(kW, kH, 255);
  scene.cornerRadius = 12;
  scene.FillRect({0, 0, kW, kH}, {0.1f, 0.4f, 0.6f, 1.0f}, nullptr);
  scene.FillRect({20, 20, 90, 60}, {0.45f, 0.05f, 0.1f, 0.5f}, nullptr);
}

// Runs xcompmgr until destroyed, waiting (bounded) until it owns the compositor selection.
class Compositor {
 public:
  Compositor() {
    char arg0[] = "xcompmgr";
    char* argv[] = {arg0, nullptr};
    if (posix_spawnp(&pid_, "xcompmgr", nullptr, nullptr, argv, environ) != 0) pid_ = 0;
    Display* d = zwin::X11WindowSystem::OpenDisplay(nullptr);
    if (!d) return;
    const Atom cm = XInternAtom(d, "_NET_WM_CM_S0", False);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (pid_ != 0 && XGetSelectionOwner(d, cm) == 0 && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    running_ = XGetSelectionOwner(d, cm) != 0;
    XCloseDisplay(d);
  }
  ~Compositor() {
    if (pid_ == 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  bool Running() const { return running_; }

 private:
  pid_t pid_ = 0;
  bool running_ = false;
};

class WindowX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!zwin::X11WindowSystem::Available(&why)) {
      static bool said = false;
      if (!said) std::printf("X11 window tests skipped: %s\n", why.c_str());
      said = true;
      GTEST_SKIP();
    }
  }

  // A shown window of the system at rect, presenting scene.
  static zwin::WindowHandle ShowScene(zwin::X11WindowSystem& system, WindowRenderScene& scene,
                                      zwin::ScreenRect rect) {
    system.RegisterClass({"scene", false});
    zwin::WindowParams p;
    p.className = "scene";
    p.rect = rect;
    p.opaqueColor = kOpaque;
    const zwin::WindowHandle w = system.Create(p, nullptr);
    system.Show(w, zwin::ShowCommand::Show);
    system.Sync();
    EXPECT_TRUE(PresentWhenReady(system.Find(w), scene));
    system.Sync();  // the frame has reached the server
    return w;
  }

  static bool Dump(zwin::X11WindowSystem& system, zwin::WindowHandle w, ztest::XwdImage* image) {
    ztest::TempDir dir;
    const std::string out = (dir.Path() / "window.xwd").string();
    const std::string command =
        "xwd -silent -id " + std::to_string(system.NativeId(w)) + " -out " + out;
    if (std::system(command.c_str()) != 0) return false;
    std::string error;
    const bool ok = ztest::ReadXwd(out, image, &error);
    EXPECT_TRUE(ok) << error;
    return ok;
  }

  static zgpu::HeadlessRenderTarget::Frame Reference(WindowRenderScene& scene) {
    auto offscreen = std::make_shared<zgpu::HeadlessRenderTarget>(kW, kH);
    EXPECT_TRUE(PresentWhenReady(offscreen, scene));
    RenderBackendManager::Instance().DropSurface(offscreen.get());
    return offscreen->LastFrame();
  }
};

int Channel(uint32_t v, int shift) { return static_cast<int>((v >> shift) & 0xFF); }

TEST_F(WindowX11Test, X11OpaqueWindowShowsTheOffScreenRenderOverItsColourWithoutErrors) {
  WindowRenderScene scene;
  RoundedScene(scene);
  const auto reference = Reference(scene);
  const int errors = zwin::X11WindowSystem::ErrorCount();
  zsys::VirtualClock clock;
  zwin::X11WindowSystem system(clock);
  ASSERT_FALSE(system.Transparent()) << "a compositor runs on this display";
  const zwin::WindowHandle w = ShowScene(system, scene, {200, 200, 200 + kW, 200 + kH});
  ztest::XwdImage image;
  ASSERT_TRUE(Dump(system, w, &image));
  ASSERT_EQ(image.width, kW);
  ASSERT_EQ(image.height, kH);
  int worst = 0;
  for (int32_t y = 0; y < kH; ++y) {
    for (int32_t x = 0; x < kW; ++x) {
      const uint32_t ref = reference.Pixel(x, y);
      const int rest = 255 - Channel(ref, 24);
      const uint32_t got = image.Pixel(x, y);
      for (int shift : {0, 8, 16}) {
        const int bg = Channel(kOpaque, shift);
        const int expected = Channel(ref, shift) + (bg * rest + 127) / 255;
        worst = std::max(worst, std::abs(Channel(got, shift) - expected));
      }
    }
  }
  EXPECT_LE(worst, kTolerance);
  RenderBackendManager::Instance().DropSurface(system.Find(w).get());
  system.Destroy(w);
  system.Sync();
  EXPECT_EQ(zwin::X11WindowSystem::ErrorCount(), errors);
}

TEST_F(WindowX11Test, X11WithACompositorTheArgbVisualIsChosenAndTheMarginIsClear) {
  Compositor compositor;
  ASSERT_TRUE(compositor.Running()) << "xcompmgr did not start";
  WindowRenderScene scene;
  RoundedScene(scene);
  const auto reference = Reference(scene);
  ztest::WindowLogCapture log;
  zsys::VirtualClock clock;
  zwin::X11WindowSystem system(clock);
  EXPECT_TRUE(system.Transparent());
  EXPECT_EQ(log.Count("32-bit ARGB visual"), 1);
  const zwin::WindowHandle w = ShowScene(system, scene, {300, 200, 300 + kW, 200 + kH});
  ztest::XwdImage image;
  ASSERT_TRUE(Dump(system, w, &image));
  EXPECT_EQ(image.depth, 32);
  EXPECT_EQ(Channel(image.Pixel(0, 0), 24), 0);  // outside the rounded corner
  EXPECT_EQ(Channel(image.Pixel(kW - 1, kH - 1), 24), 0);
  int worst = 0;
  for (int32_t y = 0; y < kH; ++y) {
    for (int32_t x = 0; x < kW; ++x) {
      for (int shift : {0, 8, 16, 24}) {
        worst = std::max(worst, std::abs(Channel(image.Pixel(x, y), shift) -
                                         Channel(reference.Pixel(x, y), shift)));
      }
    }
  }
  EXPECT_LE(worst, kTolerance);
  RenderBackendManager::Instance().DropSurface(system.Find(w).get());
}

TEST_F(WindowX11Test, X11WithoutAWorkAreaPropertyTheWorkAreaIsTheWholeMonitor) {
  Display* d = zwin::X11WindowSystem::OpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  const Atom workArea = XInternAtom(d, "_NET_WORKAREA", True);
  bool present = false;
  if (workArea != 0) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(d, DefaultRootWindow(d), workArea, 0, 4, False, XA_CARDINAL, &type, &format,
                       &items, &after, &data);
    present = data != nullptr && items >= 4;
    if (data) XFree(data);
  }
  XCloseDisplay(d);
  if (present) GTEST_SKIP() << "this display has a work area";
  zsys::VirtualClock clock;
  zwin::X11WindowSystem system(clock);
  ASSERT_FALSE(system.Monitors().empty());
  zwin::ScreenRect whole;
  zwin::ScreenRect work;
  ASSERT_TRUE(system.MonitorRect(system.PrimaryMonitor(), &whole));
  ASSERT_TRUE(system.MonitorWorkRect(system.PrimaryMonitor(), &work));
  EXPECT_EQ(work.left, whole.left);
  EXPECT_EQ(work.top, whole.top);
  EXPECT_EQ(work.right, whole.right);
  EXPECT_EQ(work.bottom, whole.bottom);
  EXPECT_GT(whole.right - whole.left, 0);
}

TEST_F(WindowX11Test, X11ATipLetsTheClickThroughAndNeverTakesFocus) {
  ztest::X11WindowHarness harness;
  zwin::X11WindowSystem& system = harness.X11();
  system.RegisterClass({"plain", false});
  auto below = std::make_shared<ztest::RecordingHandler>();
  auto tipHandler = std::make_shared<ztest::RecordingHandler>();
  zwin::WindowParams p;
  p.className = "plain";
  p.rect = {100, 400, 400, 600};
  const zwin::WindowHandle w = system.Create(p, below);
  system.Show(w, zwin::ShowCommand::Show);
  p.kind = zwin::WindowKind::Tip;
  p.rect = {150, 450, 260, 500};
  p.owner = w;
  const zwin::WindowHandle tip = system.Create(p, tipHandler);
  system.Show(tip, zwin::ShowCommand::ShowNoActivate);
  harness.Settle();
  harness.Button({160, 460}, zwin::MouseButton::Left, true, 0);
  harness.Button({160, 460}, zwin::MouseButton::Left, false, 0);
  ASSERT_TRUE(harness.RunUntil([&] {
    for (const auto& e : below->mouse) {
      if (e.kind == zwin::MouseKind::Up) return true;
    }
    return false;
  }));
  for (const auto& e : tipHandler->mouse) {
    EXPECT_NE(e.kind, zwin::MouseKind::Down) << "the tip took the click";
  }
  bool sawDown = false;
  for (const auto& e : below->mouse) {
    if (e.kind == zwin::MouseKind::Down) {
      sawDown = true;
      EXPECT_EQ(e.client, (zwin::Point{60, 60}));
    }
  }
  EXPECT_TRUE(sawDown);
  EXPECT_NE(system.Focus(), tip);
}

TEST_F(WindowX11Test, X11ClosingAndReopeningAThousandWindowsLeaksNoResources) {
  constexpr int kCycles = 1000;
  zsys::VirtualClock clock;
  zwin::X11WindowSystem system(clock);
  system.RegisterClass({"cycle", false});
  std::vector<uint8_t> pixels(32 * 24 * 4, 0x80);
  auto cycle = [&](int i) {
    zwin::WindowParams p;
    p.className = "cycle";
    p.kind = i % 2 == 0 ? zwin::WindowKind::TopLevel : zwin::WindowKind::Tip;
    p.rect = {10, 10, 42, 34};
    const zwin::WindowHandle w = system.Create(p, nullptr);
    if (i % 10 == 0) system.Show(w, zwin::ShowCommand::ShowNoActivate);
    system.Find(w)->TakeFrame({pixels.data(), 32, 24, 32 * 4, true});
    system.Destroy(w);
    system.PumpOnce();
  };
  cycle(0);  // the connections and their first resources exist from here on
  system.Sync();
  Display* d = zwin::X11WindowSystem::OpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  auto counts = [&] {
    long total = 0;
    for (uint64_t id : system.ConnectionIds()) {
      int n = 0;
      XResType* types = nullptr;
      if (XResQueryClientResources(d, id, &n, &types) == 0) continue;
      for (int i = 0; i < n; ++i) total += types[i].count;
      XFree(types);
    }
    return total;
  };
  const long before = counts();
  for (int i = 1; i <= kCycles; ++i) cycle(i);
  system.Sync();
  EXPECT_EQ(counts(), before);
  XCloseDisplay(d);
}

// The display probe's connection stays open until a window system has its own, so a server whose
// only client it was does not reset (and compile its keymap again) before the window system
// connects; only the last probe is kept.
TEST_F(WindowX11Test, X11TheDisplayProbeStaysConnectedUntilAWindowSystemHasItsConnection) {
  Display* d = zwin::X11WindowSystem::OpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  const auto clients = [&] {
    std::set<XID> out;
    int n = 0;
    XResClient* list = nullptr;
    if (XResQueryClients(d, &n, &list) != 0) {
      for (int i = 0; i < n; ++i) out.insert(list[i].resource_base);
      XFree(list);
    }
    return out;
  };
  // The server drops a client from its list once it has read the client's close.
  const auto settlesAt = [&](const std::set<XID>& expected) {
    for (int i = 0; i < 100000 && clients() != expected; ++i) XSync(d, False);
    return clients() == expected;
  };
  const auto added = [](const std::set<XID>& before, const std::set<XID>& after) {
    std::vector<XID> out;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                        std::back_inserter(out));
    return out;
  };
  std::string why;
  std::set<XID> before = clients();
  ASSERT_TRUE(zwin::X11WindowSystem::Available(&why)) << why;
  const std::vector<XID> first = added(before, clients());
  ASSERT_EQ(first.size(), 1u) << "the probe's connection closed at once";

  before = clients();
  ASSERT_TRUE(zwin::X11WindowSystem::Available(&why)) << why;
  std::set<XID> expected = clients();
  const std::vector<XID> second = added(before, expected);
  ASSERT_EQ(second.size(), 1u);
  expected.erase(first[0]);
  EXPECT_TRUE(settlesAt(expected)) << "an earlier probe stays connected";

  expected.erase(second[0]);
  {
    zsys::VirtualClock clock;
    zwin::X11WindowSystem system(clock);
    ASSERT_TRUE(system.Started());
  }
  // The window system's connections are gone, and the probe with them.
  EXPECT_TRUE(settlesAt(expected)) << "the probe outlived the window system";
  XCloseDisplay(d);
}

TEST_F(WindowX11Test, X11AnXdndDropArrivesWithItsPathsInOrderAndAClientPoint) {
  ztest::X11WindowHarness harness;
  zwin::X11WindowSystem& system = harness.X11();
  system.RegisterClass({"target", false});
  auto handler = std::make_shared<ztest::RecordingHandler>();
  zwin::WindowParams p;
  p.className = "target";
  p.rect = {500, 300, 800, 500};
  const zwin::WindowHandle w = system.Create(p, handler);
  system.Show(w, zwin::ShowCommand::Show);
  harness.Move({540, 330});
  harness.Settle();
  bool dropped = false;
  std::atomic<bool> sourceDone{false};
  std::string error;
  std::thread source([&] {
    dropped =
        ztest::XdndDrop(system.NativeId(w), 540, 330,
                        {"file:///music/b%20side.flac", "file:///music/a.flac"}, 10000, &error);
    sourceDone.store(true);
  });
  const bool arrived = harness.RunUntil([&] { return !handler->drops.empty(); });
  // Keep the loop running until the source heard the finish.
  harness.RunUntil([&] { return sourceDone.load(); });
  source.join();
  ASSERT_TRUE(arrived) << error;
  EXPECT_TRUE(dropped) << error;
  ASSERT_EQ(handler->drops.size(), 1u);
  EXPECT_EQ(handler->drops[0].paths,
            (std::vector<std::u16string>{u"/music/b side.flac", u"/music/a.flac"}));
  EXPECT_EQ(handler->drops[0].client, (zwin::Point{40, 30}));
}

}  // namespace

}  // namespace window_x11_test
