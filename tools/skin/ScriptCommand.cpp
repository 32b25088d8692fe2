// zelvo-skin script SKIN SCRIPT [--frames N] [--size WxH] [--playing] [--tone HZ] [--out OUT.png]:
// loads a UI effect script into a script host over the skin's main window, runs N frames 33 ms
// apart (dt from a stepped clock, the time budget on the real one) with a generated tone as the
// visualiser's samples when asked, prints each frame's draw count and prepare time, then renders
// the last frame with its overlay and role overrides through the GPU backend. A script that does
// not load or is switched off prints the host's error and exits 1.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "SkinTool.h"
#include "foundation/Failure.h"
#include "lib/text/Utf.h"
#include "platform/sys/Clock.h"
#include "render/WindowRenderScene.h"
#include "render/painters/PainterScale.h"
#include "render/painters/ScopedRoleShader.h"
#include "render/painters/WindowSceneBuilder.h"
#include "scripting/LuaUiScriptHost.h"
#include "scripting/UiScriptApp.h"
#include "skin/SkinSet.h"
#include "skin/UiScale.h"
#include "skin/WindowVisualLayout.h"

namespace {

// RunScript prints this text and returns 2 when ParseOptions refuses the arguments.
constexpr const char* kUsage =
    "usage: script SKIN SCRIPT [--frames N] [--size WxH] [--playing] [--tone HZ] [--out OUT.png]";
constexpr int kDefaultFrames = 30;
constexpr int kMaxFrames = 100000;
constexpr int64_t kFramePeriodNs = 33'000'000;
constexpr int32_t kFallbackWidth = 800;
constexpr int32_t kFallbackHeight = 600;
constexpr int kToolDpi = 96;
constexpr double kToneRate = 48000;
constexpr double kToneAmplitude = 0.5;
// Exclusive limit, half of kToneRate: a sine sampled at 48000 a second cannot show a pitch above
// half that rate, it would come out as a lower one.
constexpr double kMaxToneHz = 24000;

// Filled by ParseOptions and completed by RunScript, which replaces a zero size with the design
// size. An empty out means no PNG is rendered.
struct ScriptOptions {
  std::string skin;
  std::string script;
  int frames = kDefaultFrames;
  int32_t width = 0;  // 0: the main window's design size
  int32_t height = 0;
  bool playing = false;
  double toneHz = 0;  // 0: no samples
  std::string out;
};

// Reads the two positional arguments, then options in any order; a repeated option overwrites the
// earlier value. On false, o may already hold some of the values, so the caller must not go on
// with it.
bool ParseOptions(const std::vector<std::string>& args, ScriptOptions* o) {
  if (args.size() < 2) return false;
  o->skin = args[0];
  o->script = args[1];
  for (size_t i = 2; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    char* end = nullptr;
    // The one option without a value is tested before hasValue, so it may stand last. After this
    // test, a final argument with nothing behind it is refused.
    if (a == "--playing") {
      o->playing = true;
    } else if (!hasValue) {
      return false;
    } else if (a == "--frames") {
      const long n = std::strtol(args[++i].c_str(), &end, 10);
      // The end pointer refuses trailing text such as "30x". An empty value parses as 0 with
      // nothing left over, so it is the lower bound that refuses it.
      if (*end != '\0' || n < 1 || n > kMaxFrames) return false;
      o->frames = static_cast<int>(n);
    } else if (a == "--size") {
      if (!ParseToolSize(args[++i], &o->width, &o->height)) return false;
    } else if (a == "--tone") {
      o->toneHz = std::strtod(args[++i].c_str(), &end);
      // The negated range also refuses NaN, which strtod accepts and which fails both comparisons.
      if (*end != '\0' || !(o->toneHz > 0 && o->toneHz < kMaxToneHz)) return false;
    } else if (a == "--out") {
      o->out = args[++i];
    } else {
      return false;
    }
  }
  return true;
}

// Frame starts step 33 ms; inside a frame the real time passes, so the budget holds.
class SteppedFrameClock final : public zsys::Clock {
 public:
  int64_t NowNs() const override { return Offset() + real_.NowNs(); }
  void SleepForNs(int64_t ns) override { real_.SleepForNs(ns); }
  bool WaitUntilNs(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                   int64_t deadlineNs, const std::function<bool()>& pred) override {
    // The deadline is given in stepped time but the inner clock waits in real time, so the offset
    // that NowNs adds is taken off again.
    return real_.WaitUntilNs(cv, lock, deadlineNs - Offset(), pred);
  }
  // Must run before the frame's Tick. Offset needs both members from the same frame, so they are
  // set together.
  void StartFrame(int index) {
    frame_ = index;
    frameStart_ = real_.NowNs();
  }

