/*
 * Runs the window conformance tests with no display: input and desktop actions become injections
 * into a simulated window system, whose loop RunUntil and Settle pump by hand.
 */
#pragma once
// The conformance harness of the headless window system.

#include <algorithm>
#include <string>
#include <vector>

#include "platform/window/sim/SimWindowSystem.h"
#include "support/WindowHarness.h"

namespace ztest {

class SimWindowHarness final : public WindowHarness {
 public:
  SimWindowHarness() : system_(clock_) {}
  static bool Available(std::string*) { return true; }

  zwin::WindowSystem& System() override { return system_; }
  zwin::SimWindowSystem& Sim() { return system_; }
  zsys::VirtualClock& Clock() override { return clock_; }
  bool RunUntil(const std::function<bool()>& done) override {
    // done() is asked before each round, so a condition already met pumps nothing. One that stays
    // false is asked 101 times, the last for the return value, so it must bear repeated calls.
    for (int i = 0; i < kMaxRounds && !done(); ++i) system_.PumpOnce();
    return done();
  }
  void Move(zwin::Point screen) override { system_.InjectMove(screen); }
  void Button(zwin::Point screen, zwin::MouseButton button, bool down,
              uint32_t modifiers) override {
    system_.InjectButton(screen, button, down, modifiers);
  }
  void Settle() override { system_.PumpOnce(); }
  void DesktopMinimize(zwin::WindowHandle window, bool minimized) override {
    system_.InjectMinimize(window, minimized);
  }
  void DesktopActivate(zwin::WindowHandle window) override { system_.InjectActivate(window); }
  void DesktopClose(zwin::WindowHandle window) override { system_.InjectCloseRequest(window); }
  std::vector<zwin::WindowHandle> Stacking(
      const std::vector<zwin::WindowHandle>& windows) override {
    std::vector<zwin::WindowHandle> out;
    // Walking the system's own list keeps its bottom-up order, whatever order the caller gave.
    for (const zwin::WindowHandle w : system_.Stacking()) {
      if (std::find(windows.begin(), windows.end(), w) != windows.end()) out.push_back(w);
    }
    return out;
  }

 private:
  static constexpr int kMaxRounds = 100;
  // Must stay above system_, which is constructed with it: members are built in this order and
  // destroyed in reverse.
  zsys::VirtualClock clock_;
  zwin::SimWindowSystem system_;
};

}  // namespace ztest
