// A never-used home's first start in the running program, on the X server the tests run under:
// with no data folder and an empty GL shader cache, the main window maps showing a picture
// shipped for its monitor, and the window's own frame, drawn once the GPU driver is in, then
// replaces it (here with the playing file's title and time, which the shipped picture
// cannot show). Watched from outside as a user sees it; waits are bounded waits on the program.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/AudioFixtures.h"
#include "support/ConsoleRun.h"
#include "support/ProcessRun.h"
#include "support/RequiredTools.h"
#include "support/TempDir.h"
#include "support/X11WindowHarness.h"
// Last: Xlib's None, Bool and Status macros would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace fs = std::filesystem;

namespace {

using ztest::Quoted;

// A bound against a hang only: a loaded machine may take many seconds to start the program.
constexpr int kAnswerWaitMs = 60000;
constexpr size_t kPictureHeadBytes = 20;  // magic, width, height, content key

// A shipped picture: top-down premultiplied BGRA.
struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::string bgra;
};

bool ReadPicture(const fs::path& file, Picture* out) {
  const std::string bytes = ztest::ReadFile(file);
  if (bytes.size() < kPictureHeadBytes || bytes.compare(0, 4, "ZKF1") != 0) return false;
  std::memcpy(&out->width, bytes.data() + 4, 4);
  std::memcpy(&out->height, bytes.data() + 8, 4);
  out->bgra = bytes.substr(kPictureHeadBytes);
  return out->bgra.size() == static_cast<size_t>(out->width) * out->height * 4;
}

// The window's opaque pixels that differ from the picture's; -1 when the window is not mapped or
// not of the picture's size.
int64_t PixelsUnlike(Display* display, Window window, const Picture& picture) {
  XWindowAttributes a{};
  if (!XGetWindowAttributes(display, window, &a) || a.map_state != IsViewable ||
      a.width != static_cast<int>(picture.width) || a.height != static_cast<int>(picture.height))
    return -1;
  XImage* image = XGetImage(display, window, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!image) return -1;
  int64_t unlike = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      const auto* p = reinterpret_cast<const uint8_t*>(picture.bgra.data()) + (y * a.width + x) * 4;
      if (p[3] != 0xFF) continue;  // the rounded corners
      const unsigned long want = (static_cast<unsigned long>(p[2]) << 16) | (p[1] << 8) | p[0];
      if ((XGetPixel(image, x, y) & 0xFFFFFF) != want) ++unlike;
    }
  }
  XDestroyImage(image);
  return unlike;
}

class NeverUsedHomeEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display";
    program_ = ztest::ConsoleProgram("zelvo");
    if (!fs::exists(program_)) GTEST_SKIP() << "no program at " << program_;
    for (const char* tool : {"pulseaudio", "pactl", "dbus-daemon"})
      ASSERT_TRUE(ztest::HaveTool(tool));
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
    std::string bus;
    bus_ = ztest::StartPrivateBus(dir_.Path(), kAnswerWaitMs, &bus);
    ASSERT_GT(bus_, 0) << "the session bus did not start";
    // No data folder and no shader cache yet; the language is the system's.
    env_ = ztest::PrivateDesktopEnv(dir_.Path()) + "DBUS_SESSION_BUS_ADDRESS=" + Quoted(bus) +
           " XDG_CACHE_HOME=" + Quoted(dir_ / "cache") + " LC_ALL=de_DE.UTF-8 ";
    pulse_ = ztest::StartNullSink(env_, kAnswerWaitMs);
    ASSERT_GT(pulse_, 0) << "the PulseAudio null sink did not start";
  }

  void TearDown() override {
    if (app_ > 0 && ztest::WaitExit(app_, 0) < 0) {
      kill(-app_, SIGKILL);
      waitpid(app_, nullptr, 0);
    }
    ztest::StopProcessGroup(pulse_);
    ztest::StopProcessGroup(bus_);
    if (display_) XCloseDisplay(display_);
  }

  // The first top-level window mapped after the watch began; 0 when none came in time.
  Window WaitForMap() {
    Window window = 0;
    ztest::WaitUntil(
        [&] {
          while (XPending(display_)) {
            XEvent e;
            XNextEvent(display_, &e);
            if (e.type == MapNotify && !e.xmap.override_redirect && window == 0)
              window = e.xmap.window;
          }
          return window != 0;
        },
        kAnswerWaitMs);
    return window;
  }

  ztest::TempDir dir_;
  fs::path program_;
  Display* display_ = nullptr;
  std::string env_;
  pid_t bus_ = -1;
  pid_t pulse_ = -1;
  pid_t app_ = -1;
};

