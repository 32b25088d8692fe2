#pragma once
// What the window layer's conformance suite needs of a backend: its window system on a virtual
// clock, a loop that runs until something happened, and input from outside the program (the
// simulator's injection, or the X server's own pointer). Handlers record what they are given.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/sys/Clock.h"
#include "platform/window/WindowSystem.h"

namespace ztest {

class WindowHarness {
 public:
  virtual ~WindowHarness() = default;
  virtual zwin::WindowSystem& System() = 0;
  virtual zsys::VirtualClock& Clock() = 0;
  // Runs loop rounds until done() (bounded in real time); done()'s last value.
  virtual bool RunUntil(const std::function<bool()>& done) = 0;
  // Moves the virtual clock by ms, running the loop at each timer deadline on the way.
  void Advance(int64_t ms);
  // Pointer input at a screen point, as the user makes it.
  virtual void Move(zwin::Point screen) = 0;
  virtual void Button(zwin::Point screen, zwin::MouseButton button, bool down,
                      uint32_t modifiers) = 0;
  // Runs the loop until the window system has seen every input sent so far.
  virtual void Settle() = 0;
  // The desktop minimises or restores the window, as its taskbar entry does.
  virtual void DesktopMinimize(zwin::WindowHandle window, bool minimized) = 0;
  // The desktop gives the window the focus, as a click on its taskbar entry does.
  virtual void DesktopActivate(zwin::WindowHandle window) = 0;
  // The desktop asks the window to close, as its close button does.
  virtual void DesktopClose(zwin::WindowHandle window) = 0;
  // The windows given, as the screen stacks them, from the bottom up.
  virtual std::vector<zwin::WindowHandle> Stacking(
      const std::vector<zwin::WindowHandle>& windows) = 0;
};

// A handler that records what it receives and lets a test add behaviour.
class RecordingHandler : public zwin::WindowHandler {
 public:
  struct Timer {
    uint64_t id;
    int64_t atMs;
  };
  struct Message {
    uint32_t message;
    uint64_t wParam;
    int64_t lParam;
  };

  void OnPaint(zwin::WindowHandle w, zwin::PaintCause cause) override;
  int64_t OnMessage(zwin::WindowHandle w, uint32_t m, uint64_t wp, int64_t lp) override;
  void OnTimer(zwin::WindowHandle w, uint64_t id) override;
  void OnMouse(zwin::WindowHandle w, const zwin::MouseEvent& e) override;
  void OnKey(zwin::WindowHandle w, const zwin::KeyEvent& e) override;
  void OnTextInput(zwin::WindowHandle w, const zwin::TextInputEvent& e) override;
  void OnDrop(zwin::WindowHandle w, const zwin::DropEvent& e) override;
  void OnCommand(zwin::WindowHandle w, uint32_t command) override;
  void OnMonitorChanged(zwin::WindowHandle w) override;
  void OnDisplayChanged(zwin::WindowHandle w) override;
  void OnRectChanged(zwin::WindowHandle w, const zwin::ScreenRect& rect) override;
  void OnActivate(zwin::WindowHandle w) override;
  void OnMapped(zwin::WindowHandle w) override;
  void OnDestroy(zwin::WindowHandle w) override;
  bool OnCloseRequest(zwin::WindowHandle w) override;

  zsys::Clock* clock = nullptr;
  std::vector<zwin::PaintCause> paints;
  std::vector<Message> messages;
  std::vector<Timer> timers;
  std::vector<zwin::MouseEvent> mouse;
  std::vector<zwin::KeyEvent> keys;
  std::vector<zwin::TextInputEvent> texts;
  std::vector<zwin::DropEvent> drops;
  std::vector<uint32_t> commands;
  int monitorChanges = 0;
  int displayChanges = 0;
  int destroys = 0;
  int closeRequests = 0;  // each one allowed
  int activations = 0;
  int maps = 0;  // map notices

  std::function<void(zwin::WindowHandle, zwin::PaintCause)> onPaint;
  std::function<void(zwin::WindowHandle, uint32_t, uint64_t, int64_t)> onMessage;
  std::function<void(zwin::WindowHandle, uint64_t)> onTimer;
  std::function<void(zwin::WindowHandle, const zwin::MouseEvent&)> onMouse;
  std::function<void(zwin::WindowHandle, const zwin::ScreenRect&)> onRect;
};

// Collects the window layer's log lines while alive.
class WindowLogCapture {
 public:
  WindowLogCapture();
  ~WindowLogCapture();
  std::vector<std::string> Lines() const;
  // Lines holding the text.
  int Count(const std::string& text) const;

 private:
  std::shared_ptr<std::vector<std::string>> lines_;
};

}  // namespace ztest
