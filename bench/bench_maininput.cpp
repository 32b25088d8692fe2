// The main window's seek drag on the simulator: from an injected pointer move to the frame it
// presents, against a bare RedrawNow of the same window in the same run (the drag adds hit
// testing, the slider value and the seek preview to one frame's build). Frames are taken by a
// recording present, so both sides measure the window's own work.
#include <benchmark/benchmark.h>

#include <memory>

#include "platform/sys/Clock.h"
#include "platform/window/sim/SimWindowSystem.h"
#include "skin/DesignShortEdge.h"
#include "skin/SkinSet.h"
#include "windows/MainSkinWindow.h"
#include "windows/MainWindowHost.h"

namespace {

class BenchHost final : public MainWindowHost {
 public:
  SkinSet* Skin() override { return &skin; }
  MainWindowPlayback Playback() override { return playback; }
  SkinSet skin;
  MainWindowPlayback playback;
};

void AddVisual(SkinPackage& p, const char* id, SkinVisualKind kind, int32_t x, int32_t y,
               int32_t w, int32_t h) {
  SkinRoleVisual v;
  v.id = id;
  v.kind = kind;
  v.x = x;
  v.y = y;
  v.width = w;
  v.height = h;
  if (v.id != "main.window") v.parent = "main.window";
  v.paintOrder = static_cast<int32_t>(p.visuals.size());
  p.visuals.insert_or_assign(v.id, std::move(v));
  p.visualsOfRoleCache.clear();
}

// A window with a seek bar, a press held on its track, ready for moves.
struct Rig {
  Rig() : system(clock), scope(system) {
    SetReferenceShortEdge(1080);
    SkinPackage& p = host.skin.package;
    p.loaded = true;
    host.skin.runtime.package = &p;
    AddVisual(p, "main.window", SkinVisualKind::Window, 0, 0, 400, 120);
    AddVisual(p, "main.seek", SkinVisualKind::HSlider, 10, 60, 380, 10);
    host.playback.open = true;
    host.playback.state = 2;
    host.playback.duration = 300;
    window = std::make_unique<MainSkinWindow>(system, host);
    window->SetPresentFn([this](zwin::WindowHandle, WindowRenderScene&, bool) {
      ++frames;
      return true;
    });
    window->Create();
    system.PumpOnce();
    system.GetRect(window->Hwnd(), &rect);
    system.InjectButton({rect.left + 200, rect.top + 65}, zwin::MouseButton::Left, true);
    system.PumpOnce();
  }
  ~Rig() {
    window.reset();
    SetReferenceShortEdge(kDefaultDesignShortEdge);
  }

  zsys::VirtualClock clock;
  zwin::SimWindowSystem system;
  zwin::ScopedWindowSystem scope;
  BenchHost host;
  std::unique_ptr<MainSkinWindow> window;
  zwin::ScreenRect rect;
  int64_t frames = 0;
};

void BM_SeekDragMoveToFrame(benchmark::State& state) {
  Rig rig;
  int32_t x = 0;
  for (auto _ : state) {
    const int64_t before = rig.frames;
    x = (x + 7) % 360;
    rig.system.InjectMove({rig.rect.left + 20 + x, rig.rect.top + 65});
    while (rig.frames == before) rig.system.PumpOnce();
  }
}
BENCHMARK(BM_SeekDragMoveToFrame);

void BM_BareRedrawNow(benchmark::State& state) {
  Rig rig;
  for (auto _ : state) {
    rig.system.RedrawNow(rig.window->Hwnd());
    benchmark::DoNotOptimize(rig.frames);
  }
}
BENCHMARK(BM_BareRedrawNow);

}  // namespace