TEST_F(NeverUsedHomeEndToEnd, TheShippedPictureShowsFirstAndTheWindowsOwnFrameReplacesIt) {
  const Screen* screen = DefaultScreenOfDisplay(display_);
  const int shortSide = std::min(WidthOfScreen(screen), HeightOfScreen(screen));
  std::vector<Picture> shipped;
  for (int n = 1;; ++n) {
    Picture picture;
    if (!ReadPicture(ztest::ConsoleProgram("data") / "first-frames" /
                         (std::to_string(shortSide) + "-" + std::to_string(n) + ".bin"),
                     &picture))
      break;
    shipped.push_back(std::move(picture));
  }
  if (shipped.empty()) {
    // Built for the common monitors only (the tests' display is one): another display has none.
    const fs::path folder = ztest::ConsoleProgram("data") / "first-frames";
    ASSERT_TRUE(fs::exists(folder) && !fs::is_empty(folder)) << "no pictures were built";
    GTEST_SKIP() << "no picture is built for a display of " << shortSide;
  }
  const fs::path track = dir_ / "tone.flac";
  ASSERT_TRUE(ztest::RunFfmpeg(
      "-f lavfi -i sine=frequency=440:duration=60 -metadata title=\"Erster Ton\" " +
      Quoted(track)));

  XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
  XSync(display_, False);
  app_ = ztest::Spawn("cd " + Quoted(dir_.Path()) + " && exec " + env_ + Quoted(program_) + " " +
                      Quoted(track) + " >" + Quoted(dir_ / "zelvo.out") + " 2>&1");
  const Window window = WaitForMap();
  ASSERT_NE(window, 0u) << ztest::ReadFile(dir_ / "zelvo.out");
  // Mapped with its first frame: a shipped picture, pixel for pixel (the driver takes over a
  // second or more on a cold shader cache).
  const Picture* shown = nullptr;
  for (const Picture& picture : shipped) {
    if (PixelsUnlike(display_, window, picture) == 0) shown = &picture;
  }
  ASSERT_NE(shown, nullptr) << "the window mapped with a frame of its own";
  // Then the window's own frames: the file's title and its time.
  EXPECT_TRUE(
      ztest::WaitUntil([&] { return PixelsUnlike(display_, window, *shown) > 0; }, kAnswerWaitMs));
  // The first frame came before the GPU backend was there (the start's steps, logged at it), and
  // the picture stood for the kept one: no kept picture of the same scene is written.
  const fs::path data = dir_ / "data" / "Zelvo Music Suite";
  std::string steps;
  for (const fs::directory_entry& log : fs::directory_iterator(data / "logs")) {
    const std::string text = ztest::ReadFile(log.path());
    const size_t at = text.find("| startup ");
    if (log.path().filename().string().starts_with("runtime-") && at != std::string::npos)
      steps = text.substr(at, text.find('\n', at) - at);
  }
  EXPECT_NE(steps.find(" frame="), std::string::npos) << steps;
  EXPECT_EQ(steps.find(" gpu="), std::string::npos) << steps;
  EXPECT_FALSE(fs::exists(data / "first-frame.bin"));
  ASSERT_TRUE(ztest::X11WindowHarness::RequestClose(window));
  EXPECT_EQ(ztest::WaitExit(app_, kAnswerWaitMs), 0) << ztest::ReadFile(dir_ / "zelvo.out");
  app_ = -1;
}

}  // namespace
