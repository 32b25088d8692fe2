#include "app/window/SkinWindowMain.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/console/ConsoleError.h"
#include "app/console/ConsolePlayback.h"
#include "app/intake/SingleInstance.h"  // --- session
#include "app/shell/ShellIntegration.h"
#include "app/window/ShippedFirstFrame.h"
#include "app/window/SkinApp.h"
#include "dialogs/DialogAppearanceWatch.h"
#include "dialogs/DialogWindow.h"
#include "dialogs/MessageBox.h"
#include "engine/Player.h"
#include "foundation/AppDataDir.h"
#include "foundation/AppMessages.h"
#include "foundation/DopDiagLog.h"
#include "foundation/Failure.h"
#include "foundation/Localization.h"
#include "foundation/RuntimeLog.h"
#include "foundation/SettingsStore.h"
#include "foundation/StartupTrace.h"
#include "foundation/ThreadPool.h"
#include "lib/png/PngWrite.h"
#include "lib/sqlite/Database.h"
#include "lib/text/PathBytes.h"
#include "lib/text/TerminalText.h"
#include "lib/text/Utf.h"
#include "platform/fs/FileSystem.h"
#include "platform/gpu/GlContext.h"
#include "platform/sys/Clock.h"
#include "platform/sys/CrashCapture.h"
#include "platform/sys/TerminationSignals.h"
#include "platform/window/linux/X11WindowSystem.h"
#include "render/RenderBackendManager.h"
#include "render/RenderEnd.h"
#include "render/painters/PainterScale.h"
#include "skin/UiScale.h"
#include "windows/MainSkinWindow.h"

namespace {

// How long a screenshot waits for a fresh frame after its delay (real time).
constexpr int64_t kFrameWaitMs = 30000;
constexpr int64_t kMsPerSecond = 1000;
// The satellites --show takes, as its complaint names them.
constexpr char kSatelliteNames[] = "playlist,eq,lyrics";
// The exit code of a run ended by a signal: 128 + its number, as shells report it.
constexpr int kSignalExitBase = 128;
// How often a frame under way looks for a close of the main window waiting unread.
constexpr int64_t kCloseLookMs = 20;

bool WriteCapture(zwin::X11WindowSystem& system, zwin::WindowHandle w, const std::string& out) {
  std::vector<uint8_t> pixels;
  int32_t cw = 0;
  int32_t ch = 0;
  std::string error;
  if (!system.Capture(w, &pixels, &cw, &ch)) {
    PrintConsoleError("console.capture_failed");
    return false;
  }
  if (!zpng::WritePremultipliedBgra(out, pixels.data(), cw, ch, cw * 4, &error)) {
    PrintConsoleError("console.screenshot_not_written", {TerminalText(out)});
    return false;
  }
  std::printf("%s: %dx%d\n", TerminalText(out).c_str(), cw, ch);
  return true;
}

// The screenshot's delay while the start-up runs: when it passes with a modal box open (the
// main window does not exist yet), the screen is written with the box on it and the box ends as
// its close box would; without a box it looks again a delay later, until the start-up is over.
class StartupBoxCapture final : public zwin::WindowHandler {
 public:
  StartupBoxCapture(zwin::X11WindowSystem& system, SkinApp& app, const SkinWindowOptions& o)
      : system_(system), app_(app), out_(o.screenshot) {
    if (!system_.RegisterClass({kClass, false})) return;
    zwin::WindowParams params;
    params.className = kClass;
    params.kind = zwin::WindowKind::Tool;
    params.rect = {0, 0, 1, 1};
    // The handler lives as long as this object, which destroys the window first.
    window_ = system_.Create(params, std::shared_ptr<zwin::WindowHandler>(this, [](auto*) {}));
    if (window_)
      system_.SetTimer(window_, kTimerId, static_cast<uint32_t>(std::max<int64_t>(1, o.afterMs)));
  }
  ~StartupBoxCapture() override {
    if (window_ && system_.IsWindow(window_)) {
      system_.ReleaseHandler(window_);
      system_.Destroy(window_);
    }
  }
  StartupBoxCapture(const StartupBoxCapture&) = delete;
  StartupBoxCapture& operator=(const StartupBoxCapture&) = delete;

