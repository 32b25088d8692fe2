/*
 * Opens a single X11 window, paints either a skin's main window or a drawn scene in it, and runs
 * the event loop until the window is destroyed. RunDemoWindow picks the skin, sizes and centres
 * the window and hands events to DemoHandler, which builds a new scene for each paint and moves
 * the window while it is dragged. With a screenshot path, the first frame that is presented gets
 * captured and the handler then destroys the window. The handler's exit code goes to the loop as
 * the window is destroyed, so it must be set before that.
 */
#include "app/console/DemoWindow.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/console/ConsoleError.h"
#include "foundation/Failure.h"
#include "foundation/Localization.h"
#include "lib/png/PngWrite.h"
#include "lib/text/TerminalText.h"
#include "lib/text/Utf.h"
#include "platform/fs/FileSystem.h"
#include "platform/sys/Clock.h"
#include "platform/sys/System.h"
#include "platform/window/VirtualKeys.h"
#include "platform/window/linux/X11WindowSystem.h"
#include "render/RenderBackendManager.h"
#include "render/WindowRenderScene.h"
#include "render/painters/GpuRoleState.h"
#include "render/painters/PainterScale.h"
#include "render/painters/WindowSceneBuilder.h"
#include "skin/MainSplitDrag.h"
#include "skin/SkinSet.h"
#include "skin/UiScale.h"
#include "skin/WindowVisualLayout.h"

namespace {

constexpr int32_t kDemoWidth = 640;
constexpr int32_t kDemoHeight = 360;
constexpr float kDemoCorner = 14.0f;
constexpr uint32_t kDemoColor = 0x1E2430;  // 0xRRGGBB behind an opaque demo window
constexpr char16_t kBuiltInSkinId[] = u"kelvaro-ink-jade";
constexpr int32_t kFallbackWidth = 800;  // a skin window without a design size
constexpr int32_t kFallbackHeight = 600;

// Gives premultiplied colour: the idle button's 0.35, 0.38, 0.45 at alpha 0.8 becomes 0.28, 0.304,
// 0.36, 0.8.
RenderColorF Color(float r, float g, float b, float a) { return {r * a, g * a, b * a, a}; }

// The GPU road's demo: a panel with a title band and a row of buttons, the hovered one lit.
void BuildDemoScene(WindowRenderScene& scene, int hovered) {
  scene.Reset(kDemoWidth, kDemoHeight, 255);
  scene.cornerRadius = kDemoCorner;
  scene.FillRect({0, 0, kDemoWidth, kDemoHeight}, Color(0.12f, 0.14f, 0.19f, 1.0f), nullptr);
  scene.FillRect({0, 0, kDemoWidth, 56}, Color(0.20f, 0.45f, 0.75f, 1.0f), nullptr);
  for (int i = 0; i < 4; ++i) {
    // The lefts are 40, 190, 340 and 490. The last button ends at 600, which leaves the same 40
    // pixel margin as on the left. DemoButtonAt repeats these numbers, so both must change
    // together.
    const float left = 40.0f + i * 150.0f;
    const bool lit = i == hovered;
    scene.FillRect({left, 250, left + 110, 300},
                   lit ? Color(0.95f, 0.75f, 0.25f, 1.0f) : Color(0.35f, 0.38f, 0.45f, 0.8f),
                   nullptr);
  }
}

// The demo button under a client point; -1 for none.
int DemoButtonAt(zwin::Point p) {
  for (int i = 0; i < 4; ++i) {
    const int left = 40 + i * 150;
    // Right and bottom edges are outside: x from 40 to 149 is button 0, and 150 to 189 is the gap
    // before button 1.
    if (p.x >= left && p.x < left + 110 && p.y >= 250 && p.y < 300) return i;
  }
  return -1;
}

// Keeps the pointer and drag state between events. The skin is a plain pointer owned by
// RunDemoWindow, and null selects the drawn scene.
class DemoHandler final : public zwin::WindowHandler {
 public:
  DemoHandler(zwin::X11WindowSystem& system, SkinSet* skin, std::string screenshot)
      : system_(system), skin_(skin), screenshot_(std::move(screenshot)) {}