 private:
  // At the moment StartFrame(i) reads the real clock, frameStart_ cancels it out and NowNs gives
  // 33 ms * (i + 1). Frame 0 starts at 33 ms and reads 35 ms after 2 ms of work; frame 1 starts at
  // 66 ms however long frame 0 took.
  int64_t Offset() const { return kFramePeriodNs * (frame_ + 1) - frameStart_; }

  zsys::SteadyClock real_;
  int frame_ = 0;
  int64_t frameStart_ = 0;
};

// The application as the tool has it: a player that plays nothing, a window of the given size, the
// skin, the tag service for files and a library of its own for "session" tags.
class ToolScriptApp final : public UiScriptApp {
 public:
  // Keeps the package by reference, so the SkinSet that owns it must outlive this object.
  ToolScriptApp(SkinPackage& skin, int32_t w, int32_t h) : skin_(skin), width_(w), height_(h) {}

  bool HasPlayer() const override { return true; }
  float Volume() const override { return volume_; }
  void SetVolume(float v) override { volume_ = v; }
  bool WindowRect(int& x, int& y, int& w, int& h) const override {
    x = 0;
    y = 0;
    w = width_;
    h = height_;
    return true;
  }
  bool ClientSize(int& w, int& h, int& dpi) const override {
    w = width_;
    h = height_;
    dpi = kToolDpi;
    return true;
  }
  SkinPackage* Skin() override { return &skin_; }
  // Finds only what StoreTagsInLibrary put in during this run; for another path it returns false
  // and leaves out untouched.
  bool ReadTagsForEditor(const std::u16string& path, TrackTags& out) override {
    const auto it = library_.find(path);
    if (it == library_.end()) return false;
    out = it->second;
    return true;
  }
  bool StoreTagsInLibrary(const std::u16string& path, const TrackTags& tags) override {
    library_[path] = tags;
    return true;
  }

