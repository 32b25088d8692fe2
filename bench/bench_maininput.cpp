// The main window's seek drag on the simulator: from an injected pointer move to the frame it
// presents, against a bare RedrawNow of the same window in the same run (the drag adds hit
// testing, the slider value and the seek preview to one frame's build). The equalizer window's
// band drag is measured the same way, against the seek drag. Frames are taken by a recording
// present, so every side measures the window's own work.
#include <benchmark/benchmark.h>

#include <memory>

#include "engine/Equalizer.h"
#include "platform/sys/Clock.h"
#include "platform/window/sim/SimWindowSystem.h"
#include "skin/DesignShortEdge.h"
#include "skin/SkinSet.h"
#include "windows/MainSkinWindow.h"
#include "windows/EqWindow.h"
#include "windows/MainWindowHost.h"
#include "windows/SatelliteHost.h"
#include "windows/SatelliteWindows.h"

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

class EqHost final : public SatelliteHost {
 public:
  SkinSet* Skin() override { return &skin; }
  Equalizer* Eq() override { return &eq; }
  SkinSet skin;
  Equalizer eq;
};

class PlainHandler final : public zwin::WindowHandler {};

// The equalizer window (eleven bands over 440 px) beside an owner, a press held on band 3.
struct EqRig {
  EqRig() : system(clock), scope(system) {
    SetReferenceShortEdge(1080);
    SkinPackage& p = host.skin.package;
    p.loaded = true;
    host.skin.runtime.package = &p;
    AddVisual(p, "main.window", SkinVisualKind::Window, 0, 0, 700, 180);
    SkinRoleVisual eqWindow;
    eqWindow.id = "eq.window";
    eqWindow.kind = SkinVisualKind::Window;
    eqWindow.width = 480;
    eqWindow.height = 200;
    p.visuals.insert_or_assign(eqWindow.id, eqWindow);
    SkinRoleVisual bands;
    bands.id = "eq.bands";
    bands.kind = SkinVisualKind::VSliderBank;
    bands.y = 40;
    bands.width = 440;
    bands.height = 100;
    bands.parent = "eq.window";
    bands.bandCount = 11;
    bands.paintOrder = 1;
    p.visuals.insert_or_assign(bands.id, bands);
    p.visualsOfRoleCache.clear();
    system.RegisterClass({"benchOwner", false});
    zwin::WindowParams params;
    params.className = "benchOwner";
    params.rect = {400, 300, 1100, 480};
    owner = system.Create(params, handler);
    system.Show(owner, zwin::ShowCommand::Show);
    windows = std::make_unique<SatelliteWindows>(system, host);
    windows->SetMainWindow(owner);
    windows->SetPresentFn([this](zwin::WindowHandle, WindowRenderScene&, bool) {
      ++frames;
      return true;
    });
    windows->Show(DockGroup::kEqualizer, true);
    system.PumpOnce();
    system.GetRect(windows->Equalizer().Hwnd(), &rect);
    system.InjectMove({rect.left + kBandX, rect.top + 90});
    system.InjectButton({rect.left + kBandX, rect.top + 90}, zwin::MouseButton::Left, true);
    system.PumpOnce();
  }
  ~EqRig() {
    windows.reset();
    system.Destroy(owner);
    SetReferenceShortEdge(kDefaultDesignShortEdge);
  }
  static constexpr int32_t kBandX = 3 * 40 + 20;

  zsys::VirtualClock clock;
  zwin::SimWindowSystem system;
  zwin::ScopedWindowSystem scope;
  EqHost host;
  std::shared_ptr<PlainHandler> handler = std::make_shared<PlainHandler>();
  zwin::WindowHandle owner = 0;
  std::unique_ptr<SatelliteWindows> windows;
  zwin::ScreenRect rect;
  int64_t frames = 0;
};

void BM_EqBandDragMoveToFrame(benchmark::State& state) {
  EqRig rig;
  int32_t y = 0;
  for (auto _ : state) {
    const int64_t before = rig.frames;
    y = (y + 7) % 100;
    rig.system.InjectMove({rig.rect.left + EqRig::kBandX, rig.rect.top + 40 + y});
    // A frame the pacer holds back comes at its next tick.
    for (int i = 0; i < 100; ++i) {
      rig.system.PumpOnce();
      if (rig.frames != before) break;
      rig.clock.AdvanceMs(1);
    }
  }
  state.counters["frames"] = static_cast<double>(rig.frames);
  state.counters["gain3_db"] = rig.host.eq.BandGain(2);
}
BENCHMARK(BM_EqBandDragMoveToFrame);

}  // namespace
