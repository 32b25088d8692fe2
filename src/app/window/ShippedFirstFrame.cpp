#include "app/window/ShippedFirstFrame.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/console/ConsolePlayback.h"
#include "app/intake/SingleInstance.h"
#include "app/window/SkinApp.h"
#include "app/window/SkinWindowMain.h"
#include "dialogs/AppDialogs.h"
#include "engine/Player.h"
#include "foundation/Localization.h"
#include "foundation/SettingsStore.h"
#include "lib/text/Utf.h"
#include "platform/fs/FileSystem.h"
#include "platform/gpu/GlContext.h"
#include "platform/sys/Clock.h"
#include "platform/sys/System.h"
#include "platform/window/sim/SimWindowSystem.h"
#include "render/RenderBackendManager.h"
#include "render/painters/PainterScale.h"
#include "skin/UiScale.h"
#include "windows/MainSkinWindow.h"

namespace {

// How long the picture may take: the backend's start and the first frame through a cold shader
// cache on a software renderer of a busy machine.
constexpr auto kPictureWait = std::chrono::seconds(180);
// The loop's pause while the backend loads: the window system's clock is virtual and would
// otherwise spin.
constexpr auto kLoadPause = std::chrono::milliseconds(5);
constexpr int32_t kPlayerStopWaitMs = 2000;

// A new user's start shows no message; should one come, it is not answered by anyone here.
class NoDialogs final : public AppDialogs {
 public:
  void ShowMessage(const std::u16string&, const std::u16string&, MessageBoxIcon) override {}
};

}  // namespace

std::u16string ShippedFirstFramePath(int32_t monitorShortSide, int n) {
  const std::u16string folder =
      zfs::JoinPath(zfs::JoinPath(zsys::ExecutableFolder(), u"data"), u"first-frames");
  const std::string name = std::to_string(monitorShortSide) + "-" + std::to_string(n) + ".bin";
  return zfs::JoinPath(folder, Utf8ToWide(name));
}

std::vector<std::u16string> ShippedFirstFrames(const zwin::WindowSystem& system) {
  zwin::ScreenRect r;
  if (!system.MonitorRect(system.PrimaryMonitor(), &r)) return {};
  const int32_t shortSide = std::min(r.right - r.left, r.bottom - r.top);
  std::vector<std::u16string> found;
  if (shortSide < 1) return found;
  for (int n = 1;; ++n) {
    std::u16string path = ShippedFirstFramePath(shortSide, n);
    if (!zfs::IsRegularFile(path)) return found;
    found.push_back(std::move(path));
  }
}

bool MakeShippedFirstFrame(const std::string& language, int32_t monitorWidth, int32_t monitorHeight,
                           const std::u16string& out, std::string* error) {
  if (!IsSupportedUiLanguage(language) || monitorWidth < 1 || monitorHeight < 1) {
    *error = "no such language or monitor";
    return false;
  }
  // A picture there already would be taken as kept and never made.
  zfs::DeleteFile(out);

  // The start as the window's entry makes it (RunSkinWindow), on a window system without a display.
  zgpu::GlContext::PrepareEnvironment();
  SetUiLanguage("system");
  SettingsStore settingsStore;
  AppSettings settings;
  settingsStore.Load(settings);
  Player player;
  ApplyConsoleOutputOptions(player, ConsoleOutputOptions{}, settings);
  zsys::VirtualClock clock;
  zwin::SimWindowSystem system(clock);
  const zwin::ScreenRect monitor{0, 0, monitorWidth, monitorHeight};
  system.PlugMonitors({zwin::MonitorInfo{monitor, monitor}});
  zwin::ScopedWindowSystem scope(system);
  SetPainterScaler([](int32_t length) { return ScaleForMainWindow(length); });
  NoDialogs dialogs;
  SkinAppServices services;
  services.clock = &clock;
  services.dialogs = &dialogs;
  services.mediaOverlay = false;
  services.exitProcess = [](int) {};
  bool made = false;
  {
    SkinApp app(services);
    app.SetPlayer(&player);
    MainSkinWindow window(system, app);
    SkinAppStart start;
    start.language = language;
    int exitCode = 0;
    if (!StartSkinApplication(system, app, start, window, &exitCode)) {
      *error = "the start-up ended with " + std::to_string(exitCode);
      player.Shutdown(kPlayerStopWaitMs);
      return false;
    }
    const zwin::WindowHandle w = window.Hwnd();
    RenderBackendManager::Instance().KeepFirstFrame(system.Find(w).get(), out);
    app.StartMenus(system);
    app.StartSession(nullptr, {});
    const auto deadline = std::chrono::steady_clock::now() + kPictureWait;
    system.PumpUntil(
        [&] {
          made = zfs::IsRegularFile(out);
          if (made || !system.IsWindow(w) || std::chrono::steady_clock::now() > deadline)
            return true;
          std::this_thread::sleep_for(kLoadPause);
          return false;
        },
        static_cast<int>(std::chrono::milliseconds(kPictureWait).count()));
    if (!made) *error = "no first frame was pictured";
    app.Shutdown();
  }
  player.Shutdown(kPlayerStopWaitMs);
  return made;
}