  // RunDemoWindow sets both sizes before it creates the window. Painting and dragging rely on them
  // to match the window's size, as nothing here updates them later.
  int32_t width = kDemoWidth;
  int32_t height = kDemoHeight;
  int exitCode = 0;

  void OnPaint(zwin::WindowHandle w, zwin::PaintCause) override {
    WindowRenderScene scene;
    Build(scene);
    // The shared pointer keeps the window object alive during Present.
    const std::shared_ptr<zwin::Window> target = system_.Find(w);
    // False while the backend starts; it repaints the window once it is there.
    if (!RenderBackendManager::Instance().Present(target, scene, true)) return;
    // Reached only after a frame was presented, so the capture waits through the paints made while
    // the backend starts.
    if (!screenshot_.empty()) TakeScreenshot(w);
  }

  void OnMouse(zwin::WindowHandle w, const zwin::MouseEvent& e) override {
    zwin::ScreenRect r;
    system_.GetRect(w, &r);
    // Client positions change as the window moves under the pointer, so the drag works in screen
    // coordinates.
    const zwin::Point screen{r.left + e.client.x, r.top + e.client.y};
    if (e.kind == zwin::MouseKind::Down && e.button == zwin::MouseButton::Left) {
      dragging_ = true;
      grab_ = e.client;
      // With the capture, moves and the button release still arrive when a fast drag takes the
      // pointer off the window.
      system_.SetCapture(w);
    } else if (e.kind == zwin::MouseKind::Up && dragging_) {
      dragging_ = false;
      system_.ReleaseCapture();
    } else if (e.kind == zwin::MouseKind::Move && dragging_) {
      // Keeps the grabbed point under the pointer: with a grab at (100, 20) and the pointer at
      // screen (500, 300), the window goes to (400, 280).
      system_.SetRect(w, {screen.x - grab_.x, screen.y - grab_.y, screen.x - grab_.x + width,
                          screen.y - grab_.y + height});
    }
    // Leaving puts the pointer at (-1, -1), which is on no demo button, so the highlight goes out
    // with the next paint.
    const zwin::Point hover = e.kind == zwin::MouseKind::Leave ? zwin::Point{-1, -1} : e.client;
    if (!(hover == pointer_)) {
      pointer_ = hover;
      system_.Invalidate(w);
    }
  }

  void OnKey(zwin::WindowHandle w, const zwin::KeyEvent& e) override {
    if (e.down && e.virtualKey == zwin::kVkEscape) system_.Destroy(w);
  }

  void OnDestroy(zwin::WindowHandle w) override {
    // The render surface belongs to this window, so it is dropped while Find can still return the
    // window and before the loop is told to quit.
    if (auto target = system_.Find(w)) RenderBackendManager::Instance().DropSurface(target.get());
    system_.Quit(exitCode);
  }