  bool Captured() const { return captured_; }
  bool Written() const { return written_; }

  void OnTimer(zwin::WindowHandle, uint64_t) override {
    DialogWindow* box = DialogWindow::Active();
    if (!box || box->Window() == 0) return;
    if (!captured_) {
      captured_ = true;
      system_.Sync();
      written_ = app_.WriteDesktopCapture(system_, out_);
    }
    DialogWindow::EndAll(kDialogCancel);
  }

 private:
  static constexpr char kClass[] = "ZelvoStartupCapture";
  static constexpr uint64_t kTimerId = 1;
  zwin::X11WindowSystem& system_;
  SkinApp& app_;
  std::string out_;
  zwin::WindowHandle window_ = 0;
  bool captured_ = false;
  bool written_ = false;
};

}  // namespace

bool ParseDelay(const std::string& text, int64_t* ms) {
  std::string_view t = text;
  int64_t unit = kMsPerSecond;
  if (t.ends_with("ms")) {
    unit = 1;
    t.remove_suffix(2);
  } else if (t.ends_with("s")) {
    t.remove_suffix(1);
  }
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (ec != std::errc() || end != t.data() + t.size() || t.empty() || value < 0) return false;
  *ms = value * unit;
  return true;
}

bool ParseSkinWindowArgs(int argc, char** argv, SkinWindowOptions& o, std::string* refusal) {
  if (refusal) refusal->clear();
  // A window option without the value it needs is told by its name, never passed to the console
  // (which knows none of them).
  const auto refuse = [refusal](std::string failure) {
    if (refusal) *refusal = std::move(failure);
    return false;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--skin") {
      if (!hasValue) return refuse(MakeFailure("console.arg.path", {a}));
      o.skin = argv[++i];
    } else if (a == "--screenshot") {
      if (!hasValue) return refuse(MakeFailure("console.arg.file_name", {a}));
      o.screenshot = argv[++i];
    } else if (a == "--after") {
      if (!hasValue || !ParseDelay(argv[i + 1], &o.afterMs))
        return refuse(MakeFailure("console.arg.delay", {a}));
      ++i;
    } else if (a == "--show") {  // satellites
      if (!hasValue) return refuse(MakeFailure("console.arg.one_of", {a, kSatelliteNames}));
      o.show = argv[++i];
    } else if (a.starts_with("--")) {
      return false;
    } else {
      o.files.push_back(a);
    }
  }
  return true;
}

bool StartSkinApplication(zwin::WindowSystem& system, SkinApp& app, const SkinAppStart& start,
                          MainSkinWindow& window, int* exitCode) {
  if (!app.Initialize(start)) {
    *exitCode = 1;  // the start-up showed its message
    return false;
  }
  MarkStartupStep("initialize");
  app.SetMainWindow(&window);
  app.AttachPanes(system, window);  // --- panes
  if (!window.Create()) {
    app.ShowError(Localize("msg.main_window_fail"));
    app.Shutdown();
    *exitCode = 1;
    return false;
  }
  app.OnMainWindowCreated(system);
  MarkStartupStep("window");
  system.SetAccelerators(
      std::vector<zwin::Accelerator>(std::begin(kAppAccelerators), std::end(kAppAccelerators)),
      window.Hwnd());
  system.SetKeyFilter([&app](const zwin::KeyEvent& key, zwin::WindowHandle focus) {
    return app.RouteKey(key, focus);
  });
  system.SetBlockedCloseHandler([&app](zwin::WindowHandle w) { app.OnBlockedClose(w); });
  return true;
}