 private:
  SkinPackage& skin_;
  int32_t width_;
  int32_t height_;
  float volume_ = 1;
  std::map<std::u16string, TrackTags> library_;
};

// Returns 2 for bad arguments and 1 when the skin, the script or the rendering fails.
int RunScript(const std::vector<std::string>& args) {
  ScriptOptions o;
  if (!ParseOptions(args, &o)) {
    PrintToolError(kUsage);
    return 2;
  }
  SkinSet set;
  if (!set.Load(Utf8ToWide(o.skin))) {
    PrintToolError(WideToUtf8(set.loadError));
    return 1;
  }
  // A set can load without a stylesheet package, and the visual lookups below need one.
  if (!set.package.loaded) {
    PrintToolError("not a stylesheet skin");
    return 1;
  }
  SkinPackage& package = set.package;
  SkinRuntime& runtime = set.runtime;
  const SkinRoleVisual* window = package.FindVisual("main.window");
  // Each axis falls back on its own when the main window visual is missing or gives no positive
  // size.
  const int32_t designW = window && window->width > 0 ? window->width : kFallbackWidth;
  const int32_t designH = window && window->height > 0 ? window->height : kFallbackHeight;
  // ParseToolSize accepts sides from 1 and sets both, so a zero width alone shows that --size was
  // not given.
  if (o.width == 0) {
    o.width = designW;
    o.height = designH;
  }
  // Maps a visual from the design size to the requested size. The script's role rectangles and the
  // final scene both use it, so what the script measures matches what is drawn.
  const RectMapFn rectMap = [&](const SkinRoleVisual& v) {
    const RenderRect r = BaseVisualRect(runtime, v, designW, designH, o.width, o.height);
    return ComputeWindowVisualRect(set.layout, v, r, runtime, designW, designH, o.width, o.height);
  };

  ToolScriptApp app(package, o.width, o.height);
  // Declared after app, so the host is destroyed first and the pointer it was given stays valid.
  LuaUiScriptHost host(&app);
  host.SetRoleRectFn([&](const std::string& role, int& x, int& y, int& w, int& h) {
    const SkinRoleVisual* v = package.FindVisual(role);
    if (!v) return false;
    const RenderRect r = rectMap(*v);
    x = r.left;
    y = r.top;
    w = r.Width();
    h = r.Height();
    return true;
  });
  host.SetRoleListFn([&] {
    std::vector<std::string> roles;
    // The window itself and visuals without an id are left out; the remaining ids are ones that
    // the callbacks here can look up.
    for (const SkinRoleVisual* v : package.VisualsOfRole("main")) {
      if (v && !v->id.empty() && v->id != "main.window") roles.push_back(v->id);
    }
    return roles;
  });
  host.SetRoleVisibilityHandlers(
      [&](const std::string& role) { return runtime.IsVisible(role); },
      [&](const std::string& role, bool visible) {
        return runtime.SetVisualState(role, visible ? 1 : 0);
      },
      [&](const std::string& role) {
        if (!package.FindVisual(role)) return false;
        return runtime.SetVisualState(role, runtime.IsVisible(role) ? 0 : 1);
      },
      [&](const std::string& role) { return runtime.ClearVisualState(role); });
  int64_t toneSample = 0;
  if (o.toneHz > 0) {
    host.SetVisSamplesFn([&](float* out, int count) {
      for (int i = 0; i < count; ++i) {
        const double t = static_cast<double>(toneSample + i) / kToneRate;
        out[i] = static_cast<float>(kToneAmplitude * std::sin(2 * std::numbers::pi * o.toneHz * t));
      }
      // Moves on by one frame period, 48000 * 0.033 = 1584 samples, and not by count. With a count
      // above 1584, consecutive blocks overlap.
      toneSample += static_cast<int64_t>(kToneRate * kFramePeriodNs / 1e9);
      return count;
    });
  }

  SteppedFrameClock clock;
  {
    // The block holds the load and all the ticks but ends before the rendering, which needs no
    // stepped time.
    zsys::ScopedClock scoped(clock);
    if (!host.LoadFromFile(Utf8ToWide(o.script))) {
      PrintToolError(FailureText(host.LastError()));
      return 1;
    }
    // A script switched off in its fifth frame still gets that frame's line, then the loop ends
    // and the check below returns 1.
    for (int i = 0; i < o.frames && host.IsActive(); ++i) {
      clock.StartFrame(i);
      host.Tick(o.width, o.height, o.playing);
      std::printf("frame %d: %d draws, prepare %.2f ms\n", i + 1, host.CommandCount(),
                  host.PrepareMs());
    }
  }
  if (!host.IsActive()) {
    PrintToolError(FailureText(host.LastError()));
    return 1;
  }

  if (!o.out.empty()) {
    SetPainterScaler([](int32_t length) { return ScaleForMainWindow(length); });
    const int playState = o.playing ? 1 : 0;
    // The sources hold a pointer to the local host, so they are cleared again once the scene is
    // built.
    SetRoleShaderSources({[playState] { return playState; }, &host});
    WindowRenderScene scene;
    // The overrides change the package, so they must be applied before BuildWindowScene reads it
    // and restored afterwards. The overlay is added after the window's own items.
    host.ApplyRoleOverrides(package);
    BuildWindowScene(scene, runtime, "main", o.width, o.height, rectMap, nullptr, nullptr);
    host.BuildOverlay(scene, o.width, o.height);
    host.RestoreRoleOverrides(package);
    SetRoleShaderSources({});
    int32_t fw = 0;
    int32_t fh = 0;
    if (!RenderSceneToPng(scene, o.width, o.height, o.out, &fw, &fh)) return 1;
    std::printf("%s: main window %dx%d, %zu items, %zu triangles, %zu dots, %zu sprite batches\n",
                o.out.c_str(), fw, fh, scene.items.size(), scene.triangleVertices.size() / 3,
                scene.dots.size(), scene.imageBatches.size());
  }
  return 0;
}

// Constructed during static initialisation, which puts the command into the sorted registry.
const SkinToolCommandRegistration kRegistration({"script",
                                                 "script SKIN SCRIPT [--frames N] [--size WxH] "
                                                 "[--playing] [--tone HZ] [--out OUT.png]",
                                                 "runs a UI effect script over a skin's main "
                                                 "window and renders its last frame",
                                                 &RunScript});

}  // namespace
