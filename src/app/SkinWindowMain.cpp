/*
 * Runs the skinned player window on X11, either until the user leaves or just long enough to save
 * a screenshot. ParseSkinWindowArgs fills the options and RunSkinWindow consumes them: it sets up
 * the player, the app and the window system, then creates the window and opens the files. Without
 * a screenshot path the normal message loop takes over. With one, the loop is pumped for the
 * delay, a fresh frame is awaited and captured, and the window is then closed through its usual
 * exit message.
 */
#include "app/SkinWindowMain.h"

#include <charconv>
#include <cstdio>
#include <memory>

#include "app/ConsolePlayback.h"
#include "app/ConsoleQueue.h"
#include "app/SkinApp.h"
#include "engine/Player.h"
#include "foundation/AppMessages.h"
#include "foundation/SettingsStore.h"
#include "lib/png/PngWrite.h"
#include "lib/text/Utf.h"
#include "platform/sys/Clock.h"
#include "platform/window/linux/X11WindowSystem.h"
#include "render/painters/PainterScale.h"
#include "skin/UiScale.h"
#include "windows/MainSkinWindow.h"

namespace {

// How long a screenshot waits for a fresh frame after its delay (real time).
constexpr int64_t kFrameWaitMs = 30000;
constexpr int64_t kMsPerSecond = 1000;

bool WriteCapture(zwin::X11WindowSystem& system, zwin::WindowHandle w, const std::string& out) {
  std::vector<uint8_t> pixels;
  int32_t cw = 0;
  int32_t ch = 0;
  std::string error;
  if (!system.Capture(w, &pixels, &cw, &ch)) {
    std::fprintf(stderr, "zelvo: cannot read the window back\n");
    return false;
  }
  // The stride is that of packed rows with four bytes a pixel: a window 800 wide has rows of 3200
  // bytes.
  if (!zpng::WritePremultipliedBgra(out, pixels.data(), cw, ch, cw * 4, &error)) {
    std::fprintf(stderr, "zelvo: %s\n", error.c_str());
    return false;
  }
  std::printf("%s: %dx%d\n", out.c_str(), cw, ch);
  return true;
}

}  // namespace

bool ParseDelay(const std::string& text, int64_t* ms) {
  std::string_view t = text;
  int64_t unit = kMsPerSecond;
  // Tested before the plain "s", which "250ms" ends with as well. So "250ms" gives 250, "2s" gives
  // 2000 and a bare "3" gives 3000.
  if (t.ends_with("ms")) {
    unit = 1;
    t.remove_suffix(2);
  } else if (t.ends_with("s")) {
    t.remove_suffix(1);
  }
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  // The whole text must be one whole number: "1.5s" fails because parsing stops at the point, and
  // "s" alone leaves no digits. On failure *ms keeps its old value.
  if (ec != std::errc() || end != t.data() + t.size() || t.empty() || value < 0) return false;
  *ms = value * unit;
  return true;
}

bool ParseSkinWindowArgs(int argc, char** argv, SkinWindowOptions& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--skin" && i + 1 < argc) {
      o.skin = argv[++i];
    } else if (a == "--screenshot" && i + 1 < argc) {
      o.screenshot = argv[++i];
    } else if (a == "--after" && i + 1 < argc) {
      if (!ParseDelay(argv[++i], &o.afterMs)) return false;
    } else if (a.starts_with("--")) {
      // An option standing last without its value also ends up here and fails the parse.
      return false;
    } else {
      o.files.push_back(a);
    }
  }
  return true;
}

int RunSkinWindow(const SkinWindowOptions& o) {
  SettingsStore settingsStore;
  AppSettings settings;
  settingsStore.Load(settings);
  // Declared before the app, which keeps a pointer to it; locals are destroyed in reverse order,
  // so the player goes last of the two.
  Player player;
  // The console options stay at their defaults, as ParseSkinWindowArgs reads no output options.
  ApplyConsoleOutputOptions(player, ConsoleOutputOptions{}, settings);

  SkinApp app;
  app.SetPlayer(&player);
  std::u16string failure;
  if (!app.LoadSkin(Utf8ToWide(o.skin), &failure)) {
    // The skin is named with its reason; the built-in skin is used (nothing is written).
    std::fprintf(stderr, "zelvo: 皮肤加载失败 %s\n", WideToUtf8(failure).c_str());
  }

  zsys::SteadyClock clock;
  zwin::X11WindowSystem system(clock);
  if (!system.Started()) {
    std::fprintf(stderr, "zelvo: %s\n", system.LastError().c_str());
    return 1;
  }
  zwin::ScopedWindowSystem scope(system);
  SetPainterScaler([](int32_t length) { return ScaleForMainWindow(length); });
  MainSkinWindow window(system, app);
  app.SetMainWindow(&window);
  app.BindActions();
  bool frameSinceDeadline = false;
  bool deadlinePassed = false;
  window.SetFramePresented([&] {
    if (deadlinePassed) frameSinceDeadline = true;
  });
  if (!window.Create()) {
    std::fprintf(stderr, "zelvo: the main window could not be made\n");
    return 1;
  }
  const zwin::WindowHandle w = window.Hwnd();
  app.AttachPlaybackWindow();  // playback: runtime log and transport keys

  const std::vector<std::u16string> paths = ExpandConsoleArguments(o.files, stderr);
  const int32_t first = app.OpenFiles(paths);
  // A negative index means there is nothing to start, and the window simply opens idle.
  if (first >= 0) app.PlayAtIndex(first, 1);

  if (o.screenshot.empty()) return system.Run();

  const int64_t deadline = clock.NowMs() + o.afterMs;
  // Also ends when the user closes the window during the delay, since there is then nothing to
  // capture.
  system.PumpUntil([&] { return clock.NowMs() >= deadline || !system.IsWindow(w); },
                   static_cast<int>(o.afterMs) + 1);
  if (!system.IsWindow(w)) return 1;
  // Set before the repaint is requested, so a frame presented during the delay does not count as
  // the fresh one.
  deadlinePassed = true;
  system.Invalidate(w);
  const int64_t frameDeadline = clock.NowMs() + kFrameWaitMs;
  system.PumpUntil([&] { return frameSinceDeadline || clock.NowMs() >= frameDeadline; },
                   static_cast<int>(kFrameWaitMs));
  system.Sync();
  const bool written = frameSinceDeadline && WriteCapture(system, w, o.screenshot);
  if (!frameSinceDeadline) std::fprintf(stderr, "zelvo: no frame was shown\n");
  // The loop is run once more so that the exit message is handled; the exit code comes from the
  // capture, not from the loop.
  system.Post(w, WM_APP_EXIT, 0, 0);
  system.Run();
  return written ? 0 : 1;
}
