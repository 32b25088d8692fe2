#pragma once
// The dock tests' fixture: the four skin windows of a group in the headless window system, with
// a dock group over them and the satellites' timer and leave messages routed to it.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/AppCommands.h"
#include "support/SimWindowHarness.h"
#include "windows/DockGroup.h"

namespace docktest {

// The Ctrl key's virtual key code.
inline constexpr uint32_t kControlKey = 0x11;

inline std::string Str(const zwin::ScreenRect& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
         std::to_string(r.right) + "," + std::to_string(r.bottom) + ")";
}

inline zwin::ScreenRect At(int32_t x, int32_t y, int32_t w, int32_t h) {
  return {x, y, x + w, y + h};
}

// A satellite window: its tip timer and its pointer leaving go to the group.
class SatelliteHandler : public zwin::WindowHandler {
 public:
  DockGroup* group = nullptr;
  void OnTimer(zwin::WindowHandle w, uint64_t id) override {
    if (id == TIMER_DOCK_DETACH_TIP && group) group->OnDetachTipTimer(w);
  }
  void OnMouse(zwin::WindowHandle w, const zwin::MouseEvent& e) override {
    if (e.kind == zwin::MouseKind::Leave && group) group->OnSatelliteMouseLeave(w);
  }
};

class DockFixture : public ::testing::Test {
 protected:
  DockFixture() : group(sim()) {
    sim().RegisterClass({"dockTest", false});
    handler->group = &group;
  }

  zwin::SimWindowSystem& sim() { return harness.Sim(); }

  zwin::WindowHandle Make(const zwin::ScreenRect& rect, bool visible = true) {
    zwin::WindowParams params;
    params.className = "dockTest";
    params.rect = rect;
    const zwin::WindowHandle w = sim().Create(params, handler);
    if (visible) sim().Show(w, zwin::ShowCommand::ShowNoActivate);
    return w;
  }
  // Main window at (400, 300) 300 × 120; the satellites as given.
  void MakeGroup(const zwin::ScreenRect& pl, const zwin::ScreenRect& eq,
                 const zwin::ScreenRect& ly) {
    main = Make(At(400, 300, 300, 120));
    playlist = Make(pl);
    equalizer = Make(eq);
    lyrics = Make(ly);
  }
  zwin::ScreenRect RectOf(zwin::WindowHandle w) {
    zwin::ScreenRect r;
    sim().GetRect(w, &r);
    return r;
  }
  std::string StrOf(zwin::WindowHandle w) { return Str(RectOf(w)); }
  void MoveCursor(zwin::Point p, uint32_t mods = 0) {
    sim().InjectMove(p, mods);
    sim().PumpOnce();
  }
  void SetCtrl(bool down) {
    sim().InjectKey(kControlKey, down, down ? uint32_t{zwin::kModControl} : 0u);
    sim().PumpOnce();
  }

  ztest::SimWindowHarness harness;
  std::shared_ptr<SatelliteHandler> handler = std::make_shared<SatelliteHandler>();
  DockGroup group;
  zwin::WindowHandle main = 0;
  zwin::WindowHandle playlist = 0;
  zwin::WindowHandle equalizer = 0;
  zwin::WindowHandle lyrics = 0;
};

}  // namespace docktest
