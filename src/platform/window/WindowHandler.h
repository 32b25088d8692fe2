#pragma once
// What a window does with its messages: the object a window is created with. Every call runs on
// the UI thread inside the loop; a handler that throws is logged once and the loop goes on.

#include <cstdint>

#include "platform/window/WindowTypes.h"

namespace zwin {

class WindowHandler {
 public:
  virtual ~WindowHandler() = default;

  virtual void OnCreate(WindowHandle) {}
  virtual void OnPaint(WindowHandle, PaintCause) {}
  // Posted and sent messages; the result is what a synchronous send returns.
  virtual int64_t OnMessage(WindowHandle, uint32_t /*message*/, uint64_t /*wParam*/,
                            int64_t /*lParam*/) {
    return 0;
  }
  virtual void OnTimer(WindowHandle, uint64_t /*id*/) {}
  virtual void OnMouse(WindowHandle, const MouseEvent&) {}
  virtual void OnKey(WindowHandle, const KeyEvent&) {}
  virtual void OnTextInput(WindowHandle, const TextInputEvent&) {}
  virtual void OnDrop(WindowHandle, const DropEvent&) {}
  // An accelerator's command.
  virtual void OnCommand(WindowHandle, uint32_t /*command*/) {}
  // Moved, resized, or minimised or restored.
  virtual void OnRectChanged(WindowHandle, const ScreenRect&) {}
  virtual void OnCaptureLost(WindowHandle) {}
  // The window became the active one: an activating show, a press on it, or the desktop's choice.
  virtual void OnActivate(WindowHandle) {}
  // The window system put the shown window on the screen (the server's map), after any wait for
  // its first frame or for a window manager.
  virtual void OnMapped(WindowHandle) {}
  // The window's monitor changed (moved, or its monitor went away): what DPI changes were.
  virtual void OnMonitorChanged(WindowHandle) {}
  // The set of monitors or their sizes changed.
  virtual void OnDisplayChanged(WindowHandle) {}
  // The user asked to close; true lets the window be destroyed.
  virtual bool OnCloseRequest(WindowHandle) { return true; }
  // The last call a window gets.
  virtual void OnDestroy(WindowHandle) {}
};

}  // namespace zwin
