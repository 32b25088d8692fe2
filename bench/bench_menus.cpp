// Opening the main menu (build the tree, lay out, draw and present the first frame, then close)
// against opening a one-item menu the same way, both in the headless window system with the real
// text engine.
#include <benchmark/benchmark.h>

#include <memory>

#include "foundation/AppCommands.h"
#include "platform/window/VirtualKeys.h"
#include "platform/window/sim/SimWindowSystem.h"
#include "windows/MenuEngine.h"
#include "windows/MenuMainWindow.h"
#include "windows/MenuPaint.h"

namespace {

struct Menus {
  zsys::VirtualClock clock;
  zwin::SimWindowSystem system{clock};
  zwin::ScopedWindowSystem scope{system};
  PopupMenuPresenter presenter{system, MenuMetrics{}, MakeMenuMeasure(MenuLook{}.font)};

  Menus() {
    // Once the first frame is shown the menu is closed.
    presenter.onLevelPainted = [this](size_t) {
      system.InjectKey(zwin::kVkEscape, true);
      system.InjectKey(zwin::kVkEscape, false);
    };
  }
};

MainMenuInput FullInput() {
  MainMenuInput in;
  in.withLyricsItems = true;
  for (int i = 0; i < 12; ++i) in.skins.push_back(u"skin " + std::u16string(1, u'a' + i));
  for (int i = 0; i < 6; ++i) in.audio.devices.push_back({std::to_string(i), u"Device"});
  return in;
}

void BM_OpenMainMenu(benchmark::State& state) {
  Menus m;
  const MainMenuInput input = FullInput();
  for (auto _ : state) {
    const zwin::Menu menu = BuildMainMenu(input);
    benchmark::DoNotOptimize(m.presenter.TrackPopup(0, menu, {400, 300}));
  }
}
BENCHMARK(BM_OpenMainMenu)->Unit(benchmark::kMillisecond);

void BM_OpenOneItemMenu(benchmark::State& state) {
  Menus m;
  for (auto _ : state) {
    zwin::Menu menu;
    menu.Add(kCmdExit, u"Exit");
    benchmark::DoNotOptimize(m.presenter.TrackPopup(0, menu, {400, 300}));
  }
}
BENCHMARK(BM_OpenOneItemMenu)->Unit(benchmark::kMillisecond);

}  // namespace