 private:
  void Build(WindowRenderScene& scene) {
    if (!skin_) {
      BuildDemoScene(scene, DemoButtonAt(pointer_));
      return;
    }
    SkinSet& set = *skin_;
    const SkinRoleVisual* window = set.package.FindVisual("main.window");
    // The design size is what the skin's coordinates refer to. Width and height fall back
    // separately when missing or not positive.
    const int32_t designW = window && window->width > 0 ? window->width : kFallbackWidth;
    const int32_t designH = window && window->height > 0 ? window->height : kFallbackHeight;
    // Each step refines the rectangle of the one before: design coordinates to the current size,
    // then the split position, then the layout rules. Drawing and the hover test share this
    // function, so the lit area matches the drawn one.
    const RectMapFn rectMap = [&](const SkinRoleVisual& v) {
      RenderRect r = BaseVisualRect(set.runtime, v, designW, designH, width, height);
      r = ApplySplitSizeToRect(set.splitDrag, v, r, designW, width);
      return ComputeWindowVisualRect(set.layout, v, r, set.runtime, designW, designH, width,
                                     height);
    };
    const GpuRoleStateFn stateOf = [&](const SkinRoleVisual& v) {
      GpuRoleState s;
      const RenderRect r = rectMap(v);
      // Only visuals with an action light up. The right and bottom edges do not count as inside.
      s.hover = !v.action.empty() && pointer_.x >= r.left && pointer_.x < r.right &&
                pointer_.y >= r.top && pointer_.y < r.bottom;
      return s;
    };
    // The demo has no content of its own to put into a role, so this draws nothing and returns
    // false for each one.
    const RoleDrawFn drawRole = [](WindowRenderScene&, const SkinRoleVisual&, const RenderRect&,
                                   const RenderRectF*) { return false; };
    BuildWindowScene(scene, set.runtime, "main", width, height, rectMap, stateOf, drawRole);
  }

  void TakeScreenshot(zwin::WindowHandle w) {
    std::vector<uint8_t> pixels;
    int32_t cw = 0;
    int32_t ch = 0;
    std::string error;
    if (!system_.Capture(w, &pixels, &cw, &ch)) {
      PrintConsoleError("console.capture_failed");
      // The capture rows are packed, four bytes per pixel, hence the stride of cw * 4 in the write
      // below. Either failure sets the exit code before Destroy, since OnDestroy passes it on.
      exitCode = 1;
    } else if (!zpng::WritePremultipliedBgra(screenshot_, pixels.data(), cw, ch, cw * 4, &error)) {
      PrintConsoleError("console.screenshot_not_written", {TerminalText(screenshot_)});
      exitCode = 1;
    } else {
      std::printf("%s: %dx%d\n", TerminalText(screenshot_).c_str(), cw, ch);
    }
    // An empty path stops a later paint from taking a second screenshot.
    screenshot_.clear();
    system_.Destroy(w);
  }

  zwin::X11WindowSystem& system_;
  SkinSet* skin_;
  std::string screenshot_;
  bool dragging_ = false;
  zwin::Point grab_;
  zwin::Point pointer_{-1, -1};
};

// Why a skin does not load, as "FILE: REASON"; empty when it loads. The set is loaded on success.
std::string SkinProblem(const std::string& path, SkinSet& set) {
  const std::u16string wide = Utf8ToWide(path);
  if (!zfs::IsDirectory(wide) && !zfs::IsRegularFile(wide))
    return LocalizeUtf8("msg.skin_not_found", {path});
  // A skin given as a single file skips this probe, so its problems are told by the full load
  // further down, without an inner file name.
  if (zfs::IsDirectory(wide)) {
    // The manifest and stylesheet first, so the line can name the file that failed.
    SkinPackage probe;
    std::u16string error;
    if (!probe.source.OpenFolder(wide, &error)) return path + ": " + FailureText(WideToUtf8(error));
    if (!probe.Load()) {
      const std::string packed = WideToUtf8(probe.error);
      const std::string_view key = FailureKey(packed);
      // These failures concern the manifest; any other one is put down to the stylesheet, under
      // the name the package gave or "theme.css" when it gave none.
      const bool manifest = probe.engineTooNew || key == "error.skin.manifest_missing" ||
                            key == "error.skin.format_unknown" || key == "error.skin.roles_missing";
      const std::string file =
          manifest ? "skin.json" : (probe.stylesheet.empty() ? "theme.css" : probe.stylesheet);
      const std::string reason = probe.error.empty() ? LocalizeUtf8("console.stylesheet_unparsed")
                                                     : FailureText(WideToUtf8(probe.error));
      return path + "/" + file + ": " + reason;
    }
  }
  if (!set.Load(wide) || !set.package.loaded) {
    return set.loadError.empty() ? LocalizeUtf8("msg.skin_not_stylesheet", {path})
                                 : path + ": " + FailureText(WideToUtf8(set.loadError));
  }
  return "";
}

}  // namespace