int RunSkinWindow(const SkinWindowOptions& o) {
  // This is the window's thread: it never waits for a library another process holds locked.
  const zsqlite::NeverWaitOnThisThread uiThread;
  // While this is the only thread: the software renderer's environment.
  zgpu::GlContext::PrepareEnvironment();
  // From here a termination signal is a close request: the loop runs the shut-down and its saves.
  zsys::TakeTerminationRequests();
  // The interface language follows the system until the settings are read.
  SetUiLanguage("system");

  // --- session: one instance per user; a screenshot run is a run of its own.
  std::unique_ptr<instance::SingleInstance> instanceLock;
  if (o.screenshot.empty()) {
    if (const int code = SkinApp::AcquireInstance(o.files, &instanceLock); code >= 0) return code;
  }
  if (const int signal = zsys::TerminationRequestSignal()) return kSignalExitBase + signal;
  // The desktop entry, icon and types of the instance that goes on running (a start that handed
  // its paths over writes none), while the GPU thread loads its driver; a failure is no reason not
  // to start. The type database is brought up to date behind the start.
  std::string shellError;
  if (!shell::EnsureShellIntegration(&shellError, shell::MimeRefresh::Background))
    std::fprintf(stderr, "zelvo: %s\n", TerminalText(shellError).c_str());
  MarkStartupStep("instance");

  SettingsStore settingsStore;
  AppSettings settings;
  settingsStore.Load(settings);
  Player player;
  ApplyConsoleOutputOptions(player, ConsoleOutputOptions{}, settings);
  MarkStartupStep("player");

  zsys::SteadyClock clock;
  zwin::X11WindowSystem system(clock);
  if (!system.Started()) {
    PrintDisplayUnavailable();
    return 1;
  }
  zwin::ScopedWindowSystem scope(system);
  MarkStartupStep("display");
  // Open dialogs follow the desktop's light or dark look as it changes.
  const DialogAppearanceWatch appearance(system);
  SetPainterScaler([](int32_t length) { return ScaleForMainWindow(length); });

  // Messages and questions show as windows owned by the main window.
  MainSkinWindow* mainWindow = nullptr;
  KitDialogs dialogs([&mainWindow] { return mainWindow ? mainWindow->Hwnd() : 0; });
  SkinAppServices services;
  services.clock = &clock;
  services.dialogs = &dialogs;
  SkinApp app(services);
  app.SetPlayer(&player);
  if (instanceLock) app.ListenForOtherStarts(system, std::move(instanceLock));  // --- session
  // The GPU driver is a large library load, and while one runs no other library loads, no thread
  // starts and no thread's own object is first made on any thread. With a kept first picture (or
  // a never-used home's, shipped for this monitor) the main window shows it before the driver
  // loads, which starts after it (the first present). Without one the backend starts
  // now, on its own thread, beside the skin's load, after the display (SDL loads its X
  // libraries), the listening thread, the pool's threads and the crash unwinder.
  const std::u16string keptFrame = o.screenshot.empty()
                                       ? zfs::JoinPath(GetAppDataDir(true), u"first-frame.bin")
                                       : std::u16string();
  const std::vector<std::u16string> shippedFrames =
      keptFrame.empty() ? std::vector<std::u16string>() : ShippedFirstFrames(system);
  ThreadPool::Instance();
  zsys::PreloadCrashUnwinder();
  if ((keptFrame.empty() || !zfs::IsRegularFile(keptFrame)) && shippedFrames.empty())
    RenderBackendManager::Instance().EnsureBackend();
  MainSkinWindow window(system, app);
  mainWindow = &window;
  // The dialogs stop asking for the main window before it goes.
  const struct ForgetMainWindow {
    MainSkinWindow*& window;
    ~ForgetMainWindow() { window = nullptr; }
  } forgetMainWindow{mainWindow};
  bool frameSinceDeadline = false;
  bool deadlinePassed = false;
  bool framePresented = false;
  window.SetFramePresented([&] {
    if (!framePresented) {
      framePresented = true;
      MarkStartupStep("frame");
      RuntimeLog::Instance().WriteLine(StartupStepsText());
    }
    if (deadlinePassed) frameSinceDeadline = true;
    app.OnFramePresented();  // --- session
  });
  // A frame under way gives up once the program is ending, so the end does not wait for the
  // compiles of a first frame: the renderer sees a termination signal itself, and a close of the
  // main window waiting unread here (looked for every few milliseconds at most, and not before
  // the loop's last read of the window system is that old: a frame that draws in less asks the
  // server nothing, and the loop reads the close after it).
  SetRenderEndCheck([&system, &window, lookedMs = int64_t{-1}]() mutable {
    const int64_t now = system.Clock().NowMs();
    if (now - system.NativeReadNs() / 1'000'000 < kCloseLookMs) return false;
    if (lookedMs >= 0 && now - lookedMs < kCloseLookMs) return false;
    lookedMs = now;
    return window.Hwnd() != 0 && system.CloseRequestWaiting(window.Hwnd());
  });
  const struct ForgetEndCheck {
    ~ForgetEndCheck() { SetRenderEndCheck(nullptr); }
  } forgetEndCheck;
  // A termination signal closes as the exit command does. Any modal box open then (the start-up's
  // skin error, say) answers as its close box would, and none opens after it, so the shut-down
  // and its saves run; a signal before the main window exists closes it once it does.
  if (zsys::TerminationRequestFd() >= 0) {
    system.WatchFd(zsys::TerminationRequestFd(), [&window] {
      if (zsys::TakeTerminationRequest() == 0) return;
      DialogWindow::EndAll(kDialogCancel);
      window.PostExit();
    });
  }
  // A screenshot run whose start-up is held by a box takes the capture at its time with the box
  // in it, and the box then answers as its close box would.
  std::unique_ptr<StartupBoxCapture> boxCapture;
  if (!o.screenshot.empty()) boxCapture = std::make_unique<StartupBoxCapture>(system, app, o);
  SkinAppStart start;
  start.skinPath = PathFromBytes(o.skin);
  int exitCode = 0;
  if (!StartSkinApplication(system, app, start, window, &exitCode)) return exitCode;
  const bool boxCaptured = boxCapture && boxCapture->Captured();
  const bool boxWritten = boxCapture && boxCapture->Written();
  boxCapture.reset();
  const zwin::WindowHandle w = window.Hwnd();
  // The interactive run keeps its main window's first picture for the next start.
  if (!keptFrame.empty())
    RenderBackendManager::Instance().KeepFirstFrame(system.Find(w).get(), keptFrame, shippedFrames);
  app.StartMenus(system);
  // A signal during the start-up closes once the main window exists.
  if (zsys::TerminationRequestSignal() != 0) window.PostExit();

  // --- session: the interactive run restores and saves the session; its paths open on timer 2.
  if (o.screenshot.empty()) {
    app.StartSession(std::move(instanceLock), o.files);
    MarkStartupStep("session");
    const int code = system.Run();
    const int signal = zsys::TerminationRequestSignal();
    // The shut-down has saved what the next start needs and stopped the player and the pool: the
    // process ends now rather than tearing the GPU driver and every library down (over half a
    // second of a software renderer's exit).
    app.Shutdown();  // ran when the main window went; here for any other way out of the loop
    DopDiagLog::Instance().Drain();
    std::fflush(nullptr);
    std::_Exit(signal ? kSignalExitBase + signal : code);
  }
  // The run ends by itself: its capture was of the start-up's box, or a signal came.
  const auto closeAndExit = [&](bool written) {
    system.Post(w, WM_APP_EXIT, 0, 0);
    system.Run();
    if (const int signal = zsys::TerminationRequestSignal()) return kSignalExitBase + signal;
    return written ? 0 : 1;
  };
  if (boxCaptured || zsys::TerminationRequestSignal() != 0) return closeAndExit(boxWritten);
  // The paths open as the interactive start opens them: folders, lists and archives alike.
  app.OpenStartPaths(o.files);
  if (!o.show.empty()) app.ShowSatellites(o.show);  // satellites

  const int64_t deadline = clock.NowMs() + o.afterMs;
  system.PumpUntil([&] { return clock.NowMs() >= deadline || !system.IsWindow(w); },
                   static_cast<int>(o.afterMs) + 1);
  if (!system.IsWindow(w)) return closeAndExit(false);
  deadlinePassed = true;
  system.Invalidate(w);
  const int64_t frameDeadline = clock.NowMs() + kFrameWaitMs;
  system.PumpUntil(
      [&] { return frameSinceDeadline || clock.NowMs() >= frameDeadline || !system.IsWindow(w); },
      static_cast<int>(kFrameWaitMs));
  if (!system.IsWindow(w)) return closeAndExit(false);
  system.Sync();
  const bool written =
      frameSinceDeadline && (o.show.empty() ? WriteCapture(system, w, o.screenshot)
                                            : app.WriteDesktopCapture(system, o.screenshot));
  if (!frameSinceDeadline) PrintConsoleError("console.no_frame");
  return closeAndExit(written);
}
