#pragma once
// A headless window system with a main window and a satellite for the progress tests, and a
// helper window that runs steps at virtual times while a modal loop runs.

#include <functional>
#include <map>
#include <memory>

#include "dialogs/ProgressWindow.h"
#include "platform/sys/Clock.h"
#include "platform/window/sim/SimWindowSystem.h"

namespace ztest {

class ModalScene {
 public:
  ModalScene() : scope_(system_) {
    system_.RegisterClass({"scene", false});
    main_ = Make({200, 100, 1000, 700}, std::make_shared<zwin::WindowHandler>(), 0);
    satellite_ = Make({1000, 100, 1300, 700}, std::make_shared<zwin::WindowHandler>(), main_);
    steps_ = std::make_shared<Steps>();
    driver_ = Make({0, 0, 10, 10}, steps_, 0);
    SetDialogAppWindows([this] { return std::vector<zwin::WindowHandle>{main_, satellite_}; });
  }
  ~ModalScene() { SetDialogAppWindows(nullptr); }

  zwin::SimWindowSystem& System() { return system_; }
  zwin::WindowHandle Main() const { return main_; }
  zwin::WindowHandle Satellite() const { return satellite_; }
  // Runs fn on the UI thread once the virtual clock passed ms from now.
  void At(uint32_t ms, std::function<void()> fn) {
    const uint64_t id = ++nextId_;
    steps_->steps[id] = std::move(fn);
    system_.SetTimer(driver_, id, ms);
  }
  // The active progress window's Cancel button, in screen pixels.
  zwin::Point CancelButtonCentre() {
    zwin::ScreenRect window;
    system_.GetRect(ProgressWindow::Active()->Window(), &window);
    const zwin::ScreenRect b = ProgressWindow::CancelButtonRect();
    return {window.left + (b.left + b.right) / 2, window.top + (b.top + b.bottom) / 2};
  }

 private:
  struct Steps : zwin::WindowHandler {
    std::map<uint64_t, std::function<void()>> steps;
    void OnTimer(zwin::WindowHandle w, uint64_t id) override {
      zwin::WindowSystem::Current()->KillTimer(w, id);
      const auto it = steps.find(id);
      if (it == steps.end()) return;
      auto fn = std::move(it->second);
      steps.erase(it);
      fn();
    }
  };
  zwin::WindowHandle Make(zwin::ScreenRect rect, std::shared_ptr<zwin::WindowHandler> handler,
                          zwin::WindowHandle owner) {
    zwin::WindowParams params;
    params.className = "scene";
    params.rect = rect;
    params.owner = owner;
    const zwin::WindowHandle w = system_.Create(params, std::move(handler));
    system_.Show(w, zwin::ShowCommand::Show);
    return w;
  }

  zsys::VirtualClock clock_;
  zwin::SimWindowSystem system_{clock_};
  zwin::ScopedWindowSystem scope_;
  zwin::WindowHandle main_ = 0;
  zwin::WindowHandle satellite_ = 0;
  zwin::WindowHandle driver_ = 0;
  std::shared_ptr<Steps> steps_;
  uint64_t nextId_ = 0;
};

}  // namespace ztest