int RunDemoWindow(const std::string& skinPath, const std::string& screenshot) {
  std::string why;
  if (!zwin::X11WindowSystem::Available(&why)) {
    PrintDisplayUnavailable();
    return 1;
  }
  // The skin asked for, else the built-in skin beside the executable, else the demo scene.
  const std::string builtIn =
      WideToUtf8(zfs::JoinPath(zfs::JoinPath(zsys::ExecutableFolder(), u"skins"), kBuiltInSkinId));
  std::unique_ptr<SkinSet> skin = std::make_unique<SkinSet>();
  bool loaded = false;
  if (!skinPath.empty()) {
    const std::string problem = SkinProblem(skinPath, *skin);
    loaded = problem.empty();
    if (!loaded) {
      PrintConsoleError("console.demo_skin_failed", {TerminalText(problem)});
      // A failed load may have filled part of the set, so the built-in skin starts with a new one.
      skin = std::make_unique<SkinSet>();
    }
  }
  // Runs both when no skin was asked for and when the one asked for failed.
  if (!loaded) {
    const std::string problem = SkinProblem(builtIn, *skin);
    loaded = problem.empty();
    if (!loaded) {
      PrintConsoleError("console.demo_builtin_failed", {TerminalText(problem)});
      // No skin at all makes the handler draw the demo scene.
      skin.reset();
    }
  }

  // Declared before the window system that is built on it, so it is destroyed after it.
  zsys::SteadyClock clock;
  zwin::X11WindowSystem system(clock);
  if (!system.Started()) {
    PrintDisplayUnavailable();
    return 1;
  }
  zwin::ScopedWindowSystem scope(system);
  system.RegisterClass({"demo", false});
  auto handler = std::make_shared<DemoHandler>(system, skin.get(), screenshot);
  uint32_t color = kDemoColor;
  if (skin) {
    SetPainterScaler([](int32_t length) { return ScaleForMainWindow(length); });
    const SkinRoleVisual* window = skin->package.FindVisual("main.window");
    // No window exists yet, so the scale is asked for with handle 0. The fallback size is used
    // unscaled.
    handler->width =
        window && window->width > 0 ? ScaleForWindow(window->width, 0) : kFallbackWidth;
    handler->height =
        window && window->height > 0 ? ScaleForWindow(window->height, 0) : kFallbackHeight;
    if (window && window->hasColor) {
      // Skin colours are 0x00BBGGRR.
      const uint32_t c = window->color;
      // Swaps the red and blue bytes and leaves green in place: 0x00302418 becomes 0x182430.
      color = ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
    }
  }
  // Starts as a rectangle of the window's own size, so the window lands at (0, 0) if the monitor
  // call leaves it unchanged.
  zwin::ScreenRect work{0, 0, handler->width, handler->height};
  system.MonitorWorkRect(system.PrimaryMonitor(), &work);
  zwin::WindowParams params;
  params.className = "demo";
  params.title = "Zelvo";
  params.opaqueColor = color;
  // Half of the spare room goes on each side: a 1920 wide work area starting at 0 puts a 640 wide
  // window at 640.
  params.rect.left = work.left + ((work.right - work.left) - handler->width) / 2;
  params.rect.top = work.top + ((work.bottom - work.top) - handler->height) / 2;
  params.rect.right = params.rect.left + handler->width;
  params.rect.bottom = params.rect.top + handler->height;
  const zwin::WindowHandle w = system.Create(params, handler);
  if (w == 0) {
    PrintConsoleError("console.window_not_made");
    return 1;
  }
  SetMainWindowForScale(w);
  system.Show(w, zwin::ShowCommand::Show);
  const int code = system.Run();
  // The window is gone once the loop ends, so scaling must stop referring to its handle.
  SetMainWindowForScale(0);
  return code;
}
