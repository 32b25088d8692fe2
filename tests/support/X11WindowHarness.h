#pragma once
// The conformance harness of the X11 window system: real windows on the X server of DISPLAY
// (Xvfb in CI), input made by xdotool through the server's XTEST, as a user's would be.

#include <string>
#include <vector>

#include "platform/window/linux/X11WindowSystem.h"
#include "support/WindowHarness.h"

namespace ztest {

class X11WindowHarness final : public WindowHarness {
 public:
  X11WindowHarness() : system_(clock_) {}
  // False without DISPLAY (the tests then skip); true with one, where they are mandatory.
  static bool Available(std::string* why) { return zwin::X11WindowSystem::Available(why); }

  zwin::WindowSystem& System() override { return system_; }
  zwin::X11WindowSystem& X11() { return system_; }
  zsys::VirtualClock& Clock() override { return clock_; }
  bool RunUntil(const std::function<bool()>& done) override {
    system_.Sync();
    return system_.PumpUntil(done, kRealTimeoutMs);
  }
  void Move(zwin::Point screen) override;
  void Button(zwin::Point screen, zwin::MouseButton button, bool down, uint32_t modifiers) override;
  void Settle() override { system_.Sync(); }
  // Does what a window manager does: unmaps and marks iconic, or maps and marks normal, from a
  // connection of its own.
  void DesktopMinimize(zwin::WindowHandle window, bool minimized) override;
  // Sets the server's input focus from a connection of its own.
  void DesktopActivate(zwin::WindowHandle window) override;
  void DesktopClose(zwin::WindowHandle window) override {
    RequestClose(static_cast<unsigned long>(system_.NativeId(window)));
  }
  // The root's children among those given, as the server stacks them.
  std::vector<zwin::WindowHandle> Stacking(const std::vector<zwin::WindowHandle>& windows) override;

  // What a window manager does for the close button: WM_DELETE_WINDOW to the window (an X id),
  // from a connection of its own, processed by the server when it returns. False without a
  // display.
  static bool RequestClose(unsigned long window);

  // Runs xdotool with the arguments, then asks the server a question, so that what xdotool did
  // has been processed when it returns. False when xdotool failed.
  static bool Xdotool(const std::string& args);

 private:
  static constexpr int kRealTimeoutMs = 5000;
  zsys::VirtualClock clock_;
  zwin::X11WindowSystem system_;
};

}  // namespace ztest
